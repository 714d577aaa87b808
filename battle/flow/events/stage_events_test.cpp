#include "battle/flow/events/stage_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_test_files.h"
#include "battle/flow/events/event_timers.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/scenario_test_sound.h"
#include "battle/flow/events/stage_event_test_fixture.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/stage/event_key_tracks.h"
#include "battle/stage/stage_event_file.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/character_movement.h"
#include "battle/units/character_spawn.h"
#include "battle/units/character_update.h"
#include "battle/units/duel.h"
#include "core/draw/stage_data.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "effects/core/screen_fade.h"
#include "platform/testing/debug_output_capture.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/views.h"
#include "render/weapon_set.h"
#include "save/save_options.h"

namespace event_testing {
namespace {

using StageEventsTest = StageEventFixture;

TEST_F(StageEventsTest, ARequestWhileOneRunsIsQueuedAndStartsWithoutAFadeAfterTheSceneIsLeft) {
  Part a;
  a.lists = {List({Command(83, {3}), End()}), List({Command(83, {2}), End()})};
  Load(a);
  Request(3, 1);
  EXPECT_EQ(Fades(), std::vector<std::string>{"StartScreenWipe 1 30 0"});
  EXPECT_TRUE(g_BattleFlagsSetNext & BATTLE_EVENT_FADE_WAIT)
      << "the runner opens the scene after the wipe";
  for (int i = 0; i < 30; ++i) StepScreenFade();
  Tick();
  EXPECT_EQ(GetCharacterTableCount(), 40);
  EXPECT_EQ(GetVehicleSlotCount(), kEventVehicleSlots);
  Request(4, 1);
  EXPECT_EQ(GetStageEventQueue().count, 2);
  EXPECT_EQ(Fades().size(), 1u) << "a queued request does not wipe";
  ClearStandIns();
  for (int i = 0; i < 5 && GetStageEventState().request[0] == 0; ++i) Tick();
  EXPECT_EQ(GetStageEventState().request[0], 1) << "the queued list runs next";
  EXPECT_EQ(GetStageEventQueue().count, 1);
  EXPECT_TRUE(g_BattleFlags & BATTLE_EVENT_SCENE);
  EXPECT_EQ(GetCharacterTableCount(), kBattleCharacterSlots) << "the scene was left";
  EXPECT_EQ(GetVehicleSlotCount(), kVehicleSlots);
  EXPECT_EQ(Fades().size(), 1u);
  SetEventCameraTrack(0);
  Tick();
  EXPECT_EQ(GetVehicleSlotCount(), kEventVehicleSlots) << "and entered again";
  for (int i = 0; i < 10 && Running(); ++i) Tick();
  EXPECT_FALSE(Running());
  EXPECT_FALSE(g_BattleFlags & BATTLE_EVENT_SCENE);
  EXPECT_EQ(Fades().back(), "StartScreenWipe 0 20 0");
}

TEST_F(StageEventsTest, RequestsAreDroppedByBattleKindAndFallenPlayersAndCarryThePlayers) {
  Part a;
  a.lists = {List({Command(83, {100}), End()})};
  Load(a, a);
  struct Case {
    const char* what;
    int event;
    std::uint32_t flags;
    int mode;
    bool defeated;
    int playerUnit;
    bool runs;
  };
  const Case cases[] = {
      {"demo, system event", 2, BATTLE_DEMO, 4, false, 0, false},
      {"demo, scenario event", 3, BATTLE_DEMO, 4, false, 0, true},
      {"versus", 3, 0, 6, false, 0, false},
      {"challenge", 3, 0, 7, false, 0, false},
      {"leader defeated", 3, 0, 4, true, 0, false},
      {"no placement", 3, 0, 4, false, 7, false},
      {"story", 0, 0, 4, false, 0, true},
  };
  // Player 1's unit waits off the field: its leader type's mount kind is 3.
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(60);
  rows[10].mountType = 3;
  unit_type_testing::TestUnitTypeTable types(rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetStageEvents();
    Load(a, a);
    g_BattleFlags = c.flags;
    SetBattleModeKind(c.mode);
    SetUnitLeaderDefeated(GetUnitRecord(0, 0), c.defeated);
    GetPlayerBattleRecord(0).unitIndex = static_cast<std::uint8_t>(c.playerUnit);
    Request(c.event, 0);
    EXPECT_EQ(Running(), c.runs);
  }
  const std::uint8_t* r = GetStageEventState().request;
  EXPECT_EQ(r[8], 3);
  EXPECT_EQ(r[9], 15) << "no second player";
  EXPECT_EQ(r[12] | r[13] << 8, 490);
  EXPECT_EQ(r[6], 4);
  SetUnitLeaderDefeated(GetUnitRecord(0, 0), false);
}

TEST_F(StageEventsTest, SkippedListsRunOnlyTheirBranchesAndGimmicksAndNeverEnterTheScene) {
  Part a;
  a.lists = {List({Command(70, {1, 0}), Command(37, {5}), Command(83, {9}), Command(37, {6}),
                   Marker(5), Command(81, {1}), Command(37, {7}), Command(37, {8}), End()}),
             List({Command(83, {100}), End()})};
  Load(a);
  SetEventSkipOption(1);
  platform::testing::CaptureDebugOutput();
  Request(3, 1);
  const std::string printed = platform::testing::GetCapturedDebugOutput();
  EXPECT_EQ(printed.find("起動 5"), std::string::npos) << "'F' skipped it: flag 0 is clear";
  EXPECT_EQ(printed.find("起動 7"), std::string::npos) << "'Q' passed over it";
  EXPECT_EQ(Marked(5), 0);
  EXPECT_NE(printed.find("キャンセル時オブジェセット起動 6"), std::string::npos);
  EXPECT_NE(printed.find("キャンセル時オブジェセット起動 8"), std::string::npos);
  EXPECT_FALSE(Running());
  EXPECT_FALSE((g_BattleFlags | g_BattleFlagsSetNext) &
               (BATTLE_EVENT_SCENE | BATTLE_EVENT_FADE_WAIT));
  EXPECT_EQ(Fades(), std::vector<std::string>{"StartScreenWipe 0 20 0"}) << "list 0 wipes back in";
  Fades().clear();
  Request(4, 1);
  EXPECT_TRUE(Fades().empty());
  // A map whose mask holds the list plays it all the same (map 0: lists 1 and 3).
  SetCurrentMapId(0);
  Request(4, 0);
  EXPECT_TRUE(Running());
  EXPECT_TRUE(g_BattleFlags & BATTLE_EVENT_SCENE);
}

TEST_F(StageEventsTest, AQueuedListSkippedOutrightHandsOverToTheNextOneAfterListZeroToo) {
  Part a;
  a.lists = {List({Marker(5), End()}), List({Command(83, {2}), End()}), List({End()}),
             List({Marker(6), Command(83, {2}), End()})};
  Load(a);
  SetEventSkipOption(1);
  SetCurrentMapId(0);  // lists 1 and 3 always play
  Request(4, 0);
  Request(3, 0);
  Request(6, 0);
  EXPECT_EQ(GetStageEventQueue().count, 3);
  for (int i = 0; i < 6 && GetStageEventState().request[0] != 3; ++i) Tick();
  EXPECT_EQ(GetStageEventState().request[0], 3) << "list 3 follows the skipped list 0";
  EXPECT_EQ(GetStageEventQueue().count, 1);
  EXPECT_EQ(Marked(5), 0) << "list 0 never plays";
  SetEventCameraTrack(0);
  for (int i = 0; i < 6 && Running(); ++i) Tick();
  EXPECT_EQ(Marked(6), 1);
  EXPECT_FALSE(Running());
  EXPECT_FALSE(g_BattleFlags & BATTLE_EVENT_SCENE);
}

TEST_F(StageEventsTest, PauseIsIgnoredWhileFadingInAndWhenShownFadesOutAndSkipsTheRest) {
  Part a;
  a.lists = {List({Command(83, {500}), Command(37, {4}), Marker(5), End()})};
  Load(a);
  Request(3, 1);
  g_InputPressed = kPause;
  Tick();
  EXPECT_FALSE(GetStageEventState().flags & kEventSkipping) << "the wipe is still opening";
  g_InputPressed = 0;
  for (int i = 0; i < 30; ++i) Tick();
  g_InputPressed = kPause;
  Tick();
  g_InputPressed = 0;
  EXPECT_TRUE(GetStageEventState().flags & kEventSkipping);
  EXPECT_EQ(Fades().back(), "StartScreenFade 1 40 0");
  EXPECT_FALSE(scenario_testing::Fake().volumes.empty()) << "the music fades on entering";
  for (int i = 0; i < 38; ++i) Tick();
  EXPECT_TRUE(Running()) << "the fade-out takes 40 frames";
  platform::testing::CaptureDebugOutput();
  for (int i = 0; i < 4 && Running(); ++i) Tick();
  const std::string printed = platform::testing::GetCapturedDebugOutput();
  EXPECT_FALSE(Running());
  EXPECT_EQ(Marked(5), 0) << "the rest of the list ran in skip mode";
  EXPECT_NE(printed.find("キャンセル時オブジェセット起動 4"), std::string::npos);
}

TEST_F(StageEventsTest, TheDuelChallengeShowsItsPromptAndAnAcceptOrTheClockDecides) {
  Part b;
  b.lists = {List({Command(83, {600}), End()})};
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    ResetStageEvents();
    ResetScreenFade();
    ShutdownBattleMessages();
    Load(Part{}, b);
    ClearStandIns();
    Request(0, 0);
    for (int i = 0; i < 500 && !(GetStageEventState().flags & (kEventSkipping | kEventDuelAccepted));
         ++i) {
      if (accept && GetStageEventFrame() == 121) g_InputPressed = 0x200;
      Tick();
      g_InputPressed = 0;
    }
    EXPECT_EQ(GetStageEventFrame(), accept ? 122 : 451) << "the clock reaches 450 on that tick";
    EXPECT_EQ(static_cast<bool>(GetStageEventState().flags & kEventDuelAccepted), accept);
    EXPECT_EQ(static_cast<bool>(GetStageEventState().flags & kEventSkipping), !accept)
        << "frame 450 skips";
    if (accept) {
      SetEventOrigin(Vec4{1200, 0, 3400, 1}, 0);
      GetStageEventState().command = nullptr;  // the list ends
      SetEventWaitFrame(0);
    }
    ResetDuel();
    for (int i = 0; i < 60 && Running(); ++i) Tick();
    EXPECT_FALSE(Running());
    float arenaX = 0, arenaZ = 0;
    GetDuelArenaPosition(&arenaX, &arenaZ);
    EXPECT_EQ(arenaX, accept ? 1200.0f : 0.0f) << "the duel is fought where the event stood";
    EXPECT_EQ(arenaZ, accept ? 3400.0f : 0.0f);
    ResetDuel();
    EXPECT_EQ(GetEventTimers().bgmTarget != 0xFFFF, accept) << "the duel's music comes up";
    EXPECT_EQ(static_cast<bool>(g_BattleFlags & BATTLE_DUEL_STARTING), accept)
        << "the duel tick takes over";
    int posted = 0;
    for (int s = 0; s < kMessageRingSlots; ++s) posted += GetMessageRingEntry(s) != -1;
    EXPECT_EQ(posted, accept ? 0 : 1) << "a declined duel posts its outcome";
    g_BattleFlags = 0;
  }
}

TEST_F(StageEventsTest, PromptFramesFollowTheEventClock) {
  Part b;
  b.lists = {List({Command(83, {600}), End()})};
  Load(Part{}, b);
  Request(0, 0);
  int firstShown = -1, lastShown = -1;
  for (int i = 0; i < 460 && Running(); ++i) {
    const int frame = GetStageEventFrame();
    Tick();
    const EventPrompt& p = GetEventPrompt();
    if (p.state != 0 && firstShown < 0) firstShown = frame;
    if (p.state != 0) lastShown = frame;
  }
  EXPECT_EQ(firstShown, 50);
  EXPECT_GE(lastShown, 449);
}

TEST_F(StageEventsTest, CommandsUpToTheNextWaitRunInOneTickAndRunawayListsEndSkipped) {
  std::vector<Bytes> many(500, Marker(1));
  many.push_back(Command(83, {10}));
  many.push_back(Marker(2));
  many.push_back(End());
  std::vector<Bytes> runaway(kEventCommandsPerTick + 10, Marker(3));
  runaway.push_back(End());
  Part a;
  a.lists = {List(many), List({Marker(1), Command(84), Marker(2), End()}), List(runaway)};
  Load(a);
  Request(3, 0);
  Tick();
  EXPECT_EQ(Marked(1), 500);
  EXPECT_EQ(Marked(2), 0);
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(Marked(2), 1) << "frame 10";

  for (int list : {1, 2}) {
    SCOPED_TRACE(list);
    ResetStageEvents();
    ResetScreenFade();
    Load(a);
    ClearStandIns();
    Marks().clear();
    platform::testing::CaptureDebugOutput();
    Request(3 + list, 0);
    Tick();
    const std::string printed = platform::testing::GetCapturedDebugOutput();
    EXPECT_NE(printed.find("ends skipped"), std::string::npos);
    EXPECT_TRUE(GetStageEventState().flags & kEventSkipping);
    Tick();
    EXPECT_FALSE(Running());
    if (list == 1) {
      EXPECT_EQ(Marked(2), 0) << "nothing after the bad opcode runs";
    } else {
      EXPECT_EQ(Marked(3), kEventCommandsPerTick);
    }
  }
}

TEST_F(StageEventsTest, AnEventWithoutACameraTrackEndsAsSkipped) {
  Part a;
  a.lists = {List({Command(83, {100}), End()})};
  Load(a);
  Request(3, 0, false);
  Tick();
  EXPECT_TRUE(GetStageEventState().flags & kEventSkipping);
  Tick();
  EXPECT_FALSE(Running());
}

TEST_F(StageEventsTest, TheQueueHoldsEightWaitingRequestsAndDropsANinth) {
  Part a;
  a.lists = {List({Command(83, {100}), End()})};
  Load(a);
  for (int i = 0; i < 10; ++i) Request(3, 0);
  EXPECT_EQ(GetStageEventQueue().count, 1 + kEventQueueSlots);
}

TEST_F(StageEventsTest, TheSceneSwitchesTablesFogAndLightsAndLeavingPutsThemBack) {
  Part a;
  a.lists = {List({Command(83, {3}), End()})};
  a.lightTracks = {Track(10, {Constant(kKeyLightX, 100), Constant(kKeyLightR, 0.5f)})};
  a.regions = {EventRegion{0, 0, 9999, -9999, 12345, 0, -67890, 0}};
  Load(a);
  const std::uint8_t area[4] = {1, 2, 3, 4};
  SetEventAreaRequest(area);
  // Fighters 3 (cell 2, 3: inside) and 4 (cell 5, 3: outside); 5 inside but free.
  InitCharacterTable();
  ResetCharacterBrains();
  const float places[3][2] = {{2500, 3900}, {5100, 3000}, {1000, 2000}};
  for (int i = 0; i < 3; ++i) {
    SpawnCharacter(3 + i, 10, Vec4{places[i][0], 0, places[i][1], 1});
    GetCharacterRecord(3 + i)->centre.x = places[i][0];
    GetCharacterRecord(3 + i)->centre.z = places[i][1];
  }
  FreeCharacterSlot(5);
  // A free mount in the area goes; a reserved one parks by the region's origin cell.
  InitVehicles();
  const int loose = SpawnVehicle(0, Vec4{1500, 0, 2500, 1}, {});
  const int reserved = SpawnVehicle(0, Vec4{3500, 0, 4500, 1}, {});
  const int away = SpawnVehicle(0, Vec4{5500, 0, 2500, 1}, {});
  ASSERT_NE(reserved, kNoVehicle);
  GetVehicleSlot(reserved - kFirstMountCharacter)->flags = 1;
  Vec4 before{};
  GetLightColour(2, &before);
  Request(3, 0);
  SetEventLightTrack(0);
  SetEventOrigin(Vec4{1000, 0, 0, 1}, 0);
  Tick();
  EXPECT_TRUE(IsBrainDefeated(GetCharacterBrain(3)));
  EXPECT_FALSE(IsBrainDefeated(GetCharacterBrain(4)));
  EXPECT_FALSE(IsBrainDefeated(GetCharacterBrain(5))) << "a free slot";
  EXPECT_FALSE(IsEventAreaRequestSet());
  EXPECT_EQ(GetCharacterTableCount(), 40);
  EXPECT_FLOAT_EQ(GetViewFogFar(4), 8000);
  EXPECT_FLOAT_EQ(GetViewFogNear(4), 7000);
  Vec4 eye{}, colour{}, direction{};
  GetCameraEye(4, &eye);
  EXPECT_FLOAT_EQ(eye.x, 1007) << "track points are in event space";
  GetLightColour(2, &colour);
  EXPECT_FLOAT_EQ(colour.x, 127.5f / 256) << "0.5 x 255, kept by the light table / 256";
  GetLightDirection(2, &direction);
  EXPECT_FLOAT_EQ(direction.x, -100) << "origin - point";
  EXPECT_TRUE(IsLetterboxOn());
  EXPECT_EQ(GetProjectileRecord(0), GetProjectilePoolRecord(1, 0)) << "the events' projectiles";
  for (int i = 0; i < 10 && Running(); ++i) Tick();
  EXPECT_FALSE(Running());
  EXPECT_EQ(GetCharacterTableCount(), kBattleCharacterSlots);
  GetLightColour(2, &colour);
  EXPECT_FLOAT_EQ(colour.x, before.x);
  EXPECT_FALSE(IsLetterboxOn());
  EXPECT_EQ(GetProjectileRecord(0), GetProjectilePoolRecord(0, 0)) << "the battle's again";
  EXPECT_FALSE(GetVehicleSlot(loose - kFirstMountCharacter)->inUse);
  EXPECT_TRUE(GetVehicleSlot(away - kFirstMountCharacter)->inUse);
  const CharacterRecord* parked = GetCharacterRecord(reserved);
  ASSERT_NE(parked, nullptr);
  EXPECT_FLOAT_EQ(parked->centre.x, 12200) << "the region's origin cell";
  EXPECT_FLOAT_EQ(parked->centre.z, 67500);
}

TEST_F(StageEventsTest, VoicePreloadingTakesTheDialogueLineWithTheSmallestLabel) {
  Part a;
  a.lists = {List({Command(83, {10}), Command(13, {0, 1}), Command(83, {4}), Command(14), End()})};
  a.texts = {"a@600"};
  // Whatever voice set the first speaker has, its line 0 says voice 700.
  a.voiceSets.assign(50, {{"b@700"}, {FaceRecord({})}});
  Load(a);
  Request(3, 0);
  const auto& asked = scenario_testing::Fake().requested;
  EXPECT_EQ(asked, std::vector<int>{700});
  int label = -1;
  EXPECT_NE(FindEventLabel(10, 13, &label), nullptr);
  EXPECT_EQ(label, 10);
  EXPECT_EQ(FindEventLabel(5, 14, &label), nullptr);
  EXPECT_EQ(FindEventLabel(11, 13, &label), nullptr);
}

TEST_F(StageEventsTest, TalkFacesRunInTwoTickUnitsAndSpeakerFacesComeFromTheNextLine) {
  Part a;
  a.lists = {List({Command(83, {10}), Command(13, {1, 5}), End()})};
  a.faces = {FaceRecord({{3, 2, 4, 1}, {100, 1}, {}}), FaceRecord({{7, 1}, {96, 1}, {130, 1}})};
  Load(a);
  Request(3, 0);
  ResetEventCast();
  const EventCastSlot* slot = GetEventCastSlot(5);
  EXPECT_EQ(slot->speed, 100);
  EXPECT_EQ(slot->faces[0], kCastNoFace);
  ChooseSpeakerFaces(0, 5);
  EXPECT_EQ(slot->faces[0], 96);
  EXPECT_EQ(slot->faces[1], 7);
  EXPECT_EQ(slot->faces[2], 130);
  ResetEventCast();
  ChooseSpeakerFaces(11, 5);
  EXPECT_EQ(slot->faces[1], kCastNoFace) << "no line at or after frame 11";
  ChooseSpeakerFaces(0, 4);
  EXPECT_EQ(GetEventCastSlot(4)->faces[1], kCastNoFace) << "the line is slot 5's";

  StartTalkFaces(5, GetEventMessageFaces(kEventPartA, 0));
  std::vector<int> channel0, channel1;
  for (int t = 0; t < 8; ++t) {
    UpdateTalkFaces();
    channel0.push_back(slot->faces[0]);
    channel1.push_back(slot->faces[1]);
    if (t == 5) {
      EXPECT_EQ(GetTalkingSlot(), 5);
    }
  }
  EXPECT_EQ(channel0, (std::vector<int>{3, 3, 3, 3, 4, 4, 4, 4}));
  EXPECT_EQ(channel1, (std::vector<int>{100, 100, 100, 100, 100, 100, 100, 100}));
  EXPECT_EQ(GetTalkingSlot(), kNoTalkingSlot);
}

TEST_F(StageEventsTest, StagesNinetyAndNinetyOneStartOneOfTheirGroupsByTheGameGenerator) {
  // Eight groups whose pair lists are empty: a trigger only records the group as started.
  Bytes groups(18 + 2 * 8 + 4, 0);
  PutU16(groups, 8, 8);
  PutU16(groups, 10, 1);
  for (const auto& [stage, choices] : {std::pair<int, std::vector<int>>{90, {0, 5, 6}},
                                       std::pair<int, std::vector<int>>{91, {0, 2, 3}}})
    for (std::uint32_t seed : {1u, 7u, 12345u}) {
      SCOPED_TRACE(std::to_string(stage) + " " + std::to_string(seed));
      ResetStageGimmicks();
      BindGimmickGroups(groups.data(), static_cast<std::uint32_t>(groups.size()));
      SetCurrentStageId(stage);
      GameSrand(seed);
      const int expected = choices[static_cast<std::size_t>(GameRand() * 3 / 32768)];
      GameSrand(seed);
      StartScenarioGimmicks();
      ASSERT_EQ(GetGimmickRecord().startedCount, 1);
      EXPECT_EQ(GetGimmickRecord().started[0], expected);
      ResetStageGimmicks();
      BindGimmickGroups(groups.data(), static_cast<std::uint32_t>(groups.size()));
      SetBattleResumePending(true);
      StartScenarioGimmicks();
      SetBattleResumePending(false);
      EXPECT_EQ(GetGimmickRecord().startedCount, 0) << "a resumed battle replays its own record";
    }
  ResetStageGimmicks();
}

TEST_F(StageEventsTest, CrowdFiguresGetNoFacesAndOthersGetTheirFacesOnce) {
  Part a;
  a.lists = {List({Command(83, {100}), End()})};
  Load(a);
  Request(3, 0);
  Tick();  // the scene is entered: the event table is active
  ASSERT_EQ(GetCharacterTableCount(), kEventCharacterSlots);
  struct Case {
    int row;
    std::uint8_t viewBits;
  };
  for (const Case& k : {Case{10, 1}, Case{288, 1}, Case{297, 2}, Case{298, 1}, Case{10, 0}}) {
    SCOPED_TRACE(std::to_string(k.row) + " " + std::to_string(k.viewBits));
    ResetEventCast();
    CharacterRecord* c = GetCharacterRecord(6);
    ASSERT_NE(c, nullptr);
    c->unitTypeRow = k.row;
    c->mountLink = kNoMount;
    c->viewBits = k.viewBits;
    EventCastSlot* slot = GetEventCastSlot(6);
    slot->flags = kCastActive | kCastAnimated;
    slot->faces[0] = 3;
    UpdateEventCast();
    const bool crowd = k.row >= 288 && k.row <= 297;
    EXPECT_EQ(static_cast<bool>(slot->flags & kCastFacesApplied), !crowd && k.viewBits != 0)
        << "only a drawn figure outside the crowd takes its faces";
    EXPECT_FLOAT_EQ(c->speed, 1.0f) << "speed 100 %";
    slot->speed = 50;
    UpdateEventCast();
    EXPECT_FLOAT_EQ(c->speed, 0.5f);
  }
  // A slot drawn through its mount is not stepped.
  ResetEventCast();
  GetEventCastSlot(7)->flags = kCastActive | kCastAnimated | kCastDrawnByMount;
  GetCharacterRecord(7)->speed = 3;
  UpdateEventCast();
  EXPECT_FLOAT_EQ(GetCharacterRecord(7)->speed, 3);
}

TEST_F(StageEventsTest, PlacedUnitsStandInEventSpaceAndReplaceTheSlotsLastUnit) {
  Part a;
  a.lists = {List({Command(83, {100}), End()})};
  Load(a);
  Request(3, 0);
  Tick();
  ResetEventCast();
  SetEventOrigin(Vec4{1000, 0, 2000, 1}, 0);
  PlaceEventUnit(1, 10, 100, 200, 90);
  const CharacterRecord* c = GetCharacterRecord(1);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->root.translation[0], 1100);
  EXPECT_FLOAT_EQ(c->root.translation[2], 1800) << "z is negated into event space";
  EXPECT_NEAR(c->root.rotation[1], 1.5707964f, 1e-5) << "atan2(sin 90, -cos 90)";
  EXPECT_EQ(c->appearanceId, 490);
  EXPECT_EQ(c->unitTypeRow, 10);
  const EventCastSlot* slot = GetEventCastSlot(1);
  EXPECT_EQ(slot->flags, kCastActive);
  EXPECT_EQ((std::vector<int>{slot->faces[0], slot->faces[1], slot->faces[2]}),
            (std::vector<int>{0, 101, 135}));
  EXPECT_EQ(slot->item1, kCastNoItem);
  EXPECT_EQ((std::vector<float>{c->bodyExtents[0], c->bodyExtents[1], c->bodyExtents[2]}),
            (std::vector<float>{12, 8, 14}));

  // A slot linked to a player takes that player's officer row; the old unit's mount goes.
  GetPlayerBattleRecord(0).activeRow = 33;
  GetEventCastSlot(1)->playerLink = 0;
  SelectEventVehicleTable(true);  // the scene's mounts are characters 32..39
  for (int k = 0; k <= 5; ++k) SpawnVehicle(0, {0, 0, 0, 1}, {});
  GetCharacterRecord(1)->mountLink = 37;
  GetCharacterRecord(37)->mountLink = 1;
  ClearStandIns();
  PlaceEventUnit(1, 10, 0, 0, 0);
  EXPECT_EQ(GetVehicleSlot(5)->inUse, 0) << "the old unit's mount went";
  SelectEventVehicleTable(false);
  EXPECT_EQ(GetCharacterRecord(1)->unitTypeRow, 33);
  EXPECT_NEAR(GetCharacterRecord(1)->root.rotation[1], 3.1415927f, 1e-5) << "yaw 0 faces -z";
  RemoveEventUnit(1);
  EXPECT_EQ(GetEventCastSlot(1)->flags & kCastActive, 0);
  SetEventUnitMotion(1, 67, 3, 0);
  EXPECT_EQ(GetEventCastSlot(1)->flags & kCastAnimated, 0) << "inactive slots do nothing";
}

// A unit the script tells to walk covers the distance at its speed, in the script's space, and
// stops: with the origin turned a quarter, it ends where a unit placed at that offset stands.
TEST_F(StageEventsTest, AWalkingUnitCoversItsDistanceAtItsSpeedAndStops) {
  const auto low = [](int v) { return static_cast<std::uint16_t>(v & 0xFFFF); };
  const auto high = [](int v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); };
  Part a;
  a.lists = {List({Command(2, {0, low(1000), high(1000), 0, 0, low(2000), high(2000), 90, 0}),
                   Command(39, {1, 10, 0, 0, 0}), Command(39, {2, 10, 500, 0, 0}),
                   Command(58, {1, 0, 500, 10, 0}), Command(83, {1000}), End()})};
  Load(a);
  Request(3, 0);
  const auto feet = [](int slot) {
    const float* t = GetCharacterRecord(slot)->root.translation;
    return Vec4{t[0], t[1], t[2], 1};
  };
  const auto distance = [](const Vec4& p, const Vec4& q) {
    return std::hypot(p.x - q.x, p.z - q.z);
  };
  // The event tick moves the scene's characters after the script.
  const auto tick = [] {
    Tick();
    UpdateUnitAnimationAndListener();
  };
  tick();
  ASSERT_EQ(GetCharacterTableCount(), kEventCharacterSlots);
  const Vec4 start = Vec4Transform(Vec4{0, 0, 0, 1}, GetStageEventState().origin);
  const Vec4 goal = feet(2);
  EXPECT_NEAR(distance(feet(1), start), 10, 1e-3) << "one tick at speed 10";
  for (int t = 1; t < 25; ++t) tick();
  EXPECT_NEAR(distance(feet(1), start), 250, 1e-2);
  EXPECT_NEAR(distance(feet(1), goal), 250, 1e-2) << "straight toward the offset";
  for (int t = 25; t < 80; ++t) tick();
  EXPECT_NEAR(distance(feet(1), goal), 0, 1e-2) << "there";
  EXPECT_NEAR(distance(goal, start), 500, 1e-2);
  EXPECT_EQ(GetCharacterRecord(1)->walkDistance, 0) << "and stopped";
  const Vec4 there = feet(1);
  tick();
  EXPECT_EQ(feet(1).x, there.x);
  EXPECT_EQ(feet(1).z, there.z);
}

// Weapon rows whose bytes 0 and 1 tell the appearance id apart: w & 255 and 100 + w / 256.
struct WeaponRows {
  WeaponRows() {
    std::vector<std::uint8_t> rows(kWeaponDataRows * kWeaponRowBytes, 0);
    for (int w = 0; w < kWeaponDataRows; ++w) {
      rows[w * kWeaponRowBytes] = static_cast<std::uint8_t>(w & 255);
      rows[w * kWeaponRowBytes + 1] = static_cast<std::uint8_t>(100 + w / 256);
    }
    SetWeaponTables(rows.data(), rows.size(), nullptr, 0);
  }
  ~WeaponRows() { SetWeaponTables(nullptr, 0, nullptr, 0); }
  static std::pair<int, int> Items(int w) { return {100 + w / 256, w & 255}; }
};

TEST_F(StageEventsTest, HandItemsFollowTheAppearanceAndSpeakerRules) {
  WeaponRows weapons;
  auto rows = unit_type_testing::PlainRows(60);
  unit_type_testing::TestUnitTypeTable table(rows);
  Part a;
  a.lists = {List({Command(83, {100}), End()})};
  Load(a, a);
  auto items = [](int slot) {
    return std::pair<int, int>{GetEventCastSlot(slot)->item1, GetEventCastSlot(slot)->item2};
  };
  Request(3, 0);
  ResetEventCast();
  struct ByAppearance {
    int link, operand, row;
  };
  GetStageEventState().request[10] = 123;
  GetStageEventState().request[11] = 0;
  for (const ByAppearance& c : {ByAppearance{2, 13, 16}, ByAppearance{2, 17, 17}, ByAppearance{2, 28, 28},
                                ByAppearance{2, 423, 423}, ByAppearance{2, 411, 416},
                                ByAppearance{0, 13, 123}, ByAppearance{1, 13, 490}}) {
    SCOPED_TRACE(c.operand);
    GetEventCastSlot(2)->playerLink = static_cast<std::uint8_t>(c.link);
    SetEventItemsByAppearance(2, c.operand);
    EXPECT_EQ(items(2), WeaponRows::Items(c.row));
  }
  GetEventCastSlot(2)->playerLink = 2;

  // The second speaker is unit 0 of side 1 (leader row 20), the first unit 0 of side 0 (row 10).
  struct Speaker {
    int officer;
    bool system, rides, swapped;
  };
  const Speaker second[] = {{7, true, true, false}, {28, false, false, true}, {3, true, true, true},
                            {3, false, true, false}, {42, true, false, true}, {42, true, true, false},
                            {49, false, false, false}};
  const Speaker first[] = {{3, true, true, true}, {3, true, false, false}, {5, false, true, true},
                           {5, true, false, false}, {28, false, false, false}, {42, true, false, true}};
  CharacterRecord* c = GetCharacterRecord(2);
  ASSERT_NE(c, nullptr);
  for (int which = 0; which < 2; ++which)
    for (const Speaker& k : which ? std::vector<Speaker>(std::begin(first), std::end(first))
                                  : std::vector<Speaker>(std::begin(second), std::end(second))) {
      SCOPED_TRACE(std::to_string(which) + " " + std::to_string(k.officer));
      GetUnitTypeRecord(which ? 10 : 20)->officerNo = static_cast<std::uint8_t>(k.officer);
      GetStageEventState().flags = k.system ? kEventSystem : 0;
      c->mountLink = k.rides ? 200 : kNoMount;
      which ? SetEventItemsOfFirstSpeaker(2) : SetEventItemsOfSecondSpeaker(2);
      const int w = k.officer == 49 ? 490 : k.officer * 10;
      const auto [one, two] = WeaponRows::Items(w);
      const std::pair<int, int> expected = k.swapped ? std::make_pair(two, one) : std::make_pair(one, two);
      EXPECT_EQ(items(2), expected);
    }
  c->mountLink = kNoMount;

  // Mount kinds for riding: 16 reads the request by the slot's player, 13 and up and 15 read
  // the unit type's own mount.
  GetUnitTypeRecord(12)->mountType = 7;
  const std::int32_t row = c->unitTypeRow;
  c->unitTypeRow = 12;
  std::uint8_t* r = GetStageEventState().request;
  r[2] = 4;
  r[8] = 14;
  r[9] = 9;
  struct Ride {
    int link, kind, resolved;
  };
  for (const Ride& k : {Ride{2, 16, 4}, Ride{0, 16, 7}, Ride{1, 16, 9}, Ride{2, 15, 7}, Ride{2, 13, 13}}) {
    GetEventCastSlot(2)->playerLink = static_cast<std::uint8_t>(k.link);
    EXPECT_EQ(ResolveEventMountKind(2, k.kind), k.resolved) << k.link << " " << k.kind;
  }
  c->unitTypeRow = row;
  GetEventCastSlot(2)->playerLink = 2;

  StagePropPart objectA{}, objectB{};
  objectA.flags = objectB.flags = 0x800000 | 0x1000;
  SetEventItemsByKind(3, 5, 0, nullptr);
  EXPECT_EQ(items(3), (std::pair<int, int>{164, 205})) << "kind 0 leaves item 2";
  SetEventItemsByKind(3, 0, 7, &objectA);
  EXPECT_EQ(items(3), (std::pair<int, int>{164, 206}));
  SetEventItemsByKind(4, 8, 0, &objectB);
  EXPECT_EQ(GetStageEventState().heldObject, &objectB) << "a second held object replaces the first";
  GetStageEventState().command = nullptr;
  SetEventWaitFrame(0);
  for (int i = 0; i < 5 && Running(); ++i) Tick();
  EXPECT_EQ(objectB.flags, 0x8001000u) << "put away at the end: 0x800000 off, 0x8000000 on";
  EXPECT_EQ(objectA.flags, 0x801000u);
}

// Seeds for the event file's fuzz target, written under VL3_EVENT_FUZZ_SEEDS/<target>/ when
// that names a folder: {battle byte, motion file length, motion file, event file}.
TEST_F(StageEventsTest, FuzzSeedsLoadAndAreWrittenWhenAFolderIsGiven) {
  Part a;
  a.lists = {List({Command(83, {3}), Command(13, {0, 2}), Command(37, {1}), Command(83, {20}), End()}),
             List({Command(70, {1}), Command(81, {1}), Command(5), Command(83, {500}), End()})};
  a.cameraTracks = {Track(30, {Constant(kKeyEyeX, 7), {kKeyEyeX + 1, 5, {10, 1, 2, 3, 4, 40, 0, 0, 1, 0}}}),
                    Track(0, {Constant(kKeyFov, 0.5f)})};
  a.lightTracks = {Track(8, {Constant(kKeyLightR, 1)})};
  a.regions = {EventRegion{0, 0, 5000, -5000, 1, -2, -3, 10}};
  a.texts = {"line"};
  a.faces = {FaceRecord({{3, 2}, {100, 1}, {130, 4}})};
  a.captions = {{1, "cap"}};
  a.motionEntries = {MotionEntry(16, 1), MotionEntry(8, 0)};
  a.motionRecords = {0, 1, 7};
  Part b = a;
  b.lists = {List({Command(83, {600}), End()}), List({Command(83, {2}), End()})};
  b.motionRecords = std::vector<std::uint32_t>(50, 0);
  auto seed = [](std::uint8_t battle, const Bytes& motion, const Bytes& file) {
    Bytes s = {battle, static_cast<std::uint8_t>(motion.size()), static_cast<std::uint8_t>(motion.size() >> 8)};
    s.insert(s.end(), motion.begin(), motion.end());
    s.insert(s.end(), file.begin(), file.end());
    return s;
  };
  const Bytes file = EventFile(a, b);
  Bytes cutMotion = MotionFile();
  cutMotion.resize(20);
  // Every command once, with small operands, then a wait: the commands' handlers at work.
  Part commands = a;
  std::vector<Bytes> every;
  for (std::uint16_t op = 0; op <= 83; ++op)
    if (op != 35 && op != 69) every.push_back(Command(op, {static_cast<std::uint16_t>(op % 4), 1, 2, 3, 0, 1}));
  every.push_back(Command(83, {40}));
  every.push_back(End());
  commands.lists = {List(every)};
  const Bytes commandFile = EventFile(commands, b);
  const std::vector<std::pair<const char*, Bytes>> seeds = {
      {"seed-story", seed(0x08, MotionFile(), file)},
      {"seed-commands", seed(0x08, MotionFile(), commandFile)},
      {"seed-split-skip", seed(0x03, MotionFile(), file)},
      {"seed-cut", seed(0x00, cutMotion, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2)))}};
  for (const auto& [name, bytes] : seeds) {
    const std::size_t motion = bytes[1] | bytes[2] << 8;
    const std::size_t at = 3 + motion;
    const bool whole = std::string(name) != "seed-cut";
    auto* image = static_cast<std::uint8_t*>(AllocGameMemory(64, bytes.size() - at));
    std::memcpy(image, bytes.data() + at, bytes.size() - at);
    platform::testing::CaptureDebugOutput();
    EXPECT_EQ(LoadEventScriptFromImage(image, bytes.size() - at), whole) << name;
    platform::testing::GetCapturedDebugOutput();
    ResetStageEvents();
  }
  const char* folder = std::getenv("VL3_EVENT_FUZZ_SEEDS");
  if (!folder) return;
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(folder) + "/stage_event_file_fuzz/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
}

}  // namespace
}  // namespace event_testing
