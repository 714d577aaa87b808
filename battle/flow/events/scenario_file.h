// A stage's scenario file: unit placement, the event program (entries of a condition tree and
// a list of actions), three message tables, gimmick trigger rows, the start gimmick list and
// the camera shots. The file is outside input: it is checked whole when it is taken, a bad one
// is refused and the battle then has an empty program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/state/unit_placement.h"

inline constexpr std::uint32_t kScenarioFileFirst = 198;  // media index of stage 0's file
inline constexpr int kScenarioSections = 8;
inline constexpr std::size_t kScenarioHeaderBytes = 36;
inline constexpr std::size_t kConditionNodeBytes = 20;
inline constexpr std::size_t kScenarioActionBytes = 16;
// The queue names an entry with 8 bits: later entries never fire.
inline constexpr int kMaxQueuedEntries = 256;

// Event entry state bits (byte 0 of an entry).
inline constexpr std::uint8_t kEntryFired = 0x1;
inline constexpr std::uint8_t kEntryExecuted = 0x2;

// Loads stage's file (media index 198 + stage). False, with a line naming the stage, when it
// is missing or malformed; the program is then empty.
bool LoadScenarioFile(int stage);
// Takes a copy of a file image (tests, the fuzz target). why names the fault when refused.
bool LoadScenarioFileFromMemory(const std::uint8_t* data, std::size_t size, int stage,
                                const char** why = nullptr);
void FreeScenarioFile();
bool IsScenarioFileLoaded();

// Section n (1..8): its first byte and the bytes from there to the end of the file (null, 0
// without a file or outside 1..8).
const std::uint8_t* GetScenarioSection(int n, std::size_t* bytes = nullptr);
std::uint8_t* GetScenarioUnitPlacementSection(std::size_t* bytes = nullptr);

// --- the event program (section 2)
int GetScenarioEntryCount();  // entries the queue can name (at most 256)
// Entry i's bytes (state, priority, c, a, nodes, actions), or null outside the program.
std::uint8_t* GetScenarioEntry(int i);
inline int EntryPriority(const std::uint8_t* e) { return e[1]; }
inline int EntryNodeCount(const std::uint8_t* e) { return e[2]; }
inline int EntryActionCount(const std::uint8_t* e) { return e[3]; }
inline const std::uint8_t* EntryNodes(const std::uint8_t* e) { return e + 4; }
inline const std::uint8_t* EntryAction(const std::uint8_t* e, int k) {
  return e + 4 + kConditionNodeBytes * e[2] + kScenarioActionBytes * static_cast<std::size_t>(k);
}
