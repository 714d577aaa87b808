#include "sample/sample_menus.h"

#include <algorithm>
#include <cstdlib>

#include "core/draw/texture_test_fixture.h"
#include "sample/sample_stage_screens.h"
#include "sample/sample_story_screens.h"
#include "save/save_record.h"
#include "screens/free_stage_select.h"
#include "ui/file_select.h"
#include "ui/main_menu.h"
#include "ui/settings_menu.h"
#include "ui/title_screen.h"

namespace sample {

const char* const kMenuItemNames[9] = {"STORY",     "FREE BATTLE", "VERSUS",
                                       "CHALLENGE", "EDITOR",      "ENCYCLOPEDIA",
                                       "SETTINGS",  "QUIT",        "CONTINUE"};

namespace {

constexpr int kOnlinePictureSize = 256;
constexpr int kListFrameCentre = 32;
constexpr std::uint32_t kFrameGlass = 0x40A0B0D0u, kCursorMiddle = 0x24C0C8D8u;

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

// The menu's parts: the story panel's two choices side by side under the highlight's and the
// banners' places (which stay clear), each a framed band with its words; the menu dims the one
// not chosen.
Picture MenuParts() {
  Picture parts(kMenuPartsWidth, kMenuPartsHeight, 0);
  const char* const kChoices[2] = {"NEW STORY", "STORY FILE"};
  for (int k = 0; k < 2; ++k) {
    const int x = kMenuChoiceWidth * k, y = kMenuChoiceTop;
    parts.Fill(x + 2, y + 2, x + kMenuChoiceWidth - 2, y + kMenuChoiceHeight - 2, 0xF0304868u);
    parts.Frame(x + 2, y + 2, x + kMenuChoiceWidth - 2, y + kMenuChoiceHeight - 2, 2,
                0xFFD0A040u);
    parts.WordsIn(kChoices[k], 26, x + 8, y + 4, x + kMenuChoiceWidth - 8,
                  y + kMenuChoiceHeight - 4, 0xFFFFFF);
  }
  return parts;
}

}  // namespace

// The logo, the blinking "press" line twice, the bottom line; the main menu's background, two
// empty picture, its parts (the story panel's choices) and its item strip in two halves; the
// battle-name pictures.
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
  members.push_back(MenuParts().Png());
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
      // The fields' labels lie on the cursor's band when chosen: outlined.
      labels.WordsFrom(kLabels[i], 16, 6, y + 2, 0xF0F0F0, Picture::Ink::kOutlined);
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

namespace {

// Rows of `rowHeight` down a picture of the given size, each with its words from the left.
Picture LabelRows(int w, int h, int rowHeight, const std::vector<std::string>& words, int px = 18) {
  Picture p(w, h, 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const int y = rowHeight * static_cast<int>(i);
    p.WordsFrom(words[i], px, 8, y + (rowHeight - px) / 2 - 2, 0xFFFFFF);
  }
  return p;
}

// The viewers' list numbers, centred where the row's cursor frame (10..54 of the strip) lies.
Picture Numbers(int w, int h, int rowHeight, int first) {
  Picture p(w, h, 0);
  for (int i = 0; i * rowHeight < h; ++i) {
    const int y = rowHeight * i + (rowHeight - 16) / 2 - 2;
    p.Words(std::to_string(first + i), 16, kListFrameCentre, y, 0xFFFFFF);
  }
  return p;
}

}  // namespace

// The settings menu's pack as the menu reads it (the record sizes of GetSettingsPictureSize):
// its titles, list and page labels, the choice sheets (plain, lit, wide), a panel, a cursor,
// arrows, frames, slider and the viewers' strips; illustrations plain.
Bytes SettingsPicturePack() {
  std::vector<Picture> p;
  for (int i = 0; i < kSettingsPictures; ++i) {
    const SettingsPictureSize size = GetSettingsPictureSize(i, 0);
    p.emplace_back(size.width, size.height, 0xFF808080u);
  }
  const std::vector<std::string> kinds = {"Game",   "Input",   "Sound",  "Graphics", "Save",
                                          "Movies", "Endings", "Scenes", "",         "Leave"};
  p[kPicTitleSheet] = Picture(240, 528, 0);
  // Row 9: the scene viewer's cast editor.
  const std::vector<std::string> titles = {"SETTINGS", "GAME", "INPUT",   "SOUND",
                                           "GRAPHICS", "SAVE", "MOVIES",  "ENDINGS",
                                           "SCENES",   "CAST", "SETTINGS"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const int y = 48 * static_cast<int>(i);
    p[kPicTitleSheet].Gradient(0, y + 4, 240, y + 44, 0xF0304878u, 0x60304878u);
    p[kPicTitleSheet].Fill(0, y + 42, 240, y + 44, 0xFFD0A040u);
    p[kPicTitleSheet].WordsFrom(titles[i], 24, 16, y + 8, 0xFFFFFF);
  }
  p[kPicPanel] = Picture(136, 448, 0xB0182030u);
  p[kPicListLabels] = LabelRows(232, 240, 30, kinds);
  // The cursor, which the menu tints and lays over the label it points at: lit rims above and
  // below, a middle almost clear, so that the label reads as it is.
  p[kPicCursor] = Picture(32, 32, 0);
  for (int y = 0; y < 32; ++y) {
    const int rim = std::min(y, 31 - y);
    p[kPicCursor].Fill(0, y, 32, y + 1,
                       rim < 2 ? 0xE0E8ECF8u : rim < 5 ? 0x90C0C8D8u : kCursorMiddle);
  }
  // The illustrations: variant v of the group is the picture beside the list for kind v (its
  // name on it), then the input page's pieces: the player choice's two labels, each above its
  // bar (drawn at (74, 90), the bars at y 116 and 148), the players' markers (rows of 16) and
  // the key grid's three column headers (rows of 30: the actions, the main and the sub key).
  const auto illustration = [&](int variant) {
    const SettingsPictureSize size = GetSettingsPictureSize(kPicIllustrations, variant);
    Picture art(size.width, size.height, 0xC0304058u);
    art.Frame(0, 0, size.width, size.height, 2, 0xFF90A0C0u);
    if (variant < 8) {
      art.WordsIn(kinds[static_cast<std::size_t>(variant)], 28, 8, 0, size.width - 8,
                  size.height, 0xD0D8E8);
    } else if (variant == kIllustrationChoice) {
      art = Picture(size.width, size.height, 0);
      art.WordsFrom("Player 1", 18, 8, 3, 0xFFFFFF);
      art.WordsFrom("Player 2", 18, 8, 35, 0xFFFFFF);
    } else if (variant == kIllustrationMarkers || variant == kIllustrationHeaders) {
      const std::vector<std::string> rows =
          variant == kIllustrationMarkers
              ? std::vector<std::string>{"1P", "2P"}
              : std::vector<std::string>{"Action", "Main key", "Second key"};
      const int h = size.height / static_cast<int>(rows.size());
      art = Picture(size.width, size.height, 0);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const int y = h * static_cast<int>(i);
        art.Fill(0, y + 1, size.width, y + h - 1, 0xC0304058u);
        art.Frame(0, y + 1, size.width, y + h - 1, 1, 0xFF90A0C0u);
        art.WordsIn(rows[i], h * 2 / 3, 4, y, size.width - 4, y + h, 0xFFFFFF);
      }
    }
    return art;
  };
  p[kPicIllustrations] = illustration(0);
  p[kPicArrows] = Picture(64, 16, 0);
  for (int a = 0; a < 4; ++a)
    p[kPicArrows].Words(a == 0   ? "<"
                        : a == 1 ? ">"
                        : a == 2 ? "^"
                                 : "v",
                        14, 16 * a + 8, 0, 0xFFFFFF);
  p[kPicGameLabels] = LabelRows(184, 270, 30,
                                {"Difficulty", "Event scenes", "Voices", "Subtitles", "Timing",
                                 "Soldiers", "Fog", "Shadows", "Defaults"});
  p[kPicInputLabels] = LabelRows(184, 120, 30, {"Device", "Turning", "Keys", "Defaults"});
  p[kPicGraphicsLabels] = LabelRows(184, 240, 30,
                                    {"Resolution", "Full screen", "V-sync", "Anti-alias", "Filter",
                                     "Gamma", "Apply", "Defaults"});
  // The page shows its four rows' labels from rows 1..4.
  p[kPicSoundLabels] =
      LabelRows(216, 184, 30, {"", "Music", "Effects", "Sound test", "Defaults"});
  p[kPicSceneLabels] = LabelRows(240, 120, 30, {"Cast", "Order", "Repeat", "Play"});
  p[kPicSceneModes] = LabelRows(
      168, 168, 24,
      {"Story order", "Order 2", "Order 3", "Order 4", "Random", "Own list", "Player's cast"}, 16);
  // The cast editor's caption, the roles' caption and an arrow from the faces up to the roles.
  Picture& captions = p[kPicCastCaptions];
  captions = Picture(258, 98, 0);
  captions.Gradient(0, kCastCaptionTop + 2, 258, kCastCaptionTop + 36, 0xF0304878u, 0xC0203050u);
  captions.WordsIn("WHO PLAYS EACH ROLE", 22, 4, kCastCaptionTop, 254, kCastCaptionTop + 38,
                   0xFFFFFF);
  captions.WordsFrom("ROLES OF THE SCENE", 15, 4, kRolesCaptionTop + 1, 0xFFFFFF);
  for (int y = 0; y < 20; ++y)  // a point, then its stem
    captions.Fill(24 - y, kCastPointerTop + 2 + y, 24 + y + 1, kCastPointerTop + 3 + y,
                  0xFFD0A040u);
  captions.Fill(17, kCastPointerTop + 22, 31, kCastPointerTop + 38, 0xFFD0A040u);
  for (int k = 0; k < 3; ++k) p[kPicMovieStrips + k] = Numbers(64, 304, 30, 10 * k + 1);
  for (int k = 0; k < 2; ++k) p[kPicSceneStrips + k] = Numbers(64, 304, 30, 10 * k + 1);
  std::vector<std::string> kingdoms;
  for (int k = 0; k < 8; ++k) kingdoms.push_back("Side " + std::to_string(k + 1));
  p[kPicKingdoms] = LabelRows(100, 800, 100, kingdoms, 16);
  // The endings' grid: a framed cell, each side's four ending pictures, the locks of unseen ones.
  p[kPicEndingCell] = Picture(108, 76, 0);
  p[kPicEndingCell].Frame(2, 2, 106, 74, 2, 0xFF90A0C0u);
  for (int k = 0; k < 8; ++k) {
    Picture& thumbs = p[static_cast<std::size_t>(kPicEndingThumbs + k)];
    thumbs = Picture(96, 192, 0);
    for (int e = 0; e < 4; ++e) {
      thumbs.Gradient(0, 48 * e, 96, 48 * e + 48, 0xFF405880u, 0xFF283848u);
      thumbs.WordsIn("Ending " + std::to_string(e + 1), 14, 2, 48 * e, 94, 48 * e + 48, 0xFFFFFF);
    }
  }
  p[kPicEndingLocks] = Picture(128, 32, 0);
  for (int e = 0; e < 4; ++e) {
    p[kPicEndingLocks].Fill(32 * e + 4, 4, 32 * e + 28, 28, 0xE0404C64u);
    p[kPicEndingLocks].WordsIn("?", 18, 32 * e, 0, 32 * e + 32, 32, 0xFFFFFF);
  }
  // The frame lies behind values and over the cell, number or face a cursor frames: a light
  // edge round a faint glass middle.
  p[kPicFrame] = Picture(32, 32, kFrameGlass);
  p[kPicFrame].Frame(0, 0, 32, 32, 3, 0xFFD8E0F0u);
  p[kPicSliderTrack] = Picture(256, 24, 0);
  p[kPicSliderTrack].Fill(0, 10, 256, 14, 0xFFA0A8B8u);
  p[kPicSliderBar] = Picture(32, 24, 0);
  p[kPicSliderBar].Fill(10, 2, 22, 22, 0xFFE0C080u);
  // The choices: a sheet of 3 x 5 cells of 96 x 32, plain and lit; the wide sheet's halves.
  // Cells 5 and 6 are the input page's turn directions.
  const std::vector<std::string> choices = {"Easy",    "Normal", "Hard", "Off", "On", "Standard",
                                            "Reverse", "Low",    "High", "Yes", "No"};
  std::vector<Picture> sheets;
  for (int lit = 0; lit < 2; ++lit) {
    Picture sheet(288, 160, 0);
    for (int c = 0; c < 15; ++c) {
      const int x = 96 * (c % 3), y = 32 * (c / 3);
      sheet.Fill(x + 2, y + 2, x + 94, y + 30, lit ? 0xFFD0A040u : 0xE0404C64u);
      sheet.WordsIn(c < static_cast<int>(choices.size()) ? choices[static_cast<size_t>(c)]
                                                         : std::to_string(c + 1),
                    18, x + 2, y + 2, x + 94, y + 30, lit ? 0x201808 : 0xFFFFFF);
    }
    sheets.push_back(sheet);
  }
  Picture wide(288, 30, 0);
  wide.Fill(2, 1, 142, 29, 0xE0404C64u);
  wide.WordsIn("Default", 18, 2, 1, 142, 29, 0xFFFFFF);
  wide.Fill(146, 1, 286, 29, 0xE0404C64u);
  wide.WordsIn("Own", 18, 146, 1, 286, 29, 0xFFFFFF);
  p[kPicChoices] = sheets[0];

  std::vector<Bytes> members;
  for (const Picture& picture : p) members.push_back(picture.Png());
  // The illustration group's members, then the choice group's lit and wide sheets.
  for (int k = 0; k < kIllustrationGroupCount; ++k) members.push_back(illustration(k + 1).Png());
  members.resize(kChoiceGroupMembers[0], Picture(8, 8, 0).Png());
  members.push_back(sheets[1].Png());
  members.push_back(wide.Png());
  return texture_testing::MakePack(members);
}

namespace {
constexpr int kKingdomCount = 8;
constexpr std::uint32_t kKingdomColours[kKingdomCount] = {0xFF3050A0u, 0xFFA03030u, 0xFF308040u,
                                                          0xFF907030u, 0xFF603090u, 0xFF308890u,
                                                          0xFF806060u, 0xFF506070u};
}  // namespace

Bytes KingdomEmblemPack() {
  std::vector<Bytes> members;
  for (int k = 0; k < kKingdomCount; ++k) {
    Picture emblem(128, 128, 0);
    emblem.Disc(64, 64, 60, kKingdomColours[k]);
    emblem.Ring(64, 64, 58, 4, 0xFFE0D0A0u);
    emblem.WordsIn("SIDE " + std::to_string(k + 1), 24, 8, 44, 120, 84, 0xFFFFFF);
    members.push_back(emblem.Png());
  }
  Picture banner(256, 48, 0);
  banner.Gradient(0, 4, 256, 44, 0xF0304878u, 0x60304878u);
  banner.Fill(0, 42, 256, 44, 0xFFD0A040u);
  banner.WordsFrom("CHOOSE A SIDE", 24, 16, 8, 0xFFFFFF);
  members.push_back(banner.Png());
  Picture label(256, 24, 0);
  label.WordsFrom("Officers", 16, 8, 2, 0xFFFFFF);
  members.push_back(label.Png());
  Picture played(144, 40, 0);
  played.Fill(4, 4, 140, 36, 0xE0A04020u);
  played.WordsIn("PLAYED", 22, 4, 4, 140, 36, 0xFFFFFF);
  members.push_back(played.Png());
  return texture_testing::MakePack(members);
}

Bytes KingdomBackgroundPack() {
  std::vector<Bytes> members;
  for (int k = 0; k < kKingdomCount; ++k) {
    Picture back(320, 224, 0);
    back.Gradient(0, 0, 320, 224, kKingdomColours[k], 0xFF101820u);
    members.push_back(back.Png());
  }
  return texture_testing::MakePack(members);
}

const char* const kFreeSelectPackNames[2] = {"data/etc/Japanese/low/ssel.PD2",
                                             "data/etc/Japanese/high/ssel.PD2"};
const char* const kFreeSelectBankName = "data/etc/low/ssel_dds.pd2";
// Members: the scenario name strips of scenarios 0..8 and 9.., the battle name strips of
// battles 0..24 and 25.., the star icon, and the battles' pictures from member 5.
const char kFreeSelectGameTable[] = "[free_select_pictures]\n0|1|2|3|4|5\n";

namespace {

constexpr int kFreeSelectMembers = 77;
constexpr int kBattlePictures = 58;

// A strip of `rows` rows, row r naming `name(first + r)`.
template <class Name>
Picture NameStrip(int w, int h, int rows, int first, int left, Name name) {
  Picture p(w, h * rows, 0);
  for (int r = 0; r < rows; ++r) p.Paste(FreeSelectNameRow(w, h, name(first + r), left), 0, h * r);
  return p;
}

}  // namespace

Picture FreeSelectNameRow(int w, int h, const std::string& words, int left) {
  Picture p(w, h, 0);
  p.Fill(0, 2, w, h - 2, 0xC0203048u);
  p.WordsIn(words, h * 3 / 5, left, 0, w - 6, h, 0xFFFFFF);
  return p;
}

Picture FreeSelectBattlePicture(const std::string& name) {
  Picture picture(192, 138, 0xFF304830u);
  picture.Gradient(0, 0, 192, 60, 0xFF7090C0u, 0xFFA0B8D0u);
  picture.WordsIn(name, 24, 0, 60, 192, 138, 0xFFFFFF);
  return picture;
}

Bytes FreeSelectPack() {
  std::vector<Bytes> members;
  for (int first : {0, kFreeScenarioRows})
    members.push_back(NameStrip(kFreeScenarioRowWidth, kFreeScenarioRowHeight, kFreeScenarioRows,
                                first, kFreeScenarioWordsLeft, ScenarioTitle)
                          .Png());
  for (int first : {0, kFreeBattleRows})
    members.push_back(NameStrip(kFreeBattleRowWidth, kFreeBattleRowHeight, kFreeBattleRows, first,
                                kFreeBattleWordsLeft, BattleTitle)
                          .Png());
  Picture star(16, 24, 0);
  star.Disc(8, 12, 6, 0xFFFFD040u);
  members.push_back(star.Png());
  for (int b = 0; b < kBattlePictures; ++b)
    members.push_back(FreeSelectBattlePicture(BattleTitle(b)).Png());
  members.resize(kFreeSelectMembers, Picture(8, 8, 0).Png());
  // The stages' descriptions, which the stage list shows, after two members it does not read.
  members.resize(kFreeSelectTextMember, Picture(8, 8, 0).Png());
  members.push_back(StageDescriptions());
  return texture_testing::MakePack(members);
}

Bytes FreeSelectBank() {
  std::vector<Bytes> members(16, Picture(64, 64, 0xFF283848u).Png());
  return texture_testing::MakePack(members);
}

Picture FileSelectWords(int width, const std::string& words) {
  Picture p(width, 24, 0);
  // Words too long for the picture at 18 pixels are drawn smaller, from the same place.
  int size = 18;
  while (size > 8 && WordsWidth(words, size) > width - 8) --size;
  p.WordsFrom(words, size, 4, 1, 0xFFFFFF);
  return p;
}

Bytes FileSelectPack() {
  std::vector<Bytes> members(kFileSelectPictures, Picture(8, 8, 0).Png());
  members[kFileSelectBanner] = Banner(256, 48, "STORY FILES").Png();
  // A story's kind (its side) as a card, the empty row's words, then rows of words as the
  // list draws them: the chapter (value A), the stage (value B), and the last battle's two
  // pictures: its name and its scenario's, as the free select names them.
  for (int k = 0; k < 8; ++k) {
    Picture card(64, 80, 0xE0304058u);
    card.Frame(0, 0, 64, 80, 2, 0xFF90A0C0u);
    card.WordsIn("Side " + std::to_string(k + 1), 14, 2, 0, 62, 80, 0xFFFFFF);
    members[std::size_t(kFileSelectKinds + k)] = card.Png();
  }
  const auto words = [](int w, const std::string& text) { return FileSelectWords(w, text).Png(); };
  members[kFileSelectEmptyRow] = words(192, "No story saved here");
  for (int n = 0; n < kFileSelectSummaryACount; ++n)
    members[std::size_t(kFileSelectSummaryA + n)] = words(256, "Chapter " + std::to_string(n + 1));
  // A story's stage by its chapter's campaign node, named as its chapter title card names it.
  for (int n = 0; n < kFileSelectSummaryBCount; ++n)
    members[std::size_t(kFileSelectSummaryB + n)] = words(256, ChapterStageTitle(n));
  for (int b = 0; b < kFileSelectBattleCount; ++b) {
    members[std::size_t(kFileSelectBattles[0] + b)] = words(144, BattleTitle(b));
    members[std::size_t(kFileSelectBattles[1] + b)] =
        words(96, ScenarioTitle(FindScenarioOfBattle(b)));
  }
  return texture_testing::MakePack(members);
}

Bytes OfficerSelectPack() {
  std::vector<Bytes> members(15, Picture(8, 8, 0).Png());
  for (int p = 0; p < 2; ++p) {
    Picture banner(256, 48, 0);
    banner.Gradient(0, 4, 256, 44, p ? 0xF0A03030u : 0xF03050A0u, 0x60304878u);
    banner.Fill(0, 42, 256, 44, 0xFFD0A040u);
    banner.WordsFrom(p ? "PLAYER 2" : "PLAYER 1", 24, 16, 8, 0xFFFFFF);
    members[std::size_t(p)] = banner.Png();
  }
  // The emblems of kingdoms 0, 1 and 2, and that of the other kingdoms' page.
  for (int k = 0; k < 4; ++k) {
    Picture emblem(128, 128, 0);
    emblem.Disc(64, 64, 60, k < 3 ? kKingdomColours[k] : 0xFF506070u);
    emblem.Ring(64, 64, 58, 4, 0xFFE0D0A0u);
    emblem.WordsIn(k < 3 ? "SIDE " + std::to_string(k + 1) : "OTHERS", 24, 8, 44, 120, 84,
                   0xFFFFFF);
    members[k < 3 ? std::size_t(2 + k) : 10] = emblem.Png();
  }
  return texture_testing::MakePack(members);
}

Bytes OfficerPictureBank() {
  // A standing figure on the right half with the officer's number, over the clear screen.
  std::vector<Bytes> members;
  for (int n = 0; n < kOfficerModels; ++n) {
    Picture p(640, 448, 0);
    const std::uint32_t hue = static_cast<std::uint32_t>(n * 37 % 256);
    const std::uint32_t cloth = 0xFF000000u | (0x40 + hue / 2) << 16 | 0x4000u | (0xC0 - hue / 2);
    p.Disc(300, 120, 44, 0xFFD8A878u);
    p.Fill(240, 170, 360, 400, cloth);
    p.Fill(200, 180, 240, 330, cloth);
    p.Fill(360, 180, 400, 330, cloth);
    p.Fill(250, 400, 290, 448, 0xFF303840u);
    p.Fill(310, 400, 350, 448, 0xFF303840u);
    p.WordsIn("Officer " + std::to_string(n), 36, 180, 250, 420, 300, 0xFFFFFF);
    members.push_back(p.Png());
  }
  return texture_testing::MakePack(members);
}

// A bank of small numbered pictures (the viewers' thumbnails and portraits).
Bytes SettingsPictureBank(int bank) {
  std::vector<Bytes> members;
  for (int i = 0; i < 64; ++i) {
    Picture p(64, 64, bank ? 0xFF403828u : 0xFF283848u);
    p.Frame(0, 0, 64, 64, 2, 0xFF90A0C0u);
    p.WordsIn(std::to_string(i + 1), 24, 0, 0, 64, 64, 0xFFFFFF);
    members.push_back(p.Png());
  }
  return texture_testing::MakePack(members);
}

}  // namespace sample
