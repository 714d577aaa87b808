#include "platform/registry/registry.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/files/paths.h"

namespace platform {
namespace {

struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

struct Value {
  DWORD type = REG_NONE;
  std::string data;
};
struct Key {
  std::map<std::string, Value, NoCase> values;
};
using Store = std::map<std::string, Key, NoCase>;  // full path "HKEY_CURRENT_USER\\A\\B"

constinit std::mutex g_lock;
std::set<HKEY__*>& OpenKeys() {  // never destroyed: threads may still close keys at exit
  static auto* keys = new std::set<HKEY__*>;
  return *keys;
}

}  // namespace
}  // namespace platform

struct HKEY__ {
  std::string path;
  REGSAM access;
};

namespace platform {
namespace {

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reads an escaped, quoted string starting at s[pos] == '"'; false when malformed.
bool Unescape(const std::string& s, std::size_t& pos, std::string* out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (++pos >= s.size()) return false;
    if (s[pos] == 'x') {
      if (pos + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[pos + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(s[pos + 2])))
        return false;
      *out += static_cast<char>(std::stoi(s.substr(pos + 1, 2), nullptr, 16));
      pos += 2;
    } else {
      *out += s[pos];
    }
  }
  return false;
}

std::string HexBytes(const std::string& data) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof(buf), i ? ",%02x" : "%02x", static_cast<unsigned char>(data[i]));
    out += buf;
  }
  return out;
}

// An unreadable or malformed store reads as empty; a malformed line is skipped.
Store Load() {
  Store store;
  std::ifstream in(RegistryFilePath(), std::ios::binary);
  std::string line;
  Key* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) {
        current = nullptr;
        continue;
      }
      current = &store[line.substr(1, line.size() - 2)];
      continue;
    }
    if (!current) continue;
    std::size_t pos = 0;
    std::string name;
    if (!Unescape(line, pos, &name) || pos >= line.size() || line[pos] != '=') continue;
    std::string rest = line.substr(pos + 1);
    Value v;
    if (rest.rfind("sz:", 0) == 0) {
      std::size_t p = 3;
      if (!Unescape(rest, p, &v.data)) continue;
      v.type = REG_SZ;
    } else if (rest.rfind("dword:", 0) == 0 && rest.size() == 14) {
      char* end = nullptr;
      unsigned long d = std::strtoul(rest.c_str() + 6, &end, 16);
      if (*end) continue;
      DWORD dw = static_cast<DWORD>(d);
      v.type = REG_DWORD;
      v.data.assign(reinterpret_cast<const char*>(&dw), 4);
    } else if (rest.rfind("hex(", 0) == 0 || rest.rfind("hex:", 0) == 0) {
      std::size_t colon = rest.find(':');
      v.type = REG_BINARY;
      if (rest[3] == '(') v.type = static_cast<DWORD>(std::strtoul(rest.c_str() + 4, nullptr, 16));
      std::stringstream bytes(rest.substr(colon + 1));
      std::string b;
      bool ok = true;
      while (std::getline(bytes, b, ',')) {
        if (b.size() != 2 || !std::isxdigit(static_cast<unsigned char>(b[0])) ||
            !std::isxdigit(static_cast<unsigned char>(b[1]))) {
          ok = false;
          break;
        }
        v.data += static_cast<char>(std::stoi(b, nullptr, 16));
      }
      if (!ok) continue;
    } else {
      continue;
    }
    current->values[name] = v;
  }
  return store;
}

bool Save(const Store& store) {
  std::string out = "; registry of this user's programs\n";
  for (const auto& [path, key] : store) {
    out += "[" + path + "]\n";
    for (const auto& [name, v] : key.values) {
      out += "\"" + Escape(name) + "\"=";
      if (v.type == REG_SZ) {
        out += "sz:\"" + Escape(v.data) + "\"";
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d;
        std::memcpy(&d, v.data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof(buf), "dword:%08x", d);
        out += buf;
      } else if (v.type == REG_BINARY) {
        out += "hex:" + HexBytes(v.data);
      } else {
        char buf[16];
        std::snprintf(buf, sizeof(buf), "hex(%x):", v.type);
        out += buf + HexBytes(v.data);
      }
      out += "\n";
    }
    out += "\n";
  }
  std::string file = RegistryFilePath();
  CreateFolders(file.substr(0, file.rfind('/')));
  return ReplaceFileContents(file, out.data(), out.size());
}

const char* RootName(HKEY h) {
  if (h == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (h == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (h == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  return nullptr;
}

// The full path of parent + subKey, or false for an unknown handle. Locked by the caller.
bool Join(HKEY parent, LPCSTR subKey, std::string* path, REGSAM* parentAccess) {
  if (const char* root = RootName(parent)) {
    *path = root;
    *parentAccess = KEY_ALL_ACCESS;
  } else if (OpenKeys().count(parent)) {
    *path = parent->path;
    *parentAccess = parent->access;
  } else {
    return false;
  }
  if (subKey && *subKey) {
    std::string sub(subKey);
    while (!sub.empty() && sub.front() == '\\') sub.erase(0, 1);
    while (!sub.empty() && sub.back() == '\\') sub.pop_back();
    if (!sub.empty()) *path += "\\" + sub;
  }
  return true;
}

HKEY OpenHandle(const std::string& path, REGSAM access) {
  auto* k = new HKEY__{path, access};
  OpenKeys().insert(k);
  return k;
}

bool Exists(const Store& store, const std::string& path) {
  if (store.count(path)) return true;
  // A key exists when any key below it does.
  auto it = store.lower_bound(path + "\\");
  return it != store.end() &&
         ::strncasecmp(it->first.c_str(), (path + "\\").c_str(), path.size() + 1) == 0;
}

std::vector<std::string> SubKeys(const Store& store, const std::string& path) {
  std::vector<std::string> names;
  std::string prefix = path + "\\";
  for (const auto& [p, k] : store) {
    if (p.size() <= prefix.size() || ::strncasecmp(p.c_str(), prefix.c_str(), prefix.size()) != 0)
      continue;
    std::string rest = p.substr(prefix.size());
    std::string first = rest.substr(0, rest.find('\\'));
    bool seen = false;
    for (const auto& n : names)
      if (::strcasecmp(n.c_str(), first.c_str()) == 0) seen = true;
    if (!seen) names.push_back(first);
  }
  return names;
}

}  // namespace

std::string RegistryFilePath() { return ConfigFolder() + "/VEMO/registry.ini"; }

}  // namespace platform

using namespace platform;

LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (!result) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM pa;
  if (!Join(parent, subKey, &path, &pa)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (path.find('\\') != std::string::npos && !Exists(Load(), path))
    return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  *result = OpenHandle(path, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY parent, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void*,
                        PHKEY result, LPDWORD disposition) {
  if (!result) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM pa;
  if (!Join(parent, subKey, &path, &pa)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  Store store = Load();
  bool existed = Exists(store, path);
  if (!existed) {
    store[path];
    if (!Save(store)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = OpenHandle(path, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (RootName(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> l(g_lock);
  if (!OpenKeys().erase(key)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM access;
  if (!Join(key, nullptr, &path, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (!(access & KEY_QUERY_VALUE)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  Store store = Load();
  auto k = store.find(path);
  if (k == store.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  auto v = k->second.values.find(name ? name : "");
  if (v == k->second.values.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  if (type) *type = v->second.type;
  DWORD need = static_cast<DWORD>(v->second.data.size());
  if (!size) return data ? static_cast<LSTATUS>(ERROR_INVALID_PARAMETER) : ERROR_SUCCESS;
  if (!data) {
    *size = need;
    return ERROR_SUCCESS;
  }
  if (*size < need) {
    *size = need;
    return static_cast<LSTATUS>(ERROR_MORE_DATA);
  }
  std::memcpy(data, v->second.data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM access;
  if (!Join(key, nullptr, &path, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (!(access & KEY_SET_VALUE)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  if ((!data && size) || (type == REG_DWORD && size != 4))
    return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  Store store = Load();
  Value& v = store[path].values[name ? name : ""];
  v.type = type;
  v.data.assign(reinterpret_cast<const char*>(data), size);
  return Save(store) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM access;
  if (!Join(key, nullptr, &path, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (!(access & KEY_SET_VALUE)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  Store store = Load();
  auto k = store.find(path);
  if (k == store.end() || !k->second.values.erase(name ? name : ""))
    return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  return Save(store) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS RegDeleteKeyA(HKEY parent, LPCSTR subKey) {
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM access;
  if (!subKey || !*subKey || !Join(parent, subKey, &path, &access))
    return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  Store store = Load();
  if (!SubKeys(store, path).empty()) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  if (!store.erase(path)) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  return Save(store) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR, LPDWORD,
                      void*) {
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM access;
  if (!Join(key, nullptr, &path, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (!name || !nameSize) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  auto names = SubKeys(Load(), path);
  if (index >= names.size()) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
  const std::string& n = names[index];
  if (n.size() + 1 > *nameSize) return static_cast<LSTATUS>(ERROR_MORE_DATA);
  std::memcpy(name, n.c_str(), n.size() + 1);
  *nameSize = static_cast<DWORD>(n.size());
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM access;
  if (!Join(key, nullptr, &path, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (!name || !nameSize) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  Store store = Load();
  auto k = store.find(path);
  if (k == store.end() || index >= k->second.values.size())
    return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
  auto v = k->second.values.begin();
  std::advance(v, index);
  if (v->first.size() + 1 > *nameSize) return static_cast<LSTATUS>(ERROR_MORE_DATA);
  std::memcpy(name, v->first.c_str(), v->first.size() + 1);
  *nameSize = static_cast<DWORD>(v->first.size());
  if (type) *type = v->second.type;
  if (dataSize) {
    DWORD need = static_cast<DWORD>(v->second.data.size());
    if (data) {
      if (*dataSize < need) {
        *dataSize = need;
        return static_cast<LSTATUS>(ERROR_MORE_DATA);
      }
      std::memcpy(data, v->second.data.data(), need);
    }
    *dataSize = need;
  }
  return ERROR_SUCCESS;
}
