// Stand-ins until the character drawing is built.
#include "render/pending.h"

#include <string>

#include "core/stand_in_calls.h"

PendingModelDraw g_PendingModelDraw;

void DrawModelWithBrightness(DrawNode* node, const Mat4& matrix, int brightness) {
  NoteStandInCall("DrawModelWithBrightness " + std::to_string(brightness));
  g_PendingModelDraw = {node, matrix, brightness};
}
