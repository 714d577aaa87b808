// The shader library's programs on OpenGL, each held against its reference maths, and the
// shadow targets: a caster quad drawn from the light shadows a receiver plane in both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_view.h"
#include "core/draw/gl/pass_program.h"
#include "core/draw/gl/shader_gl_fixture.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "platform/d3d9/shader_registry.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace {

using namespace shader_maths;
using gltest::Argb;
using gltest::ExpectNear;
using gltest::FromArgb;
using gltest::kH;
using gltest::kW;
using gltest::Rgba;
using platform::d3d9::MakeShaderByteCode;
using platform::d3d9::RegisterShaderProgram;
using platform::d3d9::ShaderKind;

// Draws quads on the device and compares pixels read back with results computed on the CPU from
// the same inputs. The vertex program test packs vertices through the layout table, runs the
// reference with the same 96 registers it uploads, and probes the screen where the reference puts
// the quad. The pixel program tests feed chosen values through a pass program instead, and the
// last test chains caster and receiver passes against fixed values. Tests share the device state,
// so each sets what it needs, and TearDown unbinds before it releases. The two globals below reach
// the render targets through the published view and must be set before CreateRenderTargets.
std::uint32_t g_mode = 1;
D3DFORMAT g_format = D3DFMT_R16F;

// Where each layout keeps its attributes (-1: not in it) and its vertex size.
struct LayoutOffsets {
  // Byte offsets from the start of a vertex. The position has no field because Pack puts it at
  // byte 0.
  int stride, colour0, colour1, normal, tex[3];
};
// Layouts that share a stride can differ only in what they expose: L5 has the size of L4 but
// offers no colour or normal, so its bytes 12 to 27 belong to no attribute here.
LayoutOffsets OffsetsOf(Layout l) {
  switch (l) {
    case Layout::L1:
      return {24, 12, -1, -1, {16, -1, -1}};
    case Layout::L2:
      return {36, 12, 16, -1, {20, 28, -1}};
    case Layout::L3:
      return {24, -1, -1, -1, {16, -1, -1}};
    case Layout::L4:
      return {36, 24, -1, 12, {28, -1, -1}};
    case Layout::L5:
      return {36, -1, -1, -1, {28, -1, -1}};
    case Layout::L6:
      return {40, 12, -1, -1, {16, 24, 32}};
    case Layout::L7:
      return {40, -1, -1, -1, {16, 24, 32}};
    case Layout::L8:
      return {52, 24, -1, 12, {28, 36, 44}};
    case Layout::L9:
      return {52, -1, -1, -1, {28, 36, 44}};
    case Layout::L10:
      return {16, 12, -1, -1, {-1, -1, -1}};
  }
  return {};
}

// Writes one vertex of exactly `stride` bytes, so `out` must have that much room. The position
// comes from its own argument, not from `in`, which lets four corners share one set of attributes.
void Pack(Layout layout, const VertexInput& in, const Vec4& position, std::uint8_t* out) {
  const LayoutOffsets o = OffsetsOf(layout);
  // Clearing first gives bytes that no attribute covers a fixed value of zero.
  std::memset(out, 0, static_cast<std::size_t>(o.stride));
  // Only x, y and z are stored; the vertex format has no room for w, which the callers keep at 1.
  std::memcpy(out, &position.x, 12);
  auto put = [&](int at, const void* data, std::size_t n) {
    // An offset of -1 marks an attribute the layout lacks, and skipping it keeps the copy from
    // landing before the buffer.
    if (at >= 0) std::memcpy(out + at, data, n);
  };
  const std::uint32_t c0 = Argb(in.colour0), c1 = Argb(in.colour1);
  put(o.colour0, &c0, 4);
  put(o.colour1, &c1, 4);
  put(o.normal, &in.normal.x, 12);
  // Eight bytes are the first two floats of a coordinate set, so its z and w never reach the
  // device.
  for (int i = 0; i < 3; ++i) put(o.tex[i], &in.tex[i].x, 8);
}

class LibraryGlTest : public gltest::ShaderGlTest {
 protected:
  // A fatal assertion in the base SetUp returns only from that function, hence the check before
  // the device is used. The callbacks read the globals when called, so a test can switch form
  // while the view stays published.
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    view.renderTargetMode = [] { return g_mode; };
    view.renderTargetFormat = [] { return g_format; };
    StartShaders();
  }
  // StopShaders first puts the back buffer in place and unbinds what was drawn with, so that the
  // render targets are no longer in use when they go. FinishShaders follows because it clears the
  // global device and the view.
  void TearDown() override {
    StopShaders();
    ReleaseRenderTargets();
    FinishShaders();
    GlDeviceTest::TearDown();
  }

  // Reads 96 registers from `c`, so it needs the whole array and not just the part that changed.
  void UploadRegisters(const Vec4* c) { device->SetVertexShaderConstantF(0, &c->x, 96); }
  // Fills four registers from `first` on. Matrices here keep their translation in row 3, and the
  // transpose moves it into the w components: object.m[3][0] = 0.1 ends up in c[30].w, where a dot
  // product with (x, y, z, 1) adds it.
  void SetRows(Vec4* c, int first, const Mat4& m) {
    const Mat4 t = MatrixTranspose(m);
    std::memcpy(&c[first], &t, sizeof t);
  }
};

// Every vertex shader draws a quad of one vertex's attributes; what reaches the pixels (each
// output through a program that shows it, then the fixed-function stage with fog) matches
// the reference at the quad's centre, and the quad lies where the reference puts it.
TEST_F(LibraryGlTest, EachVertexShaderMatchesItsReference) {
  // This one array feeds both RunVertexShader and the device, so the two sides cannot drift apart
  // in their constants.
  Vec4 c[96] = {};
  for (int i = 0; i < kSwayRegisterCount; ++i) c[kSwayFirstRegister + i] = kSwayBlockStart[i];
  c[80] = {0.5f, 2.8f, 1.0f, -0.4f};
  c[82].y = 0.006f;
  // Objects: scale 2 and a translation; the view-projection keeps w = 1 (orthographic), so
  // every output is affine across the quad.
  Mat4 object = MatrixScaling(2, 2, 2);
  object.m[3][0] = 0.1f;
  object.m[3][1] = -0.05f;
  object.m[3][2] = 0.3f;
  SetRows(c, 30, object);
  // Depth becomes 0.5 z + 0.25, so the world depth 0.5 used below stays at 0.5.
  Mat4 viewProjection = MatrixScaling(1, 1, 0.5f);
  viewProjection.m[3][2] = 0.25f;
  SetRows(c, 10, viewProjection);
  // Maps x and y from -1..1 to 0.25..0.75 with y turned over, so points on the screen give
  // coordinates that an 8-bit target can show.
  Mat4 shadow = MatrixScaling(0.25f, -0.25f, 1.0f);
  shadow.m[3][0] = shadow.m[3][1] = 0.5f;
  SetRows(c, 14, shadow);
  c[18] = {0.0f, -0.8f, 0.6f, 0};
  c[21] = {0.5f, 0.25f, 0.75f, 0};
  c[24] = {0.6f, 0.8f, 0.4f, 0.7f};
  c[25] = {0.8f, -0.1f, 0, 0};
  c[66] = {0.9f, 0.7f, 0.5f, 0.8f};
  c[67] = {0.8f, 1.0f, 0.6f, 0.9f};
  c[70] = {0.125f, 0.25f, 0, 0.9f};
  c[71] = {0.25f, -0.125f, 0, 0};
  c[75] = {0.5f, 0.9f, 0.3f, 0.8f};

  VertexInput in;
  // Channels are whole steps of 1/255, so packing them to bytes loses nothing: 200 / 255 becomes
  // 200 and is read back as the same value the reference uses.
  in.colour0 = {200 / 255.0f, 150 / 255.0f, 100 / 255.0f, 220 / 255.0f};
  in.colour1 = {60 / 255.0f, 120 / 255.0f, 240 / 255.0f, 180 / 255.0f};
  in.normal = {0.0f, -0.6f, 0.8f, 0};
  in.tex[0] = {0.3f, 0.6f, 0, 1};
  in.tex[1] = {0.7f, 0.45f, 0, 1};  // second coordinate, or the sway weights
  in.tex[2] = {0.7f, 1.1f, 0, 1};   // sway phases
  const std::uint32_t fogColour = 0xFF2040C0;
  IDirect3DTexture9* texture = Solid(0xC0A06040);
  const Vec4 texel{0xA0 / 255.0f, 0x60 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f};

  for (int id = 0; id < kVertexShaderCount; ++id) {
    SCOPED_TRACE("vertex shader " + std::to_string(id));
    const VertexShaderInfo& info = kVertexShaders[id];
    // Fog near 0.5 clip depth: F around 0.63, R around 0.5.
    c[68] = info.fog == Fog::R || info.colour == Colour::TwoColour ||
                    info.colour == Colour::Effect || info.colour == Colour::StoredRaw
                ? Vec4{0.05f, 1 / 255.0f, 0.1f, 0.2f}
                : Vec4{0.05f, 1 / 255.0f, 40.0f, 60.0f};
    const bool placed = info.transform == Transform::Placed;
    // Both starting quads are meant for the same place. The object matrix takes (-0.05, 0.025,
    // 0.1) to (2 * -0.05 + 0.1, 2 * 0.025 - 0.05, 2 * 0.1 + 0.3) = (0, 0, 0.5) and doubles the
    // half size 0.15 to 0.3.
    const Vec4 centre = placed ? Vec4{0, 0, 0.5f, 1} : Vec4{-0.05f, 0.025f, 0.1f, 1};
    const float half = placed ? 0.3f : 0.15f;
    in.position = centre;
    const VertexOutput want = RunVertexShader(id, in, c);
    // The pixel position below is worked out without dividing by w, which holds only while w is 1.
    ASSERT_NEAR(want.position.w, 1.0f, 1e-6);
    // Clip -1..1 spans the target's width, and y is turned over because rows count downwards. Clip
    // (0, 0) on a 64 by 64 target is pixel (32, 32).
    const int px = static_cast<int>(std::lround((want.position.x + 1) * kW / 2));
    const int py = static_cast<int>(std::lround((1 - want.position.y) * kH / 2));
    // The edge probes reach 12 pixels from the centre, so this margin of 14 keeps each read inside
    // the image.
    ASSERT_TRUE(px >= 14 && px < int(kW) - 14 && py >= 14 && py < int(kH) - 14) << px << ", " << py;

    const int stride = OffsetsOf(info.layout).stride;
    std::vector<std::uint8_t> quad(static_cast<std::size_t>(stride) * 4);
    // Strip order: the second triangle reuses corners 1 and 2, so swapping rows here would leave
    // part of the quad undrawn.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k)
      Pack(info.layout, in,
           {centre.x + corners[k][0] * half, centre.y + corners[k][1] * half, centre.z, 1},
           quad.data() + k * stride);

    device->SetRenderTarget(0, targetSurface);
    // Also turns off the fog that the previous program's fixed-function draw left on.
    PlainStates();
    // Must come after c[68] is chosen for this program, and the whole set is sent again on each
    // turn of the loop.
    UploadRegisters(c);
    ClearVertexShader();
    ASSERT_EQ(SetVertexShaderById(id), D3D_OK);
    // The clear to zero alpha is what lets the edge probes tell background from quad. A failed
    // assertion in here leaves only the lambda, and the test carries on to its pixel checks.
    auto draw = [&] {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
      ASSERT_EQ(
          device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), static_cast<UINT>(stride)),
          D3D_OK);
    };
    // The show program spreads its clamped fog value over all four channels, so the reference is
    // spread the same way.
    const Vec4 fog{want.fog, want.fog, want.fog, want.fog};
    const Vec4* outputs[] = {&want.diffuse, &want.specular, &want.tex0, &want.tex1, &fog};
    const char* names[] = {"diffuse", "specular", "tex0", "tex1", "fog"};
    // The index is cast to Shown, so the order of `outputs` and `names` has to follow that enum
    // from Diffuse to Fog.
    for (int s = 0; s < 5; ++s) {
      Show(static_cast<Shown>(s));
      draw();
      const platform::Image img = ReadTarget();
      ExpectNear(Read(img, px, py), *outputs[s], names[s]);
      // Position does not depend on which output is shown, so the outline is probed once. With
      // edges at 9.6 pixels, 12 falls outside and 7 inside.
      if (s == 0) {
        // The quad's edges: 9.6 pixels either side of the centre.
        EXPECT_EQ(Read(img, px - 12, py).a, 0) << "left of the quad";
        const Rgba inside = Read(img, px - 7, py);
        EXPECT_NE(inside.r + inside.g + inside.b + inside.a, 0) << "inside, left";
        EXPECT_EQ(Read(img, px + 12, py).a, 0) << "right of the quad";
        EXPECT_EQ(Read(img, px, py - 12).a, 0) << "above the quad";
      }
    }

    // The fixed-function stage after it: texture x diffuse doubled, then the fog.
    device->SetPixelShader(nullptr);
    device->SetTexture(0, texture);
    // Doubling applies to colour alone; alpha is a plain product, which is why `lit` has no factor
    // of 2 in its last component.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, fogColour);
    draw();
    const float f = std::clamp(want.fog, 0.0f, 1.0f);
    // Channel 0, 1 or 2 selects red, green or blue by a shift of 16, 8 or 0; blue of the fog
    // colour is 0xC0 / 255, about 0.75. The doubled colour is clamped before the mix, as the stage
    // saturates before fog. A factor of 1 keeps the colour and 0 gives pure fog.
    auto mixFog = [&](float colour, int channel) {
      const float fogChannel = ((fogColour >> (16 - 8 * channel)) & 0xFF) / 255.0f;
      return fogChannel + (std::clamp(colour, 0.0f, 1.0f) - fogChannel) * f;
    };
    // Fog changes colour only, so alpha bypasses mixFog.
    const Vec4 lit{mixFog(2 * texel.x * want.diffuse.x, 0), mixFog(2 * texel.y * want.diffuse.y, 1),
                   mixFog(2 * texel.z * want.diffuse.z, 2), texel.w * want.diffuse.w};
    ExpectNear(Read(ReadTarget(), px, py), lit, "fixed-function stage", 4);
    // Puts stage 0 back to a single modulate with no texture before the next program is drawn.
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  }
}

using gltest::PassVertex;

// Adds a pass program that hands chosen colours and coordinates straight to a pixel program. It is
// given the fixture's `owned` list, the one StopShaders releases, so the tests let go only of the
// depth surface they fetch themselves.
class PixelShaderGlTest : public LibraryGlTest {
 protected:
  void SetUp() override {
    LibraryGlTest::SetUp();
    if (HasFatalFailure()) return;
    pass.Create(device, owned);
  }
  // Corners are in clip space: (-1, 1) to (0, -1) is the left half of the target. The vertex is
  // taken by value, and its colours and coordinates hold for the whole rectangle.
  void DrawRect(float x0, float y0, float x1, float y1, float z, PassVertex v) {
    pass.DrawRect(x0, y0, x1, y1, z, v);
  }
  IDirect3DTexture9* MakeTarget(D3DFORMAT format, DWORD usage, IDirect3DSurface9** level) {
    return pass.MakeTarget(format, usage, level, owned);
  }

  gltest::PassProgram pass;
};

TEST_F(PixelShaderGlTest, ShadowCombineOverADepthTexture) {
  // A depth texture cleared to 0.6: receivers at 0.4 are lit, at 0.8 shadowed.
  IDirect3DSurface9 *colour = nullptr, *depthLevel = nullptr;
  MakeTarget(D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, &colour);
  IDirect3DTexture9* depth = MakeTarget(D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, &depthLevel);
  IDirect3DSurface9* autoDepth = nullptr;
  device->GetDepthStencilSurface(&autoDepth);
  // The depth surface needs a colour target no larger than itself beside it, so a small one
  // replaces the test's target for the clear.
  device->SetRenderTarget(0, colour);
  device->SetDepthStencilSurface(depthLevel);
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.6f, 0);
  // The depth texture must stop being the depth buffer before it is sampled. Fetching the
  // automatic surface added a reference, which is dropped once the device has it again.
  device->SetDepthStencilSurface(autoDepth);
  autoDepth->Release();

  device->SetRenderTarget(0, targetSurface);
  PlainStates();
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  const std::uint32_t tex = 0xB0C08040, c0 = 0xE0A0C060, c1 = 0x40204060;
  device->SetTexture(0, Solid(tex));
  device->SetTexture(1, depth);
  SetPixelShaderById(0);
  // The third component of the last coordinate set is the receiver's depth: 0.4 lies in front of
  // the stored 0.6. The second rectangle changes only this to 0.8, so any difference between the
  // halves comes from the comparison.
  PassVertex v{0, 0, 0, 0, c0, c1, 0.5f, 0.5f, {0.3f, 0.5f, 0.4f, 1}};
  DrawRect(-1, 1, 0, -1, 0.5f, v);
  v.t1[2] = 0.8f;
  DrawRect(0, 1, 1, -1, 0.5f, v);
  const platform::Image img = ReadTarget();
  // The second argument is the lit share, 1 here and 0 for the other half; columns 16 and 48 are
  // the middles of the two halves.
  ExpectNear(Read(img, 16, 32), ShadowCombine(FromArgb(tex), 1, FromArgb(c0), FromArgb(c1)), "lit");
  ExpectNear(Read(img, 48, 32), ShadowCombine(FromArgb(tex), 0, FromArgb(c0), FromArgb(c1)),
             "shadowed");
  ClearPixelShader();
}

TEST_F(PixelShaderGlTest, NineTapFilterOverAColourTargetOfDepths) {
  // Depths 0.25 in the left half of a 16 x 16 float target, 1.0 in the right half.
  IDirect3DSurface9* level = nullptr;
  IDirect3DTexture9* depths = MakeTarget(D3DFMT_R16F, D3DUSAGE_RENDERTARGET, &level);
  device->SetRenderTarget(0, level);
  PlainStates();
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  PixelRect(0, 0, 8, 16, 0xFF400000);
  // The CPU's copy of the target: columns 0 to 7 hold 0x40 / 255, the rest 1. Rows are alike, so
  // the second coordinate is ignored.
  auto stored = [](float u, float) { return std::floor(u * 16) < 8 ? 0x40 / 255.0f : 1.0f; };

  Vec4 pc[30] = {};
  // Nine taps one texel apart, row by row: i = 0 is (-1/16, -1/16), i = 4 the centre and i = 8
  // (1/16, 1/16).
  for (int i = 0; i < 9; ++i) pc[3 + i] = {float(i % 3 - 1) / 16, float(i / 3 - 1) / 16, 0, 0};
  pc[29] = {16, 16, 0, 0};
  device->SetPixelShaderConstantF(0, &pc[0].x, 30);
  // Takes the float target off the output before it is read as a texture.
  device->SetRenderTarget(0, targetSurface);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  const std::uint32_t tex = 0xFF808080, c0 = 0xFFC0C0C0, c1 = 0x00000000;
  device->SetTexture(0, Solid(tex));
  device->SetTexture(1, depths);
  // With point sampling each tap reads one stored depth, as `stored` does. Linear filtering would
  // mix 0.25 and 1.0 into depths that neither half holds.
  for (DWORD s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
    device->SetSamplerState(1, static_cast<D3DSAMPLERSTATETYPE>(s), D3DTEXF_POINT);
  SetPixelShaderById(1);
  // Receivers at depth 0.5 straddling the edge at fractions 0.25 and 0.75 across and 0.3 down.
  const float us[2] = {0.5f + 0.25f / 16, 0.5f + 0.75f / 16};
  // Each half of the screen filters at one spot. For k = 0, u * 16 is 8.25, so the taps fall in
  // columns 7, 8 and 9, of which only 7 is nearer than 0.5; k = 1 reads the same columns with
  // fraction 0.75.
  for (int k = 0; k < 2; ++k) {
    PassVertex v{0, 0, 0, 0, c0, c1, 0.5f, 0.5f, {us[k], 0.5f + 0.3f / 16, 0.5f, 1}};
    DrawRect(k ? 0.0f : -1.0f, 1, k ? 1.0f : 0.0f, -1, 0.5f, v);
  }
  const platform::Image img = ReadTarget();
  for (int k = 0; k < 2; ++k) {
    const float lit = NineTapLitTerm({us[k], 0.5f + 0.3f / 16, 0.5f, 1}, pc, stored);
    // Demands a partly lit result, so that a filter returning only 0 or 1 could not match the
    // reference.
    EXPECT_GT(lit, 0.1f);
    EXPECT_LT(lit, 0.9f);
    ExpectNear(Read(img, k ? 48 : 16, 32),
               ShadowCombine(FromArgb(tex), lit, FromArgb(c0), FromArgb(c1)),
               k ? "fraction 0.75" : "fraction 0.25");
  }
  ClearPixelShader();
}

TEST_F(PixelShaderGlTest, CasterDepthWritesColourAndDepth) {
  IDirect3DSurface9 *colour = nullptr, *depthLevel = nullptr;
  MakeTarget(D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, &colour);
  MakeTarget(D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, &depthLevel);
  IDirect3DSurface9* autoDepth = nullptr;
  device->GetDepthStencilSurface(&autoDepth);
  device->SetRenderTarget(0, colour);
  device->SetDepthStencilSurface(depthLevel);
  PlainStates();
  // Has to follow PlainStates, which turns the depth test off.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // Depth starts at 1.0 so that a written depth of 1.0 still passes the less-or-equal test and its
  // colour is stored.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
  // Drawn at depth 0.9; the program writes the caster depth 0.3 where the texel is opaque
  // enough (alpha 0.78), 1.0 where it is not (alpha 0.2).
  SetPixelShaderById(2);
  PassVertex v{0, 0, 0, 0, 0xFFFFFFFF, 0, 0.5f, 0.5f, {0.3f, 0.3f, 0.3f, 0.3f}};
  device->SetTexture(0, Solid(0xC8FFFFFF));
  DrawRect(-1, 1, 0, -1, 0.9f, v);
  device->SetTexture(0, Solid(0x33FFFFFF));
  DrawRect(0, 1, 1, -1, 0.9f, v);
  ClearPixelShader();
  platform::Image img;
  ASSERT_TRUE(gl->ReadSurface(colour, &img));
  ExpectNear(Read(img, 4, 8), CasterDepthOutput(0xC8 / 255.0f, 0.3f).colour, "opaque caster");
  ExpectNear(Read(img, 12, 8), CasterDepthOutput(0x33 / 255.0f, 0.3f).colour, "clear texel");
  // A plain quad at depth 0.5 stays behind the written 0.3 and covers the 1.0.
  device->SetVertexShader(nullptr);
  ClearVertexShader();
  device->SetTexture(0, nullptr);
  PixelRect(0, 0, 16, 16, 0xFF00FF00, 0.5f);
  ASSERT_TRUE(gl->ReadSurface(colour, &img));
  // Red 77 is 0.3 * 255 rounded, the caster's own colour; the green quad would have left 0 here.
  EXPECT_NEAR(img.Pixel(4, 8)[0], 77, 3);
  EXPECT_EQ(img.Pixel(12, 8)[1], 255);
  device->SetDepthStencilSurface(autoDepth);
  autoDepth->Release();
}

// The whole shadow path in both forms: a caster quad in the upper half of the light's view
// is drawn into the battle target, and a receiver plane behind it, seen through the same
// projection, is dark exactly there.
TEST_F(LibraryGlTest, ACasterQuadShadowsAReceiverPlaneInBothForms) {
  for (std::uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE("render-target form " + std::to_string(mode));
    // Form 0 keeps the shadow map in a depth texture, form 1 in a float colour target. The loop
    // ends on form 1, which leaves both globals at their initial values.
    g_mode = mode;
    g_format = mode ? D3DFMT_R16F : D3DFMT_D16;
    ASSERT_EQ(CreateRenderTargets(3, 0), 1);
    ViewTransform light{};
    light.view = MatrixIdentity();
    light.projection = MatrixScaling(1, 1, 0.5f);
    light.projection.m[3][2] = 0.25f;
    light.viewProjection = MatrixMultiply(light.view, light.projection);
    Vec4 identity[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // World space equals vertex space in this test. An identity is its own transpose, so it can be
    // uploaded as it stands.
    device->SetVertexShaderConstantF(30, &identity[0].x, 4);
    IDirect3DTexture9* white = Solid(0xFFFFFFFF);
    // 24 bytes with the colour at 12 and the coordinates at 16, the same arrangement as L1 in
    // OffsetsOf.
    struct V {
      float x, y, z;
      std::uint32_t colour;
      float u, v;
    };
    auto quad = [](float x0, float y0, float x1, float y1, float z, std::uint32_t colour, V* out) {
      const float xy[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
      for (int k = 0; k < 4; ++k) out[k] = {xy[k][0], xy[k][1], z, colour, 0.5f, 0.5f};
    };

    // The casters' pass: world z 0 is light depth 0.25.
    PlainStates();
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    BeginRenderTargetPass(0);
    ASSERT_TRUE(IsRenderTargetTextureActive());
    UploadViewShaderConstants(&light);
    device->SetTexture(0, white);
    device->SetTexture(1, nullptr);
    // The depth form draws with no pixel program, while the colour form needs program 2 to write
    // the depth as a colour.
    SetVertexShaderById(mode ? 5 : 4);
    if (mode) SetPixelShaderById(2);
    V caster[4];
    quad(-0.25f, 0.5f, 0.25f, 0.0f, 0.0f, 0xFFFFFFFF, caster);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, caster, sizeof(V)), D3D_OK);
    ClearPixelShader();
    EndRenderTargetPass();

    // The receivers: c14-c17 from the light and the target's texture matrix.
    Mat4 rows =
        MatrixTranspose(MatrixMultiply(light.viewProjection, *GetRenderTargetTextureMatrix(0)));
    // Takes a world position to the light's clip space and on to shadow map coordinates, one row
    // to a register.
    device->SetVertexShaderConstantF(14, &rows.m[0][0], 4);
    if (mode) {
      // The register layout of the nine-tap test, with steps of 1/1024 and a size of 1024.
      Vec4 pc[30] = {};
      for (int i = 0; i < 9; ++i)
        pc[3 + i] = {float(i % 3 - 1) / 1024, float(i / 3 - 1) / 1024, 0, 0};
      pc[29] = {1024, 1024, 0, 0};
      device->SetPixelShaderConstantF(0, &pc[0].x, 30);
    }
    SelectRenderTargetTexture(0);
    BindRenderTargetTexture(1);
    UploadViewShaderConstants(&light);  // the camera looks the way the light does
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f}, fade[4] = {0, 0, 0, 0};
    device->SetVertexShaderConstantF(24, ambient, 1);
    device->SetVertexShaderConstantF(25, fade, 1);
    SetShaderFogConstant(0.05f, 1 / 255.0f, 255.0f, 0.0f);  // f = 1: nothing faded
    PlainStates();
    SetVertexShaderById(1);
    // The form doubles as the program number: 0 compares against a depth texture, 1 filters nine
    // taps of stored depths.
    SetPixelShaderById(mode);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    V plane[4];
    // World z 1 becomes light depth 0.5 * 1 + 0.25 = 0.75, behind the caster's 0.25, and the plane
    // fills the screen.
    quad(-1, 1, 1, -1, 1.0f, 0xFFFFFFFF, plane);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plane, sizeof(V)), D3D_OK);
    ClearPixelShader();
    ClearVertexShader();
    device->SetTexture(1, nullptr);

    // Lit: base 0.5 doubled; in the shadow: the base alone. The caster covers x in
    // [-0.25, 0.25] and y in [0, 0.5]: pixels 24..40 across, rows 16..32.
    const platform::Image img = Frame();
    // Both probes lie at least 4 pixels inside the shadow, well clear of the filter's soft edge.
    EXPECT_NEAR(img.Pixel(32, 24)[0], 128, 3) << "under the caster";
    EXPECT_NEAR(img.Pixel(28, 20)[1], 128, 3) << "under the caster";
    EXPECT_NEAR(img.Pixel(32, 40)[0], 255, 3) << "below it";
    EXPECT_NEAR(img.Pixel(16, 24)[0], 255, 3) << "left of it";
    EXPECT_NEAR(img.Pixel(48, 24)[0], 255, 3) << "right of it";
    EXPECT_NEAR(img.Pixel(32, 8)[0], 255, 3) << "above it";
    // Frees this form's targets before the next turn creates the other kind; the texture was taken
    // off stage 1 above.
    ReleaseRenderTargets();
  }
}

}  // namespace
