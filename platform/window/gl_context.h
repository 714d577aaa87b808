// The OpenGL 3.3 core context of a window, for the graphics device.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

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

  // A context is current on one thread at a time, its holder. The holder keeps it until it
  // lets go (ReleaseCurrent) or ends; another thread takes it over with Acquire.

  // Makes the context current on the calling thread (nothing to do when it already is).
  // False once the window is gone, or while another thread holds it.
  bool MakeCurrent();
  // MakeCurrent, and while another thread holds the context, asks it to let go
  // (HandoffWanted) and waits up to `patience` for it to do so.
  bool Acquire(std::chrono::milliseconds patience);
  // Leaves the calling thread without a current context, so another thread can take it.
  void ReleaseCurrent();
  bool IsCurrent() const;
  // The thread holding the context; a default id when none does.
  std::thread::id Holder() const;
  // A thread waits in Acquire for the holder to let go.
  bool HandoffWanted() const;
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

  struct Holding;  // who holds it: shared with the threads that did, defined in the source

 private:
  GlContext() = default;
  HWND hwnd_ = nullptr;
  void* sdlWindow_ = nullptr;
  void* context_ = nullptr;
  std::shared_ptr<std::atomic<bool>> alive_;
  // Shared with the threads that held it, which let go of it when they end.
  std::shared_ptr<Holding> holding_;
};

}  // namespace platform
