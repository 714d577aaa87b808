// The preparation options: cursor wrap and the 12-frame transitions.
#include "screens/preparation_menu.h"

#include <gtest/gtest.h>

namespace {

class PreparationMenu : public ::testing::Test {
 protected:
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
  struct Case { int from, to; } cases[] = {{0, 1}, {5, 1}, {2, 6}, {3, 4}, {1, 1}, {4, 4}, {6, 6}};
  for (const Case& c : cases) {
    SetPreparationOptionState(1, c.from);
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
