/*
 * Runs the aura around a model, along with rings and spirals of sprites that circle a point.
 * SpawnModelAura ties an emitter to an anchor; on each tick RunModelAura reads the anchor and
 * spawns puffs, ground rings, fence panels and the entry that g_ModelAuraEffects holds for the
 * model id. Orbit sprites go through SpawnOrbit, which stores centre, radius and angle in the
 * sprite's work words, and StepOrbit then moves them from those words alone, so they stay around
 * the point where they were spawned. The anchor's owner has to keep refreshing it, or the aura
 * ends early. Split screen spawns fewer sprites.
 */
#include "effects/catalogue/orbit_auras.h"

#include <cmath>
#include <cstdint>

#include "effects/catalogue/anchored_glows.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/screen_copy.h"

namespace {

// Stored in the light word when no light could be had, so that RunModelAura knows there is nothing
// to fade out.
constexpr std::uint32_t kNoLight = 0xFFFF;
// Work words of an orbit sprite: radius, angle, then the base point in words 4 to 7. Fence panels
// use words 1 and 2 for other values, so the two kinds cannot swap update functions.
constexpr int kWordRadius = 1;
constexpr int kWordAngle = 2;
constexpr int kWordBase = 4;

// --- orbit placement

Vec4 OrbitBase(const EffectObject* s) {
  const EffectWord* w = &s->work[kWordBase];
  return {w[0].f, w[1].f, w[2].f, w[3].f};
}

// Works the centre out afresh from the stored words, on a level circle where angle 0 points along
// +x. Anything written straight to the centre is lost at the next step; to move the sprite, change
// the base words.
void PlaceOnOrbit(EffectObject* s) {
  const Vec4 b = OrbitBase(s);
  const float r = s->work[kWordRadius].f;
  const float a = s->work[kWordAngle].f;
  s->centre = {b.x + r * std::cos(a), b.y, b.z + r * std::sin(a), b.w};
}

// The height offset goes into the stored base, which StepOrbit later raises. The sprite is placed
// at once, so it is on its orbit before its first update.
void SetOrbit(EffectObject* s, const Vec4& p, float r, float angle, float dy) {
  EffectWord* w = &s->work[kWordBase];
  w[0].f = p.x;
  w[1].f = p.y + dy;
  w[2].f = p.z;
  w[3].f = p.w;
  s->work[kWordRadius].f = r;
  s->work[kWordAngle].f = angle;
  PlaceOnOrbit(s);
}

// Per-step figures for StepOrbit. Up is negative y, so a negative dy rises. A sprite still moves
// at the age equal to life and is killed at the next one.
struct OrbitMotion {
  std::uint16_t life;
  int fadeAfter;  // alpha falls once age is above it (-1: every step)
  int fade;       // 0: by the sprite's own step
  float spin;
  float dy, dr, dAngle;
  bool shrinks = false;  // r - 6 while r > 6, in place of dr
};

// Fading runs from age 21 to 40, twenty steps, which is why the spawners pass alpha / 20 as the
// sprite's step: 128 gives 6, and 20 * 6 = 120 leaves 8. The fast and unspun variants keep the
// same timing.
constexpr OrbitMotion kOrbitRise{40, 20, 0, kPi / 64, -3, 3, kPi / 50};
constexpr OrbitMotion kOrbitRiseFast{40, 20, 0, kPi / 64, -5.5f, 3, -kPi / 500};
constexpr OrbitMotion kOrbitRiseNoSpin{40, 20, 0, 0, -3, 3, kPi / 50};
constexpr OrbitMotion kOrbitRiseFastNoSpin{40, 20, 0, 0, -5.5f, 3, -kPi / 500};
constexpr OrbitMotion kOrbitTurn{16, -1, 0, 0, 0, 0, -kPi / 50};
// A start radius of 60 reaches 6 in nine steps and stays there. The radius never gets to zero,
// because the last cut starts from above 6.
constexpr OrbitMotion kShrinkingOrbit{20, -1, 0, kPi / 64, -12, 0, kPi / 50, true};
// Both spiral fades fit their starting alpha: the spark loses 12 at ages 21 to 30, 120 of 128, and
// the glow 1 at ages 16 to 30, 15 of 16.
constexpr OrbitMotion kSpiralSpark{30, 20, 12, kPi / 64, -2, 6, kPi / 100};
constexpr OrbitMotion kSpiralGlow{30, 15, 1, kPi / 64, -2, 6, kPi / 100};

// Kills the sprite once it is past its life; otherwise fades, spins and moves it. The alpha is not
// clamped and wraps below zero, so the fade times the number of fading steps must not exceed the
// starting alpha.
void StepOrbit(EffectObject* s, const OrbitMotion& m) {
  if (s->age > m.life) {
    KillEffectObject(s);
    return;
  }
  if (static_cast<int>(s->age) > m.fadeAfter) {
    // A fade of 0 in the motion means the step stored at spawn, which lets one motion serve
    // sprites of different alpha.
    const int fade = m.fade != 0 ? m.fade : GetEffectAlphaStep(s);
    s->alpha = static_cast<std::uint8_t>(s->alpha - fade);
  }
  if (m.spin != 0) s->rotation.z = WrapAngleToPi(s->rotation.z + m.spin);
  s->work[kWordBase + 1].f += m.dy;
  if (m.shrinks) {
    if (s->work[kWordRadius].f > 6) s->work[kWordRadius].f -= 6;
  } else {
    s->work[kWordRadius].f += m.dr;
  }
  s->work[kWordAngle].f = WrapAngleToPi(s->work[kWordAngle].f + m.dAngle);
  PlaceOnOrbit(s);
  ++s->age;
}

// --- orbit sprite looks

enum class OrbitSpin : std::uint8_t { None, Random, Tilted };

// Filled by position in the spawners below, so a new field belongs at the end, with a default.
struct OrbitLook {
  int atlasId;
  float size;
  int colour[4];  // R, G, B, A; A is the alpha too
  int step;
  EffectObjectUpdate update;
  bool randomFrame = false;
  OrbitSpin spin = OrbitSpin::None;
  bool billboard = false;
  std::uint8_t blendKind = 1;
};

// Returns null when the pool is full. Random frame and roll are drawn after the slot is taken, so
// a failed spawn does not use up those numbers. SetOrbit has to follow InitEffectSprite, since it
// replaces the centre p given there with the place on the orbit.
EffectObject* SpawnOrbit(const OrbitLook& look, const Vec4& p, float r, float angle, float dy) {
  EffectObject* s = AllocEffectObject(2);
  if (!s) return nullptr;
  InitEffectSprite(s, p, look.size, look.size, look.atlasId, look.colour[3]);
  ShowEffectSprite(s);
  if (look.randomFrame) {
    s->frame = static_cast<std::uint8_t>(EffectRandFrame(s));
    // The frame has just changed, so the texture coordinates must be set again to match it.
    SetEffectSpriteFrameUV(s);
  }
  SetEffectSpriteColor(s, look.colour[0], look.colour[1], look.colour[2], look.colour[3]);
  switch (look.spin) {
    case OrbitSpin::None:
      break;
    case OrbitSpin::Random:
      s->rotation.z = EffectRandTurn();
      break;
    case OrbitSpin::Tilted:
      // For a fraction from 0 to 1 the roll runs from -0.2 to about -0.83 radians, so these
      // sprites lean to the same side by varying amounts.
      s->rotation.z = -0.2f - EffectRandFraction() * kPi / 5;
      break;
  }
  s->blendKind = look.blendKind;
  if (look.billboard) s->draw = DrawEffectSpriteBillboard;
  SetEffectAlphaStep(s, look.step);
  SetOrbit(s, p, r, angle, dy);
  s->update = look.update;
  return s;
}

OrbitLook ColouredLook(int atlasId, int red, int green, int blue, int alpha, float size, int step,
                       EffectObjectUpdate update, OrbitSpin spin) {
  return {atlasId, size, {red, green, blue, alpha}, step, update, false, spin};
}

// Varies red from 65 to 93 and green from 89 to 128 under a fixed blue of 128, so sparkles range
// from deeper to paler blue.
OrbitLook SparkleLook(EffectObjectUpdate update) {
  // Both fractions are drawn before the slot is taken.
  const float f1 = EffectRandFraction();
  const float f2 = EffectRandFraction();
  return {3,
          30,
          {static_cast<int>((0.7f + 0.3f * f1) * 93), static_cast<int>((0.7f + 0.3f * f2) * 128),
           128, 64},
          2,
          update,
          false,
          OrbitSpin::None,
          true};
}

// --- aura pieces

constexpr EffectSpriteFamily kAuraPuffFamily{.flags = kSpawnFogged | kSpawnSquare,
                                             .atlasId = 14,
                                             .alpha = 32,
                                             .width = {200, 0},
                                             .jitter = 15,
                                             .startFrame = EffectStartFrame::Random,
                                             .update = UpdateAuraPuff,
                                             .raise = {50, 0}};
// Fades are negative here, unlike in OrbitMotion, where StepOrbit subtracts them. Life times fade
// stays within the tinted puffs' alpha of 32: 3 * 10 = 30, and 9 * 3 = 27 for the long one.
constexpr EffectSpriteMotion kAuraPuffMotion{.life = 3, .fade = -10, .rise = -2.5f};
constexpr EffectSpriteMotion kAuraPuffLongMotion{.life = 9, .fade = -3, .rise = -10};

constexpr EffectSpriteFamily kAuraGroundRingFamily{
    .flags = kSpawnFogged | kSpawnSquare | kSpawnGuardBand,
    .atlasId = 7,
    .width = {30, 0},
    .rotationMode = 4,
    .tilt = kPi / 2,
    .update = UpdateAuraGroundRing};
// Over its life the ring loses 20 * 6 = 120 alpha. That fits the 128 which SpawnAuraGroundRing
// sets, but would not fit the tint's 32.
constexpr EffectSpriteMotion kAuraGroundRingMotion{
    .life = 20, .fade = -6, .growth = {1.5f, 1.5f, 0, 0}};

// Sixty steps of 0.0116 on top of the 0.3 scale from SpawnGroundDisc come to about 1, the full 800
// units, while the alpha loses 60 of its 64.
constexpr EffectSpriteMotion kGroundDiscMotion{
    .life = 60, .fade = -1, .growth = {0.0116f, 0.0116f, 0, 0}};

// --- the aura emitter's words (the anchor is its variant)
constexpr int kAuraColour = kEmitterWordKind;
// The aura keeps its own values in the emitter's general words, so code that uses those words for
// their usual purpose must not run on this emitter.
constexpr int kAuraModel = kEmitterWordModel;
constexpr int kAuraCounter = kEmitterWordCount;
// The model's entry runs 16 times on tick 52 and once on each of ticks 53 to 87, 51 calls in all.
// The aura itself goes on through tick 108.
constexpr int kAuraEffectsFrom = 52;
constexpr int kAuraEffectsUntil = 88;
constexpr int kAuraLastTick = 108;

Vec4 AuraCentre(int anchor) {
  Vec4 q{};
  GetEffectAnchor(anchor, &q);
  // Positive y is down, so the aura is centred 80 below the anchor.
  q.y += 80;
  return q;
}

// One tick of the aura, shared by the full and split updates. A stale anchor and the end of the
// run take the same way out: fade the light, raise a last fence and kill the emitter. Sprites
// already spawned live on by themselves.
void RunModelAura(EffectEmitter* e, bool split) {
  const int anchor = GetEmitterVariant(e);
  const int t = GetEmitterTick(e);
  // Read before the end check, because the closing fence needs the centre too.
  const Vec4 q = AuraCentre(anchor);
  const std::uint32_t light = e->work[kEmitterWordLight].u;
  if (IsEffectAnchorStale(anchor) || t > kAuraLastTick) {
    // The handle is kept in this emitter's word, so the light has to be let go before the emitter
    // is killed.
    if (light != kNoLight) FadeOutPointLight(static_cast<int>(light));
    SpawnAuraFence(q, -20, 0.1f);
    KillEffectObject(e);
    return;
  }
  const int colour = e->work[kAuraColour].i;
  const int model = e->work[kAuraModel].i;
  // A reference, so counting and resetting write straight to the emitter's word.
  int& c = e->work[kAuraCounter].i;
  // Counting starts on tick 44 and reaches 5 on tick 48, so the pulse below comes on ticks 48, 53,
  // 58 and so on up to 108.
  if (t > 43) ++c;
  if (c >= 5) {
    if (EffectRandFraction() < (split ? 0.85f : 0.65f)) SpawnAuraGroundRing(q, colour);
    // Pulses fall on even and odd ticks in turn, so the odd-tick test gives split screen a fence
    // on every second pulse: 53, 63, 73.
    if (!split || (t & 1)) SpawnAuraFence(q, -20, 0.1f);
    c = 0;
  }
  if (t == 42 && model == 10) SpawnOrbitRingBurst(q);
  if (t == 42 && model == 23) SpawnOrbitRingBurstViolet(q);
  // These two models get the plain puffs, which ignore the colour index. Both kinds switch to the
  // longer-lived puff at tick 48.
  if (model == 27 || model == 36) {
    if (t < 48)
      SpawnAuraPuffPlain(q);
    else
      SpawnAuraPuffPlainLong(q);
  } else if (t < 48) {
    SpawnAuraPuff(q, colour);
  } else {
    SpawnAuraPuffLong(q, colour);
  }
  const ModelAuraEffect effect = GetModelAuraEffect(model);
  if (t == kAuraEffectsFrom)
    for (int i = 0; i < 16; ++i) effect(q);
  else if (t > kAuraEffectsFrom && t < kAuraEffectsUntil)
    effect(q);
  // Advanced last, so the tests above all see the same tick.
  SetEmitterTick(e, t + 1);
}

// The draws the orbit entries share: r = 10 + 30 f, a random angle, dy = 80 sin(random angle).
struct OrbitDraw {
  float r, angle, dy;
};
// The radius runs from 10 to 40. Taking the sine of a random angle bunches the heights towards +80
// and -80 instead of spreading them evenly.
OrbitDraw DrawAuraOrbit() {
  const float r = 10 + 30 * EffectRandFraction();
  const float angle = EffectRandTurn();
  const float dy = 80 * std::sin(EffectRandTurn());
  return {r, angle, dy};
}
// Takes the draw its caller also uses for the sprite, so the glow starts in the same place. With
// sprites that move by kOrbitRise it stays on them for life.
void Glow(const Vec4& q, const OrbitDraw& d) {
  if (!IsEffectSplitScreen()) SpawnOrbitGlow(q, d.r, d.angle, d.dy);
}
// The same for sprites that move by kOrbitRiseFast.
void FastGlow(const Vec4& q, const OrbitDraw& d) {
  if (!IsEffectSplitScreen()) SpawnOrbitGlowFast(q, d.r, d.angle, d.dy);
}
void Motes(const Vec4& q, int atlasId, int red, int green, int blue, int alpha, float size) {
  const OrbitDraw d = DrawAuraOrbit();
  Glow(q, d);
  SpawnOrbitSprite(q, d.r, d.angle, d.dy, atlasId, red, green, blue, alpha, size);
}
void FastFlecks(const Vec4& q, int red, int green, int blue) {
  const OrbitDraw d = DrawAuraOrbit();
  FastGlow(q, d);
  SpawnOrbitSpriteFast(q, d.r, d.angle, d.dy, 31, red, green, blue, 128, 10);
}
// Passes on about one call in four, so the 16 calls of tick 52 give around four blades.
void Blades(const Vec4& q, int red, int green, int blue) {
  if (EffectRandFraction() >= 0.75f)
    SpawnRisingBlade(q, WrapAngleToPi(EffectRandTurn()), red, green, blue, 128);
}
struct FlarePair {
  int first[4], second[4];
  bool firstAlways;  // else the first is the one left out in split screen
};
// Passes on about one call in ten. Full screen then gets both flares and split screen just one,
// chosen by firstAlways.
void Flares(const Vec4& q, const FlarePair& pair) {
  if (EffectRandFraction() < 0.9f) return;
  const bool split = IsEffectSplitScreen();
  if (pair.firstAlways || !split)
    SpawnTumblingFlare(q, pair.first[0], pair.first[1], pair.first[2], pair.first[3]);
  if (!pair.firstAlways || !split)
    SpawnTumblingFlare(q, pair.second[0], pair.second[1], pair.second[2], pair.second[3]);
}

// --- ring bursts
struct RingColours {
  // The first colour goes to the smaller sprites of size 60, the second to those of size 120,
  // which split screen leaves out.
  int first[3], second[3];
};
constexpr RingColours kRingPlain{{113, 101, 128}, {64, 128, 128}};
constexpr RingColours kRingViolet{{57, 0, 128}, {50, 60, 128}};

// Three rows of eight places, 60 apart in height, with two sprites at each place: 48 in full
// screen. Split screen drops the second sprite, and the lowest row too unless allRows is set,
// leaving 16 or 24.
void RingBurst(const Vec4& p, const RingColours& c, int alpha1, int alpha2, bool allRows) {
  const bool split = IsEffectSplitScreen();
  constexpr float kRows[3] = {0, -60, -120};
  for (int row = (split && !allRows) ? 1 : 0; row < 3; ++row)
    for (int j = 0; j < 8; ++j) {
      // Keeps the angle within half a turn either way: j = 5 gives 5 pi / 4, which becomes -3 pi /
      // 4.
      const float angle = WrapAngleToPi(static_cast<float>(j) * kPi / 4);
      SpawnOrbitRingSprite(p, 50, angle, kRows[row], 36, c.first[0], c.first[1], c.first[2], alpha1,
                           60);
      if (!split)
        SpawnOrbitRingSprite(p, 50, angle, kRows[row], 8, c.second[0], c.second[1], c.second[2],
                             alpha2, 120);
    }
}

// Adds the 80 that AuraCentre has already added for the strong bursts, so callers pass the
// unshifted point.
void FaintRingBurst(const Vec4& p, const RingColours& c) {
  RingBurst({p.x, p.y + 80, p.z, p.w}, c, 32, 16, true);
}

// --- spiral burst
constexpr int kSpiralLastTick = 30;

// Sparks can appear through tick 29, tick 30 adds none, and the next tick kills the emitter. The
// discs come on ticks 1 and 8, the pulse glow on tick 1.
void RunSpiralBurst(EffectEmitter* e, bool split) {
  const int t = GetEmitterTick(e);
  if (t > kSpiralLastTick) {
    KillEffectObject(e);
    return;
  }
  const Vec4 q = GetEmitterPoint(e, 0);
  if (t < kSpiralLastTick && EffectRandFraction() < (split ? 0.85f : 0.65f)) {
    const float r = 10 + 50 * EffectRandFraction();
    const float angle = EffectRandTurn();
    const float dy = 30 * std::sin(EffectRandTurn());
    SpawnSpiralSpark(q, r, angle, dy);
    // Shares the spark's draw, and both motions move alike, so glow and spark travel together.
    if (!split) SpawnSpiralGlow(q, r, angle, dy);
  }
  if (t == 1 || t == 8) {
    SpawnGroundDisc(q, 26, 128, 128, 128);
    if (!split) SpawnGroundDisc(q, 22, 64, 96, 128);
  }
  if (t == 1) SpawnPulseGlow(q);
  SetEmitterTick(e, t + 1);
}

}  // namespace

// --- tables

void TintAuraIndigo(EffectObject* s) { SetEffectSpriteColor(s, 64, 67, 128, 32); }
void TintAuraCopper(EffectObject* s) { SetEffectSpriteColor(s, 128, 70, 64, 32); }
void TintAuraJade(EffectObject* s) { SetEffectSpriteColor(s, 64, 128, 117, 32); }
void TintAuraPale(EffectObject* s) { SetEffectSpriteColor(s, 100, 128, 128, 32); }

const ModelAuraTint g_ModelAuraColours[kModelAuraColourCount] = {
    TintAuraIndigo, TintAuraCopper, TintAuraJade, TintAuraPale,
    TintAuraPale,   TintAuraPale,   TintAuraPale, TintAuraPale};

// An index outside the table gets the pale tint, which entries 3 to 7 hold as well, so a bad index
// is harmless to the lookup.
void TintModelAura(EffectObject* s, int colourIndex) {
  if (colourIndex >= 0 && colourIndex < kModelAuraColourCount)
    g_ModelAuraColours[colourIndex](s);
  else
    TintAuraPale(s);
}

// By model id; the motes stand for every model without an effect of its own.
const ModelAuraEffect g_ModelAuraEffects[kModelAuraEffectCount] = {
    SpawnAuraMotes,          // 0
    SpawnAuraBladesGreen,    // 1
    SpawnAuraFlaresLime,     // 2
    SpawnAuraFlaresMint,     // 3
    SpawnAuraMotes,          // 4
    SpawnAuraMotes,          // 5
    SpawnAuraStreamers,      // 6
    SpawnAuraMotesRed,       // 7
    SpawnAuraMotes,          // 8
    SpawnAuraFlecksRose,     // 9
    SpawnAuraMotes,          // 10
    SpawnAuraMotes,          // 11
    SpawnAuraBladesRed,      // 12
    SpawnAuraFlecksYellow,   // 13
    SpawnAuraMotes,          // 14
    SpawnAuraMotes,          // 15
    SpawnAuraMotes,          // 16
    SpawnAuraMotes,          // 17
    SpawnAuraMotes,          // 18
    SpawnAuraMotes,          // 19
    SpawnAuraMotes,          // 20
    SpawnAuraMotes,          // 21
    SpawnAuraFlaresWhite,    // 22
    SpawnAuraMotes,          // 23
    SpawnAuraMotes,          // 24
    SpawnAuraMotes,          // 25
    SpawnAuraStreamersFast,  // 26
    SpawnAuraMotes,          // 27
    SpawnAuraMotes,          // 28
    SpawnAuraTiltedPlumes,   // 29
    SpawnAuraMotesBlue,      // 30
    SpawnAuraMotes,          // 31
    SpawnAuraFlaresAmber,    // 32
    SpawnAuraMotes,          // 33
    SpawnAuraMotes,          // 34
    SpawnAuraMotes,          // 35
    SpawnAuraMotes,          // 36
    SpawnAuraFlecksOrange,   // 37
    SpawnAuraPlumesOrange,   // 38
    SpawnAuraMotes,          // 39
    SpawnAuraMotes,          // 40
    SpawnAuraMotesPale,      // 41
    SpawnAuraBladesBlue,     // 42
    SpawnAuraFlecksCyan,     // 43
    SpawnAuraMotes,          // 44
    SpawnAuraMotes,          // 45
    SpawnAuraMotes,          // 46
    SpawnAuraMotes,          // 47
    SpawnAuraMotes,          // 48
    SpawnAuraMotes,          // 49
    SpawnAuraMotes,          // 50
    SpawnAuraMotes,          // 51
    SpawnAuraMotes,          // 52
    SpawnAuraMotes,          // 53
};

// The id is the position in the table, so a row put in the middle would shift the models after it.
// Ids outside the table, negative ones included, get the motes.
ModelAuraEffect GetModelAuraEffect(int modelId) {
  if (modelId < 0 || modelId >= kModelAuraEffectCount) return SpawnAuraMotes;
  return g_ModelAuraEffects[modelId];
}

// --- the model aura

void SpawnModelAuraAt(int anchor, const Vec4& p, int colourIndex, int modelId) {
  // A stale anchor is not revived. Otherwise it is moved to p first, because SpawnModelAura takes
  // its position from the anchor.
  if (IsEffectAnchorStale(anchor)) return;
  UpdateEffectAnchor(anchor, p);
  SpawnModelAura(anchor, colourIndex, modelId);
}

// Returns null for a stale anchor or when no emitter is free. Full or split is settled here for
// the emitter's whole life, although helpers such as Glow ask again at each call.
EffectEmitter* SpawnModelAura(int anchor, int colourIndex, int modelId) {
  if (IsEffectAnchorStale(anchor)) return nullptr;
  Vec4 p{};
  GetEffectAnchor(anchor, &p);
  EffectEmitter* e = SpawnEffectEmitter(
      IsEffectSplitScreen() ? UpdateModelAuraSplit : UpdateModelAura, anchor, p, p, p);
  if (!e) return nullptr;
  // Asked for after the emitter exists, so a failed spawn leaves no light without an owner.
  // Without a light the aura still runs.
  const int light = AllocPointLight(p, 7, 128);
  e->work[kEmitterWordLight].u = light < 0 ? kNoLight : static_cast<std::uint32_t>(light);
  e->work[kAuraColour].i = colourIndex;
  e->work[kAuraModel].i = modelId;
  e->work[kAuraCounter].i = 0;
  return e;
}

void UpdateModelAura(EffectEmitter* e) { RunModelAura(e, false); }
void UpdateModelAuraSplit(EffectEmitter* e) { RunModelAura(e, true); }

// --- aura effect entries

void SpawnAuraMotes(const Vec4& q) {
  const OrbitDraw d = DrawAuraOrbit();
  Glow(q, d);
  SpawnOrbitSparkle(q, d.r, d.angle, d.dy);
}
void SpawnAuraMotesBlue(const Vec4& q) { Motes(q, 38, 34, 34, 128, 128, 20); }
void SpawnAuraMotesPale(const Vec4& q) { Motes(q, 38, 128, 128, 93, 128, 20); }
void SpawnAuraMotesRed(const Vec4& q) { Motes(q, 38, 128, 50, 20, 128, 20); }
void SpawnAuraFlecksOrange(const Vec4& q) { Motes(q, 31, 128, 82, 40, 128, 10); }
void SpawnAuraFlecksRose(const Vec4& q) { FastFlecks(q, 128, 52, 71); }
void SpawnAuraFlecksYellow(const Vec4& q) { FastFlecks(q, 128, 128, 0); }

// Uses two fractions twice, so the tint follows the place: red goes with the angle and green with
// the height. A first fraction of 0.5 gives angle pi and red 79; a second of 0.25 gives a dy of 80
// and green 99.
void SpawnAuraFlecksCyan(const Vec4& q) {
  const float r = 10 + 30 * EffectRandFraction();
  const float fb = EffectRandFraction();
  const float fc = EffectRandFraction();
  const OrbitDraw d{r, 2 * kPi * fb, 80 * std::sin(2 * kPi * fc)};
  FastGlow(q, d);
  SpawnOrbitSpriteFast(q, d.r, d.angle, d.dy, 31, static_cast<int>((0.7f + 0.3f * fb) * 93),
                       static_cast<int>((0.7f + 0.3f * fc) * 128), 128, 128, 10);
}

void SpawnAuraPlumesOrange(const Vec4& q) { Motes(q, 37, 128, 82, 40, 128, 20); }

void SpawnAuraTiltedPlumes(const Vec4& q) {
  const OrbitDraw d = DrawAuraOrbit();
  Glow(q, d);
  SpawnOrbitSpriteTilted(q, d.r, d.angle, d.dy, 37, 15, 0, 32, 128, 30);
}

void SpawnAuraBladesGreen(const Vec4& q) { Blades(q, 0, 128, 89); }
void SpawnAuraBladesRed(const Vec4& q) { Blades(q, 128, 41, 42); }
void SpawnAuraBladesBlue(const Vec4& q) { Blades(q, 86, 107, 128); }

void SpawnAuraFlaresLime(const Vec4& q) {
  Flares(q, {{118, 128, 62, 128}, {0, 64, 128, 64}, true});
}
// Here split screen keeps the second flare; in the other three pairs it keeps the first.
void SpawnAuraFlaresMint(const Vec4& q) {
  Flares(q, {{0, 128, 80, 128}, {128, 34, 83, 64}, false});
}
void SpawnAuraFlaresWhite(const Vec4& q) {
  Flares(q, {{128, 128, 128, 128}, {5, 93, 0, 64}, true});
}
void SpawnAuraFlaresAmber(const Vec4& q) { Flares(q, {{128, 64, 32, 128}, {0, 0, 84, 64}, true}); }

void SpawnAuraStreamers(const Vec4& q) {
  const OrbitDraw d = DrawAuraOrbit();
  Glow(q, d);
  SpawnOrbitSpriteNoSpin(128, q, d.r, d.angle, d.dy, 4, 128, 128, 128, 80);
}
void SpawnAuraStreamersFast(const Vec4& q) {
  const OrbitDraw d = DrawAuraOrbit();
  Glow(q, d);
  SpawnOrbitSpriteFastNoSpin(128, q, d.r, d.angle, d.dy, 4, 128, 128, 128, 80);
}

// --- aura pieces

namespace {
// Changes a copy of the family, so the shared constant keeps its values.
EffectObject* AuraPuff(const Vec4& q, int atlasId, int alpha, EffectObjectUpdate update) {
  EffectSpriteFamily family = kAuraPuffFamily;
  family.atlasId = atlasId;
  family.alpha = alpha;
  family.update = update;
  return SpawnEffectSprite(family, q);
}
// Passes null through, so a spawn that failed can be wrapped without a check.
EffectObject* Tinted(EffectObject* s, int colourIndex) {
  if (s) TintModelAura(s, colourIndex);
  return s;
}
}  // namespace

EffectObject* SpawnAuraPuff(const Vec4& q, int colourIndex) {
  return Tinted(AuraPuff(q, 14, 32, UpdateAuraPuff), colourIndex);
}
EffectObject* SpawnAuraPuffLong(const Vec4& q, int colourIndex) {
  return Tinted(AuraPuff(q, 14, 32, UpdateAuraPuffLong), colourIndex);
}
EffectObject* SpawnAuraPuffPlain(const Vec4& q) { return AuraPuff(q, 12, 64, UpdateAuraPuff); }
EffectObject* SpawnAuraPuffPlainLong(const Vec4& q) {
  return AuraPuff(q, 12, 64, UpdateAuraPuffLong);
}
void UpdateAuraPuff(EffectObject* s) { UpdateEffectSprite(s, kAuraPuffMotion); }
void UpdateAuraPuffLong(EffectObject* s) { UpdateEffectSprite(s, kAuraPuffLongMotion); }

EffectObject* SpawnAuraGroundRing(const Vec4& q, int colourIndex) {
  EffectObject* s = SpawnEffectSprite(kAuraGroundRingFamily, q);
  if (!s) return nullptr;
  TintModelAura(s, colourIndex);
  // Kept as the game has it: the alpha field goes back to 128 while the vertices keep 32.
  s->alpha = 128;
  return s;
}
void UpdateAuraGroundRing(EffectObject* s) { UpdateEffectSprite(s, kAuraGroundRingMotion); }

// One side of an eight-sided fence around q. A width of 2 r tan(pi / 8) makes neighbouring sides
// meet: r = 50 gives about 41.4. Angle 0 points along +z here, not +x as on the orbits, which lets
// the same angle serve as the panel's yaw.
EffectObject* SpawnAuraFencePanel(const Vec4& q, int i, float r, float dy, float pitchDegrees,
                                  float rise, float tiltRate) {
  EffectObject* s = AllocEffectObject(2);
  if (!s) return nullptr;
  const float a = static_cast<float>(i) * kPi / 4;
  InitEffectSprite(s, {q.x + r * std::sin(a), q.y + dy, q.z + r * std::cos(a), q.w},
                   2 * r * std::tan(kPi / 8), 40, 24, 0);
  ShowEffectSprite(s);
  s->rotation.y = WrapAngleToPi(a);
  s->rotation.x = pitchDegrees * kPi / 180;
  // The rise is in units per step and the tilt rate in degrees per step; the update converts the
  // latter to radians.
  s->work[1].f = rise;
  s->work[2].f = tiltRate;
  s->rotationMode = 4;
  s->update = UpdateAuraFencePanel;
  return s;
}

// Lifts the panel and turns its pitch towards upright, stopping at zero instead of swinging past.
// From SpawnAuraFence's 0.1 degrees at 2 degrees a step, it is upright after one step. The alpha
// grows by 5 a step through age 7, falls by 8 through age 12, and the panel ends at the next age.
void UpdateAuraFencePanel(EffectObject* s) {
  s->centre.y -= s->work[1].f;
  const float step = s->work[2].f * kPi / 180;
  if (s->rotation.x > 0)
    s->rotation.x = std::fmax(0.0f, s->rotation.x - step);
  else if (s->rotation.x < 0)
    s->rotation.x = std::fmin(0.0f, s->rotation.x + step);
  if (s->age > 7) {
    if (s->age > 12) {
      KillEffectObject(s);
      return;
    }
    // Stops at zero; a plain subtraction would wrap a small alpha round to nearly opaque.
    s->alpha = static_cast<std::uint8_t>(s->alpha > 7 ? s->alpha - 8 : 0);
  } else {
    s->alpha = static_cast<std::uint8_t>(s->alpha + 5);
  }
  ++s->age;
}

void SpawnAuraFence(const Vec4& q, float dy, float pitchDegrees) {
  for (int i = 0; i < 8; ++i) SpawnAuraFencePanel(q, i, 50, dy, pitchDegrees, 12.0f, 2.0f);
}

// Scales the blade by 0.3 to 1.3, drawn before the slot is taken, so a full pool still uses up the
// number.
EffectObject* SpawnRisingBlade(const Vec4& p, float yaw, int r, int g, int b, int a) {
  const float size = EffectRandFraction() + 0.3f;
  EffectObject* s = AllocEffectObject(2);
  if (!s) return nullptr;
  // Turns the yaw into an angle for cos and sin, so the blade stands 70 out from p in the
  // direction it faces: yaw 0 puts it on the +z side.
  const float turn = kPi / 2 - yaw;
  InitEffectSprite(s, {p.x + 70 * std::cos(turn), p.y - 20, p.z + 70 * std::sin(turn), p.w}, 100,
                   200, 16, a);
  ShowEffectSprite(s);
  SetEffectSpriteColor(s, r, g, b, a);
  // Standing on its lower edge.
  s->corners[0] = {-40, 0, 0, 1};
  s->corners[1] = {-40, -250, 0, 1};
  s->corners[2] = {40, 0, 0, 1};
  s->corners[3] = {40, -250, 0, 1};
  s->rotation.x = -kPi / 4;
  s->rotation.y = yaw;
  s->flags |= kEffectGuardBandTest;
  s->rotationMode = 3;
  s->frameDelay = 1;
  s->scale = {size, size, 0, 0};
  s->update = UpdateBladeFade;
  return s;
}

void UpdateBladeFade(EffectObject* s) {
  // Tested before the subtraction, so the alpha cannot wrap. A start of 128 lasts 25 steps down to
  // 3, and the 26th call kills the blade.
  if (s->alpha <= 5) {
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - 5);
  // The animation stops after age 20, and the blade fades out on the frame it has reached.
  if (s->age <= 20) {
    ++s->age;
    SetEffectSpriteFrameUV(s);
    StepEffectSpriteFrame(s);
  }
}

EffectObject* SpawnTumblingFlare(const Vec4& p, int r, int g, int b, int a) {
  return SpawnTumblingSprite({p.x, p.y - 100, p.z, p.w}, 150, r, g, b, a);
}

// --- orbit sprites

EffectObject* SpawnOrbitRingSprite(const Vec4& p, float r, float angle, float dy, int atlasId,
                                   int red, int green, int blue, int alpha, float size) {
  // alpha >> 4 spreads the fade over kOrbitTurn's life of 16: 255 gives a step of 15, 128 gives 8,
  // and the faint 32 and 16 give 2 and 1.
  OrbitLook look = ColouredLook(atlasId, red, green, blue, alpha, size, alpha >> 4, UpdateOrbitTurn,
                                OrbitSpin::None);
  look.randomFrame = true;
  return SpawnOrbit(look, p, r, angle, dy);
}

EffectObject* SpawnOrbitGlow(const Vec4& p, float r, float angle, float dy) {
  return SpawnOrbit({8, 80, {128, 128, 128, 32}, 1, UpdateOrbitRise, false, OrbitSpin::None, true},
                    p, r, angle, dy);
}
EffectObject* SpawnOrbitGlowFast(const Vec4& p, float r, float angle, float dy) {
  return SpawnOrbit(
      {8, 80, {128, 128, 128, 32}, 1, UpdateOrbitRiseFast, false, OrbitSpin::None, true}, p, r,
      angle, dy);
}

EffectObject* SpawnOrbitSprite(const Vec4& p, float r, float angle, float dy, int atlasId, int red,
                               int green, int blue, int alpha, float size) {
  // The division drops the remainder, so an alpha below 20 gives a step of 0 and a sprite that
  // keeps its alpha until it is killed.
  return SpawnOrbit(ColouredLook(atlasId, red, green, blue, alpha, size, alpha / 20,
                                 UpdateOrbitRise, OrbitSpin::Random),
                    p, r, angle, dy);
}
EffectObject* SpawnOrbitSpriteFast(const Vec4& p, float r, float angle, float dy, int atlasId,
                                   int red, int green, int blue, int alpha, float size) {
  return SpawnOrbit(ColouredLook(atlasId, red, green, blue, alpha, size, alpha / 20,
                                 UpdateOrbitRiseFast, OrbitSpin::Random),
                    p, r, angle, dy);
}
// The alpha comes first here, not just before the size as in the spinning versions, so the
// arguments need care when switching between them.
EffectObject* SpawnOrbitSpriteNoSpin(int alpha, const Vec4& p, float r, float angle, float dy,
                                     int atlasId, int red, int green, int blue, float size) {
  return SpawnOrbit(ColouredLook(atlasId, red, green, blue, alpha, size, alpha / 20,
                                 UpdateOrbitRiseNoSpin, OrbitSpin::None),
                    p, r, angle, dy);
}
EffectObject* SpawnOrbitSpriteFastNoSpin(int alpha, const Vec4& p, float r, float angle, float dy,
                                         int atlasId, int red, int green, int blue, float size) {
  return SpawnOrbit(ColouredLook(atlasId, red, green, blue, alpha, size, alpha / 20,
                                 UpdateOrbitRiseFastNoSpin, OrbitSpin::None),
                    p, r, angle, dy);
}
EffectObject* SpawnOrbitSpriteTilted(const Vec4& p, float r, float angle, float dy, int atlasId,
                                     int red, int green, int blue, int alpha, float size) {
  OrbitLook look = ColouredLook(atlasId, red, green, blue, alpha, size, alpha / 20, UpdateOrbitRise,
                                OrbitSpin::Tilted);
  look.blendKind = 2;
  return SpawnOrbit(look, p, r, angle, dy);
}
EffectObject* SpawnOrbitSparkle(const Vec4& p, float r, float angle, float dy) {
  return SpawnOrbit(SparkleLook(UpdateOrbitRise), p, r, angle, dy);
}
EffectObject* SpawnShrinkingOrbitSparkle(const Vec4& p, float r, float angle, float dy) {
  return SpawnOrbit(SparkleLook(UpdateShrinkingOrbit), p, r, angle, dy);
}

void UpdateOrbitRise(EffectObject* s) { StepOrbit(s, kOrbitRise); }
void UpdateOrbitRiseFast(EffectObject* s) { StepOrbit(s, kOrbitRiseFast); }
void UpdateOrbitRiseNoSpin(EffectObject* s) { StepOrbit(s, kOrbitRiseNoSpin); }
void UpdateOrbitRiseFastNoSpin(EffectObject* s) { StepOrbit(s, kOrbitRiseFastNoSpin); }
void UpdateOrbitTurn(EffectObject* s) { StepOrbit(s, kOrbitTurn); }
void UpdateShrinkingOrbit(EffectObject* s) { StepOrbit(s, kShrinkingOrbit); }
void UpdateSpiralSpark(EffectObject* s) { StepOrbit(s, kSpiralSpark); }
void UpdateSpiralGlow(EffectObject* s) { StepOrbit(s, kSpiralGlow); }

// --- ring bursts

void SpawnOrbitRingBurst(const Vec4& p) { RingBurst(p, kRingPlain, 255, 128, false); }
void SpawnOrbitRingBurstViolet(const Vec4& p) { RingBurst(p, kRingViolet, 255, 128, false); }
void SpawnOrbitRingBurstFaint(const Vec4& p) { FaintRingBurst(p, kRingPlain); }
void SpawnOrbitRingBurstFaintViolet(const Vec4& p) { FaintRingBurst(p, kRingViolet); }

void SpawnShrinkingOrbitBurst(const Vec4& p) {
  // Starts wide, at 60 to 90, because the orbit closes in: from 90 it takes 14 of its 20 steps to
  // reach 6.
  const float r = 60 + 30 * EffectRandFraction();
  const float angle = EffectRandTurn();
  const float dy = 80 * std::sin(EffectRandTurn());
  SpawnShrinkingOrbitSparkle(p, r, angle, dy);
}

// --- spiral burst

void SpawnSpiralBurst(const Vec4& p) {
  // The burst stays at p and has no anchor, so the variant is simply 0; RunSpiralBurst reads its
  // centre from the emitter's first point.
  SpawnEffectEmitter(IsEffectSplitScreen() ? UpdateSpiralBurstSplit : UpdateSpiralBurst, 0, p, p,
                     p);
  // Starts even when no emitter was free, since the spawn's result is not looked at.
  StartScreenAfterimageFull();
}
void UpdateSpiralBurst(EffectEmitter* e) { RunSpiralBurst(e, false); }
void UpdateSpiralBurstSplit(EffectEmitter* e) { RunSpiralBurst(e, true); }

// The step of 0 is never used, because kSpiralSpark has a fade of its own; the same holds for the
// glow.
EffectObject* SpawnSpiralSpark(const Vec4& q, float r, float angle, float dy) {
  EffectObject* s =
      SpawnOrbit({38, 20, {34, 34, 128, 128}, 0, UpdateSpiralSpark, false, OrbitSpin::Random}, q, r,
                 angle, dy);
  return s;
}
EffectObject* SpawnSpiralGlow(const Vec4& q, float r, float angle, float dy) {
  return SpawnOrbit(
      {8, 80, {128, 128, 128, 16}, 0, UpdateSpiralGlow, false, OrbitSpin::Random, true}, q, r,
      angle, dy);
}

EffectObject* SpawnGroundDisc(const Vec4& q, int atlasId, int r, int g, int b) {
  EffectObject* s = AllocEffectObject(2);
  if (!s) return nullptr;
  InitEffectSprite(s, q, 800, 800, atlasId, 64);
  ShowEffectSprite(s);
  SetEffectSpriteColor(s, r, g, b, 64);
  // Starts at 240 of the 800 units, and kGroundDiscMotion widens it from there.
  s->scale = {0.3f, 0.3f, 1, 1};
  s->flags |= kEffectGuardBandTest;
  s->rotation.x = kPi / 2;
  s->rotationMode = 4;
  s->update = UpdateGroundDisc;
  return s;
}
void UpdateGroundDisc(EffectObject* s) { UpdateEffectSprite(s, kGroundDiscMotion); }
