/*
 * Runs timed bursts: an emitter holds up to three points and a tick, and its update spawns sprites
 * on chosen ticks or by chance until the tick passes a limit or its anchor goes stale. Two bursts
 * are driven by step tables, the others by tick tests in their update. Plain sprites are described
 * by a family record for the spawn and a motion record for the step; the rest are built by hand in
 * TintedSprite and then given corners, work words and an update. Spawners return null when no
 * record is free, and the updates ignore that, so a full pool only thins the effect.
 */
#include "effects/catalogue/burst_emitters.h"

#include <cmath>
#include <cstdint>

#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_ribbons.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/lights.h"

namespace {

// Marks an emitter work word that holds no anchor or no light; valid indices are stored in the
// same word, so test for this before using it.
constexpr std::uint32_t kNone = 0xFFFF;
// Angle and radius words of the lines built by Line; LineStep changes the radius and leaves the
// angle alone.
constexpr int kWordAngle = 1;
constexpr int kWordRadius = 2;

// y grows downwards, so raising a point means subtracting.
Vec4 Raised(const Vec4& p, float by) { return {p.x, p.y - by, p.z, p.w}; }
float RandomAngle() { return WrapAngleToPi(EffectRandTurn()); }
void Kill(EffectObject* s) { KillEffectObject(s); }

// --- rows

constexpr EffectSpriteFamily kGroundRingFamily{
    .flags = kSpawnFogged | kSpawnSquare | kSpawnGuardBand | kSpawnTinted,
    .atlasId = 11,
    .width = {300, 0},
    .rotationMode = 4,
    .tilt = kPi / 2,
    .blendKind = 2,
    .update = UpdateBurstGroundRing};
// In these motion records life times fade stays below the starting alpha, because alpha is a byte
// and would wrap past 0. The bloom below loses 18 x 4 = 72 of 80.
constexpr EffectSpriteMotion kGroundRingMotion{
    .life = 20, .fade = -6, .growth = {0.16666f, 0.16666f, 0, 0}};

constexpr EffectSpriteFamily kFlashBloomFamily{.flags = kSpawnFogged | kSpawnSquare,
                                               .atlasId = 35,
                                               .alpha = 80,
                                               .width = {200, 0},
                                               .roll = {-0.45f * kPi, -0.05f * kPi},
                                               .blendKind = 2,
                                               .update = UpdateFlashBloom,
                                               .raise = {80, 0}};
constexpr EffectSpriteMotion kFlashBloomMotion{.life = 18, .fade = -4};
constexpr EffectSpriteFamily kFlashCoreFamily{
    .atlasId = 10, .width = {200, 0}, .height = {80, 0}, .update = UpdateFlashCore};
constexpr EffectSpriteMotion kFlashCoreMotion{.life = 12, .fade = -10};
constexpr EffectSpriteFamily kFlashStreakFamily{
    .atlasId = 8, .alpha = 255, .width = {200, 0}, .height = {5, 0}, .update = UpdateFlashStreak};
// 6 x 42 = 252 of the starting 255, so the streak is almost gone when its life ends; a seventh
// fade would wrap.
constexpr EffectSpriteMotion kFlashStreakMotion{
    .life = 6, .fade = -42, .growth = {0.16666f, 0, 0, 0}};
constexpr EffectSpriteFamily kFlashStreakLongFamily{.flags = kSpawnFogged | kSpawnTinted,
                                                    .atlasId = 8,
                                                    .alpha = 64,
                                                    .width = {450, 0},
                                                    .height = {5, 0},
                                                    .colour = {128, 45, 86, 64},
                                                    .update = UpdateFlashStreakLong};
constexpr EffectSpriteMotion kFlashStreakLongMotion{.life = 28, .fade = -2};

constexpr EffectSpriteFamily kShardFlashFamily{.flags = kSpawnFogged | kSpawnSquare,
                                               .atlasId = 10,
                                               .width = {200, 0},
                                               .update = UpdateShardFlash};

constexpr EffectSpriteFamily kExpandingRingFamily{.pool = 0,
                                                  .flags = kSpawnFogged | kSpawnSquare,
                                                  .width = {400, 0},
                                                  .blendKind = kEffectBlendAlphaMask,
                                                  .update = UpdateExpandingRing};
// 60 x 0.0116 is about 0.7, which on top of the 0.3 that SpawnExpandingRing sets comes to about
// the full width of 400.
constexpr EffectSpriteMotion kExpandingRingMotion{
    .life = 60, .fade = -2, .growth = {0.0116f, 0.0116f, 0, 0}};

// The fade step is read from the sprite's work words, so SpawnDriftSprite must set it; life 32
// matches its division of the alpha by 32.
constexpr EffectSpriteMotion kDriftMotion{.life = 32, .moves = true, .fadeFromWork = true};
constexpr EffectSpriteMotion kFlameSpriteMotion{
    .life = 10, .animate = true, .uvFirst = true, .fadeFromWork = true};

constexpr EffectSpriteFamily kFlameBaseGlowFamily{
    .atlasId = 10, .width = {150, 0}, .height = {50, 0}, .update = UpdateFlickerFlame};
// Starts invisible, since UpdateFlameBase raises the alpha itself before lowering it.
constexpr EffectSpriteFamily kFlameBaseFamily{.flags = kSpawnFogged | kSpawnGuardBand,
                                              .atlasId = 11,
                                              .alpha = 0,
                                              .width = {150, 0},
                                              .height = {100, 0},
                                              .roll = {0, kPi},  // a random half turn, 0..pi
                                              .update = UpdateFlameBase};

// The typed spark bursts by type: flame (R, G), spark K, puff P.
struct TypedSparkRow {
  // The flame has only red and green here; UpdateTypedSparkBurst passes 128 for its blue.
  int flame[2], spark[3], puff[3];
};
constexpr TypedSparkRow kTypedSparks[4] = {
    {{60, 60}, {93, 93, 128}, {97, 95, 128}},
    {{110, 64}, {128, 128, 128}, {128, 64, 64}},
    {{86, 86}, {64, 128, 115}, {95, 128, 117}},
    {{64, 111}, {90, 128, 128}, {128, 116, 78}},
};

// --- emitter schedules

void BigSmokeA(EffectEmitter* e) { SpawnBigSmoke(GetEmitterPoint(e, 0), 0); }
// Point 1 is the upper level, 170 above the burst, while the big smoke and the ring use point 0 at
// 30 above.
void ScatterSmokeB(EffectEmitter* e) { SpawnScatterSmoke(GetEmitterPoint(e, 1)); }
void TwoLevelRing(EffectEmitter* e) { SpawnBurstGroundRing(GetEmitterPoint(e, 0), 128, 105, 84); }
void ThreeLevelRing(EffectEmitter* e) {
  SpawnBurstGroundRing(GetEmitterPoint(e, 0), 108, 128, 128);
}
void TallSmokes(EffectEmitter* e) {
  SpawnTallSmoke(GetEmitterPoint(e, 0), 1, 128);
  SpawnTallSmoke(GetEmitterPoint(e, 0), 19, 255);
}
void PuffHopA(EffectEmitter* e) { SpawnBigPuffHop(GetEmitterPoint(e, 0)); }
void PuffHopB(EffectEmitter* e) { SpawnBigPuffHop(GetEmitterPoint(e, 1)); }
void PuffHopC(EffectEmitter* e) { SpawnBigPuffHop(GetEmitterPoint(e, 2)); }

// Scatter smoke on ticks 2..14, none in split screen; the ring follows the smoke of tick 7.
constexpr EffectEmitterStep kTwoLevelSteps[] = {
    {1, BigSmokeA, 2, 2},      {2, ScatterSmokeB, 1, 0},  {3, ScatterSmokeB, 1, 0},
    {4, ScatterSmokeB, 1, 0},  {5, ScatterSmokeB, 1, 0},  {6, ScatterSmokeB, 1, 0},
    {7, ScatterSmokeB, 1, 0},  {7, TwoLevelRing, 1, 1},   {8, ScatterSmokeB, 1, 0},
    {9, ScatterSmokeB, 1, 0},  {10, ScatterSmokeB, 1, 0}, {11, ScatterSmokeB, 1, 0},
    {12, ScatterSmokeB, 1, 0}, {13, ScatterSmokeB, 1, 0}, {14, ScatterSmokeB, 1, 0},
};
// Killed by the step of tick 15, which spawns nothing.
constexpr EffectEmitterSchedule kTwoLevelSchedule{
    kTwoLevelSteps, sizeof kTwoLevelSteps / sizeof kTwoLevelSteps[0], 15};

// A row gives the tick, the spawner and how often to call it in full and in split screen. The two
// counts are equal here because split screen has a table of its own.
constexpr EffectEmitterStep kThreeLevelSteps[] = {
    {1, TallSmokes, 1, 1}, {1, PuffHopA, 1, 1}, {7, ThreeLevelRing, 1, 1},
    {9, PuffHopA, 1, 1},   {9, PuffHopB, 1, 1}, {9, PuffHopC, 1, 1},
};
constexpr EffectEmitterSchedule kThreeLevelSchedule{
    kThreeLevelSteps, sizeof kThreeLevelSteps / sizeof kThreeLevelSteps[0], 16};
// Split screen drops the ring, the hop of tick 1 and the middle hop of tick 9, leaving the lowest
// and highest points to carry the burst.
constexpr EffectEmitterStep kThreeLevelSplitSteps[] = {
    {1, TallSmokes, 1, 1}, {9, PuffHopA, 1, 1}, {9, PuffHopC, 1, 1}};
constexpr EffectEmitterSchedule kThreeLevelSplitSchedule{
    kThreeLevelSplitSteps, sizeof kThreeLevelSplitSteps / sizeof kThreeLevelSplitSteps[0], 16};

// --- helpers of the pieces

void SetCorners(EffectObject* s, const Vec4 (&c)[4]) {
  for (int i = 0; i < 4; ++i) s->corners[i] = c[i];
}

// Leaves the sprite without an update of its own, so each caller must set one before the sprite is
// stepped.
EffectObject* TintedSprite(const Vec4& p, float w, float h, int atlasId, int r, int g, int b,
                           int a) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, p, w, h, atlasId, a);
  ShowEffectSprite(s);
  SetEffectSpriteFrameUV(s);
  SetEffectSpriteColor(s, r, g, b, a);
  return s;
}

EffectObject* Tongue(const Vec4& p, float yaw, float tilt, int r, int g, int b, int a, float spread,
                     float half, float length) {
  // Drawn before the allocation, so a full pool still uses up one random number.
  const float k = 1 + spread * EffectRandFraction();
  EffectObject* s = TintedSprite(p, 100, 200, 15, r, g, b, a);
  if (!s) return nullptr;
  // Corners run base then tip, left then right. The base lies at y 0, so tilt and yaw swing the
  // tongue about p instead of about its middle; these corners replace the 100 x 200 quad asked for
  // above.
  SetCorners(s, {{-half, 0, 0, 1}, {-half, -length, 0, 1}, {half, 0, 0, 1}, {half, -length, 0, 1}});
  s->flags |= kEffectGuardBandTest;
  s->rotation.x = tilt;
  s->rotation.y = yaw;
  s->rotationMode = 3;
  // The velocity words carry no motion here: they keep the base scale, which UpdateFlickerFlame
  // reads back on every step.
  SetEffectSpriteVelocity(s, {k, k, 1, 1});
  s->update = UpdateFlickerFlame;
  return s;
}

EffectObject* Line(int alpha, const Vec4& p, int atlasId, float width, float length, float radius,
                   int r, int g, int b, EffectObjectUpdate update) {
  const float k = 1 + 0.5f * EffectRandFraction();
  EffectObject* s = TintedSprite(p, 128, 32, atlasId, r, g, b, alpha);
  if (!s) return nullptr;
  // The quad starts at x 0 and reaches out to length, so the line extends from its place on the
  // orbit instead of being centred there.
  SetCorners(s,
             {{0, -width / 2, 0, 1}, {0, 0, 0, 1}, {length, -width / 2, 0, 1}, {length, 0, 0, 1}});
  // Here the velocity words keep the orbit's centre, a copy of p, so a line does not follow an
  // anchor that moves after the spawn.
  SetEffectSpriteVelocity(s, p);
  s->work[kWordAngle].f = WrapAngleToPi(-2 * kPi * EffectRandFraction());
  s->work[kWordRadius].f = radius;
  s->flags |= kEffectOnOrbit;
  s->scale = {k, k, 1, 1};
  // Integer division: 128 / 15 is 8, and sixteen such steps take the alpha exactly to 0. An alpha
  // below 15 would give step 0 and no fade.
  SetEffectAlphaStep(s, alpha / 15);
  s->update = update;
  return s;
}

void LineStep(EffectObject* s, float grow) {
  // The fade comes before the age test, so the killing step may wrap the alpha; the sprite is
  // killed in that same call.
  s->alpha = static_cast<std::uint8_t>(s->alpha - GetEffectAlphaStep(s));
  s->work[kWordRadius].f += grow;
  if (s->age > 15) {
    Kill(s);
    return;
  }
  ++s->age;
}

// A random unit direction and its three fractions, for the typed bursts' drift sprites.
struct DriftDraw {
  float f1, f2, f3;
  Vec4 n;
};
DriftDraw DrawDrift() {
  DriftDraw d{};
  d.f1 = EffectRandFraction();
  d.f2 = EffectRandFraction();
  d.f3 = EffectRandFraction();
  // a is the elevation and b the heading: f1 = 0 and f2 = 0 give (1, 0, 0), and f1 = 0.25 gives
  // (0, 1, 0), straight down. The vector already has unit length, so normalizing only removes
  // rounding error.
  const float a = 2 * kPi * d.f1, b = 2 * kPi * d.f2;
  d.n = Vec3Normalize({std::cos(a) * std::cos(b), std::sin(a), std::cos(a) * std::sin(b), 0});
  return d;
}
// Keeps the w of the start point, so a point stays a point, while Scaled below returns w 0 for a
// direction.
Vec4 Along(const Vec4& a, const Vec4& n, float d) {
  return {a.x + d * n.x, a.y + d * n.y, a.z + d * n.z, a.w};
}
Vec4 Scaled(const Vec4& n, float s) { return {n.x * s, n.y * s, n.z * s, 0}; }

EffectEmitter* Emitter(EffectEmitterUpdate update, int variant, const Vec4& a, const Vec4& b,
                       const Vec4& c) {
  EffectEmitter* e = SpawnEffectEmitter(update, variant, a, b, c);
  if (!e) return nullptr;
  // Both words start as none, so an update can tell a missing anchor or light from index 0, which
  // is a valid one.
  e->work[kBurstWordAnchor].u = kNone;
  e->work[kBurstWordLight].u = kNone;
  return e;
}

void FireColumnStep(EffectEmitter* e, bool split) {
  const int t = GetEmitterTick(e);
  if (t > 180) {
    KillEffectObject(e);
    return;
  }
  const Vec4 a = GetEmitterPoint(e, 0);
  // Over 180 ticks these chances give about 27 flames in full screen and 18 in split, plus about 9
  // of the second colour in either mode.
  if (EffectRandFraction() < (split ? 0.1f : 0.15f)) {
    // The angles are drawn in separate statements because C++ does not fix the order in which call
    // arguments are evaluated.
    const float yaw = RandomAngle();
    const float tilt = RandomAngle();
    SpawnFlameSprite(a, yaw, tilt, 107, 128, 64, 128);
  }
  if (EffectRandFraction() < 0.05f) {
    const float yaw = RandomAngle();
    const float tilt = RandomAngle();
    SpawnFlameSprite(a, yaw, tilt, 64, 64, 128, 128);
  }
  // The standing part of the column is built once. Its glow and tongues share UpdateFlickerFlame,
  // whose age limit of 180 matches the emitter's, so they burn for about as long as it runs.
  if (t == 1) {
    SpawnFlameBaseGlow(a);
    const int lines = split ? 7 : 10;
    for (int i = 0; i < lines; ++i) {
      SpawnFlashLine(128, a, 128, 128, 128);
      if (!split)
        for (int k = 0; k < 4; ++k) SpawnFallingEmber(a);
      // The limits on i nest within one loop and come to five wide tongues and seven narrow ones
      // in both modes. The tilts 3 pi / 4 and -pi / 4 are half a turn apart, so the two groups
      // lean opposite ways.
      if (i < 2) SpawnFlameTongueWide(a, RandomAngle(), 3 * kPi / 4, 128, 128, 128, 128);
      if (i < 3) {
        SpawnFlameTongue(a, RandomAngle(), 3 * kPi / 4, 64, 128, 111, 128);
        SpawnFlameTongueWide(a, RandomAngle(), -kPi / 4, 128, 128, 128, 128);
      }
      if (i < 4) SpawnFlameTongue(a, RandomAngle(), -kPi / 4, 64, 128, 111, 128);
    }
  }
  // A closing burst shortly before the end: 10 x 4 = 40 embers in full screen, 8 x 2 = 16 in
  // split.
  if (t == 168) {
    const int lines = split ? 8 : 10;
    const int embers = split ? 2 : 4;
    for (int i = 0; i < lines; ++i) {
      SpawnFlashLine(128, a, 128, 128, 128);
      for (int k = 0; k < embers; ++k) SpawnFallingEmber(a);
    }
  }
  SetEmitterTick(e, t + 1);
}

}  // namespace

// --- entry points

EffectEmitter* SpawnTwoLevelBurstEmitter(const Vec4& p) {
  // The points are in the order the step functions index them: 0 low, 1 high, 2 the untouched
  // position, which no step of this burst reads.
  return Emitter(UpdateTwoLevelBurst, 0, Raised(p, 30), Raised(p, 170), p);
}

EffectEmitter* SpawnThreeLevelBurstEmitter(const Vec4& p) {
  // The screen mode is read once, at the spawn, so a burst keeps its timeline even if the mode
  // changes while it runs.
  return Emitter(IsEffectSplitScreen() ? UpdateThreeLevelBurstSplit : UpdateThreeLevelBurst, 0,
                 Raised(p, 30), Raised(p, 170), Raised(p, 320));
}

EffectEmitter* SpawnFlashBurstEmitter(const Vec4& p) {
  return Emitter(UpdateFlashBurst, 0, p, p, p);
}

EffectObject* SpawnShardFlash(const Vec4& p) { return SpawnEffectSprite(kShardFlashFamily, p); }

EffectObject* SpawnExpandingRingSprite(const Vec4& p) { return SpawnExpandingRing(p, 26); }

EffectObject* SpawnExpandingRing(const Vec4& p, int atlasId) {
  // A copy is edited because the shared family is constexpr; the atlas id is the only thing that
  // differs between rings.
  EffectSpriteFamily family = kExpandingRingFamily;
  family.atlasId = atlasId;
  EffectObject* s = SpawnEffectSprite(family, p);
  if (s) s->scale = {0.3f, 0.3f, 1, 1};
  return s;
}

EffectEmitter* SpawnTypedSparkBurst(const Vec4& p, int type) {
  // Types 0 to 2 keep their row and anything else, -1 or 7 for example, becomes 3, so the table
  // index stays within its four rows.
  return Emitter(UpdateTypedSparkBurst, type >= 0 && type <= 2 ? type : 3, p, p, p);
}

EffectEmitter* SpawnBurningEmitter(const Vec4& p) {
  EffectEmitter* e = Emitter(UpdateBurningEmitter, 0, p, p, p);
  if (!e) return nullptr;
  const int anchor = AllocEffectAnchor();
  // Without a free anchor the emitter still burns, only without its spark swarm. The emitter
  // refreshes the anchor itself, so the anchor is left to age once the emitter ends.
  if (anchor >= 0) {
    e->work[kBurstWordAnchor].u = static_cast<std::uint32_t>(anchor);
    UpdateEffectAnchor(anchor, p);
  }
  return e;
}

EffectEmitter* SpawnConvergingStreakEmitter(int anchor, const Vec4& p) {
  if (IsEffectAnchorStale(anchor)) return nullptr;
  // The staleness test has to come first, because a refresh would bring an abandoned anchor back
  // to life. The refresh happens even if no emitter can then be allocated.
  UpdateEffectAnchor(anchor, p);
  EffectEmitter* e = Emitter(UpdateConvergingStreakEmitter, 0, p, p, p);
  if (e) e->work[kBurstWordAnchor].u = static_cast<std::uint32_t>(anchor) & 0xFFFF;
  return e;
}

EffectEmitter* SpawnFireColumn(const Vec4& p) {
  return Emitter(IsEffectSplitScreen() ? UpdateFireColumnSplit : UpdateFireColumn, 0, p, p, p);
}

// --- emitter updates

void UpdateTwoLevelBurst(EffectEmitter* e) { RunEffectEmitterSchedule(e, kTwoLevelSchedule); }
void UpdateThreeLevelBurst(EffectEmitter* e) { RunEffectEmitterSchedule(e, kThreeLevelSchedule); }
void UpdateThreeLevelBurstSplit(EffectEmitter* e) {
  RunEffectEmitterSchedule(e, kThreeLevelSplitSchedule);
}

void UpdateFlashBurst(EffectEmitter* e) {
  const int t = GetEmitterTick(e);
  if (t > 50) {
    KillEffectObject(e);
    return;
  }
  const Vec4 a = GetEmitterPoint(e, 0);
  if (t == 1)
    for (int i = 0; i < 3; ++i) SpawnFlashBloom(a);
  if (t == 3) {
    SpawnFlashCore(a);
    SpawnFlashStreak(a);
    const int id = AllocPointLight(a, 7, 128);
    // A negative id means that no light was free; it is stored as none so that tick 6 does not try
    // to fade it.
    e->work[kBurstWordLight].u = id < 0 ? kNone : static_cast<std::uint32_t>(id);
  }
  if (t == 6) {
    SpawnFlashStreakLong(a);
    // The light shines at full strength for three ticks and then fades by itself, so the emitter
    // need not touch it again.
    if (e->work[kBurstWordLight].u != kNone)
      FadeOutPointLight(static_cast<int>(e->work[kBurstWordLight].u));
  }
  SetEmitterTick(e, t + 1);
}

void UpdateTypedSparkBurst(EffectEmitter* e) {
  const int t = GetEmitterTick(e);
  if (t > 40) {
    KillEffectObject(e);
    return;
  }
  const TypedSparkRow& row = kTypedSparks[GetEmitterVariant(e) & 3];
  const Vec4 a = GetEmitterPoint(e, 0);
  // One flame on each of ticks 1 to 9, nine in all.
  if (t < 10) {
    const float yaw = RandomAngle();
    const float tilt = RandomAngle();
    SpawnFlameSprite(a, yaw, tilt, row.flame[0], row.flame[1], 128, 128);
  }
  if (t == 1)
    for (int i = 0; i < 10; ++i) {
      const DriftDraw d = DrawDrift();
      // Folding the lower half of f3 upwards keeps the speed within 1 to 2, so no spark hangs
      // still: 0.2 becomes 0.7 and then 1.4, while 0.8 gives 1.6.
      const float s = 2 * (d.f3 < 0.5f ? d.f3 + 0.5f : d.f3);
      // Red and green are scaled by 0.8 to 1 and truncated, so a red of 93 can fall to 74; blue
      // stays as in the table.
      SpawnDriftSprite(128, Scaled(d.n, s), Along(a, d.n, 15), 20, 3,
                       static_cast<int>((0.8f + 0.2f * d.f1) * static_cast<float>(row.spark[0])),
                       static_cast<int>((0.8f + 0.2f * d.f2) * static_cast<float>(row.spark[1])),
                       row.spark[2]);
    }
  if (t == 2)
    for (int i = 0; i < 5; ++i) {
      // The puffs start twice as far out as the sparks and move at half their speed, 0.5 to 1.
      const DriftDraw d = DrawDrift();
      const float s = d.f3 < 0.5f ? d.f3 + 0.5f : d.f3;
      SpawnDriftSprite(64, Scaled(d.n, s), Along(a, d.n, 30), 100, 19, row.puff[0], row.puff[1],
                       row.puff[2]);
    }
  SetEmitterTick(e, t + 1);
}

void UpdateBurningEmitter(EffectEmitter* e) {
  int t = GetEmitterTick(e);
  if (t > 40) {
    KillEffectObject(e);
    return;
  }
  // The tick is advanced before it is used, so the code below sees 2 to 41 and never 1.
  SetEmitterTick(e, ++t);
  const Vec4 a = GetEmitterPoint(e, 0);
  const std::uint32_t anchor = e->work[kBurstWordAnchor].u;
  if (anchor != kNone) {
    // The refresh must come before the swarm call and happen on every step, or the sparks already
    // in flight would find their anchor stale.
    UpdateEffectAnchor(static_cast<int>(anchor), a);
    SpawnAnchoredSparkSwarm(static_cast<int>(anchor), 8, 1, 0.1f, 2, 12, 150, 0);
  }
  // With the tick already advanced this holds at 3, 5, 7 and 9, so four flame bases overlap.
  if (t < 10 && (t & 1)) SpawnFlameBase(a);
}

void UpdateConvergingStreakEmitter(EffectEmitter* e) {
  // Kept as the game has it: no timeline, the tick is never advanced; only the anchor ends it.
  const float f = EffectRandFraction();
  const int anchor = static_cast<int>(e->work[kBurstWordAnchor].u & 0xFFFF);
  if (IsEffectAnchorStale(anchor)) {
    KillEffectObject(e);
    return;
  }
  Vec4 q{};
  GetEffectAnchor(anchor, &q);
  const bool split = IsEffectSplitScreen();
  if (f < (split ? 0.25f : 0.5f)) {
    SpawnFlashLineInward(128, q, 8, 80, 0, 0, 128);
    SpawnFlashLineInward(128, q, 5, 300, 85, 85, 128);
  }
  if (f < 0.15f && !split) SpawnAnchoredSparkSwarmPale(anchor, 8, 1, 0.6f, 2, 7, 1000);
  if (f < 0.02f) {
    const float e1 = EffectRandTurn();
    const float e2 = EffectRandTurn();
    // e1 places the point on a horizontal circle of radius 30 and e2 shifts it up or down by at
    // most 30; both sparks share this point.
    const Vec4 at{q.x + 30 * std::cos(e1), q.y + 30 * std::sin(e2), q.z + 30 * std::sin(e1), q.w};
    SpawnTumblingSpark(at, 128, 128, 128, 128);
    if (!split) SpawnTumblingSpark(at, 0, 128, 128, 32);
  }
}

void UpdateFireColumn(EffectEmitter* e) { FireColumnStep(e, false); }
void UpdateFireColumnSplit(EffectEmitter* e) { FireColumnStep(e, true); }

// --- pieces

EffectObject* SpawnBurstGroundRing(const Vec4& p, int r, int g, int b) {
  // Only red, green and blue are replaced in the copy; the fourth colour byte stays the family's.
  EffectSpriteFamily family = kGroundRingFamily;
  family.colour[0] = static_cast<std::uint8_t>(r);
  family.colour[1] = static_cast<std::uint8_t>(g);
  family.colour[2] = static_cast<std::uint8_t>(b);
  return SpawnEffectSprite(family, p);
}

EffectObject* SpawnFlashBloom(const Vec4& p) { return SpawnEffectSprite(kFlashBloomFamily, p); }
EffectObject* SpawnFlashCore(const Vec4& p) { return SpawnEffectSprite(kFlashCoreFamily, p); }
EffectObject* SpawnFlashStreak(const Vec4& p) { return SpawnEffectSprite(kFlashStreakFamily, p); }
EffectObject* SpawnFlashStreakLong(const Vec4& p) {
  return SpawnEffectSprite(kFlashStreakLongFamily, p);
}

EffectObject* SpawnDriftSprite(int alpha, const Vec4& velocity, const Vec4& p, float size,
                               int atlasId, int r, int g, int b) {
  EffectObject* s = TintedSprite(p, size, size, atlasId, r, g, b, alpha);
  if (!s) return nullptr;
  SetEffectSpriteVelocity(s, velocity);
  // 128 >> 5 is 4 and 64 >> 5 is 2, so either alpha reaches 0 after 32 steps, the life in
  // kDriftMotion. An alpha below 32 would give step 0 and never fade.
  SetEffectAlphaStep(s, alpha >> 5);
  s->draw = DrawEffectSpriteBillboard;
  s->update = UpdateDriftSprite;
  return s;
}

EffectObject* SpawnFlameSprite(const Vec4& p, float yaw, float tilt, int r, int g, int b, int a) {
  EffectObject* s = TintedSprite(p, 50, 100, 16, r, g, b, a);
  if (!s) return nullptr;
  // As with the tongues, the base sits at p, so the random yaw and tilt turn the flame about its
  // foot.
  SetCorners(s, {{-25, 0, 0, 1}, {-25, -100, 0, 1}, {25, 0, 0, 1}, {25, -100, 0, 1}});
  s->flags |= kEffectGuardBandTest;
  s->rotation.x = tilt;
  s->rotation.y = yaw;
  s->rotationMode = 3;
  s->frameDelay = 1;
  // 128 / 10 is 12, and ten steps take off 120, so the alpha stays above 0 through the life of 10.
  SetEffectAlphaStep(s, a / 10);
  s->update = UpdateFlameSprite;
  return s;
}

EffectObject* SpawnFlameTongue(const Vec4& p, float yaw, float tilt, int r, int g, int b, int a) {
  // A narrow tongue is 20 wide and 200 long before scaling by 1 to 1.5; the wide one is 60 by 100
  // and varies only up to 1.2.
  return Tongue(p, yaw, tilt, r, g, b, a, 0.5f, 10, 200);
}

EffectObject* SpawnFlameTongueWide(const Vec4& p, float yaw, float tilt, int r, int g, int b,
                                   int a) {
  return Tongue(p, yaw, tilt, r, g, b, a, 0.2f, 30, 100);
}

EffectObject* SpawnFlameBaseGlow(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kFlameBaseGlowFamily, p);
  // UpdateFlickerFlame overwrites the scale with these words on each step, so they must hold 1 or
  // the glow would not keep its size.
  if (s) SetEffectSpriteVelocity(s, {1, 1, 1, 1});
  return s;
}

EffectObject* SpawnFlameBase(const Vec4& p) { return SpawnEffectSprite(kFlameBaseFamily, p); }

EffectObject* SpawnFlashLine(int alpha, const Vec4& p, int r, int g, int b) {
  return Line(alpha, p, 15, 5, 80, 4, r, g, b, UpdateFlashLine);
}

EffectObject* SpawnFlashLineInward(int alpha, const Vec4& p, float width, float length, int r,
                                   int g, int b) {
  // Starts 150 out; sixteen steps of 8 bring it to 22, so the line is gone before it could cross
  // the centre.
  return Line(alpha, p, 8, width, length, 150, r, g, b, UpdateFlashLineInward);
}

// --- sprite updates

void UpdateBurstGroundRing(EffectObject* s) { UpdateEffectSprite(s, kGroundRingMotion); }
void UpdateFlashBloom(EffectObject* s) { UpdateEffectSprite(s, kFlashBloomMotion); }
void UpdateFlashCore(EffectObject* s) { UpdateEffectSprite(s, kFlashCoreMotion); }
void UpdateFlashStreak(EffectObject* s) { UpdateEffectSprite(s, kFlashStreakMotion); }
void UpdateFlashStreakLong(EffectObject* s) { UpdateEffectSprite(s, kFlashStreakLongMotion); }
void UpdateExpandingRing(EffectObject* s) { UpdateEffectSprite(s, kExpandingRingMotion); }
void UpdateDriftSprite(EffectObject* s) { UpdateEffectSprite(s, kDriftMotion); }
void UpdateFlameSprite(EffectObject* s) { UpdateEffectSprite(s, kFlameSpriteMotion); }

void UpdateShardFlash(EffectObject* s) {
  if (s->age >= 13) {
    Kill(s);
    return;
  }
  // The sixth age is the break-up: it spawns the pieces and skips the fade. At most twelve other
  // steps take 10 each, 120 in all.
  if (s->age == 6) {
    for (int i = 0; i < 15; ++i) SpawnSmallShard(s->centre);
    for (int i = 0; i < 3; ++i) SpawnLingeringPuff(s->centre, 50, 14, 32);
  } else {
    s->alpha = static_cast<std::uint8_t>(s->alpha - 10);
  }
  ++s->age;
}

void UpdateFlickerFlame(EffectObject* s) {
  if (s->age > 180) {
    Kill(s);
    return;
  }
  // Restoring the stored scale first keeps the flicker from building up: each step widens the base
  // by 1 to 1.2, not the width of the step before.
  s->scale = GetEffectSpriteVelocity(s);
  s->scale.x *= 1 + 0.2f * EffectRandFraction();
  ++s->age;
}

void UpdateFlameBase(EffectObject* s) {
  if (s->age > 40) {
    Kill(s);
    return;
  }
  ++s->age;
  // The rise adds 2 a step up to age 31, about 60 in all, and the ten steps from age 32 to 41 take
  // 60 off again, so changing either rate or the turning point could wrap the alpha.
  if (s->age < 32)
    s->alpha = static_cast<std::uint8_t>(s->alpha + 2);
  else
    s->alpha = static_cast<std::uint8_t>(s->alpha - 6);
  s->scale.x -= 0.025f;
  s->scale.y -= 0.025f;
}

// Starting from radius 4, the line moves outwards by 10 a step.
void UpdateFlashLine(EffectObject* s) { LineStep(s, 10); }
void UpdateFlashLineInward(EffectObject* s) { LineStep(s, -8); }
