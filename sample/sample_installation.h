// A small sample installation for trying the program without the game's media: the pictures,
// packs, movies, tables and battle stages are the synthetic ones the tests write, with a few
// words drawn on the pictures saying what they are. Nothing of the game is in it.
#pragma once
#include <string>

namespace sample {

// Writes media/, media_file_table.txt and game_tables.txt into `folder` (made if missing);
// false with the reason in *error.
bool WriteSampleInstallation(const std::string& folder, std::string* error);
// Only what a battle of the story and free modes reads: the stages, their events and messages,
// the fighters and their looks, the wipe and the battle-end banner, with both tables. The menus
// and screens find none of their pictures, movies or sounds.
bool WriteSampleBattleInstallation(const std::string& folder, std::string* error);

}  // namespace sample
