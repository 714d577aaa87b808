#include "sample/sample_installation.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/full_screen_movie.h"
#include "battle/flow/runner/whole_run_test_media.h"
#include "core/draw/texture_test_fixture.h"
#include "core/media_files.h"
#include "effects/core/screen_fade.h"
#include "platform/base/dialog_text.h"
#include "platform/base/text_encoding.h"
#include "platform/d3dx/image_codec.h"
#include "platform/dshow/testing/movie_fixtures.h"
#include "sample/sample_battle.h"
#include "ui/kit/text_renderer.h"
#include "ui/title_screen.h"

namespace sample {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using platform::dshow::testing::MovieFixture;

// A picture being made: 0xAARRGGBB texels.
struct Picture {
  int width, height;
  std::vector<std::uint32_t> texels;
  Picture(int w, int h, std::uint32_t fill) : width(w), height(h), texels(size_t(w) * h, fill) {}
  void Fill(int x0, int y0, int x1, int y1, std::uint32_t argb) {
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
        texels[size_t(y) * width + x] = argb;
  }
  // Words in the dialogs' font, centred on column cx, their line's top at row y.
  void Words(const std::string& utf8, int px, int cx, int y, std::uint32_t rgb) {
    const platform::TextBitmap t = platform::RasterizeDialogText(utf8, px);
    const int x0 = cx - t.width / 2;
    for (int ty = 0; ty < t.height; ++ty)
      for (int tx = 0; tx < t.width; ++tx) {
        const int a = t.At(tx, ty), x = x0 + tx, yy = y + ty;
        if (!a || x < 0 || yy < 0 || x >= width || yy >= height) continue;
        std::uint32_t& p = texels[size_t(yy) * width + x];
        const std::uint32_t under = p, ua = under >> 24;
        auto mix = [a](std::uint32_t u, std::uint32_t o) { return (u * (255 - a) + o * a) / 255; };
        const std::uint32_t alpha = std::max<std::uint32_t>(ua, static_cast<std::uint32_t>(a));
        p = alpha << 24 | mix(under >> 16 & 0xFF, rgb >> 16 & 0xFF) << 16 |
            mix(under >> 8 & 0xFF, rgb >> 8 & 0xFF) << 8 | mix(under & 0xFF, rgb & 0xFF);
      }
  }
  Bytes Png() const {
    Bytes png;
    platform::d3dx::EncodePng(texels, static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height), &png);
    return png;
  }
};

bool Write(const fs::path& path, const Bytes& bytes, std::string* error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (out) return true;
  *error = "cannot write " + path.string();
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The title pack: the logo, the blinking "press" line twice, the bottom line; then the main
// menu's pictures as the menu tests make them, and empty battle-name pictures.
Bytes TitlePack() {
  std::vector<Bytes> members;
  Picture logo(336, 360, 0);
  logo.Fill(8, 40, 328, 320, 0xE0203048u);
  logo.Fill(8, 40, 328, 46, 0xFFD0A040u);
  logo.Fill(8, 314, 328, 320, 0xFFD0A040u);
  logo.Words("Orvantide 3", 40, 168, 110, 0xF0F0F0);
  logo.Words("SAMPLE", 48, 168, 170, 0xD0A040);
  logo.Words("made from the tests' data", 18, 168, 250, 0xC0C0C0);
  members.push_back(logo.Png());
  Picture press(320, 48, 0);
  press.Words("PRESS ENTER", 28, 160, 8, 0xFFFFFF);
  members.push_back(press.Png());
  members.push_back(press.Png());
  Picture notice(532, 32, 0);
  notice.Words("A sample installation: not the game", 16, 266, 6, 0xFFFFFF);
  members.push_back(notice.Png());

  auto flat = [](int w, int h, std::uint32_t argb) { return Picture(w, h, argb).Png(); };
  members.push_back(flat(8, 8, 0xFF202020u));  // the menu's background
  members.push_back(flat(8, 8, 0));
  members.push_back(flat(8, 8, 0));
  Picture strip(384, 720, 0);
  for (int item = 0; item < 9; ++item)
    strip.Fill(0, item * 80, 384, item * 80 + 80,
               0xFF000000u | std::uint32_t(0x30 + 0x18 * item) << 16 |
                   std::uint32_t(0xF0 - 0x18 * item) << 8 | 0x80u);
  Picture top(384, 360, 0), bottom(384, 360, 0);
  std::copy_n(strip.texels.begin(), top.texels.size(), top.texels.begin());
  std::copy_n(strip.texels.begin() + static_cast<std::ptrdiff_t>(top.texels.size()),
              bottom.texels.size(), bottom.texels.begin());
  members.push_back(top.Png());
  members.push_back(bottom.Png());
  for (int n = 0; n < kBattleNamePictures; ++n) members.push_back(flat(4, 4, 0));
  return texture_testing::MakePack(members);
}

// The Shift-JIS code each glyph draws: the code table's, then the fixed glyphs after it, which
// only their own codes reach (0 for a glyph that none reaches).
std::vector<std::uint32_t> GlyphCodes() {
  std::vector<std::uint32_t> codes(GlyphCodeTable, GlyphCodeTable + kGlyphCodeCount);
  codes.resize(kGlyphCount, 0);
  for (std::uint32_t code = 0x8140; code <= 0x81FC; ++code) {
    const int glyph = LookupGlyphIndex(code);
    if (glyph >= kGlyphCodeCount && glyph < kGlyphCount) codes[static_cast<size_t>(glyph)] = code;
  }
  return codes;
}

// The four font pictures of one quality: every glyph drawn white in the dialogs' font, in its
// cell of `cell` pixels: glyphs go in pairs, 51 pairs a row; the even glyph of a pair in
// pictures 0 (columns 0..25) and 2 (26..50), the odd one in 1 and 3.
std::vector<Bytes> FontPictures(int cell) {
  std::vector<Picture> pictures(4, Picture(26 * cell, 28 * cell, 0));
  const int px = cell * 3 / 4;
  const std::vector<std::uint32_t> codes = GlyphCodes();
  for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
    const std::uint32_t code = codes[static_cast<size_t>(glyph)];
    if (code == 0) continue;
    const char sjis[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    const std::string utf8 = platform::SjisToUtf8(std::string_view(sjis, 2));
    const int pair = glyph / 2, row = pair / 51, column = pair % 51;
    const bool right = column >= 26;
    Picture& picture = pictures[size_t((glyph & 1) + (right ? 2 : 0))];
    const int x0 = (right ? column - 26 : column) * cell, y0 = row * cell;
    const platform::TextBitmap t = platform::RasterizeDialogText(utf8, px);
    const int dx = (cell - t.width) / 2, dy = (cell - t.height) / 2;
    for (int ty = 0; ty < t.height; ++ty)
      for (int tx = 0; tx < t.width; ++tx) {
        const int x = dx + tx, y = dy + ty;
        if (x < 0 || y < 0 || x >= cell || y >= cell) continue;
        picture.texels[size_t(y0 + y) * picture.width + size_t(x0 + x)] =
            std::uint32_t(t.At(tx, ty)) << 24 | 0xFFFFFFu;
      }
  }
  std::vector<Bytes> pngs;
  for (const Picture& p : pictures) pngs.push_back(p.Png());
  return pngs;
}

MovieFixture Movie(int frames, std::vector<std::uint32_t> top, std::vector<std::uint32_t> bottom) {
  MovieFixture m;
  m.width = 320;
  m.height = 240;
  m.frames = frames;
  m.framesPerSecond = 25;
  m.topColours = std::move(top);
  m.bottomColours = std::move(bottom);
  return m;
}

}  // namespace

bool WriteSampleInstallation(const std::string& folder, std::string* error) {
  if (!platform::DialogFontAvailable()) {
    *error = "no font for the sample's words (fontconfig finds none)";
    return false;
  }
  const fs::path root(folder);
  std::vector<std::string> table(kMediaFileCount, "data/none.bin");

  const Bytes pack = TitlePack();
  for (int quality = 0; quality < 2; ++quality) {
    const std::string name =
        std::string("data/sample/title_") + (quality ? "high" : "low") + ".pd2";
    table[kTitlePackFile[quality]] = name;
    if (!Write(root / "media" / name, pack, error)) return false;
  }

  // The game's font, in both qualities.
  for (int quality = 0; quality < 2; ++quality) {
    const std::vector<Bytes> font = FontPictures(quality ? 32 : 20);
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::string name = "data/sample/font" + std::to_string(quality) +
                               std::to_string(k) + ".png";
      table[(quality ? kFontFilesHigh : kFontFilesLow) + k] = name;
      if (!Write(root / "media" / name, font[k], error)) return false;
    }
  }

  // The title's movie, and the two opening movies.
  const std::string titleMovie = "data/sample/title.wmv";
  table[kTitleMovieFile] = titleMovie;
  std::error_code ec;
  fs::create_directories(root / "media/data/sample", ec);
  if (!platform::dshow::testing::WriteMovieFixture(
          (root / "media" / titleMovie).string(),
          Movie(100, {0x102040, 0x183060, 0x204080, 0x183060}, {0x081020, 0x0C1830}), error))
    return false;
  for (int movie = 0; movie < 2; ++movie) {
    std::string built = platform::Utf16ToUtf8(BuildInstalledMoviePath(movie, 0));
    if (built.rfind(".\\", 0) == 0) built.erase(0, 2);
    std::replace(built.begin(), built.end(), '\\', '/');
    const fs::path path = root / Lower(built);
    fs::create_directories(path.parent_path(), ec);
    const std::uint32_t colour = movie == 0 ? 0x803020 : 0x208040;
    if (!platform::dshow::testing::WriteMovieFixture(path.string(),
                                                     Movie(50, {colour}, {colour / 2}), error))
      return false;
  }

  // The wipe's edge: a soft ramp from clear to solid, left to right.
  Picture edge(64, 64, 0);
  for (int x = 0; x < 64; ++x) edge.Fill(x, 0, x + 1, 64, std::uint32_t(x * 255 / 63) << 24);
  if (!Write(root / "media" / kScreenFadeTextureName, edge.Png(), error)) return false;

  // The battles: a small stage for every stage the menus may choose, so that the story and
  // free items reach a battle.
  bool written = true;
  const bool made = whole_run_media::WriteMediaSet([&](std::uint32_t index, const Bytes& bytes) {
    if (!written) return;
    if (index >= table.size() || table[index] != "data/none.bin") {
      *error = "two sample files at media index " + std::to_string(index);
      written = false;
      return;
    }
    table[index] = "data/sample/battle/f" + std::to_string(index) + ".bin";
    written = Write(root / "media" / table[index], bytes, error);
  });
  if (!written) return false;
  if (!made) {
    *error = "the sample's battle media could not be made";
    return false;
  }

  if (!WriteBattleLooks([&](std::uint32_t index, const Bytes& bytes) {
        if (index >= table.size() || table[index] != "data/none.bin") {
          *error = "two sample files at media index " + std::to_string(index);
          return false;
        }
        table[index] = "data/sample/battle/looks" + std::to_string(index) + ".bin";
        return Write(root / "media" / table[index], bytes, error);
      }))
    return false;

  std::string text;
  for (const std::string& name : table) text += name + "\n";
  if (!Write(root / kMediaFileTablePath, Bytes(text.begin(), text.end()), error)) return false;
  const std::string tables = synthetic_stage::FighterGameTables(kFighterBodyFile);
  return Write(root / "game_tables.txt", Bytes(tables.begin(), tables.end()), error);
}

}  // namespace sample
