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

// The shadow filter's nine texel offsets for a w x h colour target, the 3 x 3 grid the shadow
// pixel shader reads row by row: (-1/w, -1/h), (0, -1/h), (1/w, -1/h), then the middle row
// (-1/w, 0), (0, 0), (1/w, 0), then the row at +1/h; and the target size (w, h, 0, 0) for the
// bilinear weights of the taps.
inline constexpr int kShadowFilterVectors = 9;
extern Vec4 g_ShadowFilterOffsets[kShadowFilterVectors];
extern Vec4 g_ShadowFilterSize;
void FillShadowFilterOffsets(float width, float height);
// Where each player view's shadow camera aims; cleared at set-up.
extern Vec4 g_ShadowCameraAim[2];
