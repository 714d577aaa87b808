// A brain's fighter completed after its spawn (stats, appearance, mount), and what the rest of
// the battle reads of a character through its unit: leader class, colours, mount kind.
#include "battle/units/character_setup.h"

#include <algorithm>

#include "battle/combat/hits/equipment_items.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/character_spawn.h"
#include "battle/units/field_grid.h"
#include "battle/units/guard_orders.h"
#include "render/model_roster.h"
#include "render/weapon_set.h"
#include "save/save_record_accessors.h"

namespace {

// The floor of 1 keeps a stat from reaching 0 or below; the caps used here, 150 and 210, both fit
// the byte.
std::uint8_t ClampStat(int v, int cap) { return static_cast<std::uint8_t>(std::clamp(v, 1, cap)); }

constexpr int kHorseRow = 288, kElephantRow = 289, kEngineRow297 = 297;

// The index test comes before any lookup and also shuts out mounts, whose numbers start at
// kFighterCount.
bool InRunningBattle(int i) {
  return i >= 0 && i < kFighterCount && (g_BattleFlags & BATTLE_STAGE_RUNNING) &&
         !(g_BattleFlags & BATTLE_EVENT_SCENE);
}

// Null both for a fighter without a brain and for a brain without a unit, so callers need one
// test.
UnitRecord* UnitOf(int i) {
  const CharacterBrain* b = GetCharacterBrain(i);
  return b ? GetBrainUnit(b) : nullptr;
}

int PlayerOfRow(int row) {
  if (row == GetPlayerUnitTypeRow(0)) return 0;
  return row == GetPlayerUnitTypeRow(1) ? 1 : -1;
}

bool IsVersusOrChallenge() {
  const int mode = GetBattleModeKind();
  return mode == 6 || mode == 7;
}

}  // namespace

// ---- readers through the unit

int GetCharacterLeaderClass(int i) {
  if (!InRunningBattle(i)) return 7;
  const CharacterBrain* b = GetCharacterBrain(i);
  const UnitRecord* u = UnitOf(i);
  if (!u) return 7;
  const int cls = GetUnitLeaderClass(u);
  // This groups as (class 5 or acting leader) ? cls : 7, so class 2 shows on the acting leader
  // alone while 5 shows on members too. A non-null unit means b is non-null as well.
  return cls == 5 || IsActingLeader(b) ? cls : 7;
}

int GetCharacterUnitColour(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  return c && i < kFighterCount ? GetUnitTypeColour(c->unitTypeRow) : 0;
}

int GetCharacterGroupColour(int i) {
  if (!InRunningBattle(i)) return 0;
  const UnitRecord* u = UnitOf(i);
  return u ? GetArmyGroupColour(u->side, u->group) : 0;
}

int GetCharacterMountKind(int i) {
  if (!InRunningBattle(i)) return 0;
  const CharacterRecord* c = GetCharacterRecord(i);
  const UnitRecord* u = UnitOf(i);
  if (!c || !u) return 0;
  const int mount = GetUnitTypeMountType(c->unitTypeRow);
  // Mount type 3 on placement kind 5 gives 13 and type 4 gives 14; on other kinds the type passes
  // through unchanged.
  if (GetPlacementKind(u->side, u->index) == 5) return mount < 4 ? 13 : 14;
  return mount;
}

bool IsCharacterSpecialModel(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  return c && GetModelKindRow(c->modelId).modelClass == kModelClassEvent;
}

bool TestUnitBrainFlag2(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  if (!c || (c->unitTypeRow >= kHorseRow && c->unitTypeRow <= kEngineRow297)) return false;
  const CharacterBrain* b = GetCharacterBrain(i);
  return b && IsBrainDefeated(b);
}

// ---- set-up

void SetUpCharacterStats(int i, int row) {
  CharacterRecord* c = GetCharacterRecord(i);
  const CharacterBrain* b = GetCharacterBrain(i);
  const UnitRecord* u = UnitOf(i);
  if (!c || !u) return;
  int life = GetUnitLeaderLife(u);
  int attack = GetUnitAttack(u);
  int defence = GetUnitDefence(u);
  // Members of a unit that guards no player are weaker than their leader: life 200 becomes 150,
  // attack 100 becomes 80, defence 150 becomes 120. The limit of 50 on the cut first matters at
  // 255, where a fifth is 51.
  if (GetGuardUnitPlayer(u) < 0 && !(GetBrainFlags(b) & kBrainActingLeader)) {
    life = life * 3 / 4;
    attack -= std::min(attack / 5, 50);
    defence -= std::min(defence / 5, 50);
  }
  c->lifeMax = static_cast<std::int16_t>(std::min(life, 400));
  const int officer = ClampOfficerIdForTables(GetUnitTypeOfficerNo(row));
  const int player = PlayerOfRow(row);
  // A player's gauge is left as it was, while the other branch empties it. With no officer number
  // below 46 the maximum follows the life, after the member's cut.
  if (officer < 46 && player >= 0) {
    c->valdoMax = static_cast<std::int16_t>(std::min(GetPlayerValdoStat(player), 400));
  } else {
    const int valdo = officer < 46 ? GetVersusOfficerStat2(officer) : life;
    c->valdoMax = static_cast<std::int16_t>(std::min(valdo, 400));
    c->valdo = 0;
  }
  c->speedFactor = GetUnitTypeSpeedFactor(row);
  c->moveFactor = GetUnitTypeMoveFactor(row);
  c->jumpFactor = GetUnitTypeJumpFactor(row);
  // No weapon bonus yet: it is looked up by appearance id, which SetUpCharacterForBrain sets only
  // afterwards.
  SetCharacterAttackDefence(i, attack, defence, false);
}

int ComputeCharacterSkinId(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return 0;
  const int n = GetUnitTypeOfficerNo(c->unitTypeRow);
  if (n == 49) return 490;
  int costume;
  if (IsPlayerCharacter(i)) {
    costume = IsVersusOrChallenge() ? 6 : GetOfficerLevel(n);
  } else {
    const CharacterBrain* b = GetCharacterBrain(i);
    int level = b ? GetBrainLevel(b) : 0;
    const UnitRecord* u = UnitOf(i);
    // In mode 7 the group's bonus is taken off again before the costume is chosen: level 15 with a
    // bonus of 3 dresses as level 12.
    if (GetBattleModeKind() == 7 && u) level -= GetUnitGroupLevelBonus(u->side, u->index);
    costume = ComputeCostumeFromLevel(level);
  }
  return n * 10 + costume;
}

void SetUpCharacterForBrain(CharacterBrain* brain, bool mountNow) {
  if (!brain) return;
  UnitRecord* u = GetBrainUnit(brain);
  const int i = GetBrainCharacterIndex(brain);
  const int row = GetBrainUnitType(brain);
  if (!u) return;
  SpawnCharacter(i, row, {u->position[0], -12000.0f, u->position[1], 1.0f});
  CharacterRecord* c = GetCharacterRecord(i);
  if (!c) return;
  SetUpCharacterStats(i, row);
  EquipItems(i);
  if (row == kHorseRow || row == kElephantRow) {
    c->appearanceId = 490;
  } else {
    SetCharacterSkinId(i, ComputeCharacterSkinId(i));
    // Must follow both the stats, which overwrite attackPower, and the skin id, which picks the
    // weapon row.
    AddWeaponAttackBonus(*c);
  }
  c->root.rotation[1] = u->heading;
  if (mountNow && !IsNoMountCell(u->position[0], u->position[1]) &&
      (GetBrainFlags(brain) & kBrainActingLeader)) {
    const int kind = GetPlacementKind(u->side, u->index);
    if (kind == 4 || kind == 5) MountUnitOnVehicle(i, 255, 15);
  }
  if (row == kEngineRow297) SpawnUnitVehicle(u);
  if (u->side == 0 && u->index == GetVolunteerUnitIndex()) c->status |= kStatusVolunteer;
}

void SetCharacterAttackDefence(int i, int attack, int defence, bool addWeaponBonus) {
  // Unlike the readers above there is no null test, so i must be a valid character index.
  CharacterRecord& c = CharacterRecordAt(i);
  const int row = c.unitTypeRow;
  c.attackPower = ClampStat(attack, 150);
  c.defencePower = ClampStat(defence, 210);
  // The ratios are percentages of the unclamped value: ratio 50 of attack 200 gives 100, not 75.
  // Multiplying before dividing keeps a ratio below 100 from becoming 0.
  c.derivedAttackA = ClampStat(GetUnitTypeAttackRatioA(row) * attack / 100, 150);
  c.derivedDefenceA = ClampStat(GetUnitTypeDefenceRatioA(row) * defence / 100, 210);
  c.derivedAttackB = ClampStat(GetUnitTypeAttackRatioB(row) * attack / 100, 150);
  c.derivedDefenceB = ClampStat(GetUnitTypeDefenceRatioB(row) * defence / 100, 210);
  if (addWeaponBonus) AddWeaponAttackBonus(c);
}

// Adds to whatever attackPower holds, so a second call without a fresh SetCharacterAttackDefence
// counts the weapon twice: 80 with a bonus of 30 gives 110, then 140. The derived attacks stay
// without the bonus.
void AddWeaponAttackBonus(CharacterRecord& c) {
  // A capped attack of 150 and a large bonus would wrap the byte to a small attack.
  if (const std::uint8_t* w = GetWeaponRow(c.appearanceId))
    c.attackPower = static_cast<std::uint8_t>(std::min(c.attackPower + w[4], 255));
}
