/*
 * Turns the one picture of a TIM2 file held in memory into Direct3D textures and a GS-style
 * texture word. ReadTim2Picture checks the header and locates pixels and CLUT as pointers into the
 * file bytes, so those bytes must outlive the Tim2Picture. The upload functions then work out
 * block sizes and the texture id, hand the picture to the shared g_TextureRegistry and pack the
 * word from a picture part and a CLUT part. The texture builders work apart from that path: they
 * convert pixels into a scratch buffer from a pool, write them to a locked texture and optionally
 * swap it for a DXT5 copy.
 */
#include "core/draw/tim2_images.h"

#include <algorithm>
#include <cstring>

#include "core/byte_fields.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "platform/d3dx/d3dx9tex.h"

namespace {

// Sizes and offsets in the picture header count from the end of these 16 bytes, not from the start
// of the file.
constexpr std::size_t kFileHeaderBytes = 16;
// The picture header fields read here; the GS register words after them are not.
constexpr std::size_t kPictureFieldBytes = 24;

// Block and page sizes in pixels; each page side is a whole multiple of the block side, so
// rounding to pages still gives whole blocks.
struct GsGeometry {
  std::uint32_t blockWidth, blockHeight, pageWidth, pageHeight;
};
GsGeometry GeometryOf(std::uint32_t pixelFormat) {
  switch (pixelFormat) {
    case kPsm16:
      return {16, 8, 64, 64};
    case kPsm8:
      return {16, 16, 128, 64};
    case kPsm4:
      return {32, 16, 128, 128};
    // kPsm32 and kPsm24 share this geometry, and an unknown format falls here too.
    default:
      return {8, 8, 64, 32};
  }
}

// The result is 64-bit so that the doubling can pass 2^31 and end for any 32-bit input. 0 and 1
// give 2, 5 gives 8, 8 stays 8.
std::uint64_t NextPow2AtLeast2(std::uint32_t v) {
  std::uint64_t p = 2;
  while (p < v) p <<= 1;
  return p;
}

bool IsIndexed(std::uint32_t pixelFormat) { return pixelFormat == kPsm8 || pixelFormat == kPsm4; }

// Repeats the top three bits at the bottom so that the full range is reached: 31 gives 255 and 16
// gives 132, where a plain shift would stop at 248.
std::uint8_t Expand5(std::uint32_t v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); }

}  // namespace

std::uint32_t Tim2PixelFormat(std::uint8_t imageType) {
  switch (imageType) {
    case kTim2Image16:
      return kPsm16;
    case kTim2Image24:
      return kPsm24;
    case kTim2Image32:
      return kPsm32;
    case kTim2Image4:
      return kPsm4;
    case kTim2Image8:
      return kPsm8;
    // 0 cannot signal failure because it is kPsm32, hence 0xFF.
    default:
      return 0xFF;
  }
}

std::uint64_t Tim2PixelBytes(std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height) {
  // Widened before the multiplication, so large sizes do not wrap and slip under the size check in
  // ReadTim2Picture.
  const std::uint64_t texels = std::uint64_t{width} * height;
  switch (pixelFormat) {
    case kPsm32:
      return texels * 4;
    case kPsm24:
      return texels * 3;
    case kPsm16:
      return texels * 2;
    case kPsm8:
      return texels;
    case kPsm4:
      // Rows are not padded to whole bytes: 3 x 3 pixels are 9 nibbles in 5 bytes. ExpandIndices4
      // relies on the same packing.
      return (texels + 1) / 2;
    default:
      return 0;
  }
}

// Fills *out only on success. Zero width or height passes here, since such a picture needs no
// pixel bytes; CreatePictureTexture is where it is turned away.
bool ReadTim2Picture(const void* file, std::size_t size, Tim2Picture* out) {
  const auto* f = static_cast<const std::uint8_t*>(file);
  // The fields below reach byte 39 of the file, so 40 bytes must exist before any of them is read.
  if (!f || size < kFileHeaderBytes + kPictureFieldBytes) return false;
  if (std::memcmp(f, "TIM2", 4) != 0 || f[4] != 4 || f[5] != 0 || ReadLe16(f + 6) != 1) return false;
  const std::uint8_t* h = f + kFileHeaderBytes;
  Tim2Picture p{};
  p.totalSize = ReadLe32(h);
  p.clutSize = ReadLe32(h + 4);
  p.imageSize = ReadLe32(h + 8);
  p.headerSize = ReadLe16(h + 12);
  p.clutColours = ReadLe16(h + 14);
  p.pictureFormat = h[16];
  p.mipmapCount = h[17];
  p.clutType = h[18];
  p.imageType = h[19];
  p.width = ReadLe16(h + 20);
  p.height = ReadLe16(h + 22);
  const std::uint32_t format = Tim2PixelFormat(p.imageType);
  if (format == 0xFF) return false;
  const std::uint64_t available = size - kFileHeaderBytes;
  // The sum is 64-bit because imageSize may be near 2^32 and a wrapped end would pass the next
  // test. With a 48-byte header and 16 bytes of pixels it is 64, which puts the CLUT at file
  // offset 80.
  const std::uint64_t imageEnd = std::uint64_t{p.headerSize} + p.imageSize;
  if (imageEnd > available) return false;
  if (Tim2PixelBytes(format, p.width, p.height) > p.imageSize) return false;
  p.image = h + p.headerSize;
  p.clut = h + imageEnd;
  // A CLUT cut short by the end of the file does not fail the read. clutBytes is what is really
  // there, and users of the palette must test against it rather than clutSize.
  p.clutBytes = std::min<std::uint64_t>(p.clutSize, available - imageEnd);
  *out = p;
  return true;
}

// Returns all zeros for a picture without indices or with a CLUT type other than the two handled,
// so a caller sees no palettes and an empty CLUT word.
Tim2ClutInfo DescribeTim2Clut(const Tim2Picture& picture) {
  Tim2ClutInfo info{};
  if (picture.imageType != kTim2Image4 && picture.imageType != kTim2Image8) return info;
  const std::uint32_t entries = picture.imageType == kTim2Image4 ? 16 : 256;
  std::uint32_t high = 0;
  switch (picture.clutType & 0x3F) {
    case kTim2Clut16:
      // A quadword is 16 bytes and holds eight 16-bit entries: 256 entries take 32 quadwords, 16
      // entries take 2.
      info.quadwordsPerPalette = entries / 8;
      high = 0x80100000;
      break;
    case kTim2Clut32:
      // Four 32-bit entries fit a quadword, so 256 entries take 64.
      info.quadwordsPerPalette = entries / 4;
      high = 0x80000000;
      break;
    default:
      return info;
  }
  info.entriesPerPalette = entries;
  // Only whole palettes count: 300 colours of an 8-bit picture give 1, and fewer than 256 give 0
  // although the word is still set.
  info.paletteCount = picture.clutColours / entries;
  info.word = MakeTextureWord(Tim2PixelFormat(picture.imageType) << 20, high);
  return info;
}

std::uint64_t MergeTim2Tex0(std::uint64_t pictureWord, std::uint64_t clutWord) {
  constexpr std::uint32_t kFormatBits = 0x3Fu << 20;
  // The pixel format is taken out of the picture's low word before the CLUT part's is put in, so
  // the two values are never mixed by the OR.
  const std::uint32_t low =
      (GetTextureWordLow(pictureWord) & ~kFormatBits) | (GetTextureWordLow(clutWord) & kFormatBits);
  const std::uint32_t high =
      (GetTextureWordHigh(pictureWord) & 0x1F) | (GetTextureWordHigh(clutWord) & ~0x1Fu);
  return MakeTextureWord(low, high);
}

// Grows a rectangle from one block, doubling width and height in turn with width first, until it
// covers the picture. An 8-bit picture of 100 x 50 goes 16x16, 32x16, 32x32, 64x32, 64x64, 128x64
// and returns 8 * 4 = 32 blocks. A size of 0 still gives one block.
std::uint32_t GsImageBlockCount(std::uint32_t pixelFormat, std::uint32_t* width,
                                std::uint32_t* height) {
  const GsGeometry g = GeometryOf(pixelFormat);
  std::uint64_t w = g.blockWidth, h = g.blockHeight;
  bool widen = true;
  while (w < *width || h < *height) {
    (widen ? w : h) *= 2;
    widen = !widen;
    // Once either side outgrows a page, the doubling is dropped and both sides are rounded up to
    // whole pages from the requested size. An 8-bit 16 x 128 picture reaches 128x128 this way, as
    // its page is only 64 high.
    if (w > g.pageWidth || h > g.pageHeight) {
      w = (std::uint64_t{*width} + g.pageWidth - 1) / g.pageWidth * g.pageWidth;
      h = (std::uint64_t{*height} + g.pageHeight - 1) / g.pageHeight * g.pageHeight;
      break;
    }
  }
  *width = static_cast<std::uint32_t>(w);
  *height = static_cast<std::uint32_t>(h);
  return static_cast<std::uint32_t>(w / g.blockWidth * (h / g.blockHeight));
}

// The requested size steers only the id, the word and *endBlock; the registry gets the picture
// itself and is not told the size. The word is built the same way whatever comes of the upload.
std::uint64_t UploadTim2Picture(const Tim2Picture& picture, std::uint32_t x, std::uint32_t y,
                                std::uint32_t width, std::uint32_t height, std::uint32_t block,
                                std::uint32_t* endBlock, std::uint32_t paletteCount,
                                std::uint32_t paletteQuadwords, bool dxt5) {
  const std::uint32_t format = Tim2PixelFormat(picture.imageType);
  // Must come before the buffer width and the size fields, because it replaces width and height
  // with the rounded ones they are computed from.
  const std::uint32_t blocks = GsImageBlockCount(format, &width, &height);
  const std::uint32_t bufferWidth = GetBufferWidthUnits(format, width);
  const std::uint32_t used = blocks > 2 ? blocks / 2 : blocks;
  // The sum is 64-bit so that a large y cannot wrap before the mask. Different block, x and y can
  // give the same id: x values 0 to 63 all add 0.
  const std::uint32_t id = static_cast<std::uint32_t>(
      (block + std::uint64_t{bufferWidth} * y / 64 + x / 64) & kTextureIdMask);
  g_TextureRegistry.UploadPicture(picture, id, paletteCount, paletteQuadwords, dxt5);
  // The height exponent straddles the two words: its low 2 bits go to bits 30-31 of the low word,
  // the rest to the bottom of the high word. A value of 6 splits into 2 and 1.
  const std::uint32_t th = CeilLog2Capped(height);
  const std::uint32_t low = id | (bufferWidth & 0x3F) << 14 | (format & 0x3F) << 20 |
                            CeilLog2Capped(width) << 26 | (th & 3) << 30;
  if (endBlock) *endBlock = block + used;
  return MakeTextureWord(low, th >> 2 | kTex0HighAlphaBit);
}

// The picture and CLUT parts can be skipped separately. *endBlock is left untouched when the file
// is refused or the picture part is skipped, so a caller should set it beforehand.
std::uint64_t UploadTim2Image(const void* file, std::size_t size, std::uint32_t x, std::uint32_t y,
                              std::uint32_t width, std::uint32_t height, std::uint32_t imageBlock,
                              std::uint32_t clutBlock, std::uint32_t* endBlock, std::uint32_t,
                              bool dxt5) {
  Tim2Picture picture;
  if (!ReadTim2Picture(file, size, &picture)) return 0;
  // One zero is enough to replace both values, so a caller cannot fix one side and leave the other
  // to the file.
  if (width == 0 || height == 0) {
    width = picture.width;
    height = picture.height;
  }
  Tim2ClutInfo clut{};
  // Skipping the CLUT leaves paletteCount 0, which also makes the size test below pass, as nothing
  // is claimed.
  if (clutBlock < kGsBlockLimit && (picture.clutType & 0x3F)) clut = DescribeTim2Clut(picture);
  // Every palette the colour count claims lies in the CLUT data, or the picture is refused:
  // a variant without its palette would be a hole that a later selection falls into.
  if (std::uint64_t{clut.paletteCount} * clut.quadwordsPerPalette * 16 > picture.clutBytes)
    return 0;
  // Stays 0 when the picture part is skipped, including for a picture whose mipmap count is not 1;
  // the result then carries the CLUT part alone.
  std::uint64_t pictureWord = 0;
  if (imageBlock < kGsBlockLimit && picture.mipmapCount == 1)
    pictureWord = UploadTim2Picture(picture, x, y, width, height, imageBlock, endBlock,
                                    clut.paletteCount, clut.quadwordsPerPalette, dxt5);
  return MergeTim2Tex0(pictureWord, clut.word);
}

std::uint64_t LoadTim2Texture(const void* file, std::size_t size, std::uint32_t imageBlock,
                              std::uint32_t clutBlock, std::uint32_t* endBlock,
                              std::uint32_t reserved, bool dxt5) {
  // Zero sizes select the picture's own, and x and y of 0 make the texture id the masked
  // imageBlock.
  return UploadTim2Image(file, size, 0, 0, 0, 0, imageBlock, clutBlock, endBlock, reserved, dxt5);
}

// --- converters

void ConvertPixels32(const std::uint8_t* source, std::uint32_t* scratch, std::uint32_t width,
                     std::uint32_t height, std::uint32_t n) {
  // Source rows are packed at width pixels while scratch rows start n pixels apart, so the two
  // offsets are computed separately. Alpha is not rescaled here as it is in ExpandPalette: a
  // stored 0x80 stays 0x80.
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = source + std::uint64_t{y} * width * 4;
    std::uint32_t* d = scratch + std::uint64_t{y} * n;
    for (std::uint32_t x = 0; x < width; ++x, s += 4)
      d[x] = static_cast<std::uint32_t>(s[3]) << 24 | s[0] << 16 | s[1] << 8 | s[2];
  }
}

void ConvertPixels24(const std::uint8_t* source, std::uint32_t* scratch, std::uint32_t width,
                     std::uint32_t height, std::uint32_t n) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = source + std::uint64_t{y} * width * 3;
    std::uint32_t* d = scratch + std::uint64_t{y} * n;
    for (std::uint32_t x = 0; x < width; ++x, s += 3)
      d[x] = 0xFF000000u | s[0] << 16 | s[1] << 8 | s[2];
  }
}

void ConvertPixels16(const std::uint8_t* source, std::uint16_t* scratch, std::uint32_t width,
                     std::uint32_t height, std::uint32_t n) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = source + std::uint64_t{y} * width * 2;
    std::uint16_t* d = scratch + std::uint64_t{y} * n;
    for (std::uint32_t x = 0; x < width; ++x, s += 2) {
      const std::uint32_t v = ReadLe16(s);
      // 0x83E0 keeps the alpha bit and the middle colour where they are. Pure red 0x001F becomes
      // 0x7C00.
      d[x] = static_cast<std::uint16_t>((v & 0x83E0) | (v & 0x1F) << 10 | (v >> 10 & 0x1F));
    }
  }
}

void CopyIndices8(const std::uint8_t* source, std::uint8_t* scratch, std::uint32_t width,
                  std::uint32_t height, std::uint32_t n) {
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(scratch + std::uint64_t{y} * n, source + std::uint64_t{y} * width, width);
}

void ExpandIndices4(const std::uint8_t* source, std::uint8_t* scratch, std::uint32_t width,
                    std::uint32_t height, std::uint32_t n) {
  // Counts pixels across the whole picture and is not reset per row. With width 3 the second row
  // starts at k = 3, the high nibble of byte 1. A byte 0x21 yields index 1, then 2.
  std::uint64_t k = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* d = scratch + std::uint64_t{y} * n;
    for (std::uint32_t x = 0; x < width; ++x, ++k) {
      const std::uint8_t b = source[k / 2];
      d[x] = (k & 1) ? b >> 4 : b & 0xF;
    }
  }
}

// Reads 256 or 16 entries of 4 bytes whatever the indices use, so the palette must be complete;
// CreatePictureTexture checks that before calling.
void ExpandPalette(std::uint8_t* locked, std::int64_t pitch, std::uint32_t rows,
                   const std::uint8_t* palette, std::uint32_t pixelFormat,
                   const std::uint8_t* indices, std::uint32_t n, std::uint32_t width) {
  // Texels of the palette in device order; alpha 0x80 (the GS's one) becomes 0xFF.
  std::uint32_t texel[256];
  const std::uint32_t entries = pixelFormat == kPsm8 ? 256 : 16;
  for (std::uint32_t k = 0; k < entries; ++k) {
    const std::uint8_t* e = palette + k * 4;
    // Scales 0x80 to 255 and 0x40 to 127; stored values above 0x80 would exceed a byte and are
    // capped.
    const std::uint32_t a = std::min<std::uint32_t>(255, e[3] * 255u >> 7);
    texel[k] = a << 24 | e[0] << 16 | e[1] << 8 | e[2];
  }
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* s = indices + std::uint64_t{y} * n;
    auto* d = reinterpret_cast<std::uint32_t*>(locked + y * pitch);
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t k = s[x];
      // Index 8 reads entry 16, 16 reads 8, and 0x0F reads 0x17; indices with both bits equal are
      // unchanged. 4-bit indices skip this, since their 16 entries are in plain order.
      if (pixelFormat == kPsm8) k = (k & ~0x18u) | (k & 0x08) << 1 | (k & 0x10) >> 1;
      // The mask keeps a 4-bit lookup inside the 16 entries that were filled; the rest of the
      // table is uninitialised.
      d[x] = texel[k & (entries - 1)];
    }
  }
}

void CopyRowsToTexture(std::uint8_t* locked, std::int64_t pitch, std::uint32_t rows,
                       const std::uint32_t* scratch, std::uint32_t n, std::uint32_t width) {
  // Copied row by row because the locked pitch is in bytes and set by the device, while the
  // scratch stride is n pixels.
  for (std::uint32_t y = 0; y < rows; ++y)
    std::memcpy(locked + y * pitch, scratch + std::uint64_t{y} * n, std::size_t{width} * 4);
}

void CopyRows16ToTexture(std::uint8_t* locked, std::int64_t pitch, std::uint32_t rows,
                         const std::uint16_t* scratch, std::uint32_t n, std::uint32_t width) {
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint16_t* s = scratch + std::uint64_t{y} * n;
    auto* d = reinterpret_cast<std::uint32_t*>(locked + y * pitch);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t v = s[x];
      // 0xFC00 becomes opaque red 0xFFFF0000; the same colour without bit 15 has alpha 0.
      d[x] = (v & 0x8000 ? 0xFF000000u : 0) | Expand5(v >> 10 & 31) << 16 |
             Expand5(v >> 5 & 31) << 8 | Expand5(v & 31);
    }
  }
}

// Writes entries * 4 bytes to out. 0x801F becomes FF 00 00 80, and ExpandPalette later scales that
// 0x80 to full alpha.
void WidenClut16(const std::uint8_t* source, std::uint32_t entries, std::uint8_t* out) {
  for (std::uint32_t k = 0; k < entries; ++k) {
    const std::uint32_t v = ReadLe16(source + k * 2);
    out[k * 4] = Expand5(v & 31);
    out[k * 4 + 1] = Expand5(v >> 5 & 31);
    out[k * 4 + 2] = Expand5(v >> 10 & 31);
    out[k * 4 + 3] = v & 0x8000 ? 0x80 : 0;
  }
}

// Takes over the caller's reference. On success the original is released and the copy returned; on
// any failure the original comes back still owned by the caller. The caller must go on with the
// returned pointer and drop the old one.
IDirect3DTexture9* CompressTextureToDxt5(IDirect3DDevice9* device, IDirect3DTexture9* texture) {
  D3DSURFACE_DESC desc;
  if (FAILED(texture->GetLevelDesc(0, &desc))) return texture;
  IDirect3DTexture9* dxt = nullptr;
  if (FAILED(device->CreateTexture(desc.Width, desc.Height, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED,
                                   &dxt, nullptr)))
    return texture;  // the uncompressed texture shows the same picture
  IDirect3DSurface9 *from = nullptr, *to = nullptr;
  // Both pointers start as null and each step runs only if the one before succeeded, so the
  // clean-up can release just what was obtained.
  HRESULT hr = texture->GetSurfaceLevel(0, &from);
  if (SUCCEEDED(hr)) hr = dxt->GetSurfaceLevel(0, &to);
  if (SUCCEEDED(hr))
    hr = D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE,
                                    0);
  // A level surface keeps its texture alive, so both are given back before either texture is
  // released.
  if (from) from->Release();
  if (to) to->Release();
  if (FAILED(hr)) {
    dxt->Release();
    return texture;
  }
  texture->Release();
  return dxt;
}

// The length of pixels is not passed, so the caller must guarantee Tim2PixelBytes of data, as
// ReadTim2Picture does for its pictures. The caller owns the texture put in *out.
void CreatePictureTexture(IDirect3DDevice9* device, Pool* scratchPool, const std::uint8_t* pixels,
                          std::uint32_t width, std::uint32_t height, std::uint32_t pixelFormat,
                          const std::uint8_t* palette, std::size_t paletteBytes, bool dxt5,
                          IDirect3DTexture9** out) {
  *out = nullptr;
  if (!device || !scratchPool || !pixels || width == 0 || height == 0) return;
  const std::uint64_t n = NextPow2AtLeast2(width), m = NextPow2AtLeast2(height);
  std::uint64_t bytes;
  // Sizes the scratch buffer and rejects unknown formats and short palettes before anything is
  // allocated, so these exits have nothing to free. A 16-bit 100 x 50 picture needs 128 * 64 * 2 =
  // 16384 bytes.
  switch (pixelFormat) {
    case kPsm32:
    case kPsm24:
      bytes = n * m * 4;
      break;
    case kPsm16:
      bytes = n * m * 2;
      break;
    case kPsm8:
    case kPsm4:
      bytes = (n * m + 15) & ~std::uint64_t{15};
      // Palettes are 32-bit entries by now: 256 * 4 = 1024 bytes or 16 * 4 = 64.
      if (!palette || paletteBytes < (pixelFormat == kPsm8 ? 1024u : 64u)) return;
      break;
    default:
      return;
  }
  void* buffer = AllocPoolAligned(scratchPool, 128, bytes);
  if (!buffer) return;
  std::memset(buffer, 0, bytes);
  const auto rowLength = static_cast<std::uint32_t>(n);
  IDirect3DTexture9* texture = nullptr;
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                      &texture, nullptr)) &&
      SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
    auto* rows = static_cast<std::uint8_t*>(locked.pBits);
    switch (pixelFormat) {
      case kPsm32:
        ConvertPixels32(pixels, static_cast<std::uint32_t*>(buffer), width, height, rowLength);
        CopyRowsToTexture(rows, locked.Pitch, height, static_cast<std::uint32_t*>(buffer),
                          rowLength, width);
        break;
      case kPsm24:
        ConvertPixels24(pixels, static_cast<std::uint32_t*>(buffer), width, height, rowLength);
        CopyRowsToTexture(rows, locked.Pitch, height, static_cast<std::uint32_t*>(buffer),
                          rowLength, width);
        break;
      case kPsm16:
        ConvertPixels16(pixels, static_cast<std::uint16_t*>(buffer), width, height, rowLength);
        CopyRows16ToTexture(rows, locked.Pitch, height, static_cast<std::uint16_t*>(buffer),
                            rowLength, width);
        break;
      case kPsm8:
        CopyIndices8(pixels, static_cast<std::uint8_t*>(buffer), width, height, rowLength);
        ExpandPalette(rows, locked.Pitch, height, palette, pixelFormat,
                      static_cast<std::uint8_t*>(buffer), rowLength, width);
        break;
      case kPsm4:
        ExpandIndices4(pixels, static_cast<std::uint8_t*>(buffer), width, height, rowLength);
        ExpandPalette(rows, locked.Pitch, height, palette, pixelFormat,
                      static_cast<std::uint8_t*>(buffer), rowLength, width);
        break;
    }
    // Unlocked before compression, which reads the level through its surface.
    texture->UnlockRect(0);
    *out = dxt5 ? CompressTextureToDxt5(device, texture) : texture;
  } else if (texture) {
    // The texture was created but could not be locked, so it is dropped and *out stays null.
    texture->Release();
  }
  // Reached after success and device failure alike, so the scratch block does not outlive the
  // call.
  FreePoolBlock(scratchPool, buffer);
}

void CreateTim2PictureTexture(IDirect3DDevice9* device, Pool* scratch, const Tim2Picture& picture,
                              IDirect3DTexture9** out, const std::uint8_t* palette,
                              std::size_t paletteBytes, bool dxt5) {
  *out = nullptr;
  const std::uint32_t format = Tim2PixelFormat(picture.imageType);
  // Room for the larger palette. It may live on the stack because the colours are resolved into
  // the texture before CreatePictureTexture returns.
  std::uint8_t widened[256 * 4];
  if (IsIndexed(format) && (picture.clutType & 0x3F) == kTim2Clut16) {
    const std::uint32_t entries = format == kPsm8 ? 256 : 16;
    // Checks the 16-bit size, 512 or 32 bytes, before reading. The later check in
    // CreatePictureTexture sees only the widened size and could not notice a short source.
    if (!palette || paletteBytes < entries * 2) return;
    WidenClut16(palette, entries, widened);
    palette = widened;
    paletteBytes = entries * 4;
  }
  CreatePictureTexture(device, scratch, picture.image, picture.width, picture.height, format,
                       palette, paletteBytes, dxt5, out);
}
