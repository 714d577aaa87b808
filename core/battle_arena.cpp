/*
 * Hands out one lazily allocated block by advancing a cursor. A reset only rewinds the cursor, so
 * old contents remain and earlier pointers overlap the new blocks.
 */
#include "core/battle_arena.h"

#include <cstring>

#include "core/game_address_space.h"

namespace {

std::uint8_t* g_arena = nullptr;
std::uint32_t g_cursor = 0;

// The block is taken from the game address space once and kept for the run.
std::uint8_t* Arena() {
  if (!g_arena) g_arena = static_cast<std::uint8_t*>(AllocGameSpace(kBattleArenaBytes, 16));
  return g_arena;
}

}  // namespace

void ResetBattleArena() { g_cursor = 0; }

std::uint32_t GetBattleArenaUsed() { return g_cursor; }

void* AllocFromBattleArena(std::uint32_t size) {
  std::uint8_t* arena = Arena();
  // Widening first keeps the rounding from wrapping: 40 becomes 48, and 0xFFFFFFFF becomes
  // 0x100000000, which fails the fit test instead of turning into 0.
  const std::uint64_t rounded = (std::uint64_t{size} + 15) & ~std::uint64_t{15};
  if (!arena || rounded > kBattleArenaBytes - g_cursor) return nullptr;
  void* block = arena + g_cursor;
  g_cursor += static_cast<std::uint32_t>(rounded);
  return block;
}

void* AllocZeroedFromBattleArena(std::uint32_t size) {
  void* block = AllocFromBattleArena(size);
  if (block) std::memset(block, 0, size);
  return block;
}
