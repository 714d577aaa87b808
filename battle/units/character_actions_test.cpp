/*
 * Drives one character through its action state machine and checks the action, speed, turn, gauge
 * value or projectile that results. A test typically writes action entries and command rows into
 * the fixture's table, places the character with Start, sets buttons and stick, and then ticks.
 * StepCharacterMotion is the decision half of a tick and AdvanceCharacterMotion the clock that
 * takes a queued action over, so tests read queuedAction between the two and action after a full
 * Step. A few decisions switch the action at once, and those tests call the decision half alone.
 * Buttons, stick, status and table entries persist between ticks and loop passes, so later steps
 * of a test often build on what earlier ones set.
 */
#include "battle/units/character_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/sound_emitters.h"
#include "audio/testing/headless_sound.h"
#include "battle/combat/hits/projectile_test_table.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/hud/world_hud.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/character_brains.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_test_fixture.h"
#include "battle/units/character_update.h"
#include "battle/units/player_control.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/ground_bursts.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/orbit_auras.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "render/model_roster.h"
#include "render/weapon_set.h"

namespace {

// Radians per degree. Case tables are written in degrees while the records hold radians.
constexpr float kDeg = 0.017453293f;

// The live projectiles in launch order.
std::vector<const ProjectileRecord*> Shots() {
  std::vector<const ProjectileRecord*> out;
  // Walks the pool by index. The pointers lead into the pool itself, so they must be read before
  // the next ResetProjectilesForBattle.
  for (int i = 0; i < kProjectilePoolSize; ++i)
    if (GetProjectileRecord(i)->active) out.push_back(GetProjectileRecord(i));
  return out;
}

// Fixture for the action tests. It adds short helpers for building table entries, command rows,
// pad input and second characters, and collects sounds, sprites and rumble calls so that a test
// can ask about them afterwards.
class Actions : public CharacterFixture {
 protected:
  // Being a member, it is built before SetUp and destroyed after TearDown, so it covers both
  // ResetProjectilesForBattle calls.
  projectile_testing::PlainProjectileTable projectiles_;
  void SetUp() override {
    CharacterFixture::SetUp();
    ResetProjectilesForBattle();
    // Maxima are in whole points, while life and valdo count sixteenths: a maximum of 100 is a
    // full value of 1600. That is why the tests keep multiplying by 16.
    c_->lifeMax = c_->valdoMax = 100;
    c_->life = 100 * 16;
    c_->targetDistance = 250;
    SetCharacterStick(kChar, 0, 0);
    sound_ = std::make_unique<audio_testing::HeadlessSound>();
    InitBattleSoundState();  // the emitter lists of positioned sounds
    // Writes each rumble request as one line of text, such as "Rumble 0 60 -1 20000 -1". Called
    // compares the whole line, so the order and spacing here must match the strings in the tests.
    SetPlayerRumbleSink([](int p, int a, int b, int c, int d) {
      NoteStandInCall("Rumble " + std::to_string(p) + " " + std::to_string(a) + " " +
                      std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
    });
  }
  // Vehicles, projectiles, arrow counts, brains and the rumble sink are global state that outlives
  // the fixture object, so they are put back here before the next test runs.
  void TearDown() override {
    sound_.reset();
    SetPlayerRumbleSink(nullptr);
    InitVehicles();
    ResetProjectilesForBattle();
    g_PlayerControls[0].arrows = g_PlayerControls[1].arrows = 20;
    ResetCharacterBrains();
    CharacterFixture::TearDown();
  }
  // Action a with its own motion (a mod 8) of `frames` frames, started at frame f.
  void Start(int a, std::uint32_t flags, int frames = 100, float f = 0, int next = 0) {
    // Rewrites the entry of action a, so flags given to it earlier by Entries are replaced.
    // Actions with the same remainder share a motion: 160 and 72 both use motion 0. The motion is
    // then started directly at frame f rather than queued, and a negative f starts inside a
    // blend-in.
    SetEntry(a, flags, a % kMotions, static_cast<std::uint32_t>(frames), next);
    SetCharacterMotion(f, a, kChar);
  }
  // Gives the actions a test expects to reach a 100-frame motion. Flags are 0 unless passed, so an
  // action entered through such an entry loses the mounted, airborne or stance bits of the one
  // before it.
  void Entries(std::initializer_list<int> actions, std::uint32_t flags = 0) {
    for (int a : actions) SetEntry(a, flags, a % kMotions, 100);
  }
  // Packs the pad word: pressed buttons in the low 12 bits, held buttons in the bits above, so
  // held 0x40 becomes 0x40000. A pressed value must stay within 0xFFF. Stepping does not clear the
  // word, so one call counts as a new press on each following tick until Command is called again;
  // the mashing tests rely on this.
  void Command(std::uint32_t pressed, std::uint32_t held = 0) {
    c_->pad.commandWord = pressed | (held << 12);
  }
  // The offset is added to the facing at the moment of the call. Set the facing first; if the
  // character turns later, the stick keeps its absolute angle.
  void Stick(float rel) { SetCharacterStickAngle(kChar, c_->root.rotation[1] + rel); }
  void NoStick() { SetCharacterStick(kChar, 0, 0); }
  // One tick for the tested character alone. The order matters: the first call decides and queues,
  // the second moves the clock and takes the queued action over. Mounts and targets are not
  // stepped.
  void Step() {
    StepCharacterMotion(kChar);
    AdvanceCharacterMotion(kChar);
  }
  // Fills the command row that starts action a. The condition holds button bits that must be
  // present; a negative one passes while those bits are not held. A nonzero from ties the row to
  // that action, while 0 leaves it open to ordinary states such as 0 and 5. The same row also
  // describes action a while it runs: end closes its steering window and cancel is the frame up to
  // which a homing turn lasts.
  void CommandRow(int a, std::int32_t condition, std::uint32_t flags, int from, int cancel = 0,
                  int end = 0, int role = 0) {
    std::uint8_t* r = Row(a);
    // The row is raw bytes, so the two 32-bit words are copied in rather than written through a
    // cast pointer. The remaining fields are single bytes and must fit in 0 to 255.
    std::memcpy(r, &condition, 4);
    std::memcpy(r + 4, &flags, 4);
    r[8] = static_cast<std::uint8_t>(from);
    r[9] = static_cast<std::uint8_t>(cancel);
    r[13] = static_cast<std::uint8_t>(end);
    r[28] = static_cast<std::uint8_t>(role);
  }
  // The player tests for arrow counts, rumble, the charge loop sound and mounting need this type
  // row. Without it the character keeps whatever unit type row it already has.
  void MakePlayer() { c_->unitTypeRow = GetPlayerUnitTypeRow(0); }
  // Prepares a second character, used as a target or a mount. It shares the tested character's
  // action table, so the entry written here also changes that action for the tested character.
  // Give it an action the test does not use, or call Start afterwards.
  CharacterRecord* Other(int i, int action = 0, std::uint32_t flags = 0) {
    CharacterRecord* o = GetCharacterRecord(i);
    o->selfIndex = static_cast<std::uint8_t>(i);
    o->actionTable = block_;
    o->actionCount = kActionIdCount;
    o->speed = o->nextSpeed = 1;
    SetEntry(action, flags, action % kMotions, 100);
    SetCharacterMotion(0, action, i);
    return o;
  }
  // Whether sound `id` was keyed on bank `bank` since the test began.
  bool Heard(int bank, int id) {
    // Updating the emitters turns waiting sounds into driver packets. Key-on packets are noted as
    // (bank, id) from words 2 and 4, then the queue is emptied so that a packet is not noted
    // twice. Because heard_ keeps growing, a later question still finds sounds collected by an
    // earlier one.
    UpdateSoundEmitters();
    for (const audio_testing::Packet& p : audio_testing::QueuedPackets())
      if (p[0] == kSoundCmdKeyOn) heard_.emplace_back(p[2], p[4]);
    g_SoundDriver.ClearCommands();
    return std::find(heard_.begin(), heard_.end(), std::make_pair(bank, id)) != heard_.end();
  }
  // Counts objects in effect list 2 by their update function, which serves as their kind. The cast
  // from the list header requires the header to sit at the start of EffectObject.
  static std::size_t CountSprites(EffectObjectUpdate update) {
    std::size_t n = 0;
    for (EffectRecordHeader* r = GetEffectListHead(2); r; r = r->next)
      if (reinterpret_cast<EffectObject*>(r)->update == update) ++n;
    return n;
  }
  // Looks for an exact match anywhere in the recorded calls, whatever their order or number.
  bool Called(const std::string& call) {
    for (const std::string& s : StandInCalls())
      if (s == call) return true;
    return false;
  }
  std::unique_ptr<audio_testing::HeadlessSound> sound_;
  // Pairs of bank and id noted by Heard since the test began.
  std::vector<std::pair<int, int>> heard_;
};

// ---- moves

TEST_F(Actions, IdleWithTheStickRunsByItsDirectionAndTurnsInThreeFrames) {
  // Stick offset from the facing, and the run action it must choose.
  struct Case {
    float rel;
    int run;
  };
  Entries({1, 2, 3, 4});
  // The four offsets hit four sectors: 10 degrees is ahead (1), 170 is behind (2), -100 is the
  // negative side (3) and 100 the positive side (4).
  for (const Case& k : {Case{100 * kDeg, 4}, Case{-100 * kDeg, 3}, Case{10 * kDeg, 1},
                        Case{170 * kDeg, 2}}) {
    // A facing other than 0 tells a relative choice from an absolute one: with the stick 10
    // degrees off, the turn target must be about 0.67, not 0.17.
    c_->root.rotation[1] = 0.5f;
    Start(0, 0);
    Stick(k.rel);
    StepCharacterMotion(kChar);
    EXPECT_EQ(c_->queuedAction, k.run) << k.rel;
    EXPECT_FLOAT_EQ(c_->turnFrames, 3);
    // Compares modulo a full turn. For 170 degrees the sum is 0.5 + 2.97 = 3.47, which is past pi,
    // so the stored angle may be the same direction less 2 pi.
    EXPECT_NEAR(std::remainder(c_->turnTarget - 0.5f - k.rel, 2 * kPi), 0, 0.01f);
    AdvanceCharacterMotion(kChar);
    EXPECT_EQ(c_->action, k.run);
    Step();  // running with the stick stays
    EXPECT_EQ(c_->action, k.run);
    NoStick();
    Step();
    EXPECT_EQ(c_->action, 0) << "a run without the stick ends";
  }
}

TEST_F(Actions, GuardAndGuardWalks) {
  // Guard walks use the same sectors as the runs: sector k gives 6 + k, or 111 + k with 0x40 held.
  // A stick at 100 degrees is sector 4, hence 10 and 115 below; straight ahead is sector 1, hence
  // 112.
  Entries({6, 7, 8, 9, 10, 112, 113, 114, 115, 85});
  Start(0, kEntryGuardReady);
  Command(0, kCommandGuard);
  Step();
  EXPECT_EQ(c_->action, 6);
  // Guard is still held from the Command above, so only the mounted flag and action 78 differ from
  // the case on foot.
  Start(78, kEntryGuardReady | kEntryMounted);
  Step();
  EXPECT_EQ(c_->action, 85) << "mounted guard";

  Start(6, 0);
  Step();
  EXPECT_EQ(c_->action, 6) << "guard without the stick stays";
  Stick(100 * kDeg);
  Step();
  EXPECT_EQ(c_->action, 10);
  Step();
  EXPECT_EQ(c_->action, 10) << "the same walk goes on";
  EXPECT_NEAR(c_->moveDirection, c_->pad.stickAngle, 1e-6);
  Command(0, kCommandGuard | 0x40);
  Step();
  EXPECT_EQ(c_->action, 115) << "held 0x40 walks 112..115";
  NoStick();
  Step();
  EXPECT_EQ(c_->action, 6) << "a walk without the stick stands guard";
  Stick(0);
  Step();
  EXPECT_EQ(c_->action, 112);
  Command(0);
  Step();
  EXPECT_EQ(c_->action, 0) << "guard released during a walk is the idle, not guard";
}

TEST_F(Actions, SteeringTurnsAtMostTenDegreesATickAndEndsWithoutTheStick) {
  // Unit type row, stick offset and the turn expected from one tick.
  struct Case {
    int row;
    float rel, turned;
  };
  // An offset of 90 degrees is cut to 10 with its sign kept, while 4 degrees is under the limit
  // and is turned in full. Unit type row 290 has a limit of 1 degree.
  for (const Case& k : {Case{100, 90 * kDeg, 10 * kDeg}, Case{100, -90 * kDeg, -10 * kDeg},
                        Case{100, 4 * kDeg, 4 * kDeg}, Case{290, 90 * kDeg, 1 * kDeg}}) {
    c_->unitTypeRow = k.row;
    c_->root.rotation[1] = 0;
    Start(5, kEntrySteerable);
    Stick(k.rel);
    StepCharacterMotion(kChar);
    // Half a degree of tolerance still tells turns of 1, 4 and 10 degrees apart.
    EXPECT_NEAR(c_->root.rotation[1], k.turned, 0.5f * kDeg) << k.row << " " << k.rel;
    EXPECT_EQ(c_->queuedAction, kNoQueuedAction);
  }
  c_->unitTypeRow = 100;
  // The two idles a steered action can fall back to: 0 on foot and 78 when the entry is mounted.
  Entries({0, 78});
  NoStick();
  Start(5, kEntrySteerable);
  Step();
  EXPECT_EQ(c_->action, 0);
  Start(5, kEntrySteerable | kEntryMounted);
  Step();
  EXPECT_EQ(c_->action, 78);
}

TEST_F(Actions, ChargePressedWhileHoldingGuardStartsAction108AtOnce) {
  Entries({108});
  Start(0, kEntryCommandWindow | 0x100);
  Command(kCommandCharge, kCommandGuard);
  // Only the decision half runs, yet action has already changed. This command starts its motion
  // directly instead of queueing it for the clock.
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->action, 108);
  Start(0, kEntryCommandWindow | 0x100 | kEntryMounted);
  StepCharacterMotion(kChar);
  EXPECT_NE(c_->action, 108) << "not when mounted";
  Start(0, 0x100);
  StepCharacterMotion(kChar);
  EXPECT_NE(c_->action, 108) << "not without the command window";
}

TEST_F(Actions, InTheAirGuardRecoversAndTheStickSteers) {
  Entries({61});
  Start(12, kEntryAirborne | kEntryAirRecovery);
  // The recovery must replace the falling speed, not add to it: -3 becomes 20, where a sum would
  // give 17.
  c_->verticalSpeed = -3;
  Stick(1.0f);
  Command(kCommandGuard);
  Step();
  EXPECT_EQ(c_->action, 61);
  EXPECT_FLOAT_EQ(c_->verticalSpeed, 20);
  EXPECT_FLOAT_EQ(c_->moveSpeed, 8);
  EXPECT_NEAR(c_->moveDirection, 1.0f, 0.01f);

  // Steering adds 0.2 along the stick to the velocity, capped at 12.
  Command(0);
  Start(12, kEntryAirborne);
  c_->moveSpeed = 5;
  c_->moveDirection = 0;
  // Angle 0 points along +z, so a stick of (0, 100) pushes along the current move direction and
  // the 0.2 adds straight to the speed: 5 becomes 5.2.
  SetCharacterStick(kChar, 0, 100);  // angle 0 on facing 0
  c_->root.rotation[1] = 0;
  StepCharacterMotion(kChar);
  EXPECT_NEAR(c_->moveSpeed, 5.2f, 1e-5);
  EXPECT_NEAR(c_->moveDirection, 0, 1e-5);
  // 11.9 + 0.2 would be 12.1, so this step reaches the cap.
  c_->moveSpeed = 11.9f;
  StepCharacterMotion(kChar);
  EXPECT_FLOAT_EQ(c_->moveSpeed, 12);
  Start(12, kEntryAirborne | kEntryNoAirSteer);
  c_->moveSpeed = 5;
  StepCharacterMotion(kChar);
  EXPECT_FLOAT_EQ(c_->moveSpeed, 5) << "0x400: no air steering";
}

TEST_F(Actions, MountedGuardAndSmallStateRules) {
  Entries({78, 85, 86});
  // Releasing guard leads to the mounted idle 78 even with the stick pushed. While guard is held,
  // the stick chooses between 85 (still) and 86 (moving).
  struct Case {
    int action;
    std::uint32_t held;
    bool stick;
    int result;
  };
  for (const Case& k : {Case{85, 0, true, 78}, Case{85, kCommandGuard, false, 85},
                        Case{85, kCommandGuard, true, 86}, Case{86, kCommandGuard, false, 85},
                        Case{86, kCommandGuard, true, 86}, Case{86, 0, true, 78}}) {
    Start(k.action, kEntryMounted);
    Command(0, k.held);
    if (k.stick) {
      Stick(0);
    } else {
      NoStick();
    }
    Step();
    EXPECT_EQ(c_->action, k.result) << k.action << " " << k.held << " " << k.stick;
  }
  // 43 and 44 clear the held frames at their last frame; 212 and 213 set status 0x8000.
  Command(0);
  NoStick();
  // The last frame of a 10-frame motion is 9. At frame 8 the count of 7 must survive, and at frame
  // 9 it is cleared.
  Start(43, 0, 10, 8);
  c_->heldFrames = 7;
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->heldFrames, 7);
  c_->frame = 9;
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->heldFrames, 0);
  Start(212, 0);
  StepCharacterMotion(kChar);
  EXPECT_TRUE(c_->status & kStatusAction212);
}

TEST_F(Actions, ValdoChargeStartsOnFootOrOnAMountThatIsNotBusy) {
  // Vehicle slot 0 belongs to the character record right after the fighters, so its kind and this
  // record describe the same mount.
  constexpr int kMount = kFighterCount;
  // The valdo column is in whole points and is multiplied by 16 below. A result of 5 means the
  // charge was refused, since 5 is the action the character starts in.
  struct Case {
    const char* what;
    std::uint32_t entry;
    bool mount, elephant;
    int mountAction, valdo;
    int result;
  };
  const Case cases[] = {
      {"on foot", kEntryJumpOrCharge, false, false, 0, 0, 120},
      {"full gauge", kEntryJumpOrCharge, false, false, 0, 100, 5},
      {"no charge from here", 0, false, false, 0, 0, 5},
      {"on a horse", kEntryMounted | kEntryGuardReady, true, false, 0, 0, 121},
      {"on an elephant", kEntryMounted | 0x100, true, true, 0, 0, 126},
      {"mount busy", kEntryMounted | kEntryGuardReady, true, false, 21, 0, 5},
      {"mounted entry, no mount", kEntryMounted | kEntryGuardReady, false, false, 0, 0, 121},
  };
  Entries({120, 121, 126});
  for (const Case& k : cases) {
    // Kind 13 makes the mount an elephant. It is written on each pass because the slot keeps its
    // value from the previous case.
    GetVehicleSlot(0)->kind = k.elephant ? 13 : 0;
    Other(kMount, k.mountAction);
    c_->mountLink = k.mount ? kMount : kNoMount;
    c_->valdo = static_cast<std::int16_t>(k.valdo * 16);
    Start(5, k.entry);
    Command(kCommandValdo);
    Step();
    EXPECT_EQ(c_->action, k.result) << k.what;
  }
}

TEST_F(Actions, BowWalksFollowTheStickWhileGuardIsHeld) {
  Entries({65, 67, 68, 69, 70});
  // The stance bits that keep the bow up. The walks 67 to 70 follow the run sectors as 66 + k, so
  // a stick at -100 degrees, sector 3, gives 69.
  const std::uint32_t stance = kEntryBowStance | kEntryBowRaisable | kEntryBowRaised;
  Start(65, stance);
  Command(0, kCommandBow | kCommandGuard);
  Stick(-100 * kDeg);
  Step();
  EXPECT_EQ(c_->action, 69);
  EXPECT_NEAR(c_->moveDirection, c_->pad.stickAngle, 1e-6);
  // Entries created action 69 without flags. The stance bits go in now, before the next tick reads
  // the entry, so that the walk is still handled as part of the bow stance.
  SetEntry(69, stance, 69 % kMotions, 100);
  Step();
  EXPECT_EQ(c_->action, 69) << "the same walk goes on";
  NoStick();
  Step();
  EXPECT_EQ(c_->action, 65);
}

// ---- commands

TEST_F(Actions, ARowIsTakenOnlyWithItsInputRoleMountAirAndWeaponClass) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  // Three weapon rows with the class in byte 2: row 0 has class 0, row 1 class 5 and row 2 class
  // 6. The appearance column of the cases picks the row. The tables are detached at the end of the
  // test, before this vector goes out of scope.
  std::vector<std::uint8_t> weapons(3 * kWeaponRowBytes, 0);
  weapons[1 * kWeaponRowBytes + 2] = 5;
  weapons[2 * kWeaponRowBytes + 2] = 6;
  SetWeaponTables(weapons.data(), weapons.size(), nullptr, 0);
  // Builds a kind table in which model 1 gets class 2, model 2 class 3 and the others class 4. In
  // the cases below, class 2 obeys the role column, class 3 takes no commands and class 4 ignores
  // roles.
  std::string kinds = "[model_kind_rows]\n";
  for (int m = 0; m < kModelTypeCount; ++m)
    kinds += std::string(m == 1 ? "0|2" : m == 2 ? "0|3" : "0|4") +
             "|0|0|0|0|0|0|2372|2372|2372|2372|2372|2372\n";
  LoadGameTablesFromText(kinds);
  LoadModelFileTables();
  // The unit lives on the stack, so the brain's pointer to it is cleared before the test returns.
  UnitRecord unit{};
  SetBrainUnit(GetCharacterBrain(kChar), &unit);
  g_BattleFlags = BATTLE_STAGE_RUNNING;  // leader classes count in a running battle

  // Role is a mask: 1 soldier, 2 officer, 4 bodyguard, and 0 for no restriction. Leader class 5
  // counts as a bodyguard. Class 3 counts as an officer only while acting is set; otherwise it is
  // a soldier, so role 2 refuses it and role 1 takes it.
  struct Case {
    const char* what;
    std::int32_t condition;
    std::uint32_t flags, entry, pressed, held;
    int role, model, leaderClass, appearance;
    bool taken, acting = false;
  };
  const std::uint32_t w = kEntryCommandWindow;
  const Case cases[] = {
      {"plain", 0x1, 0, w, 0x1, 0, 0, 0, 2, 0, true},
      {"input missing", 0x3, 0, w, 0x1, 0, 0, 0, 2, 0, false},
      {"all bits present", 0x3, 0, w, 0x3, 0, 0, 0, 2, 0, true},
      {"no bit held", -0x10, 0, w, 0, 0, 0, 0, 2, 0, true},
      {"a bit held", -0x10, 0, w, 0, 0x10, 0, 0, 2, 0, false},
      {"mounted row on foot", 0x1, kRowMounted, w, 0x1, 0, 0, 0, 2, 0, false},
      {"mounted row mounted", 0x1, kRowMounted, w | kEntryMounted, 0x1, 0, 0, 0, 2, 0, true},
      {"foot row mounted", 0x1, 0, w | kEntryMounted, 0x1, 0, 0, 0, 2, 0, false},
      {"air row on the ground", 0x1, kRowAir, w, 0x1, 0, 0, 0, 2, 0, false},
      {"weapon class 5 missing", 0x1, kRowWeaponClass5, w, 0x1, 0, 0, 0, 2, 0, false},
      {"weapon class 5", 0x1, kRowWeaponClass5, w, 0x1, 0, 0, 0, 2, 1, true},
      {"class 6 of either", 0x1, kRowWeaponClass5 | kRowWeaponClass6, w, 0x1, 0, 0, 0, 2, 2, true},
      {"bodyguard role", 0x1, 0, w, 0x1, 0, 4, 1, 5, 0, true},
      {"officer role refused", 0x1, 0, w, 0x1, 0, 4, 1, 3, 0, false, true},
      {"officer role", 0x1, 0, w, 0x1, 0, 2, 1, 3, 0, true, true},
      {"a member is a soldier", 0x1, 0, w, 0x1, 0, 2, 1, 3, 0, false},
      {"soldier role", 0x1, 0, w, 0x1, 0, 1, 1, 3, 0, true},
      {"other model classes take every role", 0x1, 0, w, 0x1, 0, 4, 0, 3, 0, true},
      {"model class 3 has no commands", 0x1, 0, w, 0x1, 0, 0, 2, 2, 0, false},
      {"outside the command window", 0x1, 0, 0, 0x1, 0, 0, 0, 2, 0, false},
  };
  Entries({160});
  for (const Case& k : cases) {
    CommandRow(160, k.condition, k.flags, 0, 0, 0, k.role);
    c_->modelId = static_cast<std::uint8_t>(k.model);
    c_->appearanceId = static_cast<std::int16_t>(k.appearance);
    SetUnitLeaderClass(&unit, k.leaderClass);
    SetBrainActingLeader(GetCharacterBrain(kChar), k.acting);
    Start(0, k.entry);
    Command(k.pressed, k.held);
    Step();
    EXPECT_EQ(c_->action == 160, k.taken) << k.what;
  }
  // Detaches the local unit and weapon rows and reloads empty tables, so that later tests do not
  // see this setup.
  SetBrainUnit(GetCharacterBrain(kChar), nullptr);
  SetWeaponTables(nullptr, 0, nullptr, 0);
  LoadGameTablesFromText("");
  LoadModelFileTables();
}

TEST_F(Actions, TheLastPassingRowWinsTheScan) {
  Entries({160, 170});
  // Both rows want the same press from the same state, so nothing but their order can decide. The
  // scan must go on after 160 has passed.
  CommandRow(160, 0x1, 0, 0);
  CommandRow(170, 0x1, 0, 0);
  Start(0, kEntryCommandWindow);
  Command(0x1);
  Step();
  EXPECT_EQ(c_->action, 170);
}

TEST_F(Actions, AQueuedCommandStaysUnlessAValdoOrChargeRowComes) {
  Entries({1, 160, 161, 162});
  CommandRow(160, 0x1, 0, 0);
  Start(0, kEntryCommandWindow);
  // Queues 161 for frame 50. The clock is not advanced in this test, so the queued action stays
  // pending while the rows compete with it.
  QueueCharacterMotion(50, 161, kChar);
  Command(0x1);
  Stick(0);
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->queuedAction, 161) << "neither the row nor the run replaces it";
  // Flag 0x1 marks a charge row, which may replace a queued action. Row 160 has the same condition
  // but lacks the flag.
  CommandRow(162, 0x1, 0x1, 0);
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->queuedAction, 162) << "a charge row does";
}

TEST_F(Actions, ValdoRowsNeedAFullGaugeAndLeaveSevenTenths) {
  // Valdo and life are whole points out of 100. Flags 0x400004 mark the normal valdo row and
  // 0x400008 the low-life row. On foot they exclude each other: 50 of 100 life counts as low, and
  // item bit 0x08000000 opens the low-life row at full life.
  struct Case {
    const char* what;
    std::uint32_t flags, entry;
    int valdo, life;
    std::uint32_t items;
    bool taken;
  };
  const std::uint32_t e = kEntryCommandWindow | kEntryValdoWhileFull;
  const Case cases[] = {
      {"full", 0x400004, e, 100, 100, 0, true},
      {"empty", 0x400004, e, 0, 100, 0, false},
      {"not allowed while full", 0x400004, kEntryCommandWindow, 100, 100, 0, false},
      {"low life on foot", 0x400004, e, 100, 50, 0, false},
      {"low-life row", 0x400008, e, 100, 50, 0, true},
      {"low-life row without low life", 0x400008, e, 100, 100, 0, false},
      {"low-life row by the item", 0x400008, e, 100, 100, 0x08000000, true},
  };
  Entries({160});
  for (const Case& k : cases) {
    CommandRow(160, kCommandValdo, k.flags, 0);
    c_->valdo = static_cast<std::int16_t>(k.valdo * 16);
    c_->life = static_cast<std::int16_t>(k.life * 16);
    c_->itemEffectFlags = k.items;
    Start(0, k.entry);
    Command(kCommandValdo);
    Step();
    EXPECT_EQ(c_->action == 160, k.taken) << k.what;
    if (k.taken) {
      // A taken row spends three tenths of the gauge: 1600 becomes 1120.
      EXPECT_EQ(c_->valdo, 70 * 16) << k.what;
    }
  }
}

TEST_F(Actions, AValdoRowEndsARunningValdoActionOnceTheGaugeIsSpent) {
  Entries({161});
  CommandRow(160, kCommandValdo, 0x400004, 0, 50);
  // The negative condition asks for the button to be released. The test keeps it held throughout,
  // so the change to 161 can come from the gauge alone.
  CommandRow(161, -kCommandValdo, 0x400004, 160);
  Start(160, 0, 100);
  Command(0, kCommandValdo);
  c_->valdo = 32;
  Step();
  EXPECT_EQ(c_->action, 160) << "gauge left, button held: the action runs on";
  // 15 sixteenths is less than one whole point and counts as spent; 32 above was two points.
  c_->valdo = 15;
  Step();
  EXPECT_EQ(c_->action, 161);
}

TEST_F(Actions, AnAutomaticFollowUpNeedsAHitAndAFreeTargetAndTurnsTowardIt) {
  struct Case {
    const char* what;
    std::uint32_t status, targetEntry;
    bool target, taken;
  };
  const Case cases[] = {
      {"hit", kStatusHit, 0, true, true},
      {"second hit bit", kStatusHit2, 0, true, true},
      {"missed", 0, 0, true, false},
      {"target lying down", kStatusHit, 0x400, true, false},
      {"target mounted", kStatusHit, kEntryMounted, true, false},
      {"no target", kStatusHit, 0, false, false},
  };
  Entries({161});
  CommandRow(160, 0x1, 0, 0, 50);
  // Condition 0 needs no button. The follow-up flag makes the row depend on the hit status and on
  // the target's state instead.
  CommandRow(161, 0, kRowFollowUp, 160);
  for (const Case& k : cases) {
    CharacterRecord* t = Other(7, 3, k.targetEntry);
    // Straight along +x from the character. Angles are measured as atan2(x, z), so the turn target
    // must be atan2(100, 0) = pi / 2.
    t->centre = {100, 0, 0, 1};
    c_->target = k.target ? t : nullptr;
    c_->root.rotation[1] = 0;
    Start(160, 0, 100, 5);
    c_->status = k.status;
    StepCharacterMotion(kChar);
    EXPECT_EQ(c_->queuedAction == 161, k.taken) << k.what;
    if (k.taken) {
      EXPECT_NEAR(c_->turnTarget, kPi / 2, 1e-5) << k.what;
    }
  }
}

TEST_F(Actions, DashAndAirRows) {
  Entries({160});
  CommandRow(160, 0x1, kRowDash, 0);
  Start(5, kEntryCommandWindow | kEntrySteerable);
  Command(0x1);
  // One frame short of the 120 guard frames a dash row needs, with the right input, so the count
  // alone causes the refusal.
  c_->guardFrames = 119;
  Step();
  EXPECT_NE(c_->action, 160);
  Start(5, kEntryCommandWindow | kEntrySteerable);
  c_->guardFrames = 120;
  Step();
  EXPECT_EQ(c_->action, 160);

  // Vertical speed before, height above the ground, and vertical speed after. A charge row sets
  // the speed to 15 and stops horizontal movement. A plain row halves a rising speed (6 to 3) and
  // zeroes a falling one, but while falling it also needs height: 60 is enough and 40 is not.
  struct Case {
    std::uint32_t flags;
    float vertical, height;
    bool taken;
    float after;
  };
  for (const Case& k : {Case{kRowAir | 0x1, 5, 0, true, 15}, Case{kRowAir, 6, 0, true, 3},
                        Case{kRowAir, -6, 60, true, 0}, Case{kRowAir, -6, 40, false, -6}}) {
    CommandRow(160, 0x1, k.flags, 12);
    // Air steering is off so that moveSpeed can only change through the row itself.
    Start(12, kEntryAirborne | kEntryCommandWindow | kEntryNoAirSteer);
    c_->groundHeight = 0;
    // Up is negative y, so a height of 60 is a translation of -60.
    c_->root.translation[1] = -k.height;
    c_->verticalSpeed = k.vertical;
    c_->moveSpeed = 7;
    StepCharacterMotion(kChar);
    EXPECT_EQ(c_->queuedAction == 160, k.taken) << k.flags << " " << k.vertical;
    EXPECT_FLOAT_EQ(c_->verticalSpeed, k.after);
    EXPECT_FLOAT_EQ(c_->moveSpeed, k.flags & 0x1 ? 0 : 7);
  }
}

TEST_F(Actions, AComboRowWithDropOnMissGoesAtTheMotionsEndUnlessTheAttackHit) {
  for (bool hit : {false, true}) {
    CommandRow(161, 0x1, kRowDropOnMiss, 160);
    // Frame 9 is the last one before the queued change at frame 10. On a miss the queue is emptied
    // and the end frame returns to the motion's full 20; on a hit both stay as queued.
    Start(160, 0, 20, 9);
    QueueCharacterMotion(10, 161, kChar);
    c_->status = hit ? kStatusHit : 0;
    // Calls the command check directly, so the other decisions of a tick cannot alter the queue.
    CheckCharacterCommands(*c_);
    EXPECT_EQ(c_->queuedAction, hit ? 161 : kNoQueuedAction);
    EXPECT_FLOAT_EQ(c_->endFrame, hit ? 10 : 20);
  }
  CommandRow(161, 0x1, 0, 160);  // without the flag it stays
  Start(160, 0, 20, 9);
  QueueCharacterMotion(10, 161, kChar);
  CheckCharacterCommands(*c_);
  EXPECT_EQ(c_->queuedAction, 161);
}

TEST_F(Actions, TheSteeringWindowTurnsByFiveDegreesAFrame) {
  // The factor 11.459155 is 180 / pi / 5, the frames needed per radian at 5 degrees a frame, and
  // one frame is added. A turn of 90 degrees takes 18 + 1 = 19 frames, and one of 0.3 radians
  // about 4.4. Homing lasts until the cancel frame instead: 30 - 12 = 18.
  struct Case {
    const char* what;
    std::uint32_t flags;
    float distance, rel;
    bool target;
    float frame, turnTarget, turnFrames;
  };
  const float a90 = 90 * kDeg;
  const Case cases[] = {
      {"stick", 0, 300, a90, false, 2, a90, a90 * 11.459155f + 1},
      {"near target: start facing", 0, 100, a90, false, 2, 0.3f, 0.3f * 11.459155f + 1},
      {"valdo row: the stick even near", 0x400004, 100, a90, false, 2, a90, a90 * 11.459155f + 1},
      {"row keeps the turn target", kRowKeepFacing, 300, a90, false, 2, -0.2f,
       0.2f * 11.459155f + 1},
      {"past the window", 0, 300, a90, false, 12, -0.2f, 0},
      {"homing on the target", 0x2001, 300, a90, true, 12, kPi, 18},
      {"homing without a target", 0x2001, 300, a90, false, 12, -0.2f, 0},
  };
  for (const Case& k : cases) {
    // The window ends at frame 10, so frame 2 is inside it and frame 12 is past it.
    CommandRow(160, 0x40, k.flags, 0, 30, 10);
    Start(160, 0, 100, k.frame);
    // Start facing 0.3, old turn target -0.2, the stick at 90 degrees and a target straight behind
    // at pi are four different angles, so the resulting turn target shows which source was used.
    c_->startFacing = 0.3f;
    c_->root.rotation[1] = 0;
    c_->targetDistance = k.distance;
    c_->turnTarget = -0.2f;
    CharacterRecord* t = Other(7);
    t->centre = {0, 0, -100, 1};
    c_->target = k.target ? t : nullptr;
    Stick(k.rel);
    StepCharacterMotion(kChar);
    EXPECT_NEAR(c_->turnTarget, k.turnTarget, 0.01f) << k.what;
    EXPECT_NEAR(c_->turnFrames, k.turnFrames, 0.05f) << k.what;
  }
  // The stick let go in a valdo row's window: no turn.
  CommandRow(160, 0x40, 0x400004, 0, 30, 10);
  Start(160, 0, 100, 2);
  // A leftover turn, so that the zero expected below proves the turn was cancelled and not merely
  // never started.
  c_->turnFrames = 5;
  NoStick();
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->turnTarget, kNoDirection);
  EXPECT_FLOAT_EQ(c_->turnFrames, 0);
}

// ---- states

TEST_F(Actions, ALyingCharacterGetsUpAfterWaitingInputOrMashing) {
  // The waits are 300 ticks without input, 30 with the stick and 10 with mashing. The tick after
  // the wait makes the change, which gives 301, 31 and 11.
  struct Case {
    const char* what;
    std::uint32_t pressed;
    bool stick;
    int ticks;
  };
  Entries({122});
  for (const Case& k : {Case{"no input", 0, false, 301}, Case{"the stick", 0, true, 31},
                        Case{"mashing", 0x1, false, 11}}) {
    // The motion is 1000 frames long, so its end cannot be what raises the character. The loop
    // limit of 400 lies above the longest wait.
    Start(47, kEntryHeld, 1000);
    c_->heldFrames = 0;
    Command(k.pressed);
    if (k.stick) Stick(0);
    else NoStick();
    int n = 0;
    while (c_->action == 47 && n < 400) {
      UpdateCharacter(kChar);
      ++n;
    }
    EXPECT_EQ(n, k.ticks) << k.what;
    EXPECT_EQ(c_->action, 122) << k.what;
  }
  // A defeated fighter stays down.
  SetBrainDefeated(GetCharacterBrain(kChar), true);
  Start(47, kEntryHeld, 1000);
  // Well past the 300 frames that would raise a living fighter, so only the defeat keeps it down.
  c_->heldFrames = 500;
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->queuedAction, kNoQueuedAction);
}

TEST_F(Actions, GettingUpAtLowLifeWithTheBoostItemStartsItsEffect) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  AllocateEffectPools();
  Entries({124});
  for (bool buffed : {false, true}) {
    // Emptied on each pass so that the rings counted below come from this get-up and not from the
    // previous one.
    ClearEffectPools();
    c_->life = 40 * 16;
    c_->itemEffectFlags = 0x02000000;
    c_->status = buffed ? kStatusBuff0 : 0;
    // Cleared so that a remaining time of 1800 can only have been set by this get-up. With the
    // status already on, it must stay 0.
    c_->buffs[0] = {};
    Start(48, kEntryHeld, 1000);
    c_->heldFrames = 300;
    Step();
    EXPECT_EQ(c_->action, 124);
    EXPECT_EQ(c_->buffs[0].remaining, buffed ? 0 : 1800) << "the axe's power-up";
    EXPECT_EQ(CountSprites(UpdateOrbitTurn) > 0, !buffed) << "the rings of the get-up";
  }
  FreeEffectPools();
}

TEST_F(Actions, HeldState51EndsAtTenMashes) {
  Entries({52});
  // The long motion keeps its own end out of the result. The press is repeated each tick, so ten
  // mashes are reached after ten ticks and the eleventh makes the change.
  Start(51, 0, 1000);
  Command(0x1);
  int n = 0;
  while (c_->action == 51 && n < 100) {
    UpdateCharacter(kChar);
    ++n;
  }
  EXPECT_EQ(n, 11);
  EXPECT_EQ(c_->action, 52);
}

TEST_F(Actions, TheTimedStatusSlowsActions17And18ThenHoldsThem) {
  Start(17, 0, 100);
  c_->status = kStatusTimed;
  std::vector<float> speeds;
  // The speed is noted between decision and clock, where the new value is visible. The loop stops
  // as soon as the hold begins, and 40 bounds it if that does not happen.
  for (int t = 0; t < 40 && c_->holdFrames == 0; ++t) {
    StepCharacterMotion(kChar);
    speeds.push_back(c_->speed);
    AdvanceCharacterMotion(kChar);
  }
  ASSERT_GE(speeds.size(), 3u);
  EXPECT_FLOAT_EQ(speeds[0], 1.0f);
  EXPECT_FLOAT_EQ(speeds[1], 0.5f);
  EXPECT_FLOAT_EQ(c_->holdFrames, 179);  // 180, one already spent by the clock
  EXPECT_EQ(c_->statusTimer, 180);
  EXPECT_TRUE(Heard(3, 43));
  // Entered with a blend-in (frame -3) the clock still moves forward.
  Start(18, 0, 100, -3);
  // Undoes the slowdown and hold left by action 17; the timed status itself stays on. Four ticks
  // at full speed then lead from frame -3 to frame 1.
  c_->speed = 1;
  c_->holdFrames = 0;
  for (int t = 0; t < 4; ++t) Step();
  EXPECT_FLOAT_EQ(c_->frame, 1);
  // Without the status nothing changes.
  c_->status = 0;
  Start(17, 0, 100, 2);
  c_->speed = 1;
  StepCharacterMotion(kChar);
  EXPECT_FLOAT_EQ(c_->speed, 1);
}

TEST_F(Actions, ValdoChargingAddsFourATickAfterThirtyAndAnnouncesTheFullGauge) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  AllocateEffectPools();
  MakePlayer();
  Entries({120}, 0);
  Start(0, kEntryJumpOrCharge);
  c_->valdo = 0;
  // A leftover count, to show that entering the charge restarts it from 0.
  c_->valdoChargeTicks = 9;
  Command(kCommandValdo, kCommandValdo);
  Step();
  ASSERT_EQ(c_->action, 120);
  EXPECT_EQ(c_->valdoChargeTicks, 0);
  EXPECT_TRUE(Heard(2, 28)) << "the first player's charge loop";
  Command(0, kCommandValdo);
  for (int t = 0; t < 30; ++t) Step();
  EXPECT_EQ(c_->valdo, 0) << "nothing for 30 ticks";
  Step();
  EXPECT_EQ(c_->valdo, 4);
  Step();
  EXPECT_EQ(c_->valdo, 8);
  // One step below full: the next 4 bring the gauge to exactly 1600, which sets off the wisps, the
  // sound and the rumble in the same tick.
  c_->valdo = 100 * 16 - 4;
  Step();
  EXPECT_EQ(c_->valdo, 1600);
  EXPECT_EQ(CountSprites(UpdateSpiralWisp), 5u) << "the spiral column at the character";
  EXPECT_TRUE(Heard(2, 29));
  EXPECT_TRUE(Called("Rumble 0 60 -1 20000 -1") && Called("Rumble 0 -1 40 -1 65535"));
  Step();
  EXPECT_EQ(c_->action, 0) << "a full gauge ends the charge";
  // Still five wisps after one more tick, so the announcement is not repeated.
  EXPECT_EQ(CountSprites(UpdateSpiralWisp), 5u) << "once";
  FreeEffectPools();
  SetEntry(121, kEntryMounted, 1, 100);
  Entries({78});
  SetCharacterMotion(0, 121, kChar);
  Command(0);
  Step();
  EXPECT_EQ(c_->action, 78) << "released on a horse";
}

TEST_F(Actions, JumpTakesItsSpeedFromTheLastStep) {
  // The last step gives the speed: (12, 5) has length 13, 30 is capped at 16, and 6 is too slow
  // and gives 0. With the stick pushed 4 is added, 13 + 4 = 17, and the stick sets the direction.
  // Otherwise the direction is that of the step, even when the speed is 0.
  struct Case {
    float dx, dz;
    bool stick;
    float speed;
  };
  Entries({11}, kEntryAirborne);
  c_->jumpFactor = 30;
  for (const Case& k : {Case{12, 5, false, 13}, Case{30, 0, false, 16}, Case{6, 0, false, 0},
                        Case{12, 5, true, 17}}) {
    Start(0, kEntryJumpOrCharge);
    c_->previousCentre = {0, -30, 0, 1};
    c_->centre = {k.dx, -30, k.dz, 1};
    if (k.stick) Stick(1.0f);
    else NoStick();
    Command(kCommandJump);
    StepCharacterMotion(kChar);
    EXPECT_EQ(c_->queuedAction, 11);
    EXPECT_FLOAT_EQ(c_->moveSpeed, k.speed);
    EXPECT_FLOAT_EQ(c_->verticalSpeed, 30);
    const float direction = k.stick ? 1.0f : std::atan2(k.dx, k.dz);
    EXPECT_NEAR(c_->moveDirection, direction, 0.01f);
  }
  // Held jump raises the falling speed back once it has dropped by one; the take-off ends
  // into its next action at frame −(vertical speed).
  Entries({2});
  // A 10-frame take-off that leads into action 2, with air steering off. The jump factor is still
  // 30, so 29 is exactly one below and is raised again, while 28 is two below and stays.
  Start(11, kEntryAirborne | kEntryNoAirSteer, 10, 0, 2);
  NoStick();
  Command(0, kCommandJump);
  c_->verticalSpeed = 29;
  StepCharacterMotion(kChar);
  EXPECT_FLOAT_EQ(c_->verticalSpeed, 30);
  c_->verticalSpeed = 28;
  StepCharacterMotion(kChar);
  EXPECT_FLOAT_EQ(c_->verticalSpeed, 28);
  c_->frame = 9;
  c_->verticalSpeed = 5;
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->action, 2);
  EXPECT_FLOAT_EQ(c_->frame, -5);
}

TEST_F(Actions, APlayerOnFootMountsFromTheSideItStandsOn) {
  // Starting x, mounting action, final facing and final x. The character ends 100 units beyond the
  // mount at x = 1000 and faces the way it crossed: from 900 it faces +x and stands at 1100, from
  // 1100 it mirrors that.
  struct Case {
    float x;
    int action;
    float facing, feetX;
  };
  constexpr int kMount = kFighterCount;
  Entries({76, 77});
  for (const Case& k : {Case{900, 76, kPi / 2, 1100}, Case{1100, 77, -kPi / 2, 900}}) {
    // Emptied for each case so that the new vehicle takes the first slot again and returns kMount.
    InitVehicles();
    // The search moves toward the mount against the map: a plain field.
    const stage_testing::PlacedTerrain field{stage_testing::FlatTerrain(40, 40, 0.0f)};
    ASSERT_EQ(SpawnVehicle(0, {1000, -30, 2000, 1}, {}), kMount);
    CharacterRecord* m = Other(kMount);
    m->viewBits = 1;
    m->modelSlot = 0;  // found by its root point of the last drawn frame
    m->centre = {1000, -30, 2000, 1};
    // Differs from the bone height of -30 so that the checks can tell the two apart: the
    // character's feet and ground height must take the mount's root, -7.
    m->root.translation[1] = -7;
    m->root.rotation[1] = 0;
    m->worldMatrices[0] = MatrixScaling(0, 0, 0);  // the current parity's is not read
    m->worldMatrices[1] = MatrixIdentity();
    m->worldMatrices[1].m[3][0] = 1000;
    m->worldMatrices[1].m[3][2] = 2000;
    m->worldMatrices[1].m[3][1] = -30;  // the root bone, above the ground
    MakePlayer();
    c_->viewBits = 1;  // drawn: the mount stays where it stands
    c_->mountLink = kNoMount;
    SetCharacterPosition(kChar, {k.x, 0, 2000, 1});
    c_->centre.y = -30;
    Start(0, 0);
    Command(kCommandJump);
    Step();
    EXPECT_EQ(c_->action, k.action);
    EXPECT_EQ(c_->mountLink, kMount);
    EXPECT_NEAR(c_->root.rotation[1], k.facing, 1e-5);
    EXPECT_NEAR(c_->root.translation[0], k.feetX, 1e-3);
    EXPECT_NEAR(c_->root.translation[2], 2012.55f, 1e-3);
    EXPECT_FLOAT_EQ(c_->root.translation[1], -7);
    EXPECT_FLOAT_EQ(c_->groundHeight, -7);
  }
  // Only players on foot in the plain idle mount.
  c_->mountLink = kNoMount;
  // First a non-player in the idle, then a player in action 134. Jump is still pressed and the
  // mount is still there, so each refusal comes from the one condition that differs.
  for (int who : {0, 1}) {
    ClearStandIns();
    c_->unitTypeRow = who == 0 ? 100 : GetPlayerUnitTypeRow(0);
    Start(who == 0 ? 0 : 134, 0);
    Step();
    EXPECT_EQ(c_->mountLink, kNoMount);
  }
}

TEST_F(Actions, JumpingOffTheMountDismountsAtTheLastFrame) {
  constexpr int kMount = kFighterCount;
  for (bool elephant : {false, true}) {
    GetVehicleSlot(0)->kind = elephant ? 13 : 0;
    Other(kMount);
    c_->mountLink = kMount;
    Entries({79, 93}, kEntryMounted);
    // Shortens both jump-offs to 10 frames with action 3 next. The Step that enters the jump-off
    // leaves it at frame 0, and nine more bring it to frame 9, its last, still linked; the
    // following decision lets go of the mount.
    SetEntry(79, kEntryMounted, 1, 10, 3);
    SetEntry(93, kEntryMounted, 1, 10, 3);
    Start(78, kEntryMounted | kEntryGuardReady);
    Command(kCommandJump);
    Step();
    const int off = elephant ? 93 : 79;
    ASSERT_EQ(c_->action, off);
    Command(0);
    c_->root.rotation[1] = 0;
    for (int t = 0; t < 9; ++t) Step();
    EXPECT_EQ(c_->mountLink, kMount);
    StepCharacterMotion(kChar);  // frame 9 of 10
    EXPECT_EQ(c_->mountLink, kNoMount);
    EXPECT_EQ(c_->queuedAction, 3);
    EXPECT_FLOAT_EQ(c_->moveSpeed, 8);
    EXPECT_FLOAT_EQ(c_->verticalSpeed, -4);
    EXPECT_NEAR(c_->moveDirection, -3 * kPi / 4, 1e-5);
    ClearStandIns();
    }
  // A jump-off without a mount leaves the vehicles alone.
  c_->mountLink = kNoMount;
  // Starts right at the last frame. The push away from the saddle is the same, and there is no
  // link to undo.
  Start(79, kEntryMounted, 10, 9, 3);
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->mountLink, kNoMount);
  EXPECT_FLOAT_EQ(c_->moveSpeed, 8);
}

TEST_F(Actions, TheMashContestIsWonLostOrLeft) {
  // The counts are compared at the last frame, 9 of 10, and a tie goes to the opponent. Item bit
  // 0x10000000 wins for its holder whatever the counts. Without a target, or with one that has
  // left action 109, the result is 110. Leaving the contest clears the target, and losing also
  // empties the gauge.
  struct Case {
    const char* what;
    int mine, theirs;
    std::uint32_t theirItems;
    int theirAction;
    bool target, last;
    int result;
  };
  const Case cases[] = {
      {"won", 5, 3, 0, 109, true, true, 110},
      {"lost on a tie", 3, 3, 0, 109, true, true, 111},
      {"lost to the item", 9, 3, 0x10000000, 109, true, true, 111},
      {"target left", 0, 0, 0, 0, true, false, 110},
      {"no target", 0, 0, 0, 109, false, false, 110},
      {"no target at the end", 0, 9, 0, 109, false, true, 110},
  };
  Entries({110, 111});
  for (const Case& k : cases) {
    CharacterRecord* t = Other(7, k.theirAction);
    t->mashCount = static_cast<std::int16_t>(k.theirs);
    t->itemEffectFlags = k.theirItems;
    Start(109, 0, 10, k.last ? 9 : 2);
    c_->mashCount = static_cast<std::int16_t>(k.mine);
    c_->valdo = 800;
    c_->target = k.target ? t : nullptr;
    Step();
    EXPECT_EQ(c_->action, k.result) << k.what;
    EXPECT_EQ(c_->target, nullptr) << k.what;
    EXPECT_EQ(c_->valdo, k.result == 111 ? 0 : 800) << k.what;
  }
  CharacterRecord* t = Other(7, 109);
  Start(109, 0, 10, 2);
  c_->target = t;
  c_->mashCount = 0;
  Command(0x1);
  // The press stays in the pad word, so two ticks count as two mashes. Frame 2 is far from the
  // end, so the contest goes on.
  Step();
  Step();
  EXPECT_EQ(c_->mashCount, 2);
  EXPECT_EQ(c_->action, 109);
}

TEST_F(Actions, PlacingAtTheTargetPutsTheFeet120Away) {
  // The character comes from z = 400 to 50 + 120 = 170, on its own side of the target. Its facing
  // snaps to the nearer of toward (pi) and away (0): 2.0 is 1.14 from pi but 2.0 from 0, so it
  // becomes pi.
  struct Case {
    float facing, expected;
  };
  for (const Case& k : {Case{0, 0}, Case{kPi, kPi}, Case{2.0f, kPi}}) {
    CharacterRecord* t = Other(7);
    t->root.translation[0] = 50;
    t->root.translation[2] = 50;
    Start(139, 0);
    c_->root.translation[0] = 50;
    c_->root.translation[2] = 400;
    c_->root.rotation[1] = k.facing;
    c_->target = t;
    StepCharacterMotion(kChar);
    EXPECT_NEAR(c_->root.translation[0], 50, 1e-3);
    EXPECT_NEAR(c_->root.translation[2], 170, 1e-3);
    // Pi and -pi are the same facing, so the sign is dropped.
    EXPECT_NEAR(std::fabs(c_->root.rotation[1]), k.expected, 1e-5) << k.facing;
    EXPECT_FLOAT_EQ(c_->turnFrames, 0);
  }
  c_->target = nullptr;  // nothing without a target
  Start(140, 0);
  c_->root.translation[2] = 400;
  StepCharacterMotion(kChar);
  EXPECT_FLOAT_EQ(c_->root.translation[2], 400);
}

// ---- bow

TEST_F(Actions, TheBowIsRaisedAndLowered) {
  Entries({64, 66});
  c_->root.rotation[1] = 0.7f;
  // Leftover pitch from an earlier aim. Raising the bow must level it and start the aim yaw at the
  // body's facing.
  c_->aimPitch = c_->appliedPitch = 0.3f;
  Start(0, kEntryBowRaisable);
  Command(0, kCommandBow);
  Step();
  EXPECT_EQ(c_->action, 64);
  EXPECT_FLOAT_EQ(c_->appliedPitch, 0);
  EXPECT_FLOAT_EQ(c_->aimYaw, 0.7f);
  Start(65, kEntryBowRaisable | kEntryBowRaised | kEntryBowStance);
  Step();
  EXPECT_EQ(c_->action, 65) << "held: stays raised";
  Command(0);
  Step();
  EXPECT_EQ(c_->action, 66);
}

TEST_F(Actions, TheAimMovesTwoDegreesATickAndTurnsTheBody) {
  Entries({63, 65}, kEntryBowStance);
  c_->root.rotation[1] = 0;
  Start(65, kEntryBowStance);
  // One radian is about 57 degrees, beyond the 30-degree limit, so the limit and not the target
  // stops the pitch: 5 ticks give 10 degrees, and 20 more would give 50 but stop at 30.
  c_->aimPitch = 1.0f;
  c_->aimYaw = 0;
  for (int t = 0; t < 5; ++t) Step();
  EXPECT_NEAR(c_->appliedPitch, 10 * kDeg, 1e-5);
  for (int t = 0; t < 20; ++t) Step();
  EXPECT_NEAR(c_->appliedPitch, 30 * kDeg, 1e-5) << "within 30 degrees of the body's pitch";
  EXPECT_EQ(c_->action, 65);

  // Five degrees are turned as 2, 2 and 1 over three ticks, and the turning action 63 holds
  // through the last of them.
  c_->aimYaw = 5 * kDeg;
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->action, 63);
  EXPECT_NEAR(c_->root.rotation[1], 2 * kDeg, 1e-5);
  EXPECT_NEAR(c_->appliedYaw, 2 * kDeg, 1e-5);
  AdvanceCharacterMotion(kChar);
  Step();
  EXPECT_EQ(c_->action, 63);
  Step();  // the last 1 degree still turns
  EXPECT_EQ(c_->action, 63);
  c_->aimYaw = c_->root.rotation[1] + 0.2f * kDeg;
  Step();
  EXPECT_EQ(c_->action, 65) << "a step under half a degree ends the turn";

  // Unit type 297 turns 1 degree; 296 swings only its aim.
  c_->unitTypeRow = 297;
  c_->root.rotation[1] = 0;
  c_->aimYaw = 10 * kDeg;
  StepCharacterMotion(kChar);
  EXPECT_NEAR(c_->root.rotation[1], 1 * kDeg, 1e-5);
  c_->unitTypeRow = 296;
  Start(65, kEntryBowStance);
  c_->root.rotation[1] = 0;
  c_->appliedYaw = 0;
  // Beyond the 30-degree swing, to show that the aim stops there while the body stays at 0 and no
  // turning action starts.
  c_->aimYaw = 40 * kDeg;
  for (int t = 0; t < 20; ++t) StepCharacterMotion(kChar);
  EXPECT_FLOAT_EQ(c_->root.rotation[1], 0);
  EXPECT_NEAR(c_->appliedYaw, 30 * kDeg, 1e-5);
  EXPECT_EQ(c_->action, 65);
}

TEST_F(Actions, BowShotsByButtonFireTheirArrowKinds) {
  struct Case {
    std::uint32_t pressed;
    int action, kind;
  };
  const std::uint32_t stance = kEntryBowStance | kEntryBowRaisable | kEntryBowRaised;
  Entries({71, 72, 73});
  for (const Case& k : {Case{0x1, 71, 16}, Case{0x2, 72, 33}, Case{0x4, 73, 34}}) {
    // Empties the pool so that the single shot found below belongs to this case.
    ResetProjectilesForBattle();
    c_->valdo = 1600;
    c_->centre = {10, -30, 20, 1};
    c_->root.rotation[1] = kPi / 2;
    c_->appliedPitch = c_->aimPitch = 0;
    c_->appliedYaw = c_->aimYaw = kPi / 2;
    Start(65, stance);
    Command(k.pressed, kCommandBow);
    Step();
    ASSERT_EQ(c_->action, k.action);
    // The Step before only entered the shot action; the arrow leaves on this next decision.
    Command(0, kCommandBow | kCommandValdo);
    StepCharacterMotion(kChar);
    ASSERT_EQ(Shots().size(), 1u) << k.action;
    const ProjectileRecord& s = *Shots()[0];
    EXPECT_EQ(s.kind, k.kind);
    EXPECT_EQ(s.owner, kChar);
    // The muzzle lies 180 forward, 36 up and 6 to the side of the centre. Facing pi / 2 makes +x
    // forward, so the 180 goes to x and the 6 to z.
    EXPECT_NEAR(s.position.x, 10 + 180, 1e-3);
    EXPECT_NEAR(s.position.y, -30 - 36, 1e-3);
    EXPECT_NEAR(s.position.z, 20 + 6, 1e-3);
    EXPECT_NEAR(s.previousPosition.x, 10, 1e-3) << "flown from the archer";
    EXPECT_NEAR(s.rotation.y, kPi / 2, 1e-6);
    if (k.action == 73) {
      EXPECT_EQ(c_->valdo, 70 * 16);
    }
  }
}

TEST_F(Actions, APlayersArrowsLimitTheShotsAndTheVolley) {
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  AllocateEffectPools();
  MakePlayer();
  const std::uint32_t stance = kEntryBowStance | kEntryBowRaisable | kEntryBowRaised;
  Entries({71, 72, 74});
  // Action 73 names itself as its next action, so the volley repeats until the arrow count ends
  // it.
  SetEntry(73, 0, 3, 100, 73);
  g_PlayerControls[0].arrows = 0;
  Start(65, stance);
  Command(0x1, kCommandBow);
  Step();
  EXPECT_EQ(c_->action, 65) << "no arrows, no shot";

  g_PlayerControls[0].arrows = 3;
  // Clears the centre ring so that its full timer below can only come from this shot.
  ClearWorldMarkers();
  Command(kCommandCharge, kCommandBow);
  Step();
  EXPECT_EQ(c_->action, 72);
  EXPECT_EQ(CountSprites(UpdateHitFlash), 1u) << "the charged shot's flash";
  EXPECT_TRUE(Heard(2, 21));
  Command(0, kCommandBow);
  Step();
  EXPECT_EQ(g_PlayerControls[0].arrows, 2);
  EXPECT_EQ(GetCentreRing(0).timer, kCentreRingTicks) << "the shot opens the centre ring";
  ClearWorldMarkers();

  c_->valdo = 1600;
  Start(65, stance);
  Command(kCommandValdo, kCommandBow | kCommandValdo);
  Vec4 muzzle;
  // Taken before the Step that starts the volley, as the point where the spark burst is expected.
  GetBowMuzzlePoint(*c_, &muzzle);
  Step();
  ASSERT_EQ(c_->action, 73);
  EXPECT_TRUE(Heard(2, 22));
  EXPECT_TRUE(Called("Rumble 0 60 -1 20000 -1") && Called("Rumble 0 -1 40 -1 65535"));
  {
    const auto* burst = reinterpret_cast<const EffectEmitter*>(GetEffectListHead(3));
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->update, UpdateTypedSparkBurst);
    EXPECT_EQ(GetEmitterVariant(burst), 0) << "no army group outside a battle";
    EXPECT_FLOAT_EQ(GetEmitterPoint(burst, 0).x, muzzle.x);
    EXPECT_FLOAT_EQ(GetEmitterPoint(burst, 0).z, muzzle.z);
  }
  // From here the count goes 2 to 1, where the volley goes on, then 1 to 0, where it ends in 74.
  Command(0, kCommandValdo);
  StepCharacterMotion(kChar);
  EXPECT_FLOAT_EQ(c_->speed, 2.5f) << "two arrows left: the volley goes on";
  EXPECT_EQ(c_->queuedAction, kNoQueuedAction);
  EXPECT_EQ(g_PlayerControls[0].arrows, 1);
  SetCharacterMotion(0, 73, kChar);
  StepCharacterMotion(kChar);
  EXPECT_EQ(c_->queuedAction, 74) << "one arrow left ends the volley";
  EXPECT_EQ(g_PlayerControls[0].arrows, 0);
  SetCharacterMotion(0, 71, kChar);  // a shot that began in a special tick
  StepCharacterMotion(kChar);
  EXPECT_EQ(g_PlayerControls[0].arrows, 0) << "the count stops at 0";
  // In special ticks the arrows are neither needed nor spent.
  g_BattleFlags = BATTLE_DUEL_STARTING;
  Start(65, stance);
  Command(0x1, kCommandBow);
  Step();
  EXPECT_EQ(c_->action, 71);
  Command(0);
  StepCharacterMotion(kChar);
  EXPECT_EQ(g_PlayerControls[0].arrows, 0);
  // One charged shot, two volley shots, the shot at a count of 0 and the one in the special tick.
  EXPECT_EQ(Shots().size(), 5u);
  FreeEffectPools();
}

TEST_F(Actions, Type296FiresAVolleyOfTenProjectiles) {
  c_->unitTypeRow = 296;
  c_->centre = {0, -30, 0, 1};
  c_->appliedPitch = 0;
  c_->appliedYaw = 0;
  Start(71, 0);
  StepCharacterMotion(kChar);
  ASSERT_EQ(Shots().size(), 10u);
  for (int k = 0; k < 10; ++k) {
    const ProjectileRecord& s = *Shots()[static_cast<std::size_t>(k)];
    EXPECT_EQ(s.kind, 16);
    EXPECT_EQ(s.owner, kChar);
    // The row is centred on the character: nine gaps of 50 make 450, so x runs from -225 for the
    // first to 225 for the tenth. The index k matches because Shots returns launch order.
    EXPECT_NEAR(s.position.x, -225 + 50 * k, 1e-3);
    EXPECT_NEAR(s.position.y, -30 - 213, 1e-3);
    EXPECT_NEAR(s.position.z, 0, 1e-3);
    // These shots come from their own place in the row, unlike a single arrow, whose previous
    // position is the archer's.
    EXPECT_NEAR(s.previousPosition.x, s.position.x, 1e-3);
  }
}

TEST_F(Actions, ARidersStickDrivesTheMountOnlyInADrivingEntry) {
  constexpr int kMount = kFighterCount;
  CharacterRecord* m = Other(kMount);
  c_->mountLink = kMount;
  Start(78, kEntryMounted | kEntryRiderDrivesMount);
  Command(0x21);
  SetCharacterStick(kChar, 40, -20);
  StepCharacterMotion(kChar);
  EXPECT_EQ(m->pad.commandWord, 0x21u);
  EXPECT_EQ(m->pad.stickX, 40);
  EXPECT_EQ(m->pad.stickZ, -20);
  // An entry without the driving flag clears the mount's pad instead of leaving the last input in
  // it; otherwise the mount would keep running on the old stick.
  Start(78, kEntryMounted);
  StepCharacterMotion(kChar);
  EXPECT_EQ(m->pad.commandWord, 0u);
  EXPECT_EQ(m->pad.stickX, 0);
  // A mounted entry without a mount touches nothing.
  c_->mountLink = kNoMount;
  // A marker value that would be overwritten or zeroed if the pad were touched.
  m->pad.commandWord = 7;
  Start(78, kEntryMounted | kEntryRiderDrivesMount);
  StepCharacterMotion(kChar);
  EXPECT_EQ(m->pad.commandWord, 7u);
}

TEST_F(Actions, MountedIdleSteersTheMountIntoARun) {
  constexpr int kMount = kFighterCount;
  Entries({84, 80});
  CharacterRecord* m = Other(kMount, 0, kEntryMountSteerable);
  c_->mountLink = kMount;
  Start(78, kEntryMounted);
  Stick(1.0f);
  Step();
  EXPECT_EQ(c_->action, 84);
  // The turn goes to the mount, over the same 3 frames as a run on foot. Step moves only the
  // rider's clock, so the mount's count is still whole here.
  EXPECT_FLOAT_EQ(m->turnFrames, 3);
  EXPECT_NEAR(m->turnTarget, c_->pad.stickAngle, 1e-6);
  Start(80, kEntryMounted);
  NoStick();
  Step();
  EXPECT_EQ(c_->action, 78);
}

}  // namespace
