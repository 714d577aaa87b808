#include "sample/sample_menus.h"

#include <algorithm>

#include "core/draw/texture_test_fixture.h"
#include "ui/main_menu.h"
#include "ui/title_screen.h"

namespace sample {

const char* const kMenuItemNames[9] = {"STORY",     "FREE BATTLE", "VERSUS",
                                       "CHALLENGE", "EDITOR",      "ENCYCLOPEDIA",
                                       "SETTINGS",  "QUIT",        "CONTINUE"};

namespace {

constexpr int kOnlinePictureSize = 256;

Bytes Flat(int w, int h, std::uint32_t argb) { return Picture(w, h, argb).Png(); }

// The item strip: one band of 384 x 80 a menu item, its colour running from green to red down
// the strip, its name in its right part (the left third stays the band's plain colour).
Picture ItemStrip() {
  Picture strip(kMenuItemWidth, kMenuItemHeight * kMenuMaxItems, 0);
  for (int item = 0; item < kMenuMaxItems; ++item) {
    const int y0 = item * kMenuItemHeight;
    strip.Fill(0, y0, kMenuItemWidth, y0 + kMenuItemHeight,
               0xFF000000u | std::uint32_t(0x30 + 0x18 * item) << 16 |
                   std::uint32_t(0xF0 - 0x18 * item) << 8 | 0x80u);
    strip.Frame(0, y0, kMenuItemWidth, y0 + kMenuItemHeight, 3, 0xFF101820u);
    strip.WordsIn(kMenuItemNames[item], 34, 136, y0 + 6, kMenuItemWidth - 8,
                  y0 + kMenuItemHeight - 6, 0x101418);
  }
  return strip;
}

}  // namespace

// The logo, the blinking "press" line twice, the bottom line; the main menu's background, two
// empty pictures and its item strip in two halves; the battle-name pictures.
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

  members.push_back(Flat(8, 8, 0xFF202020u));  // the menu's background
  members.push_back(Flat(8, 8, 0));
  members.push_back(Flat(8, 8, 0));
  const Picture strip = ItemStrip();
  const int half = strip.height / 2;
  Picture top(strip.width, half, 0), bottom(strip.width, strip.height - half, 0);
  std::copy_n(strip.texels.begin(), top.texels.size(), top.texels.begin());
  std::copy_n(strip.texels.begin() + static_cast<std::ptrdiff_t>(top.texels.size()),
              bottom.texels.size(), bottom.texels.begin());
  members.push_back(top.Png());
  members.push_back(bottom.Png());
  for (int n = 0; n < kBattleNamePictures; ++n) members.push_back(Flat(4, 4, 0));
  return texture_testing::MakePack(members);
}

// The online screens' pictures, 256 x 256 each: 0 the header strips (240 x 48 a row: member
// login, account list, notices, server messages); 1 the row labels and buttons (160 x 24 a row:
// member id, password, log in, registration page, quit); 2 the two fields (240 x 24 a row);
// 3 unused.
Bytes OnlinePicturePack() {
  const int s = kOnlinePictureSize;
  Picture headers(s, s, 0);
  const char* const kHeaders[4] = {"MEMBER LOGIN", "ACCOUNTS", "NOTICES", "MESSAGES"};
  for (int n = 0; n < 4; ++n) {
    const int y = 48 * n;
    headers.Gradient(0, y + 4, 240, y + 44, 0xF0304878u, 0x60304878u);
    headers.Fill(0, y + 42, 240, y + 44, 0xFFD0A040u);
    headers.WordsFrom(kHeaders[n], 24, 16, y + 8, 0xFFFFFF);
  }
  Picture labels(s, s, 0);
  const char* const kLabels[5] = {"Member ID", "Password", "Log in", "Register", "Quit"};
  for (int i = 0; i < 5; ++i) {
    const int y = 24 * i;
    if (i >= 2) {
      labels.Fill(2, y + 1, 158, y + 23, 0xE0506078u);
      labels.Frame(2, y + 1, 158, y + 23, 1, 0xFFB0C0D8u);
      labels.WordsIn(kLabels[i], 16, 2, y, 158, y + 24, 0xFFFFFF);
    } else {
      labels.WordsFrom(kLabels[i], 16, 6, y + 2, 0xE8E8E8);
    }
  }
  Picture fields(s, s, 0);
  for (int i = 0; i < 2; ++i) {
    fields.Fill(0, 24 * i + 1, 240, 24 * i + 23, 0xC0101820u);
    fields.Frame(0, 24 * i + 1, 240, 24 * i + 23, 1, 0xFF8090A8u);
  }
  return texture_testing::MakePack(
      {headers.Png(), labels.Png(), fields.Png(), Picture(8, 8, 0).Png()});
}

}  // namespace sample
