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

// The user's documents folder: $VL3_DATA_HOME, else $XDG_DATA_HOME, else ~/.local/share (a
// variable counts when it holds an absolute path). The game appends
// "VEMO/Orvantide 3/" itself. Without $HOME the home comes from the password database.
// Empty (and said once on stderr) when there is no home or the folder is not private
// (IsPrivateFolder): another user must not be able to plant settings there.
std::string DocumentsFolder();
// DocumentsFolder, made when missing as the XDG base directory rules ask (private to the user,
// mode 0700, parents too); empty when there is none or it cannot be made, `why` then saying so.
std::string MakeDocumentsFolder(std::string* why = nullptr);
// $XDG_CONFIG_HOME, else ~/.config; empty as DocumentsFolder.
std::string ConfigFolder();
// True when the folder, or the nearest existing folder above it, is a folder that no other
// user may write: not writable by everyone and owned by this user or root. why: the reason.
bool IsPrivateFolder(std::string_view path, std::string* why = nullptr);
// The folder of the running program, with a trailing slash (defined with the shell calls).
std::string ExecutableFolder();
// $TMPDIR, else /tmp, with a trailing slash.
std::string TempFolder();

// Creates a folder and its parents (with `mode`); true when it exists afterwards, else errno says
// why.
bool CreateFolders(std::string_view path, unsigned mode = 0755);

// True when the Linux path names an existing folder.
bool IsFolder(std::string_view path);
// True when the Linux path names a file (not a folder) this process may open for reading.
bool IsReadableFile(std::string_view path);
// Opens the Linux path for reading when it is a regular file of at most maxBytes, without
// blocking on a FIFO or a device: the descriptor, or -1 for anything else ("not there").
int OpenRegularFile(std::string_view path, std::uint64_t maxBytes, std::uint64_t* size = nullptr);
// Reads a whole regular file of at most maxBytes; false for anything else. Never throws.
bool ReadRegularFile(std::string_view path, std::uint64_t maxBytes, std::string* out);
// The byte size of the regular file at the Linux path; false when there is no such file.
bool GetRegularFileSize(std::string_view path, std::uint64_t* size);

}  // namespace platform

namespace platform {
// Writes a whole file through a temporary file in the same folder and a rename, so a
// crash leaves either the old or the new contents, and the temporary files that killed writes
// of the same file left are removed first. The folder must exist.
bool ReplaceFileContents(std::string_view path, const void* data, std::size_t size);
// Removes what such writes of `path` that were killed before their rename left beside it: the
// temporary files "<path>.tmp" followed by six letters or digits. Returns how many it removed.
int RemoveReplaceLeftovers(std::string_view path);
// Flushes a folder's entries (a rename or a new file in it) to the disk; false on failure.
bool SyncFolder(std::string_view path);
}  // namespace platform
