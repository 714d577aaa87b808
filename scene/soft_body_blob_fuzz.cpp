// libFuzzer target: cloth and rope blobs prepared, made into instances, reset to rest, written
// and drawn on the state device, then released. The blob is a valid fixture (a cloth with
// pinned and surface points, skinning, colliders and strips of both passes in one of two weight
// layouts, or a rope) patched by the input's (16-bit position, byte) pairs; with bit 7 of the
// first byte the rest of the input is the blob itself. Everything taken must come back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9/state_device.h"
#include "render/draw_nodes.h"
#include "scene/cloth_instances.h"
#include "scene/cloth_step.h"
#include "scene/rope_instances.h"
#include "scene/scene_objects.h"
#include "scene/script_contexts.h"
#include "scene/soft_body_blobs.h"
#include "scene/soft_body_drawing.h"
#include "scene/soft_body_sets.h"
#include "scene/soft_body_test_blobs.h"

namespace {

using namespace soft_body_test_blobs;

constexpr std::uint32_t kUnits = 0x20000;  // 2 MiB a pool

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "soft_body_blob_fuzz: %s\n", what);
  std::abort();
}

Cloth RichCloth(std::uint16_t layout) {
  Cloth c = GridCloth(4, 4, 1);
  c.params.k3 = 0.5f;
  c.params.hingeFlag = 1;
  c.params.collisionMode = 2;
  c.surfacePinned = {{5.0f, 0.0f, 1.0f, 1.0f}};
  c.pinnedNormals.push_back({0.0f, 0.0f, -1.0f, 0.0f});
  c.surface = 2;
  c.weightLayout = layout;
  Bytes w(layout == 0 ? 272 : 144, 0);
  for (int k = 0; k < 16; ++k) Put(w, 4 * k, static_cast<std::uint32_t>(k));
  if (layout == 0) {
    for (int k = 0; k < 16; ++k) Put(w, 64 + 4 * k, 1.0f / 16);
  } else {
    for (int i = 0; i < 4; ++i) Put(w, 64 + 4 * i, 0.25f), Put(w, 80 + 4 * i, 0.25f);
  }
  c.weights = {w};
  c.skins = {{MatrixIdentity(), 1, {{0, 1.0f}, {1, 0.5f}, {4, 1.0f}}},
             {MatrixIdentity(), 0, {{1, 0.5f}, {2, 1.0f}, {3, 1.0f}}}};
  Collider sphere;
  sphere.placement.m[3][1] = -15.0f;
  sphere.scale[0] = sphere.scale[1] = sphere.scale[2] = 8.0f;
  Collider ground;
  ground.kind = 3;
  ground.placement = MatrixRotationX(1.5707963f);
  ground.placement.m[3][1] = -25.0f;
  Collider keyed;
  keyed.kind = 1;
  keyed.key = 2;
  keyed.bone = 1;
  c.colliders = {sphere, ground, keyed};
  c.strips[1].pass = 1;
  c.strips[2].cullBits = 0x40;
  c.strips[2].group = 3;
  return c;
}

struct World {
  IDirect3DDevice9* device = nullptr;
  std::uint8_t* memory = nullptr;
  Pool heap{}, shared{};
  DrawNode node{};
  std::vector<Bytes> templates;
  ULONG baseRefs = 0;

  World() {
    Require(CreateGameHeaps() == S_OK, "no game heaps");
    device = CreateFuzzDevice();
    static_cast<platform::d3d9::StateDevice*>(device)->SetRecording(false);
    CreateVertexDeclarations(device);
    Require(CreateShaderLibrary() == 1, "no shader library");
    Require(CreateModelShaderSet() == 1, "no model shaders");
    memory = static_cast<std::uint8_t*>(AllocGameSpace(std::size_t{kUnits} * 16 * 2, 4096));
    Require(memory != nullptr, "no game space");
    templates = {WriteCloth(RichCloth(0)), WriteCloth(RichCloth(1)), WriteRope(3)};
    baseRefs = Refs();
  }

  ULONG Refs() {
    device->AddRef();
    return device->Release();
  }

  void Reset() {
    Require(InitPool(&heap, memory, kUnits), "heap");
    Require(InitPool(&shared, memory + std::size_t{kUnits} * 16, kUnits), "shared pool");
    SetSceneObjectHeaps(&heap, &heap);
    SetSceneSharedPool(&shared);
    ResetSoftBodyScratch();
    Require(InitDrawNode(&heap, &node, nullptr) == 1, "node");
    node.boneCount = 3;
    node.bones = static_cast<Mat4*>(AllocPoolZeroed(&heap, 3 * sizeof(Mat4)));
    Require(node.bones != nullptr, "bones");
    for (int i = 0; i < 3; ++i) node.bones[i] = MatrixIdentity();
    node.bones[1].m[3][1] = 4.0f;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  World& w = TheWorld();
  w.Reset();
  const std::uint8_t flags = data[0];
  Bytes blob;
  if (flags & 0x80) {
    blob.assign(data + 1, data + size);
  } else {
    blob = w.templates[(flags & 3) % w.templates.size()];
    for (std::size_t i = 1; i + 3 <= size; i += 3) {
      const std::size_t at = (std::size_t{data[i]} | std::size_t{data[i + 1]} << 8) % blob.size();
      blob[at] = data[i + 2];
    }
  }
  const std::uint64_t freeBefore = CountPoolFreeBytes(&w.heap);
  auto* placed = static_cast<std::uint8_t*>(
      AllocPoolAligned(&w.heap, 16, std::max<std::size_t>(blob.size(), 16)));
  Require(placed != nullptr, "no room for the blob");
  if (!blob.empty()) std::memcpy(placed, blob.data(), blob.size());

  SoftBodySet set{};
  InitSoftBodySet(&set);
  BindModelSource(&set, &w.node, 0);
  BindModelSource(&set, &w.node, 2);
  AttachSoftBody(&set, placed, blob.size(), 0);
  AttachSoftBody(&set, placed, blob.size(), 2);  // prepared now: found so
  // The unpatched cloth fixtures must get through.
  Require(size > 1 || (flags & 0x80) || (flags & 3) >= 2 || set.clothCount == 2,
          "a fixture cloth was refused");
  // A file may ask for 65,535 substeps an update and 10,000 pre-roll steps, each a hundred times
  // slower here than in the game: the file's times are kept, in at most 8 substeps and 32
  // pre-roll steps.
  auto bound = [](SoftBodyHeader* h) {
    h->substeps = std::min<std::uint16_t>(h->substeps, 8);
    if (ClothPreRollSteps(h->preRollTime, h->preRollStep) > 32)
      h->preRollStep = h->preRollTime / 32.0f;
  };
  for (int i = 0; i < set.clothCount; ++i) bound(set.cloths[i]);
  for (int i = 0; i < set.ropeCount; ++i) bound(set.ropes[i]);
  AttachSoftBodyHook(&set, &w.node);
  BindSoftBodyColliders(&set, 2, 2);
  SetSoftBodyTextureBase(&set, flags & 0x0F);
  SimulateModelSoftBodies(&set, &w.node);  // grows the scratch block
  for (int i = 0; i < set.clothCount; ++i) {
    ClothInstance* c = set.cloths[i];
    ResetClothToRest(c);
    ComputeSurfacePoints(c);
    WriteClothStrips(c);
    c->restartPending = 0;
    SetClothSimulating(c, 0);
    SetClothSimulating(c, 1);
  }
  if (flags & 0x40) {
    ReleaseSoftBodyStripBuffers();
    RestoreSoftBodyStripBuffers();
  }
  w.device->BeginScene();
  DrawModelSoftBodies(&set, 0, &w.node, nullptr);
  DrawModelSoftBodiesPassB(&set, 0, &w.node, nullptr);
  w.device->EndScene();
  ReleaseModelSoftBodies(&set);
  Require(w.node.hooks == nullptr, "the hook stayed");
  Require(LiveSoftBodyStripCount() == 0, "a strip outlived its instance");
  Require(GetSoftBodyScratchState().users == 0, "the scratch stack kept a user");
  SyncSoftBodyScratch();
  Require(GetSoftBodyScratchState().block == nullptr, "the scratch block stayed");
  FreePoolBlock(&w.heap, placed);
  Require(CountPoolFreeBytes(&w.heap) == freeBefore, "heap blocks left behind");
  Require(w.Refs() == w.baseRefs, "device objects left behind");
  return 0;
}
