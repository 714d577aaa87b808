// The stage result's growth pages of one player: the battle result with the officer's merit,
// the weapon's experience and the bodyguard team's growth. Each counts the service's values
// up, lets confirm finish the count, and writes the save record once its panels have left.
#include <algorithm>
#include <cstdio>

#include "audio/sound_front_end.h"
#include "battle/state/battle_session.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_types.h"
#include "core/random_numbers.h"
#include "render/weapon_set.h"
#include "save/save_record_accessors.h"
#include "screens/stage_record.h"
#include "screens/stage_result_screen.h"
#include "screens/stage_result_work.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/ui_messages.h"
#include "ui/kit/ui_texture_sets.h"

namespace stage_result {

namespace {

// Button bits as the first player's half of the input holds them. Pressed shifts them up 16 bits
// for the second player, so the mask has to fit in 16 bits.
constexpr std::uint32_t kConfirm = 0x210;
constexpr int kNextHelpLine = 1;
constexpr int kHelpDepth = 0xFFFE;
constexpr int kRowFrames = 12;
// The panel's length follows from RowX: the last of five rows starts 4 * 4 = 16 frames in and
// moves for 12, which makes 28. A further row needs 4 more frames, or the last row would jump to
// its place when the panel turns shown. The guard rows below give 4 * 3 + 12 = 24 in the same way.
constexpr int kScoreRows = 5, kScorePanelFrames = 28;
constexpr int kGuardRows = 4, kGuardScoreFrames = 24;
constexpr int kStatFull[4] = {240, 240, 150, 210};
constexpr int kGuardStatFull[4] = {240, 240, 115, 100};
constexpr int kWeaponBarX = 192, kWeaponBarY = 100;
// The bodyguard growth panel's figures, right of their words.
constexpr int kGuardValueColumn = 144;

using challenge_packets::AddGradient;
using challenge_packets::AddText;

// The width in `format` pads with spaces on the left, so a figure keeps its right edge while it
// counts up.
void Number(ParityPackets& pk, int x, int y, const char* format, int value, int alpha = 128) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  AddText(&pk.numbers, x, y, 12, 16, text, alpha);
}

// A stat bar: `full` fills `width` pixels.
void StatBar(ParityPackets& pk, int x, int y, int width, int value, int full) {
  AddGradient(&pk.bars, x, y, width, 8, 0x202020u, 128, 128);
  // The product is taken before the division, as value / full alone would be 0 until the bar is
  // full. A value of 120 with full 240 and width 128 gives 64 pixels. The max keeps a full of 0
  // from dividing by zero.
  const int filled = std::clamp(value, 0, full) * width / std::max(full, 1);
  AddGradient(&pk.bars, x, y, filled, 8, 0x30C0F0u, 128, 128);
}

int BlinkIf(bool changed, int frame) { return changed ? StageResultBlinkAlpha(frame) : 128; }

// Confirm of the page's player, and the count's tick: sound 6 on counting frames ≡ 1 mod 3.
bool Confirmed(int player) { return Pressed(player, kConfirm); }
// `counted` belongs to the calling loop and starts at 0 for each count. As it is raised before the
// test, the sound comes on the first counting frame, then on the 4th and the 7th.
void Tick(int* counted) {
  if (++*counted % 3 == 1) PlaySystemSound(6);
}

void OpenPage(int banner) {
  SlideBannerIn(banner);
  PlaySystemSound(1);
}

// Handles only the help bar and the sound. The caller must still send its panels off with Leave
// and run frames until they are hidden.
void ClosePanels() {
  HideHelpBar(0);
  PlaySystemSound(4);
}

// Row r of a panel whose rows slide in one after another, 4 frames apart, each over 12 frames.
int RowX(const Panel& p, int r, int off, int on) {
  if (p.state == kShown) return on;
  if (p.state == kHidden) return off;
  // Each row runs on the panel's clock, held back 4 frames per row above it. With 10 frames done,
  // row 0 is at 10 of 12, row 1 at 6, row 2 at 2, and row 3 is clamped to 0 and waits at its
  // start. Leaving uses the same delays, so the top row goes first.
  const int t = std::clamp(p.Done() - 4 * r, 0, kRowFrames);
  return p.state == kEntering ? LerpInt(off, on, t, kRowFrames) : LerpInt(on, off, t, kRowFrames);
}

// Draws from the running count in w.score, so the figures climb as StepScoreCount moves them. The
// output only goes into the shared lists of `pk`, which DrawPanels appends later.
void DrawScorePanel(Work& w, ParityPackets& pk) {
  const Panel& p = w.scorePanel;
  if (p.state == kHidden) return;
  const ScoreCount& s = w.score;
  const int rowY[kScoreRows] = {64, 96, 272, 312, 360};
  constexpr int kLabels[kScoreRows] = {kLabelKos, kLabelOfficers, kLabelTime, kLabelBonus,
                                       kLabelTotal};
  for (int r = 0; r < kScoreRows; ++r) {
    const int x = RowX(p, r, 688, 280);
    const int y = rowY[r];
    // The officers' row is taller because twenty names in three columns take 7 lines of 24, or 168
    // pixels, and the backing starts 4 above them: 172 in all.
    AddGradient(&pk.bars, x, y - 4, 344, r == 1 ? 172 : 28, 0x303030u, 96, 96);
    // Each row's word between its figures; the officers' under their third column, which the
    // twenty names leave free on their last line.
    if (r == 1)
      LabelRow(w, pk, kLabels[r], x + 200, y + 142);
    else
      LabelRow(w, pk, kLabels[r], x + 128, y - 2);
    switch (r) {
      case 0:
        Number(pk, x + 8, y, "%4d", std::clamp(w.koCount, 0, 9999));
        Number(pk, x + 264, y, "%6d", s.shown[0]);
        break;
      case 1:
        for (int i = 0; i < std::min(w.koNameCount, 20); ++i)
          AddGlyphs(pk, GetOfficerName(w.koNames[i]), x + 8 + 96 * (i % 3), y + 24 * (i / 3), 12,
                    96, 24);
        Number(pk, x + 264, y, "%6d", s.shown[1]);
        break;
      case 2: {
        const StageTime t = SplitStageTime(w.elapsed);
        char text[24];
        std::snprintf(text, sizeof text, "%2d'%02d\"%02d", std::clamp(t.minutes, 0, 99), t.seconds,
                      t.hundredths);
        AddText(&pk.numbers, x + 8, y, 12, 16, text, 128);
        Number(pk, x + 264, y, "%6d", s.shown[2]);
        break;
      }
      case 3:
        Number(pk, x + 264, y, "%6d", s.shown[3]);
        break;
      default:
        AddGradient(&pk.bars, x + 8, y - 8, 328, 2, 0xC0C0C0u, 128, 128);
        AddGradient(&pk.bars, x + 8, y - 5, 328, 2, 0xC0C0C0u, 128, 128);
        Number(pk, x + 264, y, "%6d", std::clamp(s.shownTotal, 0, 99999));
        break;
    }
  }
}

void DrawMeritPanel(Work& w, ParityPackets& pk) {
  const Panel& p = w.meritPanel;
  if (p.state == kHidden) return;
  const MeritCount& m = w.merit;
  const int officer = w.officers[w.player & 1];
  const int x = p.Lerp(688, 280), y = 88;
  AddGradient(&pk.bars, x, y, 344, 272, 0x303030u, 96, 96);
  const int nameId = GetOfficerNameId(officer);
  if (officer >= 0 && officer <= 41)
    AddGlyphs(pk, GetOfficerNameReading(nameId), x + 8, y + 4, 12, 320, 12);
  AddGlyphs(pk, GetOfficerName(nameId), x + 8, y + 18, 20, 320, 20);
  // Each figure right of its word: the weapon level and the ranks left share a row.
  LabelRow(w, pk, kLabelWeaponLevel, x + 8, y + 44);
  // The level is shown less 2, so 5 reads as 3 and anything up to 2 reads as 0. The blink compares
  // the raw levels.
  Number(pk, x + 140, y + 48, "%1d", std::clamp(m.weaponLevel - 2, 0, 9),
         BlinkIf(m.weaponLevel != w.weaponLevelBefore, w.frame));
  LabelRow(w, pk, kLabelRanksLeft, x + 160, y + 44);
  // Rank 13 leaves 3. From rank 16 on there is no figure, and a message takes its place.
  const int left = 16 - m.shownRank;
  if (left > 0)
    Number(pk, x + 292, y + 48, "%3d", std::min(left, 16),
           BlinkIf(m.shownRank != w.meritRankBefore, w.frame));
  else
    AddGlyphs(pk, g_UiMessages[452], x + 292, y + 48, 16, 48, 16);
  LabelRow(w, pk, kLabelTitle, x + 8, y + 72);
  if (m.newTitle >= 0 && m.newTitle <= 46)
    AddGlyphs(pk, GetOfficerTitle(m.newTitle), x + 140, y + 76, 16, 196, 16);
  LabelRow(w, pk, kLabelMerit, x + 8, y + 100);
  Number(pk, x + 140, y + 104, "%5d", std::clamp(m.shownMerit, 0, 99999));
  for (int i = 0; i < 4; ++i) StatBar(pk, x + 8, y + 136 + 16 * i, 128, w.stats[i], kStatFull[i]);
  // Officers up to 41 have six mark places, the others one. The marks share one alpha, so a gained
  // mark makes the whole row blink.
  const int marks = officer <= 41 ? 6 : 1;
  const int markAlpha = BlinkIf(m.rankMarks != w.rankMarksBefore, w.frame);
  for (int i = 0; i < marks; ++i)
    AddMenuSprite(&pk.skin, GetStationTexture(i < m.rankMarks ? 50 : 52), x + 8 + 24 * i, y + 212,
                  20, 20, markAlpha);
}

void DrawWeaponPanel(Work& w, ParityPackets& pk) {
  const Panel& p = w.weaponPanel;
  BeginMenuSprites(&pk.weaponNew);
  BeginMenuSprites(&pk.weaponOld);
  if (p.state == kHidden) return;
  const WeaponExpCount& c = w.weapon;
  const int x = p.Lerp(688, 40), y = 112;
  SharedPicture(w, pk, kWeaponPanelPicture, x, y, 400, 224);
  const int exp = c.shownExp;
  Number(pk, x + 192, y + 48, "%5d", std::clamp(exp, 0, 36000));
  const int left = GetExpToNextLevelForExp(exp);
  if (left < 0)
    AddText(&pk.numbers, x + 192, y + 72, 12, 16, "    -", 128);
  else
    Number(pk, x + 192, y + 72, "%5d", left);
  // The experience bar.
  AddGradient(&pk.bars, x + kWeaponBarX, y + kWeaponBarY, 168, 16, 0x202020u, 128, 128);
  AddGradient(&pk.bars, x + kWeaponBarX, y + kWeaponBarY, WeaponExpBarFill(exp), 16, 0x40F040u, 128,
              128);
  const int levelBefore = GetOfficerLevelForExp(w.expBefore);
  Number(pk, x + 192, y + 120, "%2d", c.shownLevel + 1,
         BlinkIf(c.shownLevel != levelBefore, w.frame));
  // Three levels share a grade: 0 to 2 give grade 0, 3 to 5 grade 1, 6 to 8 grade 2, and from 9 on
  // it stays at 3, the last of the four loaded pictures.
  const int grade = std::clamp(c.shownLevel / 3, 0, 3);
  AddGlyphs(pk, GetWeaponNameReading(w.weaponType, grade), x + 192, y + 144, 12, 192, 12);
  AddGlyphs(pk, GetWeaponName(w.weaponType, grade), x + 192, y + 158, 20, 192, 20);
  const auto rowOf = [&](int level) {
    // Rows stand ten to a weapon type, so type 7 at level 4 is row 74. Type 49 uses one row for
    // all its levels.
    return w.weaponType == 49 ? kSpecialAppearance : w.weaponType * 10 + level;
  };
  // A row past the loaded weapon table reads as 0, as on the weapon card.
  const auto byteOf = [&](int level, int byte) {
    const std::uint8_t* row = GetWeaponRow(rowOf(level));
    return row ? row[byte] : 0;
  };
  const int power = byteOf(c.shownLevel, 4), count = byteOf(c.shownLevel, 2);
  Number(pk, x + 192, y + 184, "+%2d", power, BlinkIf(power != byteOf(levelBefore, 4), w.frame));
  Number(pk, x + 252, y + 184, "%1d", count, BlinkIf(count != byteOf(levelBefore, 2), w.frame));
  const int pl = w.player & 1;
  // The upload has to come directly ahead of the sprite that uses it: the weapon pictures are
  // loaded with the same base block as the portraits, and another upload in between may take over
  // that memory.
  Upload(w.weaponRecords[pl][grade]);
  if (w.weaponRecords[pl][grade].baseBlock) {
    AddMenuSprite(&pk.weaponNew, w.weaponWords[pl][grade], x + 16, y + 48, 160, 160, 128);
    AppendMenuSprites(&pk.weaponNew);
  }
  const int old = std::clamp(c.fadeGrade, 0, 3);
  // While the counter runs down, the former grade's picture lies over the new one and thins out:
  // 32 gives alpha 128, 8 gives 32. At 0 it is neither uploaded nor drawn.
  if (c.fadeCounter > 0 && w.weaponRecords[pl][old].baseBlock) {
    Upload(w.weaponRecords[pl][old]);
    AddMenuSprite(&pk.weaponOld, w.weaponWords[pl][old], x + 16, y + 48, 160, 160,
                  LerpInt(0, 128, c.fadeCounter, 32));
    AppendMenuSprites(&pk.weaponOld);
  }
}

void DrawGuardPanels(Work& w, ParityPackets& pk) {
  const GuardPageValues& g = w.guard;
  const GuardCount& c = g.count;
  BeginMenuSprites(&pk.face);
  if (w.guardScorePanel.state != kHidden) {
    for (int r = 0; r < kGuardRows; ++r) {
      const int x = RowX(w.guardScorePanel, r, -296, 48);
      const int y = 112 + 48 * r;
      AddGradient(&pk.bars, x, y - 4, 296, 28, 0x303030u, 96, 96);
      constexpr int kLabels[kGuardRows] = {kLabelKos, kLabelSurvivors, kLabelBonus, kLabelTotal};
      LabelRow(w, pk, kLabels[r], x + 96, y - 2);
      switch (r) {
        case 0:
          Number(pk, x + 8, y, "%4d", std::clamp(g.kos, 0, 9999));
          Number(pk, x + 232, y, "%4d", c.shown[0]);
          break;
        case 1: {
          char text[16];
          std::snprintf(text, sizeof text, "%1d/%1d", std::clamp(g.alive, 0, 9),
                        std::clamp(g.atStart, 0, 9));
          AddText(&pk.numbers, x + 8, y, 12, 16, text, 128);
          Number(pk, x + 232, y, "%4d", c.shown[1]);
          break;
        }
        case 2:
          Number(pk, x + 232, y, "%4d", c.shown[2]);
          break;
        default:
          AddGradient(&pk.bars, x + 8, y - 8, 280, 2, 0xC0C0C0u, 128, 128);
          AddGradient(&pk.bars, x + 8, y - 5, 280, 2, 0xC0C0C0u, 128, 128);
          Number(pk, x + 232, y, "%4d", std::clamp(c.shownTotal, 0, 9999));
          break;
      }
    }
  }
  if (w.guardGrowthPanel.state == kHidden) return;
  const int x = w.guardGrowthPanel.Lerp(688, 376), y = 96;
  AddGradient(&pk.bars, x, y, 248, 272, 0x303030u, 96, 96);
  AddGlyphs(pk, GetBodyguardTeamName(g.team), x + 8, y + 4, 16, 232, 16);
  // Under the name a row of 24 for each figure, right of its word.
  const int value = x + kGuardValueColumn;
  // Draws the word of row n and returns the y of its figure, which sits 4 lower: row 2 puts the
  // word at y + 76 and gives back y + 80.
  const auto row = [&](int label, int n) {
    LabelRow(w, pk, label, x + 8, y + 28 + 24 * n);
    return y + 32 + 24 * n;
  };
  Number(pk, value, row(kLabelTeamExp, 0), "%4d", std::clamp(c.shownExp, 0, 9999));
  const int tierY = row(kLabelTier, 1);
  if (c.shownTier >= 0 && c.shownTier <= 3)
    AddGlyphs(pk, GetGuardRankTitle(c.shownTier), value, tierY, 16, 96, 16);
  Number(pk, value, row(kLabelTeamSize, 2), "%1d", std::clamp(c.shownTeamSize, 0, 9),
         BlinkIf(c.shownTeamSize != g.sizeBefore, w.frame));
  Number(pk, value, row(kLabelOrders, 3), "%1d", std::clamp(c.shownOrders, 0, 5),
         BlinkIf(c.shownOrders != g.ordersBefore, w.frame));
  const int rankY = row(kLabelRank, 4);
  if (c.work.rank >= 0 && c.work.rank <= 8)
    AddGlyphs(pk, GetRankTitle(c.work.rank), value, rankY, 16, 96, 16);
  Number(pk, value, row(kLabelLevel, 5), "%2d", std::clamp(c.shownLevel, 0, 19) + 1,
         BlinkIf(c.shownLevel != g.levelBefore, w.frame));
  for (int i = 0; i < 4; ++i)
    StatBar(pk, x + 8, y + 184 + 16 * i, 128, c.work.stats[i], kGuardStatFull[i]);
  // The team's picture beside its bars.
  BindFaceTexture(GetBodyguardTierValue(GetBodyguardTeamType(g.team), c.shownExp));
  AddMenuSprite(&pk.face, GetFaceTextureWord(), x + 184, y + 180, 48, 60, 128);
  AppendMenuSprites(&pk.face);
}

}  // namespace

void StepGrowthPanels(Work& w) {
  w.scorePanel.Step();
  w.meritPanel.Step();
  w.weaponPanel.Step();
  w.guardScorePanel.Step();
  w.guardGrowthPanel.Step();
}

// The weapon and face sprites are appended to the packet list within these calls, and so come
// before the bars and texts that DrawPanels appends at the end.
void DrawGrowthPanels(Work& w, ParityPackets& pk) {
  DrawScorePanel(w, pk);
  DrawMeritPanel(w, pk);
  DrawWeaponPanel(w, pk);
  DrawGuardPanels(w, pk);
}

// Reads the service's reply, so the record of this same player has to be uploaded first. Words 0
// to 3 are the score's four terms, 4 the score and 5 the new merit.
void LoadScoreValues(Work& w, int player) {
  const StageRecord& rec = GetStageRecord();
  const int officer = w.officers[player & 1];
  for (int i = 0; i < 4; ++i) w.replyTerms[i] = rec.ReplyWord(i);
  w.replyScore = rec.ReplyWord(4);
  w.meritAfter = rec.ReplyWord(5);
  w.koCount = std::clamp(GetPlayerKoCount(player), 0, 9999);
  w.elapsed = std::clamp(GetBattleElapsedFrames(), 0, 324000);
  // The minimum is taken while the merit is still unsigned. Cast first, a value above the int
  // range would turn negative and slip under the cap.
  w.meritBefore = static_cast<int>(std::min<std::uint32_t>(GetOfficerMerit(officer), 99999));
  w.koNameCount = std::clamp(CountPlayerKnockedOutOfficers(player), 0, 20);
  for (int i = 0; i < w.koNameCount; ++i)
    w.koNames[i] = GetUnitTypeNameId(GetPlayerKnockedOutOfficer(player, i));
  // The limits equal kStatFull, so the two have to change together. RunResultScorePage later hands
  // these capped values to the save record, so the cap affects more than the bars.
  w.stats = {std::min(GetPlayerLifeStat(player), 240), std::min(GetPlayerValdoStat(player), 240),
             std::min(GetPlayerAttackStat(player), 150),
             std::min(GetPlayerDefenceStat(player), 210)};
  w.score = {};
  w.score.target = w.replyTerms;
  w.score.replyScore = w.replyScore;
}

// Returns false when the player has no bodyguards or the team isn't 0 to 3, and the page is then
// skipped. In the first case w.guard still holds whatever was there before.
bool LoadGuardValues(Work& w, int player) {
  if (GetPlayerGuardCount(player) <= 0) return false;
  GuardPageValues& g = w.guard;
  const StageRecord& rec = GetStageRecord();
  g = {};
  g.team = GetPlayerGuardTeam(player);
  if (g.team < 0 || g.team > 3) return false;
  g.kos = GetPlayerGuardKoCount(player);
  g.atStart = GetPlayerGuardCount(player);
  g.alive = GetPlayerGuardsAlive(player);
  g.type = GetPlayerGuardType(player);
  g.levelBefore = GetBodyguardStat11(g.team);
  g.expBefore = GetBodyguardTeamExp(g.team);
  g.levelAfter = rec.ReplyWord(11);
  g.expAfter = rec.ReplyWord(10);
  GuardWork work;
  work.rank = std::clamp(GetBodyguardStat10(g.team), 0, 8);
  int (*const getters[9])(int) = {GetBodyguardStat1, GetBodyguardStat2, GetBodyguardStat3,
                                  GetBodyguardStat4, GetBodyguardStat5, GetBodyguardStat6,
                                  GetBodyguardStat7, GetBodyguardStat8, GetBodyguardStat9};
  for (int i = 0; i < 9; ++i) work.stats[i] = getters[i](g.team);
  g.rankBefore = work.rank;
  g.statsBefore = work.stats;
  StartGuardCount(&g.count, work, g.type, g.levelBefore, g.levelAfter, g.expBefore, g.expAfter,
                  {rec.ReplyWord(6), rec.ReplyWord(7), rec.ReplyWord(8)}, rec.ReplyWord(9));
  // Taken from the count right after its start, before a step can move it. DrawGuardPanels
  // compares the size and the orders with these to decide on the blink.
  g.tierBefore = g.count.shownTier;
  g.sizeBefore = g.count.shownTeamSize;
  g.ordersBefore = g.count.shownOrders;
  return true;
}

}  // namespace stage_result

using namespace stage_result;

// Shows two panels in turn, the score and then the merit, and returns only after both have left.
// Each pass of a loop reads confirm once and then runs a frame, so finishing a count and leaving
// its panel take two separate passes.
int RunResultScorePage(int player) {
  Work& w = *Current();
  const int officer = w.officers[player & 1];
  LoadScoreValues(w, player);

  NotePage(1, player);
  w.portraitPlayer = player & 1;
  w.portrait.Enter(2);
  OpenPage(1);
  w.scorePanel.Enter(kScorePanelFrames);
  ShowHelpBar(kNextHelpLine, kHelpDepth, 0);
  RunFramesUntil([&] { return w.scorePanel.state == kShown; });
  int counted = 0;
  for (;;) {
    if (Confirmed(player)) {
      if (w.score.done) break;
      FinishScoreCount(&w.score);
    } else if (!w.score.done) {
      if (StepScoreCount(&w.score)) Tick(&counted);
    }
    RunStageResultFrame();
  }
  ClosePanels();
  w.scorePanel.Leave(kScorePanelFrames);
  // The merit panel takes the same place on screen, so the score panel has to be gone before it
  // enters.
  RunFramesUntil([&] { return w.scorePanel.state == kHidden; });

  StartMeritCount(&w.merit, officer, w.meritBefore, w.meritAfter);
  // Noted before the first step, as the merit panel blinks whatever differs from these three.
  w.meritRankBefore = w.merit.shownRank;
  w.weaponLevelBefore = w.merit.weaponLevel;
  w.rankMarksBefore = w.merit.rankMarks;
  w.meritPanel.Enter(kRowFrames);
  PlaySystemSound(1);
  ShowHelpBar(kNextHelpLine, kHelpDepth, 0);
  RunFramesUntil([&] { return w.meritPanel.state == kShown; });
  counted = 0;
  for (;;) {
    if (Confirmed(player)) {
      if (w.merit.done) break;
      if (FinishMeritCount(&w.merit)) PlaySystemSound(5);
    } else if (!w.merit.done) {
      Tick(&counted);
      if (StepMeritCount(&w.merit)) PlaySystemSound(5);
    }
    RunStageResultFrame();
  }
  ClosePanels();
  w.meritPanel.Leave(kRowFrames);
  RunFramesUntil([&] { return w.meritPanel.state == kHidden; });
  // The loop above ends only with the count done, so newTitle is settled here. The merit comes
  // from w.meritAfter, not from the shown figure.
  StoreOfficerResults(player, officer, w.stats, w.meritAfter, w.merit.newTitle);
  w.portrait.Leave(8);
  SlideBannerOut();
  return 0;
}

// The end value is computed here from the battle's experience and the award flag, where the score
// and guard pages read theirs from the service's reply. Experience is read and stored by weapon
// type, not by officer.
int RunWeaponExpPage(int player) {
  Work& w = *Current();
  const int officer = w.officers[player & 1];
  w.weaponType = GetOfficerStat5(officer);
  w.expGain = GetPlayerBattleExp(player);
  w.awardFlag = GetPlayerScenarioFlag(player);
  w.expBefore = GetOfficerExp(w.weaponType);
  w.expAfter = ComputeWeaponExpAfter(w.expBefore, w.expGain, w.awardFlag == 1);
  StartWeaponExpCount(&w.weapon, w.expBefore, w.expAfter);
  NotePage(2, player);
  OpenPage(2);
  w.weaponPanel.Enter(kRowFrames);
  ShowHelpBar(kNextHelpLine, kHelpDepth, 0);
  RunFramesUntil([&] { return w.weaponPanel.state == kShown; });
  int counted = 0;
  for (;;) {
    // Confirm counts only while the figures run or once the cross-fade is over. With the count
    // done and fadeCounter at 5, say, the press drops to the else branch, which keeps the fade
    // stepping.
    if (Confirmed(player) && (!w.weapon.done || w.weapon.fadeCounter == 0)) {
      if (w.weapon.done) break;
      if (FinishWeaponExpCount(&w.weapon)) PlaySystemSound(5);
    } else {
      if (!w.weapon.done) Tick(&counted);
      // The step also runs the cross-fade down after the count.
      if (StepWeaponExpCount(&w.weapon)) PlaySystemSound(5);
    }
    RunStageResultFrame();
  }
  ClosePanels();
  w.weaponPanel.Leave(kRowFrames);
  RunFramesUntil([&] { return w.weaponPanel.state == kHidden; });
  SetOfficerExp(w.weaponType, w.expAfter);
  SlideBannerOut();
  return 0;
}

// Without a usable bodyguard team the page ends before its banner and NotePage, and nothing is
// stored.
int RunGuardGrowthPage(int player) {
  Work& w = *Current();
  if (!LoadGuardValues(w, player)) return 0;
  GuardPageValues& g = w.guard;

  NotePage(3, player);
  OpenPage(3);
  w.guardScorePanel.Enter(kGuardScoreFrames);
  w.guardGrowthPanel.Enter(kRowFrames);
  ShowHelpBar(kNextHelpLine, kHelpDepth, 0);
  RunFramesUntil(
      [&] { return w.guardScorePanel.state == kShown && w.guardGrowthPanel.state == kShown; });
  int counted = 0;
  for (;;) {
    if (Confirmed(player)) {
      if (g.count.phase >= 2) break;
      if (FinishGuardCount(&g.count)) PlaySystemSound(5);
    } else if (g.count.phase < 2) {
      Tick(&counted);
      if (StepGuardCount(&g.count)) PlaySystemSound(5);
    }
    RunStageResultFrame();
  }
  ClosePanels();
  w.guardScorePanel.Leave(kGuardScoreFrames);
  w.guardGrowthPanel.Leave(kRowFrames);
  RunFramesUntil(
      [&] { return w.guardScorePanel.state == kHidden && w.guardGrowthPanel.state == kHidden; });
  // The final values are taken from the count itself, which works because the loop can't be left
  // before phase 2.
  StoreGuardResults(g.team, g.count);
  SlideBannerOut();
  return 0;
}
