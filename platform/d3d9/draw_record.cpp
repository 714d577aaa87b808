/*
 * Copies the device state that shapes a draw into snapshots and keeps a log of draw calls that
 * refer to them. Capture builds a snapshot from the live DeviceState, and Append stores a call
 * together with a shared pointer to one. Vertex bytes of UP draws go into one common buffer, which
 * records address by offset.
 */
#include "platform/d3d9/draw_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::d3d9 {
namespace {

// Inverts kSnapshotRenderStates at compile time: the state number leads to its position in the
// list, or to -1. D3DRS_ZENABLE is first in the list, so its entry is 0. A signed char limits the
// list to 128 entries.
constexpr std::array<signed char, 256> MakeSlots() {
  std::array<signed char, 256> slots{};
  for (auto& s : slots) s = -1;
  for (std::size_t i = 0; i < kSnapshotRenderStateCount; ++i)
    slots[kSnapshotRenderStates[i]] = static_cast<signed char>(i);
  return slots;
}
constexpr std::array<signed char, 256> kSlots = MakeSlots();

std::array<float, 4> ReadRegister(const std::shared_ptr<const ConstantBlock>& block, UINT reg) {
  // With registers 0 to 9 in the block, register 10 reads as zeros, and so does everything when
  // there is no block.
  if (!block || reg >= block->registers.size()) return {0, 0, 0, 0};
  return block->registers[reg];
}

}  // namespace

UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT n) {
  switch (type) {
    case D3DPT_POINTLIST:
      return n;
    case D3DPT_LINELIST:
      return 2 * n;
    case D3DPT_LINESTRIP:
      return n ? n + 1 : 0;
    case D3DPT_TRIANGLELIST:
      return 3 * n;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      // The first triangle takes three vertices and each further one adds one, so 2 triangles read
      // 4. Zero primitives must give 0, not 2.
      return n ? n + 2 : 0;
  }
  return 0;
}

DWORD DrawState::RenderState(D3DRENDERSTATETYPE state) const {
  int slot = state < 256 ? kSlots[state] : -1;
  if (slot < 0) {
    std::fprintf(stderr, "DrawState::RenderState: render state %u is not part of draw snapshots\n",
                 static_cast<unsigned>(state));
    // Returning 0 instead would look like a legitimate state value.
    std::abort();
  }
  return renderStates[slot];
}

std::array<float, 4> DrawState::VertexConstant(UINT reg) const {
  return ReadRegister(vsConstants, reg);
}
std::array<float, 4> DrawState::PixelConstant(UINT reg) const {
  return ReadRegister(psConstants, reg);
}

std::shared_ptr<DrawState> DrawState::Capture(const DeviceState& s,
                                              std::shared_ptr<const ConstantBlock> vs,
                                              std::shared_ptr<const ConstantBlock> ps) {
  auto d = std::make_shared<DrawState>();
  for (std::size_t i = 0; i < kSnapshotRenderStateCount; ++i)
    d->renderStates[i] = s.renderStates[kSnapshotRenderStates[i]];
  for (UINT i = 0; i < kSnapshotStages; ++i) {
    d->stageStates[i] = s.stageStates[i];
    d->samplerStates[i] = s.samplerStates[i];
    d->textures[i] = s.textures[i];
  }
  d->declaration = s.declaration;
  d->fvf = s.fvf;
  d->vertexShader = s.vertexShader;
  d->pixelShader = s.pixelShader;
  // Only the pointers are stored, so successive snapshots can share one block of constants.
  d->vsConstants = std::move(vs);
  d->psConstants = std::move(ps);
  d->world = s.transforms[kWorld];
  d->view = s.transforms[kView];
  d->projection = s.transforms[kProjection];
  d->viewport = s.viewport;
  d->scissor = s.scissor;
  d->renderTarget = s.renderTarget;
  d->depthStencil = s.depthStencil;
  // Other streams are not kept, so a snapshot does not show what was bound there.
  d->stream0 = s.streams[0];
  d->indices = s.indices;
  return d;
}

UINT DrawLog::TotalPrimitives() const {
  UINT n = 0;
  for (const DrawRecord& r : records_) n += r.call.primitiveCount;
  return n;
}

void DrawLog::Clear() {
  // Both must be emptied together, since the records hold offsets into upBytes_.
  records_.clear();
  upBytes_.clear();
}

void DrawLog::Append(const DrawCall& call, std::shared_ptr<const DrawState> state) {
  // Growth can move the records, so references taken from the log earlier may dangle after this.
  DrawRecord& r = records_.emplace_back();
  r.call = call;
  r.call.upVertices = nullptr;
  r.state = std::move(state);
  if (call.kind == DrawKind::PrimitiveUP && call.upVertices) {
    // With 60 bytes stored, 4 vertices of stride 20 get offset 60 and size 80. An offset stays
    // valid when the resize moves the buffer; a pointer would not.
    r.upOffset = upBytes_.size();
    // Widened before multiplying, so that with a 64-bit size_t the product does not wrap at 32
    // bits.
    r.upSize = static_cast<std::size_t>(call.vertexCount) * call.stride;
    upBytes_.resize(r.upOffset + r.upSize);
    std::memcpy(upBytes_.data() + r.upOffset, call.upVertices, r.upSize);
  }
}

}  // namespace platform::d3d9
