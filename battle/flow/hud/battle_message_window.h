// The battle's one-line message window: a translucent band across the screen for situation
// texts, or a framed speech box with the speaker's face for dialogue lines. One message at a
// time; a new one restarts the window, which closes itself on its own timing (a dialogue
// stays open while its voice plays). Stepped by the HUD's tick, drawn by the HUD's draw.
//
// The glyph and frame packets lie in the game address space (taken once, at the first battle),
// one copy per frame parity. Main thread only.
#pragma once
#include <cstdint>

inline constexpr int kBattleMessageGlyphs = 25;
inline constexpr std::uint32_t kBattleMessageDepth = 0xFFC4;
// The frame cells' texture id (five variants: top, centre, bottom, left and right edge).
inline constexpr std::uint32_t kMessageFrameCellTextureId = 0x3A00;

// Window states.
inline constexpr int kBattleWindowClosed = 0, kBattleWindowOpening = 1, kBattleWindowShown = 2,
                     kBattleWindowClosing = 3;

struct BattleMessageWindowState {
  std::int32_t state;
  std::int32_t faceLayout;  // 1 face, 0 band
  std::int32_t split;
  std::int32_t y;  // design y of the window
  std::int32_t glyphCount;
  std::int32_t phaseTicks;
  std::int32_t pulseTicks;
  std::int32_t width;  // face layout: glyphs x 20 + 8
  std::int32_t face;
  std::int32_t windowKind;  // band colour kind 0..3
};

// The blocks of one frame parity, and the laid-out glyphs they copy each draw.
struct BattleMessageParityBlocks {
  std::uint8_t band[16 + 3 * 208];   // header, band, upper line, lower line (quad packets)
  std::uint8_t face[16 + 11 * 144];  // header, face, 3 x 3 frame pieces, tail
  std::uint8_t glyphs[16 + 80 + kBattleMessageGlyphs * 128];  // header, state, tag, glyph quads
};
struct BattleMessageBlocks {
  std::uint8_t laidOut[kBattleMessageGlyphs][128];
  BattleMessageParityBlocks parity[2];
};

const BattleMessageWindowState& GetBattleMessageWindow();
// The window's state back to none shown; its blocks stay until the HUD is set up again.
void ResetBattleMessageWindow();
// The blocks; null before the first InitBattleMessageWindow.
BattleMessageBlocks* GetBattleMessageBlocks();

// Program start and every display-mode change: the five frame cells of UI skin image 4 as
// textures of their own (the high-resolution cells at asset quality 1).
void InitMessageWindowTextures();
// Battle start: closed, band layout, no glyphs; both parities' packets built.
void InitBattleMessageWindow(int split);
void ShowBattleMessageText(int kind, const char* text);
void ShowBattleMessageWithFace(int face, const char* text);
// 0 when closed.
int GetBattleMessageWindowState();
void UpdateBattleMessageWindow();
void DrawBattleMessageWindow();

// Whether a voice line plays (the voice sequencer's answer unless a test puts its own; null
// puts it back).
void SetBattleMessageVoiceQuery(bool (*playing)());
