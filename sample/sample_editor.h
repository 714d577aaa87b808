// The sample's officer editor archive and encyclopedia packs: the tests' synthetic layouts with
// pictures that carry words, and encyclopedia texts that say what they are.
#pragma once
#include <string>
#include <vector>

#include "sample/sample_battle.h"
#include "sample/sample_picture.h"

namespace sample {

Bytes EditArchiveFile();
Bytes EncyclopediaDataPack();
Bytes EncyclopediaWeaponPictures();
Bytes EncyclopediaArticlePictures();

// The weapon types the sample gives a body, in the fighters' rows (FighterGameTables): every
// officer's (0..41, the officer select's costume preview), the edit officers' male and female
// styles (42, 43) and the bodyguard soldiers' (44..60, the bodyguard screens' preview; the
// enemy commander's 47, which the editor does not show, his own). The fighters' body and pose
// in every costume pair; no parts model, textures or face motion. The sample's own looks.
inline constexpr int kLastBodiedWeaponType = 60;
// The 24 part models of the edit officers (gender x part x code, at their fixed media files):
// pieces in plain colours that the editor's looks put onto the fighters' body (a head piece, a
// breastplate, shoulder guards, boots), each code in its own shape and colour. No textures.
std::vector<SampleFile> EditOfficerParts();

}  // namespace sample
