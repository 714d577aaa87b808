// Text of the program's own dialogs: laid out and rasterised with FreeType in fonts that
// fontconfig finds for the characters (a Japanese-capable sans-serif first).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One line of text as coverage (0..255), top row first.
struct TextBitmap {
  int width = 0;
  int height = 0;    // the line's height, ascent + descent of the dialogs' font
  int baseline = 0;  // rows from the top to the baseline
  std::vector<std::uint8_t> coverage;
  int missingGlyphs = 0;  // characters no installed font has (drawn as nothing)
  std::uint8_t At(int x, int y) const { return coverage[static_cast<size_t>(y) * width + x]; }
};

// Whether any font could be opened at all.
bool DialogFontAvailable();
// The line height at this pixel size.
int DialogLineHeight(int pixelSize);
// Width in pixels of one line (UTF-8), without rasterising it.
int MeasureDialogText(std::string_view utf8, int pixelSize);
// One line (UTF-8; line breaks are not looked at) at this pixel size.
TextBitmap RasterizeDialogText(std::string_view utf8, int pixelSize);
// The lines of `utf8` that fit `maxWidth`: broken at its line breaks, then at the last blank
// that fits, or between characters where a line has none (Japanese text).
std::vector<std::string> WrapDialogText(std::string_view utf8, int pixelSize, int maxWidth);

}  // namespace platform
