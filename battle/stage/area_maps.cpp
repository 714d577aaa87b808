/*
 * Answers which area lies under a point of the stage, what each area looks like and which area
 * each view is in. A stage load binds the raw map section, InitAreaMapLayers then cuts it into
 * layers of 1024 bytes, and GetGroundAttribute reads one cell of the current layer. The number it
 * gives indexes the environment table, which is built on first use from two constant tables and
 * can be replaced row by row. Layers, current layer and view states are file-wide globals, and
 * reads with a bad index fall back to a default.
 */
#include "battle/stage/area_maps.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "battle/state/battle_session.h"

namespace {

// fog rgb, stream, near, far, backdrop, rain, falling, flags; lights filled below.
constexpr AreaEnvironment A(std::uint8_t sky, std::uint8_t fr, std::uint8_t fg, std::uint8_t fb,
                            float stream, float nearD, float farD, std::uint8_t br, std::uint8_t bg,
                            std::uint8_t bb, std::uint8_t ba, std::uint16_t rain,
                            std::uint16_t falling, std::uint32_t flags) {
  return AreaEnvironment{sky,  {fr, fg, fb}, stream, nearD, farD, {br, bg, bb, ba},
                         rain, falling,      flags,  0,     {}};
}

// Row position is the area number. The flags combine the header's bits: 0x160 is own fog (0x20),
// own lights (0x40) and own backdrop (0x100). The eight rows with 0x40 set are exactly the ones
// kAreaLights fills, so change the flag and the light list together.
constexpr AreaEnvironment kAreas[kAreaCount] = {
    A(0, 0, 0, 0, 0, 7000, 8000, 0, 0, 0, 0, 0, 0, 0),
    A(0, 0, 0, 0, 0, 7000, 8000, 0, 0, 0, 0, 0, 0, 0),
    A(4, 125, 130, 120, 0, 3000, 5000, 80, 88, 98, 35, 0, 5, 0x120),
    A(4, 123, 135, 140, 0, 1500, 5000, 80, 88, 98, 35, 0, 25, 0x160),
    A(4, 202, 199, 183, 0, 3000, 5000, 0, 0, 0, 0, 10, 0, 0x20),
    A(4, 202, 199, 183, 0, 2000, 5000, 0, 0, 0, 0, 30, 0, 0x28),
    A(3, 0, 0, 0, 0, 3000, 5000, 0, 0, 0, 48, 0, 0, 0),
    A(4, 0, 0, 0, 0, 2000, 5000, 70, 80, 94, 30, 0, 5, 0x100),
    A(4, 36, 40, 50, 0, 800, 3000, 70, 80, 95, 42, 0, 25, 0x160),
    A(4, 20, 19, 18, 0, 3000, 5000, 0, 0, 0, 48, 10, 0, 0x20),
    A(4, 20, 19, 18, 0, 1000, 3000, 0, 0, 0, 48, 30, 0, 0x28),
    A(2, 100, 81, 81, 0, 7000, 8000, 0, 0, 0, 0, 0, 0, 0),
    A(1, 175, 150, 120, 0, 5500, 8000, 160, 95, 50, 15, 0, 0, 0x160),
    A(4, 0, 0, 0, 0, 7000, 8000, 0, 0, 0, 0, 0, 0, 0xd0),
    A(3, 33, 20, 18, 0, 3000, 5000, 0, 0, 0, 0, 0, 0, 0x1f0),
    A(4, 212, 212, 212, 0, 3000, 5000, 0, 0, 0, 0, 0, 0, 0),
    A(4, 212, 212, 212, 0, 1000, 5000, 0, 0, 0, 0, 0, 0, 0),
    A(4, 10, 10, 15, 0, 3000, 5000, 10, 45, 50, 45, 0, 0, 0x164),
    A(0, 0, 0, 0, 0.75f, 3000, 5000, 0, 0, 0, 0, 0, 0, 0),
    A(4, 33, 28, 18, 0, 3000, 5000, 70, 82, 65, 30, 10, 0, 0x1f0),
    A(0, 200, 110, 110, 0, 7000, 8000, 0, 0, 0, 0, 10, 0, 0x90),
    A(4, 90, 48, 23, 0, 7000, 8000, 170, 100, 45, 15, 0, 0, 0x1f0),
    A(4, 0, 5, 10, 0, 7000, 8000, 0, 0, 0, 0, 0, 0, 0x20),
};

struct AreaLights {
  int area;
  float v[6][4];
};
constexpr AreaLights kAreaLights[] = {
    {3,
     {{0.78f, 0.81f, 0.86f, 0},
      {0.54f, 0.59f, 0.64f, 0},
      {0.97f, 1, 1, 0},
      {0.95f, 1, 1, 0},
      {0.95f, 1, 1, 0},
      {0.97f, 1, 1, 0}}},
    {8,
     {{0.74f, 0.74f, 0.76f, 0},
      {0.5f, 0.56f, 0.61f, 0},
      {1.18f, 1.26f, 1.26f, 0},
      {1.08f, 1.17f, 1.14f, 0},
      {0.86f, 0.93f, 0.97f, 0},
      {1.1f, 1.15f, 1.12f, 0}}},
    {12,
     {{1.26f, 0.91f, 0.77f, 0},
      {0.42f, 0.41f, 0.3f, 0},
      {1.15f, 1.14f, 1.25f, 0},
      {0.67f, 0.64f, 0.69f, 0},
      {0.91f, 0.9f, 0.9f, 0},
      {0.89f, 0.86f, 0.87f, 0}}},
    {13,
     {{1.11f, 1.02f, 1, 0},
      {0.75f, 0.53f, 0.28f, 0},
      {1, 0.81f, 0.8f, 0},
      {0.69f, 0.61f, 0.4f, 0},
      {1, 0.87f, 0.72f, 0},
      {0.9f, 0.75f, 0.71f, 0}}},
    {14,
     {{1.12f, 0.73f, 0.15f, 0},
      {0.55f, 0.3f, 0.15f, 0},
      {1.46f, 1.19f, 0.59f, 0},
      {0.68f, 0.44f, 0.29f, 0},
      {0.85f, 0.59f, 0.31f, 0},
      {1.41f, 0.87f, 0.54f, 0}}},
    {17,
     {{0.76f, 0.96f, 0.97f, 0},
      {0.31f, 0.28f, 0.3f, 0},
      {0.78f, 0.78f, 0.77f, 0},
      {0.52f, 0.49f, 0.55f, 0},
      {0.63f, 0.63f, 0.65f, 0},
      {0.61f, 0.59f, 0.61f, 0}}},
    {19,
     {{1.03f, 0.75f, 0, 0.34f},
      {0.27f, 0.08f, 0.05f, 0},
      {1.93f, 1.2f, 0.94f, 0},
      {0.85f, 0.6f, 0.45f, 0},
      {0.95f, 0.72f, 0.45f, 0},
      {1.2f, 0.9f, 0.6f, 0}}},
    {21,
     {{1.18f, 0.96f, 0.88f, 0},
      {0.65f, 0.59f, 0.45f, 0},
      {2, 1.76f, 2.3f, 0},
      {0.58f, 0.58f, 0.6f, 0},
      {0.83f, 0.97f, 0.94f, 0},
      {0.78f, 0.69f, 0.7f, 0}}},
};

// Working copy of the constant rows, so that one can be replaced. The lights go in after the rows
// because the row copy would zero them again; areas absent from kAreaLights keep zero lights.
struct AreaTable {
  AreaEnvironment rows[kAreaCount];
  AreaTable() {
    std::memcpy(rows, kAreas, sizeof rows);
    for (const AreaLights& l : kAreaLights) std::memcpy(rows[l.area].lights, l.v, sizeof l.v);
  }
};
// A function-local static is built on the first call, so a caller running during static
// initialisation still gets a filled table.
AreaTable& MutableTable() {
  static AreaTable table;
  return table;
}
const AreaTable& Table() { return MutableTable(); }

// The default also catches numbers outside 0..59, so GetAreaLayerCount checks the range first: map
// 75 would otherwise get one layer. No count may pass kMaxLayers; the largest here is 6, for map
// 36.
constexpr std::uint8_t LayerCountOf(int map) {
  switch (map) {
    case 0:
    case 12:
    case 13:
    case 15:
    case 26:
    case 28:
    case 29:
    case 30:
    case 31:
    case 43:
    case 46:
      return 2;
    case 8:
    case 17:
    case 41:
      return 4;
    case 35:
    case 38:
      return 3;
    case 36:
      return 6;
    case 58:
    case 59:
      return 0;
    default:
      return 1;
  }
}

constexpr std::uint8_t OverlayRuleOf(int map) {
  switch (map) {
    case 11:
    case 15:
    case 19:
    case 42:
    case 46:
      return 1;
    case 26:
      return 2;
    case 29:
      return 4;
    case 5:
    case 14:
    case 16:
    case 20:
    case 22:
    case 30:
    case 34:
    case 40:
    case 47:
      return 12;
    case 1:
    case 3:
    case 17:
    case 25:
    case 31:
    case 32:
    case 33:
    case 37:
    case 39:
    case 48:
      return 15;
    case 45:
      return 18;
    case 58:
    case 59:
      return 0;
    default:
      return 23;
  }
}

constexpr int kMaxLayers = 8;

std::uint8_t* g_section = nullptr;
std::uint32_t g_sectionBytes = 0;
const std::uint8_t* g_layers[kMaxLayers] = {};
int g_layerCount = 0;
int g_currentLayer = 0;
AreaViewState g_views[kAreaViews];

bool ValidView(int view) { return view >= 0 && view < kAreaViews; }
bool SplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }

// The float is clamped before the cast because converting an out-of-range float to int is
// undefined. At 12500 the quotient 2.5 gives cell 2, at -3000 it is -0.6 and gives 0, and at
// 200000 it is 40, held to 32 and then to 31.
int ClampCell(float v) {
  return std::clamp(static_cast<int>(std::clamp(v / kAreaCellSize, -1.0f, 32.0f)), 0, 31);
}

}  // namespace

// Returns a reference into the live table, so a later SetAreaEnvironment or
// ResetAreaEnvironmentTable changes what the caller sees.
const AreaEnvironment& GetAreaEnvironment(int area) {
  return Table().rows[area >= 0 && area < kAreaCount ? area : 0];
}

void SetAreaEnvironment(int area, const AreaEnvironment& record) {
  if (area >= 0 && area < kAreaCount) MutableTable().rows[area] = record;
}

void ResetAreaEnvironmentTable() { MutableTable() = AreaTable(); }

int GetAreaLayerCount(int map) { return map >= 0 && map < kAreaMapCount ? LayerCountOf(map) : 0; }

int GetAreaOverlayRule(int map) { return map >= 0 && map < kAreaMapCount ? OverlayRuleOf(map) : 0; }

// Keeps the pointer without copying, so the section must outlive its use. Layers set up from an
// earlier section stay in place until InitAreaMapLayers or ResetAreaMap runs.
void BindAreaMapSection(std::uint8_t* section, std::uint32_t bytes) {
  g_section = section;
  g_sectionBytes = section ? bytes : 0;
}

// Judges the size passed in, not the bound one. Map 36 needs 6 * 1024 = 6144 bytes; a map with no
// layers fits even an empty section.
bool AreaMapSectionFits(int map, std::uint32_t bytes) {
  return bytes >= static_cast<std::uint64_t>(GetAreaLayerCount(map)) * kAreaLayerBytes;
}

// Clears the old layers before it checks, so a failed call leaves none and GetGroundAttribute
// answers 0. A return of 0 is also the normal result for maps 58 and 59.
int InitAreaMapLayers(int map) {
  std::fill(std::begin(g_layers), std::end(g_layers), nullptr);
  g_layerCount = 0;
  g_currentLayer = 0;
  const int count = GetAreaLayerCount(map);
  if (!g_section || !AreaMapSectionFits(map, g_sectionBytes)) return 0;
  for (int k = 0; k < count; ++k) g_layers[k] = g_section + kAreaLayerBytes * k;
  g_layerCount = count;
  return count;
}

void ResetAreaMap() {
  g_section = nullptr;
  g_sectionBytes = 0;
  std::fill(std::begin(g_layers), std::end(g_layers), nullptr);
  g_layerCount = 0;
  g_currentLayer = 0;
}

int GetCurrentAreaLayer() { return g_currentLayer; }

int GetGroundAttribute(const Vec4& point) {
  // Maps without a layer (58, 59) answer area 0 without reading one.
  if (g_currentLayer < 0 || g_currentLayer >= g_layerCount) return 0;
  // Cells run along x within rows of z: x 12500 and z 5000 read byte 1 * 32 + 2 = 34. A stored
  // number of 23 or more has no record and becomes area 0.
  const int area = g_layers[g_currentLayer][ClampCell(point.z) * 32 + ClampCell(point.x)];
  return area < kAreaCount ? area : 0;
}

int GetViewAreaIndex(int view) { return ValidView(view) ? g_views[view].area : 0; }

void SetViewAreaIndex(int view, int area) {
  if (ValidView(view)) g_views[view].area = area;
}

bool IsViewAreaJustApplied(int view) { return ValidView(view) && g_views[view].justApplied; }

void SetViewAreaJustApplied(int view, bool applied) {
  if (ValidView(view)) g_views[view].justApplied = applied;
}

bool GetViewSkyFlag(int view) { return ValidView(view) && g_views[view].sky; }

std::uint8_t GetAreaFlareKind(int area) { return GetAreaEnvironment(area).skyKind; }

int GetAreaSkyKind(int area) { return GetAreaEnvironment(area).skyKind; }

int GetAreaRainTarget(int area) {
  const int n = GetAreaEnvironment(area).rainCount;
  return SplitScreen() ? std::min(n, 15) : n;
}

int GetAreaFallingTarget(int area) {
  const int n = GetAreaEnvironment(area).fallingCount;
  return SplitScreen() ? std::min(n, 12) : n;
}

int GetAreaRisingTarget(int area) { return (GetAreaEnvironment(area).flags & kAreaRising) ? 5 : 0; }

void ResetAreaViews() {
  for (AreaViewState& v : g_views) v = AreaViewState{};
}

// Takes the number unchecked; GetGroundAttribute tests it against the layer count on each read.
void SetCurrentAreaLayer(int layer) { g_currentLayer = layer; }
AreaViewState* GetAreaViewState(int view) { return ValidView(view) ? &g_views[view] : nullptr; }
