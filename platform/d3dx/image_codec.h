// Image files (PNG, JPEG, BMP, TGA, DDS) to and from 32-bit ARGB pixels. Every reader treats its
// input as untrusted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3dx/d3dx9tex.h"

namespace platform::d3dx {

// Larger images are refused as corrupt rather than allocated.
inline constexpr UINT kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 64ull << 20;

struct Image {
  UINT width = 0;
  UINT height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;  // the file's own pixel format
  D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
  UINT mipLevels = 1;                // levels stored in the file (DDS)
  std::vector<std::uint32_t> argb;   // rows top to bottom; empty after a header-only read
  std::vector<std::uint8_t> blocks;  // DXT files: level 0 exactly as stored
};

// False for unknown, corrupt or truncated files.
bool DecodeImage(const std::uint8_t* data, std::size_t size, bool headerOnly, Image* out);
// `fast` trades size for time: no row filters and light compression.
bool EncodePng(const std::vector<std::uint32_t>& argb, UINT width, UINT height,
               std::vector<std::uint8_t>* out, bool fast = false);

}  // namespace platform::d3dx
