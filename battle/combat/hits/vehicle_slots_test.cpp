/*
 * Drives the vehicle table through its public functions against a live character table and checks
 * both sides of each change: the slot, and the mount and rider characters linked to each other
 * through mountLink. The fixture sets up two unmounted riders over flat ground with an empty table
 * and empty tracked records, and puts the globals it changed back afterwards. Mounts are then
 * ridden, left, despawned, tracked, parked, and saved and resumed. A mount's model slot decides
 * much of this: a mount without one is freed when its rider gets off, so tests that need it to
 * stay write a model slot by hand.
 */
#include "battle/combat/hits/vehicle_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "battle/flow/events/scenario_program.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_table.h"
#include "battle/units/character_spawn.h"
#include "battle/units/character_update.h"
#include "battle/units/player_control.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"

namespace {

using namespace stage_testing;

// The last mount character is 192 + 40 - 1 = 231, slot 39. A mount made under a rider takes the
// highest free slot, so with an empty table it is this one.
constexpr int kRider = 3, kOther = 4, kLastMount = kFirstMountCharacter + kVehicleSlots - 1;

// The order in SetUp matters: the character table is cleared before InitVehicles, and the riders
// are spawned after both so that the clearing does not remove them. No player control names either
// rider until a test assigns one, so the last-ridden records stay out of the way by default.
class VehicleSlots : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    savedFlags_ = g_BattleFlags;
    savedMap_ = GetCurrentMapId();
    savedControls_[0] = g_PlayerControls[0];
    savedControls_[1] = g_PlayerControls[1];
    g_BattleFlags = BATTLE_STAGE_RUNNING;
    SetCurrentMapId(0);
    ResetPlayerControls();
    // Has to be off before InitVehicles, which would otherwise respawn mounts from whatever the
    // tracked records held after an earlier test.
    SetBattleResumePending(false);
    InitCharacterTable();
    InitVehicles();
    RecordStandInCalls(true);
    ClearStandIns();
    SpawnCharacter(kRider, 0, {0, -100, 0, 1});
    SpawnCharacter(kOther, 0, {0, -100, 0, 1});
  }
  void TearDown() override {
    // A test can leave through a failed assertion before its own Release, so the collision is
    // dropped here too.
    bound_.Release();
    InitCharacterTable();
    SetBattleResumePending(false);
    InitVehicles();
    // The scenario flag lives outside the vehicle table and InitVehicles is not relied on to clear
    // it; the event mount test sets it to 1.
    SetScenarioMountFlag(0);
    ClearStandIns();
    RecordStandInCalls(false);
    g_PlayerControls[0] = savedControls_[0];
    g_PlayerControls[1] = savedControls_[1];
    g_BattleFlags = savedFlags_;
    SetCurrentMapId(savedMap_);
  }
  static CharacterRecord* At(int i) { return GetCharacterRecord(i); }
  // Moves the centre, the previous centre and the root together, because mounting, the search for
  // a mount and dismounting read different ones. Each call also puts centre y back to -130, so
  // characters placed this way have no height difference until a test adds one.
  static void Place(int i, float x, float z) {
    CharacterRecord* c = At(i);
    c->centre = c->previousCentre = {x, -130, z, 1};
    c->root.translation[0] = x;
    c->root.translation[1] = -100;
    c->root.translation[2] = z;
  }
  // A free, shown horse standing at (x, z), without a model slot.
  static int Horse(float x, float z, int kind = 0) {
    const int m = SpawnVehicle(kind, {x, -100, z, 1}, {0, 0, 0, 0});
    // A full table answers 255, which is no mount character, so nothing may be placed or shown
    // through it.
    if (m != kNoVehicle) {
      Place(m, x, z);
      At(m)->viewBits = 1;
    }
    return m;
  }
  void Bind(const CollisionSpec& spec) {
    ASSERT_TRUE(bound_.Bind({spec.Section5(), spec.Section6(), spec.Section7(), spec.Section8(),
                             spec.Section9()}));
  }

  // Ground at y -100, the height that Place gives the root and that a new mount is expected to
  // report as groundHeight.
  PlacedTerrain terrain_{FlatTerrain(40, 40, -100.0f)};
  BoundCollision bound_;
  std::uint32_t savedFlags_ = 0;
  int savedMap_ = 0;
  PlayerControl savedControls_[2]{};
};

// Needs no fixture, since kinds, saddles and body radii are fixed data and do not depend on the
// slots. The last case asks for kind 15, one past the table, and expects the same values as kind
// 0.
TEST(VehicleKinds, TheKindTableSaddlesAndBodyRadii) {
  struct Case {
    int kind, model, variant, stop;
    float fast, slow, turn;
    int power, reaction, knockBack, lift;
  };
  const Case cases[] = {
      {0, kMountHorse, 0, 5, 16, 9, 0.03490659f, 4, 17, 50, 0},
      {7, kMountHorse, 3, 4, 18, 10, 0.03490659f, 6, 37, 10, 8},
      {8, kMountHorse, 4, 2, 24, 12, 0.03490659f, 14, 35, 16, 10},
      {9, kMountHorse, 5, 2, 19.5f, 10.5f, 0.03490659f, 8, 37, 14, 8},
      {12, kMountHorse, 3, 5, 16, 9, 0.03490659f, 1, 17, 50, 0},
      {13, kMountElephant, 0, 0, 12, 7, 0.013962635f, 16, 33, 10, 16},
      {14, kMountElephant, 1, 0, 14, 9, 0.013962635f, 20, 33, 10, 18},
      {15, kMountHorse, 0, 5, 16, 9, 0.03490659f, 4, 17, 50, 0},  // out of range: row 0
  };
  for (const Case& c : cases) {
    const VehicleKind& k = GetVehicleKindRow(c.kind);
    EXPECT_EQ(k.modelKind, c.model) << c.kind;
    EXPECT_EQ(k.variant, c.variant) << c.kind;
    EXPECT_EQ(k.stopClass, c.stop) << c.kind;
    EXPECT_FLOAT_EQ(k.speeds[0], c.fast) << c.kind;
    EXPECT_FLOAT_EQ(k.speeds[1], c.slow) << c.kind;
    EXPECT_FLOAT_EQ(k.turnRate, c.turn) << c.kind;
    EXPECT_EQ(k.chargePower, c.power) << c.kind;
    EXPECT_EQ(k.chargeReaction, c.reaction) << c.kind;
    EXPECT_EQ(k.chargeKnockBack, c.knockBack) << c.kind;
    EXPECT_EQ(k.chargeLift, c.lift) << c.kind;
  }
  EXPECT_FLOAT_EQ(GetModelSaddleOffset(kMountHorse).x, 100);
  EXPECT_FLOAT_EQ(GetModelSaddleOffset(kMountHorse).z, 12.55f);
  EXPECT_FLOAT_EQ(GetModelSaddleOffset(kMountElephant).x, 150);
  EXPECT_FLOAT_EQ(GetModelSaddleOffset(kMountElephant).z, 90);
  const float half = 1.5707964f;
  // At angle 0 the reach is a + c and at half a turn a - c, so the horse's 170 and 90 give a = 130
  // and c = 40. At a quarter turn the cosine drops out, leaving sqrt(c^2 + b^2) with b = 20. The
  // elephant's 290 and 170 give a = 230 and c = 60 in the same way, with b = 70.
  EXPECT_NEAR(GetModelBodyRadius(kMountHorse, 0), 170, 1e-3);
  EXPECT_NEAR(GetModelBodyRadius(kMountHorse, half), std::sqrt(40.f * 40 + 20 * 20), 1e-3);
  EXPECT_NEAR(GetModelBodyRadius(kMountHorse, 2 * half), 90, 1e-3);
  EXPECT_NEAR(GetModelBodyRadius(kMountElephant, 0), 290, 1e-3);
  EXPECT_NEAR(GetModelBodyRadius(kMountElephant, half), std::sqrt(60.f * 60 + 70 * 70), 1e-3);
  EXPECT_NEAR(GetModelBodyRadius(kMountElephant, 2 * half), 170, 1e-3);
}

// Mounts made for riders fill the table from the end and stand-alone ones from the start: the
// first rider gets character 231, the second 230, and SpawnVehicle 192. The new mount takes over
// the rider's position and facing, which is why the rider gets values other than zero first.
TEST_F(VehicleSlots, AMountIsMadeUnderItsRiderInTheLastFreeSlotAndTakesOneRider) {
  Place(kRider, 500, 700);
  At(kRider)->root.rotation[1] = 1.25f;
  ASSERT_EQ(MountUnitOnVehicle(kRider, kNoVehicle, 9), 1);
  const CharacterRecord* m = At(kLastMount);
  ASSERT_EQ(At(kRider)->mountLink, kLastMount);
  EXPECT_EQ(m->mountLink, kRider);
  EXPECT_EQ(m->unitTypeRow, kHorseUnitRow);
  EXPECT_EQ(m->appearanceId, kMountAppearance);
  EXPECT_FLOAT_EQ(m->speedFactor, 19.5f);
  EXPECT_FLOAT_EQ(m->moveFactor, 10.5f);
  EXPECT_FLOAT_EQ(m->centre.x, 500);
  EXPECT_FLOAT_EQ(m->previousCentre.z, 700);
  EXPECT_FLOAT_EQ(m->root.rotation[1], 1.25f);
  EXPECT_FLOAT_EQ(m->groundHeight, -100);
  const VehicleSlot* v = GetVehicleSlot(kVehicleSlots - 1);
  EXPECT_EQ(v->inUse, 1);
  EXPECT_EQ(v->kind, 9);
  EXPECT_EQ(v->riderType, At(kRider)->unitTypeRow);
  EXPECT_EQ(GetVehicleSlotOfCharacter(kLastMount), kVehicleSlots - 1);

  // The answer is 1 because the rider is mounted, not because an elephant was made: the next slot
  // down, 38, has to stay free.
  EXPECT_EQ(MountUnitOnVehicle(kRider, kNoVehicle, 13), 1) << "already mounted";
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 2)->inUse, 0);
  EXPECT_EQ(MountUnitOnDefaultVehicle(kOther, kLastMount), 0) << "a taken vehicle";
  EXPECT_EQ(At(kOther)->mountLink, kNoMount);

  // An elephant is a character of the next row; a stand-alone vehicle takes the first slot.
  ASSERT_EQ(MountUnitOnVehicle(kOther, kNoVehicle, 14), 1);
  EXPECT_EQ(At(kLastMount - 1)->unitTypeRow, kHorseUnitRow + 1);
  EXPECT_EQ(SpawnVehicle(0, {0, -100, 0, 1}, {}), kFirstMountCharacter);
}

TEST_F(VehicleSlots, WithNoFreeSlotNothingIsMadeOrChanged) {
  // Kinds run through 0..14 again and again, so slot 39 gets 39 % 15 = 9. The refused calls below
  // ask for kind 0, and a stray write to the last slot would therefore show as a changed kind.
  for (int s = 0; s < kVehicleSlots; ++s) ASSERT_NE(SpawnVehicle(s % 15, {0, -100, 0, 1}, {}), kNoVehicle);
  EXPECT_EQ(SpawnVehicle(0, {0, -100, 0, 1}, {}), kNoVehicle);
  EXPECT_EQ(MountUnitOnVehicle(kRider, kNoVehicle, 0), 0);
  EXPECT_EQ(At(kRider)->mountLink, kNoMount);
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 1)->kind, 9) << "the last slot kept its kind";
}

TEST_F(VehicleSlots, AFreeMountIsFoundWithinReachUnlessAWallStandsBetween) {
  // 250 is inside a horse's reach of 2.6 x 100 = 260, so the first search succeeds and the wall
  // alone explains the failure of the second.
  const int horse = Horse(0, 250);
  Place(kRider, 0, 0);
  EXPECT_EQ(FindFreeMountNear(At(kRider)->centre), horse);
  CollisionSpec spec;
  // The wall stands at z 125, halfway between rider and horse, and spans y -1000 to -100, so it
  // crosses the line between their centres at y -130.
  spec.meshes = {{WallZ(125, -500, 500, -1000, -100, true)}};
  CollisionPartSpec part;
  part.mesh = 0;
  part.flags = kPartCollides | PartClassBits(1);
  spec.props = {{{part}}};
  Bind(spec);
  EXPECT_EQ(FindFreeMountNear(At(kRider)->centre), kNoVehicle) << "behind the wall";
  // The distance cases put the horse beyond z 125 again, where the wall would hide it whatever its
  // distance.
  bound_.Release();

  // Reach 2.6 x the saddle's x, on both the diamond and the circle, and |dy| < 220.
  struct Case {
    float x, z, dy;
    bool found;
  };
  // The diamond adds the distances along x and z: (130, 130) gives 260 and is still in, while
  // (-150, -150) gives 300 and is out, although it is just 212 away in a straight line. The limit
  // itself counts as within reach, but a height difference of exactly 220 does not.
  const Case cases[] = {{0, 261, 0, false}, {130, 130, 0, true}, {0, 260, 0, true}, {0, 250, -219, true},
                        {0, 250, -220, false}, {-150, -150, 0, false}};
  for (const Case& c : cases) {
    // Sets centre y afresh, so the height offset of one case does not add to the next.
    Place(horse, c.x, c.z);
    At(horse)->centre.y += c.dy;
    EXPECT_EQ(FindFreeMountNear(At(kRider)->centre) == horse, c.found) << c.x << " " << c.z << " " << c.dy;
  }
  Place(horse, 0, 250);
  At(horse)->viewBits = 0;
  EXPECT_EQ(FindFreeMountNear(At(kRider)->centre), kNoVehicle) << "not shown";
  // Shown again, so that the rider is the one thing left to refuse the horse in the next search.
  At(horse)->viewBits = 1;
  ASSERT_EQ(MountUnitOnDefaultVehicle(kOther, horse), 1);
  EXPECT_EQ(FindFreeMountNear(At(kRider)->centre), kNoVehicle) << "ridden";
  DespawnMount(horse);
  // At 380 a horse would be out of reach; the elephant's saddle x of 150 stretches the limit to
  // 2.6 x 150 = 390.
  const int elephant = Horse(0, 380, 13);
  EXPECT_EQ(FindFreeMountNear(At(kRider)->centre), elephant) << "elephants reach 390";
}

// A tracked record and its slot's flag bit name each other and have to change together. When
// player 1 takes the horse, record 1 is emptied and loses its bit there, record 0 moves over from
// the other horse, and that horse loses player 1's bit.
TEST_F(VehicleSlots, PlayerOneTakingTheHorsePlayerTwoRodeLastEmptiesTheirRecord) {
  g_PlayerControls[0].character = kRider;
  g_PlayerControls[1].character = kOther;
  const int horse = Horse(0, 250), other = Horse(0, 900);
  At(horse)->modelSlot = At(other)->modelSlot = 1;  // they stay when left
  ASSERT_EQ(MountUnitOnDefaultVehicle(kOther, horse), 1);
  const int s = GetVehicleSlotOfCharacter(horse);
  EXPECT_EQ(GetTrackedMount(1).slot, s);
  EXPECT_EQ(GetVehicleSlot(s)->flags, kVehicleLastRiddenP2);
  DismountUnit(kOther);
  EXPECT_EQ(GetVehicleSlot(s)->inUse, 1) << "a horse with a model slot stays";

  ASSERT_EQ(MountUnitOnDefaultVehicle(kRider, other), 1);
  ASSERT_EQ(GetTrackedMount(0).slot, GetVehicleSlotOfCharacter(other));
  DismountUnit(kRider);
  ASSERT_EQ(MountUnitOnDefaultVehicle(kRider, horse), 1);
  EXPECT_EQ(GetTrackedMount(1).slot, kNoVehicleSlot);
  EXPECT_EQ(GetTrackedMount(1).kind, kDefaultVehicleKind);
  EXPECT_EQ(GetTrackedMount(0).slot, s);
  EXPECT_EQ(GetVehicleSlot(s)->flags, kVehicleLastRiddenP1);
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(other))->flags, 0) << "player 1's old mark";

  // In an event scene nobody's records move.
  DismountUnit(kRider);
  g_BattleFlags |= BATTLE_EVENT_SCENE;
  // The same call wrote record 1 at the start of this test; here the event scene flag has to hold
  // it back, leaving the record and the flag as player 1 left them.
  ASSERT_EQ(MountUnitOnDefaultVehicle(kOther, horse), 1);
  EXPECT_EQ(GetTrackedMount(0).slot, s);
  EXPECT_EQ(GetVehicleSlot(s)->flags, kVehicleLastRiddenP1);
}

TEST_F(VehicleSlots, DismountingPlacesTheRiderAndFreesAMountWithoutAModel) {
  Place(kRider, 100, 200);
  ASSERT_EQ(MountUnitOnVehicle(kRider, kNoVehicle, 2), 1);
  CharacterRecord* m = At(kLastMount);
  // The mount is moved away from where the rider got on, so the rider's position afterwards shows
  // whose place was used.
  Place(kLastMount, 300, 400);
  // Input left on the mount's pad must not outlive it, or the next mount in this character would
  // start with it.
  m->pad.commandWord = 0x10001;
  m->pad.stickZ = 40;
  DismountUnit(kRider);
  EXPECT_EQ(At(kRider)->mountLink, kNoMount);
  EXPECT_FLOAT_EQ(At(kRider)->root.translation[0], 300) << "the mount's home";
  EXPECT_FLOAT_EQ(At(kRider)->centre.z, 400);
  const VehicleSlot* v = GetVehicleSlot(kVehicleSlots - 1);
  EXPECT_EQ(v->inUse, 0);
  EXPECT_EQ(v->riderType, kRiderTypeDespawned);
  EXPECT_EQ(m->selfIndex, kFreeCharacterSlot);
  EXPECT_EQ(m->pad.commandWord, 0u);
  EXPECT_EQ(m->pad.stickZ, 0);

  // With a model slot the mount stays, riderless and idle-counted from 0.
  ASSERT_EQ(MountUnitOnVehicle(kRider, kNoVehicle, 2), 1);
  m->modelSlot = 3;
  // A count other than zero, so that the reset on dismounting can be seen.
  GetVehicleSlot(kVehicleSlots - 1)->idleTicks = 9;
  DismountUnit(kRider);
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 1)->inUse, 1);
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 1)->idleTicks, 0);
  EXPECT_EQ(m->mountLink, kNoMount);
  m->modelSlot = kNoModelSlot;
  DespawnMount(kLastMount);
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 1)->inUse, 0);
  DespawnMount(kNoVehicle);  // nothing
}

TEST_F(VehicleSlots, DespawningARiddenMountPutsItsRiderDownFirst) {
  ASSERT_EQ(MountUnitOnVehicle(kRider, kNoVehicle, 0), 1);
  // Written straight into the slot without a tracked record behind it; despawning has to clear the
  // flags all the same.
  GetVehicleSlot(kVehicleSlots - 1)->flags = kVehicleOwnP1;
  DespawnMount(kLastMount);
  EXPECT_EQ(At(kRider)->mountLink, kNoMount);
  const VehicleSlot* v = GetVehicleSlot(kVehicleSlots - 1);
  EXPECT_EQ(v->inUse, 0);
  EXPECT_EQ(v->flags, 0);
  EXPECT_EQ(v->riderType, kRiderTypeDespawned);
  // A fighter's slot freed takes its mount with it.
  ASSERT_EQ(MountUnitOnVehicle(kRider, kNoVehicle, 0), 1);
  FreeCharacterSlot(kRider);
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 1)->inUse, 0);
}

// The horse that stands alone has no model slot either, yet it stays: the release goes by riders,
// and a mount nobody sits on is left as it is.
TEST_F(VehicleSlots, TheDuelSceneDismountsEveryRiderOutsideEventScenes) {
  ASSERT_EQ(MountUnitOnVehicle(kRider, kNoVehicle, 0), 1);
  ASSERT_EQ(MountUnitOnVehicle(kOther, kNoVehicle, 13), 1);
  const int loose = Horse(0, 0);
  g_BattleFlags |= BATTLE_EVENT_SCENE;
  DismountAllForScene();
  EXPECT_EQ(At(kRider)->mountLink, kLastMount);
  g_BattleFlags &= ~BATTLE_EVENT_SCENE;
  DismountAllForScene();
  EXPECT_EQ(At(kRider)->mountLink, kNoMount);
  EXPECT_EQ(At(kOther)->mountLink, kNoMount);
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 1)->inUse, 0);
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 2)->inUse, 0);
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(loose))->inUse, 1) << "riderless stays";
}

TEST_F(VehicleSlots, TrackedMountsOwnRemountAndTheEventMountFlag) {
  g_PlayerControls[0].character = kRider;
  ASSERT_EQ(MountUnitOnVehicle(kRider, kNoVehicle, 5), 1);
  // Player 0's own mount is record 2, separate from last-ridden record 0. Riding has already set
  // bit 0, so the slot now carries 0x4 | 0x1 = 0x5.
  AssignPlayerOwnMount(0);
  EXPECT_EQ(GetTrackedMount(2).slot, kVehicleSlots - 1);
  EXPECT_EQ(GetTrackedMount(2).kind, 5);
  EXPECT_EQ(GetVehicleSlot(kVehicleSlots - 1)->flags, kVehicleOwnP1 | kVehicleLastRiddenP1);
  // Keeps the horse in its slot after the rider gets off; without it there would be nothing to
  // remount.
  At(kLastMount)->modelSlot = 1;
  DismountUnit(kRider);
  RemountPlayer(0);
  EXPECT_EQ(At(kRider)->mountLink, kLastMount) << "back on the horse record 0 names";
  RemountPlayer(1);  // no record: nothing

  // The event mount: taking it sets the scenario's flag and empties record 4.
  const int horse = Horse(0, 0);
  SetTrackedMountSlot(kTrackedEventMount, GetVehicleSlotOfCharacter(horse));
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(horse))->flags, kVehicleEventMount);
  // The rider belongs to no player here, so the scenario flag is set by whoever mounts. It also
  // means no last-ridden bit replaces the event bit and the flags come out as 0.
  ASSERT_EQ(MountUnitOnDefaultVehicle(kOther, horse), 1);
  EXPECT_EQ(GetScenarioMountFlag(), 1);
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(horse))->flags, 0);
  EXPECT_EQ(GetTrackedMount(kTrackedEventMount).slot, kNoVehicleSlot);
}

TEST_F(VehicleSlots, TheSuspendEntriesRoundTripAndResumeSpawnsOneHorsePerSlot) {
  g_PlayerControls[0].character = kRider;
  g_PlayerControls[1].character = kOther;
  const int horse = Horse(1500, 2500, 10);
  At(horse)->root.rotation[1] = 0.5f;
  At(horse)->modelSlot = 1;
  ASSERT_EQ(MountUnitOnDefaultVehicle(kOther, horse), 1);
  DismountUnit(kOther);
  Place(horse, 1500, 2500);  // it had come to its rider
  At(horse)->root.rotation[1] = 0.5f;
  SetTrackedMountSlot(0, GetVehicleSlotOfCharacter(horse));  // both records name it
  std::uint8_t block[kVehicleSuspendBytes];
  // Filled with a pattern so that an entry the save does not write cannot pass for zeros.
  std::memset(block, 0xAB, sizeof block);
  SaveVehicleSuspend(block);
  // Five entries of 12 floats make the 240 bytes, and field f of record k is e[12 * k + f]. Field
  // 3 is the rider, 7 the slot, 9 the turn about y and 11 the kind, so e[24 + 7] is the slot of
  // record 2.
  float e[60];
  std::memcpy(e, block, sizeof e);
  EXPECT_FLOAT_EQ(e[0], 1500);
  EXPECT_FLOAT_EQ(e[2], 2500);
  EXPECT_FLOAT_EQ(e[3], 255) << "riderless";
  EXPECT_FLOAT_EQ(e[7], static_cast<float>(GetVehicleSlotOfCharacter(horse)));
  EXPECT_FLOAT_EQ(e[9], 0.5f);
  EXPECT_FLOAT_EQ(e[11], 10);
  EXPECT_FLOAT_EQ(e[12 + 11], 10);
  EXPECT_FLOAT_EQ(e[24 + 7], 40) << "an empty record";
  EXPECT_FLOAT_EQ(e[24 + 11], 15);

  // Empties the characters, so the horse found below can only have come from the saved block. The
  // order then matters: the records are restored first and the resume mark set next, since
  // InitVehicles respawns from the records it finds.
  InitCharacterTable();
  RestoreVehicleMarkers(block);
  SetBattleResumePending(true);
  InitVehicles();
  int inUse = 0;
  for (int s = 0; s < kVehicleSlots; ++s) inUse += GetVehicleSlot(s)->inUse;
  EXPECT_EQ(inUse, 1);
  // The slot is read from the record and not assumed to be the old one. Both records named one
  // slot in the save, so they must share one horse, which carries both bits (0x1 | 0x2), instead
  // of spawning two.
  const int s = GetTrackedMount(0).slot;
  EXPECT_EQ(GetTrackedMount(1).slot, s);
  ASSERT_NE(GetVehicleSlot(s), nullptr);
  EXPECT_EQ(GetVehicleSlot(s)->kind, 10);
  EXPECT_EQ(GetVehicleSlot(s)->flags, kVehicleLastRiddenP1 | kVehicleLastRiddenP2);
  EXPECT_FLOAT_EQ(At(kFirstMountCharacter + s)->centre.x, 1500);
  EXPECT_FLOAT_EQ(At(kFirstMountCharacter + s)->root.rotation[1], 0.5f);
  EXPECT_EQ(GetTrackedMount(2).slot, kNoVehicleSlot);

  // Without a resume every record is emptied.
  SetBattleResumePending(false);
  InitVehicles();
  for (int k = 0; k < kTrackedMounts; ++k) {
    EXPECT_EQ(GetTrackedMount(k).slot, kNoVehicleSlot);
    EXPECT_EQ(GetTrackedMount(k).kind, kDefaultVehicleKind);
  }
}

TEST_F(VehicleSlots, ABadSuspendEntryEmptiesItsRecord) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int field;
    float value;
  };
  // The pairs sit just outside each range: kinds are 0..14, slots 0..39, and 192 is the first
  // mount character, which cannot be a rider. A position or rotation that is not finite also
  // rejects the entry.
  const Case cases[] = {{11, 15}, {11, -1}, {7, 40}, {7, -1}, {3, 192}, {3, -1}, {0, nan}, {9, inf}};
  for (const Case& c : cases) {
    float e[60];
    for (int k = 0; k < 5; ++k) {
      // A valid entry has rider 255 (nobody), slot 7 and kind 8. All five are rebuilt for each
      // case, so just one field of record 2 is bad at a time; field 7, for example, is e[31].
      const float good[12] = {1, 2, 3, 255, 4, 5, 6, 7, 0, 1, 0, 8};
      std::memcpy(e + 12 * k, good, sizeof good);
    }
    e[12 * 2 + c.field] = c.value;
    std::uint8_t block[kVehicleSuspendBytes];
    std::memcpy(block, e, sizeof block);
    RestoreVehicleMarkers(block);
    EXPECT_EQ(GetTrackedMount(2).slot, kNoVehicleSlot) << c.field << " " << c.value;
    EXPECT_EQ(GetTrackedMount(2).kind, kDefaultVehicleKind) << c.field << " " << c.value;
    EXPECT_EQ(GetTrackedMount(1).slot, 7) << "the others stay";
    EXPECT_EQ(GetTrackedMount(1).kind, 8);
  }
}

TEST_F(VehicleSlots, ClearingAnEventAreaDespawnsLooseMountsAndParksTrackedOnes) {
  const int loose = Horse(2500, 3500), away = Horse(9500, 3500), own = Horse(2100, 3900),
            last = Horse(3999, 3000);
  SetTrackedMountSlot(2, GetVehicleSlotOfCharacter(own));
  SetTrackedMountSlot(0, GetVehicleSlotOfCharacter(last));
  // Cells 2..3 by 3..4 cover x from 2000 up to 4000 and z from 3000 up to 5000, so 3999 is still
  // inside and 9500 is not. Parking starts 200 into cell 12, at 12 x 1000 + 200 = 12200, with z in
  // the middle of cell 67 at 67500. The own mount, in the lower slot, is parked first, although
  // the other one has the lower record.
  ClearMountsInArea(2, 3, 3, 4, 12, 67);
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(loose))->inUse, 0);
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(away))->inUse, 1);
  EXPECT_FLOAT_EQ(At(away)->centre.x, 9500);
  EXPECT_FLOAT_EQ(At(own)->centre.x, 12200);
  EXPECT_FLOAT_EQ(At(last)->centre.x, 12300) << "the next one 100 further";
  EXPECT_FLOAT_EQ(At(last)->root.translation[2], 67500);
  EXPECT_FLOAT_EQ(At(last)->centre.y, -12000);
}

TEST_F(VehicleSlots, AUnitCartIsKindTwelveAndGoesWithTheDuel) {
  UnitRecord unit{};
  unit.position[0] = 800;
  unit.position[1] = 900;
  unit.heading = 2.0f;
  // The slot keeps the address of the unit itself, so the unit has to outlive the cart. Its
  // position holds two values, and its heading becomes the cart's turn about y.
  const int cart = SpawnUnitVehicle(&unit);
  ASSERT_NE(cart, kNoVehicle);
  const VehicleSlot* v = GetVehicleSlot(GetVehicleSlotOfCharacter(cart));
  EXPECT_EQ(v->kind, 12);
  EXPECT_EQ(v->linkedUnit, &unit);
  EXPECT_FLOAT_EQ(At(cart)->centre.x, 800);
  EXPECT_FLOAT_EQ(At(cart)->root.rotation[1], 2.0f);
  // Brings the cart within reach and shows it, leaving its link to the unit as the reason it is
  // not offered.
  Place(cart, 0, 100);
  At(cart)->viewBits = 1;
  EXPECT_EQ(FindFreeMountNear(At(kRider)->centre), kNoVehicle) << "a cart is no free mount";
  const int horse = Horse(0, 50);
  DespawnLinkedVehicles();
  EXPECT_EQ(v->inUse, 0);
  EXPECT_EQ(GetVehicleSlot(GetVehicleSlotOfCharacter(horse))->inUse, 1);
  EXPECT_EQ(SpawnUnitVehicle(nullptr), kNoVehicle);
}

TEST_F(VehicleSlots, TheEventSceneHasItsOwnEightSlotsAndKindsSetTheSpeeds) {
  const int horse = Horse(0, 0);
  SetVehicleKind(horse, 8);
  EXPECT_FLOAT_EQ(At(horse)->speedFactor, 24);
  EXPECT_EQ(GetVehicleSlot(0)->kind, 8);
  // Setting is stricter than reading: GetVehicleKindRow answers kind 15 with row 0, but here the
  // call must change nothing.
  SetVehicleKind(horse, 15);
  EXPECT_EQ(GetVehicleSlot(0)->kind, 8) << "no such kind";
  // The character table and the vehicle table are switched as a pair, since event slots stand for
  // characters 32..39 and battle slots for 192..231. Valid event slots are 0..7, so slot 8 reads
  // as null.
  UseEventCharacterTable(true);
  SelectEventVehicleTable(true);
  EXPECT_EQ(GetVehicleSlot(kEventVehicleSlots), nullptr);
  EXPECT_EQ(GetVehicleSlot(0)->inUse, 0);
  EXPECT_EQ(SpawnVehicle(0, {0, -100, 0, 1}, {}), kFirstEventMountCharacter);
  SelectEventVehicleTable(false);
  UseEventCharacterTable(false);
  EXPECT_EQ(GetVehicleSlot(0)->inUse, 1) << "the battle's slots stay";
  EXPECT_EQ(GetVehicleSlot(0)->kind, 8);
  // The value is cut to the rider's maximum before it is scaled; with a maximum of 100, for
  // example, 500 would be stored as 1600.
  SetCharacterValdo(kRider, 500);
  EXPECT_EQ(At(kRider)->valdo, At(kRider)->valdoMax * 16);
}

TEST_F(VehicleSlots, ThePlayersMountMarkerAndTheEventMount) {
  Vec4 at{};
  EXPECT_FALSE(GetPlayerMountMarker(&at, 0)) << "no own mount";
  const int horse = Horse(700, 800, 4);
  // Record 3 is player 1's own mount, as own mounts are at 2 + player.
  SetTrackedMountSlot(3, GetVehicleSlotOfCharacter(horse));
  ASSERT_TRUE(GetPlayerMountMarker(&at, 1));
  EXPECT_FLOAT_EQ(at.x, 700);
  ASSERT_EQ(MountUnitOnDefaultVehicle(kOther, horse), 1);
  EXPECT_FALSE(GetPlayerMountMarker(&at, 1)) << "ridden";
  DismountUnit(kOther);  // no model slot: it is gone
  EXPECT_FALSE(GetPlayerMountMarker(&at, 1));
  // Outside the running stage the stored record answers.
  g_BattleFlags = 0;
  // Cleared so that 800 has to come from this call. The horse has already gone, but its record
  // still holds where it stood, and outside the running stage that is enough for an answer.
  at = {};
  ASSERT_TRUE(GetPlayerMountMarker(&at, 1));
  EXPECT_FLOAT_EQ(at.z, 800);
  EXPECT_FALSE(GetPlayerMountMarker(&at, 0));
  EXPECT_FALSE(GetPlayerMountMarker(&at, 2));
  g_BattleFlags = BATTLE_STAGE_RUNNING;

  SpawnEventMount({100, -100, 200, 1}, 0.5f, 9);
  const int first = GetTrackedMount(kTrackedEventMount).slot;
  ASSERT_NE(GetVehicleSlot(first), nullptr);
  EXPECT_EQ(GetVehicleSlot(first)->flags, kVehicleEventMount);
  EXPECT_FLOAT_EQ(At(kFirstMountCharacter + first)->root.rotation[1], 0.5f);
  SpawnEventMount({300, -100, 200, 1}, 0, 9);  // replaces the first
  // The first mount goes before or after the second is made, so the second may reuse its slot. The
  // slot is therefore in use exactly when the record names it again.
  EXPECT_EQ(GetVehicleSlot(first)->inUse, GetTrackedMount(kTrackedEventMount).slot == first);
  DespawnEventMount();
  EXPECT_EQ(GetTrackedMount(kTrackedEventMount).slot, kNoVehicleSlot);
  for (int s = 0; s < kVehicleSlots; ++s)
    EXPECT_FALSE(GetVehicleSlot(s)->inUse && (GetVehicleSlot(s)->flags & kVehicleEventMount)) << s;
}

}  // namespace
