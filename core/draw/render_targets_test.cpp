/*
 * Runs the shadow-target functions against a device that logs its state-changing calls, then
 * compares the log with the sequence expected. The globals g_targetMode and g_targetFormat choose
 * the form a target takes; a test that sets neither gets the colour-target form. The pass and
 * binding checks clear device->calls just before the step they examine, and comparing whole
 * vectors pins the order of the calls as well as their content.
 */
#include "core/draw/render_targets.h"

#include <gtest/gtest.h>

#include "core/draw/draw_test_fixture.h"
#include "core/draw/model_shaders.h"

namespace {

using namespace draw_testing;
using platform::d3d9::StateAdapterConfig;

class RenderTargets : public DrawDeviceTest {
 protected:
  // Reads the format, usage and size the device really gave level 0, independent of what the
  // RenderTarget record claims.
  static D3DSURFACE_DESC Desc(IDirect3DTexture9* t) {
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(0, &d);
    return d;
  }
};

// The first argument, 3, is ignored by CreateRenderTargets; the second alone decides between one
// target of 1024 and two of 2048.
TEST_F(RenderTargets, OneViewMakesOneTargetTwoViewsTwoLargerOnes) {
  IDirect3DSurface9* backBuffer = CurrentTarget();
  IDirect3DSurface9* autoDepth = CurrentDepth();
  ASSERT_EQ(CreateRenderTargets(3, 0), 1);
  EXPECT_TRUE(AreRenderTargetsCreated());
  RenderTarget* t = GetRenderTargetByIndex(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GetRenderTargetByIndex(1), nullptr);
  EXPECT_EQ(*t->GetWidthRef(), 1024);
  EXPECT_EQ(*t->GetHeightRef(), 1024);
  // The colour-target form: depths as colour in an R16F target over a D16 surface, both
  // cleared at creation, and the device's own surfaces bound again.
  EXPECT_EQ(t->mode, 1);
  EXPECT_EQ(Desc(t->GetTexture()).Format, D3DFMT_R16F);
  EXPECT_EQ(Desc(t->GetTexture()).Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(t->textureB, nullptr);
  D3DSURFACE_DESC depth{};
  t->passDepth->GetDesc(&depth);
  EXPECT_EQ(depth.Format, D3DFMT_D16);
  // The log entry keeps the flags, then the colour, with the clear depth in floats[0]. Matching
  // the whole list proves that creation cleared exactly once.
  DeviceCall clear{DeviceCall::Clear, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 0};
  clear.floats[0] = 1.0f;
  EXPECT_EQ(device->Of({DeviceCall::Clear}), std::vector<DeviceCall>{clear});
  EXPECT_EQ(CurrentTarget(), backBuffer);
  EXPECT_EQ(CurrentDepth(), autoDepth);
  // Creation must drop the references it took on the device's surfaces; a slot still set would
  // hold the back buffer.
  EXPECT_EQ(t->savedTarget, nullptr);
  // The texture matrix of the colour target: offset 0.5 on both axes.
  const Mat4* m = GetRenderTargetTextureMatrix(0);
  EXPECT_EQ(m->m[3][0], 0.5f);
  EXPECT_EQ(m->m[3][1], 0.5f);
  EXPECT_EQ(m->m[1][1], -0.5f);
  EXPECT_EQ(m->m[2][2], 1.002f);

  ReleaseRenderTargets();
  EXPECT_FALSE(AreRenderTargetsCreated());
  EXPECT_EQ(GetRenderTargetByIndex(0), nullptr);
  ASSERT_EQ(CreateRenderTargets(3, 1), 1);
  for (int i : {0, 1}) {
    ASSERT_NE(GetRenderTargetByIndex(i), nullptr);
    EXPECT_EQ(GetRenderTargetByIndex(i)->width, 2048);
    EXPECT_EQ(Desc(GetRenderTargetByIndex(i)->GetTexture()).Width, 2048u);
  }
}

TEST_F(RenderTargets, DepthTextureFormOffsetsByHalfATexelOfTheHeight) {
  g_targetMode = 0;
  g_targetFormat = D3DFMT_D16;
  ASSERT_EQ(CreateRenderTargets(3, 0), 1);
  RenderTarget* t = GetRenderTargetByIndex(0);
  EXPECT_EQ(Desc(t->GetTexture()).Format, D3DFMT_D16);
  EXPECT_EQ(Desc(t->GetTexture()).Usage, static_cast<DWORD>(D3DUSAGE_DEPTHSTENCIL));
  EXPECT_EQ(Desc(t->textureB).Format, D3DFMT_X1R5G5B5);
  DeviceCall clear{DeviceCall::Clear, D3DCLEAR_ZBUFFER, 0, 0};
  clear.floats[0] = 1.0f;
  EXPECT_EQ(device->Of({DeviceCall::Clear}), std::vector<DeviceCall>{clear});
  // The height's half texel on both axes; a non-square target shows it.
  t->Create(512, 256);
  // Create ran again on the live record. With 512 x 256 both offsets are 0.5 + 0.5 / 256 =
  // 0.501953125; using the width for x would give 0.5009765625, so mixing up the two sizes fails
  // here.
  const Mat4* m = GetRenderTargetTextureMatrix(0);
  EXPECT_EQ(m->m[3][0], 0.5f + 0.5f / 256);
  EXPECT_EQ(m->m[3][1], 0.5f + 0.5f / 256);
}

// Mode 2 counts as success with no objects: both records exist and have a device, but their
// texture and surfaces stay null. That null passTarget is what stops the pass at the end.
TEST_F(RenderTargets, NeitherFormMakesNothingAndSucceeds) {
  g_targetMode = 2;
  ASSERT_EQ(CreateRenderTargets(3, 1), 1);
  EXPECT_EQ(g_modeQueries, 2);  // each target asked (the application clears shadow detail)
  for (int i : {0, 1}) {
    RenderTarget* t = GetRenderTargetByIndex(i);
    EXPECT_EQ(t->mode, 2);
    EXPECT_EQ(t->GetTexture(), nullptr);
    EXPECT_EQ(t->passTarget, nullptr);
  }
  EXPECT_TRUE(device->Of({DeviceCall::Clear, DeviceCall::RenderTarget}).empty());
  BeginRenderTargetPass(0);  // nothing to draw into
  EXPECT_FALSE(IsRenderTargetTextureActive());
}

// Makes the second CreateTexture of mode 0 fail, after the depth texture already exists.
class RenderTargetsRefusingX1R5G5B5 : public RenderTargets {
  void Configure() override {
    StateAdapterConfig().Refuse(D3DFMT_X1R5G5B5, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE);
  }
};

// The depth texture was made before its colour partner failed: it stays until the release
// (the device's count of references at the end shows it went).
TEST_F(RenderTargetsRefusingX1R5G5B5, AFailedCreationKeepsItsObjectsUntilTheRelease) {
  g_targetMode = 0;
  g_targetFormat = D3DFMT_D16;
  // The 0 comes from the short-circuited chain in Create: texture A is set, texture B is not, and
  // no surface was fetched.
  EXPECT_EQ(CreateRenderTargets(3, 0), 0);
  EXPECT_FALSE(AreRenderTargetsCreated());
  ASSERT_NE(GetRenderTargetByIndex(0), nullptr);
  EXPECT_NE(GetRenderTargetByIndex(0)->GetTexture(), nullptr);
  EXPECT_EQ(GetRenderTargetByIndex(0)->textureB, nullptr);
  ReleaseRenderTargets();
  EXPECT_EQ(GetRenderTargetByIndex(0), nullptr);
}

// Repeats one full pass in both forms and compares the calls in order. Target 1 is used because
// CreateRenderTargets sets g_currentPass to 0, so a begin that forgot to store its index would
// show.
TEST_F(RenderTargets, PassesBindTheTargetAndEndRestoresTheViewportOfTheBegin) {
  for (std::uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    g_targetMode = mode;
    g_targetFormat = mode ? D3DFMT_R16F : D3DFMT_D16;
    ASSERT_EQ(CreateRenderTargets(3, 1), 1);
    IDirect3DSurface9* backBuffer = CurrentTarget();
    IDirect3DSurface9* autoDepth = CurrentDepth();
    // A viewport that covers only part of the surface; a full one could not tell a restored
    // viewport from the reset done by SetRenderTarget.
    const D3DVIEWPORT9 split{0, 240, 640, 240, 0.0f, 1.0f};
    device->SetViewport(&split);
    device->calls.clear();
    BeginRenderTargetPass(1);
    RenderTarget* t = GetRenderTargetByIndex(1);
    EXPECT_EQ(GetCurrentRenderTarget(), t);
    EXPECT_TRUE(IsRenderTargetTextureActive());
    DeviceCall clear{DeviceCall::Clear, D3DCLEAR_ZBUFFER, 0, 0};
    if (mode) clear = {DeviceCall::Clear, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 0};
    clear.floats[0] = 1.0f;
    std::vector<DeviceCall> begin = {{DeviceCall::RenderTarget, 0, 0, 0, t->passTarget},
                                     {DeviceCall::DepthStencil, 0, 0, 0, t->passDepth}};
    if (mode == 0) {
      begin.push_back(Rs(D3DRS_COLORWRITEENABLE, 0));
      begin.push_back(Rs(D3DRS_SHADEMODE, D3DSHADE_FLAT));
    }
    begin.push_back(clear);
    begin.push_back(Rs(D3DRS_LIGHTING, FALSE));
    begin.push_back(Rs(D3DRS_SPECULARENABLE, FALSE));
    EXPECT_EQ(device->calls, begin);
    EXPECT_EQ(CurrentTarget(), t->passTarget);

    // The pass draws into the whole target.
    const D3DVIEWPORT9 whole{0, 0, 2048, 2048, 0.0f, 1.0f};
    device->SetViewport(&whole);
    device->calls.clear();
    EndRenderTargetPass();
    EXPECT_FALSE(IsRenderTargetTextureActive());
    std::vector<DeviceCall> end = {{DeviceCall::RenderTarget, 0, 0, 0, backBuffer},
                                   {DeviceCall::DepthStencil, 0, 0, 0, autoDepth},
                                   Rs(D3DRS_LIGHTING, TRUE),
                                   Rs(D3DRS_SPECULARENABLE, TRUE)};
    if (mode == 0) {
      end.push_back(Rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD));
      end.push_back(Rs(D3DRS_COLORWRITEENABLE, 0xF));
    }
    // The viewport must be the last call, since restoring the target resets it. The log entry
    // carries X, Y and width but not the height, which is why the viewport is also read back
    // below.
    end.push_back({DeviceCall::Viewport, 0, 240, 640});
    EXPECT_EQ(device->calls, end);
    D3DVIEWPORT9 now{};
    device->GetViewport(&now);
    EXPECT_EQ(now.Y, 240u);
    EXPECT_EQ(now.Height, 240u);
    EXPECT_EQ(t->savedTarget, nullptr);
    // Gives the next mode fresh records, and leaves no target 1 behind for the one-view check
    // after the loop.
    ReleaseRenderTargets();
  }
  // A one-view battle never begins target 1.
  ASSERT_EQ(CreateRenderTargets(3, 0), 1);
  BeginRenderTargetPass(1);
  EXPECT_FALSE(IsRenderTargetTextureActive());
  EndRenderTargetPass();  // no pass: nothing to end
}

TEST_F(RenderTargets, BindingTheSelectedTargetAndTheShadowPassWord) {
  ASSERT_EQ(CreateRenderTargets(3, 1), 1);
  SelectRenderTargetTexture(1);
  device->calls.clear();
  BindRenderTargetTexture(1);
  EXPECT_EQ(device->calls, (std::vector<DeviceCall>{Tex(1, GetRenderTargetByIndex(1)->GetTexture()),
                                                    Ss(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP),
                                                    Ss(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP),
                                                    Ss(1, D3DSAMP_BORDERCOLOR, 0xFFFFFFFF),
                                                    Ss(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR),
                                                    Ss(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)}));
  // The device holds a reference to a bound texture; unbinding lets it go when the target is
  // released.
  device->SetTexture(1, nullptr);
  *GetShadowPassWordRef() = 0;
  MarkShadowPass();
  EXPECT_EQ(*GetShadowPassWordRef(), 2u);
}

// Width and height differ so that a swap shows in the numbers. The target and depth surface noted
// here are the ones creation stores for the end of the pass.
TEST_F(RenderTargets, SceneShadowTargetTexelMatrixAndItsPass) {
  SceneShadowTarget target{};
  IDirect3DSurface9* backBuffer = CurrentTarget();
  IDirect3DSurface9* autoDepth = CurrentDepth();
  ASSERT_EQ(CreateSceneShadowTarget(nullptr, &target, 256, 128), 1);
  EXPECT_EQ(Desc(target.depthTexture).Format, D3DFMT_D16);
  EXPECT_EQ(Desc(target.colourTexture).Format, D3DFMT_R5G6B5);
  EXPECT_EQ(target.viewport.Width, 256u);
  EXPECT_EQ(target.viewport.MaxZ, 1.0f);
  EXPECT_EQ(target.scriptValues[0], 4.0f);
  EXPECT_EQ(target.scriptValues[1], 2.0f);
  const Mat4& t = target.texelMatrix;
  // From 256 x 128: 256 * 0.5 = 128, -128 * 0.5 = -64, 128 + 0.5 = 128.5 and (128 + 1) * 0.5 =
  // 64.5.
  EXPECT_EQ(t.m[0][0], 128.0f);
  EXPECT_EQ(t.m[1][1], -64.0f);
  EXPECT_EQ(t.m[2][2], 65535.0f);
  EXPECT_EQ(t.m[3][0], 128.5f);
  EXPECT_EQ(t.m[3][1], 64.5f);
  EXPECT_EQ(t.m[3][3], 1.0f);
  EXPECT_EQ(t.m[0][1], 0.0f);

  ViewTransform light{};
  light.view = MatrixIdentity();
  light.projection = MatrixIdentity();
  light.viewProjection = MatrixScaling(0.5f, 0.25f, 1.0f);
  SetSceneShadowLight(&target, &light);
  // transpose(vp x texel): register 0 is the first column of the product.
  EXPECT_EQ(target.shadowProjection.m[0][0], 64.0f);
  // The offset 128.5 sits in row 3, column 0 of the product and moves to row 0, column 3 when
  // transposed. The light's scaling leaves it alone but halves 128 to 64 and turns -64 into -16.
  EXPECT_EQ(target.shadowProjection.m[0][3], 128.5f);
  EXPECT_EQ(target.shadowProjection.m[1][1], -16.0f);

  InvalidateShaderPresetCache(255);
  SelectVertexShaderVariant(1, 0);
  device->calls.clear();
  BeginSceneShadowPass(&target);
  const auto calls = device->calls;
  // Stops the test here rather than letting the indexed checks below read past the end of a short
  // log.
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(calls[0].kind, DeviceCall::VertexConstants);
  // Register 14 is the first of the four that take the shadow projection, which goes up before the
  // surfaces change.
  EXPECT_EQ(calls[0].a, 14u);
  EXPECT_EQ(calls[0].floats[0], 64.0f);
  EXPECT_EQ(calls[1], (DeviceCall{DeviceCall::RenderTarget, 0, 0, 0, target.colourSurface}));
  EXPECT_EQ(calls[2], (DeviceCall{DeviceCall::DepthStencil, 0, 0, 0, target.depthSurface}));
  EXPECT_EQ(calls[3], (DeviceCall{DeviceCall::Viewport, 0, 0, 256}));
  EXPECT_EQ(calls[4], Rs(D3DRS_COLORWRITEENABLE, 0));
  EXPECT_EQ(calls[5].kind, DeviceCall::Clear);
  EXPECT_EQ(calls[5].a, static_cast<DWORD>(D3DCLEAR_ZBUFFER));
  EXPECT_EQ(calls[6].a, 8u);  // the light view's constants
  EXPECT_EQ(calls[7].a, 10u);
  // Checked from the back, because the preset selection before it may add calls of its own.
  EXPECT_EQ(calls.back(), Tex(1, nullptr));
  // Unlit models without a pixel shader, the vertex preset forgotten.
  EXPECT_EQ(GetBlendPreset(), 4);
  EXPECT_EQ(GetPixelPreset(), 0);
  EXPECT_EQ(GetVertexPreset(), -1);
  InvalidateShaderPresetCache(255);

  device->calls.clear();
  EndSceneShadowPass(&target);
  EXPECT_EQ(device->calls,
            (std::vector<DeviceCall>{Rs(D3DRS_COLORWRITEENABLE, 0xF),
                                     Tex(1, target.depthTexture),
                                     Ss(1, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER),
                                     Ss(1, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER),
                                     Ss(1, D3DSAMP_BORDERCOLOR, 0xFFFFFFFF),
                                     Ss(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
                                     Ss(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR),
                                     {DeviceCall::RenderTarget, 0, 0, 0, backBuffer},
                                     {DeviceCall::DepthStencil, 0, 0, 0, autoDepth}}));
  device->SetTexture(1, nullptr);
  ReleaseSceneShadowTarget(&target);
  EXPECT_EQ(target.depthTexture, nullptr);
}

}  // namespace
