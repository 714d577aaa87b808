// Stand-ins until the soft bodies, the effect object and the effect runtime are built.
#include "scene/pending.h"

#include <mutex>
#include <new>

#include "core/stand_in_calls.h"
#include "scene/scene_objects.h"

void ResetSoftBodyScratch() { NoteStandInCall("ResetSoftBodyScratch"); }

namespace {

std::mutex g_callsLock;
std::vector<std::string> g_calls;

void Note(std::string call) {
  std::lock_guard<std::mutex> lock(g_callsLock);
  g_calls.push_back(std::move(call));
}

class StandInEffectObject : public SceneObject {
 public:
  int Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) override {
    if (command == 0) {
      ready = 1;
      return 1;
    }
    if (command == 1) return MoveUnder(args.Int(0));
    return 0;
  }
};

}  // namespace

std::vector<std::string> SceneStandInCalls() {
  std::lock_guard<std::mutex> lock(g_callsLock);
  return g_calls;
}

void ClearSceneStandInCalls() {
  std::lock_guard<std::mutex> lock(g_callsLock);
  g_calls.clear();
}

std::size_t SceneEffectObjectSize() { return sizeof(StandInEffectObject); }
SceneObject* ConstructSceneEffectObject(void* memory) { return new (memory) StandInEffectObject; }

int g_PendingEffectManagerInitResult = 1;

int SceneEffectManager::Init(Pool*, Pool*, int particleBuckets, int slots) {
  Note("EffectManager::Init " + std::to_string(particleBuckets) + " " + std::to_string(slots));
  return g_PendingEffectManagerInitResult;
}
void SceneEffectManager::Update(const ViewTransform*, float) { Note("EffectManager::Update"); }
std::int32_t SceneEffectManager::Draw(std::int32_t word, TextureSet*, const ViewTransform*) {
  Note("EffectManager::Draw");
  return word;
}
void SceneEffectManager::ResetAll() { Note("EffectManager::ResetAll"); }
void SceneEffectManager::Shutdown() { Note("EffectManager::Shutdown"); }

void* g_PendingSoftBodyBlob = nullptr;

void* SoftBodySet::PrepareBlob(void*, std::size_t) {
  Note("SoftBodySet::PrepareBlob");
  return g_PendingSoftBodyBlob;
}
int SoftBodySet::Init() {
  Note("SoftBodySet::Init");
  return 1;
}
int SoftBodySet::AttachBlob(int slot, void*) {
  Note("SoftBodySet::AttachBlob " + std::to_string(slot));
  return 1;
}
void SoftBodySet::RestartAll() { Note("SoftBodySet::RestartAll"); }
void SoftBodySet::SetVisible(std::int32_t on) {
  Note("SoftBodySet::SetVisible " + std::to_string(on));
}
void SoftBodySet::SetSimulating(std::int32_t on) {
  Note("SoftBodySet::SetSimulating " + std::to_string(on));
}
int SoftBodySet::HookModel(DrawNode*, std::int32_t textureBase) {
  Note("SoftBodySet::HookModel " + std::to_string(textureBase));
  return 1;
}
void SoftBodySet::Unhook() { Note("SoftBodySet::Unhook"); }
void SoftBodySet::SetModelSource(std::int32_t slot, DrawNode*) {
  Note("SoftBodySet::SetModelSource " + std::to_string(slot));
}
void SoftBodySet::BindColliders(std::int32_t slot, std::int32_t key) {
  Note("SoftBodySet::BindColliders " + std::to_string(slot) + " " + std::to_string(key));
}
void SoftBodySet::SetPreRoll(float, float) { Note("SoftBodySet::SetPreRoll"); }
void SoftBodySet::SetWind(const Vec4&) { Note("SoftBodySet::SetWind"); }
