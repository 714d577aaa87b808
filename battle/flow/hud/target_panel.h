// Two pixel-anchored pieces per player: the target officer panel in the top-left corner (the
// enemy officer the player fights: portrait, name, life gauge with a draining damage trail, the
// army corps and its morale in pips) and the army balance gauge in the top-right corner (the
// two sides' share of the battle, the player's own side blue).
#pragma once
#include <cstdint>

struct CharacterBrain;
struct UnitRecord;

inline constexpr int kTargetQuads = 9;
inline constexpr int kTargetSprites = 14;
inline constexpr int kTargetCorpsGlyphs = 6;
inline constexpr int kTargetNameGlyphs = 5;

struct TargetPanelState {
  bool visible;
  bool defeated;
  int maxLife;
  int life;
  int damageTrail;  // pixels
  int weaponType;
  CharacterBrain* lastBrain;
  UnitRecord* lastUnit;
  int moraleLevel;  // 0..8
  int nameId;
  int corpsNameId;
  int ticks;
};

// Quads 0..2 the corps plate, 3..5 the name plate, 6..8 the life gauge (background, trail,
// life); sprites 0 frame, 1..3 life frame, 4 emblem, 5 portrait, 6..13 morale pips; the glyphs
// are quads with their state packets.
struct TargetPanelBlock {
  std::uint8_t header[16];
  std::uint8_t quads[kTargetQuads][208];
  std::uint8_t sprites[kTargetSprites][144];
  std::uint8_t corps[kTargetCorpsGlyphs][208];
  std::uint8_t name[kTargetNameGlyphs][208];
};
static_assert(sizeof(TargetPanelBlock) == 387 * 16);

struct BalanceGaugeState {
  int side;
  int percentage;
};
// Header, the two halves of the bar, then the frame's three sprites.
struct BalanceGaugeBlock {
  std::uint8_t header[16];
  std::uint8_t quads[2][208];
  std::uint8_t sprites[3][144];
};
static_assert(sizeof(BalanceGaugeBlock) == 54 * 16);

// The corps label's cells: the corps name's cached glyphs, its two kanji, then the fallback
// glyph; cut at six cells.
void ComposeCorpsLabel(int corpsNameId, int out[kTargetCorpsGlyphs]);

void InitTargetPanel(int player, int split);
void UpdateTargetPanel(int player);
void DrawTargetPanel(int player, int split);
const TargetPanelState& GetTargetPanel(int player);
TargetPanelBlock* GetTargetPanelBlock(int player, int parity);

void InitBalanceGauge(int player, int split);
void UpdateBalanceGauge(int player);
void DrawBalanceGauge(int player);
const BalanceGaugeState& GetBalanceGauge(int player);
BalanceGaugeBlock* GetBalanceGaugeBlock(int player, int parity);
