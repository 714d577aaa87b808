// The pre-battle handlers of the officer panels on the screen harness: the preparation menu,
// the equipment and bodyguard pages, the equipment view, the map tab and the weapon card, each
// run from the pre-battle screen's set-up with scripted input.
#include "screens/preparation_handlers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "battle/flow/events/scenario_program.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/units/units_battle_state.h"
#include "core/app_view.h"
#include "core/game_tables.h"
#include "core/input_devices.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"
#include "screens/condition_panel.h"
#include "screens/equip_panel.h"
#include "screens/guard_panel.h"
#include "screens/map_view.h"
#include "screens/officer_cards.h"
#include "screens/officer_status_panel.h"
#include "screens/pre_battle_screen.h"
#include "screens/preparation_menu.h"
#include "ui/menu_screen_test_fixture.h"

namespace {

// What one frame looked like: the states, cursors and cards that the tests compare by frame
// number.
struct Snapshot {
  int options[3], marks[3];
  int status, selection;
  int slotCursor, catalogueCursor, refusedSlot;
  int weaponCard, itemCard, item, cardX, cardY;
  int guardState, guardRow;
  int conditionState;
  float angle;
};

// The frame hook is a plain function without a fixture to reach, so it finds the running test's
// list through this pointer.
std::vector<Snapshot>* g_snaps = nullptr;

// Reads the panel records directly, so a snapshot shows what the handlers stored and not what was
// drawn.
void TakeSnapshot() {
  Snapshot s{};
  const PreparationMenuRecord& m = GetPreparationMenuRecord();
  for (int i = 0; i < 3; ++i) {
    s.options[i] = m.options[i].state;
    s.marks[i] = m.options[i].mark;
  }
  s.status = GetStatusPanelState();
  s.selection = GetStatusPanelRecord().selection;
  const EquipPanelRecord& e = GetEquipPanelRecord();
  s.slotCursor = e.slotCursor;
  s.catalogueCursor = e.catalogueCursor;
  s.refusedSlot = e.refusedSlot;
  s.weaponCard = GetWeaponCardRecord().state;
  s.itemCard = GetItemCardRecord().state;
  s.item = GetItemCardRecord().item;
  s.cardX = GetItemCardRecord().x;
  s.cardY = GetItemCardRecord().y;
  s.guardState = GetGuardPanelRecord().state;
  s.guardRow = GetGuardPanelRecord().rowCursor;
  s.conditionState = GetConditionPanelState().state;
  s.angle = GetMapOrbitAngle();
  g_snaps->push_back(s);
}

// Runs a handler inside the harness with scripted key presses and keeps a snapshot of each frame
// for checks afterwards. The records under test are globals, so SetUp and TearDown have to put
// them into a known state around each test.
class PreparationHandlers : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    ResetBattleSession();
    ResetUnitsBattleState();
    SetBattleModeKind(1);
    g_BattleFlags = 0;
    g_ActivePlayerMask = 1;
    GetPreBattleControl() = {};
    // Officer 5 with four item slots: 20, 14, 2 and an empty one; items 2, 5, 14 and 20 owned.
    PlayerBattleRecord& r = GetPlayerBattleRecord(0);
    r.officerId = 5;
    // 32 is the value of an empty slot. Only the first four entries count at the weapon level set
    // below.
    const std::uint8_t items[8] = {20, 14, 2, 32, 32, 32, 32, 32};
    for (int i = 0; i < 8; ++i) r.items[i] = items[i];
    // The weapon level decides how many slots can be used: 4 gives four here, and the equipment
    // view test lowers it to 2 for two.
    g_SaveData.officers[5].weaponLevel = 4;
    for (int item : {20, 14, 2, 5}) SetItemLevel(item, 0);
    // The list is in place before the hook that writes to it; TearDown takes them away in the
    // opposite order.
    g_snaps = &snaps;
    g_PreBattleFrameHook = TakeSnapshot;
  }
  void TearDown() override {
    g_PreBattleFrameHook = nullptr;
    g_snaps = nullptr;
    // A handler returns on the frame that read its key: the words are still set.
    g_InputPressed = g_InputRepeat = g_InputHeld = 0;
    ShutdownPreBattleScreen();
    // The control record goes back to its defaults, so a join set by one test can't end a handler
    // in the next.
    GetPreBattleControl() = {};
    // Each panel is set up anew because a handler that ends on a join returns with its page still
    // open.
    InitStatusPanel();
    InitEquipPanel();
    InitGuardPanel();
    InitPreparationMenu();
    InitWeaponCard();
    InitItemCard();
    GetConditionPanelState() = {};
    ResetUnitsBattleState();
    ResetBattleSession();
    MenuScreenTest::TearDown();
  }
  // Gives back the handler's result. An optional without a value never equals a number, so
  // comparing the result also fails when there is none.
  std::optional<int> Run(std::function<int()> handler, bool joined = false) {
    snaps.clear();
    return harness->Run([&] {
      InitPreBattleScreen(0);
      // The join is set after the screen's set-up and before the handler starts, so the handler
      // meets it at its first check.
      if (joined) GetPreBattleControl().joined = 1;
      return handler();
    });
  }
  // at() throws for a frame the run never reached, so a run that was too short fails instead of
  // reading past the list.
  const Snapshot& At(int frame) const { return snaps.at(static_cast<std::size_t>(frame)); }
  std::vector<Snapshot> snaps;
};

TEST_F(PreparationHandlers, AJoinEndsEveryLoopWithFour) {
  const std::function<int()> handlers[] = {
      [] { return RunPreparationMenu(0); }, [] { return RunEquipPanel(0); },
      [] { return RunGuardPanel(0); },      [] { return RunEquipmentView(0); },
      [] { return RunMapTabPanel(0); },     [] { return RunWeaponCardPanel(0); },
  };
  // The menu and the two pages slide in before they first look for a join, so they still step
  // frames here; the result must be 4 all the same.
  for (std::size_t i = 0; i < std::size(handlers); ++i) EXPECT_EQ(Run(handlers[i], true), 4) << i;
  EXPECT_EQ(harness->Frames(), 0) << "the map tab reads the join before its first frame";
}

TEST_F(PreparationHandlers, MenuOptionsStaggerInTwelveFrameStepsAndTheCursorWraps) {
  harness->Press(60, INPUT_UP);  // 0 -> 2
  harness->Press(62, INPUT_DOWN);  // 2 -> 0
  harness->Press(64, INPUT_DOWN);  // 0 -> 1
  harness->Press(80, INPUT_CANCEL);
  // The keys are read and the marks set before the frame is stepped, so a press on frame 60
  // already shows in At(60).
  EXPECT_EQ(Run([] { return RunPreparationMenu(0); }), kPreBattleBackToMenu);
  // Option i appears on frame 4i and is idle twelve frames later.
  for (int i = 0; i < 3; ++i) {
    // Option 2, for example, starts on frame 8, is still sliding on frame 18 and is idle on frame
    // 19.
    EXPECT_EQ(At(4 * i).options[i], 0) << i;
    EXPECT_EQ(At(4 * i + 10).options[i], 0) << i;
    EXPECT_EQ(At(4 * i + 11).options[i], 1) << i;
  }
  EXPECT_EQ(At(59).marks[0], 0);
  // The status panel's gauge background and the highlight of the option under the cursor.
  EXPECT_FALSE(DrawsAt(59, 80, 320, 128, 8).empty());
  // The highlight box starts 24 left of the label's x of 40, so at 16. Option 0 lies at y 88, and
  // option 2 at 88 + 2 * 36 = 160.
  EXPECT_FALSE(DrawsAt(59, 16, 88, 240, 32).empty());
  EXPECT_TRUE(DrawsAt(60, 16, 88, 240, 32).empty()) << "the cursor left option 0";
  EXPECT_FALSE(DrawsAt(60, 16, 160, 240, 32).empty());
  // Mark 0 is the option under the cursor and mark 2 the others, so this reads as the cursor on
  // option 2.
  EXPECT_EQ(std::vector<int>(At(60).marks, At(60).marks + 3), (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(At(62).marks[0], 0);
  EXPECT_EQ(At(64).marks[1], 0);
  EXPECT_EQ(harness->FrameOfSound(0), 60);
  // Cancel plays its sound on the frame that read the key, long before the menu has finished
  // leaving.
  EXPECT_EQ(harness->FrameOfSound(4), 80);
  // Cancel hides the options one after another and the status panel with them.
  const Snapshot& last = snaps.back();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(last.options[i], 6) << i;
  EXPECT_EQ(last.status, 6);
}

TEST_F(PreparationHandlers, OpeningAnOptionRaisesItAndReturningBringsTheOthersBack) {
  harness->Press(60, INPUT_DOWN);     // bodyguards: option 2 after two moves
  harness->Press(62, INPUT_DOWN);
  harness->Press(64, INPUT_CONFIRM);  // open
  harness->Press(200, INPUT_CANCEL);  // leave the bodyguard page
  harness->Press(300, INPUT_CANCEL);  // leave the menu
  // The two cancels reach different loops: the one on frame 200 ends the bodyguard page, and the
  // one on frame 300 ends the menu that came back after it.
  EXPECT_EQ(Run([] { return RunPreparationMenu(0); }), kPreBattleBackToMenu);
  EXPECT_EQ(harness->FrameOfSound(3), 64);
  // While open: the others hidden, the option open with mark 1, the status panel gone.
  const Snapshot& open = At(150);
  EXPECT_EQ(std::vector<int>(open.options, open.options + 3), (std::vector<int>{6, 6, 4}));
  EXPECT_EQ(open.marks[2], 1);
  EXPECT_EQ(open.status, 6);
  EXPECT_EQ(open.guardState, 1);
  EXPECT_EQ(open.guardRow, 0);
  // Back in the menu after the page's cancel: all idle, the option under the cursor again.
  const Snapshot& back = At(290);
  EXPECT_EQ(std::vector<int>(back.options, back.options + 3), (std::vector<int>{1, 1, 1}));
  // The menu loop keeps its option number while a page runs, so the cursor returns to the option
  // that was opened.
  EXPECT_EQ(back.marks[2], 0);
  EXPECT_EQ(back.status, 1);
  EXPECT_EQ(back.guardState, 6);
}

TEST_F(PreparationHandlers, EquipPageChoosesRefusesAndEquips) {
  harness->Press(30, INPUT_UP);        // slot 0 -> 3 (empty)
  harness->Press(32, INPUT_ABORT);     // remove on an empty slot: nothing
  harness->Press(34, INPUT_CONFIRM);   // the catalogue of category 2 at entry 0
  harness->Press(36, INPUT_RIGHT);     // 1
  harness->Press(38, INPUT_RIGHT);     // 2: item 2, in slot 2
  harness->Press(40, INPUT_CONFIRM);   // refused: slot 2 flashes
  harness->Press(42, INPUT_DOWN);      // 5: item 5
  harness->Press(44, INPUT_CONFIRM);   // equipped
  harness->Press(60, INPUT_DOWN);      // slot 0
  harness->Press(62, INPUT_ABORT);     // item 20 removed
  harness->Press(70, INPUT_CANCEL);
  // Player 0 has four slots holding 20, 14, 2 and nothing. The script fills the last one, after a
  // refusal, and then empties the first.
  EXPECT_EQ(Run([] { return RunEquipPanel(0); }), kPreBattleBackToMenu);
  // The slide in takes 16 frames, so by frame 20 the page is idle, the cursor is on slot 0 and the
  // card shows its item.
  EXPECT_EQ(At(20).slotCursor, 0);
  EXPECT_EQ(At(20).itemCard, kCardShown);
  EXPECT_EQ(At(20).item, 20);
  EXPECT_EQ(At(20).cardX, 248);
  EXPECT_EQ(At(20).cardY, 140);
  // Up from slot 0 wraps to 3, the last of the four, and not to 7.
  EXPECT_EQ(At(30).slotCursor, 3);
  EXPECT_EQ(At(30).itemCard, kCardHidden) << "an empty slot";
  EXPECT_TRUE(harness->Frame(32).sounds.empty());
  EXPECT_EQ(At(34).catalogueCursor, 0);
  // The cursor can rest on an item that isn't owned, but no card opens for it.
  EXPECT_EQ(At(36).itemCard, kCardHidden) << "item 1 is not owned";
  EXPECT_EQ(At(38).itemCard, kCardShown);
  EXPECT_EQ(At(38).item, 2);
  EXPECT_EQ(harness->FrameOfSound(7), 40);
  // The flash is on slot 2, where item 2 already lies, and not on slot 3, which was to be filled.
  EXPECT_EQ(At(40).refusedSlot, 2);
  EXPECT_EQ(At(40).catalogueCursor, 2) << "still choosing";
  // The catalogue is three entries wide, so down from entry 2 gives entry 5.
  EXPECT_EQ(At(42).catalogueCursor, 5);
  EXPECT_EQ(At(44).catalogueCursor, kEquipNoEntry);
  // The card shows the new item on the very frame of the confirm, while its flight has only begun.
  EXPECT_EQ(At(44).item, 5);
  EXPECT_EQ(GetPlayerItemSlot(0, 3), 5);
  // The refused attempt left slot 2 with its item.
  EXPECT_EQ(GetPlayerItemSlot(0, 2), 2);
  EXPECT_EQ(At(60).slotCursor, 0);
  EXPECT_EQ(GetPlayerItemSlot(0, 0), 32);
  bool removeSound = false;
  // Cancel on frame 70 plays the same sound 4, so the sounds of frame 62 are searched on their
  // own.
  for (int s : harness->Frame(62).sounds) removeSound = removeSound || s == 4;
  EXPECT_TRUE(removeSound);
  EXPECT_EQ(snaps.back().slotCursor, kEquipNoSlot);
  EXPECT_EQ(snaps.back().itemCard, kCardHidden);
  EXPECT_EQ(GetEquipPanelRecord().state, 6);
}

TEST_F(PreparationHandlers, GuardPageRowsWrapAndChangesAreStored) {
  // Two guards are stored at the start, so one press of left on the count row must leave one.
  SetBodyguardTeamExp(0, 0);
  SetPlayerGuardCount(0, 2);
  harness->Press(30, INPUT_UP);    // row 0 -> 3
  harness->Press(32, INPUT_DOWN);  // 0
  harness->Press(34, INPUT_DOWN);  // 1: count
  harness->Press(36, INPUT_LEFT);
  harness->Press(40, INPUT_CANCEL);
  EXPECT_EQ(Run([] { return RunGuardPanel(0); }), kPreBattleBackToMenu);
  EXPECT_EQ(At(30).guardRow, 3);
  EXPECT_EQ(At(32).guardRow, 0);
  EXPECT_EQ(At(34).guardRow, 1);
  // Read from the player's stored count and not from the panel, so the change must have been
  // written through.
  EXPECT_EQ(GetPlayerGuardCount(0), 1);
  EXPECT_EQ(snaps.back().guardState, 6);
  // Row 4 means no cursor; the page drops it as soon as the slide out begins.
  EXPECT_EQ(snaps.back().guardRow, 4);
}

TEST_F(PreparationHandlers, EquipmentViewStepsThroughTheWeaponAndTheSlots) {
  // Entry 0 is the weapon and entries 1 and 2 are slots 0 and 1, so the entry number runs one
  // ahead of the slot.
  g_SaveData.officers[5].weaponLevel = 2;  // three entries
  GetPlayerBattleRecord(0).items[1] = 32;
  harness->Press(30, INPUT_DOWN);  // entry 0: the weapon
  harness->Press(32, INPUT_DOWN);  // 1: slot 0, item 20
  harness->Press(34, INPUT_DOWN);  // 2: slot 1, empty
  harness->Press(36, INPUT_DOWN);  // wraps to 0
  harness->Press(38, INPUT_UP);    // wraps to 2
  harness->Press(40, INPUT_CANCEL);
  EXPECT_EQ(Run([] { return RunEquipmentView(0); }), kPreBattleBackToMenu);
  // Nothing is selected until the first press; down from -1 then lands on entry 0.
  EXPECT_EQ(At(29).selection, -1);
  EXPECT_EQ(At(30).selection, 0);
  EXPECT_EQ(At(30).weaponCard, kCardShown);
  // The weapon card and the item card take turns: moving to entry 1 hides the first and shows the
  // second.
  EXPECT_EQ(At(30).itemCard, kCardHidden);
  EXPECT_EQ(At(32).weaponCard, kCardHidden);
  EXPECT_EQ(At(32).itemCard, kCardShown);
  EXPECT_EQ(At(32).item, 20);
  EXPECT_EQ(At(32).cardX, 264);
  EXPECT_EQ(At(32).cardY, 132);
  // The cards' frames where they opened, and the selection box on the equipment page.
  EXPECT_FALSE(DrawsAt(30, 264, 120, 168, 248).empty());
  EXPECT_FALSE(DrawsAt(30, 488 - 2, 89, 132, 26).empty());
  EXPECT_FALSE(DrawsAt(32, 264, 132, 168, 212).empty());
  // The weapon card's frame must be gone from the drawing too, not just from its record.
  EXPECT_TRUE(DrawsAt(32, 264, 120, 168, 248).empty());
  EXPECT_FALSE(DrawsAt(34, 488 + 22, 121 + 40, 112, 26).empty());
  EXPECT_EQ(At(34).selection, 2) << "the box stays on the empty slot";
  EXPECT_EQ(At(34).itemCard, kCardHidden);
  EXPECT_EQ(At(36).selection, 0);
  // Up from entry 0 wraps to the last of the three entries, even though its slot is empty.
  EXPECT_EQ(At(38).selection, 2);
  EXPECT_EQ(harness->FrameOfSound(4), 40);
  EXPECT_EQ(snaps.back().status, 6);
  EXPECT_EQ(snaps.back().weaponCard, kCardHidden);
  EXPECT_EQ(snaps.back().itemCard, kCardHidden);
  // A closed card keeps its last position, so it can still be checked after the run.
  EXPECT_EQ(GetWeaponCardRecord().x, 264);
  EXPECT_EQ(GetWeaponCardRecord().y, 120);
}

// The angle changes by pi / 1024 a frame and swings between -pi / 4 and pi / 4. That is a quarter
// turn, so each way takes (pi / 2) / (pi / 1024) = 512 frames.
TEST_F(PreparationHandlers, MapTabSwingsAQuarterTurnEachWay) {
  harness->Press(1400, INPUT_CANCEL);
  EXPECT_EQ(Run([] { return RunMapTabPanel(0); }), kPreBattleBackToMenu);
  EXPECT_EQ(harness->FrameOfSound(4), 1400);
  EXPECT_EQ(At(10).conditionState, kConditionPanelShown);
  EXPECT_EQ(GetConditionPanelState().state, kConditionPanelIdle);
  std::vector<int> turns;
  // Both start outside the swing's range, so the first angle seen replaces them.
  float lowest = 10, highest = -10;
  for (std::size_t f = 2; f < 1400; ++f) {
    // Two neighbouring steps are compared, which is why the loop starts at frame 2: it needs the
    // angles of frames 0, 1 and 2.
    const float d0 = snaps[f - 1].angle - snaps[f - 2].angle, d1 = snaps[f].angle - snaps[f - 1].angle;
    if (f < 1399) {
      EXPECT_NEAR(std::fabs(d1), 3.14159265f / 1024, 1e-5f) << f;
    }
    // A change of sign between the steps marks the frame on which the swing turned round.
    if ((d0 > 0) != (d1 > 0)) turns.push_back(static_cast<int>(f));
    lowest = std::min(lowest, snaps[f].angle);
    highest = std::max(highest, snaps[f].angle);
  }
  // Stops the test here if there are too few turns, since the loop below would otherwise check
  // little or nothing.
  ASSERT_GE(turns.size(), 3u);
  // Only the distance between turns is checked, so it doesn't matter where in the swing the run
  // began. One frame either way is allowed.
  for (std::size_t i = 1; i < turns.size(); ++i) EXPECT_NEAR(turns[i] - turns[i - 1], 512, 1) << i;
  EXPECT_NEAR(highest, 0.7854f, 0.01f);
  EXPECT_NEAR(lowest, -0.7854f, 0.01f);
}

TEST_F(PreparationHandlers, MapTabLinesFollowTheirMarkersWhileShown) {
  // Side 0's one listed commander is unit 0, player 1's own unit.
  placement_testing::Side s0, s1;
  s0.Add(-1, 10, 1);
  for (int i = 1; i < 7; ++i) s0.Add(-1, 10 + i);  // the reserved slots
  s1.Add(-1, 20);
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  std::string listed = "[listed_officer_slots]\n";
  // The same row is given for each of the 97 stages, so the outcome doesn't depend on which stage
  // is set.
  for (int stage = 0; stage < 97; ++stage) listed += "0x11 | 0\n";
  ASSERT_TRUE(LoadGameTablesFromText(listed));
  SetObjectiveText(0, 2);                         // places 0 and 1
  SetObjectiveText(1, 20);                        // side 0's commander
  // One frame's sample of the lines: the alphas of three of them, the marker's projected position,
  // and the far end that was drawn beside the one expected from that marker.
  struct Line {
    int alpha[3];
    float marker[2];
    bool inside, placeInside;
    int farX, expectedX;
  };
  // A lambda used as a plain function pointer can't capture locals; the static pointer lets it
  // reach `seen`.
  static std::vector<Line>* lines;
  std::vector<Line> seen;
  lines = &seen;
  // Takes the place of TakeSnapshot, so `snaps` stays empty in this test and At() can't be used.
  g_PreBattleFrameHook = [] {
    Line l{};
    // The line quads exist once for each frame parity, so the sample must come from the copy that
    // belongs to the current frame.
    const int parity = static_cast<int>(CurrentAppView().frameParity & 1);
    constexpr int kSlots[3] = {0, 4, 8};
    for (int i = 0; i < 3; ++i) l.alpha[i] = GetConditionLineQuad(parity, kSlots[i])[80 + 24 + 3];
    l.inside = ProjectMapMarker(2, 0, &l.marker[0], &l.marker[1]);
    float px = 0, py = 0;
    l.placeInside = ProjectMapCell(GetConditionPlace(0).cellX, GetConditionPlace(0).cellZ, &px, &py);
    std::uint16_t x = 0;
    // The quad is raw bytes, so the two bytes of the coordinate are copied out and not read
    // through another pointer type.
    std::memcpy(&x, GetConditionLineQuad(parity, 0) + 80 + 24 + 48 + 16, 2);
    // The sign has to be restored, because an end left of the origin is stored as a large unsigned
    // value: 0xFFF0 is -16.
    l.farX = static_cast<std::int16_t>(x);
    // Calculated in the same frame as the drawn value, so the two can be compared even while the
    // map view moves. The cast drops the fraction.
    l.expectedX = static_cast<int>((l.marker[0] + 2) * CurrentAppView().scale2dX);
    lines->push_back(l);
  };
  harness->Press(40, INPUT_CANCEL);
  EXPECT_EQ(Run([] { return RunMapTabPanel(0); }), kPreBattleBackToMenu);
  // The objective texts are global and TearDown doesn't reset them, so the test clears both
  // itself.
  SetObjectiveText(0, 0);
  SetObjectiveText(1, 0);
  LoadGameTablesFromText("");
  const ConditionPanelState& s = GetConditionPanelState();
  EXPECT_EQ(s.markerGroups[0][0], 2);
  EXPECT_EQ(s.places.count, 2);
  // Makes sure that frame 30 was recorded before it is read below. The cancel comes only on frame
  // 40, so the panel is still shown there.
  ASSERT_GT(seen.size(), 30u);
  // The far end can only be compared if the marker was projected inside the view.
  ASSERT_TRUE(seen[30].inside);
  EXPECT_EQ(seen[30].alpha[0], 128);
  EXPECT_EQ(seen[30].farX, seen[30].expectedX) << "the far end on the player's marker";
  // A line to a place is visible only while that place lies inside the view, so the expected alpha
  // follows the projection and isn't fixed.
  EXPECT_EQ(seen[30].alpha[2], seen[30].placeInside ? 128 : 0);
  EXPECT_EQ(seen[30].alpha[1], 0) << "side 1 names nobody";
}

TEST_F(PreparationHandlers, WeaponCardShowsUntilCancel) {
  harness->Press(30, INPUT_CANCEL);
  EXPECT_EQ(Run([] { return RunWeaponCardPanel(0); }), kPreBattleBackToMenu);
  EXPECT_EQ(At(29).weaponCard, kCardShown);
  // The card opened from the menu lies at x 236, while the equipment view puts it at 264.
  EXPECT_EQ(GetWeaponCardRecord().x, 236);
  // The last snapshot was taken before the handler returned, so the final state is read from the
  // record itself.
  EXPECT_EQ(GetWeaponCardRecord().state, kCardHidden);
  EXPECT_EQ(harness->FrameOfSound(4), 30);
}

}  // namespace
