/*
 * Checks the bodyguard set-ups against a real placement and a table of 60 plain unit-type rows,
 * along with the player table, unit life and suspend data that depend on them. Each test starts
 * from the fixture's reset; those that need units install the placement first and then run
 * InitPlayerBattleRecords, which ends by building the bodyguard set-ups. The expected numbers
 * follow from a few deliberately out-of-range inputs in StartStoryBattle, so changing one there
 * shifts checks in several tests. Later blocks of a test often build on state left by earlier
 * ones, so their order matters.
 */
#include "battle/state/player_guards.h"
#include "battle/state/resume_marker.h"
#include "battle/units/guard_orders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/campaign_result_store.h"
#include "battle/state/character_brains.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_type_test_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/unit_setup.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

// The set-ups, player records, session and flags are globals, so the fixture resets them both
// before and after each test; otherwise one test's battle would leak into the next.
class PlayerGuards : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    Reset();
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    ClearStandIns();
    ResetBattleSession();
    SetBattleResumePending(false);
    BeginCampaignRecord(8);
    ResetSaveData();
    ResetUnitsBattleState();
    g_BattleFlags = 0;
    // A fixed seed makes random draws during a test repeat from run to run.
    GameSrand(1);
  }

  // Ten slots on side 0 (the last seven reserved), three on side 1.
  void InstallPlacement() {
    placement_testing::Side s0, s1;
    for (int i = 0; i < 10; ++i) s0.Add(i < 3 ? -1 : 0, 10 + i);
    for (int i = 0; i < 3; ++i) s1.Add(-1, 20 + i);
    ASSERT_TRUE(section.Install(s0, s1));
  }

  // Two players in a split-screen story battle: team 1 (rank 20) and team 2 (rank 1).
  void StartStoryBattle() {
    // Call InstallPlacement first: InitPlayerBattleRecords at the end assigns slots and writes
    // into the placement.
    g_BattleFlags = BATTLE_SPLIT_SCREEN;
    SetBattleModeKind(4);
    // Several values are out of range on purpose: count 9 must come back as 8, soldier type 7 as 4
    // and colour 9 as 6.
    const int teams[2] = {1, 2}, counts[2] = {3, 9}, types[2] = {7, 1}, colours[2] = {9, 2};
    for (int p = 0; p < 2; ++p) {
      SetPlayerSlot(p, 2 + p, 0);
      SetPlayerSlotGuard(p, teams[p], counts[p], types[p], colours[p]);
    }
    g_SaveData.teams[1].type = 2;
    SetBodyguardStat1(1, 60);
    SetBodyguardStat3(1, 80);
    SetBodyguardStat4(1, 70);
    g_SaveData.teams[1].stats[9] = 20;  // the save keeps the rank uncapped
    SetBodyguardTeamExp(1, 3500);
    g_SaveData.teams[2].type = 7;  // past the types
    g_SaveData.teams[2].stats[9] = 1;
    SetBodyguardTeamExp(2, 9999);
    InitPlayerBattleRecords();
  }

  // The table is a member, so the rows exist before SetUp runs and last until after TearDown.
  unit_type_testing::TestUnitTypeTable table{unit_type_testing::PlainRows(60)};
  placement_testing::Section section;
};

TEST_F(PlayerGuards, CountsMembersAndPicks) {
  SetPlayerGuardCount(0, 3);
  // Three members leave bits 0 to 2 clear and set bits 3 to 7, the members that never took part:
  // 0xF8.
  EXPECT_EQ(GetPlayerGuardSetup(0).absentBits, 0xF8);
  EXPECT_EQ(GetPlayerGuardCount(0), 3);
  EXPECT_EQ(GetPlayerGuardsAlive(0), 3);
  MarkPlayerGuardDefeated(0, 1);
  EXPECT_EQ(GetPlayerGuardsAlive(0), 2);
  EXPECT_FALSE(IsPlayerGuardMemberPresent(0, 1));
  EXPECT_TRUE(IsPlayerGuardMemberPresent(0, 2));

  // Members 0 and 5 present: each comes from the generator's next draw.
  PlayerGuardSetup& r = GetPlayerGuardSetup(1);
  r.alive = 2;
  // 0x21 has bits 0 and 5 set, so its complement marks the other six as absent. It must agree with
  // alive = 2, set by hand just above.
  r.absentBits = static_cast<std::uint8_t>(~0x21u);
  std::set<int> seen;
  // Seeding twice with the same value replays the draw: the first pass works out the answer, the
  // second lets the picker use it. The draw modulo the two living members is the position among
  // those present, so an odd draw means member 5, not member 1.
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    GameSrand(seed);
    const int want = GameRand() % 2 ? 5 : 0;
    GameSrand(seed);
    const int got = PickRandomPlayerGuardMember(1);
    EXPECT_EQ(got, want);
    seen.insert(got);
  }
  // Guards against a picker that matches on one side only: over the 40 seeds both members must
  // have turned up.
  EXPECT_EQ(seen, (std::set<int>{0, 5}));
  r.alive = 0;
  EXPECT_EQ(PickRandomPlayerGuardMember(1), kNoGuardMember);
  // Counted alive but every bit absent (a restored set-up): still nobody.
  r.alive = 3;
  r.absentBits = 0xFF;
  EXPECT_EQ(PickRandomPlayerGuardMember(1), kNoGuardMember);

  // Two knock-outs from 9998 show that the count stops at 9999 instead of going on to 10000.
  r.koCount = 9998;
  AddPlayerGuardKo(1);
  AddPlayerGuardKo(1);
  EXPECT_EQ(GetPlayerGuardKoCount(1), 9999);
  r.team = 3;
  // Names lie in blocks of eight per team from 356: team 3, member 7 gives 387.
  EXPECT_EQ(GetPlayerGuardMemberNameId(1, 7), 356 + 24 + 7);
}

TEST_F(PlayerGuards, VersusAndChallengeHaveNone) {
  InstallPlacement();
  // 6 is versus and 7 is challenge. Player 0 asks for four members here, yet the set-up must still
  // end with no unit and a count of 0.
  for (int mode : {6, 7}) {
    SetBattleModeKind(mode);
    SetPlayerSlot(0, 1, 0);
    SetPlayerSlot(1, 2, 0);
    SetPlayerSlotGuard(0, 0, 4, 0, 0);
    SetPlayerSlotGuard(1, 0, 0, 0, 0);
    InitPlayerBattleRecords();
    EXPECT_EQ(g_PlayerCount, 2);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(GetPlayerGuardUnitIndex(p), 255);
      EXPECT_EQ(GetPlayerGuardCount(p), 0);
    }
  }
}

TEST_F(PlayerGuards, SetUpFromTheCampaignSlotAndTheTeam) {
  InstallPlacement();
  StartStoryBattle();
  ASSERT_EQ(g_PlayerCount, 2);
  // The set-up, the placement slot and the save data hold overlapping values; for both players
  // they must agree once initialisation is done.
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const int slot = GetPlayerGuardUnitIndex(p);
    EXPECT_EQ(slot, GetPlayerGuardSlot(p));
    EXPECT_EQ(GetPlacementLeaderUnitType(0, slot), GetPlayerGuardUnitTypeRow(p));
    EXPECT_EQ(GetPlacementParentUnit(0, slot), GetPlayerUnitIndex(p));
    EXPECT_EQ(GetPlacementMemberCount(0, slot), GetPlayerGuardsAlive(p));
    EXPECT_EQ(GetPlacementBaseLife(0, slot), GetPlayerGuardBaseLife(p));
    EXPECT_EQ(GetPlacementKind(0, slot), GetPlayerGuardPlacementKind(p));
    EXPECT_EQ(GetPlayerGuardSetup(p).tier, GetBodyguardTeamTier(GetPlayerGuardTeam(p)));
    EXPECT_EQ(GetPlayerGuardWeapon(p), GetBodyguardTeamTierValue(GetPlayerGuardTeam(p)));
  }
  const PlayerGuardSetup& a = GetPlayerGuardSetup(0);
  EXPECT_EQ(a.team, 1);
  EXPECT_EQ(a.soldierType, 4) << "type 7 is past the tables";
  EXPECT_EQ(a.colourChoice, 6);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(a.absentBits, 0xF8);
  EXPECT_EQ(GetPlayerGuardBaseLife(0), 60);
  EXPECT_EQ(GetPlayerGuardAttack(0), 80);
  EXPECT_EQ(GetPlayerGuardDefence(0), 70);
  // The set-up copies the rank as 20; the limit of 8 is applied when the level is worked out, not
  // when the stat is stored.
  EXPECT_EQ(a.stats[9], 20);
  EXPECT_EQ(GetPlayerGuardLevel(0), 13) << "rank 20 reads as 8";
  EXPECT_EQ(GetPlayerGuardItemKind(0), 3);
  EXPECT_EQ(GetPlayerGuardOfficerNo(0), 48);
  EXPECT_EQ(GetPlayerGuardBehaviour(0), 4);
  EXPECT_EQ(GetPlayerGuardPlacementKind(0), 3);
  EXPECT_EQ(GetPlayerGuardModel(0), 45) << "the type is set while the rank is still 0";
  EXPECT_EQ(GetPlayerGuardVoiceSet(0), std::vector<int>({50, 51, 54, 44})[a.tier]);
  // A fixed colour is the choice less one: 9 was limited to 6, giving 5, and the second player's
  // choice 2 gives 1 below.
  EXPECT_EQ(GetPlayerGuardRowColour(0), 5);

  const PlayerGuardSetup& b = GetPlayerGuardSetup(1);
  EXPECT_EQ(b.count, 8);
  EXPECT_EQ(b.absentBits, 0);
  EXPECT_EQ(GetPlayerGuardModel(1), 50);
  EXPECT_EQ(GetPlayerGuardLevel(1), 9);
  EXPECT_EQ(GetPlayerGuardItemKind(1), 0);
  EXPECT_EQ(GetPlayerGuardVoiceSet(1), 44) << "tier + 4 x type 4 is past the table";
  EXPECT_EQ(GetPlayerGuardRowColour(1), 1);
  // Item 26 in slot 5 lifts the level from 9 to 13 once the stats are refreshed.
  SetPlayerItemSlot(1, 5, 26);
  RefreshPlayerGuardStats(1);
  EXPECT_EQ(GetPlayerGuardLevel(1), 13);
  EXPECT_EQ(FindPlayerByGuardUnit(GetPlayerGuardSlot(1)), 1);
  // Unit 0 is neither player's bodyguard unit, so the answer is 2, one past the last player.
  EXPECT_EQ(FindPlayerByGuardUnit(0), 2);

  // Choice 0: the colour of the player's army group.
  SetPlayerGuardColour(0, 0);
  ArmyGroup& g = *GetArmyGroup(0, 3);
  g.flags = kGroupInUse;
  // The group is matched through the root of the player's unit, so the root is looked up here
  // rather than assumed to be the unit itself.
  g.rootUnit = static_cast<std::uint8_t>(FindPlacementRoot(0, GetPlayerUnitIndex(0)));
  g.colour = 4;
  EXPECT_EQ(GetPlayerGuardRowColour(0), 4);

  // The refresh writes the row byte for byte and the placement's life, members and kind.
  MarkPlayerGuardDefeated(0, 0);
  RefreshAllPlayerGuards();
  const UnitTypeRecord* row = GetUnitTypeRecord(GetPlayerGuardUnitTypeRow(0));
  EXPECT_EQ(row->weapon, GetPlayerGuardWeapon(0));
  EXPECT_EQ(row->colour, 4);
  EXPECT_EQ(row->modelId, 45);
  EXPECT_EQ(row->attack, 80);
  EXPECT_EQ(row->baseLevel, 13);
  EXPECT_EQ(GetPlacementMemberCount(0, GetPlayerGuardUnitIndex(0)), 2);

  // The preview replaces the whole set-up of player 1, and b sees it because it is a reference.
  // Two members leave bits 0 and 1 clear: 0xFC.
  SetPlayerGuardTeamPreview(1, 0);
  EXPECT_EQ(b.team, 0);
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(b.absentBits, 0xFC);
  EXPECT_EQ(b.officerNo, 44);
  EXPECT_EQ(b.placementKind, 1);
}

TEST_F(PlayerGuards, TheTableAndTheUnitsLife) {
  InstallPlacement();
  StartStoryBattle();
  // Split screen was needed to set up two players; dropping the flag afterwards leaves player 2's
  // unit in the table but no longer counted as a player's.
  g_BattleFlags = 0;
  UnitRecord* mine = GetUnitRecord(0, GetPlayerUnitIndex(0));
  UnitRecord* second = GetUnitRecord(0, GetPlayerUnitIndex(1));
  UnitRecord* guard = GetUnitRecord(0, GetPlayerGuardUnitIndex(0));
  SetPlayerUnit(0, mine);
  SetPlayerUnit(1, second);
  SetPlayerGuardUnit(0, guard);
  EXPECT_TRUE(IsPlayerUnit(mine));
  EXPECT_FALSE(IsPlayerUnit(second)) << "player 2 counts only in split screen";
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  EXPECT_TRUE(IsPlayerUnit(second));

  // A player's unit: the placement's base life and attack; a bodyguard unit: c x alive.
  mine->memberCount = 3;
  ComputeUnitLife(mine);
  EXPECT_EQ(mine->totalLife, GetPlacementBaseLife(0, mine->index));
  EXPECT_EQ(ComputeUnitAttack(0, mine->index, 0), GetPlacementAttack(0, mine->index));
  ComputeUnitLife(guard);
  EXPECT_EQ(guard->leaderLife, 60);
  EXPECT_EQ(guard->totalLife, 60 * 3);
  EXPECT_EQ(ComputeUnitAttack(0, guard->index, 0), 80);

  EXPECT_TRUE(IsPlayerGuardUnit(guard));
  EXPECT_TRUE(IsActiveGuardUnit(guard));
  // With no members left the unit still belongs to the player but is no longer active; the two
  // queries differ just here.
  SetPlayerGuardCount(0, 0);
  EXPECT_TRUE(IsPlayerGuardUnit(guard));
  EXPECT_FALSE(IsActiveGuardUnit(guard));
  // Mask 2 leaves player 1 alone active, so player 0's bodyguard unit stops counting even though
  // the table still points at it.
  g_ActivePlayerMask = 2;
  EXPECT_FALSE(IsPlayerGuardUnit(guard));

  CharacterBrain* brain = GetCharacterBrain(4);
  brain->position[0] = 1200;
  brain->position[1] = -300;
  SetPlayerBrain(1, brain);
  float at[2];
  GetPlayerPosition(1, at);
  EXPECT_EQ(at[0], 1200);
  EXPECT_EQ(at[1], -300);
  EXPECT_EQ(GetPlayerBrainPositionPtr(0), nullptr);
  mine->heading = 1.5f;
  EXPECT_EQ(GetPlayerUnitHeading(0), 1.5f);

  // A character of the bodyguard unit is named after the team's member.
  brain->unit = guard;
  brain->memberNo = 2;
  EXPECT_EQ(GetGuardCharacterNameId(4), 356 + 8 * 1 + 2);
  brain->unit = mine;
  EXPECT_EQ(GetGuardCharacterNameId(4), -1);
}

TEST_F(PlayerGuards, TheSuspendPairRoundTripsAndIsChecked) {
  InstallPlacement();
  StartStoryBattle();
  // The 0xEE filler shows up any write outside the 64 bytes: the bytes just before and just after
  // the pair must keep it.
  std::vector<std::uint8_t> block(11584, 0xEE);
  SavePlayerGuardSetup(block.data());
  EXPECT_EQ(block[kPlayerGuardsSaveOffset - 1], 0xEE);
  EXPECT_EQ(block[kPlayerGuardsSaveOffset + 64], 0xEE);
  EXPECT_EQ(0, std::memcmp(block.data() + kPlayerGuardsSaveOffset, &GetPlayerGuardSetup(0), 32));
  EXPECT_EQ(0,
            std::memcmp(block.data() + kPlayerGuardsSaveOffset + 32, &GetPlayerGuardSetup(1), 32));
  // The save record's suspend query reads the same place.
  static_assert(kPlayerGuardsSaveOffset == kSessionGuardSetups);

  // A copy, not a reference, since the reset below wipes the live set-up. Without that reset a
  // restore that did nothing would pass.
  const PlayerGuardSetup before = GetPlayerGuardSetup(1);
  ResetPlayerGuardSetups();
  RestorePlayerGuardSetup(block.data());
  EXPECT_EQ(0, std::memcmp(&before, &GetPlayerGuardSetup(1), 32));

  std::uint8_t* bad = block.data() + kPlayerGuardsSaveOffset;
  // With every byte 0xFF each field is beyond its limit, so the checks below read out the limits
  // themselves. Unit 255 stays, since it means no unit.
  std::memset(bad, 0xFF, 32);
  RestorePlayerGuardSetup(block.data());
  // r refers to the live set-up, so it also shows the results of the two later restores.
  const PlayerGuardSetup& r = GetPlayerGuardSetup(0);
  EXPECT_EQ(r.unitIndex, 255);
  EXPECT_EQ(r.team, 3);
  EXPECT_EQ(r.soldierType, 4);
  EXPECT_EQ(r.colourChoice, 6);
  EXPECT_EQ(r.count, 8);
  EXPECT_EQ(r.alive, 8);
  EXPECT_EQ(r.koCount, 9999);
  EXPECT_EQ(r.stats[0], 240);
  EXPECT_EQ(r.stats[2], 115);
  EXPECT_EQ(r.stats[9], 8);
  EXPECT_EQ(GetPlayerGuardMemberNameId(0, 7), 356 + 24 + 7);
  // Ten slots allow units 0 to 9: 10 turns into 255, while 9 is kept.
  bad[0] = 10;  // past side 0's ten slots
  RestorePlayerGuardSetup(block.data());
  EXPECT_EQ(r.unitIndex, 255);
  bad[0] = 9;
  RestorePlayerGuardSetup(block.data());
  EXPECT_EQ(r.unitIndex, 9);
}

}  // namespace
