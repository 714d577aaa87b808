// Device-state preparation of the battle stage's passes: the material of a terrain strip,
// the states before stage parts, mesh records and animated surfaces are drawn, and the alpha
// test of the stage's texture test words.
#pragma once
#include <cstdint>

// Binds the stage texture of a material (the stage texture list holds one per material) with
// wrapped coordinates; an index past the list unbinds nothing and binds nothing.
void SelectStageMaterial(std::uint32_t material);
// Alpha test at the stage reference before parts are drawn.
void BeginPartDraw();
// Forgets the bound stage texture; the device's default culling (counter-clockwise faces: the
// terrain, seen from above, winds clockwise; the view overlays drawn before leave clockwise
// culling behind), standard alpha blending, no lighting, fog on, the stage's modulate stage 0
// and no second stage, the stage's light colour of the view (as the stage shader pass takes it)
// for the placed and unlit shaders' colour, the view's fog constants.
void ResetMeshDrawState(int view);
// The scrolling-surface preset of the view.
void ApplySurfaceStates(int view);
// Alpha test, function and reference of a texture test word (0x5000f, 0x51003), read as the
// packet executor reads a TEST value but applied every time: the stage passes change these
// states behind the executor's back.
void ApplyStageTestWord(std::uint32_t word);
