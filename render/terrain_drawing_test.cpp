#include "render/terrain_drawing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "battle/stage/stage_test_files.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "render/camera_test_fixture.h"
#include "render/stage_draw_passes.h"

namespace {

using namespace stage_testing;

TerrainTiling MakeTiling(std::int32_t p1, std::int32_t p2, std::int32_t l1, std::int32_t l2,
                         std::uint32_t flags = 0) {
  return {0, flags, 1, 2, p1, p2, l1, l2, 0.25f, 0.5f};
}

TerrainTiling Origin(TerrainTiling t, std::int32_t x, std::int32_t z) {
  t.originX = x;
  t.originZ = z;
  return t;
}

TEST(TilingUvOrigin, OffsetsFollowThePeriodsAndTheirCentres) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    TerrainTiling t;
    std::int32_t ix, iz;
    bool noOffset;
    TilingOffset want;
  } cases[] = {
      // l/2 below the period: the centre is the period.
      {MakeTiling(4, 3, 6, 4), 6, 3, false, {(1 - 4) * 0.25f, (1 - 3) * 0.5f, 0.25f, 0}},
      // l/2 at or above it: rounded down to whole periods.
      {MakeTiling(4, 3, 20, 14), 6, 3, false, {(1 - 8) * 0.25f, (1 - 6) * 0.5f, 0.25f, 0}},
      // Before the origin the remainder is made non-negative.
      {MakeTiling(4, 3, 6, 4), -2, 0, false, {(1 - 4) * 0.25f, (1 - 3) * 0.5f, 0.25f, 0}},
      // Axes swapped: b against p1 and l2, a against p2 and l1; v advances per cell.
      {MakeTiling(4, 3, 20, 14, 2), 6, 3, false, {(1 - 4) * 0.25f, (2 - 9) * 0.5f, 0, 0.5f}},
      {MakeTiling(4, 3, 6, 4), 6, 3, true, {0, 0, 0, 0}},
      // An origin at either end of the int range: the distance to it is taken whole
      // (6 + 2^31 = 3k + 2; 3 - (2^31 - 1) = -(3k + 1)).
      {Origin(MakeTiling(3, 3, 4, 4), kMin, kMax), 6, 3, false, {-0.25f, -0.5f, 0.25f, 0}},
      // A period at the int minimum counts as none: the centre is that period.
      {MakeTiling(kMin, 3, 6, 4), 6, 3, false, {2147483648.0f * 0.25f, -1.0f, 0.25f, 0}},
  };
  for (const Case& c : cases) {
    const TilingOffset o = TilingUvOrigin(c.t, c.ix, c.iz, c.noOffset);
    EXPECT_FLOAT_EQ(o.u, c.want.u) << c.ix << " " << c.t.flags;
    EXPECT_FLOAT_EQ(o.v, c.want.v) << c.ix << " " << c.t.flags;
    EXPECT_FLOAT_EQ(o.du, c.want.du);
    EXPECT_FLOAT_EQ(o.dv, c.want.dv);
  }
}

// A 10 x 3-cell terrain with tilings and UV quads, and a culling matrix whose volume is the
// world's x from 0 to `inside` (all of y and z).
class TerrainDrawing : public camera_testing::CameraFixture {
 protected:
  void SetUp() override {
    CameraFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateShaderLibrary(), 1);
    for (IDirect3DTexture9*& t : textures)
      ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                D3D_OK);
    g_StageTextures = textures;
    g_StageTextureCount = 2;
    ResetStageTextureCache();
    for (TerrainVertex& v : terrain.terrain.vertices) {
      v.attribute = 1;
      v.colour[0] = 0x10;
      v.colour[1] = 0x20;
      v.colour[2] = 0x30;
      v.alpha[0] = 1;
      v.alpha[1] = 2;
      v.alpha[2] = 3;
      v.alpha[3] = 4;
    }
    // Tiling 0: material 0, no offset; tiling 1: material 1, length 4.
    tilings[0] = {0, 0, 0, 0, 1, 1, 100, 100, 0.0f, 0.0f};
    tilings[1] = {1, 0, 0, 0, 2, 2, 4, 4, 1.0f, 1.0f};
    const float quads[2][8] = {{0, 0, 0, 1, 1, 0, 1, 1}, {10, 10, 10, 11, 11, 10, 11, 11}};
    std::memcpy(uvQuads, quads, sizeof quads);
    terrain.terrain.header.tilingCount = 2;
    terrain.terrain.header.uvQuadCount = 2;
    g_TerrainTilings = reinterpret_cast<const std::uint8_t*>(tilings);
    g_TerrainUvQuads = reinterpret_cast<const std::uint8_t*>(uvQuads);
    state->ClearDraws();
  }
  void TearDown() override {
    g_TerrainTilings = g_TerrainUvQuads = nullptr;
    g_StageTextures = nullptr;
    g_StageTextureCount = 0;
    ResetStageTextureCache();
    if (device) {
      device->SetTexture(0, nullptr);
      for (IDirect3DTexture9* t : textures)
        if (t) t->Release();
    }
    ReleaseShaderLibrary();
    CameraFixture::TearDown();
  }

  // The volume holds world x from lo to hi (all of y and z).
  static Mat4 CullBetween(float lo, float hi) {
    const float s = 1.0f / (hi - lo);
    return {{{s, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1.0f / 100000.0f, 0}, {-lo * s, 0.5f, 0, 1}}};
  }
  void Build(float hi, float lo = 0.0f) { BuildTerrainStripsIn({0, 0, 9, 2}, CullBetween(lo, hi)); }
  std::vector<TerrainStrip> Strips(int list) {
    return {GetTerrainStrips(list), GetTerrainStrips(list) + GetTerrainStripCount(list)};
  }
  std::vector<MeshVertex> VerticesOf(std::size_t draw) {
    auto bytes = state->Draws().Vertices(state->Draws()[draw]);
    std::vector<MeshVertex> out(bytes.size() / sizeof(MeshVertex));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(MeshVertex));
    return out;
  }

  PlacedTerrain terrain{FlatTerrain(10, 3, -50.0f)};
  TerrainTiling tilings[2];
  float uvQuads[2][8];
  IDirect3DTexture9* textures[2] = {};
};

// Cells wholly inside, crossing or wholly outside; undrawn cells and texture words end runs.
TEST_F(TerrainDrawing, CellsAreClassedByTheirCornersAndRunByTextureWord) {
  terrain.terrain.At(2, 1).attribute = 0;             // cell (2, 1) is not drawn
  terrain.terrain.At(1, 2).textureWord = 0x7000F000;  // ignored bits only
  terrain.terrain.At(3, 2).textureWord = 1;
  Build(2500.0f);  // vertices 0..5 inside
  EXPECT_EQ(Strips(0), (std::vector<TerrainStrip>{
                           {0, 0, 5}, {1, 0, 2}, {1, 3, 2}, {2, 0, 3}, {2, 3, 1}, {2, 4, 1}}));
  EXPECT_EQ(Strips(1), (std::vector<TerrainStrip>{{0, 5, 1}, {1, 5, 1}, {2, 5, 1}}));

  Build(1250.0f);  // the volume ends inside cell 2
  EXPECT_EQ(Strips(0), (std::vector<TerrainStrip>{{0, 0, 2}, {1, 0, 2}, {2, 0, 2}}));
  EXPECT_EQ(Strips(1), (std::vector<TerrainStrip>{{0, 2, 1}, {2, 2, 1}}));
  // A cell with every corner outside is culled even when the volume passes through it.
  Build(900.0f, 600.0f);
  EXPECT_TRUE(Strips(0).empty());
  EXPECT_TRUE(Strips(1).empty());
}

TEST_F(TerrainDrawing, OneLayerStripsCarryColoursAndShiftedQuads) {
  Build(100000.0f);
  ASSERT_EQ(Strips(0).size(), 3u);
  state->ClearDraws();
  DrawTerrainStrips();
  // Tiling 0 has length 100: one chunk of 10 cells a row.
  ASSERT_EQ(state->Draws().size(), 3u);
  const auto& draw = state->Draws()[0];
  EXPECT_EQ(draw.call.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(draw.call.primitiveCount, 20u);
  EXPECT_EQ(draw.state->vertexShader, GetLibraryVertexShader(0));
  EXPECT_EQ(draw.state->textures[0], textures[0]);
  const auto v = VerticesOf(0);
  ASSERT_EQ(v.size(), 22u);
  EXPECT_EQ(v[0].colour, 0xFF102030u);
  EXPECT_FLOAT_EQ(v[3].x, 500.0f);
  EXPECT_FLOAT_EQ(v[3].y, -50.0f);
  EXPECT_FLOAT_EQ(v[3].z, 500.0f);
  EXPECT_FLOAT_EQ(v[1].v, 1.0f);   // pair 1 of the cell's quad
  EXPECT_FLOAT_EQ(v[20].u, 1.0f);  // the last column takes pairs 2 and 3
  EXPECT_FLOAT_EQ(v[21].v, 1.0f);
  // Shaders are cleared after each strip.
  IDirect3DVertexShader9* shader = nullptr;
  device->GetVertexShader(&shader);
  EXPECT_EQ(shader, nullptr);
}

// A strip of l1 or more cells goes in chunks of at most l1 - 1, each starting its offset anew;
// two layers draw every chunk twice, the second with its material and the alpha bytes.
TEST_F(TerrainDrawing, ChunksRestartTheirOffsetsAndSecondLayersBlendOver) {
  for (TerrainVertex& v : terrain.terrain.vertices) {
    v.textureWord = 1u | 1u << 16 | kTerrainTwoLayers;
    v.uvQuads = 1u << 16;
  }
  Build(100000.0f);
  state->ClearDraws();
  DrawTerrainStrips();
  // Length 4: chunks of 3, 3, 3 and 1 cells a row, each drawn twice.
  ASSERT_EQ(state->Draws().size(), 3u * 4 * 2);
  EXPECT_EQ(state->Draws()[0].call.primitiveCount, 6u);
  EXPECT_EQ(state->Draws()[6].call.primitiveCount, 2u);
  EXPECT_EQ(state->Draws()[0].state->textures[0], textures[1]);
  const auto first = VerticesOf(0), second = VerticesOf(1), next = VerticesOf(2);
  // Cell 0: a = 0 mod 2 = 0, centre 2: offset -2; quad 0 then quad 1 for the second layer.
  EXPECT_FLOAT_EQ(first[0].u, 0.0f - 2.0f);
  EXPECT_FLOAT_EQ(first[2].u, 0.0f - 2.0f + 1.0f);  // one u step per cell
  EXPECT_FLOAT_EQ(second[0].u, 10.0f - 2.0f);
  EXPECT_EQ(first[0].colour >> 24, 0xFFu);
  EXPECT_EQ(second[0].colour >> 24, 1u);
  EXPECT_EQ(second[1].colour >> 24, 2u);
  EXPECT_EQ(second[6].colour >> 24, 3u);  // the last column
  EXPECT_EQ(second[7].colour >> 24, 4u);
  // The next chunk starts at cell 3: a = 3 mod 2 = 1, offset -1.
  EXPECT_FLOAT_EQ(next[0].x, 1500.0f);
  EXPECT_FLOAT_EQ(next[0].u, 1.0f - 2.0f);

  // Bit 27 takes the second layer's offset away, bit 11 the first's.
  for (TerrainVertex& v : terrain.terrain.vertices) v.textureWord |= kTerrainNoOffsetSecond;
  Build(100000.0f);
  state->ClearDraws();
  DrawTerrainStrips();
  EXPECT_FLOAT_EQ(VerticesOf(0)[0].u, -2.0f);
  EXPECT_FLOAT_EQ(VerticesOf(1)[0].u, 10.0f);
  EXPECT_FLOAT_EQ(VerticesOf(1)[2].u, 10.0f);
  for (TerrainVertex& v : terrain.terrain.vertices) v.textureWord |= kTerrainNoOffsetFirst;
  Build(100000.0f);
  state->ClearDraws();
  DrawTerrainStrips();
  EXPECT_FLOAT_EQ(VerticesOf(0)[0].u, 0.0f);
}

}  // namespace

namespace {

// Into a render-target texture: vertex shader 1, pixel shader 0 or 1 by the target's mode, the
// target bound to stage 1; both shaders cleared after each strip.
TEST_F(TerrainDrawing, TargetPassesTakeTheShadersOfTheTargetsMode) {
  ASSERT_EQ(CreateRenderTargets(1, 0), 1);
  Build(100000.0f);
  for (std::uint32_t mode : {0u, 1u, 2u}) {
    static std::uint32_t s_mode;
    s_mode = mode;
    app.renderTargetMode = [] { return s_mode; };
    state->ClearDraws();
    BeginRenderTargetPass(0);
    DrawTerrainStrips();
    EndRenderTargetPass();
    ASSERT_FALSE(state->Draws().empty());
    const auto& s = *state->Draws()[0].state;
    EXPECT_EQ(s.vertexShader, GetLibraryVertexShader(1)) << mode;
    EXPECT_EQ(s.pixelShader, mode < 2 ? GetLibraryPixelShader(static_cast<int>(mode)) : nullptr)
        << mode;
    EXPECT_NE(s.textures[1], nullptr) << mode;
  }
  IDirect3DPixelShader9* pixel = nullptr;
  device->GetPixelShader(&pixel);
  EXPECT_EQ(pixel, nullptr);
}

}  // namespace
