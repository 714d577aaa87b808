// Takes what the program writes to its debug channel while it lives, as it was written (the
// game's texts stay Shift-JIS), whether or not VL3_DEBUG_LOG turns the channel on.
#pragma once
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/debug_output.h"

namespace platform::testing {

class DebugOutputCapture {
 public:
  DebugOutputCapture() { platform::SetDebugOutputReceiver(&Receive, this); }
  ~DebugOutputCapture() { platform::SetDebugOutputReceiver(nullptr, nullptr); }
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  // Everything written so far.
  std::string Text() const {
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
  }
  // Everything written so far; the capture starts again empty.
  std::string Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string taken;
    taken.swap(text_);
    return taken;
  }

 private:
  static void Receive(void* self, std::string_view text) {
    auto* capture = static_cast<DebugOutputCapture*>(self);
    std::lock_guard<std::mutex> hold(capture->lock_);
    capture->text_.append(text);
  }

  mutable std::mutex lock_;
  std::string text_;
};

}  // namespace platform::testing

namespace platform::testing {

// The capture as a pair of calls, the way gtest captures standard output: the first starts one
// (ending any before it), the second ends it and answers what it took.
inline DebugOutputCapture*& RunningDebugOutputCapture() {
  static DebugOutputCapture* running = nullptr;
  return running;
}
inline void CaptureDebugOutput() {
  delete RunningDebugOutputCapture();
  RunningDebugOutputCapture() = new DebugOutputCapture;
}
inline std::string GetCapturedDebugOutput() {
  DebugOutputCapture* running = RunningDebugOutputCapture();
  if (!running) return {};
  std::string text = running->Take();
  delete running;
  RunningDebugOutputCapture() = nullptr;
  return text;
}

}  // namespace platform::testing
