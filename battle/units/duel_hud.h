// The duel display: life and valdo gauges, faces, names and status icons of the two duellists
// (side 0, the player, on the left; side 1, the opponent, on the right), the timer and the
// start, draw and win banners. The state moves once a tick; drawing lays the current parity's
// blocks out and appends them by reference (no device calls). Main thread only.
#pragma once
#include <cstdint>

inline constexpr int kDuelBannerStart = 0;
inline constexpr int kDuelBannerDraw = 1;
inline constexpr int kDuelBannerWin = 2;
inline constexpr int kDuelBannerNone = 3;
inline constexpr int kDuelStartBannerTicks = 81;
inline constexpr int kDuelEndBannerTicks = 126;
inline constexpr int kDuelGaugeFull = 200;

struct DuelHudSide {
  int modelId, nameId;
  int life;   // shown, 0..200
  int trail;  // the damage trail
  int valdo;  // shown, 0..200
  int fullTicks;
  int tick;
};

struct DuelHudState {
  int timer;       // seconds, at most 99
  int percentage;  // 0..100: the gauges grow with it in the intro
  int banner;      // kDuelBanner...
  int countdown;
  DuelHudSide sides[2];
};

// Everything zero, no banner (battle start, tests).
void ResetDuelHud();
// The scene's start: timer 0, percentage 100, no banner.
void ResetDuelHudDisplay();
const DuelHudState& GetDuelHudState();
void SetDuelHudPercentage(int percentage);
// A banner with its full countdown (81 for the start banner, 126 for the end banners).
void ShowDuelBanner(int state);

void InitDuelHud();
void UpdateDuelHud();
void DrawDuelHud();
// One tick of a side's gauges from the duellist's life and valdo.
void UpdateDuelSideGauges(DuelHudSide* side, int life, int valdo);

// --- layout (back-buffer pixels; W the back-buffer width)
struct DuelBar {
  int x, length;  // drawn from x toward +x
};
// The trail and life bars of a side: the left grows leftward from its anchor + 200, the right
// rightward from its anchor - 200.
DuelBar GetDuelTrailBar(int side, const DuelHudSide& s, int percentage, int W);
DuelBar GetDuelLifeBar(int side, const DuelHudSide& s, int percentage, int W);
DuelBar GetDuelValdoBar(int side, const DuelHudSide& s, int percentage, int W);
// The two RGBAQ words (R in the low byte) of the life bar's gradient.
void GetDuelLifeColours(int life, std::uint32_t out[2]);
// The valdo bar's colour, pulsing while the gauge is full.
std::uint32_t GetDuelValdoColour(const DuelHudSide& s);

struct DuelStatusIcon {
  int image;  // skin image 13 with life, 14 without
  int x, y, size, alpha;
  int u, v;  // the cell of the 4 x 4 sheet of 48 x 24 cells
};
DuelStatusIcon GetDuelStatusIcon(int side, const DuelHudSide& s, int W);

// The u of the tens and units digit cells (24 wide) of the timer's digit strip.
void GetDuelTimerDigitCells(int value, int* tensU, int* unitsU);

// Design-screen (640 x 448) rectangles of the banner and the wipe bar.
struct DuelBannerRect {
  bool visible;
  int x, y, width, height;
  int sourceRows;  // texture rows shown of the 64-pixel row
  int alpha;
};
DuelBannerRect GetDuelBannerRect(int state, int countdown);
struct DuelWipeBar {
  int width, alpha;  // 0 and 0: hidden
};
DuelWipeBar GetDuelWipeBar(int state, int countdown);

// --- the packet blocks (per side and parity, and the centre's per parity), in the game space
inline constexpr int kDuelNameGlyphs = 4;
// In drawing order: the valdo gauge (frame and bar, then its start cap, body and end cap), the
// life gauge (frame, trail and bar, then its caps), the status icon, the face, the name plate
// and the name. The gauges' quads are textured quads of skin image 9.
struct DuelSideBlock {
  std::uint8_t header[16];
  std::uint8_t valdoQuads[2][208];
  std::uint8_t valdoEnds[3][144];
  std::uint8_t lifeQuads[3][208];
  std::uint8_t lifeEnds[3][144];
  std::uint8_t icon[144];
  std::uint8_t face[144];
  std::uint8_t plate[3 * 208];
  std::uint8_t name[kDuelNameGlyphs][208];
};
static_assert(sizeof(DuelSideBlock) == 3664);
struct DuelCentreBlock {
  std::uint8_t header[16];
  std::uint8_t sprites[4][144];  // timer frame, two digits, banner
  std::uint8_t wipe[3 * 208];
};
static_assert(sizeof(DuelCentreBlock) == 1216);
inline constexpr int kDuelGaugeImage = 9;
DuelSideBlock* GetDuelSideBlock(int side, int parity);
DuelCentreBlock* GetDuelCentreBlock(int parity);
// Tests: a side's gauge values as they stand.
void SetDuelHudSideForTests(int side, const DuelHudSide& values);

// The name text drawn of a name with `glyphs` glyphs: never more than the block's four quads.
int ClampDuelNameGlyphs(int glyphs);
