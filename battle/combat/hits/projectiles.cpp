// Projectile pools, launch, flight, world collision and the hit pass.
#include "battle/combat/hits/projectiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/hit_resolution.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_movement.h"
#include "battle/units/character_setup.h"
#include "battle/units/player_control.h"
#include "core/angles.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/stand_in_calls.h"
#include "effects/catalogue/orbit_auras.h"
#include "render/battle_skeletons.h"
#include "render/lights.h"

namespace {

// The table's media file id, used for both the size query and the load.
constexpr std::uint32_t kMediaProjectileTable = 1792;
// Bits that a shot takes over from its owner's current ranged attack; InitRecord ORs them into the
// record's own attack copy.
constexpr std::uint32_t kOwnerInherited = 0x42000C;
constexpr std::uint32_t kOwnerValdoCharge = 0x4000000;
constexpr std::uint32_t kFireArrows = 0x40000000;
constexpr float kHomingReach = 1.3962635f;  // 80 degrees
// Y grows downward here, so a flat floor has a normal.y near -1 and a vertical wall one near 0.
constexpr float kWallLimit = -0.865f;       // normal.y above this: steeper than ~30 degrees
constexpr float kDegrees = 0.017453294f;
constexpr float kPi = 3.14159265f;
constexpr int kStageModelRecords = kProjectileStageModels;

struct ProjectilePool {
  ProjectileRecord records[kProjectilePoolSize];
  std::uint32_t cursor;
};

// Live records point into this vector through `row`, so clear the pools before the table is
// reloaded or freed.
std::vector<ProjectileKind> g_Kinds;
ProjectilePool g_ProjectilePools[2];
// Launching, flight and the hit pass work on this pool alone; records in the other one stay frozen
// until it is selected again.
ProjectilePool* g_ActivePool = &g_ProjectilePools[0];
// Which carried stage models are taken, shared by both pools. InitRecord claims one and
// FreeStageModel gives it back.
bool g_StageModelInUse[kStageModelRecords];
ProjectileHitResolver g_HitResolver = ResolveAttackHit;

bool IsMountOrObject(const CharacterRecord* c) {
  return c->unitTypeRow >= 288 && c->unitTypeRow <= 297;
}

float WrapAngle(float a) { return StepIntoHalfRange(a, kPi); }

// While a menu shows battle models there is no stage under them: the ground is at 0.
float GroundUnder(const Vec4& point) { return g_MenuModelViewActive ? 0.0f : GetGroundHeight(point); }
float CameraGroundUnder(const Vec4& point) {
  return g_MenuModelViewActive ? 0.0f : GetGroundHeightForCamera(point);
}

void ClearRecord(ProjectileRecord* p) {
  // The size stops short of drawNode, so drawNode must remain the last member to survive the wipe.
  std::memset(p, 0, sizeof *p - sizeof p->drawNode);
  p->position = {0, 0, 0, 1};
  // Zero is a valid character, anchor and model index, so "none" has to be written explicitly
  // after the wipe.
  p->owner = kNoProjectileOwner;
  p->effectAnchor = -1;
  p->homingTarget = kNoHomingTarget;
  p->stageModel = -1;
}

void ClearPool(ProjectilePool* pool) {
  for (ProjectileRecord& p : pool->records) ClearRecord(&p);
  pool->cursor = 0;
}

// Call this before ClearRecord, which wipes the kind and index it reads. Setting the index to -1
// makes a second call harmless to a later holder of the same model.
void FreeStageModel(ProjectileRecord* p) {
  if (p->kind == 31 && p->stageModel >= 0 && p->stageModel < kStageModelRecords)
    g_StageModelInUse[p->stageModel] = false;
  p->stageModel = -1;
}

// Fills a record for a launch of `kind` (its row known to exist).
void InitRecord(ProjectileRecord* p, int kind, const Vec4& origin, int owner, const Vec4& position,
                const float angles[3], float speed, int side) {
  const ProjectileKind& row = g_Kinds[static_cast<std::size_t>(kind)];
  void* node = p->drawNode;
  ClearRecord(p);
  p->drawNode = node;
  p->owner = owner;
  p->kind = static_cast<std::uint8_t>(kind);
  p->row = &row;
  p->active = 1;
  // A copy, because owner flags are added below and must not leak into the shared table row.
  p->attack = row.attack;
  p->lifetime = row.attack.lastActiveFrame;
  p->flags = row.flags;
  p->relaunchKind = row.relaunchKind;
  p->side = static_cast<std::uint8_t>(side);
  p->position = position;
  // Snaps the shot to the ground unless that lies more than 200 below it. At y -100, ground at 50
  // is taken as it is, but ground at 150 exceeds 100, and the camera ground under the origin is
  // used instead.
  if (row.flags & kProjectileGroundHugging) {
    const float ground = GroundUnder(position);
    p->position.y = ground > position.y + 200 ? CameraGroundUnder(origin) : ground;
  }
  p->position.w = 1;
  // The record does not move at age 0, so the first collision segment runs from the origin to the
  // launch position and catches a wall between the shooter and the muzzle.
  p->previousPosition = origin;
  p->previousPosition.w = 1;
  p->speed = speed;
  p->rotation = {angles[0], angles[1], angles[2], 0};
  // An arc replaces the caller's pitch with the row's, and positive pitch climbs. Ground-hugging
  // and level kinds are flattened, whatever angle was passed.
  if (row.flags & kProjectileArc)
    p->rotation.x = static_cast<float>(row.launchPitch) * kDegrees;
  else if (row.flags & (kProjectileGroundHugging | kProjectileLevel))
    p->rotation.x = 0;
  p->velocity = ProjectileVelocity(p->rotation, speed);

  const CharacterRecord* oc = owner != kNoProjectileOwner ? GetCharacterRecord(owner) : nullptr;
  if ((p->attack.flags & kAttackArrow) && oc && (oc->itemEffectFlags & kFireArrows)) p->ignites = 1;
  if (kind == 35) p->ignites = 1;
  if (kind == 31) {
    // With all five models taken, the search finds nothing and the shot shares record 0.
    p->stageModel = 0;
    for (int i = 0; i < kStageModelRecords; ++i)
      if (!g_StageModelInUse[i]) {
        p->stageModel = static_cast<std::int8_t>(i);
        break;
      }
    g_StageModelInUse[p->stageModel] = true;
    // This is 52 degrees. The velocity is already built, so neither this nor the speed below
    // changes it here; for an arcing kind the flight tick takes up the speed but derives its own
    // pitch.
    p->rotation.x = 0.90757126f;
    p->speed = 81;
    if (GetCurrentMapId() == 38) {
      p->speed = 90;
      p->ignites = 1;
    }
  }
  // The owner's attack counts only while the owner is in an action from 150 up with a ranged
  // attack set; otherwise the row's flags stand alone.
  if (oc && oc->action >= 150 && oc->attack && (oc->attack->flags & kAttackRanged)) {
    p->attack.flags |= oc->attack->flags & kOwnerInherited;
    if ((oc->attack->flags & kAttackCharge) && IsCharacterValdoFull(owner))
      p->attack.flags |= kOwnerValdoCharge;
  }
  if (kind == 10 || kind == 11) {
    if (oc) (kind == 10 ? SpawnOrbitRingBurstFaint : SpawnOrbitRingBurstFaintViolet)(oc->centre);
    SetFlashLight(p->position, kind == 10 ? 2 : 7, p->lifetime, 200.0f);
    // Preset to "none", so a search that writes nothing leaves the shot flying straight. The
    // target is chosen once, at launch, and steering begins at age 3.
    std::uint8_t target = kNoHomingTarget;
    FindEnemiesInFrontArc(p->position, p->rotation.y, side, &target, 1, false);
    p->homingTarget = target;
  }
}

// A kind-31 projectile bursts: its stage model takes the projectile's place.
void BurstStageModelProjectile(ProjectileRecord* p) {
  BurstProjectileStageModel(p->stageModel, p->position, p->rotation, p->velocity);
}

bool IsFinitePoint(const Vec4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A projectile whose place is no longer a number ends for good: relaunching it would only carry
// the NaN on.
void DropProjectile(ProjectileRecord* p) {
  // The model must be released first, since ClearRecord forgets which one was held.
  FreeStageModel(p);
  void* node = p->drawNode;
  ClearRecord(p);
  p->drawNode = node;
}

// One bit per character in eight 32-bit words: character 70 is bit 6 of word 2. The mask has room
// for indices 0 to 255.
void MarkPierced(ProjectileRecord* p, int c) { p->pierceMask[c >> 5] |= 1u << (c & 31); }
bool IsPierced(const ProjectileRecord* p, int c) {
  return (p->pierceMask[c >> 5] >> (c & 31)) & 1u;
}

// May move, bounce, stick, end or relaunch the record, so the caller has to check `active`
// afterwards.
void CollideWithWorld(ProjectileRecord* p) {
  const float ground = GroundUnder(p->position);
  if (p->kind == 31) {
    // Kind 31 tests props along its path, then the ground, and returns before the stage surface
    // test that other kinds use.
    if (StageProp* prop = FindPropOnSegment(p->previousPosition, p->position)) {
      HitStageProp(prop, p->velocity, 50, p->previousPosition);
      // The burst needs the model index, position and velocity, which EndProjectile wipes or
      // replaces.
      BurstStageModelProjectile(p);
      EndProjectile(p);
    } else if (p->position.y > ground) {
      BurstStageModelProjectile(p);
      EndProjectile(p);
    }
    return;
  }
  const bool hugging = p->flags & kProjectileGroundHugging;
  // Done before the segment test, so that the tested path ends on the ground rather than at the
  // height reached by flying straight.
  if (hugging) p->position.y = ground;
  Vec4 hit{}, normal{};
  if (!IntersectStageHard(p->previousPosition, p->position, &hit, &normal)) return;
  if (hugging) {
    // Slopes are ridden over: a normal.y of -0.95 (about 18 degrees) passes, while -0.5 (60
    // degrees) ends the shot.
    if (normal.y > kWallLimit) EndProjectile(p);
    return;
  }
  p->position = {hit.x, hit.y, hit.z, 1};
  // Kind 14 bounces: the direction is mirrored about the normal and 40% of the speed is lost.
  // Falling straight down (y 1) onto a floor with normal y -1 gives dn -2 and a new y of -1, so a
  // speed of 10 rises at 6.
  if (p->kind == 14) {
    const Vec4 d = Vec3Normalize(p->velocity);
    const float dn = 2 * Vec3Dot(d, normal);
    const Vec4 v{d.x - dn * normal.x, d.y - dn * normal.y, d.z - dn * normal.z, 0};
    p->speed *= 0.6f;
    p->velocity = {v.x * p->speed, v.y * p->speed, v.z * p->speed, 0};
    // The angles must match the bounced velocity, because arc and homing flight rebuild the
    // velocity from them.
    p->rotation.x = std::atan2(-p->velocity.y, std::hypot(p->velocity.x, p->velocity.z));
    p->rotation.y = std::atan2(p->velocity.x, p->velocity.z);
  } else if (p->kind == 29 || p->kind == 39) {
    // The shot stays where it struck for a moment. Struck at age 20, its lifetime becomes 23: it
    // is kept at ages 21 and 22 and ends on the next tick. The stuck flag skips movement and
    // collision meanwhile.
    p->lifetime = static_cast<std::uint16_t>(p->age + 3);
    p->flags |= kProjectileStuck;
  } else {
    EndProjectile(p);
  }
}

}  // namespace

// With all angles zero the result is {0, 0, speed}, so yaw 0 flies toward +z.
Vec4 ProjectileVelocity(const Vec4& rotation, float speed) {
  const Mat4 m = MatrixMultiply(
      MatrixMultiply(MatrixRotationX(rotation.x), MatrixRotationY(rotation.y)),
      MatrixRotationZ(rotation.z));
  return {m.m[2][0] * speed, m.m[2][1] * speed, m.m[2][2] * speed, 0};
}

// --- the table
bool LoadProjectileTableFromBytes(const void* data, std::size_t size) {
  // Emptied first, so a failed load leaves no old rows and every launch returns null.
  g_Kinds.clear();
  if (!data) return false;
  // Whole rows only: 100 bytes give 2 rows and the last 4 bytes are dropped.
  const std::size_t rows = size / sizeof(ProjectileKind);
  g_Kinds.resize(rows);
  if (rows) std::memcpy(g_Kinds.data(), data, rows * sizeof(ProjectileKind));
  return rows > 0;
}

bool LoadProjectileTable() {
  const std::uint32_t size = GetFileSizeById(kMediaProjectileTable);
  void* data = size ? LoadFileById(kMediaProjectileTable) : nullptr;
  LoadProjectileTableFromBytes(data, data ? size : 0);
  // The rows have been copied into g_Kinds, so the file buffer is no longer needed.
  FreeGameMemory(data);
  return !g_Kinds.empty();
}

void FreeProjectileTable() {
  g_Kinds.clear();
  // clear() alone keeps the capacity; this asks for the memory back.
  g_Kinds.shrink_to_fit();
}

void LoadProjectileResources() {
  LoadProjectileTable();
  LoadProjectileModels();
}
void FreeProjectileResources() {
  FreeProjectileModels();
  FreeProjectileTable();
}

int GetProjectileKindCount() { return static_cast<int>(g_Kinds.size()); }

// The pointer holds only until the table is next loaded or freed.
const ProjectileKind* GetProjectileKind(int kind) {
  return kind >= 0 && kind < GetProjectileKindCount() ? &g_Kinds[static_cast<std::size_t>(kind)]
                                                      : nullptr;
}

std::uint32_t GetProjectileKindFlags(int kind) {
  const ProjectileKind* row = GetProjectileKind(kind);
  return row ? row->flags : 0;
}

bool ProjectileKindHasFlag(int kind, std::uint32_t mask) {
  const ProjectileKind* row = GetProjectileKind(kind);
  return row && (row->flags & mask);
}

// --- pools
void ResetProjectilesForBattle() {
  // Pools are wiped outright, so persistent projectiles are not relaunched as they would be by
  // EndProjectile.
  ClearPool(&g_ProjectilePools[0]);
  ClearPool(&g_ProjectilePools[1]);
  g_ActivePool = &g_ProjectilePools[0];
  // ClearPool does not release stage models, so all the claims are dropped together here.
  std::fill(std::begin(g_StageModelInUse), std::end(g_StageModelInUse), false);
  // Copies from the stage's keyed block, so the stage must be bound before this call for the
  // models to have content.
  PrepareProjectileStageModels();
}

// The battle's projectiles keep their state untouched and resume when UseBattleProjectilePool
// selects them again.
void UseEventProjectilePool() {
  ClearPool(&g_ProjectilePools[1]);
  g_ActivePool = &g_ProjectilePools[1];
}

void UseBattleProjectilePool() { g_ActivePool = &g_ProjectilePools[0]; }

ProjectileRecord* GetProjectilePoolRecord(int pool, int slot) {
  return pool >= 0 && pool < 2 && slot >= 0 && slot < kProjectilePoolSize
             ? &g_ProjectilePools[pool].records[slot]
             : nullptr;
}

ProjectileRecord* GetProjectileRecord(int slot) {
  return slot >= 0 && slot < kProjectilePoolSize ? &g_ActivePool->records[slot] : nullptr;
}

int GetProjectileLaunchCursor() { return static_cast<int>(g_ActivePool->cursor); }

// --- launching
ProjectileRecord* LaunchProjectile(int kind, const Vec4& origin, int owner, const Vec4& position,
                                   const float angles[3], float speed, int side) {
  if (!GetProjectileKind(kind)) return nullptr;
  // Slots are handed out in a ring without looking for a free one: the 65th launch takes the first
  // slot again, and a projectile still flying there vanishes without burst or relaunch.
  ProjectileRecord* p = &g_ActivePool->records[g_ActivePool->cursor];
  g_ActivePool->cursor = (g_ActivePool->cursor + 1) % kProjectilePoolSize;
  // The displaced projectile may hold a stage model, which InitRecord would otherwise forget.
  FreeStageModel(p);
  InitRecord(p, kind, origin, owner, position, angles, speed, side);
  return p;
}

ProjectileRecord* FireProjectileOfKind(const Vec4& position, const float angles[3], int owner,
                                       int kind, int side) {
  const ProjectileKind* row = GetProjectileKind(kind);
  if (!row) return nullptr;
  return LaunchProjectile(kind, position, owner, position, angles, row->speed, side);
}

ProjectileRecord* LaunchProjectileFromCharacter(const Vec4& position, const CharacterRecord* owner,
                                                const float angles[3], int ownerIndex, int kind,
                                                int side) {
  const ProjectileKind* row = GetProjectileKind(kind);
  if (!row) return nullptr;
  // Starting from the owner's centre lets the first collision test cover the gap to the muzzle;
  // without an owner record that segment has no length.
  const Vec4 origin = owner ? owner->centre : position;
  return LaunchProjectile(kind, origin, ownerIndex, position, angles, row->speed, side);
}

ProjectileRecord* LaunchEventProjectile(int kind, const Vec4& from, float yaw, float pitch,
                                        int owner, int side) {
  // Angles are stored pitch first, the reverse of the parameter order.
  const float angles[3] = {pitch, yaw, 0};
  return FireProjectileOfKind(from, angles, owner, kind, side);
}

namespace {
ProjectileRecord* SpawnOwnerless(int kind, const Vec4& position) {
  const float zero[3] = {0, 0, 0};
  return FireProjectileOfKind(position, zero, kNoProjectileOwner, kind, 0);
}
}  // namespace

ProjectileRecord* SpawnProjectile47At(const Vec4& position) { return SpawnOwnerless(47, position); }
ProjectileRecord* SpawnProjectile48At(const Vec4& position) { return SpawnOwnerless(48, position); }
ProjectileRecord* SpawnProjectile50At(const Vec4& position) { return SpawnOwnerless(50, position); }

// --- ending
void EndProjectile(ProjectileRecord* p) {
  // A persistent projectile turns into its relaunch kind in the same record, so after this call
  // the record may still be active with age 0.
  if ((p->flags & kProjectilePersistent) && GetProjectileKind(p->relaunchKind)) {
    FreeStageModel(p);
    // InitRecord takes these by reference and clears the record before reading them, so they have
    // to be copies.
    const Vec4 origin = p->previousPosition, at = p->position;
    const float angles[3] = {p->rotation.x, p->rotation.y, p->rotation.z};
    // Owner, side and current speed carry over; the speed is not taken from the new kind's row.
    InitRecord(p, p->relaunchKind, origin, p->owner, at, angles, p->speed, p->side);
    return;
  }
  DropProjectile(p);
}

// Goes through EndProjectile, so persistent projectiles in the active pool change kind instead of
// disappearing.
void ResetProjectilesForScene() {
  for (ProjectileRecord& p : g_ActivePool->records)
    if (p.active) EndProjectile(&p);
}

// --- flight
void UpdateProjectiles() {
  if (g_BattleFlags & BATTLE_ENDING) return;
  for (ProjectileRecord& rec : g_ActivePool->records) {
    ProjectileRecord* p = &rec;
    if (!p->active) continue;
    // A lifetime of 100 covers ages 0 to 99, which makes 99 steps of movement because age 0 stays
    // at the muzzle.
    if (p->age >= p->lifetime) {
      EndProjectile(p);
      continue;
    }
    if (p->owner != kNoProjectileOwner) {
      const CharacterRecord* oc = GetCharacterRecord(p->owner);
      // A shot ends once its owner passes this test, except when the owner is of unit rows 288 to
      // 297.
      if (oc && !IsMountOrObject(oc) && TestUnitBrainFlag2(p->owner)) {
        EndProjectile(p);
        continue;
      }
    }
    if (!(p->flags & kProjectileStuck)) {
      if (p->homingTarget != kNoHomingTarget && p->age >= 3) {
        if (const CharacterRecord* t = GetCharacterRecord(p->homingTarget)) {
          // The arguments are x then z, to match yaw 0 pointing along +z. Only yaw is corrected;
          // the pitch stays as it was. For yaw 3.1 and bearing -3.1 the difference of 6.2 wraps to
          // about -0.08, well within reach.
          const float b = std::atan2(t->centre.x - p->position.x, t->centre.z - p->position.z);
          // Wrapped, so that a target across +-pi is homed on too.
          if (std::fabs(WrapAngle(p->rotation.y - b)) < kHomingReach) {
            p->rotation.y = b;
            p->velocity = ProjectileVelocity(p->rotation, p->speed);
          }
        }
      }
      if (p->age >= 1) {
        p->previousPosition = p->position;
        p->position = {p->position.x + p->velocity.x, p->position.y + p->velocity.y,
                       p->position.z + p->velocity.z, p->position.w + p->velocity.w};
      }
      // Gravity adds 1 to the downward velocity, and speed falls by 1 while climbing and grows by
      // 1 otherwise. With 10 forward and 10 up, pitch drops from 45 to about 42 degrees and speed
      // from 14.1 to 13.1. This already runs at age 0, before the first step.
      if (p->flags & kProjectileArc) {
        p->rotation.x = std::atan2(-(p->velocity.y + 1), std::hypot(p->velocity.x, p->velocity.z));
        p->speed += p->rotation.x > 0 ? -1.0f : 1.0f;
        p->velocity = ProjectileVelocity(p->rotation, p->speed);
      }
      // Checked before the collision queries, so they are not given a position that is not a
      // number.
      if (!IsFinitePoint(p->position)) {
        DropProjectile(p);
        continue;
      }
      CollideWithWorld(p);
      // A projectile relaunched by the collision is still active and carries on below as its new
      // kind at age 0.
      if (!p->active) continue;
    }
    if ((p->kind == 15 || p->kind == 30) && p->age == 0) {
      const int bank = p->owner == GetPlayerCharacter(0)   ? 2
                       : p->owner == GetPlayerCharacter(1) ? 13
                                                              : 3;
      PlaySoundRandomPitchAt(bank, 25, &p->position);
    }
    // Placed after collision, so the model is drawn at the final position of the tick; a burst
    // shot has already left the loop body.
    if (p->kind == 31) PlaceProjectileStageModel(p->stageModel, p->position);
    ++p->age;
  }
}

// --- the hit pass
ProjectileHitResolver SetProjectileHitResolver(ProjectileHitResolver resolver) {
  const ProjectileHitResolver old = g_HitResolver;
  // Null selects the default, so the stored resolver can be called without a check.
  g_HitResolver = resolver ? resolver : ResolveAttackHit;
  return old;
}

void HitCharactersWithProjectiles() {
  const bool eventScene = g_BattleFlags & BATTLE_EVENT_SCENE;
  const bool mountsOut = g_BattleFlags & BATTLE_DUEL_MASK;
  const int count = std::min(GetCharacterTableCount(), kBattleCharacterSlots);
  for (ProjectileRecord& rec : g_ActivePool->records) {
    ProjectileRecord* p = &rec;
    if (!p->active || (p->flags & kProjectileHarmless)) continue;
    if (!IsFinitePoint(p->position)) {
      DropProjectile(p);
      continue;
    }
    // A growing kind's radius is multiplied by its age: 20 at age 5 reaches 100, and at age 0
    // nothing. Without its own half height it grows vertically as well.
    const float r = p->row->radius * ((p->flags & kProjectileGrowing) ? p->age : 1.0f);
    const float h = p->row->ownHalfHeight ? static_cast<float>(p->row->halfHeight) : r;
    for (int i = 0; i < count && p->active; ++i) {
      CharacterRecord* c = GetCharacterRecord(i);
      if (!c || c->selfIndex == kFreeCharacterSlot) continue;
      const int type = c->unitTypeRow;
      if (mountsOut && type >= 288 && type <= 297) continue;
      // Event scenes switch off this whole skip, so there a piercing shot can touch the same
      // character again on later passes.
      if (!eventScene && (type == 298 || type == 299 ||
                          ((p->flags & kProjectilePiercing) && IsPierced(p, i))))
        continue;
      if (i == p->owner && !(p->flags & kProjectileHitsOwnSide)) continue;
      float tr = 50, th = 80;
      if (type >= 290 && type <= 297) {
        // Rows 290 to 297 are not round: their radius depends on the direction of the shot
        // relative to their facing.
        const float bearing = std::atan2(c->centre.x - p->position.x, c->centre.z - p->position.z);
        tr = GetEngineRadius(i, WrapAngle(bearing - c->root.rotation[1]));
        th = GetEngineVerticalReach(i);
      }
      // Two upright cylinders are compared. A radius of 20 without its own half height touches an
      // ordinary character within 70 horizontally and 100 vertically.
      const float dx = c->centre.x - p->position.x, dz = c->centre.z - p->position.z;
      // Written as "not inside" so that a character at NaN is never touched.
      if (!(std::hypot(dx, dz) < r + tr) || !(std::fabs(p->position.y - c->centre.y) < h + th))
        continue;
      // Asked only on contact: the cylinder test is the cheap part of the pass.
      if (!eventScene && (CharacterEntryFlags(*c) & kRowInvulnerable)) continue;
      // Rows 288 and 289 and characters of the shot's own side take no hit, yet the contact still
      // counts below and stops a shot that does not pierce.
      if (type != 288 && type != 289 &&
          (GetCharacterSide(i) != p->side || (p->flags & kProjectileHitsOwnSide))) {
        g_HitResolver(p->owner, i, p->attack, p->position);
        if (p->ignites) {
          c->status |= kStatusDamageOverTime;
          c->damageOverTimeLevel = 0;
        }
      }
      // After a contact the shot flies straight on, rather than turning back toward its target.
      p->homingTarget = kNoHomingTarget;
      if (p->flags & kProjectilePiercing) {
        MarkPierced(p, i);
      } else {
        EndProjectile(p);
        // The record may now hold another kind, for which the r, h and row flags used in this loop
        // no longer apply.
        break;
      }
    }
  }
}

void LaunchSlashWave(const Vec4& p, const Vec4& d) {
  std::string s = "LaunchSlashWave";
  // The cast cuts toward zero, so 12.9 is noted as 12 and -12.9 as -12.
  for (float v : {p.x, p.y, p.z, d.x, d.y, d.z}) s += " " + std::to_string(static_cast<int>(v));
  NoteStandInCall(s);
}
