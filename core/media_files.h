// Media files: the file table (index -> relative path under ./media/), the start-up size
// scan, whole-file and sector reads, the batched read list, and packs.
//
// Reads are synchronous on the calling thread in 2048-byte sectors and each is logged on
// standard output. Failures are reported: a file that cannot be opened, or that yields fewer
// bytes than it holds in the asked range, gives HRESULT_FILE_NOT_FOUND (the media-not-found
// error); an allocation that fails gives E_OUTOFMEMORY.
//
// A pack is a file of members: u32 count n, n u32 sizes in 16-byte units, the header padded
// to ((n + 4) / 4) * 16 bytes, then the members one after another. Packs are outside input:
// every accessor checks the count and the sizes against the bytes it is given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

inline constexpr std::uint32_t kMediaFileCount = 2372;  // entries of the game's table
inline constexpr std::uint32_t kMediaHighResFirst = 2216;
inline constexpr std::uint32_t kSectorBytes = 2048;
inline constexpr std::uint32_t kMaxQueuedReads = 288;
// The table's paths, one per line, in index order (read by InitMediaFiles when no table is
// installed yet). Relative to the game's folder.
inline constexpr char kMediaFileTablePath[] = "media_file_table.txt";

// --- the file table
// Installs a table (tests install small ones). Indices are positions in the list.
void SetMediaFileTable(std::vector<std::string> names);
// Reads a table file: one path per line ('\r' and trailing blanks dropped). False when the
// file cannot be read; the installed table is then left as it was.
bool LoadMediaFileTable(const std::string& path);
std::uint32_t GetMediaFileCount();
// Null for an index outside the table.
const char* GetMediaFileName(std::uint32_t index);
// The index of a file by its name ('/' and '\\' alike, letter case ignored); the count of files
// when none has it.
std::uint32_t FindMediaFile(std::string_view name);

// Folder that holds "media/" (the game's folder, "." by default).
void SetMediaRoot(std::string root);
const std::string& GetMediaRoot();

// Where log lines go: the debug channel (core/debug_log.h) unless a file is set.
void SetMediaLogFile(std::FILE* file);

// "./media/" + name with '/' -> '\' and every other character lower-cased.
std::string BuildMediaPath(std::string_view name);
// The Linux path a built path opens: case-insensitive lookup under the media root.
std::string ResolveMediaPath(std::string_view builtPath);

// --- start-up
// Loads the table file when none is installed, scans the sizes, clears the read list.
void InitMediaFiles();
void InitMediaFileSizes();
// Byte size found at start-up (0 when missing or out of range), or sectors when inSectors.
std::uint32_t GetFileSizeById(std::uint32_t index, bool inSectors = false);

// --- C runtime style file helpers on the platform's files (INVALID_HANDLE_VALUE, the -1
// handle, on failure). Paths are Linux paths (see ResolveMediaPath).
HANDLE OpenCrtFile(const std::string& path, int mode);  // mode 1 "rb", else "wb"
void CloseCrtFile(HANDLE file);
// Returns size when all of it was read, else 0.
std::uint32_t ReadCrtFile(HANDLE file, void* buffer, std::uint32_t size);
// The new position, or -1. origin: SEEK_SET, SEEK_CUR or SEEK_END.
std::int64_t SeekCrtFile(HANDLE file, std::int64_t offset, int origin);

// --- reads. The buffer must hold sectorCount * 2048 bytes; bytes past the end of the file
// are not touched.
HRESULT ReadFileSectors(const std::string& builtPath, void* buffer, std::uint32_t sectorOffset,
                        std::uint32_t sectorCount);
// New 64-byte-aligned main-heap buffer holding the whole file, or null (result in *result).
void* LoadFileById(std::uint32_t index, HRESULT* result = nullptr);
HRESULT ReadFileByIdInto(std::uint32_t index, void* buffer);
void* LoadFileSectors(std::uint32_t index, std::uint32_t sectorOffset, std::uint32_t sectorCount,
                      HRESULT* result = nullptr);

// --- the batched read list
struct MediaReadRequest {
  std::uint32_t sectorOffset;
  std::uint32_t sectorCount;
  void* buffer;
  MediaReadRequest* next;  // in the built list
  std::uint32_t fileIndex;
  bool linked;     // taken while building
  HRESULT result;  // of the last run
};

struct MediaReadList {
  std::uint32_t state;  // 0 idle, 1 queued, 2 list built, 3 reads done
  std::uint32_t count;
  MediaReadRequest requests[kMaxQueuedReads];
  MediaReadRequest* head;
  HRESULT result;  // first failure of the last run, S_OK when all read
};
extern MediaReadList g_MediaReadList;

// 1 when queued; 288 (nothing queued) when the list is full, or 0 for an unknown index.
std::uint32_t QueueFileReadInto(std::uint32_t index, void* buffer);
// A sector range of a file into a buffer (ranges are read in ascending sector order).
std::uint32_t QueueFileSectorsInto(std::uint32_t index, void* buffer, std::uint32_t sectorOffset,
                                   std::uint32_t sectorCount);
// New buffer of the file's sector size with its read queued; null when the list is full (the
// buffer is not handed out unread) or the main heap has no room.
void* QueueFileLoadById(std::uint32_t index);
void BuildQueuedReadList();
void RunQueuedReadList();
// Runs the built list (state 2 -> 3). Returns the result of the reads.
HRESULT RunQueuedReads();
// Finishes the reads (running a built list that was not run yet), returns to idle, and
// returns S_OK or the first failure.
HRESULT WaitQueuedReads();
// True (and back to idle) when the reads are done.
bool IsQueuedReadListDone();
HRESULT GetQueuedReadsResult();
void ResetQueuedReads();
void ClearQueuedReadList();

// --- packs. packBytes is the number of valid bytes at pack.
// Member count, or 0 when the header does not fit in packBytes.
std::uint32_t GetPackMemberCount(const void* pack, std::size_t packBytes);
// Size of member i in 16-byte units; 0 for a member that is not there.
std::uint32_t GetPackMemberBlocks(const void* pack, std::size_t packBytes, std::uint32_t i);
// Address of member i, or null when i is not below the count or the member reaches past
// packBytes. A member of size 0 has the address of the next one. Finding it sums the sizes
// before it: to read many members, walk them with PackMemberWalk.
const void* GetPackMemberData(const void* pack, std::size_t packBytes, std::uint32_t i);

// A walk through a pack's members that finds each one from where the last one asked for
// starts, so reading every member in order reads each size once. Member(i) gives what
// GetPackMemberData gives, and its byte size in *bytes (0 with a null address); an index
// below the last one asked for starts the walk again from the header.
class PackMemberWalk {
 public:
  PackMemberWalk(const void* pack, std::size_t packBytes);
  std::uint32_t Count() const { return count_; }
  const void* Member(std::uint32_t i, std::size_t* bytes = nullptr);

 private:
  const std::uint8_t* pack_;
  std::uint64_t packBytes_;
  std::uint32_t count_;
  std::uint32_t next_ = 0;  // the member that starts at offset_
  std::uint64_t offset_ = 0;
};

// Member i of pack file index in a new 64-byte-aligned main-heap buffer, its byte size in
// *sizeOut; null (and *result set) when the pack cannot be read, i is not a member or the
// member reaches past the file.
void* LoadPackMemberFromFile(std::uint32_t index, std::uint32_t i, std::uint32_t* sizeOut,
                             HRESULT* result = nullptr);

// Start-up progress of the size scan (0 to 0.8), every 25 files; set by the application
// to drive its loading bar. Null: not reported.
extern void (*g_MediaScanProgress)(float progress);
