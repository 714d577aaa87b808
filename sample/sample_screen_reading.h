// Reading the sample's words back from a frame: the figures the screens draw in the skin's
// ASCII font, and which word of a labels sheet stands at a place. A frame shows the 640 x 448
// design screen at some place and scale (the program's letter-boxed window, or a display test's
// target); each look is how closely the frame's brightness follows the picture's light, searched
// a few pixels about the place the screen draws at.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/screenshot.h"
#include "sample/sample_picture.h"

namespace sample::testing {

// Where the design screen lies in a frame.
struct DesignView {
  float left = 0, top = 0, scaleX = 1, scaleY = 1;
  int FrameX(float x) const { return static_cast<int>(left + x * scaleX); }
  int FrameY(float y) const { return static_cast<int>(top + y * scaleY); }
};
// The program's 1024 x 768 picture letter-boxed to 1067 x 800 from column 106 of 1280 x 800.
inline constexpr DesignView kProgramView{106, 0, 1067.0f / 640, 800.0f / 448};

inline bool LightPixel(const std::uint8_t* p) { return p[0] > 0x90 && p[1] > 0x90 && p[2] > 0x90; }

// How well the frame's design rectangle (x, y, w, h) shows the picture's texels (u, v, tw, th)
// stretched over it: the best correlation, within `search` pixels of the place, of the frame's
// brightness with the texels' light (white over clear, filtered as the screen filters them),
// -1..1; -1 where either is flat.
inline double Agreement(const platform::Image& frame, const DesignView& view, float x, float y,
                        float w, float h, Picture& picture, int u, int v, int tw, int th,
                        int search = 2) {
  const int x0 = view.FrameX(x), y0 = view.FrameY(y);
  const int fw = std::max(1, view.FrameX(x + w) - x0), fh = std::max(1, view.FrameY(y + h) - y0);
  const auto light = [&](int tx, int ty) {
    tx = std::clamp(tx, u, u + tw - 1);
    ty = std::clamp(ty, v, v + th - 1);
    const std::uint32_t t = picture.At(tx, ty);
    return double(t >> 24) / 255 * double((t >> 16 & 0xFF) + (t >> 8 & 0xFF) + (t & 0xFF)) /
           (3 * 255);
  };
  // The picture's light under each pixel's centre, filtered between its four nearest texels.
  std::vector<double> want(std::size_t(fw) * std::size_t(fh));
  for (int py = 0; py < fh; ++py)
    for (int px = 0; px < fw; ++px) {
      const double tx = u + (px + 0.5) * tw / fw - 0.5, ty = v + (py + 0.5) * th / fh - 0.5;
      const int ix = int(std::floor(tx)), iy = int(std::floor(ty));
      const double fx = tx - ix, fy = ty - iy;
      want[std::size_t(py) * std::size_t(fw) + std::size_t(px)] =
          (1 - fy) * ((1 - fx) * light(ix, iy) + fx * light(ix + 1, iy)) +
          fy * ((1 - fx) * light(ix, iy + 1) + fx * light(ix + 1, iy + 1));
    }
  const auto brightness = [&](int px, int py) {
    if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) return 0.0;
    const std::uint8_t* p = frame.Pixel(px, py);
    return double(p[0] + p[1] + p[2]) / (3 * 255);
  };
  double best = -1;
  for (int sy = -search; sy <= search; ++sy)
    for (int sx = -search; sx <= search; ++sx) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int py = 0; py < fh; ++py)
        for (int px = 0; px < fw; ++px) {
          const double a = brightness(x0 + sx + px, y0 + sy + py);
          const double b = want[std::size_t(py) * std::size_t(fw) + std::size_t(px)];
          sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
        }
      const double n = double(fw) * fh;
      const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
      if (va > 1e-9 && vb > 1e-9) best = std::max(best, (sab - sa * sb / n) / std::sqrt(va * vb));
    }
  return best;
}

// The text the screen draws at design (x, y) in `count` glyphs of the skin's ASCII font
// (`font`, 16 x 16 cells of characters 0x20..0x5F), each `advance` wide and `size` high: each
// glyph the character of `alphabet` that agrees best, a space where the frame holds (almost) no
// light pixel.
inline std::string AsciiShown(const platform::Image& frame, const DesignView& view, Picture& font,
                              int x, int y, int advance, int size, int count,
                              const std::string& alphabet = "0123456789-'\"/") {
  std::string out;
  for (int k = 0; k < count; ++k) {
    const float gx = float(x + advance * k);
    int ink = 0;
    for (int py = view.FrameY(y); py < view.FrameY(y + size); ++py)
      for (int px = view.FrameX(gx); px < view.FrameX(gx + advance); ++px)
        ink += LightPixel(frame.Pixel(px, py));
    if (ink * 200 < int((advance * view.scaleX) * (size * view.scaleY))) {
      out += ' ';
      continue;
    }
    char shown = '?';
    double best = -1;
    for (char c : alphabet) {
      const int cell = c - 0x20;
      const double a = Agreement(frame, view, gx, float(y), float(advance), float(size), font,
                                 cell % 8 * 16, cell / 8 * 16, 16, 16, 1);
      if (a > best) best = a, shown = c;
    }
    out += shown;
  }
  return out;
}

// The row of a labels sheet (`width` x `height` words down `rows` rows) that the screen draws
// at design (x, y) at its own size, and how well it agrees; -1 where no row shows.
inline std::pair<int, double> LabelShown(const platform::Image& frame, const DesignView& view,
                                         Picture& sheet, int x, int y, int width, int height,
                                         int rows) {
  std::pair<int, double> best{-1, -1};
  for (int r = 0; r < rows; ++r) {
    const double a = Agreement(frame, view, float(x), float(y), float(width), float(height), sheet,
                               0, height * r, width, height);
    if (a > best.second) best = {r, a};
  }
  return best;
}

}  // namespace sample::testing
