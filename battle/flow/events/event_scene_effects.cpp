// The smoke burst, the splash ring and the hand glow of the event commands.
#include <cmath>

#include "battle/flow/events/event_cast.h"
#include "battle/flow/events/event_effects.h"
#include "battle/flow/events/stage_events.h"
#include "battle/stage/stage_event_file.h"
#include "core/random_numbers.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"

namespace {

bool EventEnding() { return GetStageEventState().phase == kEventEnding; }
float S16(const std::uint8_t* c, int at) {
  return static_cast<float>(static_cast<std::int16_t>(EventOperand(c, at)));
}
// Scales the draw by 1/32768 across the span from a to b: a draw of 16384 in Uniform(-10, 10)
// gives 0.
float Uniform(float a, float b) { return a + static_cast<float>(GameRand()) * (b - a) / 32768.0f; }

Vec4 EventPoint(const std::uint8_t* c, int at) {
  // Script y and z run opposite to the scene's, so operands 10, 20, 30 become (10, -20, -30)
  // before the event origin's matrix is applied. The w of 1 lets the origin's translation count.
  return Vec4Transform(Vec4{S16(c, at), -S16(c, at + 2), -S16(c, at + 4), 1}, GetStageEventState().origin);
}

// --- smoke puffs. Work 0..2 velocity, 3 growth, 4 life, 5 alpha step, 6 alpha, 7 top alpha.
void UpdateSmokePuff(EffectObject* s) {
  const int t = s->age++, life = s->work[4].i;
  if (EventEnding() || t >= life) {
    KillEffectObject(s);
    return;
  }
  float& alpha = s->work[6].f;
  const float step = s->work[5].f;
  // Up by a quarter of the life, held, down over the last quarter.
  if (4 * t >= 3 * life) {
    // With a life of 40 and a peak of 100 the step is 10: alpha is full after ten ticks, starts
    // down at t = 30 and reaches 0 at t = 39, one tick before the age limit would end the puff.
    alpha -= step;
    if (alpha <= 0) {
      KillEffectObject(s);
      return;
    }
  } else {
    alpha = std::fmin(alpha + step, s->work[7].f);
  }
  // The running alpha stays a float in work 6, so a fractional step adds up instead of being lost
  // in the sprite's byte.
  s->alpha = static_cast<std::uint8_t>(alpha);
  // The velocity grows only until the fade-out begins; after that the puff drifts on at the speed
  // it has reached.
  if (4 * t < 3 * life)
    for (int k = 0; k < 3; ++k) s->work[k].f *= s->work[3].f;
  s->centre.x += s->work[0].f;
  s->centre.y += s->work[1].f - 1.0f;  // and a unit's rise of its own
  s->centre.z += s->work[2].f;
}

// --- splash drops. Work 0..2 velocity.
void UpdateSplashDrop(EffectObject* s) {
  const int t = s->age++;
  if (EventEnding() || t >= 60) {
    KillEffectObject(s);
    return;
  }
  // Gains 6 a tick for five ticks, 30 in all, holds through t = 9, then loses 1 a tick until it is
  // at 1 or the drop is 60 ticks old.
  if (t < 5) {
    s->alpha = static_cast<std::uint8_t>(s->alpha + 6 > 255 ? 255 : s->alpha + 6);
  } else if (t > 9) {
    if (s->alpha <= 1) {
      KillEffectObject(s);
      return;
    }
    --s->alpha;
  }
  // Positive y is down, so this is the drop's weight: after ten ticks it falls at 2 units a tick.
  s->work[1].f += 0.2f;
  s->centre.x += s->work[0].f;
  s->centre.y += s->work[1].f;
  s->centre.z += s->work[2].f;
}

// --- the hand glow. Work 0 slot.
constexpr float kGlowWidth = 30, kGlowHeight = 50;

float HeldItemLength(int item) { return item == 202 ? 120.0f : item == 203 ? 95.0f : 0.0f; }

// Lies along the item from the hand (the hand's second axis), as tall as the item stands.
void PlaceHandGlow(EffectObject* s, const Mat4& hand, float length) {
  const Vec4 from{hand.m[3][0], hand.m[3][1], hand.m[3][2], 1};
  const Vec4 to{from.x + hand.m[1][0] * length, from.y + hand.m[1][1] * length,
                from.z + hand.m[1][2] * length, 1};
  s->centre = Vec4{(from.x + to.x) / 2, (from.y + to.y) / 2, (from.z + to.z) / 2, 1};
  // Only the vertical extent stretches the sprite: an end 100 units above or below the hand gives
  // (50 + 100) / 50 = 3, a level item gives 1.
  s->scale.y = (kGlowHeight + std::fabs(to.y - from.y)) / kGlowHeight;
}

void UpdateHandGlow(EffectObject* s) {
  const int slot = s->work[0].i;
  const EventCastSlot* cast = GetEventCastSlot(slot);
  // An absent slot, an inactive one and an item without a listed length all come out as 0, which
  // ends the glow below.
  const float length = cast && (cast->flags & kCastActive) ? HeldItemLength(cast->item1) : 0;
  if (EventEnding() || length == 0) {
    KillEffectObject(s);
    return;
  }
  const Mat4* hand = GetEventHandMatrix(slot, 0);
  // A missing hand matrix only hides the glow; it stays alive and shows again once the matrix is
  // back.
  s->alpha = hand ? 128 : 0;
  if (hand) PlaceHandGlow(s, *hand, length);
}

}  // namespace

void SpawnEventSmokeBurst(const std::uint8_t* c) {
  const Vec4 centre = EventPoint(c, 2);
  const float halfWidth = S16(c, 8), halfHeight = S16(c, 10), size = S16(c, 14), life = S16(c, 16),
              peak = S16(c, 18);
  const int count = static_cast<int>(S16(c, 12));
  int colour[3];
  GroundTintedEventColour(91, 84, 70, 2, colour);
  for (int i = 0; i < count; ++i) {
    EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
    // Without a free object the rest of the burst is dropped, while the puffs already made live
    // on.
    if (!s) return;
    // Subtracting from y raises the puff, so the burst fills a box that stands on the centre point
    // and is twice halfHeight tall.
    const Vec4 p{centre.x + Uniform(-halfWidth, halfWidth), centre.y - Uniform(0, 2 * halfHeight),
                 centre.z + Uniform(-halfWidth, halfWidth), 1};
    const float side = size * (0.9f + Uniform(0, 0.2f));
    InitEffectSprite(s, p, side, side, 2, 0);
    SetEffectSpriteColor(s, colour[0], colour[1], colour[2], 0);
    // A life operand of 100 gives each puff 10 ticks plus a random share of 80.
    const int puffLife = static_cast<int>(life / 10 + Uniform(0, 0.8f * life));
    s->work[0].f = 1;
    s->work[1].f = -0.01f + Uniform(0, 0.02f);
    s->work[2].f = 1;
    s->work[3].f = 1.0045f + Uniform(0, 0.001f);
    s->work[4].i = puffLife;
    // A life under 4 ticks reaches its peak at once.
    s->work[5].f = puffLife >= 4 ? peak / static_cast<float>(puffLife / 4) : peak;
    s->work[6].f = 0;
    // The step above uses the uncapped peak, so a peak of 200 over 40 ticks climbs by 20 and meets
    // the cap of 128 on its seventh tick.
    s->work[7].f = std::fmin(peak, 128.0f);
    s->age = 0;
    s->update = UpdateSmokePuff;
    ShowEffectSprite(s);
  }
}

void SpawnEventSplashRing(const std::uint8_t* c) {
  const Vec4 centre = EventPoint(c, 4);
  const float radius = S16(c, 10), size = S16(c, 14);
  const int count = static_cast<int>(S16(c, 12));
  for (int i = 0; i < count; ++i) {
    EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
    if (!s) return;
    // The same sine and cosine place the drop on the ring and set its velocity, so it flies
    // straight outward at 3 units a tick.
    const float angle = Uniform(0, 2 * kPi), sn = std::sin(angle), cs = std::cos(angle);
    const Vec4 p{centre.x + radius * sn, centre.y - Uniform(0, 30), centre.z + radius * cs, 1};
    const float side = size * (0.9f + Uniform(0, 0.2f));
    InitEffectSprite(s, p, side, side, 32, 16);
    s->work[0].f = 3 * sn;
    s->work[1].f = 0;
    s->work[2].f = 3 * cs;
    s->age = 0;
    s->update = UpdateSplashDrop;
    ShowEffectSprite(s);
  }
}

EffectObject* StartEventHandGlow(int slot) {
  if (!GetEventCastSlot(slot)) return nullptr;
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, Vec4{0, 0, 0, 1}, kGlowWidth, kGlowHeight, 12, 128);
  s->alpha = 0;  // shown once it has a hand to follow
  s->work[0].i = slot;
  s->update = UpdateHandGlow;
  ShowEffectSprite(s);
  return s;
}
