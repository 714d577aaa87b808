/*
 * Keeps three screen-sized sprites per view and fits their texture coordinates to that view's
 * camera. InitViewOverlays fills the static records, and SetViewOverlayKind stores a request that
 * UpdateViewOverlays follows by moving band 1's alpha one unit per call. The same update advances
 * one wobble angle shared by all views. DrawViewOverlays sets the device state, places the three
 * sprites from the current camera angles and draws them, so a camera change shows without waiting
 * for an update. Init has to come first, because placing rewrites only part of each sprite.
 */
#include "effects/core/view_overlays.h"

#include <cstring>

#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "effects/core/effect_spawners.h"
#include "effects/core/effect_sprites.h"
#include "render/cameras.h"

EffectObject g_ViewOverlayBand0[kViewOverlayViews];
EffectObject g_ViewOverlayBand1[kViewOverlayViews];
EffectObject g_ViewOverlaySky[kViewOverlayViews];

namespace {

// Steers only the alpha of band 1: StepOverlayFade leaves the other two sprites alone.
std::int32_t g_requestedKinds[kViewOverlayViews];
float g_wobble = 0;

constexpr float kOverlayPi = 3.14159265f;
// 112 texels wide; the sky strip below runs from texel 378 to 382.
constexpr float kBandWidthU = 0.21875f;  // of the 512-texel image
constexpr float kSkyLeftU = 0.73828125f, kSkyRightU = 0.74609375f;

void SetUpSprite(EffectObject* s, int view, int atlasId, int alpha, int blendKind, int band) {
  const AppView& app = CurrentAppView();
  const float w = static_cast<float>(app.backBufferWidth);
  const float h = static_cast<float>(app.backBufferHeight);
  InitEffectSprite(s, {w / 2, h / 2, 1.0f, 1}, w, h, atlasId, alpha);
  ShowEffectSprite(s);
  s->blendKind = static_cast<std::uint8_t>(blendKind);
  s->viewFilter = static_cast<std::uint8_t>(view);
  // Doubles as the fade switch: 0 keeps the alpha fixed, 1 lets StepOverlayFade change it and
  // makes PlaceOverlayBand read the lower half.
  s->work[0].u = static_cast<std::uint32_t>(band);
  s->draw = DrawEffectSpriteScreen;
}

// The vertical rule shared by the bands and the sky: the centre's y and the v of the top
// corners, before any halving.
float PlaceVertically(EffectObject* s, float pitch) {
  const float h = static_cast<float>(CurrentAppView().backBufferHeight);
  float f = 18.0f / h;
  float y = 2048;
  // With h = 448 and pitch 0.5, c = 0.31 and g = 138.88, so only f moves, to about 0.35, and the
  // centre stays at 224.
  if (pitch < 0.99f) {
    const float c = (1.0f - pitch) * 0.62f;
    // Reached when the pitch is negative. The texture has no more room to scroll, so f stays at
    // 0.62 and the sprite itself moves up.
    if (c > 0.62f) {
      y = 2030.0f - (c - 0.62f) * h;
      f = 0.62f;
    } else {
      const float g = (0.62f - c) * h;
      // Joins the two regimes without a jump: at g = 18 both branches give y = 2048 and f = 0.62.
      if (g < 18.0f) {
        y = g + 2030.0f;
        f = 0.62f;
      } else {
        f += c;
      }
    }
  }
  // The 2048 cancels out, leaving y - 2048 as the shift from mid-screen.
  s->centre.y = h / 2 - 2048.0f + y;
  return f;
}

void SetV(EffectObject* s, float top, float bottom) {
  // Corners 0 and 2 are the top pair, 0 and 1 the left pair.
  s->uv[0][1] = s->uv[2][1] = top;
  s->uv[1][1] = s->uv[3][1] = bottom;
}
void SetU(EffectObject* s, float left, float right) {
  s->uv[0][0] = s->uv[1][0] = left;
  s->uv[2][0] = s->uv[3][0] = right;
}

}  // namespace

void InitViewOverlays() {
  for (int view = 0; view < kViewOverlayViews; ++view) {
    SetUpSprite(&g_ViewOverlayBand0[view], view, 41, 128, kEffectBlendOpaque, 0);
    SetUpSprite(&g_ViewOverlayBand1[view], view, 42, 0, kEffectBlendAlpha, 1);
    EffectObject* sky = &g_ViewOverlaySky[view];
    SetUpSprite(sky, view, 43, 128, kEffectBlendAlpha, 0);
    // Set once here, since PlaceOverlaySky writes only v and the sky ignores yaw.
    SetU(sky, kSkyLeftU, kSkyRightU);
    g_requestedKinds[view] = 0;
  }
}

void ResetViewOverlays() {
  std::memset(g_ViewOverlayBand0, 0, sizeof g_ViewOverlayBand0);
  std::memset(g_ViewOverlayBand1, 0, sizeof g_ViewOverlayBand1);
  std::memset(g_ViewOverlaySky, 0, sizeof g_ViewOverlaySky);
  std::memset(g_requestedKinds, 0, sizeof g_requestedKinds);
  g_wobble = 0;
}

void SetViewOverlayKind(int view, int kind) {
  if (view >= 0 && view < kViewOverlayViews) g_requestedKinds[view] = kind;
}
int GetViewOverlayKind(int view) {
  return view >= 0 && view < kViewOverlayViews ? g_requestedKinds[view] : 0;
}

float GetViewOverlayWobble() { return g_wobble; }
void SetViewOverlayWobble(float angle) { g_wobble = angle; }

void UpdateViewOverlays() {
  for (int view = 0; view < kViewOverlayViews; ++view) {
    StepOverlayFade(&g_ViewOverlayBand0[view]);
    StepOverlayFade(&g_ViewOverlayBand1[view]);
  }
  g_wobble = WrapAngleToPi(g_wobble + EffectRandFraction() * 0.002617994f);
}

void StepOverlayFade(EffectObject* s) {
  if (s->work[0].u == 0) return;
  const int view = s->viewFilter < kViewOverlayViews ? s->viewFilter : 0;
  // Any kind other than 1 fades band 1 out.
  if (g_requestedKinds[view] == 1) {
    // Up while the alpha is not negative as a signed byte: it stops at 128.
    if (static_cast<std::int8_t>(s->alpha) >= 0) ++s->alpha;
  } else if (s->alpha > 0) {
    --s->alpha;
  }
}

void PlaceOverlayBand(EffectObject* s) {
  Vec4 angles{};
  GetCameraAngles(s->viewFilter < kViewOverlayViews ? s->viewFilter : 0, &angles);
  // The wrap keeps b within pi of zero, so u0 stays between 0 and 0.5 and the right edge ends at
  // 0.71875 at most, left of the sky strip.
  const float b = WrapAngleToPi(3.0f * angles.y + g_wobble);
  const float u0 = (b / kOverlayPi + 1.0f) * 0.25f;
  SetU(s, u0, u0 + kBandWidthU);
  float f = PlaceVertically(s, angles.x) * 0.5f;
  if (s->work[0].u == 1) f += 0.5f;  // band 1 reads the lower half of the image
  // At the deepest scroll f is 0.31, and 0.31 + 0.19 reaches the end of the half; the 1/128 keeps
  // sampling off the other band's rows.
  SetV(s, f, f + 0.19f - 1.0f / 128);
}

void PlaceOverlaySky(EffectObject* s) {
  Vec4 angles{};
  GetCameraAngles(s->viewFilter < kViewOverlayViews ? s->viewFilter : 0, &angles);
  const float f = PlaceVertically(s, angles.x);
  SetV(s, f, f + 0.38f - 1.0f / 128);
}

void DrawViewOverlays(int view) {
  if (view < 0 || view >= kViewOverlayViews || !g_Device) return;
  SetDefaultEffectRenderStates();
  g_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  SetVertexDeclarationCached(g_Device, g_DeclScreenColorUv);
  ClearVertexShader();
  g_Device->SetVertexShader(nullptr);
  PlaceOverlayBand(&g_ViewOverlayBand0[view]);
  PlaceOverlayBand(&g_ViewOverlayBand1[view]);
  PlaceOverlaySky(&g_ViewOverlaySky[view]);
  const std::uint32_t parity = CurrentAppView().frameParity;
  // The order matters: band 0 is opaque and would cover the others if drawn later, while band 1
  // and the sky blend over it.
  DrawEffectSpriteScreen(&g_ViewOverlayBand0[view], parity);
  DrawEffectSpriteScreen(&g_ViewOverlayBand1[view], parity);
  DrawEffectSpriteScreen(&g_ViewOverlaySky[view], parity);
}
