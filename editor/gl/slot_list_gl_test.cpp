// The officer slot list at rest, read back from a 64 x 45 display at a tenth of the design size,
// from an edit archive of flat card layers (back green, front red): four cards at y 38 + 70 k,
// the cursor's slid out 40 pixels with its front layer lit, the others showing their backs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "editor/edit_mode.h"
#include "editor/edit_officer_screens.h"
#include "ui/kit/gl/ui_gl_fixture.h"

namespace {

using ui_gl::Argb;
using ui_gl::Rgb;

constexpr Rgb kSlotsBackground{0x10, 0x10, 0x60};
constexpr Rgb kBack{0x40, 0xF0, 0x40}, kFront{0xF0, 0x40, 0x40};
constexpr float kScale = 0.1f;

class SlotListGl : public ui_gl::UiGlTest {
 protected:
  void SetUp() override {
    UiGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartScreen(kScale);
    if (HasFatalFailure()) return;
    g_EditCore = static_cast<EditCore*>(AllocGameMemory(16, sizeof(EditCore)));
    ASSERT_NE(g_EditCore, nullptr);
    std::memset(static_cast<void*>(g_EditCore), 0, sizeof *g_EditCore);
    std::vector<texture_testing::Bytes> images;
    for (int i = 0; i < kEditImageCount; ++i)
      images.push_back(texture_testing::Png(8, 8, i == 14   ? Argb(kBack)
                                                  : i == 13 ? Argb(kFront)
                                                            : 0u));
    pack = texture_testing::MakePack(images);
    LoadPackGsTextures(pack.data(), pack.size(), 0, kEditImageCount, g_EditCore->textures,
                       kEditTextureBlock);
    for (int i = 0; i < kEditImageCount; ++i)
      g_EditCore->imageWidth[i] = g_EditCore->imageHeight[i] = 8;
    for (const int i : {13, 14}) {
      g_EditCore->imageWidth[i] = 120;
      g_EditCore->imageHeight[i] = 60;
    }
    g_EditCore->pulse = 47;  // the blink at its brightest
    work = static_cast<SlotListWork*>(AllocGameMemory(16, sizeof(SlotListWork)));
    ASSERT_NE(work, nullptr);
    std::memset(static_cast<void*>(work), 0, sizeof *work);
  }
  void TearDown() override {
    if (g_EditCore)
      for (GsTexture& t : g_EditCore->textures) ReleaseGsTexture(&t);
    FreeGameMemory(g_EditCore);
    g_EditCore = nullptr;
    FreeGameMemory(work);
    PublishAppView(nullptr);
    UiGlTest::TearDown();
  }
  platform::Image Draw(int cursor) {
    work->cursorAndMask = static_cast<std::uint8_t>(0x3C | cursor);
    ResetPacketList(CurrentPacketList());
    DrawSlotCards(work, 128, true);
    return Execute(CurrentPacketList(), kSlotsBackground);
  }

  texture_testing::Bytes pack;
  SlotListWork* work = nullptr;
};

TEST_F(SlotListGl, AtRestTheCursorsCardIsOutAndLitTheOthersIn) {
  const platform::Image frame = Draw(1);
  // Card k spans y 38 + 70 k .. + 60: rows 6, 13, 20 and 27 cross cards 0..3.
  for (const int row : {6, 20, 27}) {
    SCOPED_TRACE(row);
    EXPECT_COLOUR(frame, 2, row, kBack);
    EXPECT_COLOUR(frame, 10, row, kBack);
    EXPECT_COLOUR(frame, 13, row, kSlotsBackground);  // a card in ends at x 120
  }
  // The cursor card: x 40 .. 160, its front layer over its back.
  EXPECT_COLOUR(frame, 2, 13, kSlotsBackground);
  EXPECT_COLOUR(frame, 5, 13, kFront);
  EXPECT_COLOUR(frame, 15, 13, kFront);
  EXPECT_COLOUR(frame, 17, 13, kSlotsBackground);
  // Below the last card (y 308).
  EXPECT_COLOUR(frame, 5, 32, kSlotsBackground);
}

TEST_F(SlotListGl, TheCursorCardIsTheOneThatMovesOut) {
  const platform::Image frame = Draw(3);
  EXPECT_COLOUR(frame, 2, 27, kSlotsBackground);
  EXPECT_COLOUR(frame, 15, 27, kFront);
  EXPECT_COLOUR(frame, 2, 13, kBack);
  EXPECT_COLOUR(frame, 13, 13, kSlotsBackground);
}

}  // namespace
