// The stage result screen's work area, shared by the screen, its growth pages and the upload
// step: one allocation from the game heap while the screen runs.
#pragma once
#include <array>
#include <cstdint>

#include "core/draw/gs_textures.h"
#include "screens/challenge_packets.h"
#include "screens/stage_result_growth.h"
#include "screens/stage_result_screen.h"
#include "ui/menu_sprites.h"

namespace stage_result {

// Panel states.
enum { kEntering = 0, kShown = 1, kLeaving = 2, kHidden = 3 };

struct Panel {
  std::int32_t state = kHidden, counter = 0, length = 1;
  void Enter(int frames) {
    state = kEntering;
    counter = length = frames;
  }
  void Leave(int frames) {
    state = kLeaving;
    counter = length = frames;
  }
  void Step() {
    if (state != kEntering && state != kLeaving) return;
    if (--counter > 0) return;
    counter = 0;
    state = state == kEntering ? kShown : kHidden;
  }
  // Frames since the transition began, 0..length.
  int Done() const { return length - counter; }
  // A position between off and on for this panel's state.
  int Lerp(int off, int on) const;
};

// Rises toward 128 by `up`, falls by `down`.
struct Fade {
  std::int32_t state = kHidden, alpha = 0, up = 2, down = 8;
  void Enter(int rate) {
    state = kEntering;
    up = rate;
  }
  void Leave(int rate) {
    state = kLeaving;
    down = rate;
  }
  void Step();
};

// Shared pictures: the four banners, the item-count panel, the weapon panel, the score labels.
inline constexpr int kItemCountPicture = 4, kWeaponPanelPicture = 5, kLabelsPicture = 6;
// The labels picture: 128-texel words in rows of 24, this program's layout of it. Rows 0..2 are
// an item's status (new, raised, kept); the others name the figures of the pages: the result
// and bodyguard score rows, the merit panel's, an item's or a team's level, and the bodyguard
// growth panel's.
inline constexpr int kLabelWidth = 128, kLabelHeight = 24, kLabelRows = 19;
enum LabelRow {
  kLabelNew = 0,
  kLabelKos = 3,
  kLabelOfficers = 4,
  kLabelTime = 5,
  kLabelBonus = 6,
  kLabelTotal = 7,
  kLabelSurvivors = 8,
  kLabelMerit = 9,
  kLabelLevel = 10,
  kLabelWeaponLevel = 11,
  kLabelRanksLeft = 12,
  kLabelTitle = 13,
  kLabelTeamExp = 14,
  kLabelTier = 15,
  kLabelTeamSize = 16,
  kLabelOrders = 17,
  kLabelRank = 18,
};

template <int N>
using Sprites = MenuSpriteBlock<N>;
template <int N>
using Text = challenge_packets::TextBlock<N>;
template <int N>
using Bars = challenge_packets::GradientBlock<N>;

struct alignas(16) ParityPackets {
  Sprites<1> background, strip, portrait, weaponNew, weaponOld, icon, face, available;
  Sprites<16> shared;
  Sprites<16> skin;
  Bars<48> bars;
  Sprites<16> labels;  // over the rows' bars
  Text<192> numbers;
  Sprites<320> glyphs;
};

struct GuardPageValues {
  int team = 0, kos = 0, atStart = 0, alive = 0, type = 0;
  int levelBefore = 0, levelAfter = 0, expBefore = 0, expAfter = 0;
  int rankBefore = 0, tierBefore = 0, sizeBefore = 0, ordersBefore = 0;
  std::array<int, 9> statsBefore{};
  GuardCount count;
};

struct alignas(16) Work {
  ParityPackets packets[2];
  GsTexture backgroundRecord;
  std::uint64_t backgroundWord;
  // Per player: the weapon's four grade pictures.
  GsTexture weaponRecords[2][4];
  std::uint64_t weaponWords[2][4];
  GsTexture portraitRecords[2];
  std::uint64_t portraitWords[2];
  GsTexture sharedRecords[kStageResultPackMembers];
  std::uint64_t sharedWords[kStageResultPackMembers];

  std::int32_t kind = 4;
  bool twoPlayer = false;
  std::int32_t mapId = 0;
  std::int32_t player = 0;
  std::int32_t officers[2] = {kNoResultOfficer, kNoResultOfficer};
  std::int32_t frame = 0;

  // Items page.
  std::int32_t itemCount = 0, items[5] = {}, levels[5] = {}, status[5] = {};
  std::int32_t itemsShown = 0, itemsOwned = 0, currentItem = -1;
  Panel itemCountPanel, itemPanel, statusLabel;

  // Result page.
  std::array<int, 4> replyTerms{};
  int replyScore = 0, koCount = 0, elapsed = 0, meritBefore = 0, meritAfter = 0;
  int koNameCount = 0, koNames[20] = {};
  std::array<int, 4> stats{};
  ScoreCount score;
  MeritCount merit;
  int meritRankBefore = 0, weaponLevelBefore = 0, rankMarksBefore = 0;
  Panel scorePanel, meritPanel;

  // Weapon page.
  int weaponType = 0, expGain = 0, awardFlag = 0, expBefore = 0, expAfter = 0;
  WeaponExpCount weapon;
  Panel weaponPanel;

  // Bodyguard page.
  GuardPageValues guard;
  Panel guardScorePanel, guardGrowthPanel;

  // New officers page.
  std::int32_t newOfficerCount = 0;
  std::uint8_t newOfficers[kMaxNewOfficers] = {};
  std::int32_t availableOfficer = 42;  // 42: hidden
  GsTexture availableRecord;           // its portrait
  std::uint64_t availableWord = 0;

  Fade backdrop, portrait;
  std::int32_t portraitPlayer = 0;
  Panel banner;
  std::int32_t bannerKind = 0;
  bool ended = false;  // the fatal path closed the window
};

Work* Current();
const StageResultHooks& Hooks();
void NotePage(int page, int player);
// Runs frames until `done` is true (tested before each frame).
template <class Done>
void RunFramesUntil(Done done) {
  while (!done()) RunStageResultFrame();
}
void SlideBannerIn(int kind);
void SlideBannerOut();
// Pressed bits of `player` (shifted by 16 for player 2).
bool Pressed(int player, std::uint32_t bits);

// Glyphs of a Shift-JIS text in a width x height box at (x, y), size-pixel glyphs.
void AddGlyphs(ParityPackets& pk, const char* text, int x, int y, int size, int width, int height);
// Appends the record's upload (a draw of a picture shares its texture block with others).
void Upload(const GsTexture& record);

// A shared picture when it was loaded.
void SharedPicture(Work& w, ParityPackets& pk, int picture, int x, int y, int width, int height);
// Row `row` of the labels picture as a 128 x 24 sprite at (x, y) over the panels' bars.
void LabelRow(Work& w, ParityPackets& pk, int row, int x, int y);

// Page drawing, called by the frame routine.
void StepGrowthPanels(Work& w);
void DrawGrowthPanels(Work& w, ParityPackets& pk);
// The values a page shows for `player`: the result page's (with the reply's terms to count up
// to) and the bodyguard page's (false when the player has no bodyguards to show).
void LoadScoreValues(Work& w, int player);
bool LoadGuardValues(Work& w, int player);

}  // namespace stage_result
