// Pixel conversion between surface formats and 32-bit ARGB, and the DXT block codecs.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d9/resources.h"

namespace platform::d3dx {

// Whether the format can be read / written by the converters.
bool CanReadFormat(D3DFORMAT format);
bool CanWriteFormat(D3DFORMAT format);

// Reads rect r of the memory as ARGB, row by row (r must lie inside the surface).
void ReadPixels(const d3d9::SurfaceMemory& m, const RECT& r, std::vector<std::uint32_t>* argb);
// Writes ARGB pixels (r's width x height) into rect r. Block formats need a rect starting on
// a block boundary; edge blocks are padded with the nearest pixels.
void WritePixels(d3d9::SurfaceMemory& m, const RECT& r, const std::vector<std::uint32_t>& argb);

void CompressDxt5Block(const std::uint32_t pixels[16], std::uint8_t out[16]);
void DecompressDxt5Block(const std::uint8_t in[16], std::uint32_t pixels[16]);
void DecompressDxt1Block(const std::uint8_t in[8], std::uint32_t pixels[16]);
void DecompressDxt3Block(const std::uint8_t in[16], std::uint32_t pixels[16]);

// Scales an ARGB image; point sampling for D3DX_FILTER_NONE/POINT, else bilinear.
std::vector<std::uint32_t> Resample(const std::vector<std::uint32_t>& src, UINT sw, UINT sh,
                                    UINT dw, UINT dh, DWORD filter);
// Halves an image with a 2x2 box (one dimension stays at 1 when it already is).
std::vector<std::uint32_t> HalveBox(const std::vector<std::uint32_t>& src, UINT w, UINT h);

}  // namespace platform::d3dx
