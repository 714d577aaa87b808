/*
 * Turns a coordinate into noise by splitting it into a lattice cell and a fraction, hashing the
 * cell through the permutation into a table of 256 random entries, and blending neighbouring
 * entries by the fraction. The Fbm functions sum such noise over octaves, doubling the frequency
 * and halving the weight each time. The noise functions read the tables without a lock and without
 * looking at the built flags, so building has to be finished before they are called for real
 * values. Both builders draw from the one random generator, so its seed and the order of the
 * builds decide what the tables hold.
 */
#include "scene/lattice_noise.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/random_numbers.h"

// The permutation published with the lattice noise of "Texturing and Modeling: A Procedural
// Approach", entry for entry; stored effects were tuned against it.
const std::int32_t g_NoisePermutation[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252,
    5,   82,  173, 133, 222, 139, 174, 27,  9,   71,  90,  246, 75,  130, 91,  191,
    169, 138, 2,   151, 194, 235, 81,  7,   25,  113, 228, 159, 205, 253, 134, 142,
    248, 65,  224, 217, 22,  121, 229, 63,  89,  103, 96,  104, 156, 17,  201, 129,
    36,  8,   165, 110, 237, 117, 231, 56,  132, 211, 152, 20,  181, 111, 239, 218,
    170, 163, 51,  172, 157, 47,  80,  212, 176, 250, 87,  49,  99,  242, 136, 189,
    162, 115, 44,  43,  124, 94,  150, 16,  141, 247, 32,  10,  198, 223, 255, 72,
    53,  131, 84,  57,  220, 197, 58,  50,  208, 11,  241, 28,  3,   192, 62,  202,
    18,  215, 153, 24,  76,  41,  15,  179, 39,  46,  55,  6,   128, 167, 23,  188,
    106, 34,  187, 140, 164, 73,  112, 182, 244, 195, 227, 13,  35,  77,  196, 185,
    26,  200, 226, 119, 31,  123, 168, 125, 249, 68,  183, 230, 177, 135, 160, 180,
    12,  1,   243, 148, 102, 166, 38,  238, 251, 37,  240, 126, 64,  74,  161, 40,
    184, 149, 171, 178, 101, 66,  29,  59,  146, 61,  254, 107, 42,  86,  154, 4,
    236, 232, 120, 21,  233, 209, 45,  98,  193, 114, 78,  19,  206, 14,  118, 127,
    48,  79,  147, 85,  30,  207, 219, 54,  88,  234, 190, 122, 95,  67,  143, 109,
    137, 214, 145, 93,  92,  100, 245, 0,   216, 186, 60,  83,  105, 97,  204, 52,
};

float g_NoiseValueTable[256];
// Points of the unit ball shifted so that their mean is zero; a shifted entry can therefore be
// longer than 1. The w of a built entry is 0.
Vec4 g_NoiseVectorTable[256];

namespace {

std::atomic<std::uint32_t> g_valueBuilt{0};
std::atomic<std::uint32_t> g_vectorBuilt{0};
// Shared by both builders and the reset, so the draws of one table are never mixed with those of
// the other.
std::mutex g_buildLock;

// High enough to drop no octave that still counts: halving the largest finite float reaches zero
// after about 278 steps. An infinite or NaN amplitude never becomes zero, and there this cap ends
// the loop.
constexpr std::uint32_t kMaxOctaves = 320;

// Cell index (only its low 8 bits matter) and fraction of a lattice coordinate. A coordinate
// that is not finite takes cell 0 with fraction 0.
void LatticeCell(float c, std::int32_t* cell, float* t) {
  // Floor, not truncation, keeps the fraction non-negative below zero: -2.25 gives cell -3 and
  // fraction 0.75. The fmod below brings a huge cell into int32 range before the cast without
  // changing its low 8 bits.
  double f = std::floor(static_cast<double>(c));
  if (!std::isfinite(f)) {
    *cell = 0;
    *t = 0.0f;
    return;
  }
  *cell = static_cast<std::int32_t>(std::fmod(f, 256.0));
  *t = static_cast<float>(static_cast<double>(c) - f);
}

// Rises from 0 to 1 with zero slope at both ends, so neighbouring cells join without a kink. For t
// = 0.25 it gives 2.5 * 0.0625 = 0.15625.
float Smooth(float t) { return (3.0f - 2.0f * t) * t * t; }

float ValueAt(std::int32_t k) { return g_NoiseValueTable[NoisePermute(k)]; }
const Vec4& VectorAt(std::int32_t k) { return g_NoiseVectorTable[NoisePermute(k)]; }

// Leaves w alone, so a sum that starts with w = 0 keeps it.
void AddScaled(Vec4* out, const Vec4& v, float s) {
  out->x += v.x * s;
  out->y += v.y * s;
  out->z += v.z * s;
}

Vec4 ScaledInput(const Vec4& p, float s) { return Vec4{p.x * s, p.y * s, p.z * s, p.w * s}; }

// The 4D value lattice of the gradients, in the two nesting orders.
float Lattice(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w) {
  return g_NoiseValueTable[NoisePermute(NoisePermute(NoisePermute(NoisePermute(w) + z) + y) + x)];
}
// Hashes z first and w last, where Lattice starts with w and ends with x. The same cell thus
// generally reads different entries in the two, and they cannot be swapped for each other.
float LatticeFast(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w) {
  return g_NoiseValueTable[NoisePermute(NoisePermute(NoisePermute(NoisePermute(z) + y) + x) + w)];
}

}  // namespace

void BuildNoiseValueTable() {
  if (g_valueBuilt.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(g_buildLock);
  // Checked again under the lock, as another thread may have built the table since the first look.
  // Relaxed is enough here because the mutex already orders the two builders; the acquire load
  // above pairs with the release store below.
  if (g_valueBuilt.load(std::memory_order_relaxed)) return;
  for (float& v : g_NoiseValueTable) v = NextRandomFloat();
  g_valueBuilt.store(1, std::memory_order_release);
}

void BuildNoiseVectorTable() {
  if (g_vectorBuilt.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(g_buildLock);
  if (g_vectorBuilt.load(std::memory_order_relaxed)) return;
  double sum[3] = {0.0, 0.0, 0.0};
  for (Vec4& e : g_NoiseVectorTable) {
    // Three separate statements fix the order of the draws, and with it the table that a given
    // seed yields.
    float r1 = NextRandomFloat();
    float r2 = NextRandomFloat();
    float r3 = NextRandomFloat();
    // A radius of 0.5 encloses an eighth of the ball's volume, and r1 = 0.125 gives about that
    // radius.
    float c = CubeRoot(r1, 0.001f);  // uniform density in the unit ball
    float a = 6.2831855f * r2;
    // A height spread evenly over -1..1 spreads the directions evenly over the sphere; q is the
    // radius of the circle at that height, 0.8 for d = 0.6.
    float d = 2.0f * (r3 - 0.5f);
    float q = std::sqrt(1.0f - d * d);
    e = Vec4{c * q * std::sin(a), c * d, c * q * std::cos(a), 0.0f};
    sum[0] += e.x;
    sum[1] += e.y;
    sum[2] += e.z;
  }
  float mean[3];
  for (int k = 0; k < 3; ++k) mean[k] = static_cast<float>(sum[k] / 256.0);
  for (Vec4& e : g_NoiseVectorTable) {
    e.x -= mean[0];
    e.y -= mean[1];
    e.z -= mean[2];
  }
  g_vectorBuilt.store(1, std::memory_order_release);
}

bool IsNoiseValueTableBuilt() { return g_valueBuilt.load(std::memory_order_acquire) != 0; }
bool IsNoiseVectorTableBuilt() { return g_vectorBuilt.load(std::memory_order_acquire) != 0; }

void ResetNoiseTables() {
  std::lock_guard<std::mutex> hold(g_buildLock);
  // The flags fall before the tables are zeroed, and the lock keeps a builder from working in
  // between. The next build draws from wherever the generator then stands.
  g_valueBuilt.store(0, std::memory_order_release);
  g_vectorBuilt.store(0, std::memory_order_release);
  std::memset(g_NoiseValueTable, 0, sizeof g_NoiseValueTable);
  std::memset(g_NoiseVectorTable, 0, sizeof g_NoiseVectorTable);
}

float ValueNoise1D(float x) {
  std::int32_t i;
  float t;
  // x = 0.1 becomes 1.6: cell 1, fraction 0.6, s = 0.648, so the result is 0.352 of entry 1 plus
  // 0.648 of entry 2. With 256 cells the noise repeats every 16 units of x.
  LatticeCell(x * 16.0f, &i, &t);
  float s = Smooth(t);
  return (1.0f - s) * ValueAt(i) + s * ValueAt(i + 1);
}

// Octave loops stop once the amplitude has run down to zero (or past any finite amplitude's
// underflow): every further octave adds zero, and a count from effect data may be in the
// billions.
float FbmNoise1D(float x, std::uint32_t octaves) {
  float sum = 0.0f, frequency = 1.0f, amplitude = 1.0f;
  for (std::uint32_t k = 0; k < octaves && k < kMaxOctaves && amplitude != 0.0f; ++k) {
    sum += ValueNoise1D(x * frequency) * amplitude;
    frequency *= 2.0f;
    amplitude *= 0.5f;
  }
  return sum;
}

float SignedFbmNoise1D(float x, std::uint32_t octaves) {
  float sum = 0.0f, frequency = 1.0f, amplitude = 1.0f;
  for (std::uint32_t k = 0; k < octaves && k < kMaxOctaves && amplitude != 0.0f; ++k) {
    // Maps 0..1 to -1..1 before weighting, so the octaves sum around zero.
    sum += (2.0f * ValueNoise1D(x * frequency) - 1.0f) * amplitude;
    frequency *= 2.0f;
    amplitude *= 0.5f;
  }
  return sum;
}

void VectorNoise1D(Vec4* out, float x) {
  std::int32_t i;
  float t;
  LatticeCell(x * 16.0f * 16.0f, &i, &t);
  float s = Smooth(t);
  const Vec4& a = VectorAt(i);
  const Vec4& b = VectorAt(i + 1);
  *out = Vec4{(1.0f - s) * a.x + s * b.x, (1.0f - s) * a.y + s * b.y,
              (1.0f - s) * a.z + s * b.z, 0.0f};
}

void FbmVectorNoise1D(Vec4* out, float x, std::uint32_t octaves) {
  Vec4 sum;
  // The first octave is taken outside the loop, so a count of 0 still gives one octave, whereas
  // FbmNoise1D returns 0 for it.
  VectorNoise1D(&sum, x);
  float frequency = 2.0f, amplitude = 0.5f;
  for (std::uint32_t k = 1; k < octaves && k < kMaxOctaves && amplitude != 0.0f; ++k) {
    Vec4 v;
    VectorNoise1D(&v, x * frequency);
    AddScaled(&sum, v, amplitude);
    frequency *= 2.0f;
    amplitude *= 0.5f;
  }
  *out = sum;
}

void VectorNoiseND(Vec4* out, const Vec4& p, std::uint32_t dimensions) {
  Vec4 sum{0.0f, 0.0f, 0.0f, 0.0f};
  if (dimensions > 4) dimensions = 4;
  if (dimensions == 0) {
    *out = sum;
    return;
  }
  const float in[4] = {p.x, p.y, p.z, p.w};
  std::int32_t cell[4];
  float t[4];
  for (std::uint32_t k = 0; k < dimensions; ++k) LatticeCell(in[k] * 16.0f * 16.0f, &cell[k], &t[k]);
  // Bit k of c picks the lower or upper neighbour along axis k, and the weights of all corners add
  // up to 1. In two dimensions c = 2 is the corner (0, 1) with weight (1 - t0) * t1. The fractions
  // enter linearly, without Smooth.
  for (std::uint32_t c = 0; c < (1u << dimensions); ++c) {
    float weight = 1.0f;
    std::int32_t h = 0;
    for (std::uint32_t k = 0; k < dimensions; ++k) {
      std::int32_t o = static_cast<std::int32_t>((c >> k) & 1u);
      weight *= o ? t[k] : 1.0f - t[k];
      h = (k == 0) ? cell[0] + o : NoisePermute(h) + cell[k] + o;
    }
    AddScaled(&sum, g_NoiseVectorTable[NoisePermute(h)], weight);
  }
  *out = sum;
}

void FbmVectorNoiseND(Vec4* out, const Vec4& p, float amplitude, std::uint32_t octaves,
                      std::uint32_t dimensions) {
  Vec4 sum;
  VectorNoiseND(&sum, p, dimensions);
  sum.x *= amplitude;
  sum.y *= amplitude;
  sum.z *= amplitude;
  float frequency = 2.0f, weight = amplitude * 0.5f;
  for (std::uint32_t k = 1; k < octaves && k < kMaxOctaves && weight != 0.0f; ++k) {
    Vec4 v;
    VectorNoiseND(&v, ScaledInput(p, frequency), dimensions);
    AddScaled(&sum, v, weight);
    // The frequency can overflow to infinity before the weight reaches zero; LatticeCell then
    // falls back to cell 0, so the noise itself stays finite.
    frequency *= 2.0f;
    weight *= 0.5f;
  }
  *out = sum;
}

void NoiseGradient4D(Vec4* out, const Vec4& p) {
  const float in[4] = {p.x, p.y, p.z, p.w};
  std::int32_t cell[4];
  float t[4];
  for (int k = 0; k < 4; ++k) LatticeCell(in[k] * 16.0f * 16.0f, &cell[k], &t[k]);
  float d[3] = {0.0f, 0.0f, 0.0f};
  // For each of x, y and z the eight corners of the other three axes are blended linearly, and
  // along the axis itself three samples are differenced. That makes 72 lookups, against 12 in the
  // fast form.
  for (int a = 0; a < 3; ++a) {
    int others[3], n = 0;
    for (int k = 0; k < 4; ++k)
      if (k != a) others[n++] = k;
    for (int c = 0; c < 8; ++c) {
      std::int32_t at[4];
      float weight = 1.0f;
      for (int j = 0; j < 3; ++j) {
        int k = others[j];
        int o = (c >> j) & 1;
        at[k] = cell[k] + o;
        weight *= o ? t[k] : 1.0f - t[k];
      }
      float v[3];
      for (int step = -1; step <= 1; ++step) {
        at[a] = cell[a] + step;
        v[step + 1] = Lattice(at[0], at[1], at[2], at[3]);
      }
      float ta = t[a];
      // The derivative weights of a quadratic B-spline. They sum to zero, so a constant lattice
      // has no gradient; ta = 0.25 gives -0.75, 0.5 and 0.25. At ta = 1 only v[2] - v[1] is left,
      // which is what the next cell starts with.
      d[a] += weight * (-(1.0f - ta) * v[0] + (1.0f - 2.0f * ta) * v[1] + ta * v[2]);
    }
  }
  *out = Vec4{d[0], d[1], d[2], 0.0f};
}

void NoiseGradient4DFast(Vec4* out, const Vec4& p) {
  const float in[4] = {p.x, p.y, p.z, p.w};
  std::int32_t cell[4];
  float t[4];
  for (int k = 0; k < 4; ++k) LatticeCell(in[k] * 16.0f, &cell[k], &t[k]);
  float d[3];
  for (int a = 0; a < 3; ++a) {
    float sides[2];
    // Takes a plain forward difference at both w neighbours and blends the two by the w fraction.
    // The result is constant inside an x, y, z cell and steps at its borders.
    for (int ow = 0; ow < 2; ++ow) {
      std::int32_t w = cell[3] + ow;
      std::int32_t n[3] = {cell[0], cell[1], cell[2]};
      n[a] += 1;
      sides[ow] = LatticeFast(n[0], n[1], n[2], w) - LatticeFast(cell[0], cell[1], cell[2], w);
    }
    d[a] = (1.0f - t[3]) * sides[0] + t[3] * sides[1];
  }
  *out = Vec4{d[0], d[1], d[2], 0.0f};
}

void FbmNoiseGradient(Vec4* out, const Vec4& p, float amplitude, std::uint32_t octaves) {
  Vec4 sum;
  NoiseGradient4D(&sum, p);
  sum.x *= amplitude;
  sum.y *= amplitude;
  sum.z *= amplitude;
  float frequency = 2.0f, weight = amplitude * 0.5f;
  for (std::uint32_t k = 1; k < octaves && k < kMaxOctaves && weight != 0.0f; ++k) {
    Vec4 v;
    // Only the first octave uses the smooth form. The fast one has 16 cells per unit instead of
    // 256, so at frequency 2 it samples 32 cells per unit, coarser than the first octave.
    NoiseGradient4DFast(&v, ScaledInput(p, frequency));
    AddScaled(&sum, v, weight);
    frequency *= 2.0f;
    weight *= 0.5f;
  }
  *out = sum;
}

float CubeRoot(float a, float tolerance) {
  // Infinity would never fall to 1 in the scaling loop below.
  if (!std::isfinite(a)) return a;
  int n = 0;
  float m = std::fabs(a);
  // Each division by 8 halves the root, which ldexp undoes at the end. 1000 takes four steps to
  // 0.244, whose root 0.625 times 16 is 10.
  while (m > 1.0f) {
    m *= 0.125f;
    ++n;
  }
  // The tolerance bounds the residual of the scaled value, not the error of the root: an m of
  // 0.001 with tolerance 0.001 is returned as it is.
  float x = m;
  float e = m - x * x * x;
  // The iteration settles in a handful of steps for any m in [0, 1]; the bound only guards a
  // tolerance below what single precision can reach.
  for (int step = 0; std::fabs(e) > tolerance && step < 64; ++step) {
    float u = 1.0f - x;
    // The factor stands in for Newton's 1 / (3x^2): it equals 1/3 at x = 1 but stays finite at x =
    // 0.
    x = x + e * (2.0f * u * u + 0.33333334f);
    e = m - x * x * x;
  }
  float r = std::ldexp(x, n);
  return a < 0.0f ? -r : r;
}
