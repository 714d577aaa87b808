// The sample's front-end pictures: the title pack (logo, the press line, the main menu's wheel
// of items with their names), the online screens' pack (headers, row labels, fields) and the
// settings menu's pictures (titles, list and row labels, choices, frames, sliders).
#pragma once
#include <vector>

#include "sample/sample_picture.h"

namespace sample {

Bytes TitlePack();
Bytes OnlinePicturePack();
// The settings menu's picture pack (80 members) and its two picture banks.
Bytes SettingsPicturePack();
Bytes SettingsPictureBank(int bank);

// The main menu's item names, by item (story, free, versus, challenge, editor, encyclopedia,
// settings, quit, continue).
extern const char* const kMenuItemNames[9];

}  // namespace sample
