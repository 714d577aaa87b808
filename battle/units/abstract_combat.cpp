/*
 * Runs the fights of units that have no characters on the field, together with the steps that take
 * a unit off the field, strengthen its leader or give it orders. UpdateAbstractCombat drives a
 * fight: it computes the damage, takes members first and the leader last, then passes on KO
 * counts, morale, pressure and the target's reaction. Removal goes through RemoveUnitFromField,
 * which keeps radar, cell counts, base ownership and bodyguards in step with the unit record.
 * Commands write the record and, for a deployed unit, its brains too. Some walks take callbacks
 * without an argument of their own, so their values travel in file-level variables.
 */
#include "battle/units/abstract_combat.h"

#include <algorithm>

#include "battle/state/army_groups.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/battle_snapshot.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_setup.h"
#include "battle/units/character_update.h"
#include "battle/units/field_grid.h"
#include "battle/units/guard_orders.h"
#include "battle/units/officer_movement.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_setup.h"
#include "core/random_numbers.h"
#include "core/saturating_trunc.h"
#include "save/save_options.h"

namespace {

// Indexed by power, then difficulty option. Row 0 is neutral; power 1 has the largest factors and
// power 4 the smallest, so at option 2 the attack factor falls from 2.0 to 1.4.
constexpr float kAttackFactor[5][3] = {
    {1.0f, 1.0f, 1.0f}, {1.6f, 1.8f, 2.0f}, {1.4f, 1.6f, 1.8f}, {1.2f, 1.4f, 1.6f}, {1.0f, 1.2f, 1.4f}};
constexpr float kDefenceFactor[5][3] = {
    {1.0f, 1.0f, 1.0f}, {1.2f, 1.6f, 1.8f}, {1.0f, 1.2f, 1.4f}, {0.8f, 0.9f, 1.0f}, {0.7f, 0.8f, 0.9f}};

const UnitMessagePosters kGamePosters = {PostOfficerDefeatMessage, PostKoMilestoneMessage,
                                         PostUnitSituationMessage};
const UnitMessagePosters* g_Posters = &kGamePosters;

bool HasGroup(const UnitRecord* u) { return u->group < 10; }
void ChangeGroupMorale(const UnitRecord* u, int delta) {
  if (HasGroup(u)) AddArmyGroupPendingMorale(u->side, u->group, delta);
}
// Needs a unit with a group: group 99 would index outside the groups, so callers test HasGroup
// first.
int GroupMorale(const UnitRecord* u) { return GetGroupMorale(u->side, u->group); }

// Applied once for each side of a fight, so the factors multiply: two units of role 2 give 0.25 *
// 0.25 = 1/16 of the damage. Role 6 both deals and takes double; only role 9 depends on the side,
// halving what it takes.
float RoleFactor(int role, bool defender) {
  switch (role) {
    case 2:
    case 5:
    case 7:
    case 8:
      return 0.25f;
    case 6:
      return 2.0f;
    case 9:
      return defender ? 0.5f : 1.0f;
    default:
      return 1.0f;
  }
}

// Guard KOs are credited one call at a time, and only when the attacker is a player's bodyguard
// unit.
void AddGuardKos(const UnitRecord* attacker, int n) {
  const int p = GetGuardUnitPlayer(attacker);
  if (p < 0) return;
  for (int k = 0; k < n; ++k) AddPlayerGuardKo(p);
}

// Every alive bodyguard slot of the unit's player marked dead, with its message.
void MarkAllGuardsDead(const UnitRecord* unit, int p) {
  // The alive count is asked again for each slot because every mark can change it.
  for (int m = 0; m < 8; ++m)
    if (IsPlayerGuardMemberPresent(p, m) && GetPlayerGuardsAlive(p) > 0) {
      MarkPlayerGuardDefeated(p, m);
      g_Posters->situation(unit->index, m);
    }
}

int KillBrainCharacter(CharacterBrain* b) {
  KillCharacter(b->character);
  return 0;
}
int PutBrainInState30(CharacterBrain* b) {
  b->state = OfficerAiState::kTurningToHeading;
  return 0;
}
int PutBrainInState3(CharacterBrain* b) {
  b->state = OfficerAiState::kArrived;
  return 0;
}
// Carries the power into ApplyPowerToBrain, whose signature has room for the brain only. It must
// be set right before the walk.
int g_PowerToApply;
int ApplyPowerToBrain(CharacterBrain* b) {
  ApplyPowerToLeaderBrain(b, g_PowerToApply);
  return 0;
}

// Bounds for DefeatIfInArea, set by DefeatFightersInArea before its walk. Both ends belong to the
// area.
std::uint8_t g_AreaMin[2], g_AreaMax[2];
void DefeatIfInArea(CharacterBrain* b) {
  // Player-controlled fighters are spared even inside the area.
  if (b->flags & (kBrainPlayer1 | kBrainPlayer2)) return;
  if (b->fineCell[0] < g_AreaMin[0] || b->fineCell[0] > g_AreaMax[0] ||
      b->fineCell[1] < g_AreaMin[1] || b->fineCell[1] > g_AreaMax[1])
    return;
  HandleCharacterDefeat(nullptr, b);
  ReleaseBrainLater(b);
}

int Option() { return std::clamp(GetDifficultyOption(), 0, 2); }

// Both values are capped at 250 before the cast drops the fraction: 187.6 becomes 187 and 300
// becomes 250.
void SetPowerStats(CharacterBrain* brain, float attack, float defence) {
  const int a = static_cast<int>(std::min(attack, 250.0f));
  const int d = static_cast<int>(std::min(defence, 250.0f));
  SetCharacterAttackDefence(brain->character, a, d, false);
}

const CharacterRecord* PlayerCharacter(int p) {
  const CharacterBrain* b = GetPlayerBrain(p);
  return b ? GetCharacterRecord(b->character) : nullptr;
}

}  // namespace

// Only the pointer is kept, so the caller's struct must outlive its use here.
void SetUnitMessagePosters(const UnitMessagePosters* posters) {
  g_Posters = posters ? posters : &kGamePosters;
}

// --- combat

void UpdateAbstractCombat(UnitRecord* unit) {
  // The tick count moves only while there is a target with a role, so a pause in the fight keeps
  // the ticks gathered so far.
  UnitRecord* t = unit->target;
  if (!t || t->role == 0) return;
  if (++unit->combatTicks < 30) return;
  unit->combatTicks = 0;
  const int damage = ComputeAbstractDamage(unit, t);
  // The leader counts as a member, hence memberCount - 1 at risk. While others stand the leader's
  // own life is untouched; it is hit only once the leader is alone.
  if (t->memberCount >= 2) {
    const int fallen = ApplyAbstractDamage(damage, t, t->memberCount - 1);
    AddUnitKoCount(unit, fallen);
    // A leader facing the player loses no life here, but still gathers pressure and reacts below.
    AddGuardKos(unit, fallen);
  } else if (!IsUnitFacingPlayer(t)) {
    if (damage < t->leaderLife) {
      t->leaderLife = static_cast<std::int16_t>(t->leaderLife - damage);
    } else {
      // The message and defeatedBy come before the removal, while the record still describes a
      // standing unit. Losing a class 6 or 7 leader costs the group 4 morale, any other 16.
      if (!IsUnitLeaderDefeated(t)) g_Posters->kill(unit->side, unit->index, t->index);
      t->defeatedBy = unit->index;
      ChangeGroupMorale(t, t->leaderClass == 6 || t->leaderClass == 7 ? -4 : -16);
      RemoveUnitFromField(t);
      AddUnitKoCount(unit, 1);
      AddGuardKos(unit, 1);
      // A unit just taken off the field must not be pushed back or given a new target.
      return;
    }
  }
  if (AddUnitPressure(t, damage)) ForceFallBack(t);
  ReactToAttack(t, unit);
}

int ComputeAbstractDamage(const UnitRecord* a, const UnitRecord* d) {
  // Tested first because the floor of 1 at the end would otherwise let every hit do something.
  if (IsImmuneToAbstractDamage(d)) return 0;
  const float attack = static_cast<float>(a->attack);
  // A defence of 0 would divide by zero; it counts as 1.
  const float defence = static_cast<float>(std::max<int>(d->defence, 1));
  // Strength goes with the square of attack over defence. Nine members with attack and defence 100
  // give 1 * 8 = 8, and level morale multiplies that by 4 to 32. Two members would be 0.22 and are
  // raised to 0.25.
  float x = std::max(a->memberCount / 9.0f, 0.25f) * attack * attack * 8.0f / (defence * defence);
  const bool ga = HasGroup(a), gd = HasGroup(d);
  const int ma = ga ? GroupMorale(a) : 0, md = gd ? GroupMorale(d) : 0;
  // If either side has no group the difference is 0, which lands in the times 4 step. The steps
  // exclude their lower bound: -100 gives times 2, and -200 or less leaves x as it is.
  const int diff = ga && gd ? ma - md : 0;
  if (diff > 400)
    x *= 48;
  else if (diff > 300)
    x *= 32;
  else if (diff > 200)
    x *= 16;
  else if (diff > 100)
    x *= 8;
  else if (diff > -100)
    x *= 4;
  else if (diff > -200)
    x *= 2;
  // A leader of class 1 to 4 strengthens the attack only while its own group's morale is above 1;
  // on the defending side the same condition cuts the damage to an eighth.
  if (ga && ma > 1) {
    if (a->leaderClass >= 1 && a->leaderClass <= 3)
      x *= 3;
    else if (a->leaderClass == 4)
      x *= 2;
  }
  if (gd && md > 1 && d->leaderClass >= 1 && d->leaderClass <= 4) x *= 0.125f;
  x *= RoleFactor(a->role, false);
  x *= RoleFactor(d->role, true);
  // A full placement of strong members can pass the int range: the damage holds at its top.
  return SaturatingTrunc<int>(std::max(x, 1.0f));
}

// totalLife holds the leader's life plus the members' lives, and n is the number of members
// without the leader. The return value is what the caller credits as KOs.
int ApplyAbstractDamage(int damage, UnitRecord* unit, int n) {
  const int total = unit->totalLife, leader = unit->leaderLife, maxLeader = unit->leaderMaxLife;
  // The hit exceeds what the members have left, so all n fall and the rest of the damage is
  // dropped instead of reaching the leader. With total 300 and leader 100, damage 201 does this
  // and 200 does not.
  if (total - leader < damage) {
    unit->totalLife = static_cast<std::int16_t>(leader);
    RemoveUnitMembers(unit, n);
    return n;
  }
  unit->totalLife = static_cast<std::int16_t>(total - damage);
  // A member counts as three quarters of the leader's full life. With a full leader life of 100,
  // four members and 320 life left, lost is 100 + 4 * 75 - 320 = 80, just over one member's worth.
  const int m = 3 * maxLeader / 4;
  const int lost = maxLeader + n * m - (total - damage);
  if (lost < m) return 0;
  // The roll runs up to 2n, so the chance grows with the life lost. In that example r is 0 to 7
  // and 80 / 74 = 1, so one member falls with a chance of 1 in 8. At most one falls per call on
  // this path.
  const int r = static_cast<int>(GameRand() * 2.0 * n / 32768);
  // A member life of 1 or less would divide by zero; the divisor is at least 1.
  if (r < lost / std::max(m - 1, 1)) {
    RemoveUnitMembers(unit, 1);
    return 1;
  }
  return 0;
}

// For a bodyguard unit the fallen are also picked by slot, so the player's guard list follows the
// count. Running out of guards ends the picking, but the unit still loses n members and its group
// 2 morale for each.
void RemoveUnitMembers(UnitRecord* unit, int n) {
  const int p = GetGuardUnitPlayer(unit);
  if (p >= 0)
    for (int k = 0; k < n; ++k) {
      const int m = PickRandomPlayerGuardMember(p);
      if (m == kNoGuardMember) break;
      MarkPlayerGuardDefeated(p, m);
      g_Posters->situation(unit->index, m);
    }
  unit->memberCount = static_cast<std::uint8_t>(std::max(unit->memberCount - n, 0));
  SubCellMembers(unit, unit->cell, n);
  ChangeGroupMorale(unit, -2 * n);
}

void ReactToAttack(UnitRecord* unit, UnitRecord* attacker) {
  // A draw of 16384 or more ends here, so the target ignores part of the attacks. Halted units and
  // units under a move order never turn on their attacker.
  if (static_cast<int>(GameRand() * (1.0 / 16384)) > 0) return;
  if (IsUnitHalted(unit) || IsUnitOrderedMove(unit)) return;
  unit->target = attacker;
  // States past kUnitHold keep their course: the new target is stored, but the unit does not set
  // out for it.
  if (unit->aiState <= kUnitHold || unit->aiState == kUnitApproachTarget)
    unit->aiState = kUnitApproachTarget;
}

void ApplyHazardDamage(UnitRecord* unit) {
  // A leader standing alone takes no hazard damage, so a hazard cannot finish a unit off.
  if (!IsHazardCell(unit->cell) || unit->memberCount < 2) return;
  ApplyAbstractDamage(GetUnitPlacementKind(unit) == 8 ? 8 : 2, unit, unit->memberCount - 1);
}

void AddUnitKoCount(UnitRecord* unit, int n) {
  const int before = unit->koCount;
  unit->koCount = static_cast<std::int16_t>(std::min(before + n, 9999));
  // Compares the fifties before and after, so going from 48 to 51 posts once although 50 itself is
  // skipped. At the cap of 9999 the quotient stays 199 and the messages stop.
  if (unit->koCount / 50 != before / 50) g_Posters->koMilestone(unit->side, unit->index);
}

bool IsImmuneToAbstractDamage(const UnitRecord* unit) {
  const int row = GetPlacementLeaderUnitType(unit->side, unit->index);
  return row == 298 || row == 299;
}

// --- leaving the field

void RemoveUnitFromField(UnitRecord* unit) {
  // The marker, the cell counts and the subcell mark go while memberCount and position are still
  // intact; memberCount is cleared further down. A unit holds its mark either at its destination
  // or at its position, so only that one is lifted.
  RemoveRadarUnitMarker(unit);
  RemoveUnitFromCellCounts(unit, unit->cell);
  if (IsUnitDestinationMarked(unit))
    UnmarkUnitDestinationSubCell(unit);
  else
    UnmarkUnitPositionSubCell(unit);
  // With a living role 5 leader gone its base cell loses its owner, and the class 7 units of that
  // side in the cell are sent into retreat.
  if (unit->role == 5 && !IsUnitLeaderDefeated(unit)) {
    std::uint8_t base[2];
    GetPlacementBaseCellOf(unit, base);
    ClearCellOwner(base);
    ForEachUnitInCell(base, unit->side, [](UnitRecord* u) {
      if (u->leaderClass == 7) OrderUnitRetreat(u);
    });
  }
  const int p = GetGuardUnitPlayer(unit);
  if (p >= 0) MarkAllGuardsDead(unit, p);
  unit->memberCount = 0;
  SetUnitRemoved(unit, true);
  // Class 7 units come back later: they are flagged for re-entry and no longer count as deployed.
  if (unit->leaderClass == 7) {
    SetUnitDeployed(unit, false);
    SetUnitAwaitingReentry(unit, true);
  }
}

void SettleWithdrawnUnit(UnitRecord* unit) {
  const int mode = GetBattleModeKind();
  // Bodyguard units, and every unit in modes 6 and 7, stay on the field even with the leader
  // defeated. They go on to the post check instead.
  if (mode != 6 && mode != 7 && GetGuardUnitPlayer(unit) < 0 &&
      (unit->aiState == kUnitRetreat || IsUnitLeaderDefeated(unit))) {
    RemoveUnitFromField(unit);
    return;
  }
  if (CanUnitTakePost(unit)) {
    const float p[2] = {unit->movePoint[0], unit->movePoint[1]};
    SetUnitPositionMarked(unit, p);
  }
}

void KillUnit(UnitRecord* unit) {
  // A deployed unit dies through its characters, so this call does not clear its record; an
  // undeployed one has none and is removed at once.
  if (IsUnitDeployed(unit))
    ForEachUnitBrain(unit, KillBrainCharacter, KillBrainCharacter);
  else
    RemoveUnitFromField(unit);
}

void DefeatFightersInArea(const std::uint8_t min[2], const std::uint8_t max[2]) {
  g_AreaMin[0] = min[0], g_AreaMin[1] = min[1];
  g_AreaMax[0] = max[0], g_AreaMax[1] = max[1];
  ForEachActiveBrain(DefeatIfInArea);
}

// --- power

float GetPowerAttackFactor(int power, int option) {
  return kAttackFactor[std::clamp(power, 0, 4)][std::clamp(option, 0, 2)];
}
float GetPowerDefenceFactor(int power, int option) {
  return kDefenceFactor[std::clamp(power, 0, 4)][std::clamp(option, 0, 2)];
}

void SetUnitPowerLevel(UnitRecord* unit, int level) {
  // Stored as level + 1 so that 0 can mean no power: level 3 becomes power 4. An undeployed unit
  // only keeps the number, as it has no brains to update.
  unit->power = static_cast<std::uint8_t>(level + 1);
  if (!IsUnitDeployed(unit)) return;
  g_PowerToApply = level + 1;
  ForEachUnitBrain(unit, ApplyPowerToBrain, ApplyPowerToBrain);
}

void SetUnitPowerLevel(int side, int unit, int level) {
  if (UnitRecord* u = GetUnitRecord(side, unit)) SetUnitPowerLevel(u, level);
}

void ApplyPowerToLeaderBrain(CharacterBrain* brain, int power) {
  if (!brain || !(brain->flags & kBrainActingLeader) || !brain->unit) return;
  // Power 0 gives the leader back the unit's own attack and defence, undoing an earlier power.
  if (power < 1) {
    SetCharacterAttackDefence(brain->character, brain->unit->attack, brain->unit->defence, true);
    return;
  }
  const CharacterRecord* c1 = PlayerCharacter(0);
  if (!c1) return;
  const int o = Option();
  const float af = GetPowerAttackFactor(power, o), df = GetPowerDefenceFactor(power, o);
  float attack = c1->defencePower * af, defence = c1->attackPower * df;
  const CharacterRecord* c2 = PlayerCharacter(1);
  if ((g_BattleFlags & BATTLE_SPLIT_SCREEN) && c2) {
    attack = (attack + c2->attackPower * af) / 2;
    defence = (defence + c2->defencePower * df) / 2;
  }
  SetPowerStats(brain, attack, defence);
}

void ApplyPowerFromPlayer(CharacterBrain* brain, int power, int player) {
  if (!brain || !(brain->flags & kBrainActingLeader)) return;
  const CharacterRecord* c = PlayerCharacter(player);
  if (!c || power < 1) return;
  const int o = Option();
  SetPowerStats(brain, c->defencePower * GetPowerAttackFactor(power, o),
                c->attackPower * GetPowerDefenceFactor(power, o));
}

// --- commands

void PlaceUnitAtStart(UnitRecord* unit) { PlaceUnitAtStartPosition(unit); }
void PlaceUnitAt(UnitRecord* unit, float x, float z) { PlaceUnitAtPosition(unit, x, z); }

void SetUnitGoalPosition(UnitRecord* unit, float x, float z) {
  unit->home[0] = x;
  unit->home[1] = z;
  // One cell is 5000 world units wide: x = 12500 gives 2.5 and so cell 2.
  unit->goalCell[0] = static_cast<std::uint8_t>(SaturatingTrunc<int>(x * 0.0002f));
  unit->goalCell[1] = static_cast<std::uint8_t>(SaturatingTrunc<int>(z * 0.0002f));
  SetUnitHolding(unit, false);
  // The order flag keeps ReactToAttack from drawing the unit away on its march; SetUnitGoalCellAt
  // clears it, so a unit sent that way may still turn on an attacker.
  SetUnitOrderedMove(unit, true);
  unit->aiState = kUnitDecide;
  SetUnitAwayFromPost(unit, false);
  if (GetGuardUnitPlayer(unit) < 0) RememberUnit(unit);
}

void SetUnitGoalCellAt(UnitRecord* unit, int cx, int cz) {
  unit->goalCell[0] = unit->routeGoalCell[0] = static_cast<std::uint8_t>(cx);
  unit->goalCell[1] = unit->routeGoalCell[1] = static_cast<std::uint8_t>(cz);
  // The cell is all the caller gives, so the exact home point is picked inside it. It has to
  // follow the writes to goalCell, which it reads.
  PickRandomFreeSubcell(unit->goalCell, unit->home);
  SetUnitHolding(unit, false);
  SetUnitOrderedMove(unit, false);
  SetUnitAwayFromPost(unit, false);
  unit->aiState = kUnitDecide;
}

void SetUnitHeadingWithBrain(UnitRecord* unit, float heading) {
  unit->heading = heading;
  if (IsUnitDeployed(unit) && unit->leaderBrain) SetCharacterYaw(unit->leaderBrain->character, heading);
}

// Leaves the turning to the leader's brain, where SetUnitHeadingWithBrain sets the yaw at once.
// IsLeaderBrainFree answers false until the brain leaves that state, so a caller can wait for it.
void SetUnitHeadingHoldBrain(UnitRecord* unit, float heading) {
  unit->heading = heading;
  if (IsUnitDeployed(unit) && unit->leaderBrain) PutBrainInState30(unit->leaderBrain);
}

bool IsLeaderBrainFree(const UnitRecord* unit) {
  return !(IsUnitDeployed(unit) && unit->leaderBrain &&
           unit->leaderBrain->state == OfficerAiState::kTurningToHeading);
}

void SetUnitAmbush(UnitRecord* unit) { unit->aiState = kUnitAmbush; }

// The brain is moved on as well; otherwise a deployed leader would keep its old state while the
// unit already decides anew.
void ReleaseUnitAmbush(UnitRecord* unit) {
  unit->aiState = kUnitDecide;
  if (IsUnitDeployed(unit) && unit->leaderBrain) PutBrainInState3(unit->leaderBrain);
}

void ForEachUnitWithMembers(int (*fn)(UnitRecord*)) {
  for (int side = 0; side < kUnitSides; ++side)
    for (int i = 0; i < kUnitsPerSide; ++i) {
      UnitRecord* u = GetUnitRecord(side, i);
      if (u->memberCount && fn(u)) return;
    }
}

void SetUnitLeaderClassAt(UnitRecord* unit, int leaderClass) {
  // Leaving the list before the change and entering it after keeps a class 1 unit that is set to 1
  // again from being listed twice. The radar marker is likewise taken off under the old class and
  // redrawn under the new one.
  if (unit->leaderClass == 1) RemoveFromCommanderList(unit);
  const bool marked = unit->memberCount != 0;
  if (marked) RemoveRadarUnitMarker(unit);
  unit->leaderClass = static_cast<std::uint8_t>(leaderClass);
  bool facing = false;
  // Only a commander can face the player, and only if an active player fights on the other side.
  if (leaderClass == 1)
    for (int p = 0; p < 2; ++p)
      facing |= ((g_ActivePlayerMask >> p) & 1) && GetPlayerSide(p) != unit->side;
  SetUnitFacingPlayer(unit, facing);
  if (marked) UpdateRadarUnitMarker(unit);
  if (leaderClass == 1) AddToCommanderList(unit);
}

// dst is overwritten without being taken off the field first, so it should be a slot with nothing
// standing in it.
void MoveUnitIntoSlot(UnitRecord* src, UnitRecord* dst) {
  if (!src || !dst || src == dst) return;
  const std::uint8_t side = dst->side, index = dst->index, group = dst->group;
  *dst = *src;
  dst->side = side;
  dst->index = index;
  dst->group = group;
  // The role came over from src, but the target is looked up under dst's slot. Role 3 aims at a
  // unit of its own side, the others at the opposite side.
  const int role = dst->role;
  UnitRecord* aimed = GetUnitRecord(role == 3 ? side : 1 - (side & 1),
                                    GetPlacementTargetUnit(side, index));
  dst->target = aimed;
  dst->assignedTarget = aimed;
  if (IsUnitDeployed(src)) TransferUnitBrains(src, dst);
  AddUnitToCellCounts(dst, dst->cell);
  UpdateRadarUnitMarker(dst);
  if (role == 5 && !IsUnitLeaderDefeated(dst)) {
    std::uint8_t base[2];
    GetPlacementBaseCellOf(dst, base);
    SetCellOwner(base, side);
  }
  // src leaves the radar and the cell counts before its memberCount is cleared, so both still see
  // the unit at full strength.
  RemoveRadarUnitMarker(src);
  RemoveUnitFromCellCounts(src, src->cell);
  SetUnitRemoved(src, false);
  src->memberCount = 0;
}

void MoveUnitIntoSlot(UnitRecord* src, int side, int slot) {
  if (UnitRecord* dst = GetUnitRecord(side, slot)) MoveUnitIntoSlot(src, dst);
}

void PowerUpEnemyCommanders() {
  const int mode = GetBattleModeKind();
  // Modes 6 and 7 get no power, and neither does a battle about to be resumed.
  if (mode == 6 || mode == 7 || IsBattleResumePending()) return;
  for (int s = 0; s < GetPlacementUnitCount(1); ++s)
    if (IsPlacementUsed(1, s) && GetPlacementLeaderClass(1, s) == 1) SetUnitPowerLevel(1, s, 3);
}
