// The base of the shader programs' GL tests: the device made global under a published view,
// the shader library made, a "show" pixel program that puts any one interpolated input on the
// screen, a small texture target, solid textures the test owns, and the target read back.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/app_view.h"
#include "core/draw/shader_library.h"
#include "core/math3d.h"
#include "platform/d3d9/shader_registry.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace gltest {

// A colour of 0..1 channels as a vertex's A8R8G8B8 word, and back.
inline std::uint32_t Argb(const Vec4& c) {
  auto b = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)) & 0xFF; };
  return b(c.w) << 24 | b(c.x) << 16 | b(c.y) << 8 | b(c.z);
}
inline Vec4 FromArgb(std::uint32_t argb) {
  return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
          (argb >> 24) / 255.0f};
}

// A pixel read back against a reference colour of 0..1 channels (clamped): each channel within
// `tolerance` of the reference's 0..255 value.
inline void ExpectNear(Rgba got, const Vec4& want, const char* what, int tolerance = 3) {
  auto b = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  EXPECT_NEAR(got.r, b(want.x), tolerance) << what;
  EXPECT_NEAR(got.g, b(want.y), tolerance) << what;
  EXPECT_NEAR(got.b, b(want.z), tolerance) << what;
  EXPECT_NEAR(got.a, b(want.w), tolerance) << what;
}

class ShaderGlTest : public GlDeviceTest {
 protected:
  // What the show program puts on the screen.
  enum class Shown { Diffuse, Specular, Tex0, Tex1, Fog, One };

  // After GlDeviceTest::SetUp: publishes `view`, makes the shader library, the show program
  // and the target.
  void StartShaders() {
    SetGlobalDevice(device);
    PublishAppView(&view);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    // One pixel program for every input, picked by a constant: each vertex program then links
    // with it once, and linking is most of what these tests cost (many times over under the
    // sanitizers).
    platform::d3d9::RegisterShaderProgram(
        {"test.show_input", platform::d3d9::ShaderKind::Pixel, D3DPS_VERSION(2, 0),
         "uniform vec4 pc[1];\nin vec4 vDiffuse;\nin vec4 vSpecular;\nin vec4 vTex0;\n"
         "in vec4 vTex1;\nout vec4 oColor;\nvoid main() {\n"
         "  int k = int(pc[0].x + 0.5);\n"
         "  if (k == 0) oColor = vDiffuse;\n  else if (k == 1) oColor = vSpecular;\n"
         "  else if (k == 2) oColor = vTex0;\n  else if (k == 3) oColor = vTex1;\n"
         "  else if (k == 4) oColor = vec4(clamp(vFog, 0.0, 1.0));\n"
         "  else oColor = vec4(1.0);\n}\n"});
    ASSERT_EQ(device->CreatePixelShader(
                  platform::d3d9::MakeShaderByteCode(D3DPS_VERSION(2, 0), "test.show_input").data(),
                  &show),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    target->GetSurfaceLevel(0, &targetSurface);
  }
  // The show program, set to put `what` on the screen.
  void Show(Shown what) {
    const float pick[4] = {static_cast<float>(what), 0, 0, 0};
    device->SetPixelShaderConstantF(0, pick, 1);
    device->SetPixelShader(show);
  }

  // Checks that every program compiled, unbinds what the test bound and lets go of the show
  // program, the owned objects and the target; the test then releases its own sets and
  // calls FinishShaders.
  void StopShaders() {
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      UnbindDrawState();
      IDirect3DSurface9* back = nullptr;
      device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
      device->SetRenderTarget(0, back);
      back->Release();
    }
    if (show) show->Release();
    show = nullptr;
    for (IUnknown* o : owned) o->Release();
    owned.clear();
    if (targetSurface) targetSurface->Release();
    if (target) target->Release();
    targetSurface = nullptr;
    target = nullptr;
  }
  void FinishShaders() {
    ReleaseShaderLibrary();
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
  }

  void PlainStates() {
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
  }
  IDirect3DTexture9* Solid(std::uint32_t argb, UINT size = 4) {
    IDirect3DTexture9* t = SolidTexture(D3DFMT_A8R8G8B8,
                                        {std::uint8_t(argb), std::uint8_t(argb >> 8),
                                         std::uint8_t(argb >> 16), std::uint8_t(argb >> 24)},
                                        size);
    owned.push_back(t);
    return t;
  }
  static Rgba Read(const platform::Image& img, int x, int y) {
    const std::uint8_t* p = img.Pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  platform::Image ReadTarget() {
    platform::Image img;
    EXPECT_TRUE(gl->ReadSurface(targetSurface, &img));
    return img;
  }

  AppView view;
  IDirect3DPixelShader9* show = nullptr;
  std::vector<IUnknown*> owned;
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* targetSurface = nullptr;
};

}  // namespace gltest
