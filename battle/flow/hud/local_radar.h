// The radar's local mode: a disc cut out of the map picture round the player's officer, turned
// with the camera so that the view direction points up, with a soft rim, markers for the
// officers near by, the player's riderless mount and an arrow for the player at the centre.
#pragma once
#include <cstdint>

#include "battle/state/battle_hooks.h"
#include "core/math3d.h"

struct CharacterBrain;
struct RadarMarkerList;
struct PrimitiveBatch;

inline constexpr int kLocalDiscVertices = 26;
inline constexpr int kLocalRimVertices = 50;
inline constexpr float kLocalTexelRadius = 8.3f;  // 4150 world units

struct LocalRadarDisc {
  float centre[2];
  float radius;
};
// The disc of player p (single view or split screen as the battle flags say).
LocalRadarDisc GetLocalRadarDisc(int player);

void InitLocalRadar(std::uint64_t textureWord);
// Points both views' discs at another picture of the map pack.
void SetLocalRadarTexture(std::uint64_t textureWord);

// The officer list emptied, without its batches (nothing is drawn until InitLocalRadar).
void ResetRadarOfficerMarkers();
void AdvanceRadarOfficerMarkers();
// One brain's marker on player p's disc as the last UpdateLocalRadar left the view.
void PlaceRadarOfficerMarker(int player, CharacterBrain* brain);
RadarMarkerList& GetRadarOfficerMarkers();

// mount: the riderless mount's position, null when there is none to show.
void UpdateLocalRadar(int player, const Vec4* mount);
void DrawLocalRadar(int player);

// What the last update left: the turn a of the view, the mount's place and alpha.
float GetLocalRadarTurn(int player);
bool GetLocalRadarMount(int player, float* x, float* y, int* alpha);
// The arrow's corner i (0..3) of player p.
void GetLocalRadarArrowCorner(int player, int i, float* x, float* y);
PrimitiveBatch* GetLocalRadarFan(int view);
PrimitiveBatch* GetLocalRadarRim(int view);
