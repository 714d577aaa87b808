// Lattice noise of the scene effects: one fixed permutation of 0..255 and two random lattice
// tables (values and vectors) drawn once from the MT19937 generator. Every variant is a pure
// function of its input once its table is built; before that it reads zeros.
//
// The tables are built on the main thread when a scene starts, before its worker runs; a
// builder fills its table completely before it publishes the built flag, so a reader that sees
// the flag sees the whole table.
#pragma once
#include <cstdint>

#include "core/math3d.h"

extern const std::int32_t g_NoisePermutation[256];
extern float g_NoiseValueTable[256];
extern Vec4 g_NoiseVectorTable[256];

inline std::int32_t NoisePermute(std::int32_t i) { return g_NoisePermutation[i & 255]; }

// Fill a table once (no-op when built).
void BuildNoiseValueTable();
void BuildNoiseVectorTable();
bool IsNoiseValueTableBuilt();
bool IsNoiseVectorTableBuilt();
// Tests: zero both tables and forget that they were built.
void ResetNoiseTables();

// Scalar 1D noise: value noise on cells of 1/16.
float ValueNoise1D(float x);                             // [0, 1)
float FbmNoise1D(float x, std::uint32_t octaves);        // [0, 2)
float SignedFbmNoise1D(float x, std::uint32_t octaves);  // octaves of 2 ValueNoise1D - 1

// Vector noise on cells of 1/256; w of the result is 0.
void VectorNoise1D(Vec4* out, float x);
void FbmVectorNoise1D(Vec4* out, float x, std::uint32_t octaves);
// Multilinear blend over the first `dimensions` (1..4) components of p.
void VectorNoiseND(Vec4* out, const Vec4& p, std::uint32_t dimensions);
void FbmVectorNoiseND(Vec4* out, const Vec4& p, float amplitude, std::uint32_t octaves,
                      std::uint32_t dimensions);

// Gradients of the 4D value lattice (in lattice units); w of the result is 0.
void NoiseGradient4D(Vec4* out, const Vec4& p);
void NoiseGradient4DFast(Vec4* out, const Vec4& p);
void FbmNoiseGradient(Vec4* out, const Vec4& p, float amplitude, std::uint32_t octaves);

// Cube root by iteration to a residual |m - x^3| within `tolerance` (sign kept).
float CubeRoot(float a, float tolerance);
