// The edit mode's name keyboard: names of edit officers, bodyguard teams and members typed in
// Shift-JIS (at most four double-byte characters) from five pages of cells: hiragana,
// katakana, the kanji readings, letters and digits, and the kanji of one reading (glyphs of
// the game font). One keyboard serves the whole mode; the name screens reset it with the
// current name, hand it each frame's input, copy its text and watch its finished flag.
//
// Cells are told apart by identity: every decide cell of a page is one cell, and so are the
// four special-kanji cells, so the cursor crosses each as one wide or tall cell.
#pragma once
#include <cstdint>

#include "editor/edit_widgets.h"
#include "ui/menu_sprites.h"

inline constexpr int kKeyboardPages = 5;
inline constexpr int kKeyboardTextBytes = 8;
inline constexpr int kKanjiColumns = 14;
inline constexpr int kKanjiVisibleRows = 6;
inline constexpr int kReadingGroups = 44;
inline constexpr int kSpecialKanjiGroup = 99;
inline constexpr int kFirstReadingGlyph = 289;
inline constexpr int kReadingGlyphs = 2310;
inline constexpr int kSpecialKanjiGlyphs = 243;
inline constexpr int kKeyboardHelpTyping = 45, kKeyboardHelpBack = 46;
// Sprites of one parity: frame and text field, four tabs, cells and texts, the cursor.
inline constexpr int kKeyboardGlyphs = 120;

extern const int kReadingGroupSizes[kReadingGroups];
// The cells a page shows: the decide cell, the special-kanji cell, the blank.
extern const char kDecideCell[];
extern const char kSpecialKanjiCell[];
extern const char kBlankCell[];

struct alignas(16) KeyboardGlyphBlock {
  std::uint8_t header[16];
  std::uint8_t glyphs[kKeyboardGlyphs][kUiSpritePacketBytes];
};

struct NameKeyboard {
  std::int32_t row, column;
  std::int32_t page;
  const char* cell;
  char text[kKeyboardTextBytes + 1];
  std::int32_t finished;
  std::int32_t alpha;
  // Page 4: the reading group, its first and last glyph, size, rows and first visible row.
  std::int32_t group, first, last, size, rows, scroll;
  std::int32_t savedRow, savedColumn;  // the page-2 cursor while page 4 is shown
  char kanji[3];
  MenuSpriteBlock<8> pictures[2];  // tabs and frame
  KeyboardGlyphBlock glyphs[2];
  EditFrameBlock cursor[2];
  EditScrollBlock scrollBar[2];
};

// Null outside the edit mode.
extern NameKeyboard* g_NameKeyboard;

// The mode's entry and exit take and give back the area (game heap).
bool AllocNameKeyboard();
void FreeNameKeyboard();
// Once at the entry: packets built, alpha 128, reset.
void InitKeyboard();
// Page 0, cursor (0, 0), not finished, scroll 0, alpha 128; the text becomes `text` (cut to
// whole characters within 8 bytes) when one is given.
void ResetKeyboard(const char* text);
void HandleKeyboardInput();
const char* GetKeyboardText();
bool IsKeyboardFinished();
// The text is empty and page 4 is not shown: a cancel may leave the screen.
bool IsKeyboardEmpty();
void SetKeyboardAlpha(int alpha);
// Help line 45 while there is text to delete (and page 4 is not shown), else 46.
void ShowKeyboardHelp(int flag);
void DrawKeyboard();

// --- for the screens and the tests
// The cell of a page at (row, column); the blank outside the page. Page 4 reads the list.
const char* GetKeyboardCell(int page, int row, int column);
// The reading group of a page-2 cell, -1 for none.
int GetReadingGroupOfCell(int row, int column);
// The glyph at list position `index` of a group; -1 past its end.
int GetReadingGroupGlyph(int group, int index);
int GetReadingGroupSize(int group);
