// The visual extras of each shown person's state, once per battle tick: auras for gauges and
// status bits, the charge glow, element effects and slash waves of command actions, one-shot
// effects of some actions, the players' pad pulses, and the battle-flow requests of the
// finishing actions. Main thread only.
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct BattleModelSlot;

inline constexpr std::uint8_t kNoEffectAnchor = 255;
inline constexpr std::uint8_t kNoAura = 10;

// Normal and special ticks; nothing once the battle is decided.
void UpdateActionVisuals();

// Keeps an effect on skeleton point `point` of the slot's character: a stale or missing anchor
// is replaced by a new one and `spawn` starts the effect on it, then the anchor follows the
// point. The anchor in use; kNoEffectAnchor when the point or a free anchor is missing.
using AnchoredSpawn = void (*)(int anchor, const Vec4& point);
int AnchorEffectAtBone(const BattleModelSlot& slot, int anchor, int point, AnchoredSpawn spawn);

// The model aura of a character at p: its group colour and model id.
void SpawnCharacterModelAura(int anchor, const Vec4& p, int character);

// The aura kind of the slot's character this tick (kNoAura: none).
int ChooseAuraKind(int character);
// The fixed trail descriptor of trail kind 2..5 (six floats) and its bone for hand 0; null
// for other kinds.
const float* GetFixedTrailDescriptor(int kind, int* bone);
