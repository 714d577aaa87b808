// Heavy hit sparks and an impact burst three ticks old, drawn through the effects' walk on
// OpenGL and read back.
#include <gtest/gtest.h>

#include "battle/stage/stage_test_files.h"
#include "effects/catalogue/gl/catalogue_gl_fixture.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/hit_sparks.h"

namespace {

using HitEffectsGl = catalogue_testing::CatalogueGlTest;

TEST_F(HitEffectsGl, HeavySparksAndAnImpactBurstOnTheScreen) {
  // The burst lands at x 350 on ground 100 up (y grows down, but this view shows world y up
  // the screen); the hit is at (-350, 150).
  const stage_testing::PlacedTerrain ground(stage_testing::FlatTerrain(2, 3, -100.0f));
  ASSERT_NE(SpawnImpactBurst({350, 0, 1000, 1}), nullptr);
  UpdateEffectObjects();
  UpdateEffectObjects();
  SpawnHitSparksHeavy({-350, 150, 1000, 1}, {0, 0, 1, 0});
  UpdateEffectObjects();

  DrawEffectObjects(0, 0);
  const platform::Image f = Frame();
  const int background = 3 * 100;

  // The flash and sparks brighten the hit point and its surroundings.
  EXPECT_GT(Sum(f.Pixel(Px(-350), Py(150))), background + 150);
  int bright = 0;
  // The view keeps world y up the screen: rows run from Py(high y) down to Py(low y).
  for (int y = Py(250); y <= Py(50); ++y)
    for (int x = Px(-450); x <= Px(-250); ++x) bright += Sum(f.Pixel(x, y)) > background + 60;
  EXPECT_GT(bright, 40);

  // The smoke over the burst, alpha blended and dark, darkens part of the background there.
  int darker = 0, brighter = 0;
  for (int y = Py(100); y <= Py(-500); ++y)
    for (int x = Px(150); x <= Px(550); ++x) {
      const int s = Sum(f.Pixel(x, y));
      darker += s < background - 45;
      brighter += s > background + 60;
    }
  EXPECT_GT(darker, 5);
  EXPECT_GT(brighter, 5) << "the flames";

  // Nothing beyond the effects' extent: above and below them, and at the view's sides.
  int stray = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool outside = y < Py(550) || y > Py(-650) || x < Px(-720) || x > Px(720);
      if (outside && Sum(f.Pixel(x, y)) != background) ++stray;
    }
  EXPECT_EQ(stray, 0);
}

}  // namespace
