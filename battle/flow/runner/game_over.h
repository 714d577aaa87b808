// The game-over screen after a lost battle: one full-screen picture faded in with its jingle,
// held until the jingle ends (276 frames without sound) or the player leaves after the first
// 31 frames, then faded out.
#pragma once
#include <cstdint>

inline constexpr std::uint32_t kGameOverPictureFile = 26, kGameOverPictureFileHigh = 2240;
inline constexpr int kGameOverJingle = 34;
inline constexpr int kGameOverFadeFrames = 16;
inline constexpr int kGameOverFirstSkippableFrame = 31;
inline constexpr int kGameOverFramesWithoutSound = 276;

// Always 0. A picture that cannot be read or decoded leaves the screen black (one line on
// standard error); without room for its work area the screen is skipped.
int RunGameOver();

// What each frame showed, for the tests; null in the program.
struct GameOverFrameState {
  int phase;    // 0 fade in, 1 showing, 2 fade out
  int counter;  // frames shown so far in phase 1
  bool picture;
};
extern void (*g_GameOverFrameHook)(const GameOverFrameState& state);
// The sound readers the screen asks (the sound front end's by default); tests replace them.
extern bool (*g_GameOverSoundReady)();
extern int (*g_GameOverStreamStatus)();
