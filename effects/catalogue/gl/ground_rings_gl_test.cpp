// A ground-burst ring and a spiral-column ring lying flat, one tick old, seen from a camera
// raised above the ground and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/catalogue/gl/catalogue_gl_fixture.h"
#include "effects/catalogue/ground_bursts.h"

namespace {

class GroundRingsGl : public catalogue_testing::CatalogueGlTest {
 public:
  GroundRingsGl() : CatalogueGlTest(0.002f) {}  // 500 units to the view's edge

 protected:
  // Camera 0 turned about the point (0, 0, 1000) so that it looks down on the ground plane
  // y = 0 at `pitch`; the projection stays the fixture's scaling.
  void RaiseCamera(float pitch) {
    Mat4 toPoint = MatrixIdentity(), back = MatrixIdentity();
    toPoint.m[3][2] = -1000;
    back.m[3][2] = 1000;
    const Mat4 view = MatrixMultiply(MatrixMultiply(toPoint, MatrixRotationX(pitch)), back);
    const Mat4 projection = MatrixScaling(viewScale, viewScale, 0.0001f);
    viewProjection = MatrixMultiply(view, projection);
    CameraRecord& camera = g_Cameras[0];
    camera.pitch = pitch;
    camera.view.viewProjection = viewProjection;
    g_CameraViewMatrices[0] = g_CameraViews[0] = view;
    g_CameraProjections[0] = projection;
    g_CameraCullMatrices[0] = viewProjection;
    SetCameraShaderConstants(0);
    // Black behind the rings, so their colour shows however faint.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
              D3D_OK);
  }
  // The pixel a world point lands on (column, row; row 0 at the top, view y up).
  void Pixel(const Vec4& p, float* x, float* y) const {
    const Vec4 c = Vec4Transform(p, viewProjection);
    *x = (c.x / c.w + 1) * 32;
    *y = (1 - c.y / c.w) * 32;
  }
  // Checks that the pixels inside the flat square of half side h round `at` are lit and the
  // ones a pixel or more outside it are not.
  void ExpectFlatSquare(const platform::Image& f, const Vec4& at, float h, const char* name) {
    SCOPED_TRACE(name);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const float dx : {-h, h})
      for (const float dz : {-h, h}) {
        float x = 0, y = 0;
        Pixel({at.x + dx, at.y, at.z + dz, 1}, &x, &y);
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    // Seen from above the square is a rectangle: x from the side, y from the depth.
    ASSERT_GT(x1 - x0, 6.0f);
    ASSERT_GT(y1 - y0, 4.0f);
    int lit = 0, inside = 0;
    for (int y = static_cast<int>(y0) - 3; y <= static_cast<int>(y1) + 3; ++y)
      for (int x = static_cast<int>(x0) - 3; x <= static_cast<int>(x1) + 3; ++x) {
        if (x < 0 || y < 0 || x >= 64 || y >= 64) continue;
        const float cx = x + 0.5f, cy = y + 0.5f;
        const int s = Sum(f.Pixel(x, y));
        if (cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1) {
          ++inside;
          lit += s > 60;
        } else if (cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1) {
          EXPECT_EQ(s, 0) << "outside at " << x << " " << y;
        }
      }
    EXPECT_GT(inside, 10);
    EXPECT_EQ(lit, inside);
  }

  Mat4 viewProjection{};
};

TEST_F(GroundRingsGl, FlatRingsCoverTheirProjectionAndStopAtItsEdges) {
  RaiseCamera(0.6f);
  if (HasFatalFailure()) return;
  const Vec4 burstAt{-220, 0, 1000, 1};
  const Vec4 spiralAt{230, 0, 1000, 1};
  ASSERT_NE(SpawnBurstRing(burstAt), nullptr);
  ASSERT_NE(SpawnSpiralRing(spiralAt), nullptr);
  UpdateEffectObjects();

  DrawEffectObjects(0, 0);
  const platform::Image f = Frame();
  // One tick grown: 300 x (1 + 1/6) and 150 x 1.5.
  ExpectFlatSquare(f, burstAt, 150 * 1.16666f, "burst ring");
  ExpectFlatSquare(f, spiralAt, 75 * 1.5f, "spiral ring");
  // Nothing between them.
  float xl = 0, xr = 0, y = 0;
  Pixel({-220 + 180, 0, 1000, 1}, &xl, &y);
  Pixel({230 - 115, 0, 1000, 1}, &xr, &y);
  for (int x = static_cast<int>(xl) + 1; x < static_cast<int>(xr); ++x)
    for (int row = 0; row < 64; ++row) EXPECT_EQ(Sum(f.Pixel(x, row)), 0) << x << " " << row;
}

}  // namespace
