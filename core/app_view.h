// What the foundations and the subsystems read of the application: the 2D scale, the view
// layout, the back-buffer size, the frame parity, the battle input switch, a few graphics
// settings and the device. The application (core/app) keeps its view up to date and
// publishes it; the readers never need the application's own header. Without a published
// view they see a 640 x 448 screen at scale 1, frame parity 0, battle input off, fog depth
// 0 and no shadows.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct AppView {
  // Design coordinates (640 x 448) to back-buffer pixels.
  float scale2dX = 1.0f;
  float scale2dY = 1.0f;
  // 1 when the back buffer is at least 1024 wide: the high-resolution UI images and font.
  std::uint32_t assetQuality = 0;
  std::int32_t layoutWidth = 640;
  // 448, or 224 per view in split screen.
  std::int32_t viewHeight = 448;
  // Back-buffer size in pixels.
  std::int32_t backBufferWidth = 640;
  std::int32_t backBufferHeight = 448;
  // Selects the display-packet list being written (0 or 1).
  std::uint32_t frameParity = 0;
  // Non-zero while the input maps feed the per-frame action words.
  std::uint8_t battleInputMode = 0;
  // Graphics answers of the application, asked at the time of each call since the settings
  // and the device change under it; null where there is no application.
  // The shadow render-target form: 1 colour target, 0 depth texture, 2 none (which also
  // clears the shadow-detail setting).
  std::uint32_t (*renderTargetMode)() = nullptr;
  // The texture format of that form (D3DFMT_D16 or D3DFMT_R16F).
  D3DFORMAT (*renderTargetFormat)() = nullptr;
  // The minification filter of model textures: anisotropic or linear, from the settings.
  D3DTEXTUREFILTERTYPE (*textureFilter)() = nullptr;
  // The draw-distance (fog depth, 0..15) and shadow-detail (0..3) settings.
  std::uint32_t (*fogDepth)() = nullptr;
  std::uint32_t (*shadowDetail)() = nullptr;
  // Non-zero when the device takes one of the shadow-target forms.
  std::uint8_t (*shadowTargetsAvailable)() = nullptr;
  // Ends the frame (the application's FlipFrame) for the subsystems' modal loops.
  void (*flipFrame)() = nullptr;
  // Draws the effects' screen copy on four pre-transformed vertices with an effect blend kind
  // (the application's DrawScreenCopyQuad).
  void (*drawScreenCopyQuad)(const void* vertices, int blendKind) = nullptr;
};

// The published view, or the defaults above while none is.
const AppView& CurrentAppView();
// Publishes `view` (null: none); it must stay alive while it is published.
void PublishAppView(const AppView* view);

// The graphics answers of the published view; without an application: no shadow targets
// (2), D3DFMT_D16, linear filtering.
std::uint32_t AppRenderTargetMode();
D3DFORMAT AppRenderTargetFormat();
D3DTEXTUREFILTERTYPE AppTextureFilter();
// Without an application: fog depth 0, shadow detail 0, no shadow targets.
std::uint32_t AppFogDepth();
std::uint32_t AppShadowDetail();
std::uint8_t AppShadowTargetsAvailable();
// The application's end of frame; nothing without an application.
void AppFlipFrame();
// The application's screen-copy quad; nothing without an application.
void AppDrawScreenCopyQuad(const void* vertices, int blendKind);

// The device all drawing code uses; null while the application has none.
extern IDirect3DDevice9* g_Device;
void SetGlobalDevice(IDirect3DDevice9* device);
