// The map view: the loaded briefing map under camera 0 with markers for the armies' groups,
// the players, the bases and the players' mounts; an orbit camera the player turns and zooms,
// eased camera moves, pulsing or hidden markers and brightness fades. The pre-battle screen
// and the replay call InitMapView, then each frame UpdateMapViewAnimation,
// ApplyMapOrbitCamera and DrawBattlefieldMapView. One static state; it holds no addresses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

struct MapMarker {
  float rotation[4];  // angles about x, y, z, then 1
  float position[4];  // x, y (the map height), z in map units, then 1
  std::int32_t active;
  std::int32_t mesh;  // row of the marker mesh set
  float scale;
  std::int32_t displayMode;  // 0 normal, 1 pulsing, 2 hidden
};
static_assert(sizeof(MapMarker) == 48);

inline constexpr int kMapMarkerNormal = 0, kMapMarkerPulse = 1, kMapMarkerHidden = 2;
inline constexpr int kMapViewReplay = 3;  // kinds 0..2 are the pre-battle screen's modes

struct MapViewAnimation {
  std::int32_t active;
  std::int32_t frames;
  std::int32_t frame;
  std::int32_t easeA;  // distance, height, angle
  std::int32_t easeB;  // centre
  float start[6];      // R, H, a, centre x, y, z
  float target[6];
};

struct MapViewState {
  std::int32_t kind;
  std::int32_t stateMask;
  std::int32_t baseCount;
  float mid[2];   // x, z of the bounds' middle
  float size[2];  // width, depth
  float mapRotation[4];
  float mapPosition[4];
  float home[3];  // R, H, a
  float distance, height, angle;
  float centre[4];
  MapViewAnimation animation;
  std::int32_t pulse;
  float mapBrightness, mapFadeStep, mapFadeTarget;
  float markerBrightness, markerFadeStep, markerFadeTarget;
};

// --- set-up and per frame
void InitMapView(int kind);
void UpdateMapViewAnimation();
void ApplyMapOrbitCamera();
void DrawBattlefieldMapView();
const MapViewState& GetMapViewState();

// --- camera
float GetMapOrbitAngle();
void RotateMapOrbit(float step);
void ZoomMapView(float f);
void FocusMapOnMarker(int frames, int group, int index);
void ReturnMapViewHome(int frames);
void MoveMapViewToOverview(int frames);
void StartMapViewSpinIn(int frames);
int IsMapViewAnimating();
float GetCompassAngle(int i);  // i taken modulo 8

// --- markers. Groups 0 and 1 the sides' army groups (10 each), 2 the players, 3 the bases
// (16), 5 the players' mounts; any other group is the one pointer record.
MapMarker* GetMapMarker(int group, int index);
void PlaceMapMarker(int group, int index, float yaw, float x, float z);
void SetMapMarkerBlink(int group, int index, int mode);
void SetMapMarkerModel(int group, int index, int mesh);
// Design-screen position of the marker (or of a battlefield grid cell's centre). Both outputs
// are always written, (0, 0) when the point lies outside camera 0's view or the marker is
// inactive; the result tells whether it lay inside.
bool ProjectMapMarker(int group, int index, float* x, float* y);
bool ProjectMapCell(int cellX, int cellZ, float* x, float* y);
void SetMapStateMask(int mask);

// --- fades
void StartMapFade(float step, float target);
void StartMarkerFade(float step, float target);

// --- the marker mesh set: 16-byte rows, row m's first word the offset of mesh m's chunk
// list from the buffer start. The set is loaded at the first InitMapView from the media file
// that game_tables.txt names ([map_marker_mesh_file]); without one no set is loaded and
// markers draw nothing. A row or list outside the set draws nothing.
// Hands a set in (a main-heap buffer; the view owns it from then on), replacing any.
void SetMapMarkerMeshes(void* buffer, std::size_t size);
void FreeMapMarkerMeshes();
bool HasMapMarkerMeshes();

// Matrix of scale, then rotation about z, y and x, then the translation (row vectors).
Mat4 BuildMarkerMatrix(const float rotation[4], const float position[4], float scale);
