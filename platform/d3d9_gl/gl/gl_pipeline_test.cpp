// Texture stages, alpha test, blending, depth and colour write mask on OpenGL.
#include <cstdlib>

#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace gltest {
namespace {

// Tests of the fixed per-pixel steps: a test sets render or stage states, fills an area with one
// colour and compares a pixel with a value worked out by hand. SetUp makes a new device for each
// test, so states start at their defaults there. Table-driven tests run their cases on one device,
// where states carry over, so a loop has to set again whatever its cases vary. Where the old pixel
// matters to the result, the loop also clears before it draws.
class GlPipelineTest : public GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  }
};

TEST_F(GlPipelineTest, TextureStagesCombineAsDirect3D) {
  // Texel (200, 100, 50), diffuse grey 128, factor (64, 32, 16).
  IDirect3DTexture9* t = SolidTexture(D3DFMT_A8R8G8B8, {50, 100, 200, 255});
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // The factor is packed as alpha, red, green, blue: 0x40, 0x20, 0x10 are 64, 32, 16.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF402010);
  struct Stage {
    DWORD op, arg1, arg2;
  };
  // `texture1` binds the same texture to stage 1 as well. Wanted values are products over 255:
  // modulate gives 200 * 128 / 255 = 100, the 2x form doubles that before rounding to 201, and the
  // factor in stage 1 turns 100 into 100 * 32 / 255 = 13. The alpha in `want` is not compared.
  struct Case {
    const char* name;
    Stage s0, s1;
    bool texture1;
    Rgba want;
  } cases[] = {
      {"stage 0 off: diffuse", {D3DTOP_DISABLE, 0, 0}, {}, false, {128, 128, 128, 0}},
      {"texture", {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {}, false, {200, 100, 50, 0}},
      {"arg 2", {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {}, false, {128, 128, 128, 0}},
      {"modulate", {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {}, false, {100, 50, 25, 0}},
      {"modulate 2x",
       {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE},
       {},
       false,
       {201, 100, 50, 0}},
      {"factor", {D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0}, {}, false, {64, 32, 16, 0}},
      {"complement",
       {D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT, 0},
       {},
       false,
       {191, 223, 239, 0}},
      {"stage 1 modulates the factor",
       {D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0},
       {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR},
       false,
       {50, 13, 3, 0}},
      {"stage 1 texture 2x",
       {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0},
       {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT},
       true,
       {201, 100, 50, 0}},
      {"stage 1 off",
       {D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0},
       {D3DTOP_DISABLE, 0, 0},
       false,
       {200, 100, 50, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    device->SetTexture(0, t);
    device->SetTexture(1, k.texture1 ? t : nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, k.s0.op);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, k.s0.arg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, k.s0.arg2);
    // A case that leaves stage 1 empty has op 0 there, which is turned into an explicit disable so
    // the previous case's stage 1 does not stay on.
    device->SetTextureStageState(1, D3DTSS_COLOROP, k.s1.op ? k.s1.op : D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, k.s1.arg1);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, k.s1.arg2);
    // Alpha passes through stage 1 unchanged, as these cases are about colour.
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    // The vertices carry one set of texture coordinates, while stage 1 would by default read set
    // 1.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // This covers the whole target without blending, so the loop needs no clear between cases.
    Fill(0xFF808080);
    EXPECT_RGB(At(9, 9), k.want.r, k.want.g, k.want.b);
  }
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  t->Release();
}

TEST_F(GlPipelineTest, StageWithoutTexturePassesDiffuse) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  Fill(0xFF405060);  // default stage 0: modulate texture and diffuse, no texture bound
  // The default modulate must leave the diffuse colour as it is when there is no texture to
  // multiply by.
  EXPECT_RGB(At(5, 5), 0x40, 0x50, 0x60);
}

TEST_F(GlPipelineTest, AlphaTestComparesInEightBits) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // Apart from never and always, each function gets one reference that passes and one that fails,
  // equal to 0x80 or one step from it. A comparison off by a single step in 255 would flip a case.
  struct Case {
    DWORD func, ref;
    bool drawn;  // vertex alpha 0x80
  } cases[] = {{D3DCMP_NEVER, 0x80, false},        {D3DCMP_LESS, 0x80, false},
               {D3DCMP_LESS, 0x81, true},          {D3DCMP_EQUAL, 0x80, true},
               {D3DCMP_EQUAL, 0x7F, false},        {D3DCMP_LESSEQUAL, 0x80, true},
               {D3DCMP_LESSEQUAL, 0x7F, false},    {D3DCMP_GREATER, 0x80, false},
               {D3DCMP_GREATER, 0x7F, true},       {D3DCMP_NOTEQUAL, 0x80, false},
               {D3DCMP_NOTEQUAL, 0x81, true},      {D3DCMP_GREATEREQUAL, 0x80, true},
               {D3DCMP_GREATEREQUAL, 0x81, false}, {D3DCMP_ALWAYS, 0xFF, true}};
  for (const Case& k : cases) {
    // A rejected fill leaves this black, so red reads 0 or 255 with nothing between.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHAFUNC, k.func);
    device->SetRenderState(D3DRS_ALPHAREF, k.ref);
    // Blending is off by default, so the alpha of 0x80 decides only the test and the white stays
    // at full strength.
    Fill(0x80FFFFFF);
    EXPECT_EQ(At(5, 5).r, k.drawn ? 255 : 0) << "func " << k.func << " ref " << k.ref;
  }
}

TEST_F(GlPipelineTest, BlendingModes) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // The source is (255, 0, 128) at alpha 128, over (64, 128, 192). For "alpha", red is 255 *
  // 128/255 + 64 * 127/255 = 160. For "add", red is 319 and clamps to 255. Reverse subtract takes
  // source from destination: red 64 - 255 clamps to 0 and blue is 192 - 128 = 64.
  struct Case {
    const char* name;
    DWORD src, dst, op;
    Rgba want;
  } cases[] = {
      {"alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, {160, 64, 160, 0}},
      {"add", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, {255, 128, 255, 0}},
      {"reverse subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, {0, 128, 64, 0}},
      {"replace", D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, {255, 0, 128, 0}},
      {"keep", D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, {64, 128, 192, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The destination enters the result, so each case needs the same starting colour.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080C0, 1.0f, 0);
    device->SetRenderState(D3DRS_SRCBLEND, k.src);
    device->SetRenderState(D3DRS_DESTBLEND, k.dst);
    device->SetRenderState(D3DRS_BLENDOP, k.op);
    Fill(0x80FF0080);
    EXPECT_RGB(At(5, 5), k.want.r, k.want.g, k.want.b);
  }
}

// A frame whose state changes at every draw, as the packet executor's: each draw reads back
// as drawn alone, and states left as they were cost no program lookup.
TEST_F(GlPipelineTest, DrawsAfterStateTogglesReadBackRight) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
  // Texel bytes are in memory order blue, green, red, alpha: this is red at half alpha.
  IDirect3DTexture9* red = SolidTexture(D3DFMT_A8R8G8B8, {0, 0, 255, 128});
  IDirect3DTexture9* green = SolidTexture(D3DFMT_A8R8G8B8, {0, 255, 0, 128});
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Colour and alpha both come from the texture alone, so the white vertex colour has no effect
  // and the texel's alpha of 128 drives the blend.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  std::uint64_t lookups = 0;
  // The four low bits of `i` drive one state each, so the 16 draws go through every combination
  // once. Draw 5, for example, blends the red texture with linear filtering and writes all
  // channels.
  for (int i = 0; i < 16; ++i) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
    device->SetTexture(0, (i & 2) ? green : red);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, (i & 4) ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, (i & 8) ? 0x5 : 0xF);  // red and blue
    // Sixteen squares of 4 pixels fill the 64-pixel width without overlap, so one readback at the
    // end can judge each draw separately.
    PixelRect(i * 4, 0, i * 4 + 4, 4, 0xFFFFFFFF);
    if (i == 0) lookups = gl->Stats().programLookups;  // the first draw takes the new stages
  }
  // The same stages throughout (the debug switch that sends everything looks up every time).
  if (!std::getenv("VL3_GL_REAPPLY_STATE")) {
    // Blending, texture, filter and write mask changed during the loop, but the stages did not, so
    // the count must still be that of the first draw.
    EXPECT_EQ(gl->Stats().programLookups, lookups);
  }
  platform::Image f = Frame();
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(testing::Message() << "draw " << i);
    // Over the clear colour (0x20, 0x40, 0x60): the texel, or half of it when blending.
    int r = (i & 2) ? 0 : 255, g = (i & 2) ? 255 : 0, b = 0;
    // Alpha 128 is close enough to one half for the tolerance of 2. Draw 1 expects (255 + 32) / 2
    // = 143, 64 / 2 = 32 and 96 / 2 = 48. The mask is applied after this, as it acts on the
    // blended result.
    if (i & 1) r = (r + 0x20) / 2, g = (g + 0x40) / 2, b = (b + 0x60) / 2;
    if (i & 8) g = 0x40;  // green was masked
    const std::uint8_t* p = f.Pixel(i * 4 + 1, 1);
    EXPECT_NEAR(p[0], r, 2);
    EXPECT_NEAR(p[1], g, 2);
    EXPECT_NEAR(p[2], b, 2);
  }
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  device->SetTexture(0, nullptr);
  red->Release();
  green->Release();
}

TEST_F(GlPipelineTest, DepthEnableWriteAndFunction) {
  // The second draw shows what the first left in the depth buffer. In "less in front" red stores
  // 0.25, so green at 0.4 fails. In "no write" the depth stays 0.5, so the same green passes.
  // "disabled" uses depths that would both fail against 0.5.
  struct Case {
    const char* name;
    DWORD enable, write, func;
    float first, second;  // red drawn at `first`, then green at `second`, depth cleared to 0.5
    Rgba want;
  } cases[] = {
      {"less in front", TRUE, TRUE, D3DCMP_LESS, 0.25f, 0.4f, {255, 0, 0, 0}},
      {"less behind the clear", TRUE, TRUE, D3DCMP_LESS, 0.75f, 0.8f, {0, 0, 0, 0}},
      {"greater", TRUE, TRUE, D3DCMP_GREATER, 0.75f, 0.6f, {255, 0, 0, 0}},
      {"no write", TRUE, FALSE, D3DCMP_LESS, 0.25f, 0.4f, {0, 255, 0, 0}},
      {"disabled", FALSE, TRUE, D3DCMP_LESS, 0.75f, 0.9f, {0, 255, 0, 0}},
      {"always", TRUE, TRUE, D3DCMP_ALWAYS, 0.25f, 0.9f, {0, 255, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Depth is cleared to the middle so that a first draw can fall on either side of it.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
    device->SetRenderState(D3DRS_ZENABLE, k.enable);
    device->SetRenderState(D3DRS_ZWRITEENABLE, k.write);
    device->SetRenderState(D3DRS_ZFUNC, k.func);
    Fill(0xFFFF0000, k.first);
    Fill(0xFF00FF00, k.second);
    EXPECT_RGB(At(5, 5), k.want.r, k.want.g, k.want.b);
  }
}

TEST_F(GlPipelineTest, ColourWriteMaskKeepsMaskedChannels) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Each channel gets its own value, alpha included, so a masked channel can be recognised by what
  // it kept.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x10203040, 1.0f, 0);
  device->SetRenderState(D3DRS_COLORWRITEENABLE,
                         D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
  Fill(0xFFFFFFFF);
  Rgba c = At(5, 5);
  EXPECT_RGB(c, 255, 0x30, 255);
  // Alpha is outside the mask too, so it keeps the cleared value and not the fill's 0xFF.
  EXPECT_EQ(c.a, 0x10);
  // Clear writes every channel whatever the mask.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  EXPECT_RGB(At(5, 5), 0, 0, 0);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

TEST_F(GlPipelineTest, SpecularAddAndFlatShading) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
  };
  // The two colours follow the position in this order, matching V. There are no texture
  // coordinates, as no texture is bound.
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  V quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF404040, 0xFF302010},
               {7.5f, -0.5f, 0.5f, 1, 0xFF404040, 0xFF302010},
               {-0.5f, 7.5f, 0.5f, 1, 0xFF404040, 0xFF302010},
               {7.5f, 7.5f, 0.5f, 1, 0xFF404040, 0xFF302010}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  EXPECT_RGB(At(3, 3), 0x40, 0x40, 0x40);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  // Specular is added per channel after the stages: 0x40 + 0x30, 0x40 + 0x20 and 0x40 + 0x10.
  EXPECT_RGB(At(3, 3), 0x70, 0x60, 0x50);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);

  // A triangle red at its first vertex, blue at the others: flat shading paints it red.
  V tri[3] = {{-0.5f, 15.5f, 0.5f, 1, 0xFFFF0000, 0},
              {47.5f, 15.5f, 0.5f, 1, 0xFF0000FF, 0},
              {-0.5f, 63.5f, 0.5f, 1, 0xFF0000FF, 0}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V));
  Rgba smooth = At(12, 28);
  // With smooth shading the two blue corners hold about half the weight at this pixel, so blue is
  // near 133. This shows that the red found below comes from the shade mode.
  EXPECT_GT(smooth.b, 40);
  // Direct3D takes the flat colour from a triangle's first vertex, while OpenGL by default takes
  // it from the last, which would be blue here.
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V));
  EXPECT_RGB(At(12, 28), 255, 0, 0);
  // This pixel lies close to the blue bottom corner, where smooth shading would leave almost no
  // red.
  EXPECT_RGB(At(2, 60), 255, 0, 0);
}

}  // namespace
}  // namespace gltest
