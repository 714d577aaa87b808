// Drawing helpers shared by the officer panels of the pre-battle screen: glyph blocks of
// Shift-JIS text, skin cells taken from part of a picture, small frames and the pulse of a
// blink counter. Blocks are kept per frame parity in the game heap and refilled every frame.
#pragma once
#include <algorithm>
#include <cstdint>
#include <new>

#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_memory.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/menu_sprites.h"

inline constexpr int kPanelGlyphBytes = kGlyphWriterBytes[kGlyphSpriteWithState];

template <int N>
struct alignas(16) PanelGlyphBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[N][kPanelGlyphBytes];
  std::int32_t count;
};

inline int PanelParity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

// This frame parity's blocks (in the game heap, made on first use); null when it is full.
template <class Blocks>
Blocks* PanelParityBlocks(Blocks* (&blocks)[2]) {
  Blocks*& b = blocks[PanelParity()];
  if (!b) {
    void* memory = AllocGameMemory(16, sizeof(Blocks));
    if (memory) b = new (memory) Blocks{};
  }
  return b;
}

// 0..n..0 over 2n frames.
inline int PanelTriangle(int counter, int n) {
  const int phase = ((counter % (2 * n)) + 2 * n) % (2 * n);
  return phase < n ? phase : 2 * n - phase;
}

// Characters of a Shift-JIS text (a lead byte with its trail counts once).
inline int CountSjisGlyphs(const char* text) {
  int n = 0;
  for (const char* p = text; p && *p; ++p, ++n) {
    const auto c = static_cast<unsigned char>(*p);
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && p[1]) ++p;
  }
  return n;
}

// Text in glyphs `size` wide and high from (x, y) in a box `width` wide; returns the glyphs.
template <int N>
int AddPanelText(PanelGlyphBlock<N>* block, const char* text, int size, int x, int y, int width, int alpha = 128) {
  const int room = N - block->count;
  if (!text || !*text || room <= 0 || alpha <= 0) return 0;
  SetTextBox(size, size, x, y, kMenuSpriteDepth, width, size);
  const int n = std::clamp(DrawTextToPacket(block->sprites[block->count], kGlyphSpriteWithState, room, 0, text, 1, 0, 0),
                           0, room);
  for (int i = block->count; i < block->count + n; ++i)
    block->sprites[i][kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
  block->count += n;
  return n;
}

template <int N>
int AddCentredText(PanelGlyphBlock<N>* block, const char* text, int size, int centreX, int y, int alpha = 128) {
  const int w = size * CountSjisGlyphs(text);
  return AddPanelText(block, text, size, centreX - w / 2, y, std::max(w, size), alpha);
}

template <int N>
int AddRightAlignedText(PanelGlyphBlock<N>* block, const char* text, int size, int rightX, int y, int alpha = 128) {
  const int w = size * CountSjisGlyphs(text);
  return AddPanelText(block, text, size, rightX - w, y, std::max(w, size), alpha);
}

template <int N>
void AppendPanelText(PanelGlyphBlock<N>* block) {
  if (block->count <= 0) return;
  const auto quadwords = static_cast<std::uint32_t>(block->count) * (kPanelGlyphBytes / 16);
  BuildVifDirectHeader(block->header, quadwords, true);
  CheckPacketBlock(block, (quadwords + 1) * 16, "of panel text");
  AppendRefPacket(CurrentPacketList(), block, quadwords + 1);
}

// Part (u, v, w, h) of a picture `textureW` x `textureH`, drawn w x h at (x, y).
template <int N>
std::uint8_t* AddPanelCell(MenuSpriteBlock<N>* block, std::uint64_t word, int x, int y, int w, int h, int u, int v,
                           int textureW, int textureH, int alpha) {
  if (block->count >= N || alpha <= 0 || w <= 0 || h <= 0) return nullptr;
  std::uint8_t* p = block->sprites[block->count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y, kMenuSpriteDepth, w, h, u, v,
                            w, h, kBlendAlpha, 1, textureW, textureH, true, false);
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(std::min(alpha, 255));
  return p;
}

// A small frame round (x, y, w, h), its borders outside the rectangle.
template <int N>
void AddPanelFrame(MenuSpriteBlock<N>* block, int x, int y, int w, int h, int alpha = 128) {
  if (block->count + 9 > N || alpha <= 0) return;
  std::uint8_t* first = block->sprites[block->count];
  BuildSmallFrame(first);
  SetNineSliceFrameRect(first, x, y, kMenuSpriteDepth, w, h, static_cast<std::uint8_t>(std::min(alpha, 255)));
  block->count += 9;
}
