// Builders of display-packet blocks: the block header, GIF tags, the state packet (blend,
// alpha test, filter), sprites, gouraud quads, gradient and flat rectangles, the image-upload
// packet, and the 2D scissor. They write into memory the caller supplies (kept per frame
// parity where rebuilt each frame) and never allocate; the caller appends the block with
// AppendRefPacket. Positions are back-buffer pixels; where a scale flag is given, or always
// for gradient and flat rectangles, design coordinates are multiplied by the application's
// 2D scale and truncated, each corner on its own.
#pragma once
#include <cstdint>

struct PacketList;

// Blend indices of the state packet and their ALPHA register values.
inline constexpr std::uint32_t kBlendNone = 0, kBlendAdditive = 1, kBlendAlpha = 2,
                               kBlendSubtractive = 3;

inline constexpr std::uint32_t kStatePacketBytes = 64;
inline constexpr std::uint32_t kSpritePrimitiveBytes = 64;
inline constexpr std::uint32_t kQuadPrimitiveBytes = 128;
inline constexpr std::uint32_t kGradientRectBytes = 160;
inline constexpr std::uint32_t kFlatRectBytes = 112;
inline constexpr std::uint32_t kUploadPacketBytes = 112;
// A textured sprite or quad packet is the state packet and a GIF tag, then the primitive; the
// primitive's RGBA colour bytes (red first) sit 24 bytes in, and a quad repeats them for each
// corner, 24 bytes apart.
inline constexpr std::uint32_t kPrimitiveHeaderBytes = kStatePacketBytes + 16;
inline constexpr std::uint32_t kPacketColourAt = kPrimitiveHeaderBytes + 24;
inline constexpr std::uint32_t kPacketAlphaAt = kPacketColourAt + 3;
inline constexpr std::uint32_t kQuadCornerBytes = 24;

struct TexCoord {
  float u, v;
};

void* BuildVifDirectHeader(void* out, std::uint32_t quadwords, bool flush);
void* PackGsTextureRegister(void* out, std::uint32_t nloop, std::uint32_t eop, std::uint32_t pre,
                            std::uint32_t prim, std::uint32_t flg, std::uint32_t nreg,
                            std::uint32_t regsLow, std::uint32_t regsHigh);
void* WriteGsRegisterPair(void* out, std::uint32_t address, std::uint32_t addressHigh,
                          std::uint32_t valueLow, std::uint32_t valueHigh);
void AppendPacketKind8(PacketList* list, const void* block);
// Returns the image's quadword count.
std::uint32_t BuildTextureUploadPacket(void* out, std::uint32_t blockAddress,
                                       std::uint32_t bufferWidth, std::uint32_t pixelFormat,
                                       std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                       std::uint32_t height);
std::uint32_t TextureImageQuadwords(std::uint32_t pixelFormat, std::uint32_t width,
                                    std::uint32_t height);
std::uint32_t CeilLog2Capped(std::uint32_t n);
std::uint32_t GetBufferWidthUnits(std::uint32_t pixelFormat, std::uint32_t width);
std::uint64_t GetTextureWord(std::uint32_t blendIndex);

void* BuildTextureStatePacket(void* out, std::uint32_t blendIndex, std::uint32_t filter);

void InitSpritePrimitive(void* out, std::uint32_t textureLow, std::uint32_t textureHigh);
void* BuildSpriteGifTag(void* out, std::uint32_t n);
void* BuildSpriteStateHeader(void* out, std::uint32_t textureLow, std::uint32_t textureHigh,
                             std::uint32_t blendIndex, std::uint32_t filter);
TexCoord SetSpriteRect(void* sprite, std::int32_t x, std::int32_t y, std::uint32_t depth,
                       std::int32_t width, std::int32_t height, std::int32_t u, std::int32_t v,
                       std::int32_t texelWidth, std::int32_t texelHeight, std::int32_t textureWidth,
                       std::int32_t textureHeight, bool scale, bool halfTexel);
TexCoord InitSpriteRect(void* sprite, std::uint32_t textureLow, std::uint32_t textureHigh,
                        std::int32_t x, std::int32_t y, std::uint32_t depth, std::int32_t width,
                        std::int32_t height, std::int32_t u, std::int32_t v,
                        std::int32_t texelWidth, std::int32_t texelHeight,
                        std::int32_t textureWidth, std::int32_t textureHeight, bool scale);
TexCoord BuildTexturedSpritePacket(void* out, std::uint32_t textureLow, std::uint32_t textureHigh,
                                   std::int32_t x, std::int32_t y, std::uint32_t depth,
                                   std::int32_t width, std::int32_t height, std::int32_t u,
                                   std::int32_t v, std::int32_t texelWidth,
                                   std::int32_t texelHeight, std::uint32_t blendIndex,
                                   std::uint32_t filter, std::int32_t textureWidth,
                                   std::int32_t textureHeight, bool scale, bool halfTexel);

void InitQuadPrimitive(void* out, std::uint32_t textureLow, std::uint32_t textureHigh);
void* BuildQuadGifTag(void* out, std::uint32_t n);
void* BuildQuadStateHeader(void* out, std::uint32_t textureLow, std::uint32_t textureHigh,
                           std::uint32_t blendIndex, std::uint32_t filter);
TexCoord SetQuadRect(void* quad, std::int32_t x, std::int32_t y, std::uint32_t depth,
                     std::int32_t width, std::int32_t height, std::int32_t u, std::int32_t v,
                     std::int32_t texelWidth, std::int32_t texelHeight, std::int32_t textureWidth,
                     std::int32_t textureHeight, bool scale);
TexCoord InitQuadRect(void* quad, std::uint32_t textureLow, std::uint32_t textureHigh,
                      std::int32_t x, std::int32_t y, std::uint32_t depth, std::int32_t width,
                      std::int32_t height, std::int32_t u, std::int32_t v, std::int32_t texelWidth,
                      std::int32_t texelHeight, std::int32_t textureWidth,
                      std::int32_t textureHeight, bool scale);
TexCoord BuildTexturedQuadPacket(void* out, std::uint32_t textureLow, std::uint32_t textureHigh,
                                 std::int32_t x, std::int32_t y, std::uint32_t depth,
                                 std::int32_t width, std::int32_t height, std::int32_t u,
                                 std::int32_t v, std::int32_t texelWidth, std::int32_t texelHeight,
                                 std::uint32_t blendIndex, std::uint32_t filter,
                                 std::int32_t textureWidth, std::int32_t textureHeight, bool scale);

void BuildGradientQuadHeader(void* out, std::uint32_t blendIndex);
void SetGradientQuadRect(void* primitive, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::int32_t width, std::int32_t height);
void BuildGradientRectPacket(void* out, std::int32_t x, std::int32_t y, std::uint32_t depth,
                             std::int32_t width, std::int32_t height, std::uint32_t blendIndex);

void BuildFlatRectHeader(void* out, std::uint32_t blendIndex);
void SetFlatRectPosition(void* primitive, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::int32_t width, std::int32_t height);
void BuildFlatRectPacket(void* out, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::int32_t width, std::int32_t height, std::uint32_t blendIndex);

// Inclusive back-buffer corners.
void SetScissorRect(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1);
// The scissor back to the 640-wide design screen's view of `viewHeight` (448, or 224 in split
// screen) below the top margin.
void ResetScissorToScreen(std::int32_t viewHeight);
