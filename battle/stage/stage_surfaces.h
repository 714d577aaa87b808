// The stage's four animated surfaces (water and other moving textures): slots 0-3 hold
// surface numbers 1-4. Their texture offsets scroll (slots 0-2) or wave (slot 3) once per
// battle tick while they are being drawn, and surface 3 can rise when a gimmick raises the
// water. Main thread: the tick advances them, the stage passes mark them drawn.
#pragma once
#include <cstdint>

#include "core/draw/stage_data.h"

inline constexpr int kStageSurfaceSlots = 4;
inline constexpr std::uint32_t kSurfaceRising = 1u << 28;
inline constexpr std::uint32_t kSurfaceDrawn = 1u << 29;
inline constexpr std::int32_t kSurfaceRiseTicks = 320;
inline constexpr float kSurfaceRiseStep = 0.1875f;
inline constexpr float kSurfaceRaisedLevel = 60.0f;

// The records after the terrain's UV quads: one of 12 bytes (speed u, speed v, record value)
// per set bit 0-3 of the mask, in bit order. Bit 3 also gives every present surface a random
// drift (two draws of the game's generator per present slot).
void InitAnimatedSurfaces(const std::uint8_t* records, std::uint32_t mask);
// Slot n - 1 was drawn; its rise level.
float MarkSurfaceDrawn(std::uint32_t surface);
// Surface 3 rises: to 60.0 at once (immediate 1) or over 320 ticks.
void RaiseWaterSurface(int immediate);
// One battle tick of the surfaces (render/lights.h: the tick of surfaces and lights together).
void UpdateStageSurfaces();
// Slot of surface number n (1-4); null for any other number.
StageSurfaceRow* GetStageSurfaceRow(std::uint32_t surface);
