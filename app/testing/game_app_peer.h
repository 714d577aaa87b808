// Tests only: what the tests read and set of the application's own state, through the one door
// GameApp leaves them.
#pragma once
#include <cstdint>
#include <vector>

#include "app/game_app.h"

struct GameAppPeer {
  GameApp* app;
  // The mode dispatcher and the end of frame.
  std::int32_t& currentMode() { return app->currentMode; }
  std::int32_t& previousMode() { return app->previousMode; }
  std::int32_t& runnerResult() { return app->runnerResult; }
  std::int32_t& attractCycle() { return app->attractCycle; }
  std::int32_t openingSkippable() const { return app->openingSkippable; }
  std::uint32_t demoSlot() const { return app->demoSlot; }
  std::uint8_t limiterOffThisFrame() const { return app->limiterOffThisFrame; }
  const TickTimer& limiterTimer() const { return app->limiterTimer; }
  std::uint32_t statFrames() const { return app->statFrames; }
  std::uint32_t* labelBlock() const { return app->labelBlock; }
  // The window's messages.
  std::uint8_t focusLost() const { return app->focusLost; }
  std::uint8_t focusRegained() const { return app->focusRegained; }
  std::uint32_t exiting() const { return app->exiting; }
  // Start-up: the loading picture, the mutex, the system settings read.
  std::uint32_t& loadingScreenActive() { return app->loadingScreenActive; }
  float& loadingProgress() { return app->loadingProgress; }
  bool loadingScreenLoaded() const { return app->loadingScreenLoaded; }
  IDirect3DTexture9* const* loadingTextures() const { return app->loadingTextures; }
  using Quads = PictureVertex[3][4];
  const Quads& loadingQuads() const { return app->loadingQuads; }
  HANDLE mutex() const { return app->mutex; }
  std::uint8_t accessibilitySaved() const { return app->accessibilitySaved; }
  const STICKYKEYS& stickyKeys() const { return app->stickyKeys; }
  // The layout beyond the published view.
  float wideScaleX() const { return app->wideScaleX; }
  float wideScaleY() const { return app->wideScaleY; }
  std::int16_t screenOffsetX() const { return app->screenOffsetX; }
  std::int16_t screenOffsetY() const { return app->screenOffsetY; }
  std::int16_t screenOffsetCentredY() const { return app->screenOffsetCentredY; }
  // The device: the render-target forms it takes, what a reset must make again, the screen
  // copy and the display modes (which a test may change).
  std::uint8_t& floatTargetSupported() { return app->floatTargetSupported; }
  std::uint8_t& depthTargetSupported() { return app->depthTargetSupported; }
  RestoreRequests& restoreRequests() { return app->restore; }
  IDirect3DSurface9* screenCopySurface() const { return app->screenCopySurface; }
  std::vector<DisplayModeEntry>& displayModes() { return *app->view_.displayModes; }
};
