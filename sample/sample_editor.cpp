#include "sample/sample_editor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editor/edit_archive_test_files.h"
#include "editor/edit_officer_screens.h"
#include "editor/edit_widgets.h"
#include "editor/encyclopedia_test_files.h"
#include "render/edit_officer_model.h"
#include "render/model_test_files.h"
#include "sample/sample_battle.h"

namespace sample {
namespace {

constexpr std::uint32_t kPlate = 0xE0303C58u, kEdge = 0xFF90A0C0u;
constexpr int kWeaponPictureCells = 188;

// A picture of w x h cut into rows of `rowHeight`, row i carrying words[i] on a plate.
Picture Rows(int w, int rowHeight, const std::vector<std::string>& words) {
  Picture p(w, rowHeight * static_cast<int>(words.size()), 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const int y = rowHeight * static_cast<int>(i);
    if (words[i].empty()) continue;
    p.Fill(0, y + 2, w, y + rowHeight - 2, kPlate);
    p.Fill(0, y + rowHeight - 4, w, y + rowHeight - 2, 0xFFD0A040u);
    p.WordsIn(words[i], rowHeight * 2 / 3, 8, y, w - 8, y + rowHeight, 0xFFFFFF);
  }
  return p;
}

// Cells of w x h side by side (or one under the other), each with its words.
Picture Cells(int w, int h, const std::vector<std::string>& words, bool down = false) {
  const int n = static_cast<int>(words.size());
  Picture p(down ? w : w * n, down ? h * n : h, 0);
  for (int i = 0; i < n; ++i) {
    const int x = down ? 0 : w * i, y = down ? h * i : 0;
    p.Fill(x + 1, y + 1, x + w - 1, y + h - 1, kPlate);
    p.Frame(x + 1, y + 1, x + w - 1, y + h - 1, 1, kEdge);
    p.WordsIn(words[std::size_t(i)], h * 2 / 3, x + 2, y, x + w - 2, y + h, 0xFFFFFF);
  }
  return p;
}

// A card: a framed panel with a heading.
Picture Card(int w, int h, const std::string& words, std::uint32_t fill) {
  Picture p(w, h, fill);
  p.Frame(0, 0, w, h, 3, kEdge);
  if (!words.empty()) p.WordsIn(words, 22, 8, 8, w - 8, 40, 0xFFFFFF);
  return p;
}

// A side picture: a tall backdrop with its words one letter under the other in its left
// margin, which the screens drawn over it keep clear (their rows, stat bars and keyboard start
// 32 design pixels in, some 16 texels).
constexpr int kSideMargin = 14, kSideLetterPitch = 15;
Picture Side(int w, int h, const std::string& words, int top) {
  Picture p(w, h, 0);
  p.Gradient(0, 0, w, h, 0xC0283C68u, 0x40101828u);
  for (std::size_t i = 0; i < words.size(); ++i)
    p.Words(words.substr(i, 1), 13, kSideMargin / 2, top + kSideLetterPitch * static_cast<int>(i),
            0xD0D8E8);
  return p;
}

// The step rows' labels (image 7): a 32-pixel strip a label (strips 0..11 for rows 0..11, strip
// 12 the decide row's, strip 13 the row that leads to the save), the words inside the width the
// row shows of its strip.
Picture StepLabels() {
  const char* kWords[] = {"Name", "Gender", "Looks",  "Type", "Col",     "Head",   "Body",
                          "Arms", "Legs",   "Guards", "Team", "Members", "Decide", "Save"};
  constexpr int kStrip = 32, kStrips = static_cast<int>(std::size(kWords));
  const auto width = [](int strip) {
    return StepLabelWidth(strip <= 11 ? strip : strip == 12 ? 22 : 21);
  };
  // One size for every label, the largest up to 20 pixels that fits each in its strip: the
  // screens show labels of several widths one under the other.
  int size = 20;
  for (int strip = 0; strip < kStrips; ++strip)
    while (size > 8 && WordsWidth(kWords[strip], size) > width(strip) - 4) --size;
  Picture p(128, kStrip * kStrips, 0);
  for (int strip = 0; strip < kStrips; ++strip) {
    const int y = kStrip * strip, w = width(strip);
    p.Fill(0, y + 3, w, y + kStrip - 3, kPlate);
    p.Fill(0, y + kStrip - 5, w, y + kStrip - 3, 0xFFD0A040u);
    p.WordsIn(kWords[strip], size, 2, y, w - 2, y + kStrip - 2, 0xFFFFFF);
  }
  return p;
}

// The value pictures (image 8): row 0 the gender icons and the six colour icons (24 x 24 cells);
// rows 8..31 the part names, row 8 + gender + 6 x part + 2 x code, as wide as the row shows it.
Picture ValuePictures() {
  constexpr int kCell = 24;
  Picture p(8 * kCell, 32 * kCell, 0);
  const char* icons[2] = {"M", "F"};
  const std::uint32_t colours[6] = {0xFF3050A0u, 0xFFA03030u, 0xFF308040u,
                                    0xFFA08020u, 0xFF603090u, 0xFF909090u};
  for (int i = 0; i < 8; ++i) {
    const int x = kCell * i;
    p.Fill(x + 1, 1, x + kCell - 1, kCell - 1, i < 2 ? kPlate : colours[i - 2]);
    p.Frame(x + 1, 1, x + kCell - 1, kCell - 1, 1, kEdge);
    if (i < 2) p.WordsIn(icons[i], 16, x + 2, 0, x + kCell - 2, kCell, 0xFFFFFF);
  }
  const char* parts[4] = {"Head", "Body", "Arms", "Legs"};
  for (int g = 0; g < 2; ++g)
    for (int part = 0; part < 4; ++part)
      for (int code = 0; code < 3; ++code) {
        const int y = kCell * (8 + g + 6 * part + 2 * code);
        const int w = PartNameWidth(part, code, g);
        p.Fill(0, y + 1, w, y + kCell - 1, kPlate);
        p.WordsIn(std::string(parts[part]) + " " + std::string(1, char('A' + code)), 16, 2, y,
                  w - 2, y + kCell, 0xFFFFFF);
      }
  return p;
}

// The fighting types' names (image 9): a 24-pixel strip a choice, as wide as it is shown. The
// sample's own words: the styles by number, the last two the edit officers' own.
Picture FightingTypeNames() {
  Picture p(128, 24 * kTypeChoices, 0);
  for (int c = 0; c < kTypeChoices; ++c) {
    const int y = 24 * c, w = TypeNameWidth(c);
    p.Fill(0, y + 1, w, y + 23, kPlate);
    const std::string words = c >= 15 ? std::string("Own") : "Style " + std::to_string(c + 1);
    p.WordsIn(words, 16, 2, y, w - 2, y + 24, 0xFFFFFF);
  }
  return p;
}

// A top-menu card, in the proportions it is drawn at, its heading in the band that stays on the
// screen while the chosen card grows past the screen's top and sides.
Picture MenuCard(int w, int h, const std::string& words, std::uint32_t fill) {
  Picture p(w, h, fill);
  p.Frame(0, 0, w, h, 3, kEdge);
  p.WordsIn(words, 28, w / 5, h * 3 / 10, w * 4 / 5, h * 2 / 5, 0xFFFFFF);
  return p;
}

}  // namespace

// The edit archive's 19 pictures as the editor reads them: 0 the screen titles (a 48-pixel
// strip a screen), 1 and 2 the top menu's cards, 3 its captions (two 384 x 60 strips), 4 the
// keyboard's page tabs (80 x 24 cells), 5 and 6 plain, 7 the step rows' labels, 8 the value
// icons and part names, 9 the fighting types' names, 10 the bodyguard types' names, 11 the slot
// and team numbers (four 40 x 40 cells, one under the other), 12 and 16 the side pictures,
// 13, 14, 17 and 18 the card layers, 15 the empty slot's plate.
Bytes EditArchiveFile() {
  std::vector<Picture> p(edit_testing::kEditArchivePictures, Picture(32, 32, 0xFF808080u));
  p[0] = Rows(256, 48,
              {"CREATE", "", "NAME", "GENDER", "LOOKS", "FIGHTING TYPE", "SAVE", "REVIEW",
               "BODYGUARD TEAMS", "BODYGUARD TYPE", "TEAM NAME", "MEMBER NAMES"});
  p[1] = MenuCard(180, 208, "OFFICER", 0xE0384C78u);
  p[2] = MenuCard(152, 168, "TEAM", 0xE0584038u);
  p[3] = Rows(384, 60, {"Create an officer of your own", "Build a bodyguard team"});
  p[4] = Cells(80, 24, {Utf8(u8"かな"), Utf8(u8"カナ"), "ABC", Utf8(u8"記号")});
  p[7] = StepLabels();
  p[8] = ValuePictures();
  p[9] = FightingTypeNames();
  p[10] = Cells(64, 24, {"Foot", "Horse", "Bow", "Pike"});
  p[11] = Cells(40, 40, {"1", "2", "3", "4"}, true);
  p[12] = Side(184, 224, "OFFICER", 36);
  p[13] = Card(240, 64, "", 0xE0283850u);
  p[14] = Card(240, 64, "", 0x00000000u);
  p[15] = Cells(192, 24, {"EMPTY"});
  p[16] = Side(128, 200, "TEAM", 20);
  p[17] = Card(128, 136, "", 0xE0402830u);
  p[18] = Card(128, 136, "", 0x00000000u);
  std::vector<Bytes> pngs;
  for (const Picture& picture : p) pngs.push_back(picture.Png());
  return edit_testing::EditArchive(pngs);
}

std::vector<SampleFile> EditOfficerParts() {
  // Centre and half extents of each piece by part and code, in the body's model space (+y up,
  // the body 150 high, the head on top, facing +z) as it is laid out before the fighters' scale;
  // arms and legs are a pair mirrored in x.
  struct Piece {
    float centre[3], half[3];
  };
  constexpr Piece kPieces[4][3] = {
      {{{0, 187, 0}, {15, 5, 15}}, {{0, 192, 0}, {11, 10, 11}}, {{0, 188, 0}, {19, 4, 19}}},
      {{{0, 110, 17}, {20, 24, 3}}, {{0, 100, 17}, {22, 36, 3}}, {{0, 120, 17}, {14, 16, 4}}},
      {{{29, 140, 0}, {6, 6, 10}}, {{31, 136, 0}, {8, 10, 12}}, {{28, 142, 0}, {5, 4, 16}}},
      {{{12, 10, 3}, {9, 10, 13}}, {{12, 18, 3}, {10, 18, 13}}, {{12, 6, 6}, {11, 6, 16}}}};
  // By code, the female set lighter; untextured, as the fighters' body (sample_battle.h).
  constexpr std::uint32_t kColours[2][3] = {{0xFFD8A820u, 0xFFE03030u, 0xFFC0C8D0u},
                                            {0xFFF0B8A0u, 0xFF60E0A0u, 0xFFE0C0F0u}};
  std::vector<SampleFile> files;
  for (int g = 0; g < 2; ++g)
    for (int part = 0; part < 4; ++part)
      for (int code = 0; code < 3; ++code) {
        Piece piece = kPieces[part][code];
        ToFighterScale(piece.centre);
        ToFighterScale(piece.half);
        model_test_files::ModelSpec spec;
        model_test_files::MeshSpec& mesh = spec.meshes[0];
        mesh.indices.clear();
        model_test_files::AddBoxToMesh(mesh, piece.centre, piece.half, kColours[g][code]);
        if (part >= 2) {
          const float mirrored[3] = {-piece.centre[0], piece.centre[1], piece.centre[2]};
          model_test_files::AddBoxToMesh(mesh, mirrored, piece.half, kColours[g][code]);
        }
        for (int k = 0; k < 3; ++k) {
          spec.boundsMin[k] = piece.centre[k] - piece.half[k] - (k == 0 ? 2 * piece.centre[0] : 0);
          spec.boundsMax[k] = piece.centre[k] + piece.half[k];
        }
        spec.groups[0].draws = {{5, 0, static_cast<std::uint32_t>(mesh.indices.size() / 3)}};
        HangFromPoseBone(spec);
        const char* kParts = "hbal";
        files.push_back({"data/sample/edit/p_" + std::string(g ? "w_" : "m_") + kParts[part] +
                             std::to_string(code) + ".xvm",
                         model_test_files::WriteModelFile(spec),
                         {GetEditPartModelFile(g, part, code)}});
      }
  return files;
}

// The data pack: its 16 decoration pictures as framed panels, and texts that name the sample:
// every article's title and body, and every officer's name and story.
Bytes EncyclopediaDataPack() {
  Bytes texts = encyclopedia_testing::TextsMember();
  for (int c = 0; c < kArticleCategories; ++c)
    for (int slot = 0; slot < kArticleSlots; ++slot) {
      ArticleRecord* a = encyclopedia_testing::ArticleAt(texts, c, slot);
      const std::string title =
          "サンプル項目" + std::to_string(c + 1) + "－" + std::to_string(slot + 1);
      std::strncpy(a->title, title.c_str(), sizeof a->title - 1);
      std::strncpy(a->body, "これはテスト用のサンプルです。ゲームの内容ではありません。",
                   sizeof a->body - 1);
    }
  for (int i = 0; i < kOfficerBioCount; ++i) {
    OfficerBioRecord* b = encyclopedia_testing::BioAt(texts, i);
    const std::string name = "武将" + std::to_string(i);
    std::strncpy(b->name, name.c_str(), sizeof b->name - 1);
    std::strncpy(b->reading, "ぶしょう", sizeof b->reading - 1);
    std::memcpy(b->birth, "0", 2);
    std::memcpy(b->death, "0", 2);
    std::strncpy(b->bio, "サンプルの武将です。", sizeof b->bio - 1);
  }
  // The pictures: 0 the titles (five 48-pixel rows), 1 the top menu's labels, 2 the article
  // groups' and 3 the categories' labels (40-pixel rows), 4 to 9 and 15 the frames behind
  // pages, the officer list, the biographies of the four factions and a weapon, 10 the kana and
  // 11 the faction tabs, 12 the tab arrows, 13 the weapon labels, 14 the item kinds.
  std::vector<Picture> p;
  p.push_back(Rows(240, 48, {"ENCYCLOPEDIA", "ARTICLES", "OFFICERS", "WEAPONS", "ITEMS"}));
  p.push_back(Rows(200, 40, {"ARTICLES", "OFFICERS", "WEAPONS", "ITEMS"}));
  // The groups' words keep to the left of their rows: a group's categories unfold over the
  // rows from column 108 on.
  Picture groups(400, 160, 0);
  for (int g = 0; g < 4; ++g) {
    const int y = 40 * g;
    groups.Fill(0, y + 2, 400, y + 38, kPlate);
    groups.Fill(0, y + 36, 400, y + 38, 0xFFD0A040u);
    groups.WordsIn("Group " + std::to_string(g + 1), 26, 8, y, 100, y + 40, 0xFFFFFF);
  }
  p.push_back(groups);
  std::vector<std::string> categories;
  for (int c = 0; c < kArticleCategories; ++c)
    categories.push_back("Category " + std::to_string(c + 1));
  p.push_back(Rows(200, 40, categories));
  p.push_back(Card(544, 352, "", kPlate));
  p.push_back(Card(304, 296, "", kPlate));
  for (std::uint32_t fill : {0xE0283C68u, 0xE0603028u, 0xE0285C30u, 0xE0504060u})
    p.push_back(Card(272, 352, "", fill));
  p.push_back(Rows(64, 20,
                   {Utf8(u8"あ"), Utf8(u8"か"), Utf8(u8"さ"), Utf8(u8"た"), Utf8(u8"な"),
                    Utf8(u8"は"), Utf8(u8"ま"), Utf8(u8"や"), Utf8(u8"ら"), Utf8(u8"わ")}));
  p.push_back(Rows(64, 20, {"Side 1", "Side 2", "Side 3", "Side 4"}));
  p.push_back(Rows(16, 20, {"<", ">"}));
  p.push_back(Rows(96, 20, {"EXP", "NEXT", "VALUE A", "VALUE B"}));
  p.push_back(Rows(32, 24, {"W", "I"}));
  p.push_back(Card(272, 352, "", kPlate));
  std::vector<Bytes> pictures;
  for (const Picture& picture : p) pictures.push_back(picture.Png());
  return encyclopedia_testing::DataPack(pictures, texts);
}

// A picture of every officer's weapon at each of its four tiers (officer x 4 + tier).
Bytes EncyclopediaWeaponPictures() {
  std::vector<Bytes> members;
  for (int i = 0; i < kWeaponPictureCells; ++i)
    members.push_back(
        Card(240, 160, "WEAPON " + std::to_string(i / 4) + "-" + std::to_string(i % 4 + 1), kPlate)
            .Png());
  return texture_testing::MakePack(members);
}

Bytes EncyclopediaArticlePictures() {
  std::vector<Bytes> members;
  for (int c = 0; c < kArticleCategories; ++c)
    members.push_back(Card(200, 128, "PICTURE " + std::to_string(c + 1), 0xE0404858u).Png());
  return texture_testing::MakePack(members);
}

}  // namespace sample
