/*
 * Reads a scenario's unit section, seats the players in it and answers questions about where each
 * unit starts and who leads it. SetScenarioUnitSection supplies the bytes, InitPlacement checks
 * them and points both sides' lists into them, and later edits change those bytes in place. A slot
 * holds position and orders and names a leader entry, which holds type, life and class. Players
 * are seated first, then stage rules, clearing and retargeting work from their unit indices.
 * Random picks are stored in the save record so that a resumed battle repeats them. Unusable slots
 * resolve to scratch entries.
 */
#include "battle/state/unit_placement.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/random_numbers.h"
#include "save/save_record_accessors.h"

namespace {

// Both pointers lead into the scenario section, which this code does not own. Counts stop at 255,
// so a usable index is at most 254 and fits the byte fields that refer to it.
struct SideLists {
  UnitPlacement* slots = nullptr;
  int slotCount = 0;
  PlacementLeader* leaders = nullptr;
  int leaderCount = 0;
};

SideLists g_sides[2];
// Bit r is set once reserved player slot r (0 to 3) is taken. Both players share the mask.
std::uint32_t g_reservedMask;
// One copy per player of the slot and leader as they were before the player took them over. They
// are allocated by InitPlacement and survive ResetPlacement; FreePlacementBackups releases them.
UnitPlacement* g_backupSlot[2];
PlacementLeader* g_backupLeader[2];

// What an unusable slot reads and takes, made afresh on every use.
UnitPlacement g_unusedSlot;
PlacementLeader g_noLeader;

// Indexed by the leader's bonusRow, like the defence table below: rows 1 and 2 strengthen, 3 and 4
// weaken, and the rest change nothing. Row 4 means -4 attack and -8 defence.
constexpr int kAttackBonus[8] = {0, 4, 8, -2, -4, 0, 0, 0};
constexpr int kDefenceBonus[8] = {0, 2, 4, -4, -8, 0, 0, 0};
// The reserved slot a player gets first, by kingdom byte: kingdom 2 prefers slot 2, kingdoms 3 to
// 8 share slot 3.
constexpr int kReservedByForce[12] = {0, 1, 2, 3, 3, 3, 3, 3, 3, 0, 0, 0};
// Counted back from the side's last slot. On a side of 20 slots the four player slots are 13, 14,
// 15 and 16; the two guard slots 17 and 18 and the volunteer or rival slot 19 complete the last
// seven.
constexpr int kReservedOffset[4] = {6, 5, 4, 3};

constexpr int kNoInsertionStages[] = {
    0,  1,  2,  6,  7,  9,  10, 13, 14, 17, 20, 24, 25, 26, 27, 33, 37, 38, 39, 42, 43, 44, 47,
    48, 49, 53, 62, 63, 64, 66, 67, 68, 69, 71, 73, 85, 86, 88, 89, 90, 91, 92, 93, 94, 95, 96};

constexpr int kVolunteerRole = 3;
constexpr int kRivalRole = 6;

bool ValidSide(int side) { return side == 0 || side == 1; }

bool SlotInList(int side, int slot) {
  return ValidSide(side) && slot >= 0 && slot < g_sides[side].slotCount;
}

// Never fails: a bad side or index gives the one shared scratch slot, reset on each such call.
// Writes to it are lost, and two references to unusable slots are the same object, so do not keep
// one across another lookup.
UnitPlacement& Slot(int side, int slot) {
  if (SlotInList(side, slot)) return g_sides[side].slots[slot];
  g_unusedSlot = UnitPlacement{};
  g_unusedSlot.leaderSlot = kNoSlot;
  g_unusedSlot.parent = g_unusedSlot.target = kNoSlot;
  return g_unusedSlot;
}

// A slot is used when its leaderSlot names an entry inside the side's leader list. A number past
// the list counts as unused, which keeps Leader from indexing beyond it.
bool Used(int side, int slot) {
  if (!SlotInList(side, slot)) return false;
  const int l = g_sides[side].slots[slot].leaderSlot;
  return l != kNoSlot && l < g_sides[side].leaderCount;
}

// The leader entry of a used slot; a zero entry otherwise.
PlacementLeader& Leader(int side, int slot) {
  if (Used(side, slot)) return g_sides[side].leaders[g_sides[side].slots[slot].leaderSlot];
  g_noLeader = PlacementLeader{};
  return g_noLeader;
}

int Mode() { return GetBattleModeKind(); }
bool VersusOrChallenge() { return Mode() == 6 || Mode() == 7; }
bool Active(int p) { return (g_ActivePlayerMask >> p) & 1; }
// Scales the draw instead of taking a remainder: with n = 42 a draw of 16384 gives 21 and one of
// 32767 gives 41. Every call advances the game's random sequence, so adding or dropping one shifts
// the later picks.
int RandBelow(int n) { return GameRand() * n / 32768; }
int Count(int side) { return ValidSide(side) ? g_sides[side].slotCount : 0; }
bool InLastSeven(int slot) { return slot >= Count(0) - 7 && slot < Count(0); }
// Class 0 is what WritePlayerPlacement gives a player and class 5 what a bodyguard gets, so
// retargeting uses this to leave both alone.
bool NotUniqueClass(int c) { return c != 0 && c != 5; }
bool PresentAtStart(int appearance) { return appearance == 0 || appearance == 3; }

// A list: u32 count, then its entries, all inside the section. The header is read once, before
// any edit, so a list may share its bytes.
bool ReadList(std::uint8_t* section, std::size_t size, std::size_t at, std::size_t entry,
              std::uint8_t** entries, std::uint32_t* count) {
  // This comparison comes first so that the unsigned size - at cannot wrap.
  if (at > size || size - at < 4) return false;
  *count = ReadLe32(section + at);
  // Dividing the room avoids a multiplication that a huge count could overflow. With size 100,
  // offset 20 and 16-byte entries, 76 bytes remain after the count, so 4 entries pass and 5 are
  // rejected.
  if ((size - at - 4) / entry < *count) return false;
  *entries = section + at + 4;
  return true;
}

// Empties both sides before returning false, so queries after a refusal see zero slots and not the
// previous battle's lists.
bool Refuse(const char* why) {
  DebugLog("Unit placement refused: %s\n", why);
  ResetPlacement();
  return false;
}

// Two numbers in one byte: the low four bits say how many leading slots to scan, the high four cap
// the officers counted. 0x35 scans slots 0 to 4 and counts at most 3.
int ListedByte(int side) {
  return static_cast<int>(GetGameTableInt("listed_officer_slots",
                                          static_cast<std::size_t>(GetCurrentStageId()),
                                          static_cast<std::size_t>(side), 0) &
                          0xFF);
}

void SetLeaderType(int side, int slot, int row) {
  if (Used(side, slot)) Leader(side, slot).leaderType = static_cast<std::uint16_t>(row);
}

// Start position and heading only; goal cell, base cell and orders stay with the receiving slot.
void CopyPosition(UnitPlacement& to, const UnitPlacement& from) {
  to.heading = from.heading;
  to.x = from.x;
  to.z = from.z;
}

// For a player whose unit index has just changed. The player goes first and the guard second,
// because the guard's position and parent are taken from the player's new slot.
void RewritePlayer(int p) {
  WritePlayerPlacement(p);
  if (GetPlayerGuardUnitIndex(p) != kNoSlot)
    WritePlayerGuardPlacement(p, GetPlayerGuardUnitTypeRow(p));
}

// A random officer 0..41 not in `used`: up to 100 draws, then the lowest unused one.
int DrawUnusedOfficer(std::vector<bool>& used) {
  for (int i = 0; i < 100; ++i) {
    const int o = RandBelow(kPlayableOfficers);
    if (!used[o]) {
      used[o] = true;
      return o;
    }
  }
  for (int o = 0; o < kPlayableOfficers; ++o)
    if (!used[o]) {
      used[o] = true;
      return o;
    }
  return 0;  // all 42 taken: more slots than officers
}

// Marks the active players' officers as taken, so a stage's random draws do not field a second
// copy. Rows from kPlayableOfficers up are outside the table and are skipped.
std::vector<bool> PlayersRows() {
  std::vector<bool> used(kPlayableOfficers, false);
  for (int p = 0; p < 2; ++p) {
    const int row = GetPlayerOfficerUnitTypeRow(p);
    if (Active(p) && row >= 0 && row < kPlayableOfficers) used[row] = true;
  }
  return used;
}

// One used list serves both sides, so an officer drawn for side 0 is not drawn again for side 1.
// The slot is tested first, and a missing one costs no draw.
void DrawStageOfficers(const std::vector<int>& slots, std::vector<bool>& used) {
  for (int side = 0; side < 2; ++side)
    for (int slot : slots)
      if (SlotInList(side, slot)) SetLeaderType(side, slot, DrawUnusedOfficer(used));
}

void SetUpStage91() {
  std::vector<bool> used = PlayersRows();
  const bool chose12 = used[12];
  // Row 12 leads slot 4 on both sides unless a player chose it; then 25 steps in, or 35 when the
  // players hold both 12 and 25. It is marked used before slots 1 to 3 are drawn.
  const int row = chose12 && used[25] ? 35 : chose12 ? 25 : 12;
  used[row] = true;
  for (int side = 0; side < 2; ++side) SetLeaderType(side, 4, row);
  DrawStageOfficers({1, 2, 3}, used);
}

// Two distinct members of a group into side 1's slots first and first + 1.
void FillPairFromGroup(const std::vector<int>& group, int first) {
  const int n = static_cast<int>(group.size());
  const int a = RandBelow(n);
  int b = RandBelow(n);
  // Bounded redraws, then the next member with wrap-around: in a group of 7, a = b = 6 ends with b
  // = 0. The group needs at least two members for the pair to differ.
  for (int i = 1; i < 100 && b == a; ++i) b = RandBelow(n);
  if (b == a) b = (a + 1) % n;
  SetLeaderType(1, first, group[a]);
  SetLeaderType(1, first + 1, group[b]);
}

// Takes the groups in random order.
std::vector<std::vector<int>> Shuffled(std::vector<std::vector<int>> groups) {
  std::vector<std::vector<int>> order;
  while (!groups.empty()) {
    // Works on its own copy of the groups: picks one of those left, appends it and removes it, so
    // each group comes out exactly once.
    const int i = RandBelow(static_cast<int>(groups.size()));
    order.push_back(groups[i]);
    groups.erase(groups.begin() + i);
  }
  return order;
}

const std::vector<int> kGuardOfficers = {11, 15, 14, 18, 17, 35, 27};

// Fills side 1's slots 0 to 7 with a pair from each of four groups, then slot 8 from the guard
// list and slot 9 with row 12. The groups, the guard list and row 12 have no officer in common, so
// no used list is needed; keep them disjoint when changing one.
void SetUpStage93() {
  int slot = 0;
  for (const std::vector<int>& g : Shuffled({{30, 13, 37, 38, 9, 41, 36},
                                             {3, 21, 4, 5, 39, 22, 29, 23},
                                             {16, 32, 31, 8, 40, 25, 6, 7, 24},
                                             {0, 1, 2, 20, 19, 10, 26, 34, 33}})) {
    FillPairFromGroup(g, slot);
    slot += 2;
  }
  SetLeaderType(1, 8, kGuardOfficers[RandBelow(7)]);
  SetLeaderType(1, 9, 12);
}

// Four pairs and one single fill slots 0 to 8, in shuffled order. If the empty group comes second,
// the first pair takes 0 and 1, row 1 takes slot 2 and the next pair starts at 3. No row occurs in
// two groups, so the ten leaders differ.
void SetUpStage94() {
  // The empty list stands for the one that gives row 1.
  int slot = 0;
  for (const std::vector<int>& g : Shuffled({{30, 13, 37, 38, 9, 41, 36},
                                             {11, 15, 14, 18, 17, 35, 27, 16, 10, 34, 23, 6, 7},
                                             {31, 40, 28, 29, 21, 24, 26, 4, 5, 22, 32, 8},
                                             {0, 2, 20, 19, 33, 39, 25, 3},
                                             {}})) {
    if (g.empty()) {
      SetLeaderType(1, slot++, 1);
    } else {
      FillPairFromGroup(g, slot);
      slot += 2;
    }
  }
  SetLeaderType(1, 9, 12);
}

void SetUpStage95() {
  static constexpr int kPairs[18][2] = {{11, 3}, {32, 6}, {32, 37}, {6, 38},  {7, 24},  {37, 38},
                                        {14, 1}, {14, 2}, {1, 2},   {10, 41}, {35, 36}, {11, 39},
                                        {3, 21}, {4, 5},  {29, 30}, {15, 31}, {10, 26}, {10, 34}};
  // Pairs overlap here, so officers already placed have to be tracked. Slot 9 is settled first
  // with row 12, then the pairs, then a guard officer, and the remaining slots last.
  std::vector<bool> used(kPlayableOfficers, false);
  SetLeaderType(1, 9, 12);
  used[12] = true;
  const int first = RandBelow(18);
  SetLeaderType(1, 7, kPairs[first][0]);
  SetLeaderType(1, 8, kPairs[first][1]);
  used[kPairs[first][0]] = used[kPairs[first][1]] = true;
  // A pair is free when neither member is placed. After pair 0 (11, 3), both (11, 39) and (3, 21)
  // are out.
  auto free = [&](int i) { return !used[kPairs[i][0]] && !used[kPairs[i][1]]; };
  int second = RandBelow(18);
  for (int i = 1; i < 100 && !free(second); ++i) second = RandBelow(18);
  // When the random tries find nothing, stepping through all 18 pairs settles whether a free one
  // exists. If none does, slots 4 and 3 keep their leaders.
  for (int i = 0; i < 18 && !free(second); ++i) second = (second + 1) % 18;
  if (free(second)) {
    SetLeaderType(1, 4, kPairs[second][0]);
    SetLeaderType(1, 3, kPairs[second][1]);
    used[kPairs[second][0]] = used[kPairs[second][1]] = true;
  }
  std::vector<int> guards;
  for (int o : kGuardOfficers)
    if (!used[o]) guards.push_back(o);
  if (!guards.empty()) SetLeaderType(1, 6, guards[RandBelow(static_cast<int>(guards.size()))]);
  // Marks the unpicked guard officers as used too, so the draws for slots 0, 1, 2 and 5 cannot
  // bring in another one.
  for (int o : kGuardOfficers) used[o] = true;
  for (int slot : {0, 1, 2, 5})
    if (SlotInList(1, slot)) SetLeaderType(1, slot, DrawUnusedOfficer(used));
}

// Moves a player who sits in a reserved slot into side 0's unit led by row 6 or 32. The first
// player prefers 6 and the second 32, and each takes the other row if the fellow player is that
// officer. Without such a unit the player stays put.
void SetUpStage17() {
  for (int p = 0; p < 2; ++p) {
    const int old = GetPlayerUnitIndex(p);
    if (!Active(p) || !InLastSeven(old)) continue;
    const int other = GetPlayerOfficerUnitTypeRow(1 - p);
    const bool otherActive = Active(1 - p);
    const int row =
        p == 0 ? (otherActive && other == 6 ? 32 : 6) : (otherActive && other == 32 ? 6 : 32);
    const int to = FindPlacementByLeaderType(0, row);
    if (to == kNoSlot) continue;
    // The index must change before RewritePlayer, which writes to whatever slot the index names.
    // The old slot is emptied afterwards so the player does not stand in two places.
    SetPlayerUnitIndex(p, to);
    RewritePlayer(p);
    ClearPlacementEntry(0, old);
  }
}

// Moves kingdom 2 players who took over a regular unit into the reserved slots Count(0) - 5 and
// Count(0) - 4, and gives the regular unit back with another leader. Bits 4 and 8 mark exactly
// these slots, numbers 2 and 3, in the reserved mask.
void SetUpStage87() {
  int moved = 0;
  for (int p = 0; p < 2; ++p) {
    const int old = GetPlayerUnitIndex(p);
    if (!Active(p) || GetPlayerKingdom(p) != 2 || InLastSeven(old) || moved == 2) continue;
    // Row 10 leads the returned unit unless side 0 already has someone of that name, then row 14.
    // The comparison is by name id, so another type row with the same name counts as well.
    const int row = FindPlacementByLeaderNameId(0, GetUnitTypeNameId(10)) == kNoSlot ? 10 : 14;
    SetPlayerUnitIndex(p, Count(0) - 5 + moved);
    g_reservedMask |= moved == 0 ? 4u : 8u;
    ++moved;
    RewritePlayer(p);
    if (SlotInList(0, old) && g_backupSlot[p] && g_backupLeader[p]) {
      // The slot is restored before the leader, since the restored leaderSlot decides which leader
      // entry the next line writes.
      g_sides[0].slots[old] = *g_backupSlot[p];
      if (Used(0, old)) Leader(0, old) = *g_backupLeader[p];
      SetLeaderType(0, old, row);
    }
  }
}

// The leader entry of a volunteer or rival in `slot`, pointing at its side's last one.
void WriteInsertedOfficer(int side, int slot, int row, int role, int attackSet,
                          const std::uint8_t baseCell[2]) {
  if (!SlotInList(side, slot)) return;
  UnitPlacement& s = g_sides[side].slots[slot];
  // Set before Leader is called below, which finds its entry through this field. On a side with no
  // leaders the slot stays unused and the leader writes go to the scratch entry.
  s.leaderSlot = static_cast<std::uint8_t>(g_sides[side].leaderCount - 1);
  // Volunteer and rival alike start from the position of the first player's unit on side 0 and
  // take its index as target.
  CopyPosition(s, Slot(0, GetPlayerUnitIndex(0)));
  s.goalCell[0] = s.goalCell[1] = 0;
  s.baseCell[0] = baseCell[0];
  s.baseCell[1] = baseCell[1];
  s.target = static_cast<std::uint8_t>(GetPlayerUnitIndex(0));
  // Its own parent, which makes it a root unit. Appearance 1 below makes it one that arrives
  // later.
  s.parent = static_cast<std::uint8_t>(slot);
  s.role = static_cast<std::uint8_t>(role);
  s.appearance = 1;
  s.attackSet = static_cast<std::uint8_t>(attackSet);
  PlacementLeader& l = Leader(side, slot);
  l.baseLife = 300;
  l.leaderType = l.soldierType = static_cast<std::uint16_t>(row);
  l.memberCount = 1;
  l.leaderClass = 3;
  l.kind = 1;
  l.bonusRow = 0;
  l.morale = 60;
}

bool IsNoInsertionStage(int stage) {
  return std::find(std::begin(kNoInsertionStages), std::end(kNoInsertionStages), stage) !=
         std::end(kNoInsertionStages);
}

// Candidates of the side's kingdom group but the players' officers; those with the best
// (highest, or lowest for a rival) growth level of player 1 compete.
int PickInsertedOfficer(int side, bool highest) {
  const int group = GetSideKingdomGroup(side);
  if (group < 0) return kNoInsertedOfficer;
  int listed[14];
  const int n = ListKingdomOfficers(group, listed);
  std::vector<int> candidates;
  for (int i = 0; i < n; ++i) {
    bool taken = false;
    // An officer an active player is using cannot also turn up as volunteer or rival.
    for (int p = 0; p < 2; ++p) taken |= Active(p) && GetPlayerOfficerUnitTypeRow(p) == listed[i];
    if (!taken) candidates.push_back(listed[i]);
  }
  if (candidates.empty()) return kNoInsertedOfficer;
  int g = GetPlayerGrowthLevel(0, candidates[0]);
  for (int o : candidates)
    g = highest ? std::max(g, GetPlayerGrowthLevel(0, o)) : std::min(g, GetPlayerGrowthLevel(0, o));
  std::vector<int> best;
  for (int o : candidates)
    if (GetPlayerGrowthLevel(0, o) == g) best.push_back(o);
  // The chance follows the winning growth level: for a volunteer 15 gives 100 percent, 8 gives 53
  // and 0 none. A rival counts the other way, so 8 gives 46 and 0 gives 100. Officers tied at that
  // level then have an equal draw.
  const int chance = (highest ? g : 15 - g) * 100 / 15;
  if (RandBelow(100) >= chance) return kNoInsertedOfficer;
  return best[RandBelow(static_cast<int>(best.size()))];
}

}  // namespace

// --- set-up

void ResetPlacement() {
  // Forgets the lists without freeing anything; they point into the caller's section.
  g_sides[0] = g_sides[1] = SideLists{};
  g_reservedMask = 0;
}

// Everything is checked into local lists and published at the end, so a refused section never
// leaves one side set. Because edits go into the section itself, running this again on the same
// bytes starts from the edited state, not from the scenario as loaded.
bool InitPlacement() {
  ResetPlacement();
  std::uint8_t* section = GetScenarioUnitSection();
  const std::size_t size = GetScenarioUnitSectionSize();
  // Four 32-bit offsets stand at bytes 4, 8, 12 and 16 (side 0's slots and leaders, then side
  // 1's), so the header ends at byte 20.
  if (!section || size < 20) return Refuse("the unit section is missing or shorter than 20 bytes");
  SideLists lists[2];
  for (int side = 0; side < 2; ++side) {
    std::uint8_t *slots, *leaders;
    std::uint32_t slotCount, leaderCount;
    if (!ReadList(section, size, ReadLe32(section + 4 + 8 * side), 16, &slots, &slotCount))
      return Refuse(side ? "side 1's slot list lies outside the section"
                         : "side 0's slot list lies outside the section");
    if (!ReadList(section, size, ReadLe32(section + 8 + 8 * side), 12, &leaders, &leaderCount))
      return Refuse(side ? "side 1's leader list lies outside the section"
                         : "side 0's leader list lies outside the section");
    if (slotCount > 255) return Refuse("a side has more than 255 slots");
    // The lists are used where they lie, so the structs must match the 16-byte slot and 12-byte
    // leader layout. Too many slots are refused, but surplus leaders are just cut at 255: a slot
    // naming one of them reads as unused.
    lists[side] = {reinterpret_cast<UnitPlacement*>(slots), static_cast<int>(slotCount),
                   reinterpret_cast<PlacementLeader*>(leaders),
                   static_cast<int>(std::min<std::uint32_t>(leaderCount, 255))};
  }
  // The reserved slots are found by counting back from side 0's end, which needs seven to exist.
  // Side 1 has no such minimum, so its reserved indices are tested where they are used.
  if (lists[0].slotCount < 7) return Refuse("side 0 has fewer than its 7 reserved slots");
  g_sides[0] = lists[0];
  g_sides[1] = lists[1];
  // Releases the pair from an earlier battle before the pointers are overwritten.
  FreePlacementBackups();
  for (int p = 0; p < 2; ++p) {
    g_backupSlot[p] = static_cast<UnitPlacement*>(AllocGameMemory(16, sizeof(UnitPlacement)));
    g_backupLeader[p] = static_cast<PlacementLeader*>(AllocGameMemory(16, sizeof(PlacementLeader)));
  }
  return true;
}

void FreePlacementBackups() {
  for (int p = 0; p < 2; ++p) {
    FreeGameMemory(g_backupSlot[p]);
    FreeGameMemory(g_backupLeader[p]);
    g_backupSlot[p] = nullptr;
    g_backupLeader[p] = nullptr;
  }
}

// Has to run before WritePlayerPlacement overwrites the entries, or the original unit cannot be
// put back. An unusable slot stores the blank scratch entries.
void SavePlacementBackup(int slot, int side, int player) {
  if (player < 0 || player > 1 || !g_backupSlot[player] || !g_backupLeader[player]) return;
  *g_backupSlot[player] = Slot(side, slot);
  *g_backupLeader[player] = Leader(side, slot);
}

std::uint32_t GetReservedSlotMask() { return g_reservedMask; }

// --- slot queries

int GetPlacementUnitCount(int side) { return Count(side); }
int GetPlacementHeadingIndex(int side, int slot) { return Slot(side, slot).heading; }
float GetPlacementStartX(int side, int slot) { return Slot(side, slot).x * 100.0f; }
float GetPlacementStartZ(int side, int slot) { return Slot(side, slot).z * 100.0f; }
void GetPlacementGoalCell(int side, int slot, std::uint8_t out[2]) {
  const UnitPlacement& s = Slot(side, slot);
  out[0] = s.goalCell[0];
  out[1] = s.goalCell[1];
}
void GetPlacementBaseCell(int side, int slot, std::uint8_t out[2]) {
  const UnitPlacement& s = Slot(side, slot);
  out[0] = s.baseCell[0];
  out[1] = s.baseCell[1];
}
int GetPlacementParentUnit(int side, int slot) { return Slot(side, slot).parent; }
int GetPlacementRole(int side, int slot) { return Slot(side, slot).role; }
int GetPlacementTargetUnit(int side, int slot) { return Slot(side, slot).target; }
int GetPlacementAttackSet(int side, int slot) { return Slot(side, slot).attackSet; }
int GetPlacementAppearance(int side, int slot) { return Slot(side, slot).appearance; }
int GetPlacementBaseLife(int side, int slot) { return Leader(side, slot).baseLife; }
int GetPlacementLeaderUnitType(int side, int slot) { return Leader(side, slot).leaderType; }
int GetPlacementSoldierUnitType(int side, int slot) { return Leader(side, slot).soldierType; }
int GetPlacementMemberCount(int side, int slot) { return Leader(side, slot).memberCount; }
int GetPlacementLeaderClass(int side, int slot) { return Leader(side, slot).leaderClass; }
int GetPlacementKind(int side, int slot) { return Leader(side, slot).kind; }
int GetPlacementBonusRow(int side, int slot) { return Leader(side, slot).bonusRow; }
int GetPlacementMorale(int side, int slot) { return Leader(side, slot).morale * 10; }
bool IsPlacementUsed(int side, int slot) { return Used(side, slot); }
// Only the link to the leader goes. Position, parent and the leader's data remain and the count
// does not change, so other units' indices stay valid and the slot can be filled again.
void ClearPlacementEntry(int side, int slot) { Slot(side, slot).leaderSlot = kNoSlot; }
// Stored in hundreds with the remainder cut toward zero: 1250 is kept as 12 and read back as 1200,
// and -150 as -1.
void SetPlacementPosition(int side, int slot, int x, int z) {
  UnitPlacement& s = Slot(side, slot);
  s.x = static_cast<std::int16_t>(x / 100);
  s.z = static_cast<std::int16_t>(z / 100);
}

int GetPlacementLeaderNameId(int side, int slot) {
  return GetUnitTypeNameId(GetPlacementLeaderUnitType(side, slot));
}
const char* GetPlacementLeaderName(int side, int slot) {
  return GetUnitTypeName(GetPlacementLeaderUnitType(side, slot));
}
int GetPlacementLeaderStanding(int side, int slot) {
  return GetUnitTypeStanding(GetPlacementLeaderUnitType(side, slot));
}
int GetPlacementLeaderWeapon(int side, int slot) {
  return GetUnitTypeWeapon(GetPlacementLeaderUnitType(side, slot));
}
int GetPlacementLeaderVoiceSet(int side, int slot) {
  return GetUnitTypeVoiceSet(GetPlacementLeaderUnitType(side, slot));
}
// A bonus row past the table gives no bonus.
int GetPlacementAttack(int side, int slot) {
  const int row = GetPlacementBonusRow(side, slot);
  const int bonus = row < 8 ? kAttackBonus[row] : 0;
  // The clamp covers the sum: attack 248 with bonus row 2 gives 250, not 256.
  return std::clamp(GetUnitTypeAttack(GetPlacementLeaderUnitType(side, slot)) + bonus, 0, 250);
}
int GetPlacementDefence(int side, int slot) {
  const int row = GetPlacementBonusRow(side, slot);
  const int bonus = row < 8 ? kDefenceBonus[row] : 0;
  return std::clamp(GetUnitTypeDefence(GetPlacementLeaderUnitType(side, slot)) + bonus, 0, 250);
}
int GetPlacementLeaderLevel(int side, int slot) {
  int level = GetUnitTypeLevel(GetPlacementLeaderUnitType(side, slot));
  // Mode 7 adds the group's bonus before the clamp, so a raised level still ends at 19.
  if (Mode() == 7) level += GetUnitGroupLevelBonus(side, slot);
  return std::clamp(level, 0, 19);
}
int GetPlacementSoldierLevel(int side, int slot) {
  int level = GetUnitTypeLevel(GetPlacementSoldierUnitType(side, slot));
  if (Mode() == 7) level += GetUnitGroupLevelBonus(side, slot);
  return std::clamp(level, 0, 19);
}

// An unused slot reads as class 0 and passes this test and the next one, so check IsPlacementUsed
// first where that matters, as the searches below do.
bool IsPlacementOfficerClass(int side, int slot) { return GetPlacementLeaderClass(side, slot) < 5; }
bool IsPlacementUniqueOfficer(int side, int slot) {
  const int c = GetPlacementLeaderClass(side, slot);
  return c == 0 || c == 5;
}
bool IsPlacementDelayed(int side, int slot) {
  const int a = GetPlacementAppearance(side, slot);
  return a == 1 || a == 2 || a == 4;
}
bool IsPlacementEngineType(int side, int slot) {
  const int row = GetPlacementLeaderUnitType(side, slot);
  return row >= 290 && row <= 297;
}

int FindPlacementRoot(int side, int slot) {
  if (!SlotInList(side, slot)) return kNoSlot;
  int s = slot;
  // A root is its own parent. For 5 under 3 under 1, the steps go 5, 3, 1 and stop where the
  // parent equals the slot. The limit of three links ends the walk even if the data forms a loop.
  for (int link = 0; link < 3; ++link) {
    const int parent = GetPlacementParentUnit(side, s);
    if (parent == s) return s;
    s = parent;
  }
  return s;
}

// Tries the slot, then its parent, by class 0 to 4. The grandparent is returned without a class
// check.
int GetPlacementOfficerAncestor(int side, int slot) {
  if (!SlotInList(side, slot)) return kNoSlot;
  if (GetPlacementLeaderClass(side, slot) <= 4) return slot;
  const int parent = GetPlacementParentUnit(side, slot);
  if (GetPlacementLeaderClass(side, parent) <= 4) return parent;
  return GetPlacementParentUnit(side, parent);
}

// The slot counts as its own descendant, as the game has it.
bool IsPlacementDescendant(int side, int slot, int a) {
  const int parent = GetPlacementParentUnit(side, slot);
  return a == slot || a == parent || a == GetPlacementParentUnit(side, parent);
}

int CountRootUnits(int side) {
  int n = 0;
  // Judged by the parent link alone, so a cleared slot that is its own parent still counts.
  for (int s = 0; s < Count(side); ++s) n += GetPlacementParentUnit(side, s) == s;
  return n;
}

int FindPlacementByLeaderType(int side, int row) {
  for (int s = 0; s < Count(side); ++s)
    if (Used(side, s) && GetPlacementLeaderUnitType(side, s) == row) return s;
  return kNoSlot;
}

int FindPlacementByLeaderNameId(int side, int nameId) {
  for (int s = 0; s < Count(side); ++s)
    if (Used(side, s) && GetPlacementLeaderNameId(side, s) == nameId) return s;
  return kNoSlot;
}

int FindFirstActiveUnit(int side) {
  for (int s = 0; s < Count(side); ++s)
    if (Used(side, s) && IsUnitOnField(side, s)) return s;
  return kNoSlot;
}

int FindFirstActiveOfficerUnit(int side) {
  const int scanned = ListedByte(side) & 0xF;
  for (int s = 0; s < scanned; ++s)
    if (Used(side, s) && GetPlacementLeaderClass(side, s) <= 1 && IsUnitOnField(side, s)) return s;
  return kNoSlot;
}

int CountListedOfficers(int side) {
  const int scanned = ListedByte(side) & 0xF;
  int n = 0;
  for (int s = 0; s < scanned; ++s) n += Used(side, s) && GetPlacementLeaderClass(side, s) <= 1;
  // The table's high four bits cap the result, so it can be lower than the number of officers
  // found in the scanned slots.
  return std::min(n, ListedByte(side) >> 4);
}

int GetListedOfficerSlot(int side, int n) {
  const int scanned = ListedByte(side) & 0xF;
  // n counts from 0 and drops only when a slot passes the earlier tests, thanks to the
  // short-circuit. If slots 0, 2 and 3 qualify, n = 1 returns 2.
  for (int s = 0; s < scanned; ++s)
    if (Used(side, s) && GetPlacementLeaderClass(side, s) <= 1 && n-- == 0) return s;
  return kNoSlot;
}

int GetVolunteerUnitIndex() { return Count(0) - 1; }
int GetRivalUnitIndex() { return Count(1) - 1; }
// Guard slots are the third and second from the end, one per player. On an empty side these index
// helpers go negative, which the slot lookup treats as unusable.
int GetPlayerGuardSlot(int p) { return Count(GetPlayerSide(p)) - 3 + p; }

// Players and bodyguards, classes 0 and 5, keep their class. An unused slot also reads as 0, so
// nothing is written for it.
void SetPlacementLeaderClassIfOfficer(int side, int slot, int leaderClass) {
  if (!IsPlacementUniqueOfficer(side, slot))
    Leader(side, slot).leaderClass = static_cast<std::uint8_t>(leaderClass);
}

// --- edits

bool IsOfficerPlacedInStage(int row) {
  // The last seven slots of either side are skipped, so an officer seated in a reserved slot does
  // not count as placed by the stage.
  for (int side = 0; side < 2; ++side)
    for (int s = 0; s < Count(side) - 7; ++s)
      if (Used(side, s) && GetPlacementLeaderUnitType(side, s) == row) return true;
  return false;
}

// Lists unlocked officers of the kingdom in rising row order, leaving out those the stage already
// fields. It stops at 14, the size the callers' arrays have.
int ListKingdomOfficers(int kingdom, int out[14]) {
  int n = 0;
  for (int o = 0; o < kPlayableOfficers && n < 14; ++o)
    if (IsOfficerUnlocked(o) && GetOfficerKingdom(o) == kingdom && !IsOfficerPlacedInStage(o))
      out[n++] = o;
  return n;
}

// Two kingdom numbers share each group, such as 2 and 5 in group 0. The groups are the numbers
// ListKingdomOfficers expects, and -1 means the side gets no inserted officer.
int GetSideKingdomGroup(int side) {
  switch (GetSideKingdom(side)) {
    case 2:
    case 5:
      return 0;
    case 3:
    case 6:
      return 1;
    case 4:
    case 7:
      return 2;
    default:
      return -1;
  }
}

// Replaces side 0's placeholder leaders, three consecutive type rows that stand for kingdom groups
// 0 to 2, with officers drawn from that group. On resume the saved rows are used and nothing is
// drawn.
void SubstituteRandomOfficers() {
  int lists[3][14];
  int counts[3];
  for (int k = 0; k < 3; ++k) counts[k] = ListKingdomOfficers(k, lists[k]);
  const int firstPlaceholder = GetFirstEditOfficerUnitTypeRow();
  const bool resuming = IsBattleResumePending();
  int k = 0;
  for (int s = 0; s < Count(0); ++s) {
    const int kingdom = GetPlacementLeaderUnitType(0, s) - firstPlaceholder;
    if (!Used(0, s) || kingdom < 0 || kingdom > 2) continue;
    int row;
    if (resuming) {
      row = GetSavedSubstitute(k);
    } else if (counts[kingdom] == 0) {
      row = kNoSubstitute;
      SetSavedSubstitute(k, row);
    } else {
      const int i = RandBelow(counts[kingdom]);
      row = lists[kingdom][i];
      SetSavedSubstitute(k, row);
      // Closes the gap so an officer is not drawn twice: from {5, 9, 13} with i = 1 the list
      // becomes {5, 13} and the count 2.
      std::copy(lists[kingdom] + i + 1, lists[kingdom] + counts[kingdom], lists[kingdom] + i);
      --counts[kingdom];
    }
    // Counts placeholders, not successful draws. Since a failed draw is saved too, the k-th
    // placeholder finds its own entry again on resume.
    ++k;
    // No officer to draw, or a saved one that is not playable: the unit stays out.
    if (row >= kPlayableOfficers)
      ClearPlacementEntry(0, s);
    else
      SetLeaderType(0, s, row);
  }
}

int TakeReservedPlayerSlot(int p, int side) {
  // The force byte is the battle record's kingdom byte; the table's rows past 8 are unused.
  const int force = GetPlayerKingdom(p);
  int r = force >= 0 && force < 12 ? kReservedByForce[force] : 0;
  // On a 20-slot side two players of kingdom 3 get slots 16 and 13: number 3 is taken, and (3 + 1)
  // % 4 gives 0. One step is enough while the two players take one slot apiece.
  if (g_reservedMask & (1u << r)) r = (r + 1) % 4;
  g_reservedMask |= 1u << r;
  const int slot = Count(side) - kReservedOffset[r] - 1;
  return SlotInList(side, slot) ? slot : kNoSlot;
}

// Chooses the slot and backs it up, but does not store it: the caller has to set the player's unit
// index before WritePlayerPlacement can use it. A placeholder unit comes first, then the unit the
// officer already leads, then a reserved slot.
int AssignPlayerSlot(int p) {
  if (p < 0 || p > 1) return kNoSlot;
  const int placeholder = GetLastEditOfficerUnitTypeRow();
  const int officer = GetPlayerOfficerUnitTypeRow(p);
  int side = GetPlayerSide(p);
  int slot = kNoSlot;
  if (p == 0 && FindPlacementByLeaderType(0, placeholder) != kNoSlot) {
    side = 0;
    slot = FindPlacementByLeaderType(0, placeholder);
    if (officer < kPlayableOfficers) {
      // The player takes the placeholder, so the stage's own unit of the same officer is emptied
      // to keep him from appearing twice.
      const int own = FindPlacementByLeaderType(0, officer);
      if (own != kNoSlot) ClearPlacementEntry(0, own);
    }
  } else if (p == 1 && Mode() == 6 && FindPlacementByLeaderType(1, placeholder) != kNoSlot) {
    side = 1;
    slot = FindPlacementByLeaderType(1, placeholder);
  } else {
    // A versus stage without player 2's placeholder still seats player 2 on side 1.
    if (p == 1 && Mode() == 6) side = 1;
    slot = FindPlacementByLeaderType(side, officer);
    if (slot == kNoSlot) {
      slot = TakeReservedPlayerSlot(p, side);
    } else if (GetPlacementAppearance(side, slot) == 1) {
      // Appearance 1 keeps the officer's unit but starts it at the reserved slot's position.
      // Appearance 4 below gives the unit up for the reserved slot itself.
      const int reserved = TakeReservedPlayerSlot(p, side);
      if (reserved != kNoSlot) CopyPosition(Slot(side, slot), Slot(side, reserved));
    } else if (GetPlacementAppearance(side, slot) == 4) {
      slot = TakeReservedPlayerSlot(p, side);
    }
  }
  SavePlacementBackup(slot, side, p);
  return slot;
}

// Needs the player's side and unit index to be set. Role, target and appearance become 0, so the
// unit is present from the start. Mode 6 adds 100 life, turning 230 into 330. Parent and position
// stay as the slot had them.
void WritePlayerPlacement(int p) {
  const int side = GetPlayerSide(p);
  const int slot = GetPlayerUnitIndex(p);
  UnitPlacement& s = Slot(side, slot);
  s.target = 0;
  s.role = 0;
  s.appearance = 0;
  PlacementLeader& l = Leader(side, slot);
  l.baseLife = static_cast<std::uint16_t>(GetPlayerLifeStat(p) + (Mode() == 6 ? 100 : 0));
  l.leaderType = l.soldierType = static_cast<std::uint16_t>(GetPlayerUnitTypeRow(p));
  l.memberCount = 1;
  l.leaderClass = 0;
  l.kind = 0;
  l.bonusRow = 0;
}

// Run after WritePlayerPlacement and after any move of the player, since position, parent and
// target are copied from the player's slot. Role 3 with the player as target ties the guard to
// that unit.
void WritePlayerGuardPlacement(int p, int guardRow) {
  const int slot = GetPlayerGuardUnitIndex(p);
  const int player = GetPlayerUnitIndex(p);
  UnitPlacement& s = Slot(0, slot);
  s.parent = s.target = static_cast<std::uint8_t>(player);
  s.role = 3;
  CopyPosition(s, Slot(0, player));
  PlacementLeader& l = Leader(0, slot);
  l.leaderType = l.soldierType = static_cast<std::uint16_t>(guardRow);
  l.leaderClass = 5;
  l.bonusRow = 0;
  RefreshPlayerGuardPlacement(p);
}

// Rewrites only what depends on the surviving guards, so it can be repeated without moving the
// unit or changing its orders.
void RefreshPlayerGuardPlacement(int p) {
  PlacementLeader& l = Leader(0, GetPlayerGuardUnitIndex(p));
  l.baseLife = static_cast<std::uint16_t>(GetPlayerGuardBaseLife(p));
  l.memberCount = static_cast<std::uint8_t>(GetPlayerGuardsAlive(p));
  l.kind = static_cast<std::uint8_t>(GetPlayerGuardPlacementKind(p));
}

void ApplyStageSpecificSetUp() {
  // Players must be seated beforehand: stages 17 and 87 move them by their unit index, and 91 and
  // 92 exclude their officers from the draw.
  switch (GetCurrentStageId()) {
    case 17:
      SetUpStage17();
      break;
    case 87:
      SetUpStage87();
      break;
    case 91:
      SetUpStage91();
      break;
    case 92: {
      std::vector<bool> used = PlayersRows();
      DrawStageOfficers({1, 2}, used);
      break;
    }
    case 93:
      SetUpStage93();
      break;
    case 94:
      SetUpStage94();
      break;
    case 95:
      SetUpStage95();
      break;
    default:
      break;
  }
}

// Empties the last seven slots of side 0 but for the active players' units and their guard slots.
// The volunteer's slot is emptied too, so this belongs before InsertVolunteerOrRival, which fills
// it again.
void ClearUnusedReservedSlots() {
  if (VersusOrChallenge()) return;
  for (int s = std::max(0, Count(0) - 7); s < Count(0); ++s) {
    bool kept = false;
    for (int p = 0; p < 2; ++p)
      kept |= Active(p) && (s == GetPlayerUnitIndex(p) || s == GetPlayerGuardSlot(p));
    if (!kept) ClearPlacementEntry(0, s);
  }
}

void RetargetPlayerSlots() {
  if (VersusOrChallenge()) return;
  for (int p = 0; p < 2; ++p)
    if (Active(p)) RetargetTakenSlot(0, GetPlayerUnitIndex(p));
}

void RetargetTakenSlot(int side, int a) {
  if (!ValidSide(side)) return;
  const int other = 1 - side;
  int b = kNoSlot;
  // First choice for b is a listed class 1 officer who is not delayed; the next loop accepts any
  // unit present at the start that is neither class 0 nor 5.
  for (int s = 0; s < (ListedByte(other) & 0xF) && b == kNoSlot; ++s)
    if (Used(other, s) && GetPlacementLeaderClass(other, s) == 1 && !IsPlacementDelayed(other, s))
      b = s;
  for (int s = 0; s < Count(other) && b == kNoSlot; ++s)
    if (Used(other, s) && PresentAtStart(GetPlacementAppearance(other, s)) &&
        NotUniqueClass(GetPlacementLeaderClass(other, s)))
      b = s;

  const int c = FindPlacementRoot(side, a);
  auto candidate = [&](int s) {
    return s != a && Used(side, s) && PresentAtStart(GetPlacementAppearance(side, s)) &&
           NotUniqueClass(GetPlacementLeaderClass(side, s));
  };
  int d = kNoSlot;
  for (int s = 0; s < Count(side) && d == kNoSlot; ++s)
    if (candidate(s) && FindPlacementRoot(side, s) == c) d = s;
  for (int s = 0; s < Count(side) && d == kNoSlot; ++s)
    if (candidate(s)) d = s;
  if (d == kNoSlot) d = GetPlayerUnitIndex(0);

  for (int s = 0; s < Count(side); ++s) {
    UnitPlacement& u = g_sides[side].slots[s];
    // Role 3 targets a unit of its own side. If unit 4 followed a = 2, it now gets role 1 and b as
    // its target, an index on the opposing side.
    if (s != a && Used(side, s) && u.role == 3 && u.target == a &&
        NotUniqueClass(GetPlacementLeaderClass(side, s))) {
      u.target = static_cast<std::uint8_t>(b);
      u.role = 1;
    }
  }
  for (int s = 0; s < Count(other); ++s) {
    UnitPlacement& u = g_sides[other].slots[s];
    // Here role 3 is left out: its target is an index on the opposing units' own side and matches
    // a only by chance.
    if (Used(other, s) && u.role != 3 && u.target == a &&
        NotUniqueClass(GetPlacementLeaderClass(other, s)))
      u.target = static_cast<std::uint8_t>(d);
  }
}

int PickVolunteerOfficer() {
  if (g_BattleFlags & BATTLE_SPLIT_SCREEN) return kNoInsertedOfficer;
  // The inserted officer becomes another root unit, so nobody is added once the side has ten. The
  // rival check uses the same limit.
  if (CountRootUnits(0) > 9) return kNoInsertedOfficer;
  return PickInsertedOfficer(0, true);
}

int PickRivalOfficer() {
  if (CountRootUnits(1) >= 10) return kNoInsertedOfficer;
  return PickInsertedOfficer(1, false);
}

void InsertVolunteerOrRival() {
  int volunteer = kNoInsertedOfficer;
  int rival = kNoInsertedOfficer;
  if (IsBattleResumePending()) {
    // A saved number of kPlayableOfficers or more means that nobody had come.
    if (GetSavedVolunteerId() < kPlayableOfficers) volunteer = GetSavedVolunteerId();
    if (GetSavedRivalId() < kPlayableOfficers) rival = GetSavedRivalId();
  } else {
    // Stores "nobody" before anything is decided, so the early return below and a failed pick
    // leave a value that resume reads correctly.
    SetSavedVolunteerId(kPlayableOfficers);
    SetSavedRivalId(kPlayableOfficers);
    if (IsNoInsertionStage(GetCurrentStageId())) {
      ClearPlacementEntry(0, GetVolunteerUnitIndex());
      return;
    }
    volunteer = PickVolunteerOfficer();
    rival = PickRivalOfficer();
    // Both would come: one draw of 100 keeps one of them, as the game has it.
    if (volunteer != kNoInsertedOfficer && rival != kNoInsertedOfficer) {
      // Draws 0 to 49 keep the rival, 50 to 99 the volunteer. The survivor is saved after this, so
      // resume does not bring both.
      if (RandBelow(100) < 50)
        volunteer = kNoInsertedOfficer;
      else
        rival = kNoInsertedOfficer;
    }
    if (volunteer != kNoInsertedOfficer) SetSavedVolunteerId(volunteer);
    if (rival != kNoInsertedOfficer) SetSavedRivalId(rival);
  }
  if (volunteer == kNoInsertedOfficer) {
    ClearPlacementEntry(0, GetVolunteerUnitIndex());
  } else {
    std::uint8_t base[2];
    // The volunteer shares the base cell of the first player's unit, while the rival below takes
    // that of side 1's slot 0.
    GetPlacementBaseCell(0, GetPlayerUnitIndex(0), base);
    WriteInsertedOfficer(0, GetVolunteerUnitIndex(), volunteer, kVolunteerRole, 55, base);
    DebugLog("義勇武将 %s\n", GetUnitTypeName(volunteer));
  }
  if (rival != kNoInsertedOfficer) {
    std::uint8_t base[2];
    GetPlacementBaseCell(1, 0, base);
    WriteInsertedOfficer(1, GetRivalUnitIndex(), rival, kRivalRole, 13, base);
    DebugLog("好敵手武将 %s\n", GetUnitTypeName(rival));
  }
}

namespace {

std::uint8_t* g_unitSection = nullptr;
std::size_t g_unitSectionBytes = 0;

}  // namespace

std::uint8_t* GetScenarioUnitSection() { return g_unitSection; }
std::size_t GetScenarioUnitSectionSize() { return g_unitSectionBytes; }
// Stores the pointer without copying, so the buffer must stay alive and writable as long as the
// placement is in use. A null section forces size 0, and InitPlacement then refuses it.
void SetScenarioUnitSection(std::uint8_t* section, std::size_t size) {
  g_unitSection = section;
  g_unitSectionBytes = section ? size : 0;
}
