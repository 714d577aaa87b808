// The save record's accessors: caps, ranks, levels, tiers, edit officers, affinity rows,
// bodyguard names and the versus base values.
#include "save/save_record_accessors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/random_numbers.h"
#include "save/save_record.h"

namespace {

// The accessors work on the global g_SaveData, so each test starts from a full reset and may count
// on the defaults: no merit, team 3 of type 1, items not owned. Nothing is restored afterwards; a
// test elsewhere that needs the defaults has to reset them itself.
class SaveAccessorsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSaveData(); }
};

TEST_F(SaveAccessorsTest, SettersStoreTheirCaps) {
  // One row per setter and getter pair of the same plain signature. Merit is tested apart because
  // its getter returns std::uint32_t and does not fit the pointer type, and item slots because
  // they take a second index.
  struct Case {
    const char* name;
    void (*set)(int, int);
    int (*get)(int);
    int cap;
  } cases[] = {
      {"stat1", SetOfficerStat1, GetOfficerStat1, 240},
      {"stat2", SetOfficerStat2, GetOfficerStat2, 240},
      {"stat3", SetOfficerStat3, GetOfficerStat3, 150},
      {"stat4", SetOfficerStat4, GetOfficerStat4, 210},
      {"stat7", SetOfficerStat7, GetOfficerStat7, 46},
      {"guard1", SetBodyguardStat1, GetBodyguardStat1, 240},
      {"guard2", SetBodyguardStat2, GetBodyguardStat2, 240},
      {"guard3", SetBodyguardStat3, GetBodyguardStat3, 115},
      {"guard4", SetBodyguardStat4, GetBodyguardStat4, 100},
      {"guard5", SetBodyguardStat5, GetBodyguardStat5, 70},
      {"guard6", SetBodyguardStat6, GetBodyguardStat6, 70},
      {"guard7", SetBodyguardStat7, GetBodyguardStat7, 140},
      {"guard8", SetBodyguardStat8, GetBodyguardStat8, 100},
      {"guard9", SetBodyguardStat9, GetBodyguardStat9, 150},
      {"guard11", SetBodyguardStat11, GetBodyguardStat11, 19},
      {"kingdom progress", SetKingdomProgress, GetKingdomProgress, 255},
      {"team exp", SetBodyguardTeamExp, GetBodyguardTeamExp, 9999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Index 3 is valid for officers, teams and kingdoms alike, so one index serves the whole
    // table. One below the cap must come back unchanged, one above must come back as the cap:
    // kingdom progress 254 stays 254, and 256 gives 255 where a plain byte store would wrap to 0.
    c.set(3, c.cap - 1);
    EXPECT_EQ(c.get(3), c.cap - 1);
    c.set(3, c.cap + 1);
    EXPECT_EQ(c.get(3), c.cap);
  }
  // Stat 10 has no cap; officer experience neither (a 16-bit field).
  SetBodyguardStat10(1, 250);
  EXPECT_EQ(GetBodyguardStat10(1), 250);
  // Entry 46 is the last one, one more than there are officers. 40000 lies above 32767, so it
  // survives only if the field is read back unsigned.
  SetOfficerExp(46, 40000);
  EXPECT_EQ(GetOfficerExp(46), 40000);
  SetOfficerItemSlot(2, 7, 40);
  // Items end at 31, so the cap 32 is also the value of an empty slot: a number that is too large
  // empties the slot.
  EXPECT_EQ(GetOfficerItemSlot(2, 7), 32);
  SetOfficerItemSlot(2, 7, 5);
  EXPECT_EQ(GetOfficerItemSlot(2, 7), 5);
  SetOfficerMerit(4, 150000);
  EXPECT_EQ(GetOfficerMerit(4), 99999u);
  SetOfficerUnlocked(4, 7);
  // Read from the field itself, because the bool of IsOfficerUnlocked would look the same for a
  // stored 7 as for the expected 1.
  EXPECT_EQ(g_SaveData.officers[4].available, 1);
}

TEST_F(SaveAccessorsTest, MeritRanksAndWeaponLevels) {
  // The points come in pairs around a threshold, such as 999 and 1000 or 59999 and 60000. 99999,
  // the most merit a record can hold, is still rank 16, and negative points give rank 0.
  struct Case {
    std::int64_t points;
    int rank;
  } cases[] = {{0, 0},      {999, 0},    {1000, 1},   {3999, 2},   {4000, 3},   {16000, 8},
               {47999, 14}, {48000, 15}, {59999, 15}, {60000, 16}, {99999, 16}, {-5, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetMeritRank(c.points), c.rank) << c.points;

  // Weapon level 6 with merit rank 16: 6 + 3, shown as 8.
  g_SaveData.officers[9].weaponLevel = 6;
  SetOfficerMerit(9, 60000);
  EXPECT_EQ(GetOfficerMeritRank(9), 16);
  EXPECT_EQ(GetOfficerWeaponLevel(9, true), 8);
  EXPECT_EQ(GetOfficerWeaponLevel(9, false), 6);
  SetOfficerMerit(9, 8000);  // rank 5: bonus 1
  // 6 + 1 stays under the limit of 8, so this case shows the bonus itself, which the clamped case
  // above cannot.
  EXPECT_EQ(GetOfficerWeaponLevel(9, true), 7);
  g_SaveData.officers[9].weaponLevel = 200;
  EXPECT_EQ(GetOfficerWeaponLevel(9, false), 8);

  // Officer 9 still has the 8000 points set above, so this is his value for rank 5.
  EXPECT_EQ(GetOfficerMeritRankValue(9), 2);
  EXPECT_EQ(GetMeritRankValue(3, 16), 6);
  EXPECT_EQ(GetMeritRankValue(43, 16), 1);
  EXPECT_EQ(GetOfficerMeritRankValue(44), 1);
  EXPECT_EQ(GetWeaponLevelBonus(9), 2);

  // Titles: drawn from the rank's list by the C runtime generator; officer 27 at rank 16 has 0.
  EXPECT_EQ(PickRandomOfficerTitle(27, 16), 0);
  EXPECT_EQ(PickRandomOfficerTitle(26, 16), 1);
  // Seeding twice with the same number lets the test foresee the title: it takes the first draw
  // itself, seeds again, and expects 44 minus that draw modulo 4, so one of 41 to 44. A draw
  // between the second seeding and the call would break the match.
  GameSrand(1);
  const int draw = GameRand();
  GameSrand(1);
  EXPECT_EQ(PickRandomOfficerTitle(0, 2), 44 - draw % 4);
  EXPECT_EQ(PickRandomOfficerTitle(0, 0), 46);
}

TEST_F(SaveAccessorsTest, OfficerIdentityAndKingdoms) {
  EXPECT_EQ(GetOfficerModelNo(17), 17);
  EXPECT_EQ(GetOfficerNameId(17), 17);
  EXPECT_EQ(GetOfficerModelNo(43), 42);  // byte 4 of the identity preset
  // Officer 43 is edit slot 1, and name ids of edit officers start at 352, hence 352 + 1.
  EXPECT_EQ(GetOfficerNameId(43), 353);
  EXPECT_EQ(GetOfficerKingdom(35), 7);
  EXPECT_EQ(GetOfficerKingdom(42), 8);
  // Officer 22 (mask 81) belongs to kingdoms 0, 4 and 6; edit officers to all.
  std::vector<int> kingdoms;
  // Bit k of the mask stands for kingdom k: 81 = 1 + 16 + 64, which sets bits 0, 4 and 6.
  for (int k = 0; k < 8; ++k)
    if (IsOfficerOfKingdom(k, 22)) kingdoms.push_back(k);
  EXPECT_EQ(kingdoms, (std::vector<int>{0, 4, 6}));
  EXPECT_TRUE(IsOfficerOfKingdom(7, 45));
  EXPECT_EQ(GetOfficerStat5(12), 12);
  EXPECT_EQ(GetOfficerByte20(10), 63);
}

TEST_F(SaveAccessorsTest, ItemsAndExperience) {
  SetItemLevel(20, 5);
  // The cap of kind 2 is 0, so the 5 is stored as 0. The item still counts as owned, since not
  // owned is 255 and not 0.
  EXPECT_EQ(GetItemLevel(20), 0);  // kind 2
  EXPECT_TRUE(IsItemOwned(20));
  SetItemLevel(0, 25);
  EXPECT_EQ(GetItemLevel(0), 19);
  SetItemLevel(15, 9);
  EXPECT_EQ(GetItemLevel(15), 3);
  EXPECT_FALSE(IsItemOwned(31));
  EXPECT_EQ(GetItemKind(12), 0);
  EXPECT_EQ(GetItemKind(13), 1);
  EXPECT_EQ(GetItemKind(23), 2);
  EXPECT_EQ(GetItemKind(24), 3);

  // Level n starts at 1000 * n * (n + 1) / 2 up to level 8: 1000, 3000, and so on to 36000. Level
  // 8 is the single value 36000, and 36001 is already level 9. Both have no next level and give
  // -1.
  struct Case {
    int exp, level, toNext;
  } cases[] = {{0, 0, 1000},  {999, 0, 1},    {1000, 1, 2000}, {27999, 6, 1},
               {35999, 7, 1}, {36000, 8, -1}, {36001, 9, -1},  {65535, 9, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetOfficerLevelForExp(c.exp), c.level) << c.exp;
    EXPECT_EQ(GetExpToNextLevelForExp(c.exp), c.toNext) << c.exp;
  }
  SetOfficerExp(5, 21000);
  EXPECT_EQ(GetOfficerLevel(5), 6);
  EXPECT_EQ(GetOfficerLevelTier(5), 2);
  // 21000 is the first point of level 6 and level 7 starts at 28000, so the whole span of 7000 is
  // left.
  EXPECT_EQ(GetOfficerExpToNextLevel(5), 7000);
  EXPECT_EQ(GetOfficerLevelTierForLevel(9), 3);
  EXPECT_EQ(GetOfficerLevelSpan(0), 1000);
  EXPECT_EQ(GetOfficerLevelSpan(7), 8000);
  EXPECT_EQ(GetOfficerLevelSpan(8), 1);
}

TEST_F(SaveAccessorsTest, BodyguardSizesTiersAndNames) {
  // The size does not grow by one per 500 points throughout: 2999 still gives 6, where 2 + 2999 /
  // 500 would give 7. The tier moves at 1500, 3000 and 4500, so a team already at its full 8
  // members can still gain a tier.
  struct Case {
    int exp, size, tier;
  } cases[] = {{0, 2, 0},    {499, 2, 0},  {500, 3, 0},  {1499, 4, 0}, {1500, 5, 1},
               {2999, 6, 1}, {3000, 7, 2}, {4000, 8, 2}, {4499, 8, 2}, {4500, 8, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetBodyguardTeamSizeForExp(c.exp), c.size) << c.exp;
    EXPECT_EQ(GetBodyguardTierForExp(c.exp), c.tier) << c.exp;
  }
  EXPECT_FALSE(HasBodyguardExp(999, 1));
  EXPECT_TRUE(HasBodyguardExp(1000, 1));
  EXPECT_FALSE(HasBodyguardExp(1999, 2));
  EXPECT_TRUE(HasBodyguardExp(3000, 4));
  // Kind 3 holds with no experience at all, so the kinds are not ordered by how much they need.
  EXPECT_TRUE(HasBodyguardExp(0, 3));
  EXPECT_EQ(GetBodyguardTierValue(0, 4500), 45);
  EXPECT_EQ(GetBodyguardTierValue(4, 0), 54);

  SetBodyguardTeamExp(3, 3200);  // team 3 is of type 1
  EXPECT_EQ(GetBodyguardTeamSize(3), 7);
  EXPECT_EQ(GetBodyguardTeamTier(3), 2);
  // The team's type picks the value row and its experience the tier: type 1 with 3200 points is
  // tier 2, giving 50.
  EXPECT_EQ(GetBodyguardTeamTierValue(3), 50);
  EXPECT_TRUE(HasBodyguardTeamExp(3, 4));
  // The index counts from 0, so 8 is the ninth stat.
  EXPECT_EQ(GetBodyguardDefaultStat(8), 120);

  // A member name keeps at most 8 bytes and its NUL.
  SetBodyguardMemberName(1, 7, "ABCDEFGHIJ");
  EXPECT_EQ(std::memcmp(GetBodyguardMemberName(1, 7), "ABCDEFGH\0", 9), 0);
  SetBodyguardMemberName(1, 7, "Z");
  // All 9 bytes are compared, because a shorter name must also clear what the longer one left
  // behind the NUL; a string comparison would miss leftovers.
  EXPECT_EQ(std::memcmp(GetBodyguardMemberName(1, 7), "Z\0\0\0\0\0\0\0\0", 9), 0);
  EXPECT_EQ(GetBodyguardMemberName(2, 3), g_SaveData.teams[2].memberNames[3]);
  EXPECT_EQ(GetBodyguardTeamType(3), 1);
}

TEST_F(SaveAccessorsTest, EditOfficersAndVersusValues) {
  EditOfficerRecord rec{};
  // The pattern leaves the name without a NUL, and the flag and name id are then given values that
  // the store has to replace.
  std::memset(&rec, 0x21, sizeof rec);
  rec.stats.available = 0;
  rec.identity.nameId = 999;
  StoreEditOfficer(2, &rec);
  const EditOfficerRecord& slot = *GetEditOfficerSlot(2);
  EXPECT_EQ(slot.stats.available, 1);
  EXPECT_EQ(slot.identity.nameId, 354);
  EXPECT_EQ(GetEditOfficerPart(2, 3), 0x21);
  EXPECT_EQ(GetEditOfficerIdentity(2)->baseOfficer, 0x21);
  // Officer record 42 + 2 matches the slot as stored, with the flag already 1, and not the
  // caller's record, whose flag is 0.
  EXPECT_EQ(std::memcmp(&g_SaveData.officers[44], &slot.stats, 24), 0);
  EXPECT_EQ(GetEditOfficerName(2), g_SaveData.editOfficers[2].name);
  EXPECT_EQ(std::strlen(GetEditOfficerName(2)), 8u);

  // Versus: officers 0..41 from their default rows, whatever the progress.
  SetOfficerStat2(3, 10);
  EXPECT_EQ(GetVersusOfficerStat2(3), 155);
  EXPECT_EQ(GetVersusOfficerStat7(3), 46);
  // An edit officer in use gives its own values, one not in use the edit default.
  EXPECT_EQ(GetVersusOfficerStat2(44), 0x21);
  // Clears the flag in the officer record alone; the copy in the edit slot still says 1. The
  // default 165 that follows shows that the officer record's flag decides.
  g_SaveData.officers[44].available = 0;
  EXPECT_EQ(GetVersusOfficerStat2(44), 165);
  const int unused[6] = {GetVersusOfficerStat1(45), GetVersusOfficerStat2(45),
                         GetVersusOfficerStat3(45), GetVersusOfficerStat4(45),
                         GetVersusOfficerStat5(45), GetVersusOfficerStat7(45)};
  EXPECT_EQ(std::vector<int>(unused, unused + 6), (std::vector<int>{150, 165, 50, 50, 44, 46}));

  // The preset rows: stat blocks end 0 0 1 0, identities start with name id 352.
  EXPECT_EQ(GetEditStatPresetRow(1, 3)[5], 43);
  EXPECT_EQ(GetEditStatPresetRow(1, 3)[8], 32);
  EXPECT_EQ(GetEditStatPresetRow(1, 3)[22], 1);
  EXPECT_EQ(GetEditIdentityPresetRow(1, 3)[14], 135);
  // 96 is the low byte of 352 (256 + 96).
  EXPECT_EQ(GetEditIdentityPresetRow(0, 2)[0], 96);
}

TEST_F(SaveAccessorsTest, AffinityRowsAndRankings) {
  std::uint8_t row[46];
  GetOfficerAffinityRow(43, row);
  EXPECT_EQ(std::vector<std::uint8_t>(row, row + 46), std::vector<std::uint8_t>(46, 8));

  std::uint8_t in[46];
  // The values run from 100 to 145, all different, so a byte stored for the wrong pair shows. The
  // last four belong to edit officers and are dropped.
  for (int i = 0; i < 46; ++i) in[i] = std::uint8_t(100 + i);
  SetOfficerAffinityRow(7, in);
  GetOfficerAffinityRow(7, row);
  for (int i = 0; i < 42; ++i) EXPECT_EQ(row[i], 100 + i);
  for (int i = 42; i < 46; ++i) EXPECT_EQ(row[i], 8);
  // The triangle holds each pair once: officer 20's row sees the same byte.
  GetOfficerAffinityRow(20, row);
  EXPECT_EQ(row[7], 120);
  // The last pair (41, 41) is the table's last byte.
  EXPECT_EQ(&g_SaveData.affinity[902], GetAffinityTable() + 902);
  GetOfficerAffinityRow(41, row);
  EXPECT_EQ(row[41], g_SaveData.affinity[902]);

  SetChallengeRankEntry(3, 9, 41, 123456);
  EXPECT_EQ(GetChallengeRankOfficer(3, 9), 41);
  EXPECT_EQ(GetChallengeRankScore(3, 9), 123456u);
  EXPECT_EQ(g_SaveData.rankings.scores[3][9], 123456u);
  // Course 1 keeps its default, so the write to course 3 did not spill into it.
  EXPECT_EQ(GetChallengeRankScore(1, 0), 25200u);
}

}  // namespace
