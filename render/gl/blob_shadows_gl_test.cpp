// Blob shadows drawn on OpenGL over a white ground and read back.
#include <gtest/gtest.h>

#include <string>

#include "render/blob_shadows.h"
#include "render/gl/model_draw_gl_fixture.h"

namespace {

// The ground's height does not matter; raw fog 1 leaves the shadow's alpha as its vertices hold
// it.
class BlobShadowsGl : public render_gl_testing::ModelDrawGlTest {
 protected:
  void SetUp() override { SetUpModelDrawing(0.0f); }
};

TEST_F(BlobShadowsGl, ShadowIsDarkestAtTheCentreAndLeavesTheGroundPastTheRim) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0),
            D3D_OK);
  BlobShadowEllipse round{};
  BuildBlobShadowEllipse(&round, 60, 60);
  BeginBlobShadowPass(0);
  DrawBlobShadowTurned({0, 0, 0, 1}, 0.0f, &round);
  const platform::Image img = Frame();
  auto grey = [&](int x, int y) { return static_cast<int>(img.Pixel(x, y)[0]); };

  // Alpha 0xC0 over white at the centre; lighter outwards; the radius of 60 is 19.2 pixels.
  EXPECT_NEAR(grey(32, 32), 255 - 0xC0, 4);
  EXPECT_EQ(img.Pixel(32, 32)[1], img.Pixel(32, 32)[0]);  // black blended: grey
  int previous = grey(32, 32);
  for (int r = 4; r <= 16; r += 4) {
    EXPECT_GT(grey(32 + r, 32), previous) << r;
    previous = grey(32 + r, 32);
    EXPECT_NEAR(grey(32 - r, 32), grey(32 + r, 32), 4) << r;
    EXPECT_NEAR(grey(32, 32 - r), grey(32 + r, 32), 4) << r;
  }
  for (auto [x, y] : {std::pair{32 + 21, 32},
                      {32 - 21, 32},
                      {32, 32 + 21},
                      {32, 32 - 21},
                      {32 + 16, 32 + 16},
                      {2, 2}}) {
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    EXPECT_EQ(grey(x, y), 255);
    EXPECT_EQ(img.Pixel(x, y)[2], 255);
  }
}

TEST_F(BlobShadowsGl, AnOvalReachesItsFullDepthOnlyAtFortyFiveDegrees) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0),
            D3D_OK);
  // a = 60, b = 40: the rim point at 45 degrees lies at (28.3, 42.4), ahead-right (up the
  // screen is ahead); at 90 and 135 degrees half as deep, (0, 30) and (-28.3, 21.2).
  BlobShadowEllipse oval{};
  BuildBlobShadowEllipse(&oval, 60, 40);
  BeginBlobShadowPass(0);
  DrawBlobShadowTurned({0, 0, 0, 1}, 0.0f, &oval);
  const platform::Image img = Frame();
  auto grey = [&](int x, int y) { return static_cast<int>(img.Pixel(x, y)[0]); };
  struct Probe {
    int x, y;
    bool shaded;
    const char* where;
  } probes[] = {
      {38, 22, true, "ahead-right at (18.75, 31.25)"},
      {26, 22, false, "its mirror ahead-left"},
      {32, 25, true, "ahead at 21.9"},
      {32, 21, false, "ahead at 34.4"},
      {32, 40, true, "behind at 25"},
      {32, 43, false, "behind at 34.4"},
      {43, 32, true, "across at 34.4"},
      {46, 32, false, "across at 43.8"},
  };
  for (const Probe& p : probes) {
    if (p.shaded)
      EXPECT_LT(grey(p.x, p.y), 250) << p.where;
    else
      EXPECT_EQ(grey(p.x, p.y), 255) << p.where;
  }
}

}  // namespace
