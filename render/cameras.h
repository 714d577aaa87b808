// The eight camera records: pose, lens, screen rectangle, the controllers' counters, and the
// view transform the 3D core draws with; their defaults, accessors and save stacks, the
// operations that make a camera current, the per-camera matrix tables, and small vector
// helpers shared across the game.
//
// Camera i draws view i: 0 single play, 1 and 2 the split-screen halves, 3 the camera-shot
// inset, 4 the event camera, 5 spare, 6 and 7 the orthographic shadow-light views of the
// players. Indexes come from code and are not checked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

inline constexpr int kCameraCount = 8;
inline constexpr int kCameraStackDepth = 4;

struct CameraRecord {
  Vec4 downAxis;  // towards the bottom of the screen
  Vec4 forward;
  float pitch, yaw, roll, spareAngle;
  Vec4 eye;
  Vec4 target;
  Vec4 previousEye;
  Vec4 previousAngles;
  Vec4 focusPoint;
  Vec4 slideFacing;
  float slideRate;
  float groundDropEase;
  float fovDegrees;  // horizontal, for a 640-unit-wide screen
  float extraFovDegrees;
  std::uint32_t heightEaseTicks;
  std::uint32_t slideTicks;
  std::uint32_t glideTicks;
  std::uint32_t animationFrame;
  std::uint32_t modeTicks;
  float orbitDistance;
  float spare;
  float marginAngleX;
  float marginAngleY;
  float screenDistance;  // eye to image plane, in pixels
  float shakeAmplitude;
  std::int32_t index;
  std::int32_t viewportX, viewportY, viewportWidth, viewportHeight;  // back-buffer pixels
  float fogNear, fogFar;
  std::int32_t centreX, centreY;  // 4096-unit screen space, middle 2048
  float marginX;
  float marginY;  // also the height offset
  std::uint32_t farTicks;
  std::uint32_t controlFlags;
  ViewTransform view;
};
// The camera part (saved by the stack) is everything before the view.
inline constexpr std::size_t kCameraPartBytes = 256;
static_assert(offsetof(CameraRecord, view) == kCameraPartBytes);
static_assert(sizeof(CameraRecord) == kCameraPartBytes + sizeof(ViewTransform));

extern CameraRecord g_Cameras[kCameraCount];
extern std::int32_t g_CurrentCameraIndex;

// Per-camera matrix tables (see UpdateCameraMatrices and ApplyCameraTransforms).
extern Mat4 g_CameraViewMatrices[kCameraCount];  // world to camera; the axis matrix while
                                                 // the controllers run
extern Mat4 g_CameraToWorldMatrices[kCameraCount];
extern Mat4 g_CameraClipMatrices[kCameraCount];    // view x projection for stage drawing
extern Mat4 g_CameraScreenMatrices[kCameraCount];  // to the 2048-centred screen space
extern Mat4 g_CameraGuardMatrices[kCameraCount];   // scaled to the guard band
extern Mat4 g_CameraLodMatrices[kCameraCount];     // depth-free, for unit level of detail
extern Mat4 g_CameraProjections[kCameraCount];     // device projection
extern Mat4 g_CameraViews[kCameraCount];           // device view
extern Mat4 g_CameraTextureMatrices[kCameraCount];
extern Mat4 g_CameraBackViewMatrices[kCameraCount];
extern Mat4 g_CameraCullMatrices[kCameraCount];
extern Mat4 g_CameraAnchors[kCameraCount];
// Added to the view's fog far to give the far plane; back to 1000 after each use.
extern float g_CameraExtraFar[kCameraCount];

// --- life cycle and state
// Every record at its defaults, every extra far distance back at 1000 and camera 0 current.
void InitCameras();
void SetCameraRecordDefaults(int i);
void ResetCameraStateStacks();
// At depth 4 the newest slot is overwritten; a pop on an empty stack changes nothing.
void PushCameraState(int i);
void PopCameraState(int i);
int GetCameraStateDepth(int i);
// Camera j onto camera i, keeping i's extra field of view, index, rectangle, centre and view.
void CopyCameraRecord(int i, int j);

// --- getters
void GetCameraEye(int i, Vec4* out);
void GetCameraTarget(int i, Vec4* out);
void GetCameraUp(int i, Vec4* out);  // the down axis
void GetCameraForward(int i, Vec4* out);
void GetCameraAngles(int i, Vec4* out);  // pitch, yaw, roll, spare
float GetCameraDistance(int i);
std::int32_t GetCameraViewportX(int i);
std::int32_t GetCameraViewportY(int i);
std::int32_t GetCameraViewportWidth(int i);
std::int32_t GetCameraViewportHeight(int i);
float GetCameraFogNear(int i);
float GetCameraFogFar(int i);
ViewTransform* GetCameraViewTransform(int i);
std::int32_t GetCurrentCameraIndex();
// View x projection of the camera's view, filled by UpdateCameraMatrices.
Mat4* GetCameraCullMatrix(int i);
float GetCameraFovRadians(int i);
void GetCameraRight(int i, Vec4* out);
// In an event scene 500 units ahead of the eye, else the point the controllers tracked.
void GetCameraFocusPoint(int i, Vec4* out);

// --- setters
void SetCameraEye(int i, const Vec4& p);  // pitch and yaw follow
void SetCameraTarget(int i, const Vec4& p);
void SetCameraFov(int i, float degrees);
void SetCameraRoll(int i, float radians);
void SetCameraFogNear(int i, float d);
void SetCameraFogFar(int i, float d);
void SetCameraHeightOffset(int i, float h);

// --- pose
void UpdateCameraAnglesFromTarget(int i);
void UpdateCameraAxes(int i);
void AimCameraTargetFromAngles(int i, float distance);

// --- applying
void UpdateCameraMatrices(int i);
void UpdateCameraBackViewMatrix(int i);
// Device viewport (depth range kept) and inclusive scissor, all matrices, current camera.
void ApplyCameraViewport(int i);
// Fixed-function world, view and projection of the camera.
void ApplyCameraTransforms(int i);
void SetCameraShaderConstants(int i);
// Screen position of a point (x, y, then the normalised y, 1); true when inside the view.
bool ProjectPointToViewport(Vec4* out, int i, const Vec4& point, bool splitScreen);
void UpdateProjectiveTextureMatrix(int i);
// A point in design-screen terms (640 x 448, each view 224 high in split screen): x, y, the
// projected depth and the fog from the camera's fog range (0 near, 1 far).
struct ScreenProjection {
  float x, y, depth, fog;
};
// Writes the projection and returns true when the point lies inside the camera's view volume;
// otherwise returns false and writes nothing.
bool ProjectToScreen(int i, ScreenProjection* out, const Vec4& point);

// --- shared helpers
float ComputeDistance3D(const Vec4& a, const Vec4& b);
float WrapAngleToPi(float a);
float WrapAngleOnce(float a);
void PerpendicularDirection(Vec4* out, const Vec4& v, const Vec4& axis);
void SetAmbientObjectParameter(std::int32_t n);
std::int32_t GetAmbientObjectParameter();
