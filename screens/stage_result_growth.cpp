/*
 * Moves the numbers of the result pages from their old values to their final ones and applies the
 * growth that falls due on the way. A Start function loads a state struct, Step advances it by one
 * frame and Finish jumps to its end. Step and Finish go through the same level, rank or experience
 * check, so growth is applied on either path. Bodyguard growth changes only the working copy in
 * the caller's struct. The save record is written solely by StoreOfficerResults and
 * StoreGuardResults, which take the finished values.
 */
#include "screens/stage_result_growth.h"

#include <algorithm>
#include <cstdint>

#include "battle/state/player_records.h"
#include "save/save_record_accessors.h"

namespace {
// The target's sign gives the direction, so the shown value is expected to lie between 0 and the
// target. With step 4, 4 toward 6 stops at 6 and -4 toward -5 stops at -5.
int MoveToward(int shown, int target, int step) {
  if (target >= 0) return std::min(shown + step, target);
  return std::max(shown - step, target);
}
}  // namespace

bool StepScoreCount(ScoreCount* c) {
  if (c->done) return false;
  for (int i = 0; i < 4; ++i) {
    if (c->shown[i] != c->target[i]) {
      c->shown[i] = MoveToward(c->shown[i], c->target[i], 4);
      long sum = 0;
      for (int v : c->shown) sum += v;
      c->shownTotal = static_cast<int>(std::clamp(sum, 0L, 99999L));
      return true;
    }
  }
  // Reached on the call after the last term arrived. That call returns false, and the reply's
  // score replaces the sum even where the two differ.
  FinishScoreCount(c);
  return false;
}

void FinishScoreCount(ScoreCount* c) {
  c->shown = c->target;
  c->shownTotal = c->replyScore;
  c->done = true;
}

int ComputeWeaponExpAfter(int before, int gain, bool awardFlag) {
  if (before >= 36001) return 36001;
  // A negative gain counts as 0, so experience never falls: 1000 with -50 stays 1000.
  const long sum = std::min(static_cast<long>(before) + std::max(gain, 0), 36000L);
  // The award matters only at the cap: 35990 + 100 gives 36001 with it and 36000 without, while
  // 1000 + 500 stays 1500 either way.
  if (sum >= 36000 && awardFlag) return 36001;
  return static_cast<int>(sum);
}

namespace {
bool CheckWeaponLevel(WeaponExpCount* c) {
  const int level = GetOfficerLevelForExp(c->shownExp);
  if (level == c->shownLevel) return false;
  // Three levels make one grade, so going from level 2 to 3 fades and from 1 to 2 does not. The
  // old grade must be saved before the shown level is overwritten below.
  if (level / 3 != c->shownLevel / 3) {
    c->fadeCounter = 32;
    c->fadeGrade = c->shownLevel / 3;
  }
  c->shownLevel = level;
  return true;
}
}  // namespace

void StartWeaponExpCount(WeaponExpCount* c, int before, int after) {
  *c = {};
  c->shownExp = before;
  c->targetExp = after;
  c->shownLevel = GetOfficerLevelForExp(before);
}

bool StepWeaponExpCount(WeaponExpCount* c) {
  // Counted down ahead of the done test, so that a fade begun near the end still runs out after
  // the count has finished.
  if (c->fadeCounter > 0) --c->fadeCounter;
  if (c->done) return false;
  // Counting halts at 36000 so that the awarded extra point gets a frame of its own: 35984, 35992,
  // 36000, then 36001. Level 8 is thus shown before level 9.
  if (c->shownExp < c->targetExp && c->shownExp != 36000) {
    c->shownExp = std::min({c->shownExp + 8, c->targetExp, 36000});
  } else {
    c->shownExp = c->targetExp;
    c->done = true;
  }
  return CheckWeaponLevel(c);
}

// Levels skipped by the jump are reported as one change, and the fade starts from the grade last
// shown.
bool FinishWeaponExpCount(WeaponExpCount* c) {
  c->shownExp = c->targetExp;
  c->done = true;
  return CheckWeaponLevel(c);
}

int WeaponExpBarFill(int exp) {
  const int left = GetExpToNextLevelForExp(exp);
  // A negative remainder is treated as having no next level, and the bar is drawn full.
  if (left < 0) return 168;
  const int span = std::max(GetOfficerLevelSpan(GetOfficerLevelForExp(exp)), 1);
  // At 2000 experience the span is 2000 with 1000 left, so 1000 * 168 / 2000 fills 84 pixels.
  return std::clamp((span - left) * 168 / span, 0, 168);
}

namespace {
constexpr std::array<int, 9> kGuardCaps = {240, 240, 115, 100, 70, 70, 140, 100, 150};
// One row for each guard type, with its columns in the order of the working stats.
constexpr int kGuardLevelRows[5][9] = {
    {4, 3, 2, 1, 0, 5, 2, 2, 1}, {3, 4, 2, 1, 0, 4, 1, 1, 2}, {3, 2, 4, 0, 0, 3, 0, 0, 1},
    {3, 3, 2, 3, 4, 0, 2, 1, 0}, {2, 2, 3, 2, 6, 0, 1, 0, 0}};
// Ranks 4 to 7 share grade 4, which keeps a team from moving between them once it has one.
constexpr int kRankGrades[9] = {0, 1, 2, 3, 4, 4, 4, 4, 5};
}  // namespace

void ClampGuardStats(std::array<int, 9>* stats) {
  for (int i = 0; i < 9; ++i) (*stats)[i] = std::min((*stats)[i], kGuardCaps[i]);
}

int GetGuardRankForStats(int exp, int s1, int s2, int s3, int s4) {
  if (exp >= 9999 && s1 >= 220 && s2 >= 220 && s3 >= 110 && s4 >= 100) return 8;
  // The order decides when several stats qualify: with both s1 and s2 at 240 the rank is 4, not 5.
  // With none high enough the result falls through to 3.
  if (exp >= 8000) {
    if (s2 >= 240) return 4;
    if (s1 >= 240) return 5;
    if (s3 >= 115) return 6;
    if (s4 >= 100) return 7;
  }
  if (exp >= 6000) return 3;
  if (exp >= 4000) return 2;
  if (exp >= 2000) return 1;
  return 0;
}

int GetGuardRankGrade(int rank) { return rank >= 0 && rank <= 8 ? kRankGrades[rank] : 0; }

bool RaiseGuardRank(GuardWork* w, int exp) {
  const int grade = GetGuardRankGrade(w->rank);
  if (grade >= 5) return false;
  // Judged on the first four stats, which the bonuses below leave alone, so a rise cannot set off
  // another by itself.
  const int r = GetGuardRankForStats(exp, w->stats[0], w->stats[1], w->stats[2], w->stats[3]);
  // The bonuses scale with the grades gained. Rank 1 to 3 gives d = 2, adding 10, 10, 6, 4 and 6
  // to stats[4] through stats[8].
  const int d = GetGuardRankGrade(r) - grade;
  if (d <= 0) return false;
  w->rank = r;
  w->stats[4] += 5 * d;
  w->stats[5] += 5 * d;
  w->stats[6] += 3 * d;
  w->stats[8] += 3 * d;
  w->stats[7] += 2 * d;
  ClampGuardStats(&w->stats);
  return true;
}

// The type's row is added once even when several levels were gained at once: the stored
// teams' growth depends on it.
void AddGuardLevelGrowth(GuardWork* w, int guardType, int expBefore) {
  if (guardType >= 0 && guardType < 5) {
    for (int i = 0; i < 9; ++i) w->stats[i] += kGuardLevelRows[guardType][i];
  }
  ClampGuardStats(&w->stats);
  // Runs after the row is added, since the row can lift a stat to a rank's threshold. An unknown
  // type adds no row but is still clamped and checked.
  RaiseGuardRank(w, expBefore);
}

// Leaves the rank alone; CheckGuardExp tests it afterwards with the raised stats.
void AddGuardTierGrowth(GuardWork* w, int oldTier, int newTier) {
  const int d = newTier - oldTier;
  w->stats[0] += d * 10;
  w->stats[1] += d * 10;
  w->stats[2] += d * 5;
  w->stats[3] += d * 5;
  ClampGuardStats(&w->stats);
}

namespace {
bool UpdateMeritRank(MeritCount* c) {
  const int rank = GetMeritRank(c->shownMerit);
  if (rank == c->shownRank) return false;
  c->shownRank = rank;
  c->weaponLevel = GetOfficerWeaponLevel(c->officer, false) + GetWeaponLevelBonus(rank);
  c->rankMarks = GetMeritRankValue(c->officer, rank);
  // Draws one random title for each reported change, so a stepped count may draw several while a
  // finished one draws at most one.
  c->newTitle = PickRandomOfficerTitle(c->officer, rank);
  return true;
}
}  // namespace

void StartMeritCount(MeritCount* c, int officer, int oldMerit, int newMerit) {
  *c = {};
  c->officer = officer;
  c->shownMerit = oldMerit;
  c->newMerit = newMerit;
  // Rank, level, marks and title come from the officer's stored data, not from oldMerit. The count
  // should therefore start before the new merit is stored.
  c->shownRank = GetOfficerMeritRank(officer);
  c->weaponLevel = GetOfficerWeaponLevel(officer, true);
  c->rankMarks = GetOfficerMeritRankValue(officer);
  c->newTitle = GetOfficerStat7(officer);
}

bool StepMeritCount(MeritCount* c) {
  if (c->done) return false;
  if (c->shownMerit < c->newMerit) {
    c->shownMerit = std::min(c->shownMerit + 8, c->newMerit);
  } else {
    c->shownMerit = c->newMerit;
  }
  // Done is set on the very step that arrives, so 0 to 4000 takes exactly 500 steps.
  if (c->shownMerit == c->newMerit) c->done = true;
  return UpdateMeritRank(c);
}

bool FinishMeritCount(MeritCount* c) {
  c->shownMerit = c->newMerit;
  c->done = true;
  return UpdateMeritRank(c);
}

int CountGuardOrdersForExp(int exp) {
  int n = 0;
  for (int i = 0; i < 5; ++i) n += HasBodyguardExp(exp, i) ? 1 : 0;
  return n;
}

void StartGuardCount(GuardCount* c, const GuardWork& before, int guardType, int levelBefore,
                     int levelAfter, int expBefore, int expAfter,
                     const std::array<int, 3>& terms, int expGained) {
  *c = {};
  c->work = before;
  c->guardType = guardType;
  c->shownLevel = levelBefore;
  c->levelAfter = levelAfter;
  c->expBefore = expBefore;
  c->expAfter = expAfter;
  c->target = terms;
  c->expGained = expGained;
  c->shownExp = expBefore;
  // Starting from the old experience makes the later checks react only to thresholds crossed
  // during the count.
  c->shownTier = GetBodyguardTierForExp(expBefore);
  c->shownTeamSize = GetBodyguardTeamSizeForExp(expBefore);
  c->shownOrders = CountGuardOrdersForExp(expBefore);
}

namespace {
bool EndGuardScoreCount(GuardCount* c) {
  c->shown = c->target;
  c->shownTotal = c->expGained;
  c->phase = 1;
  if (c->levelAfter == c->shownLevel) return false;
  c->shownLevel = c->levelAfter;
  // Uses the old experience, so ranks earned by this battle's gain wait for the experience count.
  AddGuardLevelGrowth(&c->work, c->guardType, c->expBefore);
  return true;
}

bool CheckGuardExp(GuardCount* c) {
  bool changed = false;
  const int tier = GetBodyguardTierForExp(c->shownExp);
  if (tier != c->shownTier) {
    AddGuardTierGrowth(&c->work, c->shownTier, tier);
    c->shownTier = tier;
    changed = true;
  }
  const int size = GetBodyguardTeamSizeForExp(c->shownExp);
  if (size != c->shownTeamSize) {
    c->shownTeamSize = size;
    changed = true;
  }
  const int orders = CountGuardOrdersForExp(c->shownExp);
  if (orders != c->shownOrders) {
    c->shownOrders = orders;
    changed = true;
  }
  // The raise stands on the left so that it always runs; after a true `changed` it would be
  // skipped. It comes last because tier growth lifts the stats it tests.
  return RaiseGuardRank(&c->work, c->shownExp) || changed;
}
}  // namespace

bool StepGuardCount(GuardCount* c) {
  if (c->phase == 0) {
    for (int i = 0; i < 3; ++i) {
      if (c->shown[i] != c->target[i]) {
        c->shown[i] = std::min(c->shown[i] + 4, c->target[i]);
        c->shownTotal = std::min(c->shown[0] + c->shown[1] + c->shown[2], 9999);
        return false;
      }
    }
    return EndGuardScoreCount(c);
  }
  if (c->phase == 1) {
    c->shownExp = c->shownExp < c->expAfter ? std::min(c->shownExp + 4, c->expAfter) : c->expAfter;
    if (c->shownExp == c->expAfter) c->phase = 2;
    return CheckGuardExp(c);
  }
  return false;
}

bool FinishGuardCount(GuardCount* c) {
  bool sound = false;
  if (c->phase == 0) sound = EndGuardScoreCount(c);
  // Not an else: ending the score count sets phase 1, so one call completes both counts.
  if (c->phase == 1) {
    c->shownExp = c->expAfter;
    c->phase = 2;
    sound = CheckGuardExp(c) || sound;
  }
  return sound;
}

void StoreOfficerResults(int player, int officer, const std::array<int, 4>& stats, int newMerit,
                         int newTitle) {
  for (int i = 0; i < 8; ++i) SetOfficerItemSlot(officer, i, GetPlayerItemSlot(player, i));
  std::uint8_t row[46];
  for (int i = 0; i < 46; ++i) row[i] = static_cast<std::uint8_t>(GetPlayerGrowthLevel(player, i));
  SetOfficerAffinityRow(officer, row);
  SetOfficerStat1(officer, stats[0]);
  SetOfficerStat2(officer, stats[1]);
  SetOfficerStat3(officer, stats[2]);
  SetOfficerStat4(officer, stats[3]);
  SetOfficerMerit(officer, newMerit);
  SetOfficerStat7(officer, newTitle);
}

void StoreGuardResults(int team, const GuardCount& c) {
  SetBodyguardTeamExp(team, c.expAfter);
  SetBodyguardStat11(team, c.levelAfter);
  SetBodyguardStat10(team, c.work.rank);
  // The order must match the working stats, as stats[0] goes to the first setter and stats[8] to
  // the ninth.
  void (*const setters[9])(int, int) = {SetBodyguardStat1, SetBodyguardStat2, SetBodyguardStat3,
                                        SetBodyguardStat4, SetBodyguardStat5, SetBodyguardStat6,
                                        SetBodyguardStat7, SetBodyguardStat8, SetBodyguardStat9};
  for (int i = 0; i < 9; ++i) setters[i](team, c.work.stats[i]);
}

int StageResultBlinkAlpha(int frame) {
  // The second remainder brings negative frames into 0..31: -8 becomes 24, which gives alpha 96.
  const int k = ((frame % 32) + 32) % 32;
  return 64 + 64 * std::min(k, 32 - k) / 16;
}

StageTime SplitStageTime(int frames) {
  frames = std::max(frames, 0);
  // 43530 frames give 12 minutes, 725 % 60 = 5 seconds and 30 * 100 / 60 = 50 hundredths. The
  // highest hundredths value is 98, from 59 frames.
  return {frames / 3600, frames / 60 % 60, frames % 60 * 100 / 60};
}
