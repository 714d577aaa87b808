// What the state device records of each draw: the call and a snapshot of the state that
// shapes it. Snapshots are shared between draws until the state changes.
#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "platform/d3d9/device_state.h"

namespace platform::d3d9 {

enum class DrawKind { Primitive, IndexedPrimitive, PrimitiveUP };

// Number of vertices a draw reads.
UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT primitiveCount);

struct ConstantBlock {
  std::vector<std::array<float, 4>> registers;  // registers 0..n-1
};

// Render states kept in a snapshot (those that shape how a draw looks).
inline constexpr D3DRENDERSTATETYPE kSnapshotRenderStates[] = {D3DRS_ZENABLE,
                                                               D3DRS_FILLMODE,
                                                               D3DRS_SHADEMODE,
                                                               D3DRS_ZWRITEENABLE,
                                                               D3DRS_ALPHATESTENABLE,
                                                               D3DRS_SRCBLEND,
                                                               D3DRS_DESTBLEND,
                                                               D3DRS_CULLMODE,
                                                               D3DRS_ZFUNC,
                                                               D3DRS_ALPHAREF,
                                                               D3DRS_ALPHAFUNC,
                                                               D3DRS_ALPHABLENDENABLE,
                                                               D3DRS_FOGENABLE,
                                                               D3DRS_SPECULARENABLE,
                                                               D3DRS_FOGCOLOR,
                                                               D3DRS_FOGTABLEMODE,
                                                               D3DRS_FOGSTART,
                                                               D3DRS_FOGEND,
                                                               D3DRS_FOGDENSITY,
                                                               D3DRS_STENCILENABLE,
                                                               D3DRS_TEXTUREFACTOR,
                                                               D3DRS_WRAP0,
                                                               D3DRS_WRAP1,
                                                               D3DRS_WRAP2,
                                                               D3DRS_WRAP3,
                                                               D3DRS_LIGHTING,
                                                               D3DRS_AMBIENT,
                                                               D3DRS_FOGVERTEXMODE,
                                                               D3DRS_POINTSIZE,
                                                               D3DRS_POINTSPRITEENABLE,
                                                               D3DRS_POINTSCALEENABLE,
                                                               D3DRS_POINTSCALE_A,
                                                               D3DRS_POINTSCALE_B,
                                                               D3DRS_POINTSCALE_C,
                                                               D3DRS_MULTISAMPLEANTIALIAS,
                                                               D3DRS_COLORWRITEENABLE,
                                                               D3DRS_BLENDOP,
                                                               D3DRS_SCISSORTESTENABLE,
                                                               D3DRS_BLENDFACTOR};
inline constexpr std::size_t kSnapshotRenderStateCount = std::size(kSnapshotRenderStates);
inline constexpr UINT kSnapshotStages = 4;  // stage 3 carries the ribbon point sprites

struct DrawState {
  std::array<DWORD, kSnapshotRenderStateCount> renderStates{};
  std::array<std::array<DWORD, D3D_STAGE_STATE_COUNT>, kSnapshotStages> stageStates{};
  std::array<std::array<DWORD, D3D_SAMPLER_STATE_COUNT>, kSnapshotStages> samplerStates{};
  // Identities only: the snapshot holds no reference, so a released object may be gone.
  std::array<IDirect3DBaseTexture9*, kSnapshotStages> textures{};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  DWORD fvf = 0;
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  std::shared_ptr<const ConstantBlock> vsConstants;
  std::shared_ptr<const ConstantBlock> psConstants;
  D3DMATRIX world{}, view{}, projection{};
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  IDirect3DSurface9* renderTarget = nullptr;
  IDirect3DSurface9* depthStencil = nullptr;
  StreamSource stream0;
  IDirect3DIndexBuffer9* indices = nullptr;

  // A render state of the snapshot list; any other state is a usage error (aborts).
  DWORD RenderState(D3DRENDERSTATETYPE state) const;
  DWORD StageState(UINT stage, D3DTEXTURESTAGESTATETYPE type) const {
    return stageStates.at(stage).at(type);
  }
  DWORD SamplerState(UINT sampler, D3DSAMPLERSTATETYPE type) const {
    return samplerStates.at(sampler).at(type);
  }
  // Register contents; zeros for registers never written.
  std::array<float, 4> VertexConstant(UINT reg) const;
  std::array<float, 4> PixelConstant(UINT reg) const;

  static std::shared_ptr<DrawState> Capture(const DeviceState& state,
                                            std::shared_ptr<const ConstantBlock> vs,
                                            std::shared_ptr<const ConstantBlock> ps);
};

// One draw call as made.
struct DrawCall {
  DrawKind kind = DrawKind::Primitive;
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  UINT vertexCount = 0;     // vertices read, from type and count
  UINT startVertex = 0;     // DrawPrimitive
  INT baseVertexIndex = 0;  // DrawIndexedPrimitive
  UINT minVertexIndex = 0;
  UINT numVertices = 0;
  UINT startIndex = 0;
  UINT stride = 0;                   // UP stride, else stream 0's
  const void* upVertices = nullptr;  // UP draws, valid during the call only
};

struct DrawRecord {
  DrawCall call;  // upVertices is cleared; read the copy with DrawLog::Vertices
  std::shared_ptr<const DrawState> state;
  std::size_t upOffset = 0;
  std::size_t upSize = 0;
};

class DrawLog {
 public:
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const DrawRecord& operator[](std::size_t i) const { return records_.at(i); }
  const DrawRecord& back() const { return records_.back(); }
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }
  // The vertex bytes of a UP draw (empty for buffer draws).
  std::span<const BYTE> Vertices(const DrawRecord& r) const {
    return {upBytes_.data() + r.upOffset, r.upSize};
  }
  UINT TotalPrimitives() const;
  void Clear();
  void Append(const DrawCall& call, std::shared_ptr<const DrawState> state);

 private:
  std::vector<DrawRecord> records_;
  std::vector<BYTE> upBytes_;
};

}  // namespace platform::d3d9
