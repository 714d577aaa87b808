// Stage meshes on OpenGL: a field object drawn from the static buffer its stage built, its
// texture coordinates across its texture; and a scrolling surface in two texture passes, the
// first scrolled, the second blended over it, moved by its height offset.
#include <gtest/gtest.h>

#include <cstring>

#include "core/app_view.h"
#include "core/draw/mesh_test_blobs.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/stage_mesh_build.h"
#include "core/draw/texture_registry.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/views.h"

namespace {

using namespace mesh_testing;

class StageMeshesGl : public gltest::GlDeviceTest {
 protected:
  StageSurfaceRowSource savedSurfaceSource = nullptr;

  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    PublishAppView(&view);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    InitTextureRegistry();
    savedLight = g_StageLightCopies[0];
    g_StageLightCopies[0].vectors[6] = {1, 1, 1, 0};
    g_StageLightCopies[0].vectors[7] = {1, 1, 1, 0};
    g_CurrentCameraIndex = 0;
    g_StageMeshSource = {};
    PlaceTestSurfaceRows(nullptr, 0);
    savedSurfaceSource = SetStageSurfaceSource(TestSurfaceRow);
    ForgetStageSwayBlock();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
              D3D_OK);
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      ReleaseStageTextures();
      ShutdownTextureRegistry();
      device->SetTexture(0, nullptr);
      device->SetTexture(1, nullptr);
      device->SetStreamSource(0, nullptr, 0, 0);
      for (IDirect3DTexture9* t : owned) t->Release();
    }
    g_StageTextures = nullptr;
    g_StageTextureCount = 0;
    g_StageMeshSource = {};
    PlaceTestSurfaceRows(nullptr, 0);
    SetStageSurfaceSource(savedSurfaceSource);
    ForgetStageSwayBlock();
    g_StageLightCopies[0] = savedLight;
    ReleaseShaderLibrary();
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }

  // A 2 x 2 texture: left column `left`, right column `right` (A8R8G8B8 words).
  IDirect3DTexture9* Columns(std::uint32_t left, std::uint32_t right) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y) {
      auto* row =
          reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
      row[0] = left;
      row[1] = right;
    }
    t->UnlockRect(0);
    return t;
  }
  // Clip space is world space: the view-projection and the object matrix are identities, and
  // the fog leaves colours and alpha alone.
  void PlainView() {
    SetVertexShaderMatrix(0, MatrixIdentity());
    const Mat4 identity = MatrixIdentity();
    device->SetVertexShaderConstantF(kRegViewProjection, &identity.m[0][0], 4);
    SetShaderFogConstant(0.001f, 1.0f, 1.0f, 0.0f);
    for (DWORD f : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
      device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(f), D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }

  AppView view;
  StageLightBlock savedLight{};
  std::vector<IDirect3DTexture9*> owned;
};

// The left half of the screen as a list of two triangles: red on its left, blue on its right,
// from the texture the stage's description names, through the buffer the build made.
TEST_F(StageMeshesGl, TexturedFieldObjectDrawsFromItsBuffer) {
  TextureArray textures = NewTextureArray(1);
  textures[0] = Columns(0xFFC81E1Eu, 0xFF1E1EC8u);
  GetTextureRegistry()->RegisterTextures(textures, 1, 0x300);

  Stage stage;
  stage.descriptions = {Description(0x300)};
  Packet p(kList, 6);
  p.V3(6, {-1, -1, 0.5f, -1, 1, 0.5f, 0, 1, 0.5f, -1, -1, 0.5f, 0, 1, 0.5f, 0, -1, 0.5f});
  p.V4(6, Repeat(6, {128, 128, 128, 128}));
  p.V2(6, {0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1});
  stage.meshes.push_back({MakeChain({{0, 0, {p.Finish()}}})});
  stage.Publish();
  PrepareStageTextures();
  ASSERT_EQ(g_StageMeshCount, 1u);
  ASSERT_NE(g_StageMeshes[0].buffer, nullptr);

  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  SetStageAlphaTest();
  PlainView();
  StagePropPart object{};
  object.matrix = MatrixIdentity();
  object.alphaA = 128;
  DrawFieldObject(&object, 0, 0);

  EXPECT_RGB(At(4, 32), 200, 30, 30);
  EXPECT_RGB(At(27, 10), 30, 30, 200);
  EXPECT_RGB(At(48, 32), 0, 0, 0);  // the right half is not the object's
}

// A strip over the lower half, moved up by half the screen; its first pass reads the texture
// scrolled by half its width (green instead of red), its second blends blue at the vertex
// alpha of 64 (one half) over it.
TEST_F(StageMeshesGl, TwoPassScrollingMeshBlendsItsSecondPassOverTheScrolledFirst) {
  IDirect3DTexture9* first = Columns(0xFFFF0000u, 0xFF00FF00u);
  IDirect3DTexture9* second = Columns(0xFF0000FFu, 0xFF0000FFu);
  owned = {first, second};
  IDirect3DTexture9* list[2] = {first, second};
  g_StageTextures = list;
  g_StageTextureCount = 2;
  StageSurfaceRow row{};
  row.uOffset = 0.5f;
  row.recordValue = 1.0f;
  PlaceTestSurfaceRows(&row, 1);

  Packet p(kStrip, 4);
  p.V3(4, {-1, -1, 0.5f, -1, 0, 0.5f, 1, -1, 0.5f, 1, 0, 0.5f});
  p.V4(4, Repeat(4, {128, 128, 128, 64}));
  p.V2(8, {0, 1, 0, 0, 0.5f, 1, 0.5f, 0, 0, 1, 0, 0, 1, 1, 1, 0});
  const Chain chain = MakeChain({{0, 2, {p.Finish()}}});
  Bytes data(16, 0);
  data.insert(data.end(), chain.bytes.begin(), chain.bytes.end());
  GameBlock block(data);
  g_StageMeshSource.data = block.data();
  g_StageMeshSource.dataBytes = static_cast<std::uint32_t>(block.size());

  BeginScrollingSurfacePass(0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  PlainView();
  StageMeshObject object{};
  object.chain = 16;
  DrawScrollingMesh(&object, 0.5f);
  g_StageTextures = nullptr;
  g_StageTextureCount = 0;

  EXPECT_RGB(At(32, 24), 0, 127, 128);
  EXPECT_RGB(At(8, 40), 0, 127, 128);
  EXPECT_RGB(At(32, 8), 0, 0, 0);   // above the moved strip
  EXPECT_RGB(At(32, 56), 0, 0, 0);  // where it was before the height offset
}

}  // namespace
