// A key of the headless keyboard pressed and let go every 30 ms from a thread of its own, for
// tests whose code waits in a loop of its own for the user (a prompt, a notice, a halt) and
// never comes back: the thread is left running, so only death tests' children use it.
#pragma once
#include <chrono>
#include <thread>

#include "platform/dinput/input_backend.h"

namespace platform::testing {

inline void KeepPressingKey(BYTE code) {
  std::thread([code] {
    for (;;) {
      platform::dinput::headless::Key(code, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      platform::dinput::headless::Key(code, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }).detach();
}

}  // namespace platform::testing
