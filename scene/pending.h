// Stand-ins for the parts of the scene engine that are not built yet: the cloth step and
// ropes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math3d.h"

struct DrawNode;
struct Pool;

// The cloth step does nothing yet; rope creation answers null, so no rope ever exists and the
// other rope operations are never reached with one.
struct ClothInstance;
struct RopeInstance;  // begins with a SoftBodyHeader
struct SoftBodySet;
void UpdateCloth(ClothInstance* cloth);
RopeInstance* CreateRopeInstance(SoftBodySet* set, const std::uint8_t* blob, std::int32_t slot,
                                 const std::uint8_t* parameters);
void ReleaseRopeInstance(RopeInstance* rope);
void UpdateRope(RopeInstance* rope);
void SetRopeSimulating(RopeInstance* rope, std::int32_t on);
void RebindRopeStrands(RopeInstance* rope);

// The calls noted by the scene's stand-ins since the last clear, in order.
std::vector<std::string> SceneStandInCalls();
void ClearSceneStandInCalls();
