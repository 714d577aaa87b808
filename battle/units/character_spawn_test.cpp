/*
 * Spawns characters from four unit-type rows and checks the resulting record: position, tables,
 * weapon, idle variant and start frame. The test class builds a small unit-type table and model
 * kind table, then points the global horse and elephant records at the fixture's memory block.
 * Seeded random draws make the checks on start frames and idle variants repeatable. TearDown must
 * undo the global records, or later tests would see this block through them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/units/character_spawn.h"
#include "battle/units/character_test_fixture.h"
#include "core/game_tables.h"
#include "core/random_numbers.h"
#include "render/model_roster.h"

namespace {

constexpr int kRosterRow = 10, kHorseRow = 11, kElephantRow = 12, kSpawnEventRow = 13;

class CharacterSpawn : public CharacterFixture {
 protected:
  // The base set-up comes first because it provides block_, into which the entries and vehicle
  // tables below point.
  void SetUp() override {
    CharacterFixture::SetUp();
    auto rows = unit_type_testing::PlainRows(300);
    const auto set = [&](int r, int model, int weapon) {
      rows[r].modelId = static_cast<std::uint8_t>(model);
      rows[r].weapon = static_cast<std::uint8_t>(weapon);
    };
    set(kRosterRow, 5, 12);
    set(kHorseRow, 6, 12);
    set(kElephantRow, 7, 12);
    set(kSpawnEventRow, 66, 12);
    units_ = std::make_unique<unit_type_testing::TestUnitTypeTable>(rows);
    std::string text = "[model_kind_rows]\n";
    const char* classes[] = {"3", "6", "7"};
    for (int m = 0; m < kModelTypeCount; ++m) {
      // Types 6 and 7 become the horse and the elephant, 66 and up event models, and the rest
      // plain roster types.
      const char* cls = m == 6 ? classes[1] : m == 7 ? classes[2] : m >= 66 ? "5" : classes[0];
      text += std::string("0|") + cls + "|0|0|0|0|0|0|2372|2372|2372|2372|2372|2372\n";
    }
    ASSERT_TRUE(LoadGameTablesFromText(text));
    LoadModelFileTables();
    SetEntry(0, 0, 0, 100);
    // Gives the three non-zero idle variants a motion of their own, 100 frames long like entry
    // 0's, so that start frame 32 fits.
    for (int a = 134; a <= 136; ++a) SetEntry(a, 0, 1, 100);
    g_VehicleModelRecords.horse.actionTable = {block_, kTableBytes};
    g_VehicleModelRecords.horse.commandTable = {block_ + kTableBytes, kRowBytes};
    // Three entries and no count make TakeTables derive the count from the bytes. With no command
    // table, the command count becomes 0.
    g_VehicleModelRecords.elephant.actionTable = {block_, 3 * kActionEntryBytes};
  }
  void TearDown() override {
    g_VehicleModelRecords = {};
    LoadGameTablesFromText("");
    LoadModelFileTables();
    units_.reset();
    CharacterFixture::TearDown();
  }
  // Owns the test unit types for the length of one test; TearDown frees them before the base class
  // cleans up.
  std::unique_ptr<unit_type_testing::TestUnitTypeTable> units_;
};

TEST_F(CharacterSpawn, AHorseStandsOnTheGroundWithItsTables) {
  GameSrand(7);
  // Set before the spawn to show that the old facing survives the wipe of the record.
  c_->root.rotation[0] = 0.25f;
  c_->root.rotation[1] = 1.5f;
  c_->life = 99;
  SpawnCharacter(kChar, kHorseRow, {100, -12000, 200, 1});
  // Repeats the spawn's own probe: -12000 - 30 = -12030.
  const float ground = GetGroundHeight({100, -12030, 200, 1});
  EXPECT_FLOAT_EQ(c_->root.translation[1], ground);
  EXPECT_FLOAT_EQ(c_->centre.y, ground - 30);
  EXPECT_FLOAT_EQ(c_->previousCentre.x, 100);
  EXPECT_EQ(c_->selfIndex, kChar);
  EXPECT_EQ(c_->unitTypeRow, kHorseRow);
  // The row asks for weapon 12, but the horse's fixed 61 takes precedence.
  EXPECT_EQ(c_->weaponType, 61);
  EXPECT_EQ(c_->modelId, 6);
  EXPECT_EQ(c_->idleVariant, 0);
  EXPECT_EQ(c_->action, 0);
  EXPECT_EQ(c_->actionTable, block_);
  EXPECT_EQ(c_->commandCount, 97);
  EXPECT_FLOAT_EQ(c_->appliedPitch, 0.25f);
  EXPECT_FLOAT_EQ(c_->aimYaw, 1.5f);
  // The old pitch goes to the aim alone; the body starts upright.
  EXPECT_EQ(c_->root.rotation[0], 0);
  EXPECT_EQ(c_->queuedAction, kNoQueuedAction);
  EXPECT_EQ(c_->modelSlot, kNoModelSlot);
  EXPECT_EQ(c_->mountLink, kNoMount);
  EXPECT_FLOAT_EQ(c_->targetDistance, 250);
  EXPECT_FLOAT_EQ(c_->lightLevel, 128);
  EXPECT_FLOAT_EQ(c_->pad.stickAngle, kNoDirection);
  // The cast drops any fraction, so the next check proves that the frame is whole before its
  // multiple of 8 is tested.
  const int f = static_cast<int>(c_->frame);
  EXPECT_EQ(c_->frame, static_cast<float>(f));
  EXPECT_TRUE(f % 8 == 0 && f >= 0 && f <= 32) << f;
}

TEST_F(CharacterSpawn, StartFramesAndIdleVariantsOfRosterTypes) {
  // Model type 5 is not in the roster: no tables, so nothing plays, but the idle is drawn.
  bool seen[5] = {};
  bool variants[4] = {};
  GameSrand(1);
  // Two hundred rounds give each of the five start frames and four idles ample chance to appear.
  // The elephant shows the frames, since the roster type has no motion.
  for (int n = 0; n < 200; ++n) {
    SpawnCharacter(kChar, kElephantRow, {0, 0, 0, 1});
    const int f = static_cast<int>(c_->frame);
    ASSERT_TRUE(f == 0 || f == 8 || f == 16 || f == 24 || f == 32) << f;
    seen[f / 8] = true;
    SpawnCharacter(kChar, kRosterRow, {0, 0, 0, 1});
    EXPECT_EQ(c_->weaponType, 12);
    EXPECT_EQ(c_->actionTable, nullptr);
    const int v = c_->idleVariant;
    ASSERT_TRUE(v == 0 || (v >= 134 && v <= 136)) << v;
    EXPECT_EQ(c_->action, v);
    // Maps idle 0 to index 0 and 134..136 to 1..3.
    variants[v ? v - 133 : 0] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
  for (bool s : variants) EXPECT_TRUE(s);
  // The elephant's table holds three entries, the start frame is clamped to its motion.
  EXPECT_EQ(c_->modelId, 5);
  SpawnCharacter(kChar, kElephantRow, {0, 0, 0, 1});
  EXPECT_EQ(c_->weaponType, 62);
  EXPECT_EQ(c_->actionCount, 3);
  // The elephant shares this entry, so its idle now has 5 frames, the last being 4. Drawn starts
  // of 8 to 32 must be pulled back to it.
  SetEntry(0, 0, 0, 5);
  for (int n = 0; n < 20; ++n) {
    SpawnCharacter(kChar, kElephantRow, {0, 0, 0, 1});
    EXPECT_LE(c_->frame, 4);
  }
}

TEST_F(CharacterSpawn, AssigningAModelTypeTakesItsRecord) {
  SpawnCharacter(kChar, kSpawnEventRow, {0, 0, 0, 1});
  EXPECT_EQ(c_->weaponType, 0);
  EXPECT_EQ(c_->idleVariant, 0);
  // An action other than the idle shows that the assignment looks up the current action and does
  // not restart at entry 0.
  c_->action = 2;
  AssignUnitModelType(kChar, 6);
  EXPECT_EQ(c_->modelId, 6);
  EXPECT_EQ(c_->actionTable, block_);
  EXPECT_EQ(c_->actionEntry, Entry(2));
  EXPECT_EQ(c_->weaponType, 0);  // the weapon stays
  AssignUnitModelType(kChar, 5);  // not in the roster
  EXPECT_EQ(c_->actionTable, nullptr);
  EXPECT_EQ(c_->actionEntry, nullptr);
}

}  // namespace
