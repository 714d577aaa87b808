/*
 * Checks the primitive batches by reading back the raw bytes of both packet copies and by
 * executing packet lists on a device that records its draws. Batches are built in a battle arena
 * that is reset around every test, and `view.frameParity` decides which copy counts as current.
 * Tests that draw call SetUpLists first, because Draw appends to the current packet list, runs it
 * and empties it again. Bytes takes a snapshot of a whole batch, so that a test can show that a
 * call changed nothing.
 */
#include "core/draw/primitive_batches.h"

#include <gtest/gtest.h>

#include "core/battle_arena.h"
#include "core/draw/packet_test_fixture.h"

namespace packet_testing {
namespace {

constexpr std::uint32_t kBatchTexId = 0x155;

// Goes through memcpy, so the offset needs no alignment and the byte buffer is not read through a
// pointer of another type.
std::uint32_t Word(const std::uint8_t* p, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
float FloatAt(const std::uint8_t* p, std::size_t at) {
  float v;
  std::memcpy(&v, p + at, 4);
  return v;
}

class PrimitiveBatches : public ExecutorTest {
 protected:
  // The arena starts empty in every test, which the exact size checks and the full-arena test
  // depend on.
  void SetUp() override {
    ExecutorTest::SetUp();
    ResetBattleArena();
  }
  void TearDown() override {
    ResetBattleArena();
    ExecutorTest::TearDown();
  }
  // The snapshot covers the 16-byte header and both copies: 66 quadwords per copy give 16 + 2 * 16
  // * 66 = 2,128 bytes.
  static std::vector<std::uint8_t> Bytes(PrimitiveBatch* b) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(b);
    return {p, p + 16 + 2 * 16 * std::size_t{b->quadwordsPerCopy}};
  }
  // Sprite i of copy p.
  static std::uint8_t* SpriteOf(PrimitiveBatch* b, std::uint32_t p, std::uint32_t i) {
    // A sprite copy is a 32-byte packet header followed by 64 bytes per sprite, so sprite 15
    // starts at byte 992 and ends at 1,056, the end of a 66-quadword copy.
    return BatchCopy(b, p) + 32 + 64 * i;
  }
  // A strip copy has a 64-byte header and 24 bytes per vertex. Vertex 25 starts at byte 664 and
  // ends at 688, which is 43 quadwords.
  static std::uint8_t* VertexOf(PrimitiveBatch* b, std::uint32_t p, std::uint32_t i) {
    return BatchCopy(b, p) + 64 + 24 * i;
  }
  PrimitiveBatch* Sprites(std::uint32_t n) {
    // The left edge 37 and the right edge 175 are not multiples of 16, so they show whether the
    // fraction of a texel is dropped: 37 / 16 gives 2 and 175 / 16 gives 10.
    return CreateSpriteBatch(kBatchTexId, 0x40, {16 * 2 + 5, 16 * 4, 16 * 10 + 15, 16 * 12}, n, 64,
                             32);
  }
  // The state block and the batch of the current parity, executed.
  void Draw(PrimitiveBatch* b) {
    // The state packet goes in first, so the batch's own ref packet lies 16 bytes after the start
    // of the list.
    AppendBatchStatePacket();
    AppendBatchPacket(b);
    TerminatePacketList(CurrentPacketList());
    ExecutePacketChain(nullptr, CurrentPacketList()->start);
    // Without this reset the next Draw in the same test would append behind the packets that have
    // already run.
    ResetPacketList(CurrentPacketList());
  }
  void SetUpLists() {
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_TRUE(InitPacketBuffers());
    for (PacketList& l : g_PacketLists) ResetPacketList(&l);
  }
};

TEST_F(PrimitiveBatches, SixteenSpritesTakeTwoCopiesOf66QuadwordsBuiltAlike) {
  const std::uint32_t before = GetBattleArenaUsed();
  PrimitiveBatch* b = Sprites(16);
  ASSERT_NE(b, nullptr);
  // One copy takes 32 + 16 * 64 = 1,056 bytes, and the batch header adds 16 once.
  EXPECT_EQ(GetBattleArenaUsed() - before, 16u + 2 * 1056);
  EXPECT_TRUE(IsInGameAddressSpace(b, 16 + 2 * 1056));
  const auto* base = reinterpret_cast<std::uint8_t*>(b);
  EXPECT_EQ(BatchCopy(b, 0), base + 16);
  EXPECT_EQ(BatchCopy(b, 1), base + 1072);
  EXPECT_EQ(b->quadwordsPerCopy, 66u);
  EXPECT_EQ(b->zero1, 0u);
  EXPECT_EQ(b->refQuadwords, 66u);
  EXPECT_EQ(b->zero3, 0u);
  for (std::uint32_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const std::uint8_t* c = BatchCopy(b, p);
    // The count in word 3 leaves out the quadword it stands in, hence 65 for a copy of 66. Word 4
    // joins the sprite count to the flag 0x8000.
    const std::uint32_t header[8] = {0x13000000,  0,          0,          0x51000000 | 65,
                                     16 | 0x8000, 0x84000000, 0x53531860, 0};
    for (int w = 0; w < 8; ++w) EXPECT_EQ(Word(c, 4 * w), header[w]) << w;
    // Looks at the first and the last sprite only, which catches a wrong stride as well as a wrong
    // start.
    for (std::uint32_t i = 0; i < 16; i += 15) {
      const std::uint8_t* s = SpriteOf(b, p, i);
      EXPECT_EQ(Word(s, 0), 0x156u);
      EXPECT_EQ(Word(s, 8), kBatchTexId);
      EXPECT_EQ(Word(s, 12), 0x40u);
      EXPECT_EQ(Word(s, 24), 0x80808080u);
      EXPECT_EQ(Word(s, 28), 0x3F800000u);
      // Sixteenths truncated to texels, half a texel inside.
      EXPECT_EQ(FloatAt(s, 32), 2.5f / 64);
      // The top edge 64 is texel 4, moved inwards to 4.5; the bottom edge 192 is texel 12, moved
      // inwards to 11.5.
      EXPECT_EQ(FloatAt(s, 36), 4.5f / 32);
      EXPECT_EQ(FloatAt(s, 48), 9.5f / 64);
      EXPECT_EQ(FloatAt(s, 52), 11.5f / 32);
    }
  }
  // The shared state block: alpha blending, alpha greater than 0, filter.
  const auto* state = GamePointer<std::uint8_t>(GetBatchStateBlockAddress());
  ASSERT_NE(state, nullptr);
  const std::uint32_t words[24] = {
      0x13000000, 0, 0,    0x51000005, 0x8004, 0x10000000, 0x0E, 0, 0x44, 0x80, 0x42, 0,
      0x5000D,    0, 0x47, 0,          0,      0,          0x08, 0, 0x61, 0,    0x14, 0};
  for (int w = 0; w < 24; ++w) EXPECT_EQ(Word(state, 4 * w), words[w]) << w;
}

TEST_F(PrimitiveBatches, SettersPatchTheCurrentCopyOrBothAndDrawPerParity) {
  SetUpLists();
  Registered(kBatchTexId);
  PrimitiveBatch* b = Sprites(4);
  ASSERT_NE(b, nullptr);
  // Copy 1 is now the current one, so the "Current" setters must leave copy 0 as it was built.
  view.frameParity = 1;
  SetBatchItemRect(b, 0, {10, 20, 30, 40, 0x100});
  SetBatchItemRectCurrent(b, 1, {1, 2, 3, 4, 5});
  SetBatchItemColour(b, 0, {0x10, 0x20, 0x30, 0x40});
  SetBatchItemColourCurrent(b, 1, {1, 2, 3, 4});
  // Comes after SetBatchItemColour, which has put alpha 0x40 in both copies; only the alpha byte
  // of copy 1 changes to 0x7F.
  SetBatchItemAlpha(b, 0, 0x7F);
  SetBatchItemTexture(b, 2, 0x99, 0x1);
  // Rectangles: (x, y, depth) and (x + width, y + height, depth), in both or the current copy.
  for (std::uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(Word(SpriteOf(b, p, 0), 40), 10u | 20u << 16);
    EXPECT_EQ(Word(SpriteOf(b, p, 0), 44), 0x100u);
    EXPECT_EQ(Word(SpriteOf(b, p, 0), 56), 40u | 60u << 16);
    EXPECT_EQ(Word(SpriteOf(b, p, 2), 8), 0x99u);
    EXPECT_EQ(Word(SpriteOf(b, p, 2), 12), 0x1u);
  }
  // The right and bottom edges are 1 + 3 = 4 and 2 + 4 = 6, with x in the low half of the word.
  // Copy 0 still has the zero it was built with.
  EXPECT_EQ(Word(SpriteOf(b, 1, 1), 56), 4u | 6u << 16);
  EXPECT_EQ(Word(SpriteOf(b, 0, 1), 56), 0u);
  // Colours with Q 1.0; the alpha only in the current copy.
  EXPECT_EQ(Word(SpriteOf(b, 1, 0), 24), 0x7F302010u);
  // Red is the lowest byte in the packet and alpha the highest.
  EXPECT_EQ(Word(SpriteOf(b, 0, 0), 24), 0x40302010u);
  EXPECT_EQ(Word(SpriteOf(b, 0, 0), 28), 0x3F800000u);
  EXPECT_EQ(Word(SpriteOf(b, 1, 1), 24), 0x04030201u);
  EXPECT_EQ(Word(SpriteOf(b, 0, 1), 24), 0x80808080u);

  // Each parity appends and draws its own copy.
  Draw(b);
  // The reset at the end of Draw leaves the list's bytes readable, so the address in the ref
  // packet can still be checked.
  EXPECT_EQ(Word(GamePointer<std::uint8_t>(g_PacketLists[1].start + 16), 4),
            GameAddress(BatchCopy(b, 1)));
  ASSERT_EQ(Draws().size(), 4u);
  EXPECT_EQ(VerticesOf<ScreenVertex>(1)[3].x, 4.0f);
  // The device colour has red above green and blue, so the packet's 0x7F302010 arrives as
  // 0x7F102030.
  EXPECT_EQ(VerticesOf<ScreenVertex>(0)[0].colour, 0x7F102030u);
  // Recorded draws add up over several Draw calls, so they are cleared before the other parity is
  // counted.
  device->ClearDraws();
  view.frameParity = 0;
  Draw(b);
  ASSERT_EQ(Draws().size(), 4u);
  EXPECT_EQ(VerticesOf<ScreenVertex>(1)[3].x, 0.0f);
  EXPECT_EQ(VerticesOf<ScreenVertex>(0)[0].colour, 0x40102030u);
}

TEST_F(PrimitiveBatches, ItemCountZeroLeavesARefOfTwoQuadwordsAndDrawsNothing) {
  SetUpLists();
  Registered(kBatchTexId);
  PrimitiveBatch* b = Sprites(16);
  SetBatchItemCount(b, 0);
  AppendBatchPacket(b);
  const std::uint8_t* tag = GamePointer<std::uint8_t>(g_PacketLists[0].start);
  // With no sprites only the 32-byte header is left, which is the two quadwords in the low bits of
  // the tag.
  EXPECT_EQ(Word(tag, 0), 0x30000002u);
  EXPECT_EQ(Word(BatchCopy(b, 0), 12), 0x51000001u);
  EXPECT_EQ(Word(BatchCopy(b, 0), 16), 0x8000u);
  EXPECT_EQ(Word(BatchCopy(b, 1), 16), 0x8010u);  // the other copy keeps its count
  // The packet appended above was only inspected, never run; dropping it keeps it out of the next
  // Draw.
  ResetPacketList(CurrentPacketList());
  Draw(b);
  EXPECT_EQ(Draws().size(), 0u);

  SetBatchItemCount(b, 3);
  Draw(b);
  EXPECT_EQ(Draws().size(), 3u);
  // A count past the batch draws the whole batch.
  device->ClearDraws();
  SetBatchItemCount(b, 40);
  // The count is held at 16, which gives 2 + 4 * 16 = 66 quadwords.
  EXPECT_EQ(b->refQuadwords, 66u);
  Draw(b);
  EXPECT_EQ(Draws().size(), 16u);
}

TEST_F(PrimitiveBatches, FanOf26VerticesHas42InItsHeaderAnd43QuadwordsACopy) {
  SetUpLists();
  Registered(kBatchTexId);
  PrimitiveBatch* b = BuildStripBatch(5, 0x7, kBatchTexId, 0, 26);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->quadwordsPerCopy, 43u);
  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint8_t* c = BatchCopy(b, p);
    // These 16 words are the whole strip header. The texture words sit at bytes 32 and 36, and the
    // low three bits of 0x15D are the primitive type 5.
    const std::uint32_t words[16] = {
        0x13000000, 0,     0,   0x51000000 | 42, 0x8001,     0x24000000, 0x06, 0, kBatchTexId,
        0,          0x15D, 0x7, 26 | 0x8000,     0x34000000, 0x531,      0};
    for (int w = 0; w < 16; ++w) EXPECT_EQ(Word(c, 4 * w), words[w]) << p << " " << w;
    EXPECT_EQ(Word(VertexOf(b, p, 25), 0), 0x80808080u);
    EXPECT_EQ(Word(VertexOf(b, p, 25), 4), 0x3F800000u);
  }
  for (std::uint32_t i = 0; i < 26; ++i) SetStripVertexPosition(b, i, 10 * i, i, 0);
  Draw(b);
  // A fan of 26 vertices makes 24 triangles, each drawn by its own call. The last one ends on
  // vertex 25, whose x is 10 * 25 = 250.
  ASSERT_EQ(Draws().size(), 24u);
  EXPECT_EQ(Draws()[23].call.type, D3DPT_TRIANGLEFAN);
  EXPECT_EQ(VerticesOf<ScreenVertex>(23)[2].x, 250.0f);
}

TEST_F(PrimitiveBatches, StripSettersPatchTheirVertexInTheirCopies) {
  PrimitiveBatch* b = BuildStripBatch(7, 0, kBatchTexId, 0, 50);
  ASSERT_NE(b, nullptr);
  view.frameParity = 1;
  // Coordinates and depth are cut to 16 bits: -2 is stored as 0xFFFE and 0x1FFFF as 0xFFFF.
  SetStripVertexPosition(b, 3, -2, 7, 0x1FFFF);
  SetStripVertexPositionCurrent(b, 4, 5, 6, 9);
  SetStripVertexColour(b, 3, {1, 2, 3, 4});
  // Texels are divided by the texture size, 8 / 32 and 4 / 16, so both coordinates become 0.25.
  // Only the current copy gets them.
  SetBatchVertexTexCoord(b, 3, 8.0f, 4.0f, 32.0f, 16.0f);
  SetStripBatchTexture(b, 0x77, 0x2);
  for (std::uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(Word(VertexOf(b, p, 3), 16), 0xFFFEu | 7u << 16);
    EXPECT_EQ(Word(VertexOf(b, p, 3), 20), 0xFFFFu);
    EXPECT_EQ(Word(VertexOf(b, p, 3), 0), 0x04030201u);
    EXPECT_EQ(Word(VertexOf(b, p, 3), 4), 0x3F800000u);  // Q unchanged
    EXPECT_EQ(Word(BatchCopy(b, p), 32), 0x77u);
    EXPECT_EQ(Word(BatchCopy(b, p), 36), 0x2u);
  }
  EXPECT_EQ(Word(VertexOf(b, 1, 4), 16), 5u | 6u << 16);
  EXPECT_EQ(Word(VertexOf(b, 0, 4), 16), 0u);
  EXPECT_EQ(FloatAt(VertexOf(b, 1, 3), 8), 0.25f);
  EXPECT_EQ(FloatAt(VertexOf(b, 1, 3), 12), 0.25f);
  EXPECT_EQ(FloatAt(VertexOf(b, 0, 3), 8), 0.0f);
}

TEST_F(PrimitiveBatches, InsetUvsGoHalfATexelInsideInTheOtherCopyModeTwoChangesNothing) {
  PrimitiveBatch* b = BuildStripBatch(4, 0, kBatchTexId, 0, 4);
  ASSERT_NE(b, nullptr);
  const std::vector<std::uint8_t> untouched = Bytes(b);
  // Mode 2 does not exist, and mode 0 has no corner 2, so neither call may write to either copy.
  SetStripVertexUVInset(b, 0, 16 * 4 + 9, 16 * 2, 16.0f, 8.0f, 2, 0);
  SetStripVertexUVCurrent(b, 0, 16, 16, 16.0f, 8.0f, 0, 2);
  EXPECT_EQ(Bytes(b), untouched);

  // Mode 1: corners top left, top right, bottom left, bottom right; the current copy plain.
  const float du[4] = {0.5f, -0.5f, 0.5f, -0.5f}, dv[4] = {0.5f, 0.5f, -0.5f, -0.5f};
  for (std::uint32_t c = 0; c < 4; ++c) {
    // The parity is still 0, so copy 1 is the other copy and gets the inset. u = 73 is cut to
    // texel 4; at corner 3 it becomes 3.5 and v becomes 1.5.
    SetStripVertexUVInset(b, c, 16 * 4 + 9, 16 * 2, 16.0f, 8.0f, 1, c);
    EXPECT_EQ(FloatAt(VertexOf(b, 1, c), 8), (4 + du[c]) / 16.0f) << c;
    EXPECT_EQ(FloatAt(VertexOf(b, 1, c), 12), (2 + dv[c]) / 8.0f) << c;
    EXPECT_EQ(FloatAt(VertexOf(b, 0, c), 8), 4 / 16.0f);
    EXPECT_EQ(FloatAt(VertexOf(b, 0, c), 12), 2 / 8.0f);
  }
  // Mode 0: two corners, top left and bottom right.
  SetStripVertexUVInset(b, 1, 16 * 6, 16 * 6, 16.0f, 8.0f, 0, 1);
  EXPECT_EQ(FloatAt(VertexOf(b, 1, 1), 8), 5.5f / 16.0f);
  EXPECT_EQ(FloatAt(VertexOf(b, 1, 1), 12), 5.5f / 8.0f);
}

TEST_F(PrimitiveBatches, IndicesPastTheBatchAndTheOtherKindsOperationsChangeNothing) {
  PrimitiveBatch* sprites = Sprites(2);
  PrimitiveBatch* strip = BuildStripBatch(5, 0, kBatchTexId, 0, 4);
  ASSERT_NE(sprites, nullptr);
  ASSERT_NE(strip, nullptr);
  const auto spriteBytes = Bytes(sprites), stripBytes = Bytes(strip);
  for (PrimitiveBatch* b : {sprites, strip}) {
    // The first index past each batch: 2 for the two sprites, 4 for the four vertices.
    const std::uint32_t past = b == sprites ? 2 : 4;
    SetBatchItemRect(b, past, {1, 1, 1, 1, 1});
    SetBatchItemRectCurrent(b, past, {1, 1, 1, 1, 1});
    SetBatchItemColour(b, past, {1, 1, 1, 1});
    SetBatchItemColourCurrent(b, past, {1, 1, 1, 1});
    SetBatchItemAlpha(b, past, 1);
    SetBatchItemTexture(b, past, 1, 1);
    SetStripVertexPosition(b, past, 1, 1, 1);
    SetStripVertexPositionCurrent(b, past, 1, 1, 1);
    SetStripVertexColour(b, past, {1, 1, 1, 1});
    SetBatchVertexTexCoord(b, past, 1, 1, 1, 1);
    // Stands for SetStripVertexUVCurrent as well, since the inset setter writes the current copy
    // too.
    SetStripVertexUVInset(b, past, 16, 16, 1, 1, 1, 0);
  }
  // Sprite operations on a strip, strip operations on sprites.
  SetBatchItemCount(strip, 1);
  SetBatchItemRect(strip, 0, {1, 1, 1, 1, 1});
  SetBatchItemTexture(strip, 0, 1, 1);
  SetStripVertexPosition(sprites, 0, 1, 1, 1);
  SetStripVertexColour(sprites, 0, {1, 1, 1, 1});
  SetStripBatchTexture(sprites, 1, 1);
  EXPECT_EQ(Bytes(sprites), spriteBytes);
  EXPECT_EQ(Bytes(strip), stripBytes);
}

TEST_F(PrimitiveBatches, AFullArenaGivesNullBatchesThatEveryOperationIgnores) {
  // Leaves 2,000 bytes, between the 1,872 that 14 sprites need and the 2,128 that 16 need.
  ASSERT_NE(AllocFromBattleArena(kBattleArenaBytes - 2000), nullptr);
  EXPECT_EQ(Sprites(16), nullptr);                           // 2,128 bytes
  EXPECT_EQ(BuildStripBatch(7, 0, kBatchTexId, 0, 50), nullptr);  // 2,544 bytes
  EXPECT_NE(Sprites(14), nullptr);                           // 1,872 bytes still fit
  EXPECT_EQ(Sprites(0x10000), nullptr);
  SetUpLists();
  PacketList* current = CurrentPacketList();
  const std::uint32_t cursor = current->cursor;
  AppendBatchPacket(nullptr);
  EXPECT_EQ(current->cursor, cursor);
  SetBatchItemCount(nullptr, 1);
  SetBatchItemRect(nullptr, 0, {});
  SetBatchItemRectCurrent(nullptr, 0, {});
  SetBatchItemColour(nullptr, 0, {});
  SetBatchItemColourCurrent(nullptr, 0, {});
  SetBatchItemAlpha(nullptr, 0, 0);
  SetBatchItemTexture(nullptr, 0, 0, 0);
  SetStripVertexPosition(nullptr, 0, 0, 0, 0);
  SetStripVertexPositionCurrent(nullptr, 0, 0, 0, 0);
  SetStripVertexColour(nullptr, 0, {});
  SetBatchVertexTexCoord(nullptr, 0, 0, 0, 1, 1);
  SetStripVertexUVCurrent(nullptr, 0, 0, 0, 1, 1, 0, 0);
  SetStripVertexUVInset(nullptr, 0, 0, 0, 1, 1, 0, 0);
  SetStripBatchTexture(nullptr, 0, 0);
  EXPECT_EQ(BatchCopy(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace packet_testing
