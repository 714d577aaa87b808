// Stand-ins for the parts of the scene engine that are not built yet: the soft-body scratch and
// sets, and the force fields, trail and carrier particle systems and particle operators of
// effect bodies, which bind, update, cull, take commands and allocate as no-ops that succeed,
// so that bodies with them load and run, drawing nothing.
//
// Setup commands run on the scene worker, so these note their calls in a record of their own
// under a lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math3d.h"

struct DrawNode;
struct Pool;

// The cloth and rope scratch stack, emptied when the script contexts are laid out.
void ResetSoftBodyScratch();

// The calls noted by the scene's stand-ins since the last clear, in order.
std::vector<std::string> SceneStandInCalls();
void ClearSceneStandInCalls();

// Effect body objects not built yet: force fields, the trail and carrier particle systems
// (kinds 3 to 6) and the particle operators. Binding and allocation succeed, updates and culls
// do nothing and nothing is alive; commands, the kinds' program steps and the operators' runs
// are noted in core's stand-in record (while a test records).
class EffectBodyNode;
struct EffectDepthQueue;
struct EffectCommandArg;
int BindEffectForceField(void* field, EffectBodyNode* node);
void UpdateEffectForceField(void* field, EffectBodyNode* node, float dt);
void CommandEffectForceField(void* field, std::uint32_t word, const EffectCommandArg& arg);
int BindEffectTrailSystem(void* system, EffectBodyNode* node);
int AllocateEffectTrailParticles(void* system, Pool* pool, Pool* renderContext);
void FreeEffectTrailParticles(void* system, Pool* pool);
void UpdateEffectTrailSystem(void* system, EffectBodyNode* node, float dt);
void CullEffectTrailSystem(void* system, EffectDepthQueue* queue, const ViewTransform* view);
void CommandEffectTrailSystem(void* system, std::uint32_t word, const EffectCommandArg& arg);
int IsEffectTrailSystemAlive(void* system);  // 0
// The trail kinds' initialisers (spawn operation 0), resets (spawn operation 16) and
// follow-ups (backward operation 0, noted as 100): "StepPendingParticleKind <op> <argument>".
void StepPendingParticleKind(void* system, void* particle, int operation, int argument);
// A system's motion operator: bound when its system binds (and after a hook is set), run on
// every particle update.
void BindEffectParticleOperator(void* op, void* system);
void RunEffectParticleOperator(void* op, void* system, void* particle, float dt);

// The soft-body host's set: every call is noted; preparing a blob answers
// g_PendingSoftBodyBlob (null unless a test chose a block).
extern void* g_PendingSoftBodyBlob;
class SoftBodySet {
 public:
  void* PrepareBlob(void* data, std::size_t bytes);
  int Init();
  int AttachBlob(int slot, void* blob);
  void RestartAll();
  void SetVisible(std::int32_t on);
  void SetSimulating(std::int32_t on);
  int HookModel(DrawNode* node, std::int32_t textureBase);
  void Unhook();
  void SetModelSource(std::int32_t slot, DrawNode* node);
  void BindColliders(std::int32_t slot, std::int32_t key);
  void SetPreRoll(float time, float step);
  void SetWind(const Vec4& wind);
};
