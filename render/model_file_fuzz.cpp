// libFuzzer target: model files through creation on the state device, a posed clone, the reads
// a draw makes, and release. The input runs as it is and as patches over a valid sample model
// (pairs of a 16-bit position and a byte), which reaches the checks behind the header. Whatever
// is accepted must keep every index a draw follows in range, and nothing may stay behind in the
// heaps or on the device.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/game_memory.h"
#include "platform/d3d9/state_device.h"
#include "render/draw_nodes.h"
#include "render/model_files.h"
#include "render/model_test_files.h"

namespace {

using namespace model_test_files;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "model_file_fuzz: %s\n", what);
  std::abort();
}

struct World {
  IDirect3DDevice9* device = nullptr;
  Bytes sample;

  World() {
    Require(CreateGameHeaps() == S_OK, "no game heaps");
    device = CreateFuzzDevice();
    static_cast<platform::d3d9::StateDevice*>(device)->SetRecording(false);
    sample = WriteModelFile(SampleModel());
  }
};

World& TheWorld() {
  static World world;
  return world;
}

ULONG Refs(IDirect3DDevice9* device) {
  device->AddRef();
  return device->Release();
}

// What a draw of every group reads: meshes, bones, palette pairs, matrices, index ranges.
void DrawGroups(IDirect3DDevice9* device, const ModelInstance* instance, const DrawNode* node) {
  XvmdHeader hd = ModelHeader(instance);
  for (int list = 0; list < 2; ++list) {
    for (std::uint32_t i = 0; i < hd.groupCounts[list]; ++i) {
      std::uint32_t offset = ModelDrawGroupOffset(instance, list, i);
      Require(offset + sizeof(XvmdDrawGroup) <= instance->headerBytes, "group outside the header");
      XvmdDrawGroup group = ReadLeField<XvmdDrawGroup>(instance->header, offset);
      Require(group.mesh < hd.meshCount, "group mesh");
      XvmdMesh mesh = ModelMesh(instance, group.mesh);
      if (group.flags & (kGroupTwoBones | kGroupFourBones)) {
        int count = (group.flags & kGroupFourBones) ? 4 : 2;
        for (int e = 0; e < count && group.palette[e]; ++e) {
          XvmdPalettePair pair = ModelPalettePair(instance, group.palette[e]);
          Require(pair.first < node->boneCount && pair.second < node->boneCount, "palette bone");
          if (pair.first != pair.second) {
            Require(group.palette[e] < hd.matrixCount, "palette matrix");
            Mat4 m = MatrixMultiply(ModelTableMatrix(instance, group.palette[e]),
                                    node->bones[pair.second]);
            (void)m;
          }
        }
      } else {
        Require(group.bone < node->boneCount, "rigid bone");
      }
      IDirect3DVertexBuffer9* vb = ModelMeshVertexBuffer(instance, group.mesh);
      IDirect3DIndexBuffer9* ib = ModelMeshIndexBuffer(instance, group.mesh);
      Require(vb && ib, "mesh buffers");
      device->SetFVF(mesh.vertexFormat);
      device->SetStreamSource(0, vb, 0, mesh.stride);
      device->SetIndices(ib);
      for (std::uint32_t r = 0; r < group.recordCount; ++r) {
        XvmdDrawRecord record = ReadLeField<XvmdDrawRecord>(
            instance->header, offset + sizeof(XvmdDrawGroup) + 20ull * r);
        device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(record.kind), 0, 0,
                                     mesh.vertexCount, record.firstIndex, record.primitiveCount);
      }
    }
  }
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
}

void Exercise(IDirect3DDevice9* device, const std::uint8_t* data, std::size_t size) {
  ModelInstance* instance = CreateModelInstance(data, size, 3);
  if (!instance) return;
  // One root, bone 0; every other bone hangs from a lower one.
  const XvmdHeader hd = ModelHeader(instance);
  for (std::uint32_t i = 0; i < hd.boneCount; ++i) {
    const std::uint16_t up =
        ReadLeField<XvmdBone>(instance->header, hd.boneOffset + 40ull * i).parent;
    Require(i == 0 ? up == kRootBoneParent : up < i, "bone parent");
  }
  Pool* main = &GetMainHeap()->pool;
  DrawNode* node = CloneModelInstance(instance);
  if (node) {
    DrawNode* child = CloneModelInstance(instance);
    if (child) {
      AttachDrawNode(child, node, 1);
      node->world = MatrixRotationY(0.5f);
      UpdateDrawNode(node, nullptr, 0);
      UpdateDrawNode(child, nullptr, 0);
      DrawGroups(device, instance, child);
      FreeModelClone(child);
    }
    Vec4 corners[8];
    GetModelBoundingCorners(instance, corners);
    FreeModelClone(node);
  }
  ReleaseModelMeshBuffers(main, instance);
  ReleaseModelMeshBuffers(main, instance);
  DestroyModelInstance(instance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& world = TheWorld();
  std::uint64_t mainFree = CountPoolFreeBytes(&GetMainHeap()->pool);
  std::uint64_t loadFree = CountPoolFreeBytes(&GetLoadHeap()->pool);
  ULONG refs = Refs(world.device);

  Exercise(world.device, data, size);
  Bytes patched = world.sample;
  for (std::size_t i = 0; i + 2 < size; i += 3) {
    patched[((std::size_t{data[i]} << 8) | data[i + 1]) % patched.size()] = data[i + 2];
  }
  Exercise(world.device, patched.data(), patched.size());

  Require(CountPoolFreeBytes(&GetMainHeap()->pool) == mainFree, "main heap not given back");
  Require(CountPoolFreeBytes(&GetLoadHeap()->pool) == loadFree, "load heap not given back");
  Require(Refs(world.device) == refs, "device buffers not released");
  return 0;
}
