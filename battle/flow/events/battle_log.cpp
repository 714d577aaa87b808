/*
 * Keeps battle messages in a ring of small records and turns them back into text on demand. Adding
 * an entry stamps it with the elapsed frames and the pending speaker, which is set beforehand and
 * used up by that one entry. Readers count back from the newest through a shared lookup, and text
 * is built from the names and tables in force at reading time. Saving copies the ring, its index
 * and the pending speaker.
 */
#include "battle/flow/events/battle_log.h"

#include <cstring>

#include "battle/flow/events/battle_messages.h"
#include "battle/state/battle_session.h"
#include "battle/state/data_text_format.h"
#include "battle/state/name_tables.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_types.h"

namespace {

// `next` is the slot written next, which is also the oldest entry once the ring is full. `speaker`
// waits for the next added entry.
struct BattleLog {
  BattleLogEntry entries[kBattleLogEntries];
  std::uint8_t next;
  std::uint8_t speaker[2];
};
// Zeroed entries would read as system messages, because source 0 means that, so each one is marked
// empty.
BattleLog g_log = [] {
  BattleLog log{};
  for (auto& e : log.entries) e.source = kBattleLogEmpty;
  log.speaker[0] = log.speaker[1] = kNoLogSpeaker;
  return log;
}();

const BattleLogEntry* Back(int n) {
  if (n < 0 || n >= kBattleLogEntries) return nullptr;
  // Adding twice the ring size keeps the sum positive before the modulo. With next 3, n 0 gives 34
  // % 16 = slot 2, and n 15 gives 19 % 16 = slot 3, the oldest.
  return &g_log.entries[(g_log.next + 2 * kBattleLogEntries - 1 - n) % kBattleLogEntries];
}

const char* LeaderName(int side, int unit) {
  // Side 2 stands for no unit and gives an empty name, so the formats still get a string argument.
  if (side != 0 && side != 1) return "";
  const char* name = GetPlacementLeaderName(side, unit);
  return name ? name : "";
}

}  // namespace

void ResetBattleLog() {
  // Whole entries: an empty one still goes into a suspend save.
  for (auto& e : g_log.entries) {
    e = BattleLogEntry{};
    e.source = kBattleLogEmpty;
  }
  // The pending speaker is left alone; ClearBattleLogSpeaker drops it.
  g_log.next = 0;
}

void SetBattleLogSpeaker(int a, int b) {
  g_log.speaker[0] = static_cast<std::uint8_t>(a);
  g_log.speaker[1] = static_cast<std::uint8_t>(b);
}
void ClearBattleLogSpeaker() { g_log.speaker[0] = g_log.speaker[1] = kNoLogSpeaker; }
bool HasBattleLogSpeaker() { return g_log.speaker[0] != kNoLogSpeaker; }

void AddBattleLogEntry(int source, int message, int side, int unit, int side2, int value) {
  BattleLogEntry& e = g_log.entries[g_log.next % kBattleLogEntries];
  // Fields keep only the low byte of each argument, and a source of 255 would make the entry read
  // as empty.
  e.source = static_cast<std::uint8_t>(source);
  e.message = static_cast<std::uint8_t>(message);
  e.speaker[0] = g_log.speaker[0];
  e.speaker[1] = g_log.speaker[1];
  e.side = static_cast<std::uint8_t>(side);
  e.unit = static_cast<std::uint8_t>(unit);
  e.side2 = static_cast<std::uint8_t>(side2);
  e.value = static_cast<std::uint8_t>(value);
  e.time = static_cast<std::uint32_t>(GetBattleElapsedFrames());
  g_log.next = static_cast<std::uint8_t>((g_log.next + 1) % kBattleLogEntries);
  ClearBattleLogSpeaker();
}

bool IsBattleLogEntryUsed(int n) {
  const BattleLogEntry* e = Back(n);
  return e && e->source != kBattleLogEmpty;
}
void GetBattleLogSpeaker(int n, std::uint8_t out[2]) {
  const BattleLogEntry* e = Back(n);
  out[0] = e ? e->speaker[0] : kNoLogSpeaker;
  out[1] = e ? e->speaker[1] : kNoLogSpeaker;
}
std::uint32_t GetBattleLogTime(int n) {
  const BattleLogEntry* e = Back(n);
  return e ? e->time : 0;
}

void FormatBattleLogEntry(int n, char* out, std::size_t size) {
  const BattleLogEntry* e = Back(n);
  if (!e || e->source == kBattleLogEmpty || !out || size == 0) return;
  const char* first = LeaderName(e->side, e->unit);
  // Read quietly: the pause screen must not touch the chime, window kind or voice of the
  // message on show.
  char format[kBattleMessageTextBytes] = "";
  // Scenario messages take the first leader's name only; side2 and value are not used.
  if (e->source != 0) {
    GetScenarioSituationText(format, e->message, true);
    const DataTextArg args[] = {TextArg(first)};
    FormatDataText(out, size, format, args, 1);
    return;
  }
  GetSituationText(format, e->message, true);
  switch (e->message) {
    // Message 4 prints nothing, so out keeps what the caller had in it.
    case 4:
      return;
    case 11:
    case 12:
    case 21:
    case 22: {
      const DataTextArg args[] = {TextArg(GetArmyName(GetSideKingdom(e->side)))};
      FormatDataText(out, size, format, args, 1);
      return;
    }
    case 14:
    case 24: {
      // The byte holds the number in steps of 50: a stored 3 prints as 150.
      const DataTextArg args[] = {TextArg(first), NumberArg(e->value * 50L)};
      FormatDataText(out, size, format, args, 2);
      return;
    }
    case 30: {
      const int officer = GetUnitTypeOfficerNo(GetPlacementLeaderUnitType(e->side, e->unit));
      const DataTextArg args[] = {TextArg(first), TextArg(GetWeaponName(officer, 3))};
      FormatDataText(out, size, format, args, 2);
      return;
    }
    default: {
      // Here value is the second unit's number on side2, not an amount.
      const DataTextArg args[] = {TextArg(first), TextArg(LeaderName(e->side2, e->value))};
      FormatDataText(out, size, format, args, 2);
      return;
    }
  }
}

void SaveBattleLog(std::uint8_t* block) {
  std::memcpy(block, g_log.entries, sizeof g_log.entries);
  // The 16 entries of 12 bytes fill 0 to 191, so the index and speaker follow at 192 to 194.
  block[192] = g_log.next;
  block[193] = g_log.speaker[0];
  block[194] = g_log.speaker[1];
}

void RestoreBattleLog(const std::uint8_t* block) {
  std::memcpy(g_log.entries, block, sizeof g_log.entries);
  // Save data: an index past the ring starts the ring over.
  g_log.next = block[192] < kBattleLogEntries ? block[192] : 0;
  g_log.speaker[0] = block[193];
  g_log.speaker[1] = block[194];
}
