/*
 * Turns a fighter's situation into pad input, a command word and a stick direction. ThinkBrain
 * counts the timer down, stops defeated, busy or off-grid fighters, then picks a routine by
 * behaviour kind; most of these deal with forced reactions and timed states before the unit's
 * phase chooses between standing, marching, picking and engaging. ActBrain makes lighter
 * corrections on the same state and does not count the timer. DuelThinkStep and DuelActStep do the
 * same work without unit phases. The player timers kept by UpdatePlayerThreats feed the dodging
 * and evading code.
 */
#include "battle/units/officer_decisions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "battle/combat/hits/special_actions.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/ai_levels.h"
#include "battle/units/brain_views.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_actions.h"
#include "battle/units/field_grid.h"
#include "battle/units/guard_orders.h"
#include "battle/units/officer_movement.h"
#include "battle/units/unit_ai.h"
#include "core/app_view.h"
#include "core/math3d.h"
#include "core/random_numbers.h"
#include "save/settings_files.h"

using enum OfficerAiState;

namespace {

// Entry flags of the current action.
constexpr std::uint32_t kEntryStopsInput = 0x1;
constexpr std::uint32_t kEntryCounterJump = 0x8;
constexpr std::uint32_t kEntryCounterGuard = 0x10;
constexpr std::uint32_t kEntryInAir = 0x20;
constexpr std::uint32_t kEntrySituationHeld = 0x40;
// Holds the bits of kEntryInAir (0x20) and kEntrySituationHeld (0x40) besides 0x400.
constexpr std::uint32_t kEntryAskew = 0x460;
constexpr std::uint32_t kEntryOpening = 0x800;
constexpr std::uint32_t kEntrySituationAir = 0x1000;
constexpr std::uint32_t kEntryEndsCombo = 0x2000;
// Made of the bits of kEntryEndsCombo (0x2000) and kEntryOpening (0x800); a change to either has
// to be carried over here.
constexpr std::uint32_t kEntryUnreachable = 0x2800;
constexpr std::uint32_t kEntryBow = 0x4000000;
// Command flags of the current command row.
constexpr std::uint32_t kRowCharge = 0x1;
constexpr std::uint32_t kRowSpecial = 0x4;
constexpr std::uint32_t kRowUninterruptible = 0x80;
constexpr std::uint32_t kRowDodgeable = 0x4040000;
constexpr std::uint32_t kRowOpen = 0x8000000;

constexpr int kMap56 = 56;
constexpr float kQuarterTurn = kPi / 2;

// --- tables of action ids

struct ActionRange {
  // Both ends belong to the range.
  int first, last;
};
constexpr ActionRange kBusyActions[] = {
    {13, 20},   {23, 34},   {49, 50},   {52, 62},   {76, 77},   {79, 79},   {87, 88},
    {90, 91},   {93, 93},   {101, 108}, {110, 111}, {116, 119}, {122, 125}, {127, 133},
    {137, 140}, {165, 168}, {172, 172}, {176, 181}, {184, 189}, {209, 211}, {214, 214}};

// Spreads the ranges into a table at compile time, so a lookup is one index: {13, 20} marks eight
// ids. A range that reached 256 would index past the array and stop the build.
constexpr std::array<bool, 256> BusyTable() {
  std::array<bool, 256> t{};
  for (const ActionRange& r : kBusyActions)
    for (int a = r.first; a <= r.last; ++a) t[a] = true;
  return t;
}
constexpr std::array<bool, 256> kBusy = BusyTable();

struct ActionValue {
  int action, value;
};
// How far into a combo each action is. ContinueCombo compares the value with the fighter's level
// value to decide when to stop.
constexpr ActionValue kComboStages[] = {{151, 2}, {159, 2}, {152, 3}, {160, 3}, {153, 4},
                                        {154, 4}, {161, 4}, {155, 5}, {156, 5}, {162, 5},
                                        {163, 5}, {157, 6}, {164, 6}};
// Situations recognised by the action alone; 1 and 4 come from entry flags in GetBrainSituation.
constexpr ActionValue kSituationActions[] = {{11, 5}, {12, 6}, {51, 2}, {109, 3}};
// The special-action states and the special action each one starts.
struct SpecialActionState {
  OfficerAiState state;
  int action;
};
constexpr SpecialActionState kSpecialActionStates[] = {
    {kSpecialAction0, 0}, {kSpecialAction1, 1},   {kSpecialAction2, 2},
    {kSpecialAction3, 3}, {kSpecialAction17, 17}, {kSpecialAction18, 18}};
// The struggle state of situations 1, 2 and 3.
constexpr OfficerAiState kStruggleStates[] = {kStruggle1, kStruggle2, kStruggle3};

// Unit AI states by what the fighters do meanwhile.
enum class UnitPhase { Other, Holding, Moving, Picking, Engaging };
// States not named here fall into Other, for which RunUnitPhase writes no input and changes no
// state.
UnitPhase PhaseOf(int aiState) {
  switch (aiState) {
    case kUnitSetOut:
    case kUnitHold:
    case kUnitApproachTarget:
      return UnitPhase::Holding;
    case kUnitTravel:
    case kUnitApproach:
    case kUnitUnusedMoving:
    case kUnitRegroup:
    case kUnitRetreat:
      return UnitPhase::Moving;
    case kUnitEngageStart:
      return UnitPhase::Picking;
    case kUnitEngage:
      return UnitPhase::Engaging;
    default:
      return UnitPhase::Other;
  }
}

// Range bands: A leaves the close states, B becomes close, C leaves range, D enters it.
struct RangeBand {
  // Each pair of limits leaves a gap so that a fighter near an edge does not flip between states.
  // With the default band it enters range below 560 and leaves above 600; at 580 it keeps the
  // state it has.
  float leaveClose, close, leaveRange, enterRange;
};
// For kind 12 the close and enter limits are both 960, so an approaching fighter goes straight to
// close. Kind 8 has equal limits in each pair and so no gap.
RangeBand BandFor(const CharacterBrain* b, int kind) {
  switch (kind) {
    case 3:
      return {400, 150, 1200, 1160};
    case 4: {
      const UnitRecord* u = b->unit;
      if (u && GetPlacementKind(u->side, u->index) == 3) return {400, 150, 4000, 3750};
      return {400, 150, 3000, 2750};
    }
    case 7:
      return {500, 460, 1200, 1160};
    case 8:
      return {200, 200, 600, 600};
    case 9:
      return {400, 360, 1000, 960};
    case 12:
      return {1000, 960, 1000, 960};
    default:
      return {500, 460, 600, 560};
  }
}

// One entry per player, shared by all fighters. UpdatePlayerThreats sets them and counts them down
// by one per call.
int s_threatTimers[2];
int s_dodgeTimers[2];

bool Demo() { return (g_BattleFlags & BATTLE_DEMO) != 0; }
bool SplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }
bool OnMap56() { return GetCurrentMapId() == kMap56; }
int CharOf(const CharacterBrain* b) { return GetBrainCharacterIndex(b); }
int Rand() { return GameRand(); }
// The random number is scaled by 32768 throughout this code, so 16384 and above is half of its
// range.
bool HalfChance() { return Rand() >= 16384; }

std::uint32_t CommandWord(const CharacterBrain* b) { return GetCharacterCommandWord(CharOf(b)); }

float Height(const CharacterBrain* b) {
  const CharacterRecord* c = GetBrainCharacter(b);
  return c ? c->centre.y : 0.0f;
}
// How far the target stands above the fighter (height grows downward).
float TargetRise(const CharacterBrain* b) { return Height(b) - Height(b->target); }
// Needs a target, as TargetRise does; the callers here test for one first.
float AngleToTarget(const CharacterBrain* b) { return GetBrainAngleToBrain(b, b->target); }
bool InCommandAction(const CharacterBrain* b) { return GetBrainAction(b) >= 150; }

// A target that cannot go on with its attack: the fighter may stop guarding.
bool IsTargetOpen(const CharacterBrain* b) {
  // No target, or one in an action below 150, also counts as open. An attack without a cancel
  // frame is open once its ticks pass the command's end frame; one that has a cancel frame is not
  // judged by ticks.
  const CharacterBrain* t = b->target;
  if (!t || !InCommandAction(t) || TestBrainCommandFlags(t, kRowOpen)) return true;
  return !HasBrainCancelFrame(t) && GetBrainActionTicks(t) > GetBrainCommandEndFrame(t);
}

bool InUnitPhase(const CharacterBrain* b, UnitPhase phase) {
  return b->unit && PhaseOf(b->unit->aiState) == phase;
}

void SetDestinationToTarget(CharacterBrain* b) {
  if (b->target) SetBrainDestination(b, b->target->position);
}

// A player's bodyguard, or -1.
int GuardPlayer(const CharacterBrain* b) { return GetGuardUnitPlayer(b->unit); }

// The range test comes first because the table has just 256 entries.
bool IsBusyAction(int action) { return action >= 0 && action < 256 && kBusy[action]; }

// Actions below 150 give 99, which is meant to be past any level value and so ends a combo. A
// command action missing from the table counts as stage 1, the opening strike.
int ComboStage(int action) {
  if (action < 150) return 99;
  for (const ActionValue& s : kComboStages)
    if (s.action == action) return s.value;
  return 1;
}

// --- the struggle out of situations 1..3

int StruggleDelay(const CharacterBrain* b, int situation) {
  const int level = b->level;
  switch (situation) {
    case 1:
      // The random part is 0 to 39, so level 0 gets 110 to 149 and level 4 gets 22 to 29. The
      // caller divides by 8 once more, which leaves level 4 with a timer of 2 or 3.
      return (110 + Rand() * 40 / 32768) / (level + 1);
    case 2:
      // (8 + 0..19) x 5 gives 40 to 135 before the division by level + 1.
      return (8 + Rand() * 20 / 32768) * 5 / (level + 1);
    default: {
      // Kept as it stands: a level-0 fighter struggles free at once.
      if (level == 0) return 0;
      // Level 0 has already returned, so level * level is not a zero divisor in either form below.
      const GraphicsSettings* g = CurrentAppView().graphicsSettings;
      const auto frameRate = CurrentAppView().frameRate;
      // The time-based form follows the measured frame rate, so only the frame-based one
      // (timing 0, the default) replays exactly.
      if (g && g->timing == 1) {
        const float fps = frameRate ? frameRate() : 0.0f;
        // At 60 frames per second this equals the frame-based form: 70 x 36 = 2520. Without a
        // frame rate function the rate counts as 0, which gives 360 over the squared level.
        return static_cast<int>((fps + 10.0f) * 36.0f / static_cast<float>(level * level));
      }
      return 2520 / (level * level);
    }
  }
}

// Situation must be 1, 2 or 3, as it indexes kStruggleStates. Entering the state starts the delay,
// and each time the timer runs out attack is pressed once and a new delay begins. A delay below 8
// becomes a timer of 0, so the press then comes in the same step. The result is true in each case,
// which keeps the caller from deciding anything else.
bool Struggle(CharacterBrain* b, int situation) {
  const OfficerAiState state = kStruggleStates[situation - 1];
  if (b->state != state) {
    b->state = state;
    SetBrainTimer(b, StruggleDelay(b, situation) / 8);
  }
  if (b->timer == 0) {
    SetBrainInput(b, 0, 0, kInputAttack);
    SetBrainTimer(b, StruggleDelay(b, situation) / 8);
  }
  return true;
}

// --- sidestep

void SideStepStep(CharacterBrain* b, int far, int near) {
  if (!b->target) {
    SetBrainInput(b, 0, 0, 0);
    return;
  }
  // More than 15 degrees off, the fighter turns to the target first and steps sideways on a later
  // call.
  if (AngleToTarget(b) > kPi / 12) {
    PressTowardTarget(b, 0, 0);
    return;
  }
  PressTowardTarget(b, kInputSideStepRun, GetTargetDistance(b) < 400 ? near : far);
  // The facing is set directly towards the target, except during actions 17 to 22 and command
  // actions.
  const int action = GetBrainAction(b);
  if (action < 150 && (action < 17 || action > 22))
    SetBrainFacing(b, AngleBetween(b->position, b->target->position));
}

// Direction 2 changes to 3, and 6 to 5, once the target is within 400. Both step routines call
// this; the timer that ends the sidestep is tested in StepTimedStates.
void ContinueSideStep(CharacterBrain* b) {
  if (b->state == kSideStepDir2)
    SideStepStep(b, 2, 3);
  else
    SideStepStep(b, 6, 5);
}

// --- shared shapes of the think steps

void ArrivalCheck(CharacterBrain* b) {
  // Applies just while the unit is moving. At less than 100 from the destination the stick is
  // released, but the buttons stay as they were.
  if (InUnitPhase(b, UnitPhase::Moving) && b->state != kArrived &&
      OctagonalDistance(b->position, b->destination) < 100) {
    SetBrainStickOnly(b, 0, 0);
    b->state = kArrived;
  }
}

void PickAndApproach(CharacterBrain* b) {
  // When no opponent is found, the state and the old target both stay.
  if (PickOpponentInUnit(b, b->unit)) b->state = kApproaching;
}

// The default shape: the unit's phase picks what the fighter does. Returns after the engaging
// phase; `holdForTurn` adds the wait for a plain attacker's turn.
void RunUnitPhase(CharacterBrain* b, void (*engage)(CharacterBrain*), bool holdForTurn) {
  if (!b->unit) return;
  switch (PhaseOf(b->unit->aiState)) {
    case UnitPhase::Holding:
      SetBrainStickOnly(b, 0, 0);
      break;
    case UnitPhase::Moving:
      FollowFormation(b);
      break;
    case UnitPhase::Picking:
      PickAndApproach(b);
      break;
    case UnitPhase::Engaging:
      // EnsureTarget may replace the target and set the state to approaching, so it has to run
      // before the engage routine reads either.
      if (EnsureTarget(b)) {
        // A fighter waiting for its turn lets go of the pad but keeps its state, and so carries on
        // from there when its turn comes.
        if (holdForTurn && HoldForTurn(b))
          SetBrainInput(b, 0, 0, 0);
        else
          engage(b);
      }
      break;
    case UnitPhase::Other:
      break;
  }
}

// The handlers run in order of precedence, and a true result means that one of them has taken the
// step. Forced situations come before timed states, these before the return of a strayed fighter,
// and the unit's phase comes last. Running the phase after a true result would write over the
// input just chosen. Clearing the buttons leaves the stick at its last value.
void DefaultThink(CharacterBrain* b) {
  ClearBrainButtons(b);
  if (ReactToSituation(b) || StepTimedStates(b) || ReturnWhenStrayed(b)) return;
  RunUnitPhase(b, EngageDefault, true);
}

// As the default, but without the return when strayed and without waiting for a turn.
void Kind3Think(CharacterBrain* b) {
  ClearBrainButtons(b);
  if (ReactToSituation(b) || StepTimedStates(b)) return;
  RunUnitPhase(b, EngageKind3, false);
}

void Kind12Think(CharacterBrain* b) {
  ClearBrainButtons(b);
  // While a special row runs, the fighter decides nothing and its buttons stay cleared.
  if (TestBrainCommandFlags(b, kRowSpecial)) return;
  RunUnitPhase(b, EngageKind12, false);
}

// Called last in its two think steps: it replaces the steering just written with a jump and a
// centred stick.
void JumpWallAhead(CharacterBrain* b) {
  if (IsWallAhead(b, b->waypoint)) SetBrainInput(b, 0, 0, kInputJump);
}

void Kind9Think(CharacterBrain* b) {
  // Returns before the buttons are cleared, so the input that goes with the charge stays as it
  // was.
  if (TestBrainCommandFlags(b, kRowCharge)) return;
  if (b->state == kValdoIssued) {
    b->state = kIdle;
    return;
  }
  // Runs straight along its own facing, without steering, until the target is more than 1000 away
  // or the way is blocked. Without a target the distance reads 0, so then a block is what ends the
  // run.
  if (b->state == kChargeRun) {
    PressFacing(b, 0);
    if (GetTargetDistance(b) > 1000 || IsBlockedAhead(b)) b->state = kIdle;
    return;
  }
  ClearBrainButtons(b);
  if (b->unit && PhaseOf(b->unit->aiState) == UnitPhase::Moving) {
    // Every fighter heads for the unit's own destination, not only the ring head.
    SetDestinationToUnitPoint(b, b->unit);
    if (b->state == kArrived) {
      CheckArrivalSlack(b);
    } else if (b->state == kFollowingRoute) {
      FollowRouteMarked(b);
    } else {
      b->state = kWalking;
      MoveToDestinationMarked(b, 0);
    }
  } else {
    RunUnitPhase(b, EngageKind9, false);
  }
  JumpWallAhead(b);
}

void Kind8Think(CharacterBrain* b) {
  ClearBrainButtons(b);
  // One step with the buttons cleared follows a valdo press, and after it the fighter decides anew
  // from idle.
  if (b->state == kValdoIssued) {
    b->state = kIdle;
    return;
  }
  RunUnitPhase(b, EngageKind8, false);
  JumpWallAhead(b);
}

void Kind4Think(CharacterBrain* b) {
  // Clears the stick as well as the buttons, so this kind stands still unless a later step moves
  // it.
  SetBrainInput(b, 0, 0, 0);
  if (ReactToSituation(b) || StepTimedStates(b) || !b->unit) return;
  const int ai = b->unit->aiState;
  // Regroup and retreat are the two unit states in which this kind marches. In the others, holding
  // included, it engages whenever it has a usable target.
  if (ai == kUnitRegroup || ai == kUnitRetreat) {
    if (b->flags & kBrainActingLeader)
      SetDestinationToUnitPoint(b, b->unit);
    else
      SetDestinationToSlot(b);
    if (b->state == kFollowingRoute) {
      FollowRoute(b);
    } else {
      b->state = kWalking;
      MoveToDestination(b, 0);
    }
  } else if (EnsureTarget(b)) {
    EngageKind4(b);
  }
}

void Kind13Think(CharacterBrain* b) {
  ClearBrainButtons(b);
  // A halted unit's fighters press nothing in this step.
  if (b->unit && !IsUnitHalted(b->unit) && EnsureTarget(b)) EngageKind13(b);
}

// Writes the flag both ways, so a flag that FollowUpAction123 has left set after the action is
// dropped at the next think step.
void SetFlagForAction123(CharacterBrain* b) {
  const int action = GetBrainAction(b);
  SetBrainInAction123(b, action == 123 || action == 125);
}

void Kind5To7Think(CharacterBrain* b) {
  // A pending special action takes the whole step, ahead of forced situations and unit orders.
  if (StepSpecialActionState(b)) return;
  ClearBrainButtons(b);
  SetFlagForAction123(b);
  if (ReactToSituation(b) || StepTimedStates(b) || !b->unit) return;
  switch (PhaseOf(b->unit->aiState)) {
    case UnitPhase::Picking:
      PickAndApproach(b);
      return;
    case UnitPhase::Engaging:
      // This case and picking return at once, so evading players is left to fighters that stand,
      // march or have no matching phase.
      RunUnitPhase(b, EngageDefault, true);
      return;
    case UnitPhase::Holding:
      SetBrainStickOnly(b, 0, 0);
      break;
    case UnitPhase::Moving:
      FollowFormation(b);
      break;
    case UnitPhase::Other:
      break;
  }
  EvadePlayers(b);
}

// Engines and their like: think and act alike.
void Kind10And11Step(CharacterBrain* b) {
  // The fraction is dropped towards zero on both axes at each step: 10500.7 becomes 10500.
  b->position[0] = std::trunc(b->position[0]);
  b->position[1] = std::trunc(b->position[1]);
  if (!b->unit) return;
  if (b->flags & kBrainActingLeader)
    SetDestinationToUnitPoint(b, b->unit);
  else
    SetDestinationToSlot(b);
  // Set before the switch, so an ambushing unit overrides whatever the fighter was doing.
  if (b->unit->aiState == kUnitAmbush) b->state = kAmbush;
  switch (b->state) {
    case kArrived:
      CheckArrivalSlack(b);
      break;
    case kFollowingRoute:
      FollowRoute(b);
      TurnToStick(b);
      break;
    case kTurningToHeading:
      SetBrainInput(b, 0, 0, 0);
      if (TurnToUnitHeading(b)) b->state = kArrived;
      break;
    case kAmbush:
      // One attack press each time the timer runs out, then a new reaction delay. The timer falls
      // in ThinkBrain alone, although this step also runs from ActBrain.
      if (b->timer == 0) {
        SetBrainInput(b, 0, 0, kInputAttack);
        SetBrainTimer(b, GetAiReactionDelay(b));
      }
      break;
    default:
      b->state = kWalking;
      // A true result is taken as arrival. While still on the way, the fighter is also turned to
      // where the stick points.
      if (MoveToDestination(b, 0)) {
        SetBrainInput(b, 0, 0, 0);
        b->state = kArrived;
      } else {
        TurnToStick(b);
      }
      break;
  }
}

void DefaultAct(CharacterBrain* b) {
  // Takes back the attack bit a think step may have set, so that the next attack input is a fresh
  // press and not one long hold.
  ReleaseBrainAttack(b);
  if (ResumeAfterSideStep(b) || TestBrainEntryFlags(b, kEntryInAir)) return;
  const int p = GuardPlayer(b);
  // A bodyguard under order 0 tries to guard against its target here too, on half of the calls
  // that find one.
  if (p >= 0 && GetPlayerGuardOrders(p) == 0 && EnsureTarget(b) && HalfChance())
    TryGuardReaction(b, GetTargetDistance(b));
  ArrivalCheck(b);
}

void Kind4Act(CharacterBrain* b) {
  if (InUnitPhase(b, UnitPhase::Moving)) {
    ArrivalCheck(b);
  } else if (b->state == kGuardAndWait) {
    // Keeps backing off in direction 4, as StepTimedStates does for this state.
    PressTowardTarget(b, 0, 4);
  } else {
    // Refreshes the aim angles between decisions; the answer whether a shot is possible is not
    // needed here.
    AimAtTarget(b);
  }
}

// The valdo follow-up after actions 123 and 125; true when it stopped the step.
bool FollowUpAction123(CharacterBrain* b) {
  const int action = GetBrainAction(b);
  if (action == 123 || action == 125) {
    // The flag outlives the action: once the action has ended, act steps try the follow-up until
    // it succeeds or a think step clears the flag.
    SetBrainInAction123(b, true);
  } else if (IsBrainInAction123(b) && TryValdoFollowUp(b)) {
    SetBrainInAction123(b, false);
    return true;
  }
  return false;
}

void Kind5To7Act(CharacterBrain* b) {
  if (FollowUpAction123(b)) return;
  // Before the attack release and the charge, so nothing below disturbs the held valdo input.
  if (StepSpecialActionState(b)) return;
  ReleaseBrainAttack(b);
  if (TestBrainCommandFlags(b, kRowCharge)) {
    // Keeps charge pressed as long as the charge row runs.
    PressTowardTarget(b, kInputCharge, 0);
    return;
  }
  if (DodgePlayerAttack(b) || ResumeAfterSideStep(b)) return;
  if (InUnitPhase(b, UnitPhase::Moving)) {
    ArrivalCheck(b);
  } else if (InUnitPhase(b, UnitPhase::Engaging) && b->target &&
             !TestBrainEntryFlags(b, kEntryInAir) && GetBrainLifeFraction(b) < 0.3f &&
             GetBrainLifeFraction(b->target) > 0.8f) {
    // Reached with less than 30% of life against a target above 80%, on the ground and while the
    // unit is engaging.
    TryCounterAction(b, GetTargetDistance(b));
  }
}

void StepTimer(CharacterBrain* b) {
  if (b->timer != 0) {
    // The guard wait flag lives exactly as long as the timer: it is cleared on the step that takes
    // 1 to 0. A timer at 0 stays there.
    if (b->timer == 1) SetBrainGuardWait(b, false);
    --b->timer;
  }
}

bool IsOffGrid(const CharacterBrain* b) { return !IsCellOnGrid(b->cell); }

// A missing target is unusable. One from another unit than the aimed one is dropped when it stands
// more than 1000 farther away than the aimed unit: with that unit at 1500, a target at 2500 is
// kept and one at 2600 is not. After that come the own side, defeated or departing fighters, those
// without a unit, and those that may not be attacked.
bool IsUnusableTarget(const CharacterBrain* b, const CharacterBrain* t) {
  if (!t) return true;
  const UnitRecord* aimed = b->unit ? b->unit->target : nullptr;
  if (aimed && t->unit != aimed &&
      OctagonalDistance(b->position, t->position) >
          OctagonalDistance(b->position, aimed->position) + 1000)
    return true;
  if (GetBrainSide(t) == GetBrainSide(b) || (t->flags & (kBrainDefeated | kBrainToRelease)) ||
      !t->unit)
    return true;
  return IsBrainUnitUntargetable(t) || IsInNoAttackArea(t->position);
}

bool IsKind(int kind, std::initializer_list<int> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

// --- the players' reaction timers

void ClearPlayerThreatTimers() {
  s_threatTimers[0] = s_threatTimers[1] = 0;
  s_dodgeTimers[0] = s_dodgeTimers[1] = 0;
}
// Any index other than 1 reads the first player's entry.
int GetPlayerThreatTimer(int p) { return s_threatTimers[p == 1]; }
int GetPlayerDodgeTimer(int p) { return s_dodgeTimers[p == 1]; }

// The threat timer is held at 175 during actions 71 to 73 and starts to fall afterwards. The dodge
// timer is held at 16 while a dodgeable command has not passed its start frame, so fighters can
// react for a short time after the strike begins. A player without a brain has action -1, which
// lets both timers run out. Outside split screen the second player's entries are not touched.
void UpdatePlayerThreats() {
  const int players = SplitScreen() ? 2 : 1;
  for (int p = 0; p < players; ++p) {
    const CharacterBrain* pb = GetPlayerBrain(p);
    const int action = pb ? GetBrainAction(pb) : -1;
    if (action >= 71 && action <= 73)
      s_threatTimers[p] = 175;
    else if (s_threatTimers[p] > 0)
      --s_threatTimers[p];
    if (pb && action >= 150 && TestBrainCommandFlags(pb, kRowDodgeable) &&
        GetBrainActionTicks(pb) <= GetBrainCommandStartFrame(pb))
      s_dodgeTimers[p] = 16;
    else if (s_dodgeTimers[p] > 0)
      --s_dodgeTimers[p];
  }
}

// --- the pad

void SetBrainInput(CharacterBrain* brain, float sx, float sz, std::uint32_t input) {
  // Fractions are cut off: 0.9 becomes 0, so a direction passed here needs components of at least
  // 1 to count.
  WriteBrainStick(brain, std::trunc(sx), std::trunc(sz), input);
}
void ClearBrainButtons(CharacterBrain* brain) { SetCharacterCommandWord(CharOf(brain), 0); }
void SetBrainStickOnly(CharacterBrain* brain, float sx, float sz) {
  // Writes the present command word back, so held buttons survive the change of stick.
  SetBrainInput(brain, sx, sz, CommandWord(brain));
}
void ReleaseBrainAttack(CharacterBrain* brain) {
  SetCharacterCommandWord(CharOf(brain), CommandWord(brain) & ~kInputAttack);
}
void PressFacing(CharacterBrain* brain, std::uint32_t input) {
  const float f = GetBrainFacing(brain);
  // Writes the stick directly, because SetBrainInput would cut nearly every sine and cosine to 0.
  WriteBrainStick(brain, std::sin(f), std::cos(f), input);
}
void PressTowardTarget(CharacterBrain* brain, std::uint32_t input, int direction) {
  const CharacterBrain* t = brain->target;
  // Without a target the requested buttons are dropped too, and the pad is released.
  if (!t) {
    SetBrainInput(brain, 0, 0, 0);
    return;
  }
  float v[2];
  RotateByDirection(t->position[0] - brain->position[0], t->position[1] - brain->position[1],
                    direction, v);
  SteerBrain(brain, v[0], v[1], input);
}

// --- what a fighter is

int GetBrainBehaviourKind(const CharacterBrain* brain) {
  // A mounted fighter of a unit with placement kind 4 or 5 behaves as kind 8 or 9, whatever its
  // type says. On foot, or without a unit, the type decides.
  if (brain->unit && TestBrainEntryFlags(brain, kEntryMounted)) {
    const int placement = GetPlacementKind(brain->unit->side, brain->unit->index);
    if (placement == 4) return 8;
    if (placement == 5) return 9;
  }
  return GetUnitTypeBehaviour(brain->unitType);
}

bool IsBrainBusy(const CharacterBrain* brain) {
  // A player's own fighter counts as busy so that the AI does not play it; in the demo it is
  // played by the AI.
  if (GetBrainPlayerIndex(brain) >= 0 && !Demo()) return true;
  if (TestBrainCommandFlags(brain, kRowUninterruptible)) return true;
  // In a unit with role 4, kinds other than 4 and 13 count as busy.
  if (brain->unit && brain->unit->role == 4) {
    const int kind = GetBrainBehaviourKind(brain);
    if (kind != 4 && kind != 13) return true;
  }
  return IsBusyAction(GetBrainAction(brain));
}

float GetTargetDistance(const CharacterBrain* brain) {
  // No target reads as distance 0, the same as contact, so code that must tell them apart tests
  // the target itself.
  return brain->target ? OctagonalDistance(brain->position, brain->target->position) : 0.0f;
}

// The entry flags win over the action, and the result is 0 when nothing applies.
int GetBrainSituation(const CharacterBrain* brain) {
  if (TestBrainEntryFlags(brain, kEntrySituationHeld)) return 1;
  if (TestBrainEntryFlags(brain, kEntrySituationAir)) return 4;
  const int action = GetBrainAction(brain);
  for (const ActionValue& s : kSituationActions)
    if (s.action == action) return s.value;
  return 0;
}

// --- targets

CharacterBrain* PickOpponentInUnit(CharacterBrain* brain, UnitRecord* unit) {
  UnitRecord* opponent = unit ? unit->target : nullptr;
  if (!opponent) return nullptr;
  const int p = GuardPlayer(brain);
  // Under order 1 a bodyguard goes for the leader of the opposing unit. Otherwise the member
  // number picks an opponent, which spreads the fighters over the other unit.
  CharacterBrain* found = p >= 0 && GetPlayerGuardOrders(p) == 1
                              ? GetUnitLeaderBrain(opponent)
                              : FindFacingMember(opponent, brain->memberNo);
  // The target changes only on success; a failed pick leaves the old one in place and returns
  // null.
  if (found) brain->target = found;
  return found;
}

bool EnsureTarget(CharacterBrain* brain) {
  if (!IsUnusableTarget(brain, brain->target)) return true;
  CharacterBrain* picked = PickOpponentInUnit(brain, brain->unit);
  // The new pick has to pass the same test. On false, brain->target may already be that rejected
  // pick, so callers must not engage.
  if (IsUnusableTarget(brain, picked)) return false;
  brain->state = kApproaching;
  return true;
}

void TargetNearPlayer(CharacterBrain* brain) {
  const int p = FindEnemyPlayerNear(GetBrainSide(brain), brain->position);
  // With no enemy player near, the present target stays.
  if (p >= 0) brain->target = GetPlayerBrain(p);
}

bool HoldForTurn(CharacterBrain* brain) {
  const UnitRecord* u = brain->unit;
  const UnitRecord* aimed = u ? u->target : nullptr;
  // Waiting applies while the two units are within 10000 of each other; beyond that nobody is held
  // back.
  return aimed && UnitOctagonalDistance(u, aimed) <= 10000 && IsPlainAttacker(u, aimed);
}

// --- decisions

void UpdateRangeBand(CharacterBrain* brain, float distance) {
  // A route in progress is not interrupted by distance; the route code has to end it.
  if (brain->state == kFollowingRoute) return;
  const int kind = GetBrainBehaviourKind(brain);
  if (kind == 13) {
    brain->state = kInRange;
    return;
  }
  const RangeBand band = BandFor(brain, kind);
  switch (brain->state) {
    case kInRange:
      if (distance > band.leaveRange)
        brain->state = kApproaching;
      else if (distance < band.close)
        brain->state = kClose;
      return;
    // The attack states count as close, so an attack under way is kept until the target is beyond
    // leaveClose.
    case kClose:
    case kNormalAttack:
    case kChargeAttack:
    case kValdoAttack:
    case kCombo:
      if (distance > band.leaveClose) brain->state = kInRange;
      return;
    default:
      // States that are not a distance band start over as approaching and are placed in the same
      // call: with the default band, a fighter at 400 comes out as close.
      brain->state = kApproaching;
      [[fallthrough]];
    case kApproaching:
      if (distance < band.close)
        brain->state = kClose;
      else if (distance < band.enterRange)
        brain->state = kInRange;
      return;
  }
}

// Idle picks a target and starts the reaction delay, and deciding waits for it to run out. The
// step that sees the timer at 0 still returns true, so movement begins one step later.
bool StepDecide(CharacterBrain* brain) {
  if (brain->state == kIdle) {
    TargetNearPlayer(brain);
    SetBrainTimer(brain, GetAiReactionDelay(brain));
    brain->state = kDeciding;
    return true;
  }
  if (brain->state == kDeciding) {
    if (brain->timer == 0) brain->state = kApproaching;
    return true;
  }
  return false;
}

void EngageDefault(CharacterBrain* brain) {
  // Measured once and used for the reactions, the range band and the attack check of this step.
  const float d = GetTargetDistance(brain);
  const int kind = GetBrainBehaviourKind(brain);
  bool acted;
  if (kind >= 5 && kind <= 7) {
    // Kinds 5 to 7 try to rush a player with a bow, then to counter, then to dodge, and just then
    // a special action. Other kinds have the plain guard reaction.
    if (TryRushPlayer(brain, d) || TryCounterAction(brain, d) || DodgePlayerAttack(brain)) return;
    acted = TrySpecialAction(brain);
  } else {
    acted = TryGuardReaction(brain, d);
  }
  if (acted || StepDecide(brain)) return;
  SetDestinationToTarget(brain);
  UpdateRangeBand(brain, d);

  // This first switch moves the fighter or picks an attack state, and the second one carries the
  // attack out. They are separate so that a fighter choosing an attack here can press it in the
  // same step.
  switch (brain->state) {
    case kFollowingRoute:
      FollowRoute(brain);
      break;
    case kApproaching:
      MoveToDestination(brain, 0);
      break;
    case kInRange:
      // Choice 3 starts an attack from a distance for some kinds; the rest keep walking to the
      // target.
      if (ChooseAiAction(brain) == 3) {
        if (IsKind(kind, {1, 5, 7}))
          PressTowardTarget(brain, kInputCharge, 0);
        else if (TestBrainStatus(brain, 0x1))
          PressTowardTarget(brain, kInputAttack, 0);
        else
          MoveToDestination(brain, 0);
      } else {
        MoveToDestination(brain, 0);
      }
      break;
    case kClose:
      switch (ChooseAiAction(brain)) {
        case 0:
          brain->state = kNormalAttack;
          break;
        case 1:
          brain->state = kChargeAttack;
          break;
        case 2:
          brain->state = Demo() ? kNormalAttack : kValdoAttack;
          break;
        case 3:
          if (kind == 2) {
            PressTowardTarget(brain, kInputJumpHeld, 0);
            brain->state = kJumpAttack;
          } else if (kind == 5 || kind == 6) {
            brain->state = kChargeAttack;
          } else if (kind == 7) {
            // Backs off for 8 steps before it charges, but not on map 56 or with the way in
            // direction 4 blocked.
            if (!OnMap56() && !IsApproachBlocked(brain, 4, 500)) {
              SetBrainTimer(brain, 8);
              brain->state = kGuardAndWait;
            }
          } else {
            TrySideStep(brain);
          }
          break;
        default:
          TrySideStep(brain);
          break;
      }
      break;
    default:
      break;
  }

  switch (brain->state) {
    case kNormalAttack:
    case kChargeAttack:
      // True means that the check has used this step itself, for a turn, a jump or a walk. The
      // attack state usually stays, so the press follows once the fighter is near enough.
      if (!CheckAttackApproach(brain, d)) {
        PressTowardTarget(brain, brain->state == kNormalAttack ? kInputAttack : kInputCharge, 0);
        brain->state = kCombo;
      }
      break;
    case kValdoAttack:
      if (!CheckAttackApproach(brain, d)) {
        // Filled first, so that the valdo press finds a gauge to spend.
        FillBrainValdo(brain);
        PressTowardTarget(brain, kInputValdo, 0);
        brain->state = kValdoIssued;
      }
      break;
    case kCombo:
      if (ContinueCombo(brain)) brain->state = kIdle;
      break;
    default:
      break;
  }
}

// False means that the strike can be pressed now, or that there is no target. The tests go from
// the target that cannot be hit, over height, to distance.
bool CheckAttackApproach(CharacterBrain* brain, float distance) {
  const CharacterBrain* t = brain->target;
  if (!t) return false;
  if (TestBrainEntryFlags(t, kEntryUnreachable)) {
    SetBrainInput(brain, 0, 0, 0);
    brain->state = kIdle;
    return true;
  }
  // A target more than 80 above is jumped at if it lies within a quarter turn of the facing;
  // otherwise the fighter turns first.
  if (TargetRise(brain) > 80) {
    if (AngleToTarget(brain) <= kQuarterTurn) {
      PressTowardTarget(brain, kInputJumpHeld, 0);
      brain->state = kApproaching;
    } else {
      PressTowardTarget(brain, 0, 0);
    }
    return true;
  }
  if (distance <= GetContactDistance(brain)) return false;
  // A target out of sight needs a new route; one in view is walked at directly.
  if (IsTargetHidden(brain))
    RestartBrainRoute(brain);
  else
    PressTowardTarget(brain, 0, 0);
  return true;
}

// True ends the combo. With a level value of 3, action 151 (stage 2) may go on and action 152
// (stage 3) ends it. It also ends when the target is lost, more than 45 degrees off, beyond 400 or
// in a state that stops combos.
bool ContinueCombo(CharacterBrain* brain) {
  const CharacterBrain* t = brain->target;
  const int action = GetBrainAction(brain);
  const int stage = ComboStage(action);
  if (!t || stage >= GetAiLevelValue(brain) || AngleToTarget(brain) > kPi / 4 ||
      GetTargetDistance(brain) > 400 || TestBrainEntryFlags(t, kEntryEndsCombo))
    return true;
  // The opening strike, or one already answered, repeats its button without a new choice. lastMove
  // holds the action last decided on, so each later strike is decided once.
  if (stage == 1 || action == brain->lastMove) {
    PressTowardTarget(brain, TestBrainCommandFlags(brain, kRowCharge) ? kInputCharge : kInputAttack,
                      0);
    return false;
  }
  switch (ChooseAiVariant(brain)) {
    case 0:
      ++brain->timer;
      PressTowardTarget(brain, kInputAttack, 0);
      brain->lastMove = static_cast<std::int16_t>(action);
      return false;
    case 1:
      ++brain->timer;
      PressTowardTarget(brain, kInputCharge, 0);
      // Charge is the finisher: it is pressed, and the combo is over.
      return true;
    default:
      return true;
  }
}

namespace {

// The mounted combo: the rider strikes to the side, so the target must stand abeam.
bool Kind8ComboEnds(CharacterBrain* b) {
  const CharacterBrain* t = b->target;
  if (!t || b->timer >= GetAiLevelValue(b)) return true;
  const float a = GetBrainAngleTo(b, t->position);
  // Between 45 and 135 degrees off the facing, and within 400.
  if (a < kPi / 4 || a > 3 * kPi / 4 || GetTargetDistance(b) > 400 ||
      TestBrainEntryFlags(t, kEntryEndsCombo))
    return true;
  switch (ChooseAiVariant(b)) {
    case 0:
      ++b->timer;
      PressTowardTarget(b, kInputAttack, 0);
      return false;
    case 1:
      ++b->timer;
      PressTowardTarget(b, kInputCharge, 0);
      return true;
    default:
      return true;
  }
}

void MoveKind9(CharacterBrain* b, std::uint32_t input) { MoveToDestinationMarked(b, input); }

}  // namespace

void EngageKind8(CharacterBrain* brain) {
  const UnitRecord* aimed = brain->unit && brain->unit->target
                                ? brain->unit->target
                                : (brain->target ? brain->target->unit : nullptr);
  if (aimed) {
    // Heads for a point 90 beside the aimed unit, so that riding past leaves it to the side. At
    // facing 0, which is along z, the offset lies along x.
    float v[2] = {-90.0f, 0.0f};
    RotateVector2D(v, GetBrainFacing(brain));
    const float at[2] = {aimed->position[0] + v[0], aimed->position[1] + v[1]};
    SetBrainDestination(brain, at);
  }
  // Until the last command reaches its end frame, the rider keeps moving with guard held and makes
  // no new decision.
  if (brain->state == kIdle && InCommandAction(brain) &&
      GetBrainActionTicks(brain) < GetBrainCommandEndFrame(brain)) {
    MoveToDestination(brain, kInputGuardHeld);
    return;
  }
  if (StepDecide(brain)) {
    SetBrainInput(brain, 0, 0, 0);
    return;
  }
  UpdateRangeBand(brain, GetTargetDistance(brain));
  switch (brain->state) {
    case kFollowingRoute:
      FollowRoute(brain);
      break;
    case kApproaching:
      MoveToDestination(brain, 0);
      break;
    case kInRange:
      if (ChooseAiAction(brain) <= 2) {
        MoveToDestination(brain, kInputAttack);
        // Back to idle after one strike, so the reaction delay runs before the next.
        brain->state = kIdle;
      } else if (FindEnemyPlayerNear(1 - GetBrainSide(brain), brain->position) >= 0) {
        // The side's own player is close: keep out of its way.
        SetBrainInput(brain, 0, 0, 0);
        brain->state = kIdle;
      } else {
        MoveToDestination(brain, 0);
      }
      break;
    case kClose:
      switch (ChooseAiAction(brain)) {
        case 0:
          MoveToDestination(brain, kInputGuardAttack);
          // This choice alone opens a combo; the others make one move and go back to a wait.
          brain->state = kCombo;
          break;
        case 1:
          MoveToDestination(brain, kInputGuardCharge);
          brain->state = kIdle;
          break;
        case 2:
          FillBrainValdo(brain);
          MoveToDestination(brain, kInputGuardValdo);
          brain->state = kValdoIssued;
          break;
        default:
          MoveToDestination(brain, kInputGuardHeld);
          brain->state = kIdle;
          break;
      }
      break;
    case kCombo:
      if (Kind8ComboEnds(brain)) brain->state = kIdle;
      break;
    default:
      break;
  }
}

void EngageKind9(CharacterBrain* brain) {
  if (StepDecide(brain)) return;
  SetDestinationToTarget(brain);
  UpdateRangeBand(brain, GetTargetDistance(brain));
  // Askew means more than 30 degrees off the facing, or a target in one of the kEntryAskew states.
  // Such a fighter rides on in a straight line and comes round again, as turning on the spot would
  // not bring it in line.
  const bool askew = brain->target && (AngleToTarget(brain) > kPi / 6 ||
                                       TestBrainEntryFlags(brain->target, kEntryAskew));
  switch (brain->state) {
    case kFollowingRoute:
      FollowRouteMarked(brain);
      break;
    case kApproaching:
      MoveKind9(brain, 0);
      break;
    case kInRange:
      if (askew) {
        PressFacing(brain, 0);
        brain->state = kChargeRun;
      } else {
        MoveKind9(brain, 0);
      }
      break;
    case kClose:
      if (askew) {
        // A player close by becomes the target before the run, so the return leads to that player.
        TargetNearPlayer(brain);
        PressFacing(brain, 0);
        brain->state = kChargeRun;
      } else if (ChooseAiAction(brain) == 2) {
        FillBrainValdo(brain);
        MoveKind9(brain, kInputGuardValdo);
        brain->state = kValdoIssued;
      } else {
        MoveKind9(brain, 0);
      }
      break;
    default:
      break;
  }
}

void EngageKind12(CharacterBrain* brain) {
  if (StepDecide(brain)) return;
  SetDestinationToTarget(brain);
  UpdateRangeBand(brain, GetTargetDistance(brain));
  switch (brain->state) {
    case kFollowingRoute:
      FollowRoute(brain);
      break;
    case kApproaching:
      MoveToDestination(brain, 0);
      break;
    case kInRange:
    case kClose:
      // Between attacks it presses nothing new and just looks for a player near by. In range and
      // close are treated alike.
      if (brain->timer != 0) {
        TargetNearPlayer(brain);
        break;
      }
      switch (ChooseAiAction(brain)) {
        case 1:
          SetBrainTimer(brain, GetAiReactionDelay(brain));
          PressTowardTarget(brain, kInputCharge, 0);
          break;
        case 2:
          FillBrainValdo(brain);
          PressTowardTarget(brain, kInputValdo, 0);
          SetBrainTimer(brain, GetAiReactionDelay(brain));
          break;
        default:
          SetBrainTimer(brain, GetAiReactionDelay(brain));
          PressTowardTarget(brain, kInputAttack, 0);
          break;
      }
      break;
    default:
      break;
  }
}

namespace {
// The order matters: a true answer from AimAtTarget proves that there is a target, which the
// second test then reads. The aim is written even when the answer is false.
bool ShotIsClear(CharacterBrain* b) {
  return AimAtTarget(b) && !TestBrainEntryFlags(b->target, kEntryInAir);
}
void HoldBow(CharacterBrain* b) { SetBrainInput(b, 0, 0, kInputBowHeld); }
}  // namespace

void EngageKind4(CharacterBrain* brain) {
  // The destination is the place in the formation and not the target, so archers keep their ranks
  // while the distance to the target picks the state.
  SetDestinationToSlot(brain);
  UpdateRangeBand(brain, GetTargetDistance(brain));
  // On map 56 the fighter does not back off; a close target is shot at like one in range.
  if (OnMap56() && brain->state == kClose) brain->state = kInRange;
  switch (brain->state) {
    case kApproaching:
      if (IsStuck(brain) || MoveToDestination(brain, 0)) SetBrainInput(brain, 0, 0, 0);
      break;
    case kInRange:
      if (brain->timer != 0) {
        TargetNearPlayer(brain);
        AimAtTarget(brain);
        HoldBow(brain);
        break;
      }
      if (ChooseAiAction(brain) <= 2 && ShotIsClear(brain))
        PressTowardTarget(brain, kInputBowShot, 0);
      else
        HoldBow(brain);
      SetBrainTimer(brain, GetAiReactionDelay(brain));
      // Approaching again after a shot: the next call puts the fighter back in range if the target
      // is still inside the enter limit, and otherwise lets it walk.
      brain->state = kApproaching;
      break;
    case kClose:
      // The first time the target is close, the fighter backs off for 15 steps. StepTimedStates
      // then sets this flag, and with it a close target is shot at instead, so it does not retreat
      // without end.
      if (brain->flags & kBrainGuardWait) {
        if (ShotIsClear(brain)) {
          PressTowardTarget(brain, kInputBowShot, 0);
          SetBrainGuardWait(brain, false);
        } else {
          HoldBow(brain);
        }
      } else {
        SetBrainTimer(brain, 15);
        brain->state = kGuardAndWait;
      }
      break;
    default:
      break;
  }
}

void EngageKind3(CharacterBrain* brain) {
  SetDestinationToSlot(brain);
  UpdateRangeBand(brain, GetTargetDistance(brain));
  if (OnMap56() && brain->state == kClose) brain->state = kInRange;
  switch (brain->state) {
    case kApproaching:
      if (MoveToDestination(brain, 0)) SetBrainInput(brain, 0, 0, 0);
      break;
    case kInRange:
      if (brain->timer != 0) {
        TargetNearPlayer(brain);
        SetBrainInput(brain, 0, 0, 0);
        break;
      }
      // A fighter more than 15 degrees off turns in place of striking, and the delay below starts
      // in either case. A choice above 2 also lets the turn pass without a press.
      if (brain->target && AngleToTarget(brain) > 0.2618f)
        PressTowardTarget(brain, 0, 0);
      else if (ChooseAiAction(brain) <= 2)
        PressTowardTarget(brain, kInputAttack, 0);
      SetBrainTimer(brain, GetAiReactionDelay(brain));
      break;
    case kClose:
      if (!(brain->flags & kBrainGuardWait)) {
        SetBrainTimer(brain, 15);
        brain->state = kGuardAndWait;
      }
      break;
    default:
      break;
  }
}

void EngageKind13(CharacterBrain* brain) {
  // This kind does not move: it holds the bow until the timer runs out, shoots and starts the next
  // delay.
  if (brain->timer != 0) {
    TargetNearPlayer(brain);
    AimAtTarget(brain);
    HoldBow(brain);
    return;
  }
  AimAtTarget(brain);
  PressTowardTarget(brain, kInputBowShot, 0);
  SetBrainTimer(brain, GetAiReactionDelay(brain));
}

bool AimAtTarget(CharacterBrain* brain) {
  const CharacterBrain* t = brain->target;
  CharacterRecord* c = GetBrainCharacter(brain);
  const CharacterRecord* tc = t ? GetBrainCharacter(t) : nullptr;
  if (!c || !tc) return false;
  const bool kind13 = GetBrainBehaviourKind(brain) == 13;
  const float dx = tc->centre.x - c->centre.x, dz = tc->centre.z - c->centre.z;
  // Heights grow downward, so the added 200 makes kind 13 aim below the target's centre.
  const float rise = tc->centre.y - c->centre.y + (kind13 ? 200.0f : 0.0f);
  // A target 300 higher and 400 away has a rise of -300, which gives a pitch of about 37 degrees.
  // That is above the limit of 30, so the answer is false although the aim has been set.
  const float pitch = std::atan2(-rise, std::sqrt(dx * dx + dz * dz));
  c->aimPitch = pitch;
  c->aimYaw = std::atan2(dx, dz);
  // Kind 13 does not need to face the target; the others must be within kFacingTolerance.
  return std::fabs(pitch) <= kPi / 6 && TestBrainEntryFlags(brain, kEntryBow) &&
         (kind13 || AngleToTarget(brain) <= kFacingTolerance);
}

// --- reactions

bool TryGuardReaction(CharacterBrain* brain, float distance) {
  // The random roll stands last in the test, so a number is drawn just when the other conditions
  // hold. Moving it changes the sequence of random numbers and with it a replay.
  const CharacterBrain* t = brain->target;
  if (!t || distance > 600 || TestBrainEntryFlags(brain, kEntryOpening) ||
      !RollAiLevelChance(brain))
    return false;
  // Turn first, then jump at a target more than 200 above, then guard. Against a target that is
  // not attacking, the fighter is free to do something else.
  if (AngleToTarget(brain) > kQuarterTurn) {
    PressTowardTarget(brain, 0, 0);
  } else if (TargetRise(brain) > 200 && !TestBrainEntryFlags(t, kEntryUnreachable)) {
    PressTowardTarget(brain, kInputJumpHeld, 0);
  } else if (!InCommandAction(t)) {
    return false;
  } else {
    SetBrainInput(brain, 0, 0, kInputGuardHeld);
    brain->state = kGuarding;
  }
  return true;
}

bool TryCounterAction(CharacterBrain* brain, float distance) {
  const CharacterBrain* t = brain->target;
  if (!t || distance > 600 || TestBrainEntryFlags(brain, kEntryOpening)) return false;
  // A fighter already guarding skips the roll, so it does not drop its guard by chance from one
  // step to the next.
  if (brain->state != kGuarding && !RollAiLevelChance(brain)) return false;
  if (AngleToTarget(brain) > kQuarterTurn) {
    PressTowardTarget(brain, 0, 0);
    return true;
  }
  if (TargetRise(brain) > 200 && !TestBrainEntryFlags(t, kEntryUnreachable)) {
    PressTowardTarget(brain, kInputJumpHeld, 0);
    return true;
  }
  // An attack aimed elsewhere needs no answer: the target must have this fighter within a quarter
  // turn of its own facing.
  if (GetBrainAngleToBrain(t, brain) > kQuarterTurn || !InCommandAction(t)) return false;
  const int ticks = GetBrainActionTicks(t);
  if (!HasBrainCancelFrame(t) && ticks > GetBrainCommandEndFrame(t)) {
    // The attack is over, so waiting and guarding end and the caller goes on to its own move.
    if (brain->state == kDeciding || brain->state == kGuarding) brain->state = kApproaching;
    return false;
  }
  if (TestBrainCommandFlags(t, kRowOpen) && TestBrainEntryFlags(brain, kEntryCounterJump) &&
      ChooseAiAction(brain) == 3) {
    PressTowardTarget(brain, kInputJumpHeld, 0);
    if (brain->unitType >= kPlayableOfficers) return false;
    brain->state = kJumpAttack;
    return true;
  }
  const int start = GetBrainCommandStartFrame(t);
  // The counter has a narrow window before the strike: with a start frame of 20, ticks 13, 14 and
  // 15 qualify. Missing it leads to the plain guard below.
  if (brain->unit && brain->unit->leaderClass <= 3 && ticks > start - 8 && ticks < start - 4 &&
      distance < 300 && TestBrainEntryFlags(brain, kEntryCounterGuard) &&
      ChooseAiAction(brain) == 3) {
    PressTowardTarget(brain, kInputGuardCharge, 0);
    return true;
  }
  SetBrainInput(brain, 0, 0, kInputGuardHeld);
  brain->state = kGuarding;
  return true;
}

bool TryRushPlayer(CharacterBrain* brain, float distance) {
  const CharacterBrain* t = brain->target;
  if (!t || OnMap56() || distance > 4000 || distance <= 600) return false;
  // The target has to be a player in a bow state; the random roll comes last here as well.
  if (GetBrainPlayerIndex(t) < 0 || !TestBrainEntryFlags(t, kEntryBow) || !RollAiLevelChance(brain))
    return false;
  if (AngleToTarget(brain) > kPi / 4) {
    PressTowardTarget(brain, 0, 0);
    return true;
  }
  // Ten steps of strafing with guard held, towards one side or the other by an even chance.
  // StepTimedStates keeps it going until the timer runs out.
  SetBrainTimer(brain, 10);
  if (HalfChance()) {
    PressTowardTarget(brain, kInputGuardHeld, 1);
    brain->state = kStrafeDir1;
  } else {
    PressTowardTarget(brain, kInputGuardHeld, 7);
    brain->state = kStrafeDir7;
  }
  return true;
}

bool DodgePlayerAttack(CharacterBrain* brain) {
  const CharacterBrain* t = brain->target;
  if (!t) return false;
  const int p = GetBrainPlayerIndex(t);
  // The timer outlasts the player's wind-up, so a fighter that looks a few updates late still
  // dodges.
  if (p < 0 || GetPlayerDodgeTimer(p) <= 0) return false;
  if (GetBrainSide(brain) == 1 && GetBrainSide(t) == 1) return false;
  if (TestBrainCommandFlags(t, kRowOpen) || GetTargetDistance(brain) >= 1000) return false;
  // An attacker behind is faced first; one in front is guarded against.
  if (AngleToTarget(brain) > kQuarterTurn)
    SetBrainInput(brain, t->position[0] - brain->position[0], t->position[1] - brain->position[1],
                  0);
  else
    SetBrainInput(brain, 0, 0, kInputGuardHeld);
  return true;
}

void EvadePlayers(CharacterBrain* brain) {
  // A fighter that is already moving, or has more than half of its life, does not evade.
  if (GetCharacterStickAngle(CharOf(brain)) != kNoDirection || GetBrainLifeFraction(brain) > 0.5f)
    return;
  const int players = SplitScreen() ? 2 : 1;
  for (int p = 0; p < players; ++p) {
    const UnitRecord* pu = GetPlayerUnit(p);
    const float* at = GetPlayerBrainPositionPtr(p);
    // Counts for a while after the player's action has ended, through the threat timer. When both
    // players qualify, the input written for the second one stands.
    if (!pu || !at || GetPlayerThreatTimer(p) <= 0) continue;
    if (pu->side == 1 && GetBrainSide(brain) == 1) continue;
    if (OctagonalDistance(brain->position, at) >= 5500) continue;
    if (std::fabs(GetBrainAngleTo(brain, at)) > kQuarterTurn)
      SetBrainStickOnly(brain, at[0] - brain->position[0], at[1] - brain->position[1]);
    else
      SetBrainInput(brain, 0, 0, kInputGuardHeld);
  }
}

bool TryValdoFollowUp(CharacterBrain* brain) {
  const CharacterBrain* t = brain->target;
  // The target's command must have a start frame no earlier than this fighter's own tick count,
  // and the choice must come out as 3.
  if (!t || !InCommandAction(t) || GetBrainCommandStartFrame(t) < GetBrainActionTicks(brain) ||
      ChooseAiAction(brain) != 3)
    return false;
  FillBrainValdo(brain);
  PressTowardTarget(brain, kInputValdo, 0);
  brain->state = kValdoIssued;
  return true;
}

bool TrySpecialAction(CharacterBrain* brain) {
  if (Demo()) return false;
  // A special row already running counts as acted, so the caller leaves the pad alone.
  if (TestBrainCommandFlags(brain, kRowSpecial)) return true;
  const CharacterBrain* t = brain->target;
  // One attempt per opening: the flag stays until the target is out of its opening state or gone.
  if (brain->flags & kBrainSpecialIssued) {
    if (!t || !TestBrainEntryFlags(t, kEntryOpening)) SetBrainSpecialIssued(brain, false);
    return false;
  }
  if (!t || !TestBrainEntryFlags(t, kEntryOpening) || !TestBrainEntryFlags(t, kEntryInAir) ||
      GetBrainLifeFraction(brain) > 0.5f || GetTargetDistance(brain) < 300)
    return false;
  const int row = brain->unitType;
  // Gives 0 to 99, so a test against 50 is an even chance. Each roll is drawn only if the ability
  // bit before it is set.
  auto roll = [] { return Rand() * 100 / 32768; };
  OfficerAiState state;
  // Flags 0x40, 0x80 and 0x100 stay set while the brain is attached: each of those special
  // actions comes once per deployment.
  if (GetUnitTypeAbilityBit01(row) && roll() < 50) {
    state = kSpecialAction17;
  } else if (GetUnitTypeAbilityBit02(row) && roll() < 50) {
    state = kSpecialAction18;
  } else if (GetUnitTypeAbilityBit10(row) && !IsBrainSpecial23Used(brain)) {
    SetBrainSpecial23Used(brain, true);
    state = kSpecialAction1;
  } else if (GetUnitTypeAbilityBit20(row) && !IsBrainSpecial24Used(brain)) {
    SetBrainSpecial24Used(brain, true);
    state = kSpecialAction2;
  } else if (GetUnitTypeAbilityBit40(row) && !IsBrainSpecial25Used(brain)) {
    SetBrainSpecial25Used(brain, true);
    state = kSpecialAction3;
  } else if (GetUnitTypeAbilityBit08(row) && roll() < 10) {
    state = kSpecialAction1;
  } else if (GetUnitTypeAbilityBit04(row) && roll() < 20) {
    state = kSpecialAction0;
  } else {
    return false;
  }
  brain->state = state;
  if (CharacterRecord* c = GetBrainCharacter(brain)) {
    // With a maximum of 100, difficulty 2 and stage level 5 this gives 100 + 14 - 24 = 90, stored
    // as 1440. From a sum of 12 upward the gauge starts full.
    const int gauge = std::clamp(c->valdoMax + 2 * (GetBattleDifficulty() + GetStageLevel()) - 24,
                                 0, static_cast<int>(c->valdoMax));
    c->valdo = static_cast<std::int16_t>(gauge * 16);
  }
  SetBrainSpecialIssued(brain, true);
  SetBrainInput(brain, 0, 0, kInputValdo);
  return true;
}

bool StepSpecialActionState(CharacterBrain* brain) {
  const SpecialActionState* special = nullptr;
  for (const SpecialActionState& s : kSpecialActionStates)
    if (s.state == brain->state) special = &s;
  if (!special) return false;
  // An opening state on the fighter itself cancels the pending action, and the step goes on as
  // approaching.
  if (TestBrainEntryFlags(brain, kEntryOpening)) {
    brain->state = kApproaching;
    return false;
  }
  // The action starts once the gauge is full; until then the valdo input is held at each step.
  if (IsBrainValdoFull(brain)) {
    StartSpecialAction(special->action, CharOf(brain));
    ClearBrainButtons(brain);
    brain->state = kApproaching;
  } else {
    SetBrainInput(brain, 0, 0, kInputValdo);
  }
  return true;
}

// True means that the state still owns this step. False after a state has run out lets the caller
// decide again in the same step, with the state already changed.
bool StepTimedStates(CharacterBrain* brain) {
  switch (brain->state) {
    case kGuarding:
      if (IsTargetOpen(brain)) {
        brain->state = kIdle;
        return false;
      }
      SetBrainInput(brain, 0, 0, kInputGuardHeld);
      return true;
    case kValdoIssued:
      // Takes one step with nothing pressed, so the valdo input is let go.
      brain->state = kIdle;
      return true;
    case kSideStepDir2:
    case kSideStepDir6:
      if (brain->timer != 0) {
        ContinueSideStep(brain);
        return true;
      }
      brain->state = kIdle;
      return false;
    case kGuardAndWait:
      if (brain->timer != 0) {
        PressTowardTarget(brain, 0, 4);
        return true;
      }
      // The retreat is over: kind 7 charges back in and the others turn to the target. The flag is
      // set together with a new timer of 15 to 22, and StepTimer clears it when that runs out.
      PressTowardTarget(brain, GetBrainBehaviourKind(brain) == 7 ? kInputCharge : 0, 0);
      SetBrainGuardWait(brain, true);
      SetBrainTimer(brain, (120 + Rand() * 60 / 32768) / 8);
      PickOpponentInUnit(brain, brain->unit);
      brain->state = kApproaching;
      return true;
    case kStrafeDir1:
    case kStrafeDir7:
      if (brain->timer != 0) {
        PressTowardTarget(brain, kInputGuardHeld, brain->state == kStrafeDir1 ? 1 : 7);
        return true;
      }
      brain->state = kApproaching;
      return false;
    default:
      return false;
  }
}

void TrySideStep(CharacterBrain* brain) {
  // No sidestep on map 56 or for a player's own fighter; the pad is released instead.
  if (OnMap56() || GetBrainPlayerIndex(brain) >= 0) {
    SetBrainInput(brain, 0, 0, 0);
    return;
  }
  SetBrainTimer(brain, 10);
  brain->state = HalfChance() ? kSideStepDir2 : kSideStepDir6;
  // The first sideways input is written at once and not one step later.
  ContinueSideStep(brain);
}

bool ResumeAfterSideStep(CharacterBrain* brain) {
  switch (brain->state) {
    case kGuarding:
      if (IsTargetOpen(brain)) {
        brain->state = kIdle;
        return false;
      }
      SetBrainInput(brain, 0, 0, kInputGuardHeld);
      return true;
    case kSideStepDir2:
    case kSideStepDir6:
      // The timer is not tested here: it counts in think steps, and StepTimedStates ends the
      // sidestep.
      ContinueSideStep(brain);
      return true;
    default:
      return false;
  }
}

bool ReactToSituation(CharacterBrain* brain) {
  const int situation = GetBrainSituation(brain);
  switch (situation) {
    case 1:
    case 2:
    case 3:
      return Struggle(brain, situation);
    case 4:
      // The roll is drawn before the kind is looked at. The result is true even when the roll
      // fails, so the fighter does nothing else in this situation.
      if (RollAiLevelChance(brain) && GetBrainBehaviourKind(brain) != 4) {
        const int sx = Rand() % 2 - 1;
        const int sz = Rand() % 2 - 1;
        SetBrainInput(brain, static_cast<float>(sx), static_cast<float>(sz), kInputGuard);
      }
      return true;
    case 5:
      PressTowardTarget(brain, kInputJumpHeld, 0);
      return true;
    case 6:
      // A fighter that jumped in order to attack follows with charge, any other with a plain
      // attack.
      PressTowardTarget(brain, brain->state == kJumpAttack ? kInputCharge : kInputAttack, 0);
      brain->state = kApproaching;
      return true;
    default:
      // Outside the numbered situations, a running charge row keeps its button pressed and takes
      // the step.
      if (!TestBrainCommandFlags(brain, kRowCharge)) return false;
      PressTowardTarget(brain, kInputCharge, 0);
      return true;
  }
}

// --- the steps

// What both steps do first: a defeated or busy fighter lets go of the pad, one off the grid
// wanders; true when that ends the step.
namespace {
bool EndsBeforeDeciding(CharacterBrain* brain) {
  if (brain->flags & kBrainDefeated) {
    SetBrainInput(brain, 0, 0, 0);
    return true;
  }
  // Tested before the busy check, so a busy fighter off the grid still wanders back.
  if (IsOffGrid(brain)) {
    WanderBrain(brain);
    return true;
  }
  if (IsBrainBusy(brain)) {
    SetBrainInput(brain, 0, 0, 0);
    return true;
  }
  // The pad is released but the step goes on, so a later decision may write new input.
  if (TestBrainEntryFlags(brain, kEntryStopsInput)) SetBrainInput(brain, 0, 0, 0);
  return false;
}
}  // namespace

void ThinkBrain(CharacterBrain* brain) {
  StepTimer(brain);
  // The grid test in EndsBeforeDeciding reads the cell, so it has to be brought up to date first.
  RefreshBrainCells(brain);
  if (EndsBeforeDeciding(brain)) return;
  const int p = GuardPlayer(brain);
  if (p >= 0) {
    // While the countdown after a reset runs, bodyguards keep their last input and decide nothing.
    if (GetGuardOrderCountdown() != 0) return;
    // During a recall the formation comes before the fighter's own behaviour, fighting included.
    if (GetBrainGuardRecall(brain)) {
      FollowGuardFormation(brain);
      return;
    }
  }
  switch (GetBrainBehaviourKind(brain)) {
    case 3:
      Kind3Think(brain);
      break;
    case 4:
      Kind4Think(brain);
      break;
    case 5:
    case 6:
    case 7:
      Kind5To7Think(brain);
      break;
    case 8:
      Kind8Think(brain);
      break;
    case 9:
      Kind9Think(brain);
      break;
    case 10:
    case 11:
      Kind10And11Step(brain);
      break;
    case 12:
      Kind12Think(brain);
      break;
    case 13:
      Kind13Think(brain);
      break;
    default:
      DefaultThink(brain);
      break;
  }
}

void ActBrain(CharacterBrain* brain) {
  RefreshBrainPosition(brain);
  if (EndsBeforeDeciding(brain)) return;
  // Kinds 3 and 12 do nothing between decisions, and kinds 8 and 9 share the default step.
  switch (GetBrainBehaviourKind(brain)) {
    case 3:
    case 12:
      break;
    case 4:
      Kind4Act(brain);
      break;
    case 5:
    case 6:
    case 7:
      Kind5To7Act(brain);
      break;
    case 10:
    case 11:
      Kind10And11Step(brain);
      break;
    case 13:
      AimAtTarget(brain);
      break;
    default:
      DefaultAct(brain);
      break;
  }
}

void DuelThinkStep(CharacterBrain* brain) {
  RefreshBrainPosition(brain);
  // Counted here because duels do not go through ThinkBrain.
  StepTimer(brain);
  if (StepSpecialActionState(brain)) return;
  if (TestBrainEntryFlags(brain, kEntryStopsInput))
    SetBrainInput(brain, 0, 0, 0);
  else
    ClearBrainButtons(brain);
  SetFlagForAction123(brain);
  // A busy fighter, a forced situation or a timed state ends the step before any new attack is
  // chosen.
  if (IsBrainBusy(brain) || ReactToSituation(brain) || StepTimedStates(brain)) return;
  if (brain->target && TestBrainEntryFlags(brain, kEntryOpening) &&
      GetBrainLifeFraction(brain) < 0.4f && GetBrainLifeFraction(brain->target) > 0.8f) {
    FillBrainValdo(brain);
    PressTowardTarget(brain, kInputValdo, 0);
  }
  // Runs even after the press above and may write its own input over it.
  EngageDefault(brain);
}

void DuelActStep(CharacterBrain* brain) {
  RefreshBrainPosition(brain);
  if ((brain->flags & kBrainDefeated) || IsBrainBusy(brain)) {
    SetBrainInput(brain, 0, 0, 0);
    return;
  }
  if (TestBrainEntryFlags(brain, kEntryStopsInput)) SetBrainInput(brain, 0, 0, 0);
  if (FollowUpAction123(brain)) return;
  if (StepSpecialActionState(brain)) return;
  ReleaseBrainAttack(brain);
  if (TestBrainEntryFlags(brain, kEntryInAir)) return;
  if (TestBrainCommandFlags(brain, kRowCharge)) {
    PressTowardTarget(brain, kInputCharge, 0);
    return;
  }
  // A counter is tried just when the fighter has less life than its target, by the rounded values;
  // otherwise dodging comes next.
  if (brain->target && GetBrainLifeRounded(brain) < GetBrainLifeRounded(brain->target) &&
      TryCounterAction(brain, GetTargetDistance(brain)))
    return;
  if (DodgePlayerAttack(brain)) return;
  // Last, so a sidestep goes on only when no counter or dodge was made.
  if (brain->state == kSideStepDir2 || brain->state == kSideStepDir6) ContinueSideStep(brain);
}
