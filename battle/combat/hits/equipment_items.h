// The 32 equipment items: what wearing one does to a character, and what a box yields.
#pragma once
#include <cstdint>

inline constexpr int kEquipmentItemCount = 32;
inline constexpr int kNoEquipmentItem = 32;  // an empty item slot

std::uint32_t GetEquipmentItemFlag(int item);
// 0: 20 levels, 1: 4 levels, 2 and 3: no level.
int GetEquipmentItemLevelKind(int item);
// The value item `item` gives at its 0-based level.
int GetEquipmentItemValue(int item, int level);

// At deployment: the item fields cleared (charge multiplier 1); other fighters take their unit
// type's element at level 2, a player's officer wears its eight item slots at their owned levels,
// and an element it has affinity for rises by one level (at most 4).
void EquipItems(int character);

// Wears one item at `level` on character `character`: its flag joins the equipment mask and its
// effect applies. The empty slot does nothing.
void ApplyEquippedItem(int character, int item, int level);

// Level band 0..3 of a box find at combined battle level `row` (0..7); luck may lift it by one.
int ChooseItemBand(int row, int luck);
struct ItemFind {
  int item;
  int level;
};
// A weighted draw among items 0..18 with its level in `band`.
ItemFind ChooseDropItem(int band);

// A box opened by `character`: the given item (-1: a drawn one) at a level of the band that the
// battle's level and the opener's luck give; the find goes into the session's pickup log.
ItemFind OpenItemBox(int item, int character);

// --- stat raises of the items: attack, defence and the bow and mounted percentages stay within
// 250, the life and valdo maxima within 400 (a stat already beyond its cap stays).
void RaiseLifeMax(int character, int amount);
void RaiseValdoMax(int character, int amount);
void RaiseAttack(int character, int amount);
void RaiseDefence(int character, int amount);
void RaiseBowAttack(int character, int amount);
void RaiseBowDefence(int character, int amount);
void RaiseMountedAttack(int character, int amount);
void RaiseMountedDefence(int character, int amount);
// The growth of the field items: attack (defence) up to 250, and the bow and mounted
// percentages by the amount given times the unit type's bow and mounted ratios / 100.
void RaiseAttackWithFactors(int character, int amount);
void RaiseDefenceWithFactors(int character, int amount);
