// The battle HUD's three number pieces per player: the combo counter (hits in a row, shown
// above 4), the merit pop-up (merit of the last hit on an officer, likewise shown above 4) and
// the KO counter (always shown, bottom right, with a rolling change and a big flash every 50
// KOs; on the score challenge stage it shows the score total instead and never flashes).
//
// Each piece keeps static records and two parity blocks in the game address space, taken once.
#pragma once

#include <cstdint>
#include "battle/state/battle_hooks.h"

// Combo and pop-up share one record.
struct HudNumberCounter {
  std::int32_t shownTimer;  // 0..128
  std::int32_t value;
  std::int32_t labelTimer;  // 0..16
  std::int32_t labelReady;
};

struct KoCounter {
  std::int32_t rollTimer;
  std::int32_t settledTicks;
  std::int32_t shown;
  std::int32_t flashTimer;
  std::int32_t nextMilestone;
  std::int32_t scoreMode;
};

inline constexpr int kComboDigits = 3, kMeritDigits = 4, kKoDigits = 4;
inline constexpr int kKoScoreStage = 96;

const HudNumberCounter& GetComboCounter(int player);
const HudNumberCounter& GetMeritPopup(int player);
const KoCounter& GetKoCounter(int player);

// The block a piece appends for a parity (header, then 144-byte sprite packets); null before
// its init. Combo: 12 digit sprites (digit d layer j at 4d + j) and 4 label layers; pop-up:
// 16 digit sprites and 4 label layers; KO: the label and 16 digit sprites; KO flash: 4 digit
// quads (208-byte quad packets of the digit strip).
std::uint8_t* GetComboBlock(int player, int parity);
std::uint8_t* GetMeritBlock(int player, int parity);
std::uint8_t* GetKoBlock(int player, int parity);
std::uint8_t* GetKoFlashBlock(int player, int parity);

void InitComboCounter();
void UpdateComboCounter(int player);
void DrawComboCounter(int player, int split);

void InitMeritPopup();
void UpdateMeritPopup(int player);
void DrawMeritPopup(int player, int split);

void InitKoCounter(int player, int split);
void UpdateKoCounter(int player);
void DrawKoCounter(int player, int split);
