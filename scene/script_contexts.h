// The two script contexts a scene plays in: the current one plays while a worker thread
// prepares the other (loads its script, runs the init part, which loads resources and creates
// objects); when the playing script asks for the switch and the preparation is over, the main
// thread swaps them in one tick. Each context owns a heap, a second pool, an object tree and a
// script machine; the natives the scripts call are installed here.
//
// The worker is always joined before anything it uses goes away: a join raises a stop request
// that the worker's machine reads between instructions and then waits for the thread to end.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/game_memory.h"
#include "platform/base/types.h"
#include "scene/scene_objects.h"
#include "scene/scene_script_vm.h"

inline constexpr std::uint32_t kSceneSharedPoolUnits = 0x2000;
inline constexpr DWORD kScriptWorkerJoinMilliseconds = 15000;

class ScriptContext {
 public:
  // Resets the context and prepares script `id` from the registry's bank that is not current:
  // 1 once its init part has run, 0 when there is no such script (the loading flag stays 1).
  int RunScript(std::int32_t id);

  Pool heap;
  Pool secondPool;
  SceneRootObject root;
  EventScriptVm vm;
  std::atomic<std::int32_t> loading{0};        // 1 while a script is loaded into this context
  std::atomic<std::int32_t> switchRequest{0};  // set by the playing script
};

class ScriptContexts {
 public:
  // 1 when the current machine has finished and asks for no switch.
  int IsCurrentFinished();
  void DrawCurrent();
  // Stores `value` in slot `index` of both machines' stacks.
  void SetUserPointer(std::uint32_t index, std::int32_t value);
  ScriptContext& Current() { return contexts[current]; }
  ScriptContext& Other() { return contexts[1 - current]; }

  ScriptContext contexts[2];
  std::int32_t current = 0;
  std::int32_t stopped = 0;
  std::atomic<std::int32_t> stopRequest{0};  // read by both machines between instructions
  Pool sharedPool;
};

struct ScriptWorker {
  HANDLE thread = nullptr;  // null when none
};

ScriptContexts* GetScriptContexts();
ScriptWorker* GetScriptWorker();

// The script id handed to the worker, and the counter of the next-number native.
extern std::int32_t g_NextSceneId;
extern std::int32_t g_SceneSequenceCounter;  // through std::atomic_ref

// The pool of cloth and rope scratch memory (the first 128 KiB of the contexts' block).
extern Pool* g_SceneSharedPool;
void SetSceneSharedPool(Pool* pool);
Pool* GetSceneSharedPool();

// Lays out the memory (units of 16 bytes, in the game address space): the shared pool, then
// one heap per context, and one half of pool2 per context; installs the natives and clears
// the stopped flag. No worker may run (the driver joins it first).
void InitScriptContexts(void* memory, std::uint32_t units, void* pool2, std::uint32_t pool2Units);
// Prepares the start script in the context that is not current, on this thread.
int RunStartScript(std::int32_t id);
void SwapScriptContexts();
// One frame: grants a pending switch when the other context is ready, else advances the
// current machine and its objects by dt seconds.
void TickScriptContexts(float dt);
// Stops and waits for the worker (logging past 15000 ms and waiting on), then ends both
// machines and freezes the contexts until the next InitScriptContexts.
void JoinScriptWorker();
// 1 when there is no worker or it has ended (its handle is then closed), 0 while it runs.
int IsScriptWorkerDone();
DWORD ScriptWorkerThread(void* parameter);
