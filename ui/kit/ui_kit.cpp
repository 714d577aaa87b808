/*
 * Lays out textured quads and sprites as PlayStation 2 GS packets for interface pieces:
 * stretchable frames and bars, a scroll bar, a tinted box and lines of ASCII text. A builder fills
 * a caller's block with packets that hold texture state and an empty rectangle, and a positioner
 * later rewrites the geometry and, for some pieces, the colours, so building has to come first.
 * Both sides index the same sample tables, which keeps packet k tied to the same part of the skin.
 * The text routines do both jobs in one pass. Only the mode label has storage here, kept as two
 * copies chosen by frame parity.
 */
#include "ui/kit/ui_kit.h"

#include <cstring>

#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

constexpr std::uint32_t kLinearFilter = 1;
constexpr std::uint32_t kStateBytes = 80;  // state packet and GIF tag before a primitive

// A texel rectangle of one skin image, and the image's size (normalises coordinates).
struct Sample {
  int image;
  std::int32_t u, v, width, height;
  std::int32_t imageWidth, imageHeight;
};

std::uint8_t* Bytes(void* p) { return static_cast<std::uint8_t*>(p); }
// A block is an array of equal-sized packets, so the byte count must be the one for the kind of
// packet stored there; mixing quad and sprite sizes would land in the middle of a neighbour.
std::uint8_t* Piece(void* block, std::uint32_t bytes, int k) {
  return Bytes(block) + bytes * static_cast<std::uint32_t>(k);
}

// Colour slots: the quad's corners (top left, top right, bottom left, bottom right), the
// sprite's one; the RGBA half of RGBAQ.
std::uint8_t* QuadColour(std::uint8_t* packet, int corner) {
  // A quad vertex takes 24 bytes, so the four colours sit at 104, 128, 152 and 176 from the
  // packet's start.
  return packet + kStateBytes + 24 + 24 * corner;
}
// A sprite has this single colour for both of its vertices, which is why recolouring it takes one
// write where a quad takes four.
std::uint8_t* SpriteColour(std::uint8_t* packet) { return packet + kStateBytes + 24; }

void PutRgba(std::uint8_t* slot, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  slot[0] = r;
  slot[1] = g;
  slot[2] = b;
  slot[3] = a;
}

// Writes the packet with position and size zero, since only the texture and sample are known yet.
// The texture word is looked up here and not by the positioners, so a block has to be rebuilt to
// pick up a different one.
void BuildQuadPiece(std::uint8_t* packet, const Sample& s) {
  const std::uint64_t word = GetStationTexture(s.image);
  BuildTexturedQuadPacket(packet, GetTextureWordLow(word), GetTextureWordHigh(word), 0, 0, 0, 0, 0,
                          s.u, s.v, s.width, s.height, kBlendAlpha, kLinearFilter, s.imageWidth,
                          s.imageHeight, true);
}

void BuildSpritePiece(std::uint8_t* packet, const Sample& s) {
  const std::uint64_t word = GetStationTexture(s.image);
  BuildTexturedSpritePacket(packet, GetTextureWordLow(word), GetTextureWordHigh(word), 0, 0, 0, 0,
                            0, s.u, s.v, s.width, s.height, kBlendAlpha, kLinearFilter,
                            s.imageWidth, s.imageHeight, true, true);
}

// Skips the state bytes and rewrites only the primitive behind them, so the texture chosen at
// build time stays in force. The sample must belong to the same image as the one the packet was
// built with.
void PlaceQuad(std::uint8_t* packet, const Sample& s, std::int32_t x, std::int32_t y,
               std::uint32_t depth, std::int32_t width, std::int32_t height, bool scaled) {
  SetQuadRect(packet + kStateBytes, x, y, depth, width, height, s.u, s.v, s.width, s.height,
              s.imageWidth, s.imageHeight, scaled);
}

void PlaceSprite(std::uint8_t* packet, const Sample& s, std::int32_t x, std::int32_t y,
                 std::uint32_t depth, std::int32_t width, std::int32_t height, bool scaled) {
  SetSpriteRect(packet + kStateBytes, x, y, depth, width, height, s.u, s.v, s.width, s.height,
                s.imageWidth, s.imageHeight, scaled, true);
}

// The outer vertices of a left (column 0) or right (column 2) piece.
void ClearOuterAlpha(std::uint8_t* packet, int column) {
  if (column == 0) {
    QuadColour(packet, 0)[3] = 0;
    QuadColour(packet, 2)[3] = 0;
  } else if (column == 2) {
    QuadColour(packet, 1)[3] = 0;
    QuadColour(packet, 3)[3] = 0;
  }
}

// The bar frame's pieces: body, top strip, bottom strip; left, middle, right.
constexpr Sample kBarBody{kSkinBarFrame, 24, 0, 8, 7, 32, 8};
constexpr Sample kBarEnd{kSkinBarFrame, 0, 0, 8, 4, 32, 8};
constexpr Sample kBarStrip{kSkinBarFrame, 8, 0, 16, 4, 32, 8};
constexpr Sample kBarMiddle{kSkinBarFrame, 8, 0, 15, 4, 32, 8};
// Three pieces to a row, in the order body, top strip, bottom strip. The row positions in
// BuildNineSliceFrameColored follow this order, so the two must change together.
constexpr Sample kCursorFramePieces[9] = {kBarBody, kBarBody, kBarBody,  kBarEnd, kBarStrip,
                                          kBarEnd,  kBarEnd,  kBarStrip, kBarEnd};
constexpr Sample kCursorBarPieces[3] = {kBarEnd, kBarMiddle, kBarEnd};
constexpr Sample kTabPieces[2] = {{kSkinTabBar, 0, 0, 4, 40, 8, 40},
                                  {kSkinTabBar, 4, 0, 4, 28, 8, 40}};

// Cuts the 24 by 24 image into nine 8 by 8 tiles, row by row: k = 5 gives u = 16, v = 8.
constexpr Sample SmallFrameTile(int k) {
  return {kSkinSmallFrame, k % 3 * 8, k / 3 * 8, 8, 8, 24, 24};
}
constexpr Sample kHighlightBox{kSkinHighlightBox, 0, 0, 32, 32, 32, 32};
// In order: the two arrows, then the track's top, middle and bottom, then the thumb's top, middle
// and bottom. SetScrollBarRect lists its spans in this same order.
constexpr Sample kScrollPieces[8] = {
    {kSkinScrollArrows, 0, 0, 16, 16, 64, 16}, {kSkinScrollArrows, 16, 0, 16, 16, 64, 16},
    {kSkinScrollTrack, 0, 0, 16, 4, 16, 24},   {kSkinScrollTrack, 0, 4, 16, 4, 16, 24},
    {kSkinScrollTrack, 0, 8, 16, 4, 16, 24},   {kSkinScrollTrack, 0, 12, 16, 2, 16, 24},
    {kSkinScrollTrack, 0, 14, 16, 2, 16, 24},  {kSkinScrollTrack, 0, 16, 16, 2, 16, 24}};

// Three columns: [x - left, x), [x, x + width), [x + width, x + width + right).
struct Columns {
  std::int32_t x[3], width[3];
};
// The width is that of the middle column alone; the side columns lie outside it. With x = 100,
// width = 200 and sides of 8, the columns start at 92, 100 and 300. SetNineSliceFrameRect uses it
// for rows as well.
Columns ColumnsOf(std::int32_t x, std::int32_t width, std::int32_t left, std::int32_t right) {
  return {{x - left, x, x + width}, {left, width, right}};
}

constexpr std::uint8_t kAsciiFirst = 0x20, kAsciiLast = 0x5F;

// The font cell of an ASCII character (after upper-casing), or false to skip it.
bool AsciiCell(std::uint8_t c, std::int32_t* u, std::int32_t* v) {
  if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
  if (c < kAsciiFirst || c > kAsciiLast) return false;
  *u = c % 8 * 16;
  *v = (c - kAsciiFirst) / 8 * 16;
  return true;
}

template <class Write>
void LayAscii(int count, std::int32_t x, const char* text, std::int32_t advance, Write write) {
  int n = 0;
  std::int32_t u = 0, v = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text ? text : "");
  for (; *p && n < count; ++p) {
    // A character without a cell uses up neither a slot nor an advance, so the text closes up over
    // it.
    if (!AsciiCell(*p, &u, &v)) continue;
    write(n++, x, u, v);
    x += advance;
  }
  // The remaining slots become spaces, so redrawing a shorter text over the same block leaves no
  // old glyphs or unwritten packets behind.
  for (AsciiCell(' ', &u, &v); n < count; ++n, x += advance) write(n, x, u, v);
}

// Mode label: a header and 14 glyph sprites per parity, in the game address space.
constexpr int kModeLabelGlyphs = 14;
constexpr std::uint32_t kModeLabelBytes = kModeLabelQuadwords * 16;
std::uint8_t* g_modeLabel = nullptr;

}  // namespace

// ---- builders

void BuildCursorFrame(void* block) {
  for (int k = 0; k < 9; ++k) {
    std::uint8_t* p = Piece(block, kUiQuadPacketBytes, k);
    BuildQuadPiece(p, kCursorFramePieces[k]);
    ClearOuterAlpha(p, k % 3);
  }
}

void BuildCursorBar(void* block) {
  for (int k = 0; k < 3; ++k) {
    std::uint8_t* p = Piece(block, kUiQuadPacketBytes, k);
    BuildQuadPiece(p, kCursorBarPieces[k]);
    ClearOuterAlpha(p, k);
  }
}

// The same non-zero test picks the sample in SetThreeSliceTabRect, so pass both the same choice.
// All three pieces share one sample and differ only in which corners are transparent.
void BuildArrowBar(void* block, int variant) {
  const Sample& s = kTabPieces[variant ? 1 : 0];
  for (int k = 0; k < 3; ++k) {
    std::uint8_t* p = Piece(block, kUiQuadPacketBytes, k);
    BuildQuadPiece(p, s);
    ClearOuterAlpha(p, k);
  }
}

void BuildSmallFrame(void* block) {
  for (int k = 0; k < 9; ++k)
    BuildSpritePiece(Piece(block, kUiSpritePacketBytes, k), SmallFrameTile(k));
}

void BuildButtonIconSprite(void* block) { BuildSpritePiece(Bytes(block), kHighlightBox); }

void BuildScrollBarSprites(void* block) {
  for (int k = 0; k < 8; ++k)
    BuildSpritePiece(Piece(block, kUiSpritePacketBytes, k), kScrollPieces[k]);
}

// ---- positioners

void BuildNineSliceFrameColored(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                                std::int32_t width, std::int32_t height, std::int32_t leftFade,
                                std::int32_t rightFade, std::uint8_t red, std::uint8_t green,
                                std::uint8_t blue, std::uint8_t alpha) {
  const Columns c = ColumnsOf(x, width, leftFade, rightFade);
  // The strips overlap the body by one row and reach three rows beyond it. For y = 100 and height
  // = 20 the body covers 100 to 120, the top strip 97 to 101 and the bottom strip 119 to 123.
  const std::int32_t rowY[3] = {y, y - 3, y + height - 1};
  const std::int32_t rowHeight[3] = {height, 4, 4};
  for (int k = 0; k < 9; ++k) {
    std::uint8_t* p = Piece(block, kUiQuadPacketBytes, k);
    const int column = k % 3, row = k / 3;
    PlaceQuad(p, kCursorFramePieces[k], c.x[column], rowY[row], depth, c.width[column],
              rowHeight[row], true);
    for (int corner = 0; corner < 4; ++corner)
      PutRgba(QuadColour(p, corner), red, green, blue, alpha);
    // Has to follow the colour loop, which has just given all four corners the full alpha.
    ClearOuterAlpha(p, column);
  }
}

void BuildNineSliceFrame(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::int32_t width, std::int32_t height, std::int32_t leftFade,
                         std::int32_t rightFade) {
  // On the GS a colour or alpha of 128 stands for 1.0, so these values leave the skin's own
  // colours unchanged.
  BuildNineSliceFrameColored(block, x, y, depth, width, height, leftFade, rightFade, 128, 128, 128,
                             128);
}

void BuildThreeSliceBarColored(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                               std::int32_t width, std::int32_t leftWidth, std::int32_t rightWidth,
                               std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                               std::uint8_t alpha) {
  const Columns c = ColumnsOf(x, width, leftWidth, rightWidth);
  for (int k = 0; k < 3; ++k) {
    std::uint8_t* p = Piece(block, kUiQuadPacketBytes, k);
    // The bar is 4 high and centred on y, covering y - 2 to y + 2.
    PlaceQuad(p, kCursorBarPieces[k], c.x[k], y - 2, depth, c.width[k], 4, true);
    for (int corner = 0; corner < 4; ++corner)
      PutRgba(QuadColour(p, corner), red, green, blue, alpha);
    ClearOuterAlpha(p, k);
  }
}

void BuildThreeSliceBar(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                        std::int32_t width, std::int32_t leftWidth, std::int32_t rightWidth) {
  BuildThreeSliceBarColored(block, x, y, depth, width, leftWidth, rightWidth, 128, 128, 128, 128);
}

void SetThreeSliceTabRect(void* block, int isShort, std::int32_t x, std::int32_t y,
                          std::uint32_t depth, std::int32_t width, std::int32_t leftWidth,
                          std::int32_t rightWidth, std::uint8_t alpha, int scaled) {
  const Columns c = ColumnsOf(x, width, leftWidth, rightWidth);
  const Sample& s = kTabPieces[isShort ? 1 : 0];
  for (int k = 0; k < 3; ++k) {
    std::uint8_t* p = Piece(block, kUiQuadPacketBytes, k);
    PlaceQuad(p, s, c.x[k], y, depth, c.width[k], isShort ? 28 : 40, scaled != 0);
    // Writes alpha only; red, green and blue stay as the builder left them.
    for (int corner = 0; corner < 4; ++corner) QuadColour(p, corner)[3] = alpha;
    ClearOuterAlpha(p, k);
  }
}

// The rectangle given is the inside of the frame: the 8-wide borders are added around it, so the
// frame covers x - 8 to x + width + 8, and likewise vertically. The tint from the build is kept,
// as only alpha is written.
void SetNineSliceFrameRect(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                           std::int32_t width, std::int32_t height, std::uint8_t alpha) {
  const Columns columns = ColumnsOf(x, width, 8, 8);
  const Columns rows = ColumnsOf(y, height, 8, 8);
  for (int k = 0; k < 9; ++k) {
    std::uint8_t* p = Piece(block, kUiSpritePacketBytes, k);
    PlaceSprite(p, SmallFrameTile(k), columns.x[k % 3], rows.x[k / 3], depth, columns.width[k % 3],
                rows.width[k / 3], true);
    SpriteColour(p)[3] = alpha;
  }
}

// Works on one sprite packet and bypasses PlaceSprite, writing the two corner positions directly,
// so the view's 2D scale has to be applied here.
std::uint32_t SetSpriteRectAndTint(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                                   std::int32_t width, std::int32_t height, std::uint8_t alpha,
                                   std::int32_t percent) {
  std::uint8_t* p = Bytes(block);
  // Only the corners move: the sprite keeps the picture it was built with.
  const AppView& view = CurrentAppView();
  auto scaled = [](std::int32_t v, float s) {
    return static_cast<std::int32_t>(static_cast<float>(v) * s);
  };
  // Both edges are scaled as positions, instead of scaling the width and adding it, so two boxes
  // that share an edge truncate to the same coordinate.
  const std::int32_t x0 = scaled(x, view.scale2dX), y0 = scaled(y, view.scale2dY);
  const std::int32_t x1 = scaled(x + width, view.scale2dX), y1 = scaled(y + height, view.scale2dY);
  auto putXyz = [depth](std::uint8_t* at, std::int32_t px, std::int32_t py) {
    // A GS position holds x in the low 16 bits and y in the next 16, with depth in the following
    // word. The mask stops a negative x from spilling its sign bits into y.
    const std::uint32_t xy =
        (static_cast<std::uint32_t>(px) & 0xFFFF) | static_cast<std::uint32_t>(py) << 16;
    std::memcpy(at, &xy, 4);
    std::memcpy(at + 4, &depth, 4);
  };
  // After the colour at 24 come the first corner's position at 40 and the second's at 56; the
  // texture coordinates between them are not touched.
  putXyz(p + kStateBytes + 40, x0, y0);
  putXyz(p + kStateBytes + 56, x1, y1);
  // Blends linearly between two colours: percent 0 gives (50, 76, 128), 50 gives (85, 100, 90) and
  // 100 gives (120, 124, 52). Percent is not clamped here.
  const auto red = static_cast<std::uint8_t>(50 + 70 * percent / 100);
  const auto green = static_cast<std::uint8_t>(76 + 48 * percent / 100);
  const auto blue = static_cast<std::uint8_t>(128 - 76 * percent / 100);
  PutRgba(SpriteColour(p), red, green, blue, alpha);
  // Returns the tint just written, red in the lowest byte: percent 100 with alpha 128 gives
  // 0x80347C78.
  return red | std::uint32_t{green} << 8 | std::uint32_t{blue} << 16 | std::uint32_t{alpha} << 24;
}

void SetScrollBarRect(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                      std::int32_t height, std::int32_t total, std::int32_t visible,
                      std::int32_t first) {
  // An empty list would otherwise divide by zero below.
  if (total < 1) total = 1;
  // The thumb covers the visible share of the track. With height 200, total 50, visible 10 and
  // first 5, it runs from 20 to 60. Taking the end from first + visible, not from a rounded
  // length, makes it meet the track's end exactly on the last page: first 40 gives 200. The
  // products are 64-bit so that long lists do not overflow.
  const auto t0 = static_cast<std::int32_t>(std::int64_t{height} * first / total);
  const auto t1 =
      static_cast<std::int32_t>(std::int64_t{height} * (std::int64_t{first} + visible) / total);
  // The height covers only the track's middle. Caps of 4 and arrows of 16 are added at both ends,
  // so the whole bar spans y - 20 to y + height + 20.
  const struct {
    std::int32_t top, bottom;
  } spans[8] = {{y - 20, y - 4},
                {y + height + 4, y + height + 20},
                {y - 4, y},
                {y, y + height},
                {y + height, y + height + 4},
                {y + t0, y + t0 + 2},
                {y + t0 + 2, y + t1 - 2},
                {y + t1 - 2, y + t1}};
  for (int k = 0; k < 8; ++k)
    PlaceSprite(Piece(block, kUiSpritePacketBytes, k), kScrollPieces[k], x, spans[k].top, depth, 16,
                spans[k].bottom - spans[k].top, true);
}

// ---- ASCII text

void DrawAsciiText(void* block, int count, std::int32_t x, std::int32_t y, std::uint32_t depth,
                   std::int32_t advance, std::int32_t size, const char* text) {
  const std::uint64_t word = GetStationTexture(kSkinAsciiFont);
  LayAscii(count, x, text, advance, [&](int n, std::int32_t at, std::int32_t u, std::int32_t v) {
    BuildTexturedSpritePacket(Piece(block, kUiSpritePacketBytes, n), GetTextureWordLow(word),
                              GetTextureWordHigh(word), at, y, depth, advance, size, u, v, 16, 16,
                              kBlendAlpha, kLinearFilter, 128, 128, true, true);
  });
}

void DrawAsciiTextQuads(void* block, int count, std::int32_t x, std::int32_t y, std::uint32_t depth,
                        std::int32_t advance, std::int32_t size, const char* text) {
  const std::uint64_t word = GetStationTexture(kSkinAsciiFont);
  LayAscii(count, x, text, advance, [&](int n, std::int32_t at, std::int32_t u, std::int32_t v) {
    // The sample starts one texel lower than the sprite version's and is 17 by 15, so its bottom
    // edge stays at v + 16 while its right edge is one texel beyond the cell.
    BuildTexturedQuadPacket(Piece(block, kUiQuadPacketBytes, n), GetTextureWordLow(word),
                            GetTextureWordHigh(word), at, y, depth, advance, size, u, v + 1, 17, 15,
                            kBlendAlpha, kLinearFilter, 128, 128, true);
  });
}

// ---- the mode label

void BuildModeLabel(int modeKind) {
  // Allocated on the first call and reused by later ones, which rewrite both copies in place. If
  // the allocation fails the pointer stays null, drawing does nothing and the next call tries
  // again.
  if (!g_modeLabel)
    g_modeLabel = static_cast<std::uint8_t*>(AllocGameSpace(2 * kModeLabelBytes, 16));
  if (!g_modeLabel) return;
  const int text = modeKind == 4 ? 448 : modeKind == 6 ? 449 : modeKind == 7 ? 450 : 447;
  for (int parity = 0; parity < 2; ++parity) {
    std::uint8_t* block = g_modeLabel + parity * kModeLabelBytes;
    // The header fills the first 16 bytes and does not count itself, hence one quadword less; the
    // glyph packets start right after it.
    BuildVifDirectHeader(block, kModeLabelQuadwords - 1, true);
    DrawAsciiText(block + 16, kModeLabelGlyphs, 390, 20, 0xFFFE, 16, 16, g_UiMessages[text]);
    // DrawAsciiText takes no colour and writes its packets afresh, so the tint has to be applied
    // after it, on every rebuild.
    for (int k = 0; k < kModeLabelGlyphs; ++k)
      PutRgba(SpriteColour(block + 16 + k * kUiSpritePacketBytes), 0x70, 0x80, 0x40, 0x80);
  }
}

void DrawModeLabel() {
  // Until BuildModeLabel has succeeded there is no block, and nothing is added to the list.
  if (const std::uint8_t* block = GetModeLabelBlock(static_cast<int>(CurrentAppView().frameParity)))
    AppendRefPacket(CurrentPacketList(), block, kModeLabelQuadwords);
}

const std::uint8_t* GetModeLabelBlock(int parity) {
  // Masking the parity keeps any integer, even a running frame count, within the two copies.
  return g_modeLabel ? g_modeLabel + (parity & 1) * kModeLabelBytes : nullptr;
}
