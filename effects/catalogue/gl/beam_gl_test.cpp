// A streak beam drawn through the effects' walk on OpenGL and read back: it lies along the
// flight line behind its head, as long and as wide as its row says.
#include <gtest/gtest.h>

#include "effects/catalogue/gl/catalogue_gl_fixture.h"
#include "effects/catalogue/projectile_beams.h"

namespace {

using BeamGl = catalogue_testing::CatalogueGlTest;

TEST_F(BeamGl, AStreakBeamLiesAlongItsFlightBehindTheHead) {
  // Flying along +x with the head at (200, 100); a quarter-turn axis spin shows the beam's
  // width to this camera, which looks along the flight's normal.
  const Vec4 head{200, 100, 1000, 1};
  const int anchor = AllocEffectAnchor();
  ASSERT_GE(anchor, 0);
  UpdateEffectAnchor(anchor, head);
  ASSERT_NE(SpawnStreakBeam({1, 0, 0, 0}, anchor, head, 50, 500, 0, 1.5707963f, 0), nullptr);
  UpdateEffectObjects();

  DrawEffectObjects(0, 0);
  const platform::Image f = Frame();
  const int background = 3 * 100;

  // Lit all along the line from the head back 500.
  for (float x = -275; x <= 175; x += 50)
    EXPECT_GT(Sum(f.Pixel(Px(x), Py(head.y))), background + 30) << "x " << x;

  // Nothing beyond its ends nor further than its half width to the side (a pixel is 25 units).
  int stray = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= Px(-300) - 1 && x <= Px(200) + 1 && y >= Py(head.y + 25) - 1 &&
                          y <= Py(head.y - 25) + 1;
      if (!inside && Sum(f.Pixel(x, y)) != background) ++stray;
    }
  EXPECT_EQ(stray, 0);
}

}  // namespace
