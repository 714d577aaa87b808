// The pre-battle screen's menu at rest (mode 0, one player), read back from the display: the
// backdrop's gradient and the five tab labels, each a flat-colour row of a synthetic label
// picture, the tab under the cursor at full strength and the others dimmed to half. A tenth of
// the design screen.
#include <gtest/gtest.h>

#include "core/draw/packet_lists.h"
#include "core/draw/texture_registry.h"
#include "screens/pre_battle_display.h"
#include "screens/pre_battle_screen.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using ui_gl::Rgb;

constexpr int kLabelRows = 11;
constexpr int kExtraImages = 11;

Rgb RowColour(int row) {
  return {0x20 + 0x10 * (row % 4), 0xF0 - 0x14 * row, row % 2 ? 0xE0 : 0x30};
}

class PreBattleDisplayGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.1f);
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    // The second skin set: image 1 the tab labels, one 128 x 32 row per kind.
    TextureArray extra = NewTextureArray(kExtraImages);
    for (int n = 0; n < kExtraImages; ++n)
      extra[n] = n == 1 ? PaintedTexture(128, 32 * kLabelRows,
                                         [](int, int y) { return RowColour(y / 32); })
                        : PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(extra, kExtraImages, kUiSkinExtraTextureId);
    saved = GetPreBattleControl();
  }
  void TearDown() override {
    GetPreBattleControl() = saved;
    FreePreBattleDisplay();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  PreBattleControl saved{};
};

TEST_F(PreBattleDisplayGl, BackdropAndTabLabelsAtTheirRows) {
  PreBattleControl& c = GetPreBattleControl();
  c = {};
  c.tabCount = BuildPreBattleTabList(0, false, c.tabKinds);
  InitPreBattleBackdrop();
  InitPreBattleTabs();
  for (int tab = 0; tab < c.tabCount; ++tab) {
    SetPreBattleTabState(tab, kTabIdle);
    SetPreBattleTabMark(0, tab, tab == 0 ? kTabMarkActive : kTabMarkNone);
  }
  ResetPacketList(CurrentPacketList());
  AppendPreBattleBackdrop();
  DrawPreBattleTabs();
  const platform::Image frame = Execute(CurrentPacketList(), {0, 0, 0});

  // The gradient: (16, 16, 16) at the top, (32, 32, 32) at the bottom (the last whole row, y 430..440).
  EXPECT_PIXEL_NEAR(frame, 60, 0, 16, 16, 16, 3);
  EXPECT_PIXEL_NEAR(frame, 60, 43, 32, 32, 32, 3);
  // Between the rows: the backdrop only.
  EXPECT_PIXEL_NEAR(frame, 60, 32, 4, 4, 4, 4);

  const int rows[5] = {136, 172, 208, 244, 352};
  for (int tab = 0; tab < 5; ++tab) {
    SCOPED_TRACE(tab);
    const Rgb want = RowColour(c.tabKinds[tab]);
    const int y = (rows[tab] + 16) / 10, x = (40 + 64) / 10;
    if (tab == 0) {
      EXPECT_PIXEL_NEAR(frame, x, y, want.r, want.g, want.b, 8);
    } else {
      // Dimmed to half over the dark backdrop.
      EXPECT_PIXEL_NEAR(frame, x, y, want.r / 2, want.g / 2, want.b / 2, 10);
    }
  }
}

}  // namespace
