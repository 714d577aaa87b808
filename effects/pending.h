// Stand-ins for the effects the catalogue does not have yet.
#pragma once
#include "core/math3d.h"

// The effect of action 111 at a world point: noted "SpawnAction111Effect <x> <y> <z>" (whole
// units).
void SpawnAction111Effect(const Vec4& point);
