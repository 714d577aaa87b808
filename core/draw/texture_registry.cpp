/*
 * Owns the arrays of textures that drawing names by a numeric id, and finds and binds them. A
 * texture slot answers for its id as soon as it is stored; an upload entry answers after its
 * marker has been executed and has bound it to a hash slot. For ids of 14 bits both ways feed
 * resolved_, which holds bare array pointers and so must be refreshed when a slot or binding
 * changes. One mutex guards the tables, and methods ending in Locked expect it to be held. Init
 * must come before registering, or arrays handed in are released at once.
 */
#include "core/draw/texture_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_execution.h"
#include "core/draw/tim2_images.h"
#include "core/game_memory.h"
#include "platform/d3d9/formats.h"

TextureRegistry g_TextureRegistry;

namespace {

// Ids of derived textures; never reset, so a derived id is never handed out twice in a run.
std::uint16_t g_derivedTextureId = kFirstDerivedTextureId;

bool IsTransientId(std::uint32_t id) { return id >= kTransientIdFirst && id <= kTransientIdLast; }

// Widens 5 bits to 8 by repeating the top three bits below: 31 gives 248 | 7 = 255, 16 gives 128 |
// 4 = 132.
std::uint8_t Expand5(std::uint32_t v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); }

// The edges are inclusive, so a rectangle with right 7 needs a width of at least 8.
bool RectInside(const TexelRect& r, std::int64_t width, std::int64_t height) {
  return r.left >= 0 && r.left <= r.right && r.right < width && r.top >= 0 && r.top <= r.bottom &&
         r.bottom < height;
}

}  // namespace

TextureArray NewTextureArray(std::uint32_t count) {
  return new (std::nothrow) IDirect3DTexture9* [count] {};
}

// The array must come from NewTextureArray, to match the delete[], and is gone afterwards.
void ReleaseTextureArray(TextureArray textures, std::uint32_t count) {
  if (!textures) return;
  for (std::uint32_t i = 0; i < count; ++i)
    if (textures[i]) textures[i]->Release();
  delete[] textures;
}

TextureRegistry::TextureRegistry() { ResetIndexes(); }

void TextureRegistry::HoldOfAnotherRegistry() {
  // A hold of another registry proves nothing about this one's lock: a programming error.
  std::fprintf(stderr, "texture registry used with the hold of another registry\n");
  std::abort();
}

void TextureRegistry::ResetIndexes() {
  std::fill(std::begin(boundHashOfId_), std::end(boundHashOfId_), std::int16_t{-1});
  std::fill(std::begin(slotOfId_), std::end(slotOfId_), std::int16_t{-1});
  std::fill(std::begin(resolved_), std::end(resolved_), ResolvedId{});
}

// Recomputes the cached answer for one id; a bound upload wins over a texture slot. The array
// pointer is copied, so this must run again when the array behind it is replaced or released, or
// the cache would point at deleted memory.
void TextureRegistry::Resolve(std::uint32_t id) {
  if (id >= kTextureIdCount) return;
  if (const int h = boundHashOfId_[id]; h >= 0)
    resolved_[id] = {hash_[h].bound, hash_[h].boundCount};
  else if (const int t = slotOfId_[id]; t >= 0)
    resolved_[id] = {slots_[t].textures, slots_[t].count};
  else
    resolved_[id] = {};
}

void TextureRegistry::RefreshHashIndex(std::uint32_t id) {
  if (id >= kTextureIdCount) return;
  std::int16_t found = -1;
  for (std::uint32_t i = 0; i < kHashSlotCount; ++i)
    if (hash_[i].id == id && hash_[i].bound) {
      found = static_cast<std::int16_t>(i);
      break;
    }
  boundHashOfId_[id] = found;
  Resolve(id);
}

// If several slots hold the id, the lowest one answers. After a release the scan brings the next
// forward: with the id in slots 2 and 5, freeing 2 makes 5 the one found.
void TextureRegistry::RefreshSlotIndex(std::uint32_t id) {
  if (id >= kTextureIdCount) return;
  std::int16_t found = -1;
  for (std::uint32_t i = 0; i < slotCapacity_; ++i)
    if (slots_[i].textures && slots_[i].id == id) {
      found = static_cast<std::int16_t>(i);
      break;
    }
  slotOfId_[id] = found;
  Resolve(id);
}

int TextureRegistry::Init(std::uint32_t slotCapacity, std::uint32_t, std::uint32_t entryCapacity,
                          std::uint32_t, Pool* tableHeap, Pool* scratch) {
  std::lock_guard lock(mutex_);
  if (slots_ || entries_) ShutdownLocked();
  // Taken after the shutdown above, which sets device_ to null.
  device_ = g_Device;
  // The id indexes hold slot numbers as 16-bit values.
  slotCapacity = std::min<std::uint32_t>(slotCapacity, 0x7FFF);
  void* slots = nullptr;
  void* entries = nullptr;
  if (tableHeap) {
    slots = AllocPoolZeroed(tableHeap, std::uint64_t{slotCapacity} * sizeof(TextureSlot));
    entries = AllocPoolZeroed(tableHeap, std::uint64_t{entryCapacity} * sizeof(TextureSlot));
  }
  // Both tables or neither: the one that was allocated goes back to the heap, and the capacities
  // of 0 left by ClearLocked make later searches find no slot.
  if (!slots || !entries) {
    if (slots) FreePoolBlock(tableHeap, slots);
    if (entries) FreePoolBlock(tableHeap, entries);
    ClearLocked();
    return 0;
  }
  slots_ = static_cast<TextureSlot*>(slots);
  entries_ = static_cast<TextureSlot*>(entries);
  slotCapacity_ = slotCapacity;
  entryCapacity_ = entryCapacity;
  tableHeap_ = tableHeap;
  scratch_ = scratch;
  return 1;
}

// Forgets the tables and bindings without releasing a texture or freeing memory, so ShutdownLocked
// does both before it calls this.
void TextureRegistry::ClearLocked() {
  slotCapacity_ = usedSlots_ = entryCapacity_ = 0;
  slots_ = entries_ = nullptr;
  tableHeap_ = scratch_ = nullptr;
  std::fill(std::begin(hash_), std::end(hash_), HashSlot{});
  ResetIndexes();
}

void TextureRegistry::Clear() {
  std::lock_guard lock(mutex_);
  ClearLocked();
}

// Textures go first, while the tables that list them still exist, then the tables, then the
// pointers and capacities. A second call finds capacities of 0 and releases nothing.
void TextureRegistry::ShutdownLocked() {
  for (std::uint32_t i = 0; i < slotCapacity_; ++i) ReleaseSlotLocked(i);
  for (std::uint32_t i = 0; i < entryCapacity_; ++i) ReleaseUploadEntryLocked(i);
  if (tableHeap_) {
    if (slots_) FreePoolBlock(tableHeap_, slots_);
    if (entries_) FreePoolBlock(tableHeap_, entries_);
  }
  ClearLocked();
  // The device may go after the registry; nothing may reach it through the registry then.
  device_ = nullptr;
}

void TextureRegistry::Shutdown() {
  std::lock_guard lock(mutex_);
  ShutdownLocked();
}

void TextureRegistry::ReleaseAll() {
  std::lock_guard lock(mutex_);
  for (std::uint32_t i = 0; i < slotCapacity_; ++i) ReleaseSlotLocked(i);
  for (std::uint32_t i = 0; i < entryCapacity_; ++i) ReleaseUploadEntryLocked(i);
}

void TextureRegistry::ReleaseSlotLocked(std::uint32_t i) {
  TextureSlot& slot = slots_[i];
  if (!slot.textures) return;
  ReleaseTextureArray(slot.textures, slot.count);
  // Must be null before the refresh below, whose scan would otherwise pick this slot again and
  // keep its deleted array in the cache. The id stays in place because the refresh needs it.
  slot.textures = nullptr;
  slot.count = 0;
  if (usedSlots_) --usedSlots_;
  RefreshSlotIndex(slot.id);
}

int TextureRegistry::FreeSlotLocked() const {
  for (std::uint32_t i = 0; i < slotCapacity_; ++i)
    if (!slots_[i].textures) return static_cast<int>(i);
  return -1;
}

// Takes over the array. The caller has picked a free slot, since an array already there would be
// overwritten without a release.
void TextureRegistry::StoreSlotLocked(std::uint32_t i, TextureArray textures, std::uint32_t count,
                                      std::uint16_t id, std::uint16_t idEnd) {
  slots_[i] = TextureSlot{textures, count, id, idEnd};
  ++usedSlots_;
  // Keeps the lowest slot as the one that answers, without a scan: if the id is indexed at 5,
  // storing in slot 2 moves the index to 2, while storing in 7 leaves it.
  if (id < kTextureIdCount && (slotOfId_[id] < 0 || slotOfId_[id] > static_cast<int>(i))) {
    slotOfId_[id] = static_cast<std::int16_t>(i);
    Resolve(id);
  }
}

// --- lookups

IDirect3DTexture9* TextureRegistry::FindUnindexed(std::uint32_t id, std::uint32_t variant) const {
  // Ids beyond 14 bits are not indexed; packets never name them.
  for (const HashSlot& s : hash_)
    if (s.id == id && s.bound) return variant < s.boundCount ? s.bound[variant] : nullptr;
  for (std::uint32_t i = 0; i < slotCapacity_; ++i) {
    const TextureSlot& s = slots_[i];
    if (s.textures && s.id == id) return variant < s.count ? s.textures[variant] : nullptr;
  }
  return nullptr;
}

IDirect3DTexture9* TextureRegistry::Find(std::uint32_t id, std::uint32_t variant) {
  std::lock_guard lock(mutex_);
  return FindLocked(id, variant);
}

// The id comes from the masked low word, the variant from the high word. The variant is reported
// even when no texture is found.
IDirect3DTexture9* TextureRegistry::LookupByTex0(std::uint32_t low, std::uint32_t high,
                                                 IDirect3DTexture9** out,
                                                 std::uint32_t* variantOut) {
  std::lock_guard lock(mutex_);
  const std::uint32_t variant = TextureWordVariant(high);
  IDirect3DTexture9* texture = FindLocked(low & kTextureIdMask, variant);
  if (out) *out = texture;
  if (variantOut) *variantOut = variant;
  return texture;
}

// --- texture slots

void TextureRegistry::RegisterTextures(TextureArray textures, std::uint32_t count,
                                       std::uint32_t id) {
  {
    std::lock_guard lock(mutex_);
    // An id registered again replaces its old textures. Freeing comes before the search, so the
    // slot just freed can be reused even when the table was full.
    FreeIdRangeLocked(id, id + 1);
    if (const int i = FreeSlotLocked(); i >= 0) {
      StoreSlotLocked(static_cast<std::uint32_t>(i), textures, count,
                      static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(id + 1));
      return;
    }
  }
  // The array belongs to the registry from the call on, so with no slot free it is released here,
  // not left to the caller.
  ReleaseTextureArray(textures, count);
}

std::uint32_t TextureRegistry::FreeId(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id14 = id & kTextureIdMask;
  for (std::uint32_t i = 0; i < slotCapacity_; ++i)
    if (slots_[i].textures && slots_[i].id == id14) ReleaseSlotLocked(i);
  return id14;
}

// The range is half-open: 0x3900 to 0x3902 frees ids 0x3900 and 0x3901. The result counts freed
// slots, not ids. Both ends are cut to 16 bits, the width of a slot's id.
std::uint32_t TextureRegistry::FreeIdRangeLocked(std::uint32_t first, std::uint32_t end) {
  const auto from = static_cast<std::uint16_t>(first), to = static_cast<std::uint16_t>(end);
  std::uint32_t freed = 0;
  for (std::uint32_t i = 0; i < slotCapacity_; ++i) {
    if (slots_[i].textures && from <= slots_[i].id && slots_[i].id < to) {
      ReleaseSlotLocked(i);
      ++freed;
    }
  }
  return freed;
}

std::uint32_t TextureRegistry::FreeIdRange(std::uint32_t first, std::uint32_t end) {
  std::lock_guard lock(mutex_);
  return FreeIdRangeLocked(first, end);
}

// Frees the id and checks for room under the lock, converts the picture without it, then takes it
// again to store the result. The id's old textures are gone even when the conversion then fails.
int TextureRegistry::UploadPicture(const Tim2Picture& picture, std::uint32_t id,
                                   std::uint32_t paletteCount, std::uint32_t paletteQuadwords,
                                   bool dxt5) {
  if (!picture.image) return 0;
  {
    std::lock_guard lock(mutex_);
    FreeIdRangeLocked(id, id + 1);
    if (usedSlots_ >= slotCapacity_ || FreeSlotLocked() < 0) return 0;
  }
  const std::uint32_t format = Tim2PixelFormat(picture.imageType);
  const bool indexed = format == kPsm8 || format == kPsm4;
  const std::uint32_t variants = indexed ? paletteCount : 1;
  if (variants == 0) return 0;
  TextureArray array = NewTextureArray(variants);
  if (!array) return 0;
  const std::uint64_t paletteBytes = std::uint64_t{paletteQuadwords} * 16;
  for (std::uint32_t p = 0; p < variants; ++p) {
    const std::uint8_t* palette = nullptr;
    std::size_t bytes = 0;
    const std::uint64_t offset = p * paletteBytes;
    // With 64 quadwords a palette takes 1024 bytes, so palette 2 starts at 2048. If the colour
    // table holds 2560 bytes, that palette gets the remaining 512; one starting past the end gets
    // null and 0 bytes.
    if (indexed && offset < picture.clutBytes) {
      palette = picture.clut + offset;
      bytes = static_cast<std::size_t>(std::min(paletteBytes, picture.clutBytes - offset));
    }
    // Converted outside the lock: the loading screen keeps drawing meanwhile.
    CreateTim2PictureTexture(device_, scratch_, picture, &array[p], palette, bytes, dxt5);
  }
  if (array[0]) {
    std::lock_guard lock(mutex_);
    // Looked up again, because the lock was released during the conversion and another thread may
    // have taken the slot.
    if (const int i = FreeSlotLocked(); i >= 0) {
      StoreSlotLocked(static_cast<std::uint32_t>(i), array, variants,
                      static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(id + 1));
      return 1;
    }
  }
  ReleaseTextureArray(array, variants);
  return 0;
}

// Cuts a rectangle out of a registered texture and stores it under a fresh id. The id must have a
// texture slot: one known through an upload entry alone leaves n at 0 and gives 0.
std::uint64_t TextureRegistry::CreateDerivedTextures(std::uint32_t low, std::uint32_t high,
                                                     const TexelRect& rect) {
  const std::uint32_t id = low & kTextureIdMask;
  std::uint32_t n = 0;
  IDirect3DTexture9* source = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (FreeSlotLocked() < 0) return 0;
    for (std::uint32_t i = 0; i < slotCapacity_; ++i)
      if (slots_[i].textures && slots_[i].id == id) n = slots_[i].count;
    source = FindLocked(id, TextureWordVariant(high));
  }
  if (n == 0) return 0;
  // As many variants as the original has, because the returned word keeps high and its variant
  // number must exist in the new array.
  TextureArray array = NewTextureArray(n);
  if (!array) return 0;
  // Only this (the main) thread frees, so the source stays alive while it is copied.
  for (std::uint32_t v = 0; v < n; ++v)
    CreateSubTexture(device_, scratch_, rect, source, &array[v]);
  if (array[0]) {
    std::lock_guard lock(mutex_);
    if (const int i = FreeSlotLocked(); i >= 0) {
      const std::uint16_t derived = g_derivedTextureId++;
      StoreSlotLocked(static_cast<std::uint32_t>(i), array, n, derived, derived);
      return MakeTextureWord((derived & kTextureIdMask) | (low & ~kTextureIdMask), high);
    }
  }
  ReleaseTextureArray(array, n);
  return 0;
}

// --- upload entries

void TextureRegistry::RegisterGsTexture(GsTexture* record, TextureArray textures,
                                        std::uint32_t count, std::uint32_t id) {
  // Set first, so that a registration that fails leaves a marker which BindLocked ignores.
  record->marker.magic = kUploadMarkerUnregistered;
  // Entries keep 16-bit ids; the hash slot keeps the same value so releases find it.
  id &= 0xFFFF;
  {
    std::lock_guard lock(mutex_);
    int h = -1;
    // A slot already holding the id is reused, so records sharing an id share one binding.
    // Otherwise the search runs from the top for a slot without references, since one with
    // references still serves live entries.
    for (std::uint32_t i = 0; i < kHashSlotCount && h < 0; ++i)
      if (hash_[i].id == id) h = static_cast<int>(i);
    for (int i = kHashSlotCount - 1; i >= 0 && h < 0; --i)
      if (hash_[i].refs == 0) h = i;
    int e = -1;
    for (std::uint32_t i = 0; i < entryCapacity_ && e < 0; ++i)
      if (!entries_[i].textures) e = static_cast<int>(i);
    // A null array is refused here; an array whose pointers are null is accepted.
    if (h >= 0 && e >= 0 && textures) {
      entries_[e] = TextureSlot{textures, count, static_cast<std::uint16_t>(id),
                                static_cast<std::uint16_t>(id + 1)};
      HashSlot& slot = hash_[h];
      if (slot.id != id) {
        // A slot taken over from another id forgets that id's binding.
        const std::uint32_t old = slot.id;
        slot.id = id;
        slot.bound = nullptr;
        slot.boundCount = 0;
        // Runs after the slot has its new id, so the scan for the old id passes over it.
        RefreshHashIndex(old);
      }
      // Counts the live entries with this id. The textures do not show yet: binding waits until
      // the marker is executed.
      ++slot.refs;
      record->marker = UploadMarker{kUploadMarkerMagic, id, static_cast<std::uint32_t>(h),
                                    static_cast<std::uint32_t>(e)};
      return;
    }
  }
  ReleaseTextureArray(textures, count);
}

// Makes the marker's entry the one its id shows; with two records under one id, the marker bound
// last wins. A marker may be older than the tables: if its entry has been released or reused for
// another id, it is ignored and the present binding stays.
void TextureRegistry::BindLocked(const void* marker) {
  if (!marker) return;
  const auto m = ReadLeField<UploadMarker>(marker, 0);
  if (m.magic != kUploadMarkerMagic || m.hashSlot >= kHashSlotCount || m.entry >= entryCapacity_)
    return;
  HashSlot& slot = hash_[m.hashSlot];
  const TextureSlot& entry = entries_[m.entry];
  if (!entry.textures || slot.id != m.id || entry.id != m.id) return;
  slot.bound = entry.textures;
  slot.boundCount = entry.count;
  if (m.id < kTextureIdCount) {
    std::int16_t& lowest = boundHashOfId_[m.id];
    if (lowest < 0 || lowest > static_cast<int>(m.hashSlot))
      lowest = static_cast<std::int16_t>(m.hashSlot);
    Resolve(m.id);
  }
}

IDirect3DTexture9* TextureRegistry::BindTex0(std::uint32_t prim, std::uint32_t low,
                                             std::uint32_t high) {
  IDirect3DTexture9* texture = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (prim & kGsPrimTextured) texture = LookupByTex0Locked(low, high);
    // Bound before the lock goes, so a texture freed meanwhile stays alive on the device.
    if (device_) device_->SetTexture(0, texture);
  }
  ApplyPrimStates(prim);
  return texture;
}

IDirect3DTexture9* TextureRegistry::BindTex0(const Hold& hold, std::uint32_t prim,
                                             std::uint32_t low, std::uint32_t high) {
  CheckHold(hold);
  IDirect3DTexture9* texture = prim & kGsPrimTextured ? LookupByTex0Locked(low, high) : nullptr;
  if (device_) device_->SetTexture(0, texture);
  ApplyPrimStates(prim);
  return texture;
}

void TextureRegistry::BindUploadMarker(const void* marker) {
  std::lock_guard lock(mutex_);
  BindLocked(marker);
}

void TextureRegistry::BindUploadMarker(const Hold& hold, const void* marker) {
  CheckHold(hold);
  BindLocked(marker);
}

void TextureRegistry::ReleaseUploadEntryLocked(std::uint32_t index) {
  if (index >= entryCapacity_) return;
  TextureSlot& entry = entries_[index];
  if (entry.textures) {
    // The order matters: the binding is dropped before the array is deleted, the index is
    // refreshed while entry.id is still readable, and the entry is emptied last.
    for (HashSlot& slot : hash_) {
      if (slot.id != entry.id) continue;
      if (slot.refs) --slot.refs;
      // Another record may be showing under the same id; its binding stays.
      if (slot.bound == entry.textures) {
        slot.bound = nullptr;
        slot.boundCount = 0;
      }
      // Ids outside the transient range keep their slot with refs 0, so a later registration finds
      // it again unless another id took it over.
      if (slot.refs == 0 && IsTransientId(slot.id)) slot = HashSlot{};
    }
    ReleaseTextureArray(entry.textures, entry.count);
    RefreshHashIndex(entry.id);
  }
  entry = TextureSlot{};
}

void TextureRegistry::ReleaseUploadEntry(std::uint32_t index) {
  std::lock_guard lock(mutex_);
  ReleaseUploadEntryLocked(index);
}

void TextureRegistry::ReleaseUploadMarker(const UploadMarker& marker) {
  std::lock_guard lock(mutex_);
  if (marker.magic != kUploadMarkerMagic || marker.entry >= entryCapacity_) return;
  const TextureSlot& entry = entries_[marker.entry];
  // The entry number may have been given to another record since; the id check keeps a stale
  // marker from releasing textures of a different id.
  if (entry.textures && entry.id == marker.id) ReleaseUploadEntryLocked(marker.entry);
}

// --- inspection

std::uint32_t TextureRegistry::SlotCapacity() {
  std::lock_guard lock(mutex_);
  return slotCapacity_;
}
std::uint32_t TextureRegistry::EntryCapacity() {
  std::lock_guard lock(mutex_);
  return entryCapacity_;
}
std::uint32_t TextureRegistry::UsedSlots() {
  std::lock_guard lock(mutex_);
  return usedSlots_;
}
TextureSlot TextureRegistry::Slot(std::uint32_t i) {
  std::lock_guard lock(mutex_);
  return i < slotCapacity_ ? slots_[i] : TextureSlot{};
}
TextureSlot TextureRegistry::Entry(std::uint32_t i) {
  std::lock_guard lock(mutex_);
  return i < entryCapacity_ ? entries_[i] : TextureSlot{};
}
HashSlot TextureRegistry::Hash(std::uint32_t i) {
  std::lock_guard lock(mutex_);
  return i < kHashSlotCount ? hash_[i] : HashSlot{};
}

// --- the global registry

void InitTextureRegistry() {
  // If Init fails, the capacities stay 0 and arrays registered later are released at once.
  g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &GetMainHeap()->pool,
                         &GetLoadHeap()->pool);
}

void ShutdownTextureRegistry() { g_TextureRegistry.Shutdown(); }

TextureRegistry* GetTextureRegistry() { return &g_TextureRegistry; }

IDirect3DTexture9* LookupTextureByTex0(std::uint32_t low, std::uint32_t high,
                                       IDirect3DTexture9** out, std::uint32_t* variantOut) {
  return g_TextureRegistry.LookupByTex0(low, high, out, variantOut);
}

IDirect3DTexture9* CreateSubTextureFromTexture(IDirect3DTexture9* texture, const TexelRect& rect) {
  IDirect3DTexture9* out = nullptr;
  CreateSubTexture(g_TextureRegistry.Device(), g_TextureRegistry.ScratchPool(), rect, texture,
                   &out);
  return out;
}

void ReleaseTexture(IDirect3DTexture9* texture) {
  if (texture) texture->Release();
}

// --- rectangles of textures

std::uint32_t GetFormatBytesPerPixel(D3DFORMAT format) {
  return platform::d3d9::FormatBytesPerPixel(format);
}

// Copies rows between surfaces of different pitch, to the target's top left. At 4 bytes per pixel,
// columns 4 to 7 give 16 bytes read from byte 16 of the source row. Room in the target is the
// caller's duty.
void CopyPixelRect(const void* source, std::int64_t sourcePitch, void* target,
                   std::int64_t targetPitch, const TexelRect& rect, std::int32_t sourceWidth,
                   std::int32_t sourceHeight, std::uint32_t bytesPerPixel) {
  if (!source || !target || !RectInside(rect, sourceWidth, sourceHeight)) return;
  const std::size_t rowBytes = std::size_t(rect.right - rect.left + 1) * bytesPerPixel;
  const auto* s = static_cast<const std::uint8_t*>(source);
  auto* d = static_cast<std::uint8_t*>(target);
  for (std::int32_t y = rect.top; y <= rect.bottom; ++y)
    std::memcpy(d + (y - rect.top) * targetPitch,
                s + y * sourcePitch + std::int64_t{rect.left} * bytesPerPixel, rowBytes);
}

int CopyTextureRect(IDirect3DTexture9* source, IDirect3DTexture9* target, const TexelRect& rect) {
  D3DSURFACE_DESC from, to;
  if (!source || !target || FAILED(source->GetLevelDesc(0, &from)) ||
      FAILED(target->GetLevelDesc(0, &to)) || from.Format != to.Format)
    return 0;
  // The rectangle must fit the target too.
  if (std::int64_t{rect.right} - rect.left >= std::int64_t{to.Width} ||
      std::int64_t{rect.bottom} - rect.top >= std::int64_t{to.Height})
    return 0;
  D3DLOCKED_RECT s, d;
  if (FAILED(source->LockRect(0, &s, nullptr, D3DLOCK_READONLY))) return 0;
  if (FAILED(target->LockRect(0, &d, nullptr, 0))) {
    source->UnlockRect(0);
    return 0;
  }
  CopyPixelRect(s.pBits, s.Pitch, d.pBits, d.Pitch, rect, static_cast<std::int32_t>(from.Width),
                static_cast<std::int32_t>(from.Height), GetFormatBytesPerPixel(from.Format));
  target->UnlockRect(0);
  source->UnlockRect(0);
  return 1;
}

namespace {

// A1R5G5B5 rows of the source rectangle into A8R8G8B8 rows of the target.
void ConvertRect1555(IDirect3DTexture9* source, const D3DSURFACE_DESC& from,
                     IDirect3DTexture9* target, const TexelRect& rect) {
  // Checked before locking, since the loops below index the source without a test.
  if (!RectInside(rect, from.Width, from.Height)) return;
  D3DLOCKED_RECT s, d;
  if (FAILED(source->LockRect(0, &s, nullptr, D3DLOCK_READONLY))) return;
  if (SUCCEEDED(target->LockRect(0, &d, nullptr, 0))) {
    for (std::int32_t y = rect.top; y <= rect.bottom; ++y) {
      const auto* in = static_cast<const std::uint8_t*>(s.pBits) + std::int64_t{y} * s.Pitch;
      auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.pBits) +
                                                   std::int64_t{y - rect.top} * d.Pitch);
      for (std::int32_t x = rect.left; x <= rect.right; ++x) {
        const std::uint32_t v = ReadLe16(in + x * 2);
        // 0x801F has the top bit set, which gives alpha 255, and blue 31, which widens to 255: the
        // result is 0xFF0000FF.
        out[x - rect.left] = (v & 0x8000 ? 0xFF000000u : 0) | Expand5(v >> 10 & 31) << 16 |
                             Expand5(v >> 5 & 31) << 8 | Expand5(v & 31);
      }
    }
    target->UnlockRect(0);
  }
  source->UnlockRect(0);
}

void ZeroLevel0(IDirect3DTexture9* texture, std::uint32_t rows, std::uint32_t rowBytes) {
  D3DLOCKED_RECT d;
  if (FAILED(texture->LockRect(0, &d, nullptr, 0))) return;
  for (std::uint32_t y = 0; y < rows; ++y)
    std::memset(static_cast<std::uint8_t*>(d.pBits) + std::int64_t{y} * d.Pitch, 0, rowBytes);
  texture->UnlockRect(0);
}

}  // namespace

// The new texture has the rectangle's size and belongs to the caller. *out is nulled when there is
// no source or the size is refused, but an unreadable description or unhandled format leaves it as
// it was, so callers pass a pointer that is already null.
void CreateSubTexture(IDirect3DDevice9* device, Pool*, const TexelRect& rect,
                      IDirect3DTexture9* source, IDirect3DTexture9** out) {
  if (!source) {
    *out = nullptr;
    return;
  }
  D3DSURFACE_DESC from;
  if (FAILED(source->GetLevelDesc(0, &from))) return;
  if (from.Format != D3DFMT_A8R8G8B8 && from.Format != D3DFMT_A1R5G5B5 && from.Format != D3DFMT_P8)
    return;
  *out = nullptr;
  // The edges are inclusive: left 0 and right 7 make a width of 8. 64-bit arithmetic keeps extreme
  // edges from overflowing.
  const std::int64_t width = std::int64_t{rect.right} - rect.left + 1;
  const std::int64_t height = std::int64_t{rect.bottom} - rect.top + 1;
  if (!device || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return;
  if (FAILED(device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, 0,
                                   D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, out, nullptr)))
    return;
  // The target is A8R8G8B8 whatever the source, so only that format can be copied byte for byte.
  switch (from.Format) {
    case D3DFMT_A8R8G8B8:
      CopyTextureRect(source, *out, rect);
      break;
    case D3DFMT_A1R5G5B5:
      ConvertRect1555(source, from, *out, rect);
      break;
    default:
      // P8 texels have no palette here to read.
      ZeroLevel0(*out, static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(width) * 4);
      break;
  }
}
