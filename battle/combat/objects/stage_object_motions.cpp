/*
 * Moves stage fragments, leaves and prop parts one tick at a time, and turns some props into
 * debris when they break. A job finds its target through its key or argument, keeps a running
 * value such as ticks left, a speed or a wind phase in its counter, and returns 1 to be kept or 0
 * to end. Values that need a second slot travel as float bits in the argument pointer. Starter
 * functions create the jobs and fill those fields before the first tick. Rolling logs also share a
 * fixed pool of linked nodes and a list of delayed restarts, which must be reset together with the
 * jobs.
 */
#include "battle/combat/objects/stage_object_motions.h"

#include <array>
#include <cmath>
#include <vector>
#include <cstring>

#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/combat/stage_object_parts.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/map_movement.h"
#include "battle/stage/stage_sway.h"
#include "core/draw/stage_data.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "core/saturating_trunc.h"
#include "effects/catalogue/ground_bursts.h"
#include "effects/catalogue/ground_dust.h"
#include "render/stage_draw_passes.h"

namespace {

// Keeps the turn and overwrites row 3 with the position, so a translation already in the matrix is
// lost rather than added to.
Mat4 Translated(const Mat4& turn, float x, float y, float z) {
  Mat4 m = turn;
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Valid only for jobs whose argument is a stage object; other jobs here keep a prop, a rolling
// node or float bits in that field.
StageObject* PartOf(const StageJob* job) { return static_cast<StageObject*>(job->argument); }

void WrapRotation(Vec4* r) {
  r->x = WrapAngle(r->x);
  r->y = WrapAngle(r->y);
  r->z = WrapAngle(r->z);
}

// Frees the part its job moves; the job itself is ended by the update when the tick returns 0.
int FreeMovedPart(StageObject* part) {
  // Cleared before the free, so the part no longer names the running job when it is released.
  part->job = 0;
  FreeStageObject(part);
  return 0;
}

// One tick of a fragment: turn, move, bounce or fall, fade, then count down. The light and heavy
// kinds differ in bounce, gravity and damping.
int FallStep(StageJob* job, bool heavy) {
  StageObject* p = PartOf(job);
  p->rotation = {p->rotation.x + p->angularVelocity.x, p->rotation.y + p->angularVelocity.y,
                 p->rotation.z + p->angularVelocity.z, p->rotation.w + p->angularVelocity.w};
  WrapRotation(&p->rotation);
  const Vec4 old = p->position;
  Vec4& v = p->velocity;
  p->position = {old.x + v.x, old.y + v.y, old.z + v.z, old.w + v.w};
  Vec4 hit{}, normal{};
  // The test covers the whole step from the old to the new position, so a fast fragment cannot
  // skip a thin solid. Only the velocity reacts to a hit; the part keeps its new position.
  if (IntersectStageSolid(old, p->position, &hit, &normal)) {
    const Vec4 n = Vec3Normalize(normal);
    const float d = v.x * n.x + v.y * n.y + v.z * n.z;
    // d is the speed along the normal, negative when moving into the surface. With d = -10 the
    // light kind gets an impulse of 17 and leaves at 7; the heavy kind gets 13 and leaves at 3.
    const float impulse = (heavy ? -1.3f : -1.7f) * d;
    v = {v.x + n.x * impulse, v.y + n.y * impulse, v.z + n.z * impulse, v.w};
    SpawnGroundTintedDust(p->position, p->aux, 166, 153, 134,
                          static_cast<std::uint8_t>(SaturatingTrunc<std::int32_t>(-1.8f * d)));
    // Each bounce also costs a fifth of the horizontal speed, whatever the slope of the surface.
    v.x *= 0.8f;
    v.z *= 0.8f;
  } else if (!heavy) {
    v.y += 0.57f;
    p->ground = 1.0f;
    // The squared speed is compared, so damping starts above a horizontal speed of 10.
    if (v.x * v.x + v.z * v.z > 100.0f) {
      v.x *= 0.92f;
      v.z *= 0.92f;
    }
    MarkLowestAirbornePart(p);
  } else {
    // Gravity acts only while the part is more than 150 above its ground value: with ground 0, a y
    // of -200 gains speed and a y of -100 does not. The test must read ground before the next line
    // overwrites it.
    if (p->position.y < p->ground - 150.0f) v.y += 0.57f;
    p->ground = 1.0f;
    // Squared, so this holds beyond a vertical speed of about 38.7, rising or falling.
    if (v.y * v.y > 1500.0f) {
      v.x *= 0.92f;
      v.z *= 0.92f;
    }
    MarkLowestAirbornePart(p);
  }
  if (heavy) BuildStageObjectMatrix(p);
  const std::int32_t counter = job->counter.i;
  // Scaling by (n - 1) / n makes the fade linear: from 4 ticks the factors 3/4, 2/3, 1/2 and 0
  // leave 0.75, 0.5, 0.25 and 0 of the starting alpha. A zero counter is skipped to avoid the
  // division and ends the job just below.
  if (counter != 0)
    ScaleStageObjectAlpha(p, static_cast<float>(counter - 1) / static_cast<float>(counter));
  job->counter.i = counter - 1;
  if (job->counter.i > 0) {
    if (!heavy) BuildStageObjectMatrix(p);
    return 1;
  }
  BuildStageObjectMatrixAll(p);
  return FreeMovedPart(p);
}

// The counter holds a 32-bit game address here, not a count, so these jobs must not decrement it.
// Callers test the result for null.
StagePropPart* PropPartOfCounter(const StageJob* job) {
  return static_cast<StagePropPart*>(GameAddressToPointer(static_cast<std::uint32_t>(job->counter.i)));
}

}  // namespace

// Reads back the float that SetStageJobArgumentFloat packed into the low 32 bits. The field is not
// a usable pointer in such a job, and a null argument reads as 0.0.
float StageJobArgumentFloat(const StageJob* job) {
  const auto bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(job->argument));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
// The bits are copied and widened with zeros, not converted numerically, so the exact float
// survives the trip through the pointer.
void SetStageJobArgumentFloat(StageJob* job, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  job->argument = reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits));
}

void SetStageObjectAlpha(StageObject* part, float alpha) {
  for (StageObjectSlot& s : part->slots) s.a = alpha;
}
void ScaleStageObjectAlpha(StageObject* part, float factor) {
  for (StageObjectSlot& s : part->slots) s.a *= factor;
}

int FallJobA(StageJob* job) { return FallStep(job, false); }
int FallJobB(StageJob* job) { return FallStep(job, true); }

// Returns 0 on its only path, so one job makes one doubled step, and further shaking needs a new
// job. The y of position and rotation is not advanced.
int ShakeStepJob(StageJob* job) {
  StageObject* p = PartOf(job);
  p->position.x += 2.0f * p->velocity.x;
  p->position.z += 2.0f * p->velocity.z;
  p->position.w += 2.0f * p->velocity.w;
  p->rotation.x += 2.0f * p->angularVelocity.x;
  p->rotation.z += 2.0f * p->angularVelocity.z;
  p->rotation.w += 2.0f * p->angularVelocity.w;
  // Subtracts at most one full turn, and only above pi; angles below -pi stay as they are.
  for (float* a : {&p->rotation.x, &p->rotation.y, &p->rotation.z})
    if (*a > kPi) *a -= 2.0f * kPi;
  if (StageObjectGroup* group = StageGroupOf(p->group))
    if (const StagePropPart* source = PropPartOfCounter(job)) {
      // The high byte of a preset carries the see-through level and the low byte must survive:
      // 0x0107 with a level of 0x80 becomes 0x8007.
      group->presets[0] = static_cast<std::uint16_t>((group->presets[0] & 0xff) | source->alphaA << 8);
      group->presets[1] = static_cast<std::uint16_t>((group->presets[1] & 0xff) | source->alphaB << 8);
    }
  BuildStageObjectMatrixAll(p);
  return 0;
}

// Returns 1 on every path, even without a group or source part, so it does not end by itself.
int SeeThroughFollowerJob(StageJob* job) {
  auto* group = static_cast<StageObjectGroup*>(job->key);
  const StagePropPart* source = PropPartOfCounter(job);
  if (!group || !source) return 1;
  const std::uint8_t levels[2] = {source->alphaA, source->alphaB};
  for (int i = 0; i < 2; ++i) {
    const std::uint8_t factor = static_cast<std::uint8_t>(group->presets[i] >> 8);
    // The high byte remembers the last level applied, so the draw list is touched only when the
    // level changes.
    if (levels[i] == factor) continue;
    SetGroupDrawList(group, levels[i] == kOpaqueAlpha ? 0 : 1, i);
    group->presets[i] = static_cast<std::uint16_t>((group->presets[i] & 0xff) | levels[i] << 8);
  }
  return 1;
}

// The job is created before any part is changed, so if that fails the prop stays as it was. On
// success the parts are shown again with zero alpha.
void StartPropFadeBack(std::uint32_t group, std::uint32_t prop, std::uint32_t) {
  StageObjectGroup* g = StageGroupOf(group);
  auto* p = static_cast<StageProp*>(GameAddressToPointer(prop));
  if (!g || !p) return;
  if (!CreateStageJob(FadeBackJob, g, p, 120)) return;
  StagePropPart* parts = p->Parts();
  for (std::uint32_t i = 0; i < p->partCount; ++i) {
    parts[i].flags &= ~kPartHidden;
    parts[i].alphaA = parts[i].alphaB = 0;
  }
}

int FadeBackJob(StageJob* job) {
  auto* group = static_cast<StageObjectGroup*>(job->key);
  auto* prop = static_cast<StageProp*>(job->argument);
  StagePropPart* parts = prop->Parts();
  // A group already on this list ends the fade early: the prop stays hidden, its alphas return to
  // opaque for later use, and the group is not freed here.
  if (group->drawKind == kStageListC + 1) {
    for (std::uint32_t i = 0; i < prop->partCount; ++i) {
      parts[i].flags |= kPartHidden;
      parts[i].alphaA = parts[i].alphaB = kOpaqueAlpha;
    }
    return 0;
  }
  const std::int32_t c = job->counter.i;
  job->counter.i = c - 1;
  // Only the first part gets a level while the fade runs; the rest are made opaque together on the
  // last tick.
  if (prop->partCount > 0)
    parts[0].alphaA = parts[0].alphaB = static_cast<std::uint8_t>(130 - 2 * c);
  // Uses the counter after its decrement, so from 120 ticks the group's level runs from 246 down
  // to 8 in steps of 2.
  const auto factor = static_cast<std::uint8_t>(2 * job->counter.i + 8);
  for (std::uint16_t& preset : group->presets)
    preset = static_cast<std::uint16_t>((preset & 0xff) | factor << 8);
  if (job->counter.i > 0) return 1;
  for (std::uint32_t i = 0; i < prop->partCount; ++i) parts[i].alphaA = parts[i].alphaB = kOpaqueAlpha;
  // The prop stands whole again: its damage is cleared, and the group's levels are wiped before
  // the group is released.
  SetStagePropDamage(prop, 0);
  for (std::uint16_t& preset : group->presets) preset &= 0xff;
  if (group->job == StageJobRef(job)) group->job = 0;  // not this job's to end twice
  FreeStageObjectGroup(group);
  return 0;
}

// Zero is tested before the decrement, so a count of 15 gives 15 moving ticks and a sixteenth that
// builds the final matrices and ends. The part is not freed.
int SkidJob(StageJob* job) {
  StageObject* p = PartOf(job);
  if (job->counter.i == 0) {
    BuildStageObjectMatrixAll(p);
    return 0;
  }
  --job->counter.i;
  // Tilt decays towards lying flat; after 15 ticks about 15% of it is left. Since the velocity
  // keeps 0.8 a tick, the whole slide stays under five times the starting velocity.
  p->rotation.x *= 0.88f;
  p->rotation.z *= 0.88f;
  p->position.x += p->velocity.x;
  p->position.z += p->velocity.z;
  p->velocity = {p->velocity.x * 0.8f, p->velocity.y * 0.8f, p->velocity.z * 0.8f,
                 p->velocity.w * 0.8f};
  BuildStageObjectMatrix(p);
  return 1;
}

void StartFadeOut(std::uint32_t slot, std::uint32_t ticks, std::uint32_t) {
  StageObject* part = GetStageObject(slot);
  if (!part) return;
  // From here FadeOutJob decides when the part is freed, so the part's timed release is switched
  // off.
  AttachPartJob(part, FadeOutJob, static_cast<std::int32_t>(ticks), 0);
  part->timedRelease = 0;
  CopyStageObjectMatricesToOtherParity();
}

int FadeOutJob(StageJob* job) {
  StageObject* p = PartOf(job);
  const std::int32_t c = --job->counter.i;
  // The counter is already decremented, so 4 ticks give 0.75, 0.5 and 0.25 of the starting alpha.
  // At zero nothing is scaled and the part holds that last level for one more tick before it is
  // freed.
  if (c > 0) ScaleStageObjectAlpha(p, static_cast<float>(c) / static_cast<float>(c + 1));
  if (c >= 0) return 1;
  // If another job has taken the part over meanwhile, this one ends without freeing it.
  if (p->job == StageJobRef(job)) return FreeMovedPart(p);
  return 0;
}

// A bell: the second part swings about z, the third hangs 49 units below its pivot.
int SwingJob(StageJob* job) {
  auto* prop = static_cast<StageProp*>(job->key);
  // Parts 1 and 2 are indexed below, so a prop with fewer than three ends the job at once.
  if (prop->partCount < 3) return 0;
  StagePropPart& p1 = prop->Parts()[1];
  StagePropPart& p2 = prop->Parts()[2];
  float spin1 = job->counter.f;
  float spin2 = StageJobArgumentFloat(job);
  // A damped spring: the angle moves by the spin, then the spin is pulled back towards zero and
  // loses 2%. From rest, an impulse of 0.1 gives an angle of 0.1 and a next spin of (0.1 - 0.005)
  // * 0.98 = 0.0931.
  p1.rotation[2] += spin1;
  spin1 = (spin1 - 0.05f * p1.rotation[2]) * 0.98f;
  job->counter.f = spin1;
  // Both tests are needed, because the angle passes zero in mid-swing and the spin passes zero at
  // each end of the swing.
  if (p1.rotation[2] * p1.rotation[2] < 0.001f && spin1 * spin1 < 1e-10f) return 0;
  const Mat4 turn1 = MatrixMultiply(
      MatrixMultiply(MatrixRotationZ(p1.rotation[2]), MatrixRotationY(p1.rotation[1])),
      MatrixRotationX(p1.rotation[0]));
  p1.matrix = Translated(turn1, p1.position[0], p1.position[1], p1.position[2]);
  const Vec4 hang = Vec4Transform({0.0f, 49.0f, 0.0f, 1.0f}, turn1);
  // How far the hanging point has moved from its rest place, zero when the second part is not
  // turned. It is added only to the third part's matrix, so its stored position does not drift.
  const Vec4 offset{hang.x, hang.y - 49.0f, hang.z, 0.0f};
  // The third part takes a quarter of the second part's spin each tick on top of its own, softer
  // spring, so it follows the swing with a lag.
  p2.rotation[2] += spin1 * 0.25f;
  p2.rotation[2] += spin2;
  spin2 -= p2.rotation[2] * 0.03f;
  p2.rotation[2] *= 0.99f;
  SetStageJobArgumentFloat(job, spin2);
  const Mat4 turn2 = MatrixMultiply(
      MatrixMultiply(MatrixRotationZ(p2.rotation[2]), MatrixRotationY(p2.rotation[1])),
      MatrixRotationX(p2.rotation[0]));
  p2.matrix = Translated(turn2, p2.position[0] + offset.x, p2.position[1] + offset.y,
                         p2.position[2] + offset.z);
  return 1;
}

// A prop that is already swinging gets the impulse added, which keeps one job per prop. The lookup
// is by key alone, so it relies on the prop having no other job under the same key.
void StartSwing(StageProp* prop, float impulse) {
  if (StageJob* job = FindStageJobByKey(prop)) {
    job->counter.f += impulse;
    return;
  }
  if (StageJob* job = CreateStageJob(SwingJob, prop, nullptr, 0)) job->counter.f = impulse;
}

// Returns null before any group is touched if none could be made. The part's hidden flag is not
// set in this body, whereas ToppleJob sets it for itself.
StageObjectGroup* BreakPartIntoDebris(StagePropPart* part, const Vec4& velocity) {
  if (IsRestoringGimmicks()) return nullptr;
  StageObjectGroup* group =
      SpawnPartGroup(part, FallJobA, velocity, static_cast<std::int32_t>(GameAddress(part)));
  if (!group) return nullptr;
  SetGroupPartsDust(group, 150, 45.0f);
  RandomiseGroupParts(group, 0.0f, 8.0f, 0.02f);
  SetGroupPoolMarks(group, kPoolMarkEvictable, 0);
  SetGroupDrawList(group, kStageListC + 1, 0);
  SetGroupDrawList(group, kStageListC + 1, 1);
  SetStageObjectGroupColour(group, 1.0f, 1.0f, 1.0f, 100.0f);
  return group;
}

void StartTopple(StagePropPart* part, const Vec4& velocity) {
  StageJob* job = CreateStageJob(ToppleJob, part, nullptr, 0);
  if (!job) return;
  // Only the horizontal direction matters, not the speed; a zero velocity gives direction 0.
  SetStageJobArgumentFloat(job, std::atan2(velocity.z, velocity.x));
  job->counter.f = 0.0f;
  // Cleared only once the job exists, so a part that cannot topple keeps its collision.
  part->flags &= ~kPartCollides;
}

int ToppleJob(StageJob* job) {
  auto* p = static_cast<StagePropPart*>(job->key);
  const float a = StageJobArgumentFloat(job);
  const Vec4 q = Vec4Transform({150.0f, 0.0f, 0.0f, 0.0f}, MatrixRotationY(a));
  // The part tips about a point 150 from its centre. It is worked out from the position each tick,
  // so it moves along with the drift applied next.
  const Vec4 pivot{p->position[0] + q.x, p->position[1] + q.y, p->position[2] + q.z, 1.0f};
  p->position[0] -= 0.05f * q.x;
  p->position[2] -= 0.05f * q.z;
  const float b = WrapAngle(a + kPi / 2);
  // The tilt feeds its own growth, so the fall speeds up: about 0.0137, then 0.0279, passing a
  // quarter turn on the 43rd tick.
  const float t = job->counter.f * (1.0f + 1.0f / 23.0f) + 0.013659099f;
  job->counter.f = t;
  // Turning by b, tilting, then turning back by b tips the part about a level axis without
  // changing its heading; at zero tilt the result is no turn at all.
  const Mat4 turn = MatrixMultiply(MatrixMultiply(MatrixRotationY(b), MatrixRotationX(t)),
                                   MatrixRotationY(-b));
  const Vec4 arm = Vec4Transform({-q.x, -q.y, -q.z, 0.0f}, turn);
  p->matrix = Translated(turn, pivot.x + arm.x, pivot.y + arm.y, pivot.z + arm.z);
  if (t <= kPi / 2) return 1;
  // The fallen pose is written to the part only so that the debris can be spawned from it; the
  // original rotation is put back afterwards.
  const float saved[4] = {p->rotation[0], p->rotation[1], p->rotation[2], p->rotation[3]};
  p->rotation[1] = b - kPi / 2;
  p->rotation[2] = t;
  if (StageObjectGroup* group = SpawnPartGroup(p, FallJobA, {}, 0)) {
    SetGroupPartsDust(group, 140, 45.0f);
    RandomiseGroupParts(group, 0.0f, 8.0f, 0.04f);
    SnapGroupPartsToGround(group);
    SetGroupPoolMarks(group, kPoolMarkEvictable, 0);
    SetGroupDrawList(group, kStageListC + 1, 0);
    SetGroupDrawList(group, kStageListC + 1, 1);
    SetStageObjectGroupColour(group, 1.0f, 1.0f, 1.0f, 128.0f);
  }
  // Hidden even when no debris group could be made, since the fall is over either way.
  p->flags |= kPartHidden;
  std::memcpy(p->rotation, saved, sizeof saved);
  // Three arm lengths out from the pivot, the z offset mirrored.
  const Vec4 dust{pivot.x + 3.0f * (p->position[0] - pivot.x),
                  pivot.y + 3.0f * (p->position[1] - pivot.y),
                  pivot.z - 3.0f * (p->position[2] - pivot.z), 1.0f};
  SpawnGroundTintedDust(dust, 500, 166, 153, 134, 127);
  PlayPropPartSound(p, 23);
  const Vec4 at{p->position[0], p->position[1], p->position[2], 1.0f};
  // This second sound is limited to parts fewer than 2 cells from the players.
  if (DistanceFromPlayersInCells(p) < 2) PlaySoundAt(&at, 2, 34, 0, 0);
  return 0;
}

namespace {
// Builds from the stored angles in the order z, y, x. The order matters: SlideJob needs x, y, z
// for one case and cannot use this there.
void RebuildPartMatrix(StagePropPart* p) {
  const Mat4 turn = MatrixMultiply(
      MatrixMultiply(MatrixRotationZ(p->rotation[2]), MatrixRotationY(p->rotation[1])),
      MatrixRotationX(p->rotation[0]));
  p->matrix = Translated(turn, p->position[0], p->position[1], p->position[2]);
}
Vec4 PositionOf(const StagePropPart* p) {
  return {p->position[0], p->position[1], p->position[2], 1.0f};
}
}  // namespace

int RideJob(StageJob* job) {
  auto* p = static_cast<StagePropPart*>(job->key);
  QueueStageExtraDraw(p, 1);
  // The height is looked up again each tick, which keeps the part 150 above uneven ground.
  p->position[1] = GetGroundHeight(PositionOf(p)) - 150.0f;
  p->position[2] -= 7.0f;
  p->rotation[0] += 0.05f;
  if (p->rotation[0] > kPi) p->rotation[0] = -kPi;
  // The last tick returns before the matrix is rebuilt. From a z of 49014 the first step reaches
  // 49007 and goes on; the second reaches 49000 and ends.
  if (p->position[2] <= 49000.0f) {
    PlayPropPartSound(p, 21);
    return 0;
  }
  RebuildPartMatrix(p);
  return 1;
}

int DropJob(StageJob* job) {
  auto* p = static_cast<StagePropPart*>(job->key);
  QueueStageExtraDraw(p, 1);
  // Moves before gaining speed, so a drop starting at speed 0 stays put on the first tick, then
  // falls 0.2, 0.4 and so on.
  p->position[1] += job->counter.f;
  job->counter.f += 0.2f;
  if (GetGroundHeight(PositionOf(p)) <= p->position[1]) {
    PlayPropPartSound(p, 21);
    return 0;
  }
  RebuildPartMatrix(p);
  return 1;
}

namespace {
// A falling leaf near the ground: no ground under it ends the job (kNone, its matrices built);
// ground below it starts the 15-tick skid, 20 lower and slower (kSkid); otherwise it is under
// the ground (kBelow). *ground is the height found.
enum class LeafGround { kNone, kSkid, kBelow };
LeafGround MeetLeafGround(StageJob* job, float* ground) {
  StageObject* p = PartOf(job);
  const float g = GetGroundHeight(p->position);
  *ground = g;
  // A height of exactly 0 is taken as no ground at all, so the leaf stops where it is.
  if (g == 0.0f) {
    BuildStageObjectMatrixAll(p);
    return LeafGround::kNone;
  }
  // As y grows downward, a ground value at or above the leaf's y means the leaf is still in the
  // air. With ground 100, a leaf at 90 keeps falling; one at 105 has passed through and goes on to
  // skid.
  if (g >= p->position.y) return LeafGround::kBelow;
  Vec4& v = p->velocity;
  // The same job carries on as SkidJob, and its counter changes from wind phase to ticks left. The
  // caller must still return 1, or the skid would end before it began.
  job->tick = SkidJob;
  job->counter.i = 15;
  v = {v.x * 0.7f, v.y * 0.7f, v.z * 0.7f, v.w * 0.7f};
  // Subtracting lifts the leaf back up: from 105 to 85, which is 15 above a ground of 100.
  p->position.y -= 20.0f;
  return LeafGround::kSkid;
}
}  // namespace

int TreeLeafJob(StageJob* job) {
  StageObject* p = PartOf(job);
  Vec4& v = p->velocity;
  p->position = {p->position.x + v.x, p->position.y + v.y, p->position.z + v.z,
                 p->position.w + v.w};
  p->rotation = {p->rotation.x + p->angularVelocity.x, p->rotation.y + p->angularVelocity.y,
                 p->rotation.z + p->angularVelocity.z, p->rotation.w + p->angularVelocity.w};
  WrapRotation(&p->rotation);
  // The counter serves as a position in the wind rings, so leaves with different counters sway
  // differently. The unsigned cast keeps the ring index from going negative.
  const auto phase = static_cast<std::uint32_t>(++job->counter.i);
  const Vec4& w = g_StageWind.ringA[phase % kSwayRingA];
  const Vec4& s = g_StageWind.ringB[phase % kSwayRingB];
  const float strength = g_StageWind.strength;
  const float a = ((strength - 1.0f) * 0.3f + 1.0f) * 0.0003f;
  // This is the squared speed, taken before the wind is added, so the damping below starts at
  // about 3.9.
  const float speed = v.x * v.x + v.y * v.y + v.z * v.z;
  v.x += w.x * a + s.x * 0.005f;
  // Wind above strength 1 takes speed off the fall: strength 2 gives 0.06 of lift a tick.
  v.y += 2.0f * w.y * a + s.y * 0.005f - (strength - 1.0f) * 0.06f;
  v.z += w.z * a + s.z * 0.005f;
  if (speed > 15.0f) {
    v.x *= 0.975f;
    v.z *= 0.975f;
  }
  // The leaf keeps 97% of its alpha each tick, about 5% after 100 ticks. Fading does not end the
  // job; the ground does.
  ScaleStageObjectAlpha(p, 0.97f);
  // The ground is looked up only once the leaf is lower than 10 above aux; higher up it just
  // falls, gaining speed until 5.6.
  if (p->position.y > p->aux - 10.0f) {
    float g;
    const LeafGround at = MeetLeafGround(job, &g);
    if (at == LeafGround::kNone) return 0;
    if (at == LeafGround::kBelow) v.y += 0.5f;
  } else if (v.y < 5.6f) {
    v.y += 0.5f;
  }
  BuildStageObjectMatrix(p);
  return 1;
}

namespace {
// The leaves of the ambient showers: key = the leaf level (f32 bits), aux = the ground they
// last found under them.
int AmbientLeafStep(StageJob* job, bool windy) {
  StageObject* p = PartOf(job);
  Vec4& v = p->velocity;
  p->position = {p->position.x + v.x, p->position.y + v.y, p->position.z + v.z,
                 p->position.w + v.w};
  p->rotation = {p->rotation.x + p->angularVelocity.x, p->rotation.y + p->angularVelocity.y,
                 p->rotation.z + p->angularVelocity.z, p->rotation.w + p->angularVelocity.w};
  WrapRotation(&p->rotation);
  const auto phase = static_cast<std::uint32_t>(++job->counter.i);
  const Vec4& w = g_StageWind.ringA[phase % kSwayRingA];
  const Vec4& s = g_StageWind.ringB[phase % kSwayRingB];
  // At strength 1 this branch gives the same push as the calm one; stronger wind pushes harder and
  // adds lift.
  if (windy) {
    const float strength = g_StageWind.strength;
    const float b = ((strength - 1.0f) * 0.3f + 1.0f) * 0.003f;
    v.x += w.x * b + s.x * 0.05f;
    v.y += 2.0f * w.y * b + s.y * 0.05f - (strength - 1.0f) * 0.15f;
    v.z += w.z * b + s.z * 0.05f;
  } else {
    v.x += s.x * 0.05f + w.x * 0.003f;
    v.y += s.y * 0.05f + w.y * 0.006f;
    v.z += s.z * 0.05f + w.z * 0.003f;
  }
  if (p->position.y > p->aux - 20.0f) {
    float g;
    const LeafGround at = MeetLeafGround(job, &g);
    if (at == LeafGround::kNone) return 0;
    // Close above the ground a fast leaf is braked and a slow one sped up, so it settles gently:
    // leaving wind aside, 2.0 becomes 1.6, 1.28, then 1.78.
    if (at == LeafGround::kBelow && v.y > 1.5f) {
      v.x *= 0.9f;
      v.z *= 0.9f;
      v.y *= 0.8f;
    } else if (at == LeafGround::kBelow) {
      v.y += 0.5f;
    }
    // The next tick's nearness test uses this height, so the leaf follows ground that changes
    // beneath it.
    p->aux = g;
  } else {
    std::uint32_t bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(job->key));
    float level;
    std::memcpy(&level, &bits, sizeof level);
    // A leaf level above 200 stops the speed-up earlier, at 2.0 instead of 2.6, so those leaves
    // fall more slowly.
    if (v.y < (level > 200.0f ? 2.0f : 2.6f)) v.y += 0.5f;
  }
  BuildStageObjectMatrix(p);
  return 1;
}
}  // namespace

int WindLeafJob(StageJob* job) { return AmbientLeafStep(job, true); }
int CalmLeafJob(StageJob* job) { return AmbientLeafStep(job, false); }

namespace {
bool Between(float a, float lo, float hi) { return a > lo && a < hi; }
// Stops the step at the target; a target far beyond the next position freezes the prop.
void LimitSlide(float* at, float* step, float target, bool forward) {
  // Tests where the step would end. Going forward to 10000, a step ending at 5000 is frozen
  // because it is over 4000 short, one ending at 7000 is allowed, and one ending past 10000 snaps
  // to it.
  const float next = *at + *step;
  if (forward ? target < next : target > next) {
    *at = target;
    *step = 0.0f;
  } else if (forward ? target - 4000.0f > next : target + 4000.0f < next) {
    *step = 0.0f;
  }
}
}  // namespace

int SlideJob(StageJob* job) {
  auto* prop = static_cast<StageProp*>(job->key);
  if (prop->partCount == 0) return 0;
  StagePropPart* parts = prop->Parts();
  const float speed = job->counter.f;
  const float target = StageJobArgumentFloat(job);
  // The first part's facing sets the direction for the whole prop; all parts move by the same
  // step.
  const float angle = parts[0].rotation[1];
  float dx = std::sin(angle) * speed;
  float dz = std::cos(angle) * speed;
  // The facing picks the axis and direction that the target limits. The step along the other axis
  // goes through unchanged.
  if (Between(angle, kPi / 4, 3 * kPi / 4)) {
    LimitSlide(&parts[0].position[0], &dx, target, true);
  } else if (Between(angle, -3 * kPi / 4, -kPi / 4)) {
    LimitSlide(&parts[0].position[0], &dx, target, false);
  } else if (Between(angle, -kPi / 4, kPi / 4)) {
    LimitSlide(&parts[0].position[2], &dz, target, true);
  } else {
    LimitSlide(&parts[0].position[2], &dz, target, false);
  }
  for (std::uint32_t i = 0; i < prop->partCount; ++i) {
    StagePropPart* p = &parts[i];
    p->position[0] += dx;
    p->position[2] += dz;
    const std::uint32_t type = PartType(*p);
    const float turnY = p->rotation[1];
    // A type 51 part rolls as it slides, 0.009 radians per unit of speed. Facing along x it rolls
    // about z and needs its own matrix order; otherwise it rolls about x.
    if (type == 51 && (Between(turnY, kPi / 4, 3 * kPi / 4) || Between(turnY, -3 * kPi / 4, -kPi / 4))) {
      p->rotation[2] += speed * 0.009f;
      const Mat4 turn = MatrixMultiply(
          MatrixMultiply(MatrixRotationX(p->rotation[0]), MatrixRotationY(p->rotation[1])),
          MatrixRotationZ(p->rotation[2]));
      p->matrix = Translated(turn, p->position[0], p->position[1], p->position[2]);
    } else {
      if (type == 51) p->rotation[0] -= speed * 0.009f;
      RebuildPartMatrix(p);
    }
    if (type == 25) {
      // A hit on a fighter skips the drawing and group work below for this part on this tick.
      if (HitFighterNearPoint(PositionOf(p), 150.0f, 2)) continue;
      const std::uint16_t slot = GetStagePropShakeGroup(prop);
      // A damaged prop is shown through its shake group, so the group is moved with the part and
      // the part itself is not queued. The lookup takes the index plus one.
      StageObjectGroup* group =
          GetStagePropDamage(prop) > 0 && slot != kNoShakeGroup ? StageGroupOf(slot + 1u) : nullptr;
      if (group) {
        group->position = {p->position[0] + 50.0f, p->position[1], p->position[2], group->position.w};
        BuildGroupRelativeMatrices(group);
      } else {
        QueueStageExtraDraw(p, 1);
      }
      continue;
    }
    QueueStageExtraDraw(p, 1);
    if (type == 50) HitFighterNearPoint(PositionOf(p), 100.0f, 1);
  }
  // The job's phase in the wind rings is fixed at 0.
  job->counter.f = 0.3f * g_StageWind.ringB[g_StageWind.indexB % kSwayRingB].x +
                   0.5f * g_StageWind.ringA[g_StageWind.indexA % kSwayRingA].x;
  return 1;
}

namespace {
// A fixed pool whose live nodes form a list by index, newest first, with -1 as the end. The links
// of a node that is not live mean nothing.
std::array<RollingNode, kRollingNodes> g_rolling{};
int g_rollingHead = -1;
int g_rollingLevel = 0;
struct PendingStart {
  DelayedCallbackHandle handle;
  StagePropPart* part;
};
// Logs waiting to start again. Handles are kept so that a stage reset or a stop by type can cancel
// the calls.
std::vector<PendingStart> g_pendingStarts;

void LinkNode(int slot) {
  RollingNode& n = g_rolling[static_cast<std::size_t>(slot)];
  n.prev = -1;
  n.next = g_rollingHead;
  if (g_rollingHead >= 0) g_rolling[static_cast<std::size_t>(g_rollingHead)].prev = slot;
  g_rollingHead = slot;
}
// Unlinks first, then clears the node, which also marks its slot free. A node without a
// predecessor is the head, so the head moves on.
void FreeNode(RollingNode* n) {
  const int slot = static_cast<int>(n - g_rolling.data());
  if (n->prev >= 0) {
    g_rolling[static_cast<std::size_t>(n->prev)].next = n->next;
  } else {
    g_rollingHead = n->next;
  }
  if (n->next >= 0) g_rolling[static_cast<std::size_t>(n->next)].prev = n->prev;
  *n = RollingNode{};
  (void)slot;
}

void StartLogLater(std::uint32_t part, std::uint32_t, std::uint32_t) {
  auto* p = static_cast<StagePropPart*>(GameAddressToPointer(part));
  // This call has now fired, so its entry goes before the log restarts; otherwise a later reset
  // would cancel a spent handle.
  std::erase_if(g_pendingStarts, [p](const PendingStart& s) { return s.part == p; });
  if (p) StartRollingLog(p);
}

Vec4 TurnedY(const Vec4& v, float angle) { return Vec4Transform(v, MatrixRotationY(angle)); }

// The rolling logs' loops play at their shared level.
[[maybe_unused]] const bool g_loopLevelSet = (SetAmbientSourceLevel(GetRollingLevel), true);
}  // namespace

RollingNode* GetRollingNode(int slot) {
  return slot >= 0 && slot < kRollingNodes && g_rolling[static_cast<std::size_t>(slot)].live
             ? &g_rolling[static_cast<std::size_t>(slot)]
             : nullptr;
}
int GetRollingLevel() { return g_rollingLevel; }

// Running jobs are not ended here, though they point into the pool, so they must be cleared at the
// same time.
void ResetRollingLogs() {
  g_rolling.fill(RollingNode{});
  g_rollingHead = -1;
  g_rollingLevel = 0;
  for (const PendingStart& s : g_pendingStarts) CancelDelayedCallback(s.handle);
  g_pendingStarts.clear();
}

void StartRollingLog(StagePropPart* part) {
  int slot = -1;
  for (int i = 0; i < kRollingNodes && slot < 0; ++i)
    if (!g_rolling[static_cast<std::size_t>(i)].live) slot = i;
  if (slot < 0) return;
  // Gives -15.025 to -10.075 in steps of 0.05; the sign sends the log along its own negative z.
  const float along = -15.0f + static_cast<float>(GameRand() % 100) * 0.05f - 0.025f;
  StageJob* job = CreateStageJob(RollJob, part, &g_rolling[static_cast<std::size_t>(slot)], 1);
  if (!job) return;
  // Filled only after the job exists, so a failed creation leaves the slot free.
  RollingNode& n = g_rolling[static_cast<std::size_t>(slot)];
  n = RollingNode{};
  n.live = true;
  n.job = job;
  n.normal = {0.0f, -1.0f, 0.0f, 0.0f};
  n.startPosition = {part->position[0], part->position[1], part->position[2], part->position[3]};
  n.startRotation = {part->rotation[0], part->rotation[1], part->rotation[2], part->rotation[3]};
  n.velocity = TurnedY({0.0f, 0.0f, along, 0.0f}, part->rotation[1]);
  TrackAmbientSource(part);
  // Must come before LinkNode, which makes the list non-empty.
  if (g_rollingHead < 0) g_rollingLevel = 127;
  LinkNode(slot);
  // Five bits hold slots 0 to 31, matching the pool size; slot 3 is stored as 0x60. The other bits
  // stay untouched.
  part->typeWord = static_cast<std::uint16_t>((part->typeWord & ~(31u << 5)) |
                                              static_cast<std::uint32_t>(slot) << 5);
}

// A log already rolling is not stopped at once: its zeroed counter only keeps it from coming back
// after it breaks. Starts still waiting are cancelled.
void StopRollingLogs(std::uint32_t partType) {
  for (int i = g_rollingHead; i >= 0; i = g_rolling[static_cast<std::size_t>(i)].next) {
    RollingNode& n = g_rolling[static_cast<std::size_t>(i)];
    if (PartType(*static_cast<StagePropPart*>(n.job->key)) == partType) n.job->counter.i = 0;
  }
  std::erase_if(g_pendingStarts, [partType](const PendingStart& s) {
    if (PartType(*s.part) != partType) return false;
    CancelDelayedCallback(s.handle);
    return true;
  });
}

int RollJob(StageJob* job) {
  auto* p = static_cast<StagePropPart*>(job->key);
  auto* node = static_cast<RollingNode*>(job->argument);
  // Only the job at the head of the list does the shared work, so the pair checks and the level
  // countdown are not repeated for each log.
  if (g_rollingHead >= 0 && g_rolling[static_cast<std::size_t>(g_rollingHead)].job == job) {
    for (int i = g_rollingHead; i >= 0; i = g_rolling[static_cast<std::size_t>(i)].next) {
      RollingNode& a = g_rolling[static_cast<std::size_t>(i)];
      const auto* pa = static_cast<const StagePropPart*>(a.job->key);
      if (!IsPropPartVisible(pa)) continue;
      // Starting after a handles each pair once. Visible logs closer than 200 are pushed apart by
      // 5% of their distance each: 100 apart in x changes their speeds by +5 and -5.
      for (int j = a.next; j >= 0; j = g_rolling[static_cast<std::size_t>(j)].next) {
        RollingNode& b = g_rolling[static_cast<std::size_t>(j)];
        const auto* pb = static_cast<const StagePropPart*>(b.job->key);
        if (!IsPropPartVisible(pb)) continue;
        const Vec4 d{pa->position[0] - pb->position[0], pa->position[1] - pb->position[1],
                     pa->position[2] - pb->position[2], 0.0f};
        if (d.x * d.x + d.y * d.y + d.z * d.z >= 40000.0f) continue;
        a.velocity = {a.velocity.x + 0.05f * d.x, a.velocity.y + 0.05f * d.y,
                      a.velocity.z + 0.05f * d.z, a.velocity.w};
        b.velocity = {b.velocity.x - 0.05f * d.x, b.velocity.y - 0.05f * d.y,
                      b.velocity.z - 0.05f * d.z, b.velocity.w};
      }
    }
    if (g_rollingLevel > 0) --g_rollingLevel;
  }
  QueueStageExtraDraw(p, 1);
  // Starts from the last normal, so a lookup that finds no ground leaves the old slope in force.
  Vec4 normal = node->normal;
  const float ground = GetGroundHeightAndNormal(PositionOf(p), &normal);
  normal = Vec3Normalize(normal);
  node->normal = normal;
  Vec4& v = node->velocity;
  v.x += 0.7f * normal.x;
  v.z += 0.7f * normal.z;
  p->position[1] = ground - 150.0f;
  // True when the ground tilts more than about 37 degrees, which breaks the log below.
  const bool steep = -normal.y < 0.8f;
  float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (speed > 20.0f) {
    const float k = 20.0f / speed;
    v = {v.x * k, v.y * k, v.z * k, v.w};
    speed = 20.0f;
  }
  p->rotation[2] -= 0.01f * speed;
  p->rotation[1] = std::atan2(v.z, v.x);
  const Vec4 from = PositionOf(p);
  const Vec4 to{from.x + v.x, from.y, from.z + v.z, 1.0f};
  Vec4 slid{};
  int reason = 0;
  const bool blocked = MoveWithSlide(from, to, 150.0f, 0, 0, &slid, &reason) != 0;
  const Vec4 at = blocked ? slid : to;
  p->position[0] = at.x;
  p->position[2] = at.z;
  TrackAmbientSource(p);  // the rolling loop follows the log
  // The fighter check runs only when the move was not blocked, but before the slope is considered,
  // so a log about to break on a steep slope can still hit.
  if (!blocked && !HitFighterNearPoint(PositionOf(p), 200.0f, 0) && !steep) {
    const float ry = p->rotation[1];
    // The two y turns cancel when the roll is zero, so the log spins about a level axis set by its
    // heading without gaining extra yaw.
    const Mat4 turn = MatrixMultiply(
        MatrixMultiply(MatrixRotationY(-(kPi - ry)), MatrixRotationZ(p->rotation[2])),
        MatrixRotationY(-(ry + kPi)));
    p->matrix = Translated(turn, p->position[0], p->position[1], p->position[2]);
    return 1;
  }
  Vec4 burst{v.x * 0.14f, v.y * 0.14f, v.z * 0.14f, v.w * 0.14f};
  // Debris is thrown upward or level, as negative y points up.
  if (burst.y > 0.0f) burst.y = -burst.y;
  if (StageObjectGroup* group = SpawnPartGroup(p, FallJobA, burst, GameRand() & 0xffff)) {
    SetGroupPartsDust(group, 100, 40.0f);
    RandomiseGroupParts(group, 0.2f, 14.0f, 0.1f);
    SetGroupPoolMarks(group, kPoolMarkEvictable, 0);
    SetGroupDrawList(group, kStageListC + 1, 0);
    SetGroupDrawList(group, kStageListC + 1, 1);
    SetStageObjectGroupColour(group, 1.0f, 1.0f, 1.0f, 110.0f);
  }
  if (PartType(*p) == 18) {
    SpawnGroundBurstSequence(PositionOf(p));
  } else {
    SpawnGroundTintedDust(PositionOf(p), 200, 166, 153, 134, 96);
  }
  const Vec4 here = PositionOf(p);
  PlaySoundAt(&here, 9, 5, 0, 0);
  // The start pose must be read and restored before FreeNode clears the node. A restart takes its
  // position and direction from the part, so the log repeats the same run.
  const Vec4 start = node->startPosition, turn = node->startRotation;
  std::memcpy(p->position, &start, sizeof p->position);
  std::memcpy(p->rotation, &turn, sizeof p->rotation);
  // Taken off the list before the job ends, so the other logs' pair checks do not follow a dead
  // job pointer.
  FreeNode(node);
  if (job->counter.i == 1)
    g_pendingStarts.push_back({QueueDelayedCallback(90, StartLogLater, GameAddress(p)), p});
  return 0;
}
