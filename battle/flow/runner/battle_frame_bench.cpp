// One battle frame at the demo's sizes: the synthetic stage with 255 units a side placed and 40
// mounted leaders, set up and started as a free battle, on the state device without draw
// records. Each iteration is one normal tick as the battle loop makes it, then the rendered
// frame (the view, the HUD, and the packet lists run as the end of frame runs them). Before the
// timing, units near the player are deployed up to 48, 96, 128 or 192 fighters (both sides, the
// mounted leaders among them) and the rest wait far off. A single view keeps at most 128: at
// 192 each tick withdraws the farthest and the unit AI brings them back as they stand in view,
// as the game does when more units are near. Every few hundred ticks, untimed, the deployment
// is made again so that the fighting does not thin it out.
// Reported per frame, per deployed fighter and as a share of the 16.67 ms frame.
// Goal: the update at 192 within 3 % of the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/sound_emitters.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/flow/events/scenario_test_sound.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/flow/runner/session_start.h"
#include "battle/flow/runner/testing/synthetic_stage_media.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/brains_membership.h"
#include "battle/units/unit_ai.h"
#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/stand_in_calls.h"
#include "platform/d3d9/d3d9.h"
#include "platform/testing/temp_folder.h"
#include "render/camera_controllers.h"
#include "render/lights.h"
#include "render/views.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameMicros = 1e6 / 60.0;
constexpr int kWarmUpFrames = 30;
constexpr int kRedeployTicks = 300;

AppView g_view;
int g_warmUp = 0;

// The synthetic battle, started once for the whole program.
struct Battle {
  platform::testing::TempFolder folder;
  scenario_testing::FakeSoundScope sound;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  std::string fault;

  Battle() {
    if (CreateGameHeaps() != S_OK) {
      fault = "no game heaps";
      return;
    }
    SetMediaFileTable(synthetic_stage::PlainMediaFileTable(4096));
    SetMediaRoot(folder.path());
    // Before the stage runs the scenario sets a one-minute limit.
    const std::vector<scenario_testing::Entry> program = {
        {1, {scenario_testing::Leaf(31)}, {scenario_testing::Act(42, {1})}}};
    if (!synthetic_stage::WriteStageMediaFiles(folder.path(), program, {255, 255, 40})) {
      fault = "the media could not be written";
      return;
    }
    InitMediaFileSizes();
    LoadUnitTypeTable();

    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 480;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device))) {
      fault = "no state device";
      return;
    }
    // What the application's start gives the battle: the device's shaders and declarations,
    // the texture registry and the packet buffers.
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    if (CreateShaderLibrary() != 1 || CreateModelShaderSet() != 1) {
      fault = "no shaders";
      return;
    }
    InitTextureRegistry();
    GetGsPathContext(1)[0] |= 0x40;
    if (!InitPacketBuffers()) {
      fault = "no packet buffers";
      return;
    }

    // The loop runs its start and a few frames, then quits and leaves the stage loaded.
    g_BattleRunnerCalls.updateBattleTickTimer = [] {
      if (++g_warmUp > kWarmUpFrames) g_BattleFlags |= BATTLE_QUIT;
      return 1;
    };
    g_BattleRunnerCalls.restartBattleTickTimer = [] {};
    PublishAppView(&g_view);
    ClearStandIns();
    ResetBattleSession();
    ResetPlayerBattleRecords();
    g_ActivePlayerMask = 1;
    SetPlayerSlot(0, 0, 0);
    SetPlayerSlot(1, 46, 0);  // no player 2
    SetSelectedStage(synthetic_stage::kStage);
    BeginBattleSession(5);
    if (InitBattleStage() != 0) {
      fault = "the stage was not set up";
      return;
    }
    SetBattleLoopActive(true);
    RunBattleLoop();
    g_BattleFlags = (g_BattleFlags & ~BATTLE_QUIT) | BATTLE_STAGE_RUNNING;
    if (!GetPlayerUnit(0) || !GetPlayerBrain(0)) fault = "player 1 has no fighter";
  }
};

Battle& TheBattle() {
  static Battle battle;
  return battle;
}

int Deployed() { return GetDeployedCount(0) + GetDeployedCount(1); }

int Mounted() {
  int n = 0;
  for (int i = 0; i < kFighterCount; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    n += c && c->mountLink != kNoMount;
  }
  return n;
}

// Every unit but the player's goes back to abstract form; then units from the sides' ends
// (where the player's slot and the mounted leaders are), both sides in turn, come in around the
// player until `fighters` are deployed; the others stand beyond the view.
void Deploy(int fighters) {
  UnitRecord* player = GetPlayerUnit(0);
  for (int s = 0; s < 2; ++s) {
    BrainNode* head = g_BrainListHeads[s];
    for (BrainNode* n = head->next; n != head;) {
      BrainNode* next = n->next;
      if (n->brain->unit != player) WithdrawUnit(n->index);
      n = next;
    }
  }
  const float r = (GetViewFogNear(0) + GetViewFogFar(0)) * 0.5f;
  const float* at = player->position;
  int near = 0;
  for (int i = kUnitsPerSide - 1; i >= 0; --i)
    for (int side = 0; side < 2; ++side) {
      UnitRecord* u = GetUnitRecord(side, i);
      if (u == player || IsUnitDeployed(u) || u->memberCount == 0) continue;
      const bool in = Deployed() + u->memberCount <= fighters;
      float p[2];
      if (in) {
        const float a = 0.7f * static_cast<float>(near++);
        p[0] = at[0] + 0.4f * r * std::cos(a);
        p[1] = at[1] + 0.4f * r * std::sin(a);
      } else {
        p[0] = at[0] + 3.0f * r + 50.0f * static_cast<float>(i);
        p[1] = at[1] + 3.0f * r + 50.0f * static_cast<float>(side);
      }
      SetUnitPositionMarked(u, p);
      if (in) {
        SetUnitDeployed(u, true);
        alToUnitUnit(u);
      }
    }
  SetCharacterLifeCapped(GetBrainCharacterIndex(GetPlayerBrain(0)), 10000);
  // The clock starts again: the battle's time limit never ends the measure.
  SetBattleElapsedFrames(0);
}

// One tick as the battle loop makes it in a single-view battle.
void Tick() {
  SetAppFrameLimiterOn(0);
  SetAppBattleInputMode(1);
  UpdateBattleTick();
  UpdateAreaAmbientSound(0);
  TickFlashLight();
  UpdateCameraShake();
  DrawProjectiles(0, 0);
  EndProjectileDrawPass();
  ApplyPendingBattleFlags();
}

// The rendered frame, then what the end of frame does with it: the 2D layer's packets run,
// the frame is shown.
void Frame() {
  RenderBattleFrame(0);
  TerminatePacketList();
  RenderPacketBuffer(static_cast<std::uint32_t>(CurrentPacketList() - g_PacketLists));
  ResetPacketBuffer();
  g_Device->Present(nullptr, nullptr, nullptr, nullptr);
  FlipAppFrame();
  SetAppBattleInputMode(0);
}

void BM_BattleFrame(benchmark::State& state) {
  Battle& battle = TheBattle();
  if (!battle.fault.empty()) {
    state.SkipWithError(battle.fault.c_str());
    return;
  }
  const int fighters = static_cast<int>(state.range(0));
  Deploy(fighters);
  double updateMicros = 0, renderMicros = 0, deployedSum = 0, mountedSum = 0;
  int ticks = 0;
  for (auto _ : state) {
    if (++ticks % kRedeployTicks == 0) {
      state.PauseTiming();
      Deploy(fighters);
      state.ResumeTiming();
    }
    const Clock::time_point t0 = Clock::now();
    Tick();
    const Clock::time_point t1 = Clock::now();
    Frame();
    const Clock::time_point t2 = Clock::now();
    updateMicros += std::chrono::duration<double, std::micro>(t1 - t0).count();
    renderMicros += std::chrono::duration<double, std::micro>(t2 - t1).count();
    deployedSum += Deployed();
    if (ticks % 60 == 0) mountedSum += Mounted();
  }
  const double n = static_cast<double>(state.iterations());
  const double deployed = deployedSum / n;
  state.counters["deployed"] = deployed;
  state.counters["mounted"] = mountedSum / std::max(1, ticks / 60);
  state.counters["update_us"] = updateMicros / n;
  state.counters["render_us"] = renderMicros / n;
  state.counters["frame_us"] = (updateMicros + renderMicros) / n;
  state.counters["update_us_per_fighter"] = updateMicros / n / deployed;
  state.counters["frame_us_per_fighter"] = (updateMicros + renderMicros) / n / deployed;
  state.counters["update_pct_of_frame"] = 100.0 * updateMicros / n / kFrameMicros;
  state.counters["frame_pct_of_frame"] = 100.0 * (updateMicros + renderMicros) / n / kFrameMicros;
  if (g_BattleFlags & (BATTLE_END_FADE_DONE | BATTLE_QUIT | BATTLE_ENDING)) {
    std::fprintf(stderr, "flags 0x%x, end flags 0x%x\n", g_BattleFlags, GetBattleEndFlags());
    state.SkipWithError("the battle ended while measured");
  }
}
BENCHMARK(BM_BattleFrame)->Arg(48)->Arg(96)->Arg(128)->Arg(192)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
