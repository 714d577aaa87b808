// Whole runs on the screen harness over the synthetic media set: from the main menu's story
// item through the story's screens into a battle and out again, and the attract demo. Input
// follows the screen the run is on (the battle runner's tap names each); the battle's clock
// hands out a fixed count of ticks a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/game_app.h"
#include "battle/combat/hits/attack_record.h"
#include "battle/combat/hits/hit_resolution.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/pending.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/campaign_progress.h"
#include "battle/flow/runner/game_modes.h"
#include "battle/flow/runner/loading_screen_thread.h"
#include "battle/flow/runner/whole_run_test_media.h"
#include "battle/flow/runner/resume_marker.h"
#include "battle/flow/runner/scenario_file.h"
#include "battle/flow/runner/scenario_program.h"
#include "battle/units/battle_end_image.h"
#include "battle/units/character_brains.h"
#include "battle/units/character_table.h"
#include "battle/units/pending.h"
#include "battle/units/player_control.h"
#include "battle/units/player_records.h"
#include "battle/units/unit_placement.h"
#include "battle/units/unit_table.h"
#include "battle/units/unit_types.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "online/online_session.h"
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
  std::vector<std::string> screens;
};
Script g_script;
// Ticks the battle's clock hands out a frame: more make a long battle cheap to run.
int g_ticksPerFrame = 1;
void (*g_harnessHook)(GameApp*, FrameHookPoint) = nullptr;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool NoteScreen(const std::string& call) {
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
  return false;  // every call is made
}

// The enemy commander's brain; null before he is deployed.
const CharacterBrain* CommanderBrain() {
  return GetUnitLeaderBrain(
      GetUnitRecord(whole_run_media::kCommanderSide, whole_run_media::kCommanderUnit));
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
  if (StartsWith(s.screen, "RunPreBattleScreen")) {
    // The cursor up to the last tab, the start, then its confirm.
    bits = t == 120 ? INPUT_UP : t == 130 || (t > 200 && t % 40 == 0) ? INPUT_CONFIRM : 0;
  } else if (s.screen == "RunBattle") {
    bits = 0;
    // A blow every eight frames until the one struck is down. The synthetic media hold no
    // motions or attack rows, so the blows land as a swing's hit would, not from the pad.
    const CharacterBrain* player = g_PlayerControls[0].brain;
    const CharacterBrain* enemy = CommanderBrain();
    if (t >= 300 && t % 8 == 0 && player && enemy) {
      const int commander = GetBrainCharacterIndex(enemy);
      if (s.play == Play::kWin && !IsBrainDefeated(enemy))
        Strike(GetPlayerCharacter(0), commander);
      if (s.play == Play::kFall && !IsBrainDefeated(player))
        Strike(commander, GetPlayerCharacter(0));
    }
  } else if (s.screen == "RunCampaignStageSelect" && s.stageSelects > 1) {
    // The next chapter's stage select is left: the run ends there.
    bits = t % 12 == 0 ? INPUT_CANCEL : 0;
  }
  g_InputHeld = g_InputPressed = g_InputRepeat = bits;
}

// What one run left.
struct RunSeen {
  std::optional<int> menu, mode;
  std::uint32_t endFlags = 0;
  int elapsed = -1;
  Bytes save;
  std::vector<std::string> screens;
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
    // The application read these at start-up, before the table was there.
    LoadUnitTypeTable();
    LoadSystemMessages();
    // The account that names the save file, and the file as the player has it.
    std::memcpy(session->accountId, "player01", 8);
    savePath = folder / "data/VEMO/Orvantide 3/Savedata/player01.dat";
    fs::create_directories(savePath.parent_path());
    StartFresh();

    savedPanelCounter = GetLoadingPanelCounter();
    appView = &CurrentAppView();
    view = *appView;
    g_ticksPerFrame = 1;
    view.updateBattleTimer = [] { return g_ticksPerFrame; };
    view.restartBattleTimer = [] {};
    PublishAppView(&view);
    harness->SetFrameBudget(20000);
    harness->KeepDrawRecords(false);
    g_harnessHook = g_FrameHook;
    g_FrameHook = Drive;
    SetBattleRunnerTap(NoteScreen);
    // The service takes the stage record at once.
    StageResultHooks hooks;
    hooks.upload = [](const std::uint8_t*) { return 0; };
    hooks.poll = [](std::uint8_t*) { return kRequestOk; };
    SetStageResultHooks(hooks);
  }
  void TearDown() override {
    SetStageResultHooks({});
    SetBattleRunnerTap(nullptr);
    g_FrameHook = g_harnessHook;
    PublishAppView(appView);
    // What a battle leaves for the next to set up: the next test starts without it.
    FreeScenarioFile();
    ResetScenarioRuntime();
    FreePlacementBackups();
    ResetPlacement();
    SetPendingScenarioUnitSection(nullptr, 0);
    ClearUnitTable();
    ResetPendingUnitStandIns();
    ResetPlayerBattleRecords();
    ResetBattleSession();
    ResetBattleEndSuspendImage();
    g_BattleEndSaveImage = {};
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
    g_ActivePlayerMask = 0;
    SetBattleResumePending(false);
    BeginCampaignRecord(kNoCampaign);
    ResetGameModes();
    SetLoadingPanelCounter(savedPanelCounter);  // the loading screen's thread moved it
    FreeUnitTypeTable();
    TitleMenuTest::TearDown();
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
    app->SetCurrentMode(4);
    seen.mode = harness->Run([this] {
      app->MainStep();
      return app->GetCurrentMode();
    });
    seen.endFlags = GetBattleEndFlags();
    seen.elapsed = GetBattleElapsedFrames();
    seen.save = SaveFileBytes();
    seen.screens = g_script.screens;
    return seen;
  }

  fs::path savePath;
  Bytes savedBefore;
  int savedPanelCounter = 0;
  const AppView* appView = nullptr;
  AppView view;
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
                    "RunCampaignStageSelect", "RunPreBattleScreen 0", "RunBattle",
                    "RunReplayMap 4", "RunStageResultScreen 4", "RunCampaignStageSelect"}))
      << Joined(run.screens);
  EXPECT_EQ(std::count(run.screens.begin(), run.screens.end(), "RunGameOver"), 0);
  EXPECT_EQ(run.endFlags & 0x4u, 0x4u) << std::hex << run.endFlags;
  EXPECT_GT(run.elapsed, 0);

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
  std::memcpy(&imageFlags,
              g_BattleEndSaveImage.suspend.session + offsetof(BattleSession, endFlags), 4);
  EXPECT_EQ(imageFlags & 0x4u, 0x4u) << std::hex << imageFlags;
}

TEST_F(WholeRunTest, IdleInputLosesByTheClockAndLeavesTheSaveFileAsItWas) {
  g_ticksPerFrame = 8;
  const RunSeen run = RunStory(Play::kIdle);
  ASSERT_EQ(run.menu, 4);
  ASSERT_EQ(run.mode, 3) << "back to the title's menu" << Joined(run.screens);
  EXPECT_TRUE(app_testing::InOrder(run.screens, {"RunPreBattleScreen 0", "RunBattle",
                                                 "RunReplayMap 4", "RunGameOver"}))
      << Joined(run.screens);
  EXPECT_EQ(std::count(run.screens.begin(), run.screens.end(), "RunStageResultScreen 4"), 0);
  EXPECT_EQ(run.endFlags, 0x8u) << "the time limit alone";
  EXPECT_EQ(run.elapsed, 3600);
  EXPECT_EQ(run.save, savedBefore);
}

TEST_F(WholeRunTest, TheOfficerFallingLosesAndLeavesTheSaveFileAsItWas) {
  const RunSeen run = RunStory(Play::kFall);
  ASSERT_EQ(run.menu, 4);
  ASSERT_EQ(run.mode, 3) << "back to the title's menu" << Joined(run.screens);
  EXPECT_TRUE(app_testing::InOrder(run.screens, {"RunPreBattleScreen 0", "RunBattle",
                                                 "RunReplayMap 4", "RunGameOver"}))
      << Joined(run.screens);
  EXPECT_EQ(std::count(run.screens.begin(), run.screens.end(), "RunStageResultScreen 4"), 0);
  EXPECT_EQ(run.endFlags, 0x1u) << "player 1's officer fell";
  EXPECT_GT(run.elapsed, 300);
  EXPECT_LT(run.elapsed, 3600) << "before the time limit";
  EXPECT_EQ(run.save, savedBefore);
}

TEST_F(WholeRunTest, TheFreeItemLeadsToABattle) {
  g_script = Script{};
  g_script.play = Play::kIdle;
  g_ticksPerFrame = 8;
  app->SetCurrentMode(5);
  EXPECT_EQ(harness->Run([this] {
    app->MainStep();
    return app->GetCurrentMode();
  }), 3);
  EXPECT_TRUE(app_testing::InOrder(g_script.screens,
                                   {"RunFreeStageSelect", "EnterOfficerSelect 5 8 2 1",
                                    "RunPreBattleScreen 0", "RunBattle", "RunReplayMap 5"}))
      << Joined(g_script.screens);
  EXPECT_EQ(GetBattleEndFlags(), 0x8u);
  EXPECT_EQ(GetBattleElapsedFrames(), 3600);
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

TEST_F(WholeRunTest, TheAttractDemoPlaysToItsTimeout) {
  g_script = Script{};
  g_script.play = Play::kIdle;
  g_ticksPerFrame = 8;
  EXPECT_EQ(harness->Run([] { return RunDemoBattle(0); }), 0);
  EXPECT_EQ(g_script.battles, 1);
  EXPECT_NE(GetBattleEndFlags() & 0x10u, 0u) << std::hex << GetBattleEndFlags();
}

}  // namespace
