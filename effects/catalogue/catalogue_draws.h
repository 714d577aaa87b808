// Random quantities and placements shared by the catalogue families, on top of those of the
// spawner conventions (effect_spawners.h). Each draws from the battle's one sequence.
#pragma once
#include "core/math3d.h"

// rand x pi / 32767, 0..pi (the catalogue's upward half turn).
float CatalogueHalfTurn();
// s(k): one fraction f, then (f < 0.5 ? f + 0.5 : f) x k, in [k / 2, k).
float CatalogueSpeed(float k);
// (cos a cos b, sin(-c), cos a sin b), a and b turns, c a half turn: never downward, not
// normalised.
Vec4 CatalogueSprayDirection();
// p moved by (r cos e, 0, r sin e).
Vec4 CatalogueRingPoint(const Vec4& p, float r, float e);
