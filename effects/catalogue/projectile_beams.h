// The look of a flying projectile: beams laid along its flight, heads riding on it, the puffs
// and flares they shed, and the one-shot effects at launch or impact, behind one table the
// projectile pass looks up by kind.
//
// A beam is a quad with explicit corners (x across, y along it) drawn in rotation mode 7:
// axis spin (rotation y), pitch (x), yaw (w). Anchored beams and heads keep the anchor index
// in the low half of work word 0 and a small per-sprite number (puff flag, fade step) in its
// high half; work word 1 holds the size factor c = 0.7 + 0.3 f where a row uses one; words
// 4..7 the flight direction (or an offset or velocity where a row says so).
#pragma once
#include "core/math3d.h"
#include "effects/core/effect_records.h"

// --- the projectile effect table
enum class ProjectileEffectTiming {
  AtFirstPass,  // once, on the projectile's first pass, with its position
  OnNewAnchor,  // (anchor, position, direction) whenever the pass takes a new anchor
};
using ProjectileEffectEntry = void (*)(int anchor, const Vec4& p, const Vec4& d);
struct ProjectileEffect {
  ProjectileEffectTiming timing;
  ProjectileEffectEntry entry;
};
// The effect of a projectile kind; null for a kind without one. Igniting arrows have their
// own rows (kinds 33 and 34, then every other kind); kind 31 has its effect only when igniting.
const ProjectileEffect* FindProjectileEffect(int kind, bool arrow, bool igniting);

// --- entry points (anchored ones: the caller took the anchor; "fresh" ones return on a stale
// anchor and otherwise refresh it with p first)
void SpawnWakeRings(int anchor, const Vec4& p, const Vec4& d);
void SpawnWakeStreams(int anchor, const Vec4& p, const Vec4& d);
void SpawnNeedleBeams(int anchor, const Vec4& p, const Vec4& d);
void SpawnShockPanels(const Vec4& p);
void SpawnRaisedShockPanels(const Vec4& p);
EffectEmitter* SpawnGroundFlashEmitter(const Vec4& p);
void SpawnGlowEmitterProjectile(int anchor, const Vec4& p);
void SpawnDarkProjectileHead(int anchor, const Vec4& p);
void SpawnSmokeTrailProjectile(int anchor, const Vec4& p);
void SpawnBigSmokeTrailProjectile(int anchor, const Vec4& p);
void SpawnFuseGlowAt(int anchor, const Vec4& p);
void SpawnTallGlowAt(int anchor, const Vec4& p);
void SpawnTwinStreakBeams(int anchor, const Vec4& p, const Vec4& d);
void SpawnTwinNeedleStreaks(int anchor, const Vec4& p, const Vec4& d);
void SpawnTwinAmberBeams(int anchor, const Vec4& p, const Vec4& d);
void SpawnBeamSparkHead(int anchor, const Vec4& p, const Vec4& d);
void SpawnRedFanBeams(int anchor, const Vec4& p, const Vec4& d);
void SpawnBeamOrbitHeads(int anchor, const Vec4& p, const Vec4& d);
void SpawnJadeStarBeams(int anchor, const Vec4& p, const Vec4& d);
void SpawnJadeBeams(int anchor, const Vec4& p, const Vec4& d);
void SpawnVioletSparkHead(int anchor, const Vec4& p);

// --- beams (pool 2); null when the pool is full
float TiltingBeamPitch(const Vec4& d);  // the quad's +y along d
EffectObject* SpawnStreakBeam(const Vec4& d, int anchor, const Vec4& p, float width, float length,
                              float back, float spin, int puffFlag);
EffectObject* SpawnTrailingBeam(const Vec4& d, int anchor, const Vec4& p, float width,
                                float length, float spin);
EffectObject* SpawnAmberBeam(const Vec4& d, int anchor, const Vec4& p, float spin);
EffectObject* SpawnFlatBeam(const Vec4& d, int anchor, const Vec4& p, float spin, float width,
                            float length, int atlasId, int r, int g, int b, int a);
EffectObject* SpawnScaledBeam(const Vec4& d, int anchor, const Vec4& p, float spin, float width,
                              float length, int atlasId, int r, int g, int b, int a);
EffectObject* SpawnScaledBeamQuiet(const Vec4& d, int anchor, const Vec4& p, float spin,
                                   float width, float length, int atlasId, int r, int g, int b,
                                   int a);
EffectObject* SpawnNeedleBeam(const Vec4& d, int anchor, const Vec4& p, float spin);
EffectObject* SpawnNeedleSheath(const Vec4& d, int anchor, const Vec4& p, float spin, int alpha);
EffectObject* SpawnWakeRing(const Vec4& d, int anchor, const Vec4& p, float spin);
EffectObject* SpawnWakeStream(const Vec4& d, int anchor, const Vec4& p, float spin);
EffectObject* SpawnWakeSheet(int alpha, const Vec4& p, int anchor, const Vec4& d, float spin);
EffectObject* SpawnWakeSheetHigh(int alpha, const Vec4& p, int anchor, const Vec4& d, float spin);
EffectObject* SpawnShockPanel(const Vec4& p, float yaw);

// --- heads (pool 2)
EffectObject* SpawnHeadGlow(int anchor, const Vec4& p);
EffectObject* SpawnSparkHead(int anchor, const Vec4& p);
EffectObject* SpawnOrbitingHead(const Vec4& p, int anchor);
EffectObject* SpawnVioletHead(int anchor, const Vec4& p);
EffectObject* SpawnDarkHead(int anchor, const Vec4& p);

// --- free flares and spark glows (pool 2, no anchor)
EffectObject* SpawnSparkGlow(const Vec4& p, int r, int g, int b, int a);
EffectObject* SpawnFlatFlareTurned(const Vec4& p, float yaw, int alpha);
EffectObject* SpawnFlatFlare(const Vec4& p, int alpha);

// --- updates
void UpdateFollowAnchor(EffectObject* sprite);
void UpdateStreakBeam(EffectObject* sprite);
void UpdateTrailingBeam(EffectObject* sprite);
void UpdateAmberBeam(EffectObject* sprite);
void UpdateFlatBeam(EffectObject* sprite);
void UpdateScaledBeam(EffectObject* sprite);
void UpdateScaledBeamQuiet(EffectObject* sprite);
void UpdateWakeRing(EffectObject* sprite);
void UpdateWakeStream(EffectObject* sprite);
void UpdateWakeSheet(EffectObject* sprite);
void UpdateShockPanel(EffectObject* sprite);
void UpdateSparkHead(EffectObject* sprite);
void UpdateOrbitingHead(EffectObject* sprite);
void UpdateVioletHead(EffectObject* sprite);
void UpdateDarkHead(EffectObject* sprite);
void UpdateSparkGlow(EffectObject* sprite);
void UpdateFlatFlare(EffectObject* sprite);
