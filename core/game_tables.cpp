/*
 * Parses sectioned text into rows of strings and answers lookups by section, row and field. All
 * state sits in one shared object: the loaded flag makes the first lookup read the file if nothing
 * has filled the tables yet, and shutdown clears it so that a later lookup reads again. Public
 * functions take the lock, directly or through FindField, while Parse and LoadFile expect it to be
 * held already; locking again inside them would deadlock. Numbers are converted from the stored
 * text at each call.
 */
#include "core/game_tables.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "core/media_files.h"
#include "platform/base/text_encoding.h"
#include "platform/files/paths.h"

namespace {

using Row = std::vector<std::string>;

struct Tables {
  std::mutex lock;
  bool loaded = false;
  // The transparent comparison lets find take a string_view without building a std::string.
  std::map<std::string, std::vector<Row>, std::less<>> sections;
};

Tables& GetTables() {
  static Tables tables;
  return tables;
}

// Also drops the '\r' that a Windows line end leaves behind. The result points into the caller's
// text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

void Parse(std::string_view text, Tables& tables) {
  tables.sections.clear();
  // With the byte order mark left in place, a section header on the first line would not start
  // with '['.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Row>* current = nullptr;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a final newline, end is npos and the line is the whole rest.
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    // A line that passes both tests has at least two characters, so size - 2 cannot wrap. A
    // section name that comes up again adds rows to the earlier section, and the pointer stays
    // valid because map elements don't move.
    if (line.front() == '[' && line.back() == ']') {
      current = &tables.sections[std::string(Trim(line.substr(1, line.size() - 2)))];
      continue;
    }
    if (current == nullptr) continue;  // rows before any section belong to no table
    Row row;
    // Every row gets at least one field, and a trailing bar adds an empty one: "a | b |" gives
    // "a", "b" and "".
    for (;;) {
      std::size_t bar = line.find('|');
      row.emplace_back(Trim(line.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      line.remove_prefix(bar + 1);
    }
    current->push_back(std::move(row));
  }
  tables.loaded = true;
}

bool LoadFile(Tables& tables) {
  std::string path = GetMediaRoot() + "/" + kGameTablesFileName;
  tables.sections.clear();
  // Set before the file is tried, so a missing or unreadable file isn't tried again at each
  // lookup.
  tables.loaded = true;
  if (!platform::IsReadableFile(path)) return true;
  std::string text;
  if (!platform::ReadRegularFile(path, 16u << 20, &text)) {
    std::fprintf(stderr, "%s cannot be read; its tables take their defaults\n", path.c_str());
    return false;
  }
  Parse(text, tables);
  return true;
}

// Copies the field out under the lock; tables are small and looked up at set-up time.
bool FindField(std::string_view section, std::size_t row, std::size_t field, std::string* out) {
  Tables& tables = GetTables();
  std::lock_guard hold(tables.lock);
  if (!tables.loaded) LoadFile(tables);
  auto it = tables.sections.find(section);
  // The order matters: the row must be known to exist before its fields are counted. On failure
  // *out stays as it was, which leaves GetGameTableField with its empty string.
  if (it == tables.sections.end() || row >= it->second.size() || field >= it->second[row].size())
    return false;
  *out = it->second[row][field];
  return true;
}

}  // namespace

bool InitGameTables() {
  Tables& tables = GetTables();
  std::lock_guard hold(tables.lock);
  return LoadFile(tables);
}

void ShutdownGameTables() {
  Tables& tables = GetTables();
  std::lock_guard hold(tables.lock);
  tables.sections.clear();
  tables.loaded = false;
}

bool LoadGameTablesFromText(std::string_view utf8) {
  Tables& tables = GetTables();
  std::lock_guard hold(tables.lock);
  Parse(utf8, tables);
  return true;
}

std::size_t GetGameTableRowCount(std::string_view section) {
  Tables& tables = GetTables();
  std::lock_guard hold(tables.lock);
  if (!tables.loaded) LoadFile(tables);
  auto it = tables.sections.find(section);
  return it == tables.sections.end() ? 0 : it->second.size();
}

std::string GetGameTableField(std::string_view section, std::size_t row, std::size_t field) {
  std::string value;
  FindField(section, row, field, &value);
  return value;
}

std::string GetGameTableText(std::string_view section, std::size_t row, std::size_t field) {
  return platform::Utf8ToSjis(GetGameTableField(section, row, field));
}

long GetGameTableInt(std::string_view section, std::size_t row, std::size_t field, long fallback) {
  std::string value;
  // An empty field needs its own test: strtol would stop at the terminator straight away and pass
  // for a valid 0.
  if (!FindField(section, row, field, &value) || value.empty()) return fallback;
  char* end = nullptr;
  // strtol reports overflow through errno but never clears it, so an old error would look like a
  // new one.
  errno = 0;
  long number = std::strtol(value.c_str(), &end, 0);
  // Text left over after the number means fallback: "2.5" stops at the point.
  if (errno != 0 || end == nullptr || *end != '\0') return fallback;
  return number;
}

double GetGameTableFloat(std::string_view section, std::size_t row, std::size_t field,
                         double fallback) {
  std::string value;
  if (!FindField(section, row, field, &value) || value.empty()) return fallback;
  char* end = nullptr;
  double number = std::strtod(value.c_str(), &end);
  if (end == nullptr || *end != '\0') return fallback;
  return number;
}
