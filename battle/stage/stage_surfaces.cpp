/*
 * Keeps the animation state of the four surfaces in one static table and advances it tick by tick.
 * InitAnimatedSurfaces must fill the table first, because the tick skips rows without a surface
 * bit. Drawing then sets a flag that the next tick uses and clears, so the offsets of an undrawn
 * surface stand still.
 */
#include "battle/stage/stage_surfaces.h"

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/math3d.h"
#include "core/random_numbers.h"

namespace {

StageSurfaceRow g_slots[kStageSurfaceSlots];

// A draw of 0 has no finite reciprocal; the wave then starts at phase 0.
float PhaseFromDraw() {
  const int draw = GameRand();
  return draw ? 1.0f / static_cast<float>(draw) : 0.0f;
}

// Brings a phase into (-pi, pi]; an infinite or NaN phase restarts at 0.
float WrapPhase(float a) {
  if (!std::isfinite(a)) return 0.0f;
  a = std::remainder(a, 2.0f * kPi);
  return a <= -kPi ? a + 2.0f * kPi : a;
}

// Takes off a single unit, so 1.25 becomes 0.25 but 2.5 only 1.5.
float WrapOffset(float v) {
  if (v >= 1.0f) return v - 1.0f;
  if (v <= -1.0f) return v + 1.0f;
  return v;
}

const StageSurfaceRow* SurfaceSource(std::uint32_t surface) { return GetStageSurfaceRow(surface); }
// The initialiser runs at program start-up and registers the lookup as a side effect.
[[maybe_unused]] const bool g_sourceSet = (SetStageSurfaceSource(SurfaceSource), true);

}  // namespace

void InitAnimatedSurfaces(const std::uint8_t* records, std::uint32_t mask) {
  const std::uint8_t* next = records;
  for (int i = 0; i < kStageSurfaceSlots; ++i) {
    StageSurfaceRow& s = g_slots[i];
    s = StageSurfaceRow{};
    s.recordValue = 1.0f;
    s.speedU = s.speedV = 0.001f;
    // An absent slot uses up no record: with mask 5, slot 0 reads the first 12 bytes and slot 2
    // the next 12.
    if (!(mask >> i & 1u)) continue;
    s.flags = 1u << i;
    if (next) {
      s.speedU = ReadLeF32(next);
      s.speedV = ReadLeF32(next + 4);
      s.recordValue = ReadLeF32(next + 8);
      next += 12;
    }
    if (mask & 8u) {
      s.phaseU = PhaseFromDraw();
      s.phaseV = PhaseFromDraw();
      s.amplitude = 0.1f;
    }
  }
}

float MarkSurfaceDrawn(std::uint32_t surface) {
  StageSurfaceRow* s = GetStageSurfaceRow(surface);
  if (!s) return 0.0f;
  s->flags |= kSurfaceDrawn;
  return s->level;
}

void RaiseWaterSurface(int immediate) {
  for (StageSurfaceRow& s : g_slots) {
    if (!(s.flags & 4u)) continue;
    if (immediate == 1) {
      s.level = kSurfaceRaisedLevel;
    } else {
      s.level = 0.0f;
      s.flags |= kSurfaceRising;
      s.riseTicks = kSurfaceRiseTicks;
    }
    return;
  }
}

void UpdateStageSurfaces() {
  for (int i = 0; i < kStageSurfaceSlots; ++i) {
    StageSurfaceRow& s = g_slots[i];
    if (!(s.flags & 0xFu)) continue;
    // Rising does not wait for the surface to be drawn. 320 ticks of 0.1875 add up to 60, the
    // level an immediate raise sets.
    if (s.flags & kSurfaceRising) {
      --s.riseTicks;
      s.level += kSurfaceRiseStep;
      if (s.riseTicks < 1) s.flags &= ~kSurfaceRising;
    }
    if (!(s.flags & kSurfaceDrawn)) continue;
    if (i < 3) {
      s.uOffset += s.speedU;
      s.vOffset += s.speedV;
    } else {
      s.phaseU = WrapPhase(s.phaseU + s.speedU);
      s.phaseV = WrapPhase(s.phaseV + s.speedV);
      s.uOffset = std::cos(s.phaseU) * s.amplitude;
      s.vOffset = std::cos(s.phaseV) * s.amplitude;
    }
    if (s.speedU != 0.0f) s.uOffset = WrapOffset(s.uOffset);
    if (s.speedV != 0.0f) s.vOffset = WrapOffset(s.vOffset);
    s.flags &= ~kSurfaceDrawn;
  }
}

StageSurfaceRow* GetStageSurfaceRow(std::uint32_t surface) {
  return surface >= 1 && surface <= kStageSurfaceSlots ? &g_slots[surface - 1] : nullptr;
}
