/*
 * Runs the field-item table through an item's whole life: spawning, ageing and fading, bobbing,
 * lying with a fallen body, being picked up, applying its effect, and going into and out of a
 * suspend block. Each test starts from an emptied table with one officer, who is also the first
 * player's character, and calls the update by hand, one call per tick. Sounds go to a recorder
 * instead of the audio code, so a test can count them. The table, the battle flags and the player
 * controls are globals, which is why the fixture resets them on both sides of a test.
 */
#include "battle/combat/hits/field_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "battle/combat/hits/equipment_items.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/hud/world_hud.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/guard_orders.h"
#include "battle/units/player_control.h"
#include "battle/units/units_battle_state.h"
#include "core/stand_in_calls.h"

namespace {

// The horse's index lies past kFighterCount, so its record is not one of the fighters'.
constexpr int kOfficer = 3, kHorse = kFighterCount + 2;

// A live pick-up marker of the kind over the character.
bool Marked(int kind, int character) {
  // The slot a marker gets is not known to the caller, so the whole marker table is searched. An
  // inactive slot may still hold an old kind and character, hence the test of active first.
  for (int s = 0; s < kWorldMarkers; ++s) {
    const WorldMarker& m = GetWorldMarker(s);
    if (m.active && m.kind == kind && m.character == character) return true;
  }
  return false;
}

// Saves what the tests overwrite in shared state and puts it back, so that one test's flags,
// sounds or items do not reach the next.
class FieldItems : public testing::Test {
 protected:
  void SetUp() override {
    heard_.clear();
    // The lambda captures nothing, so the list it fills has to be static.
    savedSound_ = SetFieldItemSoundPlayer(
        [](const Vec4* at, int bank, int id) { heard_.push_back({at != nullptr, bank, id}); });
    savedFlags_ = g_BattleFlags;
    savedVariable_ = GetScenarioVariable(0);
    // Cleared after being saved: a leftover flag such as BATTLE_END_PROCESSING or BATTLE_DEMO
    // would change what the item functions do.
    g_BattleFlags = 0;
    ResetUnitsBattleState();
    InitFieldItems();
    RecordStandInCalls(true);
    ClearStandIns();
    // Heights grow towards negative y: y of -100 puts the centre 100 above the zero plane.
    officer_ = Fighter(kOfficer, {0, -100, 0, 1});
    g_PlayerControls[0].character = kOfficer;
  }
  // Undoes SetUp roughly in reverse. The sound player goes back last, so sounds made by the resets
  // still land in the recorder.
  void TearDown() override {
    ClearStandIns();
    RecordStandInCalls(false);
    InitFieldItems();
    ResetUnitsBattleState();
    SetScenarioVariable(0, savedVariable_);
    g_BattleFlags = savedFlags_;
    SetFieldItemSoundPlayer(savedSound_);
  }
  // Fills in just the record fields these tests depend on; the rest stay as the reset left them.
  CharacterRecord* Fighter(int i, const Vec4& at) {
    CharacterRecord* c = GetCharacterRecord(i);
    c->selfIndex = static_cast<std::uint8_t>(i);
    c->unitTypeRow = 100;
    // Maxima are in whole units while life and valdo are in sixteenths: life of 16 is one whole
    // unit out of 200.
    c->lifeMax = c->valdoMax = 200;
    c->life = 16;
    c->valdo = 0;
    c->attackPower = c->defencePower = 100;
    c->mountLink = kNoMount;
    SetCharacterPosition(i, at);
    return c;
  }
  // Bank 8 sound `id` played since the last call; positioned or not as `positioned`.
  static int Sounds(int id, bool positioned) {
    // Adds one for each match and then empties the list, including sounds with other ids. A call
    // whose result is ignored therefore serves to discard what was heard so far.
    int n = 0;
    for (const HeardSound& s : heard_) n += s.bank == 8 && s.id == id && s.positioned == positioned;
    heard_.clear();
    return n;
  }
  // Keeps whether a position was given, not the position itself, since the pointer belongs to the
  // caller of the player.
  struct HeardSound {
    bool positioned;
    int bank, id;
  };
  static inline std::vector<HeardSound> heard_;
  FieldItemSoundPlayer savedSound_ = nullptr;

  CharacterRecord* officer_ = nullptr;
  std::uint32_t savedFlags_ = 0;
  int savedVariable_ = 0;
};

// Full alpha is 128 and holds while at least 900 ticks remain; then it falls linearly, in integer
// steps.
TEST_F(FieldItems, AnItemFadesItsLastNineHundredTicksAndIsGoneAtItsLifetime) {
  ASSERT_EQ(SpawnFieldItem(0, {500, -200, 500, 1}, 3600, kFieldItemHolderNone), 1);
  // Slots stay where they are, so this pointer can still be read after the item has gone.
  const FieldItem* item = GetFieldItem(0);
  EXPECT_FLOAT_EQ(item->baseHeight, 0);  // no stage: the zero plane
  EXPECT_EQ(item->colourKind, 2);
  for (int t = 1; t < 3600; ++t) {
    UpdateFieldItems();
    ASSERT_TRUE(item->row) << t;
    ASSERT_EQ(item->age, t);
    const int alpha = GetFieldItemAlpha(*item);
    // Age 2700 leaves 900 ticks and full alpha. Age 2701 leaves 899, and 899 * 128 / 900 is 127;
    // age 3150 leaves 450 and gives 64.
    if (t <= 2700)
      ASSERT_EQ(alpha, 128) << t;
    else
      ASSERT_EQ(alpha, (3600 - t) * 128 / 900) << t;
  }
  UpdateFieldItems();
  // A free slot is recognised by its null row; its kind is also set back to the no-kind value.
  EXPECT_EQ(item->row, nullptr);
  EXPECT_EQ(item->kind, kNoFieldItemKind);
  // A never-ending item never ages.
  SpawnFieldItem(1, {0, 0, 0, 1}, kFieldItemForever, kFieldItemHolderNone);
  for (int t = 0; t < 10; ++t) UpdateFieldItems();
  // The new item took the freed slot 0, so this also shows that the old age of 3600 was not
  // carried over.
  EXPECT_EQ(GetFieldItem(0)->age, 0);
  EXPECT_EQ(GetFieldItemAlpha(*GetFieldItem(0)), 128);
}

TEST_F(FieldItems, ItemsBobBetweenThirtyAndFiftyOverTheGroundAndPulseByColourKind) {
  SpawnFieldItem(42, {0, 0, 0, 1}, kFieldItemForever, kFieldItemHolderNone);
  // The test writes the age directly. That works because a never-ending item does not advance it,
  // so the chosen phase survives the update.
  FieldItem* item = const_cast<FieldItem*>(GetFieldItem(0));
  EXPECT_EQ(item->colourKind, 1);
  struct Case {
    int age;
    float y;
    float red;
  } cases[] = {{0, -50, 32}, {50, -40, 132}, {100, -30, 86}, {150, -40, 76}, {199, -49.8f, 144},
               {63, -37.4f, 158}, {64, -37.2f, 158}, {127, -24.6f + 0, 32}};
  for (const Case& c : cases) {
    item->age = static_cast<std::uint16_t>(c.age);
    UpdateFieldItems();  // a never-ending item keeps its age
    // The height follows a triangle wave of 200 ticks. Age 150 folds back to 50, giving -50 + 0.2
    // * 50 = -40; age 199 folds to 1, giving -49.8.
    int f = c.age % 200;
    if (f > 100) f = 200 - f;
    EXPECT_NEAR(item->position.y, -50 + 0.2f * static_cast<float>(f), 1e-4) << c.age;
    // The translation row of the matrix must carry the bobbed height, since drawing uses the
    // transform.
    EXPECT_FLOAT_EQ(item->transform.m[3][1], item->position.y);
    const Vec4 a = GetFieldItemAmbient(*item);
    EXPECT_FLOAT_EQ(a.x, c.red) << c.age;
    EXPECT_FLOAT_EQ(a.y + a.z, 0);
  }
  // The last case left the age at 127, where colour kind 1 gave 32 in x. Kind 0 gives the same
  // strength in z.
  item->colourKind = 0;
  EXPECT_FLOAT_EQ(GetFieldItemAmbient(*item).z, 32);
  item->colourKind = 2;
  EXPECT_FLOAT_EQ(GetFieldItemAmbient(*item).x, 153.6f);
  // It spins a degree a tick about the vertical axis.
  const float before = std::atan2(item->transform.m[0][2], item->transform.m[0][0]);
  // One more tick gives the second angle. The absolute difference is compared, so the test does
  // not fix the direction of the spin, just its size of pi / 180.
  UpdateFieldItems();
  const float after = std::atan2(item->transform.m[0][2], item->transform.m[0][0]);
  EXPECT_NEAR(std::fabs(after - before), 0.017453294f, 1e-5);
}

// A full table refuses new items rather than replacing old ones.
TEST_F(FieldItems, FortyItemsFillTheFieldAndTheFortyFirstIsRefused) {
  // The kinds cycle through 0 to 22, so the limit is shown to count items and not kinds.
  for (int i = 0; i < kFieldItemSlots; ++i)
    ASSERT_EQ(SpawnFieldItem(i % 23, {0, 0, 0, 1}, 100, kFieldItemHolderNone), 1);
  EXPECT_EQ(SpawnFieldItem(0, {0, 0, 0, 1}, 100, kFieldItemHolderNone), 0);
  EXPECT_EQ(CountFieldItems(), kFieldItemSlots);
  EXPECT_EQ(SpawnFieldItem(55, {0, 0, 0, 1}, 100, kFieldItemHolderNone), 0);
  // Equality also proves that the two refused spawns made no sound.
  EXPECT_EQ(Sounds(35, true), kFieldItemSlots) << "each drop sounds once";
}

// A low level steps the kind down, but not below the first kind of its group. Kind 8 drops to 6 at
// level 0 and to 7 at level 4; kind 6 at level 1 would reach 4 and is held at 5. Kinds 4, 9, 22
// and 55 come back unchanged even at level 0.
TEST_F(FieldItems, ALeadersWeaponDropFollowsTheCombinedLevelWithinItsGroup) {
  struct Case {
    int kind, level, want;
  } cases[] = {{6, 1, 5}, {8, 0, 6}, {8, 4, 7}, {7, 7, 7}, {5, 2, 5}, {12, 5, 11},
               {9, 0, 9}, {4, 0, 4}, {22, 0, 22}, {55, 0, 55}};
  for (const Case& c : cases) EXPECT_EQ(AdjustDropItemForLevel(c.kind, c.level), c.want) << c.kind;
}

// The kind travels from the placement slot's attackSet byte, through the unit the officer's brain
// belongs to, to the choice of drop.
TEST_F(FieldItems, AUnitsItemComesFromItsPlacementByTheCombinedLevel) {
  placement_testing::Side s0, s1;
  for (int k = 0; k < 7; ++k) s0.Add(-1, 10);
  s1.Add(-1, 12);
  placement_testing::Section section;
  ClearUnitTable();
  UnitRecord* unit = GetUnitRecord(1, 0);
  ASSERT_NE(unit, nullptr);
  SetUnitSide(unit, 1);
  // Without this link the officer has no unit and therefore nothing to drop, as the horse shows at
  // the end.
  SetBrainUnit(GetCharacterBrain(kOfficer), unit);
  // The difficulty and the stage level add up to the combined level: 3 and 3 make 6, at which the
  // sword is kept.
  struct Case {
    int byte, difficulty, stage, want;
  } cases[] = {
      {6, 0, 1, 5},    // the leader's sword at combined level 1: 4, raised to its group
      {6, 3, 3, 6},    // level 6: kept
      {30, 0, 0, 30},  // a box: no step
      {55, 0, 0, kNoFieldItemKind},
      {200, 0, 0, kNoFieldItemKind},  // past the kinds: none
  };
  // The fixture does not save these two, so the test restores them itself.
  const int difficulty = GetBattleDifficulty(), stage = GetStageLevel();
  for (const Case& c : cases) {
    s1.slots[0].attackSet = static_cast<std::uint8_t>(c.byte);
    // Installed again for each case, because the changed byte has to get from the local side into
    // the section.
    ASSERT_TRUE(section.Install(s0, s1));
    SetBattleDifficulty(c.difficulty);
    SetStageLevel(c.stage);
    EXPECT_EQ(ChooseUnitDropItem(kOfficer), c.want) << c.byte;
    // The kind a character is said to carry must agree with what it would drop.
    EXPECT_EQ(GetCarriedItemKind(kOfficer), c.want) << c.byte;
  }
  SetBattleDifficulty(difficulty);
  SetStageLevel(stage);
  EXPECT_EQ(ChooseUnitDropItem(kHorse), kNoFieldItemKind) << "no unit";
  ClearUnitTable();
}

// Two grants that must do nothing come first, one without a kind and one while the battle is
// ending. The count of 0 covers both.
TEST_F(FieldItems, ADuelsRewardLiesAtThePlayersFeetUnlessTheBattleEnds) {
  GrantDuelRewardItem(kOfficer, kNoFieldItemKind);
  g_BattleFlags = BATTLE_END_PROCESSING;
  GrantDuelRewardItem(kOfficer, 9);
  EXPECT_EQ(CountFieldItems(), 0);
  // With the flag cleared the same call succeeds, so it was the flag that stopped the one before.
  g_BattleFlags = 0;
  GrantDuelRewardItem(kOfficer, 9);
  ASSERT_EQ(CountFieldItems(), 1);
  const FieldItem* item = GetFieldItem(0);
  EXPECT_EQ(item->kind, 9);
  EXPECT_EQ(item->lifetime, 3600);
  EXPECT_EQ(item->holder, kFieldItemHolderNone);
  EXPECT_FLOAT_EQ(item->position.x, officer_->centre.x);
  EXPECT_EQ(Sounds(35, true), 1);
}

// A held item follows its holder and does not age. Letting go of a defeated holder takes two
// things: flag 0x4 on the brain and no model slot.
TEST_F(FieldItems, AnItemStaysWithAFallenBodyUntilItIsReleased) {
  CharacterRecord* body = Fighter(9, {300, -100, 300, 1});
  CharacterBrain* brain = GetCharacterBrain(9);
  SetBrainFlags(brain, kBrainDefeated);
  // A real slot number stands for a body whose model is still on the field.
  body->modelSlot = 5;
  SpawnFieldItem(3, body->centre, 3600, 9);
  const FieldItem* item = GetFieldItem(0);
  // The body is moved after the spawn, to show that the update copies the holder's position each
  // tick.
  body->centre.x = 400;
  UpdateFieldItems();
  EXPECT_EQ(item->holder, 9);
  EXPECT_FLOAT_EQ(item->position.x, 400);
  EXPECT_EQ(item->age, 0) << "no ageing while held";
  SetBrainFlags(brain, kBrainDefeated | 0x4);
  UpdateFieldItems();
  EXPECT_EQ(item->holder, 9) << "its model is still shown";
  // The last of the two conditions; the flag was already set in the step before.
  body->modelSlot = kNoModelSlot;
  UpdateFieldItems();
  EXPECT_EQ(item->holder, kFieldItemHolderNone);
  // A holder that is not defeated lets go at once.
  SpawnFieldItem(3, {0, 0, 0, 1}, 3600, kOfficer);
  UpdateFieldItems();
  EXPECT_EQ(GetFieldItem(1)->holder, kFieldItemHolderNone);
}

// Of four items two can be taken: one of the others is too far away and one is still held.
TEST_F(FieldItems, TwoItemsInReachAreTakenWithOneSound) {
  SpawnFieldItem(0, {50, 0, 0, 1}, 3600, kFieldItemHolderNone);
  SpawnFieldItem(4, {-50, 0, 20, 1}, 3600, kFieldItemHolderNone);
  SpawnFieldItem(1, {300, 0, 0, 1}, 3600, kFieldItemHolderNone);  // out of reach
  SpawnFieldItem(2, {0, 0, 0, 1}, 3600, kOfficer);                  // still held
  // Discards the four drop sounds so that the later counts hold nothing but pick-up sounds.
  Sounds(35, true);
  officer_->centre = {0, -30, 0, 1};
  ClearWorldMarkers();
  EXPECT_EQ(PickUpFieldItems(kOfficer), 2);
  // The pick-up sound is played without a position, unlike the drop sound.
  EXPECT_EQ(Sounds(29, false), 1);
  EXPECT_EQ(CountFieldItems(), 2);
  EXPECT_TRUE(Marked(0, kOfficer) && Marked(4, kOfficer));
  EXPECT_FALSE(Marked(1, kOfficer)) << "out of reach";
  // A second call finds nothing new, and an empty pick-up must stay silent.
  EXPECT_EQ(PickUpFieldItems(kOfficer), 0);
  EXPECT_EQ(Sounds(29, false), 0);
}

// The saddle is 100 away from the item in both x and z, while the horse stands right over it, so
// the pick-up has to come from the horse's place.
TEST_F(FieldItems, AMountedOfficerTakesAnItemUnderItsHorse) {
  CharacterRecord* horse = Fighter(kHorse, {1000, -150, 1000, 1});
  horse->groundHeight = 0;
  officer_->mountLink = kHorse;
  officer_->centre = {900, -250, 900, 1};  // the saddle, away from the item
  SpawnFieldItem(0, {1000, 0, 1000, 1}, 3600, kFieldItemHolderNone);
  EXPECT_EQ(PickUpFieldItems(kOfficer), 1);
}

// Each case starts again from one whole unit of life, no valdo and 20 arrows. Kind 0 heals 50 and
// gives 51; kind 3 heals past the maximum and stops at 200.
TEST_F(FieldItems, TakingItemsAppliesTheirEffects) {
  struct Case {
    int kind;
    int life, valdo, arrows;  // life and valdo in whole units
  } cases[] = {{0, 51, 0, 20}, {3, 200, 0, 20}, {4, 1, 0, 30}, {15, 1, 200, 20}, {16, 200, 200, 20}};
  // The officer's bodyguards, three of them, waiting off the field.
  UnitRecord guards{};
  guards.memberCount = 3;
  guards.leaderMaxLife = 1000;
  guards.leaderLife = guards.totalLife = 100;
  // Points at a local, so it must be cleared before the test returns.
  g_PlayerGuardUnits[0] = &guards;
  for (const Case& c : cases) {
    officer_->life = 16;
    officer_->valdo = 0;
    g_PlayerControls[0].arrows = 20;
    ClearStandIns();
    ClearWorldMarkers();
    ApplyFieldItem(c.kind, kOfficer);
    EXPECT_EQ(officer_->life / 16, c.life) << c.kind;
    EXPECT_EQ(officer_->valdo / 16, c.valdo) << c.kind;
    EXPECT_EQ(g_PlayerControls[0].arrows, c.arrows) << c.kind;
    EXPECT_TRUE(Marked(c.kind, kOfficer)) << c.kind;
  }
  // Meat 0 and 3 and the ointment heal them by 50, 400 and 400: the leader up to his maximum,
  // the unit up to the leader's and three quarters of it for each of the other two.
  g_PlayerGuardUnits[0] = nullptr;
  // The leader goes from 100 through 150 and 550 to 950, still under his maximum. The total stops
  // at 1000 + 2 * 750 = 2500.
  EXPECT_EQ(guards.leaderLife, 950);
  EXPECT_EQ(guards.totalLife, 2500);
  // Ten more arrows would make 105; the quiver stops at 99.
  g_PlayerControls[0].arrows = 95;
  ApplyFieldItem(4, kOfficer);
  EXPECT_EQ(g_PlayerControls[0].arrows, 99);
  // Arrows need a player's officer.
  Fighter(11, {0, 0, 0, 1});
  ApplyFieldItem(4, 11);
  EXPECT_EQ(g_PlayerControls[0].arrows, 99);
}

// The record and the character have separate caps. The character is raised by what the record
// accepted, not by the item's nominal value, and is then held to his own cap.
TEST_F(FieldItems, GrowthRaisesTheRecordToItsCapsAndTheCharacterByWhatItTook) {
  PlayerBattleRecord& r = GetPlayerBattleRecord(0);
  r.attackStat = 146;
  r.defenceStat = 209;
  r.lifeStat = 235;
  officer_->attackPower = 248;
  officer_->defencePower = 100;
  officer_->lifeMax = 398;
  // The record goes from 146 to 150 and takes 4 of the 8; 248 + 4 would be 252.
  ApplyFieldItem(8, kOfficer);  // attack + 8: the record takes 4, the character stops at 250
  EXPECT_EQ(r.attackStat, 150);
  EXPECT_EQ(officer_->attackPower, 250);
  // The character gains 1 and not 8, although he is far from his own cap.
  ApplyFieldItem(12, kOfficer);  // defence + 8: the record takes 1
  EXPECT_EQ(r.defenceStat, 210);
  EXPECT_EQ(officer_->defencePower, 101);
  ApplyFieldItem(13, kOfficer);  // life maximum + 10: the record takes 5, the character 2
  EXPECT_EQ(r.lifeStat, 240);
  EXPECT_EQ(officer_->lifeMax, 400);
  // Not in demo battles.
  g_BattleFlags = BATTLE_DEMO;
  r.valdoStat = 0;
  ApplyFieldItem(14, kOfficer);
  EXPECT_EQ(r.valdoStat, 0);
}

// A quarter more of 1800 is 2250, and of 3600 is 4500.
TEST_F(FieldItems, PowerUpsLastAQuarterLongerWithItem24) {
  struct Case {
    int kind, buff, ticks;
    bool item24;
  } cases[] = {{17, 0, 1800, false}, {18, 1, 2250, true}, {20, 3, 600, false},
               {21, 3, 4500, true}};
  for (const Case& c : cases) {
    // Kinds 20 and 21 share buff 3, so time left from one case must not be counted in the next.
    officer_->buffs[c.buff] = {};
    officer_->itemEffectFlags = c.item24 ? GetEquipmentItemFlag(24) : 0;
    ApplyFieldItem(c.kind, kOfficer);
    EXPECT_EQ(officer_->buffs[c.buff].remaining, c.ticks) << c.kind;
  }
}

// Box kinds start at 23, and the offset from there is the equipment item inside: kind 28 holds
// item 5. The marker shown is that of kind 22 for any box.
TEST_F(FieldItems, BoxesAndTheVersusStampAreSpecialPickups) {
  SpawnFieldItem(23 + 5, {0, 0, 0, 1}, 3600, kFieldItemHolderNone);
  officer_->centre = {0, -30, 0, 1};
  ClearWorldMarkers();
  // The count may not start at 0, so new finds are checked relative to it.
  const int finds = GetItemPickupCount();
  PickUpFieldItems(kOfficer);
  ASSERT_EQ(GetItemPickupCount(), finds + 1);
  EXPECT_EQ(GetItemPickupItem(finds), 5) << "the box's own equipment item";
  EXPECT_TRUE(Marked(22, kOfficer));
  ApplyFieldItem(22, kOfficer);
  EXPECT_EQ(GetItemPickupCount(), finds + 2) << "a drawn find";
  // The stamp under the versus rules marks its taker.
  SetScenarioVariable(0, 0);
  SpawnFieldItem(20, {0, 0, 0, 1}, 3600, kFieldItemHolderNone);
  PickUpFieldItems(kOfficer);
  // Without the versus flag the same kind is taken as an ordinary power-up and leaves the variable
  // alone.
  EXPECT_EQ(GetScenarioVariable(0), 0);
  g_BattleFlags = BATTLE_VERSUS_STAGE_91;
  // The officer is handed to the second player. The variable then receives the player index plus
  // one, which is 2.
  g_PlayerControls[1].character = kOfficer;
  g_PlayerControls[0].character = kNoPlayerCharacter;
  SpawnFieldItem(20, {0, 0, 0, 1}, 3600, kFieldItemHolderNone);
  PickUpFieldItems(kOfficer);
  EXPECT_EQ(GetScenarioVariable(0), 2);
}

// An entry stores the ticks left: 3600 after 100 updates comes back as 3500. The field for them is
// 12 bits wide, so the 5900 left of the long drop are held to 4094 instead of losing their high
// bits.
TEST_F(FieldItems, TheSuspendEntriesRoundTripAndKeepLongLifetimes) {
  SpawnFieldItem(2, {100, 0, 200, 1}, 3600, kFieldItemHolderNone);
  SpawnFieldItem(7, {300, 0, 400, 1}, 6000, kFieldItemHolderNone);  // a prop's drop
  SpawnFieldItem(30, {500, 0, 600, 1}, kFieldItemForever, kFieldItemHolderNone);
  for (int t = 0; t < 100; ++t) UpdateFieldItems();
  // Filled with a pattern so that bytes the save leaves unwritten would show up in the comparison
  // below.
  std::vector<std::uint8_t> block(kFieldItemSuspendBytes, 0xEE);
  SaveFieldItemState(block.data());
  std::uint32_t word;
  // Entries are 16 bytes with the packed word at offset 12. Entry 3 is the first without an item.
  std::memcpy(&word, block.data() + 16 * 3 + 12, 4);
  EXPECT_EQ(word, 55u) << "a free record keeps only its kind byte";
  RestoreFieldItems(block.data());
  ASSERT_EQ(CountFieldItems(), 3);
  EXPECT_EQ(GetFieldItem(0)->kind, 2);
  EXPECT_EQ(GetFieldItem(0)->lifetime, 3500);
  EXPECT_FLOAT_EQ(GetFieldItem(0)->position.x, 100);
  EXPECT_FLOAT_EQ(GetFieldItem(0)->baseHeight, 0);
  EXPECT_EQ(GetFieldItem(1)->lifetime, 4094) << "not cut to 6000 & 0xFFF";
  EXPECT_EQ(GetFieldItem(2)->lifetime, kFieldItemForever);
  EXPECT_EQ(GetFieldItem(2)->kind, 30);
}

// Entries are dropped when they cannot be used and repaired when they can.
TEST_F(FieldItems, SuspendEntriesFromASaveAreCheckedBeforeUse) {
  // The untouched entries are all zero: kind 0 with no lifetime. They must count as free, or the
  // restore would fill the field with them.
  std::vector<std::uint8_t> block(kFieldItemSuspendBytes, 0);
  // The word holds the kind in bits 0 to 7, the age in bits 8 to 19 and the lifetime from bit 20.
  // The y and z of the entry stay 0.
  auto put = [&](int i, float x, std::uint32_t word) {
    std::memcpy(block.data() + 16 * i, &x, 4);
    std::memcpy(block.data() + 16 * i + 12, &word, 4);
  };
  put(0, 10, 56u | 5u << 8 | 100u << 20);                                         // kind past 54
  put(1, std::numeric_limits<float>::quiet_NaN(), 1u | 5u << 8 | 100u << 20);     // no place
  put(2, 10, 1u | 300u << 8 | 100u << 20);                                        // age past life
  put(3, 10, 4u);                                                                 // free
  RestoreFieldItems(block.data());
  // Entry 2 alone survives. Its age of 300 against a lifetime of 100 has to be brought back into
  // range, since an item's age must stay below its lifetime.
  ASSERT_EQ(CountFieldItems(), 1);
  EXPECT_EQ(GetFieldItem(0)->kind, 1);
  EXPECT_GE(GetFieldItem(0)->lifetime, 1);
  EXPECT_LT(GetFieldItem(0)->age, GetFieldItem(0)->lifetime);
}

}  // namespace
