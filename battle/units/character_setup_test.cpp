/*
 * Checks how a fighter is completed from its brain, unit and unit type, and what the readers
 * answer about it afterwards. The fixture fills global tables with small made-up data, and its
 * Brain helper ties a brain to a unit with fixed numbers. A test then runs one step or the whole
 * set-up and reads the result from c_, the record of kChar. Brain rewrites the unit's position,
 * heading and stats on each call, so a test that wants other values must set them after it.
 * TearDown undoes the global changes so that later tests do not see them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/army_groups.h"
#include "battle/state/character_brains.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_setup.h"
#include "battle/units/character_test_fixture.h"
#include "battle/units/field_grid.h"
#include "battle/units/guard_orders.h"
#include "battle/units/units_battle_state.h"
#include "core/game_tables.h"
#include "render/model_roster.h"
#include "render/weapon_set.h"
#include "save/save_record_accessors.h"

namespace {

constexpr int kOfficerRow = 20, kEventRow = 22;
constexpr int kOfficer = 7;  // a playable officer's number
// The last index of the eight slots that SetUp adds to side 0; the two have to change together.
constexpr int kVolunteerSlot = 7;

class CharacterSetUp : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    auto rows = unit_type_testing::PlainRows(kRows);
    for (int r = 0; r < kRows; ++r) rows[r].officerNo = 60;  // no officer
    // The player rows share the officer row's number, so a difference in valdo or costume between
    // them comes from being a player's row and not from the officer.
    for (int r : {kOfficerRow, kPlayer0Row, kPlayer1Row}) rows[r].officerNo = kOfficer;
    // The factors are stored in tenths: 12, 7 and 25 are expected back as 1.2, 0.7 and 2.5.
    rows[kSoldierRow].speedFactor = 12;
    rows[kSoldierRow].moveFactor = 7;
    rows[kSoldierRow].jumpFactor = 25;
    // Different A and B ratios show a mix-up of the two: defence 150 gives 150 for A and 75 for B.
    rows[kSoldierRow].attackRatioA = rows[kSoldierRow].defenceRatioA = 100;
    rows[kSoldierRow].attackRatioB = rows[kSoldierRow].defenceRatioB = 50;
    rows[kSoldierRow].itemKind = 3;
    rows[kSoldierRow].colour = 4;
    rows[kSoldierRow].mountType = 3;
    rows[kEventRow].modelId = 66;
    rows[kOfficerRow].mountType = 9;
    units_ = std::make_unique<unit_type_testing::TestUnitTypeTable>(rows);
    std::string text = "[model_kind_rows]\n";
    // Model types from 66 up get class 5, the event class that IsCharacterSpecialModel looks for;
    // kEventRow uses the first of them.
    for (int m = 0; m < kModelTypeCount; ++m)
      text += std::string("0|") + (m >= 66 ? "5" : "3") + "|0|0|0|0|0|0|2372|2372|2372|2372|2372|2372\n";
    ASSERT_TRUE(LoadGameTablesFromText(text));
    LoadModelFileTables();
    ResetUnitsBattleState();
    // Side 0: 8 slots (the last the volunteer's), slot 2 of placement kind 4, slot 3 of
    // kind 5; side 1: two slots.
    placement_testing::Side s0, s1;
    for (int k = 0; k < 8; ++k) s0.Add(-1, kSoldierRow);
    s0.leaders[2].kind = 4;
    s0.leaders[3].kind = 5;
    s1.Add(-1, kSoldierRow);
    s1.Add(-1, kSoldierRow);
    ASSERT_TRUE(section_.Install(s0, s1));
    savedMode_ = GetBattleModeKind();
  }
  void TearDown() override {
    SetBattleModeKind(savedMode_);
    // The mounting test points this entry at a cell local to its body, which must not stay
    // reachable once the test is over.
    g_FieldGrid[0] = nullptr;
    ResetUnitsBattleState();
    LoadGameTablesFromText("");
    LoadModelFileTables();
    units_.reset();
    CharacterFixture::TearDown();
  }

  // Brain i of unit (side, index) spawned from `row`; leader: the brain leads its unit.
  CharacterBrain* Brain(int i, int side, int index, int row, bool leader) {
    // Returns the same brain object whenever i is the same, so an earlier pointer to it sees the
    // new unit and row too.
    CharacterBrain* b = GetCharacterBrain(i);
    UnitRecord* u = GetUnitRecord(side, index);
    SetBrainUnit(b, u);
    SetBrainUnitType(b, row);
    SetBrainActingLeader(b, leader);
    u->position[0] = 1500;
    u->position[1] = 2500;
    u->heading = 0.75f;
    // Life 200, attack 100 and defence 150 divide evenly, so the member's share is exact: 150, 80
    // and 120.
    u->leaderLife = 200;
    u->attack = 100;
    u->defence = 150;
    return b;
  }

  std::unique_ptr<unit_type_testing::TestUnitTypeTable> units_;
  placement_testing::Section section_;
  int savedMode_ = 0;
};

TEST_F(CharacterSetUp, LeadersTakeTheUnitsStatsMembersAShare) {
  Brain(kChar, 1, 0, kSoldierRow, true);
  // SetUpCharacterStats takes the row as an argument, but the attack and defence ratios are read
  // through the record's own unitTypeRow, so both must name the same row.
  c_->unitTypeRow = kSoldierRow;
  SetUpCharacterStats(kChar, kSoldierRow);
  EXPECT_EQ(c_->lifeMax, 200);
  EXPECT_EQ(c_->attackPower, 100);
  EXPECT_EQ(c_->defencePower, 150);
  EXPECT_EQ(c_->derivedDefenceB, 75);
  EXPECT_EQ(c_->valdoMax, 200);  // no officer: the life
  EXPECT_FLOAT_EQ(c_->speedFactor, 1.2f);
  EXPECT_FLOAT_EQ(c_->moveFactor, 0.7f);
  EXPECT_FLOAT_EQ(c_->jumpFactor, 2.5f);

  Brain(kChar, 1, 0, kSoldierRow, false);
  SetUpCharacterStats(kChar, kSoldierRow);
  EXPECT_EQ(c_->lifeMax, 150);
  EXPECT_EQ(c_->attackPower, 80);    // 100 - 20
  EXPECT_EQ(c_->defencePower, 120);  // 150 - 30
  // The valdo maximum without an officer follows the life after the cut, 150 and not 200.
  EXPECT_EQ(c_->valdoMax, 150);

  // A bodyguard unit's members are as strong as their leader; life stops at 400.
  UnitRecord* u = GetUnitRecord(1, 0);
  // The brain is still a member here, so only the guard test can spare it the cut.
  SetPlayerGuardUnit(1, u);
  u->leaderLife = 900;
  SetUpCharacterStats(kChar, kSoldierRow);
  EXPECT_EQ(c_->lifeMax, 400);
  // This is the line that proves the exemption: a cut attack would be 80, whereas life 900 reaches
  // the limit of 400 with or without the cut.
  EXPECT_EQ(c_->attackPower, 100);
  EXPECT_EQ(c_->valdoMax, 400);
}

TEST_F(CharacterSetUp, ValdoMaximaOfPlayersOfficersAndOthers) {
  // Both values differ from each other and from the unit's life of 200, so a maximum taken from
  // the wrong source shows up.
  GetPlayerBattleRecord(0).valdoStat = 230;
  GetPlayerBattleRecord(1).valdoStat = 120;
  struct Case {
    int row;
    int valdoMax;
    int gauge;  // a player keeps the gauge it had
  } cases[] = {
      {kPlayer0Row, 230, 777},
      {kPlayer1Row, 120, 777},
      {kOfficerRow, std::min(GetVersusOfficerStat2(kOfficer), 400), 0},
      {kSoldierRow, 200, 0},
  };
  for (const Case& k : cases) {
    Brain(kChar, 0, 1, k.row, true);
    c_->unitTypeRow = k.row;
    // Set again for each case, because the cases that are not players empty the gauge.
    c_->valdo = 777;
    SetUpCharacterStats(kChar, k.row);
    EXPECT_EQ(c_->valdoMax, k.valdoMax) << k.row;
    EXPECT_EQ(c_->valdo, k.gauge) << k.row;
  }
}

TEST_F(CharacterSetUp, SkinIdsOfPlayersAndOthers) {
  // The brain levels below are counted from the stage's level offset: 15 above it gives costume 5,
  // and 9 above it gives costume 0.
  const int offset = GetStageLevelOffset();
  struct Case {
    int row, mode, brainLevel, groupBonus, skin;
  } cases[] = {
      {kPlayer0Row, 6, 0, 0, kOfficer * 10 + 6},  // versus
      {kPlayer1Row, 7, 0, 0, kOfficer * 10 + 6},  // challenge
      {kPlayer0Row, 1, 0, 0, kOfficer * 10 + GetOfficerLevel(kOfficer)},
      {kOfficerRow, 1, 15 + offset, 0, kOfficer * 10 + 5},
      {kOfficerRow, 1, 9 + offset, 0, kOfficer * 10},
      {kOfficerRow, 7, 15 + offset, 3, kOfficer * 10 + 2},  // less the group's bonus
      {kOfficerRow, 1, 19 + offset + 5, 0, kOfficer * 10 + 9},  // never the next officer's
  };
  // The bonus is stored per army group but asked for by unit, so the group must be in use and
  // rooted at the brain's unit for the mode 7 case to find it: 15 - 3 = 12 gives costume 2.
  GetArmyGroup(1, 4)->flags = kGroupInUse;  // rooted at unit 0 of side 1
  GetArmyGroup(1, 4)->rootUnit = 0;
  for (const Case& k : cases) {
    SetBattleModeKind(k.mode);
    CharacterBrain* b = Brain(kChar, 1, 0, k.row, true);
    SetBrainLevel(b, k.brainLevel);
    SetArmyGroupLevelBonus(1, 4, k.groupBonus);
    c_->unitTypeRow = k.row;
    EXPECT_EQ(ComputeCharacterSkinId(kChar), k.skin) << k.row << " mode " << k.mode;
  }
  // The brain keeps the last case's level, which gave costume 9, so without the early return for
  // officer 49 the result would be 499.
  GetUnitTypeRecord(kOfficerRow)->officerNo = 49;
  c_->unitTypeRow = kOfficerRow;
  EXPECT_EQ(ComputeCharacterSkinId(kChar), 490);
}

TEST_F(CharacterSetUp, ABrainsFighterStandsAtItsUnitWithItsLooksAndItems) {
  CharacterBrain* b = Brain(kChar, 1, 0, kSoldierRow, false);
  SetBrainLevel(b, 0);
  SetUpCharacterForBrain(b, true);
  EXPECT_EQ(c_->selfIndex, kChar);
  EXPECT_FLOAT_EQ(c_->root.translation[0], 1500);
  EXPECT_FLOAT_EQ(c_->root.translation[2], 2500);
  // The spawn is asked for at height -12000, so this also checks that the fighter is brought to
  // the ground.
  EXPECT_FLOAT_EQ(c_->centre.y, c_->groundHeight - 30);
  EXPECT_FLOAT_EQ(c_->root.rotation[1], 0.75f);
  EXPECT_EQ(c_->appearanceId, 600);  // officer number 60, costume 0
  EXPECT_EQ(c_->lifeMax, 150);
  EXPECT_EQ(c_->itemEffectKind, 3);
  EXPECT_EQ(c_->itemEffectLevel, 2);
  EXPECT_FLOAT_EQ(c_->itemEffectMultiplier, 1.0f);
  EXPECT_EQ(c_->status & kStatusVolunteer, 0u);

  // The horse and the elephant wear appearance 490; an engine of row 297 gets its vehicle.
  for (int row : {288, 289, 297}) {
    // Brain hands back the object b already points to, so the set-up below works on unit 1 with
    // the new row.
    Brain(kChar, 1, 1, row, false);
    // Clears the vehicles of the pass before, so that an engine found below was spawned by this
    // one.
    InitVehicles();
    SetUpCharacterForBrain(b, true);
    EXPECT_EQ(c_->appearanceId, row == 297 ? 600 : 490) << row;
    bool engine = false;
    for (int s = 0; s < kVehicleSlots; ++s)
      engine = engine || (GetVehicleSlot(s)->inUse && GetVehicleSlot(s)->linkedUnit == GetUnitRecord(1, 1));
    EXPECT_EQ(engine, row == 297) << row;
  }
}

TEST_F(CharacterSetUp, FightersGainTheirWeaponsAttackExceptTheAnimals) {
  std::vector<std::uint8_t> weapons(kWeaponDataRows * kWeaponRowBytes, 0);
  // Weapon row 70 is officer 7 in costume 0, the appearance that level 0 gives kOfficerRow.
  weapons[70 * kWeaponRowBytes + 4] = 30;
  // Row 490 has a bonus too, so an animal that wrongly took it would show 179 instead of 80.
  weapons[490 * kWeaponRowBytes + 4] = 99;
  SetWeaponTables(weapons.data(), weapons.size(), nullptr, 0);
  struct Case {
    int row;
    bool leader;
    int unitAttack, appearance, attack;
  } cases[] = {
      {kOfficerRow, false, 100, 70, 110},  // 100 - 20, then + 30
      {kOfficerRow, true, 150, 70, 180},
      {288, false, 100, 490, 80},
  };
  for (const Case& k : cases) {
    CharacterBrain* b = Brain(kChar, 1, 0, k.row, k.leader);
    SetBrainLevel(b, 0);
    // Set after Brain, which puts the attack back to 100. In the second case 150 + 30 = 180 passes
    // the stat cap, because the bonus is added after the clamp.
    GetUnitRecord(1, 0)->attack = static_cast<std::uint8_t>(k.unitAttack);
    SetUpCharacterForBrain(b, false);
    EXPECT_EQ(c_->appearanceId, k.appearance) << k.row;
    EXPECT_EQ(c_->attackPower, k.attack) << k.row;
  }
  // A large bonus on a capped attack stops at the byte's top instead of wrapping round.
  weapons[70 * kWeaponRowBytes + 4] = 200;
  SetWeaponTables(weapons.data(), weapons.size(), nullptr, 0);
  // Brain resets the attack to 100, so the sum is 300; cut to a byte without the limit it would be
  // 44. The brain's level is still 0, which keeps weapon row 70.
  SetUpCharacterForBrain(Brain(kChar, 1, 0, kOfficerRow, true), false);
  EXPECT_EQ(c_->attackPower, 255);
  SetWeaponTables(nullptr, 0, nullptr, 0);
}

TEST_F(CharacterSetUp, LeadersOfMountedPlacementsMountOffNoMountCells) {
  const auto mounted = [&] { return c_->mountLink != kNoMount; };
  struct Case {
    int slot;
    bool leader, mountNow, noMountCell, mounts;
  } cases[] = {
      {2, true, true, false, true},    // placement kind 4
      {3, true, true, false, true},    // placement kind 5
      {1, true, true, false, false},   // kind 0
      {2, false, true, false, false},  // a member
      {2, true, false, false, false},  // not now
      {2, true, true, true, false},    // on a no-mount cell
  };
  FieldCell cell{};
  cell.flags = kCellNoMount;
  for (const Case& k : cases) {
    CharacterBrain* b = Brain(kChar, 0, k.slot, kSoldierRow, k.leader);
    // Brain's own position is 1500, 2500; at 100, 100 the unit stands on the cell held by
    // g_FieldGrid[0].
    GetUnitRecord(0, k.slot)->position[0] = GetUnitRecord(0, k.slot)->position[1] = 100;
    g_FieldGrid[0] = k.noMountCell ? &cell : nullptr;
    // Each case starts without vehicles, so a mount from the case before cannot affect the result.
    InitVehicles();
    SetUpCharacterForBrain(b, k.mountNow);
    EXPECT_EQ(mounted(), k.mounts) << k.slot << " " << k.leader << k.mountNow << k.noMountCell;
  }
  // What they ride: the type's own kind on placement kind 4; on kind 5 an elephant, kind 14
  // once the type's mount byte is 4 or more.
  struct Ride {
    int slot, mountType, kind, row;
  } rides[] = {{2, 3, 3, 288}, {3, 3, 13, 289}, {3, 4, 14, 289}};
  g_FieldGrid[0] = nullptr;
  // GetCharacterMountKind answers 0 unless the stage runs; the kinds expected below are the ones
  // it gives for these rides.
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  for (const Ride& k : rides) {
    GetUnitTypeRecord(kSoldierRow)->mountType = static_cast<std::uint8_t>(k.mountType);
    CharacterBrain* b = Brain(kChar, 0, k.slot, kSoldierRow, true);
    GetUnitRecord(0, k.slot)->position[0] = GetUnitRecord(0, k.slot)->position[1] = 100;
    InitVehicles();
    SetUpCharacterForBrain(b, true);
    // An assertion that stops the test, because the lines after it use mountLink as a character
    // index.
    ASSERT_TRUE(mounted()) << k.slot;
    EXPECT_EQ(GetVehicleKind(GetVehicleSlotOfCharacter(c_->mountLink)), k.kind) << k.slot;
    EXPECT_EQ(GetCharacterRecord(c_->mountLink)->unitTypeRow, k.row) << k.slot;
  }
}

TEST_F(CharacterSetUp, TheVolunteersFightersCarryTheirFlag) {
  for (int side : {0, 1}) {
    // The index is the same on both sides, so the flag can differ only through the side test.
    CharacterBrain* b = Brain(kChar, side, kVolunteerSlot, kSoldierRow, false);
    SetUpCharacterForBrain(b, false);
    EXPECT_EQ((c_->status & kStatusVolunteer) != 0, side == 0) << side;
  }
}

TEST_F(CharacterSetUp, ReadersThroughTheUnit) {
  Brain(kChar, 0, 3, kSoldierRow, false);  // placement kind 5, mount type 3
  c_->unitTypeRow = kSoldierRow;
  c_->modelId = 12;
  UnitRecord* u = GetUnitRecord(0, 3);
  // The group's colour is reached through this number, so it must match the group coloured on the
  // next line.
  u->group = 2;
  GetArmyGroup(0, 2)->colour = 6;
  u->leaderClass = 5;

  // Outside a running battle (or in an event scene) the unit is not asked.
  for (std::uint32_t flags : {0u, BATTLE_STAGE_RUNNING | BATTLE_EVENT_SCENE}) {
    g_BattleFlags = flags;
    EXPECT_EQ(GetCharacterLeaderClass(kChar), 7);
    EXPECT_EQ(GetCharacterGroupColour(kChar), 0);
    EXPECT_EQ(GetCharacterMountKind(kChar), 0);
  }
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  EXPECT_EQ(GetCharacterLeaderClass(kChar), 5);  // class 5 even for a member
  u->leaderClass = 2;
  EXPECT_EQ(GetCharacterLeaderClass(kChar), 7);
  SetBrainActingLeader(GetCharacterBrain(kChar), true);
  EXPECT_EQ(GetCharacterLeaderClass(kChar), 2);
  EXPECT_EQ(GetCharacterGroupColour(kChar), 6);
  EXPECT_EQ(GetCharacterUnitColour(kChar), 4);
  EXPECT_EQ(GetCharacterModelId(kChar), 12);
  EXPECT_EQ(GetCharacterMountKind(kChar), 13);  // kind 5, mount type below 4
  GetUnitTypeRecord(kSoldierRow)->mountType = 4;
  EXPECT_EQ(GetCharacterMountKind(kChar), 14);
  // Moves the brain to slot 2 while the type keeps mount type 4, so the answer changes from 14 to
  // 4 through the placement kind alone.
  Brain(kChar, 0, 2, kSoldierRow, true);  // placement kind 4: the type's own
  EXPECT_EQ(GetCharacterMountKind(kChar), 4);

  // Mounts answer 0 and 7 whatever their brain slot says.
  CharacterRecord* mount = GetCharacterRecord(200);
  // This row has colour 4 and a mount type, so the 0 answers come from the index being a mount's
  // and not from an empty row.
  mount->unitTypeRow = kSoldierRow;
  EXPECT_EQ(GetCharacterUnitColour(200), 0);
  EXPECT_EQ(GetCharacterLeaderClass(200), 7);
  EXPECT_EQ(GetCharacterMountKind(200), 0);

  // Defeat and the event models.
  SetBrainDefeated(GetCharacterBrain(kChar), true);
  EXPECT_TRUE(TestUnitBrainFlag2(kChar));
  // Row 290 lies inside 288..297; the brain is still defeated, so only the row can turn the answer
  // to false.
  c_->unitTypeRow = 290;
  EXPECT_FALSE(TestUnitBrainFlag2(kChar));
  EXPECT_FALSE(IsCharacterSpecialModel(kChar));
  // Model 12 had class 3; 66 is the first type that SetUp gives the event class.
  SetCharacterModelId(kChar, 66);
  EXPECT_TRUE(IsCharacterSpecialModel(kChar));
}

}  // namespace
