// Primitive batches: blocks of one GIF packet of n sprites, or of n gouraud-shaded textured
// vertices of one primitive type, built once at battle start in the battle arena and then
// only patched before each frame appends them as one ref packet. A list only points at a
// batch and is drawn at the end of the frame, so every batch holds two copies of its packet,
// one per frame parity: setters named "Current" patch the copy of the current parity, the
// others both copies (the other one first).
//
// A batch that could not be made is null, and every operation ignores a null batch. Item and
// vertex indices past the batch, and operations of the other kind of batch, change nothing;
// an item count past the batch draws all of it.
#pragma once
#include <cstdint>

// The batch object: this header, then copy 0 and copy 1 of `quadwordsPerCopy` quadwords each.
struct PrimitiveBatch {
  std::uint32_t quadwordsPerCopy;
  std::uint32_t zero1;
  std::uint32_t refQuadwords;  // of the ref packet AppendBatchPacket writes
  std::uint32_t zero3;
};
static_assert(sizeof(PrimitiveBatch) == 16);

// Pixel rectangle of a sprite (back-buffer pixels, not scaled).
struct BatchRect {
  std::uint16_t x, y, width, height, depth;
};
static_assert(sizeof(BatchRect) == 10);
// Texel rectangle in sixteenths of a texel.
struct BatchTexRect {
  std::uint16_t leftU, topV, rightU, bottomV;
};
static_assert(sizeof(BatchTexRect) == 8);
struct BatchColour {
  std::uint8_t r, g, b, a;
};
static_assert(sizeof(BatchColour) == 4);

inline constexpr std::uint32_t kBatchStateBlockBytes = 96;

// The shared state block (alpha blending, alpha greater than 0, filter), in the game address
// space; AppendBatchStatePacket appends it to the current list.
void InitBatchStatePacket();
void AppendBatchStatePacket();
// Game address of the shared state block (0 before it is first built).
std::uint32_t GetBatchStateBlockAddress();

PrimitiveBatch* CreateSpriteBatch(std::uint32_t textureLow, std::uint32_t textureHigh,
                                  const BatchTexRect& texRect, std::uint32_t n,
                                  std::uint32_t textureWidth, std::uint32_t textureHeight);
// A strip of n vertices (n even) of primitive type `type` (4 quads, 5 fan, 7 quad strip).
PrimitiveBatch* BuildStripBatch(std::uint32_t type, std::uint32_t primHigh,
                                std::uint32_t textureLow, std::uint32_t textureHigh,
                                std::uint32_t n);

// Copy `parity` (0 or 1) of the batch; null for a null batch.
std::uint8_t* BatchCopy(PrimitiveBatch* batch, std::uint32_t parity);

void AppendBatchPacket(PrimitiveBatch* batch);
void SetBatchItemCount(PrimitiveBatch* batch, std::uint32_t n);
void SetBatchItemRectCurrent(PrimitiveBatch* batch, std::uint32_t i, const BatchRect& rect);
void SetBatchItemRect(PrimitiveBatch* batch, std::uint32_t i, const BatchRect& rect);
void SetBatchItemColourCurrent(PrimitiveBatch* batch, std::uint32_t i, BatchColour colour);
void SetBatchItemColour(PrimitiveBatch* batch, std::uint32_t i, BatchColour colour);
void SetBatchItemAlpha(PrimitiveBatch* batch, std::uint32_t i, std::uint8_t alpha);
void SetBatchItemTexture(PrimitiveBatch* batch, std::uint32_t i, std::uint32_t textureLow,
                         std::uint32_t textureHigh);

void SetStripVertexPositionCurrent(PrimitiveBatch* batch, std::uint32_t i, std::int32_t x,
                                   std::int32_t y, std::uint32_t depth);
void SetStripVertexPosition(PrimitiveBatch* batch, std::uint32_t i, std::int32_t x, std::int32_t y,
                            std::uint32_t depth);
void SetStripVertexColour(PrimitiveBatch* batch, std::uint32_t i, BatchColour colour);
// u and v in texels.
void SetBatchVertexTexCoord(PrimitiveBatch* batch, std::uint32_t i, float u, float v,
                            float textureWidth, float textureHeight);
// u and v in sixteenths of a texel; written for mode 0 (two corners) with corner 0 or 1 and
// mode 1 (four corners: top left, top right, bottom left, bottom right) with corner 0 to 3.
void SetStripVertexUVCurrent(PrimitiveBatch* batch, std::uint32_t i, std::int32_t u, std::int32_t v,
                             float textureWidth, float textureHeight, std::uint32_t mode,
                             std::uint32_t corner);
// The other copy gets the coordinates half a texel inside the corner's rectangle, the current
// one as SetStripVertexUVCurrent writes them.
void SetStripVertexUVInset(PrimitiveBatch* batch, std::uint32_t i, std::int32_t u, std::int32_t v,
                           float textureWidth, float textureHeight, std::uint32_t mode,
                           std::uint32_t corner);
void SetStripBatchTexture(PrimitiveBatch* batch, std::uint32_t textureLow,
                          std::uint32_t textureHigh);
