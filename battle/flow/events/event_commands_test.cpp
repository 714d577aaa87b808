/*
 * Drives stage event commands by hand and checks what each leaves behind in the event state, the
 * timers, the unit records and the recorded calls of the fakes. The fixture loads small command
 * lists, enters the scene and then calls a command's handler directly, so a test decides the order
 * and the frame itself. Commands that act over time only set up timer state; a test then steps the
 * timers and looks at the frame where the effect appears. Much of the state is global, so tests
 * reset the clock and timers before a measurement and put back flags, sinks and tables they
 * changed.
 */
#include "battle/combat/hits/projectile_test_table.h"
#include "battle/flow/events/event_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <cstring>
#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_timers.h"
#include "battle/flow/events/stage_event_test_fixture.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/angles.h"
#include "core/game_tables.h"
#include "effects/core/effect_pools.h"
#include "effects/core/lens_flare.h"
#include "platform/testing/debug_output_capture.h"
#include "render/posed_test_character.h"
#include "render/sun_table.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace event_testing {
namespace {

// Run bypasses the list runner, so a handler's returned pointer is only reported and nothing
// follows it. IndexIn turns that pointer back into a position, which is how the branch tests see
// whether commands were skipped.
class EventCommandsTest : public StageEventFixture {
 protected:
  // Loads list 0 with a long wait first (so nothing of it runs by itself) and enters the scene.
  void Enter(Part a, const Part& b = Part{}) {
    // The insertion moves the caller's lists up by one: the first list a test writes is list 1 in
    // Run and IndexIn.
    a.lists.insert(a.lists.begin(), List({Command(83, {60000}), End()}));
    Load(a, b);
    Request(3, 0);
    Tick();
    ASSERT_EQ(GetStageEventState().phase, kEventRunning);
  }
  // Runs one command of list n (n >= 1 of the test's lists) by its handler; the next command.
  static const std::uint8_t* Run(int list, int index = 0) {
    // SkipEventCommands with count n lands n + 1 commands further on, so index 3 asks for 2. Index
    // 0 has no such count and takes the list start instead.
    const std::uint8_t* c = SkipEventCommands(GetEventCommandList(kEventPartA, list), index - 1);
    if (index == 0) c = GetEventCommandList(kEventPartA, list);
    return GetEventCommandHandler(GetEventOpcode(c))(c);
  }
  // Holds only for a pointer into the same list, since it divides the byte distance by the fixed
  // command size.
  static int IndexIn(int list, const std::uint8_t* c) {
    return static_cast<int>((c - GetEventCommandList(kEventPartA, list)) / kEventCommandBytes);
  }
  // The timers run before the clock advances, so from frame f a call with n covers frames f to f +
  // n - 1 and leaves the clock at f + n. Expected frames below depend on this order.
  static void Timers(int n) {
    for (int i = 0; i < n; ++i) {
      UpdateEventTimers();
      ++GetStageEventState().frame;
    }
  }
};

// The byte 0x81 opens a two-byte character and takes the following byte with it, so an '@' there
// cannot end the text. In the second case the first '@' is consumed this way and the next one
// separates voice 12.
TEST(EventMessageText, VoiceFollowsTheSingleByteAtSignAndLongTextsAreRefused) {
  struct Case {
    std::string text, visible;
    int voice;
  } cases[] = {
      {"hello@1203", "hello", 1203},
      {"\x81@@12", "\x81@", 12},  // the '@' of a two-byte character is text
      {"\x81@5", "\x81@5", kNoEventVoice},  // no single-byte '@' at all
      {"abc\x81", "abc\x81", kNoEventVoice},  // a lead byte before the NUL ends the scan
      {std::string(60, 'x') + "@9999", std::string(60, 'x'), 9999},  // 65 bytes: still taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[kEventMessageBytes];
    EXPECT_EQ(ParseEventMessageText(c.text.c_str(), out), c.voice);
    EXPECT_EQ(std::string(out), c.visible);
  }
  // 61 letters plus "@1203" make 66 bytes, one over the limit of 65; the last case above, with 60
  // letters, sits exactly on it. The limit counts the voice suffix too, not just the visible text.
  const std::string longText = std::string(61, 'x') + "@1203";
  char out[kEventMessageBytes];
  platform::testing::CaptureDebugOutput();
  EXPECT_EQ(ParseEventMessageText(longText.c_str(), out), kNoEventVoice) << "not voice 0";
  EXPECT_EQ(platform::testing::GetCapturedDebugOutput(),
            "メッセージサイズオーバー\n" + longText + "\n");
  EXPECT_STREQ(out, "");
}

TEST(StandardLineTimes, KnownRowsAreBuiltInAndTheOthersComeFromTheTablesOrRowZero) {
  ASSERT_TRUE(LoadGameTablesFromText("[standard_line_times]\n7 | 1 | 2 | 3 | 4 | 5 | 6 | 7\n"
                                     "40 | 9 | 9 | 9 | 9 | 9 | 9 | 9\n"));
  // Expected frames are twice the stored ticks: 80 means 40 ticks. For set 40 the loaded row would
  // give 2 x 9 = 18, so 280 shows that it was not used.
  EXPECT_EQ(GetStandardLineDueFrame(0, 4), 80);
  EXPECT_EQ(GetStandardLineDueFrame(1, 1), 126);
  EXPECT_EQ(GetStandardLineDueFrame(40, 0), 280) << "the built-in row wins";
  EXPECT_EQ(GetStandardLineDueFrame(46, 3), 40);
  // Set 7 has no built-in row and uses the loaded one: variant 6 is the seventh entry, 7 ticks,
  // hence frame 14. Set 8 is in neither place and falls back to row 0, and 50 is past the last set
  // and gives 0.
  EXPECT_EQ(GetStandardLineDueFrame(7, 6), 14);
  EXPECT_EQ(GetStandardLineDueFrame(8, 6), 50) << "row 0's value";
  EXPECT_EQ(GetStandardLineDueFrame(50, 0), 0);
  // The tables are shared by the whole process, so the rows loaded here must go before another
  // test reads them.
  ShutdownGameTables();
  LoadGameTablesFromText("");
}

TEST_F(EventCommandsTest, ClockCommandsMoveTheClocksAndAJumpRestartsTheLabels) {
  Part a;
  a.lists = {List({Command(9, {7}), Command(35, {2}), End()}),
             List({Command(83, {3}), Marker(1), Command(83, {5}), Command(13, {0, 0}), End()})};
  Enter(a);
  StageEventState& e = GetStageEventState();
  // Adding 7 to 65533 gives 65540, which wraps to 4 in 16 bits.
  e.cameraFrame = 65533;
  e.frame = 40;
  e.waitUntil = 40;
  Run(1);
  EXPECT_EQ(e.cameraFrame, 4) << "16-bit";
  // The jump answers the start of list 2 and zeroes both the clock and the wait, so the waits of
  // the new list count from 0 and not from frame 40.
  const std::uint8_t* next = Run(1, 1);
  EXPECT_EQ(next, GetEventCommandList(kEventPartA, 2));
  EXPECT_EQ(e.frame, 0);
  EXPECT_EQ(e.waitUntil, 0);
  EXPECT_EQ(Marked(1), 0) << "nothing of the new list ran";
  // The runner would normally take over the returned list; here the test sets it so that the label
  // search scans list 2. The label found for command 13 is 5, the operand of the wait just before
  // it, not the 3 of the earlier wait nor the sum 8.
  e.listStart = next;
  int label = -1;
  EXPECT_NE(FindEventLabel(0, 13, &label), nullptr);
  EXPECT_EQ(label, 5);
}

// The first operand of a branch is how many commands to pass over, 1 throughout. A branch at index
// i therefore answers i + 1 when it continues and i + 2 when it skips.
TEST_F(EventCommandsTest, BranchesSkipByFlagMountKingdomAndStage) {
  Part a;
  a.lists = {List({Command(74, {1, 2}), Command(74, {1, 3}), Command(74, {1, 0}), Command(78, {1, 0}),
                   Command(79, {1, kStage}), Command(79, {1, kStage + 1}), Command(70, {1, 3}),
                   Command(0, {3}), Command(70, {1, 3}), Command(1, {35}), Command(70, {1, 3}), End()})};
  Enter(a);
  StageEventState& e = GetStageEventState();
  // The request's mount kinds: first speaker 15 (on foot), second 15.
  for (int kind : {15, 1, 13}) {
    // Only the second speaker's mount kind is varied, and the handlers read it afresh on each run,
    // so one loaded list serves the three kinds.
    e.request[5] = static_cast<std::uint8_t>(kind);
    const int mountClass = GetMountClass(kind);
    SCOPED_TRACE(mountClass);
    EXPECT_EQ(IndexIn(1, Run(1, 0)), mountClass == 0 ? 2 : 1) << "m = 2 skips on foot only";
    EXPECT_EQ(IndexIn(1, Run(1, 1)), 2) << "m = 3 never skips";
    EXPECT_EQ(IndexIn(1, Run(1, 2)), mountClass == 1 ? 3 : 4);
  }
  // 'N' continues for the second speaker's kingdom only...
  ASSERT_EQ(GetSecondSpeakerTableOfficer(), 20);
  EXPECT_EQ(IndexIn(1, Run(1, 3)), GetOfficerKingdom(20) == 0 ? 4 : 5);
  // ...and skips for one who is no playable officer whatever v is.
  placement_testing::Side s0, s1;
  // The new line-up gives side 1 a single unit, officer 60, whose table officer comes out as 46;
  // the kingdom test then has no playable officer to compare.
  for (int i = 0; i < 7; ++i) s0.Add(-1, 10 + i);
  s1.Add(-1, 60);
  ASSERT_TRUE(section_.Install(s0, s1));
  ASSERT_EQ(GetSecondSpeakerTableOfficer(), 46);
  for (int kingdom = 0; kingdom < 9; ++kingdom) {
    GetEventCommandList(kEventPartA, 1);
    Bytes n = Command(78, {1, static_cast<std::uint16_t>(kingdom)});
    // Rewrites the command at index 3 in place with the next kingdom, which avoids loading the
    // part again for each of the nine values. The replacement has the same size, so the commands
    // after it stay where they are.
    const std::uint8_t* c = SkipEventCommands(GetEventCommandList(kEventPartA, 1), 2);
    std::memcpy(const_cast<std::uint8_t*>(c), n.data(), n.size());
    EXPECT_EQ(IndexIn(1, Run(1, 3)), 5) << kingdom;
  }
  EXPECT_EQ(IndexIn(1, Run(1, 4)), 5);
  EXPECT_EQ(IndexIn(1, Run(1, 5)), 7);
  EXPECT_EQ(IndexIn(1, Run(1, 6)), 8) << "flag 3 clear";
  // Sets flag 3, so the same branch that skipped at index 6 now continues at index 8.
  Run(1, 7);
  EXPECT_EQ(IndexIn(1, Run(1, 8)), 9) << "flag 3 set";
  Run(1, 9);
  EXPECT_EQ(e.flagWord, 0u) << "bit 35 & 31 = 3 cleared";
}

TEST_F(EventCommandsTest, OriginProjectilesFadesAndTheFlareSourceFollowTheirOperands) {
  Bytes origin = Command(2);
  // The origin operands are 32-bit values at byte offsets 4, 8, 12 and 16, unlike the 16-bit ones
  // that Command takes.
  PutU32(origin, 4, 1000);
  PutU32(origin, 8, static_cast<std::uint32_t>(-200));
  PutU32(origin, 12, 3000);
  PutU32(origin, 16, 90);
  Part a;
  a.lists = {List({origin, Command(12, {0, 0, 0, 30, 40, 0, 2, 0, 7}), Command(12, {0, 0, 0, 0, 0, 0, 4}),
                   Command(68, {1, 20}), Command(69, {0, 15, 0}), Command(32, {0, 0, 100})})};
  Enter(a);
  projectile_testing::PlainProjectileTable projectiles;
  StageEventState& e = GetStageEventState();
  Run(1, 0);
  // Event space has y and z pointing the other way: (1000, -200, 3000) becomes (1000, 200, -3000),
  // and a yaw of 90 degrees becomes minus a quarter turn.
  EXPECT_NEAR(e.originYaw, -1.5707964f, 1e-5f);
  EXPECT_FLOAT_EQ(e.origin.m[3][0], 1000);
  EXPECT_FLOAT_EQ(e.origin.m[3][1], 200);
  EXPECT_FLOAT_EQ(e.origin.m[3][2], -3000);
  EXPECT_TRUE(e.flags & kEventReapplyArea);
  // A yaw of 0 leaves event space as world space less the origin.
  SetEventOrigin(Vec4{0, 0, 0, 1}, 0);
  // Operands are the start (0, 0, 0), the target (30, 40, 0), kind index 2, which launches kind
  // 35, and owner 7 last. With y flipped the direction is (30, -40, 0), so yaw is a quarter turn
  // and pitch is atan2(40, 30), about 0.927.
  Run(1, 1);
  const double dx = 30, dy = -40, dz = 0;  // target (30, -40, -0) from the start
  ASSERT_EQ(projectile_testing::CountLaunched(35), 1);
  const ProjectileRecord* shot = GetProjectileRecord(0);
  EXPECT_NEAR(shot->rotation.y, std::atan2(dx, dz), 1e-5);
  EXPECT_NEAR(shot->rotation.x, std::atan2(-dy, std::sqrt(dx * dx + dz * dz)), 1e-5);
  EXPECT_EQ(shot->owner, 7);
  EXPECT_EQ(shot->side, 0);
  EXPECT_NEAR(shot->position.x, 0, 1e-4);
  Run(1, 2);
  // The cursor still stands at 1 from the valid shot, so the refused one used up no record.
  EXPECT_EQ(GetProjectileLaunchCursor(), 1) << "kind index 4 is no kind";
  Run(1, 3);
  EXPECT_EQ(Fades().back(), "StartScreenFade 0 20 1");
  EXPECT_EQ(e.fadeState, kFadingIn);
  Run(1, 4);
  EXPECT_EQ(Fades().back(), "StartScreenFade 1 15 0");
  EXPECT_EQ(e.fadeState, kFadingOut);
  SetEventOrigin(Vec4{0, 0, 0, 1}, 0);
  Run(1, 5);
  // The operand 100 gives only a direction; the flare source is pushed out to the fog's far
  // distance of view 4. The tolerance scales with that distance because the value is a float.
  const float far = GetViewFogFar(4);
  EXPECT_NEAR(g_SunPositions[4].z, -far, far * 1e-5f) << "straight along -z at the fog's end";
  g_SunPositions[4] = Vec4{};
}

TEST_F(EventCommandsTest, VibrationActsInTheSceneButNotInDemosNorForPlayersWhoTurnedItOff) {
  // The sink is a plain function pointer, so its lambda cannot capture and needs a static list.
  // That list outlives the test, hence the clear before use.
  static std::vector<std::string> calls;
  calls.clear();
  SetEventRumbleSink([](int p, int mode, int strength, int duration) {
    calls.push_back(std::to_string(p) + " " + std::to_string(mode) + " " + std::to_string(strength) + " " +
                    std::to_string(duration));
  });
  Part a;
  a.lists = {List({Command(21, {40, 0, 1}), Command(21, {30, 0, 200})})};
  Enter(a);
  ASSERT_TRUE(g_BattleFlags & BATTLE_EVENT_SCENE);
  Run(1, 0);
  Run(1, 1);
  // The operands are duration, an unused-looking zero here, and strength, while the sink gets
  // player, mode, strength and duration. Strength 1 arrives as mode 0 and strength 200 as mode 1.
  EXPECT_EQ(calls, (std::vector<std::string>{"0 0 1 40", "0 1 200 30"}));
  calls.clear();
  // Split screen brings in player 1. With player 0 switched off in the options, just player 1's
  // call remains, which shows the option is checked per player.
  g_BattleFlags |= BATTLE_SPLIT_SCREEN;
  GetSaveOptions()->forceFeedbackOff[0] = 1;
  Run(1, 0);
  EXPECT_EQ(calls, std::vector<std::string>{"1 0 1 40"});
  GetSaveOptions()->forceFeedbackOff[0] = 0;
  calls.clear();
  g_BattleFlags |= BATTLE_DEMO;
  Run(1, 0);
  // Both flags are cleared before the skip check, so that the skipping flag alone accounts for the
  // silence there.
  g_BattleFlags &= ~(BATTLE_DEMO | BATTLE_SPLIT_SCREEN);
  GetStageEventState().flags |= kEventSkipping;
  Run(1, 0);
  GetStageEventState().flags &= ~kEventSkipping;
  EXPECT_TRUE(calls.empty());
  SetEventRumbleSink(nullptr);
}

TEST_F(EventCommandsTest, ScheduledLinesShowWhenDueAndANewerOneReplacesAPendingOne) {
  Part b;
  b.texts = std::vector<std::string>(8, "");
  b.texts[5] = "five@5";
  b.texts[6] = "six@6";
  Enter(Part{}, b);
  StageEventState& e = GetStageEventState();
  e.frame = 10;
  // The last argument is a delay from the current clock: at frame 10, 40 means due at frame 50.
  // There is one pending line, so the second call overwrites the first.
  ScheduleLine(0, 5, 50 - 10);
  ScheduleLine(0, 6, 50 - 10);
  EXPECT_EQ(GetEventTimers().line.message, 6);
  int shownAt = -1;
  for (int i = 0; i < 60 && shownAt < 0; ++i) {
    const int before = e.voicedLines;
    Timers(1);
    // Timers has already advanced the clock, so the frame in which the line appeared is one less.
    if (e.voicedLines != before) shownAt = e.frame - 1;
  }
  EXPECT_EQ(shownAt, 50);
  EXPECT_EQ(GetEventTimers().lineVoice, 6) << "the newer line";
  EXPECT_EQ(scenario_testing::Fake().requested.back(), 6);
  EXPECT_FALSE(GetEventTimers().line.pending);
  for (int i = 0; i < 100 && GetCaptionLine(2).state != kCaptionShown; ++i) UpdateEventCaptions();
  ASSERT_EQ(GetCaptionLine(2).state, kCaptionShown);
  // A line due before the clock waits round the 16-bit clock.
  ScheduleLine(0, 5, 10 - e.frame);
  // The clock stands at 51, so the delay is -41, stored as 65495.
  EXPECT_EQ(GetEventTimers().line.delay, static_cast<std::uint16_t>(10 - e.frame));
  // No voice in play: the count drops on the next update and hides caption line 2.
  Timers(1);
  EXPECT_EQ(e.voicedLines, 0);
  EXPECT_EQ(GetCaptionLine(2).state, kCaptionDisappearing);
}

TEST_F(EventCommandsTest, RepeatersRunAtOnceThenByTheirEightBitPeriodAndASeventeenthIsDropped) {
  // A dust puff at a skeleton point of slot 1's posed unit each time the bone effect runs.
  Bytes period0 = Command(27, {0, 1, 0});
  // A period of 0 acts as 256, because the 8-bit countdown wraps round. The end frame is the
  // 16-bit value at offset 10.
  period0[8] = 0;
  PutU16(period0, 10, 600);
  Bytes period3 = Command(27, {0, 1, 0});
  period3[8] = 3;
  PutU16(period3, 10, 7);
  Part a;
  a.lists = {List({period0, period3})};
  Enter(a);
  ResetEventCast();
  PlaceEventUnit(1, 10, 0, 0, 0);
  posed_test_character::PosedCharacter body(1, 1);
  AllocateEffectPools();
  ASSERT_TRUE(AreEffectPoolsAllocated());
  // Sums over the pools, so the test need not know which kinds a puff uses. Nothing updates the
  // effects meanwhile, so the total only grows and differences count the runs.
  const auto effects = [] {
    std::uint32_t n = 0;
    for (int k = 0; k < kEffectPoolCount; ++k) n += CountEffectRecords(k);
    return n;
  };
  std::uint32_t once = 0;
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    const std::uint32_t before = effects();
    GetStageEventState().frame = 0;
    // Without this the first repeater, which lasts until frame 600, would still run during the
    // second pass and spoil its count.
    ResetEventTimers();
    Run(1, i);
    Timers(1);
    once = effects() - before;
    ASSERT_GT(once, 0u) << "it runs on its first tick";
    // Together with the first tick this covers frames 0 to 519: past 512, short of 768.
    Timers(519);
    EXPECT_EQ(effects() - before, 3 * once)
        << (i == 0 ? "ticks 0, 256 and 512" : "ticks 0, 3 and 6 up to its end 7");
  }
  const std::uint32_t before = effects();
  GetStageEventState().frame = 0;
  ResetEventTimers();
  for (int i = 0; i < kEventEffectRepeaters + 1; ++i) Run(1, 0);
  Timers(1);
  EXPECT_EQ(effects() - before, kEventEffectRepeaters * once) << "the seventeenth found no slot";
  FreeEffectPools();
}

TEST_F(EventCommandsTest, FadesOfMusicVoiceAndAmbientChannels) {
  Part a;
  a.lists = {List({Command(67, {0, 300, 10}), Command(63, {2, 5, 100, 10}), Command(63, {4, 5, 100, 10})})};
  Enter(a);
  StageEventState& e = GetStageEventState();
  e.frame = 0;
  ResetEventTimers();
  Run(1, 0);
  EXPECT_EQ(GetEventTimers().bgmTarget, 0x3FFF) << "capped";
  auto& fake = scenario_testing::Fake();
  fake.volumes.clear();
  fake.idle = false;
  // Each tick with a voice still loading moves the fade's end back by one frame, from 10 to 15; a
  // stream status of 0x40 does the same once more.
  Timers(5);
  EXPECT_TRUE(fake.volumes.empty()) << "a voice still loads";
  EXPECT_EQ(GetEventTimers().bgmEnd, 15);
  fake.idle = true;
  fake.streamStatus = 0x40;
  Timers(1);
  EXPECT_EQ(GetEventTimers().bgmEnd, 16);
  fake.streamStatus = 0;
  // The clock is at 6, so eleven ticks reach the end frame 16. The target then returns to 0xFFFF,
  // the value for no fade.
  Timers(11);
  ASSERT_FALSE(fake.volumes.empty());
  EXPECT_EQ(fake.volumes.back(), 0x3FFF);
  EXPECT_EQ(GetEventTimers().bgmTarget, 0xFFFF);

  e.frame = 0;
  StartVoiceFadeOut();
  Timers(15);
  EXPECT_GT(GetEventTimers().voice.level, 0);
  Timers(15);
  EXPECT_EQ(GetEventTimers().voice.level, 0) << "127 to 0 in 30 frames";

  e.frame = 0;
  Run(1, 1);
  Run(1, 2);
  EXPECT_EQ(e.soundFadeMask, 1u << 2) << "channel 4 does not exist";
  Timers(10);
  EXPECT_EQ(GetEventTimers().ambient[2].level, 100);
  FadeOutAmbientChannel(2);
  Timers(30);
  EXPECT_EQ(GetEventTimers().ambient[2].level, 0);
}

TEST_F(EventCommandsTest, SkipMutedCommandsDoNothingWhileSkipping) {
  Part a;
  a.texts = {"line@9999"};
  a.lists = {List({Command(13, {0, 0}), Command(67, {0, 50, 10}), Command(68, {1, 20})})};
  Enter(a);
  StageEventState& e = GetStageEventState();
  ResetEventTimers();
  e.flags |= kEventSkipping;
  // Entering the scene may already have recorded fades, so the test compares counts.
  const std::size_t fades = Fades().size();
  for (int i = 0; i < 3; ++i) Run(1, i);
  EXPECT_EQ(e.voicedLines, 0);
  EXPECT_EQ(GetEventTimers().bgmTarget, 0xFFFF);
  EXPECT_EQ(Fades().size(), fades);
  e.flags &= ~kEventSkipping;
  // The same command now takes effect, which proves the flag held it back. Voice 9999 still counts
  // as a voiced line.
  Run(1, 0);
  EXPECT_EQ(e.voicedLines, 1);
  EXPECT_EQ(GetEventTimers().lineVoice, kNoEventVoice);
}

TEST_F(EventCommandsTest, TurningAndMovingActOnTheMountWhenTheUnitRides) {
  Part a;
  a.lists = {List({Command(56, {1, 90}), Command(57, {1, 30, 40}), Command(56, {2, 90})})};
  Enter(a);
  ResetEventCast();
  PlaceEventUnit(1, 10, 0, 0, 0);
  PlaceEventUnit(5, 11, 0, 0, 0);  // stands in for slot 1's mount
  CharacterRecord* rider = GetCharacterRecord(1);
  CharacterRecord* mount = GetCharacterRecord(5);
  const float riderYaw = rider->root.rotation[1];
  mount->root.rotation[1] = 3.0f;
  const float x = mount->root.translation[0], z = mount->root.translation[2], w = mount->root.translation[3];
  rider->mountLink = 5;
  Run(1, 0);
  Run(1, 1);
  // Unlinking puts the rider on foot for the second half. Up to here the turn and the move must
  // have reached the mount alone.
  rider->mountLink = kNoMount;
  EXPECT_FLOAT_EQ(rider->root.rotation[1], riderYaw);
  EXPECT_NEAR(mount->root.rotation[1], WrapToHalfTurn(3.0f - 90 * 0.017453294f), 1e-5f);
  EXPECT_FLOAT_EQ(mount->root.translation[0], x + 30);
  EXPECT_FLOAT_EQ(mount->root.translation[2], z - 40);
  // The move adds to the fourth component as well, which rises by 1.
  EXPECT_FLOAT_EQ(mount->root.translation[3], w + 1);
  // On foot the unit itself turns; an empty slot does nothing.
  Run(1, 0);
  EXPECT_NEAR(rider->root.rotation[1], WrapToHalfTurn(riderYaw - 90 * 0.017453294f), 1e-5f);
  Run(1, 2);
}

TEST_F(EventCommandsTest, StandardLineVariantsFollowTheSelectorAndTheBattlesDuels) {
  Part a;
  Enter(a);
  int vs = -1;
  EXPECT_EQ(SelectStandardLineVariant(2, &vs), 6);
  EXPECT_EQ(vs, GetSecondSpeakerVoiceSet());
  EXPECT_EQ(SelectStandardLineVariant(3, &vs), 3);
  EXPECT_EQ(vs, GetFirstSpeakerVoiceSet()) << "the closing line is the first speaker's";
  BattleSession& session = GetBattleSession();
  const int type = GetSecondSpeakerUnitType();
  // Outcomes 0 and 2 select variant 5, 1 and 3 variant 4, provided the duel's officer matches the
  // second speaker's unit type. Without a match the result is 4 even for outcome 0.
  for (auto [outcome, variant] : {std::pair{0, 5}, {2, 5}, {1, 4}, {3, 4}}) {
    session.duels[1].outcome = static_cast<std::uint8_t>(outcome);
    session.duels[1].officer = static_cast<std::uint16_t>(type);
    EXPECT_EQ(SelectStandardLineVariant(1, &vs), variant) << outcome;
  }
  session.duels[1].officer = static_cast<std::uint16_t>(type + 1);
  session.duels[1].outcome = 0;
  EXPECT_EQ(SelectStandardLineVariant(1, &vs), 4) << "another officer's duel";
  // A second speaker who is no playable officer: variant 0 whatever the duels say.
  placement_testing::Side s0, s1;
  for (int i = 0; i < 7; ++i) s0.Add(-1, 10 + i);
  s1.Add(-1, 60);
  ASSERT_TRUE(section_.Install(s0, s1));
  EXPECT_EQ(SelectStandardLineVariant(0, &vs), 0);
}

TEST_F(EventCommandsTest, AfterimageRunsUntilItsEndFrame) {
  Part a;
  a.lists = {List({Command(36, {3})})};
  Enter(a);
  GetStageEventState().frame = 100;
  Run(1, 0);
  // The end is stored as an absolute frame, 100 + 3, not as a countdown.
  EXPECT_EQ(GetEventTimers().afterimageEnd, 103u);
}

}  // namespace
}  // namespace event_testing
