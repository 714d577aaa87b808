/*
 * Carries the human players' characters through a battle: binds each control to a character, feeds
 * it the pad, updates it, and chooses and drives its camera. InitPlayerControl comes first, since
 * the later steps reach the character through the index it stores in g_PlayerControls. Each tick
 * UpdatePlayerControls runs character, camera and guard orders per player, then checks the joint
 * attack once. StashPlayersForDuel and RestorePlayersAfterDuel work as a pair around a duel
 * through g_PlayerDuelStash. Changes to the battle flags are queued in the set-next and clear-next
 * words, not written directly.
 */
#include "battle/units/player_control.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/battle_hooks.h"
#include "battle/units/character_events.h"
#include "battle/units/character_update.h"
#include "battle/units/duel.h"
#include "battle/units/pad_control.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/objects/area_environment.h"
#include "battle/combat/objects/stage_props.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "battle/units/field_grid.h"
#include "core/byte_fields.h"
#include "core/input_maps.h"
#include "render/battle_skeletons.h"
#include "render/camera_controllers.h"
#include "render/cameras.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"
#include "save/save_options.h"
#include "save/save_record.h"

namespace {

// Null means that RumbleForPlayer is called; a sink set here replaces it.
void (*g_rumbleSink)(int, int, int, int, int) = nullptr;

// Pressed bits sit twelve below held ones, so this is the pressed form of 0x200000, the word of
// action bit 5.
constexpr std::uint32_t kPressedGuardOrders = 0x200;
// Written as a pressed bit moved up to its held place: 0x10 << 12 is 0x10000, the word of action
// bit 14.
constexpr std::uint32_t kHeldGuard = 0x10u << 12;

bool ValidPlayer(int p) { return p == 0 || p == 1; }

// Player 1 gets camera 2 with or without split screen; player 0 has camera 0 alone and camera 1
// when the screen is split.
std::uint8_t CameraOfPlayer(int p) {
  if (p == 1) return 2;
  return (g_BattleFlags & BATTLE_SPLIT_SCREEN) ? 1 : 0;
}

// Linear search through 192 brain slots, skipping empty ones. Null when no brain belongs to the
// player, which callers have to expect.
CharacterBrain* FindPlayerBrain(int p) {
  for (int b = 0; b < 192; ++b) {
    CharacterBrain* brain = GetCharacterBrain(b);
    if (brain && (p == 0 ? IsBrainPlayer1(brain) : IsBrainPlayer2(brain))) return brain;
  }
  return nullptr;
}

// The root translation is the point on the ground; `centre` is kept 30 above it. Y grows downward
// here, so "above" means a smaller y.
Vec4 Feet(const CharacterRecord& c) {
  return {c.root.translation[0], c.root.translation[1], c.root.translation[2], 1.0f};
}
Vec4 Rotation(const CharacterRecord& c) {
  return {c.root.rotation[0], c.root.rotation[1], c.root.rotation[2], c.root.rotation[3]};
}

// Item-effect bits of a starting mount and the mount kinds they give; the first bit wins.
constexpr std::uint32_t kStartMountBits[5] = {0x80000, 0x100000, 0x200000, 0x400000, 0x800000};
// Paired by index with the bits above: 0x200000 is entry 2 and gives kind 10. Both arrays must
// keep the same order and length.
constexpr int kStartMountKinds[5] = {8, 9, 10, 11, 13};

// What sound reads of the battle: what its flags say, the players (where they stand, the ground's
// sound area under them, their voice sets), the event camera's ground, the sounding stage objects,
// and the cameras the listener faces with.
[[maybe_unused]] const bool g_battleSoundHooksSet = [] {
  // Runs during static initialisation, before main, so the hooks may only be stored at this point
  // and not called.
  BattleSoundHooks hooks;
  hooks.battleFacts = [] {
    const std::uint32_t f = g_BattleFlags;
    BattleSoundFacts facts;
    // Once the battle is ending or its end fade is done it no longer counts as playing, even while
    // the stage still runs.
    facts.playing = (f & BATTLE_STAGE_RUNNING) && !(f & (BATTLE_ENDING | BATTLE_END_FADE_DONE));
    facts.paused = (f & (BATTLE_PAUSE_MASK | BATTLE_EVENT_FADE_WAIT)) != 0;
    facts.eventScene = (f & BATTLE_EVENT_SCENE) != 0;
    facts.splitScreen = (f & BATTLE_SPLIT_SCREEN) != 0;
    return facts;
  };
  hooks.playerPosition = GetPlayerCharacterPosition;
  hooks.playerSoundArea = GetGroundKindAtPlayer;
  hooks.playerVoiceSet = [](int player) {
    return GetUnitTypeVoiceSet(GetPlayerActiveUnitTypeRow(player));
  };
  hooks.eventCameraSoundArea = GetGroundKindAtCamera;
  hooks.stageObjectPosition = GetStageObjectPosition;
  hooks.cameraEye = GetCameraEye;
  hooks.cameraForward = GetCameraForward;
  hooks.cameraUp = GetCameraUp;
  SetBattleSoundHooks(hooks);
  // The value has no use of its own; it gives the constant an initialiser, which is what makes the
  // lambda run.
  return true;
}();

}  // namespace

// The menu's model view stands on a flat floor at height 0, so the stage's collision is not asked
// there.
float GetGroundHeightAtCentre(const Vec4& point) {
  return g_MenuModelViewActive ? 0.0f : GetGroundHeight(point);
}

// Binds control p to its character and sets it up, either afresh or from the saved values. An
// active control whose brain is not found keeps kNoPlayerCharacter and a null brain; the character
// set-up is then skipped, but the follow, combo and lock fields are still reset.
void InitPlayerControl(int p, bool active, bool resuming) {
  PlayerControl& c = g_PlayerControls[p];
  c.active = active ? 1 : 0;
  c.player = static_cast<std::uint8_t>(p);
  c.camera = CameraOfPlayer(p);
  c.character = kNoPlayerCharacter;
  c.brain = nullptr;
  if (active) {
    c.brain = FindPlayerBrain(p);
    if (c.brain) c.character = static_cast<std::uint8_t>(GetBrainCharacterIndex(c.brain));
  }
  CharacterRecord* ch = c.character != kNoPlayerCharacter ? GetCharacterRecord(c.character)
                                                          : nullptr;
  if (ch) {
    if (resuming) {
      Vec4 probe = ch->centre;
      // Starts the ground query 30 higher than the centre, then puts the feet on the height found
      // and the centre 30 above it: ground at -250 gives centre.y -280.
      probe.y -= 30.0f;
      const float t = GetGroundHeightAtCentre(probe);
      ch->root.translation[1] = t;
      ch->groundHeight = t;
      ch->centre.y = t - 30.0f;
      // The save holds whole units and the character sixteenths, capped at its maximum first: 120
      // saved with a maximum of 100 gives 1600. The capped value must stay at or below 2047 to fit
      // 16 bits.
      ch->valdo = static_cast<std::int16_t>(std::min<int>(c.savedValdo, ch->valdoMax) * 16);
      for (int k = 0; k < 4; ++k) {
        ch->buffs[k] = c.savedPowerUps[k];
        // Power-up k owns status bit 0x8 << k, so k = 2 sets 0x20. A duration of 0 means not
        // running and leaves the bit alone.
        if (c.savedPowerUps[k].duration != 0) ch->status |= 0x8u << k;
      }
      RemountPlayer(p);
    } else {
      ch->valdo = 0;
      c.arrows = kStartArrows;
      for (int k = 0; k < 5; ++k) {
        if (ch->itemEffectFlags & kStartMountBits[k]) {
          MountUnitOnVehicle(c.character, 255, kStartMountKinds[k]);
          break;
        }
      }
    }
    // Attached after the mounting above, because mountLink is settled only then and the mount
    // needs a draw record of its own.
    AttachUnitDrawRecordByRow(p, c.character);
    if (ch->mountLink != kNoMount) AttachUnitDrawRecordByRow(p, ch->mountLink);
    const Vec4 feet = Feet(*ch);
    Mat4 turn;
    RotateMatrixXYZ(&turn, MatrixIdentity(), Rotation(*ch));
    // With w at 0 this is a direction: 500 behind and 300 up in the character's own frame, turned
    // into the world. The eye starts there, looking at a point 150 above the feet.
    const Vec4 back = Vec4Transform({0.0f, -300.0f, -500.0f, 0.0f}, turn);
    SetCameraEye(c.camera, {feet.x + back.x, feet.y + back.y, feet.z + back.z, 1.0f});
    SetCameraTarget(c.camera, {feet.x, feet.y - 150.0f, feet.z, 1.0f});
  }
  c.cameraFollow = 0;
  c.combo = 0;
  c.lockTarget = kNoLockTarget;
}

// ---- the duel

PlayerDuelStash g_PlayerDuelStash[2];

namespace {
constexpr std::uint32_t kPowerUpStatus = 0x78;  // 0x8 << k for the four power-ups
}  // namespace

// Takes both players' mounts and power-ups away for the duel and remembers them with their place
// and rotation. Inactive players and those without a record are skipped, and their stash entry is
// left untouched.
void StashPlayersForDuel(int p) {
  for (int q = 0; q < 2; ++q) {
    const PlayerControl& c = g_PlayerControls[q];
    CharacterRecord* ch = GetCharacterRecord(c.character);
    if (!c.active || !ch) continue;
    PlayerDuelStash& s = g_PlayerDuelStash[q];
    // Cleared first, so that a player on foot does not get back a mount stashed before an earlier
    // duel.
    s.mountKind = kNoStashedMount;
    s.mountFlags = 0;
    if (ch->mountLink != kNoMount) {
      s.mountKind = GetVehicleKind(ch->mountLink - kFirstMountCharacter);
      // The players' own-mount marks go with the mount and come back on the new one.
      s.mountFlags = static_cast<std::uint32_t>(GetMountTableFlags(ch->mountLink)) &
                     (kVehicleOwnP1 | kVehicleOwnP2);
      // Kind and ownership marks must be read before this call, since they are looked up through
      // the mount it removes. The rider is then put into action 0, as its riding motion has lost
      // its mount.
      DespawnMount(ch->mountLink);
      SetCharacterMotion(0.0f, 0, c.character);
    }
    s.centre = ch->centre;
    s.rotation = Rotation(*ch);
    for (int k = 0; k < 4; ++k) {
      // The status bit decides, not the timer: a timer left over with its bit clear is stashed
      // empty, so the restore cannot bring it back to life.
      s.powerUps[k] = (ch->status & (0x8u << k)) ? ch->buffs[k] : BuffTimer{};
      ch->buffs[k] = BuffTimer{};
    }
    ch->status &= ~kPowerUpStatus;
  }
  // The duelling player is shown through camera 0; RestorePlayersAfterDuel gives back the usual
  // one. Any p other than 0 or 1 changes no camera.
  if (ValidPlayer(p)) g_PlayerControls[p].camera = 0;
}

// Undoes StashPlayersForDuel, in an order that matters: position first, then the mount, then
// power-ups, and the camera last so that it sees the finished state.
void RestorePlayersAfterDuel() {
  for (int p = 0; p < 2; ++p) {
    PlayerControl& c = g_PlayerControls[p];
    CharacterRecord* ch = GetCharacterRecord(c.character);
    if (!c.active || !ch) continue;
    const PlayerDuelStash& s = g_PlayerDuelStash[p];
    c.camera = CameraOfPlayer(p);
    ch->centre = s.centre;
    ch->root.translation[0] = s.centre.x;
    // Only the centre was stashed, so the feet and the ground height are rebuilt 30 below it:
    // centre -280 gives -250.
    ch->root.translation[1] = s.centre.y + 30.0f;
    ch->root.translation[2] = s.centre.z;
    ch->groundHeight = s.centre.y + 30.0f;
    ch->root.rotation[0] = s.rotation.x;
    ch->root.rotation[1] = s.rotation.y;
    ch->root.rotation[2] = s.rotation.z;
    ch->root.rotation[3] = s.rotation.w;
    AttachUnitDrawRecordByRow(p, c.character);
    if (s.mountKind != kNoStashedMount) {
      MountUnitOnVehicle(c.character, 255, s.mountKind);
      // Mounting may not have produced a mount, so the link is tested before its slot is looked
      // up.
      if (ch->mountLink != kNoMount) {
        const int slot = GetVehicleSlotOfCharacter(ch->mountLink);
        // k is both the bit number in mountFlags and the tracked index: 0x4 marks the new slot
        // under 2, 0x8 under 3.
        for (int k = 2; k < 4; ++k)
          if (s.mountFlags & (1u << k)) SetTrackedMountSlot(k, slot);
        RemountPlayer(p);
        AttachUnitDrawRecordByRow(p, ch->mountLink);
      }
    }
    for (int k = 0; k < 4; ++k) {
      // Overwrites the whole timer, so whatever the slot held during the duel is lost. The
      // matching status bit is set again only for a running timer.
      ch->buffs[k] = s.powerUps[k];
      if (s.powerUps[k].duration != 0) ch->status |= 0x8u << k;
    }
    UpdatePlayerCamera(c);
  }
}

// ---- rumble

void SetPlayerRumbleSink(void (*sink)(int, int, int, int, int)) { g_rumbleSink = sink; }

// Rumbles the pad of the player the character belongs to. Whatever does not share player 0's unit
// type row, a missing record included, counts as player 1. Nothing happens when the option turns
// it off, or in demos and event scenes.
void SetPlayerForceFeedback(int character, int time1, int strength1, int time2, int strength2) {
  const CharacterRecord* c = GetCharacterRecord(character);
  const int p = c && c->unitTypeRow == GetPlayerUnitTypeRow(0) ? 0 : 1;
  const SaveOptions* options = GetSaveOptions();
  if (options && options->forceFeedbackOff[p]) return;
  if (g_BattleFlags & (BATTLE_DEMO | BATTLE_EVENT_SCENE)) return;
  // 257 spreads 0..255 over 0..65535. Weak but non-zero strengths are lifted to a floor: 50 gives
  // 12850 and becomes 20000, while 78 gives 20046 and stays. Zero remains zero; the second motor's
  // floor is 16500.
  int motor1 = strength1 * 257;
  if (motor1 >= 1 && motor1 < 20000) motor1 = 20000;
  int motor2 = strength2 * 257;
  if (motor2 >= 1 && motor2 < 16500) motor2 = 16500;
  auto* rumble = g_rumbleSink ? g_rumbleSink : RumbleForPlayer;
  // -1 leaves the other motor as it runs.
  rumble(p, time1, -1, motor1, -1);
  rumble(p, -1, time2, -1, motor2);
}

// ---- the suspend block

// ---- per tick

void UpdatePlayerGuardOrders(PlayerControl& control) {
  // Orders cannot be changed during a duel.
  if (g_BattleFlags & BATTLE_DUEL_MASK) return;
  const CharacterRecord* ch = GetCharacterRecord(control.character);
  if (!ch || !(ch->pad.commandWord & kPressedGuardOrders)) return;
  // Steps through 0, 1, 2 and back to 0, one step per press, because the pressed bit is tested and
  // not the held one.
  SetPlayerGuardOrders(control.player, (GetPlayerGuardOrders(control.player) + 1) % 3);
}

// One tick of a player's character: pad, bow aim, update, item pick-up, then queueing for drawing.
// The flags and the defeat are read once at the top, so the later steps judge by the state before
// UpdateCharacter ran.
void UpdatePlayerCharacter(PlayerControl& control) {
  CharacterRecord* ch = GetCharacterRecord(control.character);
  if (!ch) return;
  const std::uint32_t flags = g_BattleFlags;
  const bool special = (flags & BATTLE_DUEL_MASK) != 0;
  const bool defeated = control.brain && IsBrainDefeated(control.brain);
  if (!(flags & BATTLE_DEMO)) {
    if ((flags & (BATTLE_ENDING | BATTLE_DUEL_STARTING | BATTLE_DUEL_ENDING)) || defeated) {
      // An empty pad instead of no update: the character goes on with its motion but gets no
      // commands.
      InitPadControl(&ch->pad);
    } else {
      ReadPadControl(&ch->pad, control.player, control.camera);
    }
    if (CharacterEntryFlags(*ch) & kEntryBowStance) {
      // Must follow the pad reading, since it aims by this tick's raw stick, and precede
      // UpdateCharacter so that the update sees the new aim.
      UpdateBowAim(control);
    } else {
      // Leaving the bow stance drops the lock, so the next stance looks for a target afresh.
      control.lockTarget = kNoLockTarget;
    }
    UpdateCharacter(control.character);
  }
  if (!special && ((ch->unitTypeRow >= 288 && ch->unitTypeRow <= 297) || !defeated))
    PickUpFieldItems(control.character);
  if (flags & BATTLE_EVENT_SCENE) return;
  const bool ended = (GetBattleEndFlags() & 0x1C) != 0;
  // The usual path. What falls through is a battle that is ending with a duel on or with one of
  // the end flags in 0x1C set; the character is then queued directly for a single view, view 0 in
  // a duel.
  if (!(flags & BATTLE_ENDING) || (!special && !ended)) {
    QueueUnitIfVisible(control.character);
    return;
  }
  const int v = special ? 0 : control.player;
  if (ch->viewBits & (1u << v)) return;
  Vec4 viewPosition;
  const int lod = ComputeUnitViewLod(v, Feet(*ch), &viewPosition);
  // A level of 0 means there is nothing to draw in this view.
  if (lod) QueueUnitForDraw(v, control.character, lod);
}

// Tick entry for both players. In a duel the player not fighting gets an empty pad and neither
// update nor camera, but still passes through ShowCombo.
void UpdatePlayerControls() {
  const std::uint32_t flags = g_BattleFlags;
  const bool special = (flags & BATTLE_DUEL_MASK) != 0;
  for (int p = 0; p < 2; ++p) {
    PlayerControl& c = g_PlayerControls[p];
    if (!c.active) continue;
    CharacterRecord* ch = GetCharacterRecord(c.character);
    if (!ch) continue;
    if (special && p != GetDuelPlayer()) {
      InitPadControl(&ch->pad);
    } else {
      UpdatePlayerCharacter(c);
      // While a duel is starting the camera is left alone.
      if (!(flags & BATTLE_DUEL_STARTING)) {
        UpdatePlayerCamera(c);
      } else if (!(flags & BATTLE_DUEL_ENDING) && c.brain && IsBrainDefeated(c.brain) &&
                 (CharacterEntryFlags(*ch) & kEntryHeld)) {
        // A defeated player gets up at once when the battle stops for a scene.
        SetCharacterMotion(0.0f, ch->action == 47 ? 122 : 124, c.character);
      }
    }
    ShowCombo(p, c.combo);
    if (!special) UpdatePlayerGuardOrders(c);
  }
  // After the loop, since it compares the two partners' positions and both should have moved for
  // this tick.
  UpdateSpecialAttackReady();
}

// Points the cameras at the special attack in progress. A joint attack takes precedence and uses
// one shared camera; otherwise each player whose finish flag is set gets a showcase of their own.
void UpdateSpecialTickCameras() {
  if (g_BattleFlags & BATTLE_JOINT_VALDO) {
    const CharacterRecord* ch = GetCharacterRecord(g_PlayerControls[0].character);
    if (!ch) return;
    Vec4 mid = ch->centre;
    if (ch->target) {
      // Halfway between attacker and target: x 1000 and 1600 give 1300. Without a target the
      // attacker's own centre is used.
      mid = {(ch->centre.x + ch->target->centre.x) * 0.5f,
             (ch->centre.y + ch->target->centre.y) * 0.5f,
             (ch->centre.z + ch->target->centre.z) * 0.5f, 1.0f};
    }
    StartSharedShowcase(&mid);
    return;
  }
  for (int p = 0; p < 2; ++p) {
    PlayerControl& c = g_PlayerControls[p];
    const CharacterRecord* ch = GetCharacterRecord(c.character);
    // Player 2's finish flag is reached by shifting player 1's, so the two bits must stay next to
    // each other.
    if (!c.active || !ch || !(g_BattleFlags & (BATTLE_VALDO_FINISH_P1 << p))) continue;
    Vec4 point = Feet(*ch);
    StartPlayerShowcase(c.camera, &point);
  }
}

void ApplyPlayerAreaEnvironments() {
  for (const PlayerControl& c : g_PlayerControls) {
    const CharacterRecord* ch = GetCharacterRecord(c.character);
    // Uses the feet, so each player's camera takes on the surroundings of the place where that
    // player stands.
    if (c.active && ch) ApplyAreaEnvironmentAt(c.camera, Feet(*ch));
  }
}

// Stops all sound effects, not just those of the players.
void StopPlayerSounds() { StopAllSoundEffects(); }

void RestartValdoChargeSounds() {
  for (int p = 0; p < 2; ++p) {
    const PlayerControl& c = g_PlayerControls[p];
    const CharacterRecord* ch = GetCharacterRecord(c.character);
    if (!c.active || !ch) continue;
    // Goes by the action still in progress, so a charge under way gets its sound back.
    if (ch->action == 120 || ch->action == 121 || ch->action == 126)
      StartValdoChargeSound(p, &ch->centre);
  }
}

// Sets up viewport and draw records again for each active player. The camera update comes last,
// once rider and mount are both attached.
void RestorePlayerViews() {
  for (int p = 0; p < 2; ++p) {
    PlayerControl& c = g_PlayerControls[p];
    const CharacterRecord* ch = GetCharacterRecord(c.character);
    if (!c.active || !ch) continue;
    ApplyCameraViewport(c.camera);
    AttachUnitDrawRecordByRowNoScene(p, c.character);
    if (ch->mountLink != kNoMount) AttachUnitDrawRecordByRowNoScene(p, ch->mountLink);
    UpdatePlayerCamera(c);
  }
}

// Releases each record in use in all the tables, other characters' included. The joint attack flag
// is queued, so code reading g_BattleFlags does not see it from this call.
void ResetCharacterModelSlots() {
  for (auto& table : g_UnitDrawRecordTables)
    for (UnitDrawRecord& r : table)
      if (r.inUse) ReleaseUnitDrawRecord(&r);
  g_BattleFlagsSetNext |= BATTLE_JOINT_VALDO;
}

// Decides the camera from the gathered state and the battle flags without moving anything. Earlier
// tests win over later ones, and the first three return with `follow` as it came in, so a lock-on
// survives such an animation.
PlayerCameraChoice ChoosePlayerCamera(const PlayerCameraState& s, std::uint8_t follow) {
  PlayerCameraChoice r{PlayerCameraKind::kFollow, false, false, follow};
  if (s.action >= 128 && s.action <= 131) {
    r.kind = PlayerCameraKind::kActionAnimation;
    return r;
  }
  if (s.action == 132 || s.action == 133) {
    r.kind = PlayerCameraKind::kSpecialAnimation;
    return r;
  }
  if (s.defeated) {
    r.kind = PlayerCameraKind::kGlide;
    return r;
  }
  // These two are extras beside the camera kind, and they exclude each other: height above 1000
  // wins over the pull-back.
  if (s.heightAboveGround > 1000.0f) {
    r.lowBehind = true;
  } else if (s.pullBackFrame) {
    r.pullBack = true;
  }
  const std::uint32_t flags = g_BattleFlags;
  if (s.rider) {
    // `follow` carries over from tick to tick. In these four riding actions it is not touched; in
    // others guarding sets it, otherwise the stick clears it, and with neither the last value
    // stays.
    if (s.action != 76 && s.action != 77 && s.action != 90 && s.action != 91) {
      if (!(flags & (BATTLE_VALDO_FINISH_MASK | BATTLE_VALDO_BURST_MASK)) &&
          ((s.guardHeld && (s.mountEntryFlags & kEntryMountSteerable)) || s.action == 121 ||
           s.action == 126 || (s.entryFlags & kEntryGuardNeutral))) {
        r.follow = 1;
      } else if (s.stickMoves) {
        r.follow = 0;
      }
    }
  } else if ((s.entryFlags & kEntryGuardNeutral) || s.action == 120) {
    // On foot guarding is tested before the stick, so moving while guarding keeps the lock-on.
    // After release it lasts until, say, the stick moves or a command action begins.
    r.follow = 1;
  } else if ((flags & BATTLE_DUEL_MASK) || s.heightAboveGround > 0.0f || s.commandAction ||
             s.stickMoves) {
    r.follow = 0;
  }
  // A raised bow overrides the lock-on chosen above and also clears it for the next tick.
  if (s.entryFlags & kEntryBowRaised) {
    r.kind = PlayerCameraKind::kAim;
    r.follow = 0;
    return r;
  }
  if (r.follow == 1) {
    r.kind = PlayerCameraKind::kLockOn;
    return r;
  }
  r.kind = (s.action == 163 || s.action == 209 || s.action == 210) ? PlayerCameraKind::kOverhead
                                                                    : PlayerCameraKind::kFollow;
  r.follow = 0;
  return r;
}

// Gathers the state, lets ChoosePlayerCamera decide, stores the new follow value and then calls
// the matching camera routine.
void UpdatePlayerCamera(PlayerControl& control) {
  CharacterRecord* ch = GetCharacterRecord(control.character);
  if (!ch) return;
  const int camera = control.camera;
  const std::uint32_t entry = CharacterEntryFlags(*ch);
  const CharacterRecord* mount =
      ch->mountLink != kNoMount ? GetCharacterRecord(ch->mountLink) : nullptr;
  const Vec4 feet = Feet(*ch);
  PlayerCameraState s{};
  s.action = ch->action;
  // A defeated character whose current action carries the no-air-steer flag is not yet treated as
  // defeated by the camera.
  s.defeated = control.brain && IsBrainDefeated(control.brain) && !(entry & kEntryNoAirSteer);
  s.entryFlags = entry;
  s.rider = mount != nullptr;
  s.mountEntryFlags = mount ? CharacterEntryFlags(*mount) : 0;
  s.mountType = mount ? (mount->weaponType == 62 ? 2 : 1) : 0;
  s.heightAboveGround = ch->groundHeight - feet.y;
  // True just for the first step of action 211: at speed 2 frame 2 passes and frame 4 does not, so
  // the pull-back starts once.
  s.pullBackFrame = ch->action == 211 && ch->frame > 0.0f && ch->frame <= ch->speed;
  s.guardHeld = (ch->pad.commandWord & kHeldGuard) != 0;
  s.stickMoves = ch->pad.stickZ != 0 || ch->pad.stickX != 0;
  s.commandAction = ch->action >= kFirstCommandAction;
  s.inCommandWindow = s.commandAction && ch->commandRow && ch->frame >= ch->commandRow[12] &&
                      ch->frame <= ch->commandRow[13];
  s.animation = GetModelKindRow(ch->modelId).byte7;

  const PlayerCameraChoice choice = ChoosePlayerCamera(s, control.cameraFollow);
  // Stored before the switch, because several kinds return early from it.
  control.cameraFollow = choice.follow;
  Vec4 point = feet;
  Vec4 facing = Rotation(*ch);
  switch (choice.kind) {
    case PlayerCameraKind::kActionAnimation:
      PlayActionCameraAnimation(camera, s.animation);
      return;
    case PlayerCameraKind::kSpecialAnimation:
      PlaySpecialCameraAnimation(camera);
      return;
    case PlayerCameraKind::kGlide:
      StartGlideMode(camera, &point);
      return;
    default:
      break;
  }
  // Started before the kind's own routine runs below, so that it already works in the new mode.
  if (choice.lowBehind) StartLowBehindMode(camera);
  if (choice.pullBack) StartPullBackMode(camera);
  switch (choice.kind) {
    case PlayerCameraKind::kAim: {
      Vec4 aim{ch->aimPitch, ch->aimYaw, 0.0f, 0.0f};
      const CharacterRecord* target =
          control.lockTarget != kNoLockTarget ? GetCharacterRecord(control.lockTarget) : nullptr;
      AimCameraWithZoom(camera, &point, &aim, target != nullptr,
                        target ? Feet(*target) : point);
      // The camera routine takes the aim by pointer and may change it; writing it back keeps the
      // character's aim and the view together.
      ch->aimPitch = aim.x;
      ch->aimYaw = aim.y;
      break;
    }
    case PlayerCameraKind::kLockOn:
      if (mount) {
        // For a rider the point is the rider's centre in x and z, raised from the feet by 200, or
        // 300 on a type 62 mount.
        point = {ch->centre.x, feet.y - (s.mountType == 2 ? 300.0f : 200.0f), ch->centre.z, 1.0f};
      } else {
        point.y -= GetModelParamHeight(ch->weaponType);
      }
      // A true result ends the lock-on: the next tick then starts from follow 0.
      if (LockOnCameraByType(camera, &point, &facing, s.mountType)) control.cameraFollow = 0;
      break;
    case PlayerCameraKind::kOverhead:
      FollowCameraOverhead(camera, &point, &facing);
      break;
    default:
      FollowCameraByType(camera, &point, &facing, s.mountType, s.inCommandWindow);
      break;
  }
}

// ---- the bow

namespace {
constexpr std::uint32_t kAimUnfitEntry = 0x2440;
constexpr float kDegree = 0.017453292f;

// A target must be visible in this player's view and its current action must carry none of the
// unfit bits.
bool AimFit(const CharacterRecord& t, int view) {
  return (t.viewBits & (1u << view)) && !(CharacterEntryFlags(t) & kAimUnfitEntry);
}
}  // namespace

// Aims at the locked target while it stays fit, else at the fit enemy nearest the middle of the
// screen, which becomes the new lock. With no candidate the aim stays as it was.
void AutoAimBow(PlayerControl& control) {
  CharacterRecord* ch = GetCharacterRecord(control.character);
  if (!ch) return;
  const int p = control.player;
  const CharacterRecord* target = nullptr;
  if (control.lockTarget != kNoLockTarget) {
    const CharacterRecord* t = GetCharacterRecord(control.lockTarget);
    if (t && AimFit(*t, p)) target = t;
  }
  if (!target) {
    const int side = GetCharacterSide(control.character);
    // Above the largest score the limits below allow, 0.5 + 0.7 = 1.2, so the first candidate is
    // accepted.
    float best = 2.0f;
    int bestIndex = -1;
    const int visible = std::min(GetVisibleUnitModelCount(), kMaxPersonSlots);
    for (int s = 0; s < visible; ++s) {
      const BattleModelSlot& slot = g_BattleModelSlots[s];
      const UnitDrawRecord* record = slot.drawRecords[p];
      const CharacterRecord* t =
          slot.owner != kFreeSlotOwner ? GetCharacterRecord(slot.owner) : nullptr;
      if (!t || !record || slot.owner == control.character) continue;
      if (t->weaponType == 61 || t->weaponType == 62) continue;  // horses and elephants
      if (GetCharacterSide(slot.owner) == side || !AimFit(*t, p)) continue;
      const Vec4& v = record->viewPosition;
      // Behind the camera; this also keeps the division below from a zero or negative w.
      if (v.w <= 0.0f) continue;
      const float x = std::fabs(v.x) / v.w, y = std::fabs(v.y) / v.w;
      if (x > 0.5f || y > 0.7f || x + y >= best) continue;
      // Distance from the screen's middle as |x| + |y|: (0.1, 0.3) scores 0.4 and beats (0.3, 0.2)
      // with 0.5. On a tie the earlier slot stays.
      best = x + y;
      bestIndex = slot.owner;
    }
    if (bestIndex < 0) return;
    control.lockTarget = static_cast<std::uint8_t>(bestIndex);
    target = GetCharacterRecord(bestIndex);
  }
  const float dx = target->centre.x - ch->centre.x, dz = target->centre.z - ch->centre.z;
  // The height difference is negated because y grows downward: a target 100 higher and 100 away
  // gives a pitch of pi/4. Yaw 0 is along +z, pi/2 along +x.
  ch->aimPitch = std::atan2(-(target->centre.y - ch->centre.y), std::sqrt(dx * dx + dz * dz));
  ch->aimYaw = std::atan2(dx, dz);
}

// Centred stick: automatic aim, except in the versus stage 90 battle. Guard held: the aim returns
// to the applied angles. Otherwise the raw stick moves it by hand, and the lock is dropped.
void UpdateBowAim(PlayerControl& control) {
  CharacterRecord* ch = GetCharacterRecord(control.character);
  if (!ch) return;
  const PadControl& pad = ch->pad;
  if (!(g_BattleFlags & BATTLE_VERSUS_STAGE_90) && pad.rawX == 0 && pad.rawY == 0) {
    AutoAimBow(control);
    return;
  }
  control.lockTarget = kNoLockTarget;
  if (pad.commandWord & kHeldGuard) {
    ch->aimPitch = ch->appliedPitch;
    ch->aimYaw = ch->appliedYaw;
    return;
  }
  const SaveOptions* options = GetSaveOptions();
  const bool adds = options && options->turnDirection[control.player & 1];
  // Full deflection, 127, turns the aim one degree per call.
  const float dPitch = static_cast<float>(pad.rawY) / 127.0f * kDegree;
  const float base = ch->root.rotation[0];
  // Pitch stays within 30 degrees of the body's own pitch, while yaw has no limit and merely
  // wraps.
  ch->aimPitch = std::clamp(ch->aimPitch + (adds ? dPitch : -dPitch), base - 30.0f * kDegree,
                            base + 30.0f * kDegree);
  ch->aimYaw = WrapAngleToPi(ch->aimYaw + static_cast<float>(pad.rawX) / 127.0f * kDegree);
}

// ---- the combined special attack

bool ArePartnersPlacedForSpecial(const CharacterRecord& a, const CharacterRecord& b) {
  // Both partners must be on foot, less than 300 apart on the ground and less than 100 in height.
  if (a.mountLink != kNoMount || b.mountLink != kNoMount) return false;
  return HorizontalDistance(a.centre, b.centre) < 300.0f &&
         std::fabs(a.centre.y - b.centre.y) < 100.0f;
}

// Yields a character only while the volunteer unit is deployed, not removed and has a leader;
// otherwise kNoPlayerCharacter.
int GetVolunteerLeaderCharacter() {
  const UnitRecord* u = GetUnitRecord(0, GetVolunteerUnitIndex());
  if (!u || (u->flags & kUnitRemoved) || !(u->flags & kUnitDeployed) || !u->leaderBrain)
    return kNoPlayerCharacter;
  return GetBrainCharacterIndex(u->leaderBrain);
}

int GetJointValdoPartner() {
  // With split screen the partner is the second player, else the volunteer unit's leader.
  if (g_BattleFlags & BATTLE_SPLIT_SCREEN) return GetPlayerCharacter(1);
  const int leader = GetVolunteerLeaderCharacter();
  return leader < 0 ? kNoPlayerCharacter : leader;
}

// Raises or lowers the joint attack's ready flag. The early returns leave it as it stands. A
// single player also needs the disadvantage message to have been posted.
void UpdateSpecialAttackReady() {
  if (g_BattleFlags & BATTLE_DUEL_MASK) return;
  const int mode = GetBattleModeKind();
  if (mode == 6 || mode == 7) return;
  const bool split = (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0;
  if (!split && !IsDisadvantageMessagePosted()) return;
  const int first = GetPlayerCharacter(0), second = GetJointValdoPartner();
  const CharacterRecord* a = first != kNoPlayerCharacter ? GetCharacterRecord(first) : nullptr;
  const CharacterRecord* b = second != kNoPlayerCharacter ? GetCharacterRecord(second) : nullptr;
  if (!a || !b) return;
  for (const CharacterRecord* c : {a, b})
    if (c->action == 169 || c->action == 173) return;
  if (g_BattleFlags & (BATTLE_VALDO_FINISH_MASK | BATTLE_JOINT_VALDO_INVITE | BATTLE_JOINT_VALDO))
    return;
  // The partner's gauge counts only when a second player controls it; a volunteer leader just has
  // to stand in place.
  const bool ready = ArePartnersPlacedForSpecial(*a, *b) && IsCharacterValdoFull(first) &&
                     (!split || IsCharacterValdoFull(second));
  const bool raised = (g_BattleFlags & BATTLE_JOINT_VALDO_READY) != 0;
  // Queued only when the state differs from the flag, so an unchanged state queues nothing.
  if (ready && !raised) g_BattleFlagsSetNext |= BATTLE_JOINT_VALDO_READY;
  if (!ready && raised) g_BattleFlagsClearNext |= BATTLE_JOINT_VALDO_READY;
}
