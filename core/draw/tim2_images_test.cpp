/*
 * Checks how TIM2 picture files become Direct3D 9 textures and the 64-bit GS texture word that
 * refers to them. The fixture tests build a file in memory from a Tim2Spec with MakeTim2, load it
 * at a chosen block, then look the result up in g_TextureRegistry by block id and palette number
 * and compare texels as A8R8G8B8. That registry is global, so the checks on UsedSlots need it to
 * be empty when a test starts. The last two tests need no textures: they check block-count
 * rounding and the merging of two words as plain arithmetic.
 */
#include "core/draw/tim2_images.h"

#include <gtest/gtest.h>

#include "core/draw/gs_textures.h"
#include "core/draw/texture_test_fixture.h"
#include "platform/d3dx/pixels.h"

namespace texture_testing {
namespace {

class Tim2Images : public TextureTest {};

// An 8-bit 64 x 64 picture, pixel k holding index k & 0xFF, with two 32-bit palettes: palette 0
// entry k is red k, palette 1 entry k is green k, both with the GS's opaque alpha 0x80.
Tim2Spec TwoPalettes64() {
  Tim2Spec s;
  s.imageType = kTim2Image8;
  s.width = s.height = 64;
  s.pixels.resize(64 * 64);
  // The cast wraps at 256, so the indices start over every four rows: pixel 256, at (0, 4), holds
  // index 0 again.
  for (std::size_t k = 0; k < s.pixels.size(); ++k) s.pixels[k] = static_cast<std::uint8_t>(k);
  s.clutType = kTim2Clut32;
  s.clutColours = 512;
  s.clut.resize(512 * 4);
  for (std::size_t k = 0; k < 256; ++k) {
    PutEntry(s.clut, k, static_cast<std::uint8_t>(k), 0, 0, 0x80);
    PutEntry(s.clut, 256 + k, 0, static_cast<std::uint8_t>(k), 0, 0x80);
  }
  return s;
}

TEST_F(Tim2Images, EightBitPictureWithTwoPalettesGivesTwoVariantsAndItsTextureWord) {
  const Bytes file = MakeTim2(TwoPalettes64());
  std::uint32_t end = 0;
  const std::uint64_t word =
      LoadTim2Texture(file.data(), file.size(), 0x1000, 0x3000, &end, 0, false);
  // Id, buffer width 2, format 19, TW = TH = 6 (TH's low bits here, its high bits below).
  EXPECT_EQ(GetTextureWordLow(word), 0x1000u | 2u << 14 | 19u << 20 | 6u << 26 | 2u << 30);
  // TH's high bits, colour with alpha (bit 34), the CLUT's 32-bit colours in the high bits.
  EXPECT_EQ(GetTextureWordHigh(word), 0x80000000u | 1u | kTex0HighAlphaBit);
  EXPECT_EQ(end, 0x1000u + 8);  // 16 blocks, halved

  Tim2Picture picture;
  ASSERT_TRUE(ReadTim2Picture(file.data(), file.size(), &picture));
  const Tim2ClutInfo clut = DescribeTim2Clut(picture);
  // 512 colours make two palettes of 256. One is 256 x 4 = 1024 bytes, or 64 quadwords of 16
  // bytes.
  EXPECT_EQ(clut.paletteCount, 2u);
  EXPECT_EQ(clut.quadwordsPerPalette, 64u);

  IDirect3DTexture9* first = g_TextureRegistry.Find(0x1000, 0);
  IDirect3DTexture9* second = g_TextureRegistry.Find(0x1000, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(g_TextureRegistry.Find(0x1000, 2), nullptr);
  EXPECT_EQ(FormatOf(first), D3DFMT_A8R8G8B8);
  // Pixel 1 holds index 1: red 1 in palette 0, green 1 in palette 1. The palette alpha 0x80 comes
  // out as 0xFF.
  EXPECT_EQ(Texel(first, 1, 0), 0xFF010000u);
  EXPECT_EQ(Texel(second, 1, 0), 0xFF000100u);
  EXPECT_EQ(Texel(first, 2, 1), 0xFF420000u);  // pixel 66: index 66 has bits 3 and 4 clear
  // The word's variant field picks the palette.
  EXPECT_EQ(LookupTextureByTex0(GetTextureWordLow(word),
                                GetTextureWordHigh(SetTex0ClutBase(word, 1)), nullptr, nullptr),
            second);
}

TEST_F(Tim2Images, FilesThatAreNotWhatTheyClaimGiveWordZeroAndCreateNothing) {
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  // Starts from a fresh good spec for every case and changes one thing, so a refusal can only come
  // from that change.
  auto with = [](auto change) {
    Tim2Spec s = TwoPalettes64();
    change(s);
    return MakeTim2(s);
  };
  cases.push_back({"version 3", with([](Tim2Spec& s) { s.version = 3; })});
  cases.push_back({"alignment 1", with([](Tim2Spec& s) { s.alignment = 1; })});
  cases.push_back({"two pictures", with([](Tim2Spec& s) { s.pictures = 2; })});
  cases.push_back({"image type 6", with([](Tim2Spec& s) { s.imageType = 6; })});
  // The picture still claims 64 x 64, which needs 4096 index bytes, but holds 4032.
  cases.push_back(
      {"fewer pixels than 64 x 64", with([](Tim2Spec& s) { s.pixels.resize(64 * 63); })});
  Bytes magic = MakeTim2(TwoPalettes64());
  magic[3] = '3';
  cases.push_back({"magic", magic});
  Bytes truncated = MakeTim2(TwoPalettes64());
  // Leaves the 16-byte file header and 20 of the picture header's 48 bytes.
  truncated.resize(16 + 20);
  cases.push_back({"picture header cut", truncated});
  Bytes shortImage = MakeTim2(TwoPalettes64());
  // Both headers stay whole, but only 4000 of the 4096 index bytes remain.
  shortImage.resize(16 + 48 + 4000);
  cases.push_back({"image data cut", shortImage});
  Bytes headerBeyond = MakeTim2(TwoPalettes64());
  // Byte 28 is offset 12 of the picture header, the header size. 0xFFF0 puts the start of the
  // image far past the end of the file.
  Put16(headerBeyond, 28, 0xFFF0);
  cases.push_back({"header size beyond the file", headerBeyond});
  Bytes imageBeyond = MakeTim2(TwoPalettes64());
  // Byte 24 is offset 8 of the picture header, the image size. Adding 48 to this value in 32 bits
  // wraps to 0x20, so a bounds check built on such a sum would let it pass.
  Put32(imageBeyond, 24, 0xFFFFFFF0u);
  cases.push_back({"image size beyond the file", imageBeyond});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An arbitrary mark: a refused file must leave the caller's end block as it was.
    std::uint32_t end = 77;
    EXPECT_EQ(LoadTim2Texture(c.file.data(), c.file.size(), 0x1000, 0x3000, &end, 0, false), 0u);
    EXPECT_EQ(end, 77u);
    EXPECT_EQ(g_TextureRegistry.UsedSlots(), 0u);
  }
}

TEST_F(Tim2Images, PalettesOutsideTheClutDataRefuseThePicture) {
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  Bytes cut = MakeTim2(TwoPalettes64());
  // 1048 of the CLUT's 2048 bytes remain: 1024 for palette 0 and 24 of palette 1. One incomplete
  // palette refuses the whole picture, not just its own variant.
  cut.resize(cut.size() - 1000);  // palette 1 cut, palette 0 whole
  cases.push_back({"second palette cut", cut});
  Bytes noPalette = MakeTim2(TwoPalettes64());
  noPalette.resize(16 + 48 + 64 * 64 + 100);
  cases.push_back({"first palette cut", noPalette});
  // One whole palette in a CLUT of 1024 bytes, but a colour count that claims 255 of them.
  Tim2Spec one = TwoPalettes64();
  // 65535 / 256 gives 255 whole palettes.
  one.clutColours = 0xFFFF;
  one.clut.resize(1024);
  cases.push_back({"colour count past the CLUT size", MakeTim2(one)});
  Tim2Spec claimed = TwoPalettes64();
  // 768 colours need 3072 bytes, while the CLUT holds 2048.
  claimed.clutColours = 768;  // a third palette past the end of the file
  cases.push_back({"colour count past the file", MakeTim2(claimed)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t end = 77;
    EXPECT_EQ(LoadTim2Texture(c.file.data(), c.file.size(), 0x1000, 0x3000, &end, 0, false), 0u);
    EXPECT_EQ(end, 77u);
    EXPECT_EQ(g_TextureRegistry.Find(0x1000, 0), nullptr);
    EXPECT_EQ(g_TextureRegistry.UsedSlots(), 0u);
  }
  // The same picture with the colour count it holds is taken whole.
  one.clutColours = 256;
  // Shows that the colour count alone caused the refusal above: 256 colours of 4 bytes fill the
  // 1024-byte CLUT exactly and give variant 0 only.
  const Bytes fits = MakeTim2(one);
  EXPECT_NE(LoadTim2Texture(fits.data(), fits.size(), 0x1000, 0x3000, nullptr, 0, false), 0u);
  EXPECT_NE(g_TextureRegistry.Find(0x1000, 0), nullptr);
  EXPECT_EQ(g_TextureRegistry.Find(0x1000, 1), nullptr);
}

TEST_F(Tim2Images, EightBitIndicesExchangeBitsThreeAndFourFourBitIndicesDoNot) {
  Tim2Spec s;
  s.imageType = kTim2Image8;
  s.width = s.height = 8;
  // Pixel k holds index k, so index 9 sits at (1, 1) and the texel there shows which palette entry
  // it reached.
  for (std::uint32_t k = 0; k < 64; ++k) s.pixels.push_back(static_cast<std::uint8_t>(k));
  s.clutColours = 256;
  s.clut.resize(1024);
  for (std::size_t k = 0; k < 256; ++k)
    PutEntry(s.clut, k, static_cast<std::uint8_t>(k), 0, 0, 0x80);
  Bytes file = MakeTim2(s);
  ASSERT_NE(LoadTim2Texture(file.data(), file.size(), 0x100, 0x3000, nullptr, 0, false), 0u);
  IDirect3DTexture9* t = g_TextureRegistry.Find(0x100, 0);
  ASSERT_NE(t, nullptr);
  // Pairs of index and expected entry. 9 is 01001 and becomes 10001, which is 17; 40 becomes 48 in
  // the same way. 56 has both bits set and 7 has neither, so they stay.
  const std::pair<std::uint32_t, std::uint32_t> entryOfIndex[] = {
      {9, 17}, {17, 9}, {56, 56}, {40, 48}, {7, 7}};
  for (auto [index, entry] : entryOfIndex)
    EXPECT_EQ(Texel(t, index % 8, index / 8), 0xFF000000u | entry << 16) << "index " << index;

  Tim2Spec f;
  f.imageType = kTim2Image4;
  f.width = f.height = 4;
  // The low nibble is the left pixel. Byte 4 is 0x98: index 8 at (0, 2), index 9 at (1, 2).
  for (std::uint32_t j = 0; j < 8; ++j)
    f.pixels.push_back(static_cast<std::uint8_t>(2 * j | (2 * j + 1) << 4));
  f.clutColours = 16;
  f.clut.resize(64);
  for (std::size_t k = 0; k < 16; ++k)
    PutEntry(f.clut, k, static_cast<std::uint8_t>(k), 0, 0, 0x80);
  file = MakeTim2(f);
  ASSERT_NE(LoadTim2Texture(file.data(), file.size(), 0x200, 0x3000, nullptr, 0, false), 0u);
  t = g_TextureRegistry.Find(0x200, 0);
  ASSERT_NE(t, nullptr);
  // With the bits exchanged, index 9 would ask for entry 17, outside a palette of 16.
  EXPECT_EQ(Texel(t, 1, 2), 0xFF090000u);  // index 9
  EXPECT_EQ(Texel(t, 3, 3), 0xFF0F0000u);  // index 15, high nibble
}

TEST_F(Tim2Images, PaletteAlphaIsScaledSoThatTheGsOpaqueValueIsFull) {
  Tim2Spec s;
  s.imageType = kTim2Image4;
  s.width = s.height = 2;
  // Low nibble first, the four pixels hold indices 0, 1, 2 and 3, one for each alpha value below.
  s.pixels = {0x10, 0x32};
  s.clutColours = 16;
  s.clut.resize(64);
  // Alpha is scaled by 255 / 128 and rounded down: 0x40 gives 64 x 255 / 128 = 127.5, so 0x7F.
  const std::uint8_t alpha[4] = {0x80, 0x40, 0x00, 0xFF};
  for (std::size_t k = 0; k < 4; ++k) PutEntry(s.clut, k, 0x11, 0x22, 0x33, alpha[k]);
  const Bytes file = MakeTim2(s);
  LoadTim2Texture(file.data(), file.size(), 0x300, 0x3000, nullptr, 0, false);
  IDirect3DTexture9* t = g_TextureRegistry.Find(0x300, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Texel(t, 0, 0), 0xFF112233u);
  EXPECT_EQ(Texel(t, 1, 0), 0x7F112233u);
  EXPECT_EQ(Texel(t, 0, 1), 0x00112233u);
  EXPECT_EQ(Texel(t, 1, 1), 0xFF112233u);  // beyond the GS range: held at full
}

TEST_F(Tim2Images, SixteenBitClutColoursAreWidenedWithBit15AsAlpha) {
  Tim2Spec s;
  s.imageType = kTim2Image4;
  s.width = s.height = 2;
  s.pixels = {0x10, 0x32};
  s.clutType = kTim2Clut16;
  s.clutColours = 16;
  // 16 entries of 2 bytes, with red in bits 0 to 4, green in 5 to 9 and blue in 10 to 14. Widening
  // fills the low bits from the top ones: 16 becomes 16 << 3 | 16 >> 2 = 132, the 0x84 of the grey
  // texel.
  s.clut.resize(32);
  Put16(s.clut, 0, 0x801F);  // red, alpha bit
  Put16(s.clut, 2, 0x03E0);  // green
  Put16(s.clut, 4, 0xFC00);  // blue, alpha bit
  Put16(s.clut, 6, 0xC210);  // half grey, alpha bit
  const Bytes file = MakeTim2(s);
  const std::uint64_t word =
      LoadTim2Texture(file.data(), file.size(), 0x300, 0x3000, nullptr, 0, false);
  // The mask drops the five low bits, which belong to the picture (TH's high bits, the alpha bit
  // and the texture function). What remains is the CLUT part, where bit 20 marks 16-bit colours.
  EXPECT_EQ(GetTextureWordHigh(word) & ~0x1Fu, 0x80100000u);
  IDirect3DTexture9* t = g_TextureRegistry.Find(0x300, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Texel(t, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Texel(t, 1, 0), 0x0000FF00u);
  EXPECT_EQ(Texel(t, 0, 1), 0xFF0000FFu);
  EXPECT_EQ(Texel(t, 1, 1), 0xFF848484u);
}

TEST_F(Tim2Images, TrueColourPicturesBecomeOneVariantInA8R8G8B8) {
  // The 32-bit picture keeps its alpha byte unchanged, 0x80 staying 0x80, whereas palette alpha is
  // scaled. The 24-bit picture has no alpha and gets 0xFF.
  struct Case {
    std::uint8_t imageType;
    Bytes pixels;  // 2 x 1
    std::uint32_t texel0, texel1;
  } cases[] = {
      {kTim2Image32, {10, 20, 30, 0x80, 1, 2, 3, 0}, 0x800A141Eu, 0x00010203u},
      {kTim2Image24, {10, 20, 30, 1, 2, 3}, 0xFF0A141Eu, 0xFF010203u},
      // GS A1B5G5R5: red with the alpha bit; blue without.
      {kTim2Image16, {0x1F, 0x80, 0x00, 0x7C}, 0xFFFF0000u, 0x000000FFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.imageType));
    Tim2Spec s;
    s.imageType = c.imageType;
    s.width = 2;
    s.height = 1;
    s.pixels = c.pixels;
    // No palette, so the picture must give variant 0 and no other.
    s.clutType = 0;
    const Bytes file = MakeTim2(s);
    // Every case loads at block 0x400 again, so the texels below must come from the latest load.
    EXPECT_NE(LoadTim2Texture(file.data(), file.size(), 0x400, 0x3000, nullptr, 0, false), 0u);
    IDirect3DTexture9* t = g_TextureRegistry.Find(0x400, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(g_TextureRegistry.Find(0x400, 1), nullptr);
    EXPECT_EQ(Texel(t, 0, 0), c.texel0);
    EXPECT_EQ(Texel(t, 1, 0), c.texel1);
  }
}

TEST_F(Tim2Images, Dxt5FlagCompressesEachVariant) {
  Tim2Spec s;
  s.imageType = kTim2Image8;
  s.width = s.height = 8;
  // All pixels use entry 0, opaque pure red, a colour DXT5 stores without loss. The texels can
  // therefore be compared exactly.
  s.pixels.assign(64, 0);
  s.clutColours = 256;
  s.clut.resize(1024);
  PutEntry(s.clut, 0, 0xFF, 0, 0, 0x80);
  const Bytes file = MakeTim2(s);
  LoadTim2Texture(file.data(), file.size(), 0x500, 0x3000, nullptr, 0, true);
  IDirect3DTexture9* t = g_TextureRegistry.Find(0x500, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(FormatOf(t), D3DFMT_DXT5);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::uint32_t block[16];
  // An 8 x 8 level is four DXT5 blocks. This decodes the first, the top left 4 x 4 texels, so
  // block[15] is texel (3, 3).
  platform::d3dx::DecompressDxt5Block(static_cast<std::uint8_t*>(locked.pBits), block);
  t->UnlockRect(0);
  EXPECT_EQ(block[0], 0xFFFF0000u);
  EXPECT_EQ(block[15], 0xFFFF0000u);
}

TEST_F(Tim2Images, PositionAndSkippedPartsShapeTheWord) {
  const Bytes file = MakeTim2(TwoPalettes64());
  // At (128, 64) with buffer width 2: id = block + 2 x 64 / 64 + 128 / 64.
  std::uint64_t word =
      UploadTim2Image(file.data(), file.size(), 128, 64, 0, 0, 0x1000, 0x3000, nullptr, 0, false);
  EXPECT_EQ(GetTextureWordLow(word) & kTextureIdMask, 0x1004u);
  // Both palettes are stored under the shifted id, not under 0x1000.
  EXPECT_NE(g_TextureRegistry.Find(0x1004, 1), nullptr);

  // Image block out of range: the CLUT part alone, nothing created, the end block untouched.
  std::uint32_t end = 5;
  word = LoadTim2Texture(file.data(), file.size(), kGsBlockLimit, 0x3000, &end, 0, false);
  // Format 19 and the top bit come from the CLUT; the id, buffer width and size fields stay zero.
  EXPECT_EQ(word, MakeTextureWord(19u << 20, 0x80000000u));
  EXPECT_EQ(end, 5u);
  // The slot in use is that of 0x1004 from the first upload; its two variants share it.
  EXPECT_EQ(g_TextureRegistry.UsedSlots(), 1u);

  // CLUT block out of range: an indexed picture has no palette, so no variant.
  word = LoadTim2Texture(file.data(), file.size(), 0x2000, kGsBlockLimit, &end, 0, false);
  EXPECT_EQ(GetTextureWordLow(word) & kTextureIdMask, 0x2000u);
  // The image half still gives its id, size bits and end block. Only the CLUT's top bit is
  // missing.
  EXPECT_EQ(GetTextureWordHigh(word), 1u | kTex0HighAlphaBit);
  EXPECT_EQ(g_TextureRegistry.Find(0x2000, 0), nullptr);
  EXPECT_EQ(end, 0x2008u);
}

TEST(GsImageBlockCount, RoundsToBlockRectanglesOrWholePages) {
  struct Case {
    // Up to one page, sizes round to blocks: format 19 has 16 x 16 blocks, so 17 x 1 becomes 32 x
    // 16, two blocks. Past a page they round to whole pages of 32 blocks: format 0 has 64 x 32
    // pages, so 100 x 20 becomes 128 x 32, 64 blocks.
    std::uint32_t format, w, h, roundedW, roundedH, blocks;
  } cases[] = {
      {19, 32, 32, 32, 32, 4}, {19, 256, 256, 256, 256, 256}, {0, 100, 20, 128, 32, 64},
      {20, 1, 1, 32, 16, 1},   {2, 64, 64, 64, 64, 32},       {19, 17, 1, 32, 16, 2},
      {1, 64, 33, 64, 64, 64},
  };
  for (const Case& c : cases) {
    // The function rounds both values in place, so it gets copies.
    std::uint32_t w = c.w, h = c.h;
    EXPECT_EQ(GsImageBlockCount(c.format, &w, &h), c.blocks)
        << c.format << " " << c.w << "x" << c.h;
    EXPECT_EQ(w, c.roundedW);
    EXPECT_EQ(h, c.roundedH);
  }
}

TEST(MergeTim2Tex0, TakesTheFormatAndHighBitsFromTheClutPart) {
  // With every picture bit set, each zero in the result shows a bit taken from the CLUT part: bits
  // 20 to 25 of the low half and bits 5 to 31 of the high half.
  const std::uint64_t picture = MakeTextureWord(0xFFFFFFFFu, 0xFFFFFFFFu);
  const std::uint64_t clut = MakeTextureWord(19u << 20, 0x80000000u);
  EXPECT_EQ(MergeTim2Tex0(picture, clut), MakeTextureWord(0xFC0FFFFFu | 19u << 20, 0x8000001Fu));
}

}  // namespace
}  // namespace texture_testing
