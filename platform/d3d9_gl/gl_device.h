// The OpenGL device: the state device drawing through an OpenGL 3.3 core context of its
// window. Targets are kept top row first (Direct3D's orientation) and flipped once when
// presented; fixed-function states become generated shaders cached by state key.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d9/state_device.h"
#include "platform/window/screenshot.h"

namespace platform {
class GlContext;
// Makes Direct3DCreate9 hand out the OpenGL device. Without a display it keeps the state
// device and returns false, so the program runs headless on the same path.
bool UseOpenGLDevice();
}  // namespace platform

namespace platform::d3d9_gl {

// GLSL of registered programs (ShaderProgram::source), compiled as "#version 330 core":
// - vertex inputs aPosition, aDiffuse, aSpecular, aNormal, aTex0..aTex7, aBlendWeight (the
//   declaration's POSITION/POSITIONT, COLOR0, COLOR1, NORMAL, TEXCOORD0..7, BLENDWEIGHT0);
//   elements the declaration lacks read as (0, 0, 0, 1), as do the missing components;
// - constants: "uniform vec4 vc[N];" (SetVertexShaderConstantF registers 0..N-1) and
//   "uniform vec4 pc[N];" (SetPixelShaderConstantF); samplers uTex0..uTex7 (stages);
// - the vertex program writes gl_Position in Direct3D's clip space and may write vFog (the
//   fog factor, declared by the device); varyings vDiffuse, vSpecular and vTex0..vTex7 are
//   what the fixed-function pixel stage reads when no pixel program is set;
// - the pixel program writes "out vec4 oColor;"; the alpha test and fog follow it;
// - a depth texture is a shadow map: sample it with sampler2DShadow (r <= depth gives 1);
//   one- and two-channel float textures read their missing channels as one.

struct GlStats {
  std::uint64_t shaderMisses = 0;        // programs compiled
  std::uint64_t shaderFailures = 0;      // programs that did not compile or link (logged)
  std::uint64_t glDraws = 0;             // draw calls made to OpenGL
  std::uint64_t batchedDraws = 0;        // Direct3D draws merged into the draw before them
  std::uint64_t textureUploads = 0;      // textures whose changes were sent
  std::uint64_t bufferUploads = 0;       // buffer changes sent after the first upload
  std::uint64_t bufferBytes = 0;         // bytes they sent
  std::uint64_t programLookups = 0;      // draws that looked their program up
  std::uint64_t contextHandoffs = 0;     // times the context moved to another thread
  std::uint64_t constantMismatches = 0;  // draws whose program held other constants than the
                                         // device (counted under VL3_GL_CHECK_CONSTANTS=1)
};

// Where a back buffer of size `image` shows in a window of size `screen`: scaled to fit with
// its aspect kept and centred, black bars beside or above and below it.
RECT FitWithAspect(SIZE image, SIZE screen);

class GlDevice : public d3d9::StateDevice {
 public:
  GlDevice(IDirect3D9* parent, const d3d9::AdapterConfig& config, HWND window, DWORD behavior,
           const D3DPRESENT_PARAMETERS& params);

  // False when the window has no OpenGL 3.3 core context; Error() says why.
  bool Ready() const;
  const std::string& Error() const;

  // A render target (back buffer or level of a render-target texture) read back top row
  // first, with every draw made so far.
  bool ReadSurface(IDirect3DSurface9* surface, Image* image);
  bool SaveBackBufferPng(const std::string& path, std::string* error);
  bool ReadTargetPixels(IDirect3DSurface9* surface, std::vector<std::uint32_t>* argb) override;
  GlStats Stats();
  // Applies the gamma ramp in a last pass even where the display takes ramps (tests, and
  // captures that must show the ramp).
  void ForceGammaPass(bool on);
  // Merging of consecutive draws with the same state (on by default).
  void SetBatching(bool on);
  // The window's context: which thread holds it (null when the device has none).
  GlContext* Context();

  HRESULT TestCooperativeLevel() override;
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT Present(const RECT* src, const RECT* dst, HWND window, const void* region) override;
  HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                      const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                          UINT stride) override;

  struct Impl;
  Impl& impl() { return *impl_; }

 protected:
  ~GlDevice() override;
  void OnDraw(const d3d9::DrawCall& call) override;
  void OnClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
               DWORD stencil) override;
  HRESULT OnPresent() override;
  void OnStretchRect(d3d9::Surface* src, const RECT* srcRect, d3d9::Surface* dst,
                     const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) override;
  void OnReset() override;

 private:
  std::unique_ptr<Impl> impl_;
};

class GlDirect3D : public d3d9::StateDirect3D {
 public:
  explicit GlDirect3D(const d3d9::AdapterConfig& config) : StateDirect3D(config) {}
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

 protected:
  d3d9::StateDevice* NewDevice(HWND window, DWORD behavior,
                               const D3DPRESENT_PARAMETERS& params) override;
};

// The adapter as the OpenGL device reports it: display modes of the screen and the
// driver's video memory.
d3d9::AdapterConfig GlAdapterConfig();

}  // namespace platform::d3d9_gl
