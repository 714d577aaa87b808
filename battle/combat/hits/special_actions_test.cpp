/*
 * Checks that a registered pair runs in order for a fighter in play, and that empty entries,
 * numbers outside the table and unfit characters leave the step log empty.
 */
#include "battle/combat/hits/special_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/state/character_table.h"

namespace {

std::vector<std::string> g_steps;

class SpecialActions : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCharacterTable();
    // StartSpecialAction refuses a record marked as a free slot; this puts fighter 4 in play.
    GetCharacterRecord(4)->selfIndex = 4;
    g_steps.clear();
    SetSpecialActionEntry(17, {[](int i) { g_steps.push_back("start " + std::to_string(i)); },
                               [](int i) { g_steps.push_back("set up " + std::to_string(i)); }});
  }
  void TearDown() override {
    ResetSpecialActionEntries();
    InitCharacterTable();
  }
};

TEST_F(SpecialActions, TheEntryStartsThenSetsUp) {
  StartSpecialAction(17, 4);
  EXPECT_EQ(g_steps, (std::vector<std::string>{"start 4", "set up 4"}));
}

TEST_F(SpecialActions, EmptyEntriesStrangeNumbersAndFreeSlotsDoNothing) {
  StartSpecialAction(18, 4);  // empty entry
  StartSpecialAction(-1, 4);  // outside the table
  StartSpecialAction(32, 4);
  StartSpecialAction(17, 5);    // a free slot
  StartSpecialAction(17, 200);  // a mount, not a fighter
  EXPECT_TRUE(g_steps.empty());
  // 40 is past the 32 entries, so the write is dropped and reading it back gives an empty entry.
  SetSpecialActionEntry(40, {[](int) { g_steps.push_back("x"); }, nullptr});
  EXPECT_EQ(GetSpecialActionEntry(40).start, nullptr);
}

}  // namespace
