// Stand-ins for the parts of the scene engine that are not built yet: the cloth step, ropes,
// and the objects of effect bodies (emitters, spawners, particle systems and force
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

// The cloth step does nothing yet; rope creation answers null, so no rope ever exists and the
// other rope operations are never reached with one.
struct ClothInstance;
struct RopeInstance;  // begins with a SoftBodyHeader
struct SoftBodySet;
void UpdateCloth(ClothInstance* cloth);
RopeInstance* CreateRopeInstance(SoftBodySet* set, const std::uint8_t* blob, std::int32_t slot,
                                 const std::uint8_t* parameters);
void ReleaseRopeInstance(RopeInstance* rope);
void UpdateRope(RopeInstance* rope);
void SetRopeSimulating(RopeInstance* rope, std::int32_t on);
void RebindRopeStrands(RopeInstance* rope);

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
