// The challenge mode's own screens: the course select (a wheel of the four courses over the
// menu movie, with each course's best score and a view of its ten best results) and the
// result after a battle (the score placed in the course's ranking, a save prompt when it
// entered, and a menu of what to do next).
#pragma once
#include <cstddef>
#include <cstdint>

// Media files, low and high asset quality.
inline constexpr std::uint32_t kCourseSelectPackFile[2] = {89, 2303};
inline constexpr std::uint32_t kCourseSelectMovieFile = 105;
inline constexpr std::uint32_t kChallendPackFile[2] = {19, 2233};
inline constexpr std::uint32_t kResultBackgroundFile = 16;
inline constexpr std::uint32_t kPortraitPackFile[2] = {12, 2227};
inline constexpr int kFirstChallengeStage = 93;  // courses 0..3 are stages 93..96
inline constexpr int kCourseDecisionFrames = 48;
inline constexpr int kNotRanked = 10;
// Officer ids from here up (the edit officers) are stored as this one; the pictures of both
// sheets end at cell 41.
inline constexpr int kEditOfficerRankId = 42;
inline constexpr int kLastOfficerCell = 41;
// Score clamps by course.
inline constexpr std::int32_t kMaxKoScore = 9999, kMaxTimeScore = 324000, kMaxPointsScore = 960;

// --- shared
// 93 -> 0, 94 -> 1, 95 -> 2, any other -> 3.
int GetChallengeCourseOfStage(int stage);
// A score as the screens show it, 8 characters: course 1 a time in frames as minutes, seconds
// and hundredths, the others "%8d"; stored scores are shown as they are.
void FormatChallengeScore(int course, std::uint32_t score, char* out, std::size_t size);
// The face and name cell of a stored officer byte.
inline int ChallengeOfficerCell(int officer) {
  return officer < 0 ? 0 : officer > kLastOfficerCell ? kLastOfficerCell : officer;
}

// --- the course select
// 0 with the stage of the chosen course (93..96) stored through `stage`, or 2 when the player
// backed out (nothing stored).
int RunChallengeCourseSelect(std::int32_t* stage);
// Its steps, for display tests: the work area, the pack's textures and the movie; one wheel
// frame's packets at rest on `course` (no flip); everything released.
bool LoadChallengeCourseSelect();
void DrawChallengeCourseWheelAtRest(int course);
void ReleaseChallengeCourseSelect();

// --- the result
// Ranks the score of the battle that just ended in its course: 2 retries the course, 1 goes
// back to the officer select, 0 ends the challenge mode.
int RunChallengeResult();
// Enters `score` for `officer` into the working save record's ranking of `course`: the place
// 0..9, or 10 when it does not beat row 9. Course 1 ranks smaller times first, the others
// larger values; equal scores keep the older entry ahead.
int InsertChallengeRank(int course, int officer, std::uint32_t score);
// The battle's score for the ranking: clamped by course, -1 when there is none (a time
// course that did not end with its goal reached).
std::int32_t GetChallengeBattleScore(int course);

// What the result screen's save prompt calls beyond the message window: the save-file lock, the
// save task of kind 4 (`run` answers 0 while running, 1 when saved, -1 otherwise) and, when set,
// a note of each question it asks (369 or 370). Unset entries take the game's own; tests put
// their own in place and restore the defaults with an empty set.
struct ChallengeResultHooks {
  int (*lock)(int on) = nullptr;
  void (*startSave)(int kind) = nullptr;
  int (*runSave)() = nullptr;
  void (*asked)(int message) = nullptr;
};
void SetChallengeResultHooks(const ChallengeResultHooks& hooks);
