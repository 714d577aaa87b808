// The pre-battle screen's menu at rest (mode 0, one player), read back from the display: the
// backdrop's gradient and the five tab labels, each a flat-colour row of a synthetic label
// picture, the tab under the cursor at full strength and the others dimmed to half, on a tenth
// of the design screen; and the underlines of the tabs and of the preparation options at full
// size.
#include <gtest/gtest.h>

#include "core/draw/packet_lists.h"
#include "core/draw/texture_registry.h"
#include "screens/pre_battle_display.h"
#include "screens/pre_battle_screen.h"
#include "screens/preparation_drawing.h"
#include "screens/preparation_menu.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_kit.h"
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
    InitPreparationMenu();
    GetPreBattleControl() = saved;
    FreePreBattleDisplay();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  // The skin with its bar strip red and its highlight box blue, both opaque, every other
  // picture of both skin sets clear.
  void PaintBarsAndHighlights() {
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = n == kSkinBarFrame       ? PaintedTexture(32, 8, [](int, int) { return kBar; })
                : n == kSkinHighlightBox ? PaintedTexture(32, 32, [](int, int) { return kBox; })
                                         : PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    TextureArray extra = NewTextureArray(kExtraImages);
    for (int n = 0; n < kExtraImages; ++n)
      extra[n] = PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(extra, kExtraImages, kUiSkinExtraTextureId);
  }
  // `draw`'s packets at full size on a 640 x 448 target.
  template <class Draw>
  platform::Image FullSize(Draw draw) {
    view.scale2dX = view.scale2dY = 1.0f;
    return DrawIntoTarget(640, 448, [&] {
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      ResetPacketList(CurrentPacketList());
      draw();
      TerminatePacketList(CurrentPacketList());
      EXPECT_EQ(device->BeginScene(), D3D_OK);
      ExecutePacketChain(GetGsPathContext(1), CurrentPacketList()->start);
      EXPECT_EQ(device->EndScene(), D3D_OK);
    });
  }
  static constexpr Rgb kBar{0xE0, 0x20, 0x20}, kBox{0x20, 0x20, 0xE0};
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

// The underlines of the tabs and of the preparation options are the skin's thin bar on the
// foot of each label: the label under one shows no band, nor does the room above the last tab.
TEST_F(PreBattleDisplayGl, UnderlinesAreThinBarsOnTheLabelsFeet) {
  PaintBarsAndHighlights();
  PreBattleControl& c = GetPreBattleControl();
  c = {};
  c.tabCount = BuildPreBattleTabList(0, false, c.tabKinds);
  InitPreBattleTabs();
  for (int tab = 0; tab < c.tabCount; ++tab) SetPreBattleTabState(tab, kTabIdle);
  const platform::Image tabs = FullSize([] { DrawPreBattleTabs(); });
  // Tabs at 136, 172, 208, 244 and 352: the lines 4 high on y + 32.
  for (int y : {168, 204, 240, 276, 384})
    EXPECT_PIXEL_NEAR(tabs, 100, y, kBar.r, kBar.g, kBar.b, 8);
  for (int y : {185, 221, 257, 290, 320, 396}) EXPECT_PIXEL_NEAR(tabs, 100, y, 0, 0, 0, 8);

  InitPreparationMenu();
  for (int option = 0; option < kPreparationOptions; ++option)
    SetPreparationOptionState(option, 1);
  SetPreparationMarks(0);
  const platform::Image options = FullSize([] { DrawPreparationMenu(); });
  // Options at 88, 124 and 160, each label 32 high; the highlight on the first
  for (int y : {121, 156, 192}) EXPECT_PIXEL_NEAR(options, 100, y, kBar.r, kBar.g, kBar.b, 8);
  for (int y : {140, 176, 205}) EXPECT_PIXEL_NEAR(options, 100, y, 0, 0, 0, 8);
  // (at its pulse's low, half strength).
  EXPECT_PIXEL_NEAR(options, 100, 100, kBox.r / 2, kBox.g / 2, kBox.b / 2, 8);
}

}  // namespace
