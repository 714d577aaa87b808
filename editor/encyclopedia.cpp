/*
 * Runs a menu mode with four sections (articles, officers, weapons and items), from loading its
 * files to giving back its memory. RunEncyclopedia calls InitEncyclopedia, the loop and
 * ExitEncyclopedia in that order, and the loop alternates between the top menu and the section
 * chosen there. The Run functions read input and change the state in g_EncyclopediaWork, then call
 * EncyclopediaFrame, which steps the timers, has the matching Build function turn that state into
 * sprites and text, and flips the frame. Fades and transitions are blocking loops of such frames
 * with inputEnabled at 0. Packets go into blocks chosen by frame parity, so what one frame fills
 * is not what the frame before it filled.
 */
#include "editor/encyclopedia.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/bgm_requests.h"
#include "audio/movie_background.h"
#include "audio/sound_front_end.h"
#include "battle/state/name_tables.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "editor/edit_widgets.h"
#include "effects/core/screen_fade.h"
#include "save/save_record_accessors.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

// Set by InitEncyclopedia and null again after ExitEncyclopedia. W() and B() dereference it
// unchecked, so the helpers and frame functions may run only between those two calls.
EncyclopediaWork* g_EncyclopediaWork = nullptr;

namespace {

// Which of the data pack's sixteen pictures shows what; the rest are decoration.
constexpr int kTitlePicture = 0;    // 240 x 240: five 48-pixel rows
constexpr int kMenuLabels = 1;      // 200 x 160: four 40-pixel rows
constexpr int kGroupLabels = 2;     // 400 x 160
constexpr int kCategoryLabels = 3;  // 200 x 560
// The decoration. Where each sits is this program's own layout: no file places it.
constexpr int kPageFrame = 4;      // 544 x 352 behind an article page, its counter too
constexpr int kListFrame = 5;      // 304 x 296 behind the officer list
constexpr int kFactionFrames = 6;  // 6..9: 272 x 352 behind a biography, one per faction
constexpr int kKanaTabs = 10;      // 64 x 200: ten 20-pixel rows
constexpr int kFactionTabs = 11;   // 64 x 80: four rows
constexpr int kTabArrows = 12;     // 16 x 40: left, right
constexpr int kWeaponLabels = 13;  // 96 x 80: experience, to next, value A, value B
constexpr int kItemKinds = 14;     // 32 x 48: kinds 0 and 1
constexpr int kWeaponFrame = 15;   // 272 x 352 behind a weapon's detail
// Pressed and Repeat test for an overlap with the mask, so one of the two bits in 0x210 is enough
// to confirm.
constexpr std::uint32_t kConfirmBits = 0x210, kCancelBits = INPUT_CANCEL,
                        kPreviousPage = INPUT_PAGE_LEFT, kNextPage = INPUT_PAGE_RIGHT,
                        kSearchBit = 0x800;
constexpr std::int32_t kHelpDepth = 16;

EncyclopediaWork& W() { return *g_EncyclopediaWork; }
EncyclopediaBook& B() { return g_EncyclopediaWork->book; }
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }
// Reads as not pressed while inputEnabled is 0, which is how the transitions keep a button from
// acting halfway through.
bool Pressed(std::uint32_t bits) { return W().inputEnabled && (g_InputPressed & bits) != 0; }
bool Repeat(std::uint32_t bits) { return W().inputEnabled && (g_InputRepeat & bits) != 0; }

std::uint64_t PictureWord(int n) { return GetGsTextureTex0(&W().textures[n], 0); }

// One row of a picture (u, v, w, h texels of a tw x th picture) at (x, y).
void AddPictureRow(int picture, int x, int y, int u, int v, int w, int h, int tw, int th,
                   int alpha) {
  // A full block or an alpha of 0 or below drops the row silently, so callers can pass a computed
  // fade value without testing it first.
  auto& block = W().sprites[Parity()];
  if (block.count >= kEncyclopediaSprites || alpha <= 0) return;
  const std::uint64_t word = PictureWord(picture);
  std::uint8_t* p = block.sprites[block.count++];
  // The texel size doubles as the drawn size, so rows are never scaled; tw and th are the whole
  // picture's size. Menu label 2, for instance, is the 200 x 40 part at v 80 of a 200 x 160
  // picture.
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y,
                            kFlatMenuDepth, w, h, u, v, w, h, kBlendAlpha, 1, tw, th, true, false);
  // Written after the build, since the alpha is a byte inside the finished packet. It is capped at
  // 128.
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 128));
}

void AddFlat(int x, int y, int w, int h, int alpha) {
  AddMenuSprite(&W().sprites[Parity()], kFlatTextureWord, x, y, w, h, std::min(alpha, 128),
                kBlendAlpha, kFlatMenuDepth);
}

// A bank picture through selector slot `slot`; a cell past the bank draws nothing.
void AddBankPicture(std::uint32_t bank, std::uint32_t slot, int cell, int x, int y, int w, int h,
                    int alpha) {
  // Callers may pass a cell that has no picture: a negative one is caught before the cast to
  // unsigned, where it would turn into a huge number.
  if (cell < 0 || static_cast<std::uint32_t>(cell) >= GetTextureBanks()->length[bank]) return;
  // The sprite refers to the slot and not to the cell, so two pictures of one bank in the same
  // frame need two slots, as BuildArticles does with 1 and 2.
  SetTextureBankSelector(bank, slot, cell);
  AddMenuSprite(&W().sprites[Parity()], MakeBankTextureRef(bank, slot), x, y, w, h, alpha,
                kBlendAlpha, kFlatMenuDepth);
}

int Pulse() { return PulseAlpha(W().blink); }

// Text in a box of glyph-pixel cells, at most maxGlyphs characters, at the content's alpha
// unless given its own.
void AddText(const char* text, int glyph, int x, int y, int w, int h, int maxGlyphs, int ascii = 0,
             int alpha = -1, int lineHeight = 0) {
  EncyclopediaTextBlock& block = W().texts[Parity()];
  // Glyphs of one frame share a single block; text beyond its room is cut off, not written past
  // the end.
  const int room = kEncyclopediaGlyphs - block.count;
  if (alpha < 0) alpha = W().contentAlpha;
  // A text's own alpha can only make it fainter than the content, so text with its own fade still
  // disappears along with the rest when FadeContent runs.
  alpha = std::min(alpha, W().contentAlpha);
  if (!text || room <= 0 || alpha <= 0) return;
  SetTextBox(glyph, lineHeight > 0 ? lineHeight : glyph, x, y, kFlatMenuDepth, w, h);
  const int n = DrawTextToPacket(block.glyphs[block.count], kGlyphSpriteWithState,
                                 std::min(maxGlyphs, room), 0, text, 1, 0, ascii);
  // The glyph packets are built first and get their alpha afterwards, over exactly the n glyphs
  // that were written.
  SetTextAlpha(block.glyphs[block.count], n, std::min(alpha, 128));
  block.count += n;
}
void AddLine(const char* text, int glyph, int x, int y, int maxGlyphs, int ascii = 0,
             int alpha = -1) {
  // The box is one glyph high and maxGlyphs wide, which keeps the text to a single line.
  AddText(text, glyph, x, y, glyph * maxGlyphs, glyph, maxGlyphs, ascii, alpha);
}

struct Rect {
  int x, y, w, h;
};

// Where the screen's highlight (and the confirm flash over it) lies; false for none.
bool HighlightOf(int screen, Rect* r) {
  // The rectangles repeat the layout arithmetic of the Build functions, so moving a list there
  // means changing it here too.
  const EncyclopediaWork& w = W();
  const EncyclopediaBook& b = w.book;
  switch (screen) {
    case kScreenTopMenu:
      *r = {0, 134 + 45 * w.menuCursor, 280, 32};
      return true;
    case kScreenArticles:
      // While the categories fold in or out the group's row keeps it.
      if (b.article.state == kArticleGroups ||
          (b.article.state == kArticleCategoryMenu && w.unfold < 12))
        *r = {102, 149 + 50 * b.article.group, 430, 36};
      else if (b.article.state == kArticleCategoryMenu)
        *r = {210, 166 + 50 * b.article.entry, 220, 36};
      else
        return false;
      return true;
    case kScreenOfficers:
      // An empty list has no row to mark. The row at the top of the window gives y 25 * 5 = 125,
      // two pixels above that row's text at 127.
      if (b.officers.count <= 0) return false;
      *r = {40, 25 * (b.officers.cursor - b.officers.firstRow + 5), 280, 20};
      return true;
    case kScreenWeapons:
      if (b.weapons.count <= 0) return false;
      *r = {40, 90 + 30 * b.weapons.row, 280, 24};
      return true;
    case kScreenItems: {
      // Type 2 is a grid of seven columns: cursor 9 is column 2 of row 1, at x 112 + 120 = 232 and
      // y 242 + 49 = 291. The other types are a single row whose start depends on the type.
      const int c = b.items.cursor;
      if (b.items.type == 2)
        *r = {112 + 60 * (c % 7), 242 + 49 * (c / 7), 56, 45};
      else
        *r = {(b.items.type == 0 ? 172 : 140) + 60 * c, 291, 56, 45};
      return true;
    }
    default:
      return false;
  }
}

// The pulsing highlight while input is taken, and the confirm flash over it while it lasts.
void AddHighlight(int screen) {
  Rect r;
  if (!HighlightOf(screen, &r)) return;
  // The flash below does not depend on inputEnabled, so it goes on through the transition that a
  // confirm starts.
  if (W().inputEnabled) AddFlat(r.x, r.y, r.w, r.h, Pulse());
  if (const int flash = ConfirmFlashAlpha(W().flashLevel)) AddFlat(r.x, r.y, r.w, r.h, flash);
}

// A whole decoration picture of w x h at (x, y) at the content's alpha.
void AddDecoration(int picture, int x, int y, int w, int h) {
  AddPictureRow(picture, x, y, 0, 0, w, h, w, h, W().contentAlpha);
}
void AppendTexts() {
  EncyclopediaTextBlock& block = W().texts[Parity()];
  if (block.count <= 0) return;
  // A glyph packet is 144 bytes, or 9 quadwords, so 10 glyphs make 90. The reference takes one
  // more for the header in front of them.
  const auto quadwords = static_cast<std::uint32_t>(block.count) * 144 / 16;
  BuildVifDirectHeader(block.header, quadwords, true);
  AppendRefPacket(CurrentPacketList(), &block, quadwords + 1);
}

// --- the screens' packets

// The menus' highlights lie under their label pictures, as the lists' lie under their text, so
// the chosen label keeps its own brightness.
void BuildTopMenu() {
  // The label counters give the x and alpha of the labels, while the highlight stays at its fixed
  // place as they slide.
  EncyclopediaWork& w = W();
  AddHighlight(kScreenTopMenu);
  for (int i = 0; i < 4; ++i)
    AddPictureRow(kMenuLabels, MenuLabelX(w.labels[i]), 130 + 45 * i, 0, 40 * i, 200, 40, 200, 160,
                  MenuLabelAlpha(w.labels[i]));
}

void BuildArticles() {
  EncyclopediaWork& w = W();
  // The two menu states draw the lists, kArticlePages draws the article, and any other state draws
  // nothing. With unfold at 12 and the content at 128, the groups not chosen are at 128 * 12 / 24
  // = 64.
  const ArticleState& a = w.book.article;
  if (a.state == kArticleGroups || a.state == kArticleCategoryMenu) {
    // The highlight under the labels of the list it marks: the groups' until the categories
    // are out, then the categories', which lie over the groups.
    const bool onGroups = a.state == kArticleGroups || w.unfold < 12;
    if (onGroups) AddHighlight(kScreenArticles);
    // While the categories are out the other groups step back.
    for (int g = 0; g < 4; ++g)
      AddPictureRow(kGroupLabels, 102, 149 + 50 * g, 0, 40 * g, 400, 40, 400, 160,
                    g == a.group ? w.contentAlpha : w.contentAlpha * (24 - w.unfold) / 24);
    if (!onGroups) AddHighlight(kScreenArticles);
    if (a.state == kArticleCategoryMenu || w.unfold > 0) {
      // The categories of all groups share one picture, one 40-texel row after another, and base
      // is the row where this group's begin. Their alpha grows with unfold: 64 at 6, and the full
      // 128 at 12.
      const int base = ArticleGroupBase(a.group);
      for (int e = 0; e < ArticleGroupEntries(a.group); ++e)
        AddPictureRow(kCategoryLabels, 210, CategoryEntryY(a.group, e, w.unfold), 0,
                      40 * (base + e), 200, 40, 200, 560, w.contentAlpha * w.unfold / 12);
    }
    return;
  }
  if (a.state != kArticlePages) return;
  AddDecoration(kPageFrame, 88, 24, 544, 352);
  AddPictureRow(kGroupLabels, 120, 20, 0, 40 * a.group, 400, 40, 400, 160,
                ArticleTitleAlpha(a.titleFade));
  // The picture in place, and while it slides, its neighbour leaving on the far side.
  AddBankPicture(1, 1, a.category, a.pictureX, 40, 296, 200, 128);
  // The old picture is kept one full slide distance from the new one, on the side opposite to
  // where the new one enters, so the two move as a pair. Once pictureX reaches its rest position
  // the old one is no longer drawn.
  if (a.pictureX != kPictureRestX && a.previousCategory != a.category) {
    const int away = a.pictureX > kPictureRestX
                         ? a.pictureX - (kPictureEnterRightX - kPictureRestX)
                         : a.pictureX + (kPictureEnterRightX - kPictureRestX);
    AddBankPicture(1, 2, a.previousCategory, away, 40, 296, 200, 128);
  }
  // The bar stands on a fixed bottom edge, so its y goes up by as much as its height grows; a
  // height of 0 draws nothing.
  if (const int bar = PageTurnBarHeight(&a)) AddFlat(100, kPageTurnBarBottom - bar, 440, bar, 96);
  if (const ArticleRecord* r = GetArticle(&w.book, a.category, a.page)) {
    // Centres the title on x 320, counting two bytes to a 24-pixel glyph, which makes 6 pixels of
    // shift per byte. A title of 10 bytes is 5 glyphs or 120 pixels wide and starts at 260.
    const int length = static_cast<int>(std::strlen(r->title));
    AddLine(r->title, 24, 320 - 6 * length, 250, 15, 0, a.textAlpha);
    AddText(r->body, 20, 120, 285, 410, 80, 90, 0, a.textAlpha);
  }
  char counter[16];
  // The page counts from 0 and is shown from 1, limited to the page count so that a category
  // without pages reads 0 of 0. Two digits, the slash and two digits fill the five glyphs allowed
  // below.
  std::snprintf(counter, sizeof counter, "%2d/%2d", std::min(a.page + 1, a.pageCount), a.pageCount);
  AddText(counter, 16, 535, 345, 16 * 5, 24, 5, 1, -1, 24);
}

void BuildOfficers() {
  EncyclopediaWork& w = W();
  const OfficerSectionState& s = w.book.officers;
  AddDecoration(kListFrame, 12, 96, 304, 296);
  // The tags: kana order shows four of ten, with arrows where more lie beyond.
  const int tags = s.mode ? kFactionTags : 4, first = s.mode ? 0 : s.firstTag;
  // In kana order with firstTag 3, this draws tags 3 to 6. The second condition stops the row at
  // the last tag.
  for (int j = 0; j < tags && first + j < (s.mode ? kFactionTags : kKanaTags); ++j) {
    const int t = first + j;
    AddPictureRow(s.mode ? kFactionTabs : kKanaTabs, 40 + 68 * j, 100, 0, 20 * t, 64, 20, 64,
                  s.mode ? 80 : 200, t == s.tag ? w.contentAlpha : w.contentAlpha / 2);
  }
  if (!s.mode && s.firstTag > 0)
    AddPictureRow(kTabArrows, 20, 100, 0, 0, 16, 20, 16, 40, w.contentAlpha);
  // The last window starts at kKanaTags - 4, and there the right arrow goes away.
  if (!s.mode && s.firstTag + 4 < kKanaTags)
    AddPictureRow(kTabArrows, 312, 100, 0, 20, 16, 20, 16, 40, w.contentAlpha);
  AddHighlight(kScreenOfficers);
  if (s.scrollBar) {
    AddFlat(22, 125, 8, 248, w.contentAlpha / 2);
    // The knob's share of the track is the share of the list that ten rows cover: 40 officers give
    // 248 * 10 / 40 = 62 pixels. Raising the count to at least 10 avoids a division by zero and a
    // knob longer than the track.
    const int knob = std::max(8, 248 * 10 / std::max(s.count, 10));
    // The number of rows the window can scroll, at least 1 because it is a divisor. With 40
    // officers it is 30, so firstRow 15 puts the knob at 125 + 186 * 15 / 30 = 218.
    const int span = std::max(1, s.count - 10);
    AddFlat(22, 125 + (248 - knob) * std::min(s.firstRow, span) / span, 8, knob, w.contentAlpha);
  }
  for (int r = 0; r < 10; ++r)
    if (const OfficerBioRecord* bio = OfficerAtRow(&w.book, s.firstRow + r)) {
      AddLine(bio->name, 20, 50, 127 + 25 * r, 9);
      AddLine(bio->reading, 18, 140, 127 + 25 * r, 8);
    }
  // Null for an empty list; the frame, names and years are then left out.
  const OfficerBioRecord* current = s.count > 0 ? OfficerAtRow(&w.book, s.cursor) : nullptr;
  if (current) {
    // The remainder keeps the picture within the four faction frames, 6 to 9.
    AddDecoration(kFactionFrames + current->faction % 4, 316, 40, 272, 352);
    AddLine(current->name, 24, 338, 150, 9);
    AddLine(current->reading, 12, 338, 136, 17);
    // Three characters are copied over four zero bytes, so the last byte stays as the terminator
    // and the record's fields need none. The death year reuses the buffer after the birth year has
    // been drawn.
    char year[4] = {};
    if (YearGiven(current->birth)) {
      std::memcpy(year, current->birth, 3);
      AddLine(year, 16, 415, 110, 3, 1);
    }
    if (YearGiven(current->death)) {
      std::memcpy(year, current->death, 3);
      AddLine(year, 16, 490, 110, 3, 1);
    }
    AddLine(YearRangeMark(current), 16, 445, 110, 3);
  }
  AddText(OfficerBioText(&w.book), 20, 320, 184, 250, 200, 160);
  const int face = OfficerFaceOf(&w.book, current);
  // The face has its own block, which BuildEncyclopediaContent appends after the main one. Without
  // a face the block is not begun here and has to be empty already.
  if (face >= 0) {
    auto& block = w.face[Parity()];
    BeginMenuSprites(&block);
    BindFaceTexture(face);
    AddMenuSprite(&block, GetFaceTextureWord(), 348, 54, 64, 80, w.contentAlpha, kBlendAlpha,
                  kFlatMenuDepth);
  }
}

void BuildWeapons() {
  EncyclopediaWork& w = W();
  const WeaponSectionState& s = w.book.weapons;
  AddFlat(22, 90, 8, 300, w.contentAlpha / 2);
  if (s.count > 10) {
    // With 30 weapons the knob is 300 * 10 / 30 = 100 pixels and the span 20, so first 5 puts it
    // at 90 + 200 * 5 / 20 = 140. The test for more than 10 keeps the span above 0.
    const int knob = std::max(8, 300 * 10 / s.count), span = s.count - 10;
    AddFlat(22, 90 + (300 - knob) * std::min(s.first, span) / span, 8, knob, w.contentAlpha);
  }
  AddHighlight(kScreenWeapons);
  char text[16];
  for (int r = 0; r < 10 && s.first + r < s.count; ++r) {
    const WeaponStatsRecord& rec = s.records[s.first + r];
    AddLine(rec.name, 20, 66, 90 + 30 * r, 5);
    // Levels are stored from 0 and shown from 1.
    std::snprintf(text, sizeof text, "%d", rec.level + 1);
    AddLine(text, 20, 214, 90 + 30 * r, 2, 1);
  }
  // False for an empty list, whose cursor of 0 is not below its count; the detail side then stays
  // blank.
  if (s.cursor < s.count) {
    const WeaponStatsRecord& rec = s.records[s.cursor];
    AddDecoration(kWeaponFrame, 304, 40, 272, 352);
    AddBankPicture(0, 1, WeaponPictureCell(&rec), 320, 52, 240, 160, w.contentAlpha);
    for (int i = 0; i < 4; ++i)
      AddPictureRow(kWeaponLabels, 380, 290 + 25 * i, 0, 20 * i, 96, 20, 96, 80, w.contentAlpha);
    const char* owner = WeaponOwnerName(&rec);
    // Aligns the name's right edge to x 560, counting two bytes to a 20-pixel glyph: 8 bytes are 4
    // glyphs, from 20 * 24 = 480 to 560.
    AddLine(owner, 20, 20 * (28 - static_cast<int>(std::strlen(owner)) / 2), 265, 16);
    std::snprintf(text, sizeof text, "%2d", rec.level + 1);
    AddLine(text, 20, 532, 236, 2, 1);
    AddLine(rec.reading, 12, 320, 226, 11);
    AddLine(rec.name, 20, 320, 240, 5);
    AddLine(rec.expText, 16, 480, 290, 5, 1);
    AddLine(rec.toNextText, 16, 480, 315, 5, 1);
    AddLine(rec.valueAText, 16, 510, 340, 3, 1);
    AddLine(rec.valueBText, 16, 542, 365, 3, 1);
  }
}

void BuildItems() {
  EncyclopediaWork& w = W();
  const ItemSectionState& s = w.book.items;
  const int c = s.cursor;
  AddHighlight(kScreenItems);
  // The type's icons in their cells; the other types' icons stay hidden.
  for (int i = 0; i < s.count; ++i) {
    // Each icon gets a block of its own, appended straight after its texture is bound. The
    // highlight waits in the main block, which BuildEncyclopediaContent appends later, so the
    // icons come ahead of it in the list.
    auto& cell = w.gridIcons[Parity()][i];
    BeginMenuSprites(&cell);
    // The same cell positions as in HighlightOf; the icon sits 4 and 2 pixels inside its 56 x 45
    // cell.
    const int x = s.type == 2 ? 112 + 60 * (i % 7) : (s.type == 0 ? 172 : 140) + 60 * i;
    const int y = s.type == 2 ? 242 + 49 * (i / 7) : 291;
    BindIconTexture(ItemIconOf(&s, s.ids[i]));
    AddMenuSprite(&cell, GetIconTextureWord(), x + 4, y + 2, 48, 40, w.contentAlpha, kBlendAlpha,
                  kFlatMenuDepth);
    AppendMenuSprites(&cell);
  }
  const int item = s.ids[c];
  AddLine(ItemNameText(&s, item), 20, 168, 140, 4);
  AddLine(ItemReadingText(&s, item), 12, 168, 125, 9);
  AddLine(ItemEffectTextOf(&s, item), 20, 148, 180, 16);
  // The kind picture has just two 24-texel rows, so other kinds show neither a kind nor a level,
  // and neither do items that are not owned.
  if (s.owned[item] && GetItemKind(item) <= 1) {
    AddPictureRow(kItemKinds, 250, 138, 0, 24 * GetItemKind(item), 32, 24, 32, 48, w.contentAlpha);
    char level[16];
    std::snprintf(level, sizeof level, "%d", GetItemLevel(item) + 1);
    AddLine(level, 20, 290, 138, 2, 1);
  }
  auto& block = w.icon[Parity()];
  BeginMenuSprites(&block);
  // Bound after the grid's icons, and no other icon is bound before BuildEncyclopediaContent
  // appends this block.
  BindIconTexture(ItemIconOf(&s, item));
  AddMenuSprite(&block, GetIconTextureWord(), 364, 116, 96, 96, w.contentAlpha, kBlendAlpha,
                kFlatMenuDepth);
}

void StepShell() {
  EncyclopediaWork& w = W();
  // The pulse stands still while input is off and goes on from the same point afterwards.
  if (w.inputEnabled) w.blink = (w.blink + 1) % 128;
  // Flips between 0 and 1, so the steps below the return run on every second frame: the confirm
  // flash and the movie advance at half the frame rate.
  w.divider ^= 1;
  if (!w.divider) return;
  w.backgroundCounter = (w.backgroundCounter + 1) % 40;
  StepConfirmFlash(&w.flash, &w.flashLevel);
  RequestMovieFrameUpdate();
}

void Frames(int screen, int n) {
  for (int i = 0; i < n; ++i) EncyclopediaFrame(screen);
}

// Draws frames until the content is fully in or out. A step of 8 takes 16 frames from 0 to 128,
// and -16 takes 8 frames back. The sign of the step chooses the goal, so it must not be 0.
void FadeContent(int screen, int step) {
  EncyclopediaWork& w = W();
  w.inputEnabled = 0;
  for (;;) {
    w.contentAlpha = std::clamp(w.contentAlpha + step, 0, 128);
    EncyclopediaFrame(screen);
    // The clamp lands exactly on 0 or 128, so testing for equality works for steps that do not
    // divide 128 as well.
    if (w.contentAlpha == (step > 0 ? 128 : 0)) break;
  }
  // Input is on afterwards whatever it was before; a caller that needs it off has to clear it
  // again.
  w.inputEnabled = 1;
}

// Callers use direction 1 before they change what the screen shows and 0 after it. The loop has to
// draw frames because EncyclopediaFrame is what steps the fade.
void FadeScreen(int screen, int direction) {
  W().inputEnabled = 0;
  StartScreenFade(direction, 16, 0);
  do EncyclopediaFrame(screen);
  while (!IsScreenFadeDone());
  W().inputEnabled = 1;
}

// Turns each member of a pack file into one cell of the bank, with the cell number equal to the
// member number. An empty pack or a missing member counts as failure; cells made up to then are
// left to ExitEncyclopedia, which FailEntry calls.
bool LoadBank(std::uint32_t bank, std::uint32_t file) {
  void* pack = LoadFileById(file);
  if (!pack) return false;
  const std::size_t bytes = GetFileSizeById(file);
  PackMemberWalk walk(pack, bytes);
  const std::uint32_t n = walk.Count();
  bool ok = n > 0;
  if (ok) AllocTextureBank(bank, n);
  for (std::uint32_t i = 0; ok && i < n; ++i) {
    std::size_t size = 0;
    const void* member = walk.Member(i, &size);
    if (!member)
      ok = false;
    else
      CreateBankTexture(bank, i, static_cast<std::uint32_t>(size / 16), member);
  }
  // Reached on success and on failure alike, so the loaded pack does not outlive this function.
  FreeGameMemory(pack);
  return ok;
}

// Returns -1 so that InitEncyclopedia can clean up and report in one return statement. The work
// area is gone afterwards, and references into it must not be used.
int FailEntry(const char* what) {
  std::fprintf(stderr, "encyclopedia: %s; the mode is left\n", what);
  ExitEncyclopedia();
  return -1;
}

}  // namespace

// --- entry and exit

int InitEncyclopedia() {
  if (!g_EncyclopediaWork) {
    g_EncyclopediaWork =
        static_cast<EncyclopediaWork*>(AllocGameMemory(16, kEncyclopediaWorkBytes));
    if (!g_EncyclopediaWork) return FailEntry("no memory for the work area");
  }
  // The clean-up after a failed entry relies on these zeros: with movieOpen at 0 ExitEncyclopedia
  // does not close a movie that was not opened. A baseBlock of 0 likewise keeps a picture out of
  // the uploads.
  std::memset(static_cast<void*>(g_EncyclopediaWork), 0, kEncyclopediaWorkBytes);
  EncyclopediaWork& w = W();
  w.book.officers.count = 16;
  TakeBookSaveState(&w.book);
  ResetHelpBar();
  const int q = CurrentAppView().assetQuality ? 1 : 0;
  w.dataPack = LoadFileById(kEncyclopediaDataFile[q]);
  if (!w.dataPack) return FailEntry("the data pack cannot be read");
  w.dataPackBytes = GetFileSizeById(kEncyclopediaDataFile[q]);
  // Checked before the pictures are loaded, because the load below asks for the full number of
  // them.
  if (GetPackMemberCount(w.dataPack, w.dataPackBytes) < kEncyclopediaPictures ||
      !LoadEncyclopediaTexts(&w.book, w.dataPack, w.dataPackBytes))
    return FailEntry("the data pack does not hold its pictures and texts");
  LoadPackGsTextures(w.dataPack, w.dataPackBytes, 0, kEncyclopediaPictures, w.textures,
                     kEncyclopediaTextureBlock);
  if (!LoadBank(0, kWeaponPicturePackFile[q]) || !LoadBank(1, kArticlePictureFile[q]))
    return FailEntry("a picture pack cannot be read");
  OpenMovieById(kEncyclopediaMovieFile, 1);
  // Set after the open, so ExitEncyclopedia closes the movie only on paths that got this far.
  w.movieOpen = 1;
  // Maps a menu row to the section number RunEncyclopediaLoop switches on; here row and section
  // are the same.
  for (int i = 0; i < 4; ++i) w.menuMap[i] = i;
  BuildOfficerList(&w.book, 0, 0);
  return 0;
}

// Also works when there is no work area, as after a failed allocation; the banks and the fade are
// reset in either case.
void ExitEncyclopedia() {
  if (g_EncyclopediaWork) {
    // The texture records lie inside the work area, so they have to be released before it is
    // freed.
    for (GsTexture& t : g_EncyclopediaWork->textures) ReleaseGsTexture(&t);
    if (g_EncyclopediaWork->movieOpen) CloseMovieBackground();
    FreeGameMemory(g_EncyclopediaWork->dataPack);
    FreeGameMemory(g_EncyclopediaWork);
    g_EncyclopediaWork = nullptr;
  }
  ReleaseTextureBanks();
  ResetScreenFade();
}

void RunEncyclopedia() {
  // A failed entry has already cleaned up through FailEntry, so ExitEncyclopedia is not called
  // again here.
  if (InitEncyclopedia() != 0) return;
  RunEncyclopediaLoop();
  ExitEncyclopedia();
}

void RunEncyclopediaLoop() {
  EncyclopediaWork& w = W();
  w.inputEnabled = 0;
  StartScreenFade(0, 16, 0);
  Frames(kScreenTopMenu, 16);
  RequestBgmTrack(kEncyclopediaMusicTrack, -1);
  for (;;) {
    w.inputEnabled = 0;
    // Waits for the last label's counter to reach 20, while the content's alpha climbs by 8 a
    // frame and stops at 128.
    while (w.labels[3] < 20) {
      StepMenuLabelsIn(w.labels);
      w.contentAlpha = std::min(128, w.contentAlpha + 8);
      EncyclopediaFrame(kScreenTopMenu);
    }
    w.inputEnabled = 1;
    const int section = RunEncyclopediaTopMenu();
    if (section == kSectionLeave) break;
    w.inputEnabled = 0;
    // The labels go on counting to 40 together to leave the screen, and the content drops by 16 a
    // frame, from 128 to 0 in 8 frames.
    while (w.labels[0] < 40) {
      for (std::int32_t& c : w.labels) c = std::min(40, c + 1);
      w.contentAlpha = std::max(0, w.contentAlpha - 16);
      EncyclopediaFrame(kScreenTopMenu);
    }
    // The sections fade themselves in from here with FadeContent, and they leave the alpha at 0
    // again for the next round of the menu.
    w.contentAlpha = 0;
    switch (section) {
      case 0:
        RunArticleBrowser();
        break;
      case 1:
        RunOfficerPages();
        break;
      case 2:
        RunWeaponPages();
        break;
      default:
        RunItemPages();
        break;
    }
    // Back to the start, so the labels slide in again when the loop returns to the menu.
    for (std::int32_t& c : w.labels) c = 0;
    w.titleRow = 0;
  }
  RequestBgmStop();
  // These frames still draw from the work area, so they must come before ExitEncyclopedia.
  Frames(kScreenTopMenu, 2);
}

void AppendEncyclopediaPictureUploads() {
  // Runs in each frame, ahead of the sprites that use the pictures. A picture with a baseBlock of
  // 0 is passed over.
  for (const GsTexture& picture : W().textures)
    if (picture.baseBlock != 0) AppendGsTextureUpload(CurrentPacketList(), &picture);
}

// Draws and shows one frame; the section loops and fades advance time through it. The order of the
// calls is the order in the packet list: uploads, movie and title, content, help bar, and the
// screen fade last so that it covers them.
void EncyclopediaFrame(int screen) {
  EncyclopediaWork& w = W();
  StepShell();
  AppendEncyclopediaPictureUploads();
  // Stepped here and not in RunArticleBrowser's loop, so the article's text also fades in during
  // the frames that FadeScreen draws.
  if (screen == kScreenArticles && w.book.article.state == kArticlePages)
    StepArticleTextFade(&w.book.article);
  StepScreenFade();
  UpdateHelpBar();
  auto& shell = w.shell[Parity()];
  BeginMenuSprites(&shell);
  AddMenuSprite(&shell, kMovieTextureWord, 0, 0, 640, 448, 128, kBlendAlpha, kFlatMenuDepth);
  const std::uint64_t title = PictureWord(kTitlePicture);
  // Takes the block's second sprite without a check for room, so the shell block must hold at
  // least two. Title row 2, for example, starts at texel 96.
  std::uint8_t* p = shell.sprites[shell.count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(title), GetTextureWordHigh(title), 200, 0,
                            kFlatMenuDepth, 240, 48, 0, 48 * w.titleRow, 240, 48, kBlendAlpha, 1,
                            240, 240, true, false);
  // The title does not follow contentAlpha and stays at full strength while the content below it
  // fades.
  p[kPacketAlphaAt] = 128;
  AppendMenuSprites(&shell);
  BuildEncyclopediaContent(screen);
  DrawHelpBar();
  DrawScreenFade();
  FlipAppFrame();
}

void BuildEncyclopediaContent(int screen) {
  EncyclopediaWork& w = W();
  auto& block = w.sprites[Parity()];
  // Both blocks are emptied before the Build function adds to them; otherwise sprites and glyphs
  // would pile up until the blocks were full.
  BeginMenuSprites(&block);
  w.texts[Parity()].count = 0;
  switch (screen) {
    case kScreenArticles:
      BuildArticles();
      break;
    case kScreenOfficers:
      BuildOfficers();
      break;
    case kScreenWeapons:
      BuildWeapons();
      break;
    case kScreenItems:
      BuildItems();
      break;
    default:
      BuildTopMenu();
      break;
  }
  AppendMenuSprites(&block);
  if (screen == kScreenOfficers) AppendMenuSprites(&w.face[Parity()]);
  if (screen == kScreenItems) AppendMenuSprites(&w.icon[Parity()]);
  // Text goes in after the sprites, the face and the icon, so it lies on top of the frames at the
  // same depth.
  AppendTexts();
  // BuildOfficers begins the face block only when there is a face, so an old one would be appended
  // again if its count were left standing.
  w.face[Parity()].count = w.icon[Parity()].count = 0;
}

// --- the sections

int RunEncyclopediaTopMenu() {
  EncyclopediaWork& w = W();
  w.titleRow = 0;
  ShowHelpBar(29, kHelpDepth, 0);
  for (;;) {
    if (Repeat(INPUT_UP)) {
      PlaySystemSound(0);
      w.menuCursor = (w.menuCursor + 3) % 4;
    } else if (Repeat(INPUT_DOWN)) {
      PlaySystemSound(0);
      w.menuCursor = (w.menuCursor + 1) % 4;
    } else if (Pressed(kConfirmBits)) {
      PlaySystemSound(3);
      // StepConfirmFlash takes it from here, in the frames that RunEncyclopediaLoop draws while
      // the menu leaves.
      w.flash = 1;
      return w.menuMap[w.menuCursor];
    } else if (Pressed(kCancelBits)) {
      PlaySystemSound(4);
      FadeScreen(kScreenTopMenu, 1);
      return kSectionLeave;
    }
    EncyclopediaFrame(kScreenTopMenu);
  }
}

// A state machine over the groups, a group's categories and the article pages; cancel goes back
// one level, and from the groups it ends the loop.
void RunArticleBrowser() {
  EncyclopediaWork& w = W();
  ArticleState& a = w.book.article;
  w.titleRow = 1;
  ShowHelpBar(29, kHelpDepth, 0);
  a.titleFade = kTitleFadeEnd;
  a.state = kArticleGroups;
  FadeContent(kScreenArticles, 8);
  // No group has this number, so the first confirm starts at entry 0. Confirming the same group
  // again later keeps the entry.
  int lastGroup = -1;
  // Takes 12 frames with a step of 1 or -1, moving w.unfold between 0 and 12; BuildArticles and
  // HighlightOf read it to place and fade the lists.
  auto unfold = [&](int step) {
    w.inputEnabled = 0;
    for (int i = 0; i < 12; ++i) {
      w.unfold = std::clamp(w.unfold + step, 0, 12);
      EncyclopediaFrame(kScreenArticles);
    }
    w.inputEnabled = 1;
  };
  while (a.state != kArticleLeave) {
    if (a.state == kArticleGroups) {
      if (Repeat(INPUT_UP)) {
        PlaySystemSound(0);
        a.group = (a.group + 3) % 4;
      } else if (Repeat(INPUT_DOWN)) {
        PlaySystemSound(0);
        a.group = (a.group + 1) % 4;
      } else if (Pressed(kCancelBits)) {
        PlaySystemSound(4);
        a.state = kArticleLeave;
        continue;
      } else if (Pressed(kConfirmBits)) {
        PlaySystemSound(3);
        w.flash = 1;
        if (a.group != lastGroup) a.entry = 0;
        lastGroup = a.group;
        a.state = kArticleCategoryMenu;
        unfold(1);
        continue;
      }
    } else if (a.state == kArticleCategoryMenu) {
      const int n = ArticleGroupEntries(a.group);
      if (Repeat(INPUT_UP)) {
        PlaySystemSound(0);
        a.entry = (a.entry + n - 1) % n;
      } else if (Repeat(INPUT_DOWN)) {
        PlaySystemSound(0);
        a.entry = (a.entry + 1) % n;
      } else if (Pressed(kCancelBits)) {
        PlaySystemSound(4);
        // The state changes after the fold, and meanwhile the highlight is back on the group's row
        // because unfold is below 12.
        unfold(-1);
        a.state = kArticleGroups;
        continue;
      } else if (Pressed(kConfirmBits)) {
        PlaySystemSound(3);
        FadeScreen(kScreenArticles, 1);
        // Done between the two fades, so the category list is what fades out and the article is
        // what fades in.
        OpenArticleCategory(&a, a.group, a.entry);
        a.state = kArticlePages;
        ShowHelpBar(55, kHelpDepth, 0);
        StartArticleTextFade(&a);
        FadeScreen(kScreenArticles, 0);
        continue;
      }
    } else {
      bool turned = false;
      if (Pressed(kConfirmBits | kNextPage))
        turned = TurnArticleForward(&a);
      else if (Pressed(kPreviousPage))
        turned = TurnArticleBack(&a);
      else if (Pressed(kCancelBits) && a.turn == 0) {
        PlaySystemSound(4);
        FadeScreen(kScreenArticles, 1);
        a.state = kArticleCategoryMenu;
        // Page turns may have left another group selected; remembering it keeps its entry if that
        // group is confirmed next.
        lastGroup = a.group;
        ShowHelpBar(29, kHelpDepth, 0);
        FadeScreen(kScreenArticles, 0);
        continue;
      }
      if (turned) PlaySystemSound(0);
    }
    // The branches that continue skip these two calls: they have drawn frames of their own or are
    // ending the loop.
    StepArticleAnimation(&a);
    EncyclopediaFrame(kScreenArticles);
  }
  FadeContent(kScreenArticles, -16);
}

void RunOfficerPages() {
  EncyclopediaWork& w = W();
  EncyclopediaBook& book = B();
  OfficerSectionState& s = book.officers;
  // Uses the tag and mode from the last visit, so the section opens on the same list.
  BuildOfficerList(&book, s.tag, s.mode);
  w.titleRow = 2;
  ShowHelpBar(56 + s.mode, kHelpDepth, 0);
  FadeContent(kScreenOfficers, 8);
  for (;;) {
    s.blink = (s.blink + 1) % 48;
    if (Pressed(kCancelBits)) {
      PlaySystemSound(4);
      FadeContent(kScreenOfficers, -16);
      Frames(kScreenTopMenu, 2);
      return;
    }
    if (Pressed(kSearchBit)) {
      PlaySystemSound(3);
      w.flash = 1;
      ToggleOfficerSearch(&book);
      // Must follow the toggle, because the help line is 56 or 57 according to the new mode.
      ShowHelpBar(56 + s.mode, kHelpDepth, 0);
    } else if ((Repeat(INPUT_UP) && OfficerCursorUp(&s)) ||
               (Repeat(INPUT_DOWN) && OfficerCursorDown(&s)) ||
               (Repeat(INPUT_LEFT) && OfficerTagLeft(&book)) ||
               (Repeat(INPUT_RIGHT) && OfficerTagRight(&book))) {
      // The conditions above short-circuit, so at most one move happens per frame, and the sound
      // plays only if the cursor or tag helper reports a move.
      PlaySystemSound(0);
    }
    EncyclopediaFrame(kScreenOfficers);
  }
}

void RunWeaponPages() {
  EncyclopediaWork& w = W();
  WeaponSectionState& s = B().weapons;
  // Starts at the first weapon on each visit, unlike the officer list, which keeps its tag and
  // mode.
  s.cursor = s.first = s.row = 0;
  w.titleRow = 3;
  ShowHelpBar(58, kHelpDepth, 0);
  FadeContent(kScreenWeapons, 8);
  for (;;) {
    if (Pressed(kCancelBits)) {
      PlaySystemSound(4);
      FadeContent(kScreenWeapons, -16);
      return;
    }
    if ((Repeat(INPUT_UP) && WeaponCursorUp(&s)) || (Repeat(INPUT_DOWN) && WeaponCursorDown(&s)))
      PlaySystemSound(0);
    EncyclopediaFrame(kScreenWeapons);
  }
}

void RunItemPages() {
  EncyclopediaWork& w = W();
  ItemSectionState& s = B().items;
  SetItemType(&s, 0);
  w.titleRow = 4;
  ShowHelpBar(59, kHelpDepth, 0);
  FadeContent(kScreenItems, 8);
  for (;;) {
    if (Pressed(kCancelBits)) {
      PlaySystemSound(4);
      FadeContent(kScreenItems, -16);
      return;
    }
    if (Pressed(kPreviousPage | kNextPage)) {
      // Adding 2 is one step back among three types. The sum can pass 2, as from type 2 forward to
      // 3, so SetItemType has to wrap it. If both page buttons are pressed, forward wins.
      SetItemType(&s, s.type + (Pressed(kNextPage) ? 1 : 2));
      ShowHelpBar(s.type == 2 ? 60 : 59, kHelpDepth, 0);
    } else {
      // The index is the direction MoveItemCursor receives: 0 up, 1 down, 2 left, 3 right. The
      // first one held wins, so a diagonal moves the cursor vertically.
      const std::uint32_t dirs[4] = {INPUT_UP, INPUT_DOWN, INPUT_LEFT, INPUT_RIGHT};
      for (int d = 0; d < 4; ++d)
        if (Repeat(dirs[d])) {
          MoveItemCursor(&s, d);
          break;
        }
    }
    EncyclopediaFrame(kScreenItems);
  }
}
