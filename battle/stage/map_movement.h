// Movement against the map: whether the straight move from a position to a proposed target is
// blocked by prop parts, terrain wall tiles or boundary lines, and where the mover ends up
// instead (sliding along what it hit, pushed back out of a wall within its radius, or held).
// Points are x, y, z, w; w is carried along. Main thread only (the query scratch).
#pragma once
#include <cstdint>

#include "core/math3d.h"

// Block reasons.
inline constexpr int kBlockedBySolid = 0;  // a prop part or a terrain wall tile
inline constexpr int kBlockedByLine1 = 1;
inline constexpr int kBlockedByLine2 = 2;
inline constexpr int kBlockedOverhang = 3;  // a hit surface faced down; overrides the others
// Mode 3: only class-1 parts block; else classes 0-2. A mode above 0 adds class-1 lines; the
// line flag adds class-2 lines.
inline constexpr int kMoveModeHard = 3;

int TestMoveBlocked(const Vec4& from, const Vec4& to, int lineFlag, int mode, Vec4* normal,
                    int* reason);
// Boundary lines of a class (1: start y > 0, 2: start y < 0) crossed from their front side;
// the normal points to the side being entered.
int CrossBoundaryLines(const Vec4& p0, const Vec4& p1, int lineClass, Vec4* normal);
bool IsSegmentCrossingBoundary(const Vec4& p0, const Vec4& p1);
// The officer movement's test against the objects of the 16 x 16 boundary grid.
bool IsSegmentBlockedByObjects(const Vec4& from, const Vec4& to);

// 0: the move is free (the caller takes its target); 1: the caller takes *position.
int MoveWithSlide(const Vec4& from, const Vec4& to, float r, int lineFlag, int mode, Vec4* position,
                  int* reason);
int MoveWithCollision(const Vec4& from, const Vec4& to, float r, int lineFlag, int mode,
                      Vec4* position, int* reason);
