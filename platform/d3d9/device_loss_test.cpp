/*
 * Drives a device through loss and recovery and pins the result codes a caller sees on the way.
 * The tests cause a loss through state and watch its effects through the D3D9 calls on device. The
 * order they rely on is to poll TestCooperativeLevel until it answers D3DERR_DEVICENOTRESET,
 * release the default-pool objects, then call Reset. A Reset that fails can be tried again with
 * the same parameters.
 */
#include "platform/d3d9/test_device.h"

namespace platform::d3d9 {
namespace {

using testing::DeviceTest;
using testing::WindowedParams;

TEST_F(DeviceTest, LostDeviceAnswersLostThenNotResetAndResetRestoresIt) {
  state->LoseDevice();
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  // The first poll after a loss still answers lost; the second moves on to not-reset, and further
  // polls stay there until a Reset succeeds.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

  D3DPRESENT_PARAMETERS p = WindowedParams(800, 600);
  ASSERT_EQ(device->Reset(&p), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  D3DSURFACE_DESC d;
  bb->GetDesc(&d);
  // The width shows that Reset rebuilt the back buffer from the new parameters.
  EXPECT_EQ(d.Width, 800u);
  EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
  bb->Release();
}

TEST_F(DeviceTest, HeldLossKeepsAnsweringLostAndRefusesReset) {
  state->LoseDevice();
  state->HoldLost(true);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS p = WindowedParams();
  EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);
  // Polls made during the hold do not count: after it ends, one more lost answer comes before
  // not-reset.
  state->HoldLost(false);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->Reset(&p), D3D_OK);
}

TEST_F(DeviceTest, ResetNeedsEveryDefaultPoolObjectReleased) {
  IDirect3DVertexBuffer9* dynamicVb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(112, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                       D3DPOOL_DEFAULT, &dynamicVb, nullptr),
            D3D_OK);
  IDirect3DTexture9* managed = nullptr;
  // The managed texture is the counterpart to the dynamic buffer: it stays alive across the
  // successful Reset.
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr),
            D3D_OK);
  IDirect3DSurface9* backBuffer = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  // Differs from the default D3DCULL_CCW, so the read at the end can tell whether Reset restored
  // it.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

  state->LoseDevice();
  // Uses up the single lost answer, so the refusals below come from the held objects and the next
  // poll already answers not-reset.
  device->TestCooperativeLevel();
  D3DPRESENT_PARAMETERS p = WindowedParams();
  EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  dynamicVb->Release();
  EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);  // the back buffer is still held
  backBuffer->Release();
  ASSERT_EQ(device->Reset(&p), D3D_OK);

  // Managed objects survive; states return to their defaults.
  D3DSURFACE_DESC d;
  EXPECT_EQ(managed->GetLevelDesc(0, &d), D3D_OK);
  DWORD cull = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
  managed->Release();
}

TEST_F(DeviceTest, DrawsWhileLostAreAcceptedButNotDrawn) {
  // Recording must be on, or the empty draw list below would prove nothing.
  state->SetRecording(true);
  device->SetFVF(testing::kScreenFvf);
  state->LoseDevice();
  EXPECT_EQ(DrawQuad(), D3D_OK);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  EXPECT_TRUE(state->Draws().empty());
  EXPECT_EQ(state->ClearCount(), 0u);
  // Default-pool objects can still be created while lost, as on Windows.
  IDirect3DVertexBuffer9* vb = nullptr;
  EXPECT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  vb->Release();
}

TEST_F(DeviceTest, ResetRejectsUnusableParameters) {
  D3DPRESENT_PARAMETERS p = WindowedParams();
  p.Windowed = FALSE;
  p.BackBufferWidth = 1000;  // no such display mode
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
  // Only the size changes, so the refusal above was due to the size.
  p.BackBufferWidth = 1024;
  p.BackBufferHeight = 768;
  EXPECT_EQ(device->Reset(&p), D3D_OK);
  EXPECT_EQ(device->Reset(nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace platform::d3d9
