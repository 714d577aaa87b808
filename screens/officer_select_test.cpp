// Officer select: the pages each player is offered, the picks taken from the campaign, and the
// screen's controls run frame by frame on the screen harness (the join prompt's stand-in answers
// whether player 2 joined).
#include "screens/officer_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "battle/flow/hud/join_prompt.h"
#include "battle/state/campaign_progress.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/officer_preview.h"
#include "ui/menu_music.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

// Locks everyone first, so no unlock left in the save can add an officer to a page. The order of
// the list does not matter: the pages test passes 6, 0, 3, 9, 7, 42, 45 and still expects
// ascending pages.
void UnlockOnlyOfficers(std::initializer_list<int> officers) {
  for (int o = 0; o < kNoOfficer; ++o) SetOfficerUnlocked(o, 0);
  for (int o : officers) SetOfficerUnlocked(o, 1);
}

// Takes only the first officerCount entries; what lies behind them in the array is not part of the
// page. The two pointers in the braces pick the vector's range constructor, not a list of two
// values.
std::vector<int> PageOf(const OfficerPages& p, int page) {
  return {p.officers[page], p.officers[page] + p.officerCount[page]};
}

// Both costumes start at 0, and officer 46 stands for nobody, so Choice(46, 46) leaves no officer
// out of either player's pages.
OfficerChoice Choice(int p1, int p2) { return {{p1, p2}, {0, 0}}; }

// Calls the page builder and the campaign reader directly, with no screen running. Both depend on
// global save and campaign state, so that state is reset around each test.
class OfficerPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSaveData(); }
  void TearDown() override {
    ResetSaveData();
    BeginCampaignRecord(8);
  }
};

// With picks 3 and 1, player 1 must not see officer 1 and player 2 must not see officer 3. Each
// may still be offered his own current officer, which the checks leave open.
TEST_F(OfficerPagesTest, NeitherPlayerIsOfferedTheOthersOfficer) {
  UnlockOnlyOfficers({0, 1, 3});
  for (int mode : {kOfficerSelectFree, kOfficerSelectVersus, kOfficerSelectChallenge}) {
    SCOPED_TRACE(mode);
    OfficerPages p{};
    BuildOfficerPages(&p, mode, 8, 0, Choice(3, 1));
    for (int page = 0; page < p.count; ++page)
      for (int o : PageOf(p, page)) EXPECT_NE(o, 1);
    BuildOfficerPages(&p, mode, 8, 1, Choice(3, 1));
    for (int page = 0; page < p.count; ++page)
      for (int o : PageOf(p, page)) EXPECT_NE(o, 3);
  }
  // Leaving out the other player's officer can empty a page. Such a page is dropped, so the count
  // is 0 here rather than 1 with no officers in it.
  OfficerPages p{};
  BuildOfficerPages(&p, kOfficerSelectStory, 0, 1, Choice(3, 46));
  EXPECT_EQ(p.count, 0) << "officer 3 is kingdom 0's only unlocked officer";
}

// Pages are ordered by the lowest unlocked officer in each, not by key: officer 0 opens key 2,
// officer 3 key 0, officer 6 key 1 and officer 9 key 8, hence 2, 0, 1, 8. Officers 42 and 45 join
// the last page in free mode only.
TEST_F(OfficerPagesTest, PagesFollowTheFirstOfficerOfEachKingdomAndEditOfficersOnlyOutsideVersus) {
  UnlockOnlyOfficers({6, 0, 3, 9, 7, 42, 45});
  OfficerPages p{};
  BuildOfficerPages(&p, kOfficerSelectFree, 8, 0, Choice(46, 46));
  ASSERT_EQ(p.count, 4);
  EXPECT_EQ(std::vector<int>(p.keys, p.keys + 4), (std::vector<int>{2, 0, 1, 8}));
  EXPECT_EQ(PageOf(p, 0), (std::vector<int>{0}));
  EXPECT_EQ(PageOf(p, 1), (std::vector<int>{3}));
  EXPECT_EQ(PageOf(p, 2), (std::vector<int>{6, 7}));
  EXPECT_EQ(PageOf(p, 3), (std::vector<int>{9, 42, 45}));
  for (int mode : {kOfficerSelectVersus, kOfficerSelectChallenge}) {
    BuildOfficerPages(&p, mode, 8, 0, Choice(46, 46));
    ASSERT_EQ(p.count, 4);
    EXPECT_EQ(PageOf(p, 3), (std::vector<int>{9})) << mode;
  }
  // Entry opens on the current officer's page and place.
  BuildOfficerPages(&p, kOfficerSelectFree, 8, 1, Choice(46, 42));
  // Player 2's current officer, 42, is the second entry of page 3, which holds 9, 42 and 45, so
  // the cursor there is 1. Pages without the current officer start at 0.
  EXPECT_EQ(p.current, 3);
  EXPECT_EQ(p.cursor[3], 1);
  EXPECT_EQ(p.cursor[0], 0);
}

TEST_F(OfficerPagesTest, StoryIsOnePageOfTheKingdomListingOfficersOfSeveralKingdomsInEach) {
  // Officer 2 serves kingdoms 2 and 6, officer 29 kingdoms 0, 5 and 6.
  UnlockOnlyOfficers({0, 2, 3, 29, 27});
  OfficerPages p{};
  // In story the page's key is the campaign's own kingdom, and an officer is listed when that
  // kingdom is among those he serves. So 2 shows up under 6 and again under 2, and 29 under both 6
  // and 0.
  BuildOfficerPages(&p, kOfficerSelectStory, 6, 0, Choice(46, 46));
  ASSERT_EQ(p.count, 1);
  EXPECT_EQ(p.keys[0], 6);
  EXPECT_EQ(PageOf(p, 0), (std::vector<int>{2, 27, 29}));
  BuildOfficerPages(&p, kOfficerSelectStory, 2, 0, Choice(46, 46));
  EXPECT_EQ(PageOf(p, 0), (std::vector<int>{0, 2}));
  BuildOfficerPages(&p, kOfficerSelectStory, 0, 0, Choice(46, 46));
  EXPECT_EQ(PageOf(p, 0), (std::vector<int>{3, 29}));
}

TEST_F(OfficerPagesTest, PicksFromTheCampaignAreCheckedAgainstTheOfficerAndHisCostumes) {
  SetOfficerMerit(5, 60000);  // the top merit rank: several costumes
  // The count is read, not written out as a number, so the two edge cases below stay on either
  // side of the limit if the costume rule changes.
  const int costumes = GetOfficerCostumeCount(5);
  ASSERT_GT(costumes, 1);
  // The cases are the last valid costume (kept), the first one past it (becomes 0), an officer
  // with no raised merit, edit officer 44 who has costume 0 alone, nobody (46), and an officer
  // number out of range, which reads as 46.
  struct Case {
    int officer, costume, wantOfficer, wantCostume;
  } cases[] = {{5, costumes - 1, 5, costumes - 1}, {5, costumes, 5, 0}, {7, 1, 7, 0},
               {44, 0, 44, 0},  {44, 1, 44, 0},  {46, 3, 46, 0},       {200, 2, 46, 0}};
  for (const Case& c : cases) {
    // Packs both inputs into one number for the failure message: officer 7 with costume 1 shows as
    // 701.
    SCOPED_TRACE(c.officer * 100 + c.costume);
    SetPlayerSlot(1, c.officer, c.costume);
    OfficerChoice out{};
    FillOfficerPicksFromStory(&out, 1);
    EXPECT_EQ(out.officer[1], c.wantOfficer);
    EXPECT_EQ(out.costume[1], c.wantCostume);
    // The slot still holds the case's values at this point, so getting 46 and 0 proves that a zero
    // fromStory ignores the campaign and also overwrites the previous result.
    FillOfficerPicksFromStory(&out, 0);
    EXPECT_EQ(out.officer[1], 46);
    EXPECT_EQ(out.costume[1], 0);
  }
}

// ---- the screen

using ui_testing::kCancel;
using ui_testing::kConfirm;
// The key bit that opens the costume chooser from the officer list.
constexpr std::uint32_t kCostumeKey = 0x800;

// Runs the whole modal screen on the harness. On each frame the hook hands the screen's state to
// OnFrame, which records it and then lets the test's react function schedule keys for later
// frames; the assertions go over the recorded states after the screen has returned.
class OfficerSelectTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    // Copied before a screen has run, so that TearDown can put back the table the other tests
    // expect.
    lights_ = g_LightTable;
    ResetJoinPrompt();
    RecordStandInCalls(true);
    // Must be set before the hook is installed, because the hook goes through it. TearDown undoes
    // the two in the opposite order.
    self = this;
    g_OfficerSelectFrameHook = [](const OfficerSelectFrameState& s) { self->OnFrame(s); };
  }
  void TearDown() override {
    g_OfficerSelectFrameHook = nullptr;
    self = nullptr;
    ResetJoinPrompt();
    RecordStandInCalls(false);
    ClearStandIns();
    ResetSaveData();
    g_LightTable = lights_;  // the preview lights its menu view
    InitCameras();
    MenuScreenTest::TearDown();
  }
  // The recorded states are cleared, but react is kept, so a test that runs the screen twice must
  // assign a new react for each run. The record behind out is written through the pointer and has
  // to outlive the call.
  std::optional<int> Run(int mode, int players, int cancel, OfficerChoice* out, int kingdom = 8) {
    states.clear();
    return harness->Run(
        [=] { return RunOfficerSelect(mode, kingdom, players, cancel, out); });
  }
  // The state holds only a pointer to the screen's pages, which go on changing after the frame.
  // The page's officers and its index are therefore copied here, and checks made after the run
  // must use these copies.
  struct Seen {
    OfficerSelectFrameState s;
    std::vector<int> page;  // the current page's officers
    int current;
  };
  void OnFrame(const OfficerSelectFrameState& s) {
    Seen seen{s, {}, s.pages->current};
    // With no pages there is no current page to copy, so the list stays empty.
    if (s.pages->count) seen.page = PageOf(*s.pages, s.pages->current);
    // Recorded before react runs, so the index passed to react is that of this very state. Tests
    // use the same number as the harness's frame, for instance to fetch the frame's draws.
    states.push_back(seen);
    if (react) react(static_cast<int>(states.size()) - 1, s);
  }
  // The state reported in a frame tells whether the next frame's keys will be read, so an answer
  // to it has to be pressed one frame later. Player 2's keys are the same bits shifted up by 16,
  // which some tests press directly.
  void PressNext(int frame, std::uint32_t bits) { harness->Press(frame + 1, bits); }
  // Counts over the whole run, and a sound started twice in one frame counts twice.
  int Sounds(int id) const {
    int n = 0;
    for (int f = 0; f <= harness->Frames(); ++f)
      for (int s : harness->Frame(f).sounds) n += s == id;
    return n;
  }
  // The frames the controls of the officer list waited on (no flash, no turn).
  static bool Resting(const OfficerSelectFrameState& s) {
    return s.listening && s.controls == 0;
  }

  // The hook is a plain function pointer and its lambda can capture nothing, so it reaches the
  // running test through this static.
  static OfficerSelectTest* self;
  LightTable lights_{};
  std::vector<Seen> states;
  // Stays empty in a test that sends no keys, which OnFrame checks for. The lambdas capture the
  // test's locals by reference, so they must not be called after those locals are gone.
  std::function<void(int, const OfficerSelectFrameState&)> react;
};
OfficerSelectTest* OfficerSelectTest::self = nullptr;

TEST_F(OfficerSelectTest, ChoosingFromTheListFlashesFortyEightFramesAndGivesCostumeZero) {
  UnlockOnlyOfficers({3, 4, 5});
  SetOfficerMerit(4, 60000);
  int step = 0;
  // Confirm waits until the cursor is seen on officer 4; sent together with the move, it could
  // still choose officer 3.
  react = [&](int f, const OfficerSelectFrameState& s) {
    if (!Resting(s)) return;
    if (step == 0) {
      PressNext(f, INPUT_RIGHT), ++step;
    } else if (step == 1 && s.officer == 4) {
      PressNext(f, kConfirm), ++step;
    }
  };
  // Player 1 enters with officer 3 in costume 2, so the costume 0 expected below shows that a
  // choice from the list does not carry the old costume over.
  OfficerChoice out{{3, 9}, {2, 1}};
  ASSERT_EQ(Run(kOfficerSelectFree, 0, 1, &out), kOfficerSelectChosen);
  EXPECT_EQ(out.officer[0], 4);
  EXPECT_EQ(out.costume[0], 0);
  EXPECT_EQ(out.officer[1], 9) << "player 2's pick is left alone";
  int flash = 0;
  for (const Seen& s : states) flash += s.s.portraitFlash > 0;
  EXPECT_EQ(flash, 47) << "the 48th flash frame is the one that ends it";
  EXPECT_EQ(Sounds(0), 1);
  EXPECT_EQ(Sounds(2), 1);
  EXPECT_EQ(GetMenuBgmTrack(), 30);
}

TEST_F(OfficerSelectTest, TheHelpBarLiesOverTheList) {
  UnlockOnlyOfficers({3, 4});
  int at = -1, rested = 0;
  // The frame is measured while the list is at rest. The confirm sent in it arrives only one frame
  // later, so the flash is not yet part of the picture.
  react = [&](int f, const OfficerSelectFrameState& s) {
    if (at < 0 && Resting(s) && ++rested == 12) at = f, PressNext(f, kConfirm);
  };
  OfficerChoice out{};
  ASSERT_EQ(Run(kOfficerSelectFree, 0, 1, &out), kOfficerSelectChosen);
  ASSERT_GT(at, 0);
  const HelpBarCover cover = HelpBarCoverIn(at);
  // Without this check, a help bar that was never drawn would pass as not hidden.
  EXPECT_GT(cover.drawn, 0);
  EXPECT_EQ(cover.hidden, 0) << "of " << cover.drawn;
}

TEST_F(OfficerSelectTest, OnePageAndOneOfficerIgnoreTheirKeysAndCancelNeedsLeave) {
  UnlockOnlyOfficers({3});
  int n = 0;
  // Acting only on even frames leaves a frame without keys between two presses, so each counts as
  // a new press. Cancel comes before confirm: if it were obeyed, the run would end as cancelled
  // and not as chosen.
  react = [&](int f, const OfficerSelectFrameState& s) {
    if (!Resting(s)) return;
    const std::uint32_t keys[] = {INPUT_LEFT, INPUT_RIGHT, INPUT_UP, INPUT_DOWN, kCancel, kConfirm};
    if (n < 6 && f % 2 == 0) PressNext(f, keys[n++]);
  };
  OfficerChoice out = Choice(46, 46);
  ASSERT_EQ(Run(kOfficerSelectFree, 0, 0, &out), kOfficerSelectChosen);
  EXPECT_EQ(out.officer[0], 3);
  EXPECT_EQ(Sounds(0) + Sounds(1) + Sounds(4), 0);
  for (const Seen& s : states) ASSERT_EQ(s.s.wheelOffset, 0);
}

TEST_F(OfficerSelectTest, APageTurnTakesTenFramesAndAHeldKeyTurnsOnAndOn) {
  UnlockOnlyOfficers({0, 3, 6});  // three pages: keys 2, 0, 1
  int step = 0, holdFrom = -1;
  react = [&](int f, const OfficerSelectFrameState& s) {
    if (step == 0 && Resting(s)) {
      holdFrom = f + 1;
      // The key is held for 21 frames and a turn takes 10, so at least two turns must follow.
      // Confirm waits more than 30 frames from the start of the hold, when the key is up and the
      // last turn is over.
      harness->Hold(f + 1, f + 21, INPUT_UP);
      ++step;
    } else if (step == 1 && f > holdFrom + 30 && Resting(s)) {
      PressNext(f, kConfirm);
      ++step;
    }
  };
  OfficerChoice out = Choice(46, 46);
  ASSERT_EQ(Run(kOfficerSelectFree, 0, 1, &out), kOfficerSelectChosen);
  std::vector<int> offsets, pages;
  for (const Seen& s : states) {
    if (s.s.wheelOffset != 0) offsets.push_back(s.s.wheelOffset);
    if (pages.empty() || pages.back() != s.current) pages.push_back(s.current);
  }
  ASSERT_GE(offsets.size(), 20u) << "a held key turns page after page";
  EXPECT_EQ(std::vector<int>(offsets.begin(), offsets.begin() + 10),
            (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  // Each full turn leaves ten non-zero offsets, 10 to 100, so a remainder would mean a turn that
  // was cut short or overlapped by the next.
  EXPECT_EQ(offsets.size() % 10, 0u);
  EXPECT_EQ(pages.front(), 0);
  EXPECT_EQ(pages[1], 1);
  EXPECT_EQ(pages[2], 2);
  EXPECT_EQ(Sounds(1), static_cast<int>(offsets.size() / 10));
  // Each page holds one officer, so the page shown last decides the pick: page 0 gives officer 0,
  // page 1 officer 3 and page 2 officer 6.
  EXPECT_EQ(out.officer[0], (std::vector<int>{0, 3, 6})[static_cast<std::size_t>(pages.back())]);
}

TEST_F(OfficerSelectTest, TheCostumeChooserLoadsThenTurnsWrapsAndDimsTheBackground) {
  UnlockOnlyOfficers({3, 4});
  SetOfficerMerit(3, 60000);
  const int costumes = GetOfficerCostumeCount(3);
  ASSERT_GE(costumes, 3);
  int step = 0;
  // Each step waits for the state the one before it leads to: full dim, then left, then five
  // frames of turning. The angle grows by about 0.0349 a frame, so 0.17 is passed only after the
  // fifth (0.1745; four give 0.1396), and cancel cannot cut the turn short.
  react = [&](int f, const OfficerSelectFrameState& s) {
    if (step == 0 && Resting(s)) PressNext(f, kCostumeKey), ++step;
    else if (step == 1 && s.listening && s.controls == 1 && s.dim == 96) PressNext(f, INPUT_LEFT), ++step;
    else if (step == 2 && s.listening && s.controls == 1) harness->Hold(f + 1, f + 5, 0x4000), ++step;
    else if (step == 3 && f > 0 && s.angle > 0.17f) PressNext(f + 1, kCancel), ++step;
    else if (step == 4 && Resting(s) && s.dim == 0) PressNext(f, kConfirm), ++step;
  };
  OfficerChoice out = Choice(46, 46);
  ASSERT_EQ(Run(kOfficerSelectFree, 0, 1, &out), kOfficerSelectChosen);
  ASSERT_EQ(step, 5);
  EXPECT_EQ(out.officer[0], 3);
  EXPECT_EQ(out.costume[0], 0) << "back on the list, a choice is costume 0";
  // "LOADING..." while the reads ran, then the preview.
  bool loading = false, shown = false;
  std::vector<int> dims;
  float maxAngle = 0;
  int wrapped = -1;
  for (const Seen& s : states) {
    loading |= s.s.loadingText;
    if (s.s.previewState == 2) shown = true;
    // Once the preview has been shown, the loading text must not come back, not even when the
    // costume changes.
    EXPECT_FALSE(shown && s.s.loadingText);
    // Records a dim value only when it changes, so the list holds the steps of the fade and not
    // how long each value stayed.
    if (dims.empty() || dims.back() != s.s.dim) dims.push_back(s.s.dim);
    maxAngle = std::max(maxAngle, s.s.angle);
    if (s.s.listening && s.s.controls == 1 && s.s.costumeCursor != 0) wrapped = s.s.costumeCursor;
  }
  EXPECT_TRUE(loading);
  EXPECT_TRUE(shown);
  EXPECT_EQ(wrapped, costumes - 1) << "left from the first costume wraps to the last";
  EXPECT_NEAR(maxAngle, 5 * 0.034906585f, 1e-4f);
  std::vector<int> up, down;
  // The dim rises by 8 a frame, 8 to 96 in twelve steps, and falls faster, by 12: 84, 72 and so on
  // to 12, then 0.
  for (int d = 8; d <= 96; d += 8) up.push_back(d);
  for (int d = 84; d > 0; d -= 12) down.push_back(d);
  down.push_back(0);
  std::vector<int> want = {0};
  want.insert(want.end(), up.begin(), up.end());
  want.insert(want.end(), down.begin(), down.end());
  EXPECT_EQ(dims, want);
  EXPECT_EQ(GetOfficerPreviewState().loaded, false) << "the preview is released at the end";
}

// The preview is drawn on the device before the frame's packets run: the background (movie,
// big picture, dim) lies at the far plane under the depth test, so that it fills only what the
// model left empty; the panels drawn over the preview, their frames among them, stay in front.
TEST_F(OfficerSelectTest, TheBackgroundLiesAtTheFarPlaneAndThePanelsInFrontOfThePreview) {
  UnlockOnlyOfficers({3});
  int step = 0, shown = -1;
  react = [&](int f, const OfficerSelectFrameState& s) {
    if (step == 0 && Resting(s))
      PressNext(f, kCostumeKey), ++step;
    else if (step == 1 && s.listening && s.controls == 1 && s.dim == 96)
      shown = f, PressNext(f, kConfirm), ++step;
  };
  OfficerChoice out = Choice(46, 46);
  ASSERT_EQ(Run(kOfficerSelectFree, 0, 1, &out), kOfficerSelectChosen);
  ASSERT_GT(shown, 0);
  // If the model were not on screen in this frame, the depth checks below would say nothing about
  // it.
  ASSERT_EQ(states[static_cast<std::size_t>(shown)].s.previewState, 2);
  const AppView& view = CurrentAppView();
  // Design rectangles of the panels: the costume cursor on the first costume, the bodies of the
  // costume panel's frame and of the info panel's frame (slid down).
  const int panels[3][4] = {{36, 136, 78, 176}, {0, 128, 192, 184}, {456, 272, 632, 396}};
  int background = 0, inFront[3] = {};
  for (const auto& d : harness->Draws(shown)) {
    // Only four-vertex draws from user memory are looked at, as the rectangles sought here are
    // drawn that way.
    if (d.call.kind != platform::d3d9::DrawKind::PrimitiveUP || d.call.vertexCount != 4) continue;
    const auto bytes = state->Draws().Vertices(d);
    float corner[4][3];
    // The first 12 bytes of a vertex are its x, y and z as floats; the stride steps over whatever
    // else the vertex holds.
    for (int v = 0; v < 4; ++v) std::memcpy(corner[v], bytes.data() + v * d.call.stride, 12);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const auto& c : corner) {
      // Positions are in pixels of the actual view, so they are divided by its 2D scale to compare
      // with design units at any window size.
      x0 = std::min(x0, c[0] / view.scale2dX);
      x1 = std::max(x1, c[0] / view.scale2dX);
      y0 = std::min(y0, c[1] / view.scale2dY);
      y1 = std::max(y1, c[1] / view.scale2dY);
    }
    // Give or take a pixel.
    auto is = [&](int left, int top, int right, int bottom) {
      return std::abs(std::lround(x0) - left) <= 1 && std::abs(std::lround(y0) - top) <= 1 &&
             std::abs(std::lround(x1) - right) <= 1 && std::abs(std::lround(y1) - bottom) <= 1;
    };
    const bool whole = is(0, 0, 640, 448);
    int panel = -1;
    for (int k = 0; k < 3; ++k)
      if (is(panels[k][0], panels[k][1], panels[k][2], panels[k][3])) panel = k;
    if (!whole && panel < 0) continue;
    ++(whole ? background : inFront[panel]);
    // Checks both directions at once: a full-screen rectangle must have a depth of exactly 1, and
    // a panel must not.
    for (const auto& c : corner) EXPECT_EQ(c[2] == 1.0f, whole) << c[2];
    EXPECT_EQ(d.state->RenderState(D3DRS_ZENABLE), static_cast<DWORD>(TRUE));
    // With less-or-equal, a rectangle at depth 1 passes where the depth buffer still holds the far
    // value and fails where the model has written something nearer.
    EXPECT_EQ(d.state->RenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESSEQUAL));
  }
  EXPECT_GE(background, 1) << "the dim at least";
  for (int k = 0; k < 3; ++k) EXPECT_EQ(inFront[k], 1) << k;
}

TEST_F(OfficerSelectTest, OneCostumeKeepsLeftAndRightSilentAndConfirmTakesTheCostume) {
  UnlockOnlyOfficers({3});
  int step = 0;
  // The growing offsets space the keys out. If right is pressed in frame n, left follows in n + 2
  // and confirm in n + 4, so an idle frame lies between each two.
  react = [&](int f, const OfficerSelectFrameState& s) {
    if (step == 0 && Resting(s)) PressNext(f, kCostumeKey), ++step;
    else if (step == 1 && s.listening && s.controls == 1 && s.previewState == 2) PressNext(f, INPUT_RIGHT), ++step;
    else if (step == 2 && s.listening && s.controls == 1) PressNext(f + 1, INPUT_LEFT), ++step;
    else if (step == 3 && s.listening && s.controls == 1) PressNext(f + 2, kConfirm), ++step;
  };
  OfficerChoice out = Choice(46, 46);
  ASSERT_EQ(Run(kOfficerSelectFree, 0, 1, &out), kOfficerSelectChosen);
  EXPECT_EQ(out.officer[0], 3);
  EXPECT_EQ(out.costume[0], 0);
  EXPECT_EQ(Sounds(0), 0);
  int flash = 0;
  for (const Seen& s : states) {
    flash += s.s.costumeFlash > 0;
    if (s.s.listening && s.s.controls == 1) {
      EXPECT_EQ(s.s.costumeCount, 1);
    }
  }
  EXPECT_EQ(flash, 47);
}

TEST_F(OfficerSelectTest, SecondPlayerCancelGoesBackToTheFirstAndItsCancelEndsTheScreen) {
  UnlockOnlyOfficers({3, 4, 5});
  for (int mode : {kOfficerSelectFree, kOfficerSelectVersus}) {
    SCOPED_TRACE(mode);
    ConfigureJoinPrompt(1, 1, 1);  // player 2 has joined
    ClearStandIns();
    RecordStandInCalls(true);
    int step = 0;
    // Player 1 confirms, player 2 cancels with his own shifted bits, and only then does player 1's
    // cancel leave the screen. The check on the player makes each step wait for the hand-over.
    react = [&](int f, const OfficerSelectFrameState& s) {
      if (!Resting(s)) return;
      if (step == 0 && s.player == 0) PressNext(f, kConfirm), ++step;
      else if (step == 1 && s.player == 1) harness->Press(f + 1, kCancel << 16), ++step;
      else if (step == 2 && s.player == 0) PressNext(f, kCancel), ++step;
    };
    OfficerChoice out{{4, 5}, {1, 0}};
    ASSERT_EQ(Run(mode, 2, 1, &out), kOfficerSelectCancelled);
    EXPECT_EQ(step, 3);
    EXPECT_EQ(out.officer[0], 4);
    EXPECT_EQ(out.officer[1], 5);
    // Player 1 had confirmed from the list, which gives costume 0. Finding 1 here shows that his
    // pick is not written to the record when the screen ends cancelled.
    EXPECT_EQ(out.costume[0], 1);
    // Player 2's cancel shows the invitation again, except in versus.
    EXPECT_EQ(IsJoinPromptVisible(), mode != kOfficerSelectVersus);
    // Player 2's list left out player 1's officer.
    for (const Seen& s : states)
      if (s.s.player == 1) {
        for (int o : s.page) ASSERT_NE(o, 4);
      }
  }
}

TEST_F(OfficerSelectTest, BothPlayersChooseOrPlayerOneAloneWhenNobodyJoined) {
  UnlockOnlyOfficers({3, 4, 5});
  for (bool joined : {true, false}) {
    SCOPED_TRACE(joined);
    ConfigureJoinPrompt(1, 1, joined ? 1 : 0);
    // No step counter is needed: whoever is at rest confirms the officer under his cursor.
    react = [&](int f, const OfficerSelectFrameState& s) {
      if (!Resting(s)) return;
      if (s.player == 0) {
        PressNext(f, kConfirm);
      } else {
        harness->Press(f + 1, kConfirm << 16);
      }
    };
    // Player 2's pick of an earlier two-player battle, which a lone player 1 must not bring.
    OfficerChoice out{{3, 7}, {0, 2}};
    ASSERT_EQ(Run(kOfficerSelectFree, 2, 1, &out), kOfficerSelectChosen);
    EXPECT_EQ(out.officer[0], 3);
    // Officer 3 is taken and 7 is locked, so player 2's list is 4 and 5 and opens on 4. When
    // nobody joined, his old pick of 7 is replaced by 46 and its costume 2 by 0.
    EXPECT_EQ(out.officer[1], joined ? 4 : 46);
    EXPECT_EQ(out.costume[1], 0);
    bool second = false;
    for (const Seen& s : states) second |= s.s.player == 1;
    EXPECT_EQ(second, joined);
  }
}

// F1, the menus' join key, while player 1 chooses: the invitation turns to waiting, and player
// 2 chooses after him.
TEST_F(OfficerSelectTest, TheJoinKeyWhilePlayerOneChoosesBringsPlayerTwo) {
  UnlockOnlyOfficers({3, 29});  // kingdom 0's
  ConfigureJoinPrompt(1, 1, 0);
  int step = 0, joinedAt = -1, tappedAt = -1;
  // Player 1 confirms once the prompt is seen waiting, or 30 frames after the tap if it never is.
  // In that case the run still ends, and the step count reports the failure.
  react = [&](int f, const OfficerSelectFrameState& s) {
    if (joinedAt < 0 && GetJoinPromptMode() == 1) joinedAt = f;
    if (!Resting(s)) return;
    if (step == 0 && s.player == 0) {
      harness->TapKey(f + 1, DIK_F1), tappedAt = f + 1, ++step;
    } else if (step == 1 && (joinedAt >= 0 || f > tappedAt + 30) && s.player == 0) {
      PressNext(f, kConfirm), ++step;
    } else if (step == 2 && s.player == 1) {
      harness->Press(f + 1, kConfirm << 16), ++step;
    }
  };
  OfficerChoice out = Choice(46, 46);
  ASSERT_EQ(Run(kOfficerSelectStory, 2, 1, &out, 0), kOfficerSelectChosen);
  EXPECT_EQ(step, 3) << "player 2 never had his turn";
  EXPECT_GE(joinedAt, 0);
  // The join sound must come in the same frame in which the prompt changes, and only once.
  EXPECT_EQ(harness->FrameOfSound(5), joinedAt);
  EXPECT_EQ(Sounds(5), 1);
  EXPECT_EQ(out.officer[0], 3);
  // Player 1 took officer 3, which leaves 29 as the only officer on player 2's page.
  EXPECT_EQ(out.officer[1], 29);
}

TEST_F(OfficerSelectTest, ASaveWithNobodyToOfferEndsTheScreenUnchanged) {
  UnlockOnlyOfficers({});
  OfficerChoice out{{3, 46}, {2, 0}};
  // Cancel is not allowed here, yet the screen returns the cancelled result, so callers must
  // expect it even when they forbid cancelling.
  ASSERT_EQ(Run(kOfficerSelectFree, 0, 0, &out), kOfficerSelectCancelled);
  EXPECT_EQ(out.officer[0], 3);
  EXPECT_EQ(out.costume[0], 2);
}

}  // namespace
