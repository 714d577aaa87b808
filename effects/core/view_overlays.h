// View overlays: behind every battle view, two full-screen bands of distant scenery from the
// stage's distant image (atlas cells 41 and 42) that scroll with the camera's yaw and pitch,
// and a sky band (cell 43). The area environment picks per view which scenery band shows;
// band 1 cross-fades over 128 ticks. Drawn first in each view's pass, at the far plane.
#pragma once
#include <cstdint>

#include "effects/core/effect_records.h"

inline constexpr int kViewOverlayViews = 8;

// Static sprites, one per view, outside the effect pools.
extern EffectObject g_ViewOverlayBand0[kViewOverlayViews];
extern EffectObject g_ViewOverlayBand1[kViewOverlayViews];
extern EffectObject g_ViewOverlaySky[kViewOverlayViews];

// Battle start, after the stage's distant image is loaded: the 24 sprites, every view kind 0.
void InitViewOverlays();
// Sprites, kinds and the wobble cleared (a clean start).
void ResetViewOverlays();
void SetViewOverlayKind(int view, int kind);
int GetViewOverlayKind(int view);
// Per battle tick: the band fades, then the wobble drifts by a fresh random step.
void UpdateViewOverlays();
void StepOverlayFade(EffectObject* sprite);
void DrawViewOverlays(int view);
void PlaceOverlayBand(EffectObject* sprite);
void PlaceOverlaySky(EffectObject* sprite);
float GetViewOverlayWobble();
void SetViewOverlayWobble(float angle);
