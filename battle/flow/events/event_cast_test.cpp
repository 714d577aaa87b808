#include "battle/flow/events/event_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/gimmick_test_files.h"
#include "battle/combat/objects/prop_part_lookup.h"
#include "battle/flow/events/event_commands.h"
#include "battle/flow/events/stage_event_test_fixture.h"
#include "battle/stage/collision_tables.h"
#include "battle/state/character_table.h"
#include "core/app_view.h"
#include "core/draw/stage_data.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_records.h"
#include "render/stage_draw_passes.h"
#include "render/unit_model_pool.h"
#include "render/weapon_set.h"

namespace event_testing {
namespace {

constexpr int kSlot = 6;
constexpr int kModelSlot = 5;
constexpr int kBones = 40;

// An entered scene whose slot 6 is an animated, drawn officer with a posed battle model slot
// (bones 32 and 33 of the frame's parity hold distinct matrices); the model slot is put back.
class EventCastTest : public StageEventFixture {
 protected:
  void SetUp() override {
    StageEventFixture::SetUp();
    Part a;
    // List 1: the commands the tests run one by one.
    a.lists = {List({Command(83, {60000}), End()}),
               List({Command(50, {kSlot, 50, 70}),
                     Command(58, {kSlot, 0, 30, static_cast<std::uint16_t>(-5), 40}),
                     Command(58, {kSlot, 0, 3, 1, 4}), Command(54, {kSlot, 0, 7}),
                     Command(54, {kSlot, 8, 0}), Command(54, {kSlot, 0, 3}),
                     Command(54, {kSlot, 0, 4}), Command(54, {kSlot, 3, 0}), End()})};
    Load(a);
    Request(3, 0);
    Tick();
    ASSERT_EQ(GetCharacterTableCount(), kEventCharacterSlots);
    ResetEventCast();
    saved_ = g_BattleModelSlots[kModelSlot];
    BattleModelSlot& m = g_BattleModelSlots[kModelSlot];
    m.worldBlocks[0] = blocks_[0];
    m.worldBlocks[1] = blocks_[1];
    m.bones = bones_;
    m.boneCount = kBones;
    m.weapons = &weapons_;
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < kBones; ++b) {
        Mat4& w = blocks_[p][b];
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) w.m[r][c] = static_cast<float>(1000 * p + 10 * b + 4 * r + c);
      }
    CharacterRecord* c = GetCharacterRecord(kSlot);
    c->unitTypeRow = 10;
    c->mountLink = kNoMount;
    c->viewBits = 1;
    c->modelSlot = kModelSlot;
    GetEventCastSlot(kSlot)->flags = kCastActive | kCastAnimated;
    ClearStageExtraDraw();
    ClearStandIns();
  }
  void TearDown() override {
    GetCharacterRecord(kSlot)->modelSlot = kNoModelSlot;
    g_BattleModelSlots[kModelSlot] = saved_;
    ClearStageExtraDraw();
    StageEventFixture::TearDown();
  }
  // The hand matrix of bone b with its second and third rows negated.
  Mat4 Held(int bone) const {
    Mat4 m = blocks_[CurrentAppView().frameParity & 1][bone];
    for (int c = 0; c < 4; ++c) {
      m.m[1][c] = -m.m[1][c];
      m.m[2][c] = -m.m[2][c];
    }
    return m;
  }
  // Runs command `index` of list 1 by its handler.
  static void Run(int index) {
    const std::uint8_t* c = GetEventCommandList(kEventPartA, 1) + index * kEventCommandBytes;
    GetEventCommandHandler(GetEventOpcode(c))(c);
  }
  static void ExpectMatrix(const Mat4& got, const Mat4& want) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(got.m[r][c], want.m[r][c]) << r << " " << c;
  }

  BattleModelSlot saved_{};
  Mat4 blocks_[2][kBones]{};
  SkeletonBone bones_[kBones]{};
  UnitWeaponAttachment weapons_{};
};

TEST_F(EventCastTest, TheHeldObjectFollowsItsHandAndTheOtherHandTakesItsItem) {
  StagePropPart held{};
  GetStageEventState().heldObject = &held;
  struct Case {
    std::uint8_t item1, item2;
    int bone;  // the hand the object follows
    const OfficerModelSlot *weapon1, *weapon2;
  };
  const Case cases[] = {{206, 12, 32, nullptr, &g_WeaponSet[12]},
                        {3, 207, 33, &g_WeaponSet[3], nullptr},
                        {207, 206, 32, nullptr, nullptr}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.item1) + " " + std::to_string(k.item2));
    EventCastSlot* s = GetEventCastSlot(kSlot);
    s->item1 = k.item1;
    s->item2 = k.item2;
    weapons_ = UnitWeaponAttachment{};
    held.matrix = Mat4{};
    ClearStageExtraDraw();
    UpdateEventCast();
    ExpectMatrix(held.matrix, Held(k.bone));
    EXPECT_EQ(GetStageExtraDrawCount(), 1) << "queued as a prop part";
    EXPECT_EQ(weapons_.weapons[0], k.weapon1);
    EXPECT_EQ(weapons_.weapons[1], k.weapon2) << "a second held item carries no model";
    EXPECT_EQ(weapons_.bones[0], 32);
    EXPECT_EQ(weapons_.bones[1], 33);
    EXPECT_EQ(weapons_.ranges[0], nullptr);
    EXPECT_EQ(s->item1, k.item1) << "the slot keeps its items";
  }
  // Plain items: both hands carry models and nothing is queued; 205 and up carry none.
  EventCastSlot* s = GetEventCastSlot(kSlot);
  s->item1 = 204;
  s->item2 = kCastNoItem;
  ClearStageExtraDraw();
  UpdateEventCast();
  EXPECT_EQ(GetStageExtraDrawCount(), 0);
  EXPECT_EQ(weapons_.weapons[0], &g_WeaponSet[204]);
  EXPECT_EQ(weapons_.weapons[1], nullptr);
  // The vehicles follow every cast update: a drawn riderless mount counts an idle tick.
  SelectEventVehicleTable(true);
  const int idle = SpawnVehicle(0, {0, 0, 0, 1}, {});
  ASSERT_NE(idle, kNoVehicle);
  GetCharacterRecord(idle)->modelSlot = 0;
  UpdateEventCast();
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(idle))->idleTicks, 1);
  SelectEventVehicleTable(false);
  InitVehicles();
  GetStageEventState().heldObject = nullptr;
}

TEST_F(EventCastTest, UndrawnOrModellessFiguresHoldNothing) {
  StagePropPart held{};
  GetStageEventState().heldObject = &held;
  GetEventCastSlot(kSlot)->item1 = 206;
  GetEventCastSlot(kSlot)->item2 = 5;
  GetCharacterRecord(kSlot)->viewBits = 0;
  UpdateEventCast();
  EXPECT_EQ(GetStageExtraDrawCount(), 0);
  EXPECT_EQ(weapons_.weapons[1], nullptr);
  // Drawn but without a model slot (or a slot too short for the hands): items are skipped.
  GetCharacterRecord(kSlot)->viewBits = 1;
  GetCharacterRecord(kSlot)->modelSlot = kNoModelSlot;
  UpdateEventCast();
  EXPECT_EQ(GetStageExtraDrawCount(), 0);
  GetCharacterRecord(kSlot)->modelSlot = kModelSlot;
  g_BattleModelSlots[kModelSlot].boneCount = 32;
  UpdateEventCast();
  EXPECT_EQ(GetStageExtraDrawCount(), 0) << "no bone 32 posed";
  EXPECT_EQ(weapons_.weapons[1], &g_WeaponSet[5]);
  GetStageEventState().heldObject = nullptr;
}

TEST_F(EventCastTest, RidingMountsAFreshVehicleAndGivesOnlyAnUndrawnMountItsKind) {
  InitVehicles();
  SelectEventVehicleTable(true);  // the scene's mounts are characters 32..39
  SetEventRideMotion(kSlot, 66, 3, 0, 9);
  CharacterRecord* c = GetCharacterRecord(kSlot);
  ASSERT_NE(c->mountLink, kNoMount) << "a new vehicle, not vehicle 9";
  const int mount = c->mountLink;
  const int slot = GetVehicleSlotOfCharacter(mount);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(GetVehicleKind(slot), 9) << "an undrawn mount takes the kind";
  GetCharacterRecord(mount)->viewBits = 1;
  SetEventRideMotion(kSlot, 66, 3, 0, 4);
  EXPECT_EQ(c->mountLink, mount) << "already riding";
  EXPECT_EQ(GetVehicleKind(slot), 9) << "a drawn mount keeps its kind";
  GetCharacterRecord(mount)->viewBits = 0;
  DespawnMount(mount);
  SelectEventVehicleTable(false);
  InitVehicles();
}

TEST_F(EventCastTest, SizeWalkAndHeldObjectCommandsSetTheCharacterAndFindThePropPart) {
  // 50: size 50 % halves the body extents; the byte at +6 is the speed.
  Run(0);
  const CharacterRecord* c = GetCharacterRecord(kSlot);
  EXPECT_EQ((std::vector<float>{c->bodyExtents[0], c->bodyExtents[1], c->bodyExtents[2]}),
            (std::vector<float>{6, 4, 7}));
  EXPECT_EQ(GetEventCastSlot(kSlot)->speed, 70);

  // 58: heading atan2(a, -c), distance sqrt(a^2 + c^2), speed |s|.
  Run(1);
  EXPECT_FLOAT_EQ(c->walkHeading, std::atan2(30.0f, -40.0f));
  EXPECT_FLOAT_EQ(c->walkDistance, 50);
  EXPECT_FLOAT_EQ(c->walkSpeed, 5);
  GetEventCastSlot(kSlot)->flags = 0;
  Run(2);
  EXPECT_FLOAT_EQ(c->walkDistance, 50) << "inactive slots do not walk";
  GetEventCastSlot(kSlot)->flags = kCastActive | kCastAnimated;

  // 54: kind 7 holds the first part of type 56, kind 8 the first of type 38 (none here).
  gimmick_testing::BoundGimmicks stage(
      gimmick_testing::PropSection({{1, {4, 56}}, {1, {56, 38, 38}}}),
      gimmick_testing::CommandSection({}), gimmick_testing::GroupSection({}));
  StagePropPart* first56 = FindStagePropPartOfType(56);
  ASSERT_NE(first56, nullptr);
  EXPECT_EQ(first56->position[0], 100) << "part 1 of the first prop";
  StagePropPart* first38 = FindStagePropPartOfType(38);
  ASSERT_NE(first38, nullptr);
  EXPECT_EQ(FindStagePropPartOfType(9), nullptr);
  Run(3);
  EXPECT_EQ(GetStageEventState().heldObject, first56);
  EXPECT_EQ(GetEventCastSlot(kSlot)->item1, 206);
  Run(4);
  EXPECT_EQ(GetStageEventState().heldObject, first38) << "the second held object replaces the first";
  GetStageEventState().heldObject = nullptr;
}

TEST_F(EventCastTest, TheHandGlowLiesAlongItsItemWhileTheItemStays) {
  AllocateEffectPools();
  ASSERT_TRUE(AreEffectPoolsAllocated());
  const int parity = static_cast<int>(CurrentAppView().frameParity & 1);
  Mat4& hand = blocks_[parity][32];
  hand = Mat4{};
  hand.m[0][0] = 1;
  hand.m[1][1] = -1;  // the item points straight up (y grows downward)
  hand.m[2][2] = 1;
  hand.m[3][0] = 500;
  hand.m[3][1] = -100;
  hand.m[3][2] = 40;
  hand.m[3][3] = 1;
  Run(5);  // 54 with first item kind 3: item 202 and its glow
  EXPECT_EQ(GetEventCastSlot(kSlot)->item1, 202);
  EXPECT_EQ(CountEffectRecords(kEffectPoolUnsorted), 1u);
  EffectObject* glow = reinterpret_cast<EffectObject*>(GetEffectListHead(kEffectPoolUnsorted));
  ASSERT_NE(glow, nullptr);
  UpdateEffectObjects();
  EXPECT_EQ(glow->alpha, 128);
  EXPECT_FLOAT_EQ(glow->centre.x, 500);
  EXPECT_FLOAT_EQ(glow->centre.y, -160) << "half of 120 above the hand";
  EXPECT_FLOAT_EQ(glow->centre.z, 40);
  EXPECT_FLOAT_EQ(glow->scale.y, (50.0f + 120) / 50) << "an upright item stretches it";
  // Item 203 is shorter; a level item leaves the glow its own height.
  GetEventCastSlot(kSlot)->item1 = 203;
  hand.m[1][0] = 1;
  hand.m[1][1] = 0;
  UpdateEffectObjects();
  EXPECT_FLOAT_EQ(glow->centre.x, 500 + 95.0f / 2);
  EXPECT_FLOAT_EQ(glow->scale.y, 1);
  // No posed hand: hidden; another item: gone.
  GetCharacterRecord(kSlot)->modelSlot = kNoModelSlot;
  UpdateEffectObjects();
  EXPECT_EQ(glow->alpha, 0);
  EXPECT_EQ(glow->header.state, kEffectLive);
  GetCharacterRecord(kSlot)->modelSlot = kModelSlot;
  GetEventCastSlot(kSlot)->item1 = 164;
  UpdateEffectObjects();
  UpdateEffectObjects();
  EXPECT_EQ(CountEffectRecords(kEffectPoolUnsorted), 0u);
  // Kind 4 (item 203) glows too; kind 3 as the second item does not.
  Run(6);
  EXPECT_EQ(CountEffectRecords(kEffectPoolUnsorted), 1u);
  Run(7);
  EXPECT_EQ(CountEffectRecords(kEffectPoolUnsorted), 1u);
  FreeEffectPools();
}

TEST(PropPartLookup, NoPropSectionFindsNothing) {
  BindCollisionSection(7, nullptr, 0);
  EXPECT_EQ(FindStagePropPartOfType(56), nullptr);
}

}  // namespace
}  // namespace event_testing
