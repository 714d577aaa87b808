// The duel's record, its three phases and the scene's set-up and restore.
#include "battle/units/duel.h"

#include <cstdint>

#include "audio/sound_front_end.h"
#include "battle/combat/hits/field_items.h"
#include "battle/combat/hits/projectiles.h"
#include "battle/combat/hits/vehicle_slots.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/stage/collision_queries.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_hooks.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/battle_clock.h"
#include "battle/units/duel_hud.h"
#include "battle/units/player_control.h"
#include "effects/core/screen_fade.h"
#include "render/camera_controllers.h"
#include "render/cameras.h"
#include "render/unit_model_pool.h"
#include "render/views.h"

// When set, it is told of a start sound or gimmick trigger just before the real call, which still
// takes place.
void (*g_DuelCallHook)(const char* call, int value);

namespace {

// The single duel record behind every function here; one duel can be held at a time.
DuelRecord g_duel;

constexpr int kStartSound = 36;
constexpr int kWinScore = 200;
constexpr int kFadeTicks = 30;
constexpr std::uint32_t kSceneStartGimmicks = 0xFFFE;
constexpr std::uint32_t kSceneEndGimmicks = 0xFFFF;

// Offset that separates the players' results: player 0 wins with 0 and draws with 1, player 1 with
// 2 and 3.
int PlayerTerm() { return g_duel.player == 1 ? 2 : 0; }

// The exclusive or flips side 0 to 1 and back. The result can be null, which the callers check.
UnitRecord* OpponentUnit() {
  return GetUnitRecord(GetPlayerSide(g_duel.player) ^ 1, g_duel.opponentUnit);
}

void PlayStartSound() {
  if (g_DuelCallHook) g_DuelCallHook("PlayBank8Sound", kStartSound);
  PlayBank8Sound(kStartSound);
}
void TriggerGroup(std::uint32_t group) {
  if (g_DuelCallHook) g_DuelCallHook("TriggerGimmickGroup", static_cast<int>(group));
  TriggerGimmickGroup(group);
}

// The wipe back to the battle after a draw, or after a win without a cut-in.
void WipeBackToBattle() {
  StartScreenWipe(0, kFadeTicks, 0);
  RestoreStageBgm();
}

// Settles message and score first, then chooses between the plain wipe and a stage event. The
// reward is granted on both paths.
void FinishWonDuel(UnitRecord* u) {
  const int p = g_duel.player;
  PostDuelOutcomeMessage(p, g_duel.opponentUnit, 0);
  AddPlayerScoreTerm(p, kWinScore);
  const int officer = u ? GetPlacementLeaderUnitType(u->side, u->index) : -1;
  const bool commander = u && GetUnitLeaderClass(u) == 1;
  // The missing unit is tested first, so officer -1 never reaches the two lookups. A commander
  // passes whatever its id, others need a clamped id up to 41, and flag B rules out both.
  if (!u || (!commander && ClampOfficerIdForTables(officer) > 41) ||
      TestOfficerFlagB(officer)) {
    WipeBackToBattle();
  } else {
    const std::uint8_t* cell = GetUnitCoarseCellPtr(u);
    const std::uint8_t record[8] = {
        static_cast<std::uint8_t>(IsStageKeyOfficer(officer) ? 1 : 2),
        static_cast<std::uint8_t>(GetPlayerUnitIndex(p)),
        15,
        1,
        static_cast<std::uint8_t>(g_duel.opponentUnit),
        15,
        cell[0],
        cell[1]};
    RequestStageEvent(record, 0);
  }
  GrantDuelRewardItem(GetPlayerCharacter(p), g_duel.rewardItem);
}

}  // namespace

void ResetDuel() {
  // Clearing gives 0, which would read as a win by player 0 and as zero elapsed seconds, so the
  // fields below get explicit idle values.
  g_duel = DuelRecord{};
  g_duel.rewardItem = kNoDuelRewardItem;
  g_duel.resultState = kDuelResultNone;
  g_duel.elapsedSeconds = -1;
  ResetDuelCore();
  ResetDuelHud();
}

const DuelRecord& GetDuelRecord() { return g_duel; }

// Prepares the record without starting the scene; the arena position is left alone, so it may be
// set before or after this call.
void ArmDuel(int player, int unit, int flag) {
  g_duel.frameCounter = 0;
  g_duel.elapsedSeconds = -1;
  g_duel.fightTimer = kDuelFightTicks;
  // Anything other than 1 counts as player 0, which keeps the index within the two players.
  g_duel.player = player == 1 ? 1 : 0;
  g_duel.rewardItem = kNoDuelRewardItem;
  g_duel.opponentUnit = unit;
  g_duel.resultState = kDuelResultNone;
  g_duel.armFlag = flag;
}

int GetDuelPlayer() { return g_duel.player; }
int GetDuelOpponentUnit() { return g_duel.opponentUnit; }
void SetDuelArenaPosition(float x, float z) {
  g_duel.arenaX = x;
  g_duel.arenaZ = z;
}
void GetDuelArenaPosition(float* x, float* z) {
  *x = g_duel.arenaX;
  *z = g_duel.arenaZ;
}
// Rounds up, so 61 ticks left show as 2 seconds and 0 appears only when the timer is spent.
int GetDuelTimeSeconds() { return (g_duel.fightTimer + 59) / 60; }
int GetDuelResultState() { return g_duel.resultState; }
int GetDuelElapsedSeconds() { return g_duel.elapsedSeconds; }
int GetDuelFrameCounter() { return g_duel.frameCounter; }
int GetDuelRewardItem() { return g_duel.rewardItem; }

// Drives the duel through intro, fight and outro, chosen by the battle flags. Phase changes are
// queued in the set-next and clear-next masks, so the current tick finishes under its old phase.
// The frame counter restarts at each change.
void UpdateDuelTick() {
  // Counter 0 marks the first intro tick. The scene must stand before DuelStep runs on it.
  if ((g_BattleFlags & BATTLE_DUEL_STARTING) && g_duel.frameCounter == 0) StartDuelScene();
  int outcome = DuelStep();
  // Once the battle is ending, the counter and the phases stand still.
  if (g_BattleFlags & BATTLE_ENDING) return;
  // Holds the value before the increment, so the record's own counter is one higher for the rest
  // of the tick.
  const int counter = g_duel.frameCounter++;
  if (g_BattleFlags & BATTLE_DUEL_STARTING) {
    // Adding 1 makes the last intro tick reach exactly 100.
    SetDuelHudPercentage((counter + 1) * 100 / kDuelIntroTicks);
    PlayDuelCameraAnimation(0);
    if (counter + 1 == kDuelIntroTicks) {
      ShowDuelBanner(kDuelBannerStart);
      PlayStartSound();
      StartDuelFight();
      g_BattleFlagsClearNext |= BATTLE_DUEL_STARTING;
      g_BattleFlagsSetNext |= BATTLE_DUEL_RUNNING;
      // The queued flags must take effect before the next tick: counter 0 with the starting flag
      // still set would build the scene again.
      g_duel.frameCounter = 0;
      SetDuelHudPercentage(100);
    }
  } else if (g_BattleFlags & BATTLE_DUEL_ENDING) {
    if (counter == kDuelOutroFadeTick) StartScreenFade(1, kFadeTicks, 0);
    if (counter == kDuelOutroEndTick) EndDuelScene();
  } else if (g_BattleFlags & BATTLE_DUEL_RUNNING) {
    --g_duel.fightTimer;
    if (outcome == kDuelUndecided) {
      // The counter starts at 0, so this is the last tick of the time limit. StopDuelFight then
      // supplies the outcome that DuelStep did not.
      if (counter != kDuelFightTicks - 1) return;
      outcome = StopDuelFight();
    }
    const int p = PlayerTerm();
    if (outcome == 0 || outcome == 2) {
      g_duel.resultState = p;
      // Rounded up from ticks already counted: a win on tick 61 gives 120 / 60 = 2 seconds. A draw
      // leaves the value at -1.
      g_duel.elapsedSeconds = (g_duel.frameCounter + 59) / 60;
      ShowDuelBanner(kDuelBannerWin);
    } else if (outcome == 1 || outcome == 3) {
      g_duel.resultState = 1 + p;
      ShowDuelBanner(kDuelBannerDraw);
    } else {
      // A lost duel has no outro: the battle is decided and its end takes over.
      LoseDuel();
      return;
    }
    g_BattleFlagsClearNext |= BATTLE_DUEL_RUNNING;
    g_BattleFlagsSetNext |= BATTLE_DUEL_ENDING;
    PlayStartSound();
    // The outro's fade and end ticks are measured from here.
    g_duel.frameCounter = 0;
  }
}

// Clears the battle scene, puts the duel in its place and saves what EndDuelScene must bring back.
void StartDuelScene() {
  ReleaseAllUnitDrawRecords();
  ResetProjectilesForScene();
  DismountAllForScene();
  StashPlayersForDuel(g_duel.player);
  const UnitRecord* u = OpponentUnit();
  const CharacterBrain* leader = u ? GetUnitLeaderBrain(u) : nullptr;
  // Noted before the fight begins, since the grant happens after the duel and reads this stored
  // kind. Without a unit or leader there is no reward.
  g_duel.rewardItem =
      leader ? GetCarriedItemKind(GetBrainCharacterIndex(leader)) : kNoDuelRewardItem;
  DuelBegin(g_duel.player, g_duel.opponentUnit);
  ClearWorldMarkers();
  ResetDuelHudDisplay();
  TriggerGroup(kSceneStartGimmicks);
  // Each camera and fog state is saved before the anchor moves the view; EndDuelScene restores the
  // same set.
  for (int i = 0; i < kCameraCount; ++i) {
    PushCameraState(i);
    SaveViewFogState(i);
  }
  // The anchor sits one arena spacing towards lower z, and its height then comes from the ground
  // at that spot.
  Vec4 anchor{g_duel.arenaX, 0, g_duel.arenaZ - kDuelArenaSpacing, 1};
  anchor.y = GetGroundHeight(anchor);
  PlaceCameraAnchor(0, &anchor, 0);
}

void EndDuelScene() {
  UnitRecord* u = OpponentUnit();
  // A fourth result is dropped; the session prints its line.
  AddDuelResult(g_duel.resultState, u ? GetPlacementLeaderUnitType(u->side, u->index) : 0);
  // A duel armed with a non-zero flag does not use up the budget.
  if (!g_duel.armFlag) DecrementDuelBudget();
  g_BattleFlagsClearNext |= BATTLE_DUEL_MASK;
  // Undoes the set-up in reverse: the duel ends first, then the stashed players return, so that
  // the reward below goes to a restored character.
  DuelEnd();
  RestorePlayersAfterDuel();
  // Odd results are draws and even ones wins; with no result, neither follow-up runs.
  switch (g_duel.resultState) {
    case 1:
    case 3:
      PostDuelOutcomeMessage(g_duel.player, g_duel.opponentUnit, 1);
      WipeBackToBattle();
      break;
    case 0:
    case 2:
      FinishWonDuel(u);
      break;
    default:
      break;
  }
  TriggerGroup(kSceneEndGimmicks);
  for (int i = 0; i < kCameraCount; ++i) {
    PopCameraState(i);
    RestoreViewFogState(i);
  }
}

// Marks the duelling player as fallen and queues the end of the battle. UpdateDuelTick returns
// right after it, so no outro is queued.
void LoseDuel() {
  const int p = g_duel.player;
  // The commander check uses the player's side and unit and comes before the fallen mark is set.
  CheckGroupCommanderFall(GetPlayerSide(p), GetPlayerUnitIndex(p));
  (p == 1 ? SetPlayer2Fallen : SetPlayer1Fallen)();
  g_BattleFlagsSetNext |= BATTLE_ENDING;
  UpdateBattleHistoryNow();
  // The returned outcome is ignored because the loss is already decided.
  StopDuelFight();
}
