#include "render/character_models.h"

#include <gtest/gtest.h>

#include <cstring>

#include "battle/flow/runner/battle_session.h"
#include "render/unit_model_pool_test_fixture.h"

namespace {

using unit_pool_testing::UnitPoolTest;

class CharacterPoses : public UnitPoolTest {
 protected:
  // Character i shown in view 0 through a person slot, its action entry taking the motion from
  // the shared set or not.
  CharacterRecord* Shown(int i, bool shared, int action = 0) {
    CharacterRecord* c = Fighter(i, 500);
    std::memset(entry, 0, sizeof entry);
    entry[15] = shared ? 2 : 0;
    c->actionEntry = entry;
    c->action = static_cast<std::int16_t>(action);
    EXPECT_NE(AttachUnitDrawRecordByRow(0, i), nullptr);
    return c;
  }
  std::uint8_t entry[16] = {};
};

TEST_F(CharacterPoses, AFreeSlotIsNotPosed) {
  Pool(1);
  CharacterRecord* c = Shown(2, false);
  ReleaseUnitDrawRecordsOfUnit(2);
  UpdateSlotPose(0);
  EXPECT_EQ(g_BattleModelSlots[0].posed[0], 0);
  ASSERT_NE(AttachUnitDrawRecordByRow(0, 2), nullptr);
  EXPECT_EQ(c->modelSlot, 0);
  UpdateSlotPose(0);
  EXPECT_EQ(g_BattleModelSlots[0].posed[0], 1);
  // A person slot beyond the visible count is never posed, whatever it holds.
  g_BattleModelSlots[30].owner = 2;
  UpdateSlotPose(30);
  EXPECT_EQ(g_BattleModelSlots[30].posed[0], 0);
}

TEST_F(CharacterPoses, MotionScaleRules) {
  Pool(1);
  params[15].height = 200;  // weapon type 5
  params[0].height = 100;   // the model kind's reference
  struct Case {
    bool shared;
    int action;
    std::uint32_t flags;
    float ownHeight;
    float scale;
  };
  const Case cases[] = {
      {false, 0, 0, 200, 2.0f},
      {false, 76, 0, 200, 2.0f * 1.0686145f},
      {false, 77, 0, 200, 2.0f * 1.0686145f},
      {true, 76, 0, 200, 200 * 0.008512956f},
      {false, 0, kBattleFlagEventScene, 200, 200 * 0.008512956f},
      {true, 0, 0, 0, 1.0f},  // no height: scale 1
  };
  for (const Case& k : cases) {
    g_BattleFlags = k.flags;
    params[15].height = 200;
    Shown(3, k.shared, k.action);
    params[15].height = k.ownHeight;
    EXPECT_FLOAT_EQ(ComputeSlotMotionScale(0), k.scale)
        << "shared " << k.shared << " action " << k.action << " flags " << k.flags;
    ReleaseUnitDrawRecordsOfUnit(3);
  }
  // Mounts and engines sample at scale 1.
  g_BattleModelSlots[42].owner = 3;
  EXPECT_EQ(ComputeSlotMotionScale(42), 1.0f);
}

TEST_F(CharacterPoses, SharedMotionsRePoseTheWeaponBonesOfFourTypes) {
  Pool(1);
  struct Case {
    int weaponType;
    float rotation32[3], rotation33[3], position32[3];
  };
  constexpr float h = kPi / 2;
  const Case cases[] = {
      {29, {h, 0, 0}, {-h, 0, 0}, {32, 0, 0}},
      {35, {-h, 0, 0}, {h, 0, 0}, {32, 0, 0}},
      {39, {0, 0, 0}, {0, 0, 0}, {0, 16.938299f, 0}},
      {40, {kPi, 3.0944688f, 0}, {0, 0, 0}, {29.5602f, 0, 0}},
      {12, {0, 0, 0}, {0, 0, 0}, {32, 0, 0}},
  };
  for (bool shared : {true, false}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "type " << k.weaponType << " shared " << shared);
      CharacterRecord* c = Shown(4, shared);
      c->weaponType = static_cast<std::uint8_t>(k.weaponType);
      UpdateSlotPose(0);
      const SkeletonBone* b = g_BattleModelSlots[0].bones;
      for (int j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(b[32].rotation[j], shared ? k.rotation32[j] : 0.0f);
        EXPECT_FLOAT_EQ(b[33].rotation[j], shared ? k.rotation33[j] : 0.0f);
        EXPECT_FLOAT_EQ(b[32].translation[j], shared ? k.position32[j] : j == 0 ? 32.0f : 0.0f);
      }
      ReleaseUnitDrawRecordsOfUnit(4);
    }
  }
}

TEST_F(CharacterPoses, PosingComposesTheSkeletonUnderTheFeet) {
  Pool(1);
  CharacterRecord* c = Shown(5, false);
  c->root.translation[0] = 100;
  c->root.translation[1] = -20;
  c->root.translation[2] = 300;
  UpdateSlotPose(0);
  // Bone 8 stands 8 units out from the root, the model turned half a turn.
  const Mat4& m = g_BattleModelSlots[0].worldBlocks[0][8];
  EXPECT_NEAR(m.m[3][0], 100 - 8, 1e-3);
  EXPECT_NEAR(m.m[3][1], -20, 1e-3);
  EXPECT_NEAR(m.m[3][2], 300, 1e-3);
  // An event scene lifts a rider's model by 4, not its feet.
  g_BattleFlags = kBattleFlagEventScene;
  c->mountLink = 200;
  UpdateSlotPose(0);
  EXPECT_NEAR(g_BattleModelSlots[0].worldBlocks[0][8].m[3][1], -24, 1e-3);
  EXPECT_EQ(c->root.translation[1], -20.0f);
}

TEST_F(CharacterPoses, PausedFramesCopyTheOtherParitysMatrices) {
  Pool(1);
  Shown(6, false);
  BattleModelSlot& s = g_BattleModelSlots[0];
  s.worldBlocks[1][5].m[3][0] = 42;
  s.worldBlocks[0][5].m[3][0] = 1;
  s.worldBlocks[1][102].m[0][0] = 9;
  CopySlotMatricesToOtherParity();
  EXPECT_EQ(s.worldBlocks[0][5].m[3][0], 42);
  EXPECT_EQ(s.worldBlocks[0][102].m[0][0], 9);
  EXPECT_EQ(s.worldBlocks[1][5].m[3][0], 42);
}

TEST_F(CharacterPoses, EnginesHandTheirMatricesOverAndFadeBeforeThePlayer) {
  Pool(1);
  g_ActivePlayerMask = 1;
  g_PendingPlayerCharacters[0] = 1;
  Shown(1, false);
  FindUnitDrawRecord(1, 0)->viewPosition.z = 500;
  BattleModelSlot& e = g_BattleModelSlots[58];
  e.owner = 200;
  e.boneCount = 3;
  for (int j = 0; j < 3; ++j) {
    e.worldBlocks[0][j] = MatrixIdentity();
    e.worldBlocks[0][j].m[3][0] = static_cast<float>(j);
  }
  UnitDrawRecord& r = g_UnitDrawRecordTables[0][58];
  r.inUse = 1;
  r.owner = 200;
  r.viewPosition.z = 300;  // nearer than the player: fades to 48
  PrepareBattleModelSlotMatrices();
  ASSERT_EQ(g_PendingExtraDraws.size(), 1u);
  const PendingExtraDraw& d = g_PendingExtraDraws[0];
  EXPECT_EQ(d.count, 2);
  EXPECT_EQ(d.matrices[0].m[3][0], 1);
  EXPECT_EQ(d.matrices[1].m[3][0], 2);
  EXPECT_EQ(d.matrices[1].m[1][1], -1);
  EXPECT_EQ(d.matrices[1].m[2][2], -1);
  EXPECT_EQ(d.matrices[1].m[0][0], 1);
  EXPECT_EQ(d.alpha[0], 120);
  EXPECT_EQ(d.alpha[1], 128);
  for (int i = 0; i < 12; ++i) PrepareBattleModelSlotMatrices();
  EXPECT_EQ(e.engineAlpha[0], 48);
  r.viewPosition.z = 900;
  PrepareBattleModelSlotMatrices();
  EXPECT_EQ(e.engineAlpha[0], 56);
  // Special ticks hand nothing over.
  g_PendingExtraDraws.clear();
  g_BattleFlags = 0x200;
  PrepareBattleModelSlotMatrices();
  EXPECT_TRUE(g_PendingExtraDraws.empty());
}

}  // namespace
