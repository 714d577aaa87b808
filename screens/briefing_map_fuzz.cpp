// libFuzzer target: arbitrary bytes as a briefing map file, loaded on a state device, its
// bounds, heights and regions asked at points across and around its grid, drawn alone and
// under the map view of each kind (the same bytes as the marker mesh set), its markers and
// cells projected, then freed. A refused file must leave nothing loaded, and the map, its
// meshes and the set must give every block back to the main heap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/draw/shader_library.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "render/cameras.h"
#include "render/views.h"
#include "screens/briefing_map.h"
#include "screens/map_view.h"

namespace {

struct Setup {
  Setup() {
    CreateFuzzDevice(FuzzDepthBuffer::kD24S8);
    if (CreateGameHeaps() != S_OK || !CreateShaderLibrary()) std::abort();
    InitTextureRegistry();
    InitCameras();
    SetViewFogFar(0, 8000);
  }
};

void* Copy(const std::uint8_t* data, std::size_t size) {
  void* p = AllocGameMemory(64, size ? size : 16);
  if (!p) std::abort();
  if (size) std::memcpy(p, data, size);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  Pool* mainHeap = &GetMainHeap()->pool;
  const std::uint64_t before = CountPoolFreeBytes(mainHeap);

  const bool loaded = AdoptBattlefieldMapFile(Copy(data, size), size);
  if (loaded != IsBattlefieldMapLoaded()) std::abort();
  float bounds[4];
  GetBattlefieldMapBounds(bounds);
  if (!loaded) {
    for (float b : bounds)
      if (b != 0.0f) std::abort();
    if (GetBattlefieldMapMeshCount() != 0) std::abort();
  }
  // Points inside, on the edges and outside the bounds, and a few far off.
  const float xs[] = {bounds[0], (bounds[0] + bounds[1]) / 2, bounds[1], bounds[0] - 30,
                      bounds[1] + 30, -1e12f, 3e9f};
  const float zs[] = {bounds[2], (bounds[2] + bounds[3]) / 2, bounds[3] - 0.5f, bounds[3] + 30};
  for (float x : xs)
    for (float z : zs)
      for (int mask : {0, 5, 15}) {
        const float p[4] = {x, 10, z, 1};
        const float h = GetBattlefieldMapHeight(p, mask);
        FindMapRegionValue(p, mask);
        if (!loaded && h != 0.0f) std::abort();
      }

  const float brightness[3] = {1, 0.5f, 0.25f};
  DrawBattlefieldMap(MatrixIdentity(), brightness, 0xA);

  SetMapMarkerMeshes(Copy(data, size), size);
  for (int kind = 0; kind < 4; ++kind) {
    InitMapView(kind);
    for (int g = 0; g < 6; ++g) SetMapMarkerModel(g, 0, size ? data[0] % 9 : 0);
    PlaceMapMarker(4, 0, 0.5f, bounds[0] + 10, bounds[2] + 10);
    SetMapMarkerBlink(4, 0, kind == 1 ? 1 : 0);
    StartMapViewSpinIn(2);
    UpdateMapViewAnimation();
    ApplyMapOrbitCamera();
    DrawBattlefieldMapView();
    float x, y;
    ProjectMapMarker(4, 0, &x, &y);
    ProjectMapCell(kind, kind, &x, &y);
  }
  FreeMapMarkerMeshes();
  FreeBattlefieldMap();
  FreeBattlefieldMap();
  if (IsBattlefieldMapLoaded() || CountPoolFreeBytes(mainHeap) != before) std::abort();
  return 0;
}
