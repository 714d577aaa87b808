// The effect texture atlas: cells 0..39 from the battle's effect texture pack (media 2020,
// seven TIM2 images with their palettes), cells 41..45 from the stage's distant-view image
// (media 2022 + map), their frame rectangles, and five cut-out sub-textures for ribbons and
// particle systems. Loaded at battle start, freed at battle end.
//
// The pack and the stage image are outside input: a member that cannot be read or uploaded
// leaves its cells untextured (one line on standard error).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "effects/core/effect_records.h"
#include "platform/d3d9/d3d9.h"

inline constexpr int kEffectAtlasCellCount = 46;  // id 40 is never registered
inline constexpr int kEffectStageCellFirst = 41;
inline constexpr std::uint32_t kEffectPackFile = 2020;
inline constexpr std::uint32_t kEffectStageImageFirstFile = 2022;
inline constexpr int kEffectMapCount = 58;
inline constexpr std::uint32_t kEffectPackMembers = 7;
inline constexpr std::uint32_t kEffectPackFirstBlock = 9600;  // member 0
inline constexpr std::uint32_t kEffectPackMember5Block = 9344;
inline constexpr std::uint32_t kEffectStageImageBlock = 8832;
inline constexpr int kEffectSubTextureCount = 5;
// The cells whose first frame is cut out, in slot order.
inline constexpr int kEffectSubTextureCells[kEffectSubTextureCount] = {3, 4, 8, 5, 6};

struct EffectAtlasCell {
  IDirect3DTexture9* texture;  // null: untextured
  std::uint64_t tex0;          // registry key of image and palette; 0 until registered
  std::uint8_t firstFrame;
  std::uint8_t endFrame;  // frames [first, end); first == end shows the first frame only
  std::uint8_t frameWidth;
  std::uint8_t frameHeight;
};

// What the table fixes for each cell (the registry part is filled by the loaders).
struct EffectAtlasCellLayout {
  std::int8_t member;   // pack member, or -1 for the stage image cells (and id 40)
  std::int8_t palette;  // -1: as uploaded, else the palette selected
  std::uint8_t firstFrame, endFrame;
  std::uint8_t frameWidth, frameHeight;
};
extern const EffectAtlasCellLayout kEffectAtlasLayout[kEffectAtlasCellCount];
// Frame layout from the table from the start; the loaders fill in the textures.
extern std::array<EffectAtlasCell, kEffectAtlasCellCount> g_EffectAtlasCells;

struct EffectFrameRect {
  float x, y, width, height;
};

// Battle start: the pack (LoadFileById), its cells, then the sub-textures still missing.
void LoadEffectAtlas();
// The same from a pack held in memory (tests, the fuzz target).
void LoadEffectAtlasFromPack(const void* pack, std::size_t bytes);
// Battle start: the stage image of a map 0..57 and cells 41..45; another map loads nothing.
void LoadStageEffectTextures(int mapId);
void LoadStageEffectTexturesFromImage(const void* image, std::size_t bytes);
void RegisterEffectAtlasCell(int id, std::uint64_t tex0, int first, int end, int frameWidth,
                             int frameHeight);
// Frame layout of every cell from the table, textures none (start-up and tests).
void ResetEffectAtlasCells();

EffectFrameRect GetEffectCellFrameRect(int id);
// Texture width of a cell's image: 512 for the stage cells, else 256; height 256.
int GetEffectCellTextureWidth(int id);
IDirect3DTexture9* GetEffectCellTexture(int id);
IDirect3DTexture9* GetEffectSubTexture(int slot);
// The slot of a cell's sub-texture, or -1 for a cell without one.
int GetEffectSubTextureSlot(int id);

void SetParticleSystemCellUV(EffectParticleSystem* system, int id);
void SetParticleSystemSubTexture(EffectParticleSystem* system, int id);
void SetRibbonCellUV(EffectRibbon* ribbon, int id);

// Battle end.
void FreeEffectAtlasTextures();
void FreeStageEffectTextures();
void ReleaseEffectSubTextures();
