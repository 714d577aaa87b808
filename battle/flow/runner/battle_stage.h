// One battle from stage set-up to release: RunBattle sets the stage up behind the loading
// screen's thread, runs the battle loop and releases what the set-up made.
#pragma once
#include "core/math3d.h"

// 0: ended by its end sequence; 1: quit from the pause screen, or the stage could not be set
// up; 2 or 3: a versus or challenge pause choice.
int RunBattle();
// 0 when the stage is ready, 1 when the batched file reads failed (everything released, the
// loading screen stopped).
int InitBattleStage();
void ReleaseBattleStage();

// The shadow filter's nine texel-offset vectors for a w x h colour target, in this order:
// 0 the centre (0.5/w, 0.5/h, 0, 0); 1..4 the diagonal neighbours (-1/w, -1/h), (1/w, -1/h),
// (-1/w, 1/h), (1/w, 1/h) in x and y; 5 the horizontal pair (-1/w, 0, 1/w, 0); 6 the vertical
// pair (0, -1/h, 0, 1/h); 7 the texel (1/w, 1/h, 0, 0); 8 the size (w, h, 0, 0).
inline constexpr int kShadowFilterVectors = 9;
extern Vec4 g_ShadowFilterOffsets[kShadowFilterVectors];
void FillShadowFilterOffsets(float width, float height);
// Where each player view's shadow camera aims; cleared at set-up.
extern Vec4 g_ShadowCameraAim[2];
