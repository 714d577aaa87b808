// Small builders shared by the battle HUD's pieces: sprite packets (state packet, tag and one
// sprite, 144 bytes), gradient quad packets (state packet, tag and one untextured quad of four
// free corners, 160 bytes) and quad packets (state packet, quad tag and a gouraud quad in the
// textured quad's layout, 208 bytes), placed in back-buffer pixels or 640 x 448 design units,
// and the two placement rules of the HUD (design-scaled and pixel-anchored).
#pragma once
#include <cstdint>

inline constexpr std::uint32_t kHudSpriteBytes = 144;
inline constexpr std::uint32_t kHudQuadBytes = 160;
inline constexpr std::uint32_t kHudQuadPacketBytes = 208;
inline constexpr std::uint32_t kHudHeaderBytes = 16;
inline constexpr std::uint32_t kHudDepth = 0xFFC0;

// Zeroed game-space memory for the parity blocks of one piece; null when the space is used up.
std::uint8_t* AllocHudBlock(std::uint32_t bytes);

// Design units to pixels: x by the 2D x scale, y by the y scale, truncated.
std::int32_t HudScaleX(std::int32_t x);
std::int32_t HudScaleY(std::int32_t y);
// The pixel-anchored margins: trunc(16 x scale) - 16.
std::int32_t HudMarginX();
std::int32_t HudMarginY();

// --- sprites
void BuildHudSprite(std::uint8_t* packet, std::uint64_t word, std::int32_t textureWidth,
                    std::int32_t textureHeight);
std::uint8_t* HudSpritePrimitive(std::uint8_t* packet);
void SetHudSpriteWord(std::uint8_t* packet, std::uint64_t word);
// Places the sprite over (x, y, w, h) (design units when `scaled`) with the texel cell
// (u, v, tw, th) of a textureWidth x textureHeight image.
void PlaceHudSprite(std::uint8_t* packet, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::int32_t u, std::int32_t v, std::int32_t texelWidth,
                    std::int32_t texelHeight, std::int32_t textureWidth, std::int32_t textureHeight,
                    bool scaled, std::uint32_t depth = kHudDepth);
void SetHudSpriteColour(std::uint8_t* packet, int r, int g, int b, int a);
void SetHudSpriteAlpha(std::uint8_t* packet, int a);
// No size: drawn as nothing.
void HideHudSprite(std::uint8_t* packet);

// --- quads (corner 0 top left, 1 top right, 2 bottom left, 3 bottom right)
void BuildHudQuad(std::uint8_t* packet);
// Corners in pixels.
void SetHudQuadCorners(std::uint8_t* packet, const std::int32_t xs[4], const std::int32_t ys[4],
                       std::uint32_t depth = kHudDepth);
// An upright rectangle in design units, scaled.
void SetHudQuadRect(std::uint8_t* packet, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1, std::uint32_t depth = kHudDepth);
void SetHudQuadColour(std::uint8_t* packet, int corner, int r, int g, int b, int a);
void SetHudQuadColours(std::uint8_t* packet, int r, int g, int b, int a);

// --- quad packets (corners as above; texture coordinates stay as built)
// Textured with `word`.
void BuildHudQuadPacket(std::uint8_t* packet, std::uint64_t word);
// Untextured: the primitive word leaves texturing off, so only the corners' colours draw.
void BuildHudGouraudQuadPacket(std::uint8_t* packet);
void SetHudQuadPacketCorners(std::uint8_t* packet, const std::int32_t xs[4],
                             const std::int32_t ys[4], std::uint32_t depth = kHudDepth);
// An upright rectangle in design units, scaled.
void SetHudQuadPacketRect(std::uint8_t* packet, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                          std::int32_t y1, std::uint32_t depth = kHudDepth);
void SetHudQuadPacketColour(std::uint8_t* packet, int corner, int r, int g, int b, int a);
void SetHudQuadPacketColours(std::uint8_t* packet, int r, int g, int b, int a);

// A block header announcing `quadwords` after it.
void BuildHudHeader(std::uint8_t* block, std::uint32_t quadwords);
// Appends `quadwords` of the block (header included) to the current packet list; debug builds
// first check that the header announces the rest and that the packets fill it.
void AppendHudBlock(const std::uint8_t* block, std::uint32_t quadwords);
// The parity of the frame being built (0 or 1).
int HudParity();
