// vl3-write-sample <folder>: writes the sample installation's media and tables into the folder.
#include <cstdio>
#include <string>

#include "sample/sample_installation.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vl3-write-sample <installation folder>\n");
    return 2;
  }
  std::string error;
  if (!sample::WriteSampleInstallation(argv[1], &error)) {
    std::fprintf(stderr, "vl3-write-sample: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
