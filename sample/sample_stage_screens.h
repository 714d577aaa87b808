// The sample's pictures of a stage's screens: the extra skin sets (the pre-battle screen's tab
// labels and banner, the preparation menu's options and categories, the bodyguard type and
// colour cells, the battle conditions' labels; the versus and challenge screens' plates and
// labels), the stage screen pack (each stage's loading strip, title and side labels), the
// replay map's pictures, the weapon pictures and the versus name plates.
#pragma once
#include <string>

#include "sample/sample_picture.h"

namespace sample {

// The extra skin set of stages up to 88 (11 pictures) and of the stages after (7 pictures).
Bytes StationTwoPack();
Bytes StationXPack();
// The stage result's shared pictures: the four page banners, the item count panel, the weapon
// panel and the labels sheet (an item's status, and the words beside the pages' figures).
Bytes StageResultPack();
// Its labels sheet, 128-texel words in rows of 24 (stage_result::LabelRow): an item's status
// (new, raised, kept), then the words of the result page's rows, the bodyguards' survivors, the
// merit, a level, the merit panel's and the bodyguard growth panel's figures.
Picture StageResultLabels();
// The battle-end banner's glow and picture (256 x 64) of result kinds 0..3, in that order, for
// the story and free battles (members 0..7), for versus (from kVersusBannerMembers) and for
// the challenge (from kChallengeBannerMembers): the kinds mean other results in those modes.
inline constexpr int kVersusBannerMembers = 8, kChallengeBannerMembers = 16;
Bytes BattleEndBannerPack();
// The name the sample's pictures give a stage, the same on every screen and in every mode. The
// story and free battles' stages bear their battle's name (its stages are its field from either
// side, told apart by their sides): battles 0..49 are "Stage 1".."Stage 50" in the order the
// campaign's chapters first offer one of their stages (the campaign nodes in order, each node's
// stages in its select's order), so that the story's first battle is "Stage 1", and the free
// select's battle rows name them so. The versus stages 89..92 and the challenge courses of
// stages 93..96 are named as their selects show them: "VS Stage 1".."VS Stage 4" and
// "Course 1".."Course 4".
std::string StageTitle(int stage);
// The name of battle 0..57, which its stages bear.
std::string BattleTitle(int battle);
// The name of a chapter's battle before its stage is chosen (the chapter title card, a story
// file's row), by campaign node 0..55: the stage its select offers first, where the cursor
// starts. Past the nodes, the pictures the last chapters of kingdoms 0..2 share, whose nodes
// open on different stages: "Last chapter".
std::string ChapterStageTitle(int node);
// The name of a free stage select's scenario 0..16, its wheel's and its battle panel's title:
// "Scenario 1".."Scenario 17".
std::string ScenarioTitle(int scenario);
// A stage's title strip (192 x 32) with its name, as the pre-battle screen, the pause screen, the
// replay map and the stage result show it.
Picture TitleStrip(const std::string& words);
// One member per stage 0..96, each a pack of the loading strip (320 x 56), the title
// (192 x 32) and the labels of side 0 and side 1 (72 x 24).
Bytes StageScreenPack();
// The replay map's pictures: its header (256 x 48), its bottom bar (256 x 40) with the clock's
// window and the play states' dim slots, and the lit play-state icons (32 x 24 cells down a
// 32 x 96 picture: back, end, play, forward).
Bytes ReplayPack();
// The weapon pictures (160 x 80), one a weapon type and level, each a one-picture pack.
Bytes WeaponPicturePack();
// The result screens' backgrounds (640 x 448), one a map: an evening sky over a field, the hue
// the map's own; the stage result shows its battle's, the challenge result four of them as its
// courses' pictures.
Bytes ResultBackgroundPack();
// The stage result's portraits (288 x 384), one an officer model number, each as the officer's
// face looks larger; and its weapon pictures, one a weapon type, each a pack of the type's four
// grade pictures (160 x 160): the weapon's card in the grade's colour with as many pips as the
// grade's number.
inline constexpr int kResultPortraitWidth = 288, kResultPortraitHeight = 384;
inline constexpr int kResultWeaponPictureSize = 160;
Bytes StageResultPortraitPack();
Bytes StageResultWeaponPack();
// The briefing map the pre-battle screen and the replay show (every battle has the sample's one
// field) and the map's marker meshes (0..6).
Bytes BriefingMapFile();
Bytes MapMarkerMeshes();
// The 42 officers' name plates (160 x 64), each a one-picture pack filling `sectors` sectors.
Bytes VersusNamePlates(int sectors);

}  // namespace sample
