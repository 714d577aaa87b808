/*
 * Turns media file indices into reads: a list of names and a parallel list of sizes give each
 * index a path and a sector count, and one synchronous routine serves the whole-file, sector-range
 * and queued reads. The size scan has to run before reads by index, because its sizes decide how
 * many sectors are asked for and how many bytes must arrive. Queued reads share one global list
 * that is filled, built into offset order, run and reset, with a state number marking the step.
 * Pack members are found either in bytes already in memory or by reading just the needed parts of
 * a file.
 */
#include "core/media_files.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"

MediaReadList g_MediaReadList;
void (*g_MediaScanProgress)(float progress) = nullptr;

namespace {

std::vector<std::string> g_names;
// Kept apart from g_names being empty, so that an installed table with no entries still stops
// InitMediaFiles from loading the file.
bool g_tableInstalled = false;
// Bytes per index, the same length as g_names. 0 stands for a missing file as well as an empty
// one.
std::vector<std::uint32_t> g_sizes;
std::string g_root = ".";
// A whole number of sectors (0xFFFFF * 2048), so rounding an accepted size up to sectors stays
// below 2 GiB.
constexpr std::uint64_t kMaxMediaFileBytes = 0x7FFFF800;
std::FILE* g_log = nullptr;  // null: the debug channel

// One log line, to the file tests set or onto the debug channel.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (g_log)
    std::vfprintf(g_log, format, args);
  else
    DebugLogV(format, args);
  va_end(args);
}

// Rounds up: 0 bytes give 0 sectors, 2048 give 1 and 2049 give 2.
std::uint32_t Sectors(std::uint64_t bytes) {
  return static_cast<std::uint32_t>((bytes + kSectorBytes - 1) / kSectorBytes);
}

// Reads up to size bytes at offset (the file's own position is left alone); the count that
// arrived. One call: no game file comes near the 4 GiB a single read can take.
std::uint64_t ReadAt(HANDLE file, void* buffer, std::uint64_t size, std::uint64_t offset) {
  // The cast to DWORD below would keep only the low 32 bits of a larger size, so it is refused as
  // nothing read.
  if (size > std::numeric_limits<DWORD>::max()) return 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(file, buffer, static_cast<DWORD>(size), &got, &at)) return 0;
  return got;
}

// Opens a built path for reading. The platform resolves the joined path case-insensitively
// itself, so it is resolved once per open rather than twice.
// Only a regular file of a size the table can hold is media: a folder, FIFO or device of
// that name is not there.
HANDLE OpenMediaFile(std::string_view builtPath) {
  return platform::OpenRegularFileForReading((g_root + "/" + std::string(builtPath)).c_str(),
                                             kMaxMediaFileBytes);
}

// The file's byte size, or false.
bool SizeOf(HANDLE file, std::uint64_t* size) {
  LARGE_INTEGER s{};
  // A negative size would turn into a huge unsigned one. On false, *size is left unwritten.
  if (!GetFileSizeEx(file, &s) || s.QuadPart < 0) return false;
  *size = static_cast<std::uint64_t>(s.QuadPart);
  return true;
}

// Only the pointer is stored, so the buffer must stay valid until the list has run. Queuing after
// a build puts the state back to 1, and the list must be built again before RunQueuedReads will
// read.
bool QueueRequest(std::uint32_t index, void* buffer, std::uint32_t sectorOffset,
                  std::uint32_t sectorCount) {
  auto& list = g_MediaReadList;
  if (list.count >= kMaxQueuedReads) return false;
  MediaReadRequest& r = list.requests[list.count++];
  // Overwrites the whole slot, since ResetQueuedReads leaves the last batch's requests in place.
  r = MediaReadRequest{sectorOffset, sectorCount, buffer, nullptr, index, false, S_OK};
  list.state = 1;
  return true;
}

void SetResult(HRESULT* out, HRESULT value) {
  if (out) *out = value;
}

}  // namespace

// ---- table and paths

void SetMediaFileTable(std::vector<std::string> names) {
  g_names = std::move(names);
  g_tableInstalled = true;
  // Sizes of the former table would belong to other names. Until InitMediaFileSizes runs, every
  // file counts as 0 bytes.
  g_sizes.assign(g_names.size(), 0);
}

bool LoadMediaFileTable(const std::string& path) {
  std::string text;
  // The path is looked up under the media root, so a root other than the default must be set
  // first.
  if (!platform::ReadRegularFile(platform::ResolvePathUnder(g_root, path), 64u << 20, &text))
    return false;
  std::istringstream in(text);
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    // A blank line is kept as an empty name, because dropping it would shift every later index:
    // "a", "" and "b" leave b at index 2.
    names.push_back(line);
  }
  SetMediaFileTable(std::move(names));
  return true;
}

std::uint32_t GetMediaFileCount() { return static_cast<std::uint32_t>(g_names.size()); }

// The pointer leads into the table's own string and is good only until another table is installed.
const char* GetMediaFileName(std::uint32_t index) {
  return index < g_names.size() ? g_names[index].c_str() : nullptr;
}

// Linear scan in which the first of duplicate names wins. std::equal gets both ends, so a mere
// prefix does not match. The count returned for no match is itself out of range, and the reads by
// index reject it.
std::uint32_t FindMediaFile(std::string_view name) {
  auto same = [](char a, char b) {
    if (a == '\\') a = '/';
    if (b == '\\') b = '/';
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  for (std::size_t i = 0; i < g_names.size(); ++i)
    if (std::equal(g_names[i].begin(), g_names[i].end(), name.begin(), name.end(), same))
      return static_cast<std::uint32_t>(i);
  return GetMediaFileCount();
}

// An empty root joined with "/" in OpenMediaFile would give a path from the top of the file
// system, hence ".".
void SetMediaRoot(std::string root) { g_root = root.empty() ? std::string(".") : std::move(root); }
const std::string& GetMediaRoot() { return g_root; }
void SetMediaLogFile(std::FILE* file) { g_log = file; }

// "Sound/Main.BIN" becomes "./media/sound\main.bin"; only the prefix keeps its forward slashes.
std::string BuildMediaPath(std::string_view name) {
  std::string out = "./media/";
  out.reserve(out.size() + name.size());
  for (char c : name)
    out += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ResolveMediaPath(std::string_view builtPath) {
  return platform::ResolvePathUnder(g_root, builtPath);
}

// ---- start-up

void InitMediaFileSizes() {
  g_sizes.assign(g_names.size(), 0);
  for (std::uint32_t i = 0; i < g_names.size(); ++i) {
    // The factor is 1 / 2372 (kMediaFileCount) and does not follow the installed table: index 2350
    // reports about 0.793, and a shorter table ends lower.
    if (i % 25 == 0 && g_MediaScanProgress)
      g_MediaScanProgress(static_cast<float>(i) * 0.00042158517f * 0.8f);
    // An empty name would build the path of the media folder itself; the entry keeps its place
    // with size 0.
    if (g_names[i].empty()) continue;
    std::uint64_t size = 0;
    // Sizes are u32 in the table; larger files cannot be game media and count as missing.
    if (platform::GetRegularFileSize(ResolveMediaPath(BuildMediaPath(g_names[i])), &size) &&
        size <= kMaxMediaFileBytes)
      g_sizes[i] = static_cast<std::uint32_t>(size);
  }
}

// A table that cannot be loaded is reported but does not stop start-up: the table stays empty and
// each read by index then fails. The scan follows the load because it needs the names.
void InitMediaFiles() {
  if (!g_tableInstalled && !LoadMediaFileTable(kMediaFileTablePath))
    std::fprintf(stderr, "InitMediaFiles: no media file table (%s)\n", kMediaFileTablePath);
  InitMediaFileSizes();
  ClearQueuedReadList();
}

std::uint32_t GetFileSizeById(std::uint32_t index, bool inSectors) {
  if (index >= g_sizes.size()) return 0;
  return inSectors ? Sectors(g_sizes[index]) : g_sizes[index];
}

// ---- C runtime style helpers

HANDLE OpenCrtFile(const std::string& path, int mode) {
  // Every mode but 1 creates the file or empties an existing one, so a wrong mode costs the
  // contents.
  return mode == 1 ? CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)
                   : CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CloseCrtFile(HANDLE file) {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// All or nothing: a short read returns 0 although part of the buffer may be filled and the
// position moved. A size of 0 also returns 0.
std::uint32_t ReadCrtFile(HANDLE file, void* buffer, std::uint32_t size) {
  DWORD got = 0;
  if (file == INVALID_HANDLE_VALUE || !ReadFile(file, buffer, size, &got, nullptr)) return 0;
  return got == size ? size : 0;
}

// Offset 0 with SEEK_CUR reports the current position without moving; a negative offset with
// SEEK_END lands before the end.
std::int64_t SeekCrtFile(HANDLE file, std::int64_t offset, int origin) {
  // SEEK_SET, SEEK_CUR and SEEK_END have the values of FILE_BEGIN, FILE_CURRENT and FILE_END.
  LARGE_INTEGER distance{}, position{};
  distance.QuadPart = offset;
  if (file == INVALID_HANDLE_VALUE ||
      !SetFilePointerEx(file, distance, &position, static_cast<DWORD>(origin)))
    return -1;
  return position.QuadPart;
}

// ---- reads

namespace {

// The read of ReadFileSectors. expectedBytes: what the file must yield in the range (the
// table's size for reads by index); fewer bytes is a failed read.
HRESULT ReadSectors(const std::string& builtPath, void* buffer, std::uint32_t sectorOffset,
                    std::uint32_t sectorCount, std::int64_t expectedBytes) {
  // Logged before the open, so reads that fail appear in the log too.
  LogLine("<FileRead> %s : size=%ds, ofs=%ds, buff=0x%08X\n", builtPath.c_str(),
          static_cast<int>(sectorCount), static_cast<int>(sectorOffset), TryGameAddress(buffer));
  HANDLE file = OpenMediaFile(builtPath);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FILE_NOT_FOUND;
  HRESULT hr = S_OK;
  // Widened before multiplying: sector 2097152 starts at 4 GiB, which would wrap to 0 in 32 bits.
  std::uint64_t offset = std::uint64_t{sectorOffset} * kSectorBytes;
  // With no sectors asked for, both range checks below pass and the result depends only on the
  // file opening and giving its size.
  std::uint64_t want = std::uint64_t{sectorCount} * kSectorBytes;
  std::uint64_t size = 0;
  if (!SizeOf(file, &size)) {
    hr = HRESULT_FILE_NOT_FOUND;
  } else {
    // Bytes the file really has in the range: for a 5000-byte file, 2 sectors from sector 2 hold
    // 5000 - 4096 = 904. Testing offset first keeps the subtraction from wrapping.
    std::uint64_t held = offset < size ? std::min(want, size - offset) : 0;
    // A negative expectedBytes judges the read by the file's present size alone. Otherwise a file
    // scanned at 5000 bytes and since cut to 3000 fails, because 3000 arrive where 5000 are
    // expected.
    std::uint64_t expected =
        expectedBytes < 0 ? held : std::min<std::uint64_t>(want, expectedBytes);
    // A range past the end of the file holds nothing the caller could use.
    if (sectorCount > 0 && offset >= size)
      hr = HRESULT_FILE_NOT_FOUND;
    else if (expected > 0 && ReadAt(file, buffer, held, offset) < expected)
      hr = HRESULT_FILE_NOT_FOUND;
  }
  CloseCrtFile(file);
  return hr;
}

// Bytes the table says file index holds in the sector range.
std::int64_t ExpectedBytes(std::uint32_t index, std::uint32_t sectorOffset) {
  // Counts to the end of the file, not of the range; ReadSectors clips it to the sectors asked
  // for. It is never negative, so it cannot switch off the check against the table.
  std::uint64_t size = GetFileSizeById(index);
  std::uint64_t offset = std::uint64_t{sectorOffset} * kSectorBytes;
  return static_cast<std::int64_t>(offset < size ? size - offset : 0);
}

}  // namespace

HRESULT ReadFileSectors(const std::string& builtPath, void* buffer, std::uint32_t sectorOffset,
                        std::uint32_t sectorCount) {
  return ReadSectors(builtPath, buffer, sectorOffset, sectorCount, -1);
}

void* LoadFileById(std::uint32_t index, HRESULT* result) {
  if (index >= g_names.size()) {
    SetResult(result, HRESULT_FILE_NOT_FOUND);
    return nullptr;
  }
  std::uint32_t sectors = GetFileSizeById(index, true);
  // Whole sectors: a 5000-byte file gets 6144 bytes, and the read leaves the last 1144 unwritten.
  // The caller owns the buffer on success.
  void* buffer = AllocGameMemory(64, std::uint64_t{sectors} * kSectorBytes);
  if (!buffer) {
    SetResult(result, E_OUTOFMEMORY);
    return nullptr;
  }
  HRESULT hr =
      ReadSectors(BuildMediaPath(g_names[index]), buffer, 0, sectors, ExpectedBytes(index, 0));
  if (FAILED(hr)) {
    FreeGameMemory(buffer);
    buffer = nullptr;
  }
  SetResult(result, hr);
  return buffer;
}

// The buffer must hold the size rounded up to sectors, as a file that has grown since the scan can
// fill the last sector completely.
HRESULT ReadFileByIdInto(std::uint32_t index, void* buffer) {
  if (index >= g_names.size()) return HRESULT_FILE_NOT_FOUND;
  return ReadSectors(BuildMediaPath(g_names[index]), buffer, 0, GetFileSizeById(index, true),
                     ExpectedBytes(index, 0));
}

void* LoadFileSectors(std::uint32_t index, std::uint32_t sectorOffset, std::uint32_t sectorCount,
                      HRESULT* result) {
  if (index >= g_names.size()) {
    SetResult(result, HRESULT_FILE_NOT_FOUND);
    return nullptr;
  }
  // Sized by the sectors asked for, even where the range runs past the end of the file; that tail
  // is not written.
  void* buffer = AllocGameMemory(64, std::uint64_t{sectorCount} * kSectorBytes);
  if (!buffer) {
    SetResult(result, E_OUTOFMEMORY);
    return nullptr;
  }
  HRESULT hr = ReadSectors(BuildMediaPath(g_names[index]), buffer, sectorOffset, sectorCount,
                           ExpectedBytes(index, sectorOffset));
  if (FAILED(hr)) {
    FreeGameMemory(buffer);
    buffer = nullptr;
  }
  SetResult(result, hr);
  return buffer;
}

// ---- the batched read list

std::uint32_t QueueFileReadInto(std::uint32_t index, void* buffer) {
  if (index >= g_names.size()) return 0;
  // Test the return for 1, not for non-zero, since a full list gives 288. A missing file is queued
  // with 0 sectors and fails only when the list runs.
  return QueueRequest(index, buffer, 0, GetFileSizeById(index, true)) ? 1 : kMaxQueuedReads;
}

std::uint32_t QueueFileSectorsInto(std::uint32_t index, void* buffer, std::uint32_t sectorOffset,
                                   std::uint32_t sectorCount) {
  if (index >= g_names.size()) return 0;
  return QueueRequest(index, buffer, sectorOffset, sectorCount) ? 1 : kMaxQueuedReads;
}

void* QueueFileLoadById(std::uint32_t index) {
  // Fullness is tested before allocating, so the QueueRequest below cannot fail and leave a buffer
  // without a read.
  if (index >= g_names.size() || g_MediaReadList.count >= kMaxQueuedReads) return nullptr;
  std::uint32_t sectors = GetFileSizeById(index, true);
  void* buffer = AllocGameMemory(64, std::uint64_t{sectors} * kSectorBytes);
  if (!buffer) return nullptr;
  QueueRequest(index, buffer, 0, sectors);
  // The contents are valid only after the list has run. A failed read does not free the buffer; it
  // stays with the caller.
  return buffer;
}

void BuildQueuedReadList() {
  auto& list = g_MediaReadList;
  for (std::uint32_t i = 0; i < list.count; ++i) {
    list.requests[i].linked = false;
    list.requests[i].next = nullptr;
  }
  // Take the largest offset left (first found on ties) and put it in front of the last taken:
  // the list runs in ascending offset and, for equal offsets, from the last queued to the first.
  MediaReadRequest* head = nullptr;
  // Offsets queued as 5, 0, 5, 2 are taken as 5 (first), 5 (third), 2, 0, so the list runs 0, 2, 5
  // (third), 5 (first). The file index plays no part in the order.
  for (std::uint32_t taken = 0; taken < list.count; ++taken) {
    MediaReadRequest* best = nullptr;
    for (std::uint32_t i = 0; i < list.count; ++i) {
      MediaReadRequest& r = list.requests[i];
      if (!r.linked && (!best || r.sectorOffset > best->sectorOffset)) best = &r;
    }
    // best is set here: each pass links one request and there are as many passes as requests, so
    // one is still free.
    best->linked = true;
    best->next = head;
    head = best;
  }
  list.head = head;
  LogLine("[ Build Back Read List ] = %d / %d\n", static_cast<int>(list.count),
          static_cast<int>(kMaxQueuedReads));
  // An empty list reaches state 2 as well, with a null head, and runs as a success.
  list.state = 2;
}

void RunQueuedReadList() {
  auto& list = g_MediaReadList;
  list.result = S_OK;
  for (MediaReadRequest* r = list.head; r; r = r->next) {
    // The index was checked when queued and is not checked again, so the table must not be
    // replaced between queuing and running.
    r->result = ReadSectors(BuildMediaPath(g_names[r->fileIndex]), r->buffer, r->sectorOffset,
                            r->sectorCount, ExpectedBytes(r->fileIndex, r->sectorOffset));
    // A failure does not stop the run. The first one in list order, not queue order, becomes the
    // overall result.
    if (FAILED(r->result) && SUCCEEDED(list.result)) list.result = r->result;
  }
}

HRESULT RunQueuedReads() {
  // Only a built list is run. In any other state the result stored last is returned and nothing is
  // read.
  if (g_MediaReadList.state == 2) {
    RunQueuedReadList();
    g_MediaReadList.state = 3;
  }
  return g_MediaReadList.result;
}

HRESULT WaitQueuedReads() {
  // The reads are synchronous: once the list is run nothing is left to wait for. A list that
  // was built but not run is run here rather than waited on for ever.
  if (g_MediaReadList.state == 2) RunQueuedReads();
  // Read before the reset, which wipes state 3. In states 0 and 1 the answer is S_OK, and requests
  // queued but never built are dropped.
  HRESULT hr = g_MediaReadList.state == 3 ? g_MediaReadList.result : S_OK;
  ResetQueuedReads();
  return hr;
}

// True just once per batch, because the reset makes the next call false. The result can still be
// fetched with GetQueuedReadsResult.
bool IsQueuedReadListDone() {
  if (g_MediaReadList.state != 3) return false;
  ResetQueuedReads();
  return true;
}

HRESULT GetQueuedReadsResult() { return g_MediaReadList.result; }

// Leaves result and the request slots as they are; buffers remain with whoever queued them.
void ResetQueuedReads() {
  g_MediaReadList.state = 0;
  g_MediaReadList.count = 0;
}

// Zeroing bytes works because the list holds only plain numbers, flags and pointers, and a zero
// result is S_OK. A member with a constructor would break this.
void ClearQueuedReadList() { std::memset(&g_MediaReadList, 0, sizeof(g_MediaReadList)); }

// ---- packs

namespace {

// n = 3 gives 16 bytes, exactly the count and three sizes; n = 4 needs 20 and is padded to 32. The
// 64-bit n keeps n + 4 from wrapping for a count near the u32 limit.
std::uint64_t PackHeaderBytes(std::uint64_t n) { return (n + 4) / 4 * 16; }

}  // namespace

std::uint32_t GetPackMemberCount(const void* pack, std::size_t packBytes) {
  if (!pack || packBytes < 4) return 0;
  std::uint32_t n = ReadLe32(static_cast<const std::uint8_t*>(pack));
  // The padding counts too: 4 members in a 20-byte pack give 0, although all four sizes are there.
  return PackHeaderBytes(n) <= packBytes ? n : 0;
}

std::uint32_t GetPackMemberBlocks(const void* pack, std::size_t packBytes, std::uint32_t i) {
  // Also covers a null or short pack, whose count is 0, and keeps the size read below inside the
  // header.
  if (i >= GetPackMemberCount(pack, packBytes)) return 0;
  return ReadLe32(static_cast<const std::uint8_t*>(pack) + 4 + std::size_t{i} * 4);
}

const void* GetPackMemberData(const void* pack, std::size_t packBytes, std::uint32_t i) {
  return PackMemberWalk(pack, packBytes).Member(i);
}

// The walk borrows the pack's bytes, which must outlive it. count_ is declared before offset_, so
// it is set by the time the header size is worked out from it.
PackMemberWalk::PackMemberWalk(const void* pack, std::size_t packBytes)
    : pack_(static_cast<const std::uint8_t*>(pack)),
      packBytes_(packBytes),
      count_(GetPackMemberCount(pack, packBytes)),
      offset_(PackHeaderBytes(count_)) {}

const void* PackMemberWalk::Member(std::uint32_t i, std::size_t* bytes) {
  if (bytes) *bytes = 0;
  if (i >= count_) return nullptr;
  // offset_ only ever grows, so an earlier member is found by summing again from the header. Sizes
  // 2, 0, 3 put the members at 16, 48 and 48.
  if (i < next_) {
    next_ = 0;
    offset_ = PackHeaderBytes(count_);
  }
  // Past the pack's bytes every later member is refused too: the sum stops growing there.
  for (; next_ < i && offset_ <= packBytes_; ++next_)
    offset_ += std::uint64_t{ReadLe32(pack_ + 4 + std::size_t{next_} * 4)} * 16;
  // If the loop stopped early, offset_ already lies past the pack and stays there until an earlier
  // index restarts the walk.
  next_ = i;
  const std::uint64_t size = std::uint64_t{ReadLe32(pack_ + 4 + std::size_t{i} * 4)} * 16;
  if (!FieldFits(offset_, size, packBytes_)) return nullptr;
  if (bytes) *bytes = static_cast<std::size_t>(size);
  return pack_ + offset_;
}

void* LoadPackMemberFromFile(std::uint32_t index, std::uint32_t i, std::uint32_t* sizeOut,
                             HRESULT* result) {
  if (index >= g_names.size()) {
    SetResult(result, HRESULT_FILE_NOT_FOUND);
    return nullptr;
  }
  HANDLE file = OpenMediaFile(BuildMediaPath(g_names[index]));
  if (file == INVALID_HANDLE_VALUE) {
    SetResult(result, HRESULT_FILE_NOT_FOUND);
    return nullptr;
  }
  // Starts as a failure, so any check below that does not hold falls through to the one close and
  // report at the end.
  HRESULT hr = HRESULT_FILE_NOT_FOUND;
  void* buffer = nullptr;
  std::uint64_t fileBytes = 0;
  std::uint8_t countBytes[4];
  if (SizeOf(file, &fileBytes) && ReadAt(file, countBytes, 4, 0) == 4) {
    std::uint32_t n = ReadLe32(countBytes);
    // Checking the header against the file first bounds the size table allocated next, and i < n
    // keeps i + 1 from wrapping.
    if (i < n && PackHeaderBytes(n) <= fileBytes) {
      std::vector<std::uint8_t> sizes(std::size_t{i + 1} * 4);
      if (ReadAt(file, sizes.data(), sizes.size(), 4) == sizes.size()) {
        std::uint64_t offset = PackHeaderBytes(n);
        for (std::uint32_t k = 0; k < i; ++k)
          offset += std::uint64_t{ReadLe32(&sizes[std::size_t{k} * 4])} * 16;
        std::uint64_t size = std::uint64_t{ReadLe32(&sizes[std::size_t{i} * 4])} * 16;
        // Compared by subtraction, so offset + size cannot wrap; the first test keeps the
        // subtraction itself from going below zero.
        if (offset <= fileBytes && size <= fileBytes - offset) {
          buffer = AllocGameMemory(64, size);
          if (!buffer) {
            hr = E_OUTOFMEMORY;
          } else if (ReadAt(file, buffer, size, offset) == size) {
            hr = S_OK;
            // Written only on success; after a failure the caller's value is unchanged.
            if (sizeOut) *sizeOut = static_cast<std::uint32_t>(size);
          } else {
            FreeGameMemory(buffer);
            buffer = nullptr;
          }
        }
      }
    }
  }
  CloseCrtFile(file);
  SetResult(result, hr);
  return buffer;
}
