/*
 * Draws the officer status panel's two pages and the weapon and item cards from their records,
 * which it only reads. Each draw function takes one of two block sets from PanelParityBlocks,
 * starts its sprite and text blocks anew, fills them and appends them for drawing; without a set
 * it draws nothing. Pictures that need a texture bound have blocks of their own, so that the bind
 * falls between the frame's append and the picture's.
 */
#include "screens/officer_panel_drawing.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "battle/state/name_tables.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "save/save_record_accessors.h"
#include "screens/officer_cards.h"
#include "screens/officer_status_panel.h"
#include "screens/panel_sprites.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

constexpr int kMaxMessage = 452;
// Officers above this number get no reading line over their name.
constexpr int kLastFixedOfficer = 41;
constexpr int kCostumeImages[3] = {50, 51, 52};  // available, chosen, locked
constexpr int kGuardTypeImage = 5, kGuardColourImage = 6;  // second skin set

// Both status pages and both cards can be drawn in one frame, so none shares a block with another:
// starting a shared one again would discard sprites already added.
struct alignas(16) Blocks {
  MenuSpriteBlock<32> main;
  MenuSpriteBlock<1> face;
  PanelGlyphBlock<48> mainText;
  MenuSpriteBlock<24> equip;
  PanelGlyphBlock<112> equipText;
  MenuSpriteBlock<12> weapon;
  MenuSpriteBlock<1> weaponPicture;
  PanelGlyphBlock<48> weaponText;
  MenuSpriteBlock<12> item;
  MenuSpriteBlock<2> icon;
  PanelGlyphBlock<64> itemText;
};

Blocks* g_blocks[2] = {nullptr, nullptr};

Blocks* ParityBlocks() { return PanelParityBlocks(g_blocks); }

// The format must take exactly one int. Longer text would be cut to 15 characters.
std::string Printed(const char* format, int value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// State 0 slides in and state 2 slides out, the same counter running between swapped ends; other
// states rest at the shown place.
int SlideX(int state, int counter, int hidden, int shown) {
  if (state == 0) return LerpInt(hidden, shown, counter, kStatusPanelSlideFrames);
  if (state == 2) return LerpInt(shown, hidden, counter, kStatusPanelSlideFrames);
  return shown;
}

void DrawStatusMainPage(Blocks* b) {
  const StatusPanelRecord& p = GetStatusPanelRecord();
  const int g = GetStatusMainPageX();
  const int officer = p.officer;
  BeginMenuSprites(&b->main);
  BeginMenuSprites(&b->face);
  b->mainText.count = 0;
  AddPanelFrame(&b->main, g, 236, 184, 164);
  AddMenuSprite(&b->main, GetStationTexture(kSkinHighlightBox), g, 240, 140, 32, 64);
  // Each gauge is a faint track 128 wide with a brighter bar over it, one pixel per unit. The
  // clamp keeps the bar inside the track: 150 draws 128, a negative value 0.
  for (int i = 0; i < 4; ++i) {
    const int y = 320 + 16 * i;
    AddMenuSprite(&b->main, GetStationTexture(kSkinHighlightBox), g + 56, y, 128, 8, 32);
    AddMenuSprite(&b->main, GetStationTexture(kSkinHighlightBox), g + 56, y, std::clamp(p.gauges[i], 0, 128), 8, 128);
  }
  // Marks 0, 1 and 2 choose the available, chosen and locked image. Another value leaves a gap,
  // since x follows the index: mark 3 stays at g + 98 whatever precedes it.
  for (int i = 0; i < 6; ++i) {
    const int mark = p.costumeMarks[i];
    if (mark < 0 || mark > 2) continue;
    AddMenuSprite(&b->main, GetStationTexture(kCostumeImages[mark == 1 ? 1 : mark == 0 ? 0 : 2]), g + 56 + 14 * i,
                  380, 16, 16, 128);
  }
  AppendMenuSprites(&b->main);
  // When the sprite is not added, both the bind and the append are skipped.
  if (AddMenuSprite(&b->face, GetFaceTextureWord(), g + 4, 316, 48, 60, 128)) {
    BindFaceTexture(GetOfficerModelNo(officer));
    AppendMenuSprites(&b->face);
  }
  SetTextColor(0);
  const int nameId = GetOfficerNameId(officer);
  if (officer <= kLastFixedOfficer) AddCentredText(&b->mainText, GetOfficerNameReading(nameId), 12, g + 88, 244);
  AddCentredText(&b->mainText, GetOfficerName(nameId), 20, g + 88, 256);
  // Shows two less than the slot count: 8 slots print 6.
  AddPanelText(&b->mainText, Printed("%1d", p.itemSlotCount - 2).c_str(), 12, g + 8, 280, 12);
  AddPanelText(&b->mainText, FormatMeritStepsLeft(GetOfficerMeritRank(officer)).c_str(), 12, g + 28, 280, 36);
  AddRightAlignedText(&b->mainText, GetOfficerTitle(std::clamp(GetOfficerStat7(officer), 0, 46)), 20, g + 184, 296);
  // Capped while still unsigned, so a huge merit can't turn negative in the cast and the text
  // stays within five digits.
  const int merit = static_cast<int>(std::min<std::uint32_t>(GetOfficerMerit(officer), 99999));
  AddPanelText(&b->mainText, Printed("%5d", merit).c_str(), 12, g + 4, 300, 60);
  AppendPanelText(&b->mainText);
}

void DrawStatusEquipmentPage(Blocks* b) {
  const StatusPanelRecord& p = GetStatusPanelRecord();
  const int d = GetStatusEquipmentPageX();
  BeginMenuSprites(&b->equip);
  b->equipText.count = 0;
  AddPanelFrame(&b->equip, d, 60, 128, 340);
  for (int y : {64, 116, 308}) AddMenuSprite(&b->equip, GetStationTexture(kSkinHighlightBox), d, y, 128, 20, 64);
  // The type picks a row of a sheet of five 24-pixel rows: type 3 starts at 72. The clamp keeps
  // the cell on the sheet.
  AddPanelCell(&b->equip, GetStationExtraTexture(kGuardTypeImage), d + 4, 364, 24, 24, 0, 24 * std::clamp(p.guardType, 0, 4),
               24, 120, 128);
  // Eight colours lie four to a row in cells of 64 by 24: colour 6 is column 2, row 1, at (128,
  // 24).
  const int colour = std::clamp(p.guardColour, 0, 7);
  AddPanelCell(&b->equip, GetStationExtraTexture(kGuardColourImage), d + 40, 364, 64, 24, 64 * (colour % 4),
               24 * (colour / 4), 256, 48, 128);
  // Selection 0 is the weapon line and n is item slot n - 1; a negative one draws no highlight.
  // The box starts 3 above its text: selection 1 gives 141, slot 0's name is at 144.
  if (p.selection >= 0) {
    const int alpha = LerpInt(32, 64, PanelTriangle(p.blinkCounter, 16), 16);
    if (p.selection == 0)
      AddMenuSprite(&b->equip, GetStationTexture(kSkinHighlightBox), d - 2, 89, 132, 26, alpha);
    else
      AddMenuSprite(&b->equip, GetStationTexture(kSkinHighlightBox), d + 22, 121 + 20 * p.selection, 112, 26, alpha);
  }
  AppendMenuSprites(&b->equip);
  // The weapon type, which is also what GetOfficerLevelTier is given, not the officer number.
  const int k = GetOfficerStat5(p.officer);
  SetTextColor(0);
  AddPanelText(&b->equipText, GetWeaponName(k, GetOfficerLevelTier(k)), 20, d + 14, 92, 112);
  // At most eight lines are read whatever the slot count says. An empty slot keeps its line blank,
  // so the names stay level with the highlight.
  for (int i = 0; i < p.itemSlotCount && i < 8; ++i) {
    const int item = p.itemSlots[i];
    if (item >= 0 && item < kStatusEmptySlot) AddPanelText(&b->equipText, GetItemName(item), 20, d + 24, 144 + 20 * i, 104);
  }
  AddPanelText(&b->equipText, GetBodyguardTeamName(p.guardTeam), 20, d + 4, 336, 88);
  AddPanelText(&b->equipText, Printed("%1d", std::clamp(p.guardsAlive, 0, 9)).c_str(), 20, d + 92, 340, 20);
  AppendPanelText(&b->equipText);
}

}  // namespace

// Counts down from 16: rank 13 gives 3 padded to three places, a negative rank counts as 0, and
// from 16 on the message replaces the number.
std::string FormatMeritStepsLeft(int meritRank) {
  const int left = 16 - std::max(meritRank, 0);
  if (left <= 0) return g_UiMessages[kMaxMessage];
  return Printed("%3d", left);
}

// A negative value means there is no number to show; the dash is padded to the same five places.
std::string FormatExpToNext(int exp) { return exp < 0 ? "    -" : Printed("%5d", exp); }

// Returns -1 for kinds without a mark, which DrawItemCard tests before looking up a texture.
int GetItemKindMark(int kind) { return kind == 0 ? 56 : kind == 1 ? 55 : -1; }

int GetStatusMainPageX() {
  const StatusPanelRecord& p = GetStatusPanelRecord();
  return SlideX(p.state, p.slideCounter, -240, 24);
}

int GetStatusEquipmentPageX() {
  const StatusPanelRecord& p = GetStatusPanelRecord();
  return SlideX(p.state, p.slideCounter, 672, 488);
}

void DrawStatusPanel() {
  const StatusPanelRecord& p = GetStatusPanelRecord();
  if (p.state == 6) return;
  Blocks* b = ParityBlocks();
  if (!b) return;
  DrawStatusMainPage(b);
  if (p.withEquipment) DrawStatusEquipmentPage(b);
}

void DrawWeaponCard() {
  const WeaponCardRecord& c = GetWeaponCardRecord();
  if (c.state == kCardHidden) return;
  Blocks* b = ParityBlocks();
  if (!b) return;
  const int k = c.weaponType, x = c.x, y = c.y;
  BeginMenuSprites(&b->weapon);
  BeginMenuSprites(&b->weaponPicture);
  b->weaponText.count = 0;
  AddPanelFrame(&b->weapon, x, y, 168, 248);
  AppendMenuSprites(&b->weapon);
  if (AddMenuSprite(&b->weaponPicture, GetWeaponPictureWord(), x + 4, y + 76, 160, 80, 128)) {
    // Players other than 1 use picture 0.
    BindWeaponPicture(c.player == 1 ? 1 : 0);
    AppendMenuSprites(&b->weaponPicture);
  }
  const int tier = GetOfficerLevelTier(k);
  SetTextColor(0);
  // Levels count from 0 and are shown from 1.
  AddPanelText(&b->weaponText, Printed("%2d", GetOfficerLevel(k) + 1).c_str(), 20, x + 8, y + 8, 40);
  AddCentredText(&b->weaponText, GetWeaponNameReading(k, tier), 12, x + 84, y + 36);
  AddCentredText(&b->weaponText, GetWeaponName(k, tier), 20, x + 84, y + 50);
  AddPanelText(&b->weaponText, Printed("%5d", std::min(GetOfficerExp(k), 36000)).c_str(), 20, x + 60, y + 164, 100);
  AddPanelText(&b->weaponText, FormatExpToNext(GetOfficerExpToNextLevel(k)).c_str(), 20, x + 60, y + 188, 100);
  AddPanelText(&b->weaponText, Printed("+%2d", GetWeaponRowByte(k, 4)).c_str(), 20, x + 60, y + 212, 60);
  AddPanelText(&b->weaponText, Printed("%1d", GetWeaponRowByte(k, 2)).c_str(), 20, x + 140, y + 212, 20);
  AppendPanelText(&b->weaponText);
}

void DrawItemCard() {
  const ItemCardRecord& c = GetItemCardRecord();
  if (c.state == kCardHidden) return;
  Blocks* b = ParityBlocks();
  if (!b) return;
  const int item = c.item, x = c.x, y = c.y;
  BeginMenuSprites(&b->item);
  BeginMenuSprites(&b->icon);
  b->itemText.count = 0;
  AddPanelFrame(&b->item, x, y, 168, 212);
  const int kind = GetItemKind(item);
  const int mark = GetItemKindMark(kind);
  if (mark >= 0) AddMenuSprite(&b->item, GetStationTexture(mark), x + 144, y + 8, 16, 16, 128);
  AppendMenuSprites(&b->item);
  if (AddMenuSprite(&b->icon, GetIconTextureWord(), x + 8, y + 8, 40, 32, 128)) {
    BindIconTexture(item);
    AppendMenuSprites(&b->icon);
  }
  SetTextColor(0);
  if (kind == 0 || kind == 1)
    AddPanelText(&b->itemText, Printed("%2d", GetItemLevel(item) + 1).c_str(), 20, x + 100, y + 8, 40);
  AddCentredText(&b->itemText, GetItemNameReading(item), 12, x + 84, y + 48);
  AddCentredText(&b->itemText, GetItemName(item), 20, x + 84, y + 62);
  const char* effect = GetItemEffectText(item);
  // The effect text shares the block's 64 glyphs with the level and names before it. With 20 used,
  // 44 are left; clamping the returned count to that room keeps the total from passing 64 or
  // shrinking.
  if (effect && *effect && b->itemText.count < 64) {
    SetTextBox(20, 20, x + 4, y + 164, kMenuSpriteDepth, 160, 40);
    const int room = 64 - b->itemText.count;
    b->itemText.count += std::clamp(
        DrawTextToPacket(b->itemText.sprites[b->itemText.count], kGlyphSpriteWithState, room, 0, effect, 1, 0, 0), 0,
        room);
  }
  AppendPanelText(&b->itemText);
}

// FreeGameMemory gets only the raw pointer, so the destructor is run by hand first. Clearing the
// entry lets a second call pass over it.
void FreeOfficerPanelDrawing() {
  for (Blocks*& b : g_blocks) {
    if (!b) continue;
    b->~Blocks();
    FreeGameMemory(b);
    b = nullptr;
  }
}
