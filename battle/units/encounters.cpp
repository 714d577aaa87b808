/*
 * Decides when an officer speaks up to a player in battle and which request goes out, through a
 * replaceable table of functions. InitEncounters or a restore comes first, since an officer's slot
 * in the lists is also its bit in the masks and, for side 0, its cooldown index. Each tick then
 * runs the allies, the one-second timers and the enemies, in that order. Allies are paced by
 * cooldowns and two shared timers, while an enemy officer gets one pick until its mask bit is
 * cleared.
 */
#include "battle/units/encounters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "battle/state/army_groups.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/battle_clock.h"
#include "battle/units/field_grid.h"
#include "battle/units/unit_ai.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/random_numbers.h"
#include "core/saturating_trunc.h"

namespace {

constexpr std::uint8_t kNoOfficer = 255;
constexpr int kFirstNonOfficerRow = 42;
constexpr int kTableOfficerOther = 46;
constexpr int kStageChallengeA = 93, kStageChallengeB = 95;

constexpr int kBandLimits[4] = {-200, -100, 99, 199};
// Rows are AI kinds 0 to 4, columns the army difference band. Every row falls from left to right:
// the stronger side 1 is, the less often its officers challenge.
constexpr int kChallengeChance[5][5] = {{55, 45, 35, 30, 25},
                                        {90, 80, 70, 60, 50},
                                        {45, 35, 25, 15, 5},
                                        {50, 35, 25, 20, 15},
                                        {60, 50, 40, 30, 20}};
constexpr int kChallengeAdjust[16] = {-40, -20, -20, -20, 0, 0, 0, 0, 20, 20, 20, 20, 40, 40, 40, 80};

EncounterState g_state;
EncounterPosters g_posters;

void DefaultPosters() {
  g_posters.ally = PostAllyToPlayerMessage;
  g_posters.enemy = PostEnemyToPlayerMessage;
  g_posters.duelChallenge = PostDuelChallengeMessage;
}
[[maybe_unused]] const bool g_postersSet = (DefaultPosters(), true);

int Level(int growth) { return std::clamp(growth, 0, 15); }

// Ids below 42 are the officers' own; every other leader shares one table row.
int TableOfficer(int side, int unit) {
  const int id = GetPlacementLeaderUnitType(side, unit);
  return id >= 0 && id < kFirstNonOfficerRow ? id : kTableOfficerOther;
}
int GrowthWith(int player, int side, int unit) {
  return Level(GetPlayerGrowthLevel(player, TableOfficer(side, unit)));
}

// The division drops the rest, so morale 399 is level 3 and 400 is level 4.
int MoraleLevel(int side, int group) { return GetGroupMorale(side, group) / 100; }

struct GroupCounts {
  int inUse[2] = {};
  int standing[2] = {};  // in use and not routed
};
GroupCounts CountGroups() {
  GroupCounts c;
  for (int side = 0; side < 2; ++side)
    for (int gr = 0; gr < kArmyGroupsPerSide; ++gr) {
      if (!IsGroupInUse(side, gr)) continue;
      ++c.inUse[side];
      if (!IsGroupRouted(side, gr)) ++c.standing[side];
    }
  return c;
}

bool IsEngaging(const UnitRecord* u) { return u->aiState == kUnitEngage; }

// Kind 0 asks for help: the officer leads its group into a fight with a group that has met
// it and stands three morale levels or more above it.
bool CallsForHelp(const UnitRecord* u) {
  if (!IsUnitGroupCommander(u) || !IsEngaging(u)) return false;
  const int own = MoraleLevel(0, u->group);
  const ArmyGroup* a = GetArmyGroup(0, u->group);
  if (!a) return false;
  // Stays -1 when no active enemy group has been met. Own morale 100 is level 1, so an enemy at
  // 450, level 4, just reaches the gap of 3.
  int highest = -1;
  for (int gr = 0; gr < kArmyGroupsPerSide; ++gr)
    if (((a->metGroups >> gr) & 1) && GetGroupActiveFlag(1, gr))
      highest = std::max(highest, MoraleLevel(1, gr));
  return highest >= own + 3;
}

bool EngagesStrongerGroup(const UnitRecord* u) {
  if (!IsEngaging(u) || !u->target || u->target->side == u->side) return false;
  return MoraleLevel(1, u->target->group) >= MoraleLevel(0, u->group) + 3;
}

// Slots are given in group order. Masks and cooldowns are kept by slot, so listing again without
// clearing them would pass one officer's state to another.
void ListOfficers(int side) {
  std::memset(g_state.officers[side], kNoOfficer, kEncounterOfficers);
  int n = 0;
  const int excluded = side == 0 ? GetVolunteerUnitIndex() : GetRivalUnitIndex();
  for (int gr = 0; gr < kArmyGroupsPerSide; ++gr) {
    if (!IsGroupInUse(side, gr)) continue;
    for (int m = 0; m < CountArmyGroupMembers(side, gr); ++m) {
      const int unit = GetArmyGroupMember(side, gr, m);
      if (unit >= kUnitsPerSide || unit == excluded || IsPlacementUniqueOfficer(side, unit) ||
          TableOfficer(side, unit) == kTableOfficerOther)
        continue;
      // As in the game, a side's 33rd officer and any after it are not listed.
      if (n == kEncounterOfficers) break;
      g_state.officers[side][n++] = static_cast<std::uint8_t>(unit);
    }
  }
  g_state.officerCount[side] = static_cast<std::uint8_t>(n);
}

UnitRecord* Officer(int side, int i) { return GetUnitRecord(side, g_state.officers[side][i]); }

bool PlayerUnitEngagedBy(const UnitRecord* enemy, const UnitRecord* playerUnit) {
  return IsEngaging(enemy) && enemy->target == playerUnit;
}

// More than two enemy units must share the unit's cell, and the 3 x 3 cells around it may hold one
// side 0 unit only, the player's own.
bool IsSurrounded(const UnitRecord* playerUnit) {
  if (GetCellUnitCount(1, playerUnit->cell) <= 2) return false;
  int allies = 0;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dz = -1; dz <= 1; ++dz) {
      const std::uint8_t c[2] = {static_cast<std::uint8_t>(playerUnit->cell[0] + dx),
                                 static_cast<std::uint8_t>(playerUnit->cell[1] + dz)};
      allies += GetCellUnitCount(0, c);
    }
  return allies == 1;
}

// Returns the first situation that applies, or 6. Each roll stands left of its condition and is
// drawn even if the condition fails, so swapping them would change the random sequence. With kinds
// 2 and 4 both open, 2 comes up in 60% of picks and 4 in 60% of the other 40%, which is 24%.
int EnemyEncounterKind(int player, const UnitRecord* unit) {
  const UnitRecord* mine = GetUnitRecord(GetPlayerSide(player), GetPlayerUnitIndex(player));
  if (RollPercent(60) && FindFirstActiveOfficerUnit(0) == GetPlayerUnitIndex(player))
    return unit->leaderClass == 1 ? 1 : 0;
  if (RollPercent(60) && mine && IsSurrounded(mine)) return 2;
  int types = 0;
  for (int gr = 0; gr < kArmyGroupsPerSide; ++gr)
    if (IsGroupInUse(1, gr)) types += CountGroupOfficerTypes(1, gr);
  // The sum runs group by group, so a type found in two groups counts twice. With 20 types, 10
  // knockouts are enough.
  if (RollPercent(60) && types > 15 && CountPlayerKnockedOutOfficers(player) * 2 >= types) return 3;
  if (RollPercent(60) && GetPlayerKoCount(player) >= 200) return 4;
  if (RollPercent(80) && mine) {
    for (int gr = 0; gr < kArmyGroupsPerSide; ++gr) {
      if (!IsGroupInUse(1, gr) || !GetGroupActiveFlag(1, gr)) continue;
      const UnitRecord* c = GetUnitRecord(1, GetGroupCommanderUnit(1, gr));
      if (c && c != unit && c->leaderClass != 1 && PlayerUnitEngagedBy(c, mine)) return 5;
    }
  }
  return 6;
}

}  // namespace

EncounterState& GetEncounterState() { return g_state; }

// Copies the table, so the caller's struct need not outlive the call. The functions are called
// without a null check, so all three must be set.
void SetEncounterPosters(const EncounterPosters* posters) {
  if (posters)
    g_posters = *posters;
  else
    DefaultPosters();
}

// Counts the limits that d exceeds: -200 exceeds none, band 0; 99 exceeds two, band 2; 100 exceeds
// three, band 3.
int ArmyDifferenceBand(int d) {
  int band = 0;
  while (band < 4 && d > kBandLimits[band]) ++band;
  return band;
}

// Table value plus growth adjustment: kind 0, band 2, level 8 gives 35 + 20 = 55. Kind 1, band 0,
// level 15 gives 90 + 80 = 170, which the clamp cuts to 100.
int DuelChallengeChance(int aiKind, int band, int growthLevel) {
  // Kinds above 4 have no row: they never challenge.
  if (aiKind < 0 || aiKind > 4) return 0;
  return std::clamp(kChallengeChance[aiKind][std::clamp(band, 0, 4)] +
                        kChallengeAdjust[Level(growthLevel)],
                    0, 100);
}

int EnemyEncounterChance(int growthLevel) {
  const int l = Level(growthLevel);
  return l < 4 ? 100 : l < 8 ? 50 : 20;
}

int AllyEncounterChance(int growthLevel) {
  const int l = Level(growthLevel);
  return l < 8 ? 20 : l < 12 ? 50 : 100;
}

// The factor is 100 / 32768, so a draw of 16384 gives 50, which passes a chance of 51 but not 50.
// Even a chance of 0 or 100 spends a draw.
bool RollPercent(int chance) {
  const int roll = static_cast<int>(static_cast<float>(GameRand()) * 0.0030517578f);
  return roll < std::min(chance, 100);
}

// Estimates the straight-line distance without a square root: offsets 800 and 400 give 800 + 200 =
// 1000. Values past the int range stop at its limit.
int EncounterDistance(const UnitRecord* a, const UnitRecord* b) {
  const float dx = std::fabs(a->position[0] - b->position[0]);
  const float dz = std::fabs(a->position[1] - b->position[1]);
  return SaturatingTrunc<int>(std::max(dx, dz) + std::min(dx, dz) / 2);
}

void InitEncounters() {
  g_state = EncounterState{};
  ListOfficers(0);
  ListOfficers(1);
}

// Allies go before the timers, so a cooldown of 90 set on a whole-second tick is already 89 when
// the call ends.
void UpdateEncounters() {
  if (g_BattleFlags & (BATTLE_ENDING | BATTLE_END_PROCESSING)) return;
  UpdateAllyEncounters();
  TickEncounterTimers();
  UpdateEnemyEncounters();
}

// Relies on one call per frame: a second call in a frame divisible by 60 would take off another
// second.
void TickEncounterTimers() {
  if (GetBattleElapsedFrames() % 60 != 0) return;
  for (int i = 0; i < kEncounterOfficers; ++i) {
    const std::uint32_t bit = 1u << i;
    if (!(g_state.cooldownMask & bit)) continue;
    if (g_state.cooldown[i] > 0) --g_state.cooldown[i];
    if (g_state.cooldown[i] == 0) g_state.cooldownMask &= ~bit;
  }
  if (g_state.advantageTimer > 0) --g_state.advantageTimer;
  if (g_state.crisisTimer > 0) --g_state.crisisTimer;
}

// Finds a message kind for each officer near a player, then rolls whether it is shown. Leaving
// both players' range clears the near bit, which allows a new call for help on return.
void UpdateAllyEncounters() {
  const int share = GetArmyBalancePercent();
  const GroupCounts c = CountGroups();
  const int g0 = c.inUse[0], g1 = c.inUse[1], s0 = c.standing[0], s1 = c.standing[1];
  // The losing side may have at most a third of its groups standing, the other needs at least two
  // thirds. In a crisis 6 own groups with 2 standing pass, as 6 >= 3 * 2. Both flags are fixed
  // before the loop, so a timer started inside it holds back later updates, not the officers still
  // to come in this one.
  const bool advantage = g_state.advantageTimer == 0 && share >= 70 && g0 > 2 && g1 > 2 &&
                         g1 >= 3 * s1 && 3 * s0 >= 2 * g0;
  const bool crisis = g_state.crisisTimer == 0 && share <= 30 && g0 > 3 && g1 > 3 &&
                      3 * s1 >= 2 * g1 && g0 >= 3 * s0 && s0 > 1;

  const int count = std::min<int>(g_state.officerCount[0], kEncounterOfficers);
  for (int i = 0; i < count; ++i) {
    const std::uint32_t bit = 1u << i;
    if (g_state.cooldownMask & bit) continue;
    UnitRecord* u = Officer(0, i);
    if (!u) continue;
    bool near[2] = {};
    for (int p = 0; p < 2; ++p) {
      if (!((g_ActivePlayerMask >> p) & 1)) continue;
      const UnitRecord* pu = GetUnitRecord(GetPlayerSide(p), GetPlayerUnitIndex(p));
      near[p] = pu && EncounterDistance(u, pu) <= 1000;
    }
    if (!near[0] && !near[1]) {
      g_state.nearMask &= ~bit;
      continue;
    }
    int kind = !(g_state.nearMask & bit) && CallsForHelp(u) ? 0 : 3;
    g_state.nearMask |= bit;
    if (kind == 3) {
      if (advantage) {
        // An officer facing a much stronger group does not cheer, and skipping it here leaves
        // timer and cooldown unspent.
        if (EngagesStrongerGroup(u)) continue;
        kind = 1;
        g_state.advantageTimer = kEncounterMessageSeconds;
      } else if (crisis) {
        kind = 2;
        g_state.crisisTimer = kEncounterMessageSeconds;
      } else {
        continue;
      }
    }
    // From here on, near also means that the roll held. Player 0 is served first, and at most one
    // message goes out per officer.
    for (int p = 0; p < 2; ++p)
      if (near[p]) near[p] = RollPercent(AllyEncounterChance(GrowthWith(p, 0, u->index)));
    if (near[0])
      g_posters.ally(0, u->index, kind);
    else if (near[1])
      g_posters.ally(1, u->index, kind);
    // Set even when the rolls missed, as are the timers above: a miss uses up the occasion.
    g_state.cooldownMask |= bit;
    g_state.cooldown[i] = kEncounterCooldownSeconds;
  }
}

void UpdateEnemyEncounters() {
  const int count = std::min<int>(g_state.officerCount[1], kEncounterOfficers);
  for (int i = 0; i < count; ++i) {
    const std::uint32_t bit = 1u << i;
    if (g_state.enemyMask & bit) continue;
    UnitRecord* u = Officer(1, i);
    if (!u || !IsPlacementUsed(1, u->index) || IsUnitLeaderDefeated(u) || IsUnitRemoved(u) ||
        IsUnitPending(u) || !IsUnitDeployed(u) || !IsEngaging(u) || !u->target)
      continue;
    const int player = FindPlayerByUnit(u->target->side, u->target->index);
    if (player > 1) continue;
    PickEnemyEncounter(player, u);
    // Set whatever the pick did, so a missed roll is not repeated on the next tick.
    g_state.enemyMask |= bit;
  }
}

void PickEnemyEncounter(int player, UnitRecord* unit) {
  if (GetBattleModeKind() == 7) {
    const int stage = GetCurrentStageId();
    if (stage != kStageChallengeA && stage != kStageChallengeB) return;
    const int needed = stage == kStageChallengeA ? 500 : 100;
    if (!RollPercent(20) || GetPlayerKoCount(player) < needed) return;
    g_posters.enemy(player, unit->index, RollPercent(50) ? 3 : 4);
    return;
  }
  if (RollDuelChallenge(unit, player)) {
    g_posters.duelChallenge(player, unit->index);
    return;
  }
  if (!RollPercent(EnemyEncounterChance(GrowthWith(player, 1, unit->index)))) {
    // The game's own trace line of a missed roll, kept as it printed it.
    DebugLog("敵邂逅 ハズレ\n");
    return;
  }
  g_posters.enemy(player, unit->index, EnemyEncounterKind(player, unit));
}

// The exclusions return before the roll. The band comes from side 1's value less side 0's: 300
// against 500 is -200, band 0, where the chances are highest.
bool RollDuelChallenge(const UnitRecord* unit, int player) {
  const int mode = GetBattleModeKind();
  if (mode == 6 || mode == 7 || !CanOfferDuel()) return false;
  const int officer = GetPlacementLeaderUnitType(unit->side, unit->index);
  if (TestOfficerFlagA(officer) || unit->leaderClass == 1 || unit->index == GetRivalUnitIndex())
    return false;
  const int band = ArmyDifferenceBand(GetSideArmyValue(1) - GetSideArmyValue(0));
  const int chance = DuelChallengeChance(GetUnitTypeAiKind(officer), band,
                                         GrowthWith(player, unit->side, unit->index));
  return RollPercent(chance);
}

// Only exact multiples clear the mask, 0 included: on stage 93 a count going straight from 499 to
// 501 would leave it set.
int ClearEnemyEncountersAtKoMilestone(int koCount) {
  const int stage = GetCurrentStageId();
  if (stage != kStageChallengeA && stage != kStageChallengeB) return stage - 95;
  const int step = stage == kStageChallengeA ? 500 : 100;
  if (koCount % step == 0) g_state.enemyMask = 0;
  return koCount / step;
}

void SaveEncounterState(std::uint8_t* block) {
  std::memcpy(block + kEncounterSaveOffset, &g_state, sizeof g_state);
}

void RestoreEncounterState(const std::uint8_t* block) {
  g_state = ReadLeField<EncounterState>(block + kEncounterSaveOffset);
  // Save data: a list longer than the table is no list at all.
  if (g_state.officerCount[0] > kEncounterOfficers || g_state.officerCount[1] > kEncounterOfficers) {
    g_state = EncounterState{};
    std::memset(g_state.officers, kNoOfficer, sizeof g_state.officers);
    return;
  }
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < kEncounterOfficers; ++i) {
      std::uint8_t& o = g_state.officers[side][i];
      // The saved counts and masks are kept; only the entries are replaced, so slots do not shift.
      if (i >= g_state.officerCount[side] || o >= kUnitsPerSide) o = kNoOfficer;
    }
}
