// Files a program keeps to itself, such as the downloads of an update before they run: a
// folder only the user may enter, checks and reads that never go through a link at the path,
// and the mode that lets the owner alone run a file. Paths are Linux paths.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// A fresh folder in TempFolder() named `prefix` and six random characters, that only this
// user may enter (mode 0700); empty when none could be made.
std::string CreatePrivateTempFolder(std::string_view prefix);

// True when the path names a regular file itself: a link, even to a regular file, is not.
bool IsRegularFileNotLink(std::string_view path);

// Reads the file at the path from start to end, handing `take` each piece of at most
// `pieceSize` bytes. A link at the path is not followed (it fails with ELOOP). 0, or the errno
// of the failure.
int ReadFilePiecesNoLink(std::string_view path, std::size_t pieceSize,
                         const std::function<void(const unsigned char*, std::size_t)>& take);

// Lets only the owner read, write and run the file (mode 0700); false when it cannot be set.
bool MakeOwnerOnlyProgram(std::string_view path);

}  // namespace platform
