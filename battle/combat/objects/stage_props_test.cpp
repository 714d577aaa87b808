/*
 * Checks the prop rules and the motions they start by building small props in memory, hitting them
 * and stepping the stage tick by tick. StageProps sets up the models, object slots, seed and
 * difficulty that the other fixtures build on; StageMotions adds loose pieces, TreeCrowns a crown
 * with a known box, LeafSpawners a spawner and a calm wind. MakeProp reuses a single block of
 * memory, so one such prop lives at a time, and tests over several cases must clear jobs or state
 * between them. Expected values are mostly worked out from the motion formulas rather than copied.
 */
#include "battle/combat/objects/stage_props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/combat/combat_battle_state.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/hazard_test_targets.h"
#include "battle/combat/hits/projectile_test_table.h"
#include "battle/combat/objects/gimmick_test_files.h"
#include "battle/combat/objects/prop_sound_test_fixture.h"
#include "battle/combat/objects/stage_object_motions.h"
#include "battle/combat/stage_object_parts.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_model_test_files.h"
#include "battle/stage/stage_models.h"
#include "battle/stage/stage_objects.h"
#include "battle/stage/stage_sway.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/campaign_progress.h"
#include "core/delayed_callbacks.h"
#include "core/draw/draw_test_fixture.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "render/pose_records.h"
#include "render/stage_draw_passes.h"
#include "save/save_options.h"
#include "save/save_record.h"

namespace {

using namespace stage_model_testing;

// Negative y is up, so this point lies 40 above the origin.
constexpr Vec4 kHitPoint{10.0f, -40.0f, 10.0f, 1.0f};
// The downward y of 10 is there to be mirrored: debris has to fly upward all the same.
constexpr Vec4 kHitVector{30.0f, 10.0f, 0.0f, 0.0f};

// Stage model 0 has three parts, 1 two.
class StageProps : public draw_testing::DrawDeviceTest {
 protected:
  void SetUp() override {
    DrawDeviceTest::SetUp();
    // A fatal failure in the base set-up does not stop this function by itself, so it is asked for
    // before anything is built on it.
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    // One strip serves as the mesh of both models; the tests care about the number of parts, not
    // their shape.
    const auto strip = Unpacked(VertexStrip(4, true));
    TestModel three;
    for (int k = 0; k < 3; ++k)
      three.parts.push_back({10.0f * static_cast<float>(k), -5.0f, 1.0f, 1.0f, 1.0f, {0}});
    three.meshes = {strip};
    TestModel two;
    two.parts = {TestPart{0, 0, 0, 1, 1.0f, {0}}, TestPart{1, 1, 1, 1, 1.0f, {0}}};
    two.meshes = {strip};
    const Bytes s11 = BuildStageModelSection({three, two}, 2, {0, 1});
    // Models and prop are taken from the game heaps, which is why CreateGameHeaps has to come
    // first.
    models = static_cast<std::uint8_t*>(AllocGameMemory(16, s11.size()));
    std::memcpy(models, s11.data(), s11.size());
    const Bytes materials = BuildMaterials({0});
    StageTextureTable textures{};
    ASSERT_TRUE(BindStageModels(models, static_cast<std::uint32_t>(s11.size()), materials.data(), 1,
                                &textures));
    // The 16 spare bytes in front match the offset at which StartStageOver binds the array.
    storage.assign(16 + std::size_t{kStageObjectBytes} * kMaxStageObjects, 0);
    StartStageOver();
    // A fixed seed makes the random spreads and counters the same in every run.
    GameSrand(7);
    savedDifficulty = GetDifficultyOption();
    // Option 1 is the 26-a-hit setting that most expected damages below assume.
    SetDifficultyOption(1);
    // Room for a 48-byte header and three 144-byte parts, so MakeProp must not be given more than
    // three types.
    propMemory = static_cast<std::uint8_t*>(AllocGameMemory(16, 48 + 3 * 144));
    listener.Start();
  }
  void TearDown() override {
    listener.Stop();
    // The option is global and would leak into other tests if it were not put back.
    SetDifficultyOption(savedDifficulty);
    // The battle state and model table are reset before the memory they point into is freed.
    ResetCombatBattleState();
    ResetStageModelTable();
    FreeGameMemory(propMemory);
    FreeGameMemory(models);
    DrawDeviceTest::TearDown();
  }

  // A prop of `kind` with parts of the given types, all drawn by model 1, collidable and seen.
  StageProp* MakeProp(std::uint32_t kind, std::vector<std::uint16_t> types = {0},
                      std::uint64_t flags = 0) {
    // Each call wipes and reuses the same block: a prop made earlier in the test becomes the new
    // one, and its old pointer shows the new contents.
    std::memset(propMemory, 0, 48 + 3 * 144);
    auto* prop = reinterpret_cast<StageProp*>(propMemory);
    prop->partCount = static_cast<std::uint32_t>(types.size());
    prop->kindAndFlags[0] = kind;
    // Writes the whole 64-bit word, so the counters start at zero unless the caller passes bits
    // for them.
    SetStagePropFlagBits(prop, flags);
    for (std::size_t i = 0; i < types.size(); ++i) {
      StagePropPart& part = prop->Parts()[i];
      part.model = 1;
      // Parts stand 100 apart along x, so each can be told from the others by position.
      part.position[0] = 100.0f * static_cast<float>(i);
      part.position[1] = -50.0f;
      part.position[3] = 1.0f;
      part.flags = kPartCollides;
      part.alphaA = part.alphaB = kOpaqueAlpha;
      // The type occupies the top six bits of the word: type 40 is stored as 40960.
      part.typeWord = static_cast<std::uint16_t>(types[i] << 10);
    }
    return prop;
  }
  // The stage's objects and their state as a battle starts, with the fixture's slots bound.
  void StartStageOver() {
    // The reset comes before the binding, so that the slots bound next are the ones in use.
    ResetCombatBattleState();
    BindStageObjectArray(storage.data() + 16, kMaxStageObjects);
    ResetStageObjects();  // the bound slots start neutral
  }
  // Every stage object and job let go; the rest of the stage's state stays.
  static void ClearObjects() {
    ResetStageJobs();
    ResetStageDrawTables();
  }
  static void Tick() {
    // Callbacks run before the objects, so a job started by a callback takes its first step in the
    // same tick.
    RunDelayedCallbacks();
    UpdateStageObjects();
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
  // Copies the linked list out, so that a test can count and index the groups.
  static std::vector<StageObjectGroup*> List(StageDrawList list) {
    std::vector<StageObjectGroup*> out;
    for (StageObjectGroup* g = FirstGroupInList(list); g; g = NextGroupInList(g)) out.push_back(g);
    return out;
  }
  static std::vector<StageObject*> Parts(const StageObjectGroup* g) {
    std::vector<StageObject*> out;
    // Follows the piece references from the first; a group without pieces gives an empty list.
    for (StageObject* p = StageObjectOf(g->first); p; p = StageObjectOf(p->next)) out.push_back(p);
    return out;
  }
  static int CountCalls(const std::string& name) {
    // Counts only exact matches, arguments included, among the noted calls.
    const auto& calls = StandInCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
  }
  static int CountJobs(StageJobTick fn) {
    int n = 0;
    // The comparison adds 1 for each job that runs the given function.
    for (StageJob* j = FirstStageJob(); j; j = j->next) n += j->tick == fn;
    return n;
  }

  std::uint8_t* models = nullptr;
  std::uint8_t* propMemory = nullptr;
  std::vector<std::uint8_t> storage;
  int savedDifficulty = 0;
  prop_sound_testing::PropSoundListener listener;
  projectile_testing::PlainProjectileTable projectiles;
};

// Distinct values in each 16-bit field would expose overlapping or swapped offsets. Setting
// another flag afterwards must leave the counters alone.
TEST_F(StageProps, TheCountersShareTheFlagWordByteByByte) {
  StageProp* prop = MakeProp(16, {0}, 0x3);
  SetStagePropDamage(prop, 0x1234);
  SetStagePropShakeGroup(prop, 0x5678);
  SetStagePropLastHit(prop, 0x9abc);
  EXPECT_EQ(GetStagePropFlagBits(prop), 0x9abc'5678'1234'0003ull);
  SetStagePropFlagBits(prop, GetStagePropFlagBits(prop) | 4);
  EXPECT_EQ(GetStagePropDamage(prop), 0x1234);
  EXPECT_EQ(GetStagePropLastHit(prop), 0x9abc);
}

// Hits every `gap` ticks until the prop breaks; the number of hits it took.
int HitsToBreak(StageProp* prop, int gap, int power) {
  // The bound keeps a prop that never breaks from hanging the test; the slowest case here needs 17
  // hits. The hit comes before the waiting, so a breaking hit is seen before further ticks run.
  for (int hits = 1; hits <= 40; ++hits) {
    HitStageProp(prop, kHitVector, power, kHitPoint);
    if (GetStagePropDamage(prop) == 255) return hits;
    for (int t = 0; t < gap; ++t) {
      RunDelayedCallbacks();
      UpdateStageObjects();
    }
  }
  return -1;
}

// Counts the hits for each difficulty and for a mount. Nine hits of 26 make 234 and the tenth 260,
// while 17 hits of 15 make exactly 255. The gaps of 11 and 46 ticks are the shortest that count.
TEST_F(StageProps, ADamageTakingPropBreaksAfterEnoughCountedHits) {
  struct Case {
    int option, gap, power, hits;
  } cases[] = {
      {1, 11, 40, 10},  // 26 a hit: the tenth passes 254
      {0, 11, 40, 4},   // 65 a hit
      {2, 11, 40, 17},  // 15 a hit
      {1, 46, 70, 4},   // a mount: 70 a hit, 45 ticks apart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option * 100 + c.power);
    // Groups and jobs of the last case must go, as the draw lists are counted below.
    ClearObjects();
    SetDifficultyOption(c.option);
    StageProp* prop = MakeProp(16, {0, 0});
    EXPECT_EQ(HitsToBreak(prop, c.gap, c.power), c.hits);
    // Kind 16 ends as done without being marked destroyed.
    EXPECT_EQ(GetStagePropFlagBits(prop) & 3, kPropDone);
    for (std::uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(prop->Parts()[i].flags & (kPartCollides | kPartHidden), kPartHidden);
      EXPECT_EQ(prop->Parts()[i].alphaA, kOpaqueAlpha);
    }
    // The shake group falls apart in list C without its follower.
    const auto listC = List(kStageListC);
    ASSERT_EQ(listC.size(), 1u);
    // A zero here means the break let go of the follower and also dropped the group's reference to
    // it.
    EXPECT_EQ(listC[0]->job, 0u);
    EXPECT_EQ(CountJobs(SeeThroughFollowerJob), 0);
    for (StageObject* p : Parts(listC[0])) EXPECT_EQ(StageJobOf(p->job)->tick, FallJobB);
  }
}

// Hits on each of the ten ticks after the first are ignored and the one on the eleventh counts.
// That also proves that ignored hits do not move the last counted tick, or constant hitting would
// never do damage.
TEST_F(StageProps, HitsTooCloseTogetherDoNotCountButAWrappedTickDoes) {
  StageProp* prop = MakeProp(100);
  HitStageProp(prop, kHitVector, 40, kHitPoint);
  EXPECT_EQ(GetStagePropDamage(prop), 26);
  ASSERT_NE(GetStagePropShakeGroup(prop), kNoShakeGroup);
  for (int t = 0; t < 10; ++t) {
    Tick();
    HitStageProp(prop, kHitVector, 40, kHitPoint);
    EXPECT_EQ(GetStagePropDamage(prop), 26) << t;
  }
  Tick();
  HitStageProp(prop, kHitVector, 40, kHitPoint);
  EXPECT_EQ(GetStagePropDamage(prop), 52);
  // The counter wrapped: a tick far below the last hit counts at once.
  SetStagePropLastHit(prop, static_cast<std::uint16_t>(GetDelayedTickCount() + 31));
  // A stored tick 31 ahead is just past the tolerance of 30 and is taken as a wrap; at exactly 30
  // ahead, tried next, the hit is ignored.
  HitStageProp(prop, kHitVector, 40, kHitPoint);
  EXPECT_EQ(GetStagePropDamage(prop), 78);
  SetStagePropLastHit(prop, static_cast<std::uint16_t>(GetDelayedTickCount() + 30));
  HitStageProp(prop, kHitVector, 40, kHitPoint);
  EXPECT_EQ(GetStagePropDamage(prop), 78);
}

// Follows a prop hit once through the whole recovery: 2400 ticks of waiting, a fade of 120 steps,
// then the damage cleared and the shake group freed.
TEST_F(StageProps, ADamagedPropLeftAloneFadesBackWhole) {
  StageProp* prop = MakeProp(16, {0, 0});
  HitStageProp(prop, kHitVector, 40, kHitPoint);
  // The stored slot counts from 0 and references from 1.
  StageObjectGroup* group = StageGroupOf(GetStagePropShakeGroup(prop) + 1u);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(prop->Parts()[0].flags & kPartHidden, kPartHidden);
  // One tick short of the delay, so nothing may have started yet.
  Ticks(2399);
  EXPECT_EQ(CountJobs(FadeBackJob), 0);
  Tick();  // the fade-back starts and takes its first step (c = 120)
  ASSERT_EQ(CountJobs(FadeBackJob), 1);
  EXPECT_EQ(prop->Parts()[1].flags & kPartHidden, 0u);
  EXPECT_EQ(prop->Parts()[1].alphaA, 0);  // shown, fully see-through
  // The level is 130 - 2c in one byte: at c = 120 that is -110, kept as 146.
  EXPECT_EQ(prop->Parts()[0].alphaA, (130 - 240) & 255);
  EXPECT_EQ(prop->Parts()[0].alphaB, (130 - 240) & 255);
  // The group fades the other way, starting from 246 as the prop's own parts come in.
  EXPECT_EQ(group->presets[0] >> 8, 2 * 119 + 8);
  EXPECT_EQ(group->presets[1] >> 8, 2 * 119 + 8);
  Ticks(118);
  // After 118 more ticks c is 2 and the level 126. The damage is still there, since only the last
  // step clears it.
  EXPECT_EQ(prop->Parts()[0].alphaA, 130 - 4);
  EXPECT_EQ(GetStagePropDamage(prop), 26);
  Tick();
  EXPECT_EQ(CountJobs(FadeBackJob), 0);
  EXPECT_EQ(GetStagePropDamage(prop), 0);
  for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(prop->Parts()[i].alphaA, kOpaqueAlpha);
  EXPECT_EQ(group->first, 0u);  // freed
  EXPECT_EQ(CountJobs(SeeThroughFollowerJob), 0);
  // Whole again: the next hit starts over.
  HitStageProp(prop, kHitVector, 40, kHitPoint);
  EXPECT_EQ(GetStagePropDamage(prop), 26);
}

// The group stands in for a hidden part, so it has to move between the opaque and see-through
// lists whenever that part's alpha changes.
TEST_F(StageProps, TheShakeGroupFollowsTheSeeThroughLevels) {
  StageProp* prop = MakeProp(16);
  HitStageProp(prop, kHitVector, 40, kHitPoint);
  StageObjectGroup* group = StageGroupOf(GetStagePropShakeGroup(prop) + 1u);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(List(kStageListOpaque).size(), 1u);
  Tick();  // the shake steps copy the levels themselves
  prop->Parts()[0].alphaA = 60;
  Tick();
  EXPECT_EQ(group->drawKind, 1u);
  // The alpha sits in the upper byte of the preset.
  EXPECT_EQ(group->presets[0] >> 8, 60);
  prop->Parts()[0].alphaA = kOpaqueAlpha;
  Tick();
  EXPECT_EQ(group->drawKind, 0u);
}

// Each kind that bursts is hit twice. The first hit must flag it, throw fragments and drop its
// item; the second must do nothing. Only kind 1 adds to the scenario's object count.
TEST_F(StageProps, BurstingPropsThrowFragmentsAndDropTheirItemOnce) {
  struct Case {
    std::uint32_t kind;
    std::uint64_t item;
    bool counted;
    int drops;
  } cases[] = {{1, 7, true, 1},   {1, kNoFieldItem, true, 0}, {42, 7, false, 1},
               {105, 7, false, 1}, {45, 7, false, 1},          {46, 7, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.item);
    ClearObjects();
    ClearStandIns();
    InitFieldItems();
    // Only the type-1 part drops an item, so two parts still give one. The shift by 2 puts the
    // item number above the state flags.
    StageProp* prop = MakeProp(c.kind, {1, 0}, c.item << 2);
    // The count runs on from case to case, so only its change is compared.
    const int objects = GetScenarioObjectCount();
    // Looks for item 7 with the lifetime and holder a prop gives it, which leaves out anything
    // else in the slots.
    const auto drops = [] {
      int n = 0;
      for (int k = 0; k < kFieldItemSlots; ++k) {
        const FieldItem* item = GetFieldItem(k);
        n += item->row && item->kind == 7 && item->lifetime == 6000 &&
             item->holder == kFieldItemHolderNone;
      }
      return n;
    };
    HitStageProp(prop, kHitVector, 40, kHitPoint);
    EXPECT_EQ(GetStagePropFlagBits(prop) & kPropDone, kPropDone);
    EXPECT_EQ(GetScenarioObjectCount() - objects, c.counted ? 1 : 0);
    EXPECT_EQ(drops(), c.drops);
    for (std::uint32_t i = 0; i < 2; ++i)
      EXPECT_EQ(prop->Parts()[i].flags & (kPartCollides | kPartHidden), kPartHidden);
    auto listC = List(kStageListC);
    ASSERT_EQ(listC.size(), 1u);
    for (StageObject* p : Parts(listC[0])) {
      EXPECT_EQ(StageJobOf(p->job)->tick, FallJobA);
      // The fixed 100 has replaced the random counter the pieces were first given.
      EXPECT_EQ(StageJobOf(p->job)->counter.i, 100);
      EXPECT_EQ(p->aux, 60.0f);
      EXPECT_EQ(p->slots[0].a, 120.0f);
    }
    // Its remains hit again: no second count, item or fragments.
    HitStageProp(prop, kHitVector, 40, kHitPoint);
    EXPECT_EQ(GetScenarioObjectCount() - objects, c.counted ? 1 : 0);
    EXPECT_EQ(drops(), c.drops);
    EXPECT_EQ(List(kStageListC).size(), 1u);
  }
}

// Kinds 2 and 110 have no rule, so no flag is set and no job is started.
TEST_F(StageProps, OtherKindsIgnoreHits) {
  StageProp* prop = MakeProp(2);
  HitStageProp(prop, kHitVector, 40, kHitPoint);
  StageProp* outside = MakeProp(110);
  HitStageProp(outside, kHitVector, 40, kHitPoint);
  EXPECT_EQ(GetStagePropFlagBits(outside), 0u);
  EXPECT_EQ(FirstStageJob(), nullptr);
}

// The temporary done flag must not shut out a second hit: both impulses of -0.7 go into one job
// and add up to -1.4.
TEST_F(StageProps, ASwingingPropHitTwiceAddsBothImpulsesToOneSwing) {
  StageProp* prop = MakeProp(109, {0, 0, 0});
  const Vec4 hit{0.0f, 0.0f, 0.0f, 0.0f};
  const Vec4 along{1000.0f, 0.0f, 0.0f, 0.0f};  // turned by pi/2: z = -1000
  HitStageProp(prop, along, 40, hit);
  EXPECT_EQ(GetStagePropFlagBits(prop) & kPropDone, kPropDone);
  HitStageProp(prop, along, 40, hit);
  ASSERT_EQ(CountJobs(SwingJob), 1);
  StageJob* swing = FindStageJobByKey(prop);
  EXPECT_NEAR(swing->counter.f, 2 * -1000.0f * 0.0007f, 1e-4f);
  // Both hits queued their callback on the same tick, so the flag lasts through tick 59 and is
  // gone on tick 60.
  Ticks(59);
  EXPECT_EQ(GetStagePropFlagBits(prop) & kPropDone, kPropDone);
  Tick();
  EXPECT_EQ(GetStagePropFlagBits(prop) & kPropDone, 0u);
}

// Only the two type-40 parts may be thrown. The middle part keeps its collision and stays visible.
TEST_F(StageProps, MountCrashesThrowTypeFortyPartsWithCumulativeScaling) {
  StageProp* prop = MakeProp(17, {40, 0, 40});
  const Vec4 velocity{100.0f, 10.0f, 50.0f, 0.0f};
  HitStagePropByMount(prop, velocity);
  EXPECT_EQ(GetStagePropFlagBits(prop) & kPropDone, kPropDone);
  EXPECT_EQ(prop->Parts()[0].flags & kPartHidden, kPartHidden);
  EXPECT_EQ(prop->Parts()[1].flags, kPartCollides);
  EXPECT_EQ(prop->Parts()[2].flags & kPartHidden, kPartHidden);
  EXPECT_EQ(CountCalls("SpawnGroundTintedDust 500 166 153 134 96"), 0);  // real effect, not noted
  // These pieces are never moved to list C, unlike the fragments of a burst prop.
  EXPECT_EQ(List(kStageListOpaque).size(), 2u);
  // Done: a second crash changes nothing.
  const std::size_t jobs = static_cast<std::size_t>(CountJobs(FallJobB));
  HitStagePropByMount(prop, velocity);
  EXPECT_EQ(static_cast<std::size_t>(CountJobs(FallJobB)), jobs);
  // Any other kind takes a hit of power 70.
  StageProp* other = MakeProp(16);
  HitStagePropByMount(other, velocity);
  // A single first hit of 70 shows that the mount's power was passed on.
  EXPECT_EQ(GetStagePropDamage(other), 70);
}

// Two props of one linked set: the first pair of group 0 names the list of props 0 and 1.
struct LinkedPair {
  // Builds a stage with two props and a group that lists both, so that the promotion code can find
  // a prop's partners.
  LinkedPair(gimmick_testing::PropSpec first, gimmick_testing::PropSpec second)
      : stage(gimmick_testing::PropSection({first, second}),
              gimmick_testing::CommandSection({{0, 0, 0, {}}}),
              gimmick_testing::GroupSection({{{gimmick_testing::ListTarget(kLists, 0), 1}}, {}},
                                            kLists)) {}
  StageProp* prop() const { return GetStageProp(0); }
  StageProp* other() const { return GetStageProp(1); }
  // One list holding the numbers of both props.
  static inline const std::vector<std::vector<std::uint16_t>> kLists = {{0, 1}};
  // Holds the bound sections, so the props are valid only while the pair exists.
  gimmick_testing::BoundGimmicks stage;
};

// The partner is destroyed from the start, so breaking this prop completes the set and both become
// done.
TEST_F(StageProps, KindNineteenThrowsItsLoosePartsThenBreaksAndPromotesItsSet) {
  LinkedPair pair({19, {0, 41, 0}, 0, 1}, {0, {0}, kPropDestroyed, 1});
  StageProp* prop = pair.prop();
  StageProp* other = pair.other();
  // Makes the shake group first, so that the parts can be checked before anything is thrown.
  HitStageProp(prop, kHitVector, 100, kHitPoint);
  EXPECT_EQ(prop->Parts()[1].flags & kPartHidden, kPartHidden);  // only the shaking part
  EXPECT_EQ(prop->Parts()[0].flags & kPartHidden, 0u);
  // 26 a hit; the first of these lands on the tick of the first hit and does not count.
  EXPECT_EQ(HitsToBreak(prop, 11, 100), 10);
  // The done bit can only come from the promotion, as the break itself sets just the destroyed one
  // for kind 19.
  EXPECT_EQ(GetStagePropFlagBits(prop) & 3, kPropDestroyed | kPropDone);  // promoted
  EXPECT_EQ(GetStagePropFlagBits(other) & 3, kPropDestroyed | kPropDone);
  // Two thrown parts and the shake group, all falling.
  EXPECT_EQ(List(kStageListOpaque).size(), 2u);
  EXPECT_EQ(List(kStageListC).size(), 1u);
}

// The partner is intact here, so the prop ends as destroyed and neither becomes done. Thirteen
// counted hits after the first make 252, just short of the limit, and the fourteenth breaks it.
TEST_F(StageProps, KindOneSevenTakesEighteenAHitAndPromotesOnlyAWholeSet) {
  LinkedPair pair({107, {0, 0}, 0, 1}, {0, {0}, 0, 1});
  StageProp* prop = pair.prop();
  StageProp* other = pair.other();
  HitStageProp(prop, kHitVector, 40, kHitPoint);
  EXPECT_EQ(GetStagePropDamage(prop), 18);
  EXPECT_EQ(prop->Parts()[1].flags & kPartHidden, 0u);  // the first part alone hides
  EXPECT_EQ(HitsToBreak(prop, 11, 40), 15);  // 18 + 14 x 18 = 270; the first does not count
  EXPECT_EQ(GetStagePropFlagBits(prop) & 3, kPropDestroyed);
  EXPECT_EQ(GetStagePropFlagBits(other) & 3, 0u);
  const auto listC = List(kStageListC);
  ASSERT_EQ(listC.size(), 1u);
  for (StageObject* p : Parts(listC[0])) {
    EXPECT_EQ(StageJobOf(p->job)->tick, FallJobA);
    // Kind 107 has heavier debris: counter 150, dust size 70 and alpha 80 instead of a crate's
    // 100, 60 and 120.
    EXPECT_EQ(StageJobOf(p->job)->counter.i, 150);
    EXPECT_EQ(p->aux, 70.0f);
    EXPECT_EQ(p->slots[0].a, 80.0f);
  }
}

// The first blast leaves its prop destroyed but not done, because the partner still stands; the
// second completes the set and promotes both.
TEST_F(StageProps, ABlastPromotesItsSetOnceEveryPropIsDestroyed) {
  {
    LinkedPair pair({24, {0}, 0, 1}, {24, {0}, 0, 1});
    StageProp* prop = pair.prop();
    StageProp* other = pair.other();
    EXPECT_TRUE(BlastStageProp(prop));
    // Exactly one projectile of row 48 comes from one blast.
    EXPECT_EQ(projectile_testing::CountLaunched(48), 1);
    EXPECT_EQ(GetStagePropFlagBits(prop) & 3, kPropDestroyed);
    EXPECT_EQ(prop->Parts()[0].flags & (kPartCollides | kPartHidden), kPartHidden);
    EXPECT_FALSE(BlastStageProp(prop));  // once only
    EXPECT_TRUE(BlastStageProp(other));  // the last of the set promotes both
    EXPECT_EQ(GetStagePropFlagBits(prop) & 3, kPropDestroyed | kPropDone);
    EXPECT_EQ(GetStagePropFlagBits(other) & 3, kPropDestroyed | kPropDone);
  }
  // The linked pair is out of scope by now; these props come from the fixture's own memory and
  // belong to no set.
  StageProp* other = MakeProp(16);
  EXPECT_FALSE(BlastStageProp(other));  // other kinds never blow up
  StageProp* prop = MakeProp(24);  // of no set: it stands alone
  EXPECT_TRUE(BlastStageProp(prop));
  EXPECT_EQ(GetStagePropFlagBits(prop) & 3, kPropDestroyed | kPropDone);
}

// --- motions

class StageMotions : public StageProps {
 protected:
  // The second of three pieces made together (the first is the one snapped to the ground as the
  // lowest airborne piece).
  StageObject* Piece(StageJobTick fn, std::int32_t counter, const Vec4& velocity) {
    StagePropPart* part = &MakeProp(0)->Parts()[0];
    // Model 0 has three parts, so there is a second piece to return.
    part->model = 0;
    StageObjectGroup* g = SpawnPartGroup(part, fn, velocity, counter);
    EXPECT_NE(g, nullptr);
    if (!g) return nullptr;
    // The first piece is avoided because it is the one snapped to the ground.
    StageObject* p = StageObjectOf(StageObjectOf(g->first)->next);
    for (StageObject* q : Parts(g)) {
      q->velocity = velocity;
      // The returned piece hangs far above the others, so it is still airborne after many ticks.
      q->position.y = q == p ? -1000.0f : -10.0f;
    }
    return p;
  }
};

// The alpha falls in even steps from 128 over the counter: with 8 it loses 16 a tick, and the
// eighth tick frees the piece. The fall speed gains 0.57 each tick.
TEST_F(StageMotions, AnAirborneFragmentFallsAndFadesLinearlyUntilFreed) {
  StageObject* p = Piece(FallJobA, 8, {1.0f, 0.0f, 0.0f, 0.0f});
  ASSERT_NE(p, nullptr);
  const float y0 = p->position.y;
  // Kept because the slot is looked at again after the piece has been freed.
  const std::uint32_t ref = StageObjectRef(p);
  for (int t = 1; t <= 7; ++t) {
    Tick();
    EXPECT_NEAR(p->slots[0].a, 128.0f * static_cast<float>(8 - t) / 8.0f, 1e-3f) << t;
    EXPECT_NEAR(p->velocity.y, 0.57f * static_cast<float>(t), 1e-4f);
    EXPECT_EQ(p->ground, 1.0f);
  }
  EXPECT_GT(p->position.y, y0);
  Tick();
  EXPECT_EQ(p->job, 0u);
  EXPECT_EQ(p->group, 0u);
  EXPECT_EQ(StageObjectOf(ref)->slots[0].a, 0.0f);
  EXPECT_EQ(FirstStageJob(), nullptr);
}

// FallJobB lets a piece fall only when it is more than 150 above its ground. At -100 over ground 0
// it hangs still; at -200 it gains the first 0.57.
TEST_F(StageMotions, TheHeavyFragmentFallsOnlyWellAboveItsGround) {
  StageObject* p = Piece(FallJobB, 50, {0.0f, 0.0f, 0.0f, 0.0f});
  ASSERT_NE(p, nullptr);
  p->position.y = -100.0f;
  p->ground = 0.0f;  // y -100 is not above 0 - 150
  Tick();
  EXPECT_EQ(p->velocity.y, 0.0f);
  EXPECT_EQ(p->ground, 1.0f);
  p->position.y = -200.0f;
  Tick();
  EXPECT_NEAR(p->velocity.y, 0.57f, 1e-6f);
}

// The counter of 15 gives fifteen moving ticks. The sixteenth only ends the job and leaves the
// piece in its group.
TEST_F(StageMotions, ASkiddingPieceLiesStillAfterFifteenTicks) {
  StageObject* p = Piece(SkidJob, 15, {10.0f, 0.0f, 0.0f, 0.0f});
  ASSERT_NE(p, nullptr);
  float x = p->position.x;
  for (int t = 0; t < 15; ++t) Tick();
  EXPECT_GT(p->position.x, x);
  ASSERT_NE(p->job, 0u);
  x = p->position.x;
  Tick();
  EXPECT_EQ(p->job, 0u);
  Tick();
  EXPECT_EQ(p->position.x, x);
  EXPECT_NE(p->group, 0u);  // it stays where it lies
}

// First checks the fade's own effect, then that a fade which no longer is the piece's job must not
// free it.
TEST_F(StageMotions, AFadeOutFreesThePartOnlyWhileItIsStillItsJob) {
  StageObject* p = Piece(SkidJob, 1000, {});
  ASSERT_NE(p, nullptr);
  p->slots[0].matrix.m[3][0] = 77.0f;  // the current parity's pair, not yet copied
  p->slots[1].a = 5.0f;
  // Takes a slot counted from 0, hence the minus one on the reference.
  StartFadeOut(StageObjectRef(p) - 1, 4, 0);
  // Starting the fade copies slot 0 to 2 and slot 1 to 3, so that both pairs begin from the same
  // picture.
  EXPECT_EQ(p->slots[2].matrix.m[3][0], 77.0f);
  EXPECT_EQ(p->slots[3].a, 5.0f);
  // Levels the two alphas again, as the 5 was only there to prove the copy.
  p->slots[1].a = p->slots[0].a;
  p->slots[3].a = p->slots[2].a;
  StageJob* fade = StageJobOf(p->job);
  ASSERT_EQ(fade->tick, FadeOutJob);
  Ticks(3);
  // Three of four steps are done, so a quarter of 128 is left: 32.
  EXPECT_NEAR(p->slots[0].a, 128.0f * 1.0f / 4.0f, 1e-3f);
  Ticks(2);
  EXPECT_EQ(p->group, 0u);  // freed
  // Another job took the part over: the fade ends and leaves it.
  StageObject* q = Piece(SkidJob, 1000, {});
  ASSERT_NE(q, nullptr);
  // Naming q as its argument does not make it q's job: q->job still refers to the skid.
  StageJob* other = CreateStageJob(FadeOutJob, nullptr, q, 0);
  Tick();
  Tick();
  EXPECT_NE(q->group, 0u);
  EXPECT_EQ(StageJobOf(q->job)->tick, SkidJob);
  (void)other;
}

// An angle of 0.05 squares to 0.0025, above the 0.001 limit, and a spin of 0.001 to 1e-6, above
// 1e-10. Either one alone must keep the swing going.
TEST_F(StageMotions, ASwingEndsOnlyWhenAngleAndSpinAreBothNearZero) {
  StageProp* prop = MakeProp(109, {0, 0, 0});
  StartSwing(prop, 0.0f);
  prop->Parts()[1].rotation[2] = 0.05f;  // angle^2 above 0.001
  Tick();
  EXPECT_EQ(CountJobs(SwingJob), 1);
  ResetStageJobs();
  // The last tick moved the angle, so it is set back to isolate the spin.
  prop->Parts()[1].rotation[2] = 0.0f;
  StartSwing(prop, 0.001f);  // spin^2 above 1e-10
  Tick();
  EXPECT_EQ(CountJobs(SwingJob), 1);
  ResetStageJobs();
  prop->Parts()[1].rotation[2] = 0.0f;
  StartSwing(prop, 0.0f);
  Tick();
  EXPECT_EQ(CountJobs(SwingJob), 0);
  // A push swings it for a long while and it comes to rest.
  prop->Parts()[1].rotation[2] = 0.0f;
  StartSwing(prop, 0.05f);
  int ticks = 0;
  // The cap turns a swing that never rests into a failed check instead of an endless loop.
  while (CountJobs(SwingJob) && ticks < 5000) {
    Tick();
    ++ticks;
  }
  EXPECT_GT(ticks, 60);
  EXPECT_LT(ticks, 5000);
}

// Counts how many ticks the tilt needs to pass a quarter turn, then checks the part on the tick
// before and on that tick.
TEST_F(StageMotions, AMountToppleGrowsItsTiltUntilThePartTurnsToDebris) {
  StageProp* prop = MakeProp(41, {0});
  StagePropPart* part = &prop->Parts()[0];
  HitStagePropByMount(prop, {0.0f, 0.0f, 10.0f, 0.0f});
  EXPECT_EQ(GetStagePropFlagBits(prop) & kPropDone, kPropDone);
  EXPECT_EQ(part->flags & kPartCollides, 0u);
  HitStagePropByMount(prop, {10.0f, 0.0f, 0.0f, 0.0f});  // toppling already: no second topple
  ASSERT_EQ(CountJobs(ToppleJob), 1);
  StageJob* job = FindStageJobByKey(part);
  ASSERT_NE(job, nullptr);
  // The job stores the direction of the crash as an angle: a velocity along +z gives a quarter
  // turn.
  EXPECT_NEAR(StageJobArgumentFloat(job), kPi / 2, 1e-6f);
  float t = 0.0f;
  int ticks = 0;
  // Repeats the job's own growth, 24/23 of the old tilt plus a small push, which passes pi/2 on
  // the 43rd step.
  while (t <= kPi / 2) {
    t = t * (1.0f + 1.0f / 23.0f) + 0.013659099f;
    ++ticks;
  }
  // Stops one tick short, when the part must still be visible and toppling.
  Ticks(ticks - 1);
  EXPECT_EQ(part->flags & kPartHidden, 0u);
  EXPECT_EQ(CountJobs(ToppleJob), 1);
  ClearStandIns();
  Tick();
  EXPECT_EQ(CountJobs(ToppleJob), 0);
  EXPECT_EQ(part->flags & kPartHidden, kPartHidden);
  EXPECT_EQ(List(kStageListC).size(), 1u);
  EXPECT_EQ(prop_sound_testing::PropSoundListener::CountPropSounds(23), 1);
  EXPECT_EQ(part->rotation[2], 0.0f);  // restored
}

// A ride and a drop end by themselves at different times. The ride covers the 70 units from 49070
// in ten ticks, so it moves 7 a tick.
TEST_F(StageMotions, RidesAndDropsEndWhereTheyShould) {
  StageProp* prop = MakeProp(0, {29, 32});
  StagePropPart* ride = &prop->Parts()[0];
  StagePropPart* drop = &prop->Parts()[1];
  ride->position[2] = 49070.0f;
  drop->position[1] = -10.0f;
  // Player 2 stands where the ride ends, so that both landings are heard.
  g_ActivePlayerMask = 3;
  SetAmbientPlayerPosition(1, {0, 0, 49000, 1});
  CreateStageJob(RideJob, ride, nullptr, 0);
  StageJob* d = CreateStageJob(DropJob, drop, nullptr, 0);
  d->counter.f = 1.0f;
  Ticks(9);
  EXPECT_EQ(CountJobs(RideJob), 1);
  EXPECT_EQ(ride->position[1], -150.0f);
  Tick();  // z reaches 49000
  EXPECT_EQ(CountJobs(RideJob), 0);
  EXPECT_NEAR(ride->position[2], 49000.0f, 1e-2f);
  // The drop falls 1, 1.2, 1.4, ... and ends on the zero ground under it.
  EXPECT_EQ(CountJobs(DropJob), 0);
  // Starting at -10 the first six steps add up to 9 and the seventh to 11.2, so the drop lands
  // well within the ten ticks.
  EXPECT_GE(drop->position[1], 0.0f);
  EXPECT_EQ(prop_sound_testing::PropSoundListener::CountPropSounds(21), 2);
}

// While gimmicks are being restored a part must not scatter debris; the same call works again once
// the switch is off.
TEST_F(StageMotions, NoDebrisWhileGimmicksAreRestored) {
  StagePropPart* part = &MakeProp(0, {0})->Parts()[0];
  SetRestoringGimmicks(true);
  EXPECT_EQ(BreakPartIntoDebris(part, {}), nullptr);
  SetRestoringGimmicks(false);
  StageObjectGroup* g = BreakPartIntoDebris(part, {});
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->drawKind, 3u);
  for (StageObject* p : Parts(g)) EXPECT_EQ(StageJobOf(p->job)->counter.i, 150);
}

// The counter of 119 moves on to phase 120, which reads entry 0 of the wind rings. Then a leaf
// over no ground must stop without being freed.
TEST_F(StageMotions, ALeafDriftsInTheWindAndStopsWhereThereIsNoGround) {
  StageObject* p = Piece(TreeLeafJob, 119, {0.0f, 1.0f, 0.0f, 0.0f});
  ASSERT_NE(p, nullptr);
  // The wind is global, so it is saved here and put back at the end.
  const StageWind saved = g_StageWind;
  g_StageWind.strength = 2.0f;
  g_StageWind.ringA[0] = {100.0f, 10.0f, 0.0f, 0.0f};  // phase 120
  g_StageWind.ringB[0] = {2.0f, 0.0f, 4.0f, 0.0f};
  p->aux = 0.0f;  // lands past y -10
  Tick();
  // With strength 2 the factor is 1.3 x 0.0003 = 0.00039, which makes the new x speed 0.039 + 0.01
  // = 0.049.
  const float a = (1.0f * 0.3f + 1.0f) * 0.0003f;
  EXPECT_NEAR(p->velocity.x, 100.0f * a + 2.0f * 0.005f, 1e-6f);
  EXPECT_NEAR(p->velocity.y, 1.0f + 20.0f * a - 0.06f + 0.5f, 1e-5f);
  EXPECT_NEAR(p->velocity.z, 4.0f * 0.005f, 1e-6f);
  // A leaf loses three per cent of its alpha each tick: 128 becomes 124.16.
  EXPECT_NEAR(p->slots[0].a, 128.0f * 0.97f, 1e-3f);
  ASSERT_NE(p->job, 0u);
  p->position.y = 5.0f;  // past the crown, over no ground
  const float x = p->position.x + p->velocity.x;
  Tick();
  EXPECT_EQ(p->job, 0u);
  Tick();
  EXPECT_EQ(p->position.x, x);  // moved once, then stayed
  EXPECT_NE(p->group, 0u);
  g_StageWind = saved;
}

// Runs one step of a slide for several facings and targets. It moves along the way it faces, never
// past its target, and not at all when the target is too far away.
TEST_F(StageMotions, ASlideStopsAtItsTargetAndFreezesFarFromIt) {
  const StageWind saved = g_StageWind;
  g_StageWind = StageWind{};
  g_StageWind.ringA[0].x = 10.0f;
  g_StageWind.ringB[0].x = 20.0f;
  struct Case {
    float angle, target, moved;  // x after one step of speed 5 from 0 (z for angle 0)
  } cases[] = {
      {kPi / 2, 100.0f, 5.0f},    // facing +x
      {kPi / 2, 3.0f, 3.0f},      // stops at the target
      {kPi / 2, 4006.0f, 0.0f},   // more than 4000 beyond: does not move
      {-kPi / 2, -100.0f, -5.0f}, // facing -x
      {0.0f, 100.0f, 5.0f},       // facing +z
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The prop memory is reused, so a slide left from the last case would move the new prop as
    // well.
    ResetStageJobs();
    StageProp* prop = MakeProp(29, {50, 51, 25});
    for (std::uint32_t k = 0; k < 3; ++k) {
      prop->Parts()[k].rotation[1] = c.angle;
      // All parts start at x = 0, so a position after the step is also the distance moved.
      prop->Parts()[k].position[0] = 0.0f;
    }
    StageJob* job = CreateStageJob(SlideJob, prop, nullptr, 0);
    // The job takes its target as a float in the argument field.
    SetStageJobArgumentFloat(job, c.target);
    job->counter.f = 5.0f;
    ClearStandIns();
    // A fighter where the log (type 50) and the wheel's hub (type 25) start.
    hits_testing::HazardTargets targets;
    const StagePropPart* parts = prop->Parts();
    // Placed before the tick, since the slide hits whoever stands at the parts' starting points.
    targets.Place(0, {parts[0].position[0], parts[0].position[1], parts[0].position[2], 1});
    Tick();
    const int axis = c.angle == 0.0f ? 2 : 0;
    EXPECT_NEAR(prop->Parts()[0].position[axis], c.moved, 1e-4f);
    // 0.3 x 20 + 0.5 x 10 gives 11 for the next step, while this step still used the 5 set above.
    EXPECT_NEAR(job->counter.f, 0.3f * 20.0f + 0.5f * 10.0f, 1e-5f);  // the wind's next speed
    // The log takes a fifth of the life, then the hub knocks the fighter down (37, or 38 from
    // behind).
    EXPECT_EQ(GetCharacterRecord(0)->life, 320 * 16);
    const int fall = GetCharacterRecord(0)->queuedAction;
    EXPECT_TRUE(fall == 37 || fall == 38) << fall;
    // Type 51 spins about z while it faces along x, else about x.
    const StagePropPart& wheel = prop->Parts()[1];
    // The turn follows the speed: 5 x 0.009 = 0.045.
    EXPECT_NEAR(axis == 0 ? wheel.rotation[2] : -wheel.rotation[0], 5.0f * 0.009f, 1e-6f);
  }
  g_StageWind = saved;
}

// Two logs break at once on a steep slope and return to their start. Only the one whose type was
// not stopped may roll again after 90 ticks.
TEST_F(StageMotions, ALogBreaksOnASteepSlopeAndComesBackUnlessStopped) {
  StageProp* prop = MakeProp(0, {19, 20});
  StagePropPart* parts = prop->Parts();
  for (std::uint32_t k = 0; k < 2; ++k) {
    // The logs lie 1000 apart, so they do not push each other.
    parts[k].position[0] = 10000.0f + 1000.0f * static_cast<float>(k);
    parts[k].position[2] = 10000.0f;
    StartRollingLog(&parts[k]);
  }
  EXPECT_EQ(GetRollingLevel(), 127);
  // Bits 5 to 9 of the type word take the log's number, and the type above them must stay as it
  // was.
  EXPECT_EQ(parts[1].typeWord >> 5 & 31, 1);
  EXPECT_EQ(parts[1].typeWord >> 10, 20);
  ASSERT_TRUE(GetRollingNode(0) && GetRollingNode(1));
  const float startX = parts[0].position[0];
  // A normal leaning this far makes the slope steep enough to break a log.
  for (int k = 0; k < 2; ++k) GetRollingNode(k)->normal = {0.0f, -0.7f, 0.7f, 0.0f};
  // Stops type 20 while it is rolling: it still breaks with the other but is not put back into
  // motion.
  StopRollingLogs(20);
  Tick();
  EXPECT_EQ(GetRollingLevel(), 126);
  EXPECT_EQ(CountJobs(RollJob), 0);  // both broke at once
  EXPECT_EQ(GetRollingNode(0), nullptr);
  EXPECT_EQ(parts[0].position[0], startX);  // put back at its start
  EXPECT_EQ(List(kStageListC).size(), 2u);
  Ticks(89);
  // Runs the callbacks alone, so the restarted log is seen before it can take a step and break
  // again.
  RunDelayedCallbacks();  // the 90th tick: only the log that was not stopped starts again
  EXPECT_EQ(CountJobs(RollJob), 1);
  for (StageJob* j = FirstStageJob(); j; j = j->next)
    if (j->tick == RollJob) {
      EXPECT_EQ(j->key, &parts[0]);
    }
  // Stopping cancels a pending start too.
  UpdateStageObjects();
  // Gives the restarted log a few ticks to break, so that a new start is pending when type 19 is
  // stopped.
  for (int t = 0; t < 5 && CountJobs(RollJob); ++t) Tick();
  StopRollingLogs(19);
  // One tick more than the 90 after which a cancelled start would have fired.
  Ticks(91);
  EXPECT_EQ(CountJobs(RollJob), 0);
}

// Compares one step of both leaf jobs with values worked out by hand. The level decides how fast a
// leaf may already fall before the extra 0.5 is withheld.
TEST_F(StageMotions, TheShowerLeavesAreBlownByTheWindTheirLevelCapsTheirFall) {
  const StageWind saved = g_StageWind;
  g_StageWind.strength = 2.0f;
  g_StageWind.ringA[1] = {100.0f, 10.0f, 50.0f, 0.0f};  // phase 1
  g_StageWind.ringB[1] = {2.0f, 4.0f, 6.0f, 0.0f};
  // 1.3 x 0.003 = 0.0039, so the wind leaf gets 0.39 + 0.1 = 0.49 along x.
  const float b = (1.0f * 0.3f + 1.0f) * 0.003f;
  struct Case {
    StageJobTick job;
    float level, vy;  // the key and the starting fall speed
    Vec4 expected;
  } cases[] = {
      {WindLeafJob, 20.0f, 0.0f,
       {100.0f * b + 0.1f, 20.0f * b + 0.2f - 0.15f + 0.5f, 50.0f * b + 0.3f, 0.0f}},
      {CalmLeafJob, 20.0f, 0.0f, {0.1f + 0.3f, 0.2f + 0.06f + 0.5f, 0.3f + 0.15f, 0.0f}},
      // Falling at 2.26 already: under the 2.6 cap of a low level, over the 2.0 of a high one.
      {CalmLeafJob, 20.0f, 2.0f, {0.4f, 2.26f + 0.5f, 0.45f, 0.0f}},
      {CalmLeafJob, 300.0f, 2.0f, {0.4f, 2.26f, 0.45f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level + c.vy);
    ClearObjects();
    StageObject* p = Piece(SkidJob, 0, {0.0f, c.vy, 0.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    StageJob* job = StageJobOf(p->job);
    // Swaps the function of the piece's existing job, which spares building a whole shower for a
    // single leaf.
    job->tick = c.job;
    job->counter.i = 0;
    std::uint32_t bits;
    // The job's key carries the level as the raw bits of a float, so they are copied and not
    // converted.
    std::memcpy(&bits, &c.level, sizeof bits);
    job->key = reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits));
    p->aux = 0.0f;  // high in the air
    Tick();
    EXPECT_NEAR(p->velocity.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(p->velocity.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(p->velocity.z, c.expected.z, 1e-5f);
    EXPECT_EQ(job->counter.i, 1);
  }
  g_StageWind = saved;
}

// All three leaf jobs must end the same way when a leaf is under the ground: lifted, slowed and
// turned into a skid of 15 ticks.
TEST_F(StageMotions, ALeafThatLandsBelowTheGroundSkidsAndLiesStill) {
  stage_testing::PlacedTerrain terrain{stage_testing::FlatTerrain(40, 40, -300.0f)};
  const StageWind saved = g_StageWind;
  g_StageWind = StageWind{};
  g_StageWind.strength = 1.0f;
  for (StageJobTick fn : {TreeLeafJob, WindLeafJob, CalmLeafJob}) {
    ClearObjects();
    StageObject* p = Piece(fn, 0, {3.0f, 1.0f, 0.0f, 0.0f});  // too slow to be damped
    ASSERT_NE(p, nullptr);
    p->position = {500.0f, -290.0f, 500.0f, 0.0f};  // under the ground at -300
    p->aux = -300.0f;
    // Makes sure the terrain is found at this spot; without ground the leaf would stop at once and
    // never skid.
    ASSERT_EQ(GetGroundHeight(p->position), -300.0f);
    Tick();
    StageJob* job = StageJobOf(p->job);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->tick, SkidJob);
    EXPECT_EQ(job->counter.i, 15);
    // One step down from -290 gives -289, and the landing lifts the leaf by 20 to -309.
    EXPECT_NEAR(p->position.y, -289.0f - 20.0f, 1e-4f);
    // Landing keeps seven tenths of the drift: 3 becomes 2.1.
    EXPECT_NEAR(p->velocity.x, 3.0f * 0.7f, 1e-5f);
    Ticks(15);
    ASSERT_NE(p->job, 0u);
    const float x = p->position.x;
    Tick();
    EXPECT_EQ(p->job, 0u);
    Ticks(3);
    EXPECT_EQ(p->position.x, x);
    // A wind leaf over ground above it settles its reference ground there.
    if (fn != TreeLeafJob) {
      StageObject* q = Piece(fn, 0, {0.0f, 1.0f, 0.0f, 0.0f});
      // 100 above the ground at -300, so this leaf is still in the air.
      q->position = {500.0f, -400.0f, 500.0f, 0.0f};
      q->aux = -300.0f;
      Tick();
      EXPECT_EQ(q->aux, -300.0f);
      EXPECT_NEAR(q->velocity.y, 1.5f, 1e-5f);
    }
  }
  g_StageWind = saved;
}

// Model 0 (three parts) is the crown; its section-3 box is 200 on each side, so a player within
// 0.7 x 30000 (squared) stands under it.
class TreeCrowns : public StageMotions {
 protected:
  void SetUp() override {
    StageMotions::SetUp();
    if (HasFatalFailure()) return;
    // The mesh records are global pointers; they are swapped for a single local record and
    // restored in TearDown.
    savedRecords = g_StageMeshRecords;
    savedCount = g_StageMeshRecordCount;
    records.assign(kStageMeshRecordBytes, 0);
    const float box[8] = {-100, -100, -100, 1, 100, 100, 100, 1};
    // The box starts at byte 16 of the record, where the crown test reads it.
    std::memcpy(records.data() + 16, box, sizeof box);
    g_StageMeshRecords = records.data();
    g_StageMeshRecordCount = 1;
    // The crown's address stays valid only until the next MakeProp, so the tests here must not
    // call it.
    crown = &MakeProp(0, {37})->Parts()[0];
    crown->model = 0;
    crown->position[1] = -1000.0f;
  }
  void TearDown() override {
    // Restored before the base clean-up and before the local record is destroyed with the fixture.
    g_StageMeshRecords = savedRecords;
    g_StageMeshRecordCount = savedCount;
    StageMotions::TearDown();
  }
  std::vector<std::uint8_t> records;
  std::uint8_t* savedRecords = nullptr;
  std::uint32_t savedCount = 0;
  StagePropPart* crown = nullptr;
};

// Tries both limits from both sides. The squared distance must not pass 0.7 x 30000 = 21000, which
// 20992 meets and 21025 does not, and the swing's point must be lower than 150 above the crown.
TEST_F(TreeCrowns, ASwingUnderACrownShedsLeavesOnlyWellInsideIt) {
  // The crown stands at the origin; the player (the only active one) at (dx, 0, dz).
  struct Case {
    int player;
    float dx, dz, pointY;
    bool sheds;
  } cases[] = {
      {0, 144, 16, -1000.0f, true},  // 20992, inside 0.7 x 30000
      {0, 145, 0, -1000.0f, false},  // 21025
      {1, 10, 0, -1000.0f, true},    // player 2's crown when player 1 has none
      {0, 10, 0, -1150.0f, false},   // the point must be below the crown's y - 150
      {0, 10, 0, -1149.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx + c.pointY);
    // A full restart, because the crown remembered for a player would otherwise carry over into
    // the next case.
    StartStageOver();
    g_ActivePlayerMask = 1u << c.player;
    SetAmbientPlayerPosition(c.player, {c.dx, 0, c.dz, 1});
    // Registers the crown for the player placed just above; the shake looks it up from there.
    TreeCrownHook(TryGameAddress(crown), 0, 0, 0);
    ShakeLeavesFromTree({200.0f, c.pointY, 300.0f, 1.0f}, {50.0f, 40.0f, -50.0f, 0.0f});
    const auto listC = List(kStageListC);
    ASSERT_EQ(listC.size(), c.sheds ? 1u : 0u);
    if (!c.sheds) continue;
    const auto leaves = Parts(listC[0]);
    ASSERT_EQ(leaves.size(), 3u);
    for (StageObject* p : leaves) {
      // The leaves carry the crown's y and not that of the swing.
      EXPECT_EQ(p->aux, -1000.0f);
      EXPECT_EQ(p->slots[0].a, 128.0f);
      EXPECT_EQ(StageJobOf(p->job)->tick, TreeLeafJob);
      EXPECT_NE(p->timedRelease, 0u);
      // The swing's x and z x 0.2 and a lift of 7, give or take the 2.5 spread.
      EXPECT_NEAR(p->velocity.x, 10.0f, 2.5f);
      EXPECT_NEAR(p->velocity.y, -7.0f, 2.5f);
    }
    EXPECT_NEAR(listC[0]->position.y, c.pointY + 10.0f, 1e-4f);
    // Each leaf fades out after 60 to 89 ticks, over 360 ticks.
    Ticks(90);
    for (StageObject* p : leaves) {
      ASSERT_NE(p->job, 0u);
      EXPECT_EQ(StageJobOf(p->job)->tick, FadeOutJob);
    }
  }
}

// A type-43 spawner of model 0 (three parts) 800 up, player 1 alone at the origin, no wind.
class LeafSpawners : public StageMotions {
 protected:
  void SetUp() override {
    StageMotions::SetUp();
    if (HasFatalFailure()) return;
    savedWind = g_StageWind;
    // Mask, wind and the second player's slot are global and decide whether a spawner fires, so
    // each is saved.
    savedMask = g_ActivePlayerMask;
    savedOfficer = GetPlayerSlotOfficer(1);
    savedCostume = GetPlayerSlotCostume(1);
    spawner = &MakeProp(0, {43})->Parts()[0];
    spawner->model = 0;
    spawner->position[1] = -800.0f;
    Clear();
  }
  void TearDown() override {
    Clear();
    g_StageWind = savedWind;
    g_ActivePlayerMask = savedMask;
    SetPlayerSlot(1, savedOfficer, savedCostume);
    StageMotions::TearDown();
  }
  void Clear() {
    // The restart comes first, since it would undo the wind and player settings made after it.
    StartStageOver();
    g_StageWind.strength = 1.0f;
    g_ActivePlayerMask = 1;
    SetAmbientPlayerPosition(0, {0, 0, 0, 1});
    SetAmbientPlayerPosition(1, {0, 0, 0, 1});
    SetPlayerSlot(1, kNoOfficer, 0);
  }
  // The first seed whose first draw mod 1000 is `draw`.
  static std::uint32_t SeedDrawing(int draw) {
    // Searches upward until a seed fits, so the draw must be from 0 to 999 or the loop does not
    // end. The caller has to seed again, because the trial draw has used up the first number.
    for (std::uint32_t seed = 0;; ++seed) {
      GameSrand(seed);
      if (GameRand() % 1000 == draw) return seed;
    }
  }
  // The leaves of a shower are moved into the ambient group, so they are counted there.
  std::size_t Leaves() const { return Parts(GetAmbientStageGroup()).size(); }
  void Hook() { LeafSpawnerHook(TryGameAddress(spawner), 0, 0, 0); }
  StageWind savedWind{};
  std::uint32_t savedMask = 0;
  int savedOfficer = 0, savedCostume = 0;
  StagePropPart* spawner = nullptr;
};

// For each case the last draw that fires and the first that does not are tried, besides 0 and 999.
// The distance, the wind, the active players and a second officer set the threshold.
TEST_F(LeafSpawners, FireWhenTheDrawIsBelowTheThresholdOfTheNearestBand) {
  struct Case {
    const char* name;
    float x;              // the spawner's distance from the player(s)
    float wind;
    bool secondOfficer;   // a second player's officer is chosen
    std::uint32_t mask;   // active players
    int threshold;        // fires on draws below it
  } cases[] = {
      {"within 1000", 999, 1.0f, false, 1, 20},
      {"1000 away", 1000, 1.0f, false, 1, 10},
      {"within 5000", 4999, 1.0f, false, 1, 10},
      {"5000 away", 5000, 1.0f, false, 1, 0},
      {"wind near", 999, 2.0f, false, 1, 100},
      {"wind near, two players", 999, 2.0f, true, 1, 30},
      {"wind far", 3000, 2.0f, false, 1, 10},
      {"player 2 only", 999, 1.0f, false, 2, 20},
      {"no player", 0, 1.0f, false, 0, 0},
  };
  for (const Case& c : cases) {
    for (int draw : {0, c.threshold - 1, c.threshold, 999}) {
      // A threshold of 0 has no draw below it; draw 0 then checks that nothing fires.
      if (draw < 0) continue;
      SCOPED_TRACE(std::string(c.name) + " draw " + std::to_string(draw));
      Clear();
      g_StageWind.strength = c.wind;
      g_ActivePlayerMask = c.mask;
      if (c.secondOfficer) SetPlayerSlot(1, 3, 0);
      spawner->position[0] = c.x;
      GameSrand(SeedDrawing(draw));
      Hook();
      EXPECT_EQ(Leaves(), draw < c.threshold ? 3u : 0u);
      EXPECT_TRUE(List(kStageListC).empty()) << "the shower's own group is freed";
    }
  }
}

// The limit between the two leaf jobs lies between 999 and 1500. After the spawn the whole life of
// the shower is followed until its last leaf is gone.
TEST_F(LeafSpawners, AShowerJoinsTheAmbientGroupAboveTheSpawnerAndFadesAfter480To719Ticks) {
  struct Case {
    float x;
    StageJobTick job;  // wind leaves within about 1414 of a player
  } cases[] = {{999, WindLeafJob}, {1500, CalmLeafJob}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Clear();
    spawner->position[0] = c.x;
    GameSrand(SeedDrawing(0));
    Hook();
    const auto leaves = Parts(GetAmbientStageGroup());
    ASSERT_EQ(leaves.size(), 3u);
    for (StageObject* p : leaves) {
      EXPECT_EQ(p->group, kAmbientStageGroup);
      const StageJob* job = StageJobOf(p->job);
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(job->tick, c.job);
      EXPECT_EQ(job->argument, p);
      // Turns the key back into the float level it was stored from.
      std::uint32_t bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(job->key));
      float level;
      std::memcpy(&level, &bits, sizeof level);
      EXPECT_EQ(level, 20.0f);
      EXPECT_EQ(p->aux, -800.0f);
      EXPECT_EQ(p->slots[0].a, 98.0f);
      EXPECT_NE(p->timedRelease, 0u);
      // 200-499 round the spawner, 550-749 above it, part offsets up to 20 and 50 of jitter.
      const float r = std::hypot(p->position.x - c.x, p->position.z);
      // Jitter of up to 50 on both axes reaches 50 x 1.414, about 71, across the diagonal; the 20
      // is the farthest part offset.
      EXPECT_GE(r, 200.0f - 20.0f - 71.0f);
      EXPECT_LE(r, 499.0f + 20.0f + 71.0f);
      EXPECT_LE(p->position.y, -800.0f - 550.0f + 50.0f);
      EXPECT_GE(p->position.y, -800.0f - 749.0f - 5.0f - 50.0f);
    }
    auto fading = [&] {
      int n = 0;
      for (StageObject* p : Parts(GetAmbientStageGroup()))
        if (const StageJob* job = StageJobOf(p->job); job && job->tick == FadeOutJob) ++n;
      return n;
    };
    Ticks(479);
    EXPECT_EQ(fading(), 0);
    EXPECT_EQ(Leaves(), 3u);
    // Tick 719 is the latest possible start, so every leaf still in the group must be fading by
    // now.
    Ticks(240);
    EXPECT_EQ(fading(), static_cast<int>(Leaves())) << "every leaf left fades";
    EXPECT_GT(fading(), 0);
    // The last fade starts by tick 719 and takes 180 more, so 900 ticks in all are enough to free
    // everything.
    Ticks(181);
    EXPECT_EQ(Leaves(), 0u) << "faded out over 180 ticks and freed";
  }
}

// An engine's pose record: node 0 with the count and state value, then its part nodes.
std::vector<std::uint8_t> PoseRecord(std::uint32_t state, std::uint32_t count,
                                     std::uint32_t nodes, std::uint32_t model) {
  // Node 0 and each part node take 112 bytes.
  std::vector<std::uint8_t> r((nodes + 1) * 112, 0);
  std::memcpy(&r[kPoseRecordCountAt], &count, 4);
  // Node 0 keeps its state value at the offset where a part node has its model.
  std::memcpy(&r[kPoseRecordModelAt], &state, 4);
  const float at[4] = {700.0f, -80.0f, 900.0f, 1.0f};
  std::memcpy(&r[kPoseRecordPositionAt], at, sizeof at);
  for (std::uint32_t k = 1; k <= nodes; ++k) {
    // Only nodes that really exist are filled in, even when the stored count claims more.
    std::uint8_t* node = &r[k * 112];
    std::memcpy(node + kPoseRecordModelAt, &model, 4);
    const float position[4] = {100.0f * static_cast<float>(k), -50.0f, 0.0f, 1.0f};
    const float rotation[4] = {0.0f, 0.5f, 0.0f, 0.0f};
    std::memcpy(node + kPoseRecordPositionAt, position, sizeof position);
    std::memcpy(node + kPoseRecordRotationAt, rotation, sizeof rotation);
  }
  return r;
}

// State 8 still breaks and 9 does not. The oversized count checks that the loop stays within the
// node list, and the missing model that it stops at the first failure.
TEST_F(StageProps, AModelInstanceBreaksIntoDebrisOnlyAtStateEightOrBelow) {
  struct Case {
    std::uint32_t state, count, nodes, model;
    std::size_t groups;
  } cases[] = {
      {9, 2, 2, 1, 0},     // not breakable
      {8, 2, 2, 1, 2},
      {0, 200, 13, 1, 13},  // a count past what a node list holds is cut to 13
      {3, 2, 2, 0x80000000u, 0},  // no model: stops at the first failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state * 1000 + c.count);
    ClearObjects();
    const auto record = PoseRecord(c.state, c.count, c.nodes, c.model);
    // The downward y of 300 must come out as an upward throw.
    BreakModelInstanceIntoDebris(record.data(), {100.0f, 300.0f, 0.0f, 0.0f});
    const auto listC = List(kStageListC);
    ASSERT_EQ(listC.size(), c.groups);
    for (StageObjectGroup* g : listC) {
      // The node's y angle turned half round (the group keeps it negated).
      EXPECT_NEAR(g->rotation.y, -(0.5f - kPi), 1e-5f);
      for (StageObject* p : Parts(g)) {
        EXPECT_EQ(p->aux, 45.0f);
        EXPECT_EQ(StageJobOf(p->job)->tick, FallJobA);
        EXPECT_EQ(StageJobOf(p->job)->counter.i, 130);
        EXPECT_EQ(p->slots[0].a, 100.0f);
        // 0.02 of the push, thrown upward: y = -(300 x 0.02) - 1.4, give or take 4.5.
        EXPECT_NEAR(p->velocity.y, -7.4f, 4.5f);
      }
    }
  }
}

// Shows the bounce in numbers: falling at 20, the piece is pushed back by 1.7 x 20 = 34 and leaves
// at -14. Its drift drops from 10 and -5 to 8 and -4.
TEST_F(StageMotions, AFragmentBouncingOnFlatGroundKeepsEightTenthsOfItsDrift) {
  stage_testing::PlacedTerrain terrain{stage_testing::FlatTerrain(40, 40, -300.0f)};
  StageObject* p = Piece(FallJobA, 100, {10.0f, 20.0f, -5.0f, 0.0f});
  ASSERT_NE(p, nullptr);
  // Falling 20 takes it from -310 to -290, past the ground at -300.
  p->position = {500.0f, -310.0f, 500.0f, 0.0f};  // crosses the ground at -300 this tick
  p->ground = 0.0f;
  Tick();
  // d = v . n = +-20 and the impulse 1.7 d against it: 20 - 34 = -14 upward.
  EXPECT_NEAR(p->velocity.y, -14.0f, 1e-4f);
  EXPECT_NEAR(p->velocity.x, 8.0f, 1e-5f);
  EXPECT_NEAR(p->velocity.z, -4.0f, 1e-5f);
  EXPECT_EQ(p->ground, 0.0f);  // not taken for airborne
  EXPECT_EQ(StageJobOf(p->job)->counter.i, 99);
}

// Two logs 100 apart push each other with 5 in opposite directions. At 200 apart, or out of sight,
// they leave each other alone.
TEST_F(StageMotions, VisibleLogsCloseTogetherPushEachOtherApart) {
  struct Case {
    int visible;
    float gap, push;
  } cases[] = {{1, 100.0f, 5.0f}, {1, 200.0f, 0.0f}, {0, 100.0f, 0.0f}};
  stage_testing::PlacedTerrain terrain{stage_testing::FlatTerrain(40, 40, -300.0f)};
  // Static, because the visibility hook is a plain function without captures and could not read a
  // local variable.
  static bool visible = false;
  const PropPartVisibility before = SetPropPartVisibility([](const StagePropPart*) {
    return visible;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap + static_cast<float>(c.visible));
    ResetStageJobs();
    // Forgets the logs of the last case, which would otherwise still hold their numbers.
    ResetStagePropStates();
    visible = c.visible != 0;
    StageProp* prop = MakeProp(0, {19, 19});
    for (std::uint32_t k = 0; k < 2; ++k) {
      prop->Parts()[k].position[0] = 10000.0f + c.gap * static_cast<float>(k);
      // 150 above the flat ground, the height at which a log rolls.
      prop->Parts()[k].position[1] = -450.0f;  // rolling on the ground at -300
      prop->Parts()[k].position[2] = 10000.0f;
      StartRollingLog(&prop->Parts()[k]);
    }
    Tick();
    ASSERT_TRUE(GetRollingNode(0) && GetRollingNode(1));
    EXPECT_NEAR(GetRollingNode(1)->velocity.x, c.push, 1e-5f);
    EXPECT_NEAR(GetRollingNode(0)->velocity.x, -c.push, 1e-5f);
  }
  // The hook outlives the test, so the former one is put back.
  SetPropPartVisibility(before);
}

}  // namespace
