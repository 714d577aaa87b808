// Stand-ins for the parts of the scene engine that are not built yet: the cloth step, ropes,
// and the force fields, trail and carrier particle systems and particle operators of effect
// bodies, which bind, update, cull, take commands and allocate as no-ops that succeed, so that
// bodies with them load and run, drawing nothing.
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

// The carrier particle system (kind 3), not built yet. Binding and allocation succeed, updates
// and culls do nothing and nothing is alive; commands are noted in core's stand-in record
// (while a test records).
class EffectBodyNode;
struct EffectDepthQueue;
struct EffectCommandArg;
int BindEffectTrailSystem(void* system, EffectBodyNode* node);
int AllocateEffectTrailParticles(void* system, Pool* pool, Pool* renderContext);
void FreeEffectTrailParticles(void* system, Pool* pool);
void UpdateEffectTrailSystem(void* system, EffectBodyNode* node, float dt);
void CullEffectTrailSystem(void* system, EffectDepthQueue* queue, const ViewTransform* view);
void CommandEffectTrailSystem(void* system, std::uint32_t word, const EffectCommandArg& arg);
int IsEffectTrailSystemAlive(void* system);  // 0
