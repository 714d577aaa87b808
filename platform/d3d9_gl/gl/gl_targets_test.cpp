// Render targets, depth textures, occlusion queries, device loss and threads on OpenGL.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/d3d9/shader_registry.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/d3dx/image_codec.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait_until.h"
#include "platform/window/gl_context.h"

namespace gltest {
namespace {

// Each test starts with a black target and a depth buffer at 1.0, the far end. Unlike a set-up
// that turns the depth test off, this one leaves it alone, because several tests rely on it; those
// that must not be affected switch it off themselves.
class GlTargetsTest : public GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  }
};

// OpenGL counts rows from the bottom and Direct3D from the top. The test marks the top of a target
// and follows it through three routes, a read-back, a draw that samples it and a StretchRect,
// since each could turn the picture over separately.
TEST_F(GlTargetsTest, RenderTargetTexturesKeepTheTopRowFirst) {
  IDirect3DTexture9* rt = nullptr;
  IDirect3DTexture9* depth = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &rt, nullptr),
            D3D_OK);
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT,
                                  &depth, nullptr),
            D3D_OK);
  IDirect3DSurface9 *level = nullptr, *depthLevel = nullptr, *backBuffer = nullptr,
                    *autoDepth = nullptr;
  rt->GetSurfaceLevel(0, &level);
  depth->GetSurfaceLevel(0, &depthLevel);
  // The back buffer and its depth surface are fetched before they are replaced, so that they can
  // be put back. Each of these getters adds a reference, which is why the surfaces appear in the
  // release list at the end.
  device->GetRenderTarget(0, &backBuffer);
  device->GetDepthStencilSurface(&autoDepth);

  ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(device->SetDepthStencilSurface(depthLevel), D3D_OK);
  // Clearing to 0.5 puts the depth between the two rectangles that follow: 0.25 passes and 0.75
  // fails. This shows that the depth texture, not the automatic depth buffer with its 1.0, is in
  // use.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 0.5f, 0);
  PixelRect(0, 0, 16, 4, 0xFFFF0000, 0.25f);    // in front: drawn
  PixelRect(0, 12, 16, 16, 0xFF0000FF, 0.75f);  // behind the cleared depth: hidden
  platform::Image img;
  ASSERT_TRUE(gl->ReadSurface(level, &img));
  EXPECT_EQ(img.Pixel(8, 1)[0], 255);
  EXPECT_EQ(img.Pixel(8, 8)[1], 255);
  EXPECT_EQ(img.Pixel(8, 14)[1], 255);

  // Drawn as a texture on the back buffer, its top row stays on top.
  device->SetRenderTarget(0, backBuffer);
  device->SetDepthStencilSurface(autoDepth);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // White vertices leave the texels unchanged. The red strip is at the top alone, so a picture
  // turned over would show green in row 1 and red in row 14.
  device->SetTexture(0, rt);
  PixelRect(0, 0, 16, 16, 0xFFFFFFFF);
  EXPECT_RGB(At(8, 1), 255, 0, 0);
  EXPECT_RGB(At(8, 14), 0, 255, 0);

  // StretchRect copies target to target in the same orientation.
  RECT src{0, 0, 16, 16}, dst{32, 32, 48, 48};
  // The copy is one to one, moved by 32: row 33 of the back buffer is row 1 of the source and row
  // 46 is row 14.
  ASSERT_EQ(device->StretchRect(level, &src, backBuffer, &dst, D3DTEXF_POINT), D3D_OK);
  EXPECT_RGB(At(40, 33), 255, 0, 0);
  EXPECT_RGB(At(40, 46), 0, 255, 0);

  // The texture is unbound before its reference goes, since the device refers to a texture while
  // it is set.
  device->SetTexture(0, nullptr);
  for (IUnknown* o :
       std::initializer_list<IUnknown*>{level, depthLevel, backBuffer, autoDepth, rt, depth})
    o->Release();
}

TEST_F(GlTargetsTest, OcclusionQueriesCountPassingSamples) {
  IDirect3DQuery9* q = nullptr;
  ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
  // The two rectangles hold 10 x 10 and 5 x 5 pixels, so 125 samples pass when both are visible.
  // Two separate draws inside one query show that their counts are added.
  auto count = [&](float z) {
    EXPECT_EQ(q->Issue(D3DISSUE_BEGIN), D3D_OK);
    PixelRect(0, 0, 10, 10, 0xFFFFFFFF, z);
    PixelRect(20, 20, 25, 25, 0xFFFFFFFF, z);
    EXPECT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
    // The starting value equals neither expected count, so a GetData that wrote nothing would be
    // noticed.
    DWORD samples = 0xDEAD;
    HRESULT hr = S_FALSE;
    // GetData answers S_FALSE while the result is not ready. The flush flag gets the waiting
    // commands sent, without which polling might never end, and hr keeps the last answer for the
    // check below.
    platform::testing::WaitUntil(
        [&] { return (hr = q->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH)) != S_FALSE; });
    EXPECT_EQ(hr, S_OK);
    return samples;
  };
  // Depth alone is cleared here. The first count may leave 0.25 behind, but the second draws at
  // 0.75 and is hidden by that as well as by 0.5.
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
  EXPECT_EQ(count(0.25f), 125u);
  EXPECT_EQ(count(0.75f), 0u);  // behind the depth buffer

  IDirect3DQuery9* event = nullptr;
  ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &event), D3D_OK);
  // An event query has no beginning: it is issued with END alone and becomes true when the GPU has
  // passed that point.
  event->Issue(D3DISSUE_END);
  BOOL done = FALSE;
  HRESULT hr = S_FALSE;
  platform::testing::WaitUntil(
      [&] { return (hr = event->GetData(&done, sizeof done, D3DGETDATA_FLUSH)) != S_FALSE; });
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(done);
  event->Release();
  q->Release();
}

// The order of answers is the contract a game's main loop relies on: Present reports the loss,
// TestCooperativeLevel repeats it once and then says that a reset may be tried.
TEST_F(GlTargetsTest, LosingTheWindowLosesTheDevice) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &rt, nullptr),
            D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Windows lets a window be destroyed only by the thread that created it, so this stays on the
  // test's own thread.
  DestroyWindow(hwnd);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // The same call gives two different answers in a row, so it changes state: asking once more, or
  // once less, before these lines would break the expectations.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Draws and clears while lost are accepted and do nothing.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  EXPECT_EQ(Fill(0xFFFFFFFF), D3D_OK);
  D3DPRESENT_PARAMETERS p = platform::d3d9::testing::WindowedParams(kW, kH);
  EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);  // a default-pool texture is still held
  rt->Release();
}

TEST_F(GlTargetsTest, ResetRestoresTheDeviceWithNewSizes) {
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // The device is lost here while its window lives on, so the Reset below has something to attach
  // to and can succeed.
  gl->LoseDevice();
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  D3DPRESENT_PARAMETERS p = platform::d3d9::testing::WindowedParams(32, 32);
  p.hDeviceWindow = hwnd;
  ASSERT_EQ(device->Reset(&p), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  // Reset makes new buffers whose contents are not defined, so colour and depth are both cleared
  // before anything is drawn.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
  // The rectangle fills the left half of the new 32-pixel target. Pixel (8, 8) is red and (24, 8)
  // keeps the blue of the clear, which also shows that the viewport follows the new size.
  PixelRect(0, 0, 16, 32, 0xFFFF0000);
  platform::Image f = Frame();
  EXPECT_EQ(f.width, 32);
  EXPECT_EQ(f.Pixel(8, 8)[0], 255);
  EXPECT_EQ(f.Pixel(24, 8)[2], 255);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GlTargetsTest, AnotherThreadDrawsAndPresents) {
  device->Release();
  device = nullptr;
  // The set-up's device is replaced by one with the multithreaded flag, as the loader below calls
  // it from a second thread. The clear from the set-up does not carry over, so the loader does its
  // own.
  CreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  std::thread loader([&] {
    for (int frame = 0; frame < 3; ++frame) {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      PixelRect(0, 0, 8, 8, 0xFF00FF00);
      EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
  });
  // Waiting for the loader keeps the two threads from drawing at the same time: the case here is a
  // handover between whole frames.
  loader.join();
  // There is no clear before this draw. The green square from the loader's last frame has to
  // outlive its Present and stand beside the red one in the picture read next.
  PixelRect(8, 0, 16, 8, 0xFFFF0000);
  platform::Image f = Frame();
  EXPECT_EQ(f.Pixel(4, 4)[1], 255);
  EXPECT_EQ(f.Pixel(12, 4)[0], 255);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GlTargetsTest, ScreenshotOfTheBackBuffer) {
  // The colour has three different channels, 255, 128 and 0, so red and blue swapped in the file
  // would show. The square sits in the top left corner, so a file written bottom row first would
  // show too.
  PixelRect(0, 0, 4, 4, 0xFFFF8000);
  platform::testing::TempFolder temp;
  const std::string path = temp / "shot.png";
  std::string error;
  // The picture goes out to a file and comes back through the PNG reader, so the checks cover what
  // was really written. The error text is printed if either step fails.
  ASSERT_TRUE(gl->SaveBackBufferPng(path, &error)) << error;
  platform::Image png;
  ASSERT_TRUE(platform::ReadPng(path, &png, &error)) << error;
  EXPECT_EQ(png.width, static_cast<int>(kW));
  EXPECT_EQ(png.Pixel(1, 1)[0], 255);
  EXPECT_EQ(png.Pixel(1, 1)[1], 128);
  EXPECT_EQ(png.Pixel(10, 10)[0], 0);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

TEST_F(GlTargetsTest, MinimisedFullScreenDeviceStaysLostUntilRestored) {
  device->Release();
  device = nullptr;
  D3DDISPLAYMODE mode;
  // A full-screen back buffer has to match a mode of the display, so the size is taken from the
  // current one and not from the test's usual constants.
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  D3DPRESENT_PARAMETERS p = platform::d3d9::testing::WindowedParams(mode.Width, mode.Height);
  p.Windowed = FALSE;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.hDeviceWindow = hwnd;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* d = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &d),
            D3D_OK);
  // The fixture's helpers, such as At, work through these two members, so both have to point to
  // the new device before anything is drawn or read.
  device = d;
  gl = dynamic_cast<platform::d3d9_gl::GlDevice*>(d);
  EXPECT_TRUE(platform::IsWindowFullScreen(hwnd));
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(hwnd));
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);  // held while minimised
  // A reset is refused as well while the window is minimised, and the device stays lost, so a game
  // can keep asking without harm to its state.
  EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);

  ShowWindow(hwnd, SW_RESTORE);
  // The loss was already reported while the window was minimised, so after the restore the first
  // answer is at once that a reset is possible.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(device->Reset(&p), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  EXPECT_RGB(At(5, 5), 0, 255, 0);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Back to a window, and the window gets its rectangle back.
  p = platform::d3d9::testing::WindowedParams(kW, kH);
  p.hDeviceWindow = hwnd;
  ASSERT_EQ(device->Reset(&p), D3D_OK);
  EXPECT_FALSE(platform::IsWindowFullScreen(hwnd));
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

TEST_F(GlTargetsTest, FloatTargetsAndShadowMapDepthTextures) {
  using namespace platform::d3d9;
  IDirect3DTexture9 *rt = nullptr, *depth = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R16F, D3DPOOL_DEFAULT,
                                  &rt, nullptr),
            D3D_OK);
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3DPOOL_DEFAULT,
                                  &depth, nullptr),
            D3D_OK);
  IDirect3DSurface9 *level = nullptr, *depthLevel = nullptr, *backBuffer = nullptr,
                    *autoDepth = nullptr;
  rt->GetSurfaceLevel(0, &level);
  depth->GetSurfaceLevel(0, &depthLevel);
  device->GetRenderTarget(0, &backBuffer);
  device->GetDepthStencilSurface(&autoDepth);

  // The shadow pass: depth 0.25 on the left half, the clear's 1.0 on the right.
  device->SetRenderTarget(0, level);
  device->SetDepthStencilSurface(depthLevel);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  // One rectangle writes both results of the pass: red 0x40 into the float target and 0.25 into
  // the depth texture. The two are checked separately below.
  PixelRect(0, 0, 8, 16, 0xFF400000, 0.25f);
  platform::Image img;
  ASSERT_TRUE(gl->ReadSurface(level, &img));
  // 0x40 is 64/255, stored as a 16-bit float and turned back into a byte, so a difference of one
  // is allowed.
  EXPECT_NEAR(img.Pixel(4, 4)[0], 64, 1);
  EXPECT_EQ(img.Pixel(12, 4)[0], 0);

  // Both textures stop being targets before they are sampled: in OpenGL, reading a texture that is
  // also being drawn into gives undefined results.
  device->SetRenderTarget(0, backBuffer);
  device->SetDepthStencilSurface(autoDepth);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // A one-channel float texture reads its missing channels as one.
  device->SetTexture(0, rt);
  // Selecting the first argument, by default the texture, shows the texel as it is, without the
  // vertex colour mixed in.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  PixelRect(0, 0, 16, 16, 0xFFFFFFFF);
  EXPECT_RGB(At(4, 4), 64, 255, 255);
  EXPECT_RGB(At(12, 4), 0, 255, 255);

  // The depth texture compares the coordinate's third component with the stored depth.
  RegisterShaderProgram({"test.shadow_ps", ShaderKind::Pixel, D3DPS_VERSION(2, 0),
                         "uniform sampler2DShadow uTex1;\nin vec4 vTex0;\nout vec4 oColor;\n"
                         "void main() { float lit = texture(uTex1, vTex0.xyz); oColor = vec4(lit, "
                         "lit, lit, 1.0); }\n"});
  std::vector<DWORD> code = MakeShaderByteCode(D3DPS_VERSION(2, 0), "test.shadow_ps");
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(device->CreatePixelShader(code.data(), &ps), D3D_OK);
  device->SetPixelShader(ps);
  device->SetTexture(0, nullptr);
  // The program reads the depth texture as uTex1, so it goes on stage 1. The coordinates still
  // come from set 0, the one set the vertices have.
  device->SetTexture(1, depth);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
    // u and v choose the texel, and r is the depth to compare with it, 0.5 at every corner and so
    // the same for the whole quad.
    float u, v, r;
  } v[4] = {{31.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0.5f},
            {47.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0, 0.5f},
            {31.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0.5f},
            {47.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1, 0.5f}};
  // Coordinate sets have two floats unless the FVF says otherwise. These bits give set 0 a third,
  // without which r would not reach the program.
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | (1u << 16));  // three coordinates
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
  // The quad starts at pixel 32, so 36 is texel 4, in the caster's half, and 44 is texel 12,
  // outside it. The comparison is 0.5 against 0.25 in the first and against 1.0 in the second.
  EXPECT_RGB(At(36, 4), 0, 0, 0);        // 0.5 behind the caster's 0.25: in shadow
  EXPECT_RGB(At(44, 4), 255, 255, 255);  // nothing in front: lit
  device->SetPixelShader(nullptr);
  device->SetTexture(1, nullptr);
  ps->Release();
  for (IUnknown* o :
       std::initializer_list<IUnknown*>{level, depthLevel, backBuffer, autoDepth, rt, depth})
    o->Release();
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// D3DX reads a render target back from the GPU to save it, top row first; an X8 target reads
// as opaque.
TEST_F(GlTargetsTest, ARenderTargetTextureSavesAsPng) {
  IDirect3DTexture9* rt = nullptr;
  // Width and height differ so that a mix-up of the two shows in the decoded size.
  ASSERT_EQ(device->CreateTexture(8, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                  &rt, nullptr),
            D3D_OK);
  IDirect3DSurface9 *level = nullptr, *backBuffer = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
  ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
  // The clear colours have alpha 0 on purpose: the format has no alpha to keep, and the decoded
  // pixels must still come out with 0xFF.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030, 1.0f, 0);
  // The corners are x1, y1, x2, y2 with the far ones excluded, so this is the top row alone, and
  // its colour tells the rows' order in the file.
  const D3DRECT top{0, 0, 8, 1};
  device->Clear(1, &top, D3DCLEAR_TARGET, 0x00C0B0A0, 1.0f, 0);
  device->SetRenderTarget(0, backBuffer);
  ID3DXBuffer* png = nullptr;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&png, D3DXIFF_PNG, rt, nullptr), D3D_OK);
  platform::d3dx::Image image;
  ASSERT_TRUE(platform::d3dx::DecodeImage(static_cast<const std::uint8_t*>(png->GetBufferPointer()),
                                          png->GetBufferSize(), false, &image));
  ASSERT_EQ(image.width, 8u);
  ASSERT_EQ(image.height, 4u);
  EXPECT_EQ(image.argb[0], 0xFFC0B0A0u);
  // Index 8 * 3 + 7 = 31 is the last pixel of the bottom row, which the second clear did not
  // touch.
  EXPECT_EQ(image.argb[8 * 3 + 7], 0xFF102030u);
  png->Release();
  level->Release();
  backBuffer->Release();
  rt->Release();
}

TEST_F(GlTargetsTest, StretchRectCopiesTheBackBufferIntoATextureScaled) {
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Three areas of different colour tell the directions apart: the left half is red, and the right
  // half is green in its top quarter and blue below. A copy turned over would put blue at the top
  // right.
  PixelRect(0, 0, kW / 2, kH, 0xFFFF0000);
  PixelRect(kW / 2, 0, kW, kH / 4, 0xFF00FF00);
  PixelRect(kW / 2, kH / 4, kW, kH, 0xFF0000FF);
  IDirect3DTexture9* copy = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                  D3DPOOL_DEFAULT, &copy, nullptr),
            D3D_OK);
  IDirect3DSurface9 *level = nullptr, *backBuffer = nullptr;
  copy->GetSurfaceLevel(0, &level);
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  // Null rectangles stand for the whole surfaces, so 64 pixels shrink to 16, four to one. The
  // points checked below lie away from the borders between colours, where linear filtering would
  // mix them.
  ASSERT_EQ(device->StretchRect(backBuffer, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
  platform::Image img;
  ASSERT_TRUE(gl->ReadSurface(level, &img));
  EXPECT_EQ(img.Pixel(3, 8)[0], 255);
  EXPECT_EQ(img.Pixel(12, 1)[1], 255);  // the top right quarter stays on top
  EXPECT_EQ(img.Pixel(12, 12)[2], 255);
  level->Release();
  backBuffer->Release();
  copy->Release();
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// Render targets live on the GPU alone: a copy between two is a blit, scaled and flipped as
// asked, and nothing is kept in memory.
TEST_F(GlTargetsTest, StretchRectBlitsBetweenRenderTargets) {
  using platform::d3d9::Surface;
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  IDirect3DTexture9 *a = nullptr, *b = nullptr;
  ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &a, nullptr),
            D3D_OK);
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &b, nullptr),
            D3D_OK);
  IDirect3DSurface9 *la = nullptr, *lb = nullptr, *backBuffer = nullptr;
  a->GetSurfaceLevel(0, &la);
  b->GetSurfaceLevel(0, &lb);
  device->GetRenderTarget(0, &backBuffer);
  // The casts rely on the surfaces being the device's own class. An empty byte array shows that a
  // target has no copy in system memory that could fall out of step with the GPU.
  EXPECT_TRUE(static_cast<Surface*>(la)->Memory().bytes.empty());
  EXPECT_TRUE(static_cast<Surface*>(backBuffer)->Memory().bytes.empty());

  // The smaller target is filled with blue first, a colour the larger one never holds, so any part
  // the copy should not reach can be recognised.
  device->SetRenderTarget(0, lb);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  device->SetRenderTarget(0, la);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  PixelRect(0, 0, 16, 16, 0xFFFF0000);    // top left red
  PixelRect(16, 16, 32, 32, 0xFF00FF00);  // bottom right green
  // The whole of a, halved, into the right half of b.
  RECT into{8, 0, 16, 16};
  // 32 columns go into 8 and 32 rows into 16. Pixel (9, 1) comes from around (4, 2), which is red,
  // (15, 14) from around (28, 28), green, and (15, 1) from around (28, 2), black. A flip in one
  // direction would bring red or green to that last point.
  ASSERT_EQ(device->StretchRect(la, nullptr, lb, &into, D3DTEXF_POINT), D3D_OK);
  platform::Image img;
  ASSERT_TRUE(gl->ReadSurface(lb, &img));
  auto at = [&](int x, int y) {
    return Rgba{img.Pixel(x, y)[0], img.Pixel(x, y)[1], img.Pixel(x, y)[2], 0};
  };
  EXPECT_RGB(at(9, 1), 255, 0, 0);
  EXPECT_RGB(at(15, 14), 0, 255, 0);
  EXPECT_RGB(at(15, 1), 0, 0, 0);
  EXPECT_RGB(at(3, 8), 0, 0, 255);  // left of the rectangle: untouched
  // Looked at again after the blit and the read-back, since either could have left a copy in
  // memory.
  EXPECT_TRUE(static_cast<Surface*>(lb)->Memory().bytes.empty());

  device->SetRenderTarget(0, backBuffer);
  for (IUnknown* o : std::initializer_list<IUnknown*>{la, lb, backBuffer, a, b}) o->Release();
}

// The loading-screen pattern: a second thread draws while the first holds the context inside
// a frame. The second asks, the first lets go at the end of its next call, and both draws
// land. The second, calling inside a frame that is not its own, lets go when its call ends,
// so the frame's thread never waits on it. A single-threaded device keeps its context across
// presents.
TEST_F(GlTargetsTest, ContextHandedToASecondThreadDrawsThere) {
  // This reference belongs to the first device and ends with its release below, which is why the
  // second device's context gets a name of its own.
  platform::GlContext& context = *gl->Context();
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_TRUE(context.IsCurrent());  // single-threaded: kept

  device->Release();
  device = nullptr;
  CreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
  platform::GlContext& shared = *gl->Context();
  EXPECT_EQ(shared.Holder(), std::thread::id());  // held by nobody between frames
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  PixelRect(0, 0, 8, 8, 0xFFFF0000);
  EXPECT_TRUE(shared.IsCurrent());  // inside the frame this thread keeps it
  // Taken before the loader starts, so that the handover it causes is included in the difference.
  auto handoffs = gl->Stats().contextHandoffs;
  // One thread writes this while the other may be reading it, so it has to be atomic.
  std::atomic<bool> drawn{false};
  std::thread loader([&] {
    PixelRect(8, 0, 16, 8, 0xFF00FF00);
    EXPECT_FALSE(shared.IsCurrent());
    drawn = true;
  });
  // This wait decides the order. The next call lets go only if the request is already there;
  // without the wait that call could end first, and the join would then wait for a loader that is
  // itself waiting for the context.
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return shared.HandoffWanted(); }));
  EXPECT_FALSE(drawn);                  // waits for this thread to let go
  PixelRect(16, 0, 24, 8, 0xFF0000FF);  // lets go when it ends
  // The join must come after a call that has let go of the context. This thread makes no device
  // call while it waits and so could not hand it over any more.
  loader.join();
  EXPECT_TRUE(drawn);
  EXPECT_FALSE(shared.IsCurrent());
  PixelRect(24, 0, 32, 8, 0xFFFFFFFF);  // and takes it back
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // The four squares lie side by side: red before the handover, green from the loader, blue from
  // the call that let go, and white after the context came back. All of them in one picture shows
  // that no draw was lost on the way.
  platform::Image f = Frame();
  EXPECT_EQ(f.Pixel(4, 4)[0], 255);
  EXPECT_EQ(f.Pixel(12, 4)[1], 255);
  EXPECT_EQ(f.Pixel(20, 4)[2], 255);
  EXPECT_EQ(f.Pixel(28, 4)[1], 255);
  // The context changed hands on request once. The loader giving it up at the end of its own call,
  // and this thread taking it back, do not add to the count.
  EXPECT_EQ(gl->Stats().contextHandoffs, handoffs + 1);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(shared.Holder(), std::thread::id());
}

}  // namespace
}  // namespace gltest
