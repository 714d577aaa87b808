// Stand-ins until the soft bodies and the objects of effect bodies are built.
#include "scene/pending.h"

#include <cstdio>
#include <mutex>

#include "core/stand_in_calls.h"
#include "scene/effect_manager.h"

void ResetSoftBodyScratch() { NoteStandInCall("ResetSoftBodyScratch"); }

namespace {

std::mutex g_callsLock;
std::vector<std::string> g_calls;

void Note(std::string call) {
  std::lock_guard<std::mutex> lock(g_callsLock);
  g_calls.push_back(std::move(call));
}

}  // namespace

std::vector<std::string> SceneStandInCalls() {
  std::lock_guard<std::mutex> lock(g_callsLock);
  return g_calls;
}

void ClearSceneStandInCalls() {
  std::lock_guard<std::mutex> lock(g_callsLock);
  g_calls.clear();
}

int BindEffectEmitter(void*, EffectBodyNode*) { return 1; }
int BindEffectSpawner(void*, EffectBodyNode*) { return 1; }
int BindEffectParticleSystem(void*, EffectBodyNode*) { return 1; }
int BindEffectForceField(void*, EffectBodyNode*) { return 1; }
int AllocateEffectParticles(void*, Pool*, Pool*) { return 1; }
void FreeEffectParticles(void*, Pool*) {}
void PrepareEffectParticleDevice(void*) {}
void ReleaseEffectParticleDevice(void*) {}
void RefreshEffectEmitterFrame(void*, EffectBodyNode*) {}
void UpdateEffectForceField(void*, EffectBodyNode*, float) {}
void UpdateEffectParticleSystem(void*, EffectBodyNode*, float) {}
void EmitEffectEmitter(void*, EffectBodyNode*, float) {}
void CullEffectParticleSystem(void*, EffectDepthQueue*, const ViewTransform*) {}
namespace {

// Operations 5 and 6 carry a value: noted with its selector, second word and payload bits.
void NoteCommand(const char* name, std::uint32_t word, const EffectCommandArg& arg) {
  char text[128];
  const std::uint32_t operation = word & 0xff;
  const EffectValue* v = arg.Value();
  if ((operation == 5 || operation == 6) && v) {
    std::snprintf(text, sizeof text, "%s %08x %d %08x %08x", name, word, v->selector,
                  v->SecondWord(), v->payload.u);
  } else {
    std::snprintf(text, sizeof text, "%s %08x", name, word);
  }
  NoteStandInCall(text);
}

}  // namespace

void CommandEffectEmitter(void*, std::uint32_t word, const EffectCommandArg& arg) {
  NoteCommand("CommandEffectEmitter", word, arg);
}
void CommandEffectSpawner(void*, std::uint32_t word, const EffectCommandArg& arg) {
  NoteCommand("CommandEffectSpawner", word, arg);
}
void CommandEffectParticleSystem(void*, std::uint32_t word, const EffectCommandArg& arg) {
  NoteCommand("CommandEffectParticleSystem", word, arg);
}
void CommandEffectForceField(void*, std::uint32_t word, const EffectCommandArg& arg) {
  NoteCommand("CommandEffectForceField", word, arg);
}
void TriggerEffectEmitter(void*, std::int32_t count) {
  NoteStandInCall("TriggerEffectEmitter " + std::to_string(count));
}
void BurstEffectSpawner(void*, const EffectValue*) { NoteStandInCall("BurstEffectSpawner"); }
int IsEffectEmitterAlive(void*) { return 0; }
int IsEffectParticleSystemAlive(void*) { return 0; }
void KillEffectParticle(void*, void*) { NoteStandInCall("KillEffectParticle"); }
void RunEffectParticleProgramBackward(void*, void*) {
  NoteStandInCall("RunEffectParticleProgramBackward");
}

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
