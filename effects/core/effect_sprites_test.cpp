/*
 * Exercises effect sprites by filling a record with InitEffectSprite, changing a few fields and
 * calling the draw callbacks directly. Results are read back from three places: the record itself,
 * the bytes left in the quad buffers, and the device state recorded with each draw. Whether a
 * sprite passed its visibility tests shows in g_drawn, which the fixture's draw hook fills and the
 * tests clear before each count. Cameras, fog and battle flags are globals, so a test sets them
 * before it draws.
 */
#include "effects/core/effect_sprites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/state/battle_session.h"
#include "effects/core/effects_test_fixture.h"
#include "platform/d3d9/resources.h"
#include "platform/d3dx/d3dx9math.h"

namespace effects_testing {
namespace {

using camera_testing::ExpectMatrixNear;

// Copies the first four vertices, so the result stays valid when a later draw refills the buffer.
// Call it right after the draw of interest. In this file's quads the order is top left, bottom
// left, top right, bottom right.
std::vector<EffectWorldVertex> WorldQuad() {
  const auto& bytes =
      static_cast<platform::d3d9::VertexBuffer*>(GetEffectWorldQuadBuffer())->Bytes();
  std::vector<EffectWorldVertex> v(4);
  std::memcpy(v.data(), bytes.data(), 4 * sizeof(EffectWorldVertex));
  return v;
}

std::vector<EffectScreenVertex> ScreenQuad() {
  const auto& bytes =
      static_cast<platform::d3d9::VertexBuffer*>(GetEffectScreenQuadBuffer())->Bytes();
  std::vector<EffectScreenVertex> v(4);
  std::memcpy(v.data(), bytes.data(), 4 * sizeof(EffectScreenVertex));
  return v;
}

// A plain byte copy works because both types hold sixteen floats row by row, with the translation
// in the last row.
Mat4 FromD3dx(const D3DXMATRIX& m) {
  Mat4 out;
  std::memcpy(out.m, &m, sizeof(out.m));
  return out;
}

class EffectSprites : public EffectsTest {
 protected:
  // The battle flags are global, and a split-screen value left behind would halve and shift the
  // screen sprites of later tests.
  void TearDown() override {
    g_BattleFlags = 0;
    EffectsTest::TearDown();
  }
  // Zeroed for each test, since the test framework builds a new fixture object every time.
  EffectObject sprite{};
};

TEST_F(EffectSprites, SetUpFillsTheCommonFieldsAndLeavesTheWorkArea) {
  // A marker outside what the set-up writes; it must still be there after the call.
  sprite.work[3].u = 77;
  InitEffectSprite(&sprite, {1, 2, 3, 4}, 20, 10, 12, 100);
  EXPECT_EQ(sprite.age, 1u);
  EXPECT_EQ(sprite.blendKind, 1u);
  EXPECT_EQ(sprite.rotationMode, 2u);
  EXPECT_EQ(sprite.viewFilter, 8u);
  EXPECT_EQ(sprite.flags, 0u);
  EXPECT_EQ(sprite.alpha, 100u);
  EXPECT_EQ(sprite.draw, &DrawEffectSprite3D);
  EXPECT_EQ(sprite.update, nullptr);
  EXPECT_EQ(sprite.work[3].u, 77u);
  // Width 20 and height 10 give corners at -10..10 and -5..5. Corner 1 has the positive y because
  // y grows downward.
  EXPECT_EQ(sprite.corners[0].x, -10.0f);
  EXPECT_EQ(sprite.corners[1].y, 5.0f);
  EXPECT_EQ(sprite.corners[3].w, 1.0f);
  EXPECT_EQ(sprite.scale.w, 1.0f);
  // Cell 12: frames 0..16 of 64 x 32 in a 256-square image.
  EXPECT_EQ(sprite.endFrame, 16u);
  EXPECT_EQ(sprite.cellWidth, 64u);
  EXPECT_EQ(sprite.cellHeight, 32u);
  // The indices are vertex set, parity, vertex and channel. The two checks take opposite ends of
  // the array, so a set-up that filled just one block would fail.
  EXPECT_EQ(sprite.blocks[1][1].colour[2][3], 100u);
  EXPECT_EQ(sprite.blocks[0][0].colour[0][0], 128u);

  // Kept as the game has it: 256 lands in the byte as 0; above 256 the colours carry alpha.
  InitEffectSprite(&sprite, {}, 1, 1, 0, 256);
  EXPECT_EQ(sprite.alpha, 0u);
  EXPECT_EQ(sprite.flags, 0u);
  InitEffectSprite(&sprite, {}, 1, 1, 0, 300);
  EXPECT_EQ(sprite.alpha, 0u);
  EXPECT_EQ(sprite.flags, kEffectVertexAlpha);
  // Ids 46 and up are untextured, one frame over the texture.
  InitEffectSprite(&sprite, {}, 1, 1, 46, 128);
  EXPECT_EQ(sprite.blocks[0][0].texture, nullptr);
  EXPECT_EQ(sprite.cellWidth, 512u);
  EXPECT_EQ(sprite.textureWidth, 512u);
}

TEST_F(EffectSprites, FramesStepByTheirDelayAndWrapToTheFirst) {
  InitEffectSprite(&sprite, {}, 1, 1, 18, 128);  // frames 8..12
  sprite.frameDelay = 2;
  std::vector<int> frames, wraps;
  for (int tick = 0; tick < 13; ++tick) {
    wraps.push_back(StepEffectSpriteFrame(&sprite));
    frames.push_back(sprite.frame);
  }
  // A delay of 2 holds a frame for three calls. Frame 8 appears only twice at first because the
  // value is noted after the step. The end frame 12 is exclusive, so four frames of three calls
  // wrap on the twelfth call, index 11.
  EXPECT_EQ(frames, (std::vector<int>{8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 8, 8}));
  EXPECT_EQ(wraps, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  // A cell of one frame wraps on every call and stays.
  InitEffectSprite(&sprite, {}, 1, 1, 4, 128);
  EXPECT_EQ(StepEffectSpriteFrame(&sprite), 1);
  EXPECT_EQ(sprite.frame, 1u);
}

TEST_F(EffectSprites, FrameCoordinatesFollowTheCellGrid) {
  // 512 wide with 64-pixel cells: 8 columns, frame 9 is column 1 of row 1.
  InitEffectSprite(&sprite, {}, 1, 1, 41, 128);
  // Only the cell size is replaced; the texture stays 512 x 256, which is why one cell is 1/8
  // across but 1/4 down.
  sprite.cellWidth = sprite.cellHeight = 64;
  sprite.frame = 9;
  SetEffectSpriteFrameUV(&sprite);
  // The inset keeps filtering from reaching into neighbouring cells: a whole texel across the 512
  // width and half a texel down the 256 height.
  constexpr float e = 1.0f / 512;
  EXPECT_FLOAT_EQ(sprite.uv[0][0], 1.0f / 8 + e);
  EXPECT_FLOAT_EQ(sprite.uv[0][1], 1.0f / 4 + e);
  EXPECT_FLOAT_EQ(sprite.uv[3][0], 2.0f / 8 - e);
  EXPECT_FLOAT_EQ(sprite.uv[3][1], 2.0f / 4 - e);
  // A frame past the rows stays on the last row; a cell without a size is one frame.
  sprite.frame = 200;
  SetEffectSpriteFrameUV(&sprite);
  EXPECT_FLOAT_EQ(sprite.uv[1][1], 1.0f - e);
  InitEffectSprite(&sprite, {}, 1, 1, 40, 128);
  EXPECT_EQ(sprite.cellWidth, 0u);
  SetEffectSpriteFrameUV(&sprite);
  EXPECT_FLOAT_EQ(sprite.uv[3][0], 1.0f - e);
}

TEST_F(EffectSprites, AViewFilterDrawsInItsCameraOnlyAndEightInEveryView) {
  // Every camera gets a view that contains the sprite, leaving the filter as the sole reason for a
  // missing draw.
  for (int camera : {0, 1, 2, 3, 4, 5}) LookAlongZ(camera);
  for (int filter : {3, 8}) {
    for (int camera : {0, 1, 2, 3, 4, 5}) {
      g_CurrentCameraIndex = camera;
      InitEffectSprite(&sprite, {0, 0, 1000, 1}, 10, 10, 46, 128);
      // Has to follow InitEffectSprite, which puts the filter back to 8.
      sprite.viewFilter = static_cast<std::uint8_t>(filter);
      g_drawn.clear();
      DrawEffectSprite3D(&sprite, 0);
      DrawEffectSpriteBillboard(&sprite, 0);
      DrawEffectSpriteNoDepth(&sprite, 0);
      DrawEffectSpriteScreen(&sprite, 0);
      // Each of the four callbacks reports one draw. Filter 3 therefore gives 4 with camera 3 and
      // 0 with the other five, while filter 8 gives 4 throughout.
      EXPECT_EQ(g_drawn.size(), filter == 8 || camera == 3 ? 4u : 0u)
          << "filter " << filter << " camera " << camera;
    }
  }
}

TEST_F(EffectSprites, TheBoxTestTakesTheFarFaceAndRejectsMinusZero) {
  // Identity with a negative zero in its translation's z, so that a point of negative zeros
  // lands on clip z = -0.
  g_CameraCullMatrices[0] = MatrixIdentity();
  // A sum is -0 only when all its terms are -0. With the usual +0 here, the point of negative
  // zeros would come out as +0 and count as inside.
  g_CameraCullMatrices[0].m[3][2] = -0.0f;
  struct Case {
    Vec4 point;
    int code;
  } cases[] = {{{0, 0, 1, 1}, 0},        {{-0.0f, -0.0f, -0.0f, 1}, 16}, {{0, 0, 0, 1}, 0},
               {{0, 0, 1.001f, 1}, 32},  {{-1, 1, 0.5f, 1}, 0},          {{-1.01f, 0, 0.5f, 1}, 1},
               {{1.01f, 0, 0.5f, 1}, 2}, {{0, -1.01f, 0.5f, 1}, 4},      {{0, 1.01f, 0.5f, 1}, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetClipOutcode(c.point), c.code) << c.point.x << " " << c.point.y << " " << c.point.z;
    InitEffectSprite(&sprite, c.point, 1, 1, 46, 128);
    g_drawn.clear();
    // Only the centre counts: at x = 1.01 a quad of width 1 still reaches back to 0.51, yet it is
    // not drawn.
    DrawEffectSprite3D(&sprite, 0);
    EXPECT_EQ(g_drawn.size(), c.code ? 0u : 1u);
  }
  // The guard-band sprites skip the box and test x and y within 3 of the view.
  InitEffectSprite(&sprite, {2.5f, 0, 0.5f, 1}, 1, 1, 46, 128);
  // With view and projection both identity, world coordinates are clip coordinates with w = 1. An
  // x of 2.5 then fails the box but lies within the band's limit of 3.
  g_CameraViews[0] = MatrixIdentity();
  g_CameraProjections[0] = MatrixIdentity();
  sprite.flags |= kEffectGuardBandTest;
  g_drawn.clear();
  DrawEffectSprite3D(&sprite, 0);
  EXPECT_EQ(g_drawn.size(), 1u);
  EXPECT_TRUE(IsOutsideGuardBand(0, {3.5f, 0, 0.5f, 1}));
  EXPECT_TRUE(IsOutsideGuardBand(0, {0, 0, 1.5f, 1}));
  // The limits themselves, 3 in x and y and 1 in z, still count as inside.
  EXPECT_FALSE(IsOutsideGuardBand(0, {-3, 3, 1, 1}));
}

TEST_F(EffectSprites, CamerasTwoAndThreeDrawTheSecondVertexSet) {
  for (int camera : {0, 2, 3}) LookAlongZ(camera);
  InitEffectSprite(&sprite, {0, 0, 1000, 1}, 10, 10, 46, 128);
  for (int parity : {0, 1}) {
    // Both parities get the same marker, so the colour read back tells the vertex set alone: 10
    // for the first, 20 for the second.
    sprite.blocks[0][parity].colour[0][0] = 10;
    sprite.blocks[1][parity].colour[0][0] = 20;
  }
  for (int camera : {0, 2, 3}) {
    g_CurrentCameraIndex = camera;
    DrawEffectSprite3D(&sprite, 1);
    EXPECT_EQ(WorldQuad()[0].colour >> 16 & 0xFF, camera == 0 ? 10u : 20u) << camera;
  }
  // Colours set through SetEffectSpriteColor look alike in every view.
  SetEffectSpriteColor(&sprite, 1, 2, 3, 64);
  for (int camera : {0, 2}) {
    g_CurrentCameraIndex = camera;
    DrawEffectSprite3D(&sprite, 0);
    // The packed order is alpha, red, green, blue: alpha 64 is 0x40, followed by 01, 02 and 03.
    EXPECT_EQ(WorldQuad()[3].colour, 0x40010203u) << camera;
  }
}

TEST_F(EffectSprites, ScreenSpritesInSplitScreenAreHalfHeightAndShiftedTowardTheirView) {
  // A quarter of this height, 112, is the shift in split screen. The 100-high sprite at y = 200
  // shrinks to 50, so camera 1 draws it from 63 to 113 and camera 2 from 287 to 337. Its width is
  // unchanged. An event scene or a starting duel switches this off even when the split flag is
  // set.
  app.backBufferHeight = 448;
  InitEffectSprite(&sprite, {320, 200, 0, 1}, 40, 100, 46, 128);
  sprite.draw = DrawEffectSpriteScreen;
  struct Case {
    std::uint32_t flags;
    int camera;
    float top, bottom;
  } cases[] = {{0, 0, 150, 250},
               {BATTLE_SPLIT_SCREEN, 1, 200 - 112 - 25, 200 - 112 + 25},
               {BATTLE_SPLIT_SCREEN, 2, 200 + 112 - 25, 200 + 112 + 25},
               {BATTLE_EVENT_SCENE | BATTLE_SPLIT_SCREEN, 1, 150, 250},
               {BATTLE_SPLIT_SCREEN | BATTLE_DUEL_STARTING, 2, 150, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    g_BattleFlags = c.flags;
    g_CurrentCameraIndex = c.camera;
    DrawEffectSpriteScreen(&sprite, 0);
    const auto v = ScreenQuad();
    EXPECT_FLOAT_EQ(v[0].y, c.top);
    EXPECT_FLOAT_EQ(v[1].y, c.bottom);
    EXPECT_FLOAT_EQ(v[0].x, 300.0f);
    EXPECT_FLOAT_EQ(v[2].x, 340.0f);
    EXPECT_EQ(v[0].rhw, 1.0f);
  }
  // Depth codes: 1 and the front code as given, others 1 - z / 65535 down to 0.
  g_BattleFlags = 0;
  struct Depth {
    float code, z;
  } depths[] = {{1.0f, 1.0f},
                {kEffectScreenFrontDepth, kEffectScreenFrontDepth},
                {65535.0f / 2, 0.5f},
                {70000.0f, 0.0f}};
  // Code 1 must be taken as given, because the formula would make it about 0.99998. Code 70000
  // would come out near -0.07 and is held at 0.
  for (const Depth& d : depths) {
    sprite.centre.z = d.code;
    DrawEffectSpriteScreen(&sprite, 0);
    EXPECT_FLOAT_EQ(ScreenQuad()[0].z, d.z);
  }
}

TEST_F(EffectSprites, EachBlendKindSetsItsStates) {
  struct Row {
    int kind;
    DWORD on, op, source, destination;
  } rows[] = {
      {0, FALSE, 0, 0, 0},
      {1, TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {2, TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {3, TRUE, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {4, TRUE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
      {5, TRUE, D3DBLENDOP_ADD, D3DBLEND_DESTALPHA, D3DBLEND_ONE},
      {6, TRUE, D3DBLENDOP_ADD, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA},
      {7, TRUE, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ZERO},
      {8, TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
  };
  InitEffectSprite(&sprite, {0, 0, 1000, 1}, 10, 10, 46, 128);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    sprite.blendKind = static_cast<std::uint8_t>(r.kind);
    // Forgets the last kind applied, so that this draw has to set its states instead of relying on
    // those of the row before.
    ResetBlendPresetCache();
    DrawEffectSprite3D(&sprite, 0);
    EXPECT_EQ(GetBlendPresetCache(), r.kind);
    // This is the state as it stood at the draw. The device is asked separately below, because the
    // write mask must be back to all four channels once the draw is over.
    const auto& d = state->Draws().back();
    EXPECT_EQ(d.state->RenderState(D3DRS_ALPHABLENDENABLE), r.on);
    if (r.on) {
      EXPECT_EQ(d.state->RenderState(D3DRS_BLENDOP), r.op);
      EXPECT_EQ(d.state->RenderState(D3DRS_SRCBLEND), r.source);
      EXPECT_EQ(d.state->RenderState(D3DRS_DESTBLEND), r.destination);
    }
    // Kind 4 writes alpha only for its draw.
    EXPECT_EQ(d.state->RenderState(D3DRS_COLORWRITEENABLE),
              r.kind == 4 ? DWORD(D3DCOLORWRITEENABLE_ALPHA) : 0xFu);
    DWORD mask = 0;
    device->GetRenderState(D3DRS_COLORWRITEENABLE, &mask);
    EXPECT_EQ(mask, 0xFu);
  }
  // Kept as the game has it: billboards draw additive whatever their kind.
  sprite.blendKind = kEffectBlendAlpha;
  ResetBlendPresetCache();
  DrawEffectSpriteBillboard(&sprite, 0);
  // The alpha kind would have left the inverse source alpha here, so ONE shows that the record's
  // kind was ignored.
  EXPECT_EQ(state->Draws().back().state->RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
  EXPECT_EQ(GetBlendPresetCache(), 1);
}

TEST_F(EffectSprites, UntexturedSpritesTakeTheVertexColourAndFoggedOnesTheFogShader) {
  InitEffectSprite(&sprite, {0, 0, 1000, 1}, 10, 10, 46, 128);
  SetDefaultEffectRenderStates();
  DrawEffectSprite3D(&sprite, 0);
  const auto& d = state->Draws().back();
  EXPECT_EQ(d.state->StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG2));
  EXPECT_EQ(d.state->StageState(0, D3DTSS_COLORARG2), DWORD(D3DTA_DIFFUSE));
  EXPECT_EQ(d.state->vertexShader, GetLibraryVertexShader(kEffectShaderPlain));
  EXPECT_EQ(d.state->declaration, g_DeclWorldColorUv);
  EXPECT_EQ(d.call.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(d.call.primitiveCount, 2u);
  // Asked of the live device after the draw: the untextured sprite's colour operation must not
  // leak into the next textured one.
  DWORD op = 0;
  device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, DWORD(D3DTOP_MODULATE2X));

  // Red 10 is 0x0A in the third byte of the expected fog colour, which catches swapped channels.
  g_ViewFog[0].colourR = 10;
  ShowEffectSprite(&sprite);
  DrawEffectSprite3D(&sprite, 0);
  const auto& f = state->Draws().back();
  EXPECT_EQ(f.state->vertexShader, GetLibraryVertexShader(kEffectShaderFogged));
  EXPECT_EQ(f.state->VertexConstant(75), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(f.state->RenderState(D3DRS_FOGCOLOR),
            0xFF0A0000u | g_ViewFog[0].colourG << 8 | g_ViewFog[0].colourB);
  EXPECT_EQ(f.state->RenderState(D3DRS_FOGENABLE), DWORD(TRUE));
}

TEST_F(EffectSprites, RotationModesMatchTheirD3dxProducts) {
  const Vec4 r{0.3f, -1.1f, 0.7f, 2.0f};
  const float pitch = -0.4f, yaw = 2.5f;
  D3DXMATRIX rx, ry, rz, ryw, cp, cy, wrapped;
  D3DXMatrixRotationX(&rx, r.x);
  D3DXMatrixRotationY(&ry, r.y);
  D3DXMatrixRotationZ(&rz, r.z);
  D3DXMatrixRotationY(&ryw, r.w);
  D3DXMatrixRotationX(&cp, pitch);
  D3DXMatrixRotationY(&cy, yaw);
  // 2.5 + 1.1 = 3.6 lies beyond pi and wraps to about -2.68, so the wrapped case is the one
  // covered.
  D3DXMatrixRotationY(&wrapped, WrapAngleToPi(yaw - r.y));
  D3DXMATRIX rxy;  // rotation about x by the yaw angle (mode 5)
  D3DXMatrixRotationX(&rxy, r.y);
  // Multiplies from left to right. Vectors are rows here, so the leftmost matrix acts first.
  auto product = [](std::initializer_list<const D3DXMATRIX*> ms) {
    D3DXMATRIX out;
    D3DXMatrixIdentity(&out);
    for (const D3DXMATRIX* m : ms) D3DXMatrixMultiply(&out, &out, m);
    return FromD3dx(out);
  };
  // Indexed by mode. Modes 0 to 3 use the camera's pitch or yaw, 4 to 7 the sprite's own angles
  // alone; the rotation's w enters only in 5 and 7.
  const Mat4 want[8] = {
      product({&rz, &cp, &ry}),      product({&rz, &rx, &cy}),  product({&rz, &cp, &cy}),
      product({&wrapped, &rx, &ry}), product({&rz, &rx, &ry}),  product({&rxy, &rx, &rz, &ryw}),
      product({&ry, &rx, &rz}),      product({&ry, &rx, &ryw}),
  };
  for (int mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    ExpectMatrixNear(ApplyEffectRotationMode(mode, MatrixIdentity(), r, pitch, yaw), want[mode]);
  }
  // The draw uploads scale x rotation x translation, transposed, at c30.
  g_Cameras[0].pitch = pitch;
  g_Cameras[0].yaw = yaw;
  InitEffectSprite(&sprite, {0, 0, 1000, 1}, 10, 10, 46, 128);
  sprite.rotation = r;
  sprite.rotationMode = 4;
  sprite.scale = {2, 3, 1, 1};
  // Brings the centre at z = 1000 to clip z 0.5, so the box test lets the sprite through.
  g_CameraCullMatrices[0] = MatrixScaling(0.001f, 0.001f, 0.0005f);
  DrawEffectSprite3D(&sprite, 0);
  D3DXMATRIX s, t;
  D3DXMatrixScaling(&s, 2, 3, 1);
  D3DXMatrixTranslation(&t, 0, 0, 1000);
  const Mat4 m = product({&s, &rz, &rx, &ry, &t});
  const auto& d = state->Draws().back();
  // Register 30 + col holds one column, so the translation sits in the w components; the z of 1000
  // is c32's w.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      EXPECT_NEAR(d.state->VertexConstant(30 + col)[row], m.m[row][col], 1e-3f);
}

TEST_F(EffectSprites, EachViewsLensProjectionHasItsAspectAndFarPlane) {
  struct Case {
    int view;
    float aspect, extraFar;
  } cases[] = {{0, 4.0f / 3, 0},   {1, 8.0f / 3, 0},     {2, 8.0f / 3, 0},
               {3, 1.8666667f, 0}, {4, 1.6969697f, 800}, {5, 4.0f / 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    SetCameraEye(c.view, {100, -200, 300, 1});
    SetCameraTarget(c.view, {500, -100, 2000, 1});
    g_Cameras[c.view].fovDegrees = 30;
    g_Cameras[c.view].extraFovDegrees = 10;
    SetViewFogFar(c.view, 2000);
    g_CameraExtraFar[c.view] = 1000;
    SetupEffectLensProjection(c.view);
    // The two angles add up to a horizontal field of 40 degrees, turned into a vertical one by the
    // aspect. At 4/3, tan 20 = 0.364 becomes 0.273, which gives about 30.5 degrees.
    const float fovy = 2 * std::atan(std::tan(40 * kPi / 180 * 0.5f) / c.aspect);
    D3DXMATRIX p;
    // The far plane adds the camera's extra distance to the fog's end; view 4 gets another 800 on
    // top.
    D3DXMatrixPerspectiveFovRH(&p, fovy, c.aspect, 64, GetViewFogFar(c.view) + 1000 + c.extraFar);
    ExpectMatrixNear(g_CameraProjections[c.view], FromD3dx(p), 1e-5f);
    // The cull matrix must be view times projection in that order, or the visibility tests would
    // disagree with what is drawn.
    ExpectMatrixNear(*GetCameraCullMatrix(c.view),
                     MatrixMultiply(g_CameraViews[c.view], g_CameraProjections[c.view]));
    // The target lies straight ahead: the middle of the view, in front.
    const Vec4 q = Vec4Transform({500, -100, 2000, 1}, *GetCameraCullMatrix(c.view));
    EXPECT_NEAR(q.x / q.w, 0, 1e-4f);
    EXPECT_NEAR(q.y / q.w, 0, 1e-4f);
    EXPECT_GT(q.z, 0);
    D3DMATRIX world{};
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world._11, 1.0f);
    EXPECT_EQ(world._41, 0.0f);
  }
}

TEST_F(EffectSprites, OrbitingSpritesCircleTheirBasePoint) {
  InitEffectSprite(&sprite, {}, 10, 10, 46, 128);
  g_Cameras[0].pitch = 0;
  g_Cameras[0].yaw = 0;
  // A quarter turn at radius 50 round (10, 20, 30). With the camera's angles at 0 the circle lies
  // in the x-y plane, so the offset is all in y: 20 + 50 = 70. The same angle becomes the sprite's
  // roll.
  sprite.work[1].f = kPi / 2;
  sprite.work[2].f = 50;
  sprite.work[4].f = 10;
  sprite.work[5].f = 20;
  sprite.work[6].f = 30;
  sprite.work[7].f = 1;
  PlaceEffectSpriteOnOrbit(&sprite);
  EXPECT_NEAR(sprite.centre.x, 10, 1e-3f);
  EXPECT_NEAR(sprite.centre.y, 70, 1e-3f);
  EXPECT_NEAR(sprite.centre.z, 30, 1e-3f);
  EXPECT_EQ(sprite.rotation.z, kPi / 2);
}

}  // namespace
}  // namespace effects_testing
