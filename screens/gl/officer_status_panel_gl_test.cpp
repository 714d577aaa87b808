// The officer status panel at rest, read back from the display: the four gauge bars from x 80
// at y 320, 336, 352 and 368, each bright for its length over a dim 128-long background. An
// eighth of the design screen, with only the skin's highlight box painted (white).
#include <gtest/gtest.h>

#include <vector>

#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_registry.h"
#include "render/weapon_set.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/officer_panel_drawing.h"
#include "screens/officer_status_panel.h"
#include "ui/kit/gl/ui_gl_fixture.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

class OfficerStatusPanelGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.125f);
    if (HasFatalFailure()) return;
    TextureArray skin = NewTextureArray(kUiSkinImageCount);
    for (int n = 0; n < kUiSkinImageCount; ++n)
      skin[n] = n == kSkinHighlightBox ? PaintedTexture(8, 8, [](int, int) { return ui_gl::Rgb{255, 255, 255}; })
                                       : PaintedTexture(8, 8, [](int, int) { return ui_gl::Rgb{}; }, 0);
    g_TextureRegistry.RegisterTextures(skin, kUiSkinImageCount, kUiSkinTextureId);
    ResetSaveData();
    ResetPlayerBattleRecords();
    ResetPlayerGuardSetups();
    InitStatusPanel();
  }
  void TearDown() override {
    InitStatusPanel();
    FreeOfficerPanelDrawing();
    SetWeaponTables(nullptr, 0, nullptr, 0);
    ResetPlayerGuardSetups();
    ResetPlayerBattleRecords();
    ResetSaveData();
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
};

TEST_F(OfficerStatusPanelGl, GaugeBarsShowTheCappedSumsOfStatusAndBonuses) {
  PlayerBattleRecord& r = GetPlayerBattleRecord(0);
  r.officerId = 5;
  for (auto& item : r.items) item = 32;
  g_SaveData.officers[5].weaponLevel = 3;
  g_SaveData.officers[5].stats[4] = 2;  // weapon type 2 at level 0: row 20
  std::vector<std::uint8_t> rows(kWeaponDataRows * kWeaponRowBytes, 0);
  rows[20 * kWeaponRowBytes + 4] = 25;  // attack bonus of the weapon
  SetWeaponTables(rows.data(), rows.size(), nullptr, 0);
  r.items[0] = 0;  // a life item at level 20: 160
  r.items[1] = 3;  // a defence item at level 20: 40
  SetItemLevel(0, 19);
  SetItemLevel(3, 19);
  r.lifeStat = 240;    // 240 + 160 of 400 -> 128
  r.valdoStat = 100;   // 100 of 400 -> 32
  r.attackStat = 100;  // 100 + 25 of 250 -> 64
  r.defenceStat = 60;  // 60 + 40 of 250 -> 51
  OpenStatusPanel(0, 0);
  for (int f = 0; f < kStatusPanelSlideFrames; ++f) StepStatusPanel();
  ASSERT_EQ(GetStatusPanelState(), 1);
  const int lengths[4] = {128, 32, 64, 51};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(GetStatusPanelRecord().gauges[i], lengths[i]) << i;

  ResetPacketList(CurrentPacketList());
  DrawStatusPanel();
  const platform::Image frame = Execute(CurrentPacketList(), {0, 0, 0});
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const int y = (320 + 16 * i) / 8;
    const int end = (80 + lengths[i]) / 8;  // the first pixel past the bar
    EXPECT_PIXEL_NEAR(frame, 80 / 8, y, 255, 255, 255, 8);
    EXPECT_PIXEL_NEAR(frame, end - 1, y, 255, 255, 255, 8);
    if (end < 208 / 8) {
      EXPECT_PIXEL_NEAR(frame, end, y, 64, 64, 64, 8);  // the background at a quarter
    }
    EXPECT_PIXEL_NEAR(frame, 208 / 8, y, 0, 0, 0, 8);  // past the 128-long background
  }
  // Between the bars: nothing.
  EXPECT_PIXEL_NEAR(frame, 12, (320 + 8) / 8, 0, 0, 0, 8);
}

}  // namespace
