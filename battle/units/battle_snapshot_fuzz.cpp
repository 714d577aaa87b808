// libFuzzer target: a battle-state snapshot and an encounter state restored from a suspend
// block, saved again and run for a few unit-AI ticks and encounter updates. Bytes 0..3 hold
// the battle's settings; with the top bit of byte 0 set the rest is the two blocks raw (the
// snapshot, then the 112 encounter bytes), else it patches blocks saved from a sample battle
// (triples of a 16-bit position and a byte). Every restored field that indexes a table must
// be in range and every target a record of the table.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/brains_membership.h"
#include "battle/units/encounters.h"
#include "battle/units/field_grid.h"
#include "battle/units/unit_ai.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"

namespace {

// Only the encounter bytes at kEncounterSaveOffset are used in this buffer, so it must reach past
// that offset plus sizeof(EncounterState).
constexpr std::size_t kSessionBytes = 11584;
// The grid holds pointers, so these cells are the storage behind it. They are wiped and hooked up
// again for each input.
FieldCell g_cells[kFieldGridSize * kFieldGridSize];

// Aborting makes libFuzzer keep the input as a crash, and unlike assert it still works in release
// builds.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "battle_snapshot_fuzz: %s\n", what);
  std::abort();
}

// Null passes, because a unit may have no target. Callers that need a real record must test for
// null as well.
bool InTable(const UnitRecord* u) {
  return !u || (u >= &g_UnitTable[0][0] && u < &g_UnitTable[0][0] + kUnitSides * kUnitsPerSide);
}

// Runs once after the restore and again after every simulated step, so a bad value is caught close
// to the step that made it.
void CheckUnits() {
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < kUnitsPerSide; ++i) {
      const UnitRecord* u = GetUnitRecord(side, i);
      Require(u->role <= 9 && u->power <= 4, "a role or power out of range");
      Require(u->aiState != 5 && u->aiState <= 14, "an AI state out of range");
      Require(InTable(u->target) && InTable(u->assignedTarget), "a target outside the table");
      Require(std::isfinite(u->position[0]) && std::isfinite(u->position[1]), "a lost position");
    }
  Require(GetRememberedUnitCount() <= kMaxRememberedUnits, "too many remembered units");
  for (int n = 0; n < GetRememberedUnitCount(); ++n)
    Require(InTable(GetRememberedUnit(n)) && GetRememberedUnit(n), "a remembered unit");
  const EncounterState& s = GetEncounterState();
  for (int side = 0; side < 2; ++side) {
    Require(s.officerCount[side] <= kEncounterOfficers, "an officer count past the list");
    for (std::uint8_t o : s.officers[side]) Require(o < kUnitsPerSide || o == 255, "an officer");
  }
}

// These posters only check their arguments, so encounter updates can post without a real receiver.
void Ally(int p, int unit, int kind) { Require(p <= 1 && unit < 255 && kind <= 2, "ally post"); }
void Enemy(int p, int unit, int kind) { Require(p <= 1 && unit < 255 && kind <= 6, "enemy post"); }
void Duel(int p, int unit) { Require(p <= 1 && unit < 255, "duel post"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer calls this function many times in one process, so the heaps are made once and kept.
  static const bool heaps = CreateGameHeaps() == S_OK;
  Require(heaps, "no game heaps");
  std::uint8_t settings[4] = {};
  std::memcpy(settings, data, std::min<std::size_t>(size, 4));
  // With four bytes or fewer body is null and bodySize is 0, and both loops that read body are
  // bounded by bodySize.
  const std::uint8_t* body = size > 4 ? data + 4 : nullptr;
  const std::size_t bodySize = size > 4 ? size - 4 : 0;

  ClearStandIns();
  ResetUnitsBattleState();
  std::memset(g_cells, 0, sizeof g_cells);
  // Every cell starts fully passable, so anything blocked later comes from the restored block.
  for (int k = 0; k < kFieldGridSize * kFieldGridSize; ++k) {
    g_cells[k].passableCount = kSubCellsPerCell;
    g_FieldGrid[k] = &g_cells[k];
  }
  SetBattleModeKind(4 + (settings[0] & 3));
  // One byte sets both map and stage: 0x80 gives map 128 % 58 = 12 and stage 95.
  SetCurrentMapId(settings[1] % 58);
  SetCurrentStageId(settings[1] & 0x80 ? 95 : 12);
  g_BattleFlags = settings[0] & 0x40 ? BATTLE_SPLIT_SCREEN : 0;
  g_ActivePlayerMask = settings[0] & 0x20 ? 3 : 1;
  // Seeding from the input makes a crash replay the same way.
  GameSrand(settings[3]);
  EncounterPosters posters;
  posters.ally = Ally;
  posters.enemy = Enemy;
  posters.duelChallenge = Duel;
  SetEncounterPosters(&posters);

  {
    placement_testing::Section section;
    placement_testing::Side s0, s1;
    for (int i = 0; i < 12; ++i) s0.Add(i < 3 ? -1 : i % 3, 10 + i % 4, i == 0 ? 1 : 2 + i % 6);
    for (int i = 0; i < 8; ++i) s1.Add(i < 2 ? -1 : i % 2, 20 + i % 3, 2 + i % 6);
    Require(section.Install(s0, s1), "the sample placement was refused");
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < GetPlacementUnitCount(side); ++i) {
        UnitRecord* u = GetUnitRecord(side, i);
        // Cells are 5000 units wide: side 0's unit 11 stands at x 27700, z 35500, which is cell 5,
        // 7.
        const float x = 20000.0f + 4000 * side + 700 * i, z = 30000.0f + 500 * i;
        u->memberCount = static_cast<std::uint8_t>(1 + (i + settings[2]) % 8);
        u->leaderLife = u->leaderMaxLife = 100;
        u->totalLife = u->totalMaxLife = 400;
        u->role = static_cast<std::uint8_t>(i % 10);
        // This can yield 5, which CheckUnits refuses: with settings[2] = 5, unit 0 gets it. The
        // first check comes after the restore, which turns such a state into 0.
        u->aiState = static_cast<std::uint8_t>((i * 3 + settings[2]) % 15);
        u->defeatedBy = kNoDefeater;
        u->group = kNoUnitGroup;
        u->position[0] = u->movePoint[0] = u->destination[0] = u->home[0] = x;
        u->position[1] = u->movePoint[1] = u->destination[1] = u->home[1] = z;
        u->cell[0] = u->goalCell[0] = u->nextRouteCell[0] = u->routeGoalCell[0] =
            static_cast<std::uint8_t>(x * 0.0002f);
        u->cell[1] = u->goalCell[1] = u->nextRouteCell[1] = u->routeGoalCell[1] =
            static_cast<std::uint8_t>(z * 0.0002f);
        // Units 0 and 8 share a bit. Side 0's units 8 to 11 aim at records past side 1's eight
        // placed units, still inside the table.
        if ((settings[3] >> (i % 8)) & 1) u->assignedTarget = u->target = GetUnitRecord(1 - side, i);
        if (i % 5 == 4) RememberUnit(u);
      }
    GetPlayerBattleRecord(0).unitIndex = 0;
    GetPlayerBattleRecord(1).unitIndex = 1;
    BuildArmyGroups();
    InitEncounters();

    std::vector<std::uint8_t> units(kBattleSnapshotBytes, 0), session(kSessionBytes, 0);
    SaveBattleSnapshot(units.data());
    SaveEncounterState(session.data());
    std::uint8_t* enc = session.data() + kEncounterSaveOffset;
    const std::size_t total = kBattleSnapshotBytes + sizeof(EncounterState);
    // Joins the two blocks into one index range: positions below kBattleSnapshotBytes fall in the
    // unit block, the rest in the encounter bytes.
    auto at = [&](std::size_t k) -> std::uint8_t& {
      return k < kBattleSnapshotBytes ? units[k] : enc[k - kBattleSnapshotBytes];
    };
    if (settings[0] & 0x80) {
      // Short input is filled up with zeros and surplus bytes are ignored.
      for (std::size_t k = 0; k < total; ++k) at(k) = k < bodySize ? body[k] : 0;
    } else {
      // The top bit of the value byte also serves as bit 16 of the position. Bytes 0x10, 0x00,
      // 0x85 give 16 + 65536, which modulo 12564 is position 2732, and write 0x85 there. One or
      // two leftover bytes are dropped.
      for (std::size_t i = 0; i + 3 <= bodySize; i += 3)
        at((body[i] | body[i + 1] << 8 | (body[i + 2] & 0x80) << 9) % total) = body[i + 2];
    }

    // The resume: the table is cleared and rebuilt from the block.
    RestoreBattleSnapshot(units.data());
    RestoreEncounterState(session.data());
    CheckUnits();
    // Saving again runs the packing over values that came from the input. The result is not
    // compared with anything.
    SaveBattleSnapshot(units.data());
    SaveEncounterState(session.data());
    for (int t = 0; t < 16; ++t) {
      SetBattleElapsedFrames(60 * t);
      RunUnitAiRoundRobin();
      // The target pass runs at steps 0, 4, 8 and 12, so the unit AI also runs on targets a few
      // steps old.
      if (t % 4 == 0) UpdateTargetPass();
      UpdateEncounters();
      CheckUnits();
    }
    // The table and groups are emptied while the sample placement section is still in scope.
    ClearUnitTable();
    ResetArmyGroups();
  }
  for (FieldCell*& c : g_FieldGrid) c = nullptr;
  // The posters object is a local, so it is unhooked before the function returns.
  SetEncounterPosters(nullptr);
  ResetBattleSnapshot();
  GetEncounterState() = EncounterState{};
  return 0;
}
