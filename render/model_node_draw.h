// One model node drawn on its own at a world matrix, lit from the model texture list: what the
// battle's small models (arrows, thrown weapons, field items) draw with.
#pragma once
#include "core/math3d.h"

struct DrawNode;

// The states such a draw needs: depth test and write on, lighting, alpha-tested blending, the
// model texture list bound and the light constants uploaded.
void BeginModelTextureListDraw();
// Copies the matrix into the node and draws it with the ambient colour scaled by ambient / 128.
void DrawModelNodeWithTransform(DrawNode* node, const Mat4& matrix, int ambient);
