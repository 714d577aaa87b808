/*
 * Draws one battle frame in passes, going through the g_BattleRunnerCalls table for most of the
 * work. A view first renders its shadow map into a separate target when shadows are on, then draws
 * its own layers back to front with the effects and HUD behind flag checks. The shadow camera
 * keeps its last aim in g_ShadowCameraAim and follows its character in steps. The inset and the 2D
 * layer are separate entry points, and the flags in g_BattleFlags decide what the 2D layer shows.
 */
#include "battle/flow/runner/battle_render.h"

#include <algorithm>
#include <cmath>

#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/camera_shots.h"
#include "battle/flow/hud/battle_end_banner.h"
#include "battle/flow/hud/battle_hud.h"
#include "battle/flow/hud/battle_message_window.h"
#include "battle/flow/hud/event_overlays.h"
#include "battle/flow/hud/radar.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/battle_loop.h"
#include "battle/flow/runner/battle_stage.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_table.h"
#include "battle/units/duel_hud.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "effects/catalogue/ground_dust.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "effects/core/lens_flare.h"
#include "effects/core/screen_fade.h"
#include "effects/core/view_overlays.h"
#include "render/cameras.h"
#include "render/character_models.h"
#include "render/screen_copy.h"
#include "render/stage_draw_passes.h"
#include "render/stage_passes.h"
#include "render/sun_table.h"
#include "render/views.h"

namespace {

// These are compared with the whole detail value, not tested as bits: 3 draws units and stage, 2
// the stage alone, 1 the units alone.
constexpr std::uint32_t kShadowUnitsOff = 2, kShadowStageOff = 1;
constexpr float kShadowEyeDistance = 8000.0f, kShadowEyeHeight = 16000.0f,
                kShadowLowestSun = -0.25f;

std::uint32_t Parity() { return CurrentAppView().frameParity; }

BattleRunnerCalls& Calls() { return g_BattleRunnerCalls; }

// Views 0 and 1 share camera 6, and with it render target 0 and the first aim slot; view 2 has
// camera 7, target 1 and the second slot.
int ShadowCameraOf(int view) { return view == 2 ? 7 : 6; }

// The count is in registers of four floats, so a Mat4 takes 4. Without a device nothing is sent.
void SetVertexConstants(int first, const float* data, int count) {
  if (IDirect3DDevice9* device = g_Device) device->SetVertexShaderConstantF(first, data, count);
}
void SetPixelConstants(int first, const float* data, int count) {
  if (IDirect3DDevice9* device = g_Device) device->SetPixelShaderConstantF(first, data, count);
}

}  // namespace

// The x and z distances are tested separately and height is ignored, so a character that moves
// straight up does not move the camera. A distance of exactly kShadowReaimDistance still counts as
// near: from an aim at x 100, x 110 changes nothing and x 110.5 re-aims.
bool ReaimShadowCamera(int view, const Vec4& p) {
  Vec4& aim = g_ShadowCameraAim[view == 2 ? 1 : 0];
  if (std::fabs(p.x - aim.x) <= kShadowReaimDistance &&
      std::fabs(p.z - aim.z) <= kShadowReaimDistance)
    return false;
  // The new aim is stored first because the sun's direction below is measured from it.
  aim = {p.x, p.y, p.z, 1.0f};
  Vec4 sun{};
  GetSunPosition(view, &sun);
  Vec4 d{sun.x - aim.x, sun.y - aim.y, sun.z - aim.z, 0.0f};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // If the sun sits exactly on the aim point, d stays zero instead of being divided by zero; the
  // eye then differs from the aim in y alone, by -4000.
  if (length > 0) d = {d.x / length, d.y / length, d.z / length, 0.0f};
  // The y part of the direction is held at -0.25 or lower, so the eye's y is at least 4000 below
  // the aim's in value. With a level sun along +x and an aim of (50, 0, 0), the eye lands at
  // (8050, -4000, 0).
  const Vec4 eye{aim.x + kShadowEyeDistance * d.x,
                 aim.y + kShadowEyeHeight * std::min(d.y, kShadowLowestSun),
                 aim.z + kShadowEyeDistance * d.z, 1.0f};
  const int camera = ShadowCameraOf(view);
  SetCameraEye(camera, eye);
  SetCameraTarget(camera, aim);
  return true;
}

void RenderShadowMapForView(int view) {
  // Other views have no shadow camera; they leave before the pass is marked or a target is
  // touched.
  if (view < 0 || view > 2) return;
  MarkShadowPass();
  const int camera = ShadowCameraOf(view);
  const int target = view == 2 ? 1 : 0;
  const int character = GetPlayerCharacter(view == 2 ? 1 : 0);
  // Without a character record the camera keeps its last aim and the map is still drawn.
  if (const CharacterRecord* c = character == kNoPlayerCharacter ? nullptr
                                                                 : GetCharacterRecord(character))
    ReaimShadowCamera(view, c->centre);
  const std::uint32_t mask = AppShadowDetail();
  IDirect3DDevice9* device = g_Device;
  Calls().beginRenderTargetPass(target);
  // Fog is off while the casters are drawn and on again afterwards for the view's own passes.
  if (device) device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  Calls().applyCameraViewport(camera);
  if (mask != kShadowUnitsOff) Calls().drawUnitShadowCasters(camera);
  if (mask != kShadowStageOff) {
    Calls().drawStageShadowPass(camera, 1, 1);
    Calls().drawStageBaseForView(camera);
    Calls().drawStageTwoSidedForView(camera);
    Calls().drawStageDetailForView(camera);
    Calls().drawStageGimmickObjects(camera);
  }
  Calls().endRenderTargetPass();
  if (device) device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  ClearPixelShader();
  const Mat4* texture = GetRenderTargetTextureMatrix(target);
  // This takes a position through the shadow camera and on into the shadow texture. The transpose
  // puts one column of the product in each of registers 14 to 17. A target with no texture matrix
  // uses the identity.
  const Mat4 projection = MatrixTranspose(
      MatrixMultiply(*GetCameraCullMatrix(camera), texture ? *texture : MatrixIdentity()));
  SetVertexConstants(14, &projection.m[0][0], 4);
  SelectRenderTargetTexture(target);
  if (AppRenderTargetMode() == 1) {
    SetPixelConstants(3, &g_ShadowFilterOffsets[0].x, kShadowFilterVectors);
    SetPixelConstants(29, &g_ShadowFilterSize.x, 1);
  }
}

void RenderBattleView(int v, int t) {
  IDirect3DDevice9* device = g_Device;
  // Flags and parity are read once here, so a pass that changes them does not alter the rest of
  // this view.
  const std::uint32_t flags = g_BattleFlags;
  const std::uint32_t parity = Parity();
  if (device) device->BeginScene();
  // The shadow map applies its own camera's viewport, so it has to come before the view's viewport
  // is applied below. When SetShadowFadeConstant returns false, the shadow pass is switched off
  // and no map is drawn.
  if (AppShadowDetail()) {
    if (SetShadowFadeConstant(v)) {
      SetShadowPass(true);
      Calls().renderShadowMapForView(v);
    } else {
      SetShadowPass(false);
    }
  }
  Calls().applyCameraViewport(v);
  Calls().applyViewFog(v);
  Calls().setEffectBillboardMatrix(v);
  Calls().drawViewOverlays(v);
  Calls().drawStageMainPass(v);
  Calls().drawStageBaseForView(v);
  Calls().drawUnitModelsForView(v);
  ClearPixelShader();
  Calls().drawStageDetailForView(v);
  Calls().drawStageBlendedPass(v);
  Calls().drawWeaponTrailsForView(v);
  Calls().drawViewLensFlare(v);
  Calls().emitVisiblePropEffects(v);
  Calls().drawEffectObjects(v, parity);
  // Event scenes, duels and end processing hide the world HUD; the screen-copy pass further down
  // is dropped for event scenes alone.
  if (!(flags & (BATTLE_EVENT_SCENE | BATTLE_DUEL_MASK | BATTLE_END_PROCESSING))) Calls().drawWorldHud(v);
  Calls().drawStageGimmickObjects(v);
  Calls().drawStageTwoSidedForView(v);
  Calls().drawViewBackdropQuad(v);
  if (!(flags & BATTLE_EVENT_SCENE)) Calls().drawScreenCopyPass(v, parity, t);
  if (device) device->EndScene();
}

void RenderCameraShotInset() {
  constexpr int v = kShotCamera;
  // The shot's opening and closing box is a scissor: it needs the test on, for the inset only.
  IDirect3DDevice9* device = g_Device;
  if (device) device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  Calls().applyCameraViewport(v);
  Calls().applyViewFog(v);
  // The clip is updated before the clear, so the clear and the stage passes work with this frame's
  // box.
  Calls().updateCameraShotClip();
  Calls().setEffectBillboardMatrix(v);
  Calls().clearInsetView();
  Calls().drawStageMainPass(v);
  Calls().drawStageGimmickObjects(v);
  // The blended pass runs either way; an opened gimmick adds the stage base before it and the
  // two-sided parts after it.
  if (GetGimmickOpened()) {
    Calls().drawStageBaseForView(v);
    Calls().drawStageBlendedPass(v);
    Calls().drawStageTwoSidedForView(v);
  } else {
    Calls().drawStageBlendedPass(v);
  }
  if (device) device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
}

void RenderBattle2D() {
  // The branches below go by priority: event scene, then end processing, then duel, then normal
  // play. A duel bit set together with BATTLE_END_PROCESSING therefore shows the message window.
  const std::uint32_t flags = g_BattleFlags;
  if (IDirect3DDevice9* device = g_Device) {
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  }
  Calls().applyCameraViewport(0);
  const AppView& app = CurrentAppView();
  // The right and bottom edges are inclusive, hence the minus one: a width of 1280 ends at 1279.
  SetScissorRectInclusive(0, 0, app.backBufferWidth - 1, app.backBufferHeight - 1);
  if (flags & BATTLE_EVENT_SCENE) {
    Calls().drawEventOverlays();
  } else if (flags & BATTLE_END_PROCESSING) {
    Calls().drawBattleMessageWindow();
  } else if (flags & BATTLE_DUEL_MASK) {
    Calls().drawDuelHud();
    if (flags & BATTLE_PAUSE_MASK)
      Calls().drawPauseLabel();
    else
      Calls().drawScreenRect(0, 0, 0, 0, 0, 0, 0, 0, 0);
  } else {
    // The radar goes as soon as the battle is ending, while the HUD stays until end processing
    // takes over.
    if (!(flags & BATTLE_ENDING)) Calls().drawRadar();
    Calls().drawBattleHud();
  }
  Calls().drawDemoLabel();
  Calls().drawBattleEndBanner();
  IDirect3DDevice9* device = g_Device;
  if (device) device->BeginScene();
  // The fade comes last so that it covers the HUD, the label and the banner as well.
  Calls().drawScreenFade();
  if (device) device->EndScene();
}

void CopyBattleFrameToScreenCopy() {
  IDirect3DDevice9* device = g_Device;
  if (!device || !GetScreenCopySurface()) return;
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
  CopyToScreenCopySurface(device, back);
  // GetBackBuffer adds a reference to the surface. Without this release the references would pile
  // up and keep the device from being reset.
  back->Release();
}
