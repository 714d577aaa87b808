// Stand-ins until the soft bodies, force fields, trail systems and particle operators are built.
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

int BindEffectForceField(void*, EffectBodyNode*) { return 1; }
void UpdateEffectForceField(void*, EffectBodyNode*, float) {}
int BindEffectTrailSystem(void*, EffectBodyNode*) { return 1; }
int AllocateEffectTrailParticles(void*, Pool*, Pool*) { return 1; }
void FreeEffectTrailParticles(void*, Pool*) {}
void UpdateEffectTrailSystem(void*, EffectBodyNode*, float) {}
void CullEffectTrailSystem(void*, EffectDepthQueue*, const ViewTransform*) {}
int IsEffectTrailSystemAlive(void*) { return 0; }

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

void CommandEffectForceField(void*, std::uint32_t word, const EffectCommandArg& arg) {
  NoteCommand("CommandEffectForceField", word, arg);
}
void CommandEffectTrailSystem(void*, std::uint32_t word, const EffectCommandArg& arg) {
  NoteCommand("CommandEffectTrailSystem", word, arg);
}
void StepPendingParticleKind(void*, void*, int operation, int argument) {
  NoteStandInCall("StepPendingParticleKind " + std::to_string(operation) + " " +
                  std::to_string(argument));
}
void BindEffectParticleOperator(void*, void*) { NoteStandInCall("BindEffectParticleOperator"); }
void RunEffectParticleOperator(void*, void*, void*, float) {
  NoteStandInCall("RunEffectParticleOperator");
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
