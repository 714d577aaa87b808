/*
 * Carries out one action of a stage's scenario program. RunScenarioActionHandler turns away an
 * opcode outside the table, shows the action to the tap, notes the opcode for the error line and
 * jumps through kHandlers. A handler checks its raw 16-bit operands and turns them into calls on
 * units, groups, messages, timers or music; unit operands pass through NameUnit, and orders for
 * several units through ForScope, often with the Guarded filter. The acting player comes from the
 * scenario's subject mask, which has to be set before the action runs. Whether the battle loop is
 * running or a resume is pending changes what several handlers do.
 */
#include "battle/flow/events/scenario_actions.h"

#include <algorithm>

#include "audio/bgm_requests.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/battle_log.h"
#include "battle/flow/events/battle_message_posters.h"
#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/camera_shots.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/hud/voice_messages.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/data_text_format.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/abstract_combat.h"
#include "battle/units/battle_clock.h"
#include "battle/units/duel.h"
#include "battle/units/field_grid.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_setup.h"
#include "core/debug_log.h"
#include "render/cameras.h"

namespace {

using Ops = const std::uint16_t*;
using Handler = void (*)(Ops);

// Null until a test sets it, so the dispatcher checks it before each call.
ScenarioActionTap g_tap;
int g_opcode;  // the action running, for the out-of-range line

// Half of pi, in radians: operand 3 gives 4.712, which WrapAngleToPi brings back to -1.571.
constexpr float kQuarterTurn = 1.5707964f;
// A row holds three gimmick group numbers, then the four bytes of a grid passage.
constexpr std::size_t kGimmickRowBytes = 7;

// Returns void so that a handler can leave with "return OutOfRange();". It only prints: whatever
// the handler did before the call stays done.
void OutOfRange() { DebugLog("scenario action %d: operand out of range\n", g_opcode); }

// Operands are unsigned in the file; this reads the same 16 bits as two's complement, so 0xFFFD
// becomes -3.
int Signed(std::uint16_t v) { return static_cast<std::int16_t>(v); }
// A fine cell is 1000 units wide, so cell 2 spans 2000 to 3000 and its centre is 2500.
float CellCentre(int c) { return static_cast<float>(c * 1000 + 500); }

// The player the action speaks of: player 2 when the subject mask is exactly 2.
int ThePlayer() { return GetScenarioSubjectMask() == 2 ? 1 : 0; }
// Tells edits of the placement, made before the battle, from changes to units already in it.
bool InBattleLoop() { return (g_BattleFlags & BATTLE_STAGE_RUNNING) != 0; }
bool Resuming() { return IsBattleResumePending(); }

// Side s, unit u of an operand pair; side 2 is the player's own unit on side 0. False, with
// the out-of-range line, for a side or unit the tables do not have.
bool NameUnit(int side, int unit, int* s, int* u) {
  // The substitution comes before the range check, so the player's own index is checked as well.
  // The unit operand given with side 2 is ignored.
  if (side == 2) {
    side = 0;
    unit = GetPlayerUnitIndex(ThePlayer());
  }
  // On failure s and u are left unset. Callers declare them without a value, so they must return
  // when this is false.
  if (side < 0 || side > 1 || unit < 0 || unit >= kUnitsPerSide) {
    OutOfRange();
    return false;
  }
  *s = side;
  *u = unit;
  return true;
}

bool Unique(int s, int u) { return IsPlacementUniqueOfficer(s, u); }

// Placed, leader standing, not removed, and not a unique officer.
bool Guarded(int s, int u) {
  // The record is tested first because the later checks take it as an argument.
  const UnitRecord* r = GetUnitRecord(s, u);
  return r && IsPlacementUsed(s, u) && !IsUnitLeaderDefeated(r) && !IsUnitRemoved(r) &&
         !Unique(s, u);
}

// Scope 0: the unit's army group; 1: the unit and the units placed under it; 2: the unit.
template <typename Each>
void ForScope(int scope, int s, int u, Each each) {
  // An unknown scope visits nobody and prints the line once.
  if (scope < 0 || scope > 2) {
    OutOfRange();
    return;
  }
  // A single unit needs neither the group nor the placement count.
  if (scope == 2) {
    each(u);
    return;
  }
  // Count and group are read once, before the first callback, so a callback that moves or removes
  // units cannot change what is being collected.
  const int n = std::min(GetPlacementUnitCount(s), kUnitsPerSide);
  const int group = GetUnitGroupAt(s, u);
  for (int i = 0; i < n; ++i) {
    // Units without a group share the value kNoUnitGroup. Without that test, ordering one of them
    // would sweep up all the others. Scope 1 takes direct subordinates only, not their own
    // subordinates.
    const bool member = scope == 0
                            ? (i == u || (group != kNoUnitGroup && GetUnitGroupAt(s, i) == group))
                            : (i == u || GetPlacementParentUnit(s, i) == u);
    if (member) each(i);
  }
}
// The guard is applied to each visited unit, not to the named one up front. A defeated or unique
// leader is skipped itself, yet still selects the units of its group or those under it.
template <typename Each>
void ForGuardedScope(int scope, int side, int unit, Each each) {
  int s, u;
  if (!NameUnit(side, unit, &s, &u)) return;
  ForScope(scope, s, u, [&](int i) {
    if (Guarded(s, i)) each(s, i, GetUnitRecord(s, i));
  });
}

// --- messages

// Text of a message section used as a format with the name of the player's active unit type.
void FormatWithUnitTypeName(const char* format, int row) {
  // The scenario text is the format and the type name its single argument: "<%s>" becomes the name
  // in angle brackets.
  const DataTextArg arg = TextArg(GetUnitTypeName(row));
  FormatDataText(GetScenarioMessageBuffer(), kScenarioMessageBufferBytes, format, &arg, 1);
}

// The voice id is read from scenario state rather than passed in, so the text lookup has to run
// before this. Clearing the log speaker keeps a pending alert cell from being attached to a later
// situation message.
void StartVoicedMessage(int speaker) {
  SetScenarioSpeaker(speaker);
  OrScenarioStateBits(kStateVoicePending);
  PrepareVoiceMessage(GetScenarioVoiceId());
  ClearBattleLogSpeaker();
}

// A text id the file does not hold returns before the window, the chime and the log are touched.
void SituationMessage(Ops op) {
  const int p = ThePlayer();
  char format[kBattleMessageTextBytes] = "";
  if (!GetScenarioSituationText(format, op[0], false)) return;
  FormatWithUnitTypeName(format, GetPlayerActiveUnitTypeRow(p));
  ShowBattleMessageText(GetScenarioWindowKind(), GetScenarioMessageBuffer());
  OrScenarioStateBits(kStateWindowOpen);
  PlayScenarioChime();
  // The log gets a line only when an earlier alert left a speaker cell pending; UnitAlert and
  // CellAlert set it.
  if (HasBattleLogSpeaker()) AddBattleLogEntry(1, op[0], 0, GetPlayerUnitIndex(p), 2, 255);
}

void DialogueMessage(Ops op) {
  char format[kBattleMessageTextBytes] = "";
  if (!GetScenarioDialogueText(format, op[0])) return;
  FormatWithUnitTypeName(format, GetPlayerActiveUnitTypeRow(ThePlayer()));
  StartVoicedMessage(op[1]);
}

// The voice set of the player's active unit type selects the text variant, and that type's weapon
// is passed as the speaker.
void PlayerMessage(Ops op) {
  const int row = GetPlayerActiveUnitTypeRow(ThePlayer());
  char format[kBattleMessageTextBytes] = "";
  if (!GetScenarioPlayerText(format, op[0], GetUnitTypeVoiceSet(row))) return;
  FormatWithUnitTypeName(format, row);
  StartVoicedMessage(GetUnitTypeWeapon(row));
}

void DialogueSwitch(Ops op) {
  if (op[0] == 0)
    MuteDialogueMessages();
  else
    UnmuteDialogueMessages();
}

// Kept as the scenario files have it: the opcode is a no-op.
void Nothing(Ops) {}

// --- event scenes

// The request's first eight bytes: event, the player's unit and its mount kind, the unit's
// side, index and mount kind, and its coarse cell.
void RequestEventWith(int kind, int s, int u, int fade) {
  // The player's unit is taken to be on side 0, as in NameUnit, so its mount kind is asked for
  // there.
  const int pu = GetPlayerUnitIndex(ThePlayer());
  const std::uint8_t* cell = GetUnitCoarseCellPtr(GetUnitRecord(s, u));
  const std::uint8_t request[8] = {static_cast<std::uint8_t>(kind),
                                   static_cast<std::uint8_t>(pu),
                                   static_cast<std::uint8_t>(GetUnitMountKind(0, pu)),
                                   static_cast<std::uint8_t>(s),
                                   static_cast<std::uint8_t>(u),
                                   static_cast<std::uint8_t>(GetUnitMountKind(s, u)),
                                   cell[0],
                                   cell[1]};
  RequestStageEvent(request, fade);
}

// Operand 0 is the scene number counted from event kind 3: 0 requests kind 3 without a fade, 4
// requests kind 7 with one.
void EventWithUnit(Ops op) {
  int s, u;
  if (!NameUnit(op[1], op[2], &s, &u) || !IsUnitInPlay(s, u)) return;
  RequestEventWith(op[0] + 3, s, u, op[0] != 0 ? 1 : 0);
}

// The counterpart of EventWithUnit: it needs a unit that is out. Kind 1 is for a leader of a stage
// key officer type, kind 2 for the others.
void FallScene(Ops op) {
  int s, u;
  if (!NameUnit(op[0], op[1], &s, &u) || !IsUnitOut(s, u)) return;
  RequestEventWith(IsStageKeyOfficer(GetPlacementLeaderUnitType(s, u)) ? 1 : 2, s, u, 1);
}

// All conditions are checked before the pending flag is raised, so a unit that is absent or not
// deployed leaves no half-armed duel behind.
void DuelChallenge(Ops op) {
  int s, u;
  if (!NameUnit(op[0], op[1], &s, &u) || !IsUnitInPlay(s, u) ||
      !IsUnitDeployed(GetUnitRecord(s, u)))
    return;
  SetDuelPendingFlag(1);
  ArmDuel(ThePlayer(), u, 1);
  RequestEventWith(0, s, u, 1);
  OrScenarioStateBits(kStateWindowOpen);
}

void CameraShot(Ops op) {
  // The shot table does its own bounds check and answers false for a shot it does not have.
  if (!StartCameraShot(op[0])) OutOfRange();
}

// --- armies

void SideMorale(Ops op) {
  // Side 2 is refused here, since morale goes to a whole side and no player's unit is looked up.
  if (op[0] > 1) return OutOfRange();
  const int delta = Signed(op[1]);
  // Groups without the active flag are passed over, so they do not collect morale while away.
  for (int g = 0; g < kArmyGroupsPerSide; ++g)
    if (GetGroupActiveFlag(op[0], g)) AddGroupMoraleDelta(op[0], g, delta);
  // The last argument says whether morale rose; a delta of 0 counts as not risen.
  PostGroupMoraleMessage(op[0], 10, delta > 0);
}

// Affects the one group the unit belongs to. A unit outside the group table, or in an inactive
// group, is ignored without a printed line.
void GroupPendingMorale(Ops op) {
  int s, u;
  if (!NameUnit(op[0], op[1], &s, &u)) return;
  const int g = GetUnitGroupAt(s, u);
  if (g < kArmyGroupsPerSide && GetGroupActiveFlag(s, g))
    AddArmyGroupPendingMorale(s, g, Signed(op[2]));
}

// Operand 3 picks the way out: 0 orders a retreat, 1 kills, 2 removes from the field.
void TakeUnitsOff(Ops op) {
  // Checked before the loop so that a bad mode leaves the whole scope untouched.
  if (op[3] > 2) return OutOfRange();
  ForGuardedScope(op[0], op[1], op[2], [&](int s, int i, UnitRecord* r) {
    if (IsUnitPending(r)) {
      SetUnitRemoved(r, true);  // never appeared: nothing on the field to take off
      return;
    }
    if (op[3] == 0)
      OrderUnitRetreat(r);
    else if (op[3] == 1)
      KillUnit(r);
    else
      RemoveUnitFromField(r);
    // Runs after each unit has been dealt with, so the check sees its new state. Waiting units
    // returned earlier and do not reach it.
    CheckGroupCommanderFall(s, i);
  });
}

// The scope is operand 4 here, not operand 0 as in the other scoped orders. Operand 2 picks the
// flag (0 halted, else untargetable) and operand 3 its value.
void HaltOrHold(Ops op) {
  ForGuardedScope(op[4], op[0], op[1], [&](int, int, UnitRecord* r) {
    if (op[2] == 0)
      SetUnitHalted(r, op[3] != 0);
    else
      SetUnitUntargetable(r, op[3] != 0);
  });
}

// Operand 3 is the role a unit must have now and operand 4 the new one, so {2, 1, 2, 0, 4} turns
// unit 2 of side 1 into role 4 only if it has role 0.
void RoleChange(Ops op) {
  ForGuardedScope(op[0], op[1], op[2], [&](int, int, UnitRecord* r) {
    if (GetUnitRole(r) == op[3]) SetUnitRole(r, op[4]);
  });
}

// The replacement target when an order names a player's own unit: allies are never sent at
// a player. Side 0 is sent at side 1's first active officer (or its first active unit), side 1
// at the commander of that player's army group (or side 0's first active unit).
bool ReplacePlayerTarget(int orderedSide, const UnitRecord* player, int* ts, int* tu) {
  if (orderedSide == 0) {
    *ts = 1;
    *tu = FindFirstActiveOfficerUnit(1);
    // An index outside the table is how the search reports that it found nobody. The final return
    // tests the fallback in the same way.
    if (*tu >= kUnitsPerSide || *tu < 0) *tu = FindFirstActiveUnit(1);
  } else {
    *ts = 0;
    *tu = GetGroupCommanderUnit(0, GetUnitGroup(player));
    if (*tu >= kUnitsPerSide || *tu < 0) *tu = FindFirstActiveUnit(0);
  }
  return *tu >= 0 && *tu < kUnitsPerSide;
}

// Orders the units of a scope at one target unit. The target is settled first, then handed to the
// units whose role fits its side.
void TargetOrder(Ops op) {
  int s, u, ts, tu;
  // The ordered side must be 0 or 1; side 2, the player's own unit, is allowed only as the target.
  if (op[1] > 1) return OutOfRange();
  if (!NameUnit(op[1], op[2], &s, &u) || !NameUnit(op[3], op[4], &ts, &tu)) return;
  const UnitRecord* named = GetUnitRecord(ts, tu);
  // Target side 2 means the player on purpose and is kept. A side and unit number that merely
  // happens to be a player's is replaced: {2, 0, 3, 0, 0} sends unit 3 of side 0 at side 1 when
  // (0, 0) is the player.
  const bool replaced = op[3] != 2 && IsPlayerUnit(named);
  if (replaced && !ReplacePlayerTarget(s, named, &ts, &tu)) return;
  // The target may just have been swapped, so its placement is checked here and its record fetched
  // anew.
  if (!IsPlacementUsed(ts, tu)) return;
  UnitRecord* target = GetUnitRecord(ts, tu);
  // Sending side 0 past a player: its role-3 units (which only take own-side targets) are
  // first made ordinary so that they take the enemy officer.
  if (replaced && s == 0)
    ForGuardedScope(op[0], op[1], op[2], [](int, int, UnitRecord* r) {
      if (GetUnitRole(r) == 3) SetUnitRole(r, 1);
    });
  ForGuardedScope(op[0], op[1], op[2], [&](int, int, UnitRecord* r) {
    // Role 3 goes with a target on the unit's own side, and every other role with a target on the
    // other side. A unit whose role and target side disagree keeps the target it had.
    const bool ownSide = GetUnitSide(r) == ts;
    if ((GetUnitRole(r) == 3) != ownSide) return;
    SetUnitAssignedTarget(r, target);
    SetUnitTarget(r, target);
  });
}

// Operands 2 and 3 are coarse cells of 5000 units, 4 and 5 offsets within them: cell 3 with offset
// 10 gives 15010.
void GoalPosition(Ops op) {
  int s, u;
  if (!NameUnit(op[0], op[1], &s, &u) || Unique(s, u)) return;
  SetUnitGoalPosition(GetUnitRecord(s, u), static_cast<float>(op[2] * 5000 + op[4]),
                      static_cast<float>(op[3] * 5000 + op[5]));
}

void Facing(Ops op) {
  int s, u;
  if (!NameUnit(op[0], op[1], &s, &u) || Unique(s, u)) return;
  UnitRecord* r = GetUnitRecord(s, u);
  const float angle = WrapAngleToPi(static_cast<float>(op[2]) * kQuarterTurn);
  // The unit's heading is set in both cases; what follows only brings the leader figure into line
  // with it.
  SetUnitHeading(r, angle);
  CharacterBrain* brain = GetUnitLeaderBrain(r);
  const int type = GetPlacementLeaderUnitType(s, u);
  // Leaders of types 290 to 297 turn through their own AI state, whether deployed or not. Other
  // leaders get the new yaw at once, and only when deployed.
  if (type >= 290 && type <= 297) {
    if (brain) SetBrainState(brain, OfficerAiState::kTurningToHeading);
  } else if (brain && IsUnitDeployed(r)) {
    SetCharacterYaw(GetBrainCharacterIndex(brain), angle);
  }
}

// Shared by setting and resetting. A player's own unit and an empty slot are left as they are.
void PowerLevel(int side, int unit, int level) {
  int s, u;
  if (!NameUnit(side, unit, &s, &u) || !IsPlacementUsed(s, u) || IsPlayerUnit(GetUnitRecord(s, u)))
    return;
  SetUnitPowerLevel(s, u, level);
}
void SetPower(Ops op) { PowerLevel(op[0], op[1], op[2]); }
void ResetPower(Ops op) { PowerLevel(op[0], op[1], -1); }

void AiState13(Ops op) {
  int s, u;
  if (NameUnit(op[0], op[1], &s, &u)) SetUnitAiState(GetUnitRecord(s, u), kUnitAmbush);
}
// The unit goes back to deciding for itself. A deployed leader's brain is moved on too, so that it
// does not stay in its earlier state.
void AiState0(Ops op) {
  int s, u;
  if (!NameUnit(op[0], op[1], &s, &u)) return;
  UnitRecord* r = GetUnitRecord(s, u);
  SetUnitAiState(r, kUnitDecide);
  if (CharacterBrain* brain = GetUnitLeaderBrain(r); brain && IsUnitDeployed(r))
    SetBrainState(brain, OfficerAiState::kArrived);
}

// The radar takes the exact position and the log the coarse cell. That cell stays pending until a
// situation message logs it or a voiced message clears it.
void AlertAtUnit(int s, int u) {
  UnitRecord* r = GetUnitRecord(s, u);
  float at[2];
  GetUnitPosition(r, at);
  AddRadarAlert(at[0], at[1]);
  const std::uint8_t* cell = GetUnitCoarseCellPtr(r);
  SetBattleLogSpeaker(cell[0], cell[1]);
}

// Mode 0 shows a unit in play that has appeared; any other mode every placed unit but one in
// play that is still waiting to appear.
void UnitAlert(Ops op) {
  int s, u;
  if (!NameUnit(op[0], op[1], &s, &u)) return;
  // A removed unit is not in play and so is not waiting: mode 0 hides it, while mode 1 still shows
  // it.
  const bool waiting = IsUnitInPlay(s, u) && IsUnitPending(GetUnitRecord(s, u));
  const bool shown =
      op[2] == 0 ? IsUnitInPlay(s, u) && !waiting : IsPlacementUsed(s, u) && !waiting;
  if (shown) AlertAtUnit(s, u);
}

void CellAlert(Ops op) {
  if (op[0] > 255 || op[1] > 255) return OutOfRange();
  AddRadarAlert(CellCentre(op[0]), CellCentre(op[1]));
  SetBattleLogSpeaker(op[0], op[1]);
}

void PlacementPosition(Ops op) {
  int s, u;
  if (NameUnit(op[0], op[1], &s, &u))
    SetPlacementPosition(s, u, op[2] * 1000 + 500, op[3] * 1000 + 500);
}

// The group of a unit brought onto the field comes with it when the unit's leader has the
// type its group was founded with.
void ActivateGroupOf(int s, int i) {
  // Being the group's leader slot is not required: another unit whose leader has the same type
  // also activates the group, with the last argument false.
  const int g = GetUnitGroupAt(s, i);
  const int leader = GetGroupLeaderUnit(s, g);
  if (g >= kArmyGroupsPerSide || leader >= kUnitsPerSide) return;
  if (GetPlacementLeaderUnitType(s, i) == GetPlacementLeaderUnitType(s, leader))
    ActivateArmyGroup(s, g, i == leader);
}

// A unit outside the group table counts as not routed, so it can still be brought in.
bool GroupRouted(int s, int u) {
  const int g = GetUnitGroupAt(s, u);
  return g < kArmyGroupsPerSide && IsGroupRouted(s, g);
}

// Mode 0: units in play that have not appeared yet; else units that are gone (removed).
bool CanBringIn(int s, int i, int mode) {
  if (!IsPlacementUsed(s, i) || Unique(s, i)) return false;
  return mode == 0 ? IsUnitPendingInPlay(s, i) : IsUnitGone(s, i);
}

// The rout check is made once, for the group of the named unit, and covers the whole scope.
void BringInUnits(Ops op) {
  int s, u;
  if (!NameUnit(op[1], op[2], &s, &u) || GroupRouted(s, u)) return;
  ForScope(op[0], s, u, [&](int i) {
    if (!CanBringIn(s, i, op[3])) return;
    // The unit is placed before its group is activated, so the group becomes active with a unit on
    // the field.
    PlaceUnitAtStartPosition(GetUnitRecord(s, i));
    ActivateGroupOf(s, i);
    // Side 1 units led by class 1 come in at power level 3; LeaderClass applies the same level
    // when it promotes a leader to that class.
    if (s == 1 && GetPlacementLeaderClass(s, i) == 1) SetUnitPowerLevel(s, i, 3);
  });
}

void BringInAtCell(Ops op) {
  int s, u;
  if (!NameUnit(op[0], op[1], &s, &u) || GroupRouted(s, u) || !CanBringIn(s, u, op[2])) return;
  PlaceUnitAtPosition(GetUnitRecord(s, u), CellCentre(op[3]), CellCentre(op[4]));
  ActivateGroupOf(s, u);
}

// Operands are source side, first source slot, target side, first target slot and length. {0, 3,
// 1, 2, 2} moves slots 3 and 4 of side 0 into slots 2 and 3 of side 1.
void MoveRun(Ops op) {
  if (op[0] > 1 || op[2] > 1) return OutOfRange();
  for (int i = 0; i < op[4]; ++i) {
    const int from = op[1] + i, to = op[3] + i;
    // Checked slot by slot, so a run that goes past the table still moves the units before that
    // point.
    if (from >= kUnitsPerSide || to >= kUnitsPerSide) return OutOfRange();
    // A skipped source still uses up its target slot, which keeps the pairing of the two runs
    // fixed.
    if (!IsUnitInPlay(op[0], from) || IsUnitPending(GetUnitRecord(op[0], from))) continue;
    MoveUnitIntoSlot(GetUnitRecord(op[0], from), op[2], to);
    // First the group left behind is checked for a lost commander, then the receiving group is
    // activated.
    CheckGroupCommanderFall(op[0], from);
    ActivateGroupOf(op[2], to);
  }
}

void HazardSwitch(Ops op) {
  if (op[0] != 0)
    EnableHazards();
  else
    DisableHazards();
}

void ClearRectangle(Ops op) {
  for (int s = 0; s < kUnitSides; ++s) {
    const int n = std::min(GetPlacementUnitCount(s), kUnitsPerSide);
    for (int i = 0; i < n; ++i) {
      UnitRecord* r = GetUnitRecord(s, i);
      // The player is exempt from both modes. Waiting units have no place on the field yet, so
      // their cell is not tested.
      if (IsPlayerUnit(r) || !IsPlacementUsed(s, i) || IsUnitRemoved(r) || IsUnitPending(r))
        continue;
      const std::uint8_t* c = GetUnitCellPtr(r);
      // Operands 0 and 1 are the low corner, 2 and 3 the high one, both included: {2, 2, 3, 3}
      // covers four cells.
      if (c[0] < op[0] || c[0] > op[2] || c[1] < op[1] || c[1] > op[3]) continue;
      // Killing takes officers and unique ones too; plain removal spares them.
      if (op[4] != 0)
        KillUnit(r);
      else if (!IsPlacementOfficerClass(s, i) && !Unique(s, i))
        RemoveUnitFromField(r);
    }
  }
}

void LeaderClass(Ops op) {
  int s, u;
  if (!NameUnit(op[0], op[1], &s, &u) || Unique(s, u)) return;
  // Before the loop the placement entry is changed, and only if it is an officer's; in the loop
  // the change goes to the unit itself.
  if (!InBattleLoop()) {
    SetPlacementLeaderClassIfOfficer(s, u, op[2]);
    return;
  }
  SetUnitLeaderClassAt(GetUnitRecord(s, u), op[2]);
  if (op[2] == 1 && s == 1) SetUnitPowerLevel(s, u, 3);
}

void MoveOrder(Ops op) {
  ForGuardedScope(op[0], op[1], op[2], [&](int, int, UnitRecord* r) {
    if (GetUnitRole(r) == 5) return;  // holding a base
    // The pair (0, 0) means "stay here": the goal becomes the cell the unit stands in. Cell (0, 0)
    // itself can therefore not be ordered.
    if (op[3] == 0 && op[4] == 0)
      SetUnitGoalCellAt(r, GetUnitCellPtr(r)[0], GetUnitCellPtr(r)[1]);
    else
      SetUnitGoalCellAt(r, op[3], op[4]);
  });
}

// One unit leaves for slot t of side o (kNoSlot: no slot carries its leader's name, and it
// leaves the field). Only units in play that have appeared move.
void Defect(int s, int i, int o, int t) {
  UnitRecord* r = GetUnitRecord(s, i);
  if (!IsUnitInPlay(s, i) || IsUnitPending(r)) return;
  // Both ends are tested, so a failed name search and kNoSlot end the same way, with the unit
  // leaving the field.
  if (t < 0 || t >= kUnitsPerSide) {
    RemoveUnitFromField(r);
  } else {
    MoveUnitIntoSlot(r, o, t);
    ActivateArmyGroup(o, GetUnitGroupAt(o, t), true);
  }
  // Done for the old slot in both cases, since moving over and leaving the field each may cost the
  // group its commander.
  CheckGroupCommanderFall(s, i);
}

void Defection(Ops op) {
  if (op[0] > 2 || op[1] > 1 || op[2] >= kUnitsPerSide) return OutOfRange();
  const int s = op[1], u = op[2], o = 1 - s;
  // With scope 1 or 2 each unit looks for a slot whose leader has the same name as its own.
  if (op[0] != 0) {
    ForScope(op[0], s, u, [&](int i) {
      if (IsPlacementUsed(s, i))
        Defect(s, i, o, FindPlacementByLeaderNameId(o, GetPlacementLeaderNameId(s, i)));
    });
    return;
  }
  // Group-wise: the other side's group led by the same name takes the units slot by slot.
  const int g = GetUnitGroupAt(s, u);
  // The whole group is refused when it is routed or when its leader slot is not in the table.
  if (g >= kArmyGroupsPerSide || IsGroupRouted(s, g)) return;
  const int leader = GetGroupLeaderUnit(s, g);
  if (leader >= kUnitsPerSide) return;
  const int found = FindPlacementByLeaderNameId(o, GetPlacementLeaderNameId(s, leader));
  // Without a namesake on the other side there is no receiving group, so the loop below finds no
  // slot and the units leave the field.
  const int tg = found < kUnitsPerSide ? GetUnitGroupAt(o, found) : kNoUnitGroup;
  const int no = std::min(GetPlacementUnitCount(o), kUnitsPerSide);
  int next = 0;  // the receiving group's next slot
  const int n = std::min(GetPlacementUnitCount(s), kUnitsPerSide);
  for (int i = 0; i < n; ++i) {
    if (!IsPlacementUsed(s, i) || GetUnitGroupAt(s, i) != g) continue;
    // The search only moves forward, so no receiving slot is given out twice. If units 7, 8 and 9
    // defect to a group holding slots 1 and 2, then 7 takes 1, 8 takes 2 and 9 leaves the field.
    while (next < no &&
           (tg == kNoUnitGroup || !IsPlacementUsed(o, next) || GetUnitGroupAt(o, next) != tg))
      ++next;
    Defect(s, i, o, next < no ? next : kNoSlot);
    // The slot counts as used even when Defect skipped the unit because it was not in play or
    // still waiting.
    if (next < no) ++next;
  }
}

// Before the battle only: unit op1 of side op0 and the units under it (two levels) leave the
// placement.
void Unplace(Ops op) {
  if (InBattleLoop()) return;
  if (op[0] > 1 || op[1] >= kUnitsPerSide) return OutOfRange();
  const int s = op[0], top = op[1];
  const int n = std::min(GetPlacementUnitCount(s), kUnitsPerSide);
  for (int i = 0; i < n; ++i) {
    if (!IsPlacementUsed(s, i) || Unique(s, i)) continue;
    const int parent = GetPlacementParentUnit(s, i);
    // The parent index is checked before it is used for the second lookup, because a unit at the
    // top has no valid parent.
    const bool under = i == top || parent == top ||
                       (parent < kUnitsPerSide && GetPlacementParentUnit(s, parent) == top);
    if (under) ClearPlacementEntry(s, i);
  }
}

// --- program state

void ScenarioFlag(Ops op) {
  if (op[0] >= 32) return OutOfRange();
  if (op[1])
    SetScenarioFlag(op[0]);
  else
    ClearScenarioFlag(op[0]);
}
void StoryFlag(Ops op) {
  if (op[0] >= 64) return OutOfRange();
  if (op[1])
    SetScenarioStoryFlag(op[0]);
  else
    ClearScenarioStoryFlag(op[0]);
}

// The gimmick state of a resumed battle comes from its suspend save.
void GimmickGroup(Ops op) {
  if (!Resuming()) TriggerGimmickGroup(op[0]);
}

// Sets or clears one bit of the layout number: with variant 5, operands {1, 1} give 7.
void LayoutVariant(Ops op) {
  if (op[0] >= 4) return OutOfRange();
  const int v = GetFieldLayoutVariant();
  const int bit = 1 << op[0];
  // A bit that already has the wanted value ends the action, so the layout is not applied and
  // logged again.
  if (((v & bit) != 0) == (op[1] != 0)) return;
  ApplyFieldLayoutVariant(op[1] ? v | bit : v & ~bit);
  if (InBattleLoop()) LogFieldLayoutChange();
}

void GridPassage(Ops op) {
  if (op[0] > 255 || op[1] > 255 || op[2] > 255 || op[3] > 255) return OutOfRange();
  if (op[4])
    OpenGridPassage(op[0], op[1], op[2], op[3]);
  else
    CloseGridPassage(op[0], op[1], op[2], op[3]);
}

void GimmickTriggerRow(Ops op) {
  // Tested before the operands, so during a resume even a row outside the section prints nothing.
  if (Resuming()) return;
  std::size_t bytes = 0;
  const std::uint8_t* rows = GetScenarioSection(6, &bytes);
  // The section carries no row count, so its size is the limit. With 7 bytes row 0 just fits, and
  // row 1 would need 14.
  if (!rows || op[1] > 2 || (static_cast<std::size_t>(op[0]) + 1) * kGimmickRowBytes > bytes)
    return OutOfRange();
  const std::uint8_t* row = rows + kGimmickRowBytes * op[0];
  // Operand 1 (0 to 2) picks one of the row's three groups. Choice 1 also opens the row's passage;
  // 0 and 2 close it.
  TriggerGimmickGroup(row[op[1]]);
  if (op[1] == 1)
    OpenGridPassage(row[3], row[4], row[5], row[6]);
  else
    CloseGridPassage(row[3], row[4], row[5], row[6]);
}

void TimerStart(Ops op) {
  if (op[0] >= kScenarioTimers) return OutOfRange();
  StartScenarioTimer(op[0]);
}
void TimerStop(Ops op) {
  if (op[0] >= kScenarioTimers) return OutOfRange();
  StopScenarioTimer(op[0]);
}
void TimerReset(Ops op) {
  if (op[0] >= kScenarioTimers) return OutOfRange();
  ResetScenarioTimer(op[0]);
}
void VariableSet(Ops op) {
  if (op[0] >= kScenarioVariables) return OutOfRange();
  SetScenarioVariable(op[0], Signed(op[1]));
}
void VariableAdd(Ops op) {
  if (op[0] >= kScenarioVariables) return OutOfRange();
  AddScenarioVariable(op[0], Signed(op[1]));
}
// One unit of the operand is 3600 steps of the limit, so 3 gives 10800.
void TimeLimit(Ops op) { SetBattleTimeLimit(op[0] * 3600); }
// The slots are the reverse of the operand: nonzero writes objective 0, and zero writes objective
// 1.
void Objective(Ops op) { SetObjectiveText(op[0] != 0 ? 0 : 1, op[1]); }

void EndBattle(Ops op) {
  if (g_BattleFlags & BATTLE_DEMO)
    SetBattleEndTimeUp();  // a demo ends the same way whatever the file asks
  else if (op[0] < 32)
    SetBattleEndFlagBit(op[0]);
  else
    OutOfRange();
}

// Each player in the subject mask scores, so mask 3 credits both, while ThePlayer would name only
// one.
void Score(Ops op) {
  const int mask = GetScenarioSubjectMask();
  for (int p = 0; p < 2; ++p)
    if ((mask >> p) & 1) AddPlayerScoreTerm(p, op[0]);
}
void Growth(Ops op) { AddPlayerGrowthLevel(ThePlayer(), op[0], op[1]); }
void WeaponAward(Ops) {
  PostWeaponAwardMessage(ThePlayer());
  SetPlayerScenarioFlag(ThePlayer(), 1);
}

void StageMusic(Ops op) {
  // In the loop the new track is faded in at once; before it, the track is only set for the stage.
  if (InBattleLoop())
    StartBgmCrossfade(op[0], -1);
  else
    SetStageBgmTrack(op[0]);
  // On a resume the track remembered by the session is not overwritten by this action.
  if (!Resuming()) SetStageBgmTrackOfSession(op[0]);
}

// Operand 0 holds the stage music and sets the event flag; any other value only clears the flag.
void MusicHold(Ops op) {
  if (op[0] != 0) {
    SetEventBgmFlag(0);
    return;
  }
  HoldStageBgm(0);
  SetEventBgmFlag(1);
}

void RearmEntry(Ops op) {
  if (op[0] >= GetScenarioEntryCount()) return OutOfRange();
  // Both marks are cleared, so the entry counts as neither fired nor executed.
  ClearScenarioEntryFired(op[0]);
  ClearScenarioEntryExecuted(op[0]);
}

void MeritExempt(Ops op) {
  std::uint8_t units[3];
  for (int k = 0; k < 3; ++k) {
    // The operands form three side and unit pairs. Side 2 means "no unit" here, is stored as 255
    // and has its unit operand ignored. The list is handed over only after all three pairs pass.
    if (op[2 * k] != 2 && op[2 * k + 1] >= kUnitsPerSide) return OutOfRange();
    units[k] = static_cast<std::uint8_t>(op[2 * k] == 2 ? 255 : op[2 * k + 1]);
  }
  SetMeritExemptUnits(units);
}

void EventArea(Ops op) {
  // Only the low byte of each operand is kept: 0x102 becomes 2.
  const std::uint8_t area[4] = {static_cast<std::uint8_t>(op[0]), static_cast<std::uint8_t>(op[1]),
                                static_cast<std::uint8_t>(op[2]), static_cast<std::uint8_t>(op[3])};
  SetEventAreaRequest(area);
}

void OfficerFlagA(Ops op) {
  if (op[0] >= 64) return OutOfRange();
  SetOfficerFlagA(op[0]);
}
void OfficerFlagB(Ops op) {
  if (op[0] >= 64) return OutOfRange();
  SetOfficerFlagB(op[0]);
}

// --- opcode 53

// A unit index held in a variable; the file's variables are checked like its operands.
bool VariableUnit(int v, int* u) {
  if (v >= kScenarioVariables) return OutOfRange(), false;
  *u = GetScenarioVariable(v);
  // Variables are signed and can hold any value the script computed, so both ends are tested,
  // unlike for raw operands.
  if (*u < 0 || *u >= kUnitsPerSide) return OutOfRange(), false;
  return true;
}

// Takes its input from variables 0 (group) and 1 (bonus) instead of operands, and works on side 1
// alone.
void Reinforce() {
  const int g = GetScenarioVariable(0);
  const int b = GetScenarioVariable(1);
  if (g < 0 || g >= kArmyGroupsPerSide) return OutOfRange();
  // Stored for the group even when none of its units is gone and nobody returns.
  SetArmyGroupLevelBonus(1, g, b);
  const int n = std::min(GetPlacementUnitCount(1), kUnitsPerSide);
  for (int i = 0; i < n; ++i) {
    UnitRecord* r = GetUnitRecord(1, i);
    if (GetUnitGroupAt(1, i) != g || !IsUnitGone(1, i)) continue;
    // Placement comes first because it gives the unit the members, life and strength that the
    // bonus is added to.
    PlaceUnitAtStartPosition(r);
    const int members = GetUnitMemberCount(r);
    // The leader gains 10 life per bonus level, up to 400. The total covers the other members:
    // with bonus 3 and 5 members, 400 becomes 520, under a cap of 1600.
    const int leader = std::min(GetUnitLeaderMaxLife(r) + 10 * b, 400);
    const int total =
        std::min(GetUnitTotalMaxLife(r) + 10 * b * (members - 1), (members - 1) * 400);
    SetUnitLeaderMaxLife(r, leader);
    SetUnitLeaderLife(r, leader);
    SetUnitTotalMaxLife(r, total);
    SetUnitTotalLife(r, total);
    const int a = GetUnitAttack(r), d = GetUnitDefence(r);
    // The gain grows with the square of the value, in whole numbers. With bonus 3, attack 100
    // becomes 220 and defence 100 becomes 160; attack 200 would reach 680 and is cut to 250.
    SetUnitAttack(r, std::min(a + b * a * a / 250, 250));
    SetUnitDefence(r, std::min(d + b * d * d / 500, 250));
  }
}

// Operand 0 selects the sub-action, and the meaning of the other operands depends on it.
void Special(Ops op) {
  int u, t;
  switch (op[0]) {
    case 0:
      if (VariableUnit(op[1], &u) && VariableUnit(op[2], &t) && IsUnitOnField(0, u))
        MoveUnitIntoSlot(GetUnitRecord(0, u), 1, t);
      break;
    case 1:
      if (VariableUnit(op[1], &u)) PlaceUnitAtStartPosition(GetUnitRecord(0, u));
      break;
    case 2: {
      if (op[3] >= kScenarioVariables) return OutOfRange();
      int out = 0;
      // Both ends are included and the run is clipped at the table's end. The count replaces the
      // variable's old value, unlike in sub-action 4, which adds to it.
      for (int i = op[1]; i <= op[2] && i < kUnitsPerSide; ++i) out += IsUnitOut(0, i) ? 1 : 0;
      SetScenarioVariable(op[3], out);
      break;
    }
    case 3:
      // Cell (0, 0) stands for "take the mount away".
      if (op[1] == 0 && op[2] == 0) {
        DespawnEventMount();
      } else {
        Vec4 at{CellCentre(op[1]), 0.0f, CellCentre(op[2]), 0.0f};
        // The ground is looked up at the x and z just set, so the point is first built with height
        // 0.
        at.y = GetGroundHeight(at);
        SpawnEventMount(at, 0.0f, 8);
      }
      break;
    case 4:
      if (op[5] >= kScenarioVariables) return OutOfRange();
      for (int i = op[1]; i <= op[2] && i < kUnitsPerSide; ++i) {
        UnitRecord* r = GetUnitRecord(0, i);
        if (!IsUnitInPlay(0, i)) continue;
        const std::uint8_t* cell = GetUnitCellPtr(r);
        if (cell[0] != op[3] || cell[1] != op[4]) continue;
        RemoveUnitFromField(r);
        AddScenarioVariable(op[5], 1);
      }
      break;
    case 5:
      // The index must also lie within side 0's placement, which may be shorter than the table.
      if (VariableUnit(op[1], &u) && u < GetPlacementUnitCount(0)) AlertAtUnit(0, u);
      break;
    case 6:
      Reinforce();
      break;
    default:
      OutOfRange();
  }
}

// The position in this table is the opcode, so the order has to match the scenario files; a new
// handler must not shift the ones after it.
constexpr Handler kHandlers[kScenarioOpcodes] = {
    SituationMessage,    // 0
    DialogueMessage,     // 1
    PlayerMessage,       // 2
    DialogueSwitch,      // 3
    Nothing,             // 4
    EventWithUnit,       // 5
    FallScene,           // 6
    DuelChallenge,       // 7
    CameraShot,          // 8
    SideMorale,          // 9
    GroupPendingMorale,  // 10
    BringInUnits,        // 11
    BringInAtCell,       // 12
    TakeUnitsOff,        // 13
    Defection,           // 14
    MoveRun,             // 15
    HazardSwitch,        // 16
    ClearRectangle,      // 17
    HaltOrHold,          // 18
    LeaderClass,         // 19
    RoleChange,          // 20
    TargetOrder,         // 21
    MoveOrder,           // 22
    GoalPosition,        // 23
    Facing,              // 24
    SetPower,            // 25
    ResetPower,          // 26
    ScenarioFlag,        // 27
    StoryFlag,           // 28
    GimmickGroup,        // 29
    LayoutVariant,       // 30
    GridPassage,         // 31
    GimmickTriggerRow,   // 32
    AiState13,           // 33
    AiState0,            // 34
    UnitAlert,           // 35
    CellAlert,           // 36
    TimerStart,          // 37
    TimerStop,           // 38
    TimerReset,          // 39
    VariableSet,         // 40
    VariableAdd,         // 41
    TimeLimit,           // 42
    Objective,           // 43
    EndBattle,           // 44
    Score,               // 45
    Growth,              // 46
    WeaponAward,         // 47
    StageMusic,          // 48
    MusicHold,           // 49
    RearmEntry,          // 50
    MeritExempt,         // 51
    EventArea,           // 52
    Special,             // 53
    Unplace,             // 54
    PlacementPosition,   // 55
    OfficerFlagA,        // 56
    OfficerFlagB,        // 57
};

}  // namespace

void RunScenarioActionHandler(int opcode, const std::uint16_t* operands) {
  if (opcode < 0 || opcode >= kScenarioOpcodes) return;
  if (g_tap) g_tap(opcode, operands);
  // Set before the handler runs, because OutOfRange reads it.
  g_opcode = opcode;
  kHandlers[opcode](operands);
}

// The tap stays in force until it is replaced; null turns it off.
void SetScenarioActionTap(ScenarioActionTap tap) { g_tap = tap; }
