/*
 * Asks the graphics driver once for its names, video memory and OpenGL 3.3 core support, and
 * serves later callers from the cached answer. A replacement query, when set, is called each time
 * and bypasses the cache. One lock guards both, and it is held during the query itself, so threads
 * arriving together wait for a single probe.
 */
#include "platform/ddraw/graphics_adapter.h"

#include <mutex>
#include <optional>

#include "platform/base/sdl_api.h"

namespace platform {
namespace {

// Never destroyed: threads may still ask at exit.
constinit std::mutex g_lock;
GraphicsAdapterQuery& Override() {
  static auto* query = new GraphicsAdapterQuery;
  return *query;
}
// An empty optional means the driver has not been asked yet.
std::optional<GraphicsAdapterInfo>& Cached() {
  static auto* info = new std::optional<GraphicsAdapterInfo>;
  return *info;
}

constexpr unsigned kGlVendor = 0x1F00;
constexpr unsigned kGlRenderer = 0x1F01;
constexpr unsigned kGpuMemoryDedicatedNvx = 0x9047;  // KiB
constexpr unsigned kTextureFreeMemoryAti = 0x87FC;   // KiB, first of four
constexpr int kRendererVideoMemoryMesa = 0x8187;     // MiB

GraphicsAdapterInfo AskDriver() {
  GraphicsAdapterInfo info;
  // Signals keep their default meaning; SDL would turn them into quit events nobody reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return info;
  info.queried = true;
  // SDL applies these attributes when the window and context are created, so they must be set
  // first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window =
      SDL_CreateWindow("probe", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (context) {
    info.glCoreOk = true;
    using GetString = const unsigned char* (*)(unsigned);
    using GetIntegerv = void (*)(unsigned, int*);
    using GetError = unsigned (*)();
    // Looked up after the context is current, because on some platforms the addresses depend on
    // it.
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    auto getIntegerv = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
    auto getError = reinterpret_cast<GetError>(SDL_GL_GetProcAddress("glGetError"));
    if (getString) {
      // The text is copied into the string, as the driver's own is not to be used once the context
      // is gone.
      if (auto* r = getString(kGlRenderer)) info.renderer = reinterpret_cast<const char*>(r);
      if (auto* v = getString(kGlVendor)) info.vendor = reinterpret_cast<const char*>(v);
    }
    if (getIntegerv && getError) {
      // The ATI query writes four values, so the array needs room for all of them; the first is
      // used.
      int kib[4] = {0, 0, 0, 0};
      if (SDL_GL_ExtensionSupported("GL_NVX_gpu_memory_info")) {
        getIntegerv(kGpuMemoryDedicatedNvx, kib);
        // KiB to MiB: 8388608 becomes 8192. An error or a value below 1024 leaves 0, which leads
        // on to the Mesa query.
        if (getError() == 0 && kib[0] > 0)
          info.videoMemoryMb = static_cast<std::uint32_t>(kib[0] / 1024);
      } else if (SDL_GL_ExtensionSupported("GL_ATI_meminfo")) {
        getIntegerv(kTextureFreeMemoryAti, kib);
        if (getError() == 0 && kib[0] > 0)
          info.videoMemoryMb = static_cast<std::uint32_t>(kib[0] / 1024);
      }
    }
    if (info.videoMemoryMb == 0) {
      using QueryMesa = int (*)(int, unsigned*);
      if (auto query = reinterpret_cast<QueryMesa>(
              SDL_GL_GetProcAddress("glXQueryCurrentRendererIntegerMESA"))) {
        unsigned mb = 0;
        if (query(kRendererVideoMemoryMesa, &mb) && mb > 0) info.videoMemoryMb = mb;
      }
    }
    // Reached only with a context; without one the size stays 0 and is not marked as estimated.
    if (info.videoMemoryMb == 0) {
      info.videoMemoryMb = 256;
      info.videoMemoryEstimated = true;
    }
    SDL_GL_DeleteContext(context);
  }
  if (window) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return info;
}

}  // namespace

GraphicsAdapterInfo QueryGraphicsAdapter() {
  std::lock_guard<std::mutex> l(g_lock);
  if (Override()) return Override()();
  // A failed probe is cached too, so it is not repeated.
  if (!Cached()) Cached() = AskDriver();
  return *Cached();
}

void SetGraphicsAdapterQuery(GraphicsAdapterQuery query) {
  std::lock_guard<std::mutex> l(g_lock);
  Override() = std::move(query);
}

}  // namespace platform
