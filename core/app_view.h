// What the foundations read of the application: the 2D scale, the view layout, the frame
// parity, the battle input switch and the device. The application (core/app) keeps its view
// up to date and publishes it; the foundations only read it, so they never need the
// application's own header. Without a published view they see a 640 x 448 screen at scale
// 1, frame parity 0 and battle input off.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct AppView {
  // Design coordinates (640 x 448) to back-buffer pixels.
  float scale2dX = 1.0f;
  float scale2dY = 1.0f;
  std::int32_t layoutWidth = 640;
  // 448, or 224 per view in split screen.
  std::int32_t viewHeight = 448;
  // Selects the display-packet list being written (0 or 1).
  std::uint32_t frameParity = 0;
  // Non-zero while the input maps feed the per-frame action words.
  std::uint8_t battleInputMode = 0;
};

// The published view, or the defaults above while none is.
const AppView& CurrentAppView();
// Publishes `view` (null: none); it must stay alive while it is published.
void PublishAppView(const AppView* view);

// The device all drawing code uses; null while the application has none.
extern IDirect3DDevice9* g_Device;
void SetGlobalDevice(IDirect3DDevice9* device);
