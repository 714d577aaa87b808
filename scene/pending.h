// Stand-ins for the parts of the scene engine that are not built yet: the soft-body scratch and
// sets, and the objects of effect bodies (emitters, spawners, particle systems and force
// fields), which bind, update, emit, cull, take commands and allocate as no-ops that succeed,
// so that bodies with those lists load and run, drawing nothing.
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

// Effect body objects. Kill, the backward program, trigger and burst are noted in core's
// stand-in record (while a test records) as "<name>" or "<name> <count>".
class EffectBodyNode;
struct EffectDepthQueue;
struct EffectValue;
struct EffectCommandArg;
int BindEffectEmitter(void* emitter, EffectBodyNode* node);
int BindEffectSpawner(void* spawner, EffectBodyNode* node);
int BindEffectParticleSystem(void* system, EffectBodyNode* node);
int BindEffectForceField(void* field, EffectBodyNode* node);
int AllocateEffectParticles(void* system, Pool* pool, Pool* renderContext);
void FreeEffectParticles(void* system, Pool* pool);
void PrepareEffectParticleDevice(void* system);
void ReleaseEffectParticleDevice(void* system);
void RefreshEffectEmitterFrame(void* emitter, EffectBodyNode* node);
void UpdateEffectForceField(void* field, EffectBodyNode* node, float dt);
void UpdateEffectParticleSystem(void* system, EffectBodyNode* node, float dt);
void EmitEffectEmitter(void* emitter, EffectBodyNode* node, float dt);
void CullEffectParticleSystem(void* system, EffectDepthQueue* queue, const ViewTransform* view);
void CommandEffectEmitter(void* emitter, std::uint32_t word, const EffectCommandArg& arg);
void CommandEffectSpawner(void* spawner, std::uint32_t word, const EffectCommandArg& arg);
void CommandEffectParticleSystem(void* system, std::uint32_t word, const EffectCommandArg& arg);
void CommandEffectForceField(void* field, std::uint32_t word, const EffectCommandArg& arg);
void TriggerEffectEmitter(void* emitter, std::int32_t count);
void BurstEffectSpawner(void* spawner, const EffectValue* burst);
int IsEffectEmitterAlive(void* emitter);         // 0
int IsEffectParticleSystemAlive(void* system);   // 0
void KillEffectParticle(void* system, void* particle);
void RunEffectParticleProgramBackward(void* system, void* particle);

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
