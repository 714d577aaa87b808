/*
 * Makes the dust, chips and splinters thrown up from the ground, and the plumes and glows given
 * off by stage props. Debris goes through effect families and takes its tint from the ground under
 * the spawn point. Prop effects start from a borrowed list of visible props, which has to be
 * cached before a view can emit and is dropped again by clearing it. For each view, a prop's
 * emitter parts may give plumes, thinned by chance, distance and size class, and its first part
 * may give a glow. Plumes can also be emitted straight from a prop, without a view or a distance
 * test.
 */
#include "effects/catalogue/ground_dust.h"

#include <algorithm>
#include <cmath>

#include "battle/stage/collision_tables.h"
#include "battle/state/battle_session.h"
#include "effects/catalogue/catalogue_draws.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"
#include "render/stage_draw_passes.h"
#include "render/views.h"

namespace {

constexpr float kChipSpin = 0.049087387f;  // pi / 64
// Largest roll a plume can start with, in radians; it is scaled by a random fraction.
constexpr float kPlumeRoll = 0.3455752f;
// Clears bit 31 of a prop's kind, so that a marked prop compares equal to its plain kind.
constexpr std::uint32_t kKindMask = 0x7FFFFFFFu;

// --- debris

constexpr EffectSpriteMotion kDustPuffMotion{
    .life = 30, .rise = -1, .growth = {0.1f, 0.1f, 0, 1}, .fadeFromWork = true, .fadeClamps = true};

// There is no clamp on this fade. The families that use it step alpha by 4, and 30 steps take 120,
// which stays inside the 128 in the fourth place of their colours.
constexpr EffectSpriteMotion kFlyingChipMotion{.life = 30,
                                               .moves = true,
                                               .gravity = 0.8f,
                                               .spin = kChipSpin,
                                               .wrapSpin = true,
                                               .fadeFromWork = true,
                                               .gravityFirst = true};
constexpr EffectSpriteFamily kFlyingChipFamily{.flags = kSpawnFogged | kSpawnTinted,
                                               .atlasId = 27,
                                               .width = {7.5f, 0},
                                               .height = {5, 0},
                                               .colour = {61, 58, 51, 128},
                                               .jitter = 30,
                                               .startFrame = EffectStartFrame::Random,
                                               .roll = {0, kPi},
                                               .blendKind = 2,
                                               .update = UpdateFlyingChip,
                                               .alphaStep = 4};
// Differs from the chip in atlas, size and colour, but shares its motion and update, so a change
// to either affects both.
constexpr EffectSpriteFamily kFlyingSplinterFamily{.flags = kSpawnFogged | kSpawnTinted,
                                                   .atlasId = 29,
                                                   .width = {40, 0},
                                                   .height = {10, 0},
                                                   .colour = {15, 15, 13, 128},
                                                   .jitter = 30,
                                                   .startFrame = EffectStartFrame::Random,
                                                   .roll = {0, kPi},
                                                   .blendKind = 2,
                                                   .update = UpdateFlyingChip,
                                                   .alphaStep = 4};

// A throw mostly sideways-flat, lifted by `lift` of an upward half turn.
void ThrowChip(EffectObject* s, float lift, float k) {
  const float a = EffectRandTurn();
  const float b = EffectRandTurn();
  const float c = EffectRandHalfTurn();
  const float speed = CatalogueSpeed(k);
  // Normalising makes lift change the direction only, never the speed. The sideways part is at
  // most 0.2, so with lift 1 the vertical part usually wins, while with lift 0.1 the path is flat.
  // For a sideways part of 0.2 and a sine of 0.5, lift 1 gives about 0.37 sideways to 0.93
  // vertical, and lift 0.1 gives 0.97 to 0.24.
  const Vec4 v = Vec3Normalize(
      {0.2f * std::cos(a) * std::cos(b), lift * std::sin(c), 0.2f * std::cos(a) * std::sin(b), 0});
  SetEffectSpriteVelocity(s, {v.x * speed, v.y * speed, v.z * speed, 0});
}

void GroundColour(const Vec4& p, int* r, int* g, int* b) { GetGroundTintColor(p, r, g, b); }

// --- plumes

constexpr EffectSpriteMotion kPropPlumeMotion{
    .life = 0xFFFF, .growth = {0.0125f, 0.0125f, 0, 1}, .riseFromWork = true};
// A fade of 2 over a life of 60 takes 120 from the starting alpha of 125 that the prop loop
// passes, so the glow is almost gone when it ends.
constexpr EffectSpriteMotion kPropGlowMotion{
    .life = 60, .fade = -2, .growth = {0.0116f, 0.0116f, 0, 0}};

// Plume size A, jitter J and rise R of a size class; k scales the distant ones.
struct PlumeSize {
  float size, jitter, rise;
};
// Rise is a share of the size, chosen so that classes 1, 2 and 3 all rise by 6 at full scale.
// Classes 4 and 5 ignore k and keep their size at any distance. Class 0 and classes 6 to 15 take
// the default. For example, class 2 with k 0.8 gives size 240, jitter 80 and rise 4.8.
PlumeSize PlumeSizeOf(int c, float k) {
  switch (c) {
    case 1:
      return {600 * k, 200 * k, 0.01f * 600 * k};
    case 2:
      return {300 * k, 100 * k, 0.02f * 300 * k};
    case 3:
      return {200 * k, 66 * k, 0.03f * 200 * k};
    case 4:
      return {30, 10, 1.5f};
    case 5:
      return {30, 2, 1.5f};
    default:
      return {240 * k, 60 * k, 0.03f * 240 * k};
  }
}

// The distance bands of the per-view plumes: beyond `beyondSquared`, the classes kept and the
// scale. Nearer than every band, only view 4 sees classes below 4.
struct PlumeBand {
  float beyondSquared;
  bool splitRule;  // none in split screen outside an event scene
  int dropFrom;    // classes >= it dropped (16: none)
  int dropClass;   // this class dropped as well (-1: none)
  float scale;
};
// Must stay ordered from far to near, because the search takes the first band that matches. At
// distance 3500 the square is 12250000, which misses the first band and takes the second: class 1
// is dropped and the rest shrink to 0.8. A dropFrom of 16 drops nothing, since a class has four
// bits.
constexpr PlumeBand kPlumeBands[] = {
    {20250000.0f, true, 3, -1, 1},      // 4500
    {9000000.0f, true, 16, 1, 0.8f},    // 3000
    {2250000.0f, false, 16, 1, 0.35f},  // 1500
};

// The event scene bit, or any bit of the one-view mask, is enough to keep far plumes in split
// screen.
bool FarPlumesHidden() {
  return (g_BattleFlags & BATTLE_SPLIT_SCREEN) && !(g_BattleFlags & BATTLE_EVENT_SCENE) &&
         !(g_BattleFlags & BATTLE_ONE_VIEW_MASK);
}

// Steps 4 and 5 of a plume: place, size and start it.
EffectObject* StartPlume(EffectObject* s, const StagePropPart& part, const PlumeSize& z, float f) {
  const float t = EffectRandTurn();
  // The start point lies on a circle of radius jitter around the part, not anywhere inside it, and
  // the height is left alone.
  const Vec4 centre{part.position[0] + std::cos(t) * z.jitter, part.position[1],
                    part.position[2] + std::sin(t) * z.jitter, part.position[3]};
  // Callers pass on the same fraction that let the plume through, so f is at least 0.7 and the
  // width is at least 1.35 times the size. Size 300 with f 0.8 gives 420 wide and 630 high.
  const float w = (1 + 0.5f * f) * z.size;
  InitEffectSprite(s, centre, w, 1.5f * w, 12, 0);
  ShowEffectSprite(s);
  // The frame is drawn after the sprite has been set up with its atlas, and the UVs are set after
  // the frame because they are worked out from it.
  s->frame = static_cast<std::uint8_t>(EffectRandFrame(s));
  SetEffectSpriteFrameUV(s);
  s->flags |= kEffectGuardBandTest;
  s->rotation.z = EffectRandFraction() * kPlumeRoll;
  // For a plume the angle word holds the rise, which its motion takes from the work words.
  s->work[kSpriteWordAngle].f = z.rise;
  s->update = UpdatePropPlume;
  s->draw = DrawEffectSpriteBillboard;
  return s;
}

// The stop bit of a plume kind (100..106) in the prop's flags.
int PlumeStopBit(std::uint32_t kind) {
  if (kind == 101) return 0;
  if (kind == 103 || kind == 104) return 2;
  return 1;
}

template <class Spawn>
void EachEmitterPart(const StageProp& prop, std::uint32_t kind, Spawn spawn) {
  // The kind is compared as passed in. One with bit 31 still set is far above the range and stops
  // here, so the caller decides whether marked props count by masking or not.
  if (kind < kPropKindPlumeFirst || kind > kPropKindPlumeLast) return;
  // The shift binds tighter than the mask, so this tests the single stop bit.
  if (GetStagePropFlags(prop) >> PlumeStopBit(kind) & 1) return;
  const StagePropPart* parts = prop.Parts();
  for (std::uint32_t i = 0; i < prop.partCount; ++i)
    if (PartType(parts[i]) == kPartTypeEmitter) spawn(&parts[i]);
}

// Borrowed pointer to the list of visible props; null means that no view emits. The count is not
// kept with it but read afresh on each pass.
StageProp* const* g_StageEmitterProps = nullptr;

}  // namespace

// --- fields

std::uint32_t GetStagePropKind(const StageProp& prop) { return prop.kindAndFlags[0]; }
std::uint64_t GetStagePropFlags(const StageProp& prop) {
  // Word 1 is the low half and word 2 the high half. The cast must come before the shift, because
  // shifting a 32-bit value by 32 is undefined.
  return prop.kindAndFlags[1] | static_cast<std::uint64_t>(prop.kindAndFlags[2]) << 32;
}
// Bits 17 to 20 of the part's flags, so the result is 0 to 15.
int GetPartPlumeClass(const StagePropPart& part) { return static_cast<int>(part.flags >> 17 & 15); }

// --- debris

EffectObject* SpawnDustPuff(const Vec4& p, float size, int r, int g, int b, int alpha) {
  // Built on each call because size, colour and alpha vary. The jitter follows the size: a puff of
  // 80 is displaced by up to 26.4.
  const EffectSpriteFamily f{
      .pool = 1,
      .flags = kSpawnFogged | kSpawnSquare | kSpawnTinted,
      .atlasId = 2,
      .alpha = alpha,
      .width = {size, 0},
      .colour = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                 static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(alpha)},
      .jitter = 0.33f * size,
      .startFrame = EffectStartFrame::Random,
      .roll = {0, kPi},
      .blendKind = 2,
      .update = UpdateDustPuff};
  EffectObject* s = SpawnEffectSprite(f, p);
  if (!s) return nullptr;
  // Integer division: alpha 32 gives a step of 2, which uses it up in 16 steps, well within the
  // life of 30. The motion clamps the fade, so the remaining updates cannot wrap it round.
  SetEffectAlphaStep(s, (alpha & 0xFF) / 15);
  return s;
}
void UpdateDustPuff(EffectObject* s) { UpdateEffectSprite(s, kDustPuffMotion); }

EffectObject* SpawnFlyingChip(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kFlyingChipFamily, p);
  if (s) ThrowChip(s, 1, 12);
  return s;
}
EffectObject* SpawnFlyingSplinter(const Vec4& p) {
  EffectObject* s = SpawnEffectSprite(kFlyingSplinterFamily, p);
  if (s) ThrowChip(s, 0.1f, 10);
  return s;
}
void UpdateFlyingChip(EffectObject* s) { UpdateEffectSprite(s, kFlyingChipMotion); }

void SpawnGroundTintedDust(const Vec4& p, float size, int r, int g, int b, int alpha) {
  // The lookup writes into this function's own parameters, so the caller's colour stands for
  // whatever it leaves unwritten.
  GroundColour(p, &r, &g, &b);
  SpawnDustPuff(p, size, r, g, b, alpha);
}

void SpawnGroundTintedDustWithChips(const Vec4& p, float size, int r, int g, int b, int alpha,
                                    int withChips) {
  SpawnGroundTintedDust(p, size, r, g, b, alpha);
  if (!withChips) return;
  for (int i = 0; i < 3; ++i) SpawnFlyingChip(p);
}

void SpawnBreakDustWithSplinters(const Vec4& p) {
  SpawnGroundTintedDust(p, 80, 128, 128, 128, 32);
  for (int i = 0; i < 3; ++i) SpawnFlyingSplinter(p);
}

void SpawnBreakDustWithChips(const Vec4& p) {
  SpawnGroundTintedDust(p, 80, 128, 128, 128, 32);
  for (int i = 0; i < 3; ++i) SpawnFlyingChip(p);
}

// --- stage-prop emissions

void CacheStageEffectEmitters() { g_StageEmitterProps = GetVisibleEmitterProps(); }
void ClearStageEffectEmitters() { g_StageEmitterProps = nullptr; }

void EmitVisiblePropEffects(int view) {
  if (!g_StageEmitterProps) return;
  // Keeps the index inside the list even if the reported count is negative or larger than its
  // capacity.
  const int count = std::clamp(GetVisibleEmitterCount(), 0, kStageVisibleEmitters);
  for (int i = 0; i < count; ++i) {
    const StageProp* prop = g_StageEmitterProps[i];
    if (!prop) continue;
    // The kind as stored: a prop whose kind has bit 31 set takes no plumes.
    EachEmitterPart(*prop, GetStagePropKind(*prop),
                    [view](const StagePropPart* part) { SpawnPropPlumeInView(view, part); });
    // The glow cases below read the first part, so a prop without parts has to stop here.
    if (prop->partCount == 0) continue;
    const StagePropPart* first = prop->Parts();
    // Masked, unlike the plume call above, so a prop with bit 31 set still glows. Kind 105 lies in
    // the plume range too and can give both; 107 and 109 only glow. The negative lifts put the
    // glow above the part.
    switch (GetStagePropKind(*prop) & kKindMask) {
      case 105:
        SpawnPropGlow(first, 100, -50, 125);
        break;
      case 107:
        SpawnPropGlow(first, 500, -200, 125);
        break;
      case 109:
        SpawnPropGlow(first, 150, -75, 125);
        break;
      default:
        break;
    }
  }
}

// Kept as the game has it: a kind-104 prop in view emits here from its motion step and again
// from every rendered view.
void EmitPropPlumes(const StageProp* prop) {
  // A kind with bit 31 set passes this unsigned test and is masked in the next step, so it does
  // emit here. For example, 0x80000064 becomes 100. Whatever falls outside the plume range after
  // masking is turned away there.
  if (!prop || GetStagePropKind(*prop) < kPropKindPlumeFirst) return;
  EachEmitterPart(*prop, GetStagePropKind(*prop) & kKindMask,
                  [](const StagePropPart* part) { SpawnPropPlume(part); });
}

EffectObject* SpawnPropPlume(const StagePropPart* part) {
  const float f = EffectRandFraction();
  if (f < 0.7f) return nullptr;
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  PlumeSize z = PlumeSizeOf(GetPartPlumeClass(*part), 1);
  // Replaces the rise of the size table with 5 percent of the size: class 1 climbs by 30 instead
  // of 6, while class 4 stays at 1.5.
  z.rise = z.size * 0.05f;
  return StartPlume(s, *part, z, f);
}

// Spawned from the render pass: every rendered view draws from the battle's one sequence.
EffectObject* SpawnPropPlumeInView(int view, const StagePropPart* part) {
  // Drawn before any test of distance or class, so each call uses at least one random number
  // whatever the view sees.
  const float f = EffectRandFraction();
  if (f < 0.7f) return nullptr;
  const int c = GetPartPlumeClass(*part);
  Vec4 eye{};
  GetCameraEye(view, &eye);
  const float dx = part->position[0] - eye.x;
  const float dy = part->position[1] - eye.y;
  const float dz = part->position[2] - eye.z;
  // Compared as a square with the squared band limits, which saves a root.
  const float d2 = dx * dx + dy * dy + dz * dz;

  float k = 1;
  const PlumeBand* band = nullptr;
  for (const PlumeBand& b : kPlumeBands)
    if (d2 > b.beyondSquared) {
      band = &b;
      break;
    }
  if (band) {
    if (band->splitRule && FarPlumesHidden()) return nullptr;
    if (c >= band->dropFrom || c == band->dropClass) return nullptr;
    // Inside a band the bar rises from 0.7 to 0.9, so distant plumes are rarer as well as scaled.
    // No new number is drawn for this.
    if (f < 0.9f) return nullptr;
    k = band->scale;
  } else if (view != 4 && c < 4) {
    return nullptr;
  }

  // Taken only after all the rejections, so a plume that is turned down never holds a record.
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  StartPlume(s, *part, PlumeSizeOf(c, k), f);
  // Ties the plume to the view it was judged for, since distance and scale were worked out from
  // that camera.
  s->viewFilter = static_cast<std::uint8_t>(view);
  return s;
}

void UpdatePropPlume(EffectObject* s) {
  // The motion's own life is 0xFFFF, so this check is what ends the plume.
  if (s->age > 30) {
    KillEffectObject(s);
    return;
  }
  // Counting from age 0, fifteen steps of 9 reach 135, then ages 15 to 30 take off 16 times 7, or
  // 112, and leave 23. The byte never wraps; a change to the steps or the age limit has to keep it
  // that way.
  s->alpha = static_cast<std::uint8_t>(s->alpha + (s->age < 15 ? 9 : -7));
  UpdateEffectSprite(s, kPropPlumeMotion);
}

EffectObject* SpawnPropGlow(const StagePropPart* part, float size, float lift, int alpha) {
  // The random draw comes first, so it is used up even when the part lacks the flag tested next.
  if (EffectRandFraction() < 0.9f) return nullptr;
  if (!(part->flags & kPartCollides)) return nullptr;
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  const Vec4 centre{part->position[0], part->position[1] + lift, part->position[2],
                    part->position[3]};
  InitEffectSprite(s, centre, size, size, 26, alpha);
  ShowEffectSprite(s);
  SetEffectSpriteColor(s, 64, 128, 95, alpha);
  s->update = UpdatePropGlow;
  s->draw = DrawEffectSpriteBillboard;
  return s;
}
void UpdatePropGlow(EffectObject* s) { UpdateEffectSprite(s, kPropGlowMotion); }
