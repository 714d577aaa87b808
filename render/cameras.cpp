/*
 * Keeps the camera records and turns each pose, lens and screen placement into the matrices used
 * for drawing, visibility and projecting points. Setters change only the record;
 * ApplyCameraViewport then refreshes axes, lens and one set of matrix tables, and
 * ApplyCameraTransforms builds the view, projection and texture tables and hands them to the
 * device. The second reads the axes and extra lens angle the first leaves in the record, while the
 * back view takes the projection held from the second. The projection helpers read only the tables
 * of ApplyCameraTransforms, so they answer for the pose last applied there.
 */
#include "render/cameras.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/state/battle_session.h"
#include "battle/state/split_screen_layout.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "platform/d3dx/d3dx9math.h"
#include "render/lights.h"
#include "render/views.h"

CameraRecord g_Cameras[kCameraCount];
std::int32_t g_CurrentCameraIndex = 0;

// The view, camera-to-world, clip, screen, guard, lod and cull tables are written by
// UpdateCameraMatrices. A setter leaves them stale until the next call for that camera.
Mat4 g_CameraViewMatrices[kCameraCount];
Mat4 g_CameraToWorldMatrices[kCameraCount];
Mat4 g_CameraClipMatrices[kCameraCount];
Mat4 g_CameraScreenMatrices[kCameraCount];
Mat4 g_CameraGuardMatrices[kCameraCount];
Mat4 g_CameraLodMatrices[kCameraCount];
// Projections and views come from ApplyCameraTransforms and are held apart from the matrices
// inside the record's view, which use another aspect.
Mat4 g_CameraProjections[kCameraCount];
Mat4 g_CameraViews[kCameraCount];
Mat4 g_CameraTextureMatrices[kCameraCount];
Mat4 g_CameraBackViewMatrices[kCameraCount];
Mat4 g_CameraCullMatrices[kCameraCount];
Mat4 g_CameraAnchors[kCameraCount];
// Distance added to the view's fog far to get the far plane. UpdateCameraMatrices puts it back to
// 1000 after reading it, so another value lasts for one update and must be set again before the
// next.
float g_CameraExtraFar[kCameraCount] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDegreesToRadians = 0.017453294f;
constexpr float kDefaultFovDegrees = 45.539f;
constexpr float kDefaultScreenDistance = 843.75867f;

// Saved records as raw bytes. depth counts the filled slots, so the newest is at depth - 1.
struct CameraStack {
  std::uint8_t slots[kCameraStackDepth][kCameraPartBytes];
  int depth;
};
CameraStack g_CameraStateStack[kCameraCount];

std::int32_t g_ambientObjectParameter = 20;

Mat4 LookAtRH(const Vec4& eye, const Vec4& at, const Vec4& up) {
  const D3DXVECTOR3 e(eye.x, eye.y, eye.z), a(at.x, at.y, at.z), u(up.x, up.y, up.z);
  D3DXMATRIX m;
  D3DXMatrixLookAtRH(&m, &e, &a, &u);
  Mat4 out;
  std::memcpy(out.m, m.m, sizeof(out.m));
  return out;
}

Mat4 Inverse(const Mat4& m) {
  Mat4 out = MatrixIdentity();
  InvertMatrixGaussJordan(&out, m);
  return out;
}

// Projection to texture space: x and y from [-1, 1] to [0, 1].
Mat4 TextureMatrix(int i) {
  // The shift sits in the fourth row, so it adds half of w and becomes 0.5 after the divide: x of
  // -1, 0 and 1 gives 0, 0.5 and 1. y is not negated, so the top of the picture lands at 1.
  Mat4 t = MatrixIdentity();
  t.m[3][0] = t.m[3][1] = 0.5f;
  return MatrixMultiply(MatrixMultiply(MatrixMultiply(g_CameraViews[i], g_CameraProjections[i]),
                                       MatrixScaling(0.5f, 0.5f, 1.0f)),
                        t);
}

// Uses g_Device unchecked; ApplyCameraTransforms returns before calling this when there is no
// device.
void SetDeviceTransform(D3DTRANSFORMSTATETYPE state, const Mat4& m) {
  D3DMATRIX d;
  std::memcpy(&d, m.m, sizeof(d));
  g_Device->SetTransform(state, &d);
}

// Truncates toward zero: 48 at a scale of 720 / 448 is 77.14 and becomes 77.
std::int32_t Scaled(float design, float scale) { return static_cast<std::int32_t>(design * scale); }

// Angle the margin spans at the given distance, without its sign: 15 at 843.75867 gives about
// 0.0178 radians.
float MarginAngle(float margin, float distance) { return std::fabs(std::atan(margin / distance)); }

// Drawing in core/draw takes the views' fog, the cameras and the light presets from here.
[[maybe_unused]] const bool g_viewValueHooksSet = [] {
  // Runs during static initialisation, so no start-up code has to install the hooks. The variable
  // exists only to carry this initialiser.
  ViewValueHooks hooks;
  hooks.fog = [](int view, ViewFog* out) {
    out->nearDistance = GetViewFogNear(view);
    out->farDistance = GetViewFogFar(view);
    out->bias = GetViewFogBias(view);
    out->scale = GetViewFogScale(view);
    GetViewFogColour(view, &out->r, &out->g, &out->b);
  };
  hooks.currentCamera = GetCurrentCameraIndex;
  hooks.cameraEye = GetCameraEye;
  hooks.uploadCameraConstants = SetCameraShaderConstants;
  hooks.lightPresetDirection = GetStageLightPresetDirection;
  hooks.lightPresetColour = GetStageLightPresetColour;
  SetViewValueHooks(hooks);
  return true;
}();

}  // namespace

// ---- life cycle and state

void InitCameras() {
  // Resets records and far distances but not the saved states, which ResetCameraStateStacks
  // clears. The application view must be published first, because the defaults read its scales.
  for (int i = 0; i < kCameraCount; ++i) {
    SetCameraRecordDefaults(i);
    g_CameraExtraFar[i] = 1000.0f;
  }
  // A later start draws from camera 0 as the first did, not from whichever camera drew last.
  g_CurrentCameraIndex = 0;
}

void SetCameraRecordDefaults(int i) {
  CameraRecord& c = g_Cameras[i];
  // Clears only the first kCameraPartBytes of the record; the view is set up by InitViewTransform
  // further down.
  std::memset(static_cast<void*>(&c), 0, kCameraPartBytes);
  const Vec4 origin{0, 0, 0, 1};
  c.downAxis = {0, 1, 0, 0};
  c.forward = {0, 0, 1, 0};
  c.eye = origin;
  c.target = {0, 0, 200, 1};
  c.previousEye = c.previousAngles = c.focusPoint = c.slideFacing = origin;
  c.fovDegrees = kDefaultFovDegrees;
  c.screenDistance = kDefaultScreenDistance;
  c.marginX = 15.0f;
  c.marginY = 40.0f;
  c.marginAngleX = MarginAngle(c.marginX, c.screenDistance);
  c.marginAngleY = MarginAngle(c.marginY, c.screenDistance);
  c.fogNear = 0.0f;
  c.fogFar = 7000.0f;
  c.index = i;
  // Needs eye and target in place. With the target straight ahead on z, pitch and yaw come out as
  // 0, which agrees with the axes set above.
  UpdateCameraAnglesFromTarget(i);

  const AppView& app = CurrentAppView();
  const float sx = app.scale2dX, sy = app.scale2dY;
  struct Layout {
    float width, height;
    std::int32_t centreX, centreY;
  };
  // Indexed by camera number. Sizes are in 640 x 448 layout units for cameras 0 to 5 and used
  // unscaled for 6 and 7. Centres are measured from 2048, and UpdateCameraMatrices uses their
  // offset from it for the guard matrix.
  static constexpr Layout kLayouts[kCameraCount] = {
      {640, 448, 2048, 2048},   {640, 224, 2048, 1992},  {640, 224, 2048, 2104},
      {192, 96, 2264, 2080},    {640, 320, 2048, 2040},  {256, 128, 2048, 2048},
      {8000, 8000, 2048, 2048}, {8000, 8000, 2048, 2048}};
  const Layout& l = kLayouts[i];
  c.centreX = l.centreX;
  c.centreY = l.centreY;
  c.viewportX = c.viewportY = 0;
  if (i >= 6) {
    c.viewportWidth = static_cast<std::int32_t>(l.width);
    c.viewportHeight = static_cast<std::int32_t>(l.height);
  } else {
    // The split layout and the screen scales are read only at this moment. A later change of
    // either does not reach the viewport until it is set again.
    const float height = i == 0 && IsSplitScreenLayout() ? kSplitViewHeight : l.height;
    c.viewportWidth = Scaled(l.width, sx);
    c.viewportHeight = Scaled(height, sy);
  }
  // Camera 2 takes the lower half of the back buffer, under camera 1, which stays at 0.
  if (i == 2) c.viewportY = app.backBufferHeight / 2;
  if (i == 3) {
    c.viewportX = Scaled(440.0f, sx);
    c.viewportY = Scaled(240.0f, sy);
  }
  if (i == 4) c.viewportY = Scaled(48.0f, sy);

  const Vec4 eye{0, 200, 800, 1}, target{0, 80, 0, 1};
  if (i < 6) {
    InitViewTransform(&c.view, eye, target, 8.0f, 10000.0f, 1.2121212f);
  } else {
    InitViewTransform(&c.view, eye, target, 64.0f, 30000.0f, 1.0f);
    SetViewOrthographic(&c.view, true, 8000.0f, 8000.0f);
  }
}

// Only the depths are cleared; old bytes stay in the slots but can no longer be popped.
void ResetCameraStateStacks() {
  for (CameraStack& s : g_CameraStateStack) s.depth = 0;
}

// Saves the record but none of the matrix tables. Once the stack is full the depth stops growing,
// so the state that was overwritten is lost and later pops run out before the pushes are matched.
void PushCameraState(int i) {
  CameraStack& s = g_CameraStateStack[i];
  // A full stack overwrites its newest slot.
  const int slot = s.depth < kCameraStackDepth ? s.depth++ : kCameraStackDepth - 1;
  std::memcpy(s.slots[slot], &g_Cameras[i], kCameraPartBytes);
}

// An empty stack leaves the camera as it is. After a restore the matrix tables still describe the
// replaced pose until the camera is applied again.
void PopCameraState(int i) {
  CameraStack& s = g_CameraStateStack[i];
  if (s.depth <= 0) return;
  --s.depth;
  std::memcpy(static_cast<void*>(&g_Cameras[i]), s.slots[s.depth], kCameraPartBytes);
}

int GetCameraStateDepth(int i) { return g_CameraStateStack[i].depth; }

// Takes the pose, lens and fog of camera j but keeps camera i's own index, viewport, centre and
// extra lens angle, so the picture stays in its place on screen.
void CopyCameraRecord(int i, int j) {
  // Copying a record onto itself would hand memcpy overlapping memory, which is undefined.
  if (i == j) return;
  CameraRecord& c = g_Cameras[i];
  const float extraFov = c.extraFovDegrees;
  const std::int32_t index = c.index, x = c.viewportX, y = c.viewportY, w = c.viewportWidth,
                     h = c.viewportHeight, cx = c.centreX, cy = c.centreY;
  std::memcpy(static_cast<void*>(&c), &g_Cameras[j], kCameraPartBytes);
  c.extraFovDegrees = extraFov;
  c.index = index;
  c.viewportX = x;
  c.viewportY = y;
  c.viewportWidth = w;
  c.viewportHeight = h;
  c.centreX = cx;
  c.centreY = cy;
}

// ---- getters

void GetCameraEye(int i, Vec4* out) { *out = g_Cameras[i].eye; }
void GetCameraTarget(int i, Vec4* out) { *out = g_Cameras[i].target; }
// Returns downAxis as stored, (0, 1, 0, 0) after the defaults. The look-at calls here that use
// this axis negate it first.
void GetCameraUp(int i, Vec4* out) { *out = g_Cameras[i].downAxis; }
void GetCameraForward(int i, Vec4* out) { *out = g_Cameras[i].forward; }
void GetCameraAngles(int i, Vec4* out) {
  const CameraRecord& c = g_Cameras[i];
  *out = {c.pitch, c.yaw, c.roll, c.spareAngle};
}
float GetCameraDistance(int i) { return g_Cameras[i].screenDistance; }
std::int32_t GetCameraViewportX(int i) { return g_Cameras[i].viewportX; }
std::int32_t GetCameraViewportY(int i) { return g_Cameras[i].viewportY; }
std::int32_t GetCameraViewportWidth(int i) { return g_Cameras[i].viewportWidth; }
std::int32_t GetCameraViewportHeight(int i) { return g_Cameras[i].viewportHeight; }
float GetCameraFogNear(int i) { return g_Cameras[i].fogNear; }
float GetCameraFogFar(int i) { return g_Cameras[i].fogFar; }
ViewTransform* GetCameraViewTransform(int i) { return &g_Cameras[i].view; }
std::int32_t GetCurrentCameraIndex() { return g_CurrentCameraIndex; }
Mat4* GetCameraCullMatrix(int i) { return &g_CameraCullMatrices[i]; }

float GetCameraFovRadians(int i) {
  const CameraRecord& c = g_Cameras[i];
  return (c.fovDegrees + c.extraFovDegrees) * kDegreesToRadians;
}

// Down cross forward: (0, 1, 0) and (0, 0, 1) give (1, 0, 0). The axes are those of the last
// UpdateCameraAxes, so a newly set target does not show yet.
void GetCameraRight(int i, Vec4* out) {
  *out = Vec3Normalize(Vec3Cross(g_Cameras[i].downAxis, g_Cameras[i].forward));
}

void GetCameraFocusPoint(int i, Vec4* out) {
  const CameraRecord& c = g_Cameras[i];
  // In an event scene the focus is the point 500 units ahead of the eye instead of the stored one.
  // forward.w is 0, so w stays the eye's.
  if (g_BattleFlags & BATTLE_EVENT_SCENE) {
    *out = {c.eye.x + 500.0f * c.forward.x, c.eye.y + 500.0f * c.forward.y,
            c.eye.z + 500.0f * c.forward.z, c.eye.w + 500.0f * c.forward.w};
  } else {
    *out = c.focusPoint;
  }
}

// ---- setters

void SetCameraEye(int i, const Vec4& p) {
  g_Cameras[i].eye = p;
  UpdateCameraAnglesFromTarget(i);
}

void SetCameraTarget(int i, const Vec4& p) {
  g_Cameras[i].target = p;
  UpdateCameraAnglesFromTarget(i);
}

// Stores the angle only. The screen distance and margin angles follow in UpdateCameraMatrices, the
// projection in ApplyCameraTransforms.
void SetCameraFov(int i, float degrees) { g_Cameras[i].fovDegrees = degrees; }
void SetCameraRoll(int i, float radians) { g_Cameras[i].roll = radians; }
void SetCameraFogNear(int i, float d) { g_Cameras[i].fogNear = d; }
void SetCameraFogFar(int i, float d) { g_Cameras[i].fogFar = d; }

// The height is kept as the vertical margin. Its angle is worked out at the present screen
// distance, and UpdateCameraMatrices redoes it for perspective cameras when the lens changes that
// distance.
void SetCameraHeightOffset(int i, float h) {
  CameraRecord& c = g_Cameras[i];
  c.marginY = h;
  c.marginAngleY = MarginAngle(h, c.screenDistance);
}

// ---- pose

void UpdateCameraAnglesFromTarget(int i) {
  // Yaw turns from +z toward +x, and a target with larger y gives a negative pitch: from the
  // origin, (200, 0, 0) gives yaw pi / 2 and pitch 0. Roll is kept. If eye and target coincide,
  // atan2 of zeros gives 0 for both angles.
  CameraRecord& c = g_Cameras[i];
  const float dx = c.target.x - c.eye.x, dy = c.target.y - c.eye.y, dz = c.target.z - c.eye.z;
  c.pitch = -std::atan2(dy, std::sqrt(dx * dx + dz * dz));
  c.yaw = std::atan2(dx, dz);
}

// Must use the same signs as UpdateCameraAnglesFromTarget, so that forward points from eye to
// target. Both axes are unit length and perpendicular for any angles; zero angles give (0, 0, 1)
// and (0, 1, 0).
void UpdateCameraAxes(int i) {
  CameraRecord& c = g_Cameras[i];
  const float sp = std::sin(c.pitch), cp = std::cos(c.pitch);
  const float sy = std::sin(c.yaw), cy = std::cos(c.yaw);
  const float sr = std::sin(c.roll), cr = std::cos(c.roll);
  c.forward = {sy * cp, -sp, cy * cp, 0.0f};
  c.downAxis = {sy * sp * cr - cy * sr, cp * cr, cy * sp * cr + sy * sr, 0.0f};
}

// The reverse of UpdateCameraAnglesFromTarget: places the target at the given distance along the
// angles. Roll turns about z and so does not move the point. The offset has w 0, which keeps the
// eye's w.
void AimCameraTargetFromAngles(int i, float distance) {
  CameraRecord& c = g_Cameras[i];
  const Mat4 m = MatrixMultiply(MatrixMultiply(MatrixRotationZ(c.roll), MatrixRotationX(c.pitch)),
                                MatrixRotationY(c.yaw));
  const Vec4 d = Vec4Transform({0.0f, 0.0f, distance, 0.0f}, m);
  c.target = {c.eye.x + d.x, c.eye.y + d.y, c.eye.z + d.z, c.eye.w + d.w};
}

// ---- applying

void UpdateCameraMatrices(int i) {
  CameraRecord& c = g_Cameras[i];
  ViewTransform& v = c.view;
  // A far plane on the near plane or on the eye (fog far -936 or -1000, as an area may ask)
  // would divide by a depth of 0: the far plane held stays, as the views keep their depth
  // coefficients.
  const float F = GetViewFogFar(i) + g_CameraExtraFar[i];
  const float far = F != 64.0f && F != 0.0f ? F : v.farPlane;
  // Reset after F has been read. ApplyCameraTransforms called later therefore adds 1000, whatever
  // was used here.
  g_CameraExtraFar[i] = 1000.0f;
  UpdateCameraAxes(i);

  // Cameras 1 and 2 replace these ratios with fixed ones, so their lens does not depend on the
  // back buffer.
  float wf = static_cast<float>(c.viewportWidth) / 640.0f;
  float hf = static_cast<float>(c.viewportHeight) / 480.0f;
  if (i == 4) {
    c.extraFovDegrees = 0.4f * c.fovDegrees;
  } else if (i == 1 || i == 2) {
    c.extraFovDegrees = 30.0f;
    wf = 1.0f;
    hf = 0.46666667f;
  } else if (i == 6 || i == 7) {
    v.orthographic = 1;
    v.orthoWidth = v.orthoHeight = 8000.0f;
    wf = hf = 1.0f;
  }

  v.eye = c.eye;
  v.target = c.target;
  v.roll = kPi;
  if (v.orthographic) {
    v.aspect = 1.0f;
  } else {
    // Only the proportions count: 640 x 448 and 1280 x 896 both give 6400 / 4928, about 1.2987.
    // Cameras 1 and 2 get twice that, about 2.597.
    v.aspect = (wf * 6400.0f) / (hf * 5280.0f);
    v.farPlane = far;
  }
  v.nearPlane = 64.0f;
  const float lens = (c.fovDegrees + c.extraFovDegrees) * kDegreesToRadians;
  // The record's lens angle spans the width, while this one spans the height. At an aspect of
  // 1.2987, 45.539 degrees across becomes about 35.8 degrees.
  v.fov = 2.0f * std::atan(std::tan(lens * 0.5f) / v.aspect);

  Mat4& view = g_CameraViewMatrices[i];
  if (v.orthographic) {
    v.view = LookAtRH(v.eye, v.target, GetDefaultUpVector());
    BuildProjectionMatrix(&v);
    view = v.view;
    g_CameraToWorldMatrices[i] = Inverse(view);
    // An orthographic camera has no separate screen, guard or lod projection, so the four tables
    // share one product. Its screen distance and margin angles stay as they were.
    g_CameraScreenMatrices[i] = g_CameraClipMatrices[i] = g_CameraGuardMatrices[i] =
        g_CameraLodMatrices[i] = MatrixMultiply(view, v.projection);
  } else {
    RebuildViewMatrix(&v);
    BuildProjectionMatrix(&v);
    const float layoutWidth = kLayoutWidth;
    // The factor is half a degree in radians, so this is the distance at which the layout width
    // exactly fills the lens angle. The margin angles depend on it and must follow.
    c.screenDistance =
        layoutWidth * 0.5f / std::tan((c.fovDegrees + c.extraFovDegrees) * 0.008726647f);
    c.marginAngleX = MarginAngle(c.marginX, c.screenDistance);
    c.marginAngleY = MarginAngle(c.marginY, c.screenDistance);

    const Vec4 right = Vec3Normalize(Vec3Cross(c.downAxis, c.forward));
    // Rows are right, down, forward and eye, which is camera to world for row vectors. The inverse
    // therefore takes the eye to the origin and a point 100 units ahead to (0, 0, 100).
    const Mat4 basis{{{right.x, right.y, right.z, 0.0f},
                      {c.downAxis.x, c.downAxis.y, c.downAxis.z, 0.0f},
                      {c.forward.x, c.forward.y, c.forward.z, 0.0f},
                      {c.eye.x, c.eye.y, c.eye.z, 1.0f}}};
    view = Inverse(basis);
    // Built from a fixed up vector, so roll does not enter, and as a right-handed look-at its z
    // runs backwards. It is not the inverse of the view matrix above.
    g_CameraToWorldMatrices[i] = Inverse(LookAtRH(c.eye, c.target, {0, -1, 0, 0}));

    const float d = c.screenDistance;
    Mat4 p1{};
    p1.m[0][0] = d / 320.0f;
    p1.m[1][1] = d / 240.0f;
    // Taken alone, p1 maps row vectors at depth 64 to -1 and at the far plane to 1, with w equal
    // to the depth. The check on F above keeps a newly computed far plane from making the divisor
    // 0.
    p1.m[2][2] = (far + 64.0f) / (far - 64.0f);
    p1.m[2][3] = 1.0f;
    p1.m[3][2] = -2.0f * 64.0f * far / (far - 64.0f);
    Mat4 p2 = p1;
    // The guard extent starts at 2040 and loses half the centre's offset from 2048. Camera 3,
    // centred at 2264 and 2080, gets 2040 - 108 = 1932 across and 2040 - 16 = 2024 down.
    p2.m[0][0] = d / (2040.0f - static_cast<float>(std::abs(c.centreX - 2048)) * 0.5f);
    p2.m[1][1] = d / (2040.0f - static_cast<float>(std::abs(c.centreY - 2048)) * 0.5f);
    Mat4 p3{};
    p3.m[0][0] = d / 320.0f;
    p3.m[1][1] = d / 240.0f;
    p3.m[2][2] = 1.0f;
    p3.m[2][3] = 1.0f;
    // The operand order matters: screen and guard have the projection on the left, clip and lod
    // have the view there. Swapping the operands gives a different matrix.
    g_CameraScreenMatrices[i] = MatrixMultiply(p1, view);
    g_CameraClipMatrices[i] = MatrixMultiply(view, v.projection);
    g_CameraGuardMatrices[i] = MatrixMultiply(p2, view);
    g_CameraLodMatrices[i] = MatrixMultiply(view, p3);
  }
  // Effects test visibility against this table; nothing else fills it.
  g_CameraCullMatrices[i] = v.viewProjection;
  UpdateCameraBackViewMatrix(i);
}

void UpdateCameraBackViewMatrix(int i) {
  const CameraRecord& c = g_Cameras[i];
  const Vec4 up{-c.downAxis.x, -c.downAxis.y, -c.downAxis.z, 0.0f};
  // Moves the eye back from the target by 500, or by 1000 once the camera is tilted far. An
  // unrolled camera crosses over at a pitch of 60 degrees, where the down axis's y falls to 0.5.
  const float dist = up.y > -0.5f ? 1000.0f : 500.0f;
  const Vec4 back =
      Vec3Normalize({c.eye.x - c.target.x, c.eye.y - c.target.y, c.eye.z - c.target.z, 0.0f});
  const Vec4 p{c.eye.x + back.x * dist, c.eye.y + back.y * dist, c.eye.z + back.z * dist, 1.0f};
  // Uses the projection left by the last ApplyCameraTransforms for this camera, not one made from
  // the lens just updated.
  g_CameraBackViewMatrices[i] = MatrixMultiply(LookAtRH(p, c.target, up), g_CameraProjections[i]);
}

void ApplyCameraViewport(int i) {
  const CameraRecord& c = g_Cameras[i];
  if (g_Device) {
    std::int32_t x = c.viewportX, y = c.viewportY, w = c.viewportWidth, h = c.viewportHeight;
    // Cameras 6 and 7 draw into render targets 0 and 1, so the target's size replaces the record's
    // viewport. With no target the size is 0.
    if (i >= 6) {
      const RenderTarget* target = GetRenderTargetByIndex(i - 6);
      x = y = 0;
      w = target ? target->width : 0;
      h = target ? target->height : 0;
    }
    D3DVIEWPORT9 viewport{};
    // Read first so that the depth range already set on the device survives.
    g_Device->GetViewport(&viewport);
    viewport.X = static_cast<DWORD>(x);
    viewport.Y = static_cast<DWORD>(y);
    viewport.Width = static_cast<DWORD>(w);
    viewport.Height = static_cast<DWORD>(h);
    g_Device->SetViewport(&viewport);
    // The scissor edges are inclusive: x 0 and width 640 give 0 to 639.
    SetScissorRect(x, x + w - 1, y, y + h - 1);
  }
  // Runs without a device too, so the matrices can be used when nothing is drawn.
  UpdateCameraMatrices(i);
  g_CurrentCameraIndex = i;
}

// Call after UpdateCameraMatrices, which refreshes the down axis and the extra lens angle read
// here. Tables are filled even without a device; only the transforms are skipped.
void ApplyCameraTransforms(int i) {
  const CameraRecord& c = g_Cameras[i];
  const float far = GetViewFogFar(i) + g_CameraExtraFar[i];
  g_CameraViews[i] = LookAtRH(c.eye, c.target, {-c.downAxis.x, -c.downAxis.y, -c.downAxis.z, 0});
  // Fixed per camera and separate from the aspect worked out in UpdateCameraMatrices: camera 0 has
  // 1.2121212 here and about 1.2987 there at 640 x 448. Changing one does not change the other.
  static constexpr float kAspects[kCameraCount] = {1.2121212f, 2.4242423f, 2.4242423f, 1.6969697f,
                                                   1.5427f,    1.2121212f, 1.0f,       1.0f};
  const float aspect = kAspects[i];
  if (c.view.orthographic) {
    g_CameraProjections[i] = MatrixOrthoRH(c.view.orthoWidth, c.view.orthoHeight, 64.0f, 30000.0f);
  } else {
    const float lens = (c.fovDegrees + c.extraFovDegrees) * kDegreesToRadians;
    const float fovy = 2.0f * std::atan(std::tan(lens * 0.5f) / aspect);
    // Camera 4 sees nearer and farther than the others: a view fog far of 7000 with the usual 1000
    // added gives planes at 32 and 8800.
    const float nearPlane = i == 4 ? 32.0f : 64.0f, farPlane = i == 4 ? far + 800.0f : far;
    // No depth between the planes: the projection held stays rather than dividing by 0.
    if (farPlane != nearPlane)
      g_CameraProjections[i] = MatrixPerspectiveFovRH(fovy, aspect, nearPlane, farPlane);
  }
  g_CameraTextureMatrices[i] = TextureMatrix(i);
  if (!g_Device) return;
  SetDeviceTransform(D3DTS_WORLD, MatrixIdentity());
  SetDeviceTransform(D3DTS_VIEW, g_CameraViews[i]);
  SetDeviceTransform(D3DTS_PROJECTION, g_CameraProjections[i]);
}

void SetCameraShaderConstants(int i) { UploadViewShaderConstants(&g_Cameras[i].view); }

// Writes the position even when the point is not visible, so callers must look at the result. It
// is in pixels of the viewport size set on the device, without that viewport's origin, and the
// third component is the projected y, not a depth.
bool ProjectPointToViewport(Vec4* out, int i, const Vec4& point, bool splitScreen) {
  const Vec4 c = Vec4Transform(point, MatrixMultiply(g_CameraViews[i], g_CameraProjections[i]));
  const float nx = c.x / c.w, ny = c.y / c.w, nz = c.z / c.w;
  const bool visible =
      nx >= -1.0f && nx <= 1.0f && ny >= -1.0f && ny <= 1.0f && nz >= 0.0f && nz <= 1.0f;
  D3DVIEWPORT9 viewport{};
  if (g_Device) g_Device->GetViewport(&viewport);
  const DWORD width = viewport.Width, height = viewport.Height;
  DWORD half = height >> 1, offset = 0;
  // Each half gets a quarter of the height as its half extent. At a height of 448, camera 1 covers
  // 0 to 224 and any other camera 224 to 448.
  if (splitScreen) {
    half = height >> 2;
    offset = i == 1 ? 0 : height >> 1;
  }
  *out = {static_cast<float>(width >> 1) * (nx + 1.0f),
          (1.0f - ny) * static_cast<float>(half) + static_cast<float>(offset), ny, 1.0f};
  return visible;
}

// Answers in layout units, 640 across, whatever the back buffer's size. On false, out is left
// untouched.
bool ProjectToScreen(int i, ScreenProjection* out, const Vec4& point) {
  if (i < 0 || i >= kCameraCount || !out) return false;
  const Vec4 c = Vec4Transform(point, MatrixMultiply(g_CameraViews[i], g_CameraProjections[i]));
  // Rejects points level with or behind a perspective camera before the divide. Written as a
  // negated test so that NaN fails as well, as does the range test below.
  if (!(c.w > 0.0f)) return false;
  const float nx = c.x / c.w, ny = c.y / c.w, nz = c.z / c.w;
  if (!(nx >= -1.0f && nx <= 1.0f && ny >= -1.0f && ny <= 1.0f && nz >= 0.0f && nz <= 1.0f))
    return false;
  // The same split as the viewport projection: camera 1 above, the others below.
  const float viewHeight = static_cast<float>(GetLayoutViewHeight());
  const bool split = IsSplitScreenLayout();
  const float offset = split && i != 1 ? viewHeight : 0.0f;
  const CameraRecord& cam = g_Cameras[i];
  const float range = cam.fogFar - cam.fogNear;
  // Uses the camera's own fog distances, not the view's. With 0 and 7000, a w of 3500 gives 0.5;
  // an empty or reversed range gives 0.
  const float fog = range > 0.0f ? (c.w - cam.fogNear) / range : 0.0f;
  *out = {320.0f * (nx + 1.0f), (1.0f - ny) * viewHeight * 0.5f + offset, nz,
          std::clamp(fog, 0.0f, 1.0f)};
  return true;
}

// Rebuilds from the view and projection held, without touching the device.
void UpdateProjectiveTextureMatrix(int i) { g_CameraTextureMatrices[i] = TextureMatrix(i); }

// ---- shared helpers

float ComputeDistance3D(const Vec4& a, const Vec4& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float WrapAngleToPi(float a) {
  // Drops whole turns first, leaving less than one, so a single correction is enough: 10 becomes
  // 3.717, then about -2.566.
  if (std::fabs(a) > kTwoPi) a -= std::trunc(a * 0.15915494f) * kTwoPi;
  if (a > kPi) {
    a -= kTwoPi;
  } else if (a < -kPi) {
    a += kTwoPi;
  }
  return a;
}

// Corrects by one turn at most, which is enough for the sum or difference of two angles already
// within pi. 10 would come back as 3.717, still out of range.
float WrapAngleOnce(float a) {
  if (a > kPi) return a - kTwoPi;
  if (a < -kPi) return a + kTwoPi;
  return a;
}

// Keeps the part of v at right angles to axis: (1, 1, 0) against (0, 1, 0) gives (1, 0, 0). When
// the two are parallel the cross product is zero and there is no direction to normalise.
void PerpendicularDirection(Vec4* out, const Vec4& v, const Vec4& axis) {
  *out = Vec3Normalize(Vec3Cross(axis, Vec3Cross(v, axis)));
}

void SetAmbientObjectParameter(std::int32_t n) { g_ambientObjectParameter = n; }
std::int32_t GetAmbientObjectParameter() { return g_ambientObjectParameter; }
