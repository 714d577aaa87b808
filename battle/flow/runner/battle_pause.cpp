#include "battle/flow/runner/battle_pause.h"

#include "audio/bgm_requests.h"
#include "audio/sound_emitters.h"
#include "audio/sound_front_end.h"
#include "battle/combat/objects/stage_objects.h"
#include "battle/flow/hud/battle_hud.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/flow/runner/battle_view_state.h"
#include "battle/units/battle_din.h"
#include "battle/units/player_control.h"
#include "battle/units/player_records.h"
#include "core/app_view.h"
#include "core/input_devices.h"
#include "render/character_models.h"
#include "save/save_options.h"
#include "screens/pause_screen.h"
#include "screens/pre_battle_screen.h"

namespace {

constexpr int kVersusKind = 6, kChallengeKind = 7;
constexpr std::uint32_t kPlayer1Pause = 0x10, kPlayer2Pause = 0x100000;

int g_pausingPlayer;

// A call the tests took answers what they set for its name.
template <class F>
int Ask(const char* name, int a, F f) {
  return TapBattleRunnerCall(name, a) ? TappedCallAnswer(name) : f();
}

// The duel's frozen frame blinks until the pausing player presses pause again; one more frame
// follows the press.
void RunDuelPause(int player) {
  // The frozen frame draws alike in both packet buffers.
  CallUnlessTapped("CopyFrozenFrameMatrices", [] {
    CopySlotMatricesToOtherParity();
    CopyStageObjectMatricesToOtherParity();
  });
  for (bool pressed = false;;) {
    CallUnlessTapped("StepPauseBlink", [] { StepPauseBlink(); });
    RenderBattleFrame(0);
    CallUnlessTapped("FlipFrame", [] { FlipAppFrame(); });
    if (pressed) return;
    pressed = player == 0 ? (g_InputPressed & kPlayer1Pause) && (g_BattleFlags & BATTLE_PAUSE_P1)
                          : (g_InputPressed & kPlayer2Pause) && (g_BattleFlags & BATTLE_PAUSE_P2);
  }
}

int RunPauseMenu(int player) {
  int result = 0;
  CallUnlessTapped("SaveBattleViewState", 1, [] { SaveBattleViewState(1); });
  const int kind = GetBattleModeKind();
  if (kind == kVersusKind || kind == kChallengeKind) {
    const int r =
        Ask("RunVersusPauseScreen", player, [player] { return RunVersusPauseScreen(player); });
    if (r == 1 || r == 4) {
      g_BattleFlags |= BATTLE_QUIT;
      result = 1;
    } else if (r == 2 || r == 3) {
      result = r;
    }
  } else {
    g_pausingPlayer = player;
    const int r = Ask("RunPreBattleScreen", 1, [] { return RunPreBattleScreen(1); });
    if (r == 1 || r == 6) {
      g_BattleFlags |= BATTLE_QUIT;
      result = 1;
    }
  }
  CallUnlessTapped("SaveBattleViewState", 0, [] { SaveBattleViewState(0); });
  CallUnlessTapped("RestorePlayerViews", [] { RestorePlayerViews(); });
  return result;
}

}  // namespace

int GetPausingPlayer() { return g_pausingPlayer; }

int RunBattlePause() {
  g_BattlePauseActive = 1;
  CallUnlessTapped("RestartFrameLimiter", [] { RestartAppBattleTimer(); });
  CallUnlessTapped("StopBattleDin", [] { StopBattleDin(); });
  CallUnlessTapped("StopPlayerAreaAmbient", 0, [] { StopPlayerAreaAmbient(0); });
  if (g_BattleFlags & BATTLE_SPLIT_SCREEN)
    CallUnlessTapped("StopPlayerAreaAmbient", 1, [] { StopPlayerAreaAmbient(1); });
  const int savedVolume = GetBgmVolume() & kBgmVolumeMax;
  const int quiet = GetBgmVolumeScaled(1) / 2;
  CallUnlessTapped("RequestBgmVolume", quiet, [quiet] { RequestBgmVolume(quiet); });
  CallUnlessTapped("StopAllSoundEffects", [] { StopAllSoundEffects(); });

  const int player = (g_BattleFlags & BATTLE_PAUSE_P1) ? 0 : 1;
  int result = 0;
  if (g_BattleFlags & BATTLE_DUEL_MASK)
    RunDuelPause(player);
  else
    result = RunPauseMenu(player);

  if (result == 0) {
    CallUnlessTapped("RestartValdoChargeSounds", [] { RestartValdoChargeSounds(); });
    CallUnlessTapped("RequestBgmVolume", savedVolume,
                     [savedVolume] { RequestBgmVolume(savedVolume); });
    CallUnlessTapped("StartBattleDin", [] { StartBattleDin(); });
  }
  g_BattleFlags &= ~BATTLE_PAUSE_MASK;
  g_BattlePauseActive = 0;
  return result;
}
