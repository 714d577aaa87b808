// A character slot filled from its unit type, and the model type tables it plays from.
#pragma once

#include "core/math3d.h"

// Fills slot i as a fresh character of unit-type row `row` standing at p (ground probed 30
// above p): model type tables, idle variant, a random start frame among 0, 8, .., 32.
void SpawnCharacter(int i, int row, const Vec4& p);
// Gives the character model type m's tables: the horse, the elephant, an event model (66 + n)
// or the roster's record (with a random idle variant); root motion is settled first.
void AssignUnitModelType(int i, int modelType);
