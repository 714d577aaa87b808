/*
 * Runs the banner over a finished battle as a tick-driven state machine whose shapes are drawn
 * from shared file-level state. Setup picks the picture, tint and wait from the session and starts
 * the opening; each step then recomputes positions and alphas from a tick counter, and drawing
 * copies them into one of two prebuilt packet blocks. Texture words are loaded separately and
 * survive both setup and reset, so a banner without them still plays its bands and lines.
 * Releasing clears the words and stops drawing, but keeps the blocks for the next setup.
 */
#include "battle/flow/hud/battle_end_banner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "battle/state/battle_session.h"
#include "core/draw/gs_textures.h"
#include "core/draw/texture_files.h"
#include "core/draw/texture_registry.h"
#include "core/game_memory.h"
#include "core/game_tables.h"
#include "core/media_files.h"
#include "core/mode_trace.h"
#include "ui/kit/hud_packets.h"

namespace {

constexpr int kQuads = 4, kSprites = 2;
constexpr std::uint32_t kSpritesAt = kHudHeaderBytes + kQuads * kHudQuadBytes;
constexpr std::uint32_t kBlockBytes = kSpritesAt + kSprites * kHudSpriteBytes;
constexpr int kWaitTicks = 120;
constexpr std::uint32_t kE1 = 0x1, kE2 = 0x2, kE4 = 0x4, kE8 = 0x8, kE10 = 0x10;

// g_counter is the tick within the opening or the closing and restarts at 0 for each; g_wait
// counts down before the opening's first tick.
int g_state, g_counter, g_wait;
BannerState2D g_el;
BannerChoice g_choice;
// Indexed 2 * kind for the glow and 2 * kind + 1 for the picture, so kind 3 uses words 6 and 7.
std::uint64_t g_words[8];
std::uint8_t* g_blocks[2];

// The anchors differ: band.y is the band's middle and lines.x the lines' middle, while picture and
// panel hold their top left corner. Alphas start at 0, so nothing shows during the wait.
void ResetElements() {
  g_el = BannerState2D{};
  g_el.band = {0, 224, 640, 0, 0, 0, 0, 0};
  g_el.picture = {128, 176, 384, 96, 128, 128, 128, 0};
  g_el.panel = {0, 288, 640, 160, 255, 255, 255, 0};
  g_el.lines = {320, 222, 0, 4, 128, 128, 128, 0};
}

void Band(int height, int grey, int alpha) {
  g_el.band.height = height;
  g_el.band.r = g_el.band.g = g_el.band.b = grey;
  g_el.band.a = alpha;
}
// Keeps the picture centred on x 320 while k stretches it: k = 512 gives x = -128 and width 896, k
// = 0 the resting 128 and 384.
void Picture(int alpha, int k) {
  g_el.picture.a = alpha;
  g_el.picture.x = 128 - k / 2;
  g_el.picture.width = 384 + k;
}
void Lines(int k, int width, int alpha) {
  g_el.linesK = k;
  g_el.lines.width = width;
  g_el.lines.a = alpha;
}
// The top rises by k while the bottom edge stays at 448: k = 64 gives y 224 and height 224.
void Panel(int k, int alpha) {
  g_el.panel.y = 288 - k;
  g_el.panel.height = 160 + k;
  g_el.panel.a = std::min(alpha, 128);
}

// The phases share their border ticks so that each ends on its exact final value: at t = 8 the
// lines are 640 wide and still together, at t = 24 they lie 64 apart from the middle with the band
// 128 high. The picture then fades in over 8 ticks, shrinking from 896 to 384 wide.
void Opening(int t) {
  if (t <= 8) Lines(0, t * 80, t * 16);
  if (t >= 8 && t <= 24) {
    Lines((t - 8) * 4, 640, 128);
    Band((t - 8) * 8, 0, 48);
  }
  if (t >= 24) Picture((t - 24) * 16, (32 - t) * 64);
}

// Undoes the opening in reverse after 64 ticks of brightening. The picture stretches and fades by
// t = 72, lines and band close by t = 88 as the panel's top climbs to 224, and the lines shrink to
// nothing at t = 96.
void Closing(int t) {
  const bool tint = g_choice.tint == 1;
  if (t <= 64) {
    Panel(0, std::min(2 * t, 128));
    if (tint)
      Band(128, 2 * t, std::min(3 * t + 48, 255));
    else
      Band(128, t * 255 / 64, t + 48);
  }
  if (t >= 64 && t <= 72) Picture((72 - t) * 16, (t - 64) * 64);
  if (t >= 72 && t <= 88) {
    Lines((88 - t) * 4, 640, 128);
    if (tint)
      Band((88 - t) * 8, 128, 208);
    else
      Band((88 - t) * 8, 255, 80);
    Panel((t - 72) * 4, 128);
  }
  if (t >= 88) Lines(0, (96 - t) * 80, (96 - t) * 16);
}

void Quad(std::uint8_t* quad, const BannerElement& e, int y) {
  SetHudQuadRect(quad, e.x, y, e.x + e.width, y + e.height);
  SetHudQuadColours(quad, e.r, e.g, e.b, e.a);
}

}  // namespace

// The order of the tests is the priority when several flags are set. In mode kind 6, flags 0x3
// give kind 2 without a wait and 0xC give kind 2 with one, while 0x4 alone falls through to kind
// 0.
BannerChoice ChooseBattleEndBanner(int modeKind, int stage, std::uint32_t f) {
  const bool e1 = f & kE1, e2 = f & kE2, e4 = f & kE4, e8 = f & kE8, e10 = f & kE10;
  if (modeKind == 4 || modeKind == 5) {
    if (e1) return {2, 1, false};
    if (e2) return {3, 1, false};
    if (e8 || e10) return {1, 1, true};
    return {0, 0, true};
  }
  if (modeKind == 6) {
    if (e1 && e2) return {2, 0, false};
    if (e1) return {1, 0, false};
    if (e2) return {0, 0, false};
    if (e10 || (e4 && e8)) return {2, 0, true};
    if (e8) return {1, 0, true};
    return {0, 0, true};
  }
  if (modeKind == 7 && stage == 94) {
    if (e1) return {1, 1, false};
    if (e10) return {2, 1, true};
    return {0, 0, true};
  }
  return {0, 0, false};
}

void SetupBattleEndBanner() {
  for (auto& block : g_blocks) {
    // Blocks are allocated once and reused by later battles; one that could not be allocated stays
    // null and drawing skips it.
    if (!block) block = AllocHudBlock(kBlockBytes);
    if (!block) continue;
    BuildHudHeader(block, kBlockBytes / 16 - 1);
    for (int k = 0; k < kQuads; ++k) BuildHudQuad(block + kHudHeaderBytes + k * kHudQuadBytes);
    for (int k = 0; k < kSprites; ++k)
      BuildHudSprite(block + kSpritesAt + k * kHudSpriteBytes, 0, 256, 64);
  }
  ResetElements();
  // The choice is taken once, so the session's mode kind, stage and end flags must be final before
  // this call.
  g_choice = ChooseBattleEndBanner(GetBattleModeKind(), GetCurrentStageId(), GetBattleEndFlags());
  g_wait = g_choice.wait ? kWaitTicks : 0;
  g_state = kBannerOpening;
  g_counter = 0;
}

void ResetBattleEndBanner() {
  ResetElements();
  g_choice = BannerChoice{};
  g_state = g_counter = g_wait = 0;
}

bool StepBattleEndBanner(bool go) {
  switch (g_state) {
    case kBannerOpening:
      if (g_wait > 0) {
        --g_wait;
        break;
      }
      Opening(g_counter);
      // Ticks 0 to 32 all run, 33 calls after any wait, because the picture reaches full alpha and
      // resting width only at 32.
      if (++g_counter > 32) {
        g_state = kBannerHolding;
        // The picture stands whole, for a moment only when the result music has nothing to play:
        // named for a driver from outside, which may not look at the screen in time.
        const int kind = std::clamp(g_choice.kind, 0, 3);
        if (g_words[2 * kind + 1])
          TraceMode("banner: holds picture %d\n", kind);
        else
          TraceMode("banner: holds no picture\n");
      }
      break;
    case kBannerHolding:
      // go counts only here; passed during the opening it is not remembered, so the caller must
      // keep passing it or wait for the holding state.
      if (go) {
        g_state = kBannerClosing;
        g_counter = 0;
      }
      break;
    case kBannerClosing:
      Closing(g_counter);
      if (++g_counter > 96) g_state = kBannerDone;
      break;
    default:
      break;
  }
  return g_state == kBannerDone;
}

int GetBattleEndBannerState() { return g_state; }
int GetBattleEndBannerCounter() { return g_counter; }
const BannerState2D& GetBattleEndBannerElements() { return g_el; }
const BannerChoice& GetBattleEndBannerChoice() { return g_choice; }

void DrawBattleEndBanner() {
  std::uint8_t* block = g_blocks[HudParity()];
  if (!block || g_state == kBannerNone || g_state == kBannerDone) return;
  std::uint8_t* q = block + kHudHeaderBytes;
  const BannerElement& band = g_el.band;
  Quad(q, band, band.y - band.height / 2);
  Quad(q + kHudQuadBytes, g_el.panel, g_el.panel.y);
  Quad(q + 2 * kHudQuadBytes, g_el.lines, 222 - g_el.linesK);
  Quad(q + 3 * kHudQuadBytes, g_el.lines, 222 + g_el.linesK);
  // Quad has set the lines' colours but took x, their middle, for a left edge. This replaces the
  // rectangle with a centred one: width 640 spans 0 to 640.
  for (int k = 2; k < 4; ++k) {
    std::uint8_t* line = q + k * kHudQuadBytes;
    const int x = g_el.lines.x - g_el.lines.width / 2, y = k == 2 ? 222 - g_el.linesK : 222 + g_el.linesK;
    SetHudQuadRect(line, x, y, x + g_el.lines.width, y + g_el.lines.height);
  }
  // Glow then picture on one rectangle; a picture without its texture is left out.
  const BannerElement& p = g_el.picture;
  const int kind = std::clamp(g_choice.kind, 0, 3);
  for (int k = 0; k < 2; ++k) {
    std::uint8_t* sprite = block + kSpritesAt + k * kHudSpriteBytes;
    const std::uint64_t word = g_words[2 * kind + k];
    if (!word) {
      // The block is reused and appended whole, so a sprite without a texture has to be hidden
      // explicitly.
      HideHudSprite(sprite);
      continue;
    }
    SetHudSpriteWord(sprite, word);
    PlaceHudSprite(sprite, p.x, p.y, p.width, p.height, 0, 0, 256, 64, 256, 64, true);
    if (k == 0)
      SetHudSpriteColour(sprite, g_choice.tint ? 160 : 0, g_choice.tint ? 20 : 116,
                         g_choice.tint ? 48 : 120, p.a / 2);
    else
      SetHudSpriteColour(sprite, 128, 128, 128, p.a);
  }
  AppendHudBlock(block, kBlockBytes / 16);
}

void SetBattleEndBannerTexture(int n, std::uint64_t word) {
  if (n >= 0 && n < 8) g_words[n] = word;
}
std::uint64_t GetBattleEndBannerTexture(int n) { return n >= 0 && n < 8 ? g_words[n] : 0; }

void LoadBattleEndBannerPictures() {
  constexpr char kTable[] = "battle_end_banner_pictures";
  // Cleared first, so every early return below leaves the banner without pictures.
  std::memset(g_words, 0, sizeof g_words);
  // The result kinds read differently by mode (in versus kind 2 is a draw, in a story battle the
  // player's fall), so a row may name the mode kind it serves; the others serve the rest.
  const std::size_t rows = GetGameTableRowCount(kTable);
  const long modeKind = GetBattleModeKind();
  std::size_t row = rows;
  // row == rows means nothing found yet. A row naming the mode kind ends the search even after a
  // general one was noted: with third fields empty, 6, empty, mode kind 6 takes row 1 and mode
  // kind 4 row 0.
  for (std::size_t r = 0; r < rows; ++r) {
    if (GetGameTableField(kTable, r, 2).empty()) {
      if (row == rows) row = r;
    } else if (GetGameTableInt(kTable, r, 2, -1) == modeKind) {
      row = r;
      break;
    }
  }
  if (row == rows) return;
  const long file = GetGameTableInt(kTable, row, 0, -1);
  const long first = GetGameTableInt(kTable, row, 1, -1);
  // The upper bound on first also keeps from + 8 from wrapping in 32 bits.
  if (file < 0 || file >= static_cast<long>(GetMediaFileCount()) || first < 0 || first > 0xFFFF) {
    std::fprintf(stderr, "battle end banner: [%s] names no media file and member\n", kTable);
    return;
  }
  const auto index = static_cast<std::uint32_t>(file);
  void* pack = LoadFileById(index);
  if (!pack) {
    std::fprintf(stderr, "battle end banner: picture file %u could not be read\n", index);
    return;
  }
  const std::size_t bytes = GetFileSizeById(index);
  const auto from = static_cast<std::uint32_t>(first);
  PackMemberWalk walk(pack, bytes);
  // All eight members are checked before anything is loaded, so a pack holding only some of them
  // gives no pictures rather than a partial set.
  bool whole = from + 8 <= walk.Count();
  for (std::uint32_t k = 0; k < 8 && whole; ++k) whole = walk.Member(from + k) != nullptr;
  if (whole) {
    const std::uint64_t word =
        LoadPackTextureArray(pack, bytes, from, 8, kBattleEndBannerTextureId);
    // The eight words share one texture and differ only in their CLUT base.
    for (std::uint32_t k = 0; k < 8; ++k) g_words[k] = SetTex0ClutBase(word, k);
  } else {
    std::fprintf(stderr, "battle end banner: file %u holds no 8 pictures from member %u\n", index,
                 from);
  }
  FreeGameMemory(pack);
}

void ReleaseBattleEndBanner() {
  // The words refer to the texture freed next, so they must not outlive it.
  std::memset(g_words, 0, sizeof g_words);
  g_TextureRegistry.FreeIdRange(kBattleEndBannerTextureId, kBattleEndBannerTextureId + 1);
  g_state = kBannerNone;
  g_counter = 0;
}

// Only the lowest bit counts, so any parity is in range; the result is null until setup has
// allocated the block.
std::uint8_t* GetBattleEndBannerBlock(int parity) { return g_blocks[parity & 1]; }
