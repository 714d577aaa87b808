// Tests of the stage passes: a state device and cameras (the camera fixture), a synthetic stage
// of a flat 10 x 10-cell terrain whose 2 x 2 draw nodes list node-cell items and mesh records
// written into the game heap, props of one part each bound as section 7, and recorders in
// place of the stage drawers.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "battle/stage/stage_files.h"
#include "battle/stage/stage_surfaces.h"
#include "battle/stage/stage_test_files.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/deferred_callbacks.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "render/camera_test_fixture.h"
#include "render/cameras.h"
#include "render/render_battle_state.h"
#include "render/stage_draw_passes.h"
#include "render/views.h"

namespace stage_draw_testing {

using namespace stage_testing;

// One drawer call: 'p' part, 'm' mesh record, 's' surface mesh, 'k' keyed part, 't' terrain,
// 'b' shadows begun, 'h' a shadow.
struct DrawCall {
  char what;
  const void* object;
  float value;  // side, level or view
  Vec4 at;      // a shadow's position
};
inline std::vector<DrawCall> g_drawCalls;
inline Mat4 g_terrainConstants{};
inline DWORD g_terrainAlphaRef = 0, g_terrainAlphaFunc = 0;

inline StageDrawers RecordingDrawers() {
  StageDrawers d;
  d.part = [](const StagePropPart* part, int side, int) {
    g_drawCalls.push_back({'p', part, static_cast<float>(side), {}});
  };
  d.meshRecord = [](const StageMeshObject* r) { g_drawCalls.push_back({'m', r, 0, {}}); };
  d.surfaceMesh = [](const StageMeshObject* r, float level) {
    g_drawCalls.push_back({'s', r, level, {}});
  };
  d.keyedPart = [](const KeyedPartRecord* r, int side) {
    g_drawCalls.push_back({'k', r, static_cast<float>(side), {}});
  };
  d.terrain = [](int view) {
    g_drawCalls.push_back({'t', nullptr, static_cast<float>(view), {}});
    if (g_Device) {
      g_Device->GetVertexShaderConstantF(30, &g_terrainConstants.m[0][0], 4);
      g_Device->GetRenderState(D3DRS_ALPHAREF, &g_terrainAlphaRef);
      g_Device->GetRenderState(D3DRS_ALPHAFUNC, &g_terrainAlphaFunc);
    }
  };
  d.beginShadows = [](int view) {
    g_drawCalls.push_back({'b', nullptr, static_cast<float>(view), {}});
  };
  d.shadow = [](const Vec4& at, const BlobShadowEllipse* record) {
    g_drawCalls.push_back({'h', record, 0, at});
  };
  return d;
}

inline constexpr float kHugeBox = 100000.0f;

class StageDrawTest : public camera_testing::CameraFixture {
 protected:
  void SetUp() override {
    ResetRenderBattleState();
    CameraFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    saved = SetStageDrawers(RecordingDrawers());
    g_drawCalls.clear();
    ResetStageVisitStamp();
    ResetDeferredCallbacks();
    InitAnimatedSurfaces(nullptr, 0);
    // Model 0 a box around everything; model 1 a box far under the ground.
    meshRecords.assign(2 * kStageMeshRecordBytes, 0);
    PutBox(0, {-kHugeBox, -kHugeBox, -kHugeBox, 1}, {kHugeBox, kHugeBox, kHugeBox, 1});
    PutBox(1, {0, 900000, 0, 1}, {10, 900010, 10, 1});
    g_StageMeshRecords = meshRecords.data();
    g_StageMeshRecordCount = 2;
    g_StageNodeGridOrigin[0] = g_StageNodeGridOrigin[1] = 0;
    g_StageNodeGridSize[0] = g_StageNodeGridSize[1] = 2;
    AimView(0, {2500, -4000, -3000, 1}, {2500, 0, 2500, 1});
  }
  void TearDown() override {
    SetStageDrawers(saved);
    ResetRenderBattleState();
    ResetDeferredCallbacks();
    BeginCampaignRecord(8);
    ResetStageVisitStamp();
    InitAnimatedSurfaces(nullptr, 0);
    g_StageNodeGrid = nullptr;
    g_StageNodeGridSize[0] = g_StageNodeGridSize[1] = 0;
    g_StageMeshRecords = nullptr;
    g_StageMeshRecordCount = 0;
    FreeGameMemory(grid);
    grid = nullptr;
    bound.Release();
    CameraFixture::TearDown();
  }

  void PutBox(std::uint32_t model, const Vec4& lo, const Vec4& hi) {
    std::memcpy(&meshRecords[kStageMeshRecordBytes * model + 16], &lo, 16);
    std::memcpy(&meshRecords[kStageMeshRecordBytes * model + 32], &hi, 16);
  }

  void AimView(int view, const Vec4& eye, const Vec4& target) {
    SetCameraEye(view, eye);
    SetCameraTarget(view, target);
    SetViewFogFar(view, 20000.0f);
    ApplyCameraViewport(view);
  }

  // `parts` props of one part each (model 0, opaque, part type 1), bound as section 7.
  void BindProps(std::size_t parts) {
    CollisionSpec spec;
    for (std::size_t i = 0; i < parts; ++i) {
      CollisionPropSpec prop;
      CollisionPartSpec part;
      part.ownBox = true;
      part.box = {{0, 0, 0, 1}, {10, 10, 10, 1}};
      part.typeWord = 1 << 10;
      prop.parts.push_back(part);
      spec.props.push_back(prop);
    }
    ASSERT_TRUE(bound.Bind(
        {spec.Section5(), spec.Section6(), spec.Section7(), spec.Section8(), spec.Section9()}));
    for (std::size_t i = 0; i < parts; ++i) Part(i)->model = 0;
  }
  StagePropPart* Part(std::size_t i) const { return bound.Part(i, 0); }

  struct Item {
    std::size_t part;
    std::uint32_t key = 0;
    std::uint32_t flags = 0;
  };
  struct Record {
    Vec4 min{-kHugeBox, -kHugeBox, -kHugeBox, 1}, max{kHugeBox, kHugeBox, kHugeBox, 1};
    std::uint32_t surface = 0;
  };
  // Cell n (0..3, x first) lists the items, list-A records and list-C records given.
  struct Cell {
    std::vector<int> items, listA, listC;
  };

  // Section 1 in the game heap as the loader leaves it: grid, lists A and B relocated to
  // game addresses, list C as offsets.
  void BuildGrid(const std::vector<Item>& items, const std::vector<Record>& records,
                 const std::map<int, Cell>& cells) {
    std::vector<std::uint32_t> w(4, 0);  // the grid
    auto put = [&](std::uint32_t v) {
      w.push_back(v);
      return static_cast<std::uint32_t>(4 * (w.size() - 1));
    };
    std::vector<std::uint32_t> itemAt, recordAt;
    for (const Item& it : items) {
      const std::uint32_t at = static_cast<std::uint32_t>(4 * w.size());
      w.resize(w.size() + 34, 0);
      itemAt.push_back(at);
      w[at / 4] = TryGameAddress(Part(it.part));
      w[at / 4 + 1] = TryGameAddress(bound.Prop(it.part));
      w[at / 4 + 2] = it.flags;
      w[at / 4 + 33] = it.key;
    }
    for (const Record& r : records) {
      const std::uint32_t at = static_cast<std::uint32_t>(4 * w.size());
      w.resize(w.size() + 12, 0);
      recordAt.push_back(at);
      w[at / 4 + 1] = r.surface;
      std::memcpy(&w[at / 4 + 4], &r.min, 16);
      std::memcpy(&w[at / 4 + 8], &r.max, 16);
    }
    // Relocated words: (position, offset) pairs made absolute once the block exists.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> relocate;
    for (const auto& [n, cell] : cells) {
      const std::uint32_t cellAt = put(0);
      put(0);
      put(0);
      relocate.push_back({static_cast<std::uint32_t>(n) * 4, cellAt});
      if (!cell.items.empty()) {
        const std::uint32_t list = put(static_cast<std::uint32_t>(cell.items.size()));
        for (int i : cell.items) relocate.push_back({put(0), itemAt[static_cast<std::size_t>(i)]});
        relocate.push_back({cellAt + 4, list});
      }
      if (!cell.listA.empty()) {
        const std::uint32_t list = put(static_cast<std::uint32_t>(cell.listA.size()));
        for (int i : cell.listA)
          relocate.push_back({put(0), recordAt[static_cast<std::size_t>(i)]});
        relocate.push_back({cellAt, list});
      }
      if (!cell.listC.empty()) {
        const std::uint32_t list = put(static_cast<std::uint32_t>(cell.listC.size()));
        for (int i : cell.listC) put(recordAt[static_cast<std::size_t>(i)]);
        w[cellAt / 4 + 2] = put(list);
      }
    }
    FreeGameMemory(grid);
    grid = static_cast<std::uint8_t*>(AllocGameMemory(16, 4 * w.size()));
    ASSERT_NE(grid, nullptr);
    const std::uint32_t base = GameAddress(grid);
    for (const auto& [position, offset] : relocate) w[position / 4] = base + offset;
    std::memcpy(grid, w.data(), 4 * w.size());
    g_StageNodeGrid = grid;
    ResetStageVisitStamp();  // indexes the records the lists name, as a load does
  }
  StageNodeItem* ItemAt(std::uint32_t address) {
    return static_cast<StageNodeItem*>(GameAddressToPointer(address, sizeof(StageNodeItem)));
  }

  std::vector<const void*> Drawn(char what) const {
    std::vector<const void*> out;
    for (const DrawCall& c : g_drawCalls)
      if (c.what == what) out.push_back(c.object);
    return out;
  }
  std::string Kinds() const {
    std::string s;
    for (const DrawCall& c : g_drawCalls) s += c.what;
    return s;
  }

  PlacedTerrain terrain{FlatTerrain(10, 10, 0.0f)};
  BoundCollision bound;
  std::vector<std::uint8_t> meshRecords;
  std::uint8_t* grid = nullptr;
  StageDrawers saved;
};

}  // namespace stage_draw_testing
