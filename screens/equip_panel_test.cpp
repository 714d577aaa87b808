// The equipment page: catalogue moves as a table, and equipping against a battle record and
// the save record's owned items.
#include "screens/equip_panel.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "battle/state/player_records.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

// Three grid shapes are covered: 21 entries fill seven lines, 6 fill two, and 5 leave the last
// line one short. The 5-entry rows hold the cut cases, such as up from 2, which finds no entry 5
// and lands on 4.
TEST(ItemCatalogue, MovesWrapAtTheEdgesOfEachGrid) {
  struct Case { int e, n; CatalogueMove move; int to; } cases[] = {
      {21, 0, kMoveUp, 18},    {21, 2, kMoveUp, 20},   {21, 1, kMoveUp, 19},   {21, 4, kMoveUp, 1},
      {21, 18, kMoveDown, 0},  {21, 20, kMoveDown, 2}, {21, 17, kMoveDown, 20}, {21, 0, kMoveLeft, 2},
      {21, 2, kMoveRight, 0},  {21, 1, kMoveRight, 2},
      {5, 0, kMoveUp, 3},      {5, 2, kMoveUp, 4},     {5, 3, kMoveDown, 0},   {5, 4, kMoveDown, 1},
      {5, 3, kMoveLeft, 4},    {5, 4, kMoveRight, 3},  {5, 1, kMoveDown, 4},
      {6, 2, kMoveUp, 5},      {6, 5, kMoveDown, 2},   {6, 3, kMoveLeft, 5},   {6, 5, kMoveRight, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MoveCatalogueCursor(c.n, c.e, c.move), c.to) << "e " << c.e << " n " << c.n << " move " << c.move;
}

class EquipPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSaveData();
    ResetPlayerBattleRecords();
    InitEquipPanel();
    PlayerBattleRecord& r = GetPlayerBattleRecord(0);
    r.officerId = 5;
    // Slots 0 to 2 hold an item of their own category, and 32 marks the others empty.
    const std::uint8_t items[8] = {20, 14, 2, 32, 32, 32, 32, 32};
    for (int i = 0; i < 8; ++i) r.items[i] = items[i];
    // Level 4 lies inside the 3 to 8 clamp, so four slots are usable and slot 3 is the free one.
    g_SaveData.officers[5].weaponLevel = 4;
    // Item 5 is owned but in no slot, for the flight test; item 6 is left out, for the refusal.
    for (int item : {20, 14, 2, 5}) SetItemLevel(item, 0);
    // Comes last because it copies the officer's level and items set above.
    LoadEquipSlots(0);
  }
  void TearDown() override {
    InitEquipPanel();
    ResetPlayerBattleRecords();
    ResetSaveData();
  }
  static void Steps(int n) {
    for (int i = 0; i < n; ++i) StepEquipPanel();
  }
};

TEST_F(EquipPanel, LoadsTheSlotsAndFindsTheirEntries) {
  const EquipPanelRecord& r = GetEquipPanelRecord();
  EXPECT_EQ(r.slotCount, 4);
  EXPECT_EQ(r.catalogueCursor, kEquipNoEntry);
  EXPECT_EQ(FindItemInCatalogue(0), 1) << "item 20 is entry 1 of category 0";
  EXPECT_EQ(FindItemInCatalogue(1), 1);
  EXPECT_EQ(FindItemInCatalogue(2), 2);
  EXPECT_EQ(FindItemInCatalogue(3), 0) << "empty";
  // Changes the page's copy only; the lookup reads that and not the battle record.
  GetEquipPanelRecord().slots[0] = 2;
  EXPECT_EQ(FindItemInCatalogue(0), 0) << "an item outside the slot's category opens entry 0";
}

TEST_F(EquipPanel, ANotOwnedItemChangesNothing) {
  EXPECT_EQ(TryEquipItem(6, 3, 0), kEquipNotOwned);  // item 6
  EXPECT_FALSE(IsEquipAnimating());
  // Twenty steps outlast both the 12-frame flash and the 10-frame flight, so a wrongly started one
  // would have ended and shown its effect.
  Steps(20);
  EXPECT_EQ(GetPlayerItemSlot(0, 3), 32);
}

TEST_F(EquipPanel, AnItemHeldByAnotherSlotFlashesThatSlotFor12Frames) {
  EXPECT_EQ(TryEquipItem(2, 3, 0), kEquipHeldElsewhere);  // item 2, in slot 2
  const EquipPanelRecord& r = GetEquipPanelRecord();
  // Each value is 48 plus 16 per flash step, and the six-step cycle runs twice.
  const int alphas[12] = {48, 64, 80, 96, 80, 64, 48, 64, 80, 96, 80, 64};
  for (int f = 0; f < 12; ++f) {
    EXPECT_EQ(r.refusedSlot, 2) << f;
    EXPECT_EQ(r.refusedBlink, alphas[f]) << f;
    StepEquipPanel();
  }
  EXPECT_EQ(r.refusedSlot, kEquipNoSlot);
  EXPECT_FALSE(IsEquipAnimating());
  EXPECT_EQ(GetPlayerItemSlot(0, 3), 32);
  EXPECT_EQ(GetPlayerItemSlot(0, 2), 2);
}

TEST_F(EquipPanel, AnOwnedFreeItemFliesInOver10FramesAndTheSameSlotsItemSucceeds) {
  EXPECT_EQ(TryEquipItem(5, 3, 0), kEquipStarted);  // item 5
  const EquipPanelRecord& r = GetEquipPanelRecord();
  // Progress is read before stepping, so it goes from 0 to 90; the tenth step lands the item and
  // resets progress instead of showing 100.
  for (int f = 0; f < 10; ++f) {
    EXPECT_EQ(r.flightProgress, f * 10) << f;
    EXPECT_EQ(GetPlayerItemSlot(0, 3), 32) << "written when the flight lands";
    StepEquipPanel();
  }
  EXPECT_FALSE(IsEquipAnimating());
  EXPECT_EQ(GetPlayerItemSlot(0, 3), 5);
  EXPECT_EQ(r.slots[3], 5);

  EXPECT_EQ(TryEquipItem(2, 2, 0), kEquipStarted) << "slot 2 already holds item 2";
  Steps(10);
  EXPECT_EQ(GetPlayerItemSlot(0, 2), 2);
}

}  // namespace
