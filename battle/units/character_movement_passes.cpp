// The movement tick's passes: moving each character and placing its body, holding it off the
// map's walls, putting it on the ground, and the riders on their mounts.
#include <algorithm>
#include <cmath>

#include "audio/sound_emitters.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_queries.h"
#include "battle/stage/map_movement.h"
#include "battle/stage/terrain_grid.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_movement.h"
#include "battle/units/character_setup.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/random_numbers.h"
#include "effects/catalogue/ground_impacts.h"
#include "render/battle_motion.h"
#include "render/battle_skeletons.h"
#include "render/unit_model_pool.h"

namespace {

constexpr float kHalfTurn = 3.14159265358979f;
constexpr std::uint32_t kEntryStickMove = 0x100;
constexpr std::uint32_t kEntrySnapToGround = 0x40000;
constexpr std::uint32_t kEntryBounce = 0x400;
constexpr std::uint32_t kEntryOtherSide = 0x1000000;  // the mirrored one of a pair of actions

bool IsUsed(const CharacterRecord* c) { return c && c->selfIndex != kFreeCharacterSlot; }
bool IsSpecialTick() { return (g_BattleFlags & BATTLE_DUEL_MASK) != 0; }
bool InEventScene() { return (g_BattleFlags & BATTLE_EVENT_SCENE) != 0; }
bool IsMountRow(int row) { return row == 288 || row == 289; }
bool IsNonPersonRow(int row) { return row >= 288 && row <= 297; }
bool IsGettingOn(int action) {
  return action == 76 || action == 77 || action == 90 || action == 91;
}
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// 0 or 1 for the players' own characters, −1 for the others.
int PlayerOf(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  if (!c || !IsPlayerCharacter(i)) return -1;
  return c->unitTypeRow == GetPlayerUnitTypeRow(0) ? 0 : 1;
}

int RiderOf(int mount) {
  for (int i = 0; i < kFighterCount; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    if (IsUsed(c) && c->mountLink == mount) return i;
  }
  return -1;
}

Vec4 Feet(const CharacterRecord& c) {
  return {c.root.translation[0], c.root.translation[1], c.root.translation[2], 1};
}

}  // namespace

// Yaw gets half a turn, then rows 1 and 2 are negated, which maps the model's y-up offsets into a
// world where up is −y. At yaw 0, feet (1000, −100, 2000) and offset (0, 30, 10) give (1000, −130,
// 2010). Row 3, the position, must not be negated.
Mat4 BuildCharacterWorldMatrix(const float rotation[3], const Vec4& position) {
  const float angles[3] = {rotation[0], rotation[1] + kHalfTurn, rotation[2]};
  const float at[3] = {position.x, position.y, position.z};
  Mat4 m;
  BuildBoneLocalMatrix(&m, at, angles);
  for (int r = 1; r <= 2; ++r)
    for (int k = 0; k < 4; ++k) m.m[r][k] = -m.m[r][k];
  return m;
}

// Sends the motion's root offset through a matrix built on the feet, or on the mount for a seated
// rider, to get the centre. The feet are not changed, so they must be final before the call.
void PlaceCharacterBody(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  SkeletonBone sample{};
  SampleMotionRootTranslation(c->frame, c->motion, &sample);
  Vec4 offset{sample.translation[0], sample.translation[1], sample.translation[2], 1};
  // Only negative frames blend, so the division never meets zero. Model root at 50, sample at 30
  // and frame −2 give 50 − (30 − 50) / −2 = 40; frame −1 gives 30, the sample itself.
  if (c->frame < 0) {
    // Blending in: ease from where the model's root stands now.
    if (const BattleModelSlot* slot = GetCharacterModelSlot(i); slot && slot->bones) {
      const float* s = slot->bones[0].translation;
      offset.x = s[0] - (offset.x - s[0]) / c->frame;
      offset.y = s[1] - (offset.y - s[1]) / c->frame;
      offset.z = s[2] - (offset.z - s[2]) / c->frame;
    }
  }
  const CharacterRecord* mount =
      c->mountLink != kNoMount ? GetCharacterRecord(c->mountLink) : nullptr;
  // The mount has to be placed before its rider, or the rider trails it by a tick. Characters
  // getting on still stand on their own feet and take the path below.
  if (mount && !IsGettingOn(c->action)) {
    for (int k = 0; k < 3; ++k) c->root.rotation[k] = mount->root.rotation[k];
    c->root.local = BuildCharacterWorldMatrix(mount->root.rotation, mount->centre);
    c->root.unchanged = 0;
    c->centre = Vec4Transform(offset, c->root.local);
    return;
  }
  c->root.local = BuildCharacterWorldMatrix(c->root.rotation, Feet(*c));
  c->root.unchanged = 0;
  c->centre = Vec4Transform(offset, c->root.local);
  if (GetCharacterBodyKindOfRow(c->unitTypeRow) == 3) c->centre.y -= 30;
}

void MoveCharacter(int i) {
  if (!GetCharacterRecord(i)) return;
  MoveCharacterFeet(i);
  PlaceCharacterBody(i);
}

// Unlike a person's, a mount's velocity ignores moveSpeed and moveDirection. With neither facing
// nor stick to steer by, the stage current alone can move it.
void MoveMountCharacter(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  const std::uint32_t entry = CharacterEntryFlags(*c);
  Vec4 v{0, 0, 0, 0};
  if (entry & kEntrySteerable) {
    v.x = std::sin(c->root.rotation[1]) * c->speedFactor;
    v.z = std::cos(c->root.rotation[1]) * c->speedFactor;
  } else if ((entry & kEntryStickMove) && c->pad.stickAngle != kNoDirection) {
    v.x = std::sin(c->pad.stickAngle) * c->moveFactor;
    v.z = std::cos(c->pad.stickAngle) * c->moveFactor;
  }
  ApplyStageCurrent(&v, c->groundAttribute, *c);
  // CollideCharactersWithMap sweeps from this point to the new centre, so it must be saved before
  // the body is placed again.
  c->previousCentre = c->centre;
  c->root.translation[0] += v.x;
  c->root.translation[2] += v.z;
  PlaceCharacterBody(i);
}

void MoveCharacters() {
  const bool special = IsSpecialTick();
  // Downward, so that a mount in a higher slot than its rider is placed first.
  for (int i = GetCharacterTableCount() - 1; i >= 0; --i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    if (!IsUsed(c)) continue;
    if (special && IsNonPersonRow(c->unitTypeRow)) continue;
    if (IsMountRow(c->unitTypeRow))
      MoveMountCharacter(i);
    else
      MoveCharacter(i);
  }
}

// Sweeps the body's radius from the previous centre to the new one and adds the horizontal
// correction to feet and centre alike, so that they stay together.
void CollideCharactersWithMap() {
  const bool special = IsSpecialTick();
  for (int i = GetCharacterTableCount() - 1; i >= 0; --i) {
    CharacterRecord* c = GetCharacterRecord(i);
    if (!IsUsed(c)) continue;
    const int kind = GetCharacterBodyKindOfRow(c->unitTypeRow);
    if (kind != 0 && special) continue;
    // A mounted person is held off the walls through its mount, except in actions 79 and 93.
    if (kind == 0 && c->mountLink != kNoMount && c->action != 79 && c->action != 93) continue;
    float radius = 50, lift = 60;
    if (kind == 1) {
      radius = 150;
      lift = 110;
    } else if (kind == 2) {
      radius = 250;
      lift = 250;
    } else if (kind == 3) {
      radius = GetEngineHalfLength(i);
      lift = -30;
    }
    // y grows downward, so a positive lift lowers the probe and this limit keeps it 50 above the
    // ground. A person at −130 over ground −100 would probe at −70; −150 is used.
    const float lowest = c->groundHeight - 50;
    Vec4 probe = c->centre, previous = c->previousCentre;
    probe.y = std::min(probe.y + lift, lowest);
    previous.y = std::min(previous.y + lift, lowest);

    int player = -1;
    if (kind == 0) {
      player = PlayerOf(i);
    } else if (const int rider = RiderOf(i); rider >= 0) {
      player = PlayerOf(rider);
    }
    const bool sliding = player >= 0 || ((kind == 1 || kind == 2) && (GetMountTableFlags(i) & 0xF));
    const int defeated = TestUnitBrainFlag2(i) ? 1 : 0;
    Vec4 resolved;
    // Starts as a plain solid, so a move that leaves it unset raises no icon and is not taken for
    // a ceiling.
    int contact = kBlockedBySolid;
    // The sliding move is the one that tells which of the map's lines stopped the mover; the
    // defeated flag and the body kind go in as the line flag and the mode.
    const int hit = sliding
                        ? MoveWithSlide(previous, probe, radius, defeated, kind, &resolved, &contact)
                        : MoveWithCollision(previous, probe, radius, defeated, kind, &resolved, &contact);
    if (!hit) continue;
    const float dx = resolved.x - probe.x, dz = resolved.z - probe.z;
    c->root.translation[0] += dx;
    c->root.translation[2] += dz;
    c->centre.x += dx;
    c->centre.z += dz;
    // Positive vertical speed is upward. A rising character loses its speed and takes the height
    // correction; a falling one keeps its speed and height.
    if (contact == kBlockedOverhang && c->verticalSpeed > 0) {
      const float dy = resolved.y - probe.y;
      c->verticalSpeed = 0;
      c->root.translation[1] += dy;
      c->centre.y += dy;
    }
    const std::uint32_t entry = CharacterEntryFlags(*c);
    // Speed 16 leaves 2, and the direction turns by half a turn. A fall is cut to 0, while a rise
    // of 6 becomes 3.
    if ((entry & kEntryBounce) && c->moveSpeed >= 14) {
      SetCharacterMotion(0, (entry & kEntryOtherSide) ? 40 : 39, i);
      c->moveSpeed *= 0.125f;
      c->verticalSpeed = c->verticalSpeed < 0 ? 0.0f : c->verticalSpeed * 0.5f;
      c->moveDirection += kHalfTurn;
    }
    if (player >= 0 && contact != kBlockedBySolid && contact != kBlockedOverhang) {
      const int shown = contact == kBlockedByLine2 ? 0 : kind == 1 ? 1 : 2;
      Vec4 at = c->centre;
      at.y -= 100;
      ShowActionIcon(player, shown, at);
    }
  }
}

// Scatters five effects up to 100 from bone 0 on x and z, sized 30 to 40. Without a bone position
// they are left out, yet a player's pad still shakes.
void PlayCharacterLandingImpact(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  Vec4 at;
  if (GetUnitBonePosition(0, i, &at)) {
    for (int k = 0; k < 5; ++k) {
      Vec4 p = at;
      p.x += static_cast<float>(GameRand() % 201 - 100);
      p.z += static_cast<float>(GameRand() % 201 - 100);
      const float size = 30.0f + static_cast<float>(GameRand() % 11);
      SpawnGroundImpactEffect(p, size, c->lightLevel, c->groundAttribute, 0);
    }
  }
  if (IsPlayerCharacter(i)) SetPlayerForceFeedback(i, 0, 0, 15, 255);
}

namespace {

// The landing of an airborne character on ground t.
void Land(int i, CharacterRecord* c, float t) {
  c->heldFrames = 0;
  const std::uint32_t entry = CharacterEntryFlags(*c);
  // These stop falling but keep moveSpeed and their action, so a body already in 43 or 44 does not
  // bounce again.
  if (IsCharacterSpecialModel(i) || c->action == 43 || c->action == 44) {
    c->verticalSpeed = 0;
  } else if (entry & kEntryBounce) {
    const bool other = entry & kEntryOtherSide;
    int action;
    // Both limits are tested before the speeds are overwritten. Speed 14 gives the hard bounce,
    // rising at 7 with 7 left; speed 6 with a fall of −10 gives the soft one, rising at 5 with 4.5
    // left.
    if (c->moveSpeed >= 14 || c->verticalSpeed <= -20) {
      action = other ? 46 : 45;
      c->verticalSpeed = 7;
      c->moveSpeed *= 0.5f;
    } else {
      action = other ? 44 : 43;
      c->verticalSpeed = 5;
      c->moveSpeed *= 0.75f;
    }
    PlayCharacterLandingImpact(i);
    QueueCharacterMotion(c->frame, action, i);
  } else {
    int action;
    if (c->action < kFirstCommandAction)
      action = c->verticalSpeed <= -35 ? 15 : 14;
    else
      action = (CharacterRowFlags(*c) & 0x1) ? 211 : 168;
    // Cleared only after the choice above, which needs the fall speed: −35 already takes the hard
    // landing.
    c->verticalSpeed = 0;
    c->moveSpeed = 0;
    QueueCharacterMotion(c->frame, action, i);
  }
  // The feet are past the ground by now, and a bounce too has to start from the surface.
  c->root.translation[1] = t;
}

// A person on the ground over t: snapped, or off a ledge.
void StandOrFall(int i, CharacterRecord* c, float t) {
  const std::uint32_t entry = CharacterEntryFlags(*c);
  const float feet = c->root.translation[1];
  if (entry & kEntrySnapToGround) {
    // A command action at −180 over ground −100 is 80 up and snaps; at −300 it is 200 up and
    // falls. Basic actions snap from whatever height.
    if (c->action >= kFirstCommandAction && t - feet > 100)
      StartCharacterFall(i);
    else
      c->root.translation[1] = t;
    return;
  }
  // The gap is measured from the centre lowered by the model's height, not from the feet; up to 30
  // still counts as standing.
  if (t - (GetModelParamHeight(c->weaponType) + c->centre.y) > 30) {
    if (TestUnitBrainFlag2(i) || (entry & 0x440u))
      SetCharacterMotion(-4, (entry & kEntryOtherSide) ? 38 : 37, i);
    else
      StartCharacterFall(i);
    return;
  }
  c->root.translation[1] = t;
}

}  // namespace

void UpdateCharactersGround() {
  if (!(g_BattleFlags & BATTLE_STAGE_RUNNING)) return;
  const bool special = IsSpecialTick();
  const bool event = InEventScene();
  for (int i = GetCharacterTableCount() - 1; i >= 0; --i) {
    CharacterRecord* c = GetCharacterRecord(i);
    if (!IsUsed(c)) continue;
    // Read before the skips below, so riders get a fresh word too. The attribute is bits 4 to 7:
    // 0x1b5 gives 0xb.
    c->groundWord = static_cast<std::int32_t>(GetTerrainAttributeAt(c->centre));
    c->groundAttribute = (c->groundWord >> 4) & 0xF;
    const bool person = !IsNonPersonRow(c->unitTypeRow);
    if (!person && special) continue;
    if (person && c->mountLink != kNoMount) {
      if (const CharacterRecord* m = GetCharacterRecord(c->mountLink)) c->groundHeight = m->groundHeight;
      continue;
    }
    Vec4 probe = c->centre;
    probe.y = std::min(c->centre.y, c->groundHeight - 50);
    StageProp* prop = nullptr;
    float t;
    if (g_MenuModelViewActive) {
      c->groundNormal = {0, 1, 0, 1};
      t = c->root.translation[1];
    } else {
      t = QueryGroundBelow(probe, &c->groundNormal, &prop);
      // Zero or more counts as a miss. The second try looks down from far above; if that misses
      // too, the feet's own height stands in, so an airborne character goes on falling instead of
      // landing.
      if (t >= 0 && !event) {
        const Vec4 high{probe.x, -12000, probe.z, probe.w};
        t = QueryModelGround(high, &c->groundNormal, &prop);
      }
      if (t >= 0) t = c->root.translation[1];
    }
    c->groundHeight = t;

    if (CharacterEntryFlags(*c) & kEntryAirborne) {
      if (c->root.translation[1] > t)
        Land(i, c, t);
      else
        UpdateAirborneVerticalSpeed(i);
    } else if (event || !person) {
      // No ledge test here. An engine's centre is set again because PlaceCharacterBody worked from
      // the feet before this change.
      c->root.translation[1] = t;
      if (GetCharacterBodyKindOfRow(c->unitTypeRow) == 3) c->centre.y = t - 30;
    } else {
      StandOrFall(i, c, t);
    }
    if (prop) NotifyStoodObject(prop);
  }
}

// The order matters: separation can press a character into a wall, so the walls come after it, and
// the ground is looked up at the final place. Event scenes skip both; a decided battle skips only
// the separation.
void UpdateUnitAnimationAndListener() {
  MoveCharacters();
  if (!InEventScene()) {
    if (!(g_BattleFlags & BATTLE_ENDING)) SeparateCharacters();
    CollideCharactersWithMap();
  }
  UpdateCharactersGround();
  UpdateSoundListener();
}

// A seated rider copies the mount's feet, turn and ground height. One getting on is put at the
// saddle point, which replaces the feet but leaves the turn alone.
void SyncRiderToMount(int rider) {
  CharacterRecord* r = GetCharacterRecord(rider);
  if (!r || r->mountLink == kNoMount) return;
  CharacterRecord* m = GetCharacterRecord(r->mountLink);
  if (!m) return;
  if (InEventScene() || (CharacterEntryFlags(*r) & kEntryMounted)) {
    for (int k = 0; k < 3; ++k) {
      r->root.translation[k] = m->root.translation[k];
      r->root.rotation[k] = m->root.rotation[k];
    }
    r->groundHeight = m->groundHeight;
  }
  if (IsGettingOn(r->action)) {
    Vec4 saddle;
    GetMountSaddleOffset(r->mountLink, &saddle);
    if (r->action == 77 || r->action == 91) saddle.x = -saddle.x;
    saddle.w = 1;
    const Vec4 at = Vec4Transform(saddle, m->worldMatrices[Parity() ^ 1]);
    r->root.translation[0] = at.x;
    r->root.translation[1] = at.y;
    r->root.translation[2] = at.z;
    r->groundHeight = m->groundHeight;
  }
}

void SyncRidersToMounts() {
  if (g_BattleFlags & BATTLE_ENDING) return;
  const bool special = IsSpecialTick();
  const bool event = InEventScene();
  const int n = GetCharacterTableCount();
  for (int i = 0; i < n; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    if (!IsUsed(c)) continue;
    if (special && IsNonPersonRow(c->unitTypeRow)) continue;
    if (!IsNonPersonRow(c->unitTypeRow) && c->mountLink != kNoMount) SyncRiderToMount(i);
    if (!event) QueueUnitIfVisible(i);
  }
}
