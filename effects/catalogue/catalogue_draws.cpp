/*
 * Scales the shared random sequence into angles, speeds and directions; a and b are locals because
 * two components must use the same draw.
 */
#include "effects/catalogue/catalogue_draws.h"

#include <cmath>

#include "core/random_numbers.h"
#include "effects/core/effect_spawners.h"

float CatalogueHalfTurn() { return static_cast<float>(GameRand()) * 0.00009587673f; }

float CatalogueSpeed(float k) {
  const float f = EffectRandFraction();
  // With k = 10, f = 0.2 gives 7 and f = 0.8 gives 8.
  return (f < 0.5f ? f + 0.5f : f) * k;
}

Vec4 CatalogueSprayDirection() {
  const float a = EffectRandTurn();
  const float b = EffectRandTurn();
  const float c = CatalogueHalfTurn();
  return {std::cos(a) * std::cos(b), std::sin(-c), std::cos(a) * std::sin(b), 0};
}

Vec4 CatalogueRingPoint(const Vec4& p, float r, float e) {
  return {p.x + r * std::cos(e), p.y, p.z + r * std::sin(e), p.w};
}
