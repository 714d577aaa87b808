// Stand-ins until the unit model pool and the character model parameters are built.
#include "render/pending.h"

#include <string>

#include "core/stand_in_calls.h"
#include "render/model_params.h"
#include "render/unit_model_pool.h"


const ModelParamRecord* g_ModelParams = nullptr;
std::uint32_t g_ModelParamCount = 0;

void LoadModelParams() { NoteStandInCall("LoadModelParams"); }
void FreeModelParams() { NoteStandInCall("FreeModelParams"); }

PendingModelDraw g_PendingModelDraw;

void DrawModelWithBrightness(DrawNode* node, const Mat4& matrix, int brightness) {
  NoteStandInCall("DrawModelWithBrightness " + std::to_string(brightness));
  g_PendingModelDraw = {node, matrix, brightness};
}

void FollowAuxiliaryBones(BattleModelSlot*) { NoteStandInCall("FollowAuxiliaryBones"); }

BattleModelSlot g_BattleModelSlots[kBattleModelSlotCount];
int g_PendingVisibleUnitModelCount = 0;
int GetVisibleUnitModelCount() { return g_PendingVisibleUnitModelCount; }

void ReleaseCharacterModelSlot(int character) {
  NoteStandInCall("ReleaseCharacterModelSlot " + std::to_string(character));
}
int GetCharacterDrawAlpha(int character, int view) {
  return StandInResult("GetCharacterDrawAlpha " + std::to_string(character) + " " +
                       std::to_string(view));
}
