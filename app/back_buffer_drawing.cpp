// Drawing straight to the back buffer outside the display-packet path: the back buffer as
// render target again, the effects' screen copy on a quad, and a black frame.
#include "app/game_app.h"
#include "core/draw/render_state_helpers.h"
#include "render/effect_render_states.h"
#include "render/screen_copy.h"

void GameApp::RestoreBackBufferTarget() {
  if (m_pd3dDevice) m_pd3dDevice->SetRenderTarget(0, m_pBackBuffer);
}

void GameApp::DrawScreenCopyQuad(const void* vertices, int blendKind) {
  IDirect3DDevice9* d = m_pd3dDevice;
  // Without a screen copy (its texture could not be made) there is nothing to draw.
  if (!d || !GetScreenCopyTexture()) return;
  SetClampAddressing();
  SetEffectBlendMode(d, blendKind);
  d->SetTexture(0, GetScreenCopyTexture());
  d->SetVertexDeclaration(g_DeclScreenColorUv);
  d->SetVertexShader(nullptr);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, 28);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
}

void GameApp::ClearScreenAndFlip() {
  IDirect3DDevice9* d = m_pd3dDevice;
  D3DVIEWPORT9 viewport{};
  d->GetViewport(&viewport);
  viewport.X = 0;
  viewport.Y = 0;
  viewport.Width = static_cast<DWORD>(view_.backBufferWidth);
  viewport.Height = static_cast<DWORD>(view_.backBufferHeight);
  d->SetViewport(&viewport);
  d->BeginScene();
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
  d->EndScene();
  FlipFrame(this);
}
