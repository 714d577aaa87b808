// A file that lives in memory, with a path that opens it, for fuzz targets that hand their
// input to code reading a file: rewriting a disk file thousands of times a second would measure
// the disk.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace platform::testing {

class MemoryFile {
 public:
  explicit MemoryFile(const char* name)
      : fd_(::memfd_create(name, MFD_CLOEXEC)),
        path_(fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_)) {}
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Empty when the file could not be made.
  const std::string& path() const { return path_; }

  // The file holds exactly these bytes afterwards; false when it could not be written.
  bool Rewrite(const void* data, std::size_t size) {
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;
    auto* p = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
      ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace platform::testing
