// The stage collision queries the game calls: the ground under a point, segment casts against
// props, ground meshes and terrain, the prop a segment crosses, the officer AI's sight tests,
// and the camera cast that fades the walls between a camera and its target (see-through walls,
// restored a step per battle tick). Segments reaching cell 50 of the 3200-unit grid (160000
// units) find nothing, terrain included. Main thread only: the queries share one scratch and
// do not nest.
#pragma once
#include <cstdint>

#include "battle/stage/collision_tables.h"
#include "core/math3d.h"

inline constexpr int kSeeThroughSlots = 4;
inline constexpr std::uint8_t kSeeThroughFloor = 32;

// --- ground (heights at or below the zero plane, y >= 0, are never returned: 0.0 instead)
// prop: the StageProp that gave the height, null for the terrain or a ground mesh. The normal
// is that of the chosen surface, untouched when none is above the zero plane.
float QueryGroundBelow(const Vec4& p, Vec4* normal, StageProp** prop);
float GetGroundHeight(const Vec4& p);
float GetGroundHeightAndNormal(const Vec4& p, Vec4* normal);
// The terrain, or where its vertex says it is not the ground the first ground mesh under p.
float GetTerrainOrFloorHeight(const Vec4& p, Vec4* normal);
// Class-1 prop parts and the terrain or ground meshes only.
float GetGroundHeightForCamera(const Vec4& p);
// The highest height of the prop's parts below the zero plane (0.0 when none was higher);
// false when no part gave any height.
bool GroundOfProp(const StageProp& prop, const Vec4& p, float* y, Vec4* normal);

// --- segments: the nearest hit to p0 by squared distance
// mode 0 solid (parts of classes 0-2), 1 hard (class 1); then ground meshes and terrain.
int IntersectStageGeometry(const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal, int mode);
int IntersectStageSolid(const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal);
int IntersectStageHard(const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal);
bool IntersectPropSolid(const StageProp& prop, const Vec4& p0, const Vec4& p1,
                        const CollisionBox& box, Vec4* hit, Vec4* normal);
bool IntersectPropHard(const StageProp& prop, const Vec4& p0, const Vec4& p1,
                       const CollisionBox& box, Vec4* hit, Vec4* normal);
bool PropSolidNormal(const StageProp& prop, const Vec4& p0, const Vec4& p1, const CollisionBox& box,
                     Vec4* normal);
bool PropHardNormal(const StageProp& prop, const Vec4& p0, const Vec4& p1, const CollisionBox& box,
                    Vec4* normal);
// The number of surfaces crossed for camera `camera` (class-1 parts, ground meshes, terrain);
// class-0 and class-3 parts on the way are faded instead. Out values unchanged on 0.
int CastCollisionSegment(int camera, const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal);
// The first prop, in visiting order, with a solid hit; null for none.
StageProp* FindPropOnSegment(const Vec4& p0, const Vec4& p1);
// Non-zero when the hard stage geometry lies between the camera's tracked point and a probe;
// the hit goes out.
int IsStageSegmentBlocked(const Vec4& from, const Vec4& probe, Vec4* out);

// --- sight, in the (x, z) plane: part footprints that the segment enters
bool SegmentsCross2D(const Vec4& e0, const Vec4& e1, const Vec4& p0, const Vec4& p1);
bool IsSegmentBlockedByWalls(const Vec4& p0, const Vec4& p1);        // and terrain walls
bool IsSegmentBlockedByMarkedWalls(const Vec4& p0, const Vec4& p1);  // and terrain walls
bool IsSegmentBlockedByBarriers(const Vec4& p0, const Vec4& p1);

// --- see-through walls
void RestoreSeeThroughWalls();
StagePropPart* GetSeeThroughSlot(int slot);
