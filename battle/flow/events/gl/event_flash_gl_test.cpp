// The event's screen flash drawn through the effects' walk on OpenGL and read back.
#include <gtest/gtest.h>

#include "battle/flow/events/event_effects.h"
#include "effects/catalogue/gl/catalogue_gl_fixture.h"

namespace {

using EventFlashGl = catalogue_testing::CatalogueGlTest;

TEST_F(EventFlashGl, AWhiteFlashCoversTheClearedFrameAndLeavesItClearAfterItsFall) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
  ASSERT_NE(StartEventScreenFlash(1, 4, 2, 4), nullptr);
  UpdateEffectObjects();
  UpdateEffectObjects();  // halfway up its rise
  DrawEffectObjects(0, 0);
  platform::Image f = Frame();
  // Alpha 127 of 255 over black: half white everywhere.
  for (const auto& [x, y] : {std::pair{1, 1}, {32, 32}, {62, 62}, {5, 58}}) {
    EXPECT_GT(Sum(f.Pixel(x, y)), 3 * 110) << x << ", " << y;
    EXPECT_LT(Sum(f.Pixel(x, y)), 3 * 150) << x << ", " << y;
  }
  for (int i = 0; i < 9; ++i) UpdateEffectObjects();  // held, fallen and gone
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
  DrawEffectObjects(0, 0);
  f = Frame();
  int lit = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) lit += Sum(f.Pixel(x, y)) != 0;
  EXPECT_EQ(lit, 0);
}

}  // namespace
