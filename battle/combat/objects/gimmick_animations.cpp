/*
 * Plays the motions of stage props: doors that turn, platforms that travel, parts that break,
 * topple or blow up. The start functions decode a packed record, work out a target from the part's
 * present state and append a GimmickAnimation to one linked list. UpdateStageObjectAnimations
 * walks that list once per tick, counts down delays, steps each record whose delay is over and
 * drops part records that report their end. Records come from a fixed pool; when it is full, or
 * while gimmicks are being restored, a motion gets a length of one step. A part's state bits are
 * written last, because the offsets depend on the old ones.
 */
#include "battle/combat/objects/gimmick_animations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/objects/stage_object_motions.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_objects.h"
#include "battle/stage/stage_sway.h"
#include "core/bitmap_pools.h"
#include "core/byte_fields.h"
#include "core/delayed_callbacks.h"
#include "core/draw/stage_data.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "effects/catalogue/ground_dust.h"
#include "effects/catalogue/hit_sparks.h"
#include "render/stage_draw_passes.h"

namespace {

// One bit per record, rounded up to whole words: 33 records would need 2.
constexpr std::uint32_t kWords = (kGimmickAnimations + 31) / 32;
constexpr float kHalfPi = kPi / 2;

GimmickAnimation g_records[kGimmickAnimations];
std::uint32_t g_inUse[kWords], g_evictable[kWords];
// The pool calls this for a slot it has just claimed. The slot is cleared first, so nothing of its
// previous motion remains.
void TakeRecord(std::uint32_t slot, std::uint32_t, void* out, std::uint32_t) {
  g_records[slot] = GimmickAnimation{};
  *static_cast<GimmickAnimation**>(out) = &g_records[slot];
}
// A live record is never taken back.
void KeepRecord(std::uint32_t, std::uint32_t, void*, std::uint32_t) {}
PoolDescriptor g_pool{g_inUse, g_evictable, KeepRecord, kGimmickAnimations, kWords, TakeRecord, 0};

GimmickAnimation* g_head = nullptr;
GimmickAnimation* g_tail = nullptr;
// Stands in when the pool is full. There is only one, so a motion that uses it has to finish
// within the call that started it.
GimmickAnimation g_temporary;
// The part whose animation was started last. The next record takes it as its parent, which lets
// types 15 and 33 hang under the part started just before them.
StagePropPart* g_lastAnimated = nullptr;
Vec4 g_savedPlatform{};
bool g_platformSaved = false;

bool IsPooled(const GimmickAnimation* r) {
  return r >= g_records && r < g_records + kGimmickAnimations;
}
// The temporary record has no slot, so freeing it does nothing.
void Free(GimmickAnimation* r) {
  if (IsPooled(r))
    FreePoolSlotByIndex(g_inUse, g_evictable, static_cast<std::uint32_t>(r - g_records));
}
// A record alone in the list has neither neighbour, so the head has to be compared as well.
bool IsLinked(const GimmickAnimation* r) { return r->prev || r->next || g_head == r; }
// Unlinking comes first: a freed slot may be taken again and cleared, which would cut the list at
// that point.
void Drop(GimmickAnimation* r) {
  if (IsLinked(r)) UnlinkAnimation(r);
  Free(r);
}

Vec4 PartPosition(const StagePropPart* p) {
  return {p->position[0], p->position[1], p->position[2], p->position[3]};
}
Vec4 PartRotation(const StagePropPart* p) {
  return {p->rotation[0], p->rotation[1], p->rotation[2], p->rotation[3]};
}
void SetPosition(StagePropPart* p, const Vec4& v) {
  p->position[0] = v.x;
  p->position[1] = v.y;
  p->position[2] = v.z;
  p->position[3] = v.w;
}
void SetRotation(StagePropPart* p, const Vec4& v) {
  p->rotation[0] = v.x;
  p->rotation[1] = v.y;
  p->rotation[2] = v.z;
  p->rotation[3] = v.w;
}
Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vec4 Scale(const Vec4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

// The matrices act on row vectors, so the translation goes in the fourth row.
Mat4 Translated(Mat4 m, const float* p) {
  m.m[3][0] = p[0];
  m.m[3][1] = p[1];
  m.m[3][2] = p[2];
  return m;
}

// The state bits [shift, shift + width) of the 10 the type word keeps.
std::uint32_t StateField(std::uint32_t state, std::uint32_t shift, std::uint32_t width) {
  if (shift >= 16) return 0;
  // A width of 16 or more takes the full mask instead of a shift. For example, state 0x2c with
  // shift 2 and width 3 gives 0xb & 7 = 3.
  const std::uint32_t mask = width >= 16 ? 0xffffu : (1u << width) - 1u;
  return state >> shift & mask;
}
void WriteStateField(StagePropPart* part, std::uint32_t shift, std::uint32_t width,
                     std::uint32_t value) {
  if (shift >= 10) return;  // the bits above 9 are the part type
  // The mask is cut to the ten state bits, so a field that runs past them cannot change the part
  // type. With shift 8 and width 4, 0xf00 becomes 0x300 and only two bits are written.
  const std::uint64_t mask =
      ((width >= 16 ? 0xffffull : (1ull << width) - 1ull) << shift) & 0x3ffu;
  const std::uint32_t word = part->typeWord;
  part->typeWord = static_cast<std::uint16_t>((word & ~mask) | (std::uint64_t{value} << shift & mask));
}

// A type not listed gets no record; StartPartAnimation then only stores its new state bits.
bool Animates(std::uint32_t type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 13: case 14: case 15: case 17: case 18: case 19: case 28: case 29: case 30: case 31:
    case 32: case 33: case 35: case 40: case 45: case 46: case 47: case 52:
      return true;
    default:
      return false;
  }
}

// The offset is in the part's own frame, before its rotation is applied. Type 7 chooses its
// direction by the state held before the change, while types 8 and 9 choose a distance by the
// value being set.
Vec4 PositionOffset(std::uint32_t type, const GimmickAnimationRecord& r, std::uint32_t state) {
  const bool shift0 = r.stateShift == 0;
  if (type == 7) return {0.0f, state ? -1300.0f : 1300.0f, 0.0f, 1.0f};
  if (type == 8 && shift0 && r.stateValue <= 3) {
    static constexpr float kZ[4] = {-20000.0f, 20000.0f, 10000.0f, 20000.0f};
    return {0.0f, 0.0f, kZ[r.stateValue], 1.0f};
  }
  if (type == 9 && shift0 && r.stateValue <= 3) {
    static constexpr float kZ[4] = {-25000.0f, 25000.0f, 20000.0f, 5000.0f};
    return {0.0f, 0.0f, kZ[r.stateValue], 1.0f};
  }
  return {0.0f, 0.0f, 0.0f, 1.0f};
}

Vec4 RotationOffset(std::uint32_t type, std::uint8_t stateShift, std::uint32_t state) {
  // The sign follows the old state: zero turns one way, anything else turns back. Types 12 and 33
  // ignore it and turn the same way each time.
  const float s = state ? -1.0f : 1.0f;
  const bool shift0 = stateShift == 0;
  switch (type) {
    case 2: case 30:
      return {0.0f, shift0 ? s * kHalfPi : 0.0f, 0.0f, 0.0f};
    case 3: case 31:
      return {0.0f, -s * kHalfPi, 0.0f, 0.0f};
    case 10:
      return {s * kHalfPi, 0.0f, 0.0f, 0.0f};
    case 12:
      return {shift0 ? 2.2099988f : 0.0f, 0.0f, 0.0f, 0.0f};
    case 14:
      return {shift0 ? s * 1.9198623f : 0.0f, 0.0f, 0.0f, 0.0f};
    case 15:
      return {shift0 ? s * 2.5879743f : 0.0f, 0.0f, 0.0f, 0.0f};
    case 33:
      return {shift0 ? 2.5420008f : 0.0f, 0.0f, 0.0f, 0.0f};
    default:
      return {};
  }
}

Vec4 Turned(const Vec4& offset, const Vec4& angles) {
  Mat4 m;
  RotateMatrixZYX(&m, angles, MatrixIdentity());
  return Vec4Transform(offset, m);
}

// The first position wins: later motions must not overwrite the place the platform started from,
// until ForgetSavedPlatformPosition is called.
void SaveOnce(const StagePropPart* first) {
  if (g_platformSaved || !first) return;
  g_savedPlatform = PartPosition(first);
  g_platformSaved = true;
}

// The state shift is part of the match because one part can have separate records for different
// state fields. Only linked records are searched, so a new one has to look before it is appended.
GimmickAnimation* FindSame(const void* target, std::uint8_t stateShift) {
  for (GimmickAnimation* r = g_head; r; r = r->next)
    if (r->kind == 0 && r->target == target && r->stateShift == stateShift) return r;
  return nullptr;
}

// A record from the pool, or the temporary one that jumps to its end.
GimmickAnimation* Take(bool* temporary) {
  GimmickAnimation* r = nullptr;
  if (AllocPoolSlots(&g_pool, &r, 0, 1, 0, 0)) {
    *temporary = false;
    return r;
  }
  // Cleared on each use, since no pool callback does it for this record.
  g_temporary = GimmickAnimation{};
  *temporary = true;
  return &g_temporary;
}

// Divides what is left by the ticks left, which gives equal steps and an exact landing: a distance
// of 90 with n = 3 moves 30, then 60 / 2, then 30 / 1. The lower limit of 1 prevents a division by
// zero.
void Linear(float* value, const Vec4& target, int n) {
  const float k = static_cast<float>(std::max(n, 1));
  const float t[4] = {target.x, target.y, target.z, target.w};
  for (int i = 0; i < 4; ++i) value[i] += (t[i] - value[i]) / k;
}
// Starts slow and lands on the target at n = 1.
void Accelerating(float* value, const Vec4& target, int n) {
  const double nn = std::max(n, 1);
  // The cubic term makes early steps small: at n = 100 the divisor is about 300, not 100. At n = 1
  // it truncates to 1, so the whole remainder is covered.
  const auto m = static_cast<float>(std::max(1.0, std::trunc((nn * nn * 0.0002 + 1.0) * nn)));
  const float t[4] = {target.x, target.y, target.z, target.w};
  for (int i = 0; i < 4; ++i) value[i] += (t[i] - value[i]) / m;
}

void SetCollision(StagePropPart* part, std::uint8_t open) {
  // Both bits are cleared first, so a part either collides or is hidden, never both.
  part->flags &= ~(kPartCollides | kPartHidden);
  if (open) {
    part->flags |= kPartCollides;
  } else {
    part->flags |= kPartHidden;
  }
}

enum class Step { kPersists, kEnds };

// Persisting makes the record set the flags again every tick until it is cancelled or replaced.
Step CollisionStep(GimmickAnimation* r, StagePropPart* part) {
  SetCollision(part, r->open);
  return Step::kPersists;
}

void Dust(const Vec4& at, float size, int alpha) {
  SpawnGroundTintedDust(at, size, 166, 153, 134, alpha);
}

// A record that persists is stepped again every tick: what it starts (debris, rides, drops,
// blasts, topples) it starts once. Its duration cannot mark that: a record of duration 0 starts
// it too.
bool FirstStep(GimmickAnimation* r) {
  if (r->fired) return false;
  r->fired = 1;
  return true;
}

// Types 6, 35, 40, 41, 44, 46, 47 and 45: state bit 0 keeps the part; else it breaks, once
// for the record.
void BreakOrKeep(GimmickAnimation* r, StagePropPart* part, bool dusty) {
  if (part->typeWord & 1u) {
    r->open = 1;
  } else {
    // The group is null on later steps and when no debris was made, so the scatter and dust below
    // happen at most once per record.
    StageObjectGroup* group = FirstStep(r) ? BreakPartIntoDebris(part, {}) : nullptr;
    if (group && dusty) {
      RandomiseGroupParts(group, 5.0f, 25.0f, 0.02f);
      if (!IsRestoringGimmicks())
        for (StageObject* p = StageObjectOf(group->first); p; p = StageObjectOf(p->next))
          Dust(p->position, 500.0f, 96);
    }
    r->open = 0;
  }
  SetCollision(part, r->open);
}

// Advances one part by a tick and tells the caller whether to drop the record. For many types a
// nonzero state shift means that the field controls collision only, and no motion is made.
Step PartStep(GimmickAnimation* r) {
  auto* part = static_cast<StagePropPart*>(r->target);
  const std::uint32_t type = r->partType;
  const bool shift0 = r->stateShift == 0;
  switch (type) {
    case 2: case 3: case 30: case 31:
      if (!shift0) {
        // On types 30 and 31 the field at shift 1 shatters the part; open is then forced to 0 so
        // the whole part stays hidden.
        if ((type == 30 || type == 31) && r->stateShift == 1) {
          if (FirstStep(r)) BreakPartIntoDebris(part, {});
          r->open = 0;
        }
        return CollisionStep(r, part);
      }
      Linear(part->position, r->targetPosition, r->remaining);
      Accelerating(part->rotation, r->targetRotation, r->remaining);
      // The matrix is rebuilt from the new position and rotation before the bounds are updated.
      BuildPropPartMatrix(part);
      UpdatePropPartBounds(part);
      return --r->remaining <= 0 ? Step::kEnds : Step::kPersists;
    case 7: {
      if (!shift0) return CollisionStep(r, part);
      Linear(part->position, r->targetPosition, r->remaining);
      Linear(part->rotation, r->targetRotation, r->remaining);
      BuildPropPartMatrix(part);
      UpdatePropPartBounds(part);
      --r->remaining;
      if (IsPropPartVisible(part) && !IsRestoringGimmicks()) {
        // The dust narrows as the motion ends. With 8 or more ticks left f is 9 and h is 4, so x
        // varies by up to 400 and z by up to 320; at 0 left f is 1 and both are 0. f is at least
        // 1, so the modulo is valid.
        const int f = std::min(std::max(r->remaining, 0) + 1, 9);
        const int h = f / 2;
        for (int k = 0; k < 2; ++k) {
          const int dx = GameRand() % f - h;
          const int dz = GameRand() % f - h;
          Dust({r->centre.x + static_cast<float>(dx * 100), r->centre.y,
                r->centre.z + static_cast<float>(dz * 80), r->centre.w},
               100.0f, 96);
        }
      }
      return r->remaining <= 0 ? Step::kEnds : Step::kPersists;
    }
    case 8: case 9:
      if (!shift0) return CollisionStep(r, part);
      if (r->remaining > 0) {
        Linear(part->position, r->targetPosition, r->remaining);
        BuildPropPartMatrix(part);
      }
      // The part needs queuing for drawing every tick, so the record outlives its arrival: the
      // count runs on below zero to -36000, and a duration of 300 lasts 36300 steps.
      QueueStageExtraDraw(part, 1);
      return --r->remaining <= -36000 ? Step::kEnds : Step::kPersists;
    case 10: case 12: case 14:
      if (!shift0) return CollisionStep(r, part);
      Accelerating(part->rotation, r->targetRotation, r->remaining);
      // These types turn in X, Y, Z order, unlike the other builder; mixing the two would change
      // the pose when several angles are set.
      BuildPropPartMatrixXYZ(part);
      if (--r->remaining > 0) return Step::kPersists;
      PlayPropPartSound(part, 18);
      // Collision changes only on landing, so the part keeps its old flags while it turns.
      SetCollision(part, r->open);
      return Step::kEnds;
    case 15: case 33: {
      if (!shift0) return CollisionStep(r, part);
      Accelerating(part->rotation, r->targetRotation, r->remaining);
      // With a parent the part's matrix is relative and has to be carried into the world. It is
      // rebuilt each step, so the part follows a parent that is moving too.
      if (r->parent) {
        BuildPropPartMatrixUnder(r->parent, part);
      } else {
        BuildPropPartMatrix(part);
      }
      --r->remaining;
      // The sound comes one step before the landing. A motion of a single step goes from 1
      // straight to 0 and skips it, so restoring stays silent here.
      if (r->remaining == 1 && type == 15) PlayPropPartSound(part, 17, -300);
      if (r->remaining > 0) return Step::kPersists;
      if (type == 15 && !IsRestoringGimmicks()) {
        static constexpr Vec4 kPoints[3] = {{0.0f, -1100.0f, 0.0f, 1.0f},
                                            {280.0f, -1100.0f, 0.0f, 1.0f},
                                            {-280.0f, -1100.0f, 0.0f, 1.0f}};
        for (const Vec4& p : kPoints) {
          // The three points are given in the part's own frame and carried into the world by the
          // matrix just built for its final pose.
          const Vec4 at = Vec4Transform(p, part->matrix);
          Dust(at, 280.0f, 112);
          SpawnBreakDebrisBurst(at);
        }
      }
      return Step::kEnds;
    }
    case 6: case 35: case 40: case 41: case 44: case 46: case 47: case 45:
      if (!shift0) return CollisionStep(r, part);
      BreakOrKeep(r, part, type == 45);
      return Step::kPersists;
    case 17: case 18:
      // The collision flag still shows the previous tick here, because CollisionStep updates it
      // afterwards. Logs therefore start or stop on a change, not on every tick.
      if (r->open) {
        if (!(part->flags & kPartCollides)) StartRollingLog(part);
      } else if (part->flags & kPartCollides) {
        StopRollingLogs(type);
      }
      return CollisionStep(r, part);
    case 19:
      // The blast settles the part: only the first step sets its collision.
      if (!r->open) return CollisionStep(r, part);
      if (!FirstStep(r)) return Step::kPersists;
      if (IsRestoringGimmicks()) {
        // A restore goes straight to the settled state, with no delay and no blast.
        SettlePropPart(part);
        return Step::kPersists;
      }
      // The blast follows 1 to 180 ticks later. The part is passed as a game address, since the
      // callback takes 32-bit values.
      QueueDelayedCallback(1 + GameRand() % 180, DelayedPartBlast, GameAddress(part));
      return CollisionStep(r, part);
    case 29:
      if (r->open && FirstStep(r)) CreateStageJob(RideJob, part, nullptr, 0);
      return CollisionStep(r, part);
    case 32:
      if (r->open && FirstStep(r))
        if (StageJob* job = CreateStageJob(DropJob, part, nullptr, 0)) job->counter.f = 0.0f;
      return CollisionStep(r, part);
    case 52:
      if (!shift0) return CollisionStep(r, part);
      if (FirstStep(r)) StartTopple(part, {100.0f, 0.0f, 0.0f, 0.0f});
      return Step::kPersists;
    default:
      // The remaining types show no motion; the record holds the collision setting for its
      // duration and then ends.
      SetCollision(part, r->open);
      if (r->remaining > 0) {
        --r->remaining;
        return Step::kPersists;
      }
      return Step::kEnds;
  }
}

void WholePropStep(GimmickAnimation* r) {
  auto* prop = static_cast<StageProp*>(r->target);
  if (prop->partCount == 0) return;
  StagePropPart* parts = prop->Parts();
  if (r->remaining > 0) {
    // Part 0 is the reference: its share of the remaining distance is worked out once, before the
    // loop moves it, and added to each part so their spacing stays the same.
    const Vec4 d = Scale(Sub(r->targetPosition, PartPosition(&parts[0])),
                         1.0f / static_cast<float>(r->remaining));
    for (std::uint32_t i = 0; i < prop->partCount; ++i) {
      SetPosition(&parts[i], Add(PartPosition(&parts[i]), d));
      BuildPropPartMatrix(&parts[i]);
    }
  }
  for (std::uint32_t i = 0; i < prop->partCount; ++i)
    if (PartType(parts[i]) != kPartTypeEndsScan) QueueStageExtraDraw(&parts[i], 1);
  // Drawing and plumes go on after the arrival, because the record is not dropped when remaining
  // reaches 0; it stays until it is replaced or cancelled.
  EmitPropPlumes(prop);
  if (r->remaining > 0) --r->remaining;
}

void CancelPropLater(std::uint32_t prop, std::uint32_t, std::uint32_t) {
  auto* p = static_cast<StageProp*>(GameAddressToPointer(prop, sizeof(StageProp)));
  if (!p) return;
  // Motions are matched by their exact target, so the prop's own record and those of its parts
  // have to be cancelled separately.
  CancelAnimationsOf(p);
  for (std::uint32_t i = 0; i < p->partCount; ++i) CancelAnimationsOf(&p->Parts()[i]);
}

}  // namespace

// Three single bytes come first, byte 3 is skipped, and three little-endian 16-bit values follow
// at 4, 6 and 8. The caller must supply ten readable bytes.
GimmickAnimationRecord ReadGimmickAnimationRecord(const std::uint8_t* at) {
  return {at[0], at[1], at[2], ReadLe16(at + 4), ReadLe16(at + 6), ReadLe16(at + 8)};
}

void AppendAnimation(GimmickAnimation* record) {
  record->next = nullptr;
  record->prev = g_tail;
  if (g_tail) {
    g_tail->next = record;
  } else {
    g_head = record;
  }
  g_tail = record;
}

// Head and tail are moved only if they point at this record, so a record that was never linked
// leaves the list alone. Clearing its links afterwards makes IsLinked report false.
void UnlinkAnimation(GimmickAnimation* record) {
  if (record->prev) {
    record->prev->next = record->next;
  } else if (g_head == record) {
    g_head = record->next;
  }
  if (record->next) {
    record->next->prev = record->prev;
  } else if (g_tail == record) {
    g_tail = record->prev;
  }
  record->prev = record->next = nullptr;
}

GimmickAnimation* FirstAnimation() { return g_head; }

int CountAnimations() {
  int n = 0;
  for (GimmickAnimation* r = g_head; r; r = r->next) ++n;
  return n;
}

GimmickAnimation* FindWholePropMotion(const StageProp* prop) {
  for (GimmickAnimation* r = g_head; r; r = r->next)
    if (r->kind == 1 && r->target == prop) return r;
  return nullptr;
}

bool GetSavedPlatformPosition(Vec4* out) {
  // Without a saved position the output is left untouched. A null output is allowed and just asks
  // whether one exists.
  if (g_platformSaved && out) *out = g_savedPlatform;
  return g_platformSaved;
}
void ForgetSavedPlatformPosition() {
  g_platformSaved = false;
  g_savedPlatform = {};
}

// Does nothing if the record is for another part type or the field already holds the value.
// Otherwise it builds a motion, if the type has one, and stores the new state.
void StartPartAnimation(StagePropPart* part, const std::uint8_t* record, const StageProp* prop) {
  const GimmickAnimationRecord R = ReadGimmickAnimationRecord(record);
  const std::uint32_t type = PartType(*part);
  const std::uint32_t state = part->typeWord & 0x3ffu;
  if (R.partType != type) return;
  if (R.stateShift != kUnconditionalState &&
      StateField(state, R.stateShift, R.stateWidth) == R.stateValue)
    return;
  if (Animates(type)) {
    bool temporary = false;
    GimmickAnimation* r = Take(&temporary);
    const bool restoring = IsRestoringGimmicks();
    r->kind = 0;
    r->target = part;
    r->parent = g_lastAnimated;
    r->partType = R.partType;
    r->stateShift = R.stateShift;
    // Delay 0 with one step left makes Linear and Accelerating land at once, so the end of this
    // function can finish the motion immediately.
    r->delay = temporary || restoring ? 0 : R.delay;
    r->remaining = temporary || restoring ? 1 : R.duration;
    // An unconditional record carries the collision setting in its value; others take it from bit
    // 23 of the part's flags, so flags of 0x00800000 give 1.
    r->open = R.stateShift == kUnconditionalState ? static_cast<std::uint8_t>(R.stateValue & 0xff)
                                                   : static_cast<std::uint8_t>(part->flags >> 23 & 1);
    const bool shift0Value1 = R.stateShift == 0 && R.stateValue == 1;
    // The part is moved into its parent's frame, since PartStep multiplies by the parent's matrix.
    // Subtracting the positions and undoing the parent's turn gives the local place; type 33
    // undoes only the Y angle.
    if ((type == 15 || type == 33) && shift0Value1 && r->parent) {
      const StagePropPart* parent = r->parent;
      Vec4 position = Sub(PartPosition(part), PartPosition(parent));
      position.w = part->position[3];
      Vec4 rotation = PartRotation(part);
      Mat4 undo;
      if (type == 15) {
        rotation = Sub(rotation, PartRotation(parent));
        rotation.w = part->rotation[3];
        undo = MatrixMultiply(MatrixMultiply(MatrixRotationZ(-parent->rotation[2]),
                                             MatrixRotationY(-parent->rotation[1])),
                              MatrixRotationX(-parent->rotation[0]));
      } else {
        rotation.y -= parent->rotation[1];
        undo = MatrixRotationY(-parent->rotation[1]);
      }
      const Vec4 turned = Vec4Transform({position.x, position.y, position.z, 0.0f}, undo);
      SetPosition(part, {turned.x, turned.y, turned.z, position.w});
      SetRotation(part, rotation);
    }
    Vec4 startPosition = PartPosition(part);
    Vec4 startRotation = PartRotation(part);
    GimmickAnimation* older = FindSame(part, R.stateShift);
    // A motion still under way is continued from its goal, not from wherever the part is now. A
    // type 7 part heading from 0 to 1300 and then reversed thus aims at 1300 - 1300 = 0 and not at
    // a point in between.
    if (older) {
      startPosition = older->targetPosition;
      startRotation = older->targetRotation;
    }
    if (type == 9 && shift0Value1) SaveOnce(prop && prop->partCount ? &prop->Parts()[0] : part);
    if ((type == 15 || type == 33) && R.stateShift == 0) {
      part->rotation[1] = 0.0f;
      startRotation.x = 0.0f;
    }
    // Turning the offset by the starting rotation makes the travel follow the direction the part
    // faces.
    const Vec4 offset = Turned(PositionOffset(type, R, state), startRotation);
    r->targetPosition = {startPosition.x + offset.x, startPosition.y + offset.y,
                         startPosition.z + offset.z, startPosition.w};
    r->targetRotation = Add(startRotation, RotationOffset(type, R.stateShift, state));
    if (type == 7) {
      // The dust centre is based on whichever end of the motion has the smaller y, then shifted
      // sideways by an offset turned with the part.
      const Vec4 base = part->position[1] > r->targetPosition.y ? r->targetPosition
                                                                 : PartPosition(part);
      const Vec4 side = Vec4Transform({600.0f, -20.0f, 350.0f, 0.0f},
                                      MatrixRotationY(part->rotation[1]));
      r->centre = {base.x + side.x, base.y + side.y, base.z + side.z, base.w};
    }
    g_lastAnimated = part;
    // The older record goes only now, after its targets have been read; dropping it before the new
    // one is appended leaves one record per part and field.
    if (older) Drop(older);
    AppendAnimation(r);
    // Finishes restored and temporary motions on the spot, as well as pooled ones with no delay
    // and a duration of 0 or 1. The record is dropped even if the step asks to persist.
    if (r->delay <= 0 && r->remaining < 2) {
      PartStep(r);
      Drop(r);
    }
  }
  // Written last because the offsets above read the old state to choose their direction.
  if (R.stateShift != kUnconditionalState)
    WriteStateField(part, R.stateShift, R.stateWidth, R.stateValue);
}

void StartWholePropMotion(const std::uint8_t* record, StageProp* prop) {
  const GimmickAnimationRecord R = ReadGimmickAnimationRecord(record);
  // The top bit of the kind word is masked off before the comparison; props of other kinds and
  // empty ones are ignored.
  if ((GetStagePropKindWord(prop) & 0x7fffffffu) != kPlatformPropKind || prop->partCount == 0)
    return;
  StagePropPart* parts = prop->Parts();
  if (R.stateShift == 12) {
    // The cancelling is queued and not done here; the callback receives the prop as an address and
    // resolves it when it runs.
    QueueDelayedCallback(1, CancelPropLater, GameAddress(prop));
    return;
  }
  if (R.stateShift != 0) return;
  if (R.stateValue == 2) {
    // Back to where the platform started, then every motion of its parts stops.
    Vec4 saved;
    if (!GetSavedPlatformPosition(&saved)) return;
    // Part 0 ends 20000 short of the saved z: from z 25000 with 0 saved, the shift is -45000 and
    // it lands at -20000. The shift is fixed before the loop, so the other parts move by the same
    // amount.
    const Vec4 d{saved.x - parts[0].position[0], saved.y - parts[0].position[1],
                 saved.z - parts[0].position[2] - 20000.0f, 0.0f};
    for (std::uint32_t i = 0; i < prop->partCount; ++i) {
      SetPosition(&parts[i], Add(PartPosition(&parts[i]), d));
      CancelAnimationsOf(&parts[i]);
    }
    return;
  }
  if (R.stateValue != 1 && R.stateValue != 3) return;
  bool temporary = false;
  GimmickAnimation* r = Take(&temporary);
  const bool restoring = IsRestoringGimmicks();
  r->kind = 1;
  r->target = prop;
  r->parent = nullptr;
  r->partType = R.partType;
  r->stateShift = R.stateShift;
  r->open = 0xff;
  r->delay = temporary || restoring ? 0 : R.delay;
  r->remaining = temporary || restoring ? 1 : R.duration;
  // Saved before the motion begins, so a later record with value 2 can find the way back.
  if (R.stateValue == 1) SaveOnce(&parts[0]);
  // The distance is along part 0's own z axis, turned by its rotation: 25000 for value 1 and 5000
  // for value 3.
  const Vec4 offset = Turned({0.0f, 0.0f, R.stateValue == 1 ? 25000.0f : 5000.0f, 1.0f},
                             PartRotation(&parts[0]));
  const Vec4 start = PartPosition(&parts[0]);
  r->targetPosition = {start.x + offset.x, start.y + offset.y, start.z + offset.z, start.w};
  r->targetRotation = PartRotation(&parts[0]);
  // One motion per platform: a newer one takes the older's place.
  if (GimmickAnimation* older = FindWholePropMotion(prop)) Drop(older);
  if (temporary) {
    // One step covers the whole distance because remaining is 1. The record was never linked or
    // pooled, so nothing has to be dropped.
    WholePropStep(r);
    return;
  }
  AppendAnimation(r);
}

void UpdateStageObjectAnimations() {
  // Delayed callbacks run before the walk, so a motion they cancel is not stepped again this tick.
  RunDelayedCallbacks();
  for (GimmickAnimation* r = g_head; r;) {
    // Read before the step, because dropping the record clears its links.
    GimmickAnimation* next = r->next;
    if (r->delay > 0) {
      // A tick spent waiting makes no step: with a delay of 3 the first step comes on the fourth
      // update.
      --r->delay;
    } else if (r->kind == 0) {
      if (PartStep(r) == Step::kEnds) Drop(r);
    } else if (r->kind == 1) {
      WholePropStep(r);
    }
    r = next;
  }
}

void CancelAnimationsOf(const void* target) {
  for (GimmickAnimation* r = g_head; r;) {
    GimmickAnimation* next = r->next;
    if (r->target == target) Drop(r);
    r = next;
  }
  // Otherwise the next type 15 or 33 part would still be attached to the cancelled one.
  if (g_lastAnimated == target) g_lastAnimated = nullptr;
}

// Empties the records, pool bits and list together, since any one left behind would refer to the
// others. The saved platform position is kept; it has its own reset.
void ClearStageObjectAnimations() {
  std::memset(g_records, 0, sizeof g_records);
  ResetSlotPool(&g_pool);
  g_head = g_tail = nullptr;
  g_lastAnimated = nullptr;
}

void DelayedPartBlast(std::uint32_t part, std::uint32_t, std::uint32_t) {
  auto* p = static_cast<StagePropPart*>(GameAddressToPointer(part, sizeof(StagePropPart)));
  if (!p) return;
  const Vec4 at = PartPosition(p);
  SpawnProjectile48At(at);
  Dust(at, 100.0f, 96);
  SettlePropPart(p);
  // The last argument takes one of five values from -682 to 682 in steps of about 341, with 0 in
  // the middle.
  PlayGimmickSound(nullptr, 3, 25, -1200, (GameRand() % 5 - 2) * 4096 / 12);
}

void RotateMatrixX(Mat4* out, const Mat4& in, float angle) {
  *out = MatrixMultiply(in, MatrixRotationX(angle));
}
void RotateMatrixY(Mat4* out, const Mat4& in, float angle) {
  *out = MatrixMultiply(in, MatrixRotationY(angle));
}
void RotateMatrixZ(Mat4* out, const Mat4& in, float angle) {
  *out = MatrixMultiply(in, MatrixRotationZ(angle));
}
// Turns about Z first, then Y, then X. Using m as both input and output works because each product
// is complete before it is stored.
void RotateMatrixZYX(Mat4* out, const Vec4& angles, const Mat4& in) {
  Mat4 m;
  RotateMatrixZ(&m, in, angles.z);
  RotateMatrixY(&m, m, angles.y);
  RotateMatrixX(out, m, angles.x);
}

void BuildPropPartMatrix(StagePropPart* part) {
  part->position[3] = 1.0f;
  // The wrapped angles are written back to the part, so repeated turns do not let them grow
  // without limit.
  for (int i = 0; i < 3; ++i) part->rotation[i] = WrapAngle(part->rotation[i]);
  Mat4 m;
  RotateMatrixZYX(&m, PartRotation(part), MatrixIdentity());
  part->matrix = Translated(m, part->position);
}

void BuildPropPartMatrixXYZ(StagePropPart* part) {
  part->position[3] = 1.0f;
  for (int i = 0; i < 3; ++i) part->rotation[i] = WrapAngle(part->rotation[i]);
  Mat4 m;
  // The opposite order to RotateMatrixZYX: X first, then Y, then Z.
  RotateMatrixX(&m, MatrixIdentity(), part->rotation[0]);
  RotateMatrixY(&m, m, part->rotation[1]);
  RotateMatrixZ(&m, m, part->rotation[2]);
  part->matrix = Translated(m, part->position);
}

void BuildPropPartMatrixUnder(const StagePropPart* parent, StagePropPart* part) {
  BuildPropPartMatrix(part);
  // The local matrix comes first in the product, so the part is placed in its parent's frame and
  // then moved with it. The parent's matrix must already be up to date.
  part->matrix = MatrixMultiply(part->matrix, parent->matrix);
}
