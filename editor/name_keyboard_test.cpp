// The name keyboard driven a frame at a time: typing past four characters, the decide cell on an
// empty text, page turns on the decide cell and from row 5, the kanji lists of a reading, of the
// special kanji and of the single-kanji reading, start, and the help lines.
#include "editor/name_keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "audio/testing/headless_sound.h"
#include "core/input_devices.h"
#include "core/testing/screen_test_fixture.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/text_renderer.h"

namespace {

class NameKeyboardTest : public screen_testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    StartScreens();
    ASSERT_TRUE(AllocNameKeyboard());
    InitKeyboard();
    audio_testing::TakeSystemSounds();
  }
  void TearDown() override {
    FreeNameKeyboard();
    ScreenTest::TearDown();
  }
  // One frame with `bits` pressed, repeating and held; the system sounds it played.
  std::vector<int> Press(std::uint32_t bits) {
    audio_testing::TakeSystemSounds();
    g_InputPressed = g_InputRepeat = g_InputHeld = bits;
    HandleKeyboardInput();
    g_InputPressed = g_InputRepeat = g_InputHeld = 0;
    return audio_testing::TakeSystemSounds();
  }
  void PressN(std::uint32_t bits, int n) {
    for (int i = 0; i < n; ++i) Press(bits);
  }
  const NameKeyboard& K() const { return *g_NameKeyboard; }
  // The Shift-JIS bytes of glyph g.
  static std::string Glyph(int g) {
    const std::uint32_t code = GlyphCodeTable[g];
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  }
  // The help line the bar shows is line `line`.
  static bool ShowsHelpLine(int line) {
    const int count = g_HelpBar->glyphCount;
    std::vector<std::uint8_t> shown(&g_HelpBar->glyphs[0][0], &g_HelpBar->glyphs[0][0] + count * 64);
    ShowHelpBar(line, 0xFFFE, 1);
    const bool same = g_HelpBar->glyphCount == count &&
                      std::memcmp(shown.data(), g_HelpBar->glyphs, shown.size()) == 0;
    return same;
  }
};

TEST_F(NameKeyboardTest, AFifthCharacterReplacesTheFourthAndTheFourthPutsTheCursorOnDecide) {
  ResetKeyboard("");
  struct Step {
    std::uint32_t bits;
    const char* text;
    bool onDecide;
  } steps[] = {
      {INPUT_CONFIRM, "あ", false},      {INPUT_CONFIRM, "ああ", false},
      {INPUT_CONFIRM, "あああ", false},  {INPUT_CONFIRM, "ああああ", true},
      {INPUT_RIGHT, "ああああ", false},  // wraps from decide to ぁ
      {INPUT_CONFIRM, "あああぁ", true}, {INPUT_CANCEL, "あああ", true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    Press(s.bits);
    EXPECT_STREQ(GetKeyboardText(), s.text);
    EXPECT_EQ(K().cell == kDecideCell, s.onDecide);
  }
  EXPECT_EQ(K().row, 5);
  EXPECT_EQ(K().column, 14);
  EXPECT_FALSE(IsKeyboardFinished());
  EXPECT_EQ(Press(INPUT_CONFIRM), std::vector<int>{2});
  EXPECT_TRUE(IsKeyboardFinished());
}

TEST_F(NameKeyboardTest, DecideOnAnEmptyTextClearsItAndDoesNotFinish) {
  ResetKeyboard("");
  EXPECT_EQ(Press(INPUT_START), (std::vector<int>{2, 3}));
  EXPECT_EQ(K().cell, kDecideCell);
  EXPECT_STREQ(GetKeyboardText(), "");
  EXPECT_FALSE(IsKeyboardFinished());
  EXPECT_TRUE(IsKeyboardEmpty());
  // With a name, start finishes it from anywhere, the kanji list too.
  ResetKeyboard("名前");
  Press(INPUT_PAGE_RIGHT);
  Press(INPUT_PAGE_RIGHT);
  Press(INPUT_CONFIRM);
  ASSERT_EQ(K().page, 4);
  EXPECT_EQ(Press(INPUT_START), (std::vector<int>{2, 3}));
  EXPECT_EQ(K().page, 2);
  EXPECT_TRUE(IsKeyboardFinished());
}

TEST_F(NameKeyboardTest, PageTurnsKeepTheCursorOnDecideAndClampRowFive) {
  ResetKeyboard("");
  Press(INPUT_START);
  struct Turn {
    std::uint32_t bits;
    int page, row, column;
  } turns[] = {{INPUT_PAGE_RIGHT, 1, 5, 14}, {INPUT_PAGE_RIGHT, 2, 4, 10},
               {INPUT_PAGE_RIGHT, 3, 4, 12}, {INPUT_PAGE_RIGHT, 0, 5, 14},
               {INPUT_PAGE_LEFT, 3, 4, 12},  {INPUT_PAGE_LEFT, 2, 4, 10}};
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.page);
    EXPECT_EQ(Press(t.bits), std::vector<int>{1});
    EXPECT_EQ(K().page, t.page);
    EXPECT_EQ(K().row, t.row);
    EXPECT_EQ(K().column, t.column);
    EXPECT_EQ(K().cell, kDecideCell);
  }
  // Page 0 row 5 to page 2: the row is clamped to 4 (ぇ under ね).
  ResetKeyboard("");
  Press(INPUT_UP);
  PressN(INPUT_RIGHT, 3);
  ASSERT_EQ(K().row, 5);
  ASSERT_EQ(K().column, 3);
  Press(INPUT_PAGE_RIGHT);
  ASSERT_EQ(K().row, 5);
  Press(INPUT_PAGE_RIGHT);
  EXPECT_EQ(K().page, 2);
  EXPECT_EQ(K().row, 4);
  EXPECT_EQ(K().column, 3);
  EXPECT_STREQ(K().cell, "ね");
  // Page held both ways turns nothing.
  g_InputRepeat = g_InputHeld = INPUT_PAGE_LEFT | INPUT_PAGE_RIGHT;
  HandleKeyboardInput();
  g_InputRepeat = g_InputHeld = 0;
  EXPECT_EQ(K().page, 2);
}

TEST_F(NameKeyboardTest, CursorMovesSkipBlanksAndCrossTheWideCellsAsOne) {
  struct Case {
    int page, row, column;
    std::uint32_t bits;
    int wantRow, wantColumn;
  } cases[] = {
      {0, 2, 5, INPUT_RIGHT, 2, 7},   // や over the blank to ゆ
      {0, 1, 6, INPUT_DOWN, 3, 6},    // み over the blank to り
      {0, 5, 10, INPUT_RIGHT, 5, 11}, // ー onto decide
      {0, 5, 11, INPUT_RIGHT, 5, 0},  // off decide: wraps to ぁ
      {0, 5, 11, INPUT_LEFT, 5, 10},  // decide back to ー
      {2, 0, 10, INPUT_DOWN, 4, 10},  // the tall special-kanji cell, then decide
      {2, 4, 5, INPUT_RIGHT, 4, 10},  // わ over four blanks to decide
      {3, 4, 9, INPUT_RIGHT, 4, 10},  // ９ onto decide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " (" << c.row << ", " << c.column << ")");
    ResetKeyboard("");
    g_NameKeyboard->page = c.page;
    g_NameKeyboard->row = c.row;
    g_NameKeyboard->column = c.column;
    g_NameKeyboard->cell = GetKeyboardCell(c.page, c.row, c.column);
    EXPECT_EQ(Press(c.bits), std::vector<int>{0});
    EXPECT_EQ(K().row, c.wantRow);
    EXPECT_EQ(K().column, c.wantColumn);
  }
}

TEST_F(NameKeyboardTest, CancelOnTheKanjiListReturnsToTheChosenReading) {
  ResetKeyboard("");
  Press(INPUT_PAGE_RIGHT);
  Press(INPUT_PAGE_RIGHT);
  Press(INPUT_DOWN);
  PressN(INPUT_RIGHT, 2);  // く, reading group 7
  ASSERT_EQ(GetReadingGroupOfCell(K().row, K().column), 7);
  EXPECT_EQ(Press(INPUT_CONFIRM), std::vector<int>{2});
  ASSERT_EQ(K().page, 4);
  EXPECT_EQ(K().first, 289 + 25 + 47 + 16 + 42 + 28 + 176 + 152);
  EXPECT_EQ(K().rows, (30 - 1) / 14 + 1);
  EXPECT_TRUE(ShowsHelpLine(kKeyboardHelpBack));
  EXPECT_FALSE(ShowsHelpLine(kKeyboardHelpTyping));
  ShowKeyboardHelp(1);
  Press(INPUT_RIGHT);
  Press(INPUT_DOWN);
  Press(INPUT_CONFIRM);  // types the kanji under the cursor
  EXPECT_EQ(std::string(GetKeyboardText()), Glyph(K().first + 14 + 1));
  EXPECT_EQ(Press(INPUT_CANCEL), std::vector<int>{4});
  EXPECT_EQ(K().page, 2);
  EXPECT_EQ(K().row, 1);
  EXPECT_EQ(K().column, 2);
  EXPECT_TRUE(ShowsHelpLine(kKeyboardHelpTyping));
  // Cancel with text deletes one character; on an empty text it does nothing.
  EXPECT_EQ(Press(INPUT_CANCEL), std::vector<int>{4});
  EXPECT_TRUE(IsKeyboardEmpty());
  EXPECT_TRUE(ShowsHelpLine(kKeyboardHelpBack));
  EXPECT_TRUE(Press(INPUT_CANCEL).empty());
}

TEST_F(NameKeyboardTest, TheReadingGroupsCoverTheReadingOrderedKanjiAndGroup99TheRest) {
  EXPECT_EQ(std::accumulate(std::begin(kReadingGroupSizes), std::end(kReadingGroupSizes), 0),
            2310);
  EXPECT_EQ(GetReadingGroupGlyph(0, 0), 289);
  EXPECT_EQ(GetReadingGroupGlyph(43, 8), 2598);
  EXPECT_EQ(GetReadingGroupGlyph(43, 9), -1);
  std::vector<int> list;
  for (int i = 0; GetReadingGroupGlyph(kSpecialKanjiGroup, i) >= 0; ++i)
    list.push_back(GetReadingGroupGlyph(kSpecialKanjiGroup, i));
  ASSERT_EQ(list.size(), 243u);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(list[i], 267 + i);
  for (int i = 22; i < 243; ++i) EXPECT_EQ(list[i], 2599 + i - 22);
  // On the keyboard: the special-kanji cell opens it; row 1 of the list reaches into the rest.
  ResetKeyboard("");
  Press(INPUT_PAGE_RIGHT);
  Press(INPUT_PAGE_RIGHT);
  PressN(INPUT_LEFT, 1);  // あ wraps to the special-kanji cell
  ASSERT_EQ(K().cell, kSpecialKanjiCell);
  Press(INPUT_CONFIRM);
  ASSERT_EQ(K().page, 4);
  EXPECT_EQ(K().rows, 18);
  PressN(INPUT_DOWN, 2);
  Press(INPUT_CONFIRM);
  EXPECT_EQ(std::string(GetKeyboardText()), Glyph(2599 + 28 - 22));
  // The last row holds 243 - 17 x 14 = 5 cells; moving down to it keeps the cursor inside.
  ResetKeyboard("");
  Press(INPUT_PAGE_RIGHT);
  Press(INPUT_PAGE_RIGHT);
  Press(INPUT_LEFT);
  Press(INPUT_CONFIRM);
  PressN(INPUT_LEFT, 1);  // column 13
  PressN(INPUT_DOWN, 17);
  EXPECT_EQ(K().scroll + K().row, 17);
  EXPECT_EQ(K().column, 4);
  EXPECT_TRUE(Press(INPUT_DOWN).empty());  // nothing below: no sound
}

TEST_F(NameKeyboardTest, TheSingleKanjiReadingShowsOneCellThatEveryMoveKeeps) {
  ResetKeyboard("");
  Press(INPUT_PAGE_RIGHT);
  Press(INPUT_PAGE_RIGHT);
  PressN(INPUT_DOWN, 4);
  PressN(INPUT_RIGHT, 2);  // ぬ, reading group 22
  ASSERT_EQ(GetReadingGroupOfCell(K().row, K().column), 22);
  Press(INPUT_CONFIRM);
  ASSERT_EQ(K().page, 4);
  EXPECT_EQ(K().size, 1);
  EXPECT_EQ(K().rows, 1);
  for (std::uint32_t bits : {INPUT_DOWN, INPUT_UP, INPUT_LEFT, INPUT_RIGHT}) {
    Press(bits);
    EXPECT_EQ(K().row, 0);
    EXPECT_EQ(K().column, 0);
    EXPECT_EQ(K().scroll, 0);
  }
  Press(INPUT_CONFIRM);
  EXPECT_EQ(std::string(GetKeyboardText()), Glyph(289 + 25 + 47 + 16 + 42 + 28 + 176 + 152 + 30 +
                                                  92 + 136 + 80 + 332 + 31 + 102 + 82 + 76 + 70 +
                                                  18 + 51 + 92 + 10 + 15));
}

TEST_F(NameKeyboardTest, ResetTakesWholeCharactersOfTheNameWithinEightBytes) {
  ResetKeyboard("あいうえお");
  EXPECT_STREQ(GetKeyboardText(), "あいうえ");
  ResetKeyboard("abcdefghij");
  EXPECT_STREQ(GetKeyboardText(), "abcdefgh");
  ResetKeyboard("aあいうえ");  // a half character would be left at the end
  EXPECT_STREQ(GetKeyboardText(), "aあいう");
  ResetKeyboard(nullptr);
  EXPECT_STREQ(GetKeyboardText(), "aあいう");
  EXPECT_EQ(K().page, 0);
  EXPECT_EQ(K().alpha, 128);
}

}  // namespace
