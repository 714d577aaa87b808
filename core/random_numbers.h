// Random numbers and interpolation helpers.
//
// Two generators, both reseeded with 1 at start-up and on every change of mode:
// - MT19937 (SeedRandom / NextRandomU32 / NextRandomFloat), for the cut-scene effects;
// - the game's own 15-bit generator in place of the C runtime's rand/srand:
//   state = state * 214013 + 2531011, result = (state >> 16) & 0x7FFF. Game logic calls
//   GameRand/GameSrand, never the platform's rand, so battles replay exactly.
#pragma once
#include <cstdint>

#include "core/math3d.h"

// --- the C runtime generator
void GameSrand(std::uint32_t seed);
int GameRand();  // 0..32767

// --- MT19937. Draws and seedings are serialised under one lock (threads share the sequence).
struct MtState {
  std::uint32_t words[624];
  std::uint32_t index;  // 625: never seeded
};
extern MtState g_MtState;

// Seeding of the 1998 reference (Knuth's multiplier 69069).
void SeedMt19937(std::uint32_t seed);
// Seeding of the 2002 reference (init_genrand); not used by the game itself.
void SeedMt19937InitGenrand(std::uint32_t seed);
void SeedRandom(std::uint32_t seed);  // SeedMt19937
std::uint32_t NextMt19937();
std::uint32_t NextRandomU32();
float NextRandomFloat();  // [0, 1)

// --- interpolation. Integer forms: n < 1 counts as 1, t is clamped to 0..n, results are
// truncated toward zero. Float forms clamp t to 0..1.
int LerpInt(int a, int b, int t, int n);
float LerpFloat(float a, float b, float t);
int EaseInInt(int a, int b, int t, int n);
float EaseInFloat(float a, float b, float t);
int EaseOutInt(int a, int b, int t, int n);
float EaseOutFloat(float a, float b, float t);
// Cubic Bezier of four control points; out.w = 1.
void ComputeBezierPoint(Vec4* out, const Vec4 points[4], float t);

// --- curve binding of the cut-scene engine.
// One row per curve kind. The cut-scene engine owns the meaning of the operations; this
// binding only runs `start`. Each operation is handed the curve record it works for.
struct CurveKindRow {
  void (*evaluate)(void* curve, void* destination, const void* source, float dt);
  int (*isActive)(void* curve, const void* source);
  void (*start)(void* curve);
  void (*stop)(void* curve);
};
// Installs the kind table (copied into the game address space, because a bound curve keeps
// the 32-bit address of its row). False when the space has no room.
bool SetCurveDescriptorTable(const CurveKindRow* rows, std::uint32_t count);
// The row that a bound curve's fourth word names, or null.
const CurveKindRow* GetCurveKindRow(std::uint32_t rowAddress);
// curve: 32-bit words; word 1 = kind, word 3 = address of the bound row (0 until bound).
// Binds the row once and runs its start operation. A kind outside the table (curves come
// from files) is left unbound.
void StartCurveByKind(std::uint32_t* curve);
