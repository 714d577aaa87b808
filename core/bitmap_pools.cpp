/*
 * Manages slots of record arrays through two bitmaps per pool, 32 slots to a word. A set inUse bit
 * keeps a slot from being allocated, while an evictable one can be taken again after the pool's
 * evict callback has run. Allocation scans round from a cursor and may queue a timed release,
 * which comes back through ReleasePoolSlotCallback. The queue carries the pool as a small integer
 * handle, resolved through a global table.
 */
#include "core/bitmap_pools.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace {

PoolReleaseQueue g_releaseQueue = nullptr;

constexpr std::uint32_t kMaxPoolHandles = 64;
std::array<PoolDescriptor*, kMaxPoolHandles> g_PoolHandles{};

// The record must lie in the array that starts at arrayStart. Division rounds down, so with
// 48-byte records an offset of 100 still gives slot 2.
std::uint32_t SlotOf(const void* record, const void* arrayStart, std::uint32_t recordSize) {
  auto offset =
      static_cast<const std::uint8_t*>(record) - static_cast<const std::uint8_t*>(arrayStart);
  return static_cast<std::uint32_t>(offset / recordSize);
}

void ClearBit(std::uint32_t* bitmap, std::uint32_t slot) {
  bitmap[slot >> 5] &= ~(1u << (slot & 31));
}

void SetBit(std::uint32_t* bitmap, std::uint32_t slot) { bitmap[slot >> 5] |= 1u << (slot & 31); }

}  // namespace

int AllocPoolSlots(PoolDescriptor* pool, void* out, std::uint32_t owner, std::uint32_t n,
                   std::uint32_t flags, std::int32_t delay) {
  // Asking for no slots succeeds even without a pool.
  if (!pool || n == 0) return n == 0 ? 1 : 0;
  // Bits beyond the last slot of a partial last word are never looked at.
  const std::uint32_t count = std::min(pool->slotCount, pool->wordCount * 32);
  if (count == 0) return 0;
  std::uint32_t cursor = pool->cursor < count ? pool->cursor : 0;
  std::uint32_t ordinal = 0;
  std::uint32_t examined = 0;  // slots looked at since the last one taken
  while (examined < count) {
    const std::uint32_t word = cursor >> 5;
    const std::uint32_t wordEnd = std::min((word + 1) * 32, count);
    const std::uint32_t first = cursor & 31;
    const std::uint32_t last = wordEnd - word * 32;  // one past the last bit to look at
    // With 40 slots and the cursor at 35, first is 3 and last is 8, giving 0xF8, which is slots 35
    // to 39. A full word is handled apart because shifting a 32-bit value by 32 is undefined.
    std::uint32_t window = (last == 32 ? ~0u : (1u << last) - 1) & ~((1u << first) - 1);
    // Only inUse is consulted, so evictable slots count as free.
    std::uint32_t freeBits = ~pool->inUse[word] & window;
    if (freeBits == 0) {
      examined += wordEnd - cursor;
      cursor = wordEnd == count ? 0 : wordEnd;
      continue;
    }
    const std::uint32_t slot = word * 32 + static_cast<std::uint32_t>(std::countr_zero(freeBits));
    const std::uint32_t bit = 1u << (slot & 31);
    // The old occupant is evicted before init fills the slot.
    if ((pool->evictable[word] & bit) && pool->evict) pool->evict(slot, ordinal, out, 0);
    // Stays 0 without a timed release or a queue; init receives it either way.
    std::uint32_t handle = 0;
    if ((flags & kPoolTimedRelease) && g_releaseQueue)
      handle = g_releaseQueue(delay, ReleasePoolSlotCallback, slot, PoolHandle(pool), owner);
    if (pool->init) pool->init(slot, ordinal, out, handle);
    ++ordinal;
    if (flags & kPoolMarkEvictable) {
      pool->evictable[word] |= bit;
    } else {
      pool->inUse[word] |= bit;
    }
    cursor = slot + 1 == count ? 0 : slot + 1;
    examined = 0;
    if (--n == 0) {
      // The next call resumes after the last slot taken, so reuse moves round the pool.
      pool->cursor = cursor;
      return 1;
    }
  }
  // A full round found nothing free. Slots taken earlier in this call keep their marks, and the
  // stored cursor has not moved.
  return 0;
}

void FreePoolSlot(const void* record, const void* arrayStart, std::uint32_t* inUse,
                  std::uint32_t* evictable, std::uint32_t recordSize) {
  FreePoolSlotByIndex(inUse, evictable, SlotOf(record, arrayStart, recordSize));
}

void FreePoolSlotByIndex(std::uint32_t* inUse, std::uint32_t* evictable, std::uint32_t slot) {
  ClearBit(inUse, slot);
  ClearBit(evictable, slot);
}

void ClearPoolSlotBit(const void* record, const void* arrayStart, std::uint32_t* bitmap,
                      std::uint32_t recordSize) {
  ClearBit(bitmap, SlotOf(record, arrayStart, recordSize));
}

void SetPoolSlotMark(const void* record, const void* arrayStart, std::uint32_t* inUse,
                     std::uint32_t* evictable, std::uint32_t recordSize, std::uint32_t flags) {
  const std::uint32_t slot = SlotOf(record, arrayStart, recordSize);
  // Exactly one of the two bits is left set, whatever the slot's state was.
  if (flags & kPoolMarkEvictable) {
    ClearBit(inUse, slot);
    SetBit(evictable, slot);
  } else {
    SetBit(inUse, slot);
    ClearBit(evictable, slot);
  }
}

void FreePoolSlotsByMask(const std::uint32_t* mask, std::uint32_t* inUse, std::uint32_t* evictable,
                         std::uint32_t words) {
  for (std::uint32_t i = 0; i < words; ++i) {
    inUse[i] &= ~mask[i];
    evictable[i] &= ~mask[i];
  }
}

void ReleasePoolSlotCallback(std::uint32_t slot, std::uint32_t pool, std::uint32_t owner) {
  PoolDescriptor* p = PoolFromHandle(pool);
  // A release may come due after its pool was unregistered; the handle then gives null and nothing
  // is touched.
  if (!p || slot >= p->slotCount) return;
  if (p->evict) {
    // Here the third argument carries the owner value given at allocation, not an output pointer.
    p->evict(slot, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(owner)), 0);
  }
  FreePoolSlotByIndex(p->inUse, p->evictable, slot);
}

void SetPoolReleaseQueue(PoolReleaseQueue queue) { g_releaseQueue = queue; }

// Clears the marks without calling evict, and leaves the pool's handle registered.
void ResetSlotPool(PoolDescriptor* pool) {
  std::fill_n(pool->inUse, pool->wordCount, 0u);
  std::fill_n(pool->evictable, pool->wordCount, 0u);
  pool->cursor = 0;
}

// Handles are the table index plus one, which keeps 0 for "none". The whole table is searched
// before a gap is used, so a pool registered beyond a gap keeps its handle.
std::uint32_t PoolHandle(PoolDescriptor* pool) {
  std::uint32_t freeIndex = kMaxPoolHandles;
  for (std::uint32_t i = 0; i < kMaxPoolHandles; ++i) {
    if (g_PoolHandles[i] == pool) return i + 1;
    if (!g_PoolHandles[i] && freeIndex == kMaxPoolHandles) freeIndex = i;
  }
  // With 64 pools registered a further one gets 0, which PoolFromHandle turns into null.
  if (freeIndex == kMaxPoolHandles) return 0;
  g_PoolHandles[freeIndex] = pool;
  return freeIndex + 1;
}

PoolDescriptor* PoolFromHandle(std::uint32_t handle) {
  if (handle == 0 || handle > kMaxPoolHandles) return nullptr;
  return g_PoolHandles[handle - 1];
}

// The emptied entry can go to the next pool registered, and the old handle number then names that
// pool.
void UnregisterPool(PoolDescriptor* pool) {
  for (auto& entry : g_PoolHandles) {
    if (entry == pool) entry = nullptr;
  }
}
