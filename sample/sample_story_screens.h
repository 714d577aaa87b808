// The sample's pictures of the story mode's screens: the chapter title cards' pack (two title
// pictures a campaign node, then the last chapters' shared ones) and the campaign stage
// select's chapter map packs (one a campaign node: the stages' descriptions, the map, banners,
// markers, the chapter's label and title, the offered stages' names, pictures and labels, the
// overview's pages and pictures).
#pragma once
#include <string>

#include "sample/sample_picture.h"

namespace sample {

// A chapter title card's heading (288 x 80), a campaign stage select's chapter title (232 x 40)
// over its map and its stage name strip (144 x 24), each with the name it shows.
Picture ChapterHeading(const std::string& name);
Picture ChapterMapTitle(const std::string& name);
Picture StageNameStrip(const std::string& name);
// The campaign stage select's second label of a stage (160 x 20), under its name: the sample
// names its battle's scenario there, as the free select's wheel does.
Picture StageSecondLabel(const std::string& words);
Bytes ChapterTitlePack();
// A stage select's description texts: a word, an offset a stage, one sentence for every stage.
Bytes StageDescriptions();

// The chapter map packs are made together: their shared pictures are drawn once.
class ChapterMaps {
 public:
  ChapterMaps();
  Bytes Pack(int node) const;

 private:
  std::vector<Bytes> shared_;     // members 0..51; node members left empty
  std::vector<Bytes> stageName_;  // by stage 0..96, then the unused entry's
  std::vector<Bytes> stagePicture_;
  std::vector<Bytes> scenarioLabel_;
};

}  // namespace sample
