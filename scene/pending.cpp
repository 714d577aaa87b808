// Stand-ins until the cloth step, ropes and the objects of effect bodies are built.
#include "scene/pending.h"

#include <cstdio>
#include <mutex>

#include "core/stand_in_calls.h"
#include "scene/effect_manager.h"

void UpdateCloth(ClothInstance*) {}
RopeInstance* CreateRopeInstance(SoftBodySet*, const std::uint8_t*, std::int32_t,
                                 const std::uint8_t*) {
  return nullptr;
}
void ReleaseRopeInstance(RopeInstance*) {}
void UpdateRope(RopeInstance*) {}
void SetRopeSimulating(RopeInstance*, std::int32_t) {}
void RebindRopeStrands(RopeInstance*) {}

namespace {

std::mutex g_callsLock;
std::vector<std::string> g_calls;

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
