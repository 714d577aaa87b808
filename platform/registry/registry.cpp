/*
 * Keeps a registry in one text file, with a bracketed header for a key and a line for each of its
 * values. Key contents are not cached: a call that needs them parses the whole file into a map,
 * and a change writes the whole file back. Handles are in-memory records of a path and its access
 * rights. Calls that only read take the process mutex; calls that change the store hold WriteLock,
 * which adds a lock between processes, from the load to the save.
 */
#include "platform/registry/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/files/paths.h"

namespace platform {
namespace {

// Orders names without regard to case, so "Run" and "run" are one entry. The spelling inserted
// first is the one the map keeps.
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

// Guards the open handles and the work on the store. constinit makes it ready before dynamic
// initialisation starts, so static constructors elsewhere can already lock it.
constinit std::mutex g_lock;
std::set<HKEY__*>& OpenKeys() {  // never destroyed: threads may still close keys at exit
  static auto* keys = new std::set<HKEY__*>;
  return *keys;
}

}  // namespace
}  // namespace platform

// A handle holds no key contents, so it stays open when its key is deleted: a query through it
// then finds nothing, while setting a value creates the key again.
struct HKEY__ {
  std::string path;
  REGSAM access;
};

namespace platform {
namespace {

// Keeps a string on one line of the file: a newline becomes \x0A, and a NUL stored with the string
// becomes \x00. Bytes from 0x80 up pass unchanged.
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
      // On success pos stands just past the closing quote, where callers read on or check that the
      // text ends.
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

// The store as read: the keys, and its lines, so that a rewrite keeps every line it does not
// understand (comments, values of unknown forms) where it stood.
struct Line {
  enum Kind { kOther, kHeader, kBadHeader, kValue } kind = kOther;
  std::string text;  // as in the file, without its newline
  std::string path;  // header: its key; value: the key it is in
  std::string name;  // value: its name
};
// The registry calls change store only. Save then uses lines for the order and for the text to
// keep, so the two disagree between a change and the save.
struct File {
  Store store;
  std::vector<Line> lines;
  bool refused = false;  // not this user's store to read or write
};

// Says once why the store is not used.
void Refuse(const std::string& why) {
  static auto* said = new std::set<std::string>;  // under g_lock; never destroyed
  if (said->insert(why).second) std::fprintf(stderr, "vl3: %s\n", why.c_str());
}

std::string FolderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

// The store's bytes; false when it is there but not a regular file of this user's.
bool ReadStoreFile(const std::string& path, std::string* out) {
  std::string why;
  if (!IsPrivateFolder(FolderOf(path), &why)) {
    Refuse(why);
    return false;
  }
  // O_NONBLOCK keeps the open from hanging on a FIFO, which could otherwise wait for a writer
  // before the file type is checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // A store not created yet counts as read and empty; other failures to open make Load refuse it.
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  // The checks use the open descriptor, so they hold for the very file that is read. The size
  // limit is 64 MiB.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_size <= (64 << 20);
  if (!ok) {
    ::close(fd);
    Refuse("refusing " + path + ": not a file of this user's");
    return false;
  }
  out->resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out->size()) {
    ssize_t n = ::read(fd, out->data() + done, out->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  out->resize(done);
  ::close(fd);
  return true;
}

// Parses one value line's text after its name; false when the form is not understood.
bool ParseValue(const std::string& rest, Value* v) {
  if (rest.rfind("sz:", 0) == 0) {
    std::size_t p = 3;
    if (!Unescape(rest, p, &v->data) || p != rest.size()) return false;
    v->type = REG_SZ;
    return true;
  }
  // Six characters of prefix and eight hex digits: "dword:0000000a" is 10. Testing the first digit
  // rules out the blank or sign that strtoul would accept.
  if (rest.rfind("dword:", 0) == 0 && rest.size() == 14) {
    char* end = nullptr;
    unsigned long d = std::strtoul(rest.c_str() + 6, &end, 16);
    if (*end || !std::isxdigit(static_cast<unsigned char>(rest[6]))) return false;
    DWORD dw = static_cast<DWORD>(d);
    v->type = REG_DWORD;
    v->data.assign(reinterpret_cast<const char*>(&dw), 4);
    return true;
  }
  if (rest.rfind("hex(", 0) == 0 || rest.rfind("hex:", 0) == 0) {
    std::size_t colon = rest.find(':');
    v->type = REG_BINARY;
    // The number in brackets is the type in hex: "hex(b):01,02" is type 11 with two bytes. An
    // empty list gives an empty value.
    if (rest[3] == '(') v->type = static_cast<DWORD>(std::strtoul(rest.c_str() + 4, nullptr, 16));
    std::stringstream bytes(rest.substr(colon + 1));
    std::string b;
    while (std::getline(bytes, b, ',')) {
      if (b.size() != 2 || !std::isxdigit(static_cast<unsigned char>(b[0])) ||
          !std::isxdigit(static_cast<unsigned char>(b[1])))
        return false;
      v->data += static_cast<char>(std::stoi(b, nullptr, 16));
    }
    return true;
  }
  return false;
}

// An unreadable store reads as empty; a line not understood is kept but means nothing.
File Load() {
  File f;
  const std::string path = RegistryFilePath();
  std::string bytes;
  if (path.empty() || !ReadStoreFile(path, &bytes)) {
    // The flag makes Save fail, so this empty result is not written over the store.
    f.refused = true;
    return f;
  }
  std::istringstream in(bytes);
  std::string text;
  // Stays valid while more keys are added, since a std::map does not move its elements.
  Key* current = nullptr;
  std::string currentPath;
  while (std::getline(in, text)) {
    Line l;
    l.text = text;
    std::string line = text;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) {
        l.kind = Line::kBadHeader;
        // Lines after a malformed header belong to no key, so they are kept as text and not added
        // to the key before it.
        current = nullptr;
      } else {
        l.kind = Line::kHeader;
        l.path = currentPath = line.substr(1, line.size() - 2);
        current = &f.store[currentPath];
      }
    } else if (current && !line.empty() && line[0] != ';') {
      std::size_t pos = 0;
      std::string name;
      Value v;
      if (Unescape(line, pos, &name) && pos < line.size() && line[pos] == '=' &&
          ParseValue(line.substr(pos + 1), &v)) {
        l.kind = Line::kValue;
        l.path = currentPath;
        l.name = name;
        current->values[name] = v;
      }
    }
    f.lines.push_back(std::move(l));
  }
  return f;
}

// Writes the forms ParseValue reads: a DWORD of 10 named A becomes "A"=dword:0000000a. A type
// without a form of its own, or a REG_DWORD that is not four bytes long, goes out as hex with its
// type number.
std::string FormatValue(const std::string& name, const Value& v) {
  std::string out = "\"" + Escape(name) + "\"=";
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
  return out + "\n";
}

// Temporary files of writers that died before their rename. Only called under the store's
// lock, which every writer holds while its temporary file exists.
void RemoveStaleTemporaries(const std::string& file) {
  const std::string folder = FolderOf(file);
  const std::string prefix = file.substr(folder.size() + 1) + ".tmp";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Rewrites the store by walking the old lines: value lines are written afresh from the map, other
// lines are copied, and keys with no header yet go at the end.
bool Save(const File& f) {
  if (f.refused) return false;
  const Store& store = f.store;
  std::string out;
  if (f.lines.empty()) out = "; registry of this user's programs\n";
  // Names already written, by key. This stops a repeated line from coming out twice and shows
  // flushKey which values are still missing.
  std::map<std::string, std::set<std::string, NoCase>, NoCase> written;
  std::set<std::string, NoCase> headers;
  // The values of a key not written yet: new ones go at the end of its section.
  auto flushKey = [&](const std::string& path) {
    auto k = store.find(path);
    if (k == store.end()) return;
    for (const auto& [name, v] : k->second.values)
      if (written[path].insert(name).second) out += FormatValue(name, v);
  };
  // Blank lines are held back until it is known what follows, so that new values land above the
  // gap between sections. Adding b to the lines [K], a, blank, [L] gives [K], a, b, blank, [L].
  std::string current, blanks;
  bool inKey = false, dropping = false;
  for (const Line& l : f.lines) {
    if (l.kind == Line::kHeader || l.kind == Line::kBadHeader) {
      if (inKey) flushKey(current);
      inKey = dropping = false;
      if (l.kind == Line::kHeader) {
        current = l.path;
        headers.insert(current);
        inKey = store.count(current) != 0;
        dropping = !inKey;  // a deleted key goes with all its lines
      }
      if (!dropping) out += blanks + l.text + "\n";
      blanks.clear();
      continue;
    }
    if (dropping) continue;
    if (l.text.find_first_not_of(" \t\r") == std::string::npos) {
      blanks += l.text + "\n";
      continue;
    }
    out += blanks;
    blanks.clear();
    if (l.kind == Line::kValue) {
      auto k = store.find(l.path);
      if (k == store.end()) continue;
      auto v = k->second.values.find(l.name);
      // A deleted value, or a later line of a name already written, goes.
      if (v != k->second.values.end() && written[l.path].insert(l.name).second)
        out += FormatValue(v->first, v->second);
      continue;
    }
    out += l.text + "\n";
  }
  if (inKey) flushKey(current);
  out += blanks;
  // Keys that no header line named are new; each gets a section of its own, followed by a blank
  // line.
  for (const auto& [path, key] : store) {
    if (headers.count(path)) continue;
    out += "[" + path + "]\n";
    flushKey(path);
    out += "\n";
  }
  const std::string file = RegistryFilePath();
  if (file.empty() || !CreateFolders(FolderOf(file))) return false;
  RemoveStaleTemporaries(file);
  return ReplaceFileContents(file, out.data(), out.size());
}

// Holds the store for a read-modify-write: this process's lock and, across processes, a lock
// on a file beside the store. Whatever is written is read again under it.
class WriteLock {
 public:
  WriteLock() : lock_(g_lock) {
    const std::string file = RegistryFilePath();
    if (file.empty() || !IsPrivateFolder(FolderOf(file)) || !CreateFolders(FolderOf(file))) return;
    // The lock is on a file of its own because a save replaces the store: a lock on the replaced
    // file would not stop a process that opens the new one.
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~WriteLock() {
    // Closing the descriptor drops the file lock. lock_ is a member, so the mutex is released
    // after this.
    if (fd_ >= 0) ::close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  // False means that only the lock between processes is missing; the mutex is held either way.
  // Callers may still load, but must check this before Save.
  bool held() const { return fd_ >= 0; }

 private:
  std::unique_lock<std::mutex> lock_;
  int fd_ = -1;
};

const char* RootName(HKEY h) {
  if (h == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (h == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (h == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  return nullptr;
}

// The full path of parent + subKey, or false for an unknown handle. Locked by the caller.
bool Join(HKEY parent, LPCSTR subKey, std::string* path, REGSAM* parentAccess) {
  // A handle is looked up among the open ones before it is dereferenced, so a pointer that is not
  // in the set only gives false.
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
  // Keys below path share the prefix and sort together, so the first entry not before the prefix
  // settles it. With only HKEY_CURRENT_USER\A\B stored, HKEY_CURRENT_USER\A exists too.
  return it != store.end() &&
         ::strncasecmp(it->first.c_str(), (path + "\\").c_str(), path.size() + 1) == 0;
}

// Names the direct children, including those known only through deeper keys: below A, the paths
// A\B and A\C\D give B and C. The order follows the sorted store, so an index means the same until
// the keys change.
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

std::string RegistryFilePath() {
  std::string config = ConfigFolder();
  return config.empty() ? std::string() : config + "/VEMO/registry.ini";
}

}  // namespace platform

using namespace platform;

LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (!result) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM pa;
  if (!Join(parent, subKey, &path, &pa)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  // A path without a backslash is a bare root, which opens without a look at the store.
  if (path.find('\\') != std::string::npos && !Exists(Load().store, path))
    return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  *result = OpenHandle(path, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY parent, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void*,
                        PHKEY result, LPDWORD disposition) {
  if (!result) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  WriteLock l;
  std::string path;
  REGSAM pa;
  if (!Join(parent, subKey, &path, &pa)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  File file = Load();
  // An existing key is opened without a save, so that case does not need the file lock.
  bool existed = Exists(file.store, path);
  if (!existed) {
    // Only the full path is added. Parents need no entries of their own, as Exists finds them
    // through it.
    file.store[path];
    if (!l.held() || !Save(file)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = OpenHandle(path, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (RootName(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> l(g_lock);
  // The lookup doubles as the check that the handle is open; only then is the record deleted.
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
  Store store = Load().store;
  auto k = store.find(path);
  if (k == store.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  auto v = k->second.values.find(name ? name : "");
  if (v == k->second.values.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  if (type) *type = v->second.type;
  DWORD need = static_cast<DWORD>(v->second.data.size());
  // Without a size pointer, a data pointer is an error; without a data pointer the call only
  // reports the size. The type is filled in by now, even when the buffer proves too small.
  if (!size) return data ? static_cast<LSTATUS>(ERROR_INVALID_PARAMETER) : ERROR_SUCCESS;
  if (!data) {
    *size = need;
    return ERROR_SUCCESS;
  }
  if (*size < need) {
    *size = need;
    return static_cast<LSTATUS>(ERROR_MORE_DATA);
  }
  // Bytes go out as stored: no NUL is added, so a string set without one comes back without one.
  std::memcpy(data, v->second.data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  WriteLock l;
  std::string path;
  REGSAM access;
  if (!Join(key, nullptr, &path, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (!(access & KEY_SET_VALUE)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  // Four bytes for a REG_DWORD let FormatValue use the dword form. Null data is accepted only with
  // size 0.
  if ((!data && size) || (type == REG_DWORD && size != 4))
    return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  File file = Load();
  // Creates the key and the value if they are missing. The change is made to a local copy, so it
  // is dropped when the lock is not held.
  Value& v = file.store[path].values[name ? name : ""];
  v.type = type;
  v.data.assign(reinterpret_cast<const char*>(data), size);
  return l.held() && Save(file) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  WriteLock l;
  std::string path;
  REGSAM access;
  if (!Join(key, nullptr, &path, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (!(access & KEY_SET_VALUE)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  File file = Load();
  auto k = file.store.find(path);
  if (k == file.store.end() || !k->second.values.erase(name ? name : ""))
    return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  return l.held() && Save(file) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS RegDeleteKeyA(HKEY parent, LPCSTR subKey) {
  WriteLock l;
  std::string path;
  REGSAM access;
  // Join would resolve an empty subKey to the parent itself, so it is refused first.
  if (!subKey || !*subKey || !Join(parent, subKey, &path, &access))
    return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  File file = Load();
  // A key with children is kept, since removing its entry alone would leave them in the store.
  if (!SubKeys(file.store, path).empty()) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
  if (!file.store.erase(path)) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  return l.held() && Save(file) ? ERROR_SUCCESS : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR, LPDWORD,
                      void*) {
  std::lock_guard<std::mutex> l(g_lock);
  std::string path;
  REGSAM access;
  if (!Join(key, nullptr, &path, &access)) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (!name || !nameSize) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  // Read anew on each call, so the index refers to the store as it is now: after key 0 is deleted,
  // the former key 1 is at 0.
  auto names = SubKeys(Load().store, path);
  if (index >= names.size()) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
  const std::string& n = names[index];
  // On entry *nameSize counts room for the NUL, on return it does not: "AB" needs 3 and reports 2.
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
  Store store = Load().store;
  auto k = store.find(path);
  if (k == store.end() || index >= k->second.values.size())
    return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
  auto v = k->second.values.begin();
  std::advance(v, index);
  if (v->first.size() + 1 > *nameSize) return static_cast<LSTATUS>(ERROR_MORE_DATA);
  std::memcpy(name, v->first.c_str(), v->first.size() + 1);
  *nameSize = static_cast<DWORD>(v->first.size());
  if (type) *type = v->second.type;
  // data is used only together with dataSize; without data the call reports the size needed. The
  // name and type are already written when ERROR_MORE_DATA comes back from here.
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
