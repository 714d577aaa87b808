// The preparation options: cursor wrap and the 12-frame transitions.
#include "screens/preparation_menu.h"

#include <gtest/gtest.h>

namespace {

class PreparationMenu : public ::testing::Test {
 protected:
  // The menu record is one global shared by all tests, so it is reset on both sides of each case.
  void SetUp() override { InitPreparationMenu(); }
  void TearDown() override { InitPreparationMenu(); }
};

TEST_F(PreparationMenu, UpAndDownWrapOverTheThreeOptions) {
  struct Case { int from, delta, to; } cases[] = {{0, -1, 2}, {2, 1, 0}, {1, 1, 2}, {1, -1, 0}};
  for (const Case& c : cases) EXPECT_EQ(MovePreparationCursor(c.from, c.delta), c.to) << c.from << " " << c.delta;
}

TEST_F(PreparationMenu, TransitionsEndAfter12Frames) {
  EXPECT_EQ(GetPreparationMenuRecord().options[0].state, 6);
  EXPECT_EQ(GetPreparationMenuRecord().options[0].mark, 2);
  // States 1, 4 and 6 map to themselves because the step has no exit for them; the other four are
  // transitions.
  struct Case { int from, to; } cases[] = {{0, 1}, {5, 1}, {2, 6}, {3, 4}, {1, 1}, {4, 4}, {6, 6}};
  for (const Case& c : cases) {
    SetPreparationOptionState(1, c.from);
    // Eleven steps leave the timer at 11, one short of the limit, so the state must still be the
    // starting one.
    for (int f = 0; f < 11; ++f) StepPreparationMenu();
    EXPECT_EQ(GetPreparationMenuRecord().options[1].state, c.from) << "frame 11 of " << c.from;
    StepPreparationMenu();
    EXPECT_EQ(GetPreparationMenuRecord().options[1].state, c.to) << c.from;
  }
  SetPreparationMarks(2);
  EXPECT_EQ(GetPreparationMenuRecord().options[0].mark, 2);
  EXPECT_EQ(GetPreparationMenuRecord().options[2].mark, 0);
}

}  // namespace

#include "screens/equip_panel.h"
#include "screens/guard_panel.h"
#include "screens/preparation_drawing.h"

namespace {

TEST(PreparationDrawing, OptionsSlideAndRiseOverTwelveFrames) {
  // These tests have no fixture, so they reset the shared record themselves at the start and the
  // end.
  InitPreparationMenu();
  SetPreparationOptionState(1, 0);
  EXPECT_EQ(GetPreparationOptionX(1), -192);
  for (int f = 0; f < 6; ++f) StepPreparationMenu();
  // Six of twelve frames is the midpoint between -192 and 40, which is -76.
  EXPECT_EQ(GetPreparationOptionX(1), (-192 + 40) / 2);
  for (int f = 0; f < 6; ++f) StepPreparationMenu();
  EXPECT_EQ(GetPreparationOptionX(1), 40);
  EXPECT_EQ(GetPreparationOptionY(1), 124);
  // The rise is checked at its midpoint, 112, and again after the state has turned from 3 to 4.
  SetPreparationOptionState(2, 3);
  for (int f = 0; f < 6; ++f) StepPreparationMenu();
  EXPECT_EQ(GetPreparationOptionY(2), (160 + 64) / 2);
  for (int f = 0; f < 6; ++f) StepPreparationMenu();
  EXPECT_EQ(GetPreparationOptionY(2), 64) << "open at the top";
  InitPreparationMenu();
}

TEST(PreparationDrawing, PagesSlideAndTheFlyingNameTakesItsCells) {
  InitEquipPanel();
  InitGuardPanel();
  EquipPanelRecord& e = GetEquipPanelRecord();
  e.state = 0;
  EXPECT_EQ(GetEquipSlotListX(), -232);
  EXPECT_EQ(GetItemCatalogueX(), 672);
  e.state = 1;
  EXPECT_EQ(GetEquipSlotListX(), 72);
  EXPECT_EQ(GetItemCatalogueX(), 464);
  e.state = 2;
  // A counter of 8 must give -80, halfway between the open place 72 and the closed place -232.
  e.slideCounter = 8;
  EXPECT_EQ(GetEquipSlotListX(), (72 - 232) / 2);
  GuardPanelRecord& g = GetGuardPanelRecord();
  g.state = 0;
  EXPECT_EQ(GetGuardPanelY(), 448);
  g.state = 1;
  EXPECT_EQ(GetGuardPanelY(), 152);
  // In each case the two cell counts add up to 20: what the old name gives up the new one takes.
  const struct { int progress, oldCell, newCell; } cases[] = {{0, 20, 0}, {50, 10, 10}, {90, 2, 18}, {100, 0, 20}};
  for (const auto& c : cases) {
    // Starting at -1 makes a call that writes nothing fail the checks.
    int o = -1, n = -1;
    GetEquipFlightCells(c.progress, &o, &n);
    EXPECT_EQ(o, c.oldCell) << c.progress;
    EXPECT_EQ(n, c.newCell) << c.progress;
  }
  InitEquipPanel();
  InitGuardPanel();
}

}  // namespace
