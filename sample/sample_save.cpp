/*
 * Fills the program-wide save record with a fully progressed state, copies it into a sealed image
 * and stores that on disk. WriteInstallationSave points the process at the installation's data
 * folder, has the game's own lookup name the save folder, and passes that to WriteSampleSave.
 * Building an image discards whatever progress the shared record held, so it happens only when no
 * save file exists yet.
 */
#include "sample/sample_save.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "battle/flow/runner/full_progress_preset.h"
#include "save/save_file.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace sample {

namespace {
constexpr int kFixedOfficers = 42;
}  // namespace

Bytes SampleSaveImage() {
  ResetSaveData();
  // Unlocked before the preset, which raises every unlocked officer to the top values.
  for (int n = 0; n < kFixedOfficers; ++n) SetOfficerUnlocked(n, 1);
  ApplyFullProgressPreset();
  SaveRecord image;
  BuildSaveImage(kSaveImageNoSuspend, &image, 0);
  // Sealed last, because the check block sums the bytes before it: a later change to the image
  // would fail VerifySaveImage.
  SealSaveImage(&image);
  ResetSaveData();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&image);
  return Bytes(bytes, bytes + sizeof image);
}

bool WriteSampleSave(const std::string& saveFolder, std::string* path, bool* written,
                     std::string* error) {
  namespace fs = std::filesystem;
  *written = false;
  const fs::path file = fs::path(saveFolder) / SaveFileNameFor(kSampleAccount);
  *path = file.string();
  std::error_code ec;
  if (fs::exists(file, ec)) return true;
  // A failure here is not tested: the stream below then cannot open, and the flush check reports
  // it.
  fs::create_directories(file.parent_path(), ec);
  const Bytes image = SampleSaveImage();
  // Made beside it and renamed, so that a failed write never leaves a broken save file.
  const fs::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out.flush()) {
      out.close();
      fs::remove(temp, ec);
      *error = "cannot write " + temp.string();
      return false;
    }
  }
  // The stream's scope has ended, so the file is closed before it gets its final name.
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    *error = "cannot rename " + temp.string() + " to " + file.string();
    return false;
  }
  *written = true;
  return true;
}

std::string SampleDataFolder(const std::string& installation) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::absolute(installation, ec);
  // If no absolute path can be formed, the given one is used; "/a/./b" gives "/a/b/data".
  return ((ec ? std::filesystem::path(installation) : root) / "data").lexically_normal().string();
}

bool WriteInstallationSave(const std::string& installation, std::string* path, bool* written,
                           std::string* error) {
  *written = false;
  ::setenv("VL3_DATA_HOME", SampleDataFolder(installation).c_str(), 1);
  std::string folder;
  // Needs the variable set above; if the lookup fails, nothing is written and *path stays
  // untouched.
  return GetSaveFolderPath(&folder, error) && WriteSampleSave(folder, path, written, error);
}

}  // namespace sample
