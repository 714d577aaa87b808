// The layering check: reads the rooms table of ARCHITECTURE.md and every `#include` of a source
// tree, and names each include the table does not allow, each system header that only the
// platform layer may use, and each circle between rooms.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace layering {

struct Room {
  std::string name;                     // "core/draw" (no trailing slash)
  std::vector<std::string> mayInclude;  // rooms; "*" is every room
  std::vector<std::string> testsMayInclude;
  bool subsystem = false;      // subsystems may include each other in a circle
  bool systemHeaders = false;  // may include the platform's own headers (POSIX, SDL, ...)
};

struct RoomTable {
  std::vector<Room> rooms;
};

// Reads the table that follows the line "<!-- rooms table -->" in `markdown`: a Markdown table
// whose rows are | `room/` | kind | may include | its test code may also include |. Kinds:
// "subsystem", "system" (may use the platform's headers), or "-". Rooms in the cells are
// written `name/`; "any room" stands for every room. False with `error` set when the table is
// missing or names a room it does not define.
bool ParseRoomTable(std::string_view markdown, RoomTable* table, std::string* error);

// The room a path (relative to the tree's top, '/'-separated) is in: the longest room name
// that is a folder prefix of it; "" when none is.
std::string RoomOf(const RoomTable& table, std::string_view path);

// Test code: *_test.cpp, *_fuzz.cpp, *_bench.cpp, files whose name holds "test" or "fixture",
// and everything in a folder named "testing".
bool IsTestCode(std::string_view path);

// True for a header of the platform itself that game code reaches only through platform/:
// POSIX, Linux, X11 and Wayland, Windows, SDL, OpenGL and EGL, libcurl and FFmpeg.
bool IsSystemHeader(std::string_view header);

// Every problem of the tree at `root`, one line each, sorted:
//   file:line: "x/y.h" is in room x, which room r may not include
//   file:line: <sys/stat.h> is a system header; only the platform layer includes it
//   circle between rooms a -> b -> a: file:line "b/..."; file:line "a/..."
//   file is in no room of the table
// Folders starting with '.' and build folders are skipped; sources are .h .hpp .inc .c .cc
// .cpp files.
std::vector<std::string> CheckTree(const std::filesystem::path& root, const RoomTable& table);

}  // namespace layering
