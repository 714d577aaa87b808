// Stand-ins until the battle models, weapons and model parameters are built.
#include "render/pending.h"

#include "core/draw/texture_sets.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "render/model_params.h"
#include "render/unit_model_pool.h"

void BuildStageModelRoster() { NoteStandInCall("BuildStageModelRoster"); }
void InitBattleModelSystem() { NoteStandInCall("InitBattleModelSystem"); }
void ShutdownBattleModelSystem() { NoteStandInCall("ShutdownBattleModelSystem"); }
void MarkModelTextureBase() { NoteStandInCall("MarkModelTextureBase"); }
void InitWeaponSet() { NoteStandInCall("InitWeaponSet"); }
void ShutdownWeaponSet() { NoteStandInCall("ShutdownWeaponSet"); }

const ModelParamRecord* g_ModelParams = nullptr;
std::uint32_t g_ModelParamCount = 0;

std::array<std::uint8_t, kWeaponDataRows> g_PendingWeaponHandKinds{};

std::uint8_t GetWeaponHandKind(std::int32_t appearanceId) {
  return appearanceId >= 0 && appearanceId < kWeaponDataRows
             ? g_PendingWeaponHandKinds[static_cast<std::size_t>(appearanceId)]
             : 0;
}

void FollowAuxiliaryBones(BattleModelSlot*) { NoteStandInCall("FollowAuxiliaryBones"); }

BattleModelSlot g_BattleModelSlots[kBattleModelSlotCount];
int g_PendingVisibleUnitModelCount = 0;
int GetVisibleUnitModelCount() { return g_PendingVisibleUnitModelCount; }

TextureSet g_ModelTextureList{};

TextureSet* GetModelTextureList() {
  if (!g_ModelTextureList.entries && GetMainHeap()->IsCreated() &&
      !CreateTextureSet(&GetMainHeap()->pool, &g_ModelTextureList, 64, 64))
    return nullptr;
  return g_ModelTextureList.entries ? &g_ModelTextureList : nullptr;
}

void ReleaseModelTextureList() {
  if (g_ModelTextureList.entries) DestroyTextureSet(&GetMainHeap()->pool, &g_ModelTextureList);
  if (g_LastTextureSet == &g_ModelTextureList) g_LastTextureSet = nullptr;
}
