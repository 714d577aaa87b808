/*
 * Turns the operands of stage event commands into effect records and supplies the callbacks that
 * run them afterwards. The start functions take a record from a pool, fill its numbered work
 * fields and set `update`; the callback then reads those fields by the same numbers, so both sides
 * must change together. Anchored effects get an extra emitter that copies skeleton points into
 * their anchors on each tick. The ambient dust is steered through three globals: starting a level
 * sets the stop flag and radius, the controller refreshes the centre, and the live sprites poll
 * the flag.
 */
#include "battle/flow/events/event_effects.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/stage_events.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/stage_event_file.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "core/app_view.h"
#include "core/random_numbers.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/ground_bursts.h"
#include "effects/catalogue/ground_dust.h"
#include "effects/catalogue/ground_impacts.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/views.h"

namespace {

constexpr int kBonePoints[9] = {8, 9, 32, 33, 0, 8, 10, 11, 9};

bool EventEnding() { return GetStageEventState().phase == kEventEnding; }
// Operands are 16-bit fields; the cast restores the sign of coordinates, so 65436 reads as -100.
int S16(const std::uint8_t* c, int at) { return static_cast<std::int16_t>(EventOperand(c, at)); }
// U(a, b) of the game's sequence.
float Uniform(float a, float b) { return a + static_cast<float>(GameRand()) * (b - a) / 32768.0f; }

// True only when the slot is in the cast and has a character record. Callers rely on this and use
// GetCharacterRecord(slot) afterwards without a null test.
bool Active(int slot) {
  const EventCastSlot* s = GetEventCastSlot(slot);
  return s && (s->flags & kCastActive) && GetCharacterRecord(slot);
}
// Skeleton point of the slot's unit (or of its mount); false while the unit has no model.
bool BonePoint(int slot, int point, bool onMount, Vec4* out) {
  const CharacterRecord* c = GetCharacterRecord(slot);
  if (!c) return false;
  // A unit without a mount answers with its own skeleton even when the mount was asked for.
  const int character = onMount && c->mountLink != kNoMount ? c->mountLink : slot;
  return GetUnitBonePosition(point, character, out) != 0;
}

// --- the screen flash: work 0 alpha, 1 tick, 2 rise, 3 hold, 4 fall
void UpdateScreenFlash(EffectObject* s) {
  if (EventEnding()) {
    KillEffectObject(s);
    return;
  }
  float& alpha = s->work[0].f;
  const int t = s->work[1].i++, rise = s->work[2].i, hold = s->work[3].i, fall = s->work[4].i;
  // Each tick closes an equal share of the gap that is left, so the rise is linear and ends
  // exactly on 255: with rise 4 it gives 63.75, 127.5, 191.25, 255. The divisor is at least 1
  // because t < rise. The fall does the same towards 0, and the tick after it kills the sprite.
  if (t < rise) {
    alpha += (255.0f - alpha) / static_cast<float>(rise - t);
  } else if (t >= rise + hold) {
    const int end = rise + hold + fall;
    if (t >= end) {
      KillEffectObject(s);
      return;
    }
    alpha -= alpha / static_cast<float>(end - t);
  }
  s->alpha = static_cast<std::uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
}

// --- anchored effects: an emitter watching its anchors. Work 0 tick, 1 duration, 2 slot,
// 3 kind, 4..6 anchors, 7..9 skeleton points.
constexpr int kAnchoredWatchKind0 = 0, kAnchoredWatchKind1 = 1, kAnchoredWatchKind3 = 3;
int AnchorCount(int kind) { return kind == kAnchoredWatchKind1 ? 3 : 1; }

void EndAnchoredWatch(EffectEmitter* e) { KillEffectObject(e); }

// Runs once a tick for one anchored effect, in a fixed order: event end, stale anchors, refresh,
// then time. One stale anchor ends the watch for the whole group.
void UpdateAnchoredWatch(EffectEmitter* e) {
  const int kind = e->work[3].i, slot = e->work[2].i, anchors = AnchorCount(kind);
  if (EventEnding()) {
    EndAnchoredWatch(e);
    return;
  }
  for (int k = 0; k < anchors; ++k)
    if (IsEffectAnchorStale(e->work[4 + k].i)) {
      EndAnchoredWatch(e);
      return;
    }
  const int tick = ++e->work[0].i;
  Vec4 p{};
  // A point that does not answer leaves its anchor untouched. The anchor then goes stale, and the
  // check above ends the watch on a later tick.
  for (int k = 0; k < anchors; ++k)
    if (BonePoint(slot, e->work[7 + k].i, false, &p)) UpdateEffectAnchor(e->work[4 + k].i, p);
  // The comparison is strict, so duration 5 gives five full ticks and ends on the sixth. The
  // anchors were refreshed just before, so the closing burst of kind 0 appears at the current
  // position.
  if (tick > e->work[1].i) {
    if (kind == kAnchoredWatchKind0) {
      GetEffectAnchor(e->work[4].i, &p);
      SpawnSpiralColumnBurst(p);
    }
    EndAnchoredWatch(e);
  }
}


// --- colours and fades shared by the dust and smoke
constexpr int kEventCamera = 4;

}  // namespace

// Halves the distance to the ground tint once per round, in whole numbers. Base 53 with tint 101
// gives 77 after one round and 89 after two; with `times` 0 the base colour comes back unchanged.
void GroundTintedEventColour(int r, int g, int b, int times, int out[3]) {
  Vec4 eye{};
  GetCameraEye(kEventCamera, &eye);
  int t[3] = {0, 0, 0};
  GetGroundTintColor(eye, &t[0], &t[1], &t[2]);
  out[0] = r;
  out[1] = g;
  out[2] = b;
  for (int k = 0; k < times; ++k)
    for (int c = 0; c < 3; ++c) out[c] = (out[c] + t[c]) / 2;
}

namespace {

void GroundTinted(int r, int g, int b, int times, int out[3]) { GroundTintedEventColour(r, g, b, times, out); }
// Near camera 4's eye (under 1000 units) alpha fades with the squared distance.
int DistanceFaded(const Vec4& p, int alpha) {
  Vec4 eye{};
  GetCameraEye(kEventCamera, &eye);
  const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  // The factor is one over 1000 squared, so the fade meets the full alpha at the limit without a
  // jump. At 500 units alpha 224 becomes 56.
  return d2 < 1000.0f * 1000.0f ? static_cast<int>(static_cast<float>(alpha) * d2 * 0.000001f) : alpha;
}

// --- ambient dust: the controller and its motes and clouds. Stop bit 0 ends everything,
// bit 1 the controller only.
std::uint8_t g_dustStop = 0;
float g_dustRadius = 1000;
// The controller moves this to the camera target each tick and puts y on the ground. Only new dust
// reads it; sprites already out keep their own positions.
Vec4 g_dustCentre{};

enum DustKind { kMoteA, kMoteB, kCloud };
// Sprite work: 0 kind, 1 life, 2..4 velocity, 5 growth, 6 peak alpha.
bool DustEnds(EffectObject* s) {
  // Age is tested before the caller raises it, so a life of 180 allows 181 updates, with t from 0
  // to 180.
  if (EventEnding() || (g_dustStop & 1) || s->age > s->work[1].i) {
    KillEffectObject(s);
    return true;
  }
  return false;
}
void MoveBy(EffectObject* s) {
  s->centre.x += s->work[2].f;
  s->centre.y += s->work[3].f;
  s->centre.z += s->work[4].f;
}
void UpdateDustMote(EffectObject* s) {
  if (DustEnds(s)) return;
  const int t = s->age++;
  const bool a = s->work[0].i == kMoteA;
  int alpha = t <= 16 ? 224 : 128;
  // The product is negative here and the cast to a byte wraps it: t = 165 gives -840, which is
  // 184, and each tick takes off 8 down to 64 at t = 180. The other mote runs the same way from
  // 152 at t = 105 to 32 at t = 120.
  if (a && t >= 165) alpha = static_cast<std::uint8_t>((60 - t) * 8);
  if (!a && t >= 105) alpha = static_cast<std::uint8_t>(-8 * t - 32);
  s->alpha = static_cast<std::uint8_t>(DistanceFaded(s->centre, alpha));
  MoveBy(s);
  s->work[2].f *= a ? 1.015f : 1.005f;
  s->work[4].f *= a ? 1.015f : 1.005f;
  // Up is negative y, so this pull slows the rise. Starting between -1 and -1.5, a kMoteA turns
  // downwards after roughly 33 to 50 ticks.
  s->work[3].f += a ? 0.03f : 0.0001f;
  if (a) s->rotation.z -= kPi / 64;
}
void UpdateDustCloud(EffectObject* s) {
  if (DustEnds(s)) return;
  const int t = s->age++, life = s->work[1].i;
  float alpha = 0.133f * static_cast<float>(std::min(t, 120));
  if (t < 120) s->scale.x = s->scale.y = s->scale.x + 0.004f;
  // Fade-in and fade-out overlap on the shorter life, and the smaller one wins. With life 240
  // alpha peaks at 15 at t = 120; with life 180 the two meet at t = 90 and it gets no higher than
  // 11.
  if (t > life - 120) alpha = std::min(alpha, 0.133f * static_cast<float>(life - t));
  s->alpha = static_cast<std::uint8_t>(DistanceFaded(s->centre, static_cast<int>(alpha)));
  if (t < 180) {
    s->work[2].f *= s->work[5].f;
    s->work[3].f *= s->work[5].f;
    s->work[4].f *= s->work[5].f;
  }
  MoveBy(s);
  s->rotation.z -= 0.002f * kPi;
}
void SpawnDust(DustKind kind) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return;
  Vec4 p = g_dustCentre;
  // The two independent offsets fill a square with sides of twice the radius, not a disc.
  p.x += Uniform(-g_dustRadius, g_dustRadius);
  p.z += Uniform(-g_dustRadius, g_dustRadius);
  const float ground = p.y;
  int c[3];
  if (kind == kMoteA) {
    p.y = ground - 30 - Uniform(0, 30);
    InitEffectSprite(s, p, 2, 8, 29, 0);
    GroundTinted(192, 192, 192, 1, c);
    s->work[1].i = 180;
    s->work[2].f = 7.8f + Uniform(0, 0.4f);
    s->work[3].f = -1 - Uniform(0, 0.5f);
    s->work[4].f = 7.8f + Uniform(0, 0.4f);
    s->frame = static_cast<std::uint8_t>(EffectRandFrame(s));
    SetEffectSpriteFrameUV(s);
    s->rotation.z = Uniform(0, kPi);
    s->update = UpdateDustMote;
  } else if (kind == kMoteB) {
    p.y = ground - 20 - Uniform(0, 20);
    InitEffectSprite(s, p, 2.4f, 3.2f, 27, 0);
    GroundTinted(128, 128, 128, 1, c);
    s->work[1].i = 120;
    s->work[2].f = 20;
    s->work[3].f = -0.16f - Uniform(0, 0.02f);
    s->work[4].f = 20;
    s->update = UpdateDustMote;
  } else {
    p.y = ground - Uniform(0, 80);
    InitEffectSprite(s, p, 150, 150, 2, 0);
    GroundTinted(91, 84, 70, 1, c);
    s->work[1].i = GameRand() < 16384 ? 240 : 180;
    s->work[2].f = 1;
    s->work[3].f = -0.01f + Uniform(0, 0.02f);
    s->work[4].f = 1;
    s->work[5].f = 1.0075f + Uniform(0, 0.001f);
    s->update = UpdateDustCloud;
  }
  s->work[0].i = kind;
  s->age = 0;
  // Alpha starts at 0 and the first update sets the real value, so each kind needs its update
  // callback to become visible.
  SetEffectSpriteColor(s, c[0], c[1], c[2], 0);
  ShowEffectSprite(s);
}
// work 0 level
void UpdateDustController(EffectEmitter* e) {
  // Either stop bit ends the controller, while the sprites test bit 0 alone; that is how level 1
  // lets the dust already in the air live out its time.
  if (EventEnding() || g_dustStop) {
    KillEffectObject(e);
    return;
  }
  GetCameraTarget(kEventCamera, &g_dustCentre);
  g_dustCentre.y = GetGroundHeight(g_dustCentre);
  // Passes about once in n: with rolls from 0 to 32767, n = 16 passes for 0 to 2047.
  auto chance = [](int n) { return GameRand() * n / 32768 == 0; };
  switch (e->work[0].i) {
    case 2:
      if (chance(2)) SpawnDust(kCloud);
      if (chance(16)) SpawnDust(kMoteB);
      if (chance(16)) SpawnDust(kMoteA);
      break;
    case 3:
    case 4:
      SpawnDust(kCloud);
      if (chance(8)) SpawnDust(kMoteB);
      if (chance(8)) SpawnDust(kMoteA);
      break;
    case 5:
      SpawnDust(kCloud);
      SpawnDust(kCloud);
      if (chance(4)) SpawnDust(kMoteB);
      if (chance(4)) SpawnDust(kMoteA);
      break;
    default:
      break;
  }
}


// --- shock debris (scatter kind 5). Work 0..2 velocity.
void UpdateShockDebris(EffectObject* s) {
  if (EventEnding() || s->age > 90) {
    KillEffectObject(s);
    return;
  }
  const int t = s->age++;
  // Takes 4 off on each tick from t = 61 to t = 90, which brings the starting 128 down to 8. The
  // test against 4 keeps the byte from wrapping to a bright value.
  if (t > 60) s->alpha = static_cast<std::uint8_t>(s->alpha < 4 ? 0 : s->alpha - 4);
  s->centre.x += s->work[0].f;
  s->centre.y += s->work[1].f;
  s->centre.z += s->work[2].f;
  s->work[1].f += 0.3f;
  s->rotation.z += kPi / 64;
}

// The direction a debris piece flies in: its angle turned by the origin's yaw, and a quarter
// or half turn more on maps 13 and 43.
float ShockDebrisHeading(float angle) {
  const int map = GetCurrentMapId();
  // With yaw 0 on other maps the heading equals the angle, so a piece flies straight away from the
  // point it was scattered around.
  return angle + GetStageEventState().originYaw - (map == 13 ? kPi / 2 : map == 43 ? kPi : 0.0f);
}

}  // namespace

EffectObject* SpawnEventShockDebris(const Vec4& point, float size) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  const float angle = Uniform(0, 2 * kPi);
  // Sine goes to x and cosine to z, so angle 0 points along +z. The start position uses the bare
  // angle; only the velocity takes the turned heading.
  const Vec4 p{point.x + 60 * std::sin(angle), point.y, point.z + 60 * std::cos(angle), 1};
  InitEffectSprite(s, p, 1.5f * size, size, 27, 128);
  int c[3];
  GroundTinted(53, 44, 26, 2, c);
  SetEffectSpriteColor(s, c[0], c[1], c[2], 128);
  // Folds the lower half of the roll onto the upper one, so speed stays between 10 and 20: h = 0.2
  // becomes 0.7 and gives 14.
  const float h = Uniform(0, 1), speed = 20 * (h < 0.5f ? h + 0.5f : h);
  const float heading = ShockDebrisHeading(angle);
  s->work[0].f = speed * std::sin(heading);
  s->work[1].f = 0;
  s->work[2].f = speed * std::cos(heading);
  s->age = 0;
  s->update = UpdateShockDebris;
  ShowEffectSprite(s);
  return s;
}

namespace {
}  // namespace

// The stop flag outlasts this call and is only read during updates. Levels 0 and 1 hold until a
// level of 2 to 5 clears the flag, and such a level given before the next tick cancels the stop.
// Starting 2 to 5 again adds a second controller beside a running one.
void StartEventAmbientDust(int level) {
  if (level == 0) {
    g_dustStop = 1;
  } else if (level == 1) {
    g_dustStop = 2;
  } else if (level <= 5) {
    g_dustStop = 0;
    g_dustRadius = level <= 3 ? 1000.0f : 2000.0f;
  }
  // For levels 0 and 1 this controller finds the flag set and ends itself on its first update.
  EffectEmitter* e = AllocEffectEmitter();
  if (!e) return;
  e->work[0].i = level;
  e->update = UpdateDustController;
}

// Restores the globals only. Controllers and sprites that are still live are not ended, and with
// the flag cleared they carry on.
void ResetEventAmbientDust() {
  g_dustStop = 0;
  g_dustRadius = 1000;
  g_dustCentre = Vec4{};
}

namespace {
}  // namespace

void ScatterEventEffects(const std::uint8_t* c) {
  const int kind = EventOperand(c, 2);
  if (kind > 6) return;
  // Operands count y and z in the opposite direction, so both are negated before the origin places
  // the point. The spread below is added after the transform and is not turned with the origin.
  const Vec4 centre = Vec4Transform(Vec4{static_cast<float>(S16(c, 4)), -static_cast<float>(S16(c, 6)),
                                         -static_cast<float>(S16(c, 8)), 1},
                                    GetStageEventState().origin);
  const float size = EventOperand(c, 10), spread = EventOperand(c, 14);
  const int count = EventOperand(c, 12);
  for (int i = 0; i < count; ++i) {
    Vec4 p = centre;
    p.x += Uniform(-spread, spread);
    p.z += Uniform(-spread, spread);
    // Only kinds 0 and 5 use this size, but it is drawn for every piece. Moving the draw into
    // those cases would shift the random numbers that follow for the other kinds.
    const float s = size * (0.9f + Uniform(0, 0.2f));
    switch (kind) {
      case 0: SpawnGroundTintedDustWithChips(p, s, 166, 153, 134, 96, 0); break;
      case 1: SpawnBreakDustWithChips(p); break;
      case 2: SpawnBreakDustWithSplinters(p); break;
      case 3: SpawnTwoLevelBurstEmitter(p); break;
      case 4:
        SpawnThreeLevelBurstEmitter(p);
        if (GetCurrentStageId() == 54) PlaySoundAt(&p, 9, 17, -600, 0);
        break;
      case 5: SpawnEventShockDebris(p, s); break;
      default: SpawnGroundBurstSequence(p); break;
    }
  }
}

void SpawnEventBoneEffect(const std::uint8_t* c) {
  const int kind = EventOperand(c, 2), slot = EventOperand(c, 4), point = EventOperand(c, 6);
  if (!Active(slot) || point >= 9 || kind > 2) return;
  Vec4 p{};
  // Points 5 to 8 are taken from the mount if there is one. For a mounted unit, point 0 is
  // skeleton point 8 of the unit and point 5 is skeleton point 8 of the mount.
  if (!BonePoint(slot, kBonePoints[point], point >= 5, &p)) return;
  const CharacterRecord* ch = GetCharacterRecord(slot);
  if (kind == 0) {
    SpawnGroundTintedDustWithChips(p, 40, 166, 153, 134, 96, 0);
  } else {
    SpawnGroundImpactEffect(p, kind == 1 ? 40 : 60, ch->lightLevel, ch->groundAttribute, kind == 1 ? 0 : 1);
  }
}

void SpawnEventSparks(const std::uint8_t* c) {
  const int kind = EventOperand(c, 2), a = EventOperand(c, 4), b = EventOperand(c, 6);
  if (!Active(a) || !Active(b) || kind > 3) return;
  const Vec4 pa = GetCharacterRecord(a)->centre, pb = GetCharacterRecord(b)->centre;
  // Points from b to a with its full length; it is not normalised here.
  const Vec4 v{pa.x - pb.x, pa.y - pb.y, pa.z - pb.z, 0};
  if (kind == 0) {
    SpawnHitSparks(pa, v);
  } else if (kind == 3) {
    SpawnHitSparksSpecial(pa, v);
  } else {
    SpawnHitSparksHeavy(pa, v);
  }
}

EffectObject* StartEventScreenFlash(int colour, int rise, int hold, int fall) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  const AppView& app = CurrentAppView();
  const float w = static_cast<float>(app.backBufferWidth), h = static_cast<float>(app.backBufferHeight);
  // The size is fixed from the back buffer at this moment, centred on half its width and height,
  // and is not updated later.
  InitEffectSprite(s, {w / 2, h / 2, kEffectScreenFrontDepth, 1}, w, h, 46, 0);
  const int shade = colour == 1 ? 255 : 0;
  SetEffectSpriteColor(s, shade, shade, shade, 0);
  s->blendKind = kEffectBlendAlpha;
  s->draw = DrawEffectSpriteScreen;
  s->update = UpdateScreenFlash;
  s->work[0].f = 0;
  s->work[1].i = 0;
  s->work[2].i = rise;
  s->work[3].i = hold;
  s->work[4].i = fall;
  return s;
}

void SpawnEventAnchoredEffect(const std::uint8_t* c) {
  const int kind = EventOperand(c, 2), slot = EventOperand(c, 4), duration = S16(c, 6);
  // Must come before the slot check: this kind has no unit, and its operand at +4 is a coordinate.
  if (kind == 2) {
    SpawnEventSplashRing(c);
    return;
  }
  if (kind > 3 || !Active(slot)) return;
  const int variant = S16(c, 8);
  if (kind == 3 && (variant < 0 || variant >= kAttachEffectCount)) return;
  static constexpr int kPoints[3] = {10, 12, 5};
  const int anchors = AnchorCount(kind);
  int taken[3] = {-1, -1, -1};
  for (int k = 0; k < anchors; ++k) {
    taken[k] = AllocEffectAnchor();
    if (taken[k] < 0) {
      // Anchors taken so far age out by themselves.
      return;
    }
  }
  // The emitter is taken before anything visible is spawned, so no effect starts without a watch
  // to move its anchors. If none is free, the anchors are left to age out here too.
  EffectEmitter* e = AllocEffectEmitter();
  if (!e) return;
  e->work[0].i = 0;
  e->work[1].i = duration;
  e->work[2].i = slot;
  e->work[3].i = kind;
  for (int k = 0; k < anchors; ++k) {
    e->work[4 + k].i = taken[k];
    e->work[7 + k].i = kPoints[k];
    Vec4 p{};
    BonePoint(slot, kPoints[k], false, &p);
    // The anchor gets its position before an effect is attached to it. For a unit without a model
    // p stays zero.
    UpdateEffectAnchor(taken[k], p);
    if (kind == 0) {
      SpawnConvergingStreakEmitter(taken[k], p);
    } else if (kind == 1) {
      SpawnAnchoredGlowEffect(taken[k], p);
    } else {
      SpawnAttachEffect(variant, taken[k], p);
    }
  }
  e->update = UpdateAnchoredWatch;
}

// Walks the emitter pool, which other effects share, and recognises the watches by their callback.
// A kind 1 effect counts once although it has three anchors.
int CountEventAnchoredEffects() {
  int n = 0;
  for (EffectRecordHeader* h = GetEffectListHead(kEffectPoolEmitters); h; h = h->next)
    n += h->state != kEffectFinished && reinterpret_cast<EffectEmitter*>(h)->update == UpdateAnchoredWatch;
  return n;
}
