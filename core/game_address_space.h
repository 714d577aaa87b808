// The game address space: one reserved range of memory in which every block that a 32-bit
// address field of the game can point at lives (heaps, load heap, packet buffers, relocated
// files, battle arena). A 32-bit game address is an offset into this range; 0 is null and
// nothing is ever placed at offset 0. Pointers are never truncated to 32 bits: convert with
// GameAddress() and GamePointer<T>().
//
// The range is reserved without backing on first use and committed in pieces as blocks are
// handed out, so reserving it costs nothing. Fresh blocks are zero-filled.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace game_space_detail {
extern std::atomic<std::uint8_t*> g_base;     // null until reserved
extern std::atomic<std::uint64_t> g_usedTop;  // offsets below this belong to handed-out blocks
}  // namespace game_space_detail

// Size of the reserved range. Addresses are below this.
inline constexpr std::uint64_t kGameAddressSpaceBytes = 1ull << 30;

// Reserves the range (once, thread-safe). False when the system refuses the reservation.
bool EnsureGameAddressSpace();

// Takes a block of the space: `alignment` is a power of two up to 4096 (64 by default).
// Returns zero-filled memory, or null when the space or the system's memory is exhausted.
// Blocks are never reused; long-lived owners (heaps, packet buffers, arenas) take them once.
void* AllocGameSpace(std::size_t bytes, std::size_t alignment = 64);
// Gives the pages of a block back to the system; its addresses stay retired.
void ReleaseGameSpace(void* block, std::size_t bytes);
// Bytes handed out so far (including the unused guard at offset 0).
std::uint64_t GameSpaceUsedBytes();

// True when [p, p + bytes) lies inside blocks handed out from the space.
inline bool IsInGameAddressSpace(const void* p, std::size_t bytes = 0) {
  using namespace game_space_detail;
  std::uint8_t* base = g_base.load(std::memory_order_acquire);
  if (!base || !p) return false;
  std::uint64_t top = g_usedTop.load(std::memory_order_acquire);
  auto a = reinterpret_cast<std::uintptr_t>(p);
  auto b = reinterpret_cast<std::uintptr_t>(base);
  return a > b && a - b <= top && bytes <= top - (a - b);
}

// Pointer -> 32-bit game address. Null gives 0. Any other pointer outside the space is a
// programming error (its address would be meaningless): the process stops with a message.
std::uint32_t GameAddress(const void* p);

// Like GameAddress but 0 for pointers outside the space (for logs and checks).
inline std::uint32_t TryGameAddress(const void* p) {
  if (!IsInGameAddressSpace(p)) return 0;
  return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) -
                                    game_space_detail::g_base.load(std::memory_order_relaxed));
}

// 32-bit game address -> pointer to `bytes` bytes. Addresses come from data (packets,
// relocated files), so 0 and any range that is not inside handed-out blocks give null.
inline void* GameAddressToPointer(std::uint32_t address, std::size_t bytes = 0) {
  using namespace game_space_detail;
  std::uint8_t* base = g_base.load(std::memory_order_acquire);
  std::uint64_t top = g_usedTop.load(std::memory_order_acquire);
  if (address == 0 || !base || address > top || bytes > top - address) return nullptr;
  return base + address;
}

template <class T>
T* GamePointer(std::uint32_t address) {
  if constexpr (std::is_void_v<T>) {
    return static_cast<T*>(GameAddressToPointer(address, 0));
  } else {
    return static_cast<T*>(GameAddressToPointer(address, sizeof(T)));
  }
}
