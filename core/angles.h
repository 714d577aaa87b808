// Angle wraps onto one turn about zero. Each keeps its own end of the half turn: callers that
// mean different ends are not interchangeable.
#pragma once
#include <cmath>

#include "core/math3d.h"

// An angle into (-pi, pi]; a non-finite one gives 0.
inline float WrapToHalfTurn(float a) {
  if (!std::isfinite(a)) return 0.0f;
  a = std::fmod(a, 2 * kPi);
  if (a > kPi) a -= 2 * kPi;
  if (a <= -kPi) a += 2 * kPi;
  return a;
}

// An angle into [-pi, pi), by shifting half a turn and back (pi itself gives -pi); a non-finite
// one stays non-finite.
inline float WrapToHalfTurnClosedBelow(float a) {
  a = std::fmod(a + kPi, 2 * kPi);
  if (a < 0) a += 2 * kPi;
  return a - kPi;
}

// An angle into [-half, half] by whole steps of 2 x half, one at a time as the game does (an
// angle on an end stays there). Far-out values come near through fmod first so that none loops
// for long (far enough out a step no longer moves a float at all); a non-finite one stays as it is.
inline float StepIntoHalfRange(float a, float half) {
  const float step = 2 * half;
  if (!std::isfinite(a)) return a;
  if (std::fabs(a) > 64 * step) a = std::fmod(a, step);
  while (a > half) a -= step;
  while (a < -half) a += step;
  return a;
}
