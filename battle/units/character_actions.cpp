/*
 * Picks what a character does next from its pad, its current action's entry flags and its command
 * table, and writes the choice into the character record. The step function turns the stick into a
 * world angle, hands input to a mount, then tries in order a guard break-out, the command rows,
 * the bow aim and the basic action rules; a stage that acts keeps the later ones from running in
 * that tick. Steering for command actions comes last, because it depends on the action in force by
 * then. The stages talk through the record alone: queuedAction, endFrame, turnTarget, turnFrames
 * and the valdo gauge.
 */
#include "battle/units/character_actions.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_events.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_setup.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "effects/catalogue/action_effects.h"
#include "render/model_roster.h"
#include "render/weapon_set.h"

namespace {

constexpr float kFullTurn = 2 * kPi;
constexpr float kTurnStep = 0.17453294f;        // 10 degrees a tick
constexpr float kEngineTurnStep = 0.017453294f;  // 1 degree
constexpr float kAimStep = 0.03490659f;          // 2 degrees
constexpr float kAimLimit = 0.5235988f;          // 30 degrees
constexpr float kBowTurnThreshold = 0.008726647f;
constexpr float kFramesPerRadian = 11.459155f;  // one frame per 5 degrees
constexpr std::uint32_t kFollowUpTargetBusy = 0x8000420;
constexpr std::uint32_t kItemGetUpBoost = 0x02000000;
constexpr std::uint32_t kItemLowLifeValdo = 0x08000000;
constexpr std::uint32_t kItemMashGuard = 0x10000000;

// std::remainder gives a value from -pi to pi; folding the lower end up makes the range (-pi, pi],
// so half a turn has one form. Example: 3.5 becomes about -2.78.
float Normalise(float a) {
  a = std::remainder(a, kFullTurn);
  return a <= -kPi ? a + kFullTurn : a;
}

int Index(const CharacterRecord& c) { return c.selfIndex; }
// The command word holds a button twice: Held looks 12 bits above the place Pressed looks. Held(c,
// 0x40) therefore tests 0x40000, and both take the same unshifted constants.
bool Pressed(const CharacterRecord& c, std::uint32_t bits) { return (c.pad.commandWord & bits) != 0; }
bool Held(const CharacterRecord& c, std::uint32_t bits) {
  return (c.pad.commandWord & (bits << 12)) != 0;
}
bool HasStick(const CharacterRecord& c) { return c.pad.stickAngle != kNoDirection; }
float Facing(const CharacterRecord& c) { return c.root.rotation[1]; }
// Meaningful only with the stick tilted: kNoDirection would be treated as an angle here, so
// callers test HasStick first.
float Rel(const CharacterRecord& c) { return Normalise(c.pad.stickAngle - Facing(c)); }
bool SpecialTick() { return (g_BattleFlags & BATTLE_DUEL_MASK) != 0; }

// Returns 0 or 1 for a player's unit, -1 for others. If both players had the same row, player 0
// would win.
int PlayerOf(const CharacterRecord& c) {
  if (c.unitTypeRow == GetPlayerUnitTypeRow(0)) return 0;
  return c.unitTypeRow == GetPlayerUnitTypeRow(1) ? 1 : -1;
}

// The rider's mount, null without one (a mounted entry may come without a mount).
CharacterRecord* MountOf(const CharacterRecord& c) {
  if (c.mountLink == kNoMount) return nullptr;
  return GetCharacterRecord(c.mountLink);
}

bool MountedEntry(const CharacterRecord& c) { return CharacterEntryFlags(c) & kEntryMounted; }

// Direction from a to b in the facing's convention (x along sin, z along cos).
float DirectionTo(const Vec4& a, const Vec4& b) { return std::atan2(b.x - a.x, b.z - a.z); }

int FrameCount(const CharacterRecord& c) { return GetCharacterMotionFrameCount(c.motion); }
// True on the tick whose next advance reaches the motion's length: with 40 frames at speed 1, at
// frame 39. The comparison is exact, so the frame must land on that value.
bool AtLastFrame(const CharacterRecord& c) { return c.frame == FrameCount(c) - c.speed; }

// The range check matters to CheckCharacterCommands, which passes queuedAction -
// kFirstCommandAction; for a basic action that is negative and yields null.
const std::uint8_t* RowAt(const CharacterRecord& c, int n) {
  if (!c.commandTable || n < 0 || n >= c.commandCount) return nullptr;
  return c.commandTable + n * kCommandRowBytes;
}

// The mask is tested against byte 28 of a command row. 7 matches whichever of the low three bits a
// row sets; 0 makes CheckCharacterCommands leave before scanning.
int RoleMask(const CharacterRecord& c) {
  const int modelClass = GetModelKindRow(c.modelId).modelClass;
  if (modelClass == 3) return 0;
  if (modelClass != 2) return 7;
  const int leaderClass = GetCharacterLeaderClass(Index(c));
  if (leaderClass == 5) return 4;
  return leaderClass <= 4 ? 2 : 1;
}

int WeaponClass(const CharacterRecord& c) {
  const std::uint8_t* w = GetWeaponRow(c.appearanceId);
  return w ? w[2] : 0;
}

void SetValdoToSevenTenths(CharacterRecord& c) {
  // Multiplying before dividing keeps the integer result close: a maximum of 125 gives 87, not the
  // 84 that 125 / 10 * 7 would.
  SetCharacterValdo(Index(c), c.valdoMax * 7 / 10);
}

void PlayerForceFeedback(const CharacterRecord& c) {
  SetPlayerForceFeedback(Index(c), 60, 1, 40, 255);
}

// v x rotation about x by pitch (positive raises the aim; y points down), then about y by yaw.
Vec4 TurnByAim(float x, float y, float z, float pitch, float yaw) {
  // Example: (0, 0, 100) with pitch 30 degrees and yaw 0 becomes about (0, -50, 86.6), which is up
  // and forward as y points down. Pitch has to come first, since the yaw turn would otherwise move
  // the axis it tilts about.
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const float y1 = y * cp - z * sp;
  const float z1 = y * sp + z * cp;
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  return {x * cy + z1 * sy, y1, -x * sy + z1 * cy, 0};
}

Vec4 AtCentre(const CharacterRecord& c, const Vec4& offset) {
  return {c.centre.x + offset.x, c.centre.y + offset.y, c.centre.z + offset.z, c.centre.w};
}

// Starts v from the current frame (from the end of a jump, at frame −vertical speed).
bool StartAction(CharacterRecord& c, int v, float start) {
  if (c.action == 11)
    SetCharacterMotion(start, v, Index(c));
  else
    QueueCharacterMotion(start, v, Index(c));
  return true;
}

bool AirborneFirstPart(CharacterRecord& c, std::uint32_t entry, int* v) {
  // Recovery needs the upward speed to be spent. It gives a fresh lift of 20, and a tilted stick
  // also sets the drift, replacing the old one.
  if ((entry & kEntryAirRecovery) && c.verticalSpeed <= 0 && Pressed(c, kCommandGuard)) {
    c.verticalSpeed = 20;
    if (HasStick(c)) {
      c.moveSpeed = 8;
      c.moveDirection = c.pad.stickAngle;
    }
    *v = 61;
    return true;
  }
  if (!(entry & kEntryNoAirSteer) && HasStick(c)) {
    // The stick adds a 0.2 push to the current horizontal velocity, so flight bends gradually. A
    // missing direction counts as standing still, which keeps the sentinel out of sin and cos.
    // Moving at 8 with the stick at a right angle gives about 8.002, turned by 0.025 radians; the
    // speed is capped at 12.
    const float d = c.moveDirection == kNoDirection ? 0.0f : c.moveDirection;
    const float speed = c.moveDirection == kNoDirection ? 0.0f : c.moveSpeed;
    const float x = std::sin(d) * speed + 0.2f * std::sin(c.pad.stickAngle);
    const float z = std::cos(d) * speed + 0.2f * std::cos(c.pad.stickAngle);
    c.moveDirection = std::atan2(x, z);
    c.moveSpeed = std::min(std::sqrt(x * x + z * z), 12.0f);
  }
  return false;
}

int BowShot(CharacterRecord& c, std::uint32_t entry) {
  if (!(entry & kEntryBowStance) || (entry & kEntryMounted)) return kNoAction;
  if (!Pressed(c, kCommandAttack | kCommandCharge | kCommandValdo)) return kNoAction;
  const int p = PlayerOf(c);
  // An empty quiver blocks players alone, and not in a special tick; other units have no arrow
  // count here.
  if (p >= 0 && !SpecialTick() && GetPlayerArrows(p) == 0) return kNoAction;
  if (Pressed(c, kCommandAttack)) return 71;
  Vec4 muzzle;
  GetBowMuzzlePoint(c, &muzzle);
  if (Pressed(c, kCommandCharge)) {
    if (p >= 0) {
      SpawnChargeShotEffect(muzzle);
      PlayCharacterSe(Index(c), 21);
    }
    return 72;
  }
  // Attack and charge have returned by now, so this press is the valdo button. The gauge must be
  // full and is cut to seven tenths at once; action 73 then goes on while at least 16 units
  // remain.
  if (!IsCharacterValdoFull(Index(c))) return kNoAction;
  SetValdoToSevenTenths(c);
  if (p >= 0) {
    StopSoundBankGroup(p == 1 ? 13 : 2);
    PlayCharacterSe(Index(c), 22);
    PlayerForceFeedback(c);
    SpawnValdoShotEffect(muzzle, GetCharacterGroupColour(Index(c)));
  }
  return 73;
}

int GroundFirstPart(CharacterRecord& c, std::uint32_t entry) {
  // The order decides who gets a shared button. Mounting and jumping both answer to kCommandJump,
  // so mounting is asked first and a press beside a free mount does not become a jump. These calls
  // change the record when they succeed, hence the stop at the first result.
  int v = TryValdoCharge(c);
  if (v == kNoAction) v = TryMountOrDismount(c);
  if (v == kNoAction) v = TryCharacterJump(c);
  if (v != kNoAction) return v;
  const bool mounted = entry & kEntryMounted;
  if (Held(c, kCommandGuard) && (entry & kEntryGuardReady)) {
    v = mounted ? 85 : 6;
  } else if (entry & kEntrySteerable) {
    if (HasStick(c)) {
      // Turns the body toward the stick by at most 10 degrees a tick, or 1 degree for unit rows
      // 288 to 297. A 25 degree difference takes three ticks: 10, 10 and 5.
      const float step = (c.unitTypeRow >= 288 && c.unitTypeRow <= 297) ? kEngineTurnStep : kTurnStep;
      const float d = std::clamp(Rel(c), -step, step);
      c.root.rotation[1] = Normalise(Facing(c) + d);
    } else {
      v = mounted ? 78 : 0;
    }
  } else if ((entry & kEntryBowRaisable) && !mounted) {
    const bool raised = entry & kEntryBowRaised;
    if (raised && !Held(c, kCommandBow)) {
      v = 66;
    } else if (!raised && Held(c, kCommandBow)) {
      // Aim starts level and along the body, so an angle left from an earlier use of the bow does
      // not swing it round.
      c.aimPitch = c.appliedPitch = 0;
      c.aimYaw = c.appliedYaw = Facing(c);
      v = 64;
    }
  }
  if (v == kNoAction) v = BowShot(c, entry);
  return v;
}

// Actions 47 and 48: getting up.
int GetUp(CharacterRecord& c) {
  const int i = Index(c);
  if (IsBrainDefeated(GetCharacterBrain(i))) return kNoAction;
  const bool input = Pressed(c, 0x3f) || HasStick(c);
  // Three ways up: 300 held frames without input, 30 with input, or 10 with input and a mash count
  // of 10.
  const bool up = c.heldFrames >= 300 ||
                  (input && (c.heldFrames >= 30 || (c.heldFrames >= 10 && c.mashCount >= 10)));
  if (!up) return kNoAction;
  if (IsCharacterLifeLow(i) && (c.itemEffectFlags & kItemGetUpBoost) &&
      !(c.status & kStatusBuff0)) {
    ApplyFieldItem(17, i);
    SpawnGetUpEffect(i);
  }
  return c.action == 47 ? 122 : 124;
}

int MashContest(CharacterRecord& c) {
  // The last frame is judged before the target's state, so a finished contest is decided by the
  // counts. A tie loses: 12 against 12 gives 111 and empties the gauge. A target with
  // kItemMashGuard cannot be beaten on count, but leaving action 109 early still hands over the
  // win.
  CharacterRecord* t = c.target;
  if (AtLastFrame(c)) {
    // Without a target the contest ends as won, as when the target left it.
    int v = 110;
    if (t && !(c.mashCount > t->mashCount && !(t->itemEffectFlags & kItemMashGuard))) {
      v = 111;
      c.valdo = 0;
    }
    c.target = nullptr;
    return v;
  }
  if (!t || t->action != 109) {
    c.target = nullptr;
    return 110;
  }
  if (Pressed(c, kCommandAttack)) ++c.mashCount;
  return kNoAction;
}

int ValdoCharging(CharacterRecord& c) {
  const int i = Index(c);
  // TryValdoCharge zeroes the tick count on entry. The first 30 ticks add nothing; from the 31st
  // the gauge gains 4 a tick. Releasing the button or a full gauge leads back to idle, 78 when
  // mounted and 0 on foot.
  if (Held(c, kCommandValdo) && !IsCharacterValdoFull(i)) {
    ++c.valdoChargeTicks;
    if (c.valdoChargeTicks > 30 && AddCharacterValdo(i, 4)) {
      SpawnValdoFullEffect(i);
      const int p = PlayerOf(c);
      if (p >= 0) {
        PlayValdoFullSound(p, &c.centre);
        PlayerForceFeedback(c);
      }
    }
    return kNoAction;
  }
  return MountedEntry(c) ? 78 : 0;
}

void PlaceAtTarget(CharacterRecord& c) {
  // Runs while the frame truncates to 0. The character is put 120 units from the target on the
  // line already between them, with its height unchanged.
  const CharacterRecord* t = c.target;
  if (!t || static_cast<int>(c.frame) != 0) return;
  const Vec4 feet{t->root.translation[0], t->root.translation[1], t->root.translation[2], 1};
  const Vec4 self{c.root.translation[0], c.root.translation[1], c.root.translation[2], 1};
  const float d = DirectionTo(feet, self);
  c.root.translation[0] = feet.x + 120.0f * std::sin(d);
  c.root.translation[2] = feet.z + 120.0f * std::cos(d);
  // d points away from the target. The character keeps whichever of the two facings along the line
  // is nearer its own, and the pending turn is cancelled so that it cannot pull the body off the
  // line.
  float facing = d;
  if (std::fabs(Normalise(Facing(c) - d)) > kPi / 2) facing = Normalise(d + kPi);
  c.root.rotation[1] = facing;
  c.turnTarget = facing;
  c.turnFrames = 0;
}

int PerActionRule(CharacterRecord& c, float* start) {
  const int i = Index(c);
  const int a = c.action;
  const bool stick = HasStick(c);
  // Picks one of four consecutive ids by stick direction: with base 7 and the stick behind, 8, or
  // 113 while 0x40 is held. An unchanged id returns kNoAction so the motion runs on instead of
  // restarting, yet moveDirection still follows the stick.
  const auto walk = [&](int base, int none) {
    if (!stick) return none;
    const int v = (Held(c, 0x40) ? 112 : base) + DirectionBucket(Rel(c));
    c.moveDirection = c.pad.stickAngle;
    return v == a ? kNoAction : v;
  };
  switch (a) {
    case 0: case 134: case 135: case 136:
      if (!stick) return kNoAction;
      c.turnTarget = c.pad.stickAngle;
      c.turnFrames = 3;
      return 1 + DirectionBucket(Rel(c));
    case 1: case 2: case 3: case 4:
      return stick ? kNoAction : 0;
    case 6:
      if (!Held(c, kCommandGuard)) return 0;
      if (!stick) return kNoAction;
      return (Held(c, 0x40) ? 112 : 7) + DirectionBucket(Rel(c));
    case 7: case 8: case 9: case 10: case 112: case 113: case 114: case 115:
      if (!Held(c, kCommandGuard)) return 0;
      return walk(7, 6);
    case 11:
      // TryCharacterJump launches at jumpFactor. One unit below that, a held jump button restores
      // the launch speed.
      if (c.verticalSpeed == c.jumpFactor - 1 && Held(c, kCommandJump)) c.verticalSpeed = c.jumpFactor;
      if (!AtLastFrame(c) || !c.actionEntry) return kNoAction;
      *start = -c.verticalSpeed;
      return c.actionEntry[8];
    case 17: case 18:
      if (!(c.status & kStatusTimed)) return kNoAction;
      if (c.frame < 5) {
        // A blend-in starts below frame 0: the slow-down counts from frame 0, else the clock
        // would stop or run backwards.
        c.speed = 1.0f / (std::max(c.frame, 0.0f) + 1);
      } else if (static_cast<int>(c.frame) == 5) {
        // Before this the speed falls as 1 / (frame + 1): 1 at frame 0, 0.5 at frame 1. Here
        // normal speed returns with a 180 frame hold, and stepping past frame 5 keeps this branch
        // from starting the hold again.
        c.holdFrames = 180;
        c.speed = 1.0f;
        c.frame += 1;
        c.statusTimer = 180;
        PlayCharacterSe(i, 43);
      }
      return kNoAction;
    case 43: case 44:
      if (AtLastFrame(c)) c.heldFrames = 0;
      return kNoAction;
    case 47: case 48:
      return GetUp(c);
    case 51:
      // The held state lasts at most 15300 ticks (over four minutes), as the game has it.
      return (c.heldFrames >= 15300 || c.mashCount >= 10) ? 52 : kNoAction;
    case 65: case 67: case 68: case 69: case 70: {
      int v = 65;
      if (Held(c, kCommandGuard) && stick) {
        v = 67 + DirectionBucket(Rel(c));
        c.moveDirection = c.pad.stickAngle;
      }
      return v == a ? kNoAction : v;
    }
    case 71: case 72:
      if (static_cast<int>(c.frame) == 0) FireCharacterShot(c);
      return kNoAction;
    case 73: {
      const int p = PlayerOf(c);
      // Worked out before the shot below takes an arrow. A player with 2 arrows outside a special
      // tick fires at frame 0 and drops to 1, and the next run of this rule picks 74. A gauge
      // under 16 divides to 0 and ends the action too.
      const bool more = c.valdo / 16 > 0 && Held(c, kCommandValdo) &&
                        (SpecialTick() || p < 0 || GetPlayerArrows(p) > 1);
      const bool first = static_cast<int>(c.frame) == 0;
      if (more && first) c.speed = 2.5f;
      if (first) FireCharacterShot(c);
      return more ? kNoAction : 74;
    }
    case 78: case 92: {
      CharacterRecord* m = MountOf(c);
      if (!m || !MountedEntry(c) || !stick || !(CharacterEntryFlags(*m) & kEntryMountSteerable))
        return kNoAction;
      // The turn is given to the mount's record, not the rider's; the rider merely changes to
      // action 84.
      m->turnTarget = c.pad.stickAngle;
      m->turnFrames = 3;
      return 84;
    }
    case 79: case 93:
      if (!AtLastFrame(c)) return kNoAction;
      // Queues the landing action directly and returns kNoAction, so StartAction does not queue
      // another one at the current frame. The rider leaves diagonally backward, 135 degrees from
      // its facing.
      c.queuedAction = c.actionEntry ? c.actionEntry[8] : 0;
      // A jump-off without a mount leaves the vehicles alone.
      if (c.mountLink != kNoMount) DismountUnit(i);
      c.moveSpeed = 8;
      c.verticalSpeed = -4;
      c.moveDirection = Normalise(Facing(c) - 3 * kPi / 4);
      return kNoAction;
    case 80: case 81: case 82: case 83:
      return stick ? kNoAction : 78;
    case 94: case 95: case 96: case 97:
      return stick ? kNoAction : 92;
    case 85: case 99:
      if (!Held(c, kCommandGuard)) return 78;
      return stick ? 86 : kNoAction;
    case 86: case 100:
      if (!stick) return 85;
      return Held(c, kCommandGuard) ? kNoAction : 78;
    case 109:
      return MashContest(c);
    case 120: case 121: case 126:
      return ValdoCharging(c);
    case 139: case 140:
      PlaceAtTarget(c);
      return kNoAction;
    case 212: case 213:
      c.status |= kStatusAction212;
      return kNoAction;
    default:
      return kNoAction;
  }
}

// The steering window of a command action: the turn toward the target or the stick.
void SteerCommandAction(CharacterRecord& c) {
  const std::uint8_t* row = c.commandRow;
  if (!row) {
    c.turnFrames = 0;
    return;
  }
  const std::uint32_t flags = ReadLe32(row + 4);
  const bool homing = (flags & kRowChargeOrAirDrop) && (flags & kRowWeaponClass5);
  if (homing && c.target) {
    c.turnTarget = DirectionTo(c.centre, c.target->centre);
    // The turn is spread over the frames left until row byte 9, the same frame at which
    // CheckCharacterCommands lets the next command in. With byte 9 at 20 and the frame at 8, that
    // is 12 frames.
    c.turnFrames = row[9] - c.frame;
    return;
  }
  // A homing row without a target steers like any other row.
  if (c.frame <= row[13]) {
    // Up to frame row[13], valdo rows follow the stick. Other rows hold the starting facing when
    // the target is nearer than 250; farther off they keep the turn target or follow the stick.
    float target;
    if (flags & kRowValdoMask)
      target = c.pad.stickAngle;
    else if (c.targetDistance < 250)
      target = c.startFacing;
    else
      target = (flags & kRowKeepFacing) ? c.turnTarget : c.pad.stickAngle;
    c.turnTarget = target;
    if (target != kNoDirection) {
      // One frame per 5 degrees plus one: a 90 degree turn gets about 19. A centred stick skips
      // this and leaves no turn.
      c.turnFrames = std::fabs(Normalise(target - Facing(c))) * kFramesPerRadian + 1;
      return;
    }
  }
  c.turnFrames = 0;
}

enum class RowKind { kSkip, kTaken };

// Decides whether a row may be taken now. The sign of its condition selects the test: zero is an
// automatic follow-up, positive needs those command bits set together, negative needs the buttons
// released. The record is changed only on the way to kTaken, so rejected rows leave no trace.
// Setting *t to the next frame makes the command start at once instead of waiting for the cancel
// frame.
RowKind JudgeRow(CharacterRecord& c, const std::uint8_t* row, int mask, bool full, float* t) {
  const int i = Index(c);
  const std::int32_t condition = ReadLeI32(row);
  const std::uint32_t flags = ReadLe32(row + 4);
  const int from = row[8];
  const std::uint32_t entry = CharacterEntryFlags(c);
  const bool airborne = entry & kEntryAirborne;
  const bool basic = c.action < kFirstCommandAction;
  if (condition == 0) {
    // An automatic follow-up needs a hit and a target that can be hit.
    if (!(flags & kRowFollowUp) || from != c.action || !c.target ||
        !(c.status & (kStatusHit | kStatusHit2)) ||
        (CharacterEntryFlags(*c.target) & kFollowUpTargetBusy))
      return RowKind::kSkip;
    // Emptying the queue lets the follow-up in, since the caller otherwise keeps a command that is
    // already queued.
    c.queuedAction = kNoQueuedAction;
    *t = c.frame + c.speed;
    c.turnFrames = c.speed;
    c.turnTarget = DirectionTo(c.centre, c.target->centre);
    return RowKind::kTaken;
  }
  if (condition < 0) {
    if ((flags & kRowValdoMask) && from == c.action && c.valdo < 16) {
      *t = c.frame + c.speed;  // a spent gauge ends the valdo action at once
      return RowKind::kTaken;
    }
    // Negating in 64 bits avoids overflow for the lowest 32-bit value. A condition of -4 tests the
    // held bit 0x4000 and passes once that button is up.
    const std::uint32_t bits = static_cast<std::uint32_t>(-static_cast<std::int64_t>(condition));
    if ((c.pad.commandWord >> 12) & bits) return RowKind::kSkip;
  } else if ((c.pad.commandWord & static_cast<std::uint32_t>(condition)) !=
             static_cast<std::uint32_t>(condition)) {
    return RowKind::kSkip;
  }
  // Zero in byte 28 admits every role that gets this far.
  if (row[28] != 0 && !(row[28] & mask)) return RowKind::kSkip;
  // The row and the current entry must agree both ways: mounted rows need a mounted entry, and the
  // rest need an unmounted one.
  if (((flags & kRowMounted) != 0) != ((entry & kEntryMounted) != 0)) return RowKind::kSkip;
  if ((flags & kRowAir) && !airborne) return RowKind::kSkip;
  if (flags & (kRowWeaponClass5 | kRowWeaponClass6)) {
    const int w = WeaponClass(c);
    if (!(((flags & kRowWeaponClass5) && w == 5) || ((flags & kRowWeaponClass6) && w == 6)))
      return RowKind::kSkip;
  }
  if (condition >= 0 && (flags & (kRowValdo | kRowValdoLowLife))) {
    // Both kinds need the full gauge. kRowValdo is for normal life, or low life when mounted;
    // kRowValdoLowLife is for low life, or for a holder of kItemLowLifeValdo. The gauge is paid
    // here, as the row is accepted.
    const bool low = IsCharacterLifeLow(i);
    const bool ok4 = (flags & kRowValdo) && full && (!low || (entry & kEntryMounted));
    const bool ok8 =
        (flags & kRowValdoLowLife) && full && (low || (c.itemEffectFlags & kItemLowLifeValdo));
    if (!ok4 && !ok8) return RowKind::kSkip;
    *t = c.frame + c.speed;
    SetValdoToSevenTenths(c);
    return RowKind::kTaken;
  }
  if (flags & kRowDash)
    return (entry & kEntrySteerable) && c.guardFrames >= 120 ? RowKind::kTaken : RowKind::kSkip;
  if ((flags & kRowAir) && basic) {
    // An air attack from a basic action needs a character that is not falling, or one at least 50
    // above the ground. Height is ground minus y because y points down: ground 0 and y -60 give
    // 60.
    if (!(c.verticalSpeed >= 0 || c.groundHeight - c.root.translation[1] >= 50))
      return RowKind::kSkip;
    if (flags & kRowChargeOrAirDrop) {
      c.verticalSpeed = 15;
      c.moveSpeed = 0;
    } else {
      // Halves a rise and cancels a fall: 10 becomes 5, -6 becomes 0.
      c.verticalSpeed = std::max(c.verticalSpeed, 0.0f) * 0.5f;
    }
    return RowKind::kTaken;
  }
  // A row with origin 0 starts from a grounded basic action whose entry opens the command window;
  // origin 6 also needs a guard-neutral bit. A row naming the current action chains without
  // either.
  const bool window = !airborne && basic && (entry & kEntryCommandWindow);
  if (from == c.action || (from == 0 && window) ||
      (from == 6 && window && (entry & kEntryGuardNeutral)))
    return RowKind::kTaken;
  return RowKind::kSkip;
}

}  // namespace

int DirectionBucket(float rel) {
  // Callers add the result to a base action id, so the numbering must match the order of the four
  // directional actions. A rel of 1.57 gives 3, which turns guard base 7 into action 10.
  const float a = std::fabs(rel);
  if (a <= 0.7853982f) return 0;
  if (a >= 2.3561945f) return 1;
  return rel > 0.7853982f ? 3 : 2;
}

void GetBowMuzzlePoint(const CharacterRecord& c, Vec4* out) {
  *out = AtCentre(c, TurnByAim(0, -58, 100, c.appliedPitch, c.appliedYaw));
}

void FireCharacterArrow(CharacterRecord& c) {
  const int i = Index(c);
  const Vec4 origin = AtCentre(c, TurnByAim(-6, -36, 180, c.appliedPitch, c.appliedYaw));
  const int kind = c.action == 73 ? 34 : c.action == 72 ? 33 : 16;
  const float aim[3] = {c.appliedPitch, c.appliedYaw, 0};
  LaunchProjectileFromCharacter(origin, &c, aim, i, kind, GetCharacterSide(i));
  const int p = PlayerOf(c);
  if (p < 0) return;
  OpenCentreRing(p);
  // A shot begun in a special tick can end in a normal one: the count stops at 0 rather than
  // wrapping round to a full quiver.
  if (!SpecialTick()) SetPlayerArrows(p, std::max(GetPlayerArrows(p) - 1, 0));
}

void FireEngineVolley(CharacterRecord& c) {
  const int i = Index(c);
  const float aim[3] = {c.appliedPitch, c.appliedYaw, 0};
  // Ten shots leave side by side, from x -225 to 225 in steps of 50. The step is turned by the
  // same aim, so the row stays square to the line of fire.
  Vec4 origin = AtCentre(c, TurnByAim(-225, -213, 0, aim[0], aim[1]));
  const Vec4 step = TurnByAim(50, 0, 0, aim[0], aim[1]);
  for (int k = 0; k < 10; ++k) {
    FireProjectileOfKind(origin, aim, i, 16, GetCharacterSide(i));
    origin.x += step.x;
    origin.y += step.y;
    origin.z += step.z;
  }
}

void FireCharacterShot(CharacterRecord& c) {
  if (c.unitTypeRow == 296)
    FireEngineVolley(c);
  else
    FireCharacterArrow(c);
}

int TryValdoCharge(CharacterRecord& c) {
  // A charge already under way must not restart, as that would reset its tick count; a mount in
  // actions 20 to 23 also blocks it.
  if (c.action == 120 || c.action == 121 || c.action == 126) return kNoAction;
  if (const CharacterRecord* m = MountOf(c); m && m->action >= 20 && m->action <= 23)
    return kNoAction;
  if (!Pressed(c, kCommandValdo) || IsCharacterValdoFull(Index(c))) return kNoAction;
  const std::uint32_t entry = CharacterEntryFlags(c);
  int v = kNoAction;
  if (entry & kEntryJumpOrCharge)
    v = 120;
  else if ((entry & kEntryMounted) && (entry & (kEntryGuardNeutral | kEntryGuardReady)))
    v = (c.mountLink != kNoMount && IsElephantMount(c.mountLink)) ? 126 : 121;
  if (v == kNoAction) return v;
  c.valdoChargeTicks = 0;
  if (const int p = PlayerOf(c); p >= 0) StartValdoChargeSound(p, &c.centre);
  return v;
}

int TryMountOrDismount(CharacterRecord& c) {
  if (!Pressed(c, kCommandJump)) return kNoAction;
  const std::uint32_t entry = CharacterEntryFlags(c);
  if ((entry & kEntryMounted) && (entry & kEntryGuardReady)) {
    const int v = (c.mountLink != kNoMount && IsElephantMount(c.mountLink)) ? 93 : 79;
    c.queuedAction = static_cast<std::int16_t>(v);
    return v;
  }
  // Only players on foot in the plain idle (action 0) mount, as the game has it.
  if (PlayerOf(c) < 0 || c.mountLink != kNoMount || c.action != 0) return kNoAction;
  const int i = Index(c);
  const int k = FindFreeMountNear(c.centre);
  CharacterRecord* m = k == kNoMount ? nullptr : GetCharacterRecord(k);
  // MountUnitOnDefaultVehicle is asked last, after the index has proved to be a real mount. If it
  // refuses, the rider's record has not been touched here.
  if (!m || k < kFighterCount || !MountUnitOnDefaultVehicle(i, k)) return kNoAction;
  const float mountFacing = Facing(*m);
  // The sign tells which side of the mount the rider stands on. With the mount facing 0 and the
  // rider toward negative x, side is -pi/2 and the rider faces +pi/2, toward the mount. The other
  // side mirrors the saddle's x.
  const float side = Normalise(DirectionTo(m->centre, c.centre) - mountFacing);
  Vec4 saddle;
  GetMountSaddleOffset(k, &saddle);
  saddle.w = 1;
  int v;
  float facing;
  if (side < 0) {
    facing = mountFacing + kPi / 2;
    v = 76;
  } else {
    facing = mountFacing - kPi / 2;
    saddle.x = -saddle.x;
    v = 77;
  }
  facing = Normalise(facing);
  // Reads the matrix slot that the current frame parity does not select.
  const Vec4 p = Vec4Transform(saddle, m->worldMatrices[(CurrentAppView().frameParity & 1) ^ 1]);
  // Moving the root by the gap between saddle and centre brings the centre onto the saddle in x
  // and z, keeping the body's own root-to-centre offset. Height comes from the mount's root.
  c.root.translation[0] += p.x - c.centre.x;
  c.root.translation[2] += p.z - c.centre.z;
  c.root.translation[1] = c.groundHeight = m->root.translation[1];
  c.mountLink = static_cast<std::uint8_t>(k);
  c.root.rotation[1] = facing;
  c.turnTarget = facing;
  c.turnFrames = 0;
  return v;
}

int TryCharacterJump(CharacterRecord& c) {
  if (!Pressed(c, kCommandJump) || !(CharacterEntryFlags(c) & kEntryJumpOrCharge)) return kNoAction;
  // The run-up is the distance covered since the previous centre, capped at 16; below 10 it counts
  // as standing. A tilted stick adds 4 and takes over the direction: 12 becomes 16, while 6
  // becomes 0 and then 4.
  const float dx = c.centre.x - c.previousCentre.x;
  const float dz = c.centre.z - c.previousCentre.z;
  const float d = std::min(std::sqrt(dx * dx + dz * dz), 16.0f);
  c.moveSpeed = d < 10 ? 0 : d;
  c.moveDirection = d > 0 ? std::atan2(dx, dz) : Facing(c);
  if (HasStick(c)) {
    c.moveSpeed += 4;
    c.moveDirection = c.pad.stickAngle;
  }
  c.verticalSpeed = c.jumpFactor;
  return 11;
}

bool UpdateCharacterAim(CharacterRecord& c) {
  // Pitch closes on the wanted angle by up to 2 degrees a tick and stays within 30 degrees of the
  // body's own pitch.
  const float dp = std::clamp(c.aimPitch - c.appliedPitch, -kAimStep, kAimStep);
  c.appliedPitch = std::clamp(c.appliedPitch + dp, c.root.rotation[0] - kAimLimit,
                              c.root.rotation[0] + kAimLimit);
  if (c.unitTypeRow == 296) {
    // This unit turns its aim while the body stays put, held within 30 degrees of the facing.
    // Returning false lets the ordinary action logic run in the same tick.
    const float dy = std::clamp(Normalise(c.aimYaw - c.appliedYaw), -kAimStep, kAimStep);
    const float off = std::clamp(Normalise(c.appliedYaw + dy - Facing(c)), -kAimLimit, kAimLimit);
    c.appliedYaw = Normalise(Facing(c) + off);
    return false;
  }
  const float limit = c.unitTypeRow == 297 ? kEngineTurnStep : kAimStep;
  const float step = std::clamp(Normalise(c.aimYaw - Facing(c)), -limit, limit);
  c.root.rotation[1] = Normalise(Facing(c) + step);
  c.appliedYaw = Facing(c);
  // A step of half a degree or more plays turn action 63. Below that, 63 is closed by pulling
  // endFrame to the current frame with 65 queued. Returning true keeps the action logic from
  // replacing either change in this tick.
  if (std::fabs(step) >= kBowTurnThreshold) {
    if (c.action == 63) return false;
    SetCharacterMotion(0, 63, Index(c));
    return true;
  }
  if (c.action != 63) return false;
  c.endFrame = c.frame;
  c.queuedAction = 65;
  return true;
}

bool RunCharacterActionLogic(CharacterRecord& c) {
  const std::uint32_t entry = CharacterEntryFlags(c);
  int v = kNoAction;
  // Changes start from the current frame unless PerActionRule, on leaving action 11, supplies
  // another.
  float start = c.frame;
  if (entry & kEntryAirborne) {
    AirborneFirstPart(c, entry, &v);
  } else {
    v = GroundFirstPart(c, entry);
  }
  if (v == kNoAction) v = PerActionRule(c, &start);
  if (v == kNoAction) return false;
  return StartAction(c, v, start);
}

bool CheckCharacterCommands(CharacterRecord& c) {
  const int mask = RoleMask(c);
  if (mask == 0) return false;
  const int i = Index(c);
  const std::uint32_t entry = CharacterEntryFlags(c);
  const bool full = IsCharacterValdoFull(i) && (entry & kEntryValdoWhileFull);
  // t is the frame at which a taken command would start; t equal to the current frame means no
  // window is open. In a command action it is row byte 9, so a press at frame 12 with byte 9 at 20
  // waits until 20. From then on, rows are scanned only with a full gauge.
  float t = c.frame;
  if (c.action >= kFirstCommandAction && c.commandRow)
    t = c.commandRow[9];
  else if (entry & kEntryCommandWindow)
    t = c.frame + c.speed;
  bool taken = false;
  if (t > c.frame || full) {
    // Rows are scanned from the last (96) down to the first and the first that passes is
    // taken, as the game has it: later rows win over earlier ones.
    for (int n = std::min<int>(c.commandCount, 97) - 1; n >= 0; --n) {
      const std::uint8_t* row = RowAt(c, n);
      if (JudgeRow(c, row, mask, full, &t) != RowKind::kTaken) continue;
      // A command already queued stays unless this row is a valdo or charge row; either way
      // the tick belongs to the command.
      if (t > c.frame && ((ReadLe32(row + 4) & 0x40000d) || c.queuedAction == kNoQueuedAction))
        QueueCharacterMotion(t, kFirstCommandAction + n, i);
      taken = true;
      break;
    }
  }
  // On the last tick before the end, a queued command marked kRowDropOnMiss is dropped if nothing
  // was hit, and endFrame returns to the full length so the current motion plays out.
  if (c.endFrame == c.frame + c.speed && c.queuedAction != kNoQueuedAction) {
    const std::uint8_t* q = RowAt(c, c.queuedAction - kFirstCommandAction);
    if (q && (ReadLe32(q + 4) & kRowDropOnMiss) && !(c.status & kStatusHit)) {
      c.queuedAction = kNoQueuedAction;
      c.endFrame = static_cast<float>(FrameCount(c));
    }
  }
  return taken;
}

void StepCharacterMotion(int i) {
  CharacterRecord* rec = GetCharacterRecord(i);
  if (!rec) return;
  CharacterRecord& c = *rec;
  // A centred stick needs its own value, because atan2(0, 0) is 0, a real direction. With x first,
  // the angle follows the same convention as the facing.
  c.pad.stickAngle = (c.pad.stickZ == 0 && c.pad.stickX == 0)
                         ? kNoDirection
                         : std::atan2(static_cast<float>(c.pad.stickX),
                                      static_cast<float>(c.pad.stickZ));
  const std::uint32_t entry = CharacterEntryFlags(c);
  // A mounted entry without a mount passes nothing on.
  if (CharacterRecord* m = MountOf(c); m && (entry & kEntryMounted)) {
    // The mount gets the raw stick and derives its angle in its own step. When the rider is not
    // driving, the pad is cleared so that old input does not keep the mount moving.
    if (entry & kEntryRiderDrivesMount) {
      m->pad.stickX = c.pad.stickX;
      m->pad.stickZ = c.pad.stickZ;
      m->pad.commandWord = c.pad.commandWord;
    } else {
      m->pad.stickX = m->pad.stickZ = 0;
      m->pad.commandWord = 0;
    }
  }
  const bool atEnd = c.frame >= c.endFrame;
  // Guard held with charge pressed goes first and works even on an action's end frame, where the
  // command rows and basic rules are skipped.
  if (Pressed(c, kCommandCharge) && Held(c, kCommandGuard) && !(entry & kEntryMounted) &&
      (entry & kEntryCommandWindow) && (entry & kEntryGuardNeutral)) {
    SetCharacterMotion(0, 108, i);
  } else if (!atEnd) {
    bool queued = false;
    // During the event fade wait the command rows are not scanned, while aiming and the basic
    // rules go on.
    if (!(g_BattleFlags & BATTLE_EVENT_FADE_WAIT)) queued = CheckCharacterCommands(c);
    if (queued) {
      c.turnFrames = 0;
    } else {
      const bool turned = (entry & kEntryBowStance) && UpdateCharacterAim(c);
      if (!turned) RunCharacterActionLogic(c);
    }
  }
  // Tested after the changes above, so an action set in this tick counts. For a command action
  // this also overrides the turnFrames cleared when a command was taken.
  if (c.action >= kFirstCommandAction) SteerCommandAction(c);
}
