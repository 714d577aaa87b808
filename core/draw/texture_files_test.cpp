/*
 * Checks loading end to end: small PNG files are built in memory, loaded through the pack loaders
 * or the banks, and looked up again by id or word, with texel colours telling the textures apart.
 * The fixture supplies four zeroed records shared by the tests' helpers. Failed loads and
 * arguments out of range are covered beside the normal path.
 */
#include "core/draw/texture_files.h"

#include <gtest/gtest.h>

#include "core/draw/gs_textures.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_test_fixture.h"

namespace texture_testing {
namespace {

class TextureFiles : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    records = static_cast<GsTexture*>(AllocPoolZeroed(pool, 4 * sizeof(GsTexture)));
    ASSERT_NE(records, nullptr);
  }
  void TearDown() override {
    // The records are released while their memory still exists; those a test did not load are
    // still zeroed.
    for (int i = 0; i < 4; ++i) ReleaseGsTexture(&records[i]);
    FreePoolBlock(pool, records);
    TextureTest::TearDown();
  }
  // The texture the record's id shows once its upload packet has been executed.
  IDirect3DTexture9* Shown(const GsTexture& record) {
    // Registering alone does not make the id findable; binding the marker does what the executed
    // packet would do.
    g_TextureRegistry.BindUploadMarker(&record.marker);
    return g_TextureRegistry.Find(record.tex0Low, 0);
  }
  GsTexture* records = nullptr;
};

TEST_F(TextureFiles, PackMembersBecomeRecordsOnePageApart) {
  const Bytes pack =
      MakePack({Png(1, 1, 0xFF102030), Png(1, 1, 0xFF405060), Png(3, 1, 0x80708090)});
  // A record of these tiny pictures spans 0x20 blocks, so three of them end at 0x2300 + 3 * 0x20 =
  // 0x2360.
  EXPECT_EQ(LoadPackGsTextures(pack.data(), pack.size(), 0, 3, records, 0x2300), 0x2360);
  const std::uint32_t blocks[] = {0x2300, 0x2320, 0x2340};
  const std::uint32_t colours[] = {0xFF102030, 0xFF405060, 0x80708090};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(GetGsTextureTex0(&records[i], 0), MakeTextureWord(blocks[i], kTex0HighAlphaBit));
    EXPECT_EQ(records[i].marker.magic, kUploadMarkerMagic);
    EXPECT_EQ(records[i].marker.id, blocks[i]);
    IDirect3DTexture9* t = Shown(records[i]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(FormatOf(t), D3DFMT_A8R8G8B8);
    EXPECT_EQ(Texel(t, 0, 0), colours[i]);
  }
  EXPECT_EQ(records[2].imageWidth, 3u);
  // With nothing to load the result is n itself, not firstBlock.
  EXPECT_EQ(LoadPackGsTextures(pack.data(), pack.size(), 0, 0, records, 0x2300), 0);
  EXPECT_EQ(LoadPackGsTextures(pack.data(), pack.size(), 0, -2, records, 0x2300), -2);
}

TEST_F(TextureFiles, UnreadableFilesAreRegisteredWithoutATexture) {
  const Bytes junk(64, 0x5A);
  const Bytes pack = MakePack({junk});
  // A member that is not an image, and one the pack does not hold.
  EXPECT_EQ(LoadPackGsTextures(pack.data(), pack.size(), 0, 2, records, 0x2400), 0x2440);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(records[i].marker.magic, kUploadMarkerMagic);
    // The entry holds an array whose one pointer is null, so the marker binds and the lookup gives
    // null.
    EXPECT_EQ(Shown(records[i]), nullptr);
    EXPECT_EQ(records[i].imageWidth, 0u);
  }
  EXPECT_EQ(LoadGsTextureFromFileData(nullptr, 0, &records[2], 0x2500),
            MakeTextureWord(0x2500, kTex0HighAlphaBit));
}

TEST_F(TextureFiles, PackMembersAsVariantsOfOneId) {
  const Bytes pack =
      MakePack({Png(2, 2, 0xFF000001), Png(2, 2, 0xFF000002), Png(4, 4, 0xFF000003)});
  // Loading starts at member 1, so members 1 and 2 become variants 0 and 1.
  EXPECT_EQ(LoadPackTextureArray(pack.data(), pack.size(), 1, 2, 0x3900),
            MakeTextureWord(0x3900, kTex0HighAlphaBit));
  EXPECT_EQ(g_TextureRegistry.UsedSlots(), 1u);
  EXPECT_EQ(Texel(g_TextureRegistry.Find(0x3900, 0), 0, 0), 0xFF000002u);
  // Texel (3, 3) exists because this variant is 4 x 4: variants of one id may differ in size.
  EXPECT_EQ(Texel(g_TextureRegistry.Find(0x3900, 1), 3, 3), 0xFF000003u);
  EXPECT_EQ(g_TextureRegistry.Find(0x3900, 2), nullptr);
}

TEST_F(TextureFiles, CreationReportsTheImageAndItsSize) {
  const Bytes png = Png(5, 3, 0xFF00FF00);
  IDirect3DTexture9* t = nullptr;
  D3DXIMAGE_INFO info{};
  EXPECT_EQ(CreateTextureFromFileData(png.data(), png.size(), &t, &info), D3D_OK);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(info.Width, 5u);
  EXPECT_EQ(info.Height, 3u);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
  D3DSURFACE_DESC desc;
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 5u);  // the image's own size, not a power of two
  EXPECT_EQ(t->GetLevelCount(), 1u);
  t->Release();
  // 20 bytes end the PNG inside its header, after the width and before the height.
  EXPECT_EQ(CreateTextureFromFileData(png.data(), 20, &t, nullptr), D3DXERR_INVALIDDATA);
  // Before the call t still held the released texture, so null proves that a failure clears it.
  EXPECT_EQ(t, nullptr);
}

TEST_F(TextureFiles, BankWordShowsTheSelectedTextureOfItsBank) {
  const std::uint64_t word = MakeBankTextureRef(1, 2);
  EXPECT_EQ(GetTextureWordHigh(word), 1u);
  EXPECT_EQ(GetTextureWordLow(word), 2u);
  AllocTextureBank(1, 8);
  for (std::uint32_t i = 0; i < 8; ++i) {
    const Bytes png = Png(1, 1, 0xFF000000 | i);
    Bytes padded = png;
    // Bank sizes count units of 16 bytes, so the file is padded up: 70 bytes would become 85 / 16
    // * 16 = 80.
    padded.resize((png.size() + 15) / 16 * 16);
    CreateBankTexture(1, i, static_cast<std::uint32_t>(padded.size() / 16), padded.data());
  }
  SetTextureBankSelector(1, 2, 5);
  EXPECT_EQ(GetTextureBankSelector(1, 2), 5);
  IDirect3DTexture9* shown =
      GetBankTextureOfWord(GetTextureWordLow(word), GetTextureWordHigh(word));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown, GetBankTexture(1, 5));
  EXPECT_EQ(Texel(shown, 0, 0), 0xFF000005u);

  // Out of range: nothing given, nothing changed.
  SetTextureBankSelector(1, 0, 3);
  SetTextureBankSelector(1, 5, 3);
  SetTextureBankSelector(4, 1, 3);
  EXPECT_EQ(GetTextureBankSelector(1, 0), 0);
  EXPECT_EQ(GetTextureBankSelector(4, 1), 0);
  // The selector is stored without a check against the array; 8 is one past the last index, 7, and
  // is refused at lookup.
  SetTextureBankSelector(1, 3, 8);
  EXPECT_EQ(GetBankTextureOfWord(3, 1), nullptr);
  SetTextureBankSelector(1, 3, -1);
  EXPECT_EQ(GetBankTextureOfWord(3, 1), nullptr);
  EXPECT_EQ(GetBankTexture(4, 0), nullptr);
  CreateBankTexture(1, 8, 4, nullptr);
  CreateBankTexture(0, 0, 4, nullptr);  // bank 0 has no array
}

TEST_F(TextureFiles, BanksAreReleasedOnceAndReallocatingReleasesTheLiveArray) {
  const Bytes png = Png(1, 1, 0xFF000000);
  Bytes padded = png;
  padded.resize((png.size() + 15) / 16 * 16);
  AllocTextureBank(2, 2);
  CreateBankTexture(2, 0, static_cast<std::uint32_t>(padded.size() / 16), padded.data());
  IDirect3DTexture9* first = GetBankTexture(2, 0);
  ASSERT_NE(first, nullptr);
  // An extra reference keeps the texture alive after the bank lets go, so its count can be read.
  first->AddRef();
  AllocTextureBank(2, 3);  // the screen forgot to release: the old array goes
  EXPECT_EQ(RefsOf(first), 1u);
  first->Release();
  EXPECT_EQ(GetTextureBanks()->length[2], 3u);
  EXPECT_EQ(GetBankTexture(2, 0), nullptr);

  CreateBankTexture(2, 1, static_cast<std::uint32_t>(padded.size() / 16), padded.data());
  SetTextureBankSelector(2, 1, 1);
  ReleaseTextureBanks();
  EXPECT_EQ(GetTextureBanks()->textures[2], nullptr);
  EXPECT_EQ(GetTextureBanks()->length[2], 0u);
  EXPECT_EQ(GetTextureBankSelector(2, 1), 0);
  // The second call finds null arrays and lengths of 0 and has nothing to release.
  ReleaseTextureBanks();
  EXPECT_EQ(GetTextureBanks()->textures[2], nullptr);
}

}  // namespace
}  // namespace texture_testing
