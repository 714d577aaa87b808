// Stand-ins until display-packet execution, the shader library, the model shaders, the
// render targets and the billboards are built.
#include "core/draw/pending.h"

#include <string>

#include "core/app_view.h"
#include "core/stand_in_calls.h"

namespace {
std::uint32_t g_pathContexts[4][4];
bool g_renderTargets = false;
bool g_billboards = false;
}  // namespace

void ExecutePacketChain(std::uint32_t*, std::uint32_t firstTag) {
  NoteStandInCall("ExecutePacketChain " + std::to_string(firstTag));
}
std::uint32_t* GetPacketPathContext(int index) { return g_pathContexts[index & 3]; }

HRESULT CreateModelShaderSet() {
  NoteStandInCall("CreateModelShaderSet");
  return StandInResult("CreateModelShaderSet");
}
void ReleaseModelShaderSet() { NoteStandInCall("ReleaseModelShaderSet"); }
HRESULT CreateShaderLibrary() {
  NoteStandInCall("CreateShaderLibrary");
  return StandInResult("CreateShaderLibrary");
}
void ReleaseShaderLibrary() { NoteStandInCall("ReleaseShaderLibrary"); }
void ClearVertexShader() {
  if (g_Device) g_Device->SetVertexShader(nullptr);
}
bool AreRenderTargetsCreated() { return g_renderTargets; }
void ReleaseRenderTargets() {
  NoteStandInCall("ReleaseRenderTargets");
  g_renderTargets = false;
}
void CreateRenderTargets(std::uint32_t shadowDetail, std::uint32_t splitScreen) {
  NoteStandInCall("CreateRenderTargets " + std::to_string(shadowDetail) + " " +
                  std::to_string(splitScreen));
  g_renderTargets = true;
}
bool HasBillboardBuffer() { return g_billboards; }
void ReleaseBillboardBuffer() {
  NoteStandInCall("ReleaseBillboardBuffer");
  g_billboards = false;
}
void CreateBillboardBuffer() {
  NoteStandInCall("CreateBillboardBuffer");
  g_billboards = true;
}
