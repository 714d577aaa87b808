// The saves of the edit mode: the officer presets byte for byte, the random rolls over many
// seeds, and the save loop run inside the mode on the screen harness with the save folder in
// the test's data folder: a stored officer and a rebuilt team reach the file; a failed write
// asks, "no" retries and "yes" gives up with the working record reverted; the lock is let go
// meanwhile and taken again.
#include "editor/edit_save.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "editor/edit_bodyguard_screens.h"
#include "editor/edit_mode_test_fixture.h"
#include "editor/edit_officer_screens.h"
#include "editor/edit_screens.h"
#include "online/online_session.h"
#include "save/save_file.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "save/testing/save_file_faults.h"
#include "ui/kit/message_window.h"

namespace edit_testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A core of its own for what needs only the working records.
class WorkingRecordScope {
 public:
  WorkingRecordScope() : saved_(g_EditCore) { g_EditCore = core_.get(); }
  ~WorkingRecordScope() { g_EditCore = saved_; }
  WorkingRecordScope(const WorkingRecordScope&) = delete;
  WorkingRecordScope& operator=(const WorkingRecordScope&) = delete;

 private:
  std::unique_ptr<EditCore> core_ = std::make_unique<EditCore>();
  EditCore* saved_;
};

Bytes RecordBytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

TEST(EditSaveDefaults, ThePresetRowsOfAMaleAndAFemaleOfficer) {
  WorkingRecordScope scope;
  struct Case {
    int gender, statClass;
    Bytes want;
  } cases[] = {
      {0, 0, {0,  150, 165, 50, 50, 44, 4,  46, 32, 32, 32, 32, 32, 32, 32, 32,
              0,  0,   0,   0,  0,  0,  1,  0,  96, 1,  0,  42, 42, 0,  47, 0,
              50, 50,  75,  75, 75, 75, 130, 90, 150, 0, 0,  0,  0,  44, 0,  0,
              0,  0,   0,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0}},
      {1, 3, {0,  160, 135, 52, 46, 43, 5,  46, 32, 32, 32, 32, 32, 32, 32, 32,
              0,  0,   0,   0,  0,  0,  1,  0,  96, 1,  0,  43, 43, 0,  43, 0,
              52, 46,  75,  75, 75, 75, 135, 95, 155, 0, 0,  0,  0,  43, 0,  0,
              0,  0,   0,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gender * 10 + c.statClass);
    std::memset(static_cast<void*>(GetWorkingOfficer()), 0xEE, sizeof(EditOfficerRecord));
    SetOfficerDefaults(c.gender, c.statClass);
    EXPECT_EQ(RecordBytes(GetWorkingOfficer(), 64), c.want);
  }
}

TEST(EditSaveRolls, TheMaskIsNeverEmptyAndTheExtraValueFollowsItsChances) {
  GameSrand(20240601);
  constexpr int kRolls = 10000;
  int extraBits = 0, perBit[6] = {};
  for (int i = 0; i < kRolls; ++i) {
    const int mask = RollBonusMask();
    ASSERT_NE(mask, 0);
    ASSERT_EQ(mask & ~0x3F, 0);
    extraBits += std::popcount(static_cast<unsigned>(mask)) - 1;
    for (int b = 0; b < 6; ++b) perBit[b] += (mask >> b) & 1;
  }
  // Besides the one bit, each of the other five comes with 16 %; a bit is set 30 % of the time.
  EXPECT_NEAR(extraBits / (5.0 * kRolls), 0.16, 0.015);
  for (int b = 0; b < 6; ++b) EXPECT_NEAR(perBit[b] / double{kRolls}, 0.30, 0.02) << b;

  int counts[5] = {};
  for (int i = 0; i < kRolls; ++i) {
    const int v = RollExtraValue();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 4);
    ++counts[v];
  }
  // 30 %, then 50 % of the rest, 70 %, 90 %, and the remainder.
  const double want[5] = {0.30, 0.35, 0.245, 0.0945, 0.0105};
  for (int v = 0; v < 5; ++v) EXPECT_NEAR(counts[v] / double{kRolls}, want[v], 0.015) << v;
  GameSrand(1);
}

class EditSaveTest : public EditModeTest {
 protected:
  void SetUp() override {
    EditModeTest::SetUp();
    session = std::make_unique<OnlineSession>();
    std::memcpy(session->accountId, "player01", 8);
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
    path = folder / "data/VEMO/Orvantide 3/Savedata/player01.dat";
    UseFakeScreens();
    // The officer's choices live in the creation screens' work areas.
    const EditScreenSpec* creation[] = {&kSlotListScreen, &kOfficerNameScreen, &kGenderScreen,
                                        &kLooksScreen, &kFightingTypeScreen,
                                        &kOfficerSavePromptScreen, &kOfficerReviewScreen};
    for (int s = 2; s <= 8; ++s) g_EditScreenTable[s] = creation[s - 2];
  }
  void TearDown() override {
    LockSaveFile(0);
    faults.Clear();
    // The session is ours: the application's end must not stop it.
    g_OnlineSessionStarted = 0;
    g_OnlineSession = nullptr;
    EditModeTest::TearDown();
  }

  // A valid save file holding the working record, installed as loaded and locked.
  void WriteLoadedFile() {
    SaveRecord image = g_SaveData;
    SealSaveImage(&image);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(&image), sizeof image);
    LoadSaveDataImage(&image);
    LockSaveFile(1);
  }
  SaveRecord ReadFile() const {
    SaveRecord image{};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(&image), sizeof image);
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(sizeof image));
    return image;
  }

  // Runs the mode; screen 1's first Update runs `save` and leaves. Answers: a question is
  // answered yes (the cursor moved left, then confirm) when `yes`, else no; notices are
  // confirmed. The fault, when one is set, is cleared at the first question unless `keepFault`.
  bool RunSave(const std::function<bool()>& save, bool yes, bool keepFault) {
    bool result = false, done = false;
    questions = 0;
    unlockedAtQuestion = false;
    int lastAsking = 0;
    g_fakeUpdate = [&](int n) {
      if (n != 1 || done) return;
      done = true;
      result = save();
      SetTransitionTimes(16, 16, 0);
      GoToEditScreen(0, nullptr);
    };
    // Screen 1's Step runs just before the message window reads the input: answer there.
    g_fakeStep = [&](int n) {
      if (n != 1 || !done) return;
      const bool open = GetMessageWindowState() == kWindowOpen;
      const bool asking = open && GetYesNoState() == kYesNoAsking;
      if (asking && !lastAsking) {
        ++questions;
        unlockedAtQuestion = g_SaveLocked == 0;
        if (!keepFault) faults.Clear();
      }
      lastAsking = asking;
      if (asking)
        g_InputPressed = yes && g_MessageWindow->yesNoCursor == 1 ? INPUT_LEFT : INPUT_CONFIRM;
      else if (open && GetButtonWaitState() == kWaitWaiting)
        g_InputPressed = INPUT_CONFIRM;
    };
    harness->SetFrameBudget(3000);
    const auto r = harness->Run([] {
      RunEditMode();
      return 0;
    });
    EXPECT_EQ(r, 0);
    return result;
  }

  std::unique_ptr<OnlineSession> session;
  save_testing::SaveFileFaults faults;
  std::string path;
  int questions = 0;
  bool unlockedAtQuestion = false;
};

// The choices as the creation screens leave them (inside the mode).
void ChooseOfficer() {
  auto* slots = static_cast<SlotListWork*>(GetEditScreenWork(2));
  slots->cursorAndMask = static_cast<std::uint8_t>((slots->cursorAndMask & ~3) | 2);
  std::strcpy(static_cast<OfficerNameWork*>(GetEditScreenWork(3))->name, "ABCDEFGH");
  static_cast<GenderWork*>(GetEditScreenWork(4))->gender = 1;
  auto* looks = static_cast<LooksWork*>(GetEditScreenWork(5));
  looks->colour = 4;
  looks->parts[0] = 2;
  looks->parts[3] = 1;
  static_cast<FightingTypeWork*>(GetEditScreenWork(6))->type = 11;  // officer 19
  auto* save = static_cast<OfficerSaveWork*>(GetEditScreenWork(7));
  save->bonusMask = 0x21;
  save->extraValue = 3;
}

bool SaveOfficer() {
  ChooseOfficer();
  SetOfficerDefaults(1, 1);
  return SaveNewOfficer();
}

TEST_F(EditSaveTest, AnOfficerSavedIntoSlotTwoReachesTheRecordAndTheFile) {
  WriteLoadedFile();
  ASSERT_TRUE(RunSave(SaveOfficer, false, false));
  EXPECT_EQ(questions, 0);
  const EditOfficerRecord& e = g_SaveData.editOfficers[2];
  EXPECT_EQ(e.identity.nameId, 354);
  EXPECT_EQ(e.stats.available, 1);
  EXPECT_EQ(g_SaveData.officers[44].available, 1);
  EXPECT_EQ(std::memcmp(&g_SaveData.officers[44], &e.stats, 24), 0);
  EXPECT_STREQ(e.name, "ABCDEFGH");
  const auto* b = reinterpret_cast<const std::uint8_t*>(&e);
  EXPECT_EQ(b[20], 0x21);
  EXPECT_EQ(b[28], 43);
  EXPECT_EQ(b[29], 4);
  EXPECT_EQ(b[30], 19);
  EXPECT_EQ(b[43], 3);
  EXPECT_EQ(RecordBytes(b + 48, 4), (Bytes{2, 0, 0, 1}));
  EXPECT_EQ(RecordBytes(b + 61, 3), (Bytes{0, 0, 0}));
  const SaveRecord file = ReadFile();
  EXPECT_EQ(std::memcmp(&file.editOfficers[2], &e, sizeof e), 0);
  EXPECT_EQ(g_SaveLocked, 1);
}

TEST_F(EditSaveTest, AFailedWriteAsksNoRetriesAndYesGivesUpRevertingTheRecord) {
  for (const bool giveUp : {false, true}) {
    SCOPED_TRACE(giveUp ? "yes" : "no");
    ResetSaveData();
    WriteLoadedFile();
    const EditOfficerRecord before = g_SaveData.editOfficers[2];
    faults.failAt = save_testing::SaveWriteStep::kWrite;
    EXPECT_EQ(RunSave(SaveOfficer, giveUp, giveUp), !giveUp);
    faults.Clear();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(unlockedAtQuestion);
    EXPECT_EQ(g_SaveLocked, 1);
    const SaveRecord file = ReadFile();
    if (giveUp) {
      EXPECT_EQ(std::memcmp(&g_SaveData.editOfficers[2], &before, sizeof before), 0);
      EXPECT_EQ(g_SaveData.officers[44].available, 0);
      EXPECT_EQ(std::memcmp(&file.editOfficers[2], &before, sizeof before), 0);
    } else {
      EXPECT_EQ(g_SaveData.editOfficers[2].identity.nameId, 354);
      EXPECT_EQ(std::memcmp(&file.editOfficers[2], &g_SaveData.editOfficers[2],
                            sizeof(EditOfficerRecord)),
                0);
    }
  }
}

TEST_F(EditSaveTest, ARebuiltTeamTakesTheDefaultsKeepsByte93AndGivingUpLeavesIt) {
  // The bodyguard screens' work areas are what the save reads.
  g_EditScreenTable[9] = &kTeamListScreen;
  g_EditScreenTable[10] = &kBodyguardTypeScreen;
  g_EditScreenTable[11] = &kTeamNameScreen;
  g_EditScreenTable[12] = &kMemberNamesScreen;
  for (const bool giveUp : {false, true}) {
    SCOPED_TRACE(giveUp ? "given up" : "saved");
    ResetSaveData();
    BodyguardTeamRecord* stored = GetBodyguardTeam(2);
    for (std::uint8_t& s : stored->stats) s = 7;
    stored->zero = 93;
    stored->exp = 4321;
    std::strcpy(stored->teamName, "OLD");
    WriteLoadedFile();
    const BodyguardTeamRecord before = *stored;
    if (giveUp) faults.failAt = save_testing::SaveWriteStep::kRename;
    const bool saved = RunSave(
        [] {
          static_cast<TeamListWork*>(GetEditScreenWork(9))->cursor = 2;
          auto* types = static_cast<SoldierTypeWork*>(GetEditScreenWork(10));
          types->count = 2;
          types->types[0] = 0;
          types->types[1] = 3;
          types->cursor = 1;
          std::strcpy(static_cast<TeamNameWork*>(GetEditScreenWork(11))->name, "NEW");
          auto* members = static_cast<MemberNamesWork*>(GetEditScreenWork(12));
          for (int i = 0; i < 8; ++i) members->names[i][0] = static_cast<char>('a' + i);
          CopyTeamToWorkingRecord(2);
          return SaveBodyguardUnit();
        },
        giveUp, giveUp);
    faults.Clear();
    EXPECT_EQ(saved, !giveUp);
    const BodyguardTeamRecord& t = *GetBodyguardTeam(2);
    const BodyguardTeamRecord fileTeam = ReadFile().teams[2];
    if (giveUp) {
      EXPECT_EQ(questions, 1);
      EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
      EXPECT_EQ(std::memcmp(&fileTeam, &before, sizeof t), 0);
      continue;
    }
    EXPECT_EQ(RecordBytes(t.stats, 11), (Bytes{140, 140, 45, 60, 20, 20, 110, 80, 120, 0, 0}));
    EXPECT_EQ(t.exp, 0);
    EXPECT_EQ(t.zero, 93);
    EXPECT_EQ(t.type, 3);
    EXPECT_STREQ(t.teamName, "NEW");
    EXPECT_STREQ(t.memberNames[7], "h");
    EXPECT_EQ(std::memcmp(&fileTeam, &t, sizeof t), 0);
  }
}

}  // namespace
}  // namespace edit_testing
