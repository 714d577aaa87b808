// Two figures of the stage meshes, each against the device calls it makes, recorded once and
// replayed on the same device in the same loop:
// - 2,000 field objects of three blocks in one view drawn from their static buffers (goal: at
//   most 1.5 times the replay, and under 2 ms);
// - the immediate stage walk over a chain of packets, unpacking every run, against
//   DrawPrimitiveUP of the same runs unpacked beforehand (goal: at most twice the replay); on
//   the state device, and on the OpenGL device when there is a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_view.h"
#include "core/draw/device_call_log.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/mesh_test_blobs.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/stage_mesh_build.h"
#include "platform/d3d9_gl/gl_device.h"
#include "platform/window/window.h"
#include "render/cameras.h"
#include "render/views.h"

namespace {

using draw_testing::CallLogDevice;
using draw_testing::DeviceCall;
using namespace mesh_testing;

constexpr int kObjects = 2000;
constexpr std::uint32_t kMeshes = 48;

// A run of n vertices with positions, colours and coordinates (lit: normals too).
void AddRun(Packet& p, std::uint32_t n, bool lit, float x, bool dual = false) {
  std::vector<float> v = Series(n, 3, x);
  if (lit) {
    const std::vector<float> normals = Repeat(n, {0, -1, 0});
    v.insert(v.end(), normals.begin(), normals.end());
  }
  p.V3(lit ? 2 * n : n, v);
  p.V4(n, Repeat(n, {100, 110, 120, 128}));
  p.V2(dual ? 2 * n : n, Series(dual ? 2 * n : n, 2, 0.0f));
}

Bytes RunPacket(std::uint32_t kind, std::uint32_t n, bool lit, float x) {
  Packet p(kind, n);
  AddRun(p, n, lit, x);
  return p.Finish();
}

struct Fixture {
  IDirect3D9* d3d = nullptr;
  CallLogDevice* device = nullptr;
  IDirect3DTexture9* textures[8] = {};
  Stage stage;
  std::vector<StagePropPart> objects;
  std::vector<DeviceCall> objectCalls;
  // The immediate walks: a chain, its calls between draws, its draws and their vertices.
  struct WalkSet {
    Chain chain;
    std::vector<std::vector<DeviceCall>> segments;
    std::vector<DeviceCall> draws;
    std::vector<std::vector<std::uint8_t>> vertices;
    std::size_t vertexCount = 0;
  };
  WalkSet walks[2];  // 4 and 16 blocks of 15 packets

  Fixture() {
    device = draw_testing::CreateCallLogDevice(&d3d);
    if (!device) std::abort();
    device->logging = false;
    SetGlobalDevice(device);
    if (CreateGameHeaps() != S_OK || !CreateShaderLibrary()) std::abort();
    for (auto& t : textures)
      device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);

    // Meshes of three blocks in the four kinds, each with a low-detail version of one block.
    for (std::uint32_t m = 0; m < kMeshes; ++m) {
      const bool lit = m % 2;
      std::vector<Block> blocks;
      for (std::uint32_t b = 0; b < 3; ++b)
        blocks.push_back({b, b == 2 ? 1u : 0u, {RunPacket(b == 1 ? kStrip : kList, 24, lit, 0)}});
      stage.meshes.push_back({MakeChain(blocks),
                              MakeChain({{0, 0, {RunPacket(kList, 12, lit, 0)}}}),
                              lit ? kStageMeshEntryLit : 0});
    }
    stage.Publish();
    PrepareStageTextures();
    if (g_StageMeshCount != kMeshes) std::abort();
    // The blocks' textures: as the registry would have given them.
    for (std::uint32_t m = 0; m < kMeshes; ++m)
      for (std::uint32_t b = 0; b < g_StageMeshes[m].blockCount; ++b)
        g_StageMeshes[m].blocks[b].texture = textures[(m + b) % 8];

    g_CurrentCameraIndex = 0;
    // Every object within the detail distance: all draw their three blocks.
    g_Cameras[0].eye = {3000, -500, 3000, 1};
    g_ViewFog[0].fogNear = 6000;
    g_ViewFog[0].fogFar = 8000;
    std::mt19937 random(11);
    for (int i = 0; i < kObjects; ++i) {
      StagePropPart o{};
      o.matrix = MatrixIdentity();
      o.position[0] = o.matrix.m[3][0] = static_cast<float>(random() % 6000);
      o.position[2] = o.matrix.m[3][2] = static_cast<float>(random() % 6000);
      o.min = {o.position[0] - 200, o.position[1] - 200, o.position[2] - 200, 1};
      o.max = {o.position[0] + 200, o.position[1] + 200, o.position[2] + 200, 1};
      o.model = static_cast<std::uint32_t>(i / 4) % kMeshes;
      o.flags = o.model % 2 ? 0x1000 : 0;
      o.alphaA = o.alphaB = random() % 8 ? 128 : 64;
      objects.push_back(o);
    }
    device->logging = true;
    DrawObjects();
    device->logging = false;
    objectCalls = device->calls;

    // Blocks of 15 packets of two to four runs of 20 to 60 vertices; one run in six takes two
    // passes.
    g_StageTextures = textures;
    g_StageTextureCount = 8;
    for (int w = 0; w < 2; ++w) {
      std::vector<Block> blocks;
      for (int b = 0; b < (w ? 16 : 4); ++b) {
        Block block{static_cast<std::uint32_t>(b % 8), static_cast<std::uint32_t>(b % 8 + 1), {}};
        for (int k = 0; k < 15; ++k) {
          const std::uint32_t runs = 2 + random() % 3;
          const std::uint32_t first = 20 + random() % 41;
          Packet p(kStrip, first);
          for (std::uint32_t r = 0; r < runs; ++r) {
            const std::uint32_t n = r ? 20 + random() % 41 : first;
            if (r) p.Tag(r % 2 ? kList : kFan, n);
            AddRun(p, n, false, static_cast<float>(r), random() % 6 == 0);
          }
          block.packets.push_back(p.Finish());
        }
        blocks.push_back(block);
      }
      Record(walks[w], MakeChain(blocks));
    }
  }

  void Record(WalkSet& set, Chain c) {
    set.chain = std::move(c);
    device->calls.clear();
    device->ClearDraws();
    device->SetRecording(true);
    device->logging = true;
    Walk(set);
    device->logging = false;
    device->SetRecording(false);
    set.segments.emplace_back();
    for (const DeviceCall& call : device->calls) {
      if (call.kind == DeviceCall::DrawUP) {
        set.draws.push_back(call);
        set.segments.emplace_back();
      } else {
        set.segments.back().push_back(call);
      }
    }
    for (const auto& r : device->Draws()) {
      auto v = device->Draws().Vertices(r);
      set.vertices.emplace_back(v.begin(), v.end());
      set.vertexCount += v.size() / sizeof(MeshVertex);
    }
    device->ClearDraws();
  }

  // One view's objects, from the same starting state each time.
  void DrawObjects() {
    ClearVertexShader();
    SetStreamSourceCached(device, nullptr, 0);
    for (const StagePropPart& o : objects) DrawFieldObject(&o, 0, 0);
  }
  void Walk(const WalkSet& set) {
    ClearVertexShader();
    SetVertexShaderById(19);
    DrawMeshBlocks({set.chain.bytes.data(), set.chain.bytes.size()});
  }

  void ReplayObjects() { draw_testing::Replay(device, objectCalls); }
  // The walk's calls with each draw from its vertices unpacked beforehand.
  void ReplayWalk(const WalkSet& set) {
    for (std::size_t i = 0; i < set.draws.size(); ++i) {
      draw_testing::Replay(device, set.segments[i]);
      const DeviceCall& c = set.draws[i];
      device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(c.a), c.b, set.vertices[i].data(), c.c);
    }
    draw_testing::Replay(device, set.segments.back());
  }
};

Fixture& Get() {
  static Fixture f;
  return f;
}

template <class A, class B>
void Ratio(benchmark::State& state, A a, B b, const char* aName, const char* bName) {
  using Clock = std::chrono::steady_clock;
  double aSeconds = 0, bSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    a();
    const auto t1 = Clock::now();
    b();
    const auto t2 = Clock::now();
    aSeconds += std::chrono::duration<double>(t1 - t0).count();
    bSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters[aName] = aSeconds / n * 1e6;
  state.counters[bName] = bSeconds / n * 1e6;
  state.counters["ratio"] = aSeconds / bSeconds;
}

void BM_FieldObjectsToReplayRatio(benchmark::State& state) {
  Fixture& f = Get();
  Ratio(
      state, [&] { f.DrawObjects(); }, [&] { f.ReplayObjects(); }, "objects_us", "replay_us");
  state.counters["device_calls"] = static_cast<double>(f.objectCalls.size());
  std::size_t draws = 0;
  for (const DeviceCall& c : f.objectCalls) draws += c.kind == DeviceCall::Draw;
  state.counters["draws"] = static_cast<double>(draws);
}
BENCHMARK(BM_FieldObjectsToReplayRatio)->Unit(benchmark::kMicrosecond);

// Argument: the chain's blocks (4: about 8,000 vertices, 16: about 33,000).
void BM_ImmediateWalkToUnpackedRatio(benchmark::State& state) {
  Fixture& f = Get();
  const Fixture::WalkSet& set = f.walks[state.range(0) == 4 ? 0 : 1];
  Ratio(
      state, [&] { f.Walk(set); }, [&] { f.ReplayWalk(set); }, "walk_us", "unpacked_us");
  state.counters["draws"] = static_cast<double>(set.draws.size());
  state.counters["vertices"] = static_cast<double>(set.vertexCount);
  state.counters["chain_kb"] = static_cast<double>(set.chain.bytes.size()) / 1024.0;
}
BENCHMARK(BM_ImmediateWalkToUnpackedRatio)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// The same walk on the OpenGL device in a 640 x 480 window, where DrawPrimitiveUP sends its
// vertices: a frame is clear, the walk (or its calls replayed with their vertices), present.
// Runs last: the state device's shader library gives way to the OpenGL device's.
void BM_GlDeviceImmediateWalkToUnpackedRatio(benchmark::State& state) {
  Fixture& f = Get();
  const Fixture::WalkSet& set = f.walks[1];
  if (!platform::UseOpenGLDevice()) {
    state.SkipWithError("no OpenGL device (needs a display: run under xvfb-run)");
    return;
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "stage meshes bench";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("stage meshes bench", "bench", WS_VISIBLE | WS_CAPTION, 0, 0, 640, 480,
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
  // The recorded objects and their twins on the OpenGL device.
  std::unordered_map<const void*, void*> objects;
  const void* stateShader = GetLibraryVertexShader(19);
  const void* stateDeclaration = GetLibraryDeclaration(19);
  ReleaseShaderLibrary();
  SetGlobalDevice(device);
  if (!CreateShaderLibrary()) std::abort();
  objects[stateShader] = GetLibraryVertexShader(19);
  objects[stateDeclaration] = GetLibraryDeclaration(19);
  IDirect3DTexture9* textures[8] = {};
  for (int i = 0; i < 8; ++i) {
    device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[i], nullptr);
    objects[f.textures[i]] = textures[i];
  }
  g_StageTextures = textures;
  auto mapped = [&](const void* o) -> void* {
    const auto it = objects.find(o);
    return it == objects.end() ? nullptr : it->second;
  };
  auto replay = [&](const std::vector<DeviceCall>& calls) {
    for (const DeviceCall& c : calls) {
      switch (c.kind) {
        case DeviceCall::Texture:
          device->SetTexture(c.a, static_cast<IDirect3DBaseTexture9*>(mapped(c.object)));
          break;
        case DeviceCall::VertexShader:
          device->SetVertexShader(static_cast<IDirect3DVertexShader9*>(mapped(c.object)));
          break;
        case DeviceCall::Declaration:
          device->SetVertexDeclaration(static_cast<IDirect3DVertexDeclaration9*>(mapped(c.object)));
          break;
        case DeviceCall::VertexConstants:
          device->SetVertexShaderConstantF(c.a, c.floats.data(), c.b);
          break;
        default:
          std::abort();  // the walk makes no other call
      }
    }
  };
  auto frame = [&](auto draw) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    draw();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  Ratio(
      state, [&] { frame([&] { f.Walk(set); }); },
      [&] {
        frame([&] {
          for (std::size_t i = 0; i < set.draws.size(); ++i) {
            replay(set.segments[i]);
            const DeviceCall& c = set.draws[i];
            device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(c.a), c.b, set.vertices[i].data(),
                                    c.c);
          }
          replay(set.segments.back());
        });
      },
      "walk_frame_us", "unpacked_frame_us");
  state.counters["draws"] = static_cast<double>(set.draws.size());
  state.counters["vertices"] = static_cast<double>(set.vertexCount);
  g_StageTextures = nullptr;
  ClearVertexShader();
  ReleaseShaderLibrary();
  device->SetTexture(0, nullptr);
  for (IDirect3DTexture9* t : textures) t->Release();
  SetGlobalDevice(nullptr);
  device->Release();
  d3d->Release();
  DestroyWindow(hwnd);
}
BENCHMARK(BM_GlDeviceImmediateWalkToUnpackedRatio)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
