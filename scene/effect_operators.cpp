/*
 * Interprets the binary operator records of a particle effect: a binding walk validates a tree of
 * records and readies its expressions, and running walks later apply the same tree to one particle
 * at a time. Motion operators sum force terms or sample fields to move the particle, matrix
 * operators turn it using torques gathered from vector sources, and force terms, vector sources
 * and matrix operators draw on sampling sources, which evaluate force fields. The walks share a
 * Context that holds the bounds of the effect body, the particle's attribute layout and a visit
 * budget. Bind an operator before running it, because expressions are readied only during binding.
 */
#include "scene/effect_operators.h"

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "scene/effect_expressions.h"
#include "scene/effect_fields.h"
#include "scene/effect_frames.h"
#include "scene/effect_manager.h"
#include "scene/effect_particles.h"
#include "scene/lattice_noise.h"

namespace {

using Family = EffectOperatorFamily;
using Record = EffectParticleSystemRecord;

// Attribute slots.
constexpr int kWorldMatrix = 5, kWorldPosition = 6, kLocalMatrix = 7, kLocalInverse = 8,
              kLocalPosition = 9, kVelocity = 10, kAngularVelocity = 11, kOffsetMatrix = 12,
              kSamplingMatrix = 13, kAge = 3, kPivot = 15, kInertia = 16, kAttachment = 26,
              kMass = 27, kDrag = 28, kCharge = 29;


Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vec4 Scale(const Vec4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
Vec4 Mul(const Vec4& a, const Vec4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
float Length3(const Vec4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Each walk from a motion operator (a binding, one particle's run) visits at most this many
// records, however often shared records are reached.
constexpr int kVisitBudget = 4096;

// State of one walk. It is passed by reference through the recursion so that every branch draws on
// the same budget, and a record graph with much sharing cannot multiply the work.
struct Context {
  Record* r = nullptr;
  EffectBlobRange body;
  std::uint8_t* p = nullptr;  // the particle (null while binding)
  std::uint32_t size = 0;
  std::uint8_t* array = nullptr;
  int budget = kVisitBudget;

  // The depth test comes first, so a call that is too deep costs no budget. Together the two
  // limits also end a chain of records that leads back to itself.
  bool Visit(int depth) { return depth <= kEffectOperatorMaxDepth && budget-- > 0; }

  bool Holds(const void* q, std::uint64_t bytes) const { return body.Holds(q, bytes); }
  // Turns an offset stored in a record into a pointer, or null when the bytes asked for do not lie
  // inside the body. Callers must test the result, since offsets come straight from the data.
  const std::uint8_t* Resolve(const std::uint8_t* holder, std::uint32_t offset,
                              std::uint64_t bytes) const {
    const std::int64_t at = body.OffsetOf(holder, offset, bytes);
    return at < 0 ? nullptr : body.begin + at;
  }

  // Finds an attribute through the system's slot table. A negative slot, a field that would run
  // past the particle's size and the missing particle of a binding walk all give null; the readers
  // below then return a default and the writers do nothing, so operators need no checks of their
  // own.
  std::uint8_t* At(int slot, std::uint32_t width) const {
    const std::int32_t o = r->slots[slot];
    if (!p || o < 0 || !FieldFits(static_cast<std::uint64_t>(o), width, size)) return nullptr;
    return p + o;
  }
  // The caller picks the default: mass is read with 1 so that dividing by it still works when
  // particles have no mass slot, while drag and charge fall back to 0 and drop out.
  float F(int slot, float absent = 0.0f) const {
    const std::uint8_t* a = At(slot, 4);
    return a ? ReadLeF32(a) : absent;
  }
  Vec4 V(int slot) const {
    const std::uint8_t* a = At(slot, 16);
    return a ? ReadLeField<Vec4>(a) : Vec4{0, 0, 0, 0};
  }
  void SetV(int slot, const Vec4& v) const {
    if (std::uint8_t* a = At(slot, 16)) WriteLeField(a, v);
  }
  // An absent matrix reads as identity, so the transforms and products that use it leave their
  // input unchanged.
  Mat4 M(int slot) const {
    Mat4 m = MatrixIdentity();
    if (const std::uint8_t* a = At(slot, 64)) m = ReadLeField<Mat4>(a);
    return m;
  }
  void SetM(int slot, const Mat4& m) const {
    if (std::uint8_t* a = At(slot, 64)) WriteLeField(a, m);
  }
  // The attachment frame (slot 26), null when the particle has none.
  // The slot is the particle's own data (a template may hold anything there): an address that
  // is not on a frame's boundary names none.
  const EffectFrame* Attachment() const {
    const std::uint8_t* a = At(kAttachment, 4);
    if (!a || ReadLe32(a) % alignof(EffectFrame) != 0) return nullptr;
    return static_cast<const EffectFrame*>(GameAddressToPointer(ReadLe32(a), sizeof(EffectFrame)));
  }
  // Without an attachment this is identity, which makes attachment space and world space the same
  // for that particle.
  Mat4 AttachmentWorld() const {
    const EffectFrame* f = Attachment();
    return f ? f->world : MatrixIdentity();
  }
  Mat4 AttachmentInverse() const {
    const EffectFrame* f = Attachment();
    return f ? f->inverse : MatrixIdentity();
  }
};

// Fills the context from the system record and returns false if the body cannot be established.
// The system is dereferenced before any range check, so the caller must pass a readable record.
bool MakeContext(void* system, void* particle, Context* c) {
  if (!system) return false;
  c->r = static_cast<Record*>(system);
  // The header is read through a typed pointer below, so a misaligned address is turned away
  // first.
  if (c->r->body % 4 != 0) return false;
  const auto* h = static_cast<const EffectBodyHeader*>(
      GameAddressToPointer(c->r->body, sizeof(EffectBodyHeader)));
  if (!h) return false;
  // The header's size counts from the header itself, while records may lie only after it. That is
  // why begin skips the header and end does not add its length again.
  c->body.begin = reinterpret_cast<const std::uint8_t*>(h) + sizeof(EffectBodyHeader);
  c->body.end = reinterpret_cast<const std::uint8_t*>(h) + h->size;
  // The body word must still name the body that holds the system.
  if (!c->Holds(c->r, sizeof(Record))) return false;
  c->p = static_cast<std::uint8_t*>(particle);
  c->size = EffectParticleBytes(system);
  c->array = EffectParticleArray(system);
  return true;
}

// ---- record shapes

enum class Expr : std::uint8_t { kNone, kVector, kMatrix };

// Layout of one record kind, used by binding to find child records and by running to know how many
// bytes must be present before the kind's parameters are read.
struct Shape {
  std::uint32_t fixed = 16;     // bytes of the record without what it embeds
  int embedFamily = -1;         // an embedded record of this family
  std::uint32_t embedAt = 16;
  int listFamily = -1;          // a list of records of this family
  std::uint32_t countAt = 16;
  std::uint32_t listAt = 20;
  Expr expression = Expr::kNone;  // a holder at +16, the root at +28
  bool reference = false;         // motion 9: +16 names another motion operator
};

// Kinds without a case keep the bare 16-byte header. An embedded record ends the fixed part where
// it starts, since it is checked by its own visit. A list's fixed part ends after its count: a
// motion of kind 0 has the count at +16, offsets from +20 and a fixed size of 20, and whoever
// walks the list must check the offsets separately.
Shape ShapeOf(Family family, std::int32_t kind) {
  Shape s;
  const auto embed = [&](Family f, std::uint32_t at) {
    s.embedFamily = static_cast<int>(f);
    s.embedAt = at;
    s.fixed = at;
  };
  const auto list = [&](Family f, std::uint32_t countAt) {
    s.listFamily = static_cast<int>(f);
    s.countAt = countAt;
    s.listAt = countAt + 4;
    s.fixed = countAt + 4;
  };
  switch (family) {
    case Family::kMotion:
      switch (kind) {
        case 0: list(Family::kForce, 16); break;
        case 1: embed(Family::kSampling, 16); break;
        case 2: case 4: s.expression = Expr::kVector; s.fixed = 32; break;
        // The embedded motion starts at +32, so the fixed part also covers the reference word at
        // +16.
        case 9: embed(Family::kMotion, 32); s.reference = true; break;
        case 5: case 6: case 7: case 8: case 10: embed(Family::kMotion, 16); break;
        default: break;
      }
      break;
    case Family::kForce:
      switch (kind) {
        case 0: case 1: s.fixed = 32; break;
        case 3: case 4: case 5: case 6: case 7: case 8: case 11:
          embed(Family::kSampling, 16);
          break;
        case 9: case 14: s.fixed = 28; break;
        case 12: s.fixed = 20; break;
        case 13: case 16: embed(Family::kSampling, 32); break;
        case 15: s.expression = Expr::kVector; s.fixed = 32; break;
        default: break;
      }
      break;
    case Family::kSampling:
      // Kinds 0 to 3 and 7 to 9 hold one field offset at +16, hence 20 bytes. The others hold
      // three words and then a list of offsets from +28.
      s.fixed = kind >= 4 && kind != 7 && kind != 8 && kind != 9 ? 28 : 20;
      break;
    case Family::kMatrix:
      switch (kind) {
        case 1: list(Family::kVectorSource, 16); break;
        case 2: case 3: embed(Family::kSampling, 32); break;
        case 4: s.expression = Expr::kVector; s.fixed = 32; break;
        case 5: s.expression = Expr::kMatrix; s.fixed = 32; break;
        case 6: case 7: s.fixed = 20; break;
        case 8: case 9: case 10: case 11: case 12: embed(Family::kMatrix, 16); break;
        default: break;
      }
      break;
    case Family::kVectorSource:
      switch (kind) {
        case 0: case 1: case 2: s.fixed = 32; break;
        case 3: case 4: case 5: case 6: embed(Family::kSampling, 32); break;
        case 7: s.fixed = 28; break;
        case 8: s.expression = Expr::kVector; s.fixed = 32; break;
        // The count sits at +32 here because +16 to +31 hold the vector that is crossed with the
        // summed force.
        case 9: list(Family::kForce, 32); break;
        case 10: embed(Family::kVectorSource, 32); break;
        default: break;
      }
      break;
  }
  return s;
}

std::int32_t KindOf(const std::uint8_t* op) { return ReadLeI32(op + 4); }

// Kinds are signed and come from the data. An unknown one has to be stopped here, because several
// of the running switches do real work in their default branch.
bool KindInTable(Family f, std::int32_t kind) {
  return kind >= 0 && kind < kEffectOperatorKindCounts[static_cast<int>(f)];
}

// A sampling source's field list: (plain local count i1, frame-substituted end i2, count n).
struct FieldList {
  std::uint32_t i1 = 0, i2 = 0, n = 0;
  bool single = true;
};
// Splits the list into local fields [0, i1), frame-substituted fields [i1, i2) and world fields
// [i2, n). Kinds 4 to 6 have no middle range, and kind 10 has no tail because n equals i2. With
// kind 11 and i1 = 1, i2 = 3, n = 4, field 0 is local, fields 1 and 2 use the frame and field 3 is
// world.
FieldList FieldListOf(const std::uint8_t* op) {
  FieldList l;
  const std::int32_t kind = KindOf(op);
  if (kind >= 4 && kind <= 6) {
    l.single = false;
    l.i1 = ReadLe32(op + 16);
    l.n = ReadLe32(op + 24);
    l.i2 = l.i1;
  } else if (kind >= 10) {
    l.single = false;
    l.i1 = ReadLe32(op + 16);
    l.i2 = ReadLe32(op + 20);
    l.n = kind == 10 ? l.i2 : ReadLe32(op + 24);
  } else {
    l.n = 1;
  }
  return l;
}
// The stored offset counts from the sampling record itself. For a list, the caller must already
// have checked that the body holds all n offsets, because the offset word is read here without a
// test.
const std::uint8_t* FieldAt(const Context& c, const std::uint8_t* op, const FieldList& l,
                            std::uint32_t i) {
  const std::uint32_t offset = l.single ? ReadLe32(op + 16) : ReadLe32(op + 28 + 4 * i);
  return c.Resolve(op, offset, kFieldParametersAt);
}

// Checks a record and everything reachable from it, depth first, and stops at the first failure.
// Each size check precedes the reads that depend on it: the 16-byte header before the kind, the
// kind's fixed part before its parameters, the count before the list. Expressions readied before a
// failure stay ready.
bool Bind(Context& c, Family family, std::uint8_t* op, int depth) {
  if (!c.Visit(depth) || !c.Holds(op, 16)) return false;
  const std::int32_t kind = KindOf(op);
  if (!KindInTable(family, kind)) return false;
  const Shape s = ShapeOf(family, kind);
  if (!c.Holds(op, s.fixed)) return false;
  if (s.expression != Expr::kNone) {
    if (!c.Holds(op, 16 + 4 * (kExprHolderWords + 1))) return false;
    auto* holder = reinterpret_cast<std::uint32_t*>(op + 16);
    const ExprNodeKind k = s.expression == Expr::kVector ? ExprNodeKind::kVector
                                                         : ExprNodeKind::kMatrix;
    // A record can be reached by several paths or bound again, so a holder that is already ready
    // is not prepared a second time.
    if (!IsEffectExpressionReady(holder) && !ReadyEffectExpression(holder, k, c.body))
      return false;
  }
  if (s.embedFamily >= 0 &&
      !Bind(c, static_cast<Family>(s.embedFamily), op + s.embedAt, depth + 1))
    return false;
  // This link can point at any motion record, even one further up the same chain. Such a loop runs
  // into the depth limit and the bind fails.
  if (s.reference) {
    const std::uint8_t* other = c.Resolve(op, ReadLe32(op + 16), 16);
    if (!other || !Bind(c, Family::kMotion, const_cast<std::uint8_t*>(other), depth + 1))
      return false;
  }
  if (s.listFamily >= 0) {
    const std::uint32_t n = ReadLe32(op + s.countAt);
    // The sum is done in 64 bits because n is unchecked: with n = 0x40000000, 4 * n would wrap to
    // 0 in 32 bits and an enormous list would seem to fit.
    if (!c.Holds(op, s.listAt + 4 * std::uint64_t{n})) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* item = c.Resolve(op, ReadLe32(op + s.listAt + 4 * i), 16);
      if (!item ||
          !Bind(c, static_cast<Family>(s.listFamily), const_cast<std::uint8_t*>(item), depth + 1))
        return false;
    }
  }
  if (family == Family::kSampling) {
    const FieldList l = FieldListOf(op);
    if (!l.single) {
      if (!c.Holds(op, 28 + 4 * std::uint64_t{l.n}) || l.i1 > l.n || l.i2 > l.n || l.i1 > l.i2)
        return false;
      // These kinds read the first frame-substituted field without asking whether the list
      // has one: a list without any is refused.
      if (kind >= 10 && l.i2 == l.i1) return false;
    }
    // Every listed field is checked against the body, so one bad field refuses the whole operator.
    for (std::uint32_t i = 0; i < l.n; ++i) {
      const std::uint8_t* field = FieldAt(c, op, l, i);
      if (!field || !CheckEffectForceField(field, c.body)) return false;
    }
  }
  // The records are only read while the effect runs (their row and bound words stay as the
  // file has them), so that they may share bytes with the objects around them.
  return true;
}

// Running: each level checks its record again (the walk answers nothing for one that fails).
bool Enter(Context& c, Family family, const std::uint8_t* op, int depth, std::int32_t* kind) {
  // The kind is written only once the header is known to be held, so callers must not use it after
  // a false result. Only the fixed part is covered; operators with a list check its length
  // themselves.
  if (!c.Visit(depth) || !c.Holds(op, 16)) return false;
  *kind = KindOf(op);
  return KindInTable(family, *kind) && c.Holds(op, ShapeOf(family, *kind).fixed);
}

// The result is copied before returning because the evaluator may hand back the local scratch. An
// expression that yields nothing counts as a zero vector.
Vec4 HeldVector(const Context& c, const std::uint8_t* op) {
  Vec4 scratch{0, 0, 0, 0};
  const auto* holder = reinterpret_cast<const std::uint32_t*>(op + 16);
  const Vec4* v = EvaluateHeldVector(holder, c.p, &scratch, c.size);
  return v ? *v : Vec4{0, 0, 0, 0};
}

Vec4 Field(const Context& c, const std::uint8_t* field, const Vec4& at) {
  return field ? EvaluateEffectForceField(field, at, c.body) : Vec4{0, 0, 0, 0};
}
Vec4 FieldInAttachment(const Context& c, const std::uint8_t* field, const Vec4& at) {
  if (!field) return {0, 0, 0, 0};
  return EvaluateEffectFieldInFrame(const_cast<std::uint8_t*>(field), at, c.Attachment(), c.body);
}

// Evaluates the fields at the particle's local or world position and returns their sum. Among the
// single-field kinds, 0 samples in local space, while 1, 2 and 3 sample in world space and bring
// the result back through the attachment inverse, the sampling matrix, or both in that order. A
// record that fails its checks contributes zero.
Vec4 Sample(Context& c, const std::uint8_t* op, int depth) {
  std::int32_t kind;
  if (!Enter(c, Family::kSampling, op, depth, &kind)) return {0, 0, 0, 0};
  const FieldList l = FieldListOf(op);
  if (!l.single && (!c.Holds(op, 28 + 4 * std::uint64_t{l.n}) || l.i1 > l.n || l.i2 > l.n))
    return {0, 0, 0, 0};
  const Vec4 local = c.V(kLocalPosition), world = c.V(kWorldPosition);
  const auto field = [&](std::uint32_t i) { return FieldAt(c, op, l, i); };
  switch (kind) {
    case 0: return Field(c, field(0), local);
    case 1: return Vec4Transform(Field(c, field(0), world), c.AttachmentInverse());
    case 2: return Vec4Transform(Field(c, field(0), world), c.M(kSamplingMatrix));
    case 3:
      return Vec4Transform(Vec4Transform(Field(c, field(0), world), c.AttachmentInverse()),
                           c.M(kSamplingMatrix));
    // World-space fields are summed first, so the group is transformed once rather than field by
    // field. Kind 4 applies the attachment inverse, kind 5 the sampling matrix, and kind 6 both.
    case 4: case 5: case 6: {
      Vec4 out{0, 0, 0, 0}, far{0, 0, 0, 0};
      for (std::uint32_t i = 0; i < l.i1; ++i) out = Add(out, Field(c, field(i), local));
      if (l.n > l.i1) {
        for (std::uint32_t i = l.i1; i < l.n; ++i) far = Add(far, Field(c, field(i), world));
        if (kind != 5) far = Vec4Transform(far, c.AttachmentInverse());
        if (kind != 4) far = Vec4Transform(far, c.M(kSamplingMatrix));
        out = Add(out, far);
      }
      return out;
    }
    case 7: return FieldInAttachment(c, field(0), local);
    case 8: return Vec4Transform(FieldInAttachment(c, field(0), world), c.M(kSamplingMatrix));
    // Here the position is moved into attachment space before the field is evaluated, unlike kind
    // 3, which evaluates in world space and transforms the result.
    case 9:
      return Vec4Transform(Field(c, field(0), Vec4Transform(world, c.AttachmentInverse())),
                           c.M(kSamplingMatrix));
    case 10: {
      Vec4 out{0, 0, 0, 0};
      for (std::uint32_t i = 0; i < l.i1; ++i) out = Add(out, Field(c, field(i), local));
      for (std::uint32_t i = l.i1; i < l.i2; ++i)
        out = Add(out, FieldInAttachment(c, field(i), local));
      return out;
    }
    // Kinds after 10 add frame-substituted and world fields into one far sum, which goes through
    // the sampling matrix. Kind 12 takes it through the attachment inverse first.
    default: {
      Vec4 out{0, 0, 0, 0}, far{0, 0, 0, 0};
      for (std::uint32_t i = 0; i < l.i1; ++i) out = Add(out, Field(c, field(i), local));
      for (std::uint32_t i = l.i1; i < l.i2; ++i)
        far = Add(far, FieldInAttachment(c, field(i), world));
      for (std::uint32_t i = l.i2; i < l.n; ++i) far = Add(far, Field(c, field(i), world));
      if (kind == 12) far = Vec4Transform(far, c.AttachmentInverse());
      return Add(out, Vec4Transform(far, c.M(kSamplingMatrix)));
    }
  }
}

// Walks along one-dimensional noise as the particle ages. The permuted array index gives particles
// different starting points: a particle 320 bytes into an array of 64-byte particles has index 5.
// The noise therefore belongs to the array position, and data moved to another position picks up a
// different curve.
Vec4 Turbulence(const Context& c, const std::uint8_t* op) {
  const std::uint32_t octaves = ReadLe32(op + 16);
  const float frequency = ReadLeF32(op + 20), amplitude = ReadLeF32(op + 24);
  const auto index = static_cast<std::int32_t>(
      c.array && c.size ? static_cast<std::uint64_t>(c.p - c.array) / c.size : 0);
  Vec4 out{0, 0, 0, 0};
  FbmVectorNoise1D(&out, static_cast<float>(NoisePermute(index)) + c.F(kAge) * frequency, octaves);
  return Scale(out, amplitude);
}

// Anisotropic damping of d in the particle's local axes; the force that leaves each local
// component multiplied by m / (m + c_i k dt) after the integrator.
Vec4 AnisotropicForce(const Context& c, const std::uint8_t* op, const Vec4& d, float dt) {
  const float m = c.F(kMass, 1.0f), k = c.F(kDrag);
  Vec4 u = Vec4Transform(d, c.M(kLocalInverse));
  const float r = m / (k * dt);
  float* axes[3] = {&u.x, &u.y, &u.z};
  for (int i = 0; i < 3; ++i) {
    const float ci = ReadLeF32(op + 16 + 4 * i);
    *axes[i] *= ci / (ci + r);
  }
  const Vec4 w = Vec4Transform(u, c.M(kLocalMatrix));
  return {w.x * m / dt, w.y * m / dt, w.z * m / dt, 0};
}

// Returns one term's force without changing the particle, so the terms of a list all see the same
// velocity. Motion kind 0 later divides the sum by the mass, and terms that multiply by m
// therefore act as accelerations. Several kinds use dt to allow for the coming step.
Vec4 Force(Context& c, const std::uint8_t* op, float dt, int depth) {
  std::int32_t kind;
  if (!Enter(c, Family::kForce, op, depth, &kind)) return {0, 0, 0, 0};
  const float m = c.F(kMass, 1.0f), k = c.F(kDrag), q = c.F(kCharge);
  const Vec4 v = c.V(kVelocity);
  const auto source = [&](std::uint32_t at) { return Sample(c, op + at, depth + 1); };
  switch (kind) {
    case 0:
      return Scale(ReadLeField<Vec4>(op + 16), m);
    case 1:
      return ReadLeField<Vec4>(op + 16);
    case 2: return Scale(v, -k);
    // Drag relative to a moving medium: the sampled vector is the medium's velocity, and the force
    // vanishes once the particle matches it.
    case 3: return Scale(Sub(source(16), v), k);
    case 4: return Scale(source(16), m);
    case 5: return Scale(source(16), q);
    case 6: {
      const Vec4 b = source(16);
      const float bb = Vec3Dot(b, b);
      // A zero field has no direction to turn about.
      if (!(bb > 0.0f)) return {0, 0, 0, 0};
      const float s = Vec3Dot(v, b) / bb;
      Vec4 p = Scale(Sub(v, Scale(b, s)), dt);
      p.w = v.w * dt;
      const Vec4 n = Vec3Normalize(Add(p, Scale(Vec3Cross(v, b), q * dt)));
      return Sub(Scale(n, Length3(p)), p);
    }
    // Turns the part of the velocity across b and rescales it to its old length, so the field
    // bends the path without adding speed. Multiplying by m / dt makes the integrator add exactly
    // the difference between the new and old parts. If v = (1, 0, 0), b = (0, 0, 1) and q / m * dt
    // = 1, the velocity turns by 45 degrees and keeps length 1.
    case 7: {
      const Vec4 b = source(16);
      const float bb = Vec3Dot(b, b);
      if (!(bb > 1e-6f) || !(dt > 0.0f)) return {0, 0, 0, 0};
      Vec4 p = Sub(v, Scale(b, Vec3Dot(v, b) / bb));
      p.w = 0.0f;
      const float length = Length3(p);
      if (!(length > 1e-6f)) return {0, 0, 0, 0};
      const Vec4 n = Vec3Normalize(Add(p, Scale(Vec3Cross(v, b), q / m * dt)));
      const Vec4 f = Scale(Sub(Scale(n, length), p), m / dt);
      return {f.x, f.y, f.z, 0};
    }
    case 8: return source(16);
    case 9: return Turbulence(c, op);
    // Drag solved for the end of the step, leaving v * m / (m + k * dt) when it acts alone. With m
    // = 1, k = 10 and dt = 1, the plain drag of kind 2 would turn v into -9v, while this leaves v
    // / 11.
    case 10: return Scale(v, -k * m / (k * dt + m));
    case 11: return Scale(Sub(source(16), v), k * m / (k * dt + m));
    // Drag that grows with speed, also solved for the end of the step. With c0, m, k, dt and the
    // speed all 1, drag is 2, the denominator is 3 and a third of the velocity remains. When c0 is
    // 0, the whole difference d is removed in one step.
    case 12: case 13: {
      const float c0 = ReadLeF32(op + 16);
      const Vec4 d = kind == 12 ? Scale(v, -1.0f) : Sub(source(32), v);
      const float drag = (Length3(d) + c0) * k;
      const float denominator = c0 * m + drag * dt;
      // No speed, no offset: no drag (rather than 0 / 0).
      if (denominator == 0.0f) return {0, 0, 0, 0};
      return Scale(d, drag * m / denominator);
    }
    // Damps the particle's own velocity, hence the minus sign. The last kind passes source minus
    // velocity instead, which already points the right way.
    case 14: {
      if (!(dt > 0.0f)) return {0, 0, 0, 0};
      return Scale(AnisotropicForce(c, op, v, dt), -1.0f);
    }
    case 15: return HeldVector(c, op);
    default: {
      if (!(dt > 0.0f)) return {0, 0, 0, 0};
      return AnisotropicForce(c, op, Sub(source(32), v), dt);
    }
  }
}

// Applies one motion operator by writing the particle's attributes. Kinds that wrap another motion
// run it first, because they derive their own result from the position or matrix it leaves behind.
// A record that fails its checks changes nothing.
void Motion(Context& c, const std::uint8_t* op, float dt, int depth) {
  std::int32_t kind;
  if (!Enter(c, Family::kMotion, op, depth, &kind)) return;
  switch (kind) {
    case 0: {
      if (dt <= 1e-6f) return;
      const std::uint32_t n = ReadLe32(op + 16);
      if (!c.Holds(op, 20 + 4 * std::uint64_t{n})) return;
      // The velocity is written only after the loop, so the order of the terms does not change
      // what each one reads. A term whose offset does not resolve is skipped.
      Vec4 f{0, 0, 0, 0};
      for (std::uint32_t i = 0; i < n; ++i)
        if (const std::uint8_t* term = c.Resolve(op, ReadLe32(op + 20 + 4 * i), 16))
          f = Add(f, Force(c, term, dt, depth + 1));
      const float m = c.F(kMass, 1.0f);
      // The velocity is updated first and the position then moves by the new velocity. Starting at
      // rest with an acceleration of 10 and dt = 0.1, the velocity becomes 1 and the position
      // moves by 0.1 in the same step.
      Vec4 v = c.V(kVelocity);
      v.x += f.x / m * dt;
      v.y += f.y / m * dt;
      v.z += f.z / m * dt;
      c.SetV(kVelocity, v);
      Vec4 p = c.V(kLocalPosition);
      p.x += v.x * dt;
      p.y += v.y * dt;
      p.z += v.z * dt;
      c.SetV(kLocalPosition, p);
      return;
    }
    // The sampled vector is used directly as a velocity. The velocity attribute is neither read
    // nor written, so a wrapper of kind 8 is what records the movement there.
    case 1: {
      const Vec4 s = Sample(c, op + 16, depth + 1);
      Vec4 p = c.V(kLocalPosition);
      p.x += s.x * dt;
      p.y += s.y * dt;
      p.z += s.z * dt;
      c.SetV(kLocalPosition, p);
      return;
    }
    case 2:
      c.SetV(kLocalPosition, HeldVector(c, op));
      return;
    case 4: {
      const Vec4 e = HeldVector(c, op);
      Vec4 p = c.V(kLocalPosition);
      p.x += e.x * dt;
      p.y += e.y * dt;
      p.z += e.z * dt;
      c.SetV(kLocalPosition, p);
      return;
    }
    case 5:
      Motion(c, op + 16, dt, depth + 1);
      c.SetV(kWorldPosition, Vec4Transform(c.V(kLocalPosition), c.M(kOffsetMatrix)));
      return;
    case 6:
      Motion(c, op + 16, dt, depth + 1);
      c.SetV(kWorldPosition, Vec4Transform(c.V(kLocalPosition), c.AttachmentWorld()));
      return;
    case 7:
      Motion(c, op + 16, dt, depth + 1);
      c.SetV(kWorldPosition,
             Vec4Transform(Vec4Transform(c.V(kLocalPosition), c.M(kOffsetMatrix)),
                           c.AttachmentWorld()));
      return;
    // Derives the velocity from the distance the inner motion covered. The old position must be
    // saved before the inner call, and a tiny dt keeps the previous velocity rather than dividing
    // by almost nothing.
    case 8: {
      const Vec4 old = c.V(kLocalPosition);
      Motion(c, op + 16, dt, depth + 1);
      if (dt > 1e-6f) c.SetV(kVelocity, Scale(Sub(c.V(kLocalPosition), old), 1.0f / dt));
      return;
    }
    // The embedded motion runs before the referenced one, which therefore sees the attributes as
    // already updated. Both draw on the same visit budget.
    case 9:
      Motion(c, op + 32, dt, depth + 1);
      if (const std::uint8_t* other = c.Resolve(op, ReadLe32(op + 16), 16))
        Motion(c, other, dt, depth + 1);
      return;
    // Refreshes the stored inverse, which anisotropic drag and the local-axis vector sources read
    // instead of inverting the matrix themselves.
    case 10: {
      Motion(c, op + 16, dt, depth + 1);
      Mat4 inverse;
      InvertRigidMatrix(&inverse, c.M(kLocalMatrix));
      c.SetM(kLocalInverse, inverse);
      return;
    }
    default:
      return;
  }
}

// Adds its contribution to *t rather than replacing it, so several sources can build one total. A
// failing record leaves the total as it was.
void VectorSource(Context& c, const std::uint8_t* op, Vec4* t, float dt, int depth) {
  std::int32_t kind;
  if (!Enter(c, Family::kVectorSource, op, depth, &kind)) return;
  const auto source = [&] { return Sample(c, op + 32, depth + 1); };
  const Vec4 coefficients = ReadLeField<Vec4>(op + 16);
  switch (kind) {
    case 0: *t = Add(*t, coefficients); return;
    case 1: *t = Add(*t, Vec4Transform(coefficients, c.M(kLocalMatrix))); return;
    // Damps the spin per axis: the angular velocity is taken into local axes, scaled by the three
    // coefficients, and turned back before being subtracted.
    case 2: {
      const Vec4 w = Vec4Transform(c.V(kAngularVelocity), c.M(kLocalInverse));
      *t = Sub(*t, Vec4Transform(Mul(w, coefficients), c.M(kLocalMatrix)));
      return;
    }
    case 3: *t = Add(*t, source()); return;
    // Pulls the spin towards the sampled one, with a separate strength for each local axis.
    case 4: {
      const Vec4 w = Vec4Transform(Sub(source(), c.V(kAngularVelocity)), c.M(kLocalInverse));
      *t = Add(*t, Vec4Transform(Mul(w, coefficients), c.M(kLocalMatrix)));
      return;
    }
    case 5: case 9: {
      Vec4 f{0, 0, 0, 0};
      if (kind == 5) {
        f = source();
      } else {
        const std::uint32_t n = ReadLe32(op + 32);
        if (!c.Holds(op, 36 + 4 * std::uint64_t{n})) return;
        for (std::uint32_t i = 0; i < n; ++i)
          if (const std::uint8_t* term = c.Resolve(op, ReadLe32(op + 36 + 4 * i), 16))
            f = Add(f, Force(c, term, dt, depth + 1));
      }
      // The coefficients act as a lever arm: an arm of (1, 0, 0) and a force of (0, 1, 0) give a
      // torque of (0, 0, 1).
      const Vec4 torque = Vec3Cross(coefficients, f);
      t->x += torque.x;
      t->y += torque.y;
      t->z += torque.z;
      t->w += coefficients.w;
      return;
    }
    case 6: *t = Add(*t, Vec4Transform(source(), c.M(kLocalMatrix))); return;
    case 7: *t = Add(*t, Turbulence(c, op)); return;
    case 8: *t = Add(*t, HeldVector(c, op)); return;
    // The inner source gathers into its own vector so that the scale does not touch what *t
    // already holds. The scale is read at a raw byte offset in the particle, not through a slot,
    // and an offset outside the particle gives 0, which removes the contribution.
    default: {
      Vec4 inner{0, 0, 0, 0};
      VectorSource(c, op + 32, &inner, dt, depth + 1);
      const std::int32_t at = ReadLeI32(op + 16);
      float s = 0.0f;
      if (c.p && at >= 0 && static_cast<std::uint64_t>(at) + 4 <= c.size) s = ReadLeF32(c.p + at);
      t->x += inner.x * s;
      t->y += inner.y * s;
      t->z += inner.z * s;
      return;
    }
  }
}

// Builds the cross-product matrix: multiplied by a column vector v, it gives w x v. The fourth row
// and column stay zero.
Mat4 Skew(const Vec4& w) {
  Mat4 k{};
  k.m[0][1] = -w.z;
  k.m[0][2] = w.y;
  k.m[1][0] = w.z;
  k.m[1][2] = -w.x;
  k.m[2][0] = -w.y;
  k.m[2][1] = w.x;
  return k;
}

// Translation lives in row 3. This and Translation copy all four components, so reading the row,
// shifting x, y and z, and writing it back preserves its last element.
void SetTranslation(Mat4* m, const Vec4& t) { std::memcpy(m->m[3], &t, sizeof t); }
Vec4 Translation(const Mat4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]}; }

// Turns the local matrix by the shortest rotation that brings row a onto the direction of travel.
// It takes f as the cosine between them, so row a is expected to have unit length. Below a speed
// of 0.001 there is no usable direction and the matrix is kept. For a row of (1, 0, 0) and a
// velocity of (0, 3, 0), f is 0 and the turn is 90 degrees.
void FaceVelocity(Context& c, const std::uint8_t* op) {
  const Vec4 v = c.V(kVelocity);
  const float vv = v.x * v.x + v.y * v.y + v.z * v.z;
  if (vv < 1e-6f) return;
  const Vec4 n = Scale({v.x, v.y, v.z, 0}, 1.0f / std::sqrt(vv));
  Mat4 l = c.M(kLocalMatrix);
  const int a = op[16] & 3, b = op[18] & 3;
  const Vec4 r{l.m[a][0], l.m[a][1], l.m[a][2], 0};
  const float f = Vec3Dot(r, n);
  if (1.0f - f < 0.001f) return;
  // When the row points almost straight backwards, the cross product nearly vanishes and gives no
  // reliable axis. Negating two different rows is a half turn that keeps the matrix's handedness.
  if (f + 1.0f < 0.001f) {
    for (int j = 0; j < 4; ++j) {
      l.m[a][j] = -l.m[a][j];
      l.m[b][j] = -l.m[b][j];
    }
  } else {
    const Vec4 axis = Vec3Cross(r, n);
    const float sine = Length3(axis);
    Mat4 rotation;
    BuildAxisRotationMatrix(&rotation, Vec3Normalize(axis), f, sine);
    RotateMatrixBasisDirect(&l, rotation, l);
  }
  c.SetM(kLocalMatrix, l);
}

// Updates the particle's orientation in place. Wrapping kinds run the embedded operator first,
// except kind 11, which also prepares the matrix before it. As in Motion, a record that fails its
// checks leaves the particle alone.
void MatrixOperator(Context& c, const std::uint8_t* op, float dt, int depth) {
  std::int32_t kind;
  if (!Enter(c, Family::kMatrix, op, depth, &kind)) return;
  switch (kind) {
    case 1: {
      // Rigid-body integration without the gyroscopic term w x Jw, as authored effects were
      // tuned against.
      const std::uint32_t n = ReadLe32(op + 16);
      if (!c.Holds(op, 20 + 4 * std::uint64_t{n})) return;
      Vec4 t{0, 0, 0, 0};
      for (std::uint32_t i = 0; i < n; ++i)
        if (const std::uint8_t* s = c.Resolve(op, ReadLe32(op + 20 + 4 * i), 16))
          VectorSource(c, s, &t, dt, depth + 1);
      Mat4 l = c.M(kLocalMatrix);
      const Mat4 li = c.M(kLocalInverse);
      Vec4 w = c.V(kAngularVelocity);
      Mat4 scaled;
      // Builds the inertia in world axes: the inverse takes a vector into local axes, the column
      // scale applies the per-axis inertia, and the local matrix brings it back.
      ScaleMatrixColumns(&scaled, c.V(kInertia), li);
      const Mat4 j = MatrixMultiply(scaled, l);
      const Mat4 k = Skew(w);
      Mat4 j2;
      // Adds dt * (JK - KJ), the first-order change of the world inertia as the body turns with
      // angular velocity w during the step.
      MatrixAddScaled(&j2, j, MatrixMultiply(j, k), dt);
      MatrixSubtractScaled(&j2, j2, MatrixMultiply(k, j), dt);
      Mat4 inverse;
      // If the inertia cannot be inverted, the torque is ignored, but the particle still turns
      // with the angular velocity it had.
      if (InvertAffineMatrix(&inverse, j2)) {
        const Vec4 a = Vec4Transform(t, inverse);
        w.x += a.x * dt;
        w.y += a.y * dt;
        w.z += a.z * dt;
        c.SetV(kAngularVelocity, w);
      }
      TurnMatrixRows(&l, Scale(w, dt));
      c.SetM(kLocalMatrix, l);
      // The inverse is rewritten together with the matrix; the next step builds its inertia from
      // both, so they have to stay a pair.
      Mat4 li2;
      InvertRigidMatrix(&li2, l);
      c.SetM(kLocalInverse, li2);
      return;
    }
    case 2: {
      // The turning step multiplies by dt once more: dt squared in all, as authored effects
      // were tuned against.
      const Vec4 s = Sample(c, op + 32, depth + 1);
      const std::int32_t at = ReadLeI32(op + 16);
      float scale = 1.0f;
      // A negative offset means no scaling, while an offset that does not fit in the particle
      // gives 0 and so no turn.
      if (at >= 0) {
        scale = c.p && static_cast<std::uint64_t>(at) + 4 <= c.size ? ReadLeF32(c.p + at) : 0.0f;
      }
      Mat4 l = c.M(kLocalMatrix);
      TurnMatrixRows(&l, Scale(s, scale * dt * dt));
      c.SetM(kLocalMatrix, l);
      return;
    }
    case 3: {
      const Vec4 s = Sample(c, op + 32, depth + 1);
      if (std::fabs(s.x) < 1e-6f && std::fabs(s.y) < 1e-6f && std::fabs(s.z) < 1e-6f) return;
      const Vec4 n = Vec3Normalize(s);
      const Vec4 a{ReadLeF32(op + 16), ReadLeF32(op + 20), ReadLeF32(op + 24), 0};
      const float f = Vec3Dot(a, n);
      // Builds the rotation that carries direction a onto the sampled direction. The fmax keeps
      // rounding from putting a negative number under the root when f slightly exceeds 1.
      Mat4 rotation;
      BuildAxisRotationMatrix(&rotation, Vec3Normalize(Vec3Cross(a, n)), f,
                              std::sqrt(std::fmax(0.0f, 1.0f - f * f)));
      c.SetM(kLocalMatrix, MatrixMultiply(c.M(kLocalMatrix), rotation));
      return;
    }
    case 4: {
      Mat4 l = c.M(kLocalMatrix);
      TurnMatrixRows(&l, Scale(HeldVector(c, op), dt));
      c.SetM(kLocalMatrix, l);
      return;
    }
    // Copies only the first three rows of the result, so the particle keeps its translation. If
    // the expression gives no matrix, nothing changes.
    case 5: {
      Mat4 scratch = MatrixIdentity();
      const auto* holder = reinterpret_cast<const std::uint32_t*>(op + 16);
      const Mat4* e = EvaluateHeldMatrix(holder, c.p, &scratch, c.size);
      Mat4 l = c.M(kLocalMatrix);
      if (e) std::memcpy(l.m, e->m, 3 * sizeof l.m[0]);
      c.SetM(kLocalMatrix, l);
      return;
    }
    case 6:
      FaceVelocity(c, op);
      return;
    case 7: {
      const Vec4 v = c.V(kVelocity);
      const float comps[4] = {v.x, v.y, v.z, v.w};
      const int a = op[16] & 3, b = op[17] & 3, ci = op[18] & 3;
      // Builds a full basis from the velocity and the up vector. The last row needs no normalizing
      // because the other two are unit length and perpendicular. When the velocity lies along
      // component b alone, FaceVelocity turns the existing matrix instead, and a particle at rest
      // keeps its orientation.
      if (std::fabs(comps[ci]) >= 1e-6f || std::fabs(comps[a]) >= 1e-6f) {
        Mat4 l = c.M(kLocalMatrix);
        Vec4 ra = Vec3Normalize(v);
        ra.w = v.w;
        const Vec4 up = GetDefaultUpVector();
        Vec4 rc = Vec3Normalize(Vec3Cross(up, ra));
        rc.w = up.w;
        Vec4 rb = Vec3Cross(ra, rc);
        rb.w = ra.w;
        std::memcpy(l.m[a], &ra, 16);
        std::memcpy(l.m[ci], &rc, 16);
        std::memcpy(l.m[b], &rb, 16);
        c.SetM(kLocalMatrix, l);
      } else if (std::fabs(comps[b]) >= 1e-6f) {
        FaceVelocity(c, op);
      }
      return;
    }
    case 8:
      MatrixOperator(c, op + 16, dt, depth + 1);
      c.SetM(kWorldMatrix, MatrixMultiply(c.M(kLocalMatrix), c.M(kOffsetMatrix)));
      return;
    case 9:
      MatrixOperator(c, op + 16, dt, depth + 1);
      c.SetM(kWorldMatrix, MatrixMultiply(c.M(kLocalMatrix), c.AttachmentWorld()));
      return;
    case 10:
      MatrixOperator(c, op + 16, dt, depth + 1);
      c.SetM(kWorldMatrix,
             MatrixMultiply(MatrixMultiply(c.M(kLocalMatrix), c.M(kOffsetMatrix)),
                            c.AttachmentWorld()));
      return;
    // Turns about a pivot: it is subtracted from the translation before the inner operator, then
    // added back as turned by the new matrix. From identity with pivot (1, 0, 0), an inner quarter
    // turn from x to y that leaves row 3 alone gives a translation of (-1, 1, 0). The matrix is
    // read again after the call because the inner operator writes to the particle.
    case 11: {
      const Vec4 pivot = c.V(kPivot);
      Mat4 l = c.M(kLocalMatrix);
      Vec4 t = Translation(l);
      t.x -= pivot.x;
      t.y -= pivot.y;
      t.z -= pivot.z;
      SetTranslation(&l, t);
      c.SetM(kLocalMatrix, l);
      MatrixOperator(c, op + 16, dt, depth + 1);
      l = c.M(kLocalMatrix);
      // The w of 0 keeps the translation row out of the product, so the pivot is only turned.
      const Vec4 back = Vec4Transform({pivot.x, pivot.y, pivot.z, 0}, l);
      t = Translation(l);
      t.x += back.x;
      t.y += back.y;
      t.z += back.z;
      SetTranslation(&l, t);
      c.SetM(kLocalMatrix, l);
      return;
    }
    // Shifts whatever world matrix the inner operator leaves. That operator should rewrite the
    // world matrix on each run, otherwise the shifts add up from run to run.
    case 12: {
      MatrixOperator(c, op + 16, dt, depth + 1);
      const Vec4 pivot = c.V(kPivot);
      Mat4 w = c.M(kWorldMatrix);
      const Vec4 moved = Vec4Transform({pivot.x, pivot.y, pivot.z, 0}, w);
      Vec4 t = Translation(w);
      t.x += moved.x;
      t.y += moved.y;
      t.z += moved.z;
      SetTranslation(&w, t);
      c.SetM(kWorldMatrix, w);
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Turns the matrix about r by the arctangent of its length, so a turn stays below 90 degrees
// however long r is. Length 1 gives a cosine of 0.7071, or 45 degrees, and length 0.1 gives about
// 0.0997 radians, close to the length itself. A zero or NaN vector leaves the matrix unchanged.
void TurnMatrixRows(Mat4* m, const Vec4& r) {
  const float s = r.x * r.x + r.y * r.y + r.z * r.z;
  if (!(s > 0.0f)) return;
  const float length = std::sqrt(s);
  const Vec4 axis{r.x / length, r.y / length, r.z / length, 0};
  const float cosine = 1.0f / std::sqrt(s + 1.0f);
  Mat4 rotation;
  BuildAxisRotationMatrix(&rotation, axis, cosine, length * cosine);
  RotateMatrixBasisDirect(m, rotation, *m);
}

// Binds without a particle, so the result holds for every particle of the system. On false, the
// operator should not be run.
bool BindEffectOperator(Family family, void* op, void* system) {
  Context c;
  if (!op || !MakeContext(system, nullptr, &c)) return false;
  EffectBlobScope scope(c.body.begin, static_cast<std::size_t>(c.body.end - c.body.begin));
  return Bind(c, family, static_cast<std::uint8_t*>(op), 0);
}

bool BindEffectParticleOperator(void* op, void* system) {
  return BindEffectOperator(Family::kMotion, op, system);
}

// Takes only a motion operator, as the family is not stored with the call. Null arguments or an
// unusable body leave the particle untouched, and no error is reported.
void RunEffectParticleOperator(void* op, void* system, void* particle, float dt) {
  Context c;
  if (!op || !particle || !MakeContext(system, particle, &c)) return;
  Motion(c, static_cast<const std::uint8_t*>(op), dt, 0);
}

// Evaluates a single force term and leaves its integration to the caller. Zero can mean either no
// force or a term that could not be read.
Vec4 ApplyEffectForceTerm(const void* op, void* system, void* particle, float dt) {
  Context c;
  if (!op || !particle || !MakeContext(system, particle, &c)) return {0, 0, 0, 0};
  return Force(c, static_cast<const std::uint8_t*>(op), dt, 0);
}

Vec4 ApplyEffectSamplingSource(const void* op, void* system, void* particle) {
  Context c;
  if (!op || !particle || !MakeContext(system, particle, &c)) return {0, 0, 0, 0};
  return Sample(c, static_cast<const std::uint8_t*>(op), 0);
}

void RunEffectMatrixOperator(const void* op, void* system, void* particle, float dt) {
  Context c;
  if (!op || !particle || !MakeContext(system, particle, &c)) return;
  MatrixOperator(c, static_cast<const std::uint8_t*>(op), dt, 0);
}

// Adds to *torque, so the caller must initialize it before the first source.
void ApplyEffectVectorSource(const void* op, void* system, void* particle, Vec4* torque,
                             float dt) {
  Context c;
  if (!op || !particle || !torque || !MakeContext(system, particle, &c)) return;
  VectorSource(c, static_cast<const std::uint8_t*>(op), torque, dt, 0);
}
