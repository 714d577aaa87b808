// The update the tests serve: it notes how it was started in a file in its working folder,
// "<own name>.txt", written whole (through a rename) when it is done. A program whose name starts
// with "slow" takes a moment first; one whose name starts with "wait" writes
// "<own name>.started" and then holds until a file "go" appears (at most 20 s).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Open descriptors beyond standard input, output and error (the listing's own not counted).
int ExtraOpenFiles() {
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

void WriteWhole(const std::string& name, const std::string& text) {
  std::string part = name + ".part";
  if (std::FILE* f = std::fopen(part.c_str(), "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
    std::rename(part.c_str(), name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argc > 0 ? argv[0] : "";
  std::string base = self.substr(self.rfind('/') + 1);
  std::string note = "argc=" + std::to_string(argc) + "\nargv0=" + self + "\n";
  char cwd[4096] = {};
  if (::getcwd(cwd, sizeof(cwd))) note += std::string("cwd=") + cwd + "\n";
  note += std::string("group=") + (::getpgrp() == ::getpid() ? "own" : "inherited") + "\n";
  note += "files=" + std::to_string(ExtraOpenFiles()) + "\n";

  if (base.rfind("slow", 0) == 0) ::usleep(400 * 1000);
  if (base.rfind("wait", 0) == 0) {
    WriteWhole(base + ".started", note);
    for (int i = 0; i < 2000 && ::access("go", F_OK) != 0; ++i) ::usleep(10 * 1000);
  }
  WriteWhole(base + ".txt", note);
  return 0;
}
