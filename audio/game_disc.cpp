/*
 * Finds the mounted game disc by expanding mount patterns into folders and reading GameIdent.bin
 * in each, and takes the first match in pattern order, then name order. Patterns and prompt are
 * global settings. PromptForGameDisc searches first and calls the prompt only when that finds
 * nothing; an empty string means no disc.
 */
#include "audio/game_disc.h"

#include <algorithm>
#include <cstring>

#include "core/media_files.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

namespace {

std::string (*g_prompt)() = nullptr;

std::vector<std::string>& Patterns() {
  static std::vector<std::string> patterns = DefaultGameDiscMountPatterns();
  return patterns;
}

// The folders directly inside `folder`.
std::vector<std::string> SubFolders(const std::string& folder) {
  std::vector<std::string> out;
  WIN32_FIND_DATAA entry{};
  HANDLE find = FindFirstFileA((folder + "/*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const char* name = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::strcmp(name, ".") != 0 &&
        std::strcmp(name, "..") != 0)
      out.push_back(folder + "/" + name);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  // The search gives no fixed order, so sorting makes the choice between several discs repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// The folders a pattern names, in name order.
std::vector<std::string> Expand(const std::string& pattern) {
  std::vector<std::string> folders{""};
  std::size_t pos = pattern.front() == '/' ? 1 : 0;
  while (pos < pattern.size()) {
    std::size_t end = pattern.find('/', pos);
    if (end == std::string::npos) end = pattern.size();
    const std::string element = pattern.substr(pos, end - pos);
    pos = end + 1;
    if (element.empty()) continue;
    std::vector<std::string> next;
    for (const std::string& f : folders) {
      if (element == "*") {
        for (std::string& s : SubFolders(f)) next.push_back(std::move(s));
      } else if (platform::IsFolder(f + "/" + element)) {
        next.push_back(f + "/" + element);
      }
    }
    folders = std::move(next);
  }
  return folders;
}

bool IsGameDisc(const std::string& root) {
  // The name is resolved under the root, and a file shorter than three bytes does not count.
  HANDLE file = OpenCrtFile(platform::ResolvePathUnder(root, "GameIdent.bin"), 1);
  if (file == INVALID_HANDLE_VALUE) return false;
  char ident[3] = {};
  const bool read = ReadCrtFile(file, ident, 3) == 3;
  CloseCrtFile(file);
  return read && std::memcmp(ident, "VL3", 3) == 0;
}

}  // namespace

std::vector<std::string> DefaultGameDiscMountPatterns() {
  return {"/media/*/*", "/run/media/*/*", "/mnt/*"};
}

void SetGameDiscMountPatterns(std::vector<std::string> patterns) {
  Patterns() = std::move(patterns);
}

std::string LocateGameDisc() {
  for (const std::string& pattern : Patterns()) {
    // Expand reads the pattern's first character, so an empty one must not reach it.
    if (pattern.empty()) continue;
    for (const std::string& root : Expand(pattern))
      if (IsGameDisc(root)) return root;
  }
  return {};
}

std::string PromptForGameDisc() {
  const std::string disc = LocateGameDisc();
  if (!disc.empty() || !g_prompt) return disc;
  return g_prompt();
}

void SetGameDiscPrompt(std::string (*prompt)()) { g_prompt = prompt; }
