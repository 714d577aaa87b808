/*
 * Checks that each action effect name opens the intended look, at the intended place and in the
 * right number. The tests call a spawner, then read the pools back: emitters are looked up in pool
 * 3 and sprites in pools 1 and 2, and a record is recognised by its update function. Pools and
 * anchors are shared between calls, so tests reset them before counting again, and anchored
 * effects are tried once on a fresh anchor and once on a stale one.
 */
#include "effects/catalogue/action_effects.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "battle/state/character_table.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/catalogue/colour_blasts.h"
#include "effects/catalogue/ground_bursts.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/orbit_auras.h"
#include "effects/catalogue/projectile_beams.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"

namespace catalogue_testing {
namespace {

// The coordinates all differ and none is zero, so a mixed-up axis or a point left at the origin
// shows in the comparisons.
const Vec4 kActionAt{-30, -80, 900, 1};

using ActionEffects = CatalogueTest;

// The emitter is expected at once, and pool 2 must already hold sprites before any update has run,
// so the opening burst belongs to the spawn call itself.
TEST_F(ActionEffects, TheFinishingBlowOpensAColourBlastInTheGroupColour) {
  SpawnFinishingEffect(kActionAt, 1);
  const auto emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(emitters[0]->update, UpdateColourBlastEmitter);
  EXPECT_GT(CountEffectRecords(2), 0u) << "the opening burst";
}

TEST_F(ActionEffects, TheChargeGlowRidesAFreshAnchorOnly) {
  ClearEffectAnchors();
  const int anchor = AllocEffectAnchor();
  ASSERT_GE(anchor, 0);
  SpawnChargeGlow(anchor, kActionAt);
  auto emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(emitters[0]->update, UpdateAnchorGlowEmitter);
  EXPECT_EQ(GetEmitterVariant(emitters[0]), anchor);
  Vec4 at{};
  // The anchor was allocated without a position, so finding the z of kActionAt in it shows that
  // the spawn call wrote the point.
  GetEffectAnchor(anchor, &at);
  EXPECT_FLOAT_EQ(at.z, kActionAt.z);

  // The first emitter has to go before the second attempt, otherwise the count of 0 below could
  // not hold even when the stale anchor is refused.
  ResetPools();
  ClearEffectAnchors();  // the anchor is free again: stale
  SpawnChargeGlow(anchor, kActionAt);
  EXPECT_EQ(CountEffectRecords(3), 0u);
  ClearEffectAnchors();
}

// Each per-state aura is one emitter on its anchor: the attachment table's entry it stands in,
// or the converging streaks; none on a stale anchor.
TEST_F(ActionEffects, TheStateAurasAreTheirAttachmentsOnAFreshAnchor) {
  // One row pairs a spawner with the update function its emitter must carry. Several rows share
  // UpdateIdleAuraEmitter, so idleVariant is needed to tell those looks apart.
  struct Case {
    void (*spawn)(int, const Vec4&);
    EffectEmitterUpdate update;
    int idleVariant;  // -1: not an idle aura
  };
  const Case cases[] = {
      {SpawnStatusAura0x100, UpdateGlowPulseEmitter, -1},
      {SpawnStatusAura0x800, UpdateSparkShowerEmitter, -1},
      {SpawnValdoChargeAura, UpdateConvergingStreakEmitter, -1},
      {SpawnValdoFullAura, UpdateIdleAuraEmitter, 0},
      {SpawnLowLifeValdoAura, UpdateIdleAuraEmitter, 1},
      {SpawnSpecialReadyAura, UpdateIdleAuraEmitter, 2},
      {SpawnVolunteerAura, UpdateIdleAuraEmitter, 0},
      {SpawnAiAura, UpdateIdleAuraEmitter, 0},
  };
  for (const Case& c : cases) {
    // c refers to an element of the array itself, so the pointer difference is the row index and a
    // failure names the row.
    SCOPED_TRACE(&c - cases);
    ResetPools();
    ClearEffectAnchors();
    const int anchor = AllocEffectAnchor();
    ASSERT_GE(anchor, 0);
    c.spawn(anchor, kActionAt);
    // Only pool 3 is read: the 0x800 aura also starts a screen glow, but that sprite goes to pool
    // 0 and leaves the emitter count at one.
    const auto emitters = Records<EffectEmitter>(3);
    ASSERT_EQ(emitters.size(), 1u);
    EXPECT_EQ(emitters[0]->update, c.update);
    // The kind word is compared for idle auras alone, since the other rows have no variant to
    // expect.
    if (c.idleVariant >= 0) {
      EXPECT_EQ(emitters[0]->work[kEmitterWordKind].i, c.idleVariant);
    }
    Vec4 at{};
    GetEffectAnchor(anchor, &at);
    EXPECT_FLOAT_EQ(at.z, kActionAt.z) << "the anchor is refreshed with the point";
    // Both resets are needed: the first removes the emitter just checked, the second makes the
    // same anchor index stale for the repeated call.
    ResetPools();
    ClearEffectAnchors();
    c.spawn(anchor, kActionAt);
    EXPECT_EQ(CountEffectRecords(3), 0u) << "stale anchor";
  }
  // Leaves no anchor allocated for whichever test runs next.
  ClearEffectAnchors();
}

TEST_F(ActionEffects, TheCharactersOneShotsOpenTheirLooksAtThePoint) {
  ResetPools();
  SpawnAction111Effect(kActionAt);
  ASSERT_EQ(Count(2, UpdateShardFlash), 1u);
  EXPECT_FLOAT_EQ(Sprites(2, UpdateShardFlash)[0]->centre.z, kActionAt.z);

  // The shard flash may stay where it is, because it sits in pool 2 and the emitters are read from
  // pool 3.
  SpawnContestEffect(kActionAt);
  auto emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(emitters[0]->update, UpdateFireColumn);
  EXPECT_FLOAT_EQ(GetEmitterPoint(emitters[0], 0).x, kActionAt.x);

  // The valdo shot's burst takes the group colour as its type; colours past 2 are type 3.
  for (const int colour : {1, 5}) {
    // Each colour starts from empty pools, so the single emitter found belongs to this call and
    // not to the contest or the previous colour.
    ResetPools();
    SpawnValdoShotEffect(kActionAt, colour);
    emitters = Records<EffectEmitter>(3);
    ASSERT_EQ(emitters.size(), 1u);
    EXPECT_EQ(emitters[0]->update, UpdateTypedSparkBurst);
    EXPECT_EQ(GetEmitterVariant(emitters[0]), colour == 1 ? 1 : 3);
  }
}

// The flash is expected as one sprite in pool 2, and both x and z are compared so that the muzzle
// point is known to arrive unswapped.
TEST_F(ActionEffects, TheChargeShotFlashesAtTheMuzzle) {
  SpawnChargeShotEffect(kActionAt);
  const auto flashes = Sprites(2, UpdateHitFlash);
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_FLOAT_EQ(flashes[0]->centre.x, kActionAt.x);
  EXPECT_FLOAT_EQ(flashes[0]->centre.z, kActionAt.z);
}

TEST_F(ActionEffects, TheGetUpEffectRisesInRingsFromTheFeet) {
  InitCharacterTable();
  CharacterRecord* c = GetCharacterRecord(9);
  c->root.translation[0] = kActionAt.x;
  c->root.translation[1] = kActionAt.y;
  c->root.translation[2] = kActionAt.z;
  // The centre is put at the origin, away from the root, so rings built on the centre instead of
  // the feet would fail the height checks.
  c->centre = Vec4{0, 0, 0, 1};
  SpawnGetUpEffect(9);
  const auto rings = Sprites(2, UpdateOrbitTurn);
  ASSERT_EQ(rings.size(), 3u * 8u * 2u) << "three storeys of eight, each with its glow";
  // Heights are gathered as plain numbers, and y grows downwards: the largest y, -80, is the
  // storey at the feet, and the smallest, -80 - 120 = -200, is the top one.
  float lowest = 1e9f, highest = -1e9f;
  for (EffectObject* s : rings) {
    lowest = std::min(lowest, s->centre.y);
    highest = std::max(highest, s->centre.y);
  }
  EXPECT_FLOAT_EQ(highest, kActionAt.y) << "the lowest storey stands on the feet";
  EXPECT_FLOAT_EQ(lowest, kActionAt.y - 120);
  ResetPools();
  // Character -1 has no record, so after the reset pool 2 must stay empty.
  SpawnGetUpEffect(-1);
  EXPECT_EQ(CountEffectRecords(2), 0u);
  // Puts the shared character table back to its initial state, as the test wrote into record 9.
  InitCharacterTable();
}

TEST_F(ActionEffects, TheValdoFullEffectIsTheSpiralColumnAtTheCharacter) {
  InitCharacterTable();
  // Only the centre is set here, as that is the field the spiral column is placed by.
  GetCharacterRecord(7)->centre = kActionAt;
  SpawnValdoFullEffect(7);
  EXPECT_EQ(Count(2, UpdateSpiralWisp), 5u);
  EXPECT_EQ(Count(2, UpdateSpiralRing), 1u);
  EXPECT_EQ(Count(2, UpdateSpiralBlade), 4u);
  for (EffectObject* s : Sprites(2, UpdateSpiralRing)) EXPECT_FLOAT_EQ(s->centre.x, kActionAt.x);
  ResetPools();
  SpawnValdoFullEffect(-1);
  // One index lies below the table and one far above it, so both ends of the range check are
  // covered.
  SpawnValdoFullEffect(100000);
  EXPECT_EQ(CountEffectRecords(2), 0u) << "no character, no effect";
  InitCharacterTable();
}

TEST_F(ActionEffects, AnchoredLooksStartOnAFreshAnchorOnly) {
  ClearEffectAnchors();
  const int anchor = AllocEffectAnchor();
  ASSERT_GE(anchor, 0);
  // Colour 2 and model 23 are different numbers so that the two work words checked below cannot be
  // swapped unnoticed.
  SpawnStatusAura0x8000(anchor, kActionAt, 2, 23);
  auto emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(emitters[0]->update, UpdateModelAura);
  EXPECT_EQ(emitters[0]->work[kEmitterWordKind].i, 2);
  EXPECT_EQ(emitters[0]->work[kEmitterWordModel].i, 23);

  // Resetting the pools leaves the anchor allocated, so the second effect can start on the same
  // fresh anchor.
  ResetPools();
  SpawnElementGlow3(anchor, kActionAt);
  emitters = Records<EffectEmitter>(3);
  ASSERT_EQ(emitters.size(), 1u);
  EXPECT_EQ(emitters[0]->update, UpdateElementTrailEmitter);
  EXPECT_EQ(GetEmitterVariant(emitters[0]), anchor);

  ResetPools();
  ClearEffectAnchors();
  SpawnStatusAura0x8000(anchor, kActionAt, 2, 23);
  SpawnElementGlow3(anchor, kActionAt);
  EXPECT_EQ(CountEffectRecords(3), 0u) << "stale anchor";
}

// Nine in ten of 200 calls is 180 motes on average. The lower bound leaves room for chance, and
// the upper bound of 200 fails if the gate lets every call through.
TEST_F(ActionEffects, TheHeldStateShedsAnOrbitMoteNineCallsInTen) {
  int motes = 0;
  for (int n = 0; n < 200; ++n) {
    // With the pools emptied on each pass, Count gives only this call's mote, and a filling pool
    // cannot hold the total down.
    ResetPools();
    SpawnHeldStateEffect(kActionAt);
    motes += static_cast<int>(Count(1, UpdateOrbitMote));
  }
  EXPECT_GT(motes, 160);
  EXPECT_LT(motes, 200);
}

TEST_F(ActionEffects, EachElementShedsItsOwnSparks) {
  struct Case {
    void (*spawn)(const Vec4&);
    // The flags name the sprite kinds that must appear, and a false one must be absent. Elements 1
    // and 6 both expect puffs alone, so this table does not tell those two apart.
    bool wisp, puff, shard, flare;
  };
  for (const Case& c : {Case{SpawnElementEffect0, true, false, false, false},
                        Case{SpawnElementEffect1, false, true, false, false},
                        Case{SpawnElementEffect4, false, true, true, false},
                        Case{SpawnElementEffect5, false, true, false, true},
                        Case{SpawnElementEffect6, false, true, false, false}}) {
    ResetPools();
    // The sparks are chance-gated, so one call proves nothing; forty calls give each kind many
    // chances to appear before its presence or absence is judged.
    for (int n = 0; n < 40; ++n) c.spawn(kActionAt);
    EXPECT_EQ(Count(2, UpdateRisingWisp) > 0, c.wisp);
    EXPECT_EQ(Count(2, UpdateDriftPuff) > 0, c.puff);
    EXPECT_EQ(Count(2, UpdateThrownShard) > 0, c.shard);
    // A flare is accepted from pool 1 or pool 2, hence the sum before the comparison.
    EXPECT_EQ(Count(2, UpdateFlatFlare) + Count(1, UpdateFlatFlare) > 0, c.flare);
  }
}

}  // namespace
}  // namespace catalogue_testing
