/*
 * Converts rectangles of surface memory to and from plain 32-bit ARGB arrays and scales such
 * arrays. ReadPixels and WritePixels handle uncompressed formats pixel by pixel through ReadOne
 * and WriteOne, and compressed ones in 4x4 blocks through the DXT functions, so every format meets
 * the others as 8 bits per channel. The functions keep no state between calls. Callers should ask
 * CanReadFormat or CanWriteFormat first: the conversions report no error for a format they don't
 * handle.
 */
#include "platform/d3dx/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/formats.h"
#include "platform/d3dx/d3dx9tex.h"

namespace platform::d3dx {
namespace {

using d3d9::SurfaceMemory;

// Scales to 0..255 with rounding to nearest, so 0 stays 0 and the largest value becomes 255. For 5
// bits, 16 gives (16 * 255 + 15) / 31 = 132. v must already be masked to its bits.
std::uint32_t Expand(unsigned v, unsigned bits) {
  unsigned max = (1u << bits) - 1;
  return (v * 255 + max / 2) / max;
}
// The reverse, also rounded: 132 gives (132 * 31 + 127) / 255 = 16, so a value that went through
// Expand comes back unchanged.
unsigned Reduce(std::uint32_t v, unsigned bits) {
  unsigned max = (1u << bits) - 1;
  return (v * max + 127) / 255;
}

std::uint32_t ReadOne(D3DFORMAT f, const BYTE* p) {
  switch (f) {
    case D3DFMT_A8R8G8B8: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case D3DFMT_X8R8G8B8: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      // The X byte has no defined content, so alpha is forced to opaque.
      return v | 0xFF000000u;
    }
    default:
      break;
  }
  // From here on a pixel is two bytes, low byte first.
  unsigned v = p[0] | (p[1] << 8);
  unsigned a = 255, r, g, b;
  switch (f) {
    case D3DFMT_R5G6B5:
      r = Expand(v >> 11, 5);
      g = Expand((v >> 5) & 63, 6);
      b = Expand(v & 31, 5);
      break;
    case D3DFMT_A1R5G5B5:
      // Sets just the alpha and falls through, since the colour bits sit in the same places as in
      // X1R5G5B5.
      a = (v & 0x8000) ? 255 : 0;
      [[fallthrough]];
    case D3DFMT_X1R5G5B5:
      r = Expand((v >> 10) & 31, 5);
      g = Expand((v >> 5) & 31, 5);
      b = Expand(v & 31, 5);
      break;
    case D3DFMT_A4R4G4B4:
      a = Expand(v >> 12, 4);
      r = Expand((v >> 8) & 15, 4);
      g = Expand((v >> 4) & 15, 4);
      b = Expand(v & 15, 4);
      break;
    default:
      // An unhandled format reads as transparent black.
      return 0;
  }
  return (a << 24) | (r << 16) | (g << 8) | b;
}

void WriteOne(D3DFORMAT f, BYTE* p, std::uint32_t c) {
  unsigned a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  unsigned v = 0;
  switch (f) {
    case D3DFMT_A8R8G8B8:
      std::memcpy(p, &c, 4);
      return;
    case D3DFMT_X8R8G8B8:
      c |= 0xFF000000u;
      std::memcpy(p, &c, 4);
      return;
    case D3DFMT_R5G6B5:
      v = (Reduce(r, 5) << 11) | (Reduce(g, 6) << 5) | Reduce(b, 5);
      break;
    case D3DFMT_X1R5G5B5:
      // The unused top bit is written as 1, so the same bits read as A1R5G5B5 are opaque.
      v = 0x8000 | (Reduce(r, 5) << 10) | (Reduce(g, 5) << 5) | Reduce(b, 5);
      break;
    case D3DFMT_A1R5G5B5:
      // One bit of alpha: 128 and above become opaque, 127 and below transparent.
      v = (a >= 128 ? 0x8000 : 0) | (Reduce(r, 5) << 10) | (Reduce(g, 5) << 5) | Reduce(b, 5);
      break;
    case D3DFMT_A4R4G4B4:
      v = (Reduce(a, 4) << 12) | (Reduce(r, 4) << 8) | (Reduce(g, 4) << 4) | Reduce(b, 4);
      break;
    default:
      // An unhandled format leaves the destination bytes as they were.
      return;
  }
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

std::uint32_t From565(unsigned v) {
  return 0xFF000000u | (Expand(v >> 11, 5) << 16) | (Expand((v >> 5) & 63, 6) << 8) |
         Expand(v & 31, 5);
}
unsigned To565(std::uint32_t c) {
  return (Reduce((c >> 16) & 255, 5) << 11) | (Reduce((c >> 8) & 255, 6) << 5) | Reduce(c & 255, 5);
}

// The four colours of a block (always the four-colour form in DXT5).
void ColourPalette(unsigned c0, unsigned c1, bool fourColour, std::uint32_t pal[4]) {
  pal[0] = From565(c0);
  pal[1] = From565(c1);
  // Weighted mean per colour channel, rounded to nearest; alpha is left out of the loop and stays
  // 255. Between white and black, the weights 2 and 1 give (510 + 1) / 3 = 170, and 1 and 2 give
  // 85.
  auto mix = [](std::uint32_t a, std::uint32_t b, int wa, int wb, int d) {
    std::uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8)
      out |= (((((a >> s) & 255) * wa + ((b >> s) & 255) * wb) + d / 2) / d) << s;
    return out;
  };
  if (fourColour) {
    pal[2] = mix(pal[0], pal[1], 2, 1, 3);
    pal[3] = mix(pal[0], pal[1], 1, 2, 3);
  } else {
    pal[2] = mix(pal[0], pal[1], 1, 1, 2);
    // In the three-colour form the last entry is transparent black.
    pal[3] = 0;
  }
}

// The order of the end points chooses the form. If a0 > a1, six blends lie between them: 255 and 0
// give 219 as entry 2 and 36 as entry 7. Otherwise, equal values included, there are four blends
// plus fixed 0 and 255.
void AlphaPalette(unsigned a0, unsigned a1, unsigned pal[8]) {
  pal[0] = a0;
  pal[1] = a1;
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (int i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
    pal[6] = 0;
    pal[7] = 255;
  }
}

// Squared distance over red, green and blue; alpha is ignored. The largest result, 3 * 255 * 255,
// fits easily in an int.
int ColourDistance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) {
    int x = static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255);
    d += x * x;
  }
  return d;
}

// The extremes of the block's colours along their principal axis, as 5:6:5 values.
void PrincipalEndPoints(const std::uint32_t px[16], unsigned* hi, unsigned* lo) {
  float c[16][3], mean[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 3; ++k) {
      // k = 0, 1, 2 takes red, green, blue from shifts 16, 8, 0; point() below packs them the same
      // way.
      c[i][k] = static_cast<float>((px[i] >> (16 - 8 * k)) & 255);
      mean[k] += c[i][k] / 16;
    }
  // The sums are not divided by 16, as a common factor does not turn the axis.
  float cov[3][3] = {};
  for (int i = 0; i < 16; ++i)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) cov[a][b] += (c[i][a] - mean[a]) * (c[i][b] - mean[b]);
  // Power iteration from the covariance row of the widest channel: a fixed start such as
  // (1, 1, 1) can be orthogonal to the axis sought (red rising while blue falls).
  int widest = 0;
  for (int a = 1; a < 3; ++a)
    if (cov[a][a] > cov[widest][widest]) widest = a;
  float axis[3] = {cov[widest][0], cov[widest][1], cov[widest][2]};
  // All pixels have the same colour, so the row is zero; a non-zero axis is needed because norm
  // divides below.
  if (cov[widest][widest] < 1e-6f) axis[0] = axis[1] = axis[2] = 1;
  for (int iter = 0; iter < 8; ++iter) {
    float next[3];
    for (int a = 0; a < 3; ++a)
      next[a] = cov[a][0] * axis[0] + cov[a][1] * axis[1] + cov[a][2] * axis[2];
    // Scaling by the largest component keeps the values from growing or vanishing over the rounds.
    float len = std::max({std::fabs(next[0]), std::fabs(next[1]), std::fabs(next[2])});
    if (len < 1e-6f) break;  // a flat block: any axis will do
    for (int a = 0; a < 3; ++a) axis[a] = next[a] / len;
  }
  float tmin = 1e30f, tmax = -1e30f;
  for (int i = 0; i < 16; ++i) {
    float t = 0;
    for (int k = 0; k < 3; ++k) t += (c[i][k] - mean[k]) * axis[k];
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
  }
  // The axis is not of unit length, so t has to be divided by its squared length to give a
  // position. With half the pixels black and half white the mean is 127.5, t is +-382.5 and norm
  // 3, which leads back to 0 and 255.
  float norm = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
  auto point = [&](float t) {
    std::uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
      // The fitted line can leave the colour range, hence the clamp before packing.
      float v = std::clamp(mean[k] + axis[k] * t / norm, 0.0f, 255.0f);
      out |= static_cast<std::uint32_t>(v + 0.5f) << (16 - 8 * k);
    }
    return out;
  };
  *hi = To565(point(tmax));
  *lo = To565(point(tmin));
}

}  // namespace

// DXT3 is absent although a block decoder for it exists below: ReadPixels treats every block
// format except DXT5 as DXT1, so adding it here needs a branch there as well.
bool CanReadFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_DXT1:
    case D3DFMT_DXT5:
      return true;
    default:
      return false;
  }
}

// DXT1 can be read but not written, as WritePixels has an encoder for DXT5 alone.
bool CanWriteFormat(D3DFORMAT f) { return f != D3DFMT_DXT1 && CanReadFormat(f); }

void CompressDxt5Block(const std::uint32_t px[16], std::uint8_t out[16]) {
  // Alpha: the eight-value form between the block's extremes.
  unsigned amin = 255, amax = 0;
  for (int i = 0; i < 16; ++i) {
    amin = std::min(amin, px[i] >> 24);
    amax = std::max(amax, px[i] >> 24);
  }
  unsigned apal[8];
  // The maximum goes first to select the eight-value form. If all alphas are equal the palette
  // takes the other form, but entry 0 is still the exact value and wins.
  unsigned a0 = amax, a1 = amin;
  AlphaPalette(a0, a1, apal);
  std::uint64_t abits = 0;
  for (int i = 0; i < 16; ++i) {
    // 1000 exceeds any possible difference, so entry 0 is always taken first; later ties keep the
    // lower index.
    unsigned a = px[i] >> 24, best = 0, bestd = 1000;
    for (unsigned k = 0; k < 8; ++k) {
      unsigned d = a > apal[k] ? a - apal[k] : apal[k] - a;
      if (d < bestd) bestd = d, best = k;
    }
    // Sixteen 3-bit indices make 48 bits, pixel 0 lowest, which fill the six bytes after the end
    // points.
    abits |= static_cast<std::uint64_t>(best) << (3 * i);
  }
  out[0] = static_cast<std::uint8_t>(a0);
  out[1] = static_cast<std::uint8_t>(a1);
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<std::uint8_t>(abits >> (8 * i));

  // Colour: end points on the block's principal axis, nearest of the four colours.
  unsigned c0, c1;
  PrincipalEndPoints(px, &c0, &c1);
  // The end points come ordered along the axis, not by packed value: if blue rises while red
  // falls, the first can be the smaller number. The swap must come before the palette is built,
  // since the indices refer to its order.
  if (c0 < c1) std::swap(c0, c1);
  std::uint32_t pal[4];
  ColourPalette(c0, c1, true, pal);
  std::uint32_t cbits = 0;
  // With equal end points all four colours are the same, so the indices can stay 0.
  if (c0 != c1) {
    for (int i = 0; i < 16; ++i) {
      int best = 0, bestd = ColourDistance(px[i], pal[0]);
      for (int k = 1; k < 4; ++k) {
        int d = ColourDistance(px[i], pal[k]);
        if (d < bestd) bestd = d, best = k;
      }
      cbits |= static_cast<std::uint32_t>(best) << (2 * i);
    }
  }
  out[8] = static_cast<std::uint8_t>(c0);
  out[9] = static_cast<std::uint8_t>(c0 >> 8);
  out[10] = static_cast<std::uint8_t>(c1);
  out[11] = static_cast<std::uint8_t>(c1 >> 8);
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(cbits >> (8 * i));
}

void DecompressDxt5Block(const std::uint8_t in[16], std::uint32_t px[16]) {
  unsigned apal[8];
  AlphaPalette(in[0], in[1], apal);
  std::uint64_t abits = 0;
  for (int i = 0; i < 6; ++i) abits |= static_cast<std::uint64_t>(in[2 + i]) << (8 * i);
  std::uint32_t pal[4];
  ColourPalette(in[8] | (in[9] << 8), in[10] | (in[11] << 8), true, pal);
  // The top byte is widened to unsigned first, because shifting it by 24 as an int could reach the
  // sign bit.
  std::uint32_t cbits =
      in[12] | (in[13] << 8) | (in[14] << 16) | (static_cast<std::uint32_t>(in[15]) << 24);
  // The palette's alpha of 255 is masked off and replaced by the value from the alpha half of the
  // block.
  for (int i = 0; i < 16; ++i)
    px[i] = (pal[(cbits >> (2 * i)) & 3] & 0x00FFFFFFu) | (apal[(abits >> (3 * i)) & 7] << 24);
}

void DecompressDxt1Block(const std::uint8_t in[8], std::uint32_t px[16]) {
  unsigned c0 = in[0] | (in[1] << 8), c1 = in[2] | (in[3] << 8);
  std::uint32_t pal[4];
  // Here the order of the end points carries meaning: c0 > c1 gives four opaque colours, otherwise
  // index 3 is transparent black.
  ColourPalette(c0, c1, c0 > c1, pal);
  std::uint32_t bits =
      in[4] | (in[5] << 8) | (in[6] << 16) | (static_cast<std::uint32_t>(in[7]) << 24);
  for (int i = 0; i < 16; ++i) px[i] = pal[(bits >> (2 * i)) & 3];
}

void DecompressDxt3Block(const std::uint8_t in[16], std::uint32_t px[16]) {
  std::uint32_t pal[4];
  ColourPalette(in[8] | (in[9] << 8), in[10] | (in[11] << 8), true, pal);
  std::uint32_t cbits =
      in[12] | (in[13] << 8) | (in[14] << 16) | (static_cast<std::uint32_t>(in[15]) << 24);
  for (int i = 0; i < 16; ++i) {
    // Alpha is stored as 4 bits per pixel, low half of the byte first: pixel 5 is the high half of
    // in[2]. Multiplying by 17 spreads 0..15 over 0..255, so 8 becomes 136.
    unsigned a = (in[i / 2] >> (4 * (i % 2))) & 15;
    px[i] = (pal[(cbits >> (2 * i)) & 3] & 0x00FFFFFFu) | ((a * 17) << 24);
  }
}

// Replaces the contents of argb with the rectangle, row by row without padding. r must lie within
// the surface, as no bounds are checked here.
void ReadPixels(const SurfaceMemory& m, const RECT& r, std::vector<std::uint32_t>* argb) {
  UINT w = r.right - r.left, h = r.bottom - r.top;
  argb->assign(static_cast<std::size_t>(w) * h, 0);
  D3DFORMAT f = m.desc.Format;
  if (UINT block = d3d9::FormatBlockBytes(f)) {
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        UINT sx = r.left + x, sy = r.top + y;
        // For compressed formats the pitch spans one row of blocks, that is four pixel rows. Pixel
        // (6, 5) lies in block column 1, row 1, at index 1 * 4 + 2 = 6.
        const BYTE* b =
            m.bytes.data() + static_cast<std::size_t>(sy / 4) * m.pitch + (sx / 4) * block;
        // The block is decoded anew for each pixel, which lets the rectangle start at any
        // position, aligned or not.
        std::uint32_t px[16];
        if (f == D3DFMT_DXT5)
          DecompressDxt5Block(b, px);
        else
          DecompressDxt1Block(b, px);
        (*argb)[static_cast<std::size_t>(y) * w + x] = px[(sy % 4) * 4 + sx % 4];
      }
    return;
  }
  UINT bpp = d3d9::FormatBytesPerPixel(f);
  for (UINT y = 0; y < h; ++y) {
    const BYTE* row = m.bytes.data() + static_cast<std::size_t>(r.top + y) * m.pitch + r.left * bpp;
    for (UINT x = 0; x < w; ++x)
      (*argb)[static_cast<std::size_t>(y) * w + x] = ReadOne(f, row + x * bpp);
  }
}

void WritePixels(SurfaceMemory& m, const RECT& r, const std::vector<std::uint32_t>& argb) {
  UINT w = r.right - r.left, h = r.bottom - r.top;
  D3DFORMAT f = m.desc.Format;
  if (f == D3DFMT_DXT5) {
    // Writes whole blocks, so r.left and r.top must be multiples of four. Where the width or
    // height is not, the rest of the last block is overwritten too.
    for (UINT by = 0; by < h; by += 4)
      for (UINT bx = 0; bx < w; bx += 4) {
        std::uint32_t px[16];
        for (UINT i = 0; i < 16; ++i) {
          // Past the right or bottom edge the last column or row is repeated: with w = 6 the
          // second block takes columns 4, 5, 5, 5. This adds no foreign colours to the block.
          UINT x = std::min(bx + i % 4, w - 1), y = std::min(by + i / 4, h - 1);
          px[i] = argb[static_cast<std::size_t>(y) * w + x];
        }
        BYTE* b = m.bytes.data() + static_cast<std::size_t>((r.top + by) / 4) * m.pitch +
                  ((r.left + bx) / 4) * 16;
        CompressDxt5Block(px, b);
      }
    return;
  }
  UINT bpp = d3d9::FormatBytesPerPixel(f);
  for (UINT y = 0; y < h; ++y) {
    BYTE* row = m.bytes.data() + static_cast<std::size_t>(r.top + y) * m.pitch + r.left * bpp;
    for (UINT x = 0; x < w; ++x)
      WriteOne(f, row + x * bpp, argb[static_cast<std::size_t>(y) * w + x]);
  }
}

// Scales to dw x dh. Source sides must be at least 1, because sw - 1 and sh - 1 are the upper
// limits for the sample positions.
std::vector<std::uint32_t> Resample(const std::vector<std::uint32_t>& src, UINT sw, UINT sh,
                                    UINT dw, UINT dh, DWORD filter) {
  if (sw == dw && sh == dh) return src;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(dw) * dh);
  // The low 16 bits name the filter and the rest are flags. Every kind other than none and point
  // is treated as bilinear.
  DWORD kind = filter & 0xFFFF;
  bool point = kind == D3DX_FILTER_NONE || kind == D3DX_FILTER_POINT;
  for (UINT y = 0; y < dh; ++y)
    for (UINT x = 0; x < dw; ++x) {
      // Maps pixel centre to pixel centre. From 4 to 2 pixels, x = 0 lands at 0.5 * 4 / 2 - 0.5 =
      // 0.5, halfway between source pixels 0 and 1.
      float fx = (x + 0.5f) * sw / dw - 0.5f, fy = (y + 0.5f) * sh / dh - 0.5f;
      if (point) {
        UINT sx = std::min<UINT>(sw - 1, static_cast<UINT>(std::max(0.0f, fx + 0.5f)));
        UINT sy = std::min<UINT>(sh - 1, static_cast<UINT>(std::max(0.0f, fy + 0.5f)));
        out[static_cast<std::size_t>(y) * dw + x] = src[static_cast<std::size_t>(sy) * sw + sx];
        continue;
      }
      // Enlarging gives positions outside the source, such as -0.25 for x = 0 from 2 to 4 pixels;
      // clamping before the cast to UINT keeps them on the edge pixel.
      fx = std::clamp(fx, 0.0f, static_cast<float>(sw - 1));
      fy = std::clamp(fy, 0.0f, static_cast<float>(sh - 1));
      UINT x0 = static_cast<UINT>(fx), y0 = static_cast<UINT>(fy);
      UINT x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
      float tx = fx - x0, ty = fy - y0;
      std::uint32_t c = 0;
      // Each channel is blended on its own, alpha included; colours are not weighted by their
      // alpha.
      for (int s = 0; s < 32; s += 8) {
        auto ch = [&](UINT sx, UINT sy) {
          return static_cast<float>((src[static_cast<std::size_t>(sy) * sw + sx] >> s) & 255);
        };
        float top = ch(x0, y0) * (1 - tx) + ch(x1, y0) * tx,
              bottom = ch(x0, y1) * (1 - tx) + ch(x1, y1) * tx;
        c |= static_cast<std::uint32_t>(top * (1 - ty) + bottom * ty + 0.5f) << s;
      }
      out[static_cast<std::size_t>(y) * dw + x] = c;
    }
  return out;
}

std::vector<std::uint32_t> HalveBox(const std::vector<std::uint32_t>& src, UINT w, UINT h) {
  // A side of 1 stays 1, so a mip chain can go on until both sides are 1.
  UINT nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(nw) * nh);
  for (UINT y = 0; y < nh; ++y)
    for (UINT x = 0; x < nw; ++x) {
      // The clamp matters for a side of 1, where the same pixel is counted twice and the sum still
      // has four terms. For an odd width of 5 the result is 2 wide and the last source column is
      // not used.
      UINT xs[2] = {std::min(2 * x, w - 1), std::min(2 * x + 1, w - 1)};
      UINT ys[2] = {std::min(2 * y, h - 1), std::min(2 * y + 1, h - 1)};
      std::uint32_t c = 0;
      for (int s = 0; s < 32; s += 8) {
        unsigned sum = 0;
        for (UINT yy : ys)
          for (UINT xx : xs) sum += (src[static_cast<std::size_t>(yy) * w + xx] >> s) & 255;
        // Adding 2 rounds the mean of four to nearest: a sum of 6 gives 2, a sum of 5 gives 1.
        c |= static_cast<std::uint32_t>((sum + 2) / 4) << s;
      }
      out[static_cast<std::size_t>(y) * nw + x] = c;
    }
  return out;
}

}  // namespace platform::d3dx
