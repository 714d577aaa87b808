#include "battle/combat/objects/area_environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/combat/objects/gimmick_groups.h"
#include "battle/combat/stage/terrain_grid.h"
#include "battle/flow/runner/battle_session.h"
#include "battle/units/character_table.h"
#include "battle/units/field_grid.h"
#include "battle/units/player_control.h"
#include "core/random_numbers.h"
#include "effects/catalogue/ground_impacts.h"
#include "effects/core/effect_env_particles.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_rain.h"
#include "effects/core/effect_sprites.h"
#include "effects/core/view_overlays.h"
#include "effects/trails/screen_copy.h"
#include "render/cameras.h"
#include "render/lens_flare.h"
#include "render/lights.h"
#include "render/views.h"

namespace {

// fog rgb, stream, near, far, backdrop, rain, falling, flags; lights filled below.
constexpr AreaEnvironment A(std::uint8_t sky, std::uint8_t fr, std::uint8_t fg, std::uint8_t fb,
                            float stream, float nearD, float farD, std::uint8_t br,
                            std::uint8_t bg, std::uint8_t bb, std::uint8_t ba,
                            std::uint16_t rain, std::uint16_t falling, std::uint32_t flags) {
  return AreaEnvironment{sky,  {fr, fg, fb}, stream, nearD, farD, {br, bg, bb, ba},
                         rain, falling,      flags,  0,     {}};
}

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
    {3, {{0.78f, 0.81f, 0.86f, 0}, {0.54f, 0.59f, 0.64f, 0}, {0.97f, 1, 1, 0}, {0.95f, 1, 1, 0},
         {0.95f, 1, 1, 0}, {0.97f, 1, 1, 0}}},
    {8, {{0.74f, 0.74f, 0.76f, 0}, {0.5f, 0.56f, 0.61f, 0}, {1.18f, 1.26f, 1.26f, 0},
         {1.08f, 1.17f, 1.14f, 0}, {0.86f, 0.93f, 0.97f, 0}, {1.1f, 1.15f, 1.12f, 0}}},
    {12, {{1.26f, 0.91f, 0.77f, 0}, {0.42f, 0.41f, 0.3f, 0}, {1.15f, 1.14f, 1.25f, 0},
          {0.67f, 0.64f, 0.69f, 0}, {0.91f, 0.9f, 0.9f, 0}, {0.89f, 0.86f, 0.87f, 0}}},
    {13, {{1.11f, 1.02f, 1, 0}, {0.75f, 0.53f, 0.28f, 0}, {1, 0.81f, 0.8f, 0},
          {0.69f, 0.61f, 0.4f, 0}, {1, 0.87f, 0.72f, 0}, {0.9f, 0.75f, 0.71f, 0}}},
    {14, {{1.12f, 0.73f, 0.15f, 0}, {0.55f, 0.3f, 0.15f, 0}, {1.46f, 1.19f, 0.59f, 0},
          {0.68f, 0.44f, 0.29f, 0}, {0.85f, 0.59f, 0.31f, 0}, {1.41f, 0.87f, 0.54f, 0}}},
    {17, {{0.76f, 0.96f, 0.97f, 0}, {0.31f, 0.28f, 0.3f, 0}, {0.78f, 0.78f, 0.77f, 0},
          {0.52f, 0.49f, 0.55f, 0}, {0.63f, 0.63f, 0.65f, 0}, {0.61f, 0.59f, 0.61f, 0}}},
    {19, {{1.03f, 0.75f, 0, 0.34f}, {0.27f, 0.08f, 0.05f, 0}, {1.93f, 1.2f, 0.94f, 0},
          {0.85f, 0.6f, 0.45f, 0}, {0.95f, 0.72f, 0.45f, 0}, {1.2f, 0.9f, 0.6f, 0}}},
    {21, {{1.18f, 0.96f, 0.88f, 0}, {0.65f, 0.59f, 0.45f, 0}, {2, 1.76f, 2.3f, 0},
          {0.58f, 0.58f, 0.6f, 0}, {0.83f, 0.97f, 0.94f, 0}, {0.78f, 0.69f, 0.7f, 0}}},
};

struct AreaTable {
  AreaEnvironment rows[kAreaCount];
  AreaTable() {
    std::memcpy(rows, kAreas, sizeof rows);
    for (const AreaLights& l : kAreaLights) std::memcpy(rows[l.area].lights, l.v, sizeof l.v);
  }
};
AreaTable& MutableTable() {
  static AreaTable table;
  return table;
}
const AreaTable& Table() { return MutableTable(); }

// The view's light entries an area sets; entry k is vector k of the stage light block.
constexpr int kLightEntries[6] = {1, 2, 4, 5, 6, 7};

constexpr std::uint8_t LayerCountOf(int map) {
  switch (map) {
    case 0: case 12: case 13: case 15: case 26: case 28: case 29: case 30: case 31: case 43:
    case 46:
      return 2;
    case 8: case 17: case 41:
      return 4;
    case 35: case 38:
      return 3;
    case 36:
      return 6;
    case 58: case 59:
      return 0;
    default:
      return 1;
  }
}

constexpr std::uint8_t OverlayRuleOf(int map) {
  switch (map) {
    case 11: case 15: case 19: case 42: case 46:
      return 1;
    case 26:
      return 2;
    case 29:
      return 4;
    case 5: case 14: case 16: case 20: case 22: case 30: case 34: case 40: case 47:
      return 12;
    case 1: case 3: case 17: case 25: case 31: case 32: case 33: case 37: case 39: case 48:
      return 15;
    case 45:
      return 18;
    case 58: case 59:
      return 0;
    default:
      return 23;
  }
}

constexpr int kMaxLayers = 8;

struct ViewState {
  int area = 1;
  bool justApplied = false;
  bool sky = false;
  int wait = 0;
  bool areaFixed = false;  // view 4: the area was given from outside
  bool fogFixed = false;   // view 4: the fog distances were given from outside
};

std::uint8_t* g_section = nullptr;
std::uint32_t g_sectionBytes = 0;
const std::uint8_t* g_layers[kMaxLayers] = {};
int g_layerCount = 0;
int g_currentLayer = 0;
ViewState g_views[kAreaViews];

bool ValidView(int view) { return view >= 0 && view < kAreaViews; }
bool SplitScreen() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) != 0; }
float Rand01() { return static_cast<float>(GameRand()) / 32767.0f; }

int ClampCell(float v) { return std::clamp(static_cast<int>(std::clamp(v / kAreaCellSize, -1.0f, 32.0f)), 0, 31); }

void ApplyOverlayRule(int view) {
  const int rule = GetAreaOverlayRule(GetCurrentMapId());
  const int area = g_views[view].area;
  switch (rule) {
    case 1: case 12: case 18:
      SetViewOverlayKind(view, area == rule ? 1 : 0);
      break;
    case 2: case 4:
      SetViewOverlayKind(view, area == rule || area == rule + 1 ? 1 : 0);
      break;
    case 15:
      SetViewOverlayKind(view, area >= 15 && area <= 17 ? 1 : 0);
      break;
    default:
      break;
  }
  if (GetCurrentMapId() == 17) SetViewOverlayKind(view, area == 5 ? 1 : 0);
}

void TargetFog(const AreaEnvironment& e, std::uint8_t out[3]) {
  if (e.flags & kAreaOwnFog) {
    std::memcpy(out, e.fogColour, 3);
  } else {
    GetFogColour(&out[0], &out[1], &out[2]);
  }
}

void TargetBackdrop(const AreaEnvironment& e, std::uint8_t out[4]) {
  if (e.flags & kAreaOwnBackdrop) {
    std::memcpy(out, e.backdropColour, 4);
  } else {
    GetBackdropColour(&out[0], &out[1], &out[2], &out[3]);
  }
}

void TargetLight(const AreaEnvironment& e, int i, Vec4* out) {
  if (e.flags & kAreaOwnLights) {
    *out = {e.lights[i][0], e.lights[i][1], e.lights[i][2], e.lights[i][3]};
  } else {
    GetStageLightBlockVector(out, kLightEntries[i]);
  }
}

void SpawnUpTo(int view, const AreaEnvironment& e, int area) {
  const int rain = GetAreaRainTarget(area);
  // A full pool adds nothing: stop rather than ask again.
  for (int n = GetRainSystemCount(view); n < rain; ++n) {
    SpawnRainSystem(view);
    if (GetRainSystemCount(view) <= n) break;
  }
  if (e.flags & kAreaRising) {
    for (int n = GetRisingParticleSystemCount(view); n < 5; ++n)
      if (!SpawnRisingParticleSystem(view)) break;
  } else {
    const int falling = GetAreaFallingTarget(area);
    for (int n = GetFallingParticleSystemCount(view); n < falling; ++n)
      if (!SpawnFallingParticleSystem(view)) break;
  }
}

void UpdateSkyFlag(int view, const AreaEnvironment& e) {
  ViewState& v = g_views[view];
  if (GetSunAreaEffectFlag(GetCurrentMapId()) && e.skyKind == 3) {
    if (!v.sky) {
      v.sky = true;
      SpawnSkyRing(view);
    }
  } else {
    v.sky = false;
  }
}

std::uint8_t StepToward(int value, int target, int step) {
  if (value < target) value = std::min(value + step, target);
  else if (value > target) value = std::max(value - step, target);
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

float EaseToward(float value, float target, float step) {
  if (std::fabs(target - value) < step) return target;
  return value < target ? value + step : value - step;
}

// Whether a view's watcher goes on this tick; a stopping view drops its sky ring.
bool ViewRuns(int view) {
  ViewState& v = g_views[view];
  bool runs;
  if (g_BattleFlags & BATTLE_EVENT_SCENE) {
    runs = view == 4;
  } else if (view == 4) {
    v.areaFixed = v.fogFixed = false;
    runs = false;
  } else if (!SplitScreen() || (g_BattleFlags & BATTLE_ONE_VIEW_MASK)) {
    runs = view == 0 || (view == 3 && (g_BattleFlags & BATTLE_CAMERA_SHOT));
  } else {
    runs = view == 1 || view == 2;
  }
  if (!runs) v.sky = false;
  return runs;
}

int FindViewArea(int view) {
  ViewState& v = g_views[view];
  if (view == 4 && v.areaFixed) return v.area;
  Vec4 eye;
  GetCameraEye(view, &eye);
  int area = GetGroundAttribute(eye);
  const int map = GetCurrentMapId();
  if (view != 4 && (map == 12 || map == 15) && IsGimmickSwitchA()) {
    const std::uint32_t attribute = (GetTerrainAttributeAt(eye) >> 4) & 0xF;
    if (attribute >= 7 && attribute <= 9) area = 18;
  }
  return area;
}

void EaseColours(int view, const AreaEnvironment& e, int ticks) {
  std::uint8_t target[4], now[4];
  TargetFog(e, target);
  GetViewFogColour(view, &now[0], &now[1], &now[2]);
  SetViewFogColour(view, StepToward(now[0], target[0], 1), StepToward(now[1], target[1], 1),
                   StepToward(now[2], target[2], 1));
  if (GetViewTintMark(view)) {
    SetViewTintMark(view, 0);
    return;
  }
  TargetBackdrop(e, target);
  GetViewBackdropColour(view, &now[0], &now[1], &now[2], &now[3]);
  SetViewBackdropColour(view, StepToward(now[0], target[0], 6 * ticks),
                        StepToward(now[1], target[1], 6 * ticks),
                        StepToward(now[2], target[2], 6 * ticks),
                        StepToward(now[3], target[3], 3 * ticks));
}

void EaseLights(int view, const AreaEnvironment& e) {
  for (int i = 0; i < 6; ++i) {
    Vec4 now, target;
    GetStageLightVector(&now, kLightEntries[i], view);
    TargetLight(e, i, &target);
    now.x = EaseToward(now.x, target.x, 0.003f);
    now.y = EaseToward(now.y, target.y, 0.003f);
    now.z = EaseToward(now.z, target.z, 0.003f);
    SetStageLightVector(now, kLightEntries[i], view);
  }
  Vec4 entry0;
  if (e.flags & kAreaLightFollowsCamera) {
    GetStageLightVector(&entry0, 0, view);
    Vec4 right;
    GetCameraRight(view, &right);
    entry0.x = right.x;
    entry0.z = right.z;
    if (entry0.y > 0) entry0.y = -0.5f - 0.5f * Rand01();
    entry0.y += (Rand01() + 1.0f) * 0.1f;
  } else {
    GetStageLightBlockVector(&entry0, 0);
  }
  SetStageLightVector(entry0, 0, view);
}

// --- sprites

constexpr int kWorkView = 0, kWorkStep = 1, kWorkElevation = 1, kWorkAzimuth = 2;

void ListenerPoint(Vec4* out) {
  if (g_BattleFlags & BATTLE_EVENT_SCENE) {
    GetCameraEye(4, out);
    return;
  }
  *out = {0, 0, 0, 1};
  if (const CharacterRecord* c = GetCharacterRecord(GetPlayerCharacter(0)))
    *out = {c->root.translation[0], c->root.translation[1], c->root.translation[2], 1};
}

void UpdateStormFlash(EffectObject* s) {
  const int step = s->work[kWorkStep].i;
  if (s->alpha < step) {
    Vec4 at;
    ListenerPoint(&at);
    const float angle = Rand01() * 6.2831855f;
    at.x += 100.0f * std::sin(angle);
    at.z += 100.0f * std::cos(angle);
    const int volume = -(56 + static_cast<int>(GameRand() * 0.018310547f));
    PlayGimmickSound(&at, 9, 15, volume, 0);
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - step);
}

void UpdateLensDrop(EffectObject* s) {
  if (s->alpha < 20) {
    KillEffectObject(s);
    return;
  }
  s->alpha = static_cast<std::uint8_t>(s->alpha - 20);
}

void UpdateSkySprite(EffectObject* s) {
  const int view = s->work[kWorkView].i;
  if (!ValidView(view) || !g_views[view].sky) {
    KillEffectObject(s);
    return;
  }
  const float e = s->work[kWorkElevation].f, a = s->work[kWorkAzimuth].f;
  Vec4 eye;
  GetCameraEye(view, &eye);
  // (0, 0, 4500) turned by RotX(e), then RotY(a); y grows downward, so the ring is overhead.
  s->centre = {eye.x + 4500.0f * std::cos(e) * std::sin(a), eye.y - 4500.0f * std::sin(e),
               eye.z + 4500.0f * std::cos(e) * std::cos(a), 1};
}

EffectObject* ScreenSprite(float x, float y, float w, float h, int atlas, int alpha) {
  EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
  if (!s) return nullptr;
  InitEffectSprite(s, Vec4{x, y, 0, 1}, w, h, atlas, alpha);
  s->draw = DrawEffectSpriteScreen;
  return s;
}

}  // namespace

const AreaEnvironment& GetAreaEnvironment(int area) {
  return Table().rows[area >= 0 && area < kAreaCount ? area : 0];
}
void SetAreaEnvironment(int area, const AreaEnvironment& record) {
  if (area >= 0 && area < kAreaCount) MutableTable().rows[area] = record;
}
void ResetAreaEnvironmentTable() { MutableTable() = AreaTable(); }
int GetAreaLayerCount(int map) { return map >= 0 && map < kAreaMapCount ? LayerCountOf(map) : 0; }
int GetAreaOverlayRule(int map) {
  return map >= 0 && map < kAreaMapCount ? OverlayRuleOf(map) : 0;
}

void BindAreaMapSection(std::uint8_t* section, std::uint32_t bytes) {
  g_section = section;
  g_sectionBytes = section ? bytes : 0;
}

bool AreaMapSectionFits(int map, std::uint32_t bytes) {
  return bytes >= static_cast<std::uint64_t>(GetAreaLayerCount(map)) * kAreaLayerBytes;
}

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
  const int area = g_layers[g_currentLayer][ClampCell(point.z) * 32 + ClampCell(point.x)];
  return area < kAreaCount ? area : 0;
}

void GetGroundTintColor(const Vec4& point, int* r, int* g, int* b) {
  std::uint8_t c[3];
  TargetFog(GetAreaEnvironment(GetGroundAttribute(point)), c);
  *r = c[0];
  *g = c[1];
  *b = c[2];
}

void SetAreaMapLayer(int layer) {
  const int map = GetCurrentMapId();
  if (layer == 0) {
    RemoveExclusionRect(g_currentLayer);
    if (map == 12 || map == 15 || map == 17 || map == 28 || map == 29 || map == 30)
      ApplyTerrainVariant(0);
  } else {
    AddExclusionRect(layer);
    if (layer == 1 && (map == 12 || map == 15 || map == 28 || map == 29 || map == 30))
      ApplyTerrainVariant(1);
    else if (map == 17 && layer >= 1 && layer <= 3)
      ApplyTerrainVariant(layer == 1 ? 2 : layer == 2 ? 1 : 3);
  }
  g_currentLayer = layer;
  g_views[4].areaFixed = false;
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
int GetAreaRisingTarget(int area) {
  return (GetAreaEnvironment(area).flags & kAreaRising) ? 5 : 0;
}

void ApplyAreaEnvironment(int area, int view) {
  if (!ValidView(view)) return;
  ViewState& v = g_views[view];
  v.justApplied = true;
  v.area = area;
  const AreaEnvironment& e = GetAreaEnvironment(area);
  ApplyOverlayRule(view);
  std::uint8_t c[4];
  TargetFog(e, c);
  SetViewFogColour(view, c[0], c[1], c[2]);
  SetViewFogFar(view, e.fogFar);
  SetViewFogNear(view, e.fogNear);
  TargetBackdrop(e, c);
  SetViewBackdropColour(view, c[0], c[1], c[2], c[3]);
  SpawnUpTo(view, e, area);
  for (int i = 0; i < 6; ++i) {
    Vec4 l;
    TargetLight(e, i, &l);
    SetStageLightVector(l, kLightEntries[i], view);
  }
  UpdateSkyFlag(view, e);
}

void ApplyAreaEnvironmentAt(int view, const Vec4& point) {
  ApplyAreaEnvironment(GetGroundAttribute(point), view);
}
void ApplyEventViewArea(int area) {
  ApplyAreaEnvironment(area, 4);
  g_views[4].areaFixed = true;
}
void SetEventViewArea(int area) {
  g_views[4].area = area;
  g_views[4].areaFixed = true;
}
void SetEventViewFogFar(float far) {
  SetViewFogFar(4, far);
  g_views[4].fogFixed = true;
}
void SetEventViewFogNear(float near) {
  SetViewFogNear(4, near);
  g_views[4].fogFixed = true;
}

void TickAreaWatcher(int view, int ticks) {
  if (!ValidView(view)) return;
  ViewState& v = g_views[view];
  if (v.justApplied) {
    if (v.wait < 2) {
      ++v.wait;
      return;
    }
    v.justApplied = false;
    v.wait = 0;
  }
  if (!ViewRuns(view)) return;
  // As the game does: a new area is never applied at once, only eased toward.
  v.area = FindViewArea(view);
  const AreaEnvironment& e = GetAreaEnvironment(v.area);
  if (Rand01() < 0.1f) EaseColours(view, e, ticks);
  if (!(view == 4 && v.fogFixed)) {
    SetViewFogFar(view, EaseToward(GetViewFogFarUnscaled(view), e.fogFar, 5.0f));
    SetViewFogNear(view, EaseToward(GetViewFogNearUnscaled(view), e.fogNear, 5.0f));
  }
  EaseLights(view, e);
  if (view == 3) return;
  ApplyOverlayRule(view);
  if (e.streamChance > 0 && Rand01() < e.streamChance) SpawnAreaStream(view);
  if (GetRainSystemCount(view) < GetAreaRainTarget(v.area) && Rand01() < 0.01f)
    SpawnRainSystem(view);
  if (e.flags & kAreaRising) {
    if (GetRisingParticleSystemCount(view) < 5) SpawnRisingParticleSystem(view);
  } else if (GetFallingParticleSystemCount(view) < GetAreaFallingTarget(v.area) &&
             Rand01() < 0.01f) {
    SpawnFallingParticleSystem(view);
  }
  if (e.flags & kAreaThunder) {
    if (Rand01() < 0.005f) SpawnStormFlash(true);
    if (Rand01() < 0.003f) SpawnStormFlash(false);
    if (Rand01() < 0.05f) SpawnLensDrop();
  }
  UpdateSkyFlag(view, e);
  if (e.flags & kAreaAfterimage) StartScreenAfterimageHalf();
}

namespace {
void UpdateWatcher(EffectEmitter* w) { TickAreaWatcher(w->work[0].i, 1); }
}  // namespace

void SpawnAreaEnvironmentWatchers() {
  ResetAreaViews();
  for (int view = 0; view < kAreaViews; ++view) {
    EffectEmitter* w = AllocEffectEmitter();
    if (!w) continue;
    std::memset(w->work, 0, sizeof w->work);
    w->work[0].i = view;
    w->update = UpdateWatcher;
  }
}

void ResetAreaViews() {
  for (ViewState& v : g_views) v = ViewState{};
}

void SpawnStormFlash(bool full) {
  EffectObject* s = ScreenSprite(320, 224, 640, 448, 46, full ? 255 : 128);
  if (!s) return;
  s->centre.z = full ? 1.0f : kEffectScreenFrontDepth;
  s->work[kWorkStep].i = full ? 20 : 5;
  s->update = UpdateStormFlash;
}

void SpawnLensDrop() {
  const float r = Rand01(), r1 = Rand01(), r2 = Rand01();
  EffectObject* s = ScreenSprite(320.0f - 300.0f * std::cos(3.1415927f * r1), 224.0f - 300.0f * r2,
                                 80, 200 + 300 * r, 16, 128);
  if (!s) return;
  s->centre.z = kEffectScreenFrontDepth;
  const int frames = s->endFrame - s->firstFrame;
  if (frames > 0) {
    s->frame = static_cast<std::uint8_t>(s->firstFrame + GameRand() % frames);
    SetEffectSpriteFrameUV(s);
  }
  s->rotation.z = (0.25f + 0.5f * Rand01()) * 3.1415927f;
  s->update = UpdateLensDrop;
}

void SpawnSkyRing(int view) {
  constexpr float kDeg = 3.1415927f / 180.0f;
  for (int elevation : {30, 40}) {
    for (int azimuth = -180; azimuth <= 170; azimuth += 10) {
      EffectObject* s = AllocEffectObject(kEffectPoolUnsorted);
      if (!s) return;
      InitEffectSprite(s, Vec4{0, 0, 0, 1}, 1200, 1200, 45, 128);
      s->viewFilter = static_cast<std::uint8_t>(view);
      s->rotation.z = static_cast<float>(GameRand() % 4) * 1.5707964f;
      s->work[kWorkView].i = view;
      s->work[kWorkElevation].f = static_cast<float>(elevation) * kDeg;
      s->work[kWorkAzimuth].f = static_cast<float>(azimuth) * kDeg;
      s->update = UpdateSkySprite;
      UpdateSkySprite(s);
    }
  }
}
