// The officer creation screens run inside the mode on the screen harness, driven by a script
// (edit_screen_script.h): the top menu leads to the slot list, and the run ends by cancelling
// back out of the slot list and the top menu.
#include "editor/edit_officer_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/input_devices.h"
#include "editor/edit_mode_test_fixture.h"
#include "editor/edit_preview.h"
#include "editor/edit_screen_script.h"
#include "editor/name_keyboard.h"
#include "online/online_session.h"
#include "save/save_file.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "save/testing/save_file_faults.h"
#include "ui/kit/ui_messages.h"

namespace edit_testing {
namespace {

using edit_script::Action;
using edit_script::Driven;
using edit_script::g_answers;
using edit_script::g_candidates;
using edit_script::g_onStep;
using edit_script::g_onUpdate;
using edit_script::g_prompts;

template <typename T>
T* WorkOf(int screen) {
  return static_cast<T*>(GetEditScreenWork(screen));
}

class OfficerScreensTest : public EditModeTest {
 protected:
  void SetUp() override {
    EditModeTest::SetUp();
    edit_script::Reset();
    Driven<1>::Install();
    Driven<2>::Install();
    Driven<3>::Install();
    Driven<4>::Install();
    Driven<5>::Install();
    Driven<6>::Install();
    Driven<7>::Install();
    Driven<8>::Install();
    session = std::make_unique<OnlineSession>();
    std::memcpy(session->accountId, "player01", 8);
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
    path = folder / "data/VEMO/Orvantide 3/Savedata/player01.dat";
    for (int o = 0; o < 46; ++o) SetOfficerUnlocked(o, 0);
  }
  void TearDown() override {
    edit_script::Reset();
    LockSaveFile(0);
    g_OnlineSessionStarted = 0;
    g_OnlineSession = nullptr;
    ResetSaveData();
    EditModeTest::TearDown();
  }
  bool RunMode(int budget = 3000) {
    harness->SetFrameBudget(budget);
    return harness->Run([] {
             RunEditMode();
             return 0;
           }) == 0;
  }
  void Script(std::initializer_list<Action> actions) {
    edit_script::g_actions.insert(edit_script::g_actions.end(), actions);
  }
  // A save file to overwrite, loaded and locked.
  void WriteLoadedFile() {
    SaveRecord image = g_SaveData;
    SealSaveImage(&image);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&image), sizeof image);
    LoadSaveDataImage(&image);
    LockSaveFile(1);
  }
  SaveRecord ReadFile() const {
    SaveRecord file{};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&file), sizeof file);
    return file;
  }

  std::unique_ptr<OnlineSession> session;
  std::string path;
};

TEST_F(OfficerScreensTest, TypesFollowTheLocksAndTheGenderMasks) {
  for (const bool unlocked : {false, true}) {
    for (int o = 0; o < 42; ++o) SetOfficerUnlocked(o, unlocked);
    for (int c = 0; c < kTypeChoices; ++c) {
      SCOPED_TRACE(std::to_string(c) + (unlocked ? " unlocked" : " locked"));
      EXPECT_EQ(IsTypeAllowed(c, 0), unlocked ? c != 16 : c == 15);
      EXPECT_EQ(IsTypeAllowed(c, 1), unlocked ? c != 5 && c != 15 : c == 16);
      EXPECT_EQ(OfficerToTypeChoice(TypeChoiceToOfficer(c)), c);
    }
  }
  EXPECT_FALSE(IsTypeAllowed(17, 0));
  EXPECT_FALSE(IsTypeAllowed(-1, 1));
  for (const int officer : {1, 2, 44, 45, 255, -1}) EXPECT_EQ(OfficerToTypeChoice(officer), 17);
  EXPECT_EQ(TypeChoiceToOfficer(10), 0);
  EXPECT_EQ(TypeChoiceClass(13), 2);
  EXPECT_EQ(PartNameWidth(0, 1, 1), 64);
  EXPECT_EQ(PartNameWidth(3, 1, 0), 83);
  EXPECT_EQ(PartNameWidth(4, 0, 0), 0);
  EXPECT_EQ(TypeNameWidth(9), 100);
  EXPECT_EQ(TypeNameWidth(16), 42);
}

TEST_F(OfficerScreensTest, AWholeCreationIntoSlotOneLandsInTheSaveFile) {
  SetOfficerUnlocked(14, 1);  // choice 2
  WriteLoadedFile();
  g_answers = {false, true};  // stay on the name; save
  g_candidates = {g_UiMessages[387], g_UiMessages[384]};
  Script({{1, INPUT_CONFIRM}, {2, INPUT_DOWN}, {2, INPUT_CONFIRM},
          // Cancel on the empty name asks, "no" stays; an empty name cannot be finished.
          {3, INPUT_CANCEL}, {3, INPUT_START}, {3, INPUT_CONFIRM}, {3, INPUT_START},
          {4, INPUT_RIGHT}, {4, INPUT_DOWN}, {4, INPUT_CONFIRM},
          {5, INPUT_RIGHT}, {5, INPUT_RIGHT}, {5, INPUT_RIGHT},
          {5, INPUT_DOWN}, {5, INPUT_RIGHT}, {5, INPUT_RIGHT},
          {5, INPUT_DOWN}, {5, INPUT_RIGHT},
          {5, INPUT_DOWN},
          {5, INPUT_DOWN}, {5, INPUT_LEFT},
          {5, INPUT_DOWN}, {5, INPUT_CONFIRM},
          // Cancel on the type screen goes back to the looks (row 0 again); on to the type.
          {6, INPUT_CANCEL}, {5, INPUT_UP}, {5, INPUT_CONFIRM},
          // Right from type 1 (locked officer 11) skips to type 2; left skips back past 1 and 0
          // (both locked for this female) to 16, right again to 2.
          {6, INPUT_RIGHT}, {6, INPUT_LEFT}, {6, INPUT_RIGHT}, {6, INPUT_DOWN}, {6, INPUT_CONFIRM},
          {2, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  bool fresh = false, home = false;
  int typeAfterLeft = -1;
  std::vector<int> updated;
  g_onUpdate = [&](int n) {
    if (updated.empty() || updated.back() != n) updated.push_back(n);
    if (n == 3 && (g_InputPressed & INPUT_CANCEL)) {
      fresh = WorkOf<OfficerNameWork>(3)->name[0] == 0 && GetEditGender() == 0 &&
              GetEditColour() == 0 && GetEditPart(0) == 0 && GetEditPart(3) == 0 &&
              WorkOf<FightingTypeWork>(6)->type == 1;
    } else if (n == 3 && (g_InputPressed & INPUT_START) && !home) {
      home = true;
    } else if (n == 3 && (g_InputPressed & INPUT_CONFIRM) && home) {
      // The start key put the cursor on the decide cell: back to the first cell.
      ResetKeyboard(nullptr);
    } else if (n == 6 && (g_InputPressed & INPUT_RIGHT) && typeAfterLeft == -2) {
      typeAfterLeft = WorkOf<FightingTypeWork>(6)->type;
    } else if (n == 6 && (g_InputPressed & INPUT_LEFT)) {
      typeAfterLeft = -2;
    }
  };
  ASSERT_TRUE(RunMode());
  EXPECT_TRUE(fresh);
  EXPECT_EQ(updated, (std::vector<int>{1, 2, 3, 4, 5, 6, 5, 6, 2, 1}));
  EXPECT_EQ(typeAfterLeft, 16);
  // Questions 387 and 384; the save task's own notices may follow.
  ASSERT_GE(g_prompts.size(), 2u);
  EXPECT_EQ(g_prompts[0], std::make_pair(true, 0));
  EXPECT_EQ(g_prompts[1], std::make_pair(true, 1));
  for (std::size_t i = 2; i < g_prompts.size(); ++i) EXPECT_FALSE(g_prompts[i].first);

  const std::string cell = GetKeyboardCell(0, 0, 0);
  const SaveRecord file = ReadFile();
  const EditOfficerRecord& e = file.editOfficers[1];
  const auto* b = reinterpret_cast<const std::uint8_t*>(&e);
  EXPECT_EQ(std::string(e.name), cell);
  EXPECT_EQ(b[28], 43);
  EXPECT_EQ(b[29], 3);
  EXPECT_EQ(b[30], 14);
  EXPECT_EQ(std::vector<int>(e.parts, e.parts + 4), (std::vector<int>{2, 1, 0, 2}));
  EXPECT_EQ(e.identity.nameId, 353);
  EXPECT_NE(b[20], 0);
  EXPECT_EQ(file.officers[43].available, 1);
  EXPECT_EQ(std::memcmp(&file.editOfficers[1], &g_SaveData.editOfficers[1], sizeof e), 0);
}

TEST_F(OfficerScreensTest, AGivenUpSaveLeavesTheSlotAsItWasAndHidesTheModels) {
  WriteLoadedFile();
  const EditOfficerRecord before = g_SaveData.editOfficers[1];
  save_testing::SaveFileFaults faults;
  faults.failAt = save_testing::SaveWriteStep::kWrite;
  g_answers = {true, true};  // save; give up after the failure
  Script({{1, INPUT_CONFIRM}, {2, INPUT_DOWN}, {2, INPUT_CONFIRM},
          {3, INPUT_CONFIRM}, {3, INPUT_START},
          {4, INPUT_DOWN}, {4, INPUT_CONFIRM},
          {5, INPUT_UP}, {5, INPUT_CONFIRM},
          {6, INPUT_DOWN}, {6, INPUT_CONFIRM},
          {2, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  bool parked = false;
  g_onUpdate = [&](int n) {
    if (n == 2 && (g_InputPressed & INPUT_CANCEL))
      parked = GetPreviewModel(0)->position.z == 1000.0f && GetPreviewModel(1)->position.z == 1000.0f;
  };
  bool poseReset = false;
  g_onStep = [&](int n) {
    if (n == 7 && GetScreenState(7) == kEditScreenLeaving) poseReset = IsPoseResetFlag();
  };
  ASSERT_TRUE(RunMode());
  faults.Clear();
  EXPECT_TRUE(poseReset);
  // The slot is empty again, so the list parks both models out of view.
  EXPECT_TRUE(parked);
  EXPECT_EQ(std::memcmp(&g_SaveData.editOfficers[1], &before, sizeof before), 0);
  EXPECT_EQ(g_SaveData.officers[43].available, 0);
  EXPECT_EQ(GetPreviewModel(0), nullptr);  // the mode has ended
}

TEST_F(OfficerScreensTest, TheReviewReachesEachScreenAndAGenderChangeMayLeadToTheTypes) {
  g_answers = {false, true};  // do not save yet; abort
  // Female with type 16: only the female mask has it.
  Script({{1, INPUT_CONFIRM}, {2, INPUT_CONFIRM},
          {3, INPUT_CONFIRM}, {3, INPUT_START},
          {4, INPUT_RIGHT}, {4, INPUT_DOWN}, {4, INPUT_CONFIRM},
          {5, INPUT_UP}, {5, INPUT_CONFIRM},
          {6, INPUT_RIGHT}, {6, INPUT_DOWN}, {6, INPUT_CONFIRM},
          // Review: up wraps to item 4 (the save), down back to 0: the name. A cancel deletes
          // the character, the next on the empty keyboard returns with the name restored.
          {8, INPUT_UP}, {8, INPUT_DOWN}, {8, INPUT_CONFIRM},
          {3, INPUT_CANCEL}, {3, INPUT_CANCEL},
          // Item 2, the looks: cancel returns.
          {8, INPUT_DOWN}, {8, INPUT_DOWN}, {8, INPUT_CONFIRM}, {5, INPUT_CANCEL},
          // Item 3, the type: cancel returns to the review.
          {8, INPUT_DOWN}, {8, INPUT_CONFIRM}, {6, INPUT_CANCEL},
          // Item 1, the gender: to male, whose mask lacks type 16: the type screen follows.
          {8, INPUT_UP}, {8, INPUT_UP}, {8, INPUT_CONFIRM},
          {4, INPUT_UP}, {4, INPUT_RIGHT}, {4, INPUT_DOWN}, {4, INPUT_CONFIRM},
          {6, INPUT_CONFIRM},
          {8, INPUT_ABORT}, {2, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  std::vector<int> updated;
  std::string nameBack;
  int typeOnEntry = -1, reviewCursorAtFirstConfirm = -1;
  g_onUpdate = [&](int n) {
    if (updated.empty() || updated.back() != n) {
      updated.push_back(n);
      if (n == 6 && updated.size() > 2 && updated[updated.size() - 2] == 4 &&
          std::count(updated.begin(), updated.end(), 8) > 0)
        typeOnEntry = WorkOf<FightingTypeWork>(6)->type;
      if (n == 8 && updated.size() > 2 && updated[updated.size() - 2] == 3)
        nameBack = WorkOf<OfficerNameWork>(3)->name;
    }
    if (n == 8 && (g_InputPressed & INPUT_CONFIRM) && reviewCursorAtFirstConfirm < 0)
      reviewCursorAtFirstConfirm = WorkOf<OfficerSaveWork>(8)->cursor;
  };
  bool hiddenOnAbort = false;
  g_onStep = [&](int n) {
    if (n == 8 && GetScreenState(8) == kEditScreenLeaving && WorkOf<OfficerSaveWork>(8)->done)
      hiddenOnAbort = IsPoseResetFlag() && GetPreviewModel(GetEditGender())->alphaEnd == 0;
  };
  ASSERT_TRUE(RunMode());
  EXPECT_EQ(updated, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 3, 8, 5, 8, 6, 8, 4, 6, 8, 2, 1}));
  EXPECT_EQ(reviewCursorAtFirstConfirm, 0);
  EXPECT_EQ(nameBack, GetKeyboardCell(0, 0, 0));
  EXPECT_EQ(typeOnEntry, 1);
  EXPECT_TRUE(hiddenOnAbort);
  // Questions 384 (no) and 387 (yes).
  EXPECT_EQ(g_prompts.size(), 2u);
}

// The type screen's cancel goes back to whichever screen led to it: the looks screen in the
// wizard, the review, or the gender screen when a gender change from the review led there.
TEST_F(OfficerScreensTest, CancelOnTheTypesReturnsToTheScreenItCameFrom) {
  g_answers = {false, true};  // do not save yet; abort
  // Male with type 15 (officer 42, the only one open to him), through the wizard.
  Script({{1, INPUT_CONFIRM}, {2, INPUT_CONFIRM},
          {3, INPUT_CONFIRM}, {3, INPUT_START},
          {4, INPUT_DOWN}, {4, INPUT_CONFIRM},
          {5, INPUT_UP}, {5, INPUT_CONFIRM},
          // From the looks: cancel goes back to them, and on again.
          {6, INPUT_CANCEL}, {5, INPUT_UP}, {5, INPUT_CONFIRM},
          {6, INPUT_RIGHT}, {6, INPUT_DOWN}, {6, INPUT_CONFIRM},
          // From the review: to female, whose mask lacks type 15; the types follow, and their
          // cancel returns to the gender screen, whose own cancel restores the male.
          {8, INPUT_DOWN}, {8, INPUT_CONFIRM},
          {4, INPUT_UP}, {4, INPUT_RIGHT}, {4, INPUT_DOWN}, {4, INPUT_CONFIRM},
          {6, INPUT_CANCEL}, {4, INPUT_CANCEL},
          {8, INPUT_ABORT}, {2, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  std::vector<int> updated;
  int typeInTypes = -1, typeBack = -1, genderBack = -1;
  g_onUpdate = [&](int n) {
    if (!updated.empty() && updated.back() == n) return;
    updated.push_back(n);
    const auto* type = WorkOf<FightingTypeWork>(6);
    if (n == 6 && updated.size() > 2 && updated[updated.size() - 2] == 4) typeInTypes = type->type;
    if (n == 8 && updated.size() > 2 && updated[updated.size() - 2] == 4) {
      typeBack = type->type;
      genderBack = WorkOf<GenderWork>(4)->gender;
    }
  };
  EXPECT_TRUE(RunMode());
  EXPECT_EQ(updated, (std::vector<int>{1, 2, 3, 4, 5, 6, 5, 6, 8, 4, 6, 4, 8, 2, 1}));
  EXPECT_EQ(typeInTypes, 1) << "the female's fallback";
  EXPECT_EQ(typeBack, 15) << "the cancel restored the type";
  EXPECT_EQ(genderBack, 0);
  EXPECT_TRUE(edit_script::g_actions.empty());
}

TEST_F(OfficerScreensTest, ALockedSlotSaysSoAUsedSlotAsksAndTheSlideTurnsBack) {
  SetOfficerUnlocked(44, 1);  // slot 2 holds an officer
  g_answers = {false};
  g_candidates = {g_UiMessages[383], g_UiMessages[382]};
  Script({{1, INPUT_CONFIRM},
          // Slot 0 is used by the suspended game: the notice.
          {2, INPUT_CONFIRM},
          // Down twice on consecutive frames: card 1's slide turns back from where it is.
          {2, INPUT_DOWN}, {2, INPUT_DOWN}, {2, INPUT_CONFIRM}, {2, INPUT_CANCEL},
          {1, INPUT_CANCEL}});
  bool locked = false;
  int slideAfterSecondDown = -1, cursorAtCancel = -1, downs = 0;
  std::vector<int> updated;
  g_onUpdate = [&](int n) {
    if (updated.empty() || updated.back() != n) updated.push_back(n);
    if (n != 2) return;
    auto* w = WorkOf<SlotListWork>(2);
    if (!locked) w->cursorAndMask = static_cast<std::uint8_t>(w->cursorAndMask & ~(1 << 2));
    locked = true;
    if (g_InputPressed & INPUT_DOWN) ++downs;
    if (g_InputPressed & INPUT_CANCEL) cursorAtCancel = w->cursorAndMask & 3;
  };
  // The Step after the Update: the second move has turned the slide, the frame not yet run.
  g_onStep = [&](int n) {
    if (n == 2 && downs == 2 && slideAfterSecondDown < 0)
      slideAfterSecondDown = WorkOf<SlotListWork>(2)->slide[1];
  };
  ASSERT_TRUE(RunMode());
  ASSERT_EQ(g_prompts.size(), 2u);
  EXPECT_EQ(g_prompts[0], std::make_pair(false, 0));
  EXPECT_EQ(g_prompts[1], std::make_pair(true, 1));
  // Card 1 started out (4), ran one frame (3), and turned back to 4 - 3 = 1.
  EXPECT_EQ(slideAfterSecondDown, 1);
  EXPECT_EQ(cursorAtCancel, 2);
  EXPECT_EQ(updated, (std::vector<int>{1, 2, 1}));
}

TEST_F(OfficerScreensTest, TheGenderCarouselTurnsIn18FramesAndTheTypesDemonstrateEvery300) {
  Script({{1, INPUT_CONFIRM}, {2, INPUT_CONFIRM}, {3, INPUT_CONFIRM}, {3, INPUT_START},
          {4, INPUT_RIGHT}});
  int turnFrame = -1, frames4 = 0, frames6 = 0;
  float angle[20] = {}, male[20] = {}, female[20] = {};
  std::vector<int> demoFrames;
  g_onUpdate = [&](int n) {
    if (n == 4) {
      if (turnFrame < 0 && (g_InputHeld & INPUT_RIGHT)) turnFrame = harness->Frames();
      if (turnFrame < 0) return;
      const int k = harness->Frames() - turnFrame;
      if (k < 20) {
        angle[k] = WorkOf<GenderWork>(4)->angle;
        male[k] = GetPreviewModel(0)->brightness;
        female[k] = GetPreviewModel(1)->brightness;
      }
      if (++frames4 == 21) Script({{4, INPUT_DOWN}, {4, INPUT_CONFIRM}, {5, INPUT_UP}, {5, INPUT_CONFIRM}});
    } else if (n == 6) {
      ++frames6;
      if (frames6 == 650) Script({{6, INPUT_CANCEL}, {5, INPUT_CANCEL}, {4, INPUT_CANCEL}});
    } else if (n == 3 && frames6 > 0) {
      // Back on the name with the review flag clear: leave through the abort question.
      g_answers = {true};
      Script({{3, INPUT_CANCEL}, {3, INPUT_CANCEL}, {2, INPUT_CANCEL}, {1, INPUT_CANCEL}});
      frames6 = -100000;
    }
  };
  g_onStep = [&](int n) {
    if (n != 6 || GetScreenState(6) != kEditScreenActive) return;
    g_EditPreview->officers[1].motion = -1;
  };
  // The motion is noted by the Step: read it after, on the next Update.
  auto previous = g_onUpdate;
  g_onUpdate = [&, previous](int n) {
    if (n == 6 && g_EditPreview->officers[1].motion >= 0) {
      EXPECT_TRUE(g_EditPreview->officers[1].motion == 150 || g_EditPreview->officers[1].motion == 158);
      demoFrames.push_back(harness->Frames());
    }
    previous(n);
  };
  ASSERT_TRUE(RunMode(4000));
  ASSERT_GE(turnFrame, 0);
  EXPECT_NEAR(angle[1], 3.14159265f / 18, 1e-4f);
  EXPECT_NEAR(angle[18], 3.14159265f, 1e-4f);
  EXPECT_NEAR(angle[19], 3.14159265f, 1e-4f);
  EXPECT_NEAR(male[9], 0.75f, 1e-4f);
  EXPECT_NEAR(female[9], 0.75f, 1e-4f);
  EXPECT_NEAR(male[18], 0.5f, 1e-4f);
  EXPECT_NEAR(female[18], 1.0f, 1e-4f);
  ASSERT_GE(demoFrames.size(), 3u);
  EXPECT_EQ(demoFrames[1] - demoFrames[0], 300);
  EXPECT_EQ(demoFrames[2] - demoFrames[1], 300);
}

}  // namespace
}  // namespace edit_testing

namespace edit_testing {
namespace {

TEST_F(OfficerScreensTest, TheSlotInfoPanelShowsTheStoredOfficerAndAnEmptySlotItsPlate) {
  SetOfficerUnlocked(43, 1);
  std::strcpy(GetEditOfficerName(1), "AB");
  SetOfficerMerit(43, 123);
  auto* row = reinterpret_cast<std::uint8_t*>(GetEditOfficerIdentity(1));
  row[4] = 43;   // female
  row[5] = 200;  // a colour out of range reads as 0
  row[6] = 14;   // fighting type 2
  Script({{1, INPUT_CONFIRM}, {2, INPUT_DOWN}});
  int downFrame = -1, shownGender = -1;
  OfficerPreviewDress dress{};
  g_onUpdate = [&](int n) {
    if (n != 2) return;
    if (downFrame < 0 && (g_InputPressed & INPUT_DOWN)) downFrame = harness->Frames();
    if (downFrame >= 0 && harness->Frames() == downFrame + 8) {
      shownGender = WorkOf<SlotListWork>(2)->shownGender;
      dress = *GetOfficerPreviewDress(1);
      Script({{2, INPUT_CANCEL}, {1, INPUT_CANCEL}});
    }
  };
  ASSERT_TRUE(RunMode());
  ASSERT_GE(downFrame, 0);
  EXPECT_EQ(shownGender, 1);
  EXPECT_EQ(dress.colour, 0);
  EXPECT_EQ(dress.typeOfficer, 14);
  EXPECT_EQ(dress.statClass, 0);
  const int empty = downFrame - 1, used = downFrame + 6;
  // Slot 0 is empty: its plate, no type name, no box.
  EXPECT_EQ(DrawsAt(empty, 411, 247, 8, 8).size(), 1u);
  EXPECT_EQ(DrawsAt(empty, 532, 200, 80, 24).size(), 0u);
  EXPECT_EQ(DrawsAt(empty, 394, 168, 227, 183).size(), 0u);
  // Slot 1: the framed box (its body, drawn first and no nearer than what it frames, so that
  // the depth test keeps the values over it), the type name right-aligned on 612, the name from
  // 410, the merit ending at 612.
  const auto box = DrawsAt(used, 394, 168, 227, 183);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(DrawsAt(used, 411, 247, 8, 8).size(), 0u);
  EXPECT_EQ(DrawsAt(used, 532, 200, 80, 24).size(), 1u);
  const auto name = DrawsAt(used, 410, 176, 20, 20);
  ASSERT_EQ(name.size(), 1u);
  EXPECT_GE(box[0].z, name[0].z);
  EXPECT_EQ(DrawsAt(used, 430, 176, 20, 20).size(), 1u);
  EXPECT_EQ(DrawsAt(used, 552, 228, 20, 20).size(), 1u);
  EXPECT_EQ(DrawsAt(used, 592, 228, 20, 20).size(), 1u);
}

TEST_F(OfficerScreensTest, TheSidePictureFadesOnlyWhereItsNeighbourHasNone) {
  g_answers = {true};  // abort at the end
  Script({{1, INPUT_CONFIRM}, {2, INPUT_CONFIRM}, {3, INPUT_CONFIRM}, {3, INPUT_START},
          {4, INPUT_CANCEL}, {3, INPUT_CANCEL}, {3, INPUT_CANCEL}, {2, INPUT_CANCEL},
          {1, INPUT_CANCEL}});
  std::vector<std::pair<int, int>> firstUpdate;  // screen, frame
  g_onUpdate = [&](int n) {
    if (firstUpdate.empty() || firstUpdate.back().first != n)
      firstUpdate.emplace_back(n, harness->Frames());
  };
  ASSERT_TRUE(RunMode());
  ASSERT_GE(firstUpdate.size(), 4u);
  ASSERT_EQ(firstUpdate[2].first, 3);
  ASSERT_EQ(firstUpdate[3].first, 4);
  const int f3 = firstUpdate[2].second, f4 = firstUpdate[3].second;
  auto side = [&](int frame) {
    const auto draws = DrawsAt(frame, 0, 0, 360, 448);
    return draws.empty() ? -1 : static_cast<int>(draws.front().alpha);
  };
  const int rest = side(f3 + 1);
  ASSERT_GT(rest, 0);
  // Into the name from the slot list, which has no side picture: it fades in.
  EXPECT_LT(side(f3 - 8), rest);
  // From the name to the gender: it stays, leaving and entering.
  EXPECT_EQ(side(f4 - 24), rest);
  EXPECT_EQ(side(f4 - 8), rest);
}

}  // namespace
}  // namespace edit_testing

namespace edit_testing {
namespace {

TEST_F(OfficerScreensTest, AStoredModelByteOutsideTheTypesShowsNoTypePicture) {
  SetOfficerUnlocked(42, 1);
  auto* row = reinterpret_cast<std::uint8_t*>(GetEditOfficerIdentity(0));
  row[4] = 7;    // neither edit body: reads as male
  row[6] = 99;   // no fighting type
  GetEditOfficerSlot(0)->parts[2] = 9;
  std::strcpy(GetEditOfficerName(0), "C");
  Script({{1, INPUT_CONFIRM}});
  int restFrame = -1;
  OfficerPreviewDress dress{};
  int shownGender = -1;
  g_onUpdate = [&](int n) {
    if (n != 2 || restFrame >= 0) return;
    restFrame = harness->Frames();
    dress = *GetOfficerPreviewDress(0);
    shownGender = WorkOf<SlotListWork>(2)->shownGender;
    Script({{2, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  };
  ASSERT_TRUE(RunMode());
  ASSERT_GE(restFrame, 0);
  EXPECT_EQ(shownGender, 0);
  EXPECT_EQ(dress.codes[2], 0);
  EXPECT_EQ(dress.typeOfficer, TypeChoiceToOfficer(0));
  for (const int width : {80, 100, 42}) EXPECT_EQ(DrawsAt(restFrame, 612 - width, 200, width, 24).size(), 0u);
  EXPECT_EQ(DrawsAt(restFrame, 411, 247, 8, 8).size(), 0u);  // not the empty plate either
  EXPECT_EQ(DrawsAt(restFrame, 410, 176, 20, 20).size(), 1u);  // but the officer's name
}

}  // namespace
}  // namespace edit_testing
