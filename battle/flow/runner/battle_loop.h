// The battle loop: whole 60 Hz logic ticks as the battle timer reports them, each of the kind
// the battle flags choose (normal, event scene, duel, Valdo freeze), then one rendered frame;
// the pause request, the demo timeout and the quit steps.
#pragma once
#include <cstdint>
#include <string>

#include "battle/flow/runner/battle_session.h"

// While any of these is set a pause press is ignored (a running duel is not among them).
inline constexpr std::uint32_t kFlagNoPause =
    BATTLE_EVENT_FADE_WAIT | BATTLE_EVENT_SCENE | BATTLE_DEMO | BATTLE_ENDING |
    BATTLE_END_FADE_DONE | BATTLE_DUEL_STARTING | BATTLE_DUEL_ENDING | BATTLE_END_PROCESSING;
static_assert(kFlagNoPause == 0x4A7C);
// The stage music track that means none.
inline constexpr int kNoStageBgmTrack = 42;
// Frames without a press after which a demo battle ends, and its fade.
inline constexpr int kDemoIdleFrames = 2700, kDemoEndFadeFrames = 24;
// Ticks of the Valdo freezes.
inline constexpr int kValdoFinishTicks = 126, kValdoBurstTicks = 20, kJointInviteTicks = 125,
                     kJointAttackTick = 105;

// The stage music track the loop requests when it starts (kNoStageBgmTrack: none), set by the
// session's start and resume and by the scenario's music action.
extern int g_StageBgmTrack;
void SetStageBgmTrack(int track);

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

// Tests take the loop's calls of other subsystems: the tap gets each call's name with its
// arguments ("DrawProjectiles 1 0", "UpdateAreaAmbientSound 0") and when it answers true the
// call is not made. Queries (the fade being done, a pressed control, the clock) are not taps.
using BattleRunnerTap = bool (*)(const std::string& call);
void SetBattleRunnerTap(BattleRunnerTap tap);
// What a call the tests took answers: StandInResult of its name (0 unless they set it).
int TappedCallAnswer(const char* name);
// True when the tap took the call.
bool TapBattleRunnerCall(const char* name);
bool TapBattleRunnerCall(const char* name, int a);
bool TapBattleRunnerCall(const char* name, int a, int b);
// Makes the call `f` unless the tap took it.
template <class F>
void CallUnlessTapped(const char* name, F f) {
  if (!TapBattleRunnerCall(name)) f();
}
template <class F>
void CallUnlessTapped(const char* name, int a, F f) {
  if (!TapBattleRunnerCall(name, a)) f();
}
template <class F>
void CallUnlessTapped(const char* name, int a, int b, F f) {
  if (!TapBattleRunnerCall(name, a, b)) f();
}
