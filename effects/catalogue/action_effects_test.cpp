#include "effects/catalogue/action_effects.h"

#include <gtest/gtest.h>

#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/colour_blasts.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"

namespace catalogue_testing {
namespace {

const Vec4 kP{-30, -80, 900, 1};

using ActionEffects = CatalogueTest;

TEST_F(ActionEffects, TheFinishingBlowOpensAColourBlastInTheGroupColour) {
  SpawnFinishingEffect(kP, 1);
  const auto emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(emitters[0]->update, UpdateColourBlastEmitter);
  EXPECT_GT(CountEffectRecords(2), 0u) << "the opening burst";
}

TEST_F(ActionEffects, TheChargeGlowRidesAFreshAnchorOnly) {
  ClearEffectAnchors();
  const int anchor = AllocEffectAnchor();
  ASSERT_GE(anchor, 0);
  SpawnChargeGlow(anchor, kP);
  auto emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(emitters[0]->update, UpdateAnchorGlowEmitter);
  EXPECT_EQ(GetEmitterVariant(emitters[0]), anchor);
  Vec4 at{};
  GetEffectAnchor(anchor, &at);
  EXPECT_FLOAT_EQ(at.z, kP.z);

  ResetPools();
  ClearEffectAnchors();  // the anchor is free again: stale
  SpawnChargeGlow(anchor, kP);
  EXPECT_EQ(CountEffectRecords(3), 0u);
  ClearEffectAnchors();
}

TEST_F(ActionEffects, TheStatusAurasAreTheFirstTwoAttachmentsOnAFreshAnchor) {
  struct Case {
    void (*spawn)(int, const Vec4&);
    EffectEmitterUpdate update;
  };
  for (const Case& c : {Case{SpawnStatusAura0x100, UpdateGlowPulseEmitter},
                        Case{SpawnStatusAura0x800, UpdateSparkShowerEmitter}}) {
    ResetPools();
    ClearEffectAnchors();
    const int anchor = AllocEffectAnchor();
    ASSERT_GE(anchor, 0);
    c.spawn(anchor, kP);
    const auto emitters = Records<EffectEmitter>(3);
    ASSERT_EQ(emitters.size(), 1u);
    EXPECT_EQ(emitters[0]->update, c.update);
    ResetPools();
    ClearEffectAnchors();
    c.spawn(anchor, kP);
    EXPECT_EQ(CountEffectRecords(3), 0u) << "stale anchor";
  }
  ClearEffectAnchors();
}

}  // namespace
}  // namespace catalogue_testing
