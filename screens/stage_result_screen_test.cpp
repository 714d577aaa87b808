// The stage result screen runs frame by frame on the screen harness with the stage record's
// exchange, the save task and the file select replaced by the test's own, and a game window
// that keeps its close requests.
#include "screens/stage_result_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/flow/events/scenario_program.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/battle_end_image.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/units/units_battle_state.h"
#include "core/draw/texture_test_fixture.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "online/online_error_dialog.h"
#include "online/online_session.h"
#include "render/weapon_set.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/stage_record.h"
#include "screens/stage_result_work.h"
#include "ui/kit/message_window.h"
#include "ui/menu_screen_test_fixture.h"
#include "ui/save_task.h"

namespace {

class CloseKeepingApp : public GameApp {
 public:
  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CLOSE) {
      closes.push_back(static_cast<int>(wParam));
      return 0;
    }
    return GameApp::MsgProc(window, message, wParam, lParam);
  }
  std::vector<int> closes;
};

// What the test answers and what the screen asked of it.
struct Script {
  std::vector<int> polls = {0};  // poll results in turn; the last one repeats
  std::size_t pollIndex = 0;
  bool timedOut = false;
  std::array<std::int32_t, 12> reply = {120, 400, -40, 36, 640, 300, 40, 80, 20, 140, 600, 1};
  std::vector<int> answers;  // yes (1) or no (0) for each question in turn; default yes
  std::size_t answerIndex = 0;
  std::vector<int> saveResults = {1};
  std::size_t saveIndex = 0;
  int fileSelect = 0;
  bool cancelItems = false;
  int confirmDelay = 0;  // confirms start this long after the result page starts

  std::vector<std::string> notes;
  std::vector<int> asked, askedFrames, pageFrames;
  std::vector<std::pair<int, int>> pages, saves;
  std::vector<int> locks, uploadFrames, uploadKos;
  int fileSelects = 0;
  int errorAtDialog = 0;
  screen_testing::ScreenHarness* harness = nullptr;
};
Script* g_script = nullptr;

void PressConfirmsFrom(int first) {
  for (int f = first; f < first + 6000; f += 6)
    g_script->harness->Press(f, INPUT_CONFIRM | INPUT_CONFIRM << 16);
}

class StageResultTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    app = std::make_unique<CloseKeepingApp>();
    g_App = app.get();
  }
  void TearDown() override {
    SetStageResultHooks({});
    g_script = nullptr;
    g_OnlineHaltEntered = 0;
    g_OnlineSession = nullptr;
    g_ActivePlayerMask = 0;
    ResetBattleState();
    ResetStageRecord();
    g_BattleEndSaveImage = SaveRecord{};
    ResetCampaignRecord(GetCampaignProgress());
    session.reset();
    MenuScreenTest::TearDown();
  }

  // One player's won free battle: officer 3, no items, no bodyguards.
  void StartBattle(int players = 1) {
    StartMenuScreens();
    harness->SetFrameBudget(20000);
    harness->KeepDrawRecords(false);
    NextBattle(players);
  }
  // Another run on the same screens: a fresh battle and script.
  void NextBattle(int players = 1) {
    script = {};
    harness->ClearScript();
    App().closes.clear();
    g_OnlineHaltEntered = 0;
    session = std::make_unique<OnlineSession>();
    g_OnlineSession = session.get();
    ResetBattleSession();
    ResetUnitsBattleState();
    ResetStageRecord();
    GetPlayerBattleRecord(0).officerId = 3;
    GetPlayerBattleRecord(1).officerId = 5;
    g_ActivePlayerMask = players == 2 ? 3 : 1;
    if (players == 2) g_BattleFlags |= BATTLE_SPLIT_SCREEN;
    script.harness = harness.get();
    g_script = &script;
    StageResultHooks hooks;
    hooks.upload = [](const std::uint8_t* record) {
      g_script->uploadFrames.push_back(g_script->harness->Frames());
      std::int32_t kos;
      std::memcpy(&kos, record + 4, 4);
      g_script->uploadKos.push_back(kos);
      g_script->notes.push_back("upload");
      return 0;
    };
    hooks.poll = [](std::uint8_t* reply) {
      Script& s = *g_script;
      const int r = s.polls[std::min(s.pollIndex, s.polls.size() - 1)];
      ++s.pollIndex;
      if (r == 0) std::memcpy(reply, s.reply.data(), 48);
      return r;
    };
    hooks.timedOut = [] { return g_script->timedOut; };
    hooks.lock = [](int on) {
      g_script->locks.push_back(on);
      return 1;
    };
    hooks.startSave = [](int kind, int prebuilt) { g_script->saves.push_back({kind, prebuilt}); };
    hooks.runSave = [] {
      Script& s = *g_script;
      return s.saveResults[std::min(s.saveIndex++, s.saveResults.size() - 1)];
    };
    hooks.fileSelect = [] {
      ++g_script->fileSelects;
      return g_script->fileSelect;
    };
    hooks.page = [](int page, int player) {
      Script& s = *g_script;
      s.pages.push_back({page, player});
      s.pageFrames.push_back(s.harness->Frames());
      s.notes.push_back("page " + std::to_string(page) + " " + std::to_string(player));
      if (s.cancelItems && page == 0)
        for (int f = s.harness->Frames(); f < s.harness->Frames() + 80; ++f)
          s.harness->Press(f, INPUT_CANCEL);
      if (s.cancelItems && page == 1) PressConfirmsFrom(s.harness->Frames());
      if (s.confirmDelay && page == 1 && player == 0)
        PressConfirmsFrom(s.harness->Frames() + s.confirmDelay);
    };
    hooks.asked = [](int message) {
      Script& s = *g_script;
      s.asked.push_back(message);
      s.askedFrames.push_back(s.harness->Frames());
      if (message == 445 || message == 446) {
        const bool yes = s.answerIndex < s.answers.size() ? s.answers[s.answerIndex] != 0 : true;
        ++s.answerIndex;
        g_MessageWindow->yesNoCursor = yes ? 0 : 1;
      }
      // The dialog shows a message that asks nothing (HTTP 401), so a confirm closes it and
      // never opens the service's FAQ page.
      if (message == -1 && g_OnlineSession) {
        s.errorAtDialog = g_OnlineSession->GetLastError();
        g_OnlineSession->errorKind = kErrorHttpStatus;
        g_OnlineSession->errorCode = 401;
      }
      if (message == -2) {
        const bool yes = s.answerIndex < s.answers.size() ? s.answers[s.answerIndex] != 0 : true;
        ++s.answerIndex;
        g_MessageWindow->yesNoCursor = yes ? 0 : 1;
      }
    };
    SetStageResultHooks(hooks);
  }

  std::optional<int> Run(int kind) {
    if (!script.cancelItems && !script.confirmDelay) PressConfirmsFrom(0);
    return harness->Run([kind] { return RunStageResultScreen(kind); });
  }
  std::vector<int> Pages() const {
    std::vector<int> out;
    for (auto [page, player] : script.pages) out.push_back(page + 10 * player);
    return out;
  }
  std::vector<int> FramesOfSound(int id) const {
    std::vector<int> out;
    for (int f = 0; f <= harness->Frames(); ++f)
      for (int s : harness->Frame(f).sounds)
        if (s == id) out.push_back(f);
    return out;
  }
  CloseKeepingApp& App() { return static_cast<CloseKeepingApp&>(*app); }

  // The shared pictures: small plain ones, and the labels picture of its rows; each frame's
  // draws kept.
  void UseLabelsPicture() {
    harness->KeepDrawRecords(true);
    using namespace stage_result;
    std::vector<texture_testing::Bytes> members(kStageResultPackMembers,
                                                texture_testing::Png(8, 8, 0xFF808080u));
    members[kLabelsPicture] =
        texture_testing::Png(kLabelWidth, kLabelHeight * kLabelRows, 0xFFFFFFFFu);
    const std::uint32_t file = kStageResultPackFile[CurrentAppView().assetQuality ? 1 : 0];
    std::vector<std::string> table(file + 1, "data/none.bin");
    table[file] = "data/result.pd2";
    const texture_testing::Bytes pack = texture_testing::MakePack(members);
    std::filesystem::create_directories(folder / "media/data");
    std::ofstream(folder / "media/data/result.pd2", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  // The labels picture's row (of 24 texels) that a one-row draw at design (x, y) of frame n
  // shows, or -1.
  int LabelRowAt(int n, int x, int y) const {
    for (const auto& d : harness->Draws(n)) {
      if (d.call.kind != platform::d3d9::DrawKind::PrimitiveUP || d.call.vertexCount != 4 ||
          d.call.stride < 28 || !d.state->textures[0])
        continue;
      const auto bytes = state->Draws().Vertices(d);
      float xy[2], v[2];
      std::memcpy(xy, bytes.data(), 8);
      std::memcpy(&v[0], bytes.data() + 24, 4);
      std::memcpy(&v[1], bytes.data() + 3 * d.call.stride + 24, 4);
      const AppView& view = CurrentAppView();
      // Design positions land on whole pixels of the back buffer: a pixel either way.
      if (std::abs(xy[0] / view.scale2dX - x) > 1 || std::abs(xy[1] / view.scale2dY - y) > 1)
        continue;
      const float rows = static_cast<float>(stage_result::kLabelRows);
      if (std::lround((v[1] - v[0]) * rows) != 1) continue;
      return static_cast<int>(std::lround(v[0] * rows));
    }
    return -1;
  }

  Script script;
  std::unique_ptr<OnlineSession> session;
};

TEST_F(StageResultTest, FreeModeWithoutItemsRunsTheGrowthPagesAndStoresTheirResults) {
  StartBattle();
  SetOfficerExp(GetOfficerStat5(3), 900);
  GetPlayerBattleRecord(0).battleExp = 200;
  EXPECT_EQ(Run(5), 0);
  // No items page, no bodyguard page (no bodyguards), no new officers in the free mode.
  EXPECT_EQ(Pages(), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(script.asked, (std::vector<int>{476, 445}));
  EXPECT_EQ(script.saves, (std::vector<std::pair<int, int>>{{kSaveTaskNoSuspend, 0}}));
  EXPECT_EQ(script.locks, (std::vector<int>{0, 1}));
  EXPECT_EQ(script.fileSelects, 0);
  EXPECT_EQ(GetCampaignResultCount(), 0) << "no stage record of the campaign";
  // The stores of the pages.
  EXPECT_EQ(GetOfficerMerit(3), 300u);
  EXPECT_EQ(GetOfficerExp(GetOfficerStat5(3)), 1100);
  EXPECT_EQ(GetLastStageResultItemCounts().shown, 0);
}

// The result page's rows say what they count: each carries its word from the labels picture
// (K.O., officers, time, bonus, total), and the merit panel's figures theirs (weapon level,
// ranks left, title, merit).
TEST_F(StageResultTest, TheResultRowsAndTheMeritCarryTheirWordsFromTheLabelsPicture) {
  StartBattle();
  UseLabelsPicture();
  script.confirmDelay = 90;  // the rows come to rest before the first confirm
  ASSERT_EQ(Run(5), 0);

  using namespace stage_result;
  const auto rowAt = [&](int n, int x, int y) { return LabelRowAt(n, x, y); };
  // The score panel at rest at x 280, its rows at y 64, 96, 272, 312 and 360; the merit panel's
  // at y 88.
  int scoreFrames = 0, meritFrames = 0;
  for (int n = 0; n <= harness->Frames(); ++n) {
    const std::vector<int> rows = {rowAt(n, 408, 62), rowAt(n, 480, 238), rowAt(n, 408, 270),
                                   rowAt(n, 408, 310), rowAt(n, 408, 358)};
    // The rows slide in one after another: frames with all five at rest.
    if (std::count(rows.begin(), rows.end(), -1) > 0) continue;
    EXPECT_EQ(rows,
              (std::vector<int>{kLabelKos, kLabelOfficers, kLabelTime, kLabelBonus, kLabelTotal}))
        << "frame " << n;
    ++scoreFrames;
  }
  // The merit panel at rest at (280, 88).
  for (int n = 0; n <= harness->Frames(); ++n) {
    const std::vector<int> rows = {rowAt(n, 288, 132), rowAt(n, 440, 132), rowAt(n, 288, 160),
                                   rowAt(n, 288, 188)};
    if (std::count(rows.begin(), rows.end(), -1) > 0) continue;
    EXPECT_EQ(rows,
              (std::vector<int>{kLabelWeaponLevel, kLabelRanksLeft, kLabelTitle, kLabelMerit}))
        << "frame " << n;
    ++meritFrames;
  }
  EXPECT_GT(scoreFrames, 0);
  EXPECT_GT(meritFrames, 0);
}

// An item of a kind with levels shows its level beside the word for it; one of another kind
// shows neither.
TEST_F(StageResultTest, AnItemsLevelStandsBesideItsWord) {
  StartBattle();
  UseLabelsPicture();
  script.cancelItems = true;
  AddItemPickup(2, 1);   // kind 0
  AddItemPickup(20, 0);  // kind 2
  ASSERT_EQ(Run(5), 0);
  // The item panel at rest at (160, 168), its level's word at (392, 248); the item's status
  // above the panel at (400, 140).
  std::vector<int> levelWords;
  for (int n = script.pageFrames[0]; n < script.pageFrames[1]; ++n)
    if (LabelRowAt(n, 400, 140) >= stage_result::kLabelNew)
      levelWords.push_back(LabelRowAt(n, 392, 248));
  ASSERT_FALSE(levelWords.empty()) << "no item at rest";
  EXPECT_NE(std::find(levelWords.begin(), levelWords.end(), stage_result::kLabelLevel),
            levelWords.end());
  const int frames = static_cast<int>(levelWords.size());
  EXPECT_GT(std::count(levelWords.begin(), levelWords.end(), -1), 0) << frames;
}

TEST_F(StageResultTest, CancelOnTheFirstItemTakesTheRestAndKeptItemsOnlyCount) {
  StartBattle();
  script.cancelItems = true;
  SetItemLevel(2, 5);   // kind 0, owned higher than obtained: kept
  SetItemLevel(20, 0);  // kind 2, owned: kept
  SetItemLevel(14, 0);  // kind 1, owned lower: raised
  AddItemPickup(7, 3);  // new
  AddItemPickup(2, 1);
  AddItemPickup(20, 0);
  AddItemPickup(14, 2);
  const SaveRecord before = g_SaveData;
  EXPECT_EQ(Run(5), 0);
  EXPECT_EQ(Pages().front(), 0);
  EXPECT_EQ(GetLastStageResultItemCounts().shown, 4);
  EXPECT_EQ(GetLastStageResultItemCounts().owned, 2);
  EXPECT_EQ(GetItemLevel(7), 3);
  EXPECT_EQ(GetItemLevel(2), 5);
  EXPECT_EQ(GetItemLevel(20), before.itemLevels[20]);
  EXPECT_EQ(GetItemLevel(14), 2);
  // Each panel slides in (sound 1) 12 frames and out 12 frames: after the cancel no wait.
  const int itemsPage = script.pageFrames[0];
  std::vector<int> panels;
  for (int f : FramesOfSound(1))
    if (f > itemsPage && f < script.pageFrames[1]) panels.push_back(f);
  ASSERT_EQ(panels.size(), 4u);
  for (std::size_t i = 2; i < panels.size(); ++i) EXPECT_EQ(panels[i] - panels[i - 1], 24) << i;
  EXPECT_EQ(FramesOfSound(4).size() >= 4, true);
}

TEST_F(StageResultTest, TwoPlayersInTheStoryModeUploadEachBeforeTheirPagesThenNewOfficers) {
  StartBattle(2);
  GetPlayerBattleRecord(0).koCount = 11;
  GetPlayerBattleRecord(1).koCount = 22;
  AddItemPickup(7, 0);
  // Chapter 0 of kingdom 0 needs stage 32 after 54 and 29; its clear unlocks officers 4 and 28.
  BeginCampaignRecord(0);
  g_CampaignRecord.chapters[0].cleared = 3;
  SetOfficerUnlocked(4, 0);
  SetOfficerUnlocked(28, 0);
  SetCurrentStageId(32);
  SetPlayerGuardCount(1, 2);
  script.fileSelect = 1;
  EXPECT_EQ(Run(4), 1) << "the file select's 1";
  EXPECT_EQ(script.notes,
            (std::vector<std::string>{"upload", "page 0 0", "page 1 0", "page 2 0", "upload",
                                      "page 1 1", "page 2 1", "page 3 1", "page 4 1", "page 5 1"}));
  EXPECT_EQ(script.uploadKos, (std::vector<int>{11, 22}));
  EXPECT_EQ(script.fileSelects, 1);
  EXPECT_TRUE(script.saves.empty()) << "the story mode's file select saves";
  EXPECT_TRUE(HasStageResult(32));
}

// Ending without saving ends the screen, not the story: only the file select's 1 stops it.
TEST_F(StageResultTest, TheSaveQuestionsLoopOnNoAndEndWithoutSavingOnYes) {
  struct Case {
    const char* what;
    int kind;
    std::vector<int> answers;
    std::vector<int> saveResults;
    int fileSelect;
    int result;
    std::vector<int> asked;
    std::size_t saves;
    int fileSelects;
  } cases[] = {
      {"no, no, then yes and saved", 5, {0, 0, 1}, {1}, 0, 0, {476, 445, 446, 445}, 1, 0},
      {"no, then end without saving", 5, {0, 1}, {1}, 0, 0, {476, 445, 446}, 0, 0},
      {"story: no, end without saving: no file select",
       4,
       {0, 1},
       {1},
       1,
       0,
       {476, 445, 446},
       0,
       0},
      {"story: yes, the file select left with 0", 4, {1}, {1}, 0, 0, {476, 445}, 0, 1},
      {"a failed save asks whether to end", 5, {1, 1}, {-1}, 0, 0, {476, 445, 446}, 1, 0},
  };
  StartBattle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextBattle();
    script.answers = c.answers;
    script.saveResults = c.saveResults;
    script.fileSelect = c.fileSelect;
    EXPECT_EQ(Run(c.kind), c.result);
    EXPECT_EQ(script.asked, c.asked);
    EXPECT_EQ(script.saves.size(), c.saves);
    EXPECT_EQ(script.fileSelects, c.fileSelects);
    EXPECT_EQ(script.locks, (std::vector<int>{0, 1}));
  }
}

TEST_F(StageResultTest, AFastReplyLeavesConnectingUpASecondAndTimeOutsAreRetriedTwice) {
  StartBattle();
  EXPECT_EQ(Run(5), 0);
  ASSERT_EQ(script.uploadFrames.size(), 1u);
  EXPECT_GE(script.uploadFrames[0] - script.askedFrames[0], 60);

  NextBattle();
  script.polls = {2, 1, 2, 2, 1, 0};
  script.timedOut = true;
  EXPECT_EQ(Run(5), 0);
  EXPECT_EQ(script.uploadFrames.size(), 3u);
  EXPECT_EQ(std::count(script.asked.begin(), script.asked.end(), 476), 3);
  EXPECT_EQ(std::count(script.asked.begin(), script.asked.end(), -1), 0);
  EXPECT_EQ(Pages(), (std::vector<int>{1, 2, 5}));
  EXPECT_TRUE(App().closes.empty());
}

TEST_F(StageResultTest, AFailedExchangeOffersTheSuspendSaveAndClosesTheWindow) {
  struct Case {
    const char* what;
    std::vector<int> polls;
    bool timedOut;
    bool answer;
    std::size_t uploads;
    int dialogs;
  } cases[] = {
      {"a third time-out", {1}, true, true, 3, 2},
      {"a reply out of range", {2, 1}, false, true, 1, 1},
      {"no request pending", {4}, false, false, 1, 1},
  };
  StartBattle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextBattle();
    script.polls = c.polls;
    script.timedOut = c.timedOut;
    script.answers = {c.answer};
    ResetBattleEndSuspendImage();
    EXPECT_EQ(Run(5), 1);
    EXPECT_EQ(script.uploadFrames.size(), c.uploads);
    EXPECT_EQ(std::count(script.asked.begin(), script.asked.end(), -1), c.dialogs);
    EXPECT_EQ(std::count(script.asked.begin(), script.asked.end(), -2), 1);
    EXPECT_TRUE(script.pages.empty()) << "no stage result is shown";
    EXPECT_EQ(App().closes, std::vector<int>{1});
    EXPECT_EQ(g_OnlineHaltEntered, 1);
    if (c.answer) {
      EXPECT_EQ(script.saves, (std::vector<std::pair<int, int>>{{kSaveTaskSuspend, 1}}));
      EXPECT_EQ(script.locks, (std::vector<int>{0, 1}));
      EXPECT_TRUE(IsBattleEndSuspendImageCurrent()) << "built for this battle before it is saved";
    } else {
      EXPECT_TRUE(script.saves.empty());
    }
  }
}

TEST_F(StageResultTest, ARecordOutOfRangeIsNeverSent) {
  StartBattle();
  // The game's own upload on a session without a client: only the record's check can refuse.
  StageResultHooks hooks;
  hooks.lock = [](int) { return 1; };
  hooks.startSave = [](int, int) {};
  hooks.runSave = [] { return 1; };
  hooks.asked = [](int message) {
    g_script->asked.push_back(message);
    if (message == -1) {
      g_script->errorAtDialog = g_OnlineSession->GetLastError();
      g_OnlineSession->errorKind = kErrorHttpStatus;
      g_OnlineSession->errorCode = 401;
    }
  };
  SetStageResultHooks(hooks);
  GetPlayerGuardSetup(0).koCount = 1000;
  EXPECT_EQ(Run(5), 1);
  EXPECT_EQ(script.errorAtDialog, kCodeStageRecordRange);
  EXPECT_EQ(script.asked, (std::vector<int>{476, -1, -2}));
  EXPECT_EQ(App().closes, std::vector<int>{1});
}

TEST_F(StageResultTest, TheScreenEndsWithTheFatalPathsCloseAndDrawsNoFurtherFrame) {
  StartBattle();
  script.polls = {1};
  script.answers = {0};
  int framesAtClose = -1;
  static int* s_framesAtClose = nullptr;
  s_framesAtClose = &framesAtClose;
  StageResultHooks hooks;
  // The close is sent last: the count of frames when the screen returns is the count then.
  hooks.upload = [](const std::uint8_t*) { return 0; };
  hooks.poll = [](std::uint8_t*) { return 1; };
  hooks.timedOut = [] { return false; };
  hooks.asked = [](int message) {
    if (message == -1) {
      g_OnlineSession->errorKind = kErrorHttpStatus;
      g_OnlineSession->errorCode = 401;
    }
    if (message == -2) {
      g_MessageWindow->yesNoCursor = 1;
      *s_framesAtClose = g_script->harness->Frames();
    }
  };
  SetStageResultHooks(hooks);
  EXPECT_EQ(Run(5), 1);
  ASSERT_EQ(App().closes, std::vector<int>{1});
  // After the answer the box closes (8 frames) no further: the last frame is the answer's.
  EXPECT_LT(harness->Frames() - framesAtClose, 40);
  const int last = harness->Frames();
  EXPECT_GT(harness->Frame(last - 1).drawCount, 0u);
  EXPECT_EQ(harness->Frame(last).drawCount, 0u) << "nothing drawn after the close";
  s_framesAtClose = nullptr;
}

}  // namespace

namespace {

TEST_F(StageResultTest, TheWeaponPageCannotBeLeftWhileTheGradeCrossFadeRuns) {
  StartBattle();
  SetOfficerMerit(3, 300);  // the reply's merit: no rank change on the result page
  const int weapon = GetOfficerStat5(3);
  SetOfficerExp(weapon, 5000);
  GetPlayerBattleRecord(0).battleExp = 17000;  // 22000: grades 0 -> 2 at the confirm
  EXPECT_EQ(Run(5), 0);
  EXPECT_EQ(Pages(), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(GetOfficerExp(weapon), 22000);
  int levelUp = -1;
  for (int f : FramesOfSound(5))
    if (f > script.pageFrames[1]) levelUp = f;
  ASSERT_GT(levelUp, 0);
  // 32 frames of cross-fade, then the panel (12) and the banner (16) leave.
  EXPECT_GE(script.pageFrames[2] - levelUp, 32 + 12 + 16);
}

}  // namespace

namespace {

// The weapon page's power and hits stand under their words: bytes 4 and 2 of the weapon's row,
// and 0 when the weapon table holds no row for it, as on the weapon card.
TEST_F(StageResultTest, TheWeaponPageShowsPowerAndHitsFromTheWeaponRowOrZero) {
  StartBattle();
  harness->KeepDrawRecords(true);
  const int weapon = GetOfficerStat5(3);
  // The character a glyph 12 wide of frame n at design (x, y) shows, or 0.
  const auto glyphAt = [&](int n, int x, int y) -> char {
    for (const auto& d : harness->Draws(n)) {
      if (d.call.kind != platform::d3d9::DrawKind::PrimitiveUP || d.call.vertexCount != 4 ||
          d.call.stride < 28)
        continue;
      const auto bytes = state->Draws().Vertices(d);
      float xy[2], far[2], uv[2];
      std::memcpy(xy, bytes.data(), 8);
      std::memcpy(far, bytes.data() + 3 * d.call.stride, 8);
      std::memcpy(uv, bytes.data() + 20, 8);
      const AppView& view = CurrentAppView();
      if (std::abs(xy[0] / view.scale2dX - x) > 1 || std::abs(xy[1] / view.scale2dY - y) > 1 ||
          std::lround((far[0] - xy[0]) / view.scale2dX) != 12)
        continue;
      // The font's 16-texel cells, eight a row from 0x20, in a 128-texel picture.
      const int column = static_cast<int>(uv[0] * 128.0f + 1.0f) / 16;
      const int row = static_cast<int>(uv[1] * 128.0f + 1.0f) / 16;
      return static_cast<char>(0x20 + 8 * row + column);
    }
    return 0;
  };
  struct Case {
    bool table;
    std::string power, hits;
  } cases[] = {{false, "+ 0", "0"}, {true, "+ 7", "3"}};
  std::vector<std::uint8_t> rows(std::size_t{kWeaponDataRows} * kWeaponRowBytes, 0);
  rows[std::size_t(weapon * 10) * kWeaponRowBytes + 4] = 7;
  rows[std::size_t(weapon * 10) * kWeaponRowBytes + 2] = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table ? "with the weapon's row" : "without a weapon table");
    NextBattle();
    if (c.table) SetWeaponTables(rows.data(), rows.size(), nullptr, 0);
    SetOfficerExp(weapon, 900);  // level 0
    EXPECT_EQ(Run(5), 0);
    SetWeaponTables(nullptr, 0, nullptr, 0);
    // The panel at rest at (40, 112): its experience from (232, 160), power from (232, 296),
    // hits at (292, 296).
    int rest = 0;
    for (int n = script.pageFrames[1]; n < script.pageFrames[2]; ++n) {
      if (glyphAt(n, 232 + 12 * 4, 160) != '0') continue;
      ++rest;
      const std::string power = {glyphAt(n, 232, 296), glyphAt(n, 244, 296), glyphAt(n, 256, 296)};
      EXPECT_EQ(power, c.power) << "frame " << n;
      EXPECT_EQ(std::string(1, glyphAt(n, 292, 296)), c.hits) << "frame " << n;
    }
    EXPECT_GT(rest, 0);
  }
}

TEST_F(StageResultTest, TheScoreCountTicksOnTheFirstOfEveryThreeCountingFrames) {
  StartBattle();
  SetOfficerMerit(3, 300);
  // Two steps up, two down (the time term counts down from 0), then the frame that ends it.
  script.reply = {8, 0, -8, 0, 0, 300, 0, 0, 0, 0, 0, 0};
  script.confirmDelay = 200;
  EXPECT_EQ(Run(5), 0);
  std::vector<int> ticks;
  for (int f : FramesOfSound(6))
    if (f > script.pageFrames[0] && f < script.pageFrames[0] + 200) ticks.push_back(f);
  ASSERT_EQ(ticks.size(), 2u) << "four counting frames before the first confirm";
  EXPECT_EQ(ticks[1] - ticks[0], 3);
}

}  // namespace

namespace {

TEST_F(StageResultTest, TheClosingSaveRebuildsABattleEndImageOfAnEarlierBattleOnly) {
  StartBattle();
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "built for an earlier battle" : "built for this battle");
    NextBattle();
    script.polls = {4};
    SetBattleElapsedFrames(1000);
    BuildBattleEndSuspendImage();
    g_BattleEndSaveImage.officers[2].merit = 999;  // marks the image as built
    if (earlier) SetBattleElapsedFrames(2000);
    EXPECT_EQ(Run(5), 1);
    ASSERT_EQ(script.saves, (std::vector<std::pair<int, int>>{{kSaveTaskSuspend, 1}}));
    EXPECT_EQ(g_BattleEndSaveImage.officers[2].merit == 999, !earlier);
    EXPECT_TRUE(IsBattleEndSuspendImageCurrent());
  }
}

}  // namespace
