// Stand-ins for the edit mode's 3D preview; the screens' stand-ins are the specs of
// edit_screens.h, defined in pending.cpp.
#pragma once
#include <cstdint>

#include "render/model_roster.h"

// Takes the preview area and queues the preview models' files: true (noted "InitEditPreview").
bool InitEditPreview();
// Noted "InitEditModelPreview", "ResetPreviewTransforms" and "FreeEditPreview".
void InitEditModelPreview();
void ResetPreviewTransforms();
void FreeEditPreview();

// --- The edit officer's battle model until the preview models are built: the record, and its
// operations noted "InitEditOfficerModel <body type>", "LoadEditOfficerModelParts",
// "BuildEditOfficerModel" and "FreeEditOfficerModel". Init stores the body type and the codes
// and sets the in-use flag; Free clears it for a model in use (and is not noted otherwise).
struct DrawNode;
struct EditOfficerModel {
  OfficerModelSlot parts[4];
  std::uint8_t partCodes[4];
  std::int32_t bodyType;
  std::int32_t inUse;
  DrawNode* nodes[4];
};
void InitEditOfficerModel(EditOfficerModel* model, int bodyType, const std::uint8_t codes[4]);
void LoadEditOfficerModelParts(EditOfficerModel* model);
void BuildEditOfficerModel(EditOfficerModel* model);
void FreeEditOfficerModel(EditOfficerModel* model);

// The edit officer's four part models drawn over a battle character until the preview models
// are built: noted "DrawEditOfficerModel <character> <colour>".
void DrawEditOfficerModel(int character, int colour);
