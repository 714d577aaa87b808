// The edit officer's body model: four part models (head, body, arms, legs), each picked by a
// code 0..2 from the gender's part files, drawn over the officer's battle body. The battle
// set-up, the officer selection screen and the edit mode's preview each keep their own.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "render/model_roster.h"

struct DrawNode;

struct EditOfficerModel {
  OfficerModelSlot parts[4];
  std::uint8_t partCodes[4];  // 0..2
  std::int32_t bodyType;      // the gender: 0 male, 1 female
  std::int32_t inUse;         // built
  DrawNode* nodes[4];
};

// The part files of gender g, part p, code k: model and texture media files.
std::uint32_t GetEditPartModelFile(int gender, int part, int code);
std::uint32_t GetEditPartTextureFile(int gender, int part, int code);

// Stores the gender and the codes (out of range reads as 0), clears the slots and marks the
// model built.
void InitEditOfficerModel(EditOfficerModel* model, int gender, const std::uint8_t codes[4]);
// Queues each part's texture (into the load heap) and model file; the caller runs the reads.
// 0.
int LoadEditOfficerModelParts(EditOfficerModel* model);
// After the reads: registers the textures and builds the part instances (the model files are
// freed).
void BuildEditOfficerModel(EditOfficerModel* model);
// Only for a built model: frees the draw instances and the four slots, clears the flag.
void FreeEditOfficerModel(EditOfficerModel* model);

// The four draw instances: clones of the shared base body (the first roster slot's model, or
// the part's own model where that is missing). BuildEditOfficerModel makes them; a model that
// borrows its part slots makes and frees them itself.
void MakeEditOfficerDrawNodes(EditOfficerModel* model);
void FreeEditOfficerDrawNodes(EditOfficerModel* model);
// Copies the drawn body's bone matrices (model to world, `count` of them) into the four draw
// instances, so that the parts move with the body.
void PoseEditOfficerModel(EditOfficerModel* model, const Mat4* bones, std::uint32_t count);
// Stores the costume colour (0..5) in each draw instance and draws it with its part's model
// and the model texture list; a part without a model or draw instance is skipped.
void DrawEditOfficerModel(EditOfficerModel* model, int colour, int pass = 0);
