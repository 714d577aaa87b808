// What a program started by a test can tell of how it was started: whether it leads a process
// group of its own, and which files it was handed open.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::testing {

inline bool LeadsOwnProcessGroup() { return ::getpgrp() == ::getpid(); }

// Open descriptors beyond standard input, output and error (the listing's own not counted);
// -1 when they cannot be listed.
inline int ExtraOpenFiles() {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  int count = 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != ::dirfd(d)) ++count;
  }
  ::closedir(d);
  return count;
}

}  // namespace platform::testing
