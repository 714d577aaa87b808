// The edit screens' widgets as drawn: the step panel's rows, highlight and arrows, the stat
// bars, the keyboard's cells, and the top menu's curve helpers.
#include "editor/edit_widgets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/game_memory.h"
#include "editor/edit_mode.h"
#include "editor/name_keyboard.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

using ui_testing::DrawnRect;

int g_valueWidth = 40;
int ValueOfWidth(std::int32_t, std::int32_t, int, int, int, int) { return g_valueWidth; }

class EditWidgetsTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    g_EditCore = static_cast<EditCore*>(AllocGameMemory(16, sizeof(EditCore)));
    ASSERT_NE(g_EditCore, nullptr);
    std::memset(static_cast<void*>(g_EditCore), 0, sizeof *g_EditCore);
    InitStepPanel(&g_EditCore->panel);
    for (int row = 0; row < kStepRows; ++row) SetStepValueDrawer(row, ValueOfWidth, 0);
  }
  void TearDown() override {
    FreeGameMemory(g_EditCore);
    g_EditCore = nullptr;
    MenuScreenTest::TearDown();
  }
  // The sprites one frame of `draw` put on the screen (after two frames that empty both lists
  // of what the start-up left in them).
  std::vector<DrawnRect> Drawn(const std::function<void()>& draw) {
    harness->Run([&] {
      FlipAppFrame();
      FlipAppFrame();
      draw();
      FlipAppFrame();
      return 0;
    });
    return SpriteDraws(2);
  }
  // How many more sprites `draw` adds to a frame than a frame without it.
  std::ptrdiff_t Extra(const std::function<void()>& draw) {
    const auto without = Drawn([] {});
    const auto with = Drawn(draw);
    return static_cast<std::ptrdiff_t>(with.size()) - static_cast<std::ptrdiff_t>(without.size());
  }
  bool Has(const std::vector<DrawnRect>& drawn, int x, int y, int w, int h) const {
    for (const DrawnRect& r : drawn)
      if (std::abs(r.x0 - x) <= 1 && std::abs(r.y0 - y) <= 1 && std::abs(r.x1 - (x + w)) <= 1 &&
          std::abs(r.y1 - (y + h)) <= 1)
        return true;
    return false;
  }
  static std::uint32_t Rows(std::initializer_list<int> rows) {
    std::uint32_t mask = 0;
    for (int r : rows) mask |= 1u << r;
    return mask;
  }
};

TEST_F(EditWidgetsTest, AnEmptyMaskDrawsNoRowBoxOrArrows) {
  SetStepHighlight(3, 1);
  SetArrowsRow(3);
  EXPECT_EQ(Extra([] {
              DrawStepLabels(nullptr, 0, 0, 128);
              DrawStepValues(nullptr, 0, 0, 128);
              DrawRowFrames(nullptr, 220, 0, 128);
            }),
            0);
  SetStepHighlight(3, 0);
  EXPECT_EQ(Extra([] { DrawStepValues(nullptr, 0, 0, 128); }), 0);
  // The same with row 3 shown draws its label, the box and both arrows.
  EXPECT_GT(Extra([] { DrawStepValues(nullptr, 1u << 3, 0, 128); }), 2);
}

TEST_F(EditWidgetsTest, ShownRowsPack32PixelsApartFromTheColumnOrTheScreensOrigin) {
  const std::uint32_t mask = Rows({0, 3, 10, 21});
  struct Case {
    const std::int32_t* origin;
    int x, y;
  };
  static const std::int32_t moved[2] = {100, 40};
  for (const Case& c : {Case{nullptr, 32, 79}, Case{moved, 100, 40}}) {
    SCOPED_TRACE(c.x);
    const auto drawn = Drawn([&] { DrawStepLabels(c.origin, mask, mask, 128); });
    int labels = 0;
    for (const DrawnRect& r : drawn) labels += r.x0 == c.x && std::abs(r.y1 - r.y0 - 32) <= 1;
    EXPECT_EQ(labels, 4);
    EXPECT_TRUE(Has(drawn, c.x, c.y, 60, 32));
    EXPECT_TRUE(Has(drawn, c.x, c.y + 32, 100, 32));
    EXPECT_TRUE(Has(drawn, c.x, c.y + 64, 80, 32));
    EXPECT_TRUE(Has(drawn, c.x, c.y + 96, 100, 32));
  }
  // Row frames behind the values: 30 high from y 107, row 20 left out.
  const auto frames = Drawn([] { DrawRowFrames(nullptr, 220, Rows({1, 20, 22}), 128); });
  EXPECT_TRUE(Has(frames, 32, 107, 220, 30));
  EXPECT_FALSE(Has(frames, 32, 139, 220, 30));
  EXPECT_TRUE(Has(frames, 32, 171, 220, 30));
}

TEST_F(EditWidgetsTest, TheHighlightFollowsTheLabelWithBlinkAndTheMeasuredValueWithout) {
  const std::uint32_t mask = Rows({0, 3});
  auto draw = [mask] {
    DrawStepLabels(nullptr, mask, mask, 128);
    DrawStepValues(nullptr, mask, mask, 128);
  };
  SetStepHighlight(3, 1);
  auto drawn = Drawn(draw);
  EXPECT_TRUE(Has(drawn, 32 - 30, 111 + 1, 100 + 60, 30));
  EXPECT_FALSE(Has(drawn, 232 - 20 - 15, 111 + 2, 40 + 30, 28));
  // The box lies nearer than what it frames, so it is drawn after it: the label first.
  auto first = [&](int x, int y, int w, int h) {
    for (std::size_t i = 0; i < drawn.size(); ++i)
      if (Has({drawn[i]}, x, y, w, h)) return static_cast<int>(i);
    return -1;
  };
  EXPECT_GE(first(32, 111, 100, 32), 0);
  EXPECT_LT(first(32, 111, 100, 32), first(32 - 30, 111 + 1, 100 + 60, 30));
  SetStepHighlight(3, 0);
  for (int width : {40, 90}) {
    g_valueWidth = width;
    drawn = Drawn(draw);
    EXPECT_FALSE(Has(drawn, 32 - 30, 111 + 1, 100 + 60, 30));
    EXPECT_TRUE(Has(drawn, 232 - width / 2 - 15, 111 + 2, width + 30, 28)) << width;
  }
  g_valueWidth = 40;
}

// The values of several rows in one block (in the game's memory, as packets are), appended with
// the last of them as the looks' colour and parts are: the steady box around the first is drawn
// after that block.
MenuSpriteBlock<2>* g_sharedValues = nullptr;
int SharedValues(std::int32_t centreX, std::int32_t y, int, int alpha, int param, int widthOnly) {
  if (widthOnly) return 40;
  MenuSpriteBlock<2>* block = &g_sharedValues[CurrentAppView().frameParity & 1];
  if (param == 0) BeginMenuSprites(block);
  AddMenuSprite(block, kFlatTextureWord, centreX - 20, y, 40, 24, alpha);
  if (param == 1) AppendMenuSprites(block);
  return 40;
}

TEST_F(EditWidgetsTest, TheSteadyHighlightIsDrawnAfterTheValueItFrames) {
  g_sharedValues =
      static_cast<MenuSpriteBlock<2>*>(AllocGameMemory(16, 2 * sizeof *g_sharedValues));
  ASSERT_NE(g_sharedValues, nullptr);
  SetStepValueDrawer(4, SharedValues, 0);
  SetStepValueDrawer(5, SharedValues, 1);
  SetStepHighlight(4, 0);
  const auto drawn = Drawn([] { DrawStepValues(nullptr, Rows({4, 5}), Rows({4, 5}), 128); });
  int value = -1, box = -1;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const DrawnRect& r = drawn[i];
    if (value < 0 && Has({r}, 232 - 20, 79 + 8 - 5, 40, 24)) value = static_cast<int>(i);
    if (box < 0 && Has({r}, 232 - 20 - 15, 79 + 2, 40 + 30, 28)) box = static_cast<int>(i);
  }
  FreeGameMemory(g_sharedValues);
  g_sharedValues = nullptr;
  ASSERT_GE(value, 0);
  EXPECT_GT(box, value);
}

TEST_F(EditWidgetsTest, TheArrowsSwingOutByUpTo8PixelsOver48Frames) {
  ResetArrows();
  for (int k = 1; k <= 48; ++k) {
    StepArrows();
    const int c = 48 - k;
    EXPECT_EQ(GetArrowOffset(0), (c >= 24 ? 48 - c : c) / 3) << k;
    EXPECT_EQ(GetArrowOffset(1), GetArrowOffset(0));
  }
  EXPECT_EQ(GetArrowOffset(0), 0);
  // Drawn 31 and 15 pixels outside the value, pushed out by the offset of that frame.
  ResetArrows();
  for (int k = 0; k < 11; ++k) StepArrows();  // the draw steps once more: 12 frames, offset 4
  SetArrowsRow(3);
  const auto drawn = Drawn([] { DrawStepValues(nullptr, Rows({0, 3}), 0, 128); });
  EXPECT_TRUE(Has(drawn, 232 - 20 - 31 - 4, 111 + 8, 16, 16));
  EXPECT_TRUE(Has(drawn, 232 + 20 + 15 + 4, 111 + 8, 16, 16));
}

TEST_F(EditWidgetsTest, AStatBarIs100PixelsAtItsCapAndNoneAt0) {
  EditStatBars* bars = static_cast<EditStatBars*>(AllocGameMemory(16, sizeof(EditStatBars)));
  ASSERT_NE(bars, nullptr);
  std::memset(static_cast<void*>(bars), 0, sizeof *bars);
  BuildStatBars(bars, 0);
  const std::uint8_t values[4] = {240, 120, 0, 105};
  SetStatBarValues(bars, values);
  SetStatBarOrigin(bars, 100, 200);
  const auto drawn = Drawn([bars] { DrawStatBars(bars, 128); });
  EXPECT_TRUE(Has(drawn, 100, 200, 56, 64));
  const int lengths[4] = {100, 50, 0, 50};
  for (int i = 0; i < 4; ++i) {
    int tracks = 0, bar = -1;
    for (const DrawnRect& r : drawn) {
      if (r.x0 != 156 || std::abs(r.y0 - (204 + 16 * i)) > 1 || std::abs(r.y1 - (212 + 16 * i)) > 1)
        continue;
      if (r.alpha == 0x40 && r.x1 - r.x0 == 100 && tracks++ == 0) continue;
      bar = r.x1 - r.x0;
    }
    EXPECT_EQ(tracks, 1) << i;
    EXPECT_EQ(bar, lengths[i] ? lengths[i] : -1) << i;
  }
  // Bodyguard caps: 115 fills the third bar.
  BuildStatBars(bars, 1);
  EXPECT_EQ(bars->caps[2], 115);
  EXPECT_EQ(bars->caps[3], 100);
  FreeGameMemory(bars);
}

TEST_F(EditWidgetsTest, TheKeyboardDrawsItsCellsInGroupsOfFiveAndDecideApart) {
  ASSERT_TRUE(AllocNameKeyboard());
  InitKeyboard();
  ResetKeyboard("");
  const auto drawn = Drawn([] { DrawKeyboard(); });
  EXPECT_TRUE(Has(drawn, 216, 243, 20, 20));                      // あ
  EXPECT_TRUE(Has(drawn, 216 + 24 * 5 + 16, 243, 20, 20));        // は, after the first gap
  EXPECT_TRUE(Has(drawn, 216 + 24 * 14 + 32, 243 + 96, 20, 20));  // ぽ
  EXPECT_TRUE(Has(drawn, 556, 367, 20, 20));                      // 決
  EXPECT_TRUE(Has(drawn, 576, 367, 20, 20));                      // 定
  EXPECT_FALSE(Has(drawn, 216 + 24 * 6 + 16, 243 + 48, 20, 20));  // the blank between や and ゆ
  FreeNameKeyboard();
}

TEST_F(EditWidgetsTest, TheCurveHelpersMeetTheirEndsAndNothingOutside0To1) {
  const float p[4] = {10.0f, 40.0f, -20.0f, 70.0f};
  float v = -1.0f;
  ASSERT_TRUE(EvalCubicBezier(0.0f, p, &v));
  EXPECT_FLOAT_EQ(v, 10.0f);
  ASSERT_TRUE(EvalCubicBezier(1.0f, p, &v));
  EXPECT_FLOAT_EQ(v, 70.0f);
  ASSERT_TRUE(EvalCubicBezier(0.5f, p, &v));
  EXPECT_FLOAT_EQ(v, 0.125f * 10 + 0.375f * 40 + 0.375f * -20 + 0.125f * 70);
  v = 123.0f;
  EXPECT_FALSE(EvalCubicBezier(-0.01f, p, &v));
  EXPECT_FALSE(EvalCubicBezier(1.01f, p, &v));
  EXPECT_FLOAT_EQ(v, 123.0f);
  EXPECT_FLOAT_EQ(Lerp(0, 8, 3, 11), 3.0f);
  EXPECT_FLOAT_EQ(Lerp(8, 8, 3, 11), 11.0f);
  EXPECT_FLOAT_EQ(Lerp(2, 8, 3, 11), 5.0f);
}

}  // namespace
