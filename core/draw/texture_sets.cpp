/*
 * Loads the images of group files into Direct3D textures and tracks them in two fixed-size tables
 * that share one pool block. A set has to be created before groups are added. AddTextureSetGroup
 * then walks a file's offset list and passes each image to CreateTextureSetEntry, which checks its
 * ranges against the file, unswizzles the texels and makes one frame per palette. Truncating and
 * destroying both drop the device binding first, then release frames. Entries keep a pointer into
 * the group file, so the file must stay in memory for as long as that pointer is read.
 */
#include "core/draw/texture_sets.h"

#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/swizzled_images.h"
#include "core/draw/texture_registry.h"
#include "core/draw/tim2_images.h"
#include "core/game_memory.h"
#include "platform/d3dx/d3dx9tex.h"

TextureSet* g_LastTextureSet = nullptr;

namespace {

constexpr std::size_t kImageHeaderBytes = 12;
constexpr std::size_t kPaletteBytes = 256 * 4;

// Fills levels 1 and on from level 0, each from the one above it.
void FillMipChain(IDirect3DTexture9* texture) {
  // The order must rise, because each level reads the one written just before it. An 8x8 texture
  // has 4 levels, so this runs for 1, 2 and 3.
  for (DWORD level = 1; level < texture->GetLevelCount(); ++level) {
    IDirect3DSurface9 *above = nullptr, *below = nullptr;
    if (SUCCEEDED(texture->GetSurfaceLevel(level - 1, &above)) &&
        SUCCEEDED(texture->GetSurfaceLevel(level, &below)))
      D3DXLoadSurfaceFromSurface(below, nullptr, nullptr, above, nullptr, nullptr, D3DX_FILTER_BOX,
                                 0);
    // GetSurfaceLevel adds a reference, which has to be given back. Both pointers start null, so a
    // failed call leaves nothing to release.
    if (above) above->Release();
    if (below) below->Release();
  }
}

// One frame of an indexed image: the indices through one palette.
IDirect3DTexture9* MakeIndexedFrame(IDirect3DDevice9* device, const std::uint8_t* indices,
                                    std::uint32_t width, std::uint32_t height,
                                    const std::uint8_t* palette, bool mip, bool dxt5) {
  IDirect3DTexture9* texture = nullptr;
  // A level count of 0 asks Direct3D for the whole chain down to 1x1.
  if (FAILED(device->CreateTexture(width, height, mip ? 0 : 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   &texture, nullptr)))
    return nullptr;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
    texture->Release();
    return nullptr;
  }
  std::uint32_t colours[256];
  // The palette can start at any byte of the file, so it is copied to an aligned array before
  // being read as 32-bit values.
  std::memcpy(colours, palette, kPaletteBytes);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are stepped by Pitch, which may be larger than width * 4.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                 std::int64_t{y} * locked.Pitch);
    const std::uint8_t* in = indices + std::uint64_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) row[x] = colours[in[x]];
  }
  texture->UnlockRect(0);
  // Whatever comes back becomes the frame, so a null result here fails the whole entry in
  // CreateTextureSetEntry.
  if (dxt5) return CompressTextureToDxt5(device, texture);
  // Lower levels left unwritten would show black wherever the texture is minified.
  FillMipChain(texture);
  return texture;
}

}  // namespace

int CreateTextureSet(Pool* pool, TextureSet* set, std::uint32_t groups, std::uint32_t slots) {
  *set = TextureSet{};
  // Both capacities are kept in 16 bits; 0x10000 would be stored as 0.
  if (!pool || groups > 0xFFFF || slots > 0xFFFF) return 0;
  const std::uint64_t entryBytes = std::uint64_t{groups} * sizeof(TextureSetGroupEntry);
  void* block = AllocPoolZeroed(pool, entryBytes + std::uint64_t{slots} * sizeof(TextureSetSlot));
  if (!block) return 0;
  set->entries = static_cast<TextureSetGroupEntry*>(block);
  set->slots = reinterpret_cast<TextureSetSlot*>(static_cast<std::uint8_t*>(block) + entryBytes);
  set->entryCapacity = static_cast<std::uint16_t>(groups);
  set->slotCapacity = static_cast<std::uint16_t>(slots);
  // In a zeroed set 0 would name a real group and frame, so "none" has to be written explicitly.
  set->boundGroup = set->boundFrame = -1;
  return 1;
}

// Everything read from the file is checked on a local copy first. The entry is filled only once
// its frame array exists, and from then on each failure goes through fail(), which releases the
// frames and empties the entry.
int CreateTextureSetEntry(const void* file, std::size_t size, std::uint32_t offset,
                          TextureSetGroupEntry* entry, Pool* pool, bool mip, bool dxt5) {
  *entry = TextureSetGroupEntry{};
  const auto* f = static_cast<const std::uint8_t*>(file);
  if (!f || !FieldFits(offset, kImageHeaderBytes, size)) return 0;
  const std::uint8_t* h = f + offset;
  TextureSetGroupEntry e{};
  e.image = h;
  e.width = ReadLe16(h);
  e.height = ReadLe16(h + 2);
  e.word4 = ReadLe32(h + 4);
  e.byte8 = h[8];
  e.bitsPerPixel = h[9];
  e.firstPaletteIndex = h[10];
  e.paletteCount = h[11];
  const std::uint32_t palettes = e.paletteCount;
  if (e.width == 0 || e.height == 0 || e.bitsPerPixel != (palettes ? 8 : 32)) return 0;
  // Entry 0 is the texel offset. With first index 1 and 3 palettes the table needs 4 entries, 16
  // bytes.
  const std::uint32_t tableEntries = palettes ? e.firstPaletteIndex + palettes : 1;
  if (!FieldFits(std::uint64_t{offset} + kImageHeaderBytes, std::uint64_t{tableEntries} * 4, size))
    return 0;
  const std::uint8_t* table = h + kImageHeaderBytes;
  const std::uint32_t texelOffset = ReadLe32(table);
  const std::uint32_t texelBytes = e.bitsPerPixel / 8;
  // The swizzled count can exceed width * height: a 3x3 image spans 13 texels, not 9.
  if (!FieldFits(texelOffset, SwizzledTexelCount(e.width, e.height) * texelBytes, size)) return 0;
  for (std::uint32_t p = 0; p < palettes; ++p)
    if (!FieldFits(ReadLe32(table + (e.firstPaletteIndex + p) * 4), kPaletteBytes, size)) return 0;
  IDirect3DDevice9* device = g_Device;
  if (!device) return 0;

  e.frames = NewTextureArray(palettes ? palettes : 1);
  if (!e.frames) return 0;
  *entry = e;
  // Valid only after the entry has been assigned: it shares the frames array with e, so textures
  // stored through e.frames are released too.
  auto fail = [entry] {
    DestroyTextureSetEntry(entry);
    *entry = TextureSetGroupEntry{};
    return 0;
  };
  if (palettes) {
    // One linear copy of the indices serves all palettes. Only indexed images need the pool, so a
    // null pool fails just those.
    auto* indices = static_cast<std::uint8_t*>(
        pool ? AllocPool(pool, std::uint64_t{e.width} * e.height) : nullptr);
    if (!indices) return fail();
    UnswizzleRect(f + texelOffset, e.width, e.height, nullptr, indices, e.width, nullptr, 1);
    for (std::uint32_t p = 0; p < palettes; ++p) {
      const std::uint8_t* palette = f + ReadLe32(table + (e.firstPaletteIndex + p) * 4);
      e.frames[p] = MakeIndexedFrame(device, indices, e.width, e.height, palette, mip, dxt5);
      if (!e.frames[p]) break;
    }
    FreePoolBlock(pool, indices);
    // The loop stops at the first frame that fails, so a set last frame means all were made. This
    // needs NewTextureArray to hand out null pointers.
    return e.frames[palettes - 1] ? 1 : fail();
  }
  // True colour: unswizzled straight into the texture; the mip and DXT5 flags do not apply.
  IDirect3DTexture9* texture = nullptr;
  D3DLOCKED_RECT locked;
  if (FAILED(device->CreateTexture(e.width, e.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   &texture, nullptr)))
    return fail();
  // Stored before the lock, so that fail() also releases the texture when locking fails.
  e.frames[0] = texture;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return fail();
  UnswizzleRect(f + texelOffset, e.width, e.height, nullptr, locked.pBits,
                static_cast<std::uint32_t>(locked.Pitch), nullptr, 4);
  texture->UnlockRect(0);
  return 1;
}

void DestroyTextureSetEntry(TextureSetGroupEntry* entry) {
  // The count must match the one the array was made with, so paletteCount may not change while
  // frames is set.
  ReleaseTextureArray(entry->frames, entry->paletteCount ? entry->paletteCount : 1);
  entry->frames = nullptr;
}

int AddTextureSetGroup(Pool* pool, TextureSet* set, const void* file, std::size_t size, bool mip,
                       bool dxt5) {
  if (set->slotsUsed >= set->slotCapacity) return 0;
  const auto* f = static_cast<const std::uint8_t*>(file);
  if (!f || size < 16) return 0;
  const std::uint32_t n = ReadLe32(f + 12);
  if (!FieldFits(16, std::uint64_t{n} * 4, size)) return 0;
  TextureSetSlot& slot = set->slots[set->slotsUsed];
  // Cutting n to 16 bits loses nothing that counts: a larger n runs out of entries below, and the
  // slot is then never counted.
  slot = TextureSetSlot{set->entriesUsed, static_cast<std::uint16_t>(n)};
  for (std::uint32_t i = 0; i < n; ++i) {
    if (set->entriesUsed >= set->entryCapacity) return 0;
    if (!CreateTextureSetEntry(f, size, ReadLe32(f + 16 + i * 4), &set->entries[set->entriesUsed],
                               pool, mip, dxt5))
      return 0;
    ++set->entriesUsed;
  }
  ++set->slotsUsed;
  return 1;
}

void ResetTextureSetBinding(TextureSet* set) {
  set->boundGroup = set->boundFrame = -1;
  g_LastTextureSet = set;
  // The device holds a reference to a bound texture; without this a released frame would live on.
  if (g_Device) g_Device->SetTexture(0, nullptr);
}

void DestroyTextureSet(Pool* pool, TextureSet* set) {
  ResetTextureSetBinding(set);
  // Frames go first, since the entries that point to them lie in the block freed next.
  for (std::uint32_t i = 0; i < set->entriesUsed; ++i) DestroyTextureSetEntry(&set->entries[i]);
  if (pool && set->entries) FreePoolBlock(pool, set->entries);
  *set = TextureSet{};
}

void TruncateTextureSet(Pool*, TextureSet* set, std::uint32_t n) {
  ResetTextureSetBinding(set);
  if (n > set->entriesUsed) return;
  for (std::uint32_t i = n; i < set->entriesUsed; ++i) DestroyTextureSetEntry(&set->entries[i]);
  set->entriesUsed = static_cast<std::uint16_t>(n);
  for (std::uint32_t s = 0; s < set->slotsUsed; ++s) {
    TextureSetSlot& slot = set->slots[s];
    // With slots {0,3} and {3,4}, n = 3 matches the second slot's start, so only the first stays.
    if (slot.first == n) {
      set->slotsUsed = static_cast<std::uint16_t>(s);
      return;
    }
    // With the same slots, n = 5 falls inside the second: its count becomes 5 - 3 = 2 and later
    // slots are dropped.
    if (slot.first < n && n < std::uint32_t{slot.first} + slot.count) {
      slot.count = static_cast<std::uint16_t>(n - slot.first);
      set->slotsUsed = static_cast<std::uint16_t>(s + 1);
      return;
    }
  }
}
