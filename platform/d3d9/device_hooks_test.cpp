// A drawing device builds on the state device through its hooks; this one counts.
#include "platform/d3d9/test_device.h"

namespace platform::d3d9 {
namespace {

using testing::ScreenVertex;
using testing::WindowedParams;

// Notes each hook call in public fields, which a test reads after calling the device through its
// interface.
class CountingDevice : public StateDevice {
 public:
  using StateDevice::StateDevice;
  int draws = 0, clears = 0, presents = 0, resets = 0;
  UINT lastVertices = 0;
  float firstX = -1;
  bool failPresent = false;

 protected:
  void OnDraw(const DrawCall& call) override {
    ++draws;
    lastVertices = call.vertexCount;
    // Copies the value during the call, while the caller's array exists. Without such a pointer
    // firstX keeps its earlier value, -1 at the start.
    if (call.upVertices) firstX = static_cast<const ScreenVertex*>(call.upVertices)->x;
  }
  void OnClear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { ++clears; }
  // The result travels back through Present, so one flag lets a test play the loss of the device.
  HRESULT OnPresent() override {
    ++presents;
    return failPresent ? D3DERR_DEVICELOST : D3D_OK;
  }
  void OnReset() override { ++resets; }
};

class CountingDirect3D : public StateDirect3D {
 public:
  using StateDirect3D::StateDirect3D;

 protected:
  StateDevice* NewDevice(HWND window, DWORD behavior,
                         const D3DPRESENT_PARAMETERS& params) override {
    // Passes on the configuration held by this Direct3D object, not the shared one.
    return new CountingDevice(this, Config(), window, behavior, params);
  }
};

// Sets the caller's flag when destroyed, so the flag must outlive the object.
struct Tracker : BackendData {
  explicit Tracker(bool* gone) : gone_(gone) {}
  ~Tracker() override { *gone_ = true; }
  bool* gone_;
};

TEST(DeviceHooksTest, ADerivedDeviceSeesEveryCallThroughTheFactory) {
  platform::SetDeviceFactory(
      []() -> IDirect3D9* { return new CountingDirect3D(StateAdapterConfig()); });
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  // Removed at once so that later tests get the state device. The object above still creates
  // counting devices, because NewDevice is its own method.
  platform::SetDeviceFactory(nullptr);
  D3DPRESENT_PARAMETERS p = WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  auto* counting = static_cast<CountingDevice*>(static_cast<StateDevice*>(device));
  EXPECT_FALSE(counting->Recording());  // the program never records

  device->SetFVF(testing::kScreenFvf);
  // The first x is 7 and the others 8, so firstX shows that the hook saw the start of the array.
  // One triangle of a list gives the 3 vertices expected below.
  ScreenVertex v[3] = {{7, 0, 0, 1, 0, 0, 0}, {8, 0, 0, 1, 0, 0, 0}, {8, 1, 0, 1, 0, 0, 0}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3D_OK);
  EXPECT_EQ(counting->draws, 1);
  EXPECT_EQ(counting->lastVertices, 3u);
  EXPECT_EQ(counting->firstX, 7.0f);
  EXPECT_TRUE(counting->Draws().empty());  // recording off

  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  EXPECT_EQ(counting->clears, 1);

  // Resources carry the drawing device's data and drop it with themselves.
  IDirect3DTexture9* tex = nullptr;
  device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
  bool gone = false;
  static_cast<Texture*>(tex)->backend = std::make_unique<Tracker>(&gone);
  tex->Release();
  EXPECT_TRUE(gone);

  // A present that finds the context gone loses the device.
  counting->failPresent = true;
  // The loss shows in steps: Present and the first cooperative check report it, and the second
  // check says that a reset is possible. Only then is Reset called.
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(device->Reset(&p), D3D_OK);
  EXPECT_EQ(counting->resets, 1);

  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
}

TEST(DeviceHooksTest, GammaRampAndCursorAreKept) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = WindowedParams();
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                              &device),
            D3D_OK);
  auto* state = static_cast<StateDevice*>(device);
  D3DGAMMARAMP ramp{};
  device->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.red[255], 0xFFFF);  // identity to start with
  // The largest value is 255 x 128 = 32640, which fits a WORD. Entry 2 becomes 256, the value
  // checked below.
  for (int i = 0; i < 256; ++i) ramp.green[i] = static_cast<WORD>(i * 128);
  // Taking the flags also clears them, so the next call reports only what SetGammaRamp changed.
  state->TakeDirty();
  device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
  EXPECT_EQ(state->TakeDirty(), DWORD(kDirtyGamma));
  D3DGAMMARAMP back{};
  device->GetGammaRamp(0, &back);
  EXPECT_EQ(back.green[2], 256);

  // ShowCursor returns the previous state: hidden before the first call, shown before the second.
  EXPECT_FALSE(device->ShowCursor(TRUE));
  EXPECT_TRUE(device->ShowCursor(FALSE));
  device->SetCursorPosition(12, 34, 0);
  EXPECT_EQ(state->CursorPosition().y, 34);
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
}

}  // namespace
}  // namespace platform::d3d9
