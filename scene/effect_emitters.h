// Emitters and spawners of the scene effects: the first two lists of an effect body. An
// emitter produces a stream (a rate per update or per second, positions from its shape, an
// orientation from its frame, sub-frame time offsets along its motion); a spawner turns one
// emission into particles of its target system (how many by a count expression with
// stochastic rounding, where by a placement expression, with what velocity). Commands can fire
// spawners directly as bursts.
//
// Both are records of the body (file layout), checked against the body when first bound.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"
#include "scene/effect_frames.h"

class EffectBodyNode;
struct EffectCommandArg;
struct EffectValue;

struct EffectEmitterRecord {
  std::uint32_t unused;
  std::uint32_t bound;
  float clock;
  float parameters[10];  // +12; +32 is the velocity scale handed to spawners
  float rest[10];        // +52
  std::uint32_t shape;   // the working shape
  std::uint32_t shapeTemplate;
  float rate;
  float restRate;
  float fraction;
  std::int16_t mode;  // 0 per update, 1 per second, 2 per second by the shape's measure
  std::uint8_t interpolate;
  std::uint8_t orient;
  std::uint32_t spawnerCount;
  std::uint32_t spawners;
  std::uint32_t unused124;
  std::uint32_t curveCount;
  std::uint32_t curves;
  std::uint32_t body;
  std::uint32_t enabled;
  EffectFrame frame;
};
static_assert(sizeof(EffectEmitterRecord) == 368);
static_assert(offsetof(EffectEmitterRecord, shape) == 92);
static_assert(offsetof(EffectEmitterRecord, mode) == 112);
static_assert(offsetof(EffectEmitterRecord, frame) == 144);

struct EffectSpawnerRecord {
  std::uint32_t unused;
  std::uint32_t bound;
  std::uint32_t target;       // the particle system
  std::uint32_t orientation;  // 0 keep, 1 along the emission, 2 the same flattened
  std::uint32_t count;        // scalar expression holder
  std::uint32_t placement;    // matrix expression holder, 0 none
  std::uint32_t shape1;       // the emission vector
  std::uint32_t takeVelocity;
  std::uint32_t shape2;        // the rotation axis
  std::uint32_t angle;         // scalar expression
  std::uint32_t shape3;        // the scaled vector
  std::uint32_t vectorScale;   // scalar expression
  std::uint32_t parameters[9];  // +48: slots 4, 27, 28, 29, 36, then red, green, blue, alpha
  std::int32_t intParameter;
  std::uint32_t intFlag;
  std::uint32_t pointerParameter;  // a game address
  std::uint32_t pointerFlag;
  std::uint32_t unused100[2];
  std::uint32_t body;
  std::uint32_t owner;  // of the running emission: the emitting frame (game address)
  std::uint32_t data;   // of the running emission: the emitting record (game address)
  float scale;
  std::uint32_t runningCount;
  std::uint32_t runningIndex;
};
static_assert(sizeof(EffectSpawnerRecord) == 132);
static_assert(offsetof(EffectSpawnerRecord, parameters) == 48);
static_assert(offsetof(EffectSpawnerRecord, intParameter) == 84);
static_assert(offsetof(EffectSpawnerRecord, body) == 108);

// ---- The body's calls

void ForgetEffectEmitterBinding(void* emitter);
void ForgetEffectSpawnerBinding(void* spawner);
// 1, or 0 when the record does not hold together (a failing object fails its node).
int BindEffectEmitter(void* emitter, EffectBodyNode* node);
int BindEffectSpawner(void* spawner, EffectBodyNode* node);
void RefreshEffectEmitterFrame(void* emitter, EffectBodyNode* node, float dt);
void EmitEffectEmitter(void* emitter, EffectBodyNode* node, float dt);
void CommandEffectEmitter(void* emitter, std::uint32_t word, const EffectCommandArg& arg);
void CommandEffectSpawner(void* spawner, std::uint32_t word, const EffectCommandArg& arg);
// The node's trigger: `count` particles from each emitter at once.
void TriggerEffectEmitter(void* emitter, std::int32_t count);
// The burst a value describes: selector = count, second word = flags, payload = A, extra = B.
void BurstEffectSpawner(void* spawner, const EffectValue* burst);
int IsEffectEmitterAlive(void* emitter);
// After its objects are bound: false when a record written while the effect runs (an
// emitter, a spawner, a particle system, a template, a region test, a shape) overlaps another
// object of the body, which would change data that binding checked (objects shared whole, one
// shape or template for two, are not overlaps); false too when an emitter feeds a spawner that
// is not in the body's list.
bool EffectBodyObjectsApart(EffectBodyNode* node);

// ---- Emitters

void UpdateEffectEmitter(EffectEmitterRecord* e, float dt);
void EmitFromEffectEmitter(EffectEmitterRecord* e, float count, float dt);
// One run of a carrier particle's emitter: `rate` and `fraction` are the particle's own, taken
// as the emitter's mode says; the particle's frame gives the orientation and the velocity and is
// what the new particles follow. Positions come from the emitter's shape as they are.
void EmitOnEffectFrame(EffectEmitterRecord* e, float rate, float* fraction, EffectFrame* frame,
                       float dt);

// ---- Spawners

void SpawnFromEffectEmitter(EffectSpawnerRecord* s, const Vec4& position, EffectEmitterRecord* e,
                            const Mat4& orientation, float timeOffset);
// The same from another frame than the emitter's own (a carrier particle's).
void SpawnFromEffectEmitter(EffectSpawnerRecord* s, const Vec4& position, EffectEmitterRecord* e,
                            const Mat4& orientation, float timeOffset, EffectFrame* frame);
void SpawnFromEffectSpawner(EffectSpawnerRecord* s, const Mat4& m, const Vec4& position,
                            const Vec4& velocity, EffectEmitterRecord* data, EffectFrame* owner,
                            float timeOffset);
// The orientation a spawner gives a particle emitted at `position` (its basis rules).
Mat4 SpawnerOrientation(std::uint32_t mode, const Vec4& position, const Mat4& orientation);

// The cross product in x, y, z; w from the first.
Vec4 EffectCross(const Vec4& a, const Vec4& b);
