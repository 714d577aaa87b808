/*
 * Checks the packet builders by comparing the blocks they write, word for word, with tables worked
 * out by hand. Most tests build into a byte array filled with 0xCD, so both wrong words and writes
 * past the end show. The published application view supplies the 2D scale, which the tests set
 * before building. The scissor tests use a real Direct3D device and read its rectangle back, and
 * the last test puts a block in the game address space and checks the chain tags that refer to it.
 */
#include "core/draw/packet_builders.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "platform/d3d9/test_device.h"

namespace {

// Turns a float into its bit pattern, so that UVs and Q can stand in the same word tables as
// integers.
std::uint32_t F(float f) { return std::bit_cast<std::uint32_t>(f); }

// `bytes` must be a multiple of 4: the vector holds bytes / 4 words, while the copy takes the full
// byte count.
std::vector<std::uint32_t> Words(const void* p, std::size_t bytes) {
  std::vector<std::uint32_t> words(bytes / 4);
  std::memcpy(words.data(), p, bytes);
  return words;
}

class PacketBuilders : public ::testing::Test {
 protected:
  void SetUp() override {
    PublishAppView(&view);
    // A byte just behind a packet that still reads 0xCD proves that the builder stopped there; the
    // largest block built here takes 160 of the 256 bytes.
    std::memset(block, 0xCD, sizeof block);
  }
  // The view is a member of the fixture, so its pointer is withdrawn before the fixture is
  // destroyed.
  void TearDown() override { PublishAppView(nullptr); }
  AppView view;
  alignas(16) std::uint8_t block[256];
};

// After the tag each row is one A+D quadword: data low, data high, register address, zero. In
// 0x8003 bit 15 ends the GIF packet and the low bits give 3 loops; 0x10000000 is NREG 1. In
// 0x5000D bit 0 enables the alpha test, bits 1-3 hold 6 (greater) and bits 4-11 the reference 0.
const std::vector<std::uint32_t> kAlphaStateNoFilter = {
    0x8003,  0x10000000, 0xE,  0,  // GIF tag: 3 loops of A+D
    0x44,    0x80,       0x42, 0,  // ALPHA_1: alpha blending
    0x5000D, 0,          0x47, 0,  // TEST_1: alpha greater than 0
    0,       0,          0x14, 0,  // TEX1_1: filter 0
};

TEST_F(PacketBuilders, StatePacketPerBlendIndexAndFilter) {
  // The builder returns the address behind its 64 bytes, where the caller puts the next tag.
  EXPECT_EQ(BuildTextureStatePacket(block, kBlendAlpha, 0), block + 64);
  EXPECT_EQ(Words(block, 64), kAlphaStateNoFilter);

  // Indexed by blend constant: none, additive, alpha, subtractive.
  const std::uint32_t alphaLow[4] = {0x00, 0x48, 0x44, 0x42};
  for (std::uint32_t n = 0; n < 4; ++n) {
    BuildTextureStatePacket(block, n, 1);
    EXPECT_EQ(Words(block + 16, 16), (std::vector<std::uint32_t>{alphaLow[n], 0x80, 0x42, 0}));
    // Filter 1 gives 0x60, which is bit 5 for linear magnification and bit 6 for linear
    // minification.
    EXPECT_EQ(Words(block + 48, 16), (std::vector<std::uint32_t>{0x60, 0, 0x14, 0}));
    EXPECT_EQ(GetTextureWord(n), std::uint64_t{0x80} << 32 | alphaLow[n]);
  }
}

TEST_F(PacketBuilders, TexturedSpriteBlockWithScaledCornersAndHalfTexelUvs) {
  view.scale2dX = 1.6f;
  view.scale2dY = 1.5f;
  // The block is 16 bytes of VIF codes, 64 of state, 16 of GIF tag and 64 of primitive, 160 in
  // all. The DIRECT count leaves out the quadword of codes itself, hence 9 and not 10.
  std::uint8_t* packet = static_cast<std::uint8_t*>(BuildVifDirectHeader(block, 9, true));
  TexCoord far = BuildTexturedSpritePacket(packet, 0x1234, 0x00050000, 100, 20, 7, 50, 30, 0, 0, 32,
                                           32, kBlendAlpha, 0, 0, 0, true, true);
  std::vector<std::uint32_t> expected = {0x13000000, 0, 0, 0x51000009};
  expected.insert(expected.end(), kAlphaStateNoFilter.begin(), kAlphaStateNoFilter.end());
  // With a texture size of 0 the UVs are divided by the texel size, here 32. The clamp word joins
  // mode 2 on both axes (0xA) with the last texel 31 shifted to bit 14 (0x7C000); the V limit
  // starts at bit 34, giving 0x7C in the high word.
  const std::vector<std::uint32_t> rest = {
      0x8001,         0x84000000,
      0x53531860,     0,             // sprite tag, one loop
      0x156,          0,             // PRIM
      0x1234,         0x00050000,    // TEX0_1
      0x7C00A,        0x7C,          // CLAMP_1: region 0..31 × 0..31
      0x80808080,     F(1.0f),       // RGBAQ
      F(0.015625f),   F(0.015625f),  // UV (0.5 / 32)
      160 | 30 << 16, 7,             // XYZ2 (100 × 1.6, 20 × 1.5)
      F(0.984375f),   F(0.984375f),  // UV (31.5 / 32)
      240 | 75 << 16, 7,             // XYZ2 (150 × 1.6, 50 × 1.5)
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Words(block, 160), expected);
  EXPECT_EQ(block[160], 0xCD);
  EXPECT_EQ(far.u, 0.984375f);
  EXPECT_EQ(far.v, 0.984375f);
}

TEST_F(PacketBuilders, SpriteUvsWithoutHalfTexelAndUnscaledCorners) {
  // The scale is set to 2 although the call passes no scaling, so a builder that ignored the flag
  // would give other corners.
  view.scale2dX = 2.0f;
  BuildTexturedSpritePacket(block, 5, 0, -3, 4, 0, 32, 32, 0, 0, 32, 32, kBlendNone, 0, 0, 0, false,
                            false);
  // The first UV lies 32 bytes into the primitive, which starts at byte 80. Corner x -3 is stored
  // as the 16-bit value 0xFFFD, and the far corner is -3 + 32 = 29 and 4 + 32 = 36.
  EXPECT_EQ(Words(block + 112, 32),
            (std::vector<std::uint32_t>{F(0.0f), F(0.0f), 0xFFFDu | 4u << 16, 0, F(1.0f), F(1.0f),
                                        29 | 36 << 16, 0}));

  // The texture size, when given, divides instead of the texel size.
  TexCoord far = SetSpriteRect(block + 80, 0, 0, 0, 8, 8, 64, 0, 32, 16, 128, 64, false, false);
  EXPECT_EQ(Words(block + 112, 4)[0], F(0.5f));
  EXPECT_EQ(far.u, 0.75f);
  EXPECT_EQ(far.v, 0.25f);
}

TEST_F(PacketBuilders, TexturedQuadCornersInOrderWithHalfTexelUvs) {
  view.scale2dX = 1.5f;
  view.scale2dY = 2.0f;
  TexCoord far = BuildTexturedQuadPacket(block, 0x2000, 0, 10, 20, 3, 64, 32, 16, 32, 64, 32,
                                         kBlendAdditive, 1, 256, 256, true);
  // NREG is 0 here, which stands for 16 registers: PRIM, TEX0, CLAMP, four times colour, UV and
  // position, and a NOP. That makes 16 values of 8 bytes, the 128 bytes of the primitive.
  EXPECT_EQ(Words(block + 64, 16),
            (std::vector<std::uint32_t>{0x8001, 0x04000000, 0x31531860, 0xF5315315}));
  // Half a texel inside each edge: U starts at 16 + 0.5 and ends at 16 + 64 - 0.5.
  const float u0 = 16.5f / 256, u1 = 79.5f / 256, v0 = 32.5f / 256, v1 = 63.5f / 256;
  const std::uint32_t c = 0x80808080, q = F(1.0f);
  const std::vector<std::uint32_t> words = Words(block + 80, 128);
  EXPECT_EQ(words[0], 0x15Cu);
  EXPECT_EQ(words[2], 0x2000u);
  // The region limits are whole texels and inclusive: 16 to 79 across and 32 to 63 down.
  const std::uint64_t clamp = 10 | 16ull << 4 | 79ull << 14 | 32ull << 24 | 63ull << 34;
  EXPECT_EQ(words[4], static_cast<std::uint32_t>(clamp));
  EXPECT_EQ(words[5], static_cast<std::uint32_t>(clamp >> 32));
  const std::vector<std::uint32_t> corners(words.begin() + 6, words.end());
  EXPECT_EQ(corners, (std::vector<std::uint32_t>{
                         c, q, F(u0), F(v0), 15 | 40 << 16,   3,  // top left
                         c, q, F(u1), F(v0), 111 | 40 << 16,  3,  // top right (74 × 1.5)
                         c, q, F(u0), F(v1), 15 | 104 << 16,  3,  // bottom left (52 × 2)
                         c, q, F(u1), F(v1), 111 | 104 << 16, 3,  // bottom right
                         0, 0}));                                 // NOP
  EXPECT_EQ(far.u, u1);
  EXPECT_EQ(far.v, v1);
}

TEST_F(PacketBuilders, GradientAndFlatRectanglesAreAlwaysScaled) {
  view.scale2dX = 1.6f;
  view.scale2dY = 1.5f;
  const std::uint32_t c = 0x80808080, q = F(1.0f);

  BuildGradientRectPacket(block, 100, 20, 9, 50, 30, kBlendAlpha);
  EXPECT_EQ(Words(block, 64), kAlphaStateNoFilter);
  // Ten registers (PRIM, four times colour and position, a NOP) fill 80 bytes, with the tag 96.
  // The NOP makes the number of values even, so they end on a whole quadword.
  EXPECT_EQ(Words(block + 64, 96),
            (std::vector<std::uint32_t>{0x8001, 0xA4000000, 0x15151510,     0xF5,  //
                                        0x14C,  0,                                 //
                                        c,      q,          160 | 30 << 16, 9,     //
                                        c,      q,          240 | 30 << 16, 9,     //
                                        c,      q,          160 | 75 << 16, 9,     //
                                        c,      q,          240 | 75 << 16, 9,     //
                                        0,      0}));
  EXPECT_EQ(block[160], 0xCD);

  std::memset(block, 0xCD, sizeof block);
  BuildFlatRectPacket(block, 100, 20, 9, 50, 30, kBlendSubtractive);
  EXPECT_EQ(Words(block + 16, 4)[0], 0x42u);
  // A flat rectangle needs one colour and two opposite corners, so four registers are enough.
  EXPECT_EQ(Words(block + 64, 48),
            (std::vector<std::uint32_t>{0x8001, 0x44000000, 0x5510, 0,  //
                                        0x146, 0, c, q,                 //
                                        160 | 30 << 16, 9, 240 | 75 << 16, 9}));
  EXPECT_EQ(block[112], 0xCD);
}

TEST_F(PacketBuilders, ImageUploadPacketAndItsQuadwordCount) {
  // Format 19 takes one byte per texel, so 256 × 256 texels are 65536 bytes or 4096 quadwords.
  const std::uint32_t count = BuildTextureUploadPacket(block, 0x3A80, 4, 19, 8, 16, 256, 256);
  EXPECT_EQ(count, 4096u);
  EXPECT_EQ(Words(block, 112), (std::vector<std::uint32_t>{0x13000000,
                                                           0,
                                                           0,
                                                           0x51000000 | 4103,  // header
                                                           4,
                                                           0x10000000,
                                                           0xE,
                                                           0,  // 4 × A+D, no EOP
                                                           0,
                                                           0x3A80 | 4 << 16 | 19 << 24,
                                                           0x50,
                                                           0,  // BITBLTBUF
                                                           0,
                                                           8 | 16 << 16,
                                                           0x51,
                                                           0,  // TRXPOS
                                                           256,
                                                           256,
                                                           0x52,
                                                           0,  // TRXREG
                                                           0,
                                                           0,
                                                           0x53,
                                                           0,  // TRXDIR
                                                           4096 | 0x8000,
                                                           0x08000000,
                                                           0,
                                                           0}));  // IMAGE tag
  EXPECT_EQ(block[112], 0xCD);

  // The image is 32 × 32, or 1024 texels: 32 bits each give 4096 bytes and 256 quadwords, 24 bits
  // 192, 16 bits 128, 8 bits 64 and 4 bits 32. The unlisted format 3 gives 0.
  struct Case {
    std::uint32_t format, quadwords;
  } cases[] = {{0, 256},  {48, 256}, {1, 192}, {49, 192}, {2, 128}, {10, 128}, {50, 128},
               {58, 128}, {19, 64},  {27, 64}, {20, 32},  {36, 32}, {44, 32},  {3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(TextureImageQuadwords(c.format, 32, 32), c.quadwords) << c.format;
  }
}

TEST_F(PacketBuilders, TagsAndSmallHelpers) {
  BuildSpriteGifTag(block, 3);
  EXPECT_EQ(Words(block, 16), (std::vector<std::uint32_t>{0x8003, 0x84000000, 0x53531860, 0}));
  // Without the flush the first code is a NOP, so the header keeps its 16 bytes and its DIRECT
  // code stays in the last word.
  BuildVifDirectHeader(block, 7, false);
  EXPECT_EQ(Words(block, 16), (std::vector<std::uint32_t>{0, 0, 0, 0x51000007}));
  // PRE lands in bit 14, PRIM from bit 15, FLG from bit 26 and NREG from bit 28 of the second
  // word.
  PackGsTextureRegister(block, 5, 1, 1, 0x156, 1, 4, 0x5510, 0x77);
  EXPECT_EQ(Words(block, 16),
            (std::vector<std::uint32_t>{0x8005, 1u << 14 | 0x156u << 15 | 1u << 26 | 4u << 28,
                                        0x5510, 0x77}));
  WriteGsRegisterPair(block, 0x40, 0, 0x027F0000, 0x01CF0010);
  EXPECT_EQ(Words(block, 16), (std::vector<std::uint32_t>{0x027F0000, 0x01CF0010, 0x40, 0}));

  // Rounds up, so 3 gives 2, and 0 gives 0. The cap shows at 2000, which would need 11 but gives
  // 10.
  const std::uint32_t log2[][2] = {{0, 0},   {1, 0},     {2, 1},    {3, 2},
                                   {256, 8}, {1024, 10}, {2000, 10}};
  for (const auto& c : log2) EXPECT_EQ(CeilLog2Capped(c[0]), c[1]) << c[0];
  // Each row is format, width, units of 64 texels. Width 129 in format 20 gives 4, where rounding
  // 129 / 64 up alone would give 3; format 5 gives 0.
  const std::uint32_t units[][3] = {{19, 100, 2}, {0, 100, 2},  {5, 100, 0},
                                    {2, 64, 1},   {20, 129, 4}, {1, 1, 1}};
  for (const auto& c : units) EXPECT_EQ(GetBufferWidthUnits(c[0], c[1]), c[2]) << c[0];
}

class PacketScissor : public platform::d3d9::testing::DeviceTest {
 protected:
  void SetUp() override {
    // The base class supplies `device`, so its set-up comes first and its tear-down last.
    DeviceTest::SetUp();
    PublishAppView(&view);
    SetGlobalDevice(device);
  }
  void TearDown() override {
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    DeviceTest::TearDown();
  }
  std::vector<int> Scissor() {
    RECT r{};
    device->GetScissorRect(&r);
    return {r.left, r.top, r.right, r.bottom};
  }
  AppView view;
};

TEST_F(PacketScissor, ScissorGoesToTheDeviceAsExclusiveRect) {
  SetScissorRect(0, 639, 16, 463);
  // The arguments are inclusive, whereas a Direct3D rectangle leaves out its right and bottom
  // edge: 639 becomes 640 and 463 becomes 464.
  EXPECT_EQ(Scissor(), (std::vector<int>{0, 16, 640, 464}));
  ResetScissorToScreen(224);  // split screen
  // The view starts below the 16-pixel margin, so it ends at 16 + 224 = 240.
  EXPECT_EQ(Scissor(), (std::vector<int>{0, 16, 640, 240}));
}

TEST_F(PacketBuilders, BlocksInTheGameSpaceAreAppendedByAddress) {
  ASSERT_TRUE(InitPacketBuffers());
  PacketList* list = CurrentPacketList();
  ResetPacketBuffer();
  void* sprite = AllocGameSpace(160, 16);
  ASSERT_NE(sprite, nullptr);
  BuildVifDirectHeader(sprite, 9, true);
  // The primitive sits 96 bytes in, behind the VIF codes, state and GIF tag. The last two are not
  // built, because only the chain tags are compared.
  InitSpriteRect(static_cast<std::uint8_t*>(sprite) + 96, 0x10, 0, 0, 0, 0, 8, 8, 0, 0, 8, 8, 0, 0,
                 false);
  // Taken before appending, so that it addresses the first of the two new tags.
  const std::uint32_t tag = list->cursor;
  AppendRefPacket(list, sprite, 10);
  AppendPacketKind8(list, sprite);
  std::vector<std::uint32_t> tags = Words(GameAddressToPointer(tag, 32), 32);
  // Both are ref tags (3 in bits 28-30) with the block's game address in word 1. They differ only
  // in the count: 10 as passed, and the fixed 8.
  EXPECT_EQ(tags, (std::vector<std::uint32_t>{0x3000000A, GameAddress(sprite), 0, 0, 0x30000008,
                                              GameAddress(sprite), 0, 0}));
}

}  // namespace
