/*
 * Drives one fixture character through motion playback and checks its record after each step. A
 * test fills action entries and command rows, starts an action with SetCharacterMotion or queues
 * one, then lets ticks pass, so that a motion's end hands over to the next action through the same
 * tables. Later checks in a test build on the record, tables and battle flags that earlier steps
 * left. Rows, mount links and entry flags are altered midway to reach the cases of engines, riders
 * and fixed feet.
 */
#include "battle/units/character_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/attack_record.h"
#include "battle/units/character_test_fixture.h"
#include "render/unit_model_pool.h"

namespace {

constexpr float kQuarter = 1.5707964f;

class CharacterMotion : public CharacterFixture {};

TEST_F(CharacterMotion, StartClampsTheFrameAndResetsTheClock) {
  // SetEntry takes the action, its flags, the motion's index (−1 for none) and its frame count,
  // then optionally the next action and the blend-in frames.
  SetEntry(3, 0, 1, 20);
  c_->nextSpeed = 2;
  c_->queuedAction = 7;
  // A start drops the four named status bits and must leave the rest alone, which 0x10 checks.
  c_->status = kStatusHit | kStatusHit2 | kStatusArmour | kStatusAction212 | 0x10;
  c_->root.rotation[1] = 0.5f;
  SetCharacterMotion(99, 3, kChar);
  EXPECT_EQ(c_->action, 3);
  EXPECT_EQ(c_->actionEntry, Entry(3));
  EXPECT_EQ(c_->motion, motions_ + 1 * kMotionBytes);
  // A start frame of 99 is held to the last frame of a 20-frame motion, 20 − 1 = 19, while the end
  // stays at 20.
  EXPECT_FLOAT_EQ(c_->frame, 19);
  EXPECT_FLOAT_EQ(c_->endFrame, 20);
  EXPECT_EQ(c_->queuedAction, kNoQueuedAction);
  // The start uses nextSpeed up: its 2 becomes the speed, and it falls back to 1 for the motion
  // after.
  EXPECT_FLOAT_EQ(c_->speed, 2);
  EXPECT_FLOAT_EQ(c_->nextSpeed, 1);
  EXPECT_EQ(c_->status, 0x10u);
  EXPECT_FLOAT_EQ(c_->startFacing, 0.5f);
  EXPECT_EQ(c_->commandRow, c_->commandTable);  // basic actions keep the first row
}

TEST_F(CharacterMotion, IdleActionPlaysTheIdleVariantsMotion) {
  SetEntry(0, 0, 0, 10);
  SetEntry(135, 0, 2, 30);
  c_->idleVariant = 135;
  SetCharacterMotion(0, 0, kChar);
  // Entry 135 lends only its motion and length; the action id and the entry remain those of action
  // 0.
  EXPECT_EQ(c_->action, 0);
  EXPECT_EQ(c_->actionEntry, Entry(0));
  EXPECT_EQ(c_->motion, motions_ + 2 * kMotionBytes);
  EXPECT_FLOAT_EQ(c_->endFrame, 30);
  g_BattleFlags = BATTLE_EVENT_SCENE;  // event scenes play the idle's own motion
  SetCharacterMotion(0, 0, kChar);
  EXPECT_EQ(c_->motion, motions_);
}

TEST_F(CharacterMotion, BadIdsUnknownActionsAndMissingMotions) {
  SetEntry(0, 0, 0, 10);
  SetEntry(4, 0, -1, 0);
  SetCharacterMotion(0, 4, kChar);
  EXPECT_EQ(c_->motion, nullptr);  // a null motion plays as 0 frames
  EXPECT_FLOAT_EQ(c_->endFrame, 0);
  SetCharacterMotion(0, 300, kChar);  // outside 0..246: action 0
  EXPECT_EQ(c_->action, 0);
  // Id 120 is within 0..246 but past a table of 100 entries, so the call changes nothing and
  // action 0 stays.
  c_->actionCount = 100;
  SetCharacterMotion(0, 120, kChar);  // past the table: not started
  EXPECT_EQ(c_->action, 0);
  c_->actionTable = nullptr;
  SetCharacterMotion(0, 4, kChar);
  EXPECT_EQ(c_->action, 0);
  // A table whose next action is out of range restarts the idle.
  c_->actionTable = block_;
  c_->actionCount = kActionIdCount;
  // The two-frame motion ends after two ticks and asks for action 250, which is above 246.
  SetEntry(6, 0, 1, 2, 250);
  SetCharacterMotion(0, 6, kChar);
  Tick(2);
  EXPECT_EQ(c_->action, 0);
}

TEST_F(CharacterMotion, CommandRowsWithTheirOwnRangeStartAndEndInside) {
  SetEntry(1, 0, 0, 10, 160);
  SetEntry(160, 0, 1, 40, 0);
  // The flag makes 5 and 25 the start and end frames in place of the motion's own 0 and 40.
  SetRow(160, kRowOwnFrameRange, 5, 25);
  SetCharacterMotion(0, 1, kChar);
  Tick(10);
  EXPECT_EQ(c_->action, 160);
  EXPECT_EQ(c_->commandRow, Row(160));
  EXPECT_FLOAT_EQ(c_->frame, 5);
  EXPECT_FLOAT_EQ(c_->endFrame, 25);
}

TEST_F(CharacterMotion, AnAttackMotionSwingsWithItsRowAndOthersWithNone) {
  SetEntry(3, 0, 0, 10);
  SetEntry(160, 0, 1, 40, 3);
  SetRow(160, 0x40000, 6, 12);
  SetCharacterMotion(0, 160, kChar);
  ASSERT_NE(c_->attack, nullptr);
  // The attack record is the table row itself seen through another type, not a copy, so its fields
  // must keep to the row's byte layout.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(c_->attack), Row(160));
  EXPECT_EQ(c_->attack->flags, 0x40000u);
  EXPECT_EQ(c_->attack->firstActiveFrame, 6);
  EXPECT_EQ(c_->attack->lastActiveFrame, 12);
  // The swing's end into its next action drops the record; a row past the table has none.
  Tick(40);
  EXPECT_EQ(c_->action, 3);
  EXPECT_EQ(c_->attack, nullptr);
  // Action 160 has row 160 − 150 = 10, beyond a table of 5, so the action still starts but without
  // a swing.
  c_->commandCount = 5;
  SetCharacterMotion(0, 160, kChar);
  EXPECT_EQ(c_->action, 160);
  EXPECT_EQ(c_->attack, nullptr);
}

TEST_F(CharacterMotion, BlendInStartsBeforeFrameZeroUnlessReenteredFromItsNext) {
  SetEntry(1, 0, 0, 4, 2);
  // Entry 2 blends in over 6 frames, so its clock starts at −6. Its own next action is 1, which
  // matters once the flag is set below.
  SetEntry(2, 0, 1, 10, 1, 6);
  SetCharacterMotion(0, 1, kChar);
  Tick(4);
  EXPECT_EQ(c_->action, 2);
  EXPECT_FLOAT_EQ(c_->frame, -6);
  // With 0x80000 the blend is skipped when coming from the entry's own next action.
  SetEntry(2, kEntryBlendUnlessFromNext, 1, 10, 1, 6);
  SetCharacterMotion(0, 1, kChar);
  Tick(4);
  EXPECT_FLOAT_EQ(c_->frame, 0);
  // Action 3 also leads into 2, but entry 2's next is 1, so coming from 3 the blend is kept even
  // with the flag.
  SetEntry(3, 0, 0, 4, 2);
  SetCharacterMotion(0, 3, kChar);
  Tick(4);
  EXPECT_FLOAT_EQ(c_->frame, -6);
  // Engines never blend.
  c_->unitTypeRow = 292;
  SetCharacterMotion(0, 3, kChar);
  Tick(4);
  EXPECT_FLOAT_EQ(c_->frame, 0);
}

TEST_F(CharacterMotion, HoldFramesStopTheClockAndTheQueueWins) {
  SetEntry(1, 0, 0, 10, 2);
  SetEntry(2, 0, 1, 10);
  SetEntry(3, 0, 1, 10);
  SetCharacterMotion(0, 1, kChar);
  // The hold takes up both ticks, so the frame is still 0 when the queue is set.
  c_->holdFrames = 2;
  Tick(2);
  EXPECT_FLOAT_EQ(c_->frame, 0);
  // Queueing brings the end forward to frame 4, and action 3 takes the place of the entry's next
  // action 2.
  QueueCharacterMotion(4, 3, kChar);
  Tick(4);
  EXPECT_EQ(c_->action, 3);
  QueueCharacterMotion(99, 2, kChar);
  EXPECT_FLOAT_EQ(c_->endFrame, 10);  // capped at the motion
}

TEST_F(CharacterMotion, ElephantRidersShiftTheirMountedActions) {
  InitVehicles();
  // Mount links count vehicles from kFighterCount, so vehicle slot 3 is linked as kFighterCount +
  // 3.
  GetVehicleSlot(3)->kind = 13;  // an elephant
  c_->mountLink = kFighterCount + 3;
  QueueCharacterMotion(0, 80, kChar);
  // The shift is 14 (80 to 94); 79 and 90 lie outside the shifted ids and are queued as given.
  EXPECT_EQ(c_->queuedAction, 94);
  QueueCharacterMotion(0, 79, kChar);
  EXPECT_EQ(c_->queuedAction, 79);
  QueueCharacterMotion(0, 90, kChar);
  EXPECT_EQ(c_->queuedAction, 90);
  c_->mountLink = kFighterCount + 4;  // a horse
  QueueCharacterMotion(0, 80, kChar);
  EXPECT_EQ(c_->queuedAction, 80);
  EXPECT_FALSE(IsElephantMount(12));
}

TEST_F(CharacterMotion, TimedTurnsSwingTheFeetAboutTheCentre) {
  SetEntry(1, 0, 0, 100);
  SetCharacterMotion(0, 1, kChar);
  c_->centre = {0, -30, 0, 1};
  c_->root.translation[0] = 10;
  c_->root.translation[2] = 0;
  // Four frames for π/2 make π/8 a tick. The feet, 10 from the centre along +x, end 10 from it
  // along −z.
  c_->turnTarget = kQuarter;
  c_->turnFrames = 4;
  Tick(1);
  EXPECT_NEAR(c_->root.rotation[1], kQuarter / 4, 1e-5);
  EXPECT_NEAR(c_->turnFrames, 3, 1e-6);
  Tick(3);
  EXPECT_NEAR(c_->root.rotation[1], kQuarter, 1e-5);
  EXPECT_NEAR(c_->root.translation[0], 0, 1e-4);
  EXPECT_NEAR(c_->root.translation[2], -10, 1e-4);
  // 0x800000: the facing turns, the feet stay.
  SetEntry(1, kEntryNoRootMotion, 0, 100);
  c_->turnTarget = 0;
  c_->turnFrames = 2;
  Tick(2);
  EXPECT_NEAR(c_->root.rotation[1], 0, 1e-5);
  EXPECT_NEAR(c_->root.translation[2], -10, 1e-4);
}

TEST_F(CharacterMotion, EntryTurnsAtAMotionsEnd) {
  struct Case {
    std::uint32_t flag;
    float turn;
  };
  for (const Case& k : {Case{kEntryTurnHalf, 3.1415927f}, Case{kEntryTurnRight, -kQuarter},
                        Case{kEntryTurnLeft, kQuarter}, Case{0, 0}}) {
    // Entry 1 lasts one frame, so a single tick reaches entry 2 and its turn.
    SetEntry(1, 0, 0, 1, 2);
    SetEntry(2, k.flag, 1, 10);
    c_->root.rotation[1] = 0;
    SetCharacterMotion(0, 1, kChar);
    Tick(1);
    EXPECT_EQ(c_->action, 2);
    // A half turn may come out as π or −π, the same facing, so only its size is checked; the other
    // turns are checked with their sign.
    EXPECT_NEAR(std::fabs(c_->root.rotation[1]), std::fabs(k.turn), 1e-5) << k.flag;
    if (k.flag != kEntryTurnHalf) {
      EXPECT_NEAR(c_->root.rotation[1], k.turn, 1e-5);
    }
  }
}

TEST_F(CharacterMotion, RootMotionOfAModelSlotMovesTheFeetAndClears) {
  BattleModelSlot& slot = g_BattleModelSlots[3];
  // The slot is part of a global array, so it is copied here and put back at the end. The checks
  // between are EXPECTs, which do not leave the test early.
  const BattleModelSlot saved = slot;
  SetEntry(1, 0, 0, 2, 2);
  SetEntry(2, kEntryTurnLeft, 1, 10);
  SetCharacterMotion(0, 1, kChar);
  c_->viewBits = 1;
  c_->modelSlot = 3;
  slot.rootTranslation[0] = 5;
  slot.rootTranslation[1] = 7;
  slot.storedYaw[0] = slot.storedYaw[1] = 0;
  // The offset is applied on facing 0, although the same two ticks end in entry 2's left turn. It
  // is zeroed once used, or the second tick would add it again.
  Tick(2);
  EXPECT_FLOAT_EQ(c_->root.translation[0], -5);  // facing 0: x subtracted, z added
  EXPECT_FLOAT_EQ(c_->root.translation[2], 7);
  EXPECT_EQ(slot.rootTranslation[0], 0);
  EXPECT_EQ(slot.rootTranslation[1], 0);
  EXPECT_NEAR(slot.storedYaw[0], -kQuarter, 1e-6);
  EXPECT_NEAR(slot.storedYaw[1], kQuarter, 1e-6);
  // Vertical root motion takes the offset below the centre off the feet and the slot.
  SetEntry(2, kEntryVerticalRootMotion, 1, 10);
  c_->centre.y = -30;
  c_->root.translation[1] = 100;
  slot.rootHeight = 0;
  ApplyCharacterRootMotion(kChar, 0);
  EXPECT_FLOAT_EQ(c_->root.translation[1], 90);
  EXPECT_FLOAT_EQ(slot.rootHeight, -10);
  slot = saved;
}

TEST_F(CharacterMotion, RootMotionWithoutAModelFollowsTheMotionsRootTrack) {
  // A 20-frame motion whose root moves linearly over frames 0..10: x by 10, file z by 20.
  alignas(4) static std::uint8_t motion[8 + 2 * 24];
  // Copies four bytes whatever the type, so each value passed must be exactly that wide.
  const auto put = [&](int at, const auto& v) { std::memcpy(motion + at, &v, 4); };
  put(0, std::uint32_t{2});
  put(4, std::uint32_t{20});
  const float xKey[5] = {10, 0, 0, 10, 0}, zKey[5] = {10, 0, 0, 20, 0};
  // A track is 24 bytes, one 4-byte word and five floats, so after the 8-byte head the two start
  // at 8 and 32.
  put(8, std::uint32_t{(3u << 8) | (5u << 13) | (1u << 18)});
  std::memcpy(motion + 12, xKey, 20);
  put(32, std::uint32_t{(5u << 8) | (5u << 13) | (1u << 18)});
  std::memcpy(motion + 36, zKey, 20);
  // Unregistered, the buffer would play as 0 frames.
  ASSERT_TRUE(RegisterBattleMotionBlock(motion, sizeof motion));
  SetEntry(1, 0, 0, 20);
  SetEntry(2, kEntryNoRootMotion, 0, 20);
  struct Case {
    int action, row;
    std::uint8_t mount;
    std::uint32_t flags;
    float yaw, dx, dz;
  } cases[] = {
      {1, 100, kNoMount, 0, 0, -3, 6},  // turned by facing + π
      {1, 100, kNoMount, 0, kQuarter, -6, -3},
      {2, 100, kNoMount, 0, 0, 0, 0},  // the entry keeps the feet
      {1, 100, kNoMount, BATTLE_EVENT_SCENE, 0, 0, 0},
      {1, 100, 200, 0, 0, 0, 0},   // a mounted person
      {1, 290, 200, 0, 0, -3, 6},  // engines move mounted too
  };
  for (const Case& k : cases) {
    g_BattleFlags = k.flags;
    SetCharacterMotion(0, k.action, kChar);
    // Set after the start, which would otherwise replace it with the entry's motion.
    c_->motion = motion;
    c_->unitTypeRow = k.row;
    c_->mountLink = k.mount;
    c_->root.rotation[1] = k.yaw;
    c_->root.translation[0] = c_->root.translation[2] = 0;
    c_->frame = 5;
    // Frames 2 to 5 cover 3 of the 10 moving frames: x 10 × 0.3 = 3 and z 20 × 0.3 = 6. The
    // quarter facing swaps the two between the axes.
    ApplyCharacterRootMotion(kChar, 2);
    EXPECT_NEAR(c_->root.translation[0], k.dx, 1e-4) << k.action << " " << k.row;
    EXPECT_NEAR(c_->root.translation[2], k.dz, 1e-4) << k.action << " " << k.row;
  }
  // Takes the static buffer off the registry so that it does not stay known after this test.
  ForgetBattleMotionBlock(motion);
}

}  // namespace
