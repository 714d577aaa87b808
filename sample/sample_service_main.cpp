// vl3-sample-service [seconds]: the sample's stand-in online service on the loopback. Prints
// its address (for VL3_SERVICE_ADDRESS) on the first line and serves until killed or for
// `seconds` (default an hour).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sample/sample_service.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 3600;
  if (seconds <= 0 || seconds > 24 * 3600) {
    std::fprintf(stderr, "usage: vl3-sample-service [seconds, 1..86400]\n");
    return 2;
  }
  sample::SampleService service(seconds * 1000);
  std::printf("%s\n", service.Address().c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}
