// Stand-ins for the battle models, weapons, model parameters, view environments, lens flare,
// camera constants, view fog and stage lights.
#pragma once
#include <array>
#include <cstdint>

#include "core/math3d.h"

struct BattleModelSlot;

// Writes the running battle's session part of a suspend block (11584 bytes).
void SaveBattleSessionState(std::uint8_t* block);
void InitBattleModelSystem();
void ShutdownBattleModelSystem();
void MarkModelTextureBase();
void InitWeaponSet();
void ShutdownWeaponSet();
void InitViewEnvironments();
void InitStageLensFlare();
bool HasFlareOcclusionQueries();
void ReleaseFlareOcclusionQueries();

// Hand kind (byte 3 of the weapon data row) of an appearance id; 0 for rows a test left alone
// and for ids outside the table.
inline constexpr int kWeaponDataRows = 491;
extern std::array<std::uint8_t, kWeaponDataRows> g_PendingWeaponHandKinds;
std::uint8_t GetWeaponHandKind(std::int32_t appearanceId);
// The auxiliary bones of a human skeleton following their source bones after the motion.
void FollowAuxiliaryBones(BattleModelSlot* slot);

// --- camera constants, view fog and stage light presets
void SetCameraShaderConstants(int camera);
float GetViewFogNear(int view);
float GetViewFogBias(int view);
float GetViewFogScale(int view);
void GetViewFogColour(int view, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
void GetStageLightPresetDirection(Vec4* out, int copy);
void GetStageLightPresetColour(std::uint32_t flags, Vec4* out, int copy);
// What the stand-ins answer (zero until a test sets it).
struct StandInViewFog {
  float fogNear, bias, scale;
  std::uint8_t r, g, b;
};
void SetStandInViewFog(int view, const StandInViewFog& fog);
void SetStandInStageLightPreset(int copy, const Vec4& direction, const Vec4& colour);
