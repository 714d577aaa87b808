// Stand-ins for the parts of the scene engine that are not built yet: the rope step.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math3d.h"

struct DrawNode;
struct Pool;

// The rope step does nothing yet: ropes keep their rest pose (following their bones).
struct RopeInstance;
void StepRope(RopeInstance* rope, float stepTime);

// The calls noted by the scene's stand-ins since the last clear, in order.
std::vector<std::string> SceneStandInCalls();
void ClearSceneStandInCalls();
