// Blob shadows: the soft dark ellipse that characters, mounts, engines and items stand on,
// drawn as a fan from its centre (alpha 0xC0) to its rim (alpha 0) over the ground, tested
// against the depth buffer without writing it.
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct BlobShadowVertex {
  float x, y, z;
  std::uint32_t colour;  // D3DCOLOR
};
static_assert(sizeof(BlobShadowVertex) == 16);

// Vertex 0 the centre, 1-9 the rim at 45-degree steps (9 repeats 1).
struct BlobShadowEllipse {
  BlobShadowVertex vertices[10];
};
static_assert(sizeof(BlobShadowEllipse) == 160);

// Rim point i at angle i x 45 degrees: (b cos, 0, d sin) with d = a for a round shadow and for
// the angles below 90 degrees, else a / 2.
void BuildBlobShadowEllipse(BlobShadowEllipse* ellipse, float a, float b);
// The shadow pass: model preset 5 without a pixel shader, the pass's render states, the
// view's camera constants and the library's vertex shader 20.
void BeginBlobShadowPass(int view);
// One shadow at `position`, turned by angleX then angleY and lifted 5 units.
void DrawBlobShadow(const Vec4& position, float angleX, float angleY,
                    const BlobShadowEllipse* ellipse);
void DrawBlobShadowTurned(const Vec4& position, float angleY, const BlobShadowEllipse* ellipse);
