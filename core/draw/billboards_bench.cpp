// 2,000 billboards of kinds 0-3 dropped into 64 depth buckets and drawn back to front, with
// their texture cells, blend modes and matrices by kind; against the same sequence of
// texture, blend, matrix, lock, write and draw for the same quads in the same order, straight
// from an array sorted beforehand with their matrices made beforehand: what the buckets and
// the kinds cost. Both on the same device in the same loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/app_view.h"
#include "core/draw/billboards.h"
#include "core/draw/device_call_log.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_sets.h"
#include "core/game_memory.h"

namespace {

constexpr int kItems = 2000;
constexpr int kBuckets = 64;
constexpr int kGroups = 8;

struct Fixture {
  IDirect3D9* d3d = nullptr;
  draw_testing::CallLogDevice* device = nullptr;
  HeapArena arena;
  DepthBucketTable table{};
  IDirect3DTexture9* textures[kGroups] = {};
  TextureSetGroupEntry entries[kGroups]{};
  TextureSet set{};
  ViewTransform view{};
  std::vector<BillboardItem> items;
  std::vector<float> depths;
  std::vector<Mat4> matrices;      // what each item's kind makes of it, for the plain loop
  std::vector<std::size_t> order;  // the items back to front, as the buckets give them

  Fixture() {
    device = draw_testing::CreateCallLogDevice(&d3d);
    if (!device) std::abort();
    device->logging = false;
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    if (!CreateShaderLibrary() || !arena.Create(1 << 16, 0) ||
        !CreateDepthBuckets(&arena.pool, &table, kBuckets))
      std::abort();
    for (int g = 0; g < kGroups; ++g) {
      device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[g], nullptr);
      entries[g].frames = &textures[g];
    }
    set.entries = entries;
    set.entriesUsed = kGroups;
    set.boundGroup = set.boundFrame = -1;
    SetViewLookAt(&view, {0, -500, -2000, 1}, {300, 0, 1000, 1}, 0, kDefaultFov, 10, 20000, 1);
    Mat4 inverse{};
    GetInverseViewRotation(&view, &inverse);

    // Smoke, sparks and glows: neighbours in the list often share a texture and a blend
    // mode, as an effect's particles do.
    std::mt19937 random(11);
    items.resize(kItems);
    for (int i = 0; i < kItems; ++i) {
      BillboardItem& item = items[static_cast<std::size_t>(i)];
      item.kind = static_cast<std::uint32_t>(random() % 4);
      item.blendMode = static_cast<std::uint32_t>((i / 20) % 3);
      item.textureGroup = static_cast<std::int16_t>((i / 10) % kGroups);
      item.colour = 0x80FFFFFFu;
      item.width = item.height = 20.0f + static_cast<float>(random() % 80);
      item.angle = static_cast<float>(random() % 628) / 100.0f;
      item.rightU = item.bottomV = 1;
      const Vec4 at{static_cast<float>(random() % 4000), -static_cast<float>(random() % 400),
                    static_cast<float>(random() % 4000), 1};
      if (item.kind < 2) {
        item.position = at;
      } else {
        item.matrix = MatrixRotationY(item.angle);
        item.matrix.m[3][0] = at.x;
        item.matrix.m[3][1] = at.y;
        item.matrix.m[3][2] = at.z;
      }
      AttachBillboardBuffer(nullptr, &item, 1);
      depths.push_back(static_cast<float>(random() % 10000) / 10000.0f);
      switch (item.kind) {
        case kBillboardFacing:
          matrices.push_back(FacingBillboardMatrix(inverse, item.position));
          break;
        case kBillboardRotatedFacing:
          matrices.push_back(RotatedFacingBillboardMatrix(inverse, item.angle, item.position));
          break;
        case kBillboardFree:
          matrices.push_back(item.matrix);
          break;
        default:
          matrices.push_back(AxialBillboardMatrix(inverse, item.matrix));
          break;
      }
    }
    ClearDepthBuckets(&table);
    for (int i = 0; i < kItems; ++i)
      InsertIntoDepthBucket(&table, &items[static_cast<std::size_t>(i)],
                            depths[static_cast<std::size_t>(i)]);
    for (int b = kBuckets - 1; b >= 0; --b)
      for (BillboardItem* item = table.buckets[b]; item; item = item->next)
        order.push_back(static_cast<std::size_t>(item - items.data()));
  }

  // One frame as the scene engine draws it: clear, insert, draw the table.
  void Buckets() {
    ClearDepthBuckets(&table);
    for (int i = 0; i < kItems; ++i)
      InsertIntoDepthBucket(&table, &items[static_cast<std::size_t>(i)],
                            depths[static_cast<std::size_t>(i)]);
    DrawDepthBuckets(0, &table, &set, &view, 0);
  }

  // The same quads from the sorted array: texture cell, blend mode when it changes, matrix,
  // lock, write, unlock, stream and draw.
  void Plain() {
    IDirect3DVertexBuffer9* buffer = GetBillboardBuffer();
    BeginBillboardPass(0);
    static constexpr DWORD kBlends[3][3] = {
        {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE}};
    std::uint32_t blend = kBillboardNoBlendMode;
    for (std::size_t i : order) {
      const BillboardItem& item = items[i];
      SelectTextureSetCell(&set, item.textureGroup, item.textureFrame);
      if (item.blendMode != blend) {
        blend = item.blendMode;
        device->SetRenderState(D3DRS_BLENDOP, kBlends[blend][0]);
        device->SetRenderState(D3DRS_SRCBLEND, kBlends[blend][1]);
        device->SetRenderState(D3DRS_DESTBLEND, kBlends[blend][2]);
      }
      SetVertexShaderMatrix(0, matrices[i]);
      void* data = nullptr;
      if (FAILED(buffer->Lock(0, 4 * kBillboardVertexStride, &data, D3DLOCK_DISCARD))) continue;
      const float hw = item.width / 2, hh = item.height / 2;
      const BillboardVertex quad[4] = {
          {-hw, hh, 0, item.colour, item.leftU, item.topV, {}},
          {hw, hh, 0, item.colour, item.rightU, item.topV, {}},
          {-hw, -hh, 0, item.colour, item.leftU, item.bottomV, {}},
          {hw, -hh, 0, item.colour, item.rightU, item.bottomV, {}},
      };
      std::memcpy(data, quad, sizeof quad);
      buffer->Unlock();
      SetStreamSourceCached(device, buffer, kBillboardVertexStride);
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
  }
};

Fixture& Get() {
  static Fixture f;
  return f;
}

void BM_BillboardsInBuckets(benchmark::State& state) {
  auto& f = Get();
  for (auto _ : state) f.Buckets();
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_BillboardsInBuckets)->Unit(benchmark::kMicrosecond);

void BM_QuadsFromAnArray(benchmark::State& state) {
  auto& f = Get();
  for (auto _ : state) f.Plain();
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_QuadsFromAnArray)->Unit(benchmark::kMicrosecond);

// Both in one loop, alternating; the goal is a ratio of at most 1.5.
void BM_BucketsToArrayRatio(benchmark::State& state) {
  auto& f = Get();
  using Clock = std::chrono::steady_clock;
  double bucketSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    f.Buckets();
    auto t1 = Clock::now();
    f.Plain();
    auto t2 = Clock::now();
    bucketSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["buckets_us"] = bucketSeconds / n * 1e6;
  state.counters["array_us"] = plainSeconds / n * 1e6;
  state.counters["ratio"] = bucketSeconds / plainSeconds;
}
BENCHMARK(BM_BucketsToArrayRatio)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
