// The briefing map: the small 3D model of a battlefield (one _bf.slnk file per battle) that
// the pre-battle screen and the replay show under the map view's camera. Its textures go to
// the registry, its meshes become static buffers, and it answers the map's bounds and the
// terrain height under a point from its height grid and region lists. One map at a time.
//
// The file is outside input: it is checked whole before anything of it is used, and a file
// that fails a check is refused with one line on stderr, leaving nothing loaded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/draw/stage_mesh_buffers.h"
#include "core/math3d.h"

inline constexpr int kBriefingMapBattles = 50;           // battles 50..57 have none
inline constexpr std::uint32_t kBriefingMapFirstFile = 147;  // battle i: media file 147 + i
inline constexpr std::uint32_t kBriefingMapTextureId = 11648;  // image i at + 256 i
inline constexpr std::uint32_t kBriefingMapTextureIdEnd = 11968;
inline constexpr float kMapCellSize = 25.0f;  // height grid cell, map units

// A built mesh and its flags from the mesh table (bit 31 last, bits 0-1 lit, bit 1 alpha test).
struct MapMesh {
  StageMesh mesh;
  std::uint32_t flags;
};
inline constexpr std::uint32_t kMapMeshLast = 0x80000000u;

// Loads the map of battle 0..49 (media file 147 + battle); another battle, a missing file or
// a refused one leaves nothing loaded. The caller frees a previous map first.
void LoadBattlefieldMap(int battle);
// Takes a whole map file held in a main-heap buffer (AllocGameMemory) and its size: checks
// it, registers its textures, fixes its materials and builds its meshes. On refusal the buffer
// is freed and false returned. Either way the buffer belongs to the map afterwards.
bool AdoptBattlefieldMapFile(void* buffer, std::size_t size);
// Releases everything the load made; the texture id range is released every time.
void FreeBattlefieldMap();
bool IsBattlefieldMapLoaded();

// x min, x max, z min, z max in map units; zeros with nothing loaded.
void GetBattlefieldMapBounds(float out[4]);
// Height under (x, z) of the point (y = point[1] is the previous height): 0 outside the grid
// or with nothing loaded, value - 6 in a height-override region, else the grid's plane.
float GetBattlefieldMapHeight(const float point[4], int mask);
// The region value at the point: the first containing region of each list in turn, stopping
// at a negative one; 0 when none.
float FindMapRegionValue(const float point[4], int mask);

// Draws the map through camera 0's constants; brightness scales the light colour.
void DrawBattlefieldMap(const Mat4& world, const float brightness[3], int mask);

// Read-only views for tests and the map view.
std::uint32_t GetBattlefieldMapMeshCount();
const MapMesh* GetBattlefieldMapMesh(std::uint32_t i);
std::uint64_t GetBattlefieldMapLayerTextureWord();
// The loaded file as it stands after the load's fix-ups (null and 0 when none).
const std::uint8_t* GetBattlefieldMapFile(std::size_t* size);
