// The tests' stand-in for the application's screen-copy quad: the blend kind, the copy on
// stage 0 and the four vertices as a fan, as GameApp::DrawScreenCopyQuad draws them.
#pragma once
#include "core/app_view.h"
#include "core/draw/render_state_helpers.h"
#include "effects/core/effect_sprites.h"
#include "render/screen_copy.h"

namespace effects_testing {

inline void DrawTestScreenCopyQuad(const void* vertices, int blendKind) {
  IDirect3DDevice9* d = g_Device;
  if (!d || !GetScreenCopyTexture()) return;
  SetEffectBlendMode(d, blendKind);
  d->SetTexture(0, GetScreenCopyTexture());
  SetVertexDeclarationCached(d, g_DeclScreenColorUv);
  d->SetVertexShader(nullptr);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, 28);
  d->SetTexture(0, nullptr);
}

}  // namespace effects_testing
