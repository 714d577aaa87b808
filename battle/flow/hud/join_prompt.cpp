/*
 * Shows the second player's prompt as one of two fixed texts: a pulsing invitation in mode 0, and
 * in mode 1 a waiting line whose dots appear in turn. Glyph blocks are built per text and parity
 * when ConfigureJoinPrompt is asked to rebuild; after that a draw changes just their alphas, from
 * a counter advanced by StepJoinPrompt. A join press moves mode 0 to mode 1.
 */
#include "battle/flow/hud/join_prompt.h"

#include "audio/sound_front_end.h"
#include "core/input_devices.h"
#include "ui/kit/hud_packets.h"
#include "ui/kit/ui_kit.h"

namespace {

constexpr std::uint32_t kBlockBytes = kHudHeaderBytes + kJoinPromptGlyphs * kHudSpriteBytes;
constexpr std::uint32_t kJoinButton = 0x20u << 16;
constexpr int kJoinSound = 5;
constexpr const char* kTexts[2] = {"   2P PRESS F1", "2P WAITING ..."};
// Index of the first of the three dots in the waiting text.
constexpr int kFirstDot = 11;

struct JoinPrompt {
  bool visible = false;
  int mode = 0;
  int counter = 0;
};
JoinPrompt g_prompt;
std::uint8_t* g_blocks[2][2];  // text, parity

void Build() {
  for (int text = 0; text < 2; ++text)
    for (int parity = 0; parity < 2; ++parity) {
      std::uint8_t*& block = g_blocks[text][parity];
      if (!block) block = AllocHudBlock(kBlockBytes);
      if (!block) continue;
      BuildHudHeader(block, kBlockBytes / 16 - 1);
      DrawAsciiText(block + kHudHeaderBytes, kJoinPromptGlyphs, 390, 36, 0xFFFE, 16, 16,
                    kTexts[text]);
      for (int k = 0; k < kJoinPromptGlyphs; ++k)
        SetHudSpriteColour(block + kHudHeaderBytes + k * kHudSpriteBytes, 112, 96, 112, 128);
    }
}

}  // namespace

int GetJoinPromptGlyphAlpha(int text, int counter, int glyph) {
  if (text == 0) {
    // The second modulo keeps negative counters in 0..63. The alpha then rises and falls: 0 gives
    // 0, 16 gives 64, 32 gives 128, 48 gives 64.
    const int c = ((counter % 64) + 64) % 64;
    return (c <= 32 ? c : 64 - c) * 128 / 32;
  }
  if (glyph < kFirstDot) return 128;
  // One more dot every 16 ticks, then none: at 40, d is 2 and glyphs 11 and 12 show.
  const int d = ((counter / 16) % 4 + 4) % 4;
  return d >= glyph - kFirstDot + 1 ? 128 : 0;
}

void ConfigureJoinPrompt(int visible, int rebuild, int mode) {
  g_prompt.mode = mode;
  g_prompt.visible = visible != 0;
  if (rebuild) {
    Build();
    g_prompt.counter = 0;
  }
}

void StepJoinPrompt(int force) {
  if (g_prompt.visible || force) ++g_prompt.counter;
}

bool TryJoinSecondPlayer() {
  // Mode 1 refuses further presses, so one join sounds once.
  if (!g_prompt.visible || g_prompt.mode != 0 || !(g_InputPressed & kJoinButton)) return false;
  PlaySystemSound(kJoinSound);
  g_prompt.mode = 1;
  return true;
}

void DrawJoinPrompt(int force) {
  if (!g_prompt.visible && !force) return;
  // A forced draw shows the waiting text whatever the mode.
  const int text = g_prompt.mode == 1 || force ? 1 : 0;
  std::uint8_t* block = g_blocks[text][HudParity()];
  if (!block) return;
  for (int k = 0; k < kJoinPromptGlyphs; ++k)
    SetHudSpriteAlpha(block + kHudHeaderBytes + k * kHudSpriteBytes,
                      GetJoinPromptGlyphAlpha(text, g_prompt.counter, k));
  AppendHudBlock(block, kBlockBytes / 16);
}

bool IsJoinPromptVisible() { return g_prompt.visible; }
int GetJoinPromptMode() { return g_prompt.mode; }
int GetJoinPromptCounter() { return g_prompt.counter; }
// The blocks stay allocated for the next Build.
void ResetJoinPrompt() { g_prompt = JoinPrompt{}; }

const std::uint8_t* GetJoinPromptBlock(int text, int parity) {
  return g_blocks[text & 1][parity & 1];
}
