/*
 * Checks the image codec, the D3DX texture calls, DXT5 block compression and the font against
 * files built in memory. Small builders lay out PNG, JPEG, BMP, TGA and DDS bytes, mostly from
 * kPicture; the tests decode them with DecodeImage or turn them into textures and compare the
 * resulting ARGB pixels. The failure tests patch the same bytes at fixed offsets, so a change to a
 * builder's layout must be carried into those offsets. Tests that need a device run on the
 * DeviceTest fixture and read texture memory back through LevelPixels.
 */
#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h needs FILE first
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <png.h>
// clang-format on

#include "platform/d3d9/test_device.h"
#include "platform/d3dx/d3dx9.h"
#include "platform/d3dx/image_codec.h"
#include "platform/d3dx/pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::d3d9::testing::DeviceTest;

// 3x2 test picture, ARGB, top row first.
const std::vector<std::uint32_t> kPicture = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                             0x80FFFFFF, 0xFF000000, 0x00123456};

// Stores the low byte first. It overwrites bytes that already exist and never grows the vector, so
// the buffer must reach at least at + 2 bytes.
void Put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = v & 255;
  b[at + 1] = (v >> 8) & 255;
}
// Same order for four bytes: 0x00112233 is stored as 33 22 11 00, which as a BMP palette entry
// reads blue, green, red, unused.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 255;
}

// EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
Bytes Png(const std::vector<std::uint32_t>& argb, UINT w, UINT h) {
  Bytes out;
  EXPECT_TRUE(platform::d3dx::EncodePng(argb, w, h, &out));
  return out;
}

Bytes RgbPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGB;
  const std::uint8_t rgb[] = {10, 20, 30, 40, 50, 60};
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the room needed in size; the second call then writes
  // the file and sets size to the bytes really used, hence the resize after it.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb, 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgb, 0, nullptr);
  out.resize(size);
  return out;
}

// Every pixel gets the same colour, so the lossy coding has no edges to smear and the decoded
// values stay within a few steps of r, g, b.
Bytes Jpeg(UINT w, UINT h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // As mem is null, libjpeg allocates the output buffer itself and leaves it to the caller to
  // free.
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so they are set after it, and the quality after them
  // because this call would reset it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(w * 3);
  for (UINT x = 0; x < w; ++x) row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
  // jpeg_write_scanlines advances next_scanline, which ends the loop; the same row buffer serves
  // for each line.
  while (cinfo.next_scanline < h) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // mem and size have their final values only once jpeg_finish_compress has run, and the copy must
  // come before the buffer is freed.
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

// 24-bit bottom-up BMP of kPicture (alpha dropped); rows padded to 12 bytes.
Bytes Bmp24() {
  // 14 bytes of file header, 40 of info header, then two rows of 3 * 3 = 9 bytes padded to a
  // multiple of four.
  Bytes b(54 + 2 * 12, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, 3);
  Put32(b, 22, 2);
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      std::uint32_t c = kPicture[y * 3 + x];
      // Picture row 0 goes last in the file: for y = 0, x = 1 the offset is 54 + 12 + 3 = 69. The
      // bytes of a pixel run blue, green, red.
      std::size_t at = 54 + (1 - y) * 12 + x * 3;
      b[at] = c & 255;
      b[at + 1] = (c >> 8) & 255;
      b[at + 2] = (c >> 16) & 255;
    }
  return b;
}

// 8-bit top-down BMP, 2x1, two palette colours.
Bytes Bmp8() {
  Bytes b(54 + 8 + 4, 0);
  b[0] = 'B';
  b[1] = 'M';
  // Pixels start after the headers and two 4-byte palette entries: 54 + 8 = 62. The single row of
  // two indices is padded to 4 bytes.
  Put32(b, 10, 62);
  Put32(b, 14, 40);
  Put32(b, 18, 2);
  // A negative height marks the rows as stored top to bottom.
  Put32(b, 22, static_cast<std::uint32_t>(-1));
  Put16(b, 26, 1);
  Put16(b, 28, 8);
  // The count of palette entries; the corruption test overwrites this field.
  Put32(b, 46, 2);
  Put32(b, 54, 0x00112233);
  Put32(b, 58, 0x00AABBCC);
  // The indices run against the palette order, so a reader that ignored them and copied entries in
  // sequence would fail the comparison.
  b[62] = 1;
  b[63] = 0;
  return b;
}

// 32-bit TGA of kPicture, bottom-up, optionally run-length coded.
Bytes Tga(bool rle) {
  Bytes b(18, 0);
  // Image type 2 is plain true colour, 10 its run-length coded form; the header is otherwise the
  // same for both.
  b[2] = rle ? 10 : 2;
  Put16(b, 12, 3);
  Put16(b, 14, 2);
  b[16] = 32;
  // Eight alpha bits; the bit for a top-left origin stays clear, which is why the rows below are
  // pushed from the bottom up.
  b[17] = 8;
  for (int y = 1; y >= 0; --y) {
    // With the top bit clear, the low seven bits hold the pixel count less one, so 2 stands for
    // three.
    if (rle) b.push_back(0x02);  // a literal packet of three pixels
    for (int x = 0; x < 3; ++x) {
      std::uint32_t c = kPicture[y * 3 + x];
      for (int i = 0; i < 4; ++i) b.push_back((c >> (8 * i)) & 255);
    }
  }
  return b;
}

// DDS of kPicture as 32-bit ARGB, or a 4x4 DXT5 DDS of a two-colour checker with two mips.
Bytes Dds(bool dxt5, std::vector<std::uint32_t>* checker = nullptr) {
  // The 4-byte magic plus the 124-byte header; pixel data starts at 128, an offset the tests below
  // rely on.
  Bytes b(128, 0);
  std::memcpy(b.data(), "DDS ", 4);
  Put32(b, 4, 124);
  Put32(b, 12, dxt5 ? 4 : 2);
  Put32(b, 16, dxt5 ? 4 : 3);
  Put32(b, 28, dxt5 ? 3 : 1);
  Put32(b, 76, 32);
  if (dxt5) {
    // This flag says that the four-character code at offset 84 gives the format. The other branch
    // sets the flags for RGB with alpha instead and describes the channels by bit count and masks.
    Put32(b, 80, 0x4);
    Put32(b, 84, D3DFMT_DXT5);
    std::vector<std::uint32_t> px(16);
    // Adding i / 4 shifts the pattern by one on each row: pixel 0 is half-transparent black,
    // pixels 1 and 4 are opaque white. Black and white fit 5:6:5 exactly and DXT5 stores its two
    // alpha end points in full, so the checker survives compression unchanged.
    for (int i = 0; i < 16; ++i) px[i] = (i + i / 4) % 2 ? 0xFFFFFFFFu : 0x80000000u;
    std::uint8_t block[16];
    platform::d3dx::CompressDxt5Block(px.data(), block);
    b.insert(b.end(), block, block + 16);
    // The 2x2 and 1x1 levels still take one whole 16-byte block each.
    b.insert(b.end(), 32, 0);  // the two smaller levels
    if (checker) *checker = px;
  } else {
    Put32(b, 80, 0x41);
    Put32(b, 88, 32);
    Put32(b, 92, 0xFF0000);
    Put32(b, 96, 0xFF00);
    Put32(b, 100, 0xFF);
    Put32(b, 104, 0xFF000000u);
    for (std::uint32_t c : kPicture)
      for (int i = 0; i < 4; ++i) b.push_back((c >> (8 * i)) & 255);
  }
  return b;
}

// Reads the whole file, pixels included. The EXPECT reports a refused file, and the caller's
// comparison then judges the returned pixels.
std::vector<std::uint32_t> Decode(const Bytes& file) {
  platform::d3dx::Image image;
  EXPECT_TRUE(platform::d3dx::DecodeImage(file.data(), file.size(), false, &image));
  return image.argb;
}

TEST(ImageCodecTest, DecodesEachFormat) {
  EXPECT_EQ(Decode(Png(kPicture, 3, 2)), kPicture);
  EXPECT_EQ(Decode(RgbPng()), (std::vector<std::uint32_t>{0xFF0A141E, 0xFF28323C}));
  std::vector<std::uint32_t> opaque = kPicture;
  // 24-bit files carry no alpha, so the expected pixels are opaque: 0x00123456 becomes 0xFF123456.
  for (auto& p : opaque) p |= 0xFF000000u;
  EXPECT_EQ(Decode(Bmp24()), opaque);
  EXPECT_EQ(Decode(Bmp8()), (std::vector<std::uint32_t>{0xFFAABBCC, 0xFF112233}));
  EXPECT_EQ(Decode(Tga(false)), kPicture);
  EXPECT_EQ(Decode(Tga(true)), kPicture);
  EXPECT_EQ(Decode(Dds(false)), kPicture);
  std::vector<std::uint32_t> checker;
  Bytes dxt = Dds(true, &checker);
  EXPECT_EQ(Decode(dxt), checker);
  auto jpeg = Decode(Jpeg(16, 8, 200, 100, 50));
  // 16 * 8 pixels. Without this check an empty result would pass the loop below untested.
  ASSERT_EQ(jpeg.size(), 128u);
  // The tolerance of 3 covers the rounding in JPEG's colour conversion and transform.
  for (std::uint32_t p : jpeg) {
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(int((p >> 16) & 255), 200, 3);
    EXPECT_NEAR(int((p >> 8) & 255), 100, 3);
    EXPECT_NEAR(int(p & 255), 50, 3);
  }
}

// A picture too large and varied to fit the worst-case room by luck: both ways of encoding
// give back every pixel, the fast one light compression but still a smaller file than raw.
TEST(ImageCodecTest, PngEncodesWholeEitherWay) {
  constexpr UINT kW = 301, kH = 97;
  std::vector<std::uint32_t> noise(kW * kH);
  // A fixed seed keeps the picture, and so any failure, the same on every run.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // One pixel in seven is pseudo-random, alpha included. The others are opaque and constant
    // along a row, 0xFF000000 in row 0 and 0xFF010203 in row 1, which leaves enough repetition for
    // even light compression to beat the raw size of 301 * 97 * 4 = 116788 bytes.
    noise[i] = i % 7 == 0 ? seed : 0xFF000000u | static_cast<std::uint32_t>(i / kW * 0x010203u);
  }
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "default");
    Bytes png;
    ASSERT_TRUE(platform::d3dx::EncodePng(noise, kW, kH, &png, fast));
    EXPECT_LT(png.size(), noise.size() * 4);
    EXPECT_EQ(Decode(png), noise);
  }
}

TEST(ImageCodecTest, CorruptAndTruncatedFilesFail) {
  Bytes png = Png(kPicture, 3, 2), jpeg = Jpeg(16, 16, 1, 2, 3), bmp = Bmp24(), tga = Tga(true),
        dds = Dds(true);
  // Replaces the four-character code that Dds wrote at offset 84 with a compression the decoder is
  // expected to refuse.
  Bytes ddsUnknown = dds;
  Put32(ddsUnknown, 84, MAKEFOURCC('A', 'T', 'I', '2'));
  Bytes badCrc = png;
  // The file ends with the 12-byte IEND chunk, preceded by the 4-byte checksum of the data chunk,
  // so 20 from the end is a data byte and the stored checksum no longer matches.
  badCrc[png.size() - 20] ^= 0xFF;  // inside the image data chunk
  Bytes hugeBmp = bmp;
  // Offset 18 is the width; the value lies far beyond kMaxImageSide.
  Put32(hugeBmp, 18, 0x7FFFFFFF);
  Bytes overlongRun = tga;
  // Offset 18 is the first packet header, directly after the TGA header.
  overlongRun[18] = 0xFF;  // a run of 128 pixels in a 6-pixel image
  Bytes badPalette = Bmp8();
  // An 8-bit index can reach 256 entries, so a palette of 300 is refused.
  Put32(badPalette, 46, 300);
  // headerBad: the header itself is wrong, so even the image information fails.
  const struct {
    const char* name;
    Bytes data;
    // A BMP with missing rows counts as a bad header here, while a TGA or DDS with missing pixel
    // data does not. Where this is false, the loop checks DecodeImage alone.
    bool headerBad;
  } cases[] = {
      {"png cut in half", Bytes(png.begin(), png.begin() + png.size() / 2), false},
      {"png bad crc", badCrc, false},
      {"jpeg cut", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3), false},
      {"jpeg header only", Bytes(jpeg.begin(), jpeg.begin() + 20), true},
      {"bmp missing rows", Bytes(bmp.begin(), bmp.end() - 5), true},
      {"bmp huge", hugeBmp, true},
      {"bmp palette too long", badPalette, true},
      {"tga missing pixels", Bytes(tga.begin(), tga.end() - 3), false},
      {"tga overlong run", overlongRun, false},
      {"dds missing blocks", Bytes(dds.begin(), dds.begin() + 130), false},
      {"dds other compression", ddsUnknown, true},
      {"garbage", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       true},
      {"empty", Bytes{}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::d3dx::Image image;
    EXPECT_FALSE(platform::d3dx::DecodeImage(c.data.data(), c.data.size(), false, &image));
    if (c.headerBad) {
      D3DXIMAGE_INFO info{};
      // An empty buffer is refused as a bad argument, not as bad data, so it has its own error
      // code.
      HRESULT expected = c.data.empty() ? D3DERR_INVALIDCALL : D3DXERR_INVALIDDATA;
      EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.data.data(), UINT(c.data.size()), &info),
                expected);
    }
  }
}

TEST(ImageCodecTest, ImageInfoReportsSizeAndFileFormat) {
  const struct {
    Bytes data;
    UINT w, h;
    D3DFORMAT format;
    D3DXIMAGE_FILEFORMAT file;
  } cases[] = {{Png(kPicture, 3, 2), 3, 2, D3DFMT_A8R8G8B8, D3DXIFF_PNG},
               {RgbPng(), 2, 1, D3DFMT_X8R8G8B8, D3DXIFF_PNG},
               {Jpeg(16, 8, 0, 0, 0), 16, 8, D3DFMT_X8R8G8B8, D3DXIFF_JPG},
               {Bmp24(), 3, 2, D3DFMT_R8G8B8, D3DXIFF_BMP},
               {Tga(false), 3, 2, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
               {Dds(true), 4, 4, D3DFMT_DXT5, D3DXIFF_DDS}};
  for (const auto& c : cases) {
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.data.data(), UINT(c.data.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, c.w);
    EXPECT_EQ(info.Height, c.h);
    EXPECT_EQ(info.Depth, 1u);
    // The DXT5 case has levels 4x4, 2x2 and 1x1. The count hangs on the file type, so a case with
    // a single-level DDS would need its own expected value.
    EXPECT_EQ(info.MipLevels, c.file == D3DXIFF_DDS ? 3u : 1u);
    EXPECT_EQ(info.Format, c.format);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    EXPECT_EQ(info.ImageFileFormat, c.file);
  }
  D3DXIMAGE_INFO info;
  // A null pointer is refused even though the size given is not zero.
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(nullptr, 10, &info), D3DERR_INVALIDCALL);
}

using D3DXTextureTest = DeviceTest;

// Reads the texture's stored bytes directly, without a lock, and gives ARGB for compressed levels
// too. The downcast needs a texture made by the project's own d3d9 device.
std::vector<std::uint32_t> LevelPixels(IDirect3DTexture9* tex, UINT level) {
  auto& m = static_cast<platform::d3d9::Texture*>(tex)->Level(level);
  std::vector<std::uint32_t> out;
  platform::d3dx::ReadPixels(m, RECT{0, 0, LONG(m.desc.Width), LONG(m.desc.Height)}, &out);
  return out;
}

TEST_F(D3DXTextureTest, CreatesTexturesAsTheGameAsks) {
  Bytes png = Png(kPicture, 3, 2);
  IDirect3DTexture9* tex = nullptr;
  D3DXIMAGE_INFO info{};
  // Size, format and a single level are given explicitly and match the file, so the pixels must
  // arrive unchanged.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                device, png.data(), UINT(png.size()), 3, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0, &info, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(info.Width, 3u);
  D3DSURFACE_DESC d;
  tex->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(LevelPixels(tex, 0), kPicture);
  tex->Release();

  // Default sizes round up to powers of two; default levels make the whole chain.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), UINT(png.size()), D3DX_DEFAULT,
                                                D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &tex),
            D3D_OK);
  tex->GetLevelDesc(0, &d);
  // Width 3 rounds up to 4, while 2 is already a power of two; the chain is then 4x2, 2x1 and 1x1,
  // three levels.
  EXPECT_EQ(d.Width, 4u);
  EXPECT_EQ(d.Height, 2u);
  EXPECT_EQ(tex->GetLevelCount(), 3u);
  tex->Release();

  // A colour key makes its pixels transparent black.
  Bytes tga = Tga(false);
  // The key equals pixel 1 of kPicture, alpha included. The NONPOW2 sizes keep the texture at 3x2,
  // so the indices checked below match the picture's.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, tga.data(), UINT(tga.size()),
                                                D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                D3DX_DEFAULT, 0xFF00FF00, nullptr, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(LevelPixels(tex, 0)[1], 0u);
  EXPECT_EQ(LevelPixels(tex, 0)[0], 0xFFFF0000u);
  tex->Release();

  // DXT5 blocks of the file's size are kept as stored.
  Bytes dds = Dds(true);
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, dds.data(), UINT(dds.size()), 4, 4, 1, 0,
                                                D3DFMT_DXT5, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3D_OK);
  // Bytes 128 to 143 are the level 0 block right after the header, compared in raw form rather
  // than as decoded pixels.
  EXPECT_TRUE(std::equal(dds.begin() + 128, dds.begin() + 144,
                         static_cast<platform::d3d9::Texture*>(tex)->Level(0).bytes.begin()));
  tex->Release();

  // The PNG signature and header chunk together take 33 bytes, so 30 cuts into the header chunk.
  Bytes broken(png.begin(), png.begin() + 30);
  // A non-null marker, so the null check below shows that the failing call itself cleared the
  // pointer.
  tex = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                device, broken.data(), UINT(broken.size()), 3, 2, 1, 0, D3DFMT_A8R8G8B8,
                D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(tex, nullptr);
}

TEST_F(D3DXTextureTest, CompressesToDxt5AndBack) {
  // 6x6: a partial block at the right and bottom edges; two colours and two alphas per block
  // survive exactly, a gradient within the format's precision.
  const UINT w = 6, h = 6;
  // Rows 0 to 3 alternate opaque white and transparent black. Rows 4 and 5 are opaque, with red
  // rising by 40 a column while blue falls by 40.
  std::vector<std::uint32_t> src(w * h);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x)
      src[y * w + x] = y < 4 ? ((x + y) % 2 ? 0xFFFFFFFFu : 0x00000000u)
                             : 0xFF000000u | ((x * 40) << 16) | ((y * 30) << 8) | (255 - x * 40);
  IDirect3DTexture9 *argb = nullptr, *dxt = nullptr, *back = nullptr;
  ASSERT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &argb, nullptr),
            D3D_OK);
  ASSERT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
  ASSERT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &back, nullptr),
            D3D_OK);
  D3DLOCKED_RECT lr;
  argb->LockRect(0, &lr, nullptr, 0);
  // Copied row by row because the texture's pitch may be larger than w * 4.
  for (UINT y = 0; y < h; ++y)
    std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &src[y * w], w * 4);
  argb->UnlockRect(0);

  IDirect3DSurface9 *s0, *s1, *s2;
  argb->GetSurfaceLevel(0, &s0);
  dxt->GetSurfaceLevel(0, &s1);
  back->GetSurfaceLevel(0, &s2);
  // Compresses s0 into s1; the next call expands s1 into s2, so the pixels read back have been
  // through both directions.
  ASSERT_EQ(
      D3DXLoadSurfaceFromSurface(s1, nullptr, nullptr, s0, nullptr, nullptr, D3DX_FILTER_NONE, 0),
      D3D_OK);
  ASSERT_EQ(
      D3DXLoadSurfaceFromSurface(s2, nullptr, nullptr, s1, nullptr, nullptr, D3DX_FILTER_NONE, 0),
      D3D_OK);
  auto out = LevelPixels(back, 0);
  for (UINT i = 0; i < w * h; ++i) {
    // i / w is the row, so this picks the four checker rows, which must come back exact.
    if (i / w < 4) {
      EXPECT_EQ(out[i], src[i]) << "pixel " << i;
      continue;
    }
    for (int s = 0; s < 32; s += 8)
      EXPECT_NEAR(int((out[i] >> s) & 255), int((src[i] >> s) & 255), 24)
          << "pixel " << i << " channel " << s;
  }
  // Left edge 2 is not a multiple of four, so the rectangle would split DXT5 blocks and the copy
  // is refused.
  RECT unaligned{2, 0, 6, 4};
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(s1, nullptr, &unaligned, s0, nullptr, &unaligned,
                                       D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  for (IUnknown* o :
       {static_cast<IUnknown*>(s0), static_cast<IUnknown*>(s1), static_cast<IUnknown*>(s2),
        static_cast<IUnknown*>(argb), static_cast<IUnknown*>(dxt), static_cast<IUnknown*>(back)})
    o->Release();
}

TEST(Dxt5Test, AlphaRampUsesTheEightValueForm) {
  std::uint32_t px[16], back[16];
  // Alphas run from 0 to 255 in steps of 17, so the block has sixteen distinct values for eight
  // palette entries.
  for (int i = 0; i < 16; ++i) px[i] = (static_cast<std::uint32_t>(i * 17) << 24) | 0x00808080u;
  std::uint8_t block[16];
  platform::d3dx::CompressDxt5Block(px, block);
  // The order of the end points is what selects the eight-value form when decoding.
  EXPECT_GT(block[0], block[1]);
  platform::d3dx::DecompressDxt5Block(block, back);
  // Palette entries lie at most 37 apart (255 / 7 rounded), so the nearest is at most 18 away. The
  // end points themselves are stored exactly, as the next two checks demand.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(int(back[i] >> 24), i * 17, 19);
  EXPECT_EQ(back[0] >> 24, 0u);
  EXPECT_EQ(back[15] >> 24, 255u);
}

TEST_F(D3DXTextureTest, SavesPngThatLoadsBack) {
  IDirect3DTexture9* tex = nullptr;
  Bytes png = Png(kPicture, 3, 2);
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), UINT(png.size()),
                                                D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3D_OK);
  ID3DXBuffer* buffer = nullptr;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_PNG, tex, nullptr), D3D_OK);
  const auto* p = static_cast<const std::uint8_t*>(buffer->GetBufferPointer());
  // The bytes are copied out of the buffer before it is released. kPicture has alphas of 0x80 and
  // 0, so this also shows that partial alpha survives saving.
  EXPECT_EQ(Decode(Bytes(p, p + buffer->GetBufferSize())), kPicture);
  EXPECT_EQ(buffer->Release(), 0u);
  EXPECT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_BMP, tex, nullptr), D3DERR_INVALIDCALL);
  tex->Release();
}

TEST_F(D3DXTextureTest, FontDrawsAsciiQuadsAndRestoresStates) {
  // Must be on before drawing, as the checks below read the recorded draws from state.
  state->SetRecording(true);
  ID3DXFont* font = nullptr;
  ASSERT_EQ(D3DXCreateFont(device, -16, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial", &font),
            D3D_OK);
  // Set before the font draws, so the GetFVF check at the end can tell a restored vertex format
  // from one left behind.
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  RECT r{100, 50, 400, 80};
  RECT calc = r;
  EXPECT_EQ(font->DrawText(nullptr, "Hi 1", -1, &calc, DT_CALCRECT, 0xFFFFFFFF), 16);
  // Four characters at 12 pixels each, the space included, from the left edge at 100. The
  // rectangle shrinks to 148 and nothing is drawn.
  EXPECT_EQ(calc.right, 100 + 4 * 12);
  EXPECT_TRUE(state->Draws().empty());

  EXPECT_EQ(font->DrawText(nullptr, "Hi 1", -1, &r, DT_LEFT | DT_TOP, 0xFF00FF00), 16);
  ASSERT_EQ(state->Draws().size(), 1u);
  const auto& rec = state->Draws()[0];
  EXPECT_EQ(rec.call.type, D3DPT_TRIANGLELIST);
  // Three visible characters, two triangles each.
  EXPECT_EQ(rec.call.primitiveCount, 6u);  // the space draws nothing
  EXPECT_EQ(rec.state->RenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
  EXPECT_NE(rec.state->textures[0], nullptr);
  float x0;
  D3DCOLOR colour;
  std::memcpy(&x0, state->Draws().Vertices(rec).data(), 4);
  // The colour follows 16 bytes of position data in the vertex.
  std::memcpy(&colour, state->Draws().Vertices(rec).data() + 16, 4);
  // Left edge 100 less the half pixel that lines texels up with pixel centres in Direct3D 9.
  EXPECT_EQ(x0, 99.5f);
  EXPECT_EQ(colour, 0xFF00FF00u);

  DWORD v, fvf;
  // Blending was on in the recorded draw and must be off again on the device.
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, DWORD(FALSE));
  device->GetFVF(&fvf);
  EXPECT_EQ(fvf, DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  // A non-null marker again: null can then come only from GetTexture.
  IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  device->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);

  EXPECT_EQ(font->OnLostDevice(), D3D_OK);
  EXPECT_EQ(font->OnResetDevice(), D3D_OK);
  EXPECT_EQ(font->Release(), 0u);
}

}  // namespace
