// The sample account's save file: the demo's start-up state (everything open, officers at their
// top values) with every one of the 42 officers unlocked, as a player has it who has cleared
// every campaign, so that the settings menu offers its scene viewer.
#pragma once
#include <string>

#include "sample/sample_picture.h"

namespace sample {

// The account the stand-in service gives every member; the save file is named after it.
inline constexpr const char kSampleAccount[] = "sample";

// The save file's sealed 69,568-byte image. Leaves the program's save record at its defaults.
Bytes SampleSaveImage();
// Writes the image as the sample account's save file into `saveFolder` unless a save file is
// there already (the sample player's own progress is kept). *path receives the file's path and
// *written whether it was written; false with the reason in *error when it cannot be written.
bool WriteSampleSave(const std::string& saveFolder, std::string* path, bool* written,
                     std::string* error);

// The installation's own data folder, "<installation>/data" as an absolute path. The sample's
// save file goes there, and scripts/run --sample gives it to the game as $VL3_DATA_HOME, so that
// trying the sample leaves the player's own data folder alone.
std::string SampleDataFolder(const std::string& installation);
// Makes SampleDataFolder this process's data folder ($VL3_DATA_HOME) and writes the sample's
// save file into the save folder the game finds there, as WriteSampleSave.
bool WriteInstallationSave(const std::string& installation, std::string* path, bool* written,
                           std::string* error);

}  // namespace sample
