// The blend kinds and default render states of effect drawing, which the renderer's own
// effect-like draws (the views' tints, model nodes, the screen copy) share with the effect
// sprites, and the blend kind the last sprite draw left set.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// The screen sprites' depth code that stands for the front of the depth range.
inline constexpr float kEffectScreenFrontDepth = 0.0009765774f;

// Blend kinds (SetEffectBlendMode).
enum EffectBlendKind : std::uint8_t {
  kEffectBlendOpaque = 0,
  kEffectBlendAdditive = 1,
  kEffectBlendAlpha = 2,
  kEffectBlendSubtractive = 3,
  kEffectBlendAlphaMask = 4,  // writes the destination alpha only (screen-copy masks)
  kEffectBlendAddByDestAlpha = 5,
  kEffectBlendByDestAlpha = 6,
  kEffectBlendClearToBlack = 7,
  kEffectBlendAlphaToo = 8,  // as kind 2
};
inline constexpr int kBlendCacheNone = 9;

void SetEffectBlendMode(IDirect3DDevice9* device, int kind);
void SetDefaultEffectRenderStates();
void ResetBlendPresetCache();
void SetBlendPresetCache(int kind);
int GetBlendPresetCache();
