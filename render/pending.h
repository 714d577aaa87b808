// Stand-ins for the battle models, weapons and model parameters.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

struct BattleModelSlot;
struct TextureSet;

// The stage's model roster: noted "BuildStageModelRoster".
void BuildStageModelRoster();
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

// --- The 64 battle model slots, the visible model count and the model texture list until
// the battle models are built: slots zeroed until a test fills them, the count a test set
// (0 unless set), and a texture set made on first use from the main heap (64 groups).
inline constexpr int kBattleModelSlotCount = 64;
extern BattleModelSlot g_BattleModelSlots[kBattleModelSlotCount];
extern int g_PendingVisibleUnitModelCount;
int GetVisibleUnitModelCount();
extern TextureSet g_ModelTextureList;
// The list, made when missing; null when the main heap has no room.
TextureSet* GetModelTextureList();
// Destroys the list (tests, shut-down).
void ReleaseModelTextureList();
