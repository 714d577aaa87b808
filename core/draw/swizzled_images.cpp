/*
 * Turns texel coordinates into Morton-order indices and copies boxes of such texels out into
 * linear rows. Bit masks, one per axis, are built from the image sides; depositing a coordinate
 * into its mask and OR-ing the results gives the index. The rectangle copy checks signs and passes
 * on to the box copy, which deposits z and y once per row and leaves x to the row loop. Nothing is
 * kept between calls, and bad arguments end a copy silently before any byte is written.
 */
#include "core/draw/swizzled_images.h"

#include <cstring>

#include "core/byte_fields.h"

// Once d reaches a side, that axis gets no more bits and the longer sides take the rest in a row.
// For 8 x 2 x 1, u is binary 1101, v is 0010 and w is 0.
SwizzleMasks MakeSwizzleMasks(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
  SwizzleMasks m{0, 0, 0};
  std::uint64_t bit = 1;
  // d is 64-bit so that it can pass a side above 2^31; in 32 bits it would shift to 0 and the loop
  // would not end.
  for (std::uint64_t d = 1; d < width || d < height || d < depth; d <<= 1) {
    if (d < width) m.u |= bit, bit <<= 1;
    if (d < height) m.v |= bit, bit <<= 1;
    if (d < depth) m.w |= bit, bit <<= 1;
  }
  return m;
}

// Each turn takes the mask's lowest set bit and clears it, so value bits beyond the mask's bit
// count are dropped. Value 101 in mask 1101 gives 1001.
std::uint64_t DepositBits(std::uint64_t value, std::uint64_t mask) {
  std::uint64_t out = 0;
  for (std::uint64_t bit = 1; mask; bit <<= 1) {
    const std::uint64_t lowest = mask & (~mask + 1);
    if (value & bit) out |= lowest;
    mask &= mask - 1;
  }
  return out;
}

std::uint64_t SwizzledIndex(const SwizzleMasks& masks, std::uint32_t x, std::uint32_t y,
                            std::uint32_t z) {
  return DepositBits(x, masks.u) | DepositBits(y, masks.v) | DepositBits(z, masks.w);
}

std::uint64_t SwizzledTexelCount(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
  // Without this test a zero side would wrap to 0xFFFFFFFF in the subtraction below. A 3 x 3 image
  // gives 12 + 1 = 13 texels, not 9.
  if (width == 0 || height == 0 || depth == 0) return 0;
  // Deposit keeps order, so the last texel has the highest index.
  return SwizzledIndex(MakeSwizzleMasks(width, height, depth), width - 1, height - 1, depth - 1) +
         1;
}

namespace {

// One row of texels: x runs through the u mask by the carry trick, so each step costs a few
// operations instead of a bit-by-bit deposit.
template <class Texel>
void CopyRow(const std::uint8_t* source, std::uint64_t rowBits, std::uint64_t uMask,
             std::uint64_t xBits, std::uint32_t count, std::uint8_t* target) {
  for (std::uint32_t i = 0; i < count; ++i) {
    WriteLeField(target + std::uint64_t{i} * sizeof(Texel),
                 ReadLeField<Texel>(source + (xBits | rowBits) * sizeof(Texel)));
    // Filling the gaps between mask bits with ones lets the carry cross them: with mask 1101, 0001
    // becomes 0011, then 0100, the deposit of x = 2.
    xBits = ((xBits | ~uMask) + 1) & uMask;
  }
}

void CopyRowBytes(const std::uint8_t* source, std::uint64_t rowBits, std::uint64_t uMask,
                  std::uint64_t xBits, std::uint32_t count, std::uint8_t* target,
                  std::uint32_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1:
      return CopyRow<std::uint8_t>(source, rowBits, uMask, xBits, count, target);
    case 2:
      return CopyRow<std::uint16_t>(source, rowBits, uMask, xBits, count, target);
    case 4:
      return CopyRow<std::uint32_t>(source, rowBits, uMask, xBits, count, target);
    default:
      for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(target + std::uint64_t{i} * bytesPerPixel,
                    source + (xBits | rowBits) * bytesPerPixel, bytesPerPixel);
        xBits = ((xBits | ~uMask) + 1) & uMask;
      }
  }
}

}  // namespace

void UnswizzleBox(const void* source, std::uint32_t width, std::uint32_t height,
                  std::uint32_t depth, const SwizzleBox* box, void* target, std::uint32_t pitch,
                  std::uint32_t slicePitch, const SwizzlePoint3* point,
                  std::uint32_t bytesPerPixel) {
  if (!source || !target || bytesPerPixel == 0 || width == 0 || height == 0 || depth == 0) return;
  const SwizzleBox b = box ? *box : SwizzleBox{0, 0, 0, width, height, depth};
  // Also turns away empty and inverted boxes, so the unsigned differences below can't wrap.
  if (b.left >= b.right || b.right > width || b.top >= b.bottom || b.bottom > height ||
      b.front >= b.back || b.back > depth)
    return;
  const SwizzlePoint3 p = point ? *point : SwizzlePoint3{0, 0, 0};
  // The default pitch follows the whole image's width even for a narrower box, while the default
  // slice counts only the box's rows.
  const std::uint64_t rowPitch = pitch ? pitch : std::uint64_t{width} * bytesPerPixel;
  const std::uint64_t rows = b.bottom - b.top;
  const std::uint64_t slice = slicePitch ? slicePitch : rowPitch * rows;
  const SwizzleMasks m = MakeSwizzleMasks(width, height, depth);
  const auto* s = static_cast<const std::uint8_t*>(source);
  auto* t = static_cast<std::uint8_t*>(target);
  const std::uint64_t firstX = DepositBits(b.left, m.u);
  for (std::uint32_t z = b.front; z < b.back; ++z) {
    const std::uint64_t zBits = DepositBits(z, m.w);
    for (std::uint32_t y = b.top; y < b.bottom; ++y) {
      std::uint8_t* row = t + (p.z + (z - b.front)) * slice + (p.y + (y - b.top)) * rowPitch +
                          std::uint64_t{p.x} * bytesPerPixel;
      CopyRowBytes(s, zBits | DepositBits(y, m.v), m.u, firstX, b.right - b.left, row,
                   bytesPerPixel);
    }
  }
}

void UnswizzleRect(const void* source, std::uint32_t width, std::uint32_t height, const RECT* rect,
                   void* target, std::uint32_t pitch, const POINT* point,
                   std::uint32_t bytesPerPixel) {
  SwizzleBox box{0, 0, 0, width, height, 1};
  if (rect) {
    // A negative value cast to unsigned would become huge; for the target point, no later check
    // would catch it.
    if (rect->left < 0 || rect->top < 0 || rect->right < 0 || rect->bottom < 0) return;
    box = {static_cast<std::uint32_t>(rect->left),  static_cast<std::uint32_t>(rect->top),    0,
           static_cast<std::uint32_t>(rect->right), static_cast<std::uint32_t>(rect->bottom), 1};
  }
  SwizzlePoint3 at{0, 0, 0};
  if (point) {
    if (point->x < 0 || point->y < 0) return;
    at = {static_cast<std::uint32_t>(point->x), static_cast<std::uint32_t>(point->y), 0};
  }
  UnswizzleBox(source, width, height, 1, &box, target, pitch, 0, &at, bytesPerPixel);
}
