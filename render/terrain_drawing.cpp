/*
 * Turns the stage's height field into triangle strips in two steps. BuildTerrainStripsIn
 * classifies the cells of a window by their corners and records runs in two static lists;
 * DrawTerrainStrips then walks the lists, cuts runs into chunks and sends a chunk to the device
 * once per texture layer. The lists hold one build at a time, so a view has to be drawn before the
 * next is built. Vertices pass through one shared batch, filled by FillLayer and sent by
 * DrawStrip.
 */
#include "render/terrain_drawing.h"

#include <algorithm>
#include <cstring>

#include "battle/stage/stage_files.h"
#include "battle/stage/terrain_grid.h"
#include "core/app_view.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "core/draw/stage_draw_states.h"
#include "render/stage_draw_passes.h"

namespace {

constexpr std::uint8_t kOutside = 0x3F;
constexpr std::int32_t kRowVertices = kTerrainCellLimit + 2;
// A window row has at most 320 cells; runs of one class fill at most one record per cell.
constexpr int kStripCapacity = kTerrainCellLimit * kTerrainCellLimit;
// Bounds on a chunk before one is taken off: 37 gives at most 36 cells, or 74 vertices, within the
// 76 of g_batch.
constexpr std::int32_t kOneLayerCells = 37, kTwoLayerCells = 18;

enum CellClass : std::uint8_t { kSkipped, kCulled, kInside, kCrossing };

TerrainStrip g_strips[2][kStripCapacity];
int g_stripCounts[2] = {};
std::uint8_t g_codes[2][kRowVertices];
MeshVertex g_batch[2 * (kOneLayerCells + 1)];

// Remainder in 0 to p - 1 even for a negative a: -3 with p = 4 gives -3, then 1. A period of zero
// or less gives 0, which also avoids a division by zero.
std::int64_t Mod(std::int64_t a, std::int32_t p) {
  if (p <= 0) return 0;
  const std::int64_t r = a % p;
  return r < 0 ? r + p : r;
}

// p, or half the length rounded down to whole periods once it holds one.
std::int64_t Centre(std::int32_t length, std::int32_t p) {
  // Length 20 with p = 4: half is 10, rounded down to 8. Length 6: half is 3, below the period, so
  // the result is 4.
  const std::int32_t half = length / 2;
  return p > 0 && half >= p ? half / p * p : p;
}

const TerrainTiling* Tiling(std::uint32_t index) {
  if (!g_TerrainTilings || !g_StageHeader || index >= g_StageHeader->tilingCount) return nullptr;
  return reinterpret_cast<const TerrainTiling*>(g_TerrainTilings + kTerrainTilingBytes * index);
}

const float* UvQuad(std::uint32_t index) {
  if (!g_TerrainUvQuads || !g_StageHeader || index >= g_StageHeader->uvQuadCount) return nullptr;
  return reinterpret_cast<const float*>(g_TerrainUvQuads + kTerrainUvQuadBytes * index);
}

std::uint32_t VertexColour(const TerrainVertex& v, std::uint32_t alpha) {
  return alpha << 24 | std::uint32_t{v.colour[0]} << 16 | std::uint32_t{v.colour[1]} << 8 |
         v.colour[2];
}

bool Drawn(const TerrainVertex* v) { return v && (v->attribute & kTerrainDrawnBit); }

// The matrix must map the view volume to 0..w on the three axes, not to -w..w. The result is six
// set bits or none, so it tells outside from inside but not which side was missed.
std::uint8_t Outcode(const Mat4& cull, std::int32_t ix, std::int32_t iz, const TerrainVertex& v) {
  const Vec4 q = Vec4Transform(
      {500.0f * static_cast<float>(ix), v.height, 500.0f * static_cast<float>(iz), 1.0f}, cull);
  const bool inside = q.x >= 0 && q.x <= q.w && q.y >= 0 && q.y <= q.w && q.z >= 0 && q.z <= q.w;
  return inside ? 0 : kOutside;
}

void AddStrip(CellClass c, std::int32_t row, std::int32_t first, std::int32_t count) {
  if (c != kInside && c != kCrossing) return;
  const int list = c == kInside ? 0 : 1;
  if (g_stripCounts[list] < kStripCapacity)
    g_strips[list][g_stripCounts[list]++] = {row, first, count};
}

void DrawStrip(std::uint32_t vertices) {
  if (!g_Device || vertices < 3) return;
  if (!IsRenderTargetTextureActive()) {
    SetVertexShaderById(0);
  } else {
    SetVertexShaderById(1);
    const std::uint32_t mode = AppRenderTargetMode();
    if (mode == 0)
      SetPixelShaderById(0);
    else if (mode == 1)
      SetPixelShaderById(1);
    BindRenderTargetTexture(1);
  }
  // The call reads g_batch before it returns, so the next FillLayer may overwrite it.
  g_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, vertices - 2, g_batch, sizeof(MeshVertex));
  ClearPixelShader();
  ClearVertexShader();
}

// One layer of a chunk of n cells from (first, row): quads and alphas of `layer`.
void FillLayer(std::int32_t first, std::int32_t row, std::int32_t n, int layer,
               const TilingOffset& start) {
  // n cells need n + 1 columns. Column k takes the left-hand pairs 0 and 1 of cell k; the last
  // column has no cell of its own and takes the right-hand pairs 2 and 3 of cell n - 1.
  for (std::int32_t k = 0; k <= n; ++k) {
    const bool last = k == n;
    const std::int32_t cell = last ? n - 1 : k;
    const TerrainVertex* top = GetTerrainVertex(first + k, row);
    const TerrainVertex* bottom = GetTerrainVertex(first + k, row + 1);
    const TerrainVertex* owner = GetTerrainVertex(first + cell, row);
    MeshVertex& a = g_batch[2 * k];
    MeshVertex& b = g_batch[2 * k + 1];
    a = b = MeshVertex{};
    if (!top || !bottom || !owner) continue;
    const float x = 500.0f * static_cast<float>(first + k);
    a.x = b.x = x;
    a.y = top->height;
    b.y = bottom->height;
    a.z = 500.0f * static_cast<float>(row);
    b.z = 500.0f * static_cast<float>(row + 1);
    const std::uint32_t alphaTop = layer ? owner->alpha[last ? 2 : 0] : 255;
    const std::uint32_t alphaBottom = layer ? owner->alpha[last ? 3 : 1] : 255;
    a.colour = VertexColour(*top, alphaTop);
    b.colour = VertexColour(*bottom, alphaBottom);
    const std::uint32_t quad = layer ? owner->uvQuads >> 16 & 0x3FFF : owner->uvQuads & 0x3FFF;
    const float u = start.u + start.du * static_cast<float>(cell);
    const float v = start.v + start.dv * static_cast<float>(cell);
    const float* uv = UvQuad(quad);
    const int pairTop = last ? 2 : 0, pairBottom = last ? 3 : 1;
    a.u = (uv ? uv[2 * pairTop] : 0.0f) + u;
    a.v = (uv ? uv[2 * pairTop + 1] : 0.0f) + v;
    b.u = (uv ? uv[2 * pairBottom] : 0.0f) + u;
    b.v = (uv ? uv[2 * pairBottom + 1] : 0.0f) + v;
  }
}

void DrawStripRecord(const TerrainStrip& s) {
  std::int32_t at = s.firstCell;
  std::int32_t left = s.cellCount;
  while (left > 0) {
    const TerrainVertex* v = GetTerrainVertex(at, s.row);
    if (!v) return;
    // The chunk's first cell speaks for the run: the bits read here lie outside
    // kTerrainWordIgnored, so they are equal in all its cells.
    const std::uint32_t word = v->textureWord;
    const TerrainTiling* first = Tiling(word & 0x7F);
    const TerrainTiling* second = word & kTerrainTwoLayers ? Tiling(word >> 16 & 0x7F) : nullptr;
    const bool two = (word & kTerrainTwoLayers) != 0;
    std::int32_t m = two ? kTwoLayerCells : kOneLayerCells;
    // A one-layer run of 50 cells with a tiling length of 100 stays at m = 37 and goes out as 36
    // and 14 cells.
    if (first) m = std::min(m, first->length1);
    if (two && second) m = std::min(m, second->length1);
    // A tiling shorter than two cells would never advance: one cell a chunk then.
    const std::int32_t n = std::min(left, m > 1 ? m - 1 : 1);
    if (first) {
      SelectStageMaterial(first->material);
      FillLayer(at, s.row, n, 0, TilingUvOrigin(*first, at, s.row, word & kTerrainNoOffsetFirst));
      DrawStrip(static_cast<std::uint32_t>(2 * (n + 1)));
    }
    if (two && second) {
      SelectStageMaterial(second->material);
      FillLayer(at, s.row, n, 1, TilingUvOrigin(*second, at, s.row, word & kTerrainNoOffsetSecond));
      DrawStrip(static_cast<std::uint32_t>(2 * (n + 1)));
    }
    at += n;
    left -= n;
  }
}

}  // namespace

// Takes the cell's distance from the origin modulo the period, less the centre, times the step.
// With origin x 1, period 4, length 20 and uStep 0.25, cell 6 gives 5, then 1, then 1 - 8 = -7, so
// u = -1.75.
TilingOffset TilingUvOrigin(const TerrainTiling& t, std::int32_t ix, std::int32_t iz,
                            bool noOffset) {
  if (noOffset) return {0, 0, 0, 0};
  // The tiling's origin and periods are the file's, anywhere in the int range.
  const std::int64_t a = std::int64_t{ix} - t.originX, b = std::int64_t{iz} - t.originZ;
  if (!(t.flags & kTerrainTilingSwapped)) {
    const std::int64_t a1 = Mod(a, t.period1), c1 = Centre(t.length1, t.period1);
    const std::int64_t b1 = Mod(b, t.period2), c2 = Centre(t.length2, t.period2);
    return {static_cast<float>(a1 - c1) * t.uStep, static_cast<float>(b1 - c2) * t.vStep, t.uStep,
            0.0f};
  }
  // Swapped, z drives u and x drives v, so a step along the row changes v alone.
  const std::int64_t b1 = Mod(b, t.period1), c1 = Centre(t.length2, t.period1);
  const std::int64_t a1 = Mod(a, t.period2), c2 = Centre(t.length1, t.period2);
  return {static_cast<float>(b1 - c1) * t.uStep, static_cast<float>(a1 - c2) * t.vStep, 0.0f,
          t.vStep};
}

void BuildTerrainStrips(int view) {
  BuildTerrainStripsIn(GetStageViewWindow(), GetViewCullMatrix(view));
}

void BuildTerrainStripsIn(const StageViewWindow& w, const Mat4& cull) {
  // Cleared before the checks, so a rejected build leaves no strips of an earlier view to draw.
  g_stripCounts[0] = g_stripCounts[1] = 0;
  if (!g_StageHeader || !g_TerrainVertices) return;
  if (w.maxX < w.minX || w.maxZ < w.minZ || w.maxX - w.minX >= kTerrainCellLimit) return;
  const std::int32_t columns = w.maxX - w.minX + 2;
  std::uint8_t* previous = g_codes[0];
  std::uint8_t* current = g_codes[1];
  // Corner rows run one past the last cell row, because a cell needs the corners below it.
  for (std::int32_t z = w.minZ; z <= w.maxZ + 1; ++z) {
    for (std::int32_t c = 0; c < columns; ++c) {
      const std::int32_t x = w.minX + c;
      const TerrainVertex* v = GetTerrainVertex(x, z);
      // A corner is transformed when a drawn cell of the window touches it; a corner without one
      // gets kOutside, which no drawn cell reads.
      const bool near = Drawn(v) || (z > w.minZ && Drawn(GetTerrainVertex(x, z - 1))) ||
                        (c > 0 && (Drawn(GetTerrainVertex(x - 1, z)) ||
                                   (z > w.minZ && Drawn(GetTerrainVertex(x - 1, z - 1)))));
      current[c] = v && near ? Outcode(cull, x, z, *v) : kOutside;
    }
    if (z > w.minZ) {
      const std::int32_t row = z - 1;
      CellClass runClass = kSkipped;
      std::uint32_t runWord = 0;
      std::int32_t runStart = 0, runLength = 0;
      for (std::int32_t c = 0; c + 1 < columns; ++c) {
        const std::int32_t x = w.minX + c;
        const TerrainVertex* v = GetTerrainVertex(x, row);
        CellClass cls = kSkipped;
        if (Drawn(v)) {
          const std::uint32_t codes[4] = {previous[c], previous[c + 1], current[c], current[c + 1]};
          // Codes are 0 or 0x3F, so the AND equals kOutside when the four corners are outside, and
          // the OR is 0 when the four are inside.
          const std::uint32_t all = codes[0] & codes[1] & codes[2] & codes[3];
          const std::uint32_t any = codes[0] | codes[1] | codes[2] | codes[3];
          cls = all == kOutside ? kCulled : any == 0 ? kInside : kCrossing;
        }
        const std::uint32_t word = v ? v->textureWord & ~kTerrainWordIgnored : 0;
        if (cls != kSkipped && cls == runClass && word == runWord) {
          ++runLength;
          continue;
        }
        AddStrip(runClass, row, runStart, runLength);
        runClass = cls;
        runWord = word;
        runStart = x;
        runLength = 1;
      }
      // The loop records a run when the next one begins, so the row's last run is still open here.
      AddStrip(runClass, row, runStart, runLength);
    }
    std::swap(previous, current);
  }
}

void DrawTerrainStrips() {
  for (int list = 0; list < 2; ++list)
    for (int i = 0; i < g_stripCounts[list]; ++i) DrawStripRecord(g_strips[list][i]);
}

int GetTerrainStripCount(int list) { return list == 0 || list == 1 ? g_stripCounts[list] : 0; }
const TerrainStrip* GetTerrainStrips(int list) {
  return list == 0 || list == 1 ? g_strips[list] : nullptr;
}
