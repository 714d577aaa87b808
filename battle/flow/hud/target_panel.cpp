/*
 * Turns battle records into two HUD pieces whose draw packets are built once and then rewritten in
 * place. Init allocates two blocks per player and fills in their fixed parts, Update copies the
 * battle's values into the player's state, and Draw turns that state into corners, colours and
 * sprite placements before appending the block. State and blocks live in arrays indexed by player,
 * the blocks by parity as well. Init has to come first, since Draw returns early while a block is
 * null.
 */
#include "battle/flow/hud/target_panel.h"

#include <algorithm>
#include <cstring>

#include "battle/state/army_groups.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "battle/units/brains_membership.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/packet_builders.h"
#include "core/mode_trace.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

// Block sizes in 16-byte quadwords, header included: 387 and 54. BuildHudHeader gets one less,
// leaving out the header's own quadword, while AppendHudBlock gets the full size.
constexpr std::uint32_t kTargetQw = sizeof(TargetPanelBlock) / 16;
constexpr std::uint32_t kGaugeQw = sizeof(BalanceGaugeBlock) / 16;
constexpr std::uint32_t kCorpsFirst = 0x8C52, kCorpsSecond = 0x9263;  // the corps' two kanji
constexpr int kFrameImage = 20, kLifeFrameImage = 12, kEmblemImage = 13, kEmblemDefeatedImage = 14;
constexpr int kPipImage = 21, kGaugeFrameImage = 22;

TargetPanelState g_target[2];
TargetPanelBlock* g_targetBlocks[2][2];
BalanceGaugeState g_gauge[2];
BalanceGaugeBlock* g_gaugeBlocks[2][2];
// Shared by both players and set by whichever InitBalanceGauge ran last, because DrawBalanceGauge
// takes no split argument.
int g_gaugeSplit;

bool ValidPlayer(int p) { return p == 0 || p == 1; }

struct Anchor {
  int x, y;
};
Anchor TopLeft(int player, int split) {
  const int shift = split ? player * (CurrentAppView().backBufferHeight / 2) : 0;
  return {HudMarginX(), HudMarginY() + shift};
}

// A quad leaning left: the lower edge `slant` pixels left of the upper one.
void Slanted(std::uint8_t* quad, int x, int y, int w, int h, int slant) {
  // Corner order is upper left, upper right, lower left, lower right. With x 79 and slant 9 the
  // lower left corner lands at 70.
  const std::int32_t xs[4] = {x, x + w, x - slant, x + w - slant};
  const std::int32_t ys[4] = {y, y, y + h, y + h};
  SetHudQuadPacketCorners(quad, xs, ys);
}
void LeftRight(std::uint8_t* quad, const int l[4], const int r[4]) {
  for (int c = 0; c < 4; ++c) {
    const int* v = c & 1 ? r : l;
    SetHudQuadPacketColour(quad, c, v[0], v[1], v[2], v[3]);
  }
}
void Sprite(std::uint8_t* packet, Anchor a, int x, int y, int w, int h, int u, int v, int tw,
            int th, int texW, int texH, int alpha = 128) {
  // The life frame's middle piece can come out negative: with a maximum life of 5 in single view
  // it is 76 - 79 = -3, drawn as width 0.
  PlaceHudSprite(packet, a.x + x, a.y + y, std::max(w, 0), h, u, v, tw, th, texW, texH, false);
  SetHudSpriteColour(packet, 128, 128, 128, alpha);
}

// Three plate pieces (fade-in, middle, fade-out), lower corners 6 pixels left.
void Plate(std::uint8_t (*quads)[208], Anchor a, int y, int h, int x0, int x1, int x2, int x3) {
  static constexpr int kOn[4] = {127, 127, 127, 80}, kOff[4] = {127, 127, 127, 0};
  Slanted(quads[0], a.x + x0, a.y + y, x1 - x0, h, 6);
  LeftRight(quads[0], kOff, kOn);
  Slanted(quads[1], a.x + x1, a.y + y, x2 - x1, h, 6);
  SetHudQuadPacketColours(quads[1], 127, 127, 127, 80);
  Slanted(quads[2], a.x + x2, a.y + y, x3 - x2, h, 6);
  LeftRight(quads[2], kOn, kOff);
}

// Works in place on the 16-bit x of corners 2 and 3, in the quad that follows 80 bytes of state
// packet. A second call would move them another 6 pixels, so it may run once per layout.
void ShiftLowerCorners(std::uint8_t* glyph) {
  std::uint8_t* quad = glyph + 80;
  for (int c = 2; c < 4; ++c) {
    std::uint8_t* x = quad + 40 + 24 * c;
    WriteLeField(x, static_cast<std::int16_t>(ReadLeI16(x) - 6));
  }
}

// Lays out `count` glyph cells from the box's corner, then gives each its glyph.
void Glyphs(std::uint8_t (*cells)[208], int count, const int* glyphs, int size, int x, int y,
            int width) {
  // Starting from cleared, freshly laid out cells keeps the 6 pixel shift below from adding up
  // over frames.
  std::memset(cells, 0, static_cast<std::size_t>(count) * 208);
  SetTextBox(size, size, x, y, kHudDepth, width, size);
  DrawTextToPacket(cells, kGlyphQuadWithState, count, 1, "", 0, 0, 0);
  for (int i = 0; i < count; ++i) {
    RetargetGlyphQuadPacket(cells[i], glyphs[i]);
    ShiftLowerCorners(cells[i]);
  }
}

void BuildTargetBlock(TargetPanelBlock& b) {
  std::memset(&b, 0, sizeof b);
  BuildHudHeader(b.header, kTargetQw - 1);
  for (auto& quad : b.quads) BuildHudGouraudQuadPacket(quad);
  for (int i = 0; i < kTargetSprites; ++i) {
    const int image = i == 0 ? kFrameImage : i <= 3 ? kLifeFrameImage : i == 4 ? kEmblemImage : kPipImage;
    BuildHudSprite(b.sprites[i], i == 5 ? GetFaceTextureWord() : GetStationTexture(image), 1, 1);
  }
}

}  // namespace

void ComposeCorpsLabel(int corpsNameId, int out[kTargetCorpsGlyphs]) {
  // A three-glyph name fills cells 0 to 2, the kanji 3 and 4, the fallback 5. A five-glyph name
  // leaves room for the first kanji alone, and a glyph count of 0 puts the kanji in cells 0 and 1.
  const int n = std::clamp(GetNameGlyphCount(corpsNameId), 0, kNameGlyphsKept);
  int k = 0;
  for (; k < n && k < kTargetCorpsGlyphs; ++k) out[k] = GetNameGlyph(corpsNameId, k);
  for (std::uint32_t code : {kCorpsFirst, kCorpsSecond})
    if (k < kTargetCorpsGlyphs) out[k++] = LookupGlyphIndex(code);
  for (; k < kTargetCorpsGlyphs; ++k) out[k] = GetFallbackGlyphIndex();
}

const TargetPanelState& GetTargetPanel(int player) { return g_target[player & 1]; }
TargetPanelBlock* GetTargetPanelBlock(int player, int parity) {
  return g_targetBlocks[player & 1][parity & 1];
}

void InitTargetPanel(int player, int) {
  if (!ValidPlayer(player)) return;
  g_target[player] = TargetPanelState{};
  g_target[player].maxLife = 1;
  for (auto& block : g_targetBlocks[player]) {
    // A block is kept across repeated inits and merely rebuilt; a failed allocation stays null and
    // is tried again at the next init.
    if (!block) block = reinterpret_cast<TargetPanelBlock*>(AllocHudBlock(sizeof(TargetPanelBlock)));
    if (block) BuildTargetBlock(*block);
  }
}

void UpdateTargetPanel(int player) {
  if (!ValidPlayer(player)) return;
  TargetPanelState& s = g_target[player];
  CharacterBrain* brain = GetPlayerLastTarget(player);
  const CharacterRecord* c = brain ? GetCharacterRecord(GetBrainCharacterIndex(brain)) : nullptr;
  if (!c) {
    // Clearing the remembered target makes the same officer count as new on return, so its trail
    // does not start from an outdated life value.
    s.visible = false;
    s.lastBrain = nullptr;
    s.lastUnit = nullptr;
    return;
  }
  UnitRecord* unit = GetBrainUnit(brain);
  s.visible = true;
  s.defeated = IsBrainDefeated(brain) != 0;
  s.maxLife = std::max<int>(c->lifeMax, 1);
  // Life is stored in sixteenths and rounded up: 1600 gives 100, and a remainder of 1 still gives
  // (1 + 15) >> 4 = 1, so an officer with any life left keeps a visible pixel.
  const int life = std::clamp((c->life + 15) >> 4, 0, s.maxLife);
  const bool another = brain != s.lastBrain || unit != s.lastUnit;
  if (another) {
    const int recent = std::clamp((c->lifeBeforeChange + 15) >> 4, 0, s.maxLife);
    s.damageTrail = std::max(recent - life, 0);
  } else {
    // Keeps the trail's right end where it was when life drops: trail 49 at life 100, then life
    // 90, gives 49 + 100 - 90 = 59. Regained life eats into the trail, down to 0.
    s.damageTrail = std::max(s.damageTrail + s.life - life, 0);
  }
  // Whether a player's strikes land, for a driver from outside that cannot tell from the
  // screen.
  if (another || life != s.life)
    TraceMode("target: player %d strikes name %d, life %d of %d\n", player,
              GetUnitTypeNameId(c->unitTypeRow), life, s.maxLife);
  // Stored after the trail and the trace, which both compare against the previous update's values.
  s.life = life;
  s.lastBrain = brain;
  s.lastUnit = unit;
  s.weaponType = GetUnitTypeWeapon(c->unitTypeRow);
  s.nameId = GetUnitTypeNameId(c->unitTypeRow);
  const int side = unit ? unit->side : 0, group = unit ? unit->group : 99;
  s.moraleLevel = std::clamp(GetGroupMorale(side, group) / 100, 0, 8);
  s.corpsNameId = GetGroupCommanderNameId(side, group);
  // The drain follows the new loss within the same update, so a fresh loss of 50 is first seen as
  // 49.
  if (s.damageTrail > 0) --s.damageTrail;
  ++s.ticks;
}

void DrawTargetPanel(int player, int split) {
  if (!ValidPlayer(player)) return;
  TargetPanelBlock* block = g_targetBlocks[player][HudParity()];
  const TargetPanelState& s = g_target[player];
  if (!block || !s.visible) return;
  TargetPanelBlock& b = *block;
  const Anchor a = TopLeft(player, split);
  const bool sp = split != 0;

  // Corps plate and label: the corps name, then its two kanji, then the fallback glyph.
  if (sp)
    Plate(&b.quads[0], a, 36, 20, 22, 30, 170, 218);
  else
    Plate(&b.quads[0], a, 36, 20, 63, 63, 219, 267);
  int corps[kTargetCorpsGlyphs];
  ComposeCorpsLabel(s.corpsNameId, corps);
  Glyphs(b.corps, kTargetCorpsGlyphs, corps, 18, a.x + (sp ? 46 : 87), a.y + (sp ? 28 : 37), 108);
  for (auto& glyph : b.corps) {
    // Glyphs clears the cells on each call, so this gradient from black to dark red has to be
    // written again after it.
    const std::uint8_t top[4] = {0, 0, 0, 128}, bottom[4] = {64, 0, 32, 128};
    for (int c = 0; c < 4; ++c)
      std::memcpy(glyph + kPacketColourAt + kQuadCornerBytes * c, c < 2 ? top : bottom, 4);
  }

  // Name plate and name.
  const int glyphs = std::clamp(GetNameGlyphCount(s.nameId), 0, kTargetNameGlyphs);
  if (sp)
    Plate(&b.quads[3], a, 56, 22, 16, 24, 56 + 18 * glyphs, 104 + 18 * glyphs);
  else
    Plate(&b.quads[3], a, 56, 22, 47, 63, 103 + 20 * glyphs, 151 + 20 * glyphs);
  int name[kTargetNameGlyphs];
  for (int i = 0; i < kTargetNameGlyphs; ++i) name[i] = GetNameGlyph(s.nameId, i);
  const int size = sp ? 18 : 20;
  Glyphs(b.name, kTargetNameGlyphs, name, size, a.x + (sp ? 40 : 87), a.y + (sp ? 48 : 57),
         kTargetNameGlyphs * size);

  // Life gauge: one point a pixel.
  const int upper = sp ? 35 : 79, lower = sp ? 30 : 70, y = sp ? 18 : 23, h = sp ? 5 : 9;
  const int slant = upper - lower;
  // Background, trail and life share their left edge and are laid over one another in that order.
  // With life 70 and trail 8, the 78 pixel trail shows just its last 8.
  Slanted(b.quads[6], a.x + upper, a.y + y, s.maxLife, h, slant);
  SetHudQuadPacketColours(b.quads[6], 8, 8, 8, 80);
  Slanted(b.quads[7], a.x + upper, a.y + y, s.life + s.damageTrail, h, slant);
  SetHudQuadPacketColours(b.quads[7], 45, 3, 18, 128);
  Slanted(b.quads[8], a.x + upper, a.y + y, s.life, h, slant);
  static constexpr int kLifeL[4] = {86, 4, 16, 128}, kLifeR[4] = {114, 40, 48, 128};
  LeftRight(b.quads[8], kLifeL, kLifeR);

  // Life frame: the middle stretches with the maximum.
  const int frameV = sp ? 48 : 24, frameH = sp ? 15 : 23, frameTh = sp ? 16 : 24;
  const int frameY = sp ? 13 : 18, end = (sp ? 15 : 71) + s.maxLife;
  Sprite(b.sprites[1], a, sp ? 11 : 55, frameY, 24, frameH, 0, frameV, 24, frameTh, 72, 64);
  Sprite(b.sprites[2], a, upper, frameY, end - upper, frameH, 24, frameV, 24, frameTh, 72, 64);
  Sprite(b.sprites[3], a, end, frameY, 24, frameH, 48, frameV, 24, frameTh, 72, 64);

  // Morale pips.
  for (int i = 0; i < 8; ++i) {
    std::uint8_t* pip = b.sprites[6 + i];
    if (i >= s.moraleLevel) {
      // A pip lit in an earlier frame is still in the block, so it must be hidden explicitly.
      HideHudSprite(pip);
      continue;
    }
    const int odd = i & 1;
    // Even pips sit 8 pixels below odd ones and the step is 4, so the two rows interleave: pip 0
    // at 197, 46 and pip 1 at 201, 38.
    Sprite(pip, a, (sp ? 154 : 197) + 4 * i, sp ? (odd ? 29 : 37) : (odd ? 38 : 46), 8, 8, 0, 0, 8,
           8, 8, 8);
  }

  // Frame, emblem and portrait: single view only.
  if (sp) {
    HideHudSprite(b.sprites[0]);
    HideHudSprite(b.sprites[4]);
    HideHudSprite(b.sprites[5]);
  } else {
    Sprite(b.sprites[0], a, 22, 17, 64, 64, 0, 0, 64, 64, 64, 64);
    SetHudSpriteWord(b.sprites[4], GetStationTexture(s.defeated ? kEmblemDefeatedImage : kEmblemImage));
    // Sixteen cells of 48 by 24, four to a row. The column advances every 2 ticks and the row
    // every 8, so tick 10 shows column 1, row 1 and the cycle takes 32 ticks.
    Sprite(b.sprites[4], a, 0, 12, 72, 72, 48 * (s.ticks / 2 % 4), 24 * (s.ticks / 8 % 4), 48, 24,
           192, 96, s.defeated ? 128 : 64);
    // Binding comes before the word is read, so the sprite refers to the face just bound, and
    // before the block is appended.
    BindFaceTexture(s.weaponType);
    SetHudSpriteWord(b.sprites[5], GetFaceTextureWord());
    Sprite(b.sprites[5], a, 20, 12, 48, 60, 0, 0, 64, 80, 64, 80);
  }
  AppendHudBlock(b.header, kTargetQw);
}

// --- the balance gauge

const BalanceGaugeState& GetBalanceGauge(int player) { return g_gauge[player & 1]; }
BalanceGaugeBlock* GetBalanceGaugeBlock(int player, int parity) {
  return g_gaugeBlocks[player & 1][parity & 1];
}

void InitBalanceGauge(int player, int split) {
  if (!ValidPlayer(player)) return;
  g_gaugeSplit = split;
  // In single view player 1 gets side 0 whatever its record says. The percentage stays 0 until the
  // first update.
  g_gauge[player] = BalanceGaugeState{player == 0 || split ? GetPlayerSide(player) : 0, 0};
  for (auto& block : g_gaugeBlocks[player]) {
    if (!block) block = reinterpret_cast<BalanceGaugeBlock*>(AllocHudBlock(sizeof(BalanceGaugeBlock)));
    if (!block) continue;
    std::memset(block, 0, sizeof *block);
    BuildHudHeader(block->header, kGaugeQw - 1);
    for (auto& quad : block->quads) BuildHudGouraudQuadPacket(quad);
    for (auto& sprite : block->sprites) BuildHudSprite(sprite, GetStationTexture(kGaugeFrameImage), 56, 16);
  }
}

void UpdateBalanceGauge(int player) {
  if (!ValidPlayer(player)) return;
  g_gauge[player].percentage = std::clamp(GetArmyBalancePercent(), 0, 100);
}

void DrawBalanceGauge(int player) {
  if (!ValidPlayer(player)) return;
  BalanceGaugeBlock* block = g_gaugeBlocks[player][HudParity()];
  if (!block) return;
  const AppView& view = CurrentAppView();
  const bool sp = g_gaugeSplit != 0;
  const int left = view.backBufferWidth - static_cast<int>(16.0f * view.scale2dX) - 140;
  const int dy = HudMarginY() + (sp ? player * (view.backBufferHeight / 2) : 0);
  const int y = (sp ? 17 : 25) + dy, frameY = (sp ? 12 : 20) + dy;
  // Integer division rounds down: 99 percent moves the split 126 pixels, 100 the full 128, where
  // the right half has no width.
  const int split = left + g_gauge[player].percentage * 128 / 100;
  const std::int32_t xs0[4] = {left, split, left, split}, xs1[4] = {split, left + 128, split, left + 128};
  const std::int32_t ys[4] = {y, y, y + 5, y + 5};
  SetHudQuadPacketCorners(block->quads[0], xs0, ys);
  SetHudQuadPacketCorners(block->quads[1], xs1, ys);
  // The left half always stands for side 0; the player's own side is blue.
  static constexpr int kBlue[2][4] = {{0, 32, 64, 128}, {37, 52, 83, 128}};
  static constexpr int kRed[2][4] = {{103, 21, 51, 128}, {80, 0, 32, 128}};
  // Both gradients are mirrored for side 1, so the first blue and the second red shade stay at the
  // bar's outer ends.
  if (g_gauge[player].side == 1) {
    LeftRight(block->quads[0], kRed[1], kRed[0]);
    LeftRight(block->quads[1], kBlue[1], kBlue[0]);
  } else {
    LeftRight(block->quads[0], kBlue[0], kBlue[1]);
    LeftRight(block->quads[1], kRed[0], kRed[1]);
  }
  PlaceHudSprite(block->sprites[0], left - 16, frameY, 16, 15, 0, 0, 16, 16, 56, 16, false);
  PlaceHudSprite(block->sprites[1], left, frameY, 127, 15, 16, 0, 24, 16, 56, 16, false);
  PlaceHudSprite(block->sprites[2], left + 127, frameY, 16, 15, 40, 0, 16, 16, 56, 16, false);
  for (auto& sprite : block->sprites) SetHudSpriteColour(sprite, 128, 128, 128, 128);
  AppendHudBlock(block->header, kGaugeQw);
}
