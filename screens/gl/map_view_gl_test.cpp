// The map view on OpenGL: a flat map of one colour under the home camera, read back in the
// middle of the frame; the same map at half brightness; a marker on it, shown and hidden.
#include <gtest/gtest.h>

#include "core/app_view.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/cameras.h"
#include "render/views.h"
#include "screens/briefing_map.h"
#include "screens/briefing_map_test_writer.h"
#include "screens/map_view.h"

namespace {

using namespace briefing_map_testing;

class MapViewGl : public gltest::GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    // Camera 0's 640 x 448 design view fills the 64 x 64 window.
    view.scale2dX = 64.0f / 640.0f;
    view.scale2dY = 64.0f / 448.0f;
    PublishAppView(&view);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    InitTextureRegistry();
    InitCameras();
    ResetViewFog();
    SetViewFogFar(0, 8000);

    // A map 1000 x 1000 at height 30, one colour; the marker set's mesh 5 a red square 300
    // across.
    MapFile m;
    m.w = m.h = 40;
    m.heights.assign(41 * 41, 30.0f);
    m.meshes.push_back({FlatChain(0, 0, 1000, 1000, 30, {60, 90, 120, 128}), kMapMeshLast});
    const Bytes map = WriteMapFile(m).bytes;
    ASSERT_TRUE(AdoptBattlefieldMapFile(HeapCopy(map), map.size()));
    std::vector<Chain> meshes(7, FlatChain(-1, -1, 1, 1, 0));
    meshes[5] = FlatChain(-150, -150, 150, 150, 0, {120, 0, 0, 128});
    const Bytes set = WriteMarkerSet(meshes);
    SetMapMarkerMeshes(HeapCopy(set), set.size());
    InitMapView(0);
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u) << "a program did not compile or link";
      UnbindDrawState();
    }
    FreeMapMarkerMeshes();
    FreeBattlefieldMap();
    ShutdownTextureRegistry();
    ReleaseShaderLibrary();
    ResetViewFog();
    InitCameras();
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }

  gltest::Rgba Draw() {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
              D3D_OK);
    ApplyMapOrbitCamera();
    DrawBattlefieldMapView();
    return At(32, 32);
  }

  AppView view;
};

TEST_F(MapViewGl, FlatMapShowsItsColourUnderTheHomeCamera) {
  const gltest::Rgba middle = Draw();
  // The vertex colour under a light colour of 1.
  EXPECT_RGB(middle, 60, 90, 120);
  EXPECT_RGB(At(1, 1), 0, 0, 0);  // beyond the map's far edge

  StartMapFade(-0.5f, 0.5f);
  UpdateMapViewAnimation();
  EXPECT_RGB(Draw(), 30, 45, 60);
}

TEST_F(MapViewGl, MarkerShowsInModeZeroAndNotInModeTwo) {
  PlaceMapMarker(4, 0, 0, 500, 500);  // the pointer, at the map's middle
  EXPECT_RGB(Draw(), 60, 90, 120);
  SetMapMarkerBlink(4, 0, 0);
  EXPECT_RGB(Draw(), 120, 0, 0);
  SetMapMarkerBlink(4, 0, 2);
  EXPECT_RGB(Draw(), 60, 90, 120);
}

}  // namespace
