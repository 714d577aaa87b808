// The status panel (life 40 of 120) and a band message drawn by the executor at 640 x 448 and
// 1280 x 896 into a render target of that size. Every skin image is transparent, so only the
// gauges' quads and the band show where the test looks.
#include <gtest/gtest.h>

#include <cstring>

#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/status_panel.h"
#include "battle/state/character_table.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

using ui_gl::Rgb;

constexpr Rgb kBackground{0x7E, 0x7E, 0x7E};

class BattleHudGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    TextureArray font = NewTextureArray(4);
    for (int k = 0; k < 4; ++k) font[k] = PaintedTexture(8, 8, [](int, int) { return Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(font, 4, kFontTextureId);
    InitCharacterTable();
    saved_ = g_PlayerControls[0].character;
    g_PlayerControls[0].character = 2;
    CharacterRecord* c = GetCharacterRecord(2);
    c->lifeMax = 120;
    c->life = 40 * 16;
    c->valdoMax = 50;
  }
  void TearDown() override {
    g_PlayerControls[0].character = saved_;
    ResetUnitsBattleState();
    InitBattleMessageWindow(0);
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  // Draws the HUD pieces into a w x h target and reads it back.
  platform::Image DrawAt(int w, int h) {
    view.backBufferWidth = w;
    view.backBufferHeight = h;
    view.scale2dX = w / 640.0f;
    view.scale2dY = h / 448.0f;
    StartScreen(view.scale2dX);
    view.scale2dY = h / 448.0f;
    PublishAppView(&view);
    InitStatusPanel(0, 0);
    for (int t = 0; t < 4; ++t) UpdateStatusPanel(0);
    InitBattleMessageWindow(0);
    ShowBattleMessageText(1, "あいう");
    for (int t = 0; t < 12; ++t) UpdateBattleMessageWindow();  // shown, pulse 12
    DrawStatusPanel(0, 0);
    DrawBattleMessageWindow();

    return DrawIntoTarget(w, h, [&] { Execute(CurrentPacketList(), kBackground); });
  }
  int saved_ = 0;
};

TEST_F(BattleHudGl, LifeGaugeKeepsItsPixelSizeAndTheBandItsColour) {
  for (int scale : {1, 2}) {
    const int w = 640 * scale, h = 448 * scale;
    const platform::Image frame = DrawAt(w, h);
    ASSERT_EQ(frame.width, w);
    // Bottom-left anchor: margins trunc(16 x scale) - 16 and the y rule.
    const int mx = 16 * scale - 16, dy = h - 16 * scale - 432;
    const int row = 406 + dy;
    // The life bar (40 points, low band) runs from about x 94 to 134 on that row, shaded from
    // (86, 4, 16) to (127, 45, 54); untextured colours are drawn as they stand.
    const Rgb near = ui_gl::PixelOf(frame, 96 + mx, row);
    EXPECT_NEAR(near.r, 87, 4) << scale;
    EXPECT_NEAR(near.g, 5, 4) << scale;
    EXPECT_NEAR(near.b, 17, 4) << scale;
    const Rgb far = ui_gl::PixelOf(frame, 131 + mx, row);
    EXPECT_NEAR(far.r, 125, 4) << scale;
    EXPECT_NEAR(far.g, 43, 4) << scale;
    EXPECT_NEAR(far.b, 52, 4) << scale;
    // Beyond the life: the dark background of the 120-point gauge (8, 8, 8) at alpha 80.
    const double a = 160.0 / 255.0;
    const int dark = static_cast<int>(8 * a + kBackground.r * (1 - a) + 0.5);
    EXPECT_PIXEL_NEAR(frame, 150 + mx, row, dark, dark, dark, 3);
    EXPECT_PIXEL_NEAR(frame, 200 + mx, row, dark, dark, dark, 3);
    // Past the gauge's end, and above and below it: untouched.
    EXPECT_PIXEL_NEAR(frame, 230 + mx, row, kBackground.r, kBackground.g, kBackground.b, 0);
    EXPECT_PIXEL_NEAR(frame, 150 + mx, 398 + dy, kBackground.r, kBackground.g, kBackground.b, 0);
    EXPECT_PIXEL_NEAR(frame, 150 + mx, 414 + dy, kBackground.r, kBackground.g, kBackground.b, 0);

    // The band of kind 1 at pulse 12: (11, 16, 44) at full alpha, design rows 338..362.
    EXPECT_PIXEL_NEAR(frame, 600 * scale, 345 * scale, 11, 16, 44, 2);
    EXPECT_PIXEL_NEAR(frame, 30 * scale, 355 * scale, 11, 16, 44, 2);
    EXPECT_PIXEL_NEAR(frame, 600 * scale, 366 * scale, kBackground.r, kBackground.g,
                      kBackground.b, 0);
  }
}

}  // namespace

namespace {

TEST_F(BattleHudGl, FrameCellsAreRegisteredFromSkinImageFourAtEitherQuality) {
  for (std::uint32_t quality : {0u, 1u}) {
    const int w = quality ? 39 : 24, h = quality ? 39 : 24;
    // Each texel's red is its column, green its row.
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = PaintedTexture(n == 4 ? w : 8, n == 4 ? h : 8,
                               [](int x, int y) { return Rgb{x, y, 0}; });
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    view.assetQuality = quality;
    PublishAppView(&view);
    InitMessageWindowTextures();
    const int side = quality ? 13 : 8;
    // Cell i's top-left texel: top, centre, bottom, left and right edge.
    const int left[2][5] = {{8, 8, 8, 0, 16}, {13, 13, 13, 0, 26}};
    const int top[2][5] = {{0, 8, 16, 8, 8}, {0, 13, 26, 13, 13}};
    for (int i = 0; i < 5; ++i) {
      IDirect3DTexture9* cell = g_TextureRegistry.Find(kMessageFrameCellTextureId, i);
      ASSERT_NE(cell, nullptr) << quality << " " << i;
      D3DSURFACE_DESC d{};
      cell->GetLevelDesc(0, &d);
      EXPECT_EQ(d.Width, static_cast<UINT>(side)) << quality << " " << i;
      EXPECT_EQ(d.Height, static_cast<UINT>(side));
      D3DLOCKED_RECT lr;
      ASSERT_EQ(cell->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
      std::uint32_t argb;
      std::memcpy(&argb, lr.pBits, 4);
      cell->UnlockRect(0);
      EXPECT_EQ(static_cast<int>(argb >> 16 & 0xFF), left[quality][i]) << quality << " " << i;
      EXPECT_EQ(static_cast<int>(argb >> 8 & 0xFF), top[quality][i]) << quality << " " << i;
    }
  }
  view.assetQuality = 0;
}

}  // namespace
