/*
 * Decodes image files held in memory into managed textures and hands them to the texture registry.
 * Of the two pack loaders, one makes a record with its own block for each member, the other
 * gathers the members into a single array under one block. The registry takes ownership of the
 * arrays passed to it, so nothing is released here.
 */
#include "core/draw/texture_files.h"

#include <limits>

#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/texture_registry.h"
#include "core/media_files.h"

HRESULT CreateTextureFromFileData(const void* data, std::size_t size, IDirect3DTexture9** out,
                                  D3DXIMAGE_INFO* info) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // D3DX takes the size as a UINT; a larger one would be cut by the casts below.
  if (!data || size == 0 || size > std::numeric_limits<UINT>::max()) return D3DERR_INVALIDCALL;
  D3DXIMAGE_INFO own{};
  // The size is read first and passed on, because D3DX_DEFAULT would round it up to powers of two:
  // 5 x 3 would become 8 x 4.
  HRESULT hr = D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &own);
  if (FAILED(hr)) return hr;
  hr = D3DXCreateTextureFromFileInMemoryEx(
      g_Device, data, static_cast<UINT>(size), own.Width, own.Height, 1, 0, D3DFMT_A8R8G8B8,
      D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0, nullptr, nullptr, out);
  if (info) *info = own;
  return hr;
}

std::uint64_t LoadGsTextureFromFileData(const void* data, std::size_t size, GsTexture* record,
                                        std::uint32_t block) {
  TextureArray textures = NewTextureArray(1);
  D3DXIMAGE_INFO info{};
  // If the array cannot be allocated, the registry gets null and leaves the record's marker
  // unregistered.
  if (textures) CreateTextureFromFileData(data, size, &textures[0], &info);
  InitGsTexture(record, data, block);
  // Still 0 when the image header could not be read.
  record->imageWidth = info.Width;
  g_TextureRegistry.RegisterGsTexture(record, textures, 1, block);
  return GetGsTextureTex0(record, 0);
}

std::int32_t LoadPackGsTextures(const void* pack, std::size_t packBytes, std::uint32_t first,
                                std::int32_t n, GsTexture* records, std::uint32_t firstBlock) {
  if (n <= 0) return n;
  std::uint32_t block = firstBlock;
  PackMemberWalk walk(pack, packBytes);
  for (std::int32_t i = 0; i < n; ++i) {
    std::size_t size = 0;
    const void* data = walk.Member(first + static_cast<std::uint32_t>(i), &size);
    LoadGsTextureFromFileData(data, size, &records[i], block);
    // The next record starts where this one ends, also when the member held no readable image.
    block = GetGsTextureEndBlock(&records[i], true);
  }
  return static_cast<std::int32_t>(block);
}

std::uint64_t LoadPackTextureArray(const void* pack, std::size_t packBytes, std::uint32_t first,
                                   std::int32_t n, std::uint32_t block) {
  if (n > 0) {
    const auto count = static_cast<std::uint32_t>(n);
    if (TextureArray textures = NewTextureArray(count)) {
      PackMemberWalk walk(pack, packBytes);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t size = 0;
        const void* data = walk.Member(first + i, &size);
        CreateTextureFromFileData(data, size, &textures[i], nullptr);
      }
      g_TextureRegistry.RegisterTextures(textures, count, block);
    }
  }
  return MakeTextureWord(block, kTex0HighAlphaBit);
}
