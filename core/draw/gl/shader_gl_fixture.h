// The base of the shader programs' GL tests: the device made global under a published view,
// the shader library made, "show" pixel programs that each put one interpolated input on the
// screen, a small texture target, solid textures the test owns, and the target read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/app_view.h"
#include "core/draw/shader_library.h"
#include "platform/d3d9/shader_registry.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace gltest {

class ShaderGlTest : public GlDeviceTest {
 protected:
  // After GlDeviceTest::SetUp: publishes `view`, makes the shader library, then registers and
  // makes the show programs (name, the statement that writes oColor) and the target.
  void StartShaders(const std::vector<std::pair<const char*, const char*>>& showPrograms) {
    SetGlobalDevice(device);
    PublishAppView(&view);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    for (const auto& [name, statement] : showPrograms) {
      platform::d3d9::RegisterShaderProgram(
          {name, platform::d3d9::ShaderKind::Pixel, D3DPS_VERSION(2, 0),
           std::string("in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec4 vTex0;\n"
                       "in vec4 vTex1;\nout vec4 oColor;\nvoid main() { ") +
               statement + " }\n"});
      IDirect3DPixelShader9* ps = nullptr;
      ASSERT_EQ(device->CreatePixelShader(
                    platform::d3d9::MakeShaderByteCode(D3DPS_VERSION(2, 0), name).data(), &ps),
                D3D_OK);
      shows.push_back(ps);
    }
    ASSERT_EQ(device->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    target->GetSurfaceLevel(0, &targetSurface);
  }

  // Checks that every program compiled, unbinds what the test bound and lets go of the show
  // programs, the owned objects and the target; the test then releases its own sets and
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
    for (auto* ps : shows) ps->Release();
    shows.clear();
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
  std::vector<IDirect3DPixelShader9*> shows;
  std::vector<IUnknown*> owned;
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* targetSurface = nullptr;
};

}  // namespace gltest
