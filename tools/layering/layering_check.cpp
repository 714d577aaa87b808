/*
 * Checks the includes of a source tree against a table of rooms, read from markdown, that says
 * which rooms may include which. ParseRoomTable fills the RoomTable that CheckTree and
 * ModuleCircles take; each of these reads the tree anew through ReadTree, which resolves quoted
 * includes to paths from the top. CheckTree reports refused includes and turns the allowed ones of
 * game code into edges between rooms, where Circles looks for rooms that reach each other.
 * ModuleCircles runs the same search over the modules inside each room and keeps the largest
 * circle of each.
 */
#include "tools/layering/layering_check.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace layering {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = "<!-- rooms table -->";
constexpr std::string_view kExceptionsMarker = "<!-- layering exceptions -->";
// Stands for "any room" in a room's lists. Allows matches it against every room, and a row may not
// use it as its own folder.
constexpr std::string_view kAnyRoom = "*";

// The carriage return is stripped too, so text with CRLF line ends parses the same.
std::string Trim(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  return std::string(s.substr(begin, end - begin + 1));
}

std::vector<std::string> SplitCells(std::string_view line) {
  std::vector<std::string> cells;
  std::string_view rest = line;
  if (!rest.empty() && rest.front() == '|') rest.remove_prefix(1);
  while (!rest.empty()) {
    const auto bar = rest.find('|');
    cells.push_back(Trim(rest.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  // An empty last cell is dropped even when a bar closes it: "| a | b | |" gives two cells, "| a |
  // b | | c |" gives four.
  if (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}

// The folders a cell names: `name/` in backticks, and "any room".
std::vector<std::string> RoomsOfCell(const std::string& cell) {
  std::vector<std::string> rooms;
  for (std::size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
    const auto end = cell.find('`', at + 1);
    // A backtick without a partner ends the scan. Text outside backticks is ignored, apart from
    // "any room", whose entry comes after the named folders.
    if (end == std::string::npos) break;
    std::string name = cell.substr(at + 1, end - at - 1);
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (!name.empty()) rooms.push_back(name);
    at = end + 1;
  }
  if (cell.find("any room") != std::string::npos) rooms.emplace_back(kAnyRoom);
  return rooms;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool StartsWith(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

// The room one of whose folders is `folder`.
const Room* FindRoom(const RoomTable& table, std::string_view folder) {
  // The pointer goes into table.rooms, so it lasts only until that vector changes.
  for (const Room& r : table.rooms)
    for (const std::string& f : r.folders)
      if (f == folder) return &r;
  return nullptr;
}

bool Allows(const std::vector<std::string>& list, const std::string& to) {
  for (const std::string& entry : list)
    if (entry == kAnyRoom || entry == to) return true;
  return false;
}

// One `#include` line: the header and whether it was in quotes.
bool ParseInclude(const std::string& line, std::string* header, bool* quoted) {
  // Works on one line alone, so an include inside a block comment or a disabled #if counts as
  // well, while a line that starts with // does not. The outputs are written only on success.
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return false;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return false;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos) return false;
  const char open = line[i];
  const char close = open == '"' ? '"' : open == '<' ? '>' : 0;
  // A macro name after include, or a longer word such as include_next, ends here because no quote
  // or angle bracket follows.
  if (!close) return false;
  const auto end = line.find(close, i + 1);
  if (end == std::string::npos) return false;
  *header = line.substr(i + 1, end - i - 1);
  *quoted = open == '"';
  return true;
}

// Works on the text of the path without asking the disk: "ui/../core/a.h" becomes "core/a.h". Room
// lookup compares strings, so paths need this one form.
std::string Normal(const fs::path& p) { return p.lexically_normal().generic_string(); }

struct Edge {
  std::string where;   // file:line
  std::string header;  // as written
};

}  // namespace

// On failure *error holds the reason and the table may be left partly filled.
bool ParseRoomTable(std::string_view markdown, RoomTable* table, std::string* error) {
  table->rooms.clear();
  const auto marker = markdown.find(kMarker);
  if (marker == std::string_view::npos) {
    *error = "no rooms table (the line " + std::string(kMarker) + " is missing)";
    return false;
  }
  std::istringstream in(std::string(markdown.substr(marker + kMarker.size())));
  std::string line;
  bool inTable = false;
  int row = 0;
  std::vector<std::vector<std::string>> cellsOfRooms;
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) {
      // Text between the marker and the first row is skipped; after that, the first blank line or
      // line without a leading bar ends the table.
      if (inTable) break;
      continue;
    }
    if (trimmed.front() != '|') {
      if (inTable) break;
      continue;
    }
    inTable = true;
    if (++row <= 2) continue;  // the heading and its rule
    const std::vector<std::string> cells = SplitCells(trimmed);
    if (cells.size() < 3) {
      *error = "rooms table row with fewer than three cells: " + trimmed;
      return false;
    }
    const std::vector<std::string> folders = RoomsOfCell(cells[0]);
    if (folders.empty() || std::find(folders.begin(), folders.end(), kAnyRoom) != folders.end()) {
      *error = "rooms table row does not name its room: " + trimmed;
      return false;
    }
    Room room;
    // The row's first folder names the room, and RoomOf returns that name for files in any folder
    // of the row.
    room.name = folders[0];
    room.folders = folders;
    // The word anywhere in the second cell grants system headers, so a row without that right must
    // not use it.
    room.systemHeaders = cells[1].find("system") != std::string::npos;
    room.mayInclude = RoomsOfCell(cells[2]);
    if (cells.size() > 3) room.testsMayInclude = RoomsOfCell(cells[3]);
    // A folder owned by two rooms would make the answer of RoomOf depend on row order.
    for (const std::string& f : folders)
      if (FindRoom(*table, f)) {
        *error = "folder " + f + " is in the rooms table twice";
        return false;
      }
    table->rooms.push_back(std::move(room));
  }
  if (table->rooms.empty()) {
    *error = "the rooms table has no rows";
    return false;
  }
  // The cells name folders; the check compares rooms.
  for (Room& r : table->rooms)
    for (auto* list : {&r.mayInclude, &r.testsMayInclude})
      for (std::string& name : *list) {
        if (name == kAnyRoom) continue;
        // Done after all rows are read, since a row may name a room further down. In a table whose
        // row lists `ui/` and `hud/`, a cell naming hud is rewritten to ui, the form RoomOf
        // returns and Allows compares.
        const Room* named = FindRoom(*table, name);
        if (!named) {
          *error = "room " + r.name + " names " + name + ", which is not in the rooms table";
          return false;
        }
        name = named->name;
      }

  table->exceptions.clear();
  // The exceptions are optional; without their marker the list stays empty.
  const auto exceptions = markdown.find(kExceptionsMarker);
  if (exceptions != std::string_view::npos) {
    std::istringstream list(std::string(markdown.substr(exceptions + kExceptionsMarker.size())));
    bool inList = false;
    while (std::getline(list, line)) {
      const std::string trimmed = Trim(line);
      if (trimmed.empty() && !inList) continue;
      // Only blank lines may stand between the marker and the first bullet. Once the list has
      // begun, a blank line or any line that is not a bullet ends it.
      if (trimmed.empty() || (trimmed.front() != '-' && trimmed.front() != '*')) break;
      inList = true;
      // "- `file:line` why": the first name in backticks.
      const std::vector<std::string> names = RoomsOfCell(trimmed);
      // The text is kept as written and must equal the path:line that CheckTree builds, so an
      // exception stops matching when its include moves to another line.
      if (!names.empty() && names[0] != kAnyRoom) table->exceptions.push_back(names[0]);
    }
  }
  return true;
}

// The longest matching folder wins: with rooms core and core/draw, the file core/draw/a.h belongs
// to core/draw. The test for a slash after the folder keeps core2/a.h out of core. The result is
// empty when no room holds the path.
std::string RoomOf(const RoomTable& table, std::string_view path) {
  std::string best, room;
  for (const Room& r : table.rooms)
    for (const std::string& f : r.folders) {
      const bool inside =
          path == f || (StartsWith(path, f) && path.size() > f.size() && path[f.size()] == '/');
      if (inside && f.size() > best.size()) {
        best = f;
        room = r.name;
      }
    }
  return room;
}

// A folder counts only when it is named testing, but a file name counts when it holds "test" or
// "fixture" anywhere, headers included. The answer matters twice in CheckTree: test code gets the
// wider list of rooms, and its includes make no edges.
bool IsTestCode(std::string_view path) {
  if (path.find("/testing/") != std::string_view::npos || StartsWith(path, "testing/")) return true;
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return EndsWith(name, "_test.cpp") || EndsWith(name, "_fuzz.cpp") ||
         EndsWith(name, "_bench.cpp") || name.find("test") != std::string_view::npos ||
         name.find("fixture") != std::string_view::npos;
}

bool IsSystemHeader(std::string_view header) {
  static const std::set<std::string_view> kFiles = {
      "unistd.h",  "fcntl.h",    "pthread.h",  "dlfcn.h",  "dirent.h",   "poll.h",      "termios.h",
      "pwd.h",     "grp.h",      "strings.h",  "spawn.h",  "sched.h",    "semaphore.h", "netdb.h",
      "syslog.h",  "glob.h",     "fnmatch.h",  "libgen.h", "utime.h",    "mqueue.h",    "aio.h",
      "wordexp.h", "ifaddrs.h",  "langinfo.h", "iconv.h",  "execinfo.h", "malloc.h",    "alloca.h",
      "windows.h", "winsock2.h", "SDL.h",      "curl.h"};
  // These match as prefixes, so the entries without a slash cover families of names: "wayland-"
  // takes wayland-client.h and "GLES" takes GLES2/gl2.h. The names in kFiles must match whole.
  static const std::vector<std::string_view> kFolders = {
      "sys/",         "linux/",       "asm/",       "netinet/",    "arpa/",          "net/",
      "X11/",         "wayland-",     "xcb/",       "GL/",         "GLES",           "EGL/",
      "KHR/",         "epoxy/",       "glad/",      "SDL2/",       "SDL_",           "curl/",
      "libavcodec/",  "libavformat/", "libavutil/", "libswscale/", "libswresample/", "libavfilter/",
      "libavdevice/", "libpostproc/"};
  if (kFiles.count(header)) return true;
  for (std::string_view f : kFolders)
    if (StartsWith(header, f)) return true;
  return false;
}

namespace {

struct Include {
  int line = 0;
  std::string header;  // as written
  std::string target;  // the included path from the tree's top (quoted includes only)
  bool quoted = false;
};

struct Source {
  std::string path;  // from the tree's top
  std::vector<Include> includes;
};

// Every source file of the tree with its includes. Folders starting with '.' and build folders
// at the top are skipped.
std::vector<Source> ReadTree(const fs::path& root, std::vector<std::string>* problems) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code forms end the walk on a failure instead of throwing. The failure becomes a
  // problem line, and the files found up to then are still read.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      // Depth 0 is a direct child of the root, so build-debug/ at the top is skipped while a build
      // folder deeper down is read.
      const bool top = it.depth() == 0;
      if (StartsWith(name, ".") || (top && StartsWith(name, "build")))
        it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext == ".h" || ext == ".hpp" || ext == ".inc" || ext == ".c" || ext == ".cc" ||
        ext == ".cpp")
      files.push_back(it->path());
  }
  if (ec) problems->push_back(root.generic_string() + ": " + ec.message());
  // Directory order is unspecified; sorting makes the order of sources, and so the include quoted
  // for each step of a circle, repeatable.
  std::sort(files.begin(), files.end());

  std::vector<Source> sources;
  for (const fs::path& file : files) {
    Source source;
    source.path = Normal(fs::relative(file, root));
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      Include include;
      if (!ParseInclude(line, &include.header, &include.quoted)) continue;
      include.line = number;
      if (include.quoted) {
        // Includes name paths from the tree's top; one beside the file wins when it exists.
        include.target = Normal(fs::path(source.path).parent_path() / include.header);
        // The written path is taken without a check that it exists. From ui/a.cpp, "ui/b.h" is
        // tried as ui/ui/b.h and then becomes ui/b.h. A header found nowhere keeps its own path,
        // which CheckTree passes over when it lies in no room.
        if (!fs::exists(root / include.target)) include.target = Normal(include.header);
      }
      source.includes.push_back(std::move(include));
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

// The strongly connected sets of two or more nodes of a graph (Tarjan).
template <typename Targets>
std::vector<std::vector<std::string>> Circles(const std::map<std::string, Targets>& graph) {
  // index holds the order of first visits, and low the smallest index a node is known to reach
  // among nodes still on the stack. For a -> b -> a: a gets 0 and b gets 1, b sees a on the stack
  // and its low drops to 0, so b closes nothing; back at a, low equals index and both are popped
  // as one set.
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> onStack;
  int counter = 0;
  std::vector<std::vector<std::string>> components;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    onStack.insert(v);
    // A target may have no entry of its own, such as a room that is included but makes no edges
    // itself.
    const auto found = graph.find(v);
    if (found != graph.end())
      for (const auto& entry : found->second) {
        const std::string& w = entry.first;
        if (!index.count(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (onStack.count(w)) {
          // Only nodes still on the stack count. An edge into a set already closed would otherwise
          // pull low below index, and this node's own set would never be popped at its root.
          low[v] = std::min(low[v], index[w]);
        }
      }
    if (low[v] == index[v]) {
      std::vector<std::string> component;
      std::string w;
      do {
        w = stack.back();
        stack.pop_back();
        onStack.erase(w);
        component.push_back(w);
      } while (w != v);
      // A node alone is no circle; neither caller stores an edge from a node to itself.
      if (component.size() > 1) components.push_back(component);
    }
  };
  for (const auto& [v, unused] : graph)
    if (!index.count(v)) visit(v);
  return components;
}

}  // namespace

std::vector<std::string> CheckTree(const fs::path& root, const RoomTable& table) {
  std::vector<std::string> problems;
  // Game code's edges between rooms, for the circles: from -> to -> the includes that make it.
  std::map<std::string, std::map<std::string, std::vector<Edge>>> edges;
  std::set<std::string> exceptions(table.exceptions.begin(), table.exceptions.end());
  std::set<std::string> exceptionsUsed;

  for (const Source& source : ReadTree(root, &problems)) {
    const std::string from = RoomOf(table, source.path);
    // Such a file is reported once and its includes are not checked.
    if (from.empty()) {
      problems.push_back(source.path + " is in no room of the table");
      continue;
    }
    // The lookup cannot fail: from is a room's name, which ParseRoomTable took from that room's
    // own folders.
    const Room& room = *FindRoom(table, from);
    const bool test = IsTestCode(source.path);
    for (const Include& include : source.includes) {
      const std::string where = source.path + ":" + std::to_string(include.line);
      // Tested before the quotes are looked at, so "SDL.h" is caught in either form. The
      // exceptions are not consulted here, so none can waive a system header.
      if (IsSystemHeader(include.header)) {
        if (!room.systemHeaders)
          problems.push_back(
              where + ": " +
              (include.quoted ? "\"" + include.header + "\"" : "<" + include.header + ">") +
              " is a system header; only the platform layer includes it");
        continue;
      }
      // Other headers in angle brackets, such as those of the standard library, belong to no room.
      if (!include.quoted) continue;
      const std::string to = RoomOf(table, include.target);
      if (to.empty() || to == from) continue;
      const bool allowed =
          Allows(room.mayInclude, to) || (test && Allows(room.testsMayInclude, to));
      // An exception counts as used only when it covers an include the table refuses. One whose
      // include is now allowed, has moved or is gone stays unused and is reported after the loop.
      if (!allowed && exceptions.count(where)) {
        exceptionsUsed.insert(where);  // waits for its fix; no edge, so no circle either
      } else if (!allowed) {
        problems.push_back(where + ": \"" + include.header + "\" is in room " + to +
                           ", which room " + from + " may not include");
      } else if (!test) {
        // Only allowed includes get here, so a circle arises where the table itself lets rooms
        // include each other, directly or through others.
        edges[from][to].push_back({where, include.header});
      }
    }
  }
  for (const std::string& e : exceptions)
    if (!exceptionsUsed.count(e))
      problems.push_back("exception " + e +
                         " is no longer a refused include; remove it from the list");

  // A circle between rooms: the shortest way from one of its rooms back to itself.
  for (const std::vector<std::string>& component : Circles(edges)) {
    const std::set<std::string> members(component.begin(), component.end());
    // Taking the first name in sorted order makes the report the same on each run.
    const std::string start = *members.begin();
    std::map<std::string, std::string> previous;
    std::vector<std::string> queue{start};
    std::string last;
    // A breadth-first search, so the first edge found back to start closes a shortest circle. The
    // rooms of a component all reach each other, so last is always set.
    for (std::size_t q = 0; q < queue.size() && last.empty(); ++q) {
      for (const auto& [w, unused] : edges[queue[q]]) {
        if (!members.count(w)) continue;
        if (w == start) {
          last = queue[q];
          break;
        }
        if (!previous.count(w)) {
          previous[w] = queue[q];
          queue.push_back(w);
        }
      }
    }
    std::vector<std::string> path{start};
    // previous leads backward from last, and inserting each room just after start puts them in
    // forward order. For a -> b -> c -> a, last is c: the path grows from a to a c, then a b c,
    // and start is added again at the end.
    for (std::string at = last; at != start; at = previous[at]) path.insert(path.begin() + 1, at);
    path.push_back(start);
    std::string text = "circle between rooms";
    for (std::size_t i = 0; i < path.size(); ++i) text += (i ? " -> " : " ") + path[i];
    text += ":";
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      // One include stands for each step: the first in path and line order. The list cannot be
      // empty, since an edge is created only by adding an include to it.
      const Edge& e = edges[path[i]][path[i + 1]].front();
      text += (i ? "; " : " ") + e.where + " \"" + e.header + "\"";
    }
    problems.push_back(text);
  }

  // The order is that of text, so a.cpp:10 comes before a.cpp:9.
  std::sort(problems.begin(), problems.end());
  return problems;
}

std::vector<ModuleCircle> ModuleCircles(const fs::path& root, const RoomTable& table) {
  // Errors in reading the tree are dropped here; CheckTree is the one that reports them.
  std::vector<std::string> unused;
  const std::vector<Source> sources = ReadTree(root, &unused);
  const auto moduleOf = [](const std::string& path) {
    // A header and its source share a module: ui/menu.h and ui/menu.cpp both become ui/menu, so an
    // include between them is no edge.
    return Normal(fs::path(path).replace_extension());
  };
  std::set<std::string> files;
  for (const Source& s : sources) files.insert(s.path);
  std::map<std::string, long> lines;
  std::map<std::string, std::map<std::string, int>> graph;  // module -> modules of its room
  for (const Source& s : sources) {
    if (IsTestCode(s.path)) continue;
    const std::string room = RoomOf(table, s.path);
    const std::string module = moduleOf(s.path);
    std::ifstream in(root / s.path);
    // Adds up the newlines of all files of the module, so a last line without one is not counted.
    lines[module] +=
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    graph[module];
    // An edge needs a target that is a file of the tree, is not test code and lies in the same
    // room. Each circle therefore stays within one room, and the room of its first module is the
    // room of all. Files in no room share the empty name and are compared with each other.
    for (const Include& include : s.includes)
      if (include.quoted && files.count(include.target) && !IsTestCode(include.target) &&
          RoomOf(table, include.target) == room && moduleOf(include.target) != module)
        ++graph[module][moduleOf(include.target)];
  }
  std::map<std::string, ModuleCircle> largest;  // by room
  for (std::vector<std::string>& component : Circles(graph)) {
    std::sort(component.begin(), component.end());
    ModuleCircle circle{RoomOf(table, component.front()), component, 0};
    for (const std::string& m : component) circle.lines += lines[m];
    ModuleCircle& best = largest[circle.room];
    // A new room starts with an empty entry that any circle beats; between circles of equal size
    // the first one found stays.
    if (circle.modules.size() > best.modules.size()) best = std::move(circle);
  }
  std::vector<ModuleCircle> circles;
  for (auto& [room, circle] : largest) circles.push_back(std::move(circle));
  // The map gave the circles in order of room name, and the stable sort keeps that order among
  // circles of equal size.
  std::stable_sort(circles.begin(), circles.end(), [](const auto& a, const auto& b) {
    return a.modules.size() > b.modules.size();
  });
  return circles;
}

}  // namespace layering
