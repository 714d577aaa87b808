// The battle HUD's tests: a published view (640 x 448 unless a test scales it), the packet
// buffers with a fresh list per frame, stand-in calls recorded, and the UI kit's readers of
// the appended blocks and their primitives.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/app_view.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_lists.h"
#include "core/stand_in_calls.h"
#include "ui/kit/ui_test_fixture.h"

namespace hud_testing {

using ui_testing::AppendedPackets;
using ui_testing::HeaderQuadwords;
using ui_testing::Primitive;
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

// A run of like packets in a block: how many, their bytes and their primitive word.
struct PacketRun {
  int count;
  std::uint32_t bytes;
  std::uint64_t prim;
};
// The block, appended as `quadwords` (header included), reads back as these runs one after the
// other behind its header, and its header announces the rest.
inline void ExpectPacketRuns(const std::uint8_t* block, std::uint32_t quadwords,
                             std::initializer_list<PacketRun> runs) {
  const BlockReading r = ReadPacketBlock(block, quadwords * 16);
  ASSERT_EQ(r.fault, nullptr) << r.fault << " at byte " << r.faultOffset;
  EXPECT_EQ(r.announced, quadwords - 1);
  std::size_t k = 0;
  std::uint32_t offset = 16;
  for (const PacketRun& run : runs)
    for (int i = 0; i < run.count; ++i, ++k) {
      ASSERT_LT(k, r.packets.size()) << "too few packets";
      EXPECT_EQ(r.packets[k].offset, offset) << "packet " << k;
      EXPECT_EQ(r.packets[k].bytes, run.bytes) << "packet " << k;
      EXPECT_EQ(r.packets[k].prim, run.prim) << "packet " << k;
      offset += run.bytes;
    }
  EXPECT_EQ(r.packets.size(), k) << "too many packets";
}

// The primitive words of the 2D builders' packets.
inline constexpr std::uint64_t kSpritePrim = 0x156, kQuadPrim = 0x15C, kGouraudQuadPrim = 0x14C;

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
