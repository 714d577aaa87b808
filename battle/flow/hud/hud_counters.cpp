/*
 * Keeps three on-screen numbers per player (hits in a row, merit of a hit, KO total) and turns
 * them into sprite packets. Init functions allocate and fill one block per parity, update
 * functions age the timers by a tick, and draw functions rewrite the current parity's block and
 * append it. Combo and merit share one record type and run through Show, Step and DrawNumber, with
 * new values arriving through hooks; the KO counter polls its source in its update instead. Init
 * has to come first, since a draw that finds no block appends nothing.
 */
#include "battle/flow/hud/hud_counters.h"

#include <algorithm>

#include "battle/state/battle_session.h"
#include "battle/state/player_records.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

constexpr int kComboImage = 7, kMeritImage = 8, kKoDigitImage = 5, kKoLabelImage = 6;
constexpr int kComboSprites = 16, kMeritSprites = 20, kKoSprites = 17, kFlashQuads = 4;
// The flash block: header and four quads of the KO digit strip.
constexpr std::uint32_t kFlashBytes = kHudHeaderBytes + kFlashQuads * kHudQuadPacketBytes;
// A hidden counter starts at 128 and counts down: 128 to 113 is the fade-in, 112 to 8 full
// strength, 7 to 1 the fade-out, and 0 means hidden.
constexpr int kFullShown = 128, kFadeInEnd = 112;

HudNumberCounter g_combo[2], g_merit[2];
KoCounter g_ko[2];
// Per player and parity.
std::uint8_t* g_comboBlocks[2][2];
std::uint8_t* g_meritBlocks[2][2];
std::uint8_t* g_koBlocks[2][2];
std::uint8_t* g_flashBlocks[2][2];

std::uint32_t BlockBytes(int sprites) { return kHudHeaderBytes + sprites * kHudSpriteBytes; }
// Blocks are appended in units of 16 bytes. The combo block is a 16-byte header and 16 sprites of
// 144 bytes, so 2320 bytes or 145 quadwords.
std::uint32_t BlockQuadwords(int sprites) { return BlockBytes(sprites) / 16; }
std::uint8_t* SpriteAt(std::uint8_t* block, int i) {
  return block + kHudHeaderBytes + i * kHudSpriteBytes;
}
std::uint8_t* FlashQuadAt(std::uint8_t* block, int j) {
  return block + kHudHeaderBytes + j * kHudQuadPacketBytes;
}

// Allocated at the first battle and kept; rebuilt at every one.
void BuildBlocks(std::uint8_t* (&blocks)[2], int sprites, int image, int width, int height) {
  for (auto& block : blocks) {
    if (!block) block = AllocHudBlock(BlockBytes(sprites));
    // A failed allocation leaves the entry null. The draw functions test for that, and the next
    // init tries again.
    if (!block) continue;
    // The header announces the quadwords that follow it, so its own one is left out.
    BuildHudHeader(block, BlockQuadwords(sprites) - 1);
    for (int i = 0; i < sprites; ++i)
      BuildHudSprite(SpriteAt(block, i), GetStationTexture(image), width, height);
  }
}

bool ValidPlayer(int p) { return p == 0 || p == 1; }

void Show(HudNumberCounter& c, int value, int cap) {
  // A counter already on screen keeps its fade-in where it is and stays fully shown while it is
  // refreshed; only a hidden one starts the fade-in again.
  c.shownTimer = c.shownTimer > 0 ? std::max(c.shownTimer, kFadeInEnd) : kFullShown;
  c.value = std::min(value, cap);
  // labelReady is set at init and whenever the counter falls below 8, and it is spent here, so a
  // run of refreshes slides the label in once rather than at each hit.
  if (c.labelReady) {
    c.labelTimer = 16;
    c.labelReady = 0;
  }
}

// A counter refreshed once per tick ends up hovering: Show lifts 111 to 112 and this takes it back
// to 111, both past the fade-in and at full alpha.
void Step(HudNumberCounter& c) {
  if (c.shownTimer <= 0) return;
  --c.shownTimer;
  if (c.shownTimer < 8) c.labelReady = 1;
  if (c.labelTimer > 0) --c.labelTimer;
}

// For example 128 gives 0, 120 gives 64 and 113 gives 120; 112 down to 8 give 128; then 7 gives
// 112 and 1 gives 16.
int CounterAlpha(int o) {
  if (o <= 7) return o * 16;
  if (o <= kFadeInEnd) return 128;
  return (128 - o) * 128 / 16;
}

struct NumberLayout {
  int digits;
  const int* digitX;
  int y, size;
  int labelX0, labelX1;
  int cellHeight;  // of the digit cells
  int labelU, labelCellHeight;
  int imageWidth, imageHeight;
};

// Each digit owns four sprites, one per layer, and the label owns the four after the digits.
// Layers 0 to 2 serve the smear; once it is over, layer 3 stands alone. The block keeps what the
// last draw wrote, so unused sprites must be hidden explicitly.
void DrawNumber(const HudNumberCounter& c, std::uint8_t* block, const NumberLayout& l) {
  const int o = c.shownTimer, a = CounterAlpha(o);
  const bool smear = o > kFadeInEnd;
  int divisor = 1;
  for (int d = 1; d < l.digits; ++d) divisor *= 10;
  for (int d = 0; d < l.digits; ++d, divisor /= 10) {
    const int digit = c.value / divisor % 10;
    // Leading zeros are blanked but the ones digit never is: 40 in three digits hides the hundreds
    // (40 < 100) and shows 4 and 0.
    const bool blank = d < l.digits - 1 && c.value < divisor;
    for (int j = 0; j < 4; ++j) {
      std::uint8_t* s = SpriteAt(block, 4 * d + j);
      if (blank || (!smear && j != 3)) {
        HideHudSprite(s);
        continue;
      }
      // The left edge moves out by the shift and the width grows by as much, so the right edge
      // stays put while the smear shortens. At 120, layer 0 reaches 8 * 8 * 2 = 128 to the left
      // and layer 3 reaches 80.
      const int shift = smear ? (8 - j) * (o - kFadeInEnd) * 2 : 0;
      PlaceHudSprite(s, l.digitX[d] - shift, l.y, l.size + shift, l.size, 32 * digit, 0, 32,
                     l.cellHeight, l.imageWidth, l.imageHeight, true);
      SetHudSpriteColour(s, 128, 128, 128, a * (j + 1) / 4);
    }
  }
  const int t = c.labelTimer, width = l.labelX1 - l.labelX0;
  for (int j = 0; j < 4; ++j) {
    std::uint8_t* s = SpriteAt(block, 4 * l.digits + j);
    int shift = 0, alpha = 128;
    // The label slides on its own timer: a counter refreshed at 7 jumps to 112 and shows plain
    // digits while its label comes in anew. At t = 8, layer 3 reaches 80 to the left with alpha
    // 64.
    if (t > 0) {
      shift = (8 - j) * t * 2;
      alpha = (16 - t) * 128 / 16 * (j + 1) / 4;
    } else if (j != 3) {
      HideHudSprite(s);
      continue;
    } else if (o < 8) {
      alpha = o * 16;
    }
    PlaceHudSprite(s, l.labelX0 - shift, l.y, width + shift, l.size, l.labelU, 0, 64,
                   l.labelCellHeight, l.imageWidth, l.imageHeight, true);
    SetHudSpriteColour(s, 128, 128, 128, alpha);
  }
}

// Row 0 is for the full screen, row 1 for the split one, where the digits stand closer: 21 apart
// instead of 26 for the combo.
constexpr int kComboX[2][3] = {{10, 36, 62}, {16, 37, 58}};
constexpr int kMeritX[2][4] = {{32, 48, 64, 80}, {46, 56, 66, 76}};

// Both sources are clamped to what four digits can show, and a negative value counts as 0.
int KoSource(const KoCounter& k, int player) {
  if (k.scoreMode) return std::min(std::max(GetChallengeScore(), 0), 960);
  return std::min(std::max(GetPlayerKoCount(player), 0), 9999);
}

}  // namespace

// The getters mask the index, so an out-of-range player still reads one of the two records,
// whereas the update and draw functions return without acting.
const HudNumberCounter& GetComboCounter(int player) { return g_combo[player & 1]; }
const HudNumberCounter& GetMeritPopup(int player) { return g_merit[player & 1]; }
const KoCounter& GetKoCounter(int player) { return g_ko[player & 1]; }
std::uint8_t* GetComboBlock(int player, int parity) { return g_comboBlocks[player & 1][parity & 1]; }
std::uint8_t* GetMeritBlock(int player, int parity) { return g_meritBlocks[player & 1][parity & 1]; }
std::uint8_t* GetKoBlock(int player, int parity) { return g_koBlocks[player & 1][parity & 1]; }
std::uint8_t* GetKoFlashBlock(int player, int parity) {
  return g_flashBlocks[player & 1][parity & 1];
}

// --- combo
void InitComboCounter() {
  for (int p = 0; p < 2; ++p) {
    g_combo[p] = HudNumberCounter{0, 0, 0, 1};
    BuildBlocks(g_comboBlocks[p], kComboSprites, kComboImage, 448, 32);
  }
}

static void DoShowCombo(int player, int hits) {
  // A rejected count leaves the record untouched, so a number already on screen goes on fading.
  if (!ValidPlayer(player) || hits <= 4) return;
  Show(g_combo[player], hits, 999);
}

void UpdateComboCounter(int player) {
  if (ValidPlayer(player)) Step(g_combo[player]);
}

void DrawComboCounter(int player, int split) {
  if (!ValidPlayer(player)) return;
  std::uint8_t* block = g_comboBlocks[player][HudParity()];
  if (!block || g_combo[player].shownTimer <= 0) return;
  const int s = split ? 1 : 0;
  // In split screen the two views are 224 lines apart, which puts player 1's combo at y 224 + 72 =
  // 296.
  const NumberLayout l{kComboDigits, kComboX[s], split ? player * 224 + 72 : 88,
                       split ? 48 : 56, split ? 94 : 108, split ? 190 : 220, 31, 320, 31, 448, 32};
  DrawNumber(g_combo[player], block, l);
  AppendHudBlock(block, BlockQuadwords(kComboSprites));
}

// --- merit pop-up
void InitMeritPopup() {
  for (int p = 0; p < 2; ++p) {
    g_merit[p] = HudNumberCounter{0, 0, 0, 1};
    BuildBlocks(g_meritBlocks[p], kMeritSprites, kMeritImage, 448, 32);
  }
}

// Shown from 5, as the combo is: a hit worth less pops nothing up.
static void DoShowMeritPopup(int player, int points) {
  if (!ValidPlayer(player) || points <= 4) return;
  Show(g_merit[player], points, 9999);
}

void UpdateMeritPopup(int player) {
  if (ValidPlayer(player)) Step(g_merit[player]);
}

void DrawMeritPopup(int player, int split) {
  if (!ValidPlayer(player)) return;
  std::uint8_t* block = g_meritBlocks[player][HudParity()];
  if (!block || g_merit[player].shownTimer <= 0) return;
  const int s = split ? 1 : 0;
  const NumberLayout l{kMeritDigits, kMeritX[s], split ? player * 224 + 114 : 144,
                       split ? 24 : 32, split ? 94 : 108, split ? 142 : 172, 31, 384, 32, 448, 32};
  DrawNumber(g_merit[player], block, l);
  AppendHudBlock(block, BlockQuadwords(kMeritSprites));
}

// --- KO counter
void InitKoCounter(int player, int split) {
  if (!ValidPlayer(player)) return;
  KoCounter& k = g_ko[player];
  k = KoCounter{};
  k.scoreMode = GetCurrentStageId() == kKoScoreStage ? 1 : 0;
  // Outside split screen player 1 starts from 0 whatever the record holds. Where the count is
  // taken over here, the first update sees no change and starts no roll.
  if (!k.scoreMode && (player == 0 || split))
    k.shown = std::min(std::max(GetPlayerKoCount(player), 0), 9999);
  // The first multiple of 50 above the starting count: 49 gives 50 and 50 gives 100, so a
  // milestone already reached at init does not flash.
  k.nextMilestone = k.shown / 50 * 50 + 50;
  BuildBlocks(g_koBlocks[player], kKoSprites, kKoDigitImage, 640, 64);
  // BuildBlocks has just given sprite 0 the digit strip too, so the label's texture must be put in
  // afterwards.
  for (std::uint8_t* block : g_koBlocks[player])
    if (block) BuildHudSprite(SpriteAt(block, 0), GetStationTexture(kKoLabelImage), 80, 32);
  for (auto& block : g_flashBlocks[player]) {
    if (!block) block = AllocHudBlock(kFlashBytes);
    if (!block) continue;
    BuildHudHeader(block, kFlashBytes / 16 - 1);
    for (int j = 0; j < kFlashQuads; ++j)
      BuildHudQuadPacket(FlashQuadAt(block, j), GetStationTexture(kKoDigitImage));
  }
}

void UpdateKoCounter(int player) {
  if (!ValidPlayer(player)) return;
  KoCounter& k = g_ko[player];
  const int v = KoSource(k, player);
  // A change restarts the roll even while one is running. settledTicks starts counting when the
  // roll is over, and DrawKoDigits dims the digits by it.
  if (v == k.shown) {
    if (k.rollTimer > 0)
      --k.rollTimer;
    else
      ++k.settledTicks;
  } else {
    k.rollTimer = 20;
    k.settledTicks = 0;
    k.shown = v;
  }
  if (k.scoreMode) return;
  if (k.flashTimer > 0) {
    // The milestone moves on when the flash ends, from the count at that moment: a rise from 50 to
    // 120 during the flash makes it 150, and 100 gets no flash of its own.
    if (--k.flashTimer == 0) k.nextMilestone = k.shown / 50 * 50 + 50;
  } else if (k.shown >= k.nextMilestone) {
    k.flashTimer = 24;
  }
}

namespace {

void DrawKoDigits(const KoCounter& k, std::uint8_t* block, int player, int split) {
  const AppView& view = CurrentAppView();
  const int mx = static_cast<int>(16.0f * view.scale2dX),
            my = static_cast<int>(16.0f * view.scale2dY);
  const int W = view.backBufferWidth, H = view.backBufferHeight;
  const int s = k.settledTicks;
  // Full alpha for the first 240 settled ticks, then a straight fall to 72: at 352 it is 112 * 56
  // / 224 + 72 = 100.
  const int d = s < 240 ? 128 : (s >= 464 ? 72 : (464 - s) * 56 / 224 + 72);
  int divisor = 1000;
  for (int j = 0; j < kKoDigits; ++j, divisor /= 10) {
    const int digit = k.shown / divisor % 10;
    const bool blank = j < kKoDigits - 1 && k.shown < divisor;
    // Each digit trails its right neighbour by two ticks. The ones digit has raw = rollTimer - 8,
    // so it is hidden at 20 and appears at 19; the thousands digit appears at 13 and settles at 2.
    const int raw = k.rollTimer - 2 - 2 * j;
    const int m = std::clamp(raw, 0, 11);
    const int size = split ? 51 : 64;
    const int x = split ? W - mx - 133 + 25 * j : W - mx - 170 + 32 * j;
    const int y = split ? player * H / 2 + H / 2 - my - 42 : H - my - 72;
    for (int layer = 0; layer < 4; ++layer) {
      std::uint8_t* sprite = SpriteAt(block, 1 + 4 * j + layer);
      if (blank || raw >= 12 || (m == 0 && layer != 3)) {
        HideHudSprite(sprite);
        continue;
      }
      // The extra size goes to the right and, as y rises by half of it, evenly up and down. With m
      // = 11, layer 3 has w = 880: 73 larger and 36 higher.
      const int w = 16 * m * (8 - layer);
      PlaceHudSprite(sprite, x, y - w / 24, size + w / 12, size + w / 12, 64 * digit, 0, 64, 64,
                     640, 64, false);
      SetHudSpriteColour(sprite, 128, 128, 128, (layer + 1) * ((12 - m) * d / 12) / 4);
    }
  }
  std::uint8_t* label = SpriteAt(block, 0);
  if (split) {
    HideHudSprite(label);
  } else {
    PlaceHudSprite(label, W - mx - 90, H - my - 20, 80, 16, 0, k.scoreMode ? 16 : 0, 80, 16, 80,
                   32, false);
    SetHudSpriteColour(label, 128, 128, 128, 128);
  }
}

void DrawKoFlash(const KoCounter& k, std::uint8_t* block, int player, int split) {
  const int f = k.flashTimer;
  const int size = split ? 153 : 192, step = split ? 76 : 96;
  // Keeps the number centred on x 320 in full screen whatever its length: two settled digits span
  // 176 to 464, three span 128 to 512.
  const int left = k.shown < 100 ? (split ? 54 : -16) : k.shown < 1000 ? (split ? 92 : 32)
                                                                        : (split ? 130 : 80);
  const int top = split ? player * 224 + 35 : 128;
  // As f falls from 24 to 16, z falls from 64 to 0 and each digit widens and flattens into a
  // square about a fixed centre. At 24 the full-screen width is 192 - 256 = -64, unseen because
  // alpha is 0.
  const int z = f > 16 ? f * 8 - 128 : 0;
  const int alpha = f > 16 ? 16 * (24 - f) : (f >= 9 ? 128 : f * 16);
  int divisor = 1000;
  for (int j = 0; j < kKoDigits; ++j, divisor /= 10) {
    std::uint8_t* quad = FlashQuadAt(block, j);
    if (j < kKoDigits - 1 && k.shown < divisor) {
      const std::int32_t none[4] = {};
      // The quad still holds the corners of an earlier draw, so a blank digit has to be collapsed.
      SetHudQuadPacketCorners(quad, none, none);
      continue;
    }
    const int digit = k.shown / divisor % 10;
    const int x = left + step * j;
    SetQuadRect(quad + kPrimitiveHeaderBytes, x + 2 * z, top - 4 * z, kHudDepth, size - 4 * z,
                size + 8 * z, 64 * digit, 0, 64, 64, 640, 64, true);
    SetHudQuadPacketColours(quad, 128, 128, 128, alpha);
  }
}

}  // namespace

void DrawKoCounter(int player, int split) {
  if (!ValidPlayer(player)) return;
  const KoCounter& k = g_ko[player];
  const int parity = HudParity();
  if (std::uint8_t* block = g_koBlocks[player][parity]) {
    DrawKoDigits(k, block, player, split);
    AppendHudBlock(block, BlockQuadwords(kKoSprites));
  }
  if (k.scoreMode || k.flashTimer <= 0) return;
  if (std::uint8_t* flash = g_flashBlocks[player][parity]) {
    DrawKoFlash(k, flash, player, split);
    AppendHudBlock(flash, kFlashBytes / 16);
  }
}

namespace {

// The battle's records and units call these through battle/state/battle_hooks.h.
[[maybe_unused]] const bool g_hudCounterHooksSet = [] {
  HudCounterHooks hooks;
  hooks.showCombo = DoShowCombo;
  hooks.showMeritPopup = DoShowMeritPopup;
  SetHudCounterHooks(hooks);
  return true;
}();

}  // namespace
