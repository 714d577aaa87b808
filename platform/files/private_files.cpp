/*
 * Makes private temporary folders, reads files without following a link at the path, and sets
 * owner-only modes, reporting failures by return value.
 */
#include "platform/files/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files/paths.h"

namespace platform {

std::string CreatePrivateTempFolder(std::string_view prefix) {
  std::string pattern = TempFolder() + std::string(prefix) + "XXXXXX";
  // mkdtemp overwrites the six X's in place, so pattern becomes the real name; they must be its
  // last characters.
  if (!::mkdtemp(pattern.data())) return {};  // made with mode 0700
  return pattern;
}

bool IsRegularFileNotLink(std::string_view path) {
  struct stat st {};
  return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int ReadFilePiecesNoLink(std::string_view path, std::size_t pieceSize,
                         const std::function<void(const unsigned char*, std::size_t)>& take) {
  // A zero-length read returns 0, which the loop below would take for the end of the file.
  if (pieceSize == 0) return EINVAL;
  // O_NOFOLLOW concerns the last path element only; links among the parent folders are still
  // followed.
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  std::vector<unsigned char> piece(pieceSize);
  int result = 0;
  for (;;) {
    ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = errno;
      break;
    }
    if (n == 0) break;
    take(piece.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

bool MakeOwnerOnlyProgram(std::string_view path) {
  return ::chmod(std::string(path).c_str(), 0700) == 0;
}

}  // namespace platform
