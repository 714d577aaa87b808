// The model object (one model of the scene resource file, built once per resource: motions
// with cross-fades, a path to follow, a bone of another model to hang from, texture-frame
// animation, and a place in the scene renderer's depth buckets each frame) and the soft-body
// host that carries cloth and rope on a model.
#pragma once
#include <cstdint>

#include "render/draw_nodes.h"
#include "scene/scene_helpers.h"
#include "scene/scene_objects.h"
#include "scene/soft_body_sets.h"

struct MotionClip;
struct ModelInstance;
class SceneRenderer;

class SceneModel : public SceneObject {
 public:
  SceneModel() { bones.SetNode(&node); }
  int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) override;
  void OwnUpdate(SceneRenderContext* context, float dt) override;
  void OwnDraw(SceneRenderContext* context) override;
  void Reset(SceneRenderContext* context) override;
  void EndRelease(SceneRenderContext* context) override;
  void ReuseRelease() override;

  // Setup: the model resource (built on first use), the texture package's cell base.
  int Setup(std::uint32_t modelId, std::uint32_t packageId);
  // 0 when the motion is not a built clip of the current bank or has more bones than the
  // model (the current motion is then cleared).
  int PlayMotion(std::uint32_t id, float crossFadeSeconds);
  // Steps the motion by dt at f frames a second (no pose is written).
  void AdvanceMotion(float f, float dt);
  std::uint32_t BoneCount() const;

  float rangeStart = -1.0f;  // seconds, -1: none
  float rangeEnd = -1.0f;
  float speed = 1.0f;
  std::int32_t loop = 1;
  SceneObject* path = nullptr;
  float pathClock = 0.0f;
  BoneFrameSource bones;
  std::int32_t shadowCasting = 0;
  std::int32_t shadowReceiving = 1;
  std::int32_t flag24 = 0;
  SceneModel* nextInBucket = nullptr;
  SceneRenderer* renderer = nullptr;
  SceneLightSet* lights = nullptr;
  std::int32_t unreadWord = 1;
  std::int32_t alphaRef = 100;

  ModelInstance* model = nullptr;  // the resource's built model
  DrawNode node{};                 // this object's instance of it; world places the object

  MotionClip* current = nullptr;
  MotionClip* previous = nullptr;
  float frame = 0.0f;  // during a cross-fade its elapsed frames
  float newFrame = 0.0f;
  float previousFrame = 0.0f;
  std::int32_t crossFading = 0;
  float crossStart = 0.0f;
  float crossLength = 0.0f;

  std::int16_t textureCellBase = 0;
  std::int16_t secondValue = 0;

  FrameAnimationSet frameAnimation{};
  MotionClip* overlay = nullptr;

 private:
  int FrameRate() const;
  void Pose(float dt);
  bool nodeReady_ = false;
};

class SoftBodyHost : public SceneObject {
 public:
  ~SoftBodyHost() override;
  int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) override;
  // Both release the set (the hook first), so the hooked model never runs a freed instance.
  void EndRelease(SceneRenderContext* context) override;
  void ReuseRelease() override;

  SoftBodySet set{};
};
