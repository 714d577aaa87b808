// Waiting in tests for what another thread does: polls a condition until it holds or a
// generous bound passes. The bound only ends a hang; it lies far above what a sanitizer build
// on a loaded machine needs, so no test depends on how fast the machine is.
#pragma once
#include <chrono>
#include <thread>

namespace platform::testing {

inline constexpr std::chrono::milliseconds kGenerousWait{90000};

template <class Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds bound = kGenerousWait) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace platform::testing
