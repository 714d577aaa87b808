// The characters' models: the per-tick pose pass that turns each battle model slot's motion
// clock into bone matrices, the hand-over of matrices between the frame parities, the engines'
// hand-over to the stage's extra draw list, and the per-view drawing of the characters.
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct BattleModelSlot;
struct DrawNode;
struct EditOfficerModel;
struct ModelInstance;
struct UnitDrawRecord;

inline constexpr float kSharedMotionScalePerHeight = 0.008512956f;  // 1 / 117.468
inline constexpr float kLongStrideMotionScale = 1.0686145f;         // actions 76 and 77

// --- poses
// The auxiliary bones (36, 40), (35, 39), (38, 42), (37, 41) follow bones 28..31 after a motion.
void FollowAuxiliaryBones(BattleModelSlot* slot);
// The motion scale a slot samples with this tick (1 for a free slot or a non-person).
float ComputeSlotMotionScale(int slot);
void UpdateSlotPose(int slot);
void UpdateUnitModelPoses();
void CopySlotMatricesToOtherParity();
// Each engine's bones into the part records of its slot's node copy, queued on the stage's
// extra draw list as a keyed block.
void PrepareBattleModelSlotMatrices();

// --- drawing
// The shader preset (blend, pixel, keep) a view's unit pass starts with.
struct UnitShaderPreset {
  int blend, pixel, keep;
};
UnitShaderPreset ChooseUnitShaderPreset(int view);
void BeginUnitDrawForView(int list, int view);
void BeginCharacterDrawForView(int view);
// Moves the record's alpha one step toward its target (or pulses it).
void UpdateDrawRecordAlpha(UnitDrawRecord* record, int list);
// The ambient colour (0..255 per channel) of a person record's character for this draw.
Vec4 ComputeCharacterAmbient(int character, int counter, const Vec4& ambient);
void DrawUnitModel(UnitDrawRecord* record, int pass);
void DrawCharacterModel(UnitDrawRecord* record);
// An edit officer's four part models over the character's drawn body, in costume colour
// `colour`: the body's bone matrices of this frame are copied into the parts first.
void DrawEditOfficerOverBody(EditOfficerModel* model, int character, int colour, int pass = 0);
// The edit-officer model of a player's character in battle; null for any other character.
EditOfficerModel* FindPlayerEditOfficerModel(int character);
void DrawUnitModelsForView(int view);
void DrawUnitShadowCasters(int camera);
void DrawUnitBlobShadows(int view, int list);
void DrawWeaponTrailsForView(int view);
// The cull mode last set by the unit drawing (D3DCULL_NONE after a view begins).
std::uint32_t GetUnitCullMode();
// Draws one model at a matrix with the ambient colour scaled by brightness / 128 (put back
// afterwards); a node without bones only takes the matrix.
void DrawModelWithBrightness(DrawNode* node, const Mat4& matrix, int brightness);
// Binds the model to the node and draws it.
void DrawModelNode(DrawNode* node, ModelInstance* model);

// What the character pass asks of the combat and the units: the field items drawn in each view
// and shadow pass (battle/combat/hits/field_item_drawing.cpp), the projectiles drawn in each
// view (battle/combat/hits/projectile_drawing.cpp), and the riders set on their mounts before
// the poses (battle/units/character_movement.cpp). Set at start-up; without one, nothing.
using ViewDrawer = void (*)(int view);
void SetFieldItemDrawer(ViewDrawer drawer);
void SetProjectileDrawer(ViewDrawer drawer);
void SetRiderSync(void (*sync)());
