/*
 * Keeps an orbiting camera over the battlefield map and the markers standing on it, and draws
 * both. InitMapView sets the home camera and creates the markers, so it comes before the other
 * calls. After that UpdateMapViewAnimation advances the camera move, the pulse and the fades,
 * ApplyMapOrbitCamera hands the result to camera 0, and DrawBattlefieldMapView draws the map and
 * then the markers. All of them share g_view. Marker positions are in map coordinates, while the
 * camera centre is measured from the middle of the map.
 */
#include "screens/map_view.h"

#include <cmath>
#include <cstring>

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/units/field_grid.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/mesh_packets.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "platform/d3d9/d3d9.h"
#include "render/cameras.h"
#include "screens/army_group_panel.h"
#include "screens/briefing_map.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
// Indexed by marker group: two armies, players, bases, pointer, mounts. Each size must match its
// array below, because loops add the index to GroupRecords without another check.
constexpr int kGroupSizes[6] = {10, 10, 2, 16, 1, 2};
constexpr int kPointerGroup = 4;
constexpr int kDrawOrder[6] = {0, 1, 2, 3, kPointerGroup, 5};

MapViewState g_view;
MapMarker g_armyMarkers[2][10];
MapMarker g_playerMarkers[2];
MapMarker g_baseMarkers[16];
MapMarker g_pointerMarker;
MapMarker g_mountMarkers[2];

// Owns its buffer, which FreeMapMarkerMeshes returns to game memory; size bounds the reads in
// MarkerMeshChain.
struct MarkerMeshSet {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
MarkerMeshSet g_markerMeshes;

MapMarker* GroupRecords(int group) {
  switch (group) {
    case 0:
    case 1:
      return g_armyMarkers[group];
    case 2:
      return g_playerMarkers;
    case 3:
      return g_baseMarkers;
    case 5:
      return g_mountMarkers;
    default:
      return &g_pointerMarker;
  }
}

// A created marker: active, scale 1, at (x, 0, z) turned by yaw.
void CreateMarker(MapMarker* m, int mesh, float yaw, float x, float z, int mode) {
  *m = MapMarker{{0, yaw, 0, 1}, {x, 0, z, 1}, 1, mesh, 1.0f, mode};
}

// Gives null for a marker that was not created, which is how the public marker functions come to
// ignore such markers.
MapMarker* ActiveMarker(int group, int index) {
  MapMarker* m = GetMapMarker(group, index);
  return m && m->active ? m : nullptr;
}

float MapHeightAt(float* position) { return GetBattlefieldMapHeight(position, g_view.stateMask); }

void InitMapMarkers() {
  // Clears every group first, so a marker skipped below stays inactive.
  for (int g = 0; g < 6; ++g)
    for (int i = 0; i < kGroupSizes[g]; ++i) *(GroupRecords(g) + i) = MapMarker{};
  const int kind = g_view.kind;
  const bool replay = kind == kMapViewReplay;

  for (int s = 0; s < 2; ++s) {
    const int mesh = s == 0 ? 1 : 0;
    for (int j = 0; j < 10; ++j) {
      // Only groups for which this lookup gives 2 get an army marker; players 0 and 1 get theirs
      // in the next loop.
      if (FindPlayerOfGroupCommander(s, j) != 2) continue;
      MapMarker* m = &g_armyMarkers[s][j];
      if (replay) {
        // A replay has no position to give yet, but the marker must be active or PlaceMapMarker
        // would ignore it later. It waits at the origin, hidden.
        if (GetArmyGroupStateAtTime(0, s, j) != 3)
          CreateMarker(m, mesh, 0, 0, 0, kMapMarkerHidden);
      } else if (IsArmyGroupPresent(s, j)) {
        // Unit positions are a hundred times the map scale, and their second component becomes the
        // map's z.
        const UnitRecord* u = GetUnitRecord(s, GetGroupCommanderUnit(s, j));
        if (u)
          CreateMarker(m, mesh, GetUnitHeading(u), u->position[0] * 0.01f,
                       u->position[1] * 0.01f, kMapMarkerNormal);
      }
    }
  }

  for (int p = 0; p < 2; ++p) {
    if (!(g_ActivePlayerMask >> p & 1)) continue;
    if (replay) {
      CreateMarker(&g_playerMarkers[p], 4, 0, 0, 0, kMapMarkerHidden);
    } else if (const UnitRecord* u = GetUnitRecord(GetPlayerSide(p), GetPlayerUnitIndex(p))) {
      CreateMarker(&g_playerMarkers[p], 4, GetUnitHeading(u), u->position[0] * 0.01f,
                   u->position[1] * 0.01f, kMapMarkerNormal);
    }
  }

  for (int k = 0; k < 16 && k < g_view.baseCount; ++k) {
    const std::uint8_t* cell = GetBaseCellPtr(k);
    if (!cell) continue;
    // Cells are 50 wide and the half picks the centre: cell 3 lies at 175.
    const float x = (cell[0] + 0.5f) * 50.0f, z = (cell[1] + 0.5f) * 50.0f;
    if (replay) {
      CreateMarker(&g_baseMarkers[k], 3, 0, x, z, kMapMarkerHidden);
    } else {
      const int owner = GetBaseOwner(k);
      // A base with neither low owner bit set gets no marker. Otherwise bit 0 picks the mesh:
      // owner 1 or 3 gives mesh 3, owner 2 gives mesh 2.
      if (owner & 3) CreateMarker(&g_baseMarkers[k], (owner & 1) | 2, 0, x, z, kMapMarkerNormal);
    }
  }

  // Created in every kind of view, hidden until its display mode is changed.
  CreateMarker(&g_pointerMarker, 5, 0, 0, 0, kMapMarkerHidden);

  if (kind == 1 || kind == 2) {
    for (int p = 0; p < 2; ++p) {
      Vec4 mount{};
      if (g_ActivePlayerMask >> p & 1 && GetPlayerMountMarker(&mount, p))
        CreateMarker(&g_mountMarkers[p], 6, 0, mount.x * 0.01f, mount.z * 0.01f,
                     kMapMarkerNormal);
    }
  }
}

// The marker mesh set from the media file game_tables.txt names, once.
void LoadMapMarkerMeshes() {
  // The set outlives a single view, so later InitMapView calls reuse it.
  if (g_markerMeshes.data) return;
  const long index = GetGameTableInt("map_marker_mesh_file", 0, 0, -1);
  if (index < 0 || index > 0xFFFFFFFFl) return;
  const auto file = static_cast<std::uint32_t>(index);
  // The loaded buffer now belongs to g_markerMeshes.
  if (void* data = LoadFileById(file)) SetMapMarkerMeshes(data, GetFileSizeById(file));
}

MeshChain MarkerMeshChain(int mesh) {
  if (!g_markerMeshes.data || mesh < 0) return {};
  // The set opens with 16-byte rows, one per mesh, whose first four bytes are an offset from the
  // start of the data. Mesh 2 reads its offset at byte 32. A row or offset beyond the buffer gives
  // an empty chain; otherwise the chain may run to the end of the buffer.
  const std::uint64_t row = std::uint64_t(mesh) * 16;
  if (!FieldFits(row, 16, g_markerMeshes.size)) return {};
  const std::uint32_t offset = ReadLe32(g_markerMeshes.data + row);
  if (offset >= g_markerMeshes.size) return {};
  return {g_markerMeshes.data + offset, g_markerMeshes.size - offset};
}

void DrawMapMarkerMesh(const Mat4& world, int mesh, const Vec4& colour, float brightness) {
  if (brightness <= 0.0f) return;
  SetObjectMatrixConstants(world);
  SetMapMeshColour(colour, brightness);
  DrawMapMesh(MarkerMeshChain(mesh));
}

void DrawMapMarker(MapMarker* m, const Mat4& mapWorld) {
  if (!m->active) return;
  // The height is looked up at every draw because it depends on the state mask, which can change
  // after the marker was placed.
  m->position[1] = MapHeightAt(m->position);
  // The marker is first placed in map coordinates, then moved along with the map by mapWorld.
  const Mat4 world =
      MatrixMultiply(BuildMarkerMatrix(m->rotation, m->position, m->scale), mapWorld);
  Vec4 colour{1, 1, 1, 0};
  float brightness = g_view.markerBrightness;
  if (m->displayMode == kMapMarkerPulse) {
    // A triangle wave over 24 updates: step 0 gives 0.5, step 6 gives 1.0, step 12 gives 1.5, then
    // back down. Brightness is fixed here, so a pulsing marker does not follow the marker fade.
    const int c = g_view.pulse % 24;
    const float v = static_cast<float>(c < 12 ? c : 24 - c) / 12.0f + 0.5f;
    colour = {v, v, v, 0};
    brightness = 128.0f;
  } else if (m->displayMode == kMapMarkerHidden) {
    brightness = 0.0f;
  }
  DrawMapMarkerMesh(world, m->mesh, colour, brightness);
}

// Replaces any move still running. The camera itself changes only at the next
// UpdateMapViewAnimation.
void StartAnimation(int frames, int easeA, int easeB, const float start[6], const float target[6]) {
  MapViewAnimation& a = g_view.animation;
  a.active = 1;
  a.frames = frames;
  a.frame = 0;
  a.easeA = easeA;
  a.easeB = easeB;
  std::memcpy(a.start, start, sizeof a.start);
  std::memcpy(a.target, target, sizeof a.target);
}

// The order distance, height, angle, centre x, y, z is shared by SetCamera, HomeTarget and all
// start and target arrays; change them together.
void CurrentCamera(float out[6]) {
  const float c[6] = {g_view.distance,  g_view.height,    g_view.angle,
                      g_view.centre[0], g_view.centre[1], g_view.centre[2]};
  std::memcpy(out, c, sizeof c);
}

void SetCamera(const float c[6]) {
  g_view.distance = c[0];
  g_view.height = c[1];
  g_view.angle = c[2];
  g_view.centre[0] = c[3];
  g_view.centre[1] = c[4];
  g_view.centre[2] = c[5];
  g_view.centre[3] = 1.0f;
}

void HomeTarget(float out[6]) {
  const float c[6] = {g_view.home[0], g_view.home[1], g_view.home[2], 0, 0, 0};
  std::memcpy(out, c, sizeof c);
}

// Starts from the current camera, then puts the camera home at once.
void StartFromCurrent(int frames, const float target[6]) {
  float start[6], home[6];
  // Must be read before SetCamera below overwrites it. The move keeps its own copy, so the next
  // update carries on from the old camera, not from home.
  CurrentCamera(start);
  StartAnimation(frames, 1, 1, start, target);
  HomeTarget(home);
  SetCamera(home);
}

float Ease(int kind, float s, float e, float t) {
  switch (kind) {
    case 0:
      return EaseOutFloat(s, e, t);
    case 1:
      return EaseInFloat(s, e, t);
    default:
      return LerpFloat(s, e, t);
  }
}

// A zero step means no fade is running. The sign of the step picks the end test, so a step
// pointing away from the target ends at once: value 1, step 0.25, target 0 reaches 1.25, passes
// the test and becomes 0.
void StepFade(float* value, float* step, float target) {
  if (*step == 0.0f) return;
  *value += *step;
  if (*step > 0.0f ? *value >= target : *value <= target) {
    *value = target;
    *step = 0.0f;
  }
}

bool Project(float point[4], float* x, float* y) {
  // Negative y is up, as the eye sits at centre minus height, so this aims 10 above the ground.
  // The caller's y is overwritten.
  point[1] = MapHeightAt(point) - 10.0f;
  // Subtracting the middle matches the shift that mapWorld gives the drawn map.
  const Vec4 p{point[0] - g_view.mid[0], point[1], point[2] - g_view.mid[1], 1.0f};
  ScreenProjection s{};
  const bool inside = ProjectToScreen(0, &s, p);
  *x = inside ? s.x : 0.0f;
  *y = inside ? s.y : 0.0f;
  return inside;
}

}  // namespace

void InitMapView(int kind) {
  LoadMapMarkerMeshes();
  // Resetting the state also drops any running move or fade. Kind and base count must be set
  // before InitMapMarkers, which reads both.
  g_view = MapViewState{};
  g_view.kind = kind;
  g_view.baseCount = GetBaseCount();
  float bounds[4];
  GetBattlefieldMapBounds(bounds);
  const float width = bounds[1] - bounds[0], depth = bounds[3] - bounds[2];
  g_view.size[0] = width;
  g_view.size[1] = depth;
  g_view.mid[0] = bounds[0] + width / 2;
  g_view.mid[1] = bounds[2] + depth / 2;
  // Larger maps move the replay camera back: a width of 1000 raises the height to 1300 + 200 *
  // 1.25 = 1550, and a depth of 1000 the distance to 1500 + 200 * 0.75 = 1650.
  if (kind == kMapViewReplay) {
    g_view.home[0] = 1500.0f;
    g_view.home[1] = 1300.0f;
    g_view.home[2] = 0.0f;
    if (width > 800.0f) g_view.home[1] += (width - 800.0f) * 1.25f;
    if (depth > 800.0f) g_view.home[0] += (depth - 800.0f) * 0.75f;
    g_view.stateMask = 0;
  } else {
    g_view.home[0] = 1300.0f;
    g_view.home[1] = 700.0f;
    g_view.home[2] = 0.39269909f;
    g_view.stateMask = GetCurrentLayoutVariant();
  }
  g_view.markerBrightness = g_view.markerFadeTarget = 128.0f;
  g_view.mapBrightness = g_view.mapFadeTarget = 1.0f;
  const float rotation[4] = {0, 0, 0, 1};
  // Puts the middle of the map at the origin, where the home camera looks.
  const float position[4] = {-g_view.mid[0], 0, -g_view.mid[1], 1};
  std::memcpy(g_view.mapRotation, rotation, sizeof rotation);
  std::memcpy(g_view.mapPosition, position, sizeof position);
  float home[6];
  HomeTarget(home);
  SetCamera(home);
  InitMapMarkers();
}

const MapViewState& GetMapViewState() { return g_view; }

void UpdateMapViewAnimation() {
  ++g_view.pulse;
  MapViewAnimation& a = g_view.animation;
  if (a.active) {
    ++a.frame;
    // The frame was counted already, so the first update shows step 1, not the start. A frame
    // count of 0 or less goes straight to the target.
    const float t = a.frames > 0 ? static_cast<float>(a.frame) / static_cast<float>(a.frames) : 1.0f;
    float c[6];
    // The first ease shapes distance, height and angle, the second the three centre values.
    for (int k = 0; k < 6; ++k) c[k] = Ease(k < 3 ? a.easeA : a.easeB, a.start[k], a.target[k], t);
    if (a.frame >= a.frames) {
      // The eases may miss their end by a rounding; the last frame lands on the targets.
      std::memcpy(c, a.target, sizeof c);
      a.active = 0;
    }
    SetCamera(c);
  }
  // Fades advance whether or not the camera is moving.
  StepFade(&g_view.mapBrightness, &g_view.mapFadeStep, g_view.mapFadeTarget);
  StepFade(&g_view.markerBrightness, &g_view.markerFadeStep, g_view.markerFadeTarget);
}

void ApplyMapOrbitCamera() {
  float a = g_view.angle;
  if (!std::isfinite(a)) a = 0.0f;
  // Brings the angle back within half a turn of 0: 4.0 becomes 4.0 - 6.283 = -2.283. Storing it
  // does not disturb a running move, which works from its own start and target.
  if (a > kPi || a < -kPi) a -= std::floor((a + kPi) / kTwoPi) * kTwoPi;
  g_view.angle = a;
  const float* c = g_view.centre;
  // At angle 0 the eye stands at smaller z than the centre, and the height is subtracted because
  // up is negative y.
  SetCameraEye(0, {c[0] + std::sin(a) * g_view.distance, c[1] - g_view.height,
                   c[2] - std::cos(a) * g_view.distance, 1.0f});
  SetCameraTarget(0, {c[0], c[1], c[2], 1.0f});
  ApplyCameraViewport(0);
  ApplyCameraTransforms(0);
}

void DrawBattlefieldMapView() {
  if (!g_Device) return;
  g_Device->BeginScene();
  const Mat4 mapWorld = BuildMarkerMatrix(g_view.mapRotation, g_view.mapPosition, 1.0f);
  const float b = g_view.mapBrightness;
  const float brightness[3] = {b, b, b};
  DrawBattlefieldMap(mapWorld, brightness, g_view.stateMask);
  BeginMapMeshPass(1);
  for (int g : kDrawOrder)
    for (int i = 0; i < kGroupSizes[g]; ++i) DrawMapMarker(GroupRecords(g) + i, mapWorld);
  g_Device->EndScene();
}

float GetMapOrbitAngle() { return g_view.angle; }
// No limit here; ApplyMapOrbitCamera wraps the sum.
void RotateMapOrbit(float step) { g_view.angle += step; }

void ZoomMapView(float f) {
  // A positive f moves closer and higher together: from 1300 and 700, f = 0.1 gives 1230 and 810.
  // The limits apply even when f is 0, so a replay's home distance of 1500 drops to 1300 on the
  // first call.
  g_view.distance = std::fmin(std::fmax(g_view.distance + (600.0f - 1300.0f) * f, 600.0f), 1300.0f);
  g_view.height = std::fmin(std::fmax(g_view.height + (1800.0f - 700.0f) * f, 700.0f), 1800.0f);
}

void FocusMapOnMarker(int frames, int group, int index) {
  MapMarker* m = ActiveMarker(group, index);
  if (!m) return;
  // Refreshed first because the target's centre takes this height.
  m->position[1] = MapHeightAt(m->position);
  const float target[6] = {600.0f, 1300.0f, 0.0f, m->position[0] - g_view.mid[0], m->position[1],
                           m->position[2] - g_view.mid[1] - 50.0f};
  float start[6];
  CurrentCamera(start);
  // Unlike the moves made by StartFromCurrent, this leaves the camera where it is until the next
  // update.
  StartAnimation(frames, 1, 1, start, target);
}

void ReturnMapViewHome(int frames) {
  float target[6];
  HomeTarget(target);
  StartFromCurrent(frames, target);
}

void MoveMapViewToOverview(int frames) {
  const float target[6] = {2000.0f, 1000.0f, 0, 0, 0, 0};
  StartFromCurrent(frames, target);
}

void StartMapViewSpinIn(int frames) {
  float target[6];
  HomeTarget(target);
  float start[6];
  std::memcpy(start, target, sizeof start);
  // Starts 5000 farther out and three quarters of a turn round, then eases both to home. The
  // camera is put home straight away, so the distant start shows only through the updates.
  start[0] += 5000.0f;
  start[2] += 4.712389f;
  StartAnimation(frames, 0, 2, start, target);
  SetCamera(target);
}

int IsMapViewAnimating() { return g_view.animation.active; }

float GetCompassAngle(int i) {
  static constexpr float kAngles[8] = {0.0f,  0.78539819f,  1.5707964f,  2.3561945f,
                                       kPi,   -2.3561945f, -1.5707964f, -0.78539819f};
  // The mask wraps any index, so 9 gives entry 1 and -1 gives entry 7.
  return kAngles[i & 7];
}

MapMarker* GetMapMarker(int group, int index) {
  // Any unknown group yields the pointer marker, whatever the index. In the other groups a bad
  // index gives null.
  if (group < 0 || group > 5 || group == kPointerGroup) return &g_pointerMarker;
  if (index < 0 || index >= kGroupSizes[group]) return nullptr;
  return GroupRecords(group) + index;
}

void PlaceMapMarker(int group, int index, float yaw, float x, float z) {
  MapMarker* m = ActiveMarker(group, index);
  if (!m) return;
  const float rotation[4] = {0, yaw, 0, 1};
  const float position[4] = {x, 0, z, 1};
  // Only place and heading change; a hidden marker stays hidden until SetMapMarkerBlink gives it
  // another mode.
  std::memcpy(m->rotation, rotation, sizeof rotation);
  std::memcpy(m->position, position, sizeof position);
  m->position[1] = MapHeightAt(m->position);
}

void SetMapMarkerBlink(int group, int index, int mode) {
  if (MapMarker* m = ActiveMarker(group, index)) m->displayMode = mode;
}

void SetMapMarkerModel(int group, int index, int mesh) {
  if (MapMarker* m = ActiveMarker(group, index)) m->mesh = mesh;
}

bool ProjectMapMarker(int group, int index, float* x, float* y) {
  *x = *y = 0.0f;
  const MapMarker* m = ActiveMarker(group, index);
  if (!m) return false;
  float p[4];
  // Works on a copy, since Project overwrites the height.
  std::memcpy(p, m->position, sizeof p);
  return Project(p, x, y);
}

bool ProjectMapCell(int cellX, int cellZ, float* x, float* y) {
  float p[4] = {(static_cast<float>(cellX) + 0.5f) * 50.0f, 0.0f,
                (static_cast<float>(cellZ) + 0.5f) * 50.0f, 1.0f};
  return Project(p, x, y);
}

void SetMapStateMask(int mask) { g_view.stateMask = mask; }

void StartMapFade(float step, float target) {
  // The step must carry the sign of the change. With a step of 0 the new target is stored but the
  // brightness stays put.
  g_view.mapFadeStep = step;
  g_view.mapFadeTarget = target;
}

void StartMarkerFade(float step, float target) {
  g_view.markerFadeStep = step;
  g_view.markerFadeTarget = target;
}

void SetMapMarkerMeshes(void* buffer, std::size_t size) {
  // The old set is freed first, so the buffer passed in must not be the one already held.
  // Ownership passes here, and it must be memory that FreeGameMemory can release.
  FreeMapMarkerMeshes();
  g_markerMeshes = {static_cast<std::uint8_t*>(buffer), buffer ? size : 0};
}

void FreeMapMarkerMeshes() {
  if (g_markerMeshes.data) FreeGameMemory(g_markerMeshes.data);
  g_markerMeshes = {};
}

bool HasMapMarkerMeshes() { return g_markerMeshes.data != nullptr; }

Mat4 BuildMarkerMatrix(const float rotation[4], const float position[4], float scale) {
  Mat4 m = MatrixScaling(scale, scale, scale);
  m = MatrixMultiply(m, MatrixRotationZ(rotation[2]));
  m = MatrixMultiply(m, MatrixRotationY(rotation[1]));
  m = MatrixMultiply(m, MatrixRotationX(rotation[0]));
  // The position is added after scaling and turning, so neither affects where the marker stands.
  m.m[3][0] += position[0];
  m.m[3][1] += position[1];
  m.m[3][2] += position[2];
  return m;
}
