// The effect pools at battle loads: the tick's update walk and a view's draw walk with 100,
// 1,000 and 1,190 live records (1,190: every pool full), in nanoseconds per effect, the
// spawn-kill churn of a spawner whose sprites live one tick, and pools 4-6 full of real
// ribbons, fire jets and rain (update and draw, nanoseconds per record). The figure: the cost per effect
// at 1,190 against the cost per effect at 100, measured alternately in one loop (goal: at
// most 1.5), on the state device and, when there is a display (xvfb-run), on the OpenGL
// device.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "core/app_view.h"
#include "core/draw/device_call_log.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "battle/combat/objects/area_environment.h"
#include "core/random_numbers.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_rain.h"
#include "effects/core/effect_ribbons.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "platform/d3d9_gl/gl_device.h"
#include "platform/window/window.h"
#include "render/cameras.h"
#include "render/views.h"

namespace {

// Every area asks for n rain systems.
void SetEveryAreaRain(int n) {
  for (int a = 0; a < kAreaCount; ++a) {
    AreaEnvironment e = GetAreaEnvironment(a);
    e.rainCount = static_cast<std::uint16_t>(n);
    SetAreaEnvironment(a, e);
  }
}


constexpr int kAllRecords = 1190;

// A drifting, spinning, animated sprite that lives for the whole run.
constexpr EffectSpriteMotion kDrift{
    .life = 60000, .moves = true, .spin = 0.01f, .wrapSpin = true, .animate = true};
void UpdateDrift(EffectObject* s) {
  UpdateEffectSprite(s, kDrift);
  if (s->age > 30000) s->age = 2;
}
void UpdateEmitterIdle(EffectEmitter* e) { SetEmitterTick(e, GetEmitterTick(e) + 1); }
void UpdateRibbonIdle(EffectRibbon*) {}
void UpdateParticlesIdle(EffectParticleSystem*) {}
void UpdateRainIdle(EffectRainSystem*) {}

// A spark that lives one tick.
constexpr EffectSpriteMotion kFlash{.life = 1};
void UpdateFlash(EffectObject* s) { UpdateEffectSprite(s, kFlash); }
constexpr EffectSpriteFamily kFlashFamily{
    .atlasId = 46, .width = {20, 10}, .jitter = 50, .roll = {0, 3.14159f}, .update = UpdateFlash};

struct Setup {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

// Cameras, views and shaders for whichever device is global.
void PrepareScene(IDirect3DDevice9* device) {
  SetGlobalDevice(device);
  CreateVertexDeclarations(device);
  if (!CreateShaderLibrary()) std::abort();
  CreateEffectVertexBuffers();
  InitViewEnvironments();
  InitCameras();
  SetCameraEye(0, {0, -300, -500, 1});
  SetCameraTarget(0, {0, 0, 3000, 1});
  ApplyCameraTransforms(0);
  ApplyCameraViewport(0);
  SetViewFogFar(0, 20000);
}

void ReleaseScene() {
  ReleaseParticleStripVertexBuffer();
  ReleaseEffectPoolVertexBuffers();
  FreeEffectPools();
  ReleaseEffectVertexBuffers();
  ClearVertexShader();
  ReleaseShaderLibrary();
  if (g_Device) ReleaseVertexDeclarations(g_Device);
}

// n live records spread over the pools in their proportions (1,190: all full).
void Populate(int n) {
  AllocateEffectPools();
  if (!AreEffectPoolsAllocated()) std::abort();
  GameSrand(1);
  for (int kind = 0; kind < kEffectPoolCount; ++kind) {
    const int count = static_cast<int>(kEffectPoolSlots[kind]) * n / kAllRecords;
    for (int i = 0; i < count; ++i) {
      EffectRecordHeader* r = AllocEffectRecord(kind);
      if (!r) std::abort();
      switch (kind) {
        case kEffectPoolEmitters:
          reinterpret_cast<EffectEmitter*>(r)->update = UpdateEmitterIdle;
          break;
        case kEffectPoolRibbons:
          reinterpret_cast<EffectRibbon*>(r)->update = UpdateRibbonIdle;
          break;
        case kEffectPoolParticles:
          reinterpret_cast<EffectParticleSystem*>(r)->update = UpdateParticlesIdle;
          break;
        case kEffectPoolRain:
          reinterpret_cast<EffectRainSystem*>(r)->update = UpdateRainIdle;
          break;
        default: {
          auto* s = reinterpret_cast<EffectObject*>(r);
          const Vec4 at{static_cast<float>(GameRand() % 4000) - 2000,
                        -static_cast<float>(GameRand() % 600),
                        static_cast<float>(GameRand() % 8000) + 200, 1};
          InitEffectSprite(s, at, 40, 40, 46, 96);
          s->blendKind = static_cast<std::uint8_t>(1 + i % 2);
          if (i % 3 == 0) ShowEffectSprite(s);
          SetEffectSpriteVelocity(s, {0.5f, -0.25f, 0.1f, 0});
          s->update = UpdateDrift;
        }
      }
    }
  }
  UpdateEffectObjects();  // every record live
}

int LiveRecords() {
  int n = 0;
  for (int kind = 0; kind < kEffectPoolCount; ++kind)
    n += static_cast<int>(CountEffectRecords(kind));
  return n;
}

void Tick() {
  UpdateEffectObjects();
  DrawEffectObjects(0, 0);
}

Setup& StateDevice() {
  static Setup s = [] {
    Setup x;
    auto* device = draw_testing::CreateCallLogDevice(&x.d3d);
    if (!device) std::abort();
    device->logging = false;
    x.device = device;
    if (CreateGameHeaps() != S_OK) std::abort();
    PrepareScene(device);
    return x;
  }();
  return s;
}

void BM_UpdateWalk(benchmark::State& state) {
  StateDevice();
  Populate(static_cast<int>(state.range(0)));
  const int n = LiveRecords();
  for (auto _ : state) UpdateEffectObjects();
  // Seconds per effect, shown with its SI prefix (n for nanoseconds).
  state.counters["per_effect"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateWalk)->Arg(100)->Arg(1000)->Arg(kAllRecords)->Unit(benchmark::kMicrosecond);

void BM_ViewDraw(benchmark::State& state) {
  StateDevice();
  Populate(static_cast<int>(state.range(0)));
  const int n = LiveRecords();
  for (auto _ : state) DrawEffectObjects(0, 0);
  // Seconds per effect, shown with its SI prefix (n for nanoseconds).
  state.counters["per_effect"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ViewDraw)->Arg(100)->Arg(1000)->Arg(kAllRecords)->Unit(benchmark::kMicrosecond);

// 100 flashes spawned a tick, each gone the next: taking, setting up, walking and releasing.
void BM_SpawnKillChurn(benchmark::State& state) {
  StateDevice();
  Populate(0);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) SpawnEffectSprite(kFlashFamily, {0, 0, 1000, 1});
    UpdateEffectObjects();
  }
  // Seconds per effect, shown with its SI prefix (n for nanoseconds).
  state.counters["per_effect"] =
      benchmark::Counter(100.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpawnKillChurn)->Unit(benchmark::kMicrosecond);

// Ribbons, jets and rain that run for ever: the ribbons and jets turn back to a middle age.
void UpdateSlashForEver(EffectRibbon* r) {
  UpdateHitSlashRibbon(r);
  if (r->age > 20) r->age = 2;
  r->alpha = 64;
}
void UpdateJetForEver(EffectParticleSystem* s) {
  UpdateFireJet(s);
  if (s->age > 70) s->age = 30;
}

constexpr int kJetAnchors = 35;
int g_jetAnchors[kJetAnchors];

// Pools 4-6 full: 30 hit slashes of 11 sparks, 35 fire jets on anchors of their own, 30 rain
// systems of view 0, all live.
int PopulateRibbonsJetsAndRain() {
  ReleaseEffectPoolVertexBuffers();
  AllocateEffectPools();
  if (!AreEffectPoolsAllocated()) std::abort();
  CreateEffectPoolVertexBuffers();
  CreateParticleStripVertexBuffer();
  ClearEffectAnchors();
  GameSrand(1);
  SetEveryAreaRain(30);
  for (int i = 0; i < 30; ++i) {
    const float x = static_cast<float>(i * 40 - 600);
    EffectRibbon* r = SpawnHitSlashRibbon({x, -100, 1500, 1}, {0.3f, -0.5f, -1, 0});
    if (!r) std::abort();
    r->update = UpdateSlashForEver;
    SpawnRainSystem(0);
  }
  for (int i = 0; i < kJetAnchors; ++i) {
    g_jetAnchors[i] = AllocEffectAnchor();
    const float x = static_cast<float>(i * 30 - 500);
    UpdateEffectAnchor(g_jetAnchors[i], {x, -400, 2500, 1});
    EffectParticleSystem* s = SpawnAnchoredFireJet(g_jetAnchors[i], {x, 0, 800, 1}, {0, -1, 1, 0},
                                                   4, 12, 200, 100, 50, false);
    if (!s) std::abort();
    s->update = UpdateJetForEver;
  }
  UpdateEffectObjects();
  return LiveRecords();
}

void RefreshJetAnchors() {
  for (int i = 0; i < kJetAnchors; ++i)
    UpdateEffectAnchor(g_jetAnchors[i], {static_cast<float>(i * 30 - 500), -400, 2500, 1});
}

void BM_RibbonsJetsRainUpdate(benchmark::State& state) {
  StateDevice();
  const int n = PopulateRibbonsJetsAndRain();
  for (auto _ : state) {
    RefreshJetAnchors();
    UpdateEffectObjects();
  }
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ResetAreaEnvironmentTable();
  ReleaseEffectPoolVertexBuffers();
}
BENCHMARK(BM_RibbonsJetsRainUpdate)->Unit(benchmark::kMicrosecond);

void BM_RibbonsJetsRainDraw(benchmark::State& state) {
  StateDevice();
  const int n = PopulateRibbonsJetsAndRain();
  for (auto _ : state) DrawEffectObjects(0, 0);
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ResetAreaEnvironmentTable();
  ReleaseEffectPoolVertexBuffers();
}
BENCHMARK(BM_RibbonsJetsRainDraw)->Unit(benchmark::kMicrosecond);

// Ticks (update walk and view draw) at 1,190 and at 100 records, alternating; the pools are
// refilled between the phases outside the timing.
void RatioLoop(benchmark::State& state, void (*present)(IDirect3DDevice9*),
               IDirect3DDevice9* device) {
  using Clock = std::chrono::steady_clock;
  double seconds[2] = {0, 0};
  double effects[2] = {0, 0};
  const int loads[2] = {kAllRecords, 100};
  constexpr int kTicks = 20;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      state.PauseTiming();
      Populate(loads[side]);
      const int n = LiveRecords();
      state.ResumeTiming();
      const auto t0 = Clock::now();
      for (int t = 0; t < kTicks; ++t) {
        Tick();
        if (present) present(device);
      }
      seconds[side] += std::chrono::duration<double>(Clock::now() - t0).count();
      effects[side] += static_cast<double>(n) * kTicks;
    }
  }
  const double full = seconds[0] / effects[0] * 1e9, small = seconds[1] / effects[1] * 1e9;
  state.counters["ns_per_effect_1190"] = full;
  state.counters["ns_per_effect_100"] = small;
  state.counters["ratio"] = full / small;
}

void BM_PerEffectCost1190To100Ratio(benchmark::State& state) {
  StateDevice();
  RatioLoop(state, nullptr, nullptr);
}
BENCHMARK(BM_PerEffectCost1190To100Ratio)->Unit(benchmark::kMillisecond);

// The same on the OpenGL device in a 640 x 480 window, each tick's frame presented. Runs
// last: the state device's objects give way to the OpenGL device's.
void BM_GlPerEffectCost1190To100Ratio(benchmark::State& state) {
  StateDevice();
  if (!platform::UseOpenGLDevice()) {
    state.SkipWithError("no OpenGL device (needs a display: run under xvfb-run)");
    return;
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "effect pools bench";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("effect pools bench", "bench", WS_VISIBLE | WS_CAPTION, 0, 0, 640, 480,
                           nullptr, nullptr, nullptr, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 640;
  p.BackBufferHeight = 480;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.hDeviceWindow = hwnd;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  if (!hwnd || !d3d ||
      d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd,
                        D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                        &device) != D3D_OK) {
    state.SkipWithError("the OpenGL device could not be made");
    return;
  }
  ReleaseScene();
  PrepareScene(device);
  RatioLoop(
      state,
      [](IDirect3DDevice9* d) {
        d->Present(nullptr, nullptr, nullptr, nullptr);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
      },
      device);
  ReleaseScene();
  SetGlobalDevice(nullptr);
  device->Release();
  d3d->Release();
  DestroyWindow(hwnd);
}
BENCHMARK(BM_GlPerEffectCost1190To100Ratio)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
