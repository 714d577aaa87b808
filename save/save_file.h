// The save file: one 69,568-byte save record image in the save folder of the user's data folder,
// named after the online account id, with a byte-sum check block; the disk-space test, the
// helpers that open it, and the range lock held on it while the online session is started.
//
// A save is never written in place: the new image goes to a temporary file "<name>.tmp" beside
// the save file, is flushed, read back and checked, the previous file is kept as "<name>.bak"
// when it passes its check (a broken one never replaces a good backup), and only then is the new
// file renamed over "<name>.dat" and the folder flushed. A failure at any point leaves the old
// file as it was; an end of the program at any point leaves the old or the new file, whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/types.h"

struct SaveRecord;

inline constexpr std::size_t kSaveCheckOffset = 69544;
inline constexpr std::size_t kSaveCheckBytes = 20;
inline constexpr std::size_t kSaveSummedBytes = 69548;  // bytes 0..69547
// Free space is counted in units of 16 KiB; a save needs room for the whole file.
inline constexpr std::uint32_t kSaveDiskUnitBytes = 16384;
inline constexpr std::uint32_t kSaveDiskUnitsNeeded = 5;
// At most this many characters of the account id name the file.
inline constexpr std::size_t kSaveNameChars = 20;

// The 20-byte check block of `length` bytes: their 32-bit wrap-around sum (little-endian),
// then 16 zero bytes. Always 1.
int ComputeSaveChecksum(const void* data, std::size_t length, std::uint8_t out[kSaveCheckBytes]);
// True when the image has version 10 and its check block is the one of its bytes.
bool VerifySaveImage(const SaveRecord* image);
// The image's check block made for its present bytes.
void SealSaveImage(SaveRecord* image);

// The file's name in the save folder for an account id: its first 20 characters, letters and
// digits as they are, every other byte as "_" and two hex digits, then ".dat". Empty for an
// empty id: there is then no save file.
std::string SaveFileNameFor(const char* accountId);
// "<data folder>/VEMO/Orvantide 3/Savedata/", made when missing (the data folder too); false when
// there is no data folder or a folder cannot be made, `why` (when given) then saying so.
bool GetSaveFolderPath(std::string* folder, std::string* why = nullptr);
// Why the save folder cannot be used; empty when it can.
std::string SaveFolderProblem();
// The account id of the started online session, or null while none is started: the online
// session sets it at start-up. Without it there is no session.
void SetSaveFileAccountSource(const char* (*startedAccountId)());
// The save file's path for the started online session's account id; empty without a session,
// without an account id or without a save folder.
std::string BuildSaveFilePath();
// True when the save folder is there or could be made.
bool CreateSaveFolder();

// Free space of the save folder's file system in 16 KiB units; both -1 when the query fails.
void GetSaveDiskFreeUnits(std::uint32_t* total, std::uint32_t* free);
// True when the free-space query succeeds and leaves room for a save file; `out` (when given)
// receives the free units + 13.
bool HasSaveDiskSpace(std::uint32_t* out);

// The save file opened for reading; an invalid handle when there is none.
HANDLE OpenSaveFileForRead();
// The temporary file beside the save file, made empty and opened for reading and writing (never
// the save file itself); an invalid handle when it cannot be made.
HANDLE OpenSaveFileForWrite();
// What kept OpenSaveFileForWrite from making the temporary file (`error`: its last error).
std::string SaveOpenProblem(DWORD error);
// Writes the sealed image to the open temporary file, flushes it, reads it back and checks it,
// keeps a previous save file that passes its check as "<name>.bak" and renames the temporary file
// over the save file; the handle is closed on the way. False, with the temporary file removed and
// the save file as it was, on any failure; `why` (when given) then says what failed and where.
bool CommitSaveFile(HANDLE temp, const SaveRecord* image, std::string* why = nullptr);
// The backup "<name>.bak" of the save file read whole into `image`; true when it passes its
// check. `path` receives its path.
bool ReadSaveBackup(SaveRecord* image, std::string* path);
// Removes a temporary file left by a failed or interrupted save.
void DiscardSaveTempFile();

// Holds a read lock on the save file while the online session is started (on = 1), or lets it
// go (on != 1); the locked flag.
int LockSaveFile(int on);
extern HANDLE g_SaveLockHandle;
extern int g_SaveLocked;

// Posts a close request to the game window.
void SendCloseToMainWindow();

// The file operations a save is written with. The system's are used unless another set is
// installed; each returns false (or an invalid handle) on failure.
class SaveFileOperations {
 public:
  virtual ~SaveFileOperations() = default;
  // The temporary file made empty and opened for reading and writing.
  virtual HANDLE CreateTemp(const std::string& path);
  virtual bool Write(HANDLE file, const void* data, DWORD size);
  virtual bool Flush(HANDLE file);
  // Reads up to `size` bytes at the file pointer; `got` 0 at the end.
  virtual bool Read(HANDLE file, void* data, DWORD size, DWORD* got);
  // `path` replaced whole by `size` bytes (the backup copy).
  virtual bool Replace(const std::string& path, const void* data, std::size_t size);
  virtual bool Rename(const std::string& from, const std::string& to);
  // The folder's file system: its size and the bytes free to the user.
  virtual bool FreeSpace(const std::string& folder, std::uint64_t* total, std::uint64_t* free);
};
SaveFileOperations* SystemSaveFileOperations();
// Installs `operations` (null: the system's); returns the set that was installed.
SaveFileOperations* SetSaveFileOperations(SaveFileOperations* operations);
