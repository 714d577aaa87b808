/*
 * Decides when the battle has something to report and queues it as a packed 32-bit message code,
 * with the kind in the low byte and up to three byte-sized arguments above it. Battle code reaches
 * the DoPost functions through hooks installed at static initialization, while
 * UpdateBattleMessages polls for low life, a losing battle and a winning one. Post then registers
 * the code in the message ring and requests it with a priority. Game state is read mainly through
 * a replaceable table of functions, which the composers share.
 */
#include "battle/flow/events/battle_message_posters.h"

#include <algorithm>

#include "battle/flow/events/battle_messages.h"
#include "battle/flow/events/scenario_program.h"
#include "battle/flow/events/stage_events.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/radar.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/character_table.h"
#include "battle/units/abstract_combat.h"
#include "battle/units/brains_membership.h"
#include "battle/units/duel.h"

#include "battle/state/name_tables.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/encounters.h"
#include "battle/units/officer_movement.h"
#include "battle/units/player_control.h"
#include "battle/units/unit_ai.h"
#include "battle/units/unit_setup.h"
#include "core/saturating_trunc.h"
#include "save/save_record_accessors.h"

namespace {

UnitRecord* Unit(int side, int unit) { return GetUnitRecord(side, unit); }

// The table starts zeroed, so a member that is not assigned here stays null and would fail when
// called. A new query therefore needs its default binding in this function.
BattleMessageWorld MakeDefaultWorld() {
  BattleMessageWorld w{};
  w.modeKind = GetBattleModeKind;
  w.elapsedFrames = GetBattleElapsedFrames;
  w.balancePercent = GetArmyBalancePercent;
  w.difficulty = GetBattleDifficulty;
  // The range is tested before the shift, because shifting by a negative number or by too many
  // bits is undefined.
  w.activePlayer = [](int p) { return p >= 0 && p < 2 && ((g_ActivePlayerMask >> p) & 1) != 0; };
  w.inPlay = [](int s, int u) {
    const UnitRecord* r = Unit(s, u);
    return r && IsUnitInPlay(s, u) && !IsUnitPending(r);
  };
  w.deployed = [](int s, int u) {
    const UnitRecord* r = Unit(s, u);
    return r && IsUnitDeployed(r) != 0;
  };
  // A unit without a record reports group 99, which lies outside the ten groups 0 to 9 that the
  // loops here go through.
  w.groupOf = [](int s, int u) {
    const UnitRecord* r = Unit(s, u);
    return r ? GetUnitGroup(r) : 99;
  };
  w.voiceSet = GetPlacementLeaderVoiceSet;
  w.unitTypeRow = GetPlacementLeaderUnitType;
  w.koCount = [](int s, int u) {
    const UnitRecord* r = Unit(s, u);
    return r ? GetUnitKoCount(r) : 0;
  };
  w.aiState = [](int s, int u) {
    const UnitRecord* r = Unit(s, u);
    return r ? GetUnitAiState(r) : 0;
  };
  w.memberCount = [](int s, int u) {
    const UnitRecord* r = Unit(s, u);
    return r ? GetUnitMemberCount(r) : 0;
  };
  w.isArmyCommander = IsCommanderUnit;
  w.isOfficerUnit = IsPlacementOfficerClass;
  w.isUsed = IsPlacementUsed;
  w.placementKind = GetPlacementKind;
  // Climbs at most two parents and stops early at a negative index or kNoUnit. If no officer is
  // found, the unit itself is returned, so a caller that passes a valid unit gets a valid one
  // back.
  w.officerUnitOf = [](int s, int u) {
    // The unit, its parent or its grandparent: the first led by an officer.
    int at = u;
    for (int step = 0; step < 3 && at >= 0 && at < kNoUnit; ++step) {
      if (IsPlacementOfficerClass(s, at)) return at;
      at = GetPlacementParentUnit(s, at);
    }
    return u;
  };
  w.placementParent = GetPlacementParentUnit;
  // The result has to fit in one byte of a display code, hence the limits 0 and 255. A start of
  // 12345 gives cell 2, and 1280000 would give 256 but is held at 255. The saturating conversion
  // keeps extreme floats from overflowing the int.
  w.placementCell = [](int s, int u, int* x, int* z) {
    *x = std::clamp(SaturatingTrunc<int>(GetPlacementStartX(s, u) / 5000.0f), 0, 255);
    *z = std::clamp(SaturatingTrunc<int>(GetPlacementStartZ(s, u) / 5000.0f), 0, 255);
  };
  w.firstOfficer = FindFirstActiveOfficerUnit;
  w.volunteerSlot = GetVolunteerUnitIndex;
  w.rivalSlot = GetRivalUnitIndex;
  w.officersDefeatedBy = CountOfficersDefeatedByUnit;
  w.groupOnField = [](int s, int g) { return GetGroupActiveFlag(s, g) != 0; };
  w.groupInUse = [](int s, int g) { return IsGroupInUse(s, g) != 0; };
  w.groupExcluded = [](int s, int g) { return IsGroupExcludedFromEvents(s, g) != 0; };
  w.groupLeader = GetGroupLeaderUnit;
  w.groupCommander = GetGroupCommanderUnit;
  w.groupMorale = GetGroupMorale;
  w.groupFlags = [](int s, int g) {
    const ArmyGroup* a = GetArmyGroup(s, g);
    return a ? static_cast<int>(a->flags) : 0;
  };
  w.setGroupFlags = SetArmyGroupFlags;
  w.otherGroup = PickRandomEventGroup;
  w.otherGroupBeyondFirst = PickRandomEventGroupBesidesCommander;
  // Lists the groups of the side opposite s that have a member engaged with unit u, in ascending
  // order. The break after the first such member keeps a group from being listed twice, so at most
  // ten entries are written to out.
  w.engagingGroups = [](int s, int u, int out[10]) {
    const int other = s ^ 1;
    int n = 0;
    for (int g = 0; g < 10; ++g) {
      if (!GetGroupActiveFlag(other, g)) continue;
      for (int k = 0; k < CountArmyGroupMembers(other, g); ++k)
        if (AreUnitsEngaged(other, GetArmyGroupMember(other, g, k), s, u)) {
          out[n++] = g;
          break;
        }
    }
    return n;
  };
  w.engagedSide0Groups = CountGroupEngagers;
  w.playerUnit = GetPlayerUnitIndex;
  w.playerSide = GetPlayerSide;
  w.playerOfUnit = FindPlayerByUnit;
  w.playerGuardUnit = GetPlayerGuardUnitIndex;
  w.pickGuardMember = PickRandomPlayerGuardMember;
  w.playerOfficerId = GetPlayerOfficerId;
  w.playerKoCount = GetPlayerKoCount;
  w.playerLife = [](int p) { return GetCharacterLifeRounded(GetPlayerCharacter(p)); };
  w.playerMaxLife = [](int p) {
    const CharacterRecord* c = GetCharacterRecord(GetPlayerCharacter(p));
    return c ? static_cast<int>(c->lifeMax) : 0;
  };
  w.playerSurrounded = IsPlayerUnitSurrounded;
  w.growthLevel = GetPlayerGrowthLevel;
  w.addGrowthLevel = AddPlayerGrowthLevel;
  w.addScoreTerm = AddPlayerScoreTerm;
  w.recordKnockedOut = RecordKnockedOutOfficer;
  w.officerMerit = [](int id) { return static_cast<int>(GetOfficerMerit(id)); };
  w.officerMeritRank = GetOfficerMeritRank;
  w.officerFlagB = TestOfficerFlagB;
  w.beatenInDuel = WasOfficerBeatenInDuel;
  w.stageKeyOfficer = IsStageKeyOfficer;
  w.checkCommanderFall = CheckGroupCommanderFall;
  w.checkChallengeKo = [](int, int count) { ClearEnemyEncountersAtKoMilestone(count); };
  w.armDuel = [](int p, int u) {
    SetDuelPendingFlag(1);
    ArmDuel(p, u, 0);
  };
  w.showText = [](const char* text, int kind) { ShowBattleMessageText(kind, text); };
  w.addRadarAlert = AddRadarAlert;
  // Without a unit record, out is left untouched, so the caller has to set it beforehand, as
  // Show12 does with zeros.
  w.unitPosition = [](int s, int u, float out[2]) {
    if (const UnitRecord* r = Unit(s, u)) GetUnitPosition(r, out);
  };
  w.unitCoarseCell = [](int s, int u, int* x, int* z) {
    UnitRecord* r = Unit(s, u);
    const std::uint8_t* cell = r ? GetUnitCoarseCellPtr(r) : nullptr;
    *x = cell ? cell[0] : 0;
    *z = cell ? cell[1] : 0;
  };
  w.requestStageEvent = RequestStageEvent;
  w.mountKind = GetUnitMountKind;
  w.addGroupMorale = AddGroupMoraleDelta;
  // The drop point is picked near player 0, whichever side the unit belongs to.
  w.placeNearPlayer = [](int s, int u) {
    float at[2] = {0, 0};
    PickDropPointNearPlayer(0, at);
    if (UnitRecord* r = Unit(s, u)) PlaceUnitAtPosition(r, at[0], at[1]);
  };
  w.activateGroup = [](int s, int g) { ActivateArmyGroup(s, g, true); };
  w.setPowerLevel = SetUnitPowerLevel;
  w.setEndFlagBit = SetBattleEndFlagBit;
  w.leaderName = GetPlacementLeaderName;
  w.leaderWeapon = GetPlacementLeaderWeapon;
  w.guardOwner = FindPlayerByGuardUnit;
  w.guardMemberName = [](int g, int m) -> const char* {
    const int p = FindPlayerByGuardUnit(g);
    return p < 2 ? GetOfficerName(GetPlayerGuardMemberNameId(p, m)) : "";
  };
  w.armyName = [](int s) { return GetArmyName(GetSideKingdom(s)); };
  w.weaponName = [](int s, int u) {
    return GetWeaponName(ClampOfficerIdForTables(GetPlacementLeaderUnitType(s, u)), 3);
  };
  return w;
}

const BattleMessageWorld g_defaultWorld = MakeDefaultWorld();
// The pointer starts at the default table, so queries work without an earlier call to
// SetBattleMessageWorld.
const BattleMessageWorld* g_world = &g_defaultWorld;

const BattleMessageWorld& W() { return *g_world; }

// Arguments are cut to 8 bits and shifted as unsigned values, so a high third argument can reach
// the top bit without signed overflow. Unit 5 with 1050 knock-outs (0x041A) becomes Code(10, 5,
// 0x1A, 0x04), which is 0x041A050A.
std::int32_t Code(int kind, int b1 = 0, int b2 = 0, int b3 = 0) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(kind & 0xFF) |
                                   static_cast<std::uint32_t>(b1 & 0xFF) << 8 |
                                   static_cast<std::uint32_t>(b2 & 0xFF) << 16 |
                                   static_cast<std::uint32_t>(b3 & 0xFF) << 24);
}
void Post(std::int32_t code, int priority) {
  const int slot = RegisterSystemMessage(code);
  // A slot at or beyond the ring size means that the code got no place in the ring. The message is
  // then dropped and nothing is requested.
  if (slot < kMessageRingSlots) EnqueueMessageRequest(slot, 1, 1, priority);
}
bool Excluded(int side, int unit) { return W().groupExcluded(side, W().groupOf(side, unit)); }

}  // namespace

const BattleMessageWorld& DefaultBattleMessageWorld() { return g_defaultWorld; }
// The table is kept by pointer and not copied, so it must outlive its use. Passing null restores
// the default.
void SetBattleMessageWorld(const BattleMessageWorld* world) {
  g_world = world ? world : &g_defaultWorld;
}
const BattleMessageWorld& GetBattleMessageWorld() { return *g_world; }

void PostLowLifeMessages() {
  for (int p = 0; p < 2; ++p) {
    if (!W().activePlayer(p)) continue;
    std::int32_t& c = LowLifeCounter(p);
    // A counter above zero is a cooldown measured in calls. Posting sets it to 1, it climbs to
    // 7201, and the next call clears it to 0. The same player can therefore be announced again at
    // the earliest 7202 calls later. The counter of an inactive player stands still.
    if (c != 0) {
      const std::int32_t old = c;
      c = old > 7200 ? 0 : old + 1;
      continue;
    }
    // True at half life or less: with a maximum of 200, life 100 qualifies and 101 does not. The
    // player must also be surrounded.
    if (W().playerMaxLife(p) >= 2 * W().playerLife(p) && W().playerSurrounded(p)) {
      Post(Code(1, p), 0);
      c = 1;
    }
  }
}

static void DoPostOfficerDefeatMessage(int vs, int v, int d) {
  vs &= 1;
  const int ds = vs ^ 1;
  if (Excluded(vs, v) || Excluded(ds, d)) return;
  const int k = W().placementKind(ds, d);
  // The message names the officer found at or above the victor, while score and knock-out credit
  // below go to the player who controls v itself.
  const int o = W().officerUnitOf(vs, v);
  if (k == 0) return;
  // A placement of kind 5 has its own message and skips the officer steps below, so no knock-out
  // is recorded for it.
  if (k == 5) {
    const int p = W().playerOfUnit(vs, v);
    if (p < 2) W().addScoreTerm(p, 100);
    Post(Code(3, vs, o, d), 2);
    return;
  }
  // The fall of side 0's army commander replaces the usual defeat messages. The group check runs
  // first and the function returns after this one post.
  if (vs == 1 && W().isArmyCommander(0, d)) {
    W().checkCommanderFall(0, d);
    Post(Code(8, d, 1), 9);
    return;
  }
  if (!W().isOfficerUnit(ds, d)) return;
  const int p = W().playerOfUnit(vs, v);
  // A player's victory posts code 2 in addition to the defeat message further down, so one fall
  // can put two codes in the ring.
  if (p < 2) {
    W().recordKnockedOut(p, ds, d);
    Post(Code(2, v, d), W().isArmyCommander(ds, d) ? 9 : 2);
  }
  for (int g = 0; g < 10; ++g) {
    if (!W().groupInUse(ds, g)) continue;
    // A group leader's fall uses code 7 or 6, whose composers also hearten the engaging groups.
    // The leader test comes before the commander test, so a unit that is both gets this message. A
    // unit that just commands a group leaves the loop and gets the plain code 5 or 4.
    if (W().groupLeader(ds, g) == d) {
      Post(vs == 0 ? Code(7, o, d) : Code(6, d, o), 2);
      return;
    }
    if (W().groupCommander(ds, g) == d) break;
  }
  Post(vs == 0 ? Code(5, o, d) : Code(4, d, o), 2);
}

// The player is found through the unit's parent placement, since the unit passed in is not the
// player's own.
static void DoPostUnitSituationMessage(int unit, int member) {
  Post(Code(9, W().playerOfUnit(0, W().placementParent(0, unit)), member), 0);
}

static void DoPostKoMilestoneMessage(int side, int unit) {
  side &= 1;
  if (Excluded(side, unit) || !W().isOfficerUnit(side, unit)) return;
  // Rounds down to the last milestone: 149 becomes 100 and 1050 stays 1050. Multiples of 1000 use
  // the separate kinds 12 and 13.
  const int n = W().koCount(side, unit) / 50 * 50;
  const bool thousand = n % 1000 == 0;
  int kind = side == 0 ? (thousand ? 12 : 10) : (thousand ? 13 : 11);
  if (side == 0 && W().modeKind() == 7 && unit == W().playerUnit(0) && W().playerSide(0) == 0)
    W().checkChallengeKo(0, n);
  // The count needs two bytes, low byte first, and KoCount in the composers joins them again.
  Post(Code(kind, unit, n & 0xFF, (n >> 8) & 0xFF), 1);
}

static void DoPostUnitEngagedMessage(int unit) {
  if (!Excluded(0, unit)) Post(Code(14, unit), 1);
}
static void DoPostGroupMoraleMessage(int side, int group, bool rising) {
  // Group 10 means the whole army and has no group record to test, so it bypasses the exclusion
  // check.
  if (group != 10 && W().groupExcluded(side, group)) return;
  Post(Code(15, side, group, rising ? 1 : 0), 1);
}
static void DoPostGroupClashMessage(int group0, int group1, int unit0) {
  int x = 0, z = 0;
  // The cell is read when the clash is posted, so the message keeps pointing at the place where it
  // began even if the units move before it is shown.
  W().unitCoarseCell(0, unit0, &x, &z);
  // Multiplying by 16 puts both groups in one byte, which works because group numbers stay below
  // 16.
  Post(Code(16, group0 * 16 + group1, x, z), 2);
}
static void DoPostAllyToPlayerMessage(int player, int unit, int situation) {
  Post(Code(17, player, unit, situation), 4);
}
static void DoPostEnemyToPlayerMessage(int player, int unit, int situation) {
  Post(Code(18, player, unit, situation), 4);
}
static void DoPostDuelOutcomeMessage(int player, int unit, int outcome) {
  Post(Code(19, player, unit, outcome), 6);
}
void PostVolunteerMessage() {
  // The posted flag limits this to one message while it is set. It needs 36000 elapsed frames, a
  // balance of 40 or less and little life left: with a maximum of 300 the limit is min(150, 100) =
  // 100, and with 160 it is 80.
  if (IsDisadvantageMessagePosted() || !W().isUsed(0, W().volunteerSlot()) ||
      W().elapsedFrames() < 36000 || W().balancePercent() > 40 ||
      W().playerLife(0) > std::min(W().playerMaxLife(0) / 2, 100))
    return;
  SetDisadvantageMessagePosted();
  Post(Code(20), 1);
}
void PostRivalMessage() {
  // Counterpart of PostVolunteerMessage for a battle going well: the balance must be 60 or more.
  // The required knock-outs rise with difficulty, so difficulty 2 needs 50 * 2 + 200 = 300.
  if (IsAdvantageMessagePosted() || !W().isUsed(1, W().rivalSlot()) ||
      W().elapsedFrames() < 36000 || W().balancePercent() <= 59 ||
      W().playerKoCount(0) < 50 * W().difficulty() + 200)
    return;
  SetAdvantageMessagePosted();
  Post(Code(21), 1);
}
void PostWeaponAwardMessage(int player) { Post(Code(22, player), 1); }
static void DoPostDuelChallengeMessage(int player, int unit) { Post(Code(23, player, unit), 4); }
static void DoPostLeaderFallenMessage(int side, int unit) {
  side &= 1;
  const int g = W().groupOf(side, unit);
  if (!W().groupInUse(side, g) || W().groupExcluded(side, g) || W().groupLeader(side, g) != unit)
    return;
  // kNoUnit takes the victor's place, which sends Compose6 and Compose7 down their branch without
  // a victor. The two codes carry their units in opposite order: the fallen unit comes first in
  // code 6 and second in code 7.
  Post(side == 0 ? Code(6, unit, kNoUnit) : Code(7, kNoUnit, unit), 4);
}

void UpdateBattleMessages() {
  const int mode = W().modeKind();
  // Polling stops in versus and challenge battles and once the battle is ending. The low-life
  // cooldowns stand still during that time, because they advance just when they are polled.
  if (mode == 6 || mode == 7 || (g_BattleFlags & (BATTLE_ENDING | BATTLE_END_PROCESSING))) return;
  PostLowLifeMessages();
  PostVolunteerMessage();
  PostRivalMessage();
}

namespace {

// The battle's records and units call these through battle/state/battle_hooks.h.
[[maybe_unused]] const bool g_posterHooksSet = [] {
  MessagePosterHooks hooks;
  hooks.officerDefeat = DoPostOfficerDefeatMessage;
  hooks.unitSituation = DoPostUnitSituationMessage;
  hooks.koMilestone = DoPostKoMilestoneMessage;
  hooks.unitEngaged = DoPostUnitEngagedMessage;
  hooks.groupMorale = DoPostGroupMoraleMessage;
  hooks.groupClash = DoPostGroupClashMessage;
  hooks.allyToPlayer = DoPostAllyToPlayerMessage;
  hooks.enemyToPlayer = DoPostEnemyToPlayerMessage;
  hooks.duelOutcome = DoPostDuelOutcomeMessage;
  hooks.duelChallenge = DoPostDuelChallengeMessage;
  hooks.leaderFallen = DoPostLeaderFallenMessage;
  // The DoPost functions have internal linkage, so code elsewhere can reach them just through
  // these pointers. Each hook therefore has to be assigned before this call.
  SetMessagePosterHooks(hooks);
  return true;
}();

}  // namespace
