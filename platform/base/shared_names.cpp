#include "platform/base/shared_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/files/paths.h"

namespace platform {
namespace {

bool IsOwnPrivateFolder(const std::string& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR/vl3, else a folder of this user's alone in the temporary folder; empty when
// neither is safe to use.
std::string RuntimeFolder() {
  std::string base;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && IsOwnPrivateFolder(runtime)) {
    base = std::string(runtime) + "/vl3";
  } else {
    base = TempFolder() + "vl3-" + std::to_string(::geteuid());
  }
  ::mkdir(base.c_str(), 0700);
  if (IsOwnPrivateFolder(base)) return base;
  static bool said = false;
  if (!said)
    std::fprintf(stderr, "vl3: %s is not a private folder; names stay in this process\n",
                 base.c_str());
  said = true;
  return {};
}

std::string Hex(std::size_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016zx", v);
  return buf;
}

// One name per user and settings folder, as the windows' single-instance addresses: programs
// that keep their settings apart (tests among them) do not see each other.
std::string FileFor(const std::string& folder, const std::string& name) {
  std::string readable;
  for (char c : name.substr(0, 40))
    readable += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
  return folder + "/" + Hex(std::hash<std::string>{}(ConfigFolder())) + "." + readable + "." +
         Hex(std::hash<std::string>{}(name)) + ".name";
}

void Lock(int fd, int how) {
  while (::flock(fd, how) != 0 && errno == EINTR) {
  }
}

// Every claim and release happens under this lock, so a name's file is created, tested and
// removed by one process at a time.
class GuardLock {
 public:
  explicit GuardLock(const std::string& folder) {
    fd_ = ::open((folder + "/names.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) Lock(fd_, LOCK_EX);
  }
  ~GuardLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  GuardLock(const GuardLock&) = delete;
  GuardLock& operator=(const GuardLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Files of names whose processes ended without giving them up; under the guard lock.
void RemoveUnheldNames(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() < 5 || n.compare(n.size() - 5, 5, ".name") != 0) continue;
    int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(::dirfd(d), e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

}  // namespace

SharedNameClaim ClaimSharedName(const std::string& name, char kind, bool create) {
  SharedNameClaim claim;
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return claim;
  GuardLock guard(folder);
  if (!guard.held()) return claim;
  if (create) RemoveUnheldNames(folder);
  const std::string file = FileFor(folder, name);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return claim;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody else has the name open.
    if (!create) {
      ::unlink(file.c_str());
      ::close(fd);
      return claim;
    }
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, &kind, 1, 0) != 1) {
      ::close(fd);
      return claim;
    }
  } else {
    claim.elsewhere = true;
    char theirs = 0;
    claim.otherKind = ::pread(fd, &theirs, 1, 0) == 1 && theirs != kind;
  }
  Lock(fd, LOCK_SH);
  claim.fd = fd;
  return claim;
}

void ReleaseSharedName(int fd, const std::string& name) {
  if (fd < 0) return;
  const std::string folder = RuntimeFolder();
  if (!folder.empty()) {
    GuardLock guard(folder);
    if (guard.held() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(FileFor(folder, name).c_str());
  }
  ::close(fd);
}

}  // namespace platform
