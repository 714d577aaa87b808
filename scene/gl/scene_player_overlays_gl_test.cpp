// The sequence's title card drawn on OpenGL from a picture file and read back.
#include <gtest/gtest.h>

#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/testing/media_root_scope.h"
#include "platform/d3d9/test_device.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "platform/testing/temp_folder.h"
#include "scene/scene_player_overlays.h"
#include "scene/scene_test_files.h"

namespace {

using namespace scene_testing;

// A device with the design screen's back buffer, 640 x 448 at scale 1.
class SceneOverlaysGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(device->Release(), 0u);
    D3DPRESENT_PARAMETERS p = platform::d3d9::testing::WindowedParams(640, 448);
    p.hDeviceWindow = hwnd;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* d = nullptr;
    ASSERT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &d),
        D3D_OK);
    device = d;
    gl = dynamic_cast<platform::d3d9_gl::GlDevice*>(d);
    ASSERT_NE(gl, nullptr);
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    PublishAppView(nullptr);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    SetMediaRoot(folder.path());
    std::vector<std::string> names(94);
    names[93] = "data/etc/cardpics.bin";
    SetMediaFileTable(names);
  }
  void TearDown() override {
    FreeSequenceOverlay();
    if (device) {
      device->SetTexture(0, nullptr);
      ReleaseVertexDeclarations(device);
    }
    SetGlobalDevice(nullptr);
    GlDeviceTest::TearDown();
  }
  screen_testing::MediaRootScope mediaRoot;
  platform::testing::TempFolder folder;
};

TEST_F(SceneOverlaysGl, TitleCardAtTickSixty) {
  // Eighteen cells of one opaque colour; the card's alpha fades a cell in over eight ticks.
  std::vector<Picture> cells(18, Picture{16, 16, 0xFFC86432u});
  WriteFile(folder / "media/data/etc/cardpics.bin", MakePictureFile(cells));
  InitMediaFileSizes();
  ASSERT_NE(CreateSequenceOverlay(), nullptr);
  ASSERT_EQ(GetSequenceOverlay()->set.entriesUsed, 18u);
  for (int t = 0; t < 60; ++t) UpdateSequenceOverlay(90, 1);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
            D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  UpdateSequenceOverlay(90, 1);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const platform::Image frame = Frame();
  auto at = [&](int x, int y) {
    const std::uint8_t* p = frame.Pixel(x, y);
    return gltest::Rgba{p[0], p[1], p[2], p[3]};
  };

  // Cells 0..7: 16 x 16, opaque, centred at 48 + 32k on row 224.
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const int cx = 48 + 32 * k;
    EXPECT_RGB(at(cx - 8, 216), 200, 100, 50);
    EXPECT_RGB(at(cx + 7, 231), 200, 100, 50);
    EXPECT_RGB(at(cx - 9, 218), 0, 0, 0);
    EXPECT_RGB(at(cx + 8, 218), 0, 0, 0);
    EXPECT_RGB(at(cx, 215), 0, 0, 0);
  }
  // Cell 8: 12 x 24 at alpha 191.
  EXPECT_RGB(at(298, 212), 200 * 191 / 255, 100 * 191 / 255, 50 * 191 / 255);
  EXPECT_RGB(at(309, 235), 200 * 191 / 255, 100 * 191 / 255, 50 * 191 / 255);
  EXPECT_RGB(at(297, 220), 0, 0, 0);
  EXPECT_RGB(at(304, 236), 0, 0, 0);
  // The banner on rows 224 and 225, from the left edge to x 320.
  EXPECT_RGB(at(0, 224), 255, 255, 255);
  EXPECT_RGB(at(20, 225), 255, 255, 255);
  EXPECT_RGB(at(319, 224), 255, 255, 255);
  EXPECT_RGB(at(320, 224), 0, 0, 0);
  EXPECT_RGB(at(20, 226), 0, 0, 0);
  // Cell 9 has no width yet.
  EXPECT_RGB(at(336, 218), 0, 0, 0);
}

}  // namespace
