#include "sample/sample_editor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editor/edit_archive_test_files.h"
#include "editor/encyclopedia_test_files.h"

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

// A side picture: a tall backdrop with words down its middle.
Picture Side(int w, int h, const std::string& words) {
  Picture p(w, h, 0);
  p.Gradient(0, 0, w, h, 0xC0283C68u, 0x40101828u);
  p.WordsIn(words, 24, 0, h / 2 - 20, w, h / 2 + 20, 0xD0D8E8);
  return p;
}

}  // namespace

// The edit archive's 19 pictures as the editor reads them: 0 the screen titles (a 48-pixel
// strip a screen), 1 and 2 the top menu's cards, 3 its captions (two 384 x 60 strips), 4 the
// keyboard's page tabs (80 x 24 cells), 5 and 6 plain, 7 to 10 rows and cells of labels, 11 the
// slot and team numbers (four 40 x 40 cells, one under the other), 12 and 16 the side pictures,
// 13, 14, 17 and 18 the card layers, 15 the empty slot's plate.
Bytes EditArchiveFile() {
  std::vector<Picture> p(edit_testing::kEditArchivePictures, Picture(32, 32, 0xFF808080u));
  p[0] = Rows(256, 48,
              {"CREATE", "", "NAME", "GENDER", "LOOKS", "FIGHTING TYPE", "SAVE", "REVIEW",
               "BODYGUARD TEAMS", "BODYGUARD TYPE", "TEAM NAME", "MEMBER NAMES"});
  p[1] = Card(256, 128, "OFFICER", 0xE0384C78u);
  p[2] = Card(256, 128, "BODYGUARD TEAM", 0xE0584038u);
  p[3] = Rows(384, 60, {"Create an officer of your own", "Build a bodyguard team"});
  p[4] = Cells(80, 24, {Utf8(u8"かな"), Utf8(u8"カナ"), "ABC", Utf8(u8"記号")});
  p[7] = Rows(256, 32, {"Name", "Gender", "Looks", "Type", "Save", "Review", "Team", "Members"});
  p[8] = Cells(24, 24, {"M", "F", "1", "2", "3", "4", "5", "6"});
  p[9] = Rows(256, 24, {"Sword", "Spear", "Bow", "Axe", "Fists", "Staff"});
  p[10] = Cells(64, 24, {"Foot", "Horse", "Bow", "Pike"});
  p[11] = Cells(40, 40, {"1", "2", "3", "4"}, true);
  p[12] = Side(184, 224, "OFFICER");
  p[13] = Card(240, 64, "", 0xE0283850u);
  p[14] = Card(240, 64, "", 0x00000000u);
  p[15] = Cells(192, 24, {"EMPTY"});
  p[16] = Side(128, 200, "TEAM");
  p[17] = Card(128, 136, "", 0xE0402830u);
  p[18] = Card(128, 136, "", 0x00000000u);
  std::vector<Bytes> pngs;
  for (const Picture& picture : p) pngs.push_back(picture.Png());
  return edit_testing::EditArchive(pngs);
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
  p.push_back(Card(448, 352, "", kPlate));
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
