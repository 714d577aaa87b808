// Stand-ins until the cloth step and ropes are built.
#include "scene/pending.h"

#include <mutex>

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
  // The returned copy is built before the guard's destructor runs, so it is taken under the lock,
  // and the caller holds a snapshot that a later ClearSceneStandInCalls cannot empty.
  std::lock_guard<std::mutex> lock(g_callsLock);
  return g_calls;
}

void ClearSceneStandInCalls() {
  std::lock_guard<std::mutex> lock(g_callsLock);
  g_calls.clear();
}
