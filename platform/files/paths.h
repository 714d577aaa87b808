// Where the program's files are on Linux, and how Windows-style paths find them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Turns a path written the Windows way (backslashes, any letter case, optionally ".\")
// into an existing Linux path by matching each element case-insensitively. An element
// that does not exist keeps its spelling (so new files can be created), and the rest of
// the path is taken as written. Drive-letter paths ("X:\...") map onto the disc search.
std::string ResolvePath(std::string_view windowsPath);

// Same, relative to a base folder instead of the current directory.
std::string ResolvePathUnder(std::string_view base, std::string_view windowsPath);

// The user's documents folder: $XDG_DATA_HOME, else ~/.local/share. The game appends
// "VEMO/Orvantide 3/" itself.
std::string DocumentsFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigFolder();
// $TMPDIR, else /tmp, with a trailing slash.
std::string TempFolder();

// Creates a folder and its parents; true when it exists afterwards.
bool CreateFolders(std::string_view path);

// True when the Linux path names an existing folder.
bool IsFolder(std::string_view path);
// True when the Linux path names a file (not a folder) this process may open for reading.
bool IsReadableFile(std::string_view path);
// The byte size of the regular file at the Linux path; false when there is no such file.
bool GetRegularFileSize(std::string_view path, std::uint64_t* size);

}  // namespace platform

namespace platform {
// Writes a whole file through a temporary file in the same folder and a rename, so a
// crash leaves either the old or the new contents. The folder must exist.
bool ReplaceFileContents(std::string_view path, const void* data, std::size_t size);
// Flushes a folder's entries (a rename or a new file in it) to the disk; false on failure.
bool SyncFolder(std::string_view path);
}  // namespace platform
