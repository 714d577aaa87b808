// Stand-ins for the battle models, weapons, view environments and lens flare.
#pragma once
#include <array>
#include <cstdint>

struct BattleModelSlot;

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
