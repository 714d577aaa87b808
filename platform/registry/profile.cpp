// Profile (INI) files, read and written the way the Win32 profile calls do.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/paths.h"
#include "platform/registry/registry.h"

namespace {

// Held by a write from reading the file to replacing it, so two threads cannot lose each other's
// changes.
std::mutex g_profileLock;

struct Line {
  std::string text;
  std::string section;  // for entries and headers: the section they belong to
  std::string key;      // empty for headers, comments and blank lines
  std::string value;
  bool header = false;
};

std::string Trim(std::string s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  std::size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Keeps a record for each line, known form or not, so a rewrite can put back what it does not
// change. A file that cannot be opened yields no lines. Comments and blank lines carry the current
// section too.
std::vector<Line> Read(const std::string& path) {
  std::vector<Line> lines;
  std::ifstream in(path, std::ios::binary);
  std::string text, section;
  while (std::getline(in, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Line l{text, section, "", "", false};
    std::string t = Trim(text);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      section = Trim(t.substr(1, t.size() - 2));
      l.section = section;
      l.header = true;
    } else if (!t.empty() && t[0] != ';' && t.find('=') != std::string::npos) {
      // Only the first '=' splits the line: "a=b=c" has key "a" and value "b=c".
      l.key = Trim(t.substr(0, t.find('=')));
      l.value = Trim(t.substr(t.find('=') + 1));
      if (l.value.size() >= 2 && l.value.front() == '"' && l.value.back() == '"')
        l.value = l.value.substr(1, l.value.size() - 2);
    }
    lines.push_back(l);
  }
  return lines;
}

bool Same(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out,
                               DWORD size, LPCSTR file) {
  if (!out || size == 0 || !file) return 0;
  std::string value = defaultValue ? defaultValue : "";
  if (section && key) {
    std::lock_guard<std::mutex> l(g_profileLock);
    for (const auto& line : Read(platform::ResolvePath(file)))
      if (!line.key.empty() && Same(line.section, section) && Same(line.key, key)) {
        value = line.value;
        break;
      }
  }
  // One byte is kept for the terminator: with size 4, "hello" comes back as "hel" and the result
  // is 3.
  std::size_t n = std::min<std::size_t>(value.size(), size - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file) {
  char buf[64];
  // An empty entry counts as absent and gives the default. Text that does not start with a number
  // gives 0, and "12abc" gives 12.
  if (GetPrivateProfileStringA(section, key, "", buf, sizeof(buf), file) == 0)
    return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(std::strtol(buf, nullptr, 10));
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section || !file) return FALSE;
  std::lock_guard<std::mutex> l(g_profileLock);
  std::string path = platform::ResolvePath(file);
  std::vector<Line> lines = Read(path);
  std::vector<Line> out;
  bool done = false;
  // An index into out, not into lines, as removed lines shift the positions. It stays -1 while the
  // section has not been met.
  int lastInSection = -1;
  for (const auto& line : lines) {
    bool inSection = Same(line.section, section);
    if (!key && inSection) continue;  // drop the whole section
    if (key && inSection && !line.key.empty() && Same(line.key, key)) {
      if (value) out.push_back({std::string(key) + "=" + value, section, key, value, false});
      // Set for a removal as well, so nothing is added later. The loop goes on to the end, so
      // duplicates of the key are all replaced or all removed.
      done = true;
      lastInSection = static_cast<int>(out.size()) - 1;
      continue;
    }
    out.push_back(line);
    if (inSection) lastInSection = static_cast<int>(out.size()) - 1;
  }
  if (key && value && !done) {
    Line entry{std::string(key) + "=" + value, section, key, value, false};
    if (lastInSection < 0) {
      out.push_back({"[" + std::string(section) + "]", section, "", "", true});
      out.push_back(entry);
    } else {
      // The new entry goes after the section's last line, and blank lines and comments before the
      // next header count as such.
      out.insert(out.begin() + lastInSection + 1, entry);
    }
  }
  std::string text;
  // Read stripped the carriage return, so adding one here does not double it. A file with bare
  // newlines comes out with CRLF.
  for (const auto& line : out) text += line.text + "\r\n";
  return platform::ReplaceFileContents(path, text.data(), text.size()) ? TRUE : FALSE;
}
