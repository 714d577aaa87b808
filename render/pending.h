// Stand-ins for the battle models, weapons and model parameters.
#pragma once
#include <array>
#include <cstddef>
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

// Hand kind (byte 3 of the weapon data row) of an appearance id; 0 for rows a test left alone
// and for ids outside the table.
inline constexpr int kWeaponDataRows = 491;
extern std::array<std::uint8_t, kWeaponDataRows> g_PendingWeaponHandKinds;
std::uint8_t GetWeaponHandKind(std::int32_t appearanceId);
// The auxiliary bones of a human skeleton following their source bones after the motion.
void FollowAuxiliaryBones(BattleModelSlot* slot);
