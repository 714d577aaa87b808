/*
 * Runs the game heaps as circular lists of block headers in address order, each header recording
 * its payload and the free run behind it. Allocating splits a free run and links a new header into
 * it; freeing unlinks the header, and its units fall to the block before. The arenas take their
 * memory from the game address space and format it as a pool, and the main heap's functions pass
 * through to that pool. No pool function takes a lock, so threads must not use one pool at the
 * same time.
 */
#include "core/game_memory.h"

#include <cstdio>
#include <cstring>

#include "core/debug_log.h"
#include "core/game_address_space.h"

HeapArena g_MainHeapArena;
GameHeap g_LoadHeapArena;

namespace {

inline PoolBlockHeader* At(std::uint32_t address) {
  return reinterpret_cast<PoolBlockHeader*>(
      game_space_detail::g_base.load(std::memory_order_relaxed) + address);
}
inline std::uint32_t AddressOf(const void* p) {
  return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) -
                                    game_space_detail::g_base.load(std::memory_order_relaxed));
}

// Links the two permanent headers to each other and gives everything between them to the first:
// 100 units leave 98 free. Payload bytes are not cleared, and blocks handed out earlier are simply
// forgotten.
void FormatPool(Pool* pool) {
  std::uint32_t first = AddressOf(pool->first);
  std::uint32_t last = AddressOf(pool->last);
  *pool->first = PoolBlockHeader{last, last, 0, pool->units - 2};
  *pool->last = PoolBlockHeader{first, first, 0, 0};
  pool->rover = pool->first;
}

// A header address that could belong to this pool: inside it and on a unit boundary.
bool IsPoolHeaderAddress(const Pool* pool, std::uint32_t address) {
  std::uint32_t first = AddressOf(pool->first);
  std::uint32_t last = AddressOf(pool->last);
  return address >= first && address <= last && (address - first) % kPoolUnit == 0;
}

}  // namespace

bool InitPool(Pool* pool, void* memory, std::uint32_t units) {
  *pool = Pool{};
  if (!memory || units < 2 || reinterpret_cast<std::uintptr_t>(memory) % kPoolUnit != 0 ||
      !IsInGameAddressSpace(memory, std::uint64_t{units} * kPoolUnit))
    return false;
  pool->memory = static_cast<std::uint8_t*>(memory);
  pool->units = units;
  pool->first = reinterpret_cast<PoolBlockHeader*>(memory);
  pool->last =
      reinterpret_cast<PoolBlockHeader*>(pool->memory + std::uint64_t{units - 1} * kPoolUnit);
  FormatPool(pool);
  return true;
}

void ResetPool(Pool* pool) {
  if (pool->first) FormatPool(pool);
}

void* AllocPoolAligned(Pool* pool, std::uint32_t alignment, std::uint64_t size) {
  if (!pool->rover) return nullptr;
  std::uint64_t n = (size + 15) / 16;
  // Also keeps n small enough for the 32-bit header fields below.
  if (n >= pool->units) return nullptr;
  // Rounds down to a multiple of 16, so 40 is treated as 32.
  std::uint64_t alignBytes = alignment < kPoolUnit ? kPoolUnit : alignment / kPoolUnit * kPoolUnit;
  // Alignment is of the real address, so the base's own alignment (a page) counts.
  auto base =
      reinterpret_cast<std::uintptr_t>(game_space_detail::g_base.load(std::memory_order_relaxed));

  PoolBlockHeader* h = pool->rover;
  do {
    std::uint32_t hAddr = AddressOf(h);
    // c is the earliest possible payload address: past this header, its payload and the new
    // header. For h at 0x1000 with nothing used, c is 0x1020. Alignment 64 moves p to 0x1040,
    // which leaves two padding units and puts the new header at 0x1030.
    std::uint64_t c = hAddr + 16 + std::uint64_t{16} * h->used + 16;
    std::uint64_t p = ((base + c + alignBytes - 1) / alignBytes * alignBytes) - base;
    std::uint64_t padUnits = (p - c) / 16;
    // The extra unit is for the new header. The last header has no free units and always fails
    // this test, so no block is placed behind it.
    if (std::uint64_t{h->free} >= padUnits + 1 + n) {
      std::uint32_t newAddr = static_cast<std::uint32_t>(p - 16);
      PoolBlockHeader* nh = At(newAddr);
      std::uint32_t nextAddr = h->next;
      PoolBlockHeader* next = At(nextAddr);
      nh->previous = hAddr;
      nh->next = nextAddr;
      next->previous = newAddr;
      h->next = newAddr;
      nh->used = static_cast<std::uint32_t>(n);
      nh->free = static_cast<std::uint32_t>((nextAddr - newAddr) / 16 - n - 1);
      // What stays with h is the padding before the new header.
      h->free = (newAddr - hAddr) / 16 - h->used - 1;
      // The next search starts at the new block instead of walking over the full ones before it.
      pool->rover = nh;
      return At(static_cast<std::uint32_t>(p));
    }
    h = At(h->next);
  } while (h != pool->rover);
  return nullptr;
}

void* AllocPoolZeroed(Pool* pool, std::uint64_t size) {
  void* p = AllocPool(pool, size);
  // Clears the requested size only; the rest of the last unit keeps its old bytes.
  if (p) std::memset(p, 0, size);
  return p;
}

bool FreePoolBlock(Pool* pool, void* payload) {
  if (!payload || !pool->first) return false;
  auto* bytes = static_cast<std::uint8_t*>(payload);
  // The lowest payload follows the first header and its own. The highest may equal the last
  // header's address, when a block of size 0 sits right before it.
  if (bytes < pool->memory + 2 * kPoolUnit || bytes > reinterpret_cast<std::uint8_t*>(pool->last))
    return false;
  std::uint32_t hAddr = AddressOf(bytes - 16);
  // Must come before the header is read, so that a foreign pointer cannot lead the reads outside
  // the pool.
  if (!IsPoolHeaderAddress(pool, hAddr)) return false;
  PoolBlockHeader* h = At(hAddr);
  if (h == pool->first || h == pool->last) return false;
  // A live block is linked both ways; a freed or never-allocated place is not.
  if (!IsPoolHeaderAddress(pool, h->previous) || !IsPoolHeaderAddress(pool, h->next) ||
      h->previous >= hAddr || h->next <= hAddr)
    return false;
  PoolBlockHeader* prev = At(h->previous);
  PoolBlockHeader* next = At(h->next);
  // After a free the old header still holds its links, but the neighbours no longer point back,
  // which is how a double free is caught.
  if (prev->next != hAddr || next->previous != hAddr) return false;

  // The rover must stay on a linked header, or the search loop might never meet it again; the
  // previous block is still linked.
  pool->rover = prev;
  prev->next = h->next;
  next->previous = h->previous;
  // Everything up to the next header becomes free. With prev at 0x1000 using nothing and next at
  // 0x1100, that is 16 - 0 - 1 = 15 units.
  prev->free = (h->next - h->previous) / 16 - prev->used - 1;
  return true;
}

std::uint64_t CountPoolFreeBytes(const Pool* pool) {
  if (!pool->first) return 0;
  std::uint64_t units = 0;
  const PoolBlockHeader* h = pool->first;
  while (true) {
    units += h->free;
    if (h == pool->last) break;
    h = At(h->next);
  }
  return units * kPoolUnit;
}

HeapArena::~HeapArena() {
  if (memory) ReleaseGameSpace(memory, bytes);
}

GameHeap::~GameHeap() = default;

int HeapArena::Create(std::uint64_t size, std::uint32_t arenaKind) {
  if (memory) return 0;
  std::uint64_t units = size / kPoolUnit;
  if (units < 2 || units > 0xFFFFFFFFu) return 0;
  void* block = AllocGameSpace(size, 4096);  // fresh space is already zero-filled
  if (!block) return 0;
  if (!InitPool(&pool, block, static_cast<std::uint32_t>(units))) return 0;
  // Set only once the pool is formatted, since IsCreated() tests this pointer.
  memory = block;
  bytes = size;
  kind = arenaKind;
  return 1;
}

HRESULT CreateHeapArenas(HeapArena* main, std::uint64_t mainBytes, HeapArena* load,
                         std::uint64_t loadBytes) {
  bool ok = main->IsCreated() || main->Create(mainBytes, 0) == 1;
  // The load heap is tried even when the main heap failed. An arena that succeeded stays, and a
  // later call keeps it.
  ok = (load->IsCreated() || load->Create(loadBytes, 1) == 1) && ok;
  if (!ok) {
    std::fprintf(stderr, "CreateGameHeaps: the game heaps could not be taken (%llu + %llu bytes)\n",
                 static_cast<unsigned long long>(mainBytes),
                 static_cast<unsigned long long>(loadBytes));
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CreateGameHeaps() {
  return CreateHeapArenas(&g_MainHeapArena, kMainHeapBytes, &g_LoadHeapArena, kLoadHeapBytes);
}

HeapArena* GetMainHeap() { return &g_MainHeapArena; }
HeapArena* GetLoadHeap() { return &g_LoadHeapArena; }

void* AllocGameMemory(std::uint32_t alignment, std::uint64_t size) {
  // Before the heap is created the pool has no rover, so this returns null.
  return AllocPoolAligned(&g_MainHeapArena.pool, alignment, size);
}

void FreeGameMemory(void* p) {
  if (!p) return;
  if (!FreePoolBlock(&g_MainHeapArena.pool, p))
    DebugLog("FreeGameMemory: %p is not a live block of the main heap; ignored\n", p);
}
