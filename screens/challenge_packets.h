// The packet blocks the challenge and pause screens fill each frame beside their sprite blocks:
// ASCII text from the skin's font and horizontal gradient bars. Blocks lie in the screens' work
// areas (game heap) and are appended to the frame's list by reference.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/draw/packet_blocks.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "ui/kit/ui_kit.h"
#include "ui/menu_sprites.h"

namespace challenge_packets {

template <int N>
struct alignas(16) TextBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[N][kUiSpritePacketBytes];
  std::int32_t count;
};

// `text` in glyphs of advance x size at (x, y), grey `brightness` (128 neutral) at `alpha`.
template <int N>
void AddText(TextBlock<N>* block, int x, int y, int advance, int size, const char* text,
             int alpha, int brightness = 128, std::uint32_t depth = kMenuSpriteDepth) {
  const int n = std::min(static_cast<int>(std::strlen(text)), N - block->count);
  if (n <= 0 || alpha <= 0) return;
  std::uint8_t* first = block->sprites[block->count];
  DrawAsciiText(first, n, x, y, depth, advance, size, text);
  for (int k = 0; k < n; ++k) {
    std::uint8_t* colour = first + k * kUiSpritePacketBytes + kPacketColourAt;
    colour[0] = colour[1] = colour[2] = static_cast<std::uint8_t>(brightness);
    colour[3] = static_cast<std::uint8_t>(std::min(alpha, 255));
  }
  block->count += n;
}

template <int N>
void AppendText(TextBlock<N>* block) {
  if (block->count <= 0) return;
  const auto quadwords = static_cast<std::uint32_t>(block->count) * (kUiSpritePacketBytes / 16);
  BuildVifDirectHeader(block->header, quadwords, true);
  CheckPacketBlock(block, (quadwords + 1) * 16, "of a challenge screen");
  AppendRefPacket(CurrentPacketList(), block, quadwords + 1);
}

template <int N>
struct alignas(16) GradientBlock {
  std::uint8_t header[16];
  std::uint8_t rects[N][kGradientRectBytes];
  std::int32_t count;
};

// A w x h rectangle of colour `rgb` (red in the low byte) fading from alpha `left` at its left
// edge to `right` at its right edge.
template <int N>
void AddGradient(GradientBlock<N>* block, int x, int y, int w, int h, std::uint32_t rgb, int left,
                 int right, std::uint32_t depth = kMenuSpriteDepth) {
  if (block->count >= N || w <= 0 || h <= 0 || (left <= 0 && right <= 0)) return;
  std::uint8_t* rect = block->rects[block->count++];
  BuildGradientRectPacket(rect, x, y, depth, w, h, kBlendAlpha);
  // Corners 0 and 2 are the left edge.
  for (int corner = 0; corner < 4; ++corner) {
    const auto a = static_cast<std::uint32_t>(std::clamp(corner % 2 ? right : left, 0, 255));
    const std::uint32_t c = a << 24 | (rgb & 0xFFFFFFu);
    std::memcpy(rect + 80 + 8 + 16 * corner, &c, 4);
  }
}

// A bar of three parts: the ends (`end` wide) fade out to transparent outside the middle.
template <int N>
void AddFadedBar(GradientBlock<N>* block, int middleX, int y, int middleWidth, int end, int h,
                 std::uint32_t rgb, int alpha, std::uint32_t depth = kMenuSpriteDepth) {
  AddGradient(block, middleX - end, y, end, h, rgb, 0, alpha, depth);
  AddGradient(block, middleX, y, middleWidth, h, rgb, alpha, alpha, depth);
  AddGradient(block, middleX + middleWidth, y, end, h, rgb, alpha, 0, depth);
}

template <int N>
void AppendGradients(GradientBlock<N>* block) {
  if (block->count <= 0) return;
  const auto quadwords = static_cast<std::uint32_t>(block->count) * (kGradientRectBytes / 16);
  BuildVifDirectHeader(block->header, quadwords, true);
  CheckPacketBlock(block, (quadwords + 1) * 16, "of a challenge screen");
  AppendRefPacket(CurrentPacketList(), block, quadwords + 1);
}

}  // namespace challenge_packets
