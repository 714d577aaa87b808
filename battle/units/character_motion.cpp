/*
 * Runs a character's actions: it picks the action's motion data, moves the frame forward, changes
 * to the next action at the end and turns and shifts the root. AdvanceCharacterMotion drives this.
 * At endFrame it applies the old motion's root movement, starts the next action with
 * SetCharacterMotion and then adds that action's turn; before endFrame it carries on a gradual
 * turn. QueueCharacterMotion changes nothing at once, it sets the end frame and successor for a
 * later advance. The state is kept in the character record and, for a character with a model, also
 * in its model slot.
 */
#include "battle/units/character_motion.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/attack_record.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_types.h"
#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "render/battle_motion.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"

namespace {

constexpr float kFullTurn = 2 * kPi;

// Brings an angle into (-pi, pi]: 3/2 pi becomes -pi/2. The remainder can return exactly -pi,
// which is moved to pi so that a half turn has one form.
float Normalise(float a) {
  a = std::remainder(a, kFullTurn);
  return a <= -kPi ? a + kFullTurn : a;
}

bool InEventScene() { return (g_BattleFlags & BATTLE_EVENT_SCENE) != 0; }

// The entry holds the motion's address as 32 bits at offset 4, which has to be converted to a
// pointer.
const std::uint8_t* EntryMotion(const std::uint8_t* entry) {
  return entry ? GamePointer<const std::uint8_t>(ReadLe32(entry + 4)) : nullptr;
}

// Basic actions get the start of the table, so a non-null result does not mark a command action;
// callers also test the action id. Ids past the last row give null.
const std::uint8_t* CommandRow(const CharacterRecord& c, int a) {
  if (!c.commandTable) return nullptr;
  if (a < kFirstCommandAction) return c.commandTable;
  const int row = a - kFirstCommandAction;
  return row < c.commandCount ? c.commandTable + row * kCommandRowBytes : nullptr;
}

int ValidActionId(int a) { return (a < 0 || a >= kActionIdCount) ? 0 : a; }

// Null means there is no model to work on, either because no view bits are set or because the slot
// index is out of range.
BattleModelSlot* ModelSlotOf(const CharacterRecord& c) {
  if (!c.viewBits || c.modelSlot >= kBattleModelSlotCount) return nullptr;
  return &g_BattleModelSlots[c.modelSlot];
}

int PlayerOfRow(int row) {
  if (row == GetPlayerUnitTypeRow(0)) return 0;
  return row == GetPlayerUnitTypeRow(1) ? 1 : -1;
}

bool IsSpecialModel(const CharacterRecord& c) {
  return GetModelKindRow(c.modelId).modelClass == kModelClassEvent;
}

}  // namespace

// Missing data or data under 8 bytes counts as 0 frames. The cap of 2^24 is the point up to which
// a float holds every whole number, and frames are kept as floats.
int GetCharacterMotionFrameCount(const std::uint8_t* motion) {
  if (!motion || BattleMotionBytes(motion) < 8) return 0;
  return static_cast<int>(std::min<std::uint32_t>(ReadLe32(motion + 4), 1u << 24));
}

const std::uint8_t* GetCharacterActionEntry(const CharacterRecord& c, int a) {
  if (!c.actionTable || a < 0 || a >= c.actionCount) return nullptr;
  return c.actionTable + a * kActionEntryBytes;
}

// Slots from kFighterCount up are mounts, and k less that count is the vehicle slot; the range is
// checked before the slot is looked up.
bool IsElephantMount(int k) {
  return k >= kFighterCount && k < kBattleCharacterSlots &&
         k - kFighterCount < GetVehicleSlotCount() && GetVehicleMountKind(k - kFighterCount) == 1;
}

void StopValdoChargeSound(int p) { StopBankSound(p == 1 ? 13 : 2, 28); }

// Leaves the record untouched when the action has no entry. An id outside the valid range is
// treated as action 0.
void SetCharacterMotion(float startFrame, int action, int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  const int a = ValidActionId(action);
  const std::uint8_t* entry = GetCharacterActionEntry(*c, a);
  if (!entry) return;
  const int p = PlayerOfRow(c->unitTypeRow);
  const auto charging = [](int x) { return x == 120 || x == 121 || x == 126; };
  // Moves among 120, 121 and 126 keep the charge sound going; leaving the three stops it. This has
  // to come before c->action is overwritten.
  if (p >= 0 && charging(c->action) && !charging(a)) StopValdoChargeSound(p);

  c->action = static_cast<std::int16_t>(a);
  c->actionEntry = entry;
  const std::uint8_t* motionEntry = entry;
  // The idle variant lends just its motion. actionEntry stays that of action 0, so flags and
  // successor still come from there.
  if (a == 0 && !InEventScene()) {
    const std::uint8_t* idle = GetCharacterActionEntry(*c, c->idleVariant);
    if (idle) motionEntry = idle;
  }
  c->motion = EntryMotion(motionEntry);
  const int frames = GetCharacterMotionFrameCount(c->motion);
  // The start is limited to the last frame but has no lower limit: -4 is kept and gives four
  // frames of lead-in at speed 1.
  c->frame = std::min(startFrame, static_cast<float>(frames - 1));
  c->queuedAction = kNoQueuedAction;
  // nextSpeed holds for one start and then falls back to 1. An event scene ignores it but still
  // uses it up.
  c->speed = InEventScene() ? 1.0f : c->nextSpeed;
  c->nextSpeed = 1.0f;
  c->commandRow = CommandRow(*c, a);
  // A command action's row is its attack record: the hit detection swings with it.
  c->attack = a >= kFirstCommandAction && c->commandRow
                  ? reinterpret_cast<const AttackRecord*>(c->commandRow)
                  : nullptr;
  if (a >= kFirstCommandAction && c->commandRow && (CharacterRowFlags(*c) & kRowOwnFrameRange))
    c->endFrame = c->commandRow[13];
  else
    c->endFrame = static_cast<float>(frames);
  c->status &= ~(kStatusHit | kStatusHit2 | kStatusArmour);
  // Command actions leave this alone, so through a chain of them it keeps the facing from the last
  // basic action.
  if (a < kFirstCommandAction) c->startFacing = c->root.rotation[1];
  if (a != 212 && a != 213) c->status &= ~kStatusAction212;
}

// On an elephant, actions 76 to 89 except 79 move up by 14, so 76 becomes 90. The change itself
// happens in AdvanceCharacterMotion once the frame reaches untilFrame, or the motion's end if that
// is sooner.
void QueueCharacterMotion(float untilFrame, int action, int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  int a = action;
  if (!InEventScene() && a >= 76 && a <= 89 && a != 79 && c->mountLink != kNoMount &&
      IsElephantMount(c->mountLink))
    a += 14;
  c->endFrame =
      std::min(untilFrame, static_cast<float>(GetCharacterMotionFrameCount(c->motion)));
  c->queuedAction = static_cast<std::int16_t>(a);
}

// Works on the current entry, so it must follow SetCharacterMotion. If several turn flags are set,
// the half turn wins, then right, then left. The angle is returned for the caller to correct the
// model's stored yaws.
float ApplyEntryTurn(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  const std::uint32_t flags = CharacterEntryFlags(*c);
  float t = 0;
  if (flags & kEntryTurnHalf)
    t = kPi;
  else if (flags & kEntryTurnRight)
    t = -kPi / 2;
  else if (flags & kEntryTurnLeft)
    t = kPi / 2;
  c->root.rotation[1] = Normalise(c->root.rotation[1] + t);
  return t;
}

// Each step takes its share of what is left, which keeps the turn even: 90 degrees over 3 frames
// at speed 1 goes 1/3 of 90, 1/2 of 60, then all of the last 30. Limiting the step to the
// remaining frames makes the last one land on the target.
void StepCharacterTurn(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  const float d = c->turnFrames;
  if (!(d > 0)) return;
  const float e = std::min(c->speed, d);
  const float angle = e / d * Normalise(c->turnTarget - c->root.rotation[1]);
  c->root.rotation[1] = Normalise(c->root.rotation[1] + angle);
  c->turnFrames = d - e;
  SwingRootAboutCentre(*c, angle);
}

// Turns the root about the body's centre so that the body stays in place while the yaw changes. A
// root 10 ahead in z ends up 10 along x after a turn of pi/2.
void SwingRootAboutCentre(CharacterRecord& c, float angle) {
  if (CharacterEntryFlags(c) & kEntryNoRootMotion) return;
  const float dx = c.root.translation[0] - c.centre.x;
  const float dz = c.root.translation[2] - c.centre.z;
  const float cs = std::cos(angle), sn = std::sin(angle);
  c.root.translation[0] = c.centre.x + cs * dx + sn * dz;
  c.root.translation[2] = c.centre.z - sn * dx + cs * dz;
}

// With a model slot, the movement gathered there is used; without one, it is worked out from the
// motion data between previousFrame and the current frame.
void ApplyCharacterRootMotion(int i, float previousFrame) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  const std::uint32_t flags = CharacterEntryFlags(*c);
  const float yaw = c->root.rotation[1];
  if (BattleModelSlot* slot = ModelSlotOf(*c)) {
    if (!(flags & kEntryNoRootMotion) || InEventScene()) {
      const float x = slot->rootTranslation[0], z = slot->rootTranslation[1];
      const float cs = std::cos(yaw), sn = std::sin(yaw);
      c->root.translation[0] -= x * cs - z * sn;
      c->root.translation[2] += z * cs + x * sn;
      // The movement is used up here; left in place, it would be added again on the next call.
      slot->rootTranslation[0] = slot->rootTranslation[1] = 0;
    }
    if (flags & kEntryVerticalRootMotion) {
      // Sets the root 120 from the centre in y: root -50 and centre -180 give d = 10 and a new
      // root of -60. The slot's height takes the same change to stay in step.
      const float d = c->root.translation[1] - c->centre.y - 120.0f;
      slot->rootHeight -= d;
      c->root.translation[1] -= d;
    } else if (c->action == 62) {
      slot->rootHeight += 120.0f;
      c->root.translation[1] += 120.0f;
    }
    return;
  }
  if (InEventScene() || (flags & kEntryNoRootMotion)) return;
  // A mounted character of this type is not moved by his own motion here.
  if (IsCharacterOrdinaryType(i) && c->mountLink != kNoMount) return;
  if (!c->motion) return;
  SkeletonBone from{}, to{};
  SampleMotionRootTranslation(previousFrame, c->motion, &from);
  SampleMotionRootTranslation(c->frame, c->motion, &to);
  const float x = to.translation[0] - from.translation[0];
  const float z = to.translation[2] - from.translation[2];
  // The added half turn reverses the sign of both sine and cosine: at yaw 0, 10 units along the
  // motion's z move the root by -10.
  const float turn = yaw + kPi;
  const float cs = std::cos(turn), sn = std::sin(turn);
  c->root.translation[0] += x * cs - z * sn;
  c->root.translation[2] += z * cs + x * sn;
}

void AdvanceCharacterMotion(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  const float previous = c->frame;
  // A hold stops the frame but not the rest: the end check and the gradual turn still run. A
  // fraction left below zero is cleared on the next step.
  if (c->holdFrames > 0) {
    c->holdFrames -= 1;
  } else {
    c->frame += c->speed;
    c->holdFrames = 0;
  }
  if (c->frame >= c->endFrame) {
    // Kept because SetCharacterMotion overwrites the action, while the start frame below depends
    // on which one ended.
    const int ending = c->action;
    // A queued action comes first, then the entry's own successor in byte 8, then action 0.
    int n = c->queuedAction != kNoQueuedAction ? c->queuedAction
                                               : (c->actionEntry ? c->actionEntry[8] : 0);
    n = ValidActionId(n);
    const std::uint8_t* next = GetCharacterActionEntry(*c, n);
    const std::uint8_t* row = CommandRow(*c, n);
    // Chooses where the next action starts: at byte 12 of a row with its own frame range,
    // otherwise at 0 or at a negative lead-in. An entry with 4 in byte 9 starts at -4, unless its
    // flag drops the lead-in when coming from the action in its byte 8.
    float s = 0;
    if (n >= kFirstCommandAction && row && (ReadLe32(row + 4) & kRowOwnFrameRange)) {
      s = row[12];
    } else if (!IsSpecialModel(*c) &&
               (ending == 76 || ending == 77 || ending == 90 || ending == 91)) {
      s = 0;
    } else if (next && (c->unitTypeRow < 290 || c->unitTypeRow > 297)) {
      const bool onlyFromOther = (ReadLe32(next) & kEntryBlendUnlessFromNext) != 0;
      if (next[9] != 0 && (!onlyFromOther || ending != next[8])) s = -static_cast<float>(next[9]);
    }
    c->queuedAction = static_cast<std::int16_t>(n);
    // Must come before SetCharacterMotion, which replaces the motion and frame that this movement
    // is measured from.
    ApplyCharacterRootMotion(i, previous);
    SetCharacterMotion(s, n, i);
    const float t = ApplyEntryTurn(i);
    if (BattleModelSlot* slot = ModelSlotOf(*c)) {
      slot->storedYaw[0] -= t;
      slot->storedYaw[1] += t;
      // Poses the bones at once for a start near 0 or earlier; a negative lead-in frame is sampled
      // as frame 0.
      if (s < 0.1f && slot->bones && slot->boneCount > 0)
        SampleMotionKeyframes(std::max(c->frame, 0.0f), c->motion, slot->bones, static_cast<std::uint32_t>(slot->boneCount),
                              1.0f, 0, static_cast<std::uint32_t>(slot->boneCount), 0);
    }
  } else {
    StepCharacterTurn(i);
  }
  // In event scenes the stick direction is derived from the walking action, for example yaw + pi
  // for action 8. Other actions reset it to no direction, so an old angle does not linger.
  if (InEventScene() && c->mountLink == kNoMount && !IsSpecialModel(*c)) {
    const float yaw = c->root.rotation[1];
    float a = kNoDirection;
    switch (c->action) {
      case 7: case 112: a = yaw; break;
      case 8: case 113: a = yaw + kPi; break;
      case 9: case 114: a = yaw - kPi / 2; break;
      case 10: case 115: a = yaw + kPi / 2; break;
      default: break;
    }
    c->pad.stickAngle = a;
  }
}

// Compares with the motion's full length, not endFrame: 60 frames at speed 1 give 59. A row's own
// shorter range or a queued end is not considered.
bool IsCharacterMotionLastFrame(int i) {
  const CharacterRecord& c = CharacterRecordAt(i);
  return c.frame == GetCharacterMotionFrameCount(c.motion) - c.speed;
}
