/*
 * Looks up a body shape's segment and base bone in two parallel tables, both indexed by selector
 * minus 2, so their rows must stay in the same order.
 */
#include "battle/state/hit_shapes.h"

namespace {
constexpr HitShape kBodyHitShapes[14] = {
    {{-14, -16, -21}, {64, 32, 32}},
    {{-14, -16, -21}, {64, 32, 32}},
    {{-4, -18, -8}, {66, 36, 16}},
    {{-4, -20, -14}, {64, 40, 28}},
    {{-29, -41, -83}, {102, 82, 166}},
    {{-5, -16, -25}, {35, 32, 50}},
    {{-320, 0, 0}, {320, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}},
};
constexpr int kBodyShapeBaseBones[14] = {18, 16, 6, 4, 10, 11, 6, 4, 2, 0, 0, 0, 4, 0};
}  // namespace

// Selector 8 reads row 6, a segment along x from -320 to 0.
const HitShape* GetBodyHitShape(int selector) {
  return selector >= 2 && selector <= 15 ? &kBodyHitShapes[selector - 2] : nullptr;
}
int GetBodyShapeBaseBone(int selector) {
  return selector >= 2 && selector <= 15 ? kBodyShapeBaseBones[selector - 2] : -1;
}
