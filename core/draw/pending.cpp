// Stand-ins until the model shaders and the billboards are built.
#include "core/draw/pending.h"

#include <string>

#include "core/app_view.h"
#include "core/stand_in_calls.h"

namespace {
bool g_billboards = false;
}  // namespace

HRESULT CreateModelShaderSet() {
  NoteStandInCall("CreateModelShaderSet");
  return StandInResult("CreateModelShaderSet");
}
void ReleaseModelShaderSet() { NoteStandInCall("ReleaseModelShaderSet"); }
int SelectShaderPreset(int blend, int pixel, int keepBlend) {
  NoteStandInCall("SelectShaderPreset " + std::to_string(blend) + " " + std::to_string(pixel) +
                  " " + std::to_string(keepBlend));
  return 1;
}
bool HasBillboardBuffer() { return g_billboards; }
void ReleaseBillboardBuffer() {
  NoteStandInCall("ReleaseBillboardBuffer");
  g_billboards = false;
}
void CreateBillboardBuffer() {
  NoteStandInCall("CreateBillboardBuffer");
  g_billboards = true;
}
