#include "core/app_view.h"

#include <atomic>

IDirect3DDevice9* g_Device = nullptr;

namespace {
const AppView kNoApplication{};
// The loading-screen thread draws while the main thread runs, so the pointer is atomic.
std::atomic<const AppView*> g_published{nullptr};
}  // namespace

const AppView& CurrentAppView() {
  const AppView* view = g_published.load(std::memory_order_acquire);
  return view ? *view : kNoApplication;
}

void PublishAppView(const AppView* view) { g_published.store(view, std::memory_order_release); }

void SetGlobalDevice(IDirect3DDevice9* device) { g_Device = device; }

std::uint32_t AppRenderTargetMode() {
  const AppView& view = CurrentAppView();
  return view.renderTargetMode ? view.renderTargetMode() : 2u;
}

D3DFORMAT AppRenderTargetFormat() {
  const AppView& view = CurrentAppView();
  return view.renderTargetFormat ? view.renderTargetFormat() : D3DFMT_D16;
}

D3DTEXTUREFILTERTYPE AppTextureFilter() {
  const AppView& view = CurrentAppView();
  return view.textureFilter ? view.textureFilter() : D3DTEXF_LINEAR;
}

std::uint32_t AppFogDepth() {
  const AppView& view = CurrentAppView();
  return view.fogDepth ? view.fogDepth() : 0u;
}

std::uint32_t AppShadowDetail() {
  const AppView& view = CurrentAppView();
  return view.shadowDetail ? view.shadowDetail() : 0u;
}

std::uint8_t AppShadowTargetsAvailable() {
  const AppView& view = CurrentAppView();
  return view.shadowTargetsAvailable ? view.shadowTargetsAvailable() : std::uint8_t{0};
}

void AppFlipFrame() {
  const AppView& view = CurrentAppView();
  if (view.flipFrame) view.flipFrame();
}

void AppDrawScreenCopyQuad(const void* vertices, int blendKind) {
  const AppView& view = CurrentAppView();
  if (view.drawScreenCopyQuad) view.drawScreenCopyQuad(vertices, blendKind);
}
