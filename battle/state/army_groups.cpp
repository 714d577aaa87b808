/*
 * Keeps the army groups of both sides: which unit leads and commands each group, its morale, its
 * state flags and its contacts with enemy groups. ResetArmyGroups has to run before
 * BuildArmyGroups, which fills the records from the unit placement; BuildGroupMemberLists then
 * needs the finished groups. During battle other code reports contacts and adds pending morale,
 * and UpdateArmyGroupCommand consumes both once per tick after looking for fallen commanders.
 * Nearly every function works on the shared g_ArmyGroups table, and most accessors answer a
 * neutral default for an index outside it.
 */
#include "battle/state/army_groups.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "core/byte_fields.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"

ArmyGroup g_ArmyGroups[2][kArmyGroupsPerSide];

namespace {

// Ticks a group waits after a call for help before it may call again. helpCounter starts at 1 and
// returns to 0 when it would pass this value.
constexpr int kHelpWait = 5400;
constexpr int kFlag20Ticks = 5400;
constexpr int kMoraleStepTicks = 360;
constexpr int kTicksPerSample = 1800;

// Colour of a group led by a player, by the player's kingdom (the record's only colour choice).
constexpr std::uint8_t kPlayerGroupColour[9] = {0, 1, 2, 3, 4, 5, 5, 3, 0};
// Random spread and fixed bonus of side 1's starting morale, both indexed by difficulty 0 to 3.
constexpr int kMoraleSpan[4] = {0, 100, 100, 0};
constexpr int kMoraleBonus[4] = {0, 0, 50, 0};

// One bit per group, set by ActivateArmyGroup and cleared when the side's update ends. ApplyMorale
// reads it to keep a newly arrived group from announcing a morale change.
std::uint16_t g_AppearedThisTick[2];
// The one allocation behind all unit lists. The entries of g_Lists point into it, so they are
// valid just as long as it is.
std::uint8_t* g_ListBlock;
std::uint8_t* g_Lists[2 * kArmyGroupsPerSide];

ArmyGroup* Group(int side, int group) { return GetArmyGroup(side, group); }

int Now() { return GetBattleElapsedFrames(); }

// Keeps morale in 1 to 899. Other code compares morale by its hundreds, so there are nine bands, 0
// to 8.
int ClampMorale(int m) { return std::clamp(m, 1, 899); }

// The group whose root unit is `root`, or -1.
int GroupOfRoot(int side, int root) {
  // A group in use can hold kNoSlot as its root after a restore, so a unit without a root must not
  // be allowed to match it.
  if (root == kNoSlot) return -1;
  for (int g = 0; g < kArmyGroupsPerSide; ++g) {
    const ArmyGroup& a = g_ArmyGroups[side][g];
    if ((a.flags & kGroupInUse) && a.rootUnit == root) return g;
  }
  return -1;
}

int GroupOfPlacement(int side, int slot) {
  return GroupOfRoot(side, FindPlacementRoot(side, slot));
}

// Placed, its leader standing, not removed and on the field.
bool Standing(int side, int unit) {
  const UnitRecord* u = GetUnitRecord(side, unit);
  return u && IsPlacementUsed(side, unit) && !IsUnitLeaderDefeated(u) && !IsUnitRemoved(u) &&
         !IsUnitPending(u);
}

// Unlike the negation of Standing, this does not count a unit that is still pending as fallen. A
// missing record does count.
bool CommanderFallen(int side, const ArmyGroup& a) {
  const UnitRecord* u = GetUnitRecord(side, a.commandingUnit);
  return !u || !IsPlacementUsed(side, a.commandingUnit) || IsUnitLeaderDefeated(u) ||
         IsUnitRemoved(u);
}

// The fall is stamped as the first rout while the group has no reappearance time, and as the
// second rout afterwards. Pending morale is dropped along with the morale itself, or the next
// update could lift the routed group again.
void RoutOnRootFall(ArmyGroup& a) {
  a.flags = static_cast<std::uint8_t>((a.flags & ~(kGroupOnField | kGroupWaiting)) | kGroupRouted);
  (a.reappearTime == kGroupNever ? a.routTime : a.secondRoutTime) = Now();
  a.morale = 1;
  a.pendingMorale = a.pendingMorale2 = 0;
}

// The commanding unit fell: the root's fall routs the group, any other's hands command on.
void OnCommanderFall(int side, int group) {
  ArmyGroup& a = g_ArmyGroups[side][group];
  if (a.commandingUnit == a.rootUnit)
    RoutOnRootFall(a);
  else
    ReassignGroupCommander(side, group);
}

// Lets a side 0 group post one message when it fights a much stronger side 1 group. helpCounter is
// both the marker that a call was made and the wait until the next: 0 means free to call, anything
// else counts up.
void CallForHelp(ArmyGroup& a) {
  // A group that a player commands never calls.
  if (IsPlayerUnit(GetUnitRecord(0, a.commandingUnit))) return;
  if (a.helpCounter != 0) {
    if (++a.helpCounter > kHelpWait) a.helpCounter = 0;
    return;
  }
  const UnitRecord* commander = GetUnitRecord(0, a.commandingUnit);
  if (!commander || commander->aiState != kUnitEngage) return;
  int enemy = -1;
  for (int g = 0; g < kArmyGroupsPerSide; ++g) {
    const ArmyGroup& e = g_ArmyGroups[1][g];
    // engagedGroups holds the contacts reported since the last update, so this must run before
    // UpdateArmyGroupCommand clears it. The strongest engaged enemy decides.
    if ((e.flags & kGroupOnField) && ((a.engagedGroups >> g) & 1))
      enemy = std::max<int>(enemy, e.morale);
  }
  // The enemy must be at least three hundreds ahead: against a morale of 250, an enemy at 499 is
  // not enough (4 < 5) and one at 500 is. A value of -1 means no engaged enemy was found.
  if (enemy < 0 || enemy / 100 < a.morale / 100 + 3) return;
  a.helpCounter = 1;
  PostUnitEngagedMessage(a.commandingUnit);
}

void ApplyMorale(int side, int group, ArmyGroup& a, bool tick6) {
  // The message looks at pendingMorale alone. From 195, a pendingMorale of 10 gives 205 and
  // announces the new hundred; the same 10 in pendingMorale2 changes morale without a message.
  const int e = ClampMorale(a.morale + a.pendingMorale);
  if (!((g_AppearedThisTick[side] >> group) & 1) && a.morale / 100 != e / 100)
    PostGroupMoraleMessage(side, group, a.pendingMorale > 0);
  int g = a.morale + a.pendingMorale + a.pendingMorale2;
  // Side 1 creeps up by one every 360 ticks but never into the next hundred by itself.
  if (side == 1 && tick6 && g % 100 != 99) ++g;
  // The sum is kept in an int and clamped before it is narrowed. Both pending values are then
  // zeroed so that they count once.
  a.morale = static_cast<std::int16_t>(ClampMorale(g));
  a.pendingMorale = a.pendingMorale2 = 0;
}

}  // namespace

// The bounds check the accessors below rely on: a null result is what makes them fall back to
// their defaults.
ArmyGroup* GetArmyGroup(int side, int group) {
  if (side < 0 || side > 1 || group < 0 || group >= kArmyGroupsPerSide) return nullptr;
  return &g_ArmyGroups[side][group];
}

// Empties both sides' records. BuildArmyGroups depends on this, as it does not clear member lists
// or times itself.
void ResetArmyGroups() {
  for (auto& side : g_ArmyGroups)
    for (ArmyGroup& a : side) {
      a.appearTime = a.routTime = a.reappearTime = a.secondRoutTime = kGroupNever;
      a.pendingMorale = 1;
      a.morale = 1;
      a.flags = a.colour = 0;
      a.metGroups = a.engagedGroups = a.reserved = 0;
      a.rootUnit = a.commandingUnit = kNoSlot;
      a.helpCounter = a.flag20Counter = 0;
      a.levelBonus = 0;
      std::fill(std::begin(a.members), std::end(a.members), std::uint8_t{kNoSlot});
      // Clears the 14-bit sample and keeps the top two bits, the same split SetGroupHistorySample
      // uses.
      for (int n = 0; n <= 180; ++n) a.history[n] &= 0xC000;
    }
  g_AppearedThisTick[0] = g_AppearedThisTick[1] = 0;
}

// Works in two passes per side. The first opens a group for each used unit that is its own parent,
// numbered in slot order; the second puts the officers into the group of their root, which needs
// all roots to be known. Roots beyond kArmyGroupsPerSide get no group, and their officers are
// skipped.
void BuildArmyGroups() {
  const int difficulty = std::clamp(GetBattleDifficulty(), 0, 3);
  for (int side = 0; side < 2; ++side) {
    const int count = GetPlacementUnitCount(side);
    int n = 0;
    for (int k = 0; k < count; ++k) {
      if (!IsPlacementUsed(side, k) || GetPlacementParentUnit(side, k) != k) continue;
      if (n >= kArmyGroupsPerSide) break;
      ArmyGroup& a = g_ArmyGroups[side][n++];
      a.flags = kGroupInUse;
      a.rootUnit = static_cast<std::uint8_t>(k);
      int commander = k;
      // A root that arrives later cannot command yet. The highest-numbered undelayed unit directly
      // under it with the same leader type stands in; without one the root stays commander and the
      // group waits.
      if (IsPlacementDelayed(side, k)) {
        const int type = GetPlacementLeaderUnitType(side, k);
        for (int s = count - 1; s >= 0; --s)
          if (s != k && IsPlacementUsed(side, s) && GetPlacementParentUnit(side, s) == k &&
              GetPlacementLeaderUnitType(side, s) == type && !IsPlacementDelayed(side, s)) {
            commander = s;
            break;
          }
      }
      a.commandingUnit = static_cast<std::uint8_t>(commander);
      // FindPlayerByUnit answers 2 when no player holds the unit.
      const int player = FindPlayerByUnit(side, k);
      if (player != 2)
        a.colour = kPlayerGroupColour[std::clamp(GetPlayerKingdom(player), 0, 8)];
      else
        a.colour =
            static_cast<std::uint8_t>(GetUnitTypeColour(GetPlacementSoldierUnitType(side, k)));
      int morale = GetPlacementMorale(side, k);
      // Only side 1 is adjusted. At difficulty 2 a GameRand of 16384 adds 50 + 16384 * 100 / 32768
      // = 100. The product is formed before the division, or the integer result would lose the
      // spread.
      if (side == 1)
        morale += kMoraleBonus[difficulty] + GameRand() * kMoraleSpan[difficulty] / 32768;
      a.morale = static_cast<std::int16_t>(ClampMorale(morale));
      a.pendingMorale = a.pendingMorale2 = 0;
      a.flags |= IsPlacementDelayed(side, commander) ? kGroupWaiting : kGroupOnField;
      if (!IsPlacementDelayed(side, k)) a.appearTime = 0;
      if (GetPlacementLeaderClass(side, k) == 6) a.flags |= kGroupExcluded;
    }
    for (int s = 0; s < count; ++s) {
      if (!IsPlacementUsed(side, s) || !IsPlacementOfficerClass(side, s)) continue;
      const int g = GroupOfPlacement(side, s);
      if (g < 0) continue;
      ArmyGroup& a = g_ArmyGroups[side][g];
      // The count of listed members is also the next free index, because the list ends at its
      // first kNoSlot. Officers beyond kGroupMembers are left out.
      const int listed = CountArmyGroupMembers(side, g);
      if (listed < kGroupMembers) a.members[listed] = static_cast<std::uint8_t>(s);
    }
  }
}

// The list pointers are cleared together with the block, since they point into it.
void FreeGroupMemberLists() {
  FreeGameMemory(g_ListBlock);
  g_ListBlock = nullptr;
  std::fill(std::begin(g_Lists), std::end(g_Lists), nullptr);
}

// Packs the units of each group into one block as a count byte followed by the slots in ascending
// order: units 3, 7 and 9 are stored as 3, 3, 7, 9. The first pass counts for the allocation and
// the second fills, so both must select units by the same test.
void BuildGroupMemberLists() {
  FreeGroupMemberLists();
  int counts[2][kArmyGroupsPerSide] = {};
  int total = 0;
  for (int side = 0; side < 2; ++side)
    for (int s = 0; s < GetPlacementUnitCount(side); ++s) {
      if (!IsPlacementUsed(side, s)) continue;
      const int g = GroupOfPlacement(side, s);
      if (g >= 0) ++counts[side][g], ++total;
    }
  // One byte for each grouped unit, plus 20 for the count bytes that head the lists.
  g_ListBlock = static_cast<std::uint8_t*>(AllocGameMemory(16, 20u + static_cast<unsigned>(total)));
  // Without the block every group simply has no list.
  if (!g_ListBlock) return;
  std::uint8_t* at = g_ListBlock;
  for (int side = 0; side < 2; ++side)
    for (int g = 0; g < kArmyGroupsPerSide; ++g) {
      if (!(g_ArmyGroups[side][g].flags & kGroupInUse) || counts[side][g] == 0) continue;
      g_Lists[side * kArmyGroupsPerSide + g] = at;
      *at++ = static_cast<std::uint8_t>(counts[side][g]);
      for (int s = 0; s < GetPlacementUnitCount(side); ++s)
        if (IsPlacementUsed(side, s) && GroupOfPlacement(side, s) == g)
          *at++ = static_cast<std::uint8_t>(s);
    }
}

// Null when the group has no units, the index is out of range or the block could not be allocated.
// The pointer dies with the next BuildGroupMemberLists or FreeGroupMemberLists.
const std::uint8_t* GetGroupUnitList(int side, int group) {
  return GetArmyGroup(side, group) ? g_Lists[side * kArmyGroupsPerSide + group] : nullptr;
}

// Copies the table as it lies in memory, so the block must have kArmyGroupsSaveBytes of room from
// the offset on.
void SaveArmyGroups(std::uint8_t* block) {
  std::memcpy(block + kArmyGroupsSaveOffset, g_ArmyGroups, kArmyGroupsSaveBytes);
}

// Restores the whole records, not just the history. The placement must be loaded first: with a
// unit count of 0 every root, commander and member would become kNoSlot.
void RestoreArmyGroupHistory(const std::uint8_t* block) {
  ReadLeFields(&g_ArmyGroups[0][0], block + kArmyGroupsSaveOffset, 2 * kArmyGroupsPerSide);
  // A save file is outside input: units past the placement become none, morale and the
  // bonus come back into range and every member list ends by the eleventh entry.
  for (int side = 0; side < 2; ++side) {
    const int count = GetPlacementUnitCount(side);
    for (ArmyGroup& a : g_ArmyGroups[side]) {
      if (a.rootUnit >= count) a.rootUnit = kNoSlot;
      if (a.commandingUnit >= count) a.commandingUnit = kNoSlot;
      a.morale = static_cast<std::int16_t>(ClampMorale(a.morale));
      a.levelBonus = static_cast<std::int8_t>(std::clamp<int>(a.levelBonus, 0, 6));
      a.helpCounter = std::clamp(a.helpCounter, 0, kHelpWait);
      // The highest value kept is 5399, so the next update reaches 5400 and clears the flag
      // normally.
      a.flag20Counter = std::clamp(a.flag20Counter, 0, kFlag20Ticks - 1);
      a.metGroups &= 0x3FF;
      a.engagedGroups &= 0x3FF;
      // The first empty or invalid entry ends the list, and all later entries are emptied too.
      // With 20 units, 4, 25, 6 becomes 4, none, none, since CountArmyGroupMembers stops at the
      // first gap.
      bool ended = false;
      for (std::uint8_t& m : a.members) {
        ended = ended || m == kNoSlot;
        if (ended || m >= count) m = kNoSlot, ended = true;
      }
    }
  }
  g_AppearedThisTick[0] = g_AppearedThisTick[1] = 0;
}

int GetArmyGroupColour(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->colour : 0;
}
int GetGroupLeaderUnit(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->rootUnit : kNoSlot;
}
int GetGroupCommanderUnit(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->commandingUnit : kNoSlot;
}
int GetGroupAppearTime(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->appearTime : kGroupNever;
}
int GetGroupRoutTime(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->routTime : kGroupNever;
}
int GetGroupReappearTime(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->reappearTime : kGroupNever;
}
int GetGroupSecondRoutTime(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->secondRoutTime : kGroupNever;
}
int GetGroupMorale(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->morale : 0;
}
// Returns the stored word whole, including the top two bits that SetGroupHistorySample leaves
// alone.
int GetGroupHistorySample(int side, int group, int n) {
  const ArmyGroup* a = Group(side, group);
  return a && n >= 0 && n < kGroupHistorySamples ? a->history[n] : 0;
}
// Replaces the low 14 bits only; a value of 0x4005 is stored as 5 beside the two bits already
// there.
void SetGroupHistorySample(int side, int group, int n, int value) {
  ArmyGroup* a = Group(side, group);
  if (!a || n < 0 || n >= kGroupHistorySamples) return;
  a->history[n] = static_cast<std::uint16_t>((a->history[n] & 0xC000) | (value & 0x3FFF));
}
int CountArmyGroupMembers(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  if (!a) return 0;
  int n = 0;
  while (n < kGroupMembers && a->members[n] != kNoSlot) ++n;
  return n;
}
int GetArmyGroupMember(int side, int group, int n) {
  return n >= 0 && n < CountArmyGroupMembers(side, group) ? Group(side, group)->members[n]
                                                          : kNoSlot;
}
int GetArmyGroupLevelBonus(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->levelBonus : 0;
}
// This and the flag queries below return the bit itself, not 1, so a caller that adds them up has
// to compare with 0 first.
int IsGroupInUse(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->flags & kGroupInUse : 0;
}
int GetGroupActiveFlag(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->flags & kGroupOnField : 0;
}
int IsGroupRouted(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->flags & kGroupRouted : 0;
}
int GetGroupFlag10(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->flags & kGroupScenario10 : 0;
}
int IsGroupExcludedFromEvents(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a ? a->flags & kGroupExcluded : 0;
}
bool IsGroupLedByPlayer(int side, int group) {
  const ArmyGroup* a = Group(side, group);
  return a && a->rootUnit != kNoSlot && FindPlayerByUnit(side, a->rootUnit) != 2;
}
int GetGroupCommanderNameId(int side, int group) {
  return GetPlacementLeaderNameId(side, GetGroupCommanderUnit(side, group));
}
const char* GetGroupCommanderName(int side, int group) {
  return GetPlacementLeaderName(side, GetGroupCommanderUnit(side, group));
}
// Starts at 1 for the root's type and adds one for each member of a different type. Members are
// not compared with each other: a root of type A with members A, B, B gives 3.
int CountGroupOfficerTypes(int side, int group) {
  const int rootType = GetPlacementLeaderUnitType(side, GetGroupLeaderUnit(side, group));
  int n = 1;
  for (int i = 0; i < CountArmyGroupMembers(side, group); ++i)
    n += GetPlacementLeaderUnitType(side, GetArmyGroupMember(side, group, i)) != rootType;
  return n;
}
// Finds the group through the placement root, not through the group stored in the unit record.
int FindArmyGroupOfUnit(int side, int unit) {
  if (side < 0 || side > 1) return kNoUnitGroup;
  const int g = GroupOfPlacement(side, unit);
  return g < 0 ? kNoUnitGroup : g;
}
bool IsUnitGroupCommander(const UnitRecord* unit) {
  if (!unit || unit->side > 1) return false;
  for (const ArmyGroup& a : g_ArmyGroups[unit->side])
    if ((a.flags & kGroupInUse) && a.commandingUnit == unit->index) return true;
  return false;
}
int GetUnitGroupLevelBonus(int side, int unit) {
  return GetArmyGroupLevelBonus(side, FindArmyGroupOfUnit(side, unit));
}

// Collects changes until the next ApplyMorale. The limit of 900 either way is enough to carry
// morale from one end of its range to the other, and it keeps the sum within 16 bits.
void AddArmyGroupPendingMorale(int side, int group, int delta) {
  if (ArmyGroup* a = Group(side, group))
    a->pendingMorale = static_cast<std::int16_t>(std::clamp(a->pendingMorale + delta, -900, 900));
}
// Like AddArmyGroupPendingMorale, but for the share that changes morale without a message.
void AddGroupMoraleDelta(int side, int group, int delta) {
  if (ArmyGroup* a = Group(side, group))
    a->pendingMorale2 = static_cast<std::int16_t>(std::clamp(a->pendingMorale2 + delta, -900, 900));
}
void SetArmyGroupLevelBonus(int side, int group, int bonus) {
  if (ArmyGroup* a = Group(side, group))
    a->levelBonus = static_cast<std::int8_t>(std::clamp(bonus, 0, 6));
}
// Adds bits and cannot remove any.
void SetArmyGroupFlags(int side, int group, int flags) {
  if (ArmyGroup* a = Group(side, group)) a->flags = static_cast<std::uint8_t>(a->flags | flags);
}
// Unlike RoutOnRootFall, this leaves morale alone and sets reappearTime to 0. With that no longer
// kGroupNever, a later ActivateArmyGroup stamps the reappearance, and a later fall of the root
// counts as the second rout.
void RoutArmyGroup(int side, int group) {
  ArmyGroup* a = Group(side, group);
  if (!a) return;
  a->flags =
      static_cast<std::uint8_t>((a->flags & ~(kGroupOnField | kGroupWaiting)) | kGroupRouted);
  a->routTime = Now();
  a->reappearTime = 0;
}
void ActivateArmyGroup(int side, int group, bool stamp) {
  ArmyGroup* a = Group(side, group);
  if (!a) return;
  // Runs while the routed bit is still set. ReassignGroupCommander does nothing for a routed
  // group, so a returning group keeps its commander. The flags set next put the group on the field
  // whatever that call decided.
  ReassignGroupCommander(side, group);
  a->flags =
      static_cast<std::uint8_t>((a->flags & ~(kGroupRouted | kGroupWaiting)) | kGroupOnField);
  g_AppearedThisTick[side] = static_cast<std::uint16_t>(g_AppearedThisTick[side] | (1u << group));
  if (stamp) (a->reappearTime == kGroupNever ? a->appearTime : a->reappearTime) = Now();
}
// Copies the sample of the running interval with all 16 bits. At 4000 ticks that is sample 2;
// exactly on a boundary, such as 3600, nothing is copied.
void CopyGroupHistorySample(int side, int group, int fromSide, int fromGroup) {
  ArmyGroup* to = Group(side, group);
  const ArmyGroup* from = Group(fromSide, fromGroup);
  const int ticks = Now();
  if (!to || !from || ticks < 0 || ticks % kTicksPerSample == 0) return;
  const int n = ticks / kTicksPerSample;
  // A battle run past its time limit has no sample left to copy.
  if (n >= kGroupHistorySamples) return;
  to->history[n] = from->history[n];
}

// Hands command on when the present commander is out of play or still pending, then sets the
// on-field or waiting flag from whoever commands afterwards. The search runs from the last slot
// down, as in BuildArmyGroups. If no unit fits, the commander stays as it was.
void ReassignGroupCommander(int side, int group) {
  ArmyGroup* a = Group(side, group);
  if (!a || (a->flags & kGroupRouted)) return;
  const int current = a->commandingUnit;
  const bool inPlay = IsUnitInPlay(side, current);
  if (!inPlay || IsUnitPending(GetUnitRecord(side, current))) {
    const int type = GetPlacementLeaderUnitType(side, current);
    for (int s = GetPlacementUnitCount(side) - 1; s >= 0; --s) {
      if (s == current || GetPlacementParentUnit(side, s) != current ||
          GetPlacementLeaderUnitType(side, s) != type || !Standing(side, s))
        continue;
      const int state = GetUnitRecord(side, s)->aiState;
      if (state >= 8 && state <= 11) continue;
      a->commandingUnit = static_cast<std::uint8_t>(s);
      break;
    }
  }
  const int now = a->commandingUnit;
  if (IsUnitInPlay(side, now) && IsUnitPending(GetUnitRecord(side, now)))
    a->flags = static_cast<std::uint8_t>((a->flags & ~kGroupOnField) | kGroupWaiting);
  else
    a->flags = static_cast<std::uint8_t>((a->flags & ~kGroupWaiting) | kGroupOnField);
}

// Expects the side 0 unit first and the side 1 unit second. engagedGroups is set on every contact
// because the update clears it; metGroups stays set, so the clash message is posted once per pair
// of groups.
void RecordGroupContact(const UnitRecord* unit0, const UnitRecord* unit1) {
  if (!unit0 || !unit1) return;
  if (IsPlacementUniqueOfficer(0, unit0->index)) return;
  if (GetPlacementRole(0, unit0->index) == 5 || GetPlacementRole(1, unit1->index) == 5) return;
  ArmyGroup* g0 = Group(0, unit0->group);
  ArmyGroup* g1 = Group(1, unit1->group);
  if (!g0 || !g1 || (g0->flags & kGroupExcluded) || (g1->flags & kGroupExcluded)) return;
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << unit1->group);
  g0->engagedGroups |= bit;
  if (g0->metGroups & bit) return;
  g0->metGroups |= bit;
  PostGroupClashMessage(unit0->group, unit1->group, unit0->index);
}

int CountGroupsInUse(int side) {
  int n = 0;
  for (int g = 0; g < kArmyGroupsPerSide; ++g) n += IsGroupInUse(side, g) != 0;
  return n;
}
// Groups still waiting count as standing too, since only the routed bit is tested.
int CountGroupsStanding(int side) {
  int n = 0;
  for (int g = 0; g < kArmyGroupsPerSide; ++g)
    n += IsGroupInUse(side, g) && !IsGroupRouted(side, g);
  return n;
}
// Counts the side 0 groups touching this side 1 group since the last update. Right after an update
// the bits are cleared, so the answer drops until new contacts are recorded.
int CountGroupEngagers(int group) {
  if (group < 0 || group >= kArmyGroupsPerSide) return 0;
  int n = 0;
  for (const ArmyGroup& a : g_ArmyGroups[0])
    n += (a.flags & kGroupOnField) && ((a.engagedGroups >> group) & 1);
  return n;
}
// Standing is tested before the sum reads the record, because it also rejects a null one. The
// total is capped at 256.
int SumGroupMemberCounts(int side, int group) {
  if (!Group(side, group)) return 0;
  int sum = 0;
  for (int s = 0; s < GetPlacementUnitCount(side); ++s)
    if (GroupOfPlacement(side, s) == group && Standing(side, s))
      sum += GetUnitRecord(side, s)->memberCount;
  return std::min(sum, 256);
}

namespace {
// Members other than those of the root's leader type that are in play and on the field. The
// root's type, not that of the unit commanding now: command only ever passes to a unit of the
// root's type, and the group's list of officers stays the same when it does.
int OfficerAt(int side, int group, int n) {
  const int rootType = GetPlacementLeaderUnitType(side, GetGroupLeaderUnit(side, group));
  for (int i = 0; i < CountArmyGroupMembers(side, group); ++i) {
    const int m = GetArmyGroupMember(side, group, i);
    if (GetPlacementLeaderUnitType(side, m) == rootType || !IsUnitInPlay(side, m) ||
        IsUnitPending(GetUnitRecord(side, m)))
      continue;
    // n counts down over the units that qualify, so n = 0 picks the first. Running out gives -1,
    // which is how CountGroupOfficers finds the end.
    if (n-- == 0) return m;
  }
  return -1;
}
}  // namespace

int CountGroupOfficers(int side, int group) {
  int n = 0;
  while (OfficerAt(side, group, n) >= 0) ++n;
  return n;
}
// Falls back to the group's first listed member when there is no such officer, which is kNoSlot
// for an empty list.
int GetGroupOfficer(int side, int group, int n) {
  const int m = OfficerAt(side, group, n);
  return m >= 0 ? m : GetArmyGroupMember(side, group, 0);
}

// Tries the listed officers first and then all units whose record names this group. Units held by
// a player are passed over in both.
int FindActiveGroupUnit(int side, int group) {
  if (!Group(side, group)) return kNoSlot;
  auto fits = [side](int unit) {
    return !IsPlayerUnit(GetUnitRecord(side, unit)) && Standing(side, unit);
  };
  for (int i = 0; i < CountArmyGroupMembers(side, group); ++i)
    if (fits(GetArmyGroupMember(side, group, i))) return GetArmyGroupMember(side, group, i);
  for (int s = 0; s < GetPlacementUnitCount(side); ++s)
    if (GetUnitRecord(side, s)->group == group && fits(s)) return s;
  return kNoSlot;
}

// Acts on the first group not yet routed that this unit commands, then stops.
void CheckGroupCommanderFall(int side, int unit) {
  if (side < 0 || side > 1) return;
  for (int g = 0; g < kArmyGroupsPerSide; ++g) {
    const ArmyGroup& a = g_ArmyGroups[side][g];
    if (!(a.flags & kGroupInUse) || a.commandingUnit != unit || (a.flags & kGroupRouted)) continue;
    OnCommanderFall(side, g);
    return;
  }
}

// Runs once per tick for the groups on the field. The order matters: a fallen commander is dealt
// with first and ends that group's turn, the call for help needs the contacts and the morale from
// before this tick's changes, and the contacts are cleared last.
void UpdateArmyGroupCommand() {
  // During end processing nothing is consumed, so pending morale and contacts stay as they are.
  if (g_BattleFlags & BATTLE_END_PROCESSING) return;
  const bool tick6 = Now() % kMoraleStepTicks == 0;
  for (int side = 0; side < 2; ++side) {
    for (int g = 0; g < kArmyGroupsPerSide; ++g) {
      ArmyGroup& a = g_ArmyGroups[side][g];
      if (!(a.flags & kGroupOnField)) continue;
      if (CommanderFallen(side, a)) {
        // The message names the unit that fell, not the one command passes to.
        const int fallen = a.commandingUnit;
        if (!(a.flags & kGroupRouted)) OnCommanderFall(side, g);
        PostLeaderFallenMessage(side, fallen);
        continue;
      }
      if (side == 0) CallForHelp(a);
      // The flag lasts for 5400 updates on the field, and the counter goes back to 0 so that
      // setting it again gives the full time.
      if ((a.flags & kGroupScenario20) && ++a.flag20Counter >= kFlag20Ticks) {
        a.flags = static_cast<std::uint8_t>(a.flags & ~kGroupScenario20);
        a.flag20Counter = 0;
      }
      ApplyMorale(side, g, a, tick6);
      a.engagedGroups = 0;
    }
    // Cleared only after all groups of the side are done, so an arrival marked since the last
    // update is still seen by ApplyMorale.
    g_AppearedThisTick[side] = 0;
  }
}
