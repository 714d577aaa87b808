// The pieces every menu screen is drawn from: builders that prebuild small packet blocks of
// frames, bars, scroll bars and icons from the UI skin, positioners that move and tint those
// blocks each frame, a 16-pixel ASCII font drawn from the skin, and the mode-name label of the
// pre-battle and result screens.
//
// Builders write textured quads (208 bytes with their state packet) or sprites (144 bytes),
// blend entry 2, linear filtering. Positions are 640 x 448 design coordinates; "scaled" ones
// are multiplied by the 2D scale. Blocks the display list points at must lie in the game
// address space.
#pragma once
#include <cstdint>

inline constexpr std::uint32_t kUiQuadPacketBytes = 208;
inline constexpr std::uint32_t kUiSpritePacketBytes = 144;

// Skin images used by the kit, the message window and the help bar.
inline constexpr int kSkinAsciiFont = 0;         // 128 x 128, 16 x 16 cells, 0x20..0x5F
inline constexpr int kSkinMessageFrame = 1;      // 72 x 72, 3 x 3 tiles of 24
inline constexpr int kSkinBarFrame = 2;          // 32 x 8
inline constexpr int kSkinConfirmIcon = 31;      // 20 x 20
inline constexpr int kSkinCancelIcon = 32;       // 20 x 20
inline constexpr int kSkinHighlightBox = 46;     // 32 x 32
inline constexpr int kSkinButtonsOnCursor = 47;  // 80 x 64: yes above, no below
inline constexpr int kSkinButtons = 48;
inline constexpr int kSkinScrollArrows = 57;  // 64 x 16
inline constexpr int kSkinSmallFrame = 59;    // 24 x 24
inline constexpr int kSkinScrollTrack = 63;   // 16 x 24
inline constexpr int kSkinTabBar = 64;        // 8 x 40

// Block sizes of the builders.
inline constexpr std::uint32_t kCursorFrameBytes = 9 * kUiQuadPacketBytes;
inline constexpr std::uint32_t kCursorBarBytes = 3 * kUiQuadPacketBytes;
inline constexpr std::uint32_t kArrowBarBytes = 3 * kUiQuadPacketBytes;
inline constexpr std::uint32_t kSmallFrameBytes = 9 * kUiSpritePacketBytes;
inline constexpr std::uint32_t kButtonIconBytes = kUiSpritePacketBytes;
inline constexpr std::uint32_t kScrollBarBytes = 8 * kUiSpritePacketBytes;

// --- builders
// Nine quads of the bar frame: piece k is column k mod 3 of row k / 3 (body, top strip,
// bottom strip); the left column's left vertices and the right column's right ones are
// transparent.
void BuildCursorFrame(void* block);
// Three quads of the bar frame, ends transparent outside.
void BuildCursorBar(void* block);
// Three quads of the tab bar; variant 0 the tall (40) piece, 1 the short (28) one.
void BuildArrowBar(void* block, int variant);
// Nine sprites of the small frame, piece k the 8 x 8 tile (k mod 3, k / 3).
void BuildSmallFrame(void* block);
// The highlight box, whole.
void BuildButtonIconSprite(void* block);
// Up and down arrow, track top, middle and bottom, thumb top, middle and bottom.
void BuildScrollBarSprites(void* block);

// --- positioners (per frame)
// On a BuildCursorFrame block: columns [x - leftFade, x), [x, x + width), [x + width,
// x + width + rightFade); rows: body [y, y + height), top strip [y - 3, y + 1), bottom strip
// [y + height - 1, y + height + 3); every vertex takes the colour, the outer vertices of the
// outer columns alpha 0. Scaled.
void BuildNineSliceFrameColored(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                                std::int32_t width, std::int32_t height, std::int32_t leftFade,
                                std::int32_t rightFade, std::uint8_t red, std::uint8_t green,
                                std::uint8_t blue, std::uint8_t alpha);
void BuildNineSliceFrame(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::int32_t width, std::int32_t height, std::int32_t leftFade,
                         std::int32_t rightFade);
// On a BuildCursorBar block: the three columns as above, from y - 2 to y + 2. Scaled.
void BuildThreeSliceBarColored(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                               std::int32_t width, std::int32_t leftWidth, std::int32_t rightWidth,
                               std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                               std::uint8_t alpha);
void BuildThreeSliceBar(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                        std::int32_t width, std::int32_t leftWidth, std::int32_t rightWidth);
// On a BuildArrowBar block of the same variant (short = variant 1): the three columns from y
// to y + 40 (y + 28 when short); inner vertices take `alpha`, the ends' outer ones 0.
void SetThreeSliceTabRect(void* block, int isShort, std::int32_t x, std::int32_t y,
                          std::uint32_t depth, std::int32_t width, std::int32_t leftWidth,
                          std::int32_t rightWidth, std::uint8_t alpha, int scaled);
// On a BuildSmallFrame block: nine pieces with 8-pixel borders outside the rectangle, every
// one with `alpha`. Scaled.
void SetNineSliceFrameRect(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                           std::int32_t width, std::int32_t height, std::uint8_t alpha);
// On a sprite packet: positions it (scaled) and tints it from (50, 76, 128) at 0 percent
// towards (120, 124, 52) at 100; returns the colour word (red in the low byte).
std::uint32_t SetSpriteRectAndTint(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                                   std::int32_t width, std::int32_t height, std::uint8_t alpha,
                                   std::int32_t percent);
// On a BuildScrollBarSprites block, 16 wide from x: the arrows outside [y, y + height), the
// track along it and the thumb over the visible part; total below 1 counts as 1. Scaled.
void SetScrollBarRect(void* block, std::int32_t x, std::int32_t y, std::uint32_t depth,
                      std::int32_t height, std::int32_t total, std::int32_t visible,
                      std::int32_t first);

// --- ASCII text from the skin's font: upper-cased, 0x20..0x5F drawn (advance x size each,
// advancing), everything else skipped; `count` glyphs exactly, padded with spaces. Scaled.
// Sprites of 144 bytes, or quads of 208 sampling 17 x 15 texels from a texel below the cell.
void DrawAsciiText(void* block, int count, std::int32_t x, std::int32_t y, std::uint32_t depth,
                   std::int32_t advance, std::int32_t size, const char* text);
void DrawAsciiTextQuads(void* block, int count, std::int32_t x, std::int32_t y, std::uint32_t depth,
                        std::int32_t advance, std::int32_t size, const char* text);

// --- the mode label: "VALDO MODE" for kind 4, "VERSUS MODE" 6, "CHALLENGE MODE" 7,
// "FREE MODE" otherwise, 14 glyphs at (390, 20) in both parity blocks.
inline constexpr std::uint32_t kModeLabelQuadwords = 127;
void BuildModeLabel(int modeKind);
// Appends this parity's block to the current list.
void DrawModeLabel();
// The block of a parity, for tests; null before BuildModeLabel.
const std::uint8_t* GetModeLabelBlock(int parity);
