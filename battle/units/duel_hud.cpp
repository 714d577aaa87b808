// The duel display's state and layout.
#include "battle/units/duel_hud.h"

#include <algorithm>

#include "battle/units/duel.h"
#include "battle/units/unit_types.h"
#include "core/random_numbers.h"

namespace {

DuelHudState g_hud;

constexpr int kLifeAnchor = 224;
constexpr int kValdoAnchor = 239;
constexpr int kGaugeLength = 200;
constexpr int kStatusIconOffset = 272;
constexpr int kStatusIconBottom = 104;
constexpr int kNameGlyphs = 4;

int Anchor(int side, int offset, int W) { return side == 0 ? W / 2 - offset : W / 2 + offset; }

// The left side's bars end at the anchor + 200 and grow leftward; the right side's start at the
// anchor - 200 and grow rightward.
DuelBar Bar(int side, int anchor, int length) {
  return side == 0 ? DuelBar{anchor + kGaugeLength - length, length}
                   : DuelBar{anchor - kGaugeLength, length};
}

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
  g_hud.banner = kDuelBannerNone;
}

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
  g_hud.countdown = BannerLength(state);
}

void UpdateDuelSideGauges(DuelHudSide* s, int life, int valdo) {
  const int shown = std::clamp(life, 0, kDuelGaugeFull);
  if (s->trail > 0) --s->trail;
  if (shown != s->life) s->trail = std::max(0, s->trail + 2 * (s->life - shown));
  s->life = shown;
  s->valdo = std::clamp(valdo, 0, kDuelGaugeFull);
  s->fullTicks = s->valdo == kDuelGaugeFull ? s->fullTicks + 1 : 0;
  ++s->tick;
}

void UpdateDuelHud() {
  if (g_hud.countdown > 0) --g_hud.countdown;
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
  return Bar(side, Anchor(side, kLifeAnchor, W), (s.trail / 2 + s.life) * percentage / 100);
}
DuelBar GetDuelLifeBar(int side, const DuelHudSide& s, int percentage, int W) {
  return Bar(side, Anchor(side, kLifeAnchor, W), s.life * percentage / 100);
}
DuelBar GetDuelValdoBar(int side, const DuelHudSide& s, int percentage, int W) {
  return Bar(side, Anchor(side, kValdoAnchor, W), s.valdo * percentage / 100);
}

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
  icon.y = kStatusIconBottom - icon.size;
  icon.u = (s.tick / 2 % 4) * 48;
  icon.v = (s.tick / 8 % 4) * 24;
  return icon;
}

void GetDuelTimerDigitCells(int value, int* tensU, int* unitsU) {
  value = std::clamp(value, 0, 99);
  *tensU = value / 10 * 24;
  *unitsU = value % 10 * 24;
}

DuelBannerRect GetDuelBannerRect(int state, int countdown) {
  DuelBannerRect r{};
  if (state == kDuelBannerNone) return r;
  const int L = BannerLength(state);
  const int g = L - countdown;
  if (g < 4 || g > L - 1) return r;
  r.visible = true;
  r.alpha = 128;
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
  r.height = LerpInt(0, 96, g - 4, 24);
  r.sourceRows = LerpInt(0, 64, g - 4, 24);
  r.x = 320 - 156;
  r.y = 288 - r.height;
  return r;
}

DuelWipeBar GetDuelWipeBar(int state, int countdown) {
  if (state == kDuelBannerNone) return {0, 0};
  const int g = BannerLength(state) - countdown;
  if (g < 0 || g >= 32) return {0, 0};
  if (g < 8) return {LerpInt(0, 640, g, 8), 128};
  return {640, LerpInt(128, 0, g - 8, 24)};
}

int ClampDuelNameGlyphs(int glyphs) { return std::clamp(glyphs, 0, kNameGlyphs); }
