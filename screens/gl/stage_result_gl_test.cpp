// The stage result's weapon panel read back from the display: the experience bar fills by the
// share of the level's span already gained. An eighth of the design screen on a 64 x 64 back
// buffer: the 168-pixel bar at (232, 212) covers pixels 29..50 of row 27.
#include <gtest/gtest.h>

#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/draw/packet_lists.h"
#include "screens/stage_result_screen.h"
#include "ui/kit/gl/ui_gl_fixture.h"

namespace {

class StageResultGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.125f);
    if (HasFatalFailure()) return;
    ResetBattleSession();
    ResetPlayerBattleRecords();
    GetPlayerBattleRecord(0).officerId = 3;
    g_ActivePlayerMask = 1;
    ASSERT_TRUE(InitStageResult(5));
  }
  void TearDown() override {
    ExitStageResult();
    g_ActivePlayerMask = 0;
    ResetPlayerBattleRecords();
    ResetBattleSession();
    UiGlTest::TearDown();
  }
  // The pixels of the bar's row that show its fill (green) and its empty part (dark).
  std::pair<int, int> BarPixels(int exp) {
    ResetPacketList(CurrentPacketList());
    DrawStageResultWeaponPanelAtRest(exp);
    const platform::Image frame = Execute(CurrentPacketList(), {0xFF, 0xFF, 0xFF});
    int filled = 0, empty = 0;
    for (int x = 0; x < static_cast<int>(gltest::kW); ++x) {
      const ui_gl::Rgb c = ui_gl::PixelOf(frame, x, 27);
      if (c.g > 0xA0 && c.r < 0x80) ++filled;
      if (c.r < 0x40 && c.g < 0x40 && c.b < 0x40) ++empty;
    }
    return {filled, empty};
  }
};

TEST_F(StageResultGl, TheExperienceBarFillsByTheShareOfTheLevelsSpan) {
  // 2000: level 1 (1000..3000), 1000 to go of a span of 2000: 84 of 168 design pixels.
  const auto [filled, empty] = BarPixels(2000);
  EXPECT_NEAR(filled, 84 / 8, 1);
  EXPECT_NEAR(filled + empty, 168 / 8, 1);
  // At the top there is no next level: the bar is full.
  const auto [top, none] = BarPixels(36001);
  EXPECT_NEAR(top, 168 / 8, 1);
  EXPECT_LE(none, 1);
}

}  // namespace
