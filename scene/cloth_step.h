// The cloth step: follows the frame bone's motion, applies gravity, drag, wind and the frame's
// fictitious forces, springs and hinges, keeps the chains inextensible with a tridiagonal solve,
// collides particles and surface points, limits stretching, and resets the cloth with a
// pre-roll when the frame jumps or accelerates beyond limits.
//
// Threads: main thread only (the hooked model's update).
#pragma once
#include <cstdint>

struct ClothInstance;

// A pre-roll longer than this many steps (or with a step of 0 or less) runs none: its time and
// step come from scripts.
inline constexpr std::uint32_t kClothMaxPreRollSteps = 10000;

void UpdateCloth(ClothInstance* cloth);
void StepCloth(ClothInstance* cloth, float stepTime);        // solver kind 2
void StepClothSingle(ClothInstance* cloth, float stepTime);  // the pre-roll's integrator
void ResetClothWithPreRoll(ClothInstance* cloth);
// Steps a pre-roll of `time` seconds in steps of `step` runs (0 when refused).
std::uint32_t ClothPreRollSteps(float time, float step);
