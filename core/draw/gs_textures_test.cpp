/*
 * Checks the bytes and the life cycle of GsTexture records: the packets and fields InitGsTexture
 * writes, the arithmetic on block and variant, the ref packets in a display list, and releases
 * that must not touch another record's entry. The records come from a pool because
 * AppendGsTextureUpload writes their game addresses into the list.
 */
#include "core/draw/gs_textures.h"

#include <gtest/gtest.h>

#include "core/draw/packet_lists.h"
#include "core/draw/texture_test_fixture.h"

namespace texture_testing {
namespace {

// `bytes` must be a multiple of 4: the vector gets bytes / 4 words, while memcpy copies the full
// count.
std::vector<std::uint32_t> Words(const void* p, std::size_t bytes) {
  std::vector<std::uint32_t> w(bytes / 4);
  std::memcpy(w.data(), p, bytes);
  return w;
}

class GsTextures : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    records = static_cast<GsTexture*>(AllocPoolZeroed(pool, 4 * sizeof(GsTexture)));
    ASSERT_NE(records, nullptr);
  }
  void TearDown() override {
    FreePoolBlock(pool, records);
    TextureTest::TearDown();
  }
  GsTexture* records = nullptr;
};

TEST_F(GsTextures, RecordHoldsTheUploadAndFlushPacketsForItsBlock) {
  // Junk bytes first, so the zeros expected below show that InitGsTexture cleared the record
  // itself.
  std::memset(records, 0xCD, sizeof(GsTexture));
  const std::uint64_t word = InitGsTexture(records, nullptr, 0x2300);
  EXPECT_EQ(word, MakeTextureWord(0x2300, kTex0HighAlphaBit));
  const std::vector<std::uint32_t> upload = {
      0x13000000, 0,          0,    0x51000007,  // FLUSHA, DIRECTHL: 7 quadwords
      4,          0x10000000, 0xE,  0,           // GIF tag: 4 loops of A+D
      0,          0x2300,     0x50, 0,           // BITBLTBUF: block, 32-bit format
      0,          0,          0x51, 0,           // TRXPOS 0, 0
      1,          1,          0x52, 0,           // TRXREG 1 x 1
      0,          0,          0x53, 0,           // TRXDIR
      0x8000,     0x08000000, 0,    0,           // IMAGE of no quadwords
      0,          0,          0,    0,           // the upload marker, not registered yet
  };
  EXPECT_EQ(Words(records, 128), upload);
  const std::vector<std::uint32_t> flush = {
      0x13000000, 0,          0,    0x51000002,  // FLUSHA, DIRECTHL: 2 quadwords
      0x8001,     0x10000000, 0xE,  0,           // one loop of A+D, EOP
      0,          0,          0x3F, 0,           // TEXFLUSH
  };
  EXPECT_EQ(Words(records->flushPacket, 48), flush);
  // The twelve words from tex0Low to the end of the record: counted from 0, word 6 is baseBlock,
  // word 7 sizeBlocks and word 11 one476.
  EXPECT_EQ(Words(reinterpret_cast<std::uint8_t*>(records) + 432, 48),
            (std::vector<std::uint32_t>{0x2300, 4, 0, 0, 0, 0, 0x2300, 1, 0, 0, 0, 1}));
  EXPECT_EQ(Words(records->furtherUploads, 256), std::vector<std::uint32_t>(64, 0));

  EXPECT_EQ(GetGsTextureEndBlock(records, false), 0x2301u);
  EXPECT_EQ(GetGsTextureEndBlock(records, true), 0x2320u);
  // 0x2320 + 1 is one block into the next page, so the end rounds up to 0x2340.
  records->baseBlock = 0x2320;
  EXPECT_EQ(GetGsTextureEndBlock(records, true), 0x2340u);
}

TEST_F(GsTextures, VariantIsBits37To50OfTheWord) {
  const std::uint64_t word = 0xFFFFFFFFFFFFFFFFull;
  EXPECT_EQ(SetTex0ClutBase(word, 3), (word & ~(0x3FFFull << 37)) | 3ull << 37);
  EXPECT_EQ(SetTex0ClutBase(0, 0x7FFF), 0x3FFFull << 37);
  InitGsTexture(records, nullptr, 0x2345);
  EXPECT_EQ(GetGsTextureTex0(records, 0), MakeTextureWord(0x2345, 4));
  EXPECT_EQ(TextureWordVariant(GetTextureWordHigh(GetGsTextureTex0(records, 5))), 5u);
}

TEST_F(GsTextures, UploadsAreAppendedAsRefPacketsAtTheRecordsGameAddress) {
  void* buffer = AllocGameSpace(4096, 16);
  ASSERT_NE(buffer, nullptr);
  PacketList list;
  InitPacketList(&list, GameAddress(buffer), 4096);
  InitGsTexture(records, nullptr, 0x2300);
  records->furtherUploadCount = 5;  // more than the record holds: only its two are sent
  AppendGsTextureUpload(&list, records);
  const std::uint32_t address = GameAddress(records);
  // Each packet is 16 bytes, a tag with the count 8 and the address of 128 bytes of data, so three
  // make the 48 bytes by which the cursor moves.
  EXPECT_EQ(Words(buffer, 48),
            (std::vector<std::uint32_t>{0x30000008, address, 0, 0, 0x30000008, address + 128, 0, 0,
                                        0x30000008, address + 256, 0, 0}));
  EXPECT_EQ(list.cursor, GameAddress(buffer) + 48);
}

TEST_F(GsTextures, ReleasingAnUnregisteredOrReleasedRecordLeavesOtherEntriesAlone) {
  // Record 0 holds upload entry 0; record 1 failed to register (its other marker words 0).
  IDirect3DTexture9* texture = Solid(0xFF102030);
  InitGsTexture(&records[0], nullptr, 0x2300);
  g_TextureRegistry.RegisterGsTexture(&records[0], ArrayOf({texture}), 1, 0x2300);
  ASSERT_EQ(records[0].marker.magic, kUploadMarkerMagic);
  ASSERT_EQ(records[0].marker.entry, 0u);
  InitGsTexture(&records[1], nullptr, 0x2320);
  // Its entry word is 0, the entry record 0 holds, so only the magic keeps this release from
  // freeing the wrong textures.
  records[1].marker.magic = kUploadMarkerUnregistered;
  ReleaseGsTexture(&records[1]);
  EXPECT_EQ(g_TextureRegistry.Entry(0).textures != nullptr, true);

  ReleaseGsTexture(&records[0]);
  EXPECT_EQ(g_TextureRegistry.Entry(0).textures, nullptr);
  EXPECT_EQ(records[0].marker.magic, kUploadMarkerUnregistered);
  // The entry is taken again by another record; releasing the first once more changes nothing.
  InitGsTexture(&records[2], nullptr, 0x2300);
  g_TextureRegistry.RegisterGsTexture(&records[2], ArrayOf({Solid(0xFF405060)}), 1, 0x2300);
  // Record 0 was registered under entry 0 as well, so the reuse has to be certain for the next
  // release to prove anything.
  ASSERT_EQ(records[2].marker.entry, 0u);
  ReleaseGsTexture(&records[0]);
  EXPECT_NE(g_TextureRegistry.Entry(0).textures, nullptr);
  ReleaseGsTexture(&records[2]);
}

}  // namespace
}  // namespace texture_testing
