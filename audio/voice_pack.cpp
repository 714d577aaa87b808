/*
 * Keeps one language's voice pack open at a time, reads whole sectors from it with overlapped I/O,
 * and holds the tables that say where clips lie. A caller looks up an entry, opens the pack and
 * reads the sectors into its own buffer. An AsyncSectorRead carries the state from the start of a
 * read to the poll that finishes it. Closing the pack cancels and waits for g_VoicePackRead only,
 * so a read made through another object must be finished first.
 */
#include "audio/voice_pack.h"

#include <array>
#include <cstdio>
#include <vector>

#include "core/debug_log.h"

AsyncSectorRead g_VoicePackRead;

namespace {

// Indexed directly by voice language; 0 is no language, hence the null.
constexpr const char* kPackPaths[6] = {
    nullptr,
    "media\\data\\sound\\voice\\voice_us.bns",
    "media\\data\\sound\\voice\\voice_jp.bns",
    "media\\data\\sound\\voice\\voice_kr.bns",
    "media\\data\\sound\\voice\\voice_fr.bns",
    "media\\data\\sound\\voice\\voice_gr.bns",
};

// Message ids are 16-bit.
constexpr int kMessageIdLimit = 0x10000;

// Entries not set here are zero in both sector and size, yet a lookup still reports them as found.
std::array<VoicePackEntry, kVoiceClipTableEntries> ProgramClipTable() {
  std::array<VoicePackEntry, kVoiceClipTableEntries> t{};
  t[0] = {29029, 138211};
  t[1] = {29097, 134616};
  t[243] = {47805, 169824};
  return t;
}

std::array<VoicePackEntry, kVoiceClipTableEntries> g_clipTable = ProgramClipTable();
// These start empty, and SetVoicePackEntry is what fills them.
std::vector<VoicePackEntry> g_messageTables[2];  // languages 1 and 2

struct OpenPack {
  int language = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
} g_pack;
// Languages whose missing pack was already named on stderr.
unsigned g_saidMissing = 0;

std::vector<VoicePackEntry>* MessageTable(int language) {
  return language == 1 || language == 2 ? &g_messageTables[language - 1] : nullptr;
}

}  // namespace

// Both `read` and `destination` must stay valid and in place while the state is pending, because
// the system writes to them. On a handle opened without buffering, the destination must also be
// aligned to the volume's sector size.
int ReadFileSectorsAsync(AsyncSectorRead* read, HANDLE file, void* destination,
                         std::uint32_t firstSector, std::uint32_t count) {
  // The poll does not wait. If the earlier read has just finished, its result is overwritten by
  // the new one.
  if (read->state == kAsyncReadPending && PollAsyncFileRead(read, 0) == 0) return 0;
  if (file == INVALID_HANDLE_VALUE || file == nullptr) {
    read->state = kAsyncReadFailed;
    return 0;
  }
  // A 24-bit sector times 2048 can need 35 bits. Sector 0x200000 lies at 4 GiB, which gives Offset
  // 0 and OffsetHigh 1.
  const std::uint64_t offset =
      std::uint64_t{firstSector & kVoicePackSectorMask} * kVoicePackSectorBytes;
  const std::uint64_t bytes = std::uint64_t{count} * kVoicePackSectorBytes;
  // ReadFile takes a 32-bit length, so 2097151 sectors is the largest request that passes.
  if (bytes > 0xFFFFFFFFu) {
    read->state = kAsyncReadFailed;
    return 0;
  }
  read->overlapped = OVERLAPPED{};
  read->overlapped.Offset = static_cast<DWORD>(offset);
  read->overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  read->transferred = 0;
  DWORD got = 0;
  if (ReadFile(file, destination, static_cast<DWORD>(bytes), &got, &read->overlapped)) {
    read->transferred = got;
    read->state = kAsyncReadDone;
    return 1;
  }
  if (GetLastError() == ERROR_IO_PENDING) {
    // The handle is recorded only for a pending read; CloseVoicePackFile compares it to learn
    // whether the read uses its file.
    read->handle = file;
    read->state = kAsyncReadPending;
    return 1;
  }
  read->state = kAsyncReadFailed;
  return 0;
}

int PollAsyncFileRead(AsyncSectorRead* read, int wait) {
  if (read->state != kAsyncReadPending) return 1;
  DWORD got = 0;
  if (GetOverlappedResult(read->handle, &read->overlapped, &got, wait ? TRUE : FALSE)) {
    read->transferred = got;
    read->state = kAsyncReadDone;
  } else {
    const DWORD error = GetLastError();
    // Still running: state and handle stay as they are, so the call can be repeated.
    if (error == ERROR_IO_INCOMPLETE || error == ERROR_IO_PENDING) return 0;
    read->state = kAsyncReadFailed;
  }
  read->handle = INVALID_HANDLE_VALUE;
  return 1;
}

// `bytes` may be less than the sectors asked for, since a file can end inside its last sector: a
// 3000-byte clip there takes 2 sectors but only 3000 bytes arrive. Each try starts again from the
// first sector.
bool ReadVoicePackSectors(AsyncSectorRead* read, HANDLE file, void* destination,
                          std::uint32_t firstSector, std::uint32_t count, std::uint32_t bytes) {
  for (int t = 0; t < kVoicePackReadTries; ++t) {
    if (ReadFileSectorsAsync(read, file, destination, firstSector, count))
      PollAsyncFileRead(read, 1);
    if (read->state == kAsyncReadDone && read->transferred >= bytes) return true;
  }
  return false;
}

const char* GetVoicePackPath(int language) {
  return language >= 1 && language <= 5 ? kPackPaths[language] : nullptr;
}

HANDLE OpenVoicePackFile(int language) {
  // Only a successful open is reused. A missing pack is tried again on every call, though it is
  // logged once.
  if (g_pack.handle != INVALID_HANDLE_VALUE && g_pack.language == language) return g_pack.handle;
  CloseVoicePackFile();
  g_pack.language = language;
  const char* path = GetVoicePackPath(language);
  if (!path) return INVALID_HANDLE_VALUE;
  // Without buffering, offsets and lengths must be multiples of the volume's sector size, which is
  // why reads go by whole sectors.
  g_pack.handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
  if (g_pack.handle == INVALID_HANDLE_VALUE && !(g_saidMissing & (1u << language))) {
    g_saidMissing |= 1u << language;
    DebugLog("sound: no voice pack \"%s\" (error %u); its clips stay silent\n", path,
             static_cast<unsigned>(GetLastError()));
  }
  return g_pack.handle;
}

void CloseVoicePackFile() {
  // A read still running on the handle must not outlive it.
  if (g_VoicePackRead.state == kAsyncReadPending && g_VoicePackRead.handle == g_pack.handle) {
    // CancelIo only requests cancellation, and only for reads issued by the calling thread. The
    // waiting poll makes sure the system has finished with the buffer and OVERLAPPED before the
    // handle closes.
    CancelIo(g_pack.handle);
    PollAsyncFileRead(&g_VoicePackRead, 1);
  }
  if (g_pack.handle != INVALID_HANDLE_VALUE) CloseHandle(g_pack.handle);
  g_pack = OpenPack{};
}

void ShutdownVoicePack() {
  CloseVoicePackFile();
  g_saidMissing = 0;
}

std::uint64_t GetVoicePackSize() {
  LARGE_INTEGER size{};
  if (g_pack.handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(g_pack.handle, &size) ||
      size.QuadPart < 0)
    return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

// `out` is written only when the result is true.
bool GetVoicePackEntry(int language, int table, int id, VoicePackEntry* out) {
  if (id < 0) return false;
  if (table == kVoiceClipTable) {
    if (language != 2 || id >= kVoiceClipTableEntries) return false;
    *out = g_clipTable[static_cast<std::size_t>(id)];
    return true;
  }
  const std::vector<VoicePackEntry>* messages =
      table == kVoiceMessageTable ? MessageTable(language) : nullptr;
  if (!messages || static_cast<std::size_t>(id) >= messages->size()) return false;
  *out = (*messages)[static_cast<std::size_t>(id)];
  return true;
}

bool SetVoicePackEntry(int language, int table, int id, VoicePackEntry entry) {
  if (id < 0) return false;
  if (table == kVoiceClipTable) {
    if (language != 2 || id >= kVoiceClipTableEntries) return false;
    g_clipTable[static_cast<std::size_t>(id)] = entry;
    return true;
  }
  std::vector<VoicePackEntry>* messages =
      table == kVoiceMessageTable ? MessageTable(language) : nullptr;
  // The limit also bounds growth: no id can make a table longer than 65536 entries.
  if (!messages || id >= kMessageIdLimit) return false;
  // Setting id 10 in an empty table creates 11 entries; ids 0 to 9 then read back as zeros and
  // count as present.
  if (static_cast<std::size_t>(id) >= messages->size())
    messages->resize(static_cast<std::size_t>(id) + 1);
  (*messages)[static_cast<std::size_t>(id)] = entry;
  return true;
}

void ResetVoicePackTables() {
  g_clipTable = ProgramClipTable();
  for (auto& t : g_messageTables) t.clear();
}
