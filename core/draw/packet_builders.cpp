/*
 * Writes prebuilt GIF packets for 2D drawing and texture uploads into memory the caller supplies.
 * A drawn packet is a state part of register writes, then a REGLIST tag, then the primitive's
 * values in the order of that tag's descriptors. Header functions write the parts that stay fixed,
 * and the Set functions fill in position and texture coordinates afterwards, so a primitive can be
 * moved without rebuilding its header. The header must come first, because it clears the
 * primitive. Nothing here checks the size of the output, so the caller must leave room for the
 * whole packet.
 */
#include "core/draw/packet_builders.h"

#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/packet_lists.h"
#include "core/draw/render_state_helpers.h"

namespace {

// The bits of 1.0f, which go into the Q half of the colour value.
constexpr std::uint32_t kFloatOne = 0x3F800000;
// On the GS 0x80 in a channel stands for 1.0, so this colour leaves a modulated texture unchanged.
constexpr std::uint32_t kNeutralColour = 0x80808080;

// GIF register addresses written through A+D.
constexpr std::uint32_t kRegTex1 = 0x14, kRegAlpha = 0x42, kRegTest = 0x47, kRegBitBltBuf = 0x50,
                        kRegTrxPos = 0x51, kRegTrxReg = 0x52, kRegTrxDir = 0x53;
// Alpha test on, alpha greater than 0.
constexpr std::uint32_t kAlphaTestGreaterZero = 0x5000D;

// Primitive words: textured sprite, textured gouraud quad, untextured sprite and quad.
constexpr std::uint32_t kPrimSprite = 0x156, kPrimQuad = 0x15C, kPrimFlatSprite = 0x146,
                        kPrimFlatQuad = 0x14C;

std::uint8_t* Bytes(void* p) { return static_cast<std::uint8_t*>(p); }

void Put64(std::uint8_t* p, std::uint32_t low, std::uint32_t high) {
  WriteLe32(p, low);
  WriteLe32(p + 4, high);
}
void PutQuad(std::uint8_t* p, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2,
             std::uint32_t w3) {
  WriteLe32(p, w0);
  WriteLe32(p + 4, w1);
  WriteLe32(p + 8, w2);
  WriteLe32(p + 12, w3);
}
void PutUv(std::uint8_t* p, TexCoord uv) {
  WriteLeF32(p, uv.u);
  WriteLeF32(p + 4, uv.v);
}

// The cast cuts toward zero: 3 at a scale of 1.5 gives 4, and -3 gives -4.
std::int32_t Scaled(std::int32_t value, float scale) {
  return static_cast<std::int32_t>(static_cast<float>(value) * scale);
}

// XYZ2: X and Y as signed 16-bit pixels in the low word, the depth in the high word.
void PutXyz(std::uint8_t* p, std::int32_t x, std::int32_t y, std::uint32_t depth) {
  // X is masked so that a negative value's sign bits do not spill into Y: x = -1, y = 2 gives
  // 0x0002FFFF.
  Put64(p, (static_cast<std::uint32_t>(x) & 0xFFFF) | static_cast<std::uint32_t>(y) << 16, depth);
}

struct Corners {
  std::int32_t x0, y0, x1, y1;
};

// The far edge is scaled as a whole instead of scaling the width, so neighbours meet without a
// gap. At a scale of 1.5, x = 1 with width 1 ends at 3, and a neighbour at x = 2 starts at 3. The
// published view is read only when scale is true.
Corners CornersOf(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  bool scale) {
  if (!scale) return {x, y, x + width, y + height};
  const AppView& view = CurrentAppView();
  const float sx = view.scale2dX, sy = view.scale2dY;
  return {Scaled(x, sx), Scaled(y, sy), Scaled(x + width, sx), Scaled(y + height, sy)};
}

// Region clamp in both directions over the texel rectangle; the executor does not read it.
void PutRegionClamp(std::uint8_t* p, std::int32_t u, std::int32_t v, std::int32_t texelWidth,
                    std::int32_t texelHeight) {
  auto field = [](std::int32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(value)) & 0x3FF;
  };
  // The 10 selects region clamp for both U and V. The limits are inclusive, hence the -1: u = 0
  // with 8 texels gives 0 to 7. The word is put together in 64 bits because the lower V limit, at
  // bits 24 to 33, straddles the two halves.
  const std::uint64_t clamp = 10 | field(u) << 4 | field(u + texelWidth - 1) << 14 |
                              field(v) << 24 | field(v + texelHeight - 1) << 34;
  Put64(p, static_cast<std::uint32_t>(clamp), static_cast<std::uint32_t>(clamp >> 32));
}

struct TexRect {
  TexCoord first, far;
};

// Coordinates are fractions of the texture size; a size whose low 16 bits are zero is replaced by
// the texel rectangle's own size, so one of the two must be nonzero. With halfTexel both ends move
// half a texel inward: 8 texels from 0 in a texture 8 wide give 0.5 / 8 = 0.0625 to 7.5 / 8 =
// 0.9375. Inputs are cut to unsigned 16 bits, so -1 counts as 65535.
TexRect TexCoordsOf(std::int32_t u, std::int32_t v, std::int32_t texelWidth,
                    std::int32_t texelHeight, std::int32_t textureWidth, std::int32_t textureHeight,
                    bool halfTexel) {
  const auto u16 = [](std::int32_t value) {
    return static_cast<float>(static_cast<std::uint16_t>(value));
  };
  const float w = static_cast<std::uint16_t>(textureWidth) ? u16(textureWidth) : u16(texelWidth);
  const float h = static_cast<std::uint16_t>(textureHeight) ? u16(textureHeight) : u16(texelHeight);
  const float half = halfTexel ? 0.5f : 0.0f;
  return {{(u16(u) + half) / w, (u16(v) + half) / h},
          {(u16(u) + u16(texelWidth) - half) / w, (u16(v) + u16(texelHeight) - half) / h}};
}

void PutNeutralColour(std::uint8_t* p) { Put64(p, kNeutralColour, kFloatOne); }

}  // namespace

// Places FLUSHA, or a NOP without flush, in the first word and DIRECTHL in the fourth, so the data
// start on a quadword boundary. The count leaves out this header and must fit 16 bits, since it is
// ORed in unmasked and a larger one would alter the command byte.
void* BuildVifDirectHeader(void* out, std::uint32_t quadwords, bool flush) {
  PutQuad(Bytes(out), flush ? 0x13000000 : 0, 0, 0, 0x51000000 | quadwords);
  return Bytes(out) + 16;
}

// Writes a GIF tag, whatever the name suggests. Fields are masked to their widths, so an nreg of
// 16 becomes 0, which is how the tag encodes sixteen registers. The register list holds one
// descriptor per nibble, lowest first.
void* PackGsTextureRegister(void* out, std::uint32_t nloop, std::uint32_t eop, std::uint32_t pre,
                            std::uint32_t prim, std::uint32_t flg, std::uint32_t nreg,
                            std::uint32_t regsLow, std::uint32_t regsHigh) {
  const std::uint32_t w0 = (nloop & 0x7FFF) | (eop & 1) << 15;
  const std::uint32_t w1 =
      (pre & 1) << 14 | (prim & 0x7FF) << 15 | (flg & 3) << 26 | (nreg & 0xF) << 28;
  PutQuad(Bytes(out), w0, w1, regsLow, regsHigh);
  return Bytes(out) + 16;
}

// One A+D quadword: the value goes in the low half and the register address in the high half, the
// reverse of the argument order.
void* WriteGsRegisterPair(void* out, std::uint32_t address, std::uint32_t addressHigh,
                          std::uint32_t valueLow, std::uint32_t valueHigh) {
  PutQuad(Bytes(out), valueLow, valueHigh, address, addressHigh);
  return Bytes(out) + 16;
}

void AppendPacketKind8(PacketList* list, const void* block) { AppendRefPacket(list, block, 8); }

// Texels times bits per texel over 128, rounded down. A 16 x 16 image takes 256 / 4 = 64 quadwords
// at 32 bits and 256 * 3 / 16 = 48 at 24 bits. Formats not listed give 0.
std::uint32_t TextureImageQuadwords(std::uint32_t pixelFormat, std::uint32_t width,
                                    std::uint32_t height) {
  const std::uint64_t texels = std::uint64_t{width} * height;
  switch (pixelFormat) {
    case 0:
    case 48:
      return static_cast<std::uint32_t>(texels / 4);
    case 1:
    case 49:
      return static_cast<std::uint32_t>(texels * 3 / 16);
    case 2:
    case 10:
    case 50:
    case 58:
      return static_cast<std::uint32_t>(texels / 8);
    case 19:
    case 27:
      return static_cast<std::uint32_t>(texels / 16);
    case 20:
    case 36:
    case 44:
      return static_cast<std::uint32_t>(texels / 32);
    default:
      return 0;
  }
}

// Writes the header, the register writes and the IMAGE tag, 112 bytes in all, but not the texels;
// the returned count tells how much image data the tag expects.
std::uint32_t BuildTextureUploadPacket(void* out, std::uint32_t blockAddress,
                                       std::uint32_t bufferWidth, std::uint32_t pixelFormat,
                                       std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                       std::uint32_t height) {
  const std::uint32_t quadwords = TextureImageQuadwords(pixelFormat, width, height);
  std::uint8_t* p = Bytes(out);
  BuildVifDirectHeader(p, quadwords + 7, true);
  // The end-of-packet flag is left clear here and set on the IMAGE tag, so registers and image
  // form one GIF packet.
  PackGsTextureRegister(p + 16, 4, 0, 0, 0, 0, 1, 0xE, 0);
  // The destination fields lie in the high word; the source half stays zero because the data come
  // from the host.
  WriteGsRegisterPair(p + 32, kRegBitBltBuf, 0, 0,
                      blockAddress | bufferWidth << 16 | pixelFormat << 24);
  WriteGsRegisterPair(p + 48, kRegTrxPos, 0, 0, x | y << 16);
  WriteGsRegisterPair(p + 64, kRegTrxReg, 0, width, height);
  // Must be the last of the four: writing TRXDIR starts the transfer with the settings made before
  // it, and 0 means host to local memory.
  WriteGsRegisterPair(p + 80, kRegTrxDir, 0, 0, 0);
  // The count shares this word with the end-of-packet flag at bit 15, so it has to stay below
  // 0x8000.
  PutQuad(p + 96, quadwords | 0x8000, 0x08000000, 0, 0);
  return quadwords;
}

// The smallest i with 2^i >= n, held at 10: 0 and 1 give 0, 500 gives 9, 640 gives 10, and so does
// 2000.
std::uint32_t CeilLog2Capped(std::uint32_t n) {
  std::uint32_t i = 0;
  while (i < 10 && (1u << i) < n) ++i;
  return i;
}

// Widths come out in units of 64 texels. The 8-bit and 4-bit formats have pages 128 texels wide,
// so their result is rounded up to an even number: 129 texels give 256 / 128 * 2 = 4. Formats not
// listed give 0.
std::uint32_t GetBufferWidthUnits(std::uint32_t pixelFormat, std::uint32_t width) {
  switch (pixelFormat) {
    case 0:
    case 1:
    case 2:
      return (width + 63) / 64;
    case 19:
    case 20:
      return (width + 127) / 128 * 2;
    default:
      return 0;
  }
}

// Yields the ALPHA register value, not a texture setting. Index 0 keeps the source colour, 1 adds
// source times alpha to the destination, 2 mixes the two by source alpha, and 3 subtracts source
// times alpha from the destination. Indices from 4 up act like 0.
std::uint64_t GetTextureWord(std::uint32_t blendIndex) {
  static constexpr std::uint32_t kAlphaLow[4] = {0x00, 0x48, 0x44, 0x42};
  const std::uint32_t low = blendIndex < 4 ? kAlphaLow[blendIndex] : 0;
  return std::uint64_t{0x80} << 32 | low;
}

// One PACKED tag with three loops of a single A+D register, so it must be followed by exactly the
// three pairs written here: 16 + 3 * 16 = 64 bytes.
void* BuildTextureStatePacket(void* out, std::uint32_t blendIndex, std::uint32_t filter) {
  std::uint8_t* p = Bytes(out);
  PutQuad(p, 0x8003, 0x10000000, 0xE, 0);
  const std::uint64_t alpha = GetTextureWord(blendIndex);
  WriteGsRegisterPair(p + 16, kRegAlpha, 0, static_cast<std::uint32_t>(alpha),
                      static_cast<std::uint32_t>(alpha >> 32));
  // Besides the alpha test, this word turns the depth test on with greater-or-equal: bits 16 to 18
  // hold 1 and 2.
  WriteGsRegisterPair(p + 32, kRegTest, 0, kAlphaTestGreaterZero, 0);
  // Expects 0 or 1. A 1 becomes 3 << 5 = 0x60, linear filtering for both enlarging and shrinking;
  // 0 is nearest for both.
  WriteGsRegisterPair(p + 48, kRegTex1, 0, (filter | filter * 2) << 5, 0);
  return p + kStatePacketBytes;
}

// Clearing first leaves the clamp, coordinate and position slots at zero until SetSpriteRect fills
// them.
void InitSpritePrimitive(void* out, std::uint32_t textureLow, std::uint32_t textureHigh) {
  std::uint8_t* p = Bytes(out);
  std::memset(p, 0, kSpritePrimitiveBytes);
  Put64(p, kPrimSprite, 0);
  Put64(p + 8, textureLow, textureHigh);
  PutNeutralColour(p + 24);
}

// Each of the n loops takes eight values, 64 bytes. Read from the low nibble, the descriptors are
// PRIM, TEX0, CLAMP, colour, then coordinates and position for two corners; the byte offsets in
// the sprite functions follow this order. n must stay below 0x8000.
void* BuildSpriteGifTag(void* out, std::uint32_t n) {
  PutQuad(Bytes(out), n | 0x8000, 0x84000000, 0x53531860, 0);
  return Bytes(out) + 16;
}

void* BuildSpriteStateHeader(void* out, std::uint32_t textureLow, std::uint32_t textureHigh,
                             std::uint32_t blendIndex, std::uint32_t filter) {
  std::uint8_t* p = Bytes(BuildTextureStatePacket(out, blendIndex, filter));
  p = Bytes(BuildSpriteGifTag(p, 1));
  InitSpritePrimitive(p, textureLow, textureHigh);
  return p + kSpritePrimitiveBytes;
}

// Leaves PRIM, TEX0 and the colour as they are, so it can be called again to move a sprite already
// set up. Returns the far corner's texture coordinates.
TexCoord SetSpriteRect(void* sprite, std::int32_t x, std::int32_t y, std::uint32_t depth,
                       std::int32_t width, std::int32_t height, std::int32_t u, std::int32_t v,
                       std::int32_t texelWidth, std::int32_t texelHeight, std::int32_t textureWidth,
                       std::int32_t textureHeight, bool scale, bool halfTexel) {
  std::uint8_t* p = Bytes(sprite);
  const Corners c = CornersOf(x, y, width, height, scale);
  const TexRect t =
      TexCoordsOf(u, v, texelWidth, texelHeight, textureWidth, textureHeight, halfTexel);
  PutRegionClamp(p + 16, u, v, texelWidth, texelHeight);
  PutUv(p + 32, t.first);
  PutXyz(p + 40, c.x0, c.y0, depth);
  PutUv(p + 48, t.far);
  PutXyz(p + 56, c.x1, c.y1, depth);
  return t.far;
}

// Writes the primitive alone, without state or tag, as fits one loop under a tag from
// BuildSpriteGifTag. The half-texel inset is always on here.
TexCoord InitSpriteRect(void* sprite, std::uint32_t textureLow, std::uint32_t textureHigh,
                        std::int32_t x, std::int32_t y, std::uint32_t depth, std::int32_t width,
                        std::int32_t height, std::int32_t u, std::int32_t v,
                        std::int32_t texelWidth, std::int32_t texelHeight,
                        std::int32_t textureWidth, std::int32_t textureHeight, bool scale) {
  InitSpritePrimitive(sprite, textureLow, textureHigh);
  return SetSpriteRect(sprite, x, y, depth, width, height, u, v, texelWidth, texelHeight,
                       textureWidth, textureHeight, scale, true);
}

TexCoord BuildTexturedSpritePacket(void* out, std::uint32_t textureLow, std::uint32_t textureHigh,
                                   std::int32_t x, std::int32_t y, std::uint32_t depth,
                                   std::int32_t width, std::int32_t height, std::int32_t u,
                                   std::int32_t v, std::int32_t texelWidth,
                                   std::int32_t texelHeight, std::uint32_t blendIndex,
                                   std::uint32_t filter, std::int32_t textureWidth,
                                   std::int32_t textureHeight, bool scale, bool halfTexel) {
  BuildSpriteStateHeader(out, textureLow, textureHigh, blendIndex, filter);
  return SetSpriteRect(Bytes(out) + kPrimitiveHeaderBytes, x, y, depth, width, height, u, v,
                       texelWidth, texelHeight, textureWidth, textureHeight, scale, halfTexel);
}

// Values are 8 bytes and a corner takes three of them, so colours stand at 24, 48, 72 and 96. The
// sixteenth value, at 120, stays zero.
void InitQuadPrimitive(void* out, std::uint32_t textureLow, std::uint32_t textureHigh) {
  std::uint8_t* p = Bytes(out);
  std::memset(p, 0, kQuadPrimitiveBytes);
  Put64(p, kPrimQuad, 0);
  Put64(p + 8, textureLow, textureHigh);
  for (int corner = 0; corner < 4; ++corner) PutNeutralColour(p + 24 + 24 * corner);
}

// Sixteen descriptors, so nreg is written as 0. After PRIM, TEX0 and CLAMP come colour,
// coordinates and position for each of four corners; the last nibble, 0xF, is a NOP that fills the
// sixteenth place.
void* BuildQuadGifTag(void* out, std::uint32_t n) {
  PutQuad(Bytes(out), n | 0x8000, 0x04000000, 0x31531860, 0xF5315315);
  return Bytes(out) + 16;
}

void* BuildQuadStateHeader(void* out, std::uint32_t textureLow, std::uint32_t textureHigh,
                           std::uint32_t blendIndex, std::uint32_t filter) {
  std::uint8_t* p = Bytes(BuildTextureStatePacket(out, blendIndex, filter));
  p = Bytes(BuildQuadGifTag(p, 1));
  InitQuadPrimitive(p, textureLow, textureHigh);
  return p + kQuadPrimitiveBytes;
}

TexCoord SetQuadRect(void* quad, std::int32_t x, std::int32_t y, std::uint32_t depth,
                     std::int32_t width, std::int32_t height, std::int32_t u, std::int32_t v,
                     std::int32_t texelWidth, std::int32_t texelHeight, std::int32_t textureWidth,
                     std::int32_t textureHeight, bool scale) {
  std::uint8_t* p = Bytes(quad);
  const Corners c = CornersOf(x, y, width, height, scale);
  const TexRect t = TexCoordsOf(u, v, texelWidth, texelHeight, textureWidth, textureHeight, true);
  PutRegionClamp(p + 16, u, v, texelWidth, texelHeight);
  // The primitive is a triangle strip, so the corners must run top left, top right, bottom left,
  // bottom right; going round the edge would fold the two triangles over each other.
  const std::int32_t xs[4] = {c.x0, c.x1, c.x0, c.x1};
  const std::int32_t ys[4] = {c.y0, c.y0, c.y1, c.y1};
  const float us[4] = {t.first.u, t.far.u, t.first.u, t.far.u};
  const float vs[4] = {t.first.v, t.first.v, t.far.v, t.far.v};
  for (int corner = 0; corner < 4; ++corner) {
    PutUv(p + 32 + 24 * corner, {us[corner], vs[corner]});
    PutXyz(p + 40 + 24 * corner, xs[corner], ys[corner], depth);
  }
  return t.far;
}

TexCoord InitQuadRect(void* quad, std::uint32_t textureLow, std::uint32_t textureHigh,
                      std::int32_t x, std::int32_t y, std::uint32_t depth, std::int32_t width,
                      std::int32_t height, std::int32_t u, std::int32_t v, std::int32_t texelWidth,
                      std::int32_t texelHeight, std::int32_t textureWidth,
                      std::int32_t textureHeight, bool scale) {
  InitQuadPrimitive(quad, textureLow, textureHigh);
  return SetQuadRect(quad, x, y, depth, width, height, u, v, texelWidth, texelHeight, textureWidth,
                     textureHeight, scale);
}

TexCoord BuildTexturedQuadPacket(void* out, std::uint32_t textureLow, std::uint32_t textureHigh,
                                 std::int32_t x, std::int32_t y, std::uint32_t depth,
                                 std::int32_t width, std::int32_t height, std::int32_t u,
                                 std::int32_t v, std::int32_t texelWidth, std::int32_t texelHeight,
                                 std::uint32_t blendIndex, std::uint32_t filter,
                                 std::int32_t textureWidth, std::int32_t textureHeight,
                                 bool scale) {
  // The header has to precede the rectangle, since setting up the primitive zeroes the slots
  // SetQuadRect fills.
  BuildQuadStateHeader(out, textureLow, textureHigh, blendIndex, filter);
  return SetQuadRect(Bytes(out) + kPrimitiveHeaderBytes, x, y, depth, width, height, u, v,
                     texelWidth, texelHeight, textureWidth, textureHeight, scale);
}

// Ten values per loop: PRIM, four pairs of colour and position, and a NOP to pad. The corner
// colours start neutral at 8, 24, 40 and 56; writing different ones there makes the gradient.
void BuildGradientQuadHeader(void* out, std::uint32_t blendIndex) {
  std::uint8_t* p = Bytes(BuildTextureStatePacket(out, blendIndex, 0));
  PutQuad(p, 0x8001, 0xA4000000, 0x15151510, 0xF5);
  p += 16;
  std::memset(p, 0, 80);
  Put64(p, kPrimFlatQuad, 0);
  for (int corner = 0; corner < 4; ++corner) PutNeutralColour(p + 8 + 16 * corner);
}

// Touches positions only, so corner colours survive a move. It always scales, so it reads the
// published view.
void SetGradientQuadRect(void* primitive, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::int32_t width, std::int32_t height) {
  std::uint8_t* p = Bytes(primitive);
  const Corners c = CornersOf(x, y, width, height, true);
  PutXyz(p + 16, c.x0, c.y0, depth);
  PutXyz(p + 32, c.x1, c.y0, depth);
  PutXyz(p + 48, c.x0, c.y1, depth);
  PutXyz(p + 64, c.x1, c.y1, depth);
}

void BuildGradientRectPacket(void* out, std::int32_t x, std::int32_t y, std::uint32_t depth,
                             std::int32_t width, std::int32_t height, std::uint32_t blendIndex) {
  BuildGradientQuadHeader(out, blendIndex);
  // The primitive starts after 64 bytes of state and the 16-byte tag.
  SetGradientQuadRect(Bytes(out) + 80, x, y, depth, width, height);
}

// One colour serves the whole sprite, so four values are enough: PRIM, colour and two corners, 32
// bytes behind the tag.
void BuildFlatRectHeader(void* out, std::uint32_t blendIndex) {
  std::uint8_t* p = Bytes(BuildTextureStatePacket(out, blendIndex, 0));
  PutQuad(p, 0x8001, 0x44000000, 0x5510, 0);
  p += 16;
  std::memset(p, 0, 32);
  Put64(p, kPrimFlatSprite, 0);
  PutNeutralColour(p + 8);
}

void SetFlatRectPosition(void* primitive, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::int32_t width, std::int32_t height) {
  std::uint8_t* p = Bytes(primitive);
  const Corners c = CornersOf(x, y, width, height, true);
  PutXyz(p + 16, c.x0, c.y0, depth);
  PutXyz(p + 24, c.x1, c.y1, depth);
}

void BuildFlatRectPacket(void* out, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::int32_t width, std::int32_t height, std::uint32_t blendIndex) {
  BuildFlatRectHeader(out, blendIndex);
  SetFlatRectPosition(Bytes(out) + 80, x, y, depth, width, height);
}

// Takes both X limits before both Y limits, while the function it calls takes them corner by
// corner.
void SetScissorRect(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
  SetScissorRectInclusive(x0, y0, x1, y1);
}

// Both ends are inclusive: 0 to 639 covers 640 columns, and a viewHeight of 448 covers rows 16 to
// 463.
void ResetScissorToScreen(std::int32_t viewHeight) { SetScissorRect(0, 639, 16, viewHeight + 15); }
