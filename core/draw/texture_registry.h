// The texture registry: device textures under a 14-bit texture id and a variant index, as
// display packets name them. A texture enters it either directly under an id (a texture slot)
// or for upload (an upload entry): then it is bound to its id's hash slot only when the upload
// packet of its GsTexture record is executed in a display list, so the id shows the new image
// from that point of the frame on. Lookups try the hash slots first, then the texture slots.
//
// Threads: while a stage loads, the loading-screen thread executes lists (lookups, marker
// binds) and the main thread registers and frees. Every operation takes the registry's one
// lock; a run of lookups and binds takes it once (Lock()) and uses the overloads that take the
// Hold. A thread that does not free binds what it looks up to the device before it lets the
// lock go (the device's binding then keeps the texture alive); the main thread, which frees,
// may keep using what it looked up. Textures are made outside the lock, so a long conversion
// never stalls the loading screen.
#pragma once
#include <cstdint>
#include <mutex>

#include "platform/d3d9/d3d9.h"

struct Pool;
struct GsTexture;
struct Tim2Picture;
struct UploadMarker;

// An array of device textures, one per variant, made by NewTextureArray (zero-filled). An array
// handed to the registry is the registry's from then on, also when registration fails.
using TextureArray = IDirect3DTexture9**;
TextureArray NewTextureArray(std::uint32_t count);
// Releases each texture of the array and deletes it; null does nothing.
void ReleaseTextureArray(TextureArray textures, std::uint32_t count);

// Texture slot and upload entry.
struct TextureSlot {
  TextureArray textures;  // null when free
  std::uint32_t count;    // variants
  std::uint16_t id;
  std::uint16_t idEnd;  // id + 1
};

struct HashSlot {
  std::uint32_t id;          // 0 when free
  TextureArray bound;        // textures of the upload entry bound last, or null
  std::uint32_t boundCount;  // their variant count
  std::uint32_t refs;        // upload entries registered under this slot and not released
};

// Rectangles of texels, all four sides inclusive.
struct TexelRect {
  std::int32_t left, top, right, bottom;
};

inline constexpr std::uint32_t kTextureSlotCapacity = 192;
inline constexpr std::uint32_t kUploadEntryCapacity = 768;
inline constexpr std::uint32_t kHashSlotCount = 256;
inline constexpr std::uint32_t kTextureIdCount = 0x4000;
// Hash slots of these ids are freed when their last upload entry is released; others stay
// reserved for their id.
inline constexpr std::uint32_t kTransientIdFirst = 0x2300, kTransientIdLast = 0x2EBF;
inline constexpr std::uint16_t kFirstDerivedTextureId = 36;

class TextureRegistry {
 public:
  // Proof that the calling thread holds the lock of `registry`.
  class Hold {
   public:
    explicit Hold(TextureRegistry& registry) : registry_(&registry), lock_(registry.mutex_) {}
    TextureRegistry* registry() const { return registry_; }

   private:
    TextureRegistry* registry_;
    std::unique_lock<std::mutex> lock_;
  };
  Hold Lock() { return Hold(*this); }

  TextureRegistry();
  TextureRegistry(const TextureRegistry&) = delete;
  TextureRegistry& operator=(const TextureRegistry&) = delete;

  // Copies the global device; allocates and zero-fills both tables from `tableHeap`. 1, or 0
  // when an allocation fails. A registry that holds tables is shut down first.
  int Init(std::uint32_t slotCapacity, std::uint32_t unused1, std::uint32_t entryCapacity,
           std::uint32_t unused2, Pool* tableHeap, Pool* scratch);
  // Zeroes counts, tables, heaps and every hash slot (the tables are not released).
  void Clear();
  // ReleaseAll, frees both tables, Clear, and forgets the device.
  void Shutdown();
  // Releases every texture slot and every upload entry.
  void ReleaseAll();

  // The texture of (id, variant): a bound hash slot of the id first, then a texture slot of
  // the id; null when neither, or when the variant is not below the variant count.
  IDirect3DTexture9* Find(std::uint32_t id, std::uint32_t variant);
  IDirect3DTexture9* Find(const Hold& hold, std::uint32_t id, std::uint32_t variant) {
    CheckHold(hold);
    return FindLocked(id, variant);
  }
  // Find of the id (bits 0-13 of low) and variant (bits 5-18 of high); writes both outs (either
  // may be null) and returns the texture.
  IDirect3DTexture9* LookupByTex0(std::uint32_t low, std::uint32_t high, IDirect3DTexture9** out,
                                  std::uint32_t* variantOut);
  IDirect3DTexture9* LookupByTex0(const Hold& hold, std::uint32_t low, std::uint32_t high,
                                  IDirect3DTexture9** out, std::uint32_t* variantOut) {
    CheckHold(hold);
    const std::uint32_t variant = high >> 5 & 0x3FFF;
    IDirect3DTexture9* texture = FindLocked(low & (kTextureIdCount - 1), variant);
    if (out) *out = texture;
    if (variantOut) *variantOut = variant;
    return texture;
  }

  // Binds to stage 0 of the registry's device the texture of the texture word when the
  // primitive word is textured (TME), else nothing; then the primitive's stage and blend
  // states (ApplyPrimStates). Returns the texture bound.
  IDirect3DTexture9* BindTex0(std::uint32_t prim, std::uint32_t low, std::uint32_t high);
  IDirect3DTexture9* BindTex0(const Hold& hold, std::uint32_t prim, std::uint32_t low,
                              std::uint32_t high);

  // Frees the id, then keeps the array in the first free slot. Without a free slot the array
  // is released.
  void RegisterTextures(TextureArray textures, std::uint32_t count, std::uint32_t id);
  // Keeps the array in a free upload entry under the id's hash slot and writes the record's
  // upload marker. Without a hash slot or an entry the marker reads unregistered (255) and the
  // array is released.
  void RegisterGsTexture(GsTexture* record, TextureArray textures, std::uint32_t count,
                         std::uint32_t id);
  // Frees the id and registers one variant per palette of the picture (palette p at
  // p x paletteQuadwords x 16 bytes into its CLUT data; a picture without palettes gets one
  // variant). 1, or 0 when there is no image, no free slot or no variant 0.
  int UploadPicture(const Tim2Picture& picture, std::uint32_t id, std::uint32_t paletteCount,
                    std::uint32_t paletteQuadwords, bool dxt5);
  // The IMAGE data of an upload packet: binds the entry to the hash slot the marker names.
  // A marker that is not registered, names a slot or entry out of range, or whose id is not
  // the id of both (a stale packet) binds nothing.
  void BindUploadMarker(const void* marker);
  void BindUploadMarker(const Hold& hold, const void* marker);
  // Unbinds and releases the entry (see the .cpp); an index out of range does nothing.
  void ReleaseUploadEntry(std::uint32_t index);
  // ReleaseUploadEntry of the entry a registered marker names, when that entry still holds
  // textures of the marker's id (not after it was released and taken by another record).
  void ReleaseUploadMarker(const UploadMarker& marker);
  // Releases every slot of the id (its low 14 bits); returns those 14 bits.
  std::uint32_t FreeId(std::uint32_t id);
  // Releases every slot with first <= id < end (16-bit ids); returns how many.
  std::uint32_t FreeIdRange(std::uint32_t first, std::uint32_t end);
  // Cuts the rectangle out of the texture the word names, once per variant of its id, and
  // registers the copies under the next derived-texture id. The new word (that id in bits
  // 0-13, the rest of the word kept), or 0.
  std::uint64_t CreateDerivedTextures(std::uint32_t low, std::uint32_t high, const TexelRect& rect);

  IDirect3DDevice9* Device() const { return device_; }
  Pool* ScratchPool() const { return scratch_; }

  // For tests and tools: copies of the tables.
  std::uint32_t SlotCapacity();
  std::uint32_t EntryCapacity();
  std::uint32_t UsedSlots();
  TextureSlot Slot(std::uint32_t i);
  TextureSlot Entry(std::uint32_t i);
  HashSlot Hash(std::uint32_t i);

 private:
  // What a lookup of an id answers: the textures of its lowest bound hash slot, else of its
  // lowest used texture slot, else none. Kept up to date by every change, so the lookups the
  // executor makes by the thousand cost two loads.
  struct ResolvedId {
    TextureArray textures;
    std::uint32_t count;
  };
  void CheckHold(const Hold& hold) const {
    if (hold.registry() != this) HoldOfAnotherRegistry();
  }
  [[noreturn]] static void HoldOfAnotherRegistry();
  IDirect3DTexture9* FindLocked(std::uint32_t id, std::uint32_t variant) const {
    if (id >= kTextureIdCount) return FindUnindexed(id, variant);
    const ResolvedId& r = resolved_[id];
    return variant < r.count ? r.textures[variant] : nullptr;
  }
  IDirect3DTexture9* FindUnindexed(std::uint32_t id, std::uint32_t variant) const;
  IDirect3DTexture9* LookupByTex0Locked(std::uint32_t low, std::uint32_t high) const {
    return FindLocked(low & (kTextureIdCount - 1), high >> 5 & 0x3FFF);
  }
  void Resolve(std::uint32_t id);
  void BindLocked(const void* marker);
  void ReleaseUploadEntryLocked(std::uint32_t index);
  void ReleaseSlotLocked(std::uint32_t i);
  std::uint32_t FreeIdRangeLocked(std::uint32_t first, std::uint32_t end);
  int FreeSlotLocked() const;
  void StoreSlotLocked(std::uint32_t i, TextureArray textures, std::uint32_t count,
                       std::uint16_t id, std::uint16_t idEnd);
  void ShutdownLocked();
  void ClearLocked();
  // The id indexes: lowest bound hash slot and lowest used texture slot of each 14-bit id.
  void RefreshHashIndex(std::uint32_t id);
  void RefreshSlotIndex(std::uint32_t id);
  void ResetIndexes();

  std::mutex mutex_;
  std::uint32_t slotCapacity_ = 0;
  std::uint32_t usedSlots_ = 0;
  TextureSlot* slots_ = nullptr;
  Pool* tableHeap_ = nullptr;
  Pool* scratch_ = nullptr;
  std::uint32_t entryCapacity_ = 0;
  TextureSlot* entries_ = nullptr;
  HashSlot hash_[kHashSlotCount] = {};
  IDirect3DDevice9* device_ = nullptr;
  std::int16_t boundHashOfId_[kTextureIdCount];
  std::int16_t slotOfId_[kTextureIdCount];
  ResolvedId resolved_[kTextureIdCount];
};

extern TextureRegistry g_TextureRegistry;

// Init of the global registry with 192 slots and 768 upload entries, tables from the main heap,
// scratch from the load heap (start-up, and again after a display-mode change).
void InitTextureRegistry();
void ShutdownTextureRegistry();
TextureRegistry* GetTextureRegistry();
IDirect3DTexture9* LookupTextureByTex0(std::uint32_t low, std::uint32_t high,
                                       IDirect3DTexture9** out, std::uint32_t* variantOut);

// A copy of the rectangle of `texture` made with the registry's scratch pool, or null.
IDirect3DTexture9* CreateSubTextureFromTexture(IDirect3DTexture9* texture, const TexelRect& rect);
// Releases the texture when it is not null.
void ReleaseTexture(IDirect3DTexture9* texture);

// A managed A8R8G8B8 texture of the rectangle's size into *out, for a level 0 of A8R8G8B8
// (copied), A1R5G5B5 (converted) or P8 (no palette to read: zero-filled); other formats leave
// *out as it was; no source gives null.
void CreateSubTexture(IDirect3DDevice9* device, Pool* scratch, const TexelRect& rect,
                      IDirect3DTexture9* source, IDirect3DTexture9** out);
// Copies the rectangle of level 0 of `source` to the top left of level 0 of `target` (same
// format). 1, or 0 for different formats or a failed lock.
int CopyTextureRect(IDirect3DTexture9* source, IDirect3DTexture9* target, const TexelRect& rect);
// Copies the rectangle, rows `sourcePitch` bytes apart, to rows `targetPitch` bytes apart;
// nothing unless the rectangle lies inside the source's width and height.
void CopyPixelRect(const void* source, std::int64_t sourcePitch, void* target,
                   std::int64_t targetPitch, const TexelRect& rect, std::int32_t sourceWidth,
                   std::int32_t sourceHeight, std::uint32_t bytesPerPixel);
// Bytes of one pixel of an uncompressed format; 0 for block-compressed and unknown formats.
std::uint32_t GetFormatBytesPerPixel(D3DFORMAT format);
