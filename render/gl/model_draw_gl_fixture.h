// Tests only: a display device with the game's heaps, its shader library and model shaders
// loaded, and camera 0 looking straight down, as the tests that draw figures need them. A test
// that puts more in place puts it back in its own TearDown before this one runs.
#pragma once
#include <gtest/gtest.h>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"
#include "render/battle_test_skeletons.h"
#include "render/cameras.h"
#include "render/gl/top_down_camera_fixture.h"
#include "render/unit_model_pool.h"

namespace render_gl_testing {

class ModelDrawGlTest : public gltest::GlDeviceTest {
 protected:
  // depthPerHeight and unitsToClip as LookStraightDownWithCamera0 takes them.
  void SetUpModelDrawing(float depthPerHeight, float unitsToClip = 0.01f) {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    GlDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetGlobalDevice(device);
    PublishAppView(&app);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_EQ(CreateModelShaderSet(), 1);
    InitCameras();
    LookStraightDownWithCamera0(depthPerHeight, unitsToClip);
    // Raw fog 1: colours as the shaders give them.
    SetShaderFogConstant(0.05f, 1 / 255.0f, 1.0f, 0.0f);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  }
  // As PlaceOnFoot, with a draw record in view 0; nullptr when the pool gives none.
  static CharacterRecord* StandCharacter(int index, int row, int weapon, Vec4 centre) {
    CharacterRecord* c = battle_test_skeletons::PlaceOnFoot(index, row, weapon, centre);
    return AttachUnitDrawRecordByRow(0, index) ? c : nullptr;
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(gl->Stats().shaderFailures, 0u);
      device->SetStreamSource(0, nullptr, 0, 0);
      device->SetIndices(nullptr);
      ClearVertexShader();
    }
    ReleaseModelShaderSet();
    ReleaseShaderLibrary();
    SetGlobalDevice(nullptr);
    PublishAppView(nullptr);
    GlDeviceTest::TearDown();
  }

  AppView app;
};

}  // namespace render_gl_testing
