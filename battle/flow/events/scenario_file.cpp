/*
 * Holds the current stage's scenario file and hands out pointers into it. A load first drops the
 * old file, then checks the new image as a whole, and only then copies it and records section and
 * entry offsets, so the accessors need no bounds checks of the contents. The unit placement
 * section is passed on as a pointer into the same buffer, which ties its lifetime to the file's.
 * After a refused or failed load nothing is held and the program is empty.
 */
#include "battle/flow/events/scenario_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "battle/state/unit_placement.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_memory.h"
#include "core/media_files.h"

namespace {

std::vector<std::uint8_t> g_file;
std::uint32_t g_sections[kScenarioSections] = {};
std::vector<std::uint32_t> g_entryOffsets;  // from the file's start
// Returns null when the image is sound, else the name of the part that is wrong. The outputs may
// be partly filled on failure, so the caller uses them only after success.
const char* Check(const std::uint8_t* d, std::size_t size, std::uint32_t sections[8],
                  std::vector<std::uint32_t>& entries) {
  if (size < kScenarioHeaderBytes) return "header";
  for (int n = 0; n < kScenarioSections; ++n) {
    sections[n] = ReadLe32(d + 4 + 4 * n);
    // An offset equal to the size is accepted and gives an empty section.
    if (sections[n] > size) return "section offset";
  }
  // Sums are done in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
  const std::uint64_t program = sections[1];
  if (program + 4 > size) return "event program count";
  const std::uint32_t count = ReadLe32(d + program);
  if (program + 4 + 4ull * count > size) return "event program offsets";
  entries.clear();
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entry offsets count from the start of the program section, not of the file.
    const std::uint64_t at = program + ReadLe32(d + program + 4 + 4ull * i);
    if (at + 4 > size) return "event entry offset";
    const std::uint64_t end =
        at + 4 + kConditionNodeBytes * d[at + 2] + kScenarioActionBytes * d[at + 3];
    if (end > size) return "event entry size";
    entries.push_back(static_cast<std::uint32_t>(at));
  }
  // Entries may share bytes, but the game writes each entry's state byte in place: one that is
  // another entry's node or action count would change that count under it and send its reader
  // past what was checked here.
  std::vector<std::uint32_t> starts = entries;
  // Sorted for the binary search. With entries at 12 and 15, 15 - 3 = 12 is found: the second's
  // state byte is the first's action count.
  std::sort(starts.begin(), starts.end());
  for (const std::uint32_t at : starts)
    for (const std::uint32_t countByte : {2u, 3u})
      if (at >= countByte && std::binary_search(starts.begin(), starts.end(), at - countByte))
        return "event entry whose state byte is another's count";
  return nullptr;
}

void Forget() {
  // The unit placement's lists point into this file's unit section: they go with it.
  const std::uint8_t* units = GetScenarioUnitSection();
  if (units && !g_file.empty() && units >= g_file.data() && units < g_file.data() + g_file.size())
    ResetPlacement();
  // The range test above needs the old buffer, so it is cleared only now.
  g_file.clear();
  g_file.shrink_to_fit();
  g_entryOffsets.clear();
  std::memset(g_sections, 0, sizeof g_sections);
  SetScenarioUnitSection(nullptr, 0);
}

}  // namespace

bool LoadScenarioFileFromMemory(const std::uint8_t* data, std::size_t size, int stage,
                                const char** why) {
  // Done before checking, so a refusal never leaves the previous stage's program running. The data
  // must therefore not point into the file held so far.
  Forget();
  std::uint32_t sections[kScenarioSections];
  std::vector<std::uint32_t> entries;
  const char* fault = data ? Check(data, size, sections, entries) : "no data";
  if (why) *why = fault;
  if (fault) {
    DebugLog("scenario file of stage %d refused: bad %s\n", stage, fault);
    return false;
  }
  if (entries.size() > kMaxQueuedEntries)
    DebugLog("scenario file of stage %d: %zu event entries, those from %d on never fire\n", stage,
             entries.size(), kMaxQueuedEntries);
  g_file.assign(data, data + size);
  std::memcpy(g_sections, sections, sizeof g_sections);
  g_entryOffsets = std::move(entries);
  // Must follow the copy and the offsets, since the section pointer is computed from both.
  std::size_t unitBytes = 0;
  std::uint8_t* units = GetScenarioUnitPlacementSection(&unitBytes);
  SetScenarioUnitSection(units, unitBytes);
  return true;
}

bool LoadScenarioFile(int stage) {
  const std::uint32_t index = kScenarioFileFirst + static_cast<std::uint32_t>(stage);
  HRESULT result = S_OK;
  // A negative stage skips the media lookup and is logged with result 0.
  void* image = stage >= 0 ? LoadFileById(index, &result) : nullptr;
  if (!image) {
    Forget();
    DebugLog("scenario file of stage %d: not loaded (0x%08X)\n", stage,
             static_cast<unsigned>(result));
    return false;
  }
  // The image is copied, so it can be freed whether or not it was accepted.
  const bool ok = LoadScenarioFileFromMemory(static_cast<const std::uint8_t*>(image),
                                             GetFileSizeById(index), stage);
  FreeGameMemory(image);
  return ok;
}

void FreeScenarioFile() { Forget(); }

bool IsScenarioFileLoaded() { return !g_file.empty(); }

const std::uint8_t* GetScenarioSection(int n, std::size_t* bytes) {
  if (bytes) *bytes = 0;
  if (g_file.empty() || n < 1 || n > kScenarioSections) return nullptr;
  const std::uint32_t at = g_sections[n - 1];
  // Counts to the end of the file, so it includes the sections that lie behind this one.
  if (bytes) *bytes = g_file.size() - at;
  return g_file.data() + at;
}

std::uint8_t* GetScenarioUnitPlacementSection(std::size_t* bytes) {
  return const_cast<std::uint8_t*>(GetScenarioSection(1, bytes));
}

int GetScenarioEntryCount() {
  return static_cast<int>(std::min<std::size_t>(g_entryOffsets.size(), kMaxQueuedEntries));
}

std::uint8_t* GetScenarioEntry(int i) {
  if (i < 0 || i >= GetScenarioEntryCount()) return nullptr;
  return g_file.data() + g_entryOffsets[static_cast<std::size_t>(i)];
}
