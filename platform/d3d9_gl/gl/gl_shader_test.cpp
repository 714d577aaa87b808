// Generated fixed-function programs, transforms, fog and registered programs on OpenGL.
#include <algorithm>
#include <vector>

#include "platform/d3d9/shader_registry.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "platform/d3d9_gl/gl_api.h"
#include "platform/testing/environment_guard.h"

namespace gltest {
namespace {

// Each test here starts with the depth test and lighting off and the target cleared to opaque
// black, so a quad shows the colour its program gives and an untouched pixel reads 0. The tests
// then set state, draw and read pixels back, or compare the device's running counters before and
// after.
class GlShaderTest : public GlDeviceTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: the calls below already use the device it leaves in
    // place.
    GlDeviceTest::SetUp();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Direct3D 9 starts with lighting on. These tests set no light, so the untransformed vertices
    // would come out black instead of in their diffuse colour.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  }
};

D3DMATRIX Identity() {
  // The braces zero all sixteen elements, so setting the diagonal is enough.
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

TEST_F(GlShaderTest, AFrameOfManySmallDrawsCompilesNothingNew) {
  auto frame = [&] {
    for (int i = 0; i < 64; ++i) {
      // Even squares show argument 2, the vertex colour, and odd ones argument 1, the texture
      // factor. Neighbouring draws therefore always differ in state, while the whole frame needs
      // just these two combinations.
      device->SetTextureStageState(0, D3DTSS_COLOROP,
                                   i % 2 ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2);
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
      device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      // The factor differs in each of the 64 draws, with i in the blue byte. If its value were
      // part of what selects a program, every odd square would compile one of its own and the miss
      // count would grow with the squares.
      device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000 | static_cast<DWORD>(i));
      // The squares fill an 8 by 8 grid row by row: i = 10 gives column 2, row 1, which is x 16 to
      // 24 and y 8 to 16.
      PixelRect(i % 8 * 8, i / 8 * 8, i % 8 * 8 + 8, i / 8 * 8 + 8, 0xFF00FF00);
    }
  };
  frame();
  // The first frame may compile, at least once for each of the two combinations. The second
  // repeats exactly the same states, so the count has to stand still.
  auto first = gl->Stats().shaderMisses;
  EXPECT_GE(first, 2u);
  frame();
  EXPECT_EQ(gl->Stats().shaderMisses, first);
  // The factor is a uniform: each odd square has its own blue.
  platform::Image f = Frame();
  // Pixel (10, 2) lies in square 1 and (26, 2) in square 3, whose factors have blue 1 and 3.
  // Square 0 ignores the factor and shows the green of its vertices.
  EXPECT_EQ(f.Pixel(1 * 8 + 2, 2)[2], 1);
  EXPECT_EQ(f.Pixel(3 * 8 + 2, 2)[2], 3);
  EXPECT_EQ(f.Pixel(0 * 8 + 2, 2)[1], 255);
}

TEST_F(GlShaderTest, DrawsWithTheSameStateBecomeOneCall) {
  // The counters run on from earlier work, so the test compares differences and not totals.
  auto before = gl->Stats();
  // Each rectangle is one pixel wide with a one-pixel gap after it: i = 5 fills column 10 and
  // leaves column 11 black. A vertex lost or shifted while the draws are joined would show in one
  // of the two.
  for (int i = 0; i < 32; ++i) PixelRect(i * 2, 0, i * 2 + 1, 4, 0xFFFFFFFF);
  // A fan and a strip join the list with their winding kept (culling stays on).
  ScreenVertex fan[4] = {{-0.5f, 9.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                         {3.5f, 9.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                         {3.5f, 13.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                         {-0.5f, 13.5f, 0.5f, 1, 0xFFFF0000, 0, 0}};
  // Direct3D 9 puts pixel centres at whole coordinates, so edges at 9.5 and 13.5 cover pixels 10
  // to 13 with no centre on an edge.
  ScreenVertex strip[4] = {{9.5f, 9.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                           {13.5f, 9.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                           {9.5f, 13.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                           {13.5f, 13.5f, 0.5f, 1, 0xFF0000FF, 0, 0}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(ScreenVertex));
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ScreenVertex));
  // The frame is read before the counters, because reading the pixels needs the collected draws to
  // have been sent.
  platform::Image f = Frame();
  auto after = gl->Stats();
  EXPECT_EQ(after.glDraws - before.glDraws, 1u);
  // 32 rectangles, a fan and a strip make 34 draws. The first opens the list and the other 33 join
  // it.
  EXPECT_EQ(after.batchedDraws - before.batchedDraws, 33u);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(f.Pixel(i * 2, 2)[0], 255) << i;
    EXPECT_EQ(f.Pixel(i * 2 + 1, 2)[0], 0) << i;
  }
  EXPECT_EQ(f.Pixel(1, 11)[0], 255);
  EXPECT_EQ(f.Pixel(3, 13)[0], 255);
  // The strip's two triangles meet on the line x + y = 23. The point (11, 11) adds up to 22 and
  // lies in the first, (13, 13) to 26 in the second. A strip's second triangle has its vertex
  // order reversed, so a list that copied the order unchanged would lose it to culling.
  EXPECT_EQ(f.Pixel(11, 11)[2], 255);
  EXPECT_EQ(f.Pixel(13, 13)[2], 255);
}

// Each matrix does one thing: world moves x, view moves y, projection halves x. The order of
// multiplication is therefore visible: with the projection applied before the world, x would run
// from 0.5 to 1, pixels 48 to 64, and the check at 41 would fail.
TEST_F(GlShaderTest, WorldViewProjectionPlaceTransformedVertices) {
  D3DMATRIX world = Identity(), view = Identity(), proj = Identity();
  world._41 = 0.5f;  // row vectors: translation in the last row
  view._42 = 0.25f;
  proj._11 = 0.5f;
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &proj);
  // The members have to follow the order of the FVF, position and then diffuse, and sizeof(V), 16
  // bytes, is the stride passed to the draw.
  struct V {
    float x, y, z;
    D3DCOLOR c;
  } v[4] = {{0, 0, 0.5f, 0xFFFFFFFF},
            {0, 0.5f, 0.5f, 0xFFFFFFFF},
            {1, 0, 0.5f, 0xFFFFFFFF},
            {1, 0.5f, 0.5f, 0xFFFFFFFF}};
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
  // x: (0..1 + 0.5) * 0.5 = 0.25..0.75 -> pixels 40..56; y: 0.25..0.75 up -> rows 8..24.
  platform::Image f = Frame();
  // The two white points sit just inside opposite corners. The four black ones lie just outside
  // the left, right, top and bottom edges, so a wrong size fails as well as a wrong place.
  EXPECT_EQ(f.Pixel(41, 9)[0], 255);
  EXPECT_EQ(f.Pixel(54, 22)[0], 255);
  EXPECT_EQ(f.Pixel(38, 16)[0], 0);
  EXPECT_EQ(f.Pixel(58, 16)[0], 0);
  EXPECT_EQ(f.Pixel(48, 6)[0], 0);
  EXPECT_EQ(f.Pixel(48, 26)[0], 0);
}

// The fog factor is the share of the pixel's own colour that stays: 1 leaves it alone and 0 gives
// pure fog colour. With red vertices and blue fog, the red and blue channels show the two shares
// directly.
TEST_F(GlShaderTest, FogBlendsTowardsTheFogColour) {
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
  };
  // Every call covers the same pixels, 0 to 7 both ways, over the result of the call before. With
  // the depth test off, z cannot reject a draw and matters to the fog alone.
  auto draw = [&](float z, D3DCOLOR specular) {
    V v[4] = {{-0.5f, -0.5f, z, 1, 0xFFFF0000, specular},
              {7.5f, -0.5f, z, 1, 0xFFFF0000, specular},
              {-0.5f, 7.5f, z, 1, 0xFFFF0000, specular},
              {7.5f, 7.5f, z, 1, 0xFFFF0000, specular}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  };
  // Table mode NONE: the factor is the specular alpha the game computed.
  draw(0.5f, 0x00000000);
  EXPECT_RGB(At(3, 3), 0, 0, 255);
  draw(0.5f, 0xFF000000);
  EXPECT_RGB(At(3, 3), 255, 0, 0);
  // An alpha of 0x80 is 128/255, just over a half, so red keeps 128 and blue gets the remaining
  // 127.
  draw(0.5f, 0x80000000);
  EXPECT_RGB(At(3, 3), 128, 0, 127);
  // Linear table fog from depth: start 0, end 1, z 0.25 keeps three quarters.
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  // Render states are DWORDs, so a float travels as its bit pattern. Converting the number instead
  // would turn 1.0 into the integer 1, which read as a float is almost zero.
  device->SetRenderState(D3DRS_FOGSTART, platform::d3d9::FloatToDword(0.0f));
  device->SetRenderState(D3DRS_FOGEND, platform::d3d9::FloatToDword(1.0f));
  // The specular alpha is 0 here, which would give pure blue if it still counted. The table takes
  // over: (1 - 0.25) / (1 - 0) = 0.75, so red is 191 and blue 64.
  draw(0.25f, 0x00000000);
  EXPECT_RGB(At(3, 3), 191, 0, 64);
  // The linear table mode stays set, so this shows that the enable switch alone turns the fog off.
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  draw(0.25f, 0x00000000);
  EXPECT_RGB(At(3, 3), 255, 0, 0);
}

TEST_F(GlShaderTest, RegisteredProgramsDrawWithTheirConstants) {
  using namespace platform::d3d9;
  // A program is registered under a name, and the byte code made further down carries that same
  // name and version. That is the link from the device's shader objects to this text, so the two
  // have to agree.
  RegisterShaderProgram({"test.offset_vs", ShaderKind::Vertex, D3DVS_VERSION(2, 0),
                         "in vec4 aPosition;\n"
                         "uniform vec4 vc[4];\n"
                         "out vec4 vDiffuse;\n"
                         "void main() {\n"
                         "  gl_Position = vec4(aPosition.xyz, 1.0) + vc[2];\n"
                         "  vDiffuse = vec4(1.0);\n"
                         "}\n"});
  RegisterShaderProgram({"test.constant_ps", ShaderKind::Pixel, D3DPS_VERSION(2, 0),
                         "uniform vec4 pc[2];\n"
                         "out vec4 oColor;\n"
                         "void main() { oColor = pc[1]; }\n"});
  std::vector<DWORD> vsCode = MakeShaderByteCode(D3DVS_VERSION(2, 0), "test.offset_vs");
  std::vector<DWORD> psCode = MakeShaderByteCode(D3DPS_VERSION(2, 0), "test.constant_ps");
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(device->CreateVertexShader(vsCode.data(), &vs), D3D_OK);
  ASSERT_EQ(device->CreatePixelShader(psCode.data(), &ps), D3D_OK);
  device->SetVertexShader(vs);
  device->SetPixelShader(ps);
  // The offset is added to gl_Position as a whole. Its last component must stay 0 so that w
  // remains 1 and no perspective divide rescales the quad.
  float offset[4] = {0.5f, 0.5f, 0, 0}, colour[4] = {0, 1, 0, 1};
  // The start index counts registers of four floats, so this fills vc[2], the one the program
  // reads. The pixel constant likewise goes to pc[1].
  device->SetVertexShaderConstantF(2, offset, 1);
  device->SetPixelShaderConstantF(1, colour, 1);
  device->SetFVF(D3DFVF_XYZ);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  float quad[4][3] = {
      {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
  // Moved right and up by a quarter of the target: x 32..64, y 0..32.
  EXPECT_RGB(At(48, 16), 0, 255, 0);
  // Without the offset the quad would cover the middle, 16 to 48 both ways. These two points stay
  // black when it has moved both right and up.
  EXPECT_RGB(At(16, 16), 0, 0, 0);
  EXPECT_RGB(At(48, 48), 0, 0, 0);
  // New constants reach the next draw; the alpha test applies to the program's colour.
  float red[4] = {1, 0, 0, 0.25f};
  device->SetPixelShaderConstantF(1, red, 1);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
  EXPECT_RGB(At(48, 16), 255, 0, 0);
  // From here an alpha must exceed 0x80, which is 128. The next draw's alpha of 0.25 is about 64,
  // so every pixel of it is dropped.
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  device->SetRenderState(D3DRS_ALPHAREF, 0x80);
  device->SetPixelShaderConstantF(1, colour, 1);
  // The register is written twice before the draw. The first value has alpha 1 and would pass the
  // test and paint green; the red that remains shows that the later value was the one used.
  colour[3] = 0.25f;
  device->SetPixelShaderConstantF(1, colour, 1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  EXPECT_RGB(At(48, 16), 255, 0, 0);
  // The device refers to a shader while it is bound, so both are unbound before the test gives up
  // its own references.
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  vs->Release();
  ps->Release();
}

// Blend weights reach programs as aBlendWeight: one float (then 0, 0, 1) or three (then 1),
// and (0, 0, 0, 1) from a declaration without them.
TEST_F(GlShaderTest, BlendWeightsOfOneAndThreeFloatsReachThePrograms) {
  using namespace platform::d3d9;
  // This program puts the weights straight into the colour. No pixel program is set, so the
  // fixed-function stage shows them and each component can be read back from a pixel.
  RegisterShaderProgram({"test.weights_vs", ShaderKind::Vertex, D3DVS_VERSION(1, 1),
                         "in vec4 aPosition;\nin vec4 aBlendWeight;\nout vec4 vDiffuse;\n"
                         "void main() {\n  gl_Position = vec4(aPosition.xyz, 1.0);\n"
                         "  vDiffuse = aBlendWeight;\n}\n"});
  IDirect3DVertexShader9* vs = nullptr;
  // The vector of byte code is a temporary that is gone after this statement, so the device must
  // take what it needs from it before the call returns.
  ASSERT_EQ(device->CreateVertexShader(
                MakeShaderByteCode(D3DVS_VERSION(1, 1), "test.weights_vs").data(), &vs),
            D3D_OK);
  struct Case {
    D3DDECLTYPE type;  // D3DDECLTYPE_UNUSED: no weights in the declaration
    float weights[3];
    // Expected bytes are the weights times 255: 0.25 gives 64, 0.5 gives 128, 0.75 gives 191. The
    // FLOAT1 case expects 0 for the second and third, although those numbers are present in the
    // vertex.
    int rgba[4];
  } cases[] = {
      {D3DDECLTYPE_FLOAT1, {0.25f, 0.5f, 0.75f}, {64, 0, 0, 255}},
      {D3DDECLTYPE_FLOAT3, {0.25f, 0.5f, 0.75f}, {64, 128, 191, 255}},
      {D3DDECLTYPE_UNUSED, {0.25f, 0.5f, 0.75f}, {0, 0, 0, 255}},
  };
  device->SetVertexShader(vs);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    std::vector<D3DVERTEXELEMENT9> elements{
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}};
    if (c.type != D3DDECLTYPE_UNUSED)
      elements.push_back({0, 12, static_cast<BYTE>(c.type), 0, D3DDECLUSAGE_BLENDWEIGHT, 0});
    // The create call receives a pointer and no length, so the end marker is what stops it and has
    // to be the last element.
    elements.push_back(D3DDECL_END());
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements.data(), &decl), D3D_OK);
    device->SetVertexDeclaration(decl);
    // Position, then the three weights (a FLOAT1 reads the first).
    float quad[4][6] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
    // The vertices are 24 bytes in every case, with the weights at byte 12. Only the declaration
    // decides how much of them is read.
    for (auto& v : quad) std::copy(c.weights, c.weights + 3, v + 3);
    // Grey matches none of the expected results, so a draw that did nothing cannot pass on the
    // picture the case before it left.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    const Rgba got = At(32, 32);
    EXPECT_NEAR(got.r, c.rgba[0], 1);
    EXPECT_NEAR(got.g, c.rgba[1], 1);
    EXPECT_NEAR(got.b, c.rgba[2], 1);
    EXPECT_NEAR(got.a, c.rgba[3], 1);
    device->SetVertexDeclaration(nullptr);
    decl->Release();
  }
  device->SetVertexShader(nullptr);
  vs->Release();
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// Constants are sent as the registers that changed: two programs drawn in turn, the registers
// changed between their draws, each program sees every change made while the other drew.
TEST_F(GlShaderTest, ConstantChangesReachEachProgramInTurn) {
  using namespace platform::d3d9;
  // Both programs read registers 1, 6 and 7, and test.tint_vs reads register 2 too. A copy of the
  // constants kept for one program is therefore out of date after each draw of the other.
  RegisterShaderProgram({"test.place_vs", ShaderKind::Vertex, D3DVS_VERSION(2, 0),
                         "in vec4 aPosition;\nuniform vec4 vc[8];\nout vec4 vDiffuse;\n"
                         "void main() {\n"
                         "  gl_Position = vec4(aPosition.xy * vc[7].xy + vc[6].xy, 0.5, 1.0);\n"
                         "  vDiffuse = vc[1];\n}\n"});
  RegisterShaderProgram({"test.tint_vs", ShaderKind::Vertex, D3DVS_VERSION(2, 0),
                         "in vec4 aPosition;\nuniform vec4 vc[8];\nout vec4 vDiffuse;\n"
                         "void main() {\n"
                         "  gl_Position = vec4(aPosition.xy * vc[7].xy + vc[6].xy, 0.5, 1.0);\n"
                         "  vDiffuse = vc[1] * vc[2];\n}\n"});
  IDirect3DVertexShader9 *place = nullptr, *tint = nullptr;
  auto placeCode = MakeShaderByteCode(D3DVS_VERSION(2, 0), "test.place_vs");
  auto tintCode = MakeShaderByteCode(D3DVS_VERSION(2, 0), "test.tint_vs");
  ASSERT_EQ(device->CreateVertexShader(placeCode.data(), &place), D3D_OK);
  ASSERT_EQ(device->CreateVertexShader(tintCode.data(), &tint), D3D_OK);
  device->SetFVF(D3DFVF_XYZ);
  // The corners of this quad run counter-clockwise on the screen, which the default cull mode
  // would drop.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  float quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  float size[4] = {0.25f, 0.25f, 0, 0}, half[4] = {0.5f, 0.5f, 0.5f, 1};
  // Registers 7 and 2 are set once, before either program is bound, and have to reach both at
  // their first draw.
  device->SetVertexShaderConstantF(7, size, 1);
  device->SetVertexShaderConstantF(2, half, 1);
  // Eight squares along a row of the top half; colour and place change between draws.
  const float colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  for (int i = 0; i < 8; ++i) {
    // Even squares use place and odd ones tint. Each returns after a draw in which registers 1 and
    // 6 changed without it, which is the case under test.
    device->SetVertexShader(i & 1 ? tint : place);
    // A step of 0.25 is 8 pixels on the 64-pixel target: i = 3 starts at x = -0.25, pixel 24, and
    // ends at pixel 32.
    float at[4] = {-1.0f + 0.25f * i, 0.5f, 0, 0};
    device->SetVertexShaderConstantF(6, at, 1);
    device->SetVertexShaderConstantF(1, colours[i % 4], 1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
  }
  platform::Image f = Frame();
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(::testing::Message() << "square " << i);
    const std::uint8_t* p = f.Pixel(i * 8 + 4, 12);  // y 0.5..0.75 is rows 8..16
    // The tint program multiplies by the halves in register 2. Square 3 is white through tint and
    // reads 128 in each channel, while square 6 is blue through place and reads 255.
    int scale = i & 1 ? 128 : 255;
    EXPECT_NEAR(p[0], colours[i % 4][0] * scale, 2);
    EXPECT_NEAR(p[1], colours[i % 4][1] * scale, 2);
    EXPECT_NEAR(p[2], colours[i % 4][2] * scale, 2);
  }
  device->SetVertexShader(nullptr);
  place->Release();
  tint->Release();
}

// VL3_GL_CHECK_CONSTANTS reads each draw's constants back: none differ while the device's caching
// holds, and a register changed behind its back is counted and said.
TEST_F(GlShaderTest, TheConstantCheckCountsARegisterTheProgramHoldsOtherwise) {
  using namespace platform::d3d9;
  // The device from the set-up was created before the variable was set, so it is replaced by one
  // created afterwards. The render states of the set-up are gone with it.
  device->Release();
  device = nullptr;
  platform::testing::EnvironmentGuard environment;
  environment.Set("VL3_GL_CHECK_CONSTANTS", "1");
  CreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING);
  RegisterShaderProgram({"test.checked_vs", ShaderKind::Vertex, D3DVS_VERSION(2, 0),
                         "in vec4 aPosition;\nuniform vec4 vc[4];\nout vec4 vDiffuse;\n"
                         "void main() {\n"
                         "  gl_Position = vec4(aPosition.xy * vc[3].xy, 0.5, 1.0);\n"
                         "  vDiffuse = vc[1];\n}\n"});
  IDirect3DVertexShader9* vs = nullptr;
  const auto code = MakeShaderByteCode(D3DVS_VERSION(2, 0), "test.checked_vs");
  ASSERT_EQ(device->CreateVertexShader(code.data(), &vs), D3D_OK);
  device->SetVertexShader(vs);
  device->SetFVF(D3DFVF_XYZ);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
  const float size[4] = {0.5f, 0.5f, 0, 0}, red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  device->SetVertexShaderConstantF(3, size, 1);
  // Register 1 goes away from red and back again, so the check also covers a return to a value
  // that was sent before.
  for (const float* colour : {red, green, red}) {
    device->SetVertexShaderConstantF(1, colour, 1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
  }
  EXPECT_EQ(gl->Stats().constantMismatches, 0u);
  // Behind the device: the program it drew with now holds blue in register 1.
  GLint program = 0;
  // The raw GL calls need the device's context on this thread and its last program still in use.
  // The test for zero stops here if no program is bound.
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  ASSERT_NE(program, 0);
  // glUniform4f writes to the program in use. The device is not told, so in its own record
  // register 1 is still red.
  glUniform4f(glGetUniformLocation(static_cast<GLuint>(program), "vc[1]"), 0, 0, 1, 1);
  // Another register changes, so that the next draw sends its state (that register alone).
  const float unused[4] = {1, 2, 3, 4};
  device->SetVertexShaderConstantF(2, unused, 1);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
  // One draw with one differing register adds one: register 1 holds blue where red was set, while
  // register 2 was just sent and agrees.
  EXPECT_EQ(gl->Stats().constantMismatches, 1u);
  device->SetVertexShader(nullptr);
  vs->Release();
}

TEST_F(GlShaderTest, RegisteredProgramsGetFogFromTheVertexProgram) {
  using namespace platform::d3d9;
  // The text assigns vFog without declaring it, so the declaration has to come from what the
  // device adds to the text before compiling. A program that declared it again would clash with
  // that.
  RegisterShaderProgram({"test.fog_vs", ShaderKind::Vertex, D3DVS_VERSION(2, 0),
                         "in vec4 aPosition;\nuniform vec4 vc[1];\nout vec4 vDiffuse;\n"
                         "void main() { gl_Position = vec4(aPosition.xyz, 1.0); vFog = vc[0].x; "
                         "vDiffuse = vec4(1.0); }\n"});
  RegisterShaderProgram({"test.red_ps", ShaderKind::Pixel, D3DPS_VERSION(2, 0),
                         "out vec4 oColor;\nvoid main() { oColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"});
  std::vector<DWORD> vsCode = MakeShaderByteCode(D3DVS_VERSION(2, 0), "test.fog_vs");
  std::vector<DWORD> psCode = MakeShaderByteCode(D3DPS_VERSION(2, 0), "test.red_ps");
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(device->CreateVertexShader(vsCode.data(), &vs), D3D_OK);
  ASSERT_EQ(device->CreatePixelShader(psCode.data(), &ps), D3D_OK);
  device->SetVertexShader(vs);
  device->SetPixelShader(ps);
  device->SetFVF(D3DFVF_XYZ);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  // A factor of 0.25 keeps a quarter of the pixel: red falls from 255 to 64 and the blue fog adds
  // 191.
  float fog[4] = {0.25f, 0, 0, 0};
  device->SetVertexShaderConstantF(0, fog, 1);
  float quad[4][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  EXPECT_RGB(At(8, 8), 255, 0, 0);  // fog off
  // The pixel program writes plain red and knows nothing of fog, so the blend has to happen after
  // it, with the factor from the vertex program.
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  EXPECT_RGB(At(8, 8), 64, 0, 191);
  // The fixed-function pixel stage takes the program's fog as well.
  device->SetPixelShader(nullptr);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  EXPECT_RGB(At(8, 8), 64, 64, 255);  // white diffuse fogged three quarters blue
  device->SetVertexShader(nullptr);
  vs->Release();
  ps->Release();
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// A program that does not compile draws nothing; it is counted once, not at every draw.
TEST_F(GlShaderTest, ProgramsThatDoNotCompileAreCountedOnce) {
  using namespace platform::d3d9;
  // The missing semicolon is deliberate: it makes the GLSL compiler reject the text.
  RegisterShaderProgram({"test.broken_vs", ShaderKind::Vertex, D3DVS_VERSION(2, 0),
                         "in vec4 aPosition;\nvoid main() { gl_Position = aPosition }\n"});
  std::vector<DWORD> code = MakeShaderByteCode(D3DVS_VERSION(2, 0), "test.broken_vs");
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(device->CreateVertexShader(code.data(), &vs), D3D_OK);  // compiled at first draw
  EXPECT_EQ(gl->Stats().shaderFailures, 0u);
  device->SetVertexShader(vs);
  device->SetFVF(D3DFVF_XYZ);
  // The triangle fills the lower left half of the target, so pixel (8, 56) lies well inside it and
  // stays black only if neither draw painted.
  float tri[3][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]);
  EXPECT_RGB(At(8, 56), 0, 0, 0);
  // Two draws with the same program give one failure, so the failed result is remembered and the
  // text is not compiled again.
  EXPECT_EQ(gl->Stats().shaderFailures, 1u);
  device->SetVertexShader(nullptr);
  vs->Release();
}

}  // namespace
}  // namespace gltest
