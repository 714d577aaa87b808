/*
 * Loads and builds the four part models of an edited officer from a gender and one code per part.
 * InitEditOfficerModel picks the parts, LoadEditOfficerModelParts queues the file reads, and
 * BuildEditOfficerModel may run once those reads have finished. FreeEditOfficerModel releases the
 * parts, with inUse as the guard against a second release.
 */
#include "editor/edit_officer_model.h"

#include "core/game_memory.h"
#include "core/media_files.h"
#include "render/draw_nodes.h"

namespace {

// Gives 0 to 11 for gender 0 and 12 to 23 for gender 1; a value out of range counts as 0. Gender
// 1, part 2, code 1 is 7 + 12 = 19, which is model file 1457 + 7 = 1464.
int PartIndex(int gender, int part, int code) {
  if (gender < 0 || gender > 1) gender = 0;
  if (part < 0 || part > 3) part = 0;
  if (code < 0 || code > 2) code = 0;
  return part * 3 + code + (gender ? 12 : 0);
}

}  // namespace

std::uint32_t GetEditPartModelFile(int gender, int part, int code) {
  const int i = PartIndex(gender, part, code);
  return static_cast<std::uint32_t>(i < 12 ? 1433 + i : 1457 + (i - 12));
}

std::uint32_t GetEditPartTextureFile(int gender, int part, int code) {
  const int i = PartIndex(gender, part, code);
  return static_cast<std::uint32_t>(i < 12 ? 1445 + i : 1469 + (i - 12));
}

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
      // The block takes whole sectors while the slot keeps the true byte count: 5000 bytes need 3
      // sectors of 2048.
      const std::uint64_t rounded = std::uint64_t{GetFileSizeById(texture, true)} * kSectorBytes;
      auto* block = static_cast<std::uint8_t*>(AllocPoolAligned(&GetLoadHeap()->pool, 128, rounded));
      // If the read cannot be queued, the block goes back at once and the part stays without a
      // texture.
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
}

void FreeEditOfficerModel(EditOfficerModel* model) {
  if (!model || !model->inUse) return;
  for (int p = 0; p < 4; ++p) {
    if (model->nodes[p]) FreeModelClone(model->nodes[p]);
    model->nodes[p] = nullptr;
    FreeOfficerModelSlot(&model->parts[p]);
  }
  model->inUse = 0;
}
