// 64 characters of 20 draw groups each (rigid, two-bone and four-bone) drawn in one view
// through the model shader set, as the character pass draws them: the presets forgotten and
// selected, then each node's groups with their texture cells, palettes, streams and draw
// records. Against the device calls that drawing made, recorded once and replayed, on the
// same device in the same loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_sets.h"
#include "core/game_memory.h"
#include "platform/d3d9/caps.h"
#include "platform/d3d9/state_device.h"
#include "render/draw_nodes.h"
#include "render/model_drawing.h"
#include "render/model_files.h"
#include "render/model_test_files.h"

namespace {

using platform::d3d9::AdapterConfig;
using platform::d3d9::StateDevice;

// One view draws kCharacters * kGroups = 64 * 20 = 1280 groups. kBones sizes the bone chain, the
// matrix palette and the range of random palette picks together, so they stay in step when it
// changes.
constexpr int kCharacters = 64;
constexpr int kModels = 4;
constexpr int kGroups = 20;
constexpr int kBones = 30;
constexpr int kTextureGroups = 24;

// Every call the draw path makes on the device, with its arguments: state changes, draws
// and the two reads its design asks for (stream 0 and the declaration, before setting them).
struct Call {
  enum Kind : std::uint8_t {
    RenderState,
    StageState,
    Texture,
    VertexShader,
    PixelShader,
    Declaration,
    Constants,
    Stream,
    Indices,
    DrawIndexed,
    StreamQuery,
    DeclarationQuery,
  } kind;
  // What a to e hold depends on kind: a Stream call keeps stream, offset and stride in a, b and c,
  // while DrawIndexed fills all five with type, base vertex, minimum index, vertex count and start
  // index. Replay must read them back in the order the overrides wrote them.
  DWORD a = 0, b = 0, c = 0, d = 0, e = 0;
  // A borrowed pointer with no reference taken, so whatever was bound while recording must outlive
  // every Replay. DrawIndexed has no object and keeps its primitive count here, which must not be
  // dereferenced.
  const void* object = nullptr;
  std::size_t floats = 0;  // Constants: where their registers start in the float store
};

// Passes each overridden call on to StateDevice and, while logging is set, first appends it to
// calls. Replay goes back through the same overrides, so both sides of the comparison pay for the
// same dispatch and the same logging test.
class RecordingDevice : public StateDevice {
 public:
  using StateDevice::StateDevice;
  // Must be off during Replay: the overrides would otherwise append to calls while Replay iterates
  // over it, and a reallocation would invalidate the loop's iterators.
  bool logging = false;
  std::vector<Call> calls;
  std::vector<float> floats;

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    if (logging) calls.push_back({Call::RenderState, state, value});
    return StateDevice::SetRenderState(state, value);
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    if (logging) calls.push_back({Call::StageState, stage, type, value});
    return StateDevice::SetTextureStageState(stage, type, value);
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    if (logging) calls.push_back({Call::Texture, stage, 0, 0, 0, 0, texture});
    return StateDevice::SetTexture(stage, texture);
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
    if (logging) calls.push_back({Call::VertexShader, 0, 0, 0, 0, 0, shader});
    return StateDevice::SetVertexShader(shader);
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
    if (logging) calls.push_back({Call::PixelShader, 0, 0, 0, 0, 0, shader});
    return StateDevice::SetPixelShader(shader);
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override {
    if (logging) calls.push_back({Call::Declaration, 0, 0, 0, 0, 0, decl});
    return StateDevice::SetVertexDeclaration(decl);
  }
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
    if (logging) {
      // A register is four floats, so a count of 3 copies 12 floats. The values are copied because
      // the caller may reuse its array after the call. Their start is kept as an index, since
      // floats can reallocate, and is taken before the insert moves the end.
      calls.push_back({Call::Constants, start, count, 0, 0, 0, nullptr, floats.size()});
      floats.insert(floats.end(), data, data + 4 * count);
    }
    return StateDevice::SetVertexShaderConstantF(start, data, count);
  }
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                          UINT stride) override {
    if (logging) calls.push_back({Call::Stream, stream, offset, stride, 0, 0, buffer});
    return StateDevice::SetStreamSource(stream, buffer, offset, stride);
  }
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                          UINT* stride) override {
    if (logging) calls.push_back({Call::StreamQuery, stream});
    return StateDevice::GetStreamSource(stream, buffer, offset, stride);
  }
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override {
    if (logging) calls.push_back({Call::DeclarationQuery});
    return StateDevice::GetVertexDeclaration(decl);
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override {
    if (logging) calls.push_back({Call::Indices, 0, 0, 0, 0, 0, indices});
    return StateDevice::SetIndices(indices);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices,
                               UINT start, UINT count) override {
    // The five DWORD slots are all taken, so the primitive count travels in the pointer slot. A
    // negative base vertex survives the cast to DWORD and the cast back to INT in Replay.
    if (logging)
      calls.push_back({Call::DrawIndexed, static_cast<DWORD>(type), static_cast<DWORD>(base),
                       minIndex, vertices, start,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(count))});
    return StateDevice::DrawIndexedPrimitive(type, base, minIndex, vertices, start, count);
  }

  // The recorded calls made again, as a hand-written pass would make them.
  void Replay() {
    // Recorded order matters, as each draw uses the state set by the calls before it.
    for (const Call& c : calls) {
      switch (c.kind) {
        case Call::RenderState:
          SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.a), c.b);
          break;
        case Call::StageState:
          SetTextureStageState(c.a, static_cast<D3DTEXTURESTAGESTATETYPE>(c.b), c.c);
          break;
        case Call::Texture:
          SetTexture(c.a, static_cast<IDirect3DBaseTexture9*>(const_cast<void*>(c.object)));
          break;
        case Call::VertexShader:
          SetVertexShader(static_cast<IDirect3DVertexShader9*>(const_cast<void*>(c.object)));
          break;
        case Call::PixelShader:
          SetPixelShader(static_cast<IDirect3DPixelShader9*>(const_cast<void*>(c.object)));
          break;
        case Call::Declaration:
          SetVertexDeclaration(
              static_cast<IDirect3DVertexDeclaration9*>(const_cast<void*>(c.object)));
          break;
        case Call::Constants:
          SetVertexShaderConstantF(c.a, floats.data() + c.floats, c.b);
          break;
        case Call::Stream:
          SetStreamSource(c.a, static_cast<IDirect3DVertexBuffer9*>(const_cast<void*>(c.object)),
                          c.b, c.c);
          break;
        case Call::Indices:
          SetIndices(static_cast<IDirect3DIndexBuffer9*>(const_cast<void*>(c.object)));
          break;
        // Direct3D adds a reference to the buffer it returns, so it is released here; without
        // that, each replay would leave one count behind. The null test covers a query made with
        // nothing bound, as after Fixture::Reset. The declaration query below follows the same
        // rule.
        case Call::StreamQuery: {
          IDirect3DVertexBuffer9* buffer = nullptr;
          UINT offset = 0, stride = 0;
          GetStreamSource(c.a, &buffer, &offset, &stride);
          if (buffer) buffer->Release();
          break;
        }
        case Call::DeclarationQuery: {
          IDirect3DVertexDeclaration9* decl = nullptr;
          GetVertexDeclaration(&decl);
          if (decl) decl->Release();
          break;
        }
        case Call::DrawIndexed:
          DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(c.a), static_cast<INT>(c.b), c.c, c.d,
                               c.e, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(c.object)));
          break;
      }
    }
  }
};

class RecordingDirect3D : public platform::d3d9::StateDirect3D {
 public:
  using StateDirect3D::StateDirect3D;

 protected:
  // Makes the device a RecordingDevice, which the downcast in Fixture's constructor relies on.
  StateDevice* NewDevice(HWND window, DWORD behavior,
                         const D3DPRESENT_PARAMETERS& params) override {
    return new RecordingDevice(this, Config(), window, behavior, params);
  }
};

// A character model: 20 groups over three meshes (one per vertex format), 14 in the first
// list and 6 in the second; a third of them rigid, two-bone and four-bone, most textured.
model_test_files::Bytes CharacterModel(std::mt19937& random) {
  using namespace model_test_files;
  ModelSpec spec = ChainModel(kBones);
  // Palette entries 1-30 name a bone each, 31-59 a table matrix times a bone.
  spec.palette.push_back({0, 0});
  for (std::uint16_t b = 0; b < kBones; ++b) spec.palette.push_back({b, b});
  // Counting from the {0, 0} entry, b = 1 gives entry 31 with the pair {0, 1} and b = 29 gives
  // entry 59 with {28, 29}. Each pair's first number picks the matrix pushed beside it.
  for (std::uint16_t b = 1; b < kBones; ++b) {
    spec.palette.push_back({static_cast<std::uint16_t>(b - 1), b});
    spec.extraMatrices.push_back(MatrixScaling(1.0f, 1.0f + 0.01f * b, 1.0f));
  }
  spec.extraMatrices.push_back(MatrixIdentity());
  spec.meshes.clear();
  for (std::uint32_t stride : {36u, 40u, 48u}) {
    MeshSpec mesh;
    mesh.stride = stride;
    mesh.vertexCount = 240;
    mesh.indices.clear();
    // 7 and 240 share no factor, so every run of 240 indices visits each vertex once: 0, 7, 14 up
    // to 238, then 5 and on. The 1200 indices make five such rounds.
    for (std::uint32_t i = 0; i < 3 * 400; ++i) mesh.indices.push_back((i * 7) % 240);
    spec.meshes.push_back(mesh);
  }
  // Gives 1 to 2 * 30 - 1 = 59, so a random pick is never entry 0; the zero further down is placed
  // on purpose.
  auto entry = [&] { return static_cast<std::uint16_t>(1 + random() % (2 * kBones - 1)); };
  spec.groups.clear();
  for (int g = 0; g < kGroups; ++g) {
    GroupSpec group;
    group.list = g < 14 ? 0 : 1;
    const int kind = g % 3;
    // kind also picks the mesh below, so the flags and the vertex stride must keep the same order:
    // 0 is rigid with 36 bytes, 1 two-bone with 40, 2 four-bone with 48.
    group.flags = kind == 1 ? kGroupTwoBones : kind == 2 ? kGroupFourBones : 0;
    // Leaves groups 4, 9, 14 and 19 untextured, so 16 of the 20 carry the flag.
    if (g % 5 != 4) group.flags |= kGroupTextured;
    // The low byte runs from 0 to 5 and the next byte is 0 or 1; group 7 gives 1 | 256 = 257.
    group.cell = static_cast<std::uint16_t>((g % 6) | (g % 2) << 8);
    group.bone = static_cast<std::uint16_t>(random() % kBones);
    for (int i = 0; i < (kind == 2 ? 4 : 2); ++i) group.palette[i] = entry();
    // Among the four-bone groups 2, 5, 8, 11, 14 and 17 only 8 divides by four, so each model has
    // one such group. This must follow the random fill, which would overwrite the zero.
    if (kind == 2 && g % 4 == 0) group.palette[3] = 0;  // a short palette now and then
    group.mesh = static_cast<std::uint32_t>(kind);
    group.draws.clear();
    // One to three draws a group make 39 a model: 7 rigid groups with one, 7 two-bone with two, 6
    // four-bone with three. The furthest start is group 17's third draw, 3 * (80 + 17) = 291; even
    // at three indices a primitive it ends at 411, inside the mesh's 1200.
    for (int d = 0; d < 1 + g % 3; ++d)
      group.draws.push_back({5, static_cast<std::uint32_t>(3 * (40 * d + g)), 40});
    spec.groups.push_back(group);
  }
  return WriteModelFile(spec);
}

// Holds the scene that both sides are timed on. The constructor ends with one logged Draw, so the
// device's log holds exactly one view. The set points at entries, and those at textures, inside
// this same object, so it must not be copied or moved.
struct Fixture {
  IDirect3D9* d3d = nullptr;
  RecordingDevice* device = nullptr;
  ModelInstance* models[kModels] = {};
  DrawNode* nodes[kCharacters] = {};
  TextureSet set{};
  TextureSetGroupEntry entries[kTextureGroups]{};
  IDirect3DTexture9* textures[2 * kTextureGroups] = {};
  AppView view;

  Fixture() {
    PublishAppView(&view);
    if (FAILED(CreateGameHeaps())) std::abort();
    d3d = new RecordingDirect3D(platform::d3d9::StateAdapterConfig());
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 480;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    IDirect3DDevice9* created = nullptr;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                                 &created)))
      std::abort();
    // Valid because RecordingDirect3D::NewDevice makes a RecordingDevice; a plain StateDirect3D
    // above would break this cast.
    device = static_cast<RecordingDevice*>(static_cast<StateDevice*>(created));
    SetGlobalDevice(device);
    if (!CreateShaderLibrary() || !CreateModelShaderSet()) std::abort();

    for (int g = 0; g < kTextureGroups; ++g) {
      entries[g].paletteCount = 2;
      // Each group owns two neighbouring slots, filled by the loop below; group 3 has textures 6
      // and 7.
      entries[g].frames = &textures[2 * g];
      for (int f = 0; f < 2; ++f)
        device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[2 * g + f],
                              nullptr);
    }
    set.entries = entries;
    set.entriesUsed = kTextureGroups;
    set.boundGroup = set.boundFrame = -1;

    // The seed is fixed and the standard defines this generator's sequence, so every run builds
    // the same models and poses and its timings can be compared with earlier ones.
    std::mt19937 random(11);
    for (int m = 0; m < kModels; ++m) {
      const model_test_files::Bytes file = CharacterModel(random);
      models[m] = CreateModelInstance(file.data(), file.size(), 6 * m % 12);
      if (!models[m]) std::abort();
    }
    // Neighbours in the list often share a model, as squads do.
    for (int i = 0; i < kCharacters; ++i) {
      // Nodes 0-3 clone model 0, 4-7 model 1, and node 16 starts again at model 0. The texture row
      // cycles by three, so the first four, sharing a model, get rows 0, 1, 2 and 0.
      nodes[i] = CloneModelInstance(models[i / 4 % kModels]);
      if (!nodes[i]) std::abort();
      nodes[i]->textureRow = static_cast<std::uint16_t>(i % 3);
      for (int b = 0; b < nodes[i]->boneCount; ++b) {
        // The angle runs from 0 to 6.27 radians, just short of a full turn, and the translation
        // goes into the matrix's last row.
        Mat4 m = MatrixRotationY(0.01f * static_cast<float>(random() % 628));
        m.m[3][0] = static_cast<float>(random() % 10000);
        m.m[3][2] = static_cast<float>(random() % 10000);
        nodes[i]->bones[b] = m;
      }
    }
    // Logging starts only after the whole scene is built, which keeps the setup's own device calls
    // out of the replay.
    device->logging = true;
    Draw();
    device->logging = false;
  }

  // From the same starting state each time: nothing bound, the presets forgotten.
  void Reset() {
    // Draw calls this while logging too, so the device calls made here are part of the log. A
    // replay therefore starts from the same unbound state and pays for the same resets.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    ClearVertexShader();
    ClearPixelShader();
    device->SetTexture(0, nullptr);
    g_LastTextureSet = nullptr;
  }

  // The view's character pass: the presets, then every character's groups.
  void Draw() {
    Reset();
    InvalidateShaderPresetCache(255);
    SelectShaderPreset(5, 0, 0);
    for (DrawNode* node : nodes) DrawModelGeometry(node, &set, nullptr, kDrawAllGroups);
  }

  void Replay() { device->Replay(); }
};

// Built on the first call and shared by the three benchmarks. They call it before their timed
// loops, so the setup is not measured.
Fixture& Get() {
  static Fixture f;
  return f;
}

std::size_t Groups() { return std::size_t{kCharacters} * kGroups; }

void BM_DrawGroupsThroughTheModelShaders(benchmark::State& state) {
  auto& f = Get();
  for (auto _ : state) f.Draw();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Groups()));
}
BENCHMARK(BM_DrawGroupsThroughTheModelShaders)->Unit(benchmark::kMicrosecond);

void BM_DrawGroupDeviceCallsReplayed(benchmark::State& state) {
  auto& f = Get();
  for (auto _ : state) f.Replay();
  // Counted in groups and not in device calls, so that items per second compare directly with the
  // benchmark above: 1280 an iteration in both.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Groups()));
}
BENCHMARK(BM_DrawGroupDeviceCallsReplayed)->Unit(benchmark::kMicrosecond);

// Both in one loop, alternating; the goal is a ratio of at most 1.3.
void BM_DrawGroupsToReplayRatio(benchmark::State& state) {
  auto& f = Get();
  using Clock = std::chrono::steady_clock;
  double drawSeconds = 0, replaySeconds = 0;
  for (auto _ : state) {
    // Timing the two back to back in each iteration spreads slow drifts, such as clock speed
    // changes, over both. t1 ends one span and starts the other, so no work falls between them.
    auto t0 = Clock::now();
    f.Draw();
    auto t1 = Clock::now();
    f.Replay();
    auto t2 = Clock::now();
    drawSeconds += std::chrono::duration<double>(t1 - t0).count();
    replaySeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["draw_us"] = drawSeconds / n * 1e6;
  state.counters["replay_us"] = replaySeconds / n * 1e6;
  // A ratio of the totals, not a mean of each iteration's ratio, so one odd iteration weighs
  // little. With 0.5 s of drawing and 0.4 s of replay over 1000 iterations, the counters read 500,
  // 400 and 1.25.
  state.counters["ratio"] = drawSeconds / replaySeconds;
  state.counters["device_calls"] = static_cast<double>(f.device->calls.size());
  state.counters["groups"] = static_cast<double>(Groups());
}
BENCHMARK(BM_DrawGroupsToReplayRatio)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
