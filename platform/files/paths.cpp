#include "platform/files/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace platform {
namespace {

bool Exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Finds `name` in `dir` ignoring letter case; the exact spelling wins.
bool FindEntry(const std::string& dir, const std::string& name, std::string* found) {
  std::string probe = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
  if (Exists(probe)) {
    *found = name;
    return true;
  }
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      *found = e->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

// Says once per process why a folder is not used, so a refused start is never silent.
void RefuseFolder(const std::string& why) {
  static constinit std::mutex lock;
  static auto* said = new std::set<std::string>;  // never destroyed: threads may call at exit
  std::lock_guard<std::mutex> l(lock);
  if (said->insert(why).second) std::fprintf(stderr, "vl3: %s\n", why.c_str());
}

// The user's home: $HOME, else the password database's entry for this user; empty when neither.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// `base` when no other user may write there, else empty (said once).
std::string IfPrivate(const std::string& base) {
  std::string why;
  if (!IsPrivateFolder(base, &why)) {
    RefuseFolder(why);
    return {};
  }
  return base;
}

std::string HomeSub(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  if (v && *v == '/') return IfPrivate(v);
  std::string home = HomeFolder();
  if (home.empty()) {
    RefuseFolder("no home folder (HOME is unset and the password database has none); set HOME");
    return {};
  }
  return IfPrivate(home + fallback);
}

}  // namespace

std::string ResolvePathUnder(std::string_view base, std::string_view windowsPath) {
  std::string path(windowsPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string result;
  std::size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    result = "/";
    pos = 1;
  } else {
    result = std::string(base);
  }
  bool matching = true;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string elem = path.substr(pos, end - pos);
    pos = end + 1;
    if (elem.empty() || elem == ".") continue;
    std::string actual = elem;
    if (matching && elem != "..") {
      if (!FindEntry(result, elem, &actual)) matching = false;
    }
    if (result.empty())
      result = actual;
    else if (result.back() == '/')
      result += actual;
    else
      result += "/" + actual;
  }
  return result.empty() ? "." : result;
}

std::string ResolvePath(std::string_view windowsPath) {
  // A drive letter stands for a mounted disc or folder; without one we keep the rest relative
  // to the root of the current folder's file system, which callers then simply fail to open.
  if (windowsPath.size() >= 2 && windowsPath[1] == ':') windowsPath.remove_prefix(2);
  return ResolvePathUnder("", windowsPath);
}

std::string DocumentsFolder() {
  // The game's own first, so that one installation (the sample's) keeps its saves apart without
  // moving every library's data.
  const char* own = std::getenv("VL3_DATA_HOME");
  if (own && *own == '/') return IfPrivate(own);
  return HomeSub("XDG_DATA_HOME", "/.local/share");
}
std::string ConfigFolder() { return HomeSub("XDG_CONFIG_HOME", "/.config"); }

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string MakeDocumentsFolder(std::string* why) {
  const std::string folder = DocumentsFolder();
  if (folder.empty()) {
    if (why) *why = "there is no usable data folder ($XDG_DATA_HOME or ~/.local/share)";
    return {};
  }
  if (!IsFolder(folder) && !CreateFolders(folder, 0700)) {
    if (why) *why = "cannot make the data folder " + folder + ": " + std::strerror(errno);
    return {};
  }
  return folder;
}

bool CreateFolders(std::string_view path, unsigned mode) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  for (std::size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

bool IsPrivateFolder(std::string_view path, std::string* why) {
  // A folder not made yet is judged by the nearest one that exists, which will hold it.
  std::string p(path);
  struct stat st {};
  while (::stat(p.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) break;
    std::size_t cut = p.find_last_of('/');
    if (cut == std::string::npos || p == "/") break;
    p = cut == 0 ? "/" : p.substr(0, cut);
  }
  auto refuse = [&](const char* reason) {
    if (why) *why = "refusing " + std::string(path) + ": " + p + " " + reason;
    return false;
  };
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refuse("is not a folder");
  if (st.st_mode & S_IWOTH) return refuse("is writable by every user");
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return refuse("belongs to another user");
  return true;
}

bool IsFolder(std::string_view path) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadableFile(std::string_view path) {
  const std::string p(path);
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(p.c_str(), R_OK) == 0;
}

int OpenRegularFile(std::string_view path, std::uint64_t maxBytes, std::uint64_t* size) {
  // Non-blocking, so a FIFO or a device of that name cannot hold the open.
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    errno = ENOENT;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

bool ReadRegularFile(std::string_view path, std::uint64_t maxBytes, std::string* out) {
  std::uint64_t size = 0;
  int fd = OpenRegularFile(path, maxBytes, &size);
  if (fd < 0) return false;
  std::string data;
  bool ok = true;
  try {
    data.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::size_t done = 0;
  while (ok && done < data.size()) {
    ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // shrank while read: keep what arrived
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) return false;
  data.resize(done);
  *out = std::move(data);
  return true;
}

bool GetRegularFileSize(std::string_view path, std::uint64_t* size) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace platform

#include <fcntl.h>

namespace platform {

bool ReplaceFileContents(std::string_view path, const void* data, std::size_t size) {
  std::string target(path);
  // A write of this file killed before its rename left a temporary file no later write names.
  RemoveReplaceLeftovers(target);
  std::string tmp = target + ".tmpXXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), target.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

int RemoveReplaceLeftovers(std::string_view path) {
  const std::string target(path);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  // mkstemp's six characters, as ReplaceFileContents asks for them.
  const std::string prefix = target.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  std::vector<std::string> leftovers;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool tail = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
      tail = tail && std::isalnum(static_cast<unsigned char>(name[i]));
    if (tail) leftovers.push_back(name);
  }
  ::closedir(d);
  int removed = 0;
  for (const std::string& name : leftovers) {
    const std::string file = slash == std::string::npos ? name : folder + name;
    struct stat st {};
    // Only regular files: a folder or a link of that name is none of ours.
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.c_str()) == 0)
      ++removed;
  }
  return removed;
}

bool SyncFolder(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return (::close(fd) == 0) && ok;
}

}  // namespace platform
