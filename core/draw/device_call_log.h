// A state device that keeps the list of calls the drawing code makes on it, for the tests
// and the benchmark of this folder: state groups are checked call by call, caches by the
// calls they did not make, and the benchmark replays a recorded list.
#pragma once
#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <vector>

#include "platform/d3d9/state_device.h"

namespace draw_testing {

using platform::d3d9::AdapterConfig;
using platform::d3d9::StateDevice;

// Turns state, draw and clear calls into small comparable records and passes each call on to the
// StateDevice underneath, so recording does not replace the device's own work. The record is flat:
// its kind decides what the three numbers mean, so the overrides of the logging device, the
// builders of expected calls, the printer and the replay must all agree on one layout. Creation
// goes through the logging Direct3D object, whose device hook makes the logging device; the cast
// in the creating function rests on that. A recorded list can be compared, filtered by kind, or
// played back on a device.
struct DeviceCall {
  // The value indexes kNames in operator<<, so a new kind needs its name at the same position
  // there, and a case in Replay if it is to be played back.
  enum Kind : std::uint8_t {
    RenderState,
    StageState,
    SamplerState,
    Texture,
    VertexShader,
    PixelShader,
    Declaration,
    VertexConstants,
    PixelConstants,
    Stream,
    Draw,
    DrawUP,
    RenderTarget,
    DepthStencil,
    Viewport,
    Clear,
  } kind;
  // Draw keeps primitive type, start and count here; DrawUP keeps type, count and stride; Clear
  // keeps flags, colour and stencil.
  DWORD a = 0, b = 0, c = 0;  // unit or start, state or count, value or stride
  // A bare address with no reference taken: equality means the same object, and the object must
  // still be alive when the list is replayed.
  const void* object = nullptr;
  // Zero-filled, so records that carry no floats compare equal here. Clear uses the first element
  // for its depth value.
  std::array<float, 16> floats{};  // constant registers (the first four)

  // Floats compare exactly, without tolerance. Constants past the fourth register take part only
  // through the register count in b.
  bool operator==(const DeviceCall& o) const {
    return kind == o.kind && a == o.a && b == o.b && c == o.c && object == o.object &&
           floats == o.floats;
  }
};

// Lets a failed gtest comparison print readable calls: render state 7 set to 1 prints as
// "RenderState(0, 7, 1)".
inline std::ostream& operator<<(std::ostream& os, const DeviceCall& call) {
  static const char* const kNames[] = {
      "RenderState",  "StageState",      "SamplerState",   "Texture", "VertexShader", "PixelShader",
      "Declaration",  "VertexConstants", "PixelConstants", "Stream",  "Draw",         "DrawUP",
      "RenderTarget", "DepthStencil",    "Viewport",       "Clear"};
  os << kNames[call.kind] << "(" << call.a << ", " << call.b << ", " << call.c;
  // A null object prints nothing, so unbinding texture 0 reads "Texture(0, 0, 0)".
  if (call.object) os << ", " << call.object;
  if (call.kind == DeviceCall::VertexConstants || call.kind == DeviceCall::PixelConstants) {
    os << ", {";
    // b counts registers of four floats: 2 prints 8 values, while 6 would be 24 and is cut to the
    // 16 that are stored.
    for (DWORD i = 0; i < std::min<DWORD>(call.b * 4, 16); ++i)
      os << (i ? " " : "") << call.floats[i];
    os << "}";
  }
  return os << ")";
}

// The expected calls, written as the code makes them.
inline DeviceCall Rs(D3DRENDERSTATETYPE state, DWORD value) {
  return {DeviceCall::RenderState, 0, state, value};
}
inline DeviceCall Tss(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return {DeviceCall::StageState, stage, type, value};
}
inline DeviceCall Ss(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  return {DeviceCall::SamplerState, sampler, type, value};
}
// Pass nullptr to expect an unbind.
inline DeviceCall Tex(DWORD stage, const void* texture) {
  return {DeviceCall::Texture, stage, 0, 0, texture};
}
// The register count comes from the number of values, so give whole registers: 8 values make a
// count of 2. With 20 values the count is 5 and the first 16 are kept, which matches what
// Constants records for such an upload.
inline DeviceCall Vsc(UINT start, std::initializer_list<float> values) {
  DeviceCall call{DeviceCall::VertexConstants, start, static_cast<DWORD>(values.size() / 4)};
  std::copy_n(values.begin(), std::min<std::size_t>(values.size(), 16), call.floats.begin());
  return call;
}

// The overrides log before they forward, so a call that the base class rejects is in the list too,
// and the base's result is returned unchanged. Forwarding names StateDevice explicitly; a plain
// call would come back to the same override and recurse.
class CallLogDevice : public StateDevice {
 public:
  using StateDevice::StateDevice;

  // Grows with each logged call and is not emptied here; a test that wants one step alone clears
  // it first.
  std::vector<DeviceCall> calls;
  // When false, neither calls nor upVertices grows, but calls still reach the base device.
  bool logging = true;

  // Calls of these kinds only, in order.
  std::vector<DeviceCall> Of(std::initializer_list<DeviceCall::Kind> kinds) const {
    // The result holds copies, so it stays usable after the log grows or is cleared.
    std::vector<DeviceCall> out;
    for (const DeviceCall& c : calls)
      if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) out.push_back(c);
    return out;
  }
  std::size_t Count(DeviceCall::Kind kind) const {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const DeviceCall& c) { return c.kind == kind; }));
  }

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    // A render state has no unit, so a stays 0 and state and value sit in b and c, as they do for
    // stage and sampler states.
    if (logging) Log({DeviceCall::RenderState, 0, state, value});
    return StateDevice::SetRenderState(state, value);
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    if (logging) Log({DeviceCall::StageState, stage, type, value});
    return StateDevice::SetTextureStageState(stage, type, value);
  }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
    if (logging) Log({DeviceCall::SamplerState, sampler, type, value});
    return StateDevice::SetSamplerState(sampler, type, value);
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    if (logging) Log({DeviceCall::Texture, stage, 0, 0, texture});
    return StateDevice::SetTexture(stage, texture);
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
    if (logging) Log({DeviceCall::VertexShader, 0, 0, 0, shader});
    return StateDevice::SetVertexShader(shader);
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
    if (logging) Log({DeviceCall::PixelShader, 0, 0, 0, shader});
    return StateDevice::SetPixelShader(shader);
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override {
    if (logging) Log({DeviceCall::Declaration, 0, 0, 0, decl});
    return StateDevice::SetVertexDeclaration(decl);
  }
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
    if (logging) Log(Constants(DeviceCall::VertexConstants, start, data, count));
    return StateDevice::SetVertexShaderConstantF(start, data, count);
  }
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
    if (logging) Log(Constants(DeviceCall::PixelConstants, start, data, count));
    return StateDevice::SetPixelShaderConstantF(start, data, count);
  }
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                          UINT stride) override {
    // Offset goes in b and stride in c, the order in which Replay hands them back.
    if (logging) Log({DeviceCall::Stream, stream, offset, stride, buffer});
    return StateDevice::SetStreamSource(stream, buffer, offset, stride);
  }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
    if (logging) Log({DeviceCall::Draw, static_cast<DWORD>(type), start, count});
    return StateDevice::DrawPrimitive(type, start, count);
  }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices,
                          UINT stride) override {
    // The vertex bytes are copied because the caller's memory need not outlive the call. The size
    // is stride times the vertices the primitives read: a strip of 2 triangles reads 4, so a
    // stride of 24 copies 96 bytes. Null vertices add a record here but no entry in upVertices, so
    // the two lists then no longer pair up by index.
    if (logging) Log({DeviceCall::DrawUP, static_cast<DWORD>(type), count, stride});
    if (logging && vertices)
      upVertices.emplace_back(
          static_cast<const std::uint8_t*>(vertices),
          static_cast<const std::uint8_t*>(vertices) +
              std::size_t(stride) * platform::d3d9::VerticesForPrimitives(type, count));
    return StateDevice::DrawPrimitiveUP(type, count, vertices, stride);
  }
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) override {
    if (logging) Log({DeviceCall::RenderTarget, index, 0, 0, target});
    return StateDevice::SetRenderTarget(index, target);
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
    if (logging) Log({DeviceCall::DepthStencil, 0, 0, 0, surface});
    return StateDevice::SetDepthStencilSurface(surface);
  }
  HRESULT SetViewport(const D3DVIEWPORT9* v) override {
    // A null viewport has no fields to record; it is still forwarded, so the base class decides
    // the result.
    if (v && logging) Log({DeviceCall::Viewport, v->X, v->Y, v->Width});
    return StateDevice::SetViewport(v);
  }
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override {
    // The rectangles and their count are not part of the record, so two clears that differ only in
    // those compare equal.
    DeviceCall call{DeviceCall::Clear, flags, color, stencil};
    call.floats[0] = z;
    if (logging) Log(call);
    return StateDevice::Clear(count, rects, flags, color, z, stencil);
  }

  // Vertices of each DrawPrimitiveUP, as many as its primitives read.
  std::vector<std::vector<std::uint8_t>> upVertices;

 private:
  void Log(const DeviceCall& call) { calls.push_back(call); }
  // At most four registers of 16 bytes are copied: a count of 6 stores 64 bytes, yet b still says
  // 6. Null data leaves the floats at zero.
  static DeviceCall Constants(DeviceCall::Kind kind, UINT start, const float* data, UINT count) {
    DeviceCall call{kind, start, count};
    if (data) std::memcpy(call.floats.data(), data, std::min<UINT>(count, 4) * 16);
    return call;
  }
};

class CallLogDirect3D : public platform::d3d9::StateDirect3D {
 public:
  using StateDirect3D::StateDirect3D;

 protected:
  // The base class makes its device through this hook; the caller of CreateDevice owns the result
  // and gives it up with Release.
  StateDevice* NewDevice(HWND window, DWORD behavior,
                         const D3DPRESENT_PARAMETERS& params) override {
    return new CallLogDevice(this, Config(), window, behavior, params);
  }
};

// A windowed 640 x 480 device with a D24S8 depth buffer on the current adapter
// configuration; null on failure. Release the device, then `*d3d`.
inline CallLogDevice* CreateCallLogDevice(IDirect3D9** d3d) {
  *d3d = new CallLogDirect3D(platform::d3d9::StateAdapterConfig());
  // Fields left at zero keep their Direct3D meaning; a back buffer format of 0 is D3DFMT_UNKNOWN,
  // which in windowed mode asks for the current display format.
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 640;
  p.BackBufferHeight = 480;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice9* device = nullptr;
  // On failure *d3d is already set, so the caller still has to release it although no device came
  // back.
  if (FAILED((*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &p,
                                  &device)))
    return nullptr;
  // The downcast holds because the device came from CallLogDirect3D::NewDevice; it is unchecked,
  // so that override must keep returning a CallLogDevice.
  return static_cast<CallLogDevice*>(static_cast<StateDevice*>(device));
}

// Makes the recorded calls again on `device` (objects as recorded, UP draws skipped).
inline void Replay(IDirect3DDevice9* d, const std::vector<DeviceCall>& calls) {
  // Do not pass a logging device its own calls while logging is on: each replayed call would
  // append to the vector this loop is walking and could move its elements.
  for (const DeviceCall& c : calls) {
    switch (c.kind) {
      case DeviceCall::RenderState:
        // The state is in b, since a is unused for render states.
        d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.b), c.c);
        break;
      case DeviceCall::StageState:
        d->SetTextureStageState(c.a, static_cast<D3DTEXTURESTAGESTATETYPE>(c.b), c.c);
        break;
      case DeviceCall::SamplerState:
        d->SetSamplerState(c.a, static_cast<D3DSAMPLERSTATETYPE>(c.b), c.c);
        break;
      case DeviceCall::Texture:
        // The address was stored from an IDirect3DBaseTexture9 pointer, so it must be cast back to
        // that same type; a void pointer does not adjust between base and derived. The same holds
        // for the other object casts here.
        d->SetTexture(c.a, static_cast<IDirect3DBaseTexture9*>(const_cast<void*>(c.object)));
        break;
      case DeviceCall::VertexShader:
        d->SetVertexShader(static_cast<IDirect3DVertexShader9*>(const_cast<void*>(c.object)));
        break;
      case DeviceCall::PixelShader:
        d->SetPixelShader(static_cast<IDirect3DPixelShader9*>(const_cast<void*>(c.object)));
        break;
      case DeviceCall::Declaration:
        d->SetVertexDeclaration(
            static_cast<IDirect3DVertexDeclaration9*>(const_cast<void*>(c.object)));
        break;
      case DeviceCall::VertexConstants:
        d->SetVertexShaderConstantF(c.a, c.floats.data(), c.b);
        break;
      case DeviceCall::PixelConstants:
        d->SetPixelShaderConstantF(c.a, c.floats.data(), c.b);
        break;
      case DeviceCall::Stream:
        d->SetStreamSource(c.a, static_cast<IDirect3DVertexBuffer9*>(const_cast<void*>(c.object)),
                           c.b, c.c);
        break;
      case DeviceCall::Draw:
        d->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(c.a), c.b, c.c);
        break;
      // Render target, depth-stencil, viewport and clear records are passed over too, so a replay
      // draws into whatever target the device has bound.
      default:
        break;
    }
  }
}

}  // namespace draw_testing
