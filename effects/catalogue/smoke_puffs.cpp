/*
 * Spawns short-lived smoke, mist, glow and streak sprites and moves them until they end. A look is
 * usually two constant tables: a family, which SpawnEffectSprite reads to dress a new sprite, and
 * a motion, which the sprite's update passes to UpdateEffectSprite on every step. Looks that reuse
 * one random fraction, or rise faster as time runs out, set up or step the sprite by hand. What
 * differs between sprites of one look, such as a countdown, rise speed or fade step, is kept on
 * the sprite itself. Spawners can return null, so later writes come after a null check. The last
 * functions roll the dice before spawning.
 */
#include "effects/catalogue/smoke_puffs.h"

#include <cmath>

#include "core/random_numbers.h"
#include "effects/catalogue/catalogue_draws.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/views.h"

namespace {

constexpr float kTwoPi = 2 * kPi;
// The countdown shares its work slot with kSpriteWordAngle, which the rising glow uses for its
// rise speed. A sprite can therefore hold only one of these values, and its update must read the
// slot in the same sense as its spawner wrote it.
constexpr int kWordCountdown = kSpriteWordAngle;

// --- fixed looks. Kept as the game has it: the fades are byte arithmetic that wraps.

constexpr EffectSpriteMotion kRisingStreakMotion{.life = 30, .fade = -4, .rise = -15};
// Fields left out of a family or motion keep the defaults of their struct, and designated
// initialisers must stay in the order in which the struct declares them. The update functions
// named in these tables are defined further down, so they have to be declared before this point.
constexpr EffectSpriteFamily kRisingStreakFamily{.flags = kSpawnFogged | kSpawnTinted,
                                                 .atlasId = 8,
                                                 .alpha = 64,
                                                 .width = {3, 0},
                                                 .height = {200, 0},
                                                 .colour = {64, 128, 95, 128},
                                                 .jitter = 30,
                                                 .update = UpdateRisingStreak,
                                                 .raise = {50, 0}};

// Growth is added to the scale, so 0.2 a tick over 30 ticks adds 6. The fade of 1 takes about 30
// from the starting alpha of 32, so the column is almost transparent by the end of its life
// without the byte wrapping.
constexpr EffectSpriteMotion kStreakColumnMotion{
    .life = 30, .fade = -1, .growth = {0.2f, 0.2f, 0, 0}};
constexpr EffectSpriteFamily kStreakColumnFamily{.flags = kSpawnFogged | kSpawnTinted,
                                                 .atlasId = 22,
                                                 .alpha = 32,
                                                 .width = {30, 0},
                                                 .height = {30, 0},
                                                 .colour = {128, 128, 95, 32},
                                                 .update = UpdateStreakColumn,
                                                 .raise = {50, 0}};

// Its countdown of 30 to 60 ticks sets how long it fades in.
constexpr EffectSpriteFamily kRisingSmokeFamily{.flags = kSpawnFogged | kSpawnTinted,
                                                .atlasId = 14,
                                                .alpha = 0,
                                                .width = {100, 0},
                                                .height = {150, 0},
                                                .colour = {128, 128, 128, 0},
                                                .startFrame = EffectStartFrame::Random,
                                                .frameDelay = 1,
                                                .draw = EffectDrawKind::Billboard,
                                                .update = UpdateRisingSmoke,
                                                .wordOne = {30, 30}};

// With fadeFromWork the fade comes from the step stored on the sprite, here the family's alphaStep
// of 2. Thirty ticks take 60 from the alpha of 80, so the smoke ends while still faintly visible,
// at about 20.
constexpr EffectSpriteMotion kDriftingSmokeMotion{
    .life = 30, .rise = -1, .growth = {0.05f, 0.05f, 0, 0}, .fadeFromWork = true};
constexpr EffectSpriteFamily kDriftingSmokeFamily{.atlasId = 14,
                                                  .alpha = 80,
                                                  .width = {50, 0},
                                                  .height = {50, 0},
                                                  .jitter = 16.5f,
                                                  .startFrame = EffectStartFrame::Random,
                                                  .roll = {0, kPi},
                                                  .update = UpdateDriftingSmoke,
                                                  .alphaStep = 2};

// With riseFromWork the rise comes from the sprite's work slot, which SpawnRisingGlow fills after
// the sprite has been created. A spawner that uses this motion has to set that slot.
constexpr EffectSpriteMotion kRisingGlowMotion{
    .life = 30, .fade = -2, .growth = {0.0125f, 0.0125f, 0, 0}, .riseFromWork = true};
// Only the width is drawn, from 30 to 70. The height follows from the aspect, so a glow 50 wide is
// 75 high.
constexpr EffectSpriteFamily kRisingGlowFamily{.atlasId = 12,
                                               .alpha = 80,
                                               .width = {30, 40},
                                               .startFrame = EffectStartFrame::Random,
                                               .blendKind = 2,
                                               .draw = EffectDrawKind::Billboard,
                                               .update = UpdateRisingGlow,
                                               .aspect = 1.5f};

constexpr EffectSpriteMotion kRisingMistMotion{.life = 30, .fade = -1, .rise = -2};
constexpr EffectSpriteFamily kRisingMistFamily{.flags = kSpawnFogged | kSpawnTinted,
                                               .atlasId = 19,
                                               .alpha = 56,
                                               .width = {30, 0},
                                               .height = {60, 0},
                                               .colour = {108, 120, 128, 56},
                                               .jitter = 5,
                                               .startFrame = EffectStartFrame::Random,
                                               .update = UpdateRisingMist};

// The hops start upward and turn back down: vertical speed + 0.2 a tick.
constexpr EffectSpriteMotion kPuffHopMotion{
    .end = EffectEndRule::AnimationWrap, .growth = {0.003f, 0.003f, 0, 0}, .workFall = 0.2f};
// The sprite starts with a vertical speed of -3 and gains 0.2 a tick, so it turns after 15 ticks.
// The random part of the frame delay is rand / 16384, which is 0 or 1, giving a delay of 1 or 2.
// Since the sprite ends when its animation wraps, the longer delay also makes for a longer hop.
constexpr EffectSpriteFamily kPuffHopFamily{.atlasId = 32,
                                            .alpha = 64,
                                            .width = {75, 0},
                                            .height = {60, 0},
                                            .jitter = 6,
                                            .frameDelay = 1,
                                            .update = UpdatePuffHop,
                                            .raise = {0, 38},
                                            .frameDelayDivisor = 16384,
                                            .wordOne = {-3, 0}};

// The big hop starts at -6 against the same fall of 0.2, so it climbs for 30 ticks, twice as long
// as the small one. It has no growth and keeps its size.
constexpr EffectSpriteMotion kBigPuffHopMotion{.end = EffectEndRule::AnimationWrap,
                                               .workFall = 0.2f};
// Kept as the game has it: rand / 32768 is always 0, so the delay is always 1.
constexpr EffectSpriteFamily kBigPuffHopFamily{.atlasId = 32,
                                               .alpha = 128,
                                               .width = {300, 0},
                                               .height = {300, 0},
                                               .jitter = 60,
                                               .frameDelay = 1,
                                               .update = UpdateBigPuffHop,
                                               .raise = {0, 150},
                                               .frameDelayDivisor = 32768,
                                               .wordOne = {-6, 0}};

// The smoke narrows while it stretches: over 30 ticks the x scale loses 0.375 and the y scale
// gains 3. There is no constant family to go with this motion because the caller picks the atlas.
constexpr EffectSpriteMotion kBigSmokeMotion{
    .life = 30, .fade = -4, .rise = -8, .growth = {-0.0125f, 0.1f, 0, 0}};

constexpr EffectSpriteMotion kDarkSmokeMotion{
    .life = 20, .rise = -1, .growth = {0.05f, 0.05f, 0, 0}, .fadeFromWork = true};
// The colour is black and carries the alpha of 128 in its fourth value. A step of 6 over the 20
// ticks of life removes 120 of it, so changing either the step or the life alone could run the
// byte past 0.
constexpr EffectSpriteFamily kDarkSmokeFamily{.flags = kSpawnFogged | kSpawnTinted,
                                              .atlasId = 2,
                                              .width = {25, 0},
                                              .height = {25, 0},
                                              .colour = {0, 0, 0, 128},
                                              .jitter = 8.25f,
                                              .startFrame = EffectStartFrame::Random,
                                              .roll = {0, kPi},
                                              .blendKind = 2,
                                              .update = UpdateDarkSmoke,
                                              .alphaStep = 6};

constexpr EffectSpriteMotion kTintedSplashPuffMotion{
    .end = EffectEndRule::AnimationWrap, .growth = {0.008f, 0.008f, 0, 0}, .workFall = 0.2f};
// This has the same speed, size and frame timing as the small hop, but no raise, half the alpha
// and faster growth. Its colour is not in the table, because it depends on where the sprite lands.
constexpr EffectSpriteFamily kTintedSplashPuffFamily{.atlasId = 32,
                                                     .alpha = 32,
                                                     .width = {75, 0},
                                                     .height = {60, 0},
                                                     .jitter = 6,
                                                     .frameDelay = 1,
                                                     .update = UpdateTintedSplashPuff,
                                                     .frameDelayDivisor = 16384,
                                                     .wordOne = {-3, 0}};

// --- looks the caller sizes: size x size round p, each with its own fade step.

constexpr EffectSpriteMotion kDriftPuffMotion{
    .life = 30, .rise = -1, .growth = {0.1f, 0.1f, 0, 0}, .fadeFromWork = true};
constexpr EffectSpriteMotion kQuickPuffMotion{.life = 4,
                                              .rise = -3,
                                              .growth = {0.03f, 0.03f, 0, 0},
                                              .animate = true,
                                              .uvFirst = true,
                                              .fadeFromWork = true};
// Rises 18 a tick, or 360 over its 20 ticks, while the y scale gains 2 and the x scale loses 0.25.
// The life of 20 is also the divisor SpawnTallSmoke uses for the fade step, so the two have to
// change together.
constexpr EffectSpriteMotion kTallSmokeMotion{.life = 20,
                                              .rise = -18,
                                              .growth = {-0.0125f, 0.1f, 0, 0},
                                              .animate = true,
                                              .uvFirst = true,
                                              .fadeFromWork = true};
constexpr EffectSpriteMotion kLingeringPuffMotion{
    .life = 30, .rise = -1, .growth = {0.05f, 0.05f, 0, 0}, .fadeFromWork = true};

// Builds the family shared by the sized puffs. The square flag lets the width stand for both
// sides, and a span of 0 keeps the size exactly as asked. No fade step is set here, so each caller
// stores one after the spawn for motions that use fadeFromWork.
EffectSpriteFamily SizedPuff(float ring, float size, int atlasId, int alpha,
                             EffectObjectUpdate update) {
  return {.flags = kSpawnFogged | kSpawnSquare,
          .atlasId = atlasId,
          .alpha = alpha,
          .width = {size, 0},
          .jitter = ring,
          .startFrame = EffectStartFrame::Random,
          .roll = {0, kPi},
          .update = update};
}

// The sprite's own fade step: a byte, from an int of the caller's alpha.
void SetStep(EffectObject* s, int step) { SetEffectAlphaStep(s, step & 0xFF); }

}  // namespace

// --- fixed looks

EffectObject* SpawnRisingStreak(const Vec4& p) { return SpawnEffectSprite(kRisingStreakFamily, p); }
void UpdateRisingStreak(EffectObject* s) { UpdateEffectSprite(s, kRisingStreakMotion); }

EffectObject* SpawnStreakColumn(const Vec4& p) { return SpawnEffectSprite(kStreakColumnFamily, p); }
void UpdateStreakColumn(EffectObject* s) {
  // The age is read before the shared update runs, so the tests below use the age at which this
  // step began, even if the update advances it.
  const int age = s->age;
  // A false result ends the step here, so no streak is spawned from a sprite that the shared
  // update has finished with.
  if (!UpdateEffectSprite(s, kStreakColumnMotion)) return;
  if (age == 10 || age == 20 || age == 30) SpawnRisingStreak(s->centre);
}

EffectObject* SpawnRisingSmoke(const Vec4& p) { return SpawnEffectSprite(kRisingSmokeFamily, p); }

// The countdown drives both the rise and the fade. From 45, alpha gains 2 for 15 steps and reaches
// 30 as the countdown gets to 30; it then falls by 2 a step and the smoke dies with 15 left. From
// 60 the peak is 60 and the smoke dies just as the countdown reaches 0. A longer countdown thus
// means denser smoke as well as a longer life.
void UpdateRisingSmoke(EffectObject* s) {
  SetEffectSpriteFrameUV(s);
  StepEffectSpriteFrame(s);
  float& t = s->work[kWordCountdown].f;
  // For countdowns of 30 to 60 the alpha test further down ends the smoke first. This test stops
  // any sprite whose countdown has already passed zero.
  if (t < 0) {
    KillEffectObject(s);
    return;
  }
  t -= 1;
  // It rises faster as the countdown runs out. Where it reaches 0 the smoke has faded out and
  // dies below in this same step: it stays put rather than going to infinity.
  if (t != 0) s->centre.y -= 100 / t;
  // The step is measured after the decrement. At 50 left the smoke has just risen by 2, at 20 left
  // by 5.
  if (t < 30) {
    // Testing before subtracting keeps the alpha byte from wrapping round to nearly opaque. It
    // also means that a puff starting at a countdown of exactly 30 is killed on its first step,
    // since its alpha is still 0.
    if (s->alpha <= 2) {
      KillEffectObject(s);
      return;
    }
    s->alpha = static_cast<std::uint8_t>(s->alpha - 2);
  } else {
    s->alpha = static_cast<std::uint8_t>(s->alpha + 2);
  }
  ++s->age;
}

EffectObject* SpawnDriftingSmoke(const Vec4& p) {
  return SpawnEffectSprite(kDriftingSmokeFamily, p);
}
void UpdateDriftingSmoke(EffectObject* s) { UpdateEffectSprite(s, kDriftingSmokeMotion); }

EffectObject* SpawnRisingGlow(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kRisingGlowFamily, p);
  // The work slot is written only after a successful spawn, because the width it depends on is
  // drawn during the spawn.
  if (!s) return nullptr;
  // The rise takes the fraction the width was drawn with: the bigger, the faster.
  const float f =
      (GetEffectSpriteWidth(s) - kRisingGlowFamily.width.base) / kRisingGlowFamily.width.span;
  // The speed runs from 0 to 3: a glow 50 wide has a fraction of (50 - 30) / 40 = 0.5 and so gets
  // 1.5. Reading the width back keeps size and speed linked without a second random draw.
  s->work[kSpriteWordAngle].f = 3 * f;
  return s;
}
void UpdateRisingGlow(EffectObject* s) { UpdateEffectSprite(s, kRisingGlowMotion); }

EffectObject* SpawnRisingMist(const Vec4& p) { return SpawnEffectSprite(kRisingMistFamily, p); }
void UpdateRisingMist(EffectObject* s) { UpdateEffectSprite(s, kRisingMistMotion); }

EffectObject* SpawnPuffHop(const Vec4& p) { return SpawnEffectSprite(kPuffHopFamily, p); }
void UpdatePuffHop(EffectObject* s) { UpdateEffectSprite(s, kPuffHopMotion); }

EffectObject* SpawnBigPuffHop(const Vec4& p) { return SpawnEffectSprite(kBigPuffHopFamily, p); }
void UpdateBigPuffHop(EffectObject* s) { UpdateEffectSprite(s, kBigPuffHopMotion); }

EffectObject* SpawnBigSmoke(const Vec4& p, int atlasId) {
  // The family is built on each call because the atlas is an argument. The square flag makes one
  // draw, from 240 to 340, serve for both sides.
  const EffectSpriteFamily f{.flags = kSpawnFogged | kSpawnSquare,
                             .atlasId = atlasId,
                             .width = {240, 100},
                             .startFrame = EffectStartFrame::Random,
                             .update = UpdateBigSmoke};
  return SpawnEffectSprite(f, p);
}
void UpdateBigSmoke(EffectObject* s) { UpdateEffectSprite(s, kBigSmokeMotion); }

EffectObject* SpawnDarkSmoke(const Vec4& p) { return SpawnEffectSprite(kDarkSmokeFamily, p); }
void UpdateDarkSmoke(EffectObject* s) { UpdateEffectSprite(s, kDarkSmokeMotion); }

EffectObject* SpawnTintedSplashPuff(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kTintedSplashPuffFamily, p);
  if (!s) return nullptr;
  // These mid values stand for any channel that the ground lookup leaves unwritten.
  int r = 128, g = 128, b = 128;
  // The tint is looked up at the sprite's own centre, after the spawn has scattered it, and not at
  // p. That is why the colour is set here and not through the family.
  GetGroundTintColor(s->centre, &r, &g, &b);
  // The alpha of 32 repeats the family's value, so colouring the sprite leaves its opacity as it
  // was. Change both together.
  SetEffectSpriteColor(s, r, g, b, 32);
  return s;
}
void UpdateTintedSplashPuff(EffectObject* s) { UpdateEffectSprite(s, kTintedSplashPuffMotion); }

// --- sized looks

EffectObject* SpawnDriftPuff(const Vec4& p, float size, int atlasId, int alpha) {
  EffectObject* s =
      SpawnEffectSprite(SizedPuff(0.33f * size, size, atlasId, alpha, UpdateDriftPuff), p);
  // The divisor matches the life of 30 in kDriftPuffMotion. Integer division rounds down: an alpha
  // of 100 gives a step of 3, which removes 90 over the life and leaves 10. An alpha below 30
  // gives a step of 0, so such a puff does not fade.
  if (s) SetStep(s, alpha / 30);
  return s;
}
void UpdateDriftPuff(EffectObject* s) { UpdateEffectSprite(s, kDriftPuffMotion); }

// Sets the sprite up by hand because the placing angle and the green share one draw, f1. At f1 =
// 0.5 the puff sits half a turn round the ring and has a green of 45; the blue comes from a
// separate draw and varies freely. The motion is that of the drift puff.
EffectObject* SpawnTintedPuff(const Vec4& p, float size, int atlasId, int alpha) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  // One fraction places it round p and sets its green.
  const float f1 = EffectRandFraction();
  InitEffectSprite(s, CatalogueRingPoint(p, 0.33f * size, kTwoPi * f1), size, size, atlasId, alpha);
  ShowEffectSprite(s);
  // The random frame has to be chosen before the UVs are set, otherwise the sprite would show the
  // part of the atlas for its earlier frame.
  s->frame = static_cast<std::uint8_t>(EffectRandFrame(s));
  SetEffectSpriteFrameUV(s);
  const float f2 = EffectRandFraction();
  SetEffectSpriteColor(s, 0, static_cast<int>(90 * f1), static_cast<int>(70 * f2), alpha);
  s->blendKind = 2;
  s->rotation.z = CatalogueHalfTurn();
  // The sprite runs UpdateDriftPuff, whose life is 30, hence the same divisor as in
  // SpawnDriftPuff.
  SetStep(s, alpha / 30);
  s->update = UpdateDriftPuff;
  return s;
}

EffectObject* SpawnBlueTintPuff(const Vec4& p, float size, int atlasId, int alpha) {
  // SizedPuff returns a copy, so the changes below affect this one spawn and no other look. Apart
  // from colour and blend kind the puff matches SpawnDriftPuff, including its update and fade
  // step.
  EffectSpriteFamily f = SizedPuff(0.33f * size, size, atlasId, alpha, UpdateDriftPuff);
  f.flags |= kSpawnTinted;
  f.colour[0] = f.colour[1] = 0;
  f.colour[2] = 128;
  // The tint carries its own alpha, which is kept equal to the family's. The cast keeps the low
  // byte, so alpha should lie between 0 and 255.
  f.colour[3] = static_cast<std::uint8_t>(alpha);
  f.blendKind = 2;
  EffectObject* s = SpawnEffectSprite(f, p);
  if (s) SetStep(s, alpha / 30);
  return s;
}

EffectObject* SpawnQuickPuff(const Vec4& p, float size, int atlasId, int alpha) {
  EffectObject* s =
      SpawnEffectSprite(SizedPuff(0.2f * size, size, atlasId, alpha, UpdateQuickPuff), p);
  // A quarter of the alpha suits the life of 4: from 128 the step is 32, and four steps use it up.
  // The mask holds the step to 63 at most, so an alpha of 256 would give 0.
  if (s) SetStep(s, (alpha >> 2) & 63);
  return s;
}
void UpdateQuickPuff(EffectObject* s) { UpdateEffectSprite(s, kQuickPuffMotion); }

EffectObject* SpawnTallSmoke(const Vec4& p, int atlasId, int alpha) {
  // x / 2 wide and x high, x = 240 + 100 f.
  const EffectSpriteFamily f{.atlasId = atlasId,
                             .alpha = alpha,
                             .width = {120, 50},
                             .startFrame = EffectStartFrame::Random,
                             .update = UpdateTallSmoke,
                             .aspect = 2};
  EffectObject* s = SpawnEffectSprite(f, p);
  // Divides by the 20 ticks of kTallSmokeMotion, so an alpha of 100 fades by 5 a tick.
  if (s) SetStep(s, alpha / 20);
  return s;
}
void UpdateTallSmoke(EffectObject* s) { UpdateEffectSprite(s, kTallSmokeMotion); }

EffectObject* SpawnLingeringPuff(const Vec4& p, float size, int atlasId, int alpha) {
  EffectObject* s =
      SpawnEffectSprite(SizedPuff(0.33f * size, size, atlasId, alpha, UpdateLingeringPuff), p);
  if (s) SetStep(s, alpha / 30);
  return s;
}
void UpdateLingeringPuff(EffectObject* s) { UpdateEffectSprite(s, kLingeringPuffMotion); }

// --- the irregular ones

EffectObject* SpawnRisingWisp(const Vec4& p, int atlasId, float spread) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  // One fraction sets its place round p, its colour and its countdown.
  const float f = EffectRandFraction();
  InitEffectSprite(s, CatalogueRingPoint(p, 15, kTwoPi * f), 4.25f, 4.25f, atlasId, 128);
  ShowEffectSprite(s);
  SetEffectSpriteFrameUV(s);
  SetEffectSpriteColor(s, static_cast<int>(48 + 80 * f), static_cast<int>(80 + 48 * f), 128, 128);
  // The sprite itself is only 4.25 across; the scale of 10.5 brings it to about 45. The update
  // later shrinks this scale, not the base size.
  s->scale = {10.5f, 10.5f, 1, 1};
  // The fixed 30 is the length of the fade in UpdateRisingWisp, so f * spread is the time the wisp
  // stays at full alpha. A spread that is not negative keeps the whole fade.
  s->work[kWordCountdown].f = f * spread + 30;
  s->draw = DrawEffectSpriteBillboard;
  s->update = UpdateRisingWisp;
  return s;
}

// Rises by 50 / t, so 2 a step at 25 left and 10 at 5 left. Unlike the rising smoke, it is ended
// by the countdown and not by its alpha, so a wisp that has turned transparent still lives until t
// is below zero.
void UpdateRisingWisp(EffectObject* s) {
  float& t = s->work[kWordCountdown].f;
  if (t < 0) {
    KillEffectObject(s);
    return;
  }
  t -= 1;
  // Transparent long before t reaches 0; that step it stays put.
  if (t != 0) s->centre.y -= 50 / t;
  if (t < 30) {
    // Stops at 0 in place of wrapping. From 128, 25 steps of 5 leave 3, and the next step clears
    // it with about 4 left on the countdown.
    s->alpha = s->alpha < 6 ? 0 : static_cast<std::uint8_t>(s->alpha - 5);
    s->scale.x -= 0.02f;
    s->scale.y -= 0.02f;
  }
  ++s->age;
}

EffectObject* SpawnScatterSmoke(const Vec4& p) {
  // This sprite comes from the sorted pool, while the other hand-built ones here use the unsorted
  // pool.
  EffectObject* s = AllocEffectObject(kEffectPoolSorted);
  if (!s) return nullptr;
  const float e = EffectRandTurn();
  // Kept as the game has it: the cosine goes to y as well, so the puffs start on a tilted
  // circle.
  const Vec4 at{p.x + 60 * std::cos(e), p.y + 60 * std::cos(e), p.z + 60 * std::sin(e), p.w};
  const float size = 100 + 200 * EffectRandFraction();
  // Starts with an alpha of 0 and relies on UpdateScatterSmoke to fade it in.
  InitEffectSprite(s, at, size, size, 0, 0);
  ShowEffectSprite(s);
  s->frame = static_cast<std::uint8_t>(EffectRandFrame(s));
  SetEffectSpriteFrameUV(s);
  const Vec4 d = CatalogueSprayDirection();
  // The spray direction is scaled by 10 and stored on the sprite, to be added to the centre on
  // each early step.
  SetEffectSpriteVelocity(s, {10 * d.x, 10 * d.y, 10 * d.z, 0});
  s->update = UpdateScatterSmoke;
  return s;
}

// Flies out along its spray for five steps, swells and fades in to step 11, fades out to 19.
void UpdateScatterSmoke(EffectObject* s) {
  const int a = s->age;
  // In this phase the stored velocity moves the puff; afterwards it is no longer read, and only
  // the steady rise at the end of the function still moves it.
  if (a <= 5) {
    s->alpha = static_cast<std::uint8_t>(s->alpha + 5);
    const Vec4 v = GetEffectSpriteVelocity(s);
    s->centre.x += v.x;
    s->centre.y += v.y;
    s->centre.z += v.z;
  } else {
    if (a >= 20) {
      KillEffectObject(s);
      return;
    }
    // Counted from age 0, the twelve steps up to age 11 bring alpha to 60, and the eight from 12
    // to 19 take 48 away. It is therefore removed at age 20 with 12 left, and the byte never
    // wraps. Longer fading or a larger step would need checking against this sum.
    s->alpha = static_cast<std::uint8_t>(a <= 11 ? s->alpha + 5 : s->alpha - 6);
    // The height grows three times as fast as the width, so the puff stretches upward as it
    // swells.
    s->scale.x += 0.0125f;
    s->scale.y += 0.0375f;
  }
  s->rotation.z += kPi / 2000;
  ++s->age;
  s->centre.y -= 10;
}

// --- chance wrappers

void SpawnStreakColumnChance(const Vec4& p) {
  const float f = EffectRandFraction();
  // The chance is one in four, halved to one in eight on a split screen.
  if (f < (IsEffectSplitScreen() ? 0.125f : 0.25f)) SpawnStreakColumn(p);
}

void SpawnRisingSmokeChance(const Vec4& p) {
  const float f = EffectRandFraction();
  // The test is the other way round from the one above: low draws are turned away. A spawn happens
  // a quarter of the time, or one time in twenty on a split screen.
  if (f < (IsEffectSplitScreen() ? 0.95f : 0.75f)) return;
  const float e = EffectRandTurn();
  // The smoke starts on a level ring of radius 25, raised by 50, since a smaller y is higher.
  SpawnRisingSmoke({p.x + 25 * std::cos(e), p.y - 50, p.z + 25 * std::sin(e), p.w});
}

void SpawnAmbientMistChance(const Vec4& p) {
  // One draw decides both effects, so a hop comes only along with mist. A draw of 0.2 gives mist
  // alone, 0.05 gives both and 0.5 gives nothing. Separate draws would break that link.
  const float f = EffectRandFraction();
  if (f > 0.3f) return;
  SpawnRisingMist(p);
  if (f < 0.1f) SpawnPuffHop(p);
}

void SpawnAmbientGlowChance(const Vec4& p) {
  if (EffectRandFraction() <= 0.1f) SpawnRisingGlow(p);
}
