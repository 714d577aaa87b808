// Tests of mesh packets and stage meshes: the call-log device recording its draws, the game
// heaps, the shader library and four stage textures; helpers that place a chain in the stage
// data and read back draws and vertices.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/draw/draw_test_fixture.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/mesh_test_blobs.h"
#include "core/draw/render_targets.h"
#include "core/draw/stage_mesh_build.h"
#include "core/draw/texture_registry.h"
#include "render/cameras.h"
#include "render/views.h"

namespace mesh_testing {

class MeshDrawTest : public draw_testing::DrawDeviceTest {
 protected:
  void SetUp() override {
    DrawDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    SetShadowPass(false);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    for (IDirect3DTexture9*& t : textures)
      ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                D3D_OK);
    g_StageTextures = textures;
    g_StageTextureCount = 4;
    g_StageMeshSource = {};
    PlaceTestSurfaceRows(nullptr, 0);
    savedSurfaceSource = SetStageSurfaceSource(TestSurfaceRow);
    ForgetStageSwayBlock();
    ResetMeshCounters();
    // Draws need a vertex layout; the passes set their shaders' own.
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->calls.clear();
    device->SetRecording(true);
  }
  void TearDown() override {
    SetShadowPass(false);
    ReleaseStageTextures();
    ShutdownTextureRegistry();
    g_StageTextures = nullptr;
    g_StageTextureCount = 0;
    g_StageMeshSource = {};
    PlaceTestSurfaceRows(nullptr, 0);
    SetStageSurfaceSource(savedSurfaceSource);
    ForgetStageSwayBlock();
    if (device) {
      device->SetStreamSource(0, nullptr, 0, 0);
      for (IDirect3DTexture9* t : textures)
        if (t) t->Release();
    }
    DrawDeviceTest::TearDown();
  }

  // The chain as the stage data (after a 16-byte head) and an object that names it by its
  // offset from the data's start.
  StageSurfaceRowSource savedSurfaceSource = nullptr;

  StageMeshObject Place(const Chain& chain, std::uint32_t surfaceIndex = 0) {
    Bytes data(16, 0);
    data.insert(data.end(), chain.bytes.begin(), chain.bytes.end());
    stageData.Assign(data);
    g_StageMeshSource.data = stageData.data();
    g_StageMeshSource.dataBytes = static_cast<std::uint32_t>(stageData.size());
    StageMeshObject object{};
    object.chain = 16;
    object.surface = surfaceIndex;
    return object;
  }

  const platform::d3d9::DrawLog& Draws() { return device->Draws(); }
  template <class V>
  std::vector<V> VerticesOf(std::size_t draw) {
    auto bytes = device->Draws().Vertices(device->Draws()[draw]);
    std::vector<V> out(bytes.size() / sizeof(V));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(V));
    return out;
  }
  std::array<float, 4> ConstantAt(std::size_t draw, UINT reg) {
    return device->Draws()[draw].state->VertexConstant(reg);
  }

  IDirect3DTexture9* textures[4] = {};
  GameBlock stageData;
};

}  // namespace mesh_testing
