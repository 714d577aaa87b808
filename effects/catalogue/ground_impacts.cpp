/*
 * Turns a strike on the ground into dust, clods, a splash or water rings, and feeds the stream of
 * puffs and flecks past a camera. SpawnGroundImpactEffect handles rainy ground first, then reads
 * the look of the impact kind from a table and calls a spawner for each part of it. Water rings
 * come from a short-lived emitter that drops ripples at random. Ripples, puffs and flecks each get
 * an update function at their spawn, which from then on moves, fades and finally kills them.
 */
#include "effects/catalogue/ground_impacts.h"

#include <cmath>

#include "battle/stage/area_maps.h"
#include "battle/stage/gimmick_state.h"
#include "battle/state/battle_session.h"
#include "effects/catalogue/catalogue_draws.h"
#include "effects/catalogue/ground_dust.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/views.h"

namespace {

// What each impact kind shows: ground-tinted dust (with the caller's chips) of a size
// factor, colour and full or half alpha; thrown clods; a splash; the water rings.
struct ImpactLook {
  float dustScale;  // 0: no dust
  int dust[3];
  bool halfAlpha;
  int clods, clodAtlas;
  float clodWidth, clodHeight;
  bool splash, waterRings;
};
constexpr ImpactLook kPlainDust{1, {166, 153, 134}, false, 0, 0, 0, 0, false, false};
constexpr ImpactLook kNoLook{0, {0, 0, 0}, false, 0, 0, 0, 0, false, false};
constexpr ImpactLook kClodDust{1, {166, 153, 134}, false, 1, 29, 5, 17, false, false};
constexpr ImpactLook kWaterRings{0, {0, 0, 0}, false, 0, 0, 0, 0, false, true};
constexpr int kImpactKinds = 14;
// Indexed by impact kind, so the order of the rows matters. A row left out at the end would be
// filled with zeros and show nothing.
constexpr ImpactLook kImpactLooks[kImpactKinds] = {
    kPlainDust,
    kNoLook,
    {0.5f, {166, 153, 134}, true, 2, 27, 7.5f, 5, false, false},
    {0, {0, 0, 0}, false, 0, 0, 0, 0, true, false},
    kClodDust,
    {1.5f, {166, 166, 166}, false, 0, 0, 0, 0, false, false},
    kNoLook,
    kNoLook,
    kNoLook,
    kNoLook,
    kWaterRings,
    kWaterRings,
    kNoLook,
    kClodDust,
};

// --- water rings

constexpr int kWaterRingTicks = 10;
constexpr float kWaterLow = -5080, kWaterHigh = -5020;

bool WaterRingMap(int map) { return map >= 28 && map <= 31; }

// Maps 28 and 30 follow the gimmick, while 29 is fixed. The default serves map 31, since
// SpawnWaterRingEmitter turns away maps outside 28 to 31 before asking.
float WaterLevel(int map) {
  switch (map) {
    case 28:
    case 30:
      return IsStageWaterRaised() ? kWaterHigh : kWaterLow;
    case 29:
      return kWaterLow;
    default:
      return kWaterHigh;
  }
}

EffectObject* SpawnRipple(const Vec4& p, float size, int atlasId, int blendKind) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  // Null is handed on when no sprite can be had, so callers must expect it.
  if (!s) return nullptr;
  InitEffectSprite(s, p, size, size, atlasId, 0);
  ShowEffectSprite(s);
  SetEffectSpriteFrameUV(s);
  // A quarter turn about x lays the ripple flat on the water; the random turn about z varies its
  // picture.
  s->rotation.x = kPi / 2;
  s->rotationMode = 4;
  s->rotation.z = EffectRandTurn();
  s->scale = {0.3f, 0.3f, 1, 1};
  s->blendKind = static_cast<std::uint8_t>(blendKind);
  s->update = UpdateWaterRipple;
  return s;
}

// --- stream

// The start of a stream sprite: beside the view's focus point, 400 to 800 upstream.
Vec4 StreamStart(const Vec4& d, int view) {
  Vec4 q{};
  GetCameraFocusPoint(view, &q);
  // Horizontal and at right angles to the stream: for d = (1, 0, 0) it is (0, 0, 1). The
  // directions passed in are unit vectors, so the distances below hold as written.
  const Vec4 side = Vec3Normalize({-d.z, 0, d.x, 0});
  const float across = 1000 * std::cos(CatalogueHalfTurn());
  // Negative, so the sprite starts against the stream and is carried past the focus point. With d
  // = (0, 0, -1) and a draw of 0.5 it starts at the focus z plus 600.
  const float back = -(400 + 400 * EffectRandFraction());
  q.x += side.x * across + d.x * back;
  q.y += side.y * across + d.y * back;
  q.z += side.z * across + d.z * back;
  q.y += 30 * EffectRandFraction();
  return q;
}

void ScaleVelocity(EffectObject* s, float k) {
  for (int i = 0; i < 4; ++i) s->work[kSpriteWordVelocity + i].f *= k;
}

void MoveByVelocity(EffectObject* s) {
  const Vec4 v = GetEffectSpriteVelocity(s);
  s->centre.x += v.x;
  s->centre.y += v.y;
  s->centre.z += v.z;
}

}  // namespace

int GroundImpactDustAlpha(float strength) {
  // The upper bound joins smoothly, as 60 gives 45 either way, but the lower one jumps: 20 gives
  // 15 and 19.9 gives 10.
  if (strength > 60) return 45;
  if (strength < 20) return 10;
  return static_cast<int>(strength * 0.75f) & 0xFF;
}

bool IsRainyGroundArea(int area) {
  switch (area) {
    case 4:
    case 5:
    case 9:
    case 10:
    case 19:
    case 20:
      return true;
    default:
      return false;
  }
}

void SpawnGroundImpactEffect(const Vec4& p, float size, float strength, int impactKind,
                             int withChips) {
  const int e = GroundImpactDustAlpha(strength);
  if (IsRainyGroundArea(GetGroundAttribute(p))) {
    SpawnTintedSplashPuff(p);
    // Kinds below 10 end here with the splash and, if asked for, three chips. Higher kinds go on
    // to the table, so kind 13 shows its dust and clod as well as the splash.
    if (impactKind < 10) {
      if (withChips)
        for (int i = 0; i < 3; ++i) SpawnFlyingChip(p);
      return;
    }
  }
  // Kept as the game has it: kind 12 (as 1 and 6..9) shows nothing, so on the rainy areas
  // only their splash above. Kinds outside 0..13 take the plain dust of kind 0.
  const ImpactLook& look =
      kImpactLooks[impactKind >= 0 && impactKind < kImpactKinds ? impactKind : 0];
  // The chips go with the dust, so a look without dust ignores withChips. For kind 2 with size 40
  // and strength 40, e is 30 and the dust gets size 20 and alpha 15.
  if (look.dustScale != 0)
    SpawnGroundTintedDustWithChips(p, size * look.dustScale, look.dust[0], look.dust[1],
                                   look.dust[2], look.halfAlpha ? e / 2 : e, withChips);
  for (int i = 0; i < look.clods; ++i)
    SpawnThrownClod(p, look.clodAtlas, look.clodWidth, look.clodHeight);
  if (look.splash) SpawnTintedSplashPuff(p);
  if (look.waterRings) SpawnWaterRingEmitter(p);
}

// --- water rings

EffectEmitter* SpawnWaterRingEmitter(const Vec4& p) {
  const int map = GetCurrentMapId();
  if (!WaterRingMap(map)) return nullptr;
  Vec4 a = p;
  // The caller's height is replaced once, at the spawn; a later change of the water does not move
  // a running emitter.
  a.y = WaterLevel(map);
  return SpawnEffectEmitter(UpdateWaterRingEmitter, 0, a, a, a);
}

// Thinned in split screen.
void UpdateWaterRingEmitter(EffectEmitter* e) {
  const int tick = GetEmitterTick(e);
  // Ticks count from 1, so ten calls may drop ripples and the eleventh ends the emitter.
  if (tick > kWaterRingTicks) {
    KillEffectObject(e);
    return;
  }
  const Vec4 a = GetEmitterPoint(e, 0);
  const bool split = IsEffectSplitScreen();
  const float wideChance = split ? 0.04f : 0.08f;
  // Two separate draws, so a tick can give both ripples, one or none. The mean is 0.53 a tick, or
  // 0.28 in split screen, which is asked anew on each tick.
  if (EffectRandFraction() < (split ? 0.24f : 0.45f)) SpawnWaterRipple(a);
  if (EffectRandFraction() < wideChance) SpawnWaterRippleWide(a);
  SetEmitterTick(e, tick + 1);
}

EffectObject* SpawnWaterRipple(const Vec4& p) { return SpawnRipple(p, 145, 20, 2); }
EffectObject* SpawnWaterRippleWide(const Vec4& p) { return SpawnRipple(p, 200, 26, 1); }

// Fades in to 11, holds to age 24, fades out; the step that kills it still grows it.
void UpdateWaterRipple(EffectObject* s) {
  // The first update sees age 1, so ages 1 to 11 bring alpha from 0 to 11.
  if (s->age <= 11) s->alpha = static_cast<std::uint8_t>(s->alpha + 1);
  if (s->age >= 25) {
    // Alpha 11 is used up over ages 25 to 35, so age 36 finds zero and kills.
    if (s->alpha == 0)
      KillEffectObject(s);
    else
      s->alpha = static_cast<std::uint8_t>(s->alpha - 1);
  }
  s->scale.x += 0.0348f;
  s->scale.y += 0.0348f;
  ++s->age;
}

// --- stream

void SpawnAreaStream(int view) {
  const int map = GetCurrentMapId();
  // Unit vectors along one axis; a map not named here streams towards negative z.
  const Vec4 d = map == 12 ? Vec4{1, 0, 0, 0} : map == 15 ? Vec4{0, 0, 1, 0} : Vec4{0, 0, -1, 0};
  SpawnStreamPuff(d, view);
  if (view != 1 && view != 2) SpawnStreamFleck(d, view);
}

EffectObject* SpawnStreamPuff(const Vec4& d, int view) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  const Vec4 q = StreamStart(d, view);
  const float x = 200 + 50 * std::cos(CatalogueHalfTurn());
  InitEffectSprite(s, q, x, x, 2, 0);
  ShowEffectSprite(s);
  int r = 128, g = 128, b = 128;
  GetGroundTintColor(q, &r, &g, &b);
  SetEffectSpriteColor(s, r, g, b, 0);
  s->scale = {1.5f, 1.5f, 1, 1};
  SetEffectSpriteFrameUV(s);
  s->blendKind = 2;
  // Ties the sprite to the view whose focus point placed it.
  s->viewFilter = static_cast<std::uint8_t>(view);
  s->rotation.z = CatalogueHalfTurn();
  // Holds the alpha level for UpdateStreamPuff and not an angle, so it must start at 0 along with
  // the alpha.
  s->work[kSpriteWordAngle].f = 0;
  SetEffectSpriteVelocity(s, {d.x * 1.35f, d.y * 1.35f, d.z * 1.35f, 0});
  s->update = UpdateStreamPuff;
  return s;
}

EffectObject* SpawnStreamFleck(const Vec4& d, int view) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  const Vec4 q = StreamStart(d, view);
  const float x = 3 + 3 * EffectRandFraction();
  InitEffectSprite(s, q, x, 2 * x, 29, 128);
  ShowEffectSprite(s);
  SetEffectSpriteColor(s, 32, 32, 32, 128);
  SetEffectSpriteFrameUV(s);
  s->blendKind = 2;
  s->viewFilter = static_cast<std::uint8_t>(view);
  s->rotation.z = CatalogueHalfTurn();
  SetEffectSpriteVelocity(s, {d.x * 1.8f, d.y * 1.8f, d.z * 1.8f, 0});
  s->update = UpdateStreamFleck;
  return s;
}

// Work word 1 is the alpha level: in by 2 a tick to 30, out by 2 from age 67.
void UpdateStreamPuff(EffectObject* s) {
  if (s->age > 90) {
    KillEffectObject(s);
    return;
  }
  float level = s->work[kSpriteWordAngle].f;
  if (s->age < 16) level += 2;
  // Applied at ages 1 to 54, which brings the speed from 1.35 to about 31.
  if (s->age < 55) ScaleVelocity(s, 1.06f);
  if (s->age > 66) {
    SetEffectSpriteFrameUV(s);
    StepEffectSpriteFrame(s);
    // From 30 the level falls to 2 over ages 67 to 80; age 81 then sets it to 0 and kills. The
    // rest of the function still runs, so the alpha is written as 0 too.
    if (level > 2) {
      level -= 2;
    } else {
      level = 0;
      KillEffectObject(s);
    }
  }
  MoveByVelocity(s);
  s->centre.y -= 2;
  ++s->age;
  s->work[kSpriteWordAngle].f = level;
  s->alpha = static_cast<std::uint8_t>(static_cast<int>(level));
}

void UpdateStreamFleck(EffectObject* s) {
  if (s->age > 90) {
    KillEffectObject(s);
    return;
  }
  // The same 54 steps as the puff's, but at 1.1 they bring 1.8 up to about 309.
  if (s->age < 55) ScaleVelocity(s, 1.1f);
  MoveByVelocity(s);
  s->centre.y -= 3.5f;
  // Nine degrees a tick, wrapped so that the angle stays within half a turn either way.
  s->rotation.z = WrapAngleToPi(s->rotation.z + kPi / 20);
  ++s->age;
}
