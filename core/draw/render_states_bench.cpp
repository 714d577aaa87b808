// 2,000 stage mesh parts (the blocks of about 800 field objects) drawn through the
// render-state helpers as the field-object pass draws them: per object the matrix, the
// light-preset colour, the cached shader and stream; per part its states, the cached stage
// texture and the draw. Against the device calls those helpers made, recorded once and
// replayed, on the same device in the same loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/app_view.h"
#include "core/draw/device_call_log.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"

namespace {

using draw_testing::CallLogDevice;

constexpr int kParts = 2000;
constexpr int kMeshes = 48;
constexpr int kTextures = 24;

struct Part {
  std::uint32_t texture;
  DWORD alphaRef;
};

struct FieldObject {
  Mat4 world;
  int mesh;
  int shader;
  float alpha;
  int firstPart, parts;
};

struct Fixture {
  IDirect3D9* d3d = nullptr;
  CallLogDevice* device = nullptr;
  IDirect3DVertexBuffer9* buffers[kMeshes] = {};
  UINT strides[kMeshes] = {};
  IDirect3DTexture9* textures[kTextures] = {};
  std::vector<Part> parts;
  std::vector<FieldObject> objects;
  std::vector<draw_testing::DeviceCall> recorded;

  Fixture() {
    device = draw_testing::CreateCallLogDevice(&d3d);
    if (!device) std::abort();
    device->logging = false;
    SetGlobalDevice(device);
    if (!CreateShaderLibrary()) std::abort();
    // The four field-object kinds: unlit, lit, swaying, lit and swaying.
    const int shaders[4] = {3, 7, 11, 15};
    const UINT strides4[4] = {24, 36, 40, 52};
    for (int m = 0; m < kMeshes; ++m) {
      strides[m] = strides4[m % 4];
      device->CreateVertexBuffer(strides[m] * 256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                 &buffers[m], nullptr);
    }
    for (auto& t : textures)
      device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    g_StageTextures = textures;
    g_StageTextureCount = kTextures;
    // Objects of one to four parts; neighbours often share a mesh and a texture.
    std::mt19937 random(7);
    while (static_cast<int>(parts.size()) < kParts) {
      FieldObject o;
      o.world = MatrixIdentity();
      o.world.m[3][0] = static_cast<float>(random() % 10000);
      o.world.m[3][2] = static_cast<float>(random() % 10000);
      o.mesh = static_cast<int>(objects.size() / 3) % kMeshes;
      o.shader = shaders[o.mesh % 4];
      o.alpha = random() % 8 ? 1.0f : 0.5f;
      o.firstPart = static_cast<int>(parts.size());
      o.parts = std::min(1 + static_cast<int>(random() % 4), kParts - o.firstPart);
      for (int i = 0; i < o.parts; ++i)
        parts.push_back({static_cast<std::uint32_t>((o.mesh + i + random() % 2) % kTextures),
                         random() % 4 ? 128u : 1u});
      objects.push_back(o);
    }
    device->logging = true;
    Helpers();
    device->logging = false;
    recorded = device->calls;
  }

  // One frame of parts through the helpers, from the same starting state each time.
  void Helpers() {
    ClearVertexShader();
    ClearPixelShader();
    SetStreamSourceCached(device, nullptr, 0);
    SetVertexDeclarationCached(device, nullptr);
    ResetStageTextureCache();
    for (const FieldObject& o : objects) {
      SetVertexShaderMatrix(0, o.world);
      SetShaderColourFromLightPreset(0, 0, o.alpha);
      SetVertexShaderById(o.shader);
      SetStreamSourceCached(device, buffers[o.mesh], strides[o.mesh]);
      for (int i = o.firstPart; i < o.firstPart + o.parts; ++i) {
        const Part& p = parts[static_cast<std::size_t>(i)];
        device->SetRenderState(D3DRS_ALPHAREF, o.alpha < 1.0f ? 1 : p.alphaRef);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
        BindStageTexture(p.texture);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 60);
      }
    }
  }

  void Replay() { draw_testing::Replay(device, recorded); }
};

Fixture& Get() {
  static Fixture f;
  return f;
}

void BM_PartsThroughHelpers(benchmark::State& state) {
  auto& f = Get();
  for (auto _ : state) f.Helpers();
  state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_PartsThroughHelpers)->Unit(benchmark::kMicrosecond);

void BM_PartsDeviceCallsReplayed(benchmark::State& state) {
  auto& f = Get();
  for (auto _ : state) f.Replay();
  state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_PartsDeviceCallsReplayed)->Unit(benchmark::kMicrosecond);

// Both in one loop, alternating; the goal is a ratio of at most 1.2.
void BM_HelpersToReplayRatio(benchmark::State& state) {
  auto& f = Get();
  using Clock = std::chrono::steady_clock;
  double helperSeconds = 0, replaySeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    f.Helpers();
    auto t1 = Clock::now();
    f.Replay();
    auto t2 = Clock::now();
    helperSeconds += std::chrono::duration<double>(t1 - t0).count();
    replaySeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["helpers_us"] = helperSeconds / n * 1e6;
  state.counters["replay_us"] = replaySeconds / n * 1e6;
  state.counters["ratio"] = helperSeconds / replaySeconds;
  state.counters["device_calls"] = static_cast<double>(f.recorded.size());
  state.counters["objects"] = static_cast<double>(f.objects.size());
}
BENCHMARK(BM_HelpersToReplayRatio)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
