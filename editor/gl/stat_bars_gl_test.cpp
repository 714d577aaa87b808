// The stat bars read back from the display at half the design size: under the officer caps,
// values 240, 120, 0 and 105 give bars of 100, 50, 0 and 50 pixels from x + 56 over their
// 100-pixel tracks. The skin is transparent, so only the tracks and bars show.
#include <gtest/gtest.h>

#include <cstring>

#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "editor/edit_widgets.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using ui_gl::Rgb;
using ui_gl::Same;

constexpr Rgb kBarsBackground{0xC0, 0x00, 0xC0};

class StatBarsGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.5f);
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(
          8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
  }
  void TearDown() override {
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
};

TEST_F(StatBarsGl, BarsOf100And50And0PixelsUnderTheOfficerCaps) {
  auto* bars = static_cast<EditStatBars*>(AllocGameMemory(16, sizeof(EditStatBars)));
  ASSERT_NE(bars, nullptr);
  std::memset(static_cast<void*>(bars), 0, sizeof *bars);
  BuildStatBars(bars, 0);
  const std::uint8_t values[4] = {240, 120, 0, 105};
  SetStatBarValues(bars, values);
  // Tracks from design x 6 (pixel 3) to 106 (pixel 53); rows at design y 4, 20, 36 and 52.
  SetStatBarOrigin(bars, -50, 0);
  ResetPacketList(CurrentPacketList());
  DrawStatBars(bars, 128);
  const platform::Image frame = Execute(CurrentPacketList(), kBarsBackground);
  auto at = [&](int x, int i) { return ui_gl::PixelOf(frame, x, (4 + 16 * i) / 2 + 2); };
  const Rgb track = at(20, 2);  // the value-0 row shows its track alone
  EXPECT_FALSE(Same(track, kBarsBackground));
  const int lengths[4] = {100, 50, 0, 50};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Inside the bar (pixel 3 + length / 2 - 2), past its end on the track, past the track.
    const int barEnd = 3 + lengths[i] / 2;
    if (lengths[i] > 0) {
      EXPECT_FALSE(Same(at(barEnd - 2, i), track));
      EXPECT_FALSE(Same(at(5, i), track));
    }
    if (barEnd + 2 < 53) {
      EXPECT_TRUE(Same(at(barEnd + 2, i), track));
    }
    EXPECT_TRUE(Same(at(56, i), kBarsBackground));
  }
  FreeGameMemory(bars);
}

}  // namespace
