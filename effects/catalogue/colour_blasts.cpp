/*
 * Spawns and animates a ground-level burst, motes circling a point and glows tied to an anchor.
 * The blast's entry point takes an emitter record, then fires the opening burst; the emitter's
 * update adds more sprites by tick number until it ends itself. Spawners take a record, set its
 * shape, work words and fade step, and install an update that moves, fades and finally kills it.
 * Fade step and lifetime must fit together, because alpha is a byte and would wrap below zero.
 * Random draws share one sequence, so their order and number affect whatever is drawn later.
 */
#include "effects/catalogue/colour_blasts.h"

#include <cmath>

#include "battle/stage/collision_queries.h"
#include "core/random_numbers.h"
#include "effects/core/effect_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_ribbons.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"

namespace {

constexpr int kWordStep = 0;
constexpr int kWordRadius = 1;
constexpr int kWordAngle = 2;
constexpr int kWordOrbit = 4;  // 4..7
// Shares word 1 with the spiral radius; a mote never runs the spiral update, so the two uses do
// not meet.
constexpr int kWordMoteAngle = 1;
constexpr float kFlat = 1.5707963f;

// Rows are indexed by variant, and the last one also serves out-of-range variants. Columns follow
// the member order of ColourBlastColours.
constexpr ColourBlastColours kVariantColours[4] = {
    {{55, 44, 128}, {64, 0, 32}, {68, 128, 128}, {92, 110, 128}, {92, 110, 128}, {64, 55, 128}},
    {{128, 64, 64}, {0, 0, 255}, {128, 101, 101}, {128, 92, 92}, {128, 103, 88}, {128, 64, 64}},
    {{45, 128, 100}, {0, 0, 255}, {64, 128, 128}, {88, 128, 128}, {88, 128, 128}, {55, 128, 104}},
    {{128, 117, 89}, {0, 0, 255}, {64, 128, 128}, {95, 128, 122}, {88, 111, 128}, {128, 117, 92}},
};
constexpr BlastColour kColumnColour{0, 128, 128};
constexpr BlastColour kBladeColour{128, 127, 63};

// The origin moved by d along the yaw's direction in x-z.
Vec4 AtYaw(const Vec4& p, float yaw, float d) {
  // Yaw 0 moves the point along +z and yaw pi / 2 along +x.
  return {p.x + d * std::cos(kPi / 2 - yaw), p.y, p.z + d * std::sin(kPi / 2 - yaw), p.w};
}

// The base edge lies at local y 0, so the sprite stands on its centre instead of being centred on
// it. Up is negative y, so callers pass a negative h.
void SetCorners(EffectObject* s, float w, float h) {
  s->corners[0] = {-w, 0, 0, 1};
  s->corners[1] = {-w, h, 0, 1};
  s->corners[2] = {w, 0, 0, 1};
  s->corners[3] = {w, h, 0, 1};
}

// A pool-2 sprite, fogged, tinted (c, a), frame `frame` (its first when negative).
EffectObject* BlastSprite(const Vec4& centre, float width, float height, int atlasId, BlastColour c,
                          int a, int randomFrameFrom = -1, int frames = 0) {
  // The record is taken before the frame is drawn, so a full pool also leaves that random number
  // undrawn. A call with 8, 8 picks a frame from 8 to 15, and the pick has to precede the UV
  // setup.
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, centre, width, height, atlasId, a);
  ShowEffectSprite(s);
  if (randomFrameFrom >= 0)
    s->frame = static_cast<std::uint8_t>(randomFrameFrom + EffectRandChoice(frames));
  SetEffectSpriteFrameUV(s);
  SetEffectSpriteColor(s, c.r, c.g, c.b, a);
  return s;
}

// A blade-like sprite standing at yaw: rotation mode 3 with its own lean, guard-band tested.
void Stand(EffectObject* s, float lean, float yaw, int mode) {
  // The lean turns about x and the yaw about y. Blades and columns pass mode 3, the swinging panel
  // passes 4.
  s->rotation.x = lean;
  s->rotation.y = yaw;
  s->rotationMode = static_cast<std::uint8_t>(mode);
  s->flags |= kEffectGuardBandTest;
}

void Kill(EffectObject* s) { KillEffectObject(s); }

int Step(const EffectObject* s) { return GetEffectAlphaStep(s); }
// Nothing here stops at zero: the caller's age limit must end the sprite before the steps add up
// to more than the starting alpha.
void FadeByStep(EffectObject* s) { s->alpha = static_cast<std::uint8_t>(s->alpha - Step(s)); }

// --- spiral sprites: orbit centre, radius and angle in the work area.
Vec4 OrbitCentre(const EffectObject* s) {
  const EffectWord* w = &s->work[kWordOrbit];
  return {w[0].f, w[1].f, w[2].f, w[3].f};
}
void SetOrbitCentre(EffectObject* s, const Vec4& c) {
  EffectWord* w = &s->work[kWordOrbit];
  w[0].f = c.x;
  w[1].f = c.y;
  w[2].f = c.z;
  w[3].f = c.w;
}
// The position is rebuilt from the stored centre, radius and angle, so changes to those three
// words show up only after this call.
void PlaceOnSpiral(EffectObject* s) {
  const Vec4 c = OrbitCentre(s);
  const float r = s->work[kWordRadius].f;
  const float angle = s->work[kWordAngle].f;
  s->centre = {c.x + r * std::cos(angle), c.y, c.z + r * std::sin(angle), c.w};
}
EffectObject* OnSpiral(EffectObject* s, const Vec4& p, float radius, float angle, float lift,
                       int step, EffectObjectUpdate update) {
  // Accepts the null of a full pool, which lets callers pass the result of BlastSprite straight
  // in.
  if (!s) return nullptr;
  SetOrbitCentre(s, {p.x, p.y + lift, p.z, p.w});
  s->work[kWordRadius].f = radius;
  s->work[kWordAngle].f = angle;
  SetEffectAlphaStep(s, step);
  // Placed at once, so the sprite starts on its circle and not at p.
  PlaceOnSpiral(s);
  s->draw = DrawEffectSpriteBillboard;
  s->update = update;
  return s;
}
// Starting from age 0 this moves the sprite 21 times. The radius loses 126 in all, so one that
// starts at 100 passes through zero and ends at -26, on the opposite side of the axis. With a rise
// of 6 the orbit climbs 126, with 18 it climbs 378.
void SpiralStep(EffectObject* s, float rise, float turn) {
  if (s->age > 20) {
    Kill(s);
    return;
  }
  FadeByStep(s);
  Vec4 c = OrbitCentre(s);
  c.y -= rise;
  SetOrbitCentre(s, c);
  s->work[kWordRadius].f -= 6;
  s->work[kWordAngle].f = WrapAngleToPi(s->work[kWordAngle].f + turn);
  PlaceOnSpiral(s);
  ++s->age;
}

// The sparkles' colour, its two fractions drawn before the record is taken.
BlastColour SparkleColour() {
  // Red comes out between 64 and 92 and green between 81 and 117, with blue fixed.
  const float f1 = EffectRandFraction();
  const float f2 = EffectRandFraction();
  return {static_cast<std::uint8_t>(static_cast<int>((0.7f + 0.3f * f1) * 92)),
          static_cast<std::uint8_t>(static_cast<int>((0.7f + 0.3f * f2) * 117)), 128};
}

// The lives of 3 and 20 match the steps stored at spawn, alpha / 3 and alpha / 20; change them
// together.
constexpr EffectSpriteMotion kFlickerColumnMotion{
    .life = 3, .animate = true, .uvFirst = true, .fadeFromWork = true};
constexpr EffectSpriteMotion kFlatFlashMotion{.life = 20, .fadeFromWork = true};

}  // namespace

const ColourBlastColours& GetColourBlastColours(int variant) {
  return kVariantColours[variant >= 0 && variant <= 2 ? variant : 3];
}

// --- entry points

EffectEmitter* SpawnColourBlastEmitter(int variant, const Vec4& p) {
  Vec4 a = p;
  // The height of p is replaced by that of the ground, so a blast set off in the air still opens
  // at ground level.
  a.y = GetGroundHeight(p) - 30;
  // Kept as the game has it: with no emitter record free the opening burst is skipped too.
  EffectEmitter* e = SpawnEffectEmitter(UpdateColourBlastEmitter, variant, a, a, a);
  if (!e) return nullptr;
  SpawnColourBlastBurst(a, variant);
  return e;
}

void SpawnActionColourBlast(const Vec4& p, int variant) { SpawnColourBlastEmitter(variant, p); }
void SpawnGroundBlast(const Vec4& p) { SpawnColourBlastEmitter(3, p); }

void SpawnOrbitMoteChance(const Vec4& p) {
  // Nine times in ten a mote appears; the angle is drawn only in that case.
  if (EffectRandFraction() <= 0.9f) SpawnOrbitMote(p, EffectRandTurn(), 128);
}

EffectEmitter* SpawnAnchorGlowEmitter(int anchor, const Vec4& p) {
  // Kept as the game has it: a stale anchor is not even refreshed.
  if (IsEffectAnchorStale(anchor)) return nullptr;
  UpdateEffectAnchor(anchor, p);
  // The anchor travels in the emitter's variant field, where UpdateAnchorGlowEmitter reads it
  // back.
  return SpawnEffectEmitter(UpdateAnchorGlowEmitter, anchor, p, p, p);
}

void SpawnAnchoredFireJetWhite(int anchor, const Vec4& p, const Vec4& direction) {
  // The anchor is moved to p before the jet that refers to it is spawned.
  UpdateEffectAnchor(anchor, p);
  SpawnAnchoredFireJet(anchor, p, direction, 5, 20, 240, 255, 255, true);
}

void SpawnAnchoredFireJetMagenta(int anchor, const Vec4& p, const Vec4& direction) {
  UpdateEffectAnchor(anchor, p);
  SpawnAnchoredFireJet(anchor, p, direction, 5, 20, 255, 16, 255, true);
}

// --- the opening burst and its emitter

void SpawnColourBlastBurst(const Vec4& a, int variant) {
  const ColourBlastColours& c = GetColourBlastColours(variant);
  // 180, 60 and -60 degrees: three blades spaced evenly round the circle.
  for (float yaw : {3.1415927f, 1.0471976f, -1.0471976f})
    SpawnLeaningBlade(a, yaw, kBladeColour, 64);
  // The locals fix the order of the three draws, which function arguments would leave open. The
  // lift runs from -10 to -210, that is, upward.
  auto sparkle = [&] {
    const float radius = 100 + 20 * EffectRandFraction();
    const float angle = EffectRandTurn();
    const float lift = -10 - 200 * EffectRandFraction();
    SpawnSpiralSparkle(a, radius, angle, lift);
  };
  // Split screen gets a thinner burst: 2 columns for 4, 6 panels for 10, 10 sparkles for 25, 3
  // discs for 5, and no thin blades.
  if (IsEffectSplitScreen()) {
    SpawnBlastColumn(a, 0, kColumnColour, 64);
    SpawnBlastColumn(a, 3.1415927f, kColumnColour, 64);
    // Yaws 0, 60 and 120 degrees, then their mirror images, so two panels share yaw 0. The full
    // burst does the same in steps of 36 degrees.
    for (int i = 0; i < 3; ++i)
      SpawnSwingingPanel(a, static_cast<float>(i) * 1.0471976f, c.panel, 128);
    for (int i = 0; i < 3; ++i)
      SpawnSwingingPanel(a, static_cast<float>(i) * -1.0471976f, c.panel, 128);
    for (int i = 0; i < 10; ++i) sparkle();
    for (int i = 0; i < 3; ++i) SpawnTiltedDisc(a);
  } else {
    // The bound is drawn anew before each blade: 5, 6 or 7 blades.
    for (int i = 0; i < 5 + EffectRandChoice(3); ++i)
      SpawnThinLeaningBlade(a, WrapAngleToPi(EffectRandTurn()), c.thinBlade, 64);
    for (float yaw : {0.0f, 1.5707963f, -1.5707963f, 3.1415927f})
      SpawnBlastColumn(a, yaw, kColumnColour, 64);
    for (int i = 0; i < 5; ++i)
      SpawnSwingingPanel(a, static_cast<float>(i) * 0.62831855f, c.panel, 128);
    for (int i = 0; i < 5; ++i)
      SpawnSwingingPanel(a, static_cast<float>(i) * -0.62831855f, c.panel, 128);
    for (int i = 0; i < 25; ++i) sparkle();
    for (int i = 0; i < 5; ++i) SpawnTiltedDisc(a);
    // With the column spawned below, variants 0 to 2 get three flicker columns here and the gold
    // one gets a single column.
    if (variant >= 0 && variant <= 2)
      for (int i = 0; i < 2; ++i)
        SpawnFlickerColumn(a, WrapAngleToPi(EffectRandTurn()), c.flickerColumn, 128);
  }
  SpawnFlickerColumn(a, WrapAngleToPi(EffectRandTurn()), c.flickerColumn, 128);
  SpawnFlatFlash(128, a, c.flatFlash);
  SpawnFlatRing(128, a, c.flatRing);
}

void UpdateColourBlastEmitter(EffectEmitter* e) {
  const int t = GetEmitterTick(e);
  if (t > 30) {
    KillEffectObject(e);
    return;
  }
  const int variant = GetEmitterVariant(e);
  const Vec4 a = GetEmitterPoint(e, 0);
  // Ticks up to 5 add three columns each, and ticks 5 to 11 add spiral sprites, so tick 5 does
  // both. From 12 to 30 the emitter merely counts.
  if (t < 6)
    for (int i = 0; i < 3; ++i)
      SpawnFlickerColumn(a, WrapAngleToPi(EffectRandTurn()),
                         GetColourBlastColours(variant).flickerColumn, 128);
  if (t >= 5 && t <= 11) {
    SpawnRandomSpiralSpark(a);
    if (EffectRandFraction() > 0.35f) SpawnSpiralRayPair(a, variant);
  }
  SetEmitterTick(e, t + 1);
}

// --- blast sprites

EffectObject* SpawnLeaningBlade(const Vec4& p, float yaw, BlastColour c, int a) {
  const float w = 50 + 25 * EffectRandFraction();
  // The size is drawn before a record is sought, so these draws happen even when the pool is full.
  // A fraction of 0.4 gives h = -200, a blade reaching 200 upward, and -h hands the sprite a
  // positive height.
  const float h = -500 * EffectRandFraction();
  EffectObject* s = BlastSprite(AtYaw(p, yaw, 30), 2 * w, -h, 15, c, a);
  if (!s) return nullptr;
  SetCorners(s, w, h);
  Stand(s, -0.6108653f, yaw, 3);
  s->update = FadeBladeBy5;
  return s;
}

EffectObject* SpawnThinLeaningBlade(const Vec4& p, float yaw, BlastColour c, int a) {
  const float w = 10 + 7.5f * EffectRandFraction();
  const float h = 0.5f - 500 * EffectRandFraction();
  EffectObject* s = BlastSprite(AtYaw(p, yaw, 30), 2 * w, -h, 15, c, a);
  if (!s) return nullptr;
  SetCorners(s, w, h);
  Stand(s, -0.5235988f, yaw, 3);
  s->update = FadeBladeBy5;
  return s;
}

EffectObject* SpawnSwingingPanel(const Vec4& p, float yaw, BlastColour c, int a) {
  EffectObject* s = BlastSprite(AtYaw(p, yaw, 30), 200, 500, 19, c, a, 8, 8);
  if (!s) return nullptr;
  SetCorners(s, 100, -500);
  Stand(s, -0.6981317f, yaw, 4);
  // Drawn after the null check, unlike the blades' sizes: a full pool leaves this number in the
  // sequence.
  const float k = 1 + 0.5f * EffectRandFraction();
  s->scale = {k, k, 1, 1};
  s->update = UpdateSwingingPanel;
  return s;
}

EffectObject* SpawnBlastColumn(const Vec4& p, float yaw, BlastColour c, int a) {
  Vec4 at = AtYaw(p, yaw, 15);
  // Positive y is down, so this undoes the 30 by which the emitter raised the blast and puts the
  // column's foot at ground height.
  at.y += 30;
  EffectObject* s = BlastSprite(at, 80, 400, 25, c, a);
  if (!s) return nullptr;
  SetCorners(s, 40, -400);
  Stand(s, -0.2617994f, yaw, 3);
  s->update = FadeBladeBy5;
  return s;
}

EffectObject* SpawnFlickerColumn(const Vec4& p, float yaw, BlastColour c, int a) {
  Vec4 at = AtYaw(p, yaw, 70);
  at.y -= 20;
  EffectObject* s = BlastSprite(at, 80, 300, 16, c, a, 0, 4);
  if (!s) return nullptr;
  SetCorners(s, 40, -300);
  Stand(s, -0.9599311f, yaw, 3);
  // An alpha of 128 gives a step of 42, and three steps take off 126, just short of wrapping.
  SetEffectAlphaStep(s, a / 3);
  s->frameDelay = 1;
  s->update = UpdateFlickerColumn;
  return s;
}

EffectObject* SpawnTiltedDisc(const Vec4& p) {
  Vec4 at = p;
  at.y -= EffectRandFraction() * 200;
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, at, 300, 300, 20, 128);
  ShowEffectSprite(s);
  SetEffectSpriteFrameUV(s);
  // Between 85.5 and 94.5 degrees, so a disc tips at most 4.5 degrees either way from lying flat.
  s->rotation.x = 1.4922565f + EffectRandFraction() * 0.15707964f;
  s->rotation.z = EffectRandFraction() * 2 * kPi;
  s->rotationMode = 4;
  s->flags |= kEffectGuardBandTest;
  SetEffectAlphaStep(s, 12);
  s->update = FadeAndGrowTwice;
  return s;
}

EffectObject* SpawnFlatFlash(int a, const Vec4& p, BlastColour c) {
  EffectObject* s = BlastSprite(p, 500, 500, 10, c, a);
  if (!s) return nullptr;
  s->rotation.x = kFlat;
  s->rotationMode = 4;
  // Integer division: 128 gives 6, while an alpha below 20 would give 0 and no fade.
  SetEffectAlphaStep(s, a / 20);
  s->update = UpdateFlatFlash;
  return s;
}

EffectObject* SpawnFlatRing(int a, const Vec4& p, BlastColour c) {
  EffectObject* s = BlastSprite(p, 500, 500, 11, c, a);
  if (!s) return nullptr;
  s->rotation.x = kFlat;
  s->rotationMode = 4;
  s->flags |= kEffectGuardBandTest;
  // 128 gives a step of 12. FadeAndGrowTwice applies it six times from age 0, so the ring goes at
  // alpha 56 and is not faded out fully.
  SetEffectAlphaStep(s, a / 10);
  s->update = FadeAndGrowTwice;
  return s;
}

EffectObject* SpawnSpiralSparkle(const Vec4& p, float radius, float angle, float lift) {
  const BlastColour c = SparkleColour();
  // The step is 6, and 21 spiral moves take 126 from the 128.
  return OnSpiral(BlastSprite(p, 120, 120, 3, c, 128), p, radius, angle, lift, 128 / 20,
                  UpdateSpiralSparkle);
}

EffectObject* SpawnRisingSpiralSpark(const Vec4& p, float radius, float angle, float lift) {
  const BlastColour c = SparkleColour();
  return OnSpiral(BlastSprite(p, 25, 50, 3, c, 128), p, radius, angle, lift, 128 / 20,
                  UpdateFastSpiral);
}

EffectObject* SpawnSpiralRay(const Vec4& p, float radius, float angle) {
  // Step 3 over 21 moves takes 63 from the 64, so a larger step would wrap the alpha.
  return OnSpiral(BlastSprite(p, 5, 500, 25, {128, 128, 128}, 64), p, radius, angle, 0, 3,
                  UpdateFastSpiral);
}

EffectObject* SpawnSpiralFlame(const Vec4& p, float radius, float angle, BlastColour c, int a) {
  // An alpha of 32 gives a step of 1, so the flame still has 11 left when its age ends it.
  return OnSpiral(BlastSprite(p, 200, 300, 19, c, a, 8, 8), p, radius, angle, 0, a / 20,
                  UpdateFastSpiral);
}

void SpawnRandomSpiralSpark(const Vec4& p) {
  const float radius = 100 - 20 * EffectRandFraction();
  const float angle = EffectRandTurn();
  const float lift = -10 - 100 * EffectRandFraction();
  SpawnRisingSpiralSpark(p, radius, angle, lift);
}

void SpawnSpiralRayPair(const Vec4& p, int variant) {
  const float r = 100 + 20 * EffectRandFraction();
  const float t = EffectRandTurn();
  // Ray and flame share radius, angle, lift and update, which keeps them together all the way
  // along the spiral.
  SpawnSpiralRay(p, r, t);
  SpawnSpiralFlame(p, r, t, GetColourBlastColours(variant).spiralFlame, 32);
}

// --- orbit motes and anchored glows

EffectObject* SpawnOrbitMote(const Vec4& p, float angle, int alpha) {
  EffectObject* s = AllocEffectObject(kEffectPoolSorted);
  if (!s) return nullptr;
  InitEffectSprite(s, p, 24, 24, 30, alpha);
  ShowEffectSprite(s);
  SetEffectSpriteFrameUV(s);
  s->work[kWordMoteAngle].f = angle;
  // The velocity field holds the fixed point the mote circles, not a speed. UpdateOrbitMote reads
  // it that way, so an update that applies velocity must not be installed here.
  SetEffectSpriteVelocity(s, p);
  s->update = UpdateOrbitMote;
  return s;
}

EffectObject* SpawnAnchorShrinkGlow(int anchor) {
  Vec4 at{};
  GetEffectAnchor(anchor, &at);
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  // Starts at alpha 0, since its update brightens it by 4 a call, up to 44 after eleven calls from
  // age 0.
  InitEffectSprite(s, at, 300, 200, 11, 0);
  ShowEffectSprite(s);
  SetEffectSpriteFrameUV(s);
  s->rotation.z = EffectRandFraction() * kPi;
  // Stored as 16 bits, and the update applies the same mask when it reads the anchor back.
  s->work[kSpriteWordAnchor].u = static_cast<std::uint32_t>(anchor) & 0xFFFF;
  s->update = UpdateAnchorShrinkGlow;
  return s;
}

void UpdateAnchorGlowEmitter(EffectEmitter* e) {
  // No end of its own: it lives as long as the owner keeps the anchor fresh.
  const int anchor = GetEmitterVariant(e);
  if (IsEffectAnchorStale(anchor)) {
    KillEffectObject(e);
    return;
  }
  SpawnAnchorShrinkGlow(anchor);
  // One tick in four on average adds the swarm. Split screen is tested first, so there the random
  // number is not drawn at all.
  if (!IsEffectSplitScreen() && EffectRandFraction() > 0.75f)
    SpawnAnchoredSparkSwarm(anchor, 8, 1, 0.1f, 2, 12, 150, 0.6f);
  SetEmitterTick(e, GetEmitterTick(e) + 1);
}

// --- updates

void FadeBladeBy5(EffectObject* s) {
  // Testing before subtracting keeps the byte from wrapping. From 64 the blade fades twelve times
  // to 4 and dies on the thirteenth call; the age limit matters only for starting alphas above
  // 110.
  if (s->alpha <= 5) {
    Kill(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - 5);
  if (s->age > 20) {
    Kill(s);
    return;
  }
  ++s->age;
}

void FadeAndGrowTwice(EffectObject* s) {
  if (s->age > 10) {
    Kill(s);
    return;
  }
  FadeByStep(s);
  s->scale.x += 0.16666f;
  s->scale.y += 0.16666f;
  s->scale.w += 1;
  // Age goes up by two, so the limit of 10 allows six updates, at ages 0 to 10, which add about 1
  // to the x and y scale.
  s->age = static_cast<std::uint16_t>(s->age + 2);
}

void UpdateSwingingPanel(EffectObject* s) {
  // From alpha 128 there are twelve moves before this ends it: the panel rises 120 and swings 48
  // degrees, from a lean of -40 to about +8.
  if (s->alpha <= 10) {
    Kill(s);
    return;
  }
  s->rotation.x += 0.06981318f;
  s->alpha = static_cast<std::uint8_t>(s->alpha - 10);
  s->centre.y -= 10;
  ++s->age;
}

void UpdateFlickerColumn(EffectObject* s) { UpdateEffectSprite(s, kFlickerColumnMotion); }
void UpdateFlatFlash(EffectObject* s) { UpdateEffectSprite(s, kFlatFlashMotion); }
void UpdateSpiralSparkle(EffectObject* s) { SpiralStep(s, 6, 0.15707964f); }
void UpdateFastSpiral(EffectObject* s) { SpiralStep(s, 18, 0.31415927f); }

void UpdateOrbitMote(EffectObject* s) {
  const Vec4 p = GetEffectSpriteVelocity(s);
  const float angle = s->work[kWordMoteAngle].f;
  // A circle of radius 25, held 25 above the stored point; the angle then steps back by 6 degrees.
  s->centre = {p.x + 25 * std::cos(angle), p.y - 25, p.z + 25 * std::sin(angle), 1};
  s->work[kWordMoteAngle].f = WrapAngleToPi(angle - 0.10471976f);
  // A mote spawned at 128 is down to 8 after twelve updates and ends here on the thirteenth,
  // before the age limit below is reached.
  if (s->alpha < 11) {
    s->alpha = 0;
    Kill(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - 10);
  if (s->age > 12) {
    Kill(s);
    return;
  }
  ++s->age;
}

void UpdateAnchorShrinkGlow(EffectObject* s) {
  const int anchor = static_cast<int>(s->work[kSpriteWordAnchor].u & 0xFFFF);
  // Staleness is tested before the anchor is read, so a glow whose owner stops refreshing the
  // anchor ends early.
  if (IsEffectAnchorStale(anchor) || s->age > 10) {
    Kill(s);
    return;
  }
  // Copied again on each update, which is what makes the glow follow the anchor.
  GetEffectAnchor(anchor, &s->centre);
  s->alpha = static_cast<std::uint8_t>(s->alpha + 4);
  s->scale.x -= 0.1f;
  s->scale.y -= 0.1f;
  s->scale.z -= 0.1f;
  ++s->age;
}
