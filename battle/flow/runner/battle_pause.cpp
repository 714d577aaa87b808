/*
 * Holds the battle while it is paused and tells the loop how to go on: 0 to resume, 1 to quit, 2
 * or 3 for a versus or challenge choice. RunBattlePause lowers the sound, then either blinks the
 * frozen duel frame or runs a menu. The sound is brought back only on a resume, while the pause
 * bits are cleared in either case.
 */
#include "battle/flow/runner/battle_pause.h"

#include "audio/bgm_requests.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/state/battle_session.h"
#include "core/input_devices.h"
#include "save/save_options.h"

namespace {

constexpr int kVersusKind = 6, kChallengeKind = 7;
constexpr std::uint32_t kPlayer1Pause = 0x10, kPlayer2Pause = 0x100000;

// Set only on the way into the pre-battle screen; duel, versus and challenge pauses leave the
// earlier value.
int g_pausingPlayer;

BattleRunnerCalls& Calls() { return g_BattleRunnerCalls; }

// The duel's frozen frame blinks until the pausing player presses pause again; one more frame
// follows the press.
void RunDuelPause(int player) {
  // The frozen frame draws alike in both packet buffers.
  Calls().copySlotMatricesToOtherParity();
  Calls().copyStageObjectMatricesToOtherParity();
  for (bool pressed = false;;) {
    Calls().stepPauseBlink();
    RenderBattleFrame(0);
    Calls().flipAppFrame();
    if (pressed) return;
    // Needs the press and the same player's pause bit, so the other player cannot end the pause.
    pressed = player == 0 ? (g_InputPressed & kPlayer1Pause) && (g_BattleFlags & BATTLE_PAUSE_P1)
                          : (g_InputPressed & kPlayer2Pause) && (g_BattleFlags & BATTLE_PAUSE_P2);
  }
}

int RunPauseMenu(int player) {
  int result = 0;
  Calls().saveBattleViewState(1);
  const int kind = GetBattleModeKind();
  if (kind == kVersusKind || kind == kChallengeKind) {
    const int r = Calls().runVersusPauseScreen(player);
    // Codes 1 and 4 quit, 2 and 3 become the result, and others resume with 0.
    if (r == 1 || r == 4) {
      g_BattleFlags |= BATTLE_QUIT;
      result = 1;
    } else if (r == 2 || r == 3) {
      result = r;
    }
  } else {
    g_pausingPlayer = player;
    const int r = Calls().runPreBattleScreen(1);
    if (r == 1 || r == 6) {
      g_BattleFlags |= BATTLE_QUIT;
      result = 1;
    }
  }
  Calls().saveBattleViewState(0);
  Calls().restorePlayerViews();
  return result;
}

}  // namespace

int GetPausingPlayer() { return g_pausingPlayer; }

int RunBattlePause() {
  g_BattlePauseActive = 1;
  Calls().restartBattleTickTimer();
  Calls().stopBattleDin();
  Calls().stopPlayerAreaAmbient(0);
  if (g_BattleFlags & BATTLE_SPLIT_SCREEN) Calls().stopPlayerAreaAmbient(1);
  // Taken before the halved volume is requested, so that a resume can ask for the old one.
  const int savedVolume = GetBgmVolume() & kBgmVolumeMax;
  Calls().requestBgmVolume(GetBgmVolumeScaled(1) / 2);
  Calls().stopAllSoundEffects();

  // Player 1 takes the pause when both bits are set.
  const int player = (g_BattleFlags & BATTLE_PAUSE_P1) ? 0 : 1;
  int result = 0;
  if (g_BattleFlags & BATTLE_DUEL_MASK)
    RunDuelPause(player);
  else
    result = RunPauseMenu(player);

  if (result == 0) {
    Calls().restartValdoChargeSounds();
    Calls().requestBgmVolume(savedVolume);
    Calls().startBattleDin();
  }
  // Cleared only now because RunDuelPause still tests these bits.
  g_BattleFlags &= ~BATTLE_PAUSE_MASK;
  g_BattlePauseActive = 0;
  return result;
}
