/*
 * Builds three ground effects: a burst, a blast and a spiral column. The first two drop the given
 * point to the ground and start an emitter that holds three points; on each update a step table
 * picks the Emit functions due on that tick, and these spawn sprites at one of the points. The
 * column has no emitter and spawns its sprites at once. A sprite starts from a constant family and
 * is then moved by its update function, either through a constant motion or by hand. World y grows
 * downwards, so going up means subtracting.
 */
#include "effects/catalogue/ground_bursts.h"

#include <cmath>

#include "battle/stage/collision_queries.h"
#include "effects/catalogue/catalogue_draws.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/orbit_auras.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"

namespace {

constexpr float kPiOver2 = 1.5707963f;
constexpr float kSmallRoll = 0.3455752f;
// For a sprite whose own update decides its end: the life is set so high that the shared update
// only steps frame and age.
constexpr EffectSpriteMotion kFrameOnly{.life = 0xFFFF, .animate = true, .uvFirst = true};

// Subtracts because y grows downwards: a point at y -500 lifted by 30 comes out at -530.
Vec4 Lifted(const Vec4& p, float h) { return {p.x, p.y - h, p.z, p.w}; }
// Replaces only y, so the effect lands straight below or above the point it was asked for.
Vec4 OnGround(const Vec4& p) { return {p.x, GetGroundHeight(p), p.z, p.w}; }

// Corners 0 and 2 form the base on the sprite's origin, 1 and 3 the far edge. A negative height
// therefore stands the sprite up from its centre and a positive one hangs it down. Call it after
// the spawn, so that these corners are the ones that stay.
void SetCorners(EffectObject* s, float halfWidth, float height) {
  s->corners[0] = {-halfWidth, 0, 0, 1};
  s->corners[1] = {-halfWidth, height, 0, 1};
  s->corners[2] = {halfWidth, 0, 0, 1};
  s->corners[3] = {halfWidth, height, 0, 1};
}

// --- ground burst

constexpr EffectSpriteMotion kBurstCloudMotion{
    .life = 30, .fade = -4, .rise = -8, .growth = {0.0125f, 0.0125f, 0, 1}};
constexpr EffectSpriteFamily kBurstCloudFamily{.pool = 1,
                                               .flags = kSpawnFogged | kSpawnSquare,
                                               .atlasId = 0,
                                               .width = {240, 100},
                                               .jitter = 60,
                                               .startFrame = EffectStartFrame::Random,
                                               .roll = {0, kSmallRoll},
                                               .update = UpdateBurstCloud};

// Alpha starts at 0 because UpdateBurstSmoke fades the smoke in by hand; a visible start would
// also push the later sums up.
constexpr EffectSpriteFamily kBurstSmokeFamily{.pool = 1,
                                               .flags = kSpawnFogged | kSpawnSquare,
                                               .atlasId = 0,
                                               .alpha = 0,
                                               .width = {150, 200},
                                               .jitter = 60,
                                               .startFrame = EffectStartFrame::Random,
                                               .roll = {0, kSmallRoll},
                                               .blendKind = 2,
                                               .update = UpdateBurstSmoke};

// Twelve ticks at 10 take 120 of alpha, so a longer life needs a smaller fade step.
constexpr EffectSpriteMotion kBurstPuffMotion{
    .life = 12, .fade = -10, .growth = {0.2f, 0.2f, 0, 1}};
constexpr EffectSpriteFamily kBurstPuffFamily{.flags = kSpawnFogged | kSpawnSquare,
                                              .atlasId = 0,
                                              .width = {10, 20},
                                              .jitter = 12,
                                              .startFrame = EffectStartFrame::Random,
                                              .roll = {0, kSmallRoll},
                                              .update = UpdateBurstPuff};

// The growth is relative to the spawn size: one tick takes the ring from 300 to 350 across. Twenty
// ticks at 6 take 120 of alpha.
constexpr EffectSpriteMotion kBurstRingMotion{
    .life = 20, .fade = -6, .growth = {0.16666f, 0.16666f, 0, 1}};
// The quarter-turn tilt lays the ring flat on the ground.
constexpr EffectSpriteFamily kBurstRingFamily{
    .flags = kSpawnFogged | kSpawnGuardBand | kSpawnSquare | kSpawnTinted,
    .atlasId = 11,
    .width = {300, 0},
    .colour = {105, 101, 96, 128},
    .rotationMode = 4,
    .tilt = kPiOver2,
    .blendKind = 2,
    .update = UpdateBurstRing};

// A: clouds and rings; B: chips, smoke and trails.
void EmitCloud(EffectEmitter* e) { SpawnBurstCloud(GetEmitterPoint(e, 0)); }
// The step table needs functions that take an emitter, so these wrappers choose the point and drop
// the returned sprite. A spawn that fails is simply missing and the schedule goes on. Point 0 is
// 30 above the ground and point 1 is 220 above it.
void EmitChip(EffectEmitter* e) { SpawnBurstChip(GetEmitterPoint(e, 1)); }
void EmitSmoke(EffectEmitter* e) { SpawnBurstSmoke(GetEmitterPoint(e, 1)); }
void EmitRing(EffectEmitter* e) { SpawnBurstRing(GetEmitterPoint(e, 0)); }
void EmitTrail(EffectEmitter* e) { SpawnBurstTrailEmitter(GetEmitterPoint(e, 1)); }

// In split screen: no chips, no trails, smoke on odd ticks only. Tick 15 only ends it.
constexpr EffectEmitterStep kGroundBurstSteps[] = {
    {1, EmitCloud, 3, 3},  {1, EmitChip, 4, 0},   {2, EmitSmoke, 1, 0},  {3, EmitSmoke, 1, 1},
    {4, EmitSmoke, 1, 0},  {5, EmitSmoke, 1, 1},  {6, EmitSmoke, 1, 0},  {7, EmitSmoke, 1, 1},
    {7, EmitRing, 1, 1},   {8, EmitSmoke, 1, 0},  {9, EmitSmoke, 1, 1},  {10, EmitSmoke, 1, 0},
    {11, EmitSmoke, 1, 1}, {12, EmitSmoke, 1, 0}, {12, EmitTrail, 3, 0}, {13, EmitSmoke, 1, 1},
    {13, EmitRing, 1, 1},  {14, EmitSmoke, 1, 0}};
// The count comes from the array, so a new step needs no second edit, but the end tick of 15 is
// written by hand and has to stay behind the last step. Smoke adds up to 13 puffs in full screen
// (ticks 2 to 14) and 6 in split screen (odd ticks 3 to 13).
constexpr EffectEmitterSchedule kGroundBurstSchedule{
    kGroundBurstSteps, sizeof kGroundBurstSteps / sizeof kGroundBurstSteps[0], 15};

// In emitter ticks; each of them leaves one puff, so this also sets the length of the trail.
constexpr int kBurstTrailLife = 60;

// --- ground blast

constexpr EffectSpriteMotion kBlastFlashMotion{
    .life = 9, .fadeFrom = 6, .fade = -63, .spin = 0.04712389f};
// Alpha 255 has room for four fade steps of 63, which leave 3. A longer life or an earlier start
// of the fade needs a smaller step.
constexpr EffectSpriteFamily kBlastFlashFamily{.flags = kSpawnFogged | kSpawnTinted,
                                               .atlasId = 10,
                                               .alpha = 255,
                                               .width = {300, 0},
                                               .height = {150, 0},
                                               .colour = {50, 60, 128, 255},
                                               .roll = {0, kPi},
                                               .update = UpdateBlastFlash};

// The width and height here do not give the final outline: SpawnBlastPillar sets its own corners
// after the spawn.
constexpr EffectSpriteFamily kBlastPillarFamily{
    .flags = kSpawnFogged | kSpawnGuardBand | kSpawnTinted,
    .atlasId = 17,
    .alpha = 255,
    .width = {300, 0},
    .height = {150, 0},
    .colour = {69, 80, 128, 255},
    .startFrame = EffectStartFrame::Random,
    .rotationMode = 1,
    .frameDelay = 1,
    .update = UpdateBlastPillar};

// Growth in y but not in x makes the spike longer without making it wider.
constexpr EffectSpriteMotion kBlastSpikeMotion{.life = 16,
                                               .fadeFrom = 11,
                                               .fade = -40,
                                               .growth = {0, 0.05f, 0.05f, 0},
                                               .animate = true,
                                               .uvFirst = true};
constexpr EffectSpriteFamily kBlastSpikeFamily{.flags = kSpawnFogged | kSpawnGuardBand,
                                               .atlasId = 16,
                                               .alpha = 255,
                                               .width = {100, 0},
                                               .height = {200, 0},
                                               .startFrame = EffectStartFrame::Random,
                                               .rotationMode = 3,
                                               .tilt = -1.134464f,
                                               .frameDelay = 1,
                                               .update = UpdateBlastSpike};

// Twelve steps of 20 take 240 of the 255 that the family starts with.
constexpr EffectSpriteMotion kBlastBladeMotion{.life = 12, .fade = -20};
constexpr EffectSpriteFamily kBlastBladeFamily{
    .flags = kSpawnFogged | kSpawnGuardBand | kSpawnTinted,
    .atlasId = 15,
    .alpha = 255,
    .width = {100, 0},
    .height = {200, 0},
    .colour = {20, 30, 128, 255},
    .rotationMode = 7,
    .tilt = -1.308997f,
    .update = UpdateBlastBlade};

// The ring starts only 10 wide, so its growth has to be steep: the first tick alone brings it to
// 10 x 5.44 = 54.4.
constexpr EffectSpriteMotion kBlastRingMotion{
    .life = 15, .fade = -8, .growth = {4.44f, 4.44f, 0, 1}};
constexpr EffectSpriteFamily kBlastRingFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                              .atlasId = 7,
                                              .width = {10, 0},
                                              .colour = {20, 25, 128, 128},
                                              .rotationMode = 4,
                                              .tilt = kPiOver2,
                                              .update = UpdateBlastRing};

// A: blades and spikes; B: flashes and the pillar; C: the ring.
void EmitFlash(EffectEmitter* e) { SpawnBlastFlash(GetEmitterPoint(e, 1)); }
void EmitPillar(EffectEmitter* e) { SpawnBlastPillar(GetEmitterPoint(e, 1)); }
void EmitBlade0(EffectEmitter* e) { SpawnBlastBlade(GetEmitterPoint(e, 0), 0); }
// The three blades are a third of a turn apart, at rolls of 0, 120 and -120 degrees.
void EmitBlade1(EffectEmitter* e) { SpawnBlastBlade(GetEmitterPoint(e, 0), 2.0943952f); }
void EmitBlade2(EffectEmitter* e) { SpawnBlastBlade(GetEmitterPoint(e, 0), -2.0943952f); }
// The spikes stand at yaws of 90, 210 and -30 degrees, again a third of a turn apart.
void EmitSpike0(EffectEmitter* e) { SpawnBlastSpike(GetEmitterPoint(e, 0), kPiOver2); }
void EmitSpike1(EffectEmitter* e) { SpawnBlastSpike(GetEmitterPoint(e, 0), 3.6651914f); }
void EmitSpike2(EffectEmitter* e) { SpawnBlastSpike(GetEmitterPoint(e, 0), -0.5235989f); }
void EmitBlastRing(EffectEmitter* e) { SpawnBlastRing(GetEmitterPoint(e, 2)); }

// Split screen leaves the blades out. Tick 21 only ends it.
constexpr EffectEmitterStep kGroundBlastSteps[] = {
    {1, EmitFlash, 2, 2},   {2, EmitPillar, 1, 1},  {18, EmitBlade0, 1, 0},
    {18, EmitBlade1, 1, 0}, {18, EmitBlade2, 1, 0}, {18, EmitSpike0, 1, 1},
    {18, EmitSpike1, 1, 1}, {18, EmitSpike2, 1, 1}, {18, EmitBlastRing, 1, 1}};
// Ticks 3 to 17 spawn nothing: the emitter only waits while the pillar comes down, and blades,
// spikes and ring then start together on tick 18. The end tick has to stay behind that step.
constexpr EffectEmitterSchedule kGroundBlastSchedule{
    kGroundBlastSteps, sizeof kGroundBlastSteps / sizeof kGroundBlastSteps[0], 21};

// --- spiral column

constexpr float kWispTurn = 0.31415927f;
constexpr EffectSpriteFamily kSpiralWispFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                               .atlasId = 19,
                                               .alpha = 255,
                                               .width = {100, 0},
                                               .colour = {95, 128, 128, 255},
                                               .startFrame = EffectStartFrame::Random,
                                               .frameDelay = 1,
                                               .update = UpdateSpiralWisp};

// One tick takes the ring from 150 to 225 across. Ten ticks at 12 take 120 of its 128 alpha.
constexpr EffectSpriteMotion kSpiralRingMotion{
    .life = 10, .fade = -12, .growth = {0.5f, 0.5f, 0, 1}};
constexpr EffectSpriteFamily kSpiralRingFamily{
    .flags = kSpawnFogged | kSpawnGuardBand | kSpawnSquare | kSpawnTinted,
    .atlasId = 11,
    .width = {150, 0},
    .colour = {95, 128, 128, 128},
    .rotationMode = 4,
    .tilt = kPiOver2,
    .update = UpdateSpiralRing};

constexpr EffectSpriteMotion kSpiralBladeMotion{.life = 10, .fade = -12};
constexpr EffectSpriteFamily kSpiralBladeFamily{.flags = kSpawnFogged | kSpawnGuardBand,
                                                .atlasId = 15,
                                                .width = {50, 0},
                                                .height = {450, 0},
                                                .rotationMode = 3,
                                                .tilt = -0.2617994f,
                                                .update = UpdateSpiralBlade};

}  // namespace

// --- ground burst

void SpawnGroundBurstSequence(const Vec4& p) { SpawnGroundBurstEmitter(OnGround(p)); }

// Expects a point already on the ground, which SpawnGroundBurstSequence sees to; a direct caller
// gets the burst round whatever height it passes. The Emit functions fetch these points by index,
// so their order matters.
EffectEmitter* SpawnGroundBurstEmitter(const Vec4& g) {
  return SpawnEffectEmitter(UpdateGroundBurst, 0, Lifted(g, 30), Lifted(g, 220), g);
}
void UpdateGroundBurst(EffectEmitter* e) { RunEffectEmitterSchedule(e, kGroundBurstSchedule); }

EffectObject* SpawnBurstCloud(const Vec4& p) { return SpawnEffectSprite(kBurstCloudFamily, p); }
void UpdateBurstCloud(EffectObject* s) { UpdateEffectSprite(s, kBurstCloudMotion); }

// The throw is not of even length: x and z share the factor cos a, while y has its own angle, so
// the speed lies between 0 and about 14.1 (10 times the root of 2).
EffectObject* SpawnBurstSmoke(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kBurstSmokeFamily, p);
  // With no free record there is nothing to set up, and the random draws below are skipped as
  // well.
  if (!s) return nullptr;
  const float a = EffectRandTurn();
  const float b = EffectRandTurn();
  const float c = EffectRandHalfTurn();
  SetEffectSpriteVelocity(
      s, {10 * std::cos(a) * std::cos(b), 10 * std::sin(c), 10 * std::cos(a) * std::sin(b), 0});
  return s;
}

// Thrown out for 5 ticks, then swelling; fades in to 110 by age 11 and out to 14.
void UpdateBurstSmoke(EffectObject* s) {
  // Tested before anything moves, so age 19 is the last one shown.
  if (s->age > 19) {
    KillEffectObject(s);
    return;
  }
  // The stored velocity counts only in this first phase. The steady rise of 4 further down applies
  // in both, on top of the throw.
  if (s->age < 6) {
    const Vec4 v = GetEffectSpriteVelocity(s);
    s->centre.x += v.x;
    s->centre.y += v.y;
    s->centre.z += v.z;
  } else {
    s->scale.x += 0.0125f;
    s->scale.y += 0.0125f;
    s->scale.w += 1;
  }
  // Alpha is a byte and would wrap below zero. The eight updates of ages 12 to 19 take 96, less
  // than the 110 gained before, so the ages and steps have to be changed together.
  s->alpha = static_cast<std::uint8_t>(s->alpha + (s->age < 12 ? 10 : -12));
  s->rotation.z += 0.0015707965f;
  s->centre.y -= 4;
  ++s->age;
}

EffectObject* SpawnBurstChip(const Vec4& p) {
  EffectObject* s = SpawnDebrisChip(p);
  // Only the blend kind is replaced; the chip keeps the update and the looks that SpawnDebrisChip
  // gave it.
  if (s) s->blendKind = 1;
  return s;
}

EffectObject* SpawnBurstPuff(const Vec4& p) { return SpawnEffectSprite(kBurstPuffFamily, p); }
void UpdateBurstPuff(EffectObject* s) { UpdateEffectSprite(s, kBurstPuffMotion); }

EffectObject* SpawnBurstRing(const Vec4& p) { return SpawnEffectSprite(kBurstRingFamily, p); }
void UpdateBurstRing(EffectObject* s) { UpdateEffectSprite(s, kBurstRingMotion); }

// Point A holds the velocity, point B the puff's place.
EffectEmitter* SpawnBurstTrailEmitter(const Vec4& p) {
  // The velocity point is left empty here and filled in below, once an emitter is sure to exist.
  EffectEmitter* e = SpawnEffectEmitter(UpdateBurstTrailEmitter, 0, {}, p, {});
  if (!e) return nullptr;
  const float a = EffectRandTurn();
  const float b = EffectRandTurn();
  const float c = EffectRandHalfTurn();
  const float speed = 17 * CatalogueSpeed(1);
  // sin c - 1 lies between -2 and 0, so a trail never starts downwards. Normalising leaves the
  // direction alone, and the speed is applied afterwards.
  const Vec4 d = Vec3Normalize(
      {2 * std::cos(a) * std::cos(b), std::sin(c) - 1, 2 * std::cos(a) * std::sin(b), 0});
  SetEmitterPoint(e, 0, {d.x * speed, d.y * speed, d.z * speed, 0});
  return e;
}

void UpdateBurstTrailEmitter(EffectEmitter* e) {
  Vec4 v = GetEmitterPoint(e, 0);
  Vec4 b = GetEmitterPoint(e, 1);
  // Gravity: y grows downwards, so a trail thrown up slows, turns and falls. It is added before
  // the move, so it already counts in this tick's step.
  v.y += 0.4f;
  b.x += v.x;
  b.y += v.y;
  b.z += v.z;
  SetEmitterPoint(e, 0, v);
  SetEmitterPoint(e, 1, b);
  // Spawned at the new place and before the end is tested, so the last tick still leaves a puff
  // while the starting point itself gets none.
  SpawnBurstPuff(b);
  const int tick = GetEmitterTick(e);
  if (tick >= kBurstTrailLife)
    KillEffectObject(e);
  else
    SetEmitterTick(e, tick + 1);
}

// --- ground blast

void SpawnGroundBlastSequence(const Vec4& p) { SpawnGroundBlastEmitter(OnGround(p)); }

// Again expects a point on the ground. Blades and spikes use point 0 on the ground, flashes and
// pillar point 1 at 450 above it, and the ring point 2 just 30 up.
EffectEmitter* SpawnGroundBlastEmitter(const Vec4& g) {
  return SpawnEffectEmitter(UpdateGroundBlast, 0, g, Lifted(g, 450), Lifted(g, 30));
}
void UpdateGroundBlast(EffectEmitter* e) { RunEffectEmitterSchedule(e, kGroundBlastSchedule); }

EffectObject* SpawnBlastFlash(const Vec4& p) { return SpawnEffectSprite(kBlastFlashFamily, p); }
void UpdateBlastFlash(EffectObject* s) { UpdateEffectSprite(s, kBlastFlashMotion); }

// Zero height at the spawn: the lower corners grow down from B.
EffectObject* SpawnBlastPillar(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kBlastPillarFamily, p);
  // 100 across and flat; UpdateBlastPillar then moves corners 1 and 3 to give it its length.
  if (s) SetCorners(s, 50, 0);
  return s;
}

void UpdateBlastPillar(EffectObject* s) {
  if (s->age > 18) {
    KillEffectObject(s);
    return;
  }
  // Kept from before the shared update, which moves the age on, so that growth and fade below use
  // the age this call began with.
  const int age = s->age;
  UpdateEffectSprite(s, kFrameOnly);
  // Positive steps go down, since y grows downwards. From age 9 the pillar grows more slowly and
  // fades as well.
  const float grow = age >= 9 ? 20.0f : 50.0f;
  s->corners[1].y += grow;
  s->corners[3].y += grow;
  // Ages 9 to 18 make ten steps of 25, 250 out of 255, so the byte ends at 5 and does not wrap.
  if (age >= 9) s->alpha = static_cast<std::uint8_t>(s->alpha - 25);
}

EffectObject* SpawnBlastSpike(const Vec4& p, float yaw) {
  EffectObject* s = SpawnEffectSprite(kBlastSpikeFamily, p);
  if (!s) return nullptr;
  // Negative, so the spike points up from its base. A random fraction of 0.4 gives a height of 50
  // + 60 = 110.
  SetCorners(s, 50, -50 - 150 * EffectRandFraction());
  s->rotation.y = yaw;
  return s;
}
void UpdateBlastSpike(EffectObject* s) { UpdateEffectSprite(s, kBlastSpikeMotion); }

EffectObject* SpawnBlastBlade(const Vec4& p, float roll) {
  EffectObject* s = SpawnEffectSprite(kBlastBladeFamily, p);
  if (!s) return nullptr;
  // Wider and taller than a spike: a random fraction of 0.4 gives 200 + 60 = 260.
  SetCorners(s, 75, -200 - 150 * EffectRandFraction());
  s->rotation.y = 0.7853982f;
  // The three blades share one yaw, so this roll is what sets them apart.
  s->rotation.w = roll;
  return s;
}
void UpdateBlastBlade(EffectObject* s) { UpdateEffectSprite(s, kBlastBladeMotion); }

EffectObject* SpawnBlastRing(const Vec4& p) { return SpawnEffectSprite(kBlastRingFamily, p); }
void UpdateBlastRing(EffectObject* s) { UpdateEffectSprite(s, kBlastRingMotion); }

// --- spiral column

void SpawnSpiralColumnBurst(const Vec4& p) {
  Vec4 q = p;
  // Uses the ground below the point, so the height of p itself does not place the effect; 20 less
  // in y is just above the ground.
  q.y = GetGroundHeight(p) - 20;
  for (int i = 0; i < 5; ++i) SpawnSpiralWisp(q);
  SpawnSpiralRing(q);
  // The yaws are a quarter turn apart, and SpawnSpiralBlade moves each blade outwards along its
  // own yaw. The column is thus ten sprites from a single call; the orbit bursts come later from
  // the wisps' own updates.
  for (const float yaw : {0.0f, kPiOver2, 3.1415927f, -kPiOver2}) SpawnSpiralBlade(q, yaw);
}

// A second entry point to the same effect, so a change to the column changes both.
void SpawnChargeSpiralBurst(const Vec4& p) { SpawnSpiralColumnBurst(p); }

EffectObject* SpawnSpiralWisp(const Vec4& q) {
  EffectObject* s = SpawnEffectSprite(kSpiralWispFamily, q);
  if (!s) return nullptr;
  const float a = EffectRandTurn();
  s->work[kSpriteWordAngle].f = a;
  s->work[kSpriteWordRadius].f = 40;
  // The velocity words are free because the wisp is moved by hand, so they hold a position here.
  // UpdateSpiralWisp reads them back as one.
  SetEffectSpriteVelocity(s, q);  // the orbit's centre
  s->centre.x = q.x + 40 * std::cos(a);
  s->centre.z = q.z + 40 * std::sin(a);
  return s;
}

void UpdateSpiralWisp(EffectObject* s) {
  // The texture is set before the frame steps, so the random starting frame is shown first.
  SetEffectSpriteFrameUV(s);
  StepEffectSpriteFrame(s);
  if (s->age >= 31) {
    KillEffectObject(s);
    return;
  }
  // Pulls one edge of the sprite up while its centre keeps its height, which changes the wisp's
  // shape and not its place.
  s->corners[0].y -= 20;
  s->corners[2].y -= 20;
  const float angle = s->work[kSpriteWordAngle].f + kWispTurn;
  // The wisp spirals inwards: with pi/10 a tick it needs 20 updates for a full circle, and by then
  // the radius has gone from 40 to 20.
  const float radius = s->work[kSpriteWordRadius].f - 1;
  s->work[kSpriteWordAngle].f = angle;
  s->work[kSpriteWordRadius].f = radius;
  // Ages up to 30 allow at most 31 steps of 8, which is 248 out of 255, so the byte cannot wrap. A
  // longer life would need a smaller step.
  s->alpha = static_cast<std::uint8_t>(s->alpha - 8);
  const Vec4 o = GetEffectSpriteVelocity(s);
  s->centre.x = o.x + radius * std::cos(angle);
  s->centre.z = o.z + radius * std::sin(angle);
  // Comes after the move, so the bursts start where the wisp now is. Each wisp makes six of them,
  // 30 for a whole column, a cost to bear in mind when adding wisps.
  if (s->age == 14 || s->age == 16)
    for (int i = 0; i < 3; ++i) SpawnShrinkingOrbitBurst(s->centre);
  ++s->age;
}

EffectObject* SpawnSpiralRing(const Vec4& q) { return SpawnEffectSprite(kSpiralRingFamily, q); }
void UpdateSpiralRing(EffectObject* s) { UpdateEffectSprite(s, kSpiralRingMotion); }

EffectObject* SpawnSpiralBlade(const Vec4& q, float yaw) {
  // Turns the yaw into an angle in the x-z plane, so that the offset follows the yaw: yaw 0 moves
  // the blade 30 along z, and yaw pi/2 moves it 30 along x.
  const float a = kPiOver2 - yaw;
  const Vec4 at{q.x + 30 * std::cos(a), q.y, q.z + 30 * std::sin(a), q.w};
  EffectObject* s = SpawnEffectSprite(kSpiralBladeFamily, at);
  if (!s) return nullptr;
  // The same size as in the family, but with a negative height so that the blade stands up from
  // its foot.
  SetCorners(s, 25, -450);
  s->rotation.y = yaw;
  return s;
}
void UpdateSpiralBlade(EffectObject* s) { UpdateEffectSprite(s, kSpiralBladeMotion); }
