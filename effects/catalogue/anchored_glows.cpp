/*
 * Makes glows, auras and sparks that ride a moving point, the effect anchor, and the loose sparks
 * they shed. An entry point of the attach table drops out on a stale anchor, writes the new
 * position into it, then starts an emitter that reads the position back through the anchor index.
 * Attached sprites keep that index in the low half of work[0] and a countdown or fade step in the
 * high half; emitters keep it as their variant. Their update functions then follow the anchor,
 * fade or die, and may spawn more sprites, fewer of them on a split screen.
 */
#include "effects/catalogue/anchored_glows.h"

#include <cmath>
#include <cstdint>

#include "battle/state/battle_session.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/lights.h"

namespace {

// Stands in an emitter's light word while it owns no light. Zero would not do, because
// AllocPointLight reports failure with a negative number and 0 is left as an id.
constexpr std::uint32_t kNoLight = 0xFFFF;
// Set on the tick the anchor is found stale. The following ticks count 20 down to 1 and the last
// of them kills, so a sprite gets 19 fade steps.
constexpr int kFadeCountdown = 20;

// --- the anchor word and countdown of an attached sprite

int AnchorOf(const EffectObject* s) { return static_cast<int>(s->work[0].u & 0xFFFF); }
// The high half of work[0] means a countdown for most attached sprites, where 0 is not fading, but
// idle wisps keep their constant alpha step there.
int CountdownOf(const EffectObject* s) { return static_cast<int>(s->work[0].u >> 16); }
// Replaces the high half and keeps the anchor: anchor 5 with countdown 20 becomes 0x00140005. The
// value is cut to 16 bits, so it must not be negative.
void SetCountdown(EffectObject* s, int c) {
  s->work[0].u = (s->work[0].u & 0xFFFF) | (static_cast<std::uint32_t>(c) & 0xFFFF) << 16;
}
bool AnchorStale(const EffectObject* s) { return IsEffectAnchorStale(AnchorOf(s)); }

Vec4 AnchorPosition(int anchor) {
  Vec4 p{};
  GetEffectAnchor(anchor, &p);
  return p;
}
// A stale anchor still holds its last position, so following never kills.
void Follow(EffectObject* s) { s->centre = AnchorPosition(AnchorOf(s)); }

// Places the sprite at the anchor's present position, so the anchor must be refreshed beforehand.
// Writing the whole word also sets the countdown to 0. Returns null when no sprite could be made,
// and callers that go on to set fields must test for that.
EffectObject* Attach(const EffectSpriteFamily& family, int anchor) {
  EffectObject* s = SpawnEffectSprite(family, AnchorPosition(anchor));
  if (s) s->work[0].u = static_cast<std::uint32_t>(anchor) & 0xFFFF;
  return s;
}

// The texture window is set from the frame as it stands and the frame steps afterwards, so the
// random start frame is shown before the animation moves on.
void Animate(EffectObject* s) {
  SetEffectSpriteFrameUV(s);
  StepEffectSpriteFrame(s);
}

void Kill(EffectObject* s) { KillEffectObject(s); }

// w is taken from a alone, so the position goes first and the offset second.
Vec4 Plus(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }

// p + (30 cos e1, 30 sin e2, 30 sin e1): a point on a loose shell round p.
Vec4 ShellPoint(const Vec4& p) {
  // e1 puts x and z on a circle of radius 30, while e2 moves y on its own by up to 30. The
  // distance from p therefore runs from 30 to about 42.4.
  const float e1 = EffectRandTurn();
  const float e2 = EffectRandTurn();
  return {p.x + 30 * std::cos(e1), p.y + 30 * std::sin(e2), p.z + 30 * std::sin(e1), p.w};
}

// --- families

constexpr EffectSpriteFamily kAnchorGlowFamily{.flags = kSpawnFogged | kSpawnSquare,
                                               .atlasId = 12,
                                               .width = {100, 0},
                                               .startFrame = EffectStartFrame::Random,
                                               .roll = {0, kPi / 10},
                                               .frameDelay = 1,
                                               .update = UpdateAnchorGlow};
// Shares UpdateAnchorGlow with the square glow above, so a change to that fade affects both
// shapes.
constexpr EffectSpriteFamily kAnchorGlowTallFamily{.atlasId = 12,
                                                   .width = {30, 0},
                                                   .height = {70, 0},
                                                   .startFrame = EffectStartFrame::Random,
                                                   .roll = {0, kPi / 10},
                                                   .frameDelay = 1,
                                                   .update = UpdateAnchorGlow};
constexpr EffectSpriteFamily kSmokeTrailGlowFamily{.flags = kSpawnFogged | kSpawnSquare,
                                                   .atlasId = 12,
                                                   .width = {20, 80},
                                                   .startFrame = EffectStartFrame::Random,
                                                   .roll = {0, kPi / 10},
                                                   .frameDelay = 1,
                                                   .update = UpdateSmokeTrailGlow};
constexpr EffectSpriteFamily kBigSmokeTrailGlowFamily{.atlasId = 12,
                                                      .width = {80, 160},
                                                      .startFrame = EffectStartFrame::Random,
                                                      .roll = {0, kPi / 10},
                                                      .frameDelay = 1,
                                                      .update = UpdateBigSmokeTrailGlow,
                                                      .aspect = 1.2f};
constexpr EffectSpriteFamily kSwirlGlowFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                              .atlasId = 38,
                                              .alpha = 0,
                                              .width = {30, 0},
                                              .colour = {0, 0, 53, 0},
                                              .blendKind = 2,
                                              .update = UpdateSwirlGlow};
constexpr EffectSpriteFamily kSparkleGlowFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                                .atlasId = 9,
                                                .alpha = 20,
                                                .width = {60, 0},
                                                .colour = {45, 45, 128, 20},
                                                .update = UpdateSparkleGlow};
constexpr EffectSpriteFamily kRingBeadFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                             .atlasId = 36,
                                             .alpha = 120,
                                             .width = {20, 0},
                                             .colour = {128, 115, 75, 120},
                                             .startFrame = EffectStartFrame::Random,
                                             .update = UpdateRingBead};
// Starts at alpha 64 but shares UpdateRingBead with the bead at 120. Ten fade steps of 6 bring it
// to 4, and the next one kills it, well before the countdown runs out.
constexpr EffectSpriteFamily kRingBeadGlowFamily{
    .flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
    .atlasId = 8,
    .alpha = 64,
    .width = {33.5f, 0},
    .colour = {128, 128, 128, 64},
    .draw = EffectDrawKind::Billboard,
    .update = UpdateRingBead};
constexpr EffectSpriteFamily kConvergingSparkFamily{
    .flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
    .atlasId = 36,
    .alpha = 0,
    .width = {20, 0},
    .colour = {128, 115, 75, 0},
    .startFrame = EffectStartFrame::Random,
    .update = UpdateConvergingSpark};
constexpr EffectSpriteFamily kAnchorPlateFamily{.flags = kSpawnFogged | kSpawnSquare,
                                                .atlasId = 22,
                                                .alpha = 64,
                                                .width = {100, 0},
                                                .rotationMode = 4,
                                                .update = UpdateAnchorPlate};
// No width is given here; SpawnScreenGlow fills it in on a copy, since its callers want different
// sizes.
constexpr EffectSpriteFamily kScreenGlowFamily{.pool = 0,
                                               .flags = kSpawnFogged | kSpawnSquare,
                                               .atlasId = 12,
                                               .startFrame = EffectStartFrame::Random,
                                               .blendKind = kEffectBlendAlphaMask,
                                               .frameDelay = 1,
                                               .update = UpdateScreenGlow};
constexpr EffectSpriteFamily kSmokeBurstGlowFamily{.flags = kSpawnFogged | kSpawnSquare,
                                                   .atlasId = 34,
                                                   .alpha = 80,
                                                   .width = {100, 0},
                                                   .startFrame = EffectStartFrame::Random,
                                                   .roll = {0, 2 * kPi},
                                                   .update = UpdateSmokeBurstGlow};
constexpr EffectSpriteFamily kFuseGlowFamily{.atlasId = 12,
                                             .width = {20, 0},
                                             .height = {40, 0},
                                             .startFrame = EffectStartFrame::Random,
                                             .update = UpdateFuseGlow};
constexpr EffectSpriteFamily kAnchorPulseGlowFamily{
    .flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
    .atlasId = 8,
    .alpha = 1,
    .width = {400, 0},
    .colour = {77, 128, 102, 1},
    .draw = EffectDrawKind::Billboard,
    .update = UpdateAnchorPulseGlow};

constexpr EffectSpriteFamily kSparkleFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                            .atlasId = 4,
                                            .alpha = 20,
                                            .width = {100, 0},
                                            .colour = {72, 12, 128, 20},
                                            .roll = {kPi / 4, 0},
                                            .draw = EffectDrawKind::Billboard,
                                            .update = UpdateSparkle};
constexpr EffectSpriteFamily kTrailGlowPuffFamily{.flags = kSpawnFogged | kSpawnSquare,
                                                  .atlasId = 12,
                                                  .alpha = 32,
                                                  .startFrame = EffectStartFrame::Random,
                                                  .roll = {0, kPi / 10},
                                                  .blendKind = 2,
                                                  .update = UpdateTrailPuff};
constexpr EffectSpriteFamily kTrailSootPuffFamily{
    .flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
    .atlasId = 0,
    .alpha = 32,
    .colour = {0, 0, 0, 32},
    .startFrame = EffectStartFrame::Random,
    .roll = {0, kPi / 10},
    .blendKind = 2,
    .update = UpdateTrailPuff};
// Both puff families start at alpha 32, so ten ticks at -3 end at 2 and the byte does not wrap
// below zero. A longer life or a faster fade has to keep to that limit.
constexpr EffectSpriteMotion kTrailPuffMotion{
    .life = 10, .fade = -3, .rise = -3, .growth = {0.03f, 0.03f, 0, 0}};
constexpr EffectSpriteFamily kPulseGlowFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                              .atlasId = 8,
                                              .alpha = 1,
                                              .width = {400, 0},
                                              .colour = {50, 48, 128, 1},
                                              .draw = EffectDrawKind::Billboard,
                                              .update = UpdatePulseGlow};
constexpr EffectSpriteFamily kTumblingFamily{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                                             .atlasId = 18,
                                             .startFrame = EffectStartFrame::Random,
                                             .rotationMode = 4,
                                             .frameDelay = 1,
                                             .update = UpdateTumblingSpark};
// The fade comes from the sprite's own alpha step, which SpawnTumblingSprite sets to a sixteenth
// of the starting alpha to suit this life of 16 ticks.
constexpr EffectSpriteMotion kTumblingMotion{
    .life = 16, .animate = true, .uvFirst = true, .fadeFromWork = true};

// --- the trail glows' puffs: (soot below t1, glow below t2; split t1s, t2s).
struct TrailPuffs {
  float size, t1, t2, t1s, t2s;
};
// t1 and t2 are limits for one random fraction, not separate chances. At 0.25 and 0.75 a tick
// sheds soot a quarter of the time, glow half the time and nothing otherwise; on a split screen
// that becomes 12.5% soot and 27.5% glow.
constexpr TrailPuffs kSmokeTrailPuffs{80, 0.25f, 0.75f, 0.125f, 0.4f};
constexpr TrailPuffs kBigSmokeTrailPuffs{150, 0.15f, 0.35f, 0.1f, 0.2f};

// Shared step of the two trail glows: follow the anchor, then leave at most one puff at the new
// centre. The fraction is drawn before the stale test, so a call uses one draw even when it kills
// the sprite.
void UpdateTrailGlow(EffectObject* s, const TrailPuffs& puffs) {
  const float f = EffectRandFraction();
  if (AnchorStale(s)) {
    Kill(s);
    return;
  }
  ++s->age;
  Animate(s);
  Follow(s);
  const bool split = IsEffectSplitScreen();
  const float soot = split ? puffs.t1s : puffs.t1;
  const float glow = split ? puffs.t2s : puffs.t2;
  if (f < soot)
    SpawnTrailSootPuff(s->centre, puffs.size);
  else if (f < glow)
    SpawnTrailGlowPuff(s->centre, puffs.size);
}

// --- emitters: the anchor is the emitter's variant.

int EmitterAnchor(const EffectEmitter* e) { return GetEmitterVariant(e); }

// Common start of the anchor emitters. All three emitter points receive the anchor's position, so
// an update that reads one of them has a valid value on its first step. Returns null for a stale
// anchor or when no emitter was made.
EffectEmitter* StartAnchorEmitter(EffectEmitterUpdate update, int anchor) {
  if (IsEffectAnchorStale(anchor)) return nullptr;
  const Vec4 p = AnchorPosition(anchor);
  EffectEmitter* e = SpawnEffectEmitter(update, anchor, p, p, p);
  // Must be set here, before any update runs, because the halo emitter takes any other value in
  // this word for a light it has to fade out.
  if (e) e->work[kEmitterWordLight].u = kNoLight;
  return e;
}

// One step's opening: killed on a stale anchor, else tick + 1 and the anchor's position.
bool StepAnchorEmitter(EffectEmitter* e, Vec4* q) {
  // Callers must return at once when this gives false, as the emitter has been killed and q was
  // not written.
  const int anchor = EmitterAnchor(e);
  if (IsEffectAnchorStale(anchor)) {
    KillEffectObject(e);
    return false;
  }
  *q = AnchorPosition(anchor);
  SetEmitterTick(e, GetEmitterTick(e) + 1);
  return true;
}

// c1 tints the wisp tried at each still step and c2 the extra wisp of event scenes. Rows follow
// the IdleAuraVariant values used as the index.
struct IdleAuraColours {
  int c1[3], c2[3];
};
constexpr IdleAuraColours kIdleAuraColours[3] = {
    {{73, 128, 127}, {77, 100, 128}},  // teal
    {{128, 93, 73}, {128, 75, 24}},    // amber
    {{93, 24, 127}, {77, 100, 128}},   // violet
};
// Compared with the distance moved in a single step, not with the distance from the start: 10
// units a step still counts as still, 12 does not.
constexpr float kStillDistance = 11.5f;
constexpr int kIdleAuraStored = 0;  // emitter point A: where the anchor stood last step

}  // namespace

void ComputeRingOffset(Vec4* out, float r, float a, float yaw) {
  // The offset starts as (0, -r, 0), which is up because y grows downwards, and both turns keep
  // its length r. With a = 0 it stays straight up whatever the yaw; yaw matters only as the bead
  // leaves the top.
  const Mat4 m = MatrixMultiply(MatrixRotationZ(a), MatrixRotationY(yaw));
  *out = Vec4Transform({0, -r, 0, 1}, m);
  out->w = 0;
}

// --- entry points

void SpawnAnchoredGlowEffect(int anchor, const Vec4& p) {
  // The order in these entry points matters: the stale test comes first so a released anchor is
  // not written to, and the update comes before the spawns because they read their position from
  // the anchor.
  if (IsEffectAnchorStale(anchor)) return;
  UpdateEffectAnchor(anchor, p);
  SpawnAnchorGlow(anchor);
  SpawnScreenGlow(anchor, 250);
}

void SpawnAnchorAuraAt(int anchor, const Vec4& p) {
  if (IsEffectAnchorStale(anchor)) return;
  UpdateEffectAnchor(anchor, p);
  SpawnAnchorAura(anchor);
}

void SpawnSmokeBurstGlowAt(int anchor, const Vec4& p) {
  if (IsEffectAnchorStale(anchor)) return;
  UpdateEffectAnchor(anchor, p);
  SpawnSmokeBurstGlow(anchor);
  // The opening burst uses the full counts on a split screen too; only the closing burst in
  // UpdateSmokeBurstGlow is thinned there.
  for (int i = 0; i < 5; ++i) SpawnThrownShard(p);
  for (int i = 0; i < 3; ++i) SpawnDriftingSmoke(p);
}

void SpawnSparkleGlowAt(int anchor, const Vec4& p) {
  if (IsEffectAnchorStale(anchor)) return;
  UpdateEffectAnchor(anchor, p);
  SpawnSparkleGlow(anchor, p);
}

void AttachGlowPulses(int anchor, const Vec4& p) {
  if (IsEffectAnchorStale(anchor)) return;
  UpdateEffectAnchor(anchor, p);
  SpawnGlowPulseEmitter(anchor);
}

void AttachSparkShower(int anchor, const Vec4& p) {
  if (IsEffectAnchorStale(anchor)) return;
  UpdateEffectAnchor(anchor, p);
  // The emitter sheds sparks only now and then, so the screen glow gives the effect something
  // visible from the start. The two are independent, and each ends by itself once the anchor is
  // stale.
  SpawnSparkShowerEmitter(anchor);
  SpawnScreenGlow(anchor, 250);
}

namespace {
// Common body of the three colour functions below, which exist because the table entries take only
// an anchor and a point and have no room for a variant.
void AttachIdleAura(int anchor, const Vec4& p, IdleAuraVariant variant) {
  if (IsEffectAnchorStale(anchor)) return;
  UpdateEffectAnchor(anchor, p);
  SpawnIdleAuraEmitter(anchor, variant);
}
}  // namespace

void AttachIdleAuraTeal(int anchor, const Vec4& p) {
  AttachIdleAura(anchor, p, IdleAuraVariant::Teal);
}
void AttachIdleAuraAmber(int anchor, const Vec4& p) {
  AttachIdleAura(anchor, p, IdleAuraVariant::Amber);
}
void AttachIdleAuraViolet(int anchor, const Vec4& p) {
  AttachIdleAura(anchor, p, IdleAuraVariant::Violet);
}

// Callers pick an entry by number, so the order is part of the interface: 0 pulses, 1 spark
// shower, then the teal, amber and violet idle auras as 2 to 4. New entries belong at the end,
// together with kAttachEffectCount.
const AttachEffectEntry g_AttachEffectTable[kAttachEffectCount] = {
    AttachGlowPulses, AttachSparkShower, AttachIdleAuraTeal, AttachIdleAuraAmber,
    AttachIdleAuraViolet};

void SpawnAttachEffect(int index, int anchor, const Vec4& p) {
  // An index outside the table is ignored, so it can never reach the function call below.
  if (index < 0 || index >= kAttachEffectCount) return;
  g_AttachEffectTable[index](anchor, p);
}

// --- attached sprites

EffectObject* SpawnAnchorGlow(int anchor) { return Attach(kAnchorGlowFamily, anchor); }
EffectObject* SpawnAnchorGlowTall(int anchor) { return Attach(kAnchorGlowTallFamily, anchor); }

// Follows the anchor while it is fresh, then fades where it stands. Once the countdown runs,
// staleness is no longer tested, so a reused anchor index cannot pull the dying glow to a new
// place. The frames keep animating in both phases.
void UpdateAnchorGlow(EffectObject* s) {
  const int c = CountdownOf(s);
  if (c != 0) {
    SetCountdown(s, c - 1);
    if (c == 1) {
      Kill(s);
      return;
    }
    // Runs 19 times during a fade, taking 114 in all, so a family using this update needs a
    // starting alpha of at least 114 to avoid wrapping.
    s->alpha = static_cast<std::uint8_t>(s->alpha - 6);
  } else {
    if (AnchorStale(s)) SetCountdown(s, kFadeCountdown);
    ++s->age;
    Follow(s);
  }
  Animate(s);
}

EffectObject* SpawnAnchorAura(int anchor) {
  // f1 sets both the width and the green part, so wider auras are greener: 0.5 gives a width of
  // 125 and green 45. Blue has its own draw.
  const float f1 = EffectRandFraction();
  const float f2 = EffectRandFraction();
  EffectSpriteFamily family{.flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
                            .atlasId = 2,
                            .alpha = 60,
                            .width = {100 + 50 * f1, 0},
                            .startFrame = EffectStartFrame::Random,
                            .blendKind = 2,
                            .frameDelay = 1,
                            .update = UpdateAnchorAura};
  family.colour[0] = 0;
  family.colour[1] = static_cast<std::uint8_t>(static_cast<int>(90 * f1));
  family.colour[2] = static_cast<std::uint8_t>(static_cast<int>(70 * f2));
  family.colour[3] = 60;
  return Attach(family, anchor);
}

// The countdown serves as a mere flag here: it is set to 1 and never reduced, and alpha itself
// measures the fade. From 60, one per tick, the aura takes 60 ticks to reach 0 and dies on the
// next, following its anchor meanwhile.
void UpdateAnchorAura(EffectObject* s) {
  if (AnchorStale(s)) SetCountdown(s, 1);
  if (CountdownOf(s) != 0) {
    // Tested before the decrement because alpha is an unsigned byte and would wrap to 255.
    if (s->alpha == 0) {
      Kill(s);
      return;
    }
    --s->alpha;
  }
  ++s->age;
  Animate(s);
  Follow(s);
}

EffectObject* SpawnSmokeTrailGlow(int anchor) { return Attach(kSmokeTrailGlowFamily, anchor); }
EffectObject* SpawnBigSmokeTrailGlow(int anchor) {
  return Attach(kBigSmokeTrailGlowFamily, anchor);
}
void UpdateSmokeTrailGlow(EffectObject* s) { UpdateTrailGlow(s, kSmokeTrailPuffs); }
void UpdateBigSmokeTrailGlow(EffectObject* s) { UpdateTrailGlow(s, kBigSmokeTrailPuffs); }

EffectObject* SpawnSwirlGlow(int anchor) { return Attach(kSwirlGlowFamily, anchor); }

// Ten ticks raise alpha from 0 to 100, then the sprite turns slowly at a steady alpha until age
// 114. A stale anchor ends it at once, without a fade.
void UpdateSwirlGlow(EffectObject* s) {
  if (AnchorStale(s)) {
    Kill(s);
    return;
  }
  Follow(s);
  if (s->age > 9)
    s->rotation.z = WrapAngleToPi(s->rotation.z + kPi / 300);
  else
    s->alpha = static_cast<std::uint8_t>(s->alpha + 10);
  if (s->age == 114) {
    Kill(s);
    return;
  }
  ++s->age;
}

EffectObject* SpawnSparkleGlow(int anchor, const Vec4&) {
  return Attach(kSparkleGlowFamily, anchor);
}

// In its first ten ticks it climbs from alpha 20 to 120 and throws one sparkle per tick, then
// holds until age 114. It must follow the anchor before spawning, so the sparkles appear round the
// present position.
void UpdateSparkleGlow(EffectObject* s) {
  if (AnchorStale(s)) {
    Kill(s);
    return;
  }
  Follow(s);
  if (s->age <= 9) {
    s->alpha = static_cast<std::uint8_t>(s->alpha + 10);
    SpawnSparkle(s->centre);
  }
  // The equality makes this happen once. The swirl has the same 114-tick limit but starts ten
  // ticks in, so it outlasts this glow by about that much while the anchor stays fresh.
  if (s->age == 10) SpawnSwirlGlow(AnchorOf(s));
  if (s->age == 114) {
    Kill(s);
    return;
  }
  ++s->age;
}

namespace {
EffectObject* SpawnOnRing(const EffectSpriteFamily& family, int anchor, float r, float angle,
                          float yaw) {
  EffectObject* s = Attach(family, anchor);
  if (!s) return nullptr;
  Vec4 offset{};
  ComputeRingOffset(&offset, r, angle, yaw);
  // The velocity field is borrowed to hold a fixed offset from the anchor. An update that moved
  // the sprite by its velocity would make the bead drift off the ring.
  SetEffectSpriteVelocity(s, offset);
  return s;
}
}  // namespace

EffectObject* SpawnRingBead(int anchor, float r, float angle, float yaw) {
  return SpawnOnRing(kRingBeadFamily, anchor, r, angle, yaw);
}
EffectObject* SpawnRingBeadGlow(int anchor, float r, float angle, float yaw) {
  return SpawnOnRing(kRingBeadGlowFamily, anchor, r, angle, yaw);
}

// Stays at its ring offset from the anchor until that goes stale, then fades in place. It shares
// the 20-step countdown but can finish sooner when alpha runs out.
void UpdateRingBead(EffectObject* s) {
  const int c = CountdownOf(s);
  if (c != 0) {
    SetCountdown(s, c - 1);
    // The alpha test protects the subtraction of 6 from wrapping. A bead at 120 reaches 6 after 19
    // steps and ends by countdown, while its glow, starting at 64, ends by alpha.
    if (c == 1 || s->alpha <= 5) {
      Kill(s);
      return;
    }
    s->alpha = static_cast<std::uint8_t>(s->alpha - 6);
    return;
  }
  if (AnchorStale(s)) SetCountdown(s, kFadeCountdown);
  ++s->age;
  // Rebuilt from the anchor and the stored offset each tick, so the ring moves as one piece and no
  // error builds up.
  s->centre = Plus(AnchorPosition(AnchorOf(s)), GetEffectSpriteVelocity(s));
}

void SpawnAnchorHalo(int anchor, float yaw) {
  // A split screen gets the 20 beads without their glows, half the sprites of the full 40.
  const bool glows = !IsEffectSplitScreen();
  auto bead = [&](float angle) {
    SpawnRingBead(anchor, 50, angle, yaw);
    if (glows) SpawnRingBeadGlow(anchor, 50, angle, yaw);
  };
  // The two loops cover 0 to 9/10 of a half turn on one side and 1/10 to a full half turn on the
  // other. That makes 20 beads 18 degrees apart, with the top and the bottom each placed once.
  for (int k = 0; k <= 9; ++k) bead(static_cast<float>(k) * kPi / 10);
  for (int k = 1; k <= 10; ++k) bead(-static_cast<float>(k) * kPi / 10);
}

EffectObject* SpawnConvergingSpark(int anchor, float r, float angle, float yaw) {
  EffectObject* s = Attach(kConvergingSparkFamily, anchor);
  if (!s) return nullptr;
  // Radius, angle and yaw are kept in place of a finished offset, because the update changes the
  // first two and works the offset out again each tick.
  s->work[1].f = r;
  s->work[2].f = angle;
  s->work[3].f = yaw;
  return s;
}

// For 31 ticks the spark spirals in and brightens by 4 a tick, from 0 to 124, then bursts into hot
// sparks and dies. A stale anchor removes it without the burst.
void UpdateConvergingSpark(EffectObject* s) {
  if (AnchorStale(s)) {
    Kill(s);
    return;
  }
  if (s->age <= 30) {
    s->alpha = static_cast<std::uint8_t>(s->alpha + 4);
    ++s->age;
    // From the halo emitter's 125 the radius reaches 50 after 25 steps of 3 and stays there, which
    // is the radius of the bead ring in SpawnAnchorHalo. The two values should change together.
    if (s->work[1].f > 50) s->work[1].f -= 3;
    s->work[2].f = WrapAngleToPi(s->work[2].f + kPi / 64);
    Vec4 offset{};
    ComputeRingOffset(&offset, s->work[1].f, s->work[2].f, s->work[3].f);
    s->centre = Plus(AnchorPosition(AnchorOf(s)), offset);
    return;
  }
  if (!IsEffectSplitScreen()) {
    SpawnHotSpark(s->centre);
    SpawnHotSpark(s->centre);
  }
  Kill(s);
}

EffectObject* SpawnAnchorPlate(int anchor, float yaw) {
  EffectObject* s = Attach(kAnchorPlateFamily, anchor);
  // Turns the plate by the same yaw as the bead ring, so that both face the halo's direction.
  if (s) s->rotation.y = yaw;
  return s;
}

void UpdateAnchorPlate(EffectObject* s) {
  const int c = CountdownOf(s);
  if (c != 0) {
    SetCountdown(s, c - 1);
    if (c == 1) {
      Kill(s);
      return;
    }
    // Nineteen steps of 3 take 57 from the starting 64, so the plate is nearly gone at 7 when the
    // countdown kills it and the byte never wraps.
    s->alpha = static_cast<std::uint8_t>(s->alpha - 3);
    return;
  }
  if (AnchorStale(s)) SetCountdown(s, kFadeCountdown);
  ++s->age;
  Follow(s);
}

EffectObject* SpawnScreenGlow(int anchor, float size) {
  // Works on a copy, since the family is constant and shared by callers with different sizes.
  EffectSpriteFamily family = kScreenGlowFamily;
  family.width = {size, 0};
  return Attach(family, anchor);
}

void UpdateScreenGlow(EffectObject* s) {
  if (AnchorStale(s)) {
    Kill(s);
    return;
  }
  ++s->age;
  Animate(s);
  Follow(s);
}

EffectObject* SpawnSmokeBurstGlow(int anchor) { return Attach(kSmokeBurstGlowFamily, anchor); }

// Waits on the anchor for it to go stale, and that is what sets off the closing burst of shards
// and smoke at the last position. Running out of age ends the glow without a burst.
void UpdateSmokeBurstGlow(EffectObject* s) {
  if (AnchorStale(s)) {
    for (int i = 0; i < 5; ++i) SpawnThrownShard(s->centre);
    const int smokes = IsEffectSplitScreen() ? 1 : 3;
    for (int i = 0; i < smokes; ++i) SpawnDriftingSmoke(s->centre);
    Kill(s);
    return;
  }
  // Kept as the game has it: a life of 2000 ticks while the anchor is kept.
  if (s->age > 2000) {
    Kill(s);
    return;
  }
  ++s->age;
  Follow(s);
}

EffectObject* SpawnFuseGlow(int anchor) { return Attach(kFuseGlowFamily, anchor); }

void UpdateFuseGlow(EffectObject* s) {
  if (AnchorStale(s)) {
    Kill(s);
    return;
  }
  Follow(s);
  // Follow rewrites the centre each tick, so the lift stays at 35 above the anchor and does not
  // add up. The smoke below starts from this raised point.
  s->centre.y -= 35;
  ++s->age;
  Animate(s);
  if (EffectRandFraction() < (IsEffectSplitScreen() ? 0.1f : 0.5f)) SpawnDarkSmoke(s->centre);
}

// Takes its first position from p rather than the anchor, so it fills the anchor word by hand
// where Attach would do both.
EffectObject* SpawnAnchorPulseGlow(int anchor, const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kAnchorPulseGlowFamily, p);
  if (s) s->work[0].u = static_cast<std::uint32_t>(anchor) & 0xFFFF;
  return s;
}

namespace {
// Brightness curve of both pulse glows. From alpha 1, ages 0 to 45 add 2 each and reach 93, then
// ages 46 to 60 take 6 each and end at 3, so the byte does not wrap. The caller must raise the age
// itself and must not touch the sprite after false.
bool PulseStep(EffectObject* s) {
  if (s->age > 60) {
    Kill(s);
    return false;
  }
  if (s->age < 46)
    s->alpha = static_cast<std::uint8_t>(s->alpha + 2);
  else
    s->alpha = static_cast<std::uint8_t>(s->alpha - 6);
  return true;
}
}  // namespace

// Does not test for a stale anchor: a pulse once begun plays out at the anchor's last position.
void UpdateAnchorPulseGlow(EffectObject* s) {
  if (!PulseStep(s)) return;
  Follow(s);
  ++s->age;
}

void UpdatePulseGlow(EffectObject* s) {
  if (!PulseStep(s)) return;
  ++s->age;
}

EffectObject* SpawnIdleWisp(int poolFlag, int anchor, const Vec4& p, int r, int g, int b,
                            int step) {
  const float f = EffectRandFraction();
  // Most calls end here, so a null result is the usual outcome. With an even draw, about one call
  // in five goes on to make a wisp.
  if (f < 0.8f) return nullptr;
  // poolFlag 1 selects pool 0 and, further down, the alpha-mask blend; the two belong together.
  // Any other value uses pool 2 with the normal blend.
  EffectObject* s = AllocEffectObject(poolFlag == 1 ? 0 : 2);
  if (!s) return nullptr;
  // The size takes the same fraction that passed, so every wisp is 105..112.5 wide.
  const float x = 75 + 37.5f * f;
  InitEffectSprite(s, p, 0.75f * x, 1.5f * x, 14, 0);
  ShowEffectSprite(s);
  s->frame = static_cast<std::uint8_t>(EffectRandFrame(s));
  SetEffectSpriteFrameUV(s);
  SetEffectSpriteColor(s, r, g, b, 0);
  if (poolFlag == 1) s->blendKind = kEffectBlendAlphaMask;
  s->flags |= kEffectGuardBandTest;
  s->rotation.z = EffectRandFraction() * 0.11f * kPi;
  // The high half carries the alpha step per tick, not a countdown. UpdateIdleWisp reads it with
  // CountdownOf and leaves it unchanged.
  s->work[0].u = (static_cast<std::uint32_t>(anchor) & 0xFFFF) |
                 (static_cast<std::uint32_t>(step) & 0xFFFF) << 16;
  const float e = EffectRandTurn();
  // Held as an offset from the anchor, not a speed: 15 out in a random direction and 80 below, as
  // y grows downwards.
  SetEffectSpriteVelocity(s, {15 * std::cos(e), 80, 15 * std::sin(e), 0});
  s->work[1].f = 3.75f;
  s->update = UpdateIdleWisp;
  return s;
}

// Lifts the wisp past its anchor while fading it in and out. The offset loses 3.75 in y per tick,
// so it goes from 80 below to level with the anchor after about 21 ticks. Staleness is not tested,
// so a wisp finishes its course at the last position.
void UpdateIdleWisp(EffectObject* s) {
  if (s->age > 30) {
    Kill(s);
    return;
  }
  Vec4 offset = GetEffectSpriteVelocity(s);
  offset.y -= s->work[1].f;
  SetEffectSpriteVelocity(s, offset);
  ++s->age;
  const int step = CountdownOf(s);
  // Ages 1 to 9 add the step nine times, so step 1 peaks at alpha 9 and step 12 at 108. The step
  // is thus the wisp's strength as well as its fading speed.
  if (s->age < 10) s->alpha = static_cast<std::uint8_t>(s->alpha + step);
  if (s->age > 20) {
    // Kills before the subtraction could wrap. With step 12 the fade from age 21 leaves 12 after
    // eight ticks, and the ninth, at age 29, ends the wisp ahead of the age limit above.
    if (step >= s->alpha) {
      Kill(s);
      return;
    }
    s->alpha = static_cast<std::uint8_t>(s->alpha - step);
  }
  s->scale.x += 0.0125f;
  s->scale.y += 0.0125f;
  s->centre = Plus(AnchorPosition(AnchorOf(s)), offset);
}

// --- free sprites

EffectObject* SpawnSparkle(const Vec4& p) {
  return SpawnEffectSprite(kSparkleFamily, ShellPoint(p));
}

void UpdateSparkle(EffectObject* s) {
  if (s->alpha < 20) {
    Kill(s);
    return;
  }
  if (s->age < 10)
    s->alpha = static_cast<std::uint8_t>(s->alpha + 10);
  else if (s->alpha > 20)
    s->alpha = static_cast<std::uint8_t>(s->alpha - 20);
  ++s->age;
}

EffectObject* SpawnTrailGlowPuff(const Vec4& p, float size) {
  EffectSpriteFamily family = kTrailGlowPuffFamily;
  family.width = {size, 0.5f * size};
  return SpawnEffectSprite(family, p);
}
EffectObject* SpawnTrailSootPuff(const Vec4& p, float size) {
  EffectSpriteFamily family = kTrailSootPuffFamily;
  family.width = {size, 0.5f * size};
  return SpawnEffectSprite(family, p);
}
void UpdateTrailPuff(EffectObject* s) { UpdateEffectSprite(s, kTrailPuffMotion); }

EffectObject* SpawnPulseGlow(const Vec4& p) { return SpawnEffectSprite(kPulseGlowFamily, p); }

// The alpha goes into both the family's alpha and the tint's fourth part, and the two have to
// agree. All three rotation axes get a random turn, so sparks made at one point still tumble
// differently.
EffectObject* SpawnTumblingSprite(const Vec4& p, float base, int r, int g, int b, int a) {
  EffectSpriteFamily family = kTumblingFamily;
  family.alpha = a;
  family.width = {base, 100};
  family.colour[0] = static_cast<std::uint8_t>(r);
  family.colour[1] = static_cast<std::uint8_t>(g);
  family.colour[2] = static_cast<std::uint8_t>(b);
  family.colour[3] = static_cast<std::uint8_t>(a);
  EffectObject* s = SpawnEffectSprite(family, p);
  if (!s) return nullptr;
  s->rotation.x = EffectRandTurn();
  s->rotation.y = EffectRandTurn();
  s->rotation.z = EffectRandTurn();
  // A sixteenth of the alpha, to go with the 16-tick life: 128 gives 8 a tick, 64 gives 4 and 32
  // gives 2. An alpha below 16 gives a step of 0.
  SetEffectAlphaStep(s, (a >> 4) & 15);
  return s;
}

EffectObject* SpawnTumblingSpark(const Vec4& p, int r, int g, int b, int a) {
  return SpawnTumblingSprite(p, 40, r, g, b, a);
}
void UpdateTumblingSpark(EffectObject* s) { UpdateEffectSprite(s, kTumblingMotion); }

// --- emitters

EffectEmitter* SpawnGlowPulseEmitter(int anchor) {
  return StartAnchorEmitter(UpdateGlowPulseEmitter, anchor);
}

void UpdateGlowPulseEmitter(EffectEmitter* e) {
  Vec4 q{};
  if (!StepAnchorEmitter(e, &q)) return;
  // About one step in fifty starts a pulse. A pulse lasts some sixty ticks, so two can overlap.
  if (EffectRandFraction() < 0.02f) SpawnAnchorPulseGlow(EmitterAnchor(e), q);
}

EffectEmitter* SpawnSparkShowerEmitter(int anchor) {
  return StartAnchorEmitter(UpdateSparkShowerEmitter, anchor);
}

void UpdateSparkShowerEmitter(EffectEmitter* e) {
  Vec4 q{};
  if (!StepAnchorEmitter(e, &q)) return;
  if (EffectRandFraction() < 0.1f) {
    // One shell point is shared by both sparks, which lays a fainter red one over the brighter
    // yellow at the same place.
    const Vec4 at = ShellPoint(q);
    SpawnTumblingSpark(at, 128, 99, 0, 128);
    SpawnTumblingSpark(at, 128, 0, 0, 64);
  }
}

EffectEmitter* SpawnIdleAuraEmitter(int anchor, IdleAuraVariant variant) {
  // The stored point starts where the anchor is, so the first stillness test compares with
  // the spawn position rather than what the slot's last occupant left.
  EffectEmitter* e = StartAnchorEmitter(UpdateIdleAuraEmitter, anchor);
  if (e) e->work[kEmitterWordKind].i = static_cast<int>(variant);
  return e;
}

// Sheds wisps only while the anchor is nearly still, so the aura vanishes on a moving character
// and returns when it stops. The emitter itself lives on through the movement until its anchor
// goes stale.
void UpdateIdleAuraEmitter(EffectEmitter* e) {
  Vec4 q{};
  if (!StepAnchorEmitter(e, &q)) return;
  const int anchor = EmitterAnchor(e);
  const int variant = e->work[kEmitterWordKind].i;
  // A kind outside 0 to 2 falls back to the teal row, which keeps the table access in range.
  const IdleAuraColours& c = kIdleAuraColours[variant >= 0 && variant < 3 ? variant : 0];
  const Vec4 last = GetEmitterPoint(e, kIdleAuraStored);
  const float dx = q.x - last.x, dy = q.y - last.y, dz = q.z - last.z;
  if (std::sqrt(dx * dx + dy * dy + dz * dz) < kStillDistance) {
    SpawnIdleWisp(0, anchor, q, c.c1[0], c.c1[1], c.c1[2], 1);
    // The scene flag is tested first, so outside event scenes no random number is drawn for the
    // second wisp. Its step of 12 makes it far stronger than the first one, peaking at 108 against
    // 9.
    if ((g_BattleFlags & BATTLE_EVENT_SCENE) && EffectRandFraction() < 0.5f)
      SpawnIdleWisp(1, anchor, q, c.c2[0], c.c2[1], c.c2[2], 12);
    if (variant == static_cast<int>(IdleAuraVariant::Violet) && EffectRandFraction() < 0.1f) {
      const Vec4 at = ShellPoint(q);
      SpawnTumblingSpark(at, 128, 128, 128, 128);
      SpawnTumblingSpark(at, 0, 128, 128, 32);
    }
  }
  // Stored on moving steps too, so the next test measures one step's movement. Storing it only
  // when still would leave the aura off after any real move.
  SetEmitterPoint(e, kIdleAuraStored, q);
}

EffectEmitter* SpawnHaloEmitter(int anchor, const Vec4&, const Vec4& direction) {
  // Kept as the game has it: the position is not used and the anchor is not refreshed here
  // (the caller does that); the screen glow is spawned even for a stale anchor.
  EffectEmitter* e = nullptr;
  if (!IsEffectAnchorStale(anchor)) {
    e = StartAnchorEmitter(UpdateHaloEmitter, anchor);
    // Only the horizontal heading counts: a direction along +z gives 0 and one along +x gives a
    // quarter turn. The y part is ignored.
    if (e) e->work[kEmitterWordYaw].f = std::atan2(direction.x, direction.z);
  }
  SpawnScreenGlow(anchor, 150);
  return e;
}

// Runs the halo in stages: sparks drawn inwards, then at tick 30 the ring, plate and light, then a
// wait until tick 120 has passed. It does not use StepAnchorEmitter, because that would kill the
// emitter on a stale anchor without fading the light. The ring and plate live by the anchor and
// can outlast this emitter.
void UpdateHaloEmitter(EffectEmitter* e) {
  const int anchor = EmitterAnchor(e);
  const int tick = GetEmitterTick(e);
  const std::uint32_t light = e->work[kEmitterWordLight].u;
  if (IsEffectAnchorStale(anchor) || tick > 120) {
    // Must come before the kill, as the light's id is kept only in this emitter's work word.
    if (light != kNoLight) FadeOutPointLight(static_cast<int>(light));
    KillEffectObject(e);
    return;
  }
  const float yaw = e->work[kEmitterWordYaw].f;
  // Fifteen ticks of three sparks make 45, or 15 on a split screen. Sparks from the first ticks
  // finish their spiral at about the time the bead ring appears.
  if (tick < 15) {
    const int n = IsEffectSplitScreen() ? 1 : 3;
    for (int i = 0; i < n; ++i) SpawnConvergingSpark(anchor, 125, EffectRandTurn(), yaw);
  }
  // The equality gives one ring, one plate and at most one light in the emitter's life, so the
  // light word is not overwritten while it holds an id.
  if (tick == 30) {
    SpawnAnchorHalo(anchor, yaw);
    SpawnAnchorPlate(anchor, yaw);
    const int id = AllocPointLight(AnchorPosition(anchor), 7, 128);
    // A failed allocation is stored as kNoLight, so the halo carries on unlit and the ending does
    // not try to fade a light it never had.
    e->work[kEmitterWordLight].u = id < 0 ? kNoLight : static_cast<std::uint32_t>(id);
  }
  SetEmitterTick(e, tick + 1);
}
