// One tick and one frame of the radar: UpdateRadar and DrawRadar in map mode over 128, 255 and
// 510 unit markers, and in local mode over 192 deployed officers, reported per marker.
#include <benchmark/benchmark.h>

#include "battle/flow/hud/local_radar.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/runner/battle_lifetime.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/brains_membership.h"
#include "core/app_view.h"
#include "core/battle_arena.h"
#include "core/draw/packet_lists.h"
#include "render/views.h"

namespace {

// Namespace scope keeps this view zero-initialised and its address valid for the whole run, since
// SetUpRadar publishes a pointer to it.
AppView g_view;

// The arena is reset before InitRadar because the radar's batches are built in it; a reset
// afterwards would pull their storage away.
void SetUpRadar() {
  PublishAppView(&g_view);
  InitPacketBuffers();
  ResetBattleArena();
  ResetBattleState();
  InitRadarProjection();
  InitRadarViews();
  InitRadar();
}

void Frame() {
  // Without this reset each iteration would append its packets behind those of the iteration
  // before.
  ResetPacketList(CurrentPacketList());
  UpdateRadar();
  DrawRadar();
  benchmark::ClobberMemory();
}

void BM_RadarMapMode(benchmark::State& state) {
  const int markers = static_cast<int>(state.range(0));
  SetUpRadar();
  SetRadarMode(0, true);
  for (int k = 0; k < markers; ++k) {
    // k equals the marker key: 300 is side 1, index 45, and 1 * 255 + 45 = 300. The largest run,
    // 510, fills both sides exactly.
    UnitRecord* u = GetUnitRecord(k / 255, k % 255);
    u->memberCount = 4;
    u->leaderClass = 7;
    u->position[0] = static_cast<float>(500 * (k % 60));
    u->position[1] = static_cast<float>(500 * (k / 60));
    UpdateRadarUnitMarker(u);
    // One marker in nine pulses, so both the static and the animated group are at work: 15 of 128,
    // 57 of 510.
    if (k % 9 == 0) StartRadarUnitPulse(u);
  }
  if (GetRadarUnitMarkers().count != markers) {
    state.SkipWithError("the markers were not made");
    return;
  }
  for (auto _ : state) Frame();
  // Rate plus invert turns the total into seconds per marker: elapsed time / (iterations *
  // markers).
  state.counters["per_marker"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * markers,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ReleaseRadar();
}

void BM_RadarLocalMode(benchmark::State& state) {
  SetUpRadar();
  g_ViewFog[0].fogNear = g_ViewFog[0].fogFar = 100000;
  SetRadarMode(0, false);
  int left = kRadarOfficerMarkers;
  for (int k = 0; left > 0; ++k) {
    UnitRecord* u = GetUnitRecord(k & 1, k / 2);
    // Units of up to eight alternate between the sides: 192 officers make 24 units, 12 a side.
    const int n = left < 8 ? left : 8;
    u->memberCount = static_cast<std::uint8_t>(n);
    u->leaderLife = u->leaderMaxLife = 100;
    u->totalLife = static_cast<std::int16_t>(100 * n);
    u->position[0] = static_cast<float>(1000 * k);
    u->position[1] = 3000;
    alToUnitUnit(u);
    left -= n;
  }
  // The markers come out of the deployment, not of direct calls, so their number is checked before
  // anything is timed.
  const int officers = GetRadarOfficerMarkers().count;
  if (officers != kRadarOfficerMarkers) {
    state.SkipWithError("the officers did not deploy");
    return;
  }
  for (auto _ : state) Frame();
  state.counters["per_marker"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * officers,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ReleaseRadar();
}

}  // namespace

BENCHMARK(BM_RadarMapMode)->Arg(128)->Arg(255)->Arg(510);
BENCHMARK(BM_RadarLocalMode);
BENCHMARK_MAIN();
