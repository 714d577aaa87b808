// Stand-ins for the character drawing.
#pragma once
#include "core/math3d.h"

struct DrawNode;

// Draws a node with the matrix at a brightness: noted "DrawModelWithBrightness <brightness>";
// the last call's node and matrix are kept for tests.
void DrawModelWithBrightness(DrawNode* node, const Mat4& matrix, int brightness);
struct PendingModelDraw {
  DrawNode* node = nullptr;
  Mat4 matrix{};
  int brightness = 0;
};
extern PendingModelDraw g_PendingModelDraw;
