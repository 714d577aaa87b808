/*
 * Maps a projectile's kind to a start function and its timing, and builds the sprites those
 * functions use: beams turned along the flight, square heads on the anchor, flares and a ring of
 * panels. FindProjectileEffect hands out an entry; an anchored entry is then called with an anchor
 * index, a point and a direction. Beams and heads remember the anchor index and are carried along
 * by their update functions, which kill them once the anchor is stale, so the anchor has to be
 * refreshed for as long as they should live. Those updates also shed puffs and glows at random,
 * and split screen lowers many of the counts and chances.
 */
#include "effects/catalogue/projectile_beams.h"

#include <cmath>
#include <cstdint>

#include "battle/stage/collision_queries.h"
#include "core/random_numbers.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/catalogue_draws.h"
#include "effects/catalogue/colour_blasts.h"
#include "effects/catalogue/ground_bursts.h"
#include "effects/catalogue/ground_flash.h"
#include "effects/catalogue/hit_flashes.h"
#include "effects/catalogue/hit_sparks.h"
#include "effects/catalogue/orbit_auras.h"
#include "effects/catalogue/smoke_puffs.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

// --- the words of an anchored sprite

int AnchorOf(const EffectObject* s) { return static_cast<int>(s->work[0].u & 0xFFFF); }
// The high half of word 0 has a use per sprite kind: a puff flag on streak beams, the alpha step
// on wake sheets. Other beams and the heads leave it 0.
int HalfOf(const EffectObject* s) { return static_cast<int>(s->work[0].u >> 16); }
// Writes both halves at once, so a later call must pass the anchor again. Anchor 3 with half 6
// gives 0x00060003; the masks keep a negative value in one half from spilling into the other.
void SetAnchorWord(EffectObject* s, int anchor, int half) {
  s->work[0].u = (static_cast<std::uint32_t>(anchor) & 0xFFFF) |
                 (static_cast<std::uint32_t>(half) & 0xFFFF) << 16;
}
// The angle word holds the random size factor in this file. It is only meaningful on sprites whose
// spawner stored one.
float SizeFactor(const EffectObject* s) { return s->work[kSpriteWordAngle].f; }
// The velocity words are reused: the flight direction on beams, the offset from the anchor on
// orbiting heads and wake sheets.
Vec4 WorkVector(const EffectObject* s) { return GetEffectSpriteVelocity(s); }

// The result of the lookup is ignored, so callers test the anchor for staleness first; p starts as
// zero to have a defined value in any case.
Vec4 AnchorPosition(int anchor) {
  Vec4 p{};
  GetEffectAnchor(anchor, &p);
  return p;
}

// Kills on a stale anchor, else takes its position; age + 1.
bool Follows(EffectObject* s) {
  // On false the sprite has already been killed, so an update must return without touching it or
  // spawning from it.
  if (!FollowEffectAnchor(s)) return false;
  ++s->age;
  return true;
}

float RandomSpin() { return EffectRandFraction() * kTwoPi; }
// A fraction from 0 to 1 gives a factor from 0.7 to 1.
float NewSizeFactor() { return 0.7f + 0.3f * EffectRandFraction(); }
bool Chance(float full, float split) {
  return EffectRandFraction() < (IsEffectSplitScreen() ? split : full);
}

// The stale test has to come before the refresh: a stale anchor is left as it is and the caller
// spawns nothing.
bool Fresh(int anchor, const Vec4& p) {
  if (IsEffectAnchorStale(anchor)) return false;
  UpdateEffectAnchor(anchor, p);
  return true;
}

// --- the one beam form

enum BeamOptions : unsigned {
  // The pitch follows the climb or fall of the direction; without this bit the beam keeps a fixed
  // pitch of -90 degrees and only its yaw follows the flight.
  kBeamTilting = 1,
  kBeamNoDirection = 2,  // the work vector is not the direction
  kBeamNoGuardBand = 4,
};

// The constant part of a beam. Width and height here only go into the sprite's initialisation;
// SpawnBeam then sets the corners from its own arguments, so the drawn size comes from those. A
// twin streak, for instance, uses the 50 x 800 form but gets corners 19 wide and 600 long.
struct BeamForm {
  float initWidth, initHeight;
  int atlasId;
  int alpha;
  unsigned options;
  EffectObjectUpdate update;
};

// A beam sprite at p with corners x x0..x1, y y0..y1, oriented along d.
EffectObject* SpawnBeam(const BeamForm& form, const Vec4& d, int anchor, const Vec4& p, float spin,
                        float x0, float x1, float y0, float y1) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, p, form.initWidth, form.initHeight, form.atlasId, form.alpha);
  ShowEffectSprite(s);
  // Overwrites the corners set by the initialisation, so these lines must stay after it. Corners 0
  // and 1 share the x0 edge, 2 and 3 the x1 edge.
  s->corners[0] = {x0, y0, 0, 1};
  s->corners[1] = {x0, y1, 0, 1};
  s->corners[2] = {x1, y0, 0, 1};
  s->corners[3] = {x1, y1, 0, 1};
  s->rotationMode = 7;
  s->rotation.y = spin;
  s->rotation.x = (form.options & kBeamTilting) ? TiltingBeamPitch(d) : -kPi / 2;
  // The yaw of the flight, 0 along +z and a quarter turn along +x. It goes into rotation.w because
  // rotation.y is taken by the spin about the beam's own length.
  s->rotation.w = std::atan2(d.x, d.z);
  // The length of d is kept as given; the updates use the stored vector for its yaw or hand it on
  // to a new wake sheet.
  if (!(form.options & kBeamNoDirection)) SetEffectSpriteVelocity(s, {d.x, d.y, d.z, 0});
  if (!(form.options & kBeamNoGuardBand)) s->flags |= kEffectGuardBandTest;
  // The high half starts as 0; spawners that need it write the word again on the returned sprite.
  SetAnchorWord(s, anchor, 0);
  s->update = form.update;
  return s;
}

constexpr BeamForm kStreakBeam{50, 800, 25, 128, kBeamTilting, UpdateStreakBeam};
constexpr BeamForm kTrailingBeam{50, 800, 25, 128, kBeamTilting, UpdateTrailingBeam};
constexpr BeamForm kAmberBeam{50, 800, 25, 64, 0, UpdateAmberBeam};
constexpr BeamForm kNeedleBeam{22.5f, 225, 25, 255, 0, UpdateFollowAnchor};
// SpawnNeedleSheath copies this form and puts its own alpha in place of the 0; kWakeSheet is used
// in the same way.
constexpr BeamForm kNeedleSheath{75, 325, 24, 0, kBeamNoDirection | kBeamNoGuardBand,
                                 UpdateFollowAnchor};
constexpr BeamForm kWakeRing{300, 300, 25, 255, 0, UpdateWakeRing};
constexpr BeamForm kWakeStream{300, 300, 25, 255, 0, UpdateWakeStream};
constexpr BeamForm kWakeSheet{200, 400, 24, 0, kBeamNoDirection | kBeamNoGuardBand,
                              UpdateWakeSheet};

// Passes a null sprite through, so it can wrap a spawn call directly. The alpha given here follows
// the form's: a wake ring is initialised with 255 and then coloured with 32.
EffectObject* Tint(EffectObject* s, int r, int g, int b, int a) {
  if (s) SetEffectSpriteColor(s, r, g, b, a);
  return s;
}

// --- heads: square sprites on the anchor

EffectObject* SpawnHead(const Vec4& p, int anchor, float size, int atlasId,
                        EffectObjectUpdate update) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, p, size, size, atlasId, 128);
  ShowEffectSprite(s);
  SetAnchorWord(s, anchor, 0);
  s->update = update;
  return s;
}

// The texture coordinates belong to the frame, so they are set again after the frame changes.
void RandomFrame(EffectObject* s) {
  s->frame = static_cast<std::uint8_t>(EffectRandFrame(s));
  SetEffectSpriteFrameUV(s);
}

// A panel starts with alpha 64, and 16 steps of -4 add up to just that.
constexpr EffectSpriteMotion kShockPanelMotion{.life = 16, .fade = -4, .moves = true};
// The fade comes from the alpha step that SpawnFlare stores: 128 / 12 is 10 in whole numbers, so
// twelve steps take off 120.
constexpr EffectSpriteMotion kFlatFlareMotion{
    .life = 12, .growth = {0.04f, 0.04f, 0, 0}, .fadeFromWork = true};

EffectObject* SpawnFlare(const Vec4& p, int alpha) {
  const float f = EffectRandFraction();
  // Fractions below 0.8 give sizes from 50 up to 130, the rest 80 to 100: 0.79 becomes 129, while
  // 0.8 stays 80.
  const float x = 100 * (f < 0.8f ? f + 0.5f : f);
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, p, x, x, 20, alpha);
  ShowEffectSprite(s);
  RandomFrame(s);
  SetEffectAlphaStep(s, alpha / 12);
  s->update = UpdateFlatFlare;
  return s;
}

// Valid only for beams whose form stores the direction, that is, those without kBeamNoDirection.
float FlightYaw(const EffectObject* s) {
  const Vec4 d = WorkVector(s);
  return std::atan2(d.x, d.z);
}

// Eight panels an eighth of a turn apart, which closes the ring round p.
void PanelsAt(const Vec4& p) {
  constexpr float kYaws[] = {0,  kPi / 4,  kPi / 2,  3 * kPi / 4,
                             kPi, -kPi / 4, -kPi / 2, -3 * kPi / 4};
  for (float yaw : kYaws) SpawnShockPanel(p, yaw);
}

// --- the table's one-shot adapters

void ImpactBurstEntry(int, const Vec4& p, const Vec4&) { SpawnImpactBurst(p); }
void ShockPanelsEntry(int, const Vec4& p, const Vec4&) { SpawnShockPanels(p); }
void RaisedShockPanelsEntry(int, const Vec4& p, const Vec4&) { SpawnRaisedShockPanels(p); }
void SpiralBurstEntry(int, const Vec4& p, const Vec4&) { SpawnSpiralBurst(p); }
void GroundFlashEntry(int, const Vec4& p, const Vec4&) { SpawnGroundFlashEmitter(p); }
void GroundBurstEntry(int, const Vec4& p, const Vec4&) { SpawnGroundBurstSequence(p); }
void GroundBlastEntry(int, const Vec4& p, const Vec4&) { SpawnGroundBlastSequence(p); }
void FlashBurstEntry(int, const Vec4& p, const Vec4&) { SpawnFlashBurstEmitter(p); }
void TwoLevelBurstEntry(int, const Vec4& p, const Vec4&) { SpawnTwoLevelBurstEmitter(p); }
void ThreeLevelBurstEntry(int, const Vec4& p, const Vec4&) { SpawnThreeLevelBurstEmitter(p); }
// Anchored adapters of entries without a direction.
void HaloEntry(int a, const Vec4& p, const Vec4& d) { SpawnHaloEmitter(a, p, d); }
void NeedlesThenStreamsEntry(int a, const Vec4& p, const Vec4& d) {
  SpawnNeedleBeams(a, p, d);
  SpawnWakeStreams(a, p, d);
}
// Taking the entry as a template argument gives each instance the plain ProjectileEffect signature
// with nothing to capture, so it can stand in a constexpr table.
template <void (*Entry)(int, const Vec4&)>
void WithoutDirection(int a, const Vec4& p, const Vec4&) {
  Entry(a, p);
}

constexpr ProjectileEffectTiming kOnce = ProjectileEffectTiming::AtFirstPass;
constexpr ProjectileEffectTiming kAnchored = ProjectileEffectTiming::OnNewAnchor;

// One past the highest kind in the rows; a new row with a kind of 52 or more would not be found
// until this is raised.
constexpr int kKindCount = 52;
struct KindRow {
  int kind;
  ProjectileEffect effect;
};
// Kinds that share an effect stand together, so the rows are not sorted and cannot be indexed by
// kind. A kind without a row, such as 16, has no effect.
constexpr KindRow kKindRows[] = {
    {0, {kOnce, ImpactBurstEntry}},
    {1, {kOnce, ImpactBurstEntry}},
    {2, {kAnchored, SpawnWakeRings}},
    {3, {kOnce, ShockPanelsEntry}},
    {43, {kOnce, ShockPanelsEntry}},
    {4, {kAnchored, SpawnWakeStreams}},
    {5, {kAnchored, NeedlesThenStreamsEntry}},
    {6, {kOnce, SpiralBurstEntry}},
    {7, {kOnce, SpiralBurstEntry}},
    {8, {kOnce, GroundFlashEntry}},
    {9, {kOnce, GroundFlashEntry}},
    {10, {kAnchored, SpawnAnchoredFireJetWhite}},
    {29, {kAnchored, SpawnAnchoredFireJetWhite}},
    {11, {kAnchored, SpawnAnchoredFireJetMagenta}},
    {39, {kAnchored, SpawnAnchoredFireJetMagenta}},
    {12, {kAnchored, WithoutDirection<SpawnDarkProjectileHead>}},
    {41, {kAnchored, WithoutDirection<SpawnDarkProjectileHead>}},
    {42, {kAnchored, WithoutDirection<SpawnDarkProjectileHead>}},
    {13, {kAnchored, WithoutDirection<SpawnSmokeTrailProjectile>}},
    {14, {kAnchored, WithoutDirection<SpawnFuseGlowAt>}},
    {28, {kAnchored, WithoutDirection<SpawnFuseGlowAt>}},
    {15, {kOnce, GroundBurstEntry}},
    {30, {kOnce, GroundBurstEntry}},
    {48, {kOnce, GroundBurstEntry}},
    {49, {kOnce, GroundBurstEntry}},
    {18, {kAnchored, HaloEntry}},
    {19, {kAnchored, SpawnTwinStreakBeams}},
    {20, {kAnchored, SpawnTwinAmberBeams}},
    {21, {kAnchored, SpawnBeamSparkHead}},
    {22, {kAnchored, SpawnRedFanBeams}},
    {23, {kAnchored, SpawnBeamOrbitHeads}},
    {24, {kAnchored, SpawnJadeStarBeams}},
    {25, {kAnchored, WithoutDirection<SpawnVioletSparkHead>}},
    {26, {kOnce, GroundBlastEntry}},
    {27, {kOnce, FlashBurstEntry}},
    {37, {kOnce, RaisedShockPanelsEntry}},
    {38, {kAnchored, WithoutDirection<SpawnSparkleGlowAt>}},
    {47, {kOnce, TwoLevelBurstEntry}},
    {50, {kOnce, ThreeLevelBurstEntry}},
    {51, {kAnchored, WithoutDirection<SpawnBigSmokeTrailProjectile>}},
};
constexpr ProjectileEffect kIgnitingGlowEmitter{kAnchored,
                                                WithoutDirection<SpawnGlowEmitterProjectile>};
constexpr ProjectileEffect kIgnitingArrow33{kAnchored, SpawnTwinNeedleStreaks};
constexpr ProjectileEffect kIgnitingArrow34{kAnchored, SpawnJadeBeams};
constexpr ProjectileEffect kIgnitingArrow{kAnchored, WithoutDirection<SpawnTallGlowAt>};

}  // namespace

// Null means no effect; otherwise the pointer leads to a constant that lives as long as the
// program. The arrow flag is decided first, so an arrow never reaches the table: an igniting arrow
// of kind 5 gets the tall glow, and one that does not ignite gets nothing.
const ProjectileEffect* FindProjectileEffect(int kind, bool arrow, bool igniting) {
  if (arrow) {
    if (!igniting) return nullptr;
    if (kind == 33) return &kIgnitingArrow33;
    if (kind == 34) return &kIgnitingArrow34;
    return &kIgnitingArrow;
  }
  // Kind 31 depends on igniting and has no row, so it is settled before the search.
  if (kind == 31) return igniting ? &kIgnitingGlowEmitter : nullptr;
  if (kind < 0 || kind >= kKindCount) return nullptr;
  for (const KindRow& row : kKindRows)
    if (row.kind == kind) return &row.effect;
  return nullptr;
}

// --- entry points

void SpawnWakeRings(int a, const Vec4& p, const Vec4& d) {
  // Unlike the entries that start with Fresh, the rings, streams and needles do not refresh the
  // anchor themselves; a stale one ends them at their first update.
  const int n = IsEffectSplitScreen() ? 3 : 5;
  // The spin strays at most 0.066 radians, just under 4 degrees, to either side of 0, so the rings
  // nearly coincide.
  for (int i = 0; i < n; ++i) SpawnWakeRing(d, a, p, 0.066f * std::cos(EffectRandTurn()));
}

void SpawnWakeStreams(int a, const Vec4& p, const Vec4& d) {
  // The streams' spin lies between about 1.50 and 1.64. UpdateWakeStream tells by a spin above 0.4
  // pi, about 1.26, that it has to lift the sprite, so a change to the spin here can drop that
  // lift.
  const int n = IsEffectSplitScreen() ? 3 : 5;
  for (int i = 0; i < n; ++i)
    SpawnWakeStream(d, a, p, kPi / 2 + 0.066f * std::cos(EffectRandTurn()));
}

void SpawnNeedleBeams(int a, const Vec4& p, const Vec4& d) {
  for (int i = 0; i < 3; ++i) SpawnNeedleBeam(d, a, p, 0.166f * std::cos(EffectRandTurn()));
  // One broad sheath with no spin lies over the three needles, which stray up to 0.166 radians.
  SpawnNeedleSheath(d, a, p, 0, 64);
}

void SpawnShockPanels(const Vec4& p) { PanelsAt(p); }
// y grows downwards, so taking 100 off raises the ring.
void SpawnRaisedShockPanels(const Vec4& p) { PanelsAt({p.x, p.y - 100, p.z, p.w}); }

EffectEmitter* SpawnGroundFlashEmitter(const Vec4& p) {
  // The flash stands 30 above the ground under p, whatever the height of p itself.
  const Vec4 a{p.x, GetGroundHeight(p) - 30, p.z, p.w};
  return SpawnEffectEmitter(
      IsEffectSplitScreen() ? UpdateGroundFlashEmitterSplit : UpdateGroundFlashEmitter, 0, a, a, a);
}

void SpawnGlowEmitterProjectile(int a, const Vec4& p) {
  if (!Fresh(a, p)) return;
  const Vec4 zero{0, 0, 0, 0};
  EffectEmitter* e = SpawnEffectEmitter(UpdateGlowTrailEmitter, a, zero, zero, zero);
  // The emitter can be null when none could be made; the screen glow below is spawned all the
  // same.
  if (e) e->work[kGlowTrailWordSize].f = NewSizeFactor();
  SpawnScreenGlow(a, 150);
}

void SpawnDarkProjectileHead(int a, const Vec4& p) {
  if (!Fresh(a, p)) return;
  SpawnDarkHead(a, p);
  SpawnScreenGlow(a, 150);
}

void SpawnSmokeTrailProjectile(int a, const Vec4& p) {
  if (!Fresh(a, p)) return;
  // One draw per call decides on the trail glow, while the screen glow does not depend on it.
  if (EffectRandFraction() < 0.55f) SpawnSmokeTrailGlow(a);
  SpawnScreenGlow(a, 300);
}

void SpawnBigSmokeTrailProjectile(int a, const Vec4& p) {
  if (!Fresh(a, p)) return;
  if (EffectRandFraction() < 0.25f) SpawnBigSmokeTrailGlow(a);
  SpawnScreenGlow(a, 300);
}

void SpawnFuseGlowAt(int a, const Vec4& p) {
  if (Fresh(a, p)) SpawnFuseGlow(a);
}

void SpawnTallGlowAt(int a, const Vec4& p) {
  if (Fresh(a, p)) SpawnAnchorGlowTall(a);
}

void SpawnTwinStreakBeams(int a, const Vec4& p, const Vec4& d) {
  if (!Fresh(a, p)) return;
  // With a length of 600 and a back of 150 each beam runs from 150 behind the anchor to 450 ahead,
  // and the final 1 lets it shed puffs.
  for (int i = 0; i < 2; ++i) SpawnStreakBeam(d, a, p, 19, 600, 150, RandomSpin(), 1);
}

void SpawnTwinNeedleStreaks(int a, const Vec4& p, const Vec4& d) {
  if (!Fresh(a, p)) return;
  for (int i = 0; i < 2; ++i) SpawnStreakBeam(d, a, p, 6, 200, 0, RandomSpin(), 1);
}

void SpawnTwinAmberBeams(int a, const Vec4& p, const Vec4& d) {
  if (!Fresh(a, p)) return;
  for (int i = 0; i < 2; ++i) SpawnAmberBeam(d, a, p, RandomSpin());
}

void SpawnBeamSparkHead(int a, const Vec4& p, const Vec4& d) {
  if (!Fresh(a, p)) return;
  // The 0 at the end turns off the puffs of these streaks; the spark heads below shed glows
  // instead.
  for (int i = 0; i < 2; ++i) SpawnStreakBeam(d, a, p, 40, 300, 0, RandomSpin(), 0);
  SpawnHeadGlow(a, p);
  for (int i = 0; i < 2; ++i) SpawnSparkHead(a, p);
}

void SpawnRedFanBeams(int a, const Vec4& p, const Vec4& d) {
  if (!Fresh(a, p)) return;
  // Spins of about 30 and 60 degrees to either side, with the two longer, narrower beams at 45
  // degrees between them.
  for (float s : {0.5215044f, -0.5215044f, 1.049292f, -1.049292f})
    SpawnFlatBeam(d, a, p, s, 75, 150, 15, 128, 35, 35, 128);
  for (float s : {kPi / 4, -kPi / 4}) SpawnFlatBeam(d, a, p, s, 25, 400, 25, 128, 0, 0, 128);
}

void SpawnBeamOrbitHeads(int a, const Vec4& p, const Vec4& d) {
  if (!Fresh(a, p)) return;
  for (int i = 0; i < 2; ++i) SpawnTrailingBeam(d, a, p, 60, 300, RandomSpin());
  for (int i = 0; i < 3; ++i) SpawnOrbitingHead(p, a);
}

void SpawnJadeStarBeams(int a, const Vec4& p, const Vec4& d) {
  if (!Fresh(a, p)) return;
  // Split screen keeps two of the four broad beams, and both modes get the two long diagonal ones.
  if (!IsEffectSplitScreen())
    for (int i = 0; i < 2; ++i) SpawnScaledBeam(d, a, p, RandomSpin(), 150, 150, 15, 64, 128, 113, 255);
  for (int i = 0; i < 2; ++i) SpawnScaledBeam(d, a, p, RandomSpin(), 150, 150, 15, 64, 128, 113, 255);
  for (float s : {kPi / 4, -kPi / 4}) SpawnScaledBeam(d, a, p, s, 75, 450, 25, 64, 128, 113, 128);
}

void SpawnJadeBeams(int a, const Vec4& p, const Vec4& d) {
  if (!Fresh(a, p)) return;
  const int n = IsEffectSplitScreen() ? 2 : 4;
  for (int i = 0; i < n; ++i)
    SpawnScaledBeamQuiet(d, a, p, RandomSpin(), 50, 150, 15, 64, 128, 113, 255);
}

void SpawnVioletSparkHead(int a, const Vec4& p) {
  if (!Fresh(a, p)) return;
  SpawnVioletHead(a, p);
  // The sparks are given the point and no anchor, unlike the head, and split screen goes without
  // them.
  if (!IsEffectSplitScreen())
    for (int i = 0; i < 10; ++i) SpawnVioletSpark(p);
}

// --- beams

float TiltingBeamPitch(const Vec4& d) {
  // Level flight gives 0 - pi/2, the same pitch as a beam that does not tilt. Straight up, with
  // d.y negative, gives 0, and straight down gives -pi. d need not be of unit length, as only the
  // ratio of its parts counts.
  return std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z)) - kPi / 2;
}

// back is the part of the length that lies behind the anchor, so y runs from -back to len - back.
// puffFlag ends up as 0 or 1 in the high half of the anchor word, where UpdateStreakBeam reads it.
EffectObject* SpawnStreakBeam(const Vec4& d, int a, const Vec4& p, float w, float len, float back,
                              float spin, int puffFlag) {
  EffectObject* s = SpawnBeam(kStreakBeam, d, a, p, spin, -w / 2, w / 2, -back, len - back);
  if (s) SetAnchorWord(s, a, puffFlag ? 1 : 0);
  return s;
}

EffectObject* SpawnTrailingBeam(const Vec4& d, int a, const Vec4& p, float w, float len,
                                float spin) {
  return SpawnBeam(kTrailingBeam, d, a, p, spin, -w / 2, w / 2, -50, len - 50);
}

EffectObject* SpawnAmberBeam(const Vec4& d, int a, const Vec4& p, float spin) {
  // One factor scales width, length and the later puffs together: 0.7 gives a beam of 70 x 420
  // with puffs of 49.
  const float c = NewSizeFactor();
  EffectObject* s = Tint(SpawnBeam(kAmberBeam, d, a, p, spin, -50 * c, 50 * c, 0, 600 * c), 128,
                         75, 24, 64);
  if (s) s->work[kSpriteWordAngle].f = c;
  return s;
}

EffectObject* SpawnFlatBeam(const Vec4& d, int a, const Vec4& p, float spin, float w, float len,
                            int atlasId, int r, int g, int b, int alpha) {
  const BeamForm form{w, len, atlasId, alpha, 0, UpdateFlatBeam};
  return Tint(SpawnBeam(form, d, a, p, spin, -w / 2, w / 2, 0, len), r, g, b, alpha);
}

namespace {
// Shared by the normal and the quiet beam, which differ only in their update. The factor scales
// the corners and is stored for the size of the puffs.
EffectObject* ScaledBeam(EffectObjectUpdate update, const Vec4& d, int a, const Vec4& p,
                         float spin, float w, float len, int atlasId, int r, int g, int b,
                         int alpha) {
  const float c = NewSizeFactor();
  const BeamForm form{w, len, atlasId, alpha, kBeamTilting, update};
  EffectObject* s =
      Tint(SpawnBeam(form, d, a, p, spin, -w * c / 2, w * c / 2, 0, len * c), r, g, b, alpha);
  if (s) s->work[kSpriteWordAngle].f = c;
  return s;
}
}  // namespace

EffectObject* SpawnScaledBeam(const Vec4& d, int a, const Vec4& p, float spin, float w, float len,
                              int atlasId, int r, int g, int b, int alpha) {
  return ScaledBeam(UpdateScaledBeam, d, a, p, spin, w, len, atlasId, r, g, b, alpha);
}

EffectObject* SpawnScaledBeamQuiet(const Vec4& d, int a, const Vec4& p, float spin, float w,
                                   float len, int atlasId, int r, int g, int b, int alpha) {
  return ScaledBeam(UpdateScaledBeamQuiet, d, a, p, spin, w, len, atlasId, r, g, b, alpha);
}

EffectObject* SpawnNeedleBeam(const Vec4& d, int a, const Vec4& p, float spin) {
  return Tint(SpawnBeam(kNeedleBeam, d, a, p, spin, -9.25f, 9.25f, 0, 225), 128, 104, 34, 128);
}

EffectObject* SpawnNeedleSheath(const Vec4& d, int a, const Vec4& p, float spin, int alpha) {
  // A copy, since the form is a shared constant and only the alpha changes.
  BeamForm form = kNeedleSheath;
  form.alpha = alpha;
  return SpawnBeam(form, d, a, p, spin, -12.5f, 12.5f, 0, 325);
}

EffectObject* SpawnWakeRing(const Vec4& d, int a, const Vec4& p, float spin) {
  return Tint(SpawnBeam(kWakeRing, d, a, p, spin, -150, 150, 0, 300), 128, 76, 30, 32);
}

EffectObject* SpawnWakeStream(const Vec4& d, int a, const Vec4& p, float spin) {
  return Tint(SpawnBeam(kWakeStream, d, a, p, spin, -75, 75, 0, 300), 70, 128, 128, 32);
}

EffectObject* SpawnWakeSheet(int alpha, const Vec4& p, int a, const Vec4& d, float spin) {
  BeamForm form = kWakeSheet;
  form.alpha = alpha;
  EffectObject* s = SpawnBeam(form, d, a, p, spin, -100, 100, 0, 400);
  if (!s) return nullptr;
  const float e = EffectRandTurn();
  // An offset of 100 in a random level direction. SpawnBeam left these words alone because the
  // form has kBeamNoDirection.
  SetEffectSpriteVelocity(s, {100 * std::cos(e), 0, 100 * std::sin(e), 0});
  SetAnchorWord(s, a, alpha / 10);
  return s;
}

EffectObject* SpawnWakeSheetHigh(int alpha, const Vec4& p, int a, const Vec4& d, float spin) {
  BeamForm form = kWakeSheet;
  form.alpha = alpha;
  EffectObject* s = SpawnBeam(form, d, a, p, spin, -50, 50, 0, 400);
  if (!s) return nullptr;
  const float e = EffectRandTurn();
  // The sine moves the offset between -200 and -100, so the sheet stands 100 to 200 above the
  // anchor.
  SetEffectSpriteVelocity(s, {0, 50 * std::sin(e) - 150, 0, 0});
  SetAnchorWord(s, a, alpha / 10);
  return s;
}

EffectObject* SpawnShockPanel(const Vec4& p, float yaw) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, p, 300, 225, 25, 64);
  ShowEffectSprite(s);
  s->rotation.x = -kPi / 2;
  s->rotation.y = yaw;
  s->rotationMode = 4;
  s->flags |= kEffectGuardBandTest;
  // Each panel moves outwards along its own yaw, 30 a step: a yaw of 45 degrees gives about 21 in
  // x and 21 in z, so the ring widens evenly.
  SetEffectSpriteVelocity(s, {30 * std::sin(yaw), 0, 30 * std::cos(yaw), 0});
  s->update = UpdateShockPanel;
  return s;
}

// --- heads

EffectObject* SpawnHeadGlow(int a, const Vec4& p) {
  return Tint(SpawnHead(p, a, 40, 9, UpdateFollowAnchor), 78, 78, 128, 128);
}

EffectObject* SpawnSparkHead(int a, const Vec4& p) {
  const float c = NewSizeFactor();
  EffectObject* s = SpawnHead(p, a, 80 * c, 18, UpdateSparkHead);
  if (!s) return nullptr;
  s->work[kSpriteWordAngle].f = c;
  s->rotation.z = EffectRandTurn();
  RandomFrame(s);
  // Whole-number division: with a GameRand of 0 to 32767 the delay is 1 or 2, so the two heads of
  // a pair can run at different speeds.
  s->frameDelay = static_cast<std::uint8_t>(1 + GameRand() / 16384);
  return s;
}

EffectObject* SpawnOrbitingHead(const Vec4& p, int a) {
  const float c = NewSizeFactor();
  const float e = EffectRandTurn();
  // A point on a level circle of radius 20 round the anchor. The offset is stored and added again
  // at each update without being turned, so a head keeps its side of the anchor.
  const Vec4 o{20 * std::cos(e), 0, 20 * std::sin(e), 0};
  EffectObject* s = SpawnHead({p.x + o.x, p.y, p.z + o.z, p.w}, a, 80 * c, 34, UpdateOrbitingHead);
  if (!s) return nullptr;
  s->work[kSpriteWordAngle].f = c;
  SetEffectSpriteVelocity(s, o);
  RandomFrame(s);
  s->rotation.z = CatalogueHalfTurn();
  return s;
}

EffectObject* SpawnVioletHead(int a, const Vec4& p) {
  const float c = NewSizeFactor();
  EffectObject* s = Tint(SpawnHead(p, a, 50 * c, 9, UpdateVioletHead), 67, 0, 128, 128);
  if (s) s->work[kSpriteWordAngle].f = c;
  return s;
}

EffectObject* SpawnDarkHead(int a, const Vec4& p) {
  const float c = NewSizeFactor();
  EffectObject* s = Tint(SpawnHead(p, a, 70 * c, 9, UpdateDarkHead), 0, 0, 0, 100);
  if (!s) return nullptr;
  s->work[kSpriteWordAngle].f = c;
  s->blendKind = 2;
  return s;
}

// --- free flares and spark glows

EffectObject* SpawnSparkGlow(const Vec4& p, int r, int g, int b, int alpha) {
  // From 40 to 80 for a fraction of 0 to 1. The draw comes before the allocation, so it uses up a
  // random number even when no sprite is to be had.
  const float x = 40 * (1 + EffectRandFraction());
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, p, x, x, 18, alpha);
  ShowEffectSprite(s);
  SetEffectSpriteColor(s, r, g, b, alpha);
  s->rotation.z = EffectRandTurn();
  RandomFrame(s);
  s->frameDelay = 1;
  s->update = UpdateSparkGlow;
  return s;
}

EffectObject* SpawnFlatFlareTurned(const Vec4& p, float yaw, int alpha) {
  EffectObject* s = SpawnFlare(p, alpha);
  if (!s) return nullptr;
  // The turned flare takes a fixed yaw, the flight yaw of the beam that sheds it; SpawnFlatFlare
  // leaves the rotation mode as SpawnFlare made it.
  s->rotationMode = 4;
  s->rotation.y = yaw;
  s->rotation.z = kTwoPi * std::sin(EffectRandTurn());
  return s;
}

EffectObject* SpawnFlatFlare(const Vec4& p, int alpha) {
  EffectObject* s = SpawnFlare(p, alpha);
  if (s) s->rotation.z = kTwoPi * std::sin(EffectRandTurn());
  return s;
}

// --- updates

void UpdateFollowAnchor(EffectObject* s) { Follows(s); }

void UpdateStreakBeam(EffectObject* s) {
  if (!Follows(s)) return;
  // The flag is tested before the chance, so a streak without puffs draws no random number here.
  if (HalfOf(s) && Chance(0.1f, 0.05f)) SpawnDriftPuff(s->centre, 100, 13, 30);
}

void UpdateTrailingBeam(EffectObject* s) {
  // Follows must stand first in the condition: it moves the beam, and on a killed one neither the
  // draw nor the puff may happen.
  if (Follows(s) && Chance(0.1f, 0.05f)) SpawnDriftPuff(s->centre, 100, 13, 30);
}

void UpdateAmberBeam(EffectObject* s) {
  if (Follows(s) && Chance(0.2f, 0.1f)) SpawnDriftPuff(s->centre, 70 * SizeFactor(s), 12, 80);
}

void UpdateFlatBeam(EffectObject* s) {
  if (!Follows(s)) return;
  // One draw decides for puff and glow together, with the same chance in split screen.
  if (EffectRandFraction() < 0.1f) {
    SpawnBlueTintPuff(s->centre, 70, 19, 35);
    SpawnSparkGlow(s->centre, 0, 128, 128, 32);
  }
}

void UpdateScaledBeam(EffectObject* s) {
  if (!Follows(s)) return;
  if (EffectRandFraction() < 0.05f) {
    SpawnDriftPuff(s->centre, 100 * SizeFactor(s), 13, 30);
    SpawnFlatFlareTurned(s->centre, FlightYaw(s), 128);
  }
}

void UpdateScaledBeamQuiet(EffectObject* s) {
  if (!Follows(s)) return;
  // The flare and the puff have draws of their own here, so they can come apart; in
  // UpdateScaledBeam one draw gives both.
  if (EffectRandFraction() < 0.05f) SpawnFlatFlareTurned(s->centre, FlightYaw(s), 128);
  if (!IsEffectSplitScreen() && EffectRandFraction() < 0.02f)
    SpawnDriftPuff(s->centre, 70 * SizeFactor(s), 13, 30);
}

void UpdateWakeRing(EffectObject* s) {
  // The sheet inherits the ring's anchor, direction and spin, so it lies along the same flight.
  if (Follows(s) && EffectRandFraction() < 0.1f)
    SpawnWakeSheet(64, s->centre, AnchorOf(s), WorkVector(s), s->rotation.y);
}

void UpdateWakeStream(EffectObject* s) {
  if (!Follows(s)) return;
  // Kept as the game has it: every wake stream's spin is about a quarter turn, so each one
  // stands 150 above its anchor.
  if (s->rotation.y > 0.4f * kPi) s->centre.y -= 150;
  if (EffectRandFraction() < 0.1f)
    SpawnWakeSheetHigh(64, s->centre, AnchorOf(s), WorkVector(s), s->rotation.y);
}

void UpdateWakeSheet(EffectObject* s) {
  if (s->age > 10) {
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - HalfOf(s));
  if (!Follows(s)) return;
  // Follows resets the centre to the anchor each time, so this vector works as a constant offset
  // and not as a speed.
  const Vec4 v = WorkVector(s);
  s->centre.x += v.x;
  s->centre.y += v.y;
  s->centre.z += v.z;
}

void UpdateShockPanel(EffectObject* s) { UpdateEffectSprite(s, kShockPanelMotion); }

void UpdateSparkHead(EffectObject* s) {
  if (IsEffectAnchorStale(AnchorOf(s))) {
    KillEffectObject(s);
    return;
  }
  ++s->age;
  SetEffectSpriteFrameUV(s);
  // Spawned before the head moves, so the glow is left where the head was at the previous update.
  // It comes only when the frame step reports true.
  if (StepEffectSpriteFrame(s)) SpawnSparkGlow(s->centre, 0, 128, 128, 32);
  s->centre = AnchorPosition(AnchorOf(s));
  // A new random angle at every update makes the sprite flicker instead of turning smoothly.
  s->rotation.z = EffectRandTurn();
}

void UpdateOrbitingHead(EffectObject* s) {
  if (IsEffectAnchorStale(AnchorOf(s))) {
    KillEffectObject(s);
    return;
  }
  const Vec4 q = AnchorPosition(AnchorOf(s));
  // Kept as the game has it: the puffs leave from the anchor, not from the head.
  if (Chance(0.1f, 0.05f)) SpawnDriftPuff(q, 100 * SizeFactor(s), 14, 30);
  const Vec4 o = WorkVector(s);
  // The stored offset is added to the anchor's present position, which is why this update does not
  // go through Follows.
  s->centre = {q.x + o.x, q.y + o.y, q.z + o.z, q.w};
  ++s->age;
}

void UpdateVioletHead(EffectObject* s) {
  if (Follows(s) && Chance(0.25f, 0.15f)) SpawnTintedPuff(s->centre, 70 * SizeFactor(s), 2, 60);
}

void UpdateDarkHead(EffectObject* s) {
  // The highest chance among these updates, 0.85 or 0.45 in split screen, so the dark head leaves
  // a nearly unbroken trail at full screen.
  if (Follows(s) && Chance(0.85f, 0.45f)) SpawnQuickPuff(s->centre, 100 * SizeFactor(s), 12, 200);
}

void UpdateSparkGlow(EffectObject* s) {
  if (s->age > 16) {
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - 2);
  SetEffectSpriteFrameUV(s);
  StepEffectSpriteFrame(s);
  ++s->age;
}

void UpdateFlatFlare(EffectObject* s) { UpdateEffectSprite(s, kFlatFlareMotion); }
