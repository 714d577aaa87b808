// The view side of the battle stage's three passes (base, detail with its texture stages, and
// the two-sided pass drawn last): each sets the view's fog, the fixed states, the shaders for
// the target being drawn (the back buffer or a shadow target in its form) and the stage light
// colour of the view's light copy, hands over to the stage's list draws and clears the
// shaders.
#pragma once
#include <cstdint>

void DrawStageBaseForView(int view);
void DrawStageDetailForView(int view);
void DrawStageTwoSidedForView(int view);
