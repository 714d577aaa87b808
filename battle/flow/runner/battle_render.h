// The render passes of one battle frame: a view with its shadow map, the camera shot's inset,
// the copy of the frame for the screen-copy effects and the 2D layer over it all.
#pragma once
#include "core/math3d.h"

// One view: the shadow map first when shadows are on, then the stage, the units, the effects,
// the world HUD and the screen-copy pass, between BeginScene and EndScene.
void RenderBattleView(int view, int lastTick);
// Camera 3's view, clipped to the shot's box while it opens and closes.
void RenderCameraShotInset();
// The HUD, banners and labels of the battle's state, then the screen fade.
void RenderBattle2D();
// The frame into the screen-copy surface, when that surface exists.
void CopyBattleFrameToScreenCopy();

// The shadow map of views 0 to 2 from camera 6 (player 1) or 7 (view 2, player 2).
void RenderShadowMapForView(int view);
// The shadow camera moves only once its character is this far (x or z) from the last aim.
inline constexpr float kShadowReaimDistance = 10.0f;
// Re-aims the shadow camera of `view` at `position` when it moved beyond the re-aim distance
// from the view's last aim point; true when it did.
bool ReaimShadowCamera(int view, const Vec4& position);
