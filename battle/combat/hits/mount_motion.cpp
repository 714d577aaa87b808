/*
 * Runs every vehicle slot in use for one tick: direction and commands become a queued motion, the
 * motion is advanced, and dust and step sounds follow from the frame reached. A mount linked to a
 * unit copies its leader's stick and is placed ahead of him; the others go through a state machine
 * keyed on the current action number. Both routes pass the direction on in pad.stickAngle, so it
 * must be set before a motion is chosen. Unridden mounts that no player is near and no model slot
 * shows are removed at the end.
 */
#include "battle/combat/hits/mount_motion.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/character_events.h"
#include "battle/units/character_motion.h"
#include "battle/units/player_control.h"
#include "core/angles.h"
#include "core/app_view.h"
#include "core/random_numbers.h"
#include "effects/catalogue/colour_blasts.h"
#include "effects/catalogue/ground_impacts.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"

namespace {

constexpr int kStompMotion = 22, kElephantShotMotion = 21;
constexpr int kElephantShotKind = 37, kElephantShotBone = 14, kElephantShotFrame = 70;
constexpr float kFarFromPlayers = 5000;
constexpr float kCartLead = 320;
constexpr std::uint32_t kEntryAllowsActions = 0x4;

// Gives -1 for a slot without a vehicle; callers pass that to GetCharacterRecord and test the
// result.
int MountOfSlot(int slot) {
  const VehicleSlot* v = GetVehicleSlot(slot);
  return v ? v->character : -1;
}

// Looks at the angle alone, not at the axes, so code that clears or sets a direction has to keep
// stickAngle up to date.
bool HasStick(const CharacterRecord& m) { return m.pad.stickAngle != kNoDirection; }

// Sectors of the stick against the facing: 0 forward, 1 back, 2 right, 3 left.
int Sector(float d) {
  // Expects d wrapped to ±π. Exactly 45 degrees still counts as forward and exactly 135 as back;
  // π/2 gives 2 and -π/2 gives 3.
  if (std::fabs(d) <= kPi / 4) return 0;
  if (std::fabs(d) >= 3 * kPi / 4) return 1;
  return d > kPi / 4 ? 2 : 3;
}

// Passes the current frame as the moment of change, where the stomp in UpdateMountMotion passes
// the length of the motion to let it run out.
void Queue(int mount, const CharacterRecord& m, int action) {
  QueueCharacterMotion(m.frame, action, mount);
}

// Quotients 0 and 3 both end up as 0: a draw of 8192 gives 1, and one of 24576 gives 3 % 3 = 0.
// The outcomes are therefore not evenly spread.
int RandomOf3() { return GameRand() / 8192 % 3; }

int PlayerOfCharacter(int i) {
  for (int p = 0; p < 2; ++p)
    if (GetPlayerCharacter(p) == i) return p;
  return -1;
}

// The angle needs its own reset, since zero is a real direction and HasStick would take it for
// input.
void ClearInputs(CharacterRecord& m) {
  m.pad.commandWord = 0;
  m.pad.stickZ = m.pad.stickX = 0;
  m.pad.stickAngle = kNoDirection;
}

// The elephant's valdo stomp: the rider's gauge down to 70 % (kept full by power-up 3), and
// for a player's officer the blast, the rumble, the sound and the next tick's cut-in.
void StartStomp(int mount, const CharacterRecord& m, int rider) {
  // Not tested for null: the rider's record was already found by UpdateMountMotion before it asked
  // for an action.
  CharacterRecord* r = GetCharacterRecord(rider);
  Queue(mount, m, kStompMotion);
  // Whole-number arithmetic with the product first, so a maximum of 100 leaves 70.
  if (!(r->status & kStatusValdoKeptFull)) SetCharacterValdo(rider, r->valdoMax * 7 / 10);
  const int p = PlayerOfCharacter(rider);
  if (p < 0) return;
  SpawnGroundBlast({m.root.translation[0], m.root.translation[1], m.root.translation[2], 1});
  SetPlayerForceFeedback(rider, 60, 1, 40, 255);
  PlayCharacterSe(rider, 22);
  // Written to the flags for the next tick, so code that runs later in this tick does not see the
  // burst in g_BattleFlags.
  g_BattleFlagsSetNext |= p == 0 ? BATTLE_VALDO_BURST_P1 : BATTLE_VALDO_BURST_P2;
}

// A true result ends the mount's update for this tick, so a command takes precedence over the
// stick. The first match wins: A over B, then the stomp, then the special. A stomp asked for
// without a full gauge falls through to the special.
bool ElephantAction(int mount, const CharacterRecord& m, int rider) {
  if (!(CharacterEntryFlags(m) & kEntryAllowsActions)) return false;
  const std::uint32_t w = m.pad.commandWord;
  if (w & kMountAttackA) {
    Queue(mount, m, 20);
  } else if (w & kMountAttackB) {
    Queue(mount, m, 21);
  } else if ((w & kMountValdo) && IsCharacterValdoFull(rider)) {
    StartStomp(mount, m, rider);
  } else if (w & kMountSpecial) {
    Queue(mount, m, 24);
  } else {
    return false;
  }
  return true;
}

void LaunchElephantShot(const CharacterRecord& m, int rider) {
  // A mount without a slot, without a pose or with too few bones fires nothing, because the muzzle
  // position is read from the current pose. The shot belongs to the rider and his side.
  if (m.modelSlot >= kBattleModelSlotCount) return;
  const BattleModelSlot& slot = g_BattleModelSlots[m.modelSlot];
  const Mat4* block = slot.worldBlocks[CurrentAppView().frameParity & 1];
  if (!block || slot.boneCount <= kElephantShotBone) return;
  const Mat4& b = block[kElephantShotBone];
  const float angles[3] = {m.root.rotation[0], m.root.rotation[1], m.root.rotation[2]};
  FireProjectileOfKind({b.m[3][0], b.m[3][1], b.m[3][2], 1}, angles, rider, kElephantShotKind,
                       GetCharacterSide(rider));
}

bool NearAPlayer(const CharacterRecord& m) {
  // A square test on x and z, not a circle, with height ignored. Slots of inactive players do not
  // count.
  for (const PlayerControl& pc : g_PlayerControls) {
    const CharacterRecord* c = pc.active ? GetCharacterRecord(pc.character) : nullptr;
    if (c && std::fabs(c->centre.x - m.centre.x) <= kFarFromPlayers &&
        std::fabs(c->centre.z - m.centre.z) <= kFarFromPlayers)
      return true;
  }
  return false;
}

void PlayThroughFrontEnd(const Vec4* position, int bank, int id, bool randomPitch) {
  if (randomPitch)
    PlaySoundRandomPitchAt(bank, id, position);
  else
    PlayBankSoundAt(position, bank, id, 0, 0);
}
// All mount sounds go through this pointer, so a replacement receives each of them with its bank
// and number.
MountSoundPlayer g_SoundPlayer = PlayThroughFrontEnd;

// Row 0 serves horses and row 1 elephants. The counts matter: the elephant's unused gallop entries
// are 0, and searching all nine would find a step at frame 0.
struct StepTable {
  int gallop[9];
  int gallopCount;
  int trot[2];
  int dustFrames[4];
};
constexpr StepTable kSteps[2] = {
    {{2, 8, 13, 25, 33, 40, 45, 50, 58}, 9, {1, 21}, {2, 8, 13, 25}},
    {{2, 20}, 2, {1, 20}, {1, 12, 21, 31}},
};
// Runs parallel to dustFrames: a horse at frame 13 has index 2 and raises dust at bone 8.
constexpr int kDustBones[4] = {11, 10, 8, 9};
constexpr float kDustSize = 60;

bool BonePoint(const CharacterRecord& m, int bone, Vec4* out) {
  // On failure *out is not written, so callers must test the result first.
  if (m.modelSlot >= kBattleModelSlotCount) return false;
  const BattleModelSlot& slot = g_BattleModelSlots[m.modelSlot];
  const Mat4* block = slot.worldBlocks[CurrentAppView().frameParity & 1];
  if (!block || bone >= slot.boneCount) return false;
  *out = {block[bone].m[3][0], block[bone].m[3][1], block[bone].m[3][2], 1};
  return true;
}

// Dust and thrown chips at a foot, as the ground under the mount gives them.
void Dust(const CharacterRecord& m, int bone) {
  Vec4 p;
  if (BonePoint(m, bone, &p))
    SpawnGroundImpactEffect(p, kDustSize, m.lightLevel, m.groundAttribute, 1);
}

int IndexOf(const int* frames, int n, float frame) {
  // An exact comparison, so a step is found only when the motion lands on that whole frame; 2.5
  // matches nothing.
  for (int e = 0; e < n; ++e)
    if (frame == static_cast<float>(frames[e])) return e;
  return -1;
}

}  // namespace

MountSoundPlayer SetMountSoundPlayer(MountSoundPlayer player) {
  const MountSoundPlayer old = g_SoundPlayer;
  // Null brings back the front end, and the old player is returned so that a caller can restore
  // it.
  g_SoundPlayer = player ? player : PlayThroughFrontEnd;
  return old;
}

void PlayMountSteps(int slot) {
  const VehicleSlot* v = GetVehicleSlot(slot);
  const CharacterRecord* m = v ? GetCharacterRecord(v->character) : nullptr;
  if (!m || !m->viewBits || !m->actionEntry ||
      GetModelKindRow(m->modelId).modelClass == kModelClassEvent)
    return;
  const int model = GetVehicleKindRow(v->kind).modelKind;
  const StepTable& t = kSteps[model == kMountElephant ? 1 : 0];
  const std::uint32_t flags = CharacterEntryFlags(*m);
  const float frame = m->frame;
  const int a = m->action;
  // The random number is drawn last, so frames outside 5..29 do not use up a draw and shift the
  // sequence for others.
  if ((a == 8 || a == 9) && frame >= 5 && frame <= 29 && GameRand() / 8192 == 0) {
    Dust(*m, 9);
    Dust(*m, 11);
  }
  if (flags & 0x80) {
    const int e = IndexOf(t.dustFrames, 4, frame);
    if (e >= 0) Dust(*m, kDustBones[e]);
  }
  const int rider = m->mountLink;
  const int p = rider == kNoMount ? -1 : PlayerOfCharacter(rider);
  const Vec4 at = m->centre;
  // Two bytes, low one first: 0x2C followed by 0x01 is frame 300. The sound number at bytes 10 and
  // 11 is read the same way.
  const int soundFrame = m->actionEntry[12] | m->actionEntry[13] << 8;
  // Truncated, so frame 7.5 matches 7, unlike in the step tables. A mount ridden by a player's
  // officer is played without a position.
  if (std::trunc(frame) == static_cast<float>(soundFrame))
    g_SoundPlayer(p >= 0 ? nullptr : &at, 3, m->actionEntry[10] | m->actionEntry[11] << 8, true);
  int e = -1;
  // Gallop steps cycle through four sounds and trot steps alternate between two. The horse's fifth
  // gallop step, frame 33, has index 4 and starts again at sound 0.
  if ((flags & 0x80) || (a >= 3 && a <= 6)) {
    e = IndexOf(t.gallop, t.gallopCount, frame);
    if (e >= 0) e %= 4;
  } else if (flags & 0x100) {
    e = IndexOf(t.trot, 2, frame);
    if (e >= 0) e %= 2;
  }
  if (e < 0) return;
  const int ground = m->groundAttribute;
  const bool hard = ground == 3 || ground == 6 || ground == 10 || ground == 11;
  // Four sounds in a row belong to each pairing of mount and ground: horses use 18..21, or 22..25
  // on hard ground, and elephants 26..29 or 30..33.
  const int base = model == kMountElephant ? (hard ? 30 : 26) : (hard ? 22 : 18);
  if (p == 0)
    g_SoundPlayer(&at, 4, base + e, false);
  else if (p == 1)
    g_SoundPlayer(nullptr, 14, base + e, false);
  else
    g_SoundPlayer(&at, 5, base + e, false);
}

void TurnMountTowardStick(int slot, float d) {
  const VehicleSlot* v = GetVehicleSlot(slot);
  CharacterRecord* m = v ? GetCharacterRecord(v->character) : nullptr;
  if (!m) return;
  const float rate = GetVehicleKindRow(v->kind).turnRate;
  // At most turnRate per call: with a rate of 0.1, a stick 1.0 away turns the mount by 0.1. The
  // same limited angle goes to SwingRootAboutCentre, so root and facing stay in step.
  const float angle = std::clamp(d, -rate, rate);
  m->root.rotation[1] = WrapToHalfTurnClosedBelow(m->root.rotation[1] + angle);
  SwingRootAboutCentre(*m, angle);
}

void UpdateMountMotion(int slot) {
  const VehicleSlot* v = GetVehicleSlot(slot);
  const int mount = MountOfSlot(slot);
  CharacterRecord* m = GetCharacterRecord(mount);
  if (!v || !m) return;
  const bool elephant = GetVehicleKindRow(v->kind).modelKind == kMountElephant;
  const int rider = m->mountLink;
  CharacterRecord* r = rider == kNoMount ? nullptr : GetCharacterRecord(rider);
  if (elephant && r && ElephantAction(mount, *m, rider)) return;

  const bool stick = HasStick(*m);
  const bool run = (m->pad.commandWord & kMountRun) != 0;
  // Without a stick this value means nothing; each branch below tests stick before using it.
  const float d = WrapToHalfTurnClosedBelow(m->pad.stickAngle - m->root.rotation[1]);
  const int a = m->action;
  if (a >= 0 && a <= 2) {
    if (stick && run) {
      // Indexed by Sector, whose order is forward, back, right, left; that is why 13 stands before
      // 12.
      static constexpr int kRun[4] = {10, 11, 13, 12};
      Queue(mount, *m, kRun[Sector(d)]);
    } else if (stick) {
      static constexpr int kWalk[4] = {3, 4, 6, 5};
      Queue(mount, *m, kWalk[Sector(d)]);
      m->turnTarget = m->pad.stickAngle;
    } else if (elephant && !r) {
      // A riderless elephant leaves its idle motion at once, without waiting for the last frame.
      Queue(mount, *m, 19);
    } else if (IsCharacterMotionLastFrame(mount)) {
      // Idle 0 draws what follows, and the other two return to 0, so neither of them is played
      // twice in a row.
      Queue(mount, *m, a != 0 ? 0 : RandomOf3());
    }
  } else if (a >= 3 && a <= 7) {
    // A change from walk to run goes through idle: action 0 is queued here, and the idle branch
    // picks the run direction on a later tick.
    if (!stick || run)
      Queue(mount, *m, a == 7 ? 8 : 0);
    else
      TurnMountTowardStick(slot, d);
  } else if (a >= 10 && a <= 13) {
    static constexpr int kRun[4] = {10, 11, 13, 12};
    if (run && stick) {
      // Queued only on a change of sector, since queuing the same run each tick would keep
      // interrupting it.
      if (kRun[Sector(d)] != a) Queue(mount, *m, kRun[Sector(d)]);
    } else {
      Queue(mount, *m, 0);
    }
  } else if (a >= 15 && a <= 17) {
    // The mount repeats these motions until the rider is airborne, then goes to 18 without waiting
    // for the end.
    if (r && (CharacterEntryFlags(*r) & kEntryAirborne))
      Queue(mount, *m, 18);
    else if (IsCharacterMotionLastFrame(mount))
      Queue(mount, *m, a != 15 ? 15 : 15 + RandomOf3());
  } else if (a == kElephantShotMotion) {
    // Tests for crossing the frame, not for being on it, so uneven speeds still fire once: at
    // speed 1.5, frame 71 came from 69.5 and fires, while 72.5 came from 71 and does not.
    if (r && m->frame >= kElephantShotFrame && m->frame - m->speed < kElephantShotFrame)
      LaunchElephantShot(*m, rider);
  } else if (a == kStompMotion) {
    if (!r) {
      Queue(mount, *m, 9);
      return;
    }
    if (stick) TurnMountTowardStick(slot, d);
    const float end = static_cast<float>(GetCharacterMotionFrameCount(m->motion));
    // While the button is held and the gauge lasts, the stomp is queued to follow itself;
    // otherwise it ends in the shot motion. The choice is renewed every tick, so the last one
    // before the end counts.
    if ((m->pad.commandWord & kMountValdoHeld) && r->valdo > 0) {
      if (!(r->status & kStatusValdoKeptFull))
        r->valdo = static_cast<std::int16_t>(std::max(0, r->valdo - 16));
      QueueCharacterMotion(end, kStompMotion, mount);
    } else {
      QueueCharacterMotion(end, kElephantShotMotion, mount);
    }
  }
}

void UpdateMountControl(int slot) {
  CharacterRecord* m = GetCharacterRecord(MountOfSlot(slot));
  if (!m) return;
  // In an event scene the motion is given and the stick is derived from it: action 12, a run to
  // the left, yields the facing minus π/2. The choice of motions is skipped below, so this angle
  // cannot change the action.
  if (g_BattleFlags & BATTLE_EVENT_SCENE) {
    const float f = m->root.rotation[1];
    switch (m->action) {
      case 10: m->pad.stickAngle = f; break;
      case 11: m->pad.stickAngle = f + kPi; break;
      case 12: m->pad.stickAngle = f - kPi / 2; break;
      case 13: m->pad.stickAngle = f + kPi / 2; break;
      default: m->pad.stickAngle = kNoDirection; break;
    }
  } else {
    // Two zero axes would make atan2 return 0, a real direction, so a resting stick needs the
    // special value.
    m->pad.stickAngle = (m->pad.stickZ == 0 && m->pad.stickX == 0)
                            ? kNoDirection
                            : std::atan2(static_cast<float>(m->pad.stickX),
                                         static_cast<float>(m->pad.stickZ));
  }
  if ((g_BattleFlags & BATTLE_STAGE_RUNNING) && !(g_BattleFlags & BATTLE_EVENT_SCENE))
    UpdateMountMotion(slot);
  // Advancing is not tied to the stage running. It comes before the steps, which are looked up by
  // the new frame.
  AdvanceCharacterMotion(MountOfSlot(slot));
  PlayMountSteps(slot);
}

void UpdateUnitVehicle(int slot) {
  VehicleSlot* v = GetVehicleSlot(slot);
  const int mount = MountOfSlot(slot);
  CharacterRecord* m = GetCharacterRecord(mount);
  if (!v || !m || !v->linkedUnit) return;
  const UnitRecord* u = v->linkedUnit;
  // An undeployed unit loses its vehicle altogether, whereas a halted one is only unlinked and the
  // mount stays. Inputs are cleared in both cases so that the last copied run command does not
  // live on.
  if (!(u->flags & kUnitDeployed)) {
    UnlinkVehicle(slot);
    ClearInputs(*m);
    DespawnMount(mount);
    return;
  }
  if (u->flags & kUnitHalted) {
    UnlinkVehicle(slot);
    ClearInputs(*m);
    return;
  }
  const CharacterBrain* leader = GetUnitLeaderBrain(u);
  CharacterRecord* l = leader ? GetCharacterRecord(GetBrainCharacterIndex(leader)) : nullptr;
  if (!l) return;
  int want = -1;
  if (HasStick(*l)) {
    m->pad.stickZ = l->pad.stickZ;
    m->pad.stickX = l->pad.stickX;
    m->pad.stickAngle = l->pad.stickAngle;
    m->pad.commandWord = kMountRun;
    want = 10;
  } else {
    ClearInputs(*m);
    const float turn = WrapToHalfTurnClosedBelow(l->root.rotation[1] - m->root.rotation[1]);
    // Compared with exact zero, which works because the facing is copied from the leader further
    // down on every tick: what is left is his turn since the last update.
    if (turn != 0)
      want = turn > 0 ? 13 : 12;
    else if (m->action > 2)
      want = RandomOf3();
  }
  // Skips a motion already playing or waiting, so a leader who keeps walking does not restart
  // action 10 each tick.
  if (want >= 0 && want != m->action && want != m->queuedAction) Queue(mount, *m, want);
  const float f = l->root.rotation[1];
  // With the leader at z = 100 and facing 0, the vehicle's root is set at z = 420. It is placed
  // outright, whatever its motion would have moved it.
  m->root.translation[0] = l->centre.x + kCartLead * std::sin(f);
  m->root.translation[2] = l->centre.z + kCartLead * std::cos(f);
  m->root.rotation[1] = f;
  const float ground =
      GetGroundHeight({m->root.translation[0], m->root.translation[1] - 30, m->root.translation[2], 1});
  const float hx = m->root.translation[0] - l->root.translation[0];
  const float hz = m->root.translation[2] - l->root.translation[2];
  // Tilts the leader along the line to the ground under the vehicle, which must already have been
  // moved. With ground 45, his root at 0 and 300 between them, the angle is atan2(30, 300), about
  // 0.1. A ground height of 0 leaves him level.
  l->root.rotation[0] =
      ground == 0 ? 0.0f
                  : std::atan2(ground - 15 - l->root.translation[1], std::sqrt(hx * hx + hz * hz));
  AdvanceCharacterMotion(mount);
  PlayMountSteps(slot);
}

void UpdateVehicles() {
  for (int s = 0; s < kVehicleSlots; ++s) {
    VehicleSlot* v = GetVehicleSlot(s);
    if (!v || !v->inUse) continue;
    // Linked vehicles leave the loop body here, so they neither count idle ticks nor vanish
    // through the test below.
    if (v->linkedUnit) {
      UpdateUnitVehicle(s);
      continue;
    }
    UpdateMountControl(s);
    CharacterRecord* m = GetCharacterRecord(v->character);
    if (!m || m->mountLink != kNoMount || v->flags) continue;
    ++v->idleTicks;
    // Both conditions are needed: a mount that still holds a model slot is kept even far from the
    // players, and one near a player is kept even without a slot.
    if (!NearAPlayer(*m) && m->modelSlot == kNoModelSlot) DespawnMount(v->character);
  }
}
