// The battle arena: one block of 269,088 bytes in the game address space, handed out front
// to back in 16-byte units for data that lives exactly one battle (the field grid, primitive
// batches, battle-flow tables). Nothing is freed singly; the battle's initialisation resets it.
// A request that does not fit in what is left gets null and takes nothing.
#pragma once
#include <cstdint>

inline constexpr std::uint32_t kBattleArenaBytes = 269088;

// Every block handed out is forgotten: the next allocation starts at the front again.
void ResetBattleArena();
// Bytes handed out since the last reset (whole 16-byte units).
std::uint32_t GetBattleArenaUsed();
// The next `size` bytes rounded up to 16, 16-byte aligned; null when they do not fit (or the
// game address space cannot supply the arena).
void* AllocFromBattleArena(std::uint32_t size);
// The same, with `size` bytes zero-filled.
void* AllocZeroedFromBattleArena(std::uint32_t size);
