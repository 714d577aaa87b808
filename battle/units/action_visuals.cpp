/*
 * Walks the shown model slots once per tick and starts or moves the effects that belong to the
 * owner's state. For a person's slot it first notes whether the action clock moved, then runs the
 * command trails, the aura and the action one-shots, which use that answer to avoid repeating
 * themselves. Lasting effects hang on anchors whose numbers are kept in the slot: a kept anchor
 * only follows its bone, and forgetting it starts the effect anew. Battle-flow changes are
 * requested through the set-next and clear-next flag words. A second pass handles the ring of one
 * engine type.
 */
#include "battle/units/action_visuals.h"

#include <cmath>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/attack_hits.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/objects/ambient_objects.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/hit_shapes.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_setup.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "effects/catalogue/action_effects.h"
#include "effects/catalogue/anchored_glows.h"
#include "effects/catalogue/burst_emitters.h"
#include "effects/catalogue/orbit_auras.h"
#include "effects/core/effect_pools.h"
#include "render/screen_copy.h"
#include "render/unit_model_pool.h"
#include "render/weapon_trails.h"

namespace {

constexpr std::uint32_t kRowCharge = 0x1;
constexpr std::uint32_t kRowElement = 0x20000;
constexpr std::uint32_t kItemLowLifeAura = 0x08000000u;
constexpr int kAuraPoint = 10;
constexpr int kEngineRingType = 293;

// The first three floats are an offset and the last three an extent, matching the p and d of a
// HitShape. The bone is the one for hand 0; hand 1 uses the next bone number.
struct FixedTrail {
  float descriptor[6];
  int bone;
};
// Trail kinds 2..5.
constexpr FixedTrail kFixedTrails[4] = {
    {{-14, -16, -21, 64, 32, 32}, 18},
    {{-14, -16, -21, 64, 32, 32}, 16},
    {{-4, -18, -8, 66, 36, 16}, 6},
    {{-4, -20, -14, 64, 40, 28}, 4},
};

// Bones keep two world matrices. The low bit of the frame parity picks the one for the current
// frame.
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// 0 and 1 for the players' own characters, 2 for the others.
int PlayerIndexOf(const CharacterRecord& c) {
  if (c.unitTypeRow == GetPlayerUnitTypeRow(0)) return 0;
  return c.unitTypeRow == GetPlayerUnitTypeRow(1) ? 1 : 2;
}

bool IsEngineRow(int row) { return row >= 290 && row <= 297; }

// The missing value is tested before the stale check, so 255 is not looked up as an anchor. A new
// anchor gets its position before the spawner runs, so the effect does not start from the position
// of an earlier use. If none is free, the caller stores 255 and the next tick tries again.
int AnchorAt(int anchor, const Vec4& p, AnchoredSpawn spawn) {
  if (anchor == kNoEffectAnchor || IsEffectAnchorStale(anchor)) {
    const int fresh = AllocEffectAnchor();
    if (fresh < 0) return kNoEffectAnchor;
    anchor = fresh;
    UpdateEffectAnchor(anchor, p);
    spawn(anchor, p);
  }
  UpdateEffectAnchor(anchor, p);
  return anchor;
}

// Slots keep anchors in one byte with 255 reserved for none, so real anchor numbers have to stay
// below 255.
std::uint8_t AsAnchorByte(int anchor) { return static_cast<std::uint8_t>(anchor); }

// Whether the owner's clock moved since the last pass over the slot. The one-shots of an action
// come on the tick its clock reaches their frame; the visuals run on every tick of a duel, while
// the clock of everyone outside it stands, so standing on that frame must not bring them again.
bool TakeClockMoved(BattleModelSlot& slot, const CharacterRecord& c) {
  // Both values are overwritten on each call, so call this once per slot and tick and pass the
  // answer on. A second call in the same tick would return false and suppress the one-shots.
  const bool moved = slot.visualsAction != c.action || !(slot.visualsFrame == c.frame);
  slot.visualsAction = c.action;
  slot.visualsFrame = c.frame;
  return moved;
}

// The colour and model the 0x8000 aura takes are the character's; the table's spawners take
// only the anchor and point.
int g_auraColour = 0, g_auraModel = 0;
// Bridges the two-argument spawner type to a spawner with four. UpdateAura fills the two globals
// just before the spawner can run.
void SpawnStatusAura0x8000Here(int a, const Vec4& p) {
  SpawnStatusAura0x8000(a, p, g_auraColour, g_auraModel);
}

// Maps the kinds of ChooseAuraKind to spawners. Kind 0 is drawn by UpdateAura at three points and
// is not listed; kNoAura ends in the null default.
AnchoredSpawn AuraSpawn(int kind) {
  switch (kind) {
    case 7:
      return SpawnStatusAura0x8000Here;
    case 1:
      return SpawnStatusAura0x100;
    case 2:
      return SpawnStatusAura0x800;
    case 8:
      return SpawnVolunteerAura;
    case 9:
      return SpawnAiAura;
    case 3:
      return SpawnValdoChargeAura;
    case 6:
      return SpawnSpecialReadyAura;
    case 5:
      return SpawnLowLifeValdoAura;
    case 4:
      return SpawnValdoFullAura;
    default:
      return nullptr;
  }
}

void UpdateAura(BattleModelSlot& slot, int i, const CharacterRecord& c) {
  const int kind = ChooseAuraKind(i);
  if (kind != slot.auraKind) {
    slot.auraKind = static_cast<std::uint8_t>(kind);
    // Forgetting the anchor makes AnchorAt take a new one and run the new kind's spawner. Without
    // this the old anchor would be kept and the new aura would not start. Anchors 1 and 2 serve
    // kind 0 alone.
    slot.effectAnchors[0] = kNoEffectAnchor;
  }
  if (kind == 0) {
    constexpr int kPoints[3] = {10, 12, 5};
    for (int k = 0; k < 3; ++k)
      slot.effectAnchors[k] = AsAnchorByte(
          AnchorEffectAtBone(slot, slot.effectAnchors[k], kPoints[k], SpawnAnchoredGlowEffect));
    return;
  }
  const AnchoredSpawn spawn = AuraSpawn(kind);
  if (!spawn) return;
  // Must be set before the next call, since the 0x8000 spawner reads them during it.
  g_auraColour = GetCharacterGroupColour(i);
  g_auraModel = c.modelId;
  slot.effectAnchors[0] =
      AsAnchorByte(AnchorEffectAtBone(slot, slot.effectAnchors[0], kAuraPoint, spawn));
}

void SpawnElementOneShot(int element, const Vec4& p) {
  switch (element) {
    case 0:
      SpawnElementEffect0(p);
      break;
    case 1:
      SpawnElementEffect1(p);
      break;
    case 4:
      SpawnElementEffect4(p);
      break;
    case 5:
      SpawnElementEffect5(p);
      break;
    case 6:
      SpawnElementEffect6(p);
      break;
    default:
      break;  // 2 and 3 have no one-shot; other values come from outside data
  }
}

// The trail effects of command actions, hand by hand.
void UpdateCommandEffects(BattleModelSlot& slot, int i, const CharacterRecord& c, bool moved) {
  // Byte 10 holds the trail kinds, low half for hand 0 and high half for hand 1, so 0x21 means
  // kind 1 and kind 2. Bytes 12 and 13 are the first and last frame of the window.
  const std::uint8_t* row = c.commandRow;
  if (!row) return;
  const std::uint32_t rowFlags = CharacterRowFlags(c);
  // Element 0 is a real element with its own effect. A charge row without the element flag, or a
  // character lacking both the status and the full gauge, shows that one.
  int element = 0;
  if ((rowFlags & kRowElement) && ((c.status & kStatusCostume9) || IsCharacterValdoFull(i)))
    element = c.itemEffectKind;
  const float start = row[12], end = row[13];
  const int parity = Parity();
  for (int h = 0; h < 2; ++h) {
    const int kind = (row[10] >> (4 * h)) & 0xF;
    // Only kinds 1..5 have a descriptor; a higher kind in a command row draws no trail.
    if (kind == 0 || kind > 5) continue;
    float descriptor[6];
    int bone;
    if (kind == 1) {
      if (!slot.weaponSwing || !slot.weaponSwing->shapes[h]) continue;
      const HitShape& shape = *slot.weaponSwing->shapes[h];
      for (int k = 0; k < 3; ++k) {
        descriptor[k] = shape.p[k];
        descriptor[3 + k] = shape.d[k];
      }
      bone = slot.weaponSwing->bones[h];
    } else {
      const float* fixed = GetFixedTrailDescriptor(kind, &bone);
      for (int k = 0; k < 6; ++k) descriptor[k] = fixed[k];
      bone += h;
    }
    // The bone may come from swing data and hand 1 adds one, so it is checked against the skeleton
    // before it indexes the array. The negative test comes first because the cast would turn -1
    // into a huge number.
    if (!slot.bones || bone < 0 ||
        static_cast<std::uint32_t>(bone) >= SkeletonBoneCapacity(slot.skeletonType))
      continue;
    const Mat4* world = slot.bones[bone].world[parity];
    if (!world) continue;
    // Halfway along the trail's x extent: for kind 2 that is -14 + 64 / 2 = 18 in the bone's own
    // space.
    const Vec4 point = Vec4Transform({descriptor[3] * 0.5f + descriptor[0], 0, 0, 1}, *world);

    if (rowFlags & kRowCharge) {
      // A repeated action starts its own glow at frame 0 instead of carrying on with the last one.
      // The clock test keeps a standing clock from renewing it each tick.
      if (moved && c.frame == 0) slot.handAnchors[h] = kNoEffectAnchor;
      if (c.frame < start) {
        slot.handAnchors[h] = AsAnchorByte(AnchorAt(slot.handAnchors[h], point, SpawnChargeGlow));
      } else if (c.frame <= end) {
        // Element 3 is one anchored effect for the whole window, renewed at its first frame
        // because the anchor still carries the charge glow. Other elements spawn again on each
        // tick, standing clock included.
        if (element == 3) {
          if (moved && c.frame == start) slot.handAnchors[h] = kNoEffectAnchor;
          slot.handAnchors[h] =
              AsAnchorByte(AnchorAt(slot.handAnchors[h], point, SpawnElementGlow3));
        } else {
          SpawnElementOneShot(element, point);
        }
      }
    }
    // Outside the charge test, so rows without that flag launch waves too. The comparison is
    // exact: a clock that steps over the start frame launches none.
    if (moved && c.frame == start && slot.weaponSwing) {
      const WeaponTrail& trail = slot.weaponSwing->trails[h];
      // The direction is the newest sample less the one before it, so two are needed. Samples are
      // indexed by axis first, then by age.
      if (trail.sampleCount > 1) {
        const Vec4 newest{trail.samples[0][0], trail.samples[1][0], trail.samples[2][0], 1};
        const Vec4 previous{trail.samples[0][1], trail.samples[1][1], trail.samples[2][1], 1};
        LaunchSlashWave(newest,
                        {newest.x - previous.x, newest.y - previous.y, newest.z - previous.z, 0});
      }
    }
  }
}

void RequestFinish(int i, CharacterRecord& c, int player) {
  SpawnFinishingEffect(c.centre, GetCharacterGroupColour(i));
  if (c.action == 173) {
    g_BattleFlagsSetNext |= player == 0 ? BATTLE_VALDO_FINISH_P1 : BATTLE_VALDO_FINISH_P2;
  } else {
    SetPlayerForceFeedback(i, 60, 1, 40, 255);
    g_BattleFlagsSetNext |= player == 0 ? BATTLE_VALDO_BURST_P1 : BATTLE_VALDO_BURST_P2;
  }
  // Both branches below request clearing of the ready flag, so one finish uses it up. With the
  // message posted, the finisher and the volunteer target each other; otherwise the invitation is
  // requested.
  if (g_BattleFlags & BATTLE_JOINT_VALDO_READY) {
    if (IsDisadvantageMessagePosted()) {
      const int volunteer = GetVolunteerLeaderCharacter();
      if (CharacterRecord* v = GetCharacterRecord(volunteer)) {
        c.target = v;
        v->target = &c;
      }
      ResetCharacterModelSlots();
    } else {
      g_BattleFlagsSetNext |= BATTLE_JOINT_VALDO_INVITE;
    }
    g_BattleFlagsClearNext |= BATTLE_JOINT_VALDO_READY;
  }
  RequestStageEffectTimer(60);
}

void UpdateActionEffects(int i, CharacterRecord& c, int player, bool moved) {
  switch (c.action) {
    case 51: {
      Vec4 p;
      if (GetUnitBonePosition(11, i, &p)) SpawnHeldStateEffect(p);
      break;
    }
    case 109:
      // The clock equals the speed one step after frame 0, which makes this a once-per-action
      // test.
      if (moved && c.frame == c.speed && GetCharacterSide(i) == 0 && c.target)
        SpawnContestEffect(Vec4Transform({0, 120, 64, 1}, c.root.local));
      break;
    case 120:
    case 121:
    case 126:
      // The gauge is stored in sixteenths. With a maximum of 100, pulses come at 95 and stop from
      // 96 on.
      if (moved && player < 2 && (static_cast<int>(c.frame) & 15) == 0 &&
          c.valdo / 16 < c.valdoMax - 4)
        SetPlayerForceFeedback(i, 0, 0, 14, 64);
      break;
    case 169:
    case 173:
    case 204:
      if (moved && player < 2 && c.frame == c.speed) RequestFinish(i, c, player);
      break;
    default:
      break;
  }
}

}  // namespace

const float* GetFixedTrailDescriptor(int kind, int* bone) {
  // Kinds 2 to 5 map to table entries 0 to 3. The bone pointer may be null, and the returned
  // floats are static, so callers may keep them.
  if (kind < 2 || kind > 5) return nullptr;
  if (bone) *bone = kFixedTrails[kind - 2].bone;
  return kFixedTrails[kind - 2].descriptor;
}

int AnchorEffectAtBone(const BattleModelSlot& slot, int anchor, int point, AnchoredSpawn spawn) {
  Vec4 p;
  // A missing point returns 255, and the caller stores it, so the effect starts afresh once the
  // point is back.
  if (!GetUnitBonePosition(point, slot.owner, &p)) return kNoEffectAnchor;
  return AnchorAt(anchor, p, spawn);
}

int ChooseAuraKind(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return kNoAura;
  // The order of the tests is the priority: 0x8000 with damage over time gives 7, and damage over
  // time with the timed status gives 0. The gauge auras come last, so any of these statuses or a
  // charging action hides them.
  const std::uint32_t s = c->status;
  if (s & kStatusAction212) return 7;
  if (s & kStatusDamageOverTime) return 0;
  if (s & kStatusTimed) return 1;
  if (s & kStatusGroundHurt) return 2;
  if (s & kStatusVolunteer) return 8;
  if (s & 0x20000u) return 9;
  if (c->action == 120 || c->action == 121 || c->action == 126) return 3;
  if (IsPlayerCharacter(i) && !(CharacterEntryFlags(*c) & (kEntryMounted | kEntryBowRaised)) &&
      IsCharacterValdoFull(i)) {
    if (g_BattleFlags & BATTLE_JOINT_VALDO_READY) return 6;
    // Life is in sixteenths as well: 50 x 16 shows the low-life aura and 51 x 16 the plain full
    // one, unless the item flag forces the former.
    if (c->life <= 50 * 16 || (c->itemEffectFlags & kItemLowLifeAura)) return 5;
    return 4;
  }
  return kNoAura;
}

void UpdateActionVisuals() {
  if (g_BattleFlags & BATTLE_ENDING) return;
  const int visible = GetVisibleUnitModelCount();
  for (int s = 0; s < visible && s < kGroupFirstSlot[1]; ++s) {
    BattleModelSlot& slot = g_BattleModelSlots[s];
    if (slot.owner == kFreeSlotOwner) continue;
    CharacterRecord* c = GetCharacterRecord(slot.owner);
    if (!c || IsEngineRow(c->unitTypeRow)) continue;
    const int i = slot.owner;
    const int player = PlayerIndexOf(*c);
    // Taken before any effect and whatever the action is, so the slot's memory stays current for
    // all of the calls below.
    const bool moved = TakeClockMoved(slot, *c);
    if (player < 2 && (c->status & kStatusGroundHurt)) StartScreenAfterimageHalf();
    if (c->action >= kFirstCommandAction) UpdateCommandEffects(slot, i, *c, moved);
    UpdateAura(slot, i, *c);
    UpdateActionEffects(i, *c, player, moved);
  }
  for (int s = kGroupFirstSlot[3]; s < kBattleModelSlotCount; ++s) {
    BattleModelSlot& slot = g_BattleModelSlots[s];
    if (slot.owner == kFreeSlotOwner) continue;
    const CharacterRecord* c = GetCharacterRecord(slot.owner);
    // The clock is noted before the type and frame are tested, so it is remembered for each owned
    // slot here, not just for the ring's type.
    if (!c || !TakeClockMoved(slot, *c)) continue;
    if (c->unitTypeRow != kEngineRingType || c->action != 150 || c->frame != 40) continue;
    const Vec4 at{c->root.translation[0], c->root.translation[1], c->root.translation[2], 1};
    SpawnExpandingRingSprite(at);
    PlaySoundRandomPitchAt(3, 34, &at);
  }
}

void SpawnCharacterModelAura(int anchor, const Vec4& p, int character) {
  SpawnModelAuraAt(anchor, p, GetCharacterGroupColour(character), GetCharacterModelId(character));
}
