// Texture formats, mipmaps, updates and samplers on OpenGL.
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace gltest {
namespace {

class GlTextureTest : public GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  }
  // A managed A8R8G8B8 texture of one level whose texel (x, y) is texel(x, y).
  template <class F>
  IDirect3DTexture9* TextureOf(UINT w, UINT h, F texel) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        const DWORD argb = texel(x, y);
        std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &argb, 4);
      }
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    return t;
  }
};

std::vector<std::uint8_t> Le16(unsigned v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }

TEST_F(GlTextureTest, FormatsShowTheirColours) {
  // DXT blocks: alpha 0x80 everywhere (both end points), colour 0 = pure red / green.
  std::vector<std::uint8_t> dxt5 = {0x80, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> dxt1 = {0xE0, 0x07, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    D3DFORMAT format;
    std::vector<std::uint8_t> texel;
    Rgba want;
  } cases[] = {
      {"A8R8G8B8", D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0x80}, {0x10, 0x20, 0x30, 0x80}},
      {"X8R8G8B8 alpha is one",
       D3DFMT_X8R8G8B8,
       {0x30, 0x20, 0x10, 0x00},
       {0x10, 0x20, 0x30, 0xFF}},
      {"A1R5G5B5 opaque", D3DFMT_A1R5G5B5, Le16(0x8000 | 31 << 10 | 16), {255, 0, 132, 255}},
      {"A1R5G5B5 clear", D3DFMT_A1R5G5B5, Le16(31 << 5), {0, 255, 0, 0}},
      {"A4R4G4B4", D3DFMT_A4R4G4B4, Le16(0x8F30), {0xFF, 0x33, 0x00, 0x88}},
      {"R5G6B5", D3DFMT_R5G6B5, Le16(0xF800 | 32 << 5 | 31), {255, 130, 255, 255}},
      {"DXT5", D3DFMT_DXT5, dxt5, {255, 0, 0, 0x80}},
      {"DXT1", D3DFMT_DXT1, dxt1, {0, 255, 0, 255}},
      {"L8", D3DFMT_L8, {0x40}, {0x40, 0x40, 0x40, 255}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    IDirect3DTexture9* t = SolidTexture(k.format, k.texel);
    device->SetTexture(0, t);
    Fill(0xFFFFFFFF);
    Rgba c = At(20, 20);
    EXPECT_RGB(c, k.want.r, k.want.g, k.want.b);
    EXPECT_NEAR(c.a, k.want.a, 2);
    device->SetTexture(0, nullptr);
    t->Release();
  }
}

TEST_F(GlTextureTest, MipLevelsFollowMinificationAndMaxMipLevel) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 3, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  FillLevel(t, 0, {0, 0, 255, 0});  // red
  FillLevel(t, 1, {0, 255, 0, 0});  // green
  FillLevel(t, 2, {255, 0, 0, 0});  // blue
  device->SetTexture(0, t);
  struct Case {
    DWORD mip, maxLevel;
    int size;  // pixels the 16x16 texture is drawn on
    Rgba want;
  } cases[] = {{D3DTEXF_NONE, 0, 4, {255, 0, 0, 0}},  {D3DTEXF_POINT, 0, 16, {255, 0, 0, 0}},
               {D3DTEXF_POINT, 0, 8, {0, 255, 0, 0}}, {D3DTEXF_POINT, 0, 4, {0, 0, 255, 0}},
               {D3DTEXF_NONE, 1, 16, {0, 255, 0, 0}}, {D3DTEXF_POINT, 2, 16, {0, 0, 255, 0}}};
  for (const Case& k : cases) {
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, k.mip);
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, k.maxLevel);
    Quad(-0.5f, -0.5f, k.size - 0.5f, k.size - 0.5f, 0xFFFFFFFF);
    SCOPED_TRACE(testing::Message()
                 << "mip " << k.mip << " max " << k.maxLevel << " size " << k.size);
    EXPECT_RGB(At(1, 1), k.want.r, k.want.g, k.want.b);
  }
  device->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(GlTextureTest, LockRectUpdatesReachTheNextDraw) {
  IDirect3DTexture9* t = SolidTexture(D3DFMT_A8R8G8B8, {0, 0, 255, 255});
  device->SetTexture(0, t);
  PixelRect(0, 0, 8, 8, 0xFFFFFFFF);
  FillLevel(t, 0, {0, 255, 0, 255});
  // Same states: the draw may be merged with the first, yet must see the new texels.
  PixelRect(8, 0, 16, 8, 0xFFFFFFFF);
  // A partial lock changes only its rectangle.
  D3DLOCKED_RECT lr;
  RECT part{0, 0, 2, 4};
  ASSERT_EQ(t->LockRect(0, &lr, &part, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x)
      std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + 4 * x, "\xFF\x00\x00\xFF", 4);
  t->UnlockRect(0);
  Quad(15.5f, -0.5f, 19.5f, 3.5f, 0xFFFFFFFF);
  platform::Image f = Frame();
  EXPECT_EQ(f.Pixel(3, 3)[0], 255);
  EXPECT_EQ(f.Pixel(11, 3)[1], 255);
  EXPECT_EQ(f.Pixel(11, 3)[0], 0);
  EXPECT_EQ(f.Pixel(16, 1)[2], 255);  // left half now blue
  EXPECT_EQ(f.Pixel(19, 1)[1], 255);  // right half still green
  device->SetTexture(0, nullptr);
  t->Release();
}

// Only the locked rectangle is sent: what a wrong offset, pitch or level would spoil shows
// around it. Formats sent as they are, converted and decoded; a second level alone.
TEST_F(GlTextureTest, SubRectangleUpdatesLeaveTheRestIntact) {
  std::vector<std::uint8_t> dxtRed = {0x00, 0xF8, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> dxtBlue = {0x1F, 0x00, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    D3DFORMAT format;
    std::vector<std::uint8_t> before, after;
    Rgba was, now;
  } cases[] = {
      {"A8R8G8B8",
       D3DFMT_A8R8G8B8,
       {0, 0, 255, 255},
       {255, 0, 0, 255},
       {255, 0, 0, 0},
       {0, 0, 255, 0}},
      {"L8", D3DFMT_L8, {0x20}, {0xE0}, {0x20, 0x20, 0x20, 0}, {0xE0, 0xE0, 0xE0, 0}},
      {"DXT1", D3DFMT_DXT1, dxtRed, dxtBlue, {255, 0, 0, 0}, {0, 0, 255, 0}},
  };
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // 32x32 texels, two levels, drawn texel for pixel; level 1 shown by MAXMIPLEVEL.
    IDirect3DTexture9* t = SolidTexture(k.format, k.before, 32, 2);
    device->SetTexture(0, t);
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
    PixelRect(0, 0, 32, 32, 0xFFFFFFFF);
    // Rewrite texels [8, 16) x [12, 20) of level 0.
    RECT r{8, 12, 16, 20};
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, &r, 0), D3D_OK);
    bool blocks = k.format == D3DFMT_DXT1;
    UINT rows = blocks ? 2 : 8, perRow = blocks ? 2 : 8;
    for (UINT y = 0; y < rows; ++y)
      for (UINT x = 0; x < perRow; ++x)
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * k.after.size(),
                    k.after.data(), k.after.size());
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    PixelRect(0, 0, 32, 32, 0xFFFFFFFF);
    platform::Image f = Frame();
    auto rgb = [&](int x, int y) {
      return Rgba{f.Pixel(x, y)[0], f.Pixel(x, y)[1], f.Pixel(x, y)[2], 0};
    };
    EXPECT_RGB(rgb(8, 12), k.now.r, k.now.g, k.now.b);
    EXPECT_RGB(rgb(15, 19), k.now.r, k.now.g, k.now.b);
    for (auto [x, y] : {std::pair{7, 12}, {16, 12}, {8, 11}, {8, 20}, {0, 0}, {31, 31}, {12, 0}}) {
      SCOPED_TRACE(testing::Message() << "texel " << x << "," << y);
      EXPECT_RGB(rgb(x, y), k.was.r, k.was.g, k.was.b);
    }
    // Level 1 changed alone: level 0 keeps its texels.
    RECT r1{0, 0, 4, 4};
    ASSERT_EQ(t->LockRect(1, &lr, &r1, 0), D3D_OK);
    for (UINT y = 0; y < (blocks ? 1u : 4u); ++y)
      for (UINT x = 0; x < (blocks ? 1u : 4u); ++x)
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * k.after.size(),
                    k.after.data(), k.after.size());
    ASSERT_EQ(t->UnlockRect(1), D3D_OK);
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 1);
    PixelRect(32, 0, 48, 16, 0xFFFFFFFF);  // level 1 is 16x16
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
    PixelRect(0, 32, 32, 64, 0xFFFFFFFF);
    f = Frame();
    EXPECT_RGB(rgb(33, 1), k.now.r, k.now.g, k.now.b);
    EXPECT_RGB(rgb(40, 8), k.was.r, k.was.g, k.was.b);
    EXPECT_RGB(rgb(1, 33), k.was.r, k.was.g, k.was.b);
    EXPECT_RGB(rgb(10, 46), k.now.r, k.now.g, k.now.b);
    device->SetTexture(0, nullptr);
    t->Release();
  }
}

TEST_F(GlTextureTest, SamplersAddressAndFilter) {
  // Two texels: red then green.
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  DWORD texels[2] = {0xFFFF0000, 0xFF00FF00};
  std::memcpy(lr.pBits, texels, 8);
  t->UnlockRect(0);
  device->SetTexture(0, t);
  device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF0000FF);
  struct Case {
    DWORD address, filter;
    int x;
    Rgba want;
  } cases[] = {
      // Eight pixels showing u from 0 to 2.
      {D3DTADDRESS_WRAP, D3DTEXF_POINT, 5, {255, 0, 0, 0}},
      {D3DTADDRESS_CLAMP, D3DTEXF_POINT, 5, {0, 255, 0, 0}},
      {D3DTADDRESS_BORDER, D3DTEXF_POINT, 5, {0, 0, 255, 0}},
      {D3DTADDRESS_MIRROR, D3DTEXF_POINT, 4, {0, 255, 0, 0}},
      {D3DTADDRESS_CLAMP, D3DTEXF_POINT, 1, {255, 0, 0, 0}},
      // Linear filtering: pixel 1 samples a quarter of the way from the red centre to the green.
      {D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 1, {191, 64, 0, 0}},
  };
  for (const Case& k : cases) {
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, k.address);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, k.filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, k.filter);
    Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF, 0.5f, 2.0f, 1.0f);
    SCOPED_TRACE(testing::Message() << "address " << k.address << " filter " << k.filter);
    EXPECT_RGB(At(k.x, 3), k.want.r, k.want.g, k.want.b);
  }
  device->SetTexture(0, nullptr);
  t->Release();
}

// An anisotropic minification filter leaves a magnified texture as the linear filter draws it:
// Direct3D filters a magnified texel with the magnification filter alone.
TEST_F(GlTextureTest, AnisotropicMinificationLeavesMagnifiedTexturesLinear) {
  IDirect3DTexture9* t = TextureOf(
      16, 18, [](UINT x, UINT y) { return 0xFF000000u | (y * 14u) << 16 | (x * 16u) << 8; });
  device->SetTexture(0, t);
  device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 8);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  auto draw = [&](DWORD minFilter) {
    device->SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
    Quad(-0.5f, -0.5f, 49.5f, 63.5f, 0xFFFFFFFF);
    return Frame();
  };
  const platform::Image linear = draw(D3DTEXF_LINEAR);
  const platform::Image anisotropic = draw(D3DTEXF_ANISOTROPIC);
  for (int y = 0; y < 64; y += 3)
    for (int x = 0; x < 50; x += 7) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      EXPECT_NEAR(anisotropic.Pixel(x, y)[0], linear.Pixel(x, y)[0], 3);
      EXPECT_NEAR(anisotropic.Pixel(x, y)[1], linear.Pixel(x, y)[1], 3);
    }
  device->SetTexture(0, nullptr);
  t->Release();
}

// Screen-space pictures drawn larger than they are, as the menus draw theirs, show every texel
// row with an anisotropic minification filter too: one-texel green lines every ten rows of a
// red strip of 304 rows, 30 rows of it drawn 51 pixels high, stay in sight.
TEST_F(GlTextureTest, MagnifiedScreenPicturesKeepEveryRowUnderAnisotropicFiltering) {
  constexpr int kRows = 304;
  IDirect3DTexture9* t =
      TextureOf(64, kRows, [](UINT, UINT y) { return y % 10 == 8 ? 0xFF00FF00u : 0xFFFF0000u; });
  device->SetTexture(0, t);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 16);
  for (int v = 0; v + 30 <= 300; v += 30) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const float v0 = (v + 0.5f) / kRows, v1 = (v + 29.5f) / kRows;
    ScreenVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.5f / 64, v0},
                         {63.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 63.5f / 64, v0},
                         {-0.5f, 50.5f, 0.5f, 1, 0xFFFFFFFF, 0.5f / 64, v1},
                         {63.5f, 50.5f, 0.5f, 1, 0xFFFFFFFF, 63.5f / 64, v1}};
    device->SetFVF(kScreenFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex));
    const platform::Image frame = Frame();
    for (int line = 8; line < 30; line += 10) {
      // Where the line's centre falls: 29 texel steps span the 51 pixels.
      const int y = static_cast<int>(line * 51.0f / 29.0f);
      int greenest = 0;
      for (int dy = -1; dy <= 1; ++dy)
        greenest = std::max<int>(greenest, frame.Pixel(3, y + dy)[1]);
      EXPECT_GT(greenest, 160) << "row " << v + line;
    }
  }
  device->SetTexture(0, nullptr);
  t->Release();
}

}  // namespace
}  // namespace gltest
