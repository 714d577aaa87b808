// The battle loop: whole 60 Hz logic ticks as the battle timer reports them, each of the kind
// the battle flags choose (normal, event scene, duel, Valdo freeze), then one rendered frame;
// the pause request, the demo timeout and the quit steps.
#pragma once
#include <cstdint>

#include "battle/state/battle_session.h"
#include "core/tick_timer.h"

// While any of these is set a pause press is ignored (a running duel is not among them).
inline constexpr std::uint32_t kFlagNoPause =
    BATTLE_EVENT_FADE_WAIT | BATTLE_EVENT_SCENE | BATTLE_DEMO | BATTLE_ENDING |
    BATTLE_END_FADE_DONE | BATTLE_DUEL_STARTING | BATTLE_DUEL_ENDING | BATTLE_END_PROCESSING;
static_assert(kFlagNoPause == 0x4A7C);
// The stage music track that means none.
// Frames without a press after which a demo battle ends, and its fade.
inline constexpr int kDemoIdleFrames = 2700, kDemoEndFadeFrames = 24;
// Ticks of the Valdo freezes.
inline constexpr int kValdoFinishTicks = 126, kValdoBurstTicks = 20, kJointInviteTicks = 125,
                     kJointAttackTick = 105;

// Ticks spent in the current Valdo freeze state.
extern int g_ValdoTickCount;
// 1 during a Valdo freeze tick: the end of frame keeps the frame parity.
extern std::uint8_t g_ValdoFreezeFrame;
// Set while the pause screen runs: the end of frame's 60 Hz wait applies inside the loop.
extern std::uint8_t g_BattlePauseActive;

// 0: ended by its end sequence; 1: quit from the pause screen; 2 or 3: a versus or challenge
// pause choice.
int RunBattleLoop();

void UpdateBattleTick();
void UpdateEventSceneTick();
void UpdateDuelBattleTick();
void UpdateValdoTick();
void UpdateDemoTimeout();
// The Valdo freeze handlers with the state's tick count c; true when the state ended.
bool UpdateValdoFinishPause(int c);
bool UpdateValdoBurst(int c);

// The battle tick timer: its whole ticks since the last update (several when the timing
// setting is 0, else at most one), its restart, and its pause while the window is minimised,
// inactive or asking to close (a paused interval never becomes ticks). The application starts
// it once.
int UpdateBattleTickTimer();
void RestartBattleTickTimer();
void PauseBattleTickTimer(bool paused);
void InitBattleTickTimer();
const TickTimer& GetBattleTickTimer();

// Set by RunBattle while its loop runs: Esc asks to close the window, the end of frame leaves
// the 60 Hz wait to the loop's timer, and the application's release releases the stage.
bool IsBattleLoopActive();
void SetBattleLoopActive(bool active);
