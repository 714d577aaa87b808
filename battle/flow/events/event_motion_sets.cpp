/*
 * Prepares the two model records that event units take their motions from. The motion table
 * arrives with entry numbers in the word at +4 of each 16-byte record, and building a set replaces
 * them in place with addresses, so it can run only once per loaded table. For set 1, a player
 * whose required motion is not in the block gets it from a separate file, whose first four entries
 * are patched into the same table afterwards. Those files are owned here until they are replaced
 * or released.
 */
#include "battle/flow/events/event_motion_sets.h"

#include "battle/flow/events/event_officer_tables.h"
#include "battle/stage/stage_event_file.h"
#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "render/model_roster.h"

namespace {

std::uint8_t* g_playerFiles[2];

// Address + 4 of entry e of a motion data block; 0 when the entry is empty (too short for its
// channel count, or without channels) or outside.
std::uint32_t EntryAddress(std::uint8_t* block, std::size_t bytes, std::uint32_t e) {
  if (!block || bytes < 4) return 0;
  const std::uint32_t n = ReadLe32(block);
  if (e >= n || (bytes - 4) / 4 < n) return 0;
  if ((ReadLe32(block + 4 + 4 * std::size_t{e}) & ~3u) < 8) return 0;
  // The data begins after the count and the n size words, rounded up to 16 bytes: n = 3 gives 16,
  // n = 5 gives 32. Entries follow one another, so the sizes before e are added up.
  std::size_t at = (std::size_t{n} + 4) / 4 * 16;
  for (std::uint32_t j = 0; j < e; ++j) {
    at += ReadLe32(block + 4 + 4 * j) & ~3u;
    if (at > bytes) return 0;
  }
  if (at > bytes || bytes - at < 8 || ReadLe32(block + at + 4) == 0) return 0;
  return GameAddress(block + at + 4);
}

int PlayersInBattle() { return (g_BattleFlags & BATTLE_SPLIT_SCREEN) ? 2 : 1; }

}  // namespace

void BuildEventMotionSet(int set) {
  if (set != 0 && set != 1) return;
  ModelTypeRecord& r = *GetEventModelSlot(set);
  // Cleared first, so that without a block or table the record keeps only its model type.
  r = ModelTypeRecord{};
  r.modelType = static_cast<std::uint16_t>(kEventModelTypeFirst + set);
  std::size_t blockBytes = 0;
  std::uint32_t count = 0;
  std::uint8_t* block = GetEventMotionBlock(set, &blockBytes);
  std::uint8_t* table = GetEventMotionTable(set, &count);
  if (!block || !table) return;
  r.actionTable = {table, count * 16};
  r.normalSet = {block, static_cast<std::uint32_t>(blockBytes)};
  r.actionCount = static_cast<std::uint16_t>(count > 0xFFFF ? 0xFFFF : count);

  int required[2] = {-1, -1};
  bool needsFile[2] = {false, false};
  const int players = set == 1 ? PlayersInBattle() : 0;
  for (int p = 0; p < players; ++p) {
    required[p] = SelectOfficerMotion(3, GetPlayerEventMotionSet(p), 0);
    needsFile[p] = true;
  }
  // Records whose own entry is empty or outside are pointed at entry 0 instead.
  const std::uint32_t fallback = EntryAddress(block, blockBytes, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* word = table + 16 * i + 4;
    const std::uint32_t address = EntryAddress(block, blockBytes, ReadLe32(word));
    WriteLe32(word, address ? address : fallback);
    if (address)
      for (int p = 0; p < players; ++p)
        if (required[p] == static_cast<int>(i)) needsFile[p] = false;
  }
  // Must wait for the loop to finish: loading writes addresses into this table, and the loop would
  // read them as entry numbers.
  for (int p = 0; p < players; ++p)
    if (needsFile[p]) LoadPlayerEventMotion(p);
}

bool LoadPlayerEventMotion(int p) {
  if (p != 0 && p != 1) return false;
  const int s = GetPlayerEventMotionSet(p);
  const std::uint32_t id = kEventMotionFileFirstId + static_cast<std::uint32_t>(s < 0 ? 0 : s);
  auto* file = static_cast<std::uint8_t*>(LoadFileById(id));
  if (!file) {
    DebugLog("event motion file %u could not be read\n", id);
    return false;
  }
  return AdoptPlayerEventMotion(p, file, GetFileSizeById(id));
}

// Takes ownership of `file` in every case: it is kept on success and freed when refused.
bool AdoptPlayerEventMotion(int p, std::uint8_t* file, std::size_t bytes) {
  if (p != 0 && p != 1) {
    FreeGameMemory(file);
    return false;
  }
  if (g_playerFiles[p]) FreeGameMemory(g_playerFiles[p]);
  g_playerFiles[p] = nullptr;
  if (!file) return false;
  const int s = GetPlayerEventMotionSet(p);
  std::uint32_t entries[4] = {};
  bool ok = bytes >= 4 && IsInGameAddressSpace(file, bytes) && ReadLe32(file) >= 4 &&
            (bytes - 4) / 4 >= ReadLe32(file);
  for (int e = 0; ok && e < 4; ++e) {
    const std::uint32_t off = ReadLe32(file + 4 + 4 * e);
    ok = off <= bytes && bytes - off >= 8;
    // Taken while the words are still offsets; the loop below overwrites them with addresses.
    if (ok) entries[e] = GameAddress(file + off + 4);
  }
  if (!ok) {
    DebugLog("event motion file of set %d refused: its entries leave the file\n", s);
    FreeGameMemory(file);
    return false;
  }
  const std::uint32_t count = ReadLe32(file);
  for (std::uint32_t e = 0; e < count; ++e) {
    const std::uint32_t off = ReadLe32(file + 4 + 4 * e);
    WriteLe32(file + 4 + 4 * e, off < bytes ? GameAddress(file + off) : 0);
  }
  g_playerFiles[p] = file;

  std::uint32_t records = 0;
  std::uint8_t* table = GetEventMotionTable(kEventPartB, &records);
  const int i0 = SelectOfficerMotion(3, s, 0), i1 = SelectOfficerMotion(3, s, 1);
  // Entries go in pairs to neighbouring records: with i0 = 20 and i1 = 30 they fill records 20,
  // 21, 30 and 31.
  const int targets[4] = {i0, i0 + 1, i1, i1 + 1};
  for (int e = 0; e < 4; ++e)
    if (table && targets[e] >= 0 && static_cast<std::uint32_t>(targets[e]) < records)
      WriteLe32(table + 16 * targets[e] + 4, entries[e]);
  return true;
}

bool HasPlayerEventMotion(int p) { return (p == 0 || p == 1) && g_playerFiles[p]; }

void ReleaseEventMotionFiles() {
  for (std::uint8_t*& f : g_playerFiles) {
    if (f) FreeGameMemory(f);
    // Clearing the pointer keeps a second release from freeing the file again and makes
    // HasPlayerEventMotion() answer false.
    f = nullptr;
  }
  *GetEventModelSlot(0) = ModelTypeRecord{};
  *GetEventModelSlot(1) = ModelTypeRecord{};
  ReleaseStageEventFile();
}
