/*
 * Hooks run for parts the draw passes saw drawn and leave their findings in one shared record,
 * g_ambience, or queue a delayed burst. UpdateStageAmbience closes each round: it refreshes the
 * players' positions, drops the gathered crowns, lets a remembered vent rumble if no glow vent was
 * drawn, then clears the drawn marks. Crown queries therefore hold only between the hooks and the
 * next update. A burst travels through the delayed callbacks, and a bit in the part's type word
 * keeps a second one from being queued meanwhile.
 */
#include "battle/combat/objects/ambient_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/objects/gimmick_animations.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/stage_object_motions.h"
#include "battle/combat/stage_object_parts.h"
#include "battle/stage/stage_objects.h"
#include "battle/stage/stage_sway.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/units/player_control.h"
#include "core/angles.h"
#include "core/delayed_callbacks.h"
#include "core/draw/stage_data.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "core/saturating_trunc.h"
#include "effects/catalogue/smoke_puffs.h"
#include "render/cameras.h"
#include "render/stage_draw_passes.h"
#include "save/save_record.h"

namespace {

struct Ambience {
  Vec4 playerPosition[2];
  int playerCell[2][4];
  StagePropPart* nearestCrown[2];
  float nearestCrownDist2[2];
  std::uint32_t nearestCrownFound[2];
  // Outlives the update, unlike the crowns: it is kept until the players are more than one cell
  // away, another vent replaces it or the stage resets. The record does not own the part.
  StagePropPart* rumbleVent;
  std::uint32_t ventDrawn;
  std::uint32_t leafLevel;
  std::int32_t effectTimer;
};
Ambience g_ambience;

constexpr int kPartTypeGlowVent = 22;

bool PlayerActive(int p) { return (g_ActivePlayerMask >> p) & 1u; }

Vec4 PartPosition(const StagePropPart* part) {
  return {part->position[0], part->position[1], part->position[2], 1};
}

// Multiplying by 0.0002 divides by 5000. Truncation goes toward zero, so -4999 to 4999 all fall in
// cell 0, which is twice as wide as the others; 9999 gives 1 and 10000 gives 2.
int CellOf(float v) { return SaturatingTrunc<int>(v * 0.0002f); }

// The prop rule's random pitch: a whole tone step either way at most.
std::int32_t RandomPitch() { return (GameRand() % 5 - 2) * 4096 / 12; }

StagePropPart* PartOf(DeferredWord word) {
  return GamePointer<StagePropPart>(static_cast<std::uint32_t>(word));
}

// Runs as a delayed callback and gets the part as a game address, which it has to resolve again
// when it fires.
void MistBurst(std::uint32_t address, std::uint32_t, std::uint32_t) {
  StagePropPart* part = GamePointer<StagePropPart>(address);
  if (!part) return;
  const Vec4 at = PartPosition(part);
  SpawnProjectile50At(at);
  if (!((g_BattleFlags & BATTLE_EVENT_SCENE) && GetCurrentStageId() == 54))
    PlayGimmickSound(&at, 9, 17, -600, RandomPitch());
  // Clearing only this bit reopens the vent to its hook and leaves the type, held in the bits from
  // 10 up, as it was.
  part->typeWord = static_cast<std::uint16_t>(part->typeWord & ~kVentBurstPending);
}

void GlowBurst(std::uint32_t address, std::uint32_t, std::uint32_t) {
  StagePropPart* part = GamePointer<StagePropPart>(address);
  if (!part) return;
  const Vec4 at = PartPosition(part);
  SpawnProjectile47At(at);
  PlayGimmickSound(&at, 9, 44, -600, RandomPitch());
  part->typeWord = static_cast<std::uint16_t>(part->typeWord & ~kVentBurstPending);
}

// Rolls once per call, so perMille is the chance each time the part is drawn: 8 means 0.8 percent.
// The caller must already have ruled out a pending burst, since nothing here tests the bit.
void MaybeBurst(StagePropPart* part, int perMille, DelayedCallbackFn burst) {
  // Tested before the roll, so switch B also keeps this function from using up a random number.
  if (IsGimmickSwitchB()) return;
  if (static_cast<std::uint16_t>(GameRand()) % 1000 >= perMille) return;
  // Set before queueing: from now until the burst clears it, the hooks return early and the part
  // has one burst under way.
  part->typeWord = static_cast<std::uint16_t>(part->typeWord | kVentBurstPending);
  QueueDelayedCallback(150, burst, TryGameAddress(part));
}

void ClearNearestCrowns() {
  for (int p = 0; p < 2; ++p) {
    g_ambience.nearestCrown[p] = nullptr;
    g_ambience.nearestCrownFound[p] = 0;
    g_ambience.nearestCrownDist2[p] = kNoCrownDistance;
  }
}

}  // namespace

void ResetStageAmbience() {
  g_ambience = Ambience{};
  g_ambience.leafLevel = 20;
  // Needed after the zeroing, because a nearest distance of 0 would turn away every crown: no
  // squared distance is below it.
  ClearNearestCrowns();
}

void UpdateStageAmbience() {
  for (int p = 0; p < 2; ++p) {
    // An inactive player's last position and cells stay in the record; the readers test the active
    // mask themselves.
    if (!PlayerActive(p)) continue;
    const CharacterRecord* c = GetCharacterRecord(GetPlayerCharacter(p));
    if (!c) continue;
    SetAmbientPlayerPosition(
        p, {c->root.translation[0], c->root.translation[1], c->root.translation[2], 1});
  }
  ClearNearestCrowns();
  // The rumble stands in for a vent out of view: a glow vent drawn since the last update, even a
  // different one, suppresses it.
  if (StagePropPart* vent = g_ambience.rumbleVent; vent && !g_ambience.ventDrawn) {
    const Vec4 at = PartPosition(vent);
    const int d = DistanceFromPlayersInCells(at);
    if (d > 1) {
      g_ambience.rumbleVent = nullptr;
    } else if (!(vent->typeWord & kVentBurstPending) && !IsGimmickSwitchB() &&
               GameRand() % 1000 < 25 - 12 * d) {
      // Here d is 0 or 1, so the chance per update is 25 or 13 in 1000. The pitch takes a further
      // random number only when the sound plays.
      PlayGimmickSound(&at, 3, 42, 0, RandomPitch());
    }
  }
  ClearVisiblePartBitmaps();
  // Reset after the rumble test has read it; the next glow vent drawn sets it again.
  g_ambience.ventDrawn = 0;
}

int DistanceFromPlayersInCells(const Vec4& point) {
  if (g_BattleFlags & BATTLE_EVENT_SCENE) {
    Vec4 eye;
    GetCameraEye(4, &eye);
    // An event scene measures a true sphere around the eye, height included, whereas the cell
    // measure below ignores height.
    const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    return dx * dx + dy * dy + dz * dz <= 5000.0f * 5000.0f ? 0 : kFarFromPlayers;
  }
  int best = kFarFromPlayers;
  const int cx = CellOf(point.x), cz = CellOf(point.z);
  for (int p = 0; p < 2; ++p) {
    if (!PlayerActive(p)) continue;
    // The larger of the two cell offsets counts, so diagonal neighbours are at distance 1. A point
    // in cells (0, 2) is 5 from a player in (5, 0) and 2 from one in (0, 0); the result is 2.
    const int d = std::max(std::abs(cx - g_ambience.playerCell[p][0]),
                           std::abs(cz - g_ambience.playerCell[p][2]));
    best = std::min(best, d);
  }
  return best;
}

int DistanceFromPlayersInCells(const StagePropPart* part) {
  return part ? DistanceFromPlayersInCells(PartPosition(part)) : kFarFromPlayers;
}

namespace {
bool DrawnThisFrame(const StagePropPart* part) { return IsPropStretchDrawn(PropStretchOf(part)); }
PropPartVisibility g_visibility = DrawnThisFrame;
}  // namespace

bool IsPropPartVisible(const StagePropPart* part) { return part && g_visibility(part); }

PropPartVisibility SetPropPartVisibility(PropPartVisibility query) {
  const PropPartVisibility before = g_visibility;
  // Null puts the draw-pass query back, so g_visibility can be called without a test.
  g_visibility = query ? query : DrawnThisFrame;
  return before;
}

void PlayPropPartSound(const StagePropPart* part, int id, int volume) {
  if (!part || !(g_BattleFlags & BATTLE_STAGE_RUNNING)) return;
  // A drawn part is heard at whatever distance; the cell test matters only for parts out of view.
  if (!IsPropPartVisible(part) && DistanceFromPlayersInCells(part) > 1) return;
  // Putting gimmicks back into an earlier state runs through here without replaying their sounds.
  if (IsRestoringGimmicks()) return;
  const Vec4 at = PartPosition(part);
  PlayGimmickSound(&at, GetEnvironmentSoundBank(id), id, volume, 0);
}

// Position and cells are written together and must stay in step: crowns and leaves measure from
// the position, sounds and vents from the cells.
void SetAmbientPlayerPosition(int p, const Vec4& position) {
  if (p < 0 || p > 1) return;
  g_ambience.playerPosition[p] = position;
  const float v[4] = {position.x, position.y, position.z, position.w};
  for (int k = 0; k < 4; ++k) g_ambience.playerCell[p][k] = CellOf(v[k]);
}

void MistVentHook(DeferredWord word, DeferredWord, DeferredWord, DeferredWord) {
  StagePropPart* part = PartOf(word);
  // A vent waiting for its burst gives off no mist and rolls for no second burst.
  if (!part || (part->typeWord & kVentBurstPending)) return;
  SpawnAmbientMistChance(PartPosition(part));
  MaybeBurst(part, 8, MistBurst);
}

void GlowVentHook(DeferredWord word, DeferredWord, DeferredWord, DeferredWord) {
  StagePropPart* part = PartOf(word);
  if (!part || (part->typeWord & kVentBurstPending)) return;
  SpawnAmbientGlowChance(PartPosition(part));
  g_ambience.ventDrawn = 1;
  // Only a vent in a player's own cell is remembered, and the last such vent drawn wins. It may
  // then rumble from up to one cell away.
  if (DistanceFromPlayersInCells(PartPosition(part)) == 0) g_ambience.rumbleVent = part;
  MaybeBurst(part, 5, GlowBurst);
}

void TreeCrownHook(DeferredWord word, DeferredWord, DeferredWord, DeferredWord) {
  StagePropPart* part = PartOf(word);
  if (!part) return;
  for (int p = 0; p < 2; ++p) {
    if (!PlayerActive(p)) continue;
    const float dx = part->position[0] - g_ambience.playerPosition[p].x;
    const float dz = part->position[2] - g_ambience.playerPosition[p].z;
    const float d2 = dx * dx + dz * dz;
    // The strict comparison keeps the first of two equally near crowns. The starting value of
    // 9999999 also sets a reach: a crown beyond about 3162 units is not recorded.
    if (d2 < g_ambience.nearestCrownDist2[p]) {
      g_ambience.nearestCrown[p] = part;
      g_ambience.nearestCrownDist2[p] = d2;
      g_ambience.nearestCrownFound[p] = 1;
    }
  }
}

namespace {
constexpr std::uint16_t kNoLeafPresets[2] = {0, 0};
constexpr std::uint32_t kLeafDrawKind = kStageListC + 1;

float HorizontalDistance2(const StagePropPart* part, int p) {
  const float dx = part->position[0] - g_ambience.playerPosition[p].x;
  const float dz = part->position[2] - g_ambience.playerPosition[p].z;
  return dx * dx + dz * dz;
}

// Rolls against 1000 in two bands, within 1000 units and within 5000 units of a player. At leaf
// level 20 and wind 1 the near chance is 20 in 1000 and the far one 10; wind 2 raises the near one
// to 100, or to 30 when slot 1 has an officer.
bool LeafSpawnerFires(const StagePropPart* part) {
  const float factor = GetPlayerSlotOfficer(1) < kNoOfficer ? 10.0f : 80.0f;
  const float wind = g_StageWind.strength;
  const auto level = static_cast<float>(g_ambience.leafLevel);
  // Collected rather than returned at once, so every active player in range takes a random number
  // even after the first success.
  bool fired = false;
  for (int p = 0; p < 2; ++p) {
    if (!PlayerActive(p)) continue;
    const float d2 = HorizontalDistance2(part, p);
    if (d2 < 1000000.0f) {
      if ((wind - 1.0f) * factor + level > static_cast<float>(GameRand() % 1000)) fired = true;
    } else if (d2 < 25000000.0f) {
      if (level * 0.5f > static_cast<float>(GameRand() % 1000)) fired = true;
    }
  }
  return fired;
}

// Which player the spawner fired for is not kept: the nearest active one decides.
bool NearAPlayer(const StagePropPart* part, float within2) {
  for (int p = 0; p < 2; ++p)
    if (PlayerActive(p) && HorizontalDistance2(part, p) < within2) return true;
  return false;
}
}  // namespace

void LeafSpawnerHook(DeferredWord word, DeferredWord, DeferredWord, DeferredWord) {
  const StagePropPart* spawner = PartOf(word);
  if (!spawner || !LeafSpawnerFires(spawner)) return;
  const Vec4 at = PartPosition(spawner);
  Vec4 rotation{spawner->rotation[0], spawner->rotation[1], spawner->rotation[2],
                spawner->rotation[3]};
  StageObjectGroup* group = CreateStageObjectGroup(
      spawner->model, at, &rotation, Vec4{}, 0, 0, kNoLeafPresets, kPoolMarkEvictable,
      kPoolMarkEvictable, kLeafDrawKind);
  if (!group) return;
  SetStageObjectGroupColour(group, 1.0f, 1.0f, 1.0f, 98.0f);
  // The squared limit is about 1414 units, so a spawner that fired from farther out gives its
  // leaves the calm job.
  const StageJobTick leafJob = NearAPlayer(spawner, 2000000.0f) ? WindLeafJob : CalmLeafJob;
  const auto level = static_cast<float>(g_ambience.leafLevel);
  std::uint32_t levelBits;
  // The level reaches the job as the bits of a float stored in its pointer-sized key; it is not an
  // address and must not be followed.
  std::memcpy(&levelBits, &level, sizeof levelBits);
  for (StageObject* p = StageObjectOf(group->first); p; p = StageObjectOf(p->next)) {
    StageJob* job = AttachPartJob(p, leafJob, static_cast<std::uint16_t>(GameRand()),
                                  kPoolMarkEvictable);
    if (job) job->key = reinterpret_cast<void*>(static_cast<std::uintptr_t>(levelBits));
  }
  ScheduleStageObjectPartCallbacks(StageGroupRef(group), 480, 240, 180);
  const float radius = static_cast<float>(GameRand() % 300 + 200);
  // Whole degrees from -180 to 179, turned into radians; with the radius of 200 to 499 this puts
  // the shower on a ring around the spawner.
  const float angle = static_cast<float>(GameRand() % 360 - 180) * kPi / 180.0f;
  group->position.x += std::sin(angle) * radius;
  // Height grows downward, so subtracting lifts the group, here by 550 to 749 units.
  group->position.y -= static_cast<float>(GameRand() % 200 - 100 + 650);
  group->position.z += std::cos(angle) * radius;
  // The parts take their places from the group's position, so this follows the shift above and
  // comes before the scatter.
  PlaceGroupParts(group);
  RandomiseGroupParts(group, 100.0f, 0.1f, 0.3f);
  // Each leaf is given the spawner's own height, not the raised height it starts from.
  for (StageObject* p = StageObjectOf(group->first); p; p = StageObjectOf(p->next))
    p->aux = spawner->position[1];
  // The ambient group takes over the leaves first; only then is the temporary group released.
  MergeStageObjectGroup(GetAmbientStageGroup(), group);
  FreeStageObjectGroup(group);
}

void TurnRotor(StagePropPart* part, float turn) {
  float z = part->rotation[2] - turn;
  // One correction is enough while the old angle is in range and the step is under a full turn;
  // the result then lies above -pi and up to pi.
  if (z > kPi) z -= 2 * kPi;
  if (z <= -kPi) z += 2 * kPi;
  part->rotation[2] = z;
  BuildPropPartMatrix(part);
  // Other types have turned and have their new matrix by now; only type 48 goes on to strike.
  if ((part->typeWord >> 10) != 48) return;
  // The four blades look alike: the one nearest upright strikes.
  const float folded = StepIntoHalfRange(part->rotation[2], kPi / 4);
  Mat4 m = MatrixMultiply(MatrixRotationZ(folded), MatrixRotationY(part->rotation[1]));
  // The blade point is given relative to the hub, so it is rotated first and moved to the part's
  // position afterwards.
  Vec4 point = Vec4Transform(Vec4{0, 600, -400, 1}, m);
  point = {point.x + part->position[0], point.y + part->position[1],
           point.z + part->position[2], 1};
  HitFighterNearPoint(point, 130, 3);
}

void RotorHook(DeferredWord word, DeferredWord turnBits, DeferredWord, DeferredWord) {
  StagePropPart* part = PartOf(word);
  if (!part) return;
  const auto bits = static_cast<std::uint32_t>(turnBits);
  float turn;
  // Copies the bits unchanged; a cast would convert the integer's value into a float instead.
  std::memcpy(&turn, &bits, sizeof turn);
  TurnRotor(part, turn);
}

StagePropPart* GetNearestTreeCrown(int p, float* distance2) {
  if (p < 0 || p > 1) return nullptr;
  // Written even when there is no crown, in which case it is kNoCrownDistance. A player index out
  // of range returns earlier and leaves it untouched.
  if (distance2) *distance2 = g_ambience.nearestCrownDist2[p];
  return g_ambience.nearestCrownFound[p] ? g_ambience.nearestCrown[p] : nullptr;
}
std::uint32_t GetLeafLevel() { return g_ambience.leafLevel; }
void SetLeafLevel(std::uint32_t level) { g_ambience.leafLevel = level; }
void RequestStageEffectTimer(std::int32_t ticks) { g_ambience.effectTimer = ticks; }
std::int32_t GetStageEffectTimer() { return g_ambience.effectTimer; }
const StagePropPart* GetRumblingVent() { return g_ambience.rumbleVent; }

namespace {

// The stage's draw passes queue these for the parts they see drawn.
[[maybe_unused]] const bool g_drawnPartHooksSet = [] {
  DrawnPartHooks hooks;
  hooks.mistVent = MistVentHook;
  hooks.glowVent = GlowVentHook;
  hooks.treeCrown = TreeCrownHook;
  hooks.leafSpawner = LeafSpawnerHook;
  hooks.rotor = RotorHook;
  // This runs during static initialisation, so linking the code in is enough to install the hooks;
  // the constant exists only to trigger it.
  SetDrawnPartHooks(hooks);
  return true;
}();

}  // namespace
