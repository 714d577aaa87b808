/*
 * Checks the player-control functions by writing global state (control records, battle flags,
 * characters, model slots), calling one entry point and reading back what it left. Most cases run
 * in a fixture that gives them one character, c_ with index kChar, and a recorder in place of the
 * rumble hardware. Set-up goes first where a case needs an active player: a brain is marked as
 * that player's, then InitPlayerControl links the control record to the character. The shared
 * globals outlive a case, so the fixture or the case itself puts back what it changed. A last case
 * outside the fixture checks the facts that sound derives from the battle flags.
 */
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/units/duel.h"
#include "battle/units/player_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_emitters.h"
#include "battle/combat/hits/field_items.h"
#include "battle/flow/hud/hud_counters.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_guards.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_test_fixture.h"
#include "battle/units/units_battle_state.h"
#include "core/input_devices.h"
#include "render/cameras.h"
#include "render/unit_model_pool.h"
#include "save/save_record.h"

namespace {

// Keeps the calls in order with their raw arguments, so a case can see how one feedback request is
// split between the two motors.
void RecordRumble(int p, int a, int b, int c, int d) { g_rumbles.push_back({p, a, b, c, d}); }

class PlayerControlTest : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // set-up would run on over a half-built fixture.
    if (HasFatalFailure()) return;
    InitCameras();
    g_rumbles.clear();
    SetPlayerRumbleSink(RecordRumble);
    // The options are global, and cases switch rumble off in them. The copy serves TearDown and
    // also lets a case go back to the starting options between its steps.
    savedOptions_ = *GetSaveOptions();
  }
  void TearDown() override {
    *GetSaveOptions() = savedOptions_;
    // Null sends the rumble back to the input maps, so later cases outside this fixture don't
    // write to g_rumbles.
    SetPlayerRumbleSink(nullptr);
    ResetUnitsBattleState();
    InitCameras();
    // Flags waiting for the next tick would otherwise leak into the next case, and the
    // special-attack case compares these words as a whole.
    g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    CharacterFixture::TearDown();
  }
  // Brain 0 is player p's own, on the fixture character.
  CharacterBrain* MakePlayerBrain(int p) {
    // Both players use brain 0 and only the player mark differs, so a second call for the other
    // player works on the same brain and can't give two separate players.
    CharacterBrain* b = GetCharacterBrain(0);
    b->character = kChar;
    if (p == 0) {
      SetBrainPlayer1(b, true);
    } else {
      SetBrainPlayer2(b, true);
    }
    return b;
  }
  SaveOptions savedOptions_{};
};

// One request becomes two sink calls, one per motor, with -1 in the fields of the other motor. A
// byte strength is multiplied by 257, so 255 becomes 65535, and a non-zero result is lifted to a
// minimum of 20000 on the first motor or 16500 on the second. Strength 1 gives 257 and is
// therefore sent as 20000.
TEST_F(PlayerControlTest, ForceFeedbackRaisesWeakMotorsAndHonoursTheOption) {
  c_->unitTypeRow = GetPlayerUnitTypeRow(0);
  SetPlayerForceFeedback(kChar, 60, 1, 40, 255);
  EXPECT_EQ(g_rumbles, (std::vector<Rumble>{{0, 60, -1, 20000, -1}, {0, -1, 40, -1, 65535}}));
  g_rumbles.clear();
  SetPlayerForceFeedback(kChar, 10, 0, 10, 70);  // 0 stays 0; 70 x 257 is above 16500
  EXPECT_EQ(g_rumbles, (std::vector<Rumble>{{0, 10, -1, 0, -1}, {0, -1, 10, -1, 17990}}));

  // One row past the first player's is enough to send the rumble to player index 1. Here 200 x 257
  // = 51400 stays as it is, while 10 x 257 = 2570 is lifted to 16500.
  c_->unitTypeRow = GetPlayerUnitTypeRow(0) + 1;  // anyone else: the second player
  g_rumbles.clear();
  SetPlayerForceFeedback(kChar, 5, 200, 5, 10);
  EXPECT_EQ(g_rumbles, (std::vector<Rumble>{{1, 5, -1, 51400, -1}, {1, -1, 5, -1, 16500}}));

  struct Quiet {
    const char* name;
    int optionPlayer;
    std::uint32_t flags;
  } quiet[] = {
      {"option off", 1, 0}, {"demo", -1, BATTLE_DEMO}, {"event scene", -1, BATTLE_EVENT_SCENE}};
  // The unit-type row still points to the second player, which is why the option case switches off
  // entry 1. Options are restored on each pass so that the demo and event-scene cases are silenced
  // by their flag alone.
  for (const Quiet& q : quiet) {
    *GetSaveOptions() = savedOptions_;
    if (q.optionPlayer >= 0) GetSaveOptions()->forceFeedbackOff[q.optionPlayer] = 1;
    g_BattleFlags = q.flags;
    g_rumbles.clear();
    SetPlayerForceFeedback(kChar, 60, 1, 40, 255);
    EXPECT_TRUE(g_rumbles.empty()) << q.name;
  }
  // The other player's option does not silence this one.
  *GetSaveOptions() = savedOptions_;
  // Entry 0 belongs to the first player, while the character still counts as the second, so both
  // motor calls must go through.
  GetSaveOptions()->forceFeedbackOff[0] = 1;
  g_BattleFlags = 0;
  SetPlayerForceFeedback(kChar, 60, 1, 40, 255);
  EXPECT_EQ(g_rumbles.size(), 2u);
}

// The command word holds newly pressed buttons in its low bits and held ones 12 bits higher. Only
// the pressed bit steps the orders, so keeping the button down doesn't run through them tick after
// tick.
TEST_F(PlayerControlTest, ThreeOrderPressesComeBackToTheFirstOrders) {
  PlayerControl& pc = g_PlayerControls[1];
  pc.character = kChar;
  pc.player = 1;
  std::vector<int> seen;
  for (int press = 0; press < 3; ++press) {
    c_->pad.commandWord = 0x200;
    UpdatePlayerGuardOrders(pc);
    c_->pad.commandWord = 0x200u << 12;  // held only: no step
    UpdatePlayerGuardOrders(pc);
    seen.push_back(GetPlayerGuardOrders(1));
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(GetPlayerGuardOrders(0), 0);
  // The orders are back at 0 here, so a press that wrongly counted in a special tick would show as
  // 1.
  g_BattleFlags = BATTLE_DUEL_STARTING;  // a special tick
  c_->pad.commandWord = 0x200;
  UpdatePlayerGuardOrders(pc);
  EXPECT_EQ(GetPlayerGuardOrders(1), 0);
}

// ChoosePlayerCamera is given its state as a plain struct, so these cases need no brain or camera.
// The battle flags are the one global set for each case.
TEST_F(PlayerControlTest, CameraChoiceFollowsTheCharactersState) {
  using K = PlayerCameraKind;
  struct Case {
    const char* name;
    PlayerCameraState s;
    std::uint32_t flags;
    std::uint8_t follow;
    K kind;
    std::uint8_t followAfter;
    bool lowBehind, pullBack;
  };
  // Value-initialised, so whatever a case doesn't set means on foot, on the ground, stick at rest
  // and guard released.
  auto S = [](int action) {
    PlayerCameraState s{};
    s.action = action;
    return s;
  };
  // Takes the state by value and returns the changed copy, which lets a case alter a few fields
  // inside the table.
  auto With = [](PlayerCameraState s, auto f) {
    f(s);
    return s;
  };
  // Each row gives name, state, battle flags, follow byte before, then the expected kind, follow
  // byte after, lowBehind and pullBack. Some rows pin down precedence: "bow raised" also has the
  // guard flag 0x100 and follow 1, yet aim wins and clears the follow byte. "action camera" leaves
  // follow at 1, so a lock-on can go on after the action. A height of 10 is enough to drop the
  // lock-on, while 1001 also starts the low-behind mode.
  const Case cases[] = {
      {"action camera", S(129), 0, 1, K::kActionAnimation, 1, false, false},
      {"special camera", S(133), 0, 0, K::kSpecialAnimation, 0, false, false},
      {"defeated", With(S(0), [](auto& s) { s.defeated = true; }), 0, 0, K::kGlide, 0, false,
       false},
      {"standing", S(0), 0, 0, K::kFollow, 0, false, false},
      {"guard on foot", With(S(0), [](auto& s) { s.entryFlags = 0x100; }), 0, 0, K::kLockOn, 1,
       false, false},
      {"action 120", S(120), 0, 0, K::kLockOn, 1, false, false},
      {"lock-on kept", S(0), 0, 1, K::kLockOn, 1, false, false},
      {"stick drops it", With(S(0), [](auto& s) { s.stickMoves = true; }), 0, 1, K::kFollow, 0,
       false, false},
      {"special tick drops it", S(0), 0x400, 1, K::kFollow, 0, false, false},
      {"airborne drops it", With(S(0), [](auto& s) { s.heightAboveGround = 10; }), 0, 1,
       K::kFollow, 0, false, false},
      {"high: low-behind", With(S(0), [](auto& s) { s.heightAboveGround = 1001; }), 0, 0,
       K::kFollow, 0, true, false},
      {"pull-back frame", With(S(211), [](auto& s) { s.pullBackFrame = true; }), 0, 0, K::kFollow,
       0, false, true},
      {"bow raised", With(S(0), [](auto& s) { s.entryFlags = 0x80000000u | 0x100; }), 0, 1,
       K::kAim, 0, false, false},
      {"overhead 209", S(209), 0, 0, K::kOverhead, 0, false, false},
      {"rider guarding", With(S(0), [](auto& s) {
         // A rider's guard comes from guardHeld together with bit 0x1 of the mount's entry flags,
         // not from the rider's own entry flag 0x100.
         s.rider = true;
         s.guardHeld = true;
         s.mountEntryFlags = 0x1;
       }), 0, 0, K::kLockOn, 1, false, false},
      {"rider, flags byte 2 set", With(S(0), [](auto& s) {
         // Same state as the rider guarding above; battle flag 0x10000 alone turns the lock-on
         // into the follow camera.
         s.rider = true;
         s.guardHeld = true;
         s.mountEntryFlags = 0x1;
       }), 0x10000, 0, K::kFollow, 0, false, false},
      {"rider in action 76 keeps it", With(S(76), [](auto& s) {
         // Action 76 outranks the moving stick, which drops the lock-on in the next case with
         // action 0.
         s.rider = true;
         s.stickMoves = true;
       }), 0, 1, K::kLockOn, 1, false, false},
      {"rider steering drops it", With(S(0), [](auto& s) {
         s.rider = true;
         s.stickMoves = true;
       }), 0, 1, K::kFollow, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_BattleFlags = k.flags;
    const PlayerCameraChoice c = ChoosePlayerCamera(k.s, k.follow);
    // Compared as integers so that a failure prints readable numbers for the scoped enum.
    EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(k.kind));
    EXPECT_EQ(c.follow, k.followAfter);
    EXPECT_EQ(c.lowBehind, k.lowBehind);
    EXPECT_EQ(c.pullBack, k.pullBack);
  }
}

// Inactive players still get a camera but no character. Player 1's camera is 0 on a single screen
// and 1 in split screen, while player 2 has camera 2 in both.
TEST_F(PlayerControlTest, SetUpGivesCamerasAndTheStartEye) {
  struct Case {
    std::uint32_t flags;
    int camera0, camera1;
  } cases[] = {{0, 0, 2}, {BATTLE_SPLIT_SCREEN, 1, 2}};
  for (const Case& k : cases) {
    g_BattleFlags = k.flags;
    InitPlayerControl(0, false, false);
    InitPlayerControl(1, false, false);
    EXPECT_EQ(GetPlayerCamera(0), k.camera0);
    EXPECT_EQ(GetPlayerCamera(1), k.camera1);
    EXPECT_EQ(GetPlayerCharacter(0), kNoPlayerCharacter);
  }
  g_BattleFlags = 0;
  MakePlayerBrain(0);
  // The start eye goes 500 behind the character and 300 above its feet, and the target 150 above
  // them. Height grows towards negative y. Facing +x from (1000, -20, 500), the eye is at x 1000 -
  // 500 = 500 and y -20 - 300 = -320, and the target at y -20 - 150 = -170.
  c_->root.translation[0] = 1000;
  c_->root.translation[1] = -20;
  c_->root.translation[2] = 500;
  c_->root.rotation[1] = 3.14159265f / 2;  // facing +x
  c_->valdo = 77;
  // Stale values: a fresh start must overwrite the 3 arrows with 20 and the valdo of 77 with 0.
  g_PlayerControls[0].arrows = 3;
  InitPlayerControl(0, true, false);
  EXPECT_EQ(GetPlayerCharacter(0), kChar);
  EXPECT_EQ(GetPlayerArrows(0), 20);
  EXPECT_EQ(c_->valdo, 0);
  EXPECT_EQ(g_PlayerControls[0].lockTarget, kNoLockTarget);
  Vec4 eye, target;
  GetCameraEye(0, &eye);
  GetCameraTarget(0, &target);
  EXPECT_NEAR(eye.x, 500.0f, 1e-2f);
  EXPECT_NEAR(eye.y, -320.0f, 1e-2f);
  EXPECT_NEAR(eye.z, 500.0f, 1e-2f);
  EXPECT_NEAR(target.y, -170.0f, 1e-3f);
  EXPECT_NEAR(target.x, 1000.0f, 1e-3f);
}

// The saved valdo is in whole units while the character keeps sixteenths. 300 is capped at
// valdoMax 120 and stored as 120 x 16 = 1920.
TEST_F(PlayerControlTest, ResumedBattleGivesBackValdoCappedAndPowerUps) {
  MakePlayerBrain(0);
  c_->valdoMax = 120;
  PlayerControl& pc = g_PlayerControls[0];
  pc.savedValdo = 300;
  pc.savedPowerUps[2] = {50, 600};
  // The horse player 1 rode last is still there: the resumed player is back on it.
  InitVehicles();
  pc.character = kChar;
  ASSERT_EQ(MountUnitOnVehicle(kChar, kNoVehicle, 4), 1);
  // The link is noted while the character is still mounted, to compare with the link that resuming
  // makes.
  const int horse = c_->mountLink;
  GetCharacterRecord(horse)->modelSlot = 1;  // it stays when left
  DismountUnit(kChar);
  ClearStandIns();
  InitPlayerControl(0, true, true);
  EXPECT_EQ(c_->valdo, 120 * 16);
  EXPECT_EQ(c_->buffs[2].remaining, 50);
  // Power-up n is running when status bit 0x8 << n is set. Entry 2 was saved with time left and
  // gets its bit; entry 1 was saved empty and must not.
  EXPECT_TRUE(c_->status & (0x8u << 2));
  EXPECT_FALSE(c_->status & (0x8u << 1));
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(c_->mountLink, horse);
  // Below the cap, the second set-up replaces the valdo with 40 x 16 = 640 instead of adding to
  // the 1920 already there.
  pc.savedValdo = 40;
  InitPlayerControl(0, true, true);
  EXPECT_EQ(c_->valdo, 40 * 16);
}

// The 40-byte block is two 20-byte entries: four power-ups as pairs of 16-bit remaining and
// duration, the arrows at byte 16 and the valdo at byte 18. Saving skips an inactive player's
// entry, but restoring reads both.
TEST_F(PlayerControlTest, SuspendBlockRoundTripsAndKeepsInactiveEntries) {
  PlayerControl& pc = g_PlayerControls[0];
  pc.active = 1;
  pc.character = kChar;
  pc.arrows = 7;
  c_->valdo = 250 * 16;
  c_->buffs[0] = {-3, 900};
  c_->buffs[1] = {99, 99};  // not running: saved as 0, 0
  c_->status = 0x8;
  std::array<std::uint8_t, kPlayerControlBlockBytes> block;
  // A non-zero fill makes untouched bytes visible: the second entry must still be 0xAB after
  // saving, while unused bytes of the first are written as 0.
  block.fill(0xAB);
  SavePlayerControlState(block.data());
  // Low byte first: -3 is FD FF and 900 is 84 03. Power-up 1 holds 99, 99 but its status bit is
  // off, so it is saved as zeros. The valdo 250 x 16 is saved as 250.
  const std::uint8_t first[20] = {0xFD, 0xFF, 0x84, 0x03, 0, 0, 0, 0, 0, 0,
                                  0,    0,    0,    0,    0, 0, 7, 0, 250, 0};
  EXPECT_EQ(std::memcmp(block.data(), first, 20), 0);
  for (std::size_t b = 20; b < 40; ++b) EXPECT_EQ(block[b], 0xAB) << b;

  // Byte 17 of this entry still holds 0xAB, yet 12 arrows are expected, so the count comes from
  // byte 16 alone.
  block[20 + 16] = 12;
  block[20 + 18] = 0x58;  // 600: capped at 400
  block[20 + 19] = 0x02;
  RestorePlayerControlState(block.data());
  EXPECT_EQ(pc.arrows, 7);
  EXPECT_EQ(pc.savedValdo, 250);
  EXPECT_EQ(pc.savedPowerUps[0].remaining, -3);
  EXPECT_EQ(pc.savedPowerUps[0].duration, 900);
  EXPECT_EQ(g_PlayerControls[1].arrows, 12);
  EXPECT_EQ(g_PlayerControls[1].savedValdo, 400);
  // Bytes 00 80 read as a signed 16-bit value give -32768, which becomes 0 and not a huge gauge.
  block[18] = 0x00;
  block[19] = 0x80;  // negative: none
  RestorePlayerControlState(block.data());
  EXPECT_EQ(pc.savedValdo, 0);
}

// Distance across and height are tested separately and both limits are exclusive. 299 across with
// 99 in height passes although the straight-line distance is about 315; 200 by 200 passes because
// it is about 283 across. Height counts in both directions.
TEST_F(PlayerControlTest, SpecialAttackIsReadyWhenPartnersStandTogether) {
  CharacterRecord a{}, b{};
  a.mountLink = b.mountLink = kNoMount;
  struct Case {
    float dx, dz, dy;
    bool ready;
  } cases[] = {{299, 0, 99, true}, {300, 0, 0, false}, {200, 200, 0, true},
               {0, 0, 100, false}, {0, 0, -99, true}};
  for (const Case& k : cases) {
    a.centre = {0, 0, 0, 1};
    b.centre = {k.dx, k.dy, k.dz, 1};
    EXPECT_EQ(ArePartnersPlacedForSpecial(a, b), k.ready) << k.dx << " " << k.dz << " " << k.dy;
  }
  b.centre = a.centre;
  // A link other than kNoMount counts as mounted, so standing on the same spot is not enough.
  b.mountLink = 200;
  EXPECT_FALSE(ArePartnersPlacedForSpecial(a, b));

  // Split screen: both players' characters with full gauges raise the flag for next tick.
  CharacterRecord* second = GetCharacterRecord(kChar + 1);
  second->selfIndex = kChar + 1;
  // A full gauge is valdo equal to valdoMax x 16, here 10 x 16 = 160.
  for (CharacterRecord* c : {c_, second}) {
    c->mountLink = kNoMount;
    c->valdoMax = 10;
    c->valdo = 160;
    c->centre = {0, 0, 0, 1};
  }
  g_PlayerControls[0].character = kChar;
  g_PlayerControls[1].character = kChar + 1;
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  UpdateSpecialAttackReady();
  EXPECT_EQ(g_BattleFlagsSetNext, BATTLE_JOINT_VALDO_READY);
  g_BattleFlagsSetNext = 0;
  // The raised flag only waits in g_BattleFlagsSetNext, so the case plays the tick change by hand.
  // Moving the partner 400 away must then ask for the flag to be cleared.
  g_BattleFlags |= BATTLE_JOINT_VALDO_READY;
  second->centre.x = 400;
  UpdateSpecialAttackReady();
  EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_JOINT_VALDO_READY);
}

// Covers the whole life of a lock: choice of target, holding it, replacing it when it is no longer
// drawn, and dropping it for aiming by hand.
TEST_F(PlayerControlTest, BowLocksOnTheEnemyNearestTheViewCentreUntilTheStickMoves) {
  std::vector<BattleModelSlot> savedSlots(g_BattleModelSlots, g_BattleModelSlots + kMaxPersonSlots);
  const UnitRecord savedUnits[2] = {g_UnitTable[0][0], g_UnitTable[1][0]};
  // The search goes through the draw records in the model slots, so leftovers in the pool could be
  // picked as targets. Emptying the slots leaves the six candidates below.
  for (int s = 0; s < kMaxPersonSlots; ++s) {
    g_BattleModelSlots[s].owner = kFreeSlotOwner;
    g_BattleModelSlots[s].drawRecords[0] = g_BattleModelSlots[s].drawRecords[1] = nullptr;
  }
  g_UnitTable[0][0].side = 0;
  g_UnitTable[1][0].side = 1;
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  PlayerControl& pc = g_PlayerControls[0];
  pc.character = kChar;
  GetCharacterBrain(kChar)->unit = &g_UnitTable[0][0];
  c_->centre = {0, -100, 0, 1};
  // Candidates (character, side, view x, view y, depth, flags): the nearest is a friend, one
  // lies outside the screen box, one is unfit (entry flag 0x40).
  struct Candidate {
    int character, side;
    float x, y, w;
    std::uint32_t entry;
  } candidates[] = {{6, 1, 40, 10, 100, 0},  {7, 1, 10, 20, 100, 0}, {8, 0, 1, 1, 100, 0},
                    {9, 1, 0, 80, 100, 0},   {10, 1, 2, 2, 100, 0x40}, {11, 1, 0, 0, -5, 0}};
  // These records are local and the global slots point to them, so the slots must be restored
  // before the function returns.
  UnitDrawRecord records[6]{};
  int slot = 0;
  for (const Candidate& k : candidates) {
    CharacterRecord* t = GetCharacterRecord(k.character);
    t->selfIndex = static_cast<std::uint8_t>(k.character);
    t->viewBits = 1;
    // A null entry leaves the candidate fit. Only character 10 gets Entry(1), whose flag 0x40 is
    // filled in after the loop through the same entry.
    t->actionEntry = k.entry ? Entry(1) : nullptr;
    // The candidates share one world position, so the aim is the same for each and only lockTarget
    // shows which was chosen. Their view positions decide the choice.
    t->centre = {300, -100, 400, 1};
    GetCharacterBrain(k.character)->unit = &g_UnitTable[k.side][0];
    records[slot].viewPosition = {k.x, k.y, 0, k.w};
    g_BattleModelSlots[slot].owner = k.character;
    g_BattleModelSlots[slot].drawRecords[0] = &records[slot];
    ++slot;
  }
  SetEntry(1, 0x40, -1, 0);
  c_->pad.rawX = c_->pad.rawY = 0;
  UpdateBowAim(pc);
  // Of the two eligible enemies, 7 at (10, 20) is about 22 from the centre and 6 at (40, 10) about
  // 41. Character 6 sits in the earlier slot, so taking the first match would fail.
  EXPECT_EQ(pc.lockTarget, 7);
  // The target is 300 across and 400 ahead at the same height, giving a yaw of about 0.64 radians
  // and level pitch.
  EXPECT_NEAR(c_->aimYaw, std::atan2(300.0f, 400.0f), 1e-5f);
  EXPECT_NEAR(c_->aimPitch, 0.0f, 1e-5f);
  // The lock stays while its target is drawn, even when another comes nearer the centre.
  records[0].viewPosition = {0, 0, 0, 100};
  UpdateBowAim(pc);
  EXPECT_EQ(pc.lockTarget, 7);
  // Without view bits the target no longer counts as drawn, so the lock is released and the search
  // runs again in the same call, finding 6.
  GetCharacterRecord(7)->viewBits = 0;
  UpdateBowAim(pc);
  EXPECT_EQ(pc.lockTarget, 6);
  // Moving the second stick drops the lock and aims by hand, within 30 degrees of level.
  c_->pad.rawY = 127;
  const float pitch = c_->aimPitch;
  UpdateBowAim(pc);
  EXPECT_EQ(pc.lockTarget, kNoLockTarget);
  // Full deflection turns the aim by one degree per tick. Only the size of the step is checked,
  // not its sign.
  EXPECT_NEAR(std::fabs(c_->aimPitch - pitch), 0.017453292f, 1e-6f);
  for (int t = 0; t < 100; ++t) UpdateBowAim(pc);
  EXPECT_NEAR(std::fabs(c_->aimPitch), 30 * 0.017453292f, 1e-5f);

  // EXPECT failures don't return, so this is reached even when a check fails. An ASSERT added
  // above could skip it and leave the slots pointing at dead stack records.
  std::copy(savedSlots.begin(), savedSlots.end(), g_BattleModelSlots);
  g_UnitTable[0][0] = savedUnits[0];
  g_UnitTable[1][0] = savedUnits[1];
}

// Follows one player through three kinds of tick: normal, demo and special. The command word and
// the guard orders show whether the pad was read, left alone or cleared.
TEST_F(PlayerControlTest, TickReadsThePadUpdatesAndCyclesOrdersOnlyInNormalTicks) {
  auto calls = [] { return StandInCalls(); };
  const std::uint32_t held = g_InputHeld, pressed = g_InputPressed;
  MakePlayerBrain(0);
  InitPlayerControl(0, true, false);
  g_PlayerControls[0].combo = 7;
  // Player 1's action 5 pressed: the guard-order bit of the command word.
  g_InputHeld = g_InputPressed = 0x20;
  ClearStandIns();
  InitFieldItems();
  SpawnFieldItem(0, GetCharacterRecord(5)->centre, 3600, kFieldItemHolderNone);
  UpdatePlayerControls();
  EXPECT_EQ(CountFieldItems(), 0) << "the officer takes the item it stands on";
  // The button is both newly pressed and held, so the word has 0x200 and 0x200 << 12 together.
  EXPECT_EQ(c_->pad.commandWord, 0x200200u);
  EXPECT_EQ(GetPlayerGuardOrders(0), 1);
  EXPECT_EQ(GetComboCounter(0).value, 7);
  EXPECT_GT(GetComboCounter(0).shownTimer, 0);

  // Demo battles leave the pad alone; a special tick clears a non-duel player's pad.
  g_BattleFlags = BATTLE_DEMO;
  // With the input released, a pad that was read would give 0; the old word staying shows that the
  // demo tick skipped it.
  g_InputHeld = g_InputPressed = 0;
  ClearStandIns();
  UpdatePlayerControls();
  EXPECT_EQ(c_->pad.commandWord, 0x200200u) << "not read";
  EXPECT_EQ(GetPlayerGuardOrders(0), 2);  // the pad still holds the press
  g_BattleFlags = BATTLE_DUEL_RUNNING;
  ClearStandIns();
  g_PlayerControls[0].combo = 8;
  // Set up so that this player isn't one of the duellists, as a player outside the duel is the one
  // whose pad must be cleared.
  ArmDuel(1, 0, 0);
  UpdatePlayerControls();
  ResetDuel();
  EXPECT_EQ(c_->pad.commandWord, 0u);
  EXPECT_EQ(GetPlayerGuardOrders(0), 2);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(GetComboCounter(0).value, 8) << "the combo shows in special ticks too";
  g_InputHeld = held;
  g_InputPressed = pressed;
}

TEST_F(PlayerControlTest, DuelStashesAndGivesBackPlaceMountAndPowerUps) {
  MakePlayerBrain(0);
  InitPlayerControl(0, true, false);
  InitVehicles();
  // Four mounts are spawned and the last is used, so the slot index (3) and the character index
  // (kFirstMountCharacter + 3) can't be mistaken for each other or for a default of 0.
  for (int k = 0; k < 4; ++k) ASSERT_EQ(SpawnVehicle(9, {}, {}), kFirstMountCharacter + k);
  // Bit 0x1 is there to be filtered out: the stash must keep only the 0x0C bits.
  GetVehicleSlot(3)->flags = 0x0C | 0x1;
  c_->mountLink = kFirstMountCharacter + 3;
  // The link is set on both sides by hand, rider to mount and mount to rider, in place of a
  // mounting call.
  GetCharacterRecord(kFirstMountCharacter + 3)->mountLink = kChar;
  c_->viewBits = 1;  // drawn: getting off keeps its place
  c_->centre = {100, -30, 200, 1};
  c_->root.rotation[1] = 1.5f;
  c_->buffs[1] = {40, 300};
  c_->buffs[2] = {9, 9};  // not running
  c_->status = 0x8u << 1;
  ClearStandIns();
  StashPlayersForDuel(0);
  EXPECT_EQ(GetPlayerCamera(0), 0);
  EXPECT_EQ(g_PlayerDuelStash[0].mountKind, 9);
  EXPECT_EQ(g_PlayerDuelStash[0].mountFlags, 0x0Cu);
  EXPECT_EQ(c_->buffs[1].remaining, 0);
  // 0x78 covers the status bits of the four power-ups, 0x8 << 0 to 0x8 << 3.
  EXPECT_EQ(c_->status & 0x78u, 0u);
  EXPECT_EQ(GetVehicleSlot(3)->inUse, 0) << "its mount despawned";
  EXPECT_EQ(c_->mountLink, kNoMount);

  // The duel moves the character; afterwards it is back, remounted, with its power-up.
  c_->centre = {0, 0, 0, 1};
  c_->root.rotation[1] = 0;
  c_->mountLink = kNoMount;
  ClearStandIns();
  RestorePlayersAfterDuel();
  EXPECT_EQ(GetPlayerCamera(0), 0);
  EXPECT_EQ(c_->centre.x, 100.0f);
  EXPECT_EQ(c_->root.translation[1], 0.0f);
  EXPECT_EQ(c_->root.rotation[1], 1.5f);
  EXPECT_EQ(c_->buffs[1].remaining, 40);
  EXPECT_TRUE(c_->status & (0x8u << 1));
  EXPECT_FALSE(c_->status & (0x8u << 2));
  ASSERT_NE(c_->mountLink, kNoMount) << "remounted";
  // The old mount was despawned, so the new one is looked up through the rider's link and not
  // expected in slot 3.
  const VehicleSlot* v = GetVehicleSlot(GetVehicleSlotOfCharacter(c_->mountLink));
  EXPECT_EQ(v->kind, 9);
  EXPECT_EQ(v->flags & 0x0C, 0x0C) << "its own-mount marks came along";
}

// Runs the choice and the chosen controller together, first for aim and then for lock-on. Split
// screen gives player 1 camera 1, so a write to camera 0 would show up.
TEST_F(PlayerControlTest, CameraUpdateRunsTheChosenControllerOnThePlayersCamera) {
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  MakePlayerBrain(0);
  InitPlayerControl(0, true, false);
  ASSERT_EQ(GetPlayerCamera(0), 1);
  c_->root.translation[0] = 0;
  c_->root.translation[1] = -100;  // clear of the stage's zero plane
  c_->groundHeight = -100;
  c_->root.translation[2] = 0;
  c_->aimPitch = 0;
  c_->aimYaw = 0;
  SetEntry(1, 0x80000000u, -1, 0);  // bow raised: over the shoulder
  c_->actionEntry = Entry(1);
  g_PlayerControls[0].cameraFollow = 1;
  UpdatePlayerCamera(g_PlayerControls[0]);
  EXPECT_EQ(g_PlayerControls[0].cameraFollow, 0);
  // With the feet at (0, -100, 0) and the aim straight along +z, the eye goes 35 behind and 56
  // above: y = -100 - 56 = -156.
  EXPECT_NEAR(g_Cameras[1].eye.z, -35.0f, 1e-3f);
  EXPECT_NEAR(g_Cameras[1].eye.y, -156.0f, 1e-3f);
  EXPECT_EQ(g_Cameras[0].eye.z, 0.0f);  // camera 0 untouched in split screen

  // Holding guard on foot: the lock-on camera, kept until it is behind the character.
  SetEntry(2, 0x100, -1, 0);
  c_->actionEntry = Entry(2);
  // The eye starts level with the character and off to its side, so the lock-on camera has a
  // quarter turn to make before it is behind.
  g_Cameras[1].eye = {400, -170, 0, 1};
  int ticks = 0;
  do {
    UpdatePlayerCamera(g_PlayerControls[0]);
    ++ticks;
    // Cleared after the first tick, so from then on only the follow byte keeps the lock-on camera
    // going.
    c_->actionEntry = nullptr;  // the guard let go: the lock-on runs on to its end
  } while (g_PlayerControls[0].cameraFollow == 1 && ticks < 300);
  EXPECT_EQ(g_PlayerControls[0].cameraFollow, 0);
  // More than two ticks shows a gradual swing and not a jump. The limit of 300 keeps a lock-on
  // that never ends from hanging the loop.
  EXPECT_GT(ticks, 2);
  EXPECT_LT(ticks, 300);
  EXPECT_LT(g_Cameras[1].eye.z, 0.0f);  // behind the character facing +z
}

// Sound hears the battle through what its flags say.
TEST(BattleSoundFactsTest, SoundHearsWhatTheBattleFlagsSay) {
  struct Case {
    std::uint32_t flags;
    bool playing, paused, eventScene, splitScreen;
  };
  const Case cases[] = {
      {0, false, false, false, false},
      {BATTLE_STAGE_RUNNING, true, false, false, false},
      {BATTLE_STAGE_RUNNING | BATTLE_ENDING, false, false, false, false},
      {BATTLE_STAGE_RUNNING | BATTLE_END_FADE_DONE, false, false, false, false},
      {BATTLE_STAGE_RUNNING | BATTLE_PAUSE_P1, true, true, false, false},
      {BATTLE_PAUSE_P2, false, true, false, false},
      {BATTLE_EVENT_FADE_WAIT | BATTLE_EVENT_SCENE, false, true, true, false},
      {BATTLE_STAGE_RUNNING | BATTLE_SPLIT_SCREEN | BATTLE_DUEL_RUNNING, true, false, false, true},
  };
  // This case has no fixture behind it, so it saves and restores the battle flags itself.
  const std::uint32_t saved = g_BattleFlags;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    g_BattleFlags = c.flags;
    const BattleSoundFacts facts = BattleFactsForSound();
    EXPECT_EQ(facts.playing, c.playing);
    EXPECT_EQ(facts.paused, c.paused);
    EXPECT_EQ(facts.eventScene, c.eventScene);
    EXPECT_EQ(facts.splitScreen, c.splitScreen);
  }
  g_BattleFlags = saved;
}

}  // namespace
