#include "battle/combat/objects/gimmick_animations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "battle/combat/objects/gimmick_test_fixture.h"
#include "core/game_address_space.h"

namespace {

using namespace gimmick_testing;

class GimmickAnimations : public GimmickTest {
 protected:
  // One prop of kind 50 with parts of the given types; command c runs anims[c - 1] on it.
  void BindProp(std::vector<std::uint16_t> types, std::vector<std::vector<Anim>> anims,
                std::uint32_t kind = 50) {
    std::vector<Command> commands;
    for (auto& a : anims) commands.push_back({0, 0, 0, a});
    Bind({{kind, types, 0, kModel}}, commands, {{{PropTarget(0), 1}}});
  }
  static void Run(std::uint32_t command) { RunGimmickCommand(0, command); }
};

TEST_F(GimmickAnimations, ASecondGateMoveStartsFromTheFirstOnesTarget) {
  BindProp({2}, {{{2, 0, 1, 1, 0, 60}}, {{2, 0, 1, 0, 0, 60}}});
  StagePropPart* gate = Part(0, 0);
  Run(1);
  EXPECT_EQ(gate->typeWord & 1, 1);
  Ticks(10);
  const float midway = gate->rotation[1];
  EXPECT_GT(midway, 0.0f);
  EXPECT_LT(midway, kPi / 2);
  Run(2);  // closes: from the open target back by a quarter turn, to 0
  EXPECT_EQ(CountAnimations(), 1);
  EXPECT_EQ(FirstAnimation()->targetRotation.y, 0.0f);
  Ticks(60);
  EXPECT_EQ(gate->rotation[1], 0.0f);
  EXPECT_EQ(CountAnimations(), 0);
}

TEST_F(GimmickAnimations, BothInterpolationsLandExactlyOnTheLastTick) {
  // Type 2: accelerating rotation; type 7 (state not 0): linear position and rotation.
  BindProp({2, 7}, {{{2, 0, 1, 1, 0, 60}}, {{7, 0, 1, 0, 0, 60}}});
  Part(0, 1)->typeWord |= 1;
  Run(1);
  Run(2);
  Ticks(1);
  // The accelerating step: m = trunc((n n 0.0002 + 1) n) = trunc(1.72 x 60) = 103.
  EXPECT_FLOAT_EQ(Part(0, 0)->rotation[1], (kPi / 2) / 103.0f);
  EXPECT_FLOAT_EQ(Part(0, 1)->position[1], -50.0f - 1300.0f / 60.0f);
  Ticks(58);
  EXPECT_LT(Part(0, 0)->rotation[1], kPi / 2);
  EXPECT_GT(Part(0, 1)->position[1], -1350.0f);
  EXPECT_EQ(CountAnimations(), 2);
  Ticks(1);
  EXPECT_FLOAT_EQ(Part(0, 0)->rotation[1], kPi / 2);
  EXPECT_FLOAT_EQ(Part(0, 1)->position[1], -50.0f - 1300.0f);
  EXPECT_EQ(CountAnimations(), 0);
  // The matrix follows the pose.
  EXPECT_FLOAT_EQ(Part(0, 1)->matrix.m[3][1], -1350.0f);
}

TEST_F(GimmickAnimations, AnEqualStateStartsNothingButShiftSeventeenAlwaysStarts) {
  struct Case {
    std::uint16_t state;
    Anim anim;
    bool starts;
    std::uint16_t stateAfter;
  } cases[] = {
      {0b0100, {2, 2, 1, 1, 0, 30}, false, 0b0100},
      {0b0000, {2, 2, 1, 1, 0, 30}, true, 0b0100},
      {0b0110, {2, 1, 2, 3, 0, 30}, false, 0b0110},
      {0b0110, {2, 17, 0, 3, 0, 30}, true, 0b0110},  // the state does not change
      {0b0000, {3, 0, 1, 1, 0, 30}, false, 0b0000},  // another part type
      {0b0000, {5, 0, 3, 5, 0, 30}, false, 0b0000},  // type 5 only takes the bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stateAfter);
    BindProp({c.anim.partType == 5 ? std::uint16_t{5} : std::uint16_t{2}}, {{c.anim}});
    Part(0, 0)->typeWord = static_cast<std::uint16_t>((Part(0, 0)->typeWord & ~0x3ffu) | c.state);
    Run(1);
    EXPECT_EQ(CountAnimations(), c.starts ? 1 : 0);
    EXPECT_EQ(Part(0, 0)->typeWord & 0x3ff, c.anim.partType == 5 ? 5 : c.stateAfter);
  }
}

TEST_F(GimmickAnimations, ABridgeTravelsThenStaysQueuedForDrawingUntilItsEnd) {
  BindProp({9, 8}, {{{9, 0, 2, 1, 0, 10}, {8, 0, 2, 2, 0, 10}}});
  Part(0, 0)->position[2] = 1000.0f;
  Run(1);
  Vec4 saved;
  ASSERT_TRUE(GetSavedPlatformPosition(&saved));
  EXPECT_EQ(saved.z, 1000.0f);
  UpdateStageObjectAnimations();
  EXPECT_EQ(GetStageExtraDrawCount(), 2);
  Ticks(9);
  EXPECT_FLOAT_EQ(Part(0, 0)->position[2], 26000.0f);
  EXPECT_FLOAT_EQ(Part(0, 1)->position[2], 10000.0f);
  Ticks(36000 - 1);
  EXPECT_EQ(CountAnimations(), 2);
  UpdateStageObjectAnimations();
  EXPECT_EQ(GetStageExtraDrawCount(), 2);
  EXPECT_EQ(CountAnimations(), 0);  // remaining reached -36000
  ClearStageExtraDraw();
}

TEST_F(GimmickAnimations, TurningPartsSoundAndSetTheirCollisionAtTheEnd) {
  struct Case {
    std::uint16_t type;
    float x;
  } cases[] = {{10, kPi / 2}, {12, 2.2099988f}, {14, 1.9198623f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_sounds.clear();
    BindProp({c.type}, {{{static_cast<std::uint8_t>(c.type), 0, 1, 1, 0, 20}}});
    Part(0, 0)->flags = kPartCollides | kPartHidden;
    Run(1);
    Ticks(19);
    EXPECT_EQ(CountPropSounds(18), 0);
    EXPECT_EQ(Part(0, 0)->flags, kPartCollides | kPartHidden);
    Ticks(1);
    EXPECT_EQ(CountPropSounds(18), 1);
    EXPECT_FLOAT_EQ(Part(0, 0)->rotation[0], c.x);
    EXPECT_EQ(Part(0, 0)->flags, kPartCollides);  // open: the part's own collision bit
    EXPECT_EQ(CountAnimations(), 0);
  }
}

TEST_F(GimmickAnimations, AFallingPanelTurnsUnderItsParentAndThrowsDust) {
  // The type-4 part moves first and becomes the type-15 part's parent.
  BindProp({4, 15}, {{{4, 17, 0, 1, 0, 1}, {15, 0, 1, 1, 0, 30}}});
  StagePropPart* parent = Part(0, 0);
  StagePropPart* panel = Part(0, 1);
  parent->position[0] = 50.0f;
  parent->rotation[1] = kPi / 2;
  parent->matrix = MatrixRotationY(0.7f);
  parent->matrix.m[3][0] = 50.0f;
  panel->rotation[1] = 1.0f;
  Run(1);
  // (100, -50, 0) - (50, -50, 0) turned back by the parent's quarter turn about y.
  EXPECT_NEAR(panel->position[0], 0.0f, 1e-3f);
  EXPECT_NEAR(panel->position[2], 50.0f, 1e-3f);
  EXPECT_EQ(panel->rotation[1], 0.0f);
  const GimmickAnimation* r = FirstAnimation();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->parent, parent);
  EXPECT_FLOAT_EQ(r->targetRotation.x, 2.5879743f);
  Ticks(28);
  EXPECT_EQ(CountPropSounds(17, -300), 0);
  Ticks(1);
  EXPECT_EQ(CountPropSounds(17, -300), 1);
  Ticks(1);
  EXPECT_EQ(CountAnimations(), 0);
  // The panel's matrix lies under its parent's.
  Mat4 own;
  RotateMatrixZYX(&own, {panel->rotation[0], panel->rotation[1], panel->rotation[2], 0},
                  MatrixIdentity());
  own.m[3][0] = panel->position[0];
  own.m[3][1] = panel->position[1];
  own.m[3][2] = panel->position[2];
  const Mat4 expected = MatrixMultiply(own, parent->matrix);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(panel->matrix.m[i][j], expected.m[i][j], 1e-3f);
}

TEST_F(GimmickAnimations, ATypeThirtyThreePanelFollowsOnlyItsParentsTurnAboutY) {
  BindProp({4, 33}, {{{4, 17, 0, 1, 0, 1}, {33, 0, 1, 1, 0, 30}}});
  StagePropPart* parent = Part(0, 0);
  StagePropPart* panel = Part(0, 1);
  parent->rotation[0] = 0.4f;
  parent->rotation[1] = kPi / 2;
  panel->rotation[0] = 0.5f;
  Run(1);
  EXPECT_NEAR(panel->position[0], 0.0f, 1e-3f);
  EXPECT_NEAR(panel->position[2], 100.0f, 1e-3f);
  EXPECT_EQ(panel->rotation[0], 0.5f);  // the parent's x turn is not taken off
  EXPECT_EQ(panel->rotation[1], 0.0f);
  ASSERT_NE(FirstAnimation(), nullptr);
  EXPECT_FLOAT_EQ(FirstAnimation()->targetRotation.x, 2.5420008f);
  Ticks(30);
  EXPECT_FLOAT_EQ(panel->rotation[0], 2.5420008f);
  EXPECT_EQ(CountPropSounds(17, -300), 0);  // type 15 only
}

TEST_F(GimmickAnimations, PartsThatBreakOrKeepFollowTheirStateBit) {
  // Types 30/31 with shift 1 break; type 6 keeps the part while state bit 0 is set.
  BindProp({30, 6, 6}, {{{30, 1, 1, 1, 0, 1}}, {{6, 0, 1, 1, 0, 2}}, {{6, 0, 1, 0, 0, 2}}});
  Run(1);
  EXPECT_EQ(CountGroups(), 1);
  EXPECT_EQ(Part(0, 0)->flags & (kPartCollides | kPartHidden), kPartHidden);
  Run(2);  // both type-6 parts: state 0 -> 1
  Ticks(1);
  for (int p = 1; p <= 2; ++p)
    EXPECT_EQ(Part(0, p)->flags & (kPartCollides | kPartHidden), kPartCollides);
  EXPECT_EQ(CountAnimations(), 2);  // they persist
  Run(3);  // state 1 -> 0: the parts break
  Ticks(1);
  EXPECT_EQ(CountGroups(), 3);
  for (int p = 1; p <= 2; ++p)
    EXPECT_EQ(Part(0, p)->flags & (kPartCollides | kPartHidden), kPartHidden);
  EXPECT_EQ(CountAnimations(), 2);  // the newer records replaced the older ones
  Ticks(3);
  EXPECT_EQ(CountGroups(), 3);  // a part breaks once
}

TEST_F(GimmickAnimations, LogsRollAndStopWithTheirRecords) {
  BindProp({17, 17}, {{{17, 17, 0, 1, 0, 2}}, {{17, 17, 0, 0, 0, 2}}});
  Part(0, 0)->flags = 0;  // not colliding: it may roll
  Run(1);
  Ticks(1);
  EXPECT_EQ(GetRollingLevel(), 127);
  EXPECT_EQ(CountJobs(RollJob), 1);  // part 1 collides already
  EXPECT_NE(Part(0, 0)->flags & kPartCollides, 0u);
  Run(2);
  Ticks(1);
  // The log stops coming back.
  StageJob* job = FindStageJobByKey(Part(0, 0));
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->counter.i, 0);
}

TEST_F(GimmickAnimations, APartBlastsOnceAfterItsRandomDelay) {
  BindProp({19}, {{{19, 17, 0, 1, 0, 2}}});
  Run(1);
  int ticks = 0;
  while (projectile_testing::CountLaunched(48) == 0 && ticks < 200) {
    Ticks(1);
    ++ticks;
  }
  EXPECT_GE(ticks, 2);
  EXPECT_LE(ticks, 182);
  EXPECT_EQ(Part(0, 0)->flags & kPartHidden, kPartHidden);
  ASSERT_EQ(g_sounds.size(), 1u);
  EXPECT_FALSE(g_sounds[0].positioned);
  EXPECT_EQ(g_sounds[0].bank, 3);
  EXPECT_EQ(g_sounds[0].id, 25);
  EXPECT_EQ(g_sounds[0].volume, -1200);
  Ticks(200);
  EXPECT_EQ(projectile_testing::CountLaunched(48), 1);
  EXPECT_EQ(CountAnimations(), 1);
  EXPECT_EQ(Part(0, 0)->flags & (kPartCollides | kPartHidden), kPartHidden);  // stays settled
  // While restoring it settles at once, without a blast.
  BindProp({19}, {{{19, 17, 0, 1, 0, 2}}});
  SetRestoringGimmicks(true);
  Run(1);
  SetRestoringGimmicks(false);
  EXPECT_EQ(Part(0, 0)->flags & (kPartCollides | kPartHidden), kPartHidden);
  EXPECT_EQ(GetDelayedCallbacksTotal(), 0);
}

TEST_F(GimmickAnimations, RidesDropsAndTopplesStartOnce) {
  struct Case {
    std::uint16_t type;
    StageJobTick tick;
  } cases[] = {{29, RideJob}, {32, DropJob}, {52, ToppleJob}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ResetStageJobs();
    const auto t = static_cast<std::uint8_t>(c.type);
    BindProp({c.type}, {{{t, c.type == 52 ? std::uint8_t{0} : std::uint8_t{17}, 1, 1, 0, 5}}});
    Run(1);
    Ticks(5);
    EXPECT_EQ(CountJobs(c.tick, Part(0, 0)), 1);
  }
}

// A persisting record starts its debris, blast, ride, drop or topple once, also when its
// duration is 0: with a delay it waits in the list; without one it is stepped once at once.
TEST_F(GimmickAnimations, OneShotStepsStartOnceWhateverTheDuration) {
  struct Case {
    std::uint16_t type;
    std::uint8_t shift, value;
    StageJobTick job;  // null: it breaks into debris
  } cases[] = {{6, 0, 0, nullptr},     {45, 0, 0, nullptr},    {30, 1, 1, nullptr},
               {19, 17, 1, nullptr},   {29, 17, 1, RideJob},   {32, 17, 1, DropJob},
               {52, 0, 1, ToppleJob}};
  struct Timing {
    std::uint16_t delay, duration;
  } timings[] = {{3, 0}, {0, 0}, {0, 5}};
  for (const Case& c : cases) {
    for (const Timing& t : timings) {
      // Types 6 and 45 read the state bit before it is written: stepped at once from state 1
      // they keep the part.
      if ((c.type == 6 || c.type == 45) && t.delay == 0 && t.duration < 2) continue;
      SCOPED_TRACE(c.type * 10000 + t.delay * 100 + t.duration);
      ResetStageJobs();
      ResetStageDrawTables();
      ResetProjectilesForBattle();
      const auto type = static_cast<std::uint8_t>(c.type);
      BindProp({c.type}, {{{type, c.shift, 1, c.value, t.delay, t.duration}}});
      if (c.value == 0) Part(0, 0)->typeWord |= 1;  // 6 and 45 break going from 1 to 0
      Run(1);
      Ticks(200);
      if (c.type == 19) {
        EXPECT_EQ(projectile_testing::CountLaunched(48), 1);
      } else if (c.job) {
        EXPECT_EQ(CountJobs(c.job, Part(0, 0)), 1);
      } else {
        EXPECT_EQ(CountGroups(), 1);
      }
    }
  }
}

TEST_F(GimmickAnimations, OtherTypesSetTheCollisionState) {
  BindProp({1}, {{{1, 17, 0, 1, 0, 3}}, {{1, 17, 0, 0, 0, 3}}});
  Part(0, 0)->flags = kPartHidden;
  Run(1);
  Ticks(1);
  EXPECT_EQ(Part(0, 0)->flags & (kPartCollides | kPartHidden), kPartCollides);
  Ticks(3);
  EXPECT_EQ(CountAnimations(), 0);
  Run(2);
  Ticks(1);
  EXPECT_EQ(Part(0, 0)->flags & (kPartCollides | kPartHidden), kPartHidden);
}

TEST_F(GimmickAnimations, ThePlatformMovesEveryPartAndEmitsPlumes) {
  std::vector<Command> commands = {{0, 2, 3, {{0xff, 9, 9, 9, 0, 4}}},
                                   {12, 1, 1, {{0xff, 0, 0, 0, 0, 4}}},
                                   {0, 2, 2, {{0xff, 0, 0, 0, 0, 4}}},
                                   {0, 2, 1, {{0xff, 0, 0, 0, 0, 4}}}};
  Bind({{104, {0, 26, 0}}}, commands, {{{PropTarget(0), 1}}});
  Part(0, 2)->position[2] = 30.0f;
  RunGimmickCommand(0, 1);
  // The command's field was written into the loaded record.
  const std::uint8_t* record = Commands() + 12 + 6 * 4;
  EXPECT_EQ(record[1], 0);
  EXPECT_EQ(record[2], 2);
  EXPECT_EQ(record[4], 3);
  Ticks(4);
  EXPECT_FLOAT_EQ(Part(0, 0)->position[2], 5000.0f);
  EXPECT_FLOAT_EQ(Part(0, 2)->position[2], 5030.0f);
  UpdateStageObjectAnimations();
  EXPECT_EQ(GetStageExtraDrawCount(), 2);  // not the type-26 part
  ClearStageExtraDraw();
  EXPECT_EQ(CountAnimations(), 1);
  // Value 1 saves the start; value 2 moves by d = saved - first, 20000 less in z.
  RunGimmickCommand(0, 4);
  Ticks(2);
  RunGimmickCommand(0, 3);
  EXPECT_FLOAT_EQ(Part(0, 0)->position[2], 5000.0f - 20000.0f);
  EXPECT_FLOAT_EQ(Part(0, 2)->position[2], 5030.0f - 20000.0f);
  // Shift 12 cancels the prop's motions a tick later.
  RunGimmickCommand(0, 2);
  EXPECT_EQ(CountAnimations(), 1);
  Ticks(1);
  EXPECT_EQ(CountAnimations(), 0);
}

TEST_F(GimmickAnimations, AFullPoolMakesTheMotionJumpToItsEnd) {
  std::vector<PropSpec> props(kGimmickAnimations + 1, PropSpec{50, {2}});
  std::vector<std::vector<Pair>> groups;
  for (std::uint32_t i = 0; i <= kGimmickAnimations; ++i) groups.push_back({{PropTarget(i), 1}});
  Bind(props, {{0, 1, 1, {{2, 0, 1, 1, 7, 60}}}}, groups);
  for (std::uint32_t i = 0; i < kGimmickAnimations; ++i) TriggerGimmickGroup(i);
  EXPECT_EQ(CountAnimations(), static_cast<int>(kGimmickAnimations));
  TriggerGimmickGroup(kGimmickAnimations);
  EXPECT_FLOAT_EQ(Part(kGimmickAnimations, 0)->rotation[1], kPi / 2);
  EXPECT_EQ(CountAnimations(), static_cast<int>(kGimmickAnimations));
  // The loaded record keeps its timing.
  const GimmickAnimationRecord r = ReadGimmickAnimationRecord(Commands() + 18);
  EXPECT_EQ(r.delay, 7);
  EXPECT_EQ(r.duration, 60);
  CancelAnimationsOf(Part(3, 0));
  EXPECT_EQ(CountAnimations(), static_cast<int>(kGimmickAnimations) - 1);
  ClearStageObjectAnimations();
  EXPECT_EQ(CountAnimations(), 0);
  // Every slot is free again.
  for (std::uint32_t i = 0; i < kGimmickAnimations; ++i) {
    Part(i, 0)->typeWord = 2 << 10;
    TriggerGimmickGroup(i);
  }
  EXPECT_EQ(CountAnimations(), static_cast<int>(kGimmickAnimations));
}

TEST_F(GimmickAnimations, MatrixBuildersWrapTheAnglesAndKeepTheirOrder) {
  StagePropPart part{};
  part.position[0] = 5.0f;
  part.position[3] = 3.0f;
  part.rotation[0] = 0.3f;
  part.rotation[1] = 2.0f * kPi + 0.5f;
  part.rotation[2] = -0.2f;
  BuildPropPartMatrix(&part);
  EXPECT_NEAR(part.rotation[1], 0.5f, 1e-5f);
  EXPECT_EQ(part.position[3], 1.0f);
  const Mat4 zyx = MatrixMultiply(
      MatrixMultiply(MatrixRotationZ(-0.2f), MatrixRotationY(part.rotation[1])),
      MatrixRotationX(0.3f));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(part.matrix.m[i][j], zyx.m[i][j], 1e-5f);
  EXPECT_EQ(part.matrix.m[3][0], 5.0f);
  BuildPropPartMatrixXYZ(&part);
  const Mat4 xyz = MatrixMultiply(
      MatrixMultiply(MatrixRotationX(0.3f), MatrixRotationY(part.rotation[1])),
      MatrixRotationZ(-0.2f));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(part.matrix.m[i][j], xyz.m[i][j], 1e-5f);
}

}  // namespace
