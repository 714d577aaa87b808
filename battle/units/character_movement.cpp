/*
 * Works out how far characters move in a tick and keeps their bodies from overlapping.
 * MoveCharacterFeet builds a horizontal velocity from the record, passes it through the stage
 * current and the slope, and shifts the root; the vertical speed is updated separately. It also
 * stores the old centre, which StartCharacterFall later compares with the new one, so the centre
 * has to be placed between the two. SeparateCharacters then uses body kinds and engine shapes to
 * decide who gives way and how far. A file-scope initialiser hands SyncRidersToMounts to
 * SetRiderSync at start-up.
 */
#include "battle/units/character_movement.h"

#include <algorithm>
#include <cmath>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/stage/gimmick_state.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/units/character_motion.h"
#include "core/angles.h"
#include "render/character_models.h"

namespace {

constexpr float kHalfTurn = 3.14159265358979f;
constexpr int kFirstEngineRow = 290;

// An oval seen from above: half-length along the facing, half-width across it, its middle moved
// `forward` along the facing. verticalReach is the height difference up to which it still pushes.
struct EngineShape {
  float halfLength, halfWidth, forward, verticalReach;
};
// Indexed by row − 290, so the order must follow rows 290..297.
constexpr EngineShape kEngineShapes[8] = {
    {420, 340, 20, 800}, {460, 460, 0, 1000}, {320, 250, 0, 400}, {350, 250, 0, 800},
    {280, 220, 0, 400},  {150, 90, 0, 200},   {250, 360, 0, 400}, {250, 220, 30, 500},
};

// The body kind test also guards the index: kind 3 means rows 290..297, hence 0..7.
const EngineShape* EngineShapeOf(const CharacterRecord* c) {
  if (!c || GetCharacterBodyKindOfRow(c->unitTypeRow) != 3) return nullptr;
  return &kEngineShapes[c->unitTypeRow - kFirstEngineRow];
}
const EngineShape* EngineShapeOf(int i) { return EngineShapeOf(GetCharacterRecord(i)); }

// Duel ticks move only persons.
bool IsSpecialTick() { return (g_BattleFlags & BATTLE_DUEL_MASK) != 0; }

bool IsUsed(const CharacterRecord* c) { return c && c->selfIndex != kFreeCharacterSlot; }

// Free slots are skipped, so a link left in one does not count as a rider.
bool HasRider(int mount) {
  for (int i = 0; i < kCharacterSlots; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    if (IsUsed(c) && c->mountLink == mount) return true;
  }
  return false;
}

}  // namespace

// The order of the kinds matters: SeparateCharacters compares them, and a character gives way only
// to its own kind or a higher one.
int GetCharacterBodyKindOfRow(int row) {
  if (row == 288) return 1;
  if (row == 289) return 2;
  if (row >= 290 && row <= 297) return 3;
  return 0;
}

// A missing record answers 0, the same as a person.
int GetCharacterBodyKind(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  return c ? GetCharacterBodyKindOfRow(c->unitTypeRow) : 0;
}

float GetEngineRadius(int i, float angle) {
  const CharacterRecord* c = GetCharacterRecord(i);
  return c ? GetEngineRadius(*c, angle) : 0;
}
// For row 290 (420, 340, forward 20) the reach is 440 ahead, 400 behind and about 341 to the side.
float GetEngineRadius(const CharacterRecord& c, float angle) {
  const EngineShape* s = EngineShapeOf(&c);
  if (!s) return 0;
  const float a = WrapToHalfTurn(angle);
  const float across = std::sin(a) * s->halfWidth;
  const float along = std::cos(a) * s->halfLength + s->forward;
  return std::sqrt(across * across + along * along);
}

float GetEngineVerticalReach(int i) {
  const EngineShape* s = EngineShapeOf(i);
  return s ? s->verticalReach : 0;
}
float GetEngineVerticalReach(const CharacterRecord& c) {
  const EngineShape* s = EngineShapeOf(&c);
  return s ? s->verticalReach : 0;
}

void ApplyStageCurrent(Vec4* v, int attribute, const CharacterRecord& c) {
  if (g_BattleFlags & (BATTLE_ENDING | BATTLE_END_PROCESSING)) return;
  const int map = GetCurrentMapId();
  // The stage gimmick is switch A of the gimmick state. The currents' constants are the stages' own, kept as they stand.
  if (attribute == 7 && map == 12 && IsGimmickSwitchA()) {
    // The two parts meet at x 47500, where 7500 × 0.0032 = 24; from there the push fades to 0 at
    // 55000.
    v->x += c.centre.x < 47500 ? 24.0f : (55000 - c.centre.x) * 0.0032f;
  } else if (attribute == 8 && map == 15 && IsGimmickSwitchA()) {
    // Moving with the current gains 8 a tick and moving against it is halved: −10 becomes −5. The
    // next branch is the same toward −z.
    v->z = v->z >= 0 ? v->z + 8 : v->z * 0.5f;
  } else if (attribute == 9 && map == 17 && IsGimmickSwitchA()) {
    v->z = v->z > 0 ? v->z * 0.5f : v->z - 8;
  } else if (attribute == 11 && (map == 28 || map == 30) && !IsStageWaterRaised() &&
             c.centre.y >= -5140) {
    // Again continuous: at z 44500 the slope gives 24000 × 0.001 = 24, falling to 0 at 20500.
    // Since y grows downward, the height test leaves out bodies above −5140.
    v->z -= c.centre.z > 44500 ? 24.0f : (c.centre.z - 20500) * 0.001f;
  }
}

// On a steep slope the velocity is replaced, not added to, so steering and current are lost. Below
// that it shrinks with the tilt: a normal of (0.6, 0.8, 0) gives 1 − 0.5 × 0.75 = 0.625. A zero
// normal leaves it unchanged.
void ShapeVelocityBySlope(Vec4* v, const Vec4& n) {
  const float m = std::sqrt(n.x * n.x + n.z * n.z);
  const float ny = std::fabs(n.y);
  if (m > ny) {
    v->x = 4 * n.x / m;
    v->z = 4 * n.z / m;
  } else if (n.y != 0) {
    const float k = 1 - 0.5f * m / ny;
    v->x *= k;
    v->z *= k;
  }
}

float ApplyGravity(float verticalSpeed, bool halved) {
  const float v = verticalSpeed - (halved ? 0.5f : 1.0f);
  return v < -100 ? -100.0f : v;
}

Vec4 MoveCharacterFeet(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  Vec4 v{0, 0, 0, 0};
  if (!c) return v;
  if (c->moveDirection != kNoDirection) {
    v.x = std::sin(c->moveDirection) * c->moveSpeed;
    v.z = std::cos(c->moveDirection) * c->moveSpeed;
  }
  const std::uint32_t entry = CharacterEntryFlags(*c);
  const bool airborne = entry & 0x20u;
  if (airborne) {
    c->root.translation[1] -= c->verticalSpeed;
  } else {
    // Halved after the velocity was taken, so a speed of 8 moves 8 this tick, then 4, then 2.
    c->moveSpeed *= 0.5f;
    if (c->action < 150) {
      const bool stick = c->pad.stickAngle != kNoDirection;
      float along = 0, angle = 0;
      // At most one steering source applies, and 0x80 goes before the stick. With none, `along`
      // stays 0 and nothing is added.
      if (entry & 0x80u) {
        along = (c->status & 0x20u) ? 20.0f : c->speedFactor;  // power-up 2
        angle = c->root.rotation[1];
      } else if (stick && (entry & 0x100u)) {
        along = c->moveFactor;
        angle = c->pad.stickAngle;
      } else if (stick && (entry & 0x200000u)) {
        along = 2;
        angle = c->pad.stickAngle;
      }
      v.x += std::sin(angle) * along;
      v.z += std::cos(angle) * along;
    }
  }
  // The current comes before the slope so that the slope damps or replaces it too; in the air it
  // acts in full.
  ApplyStageCurrent(&v, c->groundAttribute, *c);
  if (!airborne) ShapeVelocityBySlope(&v, c->groundNormal);
  // A walk an event scene set: its speed a tick along its heading until the distance is done,
  // whatever the ground, so the scene's figure ends where its script put it.
  if (c->walkDistance > 0 && c->walkSpeed > 0) {
    // The last step is cut to what is left: distance 10 at speed 4 goes 4, 4, 2.
    const float step = std::min(c->walkSpeed, c->walkDistance);
    v.x += std::sin(c->walkHeading) * step;
    v.z += std::cos(c->walkHeading) * step;
    c->walkDistance -= step;
  }
  c->previousCentre = c->centre;
  c->root.translation[0] += v.x;
  c->root.translation[2] += v.z;
  return v;
}

void UpdateAirborneVerticalSpeed(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  const std::uint32_t row = CharacterRowFlags(*c);
  // Both bits are needed, and only for command actions. The rise is 15 a tick up to frame 8, slows
  // by 1 a tick up to frame 20, then holds still.
  if (c->action >= 150 && (row & 0x41u) == 0x41u) {
    c->moveSpeed = 0;
    if (c->frame < 8) c->verticalSpeed = 15;
    else if (c->frame < 20) c->verticalSpeed -= 1;
    else c->verticalSpeed = 0;
  } else if (c->action == 210) {
    // This equals 1.1 × v − 3, so from rest the speed goes to −3, then −6.3: the fall quickens
    // each tick until the limit below.
    c->verticalSpeed -= 3 - 0.1f * c->verticalSpeed;
  } else {
    // ApplyGravity keeps the limit itself, hence the early return past the clamp that serves the
    // other branches.
    c->verticalSpeed = ApplyGravity(c->verticalSpeed,
                                    (CharacterEntryFlags(*c) & 0x400u) || (row & 0x40u));
    return;
  }
  if (c->verticalSpeed < -100) c->verticalSpeed = -100;
}

// Under 1 unit the measured direction means little, so the facing is used. The speed is held to
// 4..12: a move of 0.5 gives 4, one of 20 gives 12.
void StartCharacterFall(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  const float dx = c->centre.x - c->previousCentre.x;
  const float dz = c->centre.z - c->previousCentre.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  c->moveDirection = d < 1 ? c->root.rotation[1] : std::atan2(dx, dz);
  c->moveSpeed = d < 4 ? 4.0f : d > 12 ? 12.0f : d;
  // Queueing at the current frame ends the running motion there instead of playing it out.
  QueueCharacterMotion(c->frame, 13, i);
}

void SeparateCharacters() {
  const bool special = IsSpecialTick();
  for (int pi = kCharacterSlots - 1; pi >= 0; --pi) {
    CharacterRecord* p = GetCharacterRecord(pi);
    // Entry flag 0x200 only keeps p from being moved; such a character still pushes others, as the
    // inner loop does not test it.
    if (!IsUsed(p) || p->viewBits == 0 || (CharacterEntryFlags(*p) & 0x200u)) continue;
    const int a = GetCharacterBodyKindOfRow(p->unitTypeRow);
    if (special) {
      if (a != 0) continue;
    }
    if (a == 0 && (p->mountLink != kNoMount || p->action == 109 || p->action == 110)) continue;
    // A ridden horse stays put, while a ridden elephant can still be pushed.
    if (!special && a == 1 && HasRider(pi)) continue;
    Vec4 probe = p->centre;
    // Mounts and engines are measured from 30 above their ground height, not from the body centre.
    if (a != 0) probe.y = p->groundHeight - 30;
    const bool pPlayer = IsPlayerCharacter(pi);
    for (int qi = kCharacterSlots - 1; qi >= 0; --qi) {
      if (qi == pi) continue;
      const CharacterRecord* q = GetCharacterRecord(qi);
      if (!IsUsed(q) || q->viewBits == 0) continue;
      const int k = GetCharacterBodyKindOfRow(q->unitTypeRow);
      if (k < a) continue;
      if (k == 0) {
        // Mounted persons are no obstacle, and a player is not pushed by persons who are not
        // players.
        if (q->mountLink != kNoMount || (pPlayer && !IsPlayerCharacter(qi))) continue;
      } else if (p->action == 79 || p->action == 93) {
        continue;
      }
      const float dx = probe.x - q->centre.x, dz = probe.z - q->centre.z;
      const float theta = std::atan2(dx, dz);
      // theta points from q to p, so p's side toward q lies half a turn round; subtracting the
      // facing makes it relative to the engine.
      const float g = a == 3 ? GetEngineRadius(pi, theta + kHalfTurn - p->root.rotation[1])
                      : a != 0 ? GetMountBodyRadius(pi, theta)
                               : 50.0f;
      float h = 50, l = 160, qy = q->centre.y;
      if (k == 3) {
        h = GetEngineRadius(qi, theta - q->root.rotation[1]);
        l = GetEngineVerticalReach(qi);
      } else if (k != 0) {
        h = GetMountBodyRadius(qi, theta);
        l = k == 1 ? 160.0f : 300.0f;
        qy = q->groundHeight - 30;
      }
      const float reach = g + h;
      const float dist = std::sqrt(dx * dx + dz * dz);
      if (std::fabs(dx) > reach || std::fabs(dz) > reach || dist >= reach ||
          std::fabs(probe.y - qy) > l)
        continue;
      // With both centres at one spot there is no direction, so p goes the full reach along +x and
      // the division by zero is avoided.
      float mx = reach, mz = 0;
      if (dist > 0) {
        // Only the overlap is moved: reach 100 at distance 60 pushes p 40 away from q.
        mx = (reach - dist) * dx / dist;
        mz = (reach - dist) * dz / dist;
      }
      p->root.translation[0] += mx;
      p->root.translation[2] += mz;
      // The centre moves with the root so that characters handled later in this pass measure from
      // the new place and do not push the same overlap again.
      p->centre.x += mx;
      p->centre.z += mz;
      break;  // only the first overlap moves p this tick, as the game does
    }
  }
}

float GetEngineHalfLength(int i) {
  const EngineShape* s = EngineShapeOf(i);
  return s ? s->halfLength : 0;
}

namespace {

// The pose pass sets the riders on their mounts first.
[[maybe_unused]] const bool g_riderSyncSet = (SetRiderSync(SyncRidersToMounts), true);

}  // namespace
