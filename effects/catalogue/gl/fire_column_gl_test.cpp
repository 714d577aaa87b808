// A fire column two ticks old, drawn through the effects' walk on OpenGL, seen from the side
// and read back.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/gl/catalogue_gl_fixture.h"

namespace {

class FireColumnGl : public catalogue_testing::CatalogueGlTest {
 public:
  FireColumnGl() : CatalogueGlTest(0.0025f) {}
};

TEST_F(FireColumnGl, LitOnlyWithinTheReachOfItsTallestTongue) {
  const Vec4 base{-60, -40, 1000, 1};
  ASSERT_NE(SpawnFireColumn(base), nullptr);
  UpdateEffectObjects();
  UpdateEffectObjects();

  DrawEffectObjects(0, 0);
  const platform::Image f = Frame();
  const int background = 3 * 100;
  // The tallest tongue is 200 long at 1.5 times its size at most; a pixel's own width and a
  // tongue's half width are the slack.
  const float reach = 200 * 1.5f;
  const float pixel = 1 / (32 * viewScale);
  int lit = 0, stray = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      if (Sum(f.Pixel(x, y)) == background) continue;
      ++lit;
      // The view shows world y up the screen.
      const float wx = ((static_cast<float>(x) + 0.5f) / 32 - 1) / viewScale;
      const float wy = (1 - (static_cast<float>(y) + 0.5f) / 32) / viewScale;
      if (std::hypot(wx - base.x, wy - base.y) > reach + 2 * pixel) ++stray;
    }
  EXPECT_GT(lit, 60);
  EXPECT_EQ(stray, 0);
  EXPECT_GT(Sum(f.Pixel(Px(base.x), Py(base.y))), background);
}

}  // namespace
