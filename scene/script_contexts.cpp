#include "scene/script_contexts.h"

#include <cmath>
#include <cstring>

#include "core/random_numbers.h"
#include "platform/base/sync.h"
#include "platform/base/system.h"
#include "render/motion_clips.h"
#include "scene/scene_resource_file.h"
#include "scene/soft_body_sets.h"

namespace {

ScriptContexts g_Contexts;
ScriptWorker g_Worker;
// Set on the worker: its scripts may not start another worker.
thread_local bool t_onScriptWorker = false;

ScriptContext* Self(void* user) { return static_cast<ScriptContext*>(user); }
SceneResourceRegistry* Registry() { return GetSceneRegistry(); }

std::int32_t FloatResult(double v) { return ScriptFloatBits(static_cast<float>(v)); }

// The loads and builds go into the bank being prepared, allocating from the heap of the
// context it belongs to: the bank and that heap are reset together. While the worker prepares
// them they are its alone, and the playing script's call is refused.
Pool* PreparingHeap() {
  if (!t_onScriptWorker && !IsScriptWorkerDone()) return nullptr;
  return &g_Contexts.Other().heap;
}

// --- group 0: resources and objects

int NativeLoadResource(std::int32_t*, const ScriptArgs& args, void*) {
  SceneResourceRegistry* registry = Registry();
  Pool* heap = PreparingHeap();
  if (!registry || !heap) return 0;
  return registry->GetOrLoad(registry->OtherBank(), heap, args.Word(0)) ? 1 : 0;
}

int NativeCreateObject(std::int32_t*, const ScriptArgs& args, void* user) {
  ScriptContext* context = Self(user);
  const std::int32_t type = args.Int(0), id = args.Int(-1);
  if (SceneObject::FindById(&context->root, id)) return 1;
  SceneObject* object = CreateSceneObject(&context->root, type);
  if (!object) return 0;
  object->id = id;
  SceneObject::AttachChild(&context->root, object, nullptr);
  return 1;
}

int NativeMoveObject(std::int32_t*, const ScriptArgs& args, void* user) {
  ScriptContext* context = Self(user);
  SceneObject* object = SceneObject::FindById(&context->root, args.Int(0));
  if (!object || object == &context->root) return 0;
  const std::int32_t parentId = args.Int(-1);
  SceneObject* parent = parentId == -1 ? nullptr : SceneObject::FindById(&context->root, parentId);
  // A parent inside the object's own subtree is refused by the attach and leaves it in place.
  SceneObject::AttachChild(&context->root, object, parent);
  return 1;
}

int NativeBuildResource(std::int32_t*, const ScriptArgs& args, void*) {
  SceneResourceRegistry* registry = Registry();
  Pool* heap = PreparingHeap();
  if (!registry || !heap) return 0;
  RegistryEntry* entry = registry->Find(registry->OtherBank(), args.Word(0));
  if (!entry) return 0;
  if (entry->state == kEntryModelChunk || !entry->data) return 1;
  if (entry->size >= 4 && std::memcmp(entry->data, "PAC0", 4) == 0) {
    entry->state = kEntryLoaded;
    return 1;
  }
  MotionClip* chunk = CreateMotionClip(heap, static_cast<std::uint8_t*>(entry->data), entry->size);
  if (!chunk) return 0;
  entry->built = chunk;
  entry->state = kEntryModelChunk;
  return 1;
}

int NativeNextNumber(std::int32_t* result, const ScriptArgs& args, void*) {
  // Init parts call it on the worker while the main thread's script may too.
  std::atomic_ref<std::int32_t> counter(g_SceneSequenceCounter);
  const std::int32_t asked = args.Int(0);
  const std::int32_t number = asked < 0 ? counter.load() : asked;
  *result = number;
  counter.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1));
  return 1;
}

// --- group 1: object commands

int NativeObjectCommand(std::int32_t* result, const ScriptArgs& args, void* user) {
  SceneObject* object = SceneObject::FindById(&Self(user)->root, args.Int(0));
  if (object) object->Command(result, args.Int(-1), args.From(-2));
  return 1;
}

// --- group 2: maths, in double precision, stored as f32

template <double (*F)(double)>
int NativeMaths(std::int32_t* result, const ScriptArgs& args, void*) {
  *result = FloatResult(F(args.Float(0)));
  return 1;
}
double Abs(double x) { return std::fabs(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }
double Log(double x) { return std::log(x); }
double Sqrt(double x) { return std::sqrt(x); }

int NativePower(std::int32_t* result, const ScriptArgs& args, void*) {
  *result = FloatResult(std::pow(double{args.Float(0)}, double{args.Float(-1)}));
  return 1;
}
int NativeAtan2(std::int32_t* result, const ScriptArgs& args, void*) {
  *result = FloatResult(std::atan2(double{args.Float(0)}, double{args.Float(-1)}));
  return 1;
}

// --- group 3: random numbers, resource values, the scene chain

int NativeRandomInteger(std::int32_t* result, const ScriptArgs& args, void*) {
  const std::int32_t low = args.Int(0), high = args.Int(-1);
  if (low >= high) return 0;
  const std::uint32_t span =
      static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low) + 1u;
  const std::uint32_t raw = NextRandomU32();
  // The whole 32-bit range has a span of 2^32, which wraps to 0: every value is in it.
  const std::uint32_t offset = span == 0 ? raw : raw % span;
  *result = static_cast<std::int32_t>(static_cast<std::uint32_t>(low) + offset);
  return 1;
}

int NativeRandomFraction(std::int32_t* result, const ScriptArgs&, void*) {
  *result = ScriptFloatBits(NextRandomFloat());
  return 1;
}

int NativeResourceValue(std::int32_t* result, const ScriptArgs& args, void*) {
  SceneResourceRegistry* registry = Registry();
  if (!registry) return 0;
  RegistryEntry* entry = registry->FindCurrent(args.Word(0));
  if (!entry || entry->state != kEntryModelChunk || !entry->built) return 0;
  *result = static_cast<MotionClip*>(entry->built)->frameCount;
  return 1;
}

int NativeStartNextScene(std::int32_t*, const ScriptArgs& args, void* user) {
  // One preparation at a time, started from the main thread only: a second start while the
  // worker runs would prepare the same context under its feet. So would a start from a script
  // still being prepared (the start script's init part): the context that is not current is
  // its own.
  if (t_onScriptWorker || g_Contexts.stopped || !IsScriptWorkerDone() || Self(user)->loading.load())
    return 0;
  SceneResourceRegistry* registry = Registry();
  if (!registry) return 0;
  g_NextSceneId = args.Int(0);
  registry->ClearBank(registry->OtherBank());
  HANDLE thread = CreateThread(nullptr, 0, &ScriptWorkerThread, &g_NextSceneId, 0, nullptr);
  if (!thread) return 0;
  SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
  g_Worker.thread = thread;
  return 1;
}

int NativeRequestSwitch(std::int32_t*, const ScriptArgs&, void* user) {
  Self(user)->switchRequest.store(1);
  return 1;
}

void InstallNatives(ScriptContext* context) {
  EventScriptVm& vm = context->vm;
  void* user = context;
  vm.RegisterScriptNative(0, 0, user, NativeLoadResource);
  vm.RegisterScriptNative(0, 1, user, NativeCreateObject);
  vm.RegisterScriptNative(0, 2, user, NativeMoveObject);
  vm.RegisterScriptNative(0, 3, user, NativeBuildResource);
  vm.RegisterScriptNative(0, 4, user, NativeNextNumber);
  vm.RegisterScriptNative(1, 0, user, NativeObjectCommand);
  vm.RegisterScriptNative(2, 0, user, NativeMaths<Abs>);
  vm.RegisterScriptNative(2, 1, user, NativeMaths<Sin>);
  vm.RegisterScriptNative(2, 2, user, NativeMaths<Cos>);
  vm.RegisterScriptNative(2, 3, user, NativeMaths<Tan>);
  vm.RegisterScriptNative(2, 4, user, NativeMaths<Asin>);
  vm.RegisterScriptNative(2, 5, user, NativeMaths<Acos>);
  vm.RegisterScriptNative(2, 6, user, NativeMaths<Atan>);
  vm.RegisterScriptNative(2, 7, user, NativePower);
  vm.RegisterScriptNative(2, 8, user, NativeMaths<Log>);
  vm.RegisterScriptNative(2, 9, user, NativeMaths<Sqrt>);
  vm.RegisterScriptNative(2, 10, user, NativeAtan2);
  vm.RegisterScriptNative(3, 0, user, NativeRandomInteger);
  vm.RegisterScriptNative(3, 1, user, NativeRandomFraction);
  vm.RegisterScriptNative(3, 2, user, NativeResourceValue);
  vm.RegisterScriptNative(3, 3, user, NativeStartNextScene);
  vm.RegisterScriptNative(3, 4, user, NativeRequestSwitch);
}

// A fresh stack and root over the context's (reset) heap; the stack lands where it was, so a
// value stored in a slot before keeps its place.
void InitContextMemory(ScriptContext* context) {
  void* stack = AllocPool(&context->heap, kScriptStackBytes);
  context->vm.SetStack(stack, stack ? kScriptStackBytes : 0);
  context->root.Init(&context->heap, &context->secondPool);
}

}  // namespace

std::int32_t g_NextSceneId = 0;
std::int32_t g_SceneSequenceCounter = 0;
Pool* g_SceneSharedPool = nullptr;

void SetSceneSharedPool(Pool* pool) { g_SceneSharedPool = pool; }
Pool* GetSceneSharedPool() { return g_SceneSharedPool; }

ScriptContexts* GetScriptContexts() { return &g_Contexts; }
ScriptWorker* GetScriptWorker() { return &g_Worker; }

int ScriptContext::RunScript(std::int32_t id) {
  loading.store(1);
  ForgetSceneObjects(&root);
  ResetPool(&heap);
  ResetPool(&secondPool);
  InitContextMemory(this);
  SceneResourceRegistry* registry = Registry();
  RegistryEntry* entry =
      registry ? registry->GetOrLoad(registry->OtherBank(), &heap, static_cast<std::uint32_t>(id))
               : nullptr;
  if (!entry || !entry->data || !vm.Load(entry->data, entry->size)) return 0;
  vm.RunInit();
  loading.store(0);
  return 1;
}

int ScriptContexts::IsCurrentFinished() {
  ScriptContext& c = Current();
  return c.vm.state() == kScriptFinished && c.switchRequest.load() == 0 ? 1 : 0;
}

void ScriptContexts::DrawCurrent() { DrawSceneObjects(&Current().root, 0); }

void ScriptContexts::SetUserPointer(std::uint32_t index, std::int32_t value) {
  for (ScriptContext& c : contexts) c.vm.SetUserPointer(index, value);
}

void InitScriptContexts(void* memory, std::uint32_t units, void* pool2, std::uint32_t pool2Units) {
  auto* bytes = static_cast<std::uint8_t*>(memory);
  auto* bytes2 = static_cast<std::uint8_t*>(pool2);
  ScriptContexts& all = g_Contexts;
  InitPool(&all.sharedPool, bytes, kSceneSharedPoolUnits);
  const std::uint32_t h = units > kSceneSharedPoolUnits ? (units - kSceneSharedPoolUnits) / 2 : 0;
  const std::uint32_t h2 = pool2Units / 2;
  for (int i = 0; i < 2; ++i) {
    ScriptContext& c = all.contexts[i];
    InitPool(&c.heap, bytes + (std::uint64_t{kSceneSharedPoolUnits} + std::uint64_t{h} * i) * 16,
             h);
    InitPool(&c.secondPool, bytes2 + std::uint64_t{h2} * i * 16, h2);
    c.vm.Load(nullptr, 0);  // state 0: nothing to advance
    c.vm.SetStopRequest(&all.stopRequest);
    c.loading.store(0);
    c.switchRequest.store(0);
    InitContextMemory(&c);
    InstallNatives(&c);
  }
  all.current = 0;
  all.stopped = 0;
  all.stopRequest.store(0);
  ResetSoftBodyScratch();
  SetSceneSharedPool(&all.sharedPool);
}

int RunStartScript(std::int32_t id) { return g_Contexts.Other().RunScript(id); }

void SwapScriptContexts() {
  g_Contexts.current = 1 - g_Contexts.current;
  ScriptContext& c = g_Contexts.Current();
  SetSceneObjectHeaps(&c.heap, &c.secondPool);
}

void TickScriptContexts(float dt) {
  ScriptContexts& all = g_Contexts;
  ScriptContext& current = all.Current();
  if (all.stopped) {
    current.switchRequest.store(0);
    return;
  }
  if (current.switchRequest.load()) {
    if (all.Other().loading.load() == 0 && IsScriptWorkerDone()) {
      current.switchRequest.store(0);
      SwapScriptContexts();
      if (SceneResourceRegistry* registry = Registry()) {
        const int old = registry->CurrentBank();
        registry->SetCurrentBank(1 - old);
        registry->ClearBank(old);
      }
    }
    return;
  }
  if (current.vm.state() != kScriptLoaded) {
    current.vm.Advance(dt);
    UpdateSceneObjects(&current.root, dt);
  }
}

void JoinScriptWorker() {
  ScriptContexts& all = g_Contexts;
  all.stopRequest.store(1);
  if (HANDLE thread = g_Worker.thread) {
    while (WaitForSingleObject(thread, kScriptWorkerJoinMilliseconds) != WAIT_OBJECT_0)
      OutputDebugStringA("scene worker still running after 15000 ms; waiting on\n");
    CloseHandle(thread);
    g_Worker.thread = nullptr;
  }
  for (ScriptContext& c : all.contexts) c.vm.Stop();
  all.stopped = 1;
}

int IsScriptWorkerDone() {
  HANDLE thread = g_Worker.thread;
  if (!thread) return 1;
  if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) return 0;
  CloseHandle(thread);
  g_Worker.thread = nullptr;
  return 1;
}

DWORD ScriptWorkerThread(void* parameter) {
  t_onScriptWorker = true;
  const std::int32_t id = *static_cast<const std::int32_t*>(parameter);
  // A next scene that cannot be prepared would hold the scene at its switch request for good:
  // it ends the scene the way a failed read does, unless a join asked the worker to stop.
  if (!g_Contexts.Other().RunScript(id) && g_Contexts.stopRequest.load() == 0)
    RaiseSceneResourceError();
  return 0;
}
