// The complete state of a device as a plain record. Setters of the state device write here
// and mark the group they touched dirty; a drawing device reads the record and clears the
// flags it has consumed.
#pragma once
#include <array>

#include "platform/d3d9/d3d9.h"

namespace platform::d3d9 {

inline constexpr UINT kMaxStreams = 4;
inline constexpr UINT kVertexConstants = 256;
inline constexpr UINT kPixelConstants = 32;

// Groups of state, as bits of DeviceState::dirty.
enum DirtyBits : DWORD {
  kDirtyRenderStates = 1u << 0,
  kDirtyStageStates = 1u << 1,
  kDirtySamplers = 1u << 2,
  kDirtyTextures = 1u << 3,
  kDirtyStreams = 1u << 4,
  kDirtyIndices = 1u << 5,
  kDirtyDeclaration = 1u << 6,  // declaration or FVF
  kDirtyVertexShader = 1u << 7,
  kDirtyPixelShader = 1u << 8,
  kDirtyVertexConstants = 1u << 9,
  kDirtyPixelConstants = 1u << 10,
  kDirtyTransforms = 1u << 11,
  kDirtyViewport = 1u << 12,
  kDirtyScissor = 1u << 13,
  kDirtyTargets = 1u << 14,
  kDirtyGamma = 1u << 15,
  kDirtyTextureContents = 1u << 16,  // a texture's memory changed (bound or not)
  kDirtyAll = 0x1FFFF
};

// Shader constant registers [begin, end); empty when begin == end.
struct RegisterRange {
  UINT begin = 0, end = 0;
  bool empty() const { return begin >= end; }
  void Add(UINT first, UINT last) {
    if (empty()) {
      begin = first, end = last;
    } else {
      begin = begin < first ? begin : first;
      end = end > last ? end : last;
    }
  }
};

struct StreamSource {
  IDirect3DVertexBuffer9* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
};

// Transform slots kept by the device.
enum TransformSlot { kWorld, kView, kProjection, kTexture0, kTransformSlots = kTexture0 + 8 };
// Slot of a D3DTS value; -1 for values the device does not keep.
int TransformSlotOf(D3DTRANSFORMSTATETYPE state);

struct DeviceState {
  std::array<DWORD, 256> renderStates{};
  std::array<std::array<DWORD, D3D_STAGE_STATE_COUNT>, D3D_MAX_TEXTURE_STAGES> stageStates{};
  std::array<std::array<DWORD, D3D_SAMPLER_STATE_COUNT>, D3D_MAX_SAMPLERS> samplerStates{};
  // Bound objects are held by the device (an internal reference) while bound.
  std::array<IDirect3DBaseTexture9*, D3D_MAX_SAMPLERS> textures{};
  std::array<StreamSource, kMaxStreams> streams{};
  IDirect3DIndexBuffer9* indices = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  DWORD fvf = 0;
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  std::array<std::array<float, 4>, kVertexConstants> vsConstants{};
  std::array<std::array<float, 4>, kPixelConstants> psConstants{};
  UINT vsConstantsUsed = 0;  // one past the highest register ever written
  UINT psConstantsUsed = 0;
  // Registers written since a drawing device last took them.
  RegisterRange vsConstantsDirty, psConstantsDirty;
  std::array<D3DMATRIX, kTransformSlots> transforms{};
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  IDirect3DSurface9* renderTarget = nullptr;
  IDirect3DSurface9* depthStencil = nullptr;
  D3DGAMMARAMP gamma{};
  DWORD dirty = kDirtyAll;
};

// The documented start values of every state; the viewport and scissor cover width x height.
void SetDefaultStates(DeviceState& state, UINT width, UINT height, bool autoDepth);

inline float DwordToFloat(DWORD v) {
  float f;
  __builtin_memcpy(&f, &v, 4);
  return f;
}
inline DWORD FloatToDword(float f) {
  DWORD v;
  __builtin_memcpy(&v, &f, 4);
  return v;
}

}  // namespace platform::d3d9
