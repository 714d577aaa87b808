/*
 * Runs each player's bodyguard unit as a small order machine. UpdateGuardUnits compares the
 * player's order with the last one seen; a change goes through StartRecall, and later updates poll
 * GuardFollowDone or GuardHoldDone until EndGuardRecall lifts the halt. g_GuardAi carries the
 * flags and wait counters from one update to the next. The brain visitors take their argument from
 * g_Visit, so it must be set right before ForEachUnitBrain is called with them.
 */
#include "battle/units/guard_orders.h"

#include <algorithm>

#include "battle/state/battle_hooks.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/units/abstract_combat.h"
#include "battle/units/brains_membership.h"
#include "battle/units/field_grid.h"
#include "battle/units/officer_movement.h"
#include "battle/units/unit_ai.h"
#include "core/saturating_trunc.h"

GuardAiState g_GuardAi = {30, {0, 0}, {0, 0}, {0, 0}};

namespace {

int g_Visit;  // what the brain visitors below use: a player or a heal amount

int PutInState2(CharacterBrain* b) {
  b->state = OfficerAiState::kWalking;
  return 0;
}
int NotArrived(CharacterBrain* b) { return b->state != OfficerAiState::kArrived ? 1 : 0; }
// Deployed fighters get 16 times the amount that the undeployed path adds to the unit's own life
// fields.
int HealBrain(CharacterBrain* b) {
  AddCharacterLife(b->character, g_Visit * 16, false);
  return 0;
}

// Member 0 takes slot 1, since memberNo + 1 leaves slot 0 unused.
int PlaceAroundPlayer(CharacterBrain* b) {
  const int p = g_Visit;
  const float h = GetPlayerUnitHeading(p);
  const float* at = GetPlayerBrainPositionPtr(p);
  const float from[2] = {at ? at[0] : 0.0f, at ? at[1] : 0.0f};
  float slot[2];
  GetFormationSlotPosition(from, h, 0, b->memberNo + 1, slot);
  PlaceBrainOnGround(b, slot);
  SetCharacterYaw(b->character, h);
  if (b->memberNo == 0 && b->unit) {
    UnitRecord* u = b->unit;
    // The mark comes off before the position and coarse cell change and goes back once both are
    // new; 10500 gives coarse cell 10.
    UnmarkUnitPositionSubCell(u);
    for (float* q : {u->position, u->movePoint, u->destination}) q[0] = slot[0], q[1] = slot[1];
    u->aiState = kUnitApproachTarget;
    SetUnitCoarseCell(u, SaturatingTrunc<int>(slot[0] * 0.001f), SaturatingTrunc<int>(slot[1] * 0.001f));
    MarkUnitPositionSubCell(u);
  }
  return 0;
}

// Halted, untargetable and its fighters stopped while it regroups.
void StartRecall(UnitRecord* u, int p) {
  SetUnitHalted(u, true);
  SetUnitUntargetable(u, true);
  // Put back to walking, the fighters must arrive afresh before GuardFollowDone can succeed.
  if (IsUnitDeployed(u)) ForEachUnitBrain(u, PutInState2, PutInState2);
  g_GuardAi.recall[p] = 1;
  g_GuardAi.follow[p] = 0;
}

}  // namespace

// lastOrder becomes 0, so a standing order of 1 or 2 counts as a change on the next update.
void ResetGuardAi() {
  g_GuardAi = GuardAiState{30, {0, 0}, {0, 0}, {0, 0}};
}

int GetBrainGuardRecall(const CharacterBrain* brain) {
  const int p = GetBrainGuardPlayer(brain);
  return p < 0 ? 0 : g_GuardAi.recall[p];
}

int GetGuardOrderCountdown() { return g_GuardAi.orderCountdown; }

void UpdateGuardUnits() {
  if (g_GuardAi.orderCountdown > 0) --g_GuardAi.orderCountdown;
  for (int p = 0; p < 2; ++p) {
    UnitRecord* u = g_PlayerGuardUnits[p];
    if (!u || u->memberCount == 0) continue;
    const int o = GetPlayerGuardOrders(p);
    // Tested first, so a new order replaces a recall or send still in progress.
    if (o != g_GuardAi.lastOrder[p]) {
      g_GuardAi.lastOrder[p] = o;
      if (o == 2)
        SendGuardUnitToPlayerPoint(p);
      else
        RecallGuardUnit(p);
      SetUnitAwayFromPost(u, false);
    } else if (g_GuardAi.recall[p]) {
      if (o == 2) {
        if (GuardHoldDone(p, u)) {
          SetUnitHolding(u, true);
          SetUnitOrderedMove(u, false);
          EndGuardRecall(u);
          u->aiState = kUnitHold;
        }
      } else if (GuardFollowDone(u, p)) {
        EndGuardRecall(u);
      }
    } else if (o == 0 || o == 1) {
      const UnitRecord* own = GetPlayerUnit(p);
      if (own && UnitOctagonalDistance(u, own) > 4000) RecallGuardUnit(p);
    }
  }
}

void RecallGuardUnit(int p) {
  UnitRecord* u = g_PlayerGuardUnits[p & 1];
  if (!u) return;
  StartRecall(u, p & 1);
  StopRadarUnitPulse(u);
  AssignUnitRole(u, 3);
  // Written after AssignUnitRole, so this state stands whatever that call sets.
  u->aiState = kUnitDecide;
  SetUnitHolding(u, true);
  UnitRecord* own = GetPlayerUnit(p & 1);
  u->target = own;
  u->assignedTarget = own;
}

void SendGuardUnitToPlayerPoint(int p) {
  UnitRecord* u = g_PlayerGuardUnits[p & 1];
  if (!u) return;
  StartRecall(u, p & 1);
  u->role = 2;
  u->aiState = kUnitDecide;
  const UnitRecord* own = GetPlayerUnit(p & 1);
  // Read once per send: later moves of the player's point do not shift the goal.
  if (own) SetUnitGoalPosition(u, own->movePoint[0], own->movePoint[1]);
}

void EndGuardRecall(UnitRecord* unit) {
  SetUnitHalted(unit, false);
  SetUnitUntargetable(unit, false);
  const int p = GetGuardUnitPlayer(unit);
  if (p >= 0) g_GuardAi.recall[p] = 0;
}

bool GuardFollowDone(UnitRecord* unit, int p) {
  if (!IsUnitDeployed(unit) || !unit->leaderBrain ||
      unit->leaderBrain->state != OfficerAiState::kArrived)
    return false;
  if (!ForEachUnitBrain(unit, NotArrived, NotArrived)) return true;
  // The leader has arrived but others have not: 15 calls wait for them and the 16th gives up.
  if (g_GuardAi.follow[p] < 15) {
    ++g_GuardAi.follow[p];
    return false;
  }
  return true;
}

bool GuardHoldDone(int p, UnitRecord* unit) {
  const float d = OctagonalDistance(unit->position, unit->home);
  if (d < 800) return true;
  if (d >= 2000) return false;
  // At 1000 away, 15 calls raise follow to 15 and the 16th passes the test.
  return ++g_GuardAi.follow[p] > 15;
}

void PlaceGuardBrainsAroundPlayer(UnitRecord* unit, int p) {
  g_Visit = p & 1;
  ForEachUnitBrain(unit, PlaceAroundPlayer, PlaceAroundPlayer);
}

void HealPlayerGuardUnit(int p, int amount) {
  UnitRecord* u = g_PlayerGuardUnits[p & 1];
  if (!u || u->memberCount == 0) return;
  if (IsUnitDeployed(u)) {
    g_Visit = amount;
    ForEachUnitBrain(u, HealBrain, HealBrain);
    return;
  }
  const int m = u->leaderMaxLife;
  u->leaderLife = static_cast<std::int16_t>(std::min(u->leaderLife + amount, m));
  // Members after the leader count three quarters of its maximum: with 100 and five members, 100 +
  // 75 x 4 = 400.
  const int cap = m + (m * 3 / 4) * (u->memberCount - 1);
  u->totalLife = static_cast<std::int16_t>(std::min(u->totalLife + amount * u->memberCount, cap));
}
