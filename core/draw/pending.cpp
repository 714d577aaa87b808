// Stand-ins until display-packet execution, the shader library, the model shaders, the
// texture registry and banks, the render targets and the billboards are built.
#include "core/draw/pending.h"

#include <map>

#include "core/app/game_app.h"

namespace {
std::vector<std::string> g_calls;
std::map<std::string, int> g_results;
std::uint32_t g_pathContexts[4][4];
bool g_renderTargets = false;
bool g_billboards = false;
bool g_recording = false;
}  // namespace

void RecordStandInCalls(bool on) { g_recording = on; }
void NoteStandInCall(const std::string& name) {
  if (g_recording) g_calls.push_back(name);
}
std::vector<std::string>& StandInCalls() { return g_calls; }
int StandInResult(const std::string& name) {
  auto it = g_results.find(name);
  return it == g_results.end() ? 0 : it->second;
}
void SetStandInResult(const std::string& name, int value) { g_results[name] = value; }
void ClearStandIns() {
  g_calls.clear();
  g_results.clear();
}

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
void InitTextureRegistry() { NoteStandInCall("InitTextureRegistry"); }
void ShutdownTextureRegistry() { NoteStandInCall("ShutdownTextureRegistry"); }
void ReleaseTextureBanks() { NoteStandInCall("ReleaseTextureBanks"); }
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
