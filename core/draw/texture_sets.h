// Texture sets: the textures of scene resources, stage objects, effects and the briefing map,
// kept as group entries (one per image of a group file, one frame per palette) and slots (one
// per group file added). Group files are outside input: every count, offset and size is
// checked against the file, and an image that does not lie inside it fails its entry.
//
// Group file (little-endian): u32 image count N at 12, then N u32 offsets of image headers
// from the start of the file. Image header: u16 width, u16 height, u32 kept, u8 kept, u8 bits
// per pixel (8 indexed, 32 true colour), u8 index of the first palette offset, u8 palette
// count P (0 = true colour), then u32 offsets from the start of the file: entry 0 the
// swizzled texels, entry (first + p) the 256 A8R8G8B8 entries of palette p.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct Pool;

struct TextureSetGroupEntry {
  const std::uint8_t* image;  // the image header inside its group file
  std::uint16_t width;
  std::uint16_t height;
  std::uint32_t word4;  // header bytes 4-7
  std::uint8_t byte8;
  std::uint8_t bitsPerPixel;
  std::uint8_t firstPaletteIndex;
  std::uint8_t paletteCount;
  IDirect3DTexture9** frames;  // paletteCount textures, or 1 for true colour
  std::uint32_t currentFrame;
};

struct TextureSetSlot {
  std::uint16_t first;  // first group entry
  std::uint16_t count;  // group entries of the file
};
static_assert(sizeof(TextureSetSlot) == 4);

struct TextureSet {
  TextureSetGroupEntry* entries;
  TextureSetSlot* slots;  // behind the entries, in the same block
  std::uint16_t entryCapacity;
  std::uint16_t slotCapacity;
  std::uint16_t entriesUsed;
  std::uint16_t slotsUsed;
  std::int16_t boundGroup;  // -1: none
  std::int16_t boundFrame;  // -1: none
};

// The texture set bound last; a switch to another set forgets that set's bound cell.
extern TextureSet* g_LastTextureSet;

// Zeroes the set and takes one zero-filled block for `groups` entries and `slots` slots from
// the pool. 1, or 0 (the set left zeroed) when the pool has no room.
int CreateTextureSet(Pool* pool, TextureSet* set, std::uint32_t groups, std::uint32_t slots);
// Adds the images of a group file as one slot. 0 when the slots are full or the file's table
// does not fit; 0 when the entries run out or an entry fails (the entries made so far stay,
// the slot is not counted); else 1. Mip: textures get a full chain; DXT5: indexed images are
// compressed.
int AddTextureSetGroup(Pool* pool, TextureSet* set, const void* file, std::size_t size, bool mip,
                       bool dxt5);
// Fills the entry from the image header at `offset` in the file. 1, or 0 (the entry left
// empty) when the image does not lie inside the file or a texture cannot be made.
int CreateTextureSetEntry(const void* file, std::size_t size, std::uint32_t offset,
                          TextureSetGroupEntry* entry, Pool* pool, bool mip, bool dxt5);
void DestroyTextureSetEntry(TextureSetGroupEntry* entry);
// Forgets the binding, destroys every entry, gives the block back and zeroes the set.
void DestroyTextureSet(Pool* pool, TextureSet* set);
// Bound cell none, the set becomes the last set, texture stage 0 unbound.
void ResetTextureSetBinding(TextureSet* set);
// Destroys the entries from n on and cuts the slots to match; n at or past the entries in use
// destroys nothing. `pool` is not used.
void TruncateTextureSet(Pool* pool, TextureSet* set, std::uint32_t n);
