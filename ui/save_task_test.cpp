// The save task stepped frame by frame with scripted answers, a manual clock and the save folder
// in a temporary data folder: loads, saves and the start-up check with and without a file, the
// questions and notices each case shows, the backup and its use, failures at every write step
// and what standard error says of them, an end of the program in the middle of a save, the names
// account ids give the file, the data folder, and free space.
#include "ui/save_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/testing/headless_sound.h"
#include "battle/state/battle_end_image.h"
#include "online/online_session.h"
#include "platform/base/clock.h"
#include "platform/testing/environment_guard.h"
#include "platform/testing/temp_folder.h"
#include "save/save_file.h"
#include "save/save_options.h"
#include "save/testing/save_file_faults.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_test_fixture.h"

namespace ui_testing {
namespace {

using save_testing::SaveWriteStep;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kFrameNs = 17'000'000;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}
Bytes ImageBytes(const SaveRecord& r) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
  return {p, p + sizeof r};
}

// What a prompt of the task showed: a question or a notice, and its text's glyphs.
struct Shown {
  bool question;
  std::vector<std::uint8_t> glyphs;
};

class SaveTaskTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    audio_testing::TakeSystemSounds();
    environment.Set("XDG_DATA_HOME", temp / "data");
    environment.Set("XDG_CONFIG_HOME", temp / "config");
    fs::create_directories(temp / "data");
    platform::UseManualClock(true);
    session = std::make_unique<OnlineSession>();
    SetAccount("player01");
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
    faults.Clear();
    ResetSaveData();
    folder = temp / "data/VEMO/Orvantide 3/Savedata/";
    path = folder + "player01.dat";
  }
  void TearDown() override {
    LockSaveFile(0);
    faults.Clear();
    g_OnlineSessionStarted = 0;
    g_OnlineSession = nullptr;
    platform::UseManualClock(false);
    UiTest::TearDown();
  }
  void SetAccount(const std::string& id) {
    std::memset(session->accountId, 0, sizeof session->accountId);
    std::memcpy(session->accountId, id.data(), std::min(id.size(), kOnlineIdMax));
  }

  // A valid image unlike the defaults, written as the save file.
  SaveRecord WriteValidFile(std::uint32_t merit = 4321) {
    SaveRecord image = g_SaveData;
    image.officers[0].merit = merit;
    SealSaveImage(&image);
    fs::create_directories(folder);
    WriteBytes(path, ImageBytes(image));
    return image;
  }
  // The image a save of this kind writes now.
  static SaveRecord ExpectedImage(int kind, int arg = 0) {
    SaveRecord image;
    BuildSaveImage(kind, &image, arg);
    SealSaveImage(&image);
    return image;
  }

  // Runs a started task to its end: each frame the scripted input, the window's step, the task,
  // and 17 ms. Questions take the next answer (yes: the cursor moved left, then confirm; no:
  // confirm on the cursor's start); notices are confirmed.
  int Run(std::vector<bool> answers = {}) {
    shown.clear();
    windowEverOpen = false;
    int last = 0;
    std::size_t next = 0;
    for (int frame = 0; frame < 1000; ++frame) {
      std::uint32_t press = 0;
      const bool open = GetMessageWindowState() == kWindowOpen;
      windowEverOpen = windowEverOpen || GetMessageWindowState() != kWindowClosed;
      const int now = !open                                  ? 0
                      : GetYesNoState() == kYesNoAsking      ? 1
                      : GetButtonWaitState() == kWaitWaiting ? 2
                                                             : 0;
      if (now && now != last) {
        const MessageWindow* w = g_MessageWindow;
        shown.push_back({now == 1, {&w->textGlyphs[0][0], &w->textGlyphs[w->glyphCount][0]}});
      }
      last = now;
      if (now == 1) {
        const bool yes = next < answers.size() ? answers[next] : true;
        if (yes && g_MessageWindow->yesNoCursor == 1) {
          press = kMenuLeft;
        } else {
          press = kMenuConfirm;
          ++next;
        }
      } else if (now == 2) {
        press = kMenuConfirm;
      }
      g_InputPressed = press;
      UpdateMessageWindow();
      const int result = RunSaveDataTask();
      g_InputPressed = 0;
      platform::AdvanceManualClock(kFrameNs);
      if (result != 0) return result;
    }
    ADD_FAILURE() << "the task did not end";
    return 0;
  }
  int RunTask(int kind, std::vector<bool> answers = {}, int quiet = 0, int arg = 0) {
    StartSaveDataTask(kind, 0, arg, quiet, 0);
    return Run(std::move(answers));
  }

  // The glyphs the task's window shows for messages a and b.
  static std::vector<std::uint8_t> Glyphs(int a, int b = kSaveNoMessage) {
    std::string text = GetSaveTaskMessage(a);
    if (b != kSaveNoMessage) text += std::string("\n") + GetSaveTaskMessage(b);
    const int n = SetMessageWindowText(text.c_str());
    return {&g_MessageWindow->textGlyphs[0][0], &g_MessageWindow->textGlyphs[n][0]};
  }
  ::testing::AssertionResult Showed(std::vector<Shown> want) {
    if (want.size() != shown.size())
      return ::testing::AssertionFailure() << shown.size() << " prompts, not " << want.size();
    for (std::size_t i = 0; i < want.size(); ++i)
      if (want[i].question != shown[i].question || want[i].glyphs != shown[i].glyphs)
        return ::testing::AssertionFailure() << "prompt " << i << " differs";
    return ::testing::AssertionSuccess();
  }
  static Shown Question(int a, int b = kSaveNoMessage) { return {true, Glyphs(a, b)}; }
  static Shown Notice(int a) { return {false, Glyphs(a)}; }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  audio_testing::HeadlessSound sound_;
  platform::testing::EnvironmentGuard environment;
  platform::testing::TempFolder temp;
  std::unique_ptr<OnlineSession> session;
  save_testing::SaveFileFaults faults;
  std::string folder, path;
  std::vector<Shown> shown;
  bool windowEverOpen = false;
};

TEST_F(SaveTaskTest, TheMessagesAreTheHelpLinesThenTheSaveMessages) {
  EXPECT_STREQ(GetSaveTaskMessage(9), g_HelpLines[91]);
  EXPECT_STREQ(GetSaveTaskMessage(17), "ゲームデータの保存に失敗しました。");
  EXPECT_STREQ(GetSaveTaskMessage(32), g_SaveMessages[18]);
  EXPECT_STREQ(GetSaveTaskMessage(99), "");
}

TEST_F(SaveTaskTest, WithoutAFileLoadSaysSoCheckIsSilentAndSaveCreatesItOnYes) {
  EXPECT_EQ(RunTask(kSaveTaskLoad), -1);
  EXPECT_TRUE(Showed({Notice(9)}));

  EXPECT_EQ(RunTask(kSaveTaskStartUpCheck), -1);
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(windowEverOpen);

  // No: nothing is made.
  EXPECT_EQ(RunTask(kSaveTaskSave, {false}), -1);
  EXPECT_TRUE(Showed({Question(9, 24), Notice(11)}));
  EXPECT_TRUE(FolderEntries().empty());

  audio_testing::TakeSystemSounds();
  g_SaveData.officers[3].merit = 777;
  const SaveRecord expected = ExpectedImage(kSaveTaskSave);
  EXPECT_EQ(RunTask(kSaveTaskSave, {true}), 1);
  EXPECT_TRUE(Showed({Question(9, 24), Notice(19)}));
  // The cursor moved to yes, then the answer.
  const std::vector<int> sounds = audio_testing::TakeSystemSounds();
  const std::vector<int> moveThenConfirm = {0, 3};
  EXPECT_NE(
      std::search(sounds.begin(), sounds.end(), moveThenConfirm.begin(), moveThenConfirm.end()),
      sounds.end())
      << ::testing::PrintToString(sounds);
  EXPECT_EQ(ReadBytes(path), ImageBytes(expected));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"player01.dat"});
  EXPECT_EQ(std::memcmp(&g_SaveDataBackup, &expected, sizeof expected), 0);
  EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  EXPECT_EQ(g_SaveIo.file, INVALID_HANDLE_VALUE);
}

TEST_F(SaveTaskTest, AFileOneByteLongIsOverwrittenBySavesAndDamagedToLoads) {
  WriteValidFile();
  Bytes long_ = ReadBytes(path);
  long_.push_back(0);
  WriteBytes(path, long_);
  const SaveRecord working = g_SaveData;

  EXPECT_EQ(RunTask(kSaveTaskLoad), -1);
  EXPECT_TRUE(Showed({Question(26), Notice(21)}));
  EXPECT_EQ(std::memcmp(&g_SaveData, &working, sizeof working), 0);

  // Kind 5 with a stored suspend asks before overwriting.
  *IsSuspendPresent() = 1;
  const SaveRecord expected = ExpectedImage(kSaveTaskSuspend);
  EXPECT_EQ(RunTask(kSaveTaskSuspend, {true}), 1);
  EXPECT_TRUE(Showed({Question(8, 25), Notice(19)}));
  EXPECT_EQ(ReadBytes(path), ImageBytes(expected));
  // The file it replaced fails its check: it is not kept as the backup.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"player01.dat"});
}

// A save keeps the file it replaces as the backup only when that file passes its check; when
// the save file is damaged, a good backup is loaded in its place (standard error says so), and
// the next save keeps it.
TEST_F(SaveTaskTest, ADamagedSaveFileNeverReplacesAGoodBackupWhichIsLoadedInItsPlace) {
  const SaveRecord first = WriteValidFile(111);
  g_SaveData.officers[0].merit = 222;
  EXPECT_EQ(RunTask(kSaveTaskSave, {}, 1), 1);  // quiet, as on leaving the settings menu
  const std::string backup = folder + "player01.bak";
  ASSERT_EQ(ReadBytes(backup), ImageBytes(first));
  Bytes bytes = ReadBytes(path);
  for (std::size_t at : {10, 2000, 40000}) bytes[at] ^= 0x5A;
  WriteBytes(path, bytes);

  ResetSaveData();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTask(kSaveTaskStartUpCheck), 1);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(std::memcmp(&g_SaveData, &first, sizeof first), 0);
  EXPECT_EQ(std::memcmp(&g_SaveDataBackup, &first, sizeof first), 0);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find(path), std::string::npos) << said;
  EXPECT_NE(said.find(backup), std::string::npos) << said;

  ResetSaveData();
  EXPECT_EQ(RunTask(kSaveTaskLoad, {true}), 1);
  EXPECT_TRUE(Showed({Question(26), Notice(20)}));
  EXPECT_EQ(std::memcmp(&g_SaveData, &first, sizeof first), 0);

  // The next save replaces the damaged file and leaves the good backup as it was.
  ::testing::internal::CaptureStderr();
  g_SaveData.officers[0].merit = 333;
  const SaveRecord next = ExpectedImage(kSaveTaskSave);
  EXPECT_EQ(RunTask(kSaveTaskSave, {}, 1), 1);
  EXPECT_EQ(ReadBytes(path), ImageBytes(next));
  EXPECT_EQ(ReadBytes(backup), ImageBytes(first));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A damaged backup stands in for nothing: the data is damaged, as without one.
  WriteBytes(path, bytes);
  Bytes broken = ReadBytes(backup);
  broken[500] ^= 1;
  WriteBytes(backup, broken);
  ResetSaveData();
  const SaveRecord working = g_SaveData;
  EXPECT_EQ(RunTask(kSaveTaskLoad, {true}), -1);
  EXPECT_TRUE(Showed({Question(26), Notice(21)}));
  EXPECT_EQ(std::memcmp(&g_SaveData, &working, sizeof working), 0);
}

// The damaged-data notice, the longest line the task shows, wraps inside its box: no glyph
// reaches past the box's inner edge, and no line starts with the full stop.
TEST_F(SaveTaskTest, TheDamagedDataNoticeWrapsInsideItsBox) {
  WriteValidFile();
  Bytes bytes = ReadBytes(path);
  bytes[100] ^= 1;
  WriteBytes(path, bytes);
  EXPECT_EQ(RunTask(kSaveTaskLoad, {true}), -1);
  ASSERT_EQ(shown.size(), 2u);
  const std::vector<std::uint8_t> glyphs = shown[1].glyphs;
  // What a glyph shows, without where: the sprite but its two corners.
  auto look = [](const std::uint8_t* g) {
    std::vector<std::uint8_t> v(g, g + 40);
    v.insert(v.end(), g + 44, g + 56);
    v.insert(v.end(), g + 60, g + 64);
    return v;
  };
  ASSERT_EQ(SetMessageWindowText("。"), 1);
  const std::vector<std::uint8_t> fullStop = look(g_MessageWindow->textGlyphs[0]);
  int lines = 0, lastY = -1;
  for (std::size_t at = 0; at + 64 <= glyphs.size(); at += 64) {
    const Rect r = SpriteRect(&glyphs[at]);
    SCOPED_TRACE(at / 64);
    EXPECT_GE(r.x0, 100 + 20);
    EXPECT_LE(r.x1, 100 + 440 - 20);
    if (r.y0 != lastY) {
      ++lines;
      EXPECT_NE(look(&glyphs[at]), fullStop) << "line " << lines;
      lastY = r.y0;
    }
  }
  EXPECT_EQ(lines, 3);
}

TEST_F(SaveTaskTest, OverwritingAsksOnlyForAStoredSuspendOrAStoryFileInUse) {
  struct Case {
    int kind, arg;
    std::uint8_t suspend, storyByte;
    bool asks;
  } cases[] = {
      {kSaveTaskSuspend, 0, 1, 8, true},   {kSaveTaskSuspend, 0, 0, 8, false},
      {kSaveTaskSave, 0, 1, 8, false},     {kSaveTaskNewStory, 5, 0, 0, true},
      {kSaveTaskNewStory, 5, 0, 8, false}, {kSaveTaskTeamChanged, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.suspend * 10 + (c.storyByte == 8));
    WriteValidFile();
    ResetSaveData();
    *IsSuspendPresent() = c.suspend;
    GetStoryFile(c.arg)[0] = c.storyByte;
    audio_testing::TakeSystemSounds();
    EXPECT_EQ(RunTask(c.kind, {true}, 0, c.arg), 1);
    if (c.asks)
      EXPECT_TRUE(Showed({Question(8, 25), Notice(19)}));
    else
      EXPECT_TRUE(Showed({Notice(19)}));
    // A new story's save refreshes the file select, which sounds 2.
    const std::vector<int> sounds = audio_testing::TakeSystemSounds();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 2), c.kind == kSaveTaskNewStory ? 1 : 0);
  }
  // Answered no: message 11, the file stays.
  const SaveRecord old = WriteValidFile(55);
  *IsSuspendPresent() = 1;
  EXPECT_EQ(RunTask(kSaveTaskSuspend, {false}), -1);
  EXPECT_TRUE(Showed({Question(8, 25), Notice(11)}));
  EXPECT_EQ(ReadBytes(path), ImageBytes(old));
}

TEST_F(SaveTaskTest, AQuietSaveShowsNothingAndEndsAfterTheProgressTime) {
  WriteValidFile();
  *IsSuspendPresent() = 1;
  const SaveRecord expected = ExpectedImage(kSaveTaskSave);
  const DWORD start = timeGetTime();
  EXPECT_EQ(RunTask(kSaveTaskSave, {}, 1), 1);
  EXPECT_GT(timeGetTime() - start, kSaveMessageMs);
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(windowEverOpen);
  EXPECT_EQ(g_SaveTaskQuiet, 0);
  EXPECT_EQ(ReadBytes(path), ImageBytes(expected));

  // Quiet and without room: it ends at once, showing nothing (standard error says why).
  fs::remove(path);
  faults.freeUnits = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTask(kSaveTaskSave, {}, 1), -1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(SaveTaskTest, LoadAnsweredNoChangesNothingAndYesInstallsTheFile) {
  const SaveRecord file = WriteValidFile();
  const SaveRecord working = g_SaveData;
  EXPECT_EQ(RunTask(kSaveTaskLoad, {false}), -1);
  EXPECT_TRUE(Showed({Question(26), Notice(12)}));
  EXPECT_EQ(std::memcmp(&g_SaveData, &working, sizeof working), 0);

  const DWORD start = timeGetTime();
  EXPECT_EQ(RunTask(kSaveTaskLoad, {true}), 1);
  EXPECT_GT(timeGetTime() - start, kSaveMessageMs);
  EXPECT_TRUE(Showed({Question(26), Notice(20)}));
  EXPECT_EQ(std::memcmp(&g_SaveData, &file, sizeof file), 0);
  EXPECT_EQ(std::memcmp(&g_SaveDataBackup, &file, sizeof file), 0);
}

TEST_F(SaveTaskTest, ASavedRecordLoadsBackByteForByte) {
  g_SaveData.officers[7].merit = 31337;
  g_SaveData.options.difficulty = 2;
  EXPECT_EQ(RunTask(kSaveTaskNoSuspend, {true}), 1);
  const SaveRecord saved = g_SaveData;
  EXPECT_EQ(ReadBytes(path).size(), kSaveRecordSize);
  ResetSaveData();
  EXPECT_EQ(RunTask(kSaveTaskLoad, {true}), 1);
  EXPECT_EQ(std::memcmp(&g_SaveData, &saved, sizeof saved), 0);
}

TEST_F(SaveTaskTest, ThePrebuiltImageIsWrittenAsItStands) {
  g_BattleEndSaveImage = g_SaveData;
  g_BattleEndSaveImage.officers[2].merit = 999;
  StartSaveDataTask(kSaveTaskSuspend, 0, 0, 0, 1);
  EXPECT_EQ(Run({true}), 1);
  SaveRecord expected = g_BattleEndSaveImage;
  SealSaveImage(&expected);
  EXPECT_EQ(ReadBytes(path), ImageBytes(expected));
  EXPECT_EQ(g_SaveData.officers[2].merit, 999u);
}

TEST_F(SaveTaskTest, TheStartUpCheckInstallsAValidFileAndReportsADamagedOne) {
  const SaveRecord file = WriteValidFile();
  EXPECT_EQ(RunTask(kSaveTaskStartUpCheck), 1);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(std::memcmp(&g_SaveData, &file, sizeof file), 0);

  ResetSaveData();
  const SaveRecord working = g_SaveData;
  Bytes bytes = ReadBytes(path);
  bytes[100] ^= 1;
  WriteBytes(path, bytes);
  EXPECT_EQ(RunTask(kSaveTaskStartUpCheck), -1);
  EXPECT_TRUE(Showed({Notice(21)}));
  EXPECT_TRUE(g_SaveTask.noticeShown);
  EXPECT_EQ(GetMessageWindowState(), kWindowClosed);
  EXPECT_EQ(std::memcmp(&g_SaveData, &working, sizeof working), 0);
}

// Every step of writing made to fail: the failure is said, and the file and both records stay.
TEST_F(SaveTaskTest, AFailureAtAnyWriteStepIsReportedAndChangesNothing) {
  for (SaveWriteStep step :
       {SaveWriteStep::kOpen, SaveWriteStep::kWrite, SaveWriteStep::kFlush,
        SaveWriteStep::kReadBack, SaveWriteStep::kBackup, SaveWriteStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    ResetSaveData();
    const SaveRecord old = WriteValidFile();
    LoadSaveDataImage(&old);
    g_SaveData.officers[1].merit = 1;  // unsaved progress
    const SaveRecord working = g_SaveData;
    faults.failAt = step;
    ::testing::internal::CaptureStderr();  // what failed and where
    EXPECT_EQ(RunTask(kSaveTaskSave), -1);
    ::testing::internal::GetCapturedStderr();
    faults.Clear();
    EXPECT_TRUE(Showed({Notice(17)}));
    EXPECT_EQ(ReadBytes(path), ImageBytes(old));
    EXPECT_EQ(std::memcmp(&g_SaveData, &working, sizeof working), 0);
    EXPECT_EQ(std::memcmp(&g_SaveDataBackup, &old, sizeof old), 0);
    const std::vector<std::string> entries = FolderEntries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "player01.tmp"), 0);
  }
}

// A save ended at each step as a kill would end it: the old file or the new one, whole.
TEST_F(SaveTaskTest, AnEndInTheMiddleOfASaveLeavesTheOldOrTheNewFile) {
  // A forked child, so that it writes into this test's folder; it takes no lock the sound
  // threads may hold.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (SaveWriteStep step : {SaveWriteStep::kOpen, SaveWriteStep::kWrite, SaveWriteStep::kFlush,
                             SaveWriteStep::kBackup, SaveWriteStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    ResetSaveData();
    const SaveRecord old = WriteValidFile();
    g_SaveData.officers[1].merit = 1;
    const SaveRecord fresh = ExpectedImage(kSaveTaskSave);
    EXPECT_EXIT(
        {
          faults.failAt = step;
          faults.endProgram = true;
          RunTask(kSaveTaskSave);
          std::exit(0);
        },
        ::testing::ExitedWithCode(9), "");
    EXPECT_EQ(ReadBytes(path), ImageBytes(step == SaveWriteStep::kRename ? fresh : old));
  }
  // What an ended save left behind does not stand in the way of the next one.
  EXPECT_EQ(RunTask(kSaveTaskSave), 1);
  EXPECT_EQ(ReadBytes(path), ImageBytes(ExpectedImage(kSaveTaskSave)));
}

// A save killed while it wrote the backup leaves the backup's temporary file, named at random;
// the next save removes it, and nothing that only looks like one.
TEST_F(SaveTaskTest, TheNextSaveRemovesTheTemporaryBackupAKilledSaveLeft) {
  WriteValidFile();
  const std::vector<std::string> leftovers = {"player01.bak.tmpAb12Cd", "player01.bak.tmpzzzzzz"};
  const std::vector<std::string> others = {
      "player01.bak.tmpAb12C",   // five characters
      "player01.bak.tmpAb12Cde", // seven
      "player01.bak.tmpAb-2Cd",  // not a letter or digit
      "player02.bak.tmpAb12Cd",  // another account's
  };
  for (const std::string& name : leftovers) WriteBytes(folder + name, Bytes(100, 1));
  for (const std::string& name : others) WriteBytes(folder + name, Bytes(100, 1));
  fs::create_directory(folder + "player01.bak.tmpFolder");
  EXPECT_EQ(RunTask(kSaveTaskSave), 1);
  std::vector<std::string> want = others;
  for (const char* name : {"player01.bak", "player01.dat", "player01.bak.tmpFolder"})
    want.push_back(name);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(FolderEntries(), want);
}

TEST_F(SaveTaskTest, WithoutRoomASaveOfANewFileSaysSoAndWritesNothing) {
  faults.freeUnits = kSaveDiskUnitsNeeded - 1;
  EXPECT_EQ(RunTask(kSaveTaskSave), -1);
  EXPECT_TRUE(Showed({Notice(32)}));
  EXPECT_FALSE(fs::exists(path));

  faults.freeUnits = kSaveDiskUnitsNeeded;
  EXPECT_EQ(RunTask(kSaveTaskSave, {true}), 1);
  EXPECT_TRUE(Showed({Question(9, 24), Notice(19)}));
}

TEST_F(SaveTaskTest, AccountIdsNameAFileInsideTheSaveFolder) {
  struct Case {
    const char* id;
    const char* file;
  } cases[] = {
      {"../x", "_2E_2E_2Fx.dat"},
      {"a/b", "a_2Fb.dat"},
      {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrst.dat"},
      {"..", "_2E_2E.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove_all(temp / "data");
    fs::create_directories(temp / "data");
    SetAccount(c.id);
    EXPECT_EQ(RunTask(kSaveTaskSave, {true}), 1);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{c.file});
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(temp.path()))
      if (e.is_regular_file()) all.push_back(e.path().string());
    EXPECT_EQ(all, std::vector<std::string>{folder + c.file});
  }
  EXPECT_EQ(SaveFileNameFor("\x01\xff"), "_01_FF.dat");

  // An empty id names no file: the save fails and writes nothing.
  fs::remove_all(temp / "data");
  fs::create_directories(temp / "data");
  SetAccount("");
  EXPECT_EQ(RunTask(kSaveTaskSave, {true}), -1);
  EXPECT_TRUE(Showed({Question(9, 24), Notice(17)}));
  EXPECT_TRUE(FolderEntries().empty());
}

// A missing data folder is made as the XDG rules ask (private to the user); one that cannot be
// made is said as what it is, never as a full disk, and nothing is written.
TEST_F(SaveTaskTest, AMissingDataFolderIsMadeAndOneThatCannotBeIsSaidAsWhatItIs) {
  const std::string missing = temp / "missing/share";
  environment.Set("XDG_DATA_HOME", missing);
  EXPECT_TRUE(HasSaveDiskSpace(nullptr));
  EXPECT_EQ(fs::status(missing).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(RunTask(kSaveTaskSave, {true}), 1);
  EXPECT_TRUE(fs::exists(missing + "/VEMO/Orvantide 3/Savedata/player01.dat"));

  // A file where the folders belong.
  const std::string blocked = temp / "blocked";
  fs::create_directories(blocked);
  WriteBytes(blocked + "/VEMO", {1});
  environment.Set("XDG_DATA_HOME", blocked);
  EXPECT_FALSE(HasSaveDiskSpace(nullptr));
  EXPECT_NE(SaveFolderProblem().find("cannot make the save folder " + blocked + "/VEMO"),
            std::string::npos)
      << SaveFolderProblem();
  for (int quiet : {0, 1}) {
    SCOPED_TRACE(quiet);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunTask(kSaveTaskSave, {true}, quiet), -1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (quiet)
      EXPECT_TRUE(shown.empty());
    else
      EXPECT_TRUE(Showed({Notice(17)}));  // saving failed, not the full disk's 32
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(SaveFolderProblem()), std::string::npos) << said;
  }
  EXPECT_EQ(OpenSaveFileForWrite(), INVALID_HANDLE_VALUE);
}

// A failed save is never silent: quiet (the settings menu's) or shown, one line on standard error
// says what failed and where.
TEST_F(SaveTaskTest, AFailedSaveSaysWhatFailedAndWhereOnStandardError) {
  struct Case {
    SaveWriteStep step;
    const char* said;
  } cases[] = {
      {SaveWriteStep::kOpen, "cannot make "},
      {SaveWriteStep::kWrite, "cannot write "},
      {SaveWriteStep::kBackup, "cannot write the backup "},
      {SaveWriteStep::kRename, "cannot rename "},
  };
  for (const Case& c : cases) {
    for (int quiet : {1, 0}) {
      SCOPED_TRACE(std::string(c.said) + (quiet ? "quiet" : "shown"));
      WriteValidFile();
      faults.failAt = c.step;
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(RunTask(kSaveTaskSave, {}, quiet), -1);
      const std::string said = ::testing::internal::GetCapturedStderr();
      faults.Clear();
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_EQ(said.rfind("vl3: the game was not saved: ", 0), 0u) << said;
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_NE(said.find(folder + "player01."), std::string::npos) << said;
    }
  }
  // Quiet and without room for a new file.
  fs::remove(path);
  faults.freeUnits = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTask(kSaveTaskSave, {}, 1), -1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("not enough room"), std::string::npos) << said;
}

TEST_F(SaveTaskTest, TheLockIsHeldOnlyWhileTheSessionIsStarted) {
  WriteValidFile();
  g_OnlineSessionStarted = 0;
  EXPECT_EQ(LockSaveFile(1), 0);
  EXPECT_EQ(g_SaveLockHandle, INVALID_HANDLE_VALUE);
  g_OnlineSessionStarted = 1;
  EXPECT_EQ(LockSaveFile(1), 1);
  EXPECT_NE(g_SaveLockHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(LockSaveFile(1), 1);
  // Let go before a task, taken again after it.
  EXPECT_EQ(LockSaveFile(0), 0);
  EXPECT_EQ(g_SaveLockHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunTask(kSaveTaskSave), 1);
  EXPECT_EQ(LockSaveFile(1), 1);
  // A session that ended meanwhile does not keep the handle.
  g_OnlineSessionStarted = 0;
  EXPECT_EQ(LockSaveFile(0), 0);
  EXPECT_EQ(g_SaveLockHandle, INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace ui_testing
