// The battle-state snapshot of a suspended battle: the armies' unit records packed into 24
// bytes each, the units that scenario events sent to explicit points, the grid's passage
// block, a few unit-AI flags, the layout variant and the players' valdo gauges. Characters and
// brains are not kept: on resume the units are abstract again and deploy as the players come.
//
// The block comes back from the save file, so the restore brings every field that indexes a
// table or the unit table into range. Packing uses shifts and masks only. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct CharacterBrain;
struct SuspendBlock;
struct UnitRecord;

inline constexpr std::size_t kBattleSnapshotBytes = 12452;
inline constexpr std::size_t kPackedUnitBytes = 24;
inline constexpr std::size_t kSnapshotRememberedAt = 12240;
inline constexpr std::size_t kSnapshotGridAt = 12384;
inline constexpr std::size_t kSnapshotStateWordAt = 12448;
inline constexpr int kMaxRememberedUnits = 12;
// Bit 26 of a packed record's third word: saved without an assigned target. Older blocks
// never set it and restore such a unit aimed at side 0's unit 0.
inline constexpr std::uint32_t kPackedNoAssignedTarget = 1u << 26;

// --- the unit part (kBattleSnapshotBytes)
void SaveBattleSnapshot(std::uint8_t* block);
void RestoreBattleSnapshot(const std::uint8_t* block);

// One record packed as the save does it, height code given (tests and the save).
void PackUnitRecord(const UnitRecord* u, int heightCode, std::uint8_t out[kPackedUnitBytes]);
// (g + 9000) x 0.002 for -9000 <= g <= -1500, else 0 (height grows downward).
int SnapshotHeightCode(float groundHeight);

// --- the units sent to explicit goals (emptied at the battle's set-up)
void ClearRememberedUnits();
// Adds the unit unless it is listed; nothing once 12 are.
void RememberUnit(UnitRecord* unit);
int GetRememberedUnitCount();
UnitRecord* GetRememberedUnit(int n);  // null past the list

// --- the valdo gauges kept for the resume (9-bit values, gauge / 16)
int GetSavedValdoValue(int p);
void SetSavedValdoValue(int p, int value);  // tests
// The character's valdo = min(saved, its maximum) x 16; nothing without a brain.
void ApplySavedPlayerGauge(CharacterBrain* brain, int p);

// The list and the saved values back to empty (process start and tests).
void ResetBattleSnapshot();
