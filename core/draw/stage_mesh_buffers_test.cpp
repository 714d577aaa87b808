#include "core/draw/stage_mesh_buffers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/draw/stage_mesh_test_fixture.h"
#include "render/lights.h"

namespace {

using namespace mesh_testing;
using draw_testing::DeviceCall;
using draw_testing::Rs;
using draw_testing::Ss;

template <class T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// One packet filled into a buffer of `capacity` vertices (plus a tail that must stay as it is)
// for a block of `drawCapacity` draw records.
struct Filled {
  std::vector<std::uint8_t> bytes;
  std::vector<MeshDrawRecord> draws;
  std::uint32_t cursor = 0, drawCursor = 0;
};
Filled Fill(const Bytes& packet, bool lit, std::uint32_t capacity, std::uint32_t drawCapacity = 8) {
  const UINT stride = StageMeshLayoutOf(lit, false).stride;
  Filled f;
  f.bytes.assign(std::size_t{stride} * capacity + 64, 0xAB);
  std::fill(f.bytes.begin(), f.bytes.end() - 64, 0);
  f.draws.assign(drawCapacity, MeshDrawRecord{9, 9, 9, 9});
  StageMeshBlock block{};
  block.drawCount = drawCapacity;
  block.draws = f.draws.data();
  MeshFillTarget target;
  target.vertices = f.bytes.data();
  target.vertexCount = capacity;
  if (lit) {
    FillLitMeshPacket(packet.data(), packet.size(), &block, &target);
  } else {
    FillMeshPacket(packet.data(), packet.size(), &block, &target);
  }
  for (std::size_t i = f.bytes.size() - 64; i < f.bytes.size(); ++i)
    EXPECT_EQ(f.bytes[i], 0xAB) << "written past the buffer at " << i;
  f.cursor = target.cursor;
  f.drawCursor = target.drawCursor;
  return f;
}

// Unlit fills: 3n is positions then colours (no normals); coordinates above 0.5 are lowered by
// 0.005; each run appends its record {0, first, n, type} and moves the cursor.
TEST(StageMeshFills, UnlitRunsFillPositionsColoursAndLoweredCoordinates) {
  Packet p(kList, 3);
  std::vector<float> pc = Series(3, 3, 1.0f);
  const std::vector<float> rest = {10, 20, 30, 11, 21, 31, 12, 22, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  pc.insert(pc.end(), rest.begin(), rest.end());
  p.V3(9, pc);
  p.V2(3, {0.25f, 0.75f, 0.5f, 0.5001f, 1.0f, 0.6f});
  p.Tag(kStrip, 4);
  p.V3(4, Series(4, 3, 5.0f));
  p.V4(4, Repeat(4, {1, 2, 3, 100}));
  p.Tag(kList, 0);  // no vertices: no record
  const Filled f = Fill(p.Finish(), false, 7);
  EXPECT_EQ(f.cursor, 7u);
  ASSERT_EQ(f.drawCursor, 2u);
  EXPECT_EQ(f.draws[0].zero, 0u);
  EXPECT_EQ(f.draws[0].firstVertex, 0u);
  EXPECT_EQ(f.draws[0].vertexCount, 3u);
  EXPECT_EQ(f.draws[0].primitiveType, static_cast<std::uint32_t>(D3DPT_TRIANGLELIST));
  EXPECT_EQ(f.draws[1].firstVertex, 3u);
  EXPECT_EQ(f.draws[1].vertexCount, 4u);
  EXPECT_EQ(f.draws[1].primitiveType, static_cast<std::uint32_t>(D3DPT_TRIANGLESTRIP));
  EXPECT_EQ(f.draws[2].zero, 9u);  // untouched

  EXPECT_EQ(At<float>(f.bytes, 24 + 4), 2.25f);
  EXPECT_EQ(At<std::uint32_t>(f.bytes, 24 + 12), 0xFF0B151Fu);
  const float uv[6] = {At<float>(f.bytes, 16), At<float>(f.bytes, 20), At<float>(f.bytes, 40),
                       At<float>(f.bytes, 44), At<float>(f.bytes, 64), At<float>(f.bytes, 68)};
  EXPECT_EQ(uv[0], 0.25f);
  EXPECT_EQ(uv[1], 0.75f - 0.005f);
  EXPECT_EQ(uv[2], 0.5f);
  EXPECT_EQ(uv[3], 0.5001f - 0.005f);
  EXPECT_EQ(uv[4], 1.0f - 0.005f);
  EXPECT_EQ(uv[5], 0.6f - 0.005f);
  EXPECT_EQ(At<float>(f.bytes, 24 * 6), 8.0f);
  EXPECT_EQ(At<std::uint32_t>(f.bytes, 24 * 6 + 12), 0xC8010203u);
}

// Unlit V3-32 codes by NUM, in a second run of 3 after a first: n gives positions; 2n, which
// in field-object data holds positions and normals, fills nothing (the unlit vertex has no
// normal); 3n and any other count give positions, then colours from the elements after them.
TEST(StageMeshFills, UnlitPositionCodesByCount) {
  struct Case {
    std::uint32_t num;
    bool positions, colours;
  };
  for (const Case c :
       {Case{3, true, false}, Case{6, false, false}, Case{9, true, true}, Case{7, true, true}}) {
    Packet p(kList, 3);
    p.V3(3, Series(3, 3, 1.0f));
    p.Tag(kList, 3);
    p.V3(c.num, Series(c.num, 3, 10.0f));
    const Filled f = Fill(p.Finish(), false, 6);
    EXPECT_EQ(f.cursor, 6u) << c.num;
    EXPECT_EQ(f.drawCursor, 2u) << c.num;
    EXPECT_EQ(At<float>(f.bytes, 24 * 2), 3.0f) << c.num;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::size_t v = 24 * (3 + i);
      EXPECT_EQ(At<float>(f.bytes, v), c.positions ? 10.0f + static_cast<float>(i) : 0.0f)
          << c.num << " " << i;
      EXPECT_EQ(At<float>(f.bytes, v + 8), c.positions ? 10.5f + static_cast<float>(i) : 0.0f)
          << c.num << " " << i;
      EXPECT_EQ(At<std::uint32_t>(f.bytes, v + 12),
                c.colours ? 0xFF000000u | (13 + i) * 0x010101u : 0u)
          << c.num << " " << i;
    }
  }
}

TEST(StageMeshFills, LitRunsReadPositionsNormalsAndColoursByCount) {
  auto packet = [](std::uint32_t num) {
    Packet p(kFan, 2);
    p.V3(num, Series(num, 3, 1.0f));
    p.V2(2, {0.75f, 0.25f, 0.9f, 1.0f});
    return p.Finish();
  };
  // NUM n: nothing; 2n: positions and normals (x, -y, -z); 3n: colours too; 5: positions and
  // colours (the elements after the n positions).
  Filled f = Fill(packet(2), true, 2);
  EXPECT_EQ(At<float>(f.bytes, 0), 0.0f);
  EXPECT_EQ(At<float>(f.bytes, 28), 0.75f);  // lit coordinates as stored
  EXPECT_EQ(At<float>(f.bytes, 36 + 32), 1.0f);

  f = Fill(packet(4), true, 2);
  EXPECT_EQ(At<float>(f.bytes, 36), 2.0f);
  EXPECT_EQ(At<float>(f.bytes, 12), 3.0f);  // normal x of vertex 0 = element 2
  EXPECT_EQ(At<float>(f.bytes, 16), -3.25f);
  EXPECT_EQ(At<float>(f.bytes, 36 + 20), -4.5f);
  EXPECT_EQ(At<std::uint32_t>(f.bytes, 24), 0u);

  f = Fill(packet(6), true, 2);
  EXPECT_EQ(At<std::uint32_t>(f.bytes, 24), 0xFF050505u);
  EXPECT_EQ(At<std::uint32_t>(f.bytes, 36 + 24), 0xFF060606u);

  f = Fill(packet(5), true, 2);
  EXPECT_EQ(At<float>(f.bytes, 36), 2.0f);
  EXPECT_EQ(At<float>(f.bytes, 12), 0.0f);
  EXPECT_EQ(At<std::uint32_t>(f.bytes, 24), 0xFF030303u);
}

// Fills stay in the counted range: a run past the buffer writes nothing and appends no
// record; records past the block's count are not written; a code that holds fewer elements
// than the fill reads is not used.
TEST(StageMeshFills, WritesStayInsideTheBufferAndTheRecords) {
  Packet p(kList, 3);
  p.V3(3, Series(3, 3, 1.0f));
  p.Tag(kList, 3);
  p.V3(3, Series(3, 3, 2.0f));
  p.V2(1, {0.1f, 0.2f});
  p.Tag(kList, 3);
  p.V3(3, Series(3, 3, 3.0f));
  const Bytes packet = p.Finish();
  Filled f = Fill(packet, false, 5);  // room for the first run only
  EXPECT_EQ(f.drawCursor, 1u);
  EXPECT_EQ(f.cursor, 5u);
  EXPECT_EQ(At<float>(f.bytes, 0), 1.0f);
  EXPECT_EQ(At<float>(f.bytes, 72), 0.0f);

  f = Fill(packet, false, 9, 2);  // two records for three runs
  EXPECT_EQ(f.drawCursor, 2u);
  EXPECT_EQ(f.cursor, 9u);
  EXPECT_EQ(At<float>(f.bytes, 24 * 6), 3.0f);       // the vertices are still filled
  EXPECT_EQ(At<float>(f.bytes, 24 * 3 + 16), 0.0f);  // one pair for three vertices: unused
}

TEST(StageMeshFills, CountsRunsWithVerticesAndSaturates) {
  Packet p(kList, 3);
  p.Tag(kList, 0);
  p.Tag(kStrip, 5);
  const Bytes packet = p.Finish();
  std::uint32_t draws = 0, vertices = 0;
  CountMeshPacketDraws(packet.data(), packet.size(), &draws, &vertices);
  EXPECT_EQ(draws, 2u);
  EXPECT_EQ(vertices, 8u);
  vertices = 0xFFFFFFFEu;
  CountMeshPacketDraws(packet.data(), packet.size(), &draws, &vertices);
  EXPECT_EQ(vertices, 0xFFFFFFFFu);
}

Bytes Triangles(bool lit, float x, std::uint32_t runs = 1) {
  Packet p(kList, 3);
  for (std::uint32_t r = 0; r < runs; ++r) {
    if (r) p.Tag(kList, 3);
    std::vector<float> v = Series(3, 3, x);
    if (lit) {
      const std::vector<float> n = Repeat(3, {0, -1, 0});
      v.insert(v.end(), n.begin(), n.end());
    }
    p.V3(lit ? 6 : 3, v);
    p.V4(3, Repeat(3, {128, 128, 128, 128}));
    p.V2(3, Series(3, 2, 0.0f));
  }
  return p.Finish();
}

// Four meshes: unlit (two blocks: textured; untextured with the alpha flag; and a low-detail
// version), lit (with low detail), unlit swaying, lit swaying.
class FieldObjects : public MeshDrawTest {
 protected:
  void SetUp() override {
    MeshDrawTest::SetUp();
    if (HasFatalFailure()) return;
    InitTextureRegistry();
    TextureArray a = NewTextureArray(1);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a[0], nullptr),
              D3D_OK);
    texture = a[0];
    GetTextureRegistry()->RegisterTextures(a, 1, 0x200);
    stage.descriptions = {Description(0x200)};
    Packet twoRuns(kList, 3);
    twoRuns.V3(3, Series(3, 3, 0.0f));
    twoRuns.Tag(kList, 2);  // a record, never drawn
    twoRuns.V3(2, Series(2, 3, 0.0f));
    Packet strip(kStrip, 4);
    strip.V3(4, Series(4, 3, 0.0f));
    std::size_t at2 = 0, at3 = 0;
    Packet sway2(kList, 3), sway3(kList, 3);
    at2 = sway2.V3(3, Series(3, 3, 0.0f));
    at3 = sway3.V3(6, Series(6, 3, 0.0f));
    stage.meshes.push_back({MakeChain({{0, 0, {twoRuns.Finish()}}, {5, 1, {strip.Finish()}}}),
                            MakeChain({{0, 0, {Triangles(false, 0)}}})});
    stage.meshes.push_back({MakeChain({{0, 0, {Triangles(true, 0)}}}),
                            MakeChain({{0, 0, {Triangles(true, 0)}}}), kStageMeshEntryLit});
    stage.meshes.push_back({MakeChain({{0, 0, {sway2.Finish()}}})});
    stage.meshes.push_back({MakeChain({{0, 0, {sway3.Finish()}}}), {}, kStageMeshEntryLit});
    stage.sways = {{2, 0, 0, 0, at2, 0, 1.0f, 0, 0}, {3, 0, 0, 0, at3, 2, 1.0f, 0, 0}};
    stage.Publish();
    PrepareStageTextures();
    ASSERT_EQ(g_StageMeshCount, 4u);

    g_CurrentCameraIndex = 0;
    savedCamera = g_Cameras[0];
    savedFog = g_ViewFog[0];
    savedLight = g_StageLightCopies[0];
    g_Cameras[0].eye = {0, 0, 0, 1};
    g_ViewFog[0].fogNear = 3000.0f;
    g_ViewFog[0].fogFar = 8000.0f;  // blend distance 4500
    g_StageLightCopies[0].vectors[7] = {0.5f, 0.25f, 1.0f, 0.0f};
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->calls.clear();
  }
  void TearDown() override {
    g_Cameras[0] = savedCamera;
    g_ViewFog[0] = savedFog;
    g_StageLightCopies[0] = savedLight;
    MeshDrawTest::TearDown();
  }

  // An object at x with a box of half width r (0: a box of no size elsewhere).
  static StagePropPart Object(std::uint32_t mesh, float x, float r = 0.0f,
                              std::uint32_t flags = 0) {
    StagePropPart o{};
    o.matrix = MatrixIdentity();
    o.model = mesh;
    o.flags = flags;
    o.alphaA = o.alphaB = 128;
    o.position[0] = x;
    if (r > 0.0f) {
      o.min.x = x - r;
      o.max.x = x + r;
      o.min.z = -r;
      o.max.z = r;
    } else {
      o.min.x = o.max.x = 100.0f;  // a box of no size is not where the object is
    }
    return o;
  }
  IDirect3DVertexBuffer9* DrawnBuffer(std::size_t draw) {
    return Draws()[draw].state->stream0.buffer;
  }

  Stage stage;
  IDirect3DTexture9* texture = nullptr;
  CameraRecord savedCamera{};
  ViewFogRecord savedFog{};
  StageLightBlock savedLight{};
};

// Detail by distance: a box of no size measures from the position; a box from its centre less
// its half size; a fog near past 5000 gives 5000; a mesh without low detail draws its full one.
TEST_F(FieldObjects, DetailFollowsTheDistanceToTheEye) {
  struct Case {
    const char* what;
    std::uint32_t mesh;
    float x, r, fogNear;
    bool low;
  };
  const Case cases[] = {{"position past the fog near", 0, 3100, 0, 3000, true},
                        {"position inside", 0, 2900, 0, 3000, false},
                        {"box edge inside", 0, 3400, 500, 3000, false},
                        {"box edge past", 0, 3600, 500, 3000, true},
                        {"capped at 5000", 1, 5500, 0, 6000, true},
                        {"below the cap", 1, 4900, 0, 6000, false},
                        {"no low detail", 2, 9000, 0, 3000, false}};
  for (const Case& c : cases) {
    g_ViewFog[0].fogNear = c.fogNear;
    device->ClearDraws();
    const StagePropPart o = Object(c.mesh, c.x, c.r, c.mesh == 1 ? 0x1000 : 0);
    DrawFieldObject(&o, 0, 0);
    ASSERT_FALSE(Draws().empty()) << c.what;
    const StageMesh& want = c.low ? g_StageLowMeshes[c.mesh] : g_StageMeshes[c.mesh];
    EXPECT_EQ(DrawnBuffer(0), want.buffer) << c.what;
  }
}

// Alpha: byte / 128, halved below 1 (64 -> 0.25; 0.5 in the simple drawer); the light
// preset's colour, darkened by flag 3. Alpha reference: the stage's for near, opaque blocks;
// 1 for blocks with the flag, translucent objects and objects past the blend distance.
TEST_F(FieldObjects, AlphaAndAlphaReferenceByViewDistanceAndBlock) {
  auto c24 = [&](std::size_t draw) { return ConstantAt(draw, 24); };
  auto alphaRef = [&](std::size_t draw) {
    return Draws()[draw].state->RenderState(D3DRS_ALPHAREF);
  };
  StagePropPart o = Object(0, 1000);
  o.alphaB = 64;
  o.flags = 0x8;
  DrawFieldObject(&o, 0, 0);
  ASSERT_EQ(Draws().size(), 2u);  // the two-vertex record is not drawn
  EXPECT_FLOAT_EQ(c24(0)[0], 0.3f);
  EXPECT_FLOAT_EQ(c24(0)[1], 0.15f);
  EXPECT_EQ(c24(0)[3], 1.0f);
  EXPECT_EQ(alphaRef(0), 128u);
  EXPECT_EQ(alphaRef(1), 1u);  // the block's flag
  EXPECT_EQ(Draws()[0].state->textures[0], texture);
  EXPECT_EQ(Draws()[0].state->StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE2X));
  EXPECT_EQ(Draws()[0].state->StageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_MODULATE2X));
  EXPECT_EQ(Draws()[1].state->textures[0], nullptr);
  EXPECT_EQ(Draws()[1].state->StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG2));
  EXPECT_EQ(Draws()[1].state->StageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG2));
  EXPECT_EQ(Draws()[1].call.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(Draws()[1].call.startVertex, 5u);
  EXPECT_EQ(Draws()[1].call.primitiveCount, 2u);

  device->ClearDraws();
  DrawFieldObject(&o, 1, 0);
  EXPECT_EQ(c24(0)[3], 0.25f);
  EXPECT_EQ(alphaRef(0), 1u);

  // Past the blend distance (3800) but inside the detail distance: full detail, reference 1.
  g_ViewFog[0].fogNear = 5000.0f;
  g_ViewFog[0].fogFar = 1000.0f;
  device->ClearDraws();
  const StagePropPart far = Object(0, 4000);
  DrawFieldObject(&far, 0, 0);
  EXPECT_EQ(DrawnBuffer(0), g_StageMeshes[0].buffer);
  EXPECT_EQ(alphaRef(0), 1u);

  KeyedPartRecord simple{};
  simple.world = MatrixIdentity();
  simple.alpha[0] = 64;
  simple.alpha[1] = 128;
  device->ClearDraws();
  DrawFieldObjectSimple(&simple, 0);
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(c24(0)[3], 0.5f);
  EXPECT_EQ(alphaRef(0), 1u);
  EXPECT_EQ(Draws()[0].state->StageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_MODULATE));
  device->ClearDraws();
  DrawFieldObjectSimple(&simple, 1);
  EXPECT_EQ(c24(0)[3], 1.0f);
  EXPECT_EQ(alphaRef(0), 128u);
  EXPECT_EQ(Draws()[0].state->vertexShader, GetLibraryVertexShader(3));
}

// Shaders 3-18 by lighting, sway and pass; the stride of each layout; culling in target passes
// by kind, restored afterwards; the pixel shader of each form, cleared afterwards.
TEST_F(FieldObjects, ShadersStridesAndCullingByPass) {
  enum Pass { kPlain, kShadows, kColourTarget, kDepthTarget };
  auto run = [&](Pass pass, std::uint32_t mesh, std::uint16_t kind) {
    StagePropPart o = Object(mesh, 100, 0, mesh % 2 ? 0x1000 : 0);
    o.typeWord = static_cast<std::uint16_t>(kind << 10);
    device->ClearDraws();
    if (pass >= kColourTarget) BeginRenderTargetPass(0);
    DrawFieldObject(&o, 0, 0);
    if (pass >= kColourTarget) EndRenderTargetPass();
  };
  const UINT strides[4] = {24, 36, 40, 52};
  for (Pass pass : {kPlain, kShadows, kColourTarget, kDepthTarget}) {
    ReleaseRenderTargets();
    SetShadowPass(pass == kShadows);
    draw_testing::g_targetMode = pass == kDepthTarget ? 0 : 1;
    draw_testing::g_targetFormat = pass == kDepthTarget ? D3DFMT_D16 : D3DFMT_R16F;
    ASSERT_EQ(CreateRenderTargets(1, 0), 1);
    SelectRenderTargetTexture(0);
    for (std::uint32_t mesh = 0; mesh < 4; ++mesh) {
      run(pass, mesh, 5);
      ASSERT_FALSE(Draws().empty());
      const auto& state = *Draws()[0].state;
      const int column = pass == kPlain ? 0 : pass == kShadows ? 3 : pass == kColourTarget ? 2 : 1;
      const int want = 3 + static_cast<int>(mesh) * 4 + column;
      EXPECT_EQ(state.vertexShader, GetLibraryVertexShader(want)) << pass << " " << mesh;
      EXPECT_EQ(state.stream0.stride, strides[mesh]);
      EXPECT_EQ(state.RenderState(D3DRS_CULLMODE),
                static_cast<DWORD>(pass >= kColourTarget ? D3DCULL_CW : D3DCULL_NONE));
      IDirect3DPixelShader9* const ps = pass == kShadows        ? GetLibraryPixelShader(1)
                                        : pass == kColourTarget ? GetLibraryPixelShader(2)
                                                                : nullptr;
      EXPECT_EQ(state.pixelShader, ps);
      if (pass == kShadows) {
        EXPECT_EQ(state.textures[1], GetRenderTargetByIndex(0)->GetTexture());
      }
    }
    if (pass >= kColourTarget) {
      for (std::uint16_t kind : {3, 31, 37, 38, 41, 43, 53}) {
        run(pass, 0, kind);
        EXPECT_EQ(Draws()[0].state->RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE))
            << kind;
      }
    }
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    IDirect3DPixelShader9* bound = nullptr;
    device->GetPixelShader(&bound);
    EXPECT_EQ(bound, nullptr);
  }
  // Shadows in the depth-texture form receive with pixel shader 0.
  SetShadowPass(true);
  run(kShadows, 0, 5);
  EXPECT_EQ(Draws()[0].state->pixelShader, GetLibraryPixelShader(0));
}

TEST_F(FieldObjects, MeshIndexPastTheMeshesDrawsNothing) {
  const StagePropPart o = Object(4, 100);
  KeyedPartRecord simple{};
  simple.meshIndex = 4;
  DrawFieldObject(&o, 0, 0);
  DrawFieldObjectSimple(&simple, 0);
  EXPECT_TRUE(device->calls.empty());

  SetStageAlphaTest();
  EXPECT_EQ(device->calls,
            (std::vector<DeviceCall>{Rs(D3DRS_ALPHATESTENABLE, TRUE), Rs(D3DRS_ALPHAREF, 128),
                                     Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL),
                                     Ss(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR)}));
}

}  // namespace
