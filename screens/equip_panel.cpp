/*
 * Holds one page record shared by the functions here and turns a chosen slot and catalogue entry
 * into a write to the player's battle record. LoadEquipSlots copies the officer's items into the
 * page record, and TryEquipItem checks a choice against that copy. An accepted choice only starts
 * a flight; StepEquipPanel, run once per frame, counts it down and then writes both the battle
 * record and the copy. So the slots must be loaded before a try, and stepping must go on until
 * IsEquipAnimating is false, or the item is not stored.
 */
#include "screens/equip_panel.h"

#include <algorithm>

#include "audio/sound_front_end.h"
#include "battle/state/player_records.h"
#include "core/random_numbers.h"
#include "save/save_record_accessors.h"

namespace {

EquipPanelRecord g_equip;

// A position in these lists is the catalogue entry. Together they cover items 0 to 31 once, so the
// empty value 32 is in none. CategoryItems repeats their lengths by hand.
constexpr int kCategory0[] = {19, 20, 21, 22, 23};
constexpr int kCategory1[] = {13, 14, 15, 16, 17, 18};
constexpr int kCategory2[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 25, 26, 27, 28, 29, 30, 31};
// One flash cycle in thirds: LerpInt from 48 to 96 gives 48, 64, 80, 96, 80, 64, and 12 frames
// show it twice.
constexpr int kFlashSteps[] = {0, 1, 2, 3, 2, 1};

const int* CategoryItems(int category, int* count) {
  switch (category) {
    case 0: *count = 5; return kCategory0;
    case 1: *count = 6; return kCategory1;
    default: *count = 21; return kCategory2;
  }
}

}  // namespace

int GetCatalogueCategory(int slot) { return slot <= 0 ? 0 : slot == 1 ? 1 : 2; }

int GetCatalogueEntryCount(int category) {
  int count = 0;
  CategoryItems(category, &count);
  return count;
}

int GetCatalogueItem(int category, int entry) {
  int count = 0;
  const int* items = CategoryItems(category, &count);
  return entry >= 0 && entry < count ? items[entry] : kEquipEmpty;
}

int MoveCatalogueCursor(int n, int e, CatalogueMove move) {
  const int lines = (e + 2) / 3;
  switch (move) {
    case kMoveUp:
      if (n >= 3) return n - 3;
      // From the top line this goes to the same column of the last line; if that line is short, to
      // the last entry. With 5 entries, 2 becomes 5 and is cut to 4.
      n += 3 * lines - 3;
      return n >= e ? e - 1 : n;
    case kMoveDown:
      if (n < e - 3) return n + 3;
      n += 3 - 3 * lines;
      return n < 0 ? e - 1 : n;
    case kMoveLeft:
      if (n % 3 != 0) return n - 1;
      n += 2;
      return n >= e ? e - 1 : n;
    case kMoveRight:
      if (n % 3 == 2) return n - 2;
      ++n;
      // Past the end only on a short last line, so it wraps to that line's start: 5 entries, from
      // 4 to 3.
      return n >= e ? 3 * (e / 3) : n;
  }
  return n;
}

int FindItemInCatalogue(int slot) {
  if (slot < 0 || slot >= 8) return 0;
  const int category = GetCatalogueCategory(slot);
  const int item = g_equip.slots[slot];
  for (int i = 0; i < GetCatalogueEntryCount(category); ++i)
    if (GetCatalogueItem(category, i) == item) return i;
  return 0;
}

void LoadEquipSlots(int player) {
  EquipPanelRecord& r = g_equip;
  r.player = player;
  r.slotCursor = kEquipNoSlot;
  r.refusedSlot = kEquipNoSlot;
  r.refusedBlink = 0;
  r.catalogueCursor = kEquipNoEntry;
  // A flight still running is dropped here without its item being written.
  r.flightSlot = kEquipNoSlot;
  r.flightItem = kEquipEmpty;
  r.flightProgress = 0;
  r.slotCount = std::clamp(GetOfficerWeaponLevel(GetPlayerOfficerId(player), true), 3, 8);
  for (int i = 0; i < 8; ++i) r.slots[i] = i < r.slotCount ? GetPlayerItemSlot(player, i) : kEquipEmpty;
}

EquipOutcome TryEquipItem(int entry, int slot, int player) {
  EquipPanelRecord& r = g_equip;
  const int item = GetCatalogueItem(GetCatalogueCategory(slot), entry);
  if (!IsItemOwned(item)) {
    PlaySystemSound(7);
    return kEquipNotOwned;
  }
  for (int i = 0; i < r.slotCount; ++i) {
    // The target slot is skipped, so choosing the item it already holds succeeds.
    if (i == slot || r.slots[i] != item) continue;
    PlaySystemSound(7);
    r.refusedSlot = i;
    r.refusedFrame = 0;
    r.refusedBlink = LerpInt(48, 96, kFlashSteps[0], 3);
    return kEquipHeldElsewhere;
  }
  PlaySystemSound(3);
  r.player = player;
  r.flightSlot = slot;
  r.flightItem = item;
  r.flightFrame = 0;
  r.flightProgress = LerpInt(0, 100, 0, kEquipFlightFrames);
  return kEquipStarted;
}

bool IsEquipAnimating() { return g_equip.refusedSlot != kEquipNoSlot || g_equip.flightSlot != kEquipNoSlot; }

void InitEquipPanel() { g_equip = EquipPanelRecord{}; }

void StepEquipPanel() {
  EquipPanelRecord& r = g_equip;
  // Only the slide and blink stop while hidden; a flash or flight below still runs to its end.
  if (r.state != 6) {
    ++r.blinkCounter;
    if ((r.state == 0 || r.state == 2) && ++r.slideCounter >= 16) {
      r.state = r.state == 0 ? 1 : 6;
      r.slideCounter = 0;
    }
  }
  if (r.refusedSlot != kEquipNoSlot) {
    if (++r.refusedFrame >= kEquipFlashFrames) {
      r.refusedSlot = kEquipNoSlot;
      r.refusedBlink = 0;
    } else {
      r.refusedBlink = LerpInt(48, 96, kFlashSteps[r.refusedFrame % 6], 3);
    }
  }
  if (r.flightSlot != kEquipNoSlot) {
    if (++r.flightFrame >= kEquipFlightFrames) {
      SetPlayerItemSlot(r.player, r.flightSlot, r.flightItem);
      if (r.flightSlot >= 0 && r.flightSlot < 8) r.slots[r.flightSlot] = r.flightItem;
      r.flightSlot = kEquipNoSlot;
      r.flightItem = kEquipEmpty;
      r.flightProgress = 0;
    } else {
      r.flightProgress = LerpInt(0, 100, r.flightFrame, kEquipFlightFrames);
    }
  }
}

EquipPanelRecord& GetEquipPanelRecord() { return g_equip; }
