// The model aura on its 52nd tick and a vertical halo, drawn through the effects' walk on
// OpenGL and read back.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/gl/catalogue_gl_fixture.h"
#include "effects/catalogue/orbit_auras.h"
#include "effects/core/effect_spawners.h"

namespace {

class AuraGl : public catalogue_testing::CatalogueGlTest {
 public:
  AuraGl() : CatalogueGlTest(0.004f) {}  // 250 units to the view's edge
};

TEST_F(AuraGl, ModelAuraOrbitsItsCentreAndTheHaloRingsItsAnchor) {
  // The aura's centre is 80 below its anchor: (-120, 0). The halo stands round (150, 0),
  // facing the camera (yaw 0).
  const Vec4 auraAt{-120, -80, 1000, 1};
  const Vec4 haloAt{150, 0, 1000, 1};
  const int auraAnchor = AllocEffectAnchor();
  const int haloAnchor = AllocEffectAnchor();
  ASSERT_GE(auraAnchor, 0);
  ASSERT_GE(haloAnchor, 0);
  SpawnModelAuraAt(auraAnchor, auraAt, 0, 0);
  const auto* emitter = reinterpret_cast<EffectEmitter*>(GetEffectListHead(3));
  ASSERT_NE(emitter, nullptr);
  for (int t = 1; t < 52; ++t) {
    UpdateEffectAnchor(auraAnchor, auraAt);
    UpdateEffectObjects();
  }
  UpdateEffectAnchor(auraAnchor, auraAt);
  UpdateEffectAnchor(haloAnchor, haloAt);
  SpawnAnchorHalo(haloAnchor, 0);
  UpdateEffectObjects();  // the aura's tick 52; the beads take their places
  ASSERT_EQ(GetEmitterTick(emitter), 53);

  DrawEffectObjects(0, 0);
  const platform::Image f = Frame();
  const int background = 3 * 100;

  // Every orbit sprite of the aura lights its own place round the aura's centre.
  int orbits = 0;
  for (EffectRecordHeader* r = GetEffectListHead(2); r; r = r->next) {
    const auto* s = reinterpret_cast<const EffectObject*>(r);
    if (s->update != UpdateOrbitRise) continue;
    ++orbits;
    EXPECT_LT(std::hypot(s->centre.x + 120, s->centre.z - 1000), 50.0f);
    EXPECT_GT(Sum(f.Pixel(Px(s->centre.x), Py(s->centre.y))), background + 20)
        << s->centre.x << " " << s->centre.y;
  }
  EXPECT_EQ(orbits, 32);

  // The beads stand on the circle of radius 50 round the halo's anchor; its centre is clear.
  for (int k = -10; k <= 9; ++k) {
    const float a = static_cast<float>(k) * kPi / 10;
    const int x = Px(haloAt.x + 50 * std::sin(a));
    const int y = Py(haloAt.y - 50 * std::cos(a));
    EXPECT_GT(Sum(f.Pixel(x, y)), background + 60) << k;
  }
  for (int y = Py(haloAt.y) - 1; y <= Py(haloAt.y) + 1; ++y)
    for (int x = Px(haloAt.x) - 1; x <= Px(haloAt.x) + 1; ++x)
      EXPECT_EQ(Sum(f.Pixel(x, y)), background) << x << " " << y;

  // Nothing between the two.
  for (int y = 0; y < 64; ++y)
    for (int x = Px(15); x <= Px(70); ++x)
      EXPECT_EQ(Sum(f.Pixel(x, y)), background) << x << " " << y;
}

}  // namespace
