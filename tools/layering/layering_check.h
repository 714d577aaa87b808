// The layering check: reads the rooms table of ARCHITECTURE.md and every `#include` of a source
// tree, and names each include the table does not allow, each system header that only the
// platform layer may use, and each circle between rooms. It also measures the circles of modules
// (a header and its source as one) inside each room.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace layering {

struct Room {
  std::string name;                     // its first folder: "core/draw" (no trailing slash)
  std::vector<std::string> folders;     // a room may span sibling folders of one system
  std::vector<std::string> mayInclude;  // room names; "*" is every room
  std::vector<std::string> testsMayInclude;
  bool systemHeaders = false;  // may include the platform's own headers (POSIX, SDL, ...)
};

struct RoomTable {
  std::vector<Room> rooms;
  // Includes that break the table and wait for their fix, as "file:line"; the list can only
  // shrink: an entry naming no refused include is itself a problem.
  std::vector<std::string> exceptions;
};

// Reads the table that follows the line "<!-- rooms table -->" in `markdown`: a Markdown table
// whose rows are | `room/` | kind | may include | its test code may also include |. Kinds:
// "system" (may use the platform's headers) or "-". A room's cell may name several folders,
// which form one room. Rooms in the cells are written `name/` (any folder of a room names it);
// "any room" stands for every room. The exceptions are the `file:line` entries of the list that
// follows the line "<!-- layering exceptions -->". False with `error` set when the table is
// missing or names a room it does not define.
bool ParseRoomTable(std::string_view markdown, RoomTable* table, std::string* error);

// The room a path (relative to the tree's top, '/'-separated) is in: the room of the longest
// folder that is a prefix of it; "" when none is.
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
//   exception file:line is no longer a refused include; remove it from the list
// Folders starting with '.' and build folders are skipped; sources are .h .hpp .inc .c .cc
// .cpp files.
std::vector<std::string> CheckTree(const std::filesystem::path& root, const RoomTable& table);

// The largest circle of modules inside one room: a module is a header and its sources (one path
// without its extension), and a circle is a set of modules each reaching every other through
// includes of game code (test code left out) within the room.
struct ModuleCircle {
  std::string room;
  std::vector<std::string> modules;  // sorted
  long lines = 0;                    // the modules' files' lines
};

// Each room's largest module circle (of two modules or more), largest first.
std::vector<ModuleCircle> ModuleCircles(const std::filesystem::path& root, const RoomTable& table);

}  // namespace layering
