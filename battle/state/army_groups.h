// The army groups: every root placement founds a group on its side and the units below it
// belong to that group. A group has a commanding unit, a morale (shown in hundreds), the
// times it appeared and was routed, the enemy groups it has met and a short history of
// samples. Once per battle tick the update applies the pending morale changes and hands
// command on when the commanding unit falls. The array is also the suspend block's layout.
#pragma once
#include <cstddef>
#include <cstdint>

struct UnitRecord;

inline constexpr int kArmyGroupsPerSide = 10;
inline constexpr int kGroupHistorySamples = 182;
inline constexpr int kGroupMembers = 11;
inline constexpr std::int32_t kGroupNever = 324001;  // a time not (yet) reached

inline constexpr std::uint8_t kGroupInUse = 0x01;
inline constexpr std::uint8_t kGroupOnField = 0x02;
inline constexpr std::uint8_t kGroupRouted = 0x04;
inline constexpr std::uint8_t kGroupWaiting = 0x08;
inline constexpr std::uint8_t kGroupScenario10 = 0x10;
inline constexpr std::uint8_t kGroupScenario20 = 0x20;  // clears itself 5400 ticks later
inline constexpr std::uint8_t kGroupExcluded = 0x40;    // out of messages, encounters, picks

struct ArmyGroup {
  std::uint16_t history[kGroupHistorySamples];  // bits 0..13 the value; 14..15 survive a reset
  std::uint8_t flags;
  std::uint8_t colour;
  std::uint8_t rootUnit;        // 255 none
  std::uint8_t commandingUnit;  // 255 none
  std::int32_t helpCounter;     // 0: a call may be posted
  std::int32_t flag20Counter;
  std::int32_t appearTime;  // battle ticks; 0 present from the start
  std::int32_t routTime;
  std::int32_t reappearTime;
  std::int32_t secondRoutTime;
  std::int16_t pendingMorale;   // defeats
  std::int16_t pendingMorale2;  // scenario actions
  std::int16_t morale;          // 1..899
  std::uint16_t metGroups;      // bit per enemy group
  std::uint16_t engagedGroups;  // this tick
  std::uint16_t reserved;
  std::uint8_t members[kGroupMembers];  // officer-class units, 255 after the last
  std::int8_t levelBonus;               // 0..6
};
static_assert(sizeof(ArmyGroup) == 416);
static_assert(offsetof(ArmyGroup, flags) == 364 && offsetof(ArmyGroup, colour) == 365);
static_assert(offsetof(ArmyGroup, rootUnit) == 366 && offsetof(ArmyGroup, commandingUnit) == 367);
static_assert(offsetof(ArmyGroup, helpCounter) == 368 && offsetof(ArmyGroup, flag20Counter) == 372);
static_assert(offsetof(ArmyGroup, appearTime) == 376 && offsetof(ArmyGroup, routTime) == 380);
static_assert(offsetof(ArmyGroup, reappearTime) == 384 &&
              offsetof(ArmyGroup, secondRoutTime) == 388);
static_assert(offsetof(ArmyGroup, pendingMorale) == 392 &&
              offsetof(ArmyGroup, pendingMorale2) == 394);
static_assert(offsetof(ArmyGroup, morale) == 396 && offsetof(ArmyGroup, metGroups) == 398);
static_assert(offsetof(ArmyGroup, engagedGroups) == 400 && offsetof(ArmyGroup, reserved) == 402);
static_assert(offsetof(ArmyGroup, members) == 404 && offsetof(ArmyGroup, levelBonus) == 415);

inline constexpr int kArmyGroupsSaveOffset = 2092;  // in the suspend block, 8320 bytes
inline constexpr std::size_t kArmyGroupsSaveBytes = 2 * kArmyGroupsPerSide * sizeof(ArmyGroup);

// Side 0's ten first.
extern ArmyGroup g_ArmyGroups[2][kArmyGroupsPerSide];
// Group (side, group); null outside 0..1 x 0..9.
ArmyGroup* GetArmyGroup(int side, int group);

// --- set-up
void ResetArmyGroups();
void BuildArmyGroups();
// One game-memory block of per-group unit lists (a count byte, then the units whose root is
// the group's root, in placement order). When the block cannot be had every list is empty.
void BuildGroupMemberLists();
void FreeGroupMemberLists();
const std::uint8_t* GetGroupUnitList(int side, int group);  // null: no list
// block: the session part of a suspend block; the array sits at kArmyGroupsSaveOffset.
void SaveArmyGroups(std::uint8_t* block);
void RestoreArmyGroupHistory(const std::uint8_t* block);

// --- reads (side, group); out-of-range groups answer as unused
int GetArmyGroupColour(int side, int group);
int GetGroupLeaderUnit(int side, int group);
int GetGroupCommanderUnit(int side, int group);
int GetGroupAppearTime(int side, int group);
int GetGroupRoutTime(int side, int group);
int GetGroupReappearTime(int side, int group);
int GetGroupSecondRoutTime(int side, int group);
int GetGroupMorale(int side, int group);
int GetGroupHistorySample(int side, int group, int n);
// Value bits of sample n; the top two bits stay.
void SetGroupHistorySample(int side, int group, int n, int value);
int CountArmyGroupMembers(int side, int group);
int GetArmyGroupMember(int side, int group, int n);  // 255 past the list
int GetArmyGroupLevelBonus(int side, int group);
int IsGroupInUse(int side, int group);
int GetGroupActiveFlag(int side, int group);
int IsGroupRouted(int side, int group);
int GetGroupFlag10(int side, int group);
int IsGroupExcludedFromEvents(int side, int group);
bool IsGroupLedByPlayer(int side, int group);
int GetGroupCommanderNameId(int side, int group);
const char* GetGroupCommanderName(int side, int group);
int CountGroupOfficerTypes(int side, int group);
// The group whose root is the unit's root; 99 (no group) when it founded none.
int FindArmyGroupOfUnit(int side, int unit);
// The unit commands its group.
bool IsUnitGroupCommander(const UnitRecord* unit);
// Level bonus of the unit's group, 0 without one.
int GetUnitGroupLevelBonus(int side, int unit);

// --- writes
void AddArmyGroupPendingMorale(int side, int group, int delta);
void AddGroupMoraleDelta(int side, int group, int delta);
void SetArmyGroupLevelBonus(int side, int group, int bonus);
void SetArmyGroupFlags(int side, int group, int flags);
void RoutArmyGroup(int side, int group);
void ActivateArmyGroup(int side, int group, bool stamp);
void CopyGroupHistorySample(int side, int group, int fromSide, int fromGroup);
void ReassignGroupCommander(int side, int group);
// Two units fight: the side-1 group is marked engaged by the side-0 group, and met once.
void RecordGroupContact(const UnitRecord* unit0, const UnitRecord* unit1);

// --- counts
int CountGroupsInUse(int side);
int CountGroupsStanding(int side);              // in use and not routed
int CountGroupEngagers(int group);              // side-0 groups on the field engaging side-1 group
int SumGroupMemberCounts(int side, int group);  // at most 256
int CountGroupOfficers(int side, int group);
int GetGroupOfficer(int side, int group, int n);
int FindActiveGroupUnit(int side, int group);  // 255: none

// --- the battle tick
void CheckGroupCommanderFall(int side, int unit);
void UpdateArmyGroupCommand();
