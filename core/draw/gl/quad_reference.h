// What OpenGL should produce for a quad whose corners a reference computed: the corners'
// screen positions and the values interpolated between them, for the vertex programs' tests.
#pragma once
#include <cmath>

#include "core/math3d.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace gltest {

// Screen position of a clip position (w = 1).
struct ScreenPoint {
  float x, y;
};
inline ScreenPoint ToScreen(const Vec4& clip) {
  return {(clip.x + 1) * kW / 2, (1 - clip.y) * kH / 2};
}

// The value OpenGL interpolates at (x, y) inside the strip of four corners: the triangle
// (0, 1, 2) or (1, 2, 3) that holds the point, weighted by its barycentric coordinates.
inline bool Interpolate(const ScreenPoint (&s)[4], const Vec4 (&v)[4], float x, float y,
                        Vec4* out) {
  const int triangles[2][3] = {{0, 1, 2}, {1, 2, 3}};
  for (const auto& t : triangles) {
    const ScreenPoint &a = s[t[0]], &b = s[t[1]], &c = s[t[2]];
    const float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    if (std::fabs(d) < 1e-6f) continue;
    const float l0 = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / d;
    const float l1 = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / d;
    const float l2 = 1 - l0 - l1;
    if (l0 < 0 || l1 < 0 || l2 < 0) continue;
    const Vec4 &p = v[t[0]], &q = v[t[1]], &r = v[t[2]];
    *out = {l0 * p.x + l1 * q.x + l2 * r.x, l0 * p.y + l1 * q.y + l2 * r.y,
            l0 * p.z + l1 * q.z + l2 * r.z, l0 * p.w + l1 * q.w + l2 * r.w};
    return true;
  }
  return false;
}

}  // namespace gltest
