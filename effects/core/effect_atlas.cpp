/*
 * Holds the table of effect atlas cells, each a frame layout joined to a texture looked up in the
 * texture registry, and turns cells into texel rectangles and texture coordinates. A load uploads
 * the images, registers the cells with each one's palette put into its image's word, and last cuts
 * the sub-textures out of the cells' textures, so that order matters. The cells borrow their
 * textures from the registry and give them back by id. The cut-outs are kept apart in their own
 * array and outlive the cells until they are released.
 */
#include "effects/core/effect_atlas.h"

#include <algorithm>
#include <cstdio>

#include "core/debug_log.h"
#include "core/draw/gs_textures.h"
#include "core/draw/texture_registry.h"
#include "core/draw/tim2_images.h"
#include "core/game_memory.h"
#include "core/media_files.h"

// member, palette (-1 as uploaded), first, end, frame width, frame height
const EffectAtlasCellLayout kEffectAtlasLayout[kEffectAtlasCellCount] = {
    {0, -1, 0, 8, 64, 64},   {0, 1, 0, 8, 64, 64},    {0, 2, 8, 16, 64, 64},
    {1, -1, 0, 0, 32, 32},   {1, 0, 1, 1, 64, 64},    {6, 1, 33, 33, 32, 32},
    {4, 2, 1, 1, 64, 64},    {1, 2, 1, 1, 128, 128},  {1, 0, 4, 4, 64, 64},
    {1, 2, 5, 5, 64, 64},    {1, 0, 2, 2, 128, 128},  {1, 2, 3, 3, 128, 128},
    {2, -1, 0, 16, 64, 32},  {2, 1, 0, 16, 64, 32},   {2, 2, 0, 16, 64, 32},
    {2, 3, 2, 2, 128, 128},  {3, -1, 0, 4, 32, 128},  {3, 0, 4, 8, 32, 128},
    {4, 0, 8, 12, 64, 64},   {3, 1, 8, 16, 64, 64},   {2, 4, 3, 3, 128, 128},
    {4, 1, 0, 0, 64, 64},    {4, 1, 1, 1, 128, 128},  {4, 3, 8, 12, 32, 64},
    {1, 1, 2, 2, 16, 32},    {5, -1, 0, 0, 128, 128}, {5, 1, 1, 1, 128, 128},
    {6, 2, 34, 38, 32, 32},  {6, 3, 38, 38, 32, 32},  {5, 6, 60, 64, 16, 64},
    {5, 4, 13, 13, 64, 64},  {5, 5, 14, 14, 64, 64},  {6, -1, 0, 16, 64, 32},
    {6, 0, 32, 32, 32, 32},  {5, 2, 8, 12, 64, 64},   {5, 3, 12, 12, 64, 64},
    {6, 4, 40, 48, 32, 32},  {6, 5, 12, 12, 64, 64},  {6, 6, 13, 13, 64, 64},
    {6, 7, 14, 14, 64, 64},  {-1, -1, 0, 0, 0, 0},    {-1, -1, 0, 0, 128, 128},
    {-1, 1, 0, 0, 128, 128}, {-1, 2, 0, 0, 128, 128}, {-1, 3, 3, 3, 128, 128},
    {-1, 4, 7, 7, 128, 128},
};

namespace {

// Texture and key start empty, so freeing a cell that was never registered does nothing, while the
// frame layout is already complete.
std::array<EffectAtlasCell, kEffectAtlasCellCount> CellsFromLayout() {
  std::array<EffectAtlasCell, kEffectAtlasCellCount> cells{};
  for (int id = 0; id < kEffectAtlasCellCount; ++id) {
    const EffectAtlasCellLayout& l = kEffectAtlasLayout[id];
    cells[id] = {nullptr, 0, l.firstFrame, l.endFrame, l.frameWidth, l.frameHeight};
  }
  return cells;
}

}  // namespace

// Filled during static initialisation, so frame rectangles can be asked for before anything is
// loaded.
std::array<EffectAtlasCell, kEffectAtlasCellCount> g_EffectAtlasCells = CellsFromLayout();

namespace {

// Registration order of the pack's cells, member by member.
constexpr int kPackCellOrder[] = {0,  1,  2,  3,  4,  8,  10, 24, 7,  9,  11, 12, 13, 14,
                                  15, 20, 16, 17, 19, 21, 22, 6,  23, 18, 25, 26, 34, 35,
                                  30, 31, 29, 32, 33, 5,  27, 28, 36, 37, 38, 39};

// Indexed by slot, in the order of kEffectSubTextureCells. Null means not cut out yet, and the
// next pack load tries that slot again.
IDirect3DTexture9* g_subTextures[kEffectSubTextureCount];

bool IsCell(int id) { return id >= 0 && id < kEffectAtlasCellCount; }

// Cells that share an image differ by the palette put into the word: cells 0 and 1 both use member
// 0, the first as uploaded and the second with palette 1.
void RegisterFromLayout(int id, std::uint64_t imageWord) {
  const EffectAtlasCellLayout& l = kEffectAtlasLayout[id];
  const std::uint64_t word =
      l.palette < 0 ? imageWord : SetTex0ClutBase(imageWord, static_cast<std::uint32_t>(l.palette));
  RegisterEffectAtlasCell(id, word, l.firstFrame, l.endFrame, l.frameWidth, l.frameHeight);
}

// The level-0 size of a texture; false without one.
bool TextureSize(IDirect3DTexture9* texture, UINT* width, UINT* height) {
  D3DSURFACE_DESC desc{};
  if (!texture || FAILED(texture->GetLevelDesc(0, &desc))) return false;
  *width = desc.Width;
  *height = desc.Height;
  // A zero size counts as no texture, because the callers go on to divide by it.
  return desc.Width > 0 && desc.Height > 0;
}

// Insets the frame by half a texel at its start. The start is divided by the full size and the end
// by the size less one: a frame 16 wide at x 192 of a 256-wide texture runs from 192.5 / 256 to
// 207.5 / 255.
void SetUvRect(float* uv, const EffectFrameRect& r, UINT width, UINT height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // A one-texel image would divide by zero below.
  const float w1 = std::max(w - 1.0f, 1.0f), h1 = std::max(h - 1.0f, 1.0f);
  uv[0] = (r.x + 0.5f) / w;
  uv[1] = (r.y + 0.5f) / h;
  uv[2] = (r.x + 0.5f + r.width - 1.0f) / w1;
  uv[3] = (r.y + 0.5f + r.height - 1.0f) / h1;
}

void CreateMissingSubTextures() {
  for (int slot = 0; slot < kEffectSubTextureCount; ++slot) {
    // A filled slot is kept over a reload, so cut-outs of a new pack appear only after
    // ReleaseEffectSubTextures.
    if (g_subTextures[slot]) continue;
    const int id = kEffectSubTextureCells[slot];
    IDirect3DTexture9* source = g_EffectAtlasCells[id].texture;
    UINT width = 0, height = 0;
    if (!TextureSize(source, &width, &height)) continue;
    const EffectFrameRect f = GetEffectCellFrameRect(id);
    // Clipped to the image actually loaded, which may be smaller than the table's 256 x 256.
    TexelRect rect{static_cast<std::int32_t>(f.x), static_cast<std::int32_t>(f.y),
                   static_cast<std::int32_t>(f.x + f.width) - 1,
                   static_cast<std::int32_t>(f.y + f.height) - 1};
    // The rectangle's right and bottom are inclusive, so the last valid texel is the size less
    // one.
    rect.right = std::min(rect.right, static_cast<std::int32_t>(width) - 1);
    rect.bottom = std::min(rect.bottom, static_cast<std::int32_t>(height) - 1);
    // The frame lies wholly outside the image. Cell 8 starts at (0, 64); on an image 64 high its
    // bottom is clipped to 63, above its top, and the slot stays null.
    if (rect.right < rect.left || rect.bottom < rect.top) continue;
    g_subTextures[slot] = CreateSubTextureFromTexture(source, rect);
  }
}

// Frees the cells from first up to, but not including, end. Cells 4, 8 and 10 hold the same word,
// so the registry is handed one id several times and has to accept that. Clearing tex0 makes a
// second call on the same cells do nothing.
void FreeCells(int first, int end) {
  for (int id = first; id < end; ++id) {
    EffectAtlasCell& cell = g_EffectAtlasCells[id];
    if (cell.tex0) GetTextureRegistry()->FreeId(static_cast<std::uint32_t>(cell.tex0));
    cell.texture = nullptr;
    cell.tex0 = 0;
  }
}

}  // namespace

// Forgets the keys without freeing them, so free the cells first; otherwise their registry ids can
// no longer be given back from here.
void ResetEffectAtlasCells() { g_EffectAtlasCells = CellsFromLayout(); }

void RegisterEffectAtlasCell(int id, std::uint64_t tex0, int first, int end, int frameWidth,
                             int frameHeight) {
  if (!IsCell(id)) return;
  EffectAtlasCell& cell = g_EffectAtlasCells[id];
  cell.texture = tex0
                     ? LookupTextureByTex0(static_cast<std::uint32_t>(tex0),
                                           static_cast<std::uint32_t>(tex0 >> 32), nullptr, nullptr)
                     : nullptr;
  cell.tex0 = tex0;
  // The frame values are cut to 8 bits, so they must be at most 255. A frame width of 256 would
  // become 0 and be taken as a cell without a frame size.
  cell.firstFrame = static_cast<std::uint8_t>(first);
  cell.endFrame = static_cast<std::uint8_t>(end);
  cell.frameWidth = static_cast<std::uint8_t>(frameWidth);
  cell.frameHeight = static_cast<std::uint8_t>(frameHeight);
}

void LoadEffectAtlasFromPack(const void* pack, std::size_t bytes) {
  PackMemberWalk walk(pack, bytes);
  const std::uint32_t members = walk.Count();
  // The words stay 0 for images that are not loaded, so a short or absent pack still replaces
  // whatever the cells held before.
  std::uint64_t words[kEffectPackMembers] = {};
  // A pack short of images is not used in part: even the members it does hold are skipped.
  if (members < kEffectPackMembers) {
    DebugLog("effect textures: the pack holds %u of its %u images\n", members, kEffectPackMembers);
  } else {
    std::uint32_t block = kEffectPackFirstBlock;
    for (std::uint32_t i = 0; i < kEffectPackMembers; ++i) {
      // Member 5 starts again at a lower fixed block and member 6 follows it; the others are laid
      // end to end.
      if (i == 5) block = kEffectPackMember5Block;
      std::size_t size = 0;
      const void* data = walk.Member(i, &size);
      // A failed image does not move the block on, so the next one is uploaded where the failed
      // one would have been.
      std::uint32_t end = block;
      if (data) words[i] = LoadTim2Texture(data, size, block, 0, &end, 0, false);
      if (!words[i])
        DebugLog("effect textures: image %u cannot be read; its cells draw plain\n", i);
      else
        block = end;
    }
  }
  // Only cells 0 to 39 may stand in this order list, because the member is used as an index and
  // the later cells have -1.
  for (int id : kPackCellOrder) {
    const int member = kEffectAtlasLayout[id].member;
    RegisterFromLayout(id, words[member]);
  }
  // Has to follow the registration, since the cut-outs are copied from the textures the cells now
  // hold.
  CreateMissingSubTextures();
}

void LoadEffectAtlas() {
  HRESULT result = S_OK;
  void* pack = LoadFileById(kEffectPackFile, &result);
  LoadEffectAtlasFromPack(pack, pack ? GetFileSizeById(kEffectPackFile) : 0);
  // The file's memory can go back at once: the cells keep only registry textures and keys.
  FreeGameMemory(pack);
}

void LoadStageEffectTexturesFromImage(const void* image, std::size_t bytes) {
  std::uint32_t end = 0;
  const std::uint64_t word =
      image ? LoadTim2Texture(image, bytes, kEffectStageImageBlock, 0, &end, 0, false) : 0;
  if (!word) DebugLog("effect textures: the stage image cannot be read\n");
  // All five cells show this one image and differ in palette and frame; without an image they are
  // registered with a word of 0 as their base.
  for (int id = kEffectStageCellFirst; id < kEffectAtlasCellCount; ++id)
    RegisterFromLayout(id, word);
}

void LoadStageEffectTextures(int mapId) {
  // Returns before touching the cells, so with a bad map number they keep what they had.
  if (mapId < 0 || mapId >= kEffectMapCount) return;
  const std::uint32_t file = kEffectStageImageFirstFile + static_cast<std::uint32_t>(mapId);
  HRESULT result = S_OK;
  void* image = LoadFileById(file, &result);
  LoadStageEffectTexturesFromImage(image, image ? GetFileSizeById(file) : 0);
  FreeGameMemory(image);
}

int GetEffectCellTextureWidth(int id) { return id > 40 ? 512 : 256; }

EffectFrameRect GetEffectCellFrameRect(int id) {
  if (!IsCell(id)) return {};
  const EffectAtlasCell& cell = g_EffectAtlasCells[id];
  const int textureWidth = GetEffectCellTextureWidth(id);
  // A cell without a frame size (id 40) is one frame over its image.
  if (!cell.frameWidth || !cell.frameHeight)
    return {0, 0, static_cast<float>(textureWidth), 256.0f};
  // Frames are numbered row by row. Cell 45 has frame 7 of 128 x 128 on a 512-wide image: 4
  // columns and 2 rows, so column 3, row 1, at (384, 128). At least one column and row are kept so
  // that the division and remainder below never use 0, and the row is held to the last one.
  const int columns = std::max(textureWidth / cell.frameWidth, 1);
  const int rows = std::max(256 / cell.frameHeight, 1);
  const int f = cell.firstFrame;
  return {static_cast<float>(cell.frameWidth * (f % columns)),
          static_cast<float>(cell.frameHeight * std::min(f / columns, rows - 1)),
          static_cast<float>(cell.frameWidth), static_cast<float>(cell.frameHeight)};
}

IDirect3DTexture9* GetEffectCellTexture(int id) {
  return IsCell(id) ? g_EffectAtlasCells[id].texture : nullptr;
}

int GetEffectSubTextureSlot(int id) {
  for (int slot = 0; slot < kEffectSubTextureCount; ++slot)
    if (kEffectSubTextureCells[slot] == id) return slot;
  // GetEffectSubTexture turns this -1 into a null texture, so callers can pass the result straight
  // on.
  return -1;
}

IDirect3DTexture9* GetEffectSubTexture(int slot) {
  return slot >= 0 && slot < kEffectSubTextureCount ? g_subTextures[slot] : nullptr;
}

void SetParticleSystemCellUV(EffectParticleSystem* system, int id) {
  system->texture = GetEffectCellTexture(id);
  UINT width = 0, height = 0;
  // Without a texture the old coordinates stay in place; only the texture pointer is changed.
  if (!TextureSize(system->texture, &width, &height)) return;
  SetUvRect(system->uvRect, GetEffectCellFrameRect(id), width, height);
}

void SetParticleSystemSubTexture(EffectParticleSystem* system, int id) {
  system->texture = GetEffectSubTexture(GetEffectSubTextureSlot(id));
  // The cut-out is already just the one frame, so the coordinates span all of it.
  system->uvRect[0] = system->uvRect[1] = 0;
  system->uvRect[2] = system->uvRect[3] = 1;
}

void SetRibbonCellUV(EffectRibbon* ribbon, int id) {
  ribbon->texture = GetEffectSubTexture(GetEffectSubTextureSlot(id));
  UINT width = 0, height = 0;
  if (!TextureSize(ribbon->texture, &width, &height)) return;
  // Kept as the game has it: the frame's position is in atlas texels while the divisors are
  // the cut-out's size; the ribbon's sampler wraps.
  SetUvRect(ribbon->uvRect, GetEffectCellFrameRect(id), width, height);
}

// These two free cells only; the cut-outs stay valid because they are textures of their own.
void FreeEffectAtlasTextures() { FreeCells(0, 40); }
void FreeStageEffectTextures() { FreeCells(kEffectStageCellFirst, kEffectAtlasCellCount); }

void ReleaseEffectSubTextures() {
  for (IDirect3DTexture9*& t : g_subTextures) {
    ReleaseTexture(t);
    t = nullptr;
  }
}
