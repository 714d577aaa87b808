// Stand-ins for the unit model pool and the character model parameters and drawing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

struct BattleModelSlot;
struct DrawNode;

// The auxiliary bones of a human skeleton following their source bones after the motion.
void FollowAuxiliaryBones(BattleModelSlot* slot);

// The model parameter file's load and release: noted "LoadModelParams" and "FreeModelParams";
// g_ModelParams stays what a test placed.
void LoadModelParams();
void FreeModelParams();
// Draws a node with the matrix at a brightness: noted "DrawModelWithBrightness <brightness>";
// the last call's node and matrix are kept for tests.
void DrawModelWithBrightness(DrawNode* node, const Mat4& matrix, int brightness);
struct PendingModelDraw {
  DrawNode* node = nullptr;
  Mat4 matrix{};
  int brightness = 0;
};
extern PendingModelDraw g_PendingModelDraw;

// --- The 64 battle model slots and the visible model count until the unit model pool is
// built: slots zeroed until a test fills them, the count a test set (0 unless set).
inline constexpr int kBattleModelSlotCount = 64;
extern BattleModelSlot g_BattleModelSlots[kBattleModelSlotCount];
extern int g_PendingVisibleUnitModelCount;
int GetVisibleUnitModelCount();

// --- what the characters call of the unit model pool: noted "ReleaseCharacterModelSlot <i>".
void ReleaseCharacterModelSlot(int character);
// The alpha of a character's draw record in view v: StandInResult "GetCharacterDrawAlpha <i> <v>".
int GetCharacterDrawAlpha(int character, int view);
