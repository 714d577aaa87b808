// The top menu and the bodyguard screens run inside the mode on the screen harness, driven by a
// script (edit_screen_script.h).
#include "editor/edit_bodyguard_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/input_devices.h"
#include "editor/edit_mode_test_fixture.h"
#include "editor/edit_preview.h"
#include "editor/edit_screen_script.h"
#include "editor/edit_screens.h"
#include "editor/name_keyboard.h"
#include "online/online_session.h"
#include "save/save_file.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"

namespace edit_testing {
namespace {

using edit_script::Action;
using edit_script::Driven;
using edit_script::g_actions;
using edit_script::g_answers;
using edit_script::g_candidates;
using edit_script::g_onUpdate;
using edit_script::g_prompts;

class BodyguardScreensTest : public EditModeTest {
 protected:
  void SetUp() override {
    EditModeTest::SetUp();
    edit_script::Reset();
    Driven<1>::Install();
    Driven<9>::Install();
    Driven<10>::Install();
    Driven<11>::Install();
    Driven<12>::Install();
    Driven<13>::Install();
    Driven<14>::Install();
    g_EditScreenTable[2] = &FakeScreen<2>::kSpec;
    LeaveOnUpdateOf2();
    session = std::make_unique<OnlineSession>();
    std::memcpy(session->accountId, "player01", 8);
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
    path = folder / "data/VEMO/Orvantide 3/Savedata/player01.dat";
  }
  void TearDown() override {
    edit_script::Reset();
    LockSaveFile(0);
    g_OnlineSessionStarted = 0;
    g_OnlineSession = nullptr;
    EditModeTest::TearDown();
  }
  static void LeaveOnUpdateOf2() {
    g_fakeUpdate = [](int n) {
      if (n != 2) return;
      SetTransitionTimes(16, 16, 0);
      GoToEditScreen(0, nullptr);
    };
  }
  bool RunMode() {
    harness->SetFrameBudget(3000);
    return harness->Run([] {
             RunEditMode();
             return 0;
           }) == 0;
  }
  void Script(std::initializer_list<Action> actions) { g_actions.insert(g_actions.end(), actions); }

  std::unique_ptr<OnlineSession> session;
  std::string path;
};

TEST_F(BodyguardScreensTest, ConfirmOnTheTopMenuWaits48FramesIgnoringInput) {
  // Down after the confirm would swap the cards if it were read.
  Script({{1, INPUT_CONFIRM}, {1, INPUT_DOWN}, {1, INPUT_DOWN}, {1, INPUT_DOWN}});
  int confirmFrame = -1, delayAtDown = -1;
  g_onUpdate = [&](int n) {
    if (n != 1) return;
    const TopMenuWork* w = static_cast<TopMenuWork*>(GetEditScreenWork(1));
    if (g_InputPressed & INPUT_CONFIRM) confirmFrame = harness->Frames();
    if (g_InputPressed & INPUT_DOWN) delayAtDown = w->delay;
  };
  ASSERT_TRUE(RunMode());
  ASSERT_GE(confirmFrame, 0);
  EXPECT_EQ(delayAtDown, 45);  // counting down after the confirm, three frames on
  EXPECT_EQ(harness->FrameOfSound(2), confirmFrame);
  // The officer card was chosen: screen 2 enters once the delay has run out (its first frame
  // is counted by the confirm frame's own Step) and 16 frames of fade-out have passed.
  const int entered = FrameOf("E2 null");
  ASSERT_GT(entered, 0);
  EXPECT_EQ(entered - confirmFrame, 47 + 16);
  // The box over the caption flashes in a 16-frame triangle meanwhile.
  const int flashes[][2] = {{48, 0}, {44, 50}, {40, 100}, {36, 50}, {32, 0}, {28, 50}, {1, 12}};
  for (const auto& f : flashes) EXPECT_EQ(GetTopMenuFlash(f[0], 1), f[1]) << f[0];
  EXPECT_EQ(GetTopMenuFlash(40, 0), 0);
  EXPECT_EQ(GetTopMenuFlash(0, 1), 0);
}

TEST_F(BodyguardScreensTest, CancelOnTheTopMenuFadesToBlackIn16FramesAndEndsTheMode) {
  Script({{1, INPUT_CANCEL}});
  int cancelFrame = -1;
  g_onUpdate = [&](int n) {
    if (n == 1 && (g_InputPressed & INPUT_CANCEL)) cancelFrame = harness->Frames();
  };
  ASSERT_TRUE(RunMode());
  ASSERT_GE(cancelFrame, 0);
  EXPECT_EQ(FrameOf("StartScreenFade 1 16 0"), cancelFrame);
  EXPECT_EQ(harness->FrameOfSound(4), cancelFrame);
  EXPECT_LE(harness->Frames() - cancelFrame, 16 + 4);
  EXPECT_EQ(g_EditCore, nullptr);
}

TEST_F(BodyguardScreensTest, TheTypeListFollowsTheOpenKingdoms) {
  struct Case {
    bool six, seven;
    std::vector<int> types;
  } cases[] = {{false, false, {0, 1}}, {false, true, {0, 1, 2, 3}}, {true, false, {0, 1, 4}},
               {true, true, {0, 1, 2, 3, 4}}};
  for (const Case& c : cases) {
    SetKingdomOpen(6, c.six);
    SetKingdomOpen(7, c.seven);
    std::uint8_t out[5] = {};
    const int n = ListSoldierTypes(out);
    EXPECT_EQ(std::vector<int>(out, out + n), c.types) << c.six << c.seven;
  }
  ResetSaveData();
}

TEST_F(BodyguardScreensTest, ATeamMayKeepItsOwnNameButNotTakeAnothers) {
  std::strcpy(GetBodyguardTeamName(0), "AAA");
  std::strcpy(GetBodyguardTeamName(2), "BBB");
  EXPECT_EQ(CheckTeamName("BBB", 2), 0);
  EXPECT_EQ(CheckTeamName("AAA", 2), 3);
  EXPECT_EQ(CheckTeamName("BBB", 0), 3);
  EXPECT_EQ(CheckTeamName("CCC", 1), 0);
  ResetSaveData();
}

TEST_F(BodyguardScreensTest, ALockedTeamSaysSoAndNoToTheRebuildQuestionStays) {
  g_answers = {false};
  g_candidates = {g_UiMessages[386], g_UiMessages[385]};
  Script({{1, INPUT_DOWN}, {1, INPUT_CONFIRM},
          // Team 1 locked: the notice. Team 2: the question, answered no.
          {9, INPUT_DOWN}, {9, INPUT_CONFIRM}, {9, INPUT_DOWN}, {9, INPUT_CONFIRM},
          {9, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  bool locked = false;
  int cursorAfterNo = -1;
  g_onUpdate = [&](int n) {
    if (n != 9) return;
    auto* w = static_cast<TeamListWork*>(GetEditScreenWork(9));
    if (!locked) w->editable = 0xD;
    locked = true;
    if (g_InputPressed & INPUT_CANCEL) cursorAfterNo = w->cursor;
  };
  ASSERT_TRUE(RunMode());
  ASSERT_EQ(g_prompts.size(), 2u);
  EXPECT_EQ(g_prompts[0], std::make_pair(false, 0));
  EXPECT_EQ(g_prompts[1], std::make_pair(true, 1));
  // Still on the list with team 2 after the no.
  EXPECT_EQ(cursorAfterNo, 2);
  EXPECT_EQ(FrameOf("E2 null"), -1);
}

TEST_F(BodyguardScreensTest, AWholeRebuildOfTeamTwoLandsInTheSaveFile) {
  // Team 0 already has the name the keyboard's first cell makes three times.
  const std::string cell = GetKeyboardCell(0, 0, 0);
  const std::string taken = cell + cell + cell;
  ASSERT_LE(taken.size(), 8u);
  std::strcpy(GetBodyguardTeamName(0), taken.c_str());
  std::strcpy(GetBodyguardTeamName(2), "OLD");
  for (int i = 0; i < 8; ++i) SetBodyguardMemberName(2, i, ("m" + std::to_string(i)).c_str());
  SetBodyguardTeamExp(2, 2500);
  GetBodyguardTeam(2)->type = 4;
  // A save file to overwrite (a new one would be asked about).
  SaveRecord image = g_SaveData;
  SealSaveImage(&image);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&image), sizeof image);
  LoadSaveDataImage(&image);
  LockSaveFile(1);
  g_answers = {true, true};  // rebuild team 2; save
  char notice[256];
  std::snprintf(notice, sizeof notice, g_UiMessages[378], taken.c_str());
  g_candidates = {g_UiMessages[385], notice, g_UiMessages[391]};
  Script({{1, INPUT_DOWN}, {1, INPUT_CONFIRM},
          {9, INPUT_DOWN}, {9, INPUT_DOWN}, {9, INPUT_CONFIRM},
          // Type: the review flag is clear, the cursor starts on type 0; to the decide row.
          {10, INPUT_DOWN}, {10, INPUT_CONFIRM},
          // Three of the first cell are taken; a fourth makes the name free.
          {11, INPUT_CONFIRM}, {11, INPUT_CONFIRM}, {11, INPUT_CONFIRM}, {11, INPUT_START},
          {11, INPUT_CONFIRM}, {11, INPUT_START},
          // Member 1 edited and cancelled on the empty keyboard; up wraps to the decide row.
          {12, INPUT_CONFIRM}, {12, INPUT_CANCEL}, {12, INPUT_UP}, {12, INPUT_CONFIRM},
          {9, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  std::string memberAfterCancel;
  int rowAfterUp = -1;
  bool namesReset = false;
  int visitsOf1 = 0;
  g_onUpdate = [&](int n) {
    auto* members = static_cast<MemberNamesWork*>(GetEditScreenWork(12));
    if (n == 12 && (g_InputPressed & INPUT_UP)) memberAfterCancel = members->names[0];
    if (n == 12 && (g_InputPressed & INPUT_CONFIRM)) rowAfterUp = members->row;
    if (n == 1 && GetPreviousScreen() == 9 && !visitsOf1++)
      namesReset = static_cast<TeamNameWork*>(GetEditScreenWork(11))->name[0] == 0 &&
                   members->load == 1 && members->names[0][0] == 0;
  };
  ASSERT_TRUE(RunMode());
  EXPECT_EQ(memberAfterCancel, "m0");
  EXPECT_EQ(rowAfterUp, 8);
  EXPECT_TRUE(namesReset);
  // Questions 385 and 391 and the conflict notice between them.
  ASSERT_GE(g_prompts.size(), 3u);
  EXPECT_EQ(g_prompts[0], std::make_pair(true, 0));
  EXPECT_EQ(g_prompts[1], std::make_pair(false, 1));
  EXPECT_EQ(g_prompts[2], std::make_pair(true, 2));

  SaveRecord file{};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&file), sizeof file);
  const BodyguardTeamRecord& t = file.teams[2];
  EXPECT_EQ(std::string(t.teamName), taken + cell);
  EXPECT_EQ(t.type, 0);
  EXPECT_EQ(std::string(t.memberNames[0]), "m0");
  EXPECT_EQ(std::string(t.memberNames[7]), "m7");
  EXPECT_EQ(t.stats[0], 140);
  EXPECT_EQ(t.exp, 0);
  EXPECT_EQ(std::memcmp(&file.teams[2], GetBodyguardTeam(2), sizeof t), 0);
}

}  // namespace
}  // namespace edit_testing

namespace edit_testing {
namespace {

TEST_F(BodyguardScreensTest, TheReviewCursorWrapsAndItsItemsLeadToTheirScreens) {
  g_answers = {true, false, true};  // rebuild; do not save yet; abort
  std::vector<int> updated;
  int reviewCursor = -1, reviewFrame = -1;
  g_onUpdate = [&](int n) {
    if (n == 14) reviewFrame = harness->Frames();
    if (updated.empty() || updated.back() != n) updated.push_back(n);
    if (n == 14 && (g_InputPressed & INPUT_CONFIRM))
      reviewCursor = static_cast<BodyguardSaveWork*>(GetEditScreenWork(14))->cursor;
  };
  Script({{1, INPUT_DOWN}, {1, INPUT_CONFIRM}, {9, INPUT_CONFIRM},
          {10, INPUT_DOWN}, {10, INPUT_CONFIRM},
          {11, INPUT_CONFIRM}, {11, INPUT_START},
          {12, INPUT_UP}, {12, INPUT_CONFIRM},
          // Review: up from item 0 wraps to 3, down wraps back to 0, up twice gives 2.
          {14, INPUT_UP}, {14, INPUT_DOWN}, {14, INPUT_UP}, {14, INPUT_UP}, {14, INPUT_CONFIRM},
          // Item 2 is the member names; their decide row returns to the review.
          {12, INPUT_UP}, {12, INPUT_CONFIRM},
          {14, INPUT_ABORT}, {9, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  ASSERT_TRUE(RunMode());
  EXPECT_EQ(reviewCursor, 2);
  EXPECT_EQ(updated, (std::vector<int>{1, 9, 10, 11, 12, 14, 12, 14, 9, 1}));
  // The review shows its title strip and the bodyguard side picture.
  ASSERT_GT(reviewFrame, 0);
  EXPECT_EQ(DrawsAt(reviewFrame, 0, 16, 256, 48).size(), 1u);
  EXPECT_EQ(DrawsAt(reviewFrame, 0, 37, 256, 400).size(), 1u);
  // The team name (one character) is the value of the second packed row.
  const int cx = StepValueCentreX(10);
  const int y = kStepLabelY + kStepRowPitch + (kStepValueY - kStepLabelY) + StepValueAdjust(10);
  EXPECT_EQ(DrawsAt(reviewFrame, cx - 10, y, 20, 20).size(), 1u);
  EXPECT_TRUE(g_actions.empty());
}

// Back to the review from the types, only the restored type's model stays; the others fade out
// with the screen, as on the decide row.
TEST_F(BodyguardScreensTest, CancelOnTheTypesFromTheReviewKeepsOnlyTheRestoredTypesModel) {
  SetKingdomOpen(7, 1);             // four types
  g_answers = {true, false, true};  // rebuild; do not save yet; abort
  Script({{1, INPUT_DOWN}, {1, INPUT_CONFIRM}, {9, INPUT_CONFIRM},
          {10, INPUT_DOWN}, {10, INPUT_CONFIRM},
          {11, INPUT_CONFIRM}, {11, INPUT_START},
          {12, INPUT_UP}, {12, INPUT_CONFIRM},
          // Review item 0: the types; turn to type 1, then cancel.
          {14, INPUT_CONFIRM}, {10, INPUT_RIGHT}, {10, INPUT_CANCEL},
          {14, INPUT_ABORT}, {9, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  std::vector<int> updated;
  int alphas[5] = {-1, -1, -1, -1, -1}, chosen = -1;
  g_onUpdate = [&](int n) {
    if (!updated.empty() && updated.back() == n) return;
    updated.push_back(n);
    if (n != 14 || std::count(updated.begin(), updated.end(), 14) != 2) return;
    chosen = GetChosenSoldierType();
    for (int e = 0; e < 5; ++e) alphas[e] = GetPreviewModel(e)->alpha;
  };
  ASSERT_TRUE(RunMode());
  EXPECT_EQ(updated, (std::vector<int>{1, 9, 10, 11, 12, 14, 10, 14, 9, 1}));
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(alphas[0], 128);
  for (int e = 1; e < 4; ++e) EXPECT_EQ(alphas[e], 0) << "type " << e;
  EXPECT_TRUE(g_actions.empty());
  ResetSaveData();
}

TEST_F(BodyguardScreensTest, TurningTheTypeCarouselTakes18FramesAndPutsTheNextTypeInFront) {
  // The type list is built at the mode's entry: four types with kingdom 7 open.
  SetKingdomOpen(7, 1);
  g_answers = {true, true};  // rebuild; abort
  Script({{1, INPUT_DOWN}, {1, INPUT_CONFIRM}, {9, INPUT_CONFIRM}, {10, INPUT_RIGHT}});
  int turnFrame = -1, cursorAfter = -1, count = 0;
  float angleAt[20] = {};
  Vec4 front{};
  g_onUpdate = [&](int n) {
    if (n != 10) return;
    if (turnFrame < 0 && (g_InputHeld & INPUT_RIGHT)) turnFrame = harness->Frames();
    if (turnFrame < 0) return;
    const auto* w = static_cast<SoldierTypeWork*>(GetEditScreenWork(10));
    const int k = harness->Frames() - turnFrame;
    if (k >= 0 && k < 20) angleAt[k] = w->angle;
    if (k == 19) {
      cursorAfter = w->cursor;
      count = w->count;
      front = GetPreviewModel(w->types[1])->position;
      Script({{10, INPUT_CANCEL}, {9, INPUT_CANCEL}, {1, INPUT_CANCEL}});
    }
  };
  ASSERT_TRUE(RunMode());
  EXPECT_EQ(count, 4);
  EXPECT_EQ(cursorAfter, 1);
  // The type row's value: the type's name picture centred on x 232.
  EXPECT_EQ(DrawsAt(turnFrame, 200, 82, 64, 24).size(), 1u);
  // The angle runs from 0 to a quarter turn in 18 steps, then rests.
  EXPECT_NEAR(angleAt[1], (3.14159265f / 2) / 18, 1e-4f);
  EXPECT_NEAR(angleAt[18], 3.14159265f / 2, 1e-4f);
  EXPECT_NEAR(angleAt[19], 3.14159265f / 2, 1e-4f);
  // Type 1 stands in front of the carousel.
  const Vec4 want = CarouselPosition(0.0f);
  EXPECT_NEAR(front.x, want.x, 1e-2f);
  EXPECT_NEAR(front.z, want.z, 1e-2f);
  ResetSaveData();
}

}  // namespace
}  // namespace edit_testing

namespace edit_testing {
namespace {

TEST_F(BodyguardScreensTest, TheCursorsTeamCardSlidesOutAndTheOldOneBack) {
  Script({{1, INPUT_DOWN}, {1, INPUT_CONFIRM}, {9, INPUT_DOWN}});
  int downFrame = -1;
  g_onUpdate = [&](int n) {
    if (n != 9) return;
    if (downFrame < 0 && (g_InputPressed & INPUT_DOWN)) downFrame = harness->Frames();
    if (downFrame >= 0 && harness->Frames() == downFrame + 8) Script({{9, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  };
  ASSERT_TRUE(RunMode());
  ASSERT_GE(downFrame, 0);
  auto cardsAt = [&](int frame, int x, int k) {
    return DrawsAt(frame, x, kTeamCardTop + kTeamCardPitch * k, 128, 136).size();
  };
  // At rest before the move team 0's card is out; the others in.
  EXPECT_EQ(cardsAt(downFrame - 1, 50, 0), 2u);
  EXPECT_GE(cardsAt(downFrame - 1, 0, 1), 1u);
  // A quarter of the way on the move's frame, then half way, then team 1's card is out.
  EXPECT_GE(cardsAt(downFrame, 12, 1), 1u);
  EXPECT_GE(cardsAt(downFrame, 37, 0), 1u);
  EXPECT_GE(cardsAt(downFrame + 1, 25, 1), 1u);
  EXPECT_EQ(cardsAt(downFrame + 5, 50, 1), 2u);
  EXPECT_GE(cardsAt(downFrame + 5, 0, 0), 1u);
}

}  // namespace
}  // namespace edit_testing

namespace edit_testing {
namespace {

TEST_F(BodyguardScreensTest, TheTeamListFliesInAndShowsTheCursorTeamsPanel) {
  std::strcpy(GetBodyguardTeamName(0), "TT");
  SetBodyguardMemberName(0, 0, "m0");
  GetBodyguardTeam(0)->stats[9] = 200;  // a rank byte past the titles reads as 0
  Script({{1, INPUT_DOWN}, {1, INPUT_CONFIRM}});
  int first = -1;
  g_onUpdate = [&](int n) {
    if (n != 9 || first >= 0) return;
    first = harness->Frames();
    Script({{9, 0}, {9, 0}, {9, INPUT_CANCEL}, {1, INPUT_CANCEL}});
  };
  ASSERT_TRUE(RunMode());
  ASSERT_GT(first, 8);
  // Team name right-aligned on 350, the first member centred on 576.
  EXPECT_EQ(DrawsAt(first, 310, 280, 20, 20).size(), 1u);
  EXPECT_EQ(DrawsAt(first, 330, 280, 20, 20).size(), 1u);
  EXPECT_EQ(DrawsAt(first, 556, 220, 20, 20).size(), 1u);
  EXPECT_EQ(DrawsAt(first, 576, 220, 20, 20).size(), 1u);
  // Late in the fade-in the cards come from the left, each further behind than the one above
  // (their right edges; what lies left of the screen is cut).
  int right[4] = {};
  for (int k = 0; k < 4; ++k) {
    right[k] = 1000;
    for (const auto& r : SpriteDraws(first - 3))
      if (std::abs(r.y0 - (kTeamCardTop + kTeamCardPitch * k)) <= 1 && std::abs(r.y1 - r.y0 - 136) <= 1)
        right[k] = r.x1;
  }
  EXPECT_LT(right[1], 128);
  EXPECT_LT(right[2], right[1]);
  EXPECT_LT(right[3], right[2]);
  // The cards at rest: in at 0, the cursor's out at 50.
  EXPECT_GE(DrawsAt(first, 0, kTeamCardTop + kTeamCardPitch, 128, 136).size(), 1u);
  EXPECT_GE(DrawsAt(first, 50, kTeamCardTop, 128, 136).size(), 1u);
  ResetSaveData();
}

}  // namespace
}  // namespace edit_testing
