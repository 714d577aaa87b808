/*
 * Hands out blocks from one reserved address range by moving a top offset upwards. The first use
 * reserves the range, and each allocation commits more memory only when the new top passes what is
 * already committed. One mutex serialises reserving and allocating, while the inline checks in the
 * header read the base and the top without it, so the order of the atomic stores matters.
 */
#include "core/game_address_space.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/files/reserved_memory.h"

namespace game_space_detail {
std::atomic<std::uint8_t*> g_base{nullptr};
std::atomic<std::uint64_t> g_usedTop{0};
}  // namespace game_space_detail

namespace {
using namespace game_space_detail;

constexpr std::uint64_t kCommitStep = 1ull
                                      << 20;  // commit in whole MiB to keep mprotect calls rare
constexpr std::uint64_t kFirstOffset = 4096;  // offset 0 (and its page) is never handed out

std::mutex g_lock;
std::uint64_t g_committed = 0;  // bytes made readable and writable, from the base

bool ReserveLocked() {
  if (g_base.load(std::memory_order_relaxed)) return true;
  void* p = platform::ReserveAddressRange(kGameAddressSpaceBytes);
  if (!p) return false;
  // Stored before the base: a reader that sees a base then also sees a valid top.
  g_usedTop.store(kFirstOffset, std::memory_order_release);
  g_base.store(static_cast<std::uint8_t*>(p), std::memory_order_release);
  return true;
}
}  // namespace

bool EnsureGameAddressSpace() {
  std::lock_guard<std::mutex> hold(g_lock);
  return ReserveLocked();
}

void* AllocGameSpace(std::size_t bytes, std::size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 4096) return nullptr;
  std::lock_guard<std::mutex> hold(g_lock);
  if (!ReserveLocked()) return nullptr;
  std::uint64_t top = g_usedTop.load(std::memory_order_relaxed);
  // Rounds up to the alignment: top 4100 with alignment 64 gives 4160.
  std::uint64_t start = (top + alignment - 1) & ~static_cast<std::uint64_t>(alignment - 1);
  // Compared by subtraction, because start + bytes could overflow for a huge request.
  if (bytes > kGameAddressSpaceBytes - start) return nullptr;
  std::uint64_t end = start + bytes;
  if (end > g_committed) {
    std::uint64_t want = (end + kCommitStep - 1) / kCommitStep * kCommitStep;
    if (want > kGameAddressSpaceBytes) want = kGameAddressSpaceBytes;
    if (!platform::CommitAddressRange(g_base.load(std::memory_order_relaxed) + g_committed,
                                      want - g_committed))
      return nullptr;
    g_committed = want;
  }
  // Moved only after the commit succeeded, so offsets below the top are backed by memory and a
  // failed call changes nothing here.
  g_usedTop.store(end, std::memory_order_release);
  return g_base.load(std::memory_order_relaxed) + start;
}

void ReleaseGameSpace(void* block, std::size_t bytes) {
  if (!block || !IsInGameAddressSpace(block, bytes)) return;
  // Only whole pages inside the block go back; their contents read as zero afterwards.
  platform::DiscardAddressRange(block, bytes);
}

std::uint64_t GameSpaceUsedBytes() { return g_usedTop.load(std::memory_order_acquire); }

std::uint32_t GameAddress(const void* p) {
  if (!p) return 0;
  if (!IsInGameAddressSpace(p)) {
    std::fprintf(stderr, "GameAddress: %p is not in the game address space\n", p);
    std::abort();
  }
  return TryGameAddress(p);
}
