// The shadow-map targets: the battle's one or two render targets (one per player view) in
// the form the device allows, the flag that tells drawing it goes into a target now, and
// the cut-scene engine's own shadow target.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"

// One battle target. Mode 0 (depth texture): texture A is the depth texture and doubles as
// the pass's depth-stencil, texture B an X1R5G5B5 colour target nobody reads. Mode 1 (colour
// target): texture A receives depths as colour, S2 is a D16 depth surface. Mode 2: nothing.
struct RenderTarget {
  std::int32_t mode = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* textureA = nullptr;
  IDirect3DTexture9* textureB = nullptr;
  IDirect3DSurface9* passDepth = nullptr;   // S1 in mode 0, S2 in mode 1
  IDirect3DSurface9* passTarget = nullptr;  // S2 in mode 0, S1 in mode 1
  IDirect3DSurface9* savedDepth = nullptr;
  IDirect3DSurface9* savedTarget = nullptr;
  Mat4 textureMatrix{};  // clip space to the target's texture space

  int Create(std::int32_t w, std::int32_t h);
  void Release();
  void Begin();
  void End();
  std::int32_t* GetWidthRef() { return &width; }
  std::int32_t* GetHeightRef() { return &height; }
  IDirect3DTexture9* GetTexture() const { return textureA; }
};

// Battle targets: two of 2048 x 2048 with two views, else one of 1024 x 1024. 1, or 0 when
// an object could not be made (those made are kept for ReleaseRenderTargets).
int CreateRenderTargets(std::uint32_t shadowDetail, std::uint32_t twoViews);
void ReleaseRenderTargets();
bool AreRenderTargetsCreated();
RenderTarget* GetRenderTargetByIndex(int index);
RenderTarget* GetCurrentRenderTarget();
Mat4* GetRenderTargetTextureMatrix(int index);

// A pass into target `index` (0 or 1; a target that does not exist begins nothing). Passes
// do not nest.
void BeginRenderTargetPass(int index);
void EndRenderTargetPass();
bool IsRenderTargetTextureActive();
void SelectRenderTargetTexture(int index);
void BindRenderTargetTexture(DWORD stage);
void MarkShadowPass();
std::uint32_t* GetShadowPassWordRef();
// The shadow pass flag: the views drawn now sample the shadow map. The battle sets it for each
// view it draws a map for; start-up sets it when the device takes a shadow-target form.
void SetShadowPass(bool on);
bool IsShadowPassOn();

// The cut-scene engine's shadow target; its owner zeroes it and keeps it.
struct SceneShadowTarget {
  Mat4 texelMatrix;
  Mat4 shadowProjection;  // transposed, for c14-c17
  IDirect3DTexture9* depthTexture;
  IDirect3DTexture9* colourTexture;
  IDirect3DSurface9* depthSurface;
  IDirect3DSurface9* colourSurface;
  D3DVIEWPORT9 viewport;
  ViewTransform lightView;
  float scriptValues[2];  // set by the scene scripts; 4.0 and 2.0 at creation
  IDirect3DSurface9* savedTarget;
  IDirect3DSurface9* savedDepth;
};

int CreateSceneShadowTarget(void* unused, SceneShadowTarget* target, std::uint32_t width,
                            std::uint32_t height);
// Releases what CreateSceneShadowTarget took and zeroes the record.
void ReleaseSceneShadowTarget(SceneShadowTarget* target);
void SetSceneShadowLight(SceneShadowTarget* target, const ViewTransform* lightView);
void BeginSceneShadowPass(SceneShadowTarget* target);
void EndSceneShadowPass(SceneShadowTarget* target);
