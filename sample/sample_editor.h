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

// The edit officers' bodies: the [officer_model_files] rows 1..43 that follow the fighters' row
// 0 (FighterGameTables), giving weapon types 42 and 43 (the edit officers' male and female
// styles) the fighters' body and pose; the other rows name no file.
std::string EditOfficerBodyRows();
// The 24 part models of the edit officers (gender x part x code, at their fixed media files):
// pieces in plain colours that the editor's looks put onto the fighters' body (a head piece, a
// breastplate, shoulder guards, boots), each code in its own shape and colour. No textures.
std::vector<SampleFile> EditOfficerParts();

}  // namespace sample
