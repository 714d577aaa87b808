/*
 * Turns image files held in memory into 32-bit ARGB pixels, top row first, and writes such pixels
 * back out as PNG. DecodeImage picks a decoder by the leading bytes, and each decoder checks the
 * dimensions against the shared limits before it allocates pixels. With headerOnly set, a decoder
 * stops once the size and formats are filled in. A decoder that fails leaves argb empty, but the
 * size and format fields may already be set, so callers have to go by the return value.
 */
#include "platform/d3dx/image_codec.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE first
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <png.h>
// clang-format on

#include "platform/d3dx/pixels.h"

namespace platform::d3dx {
namespace {

// The arguments are 64 bits wide and the sides are checked first, so the product cannot wrap
// around.
bool SizeAcceptable(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

// Reads little-endian values: the bytes 0x80 0x02 give 0x280 = 640.
std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  // The top byte is widened before the shift, because a byte of 0x80 or more would otherwise run
  // into the sign bit of an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// PNG ---------------------------------------------------------------------------------------

bool DecodePng(const std::uint8_t* data, std::size_t size, bool headerOnly, Image* out) {
  // libpng's simplified API wants the structure zeroed and its version set before the first call.
  // Once reading has begun, each way out frees it.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  if (!SizeAcceptable(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  out->width = image.width;
  out->height = image.height;
  // Has to be read before image.format is overwritten below, since that replaces the file's own
  // format with the wanted one.
  out->format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  out->fileFormat = D3DXIFF_PNG;
  if (headerOnly) {
    png_image_free(&image);
    return true;
  }
  image.format = PNG_FORMAT_BGRA;  // little-endian ARGB words
  out->argb.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  // A row stride of 0 means tightly packed rows, top row first. No background colour is needed
  // because the alpha channel is kept.
  bool ok = png_image_finish_read(&image, nullptr, out->argb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok) out->argb.clear();
  return ok;
}

// JPEG --------------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: JpegFail gets a pointer to mgr and casts it to the whole
  // JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that its error handler does not return, so this jumps back to the setjmp in
// DecodeJpeg. The jump runs no destructors on its way.
void JpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// Warnings (a premature end of data, a corrupt marker) make the file corrupt here: libjpeg
// would go on and return grey where the data is missing.
void JpegWarning(j_common_ptr cinfo, int level) {
  // Warnings have level -1; trace messages start at 0 and are dropped.
  if (level < 0) JpegFail(cinfo);
}

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, bool headerOnly, Image* out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegWarning;
  // Everything touched after the jump lives outside this frame's registers.
  std::vector<std::uint8_t>* row = new std::vector<std::uint8_t>();
  // Returns 0 when first called and 1 after a jump from JpegFail. It must come before the libjpeg
  // calls, which may fail from the first one on. row is not reassigned after this point, so it
  // still holds its value here and can be deleted.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete row;
    out->argb.clear();
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg has no conversion from CMYK or YCCK to RGB. Refusing them here makes a header query
  // and a full decode give the same answer.
  if (!SizeAcceptable(cinfo.image_width, cinfo.image_height) ||
      (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)) {
    jpeg_destroy_decompress(&cinfo);
    delete row;
    return false;
  }
  out->width = cinfo.image_width;
  out->height = cinfo.image_height;
  out->format = D3DFMT_X8R8G8B8;
  out->fileFormat = D3DXIFF_JPG;
  if (!headerOnly) {
    // Must be set between reading the header and starting to decompress. Grey files are expanded
    // as well, so a row has 3 bytes per pixel.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    row->resize(static_cast<std::size_t>(cinfo.output_width) * 3);
    out->argb.assign(static_cast<std::size_t>(out->width) * out->height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[1] = {row->data()};
      JDIMENSION y = cinfo.output_scanline;
      if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
      std::uint32_t* dst = out->argb.data() + static_cast<std::size_t>(y) * out->width;
      for (UINT x = 0; x < out->width; ++x) {
        const std::uint8_t* p = row->data() + 3 * x;
        dst[x] = 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
      }
    }
    // If the loop ended early, libjpeg reports an error here, which leads to the setjmp branch.
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  delete row;
  return true;
}

// BMP ---------------------------------------------------------------------------------------

bool DecodeBmp(const std::uint8_t* d, std::size_t size, bool headerOnly, Image* out) {
  // 54 bytes are the 14-byte file header plus the smallest accepted info header of 40. The check
  // also keeps size - 14 below from wrapping.
  if (size < 54 || d[0] != 'B' || d[1] != 'M') return false;
  std::uint32_t dataOffset = U32(d + 10), headerSize = U32(d + 14);
  if (headerSize < 40 || headerSize > size - 14) return false;
  std::int32_t width = static_cast<std::int32_t>(U32(d + 18)),
               height = static_cast<std::int32_t>(U32(d + 22));
  std::uint32_t bpp = U16(d + 28), compression = U32(d + 30), colours = U32(d + 46);
  bool topDown = height < 0;
  // A negative height marks rows stored from the top down. It is widened before negation because
  // the lowest 32-bit value has no positive counterpart.
  std::uint64_t h = topDown ? -static_cast<std::int64_t>(height) : height;
  if (width <= 0 || !SizeAcceptable(width, h) || compression != 0) return false;
  if (bpp != 8 && bpp != 24 && bpp != 32) return false;
  out->width = width;
  out->height = static_cast<UINT>(h);
  out->format = bpp == 24 ? D3DFMT_R8G8B8 : bpp == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_P8;
  out->fileFormat = D3DXIFF_BMP;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in 16.
  std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  if (dataOffset > size || stride * h > size - dataOffset) return false;
  std::uint32_t palette[256] = {};
  if (bpp == 8) {
    // A count of 0 stands for the full 256. The palette must end before the pixel data: with a
    // 40-byte header, 256 entries reach to 14 + 40 + 1024 = 1078.
    if (colours == 0) colours = 256;
    if (colours > 256 || 14 + headerSize + colours * 4ull > dataOffset) return false;
    for (std::uint32_t i = 0; i < colours; ++i)
      palette[i] = 0xFF000000u | (U32(d + 14 + headerSize + 4 * i) & 0xFFFFFF);
  }
  if (headerOnly) return true;
  out->argb.assign(static_cast<std::size_t>(width) * h, 0);
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint8_t* row = d + dataOffset + stride * (topDown ? y : h - 1 - y);
    std::uint32_t* dst = out->argb.data() + y * width;
    for (std::int32_t x = 0; x < width; ++x) {
      // The table has 256 entries, so a byte cannot index outside it even when the file defines
      // fewer colours.
      if (bpp == 8)
        dst[x] = palette[row[x]];
      else {
        const std::uint8_t* p = row + x * (bpp / 8);
        dst[x] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
      }
    }
  }
  return true;
}

// TGA ---------------------------------------------------------------------------------------

bool DecodeTga(const std::uint8_t* d, std::size_t size, bool headerOnly, Image* out) {
  if (size < 18) return false;
  unsigned idLength = d[0], mapType = d[1], type = d[2], bpp = d[16], descriptor = d[17];
  UINT width = U16(d + 12), height = U16(d + 14);
  bool gray = type == 3 || type == 11, rle = type == 10 || type == 11;
  // Accepts true colour (2) and grey (3) and their run-length forms (10 and 11), without a colour
  // map. DecodeImage sends anything unrecognised here, so these checks are what rejects other
  // data.
  if (mapType != 0 || (type != 2 && type != 3 && type != 10 && type != 11)) return false;
  if (gray ? bpp != 8 : (bpp != 24 && bpp != 32)) return false;
  if (!SizeAcceptable(width, height) || (descriptor & 0xC0)) return false;
  out->width = width;
  out->height = height;
  out->format = gray ? D3DFMT_L8 : bpp == 32 ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
  out->fileFormat = D3DXIFF_TGA;
  std::size_t pos = 18 + idLength;
  if (pos > size) return false;
  if (headerOnly) return true;
  unsigned bytes = bpp / 8;
  std::size_t count = static_cast<std::size_t>(width) * height;
  // Pixels are gathered in file order in a local buffer, so truncated data leaves out->argb empty.
  std::vector<std::uint32_t> pixels(count);
  auto read = [&](const std::uint8_t* p) -> std::uint32_t {
    if (gray) return 0xFF000000u | (p[0] << 16) | (p[0] << 8) | p[0];
    std::uint32_t a = bytes == 4 ? p[3] : 255;
    return (a << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
  };
  // pos stays at or below size throughout, so size - pos does not wrap.
  for (std::size_t i = 0; i < count;) {
    if (!rle) {
      if (size - pos < bytes) return false;
      pixels[i++] = read(d + pos);
      pos += bytes;
      continue;
    }
    if (pos >= size) return false;
    // The low 7 bits hold the length less one, the top bit the kind: 0x83 repeats one pixel 4
    // times, 0x02 is followed by 3 separate pixels.
    unsigned header = d[pos++], run = (header & 0x7F) + 1;
    // A packet may run on into the next row, but not beyond the end of the image.
    if (run > count - i) return false;
    if (header & 0x80) {
      if (size - pos < bytes) return false;
      std::uint32_t c = read(d + pos);
      pos += bytes;
      for (unsigned k = 0; k < run; ++k) pixels[i++] = c;
    } else {
      if ((size - pos) / bytes < run) return false;
      for (unsigned k = 0; k < run; ++k, pos += bytes) pixels[i++] = read(d + pos);
    }
  }
  // Without this bit the first stored row is the bottom one, and the copy below turns the image
  // over.
  bool topDown = descriptor & 0x20;
  out->argb.resize(count);
  for (UINT y = 0; y < height; ++y)
    std::memcpy(out->argb.data() + static_cast<std::size_t>(y) * width,
                pixels.data() + static_cast<std::size_t>(topDown ? y : height - 1 - y) * width,
                width * 4);
  return true;
}

// DDS ---------------------------------------------------------------------------------------

bool DecodeDds(const std::uint8_t* d, std::size_t size, bool headerOnly, Image* out) {
  constexpr std::size_t kHeader = 128;
  constexpr std::uint32_t kFourCc = 0x4, kRgb = 0x40, kAlphaPixels = 0x1;
  // The 128 bytes are the 4-byte signature and a header of 124, whose pixel format part has to
  // give its own size as 32.
  if (size < kHeader || U32(d + 4) != 124 || U32(d + 76) != 32) return false;
  UINT height = U32(d + 12), width = U32(d + 16), mips = U32(d + 28);
  std::uint32_t pfFlags = U32(d + 80), fourCc = U32(d + 84), bits = U32(d + 88);
  std::uint32_t rMask = U32(d + 92), gMask = U32(d + 96), bMask = U32(d + 100),
                aMask = U32(d + 104);
  if (!SizeAcceptable(width, height)) return false;
  UINT blockBytes = 0;
  if (pfFlags & kFourCc) {
    if (fourCc == D3DFMT_DXT1)
      blockBytes = 8, out->format = D3DFMT_DXT1;
    else if (fourCc == D3DFMT_DXT3)
      blockBytes = 16, out->format = D3DFMT_DXT3;
    else if (fourCc == D3DFMT_DXT5)
      blockBytes = 16, out->format = D3DFMT_DXT5;
    else
      return false;
  } else if ((pfFlags & kRgb) && (bits == 32 || bits == 24) && rMask == 0xFF0000 &&
             gMask == 0xFF00 && bMask == 0xFF) {
    bool alpha = (pfFlags & kAlphaPixels) && aMask == 0xFF000000u && bits == 32;
    out->format = bits == 24 ? D3DFMT_R8G8B8 : alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  } else {
    return false;
  }
  out->width = width;
  out->height = height;
  out->mipLevels = mips ? mips : 1;
  out->fileFormat = D3DXIFF_DDS;
  // Blocks cover 4 x 4 pixels and partial ones count in full: 5 x 5 pixels in DXT1 take 2 * 2 * 8
  // = 32 bytes.
  std::size_t level0 =
      blockBytes ? static_cast<std::size_t>((width + 3) / 4) * ((height + 3) / 4) * blockBytes
                 : static_cast<std::size_t>(width) * height * (bits / 8);
  // Tested before headerOnly returns, so a file too short for its first level fails a header query
  // as well.
  if (size - kHeader < level0) return false;
  if (headerOnly) return true;
  const std::uint8_t* p = d + kHeader;
  out->argb.assign(static_cast<std::size_t>(width) * height, 0);
  if (blockBytes) {
    // Level 0 is kept in compressed form beside the decoded pixels. Further mip levels are counted
    // in mipLevels but not read.
    out->blocks.assign(p, p + level0);
    UINT bw = (width + 3) / 4;
    for (UINT by = 0; by < (height + 3) / 4; ++by)
      for (UINT bx = 0; bx < bw; ++bx) {
        const std::uint8_t* b = p + (static_cast<std::size_t>(by) * bw + bx) * blockBytes;
        std::uint32_t px[16];
        if (out->format == D3DFMT_DXT1)
          platform::d3dx::DecompressDxt1Block(b, px);
        else if (out->format == D3DFMT_DXT3)
          platform::d3dx::DecompressDxt3Block(b, px);
        else
          platform::d3dx::DecompressDxt5Block(b, px);
        for (UINT i = 0; i < 16; ++i) {
          // Edge blocks may reach past the image: at width 5 the second block covers x = 4..7, and
          // only x = 4 is stored.
          UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
          if (x < width && y < height) out->argb[static_cast<std::size_t>(y) * width + x] = px[i];
        }
      }
    return true;
  }
  UINT bytes = bits / 8;
  for (std::size_t i = 0; i < out->argb.size(); ++i, p += bytes) {
    std::uint32_t a = out->format == D3DFMT_A8R8G8B8 ? p[3] : 255;
    out->argb[i] = (a << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
  }
  return true;
}

}  // namespace

// Resets *out first, so nothing from an earlier image remains. The smallest accepted size of 4
// bytes covers the shorter signatures compared below; the PNG one checks for its 8 bytes itself.
bool DecodeImage(const std::uint8_t* data, std::size_t size, bool headerOnly, Image* out) {
  *out = Image{};
  if (!data || size < 4) return false;
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
    return DecodePng(data, size, headerOnly, out);
  if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return DecodeJpeg(data, size, headerOnly, out);
  if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, headerOnly, out);
  if (std::memcmp(data, "DDS ", 4) == 0) return DecodeDds(data, size, headerOnly, out);
  // TGA has no signature: its header has to make sense on its own.
  return DecodeTga(data, size, headerOnly, out);
}

// argb must hold at least width * height words, top row first; its length is not compared here. On
// failure *out is left empty.
bool EncodePng(const std::vector<std::uint32_t>& argb, UINT width, UINT height,
               std::vector<std::uint8_t>* out, bool fast) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_BGRA;
  // Trades a larger file for quicker compression.
  if (fast) image.flags |= PNG_IMAGE_FLAG_FAST;
  // Encoded once into room for the worst case: asking libpng for the size first compresses the
  // whole image twice.
  png_alloc_size_t bytes = PNG_IMAGE_PNG_SIZE_MAX(image);
  out->resize(bytes);
  const bool ok =
      png_image_write_to_memory(&image, out->data(), &bytes, 0, argb.data(), 0, nullptr) != 0;
  // On success libpng has replaced bytes with the length really written, so the unused room is cut
  // off.
  out->resize(ok ? bytes : 0);
  return ok;
}

}  // namespace platform::d3dx
