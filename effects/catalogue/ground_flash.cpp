/*
 * Spawns and moves the sprites of two emitters, one driven by a timetable and one that follows an
 * anchor. The ground flash updates hand a step table to the schedule runner, whose steps read the
 * emitter's point 0 and call one of the spawners. A spawner fills a sprite from a constant family
 * and then sets the random or per-sprite values; the family also names the update function that
 * moves, fades and finally kills the sprite. Work words carry values from spawner to update, so
 * both sides must agree on their layout. Smaller y is higher throughout.
 */
#include "effects/catalogue/ground_flash.h"

#include <cmath>

#include "core/random_numbers.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

// f raised by a half when below a half: embers never crawl.
float Boost(float f) { return f < 0.5f ? f + 0.5f : f; }

constexpr EffectSpriteFamily kRisingEmberFamily{.atlasId = 29,
                                                .width = {5, 0},
                                                .height = {10, 0},
                                                .jitter = 30,
                                                .startFrame = EffectStartFrame::Random,
                                                .update = UpdateRisingEmber};
// Embers are launched level, so the negative gravity is what makes them rise. The spin is a tenth
// of pi, a full turn in 20 ticks.
constexpr EffectSpriteMotion kRisingEmberMotion{.life = 300,
                                                .moves = true,
                                                .gravity = -0.3f,
                                                .spin = 0.31415927f,
                                                .wrapSpin = true,
                                                .gravityFirst = true};
constexpr EffectSpriteFamily kGroundFlashStreakFamily{.flags = kSpawnFogged | kSpawnTinted,
                                                      .atlasId = 24,
                                                      .width = {50, 0},
                                                      .height = {200, 0},
                                                      .colour = {78, 128, 119, 128},
                                                      .rotationMode = 4,
                                                      .update = RiseAndFadeBy5};
constexpr EffectSpriteFamily kFlashColumnFamily{.atlasId = 19,
                                                .width = {100, 0},
                                                .height = {400, 0},
                                                .jitter = 40,
                                                .startFrame = EffectStartFrame::Random,
                                                .update = RiseAndFadeBy5};
// Alpha starts at 0 because UpdateFlashOrbitPuff fades the puff in itself.
constexpr EffectSpriteFamily kFlashOrbitPuffFamily{.flags = kSpawnFogged | kSpawnTinted,
                                                   .atlasId = 2,
                                                   .alpha = 0,
                                                   .width = {120, 0},
                                                   .height = {130, 0},
                                                   .colour = {100, 128, 122, 0},
                                                   .startFrame = EffectStartFrame::Random,
                                                   .update = UpdateFlashOrbitPuff};
// No width is given here: SpawnRisingGroundRing puts each ring's size into a copy. The tilt is a
// quarter turn.
constexpr EffectSpriteFamily kRisingGroundRingFamily{
    .flags = kSpawnFogged | kSpawnSquare | kSpawnTinted | kSpawnGuardBand,
    .atlasId = 20,
    .colour = {88, 128, 118, 128},
    .rotationMode = 4,
    .tilt = 1.5707963f,
    .update = UpdateRisingGroundRing};
// The fade amount is not part of this constant. It comes from the alpha step that
// SpawnGlowTrailPuff stores in the sprite, so the two must be changed together.
constexpr EffectSpriteMotion kGlowTrailPuffMotion{.life = 4,
                                                  .rise = -3,
                                                  .growth = {0.03f, 0.03f, 0, 1},
                                                  .animate = true,
                                                  .uvFirst = true,
                                                  .fadeFromWork = true};

// --- the ground flash script: one spawn per listed sprite, in the order of a tick.

template <int Size, int Lift>
void Ring(EffectEmitter* e) {
  // Size and lift are template arguments so that each ring in the tables is a plain function
  // pointer with the same signature as the other steps.
  SpawnRisingGroundRing(GetEmitterPoint(e, 0), Size, Lift);
}
// These wrappers drop the returned sprite: when the pool is full, that one sprite is missing and
// the script goes on.
void Streak(EffectEmitter* e) { SpawnGroundFlashStreak(GetEmitterPoint(e, 0)); }
void Ember(EffectEmitter* e) { SpawnRisingEmber(GetEmitterPoint(e, 0)); }
void Column(EffectEmitter* e) { SpawnFlashColumn(GetEmitterPoint(e, 0)); }
void OrbitPuff(EffectEmitter* e) { SpawnFlashOrbitPuff(GetEmitterPoint(e, 0)); }

// Both schedules end at the call after tick 30 (no steps there).
constexpr EffectEmitterStep kGroundFlashSteps[] = {
    {1, Ring<800, 10>, 1, 1},   {1, Ember, 3, 3},
    {3, Ring<750, 30>, 1, 1},   {3, Ring<700, 50>, 1, 1},  {3, Streak, 1, 1},
    {3, Ember, 4, 4},           {3, OrbitPuff, 2, 2},      {4, OrbitPuff, 2, 2},
    {6, Ring<650, 70>, 1, 1},   {6, Ring<600, 90>, 1, 1},  {6, Ring<450, 110>, 1, 1},
    {6, Ring<400, 130>, 1, 1},  {6, Streak, 1, 1},         {7, OrbitPuff, 2, 2},
    {9, Ring<550, 70>, 1, 1},   {9, Ring<500, 90>, 1, 1},  {9, Streak, 2, 2},
    {9, Ember, 4, 4},           {12, OrbitPuff, 3, 3},     {15, Ring<200, 170>, 1, 1},
    {15, Ring<250, 190>, 1, 1}, {15, Ember, 4, 4},         {15, Column, 2, 2},
    {18, Ring<150, 70>, 1, 1},  {18, Ring<100, 190>, 1, 1}, {18, Streak, 3, 3},
    {18, Column, 2, 2},         {18, OrbitPuff, 2, 2},     {20, Ring<250, 70>, 1, 1},
    {20, Ring<200, 90>, 1, 1},  {20, Streak, 3, 3},        {20, Column, 2, 2},
    {20, OrbitPuff, 2, 2},      {24, Column, 2, 2},        {26, Column, 2, 2},
};
// The step count is worked out from the array, so rows can be added or removed without touching
// it. The last argument must stay above the last step's tick, now 26, or the script would end
// early.
constexpr EffectEmitterSchedule kGroundFlashSchedule{
    kGroundFlashSteps, sizeof kGroundFlashSteps / sizeof kGroundFlashSteps[0], 31};

// The lighter list drops the rings <700, 50>, <550, 70> and <150, 70>. The paired numbers add up
// to 8 instead of 15 for embers, 5 instead of 10 for streaks and 11 instead of 13 for orbit puffs;
// columns stay at 10.
constexpr EffectEmitterStep kGroundFlashSplitSteps[] = {
    {1, Ring<800, 10>, 1, 1},   {1, Ember, 1, 1},
    {3, Ring<750, 30>, 1, 1},   {3, Streak, 1, 1},         {3, Ember, 2, 2},
    {3, OrbitPuff, 1, 1},       {4, OrbitPuff, 2, 2},      {6, Ring<650, 70>, 1, 1},
    {6, Ring<600, 90>, 1, 1},   {6, Ring<450, 110>, 1, 1}, {6, Ring<400, 130>, 1, 1},
    {7, OrbitPuff, 2, 2},       {9, Ring<500, 90>, 1, 1},  {9, Streak, 1, 1},
    {9, Ember, 3, 3},           {12, OrbitPuff, 3, 3},     {15, Ring<200, 170>, 1, 1},
    {15, Ring<250, 190>, 1, 1}, {15, Ember, 2, 2},         {15, Column, 2, 2},
    {18, Ring<100, 190>, 1, 1}, {18, Streak, 1, 1},        {18, Column, 2, 2},
    {18, OrbitPuff, 1, 1},      {20, Ring<250, 70>, 1, 1}, {20, Ring<200, 90>, 1, 1},
    {20, Streak, 2, 2},         {20, Column, 2, 2},        {20, OrbitPuff, 2, 2},
    {24, Column, 2, 2},         {26, Column, 2, 2},
};
constexpr EffectEmitterSchedule kGroundFlashSplitSchedule{
    kGroundFlashSplitSteps, sizeof kGroundFlashSplitSteps / sizeof kGroundFlashSplitSteps[0], 31};

// An orbit puff does not move by velocity, so its four velocity words hold the fixed centre
// instead, in the order SpawnFlashOrbitPuff writes them.
Vec4 OrbitCentre(const EffectObject* s) {
  const EffectWord* w = &s->work[kSpriteWordVelocity];
  return {w[0].f, w[1].f, w[2].f, w[3].f};
}

}  // namespace

// --- sprites

EffectObject* SpawnRisingEmber(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kRisingEmberFamily, p);
  if (!s) return nullptr;
  const float a = EffectRandTurn();
  const float b = EffectRandTurn();
  const float f = EffectRandFraction();
  // After normalising, cos(a) leaves only its sign, so the direction is level and set by b,
  // possibly reversed.
  const Vec4 d = Vec3Normalize({std::cos(a) * std::cos(b), 0, std::cos(a) * std::sin(b), 0});
  // Boost turns 0.2 into 0.7, a speed of 4.9, and leaves 0.5 alone, a speed of 3.5, which is the
  // slowest an ember can start.
  const float speed = 7 * Boost(f);
  SetEffectSpriteVelocity(s, {d.x * speed, 0, d.z * speed, 0});
  // The factor maps a random value of 32767 to about 3.1416, half a turn.
  s->rotation.z = static_cast<float>(GameRand()) * 0.00009587673f;
  return s;
}

EffectObject* SpawnGroundFlashStreak(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kGroundFlashStreakFamily, p);
  // Turns the streak about the vertical axis, so that several at one point face different ways.
  if (s) s->rotation.y = EffectRandFraction() * kTwoPi;
  return s;
}

EffectObject* SpawnFlashColumn(const Vec4& p) { return SpawnEffectSprite(kFlashColumnFamily, p); }

EffectObject* SpawnFlashOrbitPuff(const Vec4& p) {
  // The angle is drawn before the spawn because it decides the position, so a random number is
  // used up even when the pool is full.
  const float t = EffectRandTurn();
  const Vec4 at{p.x + 250 * std::cos(t), p.y, p.z + 250 * std::sin(t), p.w};
  EffectObject* s = SpawnEffectSprite(kFlashOrbitPuffFamily, at);
  if (!s) return nullptr;
  // The centre, angle and radius must be stored here, as the update recomputes x and z from them
  // and not from the sprite's last position. Setting a velocity on this sprite would overwrite its
  // orbit centre.
  EffectWord* w = &s->work[kSpriteWordVelocity];
  w[0].f = p.x;
  w[1].f = p.y;
  w[2].f = p.z;
  w[3].f = p.w;
  s->work[kSpriteWordAngle].f = t;
  s->work[kSpriteWordRadius].f = 250;
  s->rotation.z = EffectRandFraction() * kTwoPi;
  return s;
}

EffectObject* SpawnRisingGroundRing(const Vec4& p, float size, float lift) {
  // The shared family is constant, so the size goes into a local copy.
  EffectSpriteFamily family = kRisingGroundRingFamily;
  family.width = {size, 0};
  // Lift is subtracted to move the ring up: with p.y at 0, a lift of 170 puts it at -170.
  EffectObject* s = SpawnEffectSprite(family, {p.x, p.y - lift, p.z, p.w});
  if (s) s->rotation.z = EffectRandFraction() * kTwoPi;
  return s;
}

EffectObject* SpawnGlowTrailPuff(const Vec4& p, float size, int atlasId, int alpha) {
  // The jitter grows with the puff: a size of 100 scatters it by 20.
  EffectSpriteFamily family{.flags = kSpawnFogged | kSpawnSquare,
                            .atlasId = atlasId,
                            .alpha = alpha,
                            .width = {size, 0},
                            .jitter = 0.2f * size,
                            .startFrame = EffectStartFrame::Random,
                            .update = UpdateGlowTrailPuff};
  EffectObject* s = SpawnEffectSprite(family, p);
  if (!s) return nullptr;
  // A quarter of alpha per step uses it up in four, matching the motion's life of 4: 200 gives 50.
  // The mask keeps six bits, which holds any alpha up to 255 (255 / 4 = 63).
  SetEffectAlphaStep(s, (alpha / 4) & 63);
  s->rotation.z = EffectRandFraction() * 3.1415927f;
  return s;
}

// --- sprite updates

void UpdateRisingEmber(EffectObject* s) { UpdateEffectSprite(s, kRisingEmberMotion); }

// Shared by streaks and columns. The test comes before the subtraction, so the 8-bit alpha cannot
// wrap: the lowest value let through is 6, which becomes 1. A sprite starting at 128 is down to 3
// after 25 updates, has risen 375, and is killed on the next.
void RiseAndFadeBy5(EffectObject* s) {
  if (s->alpha <= 5 || s->age > 30) {
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - 5);
  s->centre.y -= 15;
  ++s->age;
}

void UpdateFlashOrbitPuff(EffectObject* s) {
  // Counting from age 0 and alpha 0, 24 updates add 5 each and reach 120. Five more take 20 each
  // down to 20, and the following one kills the puff.
  if (s->age <= 23) {
    s->alpha = static_cast<std::uint8_t>(s->alpha + 5);
  } else {
    if (s->alpha <= 20) {
      KillEffectObject(s);
      return;
    }
    s->alpha = static_cast<std::uint8_t>(s->alpha - 20);
  }
  // The step is pi / 25, so a full circle would take 50 updates. The radius loses a tenth each
  // time, 250, 225, 202.5 and so on, which draws the puff inward along a spiral.
  const float angle = WrapAngleToPi(s->work[kSpriteWordAngle].f + 0.12566371f);
  const float radius = s->work[kSpriteWordRadius].f * 0.9f;
  s->work[kSpriteWordAngle].f = angle;
  s->work[kSpriteWordRadius].f = radius;
  const Vec4 c = OrbitCentre(s);
  // Height builds on the sprite's own y, while x and z are set afresh around the stored centre;
  // the centre's y is not used.
  s->centre.y -= 10;
  s->centre.x = c.x + radius * std::cos(angle);
  s->centre.z = c.z + radius * std::sin(angle);
  ++s->age;
}

void UpdateRisingGroundRing(EffectObject* s) {
  if (s->alpha <= 5 || s->age > 30) {
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - 5);
  // From alpha 128 a ring lives for 25 updates and loses about 0.83 of scale, so one that starts
  // at scale 1 fades out before it could shrink past zero. A slower fade would need a smaller
  // shrink step.
  s->scale.x -= 0.0333f;
  s->scale.y -= 0.0333f;
  s->scale.w -= 1;
  s->centre.y -= 5;
  ++s->age;
}

void UpdateGlowTrailPuff(EffectObject* s) { UpdateEffectSprite(s, kGlowTrailPuffMotion); }

// --- emitters

void UpdateGroundFlashEmitter(EffectEmitter* e) { RunEffectEmitterSchedule(e, kGroundFlashSchedule); }
void UpdateGroundFlashEmitterSplit(EffectEmitter* e) {
  RunEffectEmitterSchedule(e, kGroundFlashSplitSchedule);
}

void UpdateGlowTrailEmitter(EffectEmitter* e) {
  const int anchor = GetEmitterVariant(e);
  // Staleness is tested before the anchor is read. This is also the only end of the trail: no tick
  // limit stops it.
  if (IsEffectAnchorStale(anchor)) {
    KillEffectObject(e);
    return;
  }
  SetEmitterTick(e, GetEmitterTick(e) + 1);
  // About 17 of 20 updates shed a puff, which leaves irregular gaps in the trail. The tick
  // advances either way.
  if (EffectRandFraction() < 0.85f) {
    Vec4 p{};
    GetEffectAnchor(anchor, &p);
    // The stored factor is in units of 100: 0.5 gives a puff of size 50 with a jitter of 10.
    SpawnGlowTrailPuff(p, e->work[kGlowTrailWordSize].f * 100, 12, 200);
  }
}
