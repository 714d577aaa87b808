#include "core/draw/mesh_packets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/draw/stage_mesh_test_fixture.h"

namespace {

using namespace mesh_testing;
using draw_testing::DeviceCall;
using draw_testing::Rs;
using draw_testing::Tss;
using draw_testing::Vsc;

std::uint32_t Rgba(std::initializer_list<float> c) {
  std::vector<float> f(c);
  f.resize(4, 0.0f);
  std::uint8_t bytes[16];
  std::memcpy(bytes, f.data(), 16);
  return mesh_walk::ColourRgba(bytes);
}
std::uint32_t Rgb(float r, float g, float b) {
  const float f[3] = {r, g, b};
  std::uint8_t bytes[12];
  std::memcpy(bytes, f, 12);
  return mesh_walk::ColourRgb(bytes);
}

TEST(MeshColours, ComponentsTruncateToTheirLowByteAndAlphaDoubles) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::initializer_list<float> rgba;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {{10.9f, 20.0f, 30.99f, 64.0f}, 0x800A141Eu},  // alpha 64 -> 128
      {{0, 0, 0, 200.0f}, 0xFF000000u},              // 400 is capped at 255
      {{0, 0, 0, 127.9f}, 0xFE000000u},
      {{0, 0, 0, 128.0f}, 0xFF000000u},           // 128 is opaque
      {{-1.5f, 300.0f, 255.0f, 0}, 0x00FF2CFFu},  // -1 keeps 0xFF, 300 keeps 44
      {{nan, 1e20f, -1e20f, nan}, 0x00000000u},   // no integer holds them
  };
  for (const Case& c : cases) EXPECT_EQ(Rgba(c.rgba), c.colour) << std::hex << c.colour;
  EXPECT_EQ(Rgb(1.0f, 2.0f, 3.0f), 0xFF010203u);
  EXPECT_EQ(Rgb(256.0f, -0.9f, nan), 0xFF000000u);
}

class StageDrawer : public MeshDrawTest {};

// A strip of four with positions, colours of alpha 64 and two sets of coordinates: drawn
// first from array B with the first texture, opaque, under the first scroll, then at the
// flush from array A with the second texture under the second scroll.
TEST_F(StageDrawer, DualCoordinatesDrawTwiceFirstFromArrayBThenFromArrayA) {
  Packet p(kStrip, 4);
  p.V3(4, Series(4, 3, 1.0f));
  p.V4(4, Repeat(4, {10, 20, 30, 64}));
  p.V2(8, Series(8, 2, 0.0f));
  const StageMeshObject object = Place(MakeChain({{1, 3, {p.Finish()}}}));
  DrawStageMesh(&object);

  ASSERT_EQ(Draws().size(), 2u);
  auto first = VerticesOf<MeshVertex>(0);
  auto second = VerticesOf<MeshVertex>(1);
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(Draws()[0].call.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(Draws()[0].call.primitiveCount, 2u);
  EXPECT_EQ(Draws()[0].state->textures[0], textures[1]);
  EXPECT_EQ(Draws()[1].state->textures[0], textures[2]);
  for (int i = 0; i < 4; ++i) {
    const float fi = static_cast<float>(i);
    EXPECT_EQ(first[i].x, 1.0f + fi);
    EXPECT_EQ(first[i].z, 1.5f + fi);
    EXPECT_EQ(first[i].colour, 0xFF0A141Eu);
    EXPECT_EQ(first[i].u, fi);
    EXPECT_EQ(first[i].v, fi + 0.25f);
    EXPECT_EQ(second[i].x, 1.0f + fi);
    EXPECT_EQ(second[i].colour, 0x800A141Eu);
    EXPECT_EQ(second[i].u, 4.0f + fi);
  }
  // Under the scroll constants of each pass; no pass was begun, so both are (0, 0, 0, 1).
  EXPECT_EQ(device->Of({DeviceCall::VertexConstants}),
            (std::vector<DeviceCall>{Vsc(70, {0, 0, 0, 1}), Vsc(70, {0, 0, 0, 1})}));
}

// A released texture list leaves the drawer holding none of its textures: a packet drawn on
// its own afterwards binds nothing rather than a freed texture.
TEST_F(StageDrawer, ReleasedStageTexturesAreNotBoundAgain) {
  Packet p(kList, 3);
  p.V3(3, Series(3, 3, 0.0f));
  const StageMeshObject object = Place(MakeChain({{1, 3, {p.Finish()}}}));
  DrawStageMesh(&object);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].state->textures[0], textures[1]);

  ReleaseStageTextures();
  device->ClearDraws();
  const Bytes packet = p.Finish();
  DrawMeshPacket(packet.data(), packet.size());
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].state->textures[0], nullptr);
}

// The four passes pick their shaders; the chain's texture binds once for its runs.
TEST_F(StageDrawer, ShadersAndCullModeFollowThePass) {
  Packet p(kList, 3);
  p.V3(3, Series(3, 3, 0.0f));
  p.Tag(kList, 3);
  p.V3(3, Series(3, 3, 5.0f));
  const StageMeshObject object = Place(MakeChain({{0, 0, {p.Finish()}}}));
  auto vs = [](int id) { return GetLibraryVertexShader(id); };
  auto ps = [](int id) { return GetLibraryPixelShader(id); };
  auto cull = [&](std::size_t d) { return Draws()[d].state->RenderState(D3DRS_CULLMODE); };

  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  DrawStageMesh(&object);
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(Draws()[0].state->vertexShader, vs(3));
  EXPECT_EQ(Draws()[0].state->pixelShader, nullptr);
  EXPECT_EQ(cull(0), static_cast<DWORD>(D3DCULL_CCW));
  EXPECT_EQ(device->Count(DeviceCall::Texture), 1u);

  // Shadows on: the receiver with the shadow map on stage 1 and the form's pixel shader.
  SetShadowPass(true);
  ASSERT_EQ(CreateRenderTargets(1, 0), 1);
  SelectRenderTargetTexture(0);
  DrawStageMesh(&object);
  ASSERT_EQ(Draws().size(), 4u);
  EXPECT_EQ(Draws()[2].state->vertexShader, vs(6));
  EXPECT_EQ(Draws()[2].state->pixelShader, ps(1));
  EXPECT_EQ(Draws()[2].state->textures[1], GetRenderTargetByIndex(0)->GetTexture());

  // In a colour-target pass: caster 5 with pixel shader 2, culling clockwise.
  BeginRenderTargetPass(0);
  DrawStageMesh(&object);
  EndRenderTargetPass();
  ASSERT_EQ(Draws().size(), 6u);
  EXPECT_EQ(Draws()[4].state->vertexShader, vs(5));
  EXPECT_EQ(Draws()[4].state->pixelShader, ps(2));
  EXPECT_EQ(cull(4), static_cast<DWORD>(D3DCULL_CW));

  // The depth-texture form: caster 4 without a pixel shader; receivers take pixel shader 0.
  ReleaseRenderTargets();
  draw_testing::g_targetMode = 0;
  draw_testing::g_targetFormat = D3DFMT_D16;
  ASSERT_EQ(CreateRenderTargets(1, 0), 1);
  BeginRenderTargetPass(0);
  DrawStageMesh(&object);
  EndRenderTargetPass();
  DrawStageMesh(&object);
  ASSERT_EQ(Draws().size(), 10u);
  EXPECT_EQ(Draws()[6].state->vertexShader, vs(4));
  EXPECT_EQ(Draws()[6].state->pixelShader, nullptr);
  EXPECT_EQ(Draws()[8].state->vertexShader, vs(6));
  EXPECT_EQ(Draws()[8].state->pixelShader, ps(0));

  // Every draw ends with both shaders cleared.
  IDirect3DVertexShader9* v = nullptr;
  IDirect3DPixelShader9* p2 = nullptr;
  device->GetVertexShader(&v);
  device->GetPixelShader(&p2);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(p2, nullptr);
}

TEST_F(StageDrawer, RunsDrawByTheirKindAndCount) {
  struct Case {
    std::uint32_t kind, count;
    D3DPRIMITIVETYPE type;
    UINT primitives;  // 0: not drawn
  };
  const Case cases[] = {{kList, 7, D3DPT_TRIANGLELIST, 2},   {kList, 2, D3DPT_TRIANGLELIST, 0},
                        {kStrip, 5, D3DPT_TRIANGLESTRIP, 3}, {kStrip, 2, D3DPT_TRIANGLESTRIP, 0},
                        {kFan, 4, D3DPT_TRIANGLEFAN, 2},     {0, 6, D3DPT_TRIANGLELIST, 2},
                        {6, 3, D3DPT_TRIANGLELIST, 1},       {kList, 128, D3DPT_TRIANGLELIST, 42}};
  for (const Case& c : cases) {
    Packet p(c.kind, c.count);
    p.V3(c.count, Series(c.count, 3, 0.0f));
    const Bytes packet = p.Finish();
    device->ClearDraws();
    DrawMeshPacket(packet.data(), packet.size());
    if (c.primitives == 0) {
      EXPECT_TRUE(Draws().empty()) << c.count;
      continue;
    }
    ASSERT_EQ(Draws().size(), 1u) << c.count;
    EXPECT_EQ(Draws()[0].call.type, c.type);
    EXPECT_EQ(Draws()[0].call.primitiveCount, c.primitives);
  }
}

// A run of more than 128 vertices would overrun the arrays: its codes are not unpacked and it
// is counted instead of drawn; the runs around it draw. Codes of other commands are stepped
// over by NUM words and counted.
TEST_F(StageDrawer, OverlongRunsAreSkippedAndCountedOtherCodesSteppedOver) {
  Packet p(kList, 3);
  p.V3(3, Series(3, 3, 0.0f));
  p.Code(0x01, 5, Repeat(5, {99.0f}));  // five words to step over
  p.Tag(kStrip, 200);
  p.V3(200, Series(200, 3, 0.0f));  // NUM 200 = n: would write 200 positions
  p.V4(200, Repeat(200, {1, 2, 3, 4}));
  p.Tag(kFan, 4);
  p.V3(4, Series(4, 3, 7.0f));
  const Bytes packet = p.Finish();
  DrawMeshPacket(packet.data(), packet.size());
  ASSERT_EQ(Draws().size(), 2u);
  // The padding of the packet reads as codes of command 0 too.
  const std::size_t padding = packet.size() - p.Size();
  EXPECT_EQ(Draws()[0].call.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(Draws()[1].call.type, D3DPT_TRIANGLEFAN);
  EXPECT_EQ(VerticesOf<MeshVertex>(1)[0].x, 7.0f);
  EXPECT_EQ(GetSkippedMeshRunCount(), 1u);
  EXPECT_EQ(GetSkippedMeshCodeCount(), 1u + padding / 4);
}

// Stage data bounds every walk: a distance of 0 or past the data ends the chain, a packet of
// length 0, too short or past its block ends the block, a code past its packet ends the
// packet, a texture index past the list binds no texture, a chain offset outside the data
// draws nothing.
TEST_F(StageDrawer, WalksStayInsideTheStageData) {
  auto triangle = [](float x) {
    Packet p(kList, 3);
    p.V3(3, Series(3, 3, x));
    return p.Finish();
  };
  auto drawnXs = [&] {
    std::vector<float> xs;
    for (std::size_t d = 0; d < Draws().size(); ++d) xs.push_back(VerticesOf<MeshVertex>(d)[0].x);
    return xs;
  };
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::vector<float> drawn;
  };
  Bytes zeroLength = triangle(3);
  Put32(zeroLength, 16, 0);
  Bytes shortPacket = triangle(3);
  Put32(shortPacket, 16, 2);
  Bytes longPacket = triangle(3);
  Put32(longPacket, 16, 1000);
  Packet cut(kList, 3);
  cut.V3(3, Series(3, 3, 4.0f));
  Bytes cutCode = cut.Finish();
  cutCode[kMeshPacketCodesOffset + 2] = 200;  // NUM of the positions: runs past the packet
  const Case cases[] = {
      {"distance 0", {{0, 0, {triangle(1)}, -1, 0}, {0, 0, {triangle(2)}}}, {1}},
      {"distance past the data", {{0, 0, {triangle(1)}, -1, 4096}, {0, 0, {triangle(2)}}}, {1}},
      {"length 0", {{0, 0, {triangle(1), zeroLength, triangle(2)}}, {0, 0, {triangle(5)}}}, {1, 5}},
      {"too short", {{0, 0, {triangle(1), shortPacket, triangle(2)}}}, {1}},
      {"past the block", {{0, 0, {longPacket}}, {0, 0, {triangle(5)}}}, {5}},
      {"count past the packets", {{0, 0, {triangle(1)}, 9}, {0, 0, {triangle(5)}}}, {1, 5}},
  };
  for (const Case& c : cases) {
    const StageMeshObject object = Place(MakeChain(c.blocks));
    device->ClearDraws();
    DrawStageMesh(&object);
    EXPECT_EQ(drawnXs(), c.drawn) << c.what;
  }
  // The code whose data runs past the packet ends it: the run keeps what it had (nothing
  // new), and no read leaves the packet.
  device->ClearDraws();
  DrawMeshPacket(cutCode.data(), cutCode.size());
  EXPECT_EQ(Draws().size(), 1u);

  // Texture 9 of a list of four: no texture.
  const StageMeshObject object = Place(MakeChain({{9, 0, {triangle(1)}}}));
  device->ClearDraws();
  DrawStageMesh(&object);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].state->textures[0], nullptr);

  // An offset of 0 (no mesh), or at or past the data's end; a game address is no offset.
  device->ClearDraws();
  for (std::uint32_t offset : {0u, static_cast<std::uint32_t>(stageData.size()),
                               object.chain + 4096, stageData.Address(16)}) {
    StageMeshObject outside{};
    outside.chain = offset;
    DrawStageMesh(&outside);
  }
  EXPECT_TRUE(Draws().empty());
}

TEST_F(StageDrawer, ScrollingSurfacesTakeTheRowScrollAndHeightOffset) {
  StageSurfaceRow rows[2] = {};
  rows[1].uOffset = 0.25f;
  rows[1].vOffset = -0.5f;
  rows[1].recordValue = 0.75f;
  PlaceTestSurfaceRows(rows, 2);
  Packet p(kFan, 4);
  p.V3(4, Series(4, 3, 0.0f));
  p.V2(4, Series(4, 2, 0.0f));
  const StageMeshObject object = Place(MakeChain({{2, 0, {p.Finish()}}}), 1);

  BeginScrollingSurfacePass(0);
  EXPECT_EQ(device->Of({DeviceCall::StageState}).back(), Tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE));
  device->calls.clear();
  DrawScrollingMesh(&object, 40.0f);
  // c70 the second pass's scroll, c71 the height offset, then the run's own scroll.
  EXPECT_EQ(device->Of({DeviceCall::VertexConstants}),
            (std::vector<DeviceCall>{Vsc(70, {0, 0, 0, 1}), Vsc(71, {0, 40, 0, 0}),
                                     Vsc(70, {0.25f, -0.5f, 0, 0.75f})}));
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].state->vertexShader, GetLibraryVertexShader(19));
  EXPECT_EQ(Draws()[0].state->textures[0], textures[2]);
  EXPECT_EQ(ConstantAt(0, 30), (std::array<float, 4>{1, 0, 0, 0}));

  // A row past the table scrolls nothing.
  const StageMeshObject past = Place(MakeChain({{2, 0, {p.Finish()}}}), 7);
  device->calls.clear();
  DrawScrollingMesh(&past, 0.0f);
  EXPECT_EQ(device->Of({DeviceCall::VertexConstants}).back(), Vsc(70, {0, 0, 0, 1}));
}

// Mended: a scrolling surface's second pass takes the texture its block names, not the one
// the last stage mesh left.
TEST_F(StageDrawer, ScrollingSecondPassTakesItsBlocksTexture) {
  Packet p(kFan, 4);
  p.V3(4, Series(4, 3, 0.0f));
  p.V2(8, Series(8, 2, 0.0f));
  const Bytes packet = p.Finish();
  const StageMeshObject other = Place(MakeChain({{0, 2, {packet}}}));
  DrawStageMesh(&other);
  const StageMeshObject object = Place(MakeChain({{2, 4, {packet}}}));
  BeginScrollingSurfacePass(0);
  device->ClearDraws();
  DrawScrollingMesh(&object, 0.0f);
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(Draws()[0].state->textures[0], textures[2]);
  EXPECT_EQ(Draws()[1].state->textures[0], textures[3]);
}

class MapDrawer : public MeshDrawTest {};

// The lit map drawer reads NUM 3n as positions, normals and colours; the unlit one as half
// positions, half colours. Normals are stored with y and z the other way.
TEST_F(MapDrawer, LitThreeNCodeGivesPositionsNormalsAndColours) {
  auto packet = [] {
    Packet p(kList, 3);
    std::vector<float> pnc = Series(3, 3, 1.0f);
    const std::vector<float> normals = {0, 1, 0, 0.6f, -0.8f, 0, 0, 0, -1};
    pnc.insert(pnc.end(), normals.begin(), normals.end());
    const std::vector<float> colours = Repeat(3, {128, 64, 32});
    pnc.insert(pnc.end(), colours.begin(), colours.end());
    p.V3(9, pnc);
    p.V2(3, Series(3, 2, 0.5f));
    return MakeChain({{0, 0, {p.Finish()}}});
  };
  const Chain chain = packet();
  DrawMapLitMesh({chain.bytes.data(), chain.bytes.size()});
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].call.stride, 36u);
  auto lit = VerticesOf<MeshLitVertex>(0);
  ASSERT_EQ(lit.size(), 3u);
  EXPECT_EQ(lit[1].x, 2.0f);
  EXPECT_EQ(lit[1].z, 2.5f);
  EXPECT_EQ(lit[0].ny, -1.0f);
  EXPECT_EQ(lit[1].nx, 0.6f);
  EXPECT_EQ(lit[1].ny, 0.8f);
  EXPECT_EQ(lit[2].nz, 1.0f);
  EXPECT_EQ(lit[2].colour, 0xFF804020u);
  EXPECT_EQ(lit[2].u, 2.5f);

  // Unlit: the nine elements are 4 positions and 4 colours.
  device->ClearDraws();
  DrawMapMesh({chain.bytes.data(), chain.bytes.size()});
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].call.stride, 24u);
  auto unlit = VerticesOf<MeshVertex>(0);
  EXPECT_EQ(unlit[0].x, 1.0f);
  EXPECT_EQ(unlit[0].colour, 0xFF000000u);  // (0, 1, 0.6) truncates to 0
}

TEST_F(MapDrawer, PassStatesColourAndOverlongCoordinates) {
  BeginMapMeshPass(1);
  auto stage = device->Of({DeviceCall::StageState});
  ASSERT_GE(stage.size(), 6u);
  EXPECT_EQ(
      std::vector<DeviceCall>(stage.end() - 6, stage.end()),
      (std::vector<DeviceCall>{
          Tss(0, D3DTSS_COLORARG1, D3DTA_TFACTOR), Tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
          Tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), Tss(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR),
          Tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE), Tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X)}));
  EXPECT_EQ(device->Of({DeviceCall::RenderState}).back(), Rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF));
  auto bound = [&] {
    IDirect3DVertexShader9* shader = nullptr;
    device->GetVertexShader(&shader);
    if (shader) shader->Release();
    return shader;
  };
  EXPECT_EQ(bound(), GetLibraryVertexShader(3));
  BeginMapMeshPass(0);
  EXPECT_EQ(bound(), GetLibraryVertexShader(7));
  SetMapMeshColour({0.5f, 0.25f, 1.0f, 9.0f}, 64.0f);
  EXPECT_EQ(device->Of({DeviceCall::VertexConstants}).back(), Vsc(24, {0.5f, 0.25f, 1.0f, 0.25f}));

  // Coordinates of another count are that many; more than the array holds skip the run.
  Packet p(kList, 3);
  p.V3(3, Series(3, 3, 0.0f));
  p.V2(200, Series(200, 2, 0.0f));
  p.Tag(kList, 3);
  p.V2(5, Series(5, 2, 3.0f));
  const Bytes packet = p.Finish();
  DrawMapPacket(packet.data(), packet.size());
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(VerticesOf<MeshVertex>(0)[2].u, 5.0f);
  EXPECT_EQ(GetSkippedMeshRunCount(), 1u);
}

}  // namespace
