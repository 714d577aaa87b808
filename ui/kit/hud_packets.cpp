/*
 * Fills in raw packet bytes for the HUD's sprites and quads and hands finished blocks to the
 * current packet list. A builder writes a packet's state and tag once; the setters then patch
 * corner, colour and texture bytes at fixed offsets, so a builder has to run before its setters.
 * HudParity gives the index for a piece's parity blocks, and a block goes out through
 * AppendHudBlock under a header from BuildHudHeader. Sprites, gradient quads and quad packets
 * differ in layout, so each kind has its own setters.
 */
#include "ui/kit/hud_packets.h"

#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"

namespace {

// A packet starts with 64 bytes of state and a 16-byte tag, so the primitive begins at byte 80.
constexpr std::uint32_t kStateAndTag = 80;
constexpr std::uint32_t kLinear = 1;
// The primitive word of an untextured gouraud quad with alpha blending.
constexpr std::uint32_t kUntexturedQuad = 0x14C;

// x is masked to 16 bits so that a negative value can't spill its sign into y: x -16 and y 2 give
// 0x0002FFF0. The depth fills the next four bytes.
void PutXy(std::uint8_t* p, std::int32_t x, std::int32_t y, std::uint32_t depth) {
  const std::uint32_t xy = (static_cast<std::uint32_t>(x) & 0xFFFF) | static_cast<std::uint32_t>(y)
                                                                          << 16;
  std::memcpy(p, &xy, 4);
  std::memcpy(p + 4, &depth, 4);
}

}  // namespace

std::uint8_t* AllocHudBlock(std::uint32_t bytes) {
  auto* p = static_cast<std::uint8_t*>(AllocGameSpace(bytes, 64));
  // A failed allocation is passed on as null, so callers have to test for it.
  if (p) std::memset(p, 0, bytes);
  return p;
}

// The cast drops the fraction toward zero: at scale 1.5, 3 gives 4 and -3 gives -4.
std::int32_t HudScaleX(std::int32_t x) {
  return static_cast<std::int32_t>(static_cast<float>(x) * CurrentAppView().scale2dX);
}
std::int32_t HudScaleY(std::int32_t y) {
  return static_cast<std::int32_t>(static_cast<float>(y) * CurrentAppView().scale2dY);
}
// Zero at scale 1, 16 at scale 2, and negative below scale 1, such as -8 at 0.5.
std::int32_t HudMarginX() {
  return static_cast<std::int32_t>(16.0f * CurrentAppView().scale2dX) - 16;
}
std::int32_t HudMarginY() {
  return static_cast<std::int32_t>(16.0f * CurrentAppView().scale2dY) - 16;
}

// The sprite has no size until PlaceHudSprite gives it a rectangle.
void BuildHudSprite(std::uint8_t* packet, std::uint64_t word, std::int32_t textureWidth,
                    std::int32_t textureHeight) {
  BuildTexturedSpritePacket(packet, GetTextureWordLow(word), GetTextureWordHigh(word), 0, 0,
                            kHudDepth, 0, 0, 0, 0, 1, 1, kBlendAlpha, kLinear, textureWidth,
                            textureHeight, false, true);
}

std::uint8_t* HudSpritePrimitive(std::uint8_t* packet) { return packet + kStateAndTag; }

// Swaps the texture alone; rectangle and colour stay.
void SetHudSpriteWord(std::uint8_t* packet, std::uint64_t word) {
  const std::uint32_t low = GetTextureWordLow(word), high = GetTextureWordHigh(word);
  std::memcpy(HudSpritePrimitive(packet) + 8, &low, 4);
  std::memcpy(HudSpritePrimitive(packet) + 12, &high, 4);
}

void PlaceHudSprite(std::uint8_t* packet, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::int32_t u, std::int32_t v, std::int32_t texelWidth,
                    std::int32_t texelHeight, std::int32_t textureWidth, std::int32_t textureHeight,
                    bool scaled, std::uint32_t depth) {
  SetSpriteRect(HudSpritePrimitive(packet), x, y, depth, width, height, u, v, texelWidth,
                texelHeight, textureWidth, textureHeight, scaled, true);
}

// Each component keeps its low 8 bits, so 256 would become 0.
void SetHudSpriteColour(std::uint8_t* packet, int r, int g, int b, int a) {
  std::uint8_t* c = HudSpritePrimitive(packet) + 24;
  c[0] = static_cast<std::uint8_t>(r);
  c[1] = static_cast<std::uint8_t>(g);
  c[2] = static_cast<std::uint8_t>(b);
  c[3] = static_cast<std::uint8_t>(a);
}

void SetHudSpriteAlpha(std::uint8_t* packet, int a) {
  HudSpritePrimitive(packet)[24 + 3] = static_cast<std::uint8_t>(a);
}

// Copies the first corner's x and y over the second's, which leaves no area. The old size is lost,
// so PlaceHudSprite has to run again to show the sprite.
void HideHudSprite(std::uint8_t* packet) {
  std::uint8_t* s = HudSpritePrimitive(packet);
  std::memcpy(s + 56, s + 40, 4);
}

void BuildHudQuad(std::uint8_t* packet) { BuildGradientQuadHeader(packet, kBlendAlpha); }

void SetHudQuadCorners(std::uint8_t* packet, const std::int32_t xs[4], const std::int32_t ys[4],
                       std::uint32_t depth) {
  std::uint8_t* p = packet + kStateAndTag;
  // Corners lie 16 bytes apart, each with its colour 8 bytes before its position: corner 1 has its
  // colour at packet byte 104 and its position at 112.
  for (int c = 0; c < 4; ++c) PutXy(p + 16 + 16 * c, xs[c], ys[c], depth);
}

namespace {

// The corners of an upright design rectangle, scaled, in the quads' corner order.
struct ScaledCorners {
  std::int32_t xs[4], ys[4];
};
// Scales the edges rather than the size, so rectangles that share a design coordinate also share a
// pixel edge.
ScaledCorners ScaledRect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  const std::int32_t l = HudScaleX(x0), r = HudScaleX(x1), t = HudScaleY(y0), b = HudScaleY(y1);
  return {{l, r, l, r}, {t, t, b, b}};
}

void PutRgba(std::uint8_t* c, int r, int g, int b, int a) {
  c[0] = static_cast<std::uint8_t>(r);
  c[1] = static_cast<std::uint8_t>(g);
  c[2] = static_cast<std::uint8_t>(b);
  c[3] = static_cast<std::uint8_t>(a);
}

}  // namespace

void SetHudQuadRect(std::uint8_t* packet, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1, std::uint32_t depth) {
  const ScaledCorners c = ScaledRect(x0, y0, x1, y1);
  SetHudQuadCorners(packet, c.xs, c.ys, depth);
}

void SetHudQuadColour(std::uint8_t* packet, int corner, int r, int g, int b, int a) {
  PutRgba(packet + kStateAndTag + 8 + 16 * corner, r, g, b, a);
}

void SetHudQuadColours(std::uint8_t* packet, int r, int g, int b, int a) {
  for (int c = 0; c < 4; ++c) SetHudQuadColour(packet, c, r, g, b, a);
}

void BuildHudQuadPacket(std::uint8_t* packet, std::uint64_t word) {
  BuildQuadStateHeader(packet, GetTextureWordLow(word), GetTextureWordHigh(word), kBlendAlpha,
                       kLinear);
}

void BuildHudGouraudQuadPacket(std::uint8_t* packet) {
  BuildQuadStateHeader(packet, 0, 0, kBlendAlpha, kLinear);
  // Replaces the first word of the primitive, so this has to follow the header. The layout stays
  // that of the textured quad, and the same setters work on it.
  WriteLe32(packet + kStateAndTag, kUntexturedQuad);
}

void SetHudQuadPacketCorners(std::uint8_t* packet, const std::int32_t xs[4],
                             const std::int32_t ys[4], std::uint32_t depth) {
  std::uint8_t* p = packet + kStateAndTag;
  // The first position is at byte 40 of the primitive, against 16 in a gradient quad, so the
  // setters of the two kinds can't be swapped.
  for (int c = 0; c < 4; ++c) PutXy(p + 40 + kQuadCornerBytes * c, xs[c], ys[c], depth);
}

void SetHudQuadPacketRect(std::uint8_t* packet, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                          std::int32_t y1, std::uint32_t depth) {
  const ScaledCorners c = ScaledRect(x0, y0, x1, y1);
  SetHudQuadPacketCorners(packet, c.xs, c.ys, depth);
}

void SetHudQuadPacketColour(std::uint8_t* packet, int corner, int r, int g, int b, int a) {
  PutRgba(packet + kPacketColourAt + kQuadCornerBytes * corner, r, g, b, a);
}

void SetHudQuadPacketColours(std::uint8_t* packet, int r, int g, int b, int a) {
  for (int c = 0; c < 4; ++c) SetHudQuadPacketColour(packet, c, r, g, b, a);
}

// The count leaves the header out here, while AppendHudBlock includes it: a block with one
// 144-byte sprite takes 9 here and 10 there.
void BuildHudHeader(std::uint8_t* block, std::uint32_t quadwords) {
  BuildVifDirectHeader(block, quadwords, true);
}

void AppendHudBlock(const std::uint8_t* block, std::uint32_t quadwords) {
  CheckPacketBlock(block, quadwords * 16, "of the HUD");
  AppendRefPacket(CurrentPacketList(), block, quadwords);
}

int HudParity() { return static_cast<int>(CurrentAppView().frameParity & 1); }
