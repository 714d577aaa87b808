// The effect object (type 5): loads one "VSEF" resource into the effect manager of the scene
// renderer and steers the group of instances that the load made: enables and rewinds them,
// moves and turns them as a whole, hangs them on a model bone, leads them along a path,
// pre-rolls them and forwards command words with typed values to them.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "scene/effect_manager.h"
#include "scene/scene_objects.h"

class SceneRenderer;

// Instance index of the sending commands that reaches every instance of the group.
inline constexpr std::int32_t kEffectGroupAll = 255;
// A pre-roll of more steps than this runs none.
inline constexpr std::int32_t kEffectPreRollMaxSteps = 10000;

class SceneEffectObject : public SceneObject {
 public:
  int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) override;
  void OwnUpdate(SceneRenderContext* context, float dt) override;

  // Command 0: the effect resource and the texture package (prepared) of the preparing bank.
  int Setup(std::uint32_t effectId, std::uint32_t packageId);
  void MoveGroup(const Vec4& p);
  void TurnGroup(const Mat4& r);
  // Command 11's steps; how many ran.
  std::int32_t PreRoll(float total, float step);
  // The group's instances, or the one at first + n (nothing for n past the group).
  void Send(std::int32_t n, std::uint32_t word, EffectCommandArg arg);
  EffectInstance* Instance(std::int32_t n) const;

  Vec4 position{0, 0, 0, 1};
  Mat4 rotation = MatrixIdentity();
  std::int32_t firstSlot = 0;
  std::int32_t count = 0;
  SceneRenderer* renderer = nullptr;
  SceneObject* path = nullptr;
  float pathClock = 0.0f;
};
