// The staging objects of a scene: the camera, the light, the path (a placed key-framed path of
// positions and directions that steers cameras, models and effects) and the curve (a
// key-framed vector curve). Cameras and lights play animation resources or follow paths and
// curves named by id.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "scene/scene_helpers.h"
#include "scene/scene_objects.h"

struct MotionClip;

inline constexpr float kSceneDegrees = 0.017453292f;
inline constexpr int kTrackKeys = 16;

// Keys of (x, y, z, time in seconds), times strictly rising.
struct KeyTrack {
  std::int32_t count = 0;
  Vec4 keys[kTrackKeys]{};

  // False, nothing changed, with 16 keys or a time not above the last key's.
  bool AddKey(const Vec4& value, float time);
  // False for i > 15, a gap behind the keys, or a time below key i - 1's.
  bool SetKey(std::int32_t i, const Vec4& value, float time);
  void Clear() { count = 0; }
  bool RemoveKey(std::int32_t i);
  bool InsertKey(std::int32_t i, const Vec4& value, float time);
  // time(key 1) <= t <= time(last key).
  bool InRange(float t) const;
  // i with time(i) <= t < time(i + 1); 0 below key 0, count - 1 past the last.
  std::int32_t Segment(float t) const;
  // Catmull-Rom through keys 1 .. count - 2 (the end keys only shape the ends); (0, 0, 0, 1)
  // with three keys or fewer; w = 1.
  Vec4 EvaluateSpline(float t) const;
  // Straight lines between the keys, held at both ends, all four components.
  Vec4 EvaluateLinear(float t) const;
};

// A key track with a direction beside every key.
struct PathTrack : KeyTrack {
  Vec4 directions[kTrackKeys]{};

  bool AddKeyPair(const Vec4& position, const Vec4& direction, float time);
  bool SetKeyPair(std::int32_t i, const Vec4& position, const Vec4& direction, float time);
  // Normalised, w 0; the default up vector with fewer than four keys.
  Vec4 EvaluateDirection(float t) const;
};

// An object reference with its own clock.
struct TimedReference {
  SceneObject* object = nullptr;
  float clock = 0.0f;
};

class ScenePath : public SceneObject {
 public:
  int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) override;
  Vec4 PositionAt(float t) const;
  Vec4 DirectionAt(float t) const;

  Mat4 placement = MatrixIdentity();
  PathTrack track;
};

class SceneCurve : public SceneObject {
 public:
  int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) override;
  Vec4 ValueAt(float t) const;

  KeyTrack track;
  std::int32_t mode = 0;  // 0 linear, 1 spline
};

// What a path or curve gives at t (a path its placed position, a curve its value); (0, 0, 0,
// 1) for anything else.
Vec4 StagingValueAt(const SceneObject* object, float t);

class SceneCamera : public SceneObject {
 public:
  SceneCamera() { frameSource.SetView(&view); }
  int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) override;
  void OwnUpdate(SceneRenderContext* context, float dt) override;

  ViewTransform view{};
  ViewTransform viewCopy{};
  std::int32_t fogFlag = 0;
  TimedReference eyePath, targetPath, rollCurve, fovCurve;
  MotionClip* animation = nullptr;
  std::int32_t animationEnabled = 1;
  CameraFrameSource frameSource;
};

class SceneLight : public SceneObject {
 public:
  SceneLight() { lights.SetDefaults(); }
  int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) override;
  void OwnUpdate(SceneRenderContext* context, float dt) override;

  MotionClip* animation = nullptr;
  TimedReference colourCurves[3];
  TimedReference ambientCurve;
  SceneLightSet lights{};
};

// The built clip of a resource in the registry's current bank (state 2), or null.
MotionClip* FindCurrentBankClip(std::uint32_t id);
