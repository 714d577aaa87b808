// The media of a synthetic battle stage, for the tests, the benchmarks and the sample
// installation: a unit-type table, one stage with its field grid, and the stage's scenario file
// with the two sides' units and the given entries. Files are handed out by media index.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "battle/flow/events/scenario_test_files.h"
#include "battle/stage/stage_event_file.h"
#include "render/model_roster.h"

namespace synthetic_stage {

using Bytes = std::vector<std::uint8_t>;

// Neutral values: the stage number only picks file indices.
inline constexpr int kStage = 4;
// The least rows the unit-type table takes.
inline constexpr std::uint32_t kUnitTypes = 50;

struct StageShape {
  int side0Units = 8;  // its last seven are the players' reserved slots
  int side1Units = 2;
  // Leaders that start the battle mounted: side 1's last units, then side 0's first.
  int mounts = 0;
  // The stage the files are of: its map's files and its scenario. The field lies at the map's
  // corner, but on the versus and challenge stages 89..96 around the stage's fixed result-pose
  // spot, at the spot's height.
  int stage = kStage;
  // A versus stage: side 0 holds player 1's placeholder slot and its seven reserved slots
  // unused, side 1 player 2's placeholder, each placeholder led by the last edit-officer row and
  // facing the other kVersusApart units away, within a swing; the counts and mounts above are
  // not read.
  bool versus = false;
  // Side 1's first unit, its commander, holds his post (he never moves) kCommanderAhead units
  // straight ahead of the players' reserved slots, which share one spot facing him; he is of
  // type kCommanderType, his guards of side 1's first type. The order of battle is then a
  // game's story or free stage's: the commander leads the army (class 1), every leader is on
  // foot (kind 1) unless mounted and has his start cell for base, side 0's last seven slots are
  // the players' (class 0, kind 0), their bodyguards' (class 5) and the volunteer's, and side 1
  // has one slot more than its units, the rival's; the volunteer's and the rival's slots are
  // unused until an officer is inserted. Needs 7 or more units on side 0 and one on side 1; not
  // read on a versus stage.
  bool commanderAhead = false;
};

// The fighters: every synthetic unit type is model type 0, whose files the writer adds (media
// files kFighterFileFirst..+3: the normal motion set, the attack set, the action table and the
// command table) and whose [model_kind_rows] row FighterGameTables() gives. Test data: an idle, a
// walk, steered by the stick, and one swing on the attack button, which staggers whom it strikes;
// the reactions, falls, lying and getting up of a struck, felled or killed fighter, each ending
// where a game's table ends it (a killed fighter lies down: kLyingOnBack or kLyingOnFace). The
// unit types walk kWalkSpeed units a tick.
inline constexpr std::uint32_t kFighterFileFirst = 2360;
inline constexpr std::uint32_t kFighterFiles = 4;
inline constexpr int kFighterMotionFrames = 30;
inline constexpr int kLyingOnBack = 47, kLyingOnFace = 48;
// The normal set's motions. The falls, rises and reels turn the pose bone (kPoseBone, which the
// body hangs from, at the feet) about the fighter's side axis: a fall lays him down kLyingLean
// (a quarter turn) over kFallFrames, a rise stands him up over kRiseFrames, a reel leans him
// kReelLean and back over kReelFrames.
enum FighterMotion {
  kMotionIdle,
  kMotionWalk,
  kMotionFallBack,
  kMotionFallForward,
  kMotionLieOnBack,
  kMotionLieOnFace,
  kMotionRiseFromBack,
  kMotionRiseFromFace,
  kMotionReelBack,
  kMotionReelForward,
  kMotionVictoryStance,
  kMotionBowedStance,
};
inline constexpr int kFallFrames = 24, kRiseFrames = 30, kReelFrames = 18;
inline constexpr float kLyingLean = -1.5707964f, kReelLean = -0.35f;
// A figure that stands breathes: the idle leans him kIdleSway forward and back over its frames,
// so that a field of waiting fighters never shows as one still picture. The swing turns him
// about his feet (the pose bone's up axis): out to kSwingSweep by the blow's first frame, across
// to -kSwingSweep by its last, the blade passing straight ahead halfway, and back by the end.
inline constexpr float kIdleSway = 0.04f, kSwingSweep = 0.6f;
// The result poses, held: the victor leans back a little, chest out (actions 128..131); one who
// neither won nor fell (time up, a draw) bows his head, leaning forward (actions 132, 133).
inline constexpr int kVictoryPose = 128, kOtherResultPose = 132;
inline constexpr float kVictoryLean = -0.15f, kBowedLean = 0.3f;
// The attack set's motion 0, as an action entry names it.
inline constexpr int kFirstAttackSetMotion = 129;
inline constexpr std::uint8_t kWalkSpeed = 10;
// The swing's command row (command row 0, action 150): its power and active frames. Against the
// army's commander, whose defence the battle sets at 0.8 of the officer's attack (normal
// difficulty), the power takes 48 / 0.8^2 = 75 life: the commander's whole life on the highest
// level (kCommanderBaseLife).
inline constexpr std::uint8_t kSwingPower = 48;
inline constexpr std::uint8_t kSwingFirstFrame = 5, kSwingLastFrame = 15;
// Its hit shape: body shape 8 in shape slot 0, none in slot 1.
inline constexpr std::uint8_t kSwingShape = 8;
// How far apart the two players of a versus stage start (along z, player 2 at the stage's
// result spot).
inline constexpr int kVersusApart = 200;
// The commander of a commanderAhead stage: how far ahead of the players he stands, and his
// unit type, whose weapon type (kCommanderWeapon, a soldiers' kind no officer takes) gives him
// a body of his own and whose name id (kCommanderNameId, no officer's) a name of his own.
inline constexpr int kCommanderAhead = 800;
inline constexpr int kCommanderType = 30;
inline constexpr int kCommanderWeapon = 47;
inline constexpr int kCommanderNameId = 280;
// His leader entry's base life: his life is this and ten for each step of difficulty and stage
// level (0 to 7), at most 75, so that the officer's swing fells him with one blow on every story
// and free stage at the normal difficulty, however the battle strengthens the army's commander.
inline constexpr std::uint16_t kCommanderBaseLife = 5;
// Side 1's units are of types kEnemyFirstType, + 1, ... in turn (side 0's of 10 on), the
// commander's guards of the first.
inline constexpr int kEnemyFirstType = 20;
// The merit each unit type is worth (its row's byte 20), the commander's more: what a player
// earns for felling or striking an enemy officer is this x 16, scaled by the battle's level (a
// fifth on the easiest) and by the blow's points. A strike that earns the fewest points (2 of
// a fall's 100) still earns more than 4 on the easiest level, so that its pop-up shows.
inline constexpr std::uint8_t kUnitTypeMerit = 80, kCommanderMerit = 100;

// The fighters' model, so that their swings connect through the hit detection: the pose file
// of weapon type 0 and the commander's (kFighterPoseFile, named by their [officer_model_files]
// rows; no body model or texture) and the model parameter rows of every person's weapon type
// (media 858, every field 0 but the motion bones, which are kPoseBone alone; a model without its
// row is not posed). Test data: a chain of kFighterBones bones standing at the feet
// but kSwingBone, which sits kSwingHeight units up and is turned a quarter turn so that body
// shape kSwingShape (along that bone's -x axis) points straight ahead of the fighter.
inline constexpr std::uint32_t kFighterPoseFile = kFighterFileFirst + kFighterFiles;
// Weapon types 0..43 take three rows each, 44..60 (the last person's) row type + 88.
inline constexpr std::uint32_t kFighterModelParamRows = 60 + 88 + 1;
inline constexpr int kFighterBones = 9;
inline constexpr int kSwingBone = 6;
// The one bone the fighters' motions pose (their parameter rows' motion bones), and the bone of
// the body's mesh: the first above the chain's foot, so that the walk's root translation, on the
// foot, moves the fighter but never his body within him.
inline constexpr int kPoseBone = 1;
inline constexpr float kSwingHeight = 80;
// Every file the fighters take: the model type's, the pose and the parameter rows.
inline constexpr std::uint32_t kFighterMediaFiles = kFighterFiles + 2;

// Part A's one result region of the stage's event file: the whole terrain, its origin at the
// players' reserved slots (side 0's first seven from last, else its first slot) on the ground,
// facing the map's sun, whence the battle's character light comes. A victor anywhere on the
// field poses there.
EventRegion ResultPoseRegion(const StageShape& shape = {});

// The stage's terrain: a square of this many 500-unit cells from the field's corner, over the
// field cells open for the shape's units.
int TerrainCells(const StageShape& shape = {});

// Section 4 of the stage file: the stage's light block (the character light's direction and
// colour, the characters' ambient, the stage pass's light, the fog) and its point-light pool.
Bytes StageLightBlock();

// The game_tables.txt text naming the fighter files: model type 0's row, and the rows of weapon
// types 0 to `lastWeaponType` (kCommanderWeapon at least), each with the pose file and, when
// given, the body model `bodyModel` in every costume pair; the commander's kCommanderWeapon
// takes `commanderBody` in their place.
std::string FighterGameTables(std::uint32_t bodyModel = kNoMediaFile,
                              std::uint32_t commanderBody = kNoMediaFile,
                              int lastWeaponType = kCommanderWeapon);

// The unit-type table (media kUnitDataFileIndex): kUnitTypes rows that walk kWalkSpeed units a
// tick and are worth kUnitTypeMerit, the commander's row (kCommanderType) with his weapon type,
// name and kCommanderMerit.
Bytes UnitDataFile();

// Receives each file; false stops the writing.
using MediaFileSink = std::function<bool(std::uint32_t index, const Bytes& bytes)>;

// The stage's files and the fighter files. False when the sink refused a file, the shape does
// not fit a side (0..255 units, at most as many mounts as units) or its stage is on no map.
bool WriteStageMedia(const MediaFileSink& sink, const std::vector<scenario_testing::Entry>& entries,
                     const StageShape& shape = {});

// The fighter files alone (all kFighterMediaFiles of them); false when the sink refused one.
bool WriteFighterMedia(const MediaFileSink& sink);

// The plain file table the folder form uses: index i is "f<i>.bin".
std::vector<std::string> PlainMediaFileTable(std::uint32_t count);
// Writes `bytes` as media file `index` of the plain table under root/media/ (made if missing).
bool WritePlainMediaFile(const std::string& root, std::uint32_t index, const Bytes& bytes);
// The stage's files under root/media/ by the plain table, and root/game_tables.txt with the
// fighters' row.
bool WriteStageMediaFiles(const std::string& root,
                          const std::vector<scenario_testing::Entry>& entries,
                          const StageShape& shape = {});

}  // namespace synthetic_stage
