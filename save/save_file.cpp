/*
 * Turns a sealed save record into a file on disk, and back, for the account whose session is
 * started. Paths are built afresh on each call from the account id, so SetSaveFileAccountSource
 * has to be called before a save can be opened or locked. A save takes two calls:
 * OpenSaveFileForWrite makes the temporary file, and CommitSaveFile takes its handle, proves the
 * contents, keeps the backup and renames. The writing steps go through g_Operations, which can be
 * swapped, while opening for reading, deleting and locking call the system directly.
 */
#include "save/save_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/app_view.h"
#include "platform/base/messages.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "save/save_record.h"

// LockSaveFile changes the handle and the flag together: a valid handle goes with 1,
// INVALID_HANDLE_VALUE with 0.
HANDLE g_SaveLockHandle = INVALID_HANDLE_VALUE;
int g_SaveLocked = 0;

namespace {

// Null until SetSaveFileAccountSource installs it; a missing source counts the same as no session.
const char* (*g_startedAccountId)() = nullptr;

const char* StartedAccountId() { return g_startedAccountId ? g_startedAccountId() : nullptr; }

constexpr const char* kSaveFolder = "VEMO/Orvantide 3/Savedata/";
SaveFileOperations g_SystemOperations;
// Not null even after a reset, since SetSaveFileOperations puts the system's set in place of null,
// so callers use it unchecked.
SaveFileOperations* g_Operations = &g_SystemOperations;

// Cuts the last four characters, so the path must end in ".dat" as SaveFileNameFor makes it:
// "ab1.dat" gives "ab1.tmp".
std::string TempPathOf(const std::string& path) { return path.substr(0, path.size() - 4) + ".tmp"; }
std::string BackupPathOf(const std::string& path) {
  return path.substr(0, path.size() - 4) + ".bak";
}

bool ReadExactly(HANDLE file, void* data, DWORD size) {
  auto* at = static_cast<std::uint8_t*>(data);
  DWORD done = 0;
  // One read may deliver fewer bytes than asked, so it goes on from where the last one stopped; 0
  // bytes means the file ended too early.
  while (done < size) {
    DWORD got = 0;
    if (!g_Operations->Read(file, at + done, size - done, &got) || got == 0) return false;
    done += got;
  }
  return true;
}

// The reason for a failed call, from its error code; empty when there is none to give.
std::string Reason(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return {};
    case ERROR_ACCESS_DENIED:
      return ": permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ": no such file or folder";
    case ERROR_DISK_FULL:
      return ": the disk is full";
    default:
      // The texts begin with a colon because they are appended straight to a message; a code
      // without its own text gives, for example, ": error 32".
      return ": error " + std::to_string(error);
  }
}

// Reads a whole save image from `path`: false when there is none of exactly that size.
bool ReadImageFile(const std::string& path, SaveRecord* image) {
  std::uint64_t size = 0;
  // ReadExactly would accept the first part of a longer file, so the size is tested before
  // anything is read.
  if (!platform::GetRegularFileSize(path, &size) || size != kSaveRecordSize) return false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool read = ReadExactly(file, image, kSaveRecordSize);
  CloseHandle(file);
  return read;
}

// The previous save file copied to "<name>.bak" (itself written through a temporary file), when
// it passes its check: a broken file never takes the place of a good backup. True when there was
// nothing to keep.
bool KeepBackup(const std::string& path, std::string* why) {
  static SaveRecord previous;
  // A missing, wrongly sized or damaged save is not a failure here: the commit goes on and an
  // existing backup stays untouched.
  if (!ReadImageFile(path, &previous) || !VerifySaveImage(&previous)) return true;
  if (g_Operations->Replace(BackupPathOf(path), &previous, kSaveRecordSize)) return true;
  *why = "cannot write the backup " + BackupPathOf(path) + Reason(GetLastError());
  return false;
}

}  // namespace

// ---- the file operations

HANDLE SaveFileOperations::CreateTemp(const std::string& path) {
  // CREATE_ALWAYS empties a leftover from an earlier save, and read access is needed because
  // CommitSaveFile reads the image back through this same handle.
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SaveFileOperations::Write(HANDLE file, const void* data, DWORD size) {
  DWORD written = 0;
  // A write that stops short counts as failed even when the call itself succeeds.
  return WriteFile(file, data, size, &written, nullptr) && written == size;
}

bool SaveFileOperations::Flush(HANDLE file) { return FlushFileBuffers(file); }

bool SaveFileOperations::Read(HANDLE file, void* data, DWORD size, DWORD* got) {
  return ReadFile(file, data, size, got, nullptr);
}

bool SaveFileOperations::Replace(const std::string& path, const void* data, std::size_t size) {
  return platform::ReplaceFileContents(path, data, size);
}

bool SaveFileOperations::Rename(const std::string& from, const std::string& to) {
  // Without the replace flag the rename would fail as soon as an earlier save exists.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool SaveFileOperations::FreeSpace(const std::string& folder, std::uint64_t* total,
                                   std::uint64_t* free) {
  ULARGE_INTEGER caller{}, all{}, allFree{};
  if (!GetDiskFreeSpaceExA(folder.c_str(), &caller, &all, &allFree)) return false;
  *total = all.QuadPart;
  *free = allFree.QuadPart;
  return true;
}

SaveFileOperations* SystemSaveFileOperations() { return &g_SystemOperations; }

// The set is not copied or owned, so it must live until another is installed; pass the returned
// pointer back to restore the earlier one.
SaveFileOperations* SetSaveFileOperations(SaveFileOperations* operations) {
  SaveFileOperations* previous = g_Operations;
  g_Operations = operations ? operations : &g_SystemOperations;
  return previous;
}

// ---- the check block

int ComputeSaveChecksum(const void* data, std::size_t length, std::uint8_t out[kSaveCheckBytes]) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += bytes[i];
  std::memset(out, 0, kSaveCheckBytes);
  // Lowest byte first: "abc" sums to 97 + 98 + 99 = 294 = 0x126, stored as 26 01 00 00 and
  // followed by the zeros set above.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(sum >> (8 * i));
  return 1;
}

bool VerifySaveImage(const SaveRecord* image) {
  if (!image || image->version != kSaveFormatVersion) return false;
  // The sum runs over the check block as zeros, so it is the sum of the bytes before it.
  std::uint8_t block[kSaveCheckBytes];
  ComputeSaveChecksum(image, kSaveCheckOffset, block);
  return std::memcmp(block, image->check, kSaveCheckBytes) == 0;
}

void SealSaveImage(SaveRecord* image) {
  // The summed 69,548 bytes take in the first four check bytes, so an old sum left there would be
  // counted into the new one. Clearing them makes the result equal to the sum of the 69,544 bytes
  // that VerifySaveImage uses.
  std::memset(image->check, 0, sizeof image->check);
  std::uint8_t block[kSaveCheckBytes];
  ComputeSaveChecksum(image, kSaveSummedBytes, block);
  std::memcpy(image->check, block, sizeof block);
}

// VerifySaveImage sums up to the constant but compares the struct's field, so the two must name
// the same place.
static_assert(offsetof(SaveRecord, check) == kSaveCheckOffset);

// ---- paths

std::string SaveFileNameFor(const char* accountId) {
  if (!accountId || !*accountId) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  // The limit counts characters of the id, not of the name: "ab-1" becomes "ab_2D1.dat", and 20
  // escaped characters make 60. An underscore is itself escaped, as "_5F", so it cannot be
  // mistaken for the start of an escape.
  for (std::size_t i = 0; i < kSaveNameChars && accountId[i]; ++i) {
    // As unsigned, a byte above 0x7F still gives two table indexes within 0..15.
    const auto c = static_cast<unsigned char>(accountId[i]);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      name += static_cast<char>(c);
    } else {
      name += '_';
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
  }
  return name + ".dat";
}

// Asking for the folder also creates it, so path queries that get this far have that side effect.
// `folder` is written only on success.
bool GetSaveFolderPath(std::string* folder, std::string* why) {
  // The data folder is made when missing, as the XDG rules ask of a program that writes there.
  std::string reason;
  const std::string documents = platform::MakeDocumentsFolder(&reason);
  std::string path;
  if (!documents.empty()) {
    path = platform::ResolvePath(documents + "/" + kSaveFolder);
    // Callers append the file name directly, so the path has to end in a slash.
    if (!path.empty() && path.back() != '/') path += '/';
    if (!platform::CreateFolders(path))
      reason = "cannot make the save folder " + path + ": " + std::strerror(errno);
  }
  if (!reason.empty()) {
    if (why) *why = reason;
    return false;
  }
  *folder = path;
  return true;
}

std::string SaveFolderProblem() {
  std::string folder, why;
  return GetSaveFolderPath(&folder, &why) ? std::string() : why;
}

bool CreateSaveFolder() {
  std::string folder;
  return GetSaveFolderPath(&folder);
}

void SetSaveFileAccountSource(const char* (*startedAccountId)()) {
  g_startedAccountId = startedAccountId;
}

std::string BuildSaveFilePath() {
  const char* account = StartedAccountId();
  if (!account) return {};
  const std::string name = SaveFileNameFor(account);
  std::string folder;
  // The name is tested first, so an id that gives no name creates no folder.
  if (name.empty() || !GetSaveFolderPath(&folder)) return {};
  return folder + name;
}

// ---- free space

void GetSaveDiskFreeUnits(std::uint32_t* total, std::uint32_t* free) {
  *total = 0xFFFFFFFFu;
  *free = 0xFFFFFFFFu;
  std::string folder;
  if (!GetSaveFolderPath(&folder)) return;
  std::uint64_t all = 0, allFree = 0;
  // More free than total bytes would make the subtraction below wrap, so such an answer counts as
  // a failed query.
  if (!g_Operations->FreeSpace(folder, &all, &allFree) || allFree > all) return;
  // Used space is rounded down to whole units: with 100 units in total and 40.5 free, 59.5 are
  // used, counted as 59, and 41 are reported free.
  const std::uint64_t units = all / kSaveDiskUnitBytes;
  *total = static_cast<std::uint32_t>(units);
  *free = static_cast<std::uint32_t>(units - (all - allFree) / kSaveDiskUnitBytes);
}

bool HasSaveDiskSpace(std::uint32_t* out) {
  std::uint32_t total = 0, free = 0;
  GetSaveDiskFreeUnits(&total, &free);
  if (out) *out = free + 13;
  // The first test refuses the failure value and other counts where adding 13 would wrap; a failed
  // query thus leaves 12 in `out`. Five units are 81,920 bytes, while four, 65,536, could not hold
  // the file.
  return free < 0xFFFFFFFFu - 12 && free >= kSaveDiskUnitsNeeded;
}

// ---- opening

HANDLE OpenSaveFileForRead() {
  const std::string path = BuildSaveFilePath();
  if (path.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenSaveFileForWrite() {
  const std::string path = BuildSaveFilePath();
  if (path.empty()) return INVALID_HANDLE_VALUE;
  const std::string temp = TempPathOf(path);
  const DWORD attributes = GetFileAttributesA(temp.c_str());
  // A read-only leftover would make CREATE_ALWAYS fail with access denied, so the attribute is
  // cleared first.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(temp.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return g_Operations->CreateTemp(temp);
}

void DiscardSaveTempFile() {
  const std::string path = BuildSaveFilePath();
  if (path.empty()) return;
  const std::string temp = TempPathOf(path);
  if (GetFileAttributesA(temp.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileA(temp.c_str());
}

// ---- writing

std::string SaveOpenProblem(DWORD error) {
  // Tests the causes in the order in which BuildSaveFilePath gives up; `error` is used only when
  // the path itself could be built.
  const char* account = StartedAccountId();
  if (!account) return "no online session names the save file";
  if (SaveFileNameFor(account).empty()) return "the account has no id to name the save file";
  const std::string folderProblem = SaveFolderProblem();
  if (!folderProblem.empty()) return folderProblem;
  return "cannot make " + TempPathOf(BuildSaveFilePath()) + Reason(error);
}

// Takes over the handle and closes it on success and failure alike. The path is worked out again
// here, so the session must still be that of the account the temporary file was opened for.
bool CommitSaveFile(HANDLE temp, const SaveRecord* image, std::string* why) {
  const std::string path = BuildSaveFilePath();
  const std::string tempPath = path.empty() ? std::string() : TempPathOf(path);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image);
  std::string failed;
  // Each call starts with no error, so a reason given is the call's own.
  SetLastError(ERROR_SUCCESS);
  // Keeps only the first failure, with its error code, and clears the code so that a later step
  // cannot report an old one.
  auto step = [&](bool done, const std::string& what) {
    if (!done && failed.empty()) failed = what + Reason(GetLastError());
    SetLastError(ERROR_SUCCESS);
    return done;
  };
  bool ok = step(temp != INVALID_HANDLE_VALUE && !path.empty(), "no file to write");
  ok = ok && step(g_Operations->Write(temp, bytes, kSaveRecordSize), "cannot write " + tempPath);
  // The data must reach the disk before the rename, or a power loss could leave the save's name on
  // unwritten contents.
  ok = ok && step(g_Operations->Flush(temp), "cannot write " + tempPath + " to the disk");
  if (ok) {
    // What the disk holds must be the image, and a valid one.
    static SaveRecord readBack;
    LARGE_INTEGER size{};
    // The write left the file pointer at the end, so it goes back to 0 before reading. The
    // comparison catches damaged data; the final check catches an image that was never sealed.
    ok = step(GetFileSizeEx(temp, &size) &&
                  size.QuadPart == static_cast<LONGLONG>(kSaveRecordSize) &&
                  SetFilePointer(temp, 0, nullptr, FILE_BEGIN) == 0 &&
                  ReadExactly(temp, &readBack, kSaveRecordSize) &&
                  std::memcmp(&readBack, image, kSaveRecordSize) == 0 && VerifySaveImage(&readBack),
              tempPath + " does not read back as written");
  }
  // The close stands before `&& ok` so that it runs after a failure too. The file was opened
  // without sharing, so it must be closed before it can be renamed or deleted.
  if (temp != INVALID_HANDLE_VALUE) ok = step(CloseHandle(temp), "cannot close " + tempPath) && ok;
  // A save killed while it wrote the backup left its temporary file, whose name no later
  // write takes again.
  if (!path.empty()) platform::RemoveReplaceLeftovers(BackupPathOf(path));
  // Runs once the new file is proven but before the rename, while the previous save still has its
  // name.
  if (ok && !KeepBackup(path, &failed)) ok = false;
  ok =
      ok && step(g_Operations->Rename(tempPath, path), "cannot rename " + tempPath + " to " + path);
  if (!ok) {
    if (!tempPath.empty()) DeleteFileA(tempPath.c_str());
    if (why) *why = failed;
    return false;
  }
  // The rename is made and the file is whole; a failed flush of the folder cannot undo it.
  platform::SyncFolder(path.substr(0, path.rfind('/') + 1));
  return true;
}

// `path` is set even when no usable backup is found, and `image` may then hold data that failed
// the check; use it only on true.
bool ReadSaveBackup(SaveRecord* image, std::string* path) {
  const std::string file = BuildSaveFilePath();
  if (file.empty()) return false;
  *path = BackupPathOf(file);
  return ReadImageFile(*path, image) && VerifySaveImage(image);
}

// ---- the lock

int LockSaveFile(int on) {
  if (on == 1) {
    // Asking again while the lock is held changes nothing and returns 1; without a session or a
    // save file the result is 0.
    if (g_SaveLockHandle == INVALID_HANDLE_VALUE && !g_SaveLocked && StartedAccountId()) {
      HANDLE file = OpenSaveFileForRead();
      if (file != INVALID_HANDLE_VALUE) {
        // The open handle carries the lock, so it is kept until release, where UnlockFile must be
        // given this same range.
        if (LockFile(file, 0, 0, 255, 255)) {
          g_SaveLockHandle = file;
          g_SaveLocked = 1;
          return 1;
        }
        CloseHandle(file);
      }
    }
  } else if (g_SaveLockHandle != INVALID_HANDLE_VALUE && g_SaveLocked) {
    // Let go even when the session ended meanwhile, so the handle is never kept.
    UnlockFile(g_SaveLockHandle, 0, 0, 255, 255);
    CloseHandle(g_SaveLockHandle);
    g_SaveLockHandle = INVALID_HANDLE_VALUE;
    g_SaveLocked = 0;
  }
  return g_SaveLocked;
}

void SendCloseToMainWindow() {
  // Posting only queues the request and returns before the window handles it; without a window
  // nothing happens.
  if (HWND window = AppWindow()) PostMessageA(window, WM_CLOSE, 0, 0);
}
