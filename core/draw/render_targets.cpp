/*
 * Creates shadow targets, sends drawing into them and hands the resulting texture back for
 * sampling. The battle path runs CreateRenderTargets, then BeginRenderTargetPass and
 * EndRenderTargetPass around the drawing, then SelectRenderTargetTexture and
 * BindRenderTargetTexture; file-level variables carry the pass index, the saved viewport and the
 * active flag between these calls. The cut-scene path keeps its state in a SceneShadowTarget owned
 * by the caller, and needs SetSceneShadowLight before its pass begins, because that is where the
 * uploaded matrix is built.
 */
#include "core/draw/render_targets.h"

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"

namespace {

template <class T>
void ReleaseSlot(T*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
}

void UploadMatrixRows(UINT first, const Mat4& m) {
  g_Device->SetVertexShaderConstantF(first, &m.m[0][0], 4);
}

// The battle target set.
RenderTarget* g_targets[2];
IDirect3DDevice9* g_targetDevice = nullptr;
int g_currentPass = 0;
D3DVIEWPORT9 g_savedViewport{};
bool g_passActive = false;
int g_boundTarget = 0;
bool g_targetsCreated = false;
std::uint32_t g_passWord = 0;
bool g_shadowPass = false;

RenderTarget* TargetAt(int index) { return index == 0 || index == 1 ? g_targets[index] : nullptr; }

}  // namespace

// Returns 0 at the first object that fails and leaves those already made in their slots for
// Release. A mode other than 0 or 1 makes no objects yet still returns 1, so success does not
// promise a texture.
int RenderTarget::Create(std::int32_t w, std::int32_t h) {
  Release();  // a record made again keeps nothing of its last life
  mode = static_cast<std::int32_t>(AppRenderTargetMode());
  width = w;
  height = h;
  device = g_targetDevice;
  if (!device) return 0;
  const UINT uw = static_cast<UINT>(w), uh = static_cast<UINT>(h);
  const D3DFORMAT format = AppRenderTargetFormat();
  if (mode == 0) {
    if (FAILED(device->CreateTexture(uw, uh, 1, D3DUSAGE_DEPTHSTENCIL, format, D3DPOOL_DEFAULT,
                                     &textureA, nullptr)) ||
        FAILED(device->CreateTexture(uw, uh, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X1R5G5B5,
                                     D3DPOOL_DEFAULT, &textureB, nullptr)) ||
        FAILED(textureA->GetSurfaceLevel(0, &passDepth)) ||
        FAILED(textureB->GetSurfaceLevel(0, &passTarget)))
      return 0;
  } else if (mode == 1) {
    if (FAILED(device->CreateTexture(uw, uh, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                     &textureA, nullptr)) ||
        FAILED(textureA->GetSurfaceLevel(0, &passTarget)) ||
        FAILED(device->CreateDepthStencilSurface(uw, uh, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                 &passDepth, nullptr)))
      return 0;
  }
  if (mode == 0 || mode == 1) {
    // The Get calls add references to the device's surfaces, which are dropped again below once
    // the device has them back. Clearing here gives a target that is sampled before its first pass
    // the far value 1.0 instead of undefined contents.
    device->GetDepthStencilSurface(&savedDepth);
    device->GetRenderTarget(0, &savedTarget);
    device->SetRenderTarget(0, passTarget);
    device->SetDepthStencilSurface(passDepth);
    if (mode == 0)
      device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    else
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    device->SetRenderTarget(0, savedTarget);
    device->SetDepthStencilSurface(savedDepth);
    ReleaseSlot(savedTarget);
    ReleaseSlot(savedDepth);
  }
  // Clip space to texture space; the depth-texture form moves by half a texel of the height
  // on both axes.
  const float o = mode == 0 ? 0.5f + 0.5f / static_cast<float>(h) : 0.5f;
  // Points are row vectors, so the last row is the offset. In mode 1, with o = 0.5, clip (-1, 1)
  // lands on (0, 0) and (1, -1) on (1, 1); in mode 0 a height of 1024 makes o about 0.50049. Depth
  // is scaled as well: 0.5 becomes 0.501.
  textureMatrix = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1.002f, 0}, {o, o, 0, 1}}};
  return 1;
}

void RenderTarget::Release() {
  device = nullptr;
  ReleaseSlot(passDepth);
  ReleaseSlot(passTarget);
  ReleaseSlot(textureA);
  ReleaseSlot(textureB);
  ReleaseSlot(savedDepth);
  ReleaseSlot(savedTarget);
}

// The two saved surfaces hold references until End, so a second Begin before End would overwrite
// and leak them; BeginRenderTargetPass prevents that with g_passActive.
void RenderTarget::Begin() {
  device->GetRenderTarget(0, &savedTarget);
  device->GetDepthStencilSurface(&savedDepth);
  device->SetRenderTarget(0, passTarget);
  device->SetDepthStencilSurface(passDepth);
  if (mode == 0) {
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  } else {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
  }
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

void RenderTarget::End() {
  device->SetRenderTarget(0, savedTarget);
  device->SetDepthStencilSurface(savedDepth);
  ReleaseSlot(savedTarget);
  ReleaseSlot(savedDepth);
  // These are fixed values, not the ones found at Begin: lighting and specular are on after a pass
  // whatever they were before it.
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  if (mode == 0) {
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  }
}

// Existing records are reused, since Create releases what they held. The ready flag goes up only
// when each requested target succeeded, and with two views a failure of the first skips the
// second.
int CreateRenderTargets(std::uint32_t /*shadowDetail*/, std::uint32_t twoViews) {
  g_targetDevice = g_Device;
  g_targetsCreated = false;
  g_currentPass = 0;
  if (!g_targets[0]) g_targets[0] = new RenderTarget{};
  if (twoViews && !g_targets[1]) g_targets[1] = new RenderTarget{};
  if (twoViews) {
    if (!g_targets[0]->Create(2048, 2048) || !g_targets[1]->Create(2048, 2048)) return 0;
  } else if (!g_targets[0]->Create(1024, 1024)) {
    return 0;
  }
  g_targetsCreated = true;
  return 1;
}

void ReleaseRenderTargets() {
  for (RenderTarget*& target : g_targets) {
    if (!target) continue;
    target->Release();
    delete target;
    target = nullptr;
  }
  g_targetDevice = nullptr;
  g_targetsCreated = false;
  g_passActive = false;
}

bool AreRenderTargetsCreated() { return g_targetsCreated; }
RenderTarget* GetRenderTargetByIndex(int index) { return TargetAt(index); }
RenderTarget* GetCurrentRenderTarget() { return TargetAt(g_currentPass); }
Mat4* GetRenderTargetTextureMatrix(int index) {
  RenderTarget* target = TargetAt(index);
  return target ? &target->textureMatrix : nullptr;
}

void BeginRenderTargetPass(int index) {
  RenderTarget* target = TargetAt(index);
  // The passTarget test is what turns away mode 2, where the device is set but no surface exists.
  if (!target || !target->device || !target->passTarget || g_passActive) return;
  g_currentPass = index;
  g_passActive = true;
  // Must come before Begin: SetRenderTarget resets the viewport to the full size of the new
  // target.
  target->device->GetViewport(&g_savedViewport);
  target->Begin();
}

void EndRenderTargetPass() {
  if (!g_passActive) return;
  g_passActive = false;
  RenderTarget* target = TargetAt(g_currentPass);
  if (!target || !target->device) return;
  target->End();
  // Comes after End for the same reason: rebinding the old target has just widened the viewport to
  // all of it, and a split-screen half would be lost.
  target->device->SetViewport(&g_savedViewport);
}

bool IsRenderTargetTextureActive() { return g_passActive; }

void SelectRenderTargetTexture(int index) { g_boundTarget = index; }

void BindRenderTargetTexture(DWORD stage) {
  if (!g_Device) return;
  RenderTarget* target = TargetAt(g_boundTarget);
  g_Device->SetTexture(stage, target ? target->textureA : nullptr);
  g_Device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  g_Device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  g_Device->SetSamplerState(stage, D3DSAMP_BORDERCOLOR, 0xFFFFFFFF);
  g_Device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  g_Device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
}

void MarkShadowPass() { g_passWord = 2; }
std::uint32_t* GetShadowPassWordRef() { return &g_passWord; }

void SetShadowPass(bool on) { g_shadowPass = on; }
bool IsShadowPassOn() { return g_shadowPass; }

// ---- the cut-scene target

int CreateSceneShadowTarget(void* /*unused*/, SceneShadowTarget* target, std::uint32_t width,
                            std::uint32_t height) {
  if (!target) return 0;
  *target = SceneShadowTarget{};
  target->viewport = {0, 0, width, height, 0.0f, 1.0f};
  // The record is already zeroed before anything can fail, so ReleaseSceneShadowTarget can follow
  // a 0 return.
  if (!g_Device) return 0;
  if (FAILED(g_Device->CreateTexture(width, height, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16,
                                     D3DPOOL_DEFAULT, &target->depthTexture, nullptr)) ||
      FAILED(g_Device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5,
                                     D3DPOOL_DEFAULT, &target->colourTexture, nullptr)))
    return 0;
  target->scriptValues[0] = 4.0f;
  target->scriptValues[1] = 2.0f;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  Mat4& t = target->texelMatrix;
  // Maps clip space to texels, not to 0..1. For 256 x 128, x from -1 to 1 becomes 0.5 to 256.5, y
  // from 1 to -1 becomes 0.5 to 128.5, and depth 0..1 spreads over 0..65535, the range of a 16-bit
  // depth value.
  t = MatrixIdentity();
  t.m[0][0] = w * 0.5f;
  t.m[1][1] = -h * 0.5f;
  t.m[2][2] = 65535.0f;
  t.m[3][0] = w * 0.5f + 0.5f;
  t.m[3][1] = (h + 1.0f) * 0.5f;
  target->depthTexture->GetSurfaceLevel(0, &target->depthSurface);
  target->colourTexture->GetSurfaceLevel(0, &target->colourSurface);
  // Taken once here and held until the release: EndSceneShadowPass returns to the surfaces bound
  // at creation, not to those bound when the pass began.
  g_Device->GetDepthStencilSurface(&target->savedDepth);
  g_Device->GetRenderTarget(0, &target->savedTarget);
  return 1;
}

void ReleaseSceneShadowTarget(SceneShadowTarget* target) {
  if (!target) return;
  ReleaseSlot(target->depthSurface);
  ReleaseSlot(target->colourSurface);
  ReleaseSlot(target->depthTexture);
  ReleaseSlot(target->colourTexture);
  ReleaseSlot(target->savedDepth);
  ReleaseSlot(target->savedTarget);
  *target = SceneShadowTarget{};
}

void SetSceneShadowLight(SceneShadowTarget* target, const ViewTransform* lightView) {
  if (!target || !lightView) return;
  target->lightView = *lightView;
  // Transposed so that each uploaded register holds one column of the product, the form a dot
  // product with a row vector needs.
  target->shadowProjection =
      MatrixTranspose(MatrixMultiply(lightView->viewProjection, target->texelMatrix));
}

void BeginSceneShadowPass(SceneShadowTarget* target) {
  if (!target || !g_Device || !target->colourSurface) return;
  UploadMatrixRows(kRegShadowProjection, target->shadowProjection);
  g_Device->SetRenderTarget(0, target->colourSurface);
  g_Device->SetDepthStencilSurface(target->depthSurface);
  g_Device->SetViewport(&target->viewport);
  g_Device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  g_Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  UploadViewShaderConstants(&target->lightView);
  ClearPixelShader();
  SelectShaderPreset(4, 0, 0);
  // EndSceneShadowPass leaves the depth texture on stage 1; it must not be sampled while its
  // surface is the depth buffer.
  g_Device->SetTexture(1, nullptr);
}

void EndSceneShadowPass(SceneShadowTarget* target) {
  if (!target || !g_Device || !target->colourSurface) return;
  g_Device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  g_Device->SetTexture(1, target->depthTexture);
  // Lookups outside the map return the white border, 1.0, where clamping would repeat the edge
  // texel.
  g_Device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
  g_Device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
  g_Device->SetSamplerState(1, D3DSAMP_BORDERCOLOR, 0xFFFFFFFF);
  g_Device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  g_Device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  g_Device->SetRenderTarget(0, target->savedTarget);
  g_Device->SetDepthStencilSurface(target->savedDepth);
}
