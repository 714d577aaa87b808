#include "platform/d3d9/formats.h"
#include "platform/d3d9/test_device.h"

namespace platform::d3d9 {
namespace {

using testing::DeviceTest;

TEST_F(DeviceTest, LockedLevelsHaveTheFormatsPitch) {
  struct Case {
    D3DFORMAT format;
    UINT width, height;
    INT pitch;
    std::size_t size;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 10, 3, 40, 120},   {D3DFMT_X8R8G8B8, 4, 4, 16, 64},
      {D3DFMT_R5G6B5, 10, 2, 20, 40},      {D3DFMT_A1R5G5B5, 3, 3, 6, 18},
      {D3DFMT_P8, 10, 2, 10, 20},          {D3DFMT_A8, 5, 1, 5, 5},
      {D3DFMT_DXT5, 10, 6, 48, 96},        {D3DFMT_DXT1, 4, 4, 8, 8},
      {D3DFMT_A16B16G16R16, 2, 2, 16, 32}, {D3DFMT_A32B32G32R32F, 10, 1, 160, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(
        device->CreateTexture(c.width, c.height, 1, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr),
        D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, c.pitch);
    EXPECT_EQ(static_cast<Texture*>(tex)->Level(0).bytes.size(), c.size);
    static_cast<BYTE*>(lr.pBits)[c.size - 1] = 0x5A;  // the whole level is addressable
    EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
    tex->Release();
  }
}

TEST_F(DeviceTest, MipLevelsHalveDownToOnePixel) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 4, 0, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &tex, nullptr),
            D3D_OK);
  ASSERT_EQ(tex->GetLevelCount(), 5u);
  UINT widths[] = {16, 8, 4, 2, 1}, heights[] = {4, 2, 1, 1, 1};
  for (UINT i = 0; i < 5; ++i) {
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(i, &d);
    EXPECT_EQ(d.Width, widths[i]);
    EXPECT_EQ(d.Height, heights[i]);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(i, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, INT(std::max(1u, widths[i] / 4) * 16));
    tex->UnlockRect(i);
  }
  D3DSURFACE_DESC d;
  EXPECT_EQ(tex->GetLevelDesc(5, &d), D3DERR_INVALIDCALL);
  tex->Release();
}

TEST_F(DeviceTest, LockRectChecksItsRectangleAndState) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
            D3D_OK);
  D3DLOCKED_RECT whole{}, part{};
  RECT r{2, 3, 6, 8};
  ASSERT_EQ(tex->LockRect(0, &whole, nullptr, 0), D3D_OK);
  EXPECT_EQ(tex->LockRect(0, &part, &r, 0), D3DERR_INVALIDCALL);  // already locked
  tex->UnlockRect(0);
  ASSERT_EQ(tex->LockRect(0, &part, &r, 0), D3D_OK);
  EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 3 * 32 + 2 * 4);
  tex->UnlockRect(0);
  EXPECT_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);
  RECT outside{4, 4, 9, 5};
  EXPECT_EQ(tex->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
  tex->Release();

  IDirect3DTexture9* dxt = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt, nullptr),
            D3D_OK);
  RECT unaligned{2, 0, 8, 4}, aligned{4, 8, 8, 12};
  EXPECT_EQ(dxt->LockRect(0, &part, &unaligned, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(dxt->LockRect(0, &whole, nullptr, 0), D3D_OK);
  dxt->UnlockRect(0);
  ASSERT_EQ(dxt->LockRect(0, &part, &aligned, 0), D3D_OK);
  EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 2 * 64 + 16);
  dxt->UnlockRect(0);
  dxt->Release();
}

TEST_F(DeviceTest, DefaultPoolTargetsCannotBeLocked) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                  &target, nullptr),
            D3D_OK);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(target->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  target->Release();
  IDirect3DTexture9* bad = nullptr;
  EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                  &bad, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(device->CreateTexture(0, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateTexture(8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
            D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, BuffersLockWholeOrRangesAndCountChanges) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  auto* buffer = static_cast<VertexBuffer*>(vb);
  auto version = buffer->contentVersion;
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
  static_cast<BYTE*>(p)[95] = 7;
  vb->Unlock();
  EXPECT_EQ(buffer->Bytes()[95], 7);
  EXPECT_GT(buffer->contentVersion, version);
  ASSERT_EQ(vb->Lock(90, 6, &p, 0), D3D_OK);
  EXPECT_EQ(static_cast<BYTE*>(p)[5], 7);
  vb->Unlock();
  EXPECT_EQ(vb->Lock(90, 7, &p, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
  vb->Release();

  IDirect3DIndexBuffer9* ib = nullptr;
  EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr),
            D3DERR_INVALIDCALL);
  ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
  ib->Release();
}

TEST_F(DeviceTest, TextureLocksMarkTheirRectanglePerLevel) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  auto* tex = static_cast<Texture*>(t);
  auto rectIs = [](const RECT& r, LONG l, LONG t, LONG rr, LONG b) {
    return r.left == l && r.top == t && r.right == rr && r.bottom == b;
  };
  EXPECT_TRUE(rectIs(tex->Level(1).dirty, 0, 0, 8, 8));  // new: everything is to be sent
  tex->TakeDirty();
  state->TakeDirty();
  D3DLOCKED_RECT lr;
  RECT a{4, 4, 8, 12}, b{0, 0, 2, 2};
  ASSERT_EQ(t->LockRect(0, &lr, &a, 0), D3D_OK);
  t->UnlockRect(0);
  EXPECT_TRUE(rectIs(tex->Level(0).dirty, 4, 4, 8, 12));
  ASSERT_EQ(t->LockRect(0, &lr, &b, 0), D3D_OK);
  t->UnlockRect(0);
  EXPECT_TRUE(rectIs(tex->Level(0).dirty, 0, 0, 8, 12));
  EXPECT_TRUE(IsEmptyRect(tex->Level(1).dirty));
  EXPECT_TRUE(tex->DirtyKnown());
  EXPECT_EQ(state->TakeDirty(), DWORD(kDirtyTextureContents));
  // A read-only lock changes nothing.
  auto version = tex->contentVersion;
  ASSERT_EQ(t->LockRect(1, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  t->UnlockRect(1);
  EXPECT_EQ(tex->contentVersion, version);
  EXPECT_TRUE(IsEmptyRect(tex->Level(1).dirty));
  // A change that names no rectangle leaves the whole texture to be sent.
  ++tex->contentVersion;
  EXPECT_FALSE(tex->DirtyKnown());
  ASSERT_EQ(t->LockRect(1, &lr, &b, 0), D3D_OK);
  t->UnlockRect(1);
  EXPECT_FALSE(tex->DirtyKnown());
  tex->TakeDirty();
  EXPECT_TRUE(tex->DirtyKnown());
  EXPECT_TRUE(IsEmptyRect(tex->Level(0).dirty));
  t->Release();
}

TEST_F(DeviceTest, BufferLocksRecordTheirRangeAndFlags) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(1024, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                       D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  auto* buffer = static_cast<VertexBuffer*>(vb);
  BufferChanges first = buffer->TakeChanges();
  EXPECT_EQ(first.begin, 0u);
  EXPECT_EQ(first.end, 1024u);  // a new buffer is sent whole
  struct Lock {
    UINT offset, size;
    DWORD flags;
  };
  struct Case {
    const char* name;
    std::vector<Lock> locks;
    UINT begin, end;
    bool discarded, noOverwrite;
  } cases[] = {
      {"discard", {{0, 64, D3DLOCK_DISCARD}}, 0, 64, true, false},
      {"appends",
       {{64, 64, D3DLOCK_NOOVERWRITE}, {128, 32, D3DLOCK_NOOVERWRITE}},
       64,
       160,
       false,
       true},
      {"append then plain", {{64, 64, D3DLOCK_NOOVERWRITE}, {0, 16, 0}}, 0, 128, false, false},
      {"whole", {{0, 0, 0}}, 0, 1024, false, false},
      {"to the end", {{1000, 0, D3DLOCK_NOOVERWRITE}}, 1000, 1024, false, true},
      {"read only", {{0, 64, D3DLOCK_READONLY}}, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Lock& l : c.locks) {
      void* p = nullptr;
      ASSERT_EQ(vb->Lock(l.offset, l.size, &p, l.flags), D3D_OK);
      vb->Unlock();
    }
    BufferChanges got = buffer->TakeChanges();
    EXPECT_EQ(got.begin, c.begin);
    EXPECT_EQ(got.end, c.end);
    EXPECT_EQ(got.discarded, c.discarded);
    if (!got.empty()) {
      EXPECT_EQ(got.noOverwrite, c.noOverwrite);
    }
  }
  vb->Release();
}

TEST(FormatsTest, BytesPerPixelCoverUncompressedFormatsOnly) {
  EXPECT_EQ(FormatBytesPerPixel(D3DFMT_A8R8G8B8), 4u);
  EXPECT_EQ(FormatBytesPerPixel(D3DFMT_R8G8B8), 3u);
  EXPECT_EQ(FormatBytesPerPixel(D3DFMT_R16F), 2u);
  EXPECT_EQ(FormatBytesPerPixel(D3DFMT_D16), 2u);
  EXPECT_EQ(FormatBytesPerPixel(D3DFMT_DXT5), 0u);
  EXPECT_EQ(FormatBytesPerPixel(D3DFMT_UNKNOWN), 0u);
  EXPECT_EQ(D3DFMT_DXT5, 0x35545844u);
  EXPECT_EQ(FullMipCount(640, 1), 10u);
}

}  // namespace
}  // namespace platform::d3d9
