// Win32 file calls on POSIX. Names may be written the Windows way: they go through
// ResolvePath (backslashes, case-insensitive elements).
#pragma once
#include "platform/base/sync.h"
#include "platform/base/types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

struct OVERLAPPED {
  std::uintptr_t Internal;      // status of the request
  std::uintptr_t InternalHigh;  // bytes transferred
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
#define CreateFile CreateFileA
// With an OVERLAPPED on a file opened FILE_FLAG_OVERLAPPED the read runs on the I/O worker:
// FALSE with ERROR_IO_PENDING, then hEvent is set and GetOverlappedResult tells the outcome.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
BOOL CancelIo(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD method);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
// Advisory byte-range locks; a range held by another handle refuses with ERROR_LOCK_VIOLATION.
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);

BOOL DeleteFileA(LPCSTR name);
#define DeleteFile DeleteFileA
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
#define MoveFileEx MoveFileExA
DWORD GetFileAttributesA(LPCSTR name);
#define GetFileAttributes GetFileAttributesA
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
#define SetFileAttributes SetFileAttributesA
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES);
#define CreateDirectory CreateDirectoryA
BOOL RemoveDirectoryA(LPCSTR name);
#define RemoveDirectory RemoveDirectoryA
// Creates the parents too: 0, or ERROR_ALREADY_EXISTS / ERROR_FILE_EXISTS / another error code.
int SHCreateDirectoryExA(HWND owner, LPCSTR path, LPSECURITY_ATTRIBUTES);
#define SHCreateDirectoryEx SHCreateDirectoryExA

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
#define GetCurrentDirectory GetCurrentDirectoryA
BOOL SetCurrentDirectoryA(LPCSTR path);
#define SetCurrentDirectory SetCurrentDirectoryA
DWORD GetTempPathA(DWORD size, LPSTR buffer);
#define GetTempPath GetTempPathA

inline constexpr int CSIDL_PERSONAL = 0x0005;
// CSIDL_PERSONAL is the XDG data folder (see paths.h); other folders are refused.
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
#define SHGetSpecialFolderPath SHGetSpecialFolderPathA

BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExA

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using WIN32_FIND_DATA = WIN32_FIND_DATAA;
// Patterns: '*' and '?' in the last element, matched without regard to letter case.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
#define FindFirstFile FindFirstFileA
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
#define FindNextFile FindNextFileA
BOOL FindClose(HANDLE find);

namespace platform {
// Opens a Windows-style path for reading like CreateFile(GENERIC_READ, OPEN_EXISTING) when it
// names a regular file of at most maxBytes; anything else (a folder, a FIFO, a device) is
// ERROR_FILE_NOT_FOUND at once, without blocking.
HANDLE OpenRegularFileForReading(LPCSTR name, std::uint64_t maxBytes);
}  // namespace platform
