// Stand-ins until the battle models, weapons, view environments and lens flare are built.
#include "render/pending.h"

#include "core/stand_in_calls.h"

namespace {
bool g_flareQueries = false;
}

void InitBattleModelSystem() { NoteStandInCall("InitBattleModelSystem"); }
void ShutdownBattleModelSystem() { NoteStandInCall("ShutdownBattleModelSystem"); }
void MarkModelTextureBase() { NoteStandInCall("MarkModelTextureBase"); }
void InitWeaponSet() { NoteStandInCall("InitWeaponSet"); }
void ShutdownWeaponSet() { NoteStandInCall("ShutdownWeaponSet"); }
void InitViewEnvironments() { NoteStandInCall("InitViewEnvironments"); }
void InitStageLensFlare() {
  NoteStandInCall("InitStageLensFlare");
  g_flareQueries = true;
}
bool HasFlareOcclusionQueries() { return g_flareQueries; }
void ReleaseFlareOcclusionQueries() {
  NoteStandInCall("ReleaseFlareOcclusionQueries");
  g_flareQueries = false;
}
