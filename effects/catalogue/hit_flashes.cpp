/*
 * Builds the brief sprites of a hit (glint, flash, spark, flare, disc, ring) and the burst of an
 * impact on the ground. Most kinds pair a family, read at the spawn, with a motion, which the
 * update function named in the family hands to UpdateEffectSprite on each tick. The flash ring
 * instead builds its family per call and has an update of its own. SpawnImpactBurst finds the
 * ground and picks a full or light emitter, whose schedule then calls the spawners at set ticks. A
 * spawner that alters its sprite afterwards checks for null first.
 */
#include "effects/catalogue/hit_flashes.h"

#include <cmath>

#include "battle/stage/collision_queries.h"
#include "core/random_numbers.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/lights.h"

namespace {

constexpr float kPiOver2 = kPi / 2;
// At this step a full turn takes 128 ticks.
constexpr float kChipSpin = 0.049087387f;  // pi / 64

// --- hit building blocks

constexpr EffectSpriteMotion kGuardGlintMotion{.life = 15, .fade = -8, .growth = {1, 1, 0, 1}};
// The motion's 15 ticks of fade 8 take 120 off the 128 here. Life, fade and starting alpha belong
// together in these pairs, so change them together.
constexpr EffectSpriteFamily kGuardGlintFamily{.flags = kSpawnFogged | kSpawnTinted,
                                               .atlasId = 8,
                                               .width = {50, 0},
                                               .height = {30, 0},
                                               .colour = {78, 128, 103, 128},
                                               .update = UpdateGuardGlint};

// Shrinks while it fades: 14 ticks take 0.7 off the scale and 126 off the alpha. The spin is
// slight, a thousandth of a half turn each tick.
constexpr EffectSpriteMotion kHitFlashMotion{
    .life = 14, .fade = -9, .spin = -0.003141593f, .growth = {-0.05f, -0.05f, -0.05f, 0}};
constexpr EffectSpriteFamily kHitFlashFamily{.atlasId = 10,
                                             .width = {250, 0},
                                             .height = {250, 0},
                                             .roll = {0, kPi},
                                             .update = UpdateHitFlash};

constexpr EffectSpriteMotion kHitSparkMotion{.life = 14, .fade = -18};
// Starts at 255, about twice the others, and so needs the steeper fade: 14 ticks of 18 take off
// 252.
constexpr EffectSpriteFamily kHitSparkFamily{.flags = kSpawnFogged | kSpawnTinted,
                                             .atlasId = 8,
                                             .width = {40, 0},
                                             .height = {40, 0},
                                             .colour = {128, 80, 30, 255},
                                             .update = UpdateHitSpark};

constexpr EffectSpriteMotion kHitFlareMotion{.life = 14, .fade = -9};
// The height of 200 does not last, because SpawnHitFlare writes its own corners.
constexpr EffectSpriteFamily kHitFlareFamily{.flags = kSpawnFogged | kSpawnTinted,
                                             .atlasId = 15,
                                             .width = {150, 0},
                                             .height = {200, 0},
                                             .colour = {128, 76, 18, 128},
                                             .rotationMode = 5,
                                             .update = UpdateHitFlare};

constexpr EffectSpriteMotion kHitGroundDiscMotion{
    .life = 16, .fade = -8, .growth = {0.0625f, 0.0625f, 0.0625f, 0}};
// Tilted a quarter turn to lie on the ground. The motion adds 16 times 0.0625, or 1, to the scale,
// which doubles a disc that starts at scale 1, while the fade uses up the alpha of 128.
constexpr EffectSpriteFamily kHitGroundDiscFamily{.flags = kSpawnFogged | kSpawnTinted,
                                                  .atlasId = 7,
                                                  .width = {300, 0},
                                                  .height = {300, 0},
                                                  .colour = {128, 0, 0, 128},
                                                  .rotationMode = 4,
                                                  .tilt = kPiOver2,
                                                  .update = UpdateHitGroundDisc};

// --- impact burst

constexpr EffectSpriteMotion kImpactFlameMotion{
    .life = 28, .fadeFrom = 11, .fade = -3, .growth = {0, 0.1f, 0, 0}};
// Grows in height only, by 0.1 a tick, so the flame stretches upright without widening. The fade
// waits until age 11, and its steps of 3 fit the low starting alpha of 64.
constexpr EffectSpriteFamily kImpactFlameFamily{
    .flags = kSpawnFogged | kSpawnGuardBand | kSpawnTinted,
    .atlasId = 25,
    .alpha = 64,
    .width = {50, 0},
    .height = {350, 0},
    .colour = {255, 140, 30, 64},
    .jitter = 15,
    .rotationMode = 1,
    .roll = {kPi, 0},
    .update = UpdateImpactFlame};

// Rises at 6, slows by 0.2 a tick and sinks once the speed has turned.
constexpr EffectSpriteMotion kImpactSmokeMotion{
    .end = EffectEndRule::AnimationWrap, .growth = {0.003f, 0.003f, 0, 1}, .workFall = 0.2f};
// Has no life in ticks: the puff ends when its animation wraps. The starting speed of -6 is
// upward, and at 0.2 a tick it is spent after 30 ticks.
constexpr EffectSpriteFamily kImpactSmokeFamily{.pool = 1,
                                                .flags = kSpawnFogged | kSpawnTinted,
                                                .atlasId = 32,
                                                .width = {150, 0},
                                                .height = {120, 0},
                                                .colour = {26, 25, 20, 128},
                                                .jitter = 60,
                                                .roll = {0, 1.2566371f},
                                                .blendKind = 2,
                                                .frameDelay = 1,
                                                .update = UpdateImpactSmoke,
                                                .raise = {0, 150},
                                                .frameDelayDivisor = 16384,
                                                .wordOne = {-6, 0}};

// The chip keeps its full alpha for the first half of its life; from age 31 about 30 steps of 4
// take off 120 of the 128.
constexpr EffectSpriteMotion kDebrisChipMotion{.life = 60,
                                               .fadeFrom = 31,
                                               .fade = -4,
                                               .moves = true,
                                               .gravity = 0.2f,
                                               .spin = kChipSpin,
                                               .wrapSpin = true,
                                               .gravityFirst = true};
// The family sets no velocity, so SpawnDebrisChip has to give one after the spawn.
constexpr EffectSpriteFamily kDebrisChipFamily{.flags = kSpawnFogged | kSpawnTinted,
                                               .atlasId = 27,
                                               .width = {30, 0},
                                               .height = {20, 0},
                                               .colour = {53, 44, 26, 128},
                                               .jitter = 60,
                                               .startFrame = EffectStartFrame::Random,
                                               .roll = {0, -kPi},  // a downward half turn
                                               .blendKind = 2,
                                               .update = UpdateDebrisChip};

// Very fast growth: 20 ticks add 30 to the scale, so a ring 30 wide at scale 1 ends about 930
// wide.
constexpr EffectSpriteMotion kImpactShockRingMotion{
    .life = 20, .fade = -6, .growth = {1.5f, 1.5f, 0, 0}};
constexpr EffectSpriteFamily kImpactShockRingFamily{
    .flags = kSpawnFogged | kSpawnGuardBand | kSpawnTinted,
    .atlasId = 11,
    .width = {30, 0},
    .height = {30, 0},
    .colour = {97, 90, 70, 128},
    .rotationMode = 4,
    .tilt = kPiOver2,
    .update = UpdateImpactShockRing};

// Twenty steps of 3 take 60 off the starting alpha of 64.
constexpr EffectSpriteMotion kImpactDustMotion{.life = 20,
                                               .fade = -3,
                                               .moves = true,
                                               .spin = kChipSpin,
                                               .wrapSpin = true,
                                               .growth = {0.04f, 0.04f, 0.04f, 0},
                                               .animate = true,
                                               .uvFirst = true,
                                               .fadeClamps = true};
// The direction is missing on purpose: SpawnImpactDust fills it in on a copy for each puff.
constexpr EffectSpriteFamily kImpactDustFamily{.pool = 1,
                                               .flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                               .atlasId = 1,
                                               .alpha = 64,
                                               .width = {75, 30},
                                               .colour = {97, 90, 70, 64},
                                               .startFrame = EffectStartFrame::Random,
                                               .roll = {0, kPi},
                                               .blendKind = 2,
                                               .draw = EffectDrawKind::Billboard,
                                               .velocity = EffectVelocityKind::Fixed,
                                               .speed = {1, 0},
                                               .update = UpdateImpactDust};

// Emitter steps: B for the flames, A for the rest.
void EmitFlame(EffectEmitter* e) { SpawnImpactFlame(GetEmitterPoint(e, 1)); }
// Flames use the higher point 1; smoke, chips and rings start from point 0, close to the ground.
void EmitSmoke(EffectEmitter* e) { SpawnImpactSmoke(GetEmitterPoint(e, 0)); }
void EmitChip(EffectEmitter* e) { SpawnDebrisChip(GetEmitterPoint(e, 0)); }
void EmitShockRing(EffectEmitter* e) { SpawnImpactShockRing(GetEmitterPoint(e, 0)); }
void EmitDustRing(EffectEmitter* e) { SpawnImpactDustRing(GetEmitterPoint(e, 0)); }

// Each schedule keeps its own counts for its whole life: the light one is chosen at the
// spawn, whatever the split does afterwards.
constexpr EffectEmitterStep kImpactBurstSteps[] = {
    {1, EmitFlame, 7, 7},     {1, EmitSmoke, 10, 10},  {1, EmitChip, 10, 10},
    {1, EmitShockRing, 1, 1}, {1, EmitDustRing, 1, 1}, {6, EmitShockRing, 1, 1},
    {9, EmitSmoke, 10, 10},   {16, EmitSmoke, 10, 10}};
// The 8 is the number of rows above and must change with them; 16 is the tick of the last row.
constexpr EffectEmitterSchedule kImpactBurstSchedule{kImpactBurstSteps, 8, 16};

// About half the full counts, and the third wave of smoke is gone: 10 puffs in all against 30.
// Both shock rings stay.
constexpr EffectEmitterStep kImpactBurstLightSteps[] = {
    {1, EmitFlame, 4, 4},     {1, EmitSmoke, 5, 5},    {1, EmitChip, 5, 5},
    {1, EmitShockRing, 1, 1}, {1, EmitDustRing, 1, 1}, {6, EmitShockRing, 1, 1},
    {9, EmitSmoke, 5, 5}};
// Seven rows here. The 16 is the same as in the full schedule, although the last row runs at tick
// 9.
constexpr EffectEmitterSchedule kImpactBurstLightSchedule{kImpactBurstLightSteps, 7, 16};

}  // namespace

// --- hit building blocks

EffectObject* SpawnFlashRing(int alpha, const Vec4& rotation, const Vec4& p, int atlasId) {
  // Built on each call because the alpha and the atlas picture come from the caller.
  EffectSpriteFamily f{.pool = 1,
                       .flags = kSpawnFogged | kSpawnTinted,
                       .atlasId = atlasId,
                       .alpha = alpha,
                       .width = {200, 0},
                       .height = {200, 0},
                       .colour = {128, 128, 128, static_cast<std::uint8_t>(alpha)},
                       .rotationMode = 4,
                       .update = UpdateFlashRing};
  EffectObject* s = SpawnEffectSprite(f, p);
  if (!s) return nullptr;
  // Starts at a tenth of its size, 20 wide, and UpdateFlashRing opens it by 0.083 a tick.
  s->scale = {0.1f, 0.1f, 1, 1};
  s->rotation = rotation;
  // A twentieth of the alpha, cut to a whole number. An alpha of 128 gives a step of 6, so 21
  // updates leave 2 and the 22nd ends the ring.
  SetEffectAlphaStep(s, static_cast<int>(alpha * 0.05));
  return s;
}

void UpdateFlashRing(EffectObject* s) {
  const int step = GetEffectAlphaStep(s);
  // Tested before the subtraction, as the alpha is an unsigned byte and would wrap round to a high
  // value below zero. The killing call neither grows nor turns the ring.
  if (s->alpha < step) {
    s->alpha = 0;
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - step);
  s->scale.x += 0.083f;
  s->scale.y += 0.083f;
  s->scale.w += 1;
  // Both angles turn by pi / 25, a full turn in 50 ticks, which tumbles the ring about two axes.
  s->rotation.x += 0.1256637f;
  s->rotation.y = WrapAngleToPi(s->rotation.y + 0.1256637f);
  s->rotation.w += 1;
  ++s->age;
}

EffectObject* SpawnGuardGlint(const Vec4& p) { return SpawnEffectSprite(kGuardGlintFamily, p); }
void UpdateGuardGlint(EffectObject* s) { UpdateEffectSprite(s, kGuardGlintMotion); }

EffectObject* SpawnHitFlash(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kHitFlashFamily, p);
  // The sprite is secured before the light is taken, so a failed spawn leaves no light without an
  // owner.
  if (!s) return nullptr;
  const int light = AllocPointLight(p, 7, 64);
  // The sprite carries the light's handle for UpdateHitFlash. Failure is stored as kEffectNoHandle
  // and not as 0, because 0 is a valid light.
  s->work[kSpriteWordAnchor].u = light >= 0 ? static_cast<std::uint32_t>(light) : kEffectNoHandle;
  return s;
}

void UpdateHitFlash(EffectObject* s) {
  const std::uint32_t light = s->work[kSpriteWordAnchor].u;
  // The light is let go when the age reaches 14, and before the shared update, which may end the
  // sprite on this same call. The equality makes the request once and not on every tick.
  if (s->age == kHitFlashMotion.life && light != kEffectNoHandle)
    FadeOutPointLight(static_cast<int>(light));
  UpdateEffectSprite(s, kHitFlashMotion);
}

EffectObject* SpawnHitSpark(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kHitSparkFamily, p);
  if (!s) return nullptr;
  // Between 1 and 1.5, so a spark is 40 to 60 wide. One factor serves all axes and keeps its
  // shape.
  const float size = 1 + 0.5f * EffectRandFraction();
  s->scale = {size, size, size, 1};
  return s;
}
void UpdateHitSpark(EffectObject* s) { UpdateEffectSprite(s, kHitSparkMotion); }

EffectObject* SpawnHitFlare(const Vec4& p, float pitch, float yaw, float roll) {
  EffectObject* s = SpawnEffectSprite(kHitFlareFamily, p);
  if (!s) return nullptr;
  // A blade of light from the point outward, 100 to 200 long.
  const float length = (1 + EffectRandFraction()) * 100;
  // The lower edge sits at y 0, on the point itself, so the blade turns about its base and not its
  // middle. The 75 to each side keeps the family's width of 150.
  s->corners[0] = {-75, 0, 0, 1};
  s->corners[1] = {-75, length, 0, 1};
  s->corners[2] = {75, 0, 0, 1};
  s->corners[3] = {75, length, 0, 1};
  // The yaw travels in w, and y is fixed at an eighth of a turn. Callers pass pitch, yaw, roll,
  // but the order stored is pitch, fixed angle, roll, yaw.
  s->rotation = {pitch, kPi / 4, roll, yaw};
  return s;
}
void UpdateHitFlare(EffectObject* s) { UpdateEffectSprite(s, kHitFlareMotion); }

EffectObject* SpawnHitGroundDisc(const Vec4& p) {
  return SpawnEffectSprite(kHitGroundDiscFamily, p);
}
void UpdateHitGroundDisc(EffectObject* s) { UpdateEffectSprite(s, kHitGroundDiscMotion); }

// --- impact burst

EffectEmitter* SpawnImpactBurst(const Vec4& p) {
  Vec4 ground = p;
  // Only x and z of the caller's point decide the place; its height is replaced by the ground's,
  // so a hit in the air still bursts on the ground below.
  ground.y = GetGroundHeight(p);
  Vec4 a = ground, b = ground;
  // Up is negative y: with the ground at 0 the smoke, chips and rings start at -30 and the flames
  // at -180.
  a.y -= 30;
  b.y -= 180;
  // The split is asked once, here, and the chosen update function keeps to its schedule until the
  // emitter ends.
  return SpawnEffectEmitter(IsEffectSplitScreen() ? UpdateImpactBurstLight : UpdateImpactBurst, 0,
                            a, b, ground);
}

void UpdateImpactBurst(EffectEmitter* e) { RunEffectEmitterSchedule(e, kImpactBurstSchedule); }
void UpdateImpactBurstLight(EffectEmitter* e) {
  RunEffectEmitterSchedule(e, kImpactBurstLightSchedule);
}

EffectObject* SpawnImpactFlame(const Vec4& p) { return SpawnEffectSprite(kImpactFlameFamily, p); }
void UpdateImpactFlame(EffectObject* s) { UpdateEffectSprite(s, kImpactFlameMotion); }

EffectObject* SpawnImpactSmoke(const Vec4& p) { return SpawnEffectSprite(kImpactSmokeFamily, p); }
void UpdateImpactSmoke(EffectObject* s) { UpdateEffectSprite(s, kImpactSmokeMotion); }

EffectObject* SpawnDebrisChip(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kDebrisChipFamily, p);
  if (!s) return nullptr;
  // Mostly upward, a fifth as wide as high, at 5 to 10.
  const float a = EffectRandTurn();
  const float b = EffectRandTurn();
  const float c = EffectRandHalfTurn();
  const float f = EffectRandFraction();
  // Folds the lower half of the draw onto the upper, so 0.2 and 0.7 both give a speed of 7 and the
  // range is spread evenly.
  const float speed = 10 * (f < 0.5f ? f + 0.5f : f);
  // Normalising leaves only the direction, so the speed is exactly the one drawn above.
  const Vec4 v = Vec3Normalize(
      {0.2f * std::cos(a) * std::cos(b), std::sin(c), 0.2f * std::cos(a) * std::sin(b), 0});
  SetEffectSpriteVelocity(s, {v.x * speed, v.y * speed, v.z * speed, 0});
  return s;
}
void UpdateDebrisChip(EffectObject* s) { UpdateEffectSprite(s, kDebrisChipMotion); }

EffectObject* SpawnImpactShockRing(const Vec4& p) {
  return SpawnEffectSprite(kImpactShockRingFamily, p);
}
void UpdateImpactShockRing(EffectObject* s) { UpdateEffectSprite(s, kImpactShockRingMotion); }

EffectObject* SpawnImpactDust(const Vec4& velocity, const Vec4& p) {
  // A copy, since the shared family is constant; only the direction differs from puff to puff.
  EffectSpriteFamily f = kImpactDustFamily;
  f.direction = {velocity.x, velocity.y, velocity.z, 0};
  return SpawnEffectSprite(f, p);
}
void UpdateImpactDust(EffectObject* s) { UpdateEffectSprite(s, kImpactDustMotion); }

void SpawnImpactDustRing(const Vec4& p) {
  // Read when the schedule's step runs and not when the burst is spawned, so this count follows
  // the split at that moment, whichever schedule was chosen.
  const int count = IsEffectSplitScreen() ? 16 : 32;
  for (int i = 0; i < count; ++i) {
    const float a = EffectRandTurn();
    const Vec4 u = Vec3Normalize({std::cos(a), 0, std::sin(a), 0});
    // A random distance of up to 100 from the centre, so the puffs fill a disc and do not start on
    // one circle; a draw of 16384 gives about 50.
    const float d = static_cast<float>(GameRand()) * 100.0f / 32767.0f;
    const Vec4 at{p.x + d * u.x, p.y + d * u.y, p.z + d * u.z, p.w};
    // Each puff leaves outward along its own radius at 15. The first failed spawn ends the loop,
    // and the ring stays with the puffs it has.
    if (!SpawnImpactDust({u.x * 15, u.y * 15, u.z * 15, 0}, at)) return;
  }
}
