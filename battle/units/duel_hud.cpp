// The duel display's state and layout.
#include "battle/units/duel_hud.h"

#include <algorithm>
#include <cstring>

#include "battle/state/name_tables.h"
#include "battle/state/unit_types.h"
#include "battle/units/duel.h"
#include "core/app_view.h"
#include "core/random_numbers.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/text_renderer.h"
#include "ui/kit/ui_kit.h"
#include "ui/kit/ui_texture_sets.h"

namespace {

// Turns the duel core's life, valdo and time into a mirrored pair of gauges with a timer and
// banner between them. UpdateDuelHud samples the core and advances the counters once per call, and
// DrawDuelHud lays out packets from that state without changing it. The functions between them
// work out positions and colours from their arguments alone. InitDuelHud has to run before
// anything is drawn, since it allocates the packet blocks and fills in the parts that stay fixed.
DuelHudState g_hud;
// Indexed by side, then by parity. A null entry means its allocation has not happened or failed,
// and DrawDuelHud skips it.
DuelSideBlock* g_sideBlocks[2][2];
DuelCentreBlock* g_centreBlocks[2];

constexpr int kLifeAnchor = 224;
constexpr int kValdoAnchor = 239;
constexpr int kGaugeLength = 200;
constexpr int kStatusIconOffset = 272;
constexpr int kStatusIconBottom = 104;
constexpr int kNameGlyphs = 4;

// Mirrors an offset about the screen's centre. At W = 640 the life offset of 224 gives 96 on the
// left and 544 on the right.
int Anchor(int side, int offset, int W) { return side == 0 ? W / 2 - offset : W / 2 + offset; }

// The left side's bars end at the anchor + 200 and grow leftward; the right side's start at the
// anchor - 200 and grow rightward.
DuelBar Bar(int side, int anchor, int length) {
  // With the left anchor at 96, a length of 150 gives x = 146 and an end at 296. On the right the
  // bar starts at 344 whatever its length, so both gauges drain toward the centre.
  return side == 0 ? DuelBar{anchor + kGaugeLength - length, length}
                   : DuelBar{anchor - kGaugeLength, length};
}

// Red is in the lowest byte and alpha in the highest, so Rgba(96, 96, 32, 0x80) is 0x80206060. The
// colour words written as literals here use the same layout.
constexpr std::uint32_t Rgba(int r, int g, int b, int a) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b) << 16 | static_cast<std::uint32_t>(a) << 24;
}

int BannerLength(int state) {
  return state == kDuelBannerStart ? kDuelStartBannerTicks : kDuelEndBannerTicks;
}

}  // namespace

void ResetDuelHud() {
  g_hud = DuelHudState{};
  // Set by name, so that an idle banner does not depend on which state has the value 0.
  g_hud.banner = kDuelBannerNone;
}

// Leaves the sides alone: their life, trail and animation counters carry on, and only ResetDuelHud
// clears them.
void ResetDuelHudDisplay() {
  g_hud.timer = 0;
  g_hud.percentage = 100;
  g_hud.banner = kDuelBannerNone;
  g_hud.countdown = 0;
}

const DuelHudState& GetDuelHudState() { return g_hud; }
void SetDuelHudPercentage(int percentage) { g_hud.percentage = std::clamp(percentage, 0, 100); }

void ShowDuelBanner(int state) {
  g_hud.banner = state;
  // The countdown starts at the full length, and the layout derives the elapsed ticks from it.
  // Showing a banner again therefore restarts its animation.
  g_hud.countdown = BannerLength(state);
}

// The trail is kept in half points and loses one per call, so the drawn trail shrinks by a point
// every two ticks. A drop from 200 to 170 adds 60, which is drawn as 30 beyond the new life and so
// still ends at 200. Regained life takes the trail back by the same rule, down to 0.
void UpdateDuelSideGauges(DuelHudSide* s, int life, int valdo) {
  const int shown = std::clamp(life, 0, kDuelGaugeFull);
  if (s->trail > 0) --s->trail;
  // Needs the previous life, so it must come before the assignment below. The decay comes earlier
  // so that a new hit shows at its full length.
  if (shown != s->life) s->trail = std::max(0, s->trail + 2 * (s->life - shown));
  s->life = shown;
  s->valdo = std::clamp(valdo, 0, kDuelGaugeFull);
  // Counts the ticks since the gauge filled and falls back to 0 as soon as it is not full; the
  // colour pulse runs on it.
  s->fullTicks = s->valdo == kDuelGaugeFull ? s->fullTicks + 1 : 0;
  ++s->tick;
}

void UpdateDuelHud() {
  if (g_hud.countdown > 0) --g_hud.countdown;
  // The timer has two digits, so longer times show as 99.
  g_hud.timer = std::min(GetDuelTimeSeconds(), 99);
  const int rows[2] = {GetDuelPlayerUnitType(), GetDuelOpponentUnitType()};
  for (int k = 0; k < 2; ++k) {
    g_hud.sides[k].modelId = GetUnitTypeModelId(rows[k]);
    g_hud.sides[k].nameId = GetUnitTypeNameId(rows[k]);
  }
  UpdateDuelSideGauges(&g_hud.sides[0], GetDuelPlayerLife(), GetDuelPlayerValdo());
  UpdateDuelSideGauges(&g_hud.sides[1], GetDuelOpponentLife(), GetDuelOpponentValdo());
}

DuelBar GetDuelTrailBar(int side, const DuelHudSide& s, int percentage, int W) {
  // Life points are pixels at 100 percent. Life 170 with a trail of 60 gives 200, and 100 at 50
  // percent.
  return Bar(side, Anchor(side, kLifeAnchor, W), (s.trail / 2 + s.life) * percentage / 100);
}
DuelBar GetDuelLifeBar(int side, const DuelHudSide& s, int percentage, int W) {
  return Bar(side, Anchor(side, kLifeAnchor, W), s.life * percentage / 100);
}
DuelBar GetDuelValdoBar(int side, const DuelHudSide& s, int percentage, int W) {
  return Bar(side, Anchor(side, kValdoAnchor, W), s.valdo * percentage / 100);
}

// The first colour is for the moving tip and the second for the fixed end. The limits belong to
// the lower band: 50 is still reddish, 51 to 100 yellowish, and 101 and above greenish.
void GetDuelLifeColours(int life, std::uint32_t out[2]) {
  if (life <= 50) {
    out[0] = 0x80362D7F;
    out[1] = 0x80100456;
  } else if (life <= 100) {
    out[0] = 0x80377070;
    out[1] = 0x8015445B;
  } else {
    out[0] = 0x80465A09;
    out[1] = 0x80384008;
  }
}

std::uint32_t GetDuelValdoColour(const DuelHudSide& s) {
  if (s.valdo < kDuelGaugeFull) return Rgba(96, 96, 32, 0x80);
  // Folds a 12-tick cycle into a rise from 0 to 6 and back. At fullTicks 9, t is 3 and the colour
  // is 111, 74, 67; the peak at t = 6 is 127, 51, 102.
  int t = s.fullTicks % 12;
  if (t > 6) t = 12 - t;
  return Rgba(96 + 31 * t / 6, 96 - 45 * t / 6, 32 + 70 * t / 6, 0x80);
}

DuelStatusIcon GetDuelStatusIcon(int side, const DuelHudSide& s, int W) {
  DuelStatusIcon icon{};
  icon.image = s.life > 0 ? 13 : 14;
  icon.size = s.life <= 50 ? 128 : 96;
  icon.alpha = s.life > 100 ? 64 : 128;
  icon.x = Anchor(side, kStatusIconOffset, W) - icon.size / 2;
  // The bottom edge stays at 104 and the icon grows upward, so at size 128 its top is at -24,
  // above the screen's edge.
  icon.y = kStatusIconBottom - icon.size;
  // The column changes every 2 ticks and the row every 8, running through 16 cells in 32 ticks.
  // Tick 10 gives u = 48 and v = 24.
  icon.u = (s.tick / 2 % 4) * 48;
  icon.v = (s.tick / 8 % 4) * 24;
  return icon;
}

// Gives texture columns, not digits. For 37 the tens cell starts at 72 and the units cell at 168.
void GetDuelTimerDigitCells(int value, int* tensU, int* unitsU) {
  value = std::clamp(value, 0, 99);
  *tensU = value / 10 * 24;
  *unitsU = value % 10 * 24;
}

DuelBannerRect GetDuelBannerRect(int state, int countdown) {
  DuelBannerRect r{};
  if (state == kDuelBannerNone) return r;
  const int L = BannerLength(state);
  // Ticks since the banner was shown. The first 4 draw nothing, and neither does a countdown that
  // has reached 0.
  const int g = L - countdown;
  if (g < 4 || g > L - 1) return r;
  r.visible = true;
  r.alpha = 128;
  // The last 8 ticks enlarge the banner about (320, 240) while it fades out. At countdown 8 the
  // size is still 312 by 96 with its top at 192, the same rectangle as the fully opened banner, so
  // the change has no jump.
  if (countdown <= 8) {
    const int t = 8 - countdown;
    r.width = LerpInt(312, 468, t, 8);
    r.height = LerpInt(96, 144, t, 8);
    r.sourceRows = 64;
    r.alpha = LerpInt(128, 0, t, 8);
    r.x = 320 - r.width / 2;
    r.y = 240 - r.height / 2;
    return r;
  }
  // Opens upward from its bottom edge.
  r.width = 312;
  // Height and source rows grow together, 96 pixels to 64 rows, so the picture is uncovered at a
  // constant scale instead of being stretched open.
  r.height = LerpInt(0, 96, g - 4, 24);
  r.sourceRows = LerpInt(0, 64, g - 4, 24);
  r.x = 320 - 156;
  r.y = 288 - r.height;
  return r;
}

// The bar widens to 640 over the first 8 ticks, then fades at full width over the next 24. Its
// fade overlaps the banner's opening, which starts at tick 4.
DuelWipeBar GetDuelWipeBar(int state, int countdown) {
  if (state == kDuelBannerNone) return {0, 0};
  const int g = BannerLength(state) - countdown;
  if (g < 0 || g >= 32) return {0, 0};
  if (g < 8) return {LerpInt(0, 640, g, 8), 128};
  return {640, LerpInt(128, 0, g - 8, 24)};
}

// Centring uses this count, so it must not exceed the four glyphs that a block can hold.
int ClampDuelNameGlyphs(int glyphs) { return std::clamp(glyphs, 0, kNameGlyphs); }

// --- packets

namespace {

// Block sizes in units of 16 bytes. The assertion below keeps the division exact when a block's
// fields change.
constexpr std::uint32_t kSideQuadwords = sizeof(DuelSideBlock) / 16;
constexpr std::uint32_t kCentreQuadwords = sizeof(DuelCentreBlock) / 16;
static_assert(sizeof(DuelSideBlock) % 16 == 0 && sizeof(DuelCentreBlock) % 16 == 0);

enum { kValdoFrame, kValdoBar };
// Indices into the block's quads. The trail is as long as the life bar or longer and shares its
// fixed end, so it comes earlier in the packet and only the part beyond the current life shows.
enum { kLifeFrame, kTrail, kLifeBar };
enum { kTimerFrame, kTens, kUnits, kBanner };
constexpr std::uint32_t kFrameColour = 0x50080808, kValdoBarColour = 0x80206060,
                        kTrailColour = 0x80360A38;

int Width() { return CurrentAppView().backBufferWidth; }

// A quad `length` long from x, its bottom edge shifted by the slant toward the screen's edge.
void Slanted(std::uint8_t* quad, int side, int x, int y, int length, int height, int slant) {
  // Corners run top left, top right, bottom left, bottom right. A left bar from 96 with length 200
  // and slant 11 has its bottom edge from 85 to 285; on the right the shift has the opposite sign.
  const int s = side == 0 ? slant : -slant;
  const std::int32_t xs[4] = {x, x + length, x - s, x + length - s};
  const std::int32_t ys[4] = {y, y, y + height, y + height};
  SetHudQuadPacketCorners(quad, xs, ys);
}

void Colour(std::uint8_t* quad, int corner, std::uint32_t rgba) {
  SetHudQuadPacketColour(quad, corner, rgba & 0xFF, rgba >> 8 & 0xFF, rgba >> 16 & 0xFF,
                         rgba >> 24);
}
void Colours(std::uint8_t* quad, std::uint32_t rgba) {
  for (int c = 0; c < 4; ++c) Colour(quad, c, rgba);
}

void Sprite(std::uint8_t* packet, int x, int y, int w, int h, int u, int v, int tw, int th,
            int texW, int texH, int alpha, bool scaled = false) {
  PlaceHudSprite(packet, x, y, w, h, u, v, tw, th, texW, texH, scaled);
  SetHudSpriteColour(packet, 128, 128, 128, alpha);
}

// The three end sprites of a gauge frame: start cap, body, end cap (cells of skin image 12).
void GaugeEnds(std::uint8_t* sprites, int side, int anchor, int y, int cellH, int v,
               int alpha) {
  // The 200 here and below is the gauge length again and has to change together with kGaugeLength.
  const int from = side == 0 ? anchor : anchor - 200;
  const int h = cellH - 1;
  Sprite(sprites, from - 24, y, 24, h, 0, v, 24, cellH, 72, 64, alpha);
  // Each sprite packet takes 144 bytes, and the pointer steps through the block's array by that
  // amount. The body stretches a cell 24 wide over 200 pixels, with the caps lying outside that
  // span: 72 to 96 and 296 to 320 for a left life gauge at W = 640.
  Sprite(sprites + 144, from, y, 200, h, 24, v, 24, cellH, 72, 64, alpha);
  Sprite(sprites + 288, from + 200, y, 24, h, 48, v, 24, cellH, 72, 64, alpha);
}

// Fills in what does not depend on the frame: packet structure, textures and starting colours.
// Positions, and the life bar's colours, come from the layout functions, so a block is not ready
// to draw after this alone.
void BuildSide(DuelSideBlock& b) {
  std::memset(&b, 0, sizeof b);
  // The header gets one quadword less than the block's size, while AppendHudBlock is later given
  // the whole count.
  BuildHudHeader(b.header, kSideQuadwords - 1);
  const std::uint64_t gauge = GetStationTexture(kDuelGaugeImage);
  for (auto& q : b.valdoQuads) BuildHudQuadPacket(q, gauge);
  Colours(b.valdoQuads[kValdoFrame], kFrameColour);
  Colours(b.valdoQuads[kValdoBar], kValdoBarColour);
  for (auto& s : b.valdoEnds) BuildHudSprite(s, GetStationTexture(12), 1, 1);
  for (auto& q : b.lifeQuads) BuildHudQuadPacket(q, gauge);
  Colours(b.lifeQuads[kLifeFrame], kFrameColour);
  Colours(b.lifeQuads[kTrail], kTrailColour);
  for (auto& s : b.lifeEnds) BuildHudSprite(s, GetStationTexture(12), 1, 1);
  BuildHudSprite(b.icon, GetStationTexture(13), 1, 1);
  BuildHudSprite(b.face, GetFaceTextureWord(), 1, 1);
  BuildArrowBar(b.plate, 1);
}

void BuildCentre(DuelCentreBlock& b) {
  std::memset(&b, 0, sizeof b);
  BuildHudHeader(b.header, kCentreQuadwords - 1);
  BuildHudSprite(b.sprites[kTimerFrame], GetStationTexture(65), 1, 1);
  // Both digits use the same strip of numerals and differ only in the column chosen at layout.
  BuildHudSprite(b.sprites[kTens], GetStationTexture(66), 1, 1);
  BuildHudSprite(b.sprites[kUnits], GetStationTexture(66), 1, 1);
  BuildHudSprite(b.sprites[kBanner], GetStationTexture(67), 1, 1);
  BuildCursorBar(b.wipe);
}

void LayoutDuelName(DuelSideBlock& b, int side, const DuelHudSide& s, int W) {
  // The block is reused, so without this a shorter name would keep the last glyphs of a longer
  // one.
  std::memset(b.name, 0, sizeof b.name);
  const int glyphs = ClampDuelNameGlyphs(GetNameGlyphCount(s.nameId));
  // This is the middle of the 80-pixel plate placed below: at W = 640 the plate runs from 96 to
  // 176 and the centre is 136. Glyphs are 20 wide, so three of them start at 106.
  const int centre = side == 0 ? W / 2 - 184 : W / 2 + 184;
  SetTextBox(20, 20, centre - glyphs * 10, 59, kHudDepth, 80, 20);
  // At most the block's four glyphs are written, padding included.
  DrawTextToPacket(b.name, kGlyphQuadWithState, kDuelNameGlyphs, 1, GetOfficerName(s.nameId), 0,
                   0, 0);
  const std::uint8_t top[4] = {0, 0, 0, 0x80};
  const std::uint8_t bottom[4] = {static_cast<std::uint8_t>(side == 0 ? 0x20 : 0x40), 0,
                                  static_cast<std::uint8_t>(side == 0 ? 0x40 : 0x20), 0x80};
  for (auto& glyph : b.name) {
    std::uint8_t* quad = glyph + 80;
    // Has to follow the text drawing, since it overwrites corner colours in the finished packets.
    // The quad starts 80 bytes into each glyph and its corner colours are 24 bytes apart. The top
    // corners are black and the bottom ones tinted, with red and blue exchanged between the sides.
    for (int c = 0; c < 4; ++c) std::memcpy(quad + 24 + 24 * c, c < 2 ? top : bottom, 4);
  }
  const int x = side == 0 ? W / 2 - 224 : W / 2 + 144;
  SetThreeSliceTabRect(b.plate, 1, x, 56, kHudDepth, 80, side == 0 ? 24 : 40,
                       side == 0 ? 40 : 24, 128, 0);
}

void LayoutDuelLifeBar(DuelSideBlock& b, int side, const DuelHudSide& s, int pct, int W) {
  const int a = Anchor(side, kLifeAnchor, W);
  const int from = side == 0 ? a : a - kGaugeLength;
  // Positions are set again every frame because they depend on the back buffer's width.
  Slanted(b.lifeQuads[kLifeFrame], side, from, 31, kGaugeLength, 11, 11);
  Colours(b.lifeQuads[kLifeFrame], kFrameColour);
  const DuelBar trail = GetDuelTrailBar(side, s, pct, W);
  Slanted(b.lifeQuads[kTrail], side, trail.x, 31, trail.length, 11, 11);
  Colours(b.lifeQuads[kTrail], kTrailColour);
  const DuelBar life = GetDuelLifeBar(side, s, pct, W);
  Slanted(b.lifeQuads[kLifeBar], side, life.x, 31, life.length, 11, 11);
  std::uint32_t colours[2];
  GetDuelLifeColours(s.life, colours);
  // The bright word at the growing tip, the dark one at the fixed end.
  for (int c = 0; c < 4; ++c) {
    // Odd corners are the right-hand ones in the order used by Slanted. The tip is the left end of
    // a left bar and the right end of a right bar.
    const bool right = c & 1;
    const bool tip = side == 0 ? !right : right;
    Colour(b.lifeQuads[kLifeBar], c, tip ? colours[0] : colours[1]);
  }
  GaugeEnds(b.lifeEnds[0], side, from, 26, 24, 0, 128);
}

void LayoutDuelValdoBar(DuelSideBlock& b, int side, const DuelHudSide& s, int pct, int W) {
  const int a = Anchor(side, kValdoAnchor, W);
  const int from = side == 0 ? a : a - kGaugeLength;
  // Only the player's own valdo is seen: the right side's pieces have alpha 0.
  const std::uint32_t hide = side == 0 ? 0xFFFFFFFFu : 0x00FFFFFFu;
  Slanted(b.valdoQuads[kValdoFrame], side, from, 47, kGaugeLength, 5, 5);
  Colours(b.valdoQuads[kValdoFrame], kFrameColour & hide);
  const DuelBar bar = GetDuelValdoBar(side, s, pct, W);
  Slanted(b.valdoQuads[kValdoBar], side, bar.x, 47, bar.length, 5, 5);
  Colours(b.valdoQuads[kValdoBar], GetDuelValdoColour(s) & hide);
  GaugeEnds(b.valdoEnds[0], side, from, 42, 16, 48, side == 0 ? 128 : 0);
}

void LayoutDuelStatusIcon(DuelSideBlock& b, int side, const DuelHudSide& s, int W) {
  const DuelStatusIcon icon = GetDuelStatusIcon(side, s, W);
  // The image changes when life reaches 0, so the texture word is written each frame as well as
  // the cell.
  SetHudSpriteWord(b.icon, GetStationTexture(icon.image));
  Sprite(b.icon, icon.x, icon.y, icon.size, icon.size, icon.u, icon.v, 48, 24, 192, 96, icon.alpha);
}

void LayoutDuelTimer(DuelCentreBlock& b, int W) {
  Sprite(b.sprites[kTimerFrame], (W - 64) / 2, 28, 64, 48, 0, 0, 64, 48, 64, 48, 128);
  int tens = 0, units = 0;
  GetDuelTimerDigitCells(g_hud.timer, &tens, &units);
  // The digits are 24 wide but only 18 apart, so their cells overlap by 6. At W = 640 they cover
  // 299 to 341, centred on 320.
  Sprite(b.sprites[kTens], W / 2 - 21, 33, 24, 32, tens, 0, 24, 32, 240, 32, 128);
  Sprite(b.sprites[kUnits], W / 2 - 3, 33, 24, 32, units, 0, 24, 32, 240, 32, 128);
}

void LayoutDuelBanner(DuelCentreBlock& b) {
  const DuelBannerRect r = GetDuelBannerRect(g_hud.banner, g_hud.countdown);
  if (r.visible && r.height > 0 && r.width > 0) {
    // The banner state selects a 64-row strip of the 192-row sheet, so the state values must match
    // the order of the pictures. At least one source row is asked for, even in the thinnest
    // opening step.
    Sprite(b.sprites[kBanner], r.x, r.y, r.width, r.height, 0, g_hud.banner * 64, 208,
           std::max(r.sourceRows, 1), 208, 192, r.alpha, true);
  } else {
    // The sprite would otherwise keep the rectangle of an earlier frame. This also covers the
    // first opening tick, when the height is still 0.
    HideHudSprite(b.sprites[kBanner]);
  }
  const DuelWipeBar w = GetDuelWipeBar(g_hud.banner, g_hud.countdown);
  // Centred on 320 at every width and placed at y = 288, the line from which the banner opens
  // upward.
  BuildThreeSliceBarColored(b.wipe, 320 - w.width / 2, 288, kHudDepth, w.width, 48, 48, 128, 128,
                            128, static_cast<std::uint8_t>(w.alpha));
}

}  // namespace

DuelSideBlock* GetDuelSideBlock(int side, int parity) { return g_sideBlocks[side & 1][parity & 1]; }
DuelCentreBlock* GetDuelCentreBlock(int parity) { return g_centreBlocks[parity & 1]; }
void SetDuelHudSideForTests(int side, const DuelHudSide& values) { g_hud.sides[side & 1] = values; }

// May be called again: blocks already allocated are kept and only rebuilt.
void InitDuelHud() {
  for (int side = 0; side < 2; ++side) {
    for (auto& block : g_sideBlocks[side]) {
      if (!block) block = reinterpret_cast<DuelSideBlock*>(AllocHudBlock(sizeof(DuelSideBlock)));
      if (block) BuildSide(*block);
    }
  }
  for (auto& block : g_centreBlocks) {
    if (!block) block = reinterpret_cast<DuelCentreBlock*>(AllocHudBlock(sizeof(DuelCentreBlock)));
    if (block) BuildCentre(*block);
  }
}

// Writes only to the blocks of the current parity and leaves the other set untouched. The width is
// read once, so both sides and the timer agree within a frame.
void DrawDuelHud() {
  const int parity = HudParity();
  const int W = Width();
  for (int side = 0; side < 2; ++side) {
    DuelSideBlock* block = g_sideBlocks[side][parity];
    if (!block) continue;
    const DuelHudSide& s = g_hud.sides[side];
    LayoutDuelName(*block, side, s, W);
    LayoutDuelLifeBar(*block, side, s, g_hud.percentage, W);
    LayoutDuelValdoBar(*block, side, s, g_hud.percentage, W);
    LayoutDuelStatusIcon(*block, side, s, W);
    // The face's upload goes first, then the block that draws it.
    BindFaceTexture(s.modelId);
    // Read after the bind, and separately for each side, so that the sprite refers to the face
    // just bound.
    SetHudSpriteWord(block->face, GetFaceTextureWord());
    Sprite(block->face, side == 0 ? W / 2 - 304 : W / 2 + 240, 8, 64, 80, 0, 0, 64, 80, 64, 80,
           128);
    // Comes last for the side, once every part of the block has been laid out.
    AppendHudBlock(block->header, kSideQuadwords);
  }
  DuelCentreBlock* centre = g_centreBlocks[parity];
  if (!centre) return;
  LayoutDuelTimer(*centre, W);
  LayoutDuelBanner(*centre);
  AppendHudBlock(centre->header, kCentreQuadwords);
}
