// The battle HUD's skeleton: which piece is set up, stepped and drawn in which order, for one
// view (player 0) or split screen (players 0 and 1, player 1 in the lower half), the duel
// tick's reduced HUD, the pass over each view's 3D scene (action icon, pick-up markers and
// character labels), and the pause, demo and title labels.
//
// All storage is static or taken once from the game address space; nothing is freed.
#pragma once
#include <cstdint>

inline constexpr int kPauseLabelGlyphs = 5;
inline constexpr int kDemoLabelGlyphs = 4;
inline constexpr int kTitleLabelGlyphs = 19;
inline constexpr std::uint32_t kLabelDepth = 0xFFFE;

void InitBattleHud();
void ReleaseBattleHud();
void UpdateBattleHud();
void DrawBattleHud();
// camera 0 the single view, 1 and 2 the upper and lower split views.
void DrawWorldHud(int camera);
void UpdateDuelTickHud();
void DrawDuelTickHud();

void StepPauseBlink();
int GetPauseBlinkCounter();
void DrawPauseLabel();
void UpdateDemoLabel();
void DrawDemoLabel();
int GetDemoLabelCounter();
// The title label: built when the loading screen starts, drawn there and in demo battles. Its
// records are touched by one thread at a time (the loading thread before InitBattleHud).
void BuildTitleLabel();
void DrawTitleLabel();
// The DEMO label, built by the battle HUD and, in a demo battle, by the loading screen before.
void BuildDemoLabel();

// The label blocks of a parity (header, then 144-byte glyph sprites); null before they are
// built.
std::uint8_t* GetPauseLabelBlock(int parity);
std::uint8_t* GetDemoLabelBlock(int parity);
std::uint8_t* GetTitleLabelBlock(int parity);
