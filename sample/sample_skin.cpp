#include "sample/sample_skin.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/draw/texture_test_fixture.h"
#include "platform/base/dialog_text.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"

namespace sample {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu, kPlain = 0xFF808080u, kPanel = 0xC8182030u,
                        kEdge = 0xFF90A0C0u, kMessagePanel = 0xF4182030u,
                        kHighlightMiddle = 0x50E0A040u;

// A word in a digit strip's cell of its own, [u, u + width) x [0, height).
struct StripLabel {
  std::string words;
  int u = 0, width = 0, height = 0;
};

// Digits 0..9 side by side from the left in cells of w x h, white with a dark outline, on a
// picture `width` x `height`; then the label's words in its cell when given.
Picture DigitStrip(int w, int h, int width, int height, const StripLabel& label = {}) {
  Picture p(width, height, 0);
  const int px = h * 9 / 10;
  for (int d = 0; d < 10; ++d) {
    const std::string digit(1, static_cast<char>('0' + d));
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (dx || dy) p.Words(digit, px, w * d + w / 2 + dx, dy, 0x202020);
    p.Words(digit, px, w * d + w / 2, 0, 0xFFFFFF);
  }
  if (!label.words.empty())
    p.WordsIn(label.words, label.height * 3 / 4, label.u, 0, label.u + label.width, label.height,
              0xFFE070);
  return p;
}

// Rows of words, one a row of `rowHeight`, over the picture's width.
Picture WordRows(int width, int rowHeight, const std::vector<std::string>& rows) {
  Picture p(width, rowHeight * static_cast<int>(rows.size()), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int y = rowHeight * static_cast<int>(i);
    p.WordsIn(rows[i], rowHeight * 4 / 5, 0, y, width, y + rowHeight, 0xFFFFFF);
  }
  return p;
}

// A key cap: a light rounded box with the key's name.
Picture KeyCap(int w, int h, const std::string& name) {
  Picture p(w, h, 0);
  p.Fill(1, 1, w - 1, h - 1, 0xFFD8DCE4u);
  p.Frame(1, 1, w - 1, h - 1, 1, 0xFF707888u);
  p.WordsIn(name, h * 3 / 5, 1, 1, w - 1, h - 1, 0x202430);
  return p;
}

// The ASCII font: characters 0x20..0x5F in 16 x 16 cells, eight a row, white with a dark
// outline, so that they read on the light bands and bars they are drawn over. Every glyph and
// its outline keep off the cell's edge texels: labels sample whole cells with linear filtering
// (and the quads a column and a row past them), so ink there would show as a mark on the glyph
// beside or below. One size and baseline for all: the largest up to 13 pixels at which the
// tallest reach (brackets, J, Q) fits.
Picture AsciiFont() {
  constexpr int kRoom = 16 - 4;  // inside the clear edge and the outline's texel on each side
  struct Ink {
    int left, right, top, bottom;
  };
  Ink glyphs[0x60] = {};
  int px = 14, top = 0, bottom = 0, widest = 0;
  do {
    --px;
    top = 16, bottom = 0, widest = 0;
    for (int c = 0x21; c <= 0x5F; ++c) {
      const platform::TextBitmap t = platform::RasterizeDialogText(std::string(1, char(c)), px);
      Ink ink{t.width, 0, t.height, 0};
      for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
          if (t.At(x, y))
            ink = {std::min(ink.left, x), std::max(ink.right, x + 1), std::min(ink.top, y),
                   std::max(ink.bottom, y + 1)};
      glyphs[c] = ink;
      top = std::min(top, ink.top);
      bottom = std::max(bottom, ink.bottom);
      widest = std::max(widest, ink.right - ink.left);
    }
  } while ((bottom - top > kRoom || widest > kRoom) && px > 8);
  Picture p(128, 128, 0);
  for (int c = 0x21; c <= 0x5F; ++c) {
    const int i = c - 0x20;
    const Ink& ink = glyphs[c];
    p.WordsFrom(std::string(1, static_cast<char>(c)), px,
                i % 8 * 16 + 2 + (kRoom - (ink.right - ink.left)) / 2 - ink.left,
                i / 8 * 16 + 2 + (kRoom - (bottom - top)) / 2 - top, 0xFFFFFF,
                Picture::Ink::kOutlined);
  }
  return p;
}

// The message frame: 3 x 3 tiles of 24, whose border tiles lie outside the window's box: a
// near-opaque dark panel reaching kFrameReach texels into them, edged in light, and clear
// beyond, so the window covers little more than its box and nothing shows through it.
constexpr int kFrameReach = 10;
Picture MessageFrame() {
  constexpr int kOut = 24 - kFrameReach;
  Picture p(72, 72, 0);
  p.Fill(kOut, kOut, 72 - kOut, 72 - kOut, kMessagePanel);
  p.Frame(kOut, kOut, 72 - kOut, 72 - kOut, 2, kEdge);
  p.Frame(kOut + 3, kOut + 3, 72 - kOut - 3, 72 - kOut - 3, 1, 0x80506078u);
  return p;
}

// The bar strip: its ends and strips (x 0..23, the top four rows) a pale gold edge lit on top, the
// underlines and the cursor frames' rims; its body (x 24..31) the faint warm fill of the boxes
// and cursors, which lie over what they frame.
Picture BarFrame() {
  Picture p(32, 8, 0);
  constexpr std::uint32_t kRows[4] = {0xFFFFF4D8u, 0xFFE0D0A0u, 0xFFB8A470u, 0xFF807048u};
  for (int y = 0; y < 4; ++y) p.Fill(0, y, 24, y + 1, kRows[y]);
  p.Fill(24, 0, 32, 8, 0x40F0D090u);
  return p;
}

// The highlight box, the cursors' band: lit rims above and below, a faint warm middle that the
// words on the highlighted row read through.
Picture HighlightBox() {
  Picture p(32, 32, 0);
  for (int y = 0; y < 32; ++y) {
    const int rim = std::min(y, 31 - y);
    p.Fill(0, y, 32, y + 1, rim < 2 ? 0xFFFFE8A0u : rim < 4 ? 0xC0F0C060u : kHighlightMiddle);
  }
  return p;
}

// The yes/no buttons, yes above no: lit (on the cursor) or not.
Picture YesNo(bool lit) {
  Picture p(80, 64, 0);
  const std::string kWords[2] = {Utf8(u8"はい"), Utf8(u8"いいえ")};
  for (int i = 0; i < 2; ++i) {
    const int y = 32 * i;
    p.Fill(2, y + 3, 78, y + 29, lit ? 0xFFD0A040u : 0xE0404C64u);
    p.Frame(2, y + 3, 78, y + 29, 1, lit ? 0xFFFFF0C0u : kEdge);
    p.WordsIn(kWords[i], 18, 2, y + 3, 78, y + 29, lit ? 0x201808 : 0xFFFFFF);
  }
  return p;
}

// The emblem sheet: 4 x 4 cells of 48 x 24 (animated), a round badge in each.
Picture Emblem(std::uint32_t argb) {
  Picture p(192, 96, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const float cx = 48.0f * static_cast<float>(c) + 24, cy = 24.0f * static_cast<float>(r) + 12;
      p.Disc(cx, cy, 10.0f + static_cast<float>((r + c) % 2), argb);
      p.Ring(cx, cy, 10, 2, kWhite);
    }
  return p;
}

// A small arrow pointing up, for the radar's player marker.
Picture Arrow() {
  Picture p(16, 16, 0);
  for (int y = 1; y < 15; ++y) {
    const int half = y / 2;
    p.Fill(8 - half, y, 8 + half, y + 1, kPlain);
  }
  return p;
}

}  // namespace

Picture AsciiFontPicture() { return AsciiFont(); }

Bytes UiSkinPack() {
  std::vector<Picture> skin(kUiSkinImageCount, Picture(32, 32, kPlain));
  skin[kSkinAsciiFont] = AsciiFont();
  skin[kSkinMessageFrame] = MessageFrame();
  skin[kSkinBarFrame] = BarFrame();
  // The status panel: the portrait's backing, the arrow count's badge, the gauges' ends, the
  // power-up pips.
  skin[10] = Picture(64, 80, 0xE0202838u);
  skin[10].Frame(0, 0, 64, 80, 2, kEdge);
  skin[11] = Picture(32, 32, 0);
  skin[11].Disc(16, 16, 15, 0xF0303C58u);
  skin[11].Ring(16, 16, 14, 2, kEdge);
  // The gauges' caps: clear over the gauges, their tiles edged.
  skin[12] = Picture(72, 64, 0);
  for (int x = 0; x < 72; x += 24) {
    skin[12].Frame(x, 0, x + 24, 48, 1, 0x80B0C0D8u);
    skin[12].Frame(x, 48, x + 24, 64, 1, 0x80B0C0D8u);
  }
  skin[19] = Picture(8, 8, 0);
  skin[19].Disc(4, 4, 3.5f, kPlain);
  // The KO counter's digits and labels, the combo and merit pop-ups, the arrow count. The two
  // pop-ups' strips are 448 x 32 with 32 x 31 digits; the combo's label lies right of the
  // digits (64 x 31 at u 320), the merit's one cell further on (64 x 32 at u 384).
  skin[5] = DigitStrip(64, 64, 640, 64);
  skin[6] = WordRows(80, 16, {"K.O.", "SCORE"});
  skin[7] = DigitStrip(32, 31, 448, 32, {"HITS", 320, 64, 31});
  skin[8] = DigitStrip(32, 31, 448, 32, {"MERIT", 384, 64, 32});
  skin[15] = DigitStrip(10, 16, 104, 16);
  skin[13] = Emblem(0xFFC04030u);
  skin[14] = Emblem(0xFF505050u);
  // Guard orders, morale pips, the gauge frame.
  const char* const kOrders[3] = {"F", "A", "D"};
  for (int i = 0; i < 3; ++i) skin[static_cast<size_t>(16 + i)] = KeyCap(20, 20, kOrders[i]);
  skin[21] = Picture(8, 8, 0);
  skin[21].Disc(4, 4, 3.5f, kPlain);
  skin[22] = Picture(56, 16, 0x60000000u);
  skin[22].Frame(0, 0, 56, 16, 2, 0xFFB0B8C8u);
  // The radar's ping ring, unit marker and player arrow.
  skin[23] = Picture(32, 32, 0);
  skin[23].Ring(16, 16, 13, 3, kPlain);
  skin[24] = Picture(16, 16, 0);
  skin[24].Disc(8, 8, 7, kPlain);
  skin[25] = Arrow();
  skin[30] = Picture(64, 16, 0);
  skin[30].Fill(0, 6, 64, 10, kPlain);
  // The help bar's button icons A..M, as the keys the default keyboard map gives them.
  const std::string kKeys[kHelpBarIconCount] = {
      "Ent",  "Esc", "Tab",  "F1",  Utf8(u8"←↕→"), Utf8(u8"←→"), Utf8(u8"↑↓"),
      "PgUp", "BS",  "PgDn", "Key", "Space",       "Esc"};
  for (int i = 0; i < kHelpBarIconCount; ++i) {
    const HelpBarIcon& icon = HelpBarIconTable[i];
    skin[static_cast<size_t>(icon.image)] = KeyCap(icon.texelWidth, icon.texelHeight, kKeys[i]);
  }
  skin[44] = KeyCap(48, 16, "1P");
  skin[45] = KeyCap(48, 16, "2P");
  skin[kSkinHighlightBox] = HighlightBox();
  skin[kSkinButtonsOnCursor] = YesNo(true);
  skin[kSkinButtons] = YesNo(false);
  skin[50] = Picture(16, 16, 0);
  skin[50].Disc(8, 8, 6, 0xFFFFD040u);
  skin[52] = Picture(16, 16, 0);
  skin[52].Ring(8, 8, 5.5f, 1.5f, 0xFF909090u);
  skin[54] = WordRows(144, 20, {"DUEL!", "ACCEPTED"});
  skin[kSkinSmallFrame] = Picture(24, 24, kPanel);
  skin[kSkinSmallFrame].Frame(0, 0, 24, 24, 1, kEdge);
  skin[kSkinScrollTrack] = Picture(16, 24, 0x80303848u);
  // The pre-battle header's remaining-time label (the pause screen stretches it into a strip
  // under its time plate).
  skin[68] = Picture(128, 24, 0);
  skin[68].Gradient(0, 2, 128, 22, 0xE0304878u, 0x60304878u);
  skin[68].WordsIn("TIME LEFT", 16, 4, 0, 124, 24, 0xFFFFFF);
  skin[kSkinTabBar] = Picture(8, 40, 0);
  skin[kSkinTabBar].Gradient(0, 0, 8, 40, 0xE0506890u, 0xE0283448u);

  std::vector<Bytes> members;
  for (const Picture& p : skin) members.push_back(p.Png());
  return texture_testing::MakePack(members);
}

Bytes PlainPack(int n) {
  return texture_testing::MakePack(
      std::vector<Bytes>(static_cast<std::size_t>(n), Picture(32, 32, kPlain).Png()));
}

Bytes FacePack() {
  std::vector<Bytes> members;
  for (int n = 0; n < kFacePictureCount; ++n) members.push_back(Portrait(n, 64, 80).Png());
  return texture_testing::MakePack(members);
}

Bytes IconPack() {
  std::vector<Bytes> members;
  for (int n = 0; n < kIconPictureCount; ++n) {
    Picture p(32, 32, 0);
    p.Disc(16, 16, 14, 0xFF806030u);
    p.Ring(16, 16, 13, 2, 0xFFE0C080u);
    p.WordsIn(std::to_string(n), 14, 0, 0, 32, 32, 0xFFFFFF);
    members.push_back(p.Png());
  }
  return texture_testing::MakePack(members);
}

}  // namespace sample
