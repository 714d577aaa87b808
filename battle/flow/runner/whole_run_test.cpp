// Whole runs on the screen harness over the synthetic media set: from the main menu's story
// item through the story's screens into a battle and out again, and the attract demo. Input
// follows the screen the run is on (the battle runner's tap names each); the battle's clock
// hands out a fixed count of ticks a frame. The winning run is played from the pad: the
// officer walks up to the enemy commander and the game's own hit detection lands his swings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/game_app.h"
#include "battle/combat/hits/hit_resolution.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/hud/loading_screen_thread.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/game_modes.h"
#include "battle/flow/runner/testing/runner_call_log.h"
#include "battle/flow/runner/whole_run_test_media.h"
#include "battle/state/attack_record.h"
#include "battle/state/battle_end_image.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_motion.h"
#include "battle/units/player_control.h"
#include "core/angles.h"
#include "core/app_view.h"
#include "core/game_tables.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "online/online_session.h"
#include "platform/testing/debug_output_capture.h"
#include "render/cameras.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "save/save_file.h"
#include "save/save_record.h"
#include "screens/stage_result_screen.h"
#include "ui/main_menu.h"
#include "ui/title_menu_fixture.h"
#include "ui/title_screen.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// What the scripted player does. kFall: the player stands while the enemy commander strikes
// him down.
enum class Play { kWin, kIdle, kFall };

// The run's script: the screen the run is on (the last screen call the tap saw) and when it
// began, counted in frames that read input.
struct Script {
  Play play = Play::kWin;
  int frame = 0;
  std::string screen;
  int screenStart = 0;
  int battles = 0;
  int stageSelects = 0;
  bool bothPlayers = false;  // the menus' keys count for both players, as the keyboard's do
  std::vector<std::string> screens;
  int swingPresses = 0;  // frames the attack button was pressed in the battle
  // The enemy commander's life (x16) as last seen, and at each drop of it player 1's officer's
  // motion frame when he was in his swing (-1 when he was not). He is known by his brain: once
  // he has fallen and gone, another leads his unit.
  const CharacterBrain* commander = nullptr;
  int commanderLife = -1;
  std::vector<int> blowFrames;
  // Side 1's units whose leaders the winning play fells first, in turn, before the commander.
  std::vector<int> fellFirst;
};
Script g_script;
// Player 1's attack button (action 10).
constexpr std::uint32_t kAttackButton = 0x400;
// How near the officer walks before he swings: well inside the reach of the synthetic fighters'
// swing shape, which runs from the fighter some 320 units ahead.
constexpr float kSwingDistance = 200;
// Ticks the battle's clock hands out a frame: more make a long battle cheap to run.
int g_ticksPerFrame = 1;
void (*g_harnessHook)(GameApp*, FrameHookPoint) = nullptr;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void NoteScreen(const std::string& call) {
  for (const char* screen :
       {"RunKingdomSelect", "EnterOfficerSelect", "RunChapterTitleCard", "PlayMovie",
        "RunCampaignStageSelect", "RunPreBattleScreen", "RunBattle", "RunReplayMap",
        "RunStageResultScreen", "RunGameOver", "RunCampaignChapters", "RunFreeStageSelect"})
    if (StartsWith(call, screen) &&
        (call.size() == std::strlen(screen) || call[std::strlen(screen)] == ' ')) {
      g_script.screen = call;
      g_script.screenStart = g_script.frame;
      g_script.screens.push_back(call);
      if (call == "RunBattle") ++g_script.battles;
      if (call == "RunCampaignStageSelect") ++g_script.stageSelects;
    }
}

// The enemy commander's brain; null before he is deployed.
const CharacterBrain* CommanderBrain() {
  return GetUnitLeaderBrain(
      GetUnitRecord(whole_run_media::kCommanderSide, whole_run_media::kCommanderUnit));
}

// Whom the winning play goes for: the first leader of the script's units to fell first who
// still stands, else the commander.
const CharacterBrain* TargetBrain() {
  for (int unit : g_script.fellFirst) {
    const CharacterBrain* leader = GetUnitLeaderBrain(GetUnitRecord(1, unit));
    if (leader && !IsBrainDefeated(leader)) return leader;
  }
  return CommanderBrain();
}

// The stick, through player 1's camera, toward `to` on the ground: the pad's stick is read in
// the camera's frame (right, ahead) and turned onto the ground by its view matrix.
void SteerToward(const Vec4& from, const Vec4& to) {
  const Mat4& m = g_CameraViewMatrices[std::min<int>(g_PlayerControls[0].camera, kCameraCount - 1)];
  const float wx = to.x - from.x, wz = to.z - from.z;
  const float det = m.m[0][0] * m.m[2][2] - m.m[0][2] * m.m[2][0];
  if (det == 0) return;
  const float x = (m.m[2][2] * wx - m.m[0][2] * wz) / det;
  const float y = (m.m[0][0] * wz - m.m[2][0] * wx) / det;
  const float scale = 100 / std::max({std::fabs(x), std::fabs(y), 1e-6f});
  g_StickAxes[0] = static_cast<std::int8_t>(x * scale);
  g_StickAxes[1] = static_cast<std::int8_t>(y * scale);
}

// The winning play from the pad: player 1's officer walks up to the enemy commander until he
// stands within his swing's reach, facing him, then swings. The game's hit detection lands the
// blows. Returns the frame's action bits.
std::uint32_t PlayToWin(const CharacterBrain* enemy) {
  const CharacterRecord* me = GetCharacterRecord(GetPlayerCharacter(0));
  const CharacterRecord* foe = enemy ? GetCharacterRecord(GetBrainCharacterIndex(enemy)) : nullptr;
  if (!me || !foe || IsBrainDefeated(enemy)) return 0;
  const float dx = foe->centre.x - me->centre.x, dz = foe->centre.z - me->centre.z;
  const float off = WrapToHalfTurnClosedBelow(std::atan2(dx, dz) - me->root.rotation[1]);
  if (std::hypot(dx, dz) > kSwingDistance || std::fabs(off) > 0.3f) {
    SteerToward(me->centre, foe->centre);
    return 0;
  }
  ++g_script.swingPresses;
  return kAttackButton;
}

// One blow of `attacker` on `target` through the hit resolution, as a landed swing ends. Its
// power is fixed: the synthetic sides' stats would make a plain blow take nothing.
void Strike(int attacker, int target) {
  const CharacterRecord* a = GetCharacterRecord(attacker);
  if (!a || !GetCharacterRecord(target)) return;
  AttackRecord blow{};
  blow.flags = kAttackFixedPower;
  blow.power = 40;
  blow.lastActiveFrame = 10;
  blow.knockBack = 10;
  blow.reaction = 35;
  ResolveAttackHit(attacker, target, blow, a->centre);
}

// After the harness's own work: the frame's input words by the screen the run is on.
void Drive(GameApp* app, FrameHookPoint point) {
  g_harnessHook(app, point);
  if (point != FrameHookPoint::kInputRead) return;
  Script& s = g_script;
  const int t = ++s.frame - s.screenStart;
  std::uint32_t bits = t % 12 == 0 ? INPUT_CONFIRM : 0;
  g_StickAxes[0] = g_StickAxes[1] = 0;  // centred unless the script steers
  if (s.screen.empty() && t <= kMenuIntroFrames) {
    // The main menu's wheel spins in; a confirm meanwhile would only bring it to rest.
    bits = 0;
  } else if (StartsWith(s.screen, "RunPreBattleScreen")) {
    // The cursor up to the last tab, the start, then its confirm.
    bits = t == 120 ? INPUT_UP : t == 130 || (t > 200 && t % 40 == 0) ? INPUT_CONFIRM : 0;
  } else if (s.screen == "RunBattle") {
    bits = 0;
    const CharacterBrain* player = g_PlayerControls[0].brain;
    const CharacterBrain* enemy = CommanderBrain();
    const CharacterRecord* foe =
        enemy ? GetCharacterRecord(GetBrainCharacterIndex(enemy)) : nullptr;
    if (foe && !s.commander) s.commander = enemy;
    if (foe && enemy == s.commander) {
      if (s.commanderLife >= 0 && foe->life < s.commanderLife) {
        const CharacterRecord* me = GetCharacterRecord(GetPlayerCharacter(0));
        const bool swinging = me && me->action >= kFirstCommandAction;
        s.blowFrames.push_back(swinging ? static_cast<int>(me->frame) : -1);
      }
      s.commanderLife = foe->life;
    }
    if (s.play == Play::kWin && t >= 300) bits = PlayToWin(TargetBrain());
    // The fall: a blow of the commander every eight frames until the officer is down.
    if (s.play == Play::kFall && t >= 300 && t % 8 == 0 && player && enemy &&
        !IsBrainDefeated(player))
      Strike(GetBrainCharacterIndex(enemy), GetPlayerCharacter(0));
  } else if (s.screen == "RunCampaignStageSelect" && s.stageSelects > 1) {
    // The next chapter's stage select is left: the run ends there.
    bits = t % 12 == 0 ? INPUT_CANCEL : 0;
  }
  if (s.bothPlayers && s.screen != "RunBattle") bits |= bits << 16;
  g_InputHeld = g_InputPressed = g_InputRepeat = bits;
}

// What one run left.
struct RunSeen {
  std::optional<int> menu, mode;
  std::uint32_t endFlags = 0;
  int elapsed = -1;
  Bytes save;
  std::vector<std::string> screens;
  int swingPresses = 0;
  int commanderLife = -1;
  std::vector<int> blowFrames;
};

class WholeRunTest : public title_menu_testing::TitleMenuTest {
 protected:
  void SetUp() override {
    TitleMenuTest::SetUp();
    std::vector<std::string> names(kMediaFileCount, "data/none.bin");
    fs::create_directories(folder / "media/data/run");
    ASSERT_TRUE(whole_run_media::WriteMediaSet([&](std::uint32_t index, const Bytes& bytes) {
      names[index] = "data/run/f" + std::to_string(index) + ".bin";
      std::ofstream(folder / ("media/" + names[index]), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }));
    SetMediaFileTable(names);
    InitMediaFileSizes();
    // The fighters' model files are named by game_tables.txt; the battle model system read its
    // tables and parameter rows at start-up, before they were there.
    std::ofstream(folder / kGameTablesFileName) << synthetic_stage::FighterGameTables();
    ASSERT_TRUE(InitGameTables());
    ReadModelFileTables();
    LoadModelParams();
    // The application read these at start-up, before the table was there.
    LoadUnitTypeTable();
    LoadSystemMessages();
    // The account that names the save file, and the file as the player has it.
    std::memcpy(session->accountId, "player01", 8);
    savePath = folder / "data/VEMO/Orvantide 3/Savedata/player01.dat";
    fs::create_directories(savePath.parent_path());
    StartFresh();

    savedPanelCounter = GetLoadingPanelCounter();
    // Every call of the battle is made; the tick timer hands out the test's ticks. The modes'
    // steps are made and noted.
    g_BattleRunnerCalls = kRealBattleRunnerCalls;
    g_ticksPerFrame = 1;
    g_BattleRunnerCalls.updateBattleTickTimer = [] { return g_ticksPerFrame; };
    g_BattleRunnerCalls.restartBattleTickTimer = [] {};
    runner_testing::g_callLog.real = [](const std::string&) { return true; };
    runner_testing::g_callLog.onCall = NoteScreen;
    harness->SetFrameBudget(20000);
    harness->KeepDrawRecords(false);
    g_harnessHook = g_FrameHook;
    g_FrameHook = Drive;
    // The service takes the stage record at once.
    StageResultHooks hooks;
    hooks.upload = [](const std::uint8_t*) { return 0; };
    hooks.poll = [](std::uint8_t*) { return kRequestOk; };
    SetStageResultHooks(hooks);
  }
  void TearDown() override {
    SetStageResultHooks({});
    g_FrameHook = g_harnessHook;
    g_StickAxes[0] = g_StickAxes[1] = 0;
    // What a battle leaves for the next to set up: the next test starts without it.
    FreeScenarioFile();
    FreePlacementBackups();
    ResetPlacement();
    SetScenarioUnitSection(nullptr, 0);
    SetBattleResumePending(false);
    ResetBattleState();
    g_BattleEndSaveImage = {};
    BeginCampaignRecord(kNoCampaign);
    ResetGameModes();
    SetLoadingPanelCounter(savedPanelCounter);  // the loading screen's thread moved it
    FreeUnitTypeTable();
    TitleMenuTest::TearDown();
    // The application's end dropped the game tables; the model rows read from them go too.
    ReadModelFileTables();
  }
  static void ReadModelFileTables() {
    platform::testing::CaptureDebugOutput();  // the tables' notes on what they miss
    LoadModelFileTables();
    platform::testing::GetCapturedDebugOutput();
  }
  // The save record and the save file as a fresh start has them.
  void StartFresh() {
    ResetSaveData();
    SaveRecord image = g_SaveData;
    SealSaveImage(&image);
    std::ofstream(savePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(&image), sizeof image);
    savedBefore = SaveFileBytes();
  }
  Bytes SaveFileBytes() const {
    std::ifstream in(savePath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The main menu's story item, then the story mode it starts as the dispatcher runs it.
  RunSeen RunStory(Play play) {
    g_script = Script{};
    g_script.play = play;
    RunSeen seen;
    seen.menu = harness->Run([] {
      SetupTitleScreen(1);
      const int next = RunMainMenu(0);
      ReleaseTitleScreen();
      return next;
    });
    g_script = Script{};
    g_script.play = play;
    peer().currentMode() = 4;
    seen.mode = harness->Run([this] {
      app->MainStep();
      return peer().currentMode();
    });
    seen.endFlags = GetBattleEndFlags();
    seen.elapsed = GetBattleElapsedFrames();
    seen.save = SaveFileBytes();
    seen.screens = g_script.screens;
    seen.swingPresses = g_script.swingPresses;
    seen.commanderLife = g_script.commanderLife;
    seen.blowFrames = g_script.blowFrames;
    return seen;
  }

  fs::path savePath;
  Bytes savedBefore;
  int savedPanelCounter = 0;
  runner_testing::RecordedRunnerCalls calls;
};

std::string Joined(const std::vector<std::string>& calls) {
  std::string out;
  for (const std::string& c : calls) out += "\n  " + c;
  return out;
}

TEST_F(WholeRunTest, TheStoryItemLeadsToABattleWhoseWinIsSaved) {
  const RunSeen run = RunStory(Play::kWin);
  ASSERT_EQ(run.menu, 4);
  ASSERT_EQ(run.mode, 3) << Joined(run.screens);
  EXPECT_TRUE(app_testing::InOrder(
      run.screens, {"RunKingdomSelect", "EnterOfficerSelect 4 0 2 1", "RunChapterTitleCard 0 0",
                    "RunCampaignStageSelect", "RunPreBattleScreen 0", "RunBattle", "RunReplayMap 4",
                    "RunStageResultScreen 4", "RunCampaignStageSelect"}))
      << Joined(run.screens);
  EXPECT_EQ(std::count(run.screens.begin(), run.screens.end(), "RunGameOver"), 0);
  EXPECT_EQ(run.endFlags & 0x4u, 0x4u) << std::hex << run.endFlags;
  EXPECT_GT(run.elapsed, 0);

  // The commander fell to the officer's own swings from the pad: every blow he took came while
  // the officer's swing was in its active frames (seen a frame after the tick that landed it).
  EXPECT_GT(run.swingPresses, 0);
  EXPECT_EQ(run.commanderLife, 0);
  ASSERT_FALSE(run.blowFrames.empty()) << "the commander took no blow";
  for (int frame : run.blowFrames) {
    EXPECT_GE(frame, synthetic_stage::kSwingFirstFrame);
    EXPECT_LE(frame, synthetic_stage::kSwingLastFrame + 1);
  }

  // The story file written holds the first chapter cleared and the stage's result.
  ASSERT_EQ(run.save.size(), sizeof(SaveRecord));
  SaveRecord file;
  std::memcpy(&file, run.save.data(), sizeof file);
  EXPECT_TRUE(VerifySaveImage(&file));
  const CampaignRecord* story = nullptr;
  for (int f = 0; f < kStoryFiles && !story; ++f) {
    const auto* r = reinterpret_cast<const CampaignRecord*>(file.storyFiles[f]);
    if (r->kingdom != kNoCampaign && r->resultCount > 0) story = r;
  }
  ASSERT_NE(story, nullptr) << "no story file with a result";
  EXPECT_NE(story->chapters[0].cleared, 0);
  EXPECT_EQ(story->resultCount, 1);
  EXPECT_NE(story->results[0].stage, 97);
  EXPECT_NE(story->results[0].officer1, 46);

  // The battle's end image holds its end flags.
  std::uint32_t imageFlags = 0;
  std::memcpy(&imageFlags, g_BattleEndSaveImage.suspend.session + offsetof(BattleSession, endFlags),
              4);
  EXPECT_EQ(imageFlags & 0x4u, 0x4u) << std::hex << imageFlags;
}

// A lost run: the replay map, game over and back to the title's menu, with no stage result.
void ExpectLostToGameOver(const RunSeen& run) {
  ASSERT_EQ(run.menu, 4);
  ASSERT_EQ(run.mode, 3) << "back to the title's menu" << Joined(run.screens);
  EXPECT_TRUE(app_testing::InOrder(
      run.screens, {"RunPreBattleScreen 0", "RunBattle", "RunReplayMap 4", "RunGameOver"}))
      << Joined(run.screens);
  EXPECT_EQ(std::count(run.screens.begin(), run.screens.end(), "RunStageResultScreen 4"), 0);
}

TEST_F(WholeRunTest, IdleInputLosesByTheClockAndLeavesTheSaveFileAsItWas) {
  g_ticksPerFrame = 8;
  const RunSeen run = RunStory(Play::kIdle);
  ASSERT_NO_FATAL_FAILURE(ExpectLostToGameOver(run));
  EXPECT_EQ(run.endFlags, 0x8u) << "the time limit alone";
  EXPECT_EQ(run.elapsed, 3600);
  EXPECT_EQ(run.save, savedBefore);
}

TEST_F(WholeRunTest, TheOfficerFallingLosesAndLeavesTheSaveFileAsItWas) {
  const RunSeen run = RunStory(Play::kFall);
  ASSERT_NO_FATAL_FAILURE(ExpectLostToGameOver(run));
  EXPECT_EQ(run.endFlags, 0x1u) << "player 1's officer fell";
  EXPECT_GT(run.elapsed, 300);
  EXPECT_LT(run.elapsed, 3600) << "before the time limit";
  EXPECT_EQ(run.save, savedBefore);
}

TEST_F(WholeRunTest, TheFreeItemLeadsToABattle) {
  g_script = Script{};
  g_script.play = Play::kIdle;
  g_ticksPerFrame = 8;
  peer().currentMode() = 5;
  EXPECT_EQ(harness->Run([this] {
    app->MainStep();
    return peer().currentMode();
  }),
            3);
  EXPECT_TRUE(app_testing::InOrder(
      g_script.screens, {"RunFreeStageSelect", "EnterOfficerSelect 5 8 2 1", "RunPreBattleScreen 0",
                         "RunBattle", "RunReplayMap 5"}))
      << Joined(g_script.screens);
  EXPECT_EQ(GetBattleEndFlags(), 0x8u);
  EXPECT_EQ(GetBattleElapsedFrames(), 3600);
}

// The free battle won from the pad, the other enemy unit's officer felled first: the officer's
// knocked-out officers, which the stage result names, hold that officer and the commander, each
// by his unit type, in the order they fell.
TEST_F(WholeRunTest, TheFreeBattlesFelledOfficersAreRecorded) {
  g_script = Script{};
  g_script.play = Play::kWin;
  constexpr int kOtherUnit = 1;
  g_script.fellFirst = {kOtherUnit};
  peer().currentMode() = 5;
  EXPECT_EQ(harness->Run([this] {
    app->MainStep();
    return peer().currentMode();
  }),
            3);
  EXPECT_TRUE(app_testing::InOrder(g_script.screens,
                                   {"RunFreeStageSelect", "RunBattle", "RunStageResultScreen 5"}))
      << Joined(g_script.screens);
  EXPECT_EQ(GetBattleEndFlags() & 0x4u, 0x4u) << std::hex << GetBattleEndFlags();
  ASSERT_EQ(CountPlayerKnockedOutOfficers(0), 2);
  EXPECT_EQ(GetPlayerKnockedOutOfficer(0, 0), synthetic_stage::kEnemyFirstType + kOtherUnit);
  EXPECT_EQ(GetPlayerKnockedOutOfficer(0, 1), synthetic_stage::kCommanderType);
}

TEST_F(WholeRunTest, TheSameScriptedRunTwiceEndsAndSavesAlike) {
  const RunSeen first = RunStory(Play::kWin);
  ASSERT_EQ(first.mode, 3);
  StartFresh();
  const RunSeen second = RunStory(Play::kWin);
  ASSERT_EQ(second.mode, 3);
  EXPECT_EQ(second.screens, first.screens);
  EXPECT_EQ(second.endFlags, first.endFlags);
  EXPECT_EQ(second.elapsed, first.elapsed);
  EXPECT_NE(first.save, savedBefore);
  EXPECT_TRUE(second.save == first.save) << "the save files differ";
}

// The versus item: the stage and both players' officers chosen with the menus' keys (which are
// both players'), the title, and a battle in two views on the versus stage, where player 1
// strikes down player 2, who stands within a swing: player 1's side wins. Player 2 holds side
// 1's first unit, the one the script plays against.
TEST_F(WholeRunTest, TheVersusItemPlaysTwoPlayersToAKnockOut) {
  g_script = Script{};
  g_script.play = Play::kWin;
  g_script.bothPlayers = true;
  g_ticksPerFrame = 8;
  peer().currentMode() = 6;
  EXPECT_EQ(harness->Run([this] {
    app->MainStep();
    return peer().currentMode();
  }),
            3);
  EXPECT_TRUE(app_testing::InOrder(g_script.screens, {"EnterOfficerSelect 6 8 2 1", "RunBattle"}))
      << Joined(g_script.screens);
  EXPECT_EQ(g_script.battles, 1);
  EXPECT_EQ(g_ActivePlayerMask, 3u);
  EXPECT_NE(g_BattleFlags & BATTLE_SPLIT_SCREEN, 0u) << std::hex << g_BattleFlags;
  EXPECT_EQ(GetBattleEndFlags(), 0x6u) << "player 2 fell, player 1's side won";
  EXPECT_GT(GetBattleElapsedFrames(), 300);
  EXPECT_LT(GetBattleElapsedFrames(), 3600) << "before the time limit";
  EXPECT_EQ(g_script.commanderLife, 0);
  EXPECT_FALSE(g_script.blowFrames.empty());
}

TEST_F(WholeRunTest, TheAttractDemoPlaysToItsTimeout) {
  g_script = Script{};
  g_script.play = Play::kIdle;
  g_ticksPerFrame = 8;
  EXPECT_EQ(harness->Run([] { return RunDemoBattle(0); }), 0);
  EXPECT_EQ(g_script.battles, 1);
  EXPECT_NE(GetBattleEndFlags() & 0x10u, 0u) << std::hex << GetBattleEndFlags();
}

}  // namespace
