// Stand-ins until the billboards are built.
#include "core/draw/pending.h"

#include <string>

#include "core/app_view.h"
#include "core/stand_in_calls.h"

namespace {
// The flag alone stands for the buffer: creating sets it, releasing clears it, and repeating
// either call leaves it as it is.
bool g_billboards = false;
}  // namespace

bool HasBillboardBuffer() { return g_billboards; }
void ReleaseBillboardBuffer() {
  NoteStandInCall("ReleaseBillboardBuffer");
  g_billboards = false;
}
void CreateBillboardBuffer() {
  NoteStandInCall("CreateBillboardBuffer");
  g_billboards = true;
}
