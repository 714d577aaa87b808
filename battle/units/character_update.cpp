/*
 * Runs one tick of a fighter and handles its death, item drop and slot release. UpdateCharacter
 * picks or steps the action, advances the motion clock, and then updates the vitals, so frame
 * tests there see this tick's frame. The entry and row flags of the current action decide which
 * gauges and counters move. Life and valdo are kept in sixteenths of a point. A defeated fighter
 * stays until its model has faded, then drops its item and has its brain released.
 */
#include "battle/units/character_update.h"

#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "core/random_numbers.h"
#include "render/unit_model_pool.h"

void UpdateCharacterVitals(int i) {
  CharacterRecord& c = CharacterRecordAt(i);
  const std::uint32_t entry = CharacterEntryFlags(c);
  const std::uint32_t row = CharacterRowFlags(c);
  // Command rows belong to actions from 150 up, so row flags are ignored below that.
  const bool valdoRow = c.action >= 150 && (row & 0x40000c);
  if (c.status & kStatusValdoKeptFull) {
    c.valdo = static_cast<std::int16_t>(c.valdoMax * 16);
  } else if (c.action == 73 || valdoRow) {
    bool drain = true;
    // With this flag the drain is limited to the row's frame window, both ends included; otherwise
    // it runs on every frame.
    if ((row & 0x100) && c.commandRow)
      drain = c.frame >= c.commandRow[12] && c.frame <= c.commandRow[13];
    // Sixteen units are one whole point per tick, while the recovery below gives back 5 units.
    if (drain) AddCharacterValdo(i, -16);
  } else if (c.action != 109 && IsCharacterLifeLow(i) && !IsCharacterValdoFull(i)) {
    AddCharacterValdo(i, 5);
  }
  c.guardFrames = (entry & 0x80) ? static_cast<std::int16_t>(c.guardFrames + 1) : 0;
  // Playback speed grows with the square of the attack power: 300 gives 90000 / 150000 = 0.6.
  if (c.action == 74 && c.frame == 0)
    c.speed = static_cast<float>(c.attackPower * c.attackPower) / 150000.0f;
  if ((entry & (0x40 | 0x1000)) || c.action == 51) {
    // The mash count is cleared when a hold begins, not when it ends, so the last total stays
    // readable afterwards.
    if (c.heldFrames == 0) c.mashCount = 0;
    ++c.heldFrames;
    if (c.pad.commandWord & 0x3f) ++c.mashCount;
  } else {
    c.heldFrames = 0;
  }
  // One status is handled per tick, in this order; while damage over time lasts, the other two do
  // not count down here.
  if (c.status & kStatusDamageOverTime) {
    // Integer division: level 2 loses 48 / 24 = 2 units a tick, and level 3 also 2.
    AddCharacterLife(i, -((c.damageOverTimeLevel + 1) * 16 / 24), false);
    if (!(entry & 0x800)) c.status &= ~kStatusDamageOverTime;
  } else if (c.status & kStatusTimed) {
    if (--c.statusTimer == 0) c.status &= ~kStatusTimed;
  } else if (c.status & kStatusGroundHurt) {
    if (TickCharacterStatusTimer(i)) c.status &= ~kStatusGroundHurt;
  }
  const int side = GetCharacterSide(i);
  if (!(entry & kEntryAirborne) && c.groundAttribute == 6 && side >= 0 && side < 2 &&
      DoesGroundHurtSide(side)) {
    AddCharacterLife(i, -1, false);
    c.status |= kStatusGroundHurt;
    // Set again on each tick spent on the harmful ground, so the countdown starts afresh until the
    // fighter leaves it.
    c.statusTimer = 60;
  }
  const bool armourRow =
      c.action >= 150 && ((row & 0x10) || ((row & 0x1) && (c.itemEffectFlags & 0x80000000u)));
  // Frame equals speed one step after frame 0, which grants the armour at the start of the move.
  if (armourRow && c.frame == c.speed) c.status |= kStatusArmour;
}

void KillCharacter(int i) {
  CharacterRecord& c = CharacterRecordAt(i);
  c.life = c.lifeBeforeChange = 0;
  SetCharacterMotion(0, (CharacterEntryFlags(c) & kEntryAirborne) ? 37 : 116, i);
  HandleCharacterDefeat(nullptr, GetCharacterBrain(i));
}

void DropCharacterItem(int i) {
  if (g_BattleFlags & (BATTLE_DUEL_MASK | BATTLE_END_PROCESSING)) return;
  CharacterRecord& c = CharacterRecordAt(i);
  Vec4 at = c.centre;
  if (at.y > c.groundHeight) at.y = c.groundHeight;  // y points down: below the ground
  const CharacterBrain* brain = GetCharacterBrain(i);
  const int carried = GetCarriedItemKind(i);
  // A carried kind of 55 does not end the drop here: that leader can still qualify for the
  // ordinary drop below.
  if (brain && (GetBrainFlags(brain) & kBrainActingLeader) && GetBrainMemberNumber(brain) == 0 &&
      carried != 55) {
    SpawnFieldItem(carried, at, 3600, i);
    return;
  }
  const int mode = GetBattleModeKind();
  if (mode == 6 || mode == 7 || GetCharacterSide(i) != 1 || c.hitsTaken < 16) return;
  // An even chance between kinds 4 and 0.
  SpawnFieldItem(GameRand() < 16384 ? 4 : 0, at, 3600, i);
}

void UpdateCharacter(int i) {
  CharacterRecord& c = CharacterRecordAt(i);
  CharacterBrain* brain = GetCharacterBrain(i);
  const bool defeated = brain && IsBrainDefeated(brain);
  // Rounding up means that a single remaining sixteenth still counts as life. Waiting for action 0
  // lets the current action finish and keeps the fall from restarting.
  if (defeated && (c.life + 15) / 16 == 0 && c.action == 0)
    SetCharacterMotion(0, 116, i);
  else
    StepCharacterMotion(i);
  AdvanceCharacterMotion(i);
  PlayCharacterFrameEvents(i);
  const bool engine = c.unitTypeRow >= 288 && c.unitTypeRow <= 297;
  // A defeated fighter keeps its hit count because DropCharacterItem asks for at least 16; engines
  // are cleared even then.
  if ((engine || !defeated) && (CharacterEntryFlags(c) & 0x2014)) c.hitsTaken = 0;
  if (!engine && defeated) {
    // One view with alpha 8 or less is enough, even if another still draws the model.
    bool gone = c.viewBits == 0;
    for (int v = 0; v < 8 && !gone; ++v)
      gone = (c.viewBits & (1u << v)) && GetCharacterDrawAlpha(i, v) <= 8;
    if (gone) {
      DropCharacterItem(i);
      ReleaseBrainLater(brain);
    }
  }
  UpdateCharacterVitals(i);
  UpdateCharacterBuffTimers(i);
}

void FreeCharacterSlot(int i) {
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  if (i < kFighterCount && c->mountLink != kNoMount) DespawnMount(c->mountLink);
  if (c->viewBits) ReleaseUnitDrawRecordsOfUnit(i);
  // The facing is not cleared here, and SpawnCharacter reads it when the slot is reused.
  c->selfIndex = kFreeCharacterSlot;
}
