// The duel core: the two duellists, their states and the per-tick step, and the set-up and
// restore of their characters around the duel.
#include <algorithm>
#include <numbers>

#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/units/abstract_combat.h"
#include "battle/units/brain_views.h"
#include "battle/units/brains_membership.h"
#include "battle/units/character_setup.h"
#include "battle/units/character_update.h"
#include "battle/units/duel.h"
#include "battle/units/officer_decisions.h"
#include "battle/units/pad_control.h"
#include "battle/units/unit_setup.h"
#include "save/save_record_accessors.h"

namespace {

// Swaps two live fighters into a private fight and back out again. DuelBegin copies both brains
// and the character values the fight will change, hides the deployed fighters and sets the pair up
// afresh; DuelStep then advances them once per tick until one leaves the fighting state, and
// DuelEnd writes the saved values back. All of it works on this one record, so DuelEnd relies on
// the copies taken by the DuelBegin before it. The display getters read the same record and give 0
// when there is no duellist.
DuelCore g_core;

// In whole points. Character records hold life in sixteenths, so a full duel life is stored as 200
// * 16 = 3200.
constexpr int kDuelLife = 200;
constexpr int kRestoreCap = 400;  // what the gauges may hold outside the duel
constexpr float kRestoreLift = 10;

// Null for a null brain, which lets the helpers and getters below work with an absent duellist.
CharacterRecord* CharOf(const CharacterBrain* b) {
  return b ? GetCharacterRecord(GetBrainCharacterIndex(b)) : nullptr;
}

void ClearInput(CharacterRecord* c) {
  if (c) InitPadControl(&c->pad);
}

int WalkUnit(UnitRecord* u) {
  DuelHookUnit(u);
  return 0;
}

// Every deployed fighter through the duel's brain hook.
void WalkDeployedBrains(BrainVisitor hook) {
  // WalkUnit receives only the unit, so the visitor has to be set here before the walk starts. It
  // is cleared afterwards, so no hook stays set outside the walk.
  SetDuelBrainHook(hook);
  ForEachUnitWithMembers(WalkUnit);
  SetDuelBrainHook(nullptr);
}

// Rounds up, so a fighter with any life left never reads as 0: 1 gives 1, 16 gives 1 and 17 gives
// 2.
int RoundedLife(const CharacterRecord* c) { return c ? (c->life + 15) / 16 : 0; }
float Height(const CharacterRecord* c) { return c ? c->root.translation[1] : 0; }
float Facing(const CharacterRecord* c) { return c ? c->root.rotation[1] : 0; }

void Place(CharacterBrain* b, float x, float z, float facing) {
  const float at[2] = {x, z};
  PlaceBrainOnGround(b, at);
  CharacterRecord* c = CharOf(b);
  if (!c) return;
  c->root.rotation[1] = facing;
  ClearInput(c);
}

// Sets lifeBeforeChange along with life, so that the refill leaves no difference between the two.
void SetFullDuelLife(CharacterRecord* c) {
  c->lifeMax = kDuelLife;
  c->life = c->lifeBeforeChange = kDuelLife * 16;
}

// The enemy side is the player's side with its lowest bit flipped: 0 becomes 1 and 1 becomes 0.
UnitRecord* OpponentUnitRecord(int player, int unit) {
  return GetUnitRecord(GetPlayerSide(player) ^ 1, unit);
}

int DuelPlayer() { return GetDuelRecord().player; }

}  // namespace

void ResetDuelCore() { g_core = DuelCore{}; }
const DuelCore& GetDuelCore() { return g_core; }

void SetDuellistStatesForTests(int playerState, int opponentState) {
  g_core.playerState = playerState;
  g_core.opponentState = opponentState;
}

// The saving must come first: hiding the fighters and setting the two up again overwrite what
// DuelEnd needs. Either duellist may be missing, and the other is still set up.
void DuelBegin(int player, int opponentUnit) {
  UnitRecord* unit = OpponentUnitRecord(player, opponentUnit);
  g_core.player = GetPlayerBrain(player);
  g_core.opponent = unit ? GetUnitLeaderBrain(unit) : nullptr;
  if (g_core.player) g_core.playerCopy = *g_core.player;
  if (g_core.opponent) g_core.opponentCopy = *g_core.opponent;
  if (const CharacterRecord* c = CharOf(g_core.player)) {
    g_core.savedLifeMax = c->lifeMax;
    // Life is saved in whole points but valdo below in raw sixteenths, and DuelEnd converts only
    // the life back.
    g_core.savedLife = RoundedLife(c);
    g_core.savedValdoMax = c->valdoMax;
    g_core.savedValdo = c->valdo;
    g_core.savedHeight = Height(c);
    g_core.savedFacing = Facing(c);
  }
  if (const CharacterRecord* c = CharOf(g_core.opponent)) {
    g_core.savedOpponentLife = RoundedLife(c);
    g_core.savedOpponentHeight = Height(c);
    g_core.savedOpponentFacing = Facing(c);
  }

  WalkDeployedBrains(DuelHideBrain);

  float x = 0, z = 0;
  GetDuelArenaPosition(&x, &z);
  const int level = GetCombinedBattleLevel();
  if (g_core.player) {
    SetUpCharacterForBrain(g_core.player, false);
    // The player stands 300 before the arena point on z and the opponent 300 beyond it, so they
    // start 600 apart with facings half a turn from each other.
    Place(g_core.player, x, z - kDuelArenaSpacing, 0);
    SetBrainTarget(g_core.player, g_core.opponent);
    if (CharacterRecord* c = CharOf(g_core.player)) {
      SetFullDuelLife(c);
      c->valdo = 0;
      const int officer = GetPlayerOfficerId(player);
      // The battle level works against the player here and for the opponent below. At level 10 the
      // player's first value is the officer's stat plus 6, while the opponent gets its placement
      // attack plus 50, and 8 more for each step of difficulty.
      SetCharacterAttackDefence(GetBrainCharacterIndex(g_core.player),
                                GetVersusOfficerStat3(officer) - level + 16,
                                GetVersusOfficerStat4(officer), false);
    }
  }
  if (g_core.opponent) {
    SetUpCharacterForBrain(g_core.opponent, false);
    Place(g_core.opponent, x, z + kDuelArenaSpacing, std::numbers::pi_v<float>);
    SetBrainTarget(g_core.opponent, g_core.player);
    if (CharacterRecord* c = CharOf(g_core.opponent)) {
      SetFullDuelLife(c);
      // The opponent starts with its valdo filled, up to 200 points, while the player starts at 0.
      // A valdoMax of 150 gives 2400 and one of 300 gives 3200.
      c->valdo = static_cast<std::int16_t>(std::min<int>(c->valdoMax, kDuelLife) * 16);
      SetCharacterAttackDefence(
          GetBrainCharacterIndex(g_core.opponent),
          GetPlacementAttack(unit->side, unit->index) + GetBattleDifficulty() * 8 + level + 40,
          GetPlacementDefence(unit->side, unit->index), false);
    }
    const int power = GetUnitPower(unit);
    if (power > 0) ApplyPowerFromPlayer(g_core.opponent, power, player);
  }
  g_core.playerState = g_core.opponentState = kDuellistFighting;
  g_core.fightRunning = false;
}

// Puts the brains back first, then releases the duel's character slots, then restores the deployed
// fighters. The life, valdo and facing values are written after that walk, onto the characters the
// brains have by then.
void DuelEnd() {
  CharacterBrain* player = g_core.player;
  CharacterBrain* opponent = g_core.opponent;
  if (player) {
    *player = g_core.playerCopy;
    PlaceBrainAtHeight(player, player->position, g_core.savedHeight - kRestoreLift);
  }
  if (opponent) *opponent = g_core.opponentCopy;
  // A duellist already removed has no slot left to release.
  if (player && g_core.playerState != kDuellistRemoved)
    FreeCharacterSlot(GetBrainCharacterIndex(player));
  if (opponent && g_core.opponentState != kDuellistRemoved)
    FreeCharacterSlot(GetBrainCharacterIndex(opponent));

  WalkDeployedBrains(DuelRestoreBrain);

  if (opponent) {
    PlaceBrainAtHeight(opponent, opponent->position, g_core.savedOpponentHeight - kRestoreLift);
    if (CharacterRecord* c = CharOf(opponent)) {
      c->root.rotation[1] = g_core.savedOpponentFacing;
      ClearInput(c);
      // The saved life is in whole points and was rounded up, so the round trip can add up to 15
      // sixteenths: 1000 is saved as 63 and comes back as 1008. The limit is the character's
      // current lifeMax, as the opponent's own maximum is not saved.
      c->life = c->lifeBeforeChange =
          static_cast<std::int16_t>(std::min<int>(g_core.savedOpponentLife, c->lifeMax) * 16);
    }
    if (UnitRecord* u = GetBrainUnit(opponent)) {
      SetCharacterAttackDefence(GetBrainCharacterIndex(opponent),
                                ComputeUnitAttack(u->side, u->index, 0),
                                ComputeUnitDefence(u->side, u->index, 0), true);
      const int power = GetUnitPower(u);
      if (power > 0) ApplyPowerToLeaderBrain(opponent, power);
    }
    // A beaten opponent does not return to the battle: it is restored like a surviving one and
    // then marked for release.
    if (g_core.opponentState != kDuellistFighting) SetBrainToRelease(opponent, true);
  }
  if (CharacterRecord* c = CharOf(player)) {
    c->root.rotation[1] = g_core.savedFacing;
    ClearInput(c);
    // The maximum is written before the life, which is clamped against it on the next line.
    c->lifeMax = static_cast<std::int16_t>(std::min(g_core.savedLifeMax, kRestoreCap));
    c->life = c->lifeBeforeChange =
        static_cast<std::int16_t>(std::min<int>(g_core.savedLife, c->lifeMax) * 16);
    c->valdoMax = static_cast<std::int16_t>(std::min(g_core.savedValdoMax, kRestoreCap));
    // savedValdo is already in sixteenths, so the maximum is multiplied to match; at the cap of
    // 400 that is 6400.
    c->valdo = static_cast<std::int16_t>(std::min(g_core.savedValdo, c->valdoMax * 16));
  }
  g_core.fightRunning = false;
  g_core.player = g_core.opponent = nullptr;
}

// Each duellist moves from fighting to down to removed, at most one state per call, and gives up
// its character slot only on the last change. The opponent also gets its decisions and character
// update here; the player's branch only follows position and defeat.
int DuelStep() {
  UpdatePlayerThreats();
  if (CharacterBrain* b = g_core.player) {
    if (g_core.playerState == kDuellistFighting) {
      RefreshBrainPosition(b);
      if (IsBrainDefeated(b)) g_core.playerState = kDuellistDown;
    } else if (g_core.playerState == kDuellistDown) {
      RefreshBrainPosition(b);
      if (IsBrainToRelease(b)) {
        FreeCharacterSlot(GetBrainCharacterIndex(b));
        g_core.playerState = kDuellistRemoved;
      }
    }
  }
  if (CharacterBrain* b = g_core.opponent) {
    const int i = GetBrainCharacterIndex(b);
    if (g_core.opponentState == kDuellistFighting) {
      if (IsBrainDefeated(b)) {
        ClearInput(CharOf(b));
        g_core.opponentState = kDuellistDown;
      } else if (g_core.fightRunning) {
        (g_core.thinkCounter == i % 8 ? DuelThinkStep : DuelActStep)(b);
        g_core.thinkCounter = (g_core.thinkCounter + 1) % 8;
      } else {
        // Before the fight starts and after it stops, the opponent's input is cleared every tick,
        // so it holds no earlier command while its character still updates.
        ClearInput(CharOf(b));
      }
      UpdateCharacter(i);
    } else if (g_core.opponentState == kDuellistDown) {
      if (IsBrainToRelease(b)) {
        FreeCharacterSlot(i);
        g_core.opponentState = kDuellistRemoved;
      } else {
        UpdateCharacter(i);
      }
    }
  }
  // A duellist down or removed (this tick or before) decides it.
  if (g_core.playerState != kDuellistFighting || g_core.opponentState != kDuellistFighting)
    return GetDuelOutcome();
  return kDuelUndecided;
}

// Both standing or both fallen is a draw, which is how a fight stopped with both still up is
// scored. Wins and draws are moved up by 2 for player 1, giving 0 and 1 or 2 and 3; a loss gives 4
// or 5. A state outside the three known ones gives kDuelUndecided.
int GetDuelOutcome() {
  const int p = DuelPlayer() == 1 ? 2 : 0;
  const bool playerUp = g_core.playerState == kDuellistFighting;
  const bool opponentUp = g_core.opponentState == kDuellistFighting;
  const auto known = [](int s) { return s >= kDuellistFighting && s <= kDuellistRemoved; };
  if (!known(g_core.playerState) || !known(g_core.opponentState)) return kDuelUndecided;
  if (playerUp) return opponentUp ? 1 + p : 0 + p;
  if (!opponentUp) return 1 + p;
  return p == 0 ? 4 : 5;
}

// Only lets the opponent think and act; DuelStep checks for defeat whether or not this flag is
// set.
void StartDuelFight() { g_core.fightRunning = true; }
int StopDuelFight() {
  g_core.fightRunning = false;
  return GetDuelOutcome();
}

int GetDuelPlayerLife() {
  const CharacterRecord* c = CharOf(g_core.player);
  return RoundedLife(c);
}
int GetDuelOpponentLife() {
  const CharacterRecord* c = CharOf(g_core.opponent);
  return RoundedLife(c);
}
int GetDuelPlayerValdo() {
  const CharacterRecord* c = CharOf(g_core.player);
  // Rounds down, unlike life: 15 sixteenths read as 0, and the gauge reads full only when the last
  // point is complete.
  return c ? c->valdo / 16 : 0;
}
int GetDuelOpponentValdo() {
  const CharacterRecord* c = CharOf(g_core.opponent);
  return c ? c->valdo / 16 : 0;
}
int GetDuelPlayerUnitType() { return g_core.player ? GetBrainUnitType(g_core.player) : 0; }
int GetDuelOpponentUnitType() { return g_core.opponent ? GetBrainUnitType(g_core.opponent) : 0; }
