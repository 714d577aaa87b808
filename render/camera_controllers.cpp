/*
 * Moves the battle cameras: following a point, locking on, aiming over the shoulder, timed modes,
 * glides, showcase orbits and animations from a pack. A controller works on the record of one
 * camera index, usually placing the eye first, then refreshing the axes and turning toward the
 * point, because the turning code reads the stored axis matrix. Walls and ground come from the
 * stage queries or from installed hooks. The per-tick upkeep counts down the timers the
 * controllers start and turns the flags they raise into wider or narrower aiming margins. Y grows
 * downward, so a negative height offset lies above the point.
 */
#include "render/camera_controllers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/stage/collision_queries.h"
#include "battle/stage/event_key_tracks.h"
#include "battle/state/battle_session.h"
#include "core/byte_fields.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "render/cameras.h"
#include "render/screen_copy.h"

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kTargetDistance = 300.0f;
constexpr float kFollowFovDegrees = 45.539f;
// A hundredth of a full turn; the showcase takes 100 such steps.
constexpr float kOrbitStep = 0.06283186f;
constexpr std::uint32_t kShowcaseTicks = 130;

// An empty member means that the stage's own query is used, so hooks can be replaced one by one.
CameraCollisionHooks g_collision{};

const void* g_animationPack = nullptr;
std::size_t g_animationPackBytes = 0;
// True only for a pack loaded here; a pack handed in by a caller is not freed.
bool g_animationPackOwned = false;

// The outputs are preset to the far end and a zero normal, so they are defined even if the query
// leaves them alone. FollowCamera compares the returned number with 1, 2 and 3, so a hook must not
// reduce it to yes or no.
int Cast(int i, const Vec4& a, const Vec4& b, Vec4* hit, Vec4* normal) {
  *hit = b;
  *normal = {0, 0, 0, 0};
  return g_collision.castSegment ? g_collision.castSegment(i, a, b, hit, normal)
                                 : CastCollisionSegment(i, a, b, hit, normal);
}
int Cast(int i, const Vec4& a, const Vec4& b, Vec4* hit) {
  Vec4 normal;
  return Cast(i, a, b, hit, &normal);
}
float Ground(const Vec4& p) {
  return g_collision.groundHeight ? g_collision.groundHeight(p) : GetGroundHeightForCamera(p);
}
int Blocked(const Vec4& from, const Vec4& probe) {
  Vec4 out = probe;
  return g_collision.segmentBlocked ? g_collision.segmentBlocked(from, probe, &out)
                                    : IsStageSegmentBlocked(from, probe, &out);
}

Vec4 Flat(const Vec4& v) { return Vec3Normalize({v.x, 0.0f, v.z, 0.0f}); }
Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vec4 AddScaled(const Vec4& a, const Vec4& d, float k) {
  return {a.x + d.x * k, a.y + d.y * k, a.z + d.z * k, a.w + d.w * k};
}

// The point in the camera's axes, as a unit direction.
Vec4 DirectionInAxes(int i, const Vec4& P) {
  const Vec4 d = Sub(P, g_Cameras[i].eye);
  // With w = 0 the matrix adds no translation; the eye has already been subtracted. The matrix is
  // the one stored by the last refresh, so after moving the eye or angles call RefreshCameraAxes
  // first.
  return Vec3Normalize(Vec4Transform({d.x, d.y, d.z, 0.0f}, g_CameraViewMatrices[i]));
}

// Removes only the part outside the margin: with v.y = 0.30 and a margin of 0.10 the pitch drops
// by 0.20. A positive v.y is below the view centre. The callers aim the target afterwards.
void TiltStep(int i, const Vec4& v) {
  CameraRecord& c = g_Cameras[i];
  if (std::fabs(v.y) > c.marginAngleY) {
    float e;
    if (v.y > 0) {
      e = v.y - c.marginAngleY;
    } else {
      e = v.y + c.marginAngleY;
      c.controlFlags |= kCameraTurned;
    }
    c.pitch -= e;
  }
}

// Block shared by the follow and lock-on cameras: looks above the point when the eye is near.
void RaiseLookPoint(Vec4* P, float d, float minDistance) {
  float r = 0.0f;
  if (d < 80.0f) {
    r = 100.0f;
  } else if (d < minDistance) {
    // Falls linearly from 100 at distance 80 to 0 at minDistance: with minDistance 350 and d = 215
    // the point rises by 50.
    r = 100.0f - 100.0f * (d - 80.0f) / (minDistance - 80.0f);
  }
  // Changes the caller's point, so the turn that follows aims at the raised one.
  P->y -= r;
}

void WidenAtCloseRange(int i, const Vec4& P) {
  CameraRecord& c = g_Cameras[i];
  const float e = HorizontalDistance(c.eye, P);
  // Adds 15 degrees at distance 0 and none from 350 on; at 175 it adds 7.5.
  c.fovDegrees = e < 350.0f ? kFollowFovDegrees + (350.0f - e) * 0.042857144f : kFollowFovDegrees;
}

// F holds angles, not a direction: y is the yaw in radians.
Vec4 WithYaw(const Vec4& F, float yaw) { return {F.x, yaw, F.z, F.w}; }

void JumpEyeToHit(CameraRecord& c, const Vec4& hit, const Vec4& P) {
  c.eye = hit;
  // The height comes from the point, not from the hit, and a corner slide in progress is dropped.
  c.eye.y = P.y - 150.0f;
  c.slideTicks = 0;
}

bool SideBlocked(int i, const Vec4& hit, const Vec4& normal, float s) {
  const CameraRecord& c = g_Cameras[i];
  // Horizontal direction along the wall; the sign of s chooses the side. The probe starts 10 units
  // off the surface so that it does not begin in the wall, and a hit in either direction counts.
  const Vec4 t = Vec3Normalize(Vec3Cross(c.downAxis, normal));
  const Vec4 a = AddScaled(hit, normal, 10.0f);
  const Vec4 b = AddScaled(a, t, s);
  Vec4 h;
  return Cast(i, a, b, &h) != 0 || Cast(i, b, a, &h) != 0;
}

const void* AnimationMember(int k, std::size_t* bytes) {
  *bytes = 0;
  if (!g_animationPack) return nullptr;
  const auto index = static_cast<std::uint32_t>(k);
  const void* member = GetPackMemberData(g_animationPack, g_animationPackBytes, index);
  if (!member) return nullptr;
  *bytes = std::size_t{GetPackMemberBlocks(g_animationPack, g_animationPackBytes, index)} * 16;
  return member;
}

}  // namespace

void SetCameraCollisionHooks(const CameraCollisionHooks* hooks) {
  // Null brings back the stage queries.
  g_collision = hooks ? *hooks : CameraCollisionHooks{};
}

// ---- building blocks

void BuildCameraAxesMatrix(int i, Mat4* out) {
  const CameraRecord& c = g_Cameras[i];
  const Vec4 right = Vec3Normalize(Vec3Cross(c.downAxis, c.forward));
  BuildMatrixFromColumns(out, right, c.downAxis, c.forward, c.eye);
}

void RefreshCameraAxes(int i) {
  // The matrix is built from the axes, so these have to be updated first.
  UpdateCameraAxes(i);
  BuildCameraAxesMatrix(i, &g_CameraViewMatrices[i]);
}

bool IsWithinHorizontalMargin(int i, const Vec4& P) {
  return std::fabs(DirectionInAxes(i, P).x) <= g_Cameras[i].marginAngleX;
}
bool IsWithinVerticalMargin(int i, const Vec4& P) {
  return std::fabs(DirectionInAxes(i, P).y) <= g_Cameras[i].marginAngleY;
}

void TurnCameraTowardPoint(int i, const Vec4& P) {
  CameraRecord& c = g_Cameras[i];
  if (c.controlFlags & kCameraOverhead) c.controlFlags |= kCameraTurned;
  float y = std::atan2(P.x - c.eye.x, P.z - c.eye.z);
  // atan2 jumps at half a turn. With yaw 3.0 and y = -3.0 the raw gap is 6.0; adding a full turn
  // makes y 3.28 and the gap 0.28, so there is no snap. Only a gap that is still above a quarter
  // turn sets the yaw outright.
  if (std::fabs(y - c.yaw) > kPi / 2) {
    if (c.yaw > 0) {
      y += kTwoPi;
    } else if (c.yaw < 0) {
      y -= kTwoPi;
    }
    if (std::fabs(y - c.yaw) > kPi / 2) {
      c.yaw = WrapAngleOnce(y);
      AimCameraTargetFromAngles(i, kTargetDistance);
    }
  }
  const Vec4 v = DirectionInAxes(i, P);
  // The yaw takes only the excess over the margin, which leaves a dead zone where the point moves
  // without turning the camera.
  if (std::fabs(v.x) > c.marginAngleX) {
    const float e = v.x > 0 ? v.x - c.marginAngleX : v.x + c.marginAngleX;
    c.yaw += e;
    // Tiny corrections do not count as turning, so they do not make TickCameraState narrow the
    // margins.
    if (std::fabs(e) > 0.003f) c.controlFlags |= kCameraTurned;
  }
  c.pitch = WrapAngleOnce(c.pitch);
  TiltStep(i, v);
  c.yaw = WrapAngleOnce(c.yaw);
  AimCameraTargetFromAngles(i, kTargetDistance);
}

void TiltCameraTowardPoint(int i, const Vec4& P) {
  CameraRecord& c = g_Cameras[i];
  TiltStep(i, DirectionInAxes(i, P));
  c.pitch = WrapAngleOnce(c.pitch);
  AimCameraTargetFromAngles(i, kTargetDistance);
}

void SwingCameraBehind(int i, const Vec4& P, const Vec4& F, float distance, float rate) {
  CameraRecord& c = g_Cameras[i];
  // A timed mode owns the camera until its ticks run out.
  if (c.modeTicks != 0) return;
  const float d = HorizontalDistance(P, c.eye);
  const float a = std::atan2(c.eye.x - P.x, c.eye.z - P.z);
  // Shortest turn from the eye's bearing around P to the bearing opposite the facing. Below
  // 0.0628, about 3.6 degrees, the eye is left alone.
  const float t = WrapAngleToPi(F.y - a - kPi);
  if (std::fabs(t) < 0.06283186f) return;
  // Bearing and distance close the same fraction of their gaps: at rate 1/120 a gap of 1.2 radians
  // moves by 0.01. The height is not touched.
  const float a2 = a + t * rate;
  const float d2 = d + (distance - d) * rate;
  c.eye.x = P.x + std::sin(a2) * d2;
  c.eye.z = P.z + std::cos(a2) * d2;
}

void SetCameraHorizontalDistance(int i, const Vec4& P, float d) {
  CameraRecord& c = g_Cameras[i];
  // Keeps the eye's bearing and height and changes only its horizontal distance.
  const Vec4 u = Flat(Sub(c.eye, P));
  c.eye.x = P.x + d * u.x;
  c.eye.z = P.z + d * u.z;
}

void EaseCameraHeight(int i, const Vec4& P, float heightOffset, std::uint32_t ticks) {
  CameraRecord& c = g_Cameras[i];
  const Vec4 u = Flat(Sub(P, c.eye));
  // Looks at the ground 300 units beyond the point, on the side away from the eye. If something
  // blocks the way, the ground counts as level.
  Vec4 probe{P.x + 300.0f * u.x, P.y, P.z + 300.0f * u.z, P.w};
  float s = 0.0f, slope = 0.0f;
  if (!Blocked(P, probe)) {
    probe.x = std::trunc(probe.x);
    probe.z = std::trunc(probe.z);
    probe.y = P.y - 200.0f;
    // Positive when the ground ahead is higher. With s = 100 the slope is 0.32, so the goal pitch
    // becomes 0.086 and an offset of -140 becomes -40: the eye sinks and looks up the hill.
    s = std::clamp(Ground(P) - Ground(probe), -100.0f, 100.0f);
    slope = std::atan2(s, 300.0f);
  }
  const float goalPitch = slope - 0.2356194f;
  const float goalOffset = (c.controlFlags & kCameraOverhead) ? -500.0f : s + heightOffset;
  // Within 15 units and one degree of the goal the eye rests, which keeps it from creeping.
  // Outside that, the count restarts on each call, so a call covers 1/ticks of what is left: a gap
  // of 300 with 30 ticks moves by 10, then by 9.67.
  if (std::fabs(c.eye.y - P.y - goalOffset) > 15.0f ||
      std::fabs(goalPitch - c.pitch) > 0.017453292f) {
    c.heightEaseTicks = ticks;
  } else {
    c.heightEaseTicks = 0;
  }
  if (c.heightEaseTicks != 0) {
    const float n = static_cast<float>(c.heightEaseTicks);
    c.eye.y += (goalOffset + P.y - c.eye.y) / n;
    c.pitch += (goalPitch - c.pitch) / n;
    AimCameraTargetFromAngles(i, kTargetDistance);
    c.heightEaseTicks -= 1;
  }
}

void AvoidSideWalls(int i) {
  CameraRecord& c = g_Cameras[i];
  // Probes from slightly ahead of the eye, 51.2 units to either side.
  const Vec4 q = AddScaled(c.eye, c.forward, c.screenDistance * 0.08f);
  Vec4 r;
  GetCameraRight(i, &r);
  Vec4 hitRight, hitLeft;
  const bool right = Cast(i, q, AddScaled(q, r, 51.2f), &hitRight) != 0;
  const bool left = Cast(i, q, AddScaled(q, r, -51.2f), &hitLeft) != 0;
  // With walls on both sides, or on neither, there is no better side to move to.
  if (right == left) return;
  const float h = HorizontalDistance(right ? hitRight : hitLeft, q);
  // Half of the intrusion per call: a wall at 31.2 pushes the eye 10 units away, which softens the
  // movement.
  const float push = (51.2f - h) * 0.5f;
  c.eye = AddScaled(c.eye, r, right ? -push : push);
}

void OrbitCameraAroundPoint(int i, const Vec4& C, float distance, float step) {
  CameraRecord& c = g_Cameras[i];
  const Vec4 f = Flat(c.forward);
  // The bearing comes from the view direction, not from the eye's position, so an eye pulled in by
  // a wall does not disturb the orbit.
  const float a = std::atan2(f.x, f.z) - kPi + step;
  c.eye.x = C.x + std::sin(a) * distance;
  c.eye.z = C.z + std::cos(a) * distance;
  c.target = C;
  UpdateCameraAnglesFromTarget(i);
}

void PlaceCameraAtBearing(int i, const Vec4& F, const Vec4& P, float offset, float height) {
  CameraRecord& c = g_Cameras[i];
  // Offset 0 puts the eye behind the facing, pi puts it in front.
  const float a = WrapAngleToPi(F.y + offset);
  Vec4 eye{P.x - 250.0f * std::sin(a), P.y, P.z - 250.0f * std::cos(a), P.w};
  Vec4 hit;
  // Above 100 the height only selects this branch and is not added: the eye stands on the ground,
  // or at the first hit on the way there.
  if (height > 100.0f) {
    eye.y = Ground(eye);
    if (Cast(i, P, eye, &hit)) eye = hit;
  } else {
    if (Cast(i, P, eye, &hit)) {
      // The eye gains as much height as it lost in distance: stopped 80 units short, it rises by
      // 80.
      const float y = hit.y - HorizontalDistance(hit, eye);
      eye = hit;
      eye.y = y;
    } else {
      eye.y = Ground(eye);
    }
    eye.y += height;
    // An eye below the point is put back relative to the point.
    if (eye.y > P.y) eye.y = P.y + height;
  }
  c.eye = eye;
  c.target = P;
  UpdateCameraAnglesFromTarget(i);
}

bool IsCameraRetreatClear(int i, const Vec4& P, float height, float distance) {
  const Vec4 u = Flat(Sub(g_Cameras[i].eye, P));
  // The same spot that RetreatCameraFromPoint would take, so the test and the move have to use
  // equal arguments.
  Vec4 q = AddScaled(P, u, distance);
  q.y = P.y + height;
  Vec4 hit;
  return Cast(i, P, q, &hit) == 0;
}

void RetreatCameraFromPoint(int i, const Vec4& P, float height, float distance) {
  CameraRecord& c = g_Cameras[i];
  const Vec4 u = Flat(Sub(c.eye, P));
  c.eye = AddScaled(P, u, distance);
  c.eye.y = P.y + height;
  Vec4 hit;
  if (Cast(i, P, c.eye, &hit)) c.eye = hit;
  c.target = P;
  UpdateCameraAnglesFromTarget(i);
}

// ---- the controllers

bool RunTimedCameraMode(int i, Vec4* P, Vec4* F) {
  CameraRecord& c = g_Cameras[i];
  // A blocked pull-back falls through to the next mode. If neither applies, the false result makes
  // FollowCamera cancel the timer and follow normally.
  if ((c.controlFlags & kCameraPullBack) && IsCameraRetreatClear(i, *P, -150.0f, 550.0f)) {
    RetreatCameraFromPoint(i, *P, -150.0f, 550.0f);
    return true;
  }
  if (c.controlFlags & kCameraLowBehind) {
    c.fovDegrees = kFollowFovDegrees;
    PlaceCameraAtBearing(i, *F, *P, kPi, 1000.0f);
    // The eye has just jumped, so the turn needs fresh axes.
    RefreshCameraAxes(i);
    TurnCameraTowardPoint(i, *P);
    return true;
  }
  return false;
}

void FollowCamera(int i, Vec4* P, Vec4* F, float heightOffset, float minDistance,
                  float maxDistance, bool behindFacing) {
  CameraRecord& c = g_Cameras[i];
  // focusPoint is the point of the previous follow, so this is the horizontal distance covered
  // since then.
  const float moved = HorizontalDistance(*P, c.focusPoint);
  const float eyeDist = HorizontalDistance(c.eye, *P);
  c.glideTicks = 0;
  if (c.modeTicks != 0 && RunTimedCameraMode(i, P, F)) return;
  c.modeTicks = 0;

  const float middle = (minDistance + maxDistance) / 2;
  Vec4 m = Vec3Normalize(Sub(*P, c.focusPoint));
  m.w = 0.0f;
  // Cosine between view and movement: 1 is straight away from the camera, -1 straight toward it.
  const float along = Vec3Dot(c.forward, m);
  // Swings behind the movement only when the point moves and has left the margins. Walking almost
  // straight at the camera (below -0.85) is left out, as it would send the eye round to the far
  // side.
  if (moved > 2.0f && (moved < 10.0f || along > 0.3f) &&
      (!IsWithinHorizontalMargin(i, *P) || !IsWithinVerticalMargin(i, *P)) && along > -0.85f) {
    SwingCameraBehind(i, *P, WithYaw(*F, std::atan2(m.x, m.z)), middle, 1.0f / 120.0f);
  }
  if (behindFacing) {
    // Above 2.0 radians the camera sees the front and drifts round; above 2.5 it also backs away,
    // up to 550 units.
    const float o = std::fabs(WrapAngleToPi(c.yaw - F->y));
    if (o > 2.0f) SwingCameraBehind(i, *P, *F, middle, 1.0f / 240.0f);
    if (o > 2.5f && eyeDist < 550.0f)
      SetCameraHorizontalDistance(i, *P, std::min(550.0f, eyeDist + moved + 5.0f));
  }
  if (moved > 5.0f && along > 0.0f) c.controlFlags |= kCameraReceding;
  const bool overhead = (c.controlFlags & kCameraOverhead) != 0;
  if (overhead) SwingCameraBehind(i, *P, *F, middle, 1.0f / 60.0f);

  // Ground falling away ahead lets the camera back off further.
  const Vec4 u = Flat(Sub(*P, c.eye));
  const Vec4 ahead{std::trunc(P->x + 300.0f * u.x), P->y - 200.0f,
                   std::trunc(P->z + 300.0f * u.z), P->w};
  const float s = Ground(*P) - Ground(ahead);
  if (s < 0.0f) {
    // s is negative when the ground ahead is lower, and a tenth of it is blended in per call: at
    // -200 the value runs 0, -20, -38. Being negative, it brings the far limit nearer.
    c.groundDropEase = (c.groundDropEase * 9.0f + std::max(s, -200.0f)) * 0.1f;
    maxDistance += c.groundDropEase;
  } else {
    c.groundDropEase = 0.0f;
  }

  // Measured again, because the swings above may have moved the eye.
  const float e = HorizontalDistance(c.eye, *P);
  if (e > maxDistance) {
    const Vec4 away = Flat(Sub(c.eye, *P));
    c.eye.x = P->x + maxDistance * away.x;
    c.eye.z = P->z + maxDistance * away.z;
  } else if (e < minDistance) {
    SetCameraHorizontalDistance(i, *P, minDistance);
  }

  if (overhead) {
    Vec4 hit;
    // A hit within 800 units above the eye or the point leaves the height alone, since there may
    // be no room for the overhead offset.
    const bool below = Cast(i, c.eye, {c.eye.x, c.eye.y - 800.0f, c.eye.z, c.eye.w}, &hit) != 0 ||
                       Cast(i, *P, {P->x, P->y - 800.0f, P->z, P->w}, &hit) != 0;
    if (!below) EaseCameraHeight(i, *P, heightOffset, 30);
  } else {
    EaseCameraHeight(i, *P, heightOffset, 30);
  }

  // Walls between the point and the eye, cast both ways.
  Vec4 hitA, normalA, hitB, normalB;
  // The numbers of both casts choose the case. Only one hit each way leads to comparing the
  // normals; the other blocked cases jump to one of the hits.
  const int nA = Cast(i, *P, c.eye, &hitA, &normalA);
  const int nB = Cast(i, c.eye, *P, &hitB, &normalB);
  const Vec4* used = nullptr;    // the eye jumps there
  const Vec4* placed = nullptr;  // the eye already jumped there
  if (nA == 1) {
    if (nB == 0 || nB == 2) {
      used = &hitA;
    } else if (nB >= 3) {
      // Normals within about 8 degrees of parallel are taken as one wall, so there is no corner to
      // slide round.
      used = &hitB;
    } else if (std::fabs(Vec3Dot(normalA, normalB)) > 0.99f || normalA.y > 0.99f) {
      used = &hitA;
    } else if (normalB.y < -0.99f) {
      // Under a ceiling: look level, and stay below it.
      const float dy = P->y - hitB.y;
      // A steep view for its distance forces the jump: 60 units over 200 gives 18 and jumps, 50
      // over 200 gives 12.5 and does not.
      if (dy * dy / HorizontalDistance(*P, hitA) > 15.0f) {
        JumpEyeToHit(c, hitA, *P);
        placed = &hitA;
      }
      // The smaller y is the higher one, so the eye stays at least 60 units above the ground.
      c.eye.y = std::min(c.eye.y, Ground(c.eye) + c.groundDropEase - 60.0f);
      c.pitch = 0.0f;
    } else {
      const float a1 = std::atan2(normalA.x, normalA.z);
      const float a2 = std::atan2(normalB.x, normalB.z);
      const float delta = WrapAngleToPi(a1 - a2);
      // Tests 300 units along both walls, in opposite senses. An obstacle on either means that the
      // eye cannot slide round and has to jump.
      const bool blocked = SideBlocked(i, hitA, normalA, delta < 0 ? 300.0f : -300.0f) ||
                           SideBlocked(i, hitB, normalB, delta < 0 ? -300.0f : 300.0f);
      if (blocked) {
        used = &hitA;
      } else {
        // Two walls meeting at a corner: slide round it.
        const float g = std::atan2(P->x - c.focusPoint.x, P->z - c.focusPoint.z);
        const float rate = std::max(0.8f, std::fabs(WrapAngleToPi(a1 - g)));
        const Vec4 facing = WithYaw(*F, delta < 0 ? a1 - kPi / 2 : a1 + kPi / 2);
        SwingCameraBehind(i, *P, facing, middle, rate / 30.0f);
        // Remembered so that the swing goes on for up to 10 ticks after the casts stop hitting.
        c.slideFacing = facing;
        c.slideRate = rate;
        c.slideTicks = 10;
        RefreshCameraAxes(i);
        TurnCameraTowardPoint(i, *P);
      }
    }
  } else if (nA >= 2) {
    used = &hitA;
  } else if (nB >= 2) {
    used = &hitB;
  } else if (c.slideTicks != 0) {
    SwingCameraBehind(i, *P, c.slideFacing, middle, c.slideRate / 30.0f);
  }

  if (used) {
    JumpEyeToHit(c, *used, *P);
    placed = used;
  }
  // Without a jump d equals minDistance, which makes the raise below zero units.
  const float d = placed ? HorizontalDistance(*placed, *P) : minDistance;
  RaiseLookPoint(P, d, minDistance);
  AvoidSideWalls(i);
  // The side push may have moved the eye, so the axes are rebuilt before the turn reads them.
  RefreshCameraAxes(i);
  TurnCameraTowardPoint(i, *P);
  WidenAtCloseRange(i, *P);
  c.focusPoint = *P;
}

void FollowCameraByType(int i, Vec4* P, Vec4* F, int type, bool behindFacing) {
  struct Row {
    float height, minDistance, maxDistance;
  };
  static constexpr Row kRows[4] = {
      {-140, 350, 650}, {-140, 500, 800}, {-100, 575, 875}, {-140, 350, 650}};
  CameraRecord& c = g_Cameras[i];
  c.controlFlags &= ~kCameraOverhead;
  c.farTicks = 0;
  // An unknown type still clears the overhead flag and the far count, but leaves the camera where
  // it is.
  if (type < 0 || type > 3) return;
  const Row& r = kRows[type];
  FollowCamera(i, P, F, r.height, r.minDistance, r.maxDistance, behindFacing);
}

void FollowCameraOverhead(int i, Vec4* P, Vec4* F) {
  CameraRecord& c = g_Cameras[i];
  // The flag is set only for the duration of this call and changes the height, the swing and the
  // margins inside it.
  c.controlFlags |= kCameraOverhead;
  FollowCamera(i, P, F, -160.0f, 350.0f, 650.0f, false);
  c.controlFlags &= ~kCameraOverhead;
  c.farTicks = 0;
}

int LockOnCamera(int i, Vec4* P, Vec4* F, float pitchDegrees, float height, float distance,
                 float rate) {
  CameraRecord& c = g_Cameras[i];
  c.slideTicks = c.glideTicks = 0;
  // A farther eye is pulled in to the distance at once; only a nearer one eases out: from 300
  // toward 450 at rate 2/13 the first step gives 323.
  const float near = std::min(HorizontalDistance(*P, c.eye), distance);
  float m = near + (distance - near) * rate;
  const float a = std::atan2(c.eye.x - P->x, c.eye.z - P->z);
  const float t = WrapAngleToPi(F->y - a - kPi);
  const bool aligned = std::fabs(t) < 0.031415926f;

  const Vec4 q{P->x - distance * std::sin(F->y), P->y, P->z - distance * std::cos(F->y), P->w};
  Vec4 hit;
  float y = P->y;
  // The ideal spot behind the facing is obstructed. If it falls 100 units short, the distance
  // shrinks by 100 and the goal height rises by 25.
  if (Cast(i, *P, q, &hit)) {
    const float h = HorizontalDistance(hit, q);
    y = hit.y - 0.25f * h;
    m = distance - h;
  }
  const float a2 = a + rate * t;
  c.eye.x = P->x + std::sin(a2) * m;
  c.eye.z = P->z + std::cos(a2) * m;
  c.eye.y += rate * (height + y - c.eye.y);
  // The eased position can be blocked too; the eye then stops at the hit and rises by the distance
  // lost.
  if (Cast(i, *P, c.eye, &hit)) {
    const float hy = hit.y - HorizontalDistance(hit, c.eye);
    c.eye = hit;
    c.eye.y = hy;
  }
  UpdateCameraAnglesFromTarget(i);
  // The pitch waits until the eye is nearly behind the facing. The alignment was measured before
  // this call's move, and the return value reports the same.
  if (aligned) c.pitch += rate * (pitchDegrees * 0.017453294f - c.pitch);
  c.yaw = WrapAngleOnce(std::atan2(P->x - c.eye.x, P->z - c.eye.z));
  AimCameraTargetFromAngles(i, kTargetDistance);
  RefreshCameraAxes(i);
  AvoidSideWalls(i);
  RaiseLookPoint(P, m, distance);
  // Tilt only: the yaw already points at P.
  TiltCameraTowardPoint(i, *P);
  WidenAtCloseRange(i, *P);
  c.focusPoint = *P;
  return aligned ? 1 : 0;
}

int LockOnCameraByType(int i, Vec4* P, Vec4* F, int type) {
  struct Row {
    float pitch, height, distance, rate;
  };
  // The rate is 2/13 of the remaining gap per call.
  static constexpr Row kRows[4] = {{-8.0f, -70, 450, 0.15384616f},
                                   {-15.5f, -150, 550, 0.15384616f},
                                   {-10.5f, -70, 700, 0.15384616f},
                                   {-8.0f, -70, 450, 0.15384616f}};
  SetCameraHeightOffset(i, 40.0f);
  g_Cameras[i].farTicks = 0;
  if (type < 0 || type > 3) return 0;
  const Row& r = kRows[type];
  return LockOnCamera(i, P, F, r.pitch, r.height, r.distance, r.rate);
}

void AimOverShoulderCamera(int i, Vec4* P, Vec4* F) {
  CameraRecord& c = g_Cameras[i];
  c.slideTicks = c.glideTicks = 0;
  // The zoom never widens again here: the next follow camera resets the field of view.
  if (c.farTicks > 60 && c.fovDegrees > 14.538651f) c.fovDegrees -= 0.6f;
  c.focusPoint = *P;
  F->x = WrapAngleOnce(F->x);
  F->y = WrapAngleOnce(F->y);
  const Mat4 r = MatrixMultiply(MatrixRotationX(F->x), MatrixRotationY(F->y));
  Vec4 d = Vec3Normalize(Vec4Transform({0.0f, 0.0f, 1.0f, 0.0f}, r));
  d.w = 0.0f;
  // The target is 265 ahead and the eye 35 behind, 300 apart in all. They are raised by 60 and 56,
  // so the view climbs slightly.
  Vec4 target = AddScaled(*P, d, 265.0f);
  target.y -= 60.0f;
  Vec4 eye = AddScaled(*P, d, -35.0f);
  eye.y -= 56.0f;
  SetCameraTarget(i, target);
  SetCameraEye(i, eye);
}

void AimCameraWithZoom(int i, Vec4* P, Vec4* F, bool checkFar, const Vec4& other) {
  CameraRecord& c = g_Cameras[i];
  const float dx = other.x - c.eye.x, dy = other.y - c.eye.y, dz = other.z - c.eye.z;
  // 4000000 is 2000 squared, which saves the root. The count covers consecutive far calls; one
  // near call resets it, and the zoom starts only above 60.
  if (checkFar && dx * dx + dy * dy + dz * dz > 4000000.0f) {
    c.farTicks += 1;
  } else {
    c.farTicks = 0;
  }
  AimOverShoulderCamera(i, P, F);
}

void StartPullBackMode(int i) {
  CameraRecord& c = g_Cameras[i];
  // Only the request is made here: FollowCamera carries it out through RunTimedCameraMode, and
  // TickCameraState clears the flags on the last tick.
  c.modeTicks = 16;
  c.shakeAmplitude = 0.0f;
  c.controlFlags = (c.controlFlags & ~kCameraOverhead) | kCameraPullBack;
}

void StartLowBehindMode(int i) {
  CameraRecord& c = g_Cameras[i];
  c.modeTicks = 20;
  c.controlFlags = (c.controlFlags & ~kCameraOverhead) | kCameraLowBehind;
}

void GlideCameraToPoint(int i, Vec4* P) {
  CameraRecord& c = g_Cameras[i];
  if (ComputeDistance3D(*P, c.eye) < 200.0f) return;
  const Vec4 v = Vec3Normalize(Sub(c.eye, *P));
  const Vec4 q = AddScaled(*P, v, 200.0f);
  const float r = ComputeDistance3D(q, c.eye);
  // Zero means that no glide is running, so it starts a new one, which also keeps the divisor
  // below from being zero.
  if (c.glideTicks == 0) {
    c.glideTicks = 288;
    // A very distant eye is first brought to 650 so that the glide does not start from too far
    // off.
    if (HorizontalDistance(c.eye, *P) > 950.0f) {
      SetCameraHorizontalDistance(i, *P, 650.0f);
      EaseCameraHeight(i, *P, -160.0f, 288);
    }
  } else if (c.glideTicks > 288) {
    c.glideTicks = 288;
  }
  // The divisor shrinks with the ticks, which keeps the speed even: 576 units over 288 ticks is 2,
  // and 574 over 287 is 2 again.
  c.eye = AddScaled(c.eye, v, -r / static_cast<float>(c.glideTicks));
  AimCameraTargetFromAngles(i, kTargetDistance);
  TurnCameraTowardPoint(i, *P);
  c.focusPoint = *P;
}

void StartGlideMode(int i, Vec4* P) {
  CameraRecord& c = g_Cameras[i];
  c.controlFlags = (c.controlFlags & ~kCameraOverhead) | kCameraReceding;
  GlideCameraToPoint(i, P);
}

void RunShowcaseOrbit(int i, Vec4* P) {
  CameraRecord& c = g_Cameras[i];
  if (c.modeTicks == kShowcaseTicks) {
    // The caller pops this state when the showcase is over.
    PushCameraState(i);
    c.orbitDistance = ComputeDistance3D(*P, c.eye);
    // The orbit centre lies on the view line at the distance of P, so the picture does not jump
    // when the orbit starts.
    c.focusPoint = AddScaled(c.eye, c.forward, c.orbitDistance);
    return;
  }
  // Ticks 129 down to 30 are 100 steps, one full turn; the remaining ticks settle back to the
  // follow height.
  if (c.modeTicks >= 30) {
    EaseCameraHeight(i, *P, -50.0f, 30);
    OrbitCameraAroundPoint(i, c.focusPoint, c.orbitDistance, kOrbitStep);
    Vec4 hit;
    if (Cast(i, c.focusPoint, c.eye, &hit)) {
      c.eye = hit;
      const float h = HorizontalDistance(c.eye, c.focusPoint);
      // An eye forced closer than 350 rises by the shortfall: at 250 it goes up by 100.
      if (h < 350.0f) c.eye.y -= 350.0f - h;
    }
    RefreshCameraAxes(i);
    TiltCameraTowardPoint(i, c.focusPoint);
    return;
  }
  c.controlFlags &= ~kCameraShowcase;
  EaseCameraHeight(i, *P, -140.0f, 30);
  RefreshCameraAxes(i);
  TurnCameraTowardPoint(i, c.focusPoint);
}

void StartPlayerShowcase(int i, Vec4* P) {
  CameraRecord& c = g_Cameras[i];
  c.controlFlags = (c.controlFlags & ~kCameraOverhead) | kCameraShowcase;
  // A running count is kept, so repeated calls continue the showcase and do not restart it.
  if (c.modeTicks == 0) c.modeTicks = kShowcaseTicks;
  RunShowcaseOrbit(i, P);
}

void StartSharedShowcase(Vec4* P) {
  CameraRecord& c = g_Cameras[0];
  c.controlFlags = (c.controlFlags & ~kCameraOverhead) | kCameraShowcase;
  if (c.modeTicks == 0) {
    if (g_BattleFlags & BATTLE_SPLIT_SCREEN) CopyCameraRecord(0, 1);
    c.modeTicks = kShowcaseTicks;
    c.focusPoint = *P;
  }
  RunShowcaseOrbit(0, P);
  StartScreenAfterimageStrong();
}

// ---- animations

int PlayCameraAnimation(int i, const void* animation, std::size_t bytes) {
  CameraRecord& c = g_Cameras[i];
  // Advances before the checks. PlaceCameraAnchor sets 0, so the first frame shown is 1, and a
  // clip of 10 frames shows 1 to 9.
  c.animationFrame += 1;
  // The frame count is four bytes at offset 8, so 12 bytes are the least that can be read. A
  // result of 1 means finished or not playable.
  if (!animation || bytes < 12) return 1;
  const auto frames = ReadLeField<std::uint32_t>(animation, 8);
  if (c.animationFrame >= frames) return 1;
  EventCameraSample s{};
  if (!SampleEventCamera(static_cast<int>(c.animationFrame),
                         static_cast<const std::uint8_t*>(animation), bytes, &s))
    return 1;
  const Mat4& anchor = g_CameraAnchors[i];
  // The clip is relative to the anchor; w = 1 lets the anchor's translation apply.
  const Vec4 eye = Vec4Transform({s.eye.x, s.eye.y, s.eye.z, 1.0f}, anchor);
  const Vec4 target = Vec4Transform({s.target.x, s.target.y, s.target.z, 1.0f}, anchor);
  SetCameraEye(i, eye);
  SetCameraTarget(i, target);
  SetCameraFov(i, s.fov);
  SetCameraRoll(i, s.roll);
  return 0;
}

int PlayActionCameraAnimation(int i, int k) {
  std::size_t bytes;
  const void* member = AnimationMember(k, &bytes);
  return PlayCameraAnimation(i, member, bytes);
}
int PlaySpecialCameraAnimation(int i) { return PlayActionCameraAnimation(i, 4); }
int PlayDuelCameraAnimation(int i) { return PlayActionCameraAnimation(i, 5); }

void PlaceCameraAnchor(int i, Vec4* P, float angle) {
  g_Cameras[i].animationFrame = 0;
  // Writes the ground height back into the caller's point.
  P->y = Ground(*P);
  const float a = WrapAngleToPi(angle - kPi);
  Mat4 translation = MatrixIdentity();
  translation.m[3][0] = P->x;
  translation.m[3][1] = P->y;
  translation.m[3][2] = P->z;
  // Rotate first, then move, so the clip turns about the anchor point.
  g_CameraAnchors[i] = MatrixMultiply(MatrixRotationY(a), translation);
}

void InitCameraControllers() {
  // With an identity anchor a clip plays in plain world coordinates.
  for (Mat4& anchor : g_CameraAnchors) anchor = MatrixIdentity();
}

void LoadCameraAnimations() {
  FreeCameraAnimations();
  HRESULT result = S_OK;
  void* pack = LoadFileById(kCameraAnimationFile, &result);
  // After a failed load no pack is set, and the play functions report 1 at once.
  if (!pack) return;
  g_animationPack = pack;
  g_animationPackBytes = GetFileSizeById(kCameraAnimationFile);
  g_animationPackOwned = true;
}

void FreeCameraAnimations() {
  if (g_animationPackOwned) FreeGameMemory(const_cast<void*>(g_animationPack));
  g_animationPack = nullptr;
  g_animationPackBytes = 0;
  g_animationPackOwned = false;
}

void UseCameraAnimationPack(const void* pack, std::size_t bytes) {
  FreeCameraAnimations();
  // Borrowed: the caller keeps the memory alive until the pack is replaced or dropped.
  g_animationPack = pack;
  g_animationPackBytes = pack ? bytes : 0;
}

// ---- upkeep

void TickCameraState(int i) {
  CameraRecord& c = g_Cameras[i];
  // Nothing here sets the amplitude; the path stays for whoever shakes the camera.
  if (c.shakeAmplitude != 0.0f) {
    // A random half of the ticks pitches one way, the rest the other.
    const bool down = static_cast<float>(GameRand()) * (1.0f / 32767.0f) > 0.5f;
    c.pitch = WrapAngleToPi(down ? c.pitch - c.shakeAmplitude : c.pitch + c.shakeAmplitude);
    AimCameraTargetFromAngles(i, kTargetDistance);
    c.shakeAmplitude *= 0.85f;
    // Shrinking by 15 percent would not reach zero soon, so a cutoff ends it: from 0.02 the shake
    // lasts 26 ticks.
    if (c.shakeAmplitude < 0.00031415926f) c.shakeAmplitude = 0.0f;
  }
  c.previousEye = c.eye;
  c.previousAngles = {c.pitch, c.yaw, c.roll, c.spareAngle};
  // Pauses and event scenes freeze the timed mode, but the margins and the slide and glide counts
  // below go on.
  if (!(g_BattleFlags & (BATTLE_PAUSE_P1 | BATTLE_PAUSE_P2 | BATTLE_EVENT_SCENE)) &&
      c.modeTicks != 0) {
    c.slideTicks = 0;
    if (c.modeTicks == 1) {
      // The last tick of a mode drops its flags, so the next follow starts from a normal state.
      c.orbitDistance = 0.0f;
      c.controlFlags = 0;
    }
    c.modeTicks -= 1;
  }
  if (c.controlFlags & kCameraTurned) {
    // Both margins arrive together: 64 to 15 at 2 per tick and 192 to 40 at 6.204 both take 24.5
    // ticks. The other two pairs of steps keep the same ratio.
    c.marginX = std::max(c.marginX - 2.0f, 15.0f);
    c.marginY = std::max(c.marginY - 6.2040815f, 40.0f);
  } else if (c.controlFlags & kCameraReceding) {
    c.marginX = std::max(c.marginX - 1.5f, 15.0f);
    c.marginY = std::max(c.marginY - 4.6530614f, 40.0f);
  } else {
    c.marginX = std::min(c.marginX + 6.0f, 64.0f);
    c.marginY = std::min(c.marginY + 18.612246f, 192.0f);
  }
  // The flags hold for one tick; a controller has to raise them again to keep the margins
  // narrowing.
  c.controlFlags &= ~(kCameraTurned | kCameraReceding);
  if (c.slideTicks != 0) {
    c.slideTicks -= 1;
    if (c.slideTicks > 10) c.slideTicks = 0;
  }
  if (c.glideTicks != 0) c.glideTicks -= 1;
}

void UpdateCameraShake() {
  TickCameraState(0);
  // Cameras 1 and 2 are updated only while the screen is really split.
  if ((g_BattleFlags & BATTLE_SPLIT_SCREEN) && !(g_BattleFlags & BATTLE_ONE_VIEW_MASK)) {
    TickCameraState(1);
    TickCameraState(2);
  }
}
