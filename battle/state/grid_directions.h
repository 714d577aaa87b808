// The eight directions between neighbouring grid cells, shared by the grid's edges and the
// officers' cell steps. Direction d moves (kGridDirectionDx[d], kGridDirectionDz[d]) cells;
// 0 is -z and the codes turn clockwise seen from above.
#pragma once

inline constexpr int kGridDirections = 8;
// The code between a cell and itself.
inline constexpr int kSameCellDirection = 8;
inline constexpr int kGridDirectionDx[kGridDirections] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int kGridDirectionDz[kGridDirections] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Direction code from cell (ax, az) toward cell (bx, bz), by the signs of the differences
// alone (the cells need not be neighbours).
constexpr int GridDirectionCode(int ax, int az, int bx, int bz) {
  if (ax == bx) return az < bz ? 4 : az > bz ? 0 : kSameCellDirection;
  if (ax < bx) return az < bz ? 3 : az == bz ? 2 : 1;
  return az < bz ? 5 : az == bz ? 6 : 7;
}

static_assert(GridDirectionCode(3, 4, 5, 9) == 3 && GridDirectionCode(0, 0, 0, 0) == 8);
