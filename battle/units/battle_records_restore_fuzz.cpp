// libFuzzer target: the players' battle records, bodyguard set-ups and army groups restored
// from a suspend block, then the scores, a bodyguard refresh, the unit lists and 600 group
// updates with contacts and falls. Bytes 0..3 hold the battle's settings; with the top bit of
// byte 0 set the rest is the block's three parts raw (from its offset 1064), else it patches a
// block saved from a sample battle (triples of a 16-bit position and a byte). Every restored
// index must stay inside its table, morale inside 1..899, and the main heap be given back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/guard_orders.h"
#include "battle/units/unit_setup.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"

namespace {

constexpr std::size_t kSessionBytes = 11584;
// The fuzzed bytes stay between kFirst and kEnd, the span from the player records to the end of
// the army groups; the rest of the block remains as saved or zero.
constexpr std::size_t kFirst = kPlayerRecordsSaveOffset;
constexpr std::size_t kEnd = kArmyGroupsSaveOffset + kArmyGroupsSaveBytes;

// Aborting is what makes libFuzzer keep the input as a failure, so the reason is printed before
// it.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "battle_records_restore_fuzz: %s\n", what);
  std::abort();
}

// Side 0: twelve slots in three groups (the last seven reserved), side 1: six in two.
void MakeSides(placement_testing::Side& s0, placement_testing::Side& s1) {
  s0.Add(-1, 10, 1, 0, 40);
  s0.Add(0, 11);
  s0.Add(-1, 12, 2, 1, 20);
  s0.Add(4, 12);
  s0.Add(2, 12);
  // Slot 5 gets -1 like the heads of the first two groups. After it the odd slots pass 5 and the
  // even ones 2.
  for (int i = 5; i < 12; ++i) s0.Add(i == 5 ? -1 : i % 2 ? 5 : 2, 13 + i % 3, i == 5 ? 6 : 2);
  s1.Add(-1, 20, 1, 0, 39);
  s1.Add(0, 20);
  s1.Add(-1, 21, 2, 4, 60);
  s1.Add(2, 21);
  s1.Add(3, 22, 7);
  s1.Add(2, 21);
}

// Holds the restored tables to their ranges. It runs right after the restore and again after each
// group update, so a bad value is caught close to the step that produced it.
void CheckState() {
  for (int p = 0; p < 2; ++p) {
    const PlayerBattleRecord& r = GetPlayerBattleRecord(p);
    Require(r.side <= 1 && r.officerId <= 45 && r.kingdom <= 8, "a record index out of range");
    // 255 means no unit and is accepted beside a real index, here and in the group checks below.
    Require(r.unitIndex == 255 || r.unitIndex < GetPlacementUnitCount(r.side), "a record unit");
    const PlayerGuardSetup& g = GetPlayerGuardSetup(p);
    // Bodyguard units are looked up on side 0, so that side's count is their bound.
    Require(g.unitIndex == 255 || g.unitIndex < GetPlacementUnitCount(0), "a bodyguard unit");
    Require(g.soldierType <= 4 && g.colourChoice <= 6 && g.team <= 3 && g.stats[9] <= 8,
            "a bodyguard index out of range");
  }
  for (int side = 0; side < 2; ++side)
    for (int n = 0; n < kArmyGroupsPerSide; ++n) {
      const ArmyGroup& a = *GetArmyGroup(side, n);
      Require(a.morale >= 1 && a.morale <= 899, "morale out of range");
      Require(a.levelBonus >= 0 && a.levelBonus <= 6, "a level bonus out of range");
      const int count = GetPlacementUnitCount(side);
      Require(a.rootUnit == 255 || a.rootUnit < count, "a root unit past the side");
      Require(a.commandingUnit == 255 || a.commandingUnit < count, "a commander past the side");
      for (std::uint8_t m : a.members) Require(m == 255 || m < count, "a member past the side");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer calls this function many times in one process; the static creates the heaps once.
  static const bool heaps = CreateGameHeaps() == S_OK;
  Require(heaps, "no game heaps");
  // Measured with the heaps in place but before the battle is set up, as the figure to return to
  // at the end.
  const std::uint64_t heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  std::uint8_t settings[4] = {};
  // Inputs shorter than four bytes leave the remaining settings at 0.
  std::memcpy(settings, data, std::min<std::size_t>(size, 4));
  const std::uint8_t* body = size > 4 ? data + 4 : nullptr;
  const std::size_t bodySize = size > 4 ? size - 4 : 0;

  ClearStandIns();
  ResetUnitsBattleState();
  // The low two bits choose a mode from 4 to 7.
  const int mode = 4 + (settings[0] & 3);
  SetBattleModeKind(mode);
  SetBattleDifficulty(settings[1] & 3);
  // The high four bits give 0 to 15 steps of 36000 frames, so a limit of 0 is tried too.
  SetBattleTimeLimit(36000 * (settings[1] >> 4));
  g_BattleFlags = settings[0] & 0x40 ? BATTLE_SPLIT_SCREEN : 0;
  // Seeding from the input makes a failing run repeat exactly.
  GameSrand(settings[3]);

  placement_testing::Side s0, s1;
  MakeSides(s0, s1);
  {
    // The section lives in this inner block, so it is destroyed before the state reset and the
    // heap comparison that follow.
    placement_testing::Section section;
    Require(section.Install(s0, s1), "the sample placement was refused");
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < GetPlacementUnitCount(side); ++i) {
        UnitRecord* u = GetUnitRecord(side, i);
        const int bits = (settings[2] >> ((i + side) % 8)) & 1;
        // A set bit empties the unit; otherwise it has 1 to 5 members.
        u->memberCount = static_cast<std::uint8_t>(bits ? 0 : 1 + i % 5);
        if ((settings[3] >> (i % 8)) & 1) SetUnitLeaderDefeated(u, true);
        u->aiState = static_cast<std::uint8_t>(7 + (i % 6));
      }

    // The sample battle: one or two players with bodyguards, and the groups built.
    g_ActivePlayerMask = settings[0] & 0x20 ? 3 : 1;
    g_PlayerCount = settings[0] & 0x20 ? 2 : 1;
    for (int p = 0; p < g_PlayerCount; ++p) {
      PlayerBattleRecord& r = GetPlayerBattleRecord(p);
      r.officerId = static_cast<std::uint8_t>(settings[1] % 46);
      r.kingdom = static_cast<std::uint8_t>(settings[2] % 9);
      // Player 2 is put on side 1 in mode 6 and on side 0 otherwise.
      r.side = p == 1 && mode == 6;
      r.unitIndex = static_cast<std::uint8_t>(p == 0 ? 0 : 2);
      SetPlayerGuardCount(p, settings[3] % 9);
      // Slots 10 and 11 are the last two of side 0's twelve.
      GetPlayerGuardSetup(p).unitIndex = static_cast<std::uint8_t>(10 + p);
      GetPlayerGuardSetup(p).soldierType = static_cast<std::uint8_t>(settings[2] % 5);
    }
    // The groups have to exist before SaveArmyGroups writes them.
    BuildArmyGroups();
    std::vector<std::uint8_t> block(kSessionBytes, 0);
    SavePlayerBattleRecords(block.data());
    SavePlayerGuardSetup(block.data());
    SaveArmyGroups(block.data());
    if (settings[0] & 0x80) {
      // The saved parts are wiped first, so a short body is followed by zeros and not by sample
      // data; a long one is cut at kEnd.
      std::fill(block.begin() + kFirst, block.begin() + kEnd, 0);
      if (body) std::memcpy(block.data() + kFirst, body, std::min(bodySize, kEnd - kFirst));
    } else {
      // An incomplete triple at the end is ignored, and with no body the loop does not run, so the
      // null pointer is not read.
      for (std::size_t i = 0; i + 3 <= bodySize; i += 3) {
        // The modulo folds any 16-bit position into the window. If two triples hit the same byte,
        // the later one wins.
        const std::size_t at = kFirst + (body[i] | body[i + 1] << 8) % (kEnd - kFirst);
        block[at] = body[i + 2];
      }
    }

    // The resume.
    ResetPlayerBattleRecords();
    // Set again after the reset, so the restore runs with the same players as the save.
    g_ActivePlayerMask = settings[0] & 0x20 ? 3 : 1;
    g_PlayerCount = settings[0] & 0x20 ? 2 : 1;
    RestorePlayerBattleRecords(block.data());
    RestorePlayerGuardSetup(block.data());
    RestoreArmyGroupHistory(block.data());
    // The restored indices are checked before the lines below use them to look up units.
    CheckState();
    for (int p = 0; p < 2; ++p) {
      SetPlayerUnit(p, GetUnitRecord(GetPlayerSide(p), GetPlayerUnitIndex(p)));
      SetPlayerGuardUnit(p, GetUnitRecord(0, GetPlayerGuardUnitIndex(p)));
    }
    AssignUnitGroups();
    BuildGroupMemberLists();
    // Byte 0 of a list is its length; the unit indices start at 1.
    for (int side = 0; side < 2; ++side)
      for (int g = 0; g < kArmyGroupsPerSide; ++g)
        if (const std::uint8_t* list = GetGroupUnitList(side, g))
          for (int k = 1; k <= list[0]; ++k)
            Require(list[k] < GetPlacementUnitCount(side), "a listed unit past the side");

    // What the result screens and the battle read.
    long sum = 0;
    for (int p = 0; p < 2; ++p) {
      // Reaches 255 * 3600 = 918000 frames, beyond the longest limit of 540000, so overrun battles
      // are scored as well.
      SetBattleElapsedFrames(settings[2] * 3600);
      const int t = ComputePlayerTimeScore(p);
      Require(t >= -1200 && t <= 2000, "a time score out of range");
      for (int s : {GetPlayerKoScore(p), GetPlayerBonusScore(p), GetPlayerKoCountScore(p)})
        Require(s >= 0 && s <= 9999, "a score out of range");
      // These answers are gathered, not judged; the point is to run the lookups on restored data.
      sum += PickRandomPlayerGuardMember(p) + GetPlayerGuardRowColour(p) +
             GetPlayerGuardMemberNameId(p, 7) + FindPlayerByGuardUnit(p + 10);
    }
    RefreshAllPlayerGuards();
    for (int p = 0; p < 2; ++p) RefreshPlayerGuard(p);

    // The battle goes on.
    const int start = (body && bodySize > 8 ? body[8] : 0) * 360;
    // The start time comes from the ninth body byte in steps of 360 frames, or is 0 when there is
    // none.
    for (int i = 0; i < 600; ++i) {
      SetBattleElapsedFrames(start + i);
      // A body shorter than 600 bytes is reused from its start; an empty one is replaced by the
      // loop counter.
      const std::uint8_t pick = bodySize ? body[i % bodySize] : static_cast<std::uint8_t>(i);
      UnitRecord* u0 = GetUnitRecord(0, pick % GetPlacementUnitCount(0));
      // Dropping three bits makes the second unit vary differently from the first, while the
      // modulo keeps both inside their sides.
      UnitRecord* u1 = GetUnitRecord(1, (pick >> 3) % GetPlacementUnitCount(1));
      RecordGroupContact(u0, u1);
      // The divisors 17, 29 and 31 make falls, activations and removals occasional; a pick of 0
      // sets off all three in one update.
      if (pick % 17 == 0) CheckGroupCommanderFall(pick & 1, pick % 7);
      if (pick % 29 == 0) ActivateArmyGroup(pick & 1, pick % 10, pick & 2);
      if (pick % 31 == 0) SetUnitRemoved(u1, true);
      // Read as signed, so the pending change runs from -128 to 127 and pushes morale toward both
      // ends of its range.
      AddArmyGroupPendingMorale(pick & 1, pick % 10, static_cast<std::int8_t>(pick));
      AddGroupMoraleDelta(1 - (pick & 1), pick % 10, pick % 50);
      CopyGroupHistorySample(pick & 1, pick % 10, 1 - (pick & 1), (pick + 3) % 10);
      UpdateArmyGroupCommand();
      CheckState();
    }
    for (int side = 0; side < 2; ++side)
      for (int g = 0; g < kArmyGroupsPerSide; ++g)
        sum += FindActiveGroupUnit(side, g) + SumGroupMemberCounts(side, g) +
               GetGroupOfficer(side, g, 0) + CountGroupOfficerTypes(side, g) +
               GetGroupCommanderNameId(side, g) + (GetGroupCommanderName(side, g) != nullptr);
    Require(sum != -1, "");
    // Undoes BuildGroupMemberLists before the free heap bytes are compared.
    FreeGroupMemberLists();
  }
  ResetUnitsBattleState();
  std::fflush(stdout);
  Require(CountPoolFreeBytes(&GetMainHeap()->pool) == heapFree, "heap blocks kept");
  return 0;
}
