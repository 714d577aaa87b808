// The battle message log: the 16 newest situation messages with their time and speaker, kept
// as references (source, message, sides, units, a number) and formatted again when read, for
// the pre-battle information and pause screen. Saved with a suspended battle.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int kBattleLogEntries = 16;
inline constexpr std::uint8_t kBattleLogEmpty = 255;
inline constexpr std::uint8_t kNoLogSpeaker = 160;
inline constexpr std::size_t kBattleLogSaveBytes = kBattleLogEntries * 12 + 3;

struct BattleLogEntry {
  std::uint8_t source;  // 255 empty, 0 system message, else scenario message
  std::uint8_t message;
  std::uint8_t speaker[2];
  std::uint8_t side;  // 2: no unit
  std::uint8_t unit;
  std::uint8_t side2;  // 2: no unit
  std::uint8_t value;  // second unit, or a number
  std::uint32_t time;  // elapsed frames
};
static_assert(sizeof(BattleLogEntry) == 12 && offsetof(BattleLogEntry, speaker) == 2 &&
              offsetof(BattleLogEntry, side) == 4 && offsetof(BattleLogEntry, value) == 7 &&
              offsetof(BattleLogEntry, time) == 8);

void ResetBattleLog();
void SetBattleLogSpeaker(int a, int b);
void ClearBattleLogSpeaker();
bool HasBattleLogSpeaker();
void AddBattleLogEntry(int source, int message, int side, int unit, int side2, int value);
// n back: 0 the newest. Entries outside 0..15 read as empty.
bool IsBattleLogEntryUsed(int n);
void GetBattleLogSpeaker(int n, std::uint8_t out[2]);
std::uint32_t GetBattleLogTime(int n);
// The message text of entry n back into out (size bytes); an entry that prints nothing (or
// an empty one) leaves out untouched.
void FormatBattleLogEntry(int n, char* out, std::size_t size);
// 195 bytes: the entries, the next index and the two pending speaker bytes.
void SaveBattleLog(std::uint8_t* block);
void RestoreBattleLog(const std::uint8_t* block);
