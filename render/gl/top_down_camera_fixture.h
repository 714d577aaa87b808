// Camera 0 of the render display tests looks straight down: world x to the right, world z up
// the screen, 100 units to 32 pixels of a 64-pixel frame unless unitsToClip says otherwise.
// depthPerHeight > 0 makes higher points (smaller y) lie nearer; 0 leaves the height out of the
// depth.
#pragma once
#include "render/cameras.h"

namespace render_gl_testing {

inline void LookStraightDownWithCamera0(float depthPerHeight, float unitsToClip = 0.01f) {
  ViewTransform& v = g_Cameras[0].view;
  v.view = MatrixIdentity();
  v.viewProjection = Mat4{};
  v.viewProjection.m[0][0] = unitsToClip;
  v.viewProjection.m[2][1] = unitsToClip;
  v.viewProjection.m[1][2] = depthPerHeight;
  v.viewProjection.m[3][2] = 0.5f;
  v.viewProjection.m[3][3] = 1.0f;
}

}  // namespace render_gl_testing
