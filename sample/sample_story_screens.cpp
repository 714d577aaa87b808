/*
 * Draws the story mode's pictures in code and bundles them into packs whose member order is fixed.
 * Small helpers draw one labelled strip or picture each, and the pack builders encode these as PNG
 * members. ChapterMaps works in two steps: its constructor draws what the nodes have in common and
 * one entry a stage, then Pack copies the common members and fills in those that depend on the
 * node. Stage and scenario names come from the title functions, so a name reads the same on each
 * screen drawn here.
 */
#include "sample/sample_story_screens.h"

#include <string>

#include "core/draw/texture_test_fixture.h"
#include "sample/sample_stage_screens.h"
#include "save/save_record.h"
#include "screens/stage_select_tables.h"

namespace sample {
namespace {

// Stages are 0..96. Index 97, one past them, serves ChapterMaps as the entry for "no stage".
constexpr int kStages = 97;
constexpr std::uint32_t kGold = 0xFFD0A040u;
// The title card's members: one a campaign node, then those the last chapters of kingdoms 0..2
// share.
constexpr int kChapterTitleMembers = kCampaignNodes + 3;

// The band leaves the top and bottom rows clear, and the letters take three quarters of the
// height: 18 for a 24-high strip. A band of 0 leaves the words on a clear ground.
Picture Strip(int w, int h, const std::string& words, std::uint32_t band) {
  Picture p(w, h, 0);
  p.Fill(0, 1, w, h - 1, band);
  p.WordsIn(words, h * 3 / 4, 4, 0, w - 4, h, 0xFFFFFF);
  return p;
}

// A field seen from above with the stage's name on it.
Picture StagePicture(int w, int h, const std::string& words) {
  // At 192 x 128 the sky fills rows 0 to 41 and the name, 25 high, is set in the field below it.
  Picture p(w, h, 0xFF305838u);
  p.Gradient(0, 0, w, h / 3, 0xFF7090C0u, 0xFFA0B8D0u);
  p.Frame(0, 0, w, h, 2, kGold);
  p.WordsIn(words, h / 5, 0, h / 3, w, h, 0xFFFFFF);
  return p;
}

}  // namespace

Picture ChapterHeading(const std::string& name) {
  Picture heading(288, 80, 0);
  heading.WordsIn(name, 48, 0, 0, 288, 80, 0xF0E0B0);
  return heading;
}

Picture ChapterMapTitle(const std::string& name) {
  Picture p(232, 40, 0);
  p.Gradient(0, 0, 232, 40, 0xE0405878u, 0x80203048u);
  p.WordsIn(name, 26, 4, 0, 228, 40, 0xFFFFFF);
  return p;
}

Picture StageNameStrip(const std::string& name) { return Strip(144, 24, name, 0xC0304878u); }
Picture StageSecondLabel(const std::string& words) { return Strip(160, 20, words, 0); }

Bytes ChapterTitlePack() {
  Picture title(512, 128, 0);
  title.Fill(0, 30, 512, 98, 0x80101828u);
  title.Fill(0, 30, 512, 32, kGold);
  title.Fill(0, 96, 512, 98, kGold);
  title.WordsIn("A sample battle", 44, 0, 30, 512, 98, 0xFFFFFF);
  const Bytes titlePng = title.Png();
  // The card is shown before the chapter's stage is chosen: it names the stage the chapter's
  // select offers first.
  std::vector<Bytes> members;
  for (int m = 0; m < kChapterTitleMembers; ++m)
    members.push_back(
        texture_testing::MakePack({ChapterHeading(ChapterStageTitle(m)).Png(), titlePng}));
  return texture_testing::MakePack(members);
}

Bytes StageDescriptions() {
  // The strings are Shift-JIS at run time: the program draws only double-byte text there.
  Bytes text(4 + 4 * kStages, 0);
  const std::string description = "敵の総大将を倒せ。";
  for (int s = 0; s < kStages; ++s) {
    // The offset is taken before the sentence is appended, so it points at its first byte, counted
    // from the start of the data. The first is 4 + 4 * 97 = 392, just past the table.
    texture_testing::Put32(text, 4 + 4 * std::size_t(s), static_cast<std::uint32_t>(text.size()));
    text.insert(text.end(), description.begin(), description.end());
    text.push_back(0);
  }
  return text;
}

// Members 8 to 21 stay empty here, for Pack to fill.
ChapterMaps::ChapterMaps() : shared_(52) {
  shared_[0] = StageDescriptions();
  Picture map(640, 448, 0);
  map.Gradient(0, 0, 640, 448, 0xFF283C30u, 0xFF141C18u);
  for (int x = 0; x < 640; x += 64) map.Fill(x, 0, x + 1, 448, 0xFF3A5044u);
  for (int y = 0; y < 448; y += 64) map.Fill(0, y, 640, y + 1, 0xFF3A5044u);
  shared_[1] = map.Png();
  shared_[2] = Banner(256, 48, "OVERVIEW").Png();
  shared_[3] = Banner(256, 48, "CHOOSE A STAGE").Png();
  for (int lit = 0; lit < 2; ++lit) {
    Picture marker(32, 32, 0);
    marker.Disc(16, 16, 13, lit ? 0xFFFFD040u : 0xFFA0A0A0u);
    marker.Ring(16, 16, 13, 2, 0xFF202020u);
    // The lit marker is member 4 and the dim one member 5, the reverse of the loop's order.
    shared_[lit ? 4 : 5] = marker.Png();
  }
  shared_[6] = Strip(120, 24, "Chapter", 0xC0203048u).Png();
  shared_[7] = Strip(120, 24, "Last chapter", 0xC0203048u).Png();
  for (int v = 0; v < kOverviewVariants; ++v)
    for (int p = 0; p < kOverviewPages; ++p) {
      Picture page(288, 200, 0);
      page.WordsFrom("Overview " + std::to_string(v + 1), 22, 8, 8, 0xFFFFFF);
      page.WordsFrom("page " + std::to_string(p + 1) + " of the situation", 18, 8, 44, 0xE0E0E0);
      page.WordsFrom("before the battle.", 18, 8, 72, 0xE0E0E0);
      // Three members a variant: variant 1, page 2 puts its page in 27 and its picture in 42.
      // Pages must stay below 37, where the pictures begin.
      shared_[22 + 3 * std::size_t(v) + std::size_t(p)] = page.Png();
      shared_[37 + 3 * std::size_t(v) + std::size_t(p)] =
          StagePicture(192, 128, "Picture " + std::to_string(p + 1)).Png();
    }
  // The stages are all the sample's one field.
  const Bytes field = StagePicture(192, 128, "Sample field").Png();
  // The loop runs one past the last stage. That extra entry gets "-" for both texts, and the
  // conditions keep its index out of the title and battle lookups.
  for (int s = 0; s <= kStages; ++s) {
    stageName_.push_back(StageNameStrip(s < kStages ? StageTitle(s) : "-").Png());
    stagePicture_.push_back(field);
    const int scenario = s < kStages ? FindScenarioOfBattle(FindBattleOfStage(s)) : kScenarios;
    scenarioLabel_.push_back(
        StageSecondLabel(scenario < kScenarios ? ScenarioTitle(scenario) : "-").Png());
  }
}

Bytes ChapterMaps::Pack(int node) const {
  // A copy, so that one node's titles and stages don't carry over into the next pack.
  std::vector<Bytes> members = shared_;
  // The chapter's title under the label of either title variant ("Chapter", "Last chapter").
  const Bytes title = ChapterMapTitle(ChapterStageTitle(node)).Png();
  members[8] = members[9] = title;
  for (int k = 0; k < 4; ++k) {
    // Numbers past the last stage fall on the "-" entry, so a node offering fewer than four stages
    // still fills its slots. Slot 2, for instance, fills members 12, 16 and 20.
    const int stage = std::min(GetNodeStage(node, k), kStages);
    members[10 + std::size_t(k)] = stageName_[std::size_t(stage)];
    members[14 + std::size_t(k)] = stagePicture_[std::size_t(stage)];
    members[18 + std::size_t(k)] = scenarioLabel_[std::size_t(stage)];
  }
  return texture_testing::MakePack(members);
}

}  // namespace sample
