/*
 * Checks the stage mesh build against small made-up stages: which meshes the table yields, the
 * bytes and sway floats in their buffers, textures, refused buffers and bad offsets. Each test
 * fills a Stage, calls Publish to make it the loaded stage, runs BuildStageMeshArrays or
 * PrepareStageTextures, then reads the global mesh arrays. Edits to the table or the sway block
 * come after Publish, which sets up both. Since a build frees the sway block, a stage with sways
 * is published again before another build.
 */
#include "core/draw/stage_mesh_build.h"

#include <gtest/gtest.h>

#include "core/draw/stage_mesh_test_fixture.h"
#include "platform/d3d9/resources.h"

namespace {

using namespace mesh_testing;
using platform::d3d9::VertexBuffer;

// A packet of one run of n vertices: positions (with normals when lit), colours, coordinates.
// `positionsAt` receives the offset of the positions' data in the packet.
Bytes MeshPacket(std::uint32_t kind, std::uint32_t n, bool lit, std::size_t* positionsAt = nullptr,
                 float base = 0.0f) {
  Packet p(kind, n);
  std::vector<float> v = Series(n, 3, base);
  if (lit) {
    const std::vector<float> normals = Repeat(n, {0, 1, 0});
    v.insert(v.end(), normals.begin(), normals.end());
  }
  // 2n elements mean positions and then normals, n mean positions alone: a lit packet of 100
  // vertices carries 200.
  const std::size_t at = p.V3(lit ? 2 * n : n, v);
  if (positionsAt) *positionsAt = at;
  p.V4(n, Repeat(n, {64, 64, 64, 128}));
  p.V2(n, Series(n, 2, 0.0f));
  return p.Finish();
}

Chain OneBlock(Bytes packet, std::uint32_t texture = 0, std::uint32_t second = 0) {
  return MakeChain({{texture, second, {std::move(packet)}}});
}

class StageMeshBuild : public MeshDrawTest {
 protected:
  static const std::vector<BYTE>& BufferBytes(const StageMesh& mesh) {
    // The device here makes platform VertexBuffer objects, whose bytes can be read back; the mesh
    // must have a buffer.
    return static_cast<VertexBuffer*>(mesh.buffer)->Bytes();
  }
  template <class T>
  static T At(const std::vector<BYTE>& bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
  }
};

TEST_F(StageMeshBuild, TableEndsAtTheLastEntryAndZeroLowDetailIsSkipped) {
  // Taken before the stage exists and compared after its scope ends, so the stage's own memory
  // cannot hide or fake a leak.
  const std::uint64_t heapBefore = CountPoolFreeBytes(&GetMainHeap()->pool);
  {
    Stage stage;
    for (int i = 0; i < 3; ++i) stage.meshes.push_back({OneBlock(MeshPacket(kList, 3, false))});
    stage.meshes[1].low = OneBlock(MeshPacket(kList, 6, false));
    stage.Publish();
    // The flag cuts the table to 1 entry out of 3, so the low detail mesh of entry 1 is not built
    // either.
    stage.table[0].flags |= kStageMeshEntryLast;
    BuildStageMeshArrays();
    ASSERT_EQ(g_StageMeshCount, 1u);
    EXPECT_NE(g_StageMeshes[0].buffer, nullptr);
    EXPECT_EQ(g_StageLowMeshes[0].blocks, nullptr);
    EXPECT_EQ(g_StageLowMeshes[0].buffer, nullptr);

    // Without a last entry the table ends with its entries; low detail only where it is.
    stage.table[0].flags &= ~kStageMeshEntryLast;
    // With no flag left on either entry, only the number of table entries stops the count, at 3.
    stage.table[2].flags &= ~kStageMeshEntryLast;
    // Builds over the first result, which BuildStageMeshArrays releases itself; otherwise the heap
    // comparison at the end would fail.
    BuildStageMeshArrays();
    ASSERT_EQ(g_StageMeshCount, 3u);
    EXPECT_EQ(g_StageLowMeshes[0].blockCount, 0u);
    EXPECT_EQ(g_StageLowMeshes[1].blockCount, 1u);
    EXPECT_EQ(g_StageLowMeshes[1].vertexCount, 6u);
    ReleaseStageMeshArrays();
    EXPECT_EQ(g_StageMeshCount, 0u);
    EXPECT_EQ(g_StageMeshes, nullptr);
  }
  // Records, draw records and both arrays went back to the heap.
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapBefore);
}

// The lit swaying mesh of 100 vertices takes 52-byte vertices: 5200 bytes with FVF 0x352;
// only keyed vertices get sway floats. The unlit swaying one after a still mesh takes 40-byte
// vertices, and the sway block goes back to the load heap.
TEST_F(StageMeshBuild, SwayingMeshesTakeTheirRecordsAndTheBlockIsFreed) {
  const std::uint64_t loadBefore = CountPoolFreeBytes(&GetLoadHeap()->pool);
  Stage stage;
  std::size_t litAt = 0, unlitAt = 0;
  stage.meshes.push_back({OneBlock(MeshPacket(kStrip, 100, true, &litAt)), {}, kStageMeshEntryLit});
  stage.meshes.push_back({OneBlock(MeshPacket(kList, 3, false))});
  stage.meshes.push_back({OneBlock(MeshPacket(kList, 3, false)),
                          OneBlock(MeshPacket(kFan, 5, false, &unlitAt, 10.0f))});
  // Each entry gives the mesh, 0 for full or 1 for low detail, and later the positions' offset,
  // the vertex and three floats. Nothing is keyed to mesh 1 or to mesh 2's full detail, so the
  // chain has to wait through both before the low detail mesh matches.
  stage.sways = {{0, 0, 0, 0, litAt, 3, 0.5f, 1.0f, 2.0f},
                 {0, 0, 0, 0, litAt, 50, 0.25f, 3.0f, 4.0f},
                 {0, 0, 0, 0, litAt, 99, 0.75f, 5.0f, 6.0f},
                 {2, 1, 0, 0, unlitAt, 4, 2.0f, 7.0f, 8.0f}};
  stage.Publish();
  ASSERT_LT(CountPoolFreeBytes(&GetLoadHeap()->pool), loadBefore);
  BuildStageMeshArrays();
  EXPECT_EQ(CountPoolFreeBytes(&GetLoadHeap()->pool), loadBefore);
  EXPECT_EQ(g_SwayTables.workBuffer, nullptr);

  ASSERT_EQ(g_StageMeshCount, 3u);
  const StageMesh& lit = g_StageMeshes[0];
  EXPECT_EQ(lit.flags & kStageMeshSways, kStageMeshSways);
  ASSERT_NE(lit.buffer, nullptr);
  const auto* litBuffer = static_cast<VertexBuffer*>(lit.buffer);
  EXPECT_EQ(litBuffer->Bytes().size(), 5200u);
  EXPECT_EQ(litBuffer->Fvf(), 0x352u);
  EXPECT_EQ(litBuffer->Usage(), static_cast<DWORD>(D3DUSAGE_WRITEONLY));
  EXPECT_EQ(litBuffer->Pool(), D3DPOOL_MANAGED);
  const std::vector<BYTE>& bytes = BufferBytes(lit);
  for (std::uint32_t v = 0; v < 100; ++v) {
    // The sway floats follow the 36 bytes of a lit vertex and end at 52.
    const auto sway = At<std::array<float, 4>>(bytes, 52 * v + 36);
    if (v == 3) {
      EXPECT_EQ(sway, (std::array<float, 4>{0.5f, 0.5f, 1.0f, 2.0f}));
    } else if (v == 50) {
      EXPECT_EQ(sway, (std::array<float, 4>{0.25f, 0.25f, 3.0f, 4.0f}));
    } else if (v == 99) {
      EXPECT_EQ(sway, (std::array<float, 4>{0.75f, 0.75f, 5.0f, 6.0f}));
    } else {
      EXPECT_EQ(sway, (std::array<float, 4>{})) << v;
    }
  }
  // Position, normal (x, -y, -z), colour and coordinates of vertex 50.
  EXPECT_EQ(At<float>(bytes, 52 * 50), 50.0f);
  // y is 4 bytes into the normal at 12; the packet's 1 is stored negated.
  EXPECT_EQ(At<float>(bytes, 52 * 50 + 16), -1.0f);
  // 64 is 0x40 in each channel, and alpha 128 becomes full, 0xFF.
  EXPECT_EQ(At<std::uint32_t>(bytes, 52 * 50 + 24), 0xFF404040u);
  EXPECT_EQ(At<float>(bytes, 52 * 50 + 28), 50.0f);
  ASSERT_EQ(lit.blockCount, 1u);
  ASSERT_EQ(lit.blocks[0].drawCount, 1u);
  EXPECT_EQ(lit.blocks[0].draws[0].vertexCount, 100u);
  EXPECT_EQ(lit.blocks[0].draws[0].primitiveType, static_cast<std::uint32_t>(D3DPT_TRIANGLESTRIP));

  EXPECT_EQ(g_StageMeshes[1].flags & kStageMeshSways, 0u);
  EXPECT_EQ(g_StageMeshes[2].flags & kStageMeshSways, 0u);
  const StageMesh& low = g_StageLowMeshes[2];
  EXPECT_EQ(low.flags & kStageMeshSways, kStageMeshSways);
  EXPECT_EQ(BufferBytes(low).size(), 200u);
  EXPECT_EQ(static_cast<VertexBuffer*>(low.buffer)->Fvf(), 0x342u);
  // Sway floats start after the 24 bytes of an unlit vertex, so vertex 4 has them at 184; vertex 3
  // has no entry and keeps the zeros.
  EXPECT_EQ(At<float>(BufferBytes(low), 40 * 4 + 24), 2.0f);
  EXPECT_EQ(At<float>(BufferBytes(low), 40 * 3 + 24), 0.0f);
}

TEST_F(StageMeshBuild, TexturesComeFromTheRegistryOnceAndBlocksCopyTheirDescriptions) {
  InitTextureRegistry();
  TextureArray two = NewTextureArray(2), one = NewTextureArray(1);
  for (TextureArray a : {two, one})
    for (std::uint32_t i = 0; i < (a == two ? 2u : 1u); ++i)
      ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a[i], nullptr),
                D3D_OK);
  IDirect3DTexture9* variant1 = two[1];
  IDirect3DTexture9* single = one[0];
  GetTextureRegistry()->RegisterTextures(two, 2, 0x100);
  GetTextureRegistry()->RegisterTextures(one, 1, 0x101);

  Stage stage;
  // The second word, 1 << 5, picks variant 1 of the pair registered as 0x100; 0x1FF is registered
  // nowhere.
  stage.descriptions = {Description(0x100, 1 << 5, 7, 8), Description(0x101), Description(0x1FF)};
  // Texture index 0 is found, 2 has a description but no texture, and 7 lies past the 3
  // descriptions.
  stage.meshes.push_back({MakeChain({{0, 1, {MeshPacket(kList, 3, false)}},
                                     {2, 0, {MeshPacket(kList, 3, false)}},
                                     {7, 0, {MeshPacket(kList, 3, false)}}})});
  stage.Publish();
  // Set to another value so that the 128 below must come from the call.
  g_StageAlphaRef = 0;
  PrepareStageTextures();
  EXPECT_EQ(g_StageAlphaRef, 128u);
  ASSERT_NE(g_StageTextures, nullptr);
  EXPECT_EQ(g_StageTextureCount, 3u);
  EXPECT_EQ(g_StageTextures[0], variant1);
  EXPECT_EQ(g_StageTextures[1], single);
  EXPECT_EQ(g_StageTextures[2], nullptr);

  ASSERT_EQ(g_StageMeshCount, 1u);
  const StageMesh& mesh = g_StageMeshes[0];
  ASSERT_EQ(mesh.blockCount, 3u);
  EXPECT_EQ(mesh.blocks[0].texture, variant1);
  EXPECT_EQ(mesh.blocks[0].textureWord, (std::uint64_t{1 << 5} << 32) | 0x100);
  EXPECT_EQ(mesh.blocks[0].furtherWords[0], 7u);
  EXPECT_EQ(mesh.blocks[0].furtherWords[1], 8u);
  EXPECT_EQ(mesh.blocks[0].alphaFlag, 1u);
  EXPECT_EQ(mesh.blocks[1].texture, nullptr);
  EXPECT_EQ(mesh.blocks[1].textureWord, 0x1FFu);
  // A description index past the descriptions: no texture, no words.
  EXPECT_EQ(mesh.blocks[2].texture, nullptr);
  EXPECT_EQ(mesh.blocks[2].textureWord, 0u);
  // Three runs in three blocks, one after the other in the buffer.
  EXPECT_EQ(mesh.vertexCount, 9u);
  // Blocks 0 and 1 use vertices 0 to 5. The record is again number 0, since draw records restart
  // per block.
  EXPECT_EQ(mesh.blocks[2].draws[0].firstVertex, 6u);

  ReleaseStageTextures();
  EXPECT_EQ(g_StageTextures, nullptr);
  EXPECT_EQ(g_StageTextureCount, 0u);
  EXPECT_EQ(g_StageMeshCount, 0u);
}

// Mended: a vertex buffer the device refuses leaves the mesh without one (nothing locked) and
// the field objects drawn from it draw nothing.
TEST_F(StageMeshBuild, RefusedBufferLeavesTheMeshWithoutAndItsDrawsAreSkipped) {
  device->Config().Refuse(D3DFMT_VERTEXDATA, 0, D3DRTYPE_VERTEXBUFFER);
  Stage stage;
  stage.meshes.push_back({OneBlock(MeshPacket(kList, 6, false))});
  stage.Publish();
  PrepareStageTextures();
  ASSERT_EQ(g_StageMeshCount, 1u);
  const StageMesh& mesh = g_StageMeshes[0];
  EXPECT_EQ(mesh.buffer, nullptr);
  // Counted before the buffer was tried, so a vertex count does not mean there are vertices to
  // draw.
  EXPECT_EQ(mesh.vertexCount, 6u);
  EXPECT_EQ(mesh.blockCount, 1u);
  StagePropPart object{};
  object.matrix = MatrixIdentity();
  object.alphaA = 128;
  KeyedPartRecord simple{};
  simple.world = MatrixIdentity();
  simple.alpha[0] = 128;
  // Drops the build's calls, so an empty list afterwards shows that the drawers set no state
  // either.
  device->calls.clear();
  DrawFieldObject(&object, 0, 0);
  DrawFieldObjectSimple(&simple, 0);
  EXPECT_EQ(device->Count(draw_testing::DeviceCall::Draw), 0u);
  EXPECT_TRUE(device->calls.empty());
}

// Stage data bounds the build: mesh offsets past the data are no mesh; a sway chain whose
// next record points back or out of its block ends there.
TEST_F(StageMeshBuild, OffsetsAndSwayChainStayInsideTheirData) {
  Stage stage;
  std::size_t at0 = 0, at1 = 0;
  stage.meshes.push_back({OneBlock(MeshPacket(kList, 3, false, &at0))});
  stage.meshes.push_back({OneBlock(MeshPacket(kList, 3, false, &at1))});
  stage.meshes.push_back({OneBlock(MeshPacket(kList, 3, false))});
  stage.sways = {{0, 0, 0, 0, at0, 1, 1.0f, 0, 0}, {1, 0, 0, 0, at1, 1, 1.0f, 0, 0}};
  for (bool self : {true, false}) {
    // Published anew each round because the build before it freed the sway block.
    stage.Publish();
    stage.table[2].fullDetail = static_cast<std::uint32_t>(stage.data.size());
    // Either the first record's own address or one far outside the block.
    const std::uint32_t next = self ? g_SwayTables.firstHead : 0x7FFFFFF0u;
    std::memcpy(static_cast<std::uint8_t*>(g_SwayTables.workBuffer) + 12, &next, 4);
    BuildStageMeshArrays();
    ASSERT_EQ(g_StageMeshCount, 3u);
    EXPECT_EQ(g_StageMeshes[0].flags & kStageMeshSways, kStageMeshSways);
    // Mesh 1 has its own sway entry, but the broken link ends the chain before it is reached.
    EXPECT_EQ(g_StageMeshes[1].flags & kStageMeshSways, 0u) << self;
    EXPECT_EQ(g_StageMeshes[2].blockCount, 0u);
    EXPECT_EQ(g_StageMeshes[2].buffer, nullptr);
  }
}

}  // namespace
