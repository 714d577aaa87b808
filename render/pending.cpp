// Stand-ins until the battle models, weapons, model parameters, view environments, lens
// flare, cameras, view fog and lights are built.
#include "render/pending.h"

#include <string>

#include "core/stand_in_calls.h"
#include "render/model_params.h"

namespace {
bool g_flareQueries = false;
StandInViewFog g_viewFog[8];
Vec4 g_presetDirection[2], g_presetColour[2];
int ViewIndex(int view) { return view & 7; }
int CopyIndex(int copy) { return copy ? 1 : 0; }
}  // namespace

void SaveBattleSessionState(std::uint8_t*) { NoteStandInCall("SaveBattleSessionState"); }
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

const ModelParamRecord* g_ModelParams = nullptr;
std::uint32_t g_ModelParamCount = 0;

std::array<std::uint8_t, kWeaponDataRows> g_PendingWeaponHandKinds{};

std::uint8_t GetWeaponHandKind(std::int32_t appearanceId) {
  return appearanceId >= 0 && appearanceId < kWeaponDataRows
             ? g_PendingWeaponHandKinds[static_cast<std::size_t>(appearanceId)]
             : 0;
}

void FollowAuxiliaryBones(BattleModelSlot*) { NoteStandInCall("FollowAuxiliaryBones"); }

void SetCameraShaderConstants(int camera) {
  NoteStandInCall("SetCameraShaderConstants " + std::to_string(camera));
}
float GetViewFogNear(int view) { return g_viewFog[ViewIndex(view)].fogNear; }
float GetViewFogBias(int view) { return g_viewFog[ViewIndex(view)].bias; }
float GetViewFogScale(int view) { return g_viewFog[ViewIndex(view)].scale; }
void GetViewFogColour(int view, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) {
  const StandInViewFog& f = g_viewFog[ViewIndex(view)];
  *r = f.r;
  *g = f.g;
  *b = f.b;
}
void GetStageLightPresetDirection(Vec4* out, int copy) {
  *out = g_presetDirection[CopyIndex(copy)];
}
void GetStageLightPresetColour(std::uint32_t flags, Vec4* out, int copy) {
  const Vec4& c = g_presetColour[CopyIndex(copy)];
  const float k = (flags & 8) ? 0.6f : 1.0f;
  *out = {c.x * k, c.y * k, c.z * k, c.w * k};
}
void SetStandInViewFog(int view, const StandInViewFog& fog) { g_viewFog[ViewIndex(view)] = fog; }
void SetStandInStageLightPreset(int copy, const Vec4& direction, const Vec4& colour) {
  g_presetDirection[CopyIndex(copy)] = direction;
  g_presetColour[CopyIndex(copy)] = colour;
}
