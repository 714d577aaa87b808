// The battle camera controllers: per logic tick, one of them moves a player camera after the
// point it tracks (a character, or the midpoint with a lock-on target). They keep the point in
// a dead zone, swing behind the character, keep a distance band, ease the height over the
// ground and keep the eye out of walls with the stage's collision queries. Besides the follow
// camera: lock-on, over-the-shoulder aim, overhead, two timed modes, the glide, the showcase
// orbit, camera animations from the pack, and the per-tick upkeep of the dead zone.
//
// Every step is a pure per-tick step (no frame time); the only chance is the pitch jitter,
// drawn from GameRand. Camera indexes come from code and are not checked. Main thread only.
//
// P is the tracked point (the controllers may raise it: the caller sees the look point), F
// the character's rotation record (x, y, z angles, spare).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

// controlFlags bits.
inline constexpr std::uint32_t kCameraOverhead = 0x01;
inline constexpr std::uint32_t kCameraPullBack = 0x02;
inline constexpr std::uint32_t kCameraLowBehind = 0x04;
inline constexpr std::uint32_t kCameraTurned = 0x08;
inline constexpr std::uint32_t kCameraReceding = 0x10;
inline constexpr std::uint32_t kCameraShowcase = 0x20;

inline constexpr std::uint32_t kCameraAnimationFile = 2021;  // data/effect/GAMECAM.PD2
inline constexpr int kCameraAnimationCount = 6;

// The stage queries the controllers use; each entry null means the stage's own query.
struct CameraCollisionHooks {
  // Surfaces crossed from p0 to p1 for camera `camera`; hit and normal of the nearest.
  int (*castSegment)(int camera, const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal);
  float (*groundHeight)(const Vec4& p);
  // Non-zero when hard geometry lies between the tracked point and a probe.
  int (*segmentBlocked)(const Vec4& from, const Vec4& probe, Vec4* out);
};
// Null restores the stage's queries.
void SetCameraCollisionHooks(const CameraCollisionHooks* hooks);

// --- entry points
void FollowCameraByType(int i, Vec4* P, Vec4* F, int type, bool behindFacing);
void FollowCameraOverhead(int i, Vec4* P, Vec4* F);
int LockOnCameraByType(int i, Vec4* P, Vec4* F, int type);
void AimCameraWithZoom(int i, Vec4* P, Vec4* F, bool checkFar, const Vec4& other);
void StartPullBackMode(int i);
void StartLowBehindMode(int i);
void StartGlideMode(int i, Vec4* P);
void StartPlayerShowcase(int i, Vec4* P);
void StartSharedShowcase(Vec4* P);
// 1 when the animation has ended or is missing, else 0.
int PlayActionCameraAnimation(int i, int k);
int PlaySpecialCameraAnimation(int i);
int PlayDuelCameraAnimation(int i);
// Ready camera i for an animation placed at P (its y becomes the ground height) facing angle.
void PlaceCameraAnchor(int i, Vec4* P, float angle);
// Battle start: every camera's animation anchor back to the world's origin, so that an
// animation played before an anchor is placed does not take the last battle's place. (The
// controllers' fields are the camera records', which InitCameras resets; the pack is
// LoadCameraAnimations's.)
void InitCameraControllers();
// Battle start and release: the animation pack. A member shorter than 12 bytes is missing.
void LoadCameraAnimations();
void FreeCameraAnimations();
// Tests: use a pack in memory (not owned; null for none).
void UseCameraAnimationPack(const void* pack, std::size_t bytes);
// The per-tick upkeep after the battle tick's update.
void UpdateCameraShake();
void TickCameraState(int i);

// --- the controllers and their building blocks
void FollowCamera(int i, Vec4* P, Vec4* F, float heightOffset, float minDistance,
                  float maxDistance, bool behindFacing);
int LockOnCamera(int i, Vec4* P, Vec4* F, float pitchDegrees, float height, float distance,
                 float rate);
void AimOverShoulderCamera(int i, Vec4* P, Vec4* F);
void GlideCameraToPoint(int i, Vec4* P);
void RunShowcaseOrbit(int i, Vec4* P);
bool RunTimedCameraMode(int i, Vec4* P, Vec4* F);
// animation: a member of the pack (null: missing), bytes its size.
int PlayCameraAnimation(int i, const void* animation, std::size_t bytes);

void RefreshCameraAxes(int i);
void BuildCameraAxesMatrix(int i, Mat4* out);
bool IsWithinHorizontalMargin(int i, const Vec4& P);
bool IsWithinVerticalMargin(int i, const Vec4& P);
void TurnCameraTowardPoint(int i, const Vec4& P);
void TiltCameraTowardPoint(int i, const Vec4& P);
void SwingCameraBehind(int i, const Vec4& P, const Vec4& F, float distance, float rate);
void SetCameraHorizontalDistance(int i, const Vec4& P, float d);
void EaseCameraHeight(int i, const Vec4& P, float heightOffset, std::uint32_t ticks);
void AvoidSideWalls(int i);
void OrbitCameraAroundPoint(int i, const Vec4& C, float distance, float step);
void PlaceCameraAtBearing(int i, const Vec4& F, const Vec4& P, float offset, float height);
bool IsCameraRetreatClear(int i, const Vec4& P, float height, float distance);
void RetreatCameraFromPoint(int i, const Vec4& P, float height, float distance);
