/*
 * Runs an on-screen keyboard that builds a short Shift-JIS text from cells picked with a cursor.
 * HandleKeyboardInput turns one frame's buttons into cursor moves, page turns, deletions and
 * presses on the object behind g_NameKeyboard, and DrawKeyboard queues sprites from that state. A
 * press on a page-2 reading opens page 4, the kanji list of that reading, instead of adding text.
 * Presses and the cursor frame go by the cached cell pointer, so code that moves the cursor must
 * refresh it. AllocNameKeyboard and then InitKeyboard come before any input or drawing.
 */
#include "editor/name_keyboard.h"

#include <algorithm>
#include <cstring>

#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "editor/edit_mode.h"
#include "editor/edit_widgets.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/text_renderer.h"

NameKeyboard* g_NameKeyboard = nullptr;

// The groups lie end to end from glyph 289. The counts must add up to kReadingGlyphs (2310),
// because the special list resumes right after them, and changing one shifts the start of the
// groups behind it.
const int kReadingGroupSizes[kReadingGroups] = {
    25, 47, 16, 42, 28, 176, 152, 30, 92, 136, 80, 332, 31, 102, 82, 76, 70, 18, 51, 92, 10, 15,
    1,  7,  8,  83, 60, 56,  27,  81, 21, 11,  8,  11, 21, 15,  25, 34, 17, 57, 5,  28, 22, 9};
// These three are recognised by address, not by their bytes: another string with the same
// characters would pass for an ordinary cell.
const char kDecideCell[] = "決定";
const char kSpecialKanjiCell[] = "特殊漢字";
const char kBlankCell[] = "　";

namespace {

constexpr int kPageRows[kKeyboardPages] = {6, 6, 5, 5, kKanjiVisibleRows};
constexpr int kPageColumns[kKeyboardPages] = {15, 15, 11, 13, kKanjiColumns};
constexpr int kDecideRow[4] = {5, 5, 4, 4};
constexpr int kDecideColumn[4] = {14, 14, 10, 12};
constexpr int kSpecialFirstGlyph = 267, kSpecialLastGlyph = 2819;
constexpr std::uint32_t kKeyboardDepth = 0x8000;

// The characters of pages 0..3, row by row ("　" is a blank); the decide and special-kanji
// cells are placed apart.
const char* const kPageText[4][6] = {
    {"あいうえおはひふへほがぎぐげご", "かきくけこまみむめもざじずぜぞ",
     "さしすせそや　ゆ　よだぢづでど", "たちつてとらりるれろばびぶべぼ",
     "なにぬねのわゐをゑんぱぴぷぺぽ", "ぁぃぅぇぉゃゅょっ　ー"},
    {"アイウエオハヒフヘホガギグゲゴ", "カキクケコマミムメモザジズゼゾ",
     "サシスセソヤ　ユ　ヨダヂヅデド", "タチツテトラリルレロバビブベボ",
     "ナニヌネノワヰヲヱンパピプペポ", "ァィゥェォャュョッヴー"},
    {"あいうえおはひふへほ", "かきくけこまみむめも", "さしすせそや　ゆ　よ",
     "たちつてとらりるれろ", "なにぬねのわ", ""},
    {"ＡＢＣＤＥＦＧＨＩＪＫＬＭ", "ＮＯＰＱＲＳＴＵＶＷＸＹＺ", "ａｂｃｄｅｆｇｈｉｊｋｌｍ",
     "ｎｏｐｑｒｓｔｕｖｗｘｙｚ", "０１２３４５６７８９", ""},
};
// Blanks hold -1, and so does the decide cell at (4, 10), which opens no list.
constexpr int kPage2Groups[5][11] = {
    {0, 1, 2, 3, 4, 25, 26, 27, 28, 29, kSpecialKanjiGroup},
    {5, 6, 7, 8, 9, 30, 31, 32, 33, 34, kSpecialKanjiGroup},
    {10, 11, 12, 13, 14, 35, -1, 36, -1, 37, kSpecialKanjiGroup},
    {15, 16, 17, 18, 19, 38, 39, 40, 41, 42, kSpecialKanjiGroup},
    {20, 21, 22, 23, 24, 43, -1, -1, -1, -1, -1},
};

struct CellTables {
  char text[4][6][15][4];
  const char* cells[4][6][15];
  int groupFirst[kReadingGroups];
};

// Shift-JIS lead bytes; a character that starts with any other byte is taken as one byte long.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

const CellTables& Tables() {
  static const CellTables tables = [] {
    CellTables t{};
    for (int page = 0; page < 4; ++page)
      for (int row = 0; row < 6; ++row) {
        const char* s = kPageText[page][row];
        for (int column = 0; column < 15; ++column) {
          // Each place starts as the shared blank, so a row whose text ends early is padded with
          // cells that the address tests recognise.
          t.cells[page][row][column] = kBlankCell;
          if (!*s) continue;
          const int n = IsLeadByte(static_cast<unsigned char>(*s)) && s[1] ? 2 : 1;
          std::memcpy(t.text[page][row][column], s, static_cast<std::size_t>(n));
          s += n;
          // A blank written in the row text keeps the shared pointer; a copy of its bytes would
          // look like a cell to type.
          if (std::strcmp(t.text[page][row][column], kBlankCell) != 0)
            t.cells[page][row][column] = t.text[page][row][column];
        }
      }
    // The text of row 5 ends at column 10, which leaves 11..14 for decide. All four hold one
    // pointer, so a move crosses them in one step.
    for (int column = 11; column < 15; ++column) {
      t.cells[0][5][column] = kDecideCell;
      t.cells[1][5][column] = kDecideCell;
    }
    for (int row = 0; row < 4; ++row) t.cells[2][row][10] = kSpecialKanjiCell;
    t.cells[2][4][10] = kDecideCell;
    for (int column = 10; column < 13; ++column) t.cells[3][4][column] = kDecideCell;
    // Running sum: group 0 starts at 289, group 1 at 289 + 25 = 314, group 2 at 314 + 47 = 361.
    int first = kFirstReadingGlyph;
    for (int g = 0; g < kReadingGroups; ++g) {
      t.groupFirst[g] = first;
      first += kReadingGroupSizes[g];
    }
    return t;
  }();
  return tables;
}

// There is no null test, so users of this may run only between AllocNameKeyboard and
// FreeNameKeyboard.
NameKeyboard& K() { return *g_NameKeyboard; }

int ListIndex(int row, int column) {
  return (K().scroll + row) * kKanjiColumns + column;
}

// The glyph at a place of the kanji list, -1 when it is past the group's end.
int ListGlyph(int row, int column) {
  // Without the column test, column 14 would be read as the first cell of the next row.
  if (row < 0 || column < 0 || column >= kKanjiColumns) return -1;
  return GetReadingGroupGlyph(K().group, ListIndex(row, column));
}

void NoteKanjiCell() {
  NameKeyboard& k = K();
  const int glyph = ListGlyph(k.row, k.column);
  k.kanji[0] = k.kanji[1] = k.kanji[2] = 0;
  if (glyph < 0) return;
  const std::uint32_t code = GlyphCodeTable[glyph];
  k.kanji[0] = static_cast<char>(code >> 8);
  k.kanji[1] = static_cast<char>(code & 0xFF);
}

// On page 4 each kanji comes back as the same pointer, k.kanji, with its bytes rewritten, so list
// moves test ListGlyph instead of comparing cells.
const char* CellUnderCursor() {
  NameKeyboard& k = K();
  if (k.page == 4) {
    NoteKanjiCell();
    return k.kanji[0] ? k.kanji : kBlankCell;
  }
  return GetKeyboardCell(k.page, k.row, k.column);
}

// Pages 0..3: one step along an axis, over blanks and the cell the cursor stood on.
void MoveOnPage(bool rows, int direction) {
  NameKeyboard& k = K();
  const int pageRows = kPageRows[k.page], pageColumns = kPageColumns[k.page];
  bool clamped = false;
  // A page turn can leave the cursor outside a smaller page. Pulling it back to the edge is the
  // whole move, unless it lands on a blank: (5, 7) taken to page 2 clamps to (4, 7), then steps
  // left to column 5.
  if (k.row >= pageRows) k.row = pageRows - 1, clamped = true;
  if (k.column >= pageColumns) k.column = pageColumns - 1, clamped = true;
  if (clamped) {
    k.cell = CellUnderCursor();
    if (k.cell == kBlankCell) MoveOnPage(rows, direction);
    return;
  }
  const char* before = CellUnderCursor();
  // The limit is a multiple of the axis length, so a line with no other cell brings the cursor
  // back to where it began.
  for (int tries = 0; tries < pageRows * pageColumns; ++tries) {
    if (rows)
      k.row = (k.row + direction + pageRows) % pageRows;
    else
      k.column = (k.column + direction + pageColumns) % pageColumns;
    const char* cell = CellUnderCursor();
    if (cell != kBlankCell && cell != before) break;
  }
  k.cell = CellUnderCursor();
}

// Page 4; false when the cursor cannot move that way.
bool MoveOnList(bool rows, int direction) {
  NameKeyboard& k = K();
  if (rows && direction > 0) {
    // The list does not wrap vertically, and the window scrolls only from its bottom row. The last
    // row may be short, so the column then slides left onto a glyph: 243 glyphs leave 5 in row 17,
    // and column 13 becomes 4.
    if (k.scroll + k.row + 1 >= k.rows) return false;
    if (k.row == kKanjiVisibleRows - 1)
      ++k.scroll;
    else
      ++k.row;
    while (ListGlyph(k.row, k.column) < 0 && k.column > 0) --k.column;
  } else if (rows) {
    if (k.scroll + k.row == 0) return false;
    if (k.row == 0)
      --k.scroll;
    else
      --k.row;
  } else {
    k.column = (k.column + direction + kKanjiColumns) % kKanjiColumns;
    // An empty place is met only in a short last row. Going left, or in a single row, the cursor
    // steps on until it finds a glyph. Going right in a longer list it moves up a row: with 30
    // glyphs, row 2 column 1 (index 29) leads to row 1 column 2 (index 16).
    if (ListGlyph(k.row, k.column) < 0) {
      if (direction < 0 || k.rows == 1) {
        for (int tries = 0; tries < kKanjiColumns && ListGlyph(k.row, k.column) < 0; ++tries)
          k.column = (k.column + direction + kKanjiColumns) % kKanjiColumns;
      } else if (k.row == 0) {
        --k.scroll;
      } else {
        --k.row;
      }
    }
  }
  k.cell = CellUnderCursor();
  return true;
}

bool Move(bool rows, int direction) {
  if (K().page == 4) return MoveOnList(rows, direction);
  MoveOnPage(rows, direction);
  return true;
}

void PutCursorOnDecide() {
  NameKeyboard& k = K();
  k.row = kDecideRow[k.page];
  k.column = kDecideColumn[k.page];
  k.cell = kDecideCell;
}

// Page 4 must be asked for from page 2 with the cursor on a cell that has a group, since the group
// indexes the size tables; PressCell tests that first.
void SetPage(int page) {
  NameKeyboard& k = K();
  if (page == 4) {
    const int group = GetReadingGroupOfCell(k.row, k.column);
    k.savedRow = k.row;
    k.savedColumn = k.column;
    k.page = 4;
    k.group = group;
    if (group == kSpecialKanjiGroup) {
      // This range spans the reading glyphs too, so the size cannot be taken from last - first.
      k.first = kSpecialFirstGlyph;
      k.last = kSpecialLastGlyph;
    } else {
      k.first = Tables().groupFirst[group];
      k.last = k.first + kReadingGroupSizes[group] - 1;
    }
    k.size = GetReadingGroupSize(group);
    // Rounds up: 30 glyphs give 29 / 14 + 1 = 3 rows.
    k.rows = (k.size - 1) / kKanjiColumns + 1;
    k.row = k.column = k.scroll = 0;
  } else {
    const bool fromList = k.page == 4;
    k.page = page;
    // Only a return to page 2 restores the saved cell; a turn from the list to page 1 or 3 carries
    // the list's row and column over.
    if (fromList && page == 2) {
      k.row = k.savedRow;
      k.column = k.savedColumn;
    }
    // k.cell still belongs to the page being left. Decide moves between pages, from (5, 14) on
    // page 1 to (4, 10) on page 2, and the cursor follows it.
    if (k.cell == kDecideCell) PutCursorOnDecide();
  }
  ShowKeyboardHelp(1);
  // Places outside a page read as blank, so this test catches a cursor beyond the new page's edge
  // as well as one on a gap.
  if (CellUnderCursor() == kBlankCell) Move(k.page == 3, -1);
  k.cell = CellUnderCursor();
}

void JumpToDecide() {
  // The list has no decide cell, so page 2 is restored first.
  if (K().page == 4) SetPage(2);
  PutCursorOnDecide();
}

// The byte where the text's last character starts.
int LastCharacterStart(const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  int at = 0, last = 0;
  // Walks from the front, because a trail byte can have the value of a lead byte and a look
  // backwards could split a character. An empty text gives 0.
  while (at < length) {
    last = at;
    at += IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < length ? 2 : 1;
  }
  return last;
}

// A full text loses its last character first: ああああ plus ぁ becomes あああぁ. A two-byte character
// meeting a seven-byte text changes nothing, since nine bytes would pass the limit.
void Append(const char* character) {
  NameKeyboard& k = K();
  if (std::strlen(k.text) >= kKeyboardTextBytes) k.text[LastCharacterStart(k.text)] = 0;
  const std::size_t length = std::strlen(k.text);
  const std::size_t add = std::strlen(character);
  if (length + add <= kKeyboardTextBytes) std::memcpy(k.text + length, character, add + 1);
  if (std::strlen(k.text) >= kKeyboardTextBytes) PutCursorOnDecide();
  ShowKeyboardHelp(1);
}

void PressCell() {
  NameKeyboard& k = K();
  // Decide comes first, because on page 2 it would otherwise be looked up as a reading. Cells of
  // page 2 are not typed themselves; they open their list.
  if (k.cell == kDecideCell) {
    if (k.text[0])
      k.finished = 1;
    else
      k.text[0] = 0;
  } else if (k.page == 2) {
    if (GetReadingGroupOfCell(k.row, k.column) >= 0) SetPage(4);
  } else if (k.cell != kBlankCell) {
    Append(k.cell);
  }
  PlaySystemSound(2);
}

void TurnPage(int direction) {
  NameKeyboard& k = K();
  // The list turns as page 2 does. Adding 3 modulo 4 steps back without a negative remainder: page
  // 0 turns left to page 3.
  const int from = k.page == 4 ? 2 : k.page;
  SetPage((from + (direction < 0 ? 3 : 1)) % 4);
  PlaySystemSound(1);
}

}  // namespace

// --- queries

const char* GetKeyboardCell(int page, int row, int column) {
  // Page 4 gives the blank here; CellUnderCursor and ListGlyph read the list.
  if (page < 0 || page >= 4 || row < 0 || column < 0 || row >= kPageRows[page] ||
      column >= kPageColumns[page])
    return kBlankCell;
  return Tables().cells[page][row][column];
}

int GetReadingGroupOfCell(int row, int column) {
  if (row < 0 || row >= 5 || column < 0 || column >= 11) return -1;
  return kPage2Groups[row][column];
}

// An unknown group has size 0, so GetReadingGroupGlyph turns it away before indexing groupFirst.
int GetReadingGroupSize(int group) {
  if (group == kSpecialKanjiGroup) return kSpecialKanjiGlyphs;
  return group >= 0 && group < kReadingGroups ? kReadingGroupSizes[group] : 0;
}

int GetReadingGroupGlyph(int group, int index) {
  if (index < 0 || index >= GetReadingGroupSize(group)) return -1;
  if (group == kSpecialKanjiGroup) {
    // The special list wraps around the readings: index 21 is glyph 288, index 22 jumps to 289 +
    // 2310 = 2599, and index 242 is 2819.
    const int glyph = kSpecialFirstGlyph + index;
    return glyph >= kFirstReadingGlyph ? glyph + kReadingGlyphs : glyph;
  }
  return Tables().groupFirst[group] + index;
}

// --- the keyboard

bool AllocNameKeyboard() {
  g_NameKeyboard = static_cast<NameKeyboard*>(AllocGameMemory(16, sizeof(NameKeyboard)));
  if (!g_NameKeyboard) return false;
  // The cleared text matters: InitKeyboard resets with null, which keeps the text as it is.
  std::memset(static_cast<void*>(g_NameKeyboard), 0, sizeof *g_NameKeyboard);
  return true;
}

void FreeNameKeyboard() {
  FreeGameMemory(g_NameKeyboard);
  g_NameKeyboard = nullptr;
}

void InitKeyboard() {
  NameKeyboard& k = K();
  for (int parity = 0; parity < 2; ++parity) {
    BuildCursorFrame(k.cursor[parity].frame);
    BuildScrollBarSprites(k.scrollBar[parity].bar);
  }
  k.alpha = 128;
  ResetKeyboard(nullptr);
}

void ResetKeyboard(const char* text) {
  NameKeyboard& k = K();
  k.page = 0;
  k.row = k.column = 0;
  k.finished = 0;
  k.scroll = 0;
  k.rows = kKanjiVisibleRows;
  k.alpha = 128;
  k.cell = CellUnderCursor();
  if (!text) return;
  // Whole characters only, so a name from the save data cannot leave half of one.
  std::memset(k.text, 0, sizeof k.text);
  const int length = static_cast<int>(strnlen(text, 64));
  int at = 0;
  while (at < length) {
    const int n = IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < length ? 2 : 1;
    // Stops before the character that would cross eight bytes: aあいうえ is cut after 1 + 2 + 2 + 2 =
    // 7. The cleared buffer supplies the terminator.
    if (at + n > kKeyboardTextBytes) break;
    at += n;
  }
  std::memcpy(k.text, text, static_cast<std::size_t>(at));
}

void HandleKeyboardInput() {
  NameKeyboard& k = K();
  // Start presses decide from wherever the cursor is; PressCell plays its own sound before this
  // one.
  if (g_InputPressed & INPUT_START) {
    JumpToDecide();
    PressCell();
    PlaySystemSound(3);
    return;
  }
  if (g_InputPressed & (INPUT_CONFIRM | INPUT_START)) {
    PressCell();
    return;
  }
  // Cancel leaves the list before it deletes anything, and on an empty text it is silent.
  if (g_InputPressed & INPUT_CANCEL) {
    if (k.page == 4) {
      SetPage(2);
      PlaySystemSound(4);
    } else if (k.text[0]) {
      k.text[LastCharacterStart(k.text)] = 0;
      PlaySystemSound(4);
      ShowKeyboardHelp(1);
    }
    return;
  }
  if ((g_InputRepeat & INPUT_PAGE_LEFT) && !(g_InputHeld & INPUT_PAGE_RIGHT)) {
    TurnPage(-1);
    return;
  }
  if ((g_InputRepeat & INPUT_PAGE_RIGHT) && !(g_InputHeld & INPUT_PAGE_LEFT)) {
    TurnPage(1);
    return;
  }
  // The two axes are tested apart, so a diagonal moves along both in one frame; down wins over up,
  // and left over right.
  if (g_InputRepeat & INPUT_DOWN) {
    if (Move(true, 1)) PlaySystemSound(0);
  } else if (g_InputRepeat & INPUT_UP) {
    if (Move(true, -1)) PlaySystemSound(0);
  }
  if (g_InputRepeat & INPUT_LEFT) {
    if (Move(false, -1)) PlaySystemSound(0);
  } else if (g_InputRepeat & INPUT_RIGHT) {
    if (Move(false, 1)) PlaySystemSound(0);
  }
}

const char* GetKeyboardText() { return K().text; }
bool IsKeyboardFinished() { return K().finished != 0; }
bool IsKeyboardEmpty() { return K().text[0] == 0 && K().page != 4; }
void SetKeyboardAlpha(int alpha) { K().alpha = std::clamp(alpha, 0, 128); }

// The line depends on the text and the page, so callers change those first.
void ShowKeyboardHelp(int flag) {
  ShowHelpBar(IsKeyboardEmpty() || K().page == 4 ? kKeyboardHelpBack : kKeyboardHelpTyping, 0xFFFE,
              flag);
}

// --- drawing

namespace {

// Lays `text` out at (x, y) in 20 x 20 glyphs into the block; the glyphs written.
int PutText(KeyboardGlyphBlock* block, int* used, std::int32_t x, std::int32_t y, const char* text,
            int alpha) {
  // Each call appends after the glyphs already in the block; once all 120 are used, further text
  // is dropped.
  const int room = kKeyboardGlyphs - *used;
  if (room <= 0 || alpha <= 0) return 0;
  SetTextBox(20, 20, x, y, kKeyboardDepth, 640, 20);
  std::uint8_t* first = block->glyphs[*used];
  const int n = DrawTextToPacket(first, kGlyphSpriteWithState, room, 0, text, 1, 1, 0);
  SetTextAlpha(first, n, alpha);
  *used += n;
  return n;
}

int CellX(int page, int column) {
  // Pages 0..2 leave 16 pixels after each five columns: column 10 lies at 216 + 240 + 32 = 488.
  // The 13 columns of page 3 form one group, so its gap does not come into play.
  const int group = page == 3 ? 13 : 5, gap = page == 3 ? 12 : 16;
  return 216 + 24 * column + gap * (column / group);
}

}  // namespace

void DrawKeyboard() {
  NameKeyboard& k = K();
  // The parity bit picks one of two copies of each packet block, so building one leaves the other
  // untouched.
  const int parity = static_cast<int>(CurrentAppView().frameParity & 1);
  const int alpha = k.alpha;
  if (alpha <= 0) return;
  MenuSpriteBlock<8>* pictures = &k.pictures[parity];
  BeginMenuSprites(pictures);
  BindEditTexture(5);
  BindEditTexture(4);
  AddEditSprite(pictures, GetEditTextureWord(5), 200, 164, 424, 236, 0, 0, GetEditImageWidth(5),
                GetEditImageHeight(5), GetEditImageWidth(5), GetEditImageHeight(5), alpha);
  const int tab = k.page == 4 ? 2 : k.page;
  for (int t = 0; t < 4; ++t) {
    std::uint8_t* sprite =
        AddEditSprite(pictures, GetEditTextureWord(4), 246 + 84 * t, 212, 80, 24, 80 * t, 0, 80,
                      24, GetEditImageWidth(4), GetEditImageHeight(4), alpha);
    const int bright = t == tab ? 128 : 64;
    SetMenuSpriteColour(sprite, bright, bright, bright);
  }
  AppendMenuSprites(pictures);

  KeyboardGlyphBlock* block = &k.glyphs[parity];
  int used = 0;
  PutText(block, &used, 373, 175, k.text, alpha);
  if (k.page == 4) {
    // The chosen reading is shown left of its list; the special list gets no such label.
    const int kana = GetReadingGroupOfCell(k.savedRow, k.savedColumn) == kSpecialKanjiGroup
                         ? -1
                         : 0;
    if (kana == 0) PutText(block, &used, 217, 243, GetKeyboardCell(2, k.savedRow, k.savedColumn), alpha);
    for (int r = 0; r < kKanjiVisibleRows; ++r)
      for (int c = 0; c < kKanjiColumns; ++c) {
        const int glyph = ListGlyph(r, c);
        if (glyph < 0) continue;
        const char cell[3] = {static_cast<char>(GlyphCodeTable[glyph] >> 8),
                              static_cast<char>(GlyphCodeTable[glyph] & 0xFF), 0};
        PutText(block, &used, 255 + 24 * c, 243 + 24 * r, cell, alpha);
      }
  } else {
    bool decide = false, special = false;
    for (int r = 0; r < kPageRows[k.page]; ++r)
      for (int c = 0; c < kPageColumns[k.page]; ++c) {
        const char* cell = GetKeyboardCell(k.page, r, c);
        // Several places share this cell, so the flag draws its label once.
        if (cell == kDecideCell) {
          if (!decide) PutText(block, &used, 556, 367, kDecideCell, alpha);
          decide = true;
        } else if (cell == kSpecialKanjiCell) {
          if (!special) PutText(block, &used, 490, 244, kSpecialKanjiCell, alpha);
          special = true;
        } else if (cell != kBlankCell) {
          PutText(block, &used, CellX(k.page, c), 243 + 24 * r, cell, alpha);
        }
      }
  }
  // The block's 16-byte header is one quadword, hence the + 1 in the packet length.
  if (used > 0) {
    BuildVifDirectHeader(block->header, static_cast<std::uint32_t>(used) * kMenuSpriteQuadwords,
                         true);
    AppendRefPacket(CurrentPacketList(), block,
                    static_cast<std::uint32_t>(used) * kMenuSpriteQuadwords + 1);
  }

  // The cursor, pulsing.
  std::int32_t x, y, w = 22, h = 24;
  // Going by address gives one frame around the whole wide or tall cell, whichever of its places
  // the cursor is on.
  if (k.cell == kDecideCell) {
    x = 537, y = 365, w = 79, h = 23;
  } else if (k.cell == kSpecialKanjiCell) {
    x = 488, y = 242, w = 84;
  } else if (k.page == 4) {
    x = 254 + 24 * k.column, y = 241 + 24 * k.row;
  } else {
    // One pixel left of the glyph and two above, so the 22 x 24 frame surrounds its 20 x 20 box
    // evenly.
    x = CellX(k.page, k.column) - 1, y = 241 + 24 * k.row;
  }
  // Capped by the keyboard's alpha, so the pulse cannot outshine a faded keyboard.
  const int pulse = g_EditCore ? std::min(GetEditPulse(), alpha) : alpha;
  AppendFrameBlock(&k.cursor[parity], x, y, kKeyboardDepth, w, h, pulse);

  // Six rows hold 84 glyphs, so the bar appears from the 85th on.
  if (k.page == 4 && k.rows > kKanjiVisibleRows) {
    EditScrollBlock& bar = k.scrollBar[parity];
    SetScrollBarRect(bar.bar, 594, 266, kKeyboardDepth, 96, k.rows, kKanjiVisibleRows, k.scroll);
    BuildVifDirectHeader(bar.header, kScrollBarBytes / 16, true);
    AppendRefPacket(CurrentPacketList(), &bar, kScrollBarBytes / 16 + 1);
  }
}
