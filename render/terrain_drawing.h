// The terrain drawn for one view: the height field of the loaded stage as triangle strips
// along x, one cell row at a time, over the window of the stage passes. Cells are culled by
// their corners' outcodes (each vertex transformed once per view), grouped into runs of one
// texture word, and drawn in chunks bounded by their tilings' lengths, with one or two
// texture layers whose coordinates come from UV quads shifted by the tiling rule.
#pragma once
#include <cstdint>

#include "core/math3d.h"

inline constexpr std::uint32_t kTerrainDrawnBit = 1;
inline constexpr std::uint32_t kTerrainTwoLayers = 1u << 31;
inline constexpr std::uint32_t kTerrainNoOffsetFirst = 1u << 11;
inline constexpr std::uint32_t kTerrainNoOffsetSecond = 1u << 27;
inline constexpr std::uint32_t kTerrainWordIgnored = 0x7000F000u;
inline constexpr std::uint32_t kTerrainTilingSwapped = 2;

struct TerrainTiling {
  std::uint32_t material;
  std::uint32_t flags;  // bit 1: axes swapped
  std::int32_t originX, originZ;
  std::int32_t period1, period2;
  std::int32_t length1, length2;
  float uStep, vStep;
};
static_assert(sizeof(TerrainTiling) == 40);

// The texture offset of a layer at cell (ix, iz) and its change per cell along x.
struct TilingOffset {
  float u, v, du, dv;
};
TilingOffset TilingUvOrigin(const TerrainTiling& tiling, std::int32_t ix, std::int32_t iz,
                            bool noOffset);

// A run of cells of one class and texture word in one row.
struct TerrainStrip {
  std::int32_t row, firstCell, cellCount;
  bool operator==(const TerrainStrip&) const = default;
};

// Over the stage passes' window with the view's culling matrix.
void BuildTerrainStrips(int view);
// The same over any window (absolute cells, both ends included) and culling matrix.
struct StageViewWindow;
void BuildTerrainStripsIn(const StageViewWindow& window, const Mat4& cull);
void DrawTerrainStrips();
// The strips of the last build: list 0 holds runs wholly inside the view, list 1 runs that
// cross its edge.
int GetTerrainStripCount(int list);
const TerrainStrip* GetTerrainStrips(int list);
