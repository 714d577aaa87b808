// Clear, present, pixel placement, viewport, scissor, depth range and culling on OpenGL.
#include <SDL.h>

#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "platform/window/gl/screen_pixel.h"
#include "platform/window/window_internal.h"

namespace gltest {
namespace {

// The window is sampled as well as the target, because a flip during Present would leave the
// target right and the screen upside down.
TEST_F(GlDeviceTest, ClearFillsTheTargetAndPresentShowsItTopRowFirst) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0),
            D3D_OK);
  EXPECT_RGB(At(0, 0), 0x33, 0x66, 0x99);
  EXPECT_RGB(At(kW - 1, kH - 1), 0x33, 0x66, 0x99);

  // Top rows red, the rest green: the window must show red at its top.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  ASSERT_EQ(PixelRect(0, 0, kW, 8, 0xFFFF0000), D3D_OK);
  ASSERT_EQ(PixelRect(0, 8, kW, kH, 0xFF00FF00), D3D_OK);
  EXPECT_RGB(At(5, 2), 255, 0, 0);
  EXPECT_RGB(At(5, 60), 0, 255, 0);
  SDL_Window* w = platform::window_detail::Native(hwnd)->sdl;
  SDL_RaiseWindow(w);  // above any full-screen window of a test running beside this one
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Row 2 lies in the red band and row 60 in the green part, so an upside-down picture could not
  // pass both checks.
  std::array<int, 3> top = ScreenPixel(w, 5, 2), bottom = ScreenPixel(w, 5, 60);
  EXPECT_NEAR(top[0], 255, 2);
  EXPECT_NEAR(top[1], 0, 2);
  EXPECT_NEAR(bottom[0], 0, 2);
  EXPECT_NEAR(bottom[1], 255, 2);
}

TEST_F(GlDeviceTest, ClearObeysTheViewportAndRects) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Covers x 32 to 63 and y 0 to 15. The three probes below lie inside it, to its left and beneath
  // it.
  D3DVIEWPORT9 vp{32, 0, 32, 16, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  EXPECT_RGB(At(40, 8), 255, 255, 255);
  EXPECT_RGB(At(20, 8), 0, 0, 0);
  EXPECT_RGB(At(40, 20), 0, 0, 0);
  // Rectangles are clipped to the viewport.
  D3DRECT r{0, 0, 34, 2};
  // The rectangle's right and bottom edges are exclusive, so clipping leaves columns 32 and 33 of
  // rows 0 and 1. Pixel 31 stays black and 34 keeps the white of the clear before.
  device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  EXPECT_RGB(At(33, 1), 255, 0, 0);
  EXPECT_RGB(At(31, 1), 0, 0, 0);
  EXPECT_RGB(At(34, 1), 255, 255, 255);
}

TEST_F(GlDeviceTest, PretransformedVerticesHitDirect3DPixels) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  // A one-pixel quad centred on pixel (10, 20): exactly that pixel, no neighbour.
  ASSERT_EQ(Quad(9.5f, 19.5f, 10.5f, 20.5f, 0xFFFFFFFF), D3D_OK);
  // The generated vertex shader adds 0.5, which puts the x edges at 10 and 11, around OpenGL's
  // pixel centre 10.5. Checking the 5 by 5 block shows a shift in any direction.
  platform::Image f = Frame();
  for (int y = 18; y <= 22; ++y)
    for (int x = 8; x <= 12; ++x)
      EXPECT_EQ(f.Pixel(x, y)[0], (x == 10 && y == 20) ? 255 : 0) << x << "," << y;
  // Texels land on pixels one to one (point sampling, the texture's top row on top).
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  // Rows are copied one at a time, 8 bytes each, because Pitch may be larger than two texels.
  for (int y = 0; y < 2; ++y)
    std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, texels + 2 * y, 8);
  t->UnlockRect(0);
  device->SetTexture(0, t);
  ASSERT_EQ(Quad(39.5f, 39.5f, 41.5f, 41.5f, 0xFFFFFFFF), D3D_OK);
  EXPECT_RGB(At(40, 40), 255, 0, 0);
  EXPECT_RGB(At(41, 40), 0, 255, 0);
  EXPECT_RGB(At(40, 41), 0, 0, 255);
  EXPECT_RGB(At(41, 41), 255, 255, 255);
  // Direct3D 9 keeps a reference to a bound texture, so it is unbound before the test gives up its
  // own.
  device->SetTexture(0, nullptr);
  t->Release();
}

// A D3DCOLOR is 0xAARRGGBB, stored little-endian as B, G, R, A. Four different channel values
// expose a mix-up: read as RGBA, red would be 0x30 instead of 0x10.
TEST_F(GlDeviceTest, VertexColoursAreBgraDwords) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  ASSERT_EQ(Fill(0x80102030), D3D_OK);
  Rgba c = At(3, 3);
  EXPECT_RGB(c, 0x10, 0x20, 0x30);
  EXPECT_NEAR(c.a, 0x80, 1);
}

TEST_F(GlDeviceTest, ScissorAndViewportPlaceDrawsInTopLeftCoordinates) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Left and top are inclusive, right and bottom exclusive: columns 8 to 15, rows 4 to 11. The
  // probes take two inner corners and pixels just outside.
  RECT s{8, 4, 16, 12};
  device->SetScissorRect(&s);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  Fill(0xFFFFFFFF);
  EXPECT_RGB(At(8, 4), 255, 255, 255);
  EXPECT_RGB(At(15, 11), 255, 255, 255);
  EXPECT_RGB(At(7, 4), 0, 0, 0);
  EXPECT_RGB(At(8, 3), 0, 0, 0);
  EXPECT_RGB(At(16, 12), 0, 0, 0);
  // Left on, the scissor would cut away the whole viewport used next, which starts at 32.
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);

  // Transformed vertices: identity matrices put clip (x, y) on the viewport, y up.
  D3DVIEWPORT9 vp{32, 32, 32, 32, 0.0f, 1.0f};
  device->SetViewport(&vp);
  // Two triangles covering clip y 0 to 1, the top half of the viewport, about rows 32 to 47. With
  // y pointing down, row 60 would turn green instead.
  struct V {
    float x, y, z;
    D3DCOLOR c;
  } tri[6] = {{-1, 1, 0.5f, 0xFF00FF00}, {1, 1, 0.5f, 0xFF00FF00}, {-1, 0, 0.5f, 0xFF00FF00},
              {1, 1, 0.5f, 0xFF00FF00},  {1, 0, 0.5f, 0xFF00FF00}, {-1, 0, 0.5f, 0xFF00FF00}};
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  // Lighting is on by default in Direct3D 9 and would compute a colour instead of taking the
  // vertex's.
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tri, sizeof(V)), D3D_OK);
  EXPECT_RGB(At(40, 34), 0, 255, 0);  // upper half of the viewport
  EXPECT_RGB(At(40, 60), 0, 0, 0);
  EXPECT_RGB(At(20, 34), 0, 0, 0);
}

TEST_F(GlDeviceTest, DepthRunsFromZeroToOne) {
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  auto draw = [&](float z, D3DCOLOR c) {
    V v[4] = {{-1, 1, z, c}, {1, 1, z, c}, {-1, -1, z, c}, {1, -1, z, c}};
    return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  };
  struct Case {
    float z;
    bool drawn;
  } cases[] = {{-0.1f, false}, {0.05f, true}, {0.95f, true}, {1.1f, false}};
  // With identity matrices w is 1, so -0.1 and 1.1 fall outside Direct3D's 0..1 range and are
  // clipped; an unconverted OpenGL range of -1..1 would let -0.1 through. Each case clears depth,
  // or the 0.05 quad would hide the one at 0.95.
  for (const Case& k : cases) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(draw(k.z, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(At(32, 32).r, k.drawn ? 255 : 0) << "z " << k.z;
  }
  // The depth buffer holds z as given: 0.25 in front of a cleared 0.3, 0.35 behind it.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.3f, 0);
  // The hidden quad goes first: after the green one it would be rejected whatever the cleared
  // depth was.
  draw(0.35f, 0xFFFF0000);
  EXPECT_EQ(At(32, 32).r, 0);
  draw(0.25f, 0xFF00FF00);
  EXPECT_EQ(At(32, 32).g, 255);
}

TEST_F(GlDeviceTest, CullingFollowsDirect3DWinding) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetFVF(kScreenFvf);
  // Clockwise on screen (y down): top left, top right, bottom left.
  ScreenVertex cw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                        {60, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                        {0, 60, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  // Swapping the last two vertices reverses the winding but covers the same area, so the probe
  // (10, 10) is inside both.
  ScreenVertex ccw[3] = {cw[0], cw[2], cw[1]};
  struct Case {
    DWORD cull;
    bool cwDrawn, ccwDrawn;
  } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
  for (const Case& k : cases) {
    device->SetRenderState(D3DRS_CULLMODE, k.cull);
    for (int which = 0; which < 2; ++which) {
      // Each draw starts from black, or a white pixel left by the previous one would pass for a
      // drawn triangle.
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, which ? ccw : cw, sizeof(ScreenVertex));
      EXPECT_EQ(At(10, 10).r, (which ? k.ccwDrawn : k.cwDrawn) ? 255 : 0)
          << "cull " << k.cull << " ccw " << which;
    }
  }
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

TEST_F(GlDeviceTest, GammaRampReachesTheScreen) {
  gl->ForceGammaPass(true);
  D3DGAMMARAMP ramp;
  // The factor 257 stretches 0..255 to the full 16 bits, 255 * 257 = 65535. Each channel gets its
  // own curve, so swapped channels would show: red 0x40 becomes 255 - 64 = 191, green keeps 0xC0
  // and blue drops to 0.
  for (int i = 0; i < 256; ++i) {
    ramp.red[i] = static_cast<WORD>((255 - i) * 257);  // red inverted
    ramp.green[i] = static_cast<WORD>(i * 257);
    ramp.blue[i] = 0;  // blue off
  }
  device->SetGammaRamp(0, 0, &ramp);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  PixelRect(0, 0, kW, 8, 0xFF40C0FF);
  PixelRect(0, 8, kW, kH, 0xFF000000);
  SDL_Window* w = platform::window_detail::Native(hwnd)->sdl;
  SDL_RaiseWindow(w);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::array<int, 3> top = ScreenPixel(w, 5, 2), bottom = ScreenPixel(w, 5, 40);
  EXPECT_NEAR(top[0], 255 - 0x40, 2);
  EXPECT_NEAR(top[1], 0xC0, 2);
  EXPECT_NEAR(top[2], 0, 2);
  EXPECT_NEAR(bottom[0], 255, 2);
  // The back buffer itself keeps the colours drawn.
  EXPECT_RGB(At(5, 2), 0x40, 0xC0, 0xFF);
  // The identity ramp shows the frame as drawn.
  for (int i = 0; i < 256; ++i)
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>(i * 257);
  device->SetGammaRamp(0, 0, &ramp);
  // Nothing is redrawn, so this Present has to find the same frame in the back buffer.
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  top = ScreenPixel(w, 5, 2);
  EXPECT_NEAR(top[0], 0x40, 2);
  EXPECT_NEAR(top[2], 0xFF, 2);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

TEST_F(GlDeviceTest, ViewportDepthRangeScalesTransformedVerticesOnly) {
  D3DVIEWPORT9 vp{0, 0, kW, kH, 0.5f, 1.0f};
  device->SetViewport(&vp);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  struct V {
    float x, y, z;
    D3DCOLOR c;
  } v[4] = {{-1, 1, 0.25f, 0xFF00FF00},
            {1, 1, 0.25f, 0xFF00FF00},
            {-1, -1, 0.25f, 0xFF00FF00},
            {1, -1, 0.25f, 0xFF00FF00}};
  // Depth cleared to 0.3: a screen-space 0.25 stays 0.25 and is drawn; a transformed 0.25
  // lands at 0.625 and is hidden.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.3f, 0);
  PixelRect(0, 0, 8, 8, 0xFFFF0000, 0.25f);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  // A second screen-space draw after the transformed one checks that the viewport's depth range
  // does not carry over to it.
  PixelRect(8, 0, 16, 8, 0xFF0000FF, 0.25f);
  platform::Image f = Frame();
  EXPECT_EQ(f.Pixel(4, 4)[0], 255);
  EXPECT_EQ(f.Pixel(12, 4)[2], 255);
  // This pixel lies outside both rectangles but inside the strip that fills the viewport, so green
  // here would mean the transformed depth was not scaled to 0.5 + 0.25 * 0.5 = 0.625.
  EXPECT_EQ(f.Pixel(30, 30)[1], 0);
}

}  // namespace
}  // namespace gltest
