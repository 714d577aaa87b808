/*
 * Checks the counters by stepping them frame by frame and comparing the values in between, not
 * just the end. Plain tests cover the score, weapon and display rules and the growth of a bare
 * working struct. The fixture tests touch the save record, the player records or the random
 * generator and need them reset. Several cases also run Finish, to show that confirming reaches
 * the expected end state.
 */
#include "screens/stage_result_growth.h"

#include <gtest/gtest.h>

#include <vector>

#include "battle/state/player_records.h"
#include "core/random_numbers.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {
// Save record, player records and the C runtime generator are process-wide.
class SaveRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ResetSaveData();
    ResetPlayerBattleRecords();
    // A fixed seed keeps random titles from depending on which tests ran earlier.
    GameSrand(1);
  }
};
using MeritCountTest = SaveRecordTest;
using GuardCountTest = SaveRecordTest;
using StoreResultsTest = SaveRecordTest;

TEST(ScoreCount, FirstDifferingTermMovesFourAFrameAndTotalTakesTheReplyScore) {
  ScoreCount c;
  // 6 takes two frames, the zero term none, -5 two and 4 one, which makes five counting frames.
  // The reply score is deliberately unequal to their sum of 5.
  c.target = {6, 0, -5, 4};
  c.replyScore = 12345;
  std::vector<std::array<int, 4>> seen;
  std::vector<int> totals;
  while (StepScoreCount(&c)) {
    seen.push_back(c.shown);
    totals.push_back(c.shownTotal);
  }
  const std::vector<std::array<int, 4>> want = {
      {4, 0, 0, 0}, {6, 0, 0, 0}, {6, 0, -4, 0}, {6, 0, -5, 0}, {6, 0, -5, 4}};
  EXPECT_EQ(seen, want);
  // A negative time term never takes the shown total below 0.
  EXPECT_EQ(totals, (std::vector<int>{4, 6, 2, 1, 5}));
  EXPECT_TRUE(c.done);
  EXPECT_EQ(c.shownTotal, 12345);

  ScoreCount neg;
  neg.target = {0, 0, -12, 0};
  // The term itself goes to -4 while the total is held at 0.
  StepScoreCount(&neg);
  EXPECT_EQ(neg.shown[2], -4);
  EXPECT_EQ(neg.shownTotal, 0);
}

TEST(ScoreCount, TotalCapsAt99999AndConfirmCompletesAtOnce) {
  ScoreCount c;
  // Starting just below the target reaches the cap in two steps: first 99999, then 99999 + 4 =
  // 100003, which is clamped.
  c.shown = {99998, 0, 0, 0};
  c.target = {99999, 0, 0, 8};
  c.replyScore = 99999;
  StepScoreCount(&c);
  StepScoreCount(&c);
  EXPECT_EQ(c.shownTotal, 99999);
  FinishScoreCount(&c);
  EXPECT_EQ(c.shown, c.target);
  EXPECT_TRUE(c.done);
  EXPECT_FALSE(StepScoreCount(&c));
}

TEST(WeaponExp, ExperienceAfter) {
  struct Case { int before, gain; bool award; int want; };
  const Case cases[] = {{0, 500, false, 500},        {35990, 100, false, 36000},
                        {35990, 100, true, 36001},   {36000, 0, true, 36001},
                        {36001, 999, false, 36001},  {1000, -50, false, 1000}};
  for (const Case& k : cases)
    EXPECT_EQ(ComputeWeaponExpAfter(k.before, k.gain, k.award), k.want) << k.before << "+" << k.gain;
}

TEST(WeaponExp, AwardedTopCountsTo36000ThenShows36001AtLevel9) {
  WeaponExpCount c;
  // 16 below the counting limit, so two steps of 8 land on 36000 exactly and the third takes the
  // extra point.
  StartWeaponExpCount(&c, 35984, 36001);
  EXPECT_EQ(c.shownLevel, 7);
  StepWeaponExpCount(&c);
  StepWeaponExpCount(&c);
  EXPECT_EQ(c.shownExp, 36000);
  EXPECT_EQ(c.shownLevel, 8);
  // The target of 36001 is still outstanding, so the stop at 36000 must not end the count.
  EXPECT_FALSE(c.done);
  EXPECT_TRUE(StepWeaponExpCount(&c));
  EXPECT_EQ(c.shownExp, 36001);
  EXPECT_EQ(c.shownLevel, 9);
  EXPECT_EQ(c.shownLevel / 3, 3);
  EXPECT_TRUE(c.done);
}

TEST(WeaponExp, EachGradeCrossingStartsTheCrossFade) {
  WeaponExpCount c;
  StartWeaponExpCount(&c, 2990, 10010);  // grade 0 → 1 at 6000 only
  int fades = 0;
  while (!c.done) {
    const int before = c.fadeCounter;
    StepWeaponExpCount(&c);
    // Counts only the frame on which the counter jumps to 32, so one fade is not counted twice.
    if (c.fadeCounter == 32 && before != 32) ++fades;
  }
  EXPECT_EQ(fades, 1);
  EXPECT_EQ(c.fadeGrade, 0);

  // 21000 - 5992 is 1876 steps of 8, so the second crossing falls on the last counting step, just
  // before the count is done.
  StartWeaponExpCount(&c, 5992, 21000);
  fades = 0;
  int lastGradeFaded = -1;
  while (!c.done) {
    StepWeaponExpCount(&c);
    if (c.fadeCounter == 32) { ++fades; lastGradeFaded = c.fadeGrade; }
  }
  EXPECT_EQ(fades, 2);  // 0 → 1 at 6000, 1 → 2 at 21000
  EXPECT_EQ(lastGradeFaded, 1);
  // The count is already done here; these steps show that the fade keeps running down and then
  // rests at 0.
  for (int i = 0; i < 32; ++i) StepWeaponExpCount(&c);
  EXPECT_EQ(c.fadeCounter, 0);
}

TEST(WeaponExp, BarFill) {
  EXPECT_EQ(WeaponExpBarFill(2000), 84);  // level 1, span 2000, 1000 left
  // 1000 is where level 1 begins, so the whole span is left and nothing is filled.
  EXPECT_EQ(WeaponExpBarFill(1000), 0);
  EXPECT_EQ(WeaponExpBarFill(36000), 168);
  EXPECT_EQ(WeaponExpBarFill(36001), 168);
}

TEST(GuardGrowth, ClampCapsEachStat) {
  std::array<int, 9> s;
  // 999 is above every cap, so the result is the cap table itself.
  s.fill(999);
  ClampGuardStats(&s);
  EXPECT_EQ(s, (std::array<int, 9>{240, 240, 115, 100, 70, 70, 140, 100, 150}));
}

TEST(GuardGrowth, RankForStats) {
  struct Case { int e, s1, s2, s3, s4, want; };
  // At 9998 experience rank 8 is missed by one point and only s4 reaches its limit, giving 7. At
  // 6000 even full stats give just 3, since they do not count below 8000.
  const Case cases[] = {
      {9999, 220, 220, 110, 100, 8}, {9998, 220, 220, 110, 100, 7},
      {8000, 240, 240, 115, 100, 4}, {8000, 240, 0, 115, 100, 5},
      {8000, 0, 0, 115, 100, 6},     {8000, 0, 0, 0, 100, 7},
      {8000, 0, 0, 0, 0, 3},         {6000, 240, 240, 115, 100, 3},
      {4000, 0, 0, 0, 0, 2},         {2000, 0, 0, 0, 0, 1},
      {1999, 0, 0, 0, 0, 0}};
  for (const Case& k : cases)
    EXPECT_EQ(GetGuardRankForStats(k.e, k.s1, k.s2, k.s3, k.s4), k.want) << k.e << " " << k.s1;
}

TEST(GuardGrowth, RankRisesByGradeOnlyAndNeverFalls) {
  GuardWork w;
  w.rank = 1;
  EXPECT_TRUE(RaiseGuardRank(&w, 6000));  // grade 1 → 3: d = 2
  EXPECT_EQ(w.rank, 3);
  EXPECT_EQ(w.stats, (std::array<int, 9>{0, 0, 0, 0, 10, 10, 6, 4, 6}));
  EXPECT_FALSE(RaiseGuardRank(&w, 2000));  // lower grade: unchanged
  EXPECT_EQ(w.rank, 3);
  w.rank = 4;  // grade 4: rank 7 is grade 4 too, no rise
  // With s4 at 100 and 8000 experience the computed rank is 7, yet grade 4 against grade 4 is no
  // rise.
  w.stats[3] = 100;
  EXPECT_FALSE(RaiseGuardRank(&w, 8000));
  EXPECT_EQ(w.rank, 4);
  w.rank = 8;
  EXPECT_FALSE(RaiseGuardRank(&w, 9999));
}

TEST(GuardGrowth, LevelRowAddedOnceAndTierGrowth) {
  GuardWork w;
  // No old experience means no rank bonus, so the stats show the type's row alone.
  AddGuardLevelGrowth(&w, 4, 0);
  EXPECT_EQ(w.stats, (std::array<int, 9>{2, 2, 3, 2, 6, 0, 1, 0, 0}));
  EXPECT_EQ(w.rank, 0);
  // Two tiers add 20, 20, 10 and 10 to the row's 2, 2, 3 and 2.
  AddGuardTierGrowth(&w, 0, 2);
  EXPECT_EQ(w.stats[0], 22);
  EXPECT_EQ(w.stats[1], 22);
  EXPECT_EQ(w.stats[2], 13);
  EXPECT_EQ(w.stats[3], 12);
  w.stats[2] = 113;
  // 113 + 5 would be 118; the cap holds it at 115.
  AddGuardTierGrowth(&w, 2, 3);
  EXPECT_EQ(w.stats[2], 115);
  GuardWork out;
  AddGuardLevelGrowth(&out, 7, 0);  // unknown type: no row
  EXPECT_EQ(out.stats, (std::array<int, 9>{}));
}

TEST_F(MeritCountTest, EachRankCrossingTakesANewTitleWeaponLevelAndMarks) {
  const int officer = 3;
  SetOfficerMerit(officer, 0);
  int lastRank = GetMeritRank(0);
  std::vector<int> crossings;
  // Samples merit at the count's own step of 8, so the ranks found are the ones the count will
  // meet.
  for (int m = 0; m <= 4000; m += 8)
    if (GetMeritRank(m) != lastRank) crossings.push_back(lastRank = GetMeritRank(m));
  ASSERT_GE(crossings.size(), 2u);

  GameSrand(77);
  std::vector<int> wantTitles;
  for (int r : crossings) wantTitles.push_back(PickRandomOfficerTitle(officer, r));

  // The same seed as for the expected titles. They match only if the count draws once per rank
  // change, in the same order, and nowhere else.
  GameSrand(77);
  MeritCount c;
  StartMeritCount(&c, officer, 0, 4000);
  std::vector<int> titles;
  int frames = 0;
  while (!c.done) {
    ++frames;
    if (StepMeritCount(&c)) {
      titles.push_back(c.newTitle);
      EXPECT_EQ(c.weaponLevel,
                GetOfficerWeaponLevel(officer, false) + GetWeaponLevelBonus(c.shownRank));
      EXPECT_EQ(c.rankMarks, GetMeritRankValue(officer, c.shownRank));
    }
  }
  EXPECT_EQ(frames, 500);  // 8 a frame
  EXPECT_EQ(titles, wantTitles);
  EXPECT_EQ(c.shownRank, GetMeritRank(4000));

  // A lower new merit is shown at once; confirm completes at once.
  StartMeritCount(&c, officer, 100, 40);
  // One step is enough, because a falling merit is not counted down.
  StepMeritCount(&c);
  EXPECT_EQ(c.shownMerit, 40);
  EXPECT_TRUE(c.done);
  // Reusing the finished struct relies on Start clearing its done flag.
  StartMeritCount(&c, officer, 0, 4000);
  FinishMeritCount(&c);
  EXPECT_EQ(c.shownMerit, 4000);
  EXPECT_EQ(c.shownRank, GetMeritRank(4000));
}

TEST_F(GuardCountTest, ScoreThenLevelRowOnceThenExperienceWithTierGrowth) {
  GuardWork before;
  GuardCount c;
  // Two levels gained; experience crosses tier 0 → 1 at 1500.
  StartGuardCount(&c, before, 0, 0, 2, 1490, 1510, {8, 0, 4}, 12);
  std::vector<bool> sounds;
  while (c.phase < 2) sounds.push_back(StepGuardCount(&c));
  // Score: 4, 8, then 4 on the third term; the end of the score count adds the level row once.
  EXPECT_EQ(sounds, (std::vector<bool>{false, false, false, true, false, false, true, false, false}));
  EXPECT_EQ(c.shownTotal, 12);
  EXPECT_EQ(c.shownLevel, 2);
  EXPECT_EQ(c.shownExp, 1510);
  EXPECT_EQ(c.shownTier, 1);
  // Row 0 plus one tier: 4 + 10, 3 + 10, 2 + 5 and 1 + 5, the rest unchanged. 1510 experience is
  // below the first rank limit of 2000, so no rank bonus is added.
  const std::array<int, 9> want = {14, 13, 7, 6, 0, 5, 2, 2, 1};
  EXPECT_EQ(c.work.stats, want);

  // Confirm finishes both counts with the same result.
  GuardCount quick;
  StartGuardCount(&quick, before, 0, 0, 2, 1490, 1510, {8, 0, 4}, 12);
  EXPECT_TRUE(FinishGuardCount(&quick));
  EXPECT_EQ(quick.phase, 2);
  EXPECT_EQ(quick.work.stats, want);

  // The shown total stays at most 9999.
  StartGuardCount(&c, before, 0, 0, 0, 0, 0, {9000, 900, 900}, 10800);
  // One step short of the end: the last term reaches 900 and the sum of 10800 is shown as 9999. A
  // further step would replace the total with expGained.
  c.shown = {9000, 900, 896};
  StepGuardCount(&c);
  EXPECT_EQ(c.shownTotal, 9999);
}

TEST_F(StoreResultsTest, StoresWriteTheSaveRecord) {
  GuardCount c;
  c.expAfter = 1510;
  c.levelAfter = 2;
  c.work.rank = 3;
  // Nine different values, so a setter paired with the wrong stat at either end would show.
  c.work.stats = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  StoreGuardResults(1, c);
  EXPECT_EQ(GetBodyguardTeamExp(1), 1510);
  EXPECT_EQ(GetBodyguardStat11(1), 2);
  EXPECT_EQ(GetBodyguardStat10(1), 3);
  EXPECT_EQ(GetBodyguardStat1(1), 1);
  EXPECT_EQ(GetBodyguardStat9(1), 9);

  // Slot i holds i + 1, so the copied slot 7 must read 8.
  for (int i = 0; i < 8; ++i) SetPlayerItemSlot(0, i, i + 1);
  SetPlayerGrowthLevel(12, 0, 5);
  StoreOfficerResults(0, 2, {100, 110, 50, 60}, 777, 9);
  EXPECT_EQ(GetOfficerItemSlot(2, 7), 8);
  std::uint8_t row[46];
  GetOfficerAffinityRow(2, row);
  EXPECT_EQ(row[5], GetPlayerGrowthLevel(0, 5));
  EXPECT_EQ(GetOfficerStat1(2), 100);
  EXPECT_EQ(GetOfficerStat4(2), 60);
  EXPECT_EQ(GetOfficerMerit(2), 777u);
  EXPECT_EQ(GetOfficerStat7(2), 9);
}

TEST(StageResultDisplay, BlinkAndTime) {
  EXPECT_EQ(StageResultBlinkAlpha(0), 64);
  EXPECT_EQ(StageResultBlinkAlpha(8), 96);
  EXPECT_EQ(StageResultBlinkAlpha(16), 128);
  // The falling half of the wave mirrors the rising one: frame 24 is 8 from the end, so it matches
  // frame 8.
  EXPECT_EQ(StageResultBlinkAlpha(24), 96);
  EXPECT_EQ(StageResultBlinkAlpha(32), 64);
  const StageTime t = SplitStageTime(3600 * 12 + 60 * 5 + 30);
  EXPECT_EQ(t.minutes, 12);
  EXPECT_EQ(t.seconds, 5);
  EXPECT_EQ(t.hundredths, 50);
  // 59 * 100 / 60 is 98.3, cut to 98.
  EXPECT_EQ(SplitStageTime(59).hundredths, 98);
}

}  // namespace
