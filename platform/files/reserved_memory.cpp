/*
 * Maps address space without access, opens parts of it through page protection, and drops page
 * contents without unmapping them.
 */
#include "platform/files/reserved_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void* ReserveAddressRange(std::size_t bytes) {
  // No backing and no swap accounting until pages are committed and touched.
  void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool CommitAddressRange(void* start, std::size_t bytes) {
  return ::mprotect(start, bytes, PROT_READ | PROT_WRITE) == 0;
}

void DiscardAddressRange(void* start, std::size_t bytes) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto a = reinterpret_cast<std::uintptr_t>(start);
  // Rounds the start up and the end down, which needs a power-of-two page size: with 4096, offset
  // 2048 and 12288 bytes give 4096 to 12288.
  const std::uintptr_t first = (a + page - 1) & ~(page - 1);
  const std::uintptr_t last = (a + bytes) & ~(page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace platform
