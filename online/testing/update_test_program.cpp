// The update the tests serve: it notes how it was started in a file in its working folder,
// "<own name>.txt", written whole (through a rename) when it is done. A program whose name starts
// with "slow" takes a moment first; one whose name starts with "wait" writes
// "<own name>.started" and then holds until a file "go" appears (at most 20 s).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "platform/testing/started_process.h"

namespace {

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
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (!ec) note += "cwd=" + cwd + "\n";
  note += std::string("group=") +
          (platform::testing::LeadsOwnProcessGroup() ? "own" : "inherited") + "\n";
  note += "files=" + std::to_string(platform::testing::ExtraOpenFiles()) + "\n";

  using std::chrono::milliseconds;
  if (base.rfind("slow", 0) == 0) std::this_thread::sleep_for(milliseconds(400));
  if (base.rfind("wait", 0) == 0) {
    WriteWhole(base + ".started", note);
    for (int i = 0; i < 2000 && !std::filesystem::exists("go", ec); ++i)
      std::this_thread::sleep_for(milliseconds(10));
  }
  WriteWhole(base + ".txt", note);
  return 0;
}
