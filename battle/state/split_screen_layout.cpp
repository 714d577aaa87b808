/*
 * Keeps the split flag from which the view height follows: 448, or 224 when split.
 */
#include "battle/state/split_screen_layout.h"

#include "core/app_view.h"

namespace {

bool g_split;

}  // namespace

void SetSplitScreenLayout(bool split) {
  SetAppClearColour(0, 0, 0);
  g_split = split;
}

bool IsSplitScreenLayout() { return g_split; }

int GetLayoutViewHeight() { return g_split ? kSplitViewHeight : kFullViewHeight; }
