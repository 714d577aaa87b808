// The game heaps: first-fit pools of 16-byte units with 16-byte block headers, kept inside
// the game address space (the headers link each other by 32-bit game addresses).
//
// Main heap (60 MiB): AllocGameMemory / FreeGameMemory. Load heap: raw file images and
// scratch, for the loaders that ask for it by name (GetLoadHeap()->pool).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"

// At the start of every block, in the pool's memory.
struct PoolBlockHeader {
  std::uint32_t previous;  // game address of the previous header (circular, address order)
  std::uint32_t next;      // game address of the next header
  std::uint32_t used;      // payload units of this block, header not counted
  std::uint32_t free;      // free units between this payload's end and the next header
};
static_assert(sizeof(PoolBlockHeader) == 16);

struct Pool {
  std::uint8_t* memory = nullptr;
  std::uint32_t units = 0;
  PoolBlockHeader* first = nullptr;  // permanent empty block at the start
  PoolBlockHeader* last = nullptr;   // permanent empty sentinel in the last unit
  PoolBlockHeader* rover = nullptr;  // where the next search starts
};

inline constexpr std::uint32_t kPoolUnit = 16;
inline constexpr std::uint64_t kMainHeapBytes = 62914560;
inline constexpr std::uint64_t kLoadHeapBytes = 20709376;

// Formats `units` 16-byte units at `memory` (which must lie in the game address space and be
// 16-byte aligned) as one free run. False, with the pool left empty, when it cannot.
bool InitPool(Pool* pool, void* memory, std::uint32_t units);
void ResetPool(Pool* pool);

// First fit from the rover. alignment in bytes (a multiple of 16; smaller values mean 16),
// size rounded up to whole units. Null when no free run fits.
void* AllocPoolAligned(Pool* pool, std::uint32_t alignment, std::uint64_t size);
inline void* AllocPool(Pool* pool, std::uint64_t size) { return AllocPoolAligned(pool, 16, size); }
void* AllocPoolZeroed(Pool* pool, std::uint64_t size);

// Returns a block; its units join the free run of the block before it. A pointer that is not
// the payload of a live block of this pool (null, a double free, a foreign pointer) is refused
// and leaves the pool as it was; the return value tells which happened.
bool FreePoolBlock(Pool* pool, void* payload);

// 16 x the free units of every header of the pool.
std::uint64_t CountPoolFreeBytes(const Pool* pool);

class HeapArena {
 public:
  HeapArena() = default;
  HeapArena(const HeapArena&) = delete;
  HeapArena& operator=(const HeapArena&) = delete;
  virtual ~HeapArena();

  // Takes `bytes` zero-filled bytes of the game address space and formats them as the pool.
  // Returns 1, or 0 when the memory could not be taken (the arena stays empty).
  int Create(std::uint64_t bytes, std::uint32_t kind);
  bool IsCreated() const { return memory != nullptr; }

  Pool pool;
  void* memory = nullptr;
  std::uint64_t bytes = 0;
  std::uint32_t kind = 0;  // 0 main heap, 1 load heap
};

class GameHeap : public HeapArena {
 public:
  ~GameHeap() override;
};

extern HeapArena g_MainHeapArena;
extern GameHeap g_LoadHeapArena;

// Creates both heaps (start-up). S_OK, or E_OUTOFMEMORY when either arena cannot be taken:
// start-up must then end with the out-of-memory error. Heaps that exist already are kept.
HRESULT CreateGameHeaps();
// The same with chosen arenas and sizes (CreateGameHeaps uses the globals and the fixed sizes).
HRESULT CreateHeapArenas(HeapArena* main, std::uint64_t mainBytes, HeapArena* load,
                         std::uint64_t loadBytes);

HeapArena* GetMainHeap();
HeapArena* GetLoadHeap();

// Main-heap allocation; null when the heap is full or not created.
void* AllocGameMemory(std::uint32_t alignment, std::uint64_t size);
// Null is ignored; anything that is not a live main-heap block is refused harmlessly.
void FreeGameMemory(void* p);
