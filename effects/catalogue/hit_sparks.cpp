/*
 * Spawns what a hit throws off: flashes with trailing sparks, flares, shards, embers and clods,
 * and the puffs or trails that go with an element number. A thrown particle takes its look from a
 * family table and then gets a random direction and speed; its update hands a motion table to the
 * shared sprite updater. Element 3 differs from the other elements in starting an emitter, which
 * follows an anchor until that anchor goes stale. Sprites come from shared pools, so a spawn can
 * fail, and callers then skip that sprite or stop their loop.
 */
#include "effects/catalogue/hit_sparks.h"

#include <cmath>

#include "core/random_numbers.h"
#include "effects/catalogue/catalogue_draws.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/projectile_beams.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_env_particles.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_ribbons.h"
#include "effects/core/effect_spawners.h"

namespace {

// In radians per update: over a shard's life of 30 updates this adds up to about 84 degrees.
constexpr float kShardSpin = kPi / 64;

// --- thrown particles. Kept as the game has it: their fades are byte arithmetic that wraps.

constexpr EffectSpriteMotion kThrownShardMotion{.life = 30,
                                                .moves = true,
                                                .gravity = 0.2f,
                                                .spin = kShardSpin,
                                                .wrapSpin = true,
                                                .fadeFromWork = true,
                                                .gravityFirst = true};
// The life in the motion table and the step here belong together: 30 x 8 = 240 fits into the
// starting alpha of 255, and a product above it could wrap the byte.
constexpr EffectSpriteFamily kThrownShardFamily{.atlasId = 34,
                                                .alpha = 255,
                                                .width = {15, 0},
                                                .height = {20, 0},
                                                .startFrame = EffectStartFrame::Random,
                                                .roll = {0, kPi},
                                                .update = UpdateThrownShard,
                                                .alphaStep = 8};
// The shared update gives this shard the life, gravity and spin of kThrownShardMotion, so a change
// there alters both kinds.
constexpr EffectSpriteFamily kSmallShardFamily{.atlasId = 23,
                                               .alpha = 255,
                                               .width = {10, 0},
                                               .height = {20, 0},
                                               .startFrame = EffectStartFrame::Random,
                                               .roll = {0, kPi},
                                               .update = UpdateThrownShard,
                                               .alphaStep = 8};

constexpr EffectSpriteMotion kHotSparkMotion{
    .life = 10, .fade = -12, .moves = true, .gravity = 0.15f, .gravityFirst = true};
constexpr EffectSpriteFamily kHotSparkFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                             .atlasId = 3,
                                             .width = {13.5f, 0},
                                             .colour = {128, 64, 64, 128},
                                             .draw = EffectDrawKind::Billboard,
                                             .update = UpdateHotSpark};

// Half the hot spark's fade over twice its life: 20 x 6 takes off the same 120 as 10 x 12.
constexpr EffectSpriteMotion kVioletSparkMotion{
    .life = 20, .fade = -6, .moves = true, .gravity = 0.15f, .gravityFirst = true};
constexpr EffectSpriteFamily kVioletSparkFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                                .atlasId = 3,
                                                .width = {43.5f, 0},
                                                .colour = {67, 0, 128, 128},
                                                .draw = EffectDrawKind::Billboard,
                                                .update = UpdateVioletSpark};

constexpr EffectSpriteMotion kFallingEmberMotion{
    .life = 50, .moves = true, .gravity = 0.15f, .fadeFromWork = true, .gravityFirst = true};
// The same balance as for the shards: 50 updates x 5 = 250, just inside the starting 255.
constexpr EffectSpriteFamily kFallingEmberFamily{.flags = kSpawnFogged | kSpawnTinted,
                                                 .atlasId = 3,
                                                 .alpha = 255,
                                                 .width = {5.5f, 0},
                                                 .height = {11, 0},
                                                 .colour = {128, 67, 41, 255},
                                                 .rotationMode = 4,
                                                 .update = UpdateFallingEmber,
                                                 .alphaStep = 5};

// Gravity is four times that of the shards: over 16 updates it adds 12.8 to the downward velocity.
constexpr EffectSpriteMotion kThrownClodMotion{.life = 16,
                                               .moves = true,
                                               .gravity = 0.8f,
                                               .spin = kShardSpin,
                                               .wrapSpin = true,
                                               .fadeFromWork = true,
                                               .gravityFirst = true};
// Atlas, width and height are left out on purpose of the caller's choice: SpawnThrownClod sets
// them in a copy, so this family is not ready to spawn as it stands.
constexpr EffectSpriteFamily kThrownClodFamily{.flags = kSpawnFogged | kSpawnTinted,
                                               .colour = {61, 58, 51, 128},
                                               .jitter = 30,
                                               .startFrame = EffectStartFrame::Random,
                                               .roll = {0, kPi},
                                               .blendKind = 2,
                                               .update = UpdateThrownClod,
                                               .alphaStep = 8};

// The direction is not normalised here, so its length multiplies the speed; callers that need an
// exact speed must pass a unit vector.
void SetVelocity(EffectObject* s, const Vec4& direction, float speed) {
  SetEffectSpriteVelocity(s, {direction.x * speed, direction.y * speed, direction.z * speed, 0});
}

// normalise(cos a cos b, lift, cos a sin b) x s(k): a shard thrown out and a little up.
EffectObject* ThrowShard(const EffectSpriteFamily& family, const Vec4& p, float lift, float k) {
  // A full pool returns before the two angles are drawn, so a miss takes fewer random numbers than
  // a hit.
  EffectObject* s = SpawnEffectSprite(family, p);
  if (!s) return nullptr;
  const float a = EffectRandTurn();
  const float b = EffectRandTurn();
  // The horizontal part has length |cos a|, at most 1, so the lift sets the flattest throw: -0.1
  // gives about 6 degrees above level and -0.4 about 22. The throw gets steeper as cos a nears 0,
  // and a lift other than zero keeps the vector from vanishing.
  const Vec4 d = Vec3Normalize({std::cos(a) * std::cos(b), lift, std::cos(a) * std::sin(b), 0});
  SetVelocity(s, d, CatalogueSpeed(k));
  return s;
}

EffectObject* SpraySpark(const EffectSpriteFamily& family, const Vec4& p, float k) {
  EffectObject* s = SpawnEffectSprite(family, p);
  if (!s) return nullptr;
  const Vec4 d = CatalogueSprayDirection();
  SetVelocity(s, d, CatalogueSpeed(k));
  return s;
}

// --- hit sparks

// d = v normalised to 20 (zero stays zero), and its yaw.
struct HitLine {
  Vec4 d;
  float yaw;
};
HitLine LineOfHit(const Vec4& v) {
  Vec4 d = Vec3Normalize({v.x, v.y, v.z, 0});
  d = {d.x * 20, d.y * 20, d.z * 20, 0};
  // The yaw is 0 along +z and grows toward +x. For v = (3, 0, 4), d is (12, 0, 16) and the yaw
  // about 0.64.
  return {d, std::atan2(d.x, d.z)};
}

Vec4 Along(const Vec4& p, const Vec4& d, float k) {
  return {p.x + d.x * k, p.y + d.y * k, p.z + d.z * k, p.w};
}

// The three sparks stand 0, 20 and 40 from p, since d has length 20; with a zero v they all sit at
// p. Results are ignored, so a full pool costs only the sprites that did not fit.
void FlashAndSparks(const Vec4& p, const HitLine& line) {
  SpawnHitFlash(p);
  // Kept as the game has it: the sparks trail away from the hit, along v.
  for (int k = 0; k < 3; ++k) SpawnHitSpark(Along(p, line.d, static_cast<float>(k)));
}

// The rolls of 180, 60 and -60 degrees lie 120 degrees apart, and the first flare is pitched the
// opposite way to the other two.
void ThreeFlares(const Vec4& p, const HitLine& line) {
  SpawnHitFlare(p, -kPi / 10, line.yaw, kPi);
  SpawnHitFlare(p, kPi / 10, line.yaw, kPi / 3);
  SpawnHitFlare(p, kPi / 10, line.yaw, -kPi / 3);
}

// --- element 3's emitter: its first point is where the anchor stood a tick ago.
constexpr int kTrailPrevious = 0;

}  // namespace

void SpawnHitSparks(const Vec4& p, const Vec4& v) { FlashAndSparks(p, LineOfHit(v)); }

void SpawnHitSparksHeavy(const Vec4& p, const Vec4& v) {
  const HitLine line = LineOfHit(v);
  FlashAndSparks(p, line);
  ThreeFlares(p, line);
  // The ribbon gets v as passed in, not the line scaled to 20, and is left out in split screen.
  if (!IsEffectSplitScreen()) SpawnHitSlashRibbon(p, v);
}

void SpawnHitSparksSpecial(const Vec4& p, const Vec4& v) {
  const HitLine line = LineOfHit(v);
  FlashAndSparks(p, line);
  ThreeFlares(p, line);
  SpawnHitGroundDisc(p);
  // Since y grows downward, this burst starts 20 below the hit.
  SpawnParticleBurst({p.x, p.y + 20, p.z, p.w}, 3);
  if (!IsEffectSplitScreen()) SpawnHitSlashRibbon(p, v);
}

void SpawnGuardSparks(const Vec4& p, const Vec4& v) {
  SpawnGuardGlint(p);
  SpawnHitFlash(p);
  // The two rings start 60 degrees apart about x. An alpha of 80 fades by 4 a step, so they last
  // 20 steps; a new alpha changes the step with it.
  SpawnFlashRing(80, {2 * kPi / 3, 0, 0, 0}, p, 7);
  SpawnFlashRing(80, {kPi / 3, 0, 0, 0}, p, 7);
  if (!IsEffectSplitScreen()) SpawnGuardRibbon(p, v, 8, 20, 1.4f, 0.18f);
}

void SpawnBreakDebrisBurst(const Vec4& p) {
  // A null means that the pool is full, so the remaining tries are given up; the chips already
  // spawned stay.
  for (int i = 0; i < 10; ++i)
    if (!SpawnDebrisChip(p)) return;
}

// --- thrown particles

void SpawnThrownShards(int count, const Vec4& p) {
  // A count of zero or less spawns nothing, and a full pool ends the loop early.
  for (int i = 0; i < count; ++i)
    if (!SpawnThrownShard(p)) return;
}

EffectObject* SpawnThrownShard(const Vec4& p) {
  return ThrowShard(kThrownShardFamily, p, -0.1f, 4);
}
EffectObject* SpawnSmallShard(const Vec4& p) { return ThrowShard(kSmallShardFamily, p, -0.4f, 6); }
void UpdateThrownShard(EffectObject* s) { UpdateEffectSprite(s, kThrownShardMotion); }

EffectObject* SpawnHotSpark(const Vec4& p) { return SpraySpark(kHotSparkFamily, p, 5); }
void UpdateHotSpark(EffectObject* s) { UpdateEffectSprite(s, kHotSparkMotion); }

EffectObject* SpawnVioletSpark(const Vec4& p) { return SpraySpark(kVioletSparkFamily, p, 10); }
void UpdateVioletSpark(EffectObject* s) { UpdateEffectSprite(s, kVioletSparkMotion); }

EffectObject* SpawnFallingEmber(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kFallingEmberFamily, p);
  if (!s) return nullptr;
  // The family sets no roll, so the starting tilt about x and z is drawn here, once the sprite is
  // known to exist.
  s->rotation.x = CatalogueHalfTurn();
  s->rotation.z = CatalogueHalfTurn();
  const Vec4 d = CatalogueSprayDirection();
  SetVelocity(s, d, CatalogueSpeed(5));
  return s;
}
void UpdateFallingEmber(EffectObject* s) { UpdateEffectSprite(s, kFallingEmberMotion); }

EffectObject* SpawnThrownClod(const Vec4& p, int atlasId, float width, float height) {
  // The shared family is constant, so the caller's atlas and size go into a local copy.
  EffectSpriteFamily f = kThrownClodFamily;
  f.atlasId = atlasId;
  f.width = {width, 0};
  f.height = {height, 0};
  EffectObject* s = SpawnEffectSprite(f, p);
  if (!s) return nullptr;
  const float a = EffectRandTurn();
  const float b = EffectRandTurn();
  const float c = CatalogueHalfTurn();
  // Halving the horizontal part steepens the throw: with cos a = 1 and a vertical part of -0.5 the
  // clod leaves at 45 degrees, where a full horizontal part would give about 27.
  const Vec4 d = Vec3Normalize(
      {0.5f * std::cos(a) * std::cos(b), std::sin(-c), 0.5f * std::cos(a) * std::sin(b), 0});
  SetVelocity(s, d, CatalogueSpeed(8));
  return s;
}
void UpdateThrownClod(EffectObject* s) { UpdateEffectSprite(s, kThrownClodMotion); }

// --- element sparks

void SpawnElementWisp(const Vec4& p) {
  // The wisp appears above its threshold and the glow puff below at or under its own, so raising
  // the number makes wisps rarer but puffs more frequent.
  if (EffectRandFraction() > 0.4f) SpawnRisingWisp(p, 4, 30);
}

void SpawnElementGlowPuff(const Vec4& p) {
  if (EffectRandFraction() <= 0.5f) SpawnDriftPuff(p, 70, 12, 80);
}

EffectEmitter* SpawnElementTrailEmitter(int anchor, const Vec4& p) {
  if (IsEffectAnchorStale(anchor)) return nullptr;
  // The anchor is moved to p before the emitter exists, so the emitter's first read of it does not
  // see an older position. The emitter's points also start at p, which gives the trail a valid
  // previous position.
  UpdateEffectAnchor(anchor, p);
  return SpawnEffectEmitter(UpdateElementTrailEmitter, anchor, p, p, p);
}

void SpawnElementSmokeShard(const Vec4& p) {
  if (EffectRandFraction() > 0.5f) return;
  SpawnDriftPuff(p, 100, 14, 30);
  // This second roll is reached only after the first has passed: with even fractions from 0 to 1,
  // a shard comes in about 0.5 x 0.6 = 30% of calls.
  if (EffectRandFraction() > 0.4f) SpawnThrownShard(p);
}

void SpawnElementSmokeFlare(const Vec4& p) {
  // One roll decides for both sprites, so puff and flare are asked for together or not at all.
  if (EffectRandFraction() > 0.5f) return;
  SpawnDriftPuff(p, 100, 13, 30);
  SpawnFlatFlare(p, 128);
}

void SpawnElementDarkPuff(const Vec4& p) {
  if (EffectRandFraction() > 0.5f) return;
  // With a fraction from 0 to 1 the size runs from 49 to 70.
  const float size = (0.7f + 0.3f * EffectRandFraction()) * 70;
  SpawnTintedPuff(p, size, 2, 60);
}

void UpdateElementTrailEmitter(EffectEmitter* e) {
  const int anchor = GetEmitterVariant(e);
  // The emitter has no life of its own, so this check is what ends it, and it must come before the
  // anchor is read.
  if (IsEffectAnchorStale(anchor)) {
    KillEffectObject(e);
    return;
  }
  Vec4 q{};
  GetEffectAnchor(anchor, &q);
  // The two sprites roll separately: at 80% each, a tick asks for both in about 64% of cases and
  // for neither in about 4%.
  if (GameRand() % 100 < 80) SpawnBlueTintPuff(q, 70, 19, 35);
  if (GameRand() % 100 < 80) SpawnSparkGlow(q, 0, 128, 128, 32);
  const int tick = GetEmitterTick(e);
  // The tick only counts up, so the equality holds on a single update and the jet is not repeated.
  if (tick == 3) {
    // Once, from where the blade stood a tick ago toward where it is now.
    const Vec4 from = GetEmitterPoint(e, kTrailPrevious);
    // An anchor that has not moved gives a zero direction, as there is no line from one position
    // to the next.
    const Vec4 n = Vec3Normalize({q.x - from.x, q.y - from.y, q.z - from.z, 0});
    SpawnAnchoredFireJet(anchor, from, n, 5, 8.0f, 48, 0, 0, false);
  }
  SetEmitterTick(e, tick + 1);
  // Stored last because the jet above needs the old position; stored earlier, from would equal q
  // and the direction would be zero.
  SetEmitterPoint(e, kTrailPrevious, q);
}

// Only element 3 uses the anchor; the others work from p alone, so a stale anchor does not stop
// them. The emitter's pointer is dropped because it ends itself through the anchor.
void SpawnElementSparks(int element, int anchor, const Vec4& p) {
  switch (element) {
    case 0:
      SpawnElementWisp(p);
      break;
    case 1:
      SpawnElementGlowPuff(p);
      break;
    case 3:
      SpawnElementTrailEmitter(anchor, p);
      break;
    case 4:
      SpawnElementSmokeShard(p);
      break;
    case 5:
      SpawnElementSmokeFlare(p);
      break;
    case 6:
      SpawnElementDarkPuff(p);
      break;
    default:  // 2 has no sparks; nor has an element outside the table
      break;
  }
}
