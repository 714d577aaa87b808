#include "battle/flow/runner/testing/synthetic_stage_media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>

#include "battle/combat/hits/hit_resolution.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/stage/stage_event_file.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "battle/units/field_grid.h"
#include "battle/units/field_grid_test_files.h"
#include "render/lights.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "render/model_test_files.h"
#include "render/sun_table.h"
#include "save/save_record.h"

namespace synthetic_stage {

namespace {

constexpr int kMaxSideUnits = 255;

// Slot i stands at (10 p, 10 p + 40 b) hundreds of units, p = i % 16 and b = i / 16: on one
// diagonal up to 16 units, then bands of 16 behind it, all within 16 cells of the corner.
constexpr int kBand = 16;
std::int16_t SlotX(int i) { return static_cast<std::int16_t>(10 * (i % kBand)); }
std::int16_t SlotZ(int i) { return static_cast<std::int16_t>(10 * (i % kBand) + 40 * (i / kBand)); }

// Side 0's leaders take unit types 10.., side 1's 20..; those of slots [mountFrom, mountTo)
// ride.
placement_testing::Side MakeSide(int units, int firstType, int mountFrom, int mountTo) {
  placement_testing::Side side;
  for (int i = 0; i < units; ++i) {
    side.Add(-1, firstType + i % 10);
    side.slots.back().x = SlotX(i);
    side.slots.back().z = SlotZ(i);
    if (i >= mountFrom && i < mountTo) side.leaders.back().kind = 4;
  }
  return side;
}

// Field cells (5000 units) open on each axis: every slot's cell, and at least four.
int OpenCells(int units) {
  int cells = 4;
  for (int i = 0; i < units; ++i) cells = std::max({cells, SlotX(i) / 50 + 1, SlotZ(i) / 50 + 1});
  return cells;
}

// Where a stage's field lies, in field cells (5000 units) from the map's corner, and its
// ground's height. On the versus and challenge stages the players strike their result poses at
// a fixed spot of the stage: there the field lies around that spot, at its height, so that the
// poses stand on the field and their cameras see them.
struct FieldPlace {
  int cellX = 0, cellZ = 0;
  float height = 0;
};
constexpr int kFieldCell = 5000;
FieldPlace PlaceOf(int stage) {
  Vec4 spot{};
  if (!GetFixedResultPoseSpot(stage, &spot)) return {};
  const auto corner = [](float v) { return std::max(0, static_cast<int>(v) / kFieldCell - 2); };
  return {corner(spot.x), corner(spot.z), spot.y};
}

// The versus sides: player 1's placeholder and, after it, the seven reserved slots of side 0
// unused; player 2's placeholder within a swing of player 1's, at the stage's result spot.
// Headings 4 and 0 of the heading table turn each toward the other.
void MakeVersusSides(int stage, placement_testing::Side* s0, placement_testing::Side* s1) {
  const int placeholder = static_cast<int>(kUnitTypes) - 5;
  Vec4 spot{};
  GetFixedResultPoseSpot(stage, &spot);
  const auto x = static_cast<std::int16_t>(spot.x / 100);
  const auto z = static_cast<std::int16_t>(spot.z / 100);
  s0->Add(-1, placeholder, 0);
  s0->slots.back().x = x;
  s0->slots.back().z = static_cast<std::int16_t>(z + kVersusApart / 100);
  s0->slots.back().heading = 4;
  for (int i = 1; i < 8; ++i) {
    s0->Add(-1, 10 + i);
    s0->slots.back().leaderSlot = kNoSlot;
  }
  s1->Add(-1, placeholder, 0);
  s1->slots.back().x = x;
  s1->slots.back().z = z;
  s1->slots.back().heading = 0;
}

// The first of the players' reserved slots, side 0's n - 7 .. n - 4 of its n (its first slot
// when it has fewer).
int FirstReservedSlot(int side0Units) { return std::max(0, side0Units - 7); }

// The players' reserved slots on the first one's spot, facing +z (heading 0); side 1's first
// unit holding his post (role 4) kCommanderAhead further along z, facing back (heading 4), led by
// the commander's type with kCommanderBaseLife.
void PlaceCommanderAhead(placement_testing::Side* s0, placement_testing::Side* s1) {
  const int first = FirstReservedSlot(static_cast<int>(s0->slots.size()));
  const UnitPlacement spot = s0->slots[first];
  for (int i = first; i <= first + 3; ++i) {
    s0->slots[i].x = spot.x;
    s0->slots[i].z = spot.z;
    s0->slots[i].heading = 0;
  }
  UnitPlacement& commander = s1->slots[0];
  commander.x = spot.x;
  commander.z = static_cast<std::int16_t>(spot.z + kCommanderAhead / 100);
  commander.heading = 4;
  commander.role = 4;
  s1->leaders[commander.leaderSlot].leaderType = kCommanderType;
  s1->leaders[commander.leaderSlot].baseLife = kCommanderBaseLife;
}

// The story and free stages' order of battle as a game's stage gives it, by what each slot is:
// every unit's leader on foot (kind 1) but a mounted one, with its base at its start cell; side
// 1's first unit the army's commander (class 1); side 0's last seven slots reserved for the
// players (class 0, kind 0, alone), their bodyguards (class 5) and the volunteer, and side 1's
// last slot for the rival, both unused until an officer is inserted, their leader entries as
// the insertion writes them.
constexpr int kCommanderClass = 1, kPlayerClass = 0, kGuardClass = 5, kInsertedClass = 3;
constexpr std::uint8_t kOnFoot = 1;
constexpr std::uint16_t kInsertedBaseLife = 300;
constexpr std::uint8_t kInsertedMorale = 6;
constexpr std::uint8_t kVolunteerRole = 3, kRivalRole = 6, kEntersLater = 1;
constexpr std::uint8_t kVolunteerAttackSet = 55, kRivalAttackSet = 13;

void MakeInsertionSlot(placement_testing::Side* side, int type, std::uint8_t role,
                       std::uint8_t attackSet) {
  UnitPlacement& slot = side->slots.back();
  PlacementLeader& leader = side->leaders[slot.leaderSlot];
  slot.leaderSlot = kNoSlot;
  slot.role = role;
  slot.appearance = kEntersLater;
  slot.attackSet = attackSet;
  leader = PlacementLeader{};
  leader.baseLife = kInsertedBaseLife;
  leader.leaderType = leader.soldierType = static_cast<std::uint16_t>(type);
  leader.memberCount = 1;
  leader.leaderClass = kInsertedClass;
  leader.kind = kOnFoot;
  leader.morale = kInsertedMorale;
}

void GiveGameOrderOfBattle(placement_testing::Side* s0, placement_testing::Side* s1) {
  for (placement_testing::Side* side : {s0, s1})
    for (UnitPlacement& slot : side->slots) {
      PlacementLeader& leader = side->leaders[slot.leaderSlot];
      if (leader.kind == 0) leader.kind = kOnFoot;
      slot.baseCell[0] = static_cast<std::uint8_t>(slot.x * 100 / kFieldCell);
      slot.baseCell[1] = static_cast<std::uint8_t>(slot.z * 100 / kFieldCell);
    }
  s1->leaders[s1->slots[0].leaderSlot].leaderClass = kCommanderClass;
  const int n = static_cast<int>(s0->slots.size());
  for (int i = n - 7; i <= n - 4; ++i) {
    PlacementLeader& player = s0->leaders[s0->slots[i].leaderSlot];
    player.leaderClass = kPlayerClass;
    player.kind = 0;
    player.memberCount = 1;
  }
  for (int i = n - 3; i <= n - 2; ++i)
    s0->leaders[s0->slots[i].leaderSlot].leaderClass = kGuardClass;
  MakeInsertionSlot(s0, s0->leaders.back().leaderType, kVolunteerRole, kVolunteerAttackSet);
  const int rival = s1->Add(-1, kEnemyFirstType);
  s1->slots[rival].x = s1->slots[rival - 1].x;
  s1->slots[rival].z = s1->slots[rival - 1].z;
  MakeInsertionSlot(s1, kEnemyFirstType, kRivalRole, kRivalAttackSet);
}

using model_test_files::Put;

// Action entry flags the fighters' table gives its falls and lying: out of the swings' reach (and
// the front-arc searches'), and struck as one lying.
constexpr std::uint32_t kEntryInvulnerable = kRowInvulnerable;
constexpr std::uint32_t kEntryLyingReactions = 0x40000;
// The swing's reaction: the stagger from the front.
constexpr std::uint8_t kStagger = 17;

// Terrain cells (500 units) to a field cell (5000 units).
constexpr int kTerrainCell = 500;
constexpr int kTerrainCellsPerFieldCell = kFieldCell / kTerrainCell;

// A flat square of `cells` terrain cells at the field's place, every cell drawn in one tiling of
// the stage's texture, its vertex colours two greens in squares of four cells so that a moving
// view shows it.
stage_testing::Terrain PaintedTerrain(int cells, const FieldPlace& place) {
  stage_testing::Terrain t(cells, cells, place.cellX * kTerrainCellsPerFieldCell,
                           place.cellZ * kTerrainCellsPerFieldCell);
  for (int z = 0; z <= cells; ++z)
    for (int x = 0; x <= cells; ++x) {
      TerrainVertex& v = t.At(x, z);
      v.attribute = 1;
      v.height = place.height;
      const bool light = (x / 4 + z / 4) % 2 == 0;
      v.colour[0] = light ? 0x60 : 0x38;
      v.colour[1] = light ? 0x98 : 0x60;
      v.colour[2] = light ? 0x50 : 0x30;
    }
  t.header.tilingCount = 1;
  t.header.uvQuadCount = 1;
  t.tilings = {{0, 0, 0, 0, 1, 1, 100, 100, 0, 0}};
  t.uvQuads = {{0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f, 0.9f}};
  return t;
}

// Section 4, the stage's light block and its point-light pool: a character light from above and
// aside with a soft ambient, the stage pass at full light, a pale blue fog, no tint and no preset
// point light. The character light and ambient are factors near 1, as the areas' own lights
// are: each counts half, and the model stage doubles a textured figure's sum, so that a face
// turned to the light shows texture times colour times (light + ambient), one in shade times the
// ambient alone.
Bytes StageLights() {
  Bytes b(kLightPoolBlockBytes, 0);
  const float vectors[8][4] = {
      {0.5f, 1, 0.5f, 1}, {1, 1, 0.94f, 0}, {0.6f, 0.6f, 0.66f, 0}, {}, {}, {},
      {1, 1, 1, 1},       {1, 1, 1, 0}};
  for (std::size_t k = 0; k < 8; ++k)
    for (std::size_t i = 0; i < 4; ++i) Put(b, 16 * k + 4 * i, vectors[k][i]);
  const std::int32_t fog[3] = {168, 184, 200};
  for (std::size_t i = 0; i < 3; ++i) Put(b, 128 + 4 * i, fog[i]);
  return b;
}

// A motion set: the count, each motion's size, the header padded to 16 bytes, the motions.
Bytes MotionSet(const std::vector<Bytes>& motions) {
  Bytes b;
  Put(b, 0, static_cast<std::uint32_t>(motions.size()));
  for (std::size_t i = 0; i < motions.size(); ++i)
    Put(b, 4 + 4 * i, static_cast<std::uint32_t>(motions[i].size()));
  model_test_files::Align(b, 16);
  for (const Bytes& m : motions) b.insert(b.end(), m.begin(), m.end());
  return b;
}

// Every motion names the lean of the pose bone (its rotation about the fighter's side axis) and
// its turn (about his up axis), so that none inherits the last one's: a swing cut short by a
// blow must not leave him turned aside.
model_test_files::ChannelSpec Upright() { return model_test_files::Constant(kPoseBone, 0, 0); }
model_test_files::ChannelSpec Facing() { return model_test_files::Constant(kPoseBone, 1, 0); }

// A channel of the pose bone going from `from` through each (end frame, value) key in turn,
// easing in and out of each.
model_test_files::ChannelSpec Eased(std::uint8_t component, float from,
                                    std::initializer_list<std::pair<float, float>> keys) {
  model_test_files::ChannelSpec c;
  c.bone = kPoseBone;
  c.component = component;
  c.keyWords = 5;
  c.keyCount = static_cast<std::uint32_t>(keys.size());
  for (const auto& [end, to] : keys) {
    const float d = to - from;
    c.words.insert(c.words.end(), {end, -2 * d, 3 * d, 0, from});
    from = to;
  }
  return c;
}

// A clip whose every motion also names the turn.
Bytes Clip(int frames, std::vector<model_test_files::ChannelSpec> channels) {
  channels.push_back(Facing());
  return model_test_files::WriteChannelClip(frames, channels);
}

// The lean going from `from` to `to` over `frames`: `accelerating` as a body falls, else easing
// in and out.
model_test_files::ChannelSpec Lean(float from, float to, float frames, bool accelerating) {
  if (!accelerating) return Eased(0, from, {{frames, to}});
  model_test_files::ChannelSpec c;
  c.bone = kPoseBone;
  c.keyWords = 5;
  // value = a g^3 + b g^2 + c g + d over g in [0, 1]
  c.words = {frames, 0, to - from, 0, from};
  return c;
}

// A lean out to `by` and back over kReelFrames, out in a third of them: two keys, easing out
// and easing back.
model_test_files::ChannelSpec Reel(float by) {
  model_test_files::ChannelSpec c;
  c.bone = kPoseBone;
  c.keyWords = 5;
  c.keyCount = 2;
  const float out = static_cast<float>(kReelFrames) / 3, back = static_cast<float>(kReelFrames);
  c.words = {out, 0, -by, 2 * by, 0};
  const std::vector<float> easeBack = {back, 2 * by, -3 * by, 0, by};
  c.words.insert(c.words.end(), easeBack.begin(), easeBack.end());
  return c;
}

// The normal set (kMotion... order): the idle; the walk, whose root runs forward over the
// motion; the falls back and forward to the ground; lying there; getting up; the reels of a
// struck fighter.
Bytes NormalSet() {
  model_test_files::ChannelSpec walk;
  walk.component = 5;
  walk.keyWords = 5;
  const float frames = static_cast<float>(kFighterMotionFrames);
  walk.words = {frames, 0, 0, kWalkSpeed * frames, 0};
  const float fall = static_cast<float>(kFallFrames), rise = static_cast<float>(kRiseFrames);
  return MotionSet({
      Clip(kFighterMotionFrames, {Eased(0, 0, {{frames / 2, kIdleSway}, {frames, 0}})}),
      Clip(kFighterMotionFrames, {walk, Upright()}),
      Clip(kFallFrames, {Lean(0, kLyingLean, fall, true)}),
      Clip(kFallFrames, {Lean(0, -kLyingLean, fall, true)}),
      Clip(kFighterMotionFrames, {model_test_files::Constant(kPoseBone, 0, kLyingLean)}),
      Clip(kFighterMotionFrames, {model_test_files::Constant(kPoseBone, 0, -kLyingLean)}),
      Clip(kRiseFrames, {Lean(kLyingLean, 0, rise, false)}),
      Clip(kRiseFrames, {Lean(-kLyingLean, 0, rise, false)}),
      Clip(kReelFrames, {Reel(kReelLean)}),
      Clip(kReelFrames, {Reel(-kReelLean)}),
      Clip(kFighterMotionFrames, {model_test_files::Constant(kPoseBone, 0, kVictoryLean)}),
      Clip(kFighterMotionFrames, {model_test_files::Constant(kPoseBone, 0, kBowedLean)}),
  });
}

// The attack set's swing.
Bytes SwingClip() {
  const float first = kSwingFirstFrame, last = kSwingLastFrame, end = kFighterMotionFrames;
  return model_test_files::WriteChannelClip(
      kFighterMotionFrames,
      {Upright(), Eased(1, 0, {{first, kSwingSweep}, {last, -kSwingSweep}, {end, 0}})});
}

// One basic action of the table: what follows it, the normal set's motion it plays, its flags.
struct ActionRow {
  int next;
  int motion;
  std::uint32_t flags;
};

// Where a fighter's actions lead, as a game's table leads them: the states the fighter leaves by
// his own decisions (standing, walking, guarding, lying, held, aiming, riding, charging) go on
// into themselves; what he is put into (a reaction, a fall, a rise, a jump, a shot, a mount's
// getting on or off) ends in the state it leaves him in. A hit from the front (the first action
// of each pair) reels him back and lays him on his back, one from behind forward and on his face.
ActionRow BasicAction(int a) {
  const auto in = [a](std::initializer_list<int> actions) {
    return std::find(actions.begin(), actions.end(), a) != actions.end();
  };
  // Going down, out of the swings' reach (the invulnerable frames); on the ground a held state
  // (its ticks count toward getting up) that swings strike as lying.
  constexpr std::uint32_t kFalling = kEntryInvulnerable;
  constexpr std::uint32_t kLying = kEntryHeld | kEntryLyingReactions;
  if (in({0, 134, 135, 136})) return {a, kMotionIdle, kEntryCommandWindow};
  if (in({1, 2, 3, 4})) return {a, kMotionWalk, kEntryCommandWindow | kEntrySteerable};
  if (a == 16) return {6, kMotionReelBack, 0};       // the guard's recoil, back into the guard
  if (in({17, 89})) return {0, kMotionReelBack, 0};  // the stagger, the guard in the air
  if (a == 18) return {0, kMotionReelForward, 0};
  if (in({35, 37, 116, 118})) return {kLyingOnBack, kMotionFallBack, kFalling};
  if (in({36, 38, 117, 119})) return {kLyingOnFace, kMotionFallForward, kFalling};
  if (in({kLyingOnBack, 103})) return {kLyingOnBack, kMotionLieOnBack, kLying};
  if (in({kLyingOnFace, 104})) return {kLyingOnFace, kMotionLieOnFace, kLying};
  // The result poses hold until the battle's screen closes.
  if (a >= kVictoryPose && a < kOtherResultPose) return {a, kMotionVictoryStance, 0};
  if (a == kOtherResultPose || a == kOtherResultPose + 1) return {a, kMotionBowedStance, 0};
  if (a == 122) return {0, kMotionRiseFromBack, 0};
  if (a == 124) return {0, kMotionRiseFromFace, 0};
  // A jump, getting off a mount, lowering the bow, a mash contest's end, being placed.
  if (in({11, 79, 93, 66, 110, 111, 139, 140, 212, 213})) return {0, kMotionIdle, 0};
  if (in({76, 77})) return {78, kMotionIdle, 0};  // getting on a horse, an elephant: on it
  if (in({90, 91})) return {92, kMotionIdle, 0};
  if (in({64, 71, 72, 74})) return {65, kMotionIdle, 0};  // the bow raised, its shots: aiming
  if (a == 84) return {80, kMotionIdle, 0};               // a mounted run's start: the run
  if (a == 98) return {94, kMotionIdle, 0};
  return {a, kMotionIdle, 0};
}

// The basic actions as above; the swing (the attack set's motion 0) back to the idle; the other
// command actions, which no row starts, loop on the idle.
Bytes ActionTable() {
  Bytes table(std::size_t{kActionIdCount} * kActionEntryBytes, 0);
  for (int a = 0; a < kActionIdCount; ++a) {
    const std::size_t at = std::size_t(a) * kActionEntryBytes;
    ActionRow row = a < kFirstCommandAction ? BasicAction(a) : ActionRow{a, kMotionIdle, 0};
    if (a == kFirstCommandAction) row = {0, kFirstAttackSetMotion, 0};
    Put(table, at, row.flags);
    Put(table, at + 4, std::int32_t{row.motion});
    table[at + 8] = static_cast<std::uint8_t>(row.next);
  }
  return table;
}

// Command row 0 taken on the attack button, with no cancel frame; it staggers whom it strikes.
Bytes CommandTable() {
  Bytes rows(kCommandTableBytes, 0);
  Put(rows, 0, std::int32_t{0x1});
  rows[9] = 255;
  rows[10] = kSwingShape;
  rows[11] = kSwingPower;
  rows[12] = kSwingFirstFrame;
  rows[13] = kSwingLastFrame;
  rows[17] = kStagger;
  return rows;
}

// The pose file: bone and costume counts, each bone's parent (-1 the character), then each
// bone's rotation, scale and translation as the file stores them (y and z negated when read).
Bytes PoseFile() {
  Bytes b;
  Put(b, 0, static_cast<std::uint16_t>(kFighterBones));
  Put(b, 2, static_cast<std::uint16_t>(kFighterBones));
  for (int i = 0; i < kFighterBones; ++i) Put(b, 4 + 4 * std::size_t(i), std::int32_t{i - 1});
  const std::size_t values = 4 + 4 * std::size_t{kFighterBones};
  for (int i = 0; i < kFighterBones; ++i) {
    float v[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
    if (i == kSwingBone) {
      // A quarter turn takes the bone's -x axis onto the fighter's ahead; the character's own
      // matrix makes the chain's +y the world's up.
      v[1] = -kPi / 2;
      v[7] = -kSwingHeight;
    }
    for (int k = 0; k < 9; ++k) Put(b, values + 36 * std::size_t(i) + 4 * std::size_t(k), v[k]);
  }
  return b;
}

// Every person's parameter rows: motions pose kPoseBone alone.
Bytes ModelParamRows() {
  Bytes b(kFighterModelParamRows * sizeof(ModelParamRecord), 0);
  for (std::size_t r = 0; r < kFighterModelParamRows; ++r) {
    b[r * sizeof(ModelParamRecord) + offsetof(ModelParamRecord, firstMotionBone)] = kPoseBone;
    b[r * sizeof(ModelParamRecord) + offsetof(ModelParamRecord, motionBoneCount)] = 1;
  }
  return b;
}

}  // namespace

int TerrainCells(const StageShape& shape) {
  return OpenCells(std::max(shape.side0Units, shape.side1Units)) * kTerrainCellsPerFieldCell;
}

Bytes StageLightBlock() { return StageLights(); }

EventRegion ResultPoseRegion(const StageShape& shape) {
  const FieldPlace place = PlaceOf(shape.stage);
  const int x0 = place.cellX * kFieldCell, z0 = place.cellZ * kFieldCell;
  const int extent = TerrainCells(shape) * kTerrainCell;
  const int reserved = FirstReservedSlot(shape.side0Units);
  const auto y = static_cast<std::int32_t>(place.height);
  const int originX = x0 + SlotX(reserved) * 100, originZ = z0 + SlotZ(reserved) * 100;
  // He faces the map's sun, whence a battle's character light comes, so that a camera before
  // him sees his lit side.
  const int map = FindBattleOfStage(shape.stage);
  std::int32_t degrees = 0;
  if (map >= 0 && map < kSunMapCount) {
    const Vec4 sun = g_SunTable[static_cast<std::size_t>(map)].sunPosition;
    degrees = static_cast<std::int32_t>(std::lround(
        std::atan2(sun.x - static_cast<float>(originX), sun.z - static_cast<float>(originZ)) * 180 /
        kPi));
  }
  // The file keeps z and the origin's height negated, and the yaw in degrees as -(yaw + 100).
  return EventRegion{x0, -z0, x0 + extent, -(z0 + extent), originX, -y, -originZ, -degrees - 100};
}

std::string FighterGameTables(std::uint32_t bodyModel, std::uint32_t commanderBody,
                              int lastWeaponType) {
  std::string text = "# Synthetic fighters (test data): model type 0 takes the fighter files.\n";
  text += "[model_kind_rows]\n";
  const std::string none = std::to_string(kNoMediaFile);
  for (int m = 0; m < kModelTypeCount; ++m) {
    text += "0|0|0|0|0|0|0|0";
    for (std::uint32_t f = 0; f < kFighterFiles; ++f)
      text += "|" + std::to_string(m == 0 ? kFighterFileFirst + f : kNoMediaFile);
    text += "|" + none + "|" + none + "\n";
  }
  // Per costume pair the body model, no parts model and the pose file; no textures or face
  // motions.
  text += "[officer_model_files]\n";
  const std::string pose = std::to_string(kFighterPoseFile);
  for (int w = 0; w <= std::max(lastWeaponType, kCommanderWeapon); ++w) {
    const std::string body = std::to_string(w == kCommanderWeapon ? commanderBody : bodyModel);
    for (int pair = 0; pair < 3; ++pair) text += body + "|" + none + "|" + pose + "|";
    for (int f = 0; f < 18; ++f) text += none + "|";
    text += none + "\n";
  }
  return text;
}

bool WriteFighterMedia(const MediaFileSink& sink) {
  const Bytes files[kFighterFiles] = {NormalSet(), MotionSet({SwingClip()}), ActionTable(),
                                      CommandTable()};
  for (std::uint32_t f = 0; f < kFighterFiles; ++f)
    if (!sink(kFighterFileFirst + f, files[f])) return false;
  return sink(kFighterPoseFile, PoseFile()) && sink(kModelParamFile, ModelParamRows());
}

Bytes UnitDataFile() {
  std::vector<UnitTypeRecord> rows = unit_type_testing::PlainRows(kUnitTypes);
  for (UnitTypeRecord& r : rows) {
    r.speedFactor = r.moveFactor = std::uint8_t{kWalkSpeed * 10};
    r.experience = kUnitTypeMerit;
  }
  rows[kCommanderType].weapon = kCommanderWeapon;
  rows[kCommanderType].nameId = kCommanderNameId;
  rows[kCommanderType].experience = kCommanderMerit;
  return unit_type_testing::UnitDataImage(rows, kUnitTypes);
}

bool WriteStageMedia(const MediaFileSink& sink, const std::vector<scenario_testing::Entry>& entries,
                     const StageShape& shape) {
  if (shape.side0Units < 0 || shape.side0Units > kMaxSideUnits || shape.side1Units < 0 ||
      shape.side1Units > kMaxSideUnits || shape.mounts < 0 ||
      shape.mounts > shape.side0Units + shape.side1Units ||
      (shape.commanderAhead && !shape.versus && (shape.side0Units < 7 || shape.side1Units < 1)))
    return false;
  const int map = FindBattleOfStage(shape.stage);
  if (map < 0 || map >= kBattles) return false;
  if (!sink(kUnitDataFileIndex, UnitDataFile())) return false;
  // The field grid's open cells over the field's place, where the units stand.
  const FieldPlace place = PlaceOf(shape.stage);
  const int open = OpenCells(std::max(shape.side0Units, shape.side1Units));
  const int terrainCells = TerrainCells(shape);
  // The stage: one texture, a flat terrain over the open field cells with its empty draw nodes,
  // and one material.
  if (!sink(StageTisFileOf(map), stage_testing::TextureSetFile({{0x10, 0, 0, 0}}))) return false;
  stage_testing::SectionFile sections;
  sections.Set(0, PaintedTerrain(terrainCells, place).Build());
  sections.Set(1, Bytes(std::size_t{4} * (terrainCells / 5) * (terrainCells / 5), 0));
  sections.Set(2, stage_testing::Materials({0}));
  sections.Set(4, StageLights());
  if (!sink(StageTisFileOf(map) + 1, sections.Build())) return false;
  // The field grid: the open cells in each of the map's layouts.
  std::vector<field_grid_testing::TestCell> cells;
  for (int cx = 0; cx < open; ++cx)
    for (int cz = 0; cz < open; ++cz) {
      field_grid_testing::TestCell c;
      c.cx = place.cellX + cx;
      c.cz = place.cellZ + cz;
      cells.push_back(c);
    }
  const field_grid_testing::TestMap grid =
      field_grid_testing::PlainMap(cells, GetFieldLayoutVariantMask(map));
  const std::uint32_t gridFile = 3 * static_cast<std::uint32_t>(map);
  if (!sink(kFieldGridFileFirst + gridFile, field_grid_testing::GridFileImage(grid)) ||
      !sink(kFieldLayoutsFileFirst + gridFile, field_grid_testing::LayoutsFileImage(grid)))
    return false;
  // The mounted leaders are side 1's last, who stand by the players' reserved slots (side 0's
  // last), then side 0's first.
  const int mounts1 = std::min(shape.mounts, shape.side1Units);
  placement_testing::Side s0, s1;
  if (shape.versus) {
    MakeVersusSides(shape.stage, &s0, &s1);
  } else {
    s0 = MakeSide(shape.side0Units, 10, 0, shape.mounts - mounts1);
    s1 = MakeSide(shape.side1Units, kEnemyFirstType, shape.side1Units - mounts1, shape.side1Units);
    if (shape.commanderAhead) PlaceCommanderAhead(&s0, &s1);
    for (placement_testing::Side* side : {&s0, &s1})
      for (UnitPlacement& slot : side->slots) {
        slot.x = static_cast<std::int16_t>(slot.x + place.cellX * kFieldCell / 100);
        slot.z = static_cast<std::int16_t>(slot.z + place.cellZ * kFieldCell / 100);
      }
    if (shape.commanderAhead) GiveGameOrderOfBattle(&s0, &s1);
  }
  return sink(kScenarioFileFirst + static_cast<std::uint32_t>(shape.stage),
              scenario_testing::ScenarioFileBytes(entries,
                                                  placement_testing::SectionBytes(s0, s1))) &&
         WriteFighterMedia(sink);
}

namespace {
std::string PlainName(std::uint32_t index) {
  std::string name = "f";
  name += std::to_string(index);
  name += ".bin";
  return name;
}

bool WriteWhole(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}
}  // namespace

std::vector<std::string> PlainMediaFileTable(std::uint32_t count) {
  std::vector<std::string> names(count);
  for (std::uint32_t i = 0; i < count; ++i) names[i] = PlainName(i);
  return names;
}

bool WritePlainMediaFile(const std::string& root, std::uint32_t index, const Bytes& bytes) {
  const std::filesystem::path folder = std::filesystem::path(root) / "media";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return WriteWhole(folder / PlainName(index), bytes.data(), bytes.size());
}

bool WriteStageMediaFiles(const std::string& root,
                          const std::vector<scenario_testing::Entry>& entries,
                          const StageShape& shape) {
  if (!WriteStageMedia(
          [&root](std::uint32_t index, const Bytes& bytes) {
            return WritePlainMediaFile(root, index, bytes);
          },
          entries, shape))
    return false;
  const std::string text = FighterGameTables();
  return WriteWhole(std::filesystem::path(root) / "game_tables.txt", text.data(), text.size());
}

}  // namespace synthetic_stage
