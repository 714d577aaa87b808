/*
 * Evaluates, starts and stops effect curves through tables of per-kind functions, one template
 * instantiation for each kind. InstallEffectCurveTable must come first, then a curve's start,
 * which checks the record against its blob; after that a run finds the row through the address at
 * +12 and writes into the destination record. Wrapper kinds hold another curve at +16 and go back
 * through the public functions to run, query or stop it. Envelopes have a second table of their
 * own and are bound in the same way. The shared state is the two table globals and two
 * thread-local values: the nesting depth during starts and the source size for expressions.
 */
#include "scene/effect_curves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/math3d.h"
#include "core/random_numbers.h"
#include "scene/effect_expressions.h"
#include "scene/emitter_shapes.h"
#include "scene/lattice_noise.h"

namespace {

// Wrappers start their nested curve from inside their own start; data could nest them without
// end.
constexpr int kMaxCurveNesting = 16;
thread_local int t_startDepth = 0;
// The size of the source record that expression kinds may read (unbounded unless a caller
// knows it).
thread_local std::size_t t_sourceBytes = kExprUnboundedInput;

struct EnvelopeRow {
  void (*evaluate)(const void* envelope, float* value, float x, float dt);
  int (*isActive)(const void* envelope, float x);
};

// Null until InstallEffectCurveTable has run and again after RemoveEffectCurveTable. While it is
// null no envelope counts as bound, so envelope curves leave their output alone.
EnvelopeRow* g_envelopeRows = nullptr;
bool g_curveTableInstalled = false;

// ----- record access (records sit in blobs and in particles at any offset)

std::uint8_t* At(void* base, std::int32_t offset) { return static_cast<std::uint8_t*>(base) + offset; }
const std::uint8_t* At(const void* base, std::int32_t offset) {
  return static_cast<const std::uint8_t*>(base) + offset;
}

// ----- envelopes

std::uint32_t EnvelopeBytes(std::uint32_t kind) { return 16 + 4 * (kind < 3 ? 4 : 7); }

float Smoothstep(float u) { return (3.0f - 2.0f * u) * u * u; }
// Needs a < b. The callers come here only with a <= x < b, so the division never meets an empty
// interval. Ramp(3, 2, 6, 0, 8) is 8 * 1 / 4 = 2.
float Ramp(float x, float a, float b, float ya, float yb) {
  return ya + (yb - ya) * (x - a) / (b - a);
}
float SmoothRamp(float x, float a, float b, float ya, float yb) {
  return ya + (yb - ya) * Smoothstep((x - a) / (b - a));
}
// One implicit step of a first-order lag toward target.
float Relax(float value, float target, float rate, float dt) {
  // Dividing by 1 + rate * dt keeps the result between value and target for any rate and dt that
  // are not negative, so a long frame cannot overshoot. From 0 toward 1 with rate 1 and dt 1 it
  // gives 0.5.
  return (value - target) / (rate * dt + 1.0f) + target;
}
// The relaxation in of kinds 1, 6, 7 and 8: the first step after t0 starts from y0, later
// steps continue from the value held.
void RelaxIn(float* value, float x, float dt, float t0, float rate, float y0, float target) {
  if (x <= t0 + dt) *value = y0;
  if (x <= t0) return;
  *value = Relax(*value, target, rate, dt);
}

// The relaxing kinds read the value held from the previous call, so they must be stepped in time
// order with the true dt. The ramp kinds depend on x alone and may be asked for any time.
template <std::uint32_t K>
void EnvelopeEvaluate(const void* e, float* value, float x, float dt) {
  auto p = [e](int i) { return ReadLeF32(At(e, 16 + 4 * i)); };
  if (K <= 2) {
    // In kind 1 the second parameter is a rate and not a time.
    float t0 = p(0), t1 = p(1), y0 = p(2), y1 = p(3);
    if (K == 1) {
      RelaxIn(value, x, dt, t0, t1, y0, y1);
    } else if (x < t0) {
      *value = y0;
    } else if (x < t1) {
      *value = K == 0 ? Ramp(x, t0, t1, y0, y1) : SmoothRamp(x, t0, t1, y0, y1);
    } else {
      *value = y1;
    }
    return;
  }
  // Kinds 6 to 8 use t1 as a rate, and kinds 4, 7 and 10 use t3 as one; elsewhere both are times.
  // Kind 3 with times 1, 2, 5, 6 and values 0, 10, 0 gives 5 at x = 1.5, 10 at 4, 5 at 5.5 and 0
  // from 6 on.
  float t0 = p(0), t1 = p(1), t2 = p(2), t3 = p(3), y0 = p(4), y1 = p(5), y2 = p(6);
  // The first segment: up to t2 (rising, then holding y1).
  if (x < t2) {
    if (K == 6 || K == 7 || K == 8) {
      RelaxIn(value, x, dt, t0, t1, y0, y1);
    } else if (x < t0) {
      *value = y0;
    } else if (x < t1) {
      bool smooth = K >= 9;
      *value = smooth ? SmoothRamp(x, t0, t1, y0, y1) : Ramp(x, t0, t1, y0, y1);
    } else {
      *value = y1;
    }
    return;
  }
  // The second segment, from t2.
  switch (K) {
    // The relaxation starts from whatever value is held when x reaches t2, even if the first
    // segment never got to y1. The ramps below always start from y1.
    case 4:
    case 7:
    case 10:
      *value = Relax(*value, y2, t3, dt);
      return;
    case 5:
    case 8:
    case 11:
      *value = x < t3 ? SmoothRamp(x, t2, t3, y1, y2) : y2;
      return;
    default:  // 3, 6, 9
      *value = x < t3 ? Ramp(x, t2, t3, y1, y2) : y2;
      return;
  }
}

// A relaxing kind never quite reaches its target, so it counts as finished 8 / rate after the
// relaxation begins; with small steps about e^-8 of the distance, 0.03%, is then left. With t0 = 1
// and rate 4, kind 1 is active until x = 3.
template <std::uint32_t K>
int EnvelopeActive(const void* e, float x) {
  auto p = [e](int i) { return ReadLeF32(At(e, 16 + 4 * i)); };
  switch (K) {
    case 0:
    case 2: return x < p(1);
    case 1: return x < p(0) + 8.0f / p(1);
    case 4:
    case 7:
    case 10: return x < p(2) + 8.0f / p(3);
    default: return x < p(3);
  }
}

template <std::uint32_t K>
constexpr EnvelopeRow EnvelopeRowOf() {
  return EnvelopeRow{EnvelopeEvaluate<K>, EnvelopeActive<K>};
}

// Indexed by kind, so the order of the entries must follow the kind numbers.
const EnvelopeRow kEnvelopeRows[kEnvelopeKindCount] = {
    EnvelopeRowOf<0>(), EnvelopeRowOf<1>(), EnvelopeRowOf<2>(),  EnvelopeRowOf<3>(),
    EnvelopeRowOf<4>(), EnvelopeRowOf<5>(), EnvelopeRowOf<6>(),  EnvelopeRowOf<7>(),
    EnvelopeRowOf<8>(), EnvelopeRowOf<9>(), EnvelopeRowOf<10>(), EnvelopeRowOf<11>(),
};

// The stored address must be that of the row for the kind now in the record. An envelope that was
// never bound, or whose kind was changed after binding, gives null instead of running with the
// wrong parameter layout.
const EnvelopeRow* BoundEnvelopeRow(const void* envelope) {
  if (!g_envelopeRows) return nullptr;
  std::uint32_t kind = ReadLe32(At(envelope, 4));
  if (kind >= kEnvelopeKindCount) return nullptr;
  const EnvelopeRow* row = &g_envelopeRows[kind];
  return GamePointer<const EnvelopeRow>(ReadLe32(At(envelope, 12))) == row ? row : nullptr;
}

bool BindEnvelopeRow(void* envelope) {
  if (!g_envelopeRows) return false;
  std::uint32_t kind = ReadLe32(At(envelope, 4));
  if (kind >= kEnvelopeKindCount) return false;
  WriteLe32(At(envelope, 12), GameAddress(&g_envelopeRows[kind]));
  return true;
}

// ----- curve kinds

enum CurveGroup { kEnvelopeGroup, kEventGroup, kExpressionGroup, kWrapperGroup };

// Start, stop and extent checks all rely on this grouping, so a new kind must be placed here
// first. Numbers out of range also fall into the wrapper group, which is why callers with a kind
// from data test it against kCurveKindCount beforehand.
constexpr CurveGroup GroupOf(std::uint32_t kind) {
  switch (kind) {
    case 0: case 1: case 2: case 3: case 9: case 10: case 11: case 12:
      return kEnvelopeGroup;
    case 5: case 14: case 15: case 16:
      return kEventGroup;
    case 4: case 6: case 17: case 18: case 19: case 20: case 26:
      return kExpressionGroup;
    default:
      return kWrapperGroup;
  }
}

ExprNodeKind ExpressionKindOf(std::uint32_t kind) {
  switch (kind) {
    case 4: case 6: return ExprNodeKind::kScalar;
    case 17: case 18: return ExprNodeKind::kVector;
    default: return ExprNodeKind::kMatrix;
  }
}

// The nested record begins at +16, so its words [1], [2] and [3] (kind, destination offset, row
// address) are the outer record's +20, +24 and +28.
std::uint32_t* Nested(void* curve) { return reinterpret_cast<std::uint32_t*>(At(curve, 16)); }
const std::uint32_t* Holder(const void* curve) {
  return reinterpret_cast<const std::uint32_t*>(At(curve, 16));
}

// x reduced by repeated subtraction of the period while not below it; far-out values come near
// through fmod first, so no value loops for long. A period that is not positive leaves x.
float ReducePeriod(float x, float period) {
  if (!(period > 0.0f) || !std::isfinite(period) || !std::isfinite(x)) return x;
  // After this at most 64 subtractions are left. With period 2, 7.5 becomes 1.5. A negative x
  // passes through unchanged.
  if (x > 64.0f * period) x = std::fmod(x, period);
  while (x >= period) x -= period;
  return x;
}

// Into [-pi, pi) by whole turns, bounded the same way.
float WrapAngle(float a) {
  constexpr float kTurn = 6.2831855f, kHalf = 3.1415927f;
  if (!std::isfinite(a)) return a;
  // fmod keeps the sign and leaves less than one turn, so each loop below then runs at most once.
  // An angle of 4 becomes about -2.283.
  if (std::fabs(a) > 64.0f * kTurn) a = std::fmod(a, kTurn);
  while (a < -kHalf) a += kTurn;
  while (a >= kHalf) a -= kTurn;
  return a;
}

// Sum of the event values whose time lies in [start, end); events are in ascending time order.
float EventSum(const void* curve, float start, float end) {
  std::uint32_t n = ReadLe32(At(curve, 28));
  float sum = 0.0f;
  for (std::uint32_t i = 0; i < n; ++i) {
    float t = ReadLeF32(At(curve, static_cast<std::int32_t>(32 + 8 * i)));
    // Stopping here is right only because the times ascend; an unsorted table would lose events.
    if (!(t < end)) break;
    if (t >= start) sum += ReadLeF32(At(curve, static_cast<std::int32_t>(36 + 8 * i)));
  }
  return sum;
}

void RunEnvelope(const void* curve, void* out, float x, float dt) {
  const void* envelope = At(curve, 32);
  const EnvelopeRow* row = BoundEnvelopeRow(envelope);
  if (!row) return;
  // The current output goes in as the starting value because relaxing envelopes keep their state
  // there. The local copy is needed since the field may lie at an unaligned offset.
  float value = ReadLeF32(At(out, 0));
  row->evaluate(envelope, &value, x, dt);
  WriteLeF32(At(out, 0), value);
}

// Kinds 0-3 (and their periodic forms 9-12): the envelope with time normalised by the factor
// (1, 3) and in units of the amplitude (2, 3).
void EnvelopeCurve(std::uint32_t form, const void* curve, void* d, void* out, float x, float dt,
                   bool periodic) {
  float n = 1.0f;
  // The factor comes from the destination record, not from the source. With 4 stored there, x = 2
  // and dt = 0.1 become 0.5 and 0.025; dt must shrink along with x or relaxing kinds would run too
  // fast.
  if (form == 1 || form == 3) {
    n = 1.0f / ReadLeF32(At(d, ReadLeI32(At(curve, 20))));
    x *= n;
    dt *= n;
  }
  // This comes after the normalisation, so in the periodic forms of 1 and 3 the period is measured
  // in normalised time.
  if (periodic) x = ReducePeriod(x, ReadLeF32(At(curve, 28)));
  float m = 1.0f;
  if (form == 2 || form == 3) {
    m = ReadLeF32(At(d, ReadLeI32(At(curve, 24))));
    // An amplitude of 0 scales whatever the envelope gives to 0. Divided by it, the value a
    // relaxing envelope holds would turn into 0 / 0 and stay there.
    if (m == 0.0f) {
      WriteLeF32(At(out, 0), 0.0f);
      return;
    }
    // The output holds the scaled value, so the amplitude is taken out before the envelope runs
    // and put back after. With amplitude 5 and output 10, a relaxing envelope continues from 2.
    WriteLeF32(At(out, 0), ReadLeF32(At(out, 0)) / m);
  }
  RunEnvelope(curve, out, x, dt);
  if (form == 2 || form == 3) WriteLeF32(At(out, 0), ReadLeF32(At(out, 0)) * m);
}

template <std::uint32_t K>
void CurveEvaluate(void* curve, void* d, const void* s, float dt) {
  std::uint8_t* out = At(d, ReadLeI32(At(curve, 8)));
  constexpr CurveGroup group = GroupOf(K);
  // Only these two groups keep a source offset at +16. In the others the expression holder or the
  // nested curve begins there, and its bytes must not be used as an offset.
  float x = 0.0f;
  if (group == kEnvelopeGroup || group == kEventGroup)
    x = ReadLeF32(At(s, ReadLeI32(At(curve, 16))));
  switch (K) {
    case 0: case 1: case 2: case 3:
      EnvelopeCurve(K, curve, d, out, x, dt, false);
      return;
    case 9: case 10: case 11: case 12:
      EnvelopeCurve(K - 9, curve, d, out, x, dt, true);
      return;
    case 4:
      WriteLeF32(At(out, 0), EvaluateHeldScalar(Holder(curve), s, t_sourceBytes));
      return;
    // Integrates: the expression is a rate, and its value times dt is added to what the output
    // already holds.
    case 6:
      WriteLeF32(At(out, 0),
                 ReadLeF32(At(out, 0)) + EvaluateHeldScalar(Holder(curve), s, t_sourceBytes) * dt);
      return;
    case 5:
    case 14: {
      // The output is overwritten with this step's sum, so it falls back to 0 in a step without
      // events.
      float sum = EventSum(curve, x, x + dt);
      if (K == 14) sum *= ReadLeF32(At(d, ReadLeI32(At(curve, 20))));
      WriteLeF32(At(out, 0), sum);
      return;
    }
    case 15:
    case 16: {
      float period = ReadLeF32(At(curve, 24));
      x = ReducePeriod(x, period);
      float sum = EventSum(curve, x, x + dt);
      // The step crosses the end of the period, so the events at the start of the next round are
      // added. With period 10, x = 9.5 and dt = 1, the second range is [0, 0.5).
      if (x + dt > period) sum += EventSum(curve, 0.0f, x + dt - period);
      if (K == 16) sum *= ReadLeF32(At(d, ReadLeI32(At(curve, 20))));
      WriteLeF32(At(out, 0), sum);
      return;
    }
    case 7:
    case 8: {
      std::uint32_t* nested = Nested(curve);
      RunEffectCurve(nested, d, s, dt);
      // The nested curve leaves a float in the same destination record, and this turns it into a
      // byte, cutting off the fraction: 0.5 gives 127.5, stored as 127. The negated test below
      // also sends NaN to 0.
      float channel = ReadLeF32(At(d, static_cast<std::int32_t>(nested[2]))) * 255.0f;
      // Clamped: a value outside 0..1 would otherwise keep only the low byte of its integer.
      if (!(channel > 0.0f)) channel = 0.0f;
      if (channel > 255.0f) channel = 255.0f;
      *out = static_cast<std::uint8_t>(channel);
      return;
    }
    case 13: {
      std::uint32_t* nested = Nested(curve);
      RunEffectCurve(nested, d, s, dt);
      // The angle is wrapped in place at the nested curve's offset; this kind writes nothing at
      // its own.
      auto offset = static_cast<std::int32_t>(nested[2]);
      WriteLeF32(At(d, offset), WrapAngle(ReadLeF32(At(d, offset))));
      return;
    }
    case 17: {
      Vec4 scratch;
      std::memcpy(out, EvaluateHeldVector(Holder(curve), s, &scratch, t_sourceBytes), sizeof(Vec4));
      return;
    }
    case 18: {
      Vec4 scratch;
      Vec4 v = *EvaluateHeldVector(Holder(curve), s, &scratch, t_sourceBytes);
      // Only x, y and z are integrated; the fourth component of the output stays as it was.
      for (int i = 0; i < 3; ++i) {
        const float c[3] = {v.x, v.y, v.z};
        WriteLeF32(At(out, 4 * i), ReadLeF32(At(out, 4 * i)) + c[i] * dt);
      }
      return;
    }
    case 19: {
      Mat4 scratch;
      std::memcpy(out, EvaluateHeldMatrix(Holder(curve), s, &scratch, t_sourceBytes), sizeof(Mat4));
      return;
    }
    case 20: {
      Mat4 scratch;
      Mat4 a = *EvaluateHeldMatrix(Holder(curve), s, &scratch, t_sourceBytes);
      // Builds identity + matrix * dt, one Euler step, and multiplies the output matrix by it.
      // With dt = 0 this is the identity and the output does not change. The corner element is set
      // to exactly 1 whatever the expression gave there.
      for (auto& row : a.m)
        for (float& e : row) e *= dt;
      for (int i = 0; i < 3; ++i) a.m[i][i] += 1.0f;
      a.m[3][3] = 1.0f;
      WriteLeField(out, 0, MatrixMultiply(ReadLeField<Mat4>(out, 0), a));
      return;
    }
    case 26: {
      Mat4 scratch;
      Mat4 m = *EvaluateHeldMatrix(Holder(curve), s, &scratch, t_sourceBytes);
      m.m[3][3] = 0.0f;
      // The rate of change depends on the current vector itself, transformed by the matrix. It is
      // read whole before any component is updated, so all three use the same starting values; w
      // is kept.
      auto current = ReadLeField<Vec4>(out, 0);
      Vec4 v = Vec4Transform(current, m);
      current.x += v.x * dt;
      current.y += v.y * dt;
      current.z += v.z * dt;
      WriteLeField(out, 0, current);
      return;
    }
    case 21:
    case 22:
    case 23: {
      std::uint32_t* nested = Nested(curve);
      auto offset = static_cast<std::int32_t>(nested[2]);
      // Must be read before the nested curve overwrites it, since only the change moves the
      // matrix. Row 3 shifts along row 0, 1 or 2 for kinds 21, 22 and 23: a nested value going
      // from 2 to 2.5 along the row (0, 1, 0) adds 0.5 to the second element.
      float old = ReadLeF32(At(d, offset));
      RunEffectCurve(nested, d, s, dt);
      float delta = ReadLeF32(At(d, offset)) - old;
      constexpr int axis = static_cast<int>(K) - 21;
      for (int i = 0; i < 3; ++i) {
        std::int32_t t = 48 + 4 * i;
        WriteLeF32(At(out, t),
                   ReadLeF32(At(out, t)) + delta * ReadLeF32(At(out, 16 * axis + 4 * i)));
      }
      return;
    }
    case 24:
    case 25: {
      // The nested curve's whole reach must lie in the record the address names.
      std::uint64_t reach = 16, sourceReach = 0;
      if (!EffectCurveExtents(Nested(curve), &reach, &sourceReach)) return;
      // The output field holds the address of another record, looked up again on each run. At
      // least 16 bytes are asked for because kind 25 reads the word at +12 below.
      void* record = GameAddressToPointer(ReadLe32(At(out, 0)), std::max<std::uint64_t>(reach, 16));
      if (!record) return;
      RunEffectCurve(Nested(curve), record, s, dt);
      // The refresh of the record: a shape prepares its derived values again.
      if (K == 25 && GetShapeOperationRow(ReadLe32(At(record, 12)))) PrepareShape(record);
      return;
    }
    default:
      return;
  }
}

// Tells whether a curve still has something to do at the source's current time.
template <std::uint32_t K>
int CurveActive(void* curve, const void* s) {
  switch (K) {
    case 0: case 1: case 2: case 3: {
      const void* envelope = At(curve, 32);
      const EnvelopeRow* row = BoundEnvelopeRow(envelope);
      return row ? row->isActive(envelope, ReadLeF32(At(s, ReadLeI32(At(curve, 16))))) : 0;
    }
    case 5:
    case 14: {
      std::uint32_t n = ReadLe32(At(curve, 28));
      // Without this test n - 1 would wrap around. Since the times ascend, the last event alone
      // decides whether any are still to come.
      if (n == 0) return 0;
      return ReadLeF32(At(curve, static_cast<std::int32_t>(32 + 8 * (n - 1)))) >=
             ReadLeF32(At(s, ReadLeI32(At(curve, 16))));
    }
    // Wrappers are active as long as their nested curve is. Periodic envelopes, periodic events
    // and expressions have no end of their own, so they always report 1.
    default:
      if (GroupOf(K) == kWrapperGroup) return IsEffectCurveActive(Nested(curve), s);
      return 1;
  }
}

// A wrapper's start tests this word to learn whether its nested curve failed, so failure has to
// leave 0 here.
void Unbind(void* curve) { WriteLe32(At(curve, 12), 0); }

// What the record needs of its blob for the kind; false when it does not fit.
bool CheckAndStart(std::uint32_t kind, void* curve, const EffectBlobRange& blob) {
  if (!IsInEffectBlob(blob, curve, 16)) return false;
  switch (GroupOf(kind)) {
    case kEnvelopeGroup: {
      // 48 bytes cover the curve's 32 and the envelope's header, enough to read the envelope's
      // kind. Only then is the full size known: 64 bytes for envelope kinds 0 to 2, 76 for the
      // rest.
      if (!IsInEffectBlob(blob, curve, 48)) return false;
      std::uint32_t envelopeKind = ReadLe32(At(curve, 32 + 4));
      if (envelopeKind >= kEnvelopeKindCount ||
          !IsInEffectBlob(blob, curve, 32 + EnvelopeBytes(envelopeKind)))
        return false;
      return BindEnvelopeRow(At(curve, 32));
    }
    case kEventGroup: {
      if (!IsInEffectBlob(blob, curve, 32)) return false;
      // Computed in 64 bits because the count comes from the data: 0x20000000 events would make a
      // 32-bit product of 0 and pass. The comparison with the bytes left in the blob comes before
      // the narrowing to size_t.
      std::uint64_t bytes = 32 + std::uint64_t{ReadLe32(At(curve, 28))} * 8;
      return bytes <= static_cast<std::uint64_t>(blob.end - At(curve, 0)) &&
             IsInEffectBlob(blob, curve, static_cast<std::size_t>(bytes));
    }
    case kExpressionGroup: {
      BuildNoiseValueTable();
      BuildNoiseVectorTable();
      auto* holder = reinterpret_cast<std::uint32_t*>(At(curve, 16));
      return ReadyEffectExpression(holder, ExpressionKindOf(kind), blob);
    }
    case kWrapperGroup: {
      // The 32 bytes are the two headers, the wrapper's and the nested curve's. The nested start
      // checks the rest of its own record.
      if (!IsInEffectBlob(blob, curve, 32) || t_startDepth >= kMaxCurveNesting) return false;
      std::uint32_t* nested = Nested(curve);
      // Clears any address left in the data, so that the test after the start reflects this start
      // alone.
      nested[3] = 0;  // bound only by this start
      ++t_startDepth;
      StartCurveByKind(nested);
      --t_startDepth;
      return nested[3] != 0;
    }
  }
  return false;
}

// A failed check is not reported to the caller; it shows only in the cleared address at +12. The
// alignment is tested first because the record is also accessed through 32-bit pointers.
template <std::uint32_t K>
void CurveStart(void* curve) {
  EffectBlobRange blob;
  if (reinterpret_cast<std::uintptr_t>(curve) % 4 != 0 || !FindEffectBlobRange(curve, &blob) ||
      !CheckAndStart(K, curve, blob))
    Unbind(curve);
}

// Undoes only what the start set up inside the record. The curve's own address is left for
// StopEffectCurve to clear, and event curves have nothing to undo.
template <std::uint32_t K>
void CurveStop(void* curve) {
  switch (GroupOf(K)) {
    case kEnvelopeGroup:
      WriteLe32(At(curve, 32 + 12), 0);
      break;
    case kExpressionGroup: UnreadyEffectExpression(reinterpret_cast<std::uint32_t*>(At(curve, 16))); break;
    case kWrapperGroup: StopEffectCurve(Nested(curve)); break;
    case kEventGroup: break;
  }
}

template <std::uint32_t K>
constexpr CurveKindRow CurveRowOf() {
  return CurveKindRow{CurveEvaluate<K>, CurveActive<K>, CurveStart<K>, CurveStop<K>};
}

template <std::uint32_t... K>
constexpr auto MakeCurveRows(std::integer_sequence<std::uint32_t, K...>) {
  return std::array<CurveKindRow, sizeof...(K)>{CurveRowOf<K>()...};
}

// One row per kind, in kind order, made from the sequence 0 to kCurveKindCount - 1. A new kind
// needs a higher count and its cases in the switches above.
const auto kCurveRows = MakeCurveRows(std::make_integer_sequence<std::uint32_t, kCurveKindCount>{});

const CurveKindRow* BoundCurveRow(const void* curve) {
  if (!curve || reinterpret_cast<std::uintptr_t>(curve) % 4 != 0) return nullptr;
  const CurveKindRow* row = GetCurveKindRow(ReadLe32(At(curve, 12)));
  // The row must be the one of the record's own kind (its start checked the record for it).
  std::uint32_t kind = ReadLe32(At(curve, 4));
  if (!row || kind >= kCurveKindCount || row->evaluate != kCurveRows[kind].evaluate) return nullptr;
  return row;
}

}  // namespace

namespace {

// Follows the nesting and raises each reach to the furthest byte used. The depth limit matters
// because the walk recurses on data.
bool Extents(const void* curve, std::uint64_t* d, std::uint64_t* s, int depth) {
  if (depth > kMaxCurveNesting) return false;
  const std::uint32_t kind = ReadLe32(At(curve, 4));
  if (kind >= kCurveKindCount) return false;
  // A 4-byte field at offset 8 raises the reach to 12. The sum is made in 64 bits, so a large
  // offset cannot wrap.
  auto need = [](std::uint64_t* reach, std::int32_t offset, std::uint64_t width) {
    if (offset < 0) return false;
    *reach = std::max(*reach, static_cast<std::uint64_t>(offset) + width);
    return true;
  };
  const std::int32_t out = ReadLeI32(At(curve, 8));
  switch (GroupOf(kind)) {
    case kEnvelopeGroup: {
      const std::uint32_t form = kind >= 9 ? kind - 9 : kind;
      if (!need(d, out, 4) || !need(s, ReadLeI32(At(curve, 16)), 4)) return false;
      if ((form == 1 || form == 3) && !need(d, ReadLeI32(At(curve, 20)), 4)) return false;
      if ((form == 2 || form == 3) && !need(d, ReadLeI32(At(curve, 24)), 4)) return false;
      return true;
    }
    case kEventGroup:
      if (!need(d, out, 4) || !need(s, ReadLeI32(At(curve, 16)), 4)) return false;
      return (kind != 14 && kind != 16) || need(d, ReadLeI32(At(curve, 20)), 4);
    // The source reach is not raised here: expressions are given t_sourceBytes as their limit when
    // they run.
    case kExpressionGroup:
      return need(d, out, kind == 17 || kind == 18 || kind == 26 ? 16
                          : kind == 19 || kind == 20              ? 64
                                                                  : 4);
    case kWrapperGroup: {
      const void* nested = At(curve, 16);
      if (kind == 24 || kind == 25) {
        // The nested curve writes another record, checked when it runs.
        std::uint64_t elsewhere = 0;
        // In this record only the 4 bytes of the address count. The source is shared with the
        // nested curve, so its source reach is still passed up.
        return need(d, out, 4) && Extents(nested, &elsewhere, s, depth + 1);
      }
      // Wrappers read or rewrite a float at the nested curve's offset, so 4 bytes are required
      // there even if the nested kind writes less.
      if (!Extents(nested, d, s, depth + 1) || !need(d, ReadLeI32(At(nested, 8)), 4)) return false;
      if (kind == 7 || kind == 8) return need(d, out, 1);
      if (kind >= 21) return need(d, out, 64);
      return true;
    }
  }
  return false;
}

}  // namespace

// For started curves only, since the fields are read without a blob check. The reaches are only
// ever raised, so one pair can gather the needs of a whole list; after a false result they may be
// partly raised.
bool EffectCurveExtents(const void* curve, std::uint64_t* destination, std::uint64_t* source) {
  if (!curve) return false;
  return Extents(curve, destination, source, 0);
}

void RunEffectCurveOn(void* curve, void* destination, const void* source,
                      std::size_t sourceBytes, float dt) {
  // Saved and put back so that a call made inside another run does not change the outer run's
  // limit. Nested curves run under the same limit.
  const std::size_t saved = t_sourceBytes;
  t_sourceBytes = sourceBytes;
  RunEffectCurve(curve, destination, source, dt);
  t_sourceBytes = saved;
}

bool InstallEffectCurveTable() {
  if (!g_envelopeRows) {
    // The rows are copied into the game address space because an envelope record has only 32 bits
    // to store its row's address.
    auto* rows = static_cast<EnvelopeRow*>(AllocGameSpace(sizeof kEnvelopeRows, alignof(EnvelopeRow)));
    if (!rows) return false;
    std::memcpy(rows, kEnvelopeRows, sizeof kEnvelopeRows);
    g_envelopeRows = rows;
  }
  if (!g_curveTableInstalled) {
    // If this fails the envelope rows stay in place, and a later call tries only this step again.
    if (!SetCurveDescriptorTable(kCurveRows.data(), kCurveKindCount)) return false;
    g_curveTableInstalled = true;
  }
  return true;
}

void RemoveEffectCurveTable() {
  if (g_curveTableInstalled) SetCurveDescriptorTable(nullptr, 0);
  g_curveTableInstalled = false;
  g_envelopeRows = nullptr;
}

bool InitEffectMaths() {
  // The noise tables are built by the first expression made ready, not here: their contents
  // depend on how many random numbers were drawn before that.
  return InstallEffectCurveTable() && InstallShapeOperationTable();
}

void ShutdownEffectMaths() {
  RemoveEffectCurveTable();
  RemoveShapeOperationTable();
  ResetNoiseTables();
  ResetExprRegisters();
}

void RunEffectCurve(void* curve, void* destination, const void* source, float dt) {
  const CurveKindRow* row = BoundCurveRow(curve);
  if (row && row->evaluate) row->evaluate(curve, destination, source, dt);
}

int IsEffectCurveActive(void* curve, const void* source) {
  const CurveKindRow* row = BoundCurveRow(curve);
  return row && row->isActive ? row->isActive(curve, source) : 0;
}

void StopEffectCurve(void* curve) {
  const CurveKindRow* row = BoundCurveRow(curve);
  if (!row) return;
  // The row's stop must run before the binding is cleared, because the row is found through that
  // binding. For a wrapper this unbinds the nested curve first and then the outer one.
  if (row->stop) row->stop(curve);
  Unbind(curve);
}

// Installs the tables if needed, so it also works before InitEffectMaths. False for a null
// envelope, an unknown kind or a failed installation.
bool BindEffectEnvelope(void* envelope) {
  return envelope && InstallEffectCurveTable() && BindEnvelopeRow(envelope);
}

// With a null or unbound envelope, *value is left as it was.
void EvaluateEffectEnvelope(const void* envelope, float* value, float x, float dt) {
  const EnvelopeRow* row = envelope ? BoundEnvelopeRow(envelope) : nullptr;
  if (row) row->evaluate(envelope, value, x, dt);
}

int IsEffectEnvelopeActive(const void* envelope, float x) {
  const EnvelopeRow* row = envelope ? BoundEnvelopeRow(envelope) : nullptr;
  return row ? row->isActive(envelope, x) : 0;
}
