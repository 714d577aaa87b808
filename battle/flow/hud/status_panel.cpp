/*
 * Keeps two players' battle status figures and turns them into packet blocks that are built once
 * and then patched. InitStatusPanel resets a player's figures, looks up the name and weapon, and
 * builds one block for each parity. UpdateStatusPanel samples the game state and moves the trail,
 * pulses and animation on by one step a call, so its call rate sets their speed. DrawStatusPanel
 * only reads those figures, rewrites the current parity's block and appends it; without a block
 * from InitStatusPanel it draws nothing.
 */
#include "battle/flow/hud/status_panel.h"

#include <algorithm>
#include <cstring>

#include "battle/state/character_table.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/unit_types.h"
#include "battle/units/player_control.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

constexpr std::uint32_t kBlockQuadwords = sizeof(StatusPanelBlock) / 16;
constexpr std::uint32_t kPowerUpBits = 0x8;
constexpr int kEmblemImage = 13, kEmblemEmptyImage = 14;

StatusPanelState g_state[2];
// Indexed by player, then parity. An entry stays null until InitStatusPanel allocates it, and
// later calls rebuild the same block instead of allocating again.
StatusPanelBlock* g_blocks[2][2];

bool ValidPlayer(int p) { return p == 0 || p == 1; }

// Pixel offsets of the panel's layout numbers.
struct Anchor {
  int x, y;
};
// Layout numbers are pixels of a view 448 high, where the single view gives y = 448 - 16 - 432 = 0
// at a scale of 1. In split screen player 0 gets 448 - 16 - 224 - 208 = 0 and player 1 gets half
// the height more, 224. A larger view moves the anchor but does not stretch the layout.
Anchor AnchorOf(int player, int split) {
  const AppView& view = CurrentAppView();
  const int my = static_cast<int>(16.0f * view.scale2dY), h = view.backBufferHeight;
  const int y = split ? h - my - h / 2 - 208 + player * h / 2 : h - my - 432;
  return {HudMarginX(), y};
}

// Corners run top left, top right, bottom left, bottom right. The lower edge is moved left by
// slant, so a slant equal to h gives 45-degree ends.
void Slanted(std::uint8_t* quad, int x, int y, int w, int h, int slant) {
  const std::int32_t xs[4] = {x, x + w, x - slant, x + w - slant};
  const std::int32_t ys[4] = {y, y, y + h, y + h};
  SetHudQuadPacketCorners(quad, xs, ys);
}

void Sprite(std::uint8_t* packet, Anchor a, int x, int y, int w, int h, int u, int v, int tw,
            int th, int texW, int texH, int alpha = 128) {
  PlaceHudSprite(packet, a.x + x, a.y + y, w, h, u, v, tw, th, texW, texH, false);
  SetHudSpriteColour(packet, 128, 128, 128, alpha);
}

// Odd corners are the right-hand ones in Slanted's order, which makes this a left-to-right
// gradient.
void Colour4(std::uint8_t* quad, const int left[4], const int right[4]) {
  for (int c = 0; c < 4; ++c) {
    const int* v = c & 1 ? right : left;
    SetHudQuadPacketColour(quad, c, v[0], v[1], v[2], v[3]);
  }
}

// Null for a negative index or 255; UpdateStatusPanel then keeps the last life, valdo and power-up
// values.
const CharacterRecord* PlayerRecord(int p) {
  const int i = GetPlayerCharacter(p);
  return i < 0 || i == 255 ? nullptr : GetCharacterRecord(i);
}

void LayOutName(StatusPanelBlock& b, const StatusPanelState& s, Anchor a, int split) {
  // Clears the glyphs of an earlier layout, so a shorter name leaves none of them behind.
  std::memset(b.name, 0, sizeof b.name);
  SetTextBox(20, 20, a.x + (split ? 76 : 112), a.y + (split ? 155 : 375), kHudDepth, 80, 20);
  DrawTextToPacket(b.name, kGlyphQuadWithState, kStatusNameGlyphs, 1, GetOfficerName(s.nameId), 0,
                   0, 0);
  for (auto& glyph : b.name) {
    std::uint8_t* quad = glyph + 80;
    // Corners 2 and 3 are the lower ones. Moving them 6 pixels left gives the glyphs the same
    // slant as the name plate.
    for (int c = 2; c < 4; ++c) {
      std::uint8_t* x = quad + 40 + 24 * c;
      WriteLeField(x, static_cast<std::int16_t>(ReadLeI16(x) - 6));
    }
    const std::uint8_t top[4] = {0, 0, 0, 128}, bottom[4] = {32, 0, 64, 128};
    for (int c = 0; c < 4; ++c) std::memcpy(quad + 24 + 24 * c, c < 2 ? top : bottom, 4);
  }
}

void BuildBlock(StatusPanelBlock& b) {
  std::memset(&b, 0, sizeof b);
  // The count leaves out the header's own quadword, while AppendHudBlock is given the full size.
  BuildHudHeader(b.header, kBlockQuadwords - 1);
  for (auto& quad : b.quads) BuildHudGouraudQuadPacket(quad);
  // Texture numbers by sprite index, which DrawStatusPanel relies on: 1 to 3 frame the valdo
  // gauge, 4 to 6 the life gauge, 10 and 11 are the digits and 14 to 17 the power-up icons. Entry
  // 8 is not used, as the portrait takes the face texture word instead.
  const int images[kStatusSprites] = {10, 12, 12, 12, 12, 12, 12, 13, 0,
                                      11, 15, 15, 11, 16, 19, 19, 19, 19};
  for (int i = 0; i < kStatusSprites; ++i) {
    const std::uint64_t word = i == 8 ? GetFaceTextureWord() : GetStationTexture(images[i]);
    BuildHudSprite(b.sprites[i], word, 1, 1);
  }
}

// The limits belong to the lower band: 50 gives 0, 100 gives 1 and 101 gives 2.
int LifeBand(int life) { return life <= 50 ? 0 : (life <= 100 ? 1 : 2); }

}  // namespace

const StatusPanelState& GetStatusPanel(int player) { return g_state[player & 1]; }
StatusPanelBlock* GetStatusPanelBlock(int player, int parity) {
  return g_blocks[player & 1][parity & 1];
}

void InitStatusPanel(int player, int split) {
  if (!ValidPlayer(player)) return;
  StatusPanelState& s = g_state[player];
  s = StatusPanelState{};
  // Maxima of 1 with valdo at 0 keep the gauge from counting as full before a character record has
  // been read.
  s.maxLife = s.maxValdo = 1;
  // Player 1's portrait and name are those of row 0 outside split screen, as the game has it.
  if (player == 0 || split) {
    const int row = GetPlayerActiveUnitTypeRow(player);
    s.weaponType = GetUnitTypeWeapon(row);
    s.nameId = GetUnitTypeNameId(row);
  }
  const char* name = GetOfficerName(s.nameId);
  const int bytes = name ? static_cast<int>(std::strlen(name)) : 0;
  // Two bytes count as one character, 20 pixels wide: a name of 6 bytes gives 3 glyphs and a width
  // of 60.
  s.nameGlyphs = std::min(bytes / 2, kStatusNameGlyphs);
  s.nameWidth = bytes / 2 * 20;
  for (auto& block : g_blocks[player]) {
    if (!block) block = reinterpret_cast<StatusPanelBlock*>(AllocHudBlock(sizeof(StatusPanelBlock)));
    if (!block) continue;
    BuildBlock(*block);
    // The name is laid out once: the panel's place does not change during a battle.
    LayOutName(*block, s, AnchorOf(player, split), split);
  }
}

void UpdateStatusPanel(int player) {
  if (!ValidPlayer(player)) return;
  StatusPanelState& s = g_state[player];
  if (const CharacterRecord* c = PlayerRecord(player)) {
    s.maxLife = std::max<int>(c->lifeMax, 1);
    // Life is held in sixteenths of a point and rounded up, so a raw value of 1 still shows one
    // point; 0 appears only when nothing is left. Valdo below is rounded down, so it reads full
    // only once the last point is complete.
    const int life = std::clamp((c->life + 15) >> 4, 0, s.maxLife);
    // A loss adds twice its points and a heal takes twice its points off, down to 0. The first
    // update rises from life 0, so it leaves no trail. This must run before s.life is overwritten.
    if (life != s.life) s.damageTrail = std::max(s.damageTrail + 2 * (s.life - life), 0);
    s.life = life;
    s.maxValdo = std::max<int>(c->valdoMax, 1);
    s.valdo = std::clamp(c->valdo >> 4, 0, s.maxValdo);
    for (int j = 0; j < 4; ++j) {
      const BuffTimer& t = c->buffs[j];
      // Bar j needs its own status bit as well as a running timer; the duration test also guards
      // the division below.
      if ((c->status & (kPowerUpBits << j)) && t.remaining > 0 && t.duration > 0) {
        const int r = std::min<int>(t.remaining, t.duration);
        s.powerBar[j] = r * 60 / t.duration;
        // The phase moves 4 steps a tick once less than a third remains: with a duration of 900,
        // 300 left still adds 1 and 299 adds 4.
        s.powerPhase[j] += 3 * r < t.duration ? 4 : 1;
      } else {
        s.powerBar[j] = 0;
        s.powerPhase[j] = 0;
      }
    }
  }
  // The trail is stored doubled, so one step a tick shortens it by half a pixel. The step also
  // applies in the tick of the hit: a loss of 30 ends that update at 59.
  if (s.damageTrail > 0) --s.damageTrail;
  s.fullTicks = s.valdo == s.maxValdo ? s.fullTicks + 1 : 0;
  s.arrowCount = std::clamp(GetPlayerArrows(player), 0, 99);
  s.guardOrder = GetPlayerGuardOrders(player);
  ++s.ticks;
}

// The name keeps the place InitStatusPanel gave it, so a change of split or view size needs
// another InitStatusPanel call to move it with the rest.
void DrawStatusPanel(int player, int split) {
  if (!ValidPlayer(player)) return;
  StatusPanelBlock* block = g_blocks[player][HudParity()];
  if (!block) return;
  StatusPanelBlock& b = *block;
  const StatusPanelState& s = g_state[player];
  const Anchor a = AnchorOf(player, split);
  const bool sp = split != 0;

  // Name plate.
  const int plateX = sp ? 52 : 88, plateY = sp ? 153 : 373;
  Slanted(b.quads[0], a.x + plateX, a.y + plateY, s.nameWidth + 40, 24, 6);
  SetHudQuadPacketColours(b.quads[0], 127, 127, 127, 80);
  // Starts where the plate ends, at plateX + nameWidth + 40, and fades out to the right.
  Slanted(b.quads[1], a.x + s.nameWidth + (sp ? 92 : 128), a.y + plateY, 48, 24, 6);
  const int fadeL[4] = {127, 127, 127, 80}, fadeR[4] = {127, 127, 127, 0};
  Colour4(b.quads[1], fadeL, fadeR);

  // Life gauge: one point a pixel; the colour bands count points, not fractions of the
  // maximum, as the game has it.
  const int lifeX = sp ? 63 : 99, lifeY = sp ? 181 : 401, lifeH = sp ? 9 : 11;
  Slanted(b.quads[2], a.x + lifeX, a.y + lifeY, s.maxLife, lifeH, lifeH);
  SetHudQuadPacketColours(b.quads[2], 8, 8, 8, 80);
  // The trail quad starts at the gauge's left end, not at the current life, and the life quad
  // comes after it in the block. With 90 points and a trail of 59 they are 119 and 90 wide, which
  // leaves 29 pixels of trail.
  Slanted(b.quads[3], a.x + lifeX, a.y + lifeY, s.life + s.damageTrail / 2, lifeH, lifeH);
  SetHudQuadPacketColours(b.quads[3], 56, 10, 54, 128);
  Slanted(b.quads[4], a.x + lifeX, a.y + lifeY, s.life, lifeH, lifeH);
  static constexpr int kBands[3][2][4] = {{{86, 4, 16, 128}, {127, 45, 54, 128}},
                                          {{91, 68, 21, 128}, {112, 112, 55, 128}},
                                          {{8, 64, 56, 128}, {9, 90, 70, 128}}};
  Colour4(b.quads[4], kBands[LifeBand(s.life)][0], kBands[LifeBand(s.life)][1]);

  // Valdo gauge.
  const int valdoX = sp ? 50 : 84, valdoY = sp ? 195 : 417;
  Slanted(b.quads[5], a.x + valdoX, a.y + valdoY, s.maxValdo, 5, 5);
  SetHudQuadPacketColours(b.quads[5], 8, 8, 8, 80);
  Slanted(b.quads[6], a.x + valdoX, a.y + valdoY, s.valdo, 5, 5);
  if (s.fullTicks > 0) {
    // A triangle wave from 0 to 6 and back over 12 ticks. At e = 6 the colour is 127, 51, 102; at
    // e = 0 it equals the colour of a gauge that is not full.
    int e = s.fullTicks % 12;
    if (e > 6) e = 12 - e;
    SetHudQuadPacketColours(b.quads[6], 96 + e * 31 / 6, 96 - e * 45 / 6, 32 + e * 70 / 6, 128);
  } else {
    SetHudQuadPacketColours(b.quads[6], 96, 96, 32, 128);
  }

  // Power-up bars and their icons.
  static constexpr int kBarColours[4][3] = {
      {107, 67, 32}, {43, 104, 38}, {40, 93, 108}, {106, 58, 82}};
  for (int j = 0; j < 4; ++j) {
    const int bar = s.powerBar[j];
    // Each further bar sits 6 pixels lower and 6 to the left, in step with the name plate's slant.
    const int x = (sp ? 188 : 224) - 6 * j, y = (sp ? 153 : 373) + 6 * j;
    Slanted(b.quads[7 + j], a.x + x, a.y + y, bar, bar ? 4 : 0, bar ? 4 : 0);
    SetHudQuadPacketColours(b.quads[7 + j], kBarColours[j][0], kBarColours[j][1], kBarColours[j][2],
                            96);
    std::uint8_t* icon = b.sprites[14 + j];
    if (bar == 0) {
      HideHudSprite(icon);
      continue;
    }
    // One pulse takes 48 phase steps: 48 ticks at the normal rate, 12 in the last third.
    int d = s.powerPhase[j] % 48;
    if (d > 24) d = 48 - d;
    // Added to the bar colour these reach 128 in each channel, such as 107 + 21, so an icon swings
    // between its bar's colour and neutral.
    static constexpr int kSpan[4][3] = {{21, 61, 96}, {85, 24, 90}, {88, 35, 20}, {22, 70, 46}};
    Sprite(icon, a, (sp ? 180 : 216) - 6 * j, (sp ? 151 : 371) + 6 * j, 8, 8, 0, 0, 8, 8, 8, 8);
    // Must follow Sprite, which resets the colour to neutral.
    SetHudSpriteColour(icon, kBarColours[j][0] + kSpan[j][0] * d / 24, kBarColours[j][1] + kSpan[j][1] * d / 24,
                       kBarColours[j][2] + kSpan[j][2] * d / 24, 128);
  }

  // Frames of the gauges: the middle pieces stretch with the maxima.
  const int valdoFrameY = sp ? 190 : 412, lifeFrameY = sp ? 176 : 396;
  // The right caps start 4 pixels before the end of the valdo gauge and 10 before that of the life
  // gauge; the left caps end exactly where the gauges begin.
  const int valdoEnd = (sp ? 46 : 80) + s.maxValdo, lifeEnd = (sp ? 53 : 89) + s.maxLife;
  const int lifeV = sp ? 24 : 0;
  Sprite(b.sprites[1], a, sp ? 26 : 60, valdoFrameY, 24, 15, 0, 48, 24, 16, 72, 64);
  Sprite(b.sprites[2], a, valdoX, valdoFrameY, valdoEnd - valdoX, 15, 24, 48, 24, 16, 72, 64);
  Sprite(b.sprites[3], a, valdoEnd, valdoFrameY, 24, 15, 48, 48, 24, 16, 72, 64);
  Sprite(b.sprites[4], a, sp ? 39 : 75, lifeFrameY, 24, 23, 0, lifeV, 24, 24, 72, 64);
  Sprite(b.sprites[5], a, lifeX, lifeFrameY, lifeEnd - lifeX, 23, 24, lifeV, 24, 24, 72, 64);
  Sprite(b.sprites[6], a, lifeEnd, lifeFrameY, 24, 23, 48, lifeV, 24, 24, 72, 64);

  // Emblem, portrait and its frame: single view only.
  if (sp) {
    // Blocks keep their contents between draws, so a sprite that is not wanted has to be hidden
    // explicitly.
    HideHudSprite(b.sprites[0]);
    HideHudSprite(b.sprites[7]);
    HideHudSprite(b.sprites[8]);
  } else {
    Sprite(b.sprites[0], a, 50, 360, 64, 80, 0, 0, 64, 80, 64, 80);
    const int size = s.life > 0 && s.life <= 50 ? 128 : 96;
    // Steps through a 4 by 4 sheet of 48 by 24 cells, two ticks a cell, repeating after 32 ticks.
    const int column = s.ticks / 2 % 4, row = s.ticks / 8 % 4;
    SetHudSpriteWord(b.sprites[7], GetStationTexture(s.life > 0 ? kEmblemImage : kEmblemEmptyImage));
    const AppView& view = CurrentAppView();
    const int bottom = view.backBufferHeight - static_cast<int>(16.0f * view.scale2dY) - 16;
    // Centred on x = 40 with a fixed lower edge, so the larger size grows upwards and to both
    // sides.
    PlaceHudSprite(b.sprites[7], 40 + a.x - size / 2, bottom - size, size, size, 48 * column,
                   24 * row, 48, 24, 192, 96, false);
    SetHudSpriteColour(b.sprites[7], 128, 128, 128, s.life > 100 ? 64 : 128);
    // Binding comes before the word is read, so the sprite gets the word for this player's weapon
    // type.
    BindFaceTexture(s.weaponType);
    SetHudSpriteWord(b.sprites[8], GetFaceTextureWord());
    Sprite(b.sprites[8], a, 24, 336, 64, 80, 0, 0, 64, 80, 64, 80);
  }

  // Arrow count: the tens hidden below 10.
  Sprite(b.sprites[9], a, sp ? 18 : 44, sp ? 171 : 404, 32, 32, 0, 0, 32, 32, 32, 32);
  Sprite(b.sprites[12], a, sp ? 36 : 20, sp ? 148 : 388, 32, 32, 0, 0, 32, 32, 32, 32);
  const int tens = s.arrowCount / 10 % 10, ones = s.arrowCount % 10;
  const int digitY = sp ? 179 : 412;
  if (s.arrowCount < 10)
    HideHudSprite(b.sprites[10]);
  else
    Sprite(b.sprites[10], a, sp ? 24 : 50, digitY, 10, 16, 10 * tens, 0, 10, 16, 104, 16);
  // Digits are cells 10 pixels wide in one strip: 42 takes its tens from u = 40 and its ones from
  // u = 20.
  Sprite(b.sprites[11], a, sp ? 34 : 60, digitY, 10, 16, 10 * ones, 0, 10, 16, 104, 16);

  // Bodyguard order.
  SetHudSpriteWord(b.sprites[13], GetStationTexture(16 + std::clamp(s.guardOrder, 0, 2)));
  Sprite(b.sprites[13], a, sp ? 42 : 26, sp ? 154 : 394, 20, 20, 0, 0, 20, 20, 20, 20);

  // Comes last, once the block holds this draw's values.
  AppendHudBlock(block->header, kBlockQuadwords);
}
