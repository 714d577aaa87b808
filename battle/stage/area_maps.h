// The battlefield's areas: the stage's 32 x 32 maps of area numbers (one or more layers, a
// gimmick switches between them), the fixed table of what each area looks like (fog, backdrop,
// lights, rain, particles, storms, a ring of sky sprites), and the area each view is in. The
// watchers that ease a view toward its area are area_environment's.
#pragma once
#include <cstdint>

#include "core/math3d.h"

inline constexpr int kAreaCount = 23;
inline constexpr int kAreaMapCount = 60;
inline constexpr int kAreaViews = 5;
inline constexpr std::uint32_t kAreaLayerBytes = 1024;
inline constexpr float kAreaCellSize = 5000.0f;

// Flag bits of an area record.
inline constexpr std::uint32_t kAreaAfterimage = 0x4, kAreaThunder = 0x8, kAreaRising = 0x10,
                               kAreaOwnFog = 0x20, kAreaOwnLights = 0x40,
                               kAreaLightFollowsCamera = 0x80, kAreaOwnBackdrop = 0x100;

struct AreaEnvironment {
  std::uint8_t skyKind;  // 3: ring of sky sprites (maps with a sun record); the flare byte
  std::uint8_t fogColour[3];
  float streamChance;
  float fogNear, fogFar;
  std::uint8_t backdropColour[4];
  std::uint16_t rainCount, fallingCount;
  std::uint32_t flags;
  std::uint32_t pad;
  float lights[6][4];  // the view's light entries 1, 2, 4, 5, 6, 7
};
static_assert(sizeof(AreaEnvironment) == 128);

// The record of an area; numbers outside 0..22 read area 0.
const AreaEnvironment& GetAreaEnvironment(int area);
// Tests: an area's record in place of the game's until ResetAreaEnvironmentTable.
void SetAreaEnvironment(int area, const AreaEnvironment& record);
void ResetAreaEnvironmentTable();
int GetAreaLayerCount(int map);   // 0 outside 0..59
int GetAreaOverlayRule(int map);  // 0 outside 0..59

// --- the area map (stage section 10)
void BindAreaMapSection(std::uint8_t* section, std::uint32_t bytes);
// Whether the bound section holds the map's layers (what a stage load requires).
bool AreaMapSectionFits(int map, std::uint32_t bytes);
// Layers of the map out of the bound section; current layer 0. Returns the count (0 when the
// section is missing or too short).
int InitAreaMapLayers(int map);
void ResetAreaMap();
int GetCurrentAreaLayer();
// The area number under a point in the current layer (0 without a layer).
int GetGroundAttribute(const Vec4& point);
// The layer SetAreaMapLayer (area_environment) has chosen.
void SetCurrentAreaLayer(int layer);

// --- per view: the area a view is in and its watcher's state
struct AreaViewState {
  int area = 1;
  bool justApplied = false;
  bool sky = false;
  int wait = 0;
  bool areaFixed = false;  // view 4: the area was given from outside
  bool fogFixed = false;   // view 4: the fog distances were given from outside
};
AreaViewState* GetAreaViewState(int view);  // null outside 0..4
int GetViewAreaIndex(int view);
// The area a view is in as its watcher found it (views 0..4; the event camera and tests).
void SetViewAreaIndex(int view, int area);
bool IsViewAreaJustApplied(int view);
// Tests: the mark ApplyAreaEnvironment sets and the watcher clears after two ticks.
void SetViewAreaJustApplied(int view, bool applied);
bool GetViewSkyFlag(int view);
std::uint8_t GetAreaFlareKind(int area);
int GetAreaSkyKind(int area);
// The counts an area asks for, capped in split screen (15 rain, 12 falling).
int GetAreaRainTarget(int area);
int GetAreaFallingTarget(int area);
int GetAreaRisingTarget(int area);
// Per-view state back to area 1 with every flag clear.
void ResetAreaViews();
