// D3DX texture files: image information, textures from PNG, JPEG, BMP and TGA files in
// memory, surface-to-surface copies with format conversion (DXT5 included), PNG saving.
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx9core.h"

inline constexpr UINT D3DX_DEFAULT = static_cast<UINT>(-1);
inline constexpr UINT D3DX_DEFAULT_NONPOW2 = static_cast<UINT>(-2);
inline constexpr UINT D3DX_FROM_FILE = static_cast<UINT>(-3);
inline constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(-3);

inline constexpr DWORD D3DX_FILTER_NONE = 1;
inline constexpr DWORD D3DX_FILTER_POINT = 2;
inline constexpr DWORD D3DX_FILTER_LINEAR = 3;
inline constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
inline constexpr DWORD D3DX_FILTER_BOX = 5;
inline constexpr DWORD D3DX_FILTER_DITHER = 0x80000;

inline constexpr HRESULT D3DXERR_INVALIDDATA = HR(0x88760B59);

enum D3DXIMAGE_FILEFORMAT : DWORD {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,
  D3DXIFF_DIB = 6,
  D3DXIFF_HDR = 7,
  D3DXIFF_PFM = 8
};

struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};
static_assert(sizeof(D3DXIMAGE_INFO) == 28);

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

// Corrupt, truncated or unknown data gives D3DXERR_INVALIDDATA.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);

// Width/height: D3DX_DEFAULT or 0 take the file's size rounded up to powers of two,
// D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE the file's size. Mip levels: D3DX_DEFAULT or 0 make
// a full chain, D3DX_FROM_FILE one level. Format: D3DFMT_UNKNOWN or D3DFMT_FROM_FILE take the
// file's. A non-zero colour key turns matching opaque pixels into transparent black.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture);

// Copies (and converts, and scales) a rectangle of one surface into another. Formats:
// A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, DXT1 (read only), DXT5.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dst, const PALETTEENTRY* dstPalette,
                                   const RECT* dstRect, IDirect3DSurface9* src,
                                   const PALETTEENTRY* srcPalette, const RECT* srcRect,
                                   DWORD filter, D3DCOLOR colorKey);

// Level 0 of the texture as a file; only D3DXIFF_PNG is written.
HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** out, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette);
