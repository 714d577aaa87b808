// The army group panel: the group queries, the member list it shares with the replay map, and
// the panel driven through the pre-battle screen on the screen harness over a small placement.
#include "screens/army_group_panel.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "battle/flow/hud/join_prompt.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/unit_setup.h"
#include "battle/units/units_battle_state.h"
#include "core/input_devices.h"
#include "screens/map_view.h"
#include "screens/pre_battle_display.h"
#include "screens/pre_battle_screen.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

// Works on group records filled by hand, without a screen or a placement; each test begins with
// cleared groups.
class ArmyGroupQueries : public ::testing::Test {
 protected:
  void SetUp() override { ResetArmyGroups(); }
  void TearDown() override {
    ResetUnitsBattleState();
  }
};

// The columns of times and states run side by side. In the first case the group arrives at frame
// 300, which is t 10, and the rout at frame 600 gives 1 at t 20, not 2, because a return at 900 is
// still to come. Only the second rout at 1200 gives 2. In the second case no return is set, so the
// same rout gives 2 at once.
TEST_F(ArmyGroupQueries, StateAtTimeAcrossAppearRoutReappearAndSecondRout) {
  struct Case {
    const char* what;
    int appear, rout, reappear, secondRout;
    std::vector<int> times, states;
  } cases[] = {
      // Times in frames; t counts 30-frame units.
      {"routed, back and routed again", 300, 600, 900, 1200, {0, 10, 20, 30, 40}, {1, 0, 1, 0, 2}},
      {"never back", 300, 600, kGroupNever, kGroupNever, {0, 10, 20}, {1, 0, 2}},
      {"back at time 0", 0, 600, 0, kGroupNever, {0, 19, 20, 50}, {0, 0, 1, 1}},
      {"never appears", kGroupNever, kGroupNever, kGroupNever, kGroupNever, {0, 100}, {1, 1}},
      {"on the edge of a 30-frame unit", 329, kGroupNever, kGroupNever, kGroupNever, {9, 10, 11},
       {1, 0, 0}},
  };
  // The last case shows that frames are cut to whole units before comparing: an arrival at frame
  // 329 falls in unit 329 / 30 = 10, so the group counts as on the field at t 10, although that is
  // frame 300.
  for (const Case& c : cases) {
    // One record serves all the cases, so each round has to write all four times; one left out
    // would carry over from the case before.
    ArmyGroup& g = g_ArmyGroups[1][3];
    g.flags = kGroupInUse;
    g.appearTime = c.appear;
    g.routTime = c.rout;
    g.reappearTime = c.reappear;
    g.secondRoutTime = c.secondRout;
    std::vector<int> states;
    for (int t : c.times) states.push_back(GetArmyGroupStateAtTime(t, 1, 3));
    EXPECT_EQ(states, c.states) << c.what;
  }
  // SetUp cleared the flags and the loop touched only group 3, so group 4 still counts as no such
  // group.
  EXPECT_EQ(GetArmyGroupStateAtTime(0, 1, 4), 3) << "not in use";
  EXPECT_EQ(GetArmyGroupStateAtTime(0, 0, 99), 3);
}

// Presence needs both flags: group 9, the last valid index, has them, while group 8 is in use but
// not on the field.
TEST_F(ArmyGroupQueries, PresenceAndCommandingPlayer) {
  g_ArmyGroups[0][9].flags = kGroupInUse | kGroupOnField;
  g_ArmyGroups[0][9].commandingUnit = 4;
  g_ArmyGroups[0][8].flags = kGroupInUse;  // not on the field
  EXPECT_TRUE(IsArmyGroupPresent(0, 9));
  EXPECT_FALSE(IsArmyGroupPresent(0, 8));
  // These are the first index past the end, a far one and a negative one, and then a bad side on
  // either end with a valid group.
  for (auto [side, group] : {std::pair{0, 10}, {0, 99}, {0, -1}, {2, 0}, {-1, 9}})
    EXPECT_FALSE(IsArmyGroupPresent(side, group)) << side << " " << group;
  // Unit 4 commands the group, but no active player holds that unit yet, so the answer is 2 for
  // nobody.
  EXPECT_EQ(FindPlayerOfGroupCommander(0, 9), 2);
  // Bit 1 of the mask stands for player index 1; the record filled next has to match both the side
  // and the commanding unit.
  g_ActivePlayerMask = 2;
  GetPlayerBattleRecord(1).side = 0;
  GetPlayerBattleRecord(1).unitIndex = 4;
  EXPECT_EQ(FindPlayerOfGroupCommander(0, 9), 1);
  EXPECT_EQ(FindPlayerOfGroupCommander(0, 99), 2);
  // The mask is a global, so it goes back to the first player alone for whatever runs next.
  g_ActivePlayerMask = 1;
}

// ---- the panel over a placement: side 0 group 0 = root 0 over five officers (1..5), group 1
// = root 6 over eight (7..14); side 1 group 0 = root 0 alone.

struct GroupSnap {
  // The row is the cursor of the current side, or -1 while the side is 2; member 6 means that
  // groups are being chosen.
  int side, row, member, count, listState;
  // Display modes of three map markers, each -1 if the marker does not exist.
  int playerMarker, groupMarker01, freeMarker;
};
// The frame hook captures nothing, so it reaches the running test's snapshots through this
// pointer.
std::vector<GroupSnap>* g_groupSnaps = nullptr;

// Drives the real screen with keyed input and records the panel's state on every hook call; the
// tests then look up snaps by harness frame number.
class ArmyGroupPanelTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    // The first argument is the superior's index, -1 for a root, and units are numbered in the
    // order they are added. Changing this order changes the indices the tests expect.
    s0.Add(-1, 10);
    for (int i = 0; i < 5; ++i) s0.Add(0, 11);
    s0.Add(-1, 12);
    for (int i = 0; i < 8; ++i) s0.Add(6, 13);
    s1.Add(-1, 20);
    ASSERT_TRUE(section.Install(s0, s1));
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < GetPlacementUnitCount(side); ++i) GetUnitRecord(side, i)->memberCount = 5;
    // The groups are derived from the placement installed above, so this has to come after
    // Install, and units can only be assigned once the groups exist.
    ResetArmyGroups();
    BuildArmyGroups();
    AssignUnitGroups();
    g_ActivePlayerMask = 1;
    g_groupSnaps = &snaps;
    g_PreBattleFrameHook = [] {
      const PreBattleGroupRows& r = g_PreBattleGroupRows;
      auto mode = [](int g, int i) {
        const MapMarker* m = GetMapMarker(g, i);
        return m ? m->displayMode : -1;
      };
      g_groupSnaps->push_back({r.currentSide, r.currentSide < 2 ? r.cursor[r.currentSide] : -1,
                               r.memberCursor, g_SubordinateUnitCount, g_SubordinateListState,
                               mode(2, 0), mode(0, 1), mode(4, 0)});
    };
  }
  void TearDown() override {
    // The hook goes first, so that no later frame can write into a snapshot list that ends with
    // the fixture.
    g_PreBattleFrameHook = nullptr;
    g_groupSnaps = nullptr;
    GetPreBattleControl() = {};
    ResetJoinPrompt();
    FreePreBattleDisplay();
    FreeArmyGroupPanel();
    ResetUnitsBattleState();
    ResetBattleSession();
    MenuScreenTest::TearDown();
  }
  // Opens the army group tab (the third) and leaves the screen after `last`.
  std::optional<int> RunPanel(int last) {
    // Two steps down reach the third tab before the confirm opens it. The test itself must have
    // left the panel by `last`, since the cancel 100 frames later is meant for the menu.
    harness->Press(120, INPUT_DOWN);
    harness->Press(121, INPUT_DOWN);
    harness->Press(125, INPUT_CONFIRM);
    harness->Press(last + 100, INPUT_CANCEL);
    return harness->Run([] { return RunPreBattleScreen(0); });
  }
  bool Sound(int frame, int id) const {
    for (int s : harness->Frame(frame).sounds)
      if (s == id) return true;
    return false;
  }

  unit_type_testing::TestUnitTypeTable table{unit_type_testing::PlainRows(60)};
  placement_testing::Side s0, s1;
  placement_testing::Section section;
  std::vector<GroupSnap> snaps;
};

TEST_F(ArmyGroupPanelTest, MemberListKeepsAtMostSix) {
  BuildArmyGroupRows();
  ASSERT_EQ(g_PreBattleGroupRows.rowCount[0], 2);
  ASSERT_EQ(g_PreBattleGroupRows.rowCount[1], 1);
  ASSERT_EQ(CountGroupOfficers(0, 1), 8);
  // Group 1 has officers 7 to 14; the list stops after 12, though CountGroupOfficers still reports
  // eight.
  ListGroupSubordinateUnits(0, 1);
  EXPECT_EQ(g_SubordinateListState, 1);
  EXPECT_EQ(g_SubordinateUnitCount, 6);
  EXPECT_EQ(std::vector<int>(g_SubordinateUnits, g_SubordinateUnits + 6),
            (std::vector<int>{7, 8, 9, 10, 11, 12}));
  // Listing a smaller group after a larger one must lower the count, otherwise a sixth member of
  // the earlier group would remain.
  ListGroupSubordinateUnits(0, 0);
  EXPECT_EQ(g_SubordinateUnitCount, 5);
  // This root has nobody under it, and the commander himself is not listed as a member.
  ListGroupSubordinateUnits(1, 0);
  EXPECT_EQ(g_SubordinateUnitCount, 0);
  ListGroupSubordinateUnits(1, 5);  // no such row
  EXPECT_EQ(g_SubordinateUnitCount, 0);
}

// The members stand two to a line, here 0 1, 2 3 and 4. Down therefore adds 2, and from member 3
// it lands on 4 because there is no 5.
TEST_F(ArmyGroupPanelTest, NavigatingGroupsAndMembers) {
  // Player 1 commands side 0's group 0: his marker pulses for it.
  GetPlayerBattleRecord(0).side = 0;
  GetPlayerBattleRecord(0).unitIndex = GetGroupCommanderUnit(0, 0);
  struct Step {
    int frame;
    std::uint32_t bits;
    int side, row, member, sound;  // the state after it; the sound it keys (-1 none)
  } steps[] = {
      {250, INPUT_CONFIRM, 0, 0, 0, 3},  {260, INPUT_DOWN, 0, 0, 2, 0},
      {270, INPUT_DOWN, 0, 0, 4, 0},     {280, INPUT_DOWN, 0, 0, 4, -1},  // the last line
      {290, INPUT_UP, 0, 0, 2, 0},       {300, INPUT_RIGHT, 0, 0, 3, 0},
      {310, INPUT_DOWN, 0, 0, 4, 0},     // the lone member of the last line
      {320, INPUT_LEFT, 0, 0, 4, -1},    {330, INPUT_CANCEL, 0, 0, 6, 4},
      {340, INPUT_DOWN, 0, 1, 6, 0},     {350, INPUT_RIGHT, 1, 0, 6, 0},
      {360, INPUT_UP, 1, 0, 6, -1},      // one row: silent
      {370, INPUT_CONFIRM, 1, 0, 6, -1},  // no members: nothing
      {380, INPUT_LEFT, 0, 1, 6, 0},     // side 0 kept its own row
  };
  for (const Step& s : steps) harness->Press(s.frame, s.bits);
  // At frame 330 the same button only went back from the members to the groups; with no member
  // chosen it closes the panel.
  harness->Press(390, INPUT_CANCEL);  // leaves the panel
  EXPECT_EQ(RunPanel(390), 8);
  ASSERT_GT(snaps.size(), 390u);
  // Frame 240 lies before the first press, so this is how the panel looks on opening.
  EXPECT_EQ(snaps[240].playerMarker, kMapMarkerPulse) << "player-commanded group";
  EXPECT_EQ(snaps[240].groupMarker01, kMapMarkerNormal);
  for (const Step& s : steps) {
    const GroupSnap& a = snaps[s.frame];
    EXPECT_EQ(a.side, s.side) << s.frame;
    EXPECT_EQ(a.row, s.row) << s.frame;
    EXPECT_EQ(a.member, s.member) << s.frame;
    // Only sounds 0 and 3 are compared, so for the cancel step this shows just that neither of
    // them played; sound 4 is checked at the end for frame 390.
    for (int id : {0, 3}) EXPECT_EQ(Sound(s.frame, id), id == s.sound) << s.frame << " " << id;
  }
  EXPECT_EQ(snaps[340].count, 6);
  EXPECT_EQ(snaps[345].groupMarker01, kMapMarkerPulse);
  EXPECT_EQ(snaps[260].freeMarker, kMapMarkerPulse) << "a member's place";
  // Five frames after the cancel that left the members, the marker for a member's place is gone
  // again.
  EXPECT_EQ(snaps[335].freeMarker, kMapMarkerHidden);
  EXPECT_EQ(snaps[395].listState, 6) << "closed";
  EXPECT_TRUE(Sound(390, 4));
}

TEST_F(ArmyGroupPanelTest, NoGroupOnTheFieldOnlyCancelWorks) {
  // The placement stays installed, but without groups no row can be built; the side then stays at
  // 2, and moves and confirm have nothing to act on.
  ResetArmyGroups();
  harness->Press(250, INPUT_DOWN);
  harness->Press(260, INPUT_CONFIRM);
  harness->Press(270, INPUT_RIGHT);
  harness->Press(280, INPUT_CANCEL);
  EXPECT_EQ(RunPanel(280), 8);
  for (int f : {250, 260, 270}) {
    EXPECT_TRUE(harness->Frame(f).sounds.empty()) << f;
    EXPECT_EQ(snaps[f].side, 2);
  }
  EXPECT_TRUE(Sound(280, 4));
}

}  // namespace
