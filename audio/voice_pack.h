// Voice packs (voice_*.bns, one per voice language): Ogg Vorbis clips addressed in 2048-byte
// sectors, read with overlapped unbuffered reads. The entry tables that locate the clips are
// part of the program; the pack files are outside input.
#pragma once
#include <cstdint>

#include "platform/files/files.h"

inline constexpr std::uint32_t kVoicePackSectorBytes = 2048;
// Sector numbers keep their low 24 bits.
inline constexpr std::uint32_t kVoicePackSectorMask = 0xFFFFFF;
inline constexpr int kVoiceClipTableEntries = 244;

// The entry tables: clips (language 2 only) and messages (languages 1 and 2).
inline constexpr int kVoiceClipTable = 2;
inline constexpr int kVoiceMessageTable = 3;

struct VoicePackEntry {
  std::uint32_t firstSector;
  std::uint32_t size;  // bytes
};

// An overlapped read of whole sectors.
inline constexpr std::int32_t kAsyncReadIdle = 0;
inline constexpr std::int32_t kAsyncReadPending = 1;
inline constexpr std::int32_t kAsyncReadDone = 2;
inline constexpr std::int32_t kAsyncReadFailed = 3;
struct AsyncSectorRead {
  std::int32_t state = kAsyncReadIdle;
  HANDLE handle = INVALID_HANDLE_VALUE;  // of the pending read
  OVERLAPPED overlapped{};
  DWORD transferred = 0;  // bytes of the last finished read
};

// The read of the voice-clip loader, which a voice message cancels.
extern AsyncSectorRead g_VoicePackRead;

// Starts reading `count` sectors from `firstSector` into `destination`. 0 without starting when
// a read is still pending or on failure (state 3, also for an invalid handle); 1 when the read
// finished at once (state 2) or is pending (state 1).
int ReadFileSectorsAsync(AsyncSectorRead* read, HANDLE file, void* destination,
                         std::uint32_t firstSector, std::uint32_t count);
// 1 unless a read is pending; a pending one is asked for its result (waiting or not): 0 while
// it runs, otherwise state 2 (done) or 3 (failed) and 1.
int PollAsyncFileRead(AsyncSectorRead* read, int wait);
// Reads the sectors and waits for them, trying up to kVoicePackReadTries times; true once at
// least `bytes` arrived.
inline constexpr int kVoicePackReadTries = 3;
bool ReadVoicePackSectors(AsyncSectorRead* read, HANDLE file, void* destination,
                          std::uint32_t firstSector, std::uint32_t count, std::uint32_t bytes);

// "media\data\sound\voice\voice_jp.bns" and its siblings by voice language 1..5; null for
// others.
const char* GetVoicePackPath(int language);
// The open pack of `language`, kept open until another language is asked for;
// INVALID_HANDLE_VALUE when the language has no pack or it cannot be opened (said once per
// language).
HANDLE OpenVoicePackFile(int language);
void CloseVoicePackFile();
// Closes the pack and forgets which missing packs were named: the next start of sound names
// them again.
void ShutdownVoicePack();
// The byte size of the open pack as it is now; 0 without one.
std::uint64_t GetVoicePackSize();

// Entry `id` of a table for `language`; false when the language has no such table or the id
// lies outside it.
bool GetVoicePackEntry(int language, int table, int id, VoicePackEntry* out);
// Changes or adds an entry (a message table grows to hold it); false for a table the language
// does not have or an id out of range.
bool SetVoicePackEntry(int language, int table, int id, VoicePackEntry entry);
// The program's tables again.
void ResetVoicePackTables();
