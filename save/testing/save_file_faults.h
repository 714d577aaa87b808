// Save file operations for tests: one step made to fail, or to end the program on the spot as a
// kill would (after the step's work), and a free-space figure in place of the file system's.
// Installed for the object's life.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files/files.h"
#include "save/save_file.h"

namespace save_testing {

enum class SaveWriteStep { kNone, kOpen, kWrite, kFlush, kReadBack, kBackup, kRename };

class SaveFileFaults : public SaveFileOperations {
 public:
  SaveFileFaults() : previous_(SetSaveFileOperations(this)) {}
  ~SaveFileFaults() override { SetSaveFileOperations(previous_); }
  SaveFileFaults(const SaveFileFaults&) = delete;
  SaveFileFaults& operator=(const SaveFileFaults&) = delete;

  // Back to no fault and the file system's free space.
  void Clear() {
    failAt = SaveWriteStep::kNone;
    endProgram = false;
    freeUnits = -1;
  }

  SaveWriteStep failAt = SaveWriteStep::kNone;
  bool endProgram = false;      // end at failAt (after its work) instead of failing
  std::int64_t freeUnits = -1;  // -1: the file system's

  HANDLE CreateTemp(const std::string& path) override {
    HANDLE file = SaveFileOperations::CreateTemp(path);
    if (file == INVALID_HANDLE_VALUE || !Hits(SaveWriteStep::kOpen)) return file;
    CloseHandle(file);
    DeleteFileA(path.c_str());
    return INVALID_HANDLE_VALUE;
  }
  bool Write(HANDLE file, const void* data, DWORD size) override {
    if (failAt != SaveWriteStep::kWrite) return SaveFileOperations::Write(file, data, size);
    // Half of it, as a write cut short leaves it.
    SaveFileOperations::Write(file, data, size / 2);
    Hits(SaveWriteStep::kWrite);
    return false;
  }
  bool Flush(HANDLE file) override {
    return SaveFileOperations::Flush(file) && !Hits(SaveWriteStep::kFlush);
  }
  bool Read(HANDLE file, void* data, DWORD size, DWORD* got) override {
    return SaveFileOperations::Read(file, data, size, got) && !Hits(SaveWriteStep::kReadBack);
  }
  bool Replace(const std::string& path, const void* data, std::size_t size) override {
    return SaveFileOperations::Replace(path, data, size) && !Hits(SaveWriteStep::kBackup);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    if (failAt == SaveWriteStep::kRename && !endProgram) return false;
    const bool ok = SaveFileOperations::Rename(from, to);
    Hits(SaveWriteStep::kRename);
    return ok;
  }
  bool FreeSpace(const std::string& folder, std::uint64_t* total, std::uint64_t* free) override {
    if (!SaveFileOperations::FreeSpace(folder, total, free)) return false;
    if (freeUnits >= 0) {
      const std::uint64_t units = *total / kSaveDiskUnitBytes;
      const std::uint64_t want = static_cast<std::uint64_t>(freeUnits);
      *free = *total - (units > want ? units - want : 0) * kSaveDiskUnitBytes;
    }
    return true;
  }

 private:
  // True when `step` is to fail; ends the program when it is to end there.
  bool Hits(SaveWriteStep step) const {
    if (failAt != step) return false;
    if (endProgram) std::_Exit(9);
    return true;
  }

  SaveFileOperations* previous_;
};

}  // namespace save_testing
