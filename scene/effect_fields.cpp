/*
 * Computes the force vector that a tree of field records gives at a point, with groups summing
 * their sub-fields, and masks and falloffs turning position or time into weights. The records sit
 * in one byte body and point to each other by offsets, which are resolved against the body's range
 * before use. A bind checks the tree and fills each record's current values, an update runs
 * curves, moves masks and advances clocks, and an evaluation reads what those two left. The
 * recursive walks share a per-thread visit budget that the public entry points refill.
 */
#include "scene/effect_fields.h"

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/random_numbers.h"
#include "scene/effect_curves.h"
#include "scene/effect_frames.h"
#include "scene/effect_manager.h"
#include "scene/lattice_noise.h"

namespace {

Vec4 Scaled(const Vec4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }

// Records shared between several parents are visited once per parent: each walk from a
// field (a binding, an update, an answer) visits at most this many records.
constexpr int kVisitBudget = 4096;
thread_local int g_budget = 0;
// The depth test comes first, so a record refused for its depth costs no budget. The depth limit
// also ends a cycle of offsets, which would otherwise recurse until the budget ran out.
bool Visit(int depth) { return depth <= kEffectFieldMaxDepth && g_budget-- > 0; }

std::uint8_t* Mutable(const void* p) {
  return const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(p));
}

// The record `offset` bytes from `holder`, when `bytes` of it lie in the body (4-aligned).
std::uint8_t* Resolve(const EffectBlobRange& body, const void* holder, std::uint32_t offset,
                      std::uint64_t bytes) {
  const std::int64_t at = body.OffsetOf(holder, offset, bytes);
  return at < 0 ? nullptr : Mutable(body.begin + at);
}

EffectBlobRange RangeOf(EffectBodyNode* node) {
  const EffectBodyRange body = GetEffectBodyRange(node);
  return {body.begin, body.end};
}

// ---- falloffs

constexpr std::uint32_t kFalloffBytes = 24;
constexpr std::uint32_t kFalloffHolderAt = 16;

std::int32_t KindOf(const std::uint8_t* record) { return ReadLeI32(record + 4); }

bool BindFalloff(std::uint8_t* f, const EffectBlobRange& body) {
  if (!body.Holds(f, kFalloffBytes)) return false;
  const std::int32_t kind = KindOf(f);
  if (kind < 0 || kind >= static_cast<std::int32_t>(kEffectFalloffKindCount)) return false;
  WriteLe32(f + 12, static_cast<std::uint32_t>(kind));
  if (kind == 5) {
    // The holder is sized by kExprHolderWords and not by the 24 bytes checked above, so kind 5
    // needs its own range test before the holder is touched.
    if (!body.Holds(f, kFalloffHolderAt + 4 * (kExprHolderWords + 1))) return false;
    auto* holder = reinterpret_cast<std::uint32_t*>(f + kFalloffHolderAt);
    if (!IsEffectExpressionReady(holder) &&
        !ReadyEffectExpression(holder, ExprNodeKind::kScalar, body))
      return false;
  }
  WriteLe32(f + 8, 1);
  return true;
}

// Kinds 0 to 4 answer 1 below t0 and then drop: 0 at once, 1 in a straight line, 2 exponentially,
// 3 along a smooth curve, 4 hyperbolically. With t0 = 2, length = 4 and x = 3, u is 1 and the
// answers are 0, 0.75, about 0.78, 0.84375 and 0.8.
float Falloff(const std::uint8_t* f, float x, const EffectBlobRange& body) {
  if (!body.Holds(f, kFalloffBytes)) return 0.0f;
  const float t0 = ReadLeF32(f + 16), length = ReadLeF32(f + 20);
  const std::int32_t kind = KindOf(f);
  // Handled before t0 and length are used, because for kind 5 those two floats are really the
  // first words of the holder.
  if (kind == 5) {
    if (!body.Holds(f, kFalloffHolderAt + 4 * (kExprHolderWords + 1))) return 0.0f;
    const auto* holder = reinterpret_cast<const std::uint32_t*>(f + kFalloffHolderAt);
    // The expression reads x as its input record's first word.
    return EvaluateHeldScalar(holder, &x, sizeof x);
  }
  if (x < t0) return kind >= 0 && kind <= 4 ? 1.0f : 0.0f;
  const float u = x - t0;
  // Right at t0 a length of 0 would divide 0 by 0: the curves start from 1 there, as any
  // other length gives.
  if (u == 0.0f && length == 0.0f && (kind == 2 || kind == 4)) return 1.0f;
  switch (kind) {
    case 0: return 0.0f;
    case 1: return u < length ? 1.0f - u / length : 0.0f;
    case 2: return std::exp(-u / length);
    case 3: {
      // Written as a negated less-than so that a length of 0 or NaN leaves here, before the
      // division.
      if (!(u < length)) return 0.0f;
      const float s = 1.0f - u / length;
      return (3.0f - 2.0f * s) * s * s;
    }
    case 4: return length / (length + u);
    default: return 0.0f;
  }
}

// ---- masks

constexpr std::uint32_t kSphereFalloffAt = 52;
constexpr std::uint32_t kLineFalloffAt = 120;
constexpr std::uint32_t kClockFalloffAt = 20;

// Size of a mask record by its kind, or 0 when its head is outside the body or the kind is
// unknown. The count is widened to 64 bits first: a count of 0x40000000 would make 4 * n wrap to 0
// in 32 bits, and the record would seem to be 20 bytes long.
std::uint64_t MaskBytes(const std::uint8_t* m, const EffectBlobRange& body) {
  if (!body.Holds(m, 16)) return 0;
  const std::int32_t kind = KindOf(m);
  if (kind >= 0 && kind <= 3) {
    if (!body.Holds(m, 20)) return 0;
    return 20 + 4 * std::uint64_t{ReadLe32(m + 16)};
  }
  switch (kind) {
    case 4: return kSphereFalloffAt + kFalloffBytes;
    case 5: case 6: return kLineFalloffAt + kFalloffBytes;
    case 7: return kClockFalloffAt + kFalloffBytes;
    default: return 0;
  }
}

std::uint8_t* FalloffOf(const std::uint8_t* m) {
  switch (KindOf(m)) {
    case 4: return Mutable(m + kSphereFalloffAt);
    case 5: case 6: return Mutable(m + kLineFalloffAt);
    default: return Mutable(m + kClockFalloffAt);
  }
}

std::uint8_t* Child(const std::uint8_t* m, std::uint32_t i, const EffectBlobRange& body) {
  return Resolve(body, m, ReadLe32(m + 20 + 4 * i), 16);
}

// The owner's 4-vector at `offset` (none: false).
bool OwnerVector(const std::uint8_t* owner, std::int32_t offset, const EffectBlobRange& body,
                 Vec4* out) {
  if (!owner || offset <= 0 || !body.Holds(owner + offset, 16)) return false;
  *out = ReadLeField<Vec4>(owner + offset);
  return true;
}

// Refreshes the words from 16 on that Mask reads. They are derived from the stored rest values and
// the owner's present ones, not from their own last value, so repeated updates do not add up.
void FollowOwner(std::uint8_t* m, const std::uint8_t* owner, const EffectBlobRange& body,
                 bool binding) {
  switch (KindOf(m)) {
    case 4: {
      Vec4 v = ReadLeField<Vec4>(m + 32);
      Vec4 o;
      if (OwnerVector(owner, ReadLeI32(m + 48), body, &o)) v = Add(v, o);
      WriteLeField<Vec4>(m + 16, v);
      return;
    }
    case 5: case 6: {
      const auto local = ReadLeField<Mat4>(m + 48);
      Vec4 v;
      // The point and the axis follow the owner separately. One that follows nothing takes its
      // matrix row at bind, row 3 for the point and row 1 for the axis, and keeps it through
      // updates.
      if (OwnerVector(owner, ReadLeI32(m + 112), body, &v))
        WriteLeField<Vec4>(m + 16, Vec4Transform(v, local));
      else if (binding)
        std::memcpy(m + 16, local.m[3], 16);
      if (OwnerVector(owner, ReadLeI32(m + 116), body, &v))
        WriteLeField<Vec4>(m + 32, Vec4Transform(v, local));
      else if (binding)
        std::memcpy(m + 32, local.m[1], 16);
      return;
    }
    case 7: {
      const float clock =
          owner && body.Holds(owner, kFieldClockAt + 4) ? ReadLeF32(owner + kFieldClockAt) : 0.0f;
      // The weight depends on time alone, so it is worked out here once per step and Mask only
      // reads it back. Without an owner the clock counts as 0.
      WriteLeF32(m + 16, Falloff(m + kClockFalloffAt, clock, body));
      return;
    }
    default:
      return;
  }
}

// Children are bound before their parent is marked, so the 1 at byte 8 is written only when the
// whole subtree succeeded. A failure stops at once and leaves siblings that are already bound as
// they are.
bool BindMask(std::uint8_t* m, const std::uint8_t* owner, const EffectBlobRange& body,
              int depth) {
  if (!Visit(depth)) return false;
  const std::uint64_t bytes = MaskBytes(m, body);
  if (bytes == 0 || !body.Holds(m, bytes)) return false;
  const std::int32_t kind = KindOf(m);
  WriteLe32(m + 12, static_cast<std::uint32_t>(kind));
  if (kind <= 3) {
    const std::uint32_t n = ReadLe32(m + 16);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint8_t* c = Child(m, i, body);
      if (!c || !BindMask(c, owner, body, depth + 1)) return false;
    }
  } else {
    if (!BindFalloff(FalloffOf(m), body)) return false;
    FollowOwner(m, owner, body, true);
  }
  WriteLe32(m + 8, 1);
  return true;
}

void UpdateMask(std::uint8_t* m, const std::uint8_t* owner, const EffectBlobRange& body,
                int depth) {
  const std::uint64_t bytes = MaskBytes(m, body);
  if (!Visit(depth) || bytes == 0 || !body.Holds(m, bytes)) return;
  if (KindOf(m) <= 3) {
    const std::uint32_t n = ReadLe32(m + 16);
    for (std::uint32_t i = 0; i < n; ++i)
      if (std::uint8_t* c = Child(m, i, body)) UpdateMask(c, owner, body, depth + 1);
    return;
  }
  FollowOwner(m, owner, body, false);
}

// Weight at p. Kind 0 multiplies its children, 1 keeps the one of largest magnitude, 2 the one of
// smallest, and 3 averages. Child weights of 0.5 and -0.8 give -0.4, -0.8, 0.5 and -0.15. With no
// children kind 0 answers 1 and the other three 0.
float Mask(const std::uint8_t* m, const Vec4& p, const EffectBlobRange& body, int depth) {
  const std::uint64_t bytes = MaskBytes(m, body);
  if (!Visit(depth) || bytes == 0 || !body.Holds(m, bytes)) return 0.0f;
  const std::int32_t kind = KindOf(m);
  if (kind <= 3) {
    const std::uint32_t n = ReadLe32(m + 16);
    float result = kind == 0 ? 1.0f : 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* c = Child(m, i, body);
      const float w = c ? Mask(c, p, body, depth + 1) : 0.0f;
      switch (kind) {
        case 0:
          result *= w;
          if (result == 0.0f) return 0.0f;
          break;
        case 1:
          if (i == 0 || std::fabs(w) > std::fabs(result)) result = w;
          break;
        case 2:
          // Without the i == 0 case the starting 0 would win each comparison, and the smallest
          // would always be 0.
          if (i == 0 || std::fabs(w) < std::fabs(result)) result = w;
          if (result == 0.0f) return 0.0f;
          break;
        default:
          result += w;
          break;
      }
    }
    return kind == 3 && n ? result / static_cast<float>(n) : result;
  }
  switch (kind) {
    case 4: {
      const Vec4 c = ReadLeField<Vec4>(m + 16);
      const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
      return Falloff(m + kSphereFalloffAt, std::sqrt(dx * dx + dy * dy + dz * dz), body);
    }
    case 5: {
      const Vec4 point = ReadLeField<Vec4>(m + 16), axis = ReadLeField<Vec4>(m + 32);
      const Vec4 d{p.x - point.x, p.y - point.y, p.z - point.z, 0};
      // Takes away the part of d along the axis, leaving the distance from the line. This holds
      // only for an axis of unit length: with axis (0, 1, 0) and d = (3, 7, 4), s is 7 and the
      // distance is 5.
      const float s = Vec3Dot(axis, d);
      const float x = d.x - s * axis.x, y = d.y - s * axis.y, z = d.z - s * axis.z;
      return Falloff(m + kLineFalloffAt, std::sqrt(x * x + y * y + z * z), body);
    }
    case 6: {
      const Vec4 point = ReadLeField<Vec4>(m + 16), normal = ReadLeField<Vec4>(m + 32);
      const Vec4 d{p.x - point.x, p.y - point.y, p.z - point.z, 0};
      // This distance is signed: behind the plane it is negative, so with t0 = 0 the falloff kinds
      // 0 to 4 answer 1 there and fade only in front.
      return Falloff(m + kLineFalloffAt, Vec3Dot(normal, d), body);
    }
    default:
      return ReadLeF32(m + 16);
  }
}

// ---- fields

std::uint64_t FieldBytes(const std::uint8_t* f, const EffectBlobRange& body) {
  if (!body.Holds(f, kFieldParametersAt)) return 0;
  const std::int32_t kind = KindOf(f);
  std::uint32_t count = 0;
  if (kind == 0 || kind == 10) {
    if (!body.Holds(f, kFieldGroupCountAt + 4)) return 0;
    count = ReadLe32(f + kFieldGroupCountAt);
  }
  return EffectFieldBytes(kind, count);
}

// The rest parameters copied into the current ones at bind: (from, to, bytes).
struct RestCopy {
  std::uint32_t from, to, bytes;
};
// Indexed by kind % 10; entries of 0 bytes are skipped. For kind 2, 16 bytes go from 48 to 32 and
// 8 from 72 to 64, which are the centre, core and k that Evaluate reads. Curves can change the
// current copy, and the rest copy lets a later bind start over. Kinds 7 and 8 copy three floats
// only; their octave count is read in place.
constexpr RestCopy kRestCopies[10][3] = {
    {},
    {{48, 32, 16}},
    {{48, 32, 16}, {72, 64, 8}},
    {{64, 32, 32}, {104, 96, 8}},
    {{64, 32, 32}, {104, 96, 8}},
    {{80, 32, 48}, {136, 128, 8}},
    {{64, 32, 32}, {104, 96, 8}},
    {{52, 32, 12}},
    {{52, 32, 12}},
    {{64, 32, 32}, {112, 96, 16}},
};

std::uint8_t* GroupFrame(const std::uint8_t* f, const EffectBlobRange& body) {
  return Resolve(body, f, ReadLe32(f + kFieldGroupFrameAt), sizeof(EffectFrame));
}
std::uint8_t* SubField(const std::uint8_t* f, std::uint32_t i, const EffectBlobRange& body) {
  return Resolve(body, f, ReadLe32(f + 48 + 4 * i), kFieldParametersAt);
}
std::uint8_t* MaskOf(const std::uint8_t* f, const EffectBlobRange& body) {
  return Resolve(body, f, ReadLe32(f + kFieldMaskAt), 16);
}

bool CheckMask(const std::uint8_t* m, const EffectBlobRange& body, int depth) {
  if (!Visit(depth)) return false;
  const std::uint64_t bytes = MaskBytes(m, body);
  if (bytes == 0 || !body.Holds(m, bytes)) return false;
  const std::int32_t kind = KindOf(m);
  if (kind <= 3) {
    for (std::uint32_t i = 0, n = ReadLe32(m + 16); i < n; ++i) {
      const std::uint8_t* c = Child(m, i, body);
      if (!c || !CheckMask(c, body, depth + 1)) return false;
    }
    return true;
  }
  const std::uint8_t* f = FalloffOf(m);
  const std::int32_t fk = KindOf(f);
  return fk >= 0 && fk < static_cast<std::int32_t>(kEffectFalloffKindCount);
}

bool CheckField(const std::uint8_t* f, const EffectBlobRange& body, int depth) {
  if (!Visit(depth)) return false;
  const std::uint64_t bytes = FieldBytes(f, body);
  if (bytes == 0 || !body.Holds(f, bytes)) return false;
  const std::int32_t kind = KindOf(f);
  const std::uint8_t* mask = nullptr;
  if (ReadLe32(f + kFieldMaskAt) != 0) {
    mask = MaskOf(f, body);
    if (!mask || !CheckMask(mask, body, depth + 1)) return false;
  }
  // Kinds from 10 up are the masked forms of kinds 0 to 9. Evaluate would weight them by 0 without
  // a mask, so a missing one is refused here.
  if (kind >= 10 && !mask) return false;
  if (kind == 0 || kind == 10) {
    if (ReadLe32(f + kFieldGroupFrameAt) != 0 && !GroupFrame(f, body)) return false;
    for (std::uint32_t i = 0, n = ReadLe32(f + kFieldGroupCountAt); i < n; ++i) {
      const std::uint8_t* s = SubField(f, i, body);
      if (!s || !CheckField(s, body, depth + 1)) return false;
    }
  }
  return true;
}

bool BindField(std::uint8_t* f, const EffectBlobRange& body, EffectFrameList list, int depth);

void RunCurves(std::uint8_t* f, const EffectBlobRange& body, std::uint64_t bytes, float dt) {
  // Byte 20 holds the curve count and byte 24 the offset of a table of offsets. Both the table and
  // the curves are located from the field f, not from the table.
  const std::uint32_t n = ReadLe32(f + 20);
  const std::uint8_t* entries =
      n ? Resolve(body, f, ReadLe32(f + 24), 4 * std::uint64_t{n}) : nullptr;
  if (!entries) return;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t* c = Resolve(body, f, ReadLe32(entries + 4 * i), 16);
    std::uint64_t d = 0, s = 0;
    // A curve that reaches past its field (the field's kind was rewritten) is skipped.
    if (c && EffectCurveExtents(c, &d, &s) && d <= bytes && s <= bytes)
      RunEffectCurveOn(c, f, f, static_cast<std::size_t>(bytes), dt);
  }
}

void BindGroup(std::uint8_t* f, const EffectBlobRange& body, EffectFrameList list, int depth,
               bool* ok) {
  auto* frame = reinterpret_cast<EffectFrame*>(GroupFrame(f, body));
  if (frame) {
    ArmEffectFrame(frame);
    // The file's matrices are not trusted: the frame computes its own before any answer.
    if (!AttachEffectFrame(frame, list)) UpdateEffectFrame(frame, 0.0f);
  }
  // The count is read once: binding a member of an overlapping tree may rewrite it.
  const std::uint32_t n = ReadLe32(f + kFieldGroupCountAt);
  // CheckField proved this range for an earlier reading of the count, so the value just read needs
  // its own test.
  if (!body.Holds(f, 48 + 4 * std::uint64_t{n})) {
    *ok = false;
    return;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t* s = SubField(f, i, body);
    if (!s || !BindField(s, body, list, depth + 1)) *ok = false;
  }
  if (frame) AttachEffectFrame(frame, list);
}

// The whole tree is checked once from its root before anything is written.
bool BindField(std::uint8_t* f, const EffectBlobRange& body, EffectFrameList list, int depth) {
  // The check spends from the same budget as the bind after it. Each walks the tree once, so a
  // tree that takes 2048 visits uses up all 4096, and a larger one fails to bind.
  if (depth == 0 && !CheckField(f, body, depth)) return false;
  if (!Visit(depth)) return false;
  const std::uint64_t bytes = FieldBytes(f, body);
  const std::int32_t kind = KindOf(f);
  // Binding an earlier record of an overlapping tree may have rewritten this one since the check.
  if (kind < 0 || kind >= static_cast<std::int32_t>(kEffectFieldKindCount) || bytes == 0 ||
      !body.Holds(f, bytes))
    return false;
  WriteLe32(f + 12, static_cast<std::uint32_t>(kind));
  const std::uint32_t n = ReadLe32(f + 20);
  if (n) {
    const std::uint8_t* entries = Resolve(body, f, ReadLe32(f + 24), 4 * std::uint64_t{n});
    if (!entries) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint8_t* c = Resolve(body, f, ReadLe32(entries + 4 * i), 16);
      if (!c) return false;
      // The curve is started before word 12 and its extents are tested. A curve that reaches
      // outside the field fails the bind here, while RunCurves only skips it.
      StartCurveByKind(reinterpret_cast<std::uint32_t*>(c));
      std::uint64_t d = 0, s = 0;
      if (ReadLe32(c + 12) == 0 || !EffectCurveExtents(c, &d, &s) || d > bytes || s > bytes)
        return false;
    }
  }
  if (std::uint8_t* mask = MaskOf(f, body))
    if (!BindMask(mask, f, body, depth + 1)) return false;
  const std::int32_t base = kind % 10;
  bool ok = true;
  if (base == 0) {
    BindGroup(f, body, list, depth, &ok);
  } else {
    if (base == 7) BuildNoiseVectorTable();
    if (base == 8) BuildNoiseValueTable();
    for (const RestCopy& c : kRestCopies[base])
      if (c.bytes) std::memmove(f + c.to, f + c.from, c.bytes);
  }
  WriteLeF32(f + kFieldClockAt, 0.0f);
  WriteLe32(f + 8, 1);
  return ok;
}

void StepField(std::uint8_t* f, const EffectBlobRange& body, EffectFrameList list, float dt,
               int depth);

void UpdateGroup(std::uint8_t* f, const EffectBlobRange& body, EffectFrameList list, float dt,
                 int depth) {
  if (auto* frame = reinterpret_cast<EffectFrame*>(GroupFrame(f, body))) {
    if (!AttachEffectFrame(frame, list)) UpdateEffectFrame(frame, dt);
  }
  for (std::uint32_t i = 0, n = ReadLe32(f + kFieldGroupCountAt); i < n; ++i)
    if (std::uint8_t* s = SubField(f, i, body)) StepField(s, body, list, dt, depth + 1);
}

// Curves, mask, the row's update and the clock.
void StepField(std::uint8_t* f, const EffectBlobRange& body, EffectFrameList list, float dt,
               int depth) {
  const std::uint64_t bytes = FieldBytes(f, body);
  if (!Visit(depth) || bytes == 0 || !body.Holds(f, bytes)) return;
  // Curves run first, so the mask follows the owner's values of this step and not of the last. The
  // clock moves last: in the first update after a bind, with dt = 0.1, a clock mask still sees 0
  // and the clock then becomes 0.1.
  RunCurves(f, body, bytes, dt);
  if (std::uint8_t* mask = MaskOf(f, body)) UpdateMask(mask, f, body, depth + 1);
  if (KindOf(f) % 10 == 0) UpdateGroup(f, body, list, dt, depth);
  WriteLeF32(f + kFieldClockAt, ReadLeF32(f + kFieldClockAt) + dt);
}

Vec4 Evaluate(const std::uint8_t* f, const Vec4& p, const EffectBlobRange& body, int depth,
              const EffectFrame* frameOverride, bool useOverride);

// Sub-fields and the group's own mask work in the frame's space: p goes in through the inverse
// matrix and the sum comes back through the world matrix. Without a frame both steps drop out.
Vec4 EvaluateGroup(const std::uint8_t* f, const Vec4& p, const EffectBlobRange& body, int depth,
                   const EffectFrame* frame) {
  Vec4 q = frame ? Vec4Transform(p, frame->inverse) : p;
  Vec4 sum{0, 0, 0, 0};
  for (std::uint32_t i = 0, n = ReadLe32(f + kFieldGroupCountAt); i < n; ++i)
    if (const std::uint8_t* s = SubField(f, i, body))
      sum = Add(sum, Evaluate(s, q, body, depth + 1, nullptr, false));
  if (KindOf(f) == 10) {
    const std::uint8_t* mask = MaskOf(f, body);
    const float w = mask ? Mask(mask, q, body, depth + 1) : 0.0f;
    if (w == 0.0f) return {0, 0, 0, 0};
    sum = Scaled(sum, w);
  }
  return frame ? Vec4Transform(sum, frame->world) : sum;
}

// A null frameOverride with useOverride set means no frame at all, which a null pointer alone
// could not say. Kinds other than groups ignore both, and nested groups use their own frames.
Vec4 Evaluate(const std::uint8_t* f, const Vec4& p, const EffectBlobRange& body, int depth,
              const EffectFrame* frameOverride, bool useOverride) {
  const std::uint64_t bytes = FieldBytes(f, body);
  if (!Visit(depth) || bytes == 0 || !body.Holds(f, bytes)) return {0, 0, 0, 0};
  const std::int32_t kind = KindOf(f);
  if (kind == 0 || kind == 10) {
    const auto* frame = useOverride ? frameOverride
                                    : reinterpret_cast<const EffectFrame*>(GroupFrame(f, body));
    return EvaluateGroup(f, p, body, depth, frame);
  }
  float w = 1.0f;
  if (kind > 10) {
    const std::uint8_t* mask = MaskOf(f, body);
    w = mask ? Mask(mask, p, body, depth + 1) : 0.0f;
    if (w == 0.0f) return {0, 0, 0, 0};
  }
  const std::uint8_t* c = f + kFieldParametersAt;
  Vec4 out{0, 0, 0, 0};
  const Vec4 centre = ReadLeField<Vec4>(c);
  const Vec4 d{p.x - centre.x, p.y - centre.y, p.z - centre.z, 0};
  const float r2 = d.x * d.x + d.y * d.y + d.z * d.z;
  // w takes the same path as x, y and z: a point and a centre that both have w = 1 give q = 0, so
  // the force has w = 0.
  const float q = p.w - centre.w;
  switch (kind % 10) {
    case 1:
      out = ReadLeField<Vec4>(c);
      break;
    case 2: {
      const float core = ReadLeF32(f + 64), k = ReadLeF32(f + 68);
      // The larger of r cubed and core cubed. With k = 8 and core = 1, d = (2, 0, 0) gives over =
      // 8 and a push of 2, which is k over the squared distance. At (0.5, 0, 0) over is 1 and the
      // push 4, falling in a straight line to 0 at the centre.
      const float over = r2 > core * core ? r2 * std::sqrt(r2) : core * core * core;
      if (over == 0.0f) break;  // on the centre of a field without a core: no push
      const float e = k / over;
      out = {d.x * e, d.y * e, d.z * e, q * e};
      break;
    }
    case 3: {
      const Vec4 a = ReadLeField<Vec4>(f + 48);
      const float core = ReadLeF32(f + 96), k = ReadLeF32(f + 100);
      const float s = Vec3Dot(a, d);
      if (r2 > core * core) {
        const float g = k / (r2 * std::sqrt(r2)), h = 3.0f * g * s / r2;
        out = {d.x * h - a.x * g, d.y * h - a.y * g, d.z * h - a.z * g, q * h};
      } else {
        const float c4 = core * core * core * core;
        if (c4 == 0.0f) break;
        // r2 is at most core squared here, so the root does not see a negative number. On the axis
        // at the rim both branches agree: a = (0, 1, 0), k = 8, core = 1 and d = (0, 1, 0) give 16
        // along a either way.
        out = Scaled(a, 2.0f * k * std::sqrt(s * s + core * core - r2) / c4);
      }
      break;
    }
    case 4: {
      // The core radius is compared with the squared distance as it stands, as authored
      // effects were tuned against.
      const Vec4 a = ReadLeField<Vec4>(f + 48);
      const float core = ReadLeF32(f + 96), k = ReadLeF32(f + 100);
      const float s = Vec3Dot(a, d);
      const Vec4 e{d.x - s * a.x, d.y - s * a.y, d.z - s * a.z, 0};
      const float l2 = e.x * e.x + e.y * e.y + e.z * e.z;
      // A core of 4 therefore reaches 2 units from the axis. With k = 8 the push is 2 at distance
      // 1, peaks at 4 at distance 2 and is back to 2 at distance 4.
      const float over = core < l2 ? l2 : core;
      if (over == 0.0f) break;  // on the axis of a field without a core
      const float h = k / over;
      out = {e.x * h, e.y * h, e.z * h, q * h};
      break;
    }
    case 5: {
      const Vec4 a = ReadLeField<Vec4>(f + 48), b = ReadLeField<Vec4>(f + 64);
      const float core = ReadLeF32(f + 128), k = ReadLeF32(f + 132);
      const float s0 = Vec3Dot(a, d);
      const Vec4 e{d.x - s0 * a.x, d.y - s0 * a.y, d.z - s0 * a.z, 0};
      const float l2 = e.x * e.x + e.y * e.y + e.z * e.z;
      const float s = Vec3Dot(b, e);
      // Leaves when the larger of l2 and core is 0. After that the lower branch has a core above 0
      // and l2 no larger than it, so its division is defined and its root stays real.
      if ((l2 > core ? l2 : core) == 0.0f) break;
      if (l2 > core) {
        const float g = k / l2, h = 2.0f * s * g / l2;
        out = {e.x * h - b.x * g, e.y * h - b.y * g, e.z * h - b.z * g, q * h};
      } else {
        out = Scaled(b, 2.0f * (k / core) * std::sqrt((s * s - l2) / core + 1.0f));
      }
      break;
    }
    case 6: {
      const Vec4 a = ReadLeField<Vec4>(f + 48);
      const float core = ReadLeF32(f + 96), k = ReadLeF32(f + 100);
      // The cross product is at right angles to the axis and to d, so the force circles the axis.
      // For a unit a its length is the distance from the axis, and outside the core the force is k
      // over that distance.
      const Vec4 v = Vec3Cross(a, d);
      const float e = v.x * v.x + v.y * v.y + v.z * v.z;
      const float over = core < e ? e : core;
      if (over == 0.0f) break;
      const float h = k / over;
      out = {v.x * h, v.y * h, v.z * h, a.w * h};
      break;
    }
    case 7: {
      const float amplitude = ReadLeF32(c), time = ReadLeF32(c + 4), s = ReadLeF32(c + 8);
      const std::uint32_t octaves = ReadLe32(c + 12), bits = ReadLe32(c + 16);
      const float all[4] = {p.x * s, p.y * s, p.z * s, ReadLeF32(f + kFieldClockAt) * time};
      // The bits pick which of x, y, z and clock time enter the noise, lowest bit first, and the
      // picked ones are packed to the front. Bits of 10 pick y and time: in[0] is y, in[1] is time
      // and n is 2. With none picked the force stays zero.
      float in[4] = {0, 0, 0, 0};
      std::uint32_t n = 0;
      for (int i = 0; i < 4; ++i)
        if (bits >> i & 1) in[n++] = all[i];
      if (n) FbmVectorNoiseND(&out, {in[0], in[1], in[2], in[3]}, amplitude, octaves, n);
      break;
    }
    case 8: {
      const float amplitude = ReadLeF32(c), time = ReadLeF32(c + 4), s = ReadLeF32(c + 8);
      FbmNoiseGradient(&out, {p.x * s, p.y * s, p.z * s, ReadLeF32(f + kFieldClockAt) * time},
                       amplitude, ReadLe32(c + 12));
      break;
    }
    case 9: {
      const Vec4 a = ReadLeField<Vec4>(f + 48);
      const float core = ReadLeF32(f + 96), k1 = ReadLeF32(f + 100), k2 = ReadLeF32(f + 104),
                  k3 = ReadLeF32(f + 108);
      const float s = Vec3Dot(a, d);
      const Vec4 e{d.x - s * a.x, d.y - s * a.y, d.z - s * a.z, 0};
      const float l2 = e.x * e.x + e.y * e.y + e.z * e.z;
      const float over = core < l2 ? l2 : core;
      if (over == 0.0f) break;
      // Three forces about one axis: k1 swirls around it, k2 pushes outward and k3 lifts along it.
      // With core = 1 and a point 2 units from a unit axis, l is 0.25 and each force comes to its
      // factor over 2. On the axis itself x, y and z are 0.
      const float l = 1.0f / over;
      const float lift = std::sqrt(l2) * k3 * l;
      out.x = (a.y * d.z - a.z * d.y) * k1 * l + e.x * k2 * l + a.x * lift;
      out.y = (a.z * d.x - a.x * d.z) * k1 * l + e.y * k2 * l + a.y * lift;
      out.z = (a.x * d.y - a.y * d.x) * k1 * l + e.z * k2 * l + a.z * lift;
      out.w = a.w * k1 * l;
      break;
    }
    default:
      break;
  }
  return w == 1.0f ? out : Scaled(out, w);
}

}  // namespace

// Masked kinds have the size of kind % 10, and subFields matters only to groups: three sub-fields
// make 48 + 12 = 60 bytes. An unknown kind gives 0, which the walks above take as a refusal.
std::uint64_t EffectFieldBytes(std::int32_t kind, std::uint32_t subFields) {
  if (kind < 0 || kind >= static_cast<std::int32_t>(kEffectFieldKindCount)) return 0;
  switch (kind % 10) {
    case 0: return 48 + 4 * std::uint64_t{subFields};
    case 1: return 64;
    case 2: return 80;
    case 3: case 4: case 6: return 112;
    case 5: return 144;
    case 7: case 8: return 64;
    default: return 128;
  }
}

int BindEffectForceField(void* field, EffectBodyNode* node) {
  const EffectBlobRange body = RangeOf(node);
  if (!body.begin) return 0;
  EffectBlobScope scope(body.begin, static_cast<std::size_t>(body.end - body.begin));
  g_budget = kVisitBudget;
  return BindField(static_cast<std::uint8_t*>(field), body, GetEffectBodyFrames(node), 0) ? 1 : 0;
}

void UpdateEffectForceField(void* field, EffectBodyNode* node, float dt) {
  g_budget = kVisitBudget;
  StepField(static_cast<std::uint8_t*>(field), RangeOf(node), GetEffectBodyFrames(node), dt, 0);
}

// Acts on the low byte of word: 1 binds afresh, which also sets the clock back to 0 when it
// succeeds, and 6 changes one index of a group's frame. Other values are ignored, and the result
// of the bind is dropped.
void CommandEffectForceField(void* field, EffectBodyNode* node, std::uint32_t word,
                             const EffectCommandArg& arg) {
  auto* f = static_cast<std::uint8_t*>(field);
  if ((word & 0xff) == 1) {
    BindEffectForceField(f, node);
    return;
  }
  if ((word & 0xff) != 6) return;
  const EffectBlobRange body = RangeOf(node);
  const std::uint64_t bytes = FieldBytes(f, body);
  if (bytes == 0 || !body.Holds(f, bytes) || KindOf(f) % 10 != 0) return;
  auto* frame = reinterpret_cast<EffectFrame*>(GroupFrame(f, body));
  EffectValue* v = arg.Value();
  if (!frame || !v || ReadLeI32(f + 36) != 0 || v->selector < 16 || v->selector > 19) return;
  // Relies on four 16-bit fields lying in a row from sourceAIndex in EffectFrame: selector 16 sets
  // the first, 17 the next, and 19 the fourth. Reordering that struct would break this.
  std::int16_t* words = &frame->sourceAIndex;
  words[v->selector - 16] = ReadEffectValueI16(v);
  AttachEffectFrame(frame, GetEffectBodyFrames(node));
}

bool CheckEffectForceField(const void* field, const EffectBlobRange& body) {
  g_budget = kVisitBudget;
  return CheckField(static_cast<const std::uint8_t*>(field), body, 0);
}

Vec4 EvaluateEffectForceField(const void* field, const Vec4& p, const EffectBlobRange& body) {
  g_budget = kVisitBudget;
  return Evaluate(static_cast<const std::uint8_t*>(field), p, body, 0, nullptr, false);
}

// The given frame stands in for the root group's own. The call also writes to a root group's
// record, so it is not a pure read like EvaluateEffectForceField.
Vec4 EvaluateEffectFieldInFrame(void* field, const Vec4& p, const EffectFrame* frame,
                                const EffectBlobRange& body) {
  auto* f = static_cast<std::uint8_t*>(field);
  // Evaluate would answer zeros for a field that does not fit, but the kind test and the write
  // after it would still touch the record, so the range is proved here first.
  const std::uint64_t bytes = FieldBytes(f, body);
  if (bytes == 0 || !body.Holds(f, bytes)) return {0, 0, 0, 0};
  g_budget = kVisitBudget;
  const Vec4 out = Evaluate(f, p, body, 0, frame, true);
  // The group keeps no frame of its own after a call with the particle's.
  if (KindOf(f) % 10 == 0) WriteLe32(f + kFieldGroupFrameAt, 0);
  return out;
}

// p must be in the space the mask works in: for a group's mask that is the space of the group's
// frame, as in EvaluateGroup.
float EvaluateEffectMask(const void* mask, const Vec4& p, const EffectBlobRange& body) {
  g_budget = kVisitBudget;
  return Mask(static_cast<const std::uint8_t*>(mask), p, body, 0);
}

float EvaluateEffectFalloff(const void* falloff, float x, const EffectBlobRange& body) {
  return Falloff(static_cast<const std::uint8_t*>(falloff), x, body);
}

namespace {

// Lists a parent before its children. A mask shared by two parents is listed twice, as nothing
// here removes duplicates.
void CollectMask(const std::uint8_t* m, const EffectBlobRange& body, int depth,
                 std::vector<std::pair<const std::uint8_t*, std::uint64_t>>* out) {
  const std::uint64_t bytes = MaskBytes(m, body);
  if (!Visit(depth) || bytes == 0 || !body.Holds(m, bytes)) return;
  out->emplace_back(m, bytes);
  if (KindOf(m) <= 3)
    for (std::uint32_t i = 0, n = ReadLe32(m + 16); i < n; ++i)
      if (const std::uint8_t* c = Child(m, i, body)) CollectMask(c, body, depth + 1, out);
}

void CollectField(const std::uint8_t* f, const EffectBlobRange& body, int depth,
                  std::vector<std::pair<const std::uint8_t*, std::uint64_t>>* out) {
  const std::uint64_t bytes = FieldBytes(f, body);
  if (!Visit(depth) || bytes == 0 || !body.Holds(f, bytes)) return;
  out->emplace_back(f, bytes);
  if (const std::uint8_t* mask = MaskOf(f, body)) CollectMask(mask, body, depth + 1, out);
  if (KindOf(f) % 10 != 0) return;
  if (const std::uint8_t* frame = GroupFrame(f, body)) out->emplace_back(frame, sizeof(EffectFrame));
  for (std::uint32_t i = 0, n = ReadLe32(f + kFieldGroupCountAt); i < n; ++i)
    if (const std::uint8_t* s = SubField(f, i, body)) CollectField(s, body, depth + 1, out);
}

}  // namespace

bool CollectEffectFieldRecords(const void* field, const EffectBlobRange& body,
                               std::vector<std::pair<const std::uint8_t*, std::uint64_t>>* out) {
  // On false, out is untouched; on true the spans are appended to what it already held. The check
  // drains the budget, so it is refilled before the second walk, which then has room for the same
  // tree.
  if (!CheckEffectForceField(field, body)) return false;
  g_budget = kVisitBudget;
  CollectField(static_cast<const std::uint8_t*>(field), body, 0, out);
  return true;
}
