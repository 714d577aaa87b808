// The one shape of every catalogue effect: a spawner takes a record, sets it up and forgets
// it; the record's update callback animates it each tick and kills it at its end.
//
// Writing a catalogue family:
//   1. A row of EffectSpriteFamily (what the spawner sets up) and one of EffectSpriteMotion
//      (what the update does each tick), both constexpr, with the numbers of the family's
//      table.
//   2. The update callback, named after the family, over its motion row:
//        void UpdateDustPuff(EffectObject* s) { UpdateEffectSprite(s, kDustPuffMotion); }
//   3. The spawner, named after the family, over its family row:
//        void SpawnDustPuff(const Vec4& origin) { SpawnEffectSprite(kDustPuffFamily, origin); }
//      The family row names the update callback (`update = UpdateDustPuff`).
//   4. Emitters: an EffectEmitterSchedule of (tick, spawn, count, split-screen count) steps;
//      the emitter's callback runs it (RunEffectEmitterSchedule), its spawner starts it
//      (SpawnEffectEmitter).
// A family whose text orders things otherwise writes its own spawner or update from the
// helpers below; the rows and helpers draw `rand` exactly in the order the shared steps name:
//   spawn: jitter angle, raise, width, height (unless square or in proportion), random
//   frame, roll, spin, frame delay, work word 1, velocity (turn, half-turn, speed), each only
//   where the row asks for it;
//   update: none.
// Every draw comes from the one C runtime sequence (GameRand) of the battle.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"

// --- random quantities of the catalogue tables
float EffectRandFraction();   // rand x (1/32767), 0..1
float EffectRandTurn();       // rand x 0.00019175345 (2 pi / 32767), 0..2 pi
float EffectRandHalfTurn();   // rand x -0.00009587673, -pi..0
int EffectRandChoice(int n);  // (int)(rand x n / 32768), 0..n-1
// first frame + trunc(rand x (end - first) / 32768).
int EffectRandFrame(const EffectObject* sprite);

// base, or base + f x span with a fresh fraction f when span is not 0.
struct EffectRange {
  float base = 0;
  float span = 0;
};
float DrawEffectRange(const EffectRange& range);

enum class EffectStartFrame : std::uint8_t { First, Random };
enum class EffectDrawKind : std::uint8_t { World, Billboard, Screen };
enum class EffectVelocityKind : std::uint8_t {
  None,
  Fixed,            // velocity = the row's vector x speed
  RandomDirection,  // (cos a, sin b, sin a) normalised x speed; a turn, b half-turn
};

// Spawner flags.
inline constexpr std::uint16_t kSpawnFogged = 0x01;     // ShowEffectSprite
inline constexpr std::uint16_t kSpawnGuardBand = 0x02;  // flag bit 4: guard-band test
inline constexpr std::uint16_t kSpawnOnGround = 0x04;   // y = ground height + lift
inline constexpr std::uint16_t kSpawnSquare = 0x08;     // height = width (one draw)
inline constexpr std::uint16_t kSpawnTinted = 0x10;     // SetEffectSpriteColor(colour)

struct EffectSpriteFamily {
  std::uint8_t pool = 2;  // 2 most sprites, 1 depth-sorted ones, 0 screen-copy masks
  std::uint16_t flags = kSpawnFogged;
  int atlasId = 0;
  int alpha = 128;  // 128 opaque; 0 fades in; above 256 takes alpha from the colours
  EffectRange width{}, height{};
  std::uint8_t colour[4] = {128, 128, 128, 128};  // with kSpawnTinted
  float jitter = 0;                               // radius of a random offset in x-z
  float lift = 0;           // added to the ground height (kSpawnOnGround), e.g. -20
  Vec4 offset{0, 0, 0, 0};  // fixed offset after the jitter
  EffectStartFrame startFrame = EffectStartFrame::First;
  std::uint8_t rotationMode = 2;
  float tilt = 0;      // rotation x
  EffectRange roll{};  // rotation z
  EffectRange spin{};  // the sprite's own spin rate, kept in work word 1
  std::uint8_t blendKind = 1;
  std::uint8_t frameDelay = 0;
  EffectDrawKind draw = EffectDrawKind::World;
  EffectVelocityKind velocity = EffectVelocityKind::None;
  Vec4 direction{0, 0, 0, 0};  // Fixed velocity
  EffectRange speed{};
  EffectObjectUpdate update = nullptr;
  EffectRange raise{};                  // centre.y -= it after the jitter
  float aspect = 0;                     // height = width x aspect; 0: the height's own range
  std::uint8_t alphaStep = 0;           // the sprite's own fade step, in work word 0, when not 0
  std::uint16_t frameDelayDivisor = 0;  // frame delay += trunc(rand / it) when not 0
  EffectRange wordOne{};  // work word 1 (countdown, rise or vertical speed) when not 0
};

enum class EffectEndRule : std::uint8_t {
  Age,           // killed once age exceeds life
  Faded,         // killed when the alpha would fall below the fade step
  AnchorStale,   // killed when the anchor in work word 0 is stale; else follows it
  AnimationWrap  // the frame's UV, then the frame step; killed in the step where it wraps
};

struct EffectSpriteMotion {
  EffectEndRule end = EffectEndRule::Age;
  std::uint16_t life = 0;
  std::uint16_t fadeFrom = 0;  // the fade runs from this age on
  std::int16_t fade = 0;       // 8-bit step, wrapping (249 is -7)
  float rise = 0;              // centre.y += rise (up is negative)
  bool moves = false;          // centre += velocity (work words 4..7)
  float gravity = 0;           // velocity y += gravity
  float damping = 1;           // velocity x, y, z *= damping
  float spin = 0;              // rotation z += spin (+ work word 1 with spinFromWork)
  bool spinFromWork = false;
  bool wrapSpin = false;      // WrapAngleToPi after the spin
  Vec4 growth{0, 0, 0, 0};    // scale += growth
  bool animate = false;       // StepEffectSpriteFrame, SetEffectSpriteFrameUV
  bool orbit = false;         // PlaceEffectSpriteOnOrbit before the frame step
  bool uvFirst = false;       // with animate: the current frame's UV, then the step
  bool fadeFromWork = false;  // the fade is minus the sprite's own step (work word 0, a byte)
  bool fadeClamps = false;    // alpha 0 instead of wrapping when it is below the step
  bool gravityFirst = false;  // velocity y += gravity before the move
  float workFall = 0;         // work word 1 += it, then centre.y += word 1 (puffs that hop)
  bool riseFromWork = false;  // centre.y -= work word 1 as well
};

// The shared spawner: one sprite of the family at the origin, or null when its pool is full
// (the caller then stops). Returns the record for spawners that set more of it.
EffectObject* SpawnEffectSprite(const EffectSpriteFamily& family, const Vec4& origin);
// The shared update: life, fade, motion, spin, growth, animation, age + 1. Returns false when
// it killed the sprite.
bool UpdateEffectSprite(EffectObject* sprite, const EffectSpriteMotion& motion);

// The fade step of sprites that keep their own (work word 0).
void SetEffectAlphaStep(EffectObject* sprite, int step);
int GetEffectAlphaStep(const EffectObject* sprite);

// Work words of a sprite by common use.
inline constexpr int kSpriteWordAnchor = 0;  // low 16 bits
inline constexpr int kSpriteWordAngle = 1;
inline constexpr int kSpriteWordRadius = 2;
inline constexpr int kSpriteWordVelocity = 4;  // 4..7
inline constexpr int kSpriteWordSecond = 8;    // 8..11
Vec4 GetEffectSpriteVelocity(const EffectObject* sprite);
void SetEffectSpriteVelocity(EffectObject* sprite, const Vec4& velocity);

// --- anchored sprites: the anchor index in work word 0. False (and the sprite killed) when
// the anchor is stale; else the centre takes the anchor's position.
bool FollowEffectAnchor(EffectObject* sprite);

// --- emitters (pool 3): tick counter from 1, a variant, points A, B, C.
struct EffectEmitterStep {
  std::uint16_t tick;
  void (*spawn)(EffectEmitter* emitter);
  std::uint8_t count;       // calls of spawn at that tick
  std::uint8_t splitCount;  // the same in split screen (battle flag 0x100)
};
struct EffectEmitterSchedule {
  const EffectEmitterStep* steps;
  std::uint32_t stepCount;
  std::uint16_t lastTick;  // killed after this tick's steps
};

// A pool-3 record with tick 1, the variant and the three points, or null when the pool is full.
EffectEmitter* SpawnEffectEmitter(EffectEmitterUpdate update, int variant, const Vec4& a,
                                  const Vec4& b, const Vec4& c);
// One tick of the schedule: the steps of the current tick, then kill after the last tick or
// tick + 1.
void RunEffectEmitterSchedule(EffectEmitter* emitter, const EffectEmitterSchedule& schedule);
int GetEmitterTick(const EffectEmitter* emitter);
void SetEmitterTick(EffectEmitter* emitter, int tick);
int GetEmitterVariant(const EffectEmitter* emitter);
Vec4 GetEmitterPoint(const EffectEmitter* emitter, int which);  // 0 A, 1 B, 2 C
void SetEmitterPoint(EffectEmitter* emitter, int which, const Vec4& p);

bool IsEffectSplitScreen();
