#include "scene/effect_emitters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "scene/effect_carriers.h"
#include "scene/effect_curves.h"
#include "scene/effect_expressions.h"
#include "scene/effect_fields.h"
#include "scene/effect_manager.h"
#include "scene/effect_particles.h"
#include "scene/effect_trails.h"
#include "scene/emitter_shapes.h"
#include "scene/lattice_noise.h"

namespace {

using Emitter = EffectEmitterRecord;
using Spawner = EffectSpawnerRecord;

// The matrix starts at +16 and takes 64 bytes, so this length also covers its translation row at
// +64.
constexpr std::uint32_t kShapeLeastBytes = 80;  // through the placement matrix

// Callers take a null result as an absent record, and pass `bytes` when they will touch more, or
// less, than one T.
template <class T>
T* Pointer(std::uint32_t address, std::uint64_t bytes = sizeof(T)) {
  return static_cast<T*>(GameAddressToPointer(address, bytes));
}


Vec4 Row(const Mat4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]}; }
void SetRow(Mat4* m, int r, const Vec4& v) {
  m->m[r][0] = v.x;
  m->m[r][1] = v.y;
  m->m[r][2] = v.z;
  m->m[r][3] = v.w;
}
// Looks at x, y and z only, so a point with w = 1 can count as tiny; a NaN component makes it
// false.
bool Tiny(const Vec4& v) {
  return std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f;
}

// A curve list resolved in place; each curve started and fitting `recordBytes` of its record.
bool RelocateCurves(void* holder, std::uint32_t count, std::uint32_t* array,
                    std::uint64_t recordBytes, const EffectBodyRange& body) {
  // An empty list gets its word cleared, so that a leftover offset is not read as an address
  // later.
  if (count == 0) {
    *array = 0;
    return true;
  }
  // The list and each entry in it are resolved against `holder`, so the caller must pass the
  // record that owns the list.
  std::uint8_t* entries = body.Resolve(holder, *array, 4 * std::uint64_t{count});
  if (!entries) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* curve = body.Resolve(holder, ReadLe32(entries + 4 * i), 16);
    if (!curve) return false;
    StartCurveByKind(reinterpret_cast<std::uint32_t*>(curve));
    // A curve that could not start leaves its word at +12 zero. Both extents are bounded because
    // the emitter serves as destination and as source when its curves run.
    std::uint64_t d = 0, s = 0;
    if (ReadLe32(curve + 12) == 0 || !EffectCurveExtents(curve, &d, &s) || d > recordBytes ||
        s > recordBytes)
      return false;
    // From here the entry is a game address, the form CurveAt reads; the holder's own word follows
    // only when every entry has passed.
    WriteLe32(entries + 4 * i, GameAddress(curve));
  }
  *array = GameAddress(entries);
  return true;
}

// Needs i below `count`. The result is null when either the list or the curve's 16-byte header
// cannot be reached.
void* CurveAt(std::uint32_t array, std::uint32_t count, std::uint32_t i) {
  const auto* entries = Pointer<const std::uint32_t>(array, 4 * std::uint64_t{count});
  return entries ? Pointer<void>(entries[i], 16) : nullptr;
}

// ---- shapes

// The working shape's matrix and position; none: the identity at the origin.
Mat4 ShapeMatrix(std::uint32_t shape) {
  Mat4 m = MatrixIdentity();
  if (const auto* s = Pointer<const std::uint8_t>(shape, kShapeLeastBytes))
    m = ReadLeField<Mat4>(s + 16);
  return m;
}

// Without a shape the result is the origin, which makes a spawner's velocity just the inherited
// part and its scaled vector zero.
Vec4 SampleAt(std::uint32_t shape) {
  Vec4 p{0, 0, 0, 1};
  if (void* s = Pointer<void>(shape, kShapeLeastBytes)) SampleShape(s, &p);
  return p;
}

// ---- spawners' view for the attribute programs

class SpawnerEmission : public ParticleEmission {
 public:
  // Built on the stack of SpawnFromEffectSpawner around bare pointers, so it must not outlive that
  // call. A null `shapeOverride` means that the spawner's first shape is sampled for the velocity.
  SpawnerEmission(Spawner* s, Emitter* data, const Vec4& velocity, const Vec4* shapeOverride)
      : s_(s), data_(data), velocity_(velocity), override_(shapeOverride) {}

  float Scale() override { return s_->scale; }
  float Parameter(int which) override { return Held(s_->parameters[which], 0.0f); }
  // Colour channels begin at entry 5 of the same array. They default to 1 where the other
  // parameters default to 0, so a spawner without colour expressions leaves colours at full
  // strength.
  float Colour(int channel) override { return Held(s_->parameters[5 + channel], 1.0f); }
  Mat4 Rotation() override {
    const float angle = Held(s_->angle, 0.0f);
    // Written as a negated comparison so that a NaN angle also ends in the identity.
    if (!(std::fabs(angle) > 1e-6f)) return MatrixIdentity();
    // SampleAt gives a point with w = 1; the axis is a direction, so w is cleared before it is
    // normalised.
    Vec4 axis = SampleAt(s_->shape2);
    axis.w = 0.0f;
    axis = Vec3Normalize(axis);
    if (Tiny(axis)) return MatrixIdentity();
    Mat4 m;
    BuildAxisRotationMatrix(&m, axis, std::cos(angle), std::sin(angle));
    return m;
  }
  // The scale covers the inherited velocity as well as the sample: a sample of (0, 2, 0) with an
  // inherited (1, 0, 0) and a scale of 0.5 gives (0.5, 1, 0). Without a burst vector the shape is
  // sampled anew on each call.
  Vec4 Velocity() override {
    const Vec4 a = override_ ? *override_ : SampleAt(s_->shape1);
    const float k = s_->scale;
    return {(a.x + velocity_.x) * k, (a.y + velocity_.y) * k, (a.z + velocity_.z) * k, 0.0f};
  }
  Vec4 ScaledVector() override {
    const Vec4 v = SampleAt(s_->shape3);
    // A spawner without this expression gets a zero vector, whatever its third shape yields.
    const float k = Held(s_->vectorScale, 0.0f);
    return {v.x * k, v.y * k, v.z * k, 0.0f};
  }
  std::int32_t TextureCellBase() override {
    EffectBodyNode* node = GetEffectBodyOwner(s_->body);
    return node && node->owner ? node->owner->textureCellBase : 0;
  }

 private:
  float Held(std::uint32_t holder, float absent) {
    // The length covers the holder's words and the root word of the expression right behind them.
    const auto* h = Pointer<const std::uint32_t>(holder, 4 * kExprHolderWords + 4);
    if (!h) return absent;
    // Expressions read their inputs by offset, so the size passed has to match the record chosen:
    // the emitter when there is one, otherwise the spawner.
    if (data_) return EvaluateHeldScalar(h, data_, sizeof(Emitter));
    return EvaluateHeldScalar(h, s_, sizeof(Spawner));
  }

  Spawner* s_;
  Emitter* data_;
  Vec4 velocity_;
  const Vec4* override_;
};

// The burst in progress on this thread: its stand-in emitter and the vector that replaces the
// spawner's first shape.
thread_local const Vec4* t_burstVector = nullptr;

// The stand-in emitter of bursts, in the game address space because particles may keep its
// frame as their attachment.
Emitter* BurstEmitter() {
  // One record per thread, allocated on first use and wiped on each call, so no values carry over
  // from one burst to the next. A failed allocation leaves the pointer null and the next call
  // tries again.
  thread_local Emitter* e = nullptr;
  if (!e) e = static_cast<Emitter*>(AllocGameSpace(sizeof(Emitter), 16));
  if (!e) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->bound = 1;
  for (float& p : e->parameters) p = 1.0f;
  for (int i = 0; i <= 5; ++i) e->rest[i] = 1.0f;  // +52 to +72
  e->rest[9] = 1.0f;                                // +88
  e->mode = 1;
  e->interpolate = 1;
  e->orient = 1;
  e->enabled = 1;
  // Its frame: the identity at rest, so burst velocities are zero.
  ArmEffectFrame(&e->frame);
  UpdateEffectFrame(&e->frame, 0.0f);
  return e;
}

// A missing target counts as capacity 0, which cuts the bursts and emissions aimed at it down to
// nothing.
std::uint32_t TargetCapacity(const Spawner* s) {
  void* target = Pointer<void>(s->target, sizeof(EffectParticleSystemRecord));
  return target ? EffectParticleCapacity(target) : 0;
}

bool NoInheritedVelocity(const Spawner* s) {
  // Only the first 12 bytes of the target are asked for, so spawnFlags has to stay within them.
  const auto* target = Pointer<const EffectParticleSystemRecord>(s->target, 12);
  return s->takeVelocity == 0 || !target || (target->spawnFlags & kParticleSpawnNoVelocity);
}

// Bit 1 of the flags takes a position from the payload, bit 2 a whole matrix and wins over bit 1;
// with neither the burst does nothing. Bits 4 and 8 add a vector from `extra`, at its start or at
// +48. Flags of 9 thus mean a position, plus a vector from +48.
void RunBurst(Spawner* s, const EffectValue* v) {
  const std::uint32_t flags = v->SecondWord();
  if (!(flags & 3)) return;
  Emitter* e = BurstEmitter();
  if (!e) return;
  Mat4 m = MatrixIdentity();
  if (flags & 2) {
    if (v->payload.p) m = ReadLeField<Mat4>(v->payload.p, 0);
  } else if (v->payload.p) {
    SetRow(&m, 3, ReadLeField<Vec4>(v->payload.p, 0));
  }
  // More than the target holds would only spawn nothing.
  const std::uint32_t n =
      std::min(static_cast<std::uint32_t>(v->selector < 0 ? 0 : v->selector), TargetCapacity(s));
  const Vec4 t = Row(m, 3);
  // Without a vector the frame passed on is null, so the particles get no attachment.
  if (!(flags & 12)) {
    for (std::uint32_t i = 0; i < n; ++i)
      SpawnFromEffectSpawner(s, m, t, {0, 0, 0, 0}, e, nullptr, 0.0f);
    return;
  }
  Vec4 vector{0, 0, 0, 0};
  if (const auto* b = static_cast<const std::uint8_t*>(v->extra))
    vector = ReadLeField<Vec4>((flags & 4) ? b : b + 48);
  const Vec4 velocity = NoInheritedVelocity(s) ? Vec4{0, 0, 0, 0}
                                                : Vec4Transform(t, e->frame.velocity);
  // The override points at a local variable, so it must be put back before returning. Restoring
  // the saved value instead of null keeps an enclosing burst's vector in force.
  const Vec4* saved = t_burstVector;
  t_burstVector = &vector;
  for (std::uint32_t i = 0; i < n; ++i)
    SpawnFromEffectSpawner(s, m, t, velocity, e, &e->frame, 0.0f);
  t_burstVector = saved;
}

// Selectors 2 to 12 set running values and 20 to 30 the rest values, each 18 above its running
// partner: 9 writes parameters[4 + 9 - 7], which is entry 6, and 27 writes rest[6].
void SetEmitterParameter(Emitter* e, EffectValue* v) {
  auto* shape = Pointer<std::uint8_t>(e->shape, kShapeLeastBytes);
  auto setFloat = [&](float* at) { *at = ReadEffectValueF32(v); };
  switch (v->selector) {
    case 0:
      if (shape) {
        const Vec4 p = ReadEffectValueVector(v);
        // +64 is the translation row of the matrix at +16. The shape keeps values derived from its
        // matrix, so PrepareShape has to follow a write like this one.
        std::memcpy(shape + 64, &p, sizeof p);
        PrepareShape(shape);
      }
      return;
    case 1:
      if (shape) {
        const Mat4 m = ReadEffectValueMatrix(v);
        std::memcpy(shape + 16, &m, sizeof m);
        PrepareShape(shape);
      }
      return;
    case 2: setFloat(&e->rate); return;
    case 3: setFloat(&e->parameters[3]); return;
    case 4: setFloat(&e->parameters[1]); return;
    case 5: setFloat(&e->parameters[0]); return;
    case 6: setFloat(&e->parameters[2]); return;
    case 7: case 8: case 9: case 10: case 11: case 12:
      setFloat(&e->parameters[4 + v->selector - 7]);
      return;
    case 16: case 17: case 18: case 19: {
      // The selectors index four consecutive 16-bit words from sourceAIndex, so those frame fields
      // must stay adjacent and in order. Attaching again afterwards makes the frame look up its
      // sources with the new words.
      std::int16_t* words = &e->frame.sourceAIndex;
      words[v->selector - 16] = ReadEffectValueI16(v);
      EffectBodyNode* node = GetEffectBodyOwner(e->body);
      if (node && node->owner) AttachEffectFrame(&e->frame, node->owner->FrameList());
      return;
    }
    case 20: setFloat(&e->restRate); return;
    case 21: setFloat(&e->rest[3]); return;
    case 22: setFloat(&e->rest[1]); return;
    case 23: setFloat(&e->rest[0]); return;
    case 24: setFloat(&e->rest[2]); return;
    case 25: case 26: case 27: case 28: case 29: case 30:
      setFloat(&e->rest[4 + v->selector - 25]);
      return;
    default:
      return;
  }
}

// Alignment and range are tested on each call, not just at bind time, because a running curve can
// rewrite the emitter's list words.
std::uint32_t* SpawnerEntries(const Emitter* e) {
  if (e->spawners % 4 != 0) return nullptr;
  return Pointer<std::uint32_t>(e->spawners, 4 * std::uint64_t{e->spawnerCount});
}

bool ShapeHeld(const EffectBodyRange& body, std::uint32_t address) {
  if (address == 0) return true;
  // The least size is checked first so that the size word can be read; then the shape's full
  // stated size must lie inside the body.
  const std::uint8_t* s = body.HeldAt(address, kShapeLeastBytes);
  return s && ReadLe32(s) >= kShapeLeastBytes && body.Holds(s, ReadLe32(s));
}

// What a bound emitter's words name, still in the body.
bool BoundWordsHeld(const Emitter* e, const EffectBodyRange& body) {
  return ShapeHeld(body, e->shape) && ShapeHeld(body, e->shapeTemplate) &&
         body.HoldsList(e->curves, e->curveCount, 16) &&
         body.HoldsList(e->spawners, e->spawnerCount, sizeof(Spawner));
}

bool RebindEmitter(Emitter* e, EffectBodyNode* node) {
  const EffectBodyRange body = GetEffectBodyRange(node);
  if (!body.begin || !body.Holds(e, sizeof(Emitter))) return false;
  // Curves start only inside the blob that is in scope, so this has to be set up before any
  // StartCurveByKind below.
  EffectBlobScope scope(body.begin, body.Size());
  ArmEffectFrame(&e->frame);
  EffectFrameList list = node->owner ? node->owner->FrameList() : nullptr;
  // The first bind resolves offsets; a later call finds `bound` set, keeps the addresses and only
  // resets the running state.
  if (!e->bound) {
    std::uint8_t* shape = nullptr;
    std::uint8_t* shapeTemplate = nullptr;
    if (e->shape) {
      shape = body.Resolve(e, e->shape, kShapeLeastBytes);
      if (!shape || ReadLe32(shape) < kShapeLeastBytes || !body.Holds(shape, ReadLe32(shape)))
        return false;
    }
    if (e->shapeTemplate) {
      shapeTemplate = body.Resolve(e, e->shapeTemplate, kShapeLeastBytes);
      // The template is copied over the working shape: it must fit there.
      if (!shapeTemplate || !shape || ReadLe32(shapeTemplate) < kShapeLeastBytes ||
          ReadLe32(shapeTemplate) > ReadLe32(shape) ||
          !body.Holds(shapeTemplate, ReadLe32(shapeTemplate)))
        return false;
    }
    std::uint8_t* spawners = nullptr;
    if (e->spawnerCount) {
      spawners = body.Resolve(e, e->spawners, 4 * std::uint64_t{e->spawnerCount});
      if (!spawners) return false;
      for (std::uint32_t i = 0; i < e->spawnerCount; ++i) {
        // Entries are resolved against the emitter, not the list, and then overwritten with
        // addresses, the form SpawnerEntries hands out.
        std::uint8_t* s = body.Resolve(e, ReadLe32(spawners + 4 * i), sizeof(Spawner));
        if (!s) return false;
        WriteLe32(spawners + 4 * i, GameAddress(s));
      }
    }
    if (!RelocateCurves(e, e->curveCount, &e->curves, sizeof(Emitter), body)) return false;
    // These words change from offsets to addresses only after everything above was accepted.
    // `body` is kept so that later calls can find the owning node from the emitter alone.
    e->shape = TryGameAddress(shape);
    e->shapeTemplate = TryGameAddress(shapeTemplate);
    e->spawners = spawners ? GameAddress(spawners) : 0;
    e->body = GameAddress(body.base);
    e->bound = 1;
  }
  // A frame whose sources are still absent (the camera joins the list after the parse) holds
  // its kind's matrix without them, not the file's.
  if (!list || !AttachEffectFrame(&e->frame, list)) UpdateEffectFrame(&e->frame, 0.0f);
  // Repeated on each rebind, since curves may have changed the list and shape words since the
  // first one.
  if (!BoundWordsHeld(e, body)) return false;
  auto* shape = Pointer<std::uint8_t>(e->shape, kShapeLeastBytes);
  if (auto* t = Pointer<std::uint8_t>(e->shapeTemplate, kShapeLeastBytes)) {
    const std::uint32_t bytes = ReadLe32(t);
    // The template's size word decides how much is restored. Commands may have moved the working
    // shape since, and the copy undoes that; equal bytes skip it.
    if (shape && bytes <= ReadLe32(shape) && std::memcmp(t, shape, bytes) != 0) {
      std::memmove(shape, t, bytes);  // the file may lay the template across the shape
      if (!BindShape(t)) return false;
    }
  }
  if (shape && !BindShape(shape)) return false;
  for (std::uint32_t i = 0; i < e->curveCount; ++i)
    if (auto* c = static_cast<std::uint32_t*>(CurveAt(e->curves, e->curveCount, i)))
      StartCurveByKind(c);
  e->parameters[0] = e->rest[0];
  e->parameters[1] = e->rest[1];
  for (int i = 3; i < 10; ++i) e->parameters[i] = e->rest[i];
  // The running rate starts again from its rest value, because curves and commands change `rate`
  // itself.
  e->rate = e->restRate;
  // A clock of exactly 0 also keeps IsEffectEmitterAlive at 1 until an update has moved it, and
  // clearing the fraction drops the remainder of the earlier run.
  e->clock = 0.0f;
  e->fraction = 0.0f;
  return true;
}

bool ReadyHolder(const EffectBodyRange& body, const void* spawner, std::uint32_t* field,
                 ExprNodeKind kind) {
  // A field of 0 means that the expression is absent and passes; the callers of the expression
  // then supply a default.
  if (*field == 0) return true;
  auto* holder = reinterpret_cast<std::uint32_t*>(
      body.Resolve(spawner, *field, 4 * std::uint64_t{kExprHolderWords} + 4));
  if (!holder) return false;
  const EffectBlobRange blob{body.begin, body.end};
  // Two fields may name the same holder; the second one finds it ready and skips the work.
  if (!IsEffectExpressionReady(holder) && !ReadyEffectExpression(holder, kind, blob)) return false;
  *field = GameAddress(holder);
  return true;
}

bool RebindSpawner(Spawner* s, EffectBodyNode* node) {
  const EffectBodyRange body = GetEffectBodyRange(node);
  if (!body.begin || !body.Holds(s, sizeof(Spawner))) return false;
  EffectBlobScope scope(body.begin, body.Size());
  if (!s->bound) {
    // A target of 0 is allowed, and such a spawner binds but spawns nothing. Any other offset must
    // resolve to at least the smallest system record.
    std::uint8_t* target = body.Resolve(s, s->target, kEffectBodyObjectMinBytes[kEffectSystems]);
    if (s->target && !target) return false;
    std::uint32_t* shapes[3] = {&s->shape1, &s->shape2, &s->shape3};
    std::uint8_t* resolved[3] = {};
    for (int i = 0; i < 3; ++i) {
      if (*shapes[i] == 0) continue;
      // Shapes are kept in `resolved` first, so their words in the record stay offsets until the
      // expressions have passed as well.
      resolved[i] = body.Resolve(s, *shapes[i], kShapeLeastBytes);
      if (!resolved[i] || !body.Holds(resolved[i], ReadLe32(resolved[i]))) return false;
    }
    BuildNoiseValueTable();
    BuildNoiseVectorTable();
    if (!ReadyHolder(body, s, &s->count, ExprNodeKind::kScalar) ||
        !ReadyHolder(body, s, &s->placement, ExprNodeKind::kMatrix) ||
        !ReadyHolder(body, s, &s->angle, ExprNodeKind::kScalar) ||
        !ReadyHolder(body, s, &s->vectorScale, ExprNodeKind::kScalar))
      return false;
    for (std::uint32_t& p : s->parameters)
      if (!ReadyHolder(body, s, &p, ExprNodeKind::kScalar)) return false;
    s->target = TryGameAddress(target);
    for (int i = 0; i < 3; ++i) *shapes[i] = TryGameAddress(resolved[i]);
    s->body = GameAddress(body.base);
    s->bound = 1;
  }
  for (std::uint32_t shape : {s->shape1, s->shape2, s->shape3})
    if (void* p = Pointer<void>(shape, kShapeLeastBytes); p && !BindShape(p)) return false;
  // `data` and `owner` hold addresses only while a spawn is running, and a scale of 1 is the
  // neutral value for spawns that set none.
  s->owner = 0;
  s->data = 0;
  s->scale = 1.0f;
  return true;
}

// ---- overlaps

struct Extent {
  // The range is half open: `end` is the first byte after it, so two extents that merely touch do
  // not overlap.
  const std::uint8_t* begin;
  const std::uint8_t* end;
  bool written;
  int role;
};

// The role tells sharing from collision. Two emitters that name the same shape give equal extents
// with equal roles and pass, while the same bytes used as a shape and as a template do not.
enum Role { kEmitterRole, kSpawnerRole, kSystemRole, kTemplateRole, kRegionRole, kShapeRole,
            kReadRole, kFieldRole };

void AddExtent(std::vector<Extent>& out, std::uint32_t address, std::uint64_t bytes, bool written,
               int role) {
  // An address that does not resolve, or a length of 0, adds nothing and is not an error here.
  const auto* p = Pointer<const std::uint8_t>(address, bytes);
  if (p && bytes) out.push_back({p, p + bytes, written, role});
}

std::uint64_t SizeWord(std::uint32_t address) {
  const auto* p = Pointer<const std::uint8_t>(address, 4);
  return p ? ReadLe32(p) : 0;
}

// Counted as written because binds and commands change a shape in place, and as at least the least
// size even if its size word says less.
void AddShapeExtent(std::vector<Extent>& out, std::uint32_t shape) {
  AddExtent(out, shape, std::max<std::uint64_t>(SizeWord(shape), kShapeLeastBytes), true,
            kShapeRole);
}

void AddHolderExtent(std::vector<Extent>& out, std::uint32_t holder, ExprNodeKind kind,
                     const EffectBlobRange& blob) {
  const auto* h = Pointer<const std::uint32_t>(holder, 4 * kExprHolderWords + 4);
  if (!h) return;
  // Starts at 1 so that the root word is counted even if the validator reports no length.
  std::uint32_t words = 1;
  ValidateEffectExpression(kind, h + kExprHolderWords, blob, &words);
  AddExtent(out, holder, 4 * (std::uint64_t{kExprHolderWords} + words), false, kReadRole);
}

// False when the list has left the body since its bind.
bool AddCurveExtents(std::vector<Extent>& out, std::uint32_t array, std::uint32_t count,
                     const EffectBodyRange& body) {
  if (!body.HoldsList(array, count, 0)) return false;
  // The list's entries became addresses and each curve its row as they bound: both written.
  AddExtent(out, array, 4 * std::uint64_t{count}, true, kReadRole);
  for (std::uint32_t i = 0; i < count; ++i)
    if (void* c = CurveAt(array, count, i)) AddExtent(out, TryGameAddress(c), 48, true, kReadRole);
  return true;
}

}  // namespace

// Gathers the memory that each object reads or writes, sorts it by start and refuses any overlap
// that involves a write, unless both extents are the same object in the same role. It follows
// bound addresses, so it has to run after the objects have been bound.
bool EffectBodyObjectsApart(EffectBodyNode* node) {
  const EffectBodyRange body = GetEffectBodyRange(node);
  if (!body.begin) return false;
  const EffectBlobRange blob{body.begin, body.end};
  std::vector<Extent> extents;
  std::vector<const void*> spawners;
  for (std::uint32_t i = 0; i < node->Count(kEffectSpawners); ++i)
    spawners.push_back(node->Object(kEffectSpawners, i));
  // An emitter feeds only spawners that were bound: the body's, or its carrier's (`more`).
  auto addEmitter = [&](const Emitter* e, const std::vector<const void*>& more) {
    if (!body.Holds(e, sizeof *e) || !BoundWordsHeld(e, body)) return false;
    const std::uint32_t* entries = SpawnerEntries(e);
    for (std::uint32_t k = 0; entries && k < e->spawnerCount; ++k) {
      // An emitter may name only spawners already known from the body or from `more`, so a list
      // rewritten to point elsewhere is refused here.
      const void* s = Pointer<const void>(entries[k], sizeof(Spawner));
      if (std::find(spawners.begin(), spawners.end(), s) == spawners.end() &&
          std::find(more.begin(), more.end(), s) == more.end())
        return false;
    }
    AddExtent(extents, TryGameAddress(e), sizeof *e, true, kEmitterRole);
    AddShapeExtent(extents, e->shape);
    AddExtent(extents, e->shapeTemplate, SizeWord(e->shapeTemplate), false, kReadRole);
    AddExtent(extents, e->spawners, 4 * std::uint64_t{e->spawnerCount}, true, kReadRole);
    return AddCurveExtents(extents, e->curves, e->curveCount, body);
  };
  auto addSpawner = [&](const Spawner* s) {
    AddExtent(extents, TryGameAddress(s), sizeof *s, true, kSpawnerRole);
    for (std::uint32_t shape : {s->shape1, s->shape2, s->shape3}) AddShapeExtent(extents, shape);
    AddHolderExtent(extents, s->count, ExprNodeKind::kScalar, blob);
    AddHolderExtent(extents, s->placement, ExprNodeKind::kMatrix, blob);
    AddHolderExtent(extents, s->angle, ExprNodeKind::kScalar, blob);
    AddHolderExtent(extents, s->vectorScale, ExprNodeKind::kScalar, blob);
    for (std::uint32_t h : s->parameters) AddHolderExtent(extents, h, ExprNodeKind::kScalar, blob);
  };
  for (std::uint32_t i = 0; i < node->Count(kEffectEmitters); ++i) {
    const auto* e = static_cast<const Emitter*>(node->Object(kEffectEmitters, i));
    if (e && !addEmitter(e, {})) return false;
  }
  for (std::uint32_t i = 0; i < node->Count(kEffectSpawners); ++i)
    if (const auto* s = static_cast<const Spawner*>(node->Object(kEffectSpawners, i)))
      addSpawner(s);
  // A system of the listed kinds with what it reads and writes.
  auto addSystem = [&](const EffectParticleSystemRecord* r) {
    // Kinds from 4 up use the longer trail record, so their extent must be taken from its size.
    const bool trail = r->kind >= 4;
    AddExtent(extents, TryGameAddress(r), trail ? kTrailRecordBytes : sizeof *r, true,
              kSystemRole);
    if (r->kind == 4 || r->kind == 6) {
      // Kinds 4 and 6 name a further cell sequence. Its extent is a 16-byte head plus 16 bytes a
      // cell, so three cells take 64 bytes.
      const auto at = ReadLeField<std::uint32_t>(r, kTrailSequenceAt);
      if (const auto* q = Pointer<const CellSequence>(at))
        AddExtent(extents, at, 16 + 16 * std::uint64_t{q->cells}, false, kReadRole);
    }
    AddExtent(extents, r->templ, SizeWord(r->templ), true, kTemplateRole);
    // A program is a count word and one word per instruction: five instructions make 4 + 20 = 24
    // bytes.
    AddExtent(extents, r->program, 4 + 4 * SizeWord(r->program), false, kReadRole);
    if (const auto* q = Pointer<const CellSequence>(r->sequence))
      AddExtent(extents, r->sequence, 16 + 16 * std::uint64_t{q->cells}, false, kReadRole);
    AddExtent(extents, r->motion, 8, false, kReadRole);
    AddExtent(extents, r->objects, 4 * std::uint64_t{r->objectCount}, true, kReadRole);
    if (!AddCurveExtents(extents, r->curves, r->curveCount, body)) return false;
    if (r->region) {
      // The region's shape lies directly behind the test record, and its own size word gives the
      // rest of the length.
      const std::uint32_t shape = r->region + sizeof(EffectRegionTest);
      AddExtent(extents, r->region, sizeof(EffectRegionTest) + SizeWord(shape), true, kRegionRole);
    }
    return true;
  };
  for (std::uint32_t i = 0; i < node->Count(kEffectSystems); ++i) {
    const auto* r = static_cast<const EffectParticleSystemRecord*>(node->Object(kEffectSystems, i));
    if (r && r->kind == 3) {
      if (!body.Holds(r, kCarrierRecordBytes)) return false;
      // The four counts lie at +296 to +308 and their lists at +312 to +324, in the same order:
      // emitters, spawners, attached systems, fields. For list 2 that is the count at +304 and the
      // addresses at +320.
      for (std::uint32_t list = 0; list < 4; ++list)
        if (!body.HoldsList(ReadLeField<std::uint32_t>(r, 312 + 4 * list),
                            ReadLeField<std::uint32_t>(r, 296 + 4 * list), 0))
          return false;
      // A carrier's record and template; what it carries is listed on its own or not at all.
      AddExtent(extents, TryGameAddress(r), kCarrierRecordBytes, true, kSystemRole);
      AddExtent(extents, r->templ, SizeWord(r->templ), true, kTemplateRole);
      AddExtent(extents, r->program, 4 + 4 * SizeWord(r->program), false, kReadRole);
      std::uint32_t counts[2] = {ReadLeField<std::uint32_t>(r, 304),
                                 ReadLeField<std::uint32_t>(r, 320)};
      const auto* attached = Pointer<const std::uint32_t>(counts[1], 4 * std::uint64_t{counts[0]});
      for (std::uint32_t k = 0; attached && k < counts[0]; ++k) {
        const auto* a = Pointer<const EffectParticleSystemRecord>(attached[k]);
        // Attached carriers are skipped, so the walk goes one level deep and cannot loop through
        // carriers that name each other.
        if (a && a->kind >= 0 && a->kind <= 6 && a->kind != 3 && !addSystem(a)) return false;
      }
      if (!AddCurveExtents(extents, ReadLeField<std::uint32_t>(r, 280),
                           ReadLeField<std::uint32_t>(r, 276), body))
        return false;
      // Its spawners, and the per-particle emitters that feed them.
      std::vector<const void*> own;
      // Spawners are collected before the emitters, because addEmitter accepts the carrier's own
      // spawners only if they are already in `own`.
      counts[0] = ReadLeField<std::uint32_t>(r, 300);
      counts[1] = ReadLeField<std::uint32_t>(r, 316);
      const auto* listed = Pointer<const std::uint32_t>(counts[1], 4 * std::uint64_t{counts[0]});
      AddExtent(extents, counts[1], 4 * std::uint64_t{counts[0]}, true, kReadRole);
      for (std::uint32_t k = 0; listed && k < counts[0]; ++k)
        if (const auto* s = Pointer<const Spawner>(listed[k])) {
          own.push_back(s);
          addSpawner(s);
        }
      counts[0] = ReadLeField<std::uint32_t>(r, 296);
      counts[1] = ReadLeField<std::uint32_t>(r, 312);
      listed = Pointer<const std::uint32_t>(counts[1], 4 * std::uint64_t{counts[0]});
      AddExtent(extents, counts[1], 4 * std::uint64_t{counts[0]}, true, kReadRole);
      for (std::uint32_t k = 0; listed && k < counts[0]; ++k)
        if (const auto* e = Pointer<const Emitter>(listed[k]); e && !addEmitter(e, own))
          return false;
      // The fields it updates.
      counts[0] = ReadLeField<std::uint32_t>(r, 308);
      counts[1] = ReadLeField<std::uint32_t>(r, 324);
      const auto* fields = Pointer<const std::uint32_t>(counts[1], 4 * std::uint64_t{counts[0]});
      for (std::uint32_t k = 0; fields && k < counts[0]; ++k) {
        std::vector<std::pair<const std::uint8_t*, std::uint64_t>> records;
        const void* f = Pointer<const void>(fields[k], 4);
        if (!f || !CollectEffectFieldRecords(f, blob, &records)) continue;
        for (const auto& [at, bytes] : records) extents.push_back({at, at + bytes, true, kFieldRole});
      }
      continue;
    }
    if (r && r->kind >= 0 && r->kind <= 6 && !addSystem(r)) return false;
  }
  // Fields write their clocks, parameters, masks and frames.
  for (std::uint32_t i = 0; i < node->Count(kEffectForceFields); ++i) {
    const void* f = node->Object(kEffectForceFields, i);
    std::vector<std::pair<const std::uint8_t*, std::uint64_t>> records;
    if (!f || !CollectEffectFieldRecords(f, blob, &records)) continue;
    for (const auto& [at, bytes] : records) extents.push_back({at, at + bytes, true, kFieldRole});
  }
  // The sort lets the check below stop early: once an extent starts at or after the end of the
  // current one, those behind it do too.
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
  // Each extent against those that start before it ends.
  for (std::size_t i = 0; i < extents.size(); ++i) {
    for (std::size_t j = i + 1; j < extents.size() && extents[j].begin < extents[i].end; ++j) {
      const Extent& a = extents[i];
      const Extent& b = extents[j];
      // Two readers may share bytes freely. With a writer involved, bytes 0 to 100 and 96 to 120
      // fail, while 0 to 100 and 100 to 120 never meet.
      if (!a.written && !b.written) continue;
      const bool same = a.begin == b.begin && a.end == b.end && a.role == b.role;
      if (!same) return false;
    }
  }
  return true;
}

// Takes w from `a`, so a caller that needs a pure direction must clear it, as SpawnerOrientation
// does when it stores the axes.
Vec4 EffectCross(const Vec4& a, const Vec4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, a.w};
}

// ---- the body's calls

void ForgetEffectEmitterBinding(void* emitter) { static_cast<Emitter*>(emitter)->bound = 0; }
// With the flag clear the spawner spawns nothing, and its next bind takes the first-time path that
// resolves the words again.
void ForgetEffectSpawnerBinding(void* spawner) { static_cast<Spawner*>(spawner)->bound = 0; }

int BindEffectEmitter(void* emitter, EffectBodyNode* node) {
  return RebindEmitter(static_cast<Emitter*>(emitter), node) ? 1 : 0;
}

int BindEffectSpawner(void* spawner, EffectBodyNode* node) {
  return RebindSpawner(static_cast<Spawner*>(spawner), node) ? 1 : 0;
}

void RefreshEffectEmitterFrame(void* emitter, EffectBodyNode* node, float dt) {
  auto* e = static_cast<Emitter*>(emitter);
  if (!e->bound || !node || !node->owner) return;
  // Attaching to the owner's frames comes first; the frame is advanced by dt here only when that
  // fails.
  if (!AttachEffectFrame(&e->frame, node->owner->FrameList())) UpdateEffectFrame(&e->frame, dt);
}

void EmitEffectEmitter(void* emitter, EffectBodyNode*, float dt) {
  UpdateEffectEmitter(static_cast<Emitter*>(emitter), dt);
}

namespace {

// A running curve writes any word of its emitter it names, its own list's address and count
// among them: the list is read once a run and followed only inside the body.
const std::uint8_t* RunningCurves(const Emitter* e, std::uint32_t* count) {
  *count = e->curveCount;
  // Callers test the returned list and not the count, which keeps its value when the list is
  // refused.
  if (*count == 0) return nullptr;
  const EffectBodyRange body = GetEffectBodyRange(GetEffectBodyOwner(e->body));
  return body.begin ? body.HeldAt(e->curves, 4 * std::uint64_t{*count}) : nullptr;
}

// Entry i of such a list when it is a curve that fits the emitter.
void* RunnableCurve(const std::uint8_t* list, std::uint32_t i) {
  const std::uint32_t address = ReadLe32(list + 4 * i);
  // The alignment and fit are tested again although RelocateCurves did so, because the address was
  // read from a list that may have changed since.
  void* c = address % 4 == 0 ? Pointer<void>(address, 16) : nullptr;
  std::uint64_t d = 0, s = 0;
  if (!c || !EffectCurveExtents(c, &d, &s) || d > sizeof(Emitter) || s > sizeof(Emitter))
    return nullptr;
  return c;
}

}  // namespace

// Curves run first so that the rate read below is this step's, and the clock moves last so that
// they see the time at the start of the step.
void UpdateEffectEmitter(Emitter* e, float dt) {
  if (!e->enabled || !e->bound) return;
  std::uint32_t count = 0;
  if (const std::uint8_t* list = RunningCurves(e, &count))
    for (std::uint32_t i = 0; i < count; ++i)
      if (void* c = RunnableCurve(list, i)) RunEffectCurveOn(c, e, e, sizeof *e, dt);
  // Mode 1 reads the rate as emissions per second, mode 2 as emissions per second and unit of
  // shape measure, and any other mode as a count per update. With a rate of 10 and dt = 0.1, mode
  // 1 gives 1 and mode 2 on a measure of 3 gives 3.
  float n = e->rate;
  if (e->mode == 1) {
    n = e->rate * dt;
  } else if (e->mode == 2) {
    void* shape = Pointer<void>(e->shape, kShapeLeastBytes);
    n = (shape ? ShapeMeasure(shape) : 0.0f) * e->rate * dt;
  }
  EmitFromEffectEmitter(e, n, dt);
  e->clock += dt;
}

namespace {

// The spawn orientation from `placed`: with the orient flag its axis rows normalised and its
// translation kept, otherwise the identity at its translation.
Mat4 EmissionOrientation(const Emitter* e, const Mat4& placed) {
  Mat4 o = MatrixIdentity();
  if (e->orient) {
    o = placed;
    for (int r = 0; r < 3; ++r) {
      // Normalising drops the placement's scale from the axes; the old w is put back so that only
      // x, y and z change.
      Vec4 axis = Vec3Normalize(Row(placed, r));
      axis.w = placed.m[r][3];
      SetRow(&o, r, axis);
    }
  } else {
    SetRow(&o, 3, Row(placed, 3));
  }
  return o;
}

// `count` emissions plus the carried `fraction`, each at a point of the emitter's shape and run
// through every spawner; `frame` back-dates them along its motion, gives them its velocity and
// is what they follow.
void Emit(Emitter* e, float count, float* fraction, float dt, const Mat4& o, EffectFrame* frame) {
  // A NaN or infinite sum becomes 0, which also clears the carried fraction, so one bad rate does
  // not spoil later updates.
  float b = count + *fraction;
  if (!std::isfinite(b)) b = 0.0f;
  // More emissions than every spawner's target holds would only spawn nothing.
  std::uint64_t room = 0;
  const std::uint32_t* spawners = SpawnerEntries(e);
  for (std::uint32_t i = 0; spawners && i < e->spawnerCount; ++i)
    if (const auto* s = Pointer<const Spawner>(spawners[i])) room += TargetCapacity(s);
  // The whole part is emitted and the rest carried, even when nothing is emitted. At 0.4 per
  // update with 0.3 carried the sum is 0.7 and nothing comes out; the next update reaches 1.1,
  // emits one and carries 0.1.
  const float truncated = b < 2147483648.0f ? std::trunc(b) : 2147483647.0f;
  *fraction = b - truncated;
  if (!(truncated >= 1.0f)) return;
  // The minimum is taken in double so that the 64-bit room is not rounded to a float. Emissions
  // cut off by it are dropped, not carried over.
  const auto n = static_cast<std::uint32_t>(std::min<double>(truncated, double(room)));
  if (n == 0) return;

  void* shape = Pointer<void>(e->shape, kShapeLeastBytes);
  // `t` is how long ago the emission is taken to have happened. With `correct` set the point is
  // moved back by the frame's velocity there times t.
  auto emitOne = [&](float t, bool correct) {
    Vec4 p{0, 0, 0, 1};
    if (shape) SampleShape(shape, &p);
    if (correct) {
      const Vec4 v = Vec4Transform(p, frame->velocity);
      p.x -= v.x * t;
      p.y -= v.y * t;
      p.z -= v.z * t;
    }
    // The spawners share one sampled point, so what they spawn for this emission starts from the
    // same place.
    for (std::uint32_t i = 0; spawners && i < e->spawnerCount; ++i)
      if (auto* s = Pointer<Spawner>(spawners[i])) SpawnFromEffectEmitter(s, p, e, o, t, frame);
  };
  // Without interpolation, with no time step or with a single emission there is nothing to spread,
  // so everything is emitted as of now.
  if (!e->interpolate || !(dt > 0.0f) || n == 1) {
    for (std::uint32_t i = 0; i < n; ++i) emitOne(0.0f, false);
    return;
  }
  // Emissions are spread over the step from oldest to newest. With dt = 0.1 and b = 4 the step is
  // 0.025 and the ages are 0.075, 0.05, 0.025 and 0.
  const float step = dt / b;
  float t = step * static_cast<float>(n - 1);
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    emitOne(t, true);
    t -= step;
  }
  // The newest one gets exactly 0 instead of whatever rounding the repeated subtraction has left.
  emitOne(0.0f, false);
}

}  // namespace

// `count` is a number of emissions, already past the rate modes, and its remainder stays in the
// emitter's own fraction.
void EmitFromEffectEmitter(Emitter* e, float count, float dt) {
  Emit(e, count, &e->fraction, dt, EmissionOrientation(e, ShapeMatrix(e->shape)), &e->frame);
}

// Emits along a frame that is not the emitter's own. The caller supplies the rate and the
// fraction, so one emitter can serve many frames without mixing their remainders; neither the
// curves nor the clock are touched.
void EmitOnEffectFrame(Emitter* e, float rate, float* fraction, EffectFrame* frame, float dt) {
  if (!e->bound || !frame) return;
  float n = rate;
  if (e->mode == 1) {
    n = rate * dt;
  } else if (e->mode == 2) {
    void* shape = Pointer<void>(e->shape, kShapeLeastBytes);
    n = (shape ? ShapeMeasure(shape) : 0.0f) * rate * dt;
  }
  Emit(e, n, fraction, dt, EmissionOrientation(e, frame->world), frame);
}

int IsEffectEmitterAlive(void* emitter) {
  auto* e = static_cast<Emitter*>(emitter);
  // A positive rate, or a clock that has not moved since the bind, is enough to be alive.
  if (e->rate > 1e-6f || e->clock == 0.0f) return 1;
  std::uint32_t count = 0;
  const std::uint8_t* list = RunningCurves(e, &count);
  for (std::uint32_t i = 0; list && i < count; ++i) {
    void* c = RunnableCurve(list, i);
    // With the rate at zero only a curve that writes the rate can bring emission back, so curves
    // aimed at other fields do not keep the emitter alive.
    if (c && ReadLeField<std::int32_t>(c, 8) == offsetof(Emitter, rate) &&
        IsEffectCurveActive(c, e))
      return 1;
  }
  return 0;
}

void CommandEffectEmitter(void* emitter, std::uint32_t word, const EffectCommandArg& arg) {
  auto* e = static_cast<Emitter*>(emitter);
  if (!e->bound) return;
  auto* shape = Pointer<std::uint8_t>(e->shape, kShapeLeastBytes);
  // Only the low byte selects the command; the higher bits of the word are ignored.
  switch (word & 0xff) {
    case 0:
      // The pointer serves as a flag: null disables, anything else enables.
      e->enabled = arg.pointer != nullptr ? 1 : 0;
      return;
    case 1:
      RebindEmitter(e, GetEffectBodyOwner(e->body));
      return;
    case 2:
      if (shape && arg.pointer) {
        std::memcpy(shape + 64, arg.pointer, sizeof(Vec4));
        PrepareShape(shape);
      }
      return;
    case 3:
      if (shape && arg.pointer) {
        std::memcpy(shape + 16, arg.pointer, sizeof(Mat4));
        PrepareShape(shape);
      }
      return;
    case 4:
      // A dt of 0 turns off the back-dating in Emit, so these emissions are all as of now.
      EmitFromEffectEmitter(e, arg.number, 0.0f);
      return;
    case 5:
      if (const EffectValue* v = arg.Value()) {
        const std::uint32_t* spawners = SpawnerEntries(e);
        // Each spawner receives the full burst, so a burst of 10 on two spawners asks for 10 from
        // each.
        for (std::uint32_t i = 0; spawners && i < e->spawnerCount; ++i)
          if (auto* s = Pointer<Spawner>(spawners[i])) RunBurst(s, v);
      }
      return;
    case 6:
      if (EffectValue* v = arg.Value()) SetEmitterParameter(e, v);
      return;
    default:
      return;
  }
}

// A whole count leaves the carried fraction as it is: 2 with 0.6 carried makes 2.6, which emits
// two and carries 0.6 again.
void TriggerEffectEmitter(void* emitter, std::int32_t count) {
  auto* e = static_cast<Emitter*>(emitter);
  if (e->bound) EmitFromEffectEmitter(e, static_cast<float>(count), 0.0f);
}

// ---- spawners

Mat4 SpawnerOrientation(std::uint32_t mode, const Vec4& p, const Mat4& o) {
  const Vec4 origin = Row(o, 3);
  const Vec4 raw{p.x - origin.x, p.y - origin.y, p.z - origin.z, 0.0f};
  // Mode 0, unknown modes and a point on top of the origin, which gives no direction, all return
  // the orientation unchanged.
  if (mode == 0 || (mode != 1 && mode != 2) || Tiny(raw)) return o;
  const Vec4 ox = Row(o, 0), oy = Row(o, 1), oz = Row(o, 2);
  const Vec4 d = Vec3Normalize(raw);
  Vec4 x, y, z;
  // Mode 1 points z from the origin toward p and builds the other axes around it. With the
  // identity and p = (5, 0, 0), z is (1, 0, 0), x is (0, 0, -1) and y stays (0, 1, 0).
  if (mode == 1) {
    z = d;
    // Close to the y axis the cross product with it nearly vanishes, so the frame is built from
    // the x axis instead. For d = (0, 1, 0) under the identity, y becomes (0, 0, 1) and x becomes
    // (-1, 0, 0).
    if (std::fabs(Vec3Dot(d, oy)) > 0.999f) {
      y = Vec3Normalize(Vec3Dot(d, oz) < 0.0f ? Vec3Cross(d, ox) : Vec3Cross(ox, d));
      x = EffectCross(y, z);
    } else {
      x = Vec3Normalize(Vec3Cross(oy, d));
      y = EffectCross(d, x);
    }
  } else {
    // Mode 2 keeps y and turns z toward the point within the plane across y: a direction of (0.6,
    // 0.8, 0) leaves (0.6, 0, 0), so z is (1, 0, 0). A point straight above or below keeps the old
    // z.
    const float along = Vec3Dot(d, oy);
    const Vec4 rest{d.x - along * oy.x, d.y - along * oy.y, d.z - along * oy.z, 0.0f};
    z = Tiny(rest) ? oz : Vec3Normalize(rest);
    y = oy;
    x = EffectCross(y, z);
  }
  // Starting from a copy of `o` keeps its translation; the caller passes the particle's position
  // separately.
  Mat4 m = o;
  SetRow(&m, 0, {x.x, x.y, x.z, 0.0f});
  SetRow(&m, 1, {y.x, y.y, y.z, 0.0f});
  SetRow(&m, 2, {z.x, z.y, z.z, 0.0f});
  return m;
}

void SpawnFromEffectEmitter(Spawner* s, const Vec4& p, Emitter* e, const Mat4& o, float t) {
  SpawnFromEffectEmitter(s, p, e, o, t, &e->frame);
}

void SpawnFromEffectEmitter(Spawner* s, const Vec4& p, Emitter* e, const Mat4& o, float t,
                            EffectFrame* frame) {
  if (!s->bound) return;
  const Mat4 m = SpawnerOrientation(s->orientation, p, o);
  // The inherited velocity is taken at the orientation's origin, not at p, so all points of one
  // emission step share it.
  const Vec4 velocity = NoInheritedVelocity(s) ? Vec4{0, 0, 0, 0}
                                                : Vec4Transform(Row(o, 3), frame->velocity);
  // SpawnFromEffectSpawner sets the scale back to 1 once it has spawned, so it has to be set
  // before each call.
  s->scale = e->parameters[5];
  SpawnFromEffectSpawner(s, m, p, velocity, e, frame, t);
}

void SpawnFromEffectSpawner(Spawner* s, const Mat4& m, const Vec4& v, const Vec4& velocity,
                            Emitter* data, EffectFrame* owner, float t) {
  void* target = Pointer<void>(s->target, sizeof(EffectParticleSystemRecord));
  if (!s->bound || !target) return;
  // Both words are filled before the count and placement expressions run, because those are
  // evaluated over the spawner's record.
  s->data = TryGameAddress(data);
  s->owner = TryGameAddress(owner);
  const auto* countHolder = Pointer<const std::uint32_t>(s->count, 4 * kExprHolderWords + 4);
  // A spawner without a count expression spawns nothing.
  const float c = countHolder ? EvaluateHeldScalar(countHolder, s, sizeof *s) : 0.0f;
  std::int64_t n = 0;
  // A NaN, or a count of 2^31 or more in size, fails this test and leaves n at 0.
  if (std::fabs(c) < 2147483648.0f) {
    n = static_cast<std::int64_t>(std::trunc(c));
    // The fraction becomes a chance of one more: with even random values from 0 to 1, a count of
    // 2.3 gives 2 or 3 and averages 2.3. A value is drawn even for whole counts, so skipping it
    // would shift the random sequence for what follows.
    if (NextRandomFloat() < c - static_cast<float>(n)) ++n;
  }
  // A target holds no more than its capacity: a larger count spawns nothing more.
  n = std::clamp<std::int64_t>(n, 0, EffectParticleCapacity(target));
  s->runningCount = static_cast<std::uint32_t>(n);
  ParticleSpawnContext context;
  context.attachment = owner;
  const auto* placement = Pointer<const std::uint32_t>(s->placement, 4 * kExprHolderWords + 4);
  if (!placement) {
    SpawnerEmission emission(s, data, velocity, t_burstVector);
    context.emission = &emission;
    context.frame = m;
    context.position = v;
    for (std::int64_t i = 0; i < n; ++i) {
      // Set before each spawn so that expressions read over the spawner see the index of the
      // particle being made.
      s->runningIndex = static_cast<std::uint32_t>(i);
      SpawnEffectParticle(target, context, t);
    }
  } else {
    for (std::int64_t i = 0; i < n; ++i) {
      s->runningIndex = static_cast<std::uint32_t>(i);
      Mat4 scratch;
      // Copied out of the evaluator's result because the matrix is changed below.
      Mat4 p = *EvaluateHeldMatrix(placement, s, &scratch, sizeof *s);
      // With w at 0 the placement's offset is turned by m but not moved by its translation; w goes
      // back to 1 before the multiplication, which needs a point.
      p.m[3][3] = 0.0f;
      const Vec4 offset = Vec4Transform(Row(p, 3), m);
      // The offset also adds to the velocity: a placement of (0, 2, 0) under an identity m turns
      // an inherited (1, 0, 0) into (1, 2, 0).
      const Vec4 particleVelocity{velocity.x + offset.x, velocity.y + offset.y,
                                  velocity.z + offset.z, velocity.w + offset.w};
      p.m[3][3] = 1.0f;
      p = MatrixMultiply(p, m);
      // Built anew for each particle because the velocity differs with its placement.
      SpawnerEmission emission(s, data, particleVelocity, t_burstVector);
      context.emission = &emission;
      context.frame = p;
      context.position = Row(p, 3);
      SpawnEffectParticle(target, context, t);
    }
  }
  // The addresses are good only during this call, and the scale must return to 1 because bursts
  // come here without setting it.
  s->data = 0;
  s->owner = 0;
  s->scale = 1.0f;
}

// Commands 1, 5 and 6 rebind, burst and set parameters as they do for an emitter, but only
// selectors 14 and 15 apply; any other command or selector is ignored.
void CommandEffectSpawner(void* spawner, std::uint32_t word, const EffectCommandArg& arg) {
  auto* s = static_cast<Spawner*>(spawner);
  switch (word & 0xff) {
    case 1:
      RebindSpawner(s, GetEffectBodyOwner(s->body));
      return;
    case 5:
      if (s->bound && arg.Value()) RunBurst(s, arg.Value());
      return;
    case 6:
      if (EffectValue* v = arg.Value()) {
        if (v->selector == 14) {
          s->intParameter = ReadEffectValueI32(v);
          s->intFlag = 0;
        } else if (v->selector == 15) {
          // Kept as a game address, the form in which the record holds its other references.
          s->pointerParameter = TryGameAddress(ReadEffectValuePointer(v));
          s->pointerFlag = 0;
        }
      }
      return;
    default:
      return;
  }
}

// Does the same as command 5; an unbound spawner or a null burst is ignored.
void BurstEffectSpawner(void* spawner, const EffectValue* burst) {
  auto* s = static_cast<Spawner*>(spawner);
  if (s->bound && burst) RunBurst(s, burst);
}
