// A small sample installation for trying the program without the game's media: the pictures,
// packs, movies and tables are the synthetic ones the tests write, with a few words drawn on
// them saying what they are. Nothing of the game is in it.
#pragma once
#include <string>

namespace sample {

// Writes media/, media_file_table.txt and game_tables.txt into `folder` (made if missing);
// false with the reason in *error.
bool WriteSampleInstallation(const std::string& folder, std::string* error);

}  // namespace sample
