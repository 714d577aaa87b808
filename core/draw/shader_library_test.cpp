/*
 * Checks the shader library against a device that records its calls, and the reference maths
 * against figures worked by hand. The device tests create the library, clear the recorded calls
 * where they count them, then compare the calls or the bound pointers with what the library hands
 * out. Two derived fixtures lower the device's shader versions to reach the partly filled library
 * and the failed creation. The maths test at the end needs no device: it fills a register array
 * itself and passes it to the functions of shader_maths.
 */
#include "core/draw/shader_library.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/draw/draw_test_fixture.h"
#include "platform/d3d9/shader_registry.h"

namespace {

using namespace draw_testing;
using platform::d3d9::StateAdapterConfig;

class ShaderLibrary : public DrawDeviceTest {
 protected:
  // GetVertexShader adds a reference, which is dropped at once so that the test leaks none. The
  // pointer returned is not owned and serves for comparison with the library's objects.
  IDirect3DVertexShader9* BoundVertexShader() {
    IDirect3DVertexShader9* s = nullptr;
    device->GetVertexShader(&s);
    if (s) s->Release();
    return s;
  }
  IDirect3DPixelShader9* BoundPixelShader() {
    IDirect3DPixelShader9* s = nullptr;
    device->GetPixelShader(&s);
    if (s) s->Release();
    return s;
  }
};

// (offset, type, usage, usage index) of a declaration's elements.
std::vector<std::array<int, 4>> Elements(IDirect3DVertexDeclaration9* decl) {
  // MAXD3DDECLLENGTH does not count the end marker, hence the extra element.
  D3DVERTEXELEMENT9 e[MAXD3DDECLLENGTH + 1];
  UINT count = MAXD3DDECLLENGTH + 1;
  EXPECT_EQ(decl->GetDeclaration(e, &count), D3D_OK);
  std::vector<std::array<int, 4>> out;
  // The count includes the end marker, so the loop stops one short of it. Writing i + 1 < count
  // instead of i < count - 1 keeps an unsigned count of 0 from wrapping.
  for (UINT i = 0; i + 1 < count; ++i)
    out.push_back({e[i].Offset, e[i].Type, e[i].Usage, e[i].UsageIndex});
  return out;
}

TEST_F(ShaderLibrary, MakesEveryShaderWithTheDeclarationOfItsLayout) {
  ASSERT_EQ(CreateShaderLibrary(), 1);
  for (int i = 0; i < kLibraryVertexShaderCount; ++i) {
    EXPECT_NE(GetLibraryVertexShader(i), nullptr) << i;
    EXPECT_NE(GetLibraryDeclaration(i), nullptr) << i;
  }
  for (int i = 0; i < kLibraryPixelShaderCount; ++i) EXPECT_NE(GetLibraryPixelShader(i), nullptr);
  // Ids run from 0 to 26, so 27 is the first one past the end.
  EXPECT_EQ(GetLibraryVertexShader(27), nullptr);

  // The programs carry the versions of vertex shaders 1.1 and pixel shaders 1.1 / 2.0.
  using platform::d3d9::FindShaderProgram;
  // ASSERT ends the test here on a null program, before the next line dereferences it.
  ASSERT_NE(FindShaderProgram("library.vs.26"), nullptr);
  EXPECT_EQ(FindShaderProgram("library.vs.26")->version, D3DVS_VERSION(1, 1));
  EXPECT_EQ(FindShaderProgram("library.ps.0")->version, D3DPS_VERSION(1, 1));
  EXPECT_EQ(FindShaderProgram("library.ps.2")->version, D3DPS_VERSION(2, 0));

  const int F3 = D3DDECLTYPE_FLOAT3, F2 = D3DDECLTYPE_FLOAT2, C = D3DDECLTYPE_D3DCOLOR;
  const int P = D3DDECLUSAGE_POSITION, N = D3DDECLUSAGE_NORMAL, D = D3DDECLUSAGE_COLOR,
            T = D3DDECLUSAGE_TEXCOORD;
  using E = std::vector<std::array<int, 4>>;
  // One shader id for each layout checked. Caster layouts keep the offsets of the full vertex and
  // leave elements out: L9 reads its coordinates at 28, 36 and 44 just as L8 does, skipping the
  // normal at 12 and the colour at 24, so both fit the same vertex data.
  struct Case {
    int id;
    E elements;
  } cases[] = {
      {2, {{0, F3, P, 0}, {12, C, D, 0}, {16, C, D, 1}, {20, F2, T, 0}, {28, F2, T, 1}}},    // L2
      {4, {{0, F3, P, 0}, {16, F2, T, 0}}},                                                  // L3
      {8, {{0, F3, P, 0}, {28, F2, T, 0}}},                                                  // L5
      {14, {{0, F3, P, 0}, {12, C, D, 0}, {16, F2, T, 0}, {24, F2, T, 1}, {32, F2, T, 2}}},  // L6
      {18,
       {{0, F3, P, 0},
        {12, F3, N, 0},
        {24, C, D, 0},
        {28, F2, T, 0},
        {36, F2, T, 1},
        {44, F2, T, 2}}},                                                     // L8
      {17, {{0, F3, P, 0}, {28, F2, T, 0}, {36, F2, T, 1}, {44, F2, T, 2}}},  // L9
      {20, {{0, F3, P, 0}, {12, C, D, 0}}},                                   // L10
      {26, {{0, F3, P, 0}, {12, C, D, 0}, {16, F2, T, 0}}},                   // L1
  };
  for (const Case& c : cases) EXPECT_EQ(Elements(GetLibraryDeclaration(c.id)), c.elements) << c.id;
}

TEST_F(ShaderLibrary, BindsAreCachedOnePointerPerKind) {
  ASSERT_EQ(CreateShaderLibrary(), 1);
  device->calls.clear();
  ClearVertexShader();  // nothing bound: no call
  ClearPixelShader();
  EXPECT_TRUE(device->calls.empty());

  // The same id twice sets the declaration once, even with another declaration between.
  EXPECT_EQ(SetVertexShaderById(7), D3D_OK);
  // Goes straight to the device, behind the cache's back. The second bind of 7 still makes no
  // call, because the cache compares the shader and not the declaration; declaration 0 therefore
  // stays set.
  device->SetVertexDeclaration(GetLibraryDeclaration(0));
  EXPECT_EQ(SetVertexShaderById(7), 0);
  // The whole list is compared, which also fixes the order: the declaration goes to the device
  // before its shader.
  EXPECT_EQ(device->calls, (std::vector<DeviceCall>{
                               {DeviceCall::Declaration, 0, 0, 0, GetLibraryDeclaration(7)},
                               {DeviceCall::VertexShader, 0, 0, 0, GetLibraryVertexShader(7)},
                               {DeviceCall::Declaration, 0, 0, 0, GetLibraryDeclaration(0)}}));

  // A shader of another set binds without a declaration; ids outside the library bind none.
  device->calls.clear();
  // Shader 9 belongs to the library, but binding it by pointer takes the path that sets no
  // declaration.
  IDirect3DVertexShader9* other = GetLibraryVertexShader(9);
  SetVertexShaderObject(other);
  EXPECT_EQ(device->Of({DeviceCall::Declaration}).size(), 0u);
  EXPECT_EQ(BoundVertexShader(), other);
  for (int id : {27, -1}) {
    // Binds a real shader first, so that the bad id has something to unbind.
    SetVertexShaderById(9);
    SetVertexShaderById(id);
    EXPECT_EQ(BoundVertexShader(), nullptr) << id;
  }
  device->calls.clear();
  SetVertexShaderById(27);  // already none: no call
  EXPECT_TRUE(device->calls.empty());

  SetPixelShaderById(2);
  SetPixelShaderById(2);
  EXPECT_EQ(device->Count(DeviceCall::PixelShader), 1u);
  EXPECT_EQ(BoundPixelShader(), GetLibraryPixelShader(2));
  SetPixelShaderById(3);
  EXPECT_EQ(BoundPixelShader(), nullptr);
  SetPixelShaderById(0);
  ClearPixelShader();
  EXPECT_EQ(BoundPixelShader(), nullptr);
  // Four calls since the last clear: binding 2, unbinding through id 3, binding 0 and the final
  // clear. The repeated bind of 2 adds none.
  EXPECT_EQ(device->Count(DeviceCall::PixelShader), 4u);
}

// With pixel shaders 1.4 the 1.1 shader can be made, but the two of 2.0 cannot. Creation must
// still report success.
class ShaderLibraryWithoutPs20 : public ShaderLibrary {
  void Configure() override { StateAdapterConfig().SetPixelShaderVersion(1, 4); }
};

TEST_F(ShaderLibraryWithoutPs20, MakesTwentySevenAndOneAndTheEmptySlotsUnbind) {
  ASSERT_EQ(CreateShaderLibrary(), 1);
  EXPECT_NE(GetLibraryPixelShader(0), nullptr);
  EXPECT_EQ(GetLibraryPixelShader(1), nullptr);
  EXPECT_EQ(GetLibraryPixelShader(2), nullptr);
  // Shader 0 is bound first so that the empty slot 1 visibly removes it.
  SetPixelShaderById(0);
  EXPECT_EQ(BoundPixelShader(), GetLibraryPixelShader(0));
  SetPixelShaderById(1);
  EXPECT_EQ(BoundPixelShader(), nullptr);
}

// Version 1.0 is below the 1.1 that the vertex shaders need, so creation fails at id 0.
class ShaderLibraryWithoutVs11 : public ShaderLibrary {
  void Configure() override { StateAdapterConfig().caps.VertexShaderVersion = D3DVS_VERSION(1, 0); }
};

TEST_F(ShaderLibraryWithoutVs11, FailsAndKeepsWhatItMadeForTheRelease) {
  EXPECT_EQ(CreateShaderLibrary(), 0);
  EXPECT_NE(GetLibraryDeclaration(0), nullptr);  // made before the first shader failed
  EXPECT_EQ(GetLibraryVertexShader(0), nullptr);
  // The release has to cope with a half-made library, where a declaration exists beside an empty
  // shader slot.
  ReleaseShaderLibrary();
  EXPECT_EQ(GetLibraryDeclaration(0), nullptr);
}

// A shader made after a release may take a released one's address; the forgotten cache
// binds it all the same, and the device holds none of the released ones.
TEST_F(ShaderLibrary, ReleaseForgetsTheBoundShaders) {
  ASSERT_EQ(CreateShaderLibrary(), 1);
  SetVertexShaderById(5);
  SetPixelShaderById(0);
  ReleaseShaderLibrary();
  EXPECT_EQ(BoundVertexShader(), nullptr);
  EXPECT_EQ(BoundPixelShader(), nullptr);
  ASSERT_EQ(CreateShaderLibrary(), 1);
  device->calls.clear();
  SetVertexShaderById(5);
  SetPixelShaderById(0);
  EXPECT_EQ(device->Count(DeviceCall::VertexShader), 1u);
  EXPECT_EQ(device->Count(DeviceCall::PixelShader), 1u);
  EXPECT_EQ(BoundVertexShader(), GetLibraryVertexShader(5));
  // Ends with both kinds unbound; the cache test expects its first clears to make no call.
  ClearVertexShader();
  ClearPixelShader();
}

// Needs no library, since just device state is set. Comparing the full list proves the order and
// that nothing else is called.
TEST_F(ShaderLibrary, FogConstantTurnsTableFogOffAndFogOn) {
  SetShaderFogConstant(10.0f, 1.0f / 255.0f, 0.5f, 800.0f);
  EXPECT_EQ(device->calls, (std::vector<DeviceCall>{Rs(D3DRS_FOGTABLEMODE, D3DFOG_NONE),
                                                    Vsc(68, {10.0f, 1.0f / 255.0f, 0.5f, 800.0f}),
                                                    Rs(D3DRS_FOGENABLE, TRUE)}));
}

// The reference maths of the shaders' common terms.
TEST(ShaderMaths, FogSwayLightAndFilterTerms) {
  using namespace shader_maths;
  // Near clamp 10, step 1/255, bias 20 and scale 4000: at z = 100 the raw term is 4000 / 100 + 20
  // = 60.
  const Vec4 c68{10.0f, 1.0f / 255.0f, 20.0f, 4000.0f};
  EXPECT_FLOAT_EQ(StageFog(100.0f, c68), (40.0f + 20.0f) / 255.0f);
  EXPECT_FLOAT_EQ(StageFog(2.0f, c68), (400.0f + 20.0f) / 255.0f);  // clamped to the near 10
  EXPECT_FLOAT_EQ(RawFog(100.0f, c68), 60.0f);

  // With the start block and a strength, the series sway equals the trigonometric one.
  Vec4 c[96] = {};
  for (int i = 0; i < kSwayRegisterCount; ++i) c[kSwayFirstRegister + i] = kSwayBlockStart[i];
  // The strength c82.y is 0 in the start block, so the offset is exactly zero whatever the
  // weights.
  EXPECT_EQ(SwayOffset(1, 1, 0.3f, 0.2f, c).x, 0.0f);  // strength 0 at the start
  // These lane offsets give angles 1.2, 3.9, 1.7 and 0.7. The second passes pi, so the wrap to
  // about -2.383 is covered too.
  c[80] = {0.5f, 2.8f, 1.0f, -0.4f};
  c[82].y = 2.0f;
  const float w0 = 0.5f, w1 = 0.25f, p0 = 0.7f, p1 = 1.1f;
  double dx = 0, dz = 0;
  const double lanes[4] = {p0 + 0.5, p1 + 2.8, p0 + 1.0, p1 - 0.4};
  const double weights[4] = {19 * w0, 13.5 * w1, 10 * w0, 4.5 * w1};
  for (int i = 0; i < 4; ++i)
    dx += std::cos(lanes[i]) * weights[i], dz += std::sin(lanes[i]) * weights[i];
  const Vec4 d = SwayOffset(w0, w1, p0, p1, c);
  // The tolerance allows for the series being cut off after a few terms. The strength 2 multiplies
  // each component once, y included, whose square is taken from the unscaled sums.
  EXPECT_NEAR(d.x, dx * 2, 2e-3);
  EXPECT_NEAR(d.z, dz * 2, 2e-3);
  EXPECT_NEAR(d.y, (dx * dx + dz * dz) * 0.0005 * 2, 1e-3);

  c[18] = {0, -1, 0, 0};
  c[21] = {0.5f, 0.5f, 0.5f, 0};
  c[24] = {0.25f, 0.25f, 0.25f, 1};
  // The normal has a dot product of 0.6 with c18, so the light is 0.6 x 0.5 + 0.25 = 0.55, halved
  // in green by the vertex colour.
  const Vec4 lit = DirectionalLight({1, 0.5f, 1, 0.5f}, {0, -0.6f, 0.8f, 0}, c);
  EXPECT_FLOAT_EQ(lit.x, 0.55f);
  EXPECT_FLOAT_EQ(lit.y, 0.275f);
  EXPECT_FLOAT_EQ(DirectionalLight({1, 1, 1, 1}, {0, 1, 0, 0}, c).x, 0.25f);  // facing away

  // Base red is 1 x 0.5. Fully lit it doubles to 1; in shadow with a fade of 0.5 it becomes 0.5 +
  // 0.5 x 0.5 = 0.75. Alpha is 2 x 0.25 x 1 = 0.5.
  EXPECT_FLOAT_EQ(
      ShadowCombine({1, 0.5f, 0.25f, 0.25f}, 1.0f, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}).x, 1.0f);
  EXPECT_FLOAT_EQ(
      ShadowCombine({1, 0.5f, 0.25f, 0.25f}, 0.0f, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0, 0, 0}).x,
      0.75f);
  EXPECT_FLOAT_EQ(ShadowCombine({1, 0.5f, 0.25f, 0.25f}, 0.0f, {0.5f, 0.5f, 0.5f, 1}, {}).w, 0.5f);

  // Nine taps on a map whose left half is nearer than the receiver: the lit term follows
  // the fraction across the edge.
  Vec4 pc[30] = {};
  // Offsets of one texel on a 16 x 16 map, row by row, which is the order NineTapLitTerm expects.
  for (int i = 0; i < 9; ++i)
    pc[3 + i] = {float(i % 3 - 1) / 16.0f, float(i / 3 - 1) / 16.0f, 0, 0};
  pc[29] = {16, 16, 0, 0};
  auto map = [](float u, float) { return u < 0.5f ? 0.2f : 1.0f; };
  EXPECT_FLOAT_EQ(NineTapLitTerm({0.8f, 0.5f, 0.5f, 1}, pc, map), 1.0f);
  EXPECT_FLOAT_EQ(NineTapLitTerm({0.2f, 0.5f, 0.5f, 1}, pc, map), 0.0f);
  // At u = 0.5 + 0.25 / 16: taps at columns -1 (shadowed), 0 and +1 (lit); fraction 0.25.
  EXPECT_NEAR(NineTapLitTerm({0.5f + 0.25f / 16, 0.5f, 0.5f, 1}, pc, map), 0.5f + 0.5f * 0.25f,
              1e-5);

  // Alpha 0.5 passes the 0.4 threshold and keeps the caster's depth; 0.3 fails it and gives white.
  EXPECT_EQ(CasterDepthOutput(0.5f, 0.3f).depth, 0.3f);
  EXPECT_EQ(CasterDepthOutput(0.3f, 0.3f).colour.x, 1.0f);
}

}  // namespace
