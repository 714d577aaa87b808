/*
 * Keeps the game's save data as two whole records, the live one that accessors point into and a
 * backup taken at each reset or load, and moves data between them. ResetSaveData fills the live
 * record from the constant tables, BuildSaveImage makes a changed copy for saving,
 * LoadSaveDataImage brings an image into both records, and RevertSaveData returns to the backup.
 * Story files, the running battle and the custom officers' looks are reached through hooks, so
 * SetSaveRecordHooks has to run before the operations that depend on them.
 */
#include "save/save_record.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/byte_fields.h"
#include "save/save_options.h"
#include "save/save_record_accessors.h"

// The live record. Pointers from the accessors lead straight into it, so they stay valid for the
// whole run, but a reset, load or revert replaces what they point at.
SaveRecord g_SaveData;
// The state RevertSaveData returns to. Changes made through the accessors do not reach it until
// ReloadSaveData or a load copies them in.
SaveRecord g_SaveDataBackup;

namespace {

// Each hook may be null and is tested before its call, so the record also works with no game
// behind it.
SaveRecordHooks g_hooks;

// A count, then up to four ids; the rest hold the table's "none".
struct IdList {
  // Only the first count ids are real; the searches stop there and so never match the filler.
  std::uint8_t count;
  std::uint8_t ids[4];
};

// The battles of each stage-select scenario.
constexpr IdList kScenarioTable[kScenarios] = {
    {3, {0, 1, 2, 58}},     // 0
    {3, {3, 4, 5, 58}},     // 1
    {4, {6, 7, 8, 9}},      // 2
    {3, {10, 11, 12, 58}},  // 3
    {3, {13, 14, 15, 58}},  // 4
    {3, {16, 17, 18, 58}},  // 5
    {3, {19, 20, 21, 58}},  // 6
    {3, {22, 23, 24, 58}},  // 7
    {3, {25, 26, 27, 58}},  // 8
    {4, {28, 29, 30, 31}},  // 9
    {3, {32, 33, 34, 58}},  // 10
    {3, {35, 36, 37, 58}},  // 11
    {3, {38, 39, 40, 58}},  // 12
    {2, {41, 42, 58, 58}},  // 13
    {2, {43, 44, 58, 58}},  // 14
    {2, {45, 46, 58, 58}},  // 15
    {3, {47, 48, 49, 58}},  // 16
};

// The stages of each battle.
constexpr IdList kBattleTable[kBattles] = {
    {2, {0, 1, 97, 97}},    // 0
    {1, {2, 97, 97, 97}},   // 1
    {1, {3, 97, 97, 97}},   // 2
    {2, {4, 5, 97, 97}},    // 3
    {2, {6, 7, 97, 97}},    // 4
    {1, {8, 97, 97, 97}},   // 5
    {2, {9, 10, 97, 97}},   // 6
    {2, {11, 12, 97, 97}},  // 7
    {4, {13, 14, 15, 16}},  // 8
    {1, {17, 97, 97, 97}},  // 9
    {2, {18, 19, 97, 97}},  // 10
    {1, {20, 97, 97, 97}},  // 11
    {3, {21, 22, 23, 97}},  // 12
    {2, {24, 25, 97, 97}},  // 13
    {3, {26, 27, 28, 97}},  // 14
    {2, {29, 30, 97, 97}},  // 15
    {1, {31, 97, 97, 97}},  // 16
    {2, {32, 33, 97, 97}},  // 17
    {1, {34, 97, 97, 97}},  // 18
    {2, {35, 36, 97, 97}},  // 19
    {3, {37, 38, 39, 97}},  // 20
    {2, {40, 41, 97, 97}},  // 21
    {3, {42, 43, 44, 97}},  // 22
    {1, {45, 97, 97, 97}},  // 23
    {1, {46, 97, 97, 97}},  // 24
    {1, {47, 97, 97, 97}},  // 25
    {2, {48, 49, 97, 97}},  // 26
    {2, {50, 51, 97, 97}},  // 27
    {2, {52, 53, 97, 97}},  // 28
    {2, {54, 55, 97, 97}},  // 29
    {4, {56, 57, 58, 59}},  // 30
    {1, {60, 97, 97, 97}},  // 31
    {1, {61, 97, 97, 97}},  // 32
    {3, {62, 63, 64, 97}},  // 33
    {1, {65, 97, 97, 97}},  // 34
    {1, {66, 97, 97, 97}},  // 35
    {3, {67, 68, 69, 97}},  // 36
    {1, {70, 97, 97, 97}},  // 37
    {2, {71, 72, 97, 97}},  // 38
    {1, {73, 97, 97, 97}},  // 39
    {1, {74, 97, 97, 97}},  // 40
    {2, {75, 76, 97, 97}},  // 41
    {1, {77, 97, 97, 97}},  // 42
    {1, {78, 97, 97, 97}},  // 43
    {2, {79, 80, 97, 97}},  // 44
    {3, {81, 82, 83, 97}},  // 45
    {1, {84, 97, 97, 97}},  // 46
    {2, {85, 86, 97, 97}},  // 47
    {1, {87, 97, 97, 97}},  // 48
    {1, {88, 97, 97, 97}},  // 49
    {1, {89, 97, 97, 97}},  // 50
    {1, {90, 97, 97, 97}},  // 51
    {1, {91, 97, 97, 97}},  // 52
    {1, {92, 97, 97, 97}},  // 53
    {1, {93, 97, 97, 97}},  // 54
    {1, {94, 97, 97, 97}},  // 55
    {1, {95, 97, 97, 97}},  // 56
    {1, {96, 97, 97, 97}},  // 57
};

// The forces of stages 0..88, side 0 then side 1.
constexpr int kForceStages = 89;
// Ten pairs to a line, so stage 23 is the fourth pair of the third line, {4, 11}.
constexpr std::uint8_t kStageForceTable[kForceStages][2] = {
    {6, 7},  {7, 6},  {4, 2},  {3, 1},  {5, 7},  {7, 5},  {5, 7},  {7, 5}, {7, 5},  {5, 6},
    {6, 5},  {5, 6},  {6, 5},  {8, 3},  {9, 3},  {10, 3}, {11, 3}, {3, 8}, {5, 7},  {7, 5},
    {7, 8},  {2, 11}, {3, 11}, {4, 11}, {2, 10}, {10, 2}, {8, 2},  {9, 2}, {11, 2}, {0, 11},
    {11, 0}, {2, 10}, {0, 11}, {11, 0}, {5, 8},  {2, 4},  {4, 2},  {6, 5}, {7, 5},  {12, 5},
    {1, 8},  {8, 1},  {5, 6},  {7, 6},  {12, 6}, {3, 13}, {3, 1},  {3, 8}, {1, 8},  {8, 1},
    {2, 1},  {4, 2},  {2, 9},  {9, 1},  {0, 11}, {11, 0}, {8, 4},  {9, 4}, {10, 4}, {11, 4},
    {2, 9},  {4, 14}, {5, 7},  {6, 7},  {12, 7}, {4, 14}, {3, 16}, {2, 1}, {1, 2},  {1, 2},
    {6, 8},  {5, 6},  {6, 5},  {7, 1},  {3, 15}, {2, 4},  {4, 2},  {4, 2}, {2, 17}, {8, 9},
    {9, 8},  {6, 12}, {7, 12}, {12, 7}, {3, 12}, {2, 4},  {4, 2},  {1, 5}, {3, 7}};

// Available, values 1..5, weapon level, value 7, value 20.
constexpr std::uint8_t kOfficerDefaults[kFixedOfficers + 1][9] = {
    {0, 145, 165, 50, 50, 0, 4, 46, 0},    // 0
    {1, 160, 140, 54, 46, 1, 3, 46, 0},    // 1
    {1, 165, 135, 56, 44, 2, 3, 46, 0},    // 2
    {1, 145, 155, 50, 50, 3, 3, 46, 0},    // 3
    {0, 160, 140, 54, 46, 4, 3, 46, 0},    // 4
    {0, 180, 120, 58, 42, 5, 3, 46, 0},    // 5
    {0, 145, 155, 48, 52, 6, 4, 46, 3},    // 6
    {0, 135, 165, 48, 52, 7, 4, 46, 12},   // 7
    {0, 165, 135, 55, 45, 8, 3, 46, 0},    // 8
    {0, 130, 170, 46, 54, 9, 4, 46, 0},    // 9
    {0, 135, 165, 45, 55, 10, 5, 46, 63},  // 10
    {1, 140, 160, 48, 52, 11, 4, 46, 20},  // 11
    {0, 185, 135, 60, 46, 12, 3, 46, 0},   // 12
    {1, 135, 165, 46, 54, 13, 4, 46, 0},   // 13
    {1, 145, 155, 50, 50, 14, 4, 46, 0},   // 14
    {1, 150, 150, 52, 48, 15, 4, 46, 0},   // 15
    {0, 145, 155, 50, 50, 16, 4, 46, 0},   // 16
    {0, 170, 130, 56, 44, 17, 4, 46, 0},   // 17
    {0, 145, 155, 49, 51, 18, 4, 46, 0},   // 18
    {0, 160, 140, 55, 45, 19, 3, 46, 0},   // 19
    {0, 160, 140, 56, 44, 20, 3, 46, 0},   // 20
    {1, 155, 145, 54, 46, 21, 3, 46, 0},   // 21
    {0, 150, 150, 53, 47, 22, 4, 46, 0},   // 22
    {0, 135, 165, 45, 55, 23, 5, 46, 60},  // 23
    {0, 150, 150, 52, 48, 24, 4, 46, 1},   // 24
    {0, 155, 145, 54, 46, 25, 3, 46, 0},   // 25
    {0, 140, 160, 48, 52, 26, 4, 46, 2},   // 26
    {0, 140, 160, 47, 53, 27, 4, 46, 1},   // 27
    {0, 155, 145, 53, 47, 28, 3, 46, 0},   // 28
    {0, 135, 165, 46, 54, 29, 4, 46, 0},   // 29
    {0, 135, 165, 46, 54, 30, 4, 46, 0},   // 30
    {1, 160, 140, 55, 45, 31, 3, 46, 0},   // 31
    {0, 155, 145, 54, 46, 32, 3, 46, 0},   // 32
    {0, 165, 135, 55, 45, 33, 3, 46, 0},   // 33
    {0, 125, 175, 44, 56, 34, 5, 46, 11},  // 34
    {0, 180, 120, 60, 40, 35, 3, 46, 0},   // 35
    {0, 155, 145, 52, 48, 36, 4, 46, 0},   // 36
    {0, 140, 160, 48, 52, 37, 4, 46, 0},   // 37
    {0, 135, 165, 46, 54, 38, 4, 46, 0},   // 38
    {0, 165, 135, 55, 45, 39, 3, 46, 0},   // 39
    {0, 135, 165, 46, 54, 40, 3, 46, 0},   // 40
    {0, 135, 165, 46, 54, 41, 4, 46, 8},   // 41
    {0, 150, 165, 50, 50, 44, 4, 46, 0},   // edit default
};

// Stages 29, 32 and 54 set force 0 on side 0 against force 11, while 89 to 96 lie past the force
// table.
constexpr std::uint8_t kDefaultUnlockedStages[] = {29, 32, 54, 89, 90, 91, 92, 93, 94, 95, 96};
// Indexed by kingdom: 0, 1 and 2 start open.
constexpr std::uint8_t kDefaultKingdomOpen[kKingdoms] = {1, 1, 1, 0, 0, 0, 0, 0};

// One row per officer lo, pairs (lo, lo) to (lo, 41).
constexpr std::uint8_t kDefaultAffinity[kAffinityPairs] = {
    8,  10, 10, 6,  6,  6,  6,  6,  6,  6,  11, 6,  6,  6,  12, 6,  6,  6,  8,  10, 10, 6,
    6,  6,  6,  6,  10, 6,  6,  6,  6,  6,  6,  8,  10, 6,  6,  6,  6,  6,  6,  10,  // 0
    8,  10, 6,  6,  6,  6,  6,  6,  2,  10, 6,  6,  6,  10, 6,  6,  6,  6,  9,  12, 6,  7,
    6,  6,  6,  10, 6,  6,  6,  4,  6,  6,  11, 10, 3,  6,  6,  6,  6,  6,  11,  // 1
    8,  6,  6,  5,  6,  6,  6,  6,  9,  6,  6,  6,  9,  6,  6,  6,  2,  12, 11, 6,  6,  6,
    6,  6,  9,  6,  6,  6,  6,  7,  6,  10, 9,  6,  6,  6,  6,  4,  6,  10,  // 2
    8,  10, 9,  6,  6,  6,  6,  6,  11, 6,  6,  5,  6,  6,  6,  6,  6,  6,  9,  12, 11, 6,
    6,  6,  6,  10, 9,  12, 6,  6,  6,  6,  8,  6,  6,  6,  11, 6,  6,  // 3
    8,  12, 6,  6,  6,  6,  9,  10, 6,  6,  6,  6,  6,  6,  7,  6,  6,  12, 11, 10, 6,  6,
    6,  6,  9,  12, 11, 3,  6,  6,  6,  6,  6,  6,  6,  10, 6,  6,  // 4
    8,  4,  6,  6,  6,  6,  9,  6,  6,  2,  6,  6,  6,  6,  6,  6,  11, 10, 9,  6,  6,  6,
    7,  12, 11, 10, 6,  6,  6,  6,  4,  6,  6,  6,  9,  3,  6,  // 5
    8,  12, 11, 6,  5,  6,  6,  10, 6,  12, 11, 6,  6,  6,  6,  6,  6,  2,  11, 10, 6,  6,
    6,  6,  6,  12, 11, 6,  6,  6,  7,  10, 9,  6,  14, 6,  // 6
    8,  10, 6,  6,  6,  6,  9,  6,  11, 14, 6,  6,  5,  6,  6,  6,  6,  10, 9,  6,  3,  6,
    6,  6,  11, 10, 6,  6,  6,  6,  9,  12, 6,  10, 6,  // 7
    8,  6,  6,  6,  6,  12, 6,  14, 9,  6,  6,  6,  6,  6,  6,  7,  9,  12, 6,  6,  5,  6,
    6,  10, 9,  6,  6,  6,  3,  12, 14, 6,  9,  6,  // 8
    8,  6,  4,  6,  6,  6,  6,  6,  11, 6,  2,  6,  6,  6,  6,  9,  6,  6,  6,  6,  6,  6,
    6,  7,  6,  6,  6,  6,  6,  6,  6,  6,  6,  // 9
    8,  6,  6,  6,  9,  5,  6,  6,  6,  12, 11, 6,  6,  6,  6,  6,  9,  6,  2,  6,  6,  6,
    6,  10, 9,  6,  8,  6,  6,  6,  6,  10,  // 10
    8,  6,  6,  6,  6,  6,  6,  6,  6,  6,  9,  12, 11, 5,  6,  6,  6,  10, 9,  12, 6,  3,
    6,  6,  6,  6,  2,  6,  11, 6,  6,  // 11
    8,  6,  6,  6,  6,  6,  6,  6,  9,  6,  6,  6,  6,  6,  6,  6,  7,  6,  6,  6,  6,  5,
    6,  6,  6,  6,  6,  6,  6,  3,  // 12
    8,  6,  9,  12, 6,  6,  6,  6,  6,  6,  6,  12, 11, 6,  6,  6,  9,  6,  9,  12, 6,  6,
    6,  6,  11, 10, 6,  12, 6,  // 13
    8,  6,  6,  6,  6,  12, 11, 6,  6,  6,  6,  4,  9,  6,  6,  6,  6,  6,  6,  10, 9,  6,
    6,  6,  6,  6,  6,  10,  // 14
    8,  10, 6,  6,  6,  6,  8,  6,  6,  10, 9,  6,  6,  6,  5,  6,  14, 10, 6,  6,  6,  6,
    9,  12, 6,  10, 6,  // 15
    8,  3,  6,  6,  6,  6,  6,  6,  9,  12, 6,  6,  6,  6,  6,  10, 9,  7,  6,  6,  6,  12,
    11, 6,  9,  6,  // 16
    8,  6,  6,  6,  4,  6,  6,  6,  6,  6,  6,  6,  2,  6,  6,  6,  6,  9,  6,  6,  6,  6,
    6,  6,  6,  // 17
    8,  6,  6,  6,  6,  6,  6,  5,  6,  6,  6,  6,  4,  6,  6,  6,  6,  6,  6,  6,  2,  6,
    6,  6,  // 18
    8,  10, 9,  6,  6,  6,  6,  12, 6,  6,  6,  6,  6,  6,  9,  12, 6,  6,  6,  6,  6,  6,
    9,                                                                                       // 19
    8,  6,  3,  6,  6,  6,  14, 6,  6,  6,  9,  6,  6,  12, 11, 6,  6,  6,  6,  6,  6,  12,  // 20
    8,  10, 9,  6,  6,  4,  6,  12, 11, 10, 6,  6,  6,  6,  6,  6,  6,  6,  9,  6,  6,       // 21
    8,  12, 6,  6,  6,  6,  11, 10, 9,  6,  6,  6,  6,  4,  6,  6,  6,  12, 6,  6,           // 22
    8,  6,  6,  9,  6,  10, 9,  12, 8,  6,  6,  6,  6,  6,  6,  6,  11, 6,  6,               // 23
    8,  12, 6,  3,  6,  6,  6,  10, 9,  6,  6,  9,  6,  12, 11, 6,  9,  6,                   // 24
    8,  6,  6,  6,  6,  6,  9,  12, 6,  6,  6,  6,  11, 10, 6,  12, 6,                       // 25
    8,  8,  6,  6,  6,  6,  6,  10, 9,  6,  6,  6,  6,  6,  4,  10,                          // 26
    8,  6,  6,  6,  6,  6,  6,  6,  6,  8,  6,  6,  6,  6,  6,                               // 27
    8,  12, 11, 6,  3,  6,  6,  6,  6,  6,  6,  10, 9,  6,                                   // 28
    8,  10, 6,  6,  6,  6,  6,  4,  6,  6,  9,  6,  6,                                       // 29
    8,  6,  8,  6,  6,  6,  6,  6,  6,  14, 6,  6,                                           // 30
    8,  10, 6,  6,  6,  6,  9,  14, 6,  10, 8,                                               // 31
    8,  6,  6,  6,  6,  14, 11, 6,  9,  6,                                                   // 32
    8,  10, 6,  6,  6,  6,  6,  6,  11,                                                      // 33
    8,  6,  6,  8,  6,  6,  6,  10,                                                          // 34
    8,  10, 6,  6,  6,  6,  6,                                                               // 35
    8,  6,  6,  6,  6,  6,                                                                   // 36
    8,  10, 6,  12, 6,                                                                       // 37
    8,  6,  11, 6,                                                                           // 38
    8,  6,  6,                                                                               // 39
    8,  6,                                                                                   // 40
    8,                                                                                       // 41
};

// The officer at a rank belongs to the score at the same course and rank in the next table, so the
// two must be changed together. No officer appears twice; 5 and 34 do not appear.
constexpr std::uint8_t kDefaultRankOfficers[kChallengeCourses][kChallengeRanks] = {
    {1, 3, 8, 33, 4, 39, 15, 18, 24, 26},
    {25, 0, 13, 40, 29, 14, 41, 6, 38, 9},
    {12, 17, 35, 31, 2, 7, 27, 37, 10, 21},
    {32, 11, 22, 19, 30, 28, 36, 20, 16, 23},
};
// Course 1 runs the other way from the rest: its scores rise by 1800 a rank, from 25200 to 41400,
// while those of the other courses fall.
constexpr std::uint32_t kDefaultRankScores[kChallengeCourses][kChallengeRanks] = {
    {300, 280, 260, 240, 220, 200, 180, 160, 140, 120},
    {25200, 27000, 28800, 30600, 32400, 34200, 36000, 37800, 39600, 41400},
    {100, 90, 80, 70, 60, 50, 40, 30, 20, 10},
    {400, 380, 360, 340, 320, 300, 280, 260, 240, 220},
};

// The four team names, then eight member names per team.
const char* const kBodyguardNames[kBodyguardTeams * 9] = {
    "嵐護衛隊", "汐護衛隊", "楓護衛隊", "近衛隊",                                          //
    "榊丈",     "栂鉄",     "柾遥",     "椎嘉",   "楠迅",   "槻凌",   "天羽鋼", "宵宮剛",  //
    "凪斗",     "笹環",     "笹隼",     "栃隆",   "梶逸",   "峠豪",   "畠堅",   "柊衛",    //
    "桐朔",     "桐轍",     "樟岳",     "槙晃",   "椋遼",   "天羽旭", "榎昇",   "柏典",    //
    "椿紗羅",   "蓮華姫",   "椛太后",   "菊夫人", "撫子娘", "小夜香", "柚葉",   "茜乃",    //
};
// Same order as the team names, so the fourth team is the one with type 1.
constexpr std::uint8_t kBodyguardTeamTypes[kBodyguardTeams] = {0, 0, 0, 1};

// What an address accessor hands out for an index out of range: writes through it land
// nowhere, and it reads as an empty record each time it is handed out.
SaveRecord g_scratch;

// Callers with the same kind of bad index share one field. A later call clears what an earlier
// caller wrote, so the pointer must not be kept as storage.
template <class T>
T* Scratch(T& field) {
  // Clearing raw bytes suits only plain data, so T must stay free of members with constructors or
  // virtual functions.
  std::memset(&field, 0, sizeof field);
  return &field;
}

// The end is excluded, so a table's size can be passed as it is.
bool InRange(int i, int end) { return i >= 0 && i < end; }

// Copies at most 8 bytes, so the field always ends with a NUL.
void CopyName(char (&field)[kNameBytes], const char* text) {
  // The whole field is cleared first, so a short name leaves zeros behind it and no bytes of a
  // longer old name reach the save data.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text, strnlen(text, kNameBytes - 1));
}

// Names in an image from a file may fill all 9 bytes; their readers take them as C strings.
void EndNames(SaveRecord& r) {
  // Only the ninth byte is touched: a name of 8 bytes or fewer keeps its text, and one that fills
  // the field loses its last byte.
  for (BodyguardTeamRecord& t : r.teams) {
    t.teamName[kNameBytes - 1] = 0;
    for (char(&m)[kNameBytes] : t.memberNames) m[kNameBytes - 1] = 0;
  }
  for (EditOfficerRecord& e : r.editOfficers) e.name[kNameBytes - 1] = 0;
}

// Called after the live record has been replaced as a whole, when anything built from the old
// custom officers is out of date.
void ApplyEditOfficerLooks() {
  if (g_hooks.editOfficersChanged) g_hooks.editOfficersChanged();
}

// With no hook every file counts as unused, so HasAnyStoryFile answers false and a team change
// alters no story file.
bool StoryFileUsed(const std::uint8_t* record) {
  return g_hooks.isCampaignRecordSlotUsed && g_hooks.isCampaignRecordSlotUsed(record);
}

bool SuspendStored() { return g_SaveData.suspend.present != 0; }

// Writes to the block it is given, which is the image's, not the live one. The clearing makes
// every part that no hook fills zero instead of a leftover of an older suspended battle.
void BuildSuspendImage(SuspendBlock& block) {
  std::memset(&block, 0, sizeof block);
  block.present = 1;
  block.modeKind = static_cast<std::uint8_t>(g_hooks.battleModeKind ? g_hooks.battleModeKind() : 0);
  // The hook must return at least as many bytes as the campaign block holds, since the full size
  // is copied.
  if (g_hooks.campaignProgress)
    std::memcpy(block.campaign, g_hooks.campaignProgress(), sizeof block.campaign);
  // Runs last, so the writer finds the flag, mode and campaign bytes in place and has the final
  // word on the block.
  if (g_hooks.writeSuspendState) g_hooks.writeSuspendState(&block);
}

}  // namespace

// Replaces the whole set; a hook left null in the new set is switched off.
void SetSaveRecordHooks(const SaveRecordHooks& hooks) { g_hooks = hooks; }

// ---- constant tables

int GetScenarioBattleCount(int s) { return InRange(s, kScenarios) ? kScenarioTable[s].count : 0; }

// An index past the count but below 4 reads the filler: scenario 13 has two battles, so index 2
// gives 58.
int GetScenarioBattleId(int s, int i) {
  return InRange(s, kScenarios) && InRange(i, 4) ? kScenarioTable[s].ids[i] : kNoBattle;
}

int GetBattleStageCount(int b) { return InRange(b, kBattles) ? kBattleTable[b].count : 0; }

int GetBattleStageId(int b, int i) {
  return InRange(b, kBattles) && InRange(i, 4) ? kBattleTable[b].ids[i] : kNoStage;
}

// Looks through the used ids of each row, so battle 31 is found in scenario 9, and the filler 58
// finds nothing although most rows contain it.
int FindScenarioOfBattle(int b) {
  for (int s = 0; s < kScenarios; ++s)
    for (int i = 0; i < kScenarioTable[s].count; ++i)
      if (kScenarioTable[s].ids[i] == b) return s;
  return kNoScenario;
}

// Each stage stands in one row only, so the first match is the answer: stage 16 is the last of
// battle 8.
int FindBattleOfStage(int stage) {
  for (int b = 0; b < kBattles; ++b)
    for (int i = 0; i < kBattleTable[b].count; ++i)
      if (kBattleTable[b].ids[i] == stage) return b;
  return kNoBattle;
}

// Stages 89 and up are real stages without forces, so callers have to handle kNoForce even for a
// valid stage.
int GetStageForceId(int stage, int side) {
  return InRange(stage, kForceStages) && InRange(side, 2) ? kStageForceTable[stage][side]
                                                          : kNoForce;
}

bool IsStageUnlocked(int stage) {
  // The range test comes first because it guards the array index. Stage 89 is bit 25 of word 1, as
  // 89 = 64 + 25.
  return InRange(stage, kStages) && ((g_SaveData.unlockedStages[stage / 64] >> (stage % 64)) & 1);
}

// Sets the bit in the live record only, so RevertSaveData takes the unlock back unless the record
// was loaded or reloaded since. The 64-bit one is needed for shifts of 32 and more.
void UnlockStage(int stage) {
  if (InRange(stage, kStages))
    g_SaveData.unlockedStages[stage / 64] |= std::uint64_t{1} << (stage % 64);
}

// ---- field addresses

std::uint16_t* GetLastStoryFileIndex() { return &g_SaveData.lastStoryFile; }
// Returns an address, which is never null; the answer is the byte behind it.
std::uint8_t* IsSuspendPresent() { return &g_SaveData.suspend.present; }
std::uint8_t* GetSuspendModeKind() { return &g_SaveData.suspend.modeKind; }
SaveOptions* GetSaveOptions() { return &g_SaveData.options; }

// Zeroed scratch is not yet an officer without items, so the slots get the empty marker, as in
// ResetSaveData.
OfficerSaveRecord* GetOfficerSaveRecord(int n) {
  if (InRange(n, kSaveOfficers)) return &g_SaveData.officers[n];
  OfficerSaveRecord* r = Scratch(g_scratch.officers[0]);
  std::fill(std::begin(r->itemSlots), std::end(r->itemSlots), kEmptyItemSlot);
  return r;
}

BodyguardTeamRecord* GetBodyguardTeam(int t) {
  return InRange(t, kBodyguardTeams) ? &g_SaveData.teams[t] : Scratch(g_scratch.teams[0]);
}

EditOfficerRecord* GetEditOfficer(int n) {
  return InRange(n, kEditOfficers) ? &g_SaveData.editOfficers[n]
                                   : Scratch(g_scratch.editOfficers[0]);
}

KingdomRecord* GetKingdomRecord(int k) {
  return InRange(k, kKingdoms) ? &g_SaveData.kingdoms[k] : Scratch(g_scratch.kingdoms[0]);
}

std::uint16_t* GetOfficerExpSlot(int n) {
  return InRange(n, kOfficerExpEntries) ? &g_SaveData.officerExp[n]
                                        : Scratch(g_scratch.officerExp[0]);
}

// Only this one byte is set again on a bad index, to "not owned" rather than zero, so an unknown
// item never reads as having a level.
std::uint8_t* GetItemLevelSlot(int i) {
  if (InRange(i, kItems)) return &g_SaveData.itemLevels[i];
  g_scratch.itemLevels[0] = kItemNotOwned;
  return &g_scratch.itemLevels[0];
}

// Each pair is stored once under the lower officer number, so callers must order the two first.
// Row 0 takes 42 entries, which puts pair (1, 2) at 42 + 1 = 43.
std::uint8_t* GetAffinityTable() { return g_SaveData.affinity; }
ChallengeRankings* GetChallengeRankings() { return &g_SaveData.rankings; }

std::uint8_t* GetStoryFile(int n) {
  // Scratch returns a pointer to the whole array; the star turns it back into the array, which
  // then decays to its first byte. A bad index costs clearing a full story file.
  return InRange(n, kStoryFiles) ? g_SaveData.storyFiles[n] : *Scratch(g_scratch.storyFiles[0]);
}

// This and the block getters below give addresses whether or not a battle is stored, so the
// present flag has to be tested first. A battle put into an image by BuildSaveImage shows here
// only after that image is loaded.
std::uint8_t* GetSuspendScenarioBlock() { return g_SaveData.suspend.campaign; }
std::uint8_t* GetSuspendSessionBlock() { return g_SaveData.suspend.session; }
std::uint8_t* GetSuspendUnitBlock() { return g_SaveData.suspend.units; }
std::uint8_t* GetSuspendVehicleBlock() { return g_SaveData.suspend.vehicles; }
std::uint8_t* GetSuspendItemBlock() { return g_SaveData.suspend.fieldItems; }
std::uint8_t* GetSuspendPlayerControlBlock() { return g_SaveData.suspend.playerControl; }
std::uint8_t* GetSuspendStageObjectBlock() { return g_SaveData.suspend.stageObjects; }

// ---- the stored suspended battle

bool IsBodyguardTeamInSuspend(int team) {
  if (!SuspendStored() || !InRange(team, kBodyguardTeams)) return false;
  for (int p = 0; p < 2; ++p) {
    const std::uint8_t* setup =
        g_SaveData.suspend.session + kSessionGuardSetups + p * kGuardSetupSize;
    // The team byte counts only when the setup has a guard unit; without that test a player with
    // no guards could seem to use a team.
    if (setup[0] != kNoGuardUnit && setup[1] == team) return true;
  }
  return false;
}

bool IsEditOfficerInSuspend(int slot) {
  if (!SuspendStored() || !InRange(slot, kEditOfficers)) return false;
  // Custom officers are numbered after the 42 fixed ones, so slot 2 is looked for as officer 44,
  // in the slots of both players.
  for (int at : kCampaignPlayerSlots)
    if (g_SaveData.suspend.campaign[at] == kFixedOfficers + slot) return true;
  return false;
}

// The stored bytes come from the save file: a stage or officer past the tables reads as none.
int GetSuspendStageId() {
  const int stage =
      SuspendStored() ? g_SaveData.suspend.campaign[kCampaignSelectedStage] : kNoStage;
  // The byte is unsigned, so the upper bound is the only one needed. With nothing stored, kNoStage
  // comes out on either path.
  return stage < kStages ? stage : kNoStage;
}

int GetSuspendPlayerOfficer(int player) {
  if (!SuspendStored() || !InRange(player, 2)) return kNoOfficer;
  const int officer = g_SaveData.suspend.campaign[kCampaignPlayerSlots[player]];
  // Custom officers count as valid here, because the limit is all officers in the save and not
  // just the fixed ones.
  return officer < kSaveOfficers ? officer : kNoOfficer;
}

int GetSuspendTimeLeft() {
  if (!SuspendStored()) return 0;
  // Limit minus elapsed frames, taken in 64 bits so that a battle past its limit goes negative
  // instead of wrapping: 100 - 130 gives -30, which the clamp turns into 0.
  const std::int64_t left =
      std::int64_t{ReadLe32(g_SaveData.suspend.session + kSessionTimeLimit)} -
      std::int64_t{ReadLe32(g_SaveData.suspend.session + kSessionElapsedFrames)};
  // The upper bound keeps a huge limit from the file within what callers can expect, before the
  // value is narrowed to int.
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, kMaxSuspendTimeLeft));
}

// ---- whole-record operations

void ResetSaveData() {
  SaveRecord& r = g_SaveData;
  // Everything not set below stays zero, such as officer experience and, without its hook, the
  // story files.
  std::memset(&r, 0, sizeof r);
  r.version = kSaveFormatVersion;
  r.lastStoryFile = 0;
  // Reaches beyond this record: it also puts both sound levels back to 15.
  ResetSaveOptions();

  for (int n = 0; n < kSaveOfficers; ++n) {
    // The last row serves each officer past the fixed ones, so all custom officers start alike.
    const std::uint8_t* row = kOfficerDefaults[std::min(n, kFixedOfficers)];
    OfficerSaveRecord& o = r.officers[n];
    o.available = row[0];
    // Columns 1 to 5 go to the stats, the end pointer being excluded. Officer 10 gets 135, 165,
    // 45, 55 and 10, then weapon level 5, 46 for stat7 and 63 for byte20.
    std::copy(row + 1, row + 6, o.stats);
    o.weaponLevel = row[6];
    o.stat7 = row[7];
    std::fill(std::begin(o.itemSlots), std::end(o.itemSlots), kEmptyItemSlot);
    o.byte20 = row[8];
  }

  for (int t = 0; t < kBodyguardTeams; ++t) {
    BodyguardTeamRecord& team = r.teams[t];
    CopyName(team.teamName, kBodyguardNames[t]);
    // Member names follow the four team names, eight to a team: member 3 of team 2 is entry 4 + 16
    // + 3 = 23.
    for (int m = 0; m < 8; ++m)
      CopyName(team.memberNames[m], kBodyguardNames[kBodyguardTeams + t * 8 + m]);
    team.type = kBodyguardTeamTypes[t];
    for (int i = 0; i < 11; ++i)
      team.stats[i] = static_cast<std::uint8_t>(GetBodyguardDefaultStat(i));
    team.exp = 0;
  }

  for (int n = 0; n < kEditOfficers; ++n) {
    EditOfficerRecord& e = r.editOfficers[n];
    // Preset rows are raw little-endian bytes, so they are decoded into the record's types instead
    // of being cast. Every slot takes preset (0, 0).
    e.stats = ReadLeField<OfficerSaveRecord>(GetEditStatPresetRow(0, 0));
    e.identity = ReadLeField<EditOfficerIdentity>(GetEditIdentityPresetRow(0, 0));
    // Must follow the identity copy, which would overwrite it. Each slot gets an id of its own:
    // slot 3 has 355.
    e.identity.nameId = static_cast<std::uint16_t>(352 + n);
  }

  for (int k = 0; k < kKingdoms; ++k) r.kingdoms[k] = {kDefaultKingdomOpen[k], 0};
  std::fill(std::begin(r.itemLevels), std::end(r.itemLevels), kItemNotOwned);
  std::memcpy(r.affinity, kDefaultAffinity, sizeof r.affinity);
  std::memcpy(r.rankings.officers, kDefaultRankOfficers, sizeof r.rankings.officers);
  std::memcpy(r.rankings.scores, kDefaultRankScores, sizeof r.rankings.scores);
  // Gives each story file the form the campaign code regards as fresh, which need not be all
  // zeros.
  if (g_hooks.resetCampaignRecord)
    for (auto& file : r.storyFiles) g_hooks.resetCampaignRecord(file);
  // UnlockStage only adds bits to the live record, so it relies on the clearing at the top to have
  // locked everything else.
  for (std::uint8_t s : kDefaultUnlockedStages) UnlockStage(s);
  r.suspend.present = 0;

  // Taken after the last default is set; a default added below this line would be lost at the
  // first revert.
  g_SaveDataBackup = g_SaveData;
  // Runs last because it reads the finished options from the live record.
  ApplySaveOptions();
}

// Starts from a full copy of the live record and changes only what the kind calls for, so image
// must be a separate record. The live data stays as it is until the image goes through
// LoadSaveDataImage. The meaning of arg depends on the kind: a story file number, a team, or
// nothing for the two suspend kinds. An unknown kind gives the plain copy.
void BuildSaveImage(int kind, SaveRecord* image, int arg) {
  *image = g_SaveData;
  switch (kind) {
    case kSaveImageNewStory: {
      // A story file out of range gets nothing: the image stays the plain copy.
      if (!InRange(arg, kStoryFiles)) break;
      std::uint8_t* file = image->storyFiles[arg];
      if (g_hooks.campaignProgress)
        std::memcpy(file, g_hooks.campaignProgress(), kCampaignRecordSize);
      // Written after the campaign bytes, since it replaces the second player's slot that came
      // with them: a new story file begins with no officer there.
      const std::uint8_t emptySlot[6] = {kNoOfficer, 0, 4, 2, 0, 0};
      std::memcpy(file + kCampaignPlayerSlots[1], emptySlot, sizeof emptySlot);
      image->lastStoryFile = static_cast<std::uint16_t>(arg);
      // A new story file also drops any suspended battle, so the image never pairs it with a
      // battle from another campaign.
      std::memset(&image->suspend, 0, sizeof image->suspend);
      break;
    }
    case kSaveImageNoSuspend:
      std::memset(&image->suspend, 0, sizeof image->suspend);
      break;
    case kSaveImageSuspend:
      // The image already holds the old suspended battle from the copy; the builder clears it
      // before writing the running one.
      BuildSuspendImage(image->suspend);
      break;
    case kSaveImageTeamChanged:
      // Only used files are handed to the hook, with arg as the team. The change is made in the
      // image's files and leaves the live ones alone.
      for (auto& file : image->storyFiles)
        if (StoryFileUsed(file) && g_hooks.clearPlayerSlotTeam)
          g_hooks.clearPlayerSlotTeam(file, arg);
      break;
    default:
      break;
  }
}

// Copies the image to the backup, ends the names there, and only then fills the live record, so
// both hold the same repaired data. The image may be either of the two records. It does not apply
// the options; a caller that needs them in effect calls ApplySaveOptions afterwards, as
// ReloadSaveData does.
void LoadSaveDataImage(const SaveRecord* image) {
  // Skipped when the backup itself is being loaded, as it is already in place.
  if (image != &g_SaveDataBackup) std::memmove(&g_SaveDataBackup, image, sizeof g_SaveDataBackup);
  EndNames(g_SaveDataBackup);
  g_SaveData = g_SaveDataBackup;
  ApplyEditOfficerLooks();
}

// Makes the present state the one to revert to: the live record becomes the backup and comes back
// with its names ended.
void ReloadSaveData() {
  LoadSaveDataImage(&g_SaveData);
  ApplySaveOptions();
}

void RevertSaveData() {
  // Options are set aside before the copy overwrites them, because they outlive a revert. If a
  // player changed the difficulty and unlocked a stage since the last load, the difficulty stays
  // and the stage is locked again. The heard and seen sets stay too, being part of the options.
  const SaveOptions kept = g_SaveData.options;
  g_SaveData = g_SaveDataBackup;
  g_SaveData.options = kept;
  ApplyEditOfficerLooks();
  ApplySaveOptions();
}

// Stops at the first used file and looks at the live record, not the backup.
bool HasAnyStoryFile() {
  for (const auto& file : g_SaveData.storyFiles)
    if (StoryFileUsed(file)) return true;
  return false;
}

// The starting values in the same pair order as GetAffinityTable, so one index serves both for
// comparing them.
const std::uint8_t* GetDefaultAffinityTable() { return kDefaultAffinity; }

// Index 42 gives the row for custom officers. Higher numbers get zeros here, whereas ResetSaveData
// uses that row for them, so callers should pass 42 for any custom officer.
const std::uint8_t* GetOfficerDefaultRow(int officer) {
  // Static, so the returned pointer stays valid after the call.
  static constexpr std::uint8_t kNone[9] = {};
  return InRange(officer, kFixedOfficers + 1) ? kOfficerDefaults[officer] : kNone;
}
