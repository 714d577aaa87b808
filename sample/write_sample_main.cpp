// vl3-write-sample <folder>: writes the sample installation's media and tables into the folder,
// and the sample account's save file into the folder's own data folder when it has none yet.
#include <cstdio>
#include <string>

#include "sample/sample_installation.h"
#include "sample/sample_save.h"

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
  // The installation runs without the save file too (from the demo's start-up state, without
  // the scene viewer), so a save that cannot be written is said but does not fail the run.
  std::string path;
  bool written = false;
  if (!sample::WriteInstallationSave(argv[1], &path, &written, &error)) {
    std::fprintf(stderr, "vl3-write-sample: the sample's save file was not written: %s\n",
                 error.c_str());
  } else {
    std::printf("vl3-write-sample: %s %s\n",
                written ? "wrote the sample's save file" : "kept the sample's save file",
                path.c_str());
  }
  return 0;
}
