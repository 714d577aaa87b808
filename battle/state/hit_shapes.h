// The shapes an attack sweeps: a segment in the space of one bone of the attacker's skeleton,
// either the weapon's (from the slot's swing record) or one of the fixed body shapes (limbs).
#pragma once

// The segment from P to P + D in the space of one bone.
struct HitShape {
  float p[3];
  float d[3];
};
// The body shapes of selectors 2..15 and their base bones; shape slot k uses base + k, so one
// selector names a left/right pair of limbs. Null / -1 outside.
const HitShape* GetBodyHitShape(int selector);
int GetBodyShapeBaseBone(int selector);
