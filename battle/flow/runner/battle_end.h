// The battle's closing and presentation steps: the end sequence (result music, result poses,
// the result banner), and the dispatch of one battle frame's render passes with the shadow
// fade of a view.
#pragma once
#include <cstdint>

inline constexpr int kResultVictoryTrack = 31, kResultDefeatTrack = 32, kResultDrawTrack = 33;
inline constexpr int kResultVictoryPose = 128, kResultOtherPose = 132, kNoResultPose = 511;
// Ticks a looping result track plays before the banner may finish.
inline constexpr int kResultLoopWait = 600;

// The result track chosen by the end sequence; 42 until chosen.
extern int g_ResultBgmTrack;

// What the sequence keeps between its steps: the music stream's last status, whether the
// poses are placed, and the ticks a looping result track has played since.
struct BattleEndSequenceState {
  int streamStatus = 0;
  bool posesPlaced = false;
  int loopWait = 0;
};

// The loop's start: no track chosen, no stream status read, no poses placed, no ticks waited.
void ResetBattleEndSequence();
const BattleEndSequenceState& GetBattleEndSequenceState();
// One step per normal or duel tick, while the battle is decided (0x20) and not a demo.
void RunBattleEndSequence();
bool AreResultPosesPlaced();
int ChooseResultMusic();
int ChooseResultPose(int player);

// One battle frame: the views the flags choose, the camera shot's inset, the screen copy and
// the 2D layer.
void RenderBattleFrame(int lastTick);
// The shadow strength of a view's area kind (1.0, 0.8, 0.6 or 0.4).
float ShadowStrengthOfArea(int areaKind);
// The fade's near and far depths for a strength.
struct ShadowFadeRange {
  float nearDepth, farDepth;
};
ShadowFadeRange ShadowFadeRangeOf(float strength);
// Sets vertex-shader constant 25 from the view's area; false for views above 2.
bool SetShadowFadeConstant(int view);
