// The encyclopedia's book: the data pack's texts and their checks, the article page turns and
// fades, the officer lists and their search, the weapon records and the item grid.
#include "editor/encyclopedia_book.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/state/name_tables.h"
#include "core/draw/texture_test_fixture.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "render/weapon_set.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "ui/kit/ui_messages.h"

namespace {

using texture_testing::Bytes;

// Member 19 of a data pack: article (c, p) titled "T<c>.<p>", biography i with list entry
// 264 - i, officer id i % 50, faction by the fixed counts (63, 31, 42, 129 in order).
Bytes TextsMember() {
  // The zero fill terminates each text field not written below. The 210 articles end at 6 + 210 x
  // 215 = 45156, four bytes before the biographies.
  Bytes m(kTextsMemberBytes);
  for (int i = 0; i < kArticleCount; ++i) {
    const std::string title = "T" + std::to_string(i / kArticleSlots) + "." +
                              std::to_string(i % kArticleSlots);
    // Offset 3 skips the unread bytes. The longest title, "T13.14", takes 6 of the 32 bytes, so
    // the zero after it is already there.
    std::memcpy(&m[kArticlesAt + i * kArticleBytes + 3], title.data(), title.size());
  }
  for (int i = 0; i < kOfficerBioCount; ++i) {
    std::uint8_t* r = &m[kBiosAt + i * kOfficerBioBytes];
    // The reversed order makes position p show record 264 - p, so a list that stored the position
    // instead of the list entry would fail for each p but 132.
    const auto entry = static_cast<std::uint16_t>(264 - i);
    std::memcpy(r, &entry, 2);
    // Bytes 28 and 30 are the officer and the faction, after the entry (2), the name (9) and the
    // reading (17). Ids run to 49, past the book's 47 officers, and the load still has to accept
    // them.
    r[28] = static_cast<std::uint8_t>(i % 50);
    r[30] = static_cast<std::uint8_t>(i < 63 ? 0 : i < 94 ? 1 : i < 136 ? 2 : 3);
  }
  return m;
}

Bytes Pack(const Bytes& texts) {
  // Nineteen small fillers take indices 0 to 18, which puts the texts at member 19.
  std::vector<Bytes> members(19, Bytes(16));
  members.push_back(texts);
  return texture_testing::MakePack(members);
}

// Gives each test a zeroed book and reset save data. The save data and the game's tables outlive a
// test, so TearDown has to put them back for the next one.
class BookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetSaveData();
    // make_unique value-initialises the book, so cursors, counts and flags start at 0 without a
    // load.
    book = std::make_unique<EncyclopediaBook>();
  }
  void TearDown() override {
    ResetSaveData();
    // The weapon test passes a vector local to its body, which is gone by the time TearDown runs,
    // so the tables are set to null here.
    SetWeaponTables(nullptr, 0, nullptr, 0);
    LoadGameTablesFromText("");
    ShutdownNameTables();
  }
  bool Load(const Bytes& texts) {
    // The pack dies when this returns. What a test reads afterwards has to come from the book's
    // own arrays.
    const Bytes pack = Pack(texts);
    return LoadEncyclopediaTexts(book.get(), pack.data(), pack.size());
  }
  std::unique_ptr<EncyclopediaBook> book;
};

// ---- texts

TEST(EncyclopediaTexts, BackslashNBecomesOneBreakOutsideTwoByteCharacters) {
  // cap is the whole destination, its terminating zero included: "abcdef" into 4 bytes keeps
  // "abc". With "ab" written into 4 bytes only one byte is left before the zero, so a two-byte
  // character is dropped whole.
  struct Case {
    std::string in, out;
    std::size_t cap;
  } cases[] = {
      {"a\\nb", "a\nb", 16},
      {"\\n\\n", "\n\n", 16},
      {"a\\", "a\\", 16},
      // 0x83 0x5C is one character; the n after it stays.
      {"\x83\x5Cn", "\x83\x5Cn", 16},
      // Cut at the field, never half a character.
      {"abcdef", "abc", 4},
      {"ab\x83\x5C", "ab", 4},
  };
  for (const Case& c : cases) {
    // The 'x' fill exposes bytes that the call leaves untouched.
    std::vector<char> out(c.cap, 'x');
    ExpandLineBreaks(out.data(), out.size(), c.in.data(), c.in.size());
    EXPECT_EQ(std::string(out.data()), c.out) << c.in;
    // For a short result this is stricter than a terminator check: "a\nb" ends at index 3, yet
    // index 15 must be zero too, so the rest of the field has to be cleared.
    EXPECT_EQ(out.back(), 0);
  }
}

TEST_F(BookTest, TheTextsLoadAndAreCutAtTheirFields) {
  Bytes texts = TextsMember();
  // 3 + 32 + 180 = 215 fills the record to its last byte, so neither field holds a zero. Each then
  // keeps one character less than its size, 31 and 179.
  std::memset(&texts[kArticlesAt + 3], 'A', 32 + 180);  // title and body without a zero
  const char body[] = "x\\ny";
  // Offset 35 is the body (3 + 32), and sizeof also copies the closing zero.
  std::memcpy(&texts[kArticlesAt + kArticleBytes + 35], body, sizeof body);
  std::memset(&texts[kBiosAt + 2], 'N', 9 + 17);  // name and reading without a zero
  ASSERT_TRUE(Load(texts));
  EXPECT_EQ(std::string(book->articles[0].title), std::string(31, 'A'));
  EXPECT_EQ(std::string(book->articles[0].body), std::string(179, 'A'));
  EXPECT_STREQ(book->articles[1].body, "x\ny");
  // The last slot, 13 x 15 + 14 = 209; category 14 below is the first one out of range and gives
  // null.
  EXPECT_STREQ(GetArticle(book.get(), 13, 14)->title, "T13.14");
  EXPECT_EQ(std::string(book->bios[0].name), std::string(8, 'N'));
  EXPECT_EQ(std::string(book->bios[0].reading), std::string(16, 'N'));
  EXPECT_EQ(book->bios[5].listEntry, 259);
  EXPECT_EQ(GetArticle(book.get(), 14, 0), nullptr);
}

TEST_F(BookTest, ABadPackIsRefused) {
  Bytes entry = TextsMember();
  // 265 is the first entry out of range, since 264 is the last record.
  const std::uint16_t big = 265;
  std::memcpy(&entry[kBiosAt + 7 * kOfficerBioBytes], &big, 2);
  Bytes faction = TextsMember();
  // The bad faction sits in the last record, so the check has to run through all 265.
  faction[kBiosAt + 264 * kOfficerBioBytes + 30] = 4;
  Bytes shortTexts = TextsMember();
  shortTexts.resize(kTextsMemberBytes - 16);
  EXPECT_FALSE(Load(entry));
  EXPECT_FALSE(Load(faction));
  EXPECT_FALSE(Load(shortTexts));
  // Members 0 to 18 only, so index 19 does not exist.
  const Bytes noTexts = texture_testing::MakePack(std::vector<Bytes>(19, Bytes(16)));
  EXPECT_FALSE(LoadEncyclopediaTexts(book.get(), noTexts.data(), noTexts.size()));
  const Bytes pack = Pack(TextsMember());
  // The bytes are intact and only the stated size is short. The next line accepts the same pack at
  // its full size, also showing that refused loads do not spoil the book for a later one.
  EXPECT_FALSE(LoadEncyclopediaTexts(book.get(), pack.data(), pack.size() - 16));  // truncated
  EXPECT_TRUE(LoadEncyclopediaTexts(book.get(), pack.data(), pack.size()));
}

// ---- articles

TEST(EncyclopediaArticles, PageCountsGroupsAndTitleFade) {
  for (int c = 0; c < kArticleCategories; ++c) EXPECT_EQ(ArticlePageCount(c), c == 10 ? 15 : 10);
  const int groups[14] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  for (int c = 0; c < kArticleCategories; ++c) EXPECT_EQ(ArticleGroupOf(c), groups[c]) << c;
  // The samples sit on the edges of the ramp: 59 gives 2 x 59 = 118, 60 to 240 hold 128, 289 gives
  // 128 - 2 x 49 = 30, and 290 is fully faded.
  const int c[] = {0, 59, 60, 239, 240, 289, 290};
  const int alpha[] = {0, 118, 128, 128, 128, 30, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ArticleTitleAlpha(c[i]), alpha[i]) << c[i];
}

TEST(EncyclopediaArticles, TurningCrossesCategoriesAndStopsAtTheEnds) {
  ArticleState a{};
  // Starts with the fade finished, so the checks below can tell a restart (0) from a fade left
  // alone (290).
  a.titleFade = 290;
  OpenArticleCategory(&a, 0, 2);
  for (int p = 0; p < 9; ++p) {
    ASSERT_TRUE(TurnArticleForward(&a));
    // A turn runs 12 frames; no other turn starts meanwhile.
    EXPECT_FALSE(TurnArticleForward(&a));
    // All 12 frames must run, or the next turn in the loop would be refused.
    for (int k = 1; k <= 12; ++k) StepArticleAnimation(&a);
  }
  EXPECT_EQ(a.page, 9);
  EXPECT_EQ(a.titleFade, 290);
  // Page 9 is the last of category 2. The next one, category 3, opens group 1, so the group title
  // fades in again.
  ASSERT_TRUE(TurnArticleForward(&a));
  EXPECT_EQ(a.category, 3);
  EXPECT_EQ(a.page, 0);
  EXPECT_EQ(a.group, 1);
  EXPECT_EQ(a.entry, 0);
  EXPECT_EQ(a.titleFade, 0);
  EXPECT_EQ(a.previousCategory, 2);
  // The bar grows 9 px a frame; the picture slides in from 468 by 16 to rest at 172.
  for (int k = 1; k <= 11; ++k) {
    // Only 11 frames are checked, up to 99 px: the twelfth ends the turn and the bar is gone.
    StepArticleAnimation(&a);
    EXPECT_EQ(PageTurnBarHeight(&a), 9 * k);
  }
  for (int k = 12; k < 19; ++k) StepArticleAnimation(&a);
  // 18 steps so far (11 + 7) give 468 - 288 = 180. One more would reach 164, so the picture is
  // held at 172.
  EXPECT_EQ(a.pictureX, 468 - 16 * 18);
  StepArticleAnimation(&a);
  EXPECT_EQ(a.pictureX, 172);

  // Going back lands on the last page of category 2, not its first, and the picture now comes in
  // from the left of its resting place.
  ASSERT_TRUE(TurnArticleBack(&a));
  EXPECT_EQ(a.category, 2);
  EXPECT_EQ(a.page, 9);
  EXPECT_EQ(a.group, 0);
  EXPECT_EQ(a.titleFade, 0);
  EXPECT_LT(a.pictureX, 172);

  // Category 10 has 15 pages; the group's title fade restarts on entering it.
  a = {};
  a.titleFade = 100;
  // Group 2 starts at category 6, so entry 3 is category 9, the last of its group.
  OpenArticleCategory(&a, 2, 3);
  EXPECT_EQ(a.category, 9);
  a.page = 9;
  ASSERT_TRUE(TurnArticleForward(&a));
  EXPECT_EQ(a.category, 10);
  EXPECT_EQ(a.pageCount, 15);
  EXPECT_EQ(a.titleFade, 0);
  // A category inside a group keeps the fade.
  a.titleFade = 100;
  // Clearing the counter stands in for 12 frames of animation; while it is set the turn below
  // would be refused.
  a.turn = 0;
  a.page = 14;
  ASSERT_TRUE(TurnArticleForward(&a));
  EXPECT_EQ(a.category, 11);
  EXPECT_EQ(a.titleFade, 100);

  // The ends.
  a = {};
  OpenArticleCategory(&a, 3, 3);
  a.page = 9;
  const ArticleState end = a;
  EXPECT_FALSE(TurnArticleForward(&a));
  // A byte comparison works because the state is made of 32-bit integers only, without padding.
  EXPECT_EQ(std::memcmp(&a, &end, sizeof a), 0);
  OpenArticleCategory(&a, 0, 0);
  EXPECT_FALSE(TurnArticleBack(&a));
  EXPECT_EQ(a.turn, 0);
}

TEST(EncyclopediaMenu, LabelsSlideInOneAfterAnother) {
  EXPECT_EQ(MenuLabelX(0), 300);
  EXPECT_EQ(MenuLabelX(20), 36);
  EXPECT_EQ(MenuLabelX(40), 0);
  // Alpha moves by 6 a step: 60 at 10, full at 20, then 128 - 60 = 68 at 30.
  EXPECT_EQ(MenuLabelAlpha(10), 60);
  EXPECT_EQ(MenuLabelAlpha(20), 128);
  EXPECT_EQ(MenuLabelAlpha(30), 68);
  std::int32_t counters[4] = {};
  std::vector<int> starts(4, -1);
  // The last label starts in frame 13 and reaches 20 in frame 32. The frames up to 60 show that
  // the slide-in stops at 20 and does not run on into the slide-out.
  for (int f = 1; f <= 60; ++f) {
    StepMenuLabelsIn(counters);
    for (int i = 0; i < 4; ++i)
      if (counters[i] == 1 && starts[i] < 0) starts[i] = f;
  }
  // Each starts in the frame its predecessor passes 4.
  EXPECT_EQ(starts, (std::vector<int>{1, 5, 9, 13}));
  for (int c : counters) EXPECT_EQ(c, 20);
  // A triangle: up by 1 to 128 at 64, then down to 65 at 127, so the wrap to 0 (64) shows no jump.
  EXPECT_EQ(PulseAlpha(0), 64);
  EXPECT_EQ(PulseAlpha(63), 127);
  EXPECT_EQ(PulseAlpha(64), 128);
  EXPECT_EQ(PulseAlpha(127), 65);
}

TEST(EncyclopediaShell, TheConfirmFlashAndThePageTextRamp) {
  // Flash steps: up by 5 to 20 (the flag clears there), then down by 2 to 0 and no further.
  std::int32_t flash = 1, level = 0;
  std::vector<int> alphas;
  // Four steps up and ten down reach 0 at step 14; the last two show that the level does not go
  // negative.
  for (int i = 0; i < 16; ++i) {
    StepConfirmFlash(&flash, &level);
    alphas.push_back(ConfirmFlashAlpha(level));
    if (i == 3) {
      EXPECT_EQ(flash, 0);
    }
  }
  EXPECT_EQ(alphas, (std::vector<int>{30, 60, 90, 120, 108, 96, 84, 72, 60, 48, 36, 24, 12, 0,
                                       0, 0}));
  // A flash set again while falling rises from where it is.
  level = 7;
  flash = 1;
  StepConfirmFlash(&flash, &level);
  EXPECT_EQ(level, 12);

  // The page text: 12 frames hidden, then 16, 32, ... 128, held; a restart hides it again.
  ArticleState a{};
  // A leftover full alpha, which the start has to clear.
  a.textAlpha = 128;
  StartArticleTextFade(&a);
  // The ramp is full at frame 20 (12 + 128 / 16); the last four frames check that it holds.
  for (int f = 1; f <= 24; ++f) {
    StepArticleTextFade(&a);
    EXPECT_EQ(a.textAlpha, f <= 12 ? 0 : std::min(128, 16 * (f - 12))) << f;
  }
  StartArticleTextFade(&a);
  EXPECT_EQ(a.textAlpha, 0);

  // The category entries unfold out of their group's row to their own.
  EXPECT_EQ(CategoryEntryY(2, 0, 0), 249);
  EXPECT_EQ(CategoryEntryY(2, 3, 12), 316);
  // Halfway, the 67 px between the rows give 33 in integer division, so y is 282.
  EXPECT_EQ(CategoryEntryY(2, 3, 6), 249 + (316 - 249) / 2);
}

// ---- officers

TEST_F(BookTest, OfficerListsForEveryTag) {
  ASSERT_TRUE(Load(TextsMember()));
  // Each start is the sum of the counts before it: 16 + 73 = 89. The kana tags cut the stored
  // order into fixed runs that cover all 265 positions; tags 4 and 9 are empty.
  const int kanaStart[10] = {0, 16, 89, 144, 192, 192, 215, 220, 227, 265};
  const int kanaCount[10] = {16, 73, 55, 48, 0, 23, 5, 7, 38, 0};
  for (int t = 0; t < kKanaTags; ++t) {
    BuildOfficerList(book.get(), t, 0);
    ASSERT_EQ(book->officers.count, kanaCount[t]) << t;
    EXPECT_EQ(book->officers.scrollBar, kanaCount[t] > 10 ? 1 : 0) << t;
    for (int k = 0; k < kanaCount[t]; ++k)
      EXPECT_EQ(book->officers.list[k], 264 - (kanaStart[t] + k));
    if (kanaCount[t] == 0) {
      EXPECT_EQ(OfficerAtRow(book.get(), 0), nullptr);
      EXPECT_STREQ(OfficerBioText(book.get()), g_UiMessages[372]);
    } else {
      // Compares addresses, not text: the biographies here are all blank, so equal strings would
      // prove nothing.
      EXPECT_EQ(OfficerBioText(book.get()), book->bios[264 - kanaStart[t]].bio);
    }
  }
  const int factionCount[4] = {63, 31, 42, 129};
  // The faction is read from the record at the position, while its list entry names the record
  // shown. Tag 0 therefore starts with record 264, although that record's own faction is 3.
  const int factionFirst[4] = {0, 63, 94, 136};
  for (int t = 0; t < kFactionTags; ++t) {
    BuildOfficerList(book.get(), t, 1);
    EXPECT_EQ(book->officers.count, factionCount[t]);
    EXPECT_EQ(book->officers.scrollBar, 1);
    EXPECT_EQ(book->officers.list[0], 264 - factionFirst[t]);
  }
  // The count stays the tag's whatever the data holds; rows past the data show record 0.
  for (int i = 0; i < kOfficerBioCount; ++i) book->bios[i].faction = 0;
  BuildOfficerList(book.get(), 1, 1);
  EXPECT_EQ(book->officers.count, 31);
  EXPECT_EQ(OfficerAtRow(book.get(), 30), &book->bios[0]);
}

TEST_F(BookTest, OfficerSearchTagsAndCursor) {
  ASSERT_TRUE(Load(TextsMember()));
  OfficerSectionState& s = book->officers;
  // Kana 8 to faction 3, faction 3 to kana 3; tags 0 to 2 stay.
  s.mode = 0;
  s.tag = 8;
  s.cursor = 5;
  s.firstTag = 5;
  // Faction search has four tags, so 8 is cut to 3. Cursor and first tag restart because the list
  // is a different one.
  ToggleOfficerSearch(book.get());
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.tag, 3);
  EXPECT_EQ(s.cursor, 0);
  EXPECT_EQ(s.firstTag, 0);
  ToggleOfficerSearch(book.get());
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.tag, 3);
  s.tag = 1;
  ToggleOfficerSearch(book.get());
  EXPECT_EQ(s.tag, 1);
  // 31 is the size of faction 1, so the switch has rebuilt the list and not just changed the mode.
  EXPECT_EQ(s.count, 31);
  // Back to kana, since the walk below needs ten tags.
  ToggleOfficerSearch(book.get());

  // Right keeps the tag among the four shown; the ends do nothing.
  s.tag = 0;
  s.firstTag = 0;
  for (int t = 1; t < 10; ++t) {
    ASSERT_TRUE(OfficerTagRight(book.get()));
    // Four tags fit: at tag 4 the first one shown becomes 1, at tag 9 it is 6.
    EXPECT_EQ(s.firstTag, std::max(0, t - 3));
  }
  EXPECT_FALSE(OfficerTagRight(book.get()));
  EXPECT_EQ(s.count, 0);
  EXPECT_FALSE(OfficerCursorUp(&s));
  EXPECT_FALSE(OfficerCursorDown(&s));
  for (int t = 8; t >= 0; --t) ASSERT_TRUE(OfficerTagLeft(book.get()));
  EXPECT_EQ(s.firstTag, 0);
  EXPECT_FALSE(OfficerTagLeft(book.get()));

  // Rows follow the cursor: ten visible.
  BuildOfficerList(book.get(), 0, 0);
  // Tag 0 has 16 rows, so 15 moves reach the last one. With ten visible the first row is then 15 -
  // 9 = 6.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(OfficerCursorDown(&s));
  EXPECT_EQ(s.cursor, 15);
  EXPECT_EQ(s.firstRow, 6);
  EXPECT_FALSE(OfficerCursorDown(&s));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(OfficerCursorUp(&s));
  // Going up, the window stays until the cursor leaves its top: rows 15 to 6 fit, and row 5 pulls
  // it along.
  EXPECT_EQ(s.firstRow, 5);
}

TEST_F(BookTest, FacesOnlyForUnlockedPlayableOfficersAndTheYearMarks) {
  SetOfficerUnlocked(3, 1);
  SetOfficerUnlocked(4, 0);
  // The book keeps its own copy of the flags, so the save data has to be set before this call.
  TakeBookSaveState(book.get());
  OfficerBioRecord r{};
  r.officer = 3;
  EXPECT_EQ(OfficerFaceOf(book.get(), &r), 3);
  r.officer = 4;
  EXPECT_EQ(OfficerFaceOf(book.get(), &r), -1);
  r.officer = 42;  // listed unlocked, but never a face
  EXPECT_EQ(OfficerFaceOf(book.get(), &r), -1);
  struct Case {
    const char* birth;
    const char* death;
    const char* mark;
  } cases[] = {{"181", "234", "　～　"}, {"0", "234", "？～　"},
               {"181", "0", "　～？"},   {"0", "0", "？～？"}};
  for (const Case& c : cases) {
    std::memset(r.birth, 0, 3);
    std::memset(r.death, 0, 3);
    // strlen leaves out the closing zero, because "181" already fills the three bytes and a fourth
    // would spill into the next field.
    std::memcpy(r.birth, c.birth, std::strlen(c.birth));
    std::memcpy(r.death, c.death, std::strlen(c.death));
    EXPECT_STREQ(YearRangeMark(&r), c.mark) << c.birth << " " << c.death;
  }
}

// ---- weapons

TEST_F(BookTest, WeaponRecordsOfUnlockedOfficersThenTheEditOfficers) {
  ASSERT_TRUE(LoadGameTablesFromText("[weapon_names]\n" + [] {
    std::string rows;
    for (int t = 0; t < 47; ++t)
      for (int l = 0; l < 4; ++l) rows += "W" + std::to_string(t) + "_" + std::to_string(l) + "|r\n";
    return rows;
  }()));
  InitNameTables();
  std::vector<std::uint8_t> data(kWeaponDataRows * kWeaponRowBytes);
  for (int r = 0; r < kWeaponDataRows; ++r) {
    // The remainders differ (7 and 11) so that the two bytes of a row can be told apart. Officer 2
    // at level 9 uses row 2 x 10 + 9 = 29: byte 4 gives 7 for valueA and byte 2 gives 1 for
    // valueB.
    data[r * kWeaponRowBytes + 2] = static_cast<std::uint8_t>(r % 7);
    data[r * kWeaponRowBytes + 4] = static_cast<std::uint8_t>(r % 11);
  }
  SetWeaponTables(data.data(), data.size(), nullptr, 0);
  for (int i = 0; i < 42; ++i) SetOfficerUnlocked(i, 0);
  // Unlocked in the order 41, 2 to show that the records follow the officer id. The five edit
  // officers come after them without being unlocked here.
  SetOfficerUnlocked(41, 1);
  SetOfficerUnlocked(2, 1);
  // One above the 36000 that is shown; at this level the text for the next one is a dash.
  SetOfficerExp(2, 36001);
  SetOfficerExp(41, 0);
  TakeBookSaveState(book.get());

  const WeaponSectionState& w = book->weapons;
  ASSERT_EQ(w.count, 7);
  const int order[7] = {2, 41, 42, 43, 44, 45, 46};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(w.records[i].officer, order[i]);
  EXPECT_STREQ(WeaponOwnerName(&w.records[1]), GetOfficerName(41));
  for (int i = 2; i < 7; ++i) EXPECT_STREQ(WeaponOwnerName(&w.records[i]), g_UiMessages[374]);
  const WeaponStatsRecord& top = w.records[0];
  EXPECT_STREQ(top.expText, "36000");
  EXPECT_STREQ(top.toNextText, "    -");
  EXPECT_EQ(top.level, 9);
  EXPECT_EQ(top.tier, 3);
  EXPECT_STREQ(top.name, "W2_3");
  EXPECT_EQ(top.valueA, (2 * 10 + 9) % 11);
  EXPECT_STREQ(top.valueAText, "+ 7");
  EXPECT_EQ(top.valueB, (2 * 10 + 9) % 7);
  EXPECT_EQ(WeaponPictureCell(&top), (2 * 4 + 3) % 188);
  const WeaponStatsRecord& low = w.records[1];
  EXPECT_STREQ(low.expText, "    0");
  EXPECT_STREQ(low.name, "W41_0");
  EXPECT_NE(std::string(low.toNextText), "    -");
  WeaponStatsRecord edge{};
  // Officers 0 to 46 give cells up to 46 x 4 + 3 = 187; 47 gives 188, which wraps to 0.
  edge.officer = 47;
  edge.tier = 0;
  EXPECT_EQ(WeaponPictureCell(&edge), 0);
}

TEST(EncyclopediaWeapons, TheCursorScrollsPastTenRows) {
  WeaponSectionState s{};
  s.count = 12;
  // row is the place on screen (0 to 9) and first the top record, so the selected record is their
  // sum: 2 + 9 = 11, the last of 12.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(WeaponCursorDown(&s));
  EXPECT_FALSE(WeaponCursorDown(&s));
  EXPECT_EQ(s.row, 9);
  EXPECT_EQ(s.first, 2);
  // Nine moves bring the row from 9 to 0, and the tenth scrolls the list by one.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(WeaponCursorUp(&s));
  EXPECT_EQ(s.row, 0);
  EXPECT_EQ(s.first, 1);
  ASSERT_TRUE(WeaponCursorUp(&s));
  EXPECT_EQ(s.first, 0);
  EXPECT_FALSE(WeaponCursorUp(&s));
}

// ---- items

TEST(EncyclopediaItems, TheGridAndTheRows) {
  ItemSectionState s{};
  SetItemType(&s, 2);
  EXPECT_EQ(s.count, 21);
  EXPECT_EQ(s.ids[13], 24);
  // The 21 items form three rows of seven. Left and right wrap within a row (6 to 0, 7 to 13), up
  // and down within a column (20 to 6, 0 to 14).
  struct Case {
    int from, dir, to;
  } grid[] = {{6, 3, 0}, {20, 1, 6}, {0, 0, 14}, {14, 0, 7}, {7, 2, 13}, {13, 3, 7}, {3, 2, 2}};
  for (const Case& c : grid) {
    s.cursor = c.from;
    MoveItemCursor(&s, c.dir);
    EXPECT_EQ(s.cursor, c.to) << c.from << " " << c.dir;
  }
  SetItemType(&s, 0);
  EXPECT_EQ(s.count, 5);
  EXPECT_EQ(s.ids[0], 19);
  MoveItemCursor(&s, 2);
  EXPECT_EQ(s.cursor, 4);
  MoveItemCursor(&s, 3);
  EXPECT_EQ(s.cursor, 0);
  // Five items make a single row, so up and down leave the cursor where it is.
  MoveItemCursor(&s, 0);
  MoveItemCursor(&s, 1);
  EXPECT_EQ(s.cursor, 0);
  // The page buttons cycle the three types.
  SetItemType(&s, s.type + 2);
  EXPECT_EQ(s.type, 2);
  // Types wrap modulo 3: 2 + 1 gives 0, and adding 2 above went one type back without a negative
  // number.
  SetItemType(&s, s.type + 1);
  EXPECT_EQ(s.type, 0);
  SetItemType(&s, 1);
  EXPECT_EQ(s.ids[5], 18);
}

TEST_F(BookTest, AnUnownedItemShowsIconThirtyTwo) {
  // Level 0 already counts as owned; item 21, left as the reset made it, does not.
  SetItemLevel(20, 0);
  TakeBookSaveState(book.get());
  EXPECT_EQ(ItemIconOf(&book->items, 20), 20);
  EXPECT_EQ(ItemIconOf(&book->items, 21), 32);
  // 40 lies past the 32 ownership flags and has to be treated as unowned.
  EXPECT_EQ(ItemIconOf(&book->items, 40), 32);
  EXPECT_STREQ(ItemNameText(&book->items, 20), GetItemName(20));
  EXPECT_STREQ(ItemEffectTextOf(&book->items, 20), GetItemEffectText(20));
  EXPECT_STREQ(ItemNameText(&book->items, 21), g_UiMessages[373]);
  EXPECT_STREQ(ItemReadingText(&book->items, 21), "");
  EXPECT_STREQ(ItemEffectTextOf(&book->items, 21), "");
}

}  // namespace
