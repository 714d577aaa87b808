// Particle systems of the scene effects: the third list of an effect body. A system is a
// record of the body (file layout) that cuts one fixed array of particle records from its
// template at load, keeps them in a free list and a live list (most recent first), updates
// them every frame (age, curves, motion, cell sequence, region test) and queues the visible
// ones for the billboard pass.
//
// The billboard kinds 0 (facing), 1 (facing, turned) and 2 (oriented) are built here, and the
// pool, lists and common update of the trail kinds 4 to 6 (effect_trails keeps their ring,
// cull and drawing) and of the carrier kind 3 (effect_carriers keeps its update).
//
// 64-bit: particles keep the file's layout, so their list words and attachment are game
// addresses; each slot has a native billboard item in a block beside the particle array,
// filled from the particle when it is queued. Particles live and die on the main thread; the
// pre-roll of an effect's setup runs on the worker against the scene being prepared only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"
#include "scene/particle_programs.h"

struct Pool;
struct BillboardItem;
struct EffectDepthQueue;
struct EffectCommandArg;
class EffectBodyNode;

// The record's fixed part (offsets are file format).
struct EffectParticleSystemRecord {
  std::uint32_t unused;
  std::int16_t kind;
  std::int16_t bound;
  std::uint32_t spawnFlags;  // bit 1: new particles take no velocity from the emitting frame
  std::uint32_t countA;
  std::uint32_t countB;
  std::uint32_t templ;  // game address once bound; its first word is the particle size
  std::uint32_t array;
  std::uint32_t freeHead;
  std::uint32_t liveHead;
  std::uint32_t body;
  std::uint32_t enabled;
  std::uint32_t row;
  std::uint32_t hook;      // 1 while a per-particle hook is set
  std::uint32_t hookUser;
  std::uint32_t program;
  std::uint32_t unused60;
  std::int32_t slots[kParticleSlotCount];
  // Kinds 0-2 (and the trail kinds) go on:
  std::uint32_t sequence;
  std::uint32_t motion;
  std::uint32_t curveCount;
  std::uint32_t curves;
  std::uint32_t flags;
  std::uint32_t objectCount;
  std::uint32_t objects;
  std::uint32_t region;
};
static_assert(sizeof(EffectParticleSystemRecord) == 304);
static_assert(offsetof(EffectParticleSystemRecord, slots) == 64);
static_assert(offsetof(EffectParticleSystemRecord, sequence) == 272);
static_assert(offsetof(EffectParticleSystemRecord, region) == 300);

inline constexpr std::uint32_t kParticleSpawnNoVelocity = 2;  // spawn flags bit 1

// System flags.
inline constexpr std::uint32_t kParticleKillAtLifetime = 1;
inline constexpr std::uint32_t kParticleKillTransparent = 2;
inline constexpr std::uint32_t kParticleKillInvisible = 8;
inline constexpr std::uint32_t kParticleKillDetached = 16;

// The fixed fields of the billboard kinds.
inline constexpr std::uint32_t kParticleFlagsAt = 6;  // u16
inline constexpr std::uint32_t kParticlePreviousAt = 8;
inline constexpr std::uint32_t kParticleNextAt = 12;
inline constexpr std::uint32_t kParticleItemAt = 16;
inline constexpr std::uint32_t kParticleCellAt = 24;   // i16
inline constexpr std::uint32_t kParticleBlendAt = 26;  // u8
inline constexpr std::uint32_t kParticleColourAt = 80;
inline constexpr std::uint32_t kParticleWidthAt = 84;
inline constexpr std::uint32_t kParticleHeightAt = 88;
inline constexpr std::uint32_t kParticleAngleAt = 92;
inline constexpr std::uint32_t kParticleRectAt = 96;
// Kinds 0 and 1; kind 2 below.
inline constexpr std::uint32_t kSpritePositionAt = 112;
inline constexpr std::uint32_t kSpriteSequenceAt = 128;
inline constexpr std::uint32_t kSpriteLifetimeAt = 136;
inline constexpr std::uint32_t kSpriteAgeAt = 140;
inline constexpr std::uint32_t kSpriteBytes = 144;
inline constexpr std::uint32_t kOrientedFirstAxisAt = 112;
inline constexpr std::uint32_t kOrientedSecondAxisAt = 128;
inline constexpr std::uint32_t kOrientedPositionAt = 160;
inline constexpr std::uint32_t kOrientedSequenceAt = 176;
inline constexpr std::uint32_t kOrientedLifetimeAt = 184;
inline constexpr std::uint32_t kOrientedAgeAt = 188;
inline constexpr std::uint32_t kOrientedBytes = 192;

// A per-particle hook (command 8): the command's value points at one of these.
using EffectParticleHook = void (*)(void* system, void* particle, float dt, std::uint32_t user);
struct EffectParticleHookValue {
  EffectParticleHook hook;
  std::uint32_t user;
};

// ---- The body's calls

// The body's copy starts unbound whatever the file held.
void ForgetEffectParticleSystemBinding(void* system);
// 1, or 0 when the record does not hold together (a failing system fails its node).
int BindEffectParticleSystem(void* system, EffectBodyNode* node);
int AllocateEffectParticles(void* system, Pool* pool, Pool* renderContext);
void FreeEffectParticles(void* system, Pool* pool);
void PrepareEffectParticleDevice(void* system);
void ReleaseEffectParticleDevice(void* system);
void UpdateEffectParticleSystem(void* system, EffectBodyNode* node, float dt);
void CullEffectParticleSystem(void* system, EffectDepthQueue* queue, const ViewTransform* view);
void CommandEffectParticleSystem(void* system, std::uint32_t word, const EffectCommandArg& arg);
int IsEffectParticleSystemAlive(void* system);

// ---- Particles

// Null when none is free; otherwise the new head of the live list, flags 7.
std::uint8_t* AllocEffectParticle(void* system);
// A particle of the system's array back to the free list (others are ignored).
void KillEffectParticle(void* system, void* particle);
void RunEffectParticleProgramBackward(void* system, void* particle);
// The spawn of one particle: the attribute program forward, the kind's update by `timeOffset`
// and the spawn index. Nothing when no particle is free.
void SpawnEffectParticle(void* system, const ParticleSpawnContext& context, float timeOffset);

// The array's slots back in the free list in order (after a binding).
void ResetEffectParticleLists(void* system);
// With flag bit 4: the live particles whose attachment frame (slot 26) is detached die.
void DropDetachedEffectParticles(void* system);

std::uint32_t EffectParticleCapacity(const void* system);
std::uint32_t EffectParticleBytes(const void* system);
std::uint8_t* EffectParticleArray(const void* system);
// The list after `particle` (null: the list's head); null at the end.
std::uint8_t* NextLiveEffectParticle(const void* system, const std::uint8_t* particle);
std::uint8_t* NextFreeEffectParticle(const void* system, const std::uint8_t* particle);
std::uint32_t CountLiveEffectParticles(const void* system);
// The native item of the particle's slot (filled when queued).
BillboardItem* EffectParticleItem(const void* system, const std::uint8_t* particle);
ParticleLayout EffectParticleLayout(void* system);

// The sort matrix the cull uses: the view's own, or when it has none (all zero) the
// projection scaled by 1 / far so that |w| runs over [0, 1) up to the far plane.
Mat4 EffectParticleSortMatrix(const ViewTransform* view);
