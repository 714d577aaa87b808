// The sample's pictures as they are made: 0xAARRGGBB texels, filled, outlined and written on in
// the dialogs' font (the font fontconfig finds), then saved as PNG.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/dialog_text.h"

namespace sample {

using Bytes = std::vector<std::uint8_t>;

struct Picture {
  int width, height;
  std::vector<std::uint32_t> texels;
  Picture(int w, int h, std::uint32_t fill = 0);

  std::uint32_t& At(int x, int y) { return texels[static_cast<size_t>(y) * width + x]; }
  // The rectangle [x0, x1) x [y0, y1), clipped to the picture.
  void Fill(int x0, int y0, int x1, int y1, std::uint32_t argb);
  // A border `thickness` texels wide inside the rectangle.
  void Frame(int x0, int y0, int x1, int y1, int thickness, std::uint32_t argb);
  // Top to bottom from one colour to the other over the rectangle.
  void Gradient(int x0, int y0, int x1, int y1, std::uint32_t top, std::uint32_t bottom);
  // A filled disc of radius r about (cx, cy) with a soft rim, and a ring of the given width.
  void Disc(float cx, float cy, float r, std::uint32_t argb);
  void Ring(float cx, float cy, float r, float width, std::uint32_t argb);
  // A filled triangle with soft edges.
  void Triangle(float ax, float ay, float bx, float by, float cx, float cy, std::uint32_t argb);
  // How words are inked: plain, or with a dark rim a texel wide and their strokes drawn firm
  // (thin strokes that fall between two texels keep their colour), for words on a light band.
  enum class Ink { kPlain, kOutlined };
  // Words in the dialogs' font at `px` pixels, blended over what is there: centred on column
  // cx (Words) or starting at column x (WordsFrom), their line's top at row y. The width drawn.
  int Words(const std::string& utf8, int px, int cx, int y, std::uint32_t rgb,
            Ink ink = Ink::kPlain);
  int WordsFrom(const std::string& utf8, int px, int x, int y, std::uint32_t rgb,
                Ink ink = Ink::kPlain);
  // Words centred in the rectangle, at the largest size up to `px` that fits its width.
  void WordsIn(const std::string& utf8, int px, int x0, int y0, int x1, int y1, std::uint32_t rgb,
               Ink ink = Ink::kPlain);
  // The picture's rectangle copied in at (x, y).
  void Paste(const Picture& p, int x, int y);

  Bytes Png() const;
};

// Words for a picture from a u8"" literal: the sources' plain literals are Shift-JIS at run time
// (the game's own text), while the pictures are drawn from UTF-8.
inline std::string Utf8(const char8_t* words) { return reinterpret_cast<const char*>(words); }

// `n` in full-width digits (U+FF10 and on, in UTF-8): the game draws names as double-byte text
// only.
std::string WideNumber(int n);
// The sample's name of officer name id n, as its [officer_names] table gives it: "武将" and n.
std::string OfficerName(int nameId);

// Officer model numbers, which pick an officer's portraits: officers 0..41 their own number, the
// edit officers the bases 42 and 43 of their two genders.
inline constexpr int kOfficerModels = 44;
// Portrait n, w x h: head and shoulders over a backdrop whose hue turns with n, and n under the
// face, laid out on a 64 x 80 card and scaled to the picture, so that an officer looks alike at
// every size.
Picture Portrait(int n, int w, int h);

// A line in the dialogs' font at `px` pixels, rasterised once and kept for the process.
const platform::TextBitmap& Rasterized(const std::string& utf8, int px);

// Text width and line height at a size in the dialogs' font.
int WordsWidth(const std::string& utf8, int px);

// A screen's title banner: a blue band fading to the right edge's clear, a gold line under it,
// the words from the left.
Picture Banner(int w, int h, const std::string& words);

}  // namespace sample
