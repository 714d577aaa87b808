/*
 * Checks the swizzled texel order first, then texture sets built from group files made in memory.
 * The helpers write such a file from linear texels and palettes whose values encode their own
 * position, so one texel read back shows whether unswizzling and palette lookup both went right.
 * The fixture gives each test a fresh set of 16 entries and 4 slots, and the limits in the later
 * tests rest on those two numbers. Bad files are made by changing or cutting one good file.
 */
#include "core/draw/texture_sets.h"

#include <gtest/gtest.h>

#include <random>

#include "core/draw/swizzled_images.h"
#include "core/draw/texture_test_fixture.h"

namespace texture_testing {
namespace {

// --- swizzled order

TEST(SwizzledImages, MasksAndIndicesOfTheMortonOrder) {
  // Bits of x and y alternate from the lowest until the shorter side runs out: a 4-wide side needs
  // two bits, a 2-high side one, giving x, y, x.
  SwizzleMasks m = MakeSwizzleMasks(4, 2);
  EXPECT_EQ(m.u, 0b101u);
  EXPECT_EQ(m.v, 0b010u);
  // x = 3 spreads to bits 0 and 2, which is 5, and y = 1 to bit 1, which is 2; together 7.
  EXPECT_EQ(SwizzledIndex(m, 3, 1), 7u);
  EXPECT_EQ(SwizzledIndex(m, 2, 0), 4u);
  m = MakeSwizzleMasks(8, 8);
  EXPECT_EQ(m.u, 0b010101u);  // square: u the even bits, v the odd ones
  EXPECT_EQ(m.v, 0b101010u);
  m = MakeSwizzleMasks(2, 2, 2);
  EXPECT_EQ(m.u, 0b001u);
  EXPECT_EQ(m.v, 0b010u);
  EXPECT_EQ(m.w, 0b100u);
  EXPECT_EQ(SwizzledTexelCount(4, 2), 8u);
  // The last texel (2, 2) has index 4 + 8 = 12, so 13 texels must be present.
  EXPECT_EQ(SwizzledTexelCount(3, 3), 13u);  // sides that are not powers of two leave holes
  EXPECT_EQ(SwizzledTexelCount(0, 3), 0u);
}

TEST(SwizzledImages, NarrowImagesAreAlreadyLinear) {
  std::uint8_t source[16], target[16];
  for (int i = 0; i < 16; ++i) source[i] = static_cast<std::uint8_t>(i * 7);
  // At width 2, x takes bit 0 and y the bits above it, so the index is y * 2 + x, the same as row
  // order. At height 1 there are no y bits at all.
  UnswizzleRect(source, 2, 8, nullptr, target, 0, nullptr, 1);
  EXPECT_EQ(std::memcmp(source, target, 16), 0);
  UnswizzleRect(source, 16, 1, nullptr, target, 0, nullptr, 1);
  EXPECT_EQ(std::memcmp(source, target, 16), 0);
}

TEST(SwizzledImages, RectanglesLandAtThePointInRowsOfThePitch) {
  struct Case {
    std::uint32_t w, h, bytesPerPixel;
    RECT rect;
    POINT point;
    std::uint32_t pitch;
  } cases[] = {
      {8, 8, 4, {0, 0, 8, 8}, {0, 0}, 0},      {16, 4, 2, {3, 1, 11, 4}, {2, 1}, 40},
      {32, 32, 1, {5, 7, 30, 31}, {0, 3}, 33}, {5, 3, 4, {1, 0, 5, 3}, {1, 1}, 32},
      {64, 16, 3, {0, 0, 64, 16}, {0, 0}, 0},  {1, 1, 4, {0, 0, 1, 1}, {0, 0}, 0},
  };
  // A fixed seed gives the same texels on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bpp " << c.bytesPerPixel);
    Bytes source(SwizzledTexelCount(c.w, c.h) * c.bytesPerPixel);
    for (auto& b : source) b = static_cast<std::uint8_t>(rng());
    // A pitch of 0 stands for tightly packed rows.
    const std::uint32_t pitch = c.pitch ? c.pitch : c.w * c.bytesPerPixel;
    // The 0xEE fill shows writes outside the rectangle, and the 4 extra rows leave room for the
    // target point, whose y goes up to 3.
    Bytes target(pitch * (c.h + 4), 0xEE), expected = target;
    const SwizzleMasks m = MakeSwizzleMasks(c.w, c.h);
    // The expected image is built texel by texel through SwizzledIndex. In the second case source
    // texel (3, 1) lands at (2, 1), which is byte 1 * 40 + 2 * 2 = 44.
    for (LONG y = c.rect.top; y < c.rect.bottom; ++y)
      for (LONG x = c.rect.left; x < c.rect.right; ++x)
        std::memcpy(&expected[(c.point.y + y - c.rect.top) * pitch +
                              (c.point.x + x - c.rect.left) * c.bytesPerPixel],
                    &source[SwizzledIndex(m, x, y) * c.bytesPerPixel], c.bytesPerPixel);
    UnswizzleRect(source.data(), c.w, c.h, &c.rect, target.data(), c.pitch, &c.point,
                  c.bytesPerPixel);
    EXPECT_EQ(target, expected);
  }
  // A rectangle outside the image copies nothing.
  Bytes source(64), target(64, 0xEE);
  // In turn: one column too wide for the 8x8 image, no width at all, and a left edge before the
  // image.
  const RECT outside[] = {{0, 0, 9, 8}, {4, 0, 4, 8}, {-1, 0, 2, 2}};
  for (const RECT& r : outside)
    UnswizzleRect(source.data(), 8, 8, &r, target.data(), 0, nullptr, 1);
  EXPECT_EQ(target, Bytes(64, 0xEE));
}

// --- group files

struct GroupImage {
  std::uint16_t width = 4, height = 4;
  std::uint8_t bitsPerPixel = 8;
  // Table entry 0 holds the texel offset, so palettes start at 1.
  std::uint8_t firstPalette = 1;
  Bytes linear;                 // texels in rows; swizzled when written
  std::vector<Bytes> palettes;  // 1024 bytes each
};

// The reverse of UnswizzleRect for a whole image. The output is sized by SwizzledTexelCount,
// because sides that are not powers of two spread the texels beyond w * h.
Bytes Swizzle(const Bytes& linear, std::uint32_t w, std::uint32_t h, std::uint32_t bpp) {
  Bytes out(SwizzledTexelCount(w, h) * bpp);
  const SwizzleMasks m = MakeSwizzleMasks(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      std::memcpy(&out[SwizzledIndex(m, x, y) * bpp], &linear[(y * w + x) * bpp], bpp);
  return out;
}

// Appends each image as header, offset table, texels and palettes. Offsets are taken from the
// file's size just before the data is appended, so the order of resizing, writing the offset and
// inserting matters.
Bytes MakeGroupFile(const std::vector<GroupImage>& images) {
  Bytes f(16);
  Put32(f, 12, static_cast<std::uint32_t>(images.size()));
  f.resize(16 + 4 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const GroupImage& g = images[i];
    const std::size_t header = f.size();
    Put32(f, 16 + 4 * i, static_cast<std::uint32_t>(header));
    // Three palettes from index 1 need 4 entries; a true colour image needs only the texel offset.
    const std::size_t entries = g.palettes.empty() ? 1 : g.firstPalette + g.palettes.size();
    f.resize(header + 12 + 4 * entries);
    Put16(f, header, g.width);
    Put16(f, header + 2, g.height);
    // Marker values for the header fields that the loader only passes on, compared again in the
    // indexed image test.
    Put32(f, header + 4, 0xA5A5A5A5);
    f[header + 8] = 0x42;
    f[header + 9] = g.bitsPerPixel;
    f[header + 10] = g.firstPalette;
    f[header + 11] = static_cast<std::uint8_t>(g.palettes.size());
    Put32(f, header + 12, static_cast<std::uint32_t>(f.size()));
    const Bytes texels = Swizzle(g.linear, g.width, g.height, g.bitsPerPixel / 8);
    f.insert(f.end(), texels.begin(), texels.end());
    for (std::size_t p = 0; p < g.palettes.size(); ++p) {
      Put32(f, header + 12 + 4 * (g.firstPalette + p), static_cast<std::uint32_t>(f.size()));
      f.insert(f.end(), g.palettes[p].begin(), g.palettes[p].end());
    }
  }
  return f;
}

// Palette whose entry k is the A8R8G8B8 value base + k.
Bytes Palette(std::uint32_t base) {
  Bytes p(1024);
  for (std::uint32_t k = 0; k < 256; ++k) Put32(p, k * 4, base + k);
  return p;
}

// Texel k holds index k, cut to a byte, so values repeat after 256 texels. The palette number goes
// into the red byte: index 21 through palette 2 reads 0xFF020015.
GroupImage Indexed(std::uint16_t w, std::uint16_t h, std::uint32_t palettes) {
  GroupImage g;
  g.width = w;
  g.height = h;
  for (std::uint32_t k = 0; k < std::uint32_t{w} * h; ++k)
    g.linear.push_back(static_cast<std::uint8_t>(k));
  for (std::uint32_t p = 0; p < palettes; ++p)
    g.palettes.push_back(Palette(0xFF000000 + p * 0x10000));
  return g;
}

// Texel k is 0x80000000 | k, so a texel read back tells its place in row order.
GroupImage TrueColour(std::uint16_t w, std::uint16_t h) {
  GroupImage g;
  g.width = w;
  g.height = h;
  g.bitsPerPixel = 32;
  for (std::uint32_t k = 0; k < std::uint32_t{w} * h; ++k) {
    g.linear.resize(g.linear.size() + 4);
    Put32(g.linear, g.linear.size() - 4, 0x80000000 | k);
  }
  return g;
}

class TextureSets : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_EQ(CreateTextureSet(pool, &set, 16, 4), 1);
  }
  void TearDown() override {
    // Has to run before the base class tears down, as it still uses the pool.
    DestroyTextureSet(pool, &set);
    TextureTest::TearDown();
  }
  TextureSet set{};
};

TEST_F(TextureSets, CreatedSetHasItsTablesAndNoBoundCell) {
  EXPECT_EQ(set.entryCapacity, 16u);
  EXPECT_EQ(set.slotCapacity, 4u);
  EXPECT_EQ(set.entriesUsed, 0u);
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(set.slots),
            reinterpret_cast<std::uint8_t*>(set.entries) + 16 * sizeof(TextureSetGroupEntry));
  EXPECT_EQ(set.boundGroup, -1);
  EXPECT_EQ(set.boundFrame, -1);

  TextureSet none{};
  // A nonzero value beforehand shows that a failed creation zeroes the set.
  none.entryCapacity = 9;
  HeapArena tiny;
  ASSERT_EQ(tiny.Create(1024, 0), 1);
  // 64 entries and 64 slots need more than the 1024 bytes of this arena.
  EXPECT_EQ(CreateTextureSet(&tiny.pool, &none, 64, 64), 0);
  EXPECT_EQ(none.entries, nullptr);
  EXPECT_EQ(none.entryCapacity, 0u);
}

TEST_F(TextureSets, IndexedImageGivesOneFramePerPalette) {
  const Bytes file = MakeGroupFile({Indexed(8, 4, 3)});
  ASSERT_EQ(AddTextureSetGroup(pool, &set, file.data(), file.size(), false, false), 1);
  ASSERT_EQ(set.entriesUsed, 1u);
  const TextureSetGroupEntry& e = set.entries[0];
  EXPECT_EQ(e.width, 8u);
  EXPECT_EQ(e.height, 4u);
  EXPECT_EQ(e.word4, 0xA5A5A5A5u);
  EXPECT_EQ(e.byte8, 0x42u);
  EXPECT_EQ(e.paletteCount, 3u);
  // The first header follows the 16 leading bytes and a single 4-byte offset.
  EXPECT_EQ(e.image, file.data() + 16 + 4);
  EXPECT_EQ(e.currentFrame, 0u);
  for (std::uint32_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    ASSERT_NE(e.frames[p], nullptr);
    EXPECT_EQ(e.frames[p]->GetLevelCount(), 1u);
    // Texel (x, y) holds index y x 8 + x, through palette p.
    EXPECT_EQ(Texel(e.frames[p], 5, 2), 0xFF000000u + p * 0x10000 + 21);
    EXPECT_EQ(Texel(e.frames[p], 7, 3), 0xFF000000u + p * 0x10000 + 31);
  }
  EXPECT_EQ(set.slotsUsed, 1u);
  EXPECT_EQ(set.slots[0].first, 0u);
  EXPECT_EQ(set.slots[0].count, 1u);
}

TEST_F(TextureSets, TrueColourImageIsUnswizzledIntoOneFrame) {
  const Bytes file = MakeGroupFile({TrueColour(4, 8)});
  ASSERT_EQ(AddTextureSetGroup(pool, &set, file.data(), file.size(), true, true), 1);
  const TextureSetGroupEntry& e = set.entries[0];
  ASSERT_NE(e.frames[0], nullptr);
  EXPECT_EQ(FormatOf(e.frames[0]), D3DFMT_A8R8G8B8);  // mip and DXT5 do not apply
  EXPECT_EQ(e.frames[0]->GetLevelCount(), 1u);
  // Row 5 of a 4-wide image starts at texel 20, so x = 3 is texel 23.
  EXPECT_EQ(Texel(e.frames[0], 3, 5), 0x80000000u | 23);
}

TEST_F(TextureSets, Dxt5AndMipFlagsShapeIndexedFrames) {
  const Bytes file = MakeGroupFile({Indexed(8, 8, 1), Indexed(8, 8, 1)});
  ASSERT_EQ(AddTextureSetGroup(pool, &set, file.data(), file.size(), false, true), 1);
  EXPECT_EQ(FormatOf(set.entries[0].frames[0]), D3DFMT_DXT5);
  EXPECT_EQ(set.entries[0].frames[0]->GetLevelCount(), 1u);

  // A full chain whose lower levels are made from level 0, not left black.
  GroupImage flat = Indexed(8, 8, 1);
  // With one index everywhere, box filtering averages equal colours, so each level must keep
  // exactly palette entry 3.
  flat.linear.assign(64, 3);
  const Bytes mipFile = MakeGroupFile({flat});
  ASSERT_EQ(AddTextureSetGroup(pool, &set, mipFile.data(), mipFile.size(), true, false), 1);
  // The two images of the first file took entries 0 and 1.
  IDirect3DTexture9* t = set.entries[2].frames[0];
  // Sides of 8, 4, 2 and 1.
  ASSERT_EQ(t->GetLevelCount(), 4u);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(t->LockRect(3, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::uint32_t last;
  std::memcpy(&last, locked.pBits, 4);
  t->UnlockRect(3);
  EXPECT_EQ(last, 0xFF000003u);
}

TEST_F(TextureSets, FullSlotTableAddsNothing) {
  const Bytes file = MakeGroupFile({TrueColour(1, 1)});
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(AddTextureSetGroup(pool, &set, file.data(), file.size(), false, false), 1);
  // Twelve entries are still free here, so it is the slot limit that refuses the file.
  EXPECT_EQ(AddTextureSetGroup(pool, &set, file.data(), file.size(), false, false), 0);
  EXPECT_EQ(set.entriesUsed, 4u);
  EXPECT_EQ(set.slotsUsed, 4u);
}

TEST_F(TextureSets, RunningOutOfEntriesKeepsTheEntriesMadeButNotTheSlot) {
  const Bytes nine = MakeGroupFile(std::vector<GroupImage>(9, TrueColour(1, 1)));
  ASSERT_EQ(AddTextureSetGroup(pool, &set, nine.data(), nine.size(), false, false), 1);
  // The first file leaves 7 entries free; the second fills them and fails at its eighth image.
  EXPECT_EQ(AddTextureSetGroup(pool, &set, nine.data(), nine.size(), false, false), 0);
  EXPECT_EQ(set.entriesUsed, 16u);
  EXPECT_EQ(set.slotsUsed, 1u);
}

TEST_F(TextureSets, ImagesOutsideTheirFileFailTheirEntry) {
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  const Bytes good = MakeGroupFile({TrueColour(1, 1), Indexed(4, 4, 2)});
  // 16 leading bytes, two offsets, then image 0 with a 12-byte header, one table entry and one
  // 4-byte texel: 44.
  const std::size_t second = 16 + 8 + 12 + 4 + 4;  // header of image 1
  auto changed = [&](std::size_t at, std::uint32_t v, bool word) {
    Bytes f = good;
    if (word)
      Put32(f, at, v);
    else
      f[at] = static_cast<std::uint8_t>(v);
    return f;
  };
  cases.push_back({"count beyond the file", changed(12, 0x40000000, true)});
  // Byte 20 is the second entry of the offset list, so image 0 is still made before this one
  // fails.
  cases.push_back({"header offset beyond", changed(20, 0xFFFFFFF0u, true)});
  cases.push_back({"bits per pixel 16", changed(second + 9, 16, false)});
  cases.push_back({"true colour at 8 bits", changed(16 + 8 + 9, 8, false)});
  // The 4x4 indexed image needs 16 texel bytes, but only 8 are left from this offset.
  cases.push_back(
      {"texels beyond", changed(second + 12, static_cast<std::uint32_t>(good.size() - 8), true)});
  // Table entry 2 is the second palette; 1000 bytes remain where 1024 are needed.
  cases.push_back({"palette beyond",
                   changed(second + 12 + 8, static_cast<std::uint32_t>(good.size() - 1000), true)});
  Bytes tableCut = good;
  // The cut leaves two of the three table entries: the texel offset and the first palette.
  tableCut.resize(second + 12 + 8);
  cases.push_back({"palette table cut", tableCut});
  cases.push_back({"width 0", changed(second, 0, true)});
  Bytes cut = good;
  // The last palette ends the file, so one missing byte leaves it 1023 bytes long.
  cut.resize(cut.size() - 1);
  cases.push_back({"file cut", cut});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed add keeps the entries it made, so they are cleared before the next case.
    TruncateTextureSet(pool, &set, 0);
    EXPECT_EQ(AddTextureSetGroup(pool, &set, c.file.data(), c.file.size(), false, false), 0);
    EXPECT_EQ(set.slotsUsed, 0u);
    // Image 0 may succeed before the changed image fails, while a bad count or a bad image 0
    // leaves no entry.
    EXPECT_LE(set.entriesUsed, 1u);
    // The entry that failed lies just past the counted ones and must own no frames.
    EXPECT_EQ(set.entries[set.entriesUsed].frames, nullptr);
  }
  TruncateTextureSet(pool, &set, 0);
  // The unchanged file still loads, so the failures above come from the changes alone.
  EXPECT_EQ(AddTextureSetGroup(pool, &set, good.data(), good.size(), false, false), 1);
}

TEST_F(TextureSets, TruncatingCutsEntriesAndTheSlotsThatHeldThem) {
  const Bytes three = MakeGroupFile(std::vector<GroupImage>(3, TrueColour(1, 1)));
  const Bytes four = MakeGroupFile(std::vector<GroupImage>(4, TrueColour(1, 1)));
  ASSERT_EQ(AddTextureSetGroup(pool, &set, three.data(), three.size(), false, false), 1);
  ASSERT_EQ(AddTextureSetGroup(pool, &set, four.data(), four.size(), false, false), 1);
  IDirect3DTexture9* kept = set.entries[4].frames[0];
  IDirect3DTexture9* dropped = set.entries[5].frames[0];
  // The extra reference keeps the texture alive after truncation, so its count can be read.
  dropped->AddRef();
  device->SetTexture(0, kept);

  // The slots are {0,3} and {3,4}. Cutting at 5 keeps entries 3 and 4 of the second, so its count
  // drops to 2.
  TruncateTextureSet(nullptr, &set, 5);
  EXPECT_EQ(set.entriesUsed, 5u);
  EXPECT_EQ(set.slotsUsed, 2u);
  EXPECT_EQ(set.slots[1].first, 3u);
  EXPECT_EQ(set.slots[1].count, 2u);
  EXPECT_EQ(RefsOf(dropped), 1u);
  dropped->Release();
  EXPECT_EQ(g_LastTextureSet, &set);
  // Starts as a non-null marker, so a null afterwards must have come from GetTexture.
  IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  device->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);

  TruncateTextureSet(nullptr, &set, 9);  // beyond the entries in use: nothing
  EXPECT_EQ(set.entriesUsed, 5u);
  // Now 3 is exactly where the second slot starts, so that slot goes and the first stays whole.
  TruncateTextureSet(nullptr, &set, 3);
  EXPECT_EQ(set.slotsUsed, 1u);
  EXPECT_EQ(set.slots[0].count, 3u);
}

TEST_F(TextureSets, DestroyingGivesTheBlockBackAndZeroesTheSet) {
  const std::uint64_t before = CountPoolFreeBytes(pool);
  TextureSet other{};
  ASSERT_EQ(CreateTextureSet(pool, &other, 4, 1), 1);
  const Bytes file = MakeGroupFile({Indexed(4, 4, 2)});
  ASSERT_EQ(AddTextureSetGroup(pool, &other, file.data(), file.size(), false, false), 1);
  other.boundGroup = 0;
  DestroyTextureSet(pool, &other);
  // Covers the table block as well as the index buffer borrowed while the image was loaded.
  EXPECT_EQ(CountPoolFreeBytes(pool), before);
  EXPECT_EQ(other.entries, nullptr);
  EXPECT_EQ(other.entryCapacity, 0u);
  // The binding reset writes -1 here first; 0 shows that zeroing the set came after it.
  EXPECT_EQ(other.boundGroup, 0);  // zeroed, as a fresh set is
  EXPECT_EQ(g_LastTextureSet, &other);
}

}  // namespace
}  // namespace texture_testing
