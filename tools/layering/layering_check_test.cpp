#include "tools/layering/layering_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using layering::CheckTree;
using layering::ParseRoomTable;
using layering::RoomTable;

constexpr char kTable[] = R"(# Architecture

Some prose first; a table before the marker is not read.

| Room | Kind | May include |
|---|---|---|
| `nowhere/` | - | `core/` |

<!-- rooms table -->
| Room | Kind | May include | Its test code may also include |
|---|---|---|---|
| `platform/` | system | | |
| `core/` | - | `platform/` | any room |
| `core/draw/` | - | `core/`, `platform/` | |
| `render/` | subsystem | the subsystems, `core/draw/`, `core/` | |
| `battle/` | subsystem | the subsystems, `core/` | |
| `app/` | - | the subsystems, `core/`, `kit/` | |
| `kit/` | - | `app/`, `core/` | |

Prose after the table.
)";

// A small source tree in a folder of its own, removed at the end.
class Tree {
 public:
  Tree() {
    static std::atomic<int> count{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = fs::temp_directory_path() /
            ("layering_tree_" + std::to_string(stamp) + "_" + std::to_string(count++));
    fs::create_directories(root_);
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  std::vector<std::string> Check() {
    RoomTable table;
    std::string error;
    EXPECT_TRUE(ParseRoomTable(kTable, &table, &error)) << error;
    return CheckTree(root_, table);
  }

 private:
  fs::path root_;
};

TEST(LayeringTable, ReadsTheRowsAfterTheMarker) {
  RoomTable table;
  std::string error;
  ASSERT_TRUE(ParseRoomTable(kTable, &table, &error)) << error;
  ASSERT_EQ(table.rooms.size(), 7u);
  EXPECT_EQ(table.rooms[0].name, "platform");
  EXPECT_TRUE(table.rooms[0].systemHeaders);
  EXPECT_EQ(table.rooms[2].name, "core/draw");
  EXPECT_EQ(table.rooms[2].mayInclude, (std::vector<std::string>{"core", "platform"}));
  EXPECT_EQ(table.rooms[1].testsMayInclude, (std::vector<std::string>{"*"}));
  EXPECT_TRUE(table.rooms[3].subsystem);
  EXPECT_FALSE(table.rooms[3].systemHeaders);
  EXPECT_EQ(layering::RoomOf(table, "core/draw/packets.h"), "core/draw");
  EXPECT_EQ(layering::RoomOf(table, "core/math.h"), "core");
  EXPECT_EQ(layering::RoomOf(table, "corelike/math.h"), "");
}

TEST(LayeringTable, AMissingMarkerOrAnUnknownRoomIsAnError) {
  RoomTable table;
  std::string error;
  EXPECT_FALSE(ParseRoomTable("| `core/` | - | |\n", &table, &error));
  EXPECT_NE(error.find("rooms table"), std::string::npos);
  const std::string unknown =
      "<!-- rooms table -->\n| Room | Kind | May include |\n|---|---|---|\n"
      "| `core/` | - | `platfrom/` |\n";
  EXPECT_FALSE(ParseRoomTable(unknown, &table, &error));
  EXPECT_NE(error.find("platfrom"), std::string::npos);
}

TEST(LayeringTree, AllowedIncludesPass) {
  Tree tree;
  tree.Write("core/math.h", "#pragma once\n#include \"platform/base.h\"\n#include <vector>\n");
  tree.Write("core/draw/packets.cpp",
             "#include \"core/draw/packets.h\"\n#include \"core/math.h\"\n");
  tree.Write("core/draw/packets.h", "#pragma once\n");
  tree.Write("platform/base.h", "#pragma once\n#include <unistd.h>\n#include <SDL2/SDL.h>\n");
  tree.Write("render/cameras.cpp",
             "#include \"battle/units.h\"\n#include \"core/draw/packets.h\"\n");
  tree.Write("battle/units.h", "#pragma once\n#include \"core/math.h\"\n");
  EXPECT_EQ(tree.Check(), std::vector<std::string>{});
}

TEST(LayeringTree, AnUpwardIncludeFailsNamingTheLineAndBothRooms) {
  Tree tree;
  tree.Write("core/draw/packets.cpp",
             "#include \"core/math.h\"\n\n  #  include \"render/cameras.h\"  // the camera\n");
  tree.Write("core/math.h", "#pragma once\n");
  tree.Write("render/cameras.h", "#pragma once\n");
  EXPECT_EQ(tree.Check(),
            std::vector<std::string>{"core/draw/packets.cpp:3: \"render/cameras.h\" is in room "
                                     "render, which room core/draw may not include"});
}

TEST(LayeringTree, TestCodeHasItsOwnColumn) {
  Tree tree;
  tree.Write("core/math_test.cpp", "#include \"render/cameras.h\"\n");
  tree.Write("core/testing/harness.h", "#include \"app/app.h\"\n");
  tree.Write("core/draw/packet_fixture.h", "#include \"render/cameras.h\"\n");
  tree.Write("core/math.cpp", "#include \"render/cameras.h\"\n");
  tree.Write("render/cameras.h", "#pragma once\n");
  tree.Write("app/app.h", "#pragma once\n");
  EXPECT_EQ(tree.Check(),
            (std::vector<std::string>{
                "core/draw/packet_fixture.h:1: \"render/cameras.h\" is in room render, which "
                "room core/draw may not include",
                "core/math.cpp:1: \"render/cameras.h\" is in room render, which room core may "
                "not include"}));
}

TEST(LayeringTree, SystemHeadersBelongToThePlatformLayer) {
  Tree tree;
  tree.Write("platform/files.cpp", "#include <sys/stat.h>\n#include <GL/gl.h>\n");
  tree.Write("core/clean.cpp", "#include <string>\n#include <stdlib.h>\n#include <cstdio>\n");
  tree.Write("core/files.cpp", "#include <string>\n  #  include <sys/stat.h>\n");
  tree.Write("battle/bench_bench.cpp", "#include <libswscale/swscale.h>\n#include \"SDL.h\"\n");
  tree.Write("render/strings.cpp", "#include <strings.h>\n#include <curl/curl.h>\n");
  EXPECT_EQ(tree.Check(),
            (std::vector<std::string>{
                "battle/bench_bench.cpp:1: <libswscale/swscale.h> is a system header; only the "
                "platform layer includes it",
                "battle/bench_bench.cpp:2: \"SDL.h\" is a system header; only the platform "
                "layer includes it",
                "core/files.cpp:2: <sys/stat.h> is a system header; only the platform layer "
                "includes it",
                "render/strings.cpp:1: <strings.h> is a system header; only the platform layer "
                "includes it",
                "render/strings.cpp:2: <curl/curl.h> is a system header; only the platform "
                "layer includes it"}));
}

TEST(LayeringTree, ACircleThroughARoomThatIsNotASubsystemFails) {
  Tree tree;
  tree.Write("app/app.cpp", "#include \"kit/window.h\"\n#include \"render/cameras.h\"\n");
  tree.Write("kit/window.h", "#pragma once\n");
  tree.Write("kit/window.cpp", "#include \"kit/window.h\"\n\n#include \"app/app.h\"\n");
  tree.Write("app/app.h", "#pragma once\n");
  tree.Write("render/cameras.h", "#pragma once\n");
  EXPECT_EQ(tree.Check(),
            std::vector<std::string>{"circle between rooms app -> kit -> app: app/app.cpp:1 "
                                     "\"kit/window.h\"; kit/window.cpp:3 \"app/app.h\""});
}

TEST(LayeringTree, SubsystemsMayCallEachOtherButACircleThroughThemAndAnotherRoomFails) {
  Tree tree;
  tree.Write("render/cameras.cpp", "#include \"battle/units.h\"\n");
  tree.Write("battle/units.cpp", "#include \"render/cameras.h\"\n");
  tree.Write("battle/units.h", "#pragma once\n");
  tree.Write("render/cameras.h", "#pragma once\n");
  EXPECT_EQ(tree.Check(), std::vector<std::string>{});

  // app -> battle -> render -> app: the table lets no subsystem include app, so the include
  // itself is the fault.
  tree.Write("render/views.cpp", "#include \"app/app.h\"\n");
  tree.Write("app/app.h", "#pragma once\n");
  tree.Write("app/app.cpp", "#include \"battle/units.h\"\n");
  EXPECT_EQ(tree.Check(),
            std::vector<std::string>{"render/views.cpp:1: \"app/app.h\" is in room app, which room "
                                     "render may not include"});
}

TEST(LayeringTree, AFileInNoRoomIsNamed) {
  Tree tree;
  tree.Write("tools/gen.cpp", "#include <string>\n");
  tree.Write(".hidden/skip.cpp", "#include \"render/cameras.h\"\n");
  tree.Write("build/default/gen.cpp", "#include \"render/cameras.h\"\n");
  EXPECT_EQ(tree.Check(), std::vector<std::string>{"tools/gen.cpp is in no room of the table"});
}

}  // namespace
