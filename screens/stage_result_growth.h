// The counting and growth rules of the stage result's growth pages: the score count, the merit
// and weapon experience counts and the bodyguard team's growth. Pure state steps: the pages
// call them once per frame and draw what they leave.
#pragma once

#include <array>

// --- Result page score count -------------------------------------------------------------
struct ScoreCount {
  std::array<int, 4> shown{};   // KO, knocked-out officer, time, bonus terms
  std::array<int, 4> target{};  // the reply's four terms
  int shownTotal = 0;
  int replyScore = 0;           // the service's stage score
  bool done = false;
};
// One frame: the first shown term that differs moves 4 toward its target (never past it); the
// total is the sum clamped to 0..99999. When all are reached the total becomes the reply score.
// Returns true on a counting frame.
bool StepScoreCount(ScoreCount* c);
void FinishScoreCount(ScoreCount* c);

// --- Weapon page -------------------------------------------------------------------------
// Experience after a battle: 36001 stays; else before + gain capped at 36000, and 36000 with
// the fourth-weapon award becomes 36001.
int ComputeWeaponExpAfter(int before, int gain, bool awardFlag);

struct WeaponExpCount {
  int shownExp = 0;
  int targetExp = 0;
  int shownLevel = 0;
  int fadeCounter = 0;  // 32..0 while the old grade's picture fades out
  int fadeGrade = 0;
  bool done = false;
};
void StartWeaponExpCount(WeaponExpCount* c, int before, int after);
// One frame of the count (8 a frame, never past 36000 while counting). Returns true when the
// level changed on this step (the page plays system sound 5).
bool StepWeaponExpCount(WeaponExpCount* c);
// Confirm during the count: jump to the end (with the final level check).
bool FinishWeaponExpCount(WeaponExpCount* c);
// Filled pixels of the 168-pixel experience bar for the shown experience.
int WeaponExpBarFill(int exp);

// --- Bodyguard growth --------------------------------------------------------------------
struct GuardWork {
  int rank = 0;                 // working rank 0..8
  std::array<int, 9> stats{};   // working stats 1..9
};
void ClampGuardStats(std::array<int, 9>* stats);
int GetGuardRankForStats(int exp, int s1, int s2, int s3, int s4);
int GetGuardRankGrade(int rank);  // 0..5; out of range → 0
// Raises the working rank by grade only (a rank never falls); true when it rose.
bool RaiseGuardRank(GuardWork* w, int exp);
// Adds the type's row once, whatever the levels gained, then raises the rank by expBefore.
void AddGuardLevelGrowth(GuardWork* w, int guardType, int expBefore);
void AddGuardTierGrowth(GuardWork* w, int oldTier, int newTier);

// --- Merit count (result page, second panel) ---------------------------------------------
struct MeritCount {
  int officer = 0;
  int shownMerit = 0;
  int newMerit = 0;
  int shownRank = 0;
  int weaponLevel = 0;
  int rankMarks = 0;
  int newTitle = 0;
  bool done = false;
};
void StartMeritCount(MeritCount* c, int officer, int oldMerit, int newMerit);
// 8 a frame up to the new merit (a lower new merit at once), then the rank check: on a new rank
// the weapon level, rank marks and a fresh random title follow. True when the rank changed.
bool StepMeritCount(MeritCount* c);
bool FinishMeritCount(MeritCount* c);

// --- Bodyguard page counts ---------------------------------------------------------------
struct GuardCount {
  GuardWork work;
  int guardType = 0;
  int expBefore = 0, expAfter = 0;
  int levelAfter = 0, shownLevel = 0;
  std::array<int, 3> shown{}, target{};
  int shownTotal = 0, expGained = 0;
  int shownExp = 0, shownTier = 0, shownTeamSize = 0, shownOrders = 0;
  int phase = 0;  // 0 score count, 1 experience count, 2 done
};
int CountGuardOrdersForExp(int exp);
void StartGuardCount(GuardCount* c, const GuardWork& before, int guardType, int levelBefore,
                     int levelAfter, int expBefore, int expAfter,
                     const std::array<int, 3>& terms, int expGained);
// One frame; true when system sound 5 is due (a level, tier, size, order or rank change).
bool StepGuardCount(GuardCount* c);
// Confirm during a count: the score count finishes and so does the experience count.
bool FinishGuardCount(GuardCount* c);

// --- Save record writes ------------------------------------------------------------------
void StoreOfficerResults(int player, int officer, const std::array<int, 4>& stats, int newMerit,
                         int newTitle);
void StoreGuardResults(int team, const GuardCount& c);

// --- Shared display rules ----------------------------------------------------------------
// Alpha of a changed value: a 32-frame triangle wave between 64 and 128.
int StageResultBlinkAlpha(int frame);
// Minutes, seconds and hundredths of a frame count (60 a second) as shown on the result page.
struct StageTime {
  int minutes, seconds, hundredths;
};
StageTime SplitStageTime(int frames);
