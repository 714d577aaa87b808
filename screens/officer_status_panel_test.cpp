// The officer status panel: gauges with capped bonuses, slot count, costume marks and the
// 16-frame slides, over a player record and save record set by each test.
#include "screens/officer_status_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "battle/state/campaign_progress.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "render/weapon_set.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

// Gives each test fresh save and battle data and a hidden panel, then puts back the player slot
// and clears the weapon tables so that nothing carries over to the next test.
class OfficerStatusPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here keeps the test body from running without its heaps.
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ResetSaveData();
    ResetUnitsBattleState();
    // Remembered because the costume test overwrites slot 0; TearDown writes both values back.
    slotOfficer_ = GetPlayerSlotOfficer(0);
    slotCostume_ = GetPlayerSlotCostume(0);
    InitStatusPanel();
  }
  void TearDown() override {
    SetPlayerSlot(0, slotOfficer_, slotCostume_);
    SetWeaponTables(nullptr, 0, nullptr, 0);
    ResetUnitsBattleState();
    ResetSaveData();
    InitStatusPanel();
  }
  // Player 0 plays officer 5 whose weapon type 2 sits at level 0 (row 20).
  void UseOfficer(int officer, int weaponLevel) {
    PlayerBattleRecord& r = GetPlayerBattleRecord(0);
    r.officerId = static_cast<std::uint8_t>(officer);
    // Slot value 0 is a real item kind, so empty slots have to be filled with 32 or they would add
    // bonuses.
    for (auto& item : r.items) item = 32;
    g_SaveData.officers[officer].weaponLevel = static_cast<std::uint8_t>(weaponLevel);
    g_SaveData.officers[officer].stats[4] = 2;
  }
  int slotOfficer_ = 0, slotCostume_ = 0;
};

// The cases cover a sum over its cap (460 of 400), an exact quarter and half, zero, and 249 of
// 250, where truncation leaves the bar one short of full.
TEST(OfficerStatusGauge, ScalesTheCappedSumTo128) {
  struct Case { int base, bonus, cap, bar; } cases[] = {
      {300, 160, 400, 128}, {100, 0, 400, 32}, {0, 0, 250, 0}, {125, 0, 250, 64}, {249, 0, 250, 127},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComputeStatusGauge(c.base, c.bonus, c.cap), c.bar) << c.base << "+" << c.bonus << " of " << c.cap;
}

TEST_F(OfficerStatusPanel, BonusesAddUpPerItemKindAndStopAtTheirCaps) {
  UseOfficer(5, 8);
  std::vector<std::uint8_t> rows(kWeaponDataRows * kWeaponRowBytes, 0);
  // Byte 4 of the row is the one SumEquippedItemBonuses adds to the attack sum.
  rows[20 * kWeaponRowBytes + 4] = 30;  // weapon type 2, level 0
  SetWeaponTables(rows.data(), rows.size(), nullptr, 0);
  PlayerBattleRecord& r = GetPlayerBattleRecord(0);
  // Item 0 twice at level 20 (160 each), item 1 at level 3 (8 x 3), item 2 twice at level 20
  // (40 each), item 3 three times at level 10 (2 x 10 each).
  const int items[8] = {0, 0, 1, 2, 2, 3, 3, 3};
  for (int i = 0; i < 8; ++i) r.items[i] = static_cast<std::uint8_t>(items[i]);
  // These stored levels are one below the levels named in the comment above.
  const int levels[4] = {19, 2, 19, 9};
  for (int i = 0; i < 4; ++i) SetItemLevel(i, levels[i]);
  // Weapon level 8 lets the sum visit all eight slots. The amounts are chosen so that three sums
  // pass their caps, while sum 1 stays at 24 and shows an uncapped result.
  const EquippedItemBonuses b = SumEquippedItemBonuses(0);
  EXPECT_EQ(b.sums[0], 160) << "320, capped";
  EXPECT_EQ(b.sums[1], 24);
  EXPECT_EQ(b.sums[2], 100) << "30 from the weapon row and 80 from item 2, capped";
  EXPECT_EQ(b.sums[3], 40) << "60, capped";

  r.lifeStat = 250;
  r.valdoStat = 100;
  r.attackStat = 200;
  r.defenceStat = 0;
  OpenStatusPanel(0, 1);
  const StatusPanelRecord& p = GetStatusPanelRecord();
  EXPECT_EQ(p.gauges[0], 128) << "250 + 160 stops at 400";
  // 100 + 24 against a cap of 400 truncates to 39.
  EXPECT_EQ(p.gauges[1], 124 * 128 / 400);
  EXPECT_EQ(p.gauges[2], 128);
  // A base of 0 leaves just the capped bonus, 40 of 250, which truncates to 20.
  EXPECT_EQ(p.gauges[3], 40 * 128 / 250);
}

TEST_F(OfficerStatusPanel, SlotsBeyondTheWeaponLevelAddNothingAndAWeaponRowOutsideTheTableReadsZero) {
  UseOfficer(5, 1);
  g_SaveData.officers[5].stats[4] = 60;  // row 600 lies past the 491 rows
  // Every byte is 7, so a read from any loaded row would show up as a nonzero sum.
  std::vector<std::uint8_t> rows(kWeaponDataRows * kWeaponRowBytes, 7);
  SetWeaponTables(rows.data(), rows.size(), nullptr, 0);
  // Item 0 goes into the second slot, while a weapon level of 1 makes the sum stop after the
  // first, which holds 32.
  GetPlayerBattleRecord(0).items[1] = 0;
  SetItemLevel(0, 0);
  const EquippedItemBonuses b = SumEquippedItemBonuses(0);
  EXPECT_EQ(b.sums[0], 0) << "slot 1 is past a weapon level of 1";
  EXPECT_EQ(b.sums[2], 0);
  EXPECT_EQ(GetWeaponRowByte(60, 4), 0);
  // Type 2 does lie inside the table, which shows that the zeros above come from the row check and
  // not from a missing table.
  EXPECT_EQ(GetWeaponRowByte(2, 4), 7);
}

TEST_F(OfficerStatusPanel, AWeaponLevelBelowThreeStillGivesThreeItemRows) {
  UseOfficer(5, 1);
  GetPlayerBattleRecord(0).items[0] = 7;
  GetPlayerBattleRecord(0).items[2] = 9;
  // A fourth item is stored on purpose: the panel must replace it with 32 rather than copy it.
  GetPlayerBattleRecord(0).items[3] = 11;
  OpenStatusPanel(0, 1);
  const StatusPanelRecord& p = GetStatusPanelRecord();
  EXPECT_EQ(p.itemSlotCount, 3);
  EXPECT_EQ(p.itemSlots[0], 7);
  // Slot 2 is beyond the weapon level of 1 but within the three rows shown, so its item is still
  // copied.
  EXPECT_EQ(p.itemSlots[2], 9);
  EXPECT_EQ(p.itemSlots[3], 32) << "past the slot count";
}

TEST_F(OfficerStatusPanel, CostumeMarksForAnEditOfficerAndByMeritRankValue) {
  // Officer 43 is above the last fixed officer, 41, so the first costume is marked chosen and the
  // other five not shown, whatever the merit rank.
  UseOfficer(43, 3);
  OpenStatusPanel(0, 0);
  const std::vector<int> edit(GetStatusPanelRecord().costumeMarks, GetStatusPanelRecord().costumeMarks + 6);
  EXPECT_EQ(edit, (std::vector<int>{1, 3, 3, 3, 3, 3}));

  UseOfficer(5, 3);
  SetOfficerMerit(5, 20000);  // merit rank 9
  const int unlocked = GetOfficerMeritRankValue(5);
  // Costume 1 is the chosen one below and must be unlocked, since the lock is tested before the
  // choice.
  ASSERT_GT(unlocked, 1);
  ASSERT_LT(unlocked, 6) << "the fixture needs one locked costume";
  // Choosing costume 1 instead of 0 tells a real lookup of the slot from a default.
  SetPlayerSlot(0, 5, 1);
  OpenStatusPanel(0, 0);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(GetStatusPanelRecord().costumeMarks[i], i == 1 ? 1 : i < unlocked ? 0 : 2) << i;
}

TEST_F(OfficerStatusPanel, SlidesInAndOutOver16Frames) {
  UseOfficer(5, 3);
  // A nonzero team differs from the record's initial 0, so the later check proves that opening
  // copied it.
  GetPlayerGuardSetup(0).team = 2;
  EXPECT_EQ(GetStatusPanelState(), 6);
  StepStatusPanel();
  EXPECT_EQ(GetStatusPanelRecord().blinkCounter, 0) << "a hidden panel does not count";
  OpenStatusPanel(0, 1);
  EXPECT_EQ(GetStatusPanelRecord().guardTeam, 2);
  // Fifteen steps leave the counter one short of 16, so the panel is still sliding in.
  for (int f = 0; f < 15; ++f) StepStatusPanel();
  EXPECT_EQ(GetStatusPanelState(), 0);
  StepStatusPanel();
  EXPECT_EQ(GetStatusPanelState(), 1);
  // Sets a selection first, so that the -1 after closing is a visible reset.
  SetStatusPanelSelection(2);
  CloseStatusPanel();
  EXPECT_EQ(GetStatusPanelState(), 2);
  EXPECT_EQ(GetStatusPanelRecord().selection, -1);
  // The full 16 steps are needed again because closing zeroed the counter; left at 16, the first
  // step would already hide the panel.
  for (int f = 0; f < 16; ++f) StepStatusPanel();
  EXPECT_EQ(GetStatusPanelState(), 6);
  CloseStatusPanel();
  EXPECT_EQ(GetStatusPanelState(), 6) << "closing a hidden panel keeps it hidden";
}

}  // namespace

namespace {

// From -1 both directions lead to entry 0. With four entries the ends wrap, 0 up to 3 and 3 down
// to 0, while a single entry stays put.
TEST(EquipmentViewEntries, StartAtTheWeaponAndWrapWithTwoOrMore) {
  struct Case { int n, entries, delta, to; } cases[] = {
      {-1, 4, -1, 0}, {-1, 4, 1, 0}, {0, 4, -1, 3}, {3, 4, 1, 0}, {1, 4, 1, 2}, {0, 1, 1, 0}, {0, 1, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MoveEquipmentEntry(c.n, c.entries, c.delta), c.to) << c.n << " of " << c.entries << " by " << c.delta;
}

// The count takes the weapon level without the minimum of three: level 1 gives the weapon plus one
// slot, although the panel lists three rows.
TEST_F(OfficerStatusPanel, TheEquipmentViewOffersWeaponLevelPlusOneEntries) {
  UseOfficer(5, 1);
  EXPECT_EQ(GetEquipmentEntryCount(0), 2) << "below the three item rows the panel shows";
  UseOfficer(5, 6);
  EXPECT_EQ(GetEquipmentEntryCount(0), 7);
}

}  // namespace

#include "screens/officer_panel_drawing.h"
#include "ui/kit/ui_messages.h"

namespace {

TEST(OfficerPanelTexts, MeritStepsExperienceAndKindMarks) {
  // Below 16 the text is 16 minus the argument, padded to three characters; 16 itself switches to
  // a message from the table.
  EXPECT_EQ(FormatMeritStepsLeft(0), " 16");
  EXPECT_EQ(FormatMeritStepsLeft(15), "  1");
  EXPECT_EQ(FormatMeritStepsLeft(16), g_UiMessages[452]);
  EXPECT_EQ(FormatMeritStepsLeft(40), "MAX");
  // -1 prints a dash, while 0 is a real amount; both are padded to five characters.
  EXPECT_EQ(FormatExpToNext(-1), "    -");
  EXPECT_EQ(FormatExpToNext(0), "    0");
  EXPECT_EQ(FormatExpToNext(1234), " 1234");
  EXPECT_EQ(GetItemKindMark(0), 56);
  EXPECT_EQ(GetItemKindMark(1), 55);
  EXPECT_EQ(GetItemKindMark(2), -1);
}

// The page positions follow the slide counter, so the test steps the panel and reads them at the
// start, halfway and at the end.
TEST_F(OfficerStatusPanel, PagesSlideBetweenTheirEdgesAndTheirPlaces) {
  UseOfficer(5, 3);
  OpenStatusPanel(0, 1);
  EXPECT_EQ(GetStatusMainPageX(), -240);
  EXPECT_EQ(GetStatusEquipmentPageX(), 672);
  // Eight of the 16 frames put each page at the midpoint of its path: -108 for the main page, 580
  // for the equipment page.
  for (int f = 0; f < 8; ++f) StepStatusPanel();
  EXPECT_EQ(GetStatusMainPageX(), (-240 + 24) / 2);
  EXPECT_EQ(GetStatusEquipmentPageX(), (672 + 488) / 2);
  for (int f = 0; f < 8; ++f) StepStatusPanel();
  EXPECT_EQ(GetStatusMainPageX(), 24);
  EXPECT_EQ(GetStatusEquipmentPageX(), 488);
}

}  // namespace
