// Textures from image files in memory (PNG, JPEG, BMP, TGA, DDS: the UI's pictures, usually
// members of packs), made reachable from display packets as GsTexture records registered for
// upload under a block id, or as one registry slot holding several textures as variants.
// Every texture is managed A8R8G8B8 with one level and the image's own size.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx9tex.h"

struct GsTexture;

// Creates the texture on the global device into *out (null on failure) and copies the image
// information when `info` is given; the creation's result.
HRESULT CreateTextureFromFileData(const void* data, std::size_t size, IDirect3DTexture9** out,
                                  D3DXIMAGE_INFO* info);
// One texture as a record at `block`, registered for upload (a file that cannot be read is
// registered without a texture and draws untextured). The record's texture word.
std::uint64_t LoadGsTextureFromFileData(const void* data, std::size_t size, GsTexture* record,
                                        std::uint32_t block);
// n consecutive members from `first` as consecutive records, each at the page after the
// previous one's end. The block after the last; n <= 0 does nothing and returns n.
std::int32_t LoadPackGsTextures(const void* pack, std::size_t packBytes, std::uint32_t first,
                                std::int32_t n, GsTexture* records, std::uint32_t firstBlock);
// n consecutive members as the n variants of one registry slot under `block`; the texture word
// block | 1 << 34 (n <= 0 registers nothing).
std::uint64_t LoadPackTextureArray(const void* pack, std::size_t packBytes, std::uint32_t first,
                                   std::int32_t n, std::uint32_t block);
