/*
 * Checks the overlays by calling their updates one at a time and reading back the recorded draws.
 * The two timing functions are tested alone against tables of values; the other tests use a
 * fixture that supplies picture files and a recording device. A test writes its files before it
 * creates an overlay, because creation loads them, then calls Mark and counts or inspects the
 * draws that follow. Expected counts are in calls, with one tick passed to each update that takes
 * ticks.
 */
#include "scene/scene_player_overlays.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/game_app_fixture.h"
#include "core/media_files.h"
#include "scene/event_scene_driver.h"
#include "scene/scene_test_files.h"

namespace {

using namespace scene_testing;

// Gives each test a started game with no overlay, and reads draws relative to mark so that earlier
// ones do not count.
class SceneOverlaysTest : public app_testing::GameAppTest {
 protected:
  void SetUp() override {
    GameAppTest::SetUp();
    Start();
    state->SetRecording(true);
    g_EventSceneActive = 0;
    // A step of 0 or less keeps the title card from leaving; tests that need it to leave raise the
    // step themselves.
    g_EventSceneStep = -1;
  }
  void TearDown() override {
    // The overlays live in the game's heaps, so they are freed before the base class tears down.
    // This also clears the file-level pointers for the next test.
    FreeSequenceOverlay();
    FreeViewerFade();
    FreeStoryEndOverlay();
    g_EventSceneStep = -1;
    GameAppTest::TearDown();
  }
  // Media files 92 and 93 as given (empty: none).
  void WritePictures(const Bytes& roll, const Bytes& card) {
    // Sized so that index 93 exists. An empty argument still leaves a name in the table but writes
    // no file.
    std::vector<std::string> names(94);
    names[92] = "data/etc/rollpics.bin";
    names[93] = "data/etc/cardpics.bin";
    if (!roll.empty()) WriteFile(folder / "media/data/etc/rollpics.bin", roll);
    if (!card.empty()) WriteFile(folder / "media/data/etc/cardpics.bin", card);
    SetMediaFileTable(names);
    // Comes after the files and the table are in place, since loading depends on the recorded
    // sizes.
    InitMediaFileSizes();
  }
  // Colour of the first vertex of draw i since the mark.
  std::uint32_t ColourOf(std::size_t i) const {
    const auto v = state->Draws().Vertices(state->Draws()[mark + i]);
    std::uint32_t c = 0;
    // A vertex takes 28 bytes, with the colour at byte 16 and x at byte 0.
    std::memcpy(&c, v.data() + 16, 4);
    return c;
  }
  float XOf(std::size_t i, int vertex) const {
    const auto v = state->Draws().Vertices(state->Draws()[mark + i]);
    float x = 0;
    std::memcpy(&x, v.data() + 28 * vertex, 4);
    return x;
  }
  void Mark() { mark = state->Draws().size(); }
  std::size_t DrawsSinceMark() const { return state->Draws().size() - mark; }

  std::size_t mark = 0;
};

TEST(SequenceCard, BannerSpans) {
  // Samples both sides of each change of formula. Integer division cuts 119 * 640 / 120 down to
  // 634 and the left edge at 149 down to 618.
  const struct {
    std::int32_t timer, left, right;
  } cases[] = {{0, 0, 0},       {60, 0, 320},    {119, 0, 634}, {120, 0, 640},
               {135, 320, 640}, {149, 618, 640}, {150, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timer);
    const OverlaySpan s = SequenceBannerSpan(c.timer);
    EXPECT_EQ(s.left, c.left);
    EXPECT_EQ(s.right, c.right);
  }
}

TEST(SequenceCard, CellSizesGrowOverEightTicks) {
  const OverlayCell want[9] = {{0, 48, 0},    {2, 44, 31},   {4, 40, 63},
                               {6, 36, 95},   {8, 32, 127},  {10, 28, 159},
                               {12, 24, 191}, {14, 20, 223}, {16, 16, 255}};
  for (int b = 0; b <= 8; ++b) {
    SCOPED_TRACE(b);
    // Cell 3 starts at tick 6 * 3 + 6 = 24, so b counts the ticks of its growth.
    const OverlayCell c = SequenceCellAt(6 * 3 + 6 + b, 3);
    EXPECT_EQ(c.width, want[b].width);
    EXPECT_EQ(c.height, want[b].height);
    EXPECT_EQ(c.alpha, want[b].alpha);
  }
  // Cell 0 starts at tick 6, one tick later.
  EXPECT_EQ(SequenceCellAt(5, 0).width, 0);
  EXPECT_EQ(SequenceCellAt(5, 0).height, 0);  // not drawn before its turn
}

TEST_F(SceneOverlaysTest, TitleCardDrawsTheBannerThenTheCellsDue) {
  std::vector<Picture> cells(18, Picture{16, 16, 0xFF336699u});
  WritePictures({}, MakePictureFile(cells));
  ASSERT_NE(CreateSequenceOverlay(), nullptr);
  EXPECT_EQ(GetSequenceOverlay()->set.entriesUsed, 18u);
  // The step stays at -1, so these calls just bring the timer to 60.
  for (int t = 0; t < 60; ++t) UpdateSequenceOverlay(90, 1);
  Mark();
  UpdateSequenceOverlay(90, 1);
  // Timer 60: the banner, then cells 0..8 (cell 9 has width 0).
  ASSERT_EQ(DrawsSinceMark(), 1u + 9u);
  EXPECT_EQ(XOf(0, 1),
            static_cast<float>(static_cast<std::int32_t>(320 * CurrentAppView().scale2dX)));
  // Draw 0 is the banner, so draw 9 is cell 8. It started at tick 54 and is 6 ticks in: 6 * 255 /
  // 8 = 191.
  EXPECT_EQ(ColourOf(9) >> 24, 191u);
  EXPECT_EQ(GetSequenceOverlay()->timer, 61);
}

TEST_F(SceneOverlaysTest, OversizedPicturesAreRefused) {
  // Each file is one byte over its block. Creation must still succeed, with no pictures kept.
  WritePictures(Bytes((4u << 20) + 1, 0), Bytes(0x8001, 0));
  ASSERT_NE(CreateSequenceOverlay(), nullptr);
  EXPECT_EQ(GetSequenceOverlay()->pictures, nullptr);
  ASSERT_NE(CreateStoryEndOverlay(), nullptr);
  EXPECT_EQ(GetStoryEndOverlay()->pictures, nullptr);
  for (int t = 0; t < 60; ++t) UpdateSequenceOverlay(90, 1);
  Mark();
  UpdateSequenceOverlay(90, 1);
  EXPECT_EQ(DrawsSinceMark(), 1u);  // the banner alone
}

TEST_F(SceneOverlaysTest, SlideOpensTheCardAndTheClosingQuadFollowsAtStepSeven) {
  WritePictures({}, {});
  SequenceOverlay* o = CreateSequenceOverlay();
  ASSERT_NE(o, nullptr);
  g_EventSceneStep = 1;
  int calls = 0;
  while (!IsSequenceTitleDone() && calls++ < 400) UpdateSequenceOverlay(90, 1);
  ASSERT_TRUE(IsSequenceTitleDone());
  // The call that sees 181, the first value above 180, starts the slide and then adds its own
  // tick.
  EXPECT_EQ(o->timer, 182);
  // The panels, from the call that began leaving: still, 28 calls at 1, 21 still, then 3 a
  // call until they have moved 224 (116 calls in all).
  calls = 0;
  while (o->phase != 2 && calls++ < 400) UpdateSequenceOverlay(90, 1);
  // The first slide call was the last one of the loop above, hence the added 1.
  EXPECT_EQ(calls + 1, 116);
  // 28 calls of 1 and 66 calls of 3 make 226, the first offset at or past 224.
  EXPECT_EQ(o->panelOffset, 226);
  EXPECT_EQ(o->timer, 1);  // restarted, then this call's tick

  Mark();
  UpdateSequenceOverlay(10, 1);
  EXPECT_EQ(DrawsSinceMark(), 0u);  // not at step 7 yet
  g_EventSceneStep = 7;
  UpdateSequenceOverlay(10, 1);
  ASSERT_EQ(DrawsSinceMark(), 1u);
  // 15 * 10 = 150, which is 0x96 in each colour channel; 15 * 30 below is capped at 255.
  EXPECT_EQ(ColourOf(0), 0xFF969696u);
  UpdateSequenceOverlay(30, 1);
  EXPECT_EQ(ColourOf(1), 0xFFFFFFFFu);
}

TEST_F(SceneOverlaysTest, ViewerFadeIsBlack32CallsAfterCall328) {
  ViewerFade* f = CreateViewerFade();
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 328; ++i) UpdateViewerFade();
  EXPECT_EQ(f->alpha, 0);
  for (int i = 0; i < 31; ++i) UpdateViewerFade();
  // 31 steps of 8; the next would reach 256 and is capped.
  EXPECT_EQ(f->alpha, 248);
  Mark();
  UpdateViewerFade();
  EXPECT_EQ(f->alpha, 255);
  EXPECT_EQ(ColourOf(0), 0xFF000000u);
}

TEST_F(SceneOverlaysTest, StoryEndRollWaitsAtSegmentElevenForTheScene) {
  std::vector<Picture> pictures(19, Picture{8, 8, 0xFF808080u});
  WritePictures(MakePictureFile(pictures), {});
  StoryEndOverlay* o = CreateStoryEndOverlay();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->set.entriesUsed, 19u);
  UpdateStoryEndOverlay(1, 0);
  // The first call raises the level to 4, and 2 * 4 - 1 = 7.
  EXPECT_EQ(o->backdropAlpha, 255 - 7);
  // Far more than needed: five cards of 286 calls and six pictures of 448 come to 4118. The rest
  // shows that the roll waits.
  for (int i = 0; i < 20000; ++i) UpdateStoryEndOverlay(1, 0);
  EXPECT_EQ(o->segment, 11);
  EXPECT_EQ(o->phase, 0);
  EXPECT_FALSE(IsStoryEndSceneHidden());
  // The fade level is untouched while the scene is unfinished.
  EXPECT_EQ(o->frames, 128);

  int calls = 0;
  while (o->phase == 0 && calls++ < 1000) UpdateStoryEndOverlay(1, 1);
  EXPECT_EQ(o->phase, 1);
  EXPECT_TRUE(IsStoryEndSceneHidden());
  calls = 0;
  while (!IsStoryEndOverlayDone() && calls++ < 20000) UpdateStoryEndOverlay(1, 1);
  EXPECT_TRUE(IsStoryEndOverlayDone());
  // One past the last picture, where the closing picture takes over.
  EXPECT_EQ(o->picture, 16);
  Mark();
  UpdateStoryEndOverlay(1, 1);
  // A finished overlay returns before drawing.
  EXPECT_EQ(DrawsSinceMark(), 0u);
}

TEST_F(SceneOverlaysTest, StoryEndSceneWindowSitsInTheViewport) {
  // The window needs the overlay but no pictures.
  WritePictures({}, {});
  ASSERT_NE(CreateStoryEndOverlay(), nullptr);
  D3DVIEWPORT9 before{};
  state->GetViewport(&before);
  BeginStoryEndSceneWindow();
  D3DVIEWPORT9 window{};
  state->GetViewport(&window);
  const float sx = CurrentAppView().scale2dX, sy = CurrentAppView().scale2dY;
  // The expected values use the same truncating casts as the code, so they hold at other scales
  // too.
  EXPECT_EQ(window.X, before.X + static_cast<DWORD>(32 * sx));
  EXPECT_EQ(window.Y, before.Y + static_cast<DWORD>(112 * sy));
  EXPECT_EQ(window.Width, static_cast<DWORD>(320 * sx));
  EXPECT_EQ(window.Height, static_cast<DWORD>(224 * sy));
  EndStoryEndSceneWindow();
  D3DVIEWPORT9 after{};
  state->GetViewport(&after);
  EXPECT_EQ(after.Width, before.Width);
  EXPECT_EQ(after.X, before.X);
}

}  // namespace
