// The officer status panel of the pre-battle screen: gauges with the equipped bonuses, costume
// marks, item slots and bodyguards of one player's officer, sliding in and out over 16 frames.
#pragma once

inline constexpr int kStatusPanelSlideFrames = 16;
inline constexpr int kStatusEmptySlot = 32;

struct StatusPanelRecord {
  int state = 6;  // 0 sliding in, 1 shown, 2 sliding out, 6 hidden
  int withEquipment = 0;
  int slideCounter = 0;
  int officer = 0;
  int blinkCounter = 0;
  int selection = -1;  // -1 none, 0 weapon, n item slot n - 1
  int gauges[4] = {};
  int costumeMarks[6] = {};  // 0 available, 1 chosen, 2 locked, 3 not shown
  int itemSlotCount = 3;
  int itemSlots[8] = {};
  int guardTeam = 0, guardsAlive = 0, guardType = 0, guardColour = 0;
};

struct EquippedItemBonuses {
  int sums[4] = {};
};

// Bar length 0..128 of a base value and its bonus against the gauge's cap.
int ComputeStatusGauge(int base, int bonus, int cap);
// Bytes 2 and 4 of the weapon row of weapon type k at its level; 0 when the row is not loaded.
int GetWeaponRowByte(int weaponType, int byte);
EquippedItemBonuses SumEquippedItemBonuses(int player);

void InitStatusPanel();
void OpenStatusPanel(int player, int withEquipment);
void CloseStatusPanel();
int GetStatusPanelState();
void SetStatusPanelSelection(int row);
void StepStatusPanel();
void DrawStatusPanel();
const StatusPanelRecord& GetStatusPanelRecord();

// The equipment view's entries: the weapon and the officer's item slots (weapon level + 1).
int GetEquipmentEntryCount(int player);
// An up (-1) or down (+1) move: from none (-1) to entry 0; with two or more entries it wraps.
int MoveEquipmentEntry(int n, int entries, int delta);
