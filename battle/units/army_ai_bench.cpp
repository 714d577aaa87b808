// One army AI tick (round robin, target pass, fighter limit, officer-AI pass, din) on a
// synthetic field of 60, 200 and 510 units, reported per unit so that growth shows. The player
// stands among the first units; up to 128 fighters of the nearest units are deployed, the rest
// fight and travel in abstract form. The view is narrow so that no further unit deploys.
#include <benchmark/benchmark.h>

#include <cstring>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/placement_test_section.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "battle/units/unit_ai.h"
#include "battle/units/units_battle_state.h"
#include "core/random_numbers.h"
#include "render/views.h"

namespace {

FieldCell g_cells[kFieldGridSize * kFieldGridSize];

// Zero units is the tear-down: state is reset, the grid pointers are nulled and nobody is placed.
// Otherwise the units are split evenly, up to kUnitsPerSide each, so 510 asks for 255 a side.
void SetUpField(int units, placement_testing::Section& section) {
  g_BattleFlags = 0;
  SetBattleModeKind(4);
  ResetUnitsBattleState();
  std::memset(g_cells, 0, sizeof g_cells);
  for (int k = 0; k < kFieldGridSize * kFieldGridSize; ++k) {
    g_cells[k].passableCount = kSubCellsPerCell;
    g_FieldGrid[k] = units ? &g_cells[k] : nullptr;
  }
  if (!units) return;
  const int per = units / 2 > kUnitsPerSide ? kUnitsPerSide : units / 2;
  placement_testing::Side sides[2];
  for (int i = 0; i < per; ++i) sides[0].Add(-1, 10, 7), sides[1].Add(-1, 10, 7);
  section.Install(sides[0], sides[1]);
  g_ViewFog[0].fogNear = g_ViewFog[0].fogFar = 1500;
  // A fixed seed starts each field size from the same random sequence.
  GameSrand(11);
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < per; ++i) {
      UnitRecord* u = GetUnitRecord(side, i);
      // Seventeen columns 150 apart span 2400, less than the 3000 between the sides, so the armies
      // stand side by side at x 40000..42400 and 43000..45400.
      const float x = 40000.0f + 3000 * side + 150 * (i % 17);
      const float z = 20000.0f + 450 * i;
      u->memberCount = static_cast<std::uint8_t>(i == 0 && side == 0 ? 1 : 8);
      u->leaderLife = u->leaderMaxLife = 100;
      // The leader brings 100 and each further member 75: 8 members make 625, the player's lone
      // leader 100.
      u->totalLife = u->totalMaxLife = static_cast<std::int16_t>(100 + 75 * (u->memberCount - 1));
      u->attack = u->defence = 60;
      u->leaderClass = 7;
      u->role = 1;
      u->group = kNoUnitGroup;
      u->defeatedBy = kNoDefeater;
      u->position[0] = u->movePoint[0] = u->destination[0] = u->home[0] = x;
      u->position[1] = u->movePoint[1] = u->destination[1] = u->home[1] = z;
      // Cells are 5000 wide and coarse cells 1000: z 20450 gives cell 4 and coarse cell 20.
      u->cell[0] = u->routeGoalCell[0] = u->goalCell[0] = u->nextRouteCell[0] =
          static_cast<std::uint8_t>(x * 0.0002f);
      u->cell[1] = u->routeGoalCell[1] = u->goalCell[1] = u->nextRouteCell[1] =
          static_cast<std::uint8_t>(z * 0.0002f);
      u->coarseCell[0] = static_cast<std::uint8_t>(x * 0.001f);
      u->coarseCell[1] = static_cast<std::uint8_t>(z * 0.001f);
      MarkUnitPositionSubCell(u);
      // Takes u->cell, so it has to follow the lines that set it.
      AddUnitToCellCounts(u, u->cell);
    }
  UnitRecord* player = GetUnitRecord(0, 0);
  SetPlayerUnit(0, player);
  player->aiState = 12;
  CharacterBrain* own = alToUnitUnit(player);
  SetUnitDeployed(player, true);
  SetBrainPlayer1(own, true);
  SetPlayerBrain(0, own);
  // The nearest units deployed up to 128 fighters.
  for (int i = 1; i < per && GetDeployedCount(0) + GetDeployedCount(1) + 8 <= 128; ++i)
    for (int side = 0; side < 2; ++side) {
      UnitRecord* u = GetUnitRecord(side, i);
      // Asked again for each side, because side 0's unit of this round may have used up the room
      // for another 8 fighters.
      if (GetDeployedCount(0) + GetDeployedCount(1) + 8 > 128) break;
      SetUnitDeployed(u, true);
      alToUnitUnit(u);
    }
}

// The field is built once, outside the timed loop, so later ticks work on whatever the earlier
// ones left.
void BM_UpdateArmyAI(benchmark::State& state) {
  const int units = static_cast<int>(state.range(0));
  placement_testing::Section section;
  SetUpField(units, section);
  for (auto _ : state) {
    UpdateArmyAI();
    benchmark::ClobberMemory();
  }
  // An inverted rate reads as seconds per unit and tick: 51 microseconds for a tick of 510 units
  // shows as 100 ns.
  state.counters["per_unit"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * units,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Read before the tear-down below resets the units' state.
  state.counters["deployed"] = GetDeployedCount(0) + GetDeployedCount(1);
  SetUpField(0, section);
}
BENCHMARK(BM_UpdateArmyAI)->Arg(60)->Arg(200)->Arg(510);

}  // namespace

BENCHMARK_MAIN();
