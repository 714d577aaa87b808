// Memory layout of the surface formats the device keeps.
#pragma once
#include <cstddef>

#include "platform/d3d9/d3d9types.h"

namespace platform::d3d9 {

// Bytes per pixel of an uncompressed format; 0 for block-compressed and unknown formats.
UINT FormatBytesPerPixel(D3DFORMAT format);
// Bytes per 4x4 block of DXT formats; 0 otherwise.
UINT FormatBlockBytes(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
// A format the device can hold in memory (a pixel size or a block size).
bool IsStorableFormat(D3DFORMAT format);

// Row pitch of a level: bytes per pixel row, or per block row for DXT formats.
UINT RowPitch(D3DFORMAT format, UINT width);
// Pixel rows (or block rows) of a level.
UINT RowCount(D3DFORMAT format, UINT height);
std::size_t LevelSize(D3DFORMAT format, UINT width, UINT height);
// Number of levels of a full chain down to 1x1.
UINT FullMipCount(UINT width, UINT height);

}  // namespace platform::d3d9
