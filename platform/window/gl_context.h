// The OpenGL 3.3 core context of a window, for the graphics device.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "platform/window/window.h"

namespace platform {

class GlContext {
 public:
  // Made current on the calling thread. Null with a reason when the window is window-less
  // or the system has no OpenGL 3.3 core profile.
  static std::unique_ptr<GlContext> Create(HWND hwnd, std::string* error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on the calling thread (nothing to do when it already is).
  // False once the window is gone.
  bool MakeCurrent();
  // Leaves the calling thread without a current context, so another thread can take it.
  void ReleaseCurrent();
  bool IsCurrent() const;
  // 0: present at once; 1: wait for the vertical blank. For the current context.
  bool SetSwapInterval(int interval);
  // Shows the back buffer; false once the window is gone.
  bool Swap();
  // The window's size in pixels of the default framebuffer.
  SIZE DrawableSize() const;
  // True once the window was destroyed: the device reports itself lost.
  bool IsLost() const;
  HWND window() const { return hwnd_; }

  // OpenGL entry points beyond those libGL exports.
  static void* ProcAddress(const char* name);

 private:
  GlContext() = default;
  HWND hwnd_ = nullptr;
  void* sdlWindow_ = nullptr;
  void* context_ = nullptr;
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace platform
