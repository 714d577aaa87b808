/*
 * Spawns a table of effects forty times over and checks the range of the roll angle they start
 * with. The spawn functions are wrapped to one signature, so a single loop can drive them all and
 * a trace names the one that fails. The fixture seeds the generator, which makes the draws
 * repeatable.
 */
#include "effects/catalogue/catalogue_draws.h"

#include <gtest/gtest.h>

#include <functional>

#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/ground_impacts.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/projectile_beams.h"
#include "effects/catalogue/smoke_puffs.h"

namespace catalogue_testing {
namespace {

const Vec4 kDrawAt{20, -100, 1500, 1};

using CatalogueHalfTurns = AnchoredCatalogueTest;

// The second half of the catalogue turns its sprites by rand x pi / 32767 (0..pi), not by the
// first half's -pi..0: over many draws every start angle lies in [0, pi] and some pass pi / 2.
TEST_F(CatalogueHalfTurns, EverySpinOfARandomHalfTurnStartsBetweenZeroAndPi) {
  struct Case {
    const char* name;
    // The anchor comes in as an argument, so the lambdas need no capture; the orbiting head alone
    // uses it.
    std::function<EffectObject*(int anchor)> spawn;
  };
  const Case cases[] = {
      {"thrown shard", [](int) { return SpawnThrownShard(kDrawAt); }},
      {"small shard", [](int) { return SpawnSmallShard(kDrawAt); }},
      {"falling ember", [](int) { return SpawnFallingEmber(kDrawAt); }},
      {"thrown clod", [](int) { return SpawnThrownClod(kDrawAt, 27, 7.5f, 5); }},
      {"drifting smoke", [](int) { return SpawnDriftingSmoke(kDrawAt); }},
      {"drift puff", [](int) { return SpawnDriftPuff(kDrawAt, 70, 12, 80); }},
      {"tinted puff", [](int) { return SpawnTintedPuff(kDrawAt, 70, 2, 60); }},
      {"blue tint puff", [](int) { return SpawnBlueTintPuff(kDrawAt, 70, 19, 35); }},
      {"quick puff", [](int) { return SpawnQuickPuff(kDrawAt, 100, 12, 200); }},
      {"lingering puff", [](int) { return SpawnLingeringPuff(kDrawAt, 50, 14, 32); }},
      {"dark smoke", [](int) { return SpawnDarkSmoke(kDrawAt); }},
      {"orbiting head", [](int a) { return SpawnOrbitingHead(kDrawAt, a); }},
      {"flame base", [](int) { return SpawnFlameBase(kDrawAt); }},
      {"stream puff", [](int) { return SpawnStreamPuff({0, 0, 1, 0}, 0); }},
      {"stream fleck", [](int) { return SpawnStreamFleck({0, 0, 1, 0}, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both start at the far end of the range, so the first sprite replaces them.
    float least = kPi, most = 0;
    for (int i = 0; i < 40; ++i) {
      // Fresh pools keep earlier spawns from using up the records.
      ResetPools();
      EffectObject* s = c.spawn(anchor);
      ASSERT_NE(s, nullptr);
      least = std::min(least, s->rotation.z);
      most = std::max(most, s->rotation.z);
    }
    EXPECT_GE(least, 0.0f);
    // 32767 times the factor is about 3.1415928, a hair above pi, hence the tolerance.
    EXPECT_LE(most, kPi + 1e-5f);
    // This fails if angles stay in the lower half, which the range checks alone would accept.
    EXPECT_GT(most, kPi / 2);
  }
}

}  // namespace
}  // namespace catalogue_testing
