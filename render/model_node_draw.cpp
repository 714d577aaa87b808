// Single model nodes drawn at a matrix.
#include "render/model_node_draw.h"

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "render/character_models.h"
#include "render/effect_render_states.h"
#include "render/lights.h"
#include "render/model_roster.h"

// Call this before a run of DrawModelNodeWithTransform calls, because that function sets no states
// of its own.
void BeginModelTextureListDraw() {
  SetDefaultEffectRenderStates();
  InvalidateShaderPresetCache(0xFFFFFFFFu);
  ResetTextureSetBinding(&g_ModelTextureList);
  SelectShaderPreset(5, 0, 0);
  // Without a device only these three direct calls are skipped; the helpers before and after them
  // still run.
  if (g_Device) {
    g_Device->SetRenderState(D3DRS_ZENABLE, TRUE);
    g_Device->SetRenderState(D3DRS_LIGHTING, TRUE);
    g_Device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  }
  SetAlphaTestedBlendStates(0);
  UploadLightConstants();
}

void DrawModelNodeWithTransform(DrawNode* node, const Mat4& matrix, int ambient) {
  DrawModelWithBrightness(node, matrix, ambient);
}
