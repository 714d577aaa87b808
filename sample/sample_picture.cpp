/*
 * Draws small pictures in memory as 0xAARRGGBB texels and encodes them as PNG. Flat shapes (filled
 * rectangles, frames, gradients, pasted pictures) overwrite texels, while discs, rings, triangles
 * and words are blended in by coverage, so the order of calls decides what lies on top. Words are
 * rasterised through one process-wide cache under a mutex, which both measuring and drawing read.
 * Portraits and banners are composed from these same steps.
 */
#include "sample/sample_picture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/dialog_text.h"
#include "platform/d3dx/image_codec.h"

namespace sample {
namespace {

// `rgb` at coverage a (0..255) over the texel: colours mixed by a, alpha the larger.
void Blend(std::uint32_t& p, std::uint32_t argb, int a) {
  // A coverage of zero leaves the texel as it was, alpha included. Callers keep a at 255 or less,
  // since 255 - a is used unsigned below.
  if (a <= 0) return;
  const std::uint32_t under = p;
  auto mix = [a](std::uint32_t u, std::uint32_t o) {
    return (u * static_cast<std::uint32_t>(255 - a) + o * static_cast<std::uint32_t>(a)) / 255;
  };
  // The colour's own alpha limits only the resulting alpha, not the mix: 0xC0 at coverage 127 over
  // a clear texel gives alpha 192 * 127 / 255 = 95.
  const std::uint32_t top = (argb >> 24) * static_cast<std::uint32_t>(a) / 255;
  const std::uint32_t alpha = std::max<std::uint32_t>(under >> 24, top);
  p = alpha << 24 | mix(under >> 16 & 0xFF, argb >> 16 & 0xFF) << 16 |
      mix(under >> 8 & 0xFF, argb >> 8 & 0xFF) << 8 | mix(under & 0xFF, argb & 0xFF);
}

}  // namespace

// Words are measured, often at several sizes, before they are drawn: each line is rasterised
// once (hinting the glyphs is most of the writer's time after the PNG encoding).
const platform::TextBitmap& Rasterized(const std::string& utf8, int px) {
  static std::mutex lock;
  static std::map<std::pair<std::string, int>, platform::TextBitmap> lines;
  // Held through the rasterising too, so a second thread asking for the same line waits for the
  // finished bitmap.
  const std::lock_guard<std::mutex> hold(lock);
  auto [at, added] = lines.try_emplace({utf8, px});
  if (added) at->second = platform::RasterizeDialogText(utf8, px);
  // The reference outlives the lock: a std::map does not move its entries when others are added,
  // and none is erased or rewritten here.
  return at->second;
}

Picture::Picture(int w, int h, std::uint32_t fill)
    : width(w), height(h), texels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}

void Picture::Fill(int x0, int y0, int x1, int y1, std::uint32_t argb) {
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) At(x, y) = argb;
}

void Picture::Frame(int x0, int y0, int x1, int y1, int thickness, std::uint32_t argb) {
  // The four bars overlap at the corners, which does not show even with a translucent colour
  // because Fill replaces texels.
  Fill(x0, y0, x1, y0 + thickness, argb);
  Fill(x0, y1 - thickness, x1, y1, argb);
  Fill(x0, y0, x0 + thickness, y1, argb);
  Fill(x1 - thickness, y0, x1, y1, argb);
}

void Picture::Gradient(int x0, int y0, int x1, int y1, std::uint32_t top, std::uint32_t bottom) {
  for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
    // Counted from the unclipped top, so a rectangle partly off the picture keeps its slope. The
    // last row reaches t = 255, exactly `bottom`; a single row takes `top` and avoids dividing by
    // zero.
    const int t = y1 - y0 > 1 ? (y - y0) * 255 / (y1 - y0 - 1) : 0;
    std::uint32_t c = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      // Signed, because b - a is negative where a channel falls.
      const int a = static_cast<int>(top >> shift & 0xFF),
                b = static_cast<int>(bottom >> shift & 0xFF);
      c |= static_cast<std::uint32_t>(a + (b - a) * t / 255) << shift;
    }
    Fill(x0, y, x1, y + 1, c);
  }
}

void Picture::Disc(float cx, float cy, float r, std::uint32_t argb) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float d =
          std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      // Coverage drops from 1 to 0 across one texel about the rim: a texel centre exactly at
      // distance r gets 0.5.
      const float cover = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
      if (cover > 0) Blend(At(x, y), argb, static_cast<int>(cover * 255));
    }
}

void Picture::Ring(float cx, float cy, float r, float w, std::uint32_t argb) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float d =
          std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      // The band straddles r by w / 2 on either side: r = 122 with w = 4 is half covered at
      // distances 120 and 124.
      const float cover = std::clamp(w / 2 - std::fabs(d - r) + 0.5f, 0.0f, 1.0f);
      if (cover > 0) Blend(At(x, y), argb, static_cast<int>(cover * 255));
    }
}

void Picture::Triangle(float ax, float ay, float bx, float by, float cx, float cy,
                       std::uint32_t argb) {
  // Which side of each edge a point lies on, the same sign inside whichever way round it runs.
  const auto edge = [](float x0, float y0, float x1, float y1, float x, float y) {
    return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
  };
  // Flips the sign for corners given the other way round, so one test of >= 0 serves both orders.
  const float turn = edge(ax, ay, bx, by, cx, cy) < 0 ? -1.0f : 1.0f;
  const auto inside = [&](float x, float y) {
    return turn * edge(ax, ay, bx, by, x, y) >= 0 && turn * edge(bx, by, cx, cy, x, y) >= 0 &&
           turn * edge(cx, cy, ax, ay, x, y) >= 0;
  };
  // Coverage from 4 x 4 points of each texel.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int in = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          in += inside(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4,
                       static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4);
      // Eight of the sixteen points inside give 8 * 255 / 16 = 127.
      if (in) Blend(At(x, y), argb, in * 255 / 16);
    }
}

std::string WideNumber(int n) {
  std::string out;
  for (char c : std::to_string(n)) {
    // Each digit is three UTF-8 bytes, the last 0x90 plus its value: 7 becomes EF BC 97.
    out += "\xEF\xBC";
    out += static_cast<char>(0x90 + (c - '0'));
  }
  return out;
}

Picture Portrait(int n, int w, int h) {
  // Centres follow each axis's own scale but radii and type the smaller one, so discs stay round:
  // 288 x 384 gives 4.5, 4.8 and 4.5.
  const float sx = static_cast<float>(w) / 64, sy = static_cast<float>(h) / 80,
              s = std::min(sx, sy);
  Picture p(w, h, 0);
  // 37 shares no factor with 256, so n from 0 to 255 each get a different value. Quartered or
  // halved below, it stays within its colour byte.
  const std::uint32_t hue = static_cast<std::uint32_t>(n * 37 % 256);
  p.Gradient(0, 0, w, h, 0xFF000000u | (0x40 + hue / 4) << 16 | 0x3040u,
             0xFF101828u | (hue / 2) << 8);
  p.Disc(32 * sx, 74 * sy, 26 * s, 0xFF405070u);
  p.Disc(32 * sx, 34 * sy, 15 * s, 0xFFC89870u);
  p.Words(std::to_string(n), static_cast<int>(12 * s), w / 2, static_cast<int>(62 * sy), 0xFFFFFF);
  return p;
}

std::string OfficerName(int nameId) { return Utf8(u8"武将") + WideNumber(nameId); }

int Picture::WordsFrom(const std::string& utf8, int px, int x0, int y, std::uint32_t rgb, Ink ink) {
  const platform::TextBitmap& t = Rasterized(utf8, px);
  // Reads as zero outside the bitmap, which the outlined ink needs: its loop and its neighbour
  // search both step past the edges.
  const auto coverage = [&](int tx, int ty) {
    return tx < 0 || ty < 0 || tx >= t.width || ty >= t.height ? 0 : int(t.At(tx, ty));
  };
  const int rim = ink == Ink::kOutlined ? 1 : 0;
  for (int ty = -rim; ty < t.height + rim; ++ty)
    for (int tx = -rim; tx < t.width + rim; ++tx) {
      const int x = x0 + tx, yy = y + ty;
      if (x < 0 || yy < 0 || x >= width || yy >= height) continue;
      if (ink == Ink::kPlain) {
        // Reads the bitmap directly, as a rim of 0 keeps tx and ty inside it.
        Blend(At(x, yy), 0xFF000000u | rgb, t.At(tx, ty));
        continue;
      }
      int around = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) around = std::max(around, coverage(tx + dx, ty + dy));
      // The dark rim goes down first, from the strongest of the nine texels around, and the letter
      // over it; the other order would darken the strokes. Doubling makes coverage of 128 or more
      // solid.
      Blend(At(x, yy), 0xFF181818u, std::min(255, around * 2));
      Blend(At(x, yy), 0xFF000000u | rgb, std::min(255, coverage(tx, ty) * 2));
    }
  // The bitmap's full width, without the rim and even where the picture's edge cut the words.
  return t.width;
}

int Picture::Words(const std::string& utf8, int px, int cx, int y, std::uint32_t rgb, Ink ink) {
  return WordsFrom(utf8, px, cx - WordsWidth(utf8, px) / 2, y, rgb, ink);
}

void Picture::WordsIn(const std::string& utf8, int px, int x0, int y0, int x1, int y1,
                      std::uint32_t rgb, Ink ink) {
  // Shrinks a pixel at a time and stops at 6, so very long words can still run past the rectangle
  // on both sides. Each size tried stays in the cache.
  int size = px;
  while (size > 6 && WordsWidth(utf8, size) > x1 - x0) --size;
  const int line = platform::DialogLineHeight(size);
  Words(utf8, size, (x0 + x1) / 2, (y0 + y1 - line) / 2, rgb, ink);
}

// Clear texels are copied as well and erase what was beneath; whatever falls outside this picture
// is dropped.
void Picture::Paste(const Picture& p, int x, int y) {
  for (int py = 0; py < p.height; ++py)
    for (int px = 0; px < p.width; ++px)
      if (x + px >= 0 && y + py >= 0 && x + px < width && y + py < height)
        At(x + px, y + py) = p.texels[static_cast<size_t>(py) * p.width + px];
}

Bytes Picture::Png() const {
  Bytes png;
  platform::d3dx::EncodePng(texels, static_cast<std::uint32_t>(width),
                            static_cast<std::uint32_t>(height), &png, /*fast=*/true);
  return png;
}

int WordsWidth(const std::string& utf8, int px) {
  return Rasterized(utf8, px).width;
}

Picture Banner(int w, int h, const std::string& words) {
  Picture p(w, h, 0);
  // The fade runs down the band, alpha 0xF0 to 0x60. With h = 48 it covers rows 4 to 43, the gold
  // line then replaces rows 42 and 43, and 24-pixel words start at row 8.
  p.Gradient(0, 4, w, h - 4, 0xF0304878u, 0x60304878u);
  p.Fill(0, h - 6, w, h - 4, 0xFFD0A040u);
  p.WordsFrom(words, h / 2, 16, h / 6, 0xFFFFFF);
  return p;
}

}  // namespace sample
