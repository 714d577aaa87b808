/*
 * Runs the drawing helpers against a test device that records its calls, then compares those
 * recordings, the shader registers and the device's state with hand-written expectations. Tests
 * that compare whole call lists clear the recording after their setup, so only the helper under
 * test appears in it. The helpers keep state in globals (declarations, stage texture list, last
 * texture set, view fog), so the fixtures and tests put the pointers they set back to null before
 * the objects behind them go. Declarations and the shader library must be created before the quad
 * and shader-pass tests use them.
 */
#include "core/draw/render_state_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/draw/draw_test_fixture.h"
#include "core/draw/texture_sets.h"
#include "core/draw/texture_test_fixture.h"
#include "platform/d3d9/test_device.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/views.h"

namespace {

using platform::d3d9::testing::DeviceTest;

// (offset, type, usage) of each element before the end marker.
std::vector<std::vector<int>> Layout(IDirect3DVertexDeclaration9* decl) {
  // One slot more than the longest declaration, because GetDeclaration also writes the end marker.
  D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
  UINT count = MAXD3DDECLLENGTH + 1;
  EXPECT_EQ(decl->GetDeclaration(elements, &count), D3D_OK);
  std::vector<std::vector<int>> out;
  // The returned count includes the end marker, so the loop stops one short: a layout of three
  // elements reports 4 and yields three entries.
  for (UINT i = 0; i + 1 < count; ++i)
    out.push_back({elements[i].Offset, elements[i].Type, elements[i].Usage});
  return out;
}

// The declarations are globals that belong to the device, so they are released while the base
// fixture still has it. Releasing twice is harmless here, as the first release leaves the pointers
// null.
class VertexDeclarations : public DeviceTest {
 protected:
  void TearDown() override {
    ReleaseVertexDeclarations(device);
    DeviceTest::TearDown();
  }
};

TEST_F(VertexDeclarations, SevenLayoutsMadeOnceAndReleasedTogether) {
  CreateVertexDeclarations(nullptr);  // no device: nothing to make them on
  EXPECT_EQ(g_DeclScreen, nullptr);
  CreateVertexDeclarations(device);
  // A copy of the seven pointers, kept so that the second creation below can be shown to leave the
  // same objects in place rather than make new ones.
  IDirect3DVertexDeclaration9* const all[] = {
      g_DeclWorldColor,  g_DeclWorldNormalColorUv, g_DeclWorldColorUv, g_DeclScreenColorUv,
      g_DeclScreenColor, g_DeclScreenUv,           g_DeclScreen};
  for (IDirect3DVertexDeclaration9* decl : all) ASSERT_NE(decl, nullptr);
  EXPECT_EQ(Layout(g_DeclWorldNormalColorUv),
            (std::vector<std::vector<int>>{{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
                                           {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL},
                                           {24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR},
                                           {28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD}}));
  EXPECT_EQ(Layout(g_DeclScreenColorUv),
            (std::vector<std::vector<int>>{{0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT},
                                           {16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR},
                                           {20, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD}}));

  // Existing declarations are kept.
  CreateVertexDeclarations(device);
  EXPECT_EQ(g_DeclWorldColor, all[0]);
  EXPECT_EQ(g_DeclScreen, all[6]);

  // Makes one of the seven current, so the release has something to take off the device as well as
  // globals to clear.
  device->SetVertexDeclaration(g_DeclScreenUv);
  ReleaseVertexDeclarations(device);
  EXPECT_EQ(g_DeclWorldColor, nullptr);
  EXPECT_EQ(g_DeclScreenUv, nullptr);
  IDirect3DVertexDeclaration9* current = nullptr;
  device->GetVertexDeclaration(&current);
  EXPECT_EQ(current, nullptr);
}

// The comparison is on the buffer pointer alone: asking for buffer a with stride 24 after stride
// 16 changes nothing, while moving to buffer b carries its stride of 24 along.
TEST_F(VertexDeclarations, CachedStreamSourceSeesTheBufferButNotTheStride) {
  IDirect3DVertexBuffer9 *a = nullptr, *b = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, &a, nullptr), D3D_OK);
  ASSERT_EQ(device->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
  // GetStreamSource adds a reference to the buffer it hands out, so it is given back at once. The
  // pointer is returned for comparison only; the test's own references keep the buffers alive.
  auto stream = [&] {
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0, stride = 0;
    device->GetStreamSource(0, &buffer, &offset, &stride);
    if (buffer) buffer->Release();
    return std::pair{buffer, stride};
  };
  SetStreamSourceCached(device, a, 16);
  SetStreamSourceCached(device, a, 24);
  EXPECT_EQ(stream(), std::pair(a, 16u));
  SetStreamSourceCached(device, b, 24);
  EXPECT_EQ(stream(), std::pair(b, 24u));
  // Null differs from b, so this reaches the device and unbinds the stream before the test drops
  // its references.
  SetStreamSourceCached(device, nullptr, 0);
  EXPECT_EQ(stream().first, nullptr);
  a->Release();
  b->Release();
}

}  // namespace

namespace {

using namespace draw_testing;

class RenderStateHelpers : public DrawDeviceTest {};

// Each group sets exactly its states, in its order.
TEST_F(RenderStateHelpers, StateGroupsSetTheirStatesInOrder) {
  // The pass must read the record of the view it is given, so the values go into view 3 and the
  // model-state cases below ask for that view.
  ViewFogRecord& viewFog = g_ViewFog[3];
  viewFog.fogNear = 120.0f;
  viewFog.fogBias = 0.25f;
  viewFog.fogScale = 900.0f;
  // The three bytes come back as 0xFF102030 in the fog colour state: alpha is forced to 0xFF, then
  // red, green and blue.
  SetViewFogColour(3, 0x10, 0x20, 0x30);
  // Set to something other than linear so the lists can tell who reads it: the model states use it
  // for minification only, with magnification and mip filtering linear, while the modulate preset
  // keeps linear throughout.
  g_textureFilter = D3DTEXF_ANISOTROPIC;
  const float step = 1.0f / 255.0f;
  // The fog part that closes the model states. Register c68 packs near distance, 1/255, bias and
  // scale in that order, and fog is enabled before its colour is set.
  const std::vector<DeviceCall> fog = {Rs(D3DRS_FOGTABLEMODE, D3DFOG_NONE),
                                       Vsc(68, {120.0f, step, 0.25f, 900.0f}),
                                       Rs(D3DRS_FOGENABLE, TRUE), Rs(D3DRS_FOGCOLOR, 0xFF102030)};
  // Builds the full expected list for the model states. The flag adds a single call, the zero
  // alpha reference, between enabling the alpha test and choosing its function; the rest is the
  // same for both values.
  auto model = [&](bool alphaRefZero) {
    std::vector<DeviceCall> c = {Rs(D3DRS_CULLMODE, D3DCULL_CCW), Rs(D3DRS_ZENABLE, TRUE),
                                 Rs(D3DRS_ZWRITEENABLE, TRUE), Rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL),
                                 Rs(D3DRS_ALPHATESTENABLE, TRUE)};
    if (alphaRefZero) c.push_back(Rs(D3DRS_ALPHAREF, 0));
    for (const DeviceCall& d :
         {Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER), Rs(D3DRS_ALPHABLENDENABLE, TRUE),
          Rs(D3DRS_BLENDOP, D3DBLENDOP_ADD), Rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
          Rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), Rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF),
          Ss(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), Ss(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
          Ss(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), Ss(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP)})
      c.push_back(d);
    // Samplers 0 and 1 each get their five filter states together, stage 0 first, after the
    // address modes of both.
    for (DWORD s = 0; s < 2; ++s)
      for (const DeviceCall& d :
           {Ss(s, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC), Ss(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
            Ss(s, D3DSAMP_MAXMIPLEVEL, 0), Ss(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR),
            Ss(s, D3DSAMP_MIPMAPLODBIAS, 0)})
        c.push_back(d);
    c.push_back(Tex(0, nullptr));
    c.push_back(Tex(1, nullptr));
    c.insert(c.end(), fog.begin(), fog.end());
    return c;
  };
  // One helper call with the exact device calls it must make. The name is only for the failure
  // trace.
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<DeviceCall> want;
  } cases[] = {
      {"SetAlphaTestedBlendStates",
       [] { SetAlphaTestedBlendStates(0x40); },
       {Rs(D3DRS_ALPHABLENDENABLE, TRUE), Rs(D3DRS_ALPHATESTENABLE, TRUE), Rs(D3DRS_ALPHAREF, 0x40),
        Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL), Rs(D3DRS_BLENDOP, D3DBLENDOP_ADD),
        Rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), Rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
        Tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), Tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
        Tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE)}},
      {"DisableBlendAndStageAlpha",
       [] { DisableBlendAndStageAlpha(); },
       {Rs(D3DRS_ALPHABLENDENABLE, FALSE), Tss(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE)}},
      {"DisableAlphaBlending", [] { DisableAlphaBlending(); }, {Rs(D3DRS_FOGENABLE, FALSE)}},
      {"SetStandardAlphaBlend",
       [] { SetStandardAlphaBlend(); },
       {Rs(D3DRS_ALPHABLENDENABLE, TRUE), Rs(D3DRS_BLENDOP, D3DBLENDOP_ADD),
        Rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), Rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)}},
      {"SetModulateStagePreset",
       [] { SetModulateStagePreset(); },
       {Tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), Tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
        Tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X), Tss(0, D3DTSS_TEXCOORDINDEX, 0),
        Ss(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), Ss(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
        Tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE), Tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
        Tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE), Ss(0, D3DSAMP_MAXMIPLEVEL, 0),
        Ss(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR), Ss(0, D3DSAMP_MIPMAPLODBIAS, 0),
        Ss(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), Ss(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
        Tss(1, D3DTSS_COLOROP, D3DTOP_DISABLE), Tss(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
        Tex(1, nullptr)}},
      {"SetDefaultModelStates (3, 1)", [] { SetDefaultModelStates(3, 1); }, model(true)},
      {"SetDefaultModelStates (3, 0)", [] { SetDefaultModelStates(3, 0); }, model(false)},
  };
  // Whole lists are compared, so an extra, missing or reordered state fails as much as a wrong
  // value. Clearing first keeps one case's calls out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->calls.clear();
    c.run();
    EXPECT_EQ(device->calls, c.want);
  }
  // The alpha reference kept by (view, 0) is the one set before.
  device->SetRenderState(D3DRS_ALPHAREF, 0x77);
  SetDefaultModelStates(3, 0);
  DWORD ref = 0;
  device->GetRenderState(D3DRS_ALPHAREF, &ref);
  EXPECT_EQ(ref, 0x77u);
  EXPECT_EQ(IsFogEnabled(), 1u);
  // Despite its name this helper switches off fog, not blending, which is why the fog query turns
  // from 1 to 0.
  DisableAlphaBlending();
  EXPECT_EQ(IsFogEnabled(), 0u);
}

TEST_F(RenderStateHelpers, StageShaderPassStartsFromTheModelStatesAndShaderZero) {
  // The pass ends by setting declaration 0 and shader 0 of the library, so the library has to
  // exist first.
  ASSERT_EQ(CreateShaderLibrary(), 1);
  SetStageLightVector({0.1f, 0.2f, 0.3f, 0.0f}, 7, 0);  // copy 0
  SetStageLightVector({0.5f, 0.6f, 0.7f, 0.0f}, 7, 2);  // copy 1
  InitCameras();
  for (int view : {1, 2}) {
    SCOPED_TRACE(view);
    // The pass for view 1 leaves its shader and declaration on the device. Taking them off gives
    // both rounds the same start; otherwise the cached declaration setter would skip view 2's call
    // and the list would come up short.
    ClearVertexShader();
    device->SetVertexDeclaration(nullptr);
    device->calls.clear();
    ViewTransform* camera = GetCameraViewTransform(view);
    camera->view = MatrixIdentity();
    // The z scale equals the view number, so the value 1 or 2 in the uploaded matrix shows which
    // camera it came from.
    camera->viewProjection = MatrixScaling(2.0f, 3.0f, float(view));
    BeginStageShaderPass(view);
    // After the model states (ALPHAREF 0) and the fog colour come the pass's own.
    auto& calls = device->calls;
    // The fog colour is the last of the model states, so it marks where the pass's own calls
    // begin.
    auto fogColour = std::find_if(calls.begin(), calls.end(), [](const DeviceCall& c) {
      return c.kind == DeviceCall::RenderState && c.b == D3DRS_FOGCOLOR;
    });
    // Must stop the test here: the comparison below starts one past this position, which would be
    // out of range if the call was not found.
    ASSERT_NE(fogColour, calls.end());
    EXPECT_NE(std::find(calls.begin(), fogColour, Rs(D3DRS_ALPHAREF, 0)), fogColour);
    // View 1 takes light copy 0 and view 2 takes copy 1. The stored w of 0 is replaced by 1, since
    // c24.w carries the alpha multiplier and not part of the light.
    const Vec4 colour = view > 1 ? Vec4{0.5f, 0.6f, 0.7f, 1.0f} : Vec4{0.1f, 0.2f, 0.3f, 1.0f};
    // Everything the pass adds, in order. Stage 0 alpha uses MODULATE2X here, unlike the plain
    // MODULATE of the modulate preset, and object matrix 0 starts as identity at c30.
    const std::vector<DeviceCall> want = {
        Rs(D3DRS_ALPHABLENDENABLE, TRUE),
        Rs(D3DRS_BLENDOP, D3DBLENDOP_ADD),
        Rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
        Rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
        Rs(D3DRS_LIGHTING, FALSE),
        Rs(D3DRS_FOGENABLE, TRUE),
        Tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        Tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
        Tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X),
        Tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
        Tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
        Tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X),
        Vsc(24, {colour.x, colour.y, colour.z, colour.w}),
        // The camera's view: the view matrix's third column, then view x projection.
        Vsc(8, {0, 0, 1, 0}),
        Vsc(10, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, float(view), 0, 0, 0, 0, 1}),
        {DeviceCall::Declaration, 0, 0, 0, GetLibraryDeclaration(0)},
        {DeviceCall::VertexShader, 0, 0, 0, GetLibraryVertexShader(0)},
        Vsc(30, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})};
    EXPECT_EQ(std::vector<DeviceCall>(fogColour + 1, calls.end()), want);
  }
}

TEST_F(RenderStateHelpers, ConstantUploadsFillTheirRegisters) {
  LightSet set{};
  // Slot i holds {i, i + 0.5, -i, 1}, so the y value alone identifies the slot in a register.
  for (int i = 0; i < 7; ++i) set.slots[i] = {float(i), float(i) + 0.5f, -float(i), 1.0f};
  UploadLightSetConstants(&set);
  std::vector<UINT> order;
  for (const DeviceCall& c : device->calls) order.push_back(c.a);
  // Light vectors and colours go up in pairs, c18 with c21, c19 with c22, c20 with c23, and
  // ambient c24 last.
  EXPECT_EQ(order, (std::vector<UINT>{18, 21, 19, 22, 20, 23, 24}));
  // Whatever the upload order, slot i lands in register 18 + i: c21 must hold slot 3, whose y is
  // 3.5.
  for (UINT r = 18; r <= 24; ++r) EXPECT_EQ(Register(r).y, float(r - 18) + 0.5f) << r;

  Mat4 m = MatrixIdentity();
  m.m[3][0] = 7.0f;  // translation: row 3 becomes column 3, register x.w
  m.m[0][1] = 2.0f;
  device->calls.clear();
  SetVertexShaderMatrix(2, m);
  SetVertexShaderMatrix(4, m);  // no fifth matrix
  ASSERT_EQ(device->calls.size(), 1u);
  // Matrix 2 starts at c30 + 4 * 2 = c38.
  EXPECT_EQ(device->calls[0].a, 38u);
  EXPECT_EQ(Register(38).w, 7.0f);
  // The transpose again: row 0, column 1 of the matrix becomes the x of the second register, c39.
  EXPECT_EQ(Register(39).x, 2.0f);

  // Vector 6 feeds the ambient upload and vector 7 the colour upload, so their differing x and z
  // tell the two apart. The w of 9 must not show up, because the alpha argument takes its place.
  SetStageLightVector({0.25f, 0.5f, 0.75f, 9.0f}, 6, 2);
  SetStageLightVector({1.0f, 0.5f, 0.25f, 9.0f}, 7, 2);
  SetShaderAmbientFromLightPreset(1, 0.5f);
  EXPECT_EQ(Register(24).x, 0.25f);
  EXPECT_EQ(Register(24).w, 0.5f);
  SetShaderColourFromLightPreset(8, 1, 0.75f);  // flag 8 dims the colour to 0.6
  EXPECT_FLOAT_EQ(Register(24).x, 0.6f);
  // The dimming applies to each colour channel, 0.25 * 0.6 = 0.15, but not to alpha, which stays
  // at the 0.75 passed in.
  EXPECT_FLOAT_EQ(Register(24).z, 0.15f);
  EXPECT_EQ(Register(24).w, 0.75f);
}

TEST_F(RenderStateHelpers, ViewConstantsOutsideAndInsideATargetPass) {
  ViewTransform view{};
  view.view = MatrixIdentity();
  // These two entries sit in the third column, so c8 must read down the rows as {0, 0.5, 1, -50}.
  // A row read by mistake would give different numbers.
  view.view.m[3][2] = -50.0f;
  view.view.m[1][2] = 0.5f;
  view.projection = MatrixScaling(2.0f, 3.0f, 1.0f);
  view.viewProjection = MatrixScaling(5.0f, 5.0f, 5.0f);  // stored: not recomputed outside
  UploadViewShaderConstants(&view);
  // Outside a target pass there are two uploads, the depth row at c8 and the stored product at
  // c10.
  ASSERT_EQ(device->calls.size(), 2u);
  EXPECT_EQ(device->calls[0], Vsc(8, {0.0f, 0.5f, 1.0f, -50.0f}));
  EXPECT_EQ(Register(10).x, 5.0f);

  ASSERT_EQ(CreateRenderTargets(0, 0), 1);
  // An open target pass changes what the upload does: it multiplies view by projection afresh and
  // leaves the depth row out.
  BeginRenderTargetPass(0);
  device->calls.clear();
  // Changed after the first upload, so an old -50 in c8 and a new -99 in the product can be told
  // apart.
  view.view.m[3][2] = -99.0f;
  UploadViewShaderConstants(&view);
  ASSERT_EQ(device->calls.size(), 1u);
  EXPECT_EQ(device->calls[0].a, 10u);
  EXPECT_EQ(Register(8).w, -50.0f);  // c8 left alone
  // Transposed view x projection, multiplied now: columns scaled by 2, 3 and 1.
  EXPECT_EQ(Register(10).x, 2.0f);
  EXPECT_EQ(Register(11).x, 0.0f);
  // The third register of the transposed product is the view's third column times the z scale of
  // 1, so its w is the new -99.
  EXPECT_EQ(Register(12).w, -99.0f);
  // Closes the pass so that later uploads take the ordinary path again.
  EndRenderTargetPass();
}

TEST_F(RenderStateHelpers, StageTextureCacheBindsOnChangeAndAfterAReset) {
  IDirect3DTexture9* textures[3] = {};
  for (auto& t : textures)
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
  BindStageTexture(0);  // no list: nothing
  // The list is only borrowed: it points at this test's local array, so it has to be cleared
  // before the array goes out of scope.
  g_StageTextures = textures;
  g_StageTextureCount = 3;
  ResetStageTextureCache();
  BindStageTexture(0);  // after a reset even index 0 binds
  BindStageTexture(0);
  BindStageTexture(2);
  BindStageTexture(2);
  BindStageTexture(3);  // past the list
  BindStageTexture(0);
  // The six requests after the reset make three binds. The repeats of 0 and 2 are skipped, index 3
  // is ignored, and the final 0 binds again because 2 was bound in between.
  EXPECT_EQ(device->calls, (std::vector<DeviceCall>{Tex(0, textures[0]), Tex(0, textures[2]),
                                                    Tex(0, textures[0])}));
  // The list is cleared and stage 0 unbound before the textures are released, leaving neither the
  // global nor the device pointing at them.
  g_StageTextures = nullptr;
  g_StageTextureCount = 0;
  device->SetTexture(0, nullptr);
  for (auto* t : textures) t->Release();
}

TEST_F(RenderStateHelpers, ScreenQuadIsAFanOfFourCorners) {
  CreateVertexDeclarations(device);
  ASSERT_EQ(CreateShaderLibrary(), 1);
  // Puts a vertex shader on the device so that the first quad has one to clear. The vertices are
  // already in screen space and are drawn without one.
  SetVertexShaderById(3);
  device->calls.clear();
  const ScreenQuad quad{0.0f, 0.25f, 1.0f, 0.75f, 10, 20, 110, 70, 0x80FF0000u, 0, 0.5f, 0, 0};
  DrawTexturedQuad(&quad);
  DrawScreenQuad(&quad);
  // The declaration only when another was set, the shader cleared once.
  EXPECT_EQ(device->Count(DeviceCall::Declaration), 1u);
  EXPECT_EQ(device->Count(DeviceCall::VertexShader), 1u);
  ASSERT_EQ(device->upVertices.size(), 2u);
  // Mirrors the 28-byte vertex: 16 bytes of transformed position, 4 of colour and 8 of texture
  // coordinates, matching offsets 0, 16 and 20 of the declaration.
  struct V {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
  } v[4];
  // Four vertices of 28 bytes make 112. Checked first, because the copy below reads that many
  // bytes.
  ASSERT_EQ(device->upVertices[0].size(), sizeof v);
  std::memcpy(v, device->upVertices[0].data(), sizeof v);
  // x, y, u and v of each corner, going round from top left to top right, bottom right and bottom
  // left. A fan needs this perimeter order; a strip order would fold the two triangles over each
  // other.
  const float want[4][4] = {
      {10, 20, 0, 0.25f}, {110, 20, 1, 0.25f}, {110, 70, 1, 0.75f}, {10, 70, 0, 0.75f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, want[i][0]) << i;
    EXPECT_EQ(v[i].y, want[i][1]) << i;
    EXPECT_EQ(v[i].u, want[i][2]) << i;
    EXPECT_EQ(v[i].v, want[i][3]) << i;
    EXPECT_EQ(v[i].z, 0.5f);
    EXPECT_EQ(v[i].rhw, 2.0f);
    EXPECT_EQ(v[i].colour, 0x80FF0000u);
  }
  // Four fan vertices make two triangles, and 28 is the vertex stride.
  const DeviceCall draw = device->Of({DeviceCall::DrawUP}).front();
  EXPECT_EQ(draw, (DeviceCall{DeviceCall::DrawUP, D3DPT_TRIANGLEFAN, 2, 28}));
}

// Two sets of hand-made entries: entry 0 one true-colour frame, entry 1 two palette frames.
class TextureSetCells : public RenderStateHelpers {
 protected:
  void SetUp() override {
    RenderStateHelpers::SetUp();
    for (auto& t : textures)
      ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                D3D_OK);
    // Set s owns textures 3s to 3s + 2: the first is entry 0's only frame, the other two are entry
    // 1's palette frames. Cell (1, 1) of set 0 is therefore frames[0][2].
    for (int s = 0; s < 2; ++s) {
      frames[s][0] = textures[3 * s];
      frames[s][1] = textures[3 * s + 1];
      frames[s][2] = textures[3 * s + 2];
      entries[s][0] = {};
      // The entries point into the fixture's own frame table, so nothing here is allocated or
      // needs freeing beyond the textures.
      entries[s][0].frames = &frames[s][0];
      entries[s][1] = {};
      entries[s][1].paletteCount = 2;
      entries[s][1].frames = &frames[s][1];
      sets[s] = {};
      sets[s].entries = entries[s];
      sets[s].entryCapacity = sets[s].entriesUsed = 2;
      // -1 in both fields means that no cell is bound, so the first selection has to bind.
      sets[s].boundGroup = sets[s].boundFrame = -1;
    }
    // Makes the first selection in each test count as a change of set, whatever ran before.
    g_LastTextureSet = nullptr;
    device->calls.clear();
  }
  // Unbinds before releasing, and clears the global because it may point at a set inside this
  // fixture, which is about to be destroyed.
  void TearDown() override {
    device->SetTexture(0, nullptr);
    for (auto* t : textures) t->Release();
    g_LastTextureSet = nullptr;
    RenderStateHelpers::TearDown();
  }
  std::vector<DeviceCall> Binds() { return device->Of({DeviceCall::Texture}); }

  IDirect3DTexture9* textures[6] = {};
  IDirect3DTexture9* frames[2][3] = {};
  TextureSetGroupEntry entries[2][2];
  TextureSet sets[2];
};

TEST_F(TextureSetCells, CellsBindOnceUntilUnboundOrTheSetChanges) {
  TextureSet* a = &sets[0];
  TextureSet* b = &sets[1];
  EXPECT_EQ(SelectTextureSetCell(a, 1, 1), 1);
  SelectTextureSetCell(a, 1, 1);
  // Selecting a cell also records its frame in the entry.
  EXPECT_EQ(entries[0][1].currentFrame, 1u);
  // -1 unbinds and forgets, so the same cell binds again.
  SelectTextureSetCell(a, -1, 0);
  EXPECT_EQ(a->boundGroup, -1);
  SelectTextureSetCell(a, 1, 1);
  // Switching sets forgets the new set's cell even when it asks for that same cell.
  SelectTextureSetCell(b, 0, 0);
  // Going from a to b and back must bind again. Set a still remembers cell (1, 1) from before, but
  // stage 0 now holds b's texture, so trusting that memory would draw with the wrong one.
  SelectTextureSetCell(a, 1, 1);
  EXPECT_EQ(g_LastTextureSet, a);
  EXPECT_EQ(Binds(),
            (std::vector<DeviceCall>{Tex(0, frames[0][2]), Tex(0, nullptr), Tex(0, frames[0][2]),
                                     Tex(0, frames[1][0]), Tex(0, frames[0][2])}));

  // Cells the set does not hold bind nothing, as -1 does: a group past the entries in use,
  // 0xFFFF, a frame past the entry's frames (one for true colour, the palettes otherwise).
  for (auto [group, frame] :
       std::initializer_list<std::pair<int, int>>{{2, 0}, {0xFFFF, 0}, {0, 1}, {1, 2}, {1, -1}}) {
    SCOPED_TRACE(group);
    // Binds a valid cell first, so each refused request has a real binding to remove and starts
    // from the same state.
    SelectTextureSetCell(a, 1, 0);
    device->calls.clear();
    SelectTextureSetCell(a, group, frame);
    EXPECT_EQ(Binds(), std::vector<DeviceCall>{Tex(0, nullptr)});
    EXPECT_EQ(a->boundGroup, -1);
  }
  // The last refused request, frame -1 of entry 1, did not overwrite the frame recorded by the
  // valid selection before it.
  EXPECT_EQ(entries[0][1].currentFrame, 0u);
}

TEST_F(TextureSetCells, TextureSetQuadBindsItsCellThenDraws) {
  // The quad draws with one of the global declarations, so they must exist.
  CreateVertexDeclarations(device);
  // The last two values choose group 1, frame 0, which is frames[1][1] in the second set.
  ScreenQuad quad{0, 0, 1, 1, 0, 0, 8, 8, 0xFFFFFFFF, 0, 1.0f, 1, 0};
  DrawTextureSetQuad(&quad, 0, &sets[1]);
  DrawTextureSetQuad(&quad, 0, &sets[1]);
  // The second quad asks for the cell already bound, so there is one bind for two draws.
  EXPECT_EQ(Binds(), std::vector<DeviceCall>{Tex(0, frames[1][1])});
  EXPECT_EQ(device->Count(DeviceCall::DrawUP), 2u);
  // The bind has to come before the draw, or the first quad would use whatever stage 0 held.
  EXPECT_EQ(device->Of({DeviceCall::Texture, DeviceCall::DrawUP}).front().kind,
            DeviceCall::Texture);
}

TEST_F(RenderStateHelpers, StageTextureIdsAreFreedByTheirTwoRanges) {
  ASSERT_EQ(g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0,
                                   texture_testing::TestPool(), texture_testing::TestPool()),
            1);
  // Ids on both sides of every range limit, plus one in the middle of the first range. 0x1680 and
  // 0x227F must go while 0x167F and 0x2280 stay, and likewise around 0x2A80 and 0x2B00.
  const std::uint32_t ids[] = {0x167F, 0x1680, 0x2000, 0x227F, 0x2280,
                               0x2A7F, 0x2A80, 0x2AFF, 0x2B00};
  for (std::uint32_t id : ids) {
    TextureArray array = NewTextureArray(1);
    ASSERT_EQ(
        device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &array[0], nullptr),
        D3D_OK);
    g_TextureRegistry.RegisterTextures(array, 1, id);
  }
  FreeStageTextureIds();
  for (std::uint32_t id : ids) {
    // Both ranges include their start and exclude their end.
    const bool freed = (id >= 0x1680 && id < 0x2280) || (id >= 0x2A80 && id < 0x2B00);
    EXPECT_EQ(g_TextureRegistry.Find(id, 0) == nullptr, freed) << std::hex << id;
  }
  // The registry is global, so it is shut down here rather than left holding this test's entries.
  g_TextureRegistry.Shutdown();
}

TEST(MoveMemoryBlock, CopiesOverlappingBlocksEitherWay) {
  char text[] = "abcdefghij";
  // The destination lies above the source, so a plain front-to-back copy would read bytes it had
  // already overwritten and give "ababababaj".
  EXPECT_EQ(MoveMemoryBlock(text + 2, text, 7), 7u);
  EXPECT_STREQ(text, "ababcdefgj");
  // The opposite overlap, where the destination lies below the source and a back-to-front copy
  // would spoil the result instead.
  EXPECT_EQ(MoveMemoryBlock(text, text + 3, 5), 5u);
  EXPECT_STREQ(text, "bcdefdefgj");
  // With a length of zero a null source is accepted and the result is 0.
  EXPECT_EQ(MoveMemoryBlock(text, nullptr, 0), 0u);
}

}  // namespace
