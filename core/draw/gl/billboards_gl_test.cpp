// Billboards on OpenGL: the five blend modes over a known background, nearer buckets drawn
// over farther ones, and the billboard vertex program held against its reference maths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/app_view.h"
#include "core/draw/billboards.h"
#include "core/draw/gl/quad_reference.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_sets.h"
#include "core/game_memory.h"
#include "platform/d3d9/shader_registry.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace {

using gltest::Interpolate;
using gltest::kH;
using gltest::kW;
using gltest::Rgba;
using gltest::ScreenPoint;
using gltest::ToScreen;

// Draws billboards through the real bucket and shader code on an OpenGL-backed device, then reads
// pixels back and compares them with values worked out on the CPU. The fixture sets up one white
// texture, a bucket table in its own arena and identity transforms, so an item's position is its
// clip position and its colour reaches the blend stage unchanged. Two tests insert items into
// buckets, draw the table and read the frame. The third draws a single item into a texture with
// pixel shaders that expose the vertex program's outputs, and checks them against the reference
// function.
constexpr std::uint32_t kBackground = 0xFF64788Cu;  // 100, 120, 140

Rgba Read(const platform::Image& img, int x, int y) {
  const std::uint8_t* p = img.Pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Pixel column or row of a clip coordinate.
int PixelX(float x) { return static_cast<int>((x + 1) * kW / 2); }
// Rows run downwards while clip y runs upwards, hence the subtraction: y = 1 gives row 0 and y = 0
// gives kH / 2.
int PixelY(float y) { return static_cast<int>((1 - y) * kH / 2); }

class BillboardsGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be tested
    // here before device is used.
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    PublishAppView(&app);
    CreateVertexDeclarations(device);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_TRUE(arena.Create(1 << 16, 0));
    ASSERT_EQ(CreateDepthBuckets(&arena.pool, &table, 8), 1);
    white = SolidTexture(D3DFMT_A8R8G8B8, {0xFF, 0xFF, 0xFF, 0xFF});
    // The frame list is the single member white, and set in turn points at the member entry, so
    // both pointers stay good for the fixture's lifetime.
    entry.frames = &white;
    set.entries = &entry;
    set.entriesUsed = 1;
    // No index is -1, so the set starts with nothing marked as bound.
    set.boundGroup = set.boundFrame = -1;
    // Identity view and view-projection: clip space is world space and facing quads stand
    // square to the screen.
    view.view = MatrixIdentity();
    const Mat4 identity = MatrixIdentity();
    // The identity equals its transpose, so it can be uploaded as it is; the reference test has to
    // transpose its matrices first.
    device->SetVertexShaderConstantF(kRegViewProjection, &identity.m[0][0], 4);
    // Without a depth test, the order of drawing alone decides which sprite ends on top.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // Texture times diffuse: the texture is white, so the product is the item's own colour and
    // alpha.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
  }
  void TearDown() override {
    if (device) {
      // Checked while the device is still alive, since the base TearDown comes last.
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      // Shader, stream and texture are unbound before the objects behind them are released.
      device->SetPixelShader(nullptr);
      device->SetStreamSource(0, nullptr, 0, 0);
      device->SetTexture(0, nullptr);
    }
    ReleaseDepthBuckets(&arena.pool, &table);
    // The global may still hold the address of this fixture's set, which dies with the test; a
    // later test must not compare against it.
    g_LastTextureSet = nullptr;
    if (white) white->Release();
    ReleaseShaderLibrary();
    if (device) ReleaseVertexDeclarations(device);
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }

  // A camera-facing quad centred at clip (x, y).
  BillboardItem Facing(float x, float y, float size, std::uint32_t blendMode,
                       std::uint32_t colour) {
    // leftU and topV stay 0 from the initialiser, so with the far edges at 1 the quad shows the
    // whole texture.
    BillboardItem item{};
    item.kind = kBillboardFacing;
    item.blendMode = blendMode;
    item.colour = colour;
    item.width = item.height = size;
    item.rightU = item.bottomV = 1;
    item.position = {x, y, 0.5f, 1};
    AttachBillboardBuffer(nullptr, &item, 1);
    return item;
  }
  void Draw() { DrawDepthBuckets(0, &table, &set, &view, 0); }

  AppView app;
  HeapArena arena;
  DepthBucketTable table{};
  IDirect3DTexture9* white = nullptr;
  TextureSetGroupEntry entry{};
  TextureSet set{};
  ViewTransform view{};
};

// Each mode blends half-transparent (80, 40, 20) over (100, 120, 140) by its own equation; an
// item of alpha 0 fails the alpha test even under the additive mode.
TEST_F(BillboardsGl, EachBlendModeCombinesTheSpriteWithTheBackgroundByItsEquation) {
  // Alpha 0x80 is 128, and the colour bytes 0x50, 0x28, 0x14 are 80, 40, 20.
  const std::uint32_t colour = 0x80502814u;
  BillboardItem items[6];
  for (std::uint32_t m = 0; m < 5; ++m) {
    // Centres run from -0.8 to 0.8 in steps of 0.4 and each sprite is 0.3 wide, which leaves gaps
    // of 0.1. The first gap spans -0.65 to -0.55, so the read at -0.6 must show background.
    items[m] = Facing(-0.8f + 0.4f * static_cast<float>(m), 0.5f, 0.3f, m, colour);
    InsertIntoDepthBucket(&table, &items[m], 0.5f);
  }
  // Mode 2 adds the colour without looking at alpha, so if the alpha test let this item through,
  // the pixel would be 180, 160, 160 instead of the background.
  items[5] = Facing(0.0f, -0.5f, 0.3f, 2, colour & 0x00FFFFFFu);
  InsertIntoDepthBucket(&table, &items[5], 0.5f);
  Draw();

  const platform::Image img = Frame();
  const float a = 128 / 255.0f;
  const float source[3] = {80, 40, 20}, back[3] = {100, 120, 140};
  for (int m = 0; m < 5; ++m) {
    SCOPED_TRACE("mode " + std::to_string(m));
    int want[3];
    for (int ch = 0; ch < 3; ++ch) {
      const float s = source[ch], d = back[ch];
      // For red, s = 80, d = 100 and a is about 0.502, so the five modes give 90, 140, 180, 60 and
      // 20 after rounding.
      const float blended[5] = {s * a + d * (1 - a), s * a + d, s + d, d - s * a, d - s};
      want[ch] = static_cast<int>(std::lround(std::clamp(blended[m], 0.0f, 255.0f)));
    }
    const Rgba got = Read(img, PixelX(-0.8f + 0.4f * static_cast<float>(m)), PixelY(0.5f));
    // The tolerance of 3 leaves room for rounding to 8 bits along the way.
    EXPECT_NEAR(got.r, want[0], 3);
    EXPECT_NEAR(got.g, want[1], 3);
    EXPECT_NEAR(got.b, want[2], 3);
  }
  EXPECT_RGB(Read(img, PixelX(0), PixelY(-0.5f)), 100, 120, 140);
  EXPECT_RGB(Read(img, PixelX(-0.6f), PixelY(0.5f)), 100, 120, 140);  // between two sprites
}

// A far red square under a near green one, whatever the order of insertion; inside one
// bucket the head draws first and the first item behind it last, so B lies over C over A.
TEST_F(BillboardsGl, NearerBucketsDrawOverFartherOnesAndABucketInItsListOrder) {
  // The near square spans x from -0.7 to -0.3 and the far one from -0.9 to -0.1, so -0.5 lies in
  // both and -0.8 in the far one alone. The near item goes in first, so insertion order cannot by
  // itself account for green on top.
  BillboardItem near = Facing(-0.5f, 0, 0.4f, 0, 0xFF00FF00u);
  BillboardItem far = Facing(-0.5f, 0, 0.8f, 0, 0xFFFF0000u);
  InsertIntoDepthBucket(&table, &near, 0.1f);
  InsertIntoDepthBucket(&table, &far, 0.9f);
  // A spans 0 to 0.6, B 0.2 to 0.8 and C 0.4 to 1.0. So 0.1 lies in A alone, 0.9 in C alone, and
  // 0.5 in all three, where yellow means that B was drawn last.
  BillboardItem a = Facing(0.3f, 0, 0.6f, 0, 0xFF0000FFu);
  BillboardItem b = Facing(0.5f, 0, 0.6f, 0, 0xFFFFFF00u);
  BillboardItem c = Facing(0.7f, 0, 0.6f, 0, 0xFFFFFFFFu);
  for (BillboardItem* item : {&a, &b, &c}) InsertIntoDepthBucket(&table, item, 0.5f);
  Draw();

  const platform::Image img = Frame();
  EXPECT_RGB(Read(img, PixelX(-0.5f), PixelY(0)), 0, 255, 0);
  EXPECT_RGB(Read(img, PixelX(-0.8f), PixelY(0)), 255, 0, 0);
  EXPECT_RGB(Read(img, PixelX(0.1f), PixelY(0)), 0, 0, 255);    // A alone
  EXPECT_RGB(Read(img, PixelX(0.5f), PixelY(0)), 255, 255, 0);  // B over A and C
  EXPECT_RGB(Read(img, PixelX(0.9f), PixelY(0)), 255, 255, 255);
  EXPECT_RGB(Read(img, PixelX(-0.5f), PixelY(0.6f)), 100, 120, 140);
}

// A free quad, turned, stretched and moved, under a view-projection of its own: the program's
// colour and texture coordinate match the reference interpolated between its corners, and
// the quad covers what the reference's corners enclose.
TEST_F(BillboardsGl, VertexProgramMatchesItsReference) {
  // Each shader copies one input straight to the colour, which makes a vertex output readable as a
  // pixel; the constant one serves the coverage check.
  const char* kShows[][2] = {{"test.billboard.show_diffuse", "oColor = vDiffuse;"},
                             {"test.billboard.show_tex0", "oColor = vTex0;"},
                             {"test.billboard.show_one", "oColor = vec4(1.0);"}};
  IDirect3DPixelShader9* shows[3] = {};
  for (int i = 0; i < 3; ++i) {
    // The byte code below is made from this same name, so the program is registered before the
    // shader is created.
    platform::d3d9::RegisterShaderProgram(
        {kShows[i][0], platform::d3d9::ShaderKind::Pixel, D3DPS_VERSION(2, 0),
         std::string("in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec4 vTex0;\nin vec4 vTex1;\n"
                     "out vec4 oColor;\nvoid main() { ") +
             kShows[i][1] + " }\n"});
    ASSERT_EQ(device->CreatePixelShader(
                  platform::d3d9::MakeShaderByteCode(D3DPS_VERSION(2, 0), kShows[i][0]).data(),
                  &shows[i]),
              D3D_OK);
  }

  // Mirrors the vertex constants for the reference function: view-projection in registers 10 to 13
  // and world in 30 to 33, hence 34 entries. The device gets the first from here, but the world
  // matrix through the item.
  Vec4 c[34] = {};
  Mat4 world = MatrixMultiply(MatrixScaling(1.3f, 0.8f, 1), MatrixRotationZ(0.4f));
  world.m[3][0] = 0.1f;
  world.m[3][1] = -0.05f;
  world.m[3][2] = 0.2f;
  Mat4 viewProjection = MatrixScaling(0.9f, 1.1f, 0.5f);
  viewProjection.m[3][0] = -0.08f;
  viewProjection.m[3][1] = 0.06f;
  viewProjection.m[3][2] = 0.25f;
  // Matrices here keep their translation in the fourth row. Transposed, each register holds one
  // column, so a dot product with the position yields one output component.
  const Mat4 vt = MatrixTranspose(viewProjection), wt = MatrixTranspose(world);
  std::memcpy(&c[10], &vt, sizeof vt);
  std::memcpy(&c[30], &wt, sizeof wt);
  device->SetVertexShaderConstantF(kRegViewProjection, &c[10].x, 4);

  BillboardItem item{};
  item.kind = kBillboardFree;
  item.colour = 0xC0A06040u;
  item.width = 0.9f;
  item.height = 0.6f;
  // Four different edges, so a swapped or mirrored coordinate would show up in the comparison.
  item.leftU = 0.1f;
  item.topV = 0.2f;
  item.rightU = 0.7f;
  item.bottomV = 0.9f;
  item.matrix = world;
  AttachBillboardBuffer(nullptr, &item, 1);

  // The corners as the quad writes them; the two texture coordinates read as (u, v, 0, 1).
  const float hw = item.width / 2, hh = item.height / 2;
  // The order is top left, top right, bottom left, bottom right; tex, screen and outputs use the
  // same index k.
  const Vec4 corners[4] = {{-hw, hh, 0, 1}, {hw, hh, 0, 1}, {-hw, -hh, 0, 1}, {hw, -hh, 0, 1}};
  const Vec4 tex[4] = {{item.leftU, item.topV, 0, 1},
                       {item.rightU, item.topV, 0, 1},
                       {item.leftU, item.bottomV, 0, 1},
                       {item.rightU, item.bottomV, 0, 1}};
  const Vec4 colour{0xA0 / 255.0f, 0x60 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f};
  ScreenPoint screen[4];
  Vec4 outputs[2][4];
  float cx = 0, cy = 0;
  for (int k = 0; k < 4; ++k) {
    const shader_maths::VertexOutput out = RunBillboardVertexShader(corners[k], colour, tex[k], c);
    // With w at 1 there is no perspective, so outputs may be interpolated linearly in screen
    // space.
    ASSERT_NEAR(out.position.w, 1.0f, 1e-6f);
    screen[k] = ToScreen(out.position);
    outputs[0][k] = out.diffuse;
    outputs[1][k] = out.tex0;
    // The mean of the four corners is the quad's centre, from which the sample points below are
    // measured.
    cx += screen[k].x / 4;
    cy += screen[k].y / 4;
  }

  // Alpha is read from a target that keeps it.
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  target->GetSurfaceLevel(0, &surface);
  device->SetRenderTarget(0, surface);
  auto draw = [&](IDirect3DPixelShader9* ps) {
    // Clears alpha to 0 as well, so a pixel the quad misses reads 0 in the coverage check.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    BeginBillboardPass(0);
    // These overrides follow BeginBillboardPass so that its own state cannot undo them. Blending
    // off stores the shader's output unmixed, and the alpha test off keeps pixels whose alpha is
    // low.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetPixelShader(ps);
    BillboardBatch batch{};
    batch.textureSet = &set;
    batch.blendMode = 0;
    DrawBillboardItem(&item, &batch);
    platform::Image img;
    EXPECT_TRUE(gl->ReadSurface(surface, &img));
    return img;
  };
  const char* names[2] = {"diffuse", "tex0"};
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(names[s]);
    const platform::Image img = draw(shows[s]);
    // The centre and half-way towards each corner, off the diagonal.
    for (int k = -1; k < 4; ++k) {
      // k = -1 is the centre, moved two pixels left and one down to stay clear of the edge the two
      // triangles share.
      const float x = k < 0 ? cx - 2 : cx + (screen[k].x - cx) * 0.5f;
      const float y = k < 0 ? cy + 1 : cy + (screen[k].y - cy) * 0.5f;
      // The reference is evaluated at the same whole pixel coordinates that are read from the
      // image, not at the unrounded point.
      const int px = static_cast<int>(x), py = static_cast<int>(y);
      Vec4 want{};
      ASSERT_TRUE(
          Interpolate(screen, outputs[s], static_cast<float>(px), static_cast<float>(py), &want))
          << px << ", " << py;
      const Rgba got = Read(img, px, py);
      // Scales to a byte as the target stores it: the texture coordinate at the quad's centre,
      // (0.4, 0.55, 0, 1), becomes 102, 140, 0, 255.
      auto b = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
      EXPECT_NEAR(got.r, b(want.x), 3) << px << ", " << py;
      EXPECT_NEAR(got.g, b(want.y), 3) << px << ", " << py;
      EXPECT_NEAR(got.b, b(want.z), 3) << px << ", " << py;
      EXPECT_NEAR(got.a, b(want.w), 3) << px << ", " << py;
    }
  }
  const platform::Image img = draw(shows[2]);
  for (int k = 0; k < 4; ++k) {
    // t is the fraction of the way from centre to corner: 0.8 lies inside the quad and must read
    // the shader's alpha of 1, while 1.25 lies past the corner and must keep the cleared 0.
    auto at = [&](float t) {
      return Read(img, static_cast<int>(cx + (screen[k].x - cx) * t),
                  static_cast<int>(cy + (screen[k].y - cy) * t))
          .a;
    };
    EXPECT_EQ(at(0.8f), 255) << "inside towards corner " << k;
    EXPECT_EQ(at(1.25f), 0) << "beyond corner " << k;
  }
  device->SetPixelShader(nullptr);
  for (IDirect3DPixelShader9* ps : shows) ps->Release();
  // The back buffer is bound again before the texture's surface is released, so the device does
  // not go on with the test's target. GetBackBuffer adds a reference, which is dropped once the
  // buffer is bound.
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  device->SetRenderTarget(0, back);
  back->Release();
  surface->Release();
  target->Release();
}

}  // namespace
