/*
 * Checks the dust, chip, plume and glow effects by spawning them into emptied pools and driving
 * their update functions by hand. The debris tests follow one sprite through its life or count
 * what a combined spawn leaves behind. The emission tests build a prop and its parts as a local,
 * call an emission function many times, since a single try may spawn nothing, and then sort the
 * sprites by update function, width or view filter. Pools, camera eyes, battle flags and the
 * visible-emitter list are shared state, so the looped cases empty the pools before they count.
 */
#include "effects/catalogue/ground_dust.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "battle/stage/collision_tables.h"
#include "effects/catalogue/catalogue_test_fixture.h"
#include "effects/core/effect_spawners.h"
#include "render/cameras.h"
#include "render/stage_draw_passes.h"

namespace {

using catalogue_testing::CatalogueTest;

// --- debris

TEST_F(CatalogueTest, DustPuffFadesByAFifteenthAndStopsAtZero) {
  // The step is alpha / 15 in whole numbers. 96 gives 6 and is used up on update 16 (16 x 6 = 96);
  // 10 gives 0, so that puff keeps its alpha to the end, which -1 stands for.
  struct Case {
    int alpha, step, zeroOnUpdate;
  } cases[] = {{96, 6, 16}, {10, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    ResetPools();
    EffectObject* s = SpawnDustPuff({0, 0, 0, 1}, 50, 100, 90, 80, c.alpha);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.kind, 1);
    EXPECT_EQ(GetEffectAlphaStep(s), c.step);
    EXPECT_EQ(s->blocks[0][0].colour[0][0], 100);
    int zeroAt = -1;
    // Reaching alpha 0 must not end the sprite: it has to survive 30 updates and finish on the
    // 31st, whatever its alpha.
    for (int n = 1; n <= 30; ++n) {
      s->update(s);
      ASSERT_NE(s->header.state, kEffectFinished) << n;
      if (s->alpha == 0 && zeroAt < 0) zeroAt = n;
    }
    EXPECT_EQ(zeroAt, c.zeroOnUpdate);
    EXPECT_EQ(s->alpha, c.zeroOnUpdate > 0 ? 0 : c.alpha);
    EXPECT_NEAR(s->scale.x, 4.0f, 1e-4f);  // it still grows while unseen
    s->update(s);
    EXPECT_EQ(s->header.state, kEffectFinished);
  }
}

TEST_F(CatalogueTest, FlyingChipsAreThrownUpAndFallBack) {
  for (auto spawn : {SpawnFlyingChip, SpawnFlyingSplinter}) {
    ResetPools();
    EffectObject* s = spawn({0, -100, 0, 1});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.kind, 2);
    const Vec4 v = GetEffectSpriteVelocity(s);
    // Smaller y is higher, so a throw may be level or upward but not downward.
    EXPECT_LE(v.y, 0.0f);
    // Speeds lie from k / 2 up to but not including k: 6 to 12 for a chip, 5 to 10 for a splinter.
    const float k = spawn == SpawnFlyingChip ? 12.0f : 10.0f;
    EXPECT_GE(Length(v), k / 2 - 1e-3f);
    EXPECT_LT(Length(v), k);
    EXPECT_EQ(CallsUntilKilled(s), 31);
    // Thirty live updates take 4 each and leave 8; call 31 kills. Over the same updates gravity
    // adds 24 to the y velocity, more than the fastest upward throw of 12, so the sprite ends up
    // falling.
    EXPECT_EQ(s->alpha, 128 - 30 * 4);
    EXPECT_NEAR(GetEffectSpriteVelocity(s).y, v.y + 30 * 0.8f, 1e-3f);
  }
}

TEST_F(CatalogueTest, TintedCombinationsTakeTheGroundColour) {
  // The tint differs from the starting colour 1, 2, 3 in each channel, so a puff that kept its
  // starting colour cannot pass.
  SetGroundTint(90, 60, 30);
  struct Case {
    const char* name;
    void (*spawn)(const Vec4&);
    float size;
    int alpha, chips, splinters;
  } cases[] = {
      {"tinted", [](const Vec4& p) { SpawnGroundTintedDust(p, 40, 1, 2, 3, 20); }, 40, 20, 0, 0},
      {"with chips", [](const Vec4& p) { SpawnGroundTintedDustWithChips(p, 60, 1, 2, 3, 45, 1); },
       60, 45, 3, 0},
      {"without chips",
       [](const Vec4& p) { SpawnGroundTintedDustWithChips(p, 60, 1, 2, 3, 45, 0); }, 60, 45, 0, 0},
      {"break chips", SpawnBreakDustWithChips, 80, 32, 3, 0},
      {"break splinters", SpawnBreakDustWithSplinters, 80, 32, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPools();
    c.spawn({0, 0, 0, 1});
    const auto puffs = Sprites(1, UpdateDustPuff);
    ASSERT_EQ(puffs.size(), 1u);
    EXPECT_EQ(GetEffectSpriteWidth(puffs[0]), c.size);
    EXPECT_EQ(puffs[0]->alpha, c.alpha);
    const std::uint8_t* rgba = puffs[0]->blocks[0][0].colour[0];
    EXPECT_EQ(rgba[0], 90);
    EXPECT_EQ(rgba[1], 60);
    EXPECT_EQ(rgba[2], 30);
    int chips = 0, splinters = 0;
    // Chips and splinters run the same update function, so the width of 40 is what tells them
    // apart.
    for (EffectObject* s : Sprites(2, UpdateFlyingChip))
      ++(GetEffectSpriteWidth(s) == 40 ? splinters : chips);
    EXPECT_EQ(chips, c.chips);
    EXPECT_EQ(splinters, c.splinters);
  }
}

// --- stage-prop emissions

struct PropBlock {
  StageProp head{};
  StagePropPart parts[3]{};
};
// The emission calls get only the address of head and find the parts behind it, so no padding may
// come between the two.
static_assert(offsetof(PropBlock, parts) == sizeof(StageProp));

// A prop whose parts (all emitters of the class, colliding) stand at `at`.
PropBlock MakeProp(std::uint32_t kind, std::uint64_t flags, int plumeClass, const Vec4& at,
                   std::uint32_t partCount = 1) {
  // All three parts are filled in alike whatever partCount says, so a test can move the ones past
  // the count to a place where a wrong read would show.
  PropBlock b;
  b.head.partCount = partCount;
  b.head.kindAndFlags[0] = kind;
  // The 64-bit flags are stored low word first, after the kind.
  b.head.kindAndFlags[1] = static_cast<std::uint32_t>(flags);
  b.head.kindAndFlags[2] = static_cast<std::uint32_t>(flags >> 32);
  for (StagePropPart& p : b.parts) {
    p.position[0] = at.x;
    p.position[1] = at.y;
    p.position[2] = at.z;
    p.position[3] = 1;
    // The class starts at bit 17, so class 4 becomes 0x80000. The type goes into the upper six
    // bits of its 16-bit word: 26 << 10 = 0x6800.
    p.flags = static_cast<std::uint32_t>(plumeClass) << 17 | kPartCollides;
    p.typeWord = static_cast<std::uint16_t>(kPartTypeEmitter << 10);
  }
  return b;
}

// Fixture for the emission tests. With all five camera eyes at the origin, a part at {0, 0, d} is
// exactly d away from each of them, so z alone sets the distance.
class PropPlumes : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    for (int v = 0; v < 5; ++v) SetCameraEye(v, {0, 0, 0, 1});
  }
  void TearDown() override {
    // The props are locals of the test body and are gone by now, so neither the placed list nor
    // the cached one may go on pointing at them.
    PlaceVisibleEmitters(nullptr, 0);
    ClearStageEffectEmitters();
    CatalogueTest::TearDown();
  }
  static void Show(std::initializer_list<PropBlock*> props) {
    std::vector<StageProp*> list;
    for (PropBlock* p : props) list.push_back(&p->head);
    PlaceVisibleEmitters(list.data(), static_cast<int>(list.size()));
    CacheStageEffectEmitters();
  }
  // Plumes a part at distance d along z gets from `calls` per-view tries.
  static std::vector<EffectObject*> InView(int view, int plumeClass, float d, int calls = 100) {
    // Empty pools make the result come from this call alone. The sprites returned stay in the pool
    // after b is gone.
    ResetPools();
    const PropBlock b = MakeProp(100, 0, plumeClass, {0, 0, d, 1});
    for (int i = 0; i < calls; ++i) SpawnPropPlumeInView(view, &b.parts[0]);
    return Sprites(2, UpdatePropPlume);
  }
};

TEST_F(PropPlumes, StopBitByKindAndTheStoredKindsBit31) {
  // Each plume kind has one flag bit that stops it. For kind 103 that is bit 2: set alone it must
  // prevent plumes, while bit 0 or bit 1 alone must not. Kinds 99 and 107 lie just outside the
  // range 100 to 106.
  struct Case {
    std::uint32_t kind;
    int stopBit;  // -1: the kind takes no plumes
  } cases[] = {{100, 1}, {101, 0}, {102, 1}, {103, 2}, {104, 2},
               {105, 1}, {106, 1}, {99, -1}, {107, -1}};
  for (const Case& c : cases) {
    for (int bit = 0; bit < 3; ++bit) {
      SCOPED_TRACE(::testing::Message() << c.kind << " bit " << bit);
      ResetPools();
      PropBlock b = MakeProp(c.kind, 1u << bit, 0, {0, 0, 500, 1});
      for (int i = 0; i < 60; ++i) EmitPropPlumes(&b.head);
      const bool plumes = c.stopBit >= 0 && c.stopBit != bit;
      EXPECT_EQ(Count(2, UpdatePropPlume) > 0, plumes);
    }
  }
  // Bit 31: the per-view rule takes the kind as stored (none), the motion step clears it.
  PropBlock b = MakeProp(0x80000000u | 100, 0, 0, {0, 0, 500, 1});
  // Taken whole, this kind is 0x80000064, far above 106. The first count must be 0 so that plumes
  // found after the second loop can only come from EmitPropPlumes.
  Show({&b});
  ResetPools();
  for (int i = 0; i < 60; ++i) EmitVisiblePropEffects(4);
  EXPECT_EQ(Count(2, UpdatePropPlume), 0u);
  for (int i = 0; i < 60; ++i) EmitPropPlumes(&b.head);
  EXPECT_GT(Count(2, UpdatePropPlume), 0u);
}

TEST_F(PropPlumes, OnlyEmitterPartsWithinThePartCount) {
  PropBlock b = MakeProp(100, 0, 0, {0, 0, 500, 1}, 2);
  // Part 0 has the wrong type and part 2 lies past the count of 2, so only part 1 at x = 0 may
  // emit. The others stand 10000 to either side, far beyond the limit of 60.
  b.parts[0].typeWord = 25 << 10;
  b.parts[0].position[0] = -10000;
  b.parts[2].position[0] = 10000;  // past the count
  for (int i = 0; i < 60; ++i) EmitPropPlumes(&b.head);
  const auto plumes = Sprites(2, UpdatePropPlume);
  ASSERT_FALSE(plumes.empty());
  for (EffectObject* s : plumes) EXPECT_LE(std::fabs(s->centre.x), 60.0f);  // class 0 jitter
}

TEST_F(PropPlumes, DistanceBandsByClassAndView) {
  // Rows without plumes leave the widths at 0, as there is no sprite to measure. For class 2 at
  // 2000 the bounds are 0.35 x 300 x 1.45 = 152.25 and 0.35 x 450 = 157.5. The view matters too:
  // class 1 at 1000 gets plumes in view 4 but none in view 0.
  struct Case {
    int view, plumeClass;
    float d;
    bool some;
    float minWidth, maxWidth;  // of those spawned
  } cases[] = {
      {0, 1, 1000, false, 0, 0},
      {4, 1, 1000, true, 810, 900},
      {0, 0, 1000, false, 0, 0},
      {0, 4, 1000, true, 40.5f, 45},
      {4, 1, 2000, false, 0, 0},
      {0, 2, 2000, true, 0.35f * 300 * 1.45f, 0.35f * 450},
      {0, 1, 4000, false, 0, 0},
      {0, 3, 4000, true, 0.8f * 200 * 1.45f, 0.8f * 300},
      {0, 1, 5000, true, 810, 900},
      {0, 2, 5000, true, 405, 450},
      {0, 3, 5000, false, 0, 0},
      {0, 4, 5000, false, 0, 0},
      {0, 0, 5000, true, 1.45f * 240, 1.5f * 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "view " << c.view << " class " << c.plumeClass << " at " << c.d);
    const auto plumes = InView(c.view, c.plumeClass, c.d);
    EXPECT_EQ(!plumes.empty(), c.some);
    for (EffectObject* s : plumes) {
      EXPECT_GE(GetEffectSpriteWidth(s), c.minWidth - 1e-3f);
      EXPECT_LE(GetEffectSpriteWidth(s), c.maxWidth + 1e-3f);
      EXPECT_NEAR(GetEffectSpriteHeight(s), 1.5f * GetEffectSpriteWidth(s), 1e-3f);
      EXPECT_EQ(s->viewFilter, c.view);
    }
  }
}

TEST_F(PropPlumes, FarPlumesInSplitScreenOnlyInEventsOrUnderTheKeepingFlags) {
  // View and class stay at 0 and 2, so only the flags and the distance decide. With 0x100 the
  // plumes are gone at 4000 and 5000 but remain at 2000.
  struct Case {
    std::uint32_t flags;
    float d;
    bool some;
  } cases[] = {{0x100, 5000, false},
               {0x100, 4000, false},
               {0x100, 2000, true},
               {BATTLE_EVENT_SCENE | BATTLE_SPLIT_SCREEN, 5000, true},
               {BATTLE_SPLIT_SCREEN | BATTLE_DUEL_RUNNING, 4000, true},
               {BATTLE_SPLIT_SCREEN | BATTLE_JOINT_VALDO, 5000, true},
               {0, 5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.flags << std::dec << " at " << c.d);
    g_BattleFlags = c.flags;
    // Two hundred tries instead of the default 100 make it less likely that a row expecting plumes
    // comes up empty by chance.
    EXPECT_EQ(!InView(0, 2, c.d, 200).empty(), c.some);
  }
}

TEST_F(PropPlumes, AClassFourPlumeRisesOneAndAHalfInEveryBand) {
  for (const float d : {1000.0f, 2000.0f, 4000.0f}) {
    SCOPED_TRACE(d);
    const auto plumes = InView(0, 4, d, 200);
    ASSERT_FALSE(plumes.empty());
    for (EffectObject* s : plumes) {
      // In a plume this work word holds the rise per update, not an angle.
      EXPECT_EQ(s->work[kSpriteWordAngle].f, 1.5f);
      EXPECT_GE(GetEffectSpriteWidth(s), 40.5f - 1e-3f);
      EXPECT_LE(GetEffectSpriteWidth(s), 45.0f + 1e-3f);
    }
  }
}

TEST_F(PropPlumes, APlumeFadesInTo126AndOutTo14) {
  const PropBlock b = MakeProp(100, 0, 2, {0, 0, 0, 1});
  EffectObject* s = nullptr;
  // A try may return null, so it is repeated until one plume exists.
  for (int i = 0; i < 50 && !s; ++i) s = SpawnPropPlume(&b.parts[0]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->alpha, 0);
  EXPECT_EQ(s->viewFilter, 8);
  EXPECT_EQ(s->work[kSpriteWordAngle].f, 15.0f);  // 300 x 0.05
  EXPECT_TRUE(s->flags & kEffectGuardBandTest);
  const float y = s->centre.y;
  int peak = 0;
  for (int n = 1; n <= 30; ++n) {
    s->update(s);
    // The explicit int is needed because alpha is narrower than peak and std::max wants one type.
    peak = std::max<int>(peak, s->alpha);
  }
  EXPECT_EQ(peak, 126);
  EXPECT_EQ(s->alpha, 14);
  EXPECT_NEAR(s->centre.y, y - 30 * 15, 1e-2f);
  s->update(s);
  EXPECT_EQ(s->header.state, kEffectFinished);
}

// Kept as the game has it: kind 104 emits from its motion step and again per rendered view.
TEST_F(PropPlumes, KindOneHundredFourEmitsTwice) {
  PropBlock b = MakeProp(104, 0, 0, {0, 0, 500, 1});
  Show({&b});
  for (int i = 0; i < 60; ++i) {
    EmitPropPlumes(&b.head);
    EmitVisiblePropEffects(4);
  }
  int perView = 0, everyView = 0;
  // The filter separates the two sources: the per-view call marks its plumes with view 4, the
  // motion-step call does not.
  for (EffectObject* s : Sprites(2, UpdatePropPlume)) ++(s->viewFilter == 4 ? perView : everyView);
  EXPECT_GT(perView, 0);
  EXPECT_GT(everyView, 0);
}

TEST_F(PropPlumes, ADestroyedKind105GlowsOnlyWhileItsFirstPartCollides) {
  for (const bool collides : {true, false}) {
    SCOPED_TRACE(collides);
    ResetPools();
    // Bit 1 is the stop bit of kind 105, so no plume may appear beside the glow. The part's y of
    // -10 less a lift of 50 gives the -60 expected below.
    PropBlock b = MakeProp(105, 1u << 1, 0, {0, -10, 500, 1});
    if (!collides) b.parts[0].flags &= ~kPartCollides;
    Show({&b});
    for (int i = 0; i < 100; ++i) EmitVisiblePropEffects(4);
    EXPECT_EQ(Count(2, UpdatePropPlume), 0u);
    const auto glows = Sprites(2, UpdatePropGlow);
    EXPECT_EQ(!glows.empty(), collides);
    for (EffectObject* s : glows) {
      EXPECT_EQ(s->centre.y, -60.0f);
      EXPECT_EQ(GetEffectSpriteWidth(s), 100.0f);
      EXPECT_EQ(s->alpha, 125);
      EXPECT_EQ(s->viewFilter, 8);
    }
    if (!glows.empty()) {
      // Sixty updates take 2 each, which leaves 5 of 125, and call 61 kills.
      EXPECT_EQ(CallsUntilKilled(glows[0]), 61);
      EXPECT_EQ(glows[0]->alpha, 125 - 120);
    }
  }
}

TEST_F(PropPlumes, TheVisibleListIsReadForAtMost32Props) {
  // Kind 107 glows but takes no plumes, so the glow count is bounded by the number of props read.
  PropBlock b = MakeProp(107, 0, 0, {0, 0, 500, 1});
  Show({&b});
  std::vector<StageProp*> many(1000, &b.head);  // the traversal keeps 32
  PlaceVisibleEmitters(many.data(), static_cast<int>(many.size()));
  EmitVisiblePropEffects(0);
  EXPECT_LE(Count(2, UpdatePropGlow), 32u);
  // The traversal still holds the placed props here, so a count of 0 shows that emission depends
  // on the cached list.
  ClearStageEffectEmitters();
  ResetPools();
  EmitVisiblePropEffects(0);
  EXPECT_EQ(Count(2, UpdatePropGlow), 0u);
}

}  // namespace
