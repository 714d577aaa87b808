/*
 * Shows the battle clock from the elapsed frames and the time limit. The update picks a state and
 * a frame count and formats them into one shared text; the draw lays that text into the block of
 * the given player and current parity, colours it and appends it. Set-up must come first, since it
 * allocates the blocks and reads the mode and stage.
 */
#include "battle/flow/hud/battle_timer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "battle/state/battle_session.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/ui_kit.h"

namespace {

constexpr int kChallengeMode = 7, kTimedChallengeStage = 94;
// Frame counts at 60 a second: 5 x 60 x 60 and 10 x 60 x 60.
constexpr int kLastFive = 18000, kLastTen = 36000;
constexpr std::uint32_t kBlockBytes = kHudHeaderBytes + kBattleTimerCells * kHudSpriteBytes;

BattleTimer g_timer{kTimerHidden, 0, 0, false, 0};
char g_text[kBattleTimerCells + 1];
// Indexed by player, then parity.
std::uint8_t* g_blocks[2][2];

// The last field is hundredths, scaled from the frames within the second. 7410 frames give 2
// minutes, 3 seconds and 30 frames, and 30 x 100 / 60 = 50, so the text reads 2'03"50.
void Format(const BattleTimer& t) {
  // Formatted wider than the cells and cut: minutes past 99 cannot overrun them.
  char wide[48];
  if (t.state == kTimerTimeUp) {
    std::snprintf(wide, sizeof wide, "TIME UP");
  } else {
    const int f = std::max(t.value, 0);
    std::snprintf(wide, sizeof wide, "%2d'%02d\"%02d", f / 3600, f / 60 % 60, f % 60 * 100 / 60);
  }
  // The buffer has one byte more than the cells, so clearing it first leaves a terminator even
  // after a full eight-byte copy.
  std::memset(g_text, 0, sizeof g_text);
  std::memcpy(g_text, wide, std::min<std::size_t>(std::strlen(wide), kBattleTimerCells));
}

}  // namespace

void InitBattleTimer() {
  g_timer = BattleTimer{kTimerHidden, GetBattleTimeLimit(), 0, GetBattleModeKind() == kChallengeMode,
                        GetCurrentStageId()};
  for (auto& pair : g_blocks)
    for (auto& block : pair) {
      // Blocks are kept across battles; later calls reuse them and rebuild the header.
      if (!block) block = AllocHudBlock(kBlockBytes);
      if (block) BuildHudHeader(block, kBlockBytes / 16 - 1);
    }
  std::memset(g_text, 0, sizeof g_text);
}

void UpdateBattleTimer() {
  BattleTimer& t = g_timer;
  t.limit = GetBattleTimeLimit();
  const int a = GetBattleElapsedFrames(), limit = t.limit;
  // Tested from the latest threshold back, as a later one also satisfies the earlier ones.
  if (a >= limit)
    t.state = kTimerTimeUp;
  else if (a >= limit - kLastFive)
    t.state = kTimerLastFive;
  else if (a >= limit - kLastTen || t.challenge)
    t.state = kTimerShown;
  else
    t.state = kTimerHidden;
  const int value = t.challenge && t.stage == kTimedChallengeStage ? std::max(a, 0)
                                                                  : std::max(limit - a, 0);
  // Keeps a clock that counts up from passing the limit, and a negative limit from giving a
  // negative value.
  t.value = std::min(value, std::max(limit, 0));
  if (t.state == kTimerHidden)
    std::memset(g_text, 0, sizeof g_text);
  else
    Format(t);
}

void DrawBattleTimer(int player, int split) {
  const BattleTimer& t = g_timer;
  if (t.state == kTimerHidden || (player != 0 && player != 1)) return;
  std::uint8_t* block = g_blocks[player][HudParity()];
  if (!block) return;
  int x = 484, y = split ? player * 224 + 28 : 36, cell = 16;
  if (t.challenge) {
    x = 452;
    y = 30;
    cell = 20;
  }
  // The text has seven characters for eight cells, so half a cell recentres it.
  if (t.state == kTimerTimeUp) x += cell / 2;
  DrawAsciiText(block + kHudHeaderBytes, kBattleTimerCells, x, y, kHudDepth, cell, cell, g_text);
  const bool red = t.state == kTimerTimeUp || t.state == kTimerLastFive;
  for (int i = 0; i < kBattleTimerCells; ++i) {
    std::uint8_t* sprite = block + kHudHeaderBytes + i * kHudSpriteBytes;
    if (red)
      SetHudSpriteColour(sprite, 255, 80, 112, 128);
    else
      SetHudSpriteColour(sprite, 128, 128, 128, 128);
  }
  AppendHudBlock(block, kBlockBytes / 16);
}

const BattleTimer& GetBattleTimer() { return g_timer; }
const char* GetBattleTimerText() { return g_text; }
std::uint8_t* GetBattleTimerBlock(int player, int parity) {
  return g_blocks[player & 1][parity & 1];
}
