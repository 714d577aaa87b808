// OpenGL contexts through SDL2.
#include "platform/window/gl_context.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/base/sdl_api.h"
#include "platform/base/sdl_thread_data.h"
#include "platform/window/window_internal.h"

namespace platform {

// Who holds the context. Making a context current on a second thread is an error in GLX, and a
// thread that ends holding one leaves it unusable: so holding is explicit, and a thread lets go
// before it ends.
struct GlContext::Holding {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id holder;
  int waiting = 0;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::shared_ptr<std::atomic<bool>> alive;

  bool Lost() const { return !alive || !alive->load(); }
  // With the mutex held, on the holder's thread.
  void LetGo() {
    SDL_GL_MakeCurrent(Lost() ? nullptr : window, nullptr);
    holder = {};
    released.notify_all();
  }
};

namespace {

// The contexts this thread held, let go of when the thread ends.
struct HeldByThread {
  std::vector<std::weak_ptr<GlContext::Holding>> contexts;
  ~HeldByThread() {
    for (auto& weak : contexts)
      if (auto h = weak.lock()) {
        std::lock_guard lock(h->mutex);
        if (h->holder == std::this_thread::get_id()) h->LetGo();
      }
  }
  void Add(const std::shared_ptr<GlContext::Holding>& h) {
    std::erase_if(contexts, [](const auto& w) { return w.expired(); });
    for (auto& w : contexts)
      if (w.lock() == h) return;
    contexts.push_back(h);
  }
};
thread_local HeldByThread t_held;

// Marked first, so that SDL's data for the thread outlives the letting go at its end.
HeldByThread& Held() {
  FreeSdlThreadDataAtThreadEnd();
  return t_held;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::Create(HWND hwnd, std::string* error) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return nullptr;
  };
  window_detail::NativeWindow* n = window_detail::Native(hwnd);
  if (!n) return fail("not a window of this program");
  if (!n->sdl) return fail("the window has no display (window-less)");
  if (!(SDL_GetWindowFlags(n->sdl) & SDL_WINDOW_OPENGL))
    return fail("the display offers no OpenGL window");
  SDL_GLContext ctx = SDL_GL_CreateContext(n->sdl);
  if (!ctx) return fail(std::string("no OpenGL 3.3 core context: ") + SDL_GetError());
  // What the driver gave, not what was asked for.
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  if (major * 10 + minor < 33 || !(profile & GL_CONTEXT_CORE_PROFILE_BIT)) {
    SDL_GL_MakeCurrent(n->sdl, nullptr);
    SDL_GL_DeleteContext(ctx);
    return fail("OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                " is below 3.3 core");
  }
  std::unique_ptr<GlContext> c(new GlContext());
  c->hwnd_ = hwnd;
  c->sdlWindow_ = n->sdl;
  c->context_ = ctx;
  c->alive_ = n->alive;
  c->holding_ = std::make_shared<Holding>();
  c->holding_->window = n->sdl;
  c->holding_->context = ctx;
  c->holding_->alive = n->alive;
  c->holding_->holder = std::this_thread::get_id();  // SDL made it current here
  Held().Add(c->holding_);
  return c;
}

GlContext::~GlContext() {
  {
    std::lock_guard lock(holding_->mutex);
    if (holding_->holder == std::this_thread::get_id()) holding_->LetGo();
    // A context held by another thread cannot be let go of from here; deleting it is all
    // that is left.
    holding_->holder = {};
    holding_->released.notify_all();
  }
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
}

bool GlContext::MakeCurrent() { return Acquire(std::chrono::milliseconds(0)); }

bool GlContext::Acquire(std::chrono::milliseconds patience) {
  if (IsLost()) return false;
  Holding& h = *holding_;
  std::unique_lock lock(h.mutex);
  auto self = std::this_thread::get_id();
  if (h.holder == self) return true;
  if (h.holder != std::thread::id()) {
    // A try that will not wait must not look like a waiter: the holder would let go for it.
    if (patience <= std::chrono::milliseconds(0)) return false;
    ++h.waiting;
    bool freed = h.released.wait_for(lock, patience, [&] { return h.holder == std::thread::id(); });
    --h.waiting;
    if (!freed) return false;
  }
  if (SDL_GL_MakeCurrent(h.window, h.context) != 0) return false;
  h.holder = self;
  Held().Add(holding_);
  return true;
}

void GlContext::ReleaseCurrent() {
  std::lock_guard lock(holding_->mutex);
  if (holding_->holder == std::this_thread::get_id()) holding_->LetGo();
}

bool GlContext::IsCurrent() const {
  std::lock_guard lock(holding_->mutex);
  return holding_->holder == std::this_thread::get_id();
}

std::thread::id GlContext::Holder() const {
  std::lock_guard lock(holding_->mutex);
  return holding_->holder;
}

bool GlContext::HandoffWanted() const {
  std::lock_guard lock(holding_->mutex);
  return holding_->waiting > 0;
}

bool GlContext::SetSwapInterval(int interval) {
  if (!MakeCurrent()) return false;
  return SDL_GL_SetSwapInterval(interval) == 0;
}

bool GlContext::Swap() {
  if (!MakeCurrent()) return false;
  SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdlWindow_));
  return true;
}

SIZE GlContext::DrawableSize() const {
  if (IsLost()) return {0, 0};
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(sdlWindow_), &w, &h);
  return {w, h};
}

bool GlContext::IsLost() const { return !alive_ || !alive_->load(); }

void* GlContext::ProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

}  // namespace platform
