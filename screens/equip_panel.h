// The equipment page of the preparation menu: the item slots of a player's officer and the
// catalogue of items a slot may take. Equipping writes the player's battle record at once.
#pragma once

inline constexpr int kEquipNoSlot = 8, kEquipNoEntry = 21, kEquipEmpty = 32;
inline constexpr int kEquipFlashFrames = 12, kEquipFlightFrames = 10;

enum CatalogueMove : int { kMoveUp, kMoveDown, kMoveLeft, kMoveRight };

struct EquipPanelRecord {
  int state = 6;  // 0 sliding in, 1 shown, 2 sliding out, 6 hidden
  int slideCounter = 0, blinkCounter = 0;
  int slotCursor = kEquipNoSlot;
  int refusedSlot = kEquipNoSlot, refusedBlink = 0, refusedFrame = 0;
  int catalogueCursor = kEquipNoEntry;
  int slotCount = 3;
  int slots[8] = {};
  int player = 0;
  int flightSlot = kEquipNoSlot, flightItem = kEquipEmpty, flightProgress = 0, flightFrame = 0;
};

// Slot 0 takes category 0, slot 1 category 1, the others category 2.
int GetCatalogueCategory(int slot);
int GetCatalogueEntryCount(int category);  // 5, 6, 21
int GetCatalogueItem(int category, int entry);  // 32 outside the category
// The catalogue cursor after a move in a grid of 3 columns with `entries` entries.
int MoveCatalogueCursor(int n, int entries, CatalogueMove move);
// The entry of the slot's item in the slot's category; 0 when empty or not in it.
int FindItemInCatalogue(int slot);

void LoadEquipSlots(int player);
enum EquipOutcome : int { kEquipNotOwned, kEquipHeldElsewhere, kEquipStarted };
// Refusals play sound 7 (the held-elsewhere one flashes that slot); otherwise sound 3 and the
// item flies in, written to the battle record when the flight ends.
EquipOutcome TryEquipItem(int entry, int slot, int player);
bool IsEquipAnimating();  // a flash or a flight is running

void InitEquipPanel();
void StepEquipPanel();
void DrawEquipPanel();
EquipPanelRecord& GetEquipPanelRecord();
