/*
 * Answers measure, random-point and inside queries about shape records through a table with one
 * row of functions per kind. BindShape checks a record against its effect blob, writes the address
 * of its kind's row into it and marks it stale. Later queries go through BoundRow, which checks
 * that address again, recomputes the derived values if they are stale, and returns the row to
 * call. Those values lie in the record right after its parameters, so parameters written directly
 * take effect only after PrepareShape or a new bind. Samples come out placed by the record's
 * matrix, while the inside test takes local coordinates.
 */
#include "scene/emitter_shapes.h"

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "scene/effect_expressions.h"
#include "scene/lattice_noise.h"

namespace {

constexpr float kPiF = 3.1415927f;
constexpr float kHalfPiF = 1.5707964f;

// The copy of kRows in the game address space, null until installed. Bound records hold 32-bit
// addresses into this copy, not into kRows.
ShapeOperationRow* g_rows = nullptr;

// Shape parameter i.
float P(const void* shape, int i) {
  return ReadLeField<float>(shape, kShapeParametersOffset + 4 * std::size_t(i));
}
void SetP(void* shape, int i, float value) {
  WriteLeField(shape, kShapeParametersOffset + 4 * std::size_t(i), value);
}

Mat4 Placement(const void* shape) { return ReadLeField<Mat4>(shape, 16); }

float RowLength(const Mat4& m, int k) {
  return std::sqrt(m.m[k][0] * m.m[k][0] + m.m[k][1] * m.m[k][1] + m.m[k][2] * m.m[k][2]);
}

// How much the placement stretches volumes, from its upper 3x3 part. A scaling by (2, 1, 1) gives
// 2, and a mirrored placement still gives a positive factor.
float AbsDet(const Mat4& m) {
  const auto& a = m.m;
  float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
              a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
              a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  return std::fabs(det);
}

// The angle brought into [-pi, pi] by whole half turns, as the game does (tangents are
// unchanged by it; only which side of the quarter turn the angle falls on is). Far-out values
// are brought near with fmod first so that no value loops for long.
float HalfTurnsIntoRange(float a) {
  // Infinity minus pi is still infinity, so the loops below would never end on it.
  if (!std::isfinite(a)) return a;
  // At a value like 3e30 a step of pi is rounded away, and the loops would never end. Below the
  // limit they take at most about 64 steps.
  if (std::fabs(a) > 64.0f * kPiF) a = std::fmod(a, kPiF);
  while (a > kPiF) a -= kPiF;
  while (a < -kPiF) a += kPiF;
  return a;
}

// Azimuth runs from +z towards +x, so the border at angle a is the line x = tan(a) * z. Comparing
// x with that line picks a half plane for each border, with no arctangent; the tangents were
// stored by PrepareOf.
bool AzimuthTest(float x, float z, float start, float end, float tanStart, float tanEnd) {
  float width = end - start;
  // The limit lies just under a full turn, so a full circle passes despite rounding and its
  // coinciding borders are not compared.
  if (width >= 6.2831845f) return true;
  float s = HalfTurnsIntoRange(start);
  float e = HalfTurnsIntoRange(end);
  // Beyond a quarter turn the border points towards negative z, where x falls as the angle grows,
  // so the comparison flips.
  bool afterStart = std::fabs(s) < kHalfPiF ? x >= tanStart * z : x <= tanStart * z;
  bool beforeEnd = std::fabs(e) < kHalfPiF ? x <= tanEnd * z : x >= tanEnd * z;
  // A sector under half a turn is the overlap of the two half planes, a wider one their union.
  // From -135 to 135 degrees, the point x = 1, z = 0 passes only the end test and is still inside.
  return width < kPiF ? (afterStart && beforeEnd) : (afterStart || beforeEnd);
}

struct KindInfo {
  std::uint32_t dimension, floatCount, parameterCount;
};
// Indexed by kind. The float count must reach past the last value PrepareOf writes, because it is
// the room demanded of a record: kind 0 has 6 parameters and writes up to index 10, hence 11.
constexpr KindInfo kKinds[kShapeKindCount] = {
    {3, 11, 6}, {3, 3, 3}, {3, 8, 5}, {2, 7, 5}, {2, 7, 4}, {2, 2, 2},
    {2, 4, 4},  {2, 7, 5}, {1, 3, 3}, {1, 1, 1}, {0, 0, 0},
};

float Azimuth(const void* s, int startIndex, float r) {
  float start = P(s, startIndex), end = P(s, startIndex + 1);
  return start + r * (end - start);
}

// A random local point, spread evenly over the shape; it relies on prepared derived values.
// Reordering the draws would change the points that a given seed produces.
Vec4 LocalSample(std::uint32_t kind, const void* s) {
  switch (kind) {
    case 0: {
      float a = Azimuth(s, 2, NextRandomFloat());
      // Draws the cosine, not the polar angle: equal steps in height cut equal areas from a
      // sphere, while even angles would crowd the poles.
      float c = P(s, 7) + NextRandomFloat() * (P(s, 8) - P(s, 7));
      float ratio = P(s, 0) / P(s, 1);
      float q = ratio * ratio * ratio;
      // Volume grows with the cube of the radius, so the cube is drawn and its root taken. With
      // inner 0 and outer 3, a draw of 0.125 gives 3 * 0.5 = 1.5.
      float radius = P(s, 1) * CubeRoot(q + NextRandomFloat() * (1.0f - q), 0.001f);
      // An outer radius of 0 (or one too small to divide the inner by) is a ball shrunk to its
      // centre: an animated radius passing through 0 must not hand NaN to the particles.
      if (!std::isfinite(q)) radius = 0.0f;
      float sn = std::sqrt(1.0f - c * c);
      return Vec4{radius * sn * std::sin(a), radius * c, radius * sn * std::cos(a), 1.0f};
    }
    case 1: {
      float x = (NextRandomFloat() - 0.5f) * P(s, 0);
      float y = (NextRandomFloat() - 0.5f) * P(s, 1);
      float z = (NextRandomFloat() - 0.5f) * P(s, 2);
      return Vec4{x, y, z, 1.0f};
    }
    case 2: {
      float a = Azimuth(s, 2, NextRandomFloat());
      float y = (NextRandomFloat() - 0.5f) * P(s, 4);
      // Area grows with the squared radius, and value 5 is the difference of the squares. Radii 1
      // and 2 with a draw of 0.5 give sqrt(2.5), about 1.58.
      float radius = std::sqrt(P(s, 0) * P(s, 0) + NextRandomFloat() * P(s, 5));
      return Vec4{radius * std::sin(a), y, radius * std::cos(a), 1.0f};
    }
    case 3: {
      float a = Azimuth(s, 1, NextRandomFloat());
      float c = P(s, 5) + NextRandomFloat() * (P(s, 6) - P(s, 5));
      float sn = std::sqrt(1.0f - c * c);
      float radius = P(s, 0);
      return Vec4{radius * sn * std::sin(a), radius * c, radius * sn * std::cos(a), 1.0f};
    }
    case 4: {
      float a = Azimuth(s, 2, NextRandomFloat());
      float radius = std::sqrt(P(s, 0) * P(s, 0) + NextRandomFloat() * P(s, 4));
      return Vec4{radius * std::sin(a), 0.0f, radius * std::cos(a), 1.0f};
    }
    case 5: {
      float x = (NextRandomFloat() - 0.5f) * P(s, 0);
      float z = (NextRandomFloat() - 0.5f) * P(s, 1);
      return Vec4{x, 0.0f, z, 1.0f};
    }
    case 6: {
      float a = Azimuth(s, 1, NextRandomFloat());
      float y = (NextRandomFloat() - 0.5f) * P(s, 3);
      return Vec4{P(s, 0) * std::sin(a), y, P(s, 0) * std::cos(a), 1.0f};
    }
    case 7: {
      float a = Azimuth(s, 2, NextRandomFloat());
      // This radius runs along the slope from the apex; the fixed angle from +y then splits it
      // into height and width.
      float radius = std::sqrt(P(s, 0) * P(s, 0) + NextRandomFloat() * P(s, 5));
      float c = P(s, 6);
      float sn = std::sqrt(1.0f - c * c);
      return Vec4{radius * sn * std::sin(a), radius * c, radius * sn * std::cos(a), 1.0f};
    }
    case 8: {
      float a = Azimuth(s, 1, NextRandomFloat());
      return Vec4{P(s, 0) * std::sin(a), 0.0f, P(s, 0) * std::cos(a), 1.0f};
    }
    case 9:
      return Vec4{0.0f, (NextRandomFloat() - 0.5f) * P(s, 0), 0.0f, 1.0f};
    default:
      return Vec4{0.0f, 0.0f, 0.0f, 1.0f};
  }
}

template <std::uint32_t K>
std::uint32_t DimensionOf(const void*) {
  return kKinds[K].dimension;
}

// Kinds 3, 6, 7 and 8 are measured from their parameters alone, so scaling their placement does
// not change the result.
template <std::uint32_t K>
float MeasureOf(const void* s) {
  Mat4 m = Placement(s);
  float value = 1.0f;
  switch (K) {
    case 0:
      // Radii 0 and 3 with full angles and no scaling give 2 * 6.2832 * 27 / 3, about 113.1.
      value = AbsDet(m) * (P(s, 8) - P(s, 7)) * (P(s, 3) - P(s, 2)) * P(s, 6) * 0.33333334f;
      break;
    case 1: value = AbsDet(m) * P(s, 0) * P(s, 1) * P(s, 2); break;
    case 2: value = AbsDet(m) * (P(s, 3) - P(s, 2)) * P(s, 5) * P(s, 4) * 0.5f; break;
    case 3: value = P(s, 0) * P(s, 0) * (P(s, 6) - P(s, 5)) * (P(s, 2) - P(s, 1)); break;
    case 4:
      value = RowLength(m, 2) * RowLength(m, 0) * (P(s, 3) - P(s, 2)) * P(s, 4) * 0.5f;
      break;
    case 5: value = RowLength(m, 2) * RowLength(m, 0) * P(s, 0) * P(s, 1); break;
    case 6: value = (P(s, 2) - P(s, 1)) * P(s, 3) * P(s, 0); break;
    case 7: value = std::sin(P(s, 4)) * (P(s, 3) - P(s, 2)) * P(s, 5) * 0.5f; break;
    case 8: value = P(s, 0) * (P(s, 2) - P(s, 1)); break;
    case 9: value = RowLength(m, 1) * P(s, 0); break;
    default: value = 1.0f; break;
  }
  // Keeps the measure positive when a range runs backwards, such as an end azimuth below the
  // start.
  return std::fabs(value);
}

template <std::uint32_t K>
void SampleOf(const void* s, Vec4* out) {
  Mat4 m = Placement(s);
  if (K == kShapePoint) {
    *out = Vec4{m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
    return;
  }
  *out = Vec4Transform(LocalSample(K, s), m);
}

template <std::uint32_t K>
void SampleManyOf(const void* s, std::uint32_t count, Vec4* out) {
  for (std::uint32_t i = 0; i < count; ++i) SampleOf<K>(s, &out[i]);
}

template <std::uint32_t K>
int ContainsOf(const void* s, float x, float y, float z) {
  switch (K) {
    case 0: {
      float r2 = x * x + y * y + z * z;
      if (r2 < P(s, 0) * P(s, 0) || r2 > P(s, 1) * P(s, 1)) return 0;
      float cosEnd = P(s, 7), cosStart = P(s, 8);
      // Full polar range means cosines 1 and -1, a difference of 2. The test is skipped then, as
      // rounding could push a point at a pole outside.
      if (cosStart - cosEnd < 1.999999f) {
        float length = std::sqrt(r2);
        if (y < cosEnd * length || y > cosStart * length) return 0;
      }
      // Value 10 is the start tangent and 9 the end one, so they are passed in reverse of their
      // order in the record.
      return AzimuthTest(x, z, P(s, 2), P(s, 3), P(s, 10), P(s, 9)) ? 1 : 0;
    }
    case 1:
      return std::fabs(x) < P(s, 0) * 0.5f && std::fabs(y) < P(s, 1) * 0.5f &&
                     std::fabs(z) < P(s, 2) * 0.5f
                 ? 1
                 : 0;
    case 2: {
      if (std::fabs(y) > P(s, 4) * 0.5f) return 0;
      float r2 = x * x + z * z;
      if (r2 < P(s, 0) * P(s, 0) || r2 > P(s, 1) * P(s, 1)) return 0;
      return AzimuthTest(x, z, P(s, 2), P(s, 3), P(s, 7), P(s, 6)) ? 1 : 0;
    }
    case 4: {
      float r2 = x * x + z * z;
      if (r2 < P(s, 0) * P(s, 0) || r2 > P(s, 1) * P(s, 1)) return 0;
      return AzimuthTest(x, z, P(s, 2), P(s, 3), P(s, 6), P(s, 5)) ? 1 : 0;
    }
    case 5:
      return std::fabs(x) < P(s, 0) * 0.5f && std::fabs(z) < P(s, 1) * 0.5f ? 1 : 0;
    case 9:
      return std::fabs(y) < P(s, 0) * 0.5f ? 1 : 0;
    default:
      return 0;  // surfaces, curves and the point hold no volume
  }
}

// Reads parameters and writes only the values behind them, so repeating it changes nothing.
template <std::uint32_t K>
void PrepareOf(void* s) {
  switch (K) {
    case 0:
      SetP(s, 6, P(s, 1) * P(s, 1) * P(s, 1) - P(s, 0) * P(s, 0) * P(s, 0));
      SetP(s, 7, std::cos(P(s, 5)));
      SetP(s, 8, std::cos(P(s, 4)));
      SetP(s, 9, std::tan(P(s, 3)));
      SetP(s, 10, std::tan(P(s, 2)));
      break;
    case 2:
    case 4: {
      // Kind 2 keeps its height in parameter 4, which moves its derived values one place up.
      int d = K == 2 ? 5 : 4;
      SetP(s, d, P(s, 1) * P(s, 1) - P(s, 0) * P(s, 0));
      SetP(s, d + 1, std::tan(P(s, 3)));
      SetP(s, d + 2, std::tan(P(s, 2)));
      break;
    }
    case 3:
      SetP(s, 5, std::cos(P(s, 4)));
      SetP(s, 6, std::cos(P(s, 3)));
      break;
    case 7:
      SetP(s, 5, P(s, 1) * P(s, 1) - P(s, 0) * P(s, 0));
      SetP(s, 6, std::cos(P(s, 4)));
      break;
    default:
      break;
  }
}

template <std::uint32_t K>
constexpr ShapeOperationRow RowOf() {
  return ShapeOperationRow{DimensionOf<K>, MeasureOf<K>, SampleOf<K>, SampleManyOf<K>,
                           ContainsOf<K>,  PrepareOf<K>, kKinds[K].floatCount,
                           kKinds[K].parameterCount};
}

// The order must follow the kind numbers, since BoundRow accepts a row only at the index of the
// record's kind.
const ShapeOperationRow kRows[kShapeKindCount] = {
    RowOf<0>(), RowOf<1>(), RowOf<2>(), RowOf<3>(), RowOf<4>(),  RowOf<5>(),
    RowOf<6>(), RowOf<7>(), RowOf<8>(), RowOf<9>(), RowOf<10>(),
};

// The bound row, with stale derived values prepared first; null for an unbound shape.
const ShapeOperationRow* BoundRow(void* shape) {
  if (!shape) return nullptr;
  const ShapeOperationRow* row = GetShapeOperationRow(ReadLeField<std::uint32_t>(shape, 12));
  std::uint32_t kind = ReadLeField<std::uint32_t>(shape, 4);
  // Only the row of the record's own kind, and only with room for the kind's values.
  if (!row || kind >= kShapeKindCount || row != &g_rows[kind] ||
      ReadLeField<std::uint32_t>(shape, 0) < kShapeParametersOffset + 4 * kKinds[kind].floatCount)
    return nullptr;
  // Preparing writes into the record, which is why the queries take a non-const shape.
  if (ReadLeField<std::uint32_t>(shape, 8) != 0) {
    row->prepare(shape);
    WriteLeField(shape, 8, std::uint32_t{0});
  }
  return row;
}

}  // namespace

bool InstallShapeOperationTable() {
  if (g_rows) return true;
  auto* copy = static_cast<ShapeOperationRow*>(
      AllocGameSpace(sizeof kRows, alignof(ShapeOperationRow)));
  if (!copy) return false;
  std::memcpy(copy, kRows, sizeof kRows);
  g_rows = copy;
  return true;
}

// Bound shapes then count as unbound, because GetShapeOperationRow returns null while there is no
// table.
void RemoveShapeOperationTable() { g_rows = nullptr; }

const ShapeOperationRow* GetShapeOperationRow(std::uint32_t rowAddress) {
  if (!g_rows) return nullptr;
  auto* row = GamePointer<const ShapeOperationRow>(rowAddress);
  if (!row || row < g_rows || row >= g_rows + kShapeKindCount) return nullptr;
  // An address between two row starts would have its function pointers read from the wrong fields.
  if ((reinterpret_cast<const std::uint8_t*>(row) - reinterpret_cast<const std::uint8_t*>(g_rows)) %
          sizeof(ShapeOperationRow) != 0)
    return nullptr;
  return row;
}

const ShapeOperationRow* GetShapeKindRow(std::uint32_t kind) {
  return kind < kShapeKindCount ? &kRows[kind] : nullptr;
}

bool BindShape(void* shape) {
  if (!shape || !InstallShapeOperationTable()) return false;
  // The 80-byte head must lie in the blob before size and kind are read from it; the stated size
  // is then checked the same way.
  EffectBlobRange blob;
  if (!FindEffectBlobRange(shape, &blob) || !IsInEffectBlob(blob, shape, kShapeParametersOffset))
    return false;
  std::uint32_t size = ReadLeField<std::uint32_t>(shape, 0),
                kind = ReadLeField<std::uint32_t>(shape, 4);
  if (kind >= kShapeKindCount) return false;
  if (size < kShapeParametersOffset + 4 * kKinds[kind].floatCount ||
      !IsInEffectBlob(blob, shape, size))
    return false;
  auto* bytes = static_cast<std::uint8_t*>(shape);
  // Both writes come after the checks, so a refused record keeps its bytes.
  WriteLe32(bytes + 8, 1);  // stale
  WriteLe32(bytes + 12, GameAddress(&g_rows[kind]));
  return true;
}

std::uint32_t ShapeDimension(void* shape) {
  const ShapeOperationRow* row = BoundRow(shape);
  return row ? row->dimension(shape) : 0;
}

float ShapeMeasure(void* shape) {
  const ShapeOperationRow* row = BoundRow(shape);
  return row ? row->measure(shape) : 0.0f;
}

void SampleShape(void* shape, Vec4* out) {
  const ShapeOperationRow* row = BoundRow(shape);
  if (row) row->sample(shape, out);
  else *out = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

void SampleShapeMany(void* shape, std::uint32_t count, Vec4* out) {
  const ShapeOperationRow* row = BoundRow(shape);
  if (row) {
    row->sampleMany(shape, count, out);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) out[i] = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

int ShapeContains(void* shape, float x, float y, float z) {
  const ShapeOperationRow* row = BoundRow(shape);
  return row ? row->contains(shape, x, y, z) : 0;
}

void PrepareShape(void* shape) {
  // BoundRow prepares stale values itself; mark them stale so that it always does here.
  if (!shape || !GetShapeOperationRow(ReadLeField<std::uint32_t>(shape, 12))) return;
  // A direct write to a parameter leaves this flag at 0, and the old derived values would stay in
  // use.
  WriteLeField(shape, 8, std::uint32_t{1});
  BoundRow(shape);
}
