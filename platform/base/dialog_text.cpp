/*
 * Turns UTF-8 text into line widths, coverage bitmaps and wrapped lines. The public calls share
 * one set of fonts, opened on first use and guarded by its lock; Ready must succeed before any
 * face is used. Text is decoded to code points, FaceFor picks a face for each, and Line either
 * adds up advances or also draws. Wrapping works on the UTF-8 bytes and measures ever longer
 * prefixes through the public call.
 */
#include "platform/base/dialog_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// Faces opened so far, first the best match for Japanese sans-serif text, then fallbacks
// opened as characters need them. Never destroyed: a thread may still draw at exit.
struct Fonts {
  std::mutex lock;
  bool tried = false;
  FT_Library library = nullptr;
  FcFontSet* candidates = nullptr;  // every font, best first
  std::vector<FT_Face> faces;
  std::vector<bool> candidateOpened;
  std::unordered_map<char32_t, int> faceOf;  // -1: no font has it
};

Fonts& TheFonts() {
  static auto* fonts = new Fonts;
  return *fonts;
}

// Once this many faces are open, a character found only in an unopened font counts as missing.
constexpr std::size_t kMostFaces = 16;

// True means a new face was just appended, which lets FaceFor look at faces.back(). The candidate
// is marked before it is tried, so a file that fails is not tried again.
bool OpenCandidate(Fonts& f, int i) {
  if (f.candidateOpened[i] || f.faces.size() >= kMostFaces) return false;
  f.candidateOpened[i] = true;
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(f.candidates->fonts[i], FC_FILE, 0, &file) != FcResultMatch) return false;
  FcPatternGetInteger(f.candidates->fonts[i], FC_INDEX, 0, &index);
  FT_Face face = nullptr;
  if (FT_New_Face(f.library, reinterpret_cast<const char*>(file), index, &face) != 0) return false;
  // Bitmap-only fonts are refused because text is drawn at whatever pixel size the caller gives.
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return false;
  }
  f.faces.push_back(face);
  return true;
}

// Fontconfig loses a few blocks while it parses its configuration files, the same in every
// process: the leak checker of a sanitizer build leaves out what its start-up allocates, and
// still counts whatever our later calls leave.
bool StartFontconfig() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler startUp;
#endif
  return FcInit();
}

// With f.lock held.
bool Ready(Fonts& f) {
  // Start-up is attempted once; a failure is remembered and later calls give the same answer at
  // once.
  if (f.tried) return !f.faces.empty();
  f.tried = true;
  if (!StartFontconfig() || FT_Init_FreeType(&f.library) != 0) return false;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
  if (!pattern) return false;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  f.candidates = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!f.candidates) return false;
  f.candidateOpened.assign(static_cast<std::size_t>(f.candidates->nfont), false);
  // Stops at the first font that opens. That face stays at the front and sets the line metrics.
  for (int i = 0; i < f.candidates->nfont && f.faces.empty(); ++i) OpenCandidate(f, i);
  return !f.faces.empty();
}

// The face that has `c`, opening a fallback when none of the open ones does; -1 for none.
int FaceFor(Fonts& f, char32_t c) {
  if (auto it = f.faceOf.find(c); it != f.faceOf.end()) return it->second;
  int found = -1;
  for (std::size_t i = 0; i < f.faces.size() && found < 0; ++i)
    if (FT_Get_Char_Index(f.faces[i], c)) found = static_cast<int>(i);
  // The character set from fontconfig is checked first, so only fonts claiming the character are
  // opened. The face's own map has the last word, and a face opened in vain stays open for later
  // characters.
  for (int i = 0; i < f.candidates->nfont && found < 0; ++i) {
    if (f.candidateOpened[i]) continue;
    FcCharSet* set = nullptr;
    if (FcPatternGetCharSet(f.candidates->fonts[i], FC_CHARSET, 0, &set) != FcResultMatch ||
        !FcCharSetHasChar(set, c))
      continue;
    if (OpenCandidate(f, i) && FT_Get_Char_Index(f.faces.back(), c))
      found = static_cast<int>(f.faces.size()) - 1;
  }
  // Misses are stored as well, which spares a search of every font when the character comes again.
  f.faceOf[c] = found;
  return found;
}

std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask strips the length bits from the lead byte. For E3 81 82 the length is 3 and the
    // mask 0x0F, leaving 3; the next bytes add 1 and 2, giving 0xC1 and then 0x3042.
    char32_t v = len == 1 ? c : c & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      ok = ok && (t & 0xC0) == 0x80;
      v = (v << 6) | (t & 0x3F);
    }
    out.push_back(ok ? v : 0xFFFD);
    // After a bad sequence only one byte is skipped, so a valid character starting inside it is
    // still found.
    i += ok ? len : 1;
  }
  return out;
}

struct Metrics {
  int ascent = 0, descent = 0;
};

// Measured on the first face only, so a line's height does not depend on which fallbacks its
// characters need. FreeType gives these values in 1/64 pixel and they are rounded up: 897 becomes
// (897 + 63) >> 6 = 15.
Metrics LineMetrics(Fonts& f, int px) {
  FT_Face face = f.faces.front();
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
  Metrics m;
  m.ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  m.descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  // Makes the line at least px rows high, with the extra rows above the baseline.
  if (m.ascent + m.descent < px) m.ascent = px - m.descent;
  return m;
}

// Lays out (and with `out`, draws) one line; returns its advance width.
int Line(Fonts& f, const std::u32string& text, int px, TextBitmap* out) {
  // Works in two passes, because the bitmap can be allocated only when the full width is known:
  // the first places the glyphs, the second loads them again and draws.
  Metrics m = LineMetrics(f, px);
  struct Placed {
    int face;
    char32_t c;
    int x;
  };
  std::vector<Placed> placed;
  int pen = 0, right = 0;
  for (char32_t c : text) {
    if (c == '\t') c = ' ';
    if (c < 0x20 || c == 0x7F) continue;
    int fi = FaceFor(f, c);
    if (fi < 0) {
      if (out) ++out->missingGlyphs;
      continue;
    }
    FT_Face face = f.faces[fi];
    // Faces are shared by calls with different sizes, so the size is set before every load.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
    if (FT_Load_Char(face, c, out ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
    placed.push_back({fi, c, pen});
    if (out)
      right = std::max(right, pen + face->glyph->bitmap_left + int(face->glyph->bitmap.width));
    // Advances are rounded to whole pixels, so 605/64 moves the pen by 9. Measuring adds them up
    // the same way.
    pen += static_cast<int>((face->glyph->advance.x + 32) >> 6);
  }
  if (!out) return pen;
  // The last glyph's ink may reach past its advance, so the bitmap can be wider than the width
  // returned.
  out->width = std::max(pen, right);
  out->height = m.ascent + m.descent;
  out->baseline = m.ascent;
  out->coverage.assign(static_cast<std::size_t>(out->width) * out->height, 0);
  for (const Placed& p : placed) {
    FT_Face face = f.faces[p.face];
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
    if (FT_Load_Char(face, p.c, FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    // FreeType's bitmap_top counts rows upwards from the baseline: with an ascent of 15 and a top
    // of 12, drawing starts at row 3.
    const int x0 = p.x + face->glyph->bitmap_left, y0 = m.ascent - face->glyph->bitmap_top;
    for (int y = 0; y < int(b.rows); ++y) {
      const int ty = y0 + y;
      if (ty < 0 || ty >= out->height) continue;
      const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
      for (int x = 0; x < int(b.width); ++x) {
        const int tx = x0 + x;
        if (tx < 0 || tx >= out->width) continue;
        // Mono bitmaps pack eight pixels to a byte, leftmost in the highest bit: x = 10 is bit 5
        // of byte 1. Grey ones hold one coverage byte per pixel.
        int v = b.pixel_mode == FT_PIXEL_MODE_MONO   ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                : b.pixel_mode == FT_PIXEL_MODE_GRAY ? row[x]
                                                     : 0;
        std::uint8_t& dst = out->coverage[static_cast<std::size_t>(ty) * out->width + tx];
        // Keeps the stronger coverage where neighbouring glyphs overlap, so an empty corner of one
        // does not erase the other.
        dst = static_cast<std::uint8_t>(std::max<int>(dst, v));
      }
    }
  }
  return pen;
}

}  // namespace

bool DialogFontAvailable() {
  Fonts& f = TheFonts();
  std::lock_guard lock(f.lock);
  return Ready(f);
}

int DialogLineHeight(int pixelSize) {
  Fonts& f = TheFonts();
  std::lock_guard lock(f.lock);
  if (!Ready(f)) return pixelSize;
  Metrics m = LineMetrics(f, pixelSize);
  return m.ascent + m.descent;
}

int MeasureDialogText(std::string_view utf8, int pixelSize) {
  Fonts& f = TheFonts();
  std::lock_guard lock(f.lock);
  if (!Ready(f)) return 0;
  return Line(f, Decode(utf8), pixelSize, nullptr);
}

TextBitmap RasterizeDialogText(std::string_view utf8, int pixelSize) {
  Fonts& f = TheFonts();
  std::lock_guard lock(f.lock);
  TextBitmap out;
  if (!Ready(f)) return out;
  Line(f, Decode(utf8), pixelSize, &out);
  return out;
}

// Must not hold the fonts' lock, since each measurement takes it. With no font every width is 0,
// so for a non-negative maxWidth only the text's own line breaks split it.
std::vector<std::string> WrapDialogText(std::string_view utf8, int pixelSize, int maxWidth) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison includes the end, so an empty text still yields one empty line.
  while (start <= utf8.size()) {
    std::size_t end = utf8.find('\n', start);
    std::string_view para = utf8.substr(start, end == std::string_view::npos ? end : end - start);
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    // Breaks at character starts only, so a multi-byte character is never split.
    if (para.empty()) lines.emplace_back();
    while (!para.empty()) {
      if (MeasureDialogText(para, pixelSize) <= maxWidth) {
        lines.emplace_back(para);
        break;
      }
      std::size_t fit = 0, blank = 0;
      for (std::size_t i = 1; i <= para.size(); ++i) {
        // A continuation byte at i means the prefix would end inside a character, so it is not
        // measured.
        if (i < para.size() && (static_cast<unsigned char>(para[i]) & 0xC0) == 0x80) continue;
        if (MeasureDialogText(para.substr(0, i), pixelSize) > maxWidth) break;
        fit = i;
        if (para[i - 1] == ' ') blank = i;
      }
      if (fit == 0) {  // not even one character fits: it goes alone
        fit = 1;
        while (fit < para.size() && (static_cast<unsigned char>(para[fit]) & 0xC0) == 0x80) ++fit;
      }
      // If "aaa b" is the longest fitting part of "aaa bbb", fit is 5 and blank is 4: the line
      // becomes "aaa" and "bbb" remains. The cut is at least one byte, so the loop always
      // advances.
      std::size_t cut = blank ? blank : fit;
      std::string_view head = para.substr(0, cut);
      while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
      lines.emplace_back(head);
      para.remove_prefix(cut);
      while (!para.empty() && para.front() == ' ') para.remove_prefix(1);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A text ending in a line break has no empty last line.
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace platform
