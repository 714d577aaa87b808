// Texture memory the GPU cannot take as it is, turned into 8-bit B,G,R,A pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9types.h"

namespace platform::d3d9_gl {

// Decodes a DXT1/DXT3/DXT5 level (`pitch` bytes per block row) into width x height B,G,R,A
// pixels, top row first. Empty for other formats.
std::vector<std::uint8_t> DecodeBlocks(D3DFORMAT format, const std::uint8_t* data, unsigned pitch,
                                       unsigned width, unsigned height);

// Expands one-byte and two-byte luminance/alpha formats (L8, A8, A8L8, A4L4) into B,G,R,A.
// Empty for other formats.
std::vector<std::uint8_t> ExpandLuminance(D3DFORMAT format, const std::uint8_t* data,
                                          unsigned pitch, unsigned width, unsigned height);

}  // namespace platform::d3d9_gl
