/*
 * Assembles an editable officer from four parts, each with its own model and texture file.
 * Initialising picks the part codes, loading fills the slots with file data, and building
 * registers the textures, instantiates the models and makes one draw node per part. Posing then
 * copies ready matrices into the nodes, and drawing pairs each node with its part's geometry.
 * Freeing releases nodes before slots.
 */
#include "render/edit_officer_model.h"

#include <algorithm>

#include "core/game_memory.h"
#include "core/media_files.h"
#include "render/draw_nodes.h"
#include "render/model_drawing.h"

namespace {

// Lays out 3 codes per part and 12 entries per gender: gender 1, part 2, code 1 gives 2 * 3 + 1 +
// 12 = 19. Each value out of range falls back to 0 on its own, keeping the result within 0 to 23.
int PartIndex(int gender, int part, int code) {
  if (gender < 0 || gender > 1) gender = 0;
  if (part < 0 || part > 3) part = 0;
  if (code < 0 || code > 2) code = 0;
  return part * 3 + code + (gender ? 12 : 0);
}

}  // namespace

// Model and texture files alternate in runs of 12, so the second gender does not follow the first
// directly. Index 19 gives model 1457 + 7 = 1464 and texture 1469 + 7 = 1476.
std::uint32_t GetEditPartModelFile(int gender, int part, int code) {
  const int i = PartIndex(gender, part, code);
  return static_cast<std::uint32_t>(i < 12 ? 1433 + i : 1457 + (i - 12));
}

std::uint32_t GetEditPartTextureFile(int gender, int part, int code) {
  const int i = PartIndex(gender, part, code);
  return static_cast<std::uint32_t>(i < 12 ? 1445 + i : 1469 + (i - 12));
}

// Overwrites slots and nodes without releasing them, so a model in use must go through
// FreeEditOfficerModel first. Null codes select 0 for all four parts.
void InitEditOfficerModel(EditOfficerModel* model, int gender, const std::uint8_t codes[4]) {
  if (!model) return;
  for (int p = 0; p < 4; ++p) {
    model->parts[p] = {};
    model->nodes[p] = nullptr;
    model->partCodes[p] = codes && codes[p] <= 2 ? codes[p] : 0;
  }
  model->bodyType = gender == 1 ? 1 : 0;
  model->inUse = 1;
}

int LoadEditOfficerModelParts(EditOfficerModel* model) {
  if (!model) return 0;
  for (int p = 0; p < 4; ++p) {
    OfficerModelSlot& slot = model->parts[p];
    const std::uint32_t texture = GetEditPartTextureFile(model->bodyType, p, model->partCodes[p]);
    const std::uint32_t bytes = GetFileSizeById(texture);
    if (bytes > 0) {
      // The block holds whole sectors, while the slot records the exact byte count. Widening to 64
      // bits first keeps the product from overflowing.
      const std::uint64_t rounded = std::uint64_t{GetFileSizeById(texture, true)} * kSectorBytes;
      auto* block =
          static_cast<std::uint8_t*>(AllocPoolAligned(&GetLoadHeap()->pool, 128, rounded));
      // Only a result of 1 hands the block to the slot; otherwise it goes back to the load heap at
      // once.
      if (block && QueueFileReadInto(texture, block) == 1)
        slot.textureBlock = {block, bytes};
      else if (block)
        FreePoolBlock(&GetLoadHeap()->pool, block);
    }
    const std::uint32_t file = GetEditPartModelFile(model->bodyType, p, model->partCodes[p]);
    const std::uint32_t modelBytes = GetFileSizeById(file);
    void* data = modelBytes > 0 ? QueueFileLoadById(file) : nullptr;
    slot.modelFile = {static_cast<std::uint8_t*>(data), data ? modelBytes : 0};
    slot.state[1] = data ? 1 : 0;
  }
  return 0;
}

void BuildEditOfficerModel(EditOfficerModel* model) {
  if (!model) return;
  for (OfficerModelSlot& slot : model->parts) {
    if (slot.textureBlock.data)
      slot.textureId = RegisterModelTexture(slot.textureBlock.data, slot.textureBlock.bytes);
    InstantiateSlotModel(&slot);
  }
  // Comes after the loop because the nodes are made from the instances created there.
  MakeEditOfficerDrawNodes(model);
}

void FreeEditOfficerModel(EditOfficerModel* model) {
  if (!model || !model->inUse) return;
  // Nodes point at the slots' instances, so they go first.
  FreeEditOfficerDrawNodes(model);
  for (OfficerModelSlot& slot : model->parts) FreeOfficerModelSlot(&slot);
  model->inUse = 0;
}

void MakeEditOfficerDrawNodes(EditOfficerModel* model) {
  if (!model) return;
  FreeEditOfficerDrawNodes(model);
  // When the first officer slot has an instance, all four nodes take their bones from it;
  // otherwise each part uses its own.
  ModelInstance* base = g_OfficerModelSlots[0].instance;
  for (int p = 0; p < 4; ++p) {
    ModelInstance* from = base ? base : model->parts[p].instance;
    if (!from) continue;
    // A model kept without its vertex copy cannot be cloned; a plain node shows it as well.
    model->nodes[p] = CloneModelInstance(from);
    if (!model->nodes[p]) model->nodes[p] = CreateDrawNode(&GetMainHeap()->pool, from);
  }
}

void FreeEditOfficerDrawNodes(EditOfficerModel* model) {
  if (!model) return;
  for (DrawNode*& node : model->nodes) {
    // Both ways of making a node draw on the main heap's pool, so this one call suits either, and
    // it accepts null.
    FreeModelClone(node);
    node = nullptr;
  }
}

// The matrices must already be model-to-world, since no composition follows. Given 20 matrices, a
// 13-bone node takes 13; given fewer than it has, its remaining bones keep their old values.
void PoseEditOfficerModel(EditOfficerModel* model, const Mat4* bones, std::uint32_t count) {
  if (!model || !bones) return;
  for (DrawNode* node : model->nodes) {
    if (!node || !node->bones) continue;
    const std::uint32_t n = std::min<std::uint32_t>(count, node->boneCount);
    std::copy(bones, bones + n, node->bones);
  }
}

void DrawEditOfficerModel(EditOfficerModel* model, int colour, int pass) {
  if (!model) return;
  // Colours 0 to 5 select a column; -1 or 6 becomes 0.
  const auto column = static_cast<std::uint8_t>(colour >= 0 && colour <= 5 ? colour : 0);
  for (int p = 0; p < 4; ++p) {
    DrawNode* node = model->nodes[p];
    if (!node) continue;
    node->textureColumn = column;
    // The node supplies the pose and colour, the part's own instance the geometry, since the node
    // may be built on the shared base model.
    if (model->parts[p].instance)
      DrawModelGeometry(node, &g_ModelTextureList, model->parts[p].instance, pass);
  }
}
