// The merit pop-up as the sample shows it: the HUD's pop-up drawn on OpenGL with the sample's
// own skin, for the merit the enemy commander's fall earns by the sample's own unit types, and
// read back from the frame: the amount's digits and the label beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "battle/flow/hud/hud_counters.h"
#include "battle/flow/runner/testing/synthetic_stage_media.h"
#include "battle/state/battle_session.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "core/draw/texture_files.h"
#include "core/media_files.h"
#include "platform/d3dx/image_codec.h"
#include "sample/sample_skin.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace sample_merit_gl {
namespace {

using ui_gl::Rgb;

constexpr Rgb kField{0x30, 0x50, 0x30};
constexpr int kMeritImage = 8;
// Single view, design scale 1: the digits' cells (32 x 32 from x 32, 48, 64, 80 at y 144) and
// the label's (x 108 to 172), both read from the pop-up's skin image: the digits at u = 32 x
// digit (32 x 31), the label at u 384 (64 x 32).
constexpr int kDigitX[4] = {32, 48, 64, 80};
constexpr int kTop = 144, kSize = 32;
constexpr int kLabelX = 108, kLabelU = 384, kLabelW = 64;
// A digit's glyph stands in the middle of its cell, and the next digit's cell starts half a
// cell on: the columns that only the digit's own glyph reaches.
constexpr int kGlyphFrom = 10, kGlyphTo = 22;
// A fall's points: the whole of the victim's merit, twice for the army's commander.
constexpr int kCommanderFallPoints = 2 * 100;

bool WhiteInk(Rgb c) { return c.r > 0xC0 && c.g > 0xC0 && c.b > 0xC0; }
bool GoldInk(Rgb c) { return c.r > 0xC0 && c.g > 0xA0 && c.b < 0x90; }
// Gold over the field, whole or blended at a stroke's filtered edge.
bool Goldish(Rgb c) { return c.r > kField.r + 0x40 && c.r > c.b + 0x40; }
// How many texels or pixels hold ink, and the box round them.
struct Ink {
  int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  void Add(int x, int y) {
    ++count;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};
Rgb TexelColour(std::uint32_t argb) {
  return (argb >> 24) > 0x80 ? Rgb{int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)}
                             : Rgb{};
}

class SampleMeritPopupGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    const std::vector<std::uint8_t> skin = sample::UiSkinPack();
    LoadPackTextureArray(skin.data(), skin.size(), 0, kUiSkinImageCount, kUiSkinTextureId);
    const auto* member =
        static_cast<const std::uint8_t*>(GetPackMemberData(skin.data(), skin.size(), kMeritImage));
    ASSERT_NE(member, nullptr);
    ASSERT_TRUE(platform::d3dx::DecodeImage(
        member, std::size_t{GetPackMemberBlocks(skin.data(), skin.size(), kMeritImage)} * 16, false,
        &picture));
    difficulty = GetBattleDifficulty();
    stageLevel = GetStageLevel();
  }
  void TearDown() override {
    SetBattleDifficulty(difficulty);
    SetStageLevel(stageLevel);
    InitMeritPopup();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  Rgb Texel(int u, int v) const {
    return TexelColour(picture.argb[std::size_t(v) * picture.width + std::size_t(u)]);
  }
  // The digit whose glyph the frame shows in digit cell k, by the texels of the pop-up's image
  // it agrees with best; -1 when the cell shows no ink.
  int DigitShown(const platform::Image& frame, int k) const {
    int ink = 0, best = -1, bestScore = -1;
    for (int y = 0; y < kSize; ++y)
      for (int x = kGlyphFrom; x < kGlyphTo; ++x)
        ink += WhiteInk(ui_gl::PixelOf(frame, kDigitX[k] + x, kTop + y));
    if (ink == 0) return -1;
    // The cell's 31 rows of the image's height of 32 are drawn over the 32 rows of the sprite.
    const auto row = [&](int y) { return (2 * y + 1) * 31 * int(picture.height) / (2 * 32 * 32); };
    for (int digit = 0; digit < 10; ++digit) {
      int both = 0, either = 0;
      for (int y = 0; y < kSize; ++y)
        for (int x = kGlyphFrom; x < kGlyphTo; ++x) {
          const bool drawn = WhiteInk(ui_gl::PixelOf(frame, kDigitX[k] + x, kTop + y));
          const bool texel = WhiteInk(Texel(32 * digit + x, row(y)));
          both += drawn && texel;
          either += drawn || texel;
        }
      // Agreement as the share of the ink of either that both hold.
      const int score = either ? 1000 * both / either : 0;
      if (score > bestScore) {
        bestScore = score;
        best = digit;
      }
    }
    return best;
  }

  platform::d3dx::Image picture;
  int difficulty = 0, stageLevel = 0;
};

// The commander's fall on the easiest level, where merit is least: twice 100 points of his
// type's merit, shown whole once the pop-up has faded in, leading zeros blank.
TEST_F(SampleMeritPopupGl, TheCommandersFallShowsItsMeritBesideItsLabel) {
  unit_type_testing::TestUnitTypeTable types(synthetic_stage::UnitDataFile());
  SetBattleDifficulty(0);
  SetStageLevel(0);
  const int amount =
      GetUnitTypeExperience(synthetic_stage::kCommanderType) * kCommanderFallPoints / 100;
  ASSERT_GT(amount, 4) << "the fall earns no merit the pop-up shows";
  ASSERT_LT(amount, 10000);

  view.backBufferWidth = ui_gl::kScreenW;
  view.backBufferHeight = ui_gl::kScreenH;
  StartScreen(1.0f);
  InitMeritPopup();
  ShowMeritPopup(0, amount);
  for (int t = 0; t < 20; ++t) UpdateMeritPopup(0);
  DrawMeritPopup(0, 0);
  const platform::Image frame = DrawIntoTarget(ui_gl::kScreenW, ui_gl::kScreenH,
                                               [&] { Execute(CurrentPacketList(), kField); });
  ASSERT_EQ(frame.width, ui_gl::kScreenW);

  int divisor = 1000;
  for (int k = 0; k < 4; ++k, divisor /= 10) {
    const int expected = amount < divisor && k < 3 ? -1 : amount / divisor % 10;
    EXPECT_EQ(DigitShown(frame, k), expected) << "digit " << k << " of " << amount;
  }

  // The label: the gold words of its cell, drawn texel for texel, whole where they lie in it.
  Ink texels, drawn;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kLabelW; ++x) {
      if (GoldInk(Texel(kLabelU + x, y))) texels.Add(x, y);
      if (Goldish(ui_gl::PixelOf(frame, kLabelX + x, kTop + y))) drawn.Add(x, y);
    }
  ASSERT_GT(texels.count, 40) << "no label in the pop-up's cell";
  EXPECT_GE(drawn.count, texels.count * 3 / 4);
  EXPECT_NEAR(drawn.x0, texels.x0, 1);
  EXPECT_NEAR(drawn.x1, texels.x1, 1);
  EXPECT_NEAR(drawn.y0, texels.y0, 1);
  EXPECT_NEAR(drawn.y1, texels.y1, 1);
}

}  // namespace
}  // namespace sample_merit_gl
