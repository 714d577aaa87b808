// The file select run frame by frame: the rows it opens on, cursor and page moves at both ends,
// choosing in load mode, saving, refusing and leaving in save mode with the quit question; and
// the row summaries read from story files, every value that picks a picture bounded.
#include "ui/file_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/state/campaign_progress.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "online/online_session.h"
#include "save/save_file.h"
#include "save/testing/save_file_faults.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"
#include "ui/menu_music.h"
#include "ui/menu_screen_test_fixture.h"

namespace ui_testing {
namespace {

using save_testing::SaveWriteStep;

namespace fs = std::filesystem;

constexpr int kFirstInput = 50;  // the rows have slid in by then
constexpr int kKindByte = 0, kCountByte = 2, kChapters = 4, kResults = 24;

void SetClearTime(std::uint8_t* record, int result, std::uint32_t frames) {
  std::memcpy(record + kResults + 20 * result + 12, &frames, 4);
}

class FileSelectTest : public MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    // Each file names itself in its selected-stage byte, so the working record shows which
    // one was loaded.
    BeginCampaignRecord(8);
    for (int f = 0; f < kStoryFiles; ++f) {
      GetStoryFile(f)[kKindByte] = 8;
      GetStoryFile(f)[kCampaignSelectedStage] = static_cast<std::uint8_t>(100 + f);
    }
  }
  void TearDown() override {
    LockSaveFile(0);
    faults.Clear();
    g_OnlineSessionStarted = 0;
    g_OnlineSession = nullptr;
    BeginCampaignRecord(8);
    MenuScreenTest::TearDown();
  }
  save_testing::SaveFileFaults faults;
  void Use(std::initializer_list<int> files) {
    for (int f : files) GetStoryFile(f)[kKindByte] = 1;
  }
  // Save mode needs the account that names the save file; the file holds the record as it is.
  void LogIn() {
    session = std::make_unique<OnlineSession>();
    std::memcpy(session->accountId, "player01", 8);
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
    savePath = folder / "data/VEMO/Orvantide 3/Savedata/player01.dat";
    SaveRecord image = g_SaveData;
    SealSaveImage(&image);
    fs::create_directories(fs::path(savePath).parent_path());
    std::ofstream(savePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(&image), sizeof image);
    saved = SaveFileBytes();
  }
  std::vector<std::uint8_t> SaveFileBytes() const {
    std::ifstream in(savePath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::optional<int> Run(int loadMode) {
    return harness->Run([loadMode] { return RunFileSelectScreen(loadMode); });
  }
  // The story file loaded into the working record, -1 when none was.
  static int LoadedFile() {
    const int f = GetCampaignProgress()[kCampaignSelectedStage];
    return f >= 100 ? f - 100 : -1;
  }
  // The empty-row label of the window's row k (0..2) on frame f.
  bool EmptyLabelOnRow(int f, int k) const {
    return !DrawsAt(f, 72 + 168, 76 + 112 * k + 40, 192, 24).empty();
  }
  // The glyphs message 451 lays out in the question's window.
  static std::vector<std::uint8_t> QuitQuestionGlyphs() {
    SetupMessageWindow(20, 20, 130, 162, 0xFFFE, 380, 124);
    SetMessageWindowTextArea(20, 20, 380, 124);
    const int n = SetMessageWindowText(g_UiMessages[451]);
    return {&g_MessageWindow->textGlyphs[0][0], &g_MessageWindow->textGlyphs[n][0]};
  }
  static std::vector<std::uint8_t> ShownGlyphs() {
    const MessageWindow* w = g_MessageWindow;
    return {&w->textGlyphs[0][0], &w->textGlyphs[w->glyphCount][0]};
  }

  std::unique_ptr<OnlineSession> session;
  std::string savePath;
  std::vector<std::uint8_t> saved;  // the file's bytes before the screen
};

TEST_F(FileSelectTest, TheLastFileOpensTheListOnItsRowAndAFileBeyondTheListOnRowZero) {
  Use({97, 99});  // 98 stays unused
  *GetLastStoryFileIndex() = 99;
  harness->Press(kFirstInput, INPUT_CONFIRM);
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(GetMenuBgmTrack(), 30);
  EXPECT_EQ(LoadedFile(), 99);
  // Rows 97..99 in the window: only the middle one is empty.
  EXPECT_FALSE(EmptyLabelOnRow(kFirstInput - 1, 0));
  EXPECT_TRUE(EmptyLabelOnRow(kFirstInput - 1, 1));
  EXPECT_FALSE(EmptyLabelOnRow(kFirstInput - 1, 2));
  // The confirm sounds 2 and blinks for 48 frames before the load.
  EXPECT_EQ(harness->Frame(kFirstInput).sounds, std::vector<int>{2});

  // Only a crafted save names a file past 99: the list opens on file 0 (rows 0..2).
  Use({0, 2});
  *GetLastStoryFileIndex() = 200;
  EXPECT_EQ(Run(1), 0);
  EXPECT_EQ(LoadedFile(), 0);
  EXPECT_TRUE(EmptyLabelOnRow(kFirstInput - 1, 1));
  EXPECT_FALSE(EmptyLabelOnRow(kFirstInput - 1, 2));
}

TEST_F(FileSelectTest, MovesStopAtBothEndsAndPagesGoThreeOrToTheEnd) {
  struct Case {
    int last;
    std::uint32_t key;
    int want;
  } cases[] = {
      {98, INPUT_PAGE_RIGHT, 99}, {1, INPUT_PAGE_LEFT, 0}, {0, INPUT_PAGE_RIGHT, 3},
      {50, INPUT_PAGE_LEFT, 47},  {99, INPUT_DOWN, 99},    {0, INPUT_UP, 0},
      {5, INPUT_UP, 4},           {96, INPUT_DOWN, 97},
  };
  for (int f = 0; f < kStoryFiles; ++f) GetStoryFile(f)[kKindByte] = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.last << " key " << c.key);
    *GetLastStoryFileIndex() = static_cast<std::uint16_t>(c.last);
    harness->ClearScript();
    harness->Press(kFirstInput, c.key);
    harness->Press(kFirstInput + 20, INPUT_CONFIRM);
    EXPECT_EQ(Run(1), 0);
    EXPECT_EQ(LoadedFile(), c.want);
    // Each move sounds 0; a move refused at an end is silent.
    EXPECT_EQ(harness->FrameOfSound(0), c.want != c.last ? kFirstInput : -1);
  }
}

TEST_F(FileSelectTest, AnUnusedFileInLoadModeOnlyBuzzes) {
  Use({4, 6});
  *GetLastStoryFileIndex() = 5;
  harness->Press(kFirstInput, INPUT_CONFIRM);
  harness->Press(kFirstInput + 10, INPUT_CANCEL);
  EXPECT_EQ(Run(1), 2);
  EXPECT_EQ(harness->Frame(kFirstInput).sounds, std::vector<int>{7});
  EXPECT_EQ(harness->Frame(kFirstInput + 10).sounds, std::vector<int>{4});
  EXPECT_EQ(harness->FrameOfSound(2), -1);
  EXPECT_EQ(LoadedFile(), -1);
}

TEST_F(FileSelectTest, LeavingSaveModeAsksAndNoReturnsToTheListYesLeavesWithoutSaving) {
  LogIn();
  Use({0});
  const std::vector<std::uint8_t> before(GetStoryFile(0), GetStoryFile(0) + kCampaignRecordSize);
  // Cancel, answer no (the cursor starts on it); cancel again, move to yes and confirm.
  harness->Press(kFirstInput, INPUT_CANCEL);
  harness->Press(kFirstInput + 20, INPUT_CONFIRM);
  harness->Press(kFirstInput + 40, INPUT_CANCEL);
  harness->Press(kFirstInput + 60, INPUT_LEFT);
  harness->Press(kFirstInput + 70, INPUT_CONFIRM);
  EXPECT_EQ(Run(0), 2);
  EXPECT_EQ(harness->Frame(0).musicTrack, 27);
  EXPECT_EQ(harness->Frame(kFirstInput).sounds, std::vector<int>{4});
  EXPECT_EQ(harness->Frame(kFirstInput + 40).sounds, std::vector<int>{4});
  EXPECT_EQ(harness->Frames(), kFirstInput + 70 + 1 + 16 + 2);
  EXPECT_EQ(ShownGlyphs(), QuitQuestionGlyphs());
  // Nothing was written.
  EXPECT_EQ(SaveFileBytes(), saved);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), GetStoryFile(0)));
}

TEST_F(FileSelectTest, SavingWritesTheStoryIntoTheChosenFileAndRefreshesItsRow) {
  LogIn();
  *GetLastStoryFileIndex() = 7;
  GetCampaignProgress()[kKindByte] = 3;
  harness->Press(kFirstInput, INPUT_CONFIRM);
  // The "saved" notice waits for a button.
  for (int f = kFirstInput + 20; f < 400; f += 10) harness->Press(f, INPUT_CONFIRM);
  EXPECT_EQ(Run(0), 0);
  const std::vector<std::uint8_t> bytes = SaveFileBytes();
  ASSERT_EQ(bytes.size(), sizeof(SaveRecord));
  EXPECT_EQ(bytes[offsetof(SaveRecord, storyFiles) + 7 * kCampaignRecordSize], 3);
  EXPECT_EQ(GetStoryFile(7)[kKindByte], 3);
  // The confirm and the refreshed list each sound 2.
  int twos = 0;
  for (int f = 0; f <= harness->Frames(); ++f)
    twos += static_cast<int>(
        std::count(harness->Frame(f).sounds.begin(), harness->Frame(f).sounds.end(), 2));
  EXPECT_EQ(twos, 2);
  EXPECT_EQ(g_SaveLocked, 1);
}

// The save task's overwrite question answered no, or a write that fails: the quit question
// follows, and yes leaves with the file as it was.
TEST_F(FileSelectTest, ARefusedOrFailedSaveLeadsToTheQuitQuestion) {
  LogIn();
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    Use({0});
    *GetLastStoryFileIndex() = fail ? 1 : 0;
    faults.failAt = fail ? SaveWriteStep::kWrite : SaveWriteStep::kNone;
    harness->ClearScript();
    // No to the overwrite question and a confirm of the notice that follows; or, while the
    // write runs, a confirm that does nothing and one of the failure notice. Then yes.
    for (int f : {kFirstInput, kFirstInput + 50, kFirstInput + 80})
      harness->Press(f, INPUT_CONFIRM);
    harness->Press(kFirstInput + 130, INPUT_LEFT);
    harness->Press(kFirstInput + 140, INPUT_CONFIRM);
    EXPECT_EQ(Run(0), 2);
    EXPECT_EQ(harness->Frames(), kFirstInput + 140 + 1 + 16 + 2);
    EXPECT_EQ(harness->FrameOfSound(2), kFirstInput);
    EXPECT_EQ(ShownGlyphs(), QuitQuestionGlyphs());
    EXPECT_EQ(SaveFileBytes(), saved);
  }
}

TEST_F(FileSelectTest, RowSummariesReadTheLatestChapterAndBoundEveryPicturingValue) {
  std::uint8_t* r = GetStoryFile(3);
  r[kKindByte] = 1;
  r[kCountByte] = 2;
  r[kChapters + 0] = 3, r[kChapters + 1] = 1;
  r[kChapters + 6] = 12, r[kChapters + 7] = 1;  // entry 3, the latest cleared one
  r[kResults + 20 * 1 + 0] = 20;                // the last result's stage and officer
  r[kResults + 20 * 1 + 1] = 17;
  SetClearTime(r, 0, 3600 * 60 + 59);
  SetClearTime(r, 1, 60 * 61);
  SetClearTime(r, 2, 60 * 1000);  // beyond the count: not counted
  FileRowSummary s;
  BuildFileRowSummary(3, &s);
  EXPECT_TRUE(s.used);
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(s.valueA, 7);  // battle row 12 in the display tables
  EXPECT_EQ(s.valueB, 12);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.playSeconds, 3600 + 61);
  EXPECT_EQ(s.officer, 17);
  EXPECT_EQ(s.battle, FindBattleOfStage(20));

  // The tenth chapter of kinds 0..2 reads the second variant.
  r[kKindByte] = 2;
  r[kChapters + 18] = 16, r[kChapters + 19] = 1;
  BuildFileRowSummary(3, &s);
  EXPECT_EQ(s.valueA, 12);
  EXPECT_EQ(s.valueB, 56);

  // Out of range: kind 7 at most, stage 0 for a chapter stage past the tables, 1..18 results,
  // officer 45 at most, the battle of stage 88 at most.
  std::memset(r, 0xFF, kCampaignRecordSize);
  r[kKindByte] = 200;
  r[kChapters + 18] = 250;
  r[kCountByte] = 0;
  BuildFileRowSummary(3, &s);
  EXPECT_EQ(s.kind, 7);
  EXPECT_EQ(s.valueA, 0);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.officer, 45);
  EXPECT_EQ(s.battle, FindBattleOfStage(88));
  r[kCountByte] = 99;
  BuildFileRowSummary(3, &s);
  EXPECT_EQ(s.count, 18);
  // 18 results of 2^32 - 1 frames are far beyond the cap.
  EXPECT_EQ(s.playSeconds, 97200);

  char text[16];
  FormatPlayTime(s.playSeconds, text);
  EXPECT_STREQ(text, "1620'00");
  FormatPlayTime(61, text);
  EXPECT_STREQ(text, "   1'01");
  FormatPlayTime(1 << 30, text);
  EXPECT_STREQ(text, "1620'00");

  // Without any cleared chapter the summary is of stage 0.
  std::memset(r, 0, kCampaignRecordSize);
  BuildFileRowSummary(3, &s);
  EXPECT_EQ(s.valueA, 0);
  EXPECT_EQ(s.valueB, 0);
}

}  // namespace
}  // namespace ui_testing
