/*
 * Keeps the battle's view while the pause screens change it and puts it back afterwards. Cameras
 * go on their own stacks, while the split flag and light vectors share one static copy, so a
 * second save overwrites those without a restore between.
 */
#include "battle/flow/runner/battle_view_state.h"

#include "battle/state/split_screen_layout.h"
#include "render/cameras.h"
#include "render/lights.h"

namespace {

constexpr int kLightDirection = 0, kAmbientColour = 2;

struct KeptView {
  bool split = false;
  Vec4 directions[kStageLightCopies]{};
  Vec4 ambients[kStageLightCopies]{};
} g_kept;

}  // namespace

void SaveBattleViewState(int save) {
  if (save) {
    for (int i = 0; i < kCameraCount; ++i) PushCameraState(i);
    g_kept.split = IsSplitScreenLayout();
    for (int k = 0; k < kStageLightCopies; ++k) {
      g_kept.directions[k] = g_StageLightCopies[k].vectors[kLightDirection];
      g_kept.ambients[k] = g_StageLightCopies[k].vectors[kAmbientColour];
    }
    return;
  }
  SetSplitScreenLayout(g_kept.split);
  for (int k = 0; k < kStageLightCopies; ++k) {
    g_StageLightCopies[k].vectors[kLightDirection] = g_kept.directions[k];
    g_StageLightCopies[k].vectors[kAmbientColour] = g_kept.ambients[k];
  }
  // Each pop answers one push, which keeps the camera stacks level.
  for (int i = 0; i < kCameraCount; ++i) PopCameraState(i);
}
