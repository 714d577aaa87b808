// The sample's front-end pictures: the title pack (logo, the press line, the main menu's wheel
// of items with their names), the online screens' pack (headers, row labels, fields) and the
// settings menu's pictures (titles, list and row labels, choices, frames, sliders).
#pragma once
#include <string>
#include <vector>

#include "sample/sample_picture.h"

namespace sample {

Bytes TitlePack();
Bytes OnlinePicturePack();
// The kingdom select's emblem pack (eight emblems, the banner, the panel's label, the played
// mark) and its backgrounds (one a kingdom).
Bytes KingdomEmblemPack();
Bytes KingdomBackgroundPack();
// The free stage select's picture pack (by the media name the select looks up), its picture
// bank and the game table row that names the pack's roles.
extern const char* const kFreeSelectPackNames[2];
extern const char* const kFreeSelectBankName;
Bytes FreeSelectPack();
Bytes FreeSelectBank();
extern const char kFreeSelectGameTable[];
// The file select's pictures: the banner, the stories' kinds, the empty row's words, the
// chapters, stages and battles a row names; a row's words (`width` x 24).
Bytes FileSelectPack();
Picture FileSelectWords(int width, const std::string& words);
// The officer select's pictures (the players' banners, the kingdoms' emblems) and its bank of
// big officer pictures (640 x 448, one a model number).
Bytes OfficerSelectPack();
Bytes OfficerPictureBank();
// The settings menu's picture pack (80 members) and its two picture banks.
Bytes SettingsPicturePack();
Bytes SettingsPictureBank(int bank);

// The main menu's item names, by item (story, free, versus, challenge, editor, encyclopedia,
// settings, quit, continue).
extern const char* const kMenuItemNames[9];

}  // namespace sample
