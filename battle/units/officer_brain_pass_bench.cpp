// One battle tick of the brains: the fighter limit's scan and the officer-AI pass (maintenance,
// think or act, din weight, character update) over 64, 128 and 192 deployed fighters, reported
// per fighter. Every head stands on the player, so the limit scans the lists on each tick
// without withdrawing anything, and the fog keeps every unit in view.
#include <benchmark/benchmark.h>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/brains_membership.h"
#include "battle/units/units_battle_state.h"
#include "render/views.h"

namespace {

void SetUpField(int fighters) {
  g_BattleFlags = 0;
  ResetUnitsBattleState();
  g_ViewFog[0].fogNear = g_ViewFog[0].fogFar = 100000;
  UnitRecord* player = GetUnitRecord(0, 0);
  player->memberCount = 1;
  player->leaderLife = player->leaderMaxLife = player->totalLife = 100;
  SetPlayerUnit(0, player);
  CharacterBrain* own = alToUnitUnit(player);
  SetBrainPlayer1(own, true);
  SetPlayerBrain(0, own);
  int left = fighters - 1;
  for (int k = 0; left > 0; ++k) {
    UnitRecord* u = GetUnitRecord(1, k);
    const int n = left < 8 ? left : 8;
    u->memberCount = static_cast<std::uint8_t>(n);
    u->leaderLife = u->leaderMaxLife = 100;
    u->totalLife = static_cast<std::int16_t>(100 * n);
    alToUnitUnit(u);
    left -= n;
  }
}

void BM_OfficerBrainPass(benchmark::State& state) {
  const int fighters = static_cast<int>(state.range(0));
  SetUpField(fighters);
  if (GetDeployedCount(0) + GetDeployedCount(1) != fighters) {
    state.SkipWithError("the field did not deploy");
    return;
  }
  for (auto _ : state) {
    CullFarUnits();
    UpdateOfficerBrains();
    benchmark::ClobberMemory();
  }
  state.counters["per_fighter"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * fighters,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  SetUpField(0);
}
BENCHMARK(BM_OfficerBrainPass)->Arg(64)->Arg(128)->Arg(192);

}  // namespace

BENCHMARK_MAIN();
