// The two pictures drawn straight to the device: the loading bar during start-up and the
// exit picture while the window closes.
#include <algorithm>
#include <string>

#include "app/game_app.h"
#include "core/draw/render_state_helpers.h"
#include "core/media_files.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/files/paths.h"

namespace {

// The order is the drawing order: backdrop, bar frame, bar fill. Entry i becomes
// loadingTextures[i] and is drawn on loadingQuads[i], so moving an entry means moving its quad in
// LoadLoadingScreen too.
constexpr char kLoadingPictures[3][48] = {"media/data/etc/Japanese/loadscreen.png",
                                          "media/data/etc/Japanese/loading.png",
                                          "media/data/etc/Japanese/loading1.png"};

// Returns a texture whose reference the caller owns, or null when the file cannot be read or
// decoded. ReleaseLoadingScreen and ReleaseExitPicture give that reference back.
IDirect3DTexture9* LoadPicture(IDirect3DDevice9* device, const char* name) {
  // A folder, FIFO or device of the picture's name is no picture: it is skipped like a
  // missing one.
  std::string bytes;
  if (!platform::ReadRegularFile(platform::ResolvePathUnder(GetMediaRoot(), name), 64u << 20,
                                 &bytes))
    return nullptr;
  IDirect3DTexture9* texture = nullptr;
  // One mip level is enough for pictures drawn near their own size. The managed pool lets the
  // textures outlive a device reset, so the painters can call ResetDevice and draw on without
  // loading again.
  if (FAILED(D3DXCreateTextureFromFileInMemoryEx(
          device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr,
          nullptr, &texture)))
    return nullptr;
  return texture;
}

// Corners go top left, top right, bottom left, bottom right, the order a two-triangle strip needs.
// PaintLoadingScreen relies on 1 and 3 being the right-hand pair.
void SetQuad(PictureVertex* q, float x0, float y0, float x1, float y1, float z) {
  q[0] = {x0, y0, z, 1.0f, 0.0f, 0.0f};
  q[1] = {x1, y0, z, 1.0f, 1.0f, 0.0f};
  q[2] = {x0, y1, z, 1.0f, 0.0f, 1.0f};
  q[3] = {x1, y1, z, 1.0f, 1.0f, 1.0f};
}

// Colour comes from the texture alone and blending is off, so the pictures are opaque. It also
// clears the target, so it must run before the quads are drawn.
void SetPictureStates(IDirect3DDevice9* d) {
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102050);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  d->SetVertexDeclaration(g_DeclScreenUv);
  d->SetVertexShader(nullptr);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
}

}  // namespace

bool GameApp::LoadLoadingScreen() {
  // Centres a 640x480 layout: a 1280x720 buffer gives dx 320 and dy 120. The division comes before
  // the cast, which keeps the offsets on whole pixels.
  const float dx = static_cast<float>((view_.backBufferWidth - 640) / 2);
  const float dy = static_cast<float>((view_.backBufferHeight - 480) / 2);
  SetQuad(loadingQuads[0], 0 + dx, 0 + dy, 639 + dx, 479 + dy, 0.9f);
  SetQuad(loadingQuads[1], 172 + dx, 350 + dy, 459 + dx, 429 + dy, 0.5f);
  SetQuad(loadingQuads[2], 172 + dx, 350 + dy, 459 + dx, 429 + dy, 0.2f);
  for (int i = 0; i < 3; ++i) {
    loadingTextures[i] = LoadPicture(m_pd3dDevice, kLoadingPictures[i]);
    // One missing picture gives up the whole set, and those loaded before it are released, so no
    // partial set stays behind.
    if (!loadingTextures[i]) {
      ReleaseLoadingScreen();
      return false;
    }
  }
  loadingScreenLoaded = true;
  return true;
}

void GameApp::ReleaseLoadingScreen() {
  // Walks the slots by reference so that each is nulled; a partly filled set or a second call is
  // therefore harmless.
  for (IDirect3DTexture9*& t : loadingTextures) {
    if (t) t->Release();
    t = nullptr;
  }
  loadingScreenLoaded = false;
}

void GameApp::PaintLoadingScreen() {
  if (focusRegained) {
    // A failed reset leaves focusRegained set, so the next paint tries again.
    if (FAILED(ResetDevice())) return;
    focusRegained = 0;
  }
  if (!loadingScreenLoaded && !LoadLoadingScreen()) {
    loadingScreenActive = 0;
    return;
  }
  PictureVertex* fill = loadingQuads[2];
  // The limits come from the frame's quad, because the fill's own right edge was moved by the
  // previous paint.
  const float left = loadingQuads[1][0].x, right = loadingQuads[1][1].x;
  // A long media table's scan reports more than the whole: the fill stops at its frame.
  const float done = std::clamp(loadingProgress, 0.0f, 1.0f);
  // Position and texture coordinate move together, so the fill is uncovered rather than squeezed.
  // With left 172, right 459 and progress 0.5, the edge is at 315.5 and u is 0.5.
  fill[1].x = fill[3].x = left + (right - left) * done;
  fill[1].u = fill[3].u = done;
  IDirect3DDevice9* d = m_pd3dDevice;
  SetPictureStates(d);
  d->BeginScene();
  for (int i = 0; i < 3; ++i) {
    d->SetTexture(0, loadingTextures[i]);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, loadingQuads[i], sizeof(PictureVertex));
  }
  d->EndScene();
  d->Present(nullptr, nullptr, nullptr, nullptr);
}

bool GameApp::LoadExitPicture() {
  SetQuad(exitQuad, 0, 0, static_cast<float>(view_.backBufferWidth),
          static_cast<float>(view_.backBufferHeight), 0.9f);
  // Overwrites exitTexture without releasing it, so call this only while it is null, as
  // PaintExitPicture does.
  exitTexture = LoadPicture(m_pd3dDevice, view_.assetQuality ? "media/data/etc/high/vemologo.png"
                                                             : "media/data/etc/low/vemologo.png");
  return exitTexture != nullptr;
}

void GameApp::ReleaseExitPicture() {
  if (exitTexture) exitTexture->Release();
  exitTexture = nullptr;
}

void GameApp::PaintExitPicture() {
  if (!m_pd3dDevice) return;
  if (focusRegained) {
    if (FAILED(ResetDevice())) return;
    focusRegained = 0;
  }
  if (!exitTexture && !LoadExitPicture()) return;
  IDirect3DDevice9* d = m_pd3dDevice;
  SetPictureStates(d);
  d->BeginScene();
  d->SetTexture(0, exitTexture);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, exitQuad, sizeof(PictureVertex));
  d->EndScene();
  d->Present(nullptr, nullptr, nullptr, nullptr);
}
