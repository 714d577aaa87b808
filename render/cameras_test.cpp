/*
 * Exercises the camera functions on the shared global records and matrix tables, and compares what
 * they leave there and in the device with values worked out by hand. A typical case sets the eye
 * and then the target, derives angles and axes, runs an update or apply call and reads the tables
 * back. The order matters, because matrices are built from the pose held at the moment of the
 * call. Fog, layout and extra far distances are global too, so several cases set them back before
 * going on. The two helper cases at the end use no camera record.
 */
#include "render/cameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "battle/state/split_screen_layout.h"
#include "platform/d3d9/state_device.h"
#include "render/camera_test_fixture.h"
#include "render/views.h"

namespace {

using namespace camera_testing;

// The default lens, about 0.7948 radians. It is the horizontal angle, so the lens checks below
// convert it to a vertical one through the aspect ratio.
constexpr float kFovRadians = 45.539f * 0.017453294f;

// Steps k units from point a along direction b. A direction with w = 0 leaves the point's w at 1,
// so the result can still go through a matrix with a translation.
Vec4 Add(const Vec4& a, const Vec4& b, float k) {
  return {a.x + b.x * k, a.y + b.y * k, a.z + b.z * k, a.w + b.w * k};
}
// Dividing by the transformed w lets the same check serve view matrices and perspective ones. The
// point must not land on w = 0, as one in the eye's plane does under a perspective matrix.
Vec4 Point(const Vec4& v, const Mat4& m) {
  const Vec4 c = Vec4Transform(v, m);
  return {c.x / c.w, c.y / c.w, c.z / c.w, 1.0f};
}
// Copies out the matrix the state device holds for a transform slot, so that it can be compared
// with the camera tables.
Mat4 DeviceMatrix(const platform::d3d9::StateDevice* state, int slot) {
  Mat4 m;
  std::memcpy(m.m, &state->State().transforms[static_cast<std::size_t>(slot)], sizeof(m.m));
  return m;
}

class Cameras : public CameraFixture {};

// The rectangles are design-screen values times the scale. Camera 3 is 440, 240, 192, 96 in design
// units: 440 x 1.6 = 704, 240 x 1.714 = 411.4 gives 411, 192 x 1.6 = 307.2 gives 307, and 96 x
// 1.714 = 164.6 gives 164. Top plus height is then 575, one pixel short of the scaled bottom edge
// at 576.
TEST_F(Cameras, DefaultsGiveEachIndexItsRectangleAndLens) {
  struct Case {
    std::int32_t viewHeight;
    std::int32_t rect[8][4];
  } cases[] = {
      // 1024 x 768: x scale 1.6, y scale 1.7142857; each size truncated on its own.
      {448,
       {{0, 0, 1024, 768},
        {0, 0, 1024, 384},
        {0, 384, 1024, 384},
        {704, 411, 307, 164},
        {0, 82, 1024, 548},
        {0, 0, 409, 219},
        {0, 0, 8000, 8000},
        {0, 0, 8000, 8000}}},
      // A split-screen layout: camera 0 is the upper half like camera 1.
      {224, {{0, 0, 1024, 384}, {0, 0, 1024, 384}}},
  };
  // The horizontal offset from the screen's middle counts in full and the vertical one by half.
  // Camera 3 has its middle at 536, 288 on the 640 x 448 screen: 2048 + (536 - 320) = 2264 and
  // 2048 + (288 - 224) / 2 = 2080. Camera 1 gives 2048 + (112 - 224) / 2 = 1992.
  const std::int32_t centres[8][2] = {{2048, 2048}, {2048, 1992}, {2048, 2104}, {2264, 2080},
                                      {2048, 2040}, {2048, 2048}, {2048, 2048}, {2048, 2048}};
  UseScreen(1024, 768);
  for (const Case& c : cases) {
    SetSplitScreenLayout(c.viewHeight == kSplitViewHeight);
    InitCameras();
    // The split-screen case lists two rectangles and its other rows are zero, so just cameras 0
    // and 1 are compared there.
    for (int i = 0; i < (c.viewHeight == 448 ? 8 : 2); ++i) {
      SCOPED_TRACE(testing::Message() << "height " << c.viewHeight << " camera " << i);
      EXPECT_EQ(GetCameraViewportX(i), c.rect[i][0]);
      EXPECT_EQ(GetCameraViewportY(i), c.rect[i][1]);
      EXPECT_EQ(GetCameraViewportWidth(i), c.rect[i][2]);
      EXPECT_EQ(GetCameraViewportHeight(i), c.rect[i][3]);
      EXPECT_EQ(g_Cameras[i].centreX, centres[i][0]);
      EXPECT_EQ(g_Cameras[i].centreY, centres[i][1]);
      EXPECT_EQ(g_Cameras[i].index, i);
    }
  }
  // Runs on the records left by the split-screen start. Cameras 6 and 7 are the orthographic pair,
  // which is why their near and far planes differ from those of the other six.
  for (int i = 0; i < 8; ++i) {
    const CameraRecord& c = g_Cameras[i];
    EXPECT_EQ(c.fovDegrees, 45.539f);
    EXPECT_EQ(c.pitch, 0.0f);
    EXPECT_EQ(c.yaw, 0.0f);
    EXPECT_EQ(c.fogFar, 7000.0f);
    EXPECT_FLOAT_EQ(c.marginAngleY, std::atan(40.0f / 843.75867f));
    EXPECT_EQ(c.view.orthographic, i >= 6 ? 1 : 0) << i;
    EXPECT_EQ(c.view.nearPlane, i >= 6 ? 64.0f : 8.0f) << i;
    EXPECT_EQ(c.view.farPlane, i >= 6 ? 30000.0f : 10000.0f) << i;
  }
}

// With eye and target in one place there is no direction to take an angle from. The rule is pitch
// 0 and yaw 0, which make forward exactly +z, hence the zero tolerance.
TEST_F(Cameras, EyeOnTargetGivesLevelAnglesAndLooksDownZ) {
  const Vec4 p{300, -120, 45, 1};
  SetCameraEye(2, p);
  SetCameraTarget(2, p);
  Vec4 angles{}, forward{};
  GetCameraAngles(2, &angles);
  EXPECT_EQ(angles.x, 0.0f);
  EXPECT_EQ(angles.y, 0.0f);
  UpdateCameraAxes(2);
  GetCameraForward(2, &forward);
  ExpectVecNear(forward, {0, 0, 1, 0}, 0.0f);
}

TEST_F(Cameras, AnglesAndAxesAgreeWithTheTarget) {
  // The target placed from the angles gives the same angles back, and forward points at it.
  const float poses[][3] = {{0.3f, 1.2f, 0.0f}, {-0.7f, -2.5f, 0.4f}, {1.1f, 3.0f, -1.0f}};
  for (const auto& pose : poses) {
    CameraRecord& c = g_Cameras[0];
    c.eye = {100, -50, 20, 1};
    c.pitch = pose[0];
    c.yaw = pose[1];
    c.roll = pose[2];
    // Places the target from the pitch and yaw just stored, so those and the eye must be set
    // before this call.
    AimCameraTargetFromAngles(0, 300.0f);
    EXPECT_NEAR(ComputeDistance3D(c.eye, c.target), 300.0f, 1e-3f);
    EXPECT_FLOAT_EQ(c.target.w, 1.0f);
    UpdateCameraAxes(0);
    ExpectVecNear(Add(c.eye, c.forward, 300.0f), c.target, 1e-3f);
    EXPECT_NEAR(Vec3Dot(c.forward, c.downAxis), 0.0f, 1e-6f);
    // Works from eye and target alone. Two points say nothing about roll, so just pitch and yaw
    // are compared with the pose.
    UpdateCameraAnglesFromTarget(0);
    EXPECT_NEAR(c.pitch, pose[0], 1e-5f);
    EXPECT_NEAR(c.yaw, pose[1], 1e-5f);
  }
}

TEST_F(Cameras, ApplyingACameraFillsItsMatrices) {
  SetCameraEye(0, {100, -300, 50, 1});
  SetCameraTarget(0, {600, -200, 900, 1});
  ApplyCameraViewport(0);
  const CameraRecord& c = g_Cameras[0];
  EXPECT_EQ(GetCurrentCameraIndex(), 0);

  // The lens of a 640 x 448 view, the far plane from view 0's fog.
  EXPECT_FLOAT_EQ(c.view.aspect, 6400.0f / (448.0f / 480.0f * 5280.0f));
  // The vertical angle follows from the horizontal one. The aspect is 6400 / 4928 = 1.2987 and the
  // half-angle tangent 0.4197, so the vertical half tangent is 0.3232 and the full angle about
  // 35.8 degrees.
  EXPECT_FLOAT_EQ(c.view.fov, 2.0f * std::atan(std::tan(kFovRadians * 0.5f) / c.view.aspect));
  EXPECT_EQ(c.view.nearPlane, 64.0f);
  EXPECT_EQ(c.view.farPlane, GetViewFogFar(0) + 1000.0f);
  EXPECT_EQ(c.view.roll, kPi);
  EXPECT_FLOAT_EQ(c.screenDistance, 320.0f / std::tan(45.539f * 0.008726647f));
  EXPECT_FLOAT_EQ(c.marginAngleX, std::atan(15.0f / c.screenDistance));

  // World to camera: the eye at the origin, forward along +z, down along +y.
  const Mat4& view = g_CameraViewMatrices[0];
  ExpectVecNear(Point(c.eye, view), {0, 0, 0, 1}, 1e-3f);
  ExpectVecNear(Point(Add(c.eye, c.forward, 100), view), {0, 0, 100, 1}, 1e-3f);
  ExpectVecNear(Point(Add(c.eye, c.downAxis, 10), view), {0, 10, 0, 1}, 1e-3f);
  ExpectVecNear(Point({0, 0, 0, 1}, g_CameraToWorldMatrices[0]), c.eye, 1e-3f);
  // Points are row vectors here, so the matrix applied first stands on the left: view, then
  // projection.
  ExpectMatrixNear(g_CameraClipMatrices[0], MatrixMultiply(view, c.view.projection), 1e-6f);

  // The depth-free projection maps the 640-unit screen at the screen distance to -1 .. 1.
  Vec4 right{};
  GetCameraRight(0, &right);
  // A point on the right edge of the screen: 320 units at the screen distance of about 762 shrink
  // to about 42 units at depth 100.
  const Vec4 edge = Add(Add(c.eye, c.forward, 100), right, 320.0f * 100.0f / c.screenDistance);
  EXPECT_NEAR(Point(edge, g_CameraLodMatrices[0]).x, 1.0f, 1e-4f);

  // The cull matrix is the view's view x projection, so a point ahead lies in the clip box.
  ExpectMatrixNear(*GetCameraCullMatrix(0), c.view.viewProjection, 0.0f);
  const Vec4 ahead = Point(c.target, *GetCameraCullMatrix(0));
  EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
  EXPECT_GT(ahead.z, 0.0f);
  EXPECT_LT(ahead.z, 1.0f);
}

// Effects draw through the current camera: a fresh start must not inherit the last one drawn.
TEST_F(Cameras, InitPutsCameraZeroBackAsTheCurrentOne) {
  ApplyCameraViewport(3);
  // If camera 3 had not become current, the last check would pass without InitCameras resetting
  // anything, so the case stops here.
  ASSERT_EQ(GetCurrentCameraIndex(), 3);
  InitCameras();
  EXPECT_EQ(GetCurrentCameraIndex(), 0);
}

TEST_F(Cameras, OrthographicCamerasShareOneMatrix) {
  SetCameraEye(6, {4000, -9000, 1000, 1});
  SetCameraTarget(6, {4200, 0, 1500, 1});
  UpdateCameraMatrices(6);
  const CameraRecord& c = g_Cameras[6];
  EXPECT_EQ(c.view.aspect, 1.0f);
  EXPECT_EQ(c.view.farPlane, 30000.0f);  // not from the fog
  // An orthographic camera has no separate screen, guard or depth-free variants. The four tables
  // hold this one product, and it is compared without tolerance.
  const Mat4 combined = MatrixMultiply(g_CameraViewMatrices[6], c.view.projection);
  for (const Mat4* m : {&g_CameraScreenMatrices[6], &g_CameraClipMatrices[6],
                        &g_CameraGuardMatrices[6], &g_CameraLodMatrices[6]})
    ExpectMatrixNear(*m, combined, 0.0f);
  // The camera-to-world matrix is the inverse of the view matrix. The tolerance leaves room for
  // rounding, since the eye's coordinates run into the thousands.
  ExpectMatrixNear(MatrixMultiply(g_CameraViewMatrices[6], g_CameraToWorldMatrices[6]),
                   MatrixIdentity(), 1e-3f);
}

TEST_F(Cameras, ExtraFarLastsOneUpdateAndTransformsDoNotSpendIt) {
  // The extra distance is spent by the first update and falls back to 1000, so the second update
  // must land 4000 units nearer than the first.
  g_CameraExtraFar[0] = 5000.0f;
  UpdateCameraMatrices(0);
  EXPECT_EQ(g_Cameras[0].view.farPlane, GetViewFogFar(0) + 5000.0f);
  EXPECT_EQ(g_CameraExtraFar[0], 1000.0f);
  UpdateCameraMatrices(0);
  EXPECT_EQ(g_Cameras[0].view.farPlane, GetViewFogFar(0) + 1000.0f);

  for (int i : {0, 4}) {
    SCOPED_TRACE(i);
    g_CameraExtraFar[i] = 3000.0f;
    ApplyCameraTransforms(i);
    // Kept as a copy, because the next call writes the same table entry. Equal results show that a
    // second call still sees the extra 3000.
    const Mat4 first = g_CameraProjections[i];
    ApplyCameraTransforms(i);
    ExpectMatrixNear(g_CameraProjections[i], first, 0.0f);
    EXPECT_EQ(g_CameraExtraFar[i], 3000.0f);
    // Camera 4 has its own aspect, a near plane of 32 instead of 64, and 800 more on the far
    // plane. With the extra 3000 it therefore ends at fog far plus 3800.
    const float aspect = i == 4 ? 1.5427f : 1.2121212f;
    const float fovy = 2.0f * std::atan(std::tan(GetCameraFovRadians(i) * 0.5f) / aspect);
    const float far = GetViewFogFar(i) + 3000.0f;
    ExpectMatrixNear(first, i == 4 ? MatrixPerspectiveFovRH(fovy, aspect, 32.0f, far + 800.0f)
                                   : MatrixPerspectiveFovRH(fovy, aspect, 64.0f, far));
    // The device gets identity, the camera's view and this projection.
    ExpectMatrixNear(DeviceMatrix(state, platform::d3d9::kWorld), MatrixIdentity(), 0.0f);
    ExpectMatrixNear(DeviceMatrix(state, platform::d3d9::kView), g_CameraViews[i], 0.0f);
    ExpectMatrixNear(DeviceMatrix(state, platform::d3d9::kProjection), first, 0.0f);
  }
}

TEST_F(Cameras, AFarPlaneWithoutDepthKeepsTheOneHeld) {
  SetCameraEye(0, {100, -300, 50, 1});
  SetCameraTarget(0, {600, -200, 900, 1});
  UpdateCameraMatrices(0);
  // This good update provides the values to hold on to. With far equal to near, a perspective
  // matrix divides by 64 - 64 = 0, so the updates below must leave the far plane and matrices
  // exactly as they were.
  const float held = g_Cameras[0].view.farPlane;
  const Mat4 screen = g_CameraScreenMatrices[0], clip = g_CameraClipMatrices[0];
  auto finite = [](const Mat4& m) {
    for (const auto& row : m.m)
      for (float e : row)
        if (!std::isfinite(e)) return false;
    return true;
  };
  // Far 64 (on the near plane) or 0 (on the eye) once the extra 1000 is added.
  for (float fogFar : {-936.0f, -1000.0f}) {
    SCOPED_TRACE(fogFar);
    g_ViewFog[0].fogFar = fogFar;
    UpdateCameraMatrices(0);
    EXPECT_EQ(g_Cameras[0].view.farPlane, held);
    ExpectMatrixNear(g_CameraScreenMatrices[0], screen, 0.0f);
    ExpectMatrixNear(g_CameraClipMatrices[0], clip, 0.0f);
    EXPECT_TRUE(finite(g_Cameras[0].view.screenProjection));
  }
  // The transforms' far plane on their near plane: 64 for camera 0, 32 for camera 4 (far + 800).
  struct Case {
    int camera;
    float fogFar;
  } cases[] = {{0, -936.0f}, {4, -1768.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.camera);
    ResetViewFog();
    // Set by hand, because the transforms read the extra distance without putting it back to 1000,
    // and the fog values in the table assume exactly 1000.
    g_CameraExtraFar[k.camera] = 1000.0f;
    ApplyCameraTransforms(k.camera);
    const Mat4 projection = g_CameraProjections[k.camera];
    g_ViewFog[k.camera].fogFar = k.fogFar;
    ApplyCameraTransforms(k.camera);
    ExpectMatrixNear(g_CameraProjections[k.camera], projection, 0.0f);
  }
  // The fog table is global, so the degenerate distances must not stay in it.
  ResetViewFog();
}

TEST_F(Cameras, BackViewStandsBehindTheEye) {
  // Level: the camera's up points up (y < -0.5), so the back view stands 500 behind; rolled
  // on its side, 1000.
  struct Case {
    float roll, distance;
  } cases[] = {{0.0f, 500.0f}, {1.5707964f, 1000.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.roll);
    SetCameraEye(0, {0, -200, 0, 1});
    SetCameraTarget(0, {0, -200, 1000, 1});
    SetCameraRoll(0, k.roll);
    ApplyCameraTransforms(0);
    UpdateCameraMatrices(0);
    Mat4 inverseProjection;
    ASSERT_TRUE(InvertMatrixGaussJordan(&inverseProjection, g_CameraProjections[0]));
    // The back-view matrix already contains the projection. Multiplying by the inverse projection
    // leaves a plain view matrix, in which the place it looks from maps to the origin.
    const Mat4 look = MatrixMultiply(g_CameraBackViewMatrices[0], inverseProjection);
    ExpectVecNear(Point({0, -200, -k.distance, 1}, look), {0, 0, 0, 1}, 1e-2f);
  }
}

TEST_F(Cameras, StackKeepsFourStatesAndAFifthPushReplacesTheNewest) {
  // The four slots end up holding 1, 2, 3, 5, because the fifth push overwrites the 4.
  for (int k = 1; k <= 5; ++k) {
    g_Cameras[1].eye.x = float(k);
    g_Cameras[1].modeTicks = std::uint32_t(k);
    PushCameraState(1);
  }
  EXPECT_EQ(GetCameraStateDepth(1), 4);
  g_Cameras[1].eye.x = 99.0f;
  g_Cameras[1].view.farPlane = 1234.0f;  // the view is not part of the saved state
  // Four pops give 5, 3, 2 and 1. The fifth finds the stack empty and leaves the record alone, so
  // 1 is seen twice.
  for (float want : {5.0f, 3.0f, 2.0f, 1.0f, 1.0f}) {
    PopCameraState(1);
    EXPECT_EQ(g_Cameras[1].eye.x, want);
    EXPECT_EQ(g_Cameras[1].modeTicks, std::uint32_t(want));
  }
  EXPECT_EQ(GetCameraStateDepth(1), 0);
  EXPECT_EQ(g_Cameras[1].view.farPlane, 1234.0f);

  // Pushing 1 .. 4 and then 4 again pops back 4, 3, 2, 1 and then nothing.
  for (int k : {1, 2, 3, 4, 4}) {
    g_Cameras[1].eye.x = float(k);
    PushCameraState(1);
  }
  g_Cameras[1].eye.x = 99.0f;
  for (float want : {4.0f, 3.0f, 2.0f, 1.0f, 1.0f}) {
    PopCameraState(1);
    EXPECT_EQ(g_Cameras[1].eye.x, want);
  }
  ResetCameraStateStacks();
  EXPECT_EQ(GetCameraStateDepth(1), 0);
}

TEST_F(Cameras, CopyKeepsTheTargetsOwnPlaceOnScreen) {
  g_Cameras[1].eye = {1, 2, 3, 1};
  g_Cameras[1].extraFovDegrees = 30.0f;
  g_Cameras[1].marginX = 50.0f;
  g_Cameras[0].extraFovDegrees = 7.0f;
  g_Cameras[0].view.farPlane = 4321.0f;
  // A snapshot of camera 0 before the copy, since its own rectangle and centre are what must
  // survive.
  const CameraRecord before = g_Cameras[0];
  CopyCameraRecord(0, 1);
  const CameraRecord& c = g_Cameras[0];
  EXPECT_EQ(c.eye.y, 2.0f);
  EXPECT_EQ(c.marginX, 50.0f);
  EXPECT_EQ(c.extraFovDegrees, 7.0f);
  EXPECT_EQ(c.index, 0);
  EXPECT_EQ(c.viewportHeight, before.viewportHeight);
  EXPECT_EQ(c.centreY, before.centreY);
  EXPECT_EQ(c.view.farPlane, 4321.0f);
}

TEST_F(Cameras, ViewportKeepsTheDepthRangeAndSetsTheInclusiveScissor) {
  // The unusual depth range goes into the device first. ApplyCameraViewport has to carry it over
  // while replacing the rectangle.
  D3DVIEWPORT9 vp{0, 0, 640, 480, 0.25f, 0.75f};
  device->SetViewport(&vp);
  ApplyCameraViewport(3);
  device->GetViewport(&vp);
  EXPECT_EQ(vp.X, 440u);
  EXPECT_EQ(vp.Y, 240u);
  EXPECT_EQ(vp.Width, 192u);
  EXPECT_EQ(vp.Height, 96u);
  EXPECT_EQ(vp.MinZ, 0.25f);
  EXPECT_EQ(vp.MaxZ, 0.75f);
  RECT scissor{};
  device->GetScissorRect(&scissor);
  EXPECT_EQ(scissor.left, 440);
  EXPECT_EQ(scissor.top, 240);
  // The right and bottom edges are position plus size: 440 + 192 = 632 and 240 + 96 = 336.
  EXPECT_EQ(scissor.right, 632);
  EXPECT_EQ(scissor.bottom, 336);
  EXPECT_EQ(GetCurrentCameraIndex(), 3);

  // The shadow-light cameras cover their render target.
  ASSERT_EQ(CreateRenderTargets(3, 0x100), 1);
  for (int i : {6, 7}) {
    SCOPED_TRACE(i);
    // Camera 6 goes with target 0 and camera 7 with target 1. Their records ask for 8000 x 8000,
    // but the viewport must come out at the size of the target.
    BeginRenderTargetPass(i - 6);
    ApplyCameraViewport(i);
    device->GetViewport(&vp);
    device->GetScissorRect(&scissor);
    const RenderTarget* target = GetRenderTargetByIndex(i - 6);
    ASSERT_GT(target->width, 0);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Width, DWORD(target->width));
    EXPECT_EQ(vp.Height, DWORD(target->height));
    EXPECT_EQ(scissor.right, target->width);
    EXPECT_EQ(scissor.bottom, target->height);
    EndRenderTargetPass();
  }
}

TEST_F(Cameras, ProjectionToTheViewportUsesTheHalfForSplitScreen) {
  for (int i : {0, 1, 2}) {
    SetCameraEye(i, {0, -100, 0, 1});
    SetCameraTarget(i, {0, -100, 1000, 1});
    UpdateCameraAxes(i);
    ApplyCameraTransforms(i);
  }
  D3DVIEWPORT9 vp{0, 0, 640, 480, 0.0f, 1.0f};
  device->SetViewport(&vp);
  // The point lies straight ahead at eye height, so it falls in the middle of its view: 240 of 480
  // lines, or 120 and 360 for the two halves.
  struct Case {
    int camera;
    bool split;
    float y;
  } cases[] = {{0, false, 240.0f}, {1, true, 120.0f}, {2, true, 360.0f}};
  for (const Case& k : cases) {
    Vec4 out{};
    EXPECT_TRUE(ProjectPointToViewport(&out, k.camera, {0, -100, 800, 1}, k.split));
    EXPECT_NEAR(out.x, 320.0f, 1e-3f);
    EXPECT_NEAR(out.y, k.y, 1e-3f) << k.camera;
    EXPECT_EQ(out.w, 1.0f);
  }
  Vec4 out{};
  EXPECT_FALSE(ProjectPointToViewport(&out, 0, {0, -100, -800, 1}, false));  // behind
  // At depth 800 the view reaches roughly 336 units to either side, so 5000 is well outside.
  EXPECT_FALSE(ProjectPointToViewport(&out, 0, {5000, -100, 800, 1}, false));
}

// The design-screen projection: the middle of the 640 x 448 view, or of the lower half for
// camera 2 in split screen and the upper one for camera 1; nothing written outside the view.
TEST_F(Cameras, ProjectionToTheDesignScreenSplitsByTheViewHeight) {
  for (int i : {0, 1, 2}) {
    SetCameraEye(i, {0, -100, 0, 1});
    SetCameraTarget(i, {0, -100, 1000, 1});
    SetCameraFogNear(i, 0);
    // With fog from 0 to 1600, a point 800 ahead is halfway through the range, which gives the 0.5
    // below.
    SetCameraFogFar(i, 1600);
    UpdateCameraAxes(i);
    ApplyCameraTransforms(i);
  }
  const struct {
    int camera, viewHeight;
    float y;
  } cases[] = {{0, 448, 224.0f}, {1, 224, 112.0f}, {2, 224, 336.0f}};
  for (const auto& k : cases) {
    SetSplitScreenLayout(k.viewHeight == kSplitViewHeight);
    ScreenProjection out{};
    ASSERT_TRUE(ProjectToScreen(k.camera, &out, {0, -100, 800, 1})) << k.camera;
    EXPECT_NEAR(out.x, 320.0f, 1e-3f);
    EXPECT_NEAR(out.y, k.y, 1e-3f) << k.camera;
    EXPECT_NEAR(out.fog, 0.5f, 1e-3f);
    EXPECT_GT(out.depth, 0.0f);
    EXPECT_LT(out.depth, 1.0f);
  }
  SetSplitScreenLayout(false);
  // The -1 values are markers: they must still be there after the three failed projections.
  ScreenProjection out{-1, -1, -1, -1};
  EXPECT_FALSE(ProjectToScreen(0, &out, {0, -100, -800, 1}));  // behind
  EXPECT_FALSE(ProjectToScreen(0, &out, {5000, -100, 800, 1}));
  // Index 8 is one past the last camera and is refused like a point outside the view.
  EXPECT_FALSE(ProjectToScreen(8, &out, {0, -100, 800, 1}));
  EXPECT_EQ(out.x, -1.0f);
  EXPECT_EQ(out.fog, -1.0f);
}

TEST_F(Cameras, FocusPointAndHeightOffset) {
  CameraRecord& c = g_Cameras[0];
  c.eye = {10, 20, 30, 1};
  c.forward = {0, 0, 1, 0};
  c.focusPoint = {7, 8, 9, 1};
  Vec4 p{};
  GetCameraFocusPoint(0, &p);
  ExpectVecNear(p, c.focusPoint, 0.0f);
  // The event flag switches the result from the tracked point to 500 units ahead of the eye: 30 +
  // 500 = 530 along z.
  g_BattleFlags = BATTLE_EVENT_SCENE;
  GetCameraFocusPoint(0, &p);
  ExpectVecNear(p, {10, 20, 530, 1}, 0.0f);

  SetCameraHeightOffset(0, -140.0f);
  EXPECT_EQ(c.marginY, -140.0f);
  // The offset keeps its sign in marginY, while the angle is taken from its size, so -140 gives a
  // positive angle.
  EXPECT_FLOAT_EQ(c.marginAngleY, std::atan(140.0f / c.screenDistance));
}

TEST(CameraHelpers, AnglesWrapIntoTheHalfTurn) {
  // An odd multiple of pi lies on the seam, where rounding decides between pi and -pi, so the size
  // alone is compared.
  EXPECT_NEAR(std::fabs(WrapAngleToPi(7.0f * kPi)), kPi, 1e-5f);
  EXPECT_NEAR(std::fabs(WrapAngleToPi(-7.0f * kPi)), kPi, 1e-5f);
  EXPECT_NEAR(WrapAngleOnce(3.0f * kPi), kPi, 1e-5f);
  struct Case {
    float in, toPi, once;
  } cases[] = {{0.5f, 0.5f, 0.5f},
               {4.0f, 4.0f - 6.2831855f, 4.0f - 6.2831855f},
               {-4.0f, -4.0f + 6.2831855f, -4.0f + 6.2831855f},
               {13.0f, 13.0f - 2 * 6.2831855f, 13.0f - 6.2831855f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(WrapAngleToPi(c.in), c.toPi, 1e-5f) << c.in;
    EXPECT_NEAR(WrapAngleOnce(c.in), c.once, 1e-5f) << c.in;
  }
}

TEST(CameraHelpers, DistancesAndPerpendicular) {
  // The differences 3, 4 and 12 give 13, and w, 1 against 9, takes no part. The horizontal
  // distance likewise ignores y and gives 5 from 3 and 4.
  EXPECT_FLOAT_EQ(ComputeDistance3D({1, 2, 3, 1}, {4, 6, 15, 9}), 13.0f);
  EXPECT_FLOAT_EQ(HorizontalDistance({1, 200, 3, 1}, {4, -50, 7, 1}), 5.0f);
  Vec4 out{};
  // Removing the part along the y axis leaves 3, 0, 0, which is then scaled to length one.
  PerpendicularDirection(&out, {3, 5, 0, 0}, {0, 1, 0, 0});
  ExpectVecNear(out, {1, 0, 0, 0}, 1e-6f);
  // Sliding keeps the part along the wall, normalised; the normal counts as a unit one.
  SlideDirection(&out, {0.5f, 0, 0.8660254f, 1}, {-1, 0, 0, 0});
  ExpectVecNear(out, {0, 0, 1, 0}, 1e-6f);
  // For a normal scaled to length one the dot product is -0.707. Taking that part away leaves 0.5,
  // 0, -0.5, which normalises to the expected diagonal.
  SlideDirection(&out, {1, 0, 0, 0}, {-1, 0, -1, 1});
  ExpectVecNear(out, {0.70710677f, 0, -0.70710677f, 0}, 1e-6f);
  // A zero direction must stay zero instead of being divided by its own length.
  SlideDirection(&out, {0, 0, 0, 0}, {1, 0, 0, 0});
  ExpectVecNear(out, {0, 0, 0, 0}, 0.0f);
  EXPECT_EQ(GetAmbientObjectParameter(), 20);
  SetAmbientObjectParameter(7);
  EXPECT_EQ(GetAmbientObjectParameter(), 7);
  // The parameter is global, so the default of 20 is put back.
  SetAmbientObjectParameter(20);
}

}  // namespace
