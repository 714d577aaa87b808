#include "core/draw/texture_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/draw/gs_textures.h"
#include "core/draw/texture_test_fixture.h"

namespace texture_testing {
namespace {

class TextureRegistryTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    records = static_cast<GsTexture*>(AllocPoolZeroed(pool, 8 * sizeof(GsTexture)));
    ASSERT_NE(records, nullptr);
  }
  void TearDown() override {
    FreePoolBlock(pool, records);
    TextureTest::TearDown();
  }
  // A record at `id` registered for upload with one texture.
  IDirect3DTexture9* RegisterUpload(GsTexture* record, std::uint32_t id, std::uint32_t argb) {
    IDirect3DTexture9* t = Solid(argb);
    InitGsTexture(record, nullptr, id);
    g_TextureRegistry.RegisterGsTexture(record, ArrayOf({t}), 1, id);
    return t;
  }
  GsTexture* records = nullptr;
};

TEST_F(TextureRegistryTest, UploadsOfOneIdShareAHashSlotAndTheLastExecutedOneShows) {
  IDirect3DTexture9* a = RegisterUpload(&records[0], 0x2345, 0xFF0000FF);
  IDirect3DTexture9* b = RegisterUpload(&records[1], 0x2345, 0xFF00FF00);
  const UploadMarker& ma = records[0].marker;
  const UploadMarker& mb = records[1].marker;
  EXPECT_EQ(ma.magic, kUploadMarkerMagic);
  EXPECT_EQ(ma.id, 0x2345u);
  EXPECT_EQ(ma.hashSlot, kHashSlotCount - 1);  // no slot of the id yet: the last free one
  EXPECT_EQ(mb.hashSlot, ma.hashSlot);
  EXPECT_NE(mb.entry, ma.entry);
  EXPECT_EQ(g_TextureRegistry.Hash(ma.hashSlot).refs, 2u);

  EXPECT_EQ(g_TextureRegistry.Find(0x2345, 0), nullptr);  // nothing executed yet
  g_TextureRegistry.BindUploadMarker(&records[0].marker);
  EXPECT_EQ(g_TextureRegistry.Find(0x2345, 0), a);
  g_TextureRegistry.BindUploadMarker(&records[1].marker);
  EXPECT_EQ(g_TextureRegistry.Find(0x2345, 0), b);

  // Releasing the bound entry unbinds it; the last release frees the slot of this id range.
  g_TextureRegistry.ReleaseUploadEntry(mb.entry);
  EXPECT_EQ(g_TextureRegistry.Find(0x2345, 0), nullptr);
  EXPECT_EQ(g_TextureRegistry.Hash(ma.hashSlot).id, 0x2345u);
  g_TextureRegistry.ReleaseUploadEntry(ma.entry);
  EXPECT_EQ(g_TextureRegistry.Hash(ma.hashSlot).id, 0u);
  EXPECT_EQ(g_TextureRegistry.Hash(ma.hashSlot).refs, 0u);
}

TEST_F(TextureRegistryTest, HashSlotsOutsideTheTransientRangeStayReservedForTheirId) {
  RegisterUpload(&records[0], 0x3400, 0xFF0000FF);
  RegisterUpload(&records[1], 0x3400, 0xFF0000FF);
  const std::uint32_t slot = records[0].marker.hashSlot;
  ReleaseGsTexture(&records[0]);
  ReleaseGsTexture(&records[1]);
  EXPECT_EQ(g_TextureRegistry.Hash(slot).id, 0x3400u);
  EXPECT_EQ(g_TextureRegistry.Hash(slot).refs, 0u);
  RegisterUpload(&records[2], 0x3400, 0xFF0000FF);
  EXPECT_EQ(records[2].marker.hashSlot, slot);
  // A slot of a transient id is freed instead, and the next id takes the highest free slot.
  RegisterUpload(&records[3], 0x2300, 0xFF0000FF);
  const std::uint32_t transient = records[3].marker.hashSlot;
  EXPECT_EQ(transient, kHashSlotCount - 2);
  ReleaseGsTexture(&records[3]);
  EXPECT_EQ(g_TextureRegistry.Hash(transient).id, 0u);
  ReleaseGsTexture(&records[2]);
}

TEST_F(TextureRegistryTest, BoundHashSlotComesBeforeATextureSlotOfTheSameId) {
  IDirect3DTexture9* direct = Solid(0xFF111111);
  g_TextureRegistry.RegisterTextures(ArrayOf({direct}), 1, 0x2345);
  IDirect3DTexture9* uploaded = RegisterUpload(&records[0], 0x2345, 0xFF222222);
  EXPECT_EQ(g_TextureRegistry.Find(0x2345, 0), direct);
  g_TextureRegistry.BindUploadMarker(&records[0].marker);
  EXPECT_EQ(g_TextureRegistry.Find(0x2345, 0), uploaded);
  IDirect3DTexture9* out = nullptr;
  std::uint32_t variant = 99;
  EXPECT_EQ(g_TextureRegistry.LookupByTex0(0xFFFFC000u | 0x2345, 0, &out, &variant), uploaded);
  EXPECT_EQ(out, uploaded);
  EXPECT_EQ(variant, 0u);
  ReleaseGsTexture(&records[0]);
  EXPECT_EQ(g_TextureRegistry.Find(0x2345, 0), direct);
}

TEST_F(TextureRegistryTest, RegisteringAnIdAgainReplacesItsSlotAndReleasesTheOldTextures) {
  IDirect3DTexture9* old = Solid(0xFF111111);
  old->AddRef();
  g_TextureRegistry.RegisterTextures(ArrayOf({old}), 1, 0x100);
  IDirect3DTexture9* fresh = Solid(0xFF222222);
  g_TextureRegistry.RegisterTextures(ArrayOf({fresh, Solid(0xFF333333)}), 2, 0x100);
  EXPECT_EQ(RefsOf(old), 1u);  // only this test's reference is left
  old->Release();
  EXPECT_EQ(g_TextureRegistry.UsedSlots(), 1u);
  EXPECT_EQ(g_TextureRegistry.Find(0x100, 0), fresh);
  EXPECT_NE(g_TextureRegistry.Find(0x100, 1), nullptr);
  // A variant beyond the count is null, for texture slots and hash slots alike.
  EXPECT_EQ(g_TextureRegistry.Find(0x100, 2), nullptr);
  RegisterUpload(&records[0], 0x100, 0xFF444444);
  g_TextureRegistry.BindUploadMarker(&records[0].marker);
  EXPECT_EQ(g_TextureRegistry.Find(0x100, 1), nullptr);
  ReleaseGsTexture(&records[0]);
}

TEST_F(TextureRegistryTest, IdsAreFreedSinglyAndByRange) {
  for (std::uint32_t id : {0x10u, 0x11u, 0x20u, 0xFFFFu})
    g_TextureRegistry.RegisterTextures(ArrayOf({Solid(0xFF000000 | id)}), 1, id);
  EXPECT_EQ(g_TextureRegistry.FreeId(0x4010), 0x10u);  // the low 14 bits name the id
  EXPECT_EQ(g_TextureRegistry.Find(0x10, 0), nullptr);
  EXPECT_EQ(g_TextureRegistry.FreeIdRange(0x10, 0x21), 2u);
  EXPECT_EQ(g_TextureRegistry.UsedSlots(), 1u);
  // 16-bit ids: the range end 0x10000 is 0 and takes nothing.
  EXPECT_EQ(g_TextureRegistry.FreeIdRange(0xFFFF, 0x10000), 0u);
  EXPECT_NE(g_TextureRegistry.Find(0xFFFF, 0), nullptr);
  EXPECT_EQ(g_TextureRegistry.FreeIdRange(0xFF00, 0xFFFF), 0u);
  EXPECT_EQ(g_TextureRegistry.FreeIdRange(0xFF00, 0), 0u);
}

TEST_F(TextureRegistryTest, FullTablesReleaseWhatTheyCannotKeep) {
  for (std::uint32_t i = 0; i < kTextureSlotCapacity; ++i)
    g_TextureRegistry.RegisterTextures(ArrayOf({nullptr}), 1, 0x1000 + i);
  EXPECT_EQ(g_TextureRegistry.UsedSlots(), kTextureSlotCapacity);
  IDirect3DTexture9* extra = Solid(0xFF000000);
  extra->AddRef();
  g_TextureRegistry.RegisterTextures(ArrayOf({extra}), 1, 0x2000);
  EXPECT_EQ(RefsOf(extra), 1u);
  EXPECT_EQ(g_TextureRegistry.Find(0x2000, 0), nullptr);
  extra->Release();

  // Every hash slot held by an id: the next id finds none and stays unregistered.
  for (std::uint32_t i = 0; i < kHashSlotCount; ++i) {
    InitGsTexture(&records[0], nullptr, 0x3000 + i);
    g_TextureRegistry.RegisterGsTexture(&records[0], ArrayOf({nullptr}), 1, 0x3000 + i);
    ASSERT_EQ(records[0].marker.magic, kUploadMarkerMagic);
  }
  IDirect3DTexture9* lost = Solid(0xFF000000);
  lost->AddRef();
  InitGsTexture(&records[1], nullptr, 0x3F00);
  g_TextureRegistry.RegisterGsTexture(&records[1], ArrayOf({lost}), 1, 0x3F00);
  EXPECT_EQ(records[1].marker.magic, kUploadMarkerUnregistered);
  EXPECT_EQ(RefsOf(lost), 1u);
  lost->Release();
}

TEST_F(TextureRegistryTest, StaleOrForeignMarkersBindNothing) {
  RegisterUpload(&records[0], 0x2400, 0xFF0000FF);
  UploadMarker stale = records[0].marker;
  ReleaseGsTexture(&records[0]);
  // The entry is reused for another id: the old packet must not bind it under 0x2400.
  RegisterUpload(&records[1], 0x2500, 0xFF00FF00);
  ASSERT_EQ(records[1].marker.entry, stale.entry);
  g_TextureRegistry.BindUploadMarker(&stale);
  EXPECT_EQ(g_TextureRegistry.Find(0x2400, 0), nullptr);
  EXPECT_EQ(g_TextureRegistry.Find(0x2500, 0), nullptr);

  const UploadMarker bad[] = {
      {0x12345678, 0x2500, records[1].marker.hashSlot, records[1].marker.entry},
      {kUploadMarkerMagic, 0x2500, kHashSlotCount, records[1].marker.entry},
      {kUploadMarkerMagic, 0x2500, records[1].marker.hashSlot, kUploadEntryCapacity},
      {kUploadMarkerMagic, 0x2500, records[1].marker.hashSlot, 0xFFFFFFFF},
  };
  for (const UploadMarker& m : bad) g_TextureRegistry.BindUploadMarker(&m);
  EXPECT_EQ(g_TextureRegistry.Find(0x2500, 0), nullptr);
  g_TextureRegistry.BindUploadMarker(&records[1].marker);
  EXPECT_NE(g_TextureRegistry.Find(0x2500, 0), nullptr);
  ReleaseGsTexture(&records[1]);
}

TEST_F(TextureRegistryTest, DerivedTexturesCopyTheRectangleUnderIds36On) {
  // A 4 x 4 source with texel (x, y) = 0xFF000000 | y << 8 | x, two variants.
  IDirect3DTexture9* source = Solid(0, 4, 4);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(source->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      const std::uint32_t v = 0xFF000000 | y << 8 | x;
      std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &v, 4);
    }
  source->UnlockRect(0);
  g_TextureRegistry.RegisterTextures(ArrayOf({source, Solid(0xFF00FF00)}), 2, 0x800);
  const TexelRect rect{1, 2, 3, 3};
  // High bits above the variant field are kept; the variant field names variant 0.
  const std::uint32_t low = 0xABCDC000u | 0x800, high = 0x80000000u | kTex0HighAlphaBit;
  std::uint64_t words[3];
  for (std::uint64_t& w : words) w = g_TextureRegistry.CreateDerivedTextures(low, high, rect);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(GetTextureWordLow(words[i]), 0xABCDC000u | (36 + i));
    EXPECT_EQ(GetTextureWordHigh(words[i]), high);
  }
  // One copy per variant of the source id, all of the variant the word names (0 here).
  IDirect3DTexture9* copy = g_TextureRegistry.Find(36, 1);
  ASSERT_NE(copy, nullptr);
  D3DSURFACE_DESC desc;
  copy->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 3u);
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_EQ(Texel(copy, 0, 0), 0xFF000201u);
  EXPECT_EQ(Texel(copy, 2, 1), 0xFF000303u);
  EXPECT_EQ(g_TextureRegistry.Slot(g_TextureRegistry.UsedSlots() - 1).idEnd, 38u);
  // An id without a texture slot derives nothing.
  EXPECT_EQ(g_TextureRegistry.CreateDerivedTextures(0x900, 0, rect), 0u);

  // A freed slot that still carries the id after the used one does not count: the variants
  // are those of the slot in use.
  g_TextureRegistry.FreeIdRange(0, 0x4000);
  g_TextureRegistry.RegisterTextures(ArrayOf({Solid(0xFF000000)}), 1, 0x900);
  g_TextureRegistry.RegisterTextures(ArrayOf({Solid(0xFF000001, 4, 4)}), 1, 0x800);
  g_TextureRegistry.FreeId(0x900);
  g_TextureRegistry.RegisterTextures(ArrayOf({Solid(0xFF000002, 4, 4)}), 1, 0x800);
  ASSERT_EQ(g_TextureRegistry.Slot(0).id, 0x800u);
  ASSERT_EQ(g_TextureRegistry.Slot(1).id, 0x800u);
  ASSERT_EQ(g_TextureRegistry.Slot(1).textures, nullptr);
  EXPECT_EQ(GetTextureWordLow(g_TextureRegistry.CreateDerivedTextures(0x800, 0, rect)), 39u);
  EXPECT_EQ(Texel(g_TextureRegistry.Find(39, 0), 0, 0), 0xFF000002u);
}

TEST_F(TextureRegistryTest, SubTexturesConvertSixteenBitAndZeroFillPalettised) {
  IDirect3DTexture9* t16 = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &t16, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(t16->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const std::uint16_t texels[4] = {0xFC00, 0x03E0, 0x001F, 0x8000 | 16 << 10};
  for (int i = 0; i < 4; ++i)
    std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + (i / 2) * locked.Pitch + (i % 2) * 2,
                &texels[i], 2);
  t16->UnlockRect(0);
  IDirect3DTexture9* out = CreateSubTextureFromTexture(t16, TexelRect{0, 0, 1, 1});
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(FormatOf(out), D3DFMT_A8R8G8B8);
  EXPECT_EQ(Texel(out, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Texel(out, 1, 0), 0x0000FF00u);
  EXPECT_EQ(Texel(out, 0, 1), 0x000000FFu);
  EXPECT_EQ(Texel(out, 1, 1), 0xFF840000u);
  out->Release();
  t16->Release();

  IDirect3DTexture9* p8 = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &p8, nullptr), D3D_OK);
  out = CreateSubTextureFromTexture(p8, TexelRect{0, 0, 1, 0});
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Texel(out, 1, 0), 0u);
  out->Release();
  p8->Release();

  // Other formats leave the out value alone; no source gives null.
  IDirect3DTexture9* dxt = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
  IDirect3DTexture9* kept = reinterpret_cast<IDirect3DTexture9*>(0x10);
  CreateSubTexture(device, pool, TexelRect{0, 0, 1, 1}, dxt, &kept);
  EXPECT_EQ(kept, reinterpret_cast<IDirect3DTexture9*>(0x10));
  CreateSubTexture(device, pool, TexelRect{0, 0, 1, 1}, nullptr, &kept);
  EXPECT_EQ(kept, nullptr);
  dxt->Release();
}

TEST(CopyPixelRect, RowsFollowBothPitchesAndOnlyRectanglesInsideTheSourceAreCopied) {
  // A 4 x 3 source of 2-byte pixels in rows of 12 bytes; the target has rows of 10 bytes.
  std::uint8_t source[36];
  for (int i = 0; i < 36; ++i) source[i] = static_cast<std::uint8_t>(i);
  std::uint8_t target[30];
  std::memset(target, 0xEE, sizeof target);
  CopyPixelRect(source, 12, target, 10, TexelRect{1, 1, 2, 2}, 4, 3, 2);
  const std::uint8_t row0[] = {14, 15, 16, 17, 0xEE};
  const std::uint8_t row1[] = {26, 27, 28, 29, 0xEE};
  EXPECT_EQ(std::memcmp(target, row0, 5), 0);
  EXPECT_EQ(std::memcmp(target + 10, row1, 5), 0);

  const TexelRect outside[] = {
      {-1, 0, 1, 1}, {0, 0, 4, 1}, {0, 1, 1, 3}, {2, 0, 1, 1}, {0, 2, 1, 1}};
  for (const TexelRect& r : outside) {
    std::memset(target, 0xEE, sizeof target);
    CopyPixelRect(source, 12, target, 10, r, 4, 3, 2);
    EXPECT_EQ(target[0], 0xEE);
  }
}

TEST(GetFormatBytesPerPixel, UncompressedFormatsHaveTheirSizeBlockFormatsNone) {
  const std::pair<D3DFORMAT, std::uint32_t> cases[] = {
      {D3DFMT_A8R8G8B8, 4}, {D3DFMT_R8G8B8, 3},       {D3DFMT_R5G6B5, 2},
      {D3DFMT_A8, 1},       {D3DFMT_A16B16G16R16, 8}, {D3DFMT_A32B32G32R32F, 16},
      {D3DFMT_DXT5, 0},     {D3DFMT_DXT1, 0},         {D3DFMT_UNKNOWN, 0},
  };
  for (auto [format, bytes] : cases) EXPECT_EQ(GetFormatBytesPerPixel(format), bytes) << format;
}

TEST_F(TextureRegistryTest, InitWithoutRoomLeavesAnEmptyRegistry) {
  g_TextureRegistry.Shutdown();
  HeapArena tiny;
  ASSERT_EQ(tiny.Create(4096, 0), 1);
  EXPECT_EQ(g_TextureRegistry.Init(192, 0, 768, 0, &tiny.pool, &tiny.pool), 0);
  EXPECT_EQ(g_TextureRegistry.SlotCapacity(), 0u);
  EXPECT_EQ(CountPoolFreeBytes(&tiny.pool), 4096u - 32);
  g_TextureRegistry.RegisterTextures(ArrayOf({Solid(0xFF000000)}), 1, 5);  // released, not kept
  EXPECT_EQ(g_TextureRegistry.Find(5, 0), nullptr);
  // Init on a registry that holds tables shuts it down first.
  ASSERT_EQ(g_TextureRegistry.Init(4, 0, 4, 0, pool, pool), 1);
  g_TextureRegistry.RegisterTextures(ArrayOf({Solid(0xFF000000)}), 1, 5);
  ASSERT_EQ(g_TextureRegistry.Init(4, 0, 4, 0, pool, pool), 1);
  EXPECT_EQ(g_TextureRegistry.UsedSlots(), 0u);
}

// The loading-screen thread executes lists (binds and lookups, binding what it finds to the
// device) while the main thread registers and frees the same ids.
TEST_F(TextureRegistryTest, LoadingScreenThreadLooksUpWhileTheMainThreadRegistersAndFrees) {
  constexpr int kRounds = 300;
  std::atomic<bool> done{false};
  // Markers the loading thread executes: copies published through an atomic index.
  UploadMarker markers[2] = {};
  std::atomic<int> published{0};
  // The main thread goes on until the loading thread has drawn enough frames and found
  // textures in them: the two must have overlapped.
  std::atomic<int> frames{0};
  std::atomic<int> found{0};
  std::thread loading([&] {
    while (!done.load()) {
      auto hold = g_TextureRegistry.Lock();
      for (int i = 0; i < published.load(); ++i)
        g_TextureRegistry.BindUploadMarker(hold, &markers[i]);
      for (std::uint32_t id : {0x2300u, 0x2320u, 0x1000u, 0x1001u}) {
        IDirect3DTexture9* t = g_TextureRegistry.LookupByTex0(hold, id, 0, nullptr, nullptr);
        device->SetTexture(0, t);
        if (t) found.fetch_add(1);
      }
      frames.fetch_add(1);
    }
    device->SetTexture(0, nullptr);
  });
  for (int round = 0; round < kRounds || frames.load() < kRounds || found.load() < kRounds;
       ++round) {
    for (int i = 0; i < 2; ++i) {
      InitGsTexture(&records[i], nullptr, 0x2300 + 0x20 * i);
      g_TextureRegistry.RegisterGsTexture(&records[i], ArrayOf({Solid(0xFF000000u + round)}), 1,
                                          0x2300 + 0x20 * i);
    }
    if (published.load() == 0) {
      std::memcpy(markers, &records[0].marker, sizeof(UploadMarker));
      std::memcpy(&markers[1], &records[1].marker, sizeof(UploadMarker));
      published.store(2);
    }
    g_TextureRegistry.RegisterTextures(ArrayOf({Solid(0xFF000000u + round)}), 1, 0x1000);
    g_TextureRegistry.RegisterTextures(ArrayOf({Solid(0xFF000000u + round)}), 1, 0x1001);
    g_TextureRegistry.FreeIdRange(0x1001, 0x1002);
    for (int i = 0; i < 2; ++i) ReleaseGsTexture(&records[i]);
  }
  done.store(true);
  loading.join();
}

}  // namespace
}  // namespace texture_testing
