/*
 * Runs one scripted scene at a time over memory the caller lends. A start lays out that memory,
 * opens the resource file, runs the start script into the waiting context and swaps it in; ticks
 * then advance the contexts and draws show the current one. Calls before a successful start are
 * harmless, because the active flag gates them. That flag stays 1 after a scene ends, until the
 * next start or the shutdown.
 */
#include "scene/event_scene_driver.h"

#include <cstdio>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_address_space.h"
#include "scene/effect_curves.h"
#include "scene/scene_resource_file.h"
#include "scene/script_contexts.h"

std::int32_t g_EventSceneActive = 0;
std::int32_t g_EventSceneStep = -1;

namespace {

std::int32_t g_LastContextIndex = 0;
std::uint32_t g_SceneDraws = 0;

void ClearSceneTarget(IDirect3DDevice9* device) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

void ReleaseBothTrees() {
  for (ScriptContext& c : GetScriptContexts()->contexts) ReleaseSceneObjects(&c.root);
}

}  // namespace

int StartEventScene(void* block, std::uint32_t blockUnits, void* pool2, std::uint32_t pool2Units,
                    std::int32_t startScript, std::int32_t slotZeroValue,
                    std::uint32_t slotZeroBytes) {
  // A worker of an earlier scene that nobody joined must not outlive the memory laid out anew.
  if (GetScriptWorker()->thread) JoinScriptWorker();
  ForgetScriptDataBlocks();
  // With a value but no size, slot 0 still receives the value below, but no block is registered
  // for the scripts.
  if (slotZeroValue != 0 && slotZeroBytes != 0) {
    if (void* record =
            GameAddressToPointer(static_cast<std::uint32_t>(slotZeroValue), slotZeroBytes))
      RegisterScriptDataBlock(record, slotZeroBytes);
  }
  g_EventSceneActive = 0;
  g_EventSceneStep = -1;
  // A failure left over from a scene that never ticked is not this scene's.
  TakeSceneResourceError();
  // The effects' kind tables exist before the start script's worker runs.
  InitEffectMaths();

  ResourceBinRegistry* registry = GetEventSceneRegistry();
  registry->Init(block, kSceneRegistryUnits);
  SetSceneRegistry(registry);
  // Units are 16 bytes, so the contexts begin 0x18000 * 16 = 0x180000 bytes into the block.
  // blockUnits must exceed kSceneRegistryUnits, as the unsigned subtraction below would wrap.
  auto* contextMemory = static_cast<std::uint8_t*>(block) + std::uint64_t{kSceneRegistryUnits} * 16;
  InitScriptContexts(contextMemory, blockUnits - kSceneRegistryUnits, pool2, pool2Units);

  char path[1024];
  std::snprintf(path, sizeof path, "%s", kSceneResourcePath);
  if (!registry->OpenResourceFile(path)) {
    TakeSceneResourceError();
    return -2;
  }
  ScriptContexts* contexts = GetScriptContexts();
  // Set before the start script runs, so that the script can already read it.
  if (slotZeroValue != 0) contexts->SetUserPointer(0, slotZeroValue);
  registry->ClearBank(registry->OtherBank());
  if (!RunStartScript(startScript)) {
    ReleaseBothTrees();
    registry->CloseResourceFile();
    TakeSceneResourceError();
    return -3;
  }
  SwapScriptContexts();
  registry->SetCurrentBank(registry->OtherBank());
  g_EventSceneActive = 1;
  g_EventSceneStep = 0;
  // Taken after the swap, so the start's own swap is not counted and the step stays 0 until the
  // next one.
  g_LastContextIndex = contexts->current;
  return 0;
}

void EndEventScene() {
  // The join comes first: the worker must not be running while the objects and the file go away.
  JoinScriptWorker();
  ForgetScriptDataBlocks();
  ReleaseBothTrees();
  GetEventSceneRegistry()->CloseResourceFile();
}

int TickEventScene(float dt) {
  if (!g_EventSceneActive) return 1;
  TickScriptContexts(dt);
  // Returning here leaves g_LastContextIndex untouched, so a switch made in this tick is counted
  // by the next successful one.
  if (TakeSceneResourceError()) return 0;
  const std::int32_t index = GetScriptContexts()->current;
  if (index != g_LastContextIndex) {
    ++g_EventSceneStep;
    g_LastContextIndex = index;
  }
  return 1;
}

void DrawEventScene() {
  ++g_SceneDraws;
  if (g_Device) ClearSceneTarget(g_Device);
  if (g_EventSceneActive) GetScriptContexts()->DrawCurrent();
}

void PresentEventSceneFrame() { EndAppSceneFrame(); }

std::uint32_t CountEventSceneDraws() { return g_SceneDraws; }

int IsEventSceneFinished() {
  // With no scene started the answer is finished, so a caller waiting for the end does not wait
  // forever.
  if (!g_EventSceneActive) return 1;
  return GetScriptContexts()->IsCurrentFinished();
}

void JoinEventSceneWorker() {
  if (g_EventSceneActive) JoinScriptWorker();
}

void ShutdownEventScenes() {
  // Covers a worker left while the flag is 0, which the call below would skip.
  if (GetScriptWorker()->thread) JoinScriptWorker();
  if (g_EventSceneActive) EndEventScene();
  ForgetScriptDataBlocks();
  g_EventSceneActive = 0;
  g_EventSceneStep = -1;
  g_LastContextIndex = 0;
  TakeSceneResourceError();
}

std::int32_t GetEventSceneStep() { return g_EventSceneStep; }
