#include "render/stage_passes.h"

#include "battle/stage/stage_files.h"
#include "battle/stage/stage_objects.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "core/math3d.h"
#include "render/lights.h"
#include "render/stage_draw_passes.h"

namespace {

constexpr int kStageBaseShader = 21;
constexpr int kStageDepthCasterShader = 22;
constexpr int kStageColourCasterShader = 23;
constexpr int kCasterColourPixelShader = 2;

enum class Pass { Base, Detail, TwoSided };

// The shaders of the target being drawn: the back buffer, or a shadow target in its form.
void BindStageShaders() {
  if (!IsRenderTargetTextureActive()) {
    SetVertexShaderById(kStageBaseShader);
    return;
  }
  switch (AppRenderTargetMode()) {
    case 0:
      SetVertexShaderById(kStageDepthCasterShader);
      break;
    case 1:
      SetVertexShaderById(kStageColourCasterShader);
      SetPixelShaderById(kCasterColourPixelShader);
      break;
    default:
      break;  // no shadow target is made in the third form
  }
}

void SetDetailStageStates(IDirect3DDevice9* d) {
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void DrawStagePass(Pass pass, int view) {
  IDirect3DDevice9* d = g_Device;
  if (!d) return;
  if (pass != Pass::Base) SetDefaultModelStates(view, 0);
  SetViewFogShaderConstants(view);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_FOGENABLE, TRUE);
  d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);  // the vertex shader gives the fog
  if (pass == Pass::Detail) SetDetailStageStates(d);
  BindStageShaders();
  // Views 0 and 1 light the stage with copy 0, the others with copy 1.
  Vec4 colour{};
  GetStageLightPresetColour(0, &colour, view < 2 ? 0 : 1);
  colour.w = 1.0f;
  d->SetVertexShaderConstantF(kRegStageColours, &colour.x, 1);
  switch (pass) {
    case Pass::Base:
      DrawOpaqueStageObjects(view);
      break;
    case Pass::Detail:
      DrawAmbientStageObjects(view);
      break;
    case Pass::TwoSided:
      DrawBlendedStageObjects(view);
      d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);  // left so for what follows
      break;
  }
  ClearVertexShader();
  ClearPixelShader();
}

}  // namespace

void DrawStageBaseForView(int view) { DrawStagePass(Pass::Base, view); }
void DrawStageDetailForView(int view) { DrawStagePass(Pass::Detail, view); }
void DrawStageTwoSidedForView(int view) { DrawStagePass(Pass::TwoSided, view); }

namespace {

// The stage loader hands the light section to the lights and resets the draw passes' records.
[[maybe_unused]] const bool g_stageRenderHooksSet = [] {
  StageRenderHooks hooks;
  hooks.bindLightPool = SetLightPoolBase;
  hooks.resetSpecialParts = ResetStageSpecialParts;
  hooks.resetVisitStamp = ResetStageVisitStamp;
  SetStageRenderHooks(hooks);
  return true;
}();

}  // namespace
