// The sprite blocks of the menu screens: for each frame parity a header and up to N textured
// sprite packets (state packet, tag and sprite each), refilled every frame in drawing order
// and appended to the frame's list by reference. Blocks lie in the screen's work area, inside
// the game address space.
#pragma once
#include <cstdint>

#include "core/draw/gs_textures.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "ui/kit/ui_kit.h"

inline constexpr std::uint32_t kMenuSpriteDepth = 0x8000;
// The panels of a screen with nothing 3D under its packets: below the help bar such a screen
// shows at depth 16, which the depth test would otherwise keep behind every nearer panel.
inline constexpr std::uint32_t kFlatMenuDepth = 1;
// The far plane: a backdrop there stays behind what the screen draws on the device before the
// frame's packets run (a 3D preview).
inline constexpr std::uint32_t kMenuBackdropDepth = 0;
inline constexpr std::uint32_t kMenuSpriteQuadwords = kUiSpritePacketBytes / 16;
// The texture word of the menu background movie, and of an untextured (flat) sprite.
inline constexpr std::uint64_t kMovieTextureWord = 10;
inline constexpr std::uint64_t kFlatTextureWord = 0;

template <int N>
struct alignas(16) MenuSpriteBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[N][kUiSpritePacketBytes];
  std::int32_t count;
};

template <int N>
void BeginMenuSprites(MenuSpriteBlock<N>* block) {
  block->count = 0;
}

// One sprite of w x h design pixels at (x, y) showing the whole texture; alpha 0..128 is full
// (a sprite at alpha 0 or below is left out). Null when the block is full.
template <int N>
std::uint8_t* AddMenuSprite(MenuSpriteBlock<N>* block, std::uint64_t word, std::int32_t x,
                            std::int32_t y, std::int32_t w, std::int32_t h, int alpha,
                            std::uint32_t blend = kBlendAlpha,
                            std::uint32_t depth = kMenuSpriteDepth) {
  if (block->count >= N || alpha <= 0 || w <= 0 || h <= 0) return nullptr;
  std::uint8_t* p = block->sprites[block->count++];
  BuildTexturedSpritePacket(p, GetTextureWordLow(word), GetTextureWordHigh(word), x, y, depth, w, h,
                            0, 0, w, h, blend, 1, w, h, true, false);
  p[kPacketAlphaAt] = static_cast<std::uint8_t>(alpha > 255 ? 255 : alpha);
  return p;
}

// The sprite's colour (0x80 full); its alpha stays.
inline void SetMenuSpriteColour(std::uint8_t* sprite, int r, int g, int b) {
  if (!sprite) return;
  sprite[kPacketColourAt] = static_cast<std::uint8_t>(r);
  sprite[kPacketColourAt + 1] = static_cast<std::uint8_t>(g);
  sprite[kPacketColourAt + 2] = static_cast<std::uint8_t>(b);
}

// Appends a block's header and its first `count` rows of `rowBytes` each to the frame's list.
inline void AppendMenuRows(void* block, std::uint8_t* header, std::int32_t count,
                           std::uint32_t rowBytes, const char* what) {
  if (count <= 0) return;
  const auto quadwords = static_cast<std::uint32_t>(count) * (rowBytes / 16);
  BuildVifDirectHeader(header, quadwords, true);
  CheckPacketBlock(block, (quadwords + 1) * 16, what);
  AppendRefPacket(CurrentPacketList(), block, quadwords + 1);
}

template <int N>
void AppendMenuSprites(MenuSpriteBlock<N>* block) {
  AppendMenuRows(block, block->header, block->count, kUiSpritePacketBytes, "of menu sprites");
}

// Three-slice bars (the skin's bar strip, 4 high about their line, ends fading out), refilled
// every frame like the sprite blocks and appended together.
template <int N>
struct alignas(16) MenuBarBlock {
  std::uint8_t header[16];
  std::uint8_t bars[N][kCursorBarBytes];
  std::int32_t count;
};

template <int N>
void BeginMenuBars(MenuBarBlock<N>* block) {
  block->count = 0;
}

// The underlines of the menus' labels: the bar on the label's foot, its ends this wide.
inline constexpr std::int32_t kMenuUnderlineEnds = 24;

// A bar whose body spans [x, x + width) on line y, with `ends`-wide ends on both sides; alpha
// 0..128 (a bar at alpha 0 or below is left out).
template <int N>
void AddMenuBar(MenuBarBlock<N>* block, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t ends, int alpha) {
  if (block->count >= N || alpha <= 0 || width <= 0) return;
  std::uint8_t* bar = block->bars[block->count++];
  BuildCursorBar(bar);
  BuildThreeSliceBarColored(bar, x, y, kMenuSpriteDepth, width, ends, ends, 128, 128, 128,
                            static_cast<std::uint8_t>(alpha > 128 ? 128 : alpha));
}

template <int N>
void AppendMenuBars(MenuBarBlock<N>* block) {
  AppendMenuRows(block, block->header, block->count, kCursorBarBytes, "of menu bars");
}
