/*
 * Checks the ellipse geometry by numbers and the pass and draw by the device calls they record.
 * The geometry tests need no device. The others run on a fixture that adds the shader library, the
 * model shader set and the cameras to the recording device, clear the call list where earlier
 * calls would get in the way, and compare what is recorded afterwards.
 */
#include "render/blob_shadows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/draw/draw_test_fixture.h"
#include "core/draw/model_shaders.h"
#include "render/cameras.h"

namespace {

using namespace draw_testing;

// Length from the local origin, where the fan's centre vertex lies.
float RimDistance(const BlobShadowVertex& v) { return std::hypot(v.x, v.y, v.z); }

// Equal radii must switch off the halving of the depth, so the nine rim points share one distance
// and fade to colour 0.
TEST(BlobShadowEllipse, ARoundShadowHasItsRimAtTheRadius) {
  BlobShadowEllipse e{};
  BuildBlobShadowEllipse(&e, 60, 60);
  EXPECT_EQ(e.vertices[0].colour, 0xC0000000u);
  EXPECT_EQ(e.vertices[0].x, 0.0f);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_NEAR(RimDistance(e.vertices[i]), 60.0f, 1e-3f) << i;
    EXPECT_EQ(e.vertices[i].y, 0.0f);
    EXPECT_EQ(e.vertices[i].colour, 0u);
  }
  EXPECT_NEAR(e.vertices[3].z, 60.0f, 1e-3f);  // 90 degrees keeps the full radius
  EXPECT_NEAR(e.vertices[7].z, -60.0f, 1e-3f);
}

TEST(BlobShadowEllipse, AnOvalIsHalfAsDeepFromTheQuarterTurnOn) {
  BlobShadowEllipse e{};
  BuildBlobShadowEllipse(&e, 180, 60);
  // Worked from depth 180 and width 60. Vertex 2 at 45 degrees is (60 x 0.7071, 180 x 0.7071) =
  // (42.43, 127.28). Vertex 4 at 135 degrees uses depth 90, so z is 63.64. Vertex 3, at exactly 90
  // degrees, already has the halved depth.
  struct Want {
    int vertex;
    float x, z;
  } wants[] = {
      {1, 60.0f, 0.0f},     {2, 42.43f, 127.28f}, {3, 0.0f, 90.0f},
      {4, -42.43f, 63.64f}, {5, -60.0f, 0.0f},    {6, -42.43f, -63.64f},
      {7, 0.0f, -90.0f},    {8, 42.43f, -63.64f}, {9, 60.0f, 0.0f},
  };
  for (const Want& w : wants) {
    EXPECT_NEAR(e.vertices[w.vertex].x, w.x, 0.01f) << w.vertex;
    EXPECT_NEAR(e.vertices[w.vertex].z, w.z, 0.01f) << w.vertex;
  }
}

class BlobShadows : public DrawDeviceTest {
 protected:
  void SetUp() override {
    DrawDeviceTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before more is built on it.
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_EQ(CreateModelShaderSet(), 1);
    InitCameras();
  }
  void TearDown() override {
    // Released ahead of the base teardown, the reverse of the order in SetUp.
    ReleaseModelShaderSet();
    DrawDeviceTest::TearDown();
  }
};

TEST_F(BlobShadows, ThePassSetsItsStatesInOrderThenTheCameraAndShaderTwenty) {
  // Starts from another preset, so the pass's own selection has to show up as a null pixel shader
  // call, the first one expected.
  SelectShaderPreset(0, 1, 0);
  device->calls.clear();
  BeginBlobShadowPass(2);
  EXPECT_EQ(GetBlendPreset(), 5);
  EXPECT_EQ(GetPixelPreset(), 0);
  const std::vector<DeviceCall> states = {
      {DeviceCall::PixelShader, 0, 0, 0, nullptr},
      Rs(D3DRS_CULLMODE, D3DCULL_CW),
      Rs(D3DRS_ZENABLE, TRUE),
      Rs(D3DRS_ZWRITEENABLE, TRUE),
      Rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL),
      Rs(D3DRS_ALPHATESTENABLE, TRUE),
      Rs(D3DRS_ALPHAREF, 0),
      Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER),
      Rs(D3DRS_ALPHABLENDENABLE, TRUE),
      Rs(D3DRS_BLENDOP, D3DBLENDOP_ADD),
      Rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
      Rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
      Rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF),
      Ss(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR),
      Ss(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
      Ss(0, D3DSAMP_MAXMIPLEVEL, 0),
      Ss(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR),
      Ss(0, D3DSAMP_MIPMAPLODBIAS, 0),
      Tex(0, nullptr),
      Rs(D3DRS_ZWRITEENABLE, FALSE),
      Tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2),
      Tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
      Tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2),
      Tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
  };
  const auto& calls = device->calls;
  // The four further calls are two constant uploads, the vertex declaration and the vertex shader.
  ASSERT_EQ(calls.size(), states.size() + 4);
  EXPECT_EQ(std::vector<DeviceCall>(calls.begin(), calls.begin() + states.size()), states);
  // The view's camera: the depth row and the view-projection of camera 2.
  const DeviceCall& depthRow = calls[states.size()];
  const DeviceCall& viewProjection = calls[states.size() + 1];
  EXPECT_EQ(depthRow.kind, DeviceCall::VertexConstants);
  EXPECT_EQ(depthRow.a, 8u);
  EXPECT_EQ(viewProjection.a, 10u);
  // Neighbouring floats come from neighbouring rows of one column, which shows that the matrix is
  // uploaded transposed.
  EXPECT_EQ(viewProjection.floats[0], g_Cameras[2].view.viewProjection.m[0][0]);
  EXPECT_EQ(viewProjection.floats[1], g_Cameras[2].view.viewProjection.m[1][0]);
  EXPECT_EQ(calls[states.size() + 2],
            (DeviceCall{DeviceCall::Declaration, 0, 0, 0, GetLibraryDeclaration(20)}));
  EXPECT_EQ(calls[states.size() + 3],
            (DeviceCall{DeviceCall::VertexShader, 0, 0, 0, GetLibraryVertexShader(20)}));
}

TEST_F(BlobShadows, AShadowIsAFanOfEightTrianglesFiveUnitsUp) {
  BlobShadowEllipse e{};
  BuildBlobShadowEllipse(&e, 180, 60);
  const Vec4 position{100, 40, -30, 1};
  DrawBlobShadow(position, 0.3f, 1.2f, &e);
  ASSERT_EQ(device->Count(DeviceCall::DrawUP), 1u);
  const DeviceCall draw = device->Of({DeviceCall::DrawUP})[0];
  EXPECT_EQ(draw.a, static_cast<DWORD>(D3DPT_TRIANGLEFAN));
  EXPECT_EQ(draw.b, 8u);
  EXPECT_EQ(draw.c, 16u);
  ASSERT_EQ(device->upVertices.size(), 1u);
  // The vertices reach the device byte for byte; position and rotation are carried by the matrix
  // alone.
  EXPECT_EQ(std::memcmp(device->upVertices[0].data(), e.vertices, sizeof e.vertices), 0);

  // c30-c33: transpose of Rx(0.3) Ry(1.2) moved to (100, 35, -30).
  Mat4 world = MatrixMultiply(MatrixRotationX(0.3f), MatrixRotationY(1.2f));
  world.m[3][0] = 100;
  // 40 - 5: the lift is a subtraction because y grows downward.
  world.m[3][1] = 35;
  world.m[3][2] = -30;
  const DeviceCall matrix = device->Of({DeviceCall::VertexConstants})[0];
  EXPECT_EQ(matrix.a, 30u);
  EXPECT_EQ(matrix.b, 4u);
  // Row r of the constants is column r of the matrix, so the translation sits in the fourth float
  // of a row.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(matrix.floats[4 * r + c], world.m[c][r], 1e-5f);

  // Turned only about y: no x rotation.
  device->calls.clear();
  DrawBlobShadowTurned(position, 1.2f, &e);
  const DeviceCall turned = device->Of({DeviceCall::VertexConstants})[0];
  const Mat4 ry = MatrixRotationY(1.2f);
  EXPECT_NEAR(turned.floats[0], ry.m[0][0], 1e-6f);
  // A turn about y leaves the y axis alone, so this diagonal element is 1, and the lifted height
  // 35 stands at the end of the same row.
  EXPECT_NEAR(turned.floats[4 * 1 + 1], 1.0f, 1e-6f);
  EXPECT_NEAR(turned.floats[4 * 1 + 3], 35.0f, 1e-6f);
}

}  // namespace
