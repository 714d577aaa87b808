/*
 * Builds and animates a single shared panel record. Opening it reads the player's officer, stats,
 * equipment, costumes and guards once and stores the results, so later changes to that data show
 * only after another open. Stepping then moves the slide and blink counters and the state, and
 * closing starts the slide back out.
 */
#include "screens/officer_status_panel.h"

#include <algorithm>

#include "battle/combat/hits/equipment_items.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "render/weapon_set.h"
#include "save/save_record_accessors.h"

namespace {

StatusPanelRecord g_panel;

constexpr int kGaugeCaps[4] = {400, 400, 250, 250};
constexpr int kBonusCaps[4] = {160, 160, 100, 40};
constexpr int kLastFixedOfficer = 41;

int BaseStatus(int player, int i) {
  switch (i) {
    case 0: return GetPlayerLifeStat(player);
    case 1: return GetPlayerValdoStat(player);
    case 2: return GetPlayerAttackStat(player);
    default: return GetPlayerDefenceStat(player);
  }
}

// Clamped to 3..8: level 1 still gives three rows, and 8 is the length of itemSlots in the record.
int ItemSlotCount(int officer) {
  return std::clamp(GetOfficerWeaponLevel(officer, true), 3, 8);
}

}  // namespace

int ComputeStatusGauge(int base, int bonus, int cap) {
  if (cap <= 0) return 0;
  // Clamping comes before scaling, so the bar cannot pass 128. The division truncates: 249 of 250
  // gives 127.
  return std::clamp(base + bonus, 0, cap) * 128 / cap;
}

int GetWeaponRowByte(int weaponType, int byte) {
  if (byte < 0 || byte >= static_cast<int>(kWeaponRowBytes)) return 0;
  // The type and level come from the save record: a row past the loaded table reads as 0.
  const std::uint8_t* row = GetWeaponRow(weaponType * 10 + GetOfficerLevel(weaponType));
  return row ? row[byte] : 0;
}

EquippedItemBonuses SumEquippedItemBonuses(int player) {
  EquippedItemBonuses b;
  const int officer = GetPlayerOfficerId(player);
  // The weapon's byte joins the attack sum before the caps apply, so weapon and items share the
  // limit of 100.
  b.sums[2] += GetWeaponRowByte(GetOfficerStat5(officer), 4);
  // Uses the unclamped weapon level, so rows shown beyond it contribute nothing.
  const int slots = GetOfficerWeaponLevel(officer, true);
  for (int i = 0; i < slots; ++i) {
    const int item = GetPlayerItemSlot(player, i);
    // The range check also skips the empty-slot value 32, which would index past sums.
    if (item >= 0 && item < 4) b.sums[item] += GetEquipmentItemValue(item, GetItemLevel(item));
  }
  for (int i = 0; i < 4; ++i) b.sums[i] = std::min(b.sums[i], kBonusCaps[i]);
  return b;
}

void InitStatusPanel() { g_panel = StatusPanelRecord{}; }

void OpenStatusPanel(int player, int withEquipment) {
  StatusPanelRecord& p = g_panel;
  p.state = 0;
  p.selection = -1;
  p.slideCounter = 0;
  p.officer = GetPlayerOfficerId(player);
  p.withEquipment = withEquipment;
  const EquippedItemBonuses b = SumEquippedItemBonuses(player);
  for (int i = 0; i < 4; ++i) p.gauges[i] = ComputeStatusGauge(BaseStatus(player, i), b.sums[i], kGaugeCaps[i]);
  p.itemSlotCount = ItemSlotCount(p.officer);
  for (int i = 0; i < 8; ++i) p.itemSlots[i] = i < p.itemSlotCount ? GetPlayerItemSlot(player, i) : kStatusEmptySlot;
  const int unlocked = GetOfficerMeritRankValue(p.officer);
  const int chosen = GetPlayerSlotCostume(player == 1 ? 1 : 0);
  for (int i = 0; i < 6; ++i) {
    if (p.officer > kLastFixedOfficer) p.costumeMarks[i] = i == 0 ? 1 : 3;
    else if (i < unlocked) p.costumeMarks[i] = i == chosen ? 1 : 0;
    else p.costumeMarks[i] = 2;
  }
  p.guardTeam = GetPlayerGuardTeam(player);
  p.guardsAlive = GetPlayerGuardsAlive(player);
  p.guardType = GetPlayerGuardType(player);
  p.guardColour = GetPlayerGuardColour(player);
}

void CloseStatusPanel() {
  // A hidden panel stays hidden instead of sliding out again.
  if (g_panel.state != 6) g_panel.state = 2;
  g_panel.selection = -1;
  g_panel.slideCounter = 0;
}

int GetStatusPanelState() { return g_panel.state; }
void SetStatusPanelSelection(int row) { g_panel.selection = row; }
const StatusPanelRecord& GetStatusPanelRecord() { return g_panel; }

void StepStatusPanel() {
  StatusPanelRecord& p = g_panel;
  if (p.state == 6) return;
  ++p.blinkCounter;
  if (p.state != 0 && p.state != 2) return;
  // The sixteenth step ends the slide: 0 becomes 1, 2 becomes 6.
  if (++p.slideCounter < kStatusPanelSlideFrames) return;
  p.state = p.state == 0 ? 1 : 6;
}

int GetEquipmentEntryCount(int player) {
  return GetOfficerWeaponLevel(GetPlayerOfficerId(player), true) + 1;
}

int MoveEquipmentEntry(int n, int entries, int delta) {
  if (n < 0) return 0;
  if (entries < 2) return n;
  // Adding entries again keeps the remainder from going negative: 0 of 4 moved by -1 gives -1,
  // then 3.
  return ((n + delta) % entries + entries) % entries;
}
