// OpenGL contexts through SDL2.
#include "platform/window/gl_context.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include "platform/window/window_internal.h"

namespace platform {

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
  return c;
}

GlContext::~GlContext() {
  if (IsCurrent()) SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
}

bool GlContext::MakeCurrent() {
  if (IsLost()) return false;
  if (IsCurrent()) return true;
  return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow_),
                            static_cast<SDL_GLContext>(context_)) == 0;
}

void GlContext::ReleaseCurrent() {
  if (IsCurrent())
    SDL_GL_MakeCurrent(IsLost() ? nullptr : static_cast<SDL_Window*>(sdlWindow_), nullptr);
}

bool GlContext::IsCurrent() const { return SDL_GL_GetCurrentContext() == context_; }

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
