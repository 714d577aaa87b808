// The view side of the battle stage's three passes (base, detail with its texture stages, and
// the two-sided pass drawn last): each sets the view's fog, the fixed states, the shaders for
// the target being drawn (the back buffer or a shadow target in its form) and the stage light
// colour of the view's light copy, hands over to the stage's list draws and clears the
// shaders. Also the stage loader's hooks: the current stage object section and the reset of
// the stage draw tables before a stage is built.
#pragma once
#include <cstdint>

// Forgets the current stage object section (and the stage objects' slots in it).
void ClearCurrentStageMesh();
// Section 12 of `bytes` bytes: its objects (u32 count at byte 8, 448-byte slots from byte 16)
// become the stage object array; returns the words of their occupancy bitmap. A section too
// short for its header or its count, or with more than 1024 objects, is refused: 0, and no
// section is current.
std::uint32_t SetCurrentStageMesh(std::uint8_t* section, std::uint32_t bytes);
std::uint8_t* GetCurrentStageMesh();
// The stage objects to their defaults, the stage-object groups, their pool and the four draw
// lists to empty.
void ResetStageDrawTables();

void DrawStageBaseForView(int view);
void DrawStageDetailForView(int view);
void DrawStageTwoSidedForView(int view);
