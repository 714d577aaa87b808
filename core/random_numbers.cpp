/*
 * Supplies the game's random numbers, its interpolation helpers and the table of curve kinds. Two
 * generators run apart: GameRand keeps a small state of its own without a lock, while the MT19937
 * functions share g_MtState under g_mtLock. Curves refer to their table rows by 32-bit game
 * address, so SetCurveDescriptorTable has to run before StartCurveByKind can find a row.
 */
#include "core/random_numbers.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "core/game_address_space.h"

// Index 625 means never seeded, and the first draw then seeds with 4357; 624 means seeded with the
// block used up.
MtState g_MtState = {{}, 625};

namespace {
std::uint32_t g_crtState = 1;
// One lock for every MT19937 draw and seeding: scene set-up on the worker thread draws while
// the playing scene draws on the main thread.
std::mutex g_mtLock;
constexpr float kHalfPi = 1.5707964f;

// Limits t to 0..n in place and returns n raised to at least 1, so callers can divide by it.
int ClampSteps(int& t, int n) {
  if (n < 1) n = 1;
  if (t < 0) t = 0;
  if (t > n) t = n;
  return n;
}

float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

CurveKindRow* g_curveRows = nullptr;
std::uint32_t g_curveRowCount = 0;
}  // namespace

void GameSrand(std::uint32_t seed) { g_crtState = seed; }

int GameRand() {
  // Seeded with 1, the state becomes 2745024 and the first result is 41.
  g_crtState = g_crtState * 214013u + 2531011u;
  return static_cast<int>((g_crtState >> 16) & 0x7FFF);
}

// Takes no lock itself: NextMt19937 calls it with g_mtLock held, and locking a std::mutex twice on
// one thread is not allowed.
static void SeedMt19937Unlocked(std::uint32_t seed) {
  for (auto& word : g_MtState.words) {
    word = seed & 0xFFFF0000u;
    seed = seed * 69069u + 1u;
    word |= seed >> 16;
    seed = seed * 69069u + 1u;
  }
  g_MtState.index = 624;
}

void SeedMt19937(std::uint32_t seed) {
  std::lock_guard<std::mutex> hold(g_mtLock);
  SeedMt19937Unlocked(seed);
}

void SeedMt19937InitGenrand(std::uint32_t seed) {
  std::lock_guard<std::mutex> hold(g_mtLock);
  g_MtState.words[0] = seed;
  for (std::uint32_t i = 1; i < 624; ++i) {
    std::uint32_t prev = g_MtState.words[i - 1];
    g_MtState.words[i] = 1812433253u * (prev ^ (prev >> 30)) + i;
  }
  g_MtState.index = 624;
}

void SeedRandom(std::uint32_t seed) { SeedMt19937(seed); }

std::uint32_t NextMt19937() {
  std::lock_guard<std::mutex> hold(g_mtLock);
  auto& w = g_MtState.words;
  if (g_MtState.index >= 624) {
    if (g_MtState.index == 625) SeedMt19937Unlocked(4357);
    // Must run upward in place: from k = 227 on, the word 397 ahead wraps round to one already
    // renewed in this pass.
    for (int k = 0; k < 624; ++k) {
      std::uint32_t y = (w[k] & 0x80000000u) | (w[(k + 1) % 624] & 0x7FFFFFFFu);
      w[k] = w[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    g_MtState.index = 0;
  }
  std::uint32_t y = w[g_MtState.index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

std::uint32_t NextRandomU32() { return NextMt19937(); }

float NextRandomFloat() {
  // The top 128 values would round to 1.0 in single precision; they give the largest float
  // below 1 so the range stays [0, 1).
  float f = static_cast<float>(static_cast<double>(NextMt19937()) * 0x1p-32);
  return f < 1.0f ? f : 0x1.fffffep-1f;
}

int LerpInt(int a, int b, int t, int n) {
  n = ClampSteps(t, n);
  // The 64-bit product keeps difference times t from overflowing; division drops the fraction
  // toward zero, so 10 to 0 at step 1 of 3 gives 7.
  return static_cast<int>(a + static_cast<long long>(b - a) * t / n);
}

float LerpFloat(float a, float b, float t) { return a + (b - a) * Clamp01(t); }

int EaseInInt(int a, int b, int t, int n) {
  n = ClampSteps(t, n);
  float phase = static_cast<float>(t) / static_cast<float>(n) * kHalfPi;
  // Starts slowly: 0 to 100 at step 1 of 2 gives 29, where EaseOutInt gives 70.
  return a + static_cast<int>((1.0f - std::cos(phase)) * static_cast<float>(b - a));
}

float EaseInFloat(float a, float b, float t) {
  return a + (1.0f - std::cos(Clamp01(t) * kHalfPi)) * (b - a);
}

int EaseOutInt(int a, int b, int t, int n) {
  n = ClampSteps(t, n);
  float phase = static_cast<float>(t) / static_cast<float>(n) * kHalfPi;
  return a + static_cast<int>(std::sin(phase) * static_cast<float>(b - a));
}

float EaseOutFloat(float a, float b, float t) {
  return a + std::sin(Clamp01(t) * kHalfPi) * (b - a);
}

void ComputeBezierPoint(Vec4* out, const Vec4 points[4], float t) {
  float s = 1.0f - t;
  float w[4] = {s * s * s, 3.0f * t * s * s, 3.0f * t * t * s, t * t * t};
  Vec4 r{};
  for (int i = 0; i < 4; ++i) {
    r.x += w[i] * points[i].x;
    r.y += w[i] * points[i].y;
    r.z += w[i] * points[i].z;
  }
  r.w = 1.0f;
  *out = r;
}

bool SetCurveDescriptorTable(const CurveKindRow* rows, std::uint32_t count) {
  if (count == 0) {
    g_curveRows = nullptr;
    g_curveRowCount = 0;
    return true;
  }
  // A failed allocation leaves the table in use unchanged.
  auto* copy = static_cast<CurveKindRow*>(
      AllocGameSpace(sizeof(CurveKindRow) * count, alignof(CurveKindRow)));
  if (!copy) return false;
  std::memcpy(copy, rows, sizeof(CurveKindRow) * count);
  g_curveRows = copy;
  g_curveRowCount = count;
  return true;
}

const CurveKindRow* GetCurveKindRow(std::uint32_t rowAddress) {
  auto* row = GamePointer<const CurveKindRow>(rowAddress);
  if (!row || !g_curveRows || row < g_curveRows || row >= g_curveRows + g_curveRowCount)
    return nullptr;
  return row;
}

// Word 1 holds the kind and word 3 the row address. A non-zero word 3 marks a started curve, so a
// second call does nothing; an unknown kind leaves it 0.
void StartCurveByKind(std::uint32_t* curve) {
  if (!curve || curve[3] != 0) return;
  std::uint32_t kind = curve[1];
  if (kind >= g_curveRowCount) return;
  CurveKindRow* row = &g_curveRows[kind];
  curve[3] = GameAddress(row);
  if (row->start) row->start(curve);
}
