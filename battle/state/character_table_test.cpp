/*
 * Checks the character table, the vitals step and the whole character update, each through its own
 * fixture built on CharacterFixture. The tests write fields of the record c_ (slot kChar), action
 * entries and command rows directly, call the function under test and read the record back. Within
 * a test, later steps often build on what earlier ones left in c_, so their order matters. The
 * active table, battle flags, stage id and battle mode are global, and several tests put back what
 * they changed.
 */
#include "battle/state/character_table.h"
#include "battle/combat/hits/field_items.h"
#include "battle/units/character_setup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/hud/local_radar.h"
#include "battle/flow/hud/radar.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_test_fixture.h"
#include "battle/units/character_update.h"
#include "core/random_numbers.h"
#include "render/unit_model_pool.h"
#include "render/weapon_set.h"

namespace {

class CharacterTable : public CharacterFixture {
 protected:
  // The two values use different scales: life is in sixteenths of a point, the maximum in whole
  // points. Gauges(160, 100) therefore means 10 points of 100, and a full gauge would be 1600.
  void Gauges(int life16, int lifeMax) {
    c_->life = static_cast<std::int16_t>(life16);
    c_->lifeMax = static_cast<std::int16_t>(lifeMax);
  }
};

TEST_F(CharacterTable, TheActiveTableBoundsTheRecords) {
  EXPECT_EQ(GetCharacterTableCount(), kBattleCharacterSlots);
  EXPECT_NE(GetCharacterRecord(231), nullptr);
  EXPECT_EQ(GetCharacterRecord(232), nullptr);
  EXPECT_EQ(GetCharacterRecord(-1), nullptr);
  CharacterRecord* battle0 = GetCharacterRecord(0);
  EXPECT_EQ(battle0->selfIndex, kFreeCharacterSlot);
  EXPECT_EQ(battle0->root.world[1], &battle0->worldMatrices[1]);
  UseEventCharacterTable(true);
  EXPECT_EQ(GetCharacterTableCount(), kEventCharacterSlots);
  EXPECT_EQ(GetCharacterRecord(40), nullptr);
  // Indexes count from the start of the active part, so 0 now names the first event slot, a
  // different record from battle slot 0.
  EXPECT_NE(GetCharacterRecord(0), battle0);
  UseEventCharacterTable(false);
  EXPECT_EQ(GetCharacterRecord(kChar), c_);
  EXPECT_EQ(c_->selfIndex, kChar);  // leaving the scene keeps the battle slots
}

// A player with no character (255) reaches the accessors: they answer from a cleared record,
// never from the event table's slots that lie past the battle table, nor past the array.
TEST_F(CharacterTable, AnIndexOutsideTheActiveTableTouchesNoSlot) {
  // Event slot 23 is the one a battle index of 255 would reach without a bound, as 255 - 232 = 23.
  // The 77 put there must survive both writes to 255.
  UseEventCharacterTable(true);
  SetCharacterSkinId(23, 77);
  SetCharacterSkinId(255, 5);
  // The 5 went into a cleared record that is made afresh on every call, so the next read finds 0
  // again.
  EXPECT_EQ(GetCharacterSkinId(255), 0);
  UseEventCharacterTable(false);
  SetCharacterSkinId(255, 5);  // the battle table's index 255 once wrote event slot 23
  EXPECT_EQ(GetCharacterSkinId(255), 0);
  EXPECT_EQ(GetCharacterSkinId(-1), 0);
  UseEventCharacterTable(true);
  EXPECT_EQ(GetCharacterSkinId(23), 77);
  UseEventCharacterTable(false);
}

TEST_F(CharacterTable, FreeingASlotReleasesItsMountAndModel) {
  InitVehicles();
  ASSERT_EQ(MountUnitOnVehicle(kChar, kNoVehicle, 0), 1);
  // Read before the slot is freed, so that the checks on the mount do not depend on what freeing
  // leaves in mountLink.
  const int mount = c_->mountLink;
  c_->viewBits = 2;
  UnitDrawRecord& r = g_UnitDrawRecordTables[1][3];
  r.inUse = 1;
  r.view = 1;
  r.owner = kChar;
  FreeCharacterSlot(kChar);
  EXPECT_EQ(c_->selfIndex, kFreeCharacterSlot);
  EXPECT_EQ(GetCharacterRecord(mount)->selfIndex, kFreeCharacterSlot) << "its mount went";
  // Mount characters are numbered from kFirstMountCharacter, so the difference is the index of the
  // vehicle slot.
  EXPECT_EQ(GetVehicleSlot(mount - kFirstMountCharacter)->inUse, 0);
  EXPECT_EQ(r.inUse, 0);
  EXPECT_EQ(c_->viewBits, 0);
  ClearUnitDrawRecordTables();
}

TEST_F(CharacterTable, LifeChanges) {
  // life16, delta and after are all in sixteenths of a point. For example 160 - 150 leaves 10,
  // less than one whole point, so the survivor ends at 16.
  struct Case {
    int life16, delta;
    bool mayKill, demo;
    int after;
    bool killed;
  };
  const int player = GetPlayerUnitTypeRow(0);
  for (const Case& k : {
           Case{0, 100, true, false, 0, false},        // at 0: unchanged
           Case{160, -500, true, false, 0, true},      // lethal with mayKill
           Case{160, -500, false, false, 16, false},   // survives with one unit
           Case{160, -150, true, false, 16, false},    // a survivor is lifted to 16
           Case{160, 5000, true, false, 1600, false},  // capped at the maximum
           Case{160, -500, true, true, 16, false},     // demo players never die
       }) {
    Gauges(k.life16, 100);
    // The demo case combines a player's unit type row with BATTLE_DEMO; the others use row 100 and
    // no battle flags, so mayKill alone decides whether a lethal change kills.
    c_->unitTypeRow = k.demo ? player : 100;
    g_BattleFlags = k.demo ? BATTLE_DEMO : 0;
    EXPECT_EQ(AddCharacterLife(kChar, k.delta, k.mayKill), k.killed) << k.life16 << " " << k.delta;
    EXPECT_EQ(c_->life, k.after) << k.life16 << " " << k.delta;
    // The life on entry must be recorded in each case, also when the change was capped or raised
    // to the minimum.
    EXPECT_EQ(c_->lifeBeforeChange, k.life16);
  }
}

TEST_F(CharacterTable, ValdoGainsTheBonusAndReportsFillingOnce) {
  // A maximum of 3 caps the stored gauge at 48. With the 50 percent bonus a gain of 16 adds 24;
  // the next gain of 32 counts as 48, and 24 + 48 is cut to 48. Only the call that reaches the cap
  // reports true.
  c_->valdoMax = 3;
  c_->valdoBonus = 50;
  EXPECT_FALSE(AddCharacterValdo(kChar, 16));
  EXPECT_EQ(c_->valdo, 24);
  EXPECT_TRUE(AddCharacterValdo(kChar, 32));
  EXPECT_EQ(c_->valdo, 48);
  EXPECT_TRUE(IsCharacterValdoFull(kChar));
  EXPECT_FALSE(AddCharacterValdo(kChar, 16));
  EXPECT_FALSE(AddCharacterValdo(kChar, -100));
  EXPECT_EQ(c_->valdo, 0);
  // The gauge is empty here, so a gain of 48 would fill it; while the battle is ending it must
  // change nothing.
  g_BattleFlags = BATTLE_ENDING;
  EXPECT_FALSE(AddCharacterValdo(kChar, 48));
  EXPECT_EQ(c_->valdo, 0);
}

TEST_F(CharacterTable, AttackAndDefenceKeepTheirCaps) {
  SetCharacterAttackDefence(kChar, 200, 300, false);
  EXPECT_EQ(c_->attackPower, 150);
  EXPECT_EQ(c_->defencePower, 210);
  // The lower bound matters because the fields are unsigned bytes: -5 stored as it stands would
  // wrap to 251.
  SetCharacterAttackDefence(kChar, 0, -5, false);
  EXPECT_EQ(c_->attackPower, 1);
  EXPECT_EQ(c_->defencePower, 1);
  EXPECT_EQ(c_->derivedAttackA, 1);  // no unit type row: ratio 0, kept at the minimum
  EXPECT_EQ(c_->derivedDefenceB, 1);
}

TEST_F(CharacterTable, BuffsSetTheirBitsAndClearThemWhenTheyRunOut) {
  // Power-up 2 owns bit 0x8 << 2 = 0x20 and power-up 0 owns 0x8, so both together give 0x28. After
  // two updates the first has run out and loses its bit, while the second has 5 - 2 = 3 left. The
  // duration stays as it was set.
  StartCharacterBuff(kChar, 2, 2);
  StartCharacterBuff(kChar, 0, 5);
  EXPECT_EQ(c_->status, (kStatusBuff0 << 2) | kStatusBuff0);
  UpdateCharacterBuffTimers(kChar);
  UpdateCharacterBuffTimers(kChar);
  EXPECT_EQ(c_->status, kStatusBuff0);
  EXPECT_EQ(c_->buffs[2].duration, 2);
  EXPECT_EQ(c_->buffs[0].remaining, 3);
}

TEST_F(CharacterTable, SticksAndSkins) {
  SetCharacterStickAngle(kChar, 0);
  EXPECT_EQ(c_->pad.stickX, 0);
  EXPECT_EQ(c_->pad.stickZ, 127);
  // Only the stick components are worked out from the reduced angle; the angle itself is stored
  // and read back with its two whole turns.
  SetCharacterStickAngle(kChar, 4 * 3.1415927f + 1.5707964f);  // whole turns are dropped
  EXPECT_EQ(c_->pad.stickX, 127);
  EXPECT_EQ(c_->pad.stickZ, 0);
  EXPECT_FLOAT_EQ(GetCharacterStickAngle(kChar), 4 * 3.1415927f + 1.5707964f);
  // A centred stick reads as kNoDirection rather than 0, because 0 already means straight ahead.
  SetCharacterStick(kChar, 0, 0);
  EXPECT_FLOAT_EQ(GetCharacterStickAngle(kChar), kNoDirection);
  // The second argument is the sideways component: 10 with 0 gives a quarter turn, the direction
  // that set stickX to 127 above.
  SetCharacterStick(kChar, 10, 0);
  EXPECT_NEAR(GetCharacterStickAngle(kChar), 1.5707964f, 1e-6);
  SetCharacterSkinId(kChar, 123);
  EXPECT_FALSE(TestUnitStateBits(kChar, kStatusCostume9));
  SetCharacterSkinId(kChar, 129);
  EXPECT_EQ(GetCharacterSkinId(kChar), 129);
  EXPECT_TRUE(TestUnitStateBits(kChar, kStatusCostume9));
}

TEST_F(CharacterTable, CostumesFromLevelsStayBelowTen) {
  // The expected values follow level - offset - 10, kept within 0..9: 13 gives 3, 9 would give -1
  // and becomes 0, 25 would give 15 and becomes 9.
  const int offset = GetStageLevelOffset();
  EXPECT_EQ(ComputeCostumeFromLevel(offset + 9), 0);
  EXPECT_EQ(ComputeCostumeFromLevel(offset + 13), 3);
  EXPECT_EQ(ComputeCostumeFromLevel(offset + 19), 9);
  EXPECT_EQ(ComputeCostumeFromLevel(offset + 25), 9);
}

TEST_F(CharacterTable, FrontArcListsAndRepeats) {
  const auto place = [](int i, float x, float z, std::uint32_t flags = 0) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->centre = {x, 0, z, 1};
    // The record keeps only a pointer to its flags, so they need storage that outlives the lambda.
    // Fighters placed together must differ in i % 8, or the later one overwrites the flags of the
    // earlier; 200 takes element 0, which no other uses here.
    static std::uint32_t entries[8];
    entries[i % 8] = flags;
    c->actionEntry = reinterpret_cast<const std::uint8_t*>(&entries[i % 8]);
  };
  place(1, 0, 500);          // straight ahead
  place(2, 50, 200);         // 14 degrees off
  place(3, 0, 90);           // too near
  place(4, 0, 1001);         // too far
  place(6, 400, 400);        // 45 degrees off
  place(7, 0, 300, 0x2000);  // lying
  place(200, 0, 300);        // a mount
  GetCharacterRecord(5)->selfIndex = kFreeCharacterSlot;
  std::uint8_t out[4];
  // Outside a running battle every fighter is on side 0.
  EXPECT_EQ(FindEnemiesInFrontArc({0, 0, 0, 1}, 0, 1, out, 4, true), 2);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[3], 2);
  FindEnemiesInFrontArc({0, 0, 0, 1}, 0, 1, out, 4, false);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 255);
  // Seen from side 0 there are no enemies at all. With nothing found there is nothing to repeat,
  // so the list is filled with 255 even though repeat is set.
  EXPECT_EQ(FindEnemiesInFrontArc({0, 0, 0, 1}, 0, 0, out, 4, true), 0);
  EXPECT_EQ(out[0], 255);
}

}  // namespace

namespace {

class CharacterVitals : public CharacterFixture {
 protected:
  // Puts the character in an action with the given entry flags, row flags and frame window.
  // Actions below 150 have no row of their own and point at row 150, so calling this for them also
  // rewrites that row.
  void Put(int action, std::uint32_t entryFlags, std::uint32_t rowFlags = 0, int from = 0,
           int to = 0) {
    SetEntry(action, entryFlags, 0, 100);
    c_->action = static_cast<std::int16_t>(action);
    c_->actionEntry = Entry(action);
    c_->commandRow = action >= 150 ? Row(action) : Row(150);
    SetRow(action >= 150 ? action : 150, rowFlags, from, to);
  }
};

TEST_F(CharacterVitals, ValdoGainsAtLowLifeAndDrainsInValdoActions) {
  c_->lifeMax = 200;
  // 50 of 200 points is exactly a quarter and still counts as low, gaining 5 sixteenths per
  // update; 51 points gains nothing.
  c_->life = 50 * 16;
  c_->valdoMax = 100;
  Put(1, 0);
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->valdo, 5);
  c_->life = 51 * 16;
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->valdo, 5);
  c_->valdo = 160;
  // Action 73 drains one whole point per update: 160 - 16 = 144.
  Put(73, 0);
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->valdo, 144);
  // A valdo row with its window drains only inside it.
  Put(170, 0, 0x400004 | 0x100, 10, 20);
  // Frame 5 lies before the window 10..20, so the gauge stays at 144; frame 15 lies inside it and
  // costs 16.
  c_->frame = 5;
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->valdo, 144);
  c_->frame = 15;
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->valdo, 128);
  // The draining row and frame are still in place, yet this status bit wins and the gauge goes to
  // its maximum, 100 * 16 = 1600.
  c_->status = kStatusValdoKeptFull;
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->valdo, 1600);
}

TEST_F(CharacterVitals, DamageOverTimeAndDamagingGround) {
  c_->lifeMax = 100;
  c_->life = 800;
  c_->damageOverTimeLevel = 2;
  c_->status = kStatusDamageOverTime;
  // Level 2 takes 2 sixteenths per update. While the entry carries 0x800 the status bit stays; the
  // first update without it still takes its 2 and then clears the bit.
  Put(1, 0x800);
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->life, 798);
  EXPECT_TRUE(c_->status & kStatusDamageOverTime);
  Put(1, 0);
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->life, 796);
  EXPECT_FALSE(c_->status & kStatusDamageOverTime);

  const int savedStage = GetCurrentStageId();
  SetCurrentStageId(81);  // side 1's force there is 12
  // The hurt sides are worked out here from the current stage, so this has to be called again
  // after each change of stage id. Standing on attribute 6 then costs one sixteenth, 796 to 795.
  MarkGroundDamageSides();
  c_->groundAttribute = 6;
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->life, 795);
  EXPECT_TRUE(c_->status & kStatusGroundHurt);
  EXPECT_EQ(c_->statusTimer, 60);
  Put(1, kEntryAirborne);  // in the air: the timer runs down, no damage
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->life, 795);
  EXPECT_EQ(c_->statusTimer, 59);
  // A side whose stage force is 12 is not hurt (a fighter without a unit is on side 0).
  ResetCharacterBrains();
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  SetCurrentStageId(39);  // side 0's force there is 12
  MarkGroundDamageSides();
  Put(1, 0);
  // Drops the kStatusGroundHurt left by the earlier stage, so that the unchanged life is judged
  // from a fresh state.
  c_->status = 0;
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->life, 795);
  SetCurrentStageId(savedStage);
}

TEST_F(CharacterVitals, HeldMashGuardAndArmourCounts) {
  Put(1, 0x40 | 0x80);
  // A leftover count that must not survive: the expected total of 1 is the single press of 0x1
  // alone. The held form of that command is the same bit shifted by 12, 0x1000.
  c_->mashCount = 9;
  c_->pad.commandWord = 0x1;
  UpdateCharacterVitals(kChar);
  c_->pad.commandWord = 0x1000;  // held only: no mash
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->heldFrames, 2);
  EXPECT_EQ(c_->mashCount, 1);
  EXPECT_EQ(c_->guardFrames, 2);
  Put(1, 0);
  UpdateCharacterVitals(kChar);
  EXPECT_EQ(c_->heldFrames, 0);
  EXPECT_EQ(c_->guardFrames, 0);
  // Row flag 0x10 gives armour only from a certain frame on: with speed 2 it is missing at frame 1
  // and present at frame 2.
  Put(160, 0, 0x10);
  c_->speed = 2;
  c_->frame = 1;
  UpdateCharacterVitals(kChar);
  EXPECT_FALSE(c_->status & kStatusArmour);
  c_->frame = 2;
  UpdateCharacterVitals(kChar);
  EXPECT_TRUE(c_->status & kStatusArmour);
  c_->status = 0;
  // Row flag 0x1 gives no armour by itself; the top bit of itemEffectFlags has to be set as well.
  // The status was cleared first because the previous step had set the same bit.
  Put(160, 0, 0x1);
  UpdateCharacterVitals(kChar);
  EXPECT_FALSE(c_->status & kStatusArmour);
  c_->itemEffectFlags = 0x80000000u;
  UpdateCharacterVitals(kChar);
  EXPECT_TRUE(c_->status & kStatusArmour);
  Put(74, 0);
  // The speed is still 2 from the steps above, so reading 0.15 proves that the update at frame 0
  // of action 74 wrote it.
  c_->attackPower = 150;
  c_->frame = 0;
  UpdateCharacterVitals(kChar);
  EXPECT_FLOAT_EQ(c_->speed, 0.15f);
}

}  // namespace

namespace {

class CharacterUpdate : public CharacterFixture {
 protected:
  // Besides the idle entry 0, the tests need entries for the two falls, 116 on the ground and 37
  // in the air. The officer marker is made here so that the defeat test can find it and see it
  // hidden.
  void SetUp() override {
    CharacterFixture::SetUp();
    brain_ = GetCharacterBrain(kChar);
    ResetRadarOfficerMarkers();
    UpdateRadarOfficerMarker(brain_);
    SetEntry(0, 0, 0, 100);
    SetEntry(116, 0, 1, 100);
    SetEntry(37, 0, 2, 100);
    SetCharacterMotion(0, 0, kChar);
  }
  // The radar and brain state set up here is cleared before the base fixture takes down its own.
  void TearDown() override {
    ResetRadarOfficerMarkers();
    ResetCharacterBrains();
    CharacterFixture::TearDown();
  }
  CharacterBrain* brain_ = nullptr;
};

TEST_F(CharacterUpdate, ALivingFighterStepsItsActionAndClock) {
  c_->hitsTaken = 3;
  SetEntry(0, 0x4, 0, 100);
  SetEntry(1, 0x4, 2, 100);
  SetCharacterStick(kChar, 0, 100);  // straight ahead: the idle becomes run 1 next clock step
  UpdateCharacter(kChar);
  EXPECT_EQ(c_->action, 1);
  // Entering the new action starts its motion clock at 0.
  EXPECT_FLOAT_EQ(c_->frame, 0);
  EXPECT_EQ(c_->hitsTaken, 0);
}

TEST_F(CharacterUpdate, ASpentDefeatedFighterFallsAndLeavesWhenItsModelFades) {
  SetBrainDefeated(brain_, true);
  c_->life = 0;
  c_->viewBits = 0b10;
  c_->hitsTaken = 3;
  SetEntry(116, 0x4, 1, 100);
  UnitDrawRecord& r = g_UnitDrawRecordTables[1][0];
  r.inUse = 1;
  r.owner = kChar;
  // An alpha of 9 still counts as visible and 8 as faded, so the fighter is released only on the
  // second update.
  r.alpha = 9;
  UpdateCharacter(kChar);
  EXPECT_EQ(c_->action, 116);
  EXPECT_EQ(c_->hitsTaken, 3);  // a defeated fighter keeps its count
  EXPECT_FALSE(GetBrainFlags(brain_) & kBrainToRelease);
  r.alpha = 8;
  UpdateCharacter(kChar);
  EXPECT_TRUE(GetBrainFlags(brain_) & kBrainToRelease);
  // Without a model it leaves at once.
  SetBrainFlags(brain_, kBrainDefeated);
  // The flags were just set back to kBrainDefeated alone, which drops the release mark of the
  // previous step; the check below can pass only if this update sets it anew.
  c_->viewBits = 0;
  UpdateCharacter(kChar);
  EXPECT_TRUE(GetBrainFlags(brain_) & kBrainToRelease);
  ClearUnitDrawRecordTables();
}

TEST_F(CharacterUpdate, KillingStartsTheFallAndTheDefeat) {
  c_->life = 500;
  KillCharacter(kChar);
  EXPECT_EQ(c_->life, 0);
  EXPECT_EQ(c_->action, 116);
  EXPECT_TRUE(GetBrainFlags(brain_) & kBrainDefeated) << "the brain's defeat handling ran";
  ASSERT_NE(FindRadarMarker(GetRadarOfficerMarkers(), kChar), nullptr);
  EXPECT_TRUE(FindRadarMarker(GetRadarOfficerMarkers(), kChar)->flags & kRadarMarkerHidden);
  // Entry 116 is the character's current action, so giving it the airborne flag makes the second
  // kill choose the fall in the air, 37.
  SetEntry(116, kEntryAirborne, 1, 100);
  KillCharacter(kChar);
  EXPECT_EQ(c_->action, 37);
}

TEST_F(CharacterUpdate, DropsTheLeadersItemOrARewardForAHardFight) {
  c_->centre = {10, 50, 20, 1};
  c_->groundHeight = 40;
  // The unit's placement carries a life tonic (kind 13: no group, so no level step).
  placement_testing::Side s0, s1;
  for (int k = 0; k < 7; ++k) s0.Add(-1, 10);  // the players' reserved slots
  s1.Add(-1, 12);
  // The dropped item's kind comes from this field of the unit's placement.
  s1.slots[0].attackSet = 13;
  placement_testing::Section section;
  ASSERT_TRUE(section.Install(s0, s1));
  UnitRecord* unit = GetUnitRecord(1, 0);
  ASSERT_NE(unit, nullptr);
  // Kept so that the last line can restore the unit's side.
  const int side = unit->side;
  SetUnitSide(unit, 1);
  SetBrainUnit(brain_, unit);
  SetBrainFlags(brain_, kBrainActingLeader);
  InitFieldItems();
  DropCharacterItem(kChar);
  ASSERT_EQ(CountFieldItems(), 1);
  const FieldItem* item = GetFieldItem(0);
  EXPECT_EQ(item->kind, 13);
  EXPECT_EQ(item->lifetime, 3600);
  EXPECT_EQ(item->holder, kChar) << "it stays with the body";
  EXPECT_FLOAT_EQ(item->position.x, 10);
  EXPECT_FLOAT_EQ(item->position.z, 20);
  // A side-1 soldier with 16 hits: item 4 or 0.
  SetBrainFlags(brain_, 0);
  g_BattleFlags = BATTLE_STAGE_RUNNING;
  InitFieldItems();
  c_->hitsTaken = 15;
  DropCharacterItem(kChar);
  EXPECT_EQ(CountFieldItems(), 0);
  c_->hitsTaken = 16;
  // A fixed seed makes the 40 draws repeatable, so seeing both kinds does not depend on chance
  // from run to run.
  GameSrand(3);
  bool four = false, zero = false;
  int spawns = 0;
  for (int n = 0; n < 40; ++n) {
    // Emptied each round, so item 0 is the drop of this round and the sum reaches 40 with one drop
    // per call.
    InitFieldItems();
    DropCharacterItem(kChar);
    spawns += CountFieldItems();
    four = four || GetFieldItem(0)->kind == 4;
    zero = zero || GetFieldItem(0)->kind == 0;
  }
  EXPECT_TRUE(four && zero);
  EXPECT_EQ(spawns, 40);
  InitFieldItems();
  const int mode = GetBattleModeKind();
  // The hit count is still 16, so only the mode, and after it the duel flag with the mode back at
  // 0, can hold back the reward. One count at the end covers both calls.
  SetBattleModeKind(6);  // no reward in versus
  DropCharacterItem(kChar);
  g_BattleFlags |= BATTLE_DUEL_STARTING;  // nor while a duel starts
  SetBattleModeKind(0);
  DropCharacterItem(kChar);
  SetBattleModeKind(mode);
  EXPECT_EQ(CountFieldItems(), 0);
  SetUnitSide(unit, side);
}

}  // namespace
