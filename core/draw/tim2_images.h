// TIM2 pictures as registry textures: a palettised picture becomes one texture per palette
// (variant p of its texture id), placed at a block address and sized in blocks by the GS page
// and block rules, and described by a texture word. TIM2 files are outside input: every size
// and offset is checked against the file; a file that does not hold what it claims gives the
// texture word 0 and creates nothing, a palette outside its CLUT data gives no variant.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct Pool;

// GS pixel formats.
inline constexpr std::uint32_t kPsm32 = 0, kPsm24 = 1, kPsm16 = 2, kPsm8 = 19, kPsm4 = 20;
// Image types of a TIM2 picture header.
inline constexpr std::uint8_t kTim2Image16 = 1, kTim2Image24 = 2, kTim2Image32 = 3, kTim2Image4 = 4,
                              kTim2Image8 = 5;
// Low 6 bits of the CLUT type.
inline constexpr std::uint8_t kTim2Clut16 = 1, kTim2Clut32 = 3;
// Block addresses from here on mean "skip this part".
inline constexpr std::uint32_t kGsBlockLimit = 0x4000;

// The one picture of a TIM2 file, its fields read and its data located inside the file.
struct Tim2Picture {
  std::uint32_t totalSize;
  std::uint32_t clutSize;
  std::uint32_t imageSize;
  std::uint16_t headerSize;
  std::uint16_t clutColours;
  std::uint8_t pictureFormat;
  std::uint8_t mipmapCount;
  std::uint8_t clutType;
  std::uint8_t imageType;
  std::uint16_t width;
  std::uint16_t height;
  const std::uint8_t* image;  // imageSize bytes, holding at least the picture's pixels
  const std::uint8_t* clut;   // the CLUT data that lies inside the file
  std::uint64_t clutBytes;
};

// Reads a TIM2 file: true when its magic, version 4, alignment 0 and one picture are there and
// the picture's header, image type (1 to 5) and pixels lie inside the file.
bool ReadTim2Picture(const void* file, std::size_t size, Tim2Picture* out);

// GS pixel format of an image type (2, 1, 0, 20, 19 for types 1 to 5); 0xFF for others.
std::uint32_t Tim2PixelFormat(std::uint8_t imageType);
// Bytes of a width x height picture of the pixel format (4-bit pictures: rounded up).
std::uint64_t Tim2PixelBytes(std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height);

struct Tim2ClutInfo {
  std::uint32_t paletteCount;
  std::uint32_t quadwordsPerPalette;
  std::uint32_t entriesPerPalette;
  std::uint64_t word;  // the CLUT part of the texture word, 0 when the picture has none
};
Tim2ClutInfo DescribeTim2Clut(const Tim2Picture& picture);
// Low word: the picture's, with bits 20-25 from the CLUT part; high word: bits 0-4 from the
// picture's, bits 5-31 from the CLUT part.
std::uint64_t MergeTim2Tex0(std::uint64_t pictureWord, std::uint64_t clutWord);
// Rounds the size up to a covering rectangle of blocks (or whole pages) of the pixel format,
// writes it back and returns its size in blocks.
std::uint32_t GsImageBlockCount(std::uint32_t pixelFormat, std::uint32_t* width,
                                std::uint32_t* height);

// Uploads the picture part (variants under the id of block, x, y) and returns the picture word;
// *endBlock (when given) receives the next free block.
std::uint64_t UploadTim2Picture(const Tim2Picture& picture, std::uint32_t x, std::uint32_t y,
                                std::uint32_t width, std::uint32_t height, std::uint32_t block,
                                std::uint32_t* endBlock, std::uint32_t paletteCount,
                                std::uint32_t paletteQuadwords, bool dxt5);
// The general form: width or height 0 mean the picture's size. Blocks at or above 0x4000 skip
// their part. The texture word, or 0 when the file is not accepted.
std::uint64_t UploadTim2Image(const void* file, std::size_t size, std::uint32_t x, std::uint32_t y,
                              std::uint32_t width, std::uint32_t height, std::uint32_t imageBlock,
                              std::uint32_t clutBlock, std::uint32_t* endBlock,
                              std::uint32_t reserved, bool dxt5);
std::uint64_t LoadTim2Texture(const void* file, std::size_t size, std::uint32_t imageBlock,
                              std::uint32_t clutBlock, std::uint32_t* endBlock,
                              std::uint32_t reserved, bool dxt5);

// --- converters. Scratch rows are n pixels long; what lies beyond the picture stays zero.
// Bytes R, G, B, A -> A8R8G8B8 (alpha kept as stored).
void ConvertPixels32(const std::uint8_t* source, std::uint32_t* scratch, std::uint32_t width,
                     std::uint32_t height, std::uint32_t n);
// Bytes R, G, B -> opaque A8R8G8B8.
void ConvertPixels24(const std::uint8_t* source, std::uint32_t* scratch, std::uint32_t width,
                     std::uint32_t height, std::uint32_t n);
// GS A1B5G5R5 -> A1R5G5B5 (bits 0-4 and 10-14 trade places).
void ConvertPixels16(const std::uint8_t* source, std::uint16_t* scratch, std::uint32_t width,
                     std::uint32_t height, std::uint32_t n);
void CopyIndices8(const std::uint8_t* source, std::uint8_t* scratch, std::uint32_t width,
                  std::uint32_t height, std::uint32_t n);
// Two indices per byte, low nibble first, the picture's pixels one after another.
void ExpandIndices4(const std::uint8_t* source, std::uint8_t* scratch, std::uint32_t width,
                    std::uint32_t height, std::uint32_t n);
// Indices through a palette of 32-bit entries (bytes R, G, B, A; alpha 0x80 is opaque) into
// locked rows. 8-bit indices have bits 3 and 4 exchanged (the CLUT's storage order).
void ExpandPalette(std::uint8_t* locked, std::int64_t pitch, std::uint32_t rows,
                   const std::uint8_t* palette, std::uint32_t pixelFormat,
                   const std::uint8_t* indices, std::uint32_t n, std::uint32_t width);
void CopyRowsToTexture(std::uint8_t* locked, std::int64_t pitch, std::uint32_t rows,
                       const std::uint32_t* scratch, std::uint32_t n, std::uint32_t width);
// A1R5G5B5 scratch rows into A8R8G8B8 locked rows (alpha bit -> 0xFF).
void CopyRows16ToTexture(std::uint8_t* locked, std::int64_t pitch, std::uint32_t rows,
                         const std::uint16_t* scratch, std::uint32_t n, std::uint32_t width);
// Widens 16-bit GS colours (A1B5G5R5) to 32-bit entries R, G, B, A with alpha 0x80 for bit 15.
void WidenClut16(const std::uint8_t* source, std::uint32_t entries, std::uint8_t* out);

// A managed A8R8G8B8 texture of the picture (compressed to DXT5 when asked) into *out, or
// null. `palette` holds paletteBytes of 32-bit entries for the indexed formats.
void CreatePictureTexture(IDirect3DDevice9* device, Pool* scratch, const std::uint8_t* pixels,
                          std::uint32_t width, std::uint32_t height, std::uint32_t pixelFormat,
                          const std::uint8_t* palette, std::size_t paletteBytes, bool dxt5,
                          IDirect3DTexture9** out);
// CreatePictureTexture of a TIM2 picture with its palette (CLUT type 1 palettes widened).
void CreateTim2PictureTexture(IDirect3DDevice9* device, Pool* scratch, const Tim2Picture& picture,
                              IDirect3DTexture9** out, const std::uint8_t* palette,
                              std::size_t paletteBytes, bool dxt5);
// Makes a DXT5 copy of level 0 and releases the texture; the copy, or null.
IDirect3DTexture9* CompressTextureToDxt5(IDirect3DDevice9* device, IDirect3DTexture9* texture);
