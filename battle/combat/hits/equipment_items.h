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
