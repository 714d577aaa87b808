/*
 * Runs the rooms-table parser on Markdown strings and the tree scan on small source trees written
 * to disk. A tree test builds a Tree, writes files into it, then calls Check or Circles, which
 * parse kTable afresh and scan the folder as it stands at that moment. Problems are compared as
 * whole lines in sorted order, so message wording and the line numbers inside the written text are
 * part of what is tested. The tree tests share one table, so changing a row there can alter the
 * outcome of several of them.
 */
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

// The small table above the marker is a decoy: if it were read, `nowhere/` would become an eighth
// room. Two properties of the real rows carry later tests: `app/` and `kit/` may include each
// other, so a circle can arise from allowed includes, and `battle/units/` shares its row with
// `battle/combat/`, making one room of two folders.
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
| `render/` | - | `core/draw/`, `core/` | |
| `battle/units/`, `battle/combat/` | - | `render/`, `core/` | |
| `app/` | - | `battle/combat/`, `render/`, `core/`, `kit/` | |
| `kit/` | - | `app/`, `core/` | |

Prose after the table.
)";

// Appended to kTable, so both markers sit in one document. The first entry has words after its
// closing backtick, which must not end up in the parsed "file:line", and the closing prose must
// not be taken for an entry.
constexpr char kExceptions[] = R"(
<!-- layering exceptions -->
- `render/late.cpp:2` waits for its hook
- `render/gone.cpp:1`

Prose after the list.
)";

// A small source tree in a folder of its own, removed at the end.
class Tree {
 public:
  Tree() {
    // The counter separates trees made within one clock tick of the same process; the clock value
    // makes a clash with a folder from another run unlikely.
    static std::atomic<int> count{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = fs::temp_directory_path() /
            ("layering_tree_" + std::to_string(stamp) + "_" + std::to_string(count++));
    fs::create_directories(root_);
  }
  ~Tree() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing a filesystem
    // error, which would end the program if it left a destructor.
    fs::remove_all(root_, ec);
  }
  void Write(const std::string& path, const std::string& text) {
    // An ofstream does not create folders, and failing to open would pass silently here, leaving
    // the file out of the tree.
    fs::create_directories((root_ / path).parent_path());
    // Writing the same path again replaces the old text. The stream is a temporary, so the file is
    // flushed and closed by the end of the statement, before a following Check reads it.
    std::ofstream(root_ / path) << text;
  }
  std::vector<std::string> Check(const std::string& after = "") {
    RoomTable table;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. After a failed parse the scan therefore still runs, with whatever
    // the table holds.
    EXPECT_TRUE(ParseRoomTable(kTable + after, &table, &error)) << error;
    return CheckTree(root_, table);
  }
  std::vector<layering::ModuleCircle> Circles() {
    RoomTable table;
    std::string error;
    EXPECT_TRUE(ParseRoomTable(kTable, &table, &error)) << error;
    return layering::ModuleCircles(root_, table);
  }

 private:
  fs::path root_;
};

TEST(LayeringTable, ReadsTheRowsAfterTheMarker) {
  RoomTable table;
  std::string error;
  ASSERT_TRUE(ParseRoomTable(std::string(kTable) + kExceptions, &table, &error)) << error;
  // ASSERT stops the test here on a wrong count, since the lines below index rooms up to 5.
  ASSERT_EQ(table.rooms.size(), 7u);
  EXPECT_EQ(table.rooms[0].name, "platform");
  EXPECT_TRUE(table.rooms[0].systemHeaders);
  EXPECT_EQ(table.rooms[2].name, "core/draw");
  EXPECT_EQ(table.rooms[2].mayInclude, (std::vector<std::string>{"core", "platform"}));
  // The words "any room" in the cell are stored as "*".
  EXPECT_EQ(table.rooms[1].testsMayInclude, (std::vector<std::string>{"*"}));
  EXPECT_FALSE(table.rooms[3].systemHeaders);
  // A room of two folders is named by its first; a cell may name it by either.
  EXPECT_EQ(table.rooms[4].name, "battle/units");
  EXPECT_EQ(table.rooms[4].folders, (std::vector<std::string>{"battle/units", "battle/combat"}));
  // The cell says `battle/combat/`, yet the parsed list holds "battle/units": a folder is turned
  // into its room's name, so later comparisons need just one name per room.
  EXPECT_EQ(table.rooms[5].mayInclude,
            (std::vector<std::string>{"battle/units", "render", "core", "kit"}));
  EXPECT_EQ(table.exceptions, (std::vector<std::string>{"render/late.cpp:2", "render/gone.cpp:1"}));
  // Both "core" and "core/draw" are prefixes of this path, and the longer one wins.
  EXPECT_EQ(layering::RoomOf(table, "core/draw/packets.h"), "core/draw");
  EXPECT_EQ(layering::RoomOf(table, "core/math.h"), "core");
  EXPECT_EQ(layering::RoomOf(table, "battle/combat/hits/hits.h"), "battle/units");
  // A prefix counts only up to a whole folder name, so "corelike" is not in "core". The next path
  // lies beside the two battle folders but inside neither, so it has no room.
  EXPECT_EQ(layering::RoomOf(table, "corelike/math.h"), "");
  EXPECT_EQ(layering::RoomOf(table, "battle/flow.h"), "");
}

TEST(LayeringTable, AMissingMarkerOrAnUnknownRoomIsAnError) {
  RoomTable table;
  std::string error;
  // A well-formed row without the marker line must still fail, and the error must mention the
  // rooms table.
  EXPECT_FALSE(ParseRoomTable("| `core/` | - | |\n", &table, &error));
  EXPECT_NE(error.find("rooms table"), std::string::npos);
  // The misspelt room is deliberate: the error has to quote the name as written so the bad cell
  // can be found.
  const std::string unknown =
      "<!-- rooms table -->\n| Room | Kind | May include |\n|---|---|---|\n"
      "| `core/` | - | `platfrom/` |\n";
  EXPECT_FALSE(ParseRoomTable(unknown, &table, &error));
  EXPECT_NE(error.find("platfrom"), std::string::npos);
  // The second `core/` is the second folder of its row, so the duplicate test must look at folders
  // and not just at room names. `render/` is defined by that same row, which keeps the
  // unknown-room error out of the way.
  const std::string twice =
      "<!-- rooms table -->\n| Room | Kind | May include |\n|---|---|---|\n"
      "| `core/` | - | `render/` |\n| `render/`, `core/` | - | `core/` |\n";
  EXPECT_FALSE(ParseRoomTable(twice, &table, &error));
  EXPECT_NE(error.find("core is in the rooms table twice"), std::string::npos);
}

TEST(LayeringTree, AllowedIncludesPass) {
  Tree tree;
  // The standard header <vector> passes outside platform, while base.h below may use <unistd.h>
  // and SDL because its room has the kind "system".
  tree.Write("core/math.h", "#pragma once\n#include \"platform/base.h\"\n#include <vector>\n");
  tree.Write("core/draw/packets.cpp",
             "#include \"core/draw/packets.h\"\n#include \"core/math.h\"\n");
  tree.Write("core/draw/packets.h", "#pragma once\n");
  tree.Write("platform/base.h", "#pragma once\n#include <unistd.h>\n#include <SDL2/SDL.h>\n");
  tree.Write("battle/units/units.cpp", "#include \"render/cameras.h\"\n#include \"core/math.h\"\n");
  tree.Write("render/cameras.h", "#pragma once\n#include \"core/draw/packets.h\"\n");
  EXPECT_EQ(tree.Check(), std::vector<std::string>{});
}

TEST(LayeringTree, AnUpwardIncludeFailsNamingTheLineAndBothRooms) {
  Tree tree;
  // The refused include stands on the third line, after a blank one, with spaces before and after
  // the # and a trailing comment. The expected ":3:" shows that blank lines count and that this
  // spacing is still recognised.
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
  // This file and the harness below pass because core's test column is "any room": one is test
  // code by its _test.cpp ending, the other by its "testing" folder.
  tree.Write("core/math_test.cpp", "#include \"render/cameras.h\"\n");
  tree.Write("core/testing/harness.h", "#include \"app/app.h\"\n");
  // Also test code, but core/draw has an empty test column, so being a fixture gains it nothing.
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
  // <stdlib.h> is part of the C standard library and passes, although it ends in .h like the
  // refused headers.
  tree.Write("core/clean.cpp", "#include <string>\n#include <stdlib.h>\n#include <cstdio>\n");
  tree.Write("core/files.cpp", "#include <string>\n  #  include <sys/stat.h>\n");
  // A benchmark is test code but gets no pass for system headers, and "SDL.h" is caught in quotes
  // as well as in angle brackets.
  tree.Write("battle/units/bench_bench.cpp",
             "#include <libswscale/swscale.h>\n#include \"SDL.h\"\n");
  // <strings.h> is POSIX and refused, so the match must not confuse it with <string> or
  // <string.h>.
  tree.Write("render/strings.cpp", "#include <strings.h>\n#include <curl/curl.h>\n");
  EXPECT_EQ(tree.Check(),
            (std::vector<std::string>{
                "battle/units/bench_bench.cpp:1: <libswscale/swscale.h> is a system header; only "
                "the platform layer includes it",
                "battle/units/bench_bench.cpp:2: \"SDL.h\" is a system header; only the "
                "platform layer includes it",
                "core/files.cpp:2: <sys/stat.h> is a system header; only the platform layer "
                "includes it",
                "render/strings.cpp:1: <strings.h> is a system header; only the platform layer "
                "includes it",
                "render/strings.cpp:2: <curl/curl.h> is a system header; only the platform "
                "layer includes it"}));
}

TEST(LayeringTree, ACircleBetweenRoomsFails) {
  Tree tree;
  // The table allows app -> kit and kit -> app, so neither include is refused by itself; the
  // circle is the one problem. The include of render leads nowhere back and stays out of the
  // message, as does window.cpp's include of its own room's header.
  tree.Write("app/app.cpp", "#include \"kit/window.h\"\n#include \"render/cameras.h\"\n");
  tree.Write("kit/window.h", "#pragma once\n");
  tree.Write("kit/window.cpp", "#include \"kit/window.h\"\n\n#include \"app/app.h\"\n");
  tree.Write("app/app.h", "#pragma once\n");
  tree.Write("render/cameras.h", "#pragma once\n");
  EXPECT_EQ(tree.Check(),
            std::vector<std::string>{"circle between rooms app -> kit -> app: app/app.cpp:1 "
                                     "\"kit/window.h\"; kit/window.cpp:3 \"app/app.h\""});
}

TEST(LayeringTree, TheFoldersOfOneRoomIncludeEachOtherButNotTheRoomsAbove) {
  Tree tree;
  // These two includes point at each other's folders, but both folders are one room, so there is
  // neither a refusal nor a circle.
  tree.Write("battle/units/units.cpp", "#include \"battle/combat/hits.h\"\n");
  tree.Write("battle/combat/hits.cpp", "#include \"battle/units/units.h\"\n");
  tree.Write("battle/units/units.h", "#pragma once\n");
  tree.Write("battle/combat/hits.h", "#pragma once\n");
  EXPECT_EQ(tree.Check(), std::vector<std::string>{});

  // The message names the room "battle/units" although the included path starts with
  // battle/combat, because a room goes by its first folder.
  tree.Write("render/views.cpp", "#include \"battle/combat/hits.h\"\n");
  EXPECT_EQ(tree.Check(),
            std::vector<std::string>{"render/views.cpp:1: \"battle/combat/hits.h\" is in room "
                                     "battle/units, which room render may not include"});
}

TEST(LayeringTree, AnExceptionAllowsItsIncludeWithoutACircleAndMayOnlyGo) {
  Tree tree;
  // render -> battle/units is refused and would close a circle with battle/units -> render;
  // listed, it passes, and a listed line that no longer breaks the table must go.
  tree.Write("render/late.cpp", "#include \"core/math.h\"\n#include \"battle/units/units.h\"\n");
  tree.Write("battle/units/units.h", "#pragma once\n#include \"render/cameras.h\"\n");
  tree.Write("render/cameras.h", "#pragma once\n");
  tree.Write("core/math.h", "#pragma once\n");
  tree.Write("render/gone.cpp", "#include \"core/math.h\"\n");
  EXPECT_EQ(tree.Check(kExceptions),
            std::vector<std::string>{"exception render/gone.cpp:1 is no longer a refused "
                                     "include; remove it from the list"});
  tree.Write("render/gone.cpp", "#include \"app/app.h\"\n");
  tree.Write("app/app.h", "#pragma once\n");
  EXPECT_EQ(tree.Check(kExceptions), std::vector<std::string>{});
  // Without the list both includes are refused, yet no circle is reported although units.h
  // includes render: a refused include does not count towards circles.
  EXPECT_EQ(
      tree.Check(),
      (std::vector<std::string>{
          "render/gone.cpp:1: \"app/app.h\" is in room app, which room render may not include",
          "render/late.cpp:2: \"battle/units/units.h\" is in room battle/units, which room "
          "render may not include"}));
}

TEST(LayeringModules, EachRoomsLargestCircleOfModules) {
  // Both circles come to six lines: a.h 2, b.h 1 and b.cpp 3 in core, with its blank last line
  // counted; x.h 2 and four one-line files in render. The line total therefore cannot decide the
  // order, and render comes first with three modules against two.
  Tree tree;
  // core: a <-> b through a source; c reaches them but is not reached back.
  tree.Write("core/a.h", "#pragma once\n#include \"core/b.h\"\n");
  tree.Write("core/b.h", "#pragma once\n");
  tree.Write("core/b.cpp", "#include \"core/b.h\"\n#include \"core/a.h\"\n\n");
  tree.Write("core/c.cpp", "#include \"core/a.h\"\n");
  // render: x -> y -> z -> x, and a pair that closes only through test code.
  tree.Write("render/x.h", "#pragma once\n#include \"render/y.h\"\n");
  tree.Write("render/y.h", "#pragma once\n");
  tree.Write("render/y.cpp", "#include \"render/z.h\"\n");
  tree.Write("render/z.h", "#pragma once\n");
  tree.Write("render/z.cpp", "#include \"render/x.h\"\n");
  tree.Write("render/p.h", "#include \"render/p_fixture.h\"\n");
  tree.Write("render/p_fixture.h", "#include \"render/p.h\"\n");
  // A circle across rooms is the layering check's, not a room's.
  tree.Write("kit/k.h", "#include \"app/m.h\"\n");
  tree.Write("app/m.h", "#include \"kit/k.h\"\n");

  const std::vector<layering::ModuleCircle> circles = tree.Circles();
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(circles[0].room, "render");
  EXPECT_EQ(circles[0].modules, (std::vector<std::string>{"render/x", "render/y", "render/z"}));
  EXPECT_EQ(circles[0].lines, 6);
  EXPECT_EQ(circles[1].room, "core");
  EXPECT_EQ(circles[1].modules, (std::vector<std::string>{"core/a", "core/b"}));
  EXPECT_EQ(circles[1].lines, 6);
}

TEST(LayeringTree, AFileInNoRoomIsNamed) {
  Tree tree;
  tree.Write("tools/gen.cpp", "#include <string>\n");
  // The hidden and build folders belong to no room either, so if the scan entered them their files
  // would be named beside tools/gen.cpp.
  tree.Write(".hidden/skip.cpp", "#include \"render/cameras.h\"\n");
  tree.Write("build/default/gen.cpp", "#include \"render/cameras.h\"\n");
  EXPECT_EQ(tree.Check(), std::vector<std::string>{"tools/gen.cpp is in no room of the table"});
}

}  // namespace
