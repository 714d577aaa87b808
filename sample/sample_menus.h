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
// The members the table row names: the scenario name strips (from member 0), the battle name
// strips (from 2) and the battles' pictures (from 5, one a battle).
inline constexpr int kFreeSelectScenarioStrips = 0, kFreeSelectBattleStrips = 2,
                     kFreeSelectBattlePictures = 5;
// The strips' rows: the scenarios' 240 x 96, nine a strip, their words right of the wheel's
// clipped edge (the current slot shows a row 160 % wide, its left 20 texels off the screen and
// the cursor's block from texel 32 on); the battles' 180 x 24, 25 a strip.
inline constexpr int kFreeScenarioRowWidth = 240, kFreeScenarioRowHeight = 96,
                     kFreeScenarioRows = 9, kFreeScenarioWordsLeft = 36;
inline constexpr int kFreeBattleRowWidth = 180, kFreeBattleRowHeight = 24, kFreeBattleRows = 25,
                     kFreeBattleWordsLeft = 6;
// A strip's row (w x h) with its band and a scenario's or a battle's name, the words between
// column `left` and w - 6; a battle's picture (192 x 138) with its name.
Picture FreeSelectNameRow(int w, int h, const std::string& words, int left);
Picture FreeSelectBattlePicture(const std::string& name);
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
