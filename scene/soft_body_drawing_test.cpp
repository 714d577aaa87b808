/*
 * Builds small cloth sheets with chosen strips and checks two results: the bytes in their vertex
 * buffers and the draws and states recorded by the test device. Row describes a strip, Sheet makes
 * the cloth from such strips, and Read copies a buffer back as vertices. The recorded draws add up
 * until ClearDraws, so the expected counts depend on where a test clears them.
 */
#include "scene/soft_body_drawing.h"

#include <gtest/gtest.h>

#include "core/draw/model_shaders.h"
#include "core/draw/texture_sets.h"
#include "scene/soft_body_test_fixture.h"

namespace {

using namespace soft_body_testing;

// Mirrors the 36-byte vertex that MakeBuffer writes; Read copies raw bytes into it, so field order
// and size must match.
struct Vertex {
  float position[3];
  float normal[3];
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(Vertex) == 36);

class SoftBodyDrawingTest : public SoftBodyTest {
 protected:
  void SetUp() override {
    SoftBodyTest::SetUp();
    state->SetRecording(true);
  }
  // The strip must have a buffer, since it is locked without a null test.
  std::vector<Vertex> Read(const SoftBodyStrip* strip) {
    std::vector<Vertex> out(strip->bytes / sizeof(Vertex));
    void* data = nullptr;
    EXPECT_EQ(strip->buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    std::memcpy(out.data(), data, strip->bytes);
    strip->buffer->Unlock();
    return out;
  }
  // A 3 x 3 sheet with the given strips (indexes into its 9 particles).
  ClothInstance* Sheet(std::vector<Strip> strips) {
    Cloth spec = GridCloth(3, 3, 1);
    spec.strips = std::move(strips);
    return MakeCloth(spec);
  }
  // Zigzags between grid rows r and r + 1: Row(0) gives particles 0, 3, 1, 4, 2, 5 and Row(1)
  // gives 3, 6, 4, 7, 5, 8. With three rows, r can be 0 or 1. Colours tell the vertices apart: the
  // low byte is the column and 0x100 marks the lower row, so vertex 3 has 0xFF000101.
  Strip Row(int r, std::uint8_t cull = 0, std::uint16_t group = 0, int pass = 0) {
    Strip s;
    for (int c = 0; c < 3; ++c) {
      s.indexes.push_back(static_cast<std::uint32_t>(3 * r + c));
      s.indexes.push_back(static_cast<std::uint32_t>(3 * r + 3 + c));
      s.colours.push_back(0xFF000000u + static_cast<std::uint32_t>(c));
      s.colours.push_back(0xFF000100u + static_cast<std::uint32_t>(c));
    }
    s.cullBits = cull;
    s.group = group;
    s.pass = pass;
    return s;
  }
};

TEST_F(SoftBodyDrawingTest, StripsKeepTheirColoursAndTakeThePoints) {
  ClothInstance* c = Sheet({Row(1)});
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->passA.count, 1u);
  const SoftBodyStrip* strip = c->passA.items[0];
  ASSERT_NE(strip->buffer, nullptr);
  EXPECT_EQ(strip->bytes, 6u * 36);
  std::vector<Vertex> v = Read(strip);
  // No points have been written yet, so the position is still the zero from MakeBuffer, while
  // colour and coordinates are already filled in.
  EXPECT_EQ(v[0].position[0], 0.0f);
  EXPECT_EQ(v[3].colour, 0xFF000101u);
  EXPECT_EQ(v[3].u, 0.75f);
  EXPECT_EQ(v[3].v, 0.25f);

  ResetClothToRest(c);
  WriteClothStrips(c);
  v = Read(strip);
  // Vertex 3 is particle 3 * 1 + 3 + 1 = 7, at (10, -20, 0).
  EXPECT_EQ(v[3].position[0], 10.0f);
  EXPECT_EQ(v[3].position[1], -20.0f);
  EXPECT_EQ(v[3].normal[2], -1.0f);
  EXPECT_EQ(v[3].colour, 0xFF000101u) << "colours are not touched";
  EXPECT_EQ(v[3].u, 0.75f);
}

TEST_F(SoftBodyDrawingTest, AStripOfTwoVerticesDrawsNothing) {
  Strip two;
  two.indexes = {0, 3};
  ClothInstance* c = Sheet({two, Row(0)});
  ASSERT_NE(c, nullptr);
  // The short strip keeps its place in the list but has no buffer, so the one draw recorded below
  // is Row(0), whose 6 vertices make 4 triangles.
  EXPECT_EQ(c->passA.items[0]->buffer, nullptr);
  state->ClearDraws();
  DrawSoftBodyStrips(c, c->passA, nullptr);
  ASSERT_EQ(state->Draws().size(), 1u);
  EXPECT_EQ(state->Draws()[0].call.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(state->Draws()[0].call.primitiveCount, 4u);
  EXPECT_EQ(state->Draws()[0].call.stride, 36u);
  EXPECT_EQ(state->Draws()[0].state->declaration, g_DeclWorldNormalColorUv);
}

TEST_F(SoftBodyDrawingTest, TextureCellsBindOncePerGroupAndNotWithoutASet) {
  ClothInstance* c = Sheet({Row(0, 0, 2), Row(1, 0, 2), Row(0, 0, 3)});
  ASSERT_NE(c, nullptr);
  TextureSet textures{};
  // The groups are 2, 2, 3, so the second strip reuses the cell of the first.
  EXPECT_EQ(DrawSoftBodyStrips(c, c->passA, &textures), 2);
  g_LastTextureSet = nullptr;  // the set lives on this stack
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  device->SetTexture(0, texture);
  state->ClearDraws();
  EXPECT_EQ(DrawSoftBodyStrips(c, c->passA, nullptr), 0);
  ASSERT_EQ(state->Draws().size(), 3u);
  for (const auto& d : state->Draws()) EXPECT_EQ(d.state->textures[0], texture);
  // The device holds its own reference to a bound texture, so it is unbound before the test gives
  // up its own.
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(SoftBodyDrawingTest, CullBitsChooseTheModeAndStatesComeBack) {
  // 0x3F sets just the bits outside the mask and must act like 0x00.
  ClothInstance* c = Sheet({Row(0, 0x00), Row(1, 0x40), Row(0, 0x80), Row(1, 0xC0), Row(0, 0x3F)});
  ASSERT_NE(c, nullptr);
  node.bones[0] = Translation(1.0f, 2.0f, 3.0f);
  // Drawing itself sets neither CCW nor blending on, so finding both afterwards shows that the old
  // states were put back.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  state->ClearDraws();
  DrawSoftBodyStrips(c, c->passA, nullptr);
  const DWORD expected[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_NONE, D3DCULL_NONE, D3DCULL_NONE};
  ASSERT_EQ(state->Draws().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(state->Draws()[i].state->RenderState(D3DRS_CULLMODE), expected[i]) << i;
    EXPECT_EQ(state->Draws()[i].state->RenderState(D3DRS_ALPHABLENDENABLE), 0u);
  }
  // The frame bone's world matrix goes up transposed at c30.
  EXPECT_EQ(state->Draws()[0].state->VertexConstant(30), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(state->Draws()[0].state->VertexConstant(32), (std::array<float, 4>{0, 0, 1, 3}));
  DWORD cull = 0, blend = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
  EXPECT_EQ(blend, static_cast<DWORD>(TRUE));
  // Same bits as last time: the device is left alone.
  const std::uint8_t entry[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x40};
  // The device is at CCW here; a set would have changed it to CW.
  EXPECT_EQ(SetStripCullMode(entry, 0x40), 0x40u);
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
}

TEST_F(SoftBodyDrawingTest, BuffersSurviveADeviceReset) {
  ClothInstance* c = Sheet({Row(0), Row(1, 0, 0, 1)});
  ASSERT_NE(c, nullptr);
  ResetClothToRest(c);
  WriteClothStrips(c);
  const std::vector<Vertex> before = Read(c->passB.items[0]);
  ReleaseSoftBodyStripBuffers();
  EXPECT_EQ(c->passA.items[0]->buffer, nullptr);
  state->ClearDraws();
  DrawSoftBodyStrips(c, c->passA, nullptr);
  EXPECT_TRUE(state->Draws().empty());
  // The write skips the missing buffers, so the matching bytes below come from the restore, which
  // reads the points the cloth still holds.
  WriteClothStrips(c);  // nothing to write into
  RestoreSoftBodyStripBuffers();
  ASSERT_NE(c->passB.items[0]->buffer, nullptr);
  const std::vector<Vertex> after = Read(c->passB.items[0]);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(Vertex)), 0);
  DrawSoftBodyStrips(c, c->passA, nullptr);
  EXPECT_EQ(state->Draws().size(), 1u);
}

TEST_F(SoftBodyDrawingTest, TheModelHookDrawsVisibleInstancesOfItsPass) {
  ASSERT_EQ(CreateModelShaderSet(), 1);
  ClothInstance* c = Sheet({Row(0), Row(1), Row(0, 0, 0, 1)});
  ASSERT_NE(c, nullptr);
  state->ClearDraws();
  DrawModelSoftBodies(&set, 0, &node, nullptr);
  // The counts run on without a clear: two strips of the first pass, then one of the second makes
  // 3, and hiding the bodies adds none.
  EXPECT_EQ(state->Draws().size(), 2u);
  DrawModelSoftBodiesPassB(&set, 0, &node, nullptr);
  EXPECT_EQ(state->Draws().size(), 3u);
  EXPECT_EQ(GetVertexPreset(), -1) << "the presets are forgotten for the next model";
  SetSoftBodiesVisible(&set, 0);
  DrawModelSoftBodies(&set, 0, &node, nullptr);
  EXPECT_EQ(state->Draws().size(), 3u);
}

}  // namespace
