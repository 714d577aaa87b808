// One watcher per view that eases the view's environment (fog, backdrop, lights, rain and
// particles, storms, the sky ring) toward the area under its camera (area_maps: the areas).
#pragma once
#include <cstdint>

#include "battle/stage/area_maps.h"
#include "core/math3d.h"

// A gimmick switches the area map to another layer (with the field grid's exclusions and the
// terrain variant of some maps).
void SetAreaMapLayer(int layer);
void ApplyAreaEnvironment(int area, int view);
void ApplyAreaEnvironmentAt(int view, const Vec4& point);
void ApplyEventViewArea(int area);
void SetEventViewArea(int area);
void SetEventViewFogFar(float far);
void SetEventViewFogNear(float near);

// One watcher step of a view; ticks is the number of battle ticks it stands for.
void TickAreaWatcher(int view, int ticks = 1);
// Battle start: one pool-3 watcher per view; a view without one is not watched.
void SpawnAreaEnvironmentWatchers();

// --- the storm's flashes and lens drops and the sky ring (sprites of the effect pools)
void SpawnStormFlash(bool full);
void SpawnLensDrop();
// 72 sprites round the view's camera; they end when the view's sky flag is cleared.
void SpawnSkyRing(int view);
