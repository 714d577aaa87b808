/*
 * Routes questions and requests to whichever application view is published at the moment of the
 * call. Publishing stores one atomic pointer; each wrapper loads it again, tests the hook it needs
 * and either calls it or falls back to a fixed default. The settings records and display modes
 * take one more step: they are handed out only while the view's running hook answers true. The
 * drawing device is kept apart from the view and is set on its own.
 */
#include "core/app_view.h"

#include <atomic>

// Publishing or withdrawing a view leaves this pointer as it is, and setting it takes no reference
// on the device.
IDirect3DDevice9* g_Device = nullptr;

namespace {
// Holds the member defaults of AppView. It has static lifetime, so a reference to it stays valid
// however long a reader keeps it.
const AppView kNoApplication{};
// The loading-screen thread draws while the main thread runs, so the pointer is atomic.
std::atomic<const AppView*> g_published{nullptr};
}  // namespace

const AppView& CurrentAppView() {
  // The acquire pairs with the release in PublishAppView: a thread that sees the new pointer also
  // sees the fields and hooks written before it was published.
  const AppView* view = g_published.load(std::memory_order_acquire);
  return view ? *view : kNoApplication;
}

// Only the address is kept, not a copy, so fields changed later show through without publishing
// again. Null sends readers back to the defaults.
void PublishAppView(const AppView* view) { g_published.store(view, std::memory_order_release); }

void SetGlobalDevice(IDirect3DDevice9* device) { g_Device = device; }

std::uint32_t AppRenderTargetMode() {
  const AppView& view = CurrentAppView();
  // The hook is tested and called through one reference, so publishing another view in between
  // cannot pair one view's test with another's call.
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

bool IsAppRunning() {
  const AppView& view = CurrentAppView();
  return view.running && view.running();
}

GraphicsSettings* AppGraphicsSettings() {
  // A view that carries the record but has no running hook still yields null here, as IsAppRunning
  // counts a missing hook as not running.
  return IsAppRunning() ? CurrentAppView().graphicsSettings : nullptr;
}

SoundSettings* AppSoundSettings() {
  return IsAppRunning() ? CurrentAppView().soundSettings : nullptr;
}

const std::vector<DisplayModeEntry>* AppDisplayModes() {
  return IsAppRunning() ? CurrentAppView().displayModes : nullptr;
}

std::int32_t AppDisplayModeIndex() {
  // -1 means either that nothing runs or that no mode is chosen, so test for it before using the
  // result as an index.
  return IsAppRunning() ? CurrentAppView().displayModeIndex : -1;
}

HWND AppWindow() {
  const AppView& view = CurrentAppView();
  return view.window ? view.window() : nullptr;
}

std::uint32_t FlipAppFrame() {
  const AppView& view = CurrentAppView();
  // Without the hook nothing is presented and the parity does not alternate: a view whose
  // frameParity is 1 returns 1 on each call.
  return view.flipFrame ? view.flipFrame() : view.frameParity;
}

void EndAppSceneFrame() {
  const AppView& view = CurrentAppView();
  if (view.endSceneFrame) view.endSceneFrame();
}

void AppClearScreenAndFlip() {
  const AppView& view = CurrentAppView();
  if (view.clearScreenAndFlip) view.clearScreenAndFlip();
}

void SetAppClearColour(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  const AppView& view = CurrentAppView();
  if (view.setClearColour) view.setClearColour(r, g, b);
}

std::uint32_t AppVoiceLanguage() {
  const AppView& view = CurrentAppView();
  return view.voiceLanguage ? view.voiceLanguage() : 0u;
}

std::int32_t AppVoiceLanguageSlot() {
  const AppView& view = CurrentAppView();
  return view.voiceLanguageSlot ? view.voiceLanguageSlot() : 0;
}

int CountAppVoiceLanguageSlots() {
  const AppView& view = CurrentAppView();
  return view.voiceLanguageSlotCount ? view.voiceLanguageSlotCount() : 0;
}

bool IsAppVoiceLanguageAvailable(int slot) {
  const AppView& view = CurrentAppView();
  // A missing hook answers false before the slot number is looked at; the slot is passed on
  // without a range check.
  return view.voiceLanguageAvailable && view.voiceLanguageAvailable(slot);
}

bool IsAppVoiceLanguageSlotAvailable(int slot) {
  const AppView& view = CurrentAppView();
  return view.voiceLanguageSlotAvailable && view.voiceLanguageSlotAvailable(slot);
}

bool SelectAppVoiceLanguageSlot(int slot) {
  const AppView& view = CurrentAppView();
  return view.selectVoiceLanguageSlot && view.selectVoiceLanguageSlot(slot);
}

bool IsAppWindowed() {
  const AppView& view = CurrentAppView();
  return view.windowed && view.windowed();
}

void ApplyAppGammaLevel(std::int8_t step) {
  const AppView& view = CurrentAppView();
  if (view.applyGammaLevel) view.applyGammaLevel(step);
}

void ChangeAppDisplayMode(const DisplayModeEntry& mode) {
  const AppView& view = CurrentAppView();
  // The hook's HRESULT is not passed on, so a caller cannot learn from this call whether the mode
  // changed.
  if (view.changeDisplayMode) view.changeDisplayMode(mode);
}

void SetAppAnisotropyLevel(std::uint32_t filter, std::int32_t level) {
  const AppView& view = CurrentAppView();
  if (view.setAnisotropyLevel) view.setAnisotropyLevel(filter, level);
}

std::uint32_t AppMaxAnisotropy() {
  const AppView& view = CurrentAppView();
  return view.maxAnisotropy ? view.maxAnisotropy() : 0u;
}

bool IsAppMultiSampleTypeSupported(std::uint32_t type) {
  const AppView& view = CurrentAppView();
  return view.multiSampleTypeSupported && view.multiSampleTypeSupported(type);
}

void AppDrawScreenCopyQuad(const void* vertices, int blendKind) {
  const AppView& view = CurrentAppView();
  if (view.drawScreenCopyQuad) view.drawScreenCopyQuad(vertices, blendKind);
}

void SetAppBattleInputMode(std::uint8_t on) {
  // The hook is copied out first, so the pointer tested is the one called.
  if (auto hook = CurrentAppView().setBattleInputMode) hook(on);
}
void SetAppFrameLimiterOn(std::uint32_t on) {
  if (auto hook = CurrentAppView().setFrameLimiterOn) hook(on);
}
bool TakeAppInputResync() {
  auto hook = CurrentAppView().takeInputResync;
  // Asking takes the pending resync, so a caller that gets true has to act on it rather than ask
  // again.
  return hook && hook();
}
void PumpAppMessages() {
  if (auto hook = CurrentAppView().pumpMessages) hook();
}
void SetAppShadowDetail(std::uint32_t mask) {
  if (auto hook = CurrentAppView().setShadowDetail) hook(mask);
}
