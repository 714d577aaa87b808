// The sample's officer editor archive and encyclopedia packs: the tests' synthetic layouts with
// pictures that carry words, and encyclopedia texts that say what they are.
#pragma once
#include "sample/sample_picture.h"

namespace sample {

Bytes EditArchiveFile();
Bytes EncyclopediaDataPack();
Bytes EncyclopediaWeaponPictures();
Bytes EncyclopediaArticlePictures();

}  // namespace sample
