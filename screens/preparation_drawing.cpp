/*
 * Draws the option menu, the equipment page and the bodyguard page from the records that the panel
 * handlers keep. Each draw function reads its record's state, counters and cursors without
 * changing them, works out where the moving parts lie, fills sprite and text blocks, and appends
 * them. The position functions hold the slide formulas, so drawing and other callers get the same
 * coordinates. State 6 means hidden and is left out before any blocks are fetched. The blocks
 * exist in two copies shared by the three pages, and FreePreparationDrawing gives both back.
 */
#include "screens/preparation_drawing.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "battle/state/name_tables.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "save/save_record_accessors.h"
#include "screens/equip_panel.h"
#include "screens/guard_panel.h"
#include "screens/panel_sprites.h"
#include "screens/preparation_menu.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

// Pictures of the second skin set: option labels (192 x 96, a row each), category labels
// (128 x 72), guard type icons (24 x 120) and colour swatches (256 x 48).
constexpr int kOptionLabels = 7, kCategoryLabels = 8, kGuardTypes = 5, kGuardColours = 6;
// Length of a page's slide; slideCounter is measured against it.
constexpr int kSlideFrames = 16;
constexpr int kCatalogueEntries = 21;

// One copy holds the blocks of all three pages, and the number in each type is that block's
// capacity. The catalogue icons and the face have blocks of their own because a texture upload
// must come right before each of them.
struct alignas(16) Blocks {
  MenuSpriteBlock<12> menu;
  MenuBarBlock<3> underlines;
  MenuSpriteBlock<24> slots;
  PanelGlyphBlock<48> slotNames;
  MenuSpriteBlock<16> catalogue;
  MenuSpriteBlock<1> icons[kCatalogueEntries];
  MenuSpriteBlock<20> guard;
  MenuSpriteBlock<1> guardFace;
  PanelGlyphBlock<128> guardText;
};

Blocks* g_blocks[2] = {nullptr, nullptr};

// The result can be null, so the draw functions test it before filling anything.
Blocks* ParityBlocks() { return PanelParityBlocks(g_blocks); }

// State 0 moves from hidden to shown and state 2 moves back. Any other state gives the shown
// position, 6 included, so a caller must test for a hidden page itself. The slot list at counter 8
// of 16 is halfway from -232 to 72, at -80.
int Slide(int state, int counter, int hidden, int shown) {
  if (state == 0) return LerpInt(hidden, shown, counter, kSlideFrames);
  if (state == 2) return LerpInt(shown, hidden, counter, kSlideFrames);
  return shown;
}

int Pulse(int counter, int low, int high) { return LerpInt(low, high, PanelTriangle(counter, 16), 16); }

// Text whose glyph cells are `cellWidth` wide and 20 high.
template <int N>
void AddCellText(PanelGlyphBlock<N>* block, const char* text, int cellWidth, int x, int y, int width) {
  // Cells still free in the block. A full block, an empty text or a cell of width 0 (a name at the
  // very start or end of its flight) adds nothing.
  const int room = N - block->count;
  if (!text || !*text || room <= 0 || cellWidth <= 0) return;
  SetTextBox(cellWidth, 20, x, y, kMenuSpriteDepth, std::max(width, cellWidth), 20);
  // The count grows by what was written, held to 0..room, so it can't pass the block's capacity.
  block->count += std::clamp(DrawTextToPacket(block->sprites[block->count], kGlyphSpriteWithState, room, 0, text, 1, 0, 0),
                             0, room);
}

// An empty slot or a number out of range gives an empty text, which AddCellText drops.
const char* ItemName(int item) { return item >= 0 && item < kEquipEmpty ? GetItemName(item) : ""; }

// Formats with a single number simply ignore b. Longer output is cut to 23 characters.
std::string Printed(const char* format, int a, int b = 0) {
  char text[24];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

void DrawSlotList(Blocks* b) {
  const EquipPanelRecord& r = GetEquipPanelRecord();
  const int x = GetEquipSlotListX();
  BeginMenuSprites(&b->slots);
  b->slotNames.count = 0;
  AddPanelFrame(&b->slots, x, 112, 128, 268);
  if (r.slotCursor < kEquipNoSlot) {
    // The box pulses only while the slots have the input; during the choice in the catalogue it
    // stays at a steady 32.
    const int alpha = r.catalogueCursor == kEquipNoEntry ? Pulse(r.blinkCounter, 32, 64) : 32;
    AddMenuSprite(&b->slots, GetStationTexture(kSkinHighlightBox), x + 16, 151 + 28 * r.slotCursor, 112, 26, alpha);
  }
  // The slot that refused an item gets a second, reddish box whose alpha is the record's own blink
  // value.
  if (r.refusedSlot < kEquipNoSlot)
    SetMenuSpriteColour(AddMenuSprite(&b->slots, GetStationTexture(kSkinHighlightBox), x + 16, 151 + 28 * r.refusedSlot,
                                      112, 26, r.refusedBlink),
                        128, 32, 32);
  AppendMenuSprites(&b->slots);
  SetTextColor(0);
  for (int i = 0; i < r.slotCount && i < 8; ++i) {
    const int y = 154 + 28 * i;
    // While an item flies in, the old name shrinks against the left edge and the new one grows
    // against the right. Halfway both have cells of 10: the old name covers x + 32 to x + 72 and
    // the new one x + 72 to x + 112, so together they fill the 80 of a resting name.
    if (i == r.flightSlot) {
      int oldCell = 20, newCell = 0;
      GetEquipFlightCells(r.flightProgress, &oldCell, &newCell);
      AddCellText(&b->slotNames, ItemName(r.slots[i]), oldCell, x + 32, y, 4 * oldCell);
      AddCellText(&b->slotNames, ItemName(r.flightItem), newCell, x + 32 + 80 - 4 * newCell, y, 4 * newCell);
    } else {
      AddCellText(&b->slotNames, ItemName(r.slots[i]), 20, x + 32, y, 80);
    }
  }
  AppendPanelText(&b->slotNames);
}

void DrawCatalogue(Blocks* b) {
  const EquipPanelRecord& r = GetEquipPanelRecord();
  const int x = GetItemCatalogueX();
  // Without a slot cursor, as while the page slides out after cancel, the category of slot 2 is
  // shown so that the catalogue still has contents.
  const int category = GetCatalogueCategory(r.slotCursor < kEquipNoSlot ? r.slotCursor : 2);
  const int entries = GetCatalogueEntryCount(category);
  BeginMenuSprites(&b->catalogue);
  AddPanelFrame(&b->catalogue, x, 96, 128, 288);
  AddPanelCell(&b->catalogue, GetStationExtraTexture(kCategoryLabels), x, 100, 128, 24, 0, 24 * category, 128, 72, 128);
  // Entries lie three to a row in cells of 40 x 32. Entry 5 is column 2, row 1, so its box starts
  // at x + 84, y 188.
  if (r.catalogueCursor < kEquipNoEntry && r.catalogueCursor < entries)
    AddMenuSprite(&b->catalogue, GetStationTexture(kSkinHighlightBox), x + 4 + 40 * (r.catalogueCursor % 3),
                  156 + 32 * (r.catalogueCursor / 3), 40, 32, Pulse(r.blinkCounter, 48, 96));
  AppendMenuSprites(&b->catalogue);
  for (int i = 0; i < entries && i < kCatalogueEntries; ++i) {
    MenuSpriteBlock<1>* icon = &b->icons[i];
    BeginMenuSprites(icon);
    // An item that isn't owned keeps its cell but shows picture 32 instead of its own.
    const int item = GetCatalogueItem(category, i);
    const int tint = i == r.catalogueCursor ? 128 : 64;
    std::uint8_t* sprite =
        AddMenuSprite(icon, GetIconTextureWord(), x + 4 + 40 * (i % 3), 156 + 32 * (i / 3), 40, 32, 128);
    if (!sprite) continue;
    SetMenuSpriteColour(sprite, tint, tint, tint);
    // Each icon takes the one icon texture in turn: its upload goes right before it.
    BindIconTexture(IsItemOwned(item) ? item : 32);
    AppendMenuSprites(icon);
  }
}

}  // namespace

// An option number out of range is clamped to the nearest option. Only states 0 and 2 move the
// label sideways.
int GetPreparationOptionX(int option) {
  const PreparationOption& o = GetPreparationMenuRecord().options[std::clamp(option, 0, kPreparationOptions - 1)];
  if (o.state == 0) return LerpInt(-192, 40, o.timer, kPreparationTransitionFrames);
  if (o.state == 2) return LerpInt(40, -192, o.timer, kPreparationTransitionFrames);
  return 40;
}

// States 3, 4 and 5 are rising, open at the top and returning. Option 2 rests at 88 + 72 = 160 and
// rises from there to 64.
int GetPreparationOptionY(int option) {
  option = std::clamp(option, 0, kPreparationOptions - 1);
  const PreparationOption& o = GetPreparationMenuRecord().options[option];
  const int row = 88 + 36 * option;
  if (o.state == 3) return LerpInt(row, 64, o.timer, kPreparationTransitionFrames);
  if (o.state == 5) return LerpInt(64, row, o.timer, kPreparationTransitionFrames);
  if (o.state == 4) return 64;
  return row;
}

int GetEquipSlotListX() {
  const EquipPanelRecord& r = GetEquipPanelRecord();
  return Slide(r.state, r.slideCounter, -232, 72);
}

int GetItemCatalogueX() {
  const EquipPanelRecord& r = GetEquipPanelRecord();
  return Slide(r.state, r.slideCounter, 672, 464);
}

int GetGuardPanelY() {
  const GuardPanelRecord& r = GetGuardPanelRecord();
  return Slide(r.state, r.slideCounter, 448, 152);
}

void GetEquipFlightCells(int progress, int* oldCell, int* newCell) {
  // Whole numbers only: progress 50 gives 10 and 10, progress 4 still gives 20 and 0. The two
  // widths add up to 20 at every step.
  const int u = std::clamp(progress, 0, 100) * 20 / 100;
  *oldCell = 20 - u;
  *newCell = u;
}

void DrawPreparationMenu() {
  const PreparationMenuRecord& m = GetPreparationMenuRecord();
  Blocks* b = nullptr;
  // The blocks are fetched only when at least one option is visible.
  for (const PreparationOption& o : m.options)
    if (o.state != 6) b = ParityBlocks();
  if (!b) return;
  BeginMenuSprites(&b->menu);
  BeginMenuBars(&b->underlines);
  for (int i = 0; i < kPreparationOptions; ++i) {
    const PreparationOption& o = m.options[i];
    if (o.state == 6) continue;
    const int x = GetPreparationOptionX(i), y = GetPreparationOptionY(i);
    int width = 224, alpha = 128;
    // The underline shrinks from 640 to 224 as it fades in, and stretches out again as it fades
    // away.
    if (o.state == 0) {
      width = LerpInt(640, 224, o.timer, kPreparationTransitionFrames);
      alpha = LerpInt(0, 128, o.timer, kPreparationTransitionFrames);
    } else if (o.state == 2) {
      width = LerpInt(224, 640, o.timer, kPreparationTransitionFrames);
      alpha = LerpInt(128, 0, o.timer, kPreparationTransitionFrames);
    }
    AddMenuBar(&b->underlines, x - 24, y + 32, width, kMenuUnderlineEnds, alpha);
    if (o.state == 1 && o.mark == 0)
      AddMenuSprite(&b->menu, GetStationTexture(kSkinHighlightBox), x - 24, y, 240, 32, Pulse(m.blinkCounter, 64, 128));
    // Half brightness while sliding in or out, and for idle options with mark 2, the ones not
    // under the cursor. An option that is rising, open or returning stays bright whatever its
    // mark.
    const int tint = o.state == 0 || o.state == 2 || (o.state == 1 && o.mark == 2) ? 64 : 128;
    SetMenuSpriteColour(
        AddPanelCell(&b->menu, GetStationExtraTexture(kOptionLabels), x, y, 192, 32, 0, 32 * i, 192, 96, 128), tint,
        tint, tint);
  }
  AppendMenuBars(&b->underlines);
  AppendMenuSprites(&b->menu);
}

void DrawEquipPanel() {
  if (GetEquipPanelRecord().state == 6) return;
  Blocks* b = ParityBlocks();
  if (!b) return;
  DrawSlotList(b);
  DrawCatalogue(b);
}

void DrawGuardPanel() {
  const GuardPanelRecord& r = GetGuardPanelRecord();
  if (r.state == 6) return;
  Blocks* b = ParityBlocks();
  if (!b) return;
  const int f = GetGuardPanelY();
  const int team = std::clamp(r.team, 0, 3);
  BeginMenuSprites(&b->guard);
  BeginMenuSprites(&b->guardFace);
  b->guardText.count = 0;
  AddPanelFrame(&b->guard, 72, f, 496, 192);
  // Each value is held to its own maximum and scaled to a bar of 128: 120 of 240 gives 64, and so
  // does 50 of 100.
  const int bars[4] = {std::clamp(GetBodyguardStat1(team), 0, 240) * 128 / 240,
                       std::clamp(GetBodyguardStat2(team), 0, 240) * 128 / 240,
                       std::clamp(GetBodyguardStat3(team), 0, 115) * 128 / 115,
                       std::clamp(GetBodyguardStat4(team), 0, 100) * 128 / 100};
  // A faint box of full length goes in first as the track, then the bright bar over it.
  for (int i = 0; i < 4; ++i) {
    AddMenuSprite(&b->guard, GetStationTexture(kSkinHighlightBox), 296, f + 108 + 16 * i, 128, 8, 32);
    AddMenuSprite(&b->guard, GetStationTexture(kSkinHighlightBox), 296, f + 108 + 16 * i, bars[i], 8, 128);
  }
  AddPanelCell(&b->guard, GetStationExtraTexture(kGuardTypes), 200, f + 108, 24, 24, 0, 24 * std::clamp(r.type, 0, 4), 24,
               120, 128);
  // The swatches lie four to a row: colour 6 is column 2, row 1, cut from 128, 24 of the picture.
  const int colour = std::clamp(r.colour, 0, 7);
  AddPanelCell(&b->guard, GetStationExtraTexture(kGuardColours), 180, f + 136, 64, 24, 64 * (colour % 4), 24 * (colour / 4),
               256, 48, 128);
  // Row 4 stands for no cursor; the handler sets it when the page is left.
  if (r.rowCursor < 4) {
    const int y = f + 48 + 28 * r.rowCursor;
    // The same swing is subtracted on the left and added on the right, so the two side marks move
    // apart and together around the row.
    const int swing = PanelTriangle(r.blinkCounter, 8) * 7 / 8;
    AddMenuSprite(&b->guard, GetStationTexture(kSkinHighlightBox), 152, y, 120, 32, Pulse(r.blinkCounter, 32, 64));
    AddMenuSprite(&b->guard, GetStationTexture(kSkinHighlightBox), 152 - 12 - swing, y + 8, 8, 16, 128);
    AddMenuSprite(&b->guard, GetStationTexture(kSkinHighlightBox), 272 + 4 + swing, y + 8, 8, 16, 128);
  }
  AppendMenuSprites(&b->guard);
  // The face is bound and appended only if its sprite fitted in the block.
  if (AddMenuSprite(&b->guardFace, GetFaceTextureWord(), 84, f + 24, 64, 80, 128)) {
    BindFaceTexture(GetBodyguardTeamTierValue(team));
    AppendMenuSprites(&b->guardFace);
  }
  SetTextColor(0);
  AddCentredText(&b->guardText, GetBodyguardTeamName(team), 20, 212, f + 54);
  const int size = std::clamp(GetBodyguardTeamSize(team), 0, 8);
  AddCentredText(&b->guardText, Printed("%1d/%1d", std::clamp(r.count, 0, 9), size).c_str(), 20, 212, f + 82);
  AddPanelText(&b->guardText, Printed("%4d", std::clamp(GetBodyguardTeamExp(team), 0, 9999)).c_str(), 20, 296, f + 24, 80);
  AddPanelText(&b->guardText, GetGuardRankTitle(std::clamp(GetBodyguardTeamTier(team), 0, 3)), 20, 296, f + 50, 120);
  AddPanelText(&b->guardText, GetRankTitle(std::clamp(GetBodyguardStat10(team), 0, 8)), 20, 296, f + 76, 80);
  // The stored value counts from 0, so 0 prints as 1; the print stops at 20.
  AddPanelText(&b->guardText, Printed("%2d", std::min(GetBodyguardStat11(team) + 1, 20)).c_str(), 20, 384, f + 76, 40);
  // Member names in their own colours: those who go into battle, then the rest.
  for (int j = 0; j < 8; ++j) {
    SetTextColor(j < r.count ? 8 : 6);
    AddCentredText(&b->guardText, GetBodyguardMemberName(team, j), 20, 524, f + 24 + 20 * j);
  }
  SetTextColor(0);
  AppendPanelText(&b->guardText);
}

void FreePreparationDrawing() {
  // The blocks lie in game memory, so the destructor is called by hand before the memory goes
  // back. The pointer is cleared afterwards, so a second call finds nothing to do.
  for (Blocks*& b : g_blocks) {
    if (!b) continue;
    b->~Blocks();
    FreeGameMemory(b);
    b = nullptr;
  }
}
