/*
 * Checks the packet lists by reading back the raw tag words they leave in game memory. Tests start
 * from the parity 0 list, freshly reset and then filled with stale bytes; inline packets are
 * closed before their length is compared, since the tag is only final then. Whether a chain ran is
 * judged by the executor's chain counter, and dropped packets by the captured debug output.
 */
#include "core/draw/packet_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/app_view.h"
#include "core/draw/packet_execution.h"
#include "core/game_address_space.h"
#include "core/stand_in_calls.h"
#include "platform/testing/debug_output_capture.h"

namespace {

std::uint32_t Word(std::uint32_t address) {
  std::uint32_t v = 0;
  std::memcpy(&v, GameAddressToPointer(address, 4), 4);
  return v;
}

// The view is published before the list is picked by its parity, and withdrawn in TearDown while
// the member still exists.
class PacketLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitPacketBuffers());
    PublishAppView(&view);
    ClearStandIns();
    RecordStandInCalls(true);
    list = CurrentPacketList();
    ResetPacketBuffer();
    // Stale bytes, so that every zero the list needs must have been written.
    std::memset(GameAddressToPointer(list->start, 4096), 0xAB, 4096);
  }
  void TearDown() override {
    RecordStandInCalls(false);
    PublishAppView(nullptr);
  }
  AppView view;
  PacketList* list = nullptr;
};

TEST_F(PacketLists, BuffersLieInTheGameSpaceOnePerParity) {
  EXPECT_EQ(CurrentPacketList(), &g_PacketLists[0]);
  view.frameParity = 1;
  EXPECT_EQ(CurrentPacketList(), &g_PacketLists[1]);
  for (const PacketList& head : g_PacketLists) {
    EXPECT_NE(head.start, 0u);
    EXPECT_EQ(head.start & 0x0FFFFFFFu, head.start);
    EXPECT_EQ(head.start % 16, 0u);
    EXPECT_NE(GameAddressToPointer(head.start, kPacketBufferBytes), nullptr);
  }
  EXPECT_GE(g_PacketLists[1].start - g_PacketLists[0].start, kPacketBufferBytes);
}

TEST_F(PacketLists, EmptyFrameHoldsOnlyTheEndTagAndIsNotWalked) {
  TerminatePacketList();
  EXPECT_EQ(Word(list->start), 0x70000000u);
  EXPECT_EQ(Word(list->start + 4), 0u);
  EXPECT_EQ(list->cursor, list->start + 8);
  // The first tag's count bits are zero here, so the counter must not move; the ref packet below
  // has count 9 and moves it by one.
  const std::uint32_t chains = GetGsExecutorView().chains;
  RenderPacketBuffer(0);
  EXPECT_EQ(GetGsExecutorView().chains, chains);

  ResetPacketBuffer();
  AppendRefPacket(list, 0x1230u, 9);
  TerminatePacketList();
  RenderPacketBuffer(0);
  EXPECT_EQ(GetGsExecutorView().chains, chains + 1);
}

TEST_F(PacketLists, InlinePacketCountIsTheByteDistanceMinusOne) {
  const std::uint32_t tag = list->cursor;
  BeginCntTagPacket(list, 0);
  // Fills the second half of the tag's 16 bytes with zeros, so the payload starts on a quadword
  // boundary.
  PadPacketList(list, 2, 0);
  EXPECT_EQ(Word(tag + 8), 0u);
  EXPECT_EQ(Word(tag + 12), 0u);
  std::uint32_t* payload = ReservePacketWords(list, 32);
  ASSERT_EQ(payload, GameAddressToPointer(tag + 16, 128));
  for (int i = 0; i < 32; ++i) payload[i] = 0x11000000;
  EXPECT_EQ(CloseOpenPacket(list), tag + 144);
  // 8 tag bytes, 8 of padding and 128 of payload make 144, and the tag holds one less.
  EXPECT_EQ(Word(tag), 0x10000000u + 143);
  EXPECT_EQ(Word(tag + 4), 0u);
  EXPECT_EQ(list->open, 0u);

  BeginEndTagPacket(list, 0);
  EXPECT_EQ(Word(tag + 144), 0x70000000u);
}

TEST_F(PacketLists, PadWritesZeroWordsUpToTheBoundaryPlusK) {
  struct Case {
    std::uint32_t offset, n, k, padded;
  } cases[] = {
      {8, 2, 0, 8},    // two words to the next 16-byte boundary
      {16, 2, 0, 0},   // on a boundary already
      {4, 2, 1, 0},    // on boundary + 1 word
      {8, 2, 1, 12},   // past boundary + 1 word: next boundary + 1 word
      {20, 3, 0, 12},  // 32-byte boundary
  };
  for (const Case& c : cases) {
    ResetPacketList(list);
    std::memset(GameAddressToPointer(list->start, 128), 0xAB, 128);
    // Padding follows absolute addresses: count from a 32-byte boundary inside the buffer.
    const std::uint32_t base = (list->start + 31) & ~31u;
    list->cursor = base + c.offset;
    PadPacketList(list, c.n, c.k);
    EXPECT_EQ(list->cursor, base + c.offset + c.padded) << c.offset << " " << c.n;
    for (std::uint32_t a = 0; a < c.padded; a += 4) EXPECT_EQ(Word(base + c.offset + a), 0u);
    // The stale word after the padding must survive, which shows that no extra zeros were written.
    EXPECT_EQ(Word(list->cursor), 0xABABABABu);
  }
}

TEST_F(PacketLists, RefPacketClosesTheOpenPacketAndMasksItsAddress) {
  const std::uint32_t tag = list->cursor;
  BeginCntTagPacket(list, 0);
  PadPacketList(list, 2, 0);
  ReservePacketWords(list, 4);
  AppendRefPacket(list, 0x60001230u, 9);
  EXPECT_EQ(Word(tag), 0x10000000u + 31);
  EXPECT_EQ(Word(tag + 32), 0x30000009u);
  EXPECT_EQ(Word(tag + 36), 0x00001230u);
  EXPECT_EQ(Word(tag + 40), 0u);
  EXPECT_EQ(Word(tag + 44), 0u);
  EXPECT_EQ(list->cursor, tag + 48);
}

TEST_F(PacketLists, PacketsPastTheBufferEndAreDroppedAndReportedOncePerFrame) {
  // The last 16 bytes belong to the end tag, which leaves room for 28799 ref packets; the three
  // extra ones must leave the cursor alone.
  const std::uint32_t fit = (kPacketBufferBytes - 16) / 16;
  platform::testing::CaptureDebugOutput();
  for (std::uint32_t i = 0; i < fit + 3; ++i) AppendRefPacket(list, 0x100u, 1);
  std::string report = platform::testing::GetCapturedDebugOutput();
  EXPECT_EQ(list->cursor, list->start + fit * 16);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);

  // An inline packet that cannot be completed goes whole; the list still ends properly.
  list->cursor -= 32;
  // Only 32 bytes are free here: tag and padding take 16, so the 32-byte payload does not fit and
  // the cursor returns to the tag.
  const std::uint32_t tag = list->cursor;
  platform::testing::CaptureDebugOutput();
  BeginCntTagPacket(list, 0);
  PadPacketList(list, 2, 0);
  std::uint32_t* scratch = ReservePacketWords(list, 8);
  ASSERT_NE(scratch, nullptr);
  scratch[7] = 1;
  EXPECT_EQ(list->cursor, tag);
  // One word would fit again after the rewind, but it still belongs to the dropped packet.
  EXPECT_NE(ReservePacketWords(list, 1), nullptr);
  EXPECT_EQ(list->cursor, tag);
  EXPECT_EQ(CloseOpenPacket(list), tag);
  TerminatePacketList();
  EXPECT_EQ(Word(tag), 0x70000000u);
  // Silent, because the overflow was already reported and the list has not been reset since.
  EXPECT_TRUE(platform::testing::GetCapturedDebugOutput().empty());

  // The next frame reports again.
  ResetPacketBuffer();
  platform::testing::CaptureDebugOutput();
  list->cursor = list->start + fit * 16;
  AppendRefPacket(list, 0x100u, 1);
  EXPECT_FALSE(platform::testing::GetCapturedDebugOutput().empty());
  // 65536 words exceed the 16384 words of scratch, so not even a place to discard them is offered.
  EXPECT_EQ(ReservePacketWords(list, 65536), nullptr);
}

}  // namespace
