// The pause screen read back from the display: a known picture in the back buffer is captured
// and shown shrunk into (24, 132)-(344, 356) over the dark backdrop; after the device reset's
// release and restore the same picture comes back from the PNG copy. A tenth of the design
// screen on a 64 x 64 back buffer.
#include <gtest/gtest.h>

#include <vector>

#include "battle/state/battle_session.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "screens/pause_screen.h"
#include "ui/kit/gl/ui_gl_fixture.h"

namespace {

using ui_gl::Argb;
using ui_gl::Rgb;

// The picture: four quadrants of the back buffer.
constexpr Rgb kQuadrant[4] = {{0xE0, 0x20, 0x20}, {0x20, 0xE0, 0x20}, {0x20, 0x20, 0xE0},
                              {0xE0, 0xE0, 0x20}};

class PauseScreenGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(0.1f);
    if (HasFatalFailure()) return;
    ResetBattleSession();
    SetBattleModeKind(kChallengeModeKind);
    SetCurrentStageId(93);
    InitVersusPauseScreen();
  }
  void TearDown() override {
    FreeVersusPauseScreen();
    DiscardCapturedFrame();
    ResetBattleSession();
    UiGlTest::TearDown();
  }

  void PaintPicture() {
    const LONG half = static_cast<LONG>(gltest::kW / 2), full = static_cast<LONG>(gltest::kW);
    const D3DRECT rects[4] = {
        {0, 0, half, half}, {half, 0, full, half}, {0, half, half, full}, {half, half, full, full}};
    for (int q = 0; q < 4; ++q)
      device->Clear(1, &rects[q], D3DCLEAR_TARGET, Argb(kQuadrant[q]), 1.0f, 0);
  }

  // One frame of the screen, its packets executed over the captured frame it drew.
  platform::Image PauseFrame() {
    ResetPacketList(CurrentPacketList());
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    StepPauseScreenFrame();
    TerminatePacketList(CurrentPacketList());
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    ExecutePacketChain(GetGsPathContext(1), CurrentPacketList()->start);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    return Frame();
  }

  void ExpectPictureShrunkOverBackdrop(const platform::Image& frame) {
    // The frame covers pixels 2.4..34.4 across and 13.2..35.6 down: quadrant centres.
    const int xs[2] = {10, 27}, ys[2] = {18, 31};
    for (int q = 0; q < 4; ++q)
      EXPECT_PIXEL_NEAR(frame, xs[q % 2], ys[q / 2], kQuadrant[q].r, kQuadrant[q].g,
                        kQuadrant[q].b, 32);
    // Outside it the dark backdrop, not the picture.
    for (auto [x, y] : {std::pair{60, 8}, {1, 40}, {38, 30}}) {
      const Rgb c = ui_gl::PixelOf(frame, x, y);
      EXPECT_LT(c.r + c.g + c.b, 3 * 0x40) << x << ", " << y;
    }
  }
};

TEST_F(PauseScreenGl, TheCapturedPictureShowsShrunkAndComesBackAfterADeviceReset) {
  PaintPicture();
  EnterVersusPauseScreen(0);
  ASSERT_TRUE(HasCapturedFrame());
  std::uint32_t size = 0;
  ASSERT_NE(GetCapturedFramePng(&size), nullptr) << "the render target was saved as PNG";
  const platform::Image before = PauseFrame();
  ExpectPictureShrunkOverBackdrop(before);

  ReleaseCapturedFrame();
  EXPECT_FALSE(HasCapturedFrame());
  RestoreCapturedFrame();
  ASSERT_TRUE(HasCapturedFrame());
  const platform::Image after = PauseFrame();
  ExpectPictureShrunkOverBackdrop(after);
  for (int y = 14; y < 35; ++y)
    for (int x = 3; x < 34; ++x) {
      const Rgb a = ui_gl::PixelOf(before, x, y), b = ui_gl::PixelOf(after, x, y);
      ASSERT_NEAR(a.r, b.r, 8) << x << ", " << y;
      ASSERT_NEAR(a.g, b.g, 8) << x << ", " << y;
      ASSERT_NEAR(a.b, b.b, 8) << x << ", " << y;
    }
}

}  // namespace
