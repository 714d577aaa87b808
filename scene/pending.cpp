// Stand-ins until the rope step is built.
#include "scene/pending.h"

#include <mutex>

void StepRope(RopeInstance*, float) {}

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
