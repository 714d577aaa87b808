// The media of a synthetic battle stage, for the tests, the benchmarks and the sample
// installation: a unit-type table, one stage with its field grid, and the stage's scenario file
// with the two sides' units and the given entries. Files are handed out by media index.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "battle/flow/events/scenario_test_files.h"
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
};

// The fighters: every synthetic unit type is model type 0, whose files the writer adds (media
// files kFighterFileFirst..+3: the normal motion set, the attack set, the action table and the
// command table) and whose [model_kind_rows] row FighterGameTables() gives. Test data: an idle, a
// walk, steered by the stick, and one swing on the attack button. The unit types walk kWalkSpeed
// units a tick.
inline constexpr std::uint32_t kFighterFileFirst = 2360;
inline constexpr std::uint32_t kFighterFiles = 4;
inline constexpr int kFighterMotionFrames = 30;
inline constexpr std::uint8_t kWalkSpeed = 10;
// The swing's command row (command row 0, action 150): its power and active frames.
inline constexpr std::uint8_t kSwingPower = 30;
inline constexpr std::uint8_t kSwingFirstFrame = 5, kSwingLastFrame = 15;
// Its hit shape: body shape 8 in shape slot 0, none in slot 1.
inline constexpr std::uint8_t kSwingShape = 8;
// How far apart the two players of a versus stage start (along z, player 2 at the stage's
// result spot).
inline constexpr int kVersusApart = 200;

// The fighters' model, so that their swings connect through the hit detection: weapon type 0's
// pose file (kFighterPoseFile, named by its [officer_model_files] row; no body model or
// texture) and its model parameter rows (media 858, every field 0: no motion bones, so the pose
// stays as the file gives it). Test data: a chain of kFighterBones bones standing at the feet but
// kSwingBone, which sits kSwingHeight units up and is turned a quarter turn so that body shape
// kSwingShape (along that bone's -x axis) points straight ahead of the fighter.
inline constexpr std::uint32_t kFighterPoseFile = kFighterFileFirst + kFighterFiles;
inline constexpr std::uint32_t kFighterModelParamRows = 3;  // weapon type 0's three costume pairs
inline constexpr int kFighterBones = 9;
inline constexpr int kSwingBone = 6;
inline constexpr float kSwingHeight = 80;
// Every file the fighters take: the model type's, the pose and the parameter rows.
inline constexpr std::uint32_t kFighterMediaFiles = kFighterFiles + 2;

// The stage's terrain: a square of this many 500-unit cells from the field's corner, over the
// field cells open for the shape's units.
int TerrainCells(const StageShape& shape = {});

// The game_tables.txt text naming the fighter files; weapon type 0's body model, when given, is
// media file `bodyModel` in every costume pair.
std::string FighterGameTables(std::uint32_t bodyModel = kNoMediaFile);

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
