/*
 * Turns equipped items into character stats and effects, and draws the items and levels found in
 * boxes. EquipItems clears the effect fields, then feeds a player's eight item slots through
 * ApplyEquippedItem, while other characters get a fixed effect from their unit type. The attack,
 * defence, life, speed and jump raises add to what the record already holds, so those fields need
 * their base values before EquipItems runs again. For a box, OpenItemBox draws a quality band
 * first, derives the item and level from it and records the pickup. Both paths read the same item
 * table, so an item's index, flag and level kind must stay in step.
 */
#include "battle/combat/hits/equipment_items.h"

#include <algorithm>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_types.h"
#include "core/random_numbers.h"
#include "save/save_record_accessors.h"

namespace {

// An item's own chance is its weight minus the one before it. levelKind 0 means 20 levels, 1 means
// four, and 2 or 3 mean level 0 only.
struct ItemRow {
  std::uint32_t flag;
  std::uint8_t levelKind;
  std::uint8_t weight;  // cumulative
};

// Item 2, for example, has 37 - 24 = 13 chances in 100. Item 20's flag also contains item 10's bit
// 0x400, and both raise itemEffectBonus.
constexpr ItemRow kItems[kEquipmentItemCount] = {
    {0x1, 0, 14},          {0x2, 0, 24},          {0x4, 0, 37},         {0x8, 0, 50},
    {0x10, 0, 57},         {0x20, 0, 63},         {0x40, 0, 69},        {0x80, 0, 75},
    {0x100, 0, 81},        {0x200, 0, 87},        {0x400, 0, 92},       {0x800, 0, 93},
    {0x1000, 0, 94},       {0x2000, 1, 95},       {0x4000, 1, 96},      {0x8000, 1, 97},
    {0x10000, 1, 98},      {0x20000, 1, 99},      {0x40000, 1, 100},    {0x80000, 2, 101},
    {0x100400, 2, 101},    {0x200000, 2, 101},    {0x400000, 2, 101},   {0x800000, 2, 101},
    {0x1000000, 3, 101},   {0x2000000, 3, 101},   {0x4000000, 3, 101},  {0x8000000, 3, 101},
    {0x10000000, 3, 101},  {0x20000000, 3, 101},  {0x40000000, 3, 101}, {0x80000000, 3, 101},
};
// Its cumulative weight of 100 is the range of the draw, so items after it cannot come from a
// random pick.
constexpr int kLastBoxItem = 18;

// Cumulative percentages of bands 0..3 by combined battle level.
constexpr std::uint8_t kBands[8][4] = {
    {100, 100, 100, 100}, {90, 100, 100, 100}, {80, 100, 100, 100}, {70, 95, 100, 100},
    {60, 90, 100, 100},   {40, 80, 100, 100},  {30, 60, 95, 100},   {0, 45, 90, 100},
};

bool HasNoLevel(int item) { return item >= 19; }

// Stops at the cap but never pulls down a value already above it: 245 + 10 with cap 250 gives 250,
// while 252 stays 252. Amounts are expected to be non-negative.
std::uint8_t CapByte(int current, int amount, int cap) {
  return static_cast<std::uint8_t>(std::min(current + amount, std::max(current, cap)));
}
std::int16_t CapShort(int current, int amount, int cap) {
  return static_cast<std::int16_t>(std::min(current + amount, std::max(current, cap)));
}

// Scales a random number in 0..32767 to 0..n-1; 16384 with n = 100 gives 50.
int DrawBelow(int n) { return GameRand() * n / 32768; }

}  // namespace

std::uint32_t GetEquipmentItemFlag(int item) {
  return item >= 0 && item < kEquipmentItemCount ? kItems[item].flag : 0;
}

// An index out of range reports kind 3, which allows no level above 0.
int GetEquipmentItemLevelKind(int item) {
  return item >= 0 && item < kEquipmentItemCount ? kItems[item].levelKind : 3;
}

// Levels count from 0, so most values use level + 1: item 0 gives 8 at level 0 and 160 at level
// 19. Items 13 to 18 return the bare level.
int GetEquipmentItemValue(int item, int level) {
  const int step = level + 1;
  switch (item) {
    case 0: case 1: return 8 * step;
    case 2: case 3: case 10: case 11: return 2 * step;
    case 4: case 5: case 12: return step;
    case 6: case 7: case 8: case 9: return 5 * step;
    case 13: case 14: case 15: case 16: case 17: case 18: return level;
    default: return 0;
  }
}

void ApplyEquippedItem(int character, int item, int level) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (!c || item < 0 || item >= kEquipmentItemCount) return;
  // Set even for items without a case below, whose only trace on the character is this flag.
  c->itemEffectFlags |= kItems[item].flag;
  const int v = GetEquipmentItemValue(item, level);
  switch (item) {
    case 2: RaiseAttack(character, v); break;
    case 3: RaiseDefence(character, v); break;
    case 0: RaiseLifeMax(character, v); break;
    case 1: RaiseValdoMax(character, v); break;
    case 4:
      c->speedFactor += 0.1f * v;
      c->moveFactor += 0.07f * v;
      break;
    case 5: c->jumpFactor += 0.1f * v; break;
    case 6: RaiseBowAttack(character, v); break;
    case 7: RaiseBowDefence(character, v); break;
    case 8: RaiseMountedAttack(character, v); break;
    case 9: RaiseMountedDefence(character, v); break;
    case 10: c->itemEffectBonus = static_cast<std::int16_t>(c->itemEffectBonus + v); break;
    case 20: c->itemEffectBonus = static_cast<std::int16_t>(c->itemEffectBonus + 10); break;
    case 11: c->valdoBonus = static_cast<std::int16_t>(c->valdoBonus + v); break;
    case 12: c->itemEffectMultiplier += 0.01f * v; break;
    // These six share one effect field, mapped to kinds 1 to 6, so the last one equipped replaces
    // any earlier one.
    case 13: case 14: case 15: case 16: case 17: case 18:
      c->itemEffectKind = static_cast<std::int8_t>(item - 12);
      c->itemEffectLevel = static_cast<std::uint8_t>(v);
      break;
    case 29: c->longReach = 1; break;
    default: break;
  }
}

void EquipItems(int character) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (!c) return;
  c->itemEffectFlags = 0;
  // Starts at 1 because item 12 adds hundredths to it: level 4 makes it 1.05.
  c->itemEffectMultiplier = 1.0f;
  c->valdoBonus = 0;
  c->itemEffectBonus = 0;
  c->longReach = 0;
  // Characters that are not players have no item slots; their effect kind comes from the unit type
  // at a fixed level 2.
  if (!IsPlayerCharacter(character)) {
    c->itemEffectKind = static_cast<std::int8_t>(GetUnitTypeItemKind(c->unitTypeRow));
    c->itemEffectLevel = 2;
    return;
  }
  c->itemEffectKind = 0;
  c->itemEffectLevel = 0;
  const int p = c->unitTypeRow == GetPlayerUnitTypeRow(0) ? 0 : 1;
  for (int slot = 0; slot < 8; ++slot) {
    const int item = GetPlayerItemSlot(p, slot);
    if (item < 0 || item >= kEquipmentItemCount) continue;
    // The owned level comes from the save: keep it within what the item's kind allows.
    const int kind = GetEquipmentItemLevelKind(item);
    // The limit of 19 matches the highest box level, band 3 * 5 + 4.
    const int top = kind == 0 ? 19 : kind == 1 ? 3 : 0;
    ApplyEquippedItem(character, item, std::clamp(GetItemLevel(item), 0, top));
  }
  // Kind k is matched against bit k - 1 of the officer's byte; a match adds one level, up to 4.
  // This runs after the loop because only then is the final kind known.
  const int element = c->itemEffectKind;
  if (element > 0 && (GetOfficerByte20(GetPlayerOfficerId(p)) >> (element - 1) & 1))
    c->itemEffectLevel = static_cast<std::uint8_t>(std::min(c->itemEffectLevel + 1, 4));
}

// Walks the row until the draw falls below a threshold: in row 3 a draw of 96 passes 70 and 95 and
// stops at band 2. Luck then gives a luck-in-200 chance of one band more, so 40 means 20 percent.
int ChooseItemBand(int row, int luck) {
  row = std::clamp(row, 0, 7);
  const int r = DrawBelow(100);
  int band = 0;
  while (band < 3 && r >= kBands[row][band]) ++band;
  if (band < 3 && DrawBelow(200) < luck) ++band;
  return band;
}

ItemFind ChooseDropItem(int band) {
  // The first item whose cumulative weight exceeds the pick wins: 30 passes 14 and 24 and lands on
  // item 2.
  const int pick = DrawBelow(kItems[kLastBoxItem].weight);
  int item = 0;
  while (item < kLastBoxItem && kItems[item].weight <= pick) ++item;
  int level = 0;
  if (!HasNoLevel(item)) {
    if (kItems[item].levelKind == 0)
      level = band * 5 + DrawBelow(5);
    else if (kItems[item].levelKind == 1)
      level = band;
  }
  return {item, level};
}

ItemFind OpenItemBox(int item, int character) {
  const CharacterRecord* c = GetCharacterRecord(character);
  // The band is drawn even when the item turns out to have no levels, so the random sequence
  // advances either way. A missing character counts as luck 0.
  const int band = ChooseItemBand(GetCombinedBattleLevel(), c ? c->itemEffectBonus : 0);
  ItemFind find{item, 0};
  // An index outside the table asks for a random item; a valid one keeps its item and draws only
  // the level.
  if (item < 0 || item >= kEquipmentItemCount) {
    find = ChooseDropItem(band);
  } else if (kItems[item].levelKind == 0) {
    find.level = band * 5 + DrawBelow(5);
  } else if (kItems[item].levelKind == 1) {
    find.level = band;
  }
  AddItemPickup(find.item, find.level);
  return find;
}

// --- stat raises: stats stay within a byte's 250, the maxima within 400.
void RaiseLifeMax(int character, int amount) {
  if (CharacterRecord* c = GetCharacterRecord(character))
    c->lifeMax = CapShort(c->lifeMax, amount, 400);
}
void RaiseValdoMax(int character, int amount) {
  if (CharacterRecord* c = GetCharacterRecord(character))
    c->valdoMax = CapShort(c->valdoMax, amount, 400);
}
void RaiseAttack(int character, int amount) {
  if (CharacterRecord* c = GetCharacterRecord(character))
    c->attackPower = CapByte(c->attackPower, amount, 250);
}
void RaiseDefence(int character, int amount) {
  if (CharacterRecord* c = GetCharacterRecord(character))
    c->defencePower = CapByte(c->defencePower, amount, 250);
}
void RaiseBowAttack(int character, int amount) {
  if (CharacterRecord* c = GetCharacterRecord(character))
    c->derivedAttackA = CapByte(c->derivedAttackA, amount, 250);
}
void RaiseBowDefence(int character, int amount) {
  if (CharacterRecord* c = GetCharacterRecord(character))
    c->derivedDefenceA = CapByte(c->derivedDefenceA, amount, 250);
}
void RaiseMountedAttack(int character, int amount) {
  if (CharacterRecord* c = GetCharacterRecord(character))
    c->derivedAttackB = CapByte(c->derivedAttackB, amount, 250);
}
void RaiseMountedDefence(int character, int amount) {
  if (CharacterRecord* c = GetCharacterRecord(character))
    c->derivedDefenceB = CapByte(c->derivedDefenceB, amount, 250);
}

void RaiseAttackWithFactors(int character, int amount) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (!c) return;
  // Limits the raise to the room left below 250, so the bow and mounted shares follow what attack
  // really gains. At attack 240, an amount of 20 becomes 10, and a ratio of 50 passes on 5.
  const int a = std::max(std::min(amount, 250 - c->attackPower), 0);
  RaiseAttack(character, a);
  RaiseBowAttack(character, a * GetUnitTypeAttackRatioA(c->unitTypeRow) / 100);
  RaiseMountedAttack(character, a * GetUnitTypeAttackRatioB(c->unitTypeRow) / 100);
}
void RaiseDefenceWithFactors(int character, int amount) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (!c) return;
  // The same limit for defence; the outer max keeps a stat already above 250 from giving a
  // negative raise.
  const int a = std::max(std::min(amount, 250 - c->defencePower), 0);
  RaiseDefence(character, a);
  RaiseBowDefence(character, a * GetUnitTypeDefenceRatioA(c->unitTypeRow) / 100);
  RaiseMountedDefence(character, a * GetUnitTypeDefenceRatioB(c->unitTypeRow) / 100);
}
