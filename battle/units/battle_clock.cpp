/*
 * Advances a battle by one tick and settles whether it is over. UpdateBattleClock turns fallen
 * players and an expired time limit into bits of the session's endFlags, and EndBattleIfFlagged
 * turns a set bit into requests to change the battle flags. The army values are refreshed before a
 * history sample is taken, and the frame counter moves on only while nothing is decided. The duel
 * and layout functions share the same session but are called from outside the tick.
 */
#include "battle/units/battle_clock.h"

#include <algorithm>

#include "audio/sound_front_end.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/units/field_grid.h"
#include "core/saturating_trunc.h"
#include "effects/core/screen_fade.h"

namespace {

constexpr int kArmyGroups = 10;
constexpr int kHistoryCells = 32;  // 5000-unit cells across the field

BattleSession& Session() { return GetBattleSession(); }

bool IsStoryOrFree() { return Session().modeKind == 4 || Session().modeKind == 5; }

// Positions off the field land in an edge cell: 12500 gives 2, -300 gives 0 and 200000 gives 31
// instead of 40, so a cell fits five bits.
int HistoryCell(float v) {
  return std::clamp(SaturatingTrunc<int>(v / 5000.0f), 0, kHistoryCells - 1);
}

}  // namespace

void UpdateBattleClock() {
  if (g_BattleFlags & BATTLE_ENDING) return;
  for (int p = 0; p < 2; ++p) {
    if (!((g_ActivePlayerMask >> p) & 1)) continue;
    const int side = GetPlayerSide(p);
    const int unit = GetPlayerUnitIndex(p);
    const UnitRecord* record = IsPlacementUsed(side, unit) ? GetUnitRecord(side, unit) : nullptr;
    // An unused placement or a missing record falls through here as well and counts as a fall,
    // like a defeated leader or a removed unit.
    if (record && !IsUnitLeaderDefeated(record) && !IsUnitRemoved(record)) continue;
    CheckGroupCommanderFall(side, unit);
    Session().endFlags |= p == 0 ? 0x1u : 0x2u;
  }
  // While the end is processed, the time limit, values, history and counter stand still; flags set
  // above are still acted on.
  if (g_BattleFlags & BATTLE_END_PROCESSING) {
    EndBattleIfFlagged();
    return;
  }
  if (Session().elapsedFrames >= Session().timeLimit)
    Session().endFlags |= IsStoryOrFree() ? 0x8u : 0x10u;
  const bool decided = EndBattleIfFlagged();
  UpdateArmyValues();
  // Frame 0 is a multiple too, so the first tick writes sample 0.
  if (Session().elapsedFrames % kHistoryInterval == 0)
    RecordHistorySample(static_cast<int>(Session().elapsedFrames / kHistoryInterval));
  if (decided) {
    // The counter stays put, so the index is rounded up: one and a half intervals write sample 2,
    // an exact multiple rewrites the sample just taken.
    UpdateBattleHistoryNow();
  } else {
    ++Session().elapsedFrames;
  }
}

bool EndBattleIfFlagged() {
  if (!Session().endFlags) return false;
  // The requests go to the set-next and clear-next masks, not to g_BattleFlags, so the
  // BATTLE_ENDING test in UpdateBattleClock does not see them within the same call.
  g_BattleFlagsSetNext |= BATTLE_ENDING;
  g_BattleFlagsClearNext |= BATTLE_CAMERA_SHOT;
  UnduckSoundEffects();
  if (g_BattleFlags & BATTLE_DEMO) StartScreenFade(1, 24, 0);
  return true;
}

void UpdateArmyValues() {
  for (int side = 0; side < 2; ++side) {
    int n = 0, sum = 0;
    for (int g = 0; g < kArmyGroups; ++g) {
      if (!IsGroupInUse(side, g)) continue;
      ++n;
      // An inactive group adds nothing but still counts in n: morale 600 and 300 plus one inactive
      // group gives 900 / 3 = 300.
      if (GetGroupActiveFlag(side, g)) sum += GetGroupMorale(side, g);
    }
    Session().armyValue[side] = static_cast<std::uint16_t>(n ? std::clamp(sum / n, 1, 899) : 1);
  }
}

void UpdateBattleHistoryNow() {
  UpdateArmyValues();
  RecordHistorySample(
      static_cast<int>((Session().elapsedFrames + kHistoryInterval - 1) / kHistoryInterval));
}

void RecordHistorySample(int p) {
  // Battles longer than the history keep their last sample.
  if (p < 0 || p >= kHistorySamples) return;
  Session().balanceHistory[p] = static_cast<std::uint8_t>(GetArmyBalancePercent());
  std::uint32_t owners = 0;
  // Two bits per base, so 16 bases fill the 32-bit word; owner 2 of base 3 is stored as 2 << 6.
  const int bases = std::min(GetBaseCount(), 16);
  for (int i = 0; i < bases; ++i)
    owners |= static_cast<std::uint32_t>(GetBaseOwner(i) & 3) << (2 * i);
  Session().baseHistory[p] = owners;
  for (int side = 0; side < 2; ++side) {
    for (int g = 0; g < kArmyGroups; ++g) {
      if (!IsGroupInUse(side, g)) continue;
      const UnitRecord* unit = GetUnitRecord(side, GetGroupCommanderUnit(side, g));
      if (!unit) continue;
      float xz[2];
      GetUnitPosition(unit, xz);
      // Whole hundreds, so 750 becomes 7 in bits 0..3. The x cell takes bits 4..8 and the z cell
      // bits 9..13.
      const int morale = std::clamp(GetGroupMorale(side, g) / 100, 0, 15);
      // The group keeps the sample's top two bits itself.
      SetGroupHistorySample(side, g, p, HistoryCell(xz[0]) << 4 | morale | HistoryCell(xz[1]) << 9);
    }
  }
  for (int pl = 0; pl < 2; ++pl) {
    if (!((g_ActivePlayerMask >> pl) & 1)) continue;
    // The track uses the same cell positions as a group sample, but no morale is written to it.
    std::uint16_t* entry = GetPlayerTrackEntry(pl, p);
    const UnitRecord* unit = GetUnitRecord(GetPlayerSide(pl), GetPlayerUnitIndex(pl));
    if (!entry || !unit) continue;
    float xz[2];
    GetUnitPosition(unit, xz);
    *entry = static_cast<std::uint16_t>(ClearHistorySample(*entry) | HistoryCell(xz[1]) << 9 |
                                        (HistoryCell(xz[0]) & 31) << 4);
  }
}

bool CanOfferDuel() {
  if (Session().duelBudget - GetScenarioDuelCount() <= 0) return false;
  // Signed 64-bit values let a clock past its limit give a negative remainder instead of wrapping.
  const std::int64_t left = static_cast<std::int64_t>(Session().timeLimit) -
                            static_cast<std::int64_t>(Session().elapsedFrames);
  // The division truncates, so at least 18000 frames must remain: 17999 gives 4 and refuses.
  return left / 3600 > 4;
}

void LogFieldLayoutChange() {
  const std::uint32_t v = static_cast<std::uint32_t>(GetFieldLayoutVariant()) & 15;
  const int used = GetFieldLayoutChangeCount();
  // An empty log compares with kNoLayoutVariant, which avoids reading entry -1.
  const std::uint32_t last = used ? Session().layoutChanges[used - 1].variant : kNoLayoutVariant;
  if (v == last) return;
  // A full log keeps its last entry as the variant now.
  const int at = std::min(used, kSessionLayoutChanges - 1);
  Session().layoutChanges[at] = {Session().elapsedFrames, v};
}
