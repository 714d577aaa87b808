// The battlefield's open ground: the height field of terrain vertices on a 500-unit grid in
// the loaded stage, the ground height inside a cell, the one-sided segment test against it,
// the wall tiles with their crossing test, and the height patches some maps take after load.
// World y grows downward (a higher point has a smaller y). Outside the grid every query
// answers its fixed default; the walks stop at cell 320 (160000 units).
#pragma once
#include <cstdint>

#include "battle/stage/stage_files.h"
#include "core/math3d.h"

inline constexpr float kTerrainCellSize = 500.0f;
inline constexpr std::uint8_t kTerrainGroundBit = 0x80;

// The vertex at absolute cell indices, null outside the grid.
TerrainVertex* GetTerrainVertex(std::int64_t ix, std::int64_t iz);
float GetTerrainHeight(std::int64_t ix, std::int64_t iz);                    // 0.0 outside
std::uint32_t GetTerrainWallKind(std::int64_t ix, std::int64_t iz);          // 1 outside
std::uint32_t IsTerrainGroundCell(std::int64_t ix, std::int64_t iz);         // 1 outside
void GetTerrainVertexPosition(std::int64_t ix, std::int64_t iz, Vec4* out);  // w 1.0
// The attribute word of the vertex of the point's cell (truncated, not clamped); 0 outside.
std::uint32_t GetTerrainAttributeAt(const Vec4& point);
// Cell index of a coordinate: truncated toward zero, a negative result clamped to 0.
std::int64_t TerrainCellOf(float v);

float GetTerrainHeightInCell(std::int64_t ix, std::int64_t iz, const Vec4& point, Vec4* normal);
// True when the segment crosses the convex polygon (corners in order) from its front (the side
// its normal points to), or the plane, to its back, or the plane; the hit point goes out.
bool IntersectPolygonOneSided(const Vec4* const* corners, int count, const Vec4& n, const Vec4& p0,
                              const Vec4& p1, Vec4* hit);
bool IntersectTriangleOneSided(const Vec4& c0, const Vec4& c1, const Vec4& c2, const Vec4& n,
                               const Vec4& p0, const Vec4& p1, Vec4* hit);
int IntersectTerrainCell(std::int64_t ix, std::int64_t iz, const Vec4& p0, const Vec4& p1,
                         Vec4* hit, Vec4* normal);
int IntersectTerrainSegment(const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal);
// 1, 0 or -1: the segment enters the solid side through edge A-B, lies on its line, or neither.
int CrossTerrainEdge(const Vec4& a, const Vec4& b, const Vec4& p0, const Vec4& p1);
int TestTerrainWalls(const Vec4& p0, const Vec4& p1, Vec4* normal);

// The patch rectangles of maps 7, 17, 45, 46 and 54; their heights come from the
// [terrain_height_patches] section of game_tables.txt (a rectangle without all its rows there
// is left alone).
void ApplyTerrainHeightPatches(int map);
void SetTerrainHeightRect(std::int64_t ix0, std::int64_t iz0, std::int64_t columns,
                          std::int64_t rows, const float* values);
