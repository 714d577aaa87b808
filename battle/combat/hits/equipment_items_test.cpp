/*
 * Checks how worn items change a character record, how box finds are drawn, and how the growth
 * raises apply the unit type's ratios. The base fixture rebuilds the character table and hands the
 * tests record 3; the deployment fixture derives from it and adds fresh save data and player
 * records with empty item slots, so EquipItems wears just what a test puts there. Draws come from
 * the shared game generator, so the statistical tests seed it first and TearDown seeds it again.
 * Tests that open boxes reset the battle session before and after, because its level steers the
 * find and its pickup log receives it.
 */
#include "battle/combat/hits/equipment_items.h"

#include <gtest/gtest.h>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_type_test_table.h"
#include "core/random_numbers.h"

namespace {

constexpr int kC = 3;

class EquipmentItems : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCharacterTable();
    c_ = GetCharacterRecord(kC);
    c_->selfIndex = kC;
    // The charge item adds to this multiplier, so tests that call ApplyEquippedItem without
    // EquipItems need the neutral 1 as their base.
    c_->itemEffectMultiplier = 1.0f;
  }
  void TearDown() override {
    InitCharacterTable();
    GameSrand(1);
  }
  CharacterRecord* c_;
};

TEST_F(EquipmentItems, TwoAttackItemsAddUpToTheCap) {
  c_->attackPower = 200;
  ApplyEquippedItem(kC, 2, 9);  // + 20
  EXPECT_EQ(c_->attackPower, 220);
  ApplyEquippedItem(kC, 2, 19);  // + 40, capped
  EXPECT_EQ(c_->attackPower, 250);
  // Flags are OR-ed in: item 2 worn twice still shows the single bit 1 << 2.
  EXPECT_EQ(c_->itemEffectFlags, 0x4u);
}

TEST_F(EquipmentItems, EffectsByItem) {
  c_->lifeMax = 395;
  ApplyEquippedItem(kC, 0, 0);  // + 8, at most 400
  EXPECT_EQ(c_->lifeMax, 400);
  ApplyEquippedItem(kC, 6, 1);  // bow attack + 10
  EXPECT_EQ(c_->derivedAttackA, 10);
  ApplyEquippedItem(kC, 9, 0);  // mounted defence + 5
  EXPECT_EQ(c_->derivedDefenceB, 5);
  ApplyEquippedItem(kC, 12, 19);  // charge + 0.2
  EXPECT_FLOAT_EQ(c_->itemEffectMultiplier, 1.2f);
  ApplyEquippedItem(kC, 10, 4);  // luck + 10
  ApplyEquippedItem(kC, 20, 0);  // luck + 10 whatever the level
  EXPECT_EQ(c_->itemEffectBonus, 20);
  ApplyEquippedItem(kC, 29, 0);
  EXPECT_NE(c_->longReach, 0);
  ApplyEquippedItem(kC, 16, 3);  // ice orb
  EXPECT_EQ(c_->itemEffectKind, 4);
  EXPECT_EQ(c_->itemEffectLevel, 3);
  const std::uint32_t mask = c_->itemEffectFlags;
  // Each item sets bit 1 << item; item 20 sets bit 10 as well (0x100400), the flag of the other
  // luck item.
  EXPECT_EQ(mask, 0x1u | 0x40 | 0x200 | 0x1000 | 0x400 | 0x100400 | 0x20000000 | 0x10000);
  ApplyEquippedItem(kC, kNoEquipmentItem, 0);
  EXPECT_EQ(c_->itemEffectFlags, mask);
}

TEST_F(EquipmentItems, LevelZeroBoxesStayInBandZero) {
  GameSrand(12345);
  for (int k = 0; k < 500; ++k) {
    const int band = ChooseItemBand(0, 0);
    ASSERT_EQ(band, 0);
    const ItemFind f = ChooseDropItem(band);
    ASSERT_GE(f.item, 0);
    ASSERT_LE(f.item, 18);
    // Items with 20 levels take five levels per band, so band 0 means 0..4; for the other kinds
    // the level here is 0.
    if (GetEquipmentItemLevelKind(f.item) == 0) {
      ASSERT_LE(f.level, 4);
    } else {
      ASSERT_EQ(f.level, 0);
    }
  }
}

TEST_F(EquipmentItems, FullLuckLiftsEveryBandBelowThree) {
  GameSrand(777);
  int seen[4] = {};
  for (int k = 0; k < 400; ++k) {
    // Cycles through the rows, 50 draws each. Row 0 starts from band 0, so full luck must give
    // exactly band 1.
    const int row = k % 8;
    const int band = ChooseItemBand(row, 200);
    ++seen[band];
    if (row == 0) {
      EXPECT_EQ(band, 1);
    }
    if (row == 7) {
      EXPECT_GE(band, 2);
    }
  }
  EXPECT_GT(seen[3], 0);
}

TEST_F(EquipmentItems, BoxesDrawByWeight) {
  GameSrand(4242);
  int counts[19] = {};
  constexpr int kDraws = 20000;
  for (int k = 0; k < kDraws; ++k) ++counts[ChooseDropItem(1).item];
  // Item 0 weighs 14 of 100, item 11 one.
  EXPECT_NEAR(counts[0] / double(kDraws), 0.14, 0.02);
  EXPECT_NEAR(counts[2] / double(kDraws), 0.13, 0.02);
  // A weight of one in 100 means about 200 of the 20000 draws, and the tolerance allows 100 either
  // way.
  EXPECT_NEAR(counts[11] / double(kDraws), 0.01, 0.005);
  for (int i = 0; i <= 18; ++i) EXPECT_GT(counts[i], 0) << i;
}

}  // namespace

#include "battle/state/player_records.h"
#include "battle/state/unit_types.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

class EquipItemsOnDeployment : public EquipmentItems {
 protected:
  void SetUp() override {
    // The base part runs first because it sets c_, which the lines below write through.
    EquipmentItems::SetUp();
    ResetSaveData();
    ResetPlayerBattleRecords();
    // EquipItems reads item slots for a player's officer, so the character takes player 0's unit
    // type row; officer 7 then names the save record that holds the affinity.
    c_->unitTypeRow = GetPlayerUnitTypeRow(0);
    GetPlayerBattleRecord(0).officerId = 7;
    for (int k = 0; k < 8; ++k) SetPlayerItemSlot(0, k, kNoEquipmentItem);
  }
  void TearDown() override {
    ResetPlayerBattleRecords();
    ResetSaveData();
    EquipmentItems::TearDown();
  }
};

TEST_F(EquipItemsOnDeployment, FireOrbRisesWithFireAffinity) {
  SetPlayerItemSlot(0, 3, 13);
  SetItemLevel(13, 3);
  for (int affinity : {0, 1}) {
    GetOfficerSaveRecord(7)->byte20 = static_cast<std::uint8_t>(affinity);
    // Cleared in each round, so the level checked below must come from this call: 3 as saved, or 3
    // + 1 = 4 with affinity.
    c_->itemEffectLevel = 0;
    EquipItems(kC);
    EXPECT_EQ(c_->itemEffectKind, 1);
    EXPECT_EQ(c_->itemEffectLevel, affinity ? 4 : 3);
    EXPECT_EQ(c_->itemEffectFlags, 0x2000u);
  }
}

TEST_F(EquipItemsOnDeployment, ClearsFirstAndKeepsSavedLevelsInRange) {
  c_->longReach = 1;
  c_->valdoBonus = 50;
  c_->itemEffectMultiplier = 3.0f;
  SetPlayerItemSlot(0, 0, 12);
  *GetItemLevelSlot(12) = 200;  // a damaged save: more than the 20 levels
  SetPlayerItemSlot(0, 1, 20);
  EquipItems(kC);
  EXPECT_EQ(c_->longReach, 0);
  EXPECT_EQ(c_->valdoBonus, 0);
  // The stale 3.0 is first reset to 1, then the saved level 200 is held to 19, which adds 0.2.
  EXPECT_FLOAT_EQ(c_->itemEffectMultiplier, 1.2f);  // level 19 at most
  EXPECT_EQ(c_->itemEffectBonus, 10);
  EXPECT_EQ(c_->itemEffectFlags, 0x1000u | 0x100400u);
}

TEST_F(EquipItemsOnDeployment, OtherFightersTakeTheirUnitTypesElement) {
  c_->unitTypeRow = 100;
  // Player 0 does own an item in this slot, but a fighter of row 100 must not wear it: attack
  // stays at 100 and the mask stays empty.
  SetPlayerItemSlot(0, 0, 2);
  c_->attackPower = 100;
  EquipItems(kC);
  EXPECT_EQ(c_->itemEffectKind, GetUnitTypeItemKind(100));
  EXPECT_EQ(c_->itemEffectLevel, 2);
  EXPECT_EQ(c_->attackPower, 100);
  EXPECT_EQ(c_->itemEffectFlags, 0u);
}

TEST_F(EquipmentItems, AnOpenedBoxLogsItsFindAtTheBandsLevel) {
  ResetBattleSession();  // combined level 0: band 0 unless luck lifts it
  struct Case {
    int item, luck, lowest, highest;
  } cases[] = {
      {2, 0, 0, 4},    // 20 levels: band x 5 + 0..4
      {2, 200, 5, 9},  // lifted to band 1
      {14, 200, 1, 1},  // 4 levels: the band
      {25, 200, 0, 0},  // no level
  };
  int logged = 0;
  for (const Case& c : cases) {
    c_->itemEffectBonus = static_cast<std::int16_t>(c.luck);
    for (int k = 0; k < 5; ++k) {
      const ItemFind find = OpenItemBox(c.item, kC);
      EXPECT_EQ(find.item, c.item);
      EXPECT_GE(find.level, c.lowest);
      EXPECT_LE(find.level, c.highest);
      // The log is compared for the first five finds, which all come from the first case.
      if (logged < 5) {
        EXPECT_EQ(GetItemPickupItem(logged), c.item);
        EXPECT_EQ(GetItemPickupLevel(logged), find.level);
        ++logged;
      }
    }
  }
  // Without an item the box draws one of items 0..18.
  for (int k = 0; k < 50; ++k) EXPECT_LE(OpenItemBox(-1, kC).item, 18);
  ResetBattleSession();
}

TEST_F(EquipmentItems, TheBoxTakesTheRowOfDifficultyPlusStageLevel) {
  // Difficulty 0 and stage level 1: row 1 gives band 0 (90 %) or band 1, never band 2 or 3.
  ResetBattleSession();
  SetStageLevel(1);
  c_->itemEffectBonus = 0;
  GameSrand(7);
  int bandZero = 0;
  for (int k = 0; k < 60; ++k) {
    const int level = OpenItemBox(2, kC).level;
    EXPECT_LE(level, 9);
    // Item 2 has 20 levels, so a level up to 4 shows band 0 and 5..9 shows band 1. At 90 % about
    // 54 of the 60 finds are band 0, well above the 40 asked for.
    bandZero += level <= 4;
  }
  EXPECT_GT(bandZero, 40);
  ResetBattleSession();
}

TEST_F(EquipmentItems, GrowthRaisesCarryTheUnitTypesRatios) {
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(60);
  rows[3].attackRatioA = 50;
  rows[3].attackRatioB = 20;
  rows[3].defenceRatioA = 100;
  unit_type_testing::TestUnitTypeTable table(rows);
  c_->unitTypeRow = 3;
  c_->attackPower = 240;
  c_->derivedAttackA = c_->derivedAttackB = 100;
  // The ratios work on the 10 points really gained, not on the 20 asked for: 10 x 50 / 100 = 5 and
  // 10 x 20 / 100 = 2.
  RaiseAttackWithFactors(kC, 20);  // cut to 10
  EXPECT_EQ(c_->attackPower, 250);
  EXPECT_EQ(c_->derivedAttackA, 105);
  EXPECT_EQ(c_->derivedAttackB, 102);
  c_->defencePower = 100;
  c_->derivedDefenceA = 245;
  RaiseDefenceWithFactors(kC, 30);
  EXPECT_EQ(c_->defencePower, 130);
  EXPECT_EQ(c_->derivedDefenceA, 250);  // 30 more, capped
  c_->valdoMax = 390;
  RaiseValdoMax(kC, 40);
  EXPECT_EQ(c_->valdoMax, 400);
}

}  // namespace
