// Stand-ins for the effects: the particle strip buffer, the per-view environment counters and
// the ribbons' point-sprite states.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

bool HasParticleStripVertexBuffer();
void CreateParticleStripVertexBuffer();
void ReleaseParticleStripVertexBuffer();

// --- per-view environment counters of the rain and particle systems: reset and the
// retired-this-frame flags cleared, each noted by name.
void ResetEffectViewCounters();
void ClearRainRetireFlags();
// The ribbons' point-sprite states around their draws: noted by name.
void BeginRibbonPointSprites();
void EndRibbonPointSprites();
