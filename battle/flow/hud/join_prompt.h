// The second player's join prompt in the top right of the menus before a battle: "   2P PRESS
// F1" blinking until player 2 presses the join button, then "2P WAITING ..." with its dots
// lighting one by one. The pre-battle screen and the officer select show, step and draw it;
// the mode runners set it up.
#pragma once
#include <cstdint>

inline constexpr int kJoinPromptGlyphs = 14;

// Sets the mode (0 inviting, 1 waiting) and whether it shows; with rebuild the packets of both
// texts are built again and the counter starts over.
void ConfigureJoinPrompt(int visible, int rebuild, int mode);
// Counts a tick while it shows or when forced.
void StepJoinPrompt(int force);
// Player 2's join button pressed this frame while the prompt invites: sound 5, mode 1, true.
bool TryJoinSecondPlayer();
// Nothing unless it shows or is forced; the waiting text in mode 1 or when forced.
void DrawJoinPrompt(int force);
bool IsJoinPromptVisible();
int GetJoinPromptMode();
int GetJoinPromptCounter();
// Hidden, inviting, counter 0 (start of a run, tests); the packets stay.
void ResetJoinPrompt();

// The glyph alphas of text 0 (inviting) or 1 (waiting) at a counter.
int GetJoinPromptGlyphAlpha(int text, int counter, int glyph);
// The packet block of a text and parity, for tests; null before the first build.
const std::uint8_t* GetJoinPromptBlock(int text, int parity);
