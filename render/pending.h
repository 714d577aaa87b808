// Stand-ins for the battle models, weapons, model parameters, lens flare and sun positions.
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

// --- sun
// Sun position of view 0..7: what a test placed in g_PendingSunPositions.
extern Vec4 g_PendingSunPositions[8];
void GetSunPosition(int view, Vec4* out);
