// Swizzled images: texels stored in Morton order. For an image of width w and height h the
// address bits are given out from bit 0 upward, round by round (d = 1, 2, 4, ... while d is
// below a side): one to the u mask while d < w, then one to the v mask while d < h (and one to
// the depth mask while d < depth). Texel (x, y) lives at deposit(x, u) | deposit(y, v).
// For sides that are not powers of two the stored image is larger than w x h texels:
// SwizzledTexelCount gives its size.
#pragma once
#include <cstdint>

#include "platform/base/types.h"

struct SwizzleMasks {
  std::uint64_t u, v, w;
};
SwizzleMasks MakeSwizzleMasks(std::uint32_t width, std::uint32_t height, std::uint32_t depth = 1);
// Places the bits of value, lowest first, at the set bits of mask.
std::uint64_t DepositBits(std::uint64_t value, std::uint64_t mask);
std::uint64_t SwizzledIndex(const SwizzleMasks& masks, std::uint32_t x, std::uint32_t y,
                            std::uint32_t z = 0);
// Texels a swizzled image occupies: one past the index of its last texel; 0 for an empty one.
std::uint64_t SwizzledTexelCount(std::uint32_t width, std::uint32_t height,
                                 std::uint32_t depth = 1);

// Copies the rectangle (exclusive right and bottom; null: the whole image) out of swizzled
// order into linear rows `pitch` bytes apart (0: width x bytesPerPixel), to the target point
// (null: the origin). A rectangle that does not lie inside the image copies nothing. The source
// holds SwizzledTexelCount(width, height) texels.
void UnswizzleRect(const void* source, std::uint32_t width, std::uint32_t height, const RECT* rect,
                   void* target, std::uint32_t pitch, const POINT* point,
                   std::uint32_t bytesPerPixel);

struct SwizzleBox {
  std::uint32_t left, top, front, right, bottom, back;  // right, bottom, back exclusive
};
struct SwizzlePoint3 {
  std::uint32_t x, y, z;
};
// The three-dimensional form: slices `slicePitch` bytes apart (0: rows x pitch).
void UnswizzleBox(const void* source, std::uint32_t width, std::uint32_t height,
                  std::uint32_t depth, const SwizzleBox* box, void* target, std::uint32_t pitch,
                  std::uint32_t slicePitch, const SwizzlePoint3* point,
                  std::uint32_t bytesPerPixel);
