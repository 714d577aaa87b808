// Fixed record arrays whose slots are handed out through two bitmaps and a small descriptor.
// Bitmap A (inUse) marks taken slots; bitmap B (evictable) marks live records that a full
// pool may take back. Slots with only their B bit set stay available, so a pool whose
// records are all evictable works as a ring that reuses its oldest slot.
#pragma once
#include <cstdint>

// slot, ordinal (0 for the first slot of a request), the caller's request, and for the
// initialiser the handle of the slot's timed release (0 without one). On a timed release the
// evict callback receives the owner value in place of the request.
using PoolSlotCallback = void (*)(std::uint32_t slot, std::uint32_t ordinal, void* out,
                                  std::uint32_t handle);

struct PoolDescriptor {
  std::uint32_t* inUse;      // bitmap A
  std::uint32_t* evictable;  // bitmap B
  PoolSlotCallback evict;    // may be null
  std::uint32_t slotCount;
  std::uint32_t wordCount;  // words per bitmap, at least (slotCount + 31) / 32
  PoolSlotCallback init;    // may be null
  std::uint32_t cursor;     // slot where the next search starts
};

inline constexpr std::uint32_t kPoolMarkEvictable = 2;
inline constexpr std::uint32_t kPoolTimedRelease = 4;

// Takes n slots: 1 when all were taken, 0 otherwise (slots taken before the search ran out
// stay taken and the cursor is not stored). With kPoolTimedRelease each slot is released by
// a delayed callback after `delay` ticks.
int AllocPoolSlots(PoolDescriptor* pool, void* out, std::uint32_t owner, std::uint32_t n,
                   std::uint32_t flags, std::int32_t delay);

void FreePoolSlot(const void* record, const void* arrayStart, std::uint32_t* inUse,
                  std::uint32_t* evictable, std::uint32_t recordSize);
void FreePoolSlotByIndex(std::uint32_t* inUse, std::uint32_t* evictable, std::uint32_t slot);
void ClearPoolSlotBit(const void* record, const void* arrayStart, std::uint32_t* bitmap,
                      std::uint32_t recordSize);
// flags & kPoolMarkEvictable: clear A, set B; else set A, clear B.
void SetPoolSlotMark(const void* record, const void* arrayStart, std::uint32_t* inUse,
                     std::uint32_t* evictable, std::uint32_t recordSize, std::uint32_t flags);
void FreePoolSlotsByMask(const std::uint32_t* mask, std::uint32_t* inUse, std::uint32_t* evictable,
                         std::uint32_t words);

// The delayed callback behind kPoolTimedRelease: pool.evict(slot, 0, owner, 0), then the
// slot's bits are cleared. `pool` is the pool's 32-bit handle (PoolHandle).
void ReleasePoolSlotCallback(std::uint32_t slot, std::uint32_t pool, std::uint32_t owner);
// What queues a timed release: the delayed callbacks set it at start-up (it queues `release`
// with (slot, pool, owner) after `delay` ticks and returns the request's handle). Without it
// a timed slot has no release and its handle is 0.
using PoolReleaseQueue = std::uint32_t (*)(std::int32_t delay,
                                           void (*release)(std::uint32_t, std::uint32_t,
                                                           std::uint32_t),
                                           std::uint32_t slot, std::uint32_t pool,
                                           std::uint32_t owner);
void SetPoolReleaseQueue(PoolReleaseQueue queue);

// Owners reset their pools at stage load or battle start.
void ResetSlotPool(PoolDescriptor* pool);

// Delayed callbacks carry 32-bit arguments, so a pool is named there by a small handle.
// A handle is given on first use and stays until UnregisterPool. 0 when the table is full.
std::uint32_t PoolHandle(PoolDescriptor* pool);
PoolDescriptor* PoolFromHandle(std::uint32_t handle);
void UnregisterPool(PoolDescriptor* pool);
