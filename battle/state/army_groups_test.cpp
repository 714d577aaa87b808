/*
 * Drives the army groups through small two-sided placements and reads the outcome from the group
 * array and from the message ring. Build installs a placement, gives the undelayed units members
 * and only then builds the groups, because the choice of a commander depends on who is on the
 * field. Tick sets the battle clock and runs one command update, so a case can jump to the time it
 * needs. Groups, units, flags and random seed are shared by the whole process, so the fixture
 * resets state on both sides of a case and checks that the heap blocks came back.
 */
#include "battle/state/army_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/state/battle_session.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/unit_setup.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "save/save_record.h"

namespace {

// Sixty plain type rows whose colour is the row number modulo 7, so a group's colour can be worked
// out from a unit type: type 10 gives 3.
std::vector<UnitTypeRecord> ColouredRows() {
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(60);
  for (int r = 0; r < 60; ++r) rows[r].colour = static_cast<std::uint8_t>(r % 7);
  return rows;
}

// Messages waiting in the battle message ring whose code, masked, is code.
int Posted(std::uint32_t code, std::uint32_t mask = 0xFFFFFFFFu) {
  // Empty slots hold -1 and are skipped before masking; under the mask 0xFF a -1 would otherwise
  // read as code 255. Posted messages stay in the ring from tick to tick here, so the counts in a
  // test add up.
  int n = 0;
  for (int slot = 0; slot < kMessageRingSlots; ++slot) {
    const std::int32_t e = GetMessageRingEntry(slot);
    if (e != -1 && (static_cast<std::uint32_t>(e) & mask) == code) ++n;
  }
  return n;
}
// Code 15 in the low byte, then one byte each for side, group and direction: (1, 1, 1) gives
// 0x0101010F.
std::uint32_t MoraleCode(int side, int group, int rising) {
  return 15u | static_cast<std::uint32_t>(side) << 8 | static_cast<std::uint32_t>(group) << 16 |
         static_cast<std::uint32_t>(rising) << 24;
}
// The leader-fallen message of (side, unit).
std::uint32_t FallenCode(int side, int unit) {
  // The two sides use different codes and swap the unit byte with a 255 filler: (0, 0) gives
  // 0x00FF0006 and (1, 1) gives 0x0001FF07.
  return side == 0 ? 6u | static_cast<std::uint32_t>(unit) << 8 | 255u << 16
                   : 7u | 255u << 8 | static_cast<std::uint32_t>(unit) << 16;
}
constexpr std::uint32_t kEngagedUnit0 = 14u;  // unit 0 engaged
// Both groups share one byte, side 0's in the high nibble: (0, 1) gives 0x0110. The tests compare
// under 0xFFFF, leaving out the message's upper half.
std::uint32_t ClashCode(int g0, int g1) {
  return 16u | static_cast<std::uint32_t>(g0 * 16 + g1) << 8;
}

class ArmyGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    // The baseline for the leak check in TearDown, so it must be read before a test allocates
    // anything.
    heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);
    Reset();
    RecordStandInCalls(true);
    // Side 0: group 0 = 0 and 1; group 1 = delayed root 2 over 3..6 (3 below 4); group 2 =
    // root 7 of class 6 with a class-7 unit 8. Side 1: group 0 = 0 (390), group 1 = 1, 2 (400).
    s0.Add(-1, 10, 1, 0, 10);
    s0.Add(0, 11);
    s0.Add(-1, 12, 2, 1);
    // Unit 3 names unit 4 as its parent before unit 4 is added, so the build has to cope with a
    // parent that comes later in the placement.
    s0.Add(4, 12);
    s0.Add(2, 12);
    // Unit 5 is delayed like its root 2. That leaves 3, 4 and 6 as the units of group 1 that get
    // members.
    s0.Add(2, 12, 2, 2);
    s0.Add(2, 13);
    s0.Add(-1, 14, 6);
    s0.Add(7, 15, 7);
    // The last argument is the morale in tens: 39 becomes 390.
    s1.Add(-1, 20, 1, 0, 39);
    s1.Add(-1, 21, 2, 0, 40);
    s1.Add(1, 22);
  }
  void TearDown() override {
    RecordStandInCalls(false);
    // Lists and backups have to be released before the free bytes are compared at the end, or
    // their blocks would count as lost.
    FreeGroupMemberLists();
    FreePlacementBackups();
    Reset();
    EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFree) << "blocks given back";
  }
  static void Reset() {
    ShutdownBattleMessages();
    ResetScenarioRuntime();
    ClearStandIns();
    ResetUnitsBattleState();
    g_BattleFlags = 0;
    GameSrand(1);
  }

  // Installs the placement, puts every unit but the delayed ones on the field and builds.
  void Build(int difficulty = 0) {
    // A failing ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(section.Install(s0, s1));
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < GetPlacementUnitCount(side); ++i)
        if (!IsPlacementDelayed(side, i)) GetUnitRecord(side, i)->memberCount = 5;
    // Side 1's starting morale depends on the difficulty, so it must be set before
    // BuildArmyGroups.
    SetBattleDifficulty(difficulty);
    ResetArmyGroups();
    BuildArmyGroups();
    AssignUnitGroups();
  }

  void Tick(int t) {
    SetBattleElapsedFrames(t);
    UpdateArmyGroupCommand();
  }

  std::uint64_t heapFree = 0;
  unit_type_testing::TestUnitTypeTable table{ColouredRows()};
  placement_testing::Side s0, s1;
  placement_testing::Section section;
};

// Checks the groups as first built, then the member lists, then the lists when memory has run out.
TEST_F(ArmyGroups, BuiltFromTheRootPlacements) {
  Build();
  EXPECT_EQ(CountGroupsInUse(0), 3);
  EXPECT_EQ(CountGroupsInUse(1), 2);
  EXPECT_FALSE(IsGroupInUse(0, 3));

  const ArmyGroup& g0 = *GetArmyGroup(0, 0);
  EXPECT_EQ(g0.flags, kGroupInUse | kGroupOnField);
  EXPECT_EQ(g0.commandingUnit, 0);
  EXPECT_EQ(g0.appearTime, 0);
  EXPECT_EQ(g0.routTime, kGroupNever);
  EXPECT_EQ(g0.morale, 100);
  EXPECT_EQ(g0.colour, 10 % 7);

  // The delayed root hands command to its last child of its type that is on the field.
  const ArmyGroup& g1 = *GetArmyGroup(0, 1);
  EXPECT_EQ(g1.rootUnit, 2);
  // The children of root 2 are 4, 5 and 6. Unit 6 has type 13 instead of 12 and unit 5 is delayed,
  // which leaves 4; unit 3 is a child of 4, not of the root.
  EXPECT_EQ(g1.commandingUnit, 4);
  EXPECT_EQ(g1.flags, kGroupInUse | kGroupOnField);
  // The group is on the field through its commander, yet has no appear time while its root is
  // still delayed.
  EXPECT_EQ(g1.appearTime, kGroupNever);
  EXPECT_TRUE(IsUnitGroupCommander(GetUnitRecord(0, 4)));
  EXPECT_FALSE(IsUnitGroupCommander(GetUnitRecord(0, 2)));
  EXPECT_EQ(CountArmyGroupMembers(0, 1), 5);
  EXPECT_EQ(GetArmyGroupMember(0, 1, 4), 6);
  // Types 12 and 13.
  EXPECT_EQ(CountGroupOfficerTypes(0, 1), 2);
  EXPECT_EQ(FindArmyGroupOfUnit(0, 3), 1);

  const ArmyGroup& g2 = *GetArmyGroup(0, 2);
  EXPECT_TRUE(IsGroupExcludedFromEvents(0, 2));
  EXPECT_EQ(CountArmyGroupMembers(0, 2), 0) << "classes 6 and 7 are not listed";
  EXPECT_EQ(g2.members[0], 255);
  EXPECT_EQ(GetUnitGroupAt(0, 8), 2);

  EXPECT_EQ(GetGroupMorale(1, 0), 390);
  EXPECT_EQ(GetGroupMorale(1, 1), 400);

  BuildGroupMemberLists();
  const std::uint8_t* list = GetGroupUnitList(0, 1);
  ASSERT_NE(list, nullptr);
  // The first byte is the count 5, then the units in placement order, with the delayed 2 and 5
  // included.
  EXPECT_EQ(std::vector<int>(list, list + 6), (std::vector<int>{5, 2, 3, 4, 5, 6}));
  list = GetGroupUnitList(0, 2);
  // Units 7 and 8 are in this list although the group's members array leaves them out.
  EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{2, 7, 8}));
  EXPECT_EQ(GetGroupUnitList(0, 3), nullptr);
  EXPECT_EQ(SumGroupMemberCounts(0, 1), 5 * 3) << "the delayed units have no members yet";
  // Root 2 has no members yet, so the search moves on to 3. Once 3 is a player's unit it is passed
  // over as well and 4 is the answer.
  EXPECT_EQ(FindActiveGroupUnit(0, 1), 3);
  SetPlayerUnit(0, GetUnitRecord(0, 3));
  EXPECT_EQ(FindActiveGroupUnit(0, 1), 4);
  // Only unit 6, of type 13, differs from the root's type 12.
  EXPECT_EQ(CountGroupOfficers(0, 1), 1);
  EXPECT_EQ(GetGroupOfficer(0, 1, 0), 6);
  EXPECT_EQ(GetGroupOfficer(0, 1, 5), 2) << "past the list: the first member";

  // Without memory for the block every group has no list.
  FreeGroupMemberLists();
  // Memory is taken in 1 MiB pieces until that fails, then in 16-byte pieces, so that no gap is
  // left to hold the list block.
  std::vector<void*> filler;
  while (void* p = AllocGameMemory(16, 1u << 20)) filler.push_back(p);
  while (void* p = AllocGameMemory(16, 16)) filler.push_back(p);
  BuildGroupMemberLists();
  for (int g = 0; g < kArmyGroupsPerSide; ++g) EXPECT_EQ(GetGroupUnitList(0, g), nullptr);
  // The filler has to go back too, or TearDown would report it as lost.
  for (void* p : filler) FreeGameMemory(p);
}

// The member officers are those whose leader type differs from the root's, whichever unit
// commands now: here command has passed to a unit of another type than the root's.
TEST_F(ArmyGroups, MemberOfficersDifferFromTheRootsTypeWhoeverCommands) {
  // Drops the fixture's placement for one group on side 0 and an empty side 1.
  s0 = {};
  s1 = {};
  s0.Add(-1, 1, 7);  // 0: the root, led by a captain: not listed
  s0.Add(0, 2);      // 1
  s0.Add(0, 1);      // 2
  s0.Add(0, 2);      // 3: commands
  s0.Add(0, 4, 6);   // 4: not listed either
  s0.Add(0, 3);      // 5
  s0.Add(0, 1);      // 6
  Build();
  ASSERT_EQ(CountArmyGroupMembers(0, 0), 5);
  GetArmyGroup(0, 0)->commandingUnit = 3;
  ASSERT_EQ(GetGroupCommanderUnit(0, 0), 3);
  ASSERT_EQ(CountGroupOfficers(0, 0), 3);
  // Measured against commander 3's type 2 the officers would be 2, 5 and 6, which is also three
  // units. The count above cannot tell the two rules apart; this list can.
  std::vector<int> officers;
  for (int n = 0; n < 3; ++n) officers.push_back(GetGroupOfficer(0, 0, n));
  EXPECT_EQ(officers, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(GetGroupOfficer(0, 0, 3), 1) << "past the list: the first member";
  // One that leaves play or has not entered yet is not counted.
  SetUnitRemoved(GetUnitRecord(0, 5), true);
  GetUnitRecord(0, 3)->memberCount = 0;
  // Of 1, 3 and 5, unit 5 is removed and unit 3 has no members, so 1 remains.
  EXPECT_EQ(CountGroupOfficers(0, 0), 1);
  EXPECT_EQ(GetGroupOfficer(0, 0, 0), 1);
}

TEST_F(ArmyGroups, PlayerGroupsTakeTheKingdomColour) {
  g_ActivePlayerMask = 1;
  GetPlayerBattleRecord(0).unitIndex = 0;
  GetPlayerBattleRecord(0).kingdom = 7;
  Build();
  EXPECT_EQ(GetArmyGroupColour(0, 0), 3);
  // The player's unit 0 commands group 0, while group 1 is under unit 4.
  EXPECT_TRUE(IsGroupLedByPlayer(0, 0));
  EXPECT_FALSE(IsGroupLedByPlayer(0, 1));
}

TEST_F(ArmyGroups, SideOneMoraleByDifficulty) {
  for (int d = 0; d < 4; ++d) {
    SCOPED_TRACE(d);
    // Per difficulty, the width of the random part and the fixed bonus. A draw of 16384 with width
    // 100 adds 50, so group 0 would start at 440 on difficulty 1 and at 490 on difficulty 2.
    const int span[4] = {0, 100, 100, 0}, bonus[4] = {0, 0, 50, 0};
    GameSrand(5);
    const int r0 = GameRand(), r1 = GameRand();
    // Seeding again makes Build draw the same two numbers. The match also pins the order: the
    // first draw goes to group 0, the second to group 1.
    GameSrand(5);
    Build(d);
    EXPECT_EQ(GetGroupMorale(0, 0), 100) << "side 0 keeps the placement's";
    EXPECT_EQ(GetGroupMorale(1, 0), 390 + bonus[d] + r0 * span[d] / 32768);
    EXPECT_EQ(GetGroupMorale(1, 1), 400 + bonus[d] + r1 * span[d] / 32768);
  }
}

TEST_F(ArmyGroups, MoraleStepsAndMessages) {
  Build();
  // One point short of 400, where the creep of tick 360 has to stop; group 1 at 400 has room and
  // goes to 401.
  GetArmyGroup(1, 0)->morale = 399;
  Tick(360);
  EXPECT_EQ(GetGroupMorale(1, 0), 399) << "the creep never reaches the next hundred";
  EXPECT_EQ(GetGroupMorale(1, 1), 401);
  EXPECT_EQ(GetGroupMorale(0, 0), 100) << "side 0 does not creep";
  Tick(361);
  EXPECT_EQ(GetGroupMorale(1, 1), 401);
  EXPECT_EQ(Posted(MoraleCode(1, 1, 1)), 0);

  // 100 falls to 84, out of its hundred, so a falling message is due.
  AddArmyGroupPendingMorale(0, 0, -16);
  Tick(362);
  EXPECT_EQ(GetGroupMorale(0, 0), 84);
  EXPECT_EQ(Posted(MoraleCode(0, 0, 0)), 1);
  // Defeats alone give 84 + 10 = 94, still below 100. The scenario's 6 completes the hundred
  // without a message.
  AddArmyGroupPendingMorale(0, 0, 10);
  AddGroupMoraleDelta(0, 0, 6);
  Tick(363);
  EXPECT_EQ(GetGroupMorale(0, 0), 100);
  EXPECT_EQ(Posted(MoraleCode(0, 0, 1)), 0) << "the defeats alone stay in the hundred";
  // Far below the range: the morale stops at 1, and leaving the hundred posts the second falling
  // message.
  AddArmyGroupPendingMorale(0, 0, -2000);
  Tick(364);
  EXPECT_EQ(GetGroupMorale(0, 0), 1);
  EXPECT_EQ(Posted(MoraleCode(0, 0, 0)), 2);

  // Not in the tick the group appears.
  ActivateArmyGroup(0, 0, true);
  // 1 + 150 reaches a new hundred silently. The next tick's step from 151 to 251 is announced.
  AddArmyGroupPendingMorale(0, 0, 150);
  Tick(365);
  EXPECT_EQ(GetGroupMorale(0, 0), 151);
  EXPECT_EQ(Posted(MoraleCode(0, 0, 1)), 0);
  AddArmyGroupPendingMorale(0, 0, 100);
  Tick(366);
  EXPECT_EQ(Posted(MoraleCode(0, 0, 1)), 1);

  // Nothing moves while the battle holds.
  g_BattleFlags = BATTLE_END_PROCESSING;
  // The change stays pending and the flag's counter stays at 0 until the hold ends, even on tick
  // 720, a multiple of 360.
  AddArmyGroupPendingMorale(0, 0, -100);
  SetArmyGroupFlags(0, 0, kGroupScenario20);
  Tick(720);
  EXPECT_EQ(GetGroupMorale(0, 0), 251);
  EXPECT_EQ(GetArmyGroup(0, 0)->pendingMorale, -100);
  EXPECT_EQ(GetArmyGroup(0, 0)->flag20Counter, 0);
  g_BattleFlags = 0;

  // Flag 0x20 goes 5400 ticks later.
  for (int t = 1; t < 5400; ++t) Tick(1000 + t);
  // Ticks 1001 to 6399 are 5399 updates, one short of the limit; the update at 6400 clears the
  // flag and the counter.
  EXPECT_TRUE(GetArmyGroup(0, 0)->flags & kGroupScenario20);
  Tick(6400);
  EXPECT_FALSE(GetArmyGroup(0, 0)->flags & kGroupScenario20);
  EXPECT_EQ(GetArmyGroup(0, 0)->flag20Counter, 0);
}

TEST_F(ArmyGroups, FallsRoutAndHandCommandOn) {
  Build();
  // The root commands: its fall routs the group for good.
  SetUnitLeaderDefeated(GetUnitRecord(0, 0), true);
  Tick(1000);
  const ArmyGroup& g0 = *GetArmyGroup(0, 0);
  EXPECT_EQ(g0.flags, kGroupInUse | kGroupRouted);
  EXPECT_EQ(g0.morale, 1);
  EXPECT_EQ(g0.routTime, 1000);
  EXPECT_EQ(g0.secondRoutTime, kGroupNever);
  EXPECT_EQ(Posted(FallenCode(0, 0)), 1);
  // Left pending on purpose: the next update must not apply it to a routed group.
  AddArmyGroupPendingMorale(0, 0, 300);
  Tick(1001);
  EXPECT_EQ(g0.morale, 1) << "no morale step for a routed group";
  EXPECT_EQ(Posted(FallenCode(0, 0)), 1) << "a routed group is off the field";
  EXPECT_EQ(CountGroupsStanding(0), 2);

  // A child commander's fall hands command to its own child of the same type.
  SetUnitRemoved(GetUnitRecord(0, 4), true);
  Tick(1002);
  const ArmyGroup& g1 = *GetArmyGroup(0, 1);
  // Unit 3 is the child of the fallen 4 and shares its type 12.
  EXPECT_EQ(g1.commandingUnit, 3);
  EXPECT_EQ(g1.flags, kGroupInUse | kGroupOnField);
  // The mask keeps only the code byte, so this counts side 0's fallen messages for any unit; the
  // one found is group 0's.
  EXPECT_EQ(Posted(6, 0xFF), 1) << "the fallen commander 4 is not its group's root";

  // The root of a group kept out of events falls: routed, no message.
  SetUnitRemoved(GetUnitRecord(0, 7), true);
  Tick(1002);
  EXPECT_TRUE(IsGroupRouted(0, 2));
  EXPECT_EQ(Posted(6, 0xFF), 1);

  // Called from a defeat: the same without the message.
  SetUnitLeaderDefeated(GetUnitRecord(1, 1), true);
  CheckGroupCommanderFall(1, 1);
  EXPECT_TRUE(IsGroupRouted(1, 1));
  // The clock still stands at the last tick, 1002.
  EXPECT_EQ(GetGroupRoutTime(1, 1), 1002);
  EXPECT_EQ(Posted(7, 0xFF), 0);

  // Brought back by the scenario, then routed again: the second times.
  RoutArmyGroup(1, 1);
  // Before the group is brought back this time reads 0, not kGroupNever.
  EXPECT_EQ(GetGroupReappearTime(1, 1), 0);
  SetBattleElapsedFrames(2000);
  ActivateArmyGroup(1, 1, true);
  EXPECT_EQ(GetGroupReappearTime(1, 1), 2000);
  // The getter returns the flag's own bit, 2, and not 1.
  EXPECT_EQ(GetGroupActiveFlag(1, 1), kGroupOnField);
  // Back on the field with its root still down: it falls again, with the message.
  Tick(2001);
  EXPECT_EQ(Posted(FallenCode(1, 1)), 1);
}

TEST_F(ArmyGroups, ContactAndHelp) {
  Build();
  UnitRecord* mine = GetUnitRecord(0, 1);
  mine->group = 0;
  GetUnitRecord(0, 0)->aiState = 7;
  // The update clears the engaged bits, so contact has to be recorded again before every tick.
  // Unit 0 of side 1 belongs to its group 0 (390), unit 2 to group 1 (400).
  auto engage = [&](bool both) {
    RecordGroupContact(mine, GetUnitRecord(1, 0));
    if (both) RecordGroupContact(mine, GetUnitRecord(1, 2));
  };
  engage(false);
  EXPECT_EQ(CountGroupEngagers(0), 1);
  Tick(1);
  // Whole hundreds are compared: 3 - 1 is only 2, while 400 gives 4 - 1 = 3 and brings the call on
  // the next tick.
  EXPECT_EQ(Posted(kEngagedUnit0), 0) << "390 is not three hundreds above 100";
  EXPECT_EQ(CountGroupEngagers(0), 0) << "the engaged bits last one tick";
  engage(true);
  Tick(2);
  EXPECT_EQ(Posted(kEngagedUnit0), 1) << "the stronger of the two groups counts";
  EXPECT_EQ(Posted(ClashCode(0, 0), 0xFFFFu), 1);
  EXPECT_EQ(Posted(ClashCode(0, 1), 0xFFFFu), 1);
  // Bits 0 and 1, one for each enemy group met. Unlike the engaged bits they outlast the tick,
  // which is why each clash is posted once.
  EXPECT_EQ(GetArmyGroup(0, 0)->metGroups, 3);
  for (int t = 3; t <= 5402; ++t) {
    engage(true);
    Tick(t);
  }
  EXPECT_EQ(Posted(kEngagedUnit0), 1) << "no second call for 5400 ticks";
  engage(true);
  Tick(5403);
  EXPECT_EQ(Posted(kEngagedUnit0), 2);
  EXPECT_EQ(Posted(ClashCode(0, 0), 0xFFFFu), 1);

  // A group a player commands never calls.
  for (int t = 5404; t <= 10810; ++t) {
    engage(true);
    Tick(t);
  }
  // Calls come 5401 ticks apart: 2, 5403 and 10804.
  EXPECT_EQ(Posted(kEngagedUnit0), 3);
  // Unit 0 commands group 0. Without a player there the fourth call would come at tick 16205,
  // inside the next loop.
  SetPlayerUnit(0, GetUnitRecord(0, 0));
  for (int t = 10811; t <= 16300; ++t) {
    engage(true);
    Tick(t);
  }
  EXPECT_EQ(Posted(kEngagedUnit0), 3);

  // Excluded groups and base holders make no contact.
  UnitRecord* excluded = GetUnitRecord(0, 7);
  excluded->group = 2;
  RecordGroupContact(excluded, GetUnitRecord(1, 0));
  EXPECT_EQ(GetArmyGroup(0, 2)->metGroups, 0);
}

TEST_F(ArmyGroups, TheSuspendArrayRoundTripsAndIsChecked) {
  // Pins the array's place within the whole save record, so a size change in front of it stops the
  // build.
  static_assert(offsetof(SaveRecord, suspend) + offsetof(SuspendBlock, session) +
                    kArmyGroupsSaveOffset ==
                46500);
  static_assert(kArmyGroupsSaveBytes == 8320);
  Build();
  // The setter stores only the low 14 bits, 0x3FFF. The direct write of 0xC123 sets the top two
  // bits as well, to show what a reset keeps.
  SetGroupHistorySample(0, 1, 5, 0xFFFF);
  GetArmyGroup(1, 1)->history[7] = 0xC123;
  // The 0xEE filling shows a write outside the array: the bytes just before and just after it must
  // keep this value.
  std::vector<std::uint8_t> block(11584, 0xEE);
  SaveArmyGroups(block.data());
  EXPECT_EQ(block[kArmyGroupsSaveOffset - 1], 0xEE);
  EXPECT_EQ(block[kArmyGroupsSaveOffset + 8320], 0xEE);
  EXPECT_EQ(0, std::memcmp(block.data() + kArmyGroupsSaveOffset, g_ArmyGroups, 8320));
  EXPECT_EQ(GetGroupHistorySample(0, 1, 5), 0x3FFF);

  const std::vector<std::uint8_t> before(reinterpret_cast<std::uint8_t*>(g_ArmyGroups),
                                         reinterpret_cast<std::uint8_t*>(g_ArmyGroups) + 8320);
  ResetArmyGroups();
  EXPECT_EQ(GetArmyGroup(1, 1)->history[7], 0xC000) << "a reset keeps the top bits";
  RestoreArmyGroupHistory(block.data());
  EXPECT_EQ(0, std::memcmp(before.data(), g_ArmyGroups, 8320));

  // A record with each checked field out of range, written over group 0 and, with a negative
  // morale, over group 1.
  ArmyGroup bad;
  std::memset(&bad, 0, sizeof bad);
  bad.rootUnit = 9;  // side 0 has nine slots
  bad.commandingUnit = 200;
  bad.morale = 5000;
  bad.levelBonus = 100;
  // 200 is no unit of side 0, so the list is cut after the 3 and the valid 1 behind it is dropped.
  const std::uint8_t members[11] = {3, 200, 1, 255, 4, 4, 4, 4, 4, 4, 4};
  std::memcpy(bad.members, members, 11);
  std::memcpy(block.data() + kArmyGroupsSaveOffset, &bad, sizeof bad);
  bad.morale = -7;
  std::memcpy(block.data() + kArmyGroupsSaveOffset + sizeof bad, &bad, sizeof bad);
  RestoreArmyGroupHistory(block.data());
  const ArmyGroup& a = *GetArmyGroup(0, 0);
  EXPECT_EQ(a.rootUnit, 255);
  EXPECT_EQ(a.commandingUnit, 255);
  EXPECT_EQ(a.morale, 899);
  EXPECT_EQ(GetGroupMorale(0, 1), 1);
  EXPECT_EQ(a.levelBonus, 6);
  EXPECT_EQ(CountArmyGroupMembers(0, 0), 1) << "the list ends at the first unit past the side";
}

TEST_F(ArmyGroups, HistorySamplesAreCopiedInsideTheLimit) {
  Build();
  for (int n = 0; n < kGroupHistorySamples; ++n) GetArmyGroup(1, 0)->history[n] = 1000 + n;
  // The sample number is the time divided by 1800: 5, 6, 181, 182 and 900. 181 is the last one in
  // the array; a write to 182 would land on the flags that follow it.
  const int ticks[] = {1800 * 5 + 1, 1800 * 6, 1800 * 181 + 7, 1800 * 182 + 7, 1800 * 900 + 1};
  for (int t : ticks) {
    SetBattleElapsedFrames(t);
    CopyGroupHistorySample(0, 0, 1, 0);
  }
  EXPECT_EQ(GetGroupHistorySample(0, 0, 5), 1005);
  EXPECT_EQ(GetGroupHistorySample(0, 0, 6), 0) << "an exact multiple copies nothing";
  EXPECT_EQ(GetGroupHistorySample(0, 0, 181), 1181);
  EXPECT_EQ(GetGroupHistorySample(0, 1, 5), 0);
}

}  // namespace
