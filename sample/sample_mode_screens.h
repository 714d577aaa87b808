// The sample's pictures of the versus and challenge screens and the game over: the versus
// title's emblem set and the versus stage select's pack, the challenge course select's pack and
// the game-over picture.
#pragma once
#include "sample/sample_picture.h"

namespace sample {

// Four pictures: the flash band's picture and band, the emblem and its glow.
Bytes VersusEmblemPack();
// Eight pictures: the header, the stage sheet (four 200 x 104 cards), the four stages' big
// pictures, the caption sheet (four 520 x 24 rows) and the backdrop disc.
Bytes VersusSelectPack();
// Twelve pictures: banners, course cards, the four courses' backgrounds, the disc, officer
// names, column labels, officer faces, course descriptions and score labels.
Bytes CourseSelectPack();
// One full-screen picture.
Bytes GameOverPack();

}  // namespace sample
