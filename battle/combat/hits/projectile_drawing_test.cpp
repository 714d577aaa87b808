// The projectiles' effects as the drawing pass spawns them, the kind 10 and 11 launch light and
// the ground of a menu's battle models. Arrow lists and the drawn models: gl/.
#include <gtest/gtest.h>

#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectile_test_table.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/game_memory.h"
#include "effects/core/effect_pools.h"
#include "render/battle_skeletons.h"
#include "render/lights.h"

namespace {

int LiveEffects() {
  int n = 0;
  for (int k = 0; k < kEffectPoolCount; ++k) n += static_cast<int>(CountEffectRecords(k));
  return n;
}

class ProjectileDrawing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    savedFlags_ = g_BattleFlags;
    g_BattleFlags = BATTLE_STAGE_RUNNING;
    InitCharacterTable();
    AllocateEffectPools();
    ClearEffectAnchors();
  }
  void TearDown() override {
    ClearEffectAnchors();
    FreeEffectPools();
    InitCharacterTable();
    g_MenuModelViewActive = 0;
    g_FlashLight = {};
    g_BattleFlags = savedFlags_;
  }
  static ProjectileRecord* Fire(int kind, Vec4 at = {0, -5000, 0, 1}) {
    const float angles[3] = {0, 0, 0};
    return FireProjectileOfKind(at, angles, kNoProjectileOwner, kind, 1);
  }
  // A tick as the battle runs it: flight, then the tick's drawing pass of view 0.
  static void Tick() {
    UpdateProjectiles();
    DrawProjectiles(0, 0);
    EndProjectileDrawPass();
    AgeEffectAnchors();
  }

  projectile_testing::PlainProjectileTable table_;
  std::uint32_t savedFlags_ = 0;
};

TEST_F(ProjectileDrawing, OneShotEffectsSpawnOnTheFirstPassAtAgeOne) {
  ASSERT_TRUE(AreEffectPoolsAllocated());
  ProjectileRecord* p = Fire(0);
  DrawProjectiles(0, 0);
  EXPECT_EQ(LiveEffects(), 0) << "age 0: not yet";
  UpdateProjectiles();
  ASSERT_EQ(p->age, 1);
  DrawProjectiles(0, 0);
  const int spawned = LiveEffects();
  EXPECT_GT(spawned, 0);
  EXPECT_EQ(p->effectAnchor, -1) << "a one-shot takes no anchor";
  // The second view of a split screen, then a frame drawn again before the next tick.
  DrawProjectiles(2, 0);
  DrawProjectiles(0, 0);
  EXPECT_EQ(LiveEffects(), spawned) << "age 1 seen again: nothing new";
  UpdateProjectiles();
  DrawProjectiles(0, 0);
  EXPECT_LE(LiveEffects(), spawned) << "age 2: nothing new";
}

TEST_F(ProjectileDrawing, AnchoredEffectsSpawnOnlyOnAFreshAnchorWhichFollowsTheProjectile) {
  ProjectileRecord* p = Fire(2);  // wake rings
  DrawProjectiles(0, 0);
  const int anchor = p->effectAnchor;
  ASSERT_GE(anchor, 0);
  const int spawned = LiveEffects();
  EXPECT_GT(spawned, 0);
  for (int t = 0; t < 6; ++t) {
    Tick();
    EXPECT_EQ(p->effectAnchor, anchor) << "kept while refreshed, tick " << t;
  }
  Vec4 at{};
  GetEffectAnchor(anchor, &at);
  EXPECT_FLOAT_EQ(at.z, p->position.z);
  // Unseen for long enough the anchor goes stale: the next pass takes a new one and spawns.
  for (int t = 0; t < 6; ++t) AgeEffectAnchors();
  ASSERT_TRUE(IsEffectAnchorStale(anchor));
  UpdateEffectObjects();
  const int before = LiveEffects();
  DrawProjectiles(0, 0);
  EXPECT_FALSE(IsEffectAnchorStale(p->effectAnchor));
  EXPECT_GT(LiveEffects(), before);
}

TEST_F(ProjectileDrawing, AnchorsPastTheFirstHundredAndTwentySevenAreKept) {
  // The record's anchor field once held a signed byte: anchors above 127 read as "none" and
  // every pass took another.
  for (int i = 0; i < 200; ++i) AllocEffectAnchor();
  ProjectileRecord* p = Fire(2);
  DrawProjectiles(0, 0);
  ASSERT_GE(p->effectAnchor, 200);
  const int anchor = p->effectAnchor;
  DrawProjectiles(0, 0);
  EXPECT_EQ(p->effectAnchor, anchor);
}

TEST_F(ProjectileDrawing, NothingIsSpawnedOnceTheBattleIsDecidedOrBeforeTheStageRuns) {
  for (std::uint32_t flags : {BATTLE_STAGE_RUNNING | BATTLE_ENDING, 0u}) {
    g_BattleFlags = flags;
    ProjectileRecord* p = Fire(2);
    DrawProjectiles(0, 0);
    EXPECT_EQ(p->effectAnchor, -1) << flags;
    EXPECT_EQ(LiveEffects(), 0) << flags;
  }
}

TEST_F(ProjectileDrawing, KindsTenAndElevenLightTheirLaunchForTheirLifetime) {
  struct Case {
    int kind;
    Vec4 colour;
  } cases[] = {{10, {}}, {11, {}}};
  for (Case& c : cases) {
    g_FlashLight = {};
    Fire(c.kind, {30, -40, 50, 1});
    EXPECT_EQ(g_FlashLight.duration, 100) << c.kind;
    EXPECT_FLOAT_EQ(g_FlashLight.radius, 200) << c.kind;
    EXPECT_FLOAT_EQ(g_FlashLight.position.x, 30) << c.kind;
    c.colour = g_FlashLight.colour;
  }
  EXPECT_NE(cases[0].colour.x + 2 * cases[0].colour.y + 4 * cases[0].colour.z,
            cases[1].colour.x + 2 * cases[1].colour.y + 4 * cases[1].colour.z)
      << "presets 2 and 7 differ";
  g_FlashLight = {};
  Fire(0);
  EXPECT_EQ(g_FlashLight.duration, 0);
}

TEST_F(ProjectileDrawing, UnderAMenusBattleModelsTheGroundIsAtZero) {
  std::vector<ProjectileKind> rows(52, ProjectileKind{});
  for (ProjectileKind& k : rows) {
    k.speed = 10;
    k.attack.lastActiveFrame = 100;
  }
  rows[1].flags = kProjectileGroundHugging;
  ASSERT_TRUE(LoadProjectileTableFromBytes(rows.data(), rows.size() * sizeof(ProjectileKind)));
  g_MenuModelViewActive = 1;
  EXPECT_FLOAT_EQ(Fire(1, {0, -150, 0, 1})->position.y, 0);
  InitFieldItems();
  ASSERT_EQ(SpawnFieldItem(0, {0, -500, 0, 1}, 100, kFieldItemHolderNone), 1);
  EXPECT_FLOAT_EQ(GetFieldItem(0)->baseHeight, 0);
  InitFieldItems();
}

}  // namespace
