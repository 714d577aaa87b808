// A full 460,800-byte display list executed: about 7,000 textured sprites in inline runs as
// the text and menu drawing writes them, 40 registered textures (a new one every four
// sprites), each run in one of the three blend modes. Against the same device calls, recorded
// once from the executor and replayed from a list (with their vertices), in the same loop,
// alternating. On the state device, and on the OpenGL device when there is a display (run it
// under xvfb-run), where each frame is also presented on both sides.
// Goal: executor / replay <= 1.5, and under 2 ms a list on the state device.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/app_view.h"
#include "core/draw/device_call_log.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl_device.h"
#include "platform/window/window.h"

namespace {

using draw_testing::CallLogDevice;
using draw_testing::DeviceCall;

constexpr int kTextures = 40;
constexpr std::uint32_t kFirstId = 0x100;
constexpr int kSpritesPerRun = 64;
constexpr int kSpritesPerTexture = 4;

// One recorded device call; UP draws carry their vertices.
struct Recorded {
  DeviceCall call;
  std::vector<std::uint8_t> vertices;
};

// The list, written once into a packet buffer of the game address space.
struct List {
  std::uint8_t* buffer = nullptr;
  PacketList head{};
  int sprites = 0;
  int runs = 0;

  void Build() {
    buffer = static_cast<std::uint8_t*>(AllocGameSpace(kPacketBufferBytes, 16));
    if (!buffer) std::abort();
    InitPacketList(&head, GameAddress(buffer), kPacketBufferBytes);
    std::mt19937 random(11);
    const std::uint32_t blends[4] = {kBlendAlpha, kBlendAlpha, kBlendAdditive, kBlendSubtractive};
    std::uint32_t texture = kFirstId;
    for (;;) {
      // Tag and padding, VIF codes, state packet and sprite tag, then 64 bytes a sprite.
      const std::uint32_t room = head.end - 16 - head.cursor;
      if (room < 112 + 64) break;
      const std::uint32_t n = std::min<std::uint32_t>(kSpritesPerRun, (room - 112) / 64);
      BeginCntTagPacket(&head, 0);
      PadPacketList(&head, 2, 0);
      auto* p = reinterpret_cast<std::uint8_t*>(ReservePacketWords(&head, 4 + 16 + 4 + 16 * n));
      const std::uint32_t codes[4] = {0x13000000, 0, 0, 0x51000000 | (4 + 1 + 4 * n)};
      std::memcpy(p, codes, 16);
      p = static_cast<std::uint8_t*>(BuildTextureStatePacket(p + 16, blends[random() % 4], 0));
      p = static_cast<std::uint8_t*>(BuildSpriteGifTag(p, n));
      for (std::uint32_t i = 0; i < n; ++i, p += kSpritePrimitiveBytes, ++sprites) {
        if (sprites % kSpritesPerTexture == 0) texture = kFirstId + random() % kTextures;
        const int size = 16 + static_cast<int>(random() % 17);
        InitSpriteRect(p, texture, 0, static_cast<std::int32_t>(random() % (640 - 32)),
                       static_cast<std::int32_t>(random() % (448 - 32)), 0, size, size, 0, 0, size,
                       size, 64, 64, false);
      }
      CloseOpenPacket(&head);
      ++runs;
    }
    TerminatePacketList(&head);
  }
  std::uint32_t Bytes() const { return head.cursor - head.start; }
};

List& TheList() {
  static List list;
  if (!list.buffer) list.Build();
  return list;
}

// Textures and the registry on `device`, whichever device it is.
struct Textures {
  HeapArena heap;
  IDirect3DTexture9* textures[kTextures] = {};

  bool Make(IDirect3DDevice9* device) {
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    if (!heap.IsCreated() && !heap.Create(1u << 20, 0)) return false;
    if (!g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                &heap.pool))
      return false;
    for (int i = 0; i < kTextures; ++i) {
      if (device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[i],
                                nullptr) != D3D_OK)
        return false;
      D3DLOCKED_RECT lr;
      textures[i]->LockRect(0, &lr, nullptr, 0);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
          static_cast<std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] =
              ((x ^ y) & 8) ? 0xC0FFFFFFu : 0x80402010u + static_cast<std::uint32_t>(i);
      textures[i]->UnlockRect(0);
      textures[i]->AddRef();  // the registry's reference
      TextureArray a = NewTextureArray(1);
      a[0] = textures[i];
      g_TextureRegistry.RegisterTextures(a, 1, kFirstId + static_cast<std::uint32_t>(i));
    }
    return true;
  }
  void Release(IDirect3DDevice9* device) {
    device->SetTexture(0, nullptr);
    g_TextureRegistry.Shutdown();
    for (IDirect3DTexture9*& t : textures)
      if (t) t->Release(), t = nullptr;
    ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
  }
};

// The calls the executor made on the call-log device, in order.
std::vector<Recorded> Record(CallLogDevice* device) {
  device->calls.clear();
  device->upVertices.clear();
  device->logging = true;
  ExecutePacketChain(GetGsPathContext(1), TheList().head.start);
  device->logging = false;
  std::vector<Recorded> out;
  std::size_t up = 0;
  for (const DeviceCall& c : device->calls) {
    Recorded r{c, {}};
    if (c.kind == DeviceCall::DrawUP) r.vertices = device->upVertices.at(up++);
    out.push_back(std::move(r));
  }
  return out;
}

// The recorded calls made again; objects mapped to the replaying device's own.
void Replay(IDirect3DDevice9* d, const std::vector<Recorded>& calls,
            const std::unordered_map<const void*, void*>& objects) {
  auto map = [&](const void* o) -> void* {
    if (!o) return nullptr;
    auto it = objects.find(o);
    return it == objects.end() ? const_cast<void*>(o) : it->second;
  };
  for (const Recorded& r : calls) {
    const DeviceCall& c = r.call;
    switch (c.kind) {
      case DeviceCall::RenderState:
        d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.b), c.c);
        break;
      case DeviceCall::StageState:
        d->SetTextureStageState(c.a, static_cast<D3DTEXTURESTAGESTATETYPE>(c.b), c.c);
        break;
      case DeviceCall::SamplerState:
        d->SetSamplerState(c.a, static_cast<D3DSAMPLERSTATETYPE>(c.b), c.c);
        break;
      case DeviceCall::Texture:
        d->SetTexture(c.a, static_cast<IDirect3DBaseTexture9*>(map(c.object)));
        break;
      case DeviceCall::Declaration:
        d->SetVertexDeclaration(static_cast<IDirect3DVertexDeclaration9*>(map(c.object)));
        break;
      case DeviceCall::VertexShader:
        d->SetVertexShader(static_cast<IDirect3DVertexShader9*>(map(c.object)));
        break;
      case DeviceCall::DrawUP:
        d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(c.a), c.b, r.vertices.data(), c.c);
        break;
      default:
        break;
    }
  }
}

// The state device: the calls recorded once, then both sides on the same device.
struct StateScene {
  IDirect3D9* d3d = nullptr;
  CallLogDevice* device = nullptr;
  Textures textures;
  std::vector<Recorded> recorded;
  // What the recorded objects were, for the OpenGL device's replay.
  const void* declarations[2] = {};
  const void* textureObjects[kTextures] = {};

  StateScene() {
    device = draw_testing::CreateCallLogDevice(&d3d);
    if (!device || !textures.Make(device)) std::abort();
    device->logging = false;
    TheList();
    recorded = Record(device);
    declarations[0] = g_DeclScreenColorUv;
    declarations[1] = g_DeclScreenColor;
    for (int i = 0; i < kTextures; ++i) textureObjects[i] = textures.textures[i];
  }
};

StateScene& TheStateScene() {
  static StateScene scene;
  return scene;
}

void Describe(benchmark::State& state, std::size_t calls) {
  const List& list = TheList();
  state.counters["list_bytes"] = list.Bytes();
  state.counters["sprites"] = list.sprites;
  state.counters["runs"] = list.runs;
  state.counters["device_calls"] = static_cast<double>(calls);
}

void BM_StateDeviceExecutor(benchmark::State& state) {
  StateScene& s = TheStateScene();
  for (auto _ : state) ExecutePacketChain(GetGsPathContext(1), TheList().head.start);
  Describe(state, s.recorded.size());
}
BENCHMARK(BM_StateDeviceExecutor)->Unit(benchmark::kMicrosecond);

void BM_StateDeviceReplay(benchmark::State& state) {
  StateScene& s = TheStateScene();
  for (auto _ : state) Replay(s.device, s.recorded, {});
  Describe(state, s.recorded.size());
}
BENCHMARK(BM_StateDeviceReplay)->Unit(benchmark::kMicrosecond);

double g_stateRatio = 0, g_stateMs = 0, g_glRatio = 0, g_glMs = 0;

// Both in one loop, alternating.
void BM_StateDeviceExecutorToReplayRatio(benchmark::State& state) {
  StateScene& s = TheStateScene();
  using Clock = std::chrono::steady_clock;
  double executor = 0, replay = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ExecutePacketChain(GetGsPathContext(1), TheList().head.start);
    const auto t1 = Clock::now();
    Replay(s.device, s.recorded, {});
    const auto t2 = Clock::now();
    executor += std::chrono::duration<double>(t1 - t0).count();
    replay += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["executor_ms"] = g_stateMs = executor / n * 1e3;
  state.counters["replay_ms"] = replay / n * 1e3;
  state.counters["ratio"] = g_stateRatio = executor / replay;
  Describe(state, s.recorded.size());
}
BENCHMARK(BM_StateDeviceExecutorToReplayRatio)->Unit(benchmark::kMicrosecond);

// The OpenGL device in a 640 x 480 window: a frame is clear, the list, present.
void BM_GlDeviceExecutorToReplayRatio(benchmark::State& state) {
  StateScene& recordedOn = TheStateScene();
  if (!platform::UseOpenGLDevice()) {
    state.SkipWithError("no OpenGL device (needs a display: run under xvfb-run)");
    return;
  }
  // The state scene's registry and declarations give way to the OpenGL device's.
  recordedOn.textures.Release(recordedOn.device);
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "packet execution bench";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow("packet execution bench", "bench", WS_VISIBLE | WS_CAPTION, 0, 0, 640,
                           480, nullptr, nullptr, nullptr, nullptr);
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
  Textures textures;
  if (!hwnd || !d3d ||
      d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd,
                        D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                        &device) != D3D_OK ||
      !textures.Make(device)) {
    state.SkipWithError("the OpenGL device could not be made");
    return;
  }
  std::unordered_map<const void*, void*> objects;
  objects[recordedOn.declarations[0]] = g_DeclScreenColorUv;
  objects[recordedOn.declarations[1]] = g_DeclScreenColor;
  for (int i = 0; i < kTextures; ++i) objects[recordedOn.textureObjects[i]] = textures.textures[i];

  auto frame = [&](auto draw) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    draw();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  using Clock = std::chrono::steady_clock;
  double executor = 0, replay = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    frame([] { ExecutePacketChain(GetGsPathContext(1), TheList().head.start); });
    const auto t1 = Clock::now();
    frame([&] { Replay(device, recordedOn.recorded, objects); });
    const auto t2 = Clock::now();
    executor += std::chrono::duration<double>(t1 - t0).count();
    replay += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["executor_frame_ms"] = g_glMs = executor / n * 1e3;
  state.counters["replay_frame_ms"] = replay / n * 1e3;
  state.counters["ratio"] = g_glRatio = executor / replay;
  Describe(state, recordedOn.recorded.size());
  textures.Release(device);
  device->Release();
  d3d->Release();
  DestroyWindow(hwnd);
  // The state scene is gone for good: its benchmarks ran before this one.
}
BENCHMARK(BM_GlDeviceExecutorToReplayRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_stateRatio > 0)
    std::printf(
        "state device: executor %.3f ms a list, executor / replay %.2f (goal <= 1.5, "
        "< 2 ms)\n",
        g_stateMs, g_stateRatio);
  if (g_glRatio > 0)
    std::printf("OpenGL device: executor frame %.3f ms, executor / replay %.2f (goal <= 1.5)\n",
                g_glMs, g_glRatio);
  return 0;
}
