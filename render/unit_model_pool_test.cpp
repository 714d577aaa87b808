/*
 * Exercises the unit model pool through a shared fixture: it builds a pool for one or two views,
 * places fighters at chosen depths, then attaches, queues or ticks them and reads back the global
 * slot, record and draw-list tables. The tests follow a unit from queue entry to draw record to
 * model slot and back to free. A fighter must exist before it is queued or attached, and a pool
 * must exist before either. Globals written outside the pool, such as the vehicle models and
 * officer slots, are put back by the tests that change them.
 */
#include "render/unit_model_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/battle_session.h"
#include "battle/state/unit_types.h"
#include "battle/units/player_control.h"
#include "core/game_address_space.h"
#include "render/battle_motion.h"
#include "render/unit_model_pool_test_fixture.h"

namespace {

using battle_test_skeletons::StarPose;
using battle_test_skeletons::WritePose;
using unit_pool_testing::UnitPoolTest;

using UnitModelPool = UnitPoolTest;

// With two views the fixed groups are halved per view along with the persons: 42 becomes 21, 10
// becomes 5 and 6 becomes 3, so both views together never ask for more than the slots that exist.
TEST_F(UnitModelPool, TheCharacterCountSettingSizesThePersonGroup) {
  struct Case {
    int views;
    std::uint32_t setting;
    int limits[4];
  };
  const Case cases[] = {{1, 0, {22, 10, 6, 6}},
                        {1, 15, {42, 10, 6, 6}},
                        {2, 0, {11, 5, 3, 3}},
                        {2, 15, {21, 5, 3, 3}},
                        {1, 99, {42, 10, 6, 6}}};  // a setting past 15 counts as 15
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.views << " views, setting " << c.setting);
    Pool(c.views, c.setting);
    // The formula gives 22 + 0 = 22 for setting 0 and 22 + 20 = 42 for setting 15. This shortcut
    // holds only for the settings in the table; a middle one such as 3 would give 26.
    const int visible = c.setting ? 42 : 22;
    EXPECT_EQ(GetVisibleUnitModelCount(), visible);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(GetUnitModelGroupLimit(g), c.limits[g]);
    // Person slots past the visible count keep their place in the table but have no buffers, so
    // code walking the person range has to check the skeleton type or the pointers first.
    for (int s = 0; s < kMaxPersonSlots; ++s) {
      const BattleModelSlot& slot = g_BattleModelSlots[s];
      EXPECT_EQ(slot.skeletonType, s < visible ? kSkeletonHuman : kSkeletonUnused) << s;
      EXPECT_EQ(slot.bones != nullptr, s < visible) << s;
      EXPECT_EQ(slot.weaponSwing != nullptr, s < visible) << s;
    }
    EXPECT_EQ(g_BattleModelSlots[45].skeletonType, kSkeletonHorse);
    EXPECT_EQ(g_BattleModelSlots[57].skeletonType, kSkeletonElephant);
    EXPECT_EQ(g_BattleModelSlots[63].skeletonType, kSkeletonEngine);
    EXPECT_EQ(g_BattleModelSlots[63].faceChannels, nullptr);
    // A human slot has 103 bones, so index 102 is the last one and shows that initialisation
    // reaches the end of the array.
    EXPECT_EQ(g_BattleModelSlots[0].bones[102].scale.w, 1.0f);
    // Each bone points into the slot's matrix block of the same parity at its own index, so the
    // block must not be moved or reallocated while the bones are in use.
    EXPECT_EQ(g_BattleModelSlots[0].bones[7].world[1], &g_BattleModelSlots[0].worldBlocks[1][7]);
    ReleaseBattleModelPool();
  }
}

TEST_F(UnitModelPool, RecordsStartWithTheirGroupsShadowsAndPacketWords) {
  Pool(2);
  const UnitDrawRecord& horse = g_UnitDrawRecordTables[1][42];
  EXPECT_EQ(horse.view, 1);
  EXPECT_EQ(horse.group, 1);
  EXPECT_EQ(horse.owner, kFreeSlotOwner);
  EXPECT_EQ(horse.alpha, 128);
  // The horse's shadow is long along z (180) and narrow along x (60).
  EXPECT_NEAR(horse.shadow.vertices[1].x, 60, 1e-3);
  // This vertex lies at 45 degrees on the ellipse, so its z is the long radius times the cosine:
  // 180 × 0.7071 is about 127.3.
  EXPECT_NEAR(horse.shadow.vertices[2].z, 180 * 0.70710678, 1e-3);
  EXPECT_EQ(g_UnitDrawRecordTables[0][58].group, 3);
  EXPECT_EQ(g_UnitDrawRecordTables[0][51].group, 1);
  const std::uint32_t* w = g_UnitDrawRecordTables[0][5].packets[1];
  ASSERT_NE(w, nullptr);
  // The packet buffer has to start on a 16-byte boundary and lie wholly inside the game address
  // space.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 16, 0u);
  EXPECT_TRUE(IsInGameAddressSpace(w, kUnitPacketBytes));
  // The array starts zeroed and the comparison covers all 60 words, so a stray value in a word not
  // listed below fails the test too.
  std::uint32_t expected[kUnitPacketWords] = {};
  expected[0] = 0x11000000;
  expected[3] = 0x50000004;
  expected[4] = 0x8003;
  expected[5] = 0x10000000;
  expected[6] = 14;
  expected[10] = 6;
  expected[12] = 68;
  expected[14] = 66;
  expected[16] = 333819;
  expected[18] = 71;
  expected[23] = 0x6C090007;
  expected[59] = 128;
  EXPECT_EQ(std::memcmp(w, expected, kUnitPacketBytes), 0);
  const FaceMotionChannel* f = g_BattleModelSlots[3].faceChannels;
  ASSERT_NE(f, nullptr);
  // The three channels cover adjoining bone runs: 47 + 8 = 55, 55 + 6 = 61, and the last ends
  // before bone 63. Changing one count means moving the next first bone.
  EXPECT_EQ(f[0].firstBone, 47);
  EXPECT_EQ(f[1].firstBone, 55);
  EXPECT_EQ(f[2].firstBone, 61);
  EXPECT_EQ(f[0].boneCount, 8);
  EXPECT_EQ(f[1].boneCount, 6);
  EXPECT_EQ(f[2].boneCount, 2);
}

// The slot belongs to the character rather than to a view, so it is freed when the last of its
// records goes. Releasing it with the first would leave the other view's record without a
// skeleton.
TEST_F(UnitModelPool, AUnitSeenInBothViewsSharesOneSlotUntilBothRecordsGo) {
  Pool(2);
  CharacterRecord* c = Fighter(4, 500);
  c->frame = -6;  // blending in
  UnitDrawRecord* a = AttachUnitDrawRecordByRow(0, 4);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(c->frame, 0.0f) << "a unit coming into view starts at clock 0";
  EXPECT_EQ(c->modelSlot, 0);
  EXPECT_EQ(g_BattleModelSlots[0].owner, 4);
  EXPECT_EQ(g_BattleModelSlots[0].boneCount, 103);
  EXPECT_EQ(g_BattleModelSlots[0].auraKind, 9);
  EXPECT_EQ(g_BattleModelSlots[0].handAnchors[1], 255);
  c->frame = -3;
  UnitDrawRecord* b = AttachUnitDrawRecordByRow(1, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(c->frame, -3.0f) << "already shown: the blend goes on";
  EXPECT_EQ(c->modelSlot, 0);
  // One bit per view: 1 for view 0 plus 2 for view 1.
  EXPECT_EQ(c->viewBits, 3);
  EXPECT_EQ(g_BattleModelSlots[0].drawRecords[0], a);
  EXPECT_EQ(g_BattleModelSlots[0].drawRecords[1], b);
  EXPECT_EQ(AttachUnitDrawRecordByRow(1, 4), b) << "a second attach returns the same record";
  ReleaseUnitDrawRecord(a);
  EXPECT_EQ(c->modelSlot, 0);
  EXPECT_EQ(g_BattleModelSlots[0].owner, 4);
  ReleaseUnitDrawRecord(b);
  EXPECT_EQ(c->modelSlot, kNoModelSlot);
  EXPECT_EQ(g_BattleModelSlots[0].owner, kFreeSlotOwner);
  EXPECT_EQ(c->viewBits, 0);
  EXPECT_EQ(RecordsInUse(0) + RecordsInUse(1), 0);
  // In an event scene the blend-in stays.
  g_BattleFlags = BATTLE_EVENT_SCENE;
  c->frame = -6;
  ASSERT_NE(AttachUnitDrawRecordByRow(0, 4), nullptr);
  EXPECT_EQ(c->frame, -6.0f);
}

// The scale is the own weapon row's height over the reference row's, 200 / 100 = 2. A zero on
// either side falls back to 1, since 0 / 100 would collapse the motion and 150 / 0 is not finite.
TEST_F(UnitModelPool, AMissingModelHeightKeepsMotionScaleOne) {
  Pool(1);
  // Weapon type 5 (row 15) against the model kind's reference weapon type 0 (row 0).
  struct Case {
    float own, reference, scale;
  };
  for (const Case& k : {Case{200, 100, 2.0f}, Case{0, 100, 1.0f}, Case{150, 0, 1.0f}}) {
    params[15].height = k.own;
    params[0].height = k.reference;
    Fighter(2, 500);
    ASSERT_NE(AttachUnitDrawRecordByRow(0, 2), nullptr);
    EXPECT_FLOAT_EQ(g_BattleModelSlots[0].motionScale, k.scale);
    // Releasing the unit frees slot 0, so the next case takes it afresh and its scale is worked
    // out from the new heights.
    ReleaseUnitDrawRecordsOfUnit(2);
  }
}

// The rider is attached first, so the link has to be made when the mount arrives later: attaching
// the horse reparents the root bone of a rider that already has a slot.
TEST_F(UnitModelPool, ARiderHangsOnItsMountsSaddleInEventScenes) {
  Pool(1);
  InitVehicles();
  // Vehicle slot 1 goes with character 193 here, and slot 2 with 194 in the elephant test, so the
  // character index is 192 plus the slot.
  GetVehicleSlot(1)->kind = 3;  // a horse of colour 3
  // The model record below keeps a pointer into these bytes, so they must outlive its use; the
  // table is cleared at the end of the test before they are destroyed.
  const model_test_files::Bytes horsePose = WritePose(StarPose(39), 0);
  g_VehicleModelRecords.models[kFirstHorseModel] = body;
  g_VehicleModelRecords.models[kFirstHorseModel].poseData = {
      const_cast<std::uint8_t*>(horsePose.data()), static_cast<std::uint32_t>(horsePose.size())};
  CharacterRecord* rider = Fighter(6, 400);
  rider->mountLink = 193;
  CharacterRecord* horse = Fighter(193, 400, 0, 0, 288);
  horse->mountLink = 6;
  ASSERT_NE(AttachUnitDrawRecordByRow(0, 6), nullptr);
  g_BattleFlags = BATTLE_EVENT_SCENE;
  UnitDrawRecord* r = AttachUnitDrawRecordByRow(0, 193);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->group, 1);
  EXPECT_EQ(r->colour, 3);
  EXPECT_EQ(horse->modelSlot, 42);
  EXPECT_EQ(g_BattleModelSlots[0].bones[0].parent, &g_BattleModelSlots[42].bones[1]);
  g_VehicleModelRecords = {};
  InitVehicles();
}

// Zero means not visible; otherwise the level is trunc((z − near) / 64) + 1. With the near plane
// at 96, z 97 gives 1, z 160 gives 2 and z 500 gives trunc(6.3) + 1 = 7. The side cases sit just
// inside and just outside each kind's bounds, and an engine still counts at depth 40 where a
// person does not.
TEST_F(UnitModelPool, LevelOfDetailBounds) {
  Pool(1);
  struct Case {
    int group;  // -1: the person test
    Vec4 p;
    int lod;
  };
  const Case cases[] = {
      {-1, {0, 0, 96, 1}, 0},        {-1, {0, 0, 97, 1}, 1},
      {-1, {0, 0, 96 + 64, 1}, 2},   {-1, {0, 0, 20000, 1}, 0},  // the fog's far end
      {-1, {375, 0, 500, 1}, 7},     {-1, {376.5f, 0, 500, 1}, 0},
      {-1, {0, 688, 500, 1}, 7},     {-1, {0, 688.5f, 500, 1}, 0},
      {3, {0, 0, 40, 1}, 1},         {0, {0, 0, 40, 1}, 0},
      {1, {938, 0, 500, 1}, 7},      {1, {0, 1251.5f, 500, 1}, 0},
      {2, {1094, 1406, 500, 1}, 7},  {3, {2501.5f, 0, 500, 1}, 0},
  };
  for (const Case& c : cases) {
    Vec4 out{};
    const int lod = c.group < 0 ? ComputeUnitViewLod(0, c.p, &out)
                                : ComputeUnitViewLodByKind(0, c.group, c.p, &out);
    EXPECT_EQ(lod, c.lod) << c.group << " at " << c.p.x << ", " << c.p.y << ", " << c.p.z;
    // The view position is written even when the result is 0, and the call below shows that a null
    // output is accepted.
    EXPECT_EQ(out.z, c.p.z);
  }
  g_BattleFlags = BATTLE_EVENT_SCENE;  // near plane 1
  EXPECT_EQ(ComputeUnitViewLod(0, {0, 0, 2, 1}, nullptr), 1);
}

// A lower key ranks higher. The level of detail fills the low bits, the class and mount rank is
// added in steps of 0x0800, and 0x4000 marks the own side. For a far own-side soldier of class 7
// that makes 0x4000 + 0x3800 + 0x0100 = 0x7900, behind the 0x3803 of a near one.
TEST_F(UnitModelPool, DrawKeysRankUnitsByLeaderClassMountAndSide) {
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  g_PlayerControls[0].character = 0;  // character 0, of side 0
  struct Case {
    int leaderClass;
    bool mounted;
    int side;
    int lod;
    int views;
    std::uint16_t key;
  };
  const Case cases[] = {
      {1, false, 0, 3, 1, 3},
      {2, false, 0, 3, 1, 0x0803},
      {5, true, 0, 3, 1, 0x1803},
      {7, false, 1, 3, 1, 0x3803},
      {7, false, 0, 3, 1, 0x3803},  // own side, one view, near: no own-side bit
      {7, false, 0, 0x100, 1, 0x7900},
      {7, false, 0, 3, 2, 0x7803},
  };
  for (const Case& k : cases) {
    ReleaseBattleModelPool();
    Pool(k.views);
    Fighter(0, 100, 1);
    CharacterRecord* c = Fighter(9, 500, k.leaderClass);
    c->mountLink = k.mounted ? 200 : kNoMount;
    // The side and leader class are set on the unit record that the character's brain points to,
    // so this link has to be in place before the key is computed.
    GetCharacterBrain(9)->unit = GetUnitRecord(k.side, 9);
    GetUnitRecord(k.side, 9)->leaderClass = static_cast<std::uint8_t>(k.leaderClass);
    EXPECT_EQ(ComputeUnitDrawKey(0, 9, k.lod), k.key)
        << "class " << k.leaderClass << " side " << k.side << " views " << k.views;
  }
}

// A full list refuses the newcomer whatever its rank and sets its bookkeeping flag for that view.
// The flag makes a later attach start at alpha 0 instead of 128, so the unit does not pop in.
TEST_F(UnitModelPool, A65thQueuedSoldierIsDroppedAndFadesInLater) {
  Pool(1);
  for (int i = 0; i < 65; ++i) {
    Fighter(i, 500);
    QueueUnitForDraw(0, i, 1);
  }
  EXPECT_EQ(g_UnitDrawLists[0].count, 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(g_UnitDrawLists[0].entries[i].character, i);
  EXPECT_EQ(GetCharacterRecord(64)->drawBookkeeping[0], 1);
  EXPECT_EQ(GetCharacterRecord(63)->drawBookkeeping[0], 0);
  ResetUnitDrawLists();
  UnitDrawRecord* r = AttachUnitDrawRecordByRow(0, 64);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->alpha, 0);
  EXPECT_EQ(AttachUnitDrawRecordByRow(0, 63)->alpha, 128);
}

// The 37 queued characters compete for 22 records: 11 leaders (0 to 10) and 11 near soldiers (26
// to 36) fill them exactly, and the 15 far soldiers are left out.
TEST_F(UnitModelPool, SortingKeepsLeadersAndDropsFarOwnSideSoldiersFirst) {
  Pool(1);  // 22 person records
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  g_PlayerControls[0].character = 0;
  Fighter(0, 100, 1);
  // Characters 1..10: officers (class 0 and 1) far away; 11..36 own-side soldiers (class 7),
  // the far ones (z ≥ 16480: lod ≥ 257, bit 0x100) first to go.
  for (int i = 1; i <= 10; ++i) Fighter(i, 19000, i % 2);
  for (int i = 11; i <= 36; ++i) Fighter(i, i <= 25 ? 17000.0f : 300.0f + i, 7);
  for (int i = 0; i <= 36; ++i) QueueUnitIfVisible(i);
  EXPECT_EQ(g_UnitDrawLists[0].count, 37);
  SortViewDrawList(0);
  // Sorting also hands out the records and empties the list, so the queue starts clean for the
  // next tick.
  EXPECT_EQ(g_UnitDrawLists[0].count, 0);
  EXPECT_EQ(RecordsInUse(0, 0), 22);
  for (int i = 0; i <= 10; ++i) EXPECT_NE(FindUnitDrawRecord(i, 0), nullptr) << i;
  for (int i = 11; i <= 25; ++i) {
    EXPECT_EQ(FindUnitDrawRecord(i, 0), nullptr) << i;
    EXPECT_EQ(GetCharacterRecord(i)->drawBookkeeping[0], 1) << i;
  }
  for (int i = 26; i <= 36; ++i) EXPECT_NE(FindUnitDrawRecord(i, 0), nullptr) << i;
  // A character that walks out of view loses its record on the next tick.
  GetCharacterRecord(3)->centre.z = -50;
  UpdateUnitDrawLists();
  EXPECT_EQ(FindUnitDrawRecord(3, 0), nullptr);
  EXPECT_EQ(GetCharacterRecord(3)->modelSlot, kNoModelSlot);
  // 18904 / 64 = 295.4, cut to 295, plus 1 gives 296.
  EXPECT_EQ(FindUnitDrawRecord(4, 0)->key, (19000 - 96) / 64 + 1);
}

// Vehicles skip the sorted queue: the visibility call itself attaches the record, which is why the
// list stays empty.
TEST_F(UnitModelPool, VehiclesAttachAtOnceAndLeaveByTheirKindsBounds) {
  Pool(1);
  g_VehicleModelRecords.models[kElephantModel] = body;
  InitVehicles();
  GetVehicleSlot(2)->kind = 13;  // an elephant
  Fighter(194, 3000, 0, 0, 289);
  QueueUnitIfVisible(194);
  EXPECT_EQ(g_UnitDrawLists[0].count, 0);
  UnitDrawRecord* r = FindUnitDrawRecord(194, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r - g_UnitDrawRecordTables[0], 52);
  EXPECT_EQ(r->key, (3000 - 96) / 64 + 1);
  EXPECT_EQ(GetCharacterRecord(194)->modelSlot, 52);
  GetCharacterRecord(194)->centre.x = 1000;  // inside the elephant's 1.09375 × 1000 + 1
  UpdateViewUnitDrawRecords(0, 0);
  EXPECT_NE(FindUnitDrawRecord(194, 0), nullptr);
  // The elephant's limit is 1093.75 + 1 = 1094.75, so 1100 is outside and the update releases the
  // record.
  GetCharacterRecord(194)->centre.x = 1100;
  UpdateViewUnitDrawRecords(0, 0);
  EXPECT_EQ(FindUnitDrawRecord(194, 0), nullptr);
  g_VehicleModelRecords = {};
  InitVehicles();
}

// A character of the player's unit type row keeps its record behind the camera as long as that
// player's camera is the one being updated. Its key becomes 0, the value the visibility test gives
// for an unseen unit, so a key of 0 does not mean that the record is free.
TEST_F(UnitModelPool, APlayersOwnOfficerKeepsItsRecordOutOfView) {
  Pool(1);
  CharacterRecord* c = Fighter(2, 500, 0, 0, GetPlayerUnitTypeRow(0));
  ASSERT_NE(AttachUnitDrawRecordByRow(0, 2), nullptr);
  c->centre.z = -100;
  g_PlayerControls[0].camera = 0;
  UpdateViewUnitDrawRecords(0, 0);
  ASSERT_NE(FindUnitDrawRecord(2, 0), nullptr);
  EXPECT_EQ(FindUnitDrawRecord(2, 0)->key, 0);
  g_PlayerControls[0].camera = 1;  // another camera: an ordinary character
  UpdateViewUnitDrawRecords(0, 0);
  EXPECT_EQ(FindUnitDrawRecord(2, 0), nullptr);
}

TEST_F(UnitModelPool, FaceChannels) {
  Pool(1);
  model_test_files::HeapFile face(model_test_files::Bytes(64, 0));
  // The officer slot below receives a copy of this model, so the face file must be set before the
  // assignment.
  body.faceMotions = {face.data(), 64};
  g_OfficerModelSlots[1] = body;
  CharacterRecord* c = Fighter(3, 500);
  ASSERT_NE(AttachUnitDrawRecordByRow(0, 3), nullptr);
  FaceMotionChannel* f = g_BattleModelSlots[c->modelSlot].faceChannels;
  for (int i = 0; i < kFaceMotionChannels; ++i) {
    EXPECT_EQ(f[i].clock, -1.0f);
    EXPECT_EQ(f[i].motion, GameAddress(face.data()) + 4);
  }
  struct Case {
    int pose, channel;
  };
  // The pose number picks the channel: up to 93 is tested on channel 0, 94 to 126 on channel 1 and
  // 127 on channel 2.
  for (const Case& k : {Case{93, 0}, Case{94, 1}, Case{126, 1}, Case{127, 2}}) {
    // Set beforehand so that the check for 0 proves the call clears it and the new target gets
    // sampled again.
    f[k.channel].targetSampled = 1;
    SetUnitFaceMotion(3, k.pose, 5);
    // The blend length is stored as a negative clock, so a blend of 5 starts at −5.
    EXPECT_EQ(f[k.channel].clock, -5.0f) << k.pose;
    EXPECT_EQ(f[k.channel].poseFrame, static_cast<float>(k.pose));
    EXPECT_EQ(f[k.channel].targetSampled, 0);
  }
  ReleaseUnitDrawRecordsOfUnit(3);
  // The channel buffer belongs to the pool's slot and survives the unit's release, so the pointer
  // can still be read here.
  const FaceMotionChannel before = f[0];
  SetUnitFaceMotion(3, 10, 9);  // no slot: nothing changes
  EXPECT_EQ(std::memcmp(&before, &f[0], sizeof before), 0);
  g_OfficerModelSlots[1] = {};
}

}  // namespace
