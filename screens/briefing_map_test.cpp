#include "screens/briefing_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/draw/stage_mesh_test_fixture.h"
#include "core/draw/texture_registry.h"
#include "core/draw/texture_test_fixture.h"
#include "core/draw/tim2_images.h"
#include "screens/briefing_map_test_writer.h"

namespace {

using namespace briefing_map_testing;

// A 4 x 4 32-bit TIM2 picture of one colour.
Bytes SolidTim2(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  texture_testing::Tim2Spec s;
  s.imageType = kTim2Image32;
  for (int i = 0; i < 16; ++i) s.pixels.insert(s.pixels.end(), {r, g, b, 0x80});
  return texture_testing::MakeTim2(s);
}

// The small good map the cases start from: a 4 x 2 grid at cells (-2, 3), one unlit mesh.
MapFile SmallMap() {
  MapFile m;
  m.w = 4;
  m.h = 2;
  m.x0 = -2;
  m.z0 = 3;
  m.meshes.push_back({FlatChain(0, 0, 10, 10, 0), kMapMeshLast});
  return m;
}

class BriefingMapFile : public mesh_testing::MeshDrawTest {
 protected:
  void SetUp() override {
    MeshDrawTest::SetUp();
    if (HasFatalFailure()) return;
    InitTextureRegistry();
  }
  void TearDown() override {
    FreeBattlefieldMap();
    MeshDrawTest::TearDown();
  }
  bool Load(const Bytes& file) { return AdoptBattlefieldMapFile(HeapCopy(file), file.size()); }
  bool Load(const MapFile& m) { return Load(WriteMapFile(m).bytes); }
  float Height(float x, float z, int mask = 0, float y = 0.0f) {
    const float p[4] = {x, y, z, 1};
    return GetBattlefieldMapHeight(p, mask);
  }
};

TEST_F(BriefingMapFile, BoundsComeFromTheGridAndAreZeroWithNothingLoaded) {
  float b[4] = {1, 1, 1, 1};
  GetBattlefieldMapBounds(b);
  EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{0, 0, 0, 0}));
  ASSERT_TRUE(Load(SmallMap()));
  GetBattlefieldMapBounds(b);
  EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{-50, 50, 75, 125}));
}

// Heights of a 2 x 2 grid whose first cell is not planar: the lower-left triangle lies on
// y = 0.4 x + 0.8 z, the upper-right on y = 50 + 1.2 (x - 25) + 1.6 (z - 25). A point on a
// triangle's plane answers its own height less 6; the other triangle's plane would not.
TEST_F(BriefingMapFile, HeightsFollowTheTriangleUnderThePoint) {
  MapFile m = SmallMap();
  m.w = m.h = 2;
  m.x0 = m.z0 = 0;
  m.heights = {0, 10, 0, 20, 50, 0, 0, 0, 0};
  ASSERT_TRUE(Load(m));
  EXPECT_NEAR(Height(5, 5, 0, 6), 0.0f, 1e-4);     // 0.4 * 5 + 0.8 * 5 = 6
  EXPECT_NEAR(Height(20, 20, 0, 36), 30.0f, 1e-4);  // 50 - 6 - 8 = 36
  EXPECT_GT(std::fabs(Height(20, 20, 0, 24) - 18.0f), 1.0f);  // not the lower plane
  // Off the plane the answer moves toward it but is not the input less 6.
  const float moved = Height(5, 5, 0, 100);
  EXPECT_LT(moved, 94.0f);
  // A flat cell answers its height less 6 whatever the previous height.
  m.heights.assign(9, 40.0f);
  FreeBattlefieldMap();
  ASSERT_TRUE(Load(m));
  for (float y : {-300.0f, 0.0f, 40.0f, 900.0f}) EXPECT_FLOAT_EQ(Height(30, 10, 0, y), 34.0f) << y;
}

TEST_F(BriefingMapFile, AGridOfNoCellsLoadsWithEveryPointOutside) {
  MapFile m = SmallMap();
  m.w = 0;
  m.heights.assign(3, 40.0f);
  m.hasFixed = true;
  m.fixed = {{-1000, 1000, -1000, 1000, -40}};
  ASSERT_TRUE(Load(m));
  float b[4];
  GetBattlefieldMapBounds(b);
  EXPECT_EQ(b[0], -50.0f);
  EXPECT_EQ(b[1], -50.0f);
  for (float x : {-60.0f, -50.0f, -49.0f, 0.0f}) EXPECT_EQ(Height(x, 80), 0.0f) << x;
}

TEST_F(BriefingMapFile, RegionsOverrideHeightsInsideTheGridOnly) {
  MapFile m = SmallMap();
  m.w = m.h = 4;
  m.x0 = m.z0 = 0;
  m.heights.assign(25, 12.0f);
  m.hasFixed = true;
  m.fixed = {{0, 20, 0, 20, 3}, {0, 20, 0, 20, -40}, {-1000, 1000, 60, 70, -40}};
  m.hasVariantRegions = true;
  m.regionSet[1] = {{40, 60, 0, 100, -7}};
  m.regionClear[1] = {{80, 99, 0, 100, -9}};
  m.regionClear[2] = {{40, 99, 80, 99, 5}, {40, 99, 80, 99, -30}};
  ASSERT_TRUE(Load(m));
  struct Case {
    float x, z;
    int mask;
    float height;
  } cases[] = {
      {10, 10, 0, 6},       // the value 3 ends the fixed list before the -40
      {30, 65, 0, -46},     // -40 inside the grid
      {-30, 65, 0, 0},      // the same region outside the grid
      {110, 65, 0, 0},      // and past its far edge
      {50, 10, 0, 6},       // group 1 clear: no region here
      {50, 10, 2, -13},     // group 1 set: -7
      {90, 10, 0, -15},     // group 1 clear: -9
      {90, 10, 2, 6},       // set: not this one
      {50, 90, 0, 6},        // group 2's clear list stops at its 5: the grid
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z) + " mask " +
                 std::to_string(c.mask));
    EXPECT_FLOAT_EQ(Height(c.x, c.z, c.mask, 12), c.height);
  }
  const float inFixed[4] = {10, 0, 10, 1};
  EXPECT_FLOAT_EQ(FindMapRegionValue(inFixed, 0), 0.0f);  // the variant lists after the 3
}

TEST_F(BriefingMapFile, MaterialsTakeTheTextureWordsOfTheirImages) {
  MapFile m = SmallMap();
  m.images = {SolidTim2(200, 0, 0), SolidTim2(0, 0, 200)};
  m.materials = {1, 0, 1};
  m.meshes = {{FlatChain(0, 0, 10, 10, 0, {128, 128, 128, 128}, 2), kMapMeshLast}};
  ASSERT_TRUE(Load(m));
  std::size_t size = 0;
  const std::uint8_t* file = GetBattlefieldMapFile(&size);
  Written w = WriteMapFile(m);
  auto word = [&](int material) {
    std::uint64_t v;
    std::memcpy(&v, file + w.materials + 64 * material + 48, 8);
    return v;
  };
  EXPECT_NE(word(0), 0u);
  EXPECT_NE(word(0), word(1));
  EXPECT_EQ(word(0), word(2));
  EXPECT_EQ(word(1), GetBattlefieldMapLayerTextureWord());
  std::uint32_t end;
  std::memcpy(&end, file + w.materials + 64 * 2 + 12, 4);
  EXPECT_EQ(end, 0u);  // the terminator is reset
  // The mesh's block uses material 2: image 1's texture, registered.
  const MapMesh* mesh = GetBattlefieldMapMesh(0);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->mesh.blockCount, 1u);
  EXPECT_EQ(mesh->mesh.blocks[0].textureWord, word(2));
  EXPECT_NE(mesh->mesh.blocks[0].texture, nullptr);

  // A map without images has word 0 everywhere, the layers included, even after a map that
  // had them.
  FreeBattlefieldMap();
  m.images.clear();
  w = WriteMapFile(m);
  ASSERT_TRUE(Load(m));
  file = GetBattlefieldMapFile(&size);
  EXPECT_EQ(word(0), 0u);
  EXPECT_EQ(word(1), 0u);
  EXPECT_EQ(GetBattlefieldMapLayerTextureWord(), 0u);
}

TEST_F(BriefingMapFile, MeshTableEndsAtBit31AndFlagsChooseTheVertexForm) {
  MapFile m = SmallMap();
  m.meshes = {{FlatChain(0, 0, 10, 10, 0), 1},
              {FlatChain(0, 0, 10, 10, 0), kMapMeshLast},
              {FlatChain(0, 0, 10, 10, 0), 2}};  // after the last: never read
  ASSERT_TRUE(Load(m));
  ASSERT_EQ(GetBattlefieldMapMeshCount(), 2u);
  EXPECT_EQ(GetBattlefieldMapMesh(0)->flags, 1u);
  EXPECT_EQ(GetBattlefieldMapMesh(1)->flags, kMapMeshLast);
  EXPECT_EQ(GetBattlefieldMapMesh(0)->mesh.vertexCount, 6u);

  const float white[3] = {1, 1, 1};
  DrawBattlefieldMap(MatrixIdentity(), white, 0);
  std::vector<UINT> strides;
  for (const auto& d : Draws())
    if (d.call.kind == platform::d3d9::DrawKind::Primitive) strides.push_back(d.state->stream0.stride);
  EXPECT_EQ(strides, (std::vector<UINT>{36, 24}));  // lit, then 0x80000000 unlit
}

TEST_F(BriefingMapFile, DrawSetsTheLightAndDrawsTheLayersOfTheMask) {
  MapFile m = SmallMap();
  m.lightDirection = {0, 3, 4};
  m.lightColour = {0.5f, 1.0f, 2.0f};
  m.meshes = {{FlatChain(0, 0, 10, 10, 0), kMapMeshLast | 2}};
  m.base = FlatChain(0, 0, 1, 1, 0, {1, 0, 0, 128});
  m.hasVariants = true;
  for (int g = 0; g < 4; ++g) {
    m.variantSet[g] = FlatChain(0, 0, 1, 1, 0, {10.0f + g, 0, 0, 128});
    if (g != 3) m.variantClear[g] = FlatChain(0, 0, 1, 1, 0, {20.0f + g, 0, 0, 128});
  }
  ASSERT_TRUE(Load(m));
  auto layerReds = [&](int mask) {
    device->ClearDraws();
    const float b[3] = {1, 0.5f, 0.25f};
    DrawBattlefieldMap(MatrixIdentity(), b, mask);
    std::vector<int> reds;
    for (std::size_t i = 0; i < Draws().size(); ++i)
      if (Draws()[i].call.kind == platform::d3d9::DrawKind::PrimitiveUP)
        reds.push_back(static_cast<int>(VerticesOf<MeshLitVertex>(i)[0].colour >> 16 & 0xFF));
    return reds;
  };
  EXPECT_EQ(layerReds(0), (std::vector<int>{1, 20, 21, 22}));  // group 3 clear: none
  EXPECT_EQ(layerReds(0b1010), (std::vector<int>{1, 20, 11, 22, 13}));

  const auto& first = Draws()[0];
  EXPECT_EQ(first.state->RenderState(D3DRS_ALPHATESTENABLE), 1u);  // flags bit 1
  EXPECT_EQ(first.state->VertexConstant(kRegLightVectors), (std::array<float, 4>{0, 0.6f, 0.8f, 0}));
  EXPECT_EQ(first.state->VertexConstant(kRegAmbient), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(first.state->VertexConstant(kRegLightColours),
            (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
  // The map leaves alpha testing on behind it.
  EXPECT_EQ(Draws().back().state->RenderState(D3DRS_ALPHATESTENABLE), 1u);
}

// A chunk with a texture modulates it doubled; one without takes the vertex colour; the
// layers draw with image 0's texture bound.
TEST_F(BriefingMapFile, ChunksBindTheirTexturesAndTheLayersImageZero) {
  MapFile m = SmallMap();
  m.images = {SolidTim2(200, 0, 0), SolidTim2(0, 0, 200)};
  m.materials = {1, 0};  // material 0 uses image 1
  m.meshes = {{FlatChain(0, 0, 10, 10, 0, {128, 128, 128, 128}, 0), 0},
              {FlatChain(0, 0, 10, 10, 0, {128, 128, 128, 128}, 7), kMapMeshLast}};
  m.base = FlatChain(0, 0, 1, 1, 0);
  ASSERT_TRUE(Load(m));
  const float white[3] = {1, 1, 1};
  DrawBattlefieldMap(MatrixIdentity(), white, 0);
  ASSERT_EQ(Draws().size(), 3u);
  const auto& textured = *Draws()[0].state;
  const auto& plain = *Draws()[1].state;  // material 7 is past the list: no texture
  const auto& layer = *Draws()[2].state;
  EXPECT_NE(textured.textures[0], nullptr);
  EXPECT_EQ(textured.StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE2X));
  EXPECT_EQ(textured.StageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_MODULATE));
  EXPECT_EQ(plain.textures[0], nullptr);
  EXPECT_EQ(plain.StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG2));
  EXPECT_EQ(plain.StageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG2));
  EXPECT_NE(layer.textures[0], nullptr);
  EXPECT_NE(layer.textures[0], textured.textures[0]);  // image 0, not image 1
}

TEST_F(BriefingMapFile, FreeingReleasesTheIdRangeEveryTime) {
  FreeBattlefieldMap();  // nothing loaded: harmless
  MapFile m = SmallMap();
  m.images = {SolidTim2(1, 2, 3)};
  // A second load over the first gives the first's blocks back.
  Pool* heap = &GetMainHeap()->pool;
  const std::uint64_t freeBefore = CountPoolFreeBytes(heap);
  ASSERT_TRUE(Load(m));
  ASSERT_TRUE(Load(m));
  FreeBattlefieldMap();
  EXPECT_EQ(CountPoolFreeBytes(heap), freeBefore);
  ASSERT_TRUE(Load(m));
  const std::uint64_t word = GetBattlefieldMapLayerTextureWord();
  auto lookup = [](std::uint64_t w) {
    return LookupTextureByTex0(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(w >> 32),
                               nullptr, nullptr);
  };
  ASSERT_NE(lookup(word), nullptr);
  FreeBattlefieldMap();
  EXPECT_FALSE(IsBattlefieldMapLoaded());
  EXPECT_EQ(GetBattlefieldMapMeshCount(), 0u);
  EXPECT_EQ(lookup(word), nullptr);
  // Something registered in the range since is released by the second free.
  const Bytes image = SolidTim2(4, 5, 6);
  const std::uint64_t again = LoadTim2Texture(image.data(), image.size(), kBriefingMapTextureId + 32,
                                              0, nullptr, 0, true);
  ASSERT_NE(lookup(again), nullptr);
  FreeBattlefieldMap();
  EXPECT_EQ(lookup(again), nullptr);
}

// Each break of a good file is refused and leaves nothing loaded: no bounds, no heights, no
// meshes and nothing drawn.
TEST_F(BriefingMapFile, RefusedFilesLeaveNothingLoaded) {
  MapFile good = SmallMap();
  good.images = {SolidTim2(9, 9, 9)};
  good.hasVariants = true;
  good.variantSet[0] = FlatChain(0, 0, 1, 1, 0);
  good.hasFixed = true;
  good.fixed = {{0, 1, 0, 1, -1}};
  good.hasVariantRegions = true;
  good.heights.assign(15, 1.0f);
  const Written w = WriteMapFile(good);
  ASSERT_TRUE(Load(w.bytes));
  FreeBattlefieldMap();

  using Edit = std::function<void(Bytes&)>;
  const std::uint32_t past = static_cast<std::uint32_t>(w.bytes.size());
  const struct {
    const char* name;
    Edit edit;
  } cases[] = {
      {"shorter than the header", [](Bytes& b) { b.resize(35); }},
      {"required section absent", [](Bytes& b) { Put32(b, 4, 0); }},
      {"section past the file", [&](Bytes& b) { Put32(b, 24, past); }},
      {"three images", [&](Bytes& b) { Put32(b, w.textures, 3); }},
      {"image past the file", [&](Bytes& b) { Put32(b, w.textures + 8, past); }},
      {"material image 2", [&](Bytes& b) { Put32(b, w.materials + 48, 2); }},
      {"materials without an end",
       [&](Bytes& b) {
         Put32(b, w.materials + 12, 0);
         b.resize(w.materials + 64 + 40);
       }},
      {"materials off a word",
       [&](Bytes& b) { Put32(b, 4, static_cast<std::uint32_t>(w.materials + 2)); }},
      {"no last mesh", [&](Bytes& b) { Put32(b, w.meshTable + 4, 0); }},
      {"mesh past the file", [&](Bytes& b) { Put32(b, w.meshTable, past); }},
      {"base list past the file", [&](Bytes& b) { Put32(b, w.base, past); }},
      {"variant list past the file", [&](Bytes& b) { Put32(b, w.variants + 16, past); }},
      {"negative depth", [&](Bytes& b) { Put32(b, w.heights + 4, 0xFFFFFFFF); }},
      {"heights past the file", [&](Bytes& b) { Put32(b, w.heights, 1000); }},
      {"heights past 32 bits", [&](Bytes& b) { Put32(b, w.heights, 0x7FFFFFFF); }},
      {"region count overflowing 32 bits",
       [&](Bytes& b) { Put32(b, w.fixed, 0x0CCCCCCD); }},  // x 20 wraps to 4
      {"variant regions past the file",
       [&](Bytes& b) {
         Put32(b, w.variantRegions, 1);
         Put32(b, w.variantRegions + 4, past - 10);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = w.bytes;
    c.edit(bad);
    EXPECT_FALSE(Load(bad));
    EXPECT_FALSE(IsBattlefieldMapLoaded());
    float b[4];
    GetBattlefieldMapBounds(b);
    EXPECT_EQ(b[1] - b[0], 0.0f);
    EXPECT_EQ(Height(0, 80), 0.0f);
    EXPECT_EQ(GetBattlefieldMapMeshCount(), 0u);
    device->ClearDraws();
    const float white[3] = {1, 1, 1};
    DrawBattlefieldMap(MatrixIdentity(), white, 0);
    EXPECT_TRUE(Draws().empty());
    FreeBattlefieldMap();
  }
}

TEST_F(BriefingMapFile, BattlesWithoutAMapLoadNothing) {
  for (int battle : {-1, 50, 57}) {
    LoadBattlefieldMap(battle);
    EXPECT_FALSE(IsBattlefieldMapLoaded()) << battle;
  }
}

// Writes the fuzz target's seeds from the writer's maps when VL3_WRITE_MAP_SEEDS names a
// folder (run with --gtest_also_run_disabled_tests).
TEST_F(BriefingMapFile, DISABLED_WriteFuzzSeeds) {
  const char* folder = std::getenv("VL3_WRITE_MAP_SEEDS");
  ASSERT_NE(folder, nullptr);
  MapFile flat = SmallMap();
  MapFile full = SmallMap();
  full.images = {SolidTim2(9, 9, 9)};
  full.materials = {0, 1};
  full.meshes = {{FlatChain(0, 0, 10, 10, 0, {1, 2, 3, 4}, 1), 1},
                 {FlatChain(0, 0, 10, 10, 0), kMapMeshLast | 2}};
  full.hasVariants = true;
  full.variantSet[0] = FlatChain(0, 0, 1, 1, 0);
  full.variantClear[1] = FlatChain(0, 0, 1, 1, 0);
  full.hasFixed = true;
  full.fixed = {{-50, 50, 75, 100, 3}, {-50, 50, 75, 100, -40}};
  full.hasVariantRegions = true;
  full.regionSet[0] = {{0, 20, 80, 90, -5}};
  full.heights.assign(15, 2.0f);
  int n = 0;
  for (const MapFile* m : {&flat, &full}) {
    const Bytes b = WriteMapFile(*m).bytes;
    std::ofstream(std::filesystem::path(folder) / ("seed-map" + std::to_string(n++)),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
}

}  // namespace
