#include "sample/sample_stage_screens.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/draw/texture_test_fixture.h"
#include "core/media_files.h"
#include "save/save_record.h"
#include "screens/briefing_map.h"
#include "screens/briefing_map_test_writer.h"
#include "screens/challenge_screens.h"
#include "screens/pre_battle_screen.h"
#include "screens/replay_map.h"
#include "screens/stage_result_work.h"
#include "screens/stage_select_tables.h"
#include "ui/kit/ui_texture_sets.h"
#include "ui/versus_select.h"

namespace sample {
namespace {

constexpr int kStages = 97, kOfficers = 42;
constexpr std::uint32_t kBand = 0xE0304878u, kGold = 0xFFD0A040u, kCard = 0xE0182030u;

// Rows of w x h down one picture, each its words centred in a band; without a band the words
// are outlined, for they lie on the screen's highlight.
Picture LabelColumn(int w, int h, const std::vector<std::string>& words, int px,
                    std::uint32_t band = 0) {
  Picture p(w, h * static_cast<int>(words.size()), 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const int y = h * static_cast<int>(i);
    if (band) p.Fill(1, y + 1, w - 1, y + h - 1, band);
    p.WordsIn(words[i], px, 2, y, w - 2, y + h, 0xFFFFFF,
              band ? Picture::Ink::kPlain : Picture::Ink::kOutlined);
  }
  return p;
}

// A band whose words fill it: the plates and strips.
Picture Plate(int w, int h, const std::string& words, std::uint32_t top, std::uint32_t bottom) {
  Picture p(w, h, 0);
  p.Gradient(0, 0, w, h, top, bottom);
  p.Frame(0, 0, w, h, 1, kGold);
  p.WordsIn(words, h * 3 / 5, 4, 0, w - 4, h, 0xFFFFFF);
  return p;
}

Bytes Small() { return Picture(8, 8, 0).Png(); }

// The replay's play-state symbol `icon` in a 32 x 24 cell at (x, y): two triangles back, a
// square at the end, one triangle playing, two forward.
void ReplaySymbol(Picture& p, int icon, int x, int y, std::uint32_t argb) {
  const auto tri = [&](float ax, float ay, float bx, float by, float cx, float cy) {
    p.Triangle(x + ax, y + ay, x + bx, y + by, x + cx, y + cy, argb);
  };
  switch (icon) {
    case kReplayIconRewind:
      tri(5, 12, 16, 5, 16, 19);
      tri(16, 12, 27, 5, 27, 19);
      break;
    case kReplayIconEnd:
      p.Fill(x + 10, y + 6, x + 22, y + 18, argb);
      break;
    case kReplayIconPlay:
      tri(11, 5, 11, 19, 23, 12);
      break;
    default:
      tri(5, 5, 5, 19, 16, 12);
      tri(16, 5, 16, 19, 27, 12);
      break;
  }
}

// A play-state slot: a dark plate edged, its symbol over it.
void ReplaySlot(Picture& p, int icon, int x, int y, std::uint32_t plate, std::uint32_t edge,
                std::uint32_t symbol) {
  p.Fill(x + 3, y + 2, x + 29, y + 22, plate);
  p.Frame(x + 3, y + 2, x + 29, y + 22, 1, edge);
  ReplaySymbol(p, icon, x, y, symbol);
}

}  // namespace

Bytes ReplayPack() {
  // The header slides in at (0, 24); the stage's title strip lies over its right end from
  // x 224, so its band fades out there.
  constexpr int kFade = 64;
  Picture header(256, 48, 0);
  for (int x = 0; x < 256; ++x) {
    const auto a = static_cast<std::uint32_t>(std::min(255 - x, kFade));
    header.Gradient(x, 4, x + 1, 42, (a * 0xF0 / kFade) << 24 | 0x304878u,
                    (a * 0x60 / kFade) << 24 | 0x304878u);
    header.Fill(x, 42, x + 1, 44, (a * 0xFF / kFade) << 24 | (kGold & 0xFFFFFFu));
  }
  header.WordsFrom("REPLAY", 24, 16, 8, 0xFFFFFF);
  // The bottom bar lies at (192, 366): the clock's five cells of 16 x 20 at (222, 376) in a dark
  // window, and the four play states' slots at x 318 + 28 n, y 373, whose symbols stay dim: the
  // lit one is drawn over its slot.
  Picture bar(256, 40, 0);
  bar.Gradient(0, 0, 256, 40, 0xF0304878u, 0xD0182838u);
  bar.Frame(0, 0, 256, 40, 1, kGold);
  bar.Fill(26, 7, 114, 33, 0xF0080C14u);
  bar.Frame(26, 7, 114, 33, 1, 0xFF707888u);
  for (int icon = 0; icon < 4; ++icon)
    ReplaySlot(bar, icon, 126 + 28 * icon, 7, 0xE0101828u, 0xFF505868u, 0xFF58606Cu);
  Picture icons(32, 96, 0);
  for (int icon = 0; icon < 4; ++icon)
    ReplaySlot(icons, icon, 0, 24 * icon, 0xF0203850u, kGold, 0xFFFFF4D8u);
  return texture_testing::MakePack({header.Png(), bar.Png(), icons.Png()});
}

Bytes StationTwoPack() {
  std::vector<Bytes> m(11, Small());
  // The banner behind an open tab: the tab's label is drawn over its left part.
  Picture banner(256, 32, 0);
  banner.Gradient(0, 2, 256, 30, 0xF0304878u, 0x40304878u);
  banner.Fill(0, 28, 256, 30, kGold);
  m[0] = banner.Png();
  // The tab labels, one row per tab kind.
  std::vector<std::string> tabs(kTabReturnToBattle + 1);
  tabs[kTabPreparation] = "Prepare";
  tabs[kTabMap] = "Map";
  tabs[kTabArmyGroups] = "Army groups";
  tabs[kTabChangeOfficer] = "Officer";
  tabs[kTabPlayerTwoLeaves] = "2P leaves";
  tabs[kTabStartBattle] = "START";
  tabs[kTabEquipmentView] = "Equipment";
  tabs[kTabBattleLog] = "Battle log";
  tabs[kTabQuitToMainMenu] = "Main menu";
  tabs[kTabQuitToWindows] = "Quit game";
  tabs[kTabReturnToBattle] = "Back";
  m[1] = LabelColumn(128, 32, tabs, 20, 0xC0182030u).Png();
  // The battle conditions' row labels.
  m[4] = LabelColumn(128, 24, {"Victory", "Defeat"}, 18, kBand).Png();
  // The bodyguards' five soldier types and eight colours.
  m[5] = LabelColumn(24, 24, {"1", "2", "3", "4", "5"}, 16, kBand).Png();
  constexpr std::uint32_t kColours[8] = {0xFF3050C0u, 0xFFC03030u, 0xFF30A040u, 0xFFC0A030u,
                                         0xFF8040B0u, 0xFF30A0B0u, 0xFFE0E0E0u, 0xFF404040u};
  Picture colours(256, 48, 0);
  for (int c = 0; c < 8; ++c) {
    const int x = 64 * (c % 4), y = 24 * (c / 4);
    colours.Fill(x + 2, y + 2, x + 62, y + 22, kColours[c]);
    colours.WordsIn(std::to_string(c + 1), 16, x, y, x + 64, y + 24, c == 6 ? 0x202020 : 0xFFFFFF);
  }
  m[6] = colours.Png();
  // The preparation menu's options and the item catalogue's categories.
  m[7] = LabelColumn(192, 32, {"Weapon", "Equipment", "Bodyguards"}, 20).Png();
  m[8] = LabelColumn(128, 24, {"Slot 1", "Slot 2", "Slots 3-8"}, 18, kBand).Png();
  return texture_testing::MakePack(m);
}

Bytes StationXPack() {
  std::vector<Bytes> m(7, Small());
  // The pause screen's time plate, in two halves: the skin's time label and the time lie on it.
  Picture plate(256, 40, 0);
  plate.Gradient(0, 0, 256, 40, 0xF0304878u, 0x80304878u);
  plate.Fill(0, 38, 256, 40, kGold);
  Picture left(128, 40, 0), right(128, 40, 0);
  left.Paste(plate, 0, 0);
  right.Paste(plate, -128, 0);
  m[0] = left.Png();
  m[1] = right.Png();
  // The challenge result's menu labels (the ranking in row 5, then retry, officer select and
  // end in rows 1..3) and its score labels (time, KO, points, best record in rows 0, 1, 2, 4).
  m[2] = LabelColumn(128, 24, {"", "Retry", "Officers", "End", "", "Ranking"}, 18).Png();
  m[3] = LabelColumn(128, 24, {"Time", "KO", "Points", "", "Best"}, 18).Png();
  // The versus title's player plates.
  m[4] = Plate(168, 40, "PLAYER 1", 0xFF3050A0u, 0xFF182850u).Png();
  m[5] = Plate(168, 40, "PLAYER 2", 0xFFA03030u, 0xFF501818u).Png();
  return texture_testing::MakePack(m);
}

Picture StageResultLabels() {
  std::vector<std::string> labels(stage_result::kLabelRows);
  labels[stage_result::kLabelNew] = "NEW";
  labels[stage_result::kLabelNew + 1] = "LEVEL UP";
  labels[stage_result::kLabelNew + 2] = "KEPT";
  labels[stage_result::kLabelKos] = "K.O.";
  labels[stage_result::kLabelOfficers] = "OFFICERS";
  labels[stage_result::kLabelTime] = "TIME";
  labels[stage_result::kLabelBonus] = "BONUS";
  labels[stage_result::kLabelTotal] = "TOTAL";
  labels[stage_result::kLabelSurvivors] = "SURVIVORS";
  labels[stage_result::kLabelMerit] = "MERIT";
  labels[stage_result::kLabelLevel] = "LEVEL";
  labels[stage_result::kLabelWeaponLevel] = "WEAPON LV";
  labels[stage_result::kLabelRanksLeft] = "RANKS LEFT";
  labels[stage_result::kLabelTitle] = "TITLE";
  labels[stage_result::kLabelTeamExp] = "TEAM EXP";
  labels[stage_result::kLabelTier] = "CLASS";
  labels[stage_result::kLabelTeamSize] = "MEMBERS";
  labels[stage_result::kLabelOrders] = "ORDERS";
  labels[stage_result::kLabelRank] = "RANK";
  return LabelColumn(stage_result::kLabelWidth, stage_result::kLabelHeight, labels, 16, kBand);
}

Bytes StageResultPack() {
  std::vector<Bytes> m;
  for (const char* words : {"ITEMS", "RESULT", "WEAPON", "BODYGUARDS"})
    m.push_back(Banner(256, 48, words).Png());
  // The item count panel: its two counts are drawn at column 120 of rows 8 and 36.
  Picture count(176, 64, 0xC0182030u);
  count.Frame(0, 0, 176, 64, 1, kGold);
  count.WordsFrom("Items", 16, 12, 8, 0xFFFFFF);
  count.WordsFrom("Owned", 16, 12, 36, 0xFFFFFF);
  m.push_back(count.Png());
  // The weapon panel: the picture at (16, 48), the figures from column 192 (experience row 48,
  // to the next level 72, the bar 100, level 120, name 144..178, power and hits 184); each
  // figure's word beside or under it. The panel draws over the picture: its cell is left clear.
  Picture weapon(400, 224, 0xC0182030u);
  weapon.Frame(0, 0, 400, 224, 1, kGold);
  weapon.Fill(16, 48, 16 + kResultWeaponPictureSize, 48 + kResultWeaponPictureSize, 0);
  weapon.Frame(15, 47, 17 + kResultWeaponPictureSize, 49 + kResultWeaponPictureSize, 1, kGold);
  weapon.WordsFrom("Weapon experience", 18, 16, 12, 0xF0E0B0);
  weapon.WordsFrom("EXP", 14, 264, 50, 0xFFFFFF);
  weapon.WordsFrom("NEXT", 14, 264, 74, 0xFFFFFF);
  weapon.WordsFrom("LEVEL", 14, 228, 122, 0xFFFFFF);
  weapon.WordsFrom("POWER", 12, 188, 204, 0xD0D0D0);
  weapon.WordsFrom("HITS", 12, 248, 204, 0xD0D0D0);
  m.push_back(weapon.Png());
  m.push_back(StageResultLabels().Png());
  return texture_testing::MakePack(m);
}

Bytes BattleEndBannerPack() {
  // What each result kind means in each mode, coloured by its reading for player 1: a win
  // warm white, a loss rose, a time-up (a draw in versus) pale blue.
  constexpr std::uint32_t kWin = 0xFFF0D0, kLoss = 0xFFC8C8, kTimeUp = 0xD0E8FF;
  struct Words {
    const char* word;
    std::uint32_t rgb;
    const char* under;
  };
  const Words sets[3][4] = {
      // Story and free: the enemy's commander fell, the time ran out, the player fell, the
      // second player fell.
      {{"VICTORY", kWin, ""},
       {"TIME UP", kTimeUp, ""},
       {"DEFEAT", kLoss, ""},
       {"DEFEAT", kLoss, ""}},
      // Versus: player 2 fell, player 1 fell, the time ran out or both fell (kind 3 unused).
      {{"1P WINS", kWin, ""},
       {"2P WINS", kLoss, ""},
       {"TIME UP", kTimeUp, "DRAW"},
       {"DRAW", kTimeUp, ""}},
      // Challenge: the course is over (on stage 94 won), player 1 fell on stage 94, its time
      // ran out (kind 3 unused).
      {{"FINISH", kWin, ""},
       {"DEFEAT", kLoss, ""},
       {"TIME UP", kTimeUp, ""},
       {"FINISH", kWin, ""}}};
  std::vector<Bytes> members;
  for (const auto& set : sets)
    for (const Words& w : set) {
      Picture glow(256, 64, 0);
      for (int y = 0; y < 64; ++y) {
        const int a = std::max(0, 200 - std::abs(2 * y - 63) * 6);
        glow.Fill(8, y, 248, y + 1, std::uint32_t(a) << 24 | 0xFFFFFFu);
      }
      Picture picture(256, 64, 0);
      if (*w.under) {
        picture.WordsIn(w.word, 36, 0, 0, 256, 46, w.rgb);
        picture.WordsIn(w.under, 16, 0, 42, 256, 64, w.rgb);
      } else {
        picture.WordsIn(w.word, 44, 0, 0, 256, 64, w.rgb);
      }
      members.push_back(glow.Png());
      members.push_back(picture.Png());
    }
  return texture_testing::MakePack(members);
}

std::string StageTitle(int stage) {
  if (stage >= kFirstVersusStage && stage < kFirstChallengeStage)
    return "VS Stage " + std::to_string(stage - kFirstVersusStage + 1);
  if (stage >= kFirstChallengeStage)
    return "Course " + std::to_string(stage - kFirstChallengeStage + 1);
  return BattleTitle(FindBattleOfStage(std::max(stage, 0)));
}

std::string BattleTitle(int battle) {
  static const int storyBattles = FindBattleOfStage(kFirstVersusStage);
  if (battle >= storyBattles && battle < kBattles) return StageTitle(GetBattleStageId(battle, 0));
  static const std::array<int, kBattles> numbers = [] {
    std::array<int, kBattles> n{};
    int next = 1;
    for (int node = 0; node < kCampaignNodes; ++node)
      for (int k = 0; k < GetNodeStageCount(node); ++k) {
        const int b = FindBattleOfStage(GetNodeStage(node, k));
        if (b < storyBattles && n[std::size_t(b)] == 0) n[std::size_t(b)] = next++;
      }
    // A battle no chapter offers (the campaign offers them all) after those it does.
    for (int b = 0; b < storyBattles; ++b)
      if (n[std::size_t(b)] == 0) n[std::size_t(b)] = next++;
    return n;
  }();
  return "Stage " + std::to_string(numbers[std::size_t(std::clamp(battle, 0, storyBattles - 1))]);
}

std::string ChapterStageTitle(int node) {
  return node >= 0 && node < kCampaignNodes ? StageTitle(GetNodeStage(node, 0)) : "Last chapter";
}

std::string ScenarioTitle(int scenario) { return "Scenario " + std::to_string(scenario + 1); }

// The strip's screens put it beside other pictures and words (the result's page banner ends over
// its left end, the mode label starts over its right end, and on the pause screen the battle's
// "Esc" label lies over its texels 0..76 of rows 16..28), so its band fades out toward both ends
// and its words keep between the label and the right end.
Picture TitleStrip(const std::string& words) {
  constexpr int kW = 192, kH = 32, kEnds = 32, kWordsLeft = 80;
  Picture p(kW, kH, 0);
  for (int x = 0; x < kW; ++x) {
    const int edge = std::min(x, kW - 1 - x);
    const std::uint32_t a = std::uint32_t(std::min(edge, kEnds) * 0xE0 / kEnds);
    p.Gradient(x, 0, x + 1, kH, a << 24 | 0x405878u, a << 24 | 0x203048u);
  }
  p.WordsIn(words, kH * 3 / 5, kWordsLeft, 0, kW - kEnds, kH, 0xFFFFFF);
  return p;
}

Bytes StageScreenPack() {
  Picture strip(320, 56, 0);
  strip.Gradient(0, 0, 320, 56, 0xC0304878u, 0x40304878u);
  strip.WordsFrom("Now loading", 22, 16, 14, 0xFFFFFF);
  const Bytes loading = strip.Png(),
              side0 = Plate(72, 24, "Side A", 0xFF3050A0u, 0xFF203870u).Png(),
              side1 = Plate(72, 24, "Side B", 0xFFA03030u, 0xFF702020u).Png();
  std::vector<Bytes> stages;
  for (int s = 0; s < kStages; ++s) {
    stages.push_back(
        texture_testing::MakePack({loading, TitleStrip(StageTitle(s)).Png(), side0, side1}));
  }
  return texture_testing::MakePack(stages);
}

namespace {

// A weapon type's card, 160 x h on `backdrop`: a blade across its middle, the type's number over
// it, `marks` gold pips under it.
Picture WeaponCard(int type, int marks, int h, std::uint32_t backdrop) {
  Picture p(160, h, backdrop);
  p.Frame(0, 0, 160, h, 1, 0xFF90A0C0u);
  const int mid = h / 2 - 6;
  p.Fill(20, mid - 4, 120, mid + 4, 0xFFD8DCE8u);
  p.Fill(120, mid - 8, 128, mid + 8, kGold);
  p.Fill(128, mid - 3, 148, mid + 3, 0xFF806040u);
  p.WordsFrom("Weapon " + std::to_string(type + 1), 16, 8, 4, 0xFFFFFF);
  for (int pip = 0; pip < marks; ++pip)
    p.Disc(14.0f + 14 * pip, static_cast<float>(h - 18), 5, kGold);
  return p;
}

constexpr int kWeaponTypes = kWeaponPictureEmpty / 4;

}  // namespace

Bytes WeaponPicturePack() {
  std::vector<Bytes> members;
  for (int type = 0; type < kWeaponTypes; ++type)
    for (int level = 0; level < 4; ++level)
      members.push_back(texture_testing::MakePack({WeaponCard(type, level + 1, 80, kCard).Png()}));
  return texture_testing::MakePack(members);
}

Bytes ResultBackgroundPack() {
  // Wordless: the challenge result shows four of them as its courses' pictures.
  std::vector<Bytes> members;
  for (int map = 0; map < kBattles; ++map) {
    const std::uint32_t hue = static_cast<std::uint32_t>(map * 37 % 256);
    Picture p(640, 448, 0);
    p.Gradient(0, 0, 640, 288, 0xFF101830u | (hue / 4) << 16, 0xFF584048u | (hue / 4) << 8);
    p.Disc(500, 288, 48, 0xFFB08050u);
    p.Gradient(0, 288, 640, 448, 0xFF304828u, 0xFF141C10u);
    members.push_back(p.Png());
  }
  return texture_testing::MakePack(members);
}

Bytes StageResultPortraitPack() {
  std::vector<Bytes> members;
  for (int n = 0; n < kOfficerModels; ++n)
    members.push_back(Portrait(n, kResultPortraitWidth, kResultPortraitHeight).Png());
  return texture_testing::MakePack(members);
}

Bytes StageResultWeaponPack() {
  // Each grade on a card of its own colour, with as many pips as its number.
  constexpr std::uint32_t kGradeCards[4] = {kCard, 0xE0183828u, 0xE0381838u, 0xE0483018u};
  std::vector<Bytes> members;
  for (int type = 0; type < kWeaponTypes; ++type) {
    std::vector<Bytes> grades;
    for (int grade = 0; grade < 4; ++grade)
      grades.push_back(
          WeaponCard(type, grade + 1, kResultWeaponPictureSize, kGradeCards[grade]).Png());
    members.push_back(texture_testing::MakePack(grades));
  }
  return texture_testing::MakePack(members);
}

Bytes BriefingMapFile() {
  using briefing_map_testing::FlatChain;
  // The synthetic stage's open field (four field cells from the corner, 200 map units) in light
  // green on a darker land twice as wide, with a road across it (y grows downward).
  briefing_map_testing::MapFile m;
  m.w = m.h = 16;
  m.heights.assign(17 * 17, 0.0f);
  m.meshes.push_back({FlatChain(0, 0, 400, 400, 0, {40, 72, 40, 128}), 0});
  m.meshes.push_back({FlatChain(0, 0, 200, 200, -1, {76, 120, 64, 128}), 0});
  m.meshes.push_back({FlatChain(0, 92, 400, 108, -2, {120, 104, 72, 128}), kMapMeshLast});
  return briefing_map_testing::WriteMapFile(m).bytes;
}

Bytes MapMarkerMeshes() {
  using briefing_map_testing::FlatChain;
  // The armies of sides 0 and 1, the bases of either owner, the players, the pointer and a
  // riderless mount.
  const std::array<std::array<float, 4>, 7> colours = {{{40, 80, 200, 128},
                                                        {200, 50, 40, 128},
                                                        {200, 170, 60, 128},
                                                        {120, 200, 220, 128},
                                                        {240, 240, 240, 128},
                                                        {255, 255, 120, 128},
                                                        {150, 100, 60, 128}}};
  std::vector<mesh_testing::Chain> meshes;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const float r = i == 4 || i == 5 ? 16.0f : 12.0f;
    meshes.push_back(FlatChain(-r, -r, r, r, -4, colours[i]));
  }
  return briefing_map_testing::WriteMarkerSet(meshes);
}

// Plate n names officer n as the officer select does (a fixed officer's name id is his number).
Bytes VersusNamePlates(int sectors) {
  Bytes file;
  for (int n = 0; n < kOfficers; ++n) {
    Bytes plate =
        texture_testing::MakePack({Plate(160, 64, OfficerName(n), 0xFF404858u, 0xFF202430u).Png()});
    plate.resize(std::size_t(sectors) * kSectorBytes, 0);
    file.insert(file.end(), plate.begin(), plate.end());
  }
  return file;
}

}  // namespace sample
