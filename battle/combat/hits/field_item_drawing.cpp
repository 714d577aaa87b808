// The field items' models, draw nodes, shadows and drawing.
#include "battle/combat/hits/field_items.h"

#include <algorithm>
#include <array>

#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "render/blob_shadows.h"
#include "render/character_models.h"
#include "render/draw_nodes.h"
#include "render/lights.h"
#include "render/model_files.h"
#include "render/model_node_draw.h"
#include "render/model_roster.h"
#include "render/unit_model_pool.h"

namespace {

constexpr std::uint32_t kMediaItemTexture = 121;
constexpr std::uint32_t kMediaFirstItemModel = 122;
constexpr float kShadowSize = 30;

LoadedFile g_ItemTexture{};
// Entry i belongs to field item slot i; null where no node could be cloned.
std::array<DrawNode*, kFieldItemSlots> g_ItemNodes{};
bool g_ModelsLoaded;
// Counts loads and is not lowered by a free.
int g_ModelLoads;

// The shared texture lives in a load-heap block, as the model texture list reads it.
LoadedFile LoadItemTexture() {
  // The exact byte count is what the caller gets as the texture's size, while the block is sized
  // in whole sectors so that a sector-wise read fits.
  const std::uint32_t bytes = GetFileSizeById(kMediaItemTexture);
  const std::uint32_t sectors = GetFileSizeById(kMediaItemTexture, true);
  if (bytes == 0) return {};
  auto* block = static_cast<std::uint8_t*>(
      AllocPoolAligned(&GetLoadHeap()->pool, 128, std::uint64_t{sectors} * kSectorBytes));
  if (!block) return {};
  if (ReadFileByIdInto(kMediaItemTexture, block) != S_OK) {
    // The block has no owner yet, so a failed read must give it back here.
    FreePoolBlock(&GetLoadHeap()->pool, block);
    return {};
  }
  return {block, bytes};
}

}  // namespace

void LoadFieldItemModels() {
  // Drops the models, nodes and texture of an earlier load first, so loading twice does not leak
  // them.
  FreeFieldItemModels();
  g_ItemTexture = LoadItemTexture();
  const std::int64_t textureId = RegisterModelTexture(g_ItemTexture.data, g_ItemTexture.bytes);
  for (int k = 0; k < kFieldItemModelCount; ++k) {
    const std::uint32_t file = kMediaFirstItemModel + static_cast<std::uint32_t>(k);
    const std::uint32_t bytes = GetFileSizeById(file);
    void* image = bytes ? LoadFileById(file) : nullptr;
    OfficerModelSlot& slot = *GetFieldItemModel(k);
    slot.textureId = textureId;
    // The loader checks the image; a missing or refused model is skipped when drawing.
    if (image) slot.instance = CreateModelInstance(image, bytes, static_cast<int>(textureId));
    // The image serves only to build the instance and is released whether or not that worked.
    FreeGameMemory(image);
  }
  // Must follow the loop, because the nodes are cloned from model 0. The loaded flag is set even
  // if some models or nodes are missing.
  CreateFieldItemDrawNodes();
  g_ModelsLoaded = true;
  ++g_ModelLoads;
}

bool FieldItemModelsLoaded() { return g_ModelsLoaded; }
int CountFieldItemModelLoads() { return g_ModelLoads; }

void FreeFieldItemModels() {
  // The clones go before the model they were made from, and the texture goes after the models that
  // use it. Every pointer is reset, so a second call finds nothing to free.
  FreeFieldItemDrawNodes();
  for (int k = 0; k < kFieldItemModelCount; ++k) {
    OfficerModelSlot& slot = *GetFieldItemModel(k);
    if (slot.instance) DestroyModelInstance(slot.instance);
    slot = {};
  }
  if (g_ItemTexture.data) FreePoolBlock(&GetLoadHeap()->pool, g_ItemTexture.data);
  g_ItemTexture = {};
  g_ModelsLoaded = false;
}

bool CreateFieldItemDrawNodes() {
  FreeFieldItemDrawNodes();
  ModelInstance* first = GetFieldItemModel(0)->instance;
  if (!first) return false;
  bool all = true;
  // The clone stands before the &&, so every slot is still tried after one has failed.
  for (DrawNode*& n : g_ItemNodes) all = (n = CloneModelInstance(first)) && all;
  return all;
}

void FreeFieldItemDrawNodes() {
  for (DrawNode*& n : g_ItemNodes) {
    if (n) FreeModelClone(n);
    n = nullptr;
  }
}

namespace {

// True when the blob shadow pass was begun.
bool DrawShadows(int view) {
  BlobShadowEllipse ellipse{};
  BuildBlobShadowEllipse(&ellipse, kShadowSize, kShadowSize);
  bool begun = false;
  for (int i = 0; i < kFieldItemSlots; ++i) {
    const FieldItem& item = *GetFieldItem(i);
    // The view bits come from the last DrawFieldItems of this view. As that function draws shadows
    // before it updates the bits, a shadow appears or disappears one drawing later than its item.
    if (!item.row || item.holder != kFieldItemHolderNone || !((item.viewBits >> view) & 1)) continue;
    if (!begun) BeginBlobShadowPass(view);
    begun = true;
    // Placed at the ground height, so the shadow does not bob with the item.
    DrawBlobShadowTurned({item.position.x, item.baseHeight, item.position.z, 1}, 0, &ellipse);
  }
  return begun;
}

}  // namespace

void DrawFieldItemShadows(int view) { DrawShadows(view); }

void DrawFieldItems(int view) {
  if (g_BattleFlags & (BATTLE_EVENT_SCENE | BATTLE_DUEL_MASK)) return;
  // The item's view bits are one byte, which holds views 0..7.
  if (view < 0 || view > 7) return;
  if (!(AppShadowDetail() & 1)) DrawShadows(view);
  // The items set their own states, as a weapon does: blended, so that a fading item shows.
  bool begun = false;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << view);
  for (int i = 0; i < kFieldItemSlots; ++i) {
    FieldItem& item = *GetMutableFieldItem(i);
    if (!item.row || item.holder != kFieldItemHolderNone) continue;
    Vec4 inView{};
    if (ComputeUnitViewLod(view, item.position, &inView) == 0) {
      item.viewBits &= static_cast<std::uint8_t>(~bit);
      continue;
    }
    // Kinds 23..54 are all boxes and share the last model, 22.
    ModelInstance* model =
        GetFieldItemModel(static_cast<int>(std::min<std::size_t>(item.kind, 22)))->instance;
    DrawNode* node = g_ItemNodes[static_cast<std::size_t>(i)];
    if (!model || !node) continue;
    if (!begun) BeginModelTextureListDraw();
    begun = true;
    // Every node was cloned from model 0, so it needs the model of the item's present kind before
    // each draw.
    BindModelToDrawNode(node, model);
    // Turns a copy upside down: negating both the y and z axes is a half turn about x, so the
    // model is not mirrored. Row 3, the position, stays as it is.
    Mat4 m = item.transform;
    for (int c = 0; c < 4; ++c) {
      m.m[1][c] = -m.m[1][c];
      m.m[2][c] = -m.m[2][c];
    }
    Vec4 saved{};
    GetAmbientColour(&saved);
    // The alpha is saved and restored apart from the colour, so that one item's fade does not
    // reach whatever is drawn next.
    const float savedAlpha = g_LightTable.ambient.w;
    SetAmbientColour(GetFieldItemAmbient(item));
    SetAmbientAlpha(static_cast<float>(GetFieldItemAlpha(item)) / 128.0f);
    DrawModelNodeWithTransform(node, m, 128);
    SetAmbientColour(saved);
    SetAmbientAlpha(savedAlpha);
    item.viewBits |= bit;
  }
}

namespace {

// The character pass draws the field items in each view and in the shadow casters.
[[maybe_unused]] const bool g_fieldItemDrawerSet = (SetFieldItemDrawer(DrawFieldItems), true);

}  // namespace
