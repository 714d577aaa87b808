// The tests' drawing device: a call-log state device as g_Device, and an application view
// whose render-target form and texture filter each test chooses.
#pragma once
#include <gtest/gtest.h>

#include "core/app_view.h"
#include "core/draw/device_call_log.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "core/stand_in_calls.h"
#include "platform/d3d9/caps.h"

namespace draw_testing {

// What the test application answers.
inline std::uint32_t g_targetMode = 1;
inline D3DFORMAT g_targetFormat = D3DFMT_R16F;
inline D3DTEXTUREFILTERTYPE g_textureFilter = D3DTEXF_LINEAR;
// Counts calls of the view's renderTargetMode, so a test can check how often the code asks.
inline int g_modeQueries = 0;

class DrawDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_targetMode = 1;
    g_targetFormat = D3DFMT_R16F;
    g_textureFilter = D3DTEXF_LINEAR;
    g_modeQueries = 0;
    // The answers are read from the globals at call time, so a test can change them midway.
    view.renderTargetMode = [] {
      ++g_modeQueries;
      return g_targetMode;
    };
    view.renderTargetFormat = [] { return g_targetFormat; };
    view.textureFilter = [] { return g_textureFilter; };
    PublishAppView(&view);
    ClearStandIns();
    RecordStandInCalls(true);
    // Runs after the view is published and before the device exists, so an override can still
    // shape the adapter.
    Configure();
    CreateDevice();
  }
  // Changes to the adapter before the device is made.
  virtual void Configure() {}
  void CreateDevice() {
    device = CreateCallLogDevice(&d3d);
    ASSERT_NE(device, nullptr);
    SetGlobalDevice(device);
  }
  void TearDown() override {
    // What the libraries hold on the device goes first, because the Release below must bring the
    // count to 0. gtest also runs TearDown after a failed SetUp, hence the null checks on device
    // and d3d.
    ReleaseRenderTargets();
    ReleaseShaderLibrary();
    ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    if (device) {
      device->SetTexture(0, nullptr);
      device->SetTexture(1, nullptr);
      EXPECT_EQ(device->Release(), 0u) << "a test leaked a device object";
    }
    if (d3d) d3d->Release();
    platform::d3d9::ResetStateAdapterConfig();
    RecordStandInCalls(false);
    ClearStandIns();
    PublishAppView(nullptr);
  }

  // The getter adds a reference, dropped at once so that it does not upset the leak check; the
  // pointer is borrowed and must not be released by the test.
  IDirect3DSurface9* CurrentTarget() {
    IDirect3DSurface9* s = nullptr;
    device->GetRenderTarget(0, &s);
    if (s) s->Release();
    return s;
  }
  IDirect3DSurface9* CurrentDepth() {
    IDirect3DSurface9* s = nullptr;
    device->GetDepthStencilSurface(&s);
    if (s) s->Release();
    return s;
  }
  // Reads one register, four floats written from v.x onwards.
  Vec4 Register(UINT r) {
    Vec4 v{};
    device->GetVertexShaderConstantF(r, &v.x, 1);
    return v;
  }

  AppView view;
  IDirect3D9* d3d = nullptr;
  CallLogDevice* device = nullptr;
};

}  // namespace draw_testing
