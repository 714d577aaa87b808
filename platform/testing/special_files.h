// Files that are not regular files, for tests of readers that must refuse them.
#pragma once
#include <sys/stat.h>

#include <string>

namespace platform::testing {

// A FIFO nobody writes to: opening it for reading blocks.
inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace platform::testing
