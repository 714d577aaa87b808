/*
 * Turns block-compressed and luminance/alpha texture levels into tightly packed 8-bit B,G,R,A
 * pixels on the CPU. Each of the two entry points checks the format first and returns an empty
 * vector for one it does not handle, so a caller can tell a refusal from a decoded level. The
 * block path walks 4x4 blocks, builds an alpha list and a colour palette for each, then writes the
 * pixels that lie inside the level. Nothing is kept between calls; source rows are found through
 * the pitch, while output rows are exactly width * 4 bytes.
 */
#include "platform/d3d9_gl/texture_data.h"

#include <cstring>

namespace platform::d3d9_gl {
namespace {

// Scales the 5, 6 and 5 bit fields to 0..255 as R, G, B, truncating: a red field of 31 gives 255
// and one of 16 gives 4080 / 31 = 131.
void Colour565(std::uint16_t c, int out[3]) {
  out[0] = ((c >> 11) & 31) * 255 / 31;
  out[1] = ((c >> 5) & 63) * 255 / 63;
  out[2] = (c & 31) * 255 / 31;
}

// The colour half of a block: four R,G,B,A entries and 2-bit indices.
void DecodeColourBlock(const std::uint8_t* b, bool oneBitAlpha, std::uint8_t palette[4][4],
                       std::uint32_t* indices) {
  // The endpoints are little-endian and are compared as raw 16-bit numbers below, so their order
  // in the block is itself a mode switch.
  std::uint16_t c0 = static_cast<std::uint16_t>(b[0] | b[1] << 8),
                c1 = static_cast<std::uint16_t>(b[2] | b[3] << 8);
  int p0[3], p1[3];
  Colour565(c0, p0);
  Colour565(c1, p1);
  for (int i = 0; i < 3; ++i) {
    palette[0][i] = static_cast<std::uint8_t>(p0[i]);
    palette[1][i] = static_cast<std::uint8_t>(p1[i]);
    // Only DXT1 has the three-colour mode, chosen by c0 <= c1; the other formats interpolate four
    // colours whatever the order of the endpoints.
    if (c0 > c1 || !oneBitAlpha) {
      palette[2][i] = static_cast<std::uint8_t>((2 * p0[i] + p1[i] + 1) / 3);
      palette[3][i] = static_cast<std::uint8_t>((p0[i] + 2 * p1[i] + 1) / 3);
    } else {
      palette[2][i] = static_cast<std::uint8_t>((p0[i] + p1[i]) / 2);
      palette[3][i] = 0;
    }
  }
  for (int e = 0; e < 4; ++e) palette[e][3] = 255;
  // The fourth entry of the three-colour mode is transparent black; its colour was zeroed in the
  // loop above.
  if (oneBitAlpha && c0 <= c1) palette[3][3] = 0;
  *indices = static_cast<std::uint32_t>(b[4] | b[5] << 8 | b[6] << 16) |
             static_cast<std::uint32_t>(b[7]) << 24;
}

}  // namespace

// DXT2 and DXT4 share the block layouts of DXT3 and DXT5; their colours are passed on as stored,
// without undoing the alpha premultiplication.
std::vector<std::uint8_t> DecodeBlocks(D3DFORMAT format, const std::uint8_t* data, unsigned pitch,
                                       unsigned width, unsigned height) {
  bool dxt1 = format == D3DFMT_DXT1;
  bool dxt3 = format == D3DFMT_DXT2 || format == D3DFMT_DXT3;
  bool dxt5 = format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
  if (!dxt1 && !dxt3 && !dxt5) return {};
  unsigned blockBytes = dxt1 ? 8 : 16;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  // Rounds up to whole blocks, so a level 6 pixels wide reads two blocks per row and a 1x1 level
  // still reads one.
  for (unsigned by = 0; by < (height + 3) / 4; ++by) {
    for (unsigned bx = 0; bx < (width + 3) / 4; ++bx) {
      const std::uint8_t* block = data + static_cast<std::size_t>(by) * pitch + bx * blockBytes;
      std::uint8_t alpha[16];
      std::memset(alpha, 255, sizeof alpha);
      if (dxt3) {
        // Two pixels per byte, low nibble first; times 17 spreads 0..15 over 0..255 exactly.
        for (int i = 0; i < 16; ++i)
          alpha[i] = static_cast<std::uint8_t>(((block[i / 2] >> (4 * (i & 1))) & 15) * 17);
      } else if (dxt5) {
        int a0 = block[0], a1 = block[1];
        int table[8] = {a0, a1};
        // With a0 > a1 there are six steps between the endpoints, otherwise four steps plus fixed
        // 0 and 255. For a0 = 255, a1 = 0, entry 2 is (6 * 255 + 3) / 7 = 219.
        for (int i = 2; i < 8; ++i)
          table[i] = a0 > a1 ? ((8 - i) * a0 + (i - 1) * a1 + 3) / 7
                             : (i < 6 ? ((6 - i) * a0 + (i - 1) * a1 + 2) / 5 : (i == 6 ? 0 : 255));
        std::uint64_t bits = 0;
        // The sixteen 3-bit indices straddle byte boundaries, so the six bytes are joined into one
        // 48-bit number first.
        for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
          alpha[i] = static_cast<std::uint8_t>(table[(bits >> (3 * i)) & 7]);
      }
      std::uint8_t palette[4][4];
      std::uint32_t indices;
      DecodeColourBlock(block + (dxt1 ? 0 : 8), dxt1, palette, &indices);
      for (unsigned py = 0; py < 4; ++py) {
        for (unsigned px = 0; px < 4; ++px) {
          unsigned x = bx * 4 + px, y = by * 4 + py;
          // Blocks at the right and bottom edges may reach past the level; those pixels have no
          // place in the output.
          if (x >= width || y >= height) continue;
          unsigned i = py * 4 + px;
          const std::uint8_t* c = palette[(indices >> (2 * i)) & 3];
          std::uint8_t* d = out.data() + (static_cast<std::size_t>(y) * width + x) * 4;
          // The palette holds R,G,B and the output wants B,G,R, hence the swap.
          d[0] = c[2];
          d[1] = c[1];
          d[2] = c[0];
          d[3] = dxt1 ? c[3] : alpha[i];
        }
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> ExpandLuminance(D3DFORMAT format, const std::uint8_t* data,
                                          unsigned pitch, unsigned width, unsigned height) {
  if (format != D3DFMT_L8 && format != D3DFMT_A8 && format != D3DFMT_A8L8 && format != D3DFMT_A4L4)
    return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  for (unsigned y = 0; y < height; ++y) {
    const std::uint8_t* row = data + static_cast<std::size_t>(y) * pitch;
    for (unsigned x = 0; x < width; ++x) {
      std::uint8_t l = 0, a = 255;
      switch (format) {
        case D3DFMT_L8:
          l = row[x];
          break;
        case D3DFMT_A8:
          // Alpha-only pixels get black as their colour, not white.
          l = 0, a = row[x];
          break;
        case D3DFMT_A8L8:
          l = row[2 * x], a = row[2 * x + 1];
          break;
        default:
          // A4L4 keeps luminance in the low nibble and alpha in the high one: 0x8F gives luminance
          // 255 and alpha 136.
          l = static_cast<std::uint8_t>((row[x] & 15) * 17),
          a = static_cast<std::uint8_t>((row[x] >> 4) * 17);
      }
      std::uint8_t* d = out.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      d[0] = d[1] = d[2] = l;
      d[3] = a;
    }
  }
  return out;
}

}  // namespace platform::d3d9_gl
