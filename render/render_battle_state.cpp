#include "render/render_battle_state.h"

#include <algorithm>
#include <string>

#include "core/battle_digest.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/stage_draw_passes.h"
#include "render/sun_table.h"
#include "render/unit_model_pool.h"
#include "render/views.h"

void ResetRenderBattleState() {
  // The matrices of the cameras a battle does not use are never worked out again.
  for (Mat4* matrices :
       {g_CameraViewMatrices, g_CameraToWorldMatrices, g_CameraClipMatrices, g_CameraScreenMatrices,
        g_CameraGuardMatrices, g_CameraLodMatrices, g_CameraProjections, g_CameraViews,
        g_CameraTextureMatrices, g_CameraBackViewMatrices, g_CameraCullMatrices})
    std::fill(matrices, matrices + kCameraCount, Mat4{});
  ResetCameraStateStacks();
  g_FlashLight = FlashLight{};
  // What the stage pass noted of the last stage's parts.
  ResetStageSpecialParts();
  ClearStageExtraDraw();
  ClearVisiblePartBitmaps();
}

void DigestRenderBattleState(BattleDigest& digest) {
  digest.Add("render.cameras", g_Cameras);
  digest.AddValue("render.currentCamera", g_CurrentCameraIndex);
  digest.Add("render.cameraViews", g_CameraViewMatrices);
  digest.Add("render.cameraToWorld", g_CameraToWorldMatrices);
  digest.Add("render.cameraClips", g_CameraClipMatrices);
  digest.Add("render.cameraProjections", g_CameraProjections);
  digest.Add("render.cameraAnchors", g_CameraAnchors);
  digest.Add("render.cameraExtraFar", g_CameraExtraFar);
  digest.Add("render.lights", g_LightTable);
  digest.Add("render.stageLights", g_StageLightCopies);
  digest.AddValue("render.pointLights", g_PointLightCount);
  digest.Add("render.flashLight", g_FlashLight);
  digest.Add("render.sunPositions", g_SunPositions);
  for (int i = 0; i < kBattleModelSlotCount; ++i)
    digest.Add("render.modelSlot" + std::to_string(i), g_BattleModelSlots[i]);
  digest.Add("render.drawLists", g_UnitDrawLists);
  digest.Add("render.viewFog", g_ViewFog);
  digest.Add("render.viewTints", g_ViewTintMarks);
}
