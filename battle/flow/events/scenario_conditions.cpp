/*
 * Evaluates scenario conditions: an id picks a test, and an array of 16-bit operands supplies its
 * arguments by position. Answers are two-bit masks in which bit p stands for player p, so 0 means
 * failed and 3 covers both players. EvaluateScenarioCondition passes the id to the switch in
 * Evaluate, which answers simple ids in place and hands the rest to helpers that read the same
 * operands. The tests query battle state kept elsewhere, and condition 31 also sets an evaluation
 * flag as it answers.
 */
#include "battle/flow/events/scenario_conditions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/unit_ai.h"
#include "core/debug_log.h"
#include "core/saturating_trunc.h"
#include "save/save_record_accessors.h"

namespace {

using Ops = const std::uint16_t*;

// Sets both player bits even when one player is inactive, so a result that doesn't depend on the
// player reads the same in either mode.
int Bool3(bool b) { return b ? 3 : 0; }
// t = 0 asks for the test to fail, anything else for it to hold.
int Truth(bool outcome, int t) { return Bool3(outcome == (t != 0)); }
// Operands are stored unsigned; this restores negative values, so 0xFFFF becomes -1.
int Signed(std::uint16_t v) { return static_cast<std::int16_t>(v); }

bool PlayerActive(int p) { return (g_ActivePlayerMask >> p) & 1; }

// Side 2 stands for each active player's own unit (on side 0): the mask of players for which
// test holds; any other side names one unit and answers 3 or 0.
template <typename Test>
int OverUnit(int side, int unit, Test test) {
  // For side 2 the unit operand is ignored, since the index comes from the player instead.
  if (side != 2) return Bool3(test(side, unit));
  int mask = 0;
  for (int p = 0; p < 2; ++p)
    if (PlayerActive(p) && test(0, GetPlayerUnitIndex(p))) mask |= 1 << p;
  return mask;
}

// The range checks come first so that IsPlacementUsed gets only valid indices. Callers use this
// before looking up a unit's group.
bool Placed(int side, int unit) {
  return side >= 0 && side < 2 && unit >= 0 && unit < kUnitsPerSide && IsPlacementUsed(side, unit);
}

// In scopes 0 and 1 only units placed, not defeated, not removed and present count.
bool CountsInScope(int side, int unit) {
  const UnitRecord* u = GetUnitRecord(side, unit);
  return u && IsPlacementUsed(side, unit) && !IsUnitLeaderDefeated(u) && !IsUnitRemoved(u) &&
         IsUnitOnField(side, unit);
}

// Tells whether the test holds for at least one unit in scope: 0 takes the unit's whole group, 2
// the unit alone, and other values the unit plus those whose placement parent it is. An unplaced
// unit gives false for every scope.
template <typename Test>
bool AnyInScope(int scope, int side, int unit, Test test) {
  if (!Placed(side, unit)) return false;
  // This path skips CountsInScope, so the test itself must cope with a unit that is defeated or
  // off the field.
  if (scope == 2) return test(unit);
  const int n = std::min(GetPlacementUnitCount(side), kUnitsPerSide);
  const int group = GetUnitGroupAt(side, unit);
  for (int i = 0; i < n; ++i) {
    const bool member = scope == 0 ? GetUnitGroupAt(side, i) == group
                                   : (i == unit || GetPlacementParentUnit(side, i) == unit);
    if (member && CountsInScope(side, i) && test(i)) return true;
  }
  return false;
}

// op[2] picks the state and op[3] says whether it should be true or false.
int UnitState(Ops op) {
  return OverUnit(op[0], op[1], [&](int s, int u) {
    bool outcome;
    switch (op[2]) {
      case 0:
        outcome = IsUnitOnField(s, u);
        break;
      case 1:
        outcome = IsUnitPendingInPlay(s, u);
        break;
      case 2:
        outcome = IsUnitOut(s, u);
        break;
      case 3:
        outcome = IsUnitGone(s, u);
        break;
      default:
        // Returns directly instead of setting outcome to false, because otherwise an unknown state
        // code would count as a match when op[3] is 0.
        return false;
    }
    return outcome == (op[3] != 0);
  });
}

// Operands are scope, side, unit, the low corner, the high corner and the wanted answer. Edges are
// inclusive. With op[7] at 0 the condition holds when nobody in scope is inside, which includes
// the case of an unplaced unit.
int InRectangle(Ops op, bool coarse) {
  const auto test = [&](int s, int unit) {
    return AnyInScope(op[0], s, unit, [&](int i) {
             UnitRecord* u = GetUnitRecord(s, i);
             const std::uint8_t* c = coarse ? GetUnitCoarseCellPtr(u) : GetUnitCellPtr(u);
             return c[0] >= op[3] && c[1] >= op[4] && c[0] <= op[5] && c[1] <= op[6];
           }) == (op[7] != 0);
  };
  return OverUnit(op[1], op[2], test);
}

// Leader life in percent terms: 100 for a unit not yet on the field, 0 for one that is out.
int LeaderLife(int side, int unit, int* maximum) {
  // The result is a number of points to be read against *maximum, not always a percentage. Setting
  // *maximum to 100 first lets the early returns of 0 and 100 work as percentages.
  UnitRecord* u = GetUnitRecord(side, unit);
  *maximum = 100;
  if (!u || IsUnitOut(side, unit)) return 0;
  if (IsUnitPendingInPlay(side, unit)) return 100;
  *maximum = std::max(1, GetUnitLeaderMaxLife(u));
  if (IsUnitDeployed(u)) {
    if (const CharacterRecord* c =
            GetCharacterRecord(GetBrainCharacterIndex(GetUnitLeaderBrain(u)))) {
      // A deployed leader's life is held in sixteenths of a point and rounded up, so 17 gives (17
      // + 15) / 16 = 2, and a living leader does not round down to 0.
      const int sixteenths = c->life;
      if (sixteenths > 0 && sixteenths < 16) {
        DebugLog("ＨＰが０より大きく１未満なので、１扱いにする\n");
        return 1;
      }
      return (sixteenths + 15) / 16;
    }
  }
  return GetUnitLeaderLife(u);
}

int LeaderLifeCondition(Ops op) {
  return OverUnit(op[0], op[1], [&](int s, int u) {
    int maximum = 0;
    const int life = LeaderLife(s, u, &maximum);
    // 0 and 100 are tested on the raw life and ignore the operator in op[3], because integer
    // percentages blur the ends: 1 of 300 computes as 0 percent though the leader is alive.
    if (op[2] == 0) return life == 0;
    if (op[2] == 100) return life >= maximum;
    return CompareScenarioValue(life * 100 / maximum, op[2], op[3]);
  });
}

// Approximates the straight-line distance as the longer axis plus half the shorter, avoiding a
// square root. Offsets of 300 and 400 give 400 + 150 = 550, where the true distance is 500.
int Distance(int sa, int a, int sb, int b) {
  float ax, az, bx, bz;
  GetUnitPositionAt(sa, a, &ax, &az);
  GetUnitPositionAt(sb, b, &bx, &bz);
  const int dx = SaturatingTrunc<int>(std::fabs(ax - bx));
  const int dz = SaturatingTrunc<int>(std::fabs(az - bz));
  // Summed wide: two distances near the int range would overflow it.
  const std::int64_t d = std::int64_t{std::max(dx, dz)} + std::min(dx, dz) / 2;
  return static_cast<int>(std::min<std::int64_t>(d, std::numeric_limits<int>::max()));
}

int DistanceCondition(Ops op) {
  const auto holds = [&](int sa, int a, int sb, int b) {
    // Both units must be on the field, whichever comparison is asked for. op[4] counts in hundreds
    // of distance units.
    return IsUnitOnField(sa, a) && IsUnitOnField(sb, b) &&
           CompareScenarioValue(Distance(sa, a, sb, b), op[4] * 100, op[5]);
  };
  if (op[0] != 2 && op[2] != 2) return Bool3(holds(op[0], op[1], op[2], op[3]));
  int mask = 0;
  for (int p = 0; p < 2; ++p) {
    if (!PlayerActive(p)) continue;
    const int own = GetPlayerUnitIndex(p);
    const int sa = op[0] == 2 ? 0 : op[0], a = op[0] == 2 ? own : op[1];
    const int sb = op[2] == 2 ? 0 : op[2], b = op[2] == 2 ? own : op[3];
    // With op[4] = 30 and op[5] = 3, player 0 at 5000 passes the 3000 limit, but player 1 at 2000
    // then clears the whole answer. The other operators judge each player separately.
    if (holds(sa, a, sb, b))
      mask |= 1 << p;
    else if (op[5] == 3 || op[5] == 4)
      return 0;  // "at least this far" must hold for every player
  }
  return mask;
}

// Reads one direction only: the bit for b's group in the mask held by a's group. The range check
// on gb must precede the shift.
bool GroupsEngaging(int sa, int a, int sb, int b) {
  const ArmyGroup* ga = GetArmyGroup(sa, GetUnitGroupAt(sa, a));
  const int gb = GetUnitGroupAt(sb, b);
  return ga && gb >= 0 && gb < kArmyGroupsPerSide && ((ga->engagedGroups >> gb) & 1);
}

// Mode 0 compares whole groups and needs scope 0. Mode 1 sets the single unit a against b and the
// units under b, ignoring scope. Mode 2 sets those in a's scope against the single unit b.
bool EngagementHolds(int scope, int sa, int a, int mode, int sb, int b) {
  switch (mode) {
    case 0:
      return scope == 0 && Placed(sa, a) && Placed(sb, b) && GroupsEngaging(sa, a, sb, b);
    case 1:
      return IsUnitOnField(sa, a) &&
             AnyInScope(1, sb, b, [&](int i) { return AreUnitsEngaged(sb, i, sa, a); });
    case 2:
      return IsUnitOnField(sb, b) &&
             AnyInScope(scope, sa, a, [&](int i) { return AreUnitsEngaged(sa, i, sb, b); });
    default:
      return false;
  }
}

int EngagementCondition(Ops op) {
  const int scope = op[0], mode = op[3];
  if (op[1] != 2 && op[4] != 2)
    return Bool3(EngagementHolds(scope, op[1], op[2], mode, op[4], op[5]));
  int mask = 0;
  for (int p = 0; p < 2; ++p) {
    if (!PlayerActive(p)) continue;
    const int own = GetPlayerUnitIndex(p);
    const int sa = op[1] == 2 ? 0 : op[1], a = op[1] == 2 ? own : op[2];
    const int sb = op[4] == 2 ? 0 : op[4], b = op[4] == 2 ? own : op[5];
    bool holds = EngagementHolds(scope, sa, a, mode, sb, b);
    // For a player, the group test also accepts the two units being engaged directly, even when
    // the group mask doesn't show it. Conditions that name both units get no such fallback.
    if (!holds && scope == 0 && mode == 0) holds = EngagementHolds(2, sa, a, 2, sb, b);
    if (holds) mask |= 1 << p;
  }
  return mask;
}

// Later entries overwrite earlier ones, so the officer's last duel decides; 4 stands for no entry.
// Outcomes 0 and 2 form class 0, 1 and 3 class 1, the rest class 2. Within the first two classes
// the outcome also picks the player bit: outcome 3 matches op[1] = 1 and answers 2.
int DuelLogCondition(Ops op) {
  int outcome = 4;
  for (int i = 0; i < GetDuelResultCount(); ++i)
    if (GetDuelResultOfficer(i) == op[0]) outcome = GetDuelResultOutcome(i);
  const int cls = outcome == 0 || outcome == 2 ? 0 : outcome == 1 || outcome == 3 ? 1 : 2;
  if (cls != op[1]) return 0;
  if (cls == 0) return outcome == 0 ? 1 : 2;
  if (cls == 1) return outcome == 1 ? 1 : 2;
  return 3;
}

int MountCondition(Ops op) {
  int mask = 0;
  for (int p = 0; p < 2; ++p) {
    if (!PlayerActive(p)) continue;
    const int kind = GetUnitMountKind(0, GetPlayerUnitIndex(p));
    bool holds;
    // Selector 2 accepts what 0 and 1 accept together: kind 13 fails selector 0 but passes 1 and
    // 2.
    switch (op[0]) {
      case 0:
        holds = kind != 13 && kind != 14 && kind != 15;
        break;
      case 1:
        holds = kind == 13 || kind == 14;
        break;
      case 2:
        holds = kind != 15;
        break;
      case 3:
        holds = kind == 15;
        break;
      default:
        holds = false;
    }
    if (holds) mask |= 1 << p;
  }
  return mask;
}

int CommanderCondition(Ops op) {
  const int side = op[0];
  if (side > 1) return 0;
  const int unit = FindFirstActiveOfficerUnit(side);
  const UnitRecord* u = GetUnitRecord(side, unit);
  // Without a commander the condition fails even when op[2] asks for a mismatch.
  if (!u) return 0;
  int type = GetPlacementLeaderUnitType(side, unit);
  // When a player controls the commander, that player's own officer type replaces the type in the
  // placement data.
  if (side == 0)
    for (int p = 0; p < 2; ++p)
      if (PlayerActive(p) && GetPlayerUnit(p) == u) type = GetPlayerOfficerUnitTypeRow(p);
  return Truth(type == op[1], op[2]);
}

// op[0] selects a sub-condition, so its arguments start at op[1].
int MiscCondition(Ops op) {
  switch (op[0]) {
    case 0:
      return Bool3(CompareScenarioValue(GetScenarioObjectCount(), op[1], op[2]));
    case 1:
      return op[1] == 0   ? Bool3(GetScenarioMountFlag() != 0)
             : op[1] == 1 ? Bool3(GetScenarioMountFlag() == 0)
                          : 3;
    case 2:
      return Bool3(CompareScenarioValue(GetScenarioVariable(op[1]),
                                        GetScenarioVariable(op[2]) + Signed(op[3]), op[4]));
    // Like sub-condition 2, but the offset is a second variable instead of a signed constant.
    case 3:
      return Bool3(CompareScenarioValue(GetScenarioVariable(op[1]),
                                        GetScenarioVariable(op[2]) + GetScenarioVariable(op[3]),
                                        op[4]));
    // Holds when no placed unit other than op[2] remains on the side. Defeated units still count
    // until they are removed, and a side with no units passes.
    case 4: {
      if (op[1] > 1) return 0;
      const int n = std::min(GetPlacementUnitCount(op[1]), kUnitsPerSide);
      for (int i = 0; i < n; ++i) {
        const UnitRecord* u = GetUnitRecord(op[1], i);
        if (IsPlacementUsed(op[1], i) && u && !IsUnitRemoved(u) && i != op[2]) return 0;
      }
      return 3;
    }
    case 5:
      return Bool3(CompareScenarioValue(GetChallengeScore(), op[1], op[2]));
    case 6:
      return Bool3(GetPlayerKoCount(0) == 100);
    default:
      // Unknown sub-conditions hold, whereas unknown ids in Evaluate fail.
      return 3;
  }
}

int Evaluate(int id, Ops op) {
  switch (id) {
    case 0:
      return Bool3(CompareScenarioValue(GetScenarioTimerSeconds(op[0]), op[1], op[2]));
    case 1:
    case 33:
      return Truth(IsScenarioEntryExecuted(op[0]), op[1]);
    case 2: {
      // Read as signed so that a negative index is rejected instead of turning into a large one.
      const int v = Signed(op[0]);
      if (v < 0 || v >= kScenarioVariables) return 0;
      return Bool3(CompareScenarioValue(GetScenarioVariable(v), Signed(op[1]), op[2]));
    }
    case 3:
      // An index out of range fails whichever state op[1] asks for; the story flags below follow
      // the same rule.
      return op[0] < 32 ? Truth(TestScenarioFlag(op[0]), op[1]) : 0;
    case 4:
      return op[0] < 64 ? Truth(TestScenarioStoryFlag(op[0]), op[1]) : 0;
    case 5:
      return Truth(IsGimmickTargetDone(op[0]) != 0, op[1]);
    case 6: {
      int mask = 0;
      for (int p = 0; p < 2; ++p)
        if (PlayerActive(p) && GetPlayerOfficerId(p) == op[0]) mask |= 1 << p;
      // Asking for the officer names the players using it; asking for its absence needs no active
      // player to have it and then answers for both.
      return op[1] != 0 ? mask : Bool3(mask == 0);
    }
    case 7:
      return CommanderCondition(op);
    case 8:
      // Ids that clamp below 42 use the presence test. Others are searched for among the
      // placements, where a result of kUnitsPerSide or more means not found and op[2] is not
      // consulted.
      if (ClampOfficerIdForTables(op[1]) < 42) return Truth(IsOfficerPresent(op[0], op[1]), op[2]);
      return Bool3(op[0] < 2 && FindPlacementByLeaderType(op[0], op[1]) < kUnitsPerSide);
    case 9: {
      const UnitRecord* u = GetUnitRecord(op[0], op[1]);
      if (!u || !IsUnitLeaderDefeated(u)) return 0;
      int mask = 0;
      for (int p = 0; p < 2; ++p)
        if (PlayerActive(p) && GetUnitDefeatedBy(u) == GetPlayerUnitIndex(p)) mask |= 1 << p;
      return mask;
    }
    case 10: {
      int mask = 0;
      for (int p = 0; p < 2; ++p)
        if (PlayerActive(p) && CompareScenarioValue(GetPlayerKoCount(p), op[0], op[1]))
          mask |= 1 << p;
      return mask;
    }
    case 11: {
      // The second unit must already be out of play. The condition then asks whether its defeater,
      // taken as an index on side op[0], belongs to the same group as the first unit.
      if (!Placed(op[0], op[1]) || !Placed(op[2], op[3]) || IsUnitInPlay(op[2], op[3])) return 0;
      const int by = GetUnitDefeatedBy(GetUnitRecord(op[2], op[3]));
      return Bool3(by < kUnitsPerSide && GetUnitGroupAt(op[0], by) == GetUnitGroupAt(op[0], op[1]));
    }
    case 12:
    case 34:
      return UnitState(op);
    case 13:
      return OverUnit(op[0], op[1], [&](int s, int u) {
        return Placed(s, u) &&
               CompareScenarioValue(GetGroupMorale(s, GetUnitGroupAt(s, u)), op[2], op[3]);
      });
    case 14:
      return Bool3(CompareScenarioValue(GetArmyBalancePercent(), op[0], op[1]));
    case 15:
      return LeaderLifeCondition(op);
    case 16:
      return OverUnit(op[0], op[1], [&](int s, int u) {
        return Placed(s, u) &&
               CompareScenarioValue(GetUnitMemberCount(GetUnitRecord(s, u)), op[2], op[3]);
      });
    case 17:
      return DistanceCondition(op);
    case 18:
    case 35:
      return InRectangle(op, false);
    case 19:
    case 36:
      return InRectangle(op, true);
    case 20:
      return OverUnit(op[0], op[1], [](int s, int u) {
        const UnitRecord* r = GetUnitRecord(s, u);
        return r && !IsUnitOrderedMove(r);
      });
    case 21: {
      const UnitRecord* u = GetUnitRecord(op[0], op[1]);
      if (!u) return 0;
      // A unit not yet deployed, or one without a brain, has no turn to wait for and passes at
      // once.
      if (!IsUnitDeployed(u)) return 3;
      const CharacterBrain* b = GetUnitLeaderBrain(u);
      return Bool3(!b || GetBrainState(b) != OfficerAiState::kTurningToHeading);
    }
    case 22:
      return Bool3(GetBattleDifficulty() == op[0]);
    case 23:
      return EngagementCondition(op);
    case 24:
      return DuelLogCondition(op);
    case 25:
      return MountCondition(op);
    case 26:
      return Bool3(std::popcount(g_ActivePlayerMask & 3u) == op[0]);
    case 27:
      return Truth(HasStageResult(op[0]), op[1]);
    case 28:
      return Bool3(op[0] < 2 && GetBattleModeKind() == 4 + op[0]);
    case 29: {
      // Applies at difficulty 2 only. op[0] serves both as the motion set to match and as the
      // officer whose level must be 8.
      if (GetBattleDifficulty() != 2) return 0;
      int mask = 0;
      for (int p = 0; p < 2; ++p)
        if (PlayerActive(p) && GetPlayerEventMotionSet(p) == op[0] && GetOfficerLevel(op[0]) == 8)
          mask |= 1 << p;
      return mask;
    }
    case 30:
      return MiscCondition(op);
    case 31:
      // Evaluating this has a side effect: the flag is set each time the condition holds, so an
      // extra call is not neutral.
      if (g_BattleFlags & BATTLE_STAGE_RUNNING) return 0;
      SetScenarioEvaluationFlag(0x1);
      return 3;
    case 32:
      return Truth(IsOfficerUnlocked(op[0]), op[1]);
    case 37: {
      const UnitRecord* u = GetUnitRecord(op[0], op[1]);
      return Bool3(u && IsUnitDeployed(u));
    }
    default:
      return 0;
  }
}

}  // namespace

// The operator codes are part of the scenario data, and DistanceCondition relies on 3 and 4 being
// the "at least" and "more than" cases. An unknown code fails.
bool CompareScenarioValue(int value, int operand, int op) {
  switch (op) {
    case 0:
      return value < operand;
    case 1:
      return value <= operand;
    case 2:
      return value == operand;
    case 3:
      return value >= operand;
    case 4:
      return value > operand;
    default:
      return false;
  }
}

// No operand count is passed, so the array must be as long as the chosen condition reads; the
// rectangle tests go up to op[7].
int EvaluateScenarioCondition(int id, const std::uint16_t* operands) {
  return Evaluate(id, operands) & 3;
}

// Ids 33 to 36 share their tests with 1, 12, 18 and 19 in Evaluate, while 37 has its own. Keep
// this range in step with those case labels.
bool HasRecheckHandler(int id) { return id >= 33 && id <= 37; }

// The list is kept by hand: a new id in Evaluate answers false here until it is added.
bool HasStartHandler(int id) {
  switch (id) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 22:
    case 26:
    case 27:
    case 28:
    case 31:
    case 32:
      return true;
    default:
      return false;
  }
}
