// Stand-ins until the effects are built.
#include "effects/pending.h"

#include <string>

#include "core/stand_in_calls.h"

namespace {
bool g_particleStrip = false;
}  // namespace

bool HasParticleStripVertexBuffer() { return g_particleStrip; }
void CreateParticleStripVertexBuffer() {
  NoteStandInCall("CreateParticleStripVertexBuffer");
  g_particleStrip = true;
}
void ReleaseParticleStripVertexBuffer() {
  NoteStandInCall("ReleaseParticleStripVertexBuffer");
  g_particleStrip = false;
}
void ResetEffectViewCounters() { NoteStandInCall("ResetEffectViewCounters"); }
void ClearRainRetireFlags() { NoteStandInCall("ClearRainRetireFlags"); }
void BeginRibbonPointSprites() { NoteStandInCall("BeginRibbonPointSprites"); }
void EndRibbonPointSprites() { NoteStandInCall("EndRibbonPointSprites"); }
