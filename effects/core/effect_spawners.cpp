/*
 * Builds sprites and emitters from constant table rows and advances them tick by tick. A spawner
 * takes a pool record, fills it from its row and installs the update callback, which later passes
 * a motion row to the shared update; an emitter instead counts ticks and calls the spawn functions
 * due. Per-record values live in untyped work words whose meaning depends on the row, so two
 * features that use the same word cannot be combined. Random draws come from one shared sequence,
 * so adding, dropping or reordering one changes every later result.
 */
#include "effects/core/effect_spawners.h"

#include <cmath>

#include "battle/stage/collision_queries.h"
#include "battle/state/battle_session.h"
#include "core/random_numbers.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"

float EffectRandFraction() { return static_cast<float>(GameRand()) * (1.0f / 32767.0f); }
float EffectRandTurn() { return static_cast<float>(GameRand()) * 0.00019175345f; }
float EffectRandHalfTurn() { return static_cast<float>(GameRand()) * -0.00009587673f; }
// Dividing by 32768, one more than the largest draw, keeps the result below n: for n = 3 the
// largest is 98301 / 32768, cut to 2.
int EffectRandChoice(int n) { return GameRand() * n / 32768; }

// The end frame is exclusive: frames 4 to 8 give at most 4 + 3 = 7. An empty range returns the
// first frame but still uses up a draw.
int EffectRandFrame(const EffectObject* s) {
  return s->firstFrame + GameRand() * (s->endFrame - s->firstFrame) / 32768;
}

// A span of 0 takes no random number, so giving a fixed quantity a span shifts all draws after it.
float DrawEffectRange(const EffectRange& r) {
  return r.span == 0 ? r.base : r.base + EffectRandFraction() * r.span;
}

bool IsEffectSplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }

// Replaces the whole of work word 0, which also holds the anchor index, so a sprite cannot have
// both an anchor and its own fade step. Only the low byte is read back: 300 would return as 44.
void SetEffectAlphaStep(EffectObject* s, int step) {
  s->work[kSpriteWordAnchor].u = static_cast<std::uint32_t>(step) & 0xFFFF;
}
int GetEffectAlphaStep(const EffectObject* s) {
  return static_cast<int>(s->work[kSpriteWordAnchor].u & 0xFF);
}

Vec4 GetEffectSpriteVelocity(const EffectObject* s) {
  const EffectWord* w = &s->work[kSpriteWordVelocity];
  return {w[0].f, w[1].f, w[2].f, w[3].f};
}

void SetEffectSpriteVelocity(EffectObject* s, const Vec4& v) {
  EffectWord* w = &s->work[kSpriteWordVelocity];
  w[0].f = v.x;
  w[1].f = v.y;
  w[2].f = v.z;
  w[3].f = v.w;
}

EffectObject* SpawnEffectSprite(const EffectSpriteFamily& f, const Vec4& origin) {
  EffectObject* s = AllocEffectObject(f.pool);
  if (!s) return nullptr;

  Vec4 p = origin;
  // The ground is sampled under the origin, before the jitter, so a shifted sprite keeps the
  // height of the original point.
  if (f.flags & kSpawnOnGround) p.y = GetGroundHeight(p) + f.lift;
  // The offset lies on the circle of this radius, not somewhere inside it.
  if (f.jitter != 0) {
    const float a = EffectRandTurn();
    p.x += std::cos(a) * f.jitter;
    p.z += std::sin(a) * f.jitter;
  }
  if (f.raise.base != 0 || f.raise.span != 0) p.y -= DrawEffectRange(f.raise);
  p.x += f.offset.x;
  p.y += f.offset.y;
  p.z += f.offset.z;

  const float width = DrawEffectRange(f.width);
  // A set aspect wins over the square flag. Both reuse the width already drawn and take no draw of
  // their own: width 10 with aspect 1.5 gives 15.
  const float height = f.aspect != 0              ? width * f.aspect
                       : (f.flags & kSpawnSquare) ? width
                                                  : DrawEffectRange(f.height);
  InitEffectSprite(s, p, width, height, f.atlasId, f.alpha);
  if (f.flags & kSpawnFogged) ShowEffectSprite(s);
  // The frame has to be chosen before the UV is set, or the sprite would start with the picture of
  // another frame.
  if (f.startFrame == EffectStartFrame::Random)
    s->frame = static_cast<std::uint8_t>(EffectRandFrame(s));
  SetEffectSpriteFrameUV(s);
  if (f.flags & kSpawnTinted)
    SetEffectSpriteColor(s, f.colour[0], f.colour[1], f.colour[2], f.colour[3]);

  s->rotationMode = f.rotationMode;
  s->rotation.x = f.tilt;
  s->rotation.z = DrawEffectRange(f.roll);
  if (f.spin.base != 0 || f.spin.span != 0) s->work[kSpriteWordAngle].f = DrawEffectRange(f.spin);
  if (f.flags & kSpawnGuardBand) s->flags |= kEffectGuardBandTest;
  s->blendKind = f.blendKind;
  s->frameDelay = f.frameDelay;
  // A divisor of 8192 adds 0 to 3 to the delay, since 32767 / 8192 is cut to 3.
  if (f.frameDelayDivisor)
    s->frameDelay = static_cast<std::uint8_t>(f.frameDelay + GameRand() / f.frameDelayDivisor);
  // Shares work word 1 with the spin above: a row that sets both keeps only this value, though
  // both draws are used up.
  if (f.wordOne.base != 0 || f.wordOne.span != 0)
    s->work[kSpriteWordAngle].f = DrawEffectRange(f.wordOne);
  if (f.alphaStep) SetEffectAlphaStep(s, f.alphaStep);

  Vec4 v{0, 0, 0, 0};
  switch (f.velocity) {
    case EffectVelocityKind::None:
      break;
    case EffectVelocityKind::Fixed:
      v = f.direction;
      break;
    case EffectVelocityKind::RandomDirection: {
      const float a = EffectRandTurn();
      const float b = EffectRandHalfTurn();
      // The half-turn makes y zero or negative, so the sprite flies level or upward. The x and z
      // parts alone have length 1, so the vector to normalise is never zero.
      v = Vec3Normalize({std::cos(a), std::sin(b), std::sin(a), 0});
      break;
    }
  }
  // Without a velocity kind no speed is drawn and work words 4 to 7 stay free for other uses.
  if (f.velocity != EffectVelocityKind::None) {
    const float speed = DrawEffectRange(f.speed);
    SetEffectSpriteVelocity(s, {v.x * speed, v.y * speed, v.z * speed, 0});
  }

  s->update = f.update;
  switch (f.draw) {
    case EffectDrawKind::World:
      break;
    case EffectDrawKind::Billboard:
      s->draw = DrawEffectSpriteBillboard;
      break;
    case EffectDrawKind::Screen:
      s->draw = DrawEffectSpriteScreen;
      break;
  }
  return s;
}

// Replaces the centre outright, so an offset added later in the same update lasts one tick and
// does not build up.
bool FollowEffectAnchor(EffectObject* s) {
  const int anchor = static_cast<int>(s->work[kSpriteWordAnchor].u & 0xFFFF);
  if (IsEffectAnchorStale(anchor)) {
    KillEffectObject(s);
    return false;
  }
  Vec4 p{};
  GetEffectAnchor(anchor, &p);
  s->centre = p;
  return true;
}

// The end rule comes first, so a killed sprite is not moved or aged, and the caller must leave it
// alone after false. Age goes up last, so fade and life tests see the age before this tick.
bool UpdateEffectSprite(EffectObject* s, const EffectSpriteMotion& m) {
  switch (m.end) {
    case EffectEndRule::Age:
      // The comparison is strict: counted from age 0, a life of 10 allows 11 updates and the
      // twelfth kills.
      if (s->age > m.life) {
        KillEffectObject(s);
        return false;
      }
      break;
    case EffectEndRule::Faded:
      // The byte cast makes both spellings of a step agree: -7 and 249 each give 7. Alpha 7 still
      // fades to 0 and the sprite dies on the next update.
      if (s->age >= m.fadeFrom && s->alpha < static_cast<std::uint8_t>(-m.fade)) {
        KillEffectObject(s);
        return false;
      }
      break;
    case EffectEndRule::AnchorStale:
      if (!FollowEffectAnchor(s)) return false;
      break;
    case EffectEndRule::AnimationWrap:
      SetEffectSpriteFrameUV(s);
      // This already advances the frame, so a row that also sets animate would step twice per
      // tick.
      if (StepEffectSpriteFrame(s)) {
        KillEffectObject(s);
        return false;
      }
      break;
  }
  // Kept as the game has it: the fade is byte arithmetic and wraps.
  const int fade = m.fadeFromWork ? -GetEffectAlphaStep(s) : m.fade;
  if (fade != 0 && s->age >= m.fadeFrom) {
    // Only a negative step clamps. Alpha 5 with -7 becomes 0 here but 254 without clamping, and a
    // step written as 249 wraps in either case.
    if (m.fadeClamps && fade < 0 && s->alpha < -fade)
      s->alpha = 0;
    else
      s->alpha = static_cast<std::uint8_t>(s->alpha + fade);
  }

  if (m.moves) {
    Vec4 v = GetEffectSpriteVelocity(s);
    // Adding gravity first lets it move the sprite in this same tick; otherwise it shows from the
    // next tick on. Damping follows in both cases.
    if (m.gravityFirst) v.y += m.gravity;
    s->centre.x += v.x;
    s->centre.y += v.y;
    s->centre.z += v.z;
    if (!m.gravityFirst) v.y += m.gravity;
    v.x *= m.damping;
    v.y *= m.damping;
    v.z *= m.damping;
    SetEffectSpriteVelocity(s, v);
  }
  if (m.workFall != 0) {
    // Starting at -3 with a fall of 1, the sprite moves by -2, -1, 0, 1 and 2: up and back down to
    // where it began.
    s->work[kSpriteWordAngle].f += m.workFall;
    s->centre.y += s->work[kSpriteWordAngle].f;
  }
  s->centre.y += m.rise;
  if (m.riseFromWork) s->centre.y -= s->work[kSpriteWordAngle].f;
  const float spin = m.spin + (m.spinFromWork ? s->work[kSpriteWordAngle].f : 0.0f);
  if (spin != 0) {
    s->rotation.z += spin;
    if (m.wrapSpin) s->rotation.z = WrapAngleToPi(s->rotation.z);
  }
  s->scale.x += m.growth.x;
  s->scale.y += m.growth.y;
  s->scale.z += m.growth.z;
  s->scale.w += m.growth.w;
  if (m.orbit) PlaceEffectSpriteOnOrbit(s);
  // With uvFirst the current frame is shown before the counter moves on; otherwise the sprite
  // shows the frame after the step.
  if (m.animate && m.uvFirst) {
    SetEffectSpriteFrameUV(s);
    StepEffectSpriteFrame(s);
  } else if (m.animate) {
    StepEffectSpriteFrame(s);
    SetEffectSpriteFrameUV(s);
  }
  ++s->age;
  return true;
}

// --- emitters

int GetEmitterTick(const EffectEmitter* e) { return static_cast<int>(e->work[0].u & 0xFFFF); }
void SetEmitterTick(EffectEmitter* e, int tick) {
  // The upper half of the word holds the variant and must survive each tick.
  e->work[0].u = (e->work[0].u & 0xFFFF0000u) | (static_cast<std::uint32_t>(tick) & 0xFFFF);
}
int GetEmitterVariant(const EffectEmitter* e) { return static_cast<int>(e->work[0].u >> 16); }

Vec4 GetEmitterPoint(const EffectEmitter* e, int which) {
  // Each point takes four words after the counter: A starts at word 1, B at 5 and C at 9.
  const EffectWord* w = &e->work[1 + 4 * (which & 3)];
  return {w[0].f, w[1].f, w[2].f, w[3].f};
}

void SetEmitterPoint(EffectEmitter* e, int which, const Vec4& p) {
  EffectWord* w = &e->work[1 + 4 * (which & 3)];
  w[0].f = p.x;
  w[1].f = p.y;
  w[2].f = p.z;
  w[3].f = p.w;
}

EffectEmitter* SpawnEffectEmitter(EffectEmitterUpdate update, int variant, const Vec4& a,
                                  const Vec4& b, const Vec4& c) {
  EffectEmitter* e = AllocEffectEmitter();
  if (!e) return nullptr;
  // Variant 3 gives 0x00030001. Counting starts at 1, so a step listed for tick 0 never runs.
  e->work[0].u = (static_cast<std::uint32_t>(variant) & 0xFFFF) << 16 | 1;
  SetEmitterPoint(e, 0, a);
  SetEmitterPoint(e, 1, b);
  SetEmitterPoint(e, 2, c);
  e->update = update;
  return e;
}

void RunEffectEmitterSchedule(EffectEmitter* e, const EffectEmitterSchedule& schedule) {
  const int tick = GetEmitterTick(e);
  const bool split = IsEffectSplitScreen();
  for (std::uint32_t i = 0; i < schedule.stepCount; ++i) {
    const EffectEmitterStep& step = schedule.steps[i];
    // The whole table is scanned, so steps need not be sorted; those sharing a tick run in table
    // order, which also fixes the order of their random draws.
    if (step.tick != tick || !step.spawn) continue;
    const int n = split ? step.splitCount : step.count;
    for (int k = 0; k < n; ++k) step.spawn(e);
  }
  // The kill waits until the steps have run, since the spawn functions still read the emitter.
  // Steps listed after the last tick are never reached.
  if (tick >= schedule.lastTick)
    KillEffectObject(e);
  else
    SetEmitterTick(e, tick + 1);
}
