// The battle HUD's tests: a published view (640 x 448 unless a test scales it), the packet
// buffers with a fresh list per frame, stand-in calls recorded, and the UI kit's readers of
// the appended blocks and their primitives.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/stand_in_calls.h"
#include "ui/kit/ui_test_fixture.h"

namespace hud_testing {

using ui_testing::AppendedPackets;
using ui_testing::QuadColour;
using ui_testing::QuadCorner;
using ui_testing::QuadRect;
using ui_testing::Rect;
using ui_testing::RefPacket;
using ui_testing::SpriteColour;
using ui_testing::SpriteRect;

// The sprite of the 144-byte packet at index i of a block.
inline const std::uint8_t* SpriteOfBlock(const std::uint8_t* block, int i) {
  return block + 16 + 144 * i + 80;
}
inline bool Collapsed(const std::uint8_t* sprite) {
  const Rect r = SpriteRect(sprite);
  return r.x0 == r.x1 && r.y0 == r.y1;
}
inline int AlphaOf(const std::uint8_t* sprite) { return SpriteColour(sprite)[3]; }

class HudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PublishAppView(&view);
    ASSERT_TRUE(InitPacketBuffers());
    NewList();
    ClearStandIns();
    RecordStandInCalls(true);
  }
  void TearDown() override {
    RecordStandInCalls(false);
    ClearStandIns();
    PublishAppView(nullptr);
  }
  void NewList() { ResetPacketList(CurrentPacketList()); }
  // A back buffer of w x h with the 2D scale that goes with it.
  void Screen(int w, int h) {
    view.backBufferWidth = w;
    view.backBufferHeight = h;
    view.scale2dX = w / 640.0f;
    view.scale2dY = h / 448.0f;
    PublishAppView(&view);
  }
  AppView view;
};

}  // namespace hud_testing
