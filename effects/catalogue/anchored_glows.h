// Effects tied to something that moves through an effect anchor (effect_pools.h): glows and
// plates that follow it, small emitters that keep shedding sprites around it, the vertical
// halo of twenty beads, and the attachment table that stage events and the battle models'
// per-state effects call by index. The owner refreshes the anchor every tick; once it stops,
// each effect fades out or ends (a few with a last burst).
//
// Attached sprites keep the anchor index in the low half of work word 0 and a fade countdown
// in its high half (0 while attached); words 4..7 hold an offset from the anchor where a
// family has one. Every anchor index passed here is a taken one (0..254).
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

// --- entry points that refresh the anchor with p first; each does nothing on a stale anchor.
void SpawnAnchoredGlowEffect(int anchor, const Vec4& p);  // glow and screen glow 250
void SpawnAnchorAuraAt(int anchor, const Vec4& p);
void SpawnSmokeBurstGlowAt(int anchor, const Vec4& p);  // with five shards, three smokes
void SpawnSparkleGlowAt(int anchor, const Vec4& p);

// The attachment table, by index 0..4.
void AttachGlowPulses(int anchor, const Vec4& p);
void AttachSparkShower(int anchor, const Vec4& p);
void AttachIdleAuraTeal(int anchor, const Vec4& p);
void AttachIdleAuraAmber(int anchor, const Vec4& p);
void AttachIdleAuraViolet(int anchor, const Vec4& p);
using AttachEffectEntry = void (*)(int anchor, const Vec4& p);
inline constexpr int kAttachEffectCount = 5;
extern const AttachEffectEntry g_AttachEffectTable[kAttachEffectCount];
// Entry `index` of the table; an index outside it does nothing.
void SpawnAttachEffect(int index, int anchor, const Vec4& p);

// --- plain spawners: read the anchor's position, never refresh it. Null when the pool is full.
EffectObject* SpawnAnchorGlow(int anchor);
EffectObject* SpawnAnchorGlowTall(int anchor);
EffectObject* SpawnAnchorAura(int anchor);
EffectObject* SpawnSmokeTrailGlow(int anchor);
EffectObject* SpawnBigSmokeTrailGlow(int anchor);
EffectObject* SpawnSwirlGlow(int anchor);
EffectObject* SpawnSparkleGlow(int anchor, const Vec4& p);
EffectObject* SpawnRingBead(int anchor, float r, float angle, float yaw);
EffectObject* SpawnRingBeadGlow(int anchor, float r, float angle, float yaw);
void SpawnAnchorHalo(int anchor, float yaw);
EffectObject* SpawnConvergingSpark(int anchor, float r, float angle, float yaw);
EffectObject* SpawnAnchorPlate(int anchor, float yaw);
EffectObject* SpawnScreenGlow(int anchor, float size);  // pool 0, a screen-copy mask
EffectObject* SpawnSmokeBurstGlow(int anchor);
EffectObject* SpawnFuseGlow(int anchor);
EffectObject* SpawnAnchorPulseGlow(int anchor, const Vec4& p);
// One call in five spawns: pool 0 (a mask) with poolFlag 1, else pool 2.
EffectObject* SpawnIdleWisp(int poolFlag, int anchor, const Vec4& p, int r, int g, int b, int step);

// --- emitters
EffectEmitter* SpawnGlowPulseEmitter(int anchor);
EffectEmitter* SpawnSparkShowerEmitter(int anchor);
enum class IdleAuraVariant { Teal = 0, Amber = 1, Violet = 2 };
EffectEmitter* SpawnIdleAuraEmitter(int anchor, IdleAuraVariant variant);
// The caller refreshes the anchor; position is not used.
EffectEmitter* SpawnHaloEmitter(int anchor, const Vec4& position, const Vec4& direction);

// --- free sprites
EffectObject* SpawnSparkle(const Vec4& p);
EffectObject* SpawnTrailGlowPuff(const Vec4& p, float size);
EffectObject* SpawnTrailSootPuff(const Vec4& p, float size);
EffectObject* SpawnPulseGlow(const Vec4& p);
EffectObject* SpawnTumblingSpark(const Vec4& p, int r, int g, int b, int a);
// The tumbling sprite of both: x by x with x = base + 100 f, turned every way, fading by its
// own step (a >> 4) & 15 over 16 steps.
EffectObject* SpawnTumblingSprite(const Vec4& p, float base, int r, int g, int b, int a);

// (0, -r, 0, 1) x rotation z by a x rotation y by yaw, w 0: angle 0 is straight up, angles
// turn in the vertical plane, yaw turns that plane about the vertical.
void ComputeRingOffset(Vec4* out, float r, float a, float yaw);

// Emitter work words beyond the tick (the anchor is the emitter's variant).
inline constexpr int kEmitterWordLight = 13;  // point light, 0xFFFF none
inline constexpr int kEmitterWordYaw = 14;
inline constexpr int kEmitterWordKind = 15;   // idle-aura variant, model aura colour index
inline constexpr int kEmitterWordModel = 16;  // model aura
inline constexpr int kEmitterWordCount = 17;  // model aura counter

// --- updates
void UpdateAnchorGlow(EffectObject* sprite);
void UpdateAnchorAura(EffectObject* sprite);
void UpdateSmokeTrailGlow(EffectObject* sprite);
void UpdateBigSmokeTrailGlow(EffectObject* sprite);
void UpdateSwirlGlow(EffectObject* sprite);
void UpdateSparkleGlow(EffectObject* sprite);
void UpdateRingBead(EffectObject* sprite);
void UpdateConvergingSpark(EffectObject* sprite);
void UpdateAnchorPlate(EffectObject* sprite);
void UpdateScreenGlow(EffectObject* sprite);
void UpdateSmokeBurstGlow(EffectObject* sprite);
void UpdateFuseGlow(EffectObject* sprite);
void UpdateAnchorPulseGlow(EffectObject* sprite);
void UpdatePulseGlow(EffectObject* sprite);
void UpdateIdleWisp(EffectObject* sprite);
void UpdateSparkle(EffectObject* sprite);
void UpdateTrailPuff(EffectObject* sprite);
void UpdateTumblingSpark(EffectObject* sprite);
void UpdateGlowPulseEmitter(EffectEmitter* emitter);
void UpdateSparkShowerEmitter(EffectEmitter* emitter);
void UpdateIdleAuraEmitter(EffectEmitter* emitter);
void UpdateHaloEmitter(EffectEmitter* emitter);
