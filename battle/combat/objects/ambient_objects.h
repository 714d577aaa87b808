// Ambient behaviour of drawn stage-prop parts: vents that steam or glow and now and then burst,
// tree crowns that remember the player under them, leaf spawners that drop leaves near the
// players and rotors that turn and strike. The stage
// draw pass queues the hooks as deferred calls for the parts it drew; a per-tick update keeps
// the players' positions and cells, and one distance measure decides which prop sounds play.
#pragma once
#include <cstdint>

#include "battle/state/deferred_callbacks.h"
#include "core/math3d.h"

struct StagePropPart;

inline constexpr float kNoCrownDistance = 9999999.0f;
inline constexpr int kFarFromPlayers = 999999;
// Bit 1 of a vent part's type word: a burst is pending.
inline constexpr std::uint16_t kVentBurstPending = 0x2;

// At stage load: every record clear, leaf level 20, no crown near either player.
void ResetStageAmbience();
void UpdateStageAmbience();

// In 5000-unit cells (Chebyshev) to the nearest active player; in an event scene 0 within 5000
// units of camera 4's eye, else 999999 (also when no player is active).
int DistanceFromPlayersInCells(const Vec4& point);
int DistanceFromPlayersInCells(const StagePropPart* part);
bool IsPropPartVisible(const StagePropPart* part);
// What IsPropPartVisible asks: the draw passes' bitmaps unless replaced (tests of parts outside
// a bound section 7); returns the one before.
using PropPartVisibility = bool (*)(const StagePropPart* part);
PropPartVisibility SetPropPartVisibility(PropPartVisibility query);
// Silent unless the stage runs and the part is drawn or within one cell of a player; the bank
// is the environment bank of the id.
void PlayPropPartSound(const StagePropPart* part, int id, int volume = 0);
// Where player p's officer stands and its cells (the update takes them every tick).
void SetAmbientPlayerPosition(int p, const Vec4& position);

// The hooks (the part as its game address; the rotor's turn as float bits).
void MistVentHook(DeferredWord part, DeferredWord, DeferredWord, DeferredWord);
void GlowVentHook(DeferredWord part, DeferredWord, DeferredWord, DeferredWord);
void TreeCrownHook(DeferredWord part, DeferredWord, DeferredWord, DeferredWord);
// Now and then drops a shower of the part's model, as leaves, a few hundred units around and
// above it, when a player is within 5000 units; the leaves join the ambient group and fade.
void LeafSpawnerHook(DeferredWord part, DeferredWord, DeferredWord, DeferredWord);
void RotorHook(DeferredWord part, DeferredWord turnBits, DeferredWord, DeferredWord);
// The direct form: turns the part by `turn`; type 48 strikes at its blade point.
void TurnRotor(StagePropPart* part, float turn);

// The type-37 part nearest to player p this tick (null when none) and its squared distance.
StagePropPart* GetNearestTreeCrown(int p, float* distance2);
std::uint32_t GetLeafLevel();
// The stage load hands over the stage models' leaf level once the ambience is reset.
void SetLeafLevel(std::uint32_t level);
// The stage's effect timer, which the per-action visuals set (cleared with the ambience).
void RequestStageEffectTimer(std::int32_t ticks);
std::int32_t GetStageEffectTimer();
const StagePropPart* GetRumblingVent();
