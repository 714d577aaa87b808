// The encyclopedia on the screen harness with synthetic packs: the mode's run through the top
// menu into the articles and a page turn across categories, and a data pack that fails.
#include "editor/encyclopedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/bgm_requests.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_test_fixture.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "editor/encyclopedia_test_files.h"
#include "platform/dshow/testing/movie_fixtures.h"
#include "save/save_record_accessors.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

using texture_testing::Bytes;

class EncyclopediaTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    std::vector<std::string> table(2312, "data/none.bin");
    table[87] = table[2301] = "data/ency/data.pck";
    table[99] = table[2310] = "data/ency/weapons.pck";
    table[100] = table[2311] = "data/ency/articles.pck";
    table[108] = "data/ency/back.avi";
    SetMediaFileTable(table);
    WritePictures("data/ency/weapons.pck", 4);
    WritePictures("data/ency/articles.pck", 14);
    WriteData(Texts());
  }
  void TearDown() override {
    if (g_EncyclopediaWork) ExitEncyclopedia();
    MenuScreenTest::TearDown();
  }
  static Bytes Texts() {
    Bytes m = encyclopedia_testing::TextsMember();
    // Category 2, page 0: title "34", body "12" (digits draw without the ASCII flag).
    ArticleRecord* page = encyclopedia_testing::ArticleAt(m, 2, 0);
    std::memcpy(page->title, "34", 2);
    std::memcpy(page->body, "12", 2);
    return m;
  }
  void Write(const std::string& name, const Bytes& bytes) {
    const std::filesystem::path path = std::filesystem::path(folder / "media") / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    InitMediaFileSizes();
  }
  void WritePictures(const std::string& name, int n) {
    Write(name, encyclopedia_testing::PicturePack(n, 0xFF102030u));
  }
  void WriteData(const Bytes& texts) {
    const std::vector<Bytes> pictures(kEncyclopediaPictures,
                                      texture_testing::Png(8, 8, 0xFF405060u));
    Write("data/ency/data.pck", encyclopedia_testing::DataPack(pictures, texts));
  }
  std::optional<int> RunMode() {
    return harness->Run([] {
      RunEncyclopedia();
      return g_EncyclopediaWork ? 1 : 0;
    });
  }
  std::vector<int> SoundFrames(int id) const {
    std::vector<int> out;
    for (int f = 0; f < harness->Frames(); ++f)
      for (int s : harness->Frame(f).sounds)
        if (s == id) out.push_back(f);
    return out;
  }
};

// The screen has nothing 3D under it: its movie, pictures and texts lie below the help bar.
TEST_F(EncyclopediaTest, TheHelpBarLiesOverTheScreen) {
  std::string error;
  ASSERT_TRUE(platform::dshow::testing::WriteBackdropMovieFixture(
      folder / "media/data/ency/back.avi", &error))
      << error;
  InitMediaFileSizes();
  harness->Press(70, INPUT_CONFIRM);
  harness->Press(130, INPUT_CANCEL);
  harness->Press(190, INPUT_CANCEL);
  harness->SetFrameBudget(400);
  ASSERT_EQ(RunMode(), 0);
  for (int frame : {60, 120}) {
    const HelpBarCover cover = HelpBarCoverIn(frame);
    EXPECT_GT(cover.drawn, 0) << frame;
    EXPECT_EQ(cover.hidden, 0) << "of " << cover.drawn << " in frame " << frame;
  }
}

TEST_F(EncyclopediaTest, ArticlesTurnIntoTheNextCategoryAndTheModeLeaves) {
  // Top menu: confirm (articles); group 0, entry 2; ten page turns; then back out to the end.
  harness->Press(70, INPUT_CONFIRM);
  harness->Press(115, INPUT_CONFIRM);
  harness->Press(135, INPUT_DOWN);
  harness->Press(140, INPUT_DOWN);
  harness->Press(150, INPUT_CONFIRM);
  for (int i = 0; i < 10; ++i) harness->Press(200 + 20 * i, INPUT_PAGE_RIGHT);
  harness->Press(385, INPUT_CANCEL);  // during the last turn: ignored
  harness->Press(420, INPUT_CANCEL);
  harness->Press(480, INPUT_CANCEL);
  harness->Press(520, INPUT_CANCEL);
  harness->Press(620, INPUT_CANCEL);
  harness->SetFrameBudget(900);
  ASSERT_EQ(RunMode(), 0);
  bool track = false;
  for (int f = 0; f < harness->Frames(); ++f) track |= harness->Frame(f).musicTrack == 37;
  EXPECT_TRUE(track);

  // Every page turn sounded in its own frame; the tenth opened category 3.
  const std::vector<int> turns = SoundFrames(0);
  ASSERT_EQ(turns.size(), 12u);  // two cursor moves and ten turns
  const int last = turns.back();
  EXPECT_EQ(last, 380);
  // The bar grows 9 px a frame above y 368; the picture slides from 468 by 16 to 172.
  for (int k = 1; k <= 11; ++k) {
    EXPECT_EQ(DrawsAt(last + k - 1, 100, 368 - 9 * k, 440, 9 * k).size(), 1u) << k;
  }
  for (int k = 1; k <= 18; ++k)
    EXPECT_FALSE(DrawsAt(last + k - 1, 468 - 16 * k, 40, 296, 200).empty()) << k;
  EXPECT_FALSE(DrawsAt(last + 18, 172, 40, 296, 200).empty());
  // The ignored cancel played nothing; the others did (3 in the book, 1 at the top).
  const std::vector<int> cancels = SoundFrames(4);
  ASSERT_EQ(cancels.size(), 4u);
  EXPECT_EQ(cancels[0], 420);
  EXPECT_EQ(g_EncyclopediaWork, nullptr);
  EXPECT_EQ(GetTextureBanks()->textures[1], nullptr);
}

// The menus' pulsing highlights lie under the labels they mark, so the chosen label keeps its
// brightness: the top menu's and the groups' under their rows, the categories' over the groups
// but under the categories.
TEST_F(EncyclopediaTest, TheMenusHighlightsLieUnderTheLabelsTheyMark) {
  harness->Press(70, INPUT_CONFIRM);   // articles
  harness->Press(115, INPUT_CONFIRM);  // group 0: its categories unfold
  harness->Press(160, INPUT_CANCEL);
  harness->Press(200, INPUT_CANCEL);
  harness->Press(260, INPUT_CANCEL);
  harness->SetFrameBudget(400);
  ASSERT_EQ(RunMode(), 0);
  // The order in which frame f drew the sprite covering a rectangle; -1 when it drew none.
  auto order = [&](int f, int x, int y, int w, int h) {
    const auto draws = SpriteDraws(f);
    for (std::size_t i = 0; i < draws.size(); ++i)
      if (std::abs(draws[i].x0 - x) <= 1 && std::abs(draws[i].y0 - y) <= 1 &&
          std::abs(draws[i].x1 - (x + w)) <= 1 && std::abs(draws[i].y1 - (y + h)) <= 1)
        return static_cast<int>(i);
    return -1;
  };
  const int topHighlight = order(60, 0, 134, 280, 32), topLabel = order(60, 36, 130, 200, 40);
  ASSERT_GE(topHighlight, 0);
  EXPECT_LT(topHighlight, topLabel);
  const int groupHighlight = order(112, 102, 149, 430, 36),
            groupLabel = order(112, 102, 149, 400, 40);
  ASSERT_GE(groupHighlight, 0);
  EXPECT_LT(groupHighlight, groupLabel);
  const int entryHighlight = order(140, 210, 166, 220, 36),
            entryLabel = order(140, 210, 166, 200, 40), group = order(140, 102, 149, 400, 40);
  ASSERT_GE(entryHighlight, 0);
  EXPECT_GT(entryHighlight, group);
  EXPECT_LT(entryHighlight, entryLabel);
}

TEST_F(EncyclopediaTest, TheConfirmFlashAndThePageTextFade) {
  harness->Press(70, INPUT_CONFIRM);   // articles
  harness->Press(115, INPUT_CONFIRM);  // group 0: flash on its row
  harness->Press(140, INPUT_DOWN);
  harness->Press(145, INPUT_DOWN);
  harness->Press(150, INPUT_CONFIRM);  // category 2
  for (int f : {220, 260, 290, 330}) harness->Press(f, INPUT_CANCEL);
  harness->SetFrameBudget(500);
  ASSERT_EQ(RunMode(), 0);
  auto alphaAt = [&](int f, int x, int y, int w, int h) {
    const auto draws = DrawsAt(f, x, y, w, h);
    return draws.empty() ? 0 : static_cast<int>(draws.back().alpha);
  };
  auto flashes = [&](int from, int to, int x, int y, int w, int h) {
    std::vector<int> levels;
    for (int f = from; f < to; ++f) {
      const int a = alphaAt(f, x, y, w, h);
      if (levels.empty() || levels.back() != a) levels.push_back(a);
    }
    return levels;
  };
  // The flash over the chosen row, stepped every second frame: up by 5 to 20, down by 2, at
  // 6 x level, while the labels slide out (no highlight pulses meanwhile).
  EXPECT_EQ(flashes(70, 90, 0, 134, 280, 32),
            (std::vector<int>{30, 60, 90, 120, 108, 96, 84, 72, 60, 48}));
  // Group 0's row flashes while its categories unfold out of it over 12 frames.
  EXPECT_EQ(flashes(116, 126, 102, 149, 430, 36), (std::vector<int>{30, 60, 90, 120, 108}));
  EXPECT_EQ(alphaAt(115, 210, 149 + 117 / 12, 200, 40), 10);  // entry 2, unfold 1
  EXPECT_EQ(alphaAt(120, 210, 149 + 117 * 6 / 12, 200, 40), 64);
  EXPECT_EQ(alphaAt(126, 210, 266, 200, 40), 128);

  // The pages open in the first frame the page frame shows; their text stays hidden 12 frames,
  // then rises by 16 a frame to 128 (title and body alike).
  int open = -1;
  for (int f = 150; f < harness->Frames() && open < 0; ++f)
    if (!DrawsAt(f, 88, 24, 544, 352).empty()) open = f;
  ASSERT_GT(open, 150);
  for (int k = 0; k <= 20; ++k) {
    const int expected = k < 12 ? 0 : std::min(128, 16 * (k - 11));
    EXPECT_EQ(alphaAt(open + k, 120, 285, 20, 20), expected) << k;
    EXPECT_EQ(alphaAt(open + k, 320 - 12, 250, 24, 24), expected) << k;
  }
  // The page counter keeps the content's alpha, in 16 x 24 cells, inside the page's frame.
  EXPECT_EQ(alphaAt(open, 535, 345, 16, 24), 128);
  EXPECT_EQ(alphaAt(open, 535 + 16 * 4, 345, 16, 24), 128);
  const auto frame = DrawsAt(open, 88, 24, 544, 352);
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_LE(frame[0].x0, 120);
  EXPECT_GE(frame[0].x1, 535 + 16 * 5);
  EXPECT_GE(frame[0].y1, 345 + 24);
}

TEST_F(EncyclopediaTest, TheSectionsMoveWithTheirSounds) {
  // Officers: the search button confirms, a tag move sounds.
  harness->Press(60, INPUT_DOWN);
  harness->Press(70, INPUT_CONFIRM);
  harness->Press(120, 0x800);
  harness->Press(130, INPUT_RIGHT);
  harness->Press(140, INPUT_CANCEL);
  // Weapons: up at the top is silent, down sounds.
  harness->Press(200, INPUT_DOWN);
  harness->Press(210, INPUT_CONFIRM);
  harness->Press(260, INPUT_UP);
  harness->Press(265, INPUT_DOWN);
  harness->Press(280, INPUT_CANCEL);
  // Items: page buttons and cursor moves make no sound.
  harness->Press(340, INPUT_DOWN);
  harness->Press(350, INPUT_CONFIRM);
  harness->Press(400, INPUT_PAGE_RIGHT);
  harness->Press(405, INPUT_RIGHT);
  harness->Press(410, INPUT_UP);
  harness->Press(420, INPUT_CANCEL);
  harness->Press(500, INPUT_CANCEL);
  harness->SetFrameBudget(900);
  ASSERT_EQ(RunMode(), 0);
  EXPECT_EQ(SoundFrames(0), (std::vector<int>{60, 130, 200, 265, 340}));
  EXPECT_EQ(SoundFrames(3), (std::vector<int>{70, 120, 210, 350}));
  EXPECT_EQ(SoundFrames(4), (std::vector<int>{140, 280, 420, 500}));
  // Type 0's five icons in a row, then after the page button type 1's six.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(DrawsAt(395, 176 + 60 * i, 293, 48, 40).size(), i < 5 ? 1u : 0u) << i;
    EXPECT_EQ(DrawsAt(403, 144 + 60 * i, 293, 48, 40).size(), 1u) << i;
  }
}

TEST_F(EncyclopediaTest, TheOfficerCursorAndTagStayBetweenVisits) {
  harness->Press(60, INPUT_DOWN);
  harness->Press(70, INPUT_CONFIRM);
  harness->Press(120, INPUT_RIGHT);
  harness->Press(125, INPUT_DOWN);
  harness->Press(130, INPUT_DOWN);
  harness->Press(140, INPUT_CANCEL);
  harness->Press(200, INPUT_CONFIRM);
  for (int f : {255, 258, 261}) harness->Press(f, INPUT_RIGHT);  // to kana tag 4: empty
  harness->Press(270, INPUT_CANCEL);
  harness->Press(330, INPUT_CONFIRM);
  harness->Press(390, INPUT_CANCEL);
  harness->Press(470, INPUT_CANCEL);
  harness->SetFrameBudget(900);
  ASSERT_EQ(RunMode(), 0);
  EXPECT_EQ(SoundFrames(0), (std::vector<int>{60, 120, 125, 130, 255, 258, 261}));
  // The highlight (280 x 20 at y 25 (cursor - first row + 5)) comes back on row 2.
  EXPECT_EQ(DrawsAt(135, 40, 175, 280, 20).size(), 1u);
  EXPECT_EQ(DrawsAt(250, 40, 175, 280, 20).size(), 1u);
  EXPECT_TRUE(DrawsAt(250, 40, 125, 280, 20).empty());
  EXPECT_FALSE(DrawsAt(250, 22, 125, 8, 248).empty());  // 73 records: a scroll bar
  // Back on the empty tag 4: no highlight and no scroll bar.
  EXPECT_TRUE(DrawsAt(380, 40, 125, 280, 20).empty());
  EXPECT_TRUE(DrawsAt(380, 22, 125, 8, 248).empty());
}

TEST_F(EncyclopediaTest, TheDecorationFollowsTheSelection) {
  SetItemLevel(13, 2);  // a kind-1 item, owned
  harness->Press(60, INPUT_DOWN);
  harness->Press(70, INPUT_CONFIRM);  // officers
  for (int f : {115, 125, 128, 131}) harness->Press(f, INPUT_DOWN);
  for (int f : {140, 143, 146, 149}) harness->Press(f, INPUT_RIGHT);  // kana tag 4 (empty)
  harness->Press(160, INPUT_CANCEL);
  harness->Press(220, INPUT_DOWN);
  harness->Press(230, INPUT_CONFIRM);  // weapons
  harness->Press(280, INPUT_CANCEL);
  harness->Press(340, INPUT_DOWN);
  harness->Press(350, INPUT_CONFIRM);  // items
  harness->Press(400, INPUT_PAGE_RIGHT);
  harness->Press(405, INPUT_RIGHT);
  harness->Press(420, INPUT_CANCEL);
  harness->Press(500, INPUT_CANCEL);
  harness->SetFrameBudget(900);
  ASSERT_EQ(RunMode(), 0);
  auto drawn = [&](int f, int x, int y, int w, int h) { return DrawsAt(f, x, y, w, h).size(); };
  auto alpha = [&](int f, int x, int y, int w, int h) {
    const auto d = DrawsAt(f, x, y, w, h);
    return d.size() == 1 ? static_cast<int>(d[0].alpha) : -1;
  };
  // Kana tags 0..3 shown, the current one full, an arrow only towards the hidden tags.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(alpha(110, 40 + 68 * j, 100, 64, 20), j ? 64 : 128);
  EXPECT_EQ(drawn(110, 312, 100, 16, 20), 1u);
  EXPECT_EQ(drawn(110, 20, 100, 16, 20), 0u);
  EXPECT_EQ(drawn(110, 316, 40, 272, 352), 1u);  // the biography's faction frame
  // Tag 4: tags 1..4 shown with arrows both ways; an empty list has no biography frame.
  EXPECT_EQ(alpha(155, 40 + 68 * 3, 100, 64, 20), 128);
  EXPECT_EQ(alpha(155, 40, 100, 64, 20), 64);
  EXPECT_EQ(drawn(155, 20, 100, 16, 20), 1u);
  EXPECT_EQ(drawn(155, 312, 100, 16, 20), 1u);
  EXPECT_EQ(drawn(155, 316, 40, 272, 352), 0u);
  // Weapons: the four labels beside the texts.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(alpha(275, 380, 290 + 25 * i, 96, 20), 128) << i;
  // Items: the owned kind-1 item shows its kind picture; the unowned one beside it none.
  EXPECT_EQ(drawn(403, 250, 138, 32, 24), 1u);
  EXPECT_EQ(drawn(410, 250, 138, 32, 24), 0u);
}

TEST_F(EncyclopediaTest, TheFactionFrameAndTabsArePicturesOfTheirOwn) {
  ASSERT_EQ(InitEncyclopedia(), 0);
  EncyclopediaWork& w = *g_EncyclopediaWork;
  // Mark each data-pack picture's texture word to tell the sprites apart.
  auto marker = [](int n) { return 0x7E570000u + static_cast<std::uint32_t>(n); };
  for (int n = 0; n < kEncyclopediaPictures; ++n) w.textures[n].tex0Low = marker(n);
  auto uses = [&](int picture) {
    const auto& block = w.sprites[CurrentAppView().frameParity & 1];
    int count = 0;
    for (int i = 0; i < block.count; ++i) {
      const std::uint32_t m = marker(picture);
      for (std::size_t b = 0; b + 4 <= sizeof block.sprites[i]; b += 4)
        if (std::memcmp(block.sprites[i] + b, &m, 4) == 0) {
          ++count;
          break;
        }
    }
    return count;
  };
  w.contentAlpha = 128;
  OfficerSectionState& s = w.book.officers;
  BuildOfficerList(&w.book, 0, 0);
  for (int cursor : {0, 1, 2, 3, 4}) {  // records of factions 0, 1, 2, 3, 0
    s.cursor = cursor;
    BuildEncyclopediaContent(kScreenOfficers);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(uses(6 + f), f == cursor % 4 ? 1 : 0) << cursor;
    EXPECT_EQ(uses(10), 4);  // four kana tabs
    EXPECT_EQ(uses(11), 0);
    EXPECT_EQ(uses(12), 1);  // one arrow: towards the hidden tags
  }
  ToggleOfficerSearch(&w.book);
  BuildEncyclopediaContent(kScreenOfficers);
  EXPECT_EQ(uses(10), 0);
  EXPECT_EQ(uses(11), 4);  // the four faction tabs, no arrows
  EXPECT_EQ(uses(12), 0);
  ExitEncyclopedia();
}

TEST_F(EncyclopediaTest, ABadDataPackEndsTheModeAtOnce) {
  Bytes texts = Texts();
  texts[kBiosAt + 30] = 7;  // faction out of range
  WriteData(texts);
  harness->SetFrameBudget(50);
  ASSERT_EQ(RunMode(), 0);
  EXPECT_EQ(harness->Frames(), 0);
  EXPECT_EQ(g_EncyclopediaWork, nullptr);
  EXPECT_EQ(GetTextureBanks()->textures[0], nullptr);
  WriteData(Texts());
  Write("data/ency/articles.pck", Bytes{1, 2, 3});
  ASSERT_EQ(RunMode(), 0);
  EXPECT_EQ(harness->Frames(), 0);
  EXPECT_EQ(GetTextureBanks()->textures[0], nullptr);
}

}  // namespace
