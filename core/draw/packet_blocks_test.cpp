/*
 * Builds blocks with the real packet builders and checks what the reader makes of them, so the two
 * sides are held to the same layout. The fixture lays out one good block of three packets behind a
 * header. One test reads it back unchanged, another spoils a fresh copy in a different way per
 * case, and a third reads a texture upload. The last runs only in debug builds, where a fault
 * stops the program.
 */
#include "core/draw/packet_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/app_view.h"
#include "core/draw/packet_builders.h"

namespace {

// A block of the builders: header, a textured sprite, a textured quad, a gradient rectangle.
constexpr std::uint32_t kSpriteAt = 16, kQuadAt = kSpriteAt + 144, kGradientAt = kQuadAt + 208,
                        kBlockBytes = kGradientAt + 160;

// The block is 16 + 144 + 208 + 160 = 528 bytes, or 33 quadwords. The header does not count
// itself, so it announces 32.
class PacketBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The view must be published before the builders run, because the gradient rectangle scales
    // its corners by it.
    PublishAppView(&view);
    std::memset(block, 0, sizeof block);
    BuildVifDirectHeader(block, kBlockBytes / 16 - 1, true);
    BuildTexturedSpritePacket(block + kSpriteAt, 0x1234, 0x00050000, 0, 0, 0, 8, 8, 0, 0, 8, 8,
                              kBlendAlpha, 1, 8, 8, false, true);
    BuildTexturedQuadPacket(block + kQuadAt, 0x2345, 0, 0, 0, 0, 8, 8, 0, 0, 8, 8, kBlendAlpha, 1,
                            8, 8, false);
    BuildGradientRectPacket(block + kGradientAt, 0, 0, 0, 8, 8, kBlendAlpha);
  }
  // The view is a member and dies with the fixture, so its address is withdrawn here.
  void TearDown() override { PublishAppView(nullptr); }
  AppView view;
  // The 64 spare bytes keep the case that adds 48 to the size inside the array.
  alignas(16) std::uint8_t block[kBlockBytes + 64];
};

TEST_F(PacketBlocks, ABuiltBlockReadsBackPacketByPacket) {
  const BlockReading r = ReadPacketBlock(block, kBlockBytes);
  ASSERT_EQ(r.fault, nullptr) << r.fault;
  EXPECT_EQ(r.announced, kBlockBytes / 16 - 1);
  EXPECT_EQ(r.dataOffset, 16u);
  const struct {
    std::uint32_t offset, bytes;
    // The texture word is the two halves given to the builder, high word first; the gradient has
    // no texture value and reads back as 0.
    std::uint64_t prim, tex0;
  } expected[] = {{kSpriteAt, 144, 0x156, 0x0005000000001234},
                  {kQuadAt, 208, 0x15C, 0x2345},
                  {kGradientAt, 160, 0x14C, 0}};
  ASSERT_EQ(r.packets.size(), std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(r.packets[k].offset, expected[k].offset) << k;
    EXPECT_EQ(r.packets[k].bytes, expected[k].bytes) << k;
    EXPECT_TRUE(r.packets[k].state) << k;
    EXPECT_EQ(r.packets[k].nloop, 1u) << k;
    EXPECT_EQ(r.packets[k].prim, expected[k].prim) << k;
    EXPECT_EQ(r.packets[k].tex0, expected[k].tex0) << k;
  }
}

// Each way a hand-written count or a block can disagree with what the builders wrote.
TEST_F(PacketBlocks, CountsThatDisagreeWithTheBuildersAreFaults) {
  // A case may change the block, the size passed to the reader, or both; the fault text tells
  // which check caught it.
  struct Case {
    const char* what;
    void (*spoil)(std::uint8_t* block, std::uint32_t* bytes);
    const char* fault;
  };
  const Case cases[] = {
      {"a header one short",
       [](std::uint8_t* b, std::uint32_t*) { BuildVifDirectHeader(b, kBlockBytes / 16 - 2, true); },
       "a GIF tag whose data pass the announced count"},
      {"a header one over",
       [](std::uint8_t* b, std::uint32_t*) { BuildVifDirectHeader(b, kBlockBytes / 16, true); },
       "a count that passes the block's end"},
      {"a gradient's place counted as a textured quad's",
       [](std::uint8_t*, std::uint32_t* bytes) { *bytes += 48; },
       "a count that stops short of the bytes written"},
      {"a packet never built",
       [](std::uint8_t* b, std::uint32_t*) { std::memset(b + kQuadAt, 0, 80); },
       "an empty quadword where a GIF tag belongs"},
      {"no header", [](std::uint8_t* b, std::uint32_t*) { std::memset(b + 12, 0xFF, 4); },
       "a VIF code that ends the block before its DIRECT code"},
  };
  for (const Case& c : cases) {
    // Rebuilds the block so that one case's damage does not carry over into the next.
    SetUp();
    std::uint32_t bytes = kBlockBytes;
    c.spoil(block, &bytes);
    const BlockReading r = ReadPacketBlock(block, bytes);
    ASSERT_NE(r.fault, nullptr) << c.what;
    // Compared as strings, since equal literals need not share an address.
    EXPECT_EQ(std::string(r.fault), c.fault) << c.what;
  }
}

TEST_F(PacketBlocks, AnUploadEndsTheReadingAsItEndsTheExecutors) {
  alignas(16) std::uint8_t upload[kUploadPacketBytes + 16] = {};
  // A 16 x 16 32-bit image: 64 image quadwords announced, only the marker behind the tags.
  BuildTextureUploadPacket(upload, 0x100, 1, 0, 0, 0, 16, 16);
  const BlockReading r = ReadPacketBlock(upload, sizeof upload);
  EXPECT_EQ(r.fault, nullptr) << r.fault;
  EXPECT_EQ(r.announced, 64u + 7);
  ASSERT_EQ(r.packets.size(), 2u);
  // The register tag and its four pairs fill offsets 16 to 95, so the IMAGE tag is the second
  // packet, at 96.
  EXPECT_EQ(r.packets[1].offset, 96u);
}

#ifndef NDEBUG
// Kept out of release builds, where CheckPacketBlock does nothing and the expected death would not
// come.
TEST_F(PacketBlocks, DebugBuildsStopOnAFault) {
  BuildVifDirectHeader(block, kBlockBytes / 16 - 2, true);
  EXPECT_DEATH(CheckPacketBlock(block, kBlockBytes, "under test"),
               "packet block under test .*announced count");
}
#endif

}  // namespace
