// The area environment's spawns into the effect pools: rain and particle sets up to the area's
// counts, the sky ring and the storm's flash and thunder.
#include <gtest/gtest.h>

#include <vector>

#include "battle/combat/objects/area_environment.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/stage/area_maps.h"
#include "battle/state/battle_session.h"
#include "effects/core/effect_env_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_rain.h"
#include "effects/core/particle_effects_test_fixture.h"

namespace {

// One sound request as the recording player receives it; the position and the last argument are
// dropped because no test checks them.
struct Played {
  int bank, id, volume;
};
std::vector<Played> g_played;
void Record(const Vec4*, int bank, int id, std::int32_t volume, std::int32_t) {
  g_played.push_back({bank, id, volume});
}

class AreaEffects : public effects_testing::ParticleEffectsTest {
 protected:
  void SetUp() override {
    ParticleEffectsTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is tested here
    // before the pools and views are touched.
    if (HasFatalFailure()) return;
    savedMap_ = GetCurrentMapId();
    savedFlags_ = g_BattleFlags;
    g_BattleFlags = 0;
    ResetAreaViews();
    ResetEffectViewCounters();
    g_played.clear();
    savedPlayer_ = SetGimmickSoundPlayer(Record);
  }
  void TearDown() override {
    SetGimmickSoundPlayer(savedPlayer_);
    ResetAreaViews();
    ResetEffectViewCounters();
    SetCurrentMapId(savedMap_);
    g_BattleFlags = savedFlags_;
    ParticleEffectsTest::TearDown();
  }
  static int Count(int pool, EffectObjectUpdate update) {
    int n = 0;
    for (EffectRecordHeader* h = GetEffectListHead(pool); h; h = h->next)
      n += reinterpret_cast<EffectObject*>(h)->update == update && h->state != kEffectFinished;
    return n;
  }
  // Finished records can still be linked in the pool's list, so counting by links alone would
  // include sprites that have already ended.
  static int CountLive(int pool) {
    int n = 0;
    for (EffectRecordHeader* h = GetEffectListHead(pool); h; h = h->next)
      n += h->state != kEffectFinished;
    return n;
  }
  int savedMap_ = 0;
  std::uint32_t savedFlags_ = 0;
  GimmickSoundPlayer savedPlayer_ = nullptr;
};

TEST_F(AreaEffects, ApplySpawnsUpToTheCountsCappedInSplitScreen) {
  SetCurrentMapId(1);
  ApplyAreaEnvironment(5, 0);
  EXPECT_EQ(GetRainSystemCount(0), 30);
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  ResetEffectViewCounters();
  ApplyAreaEnvironment(5, 1);
  EXPECT_EQ(GetRainSystemCount(1), 0);  // the pool's 30 are taken: no endless asking
  // The pools are rebuilt so that view 1 finds room of its own. Resetting the counters alone, as
  // above, leaves the 30 systems of view 0 in place.
  ReleaseEffectPoolVertexBuffers();
  FreeEffectPools();
  AllocateEffectPools();
  CreateEffectPoolVertexBuffers();
  ResetEffectViewCounters();
  ApplyAreaEnvironment(5, 1);
  EXPECT_EQ(GetRainSystemCount(1), 15);
  // Split screen is still on: area 3's 25 falling systems halve to 12, the fraction being dropped.
  ApplyAreaEnvironment(3, 2);
  EXPECT_EQ(GetFallingParticleSystemCount(2), 12);
  ApplyAreaEnvironment(14, 2);
  EXPECT_EQ(GetRisingParticleSystemCount(2), 5);
}

TEST_F(AreaEffects, SkyRingHas72SpritesThatEndWithTheSkyFlag) {
  SetCurrentMapId(4);  // a map with the sky effect
  ApplyAreaEnvironment(6, 0);
  EXPECT_TRUE(GetViewSkyFlag(0));
  const int ring = CountLive(kEffectPoolUnsorted);
  EXPECT_EQ(ring, 72);
  ApplyAreaEnvironment(6, 0);  // flag already set: no second ring
  EXPECT_EQ(CountLive(kEffectPoolUnsorted), 72);
  UpdateEffectObjects();
  EXPECT_EQ(CountLive(kEffectPoolUnsorted), 72);
  ApplyAreaEnvironment(2, 0);  // sky kind 4
  EXPECT_FALSE(GetViewSkyFlag(0));
  // Clearing the flag ends no sprite by itself; the ring notices it at its next update, so the
  // count is read after one.
  UpdateEffectObjects();
  EXPECT_EQ(CountLive(kEffectPoolUnsorted), 0);

  SetCurrentMapId(1);  // no sky effect: no ring even in area 6
  ApplyAreaEnvironment(6, 0);
  EXPECT_FALSE(GetViewSkyFlag(0));
  EXPECT_EQ(CountLive(kEffectPoolUnsorted), 0);
}

TEST_F(AreaEffects, ThunderPlaysOnlyOnceTheFlashHasFaded) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full);
    g_played.clear();
    SpawnStormFlash(full);
    ASSERT_EQ(CountLive(kEffectPoolUnsorted), 1);
    // With a full flash, 255 / 20 gives 12 updates and leaves 15, below the step of 20. With the
    // weaker one, 128 / 5 gives 25 updates and leaves 3, below 5.
    const int ticks = full ? 255 / 20 : 128 / 5;  // while the alpha is not below its step
    for (int t = 0; t < ticks; ++t) UpdateEffectObjects();
    EXPECT_TRUE(g_played.empty());
    EXPECT_EQ(CountLive(kEffectPoolUnsorted), 1);
    // This update finds the alpha below its step and plays the thunder; the one after it must
    // leave no live sprite.
    UpdateEffectObjects();
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].bank, 9);
    EXPECT_EQ(g_played[0].id, 15);
    // The volume varies, so a range from -656 to -56 is accepted instead of one value.
    EXPECT_LE(g_played[0].volume, -56);
    EXPECT_GE(g_played[0].volume, -56 - 600);
    UpdateEffectObjects();
    EXPECT_EQ(CountLive(kEffectPoolUnsorted), 0);
  }
}

}  // namespace
