/*
 * Holds one process-wide flag, false at start and kept until set again.
 */
#include "battle/state/resume_marker.h"

namespace {
bool g_resumePending = false;
}  // namespace

bool IsBattleResumePending() { return g_resumePending; }
void SetBattleResumePending(bool on) { g_resumePending = on; }
