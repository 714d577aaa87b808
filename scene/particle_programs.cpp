/*
 * Runs small programs of (operation, argument) pairs over a particle's byte block: forward at
 * spawn, to turn the emitter's values into attributes, and backward later, to rebuild placements,
 * colour bytes and partner slots from what has changed since. Both runs reach attributes through
 * Access, which maps slot numbers to byte offsets and passes over absent slots.
 * CheckParticleProgram must accept a program first, because the interpreters index tables with its
 * arguments untested. Cell sequences need BindCellSequence before they yield anything; the sprite
 * setup draws a random start cell from one and copies its rectangle into the particle.
 */
#include "scene/particle_programs.h"

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "scene/effect_carriers.h"
#include "scene/effect_frames.h"
#include "scene/effect_trails.h"

// Many pairs name each other, such as 9 and 19 or 32 and 44, but not all do: slot 8 names 7 while
// 7 names 18, and 13 names 12, which has no partner. Code must therefore look up the partner of
// the slot it is given and not assume the way back.
const std::int32_t g_AttributePartner[kParticleSlotCount] = {
    -1, -1, -1, -1, -1, -1, -1, 18, 7,  19, 20, 21, -1, 12, 22, 23, 24, 25,
    7,  9,  10, 11, 14, 15, 16, 17, -1, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 48, -1, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 36, -1, -1};

// Any number outside the two lists answers 4, even one that is no slot, so the result is no range
// check.
std::uint32_t ParticleSlotWidth(int slot) {
  switch (slot) {
    case 5: case 7: case 8: case 12: case 13: case 18:
      return 64;
    case 6: case 9: case 10: case 11: case 14: case 15: case 16: case 17: case 19: case 20:
    case 21: case 22: case 23: case 24: case 25:
      return 16;
    default:
      return 4;
  }
}

// ---- Colour

std::uint8_t ColourFloatToByte(float f) {
  // The added half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
  const float n = f * 255.0f + 0.5f;
  // The negated comparison is true for NaN as well, which a plain n <= 0 would let through to the
  // cast.
  if (!(n > 0.0f)) return 0;
  if (n >= 255.0f) return 255;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(n));
}

// Integer division after adding 254 rounds 4096 * b / 255 up, so 128 gives 2057 / 4096 = 0.502197.
// The excess is below 1/4096, about 0.06 of a byte step, so ColourFloatToByte gets the same byte
// back, and 255 gives exactly 1.
float ColourByteToFloat(std::uint8_t b) {
  return static_cast<float>((4096 * static_cast<std::int32_t>(b) + 254) / 255) / 4096.0f;
}

namespace {

// Truncates where ColourFloatToByte rounds, so 12.9 becomes 12; NaN becomes 0.
std::uint8_t ClampByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace

void PackParticleColour(std::uint8_t out[4], float red, float green, float blue, float alpha) {
  out[0] = ClampByte(blue);
  out[1] = ClampByte(green);
  out[2] = ClampByte(red);
  out[3] = ClampByte(alpha);
}

// ---- Cell sequences

namespace {

// Truncation toward zero that gives 0 for what no 32-bit integer holds.
std::int64_t SafeTruncate(float f) {
  // Written as a negated less-than so that NaN and infinity return here too; casting them to an
  // integer is undefined.
  if (!(std::fabs(f) < 2147483648.0f)) return 0;
  return static_cast<std::int64_t>(static_cast<std::int32_t>(f));
}

// The % operator keeps the sign of the dividend, so -3 over 8 leaves -3 and n is added to give 5.
std::uint32_t PositiveMod(std::int64_t v, std::uint32_t n) {
  if (n == 0) return 0;
  const std::int64_t m = v % static_cast<std::int64_t>(n);
  return static_cast<std::uint32_t>(m < 0 ? m + n : m);
}

// A row of kind + 1 is the mark left by BindCellSequence. The counts are tested too because the
// callers divide by them: by cells in every kind and by columns in kind 3.
bool IsBound(const CellSequence* s) {
  return s && s->kind < kCellSequenceKindCount && s->row == s->kind + 1 && s->cells != 0 &&
         (s->kind != 3 || s->columns != 0);
}

// The product is 32 bits wide; CheckCellSequence refuses pairs that would wrap, such as 65536 by
// 65536.
std::uint32_t GridCount(const CellSequence* s) { return s->columns * s->cells; }

}  // namespace

bool CheckCellSequence(const void* sequence, std::uint64_t bytes) {
  if (!sequence || bytes < sizeof(CellSequence)) return false;
  const auto s = ReadLeField<CellSequence>(sequence, 0);
  if (s.kind >= kCellSequenceKindCount || s.cells == 0) return false;
  // Columns do not add to the size, since kind 3 stores one record per row. Eight records need 16
  // + 16 * 8 = 144 bytes, and the 64-bit sum cannot wrap for any 32-bit count.
  std::uint64_t records = s.cells;
  if (s.kind == 3) {
    if (s.columns == 0 || std::uint64_t{s.columns} * s.cells > 0xFFFFFFFFull) return false;
  }
  return 16 + 16 * records <= bytes;
}

void BindCellSequence(CellSequence* s) {
  if (s && s->kind < kCellSequenceKindCount) s->row = s->kind + 1;
}

// Kinds 1 and 2 work out current afresh from start and elapsed, so repeated calls do not add up;
// the caller has to move elapsed on. Kind 3 ignores time, steps start by one on each call and
// leaves current alone. Kind 0 changes nothing.
void AdvanceCellSequence(const CellSequence* s, CellSequenceState* state) {
  if (!IsBound(s)) return;
  switch (s->kind) {
    case 1:
      // With start 5, elapsed 1.25, rate 10 and 8 cells: 12.5 truncates to 12, and 17 mod 8 is
      // cell 1.
      state->current = PositiveMod(state->start + SafeTruncate(state->elapsed * s->rate), s->cells);
      return;
    case 2:
      // Here the rate counts steps over the whole duration: 0.5 of 2.0 at rate 10 is 2 steps. A
      // zero duration yields infinity or NaN, which SafeTruncate turns into no step.
      state->current = PositiveMod(
          state->start + SafeTruncate(state->elapsed / state->duration * s->rate), s->cells);
      return;
    case 3:
      // Widened before the addition so that the largest 32-bit start does not wrap to 0 ahead of
      // the modulo.
      state->start = PositiveMod(std::int64_t{state->start} + 1, GridCount(s));
      return;
    default:
      return;
  }
}

// Stateless counterpart of AdvanceCellSequence. Kind 0 hands the index back without wrapping it,
// while the other kinds bring it into range.
std::uint32_t CellSequenceCellAt(const CellSequence* s, std::uint32_t a, float t, float d) {
  if (!IsBound(s)) return 0;
  switch (s->kind) {
    case 0: return a;
    case 1: return PositiveMod(a + SafeTruncate(t * s->rate), s->cells);
    case 2: return PositiveMod(a + SafeTruncate(s->rate / d * t), s->cells);
    default: return PositiveMod(std::int64_t{a} + 1, GridCount(s));
  }
}

// For kind 3, i chooses a row and the result is that row's first cell: with 4 columns and 2 rows,
// 3 gives 12 mod 8 = 4. Duration and elapsed keep their values.
void FirstCellSequenceCell(const CellSequence* s, CellSequenceState* state, std::uint32_t i) {
  if (!IsBound(s)) return;
  const std::uint32_t v =
      s->kind == 3 ? PositiveMod(std::int64_t{i} * s->columns, GridCount(s)) : i % s->cells;
  state->start = v;
  state->current = v;
}

// The pointer leads into the sequence's own memory and lasts no longer than it. The modulo keeps
// an index past the end on a stored record; callers must handle null.
const float* CellSequenceRecord(const CellSequence* s, std::uint32_t i) {
  if (!IsBound(s)) return nullptr;
  // Kind 3 keeps one record per row after the header.
  const std::uint32_t record = s->kind == 3 ? (i / s->columns) % s->cells : i % s->cells;
  return reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(s) + 16 +
                                        16 * std::size_t{record});
}

// Gives the value FirstCellSequenceCell would store for the same i, without touching a state.
std::uint32_t WrapCellSequenceIndex(const CellSequence* s, std::uint32_t i) {
  if (!IsBound(s)) return 0;
  return s->kind == 3 ? (i % s->cells) * s->columns : i % s->cells;
}

// ---- Programs

const ParticleProgramEntry* ParticleProgramEntries(const void* program, std::uint32_t* count) {
  *count = 0;
  // The count is already 0 here, so a caller that only loops over it also copes with a null
  // program.
  if (!program) return nullptr;
  *count = ReadLeField<std::uint32_t>(program, 0);
  return reinterpret_cast<const ParticleProgramEntry*>(static_cast<const std::uint8_t*>(program) +
                                                       4);
}

namespace {

// Argument ranges by operation; slot operations (12-15) take a slot.
constexpr std::int16_t kArgumentLimit[kParticleOperationCount] = {6, 16, 6, 3, 1, 5, 4, 4, 4,
                                                                  4, 4,  4, 0, 0, 0, 0, 2};
// Indexed by operation minus 12: operations 12 and 13 handle matrices, 14 vectors and 15 single
// 4-byte values.
constexpr std::uint32_t kSlotOperationWidth[4] = {64, 64, 16, 4};

// An absent attribute (-1) passes because Access skips it; other negative offsets fail. A matrix
// at 200 in 256 bytes fails, as it would end at 264.
bool Fits(const ParticleLayout& l, int slot, std::uint32_t width) {
  const std::int32_t o = l.slots[slot];
  return o == -1 || (o >= 0 && FieldFits(std::uint64_t(o), width, l.size));
}

// A short-lived view that owns neither the layout nor the particle. Its methods are const yet
// write, since only the pointer is held constant.
struct Access {
  const ParticleLayout& l;
  std::uint8_t* p;

  bool Has(int slot) const { return l.slots[slot] >= 0; }
  template <class T>
  T Get(int slot) const {
    // An absent slot reads as a value-initialised T, so a missing float counts as 0.
    return Has(slot) ? ReadLeField<T>(p + l.slots[slot]) : T{};
  }
  template <class T>
  T Template(int slot) const {
    // The template particle shares the particle's layout, hence the same offsets.
    return Has(slot) ? ReadLeField<T>(l.templ + l.slots[slot]) : T{};
  }
  template <class T>
  void Set(int slot, const T& v) const {
    if (Has(slot)) WriteLeField(p + l.slots[slot], v);
  }
  void Copy(int to, int from, std::uint32_t bytes) const {
    // Both slots must be present; memmove allows for offsets that overlap.
    if (Has(to) && Has(from)) std::memmove(p + l.slots[to], p + l.slots[from], bytes);
  }
};

void SetRowOf(Mat4& m, int r, const Vec4& v) {
  m.m[r][0] = v.x;
  m.m[r][1] = v.y;
  m.m[r][2] = v.z;
  m.m[r][3] = v.w;
}
// Replaces the translation row and does not add to it. The matrix is taken by value, so the
// caller's frame keeps its own.
Mat4 WithTranslation(Mat4 m, const Vec4& t) {
  SetRowOf(m, 3, t);
  return m;
}
// Expresses p in the frame m: with m shifted by 1 along x, (1, 2, 3, 1) becomes (0, 2, 3, 1).
Vec4 ByRigidInverse(const Vec4& p, const Mat4& m) {
  Mat4 inverse;
  InvertRigidMatrix(&inverse, m);
  return Vec4Transform(p, inverse);
}

// The spawn's parent: the attachment's world matrix, when it has one.
struct Parent {
  // While this is false, Point and Times return their argument unchanged, so callers need no case
  // for a missing parent.
  bool has = false;
  Mat4 world = MatrixIdentity();
  Vec4 Point(const Vec4& v) const { return has ? Vec4Transform(v, world) : v; }
  Mat4 Times(const Mat4& m) const { return has ? MatrixMultiply(m, world) : m; }
};

// Arguments 0 to 7 place a point (slot 6 world, slot 9 local), 8 to 15 a matrix (slot 5 world,
// slot 7 local), with slot 12 as the frame of the local value. Arguments 2 to 4 and 10 to 12 fold
// the parent into slot 12 for good; 5 to 7 and 13 to 15 leave it out, so that the backward run can
// apply the parent as it then stands.
void SpawnPlacement(const Access& a, int argument, const ParticleSpawnContext& c,
                    const Parent& parent, ParticleEmission& e) {
  const Vec4 P = c.position;
  const Mat4& E = c.frame;
  const Vec4 origin{0, 0, 0, 1};
  if (argument <= 7) {
    a.Set(6, parent.Point(P));
    switch (argument) {
      case 1:
        a.Set(9, P);
        return;
      case 2: case 5:
        a.Set(12, WithTranslation(E, P));
        a.Set(9, origin);
        break;
      case 3: case 6:
        a.Set(12, E);
        a.Set(9, ByRigidInverse(P, E));
        break;
      case 4: case 7: {
        // Keeps only E's rotation part, so the local point carries the whole offset P.
        const Mat4 m = WithTranslation(E, origin);
        a.Set(12, m);
        a.Set(9, ByRigidInverse(P, m));
        break;
      }
      default:
        return;
    }
    // Has to follow the switch, because it reads back the slot 12 just written.
    if (argument <= 4) a.Set(12, parent.Times(a.Get<Mat4>(12)));
    return;
  }
  // The emitter's rotation is the left factor, so it acts before E; P then replaces whatever
  // translation the product had.
  const Mat4 R = WithTranslation(MatrixMultiply(e.Rotation(), E), P);
  if (argument == 9) {
    a.Set(7, R);
    // Without a parent slot 5 is left as it is, and the backward run treats argument 9 the same
    // way.
    if (parent.has) a.Set(5, parent.Times(R));
    return;
  }
  a.Set(5, parent.Times(R));
  if (argument == 8) return;
  a.Set(7, MatrixIdentity());
  const int form = argument >= 13 ? argument - 13 : argument - 10;  // 0, 1, 2
  if (form == 0) {
    a.Set(12, WithTranslation(E, P));
  } else {
    const Mat4 m = form == 1 ? E : WithTranslation(E, origin);
    a.Set(12, m);
    Mat4 local = MatrixIdentity();
    SetRowOf(local, 3, ByRigidInverse(P, m));
    a.Set(7, local);
  }
  if (argument <= 12) a.Set(12, parent.Times(a.Get<Mat4>(12)));
}

void SpawnMotion(const Access& a, int argument, const ParticleSpawnContext& c,
                 const Parent& parent, ParticleEmission& e) {
  // Arguments 3 to 5 arrive from operation 3, which adds 3 to its own argument to reach the second
  // vector and slot 11.
  const bool angular = argument >= 3;
  Vec4 v = angular ? e.ScaledVector() : e.Velocity();
  // Must come before the transforms: with w at 0 the translations of the frame and the parent
  // cannot shift a direction.
  v.w = 0.0f;
  // Form 0 goes through the frame and the parent, form 1 through the frame only, and form 2 stays
  // as emitted. Argument 4 gives form 1.
  const int form = argument % 3;
  if (form <= 1) v = Vec4Transform(v, c.frame);
  if (form == 0) v = parent.Point(v);
  a.Set(angular ? 11 : 10, v);
}

// Operations 6 to 9: the scale value and what each does with it.
void SpawnScale(const Access& a, int operation, int argument, ParticleEmission& e) {
  // Read once, so one entry applies the same scale throughout even if an override answers
  // differently on each call.
  const float s = e.Scale();
  switch (argument) {
    case 1:
      // Scales the particle's current value, so a second such entry compounds; the other arguments
      // start from the template.
      a.Set(30, a.Get<float>(30) * s);
      break;
    case 2:
      a.Set(30, a.Template<float>(30) * s);
      a.Set(31, a.Template<float>(31) * s);
      break;
    case 3: {
      Vec4 t = a.Template<Vec4>(14);
      a.Set(14, Vec4{t.x * s, t.y * s, t.z * s, t.w});
      break;
    }
    default:
      break;
  }
  if (operation == 7 || operation == 9) {
    const Vec4 t = a.Template<Vec4>(15);
    const Vec4 pivot{t.x * s, t.y * s, t.z * s, t.w};
    a.Set(15, pivot);
    // Shifts the world matrix already in slot 5 by the transformed pivot, so the placement entry
    // has to come earlier in the program.
    if (a.Has(5)) {
      Mat4 world = a.Get<Mat4>(5);
      const Vec4 d = Vec4Transform(pivot, world);
      world.m[3][0] += d.x;
      world.m[3][1] += d.y;
      world.m[3][2] += d.z;
      a.Set(5, world);
    }
  }
  if (operation == 8 || operation == 9) {
    const float c = a.Has(27) ? a.Get<float>(27) : e.Parameter(1);
    // Operation 8 with c = 2 and s = 3 gives 2 * 3 * 3 = 18, while operation 9 uses c = 2 alone.
    const float k = operation == 8 ? c * s * s : c;
    const Vec4 t = a.Template<Vec4>(16);
    a.Set(16, Vec4{t.x * k, t.y * k, t.z * k, t.w});
  }
}

constexpr int kColourByte[4] = {2, 1, 0, 3};  // red, green, blue, alpha in slot 1
constexpr int kParameterSlot[5] = {4, 27, 28, 29, 36};

std::uint8_t* ColourByte(const Access& a, int argument) {
  return a.Has(1) ? a.p + a.l.slots[1] + kColourByte[argument] : nullptr;
}

// Kinds 0-2: age 0, the texture cell from the instance's base, a random start of the cell
// sequence with its first rectangle, and the template colour under the emitter's colour values.
void InitialiseSprite(const Access& a, ParticleEmission& e) {
  const ParticleLayout& l = a.l;
  const std::uint32_t ageAt = l.kind == 2 ? 188 : 140;
  // The age is cleared only if the particle is long enough to hold it.
  if (ageAt + 4 <= l.size) std::memset(a.p + ageAt, 0, 4);
  WriteLeField(a.p + 24, static_cast<std::int16_t>(ReadLeI16(l.templ + 24) + e.TextureCellBase()));
  if (l.sequence && l.sequenceState) {
    auto state = ReadLeField<CellSequenceState>(a.p + l.sequenceState);
    FirstCellSequenceCell(l.sequence, &state, NextRandomU32());
    // Only start and current go back; the duration and elapsed time in the particle are not
    // written.
    WriteLe32(a.p + l.sequenceState, state.start);
    WriteLe32(a.p + l.sequenceState + 4, state.current);
    if (const float* r = CellSequenceRecord(l.sequence, state.current))
      std::memcpy(a.p + 96, r, 16);
  }
  // The template bytes lie blue, green, red, alpha, so t[2] is red. They are already on the 0..255
  // scale: 200 times an emitter value of 0.5 packs as 100.
  const std::uint8_t* t = l.templ + 80;
  PackParticleColour(a.p + 80, t[2] * e.Colour(0), t[1] * e.Colour(1), t[0] * e.Colour(2),
                     t[3] * e.Colour(3));
}

void RestartSequence(const Access& a) {
  const ParticleLayout& l = a.l;
  if (!l.sequence || !l.sequenceState) return;
  auto state = ReadLeField<CellSequenceState>(a.p + l.sequenceState);
  FirstCellSequenceCell(l.sequence, &state, state.start);
  WriteLe32(a.p + l.sequenceState, state.start);
  WriteLe32(a.p + l.sequenceState + 4, state.current);
  if (const float* r = CellSequenceRecord(l.sequence, state.current)) std::memcpy(a.p + 96, r, 16);
}

bool IsSpriteKind(std::int32_t kind) { return kind >= 0 && kind <= 2; }

// The kind-specific step of the kinds beyond the sprites.
void StepKind(const ParticleLayout& l, std::uint8_t* particle, int operation, int argument) {
  if (l.kind == 3)
    StepEffectCarrierParticle(l.system, particle, operation, argument);
  else
    StepTrailKind(l.system, particle, operation, argument);
}

}  // namespace

bool AttachmentWorld(std::uint32_t frameAddress, Mat4* out) {
  // Asks only for the bytes up to the end of the world matrix, the part that is read. On failure
  // out is untouched.
  const auto* frame = static_cast<const std::uint8_t*>(
      GameAddressToPointer(frameAddress, offsetof(EffectFrame, world) + sizeof(Mat4)));
  if (!frame) return false;
  std::memcpy(out, frame + offsetof(EffectFrame, world), sizeof(Mat4));
  return true;
}

bool CheckParticleProgram(const void* program, std::uint64_t bytes, const ParticleLayout& l) {
  if (!program || bytes < 4) return false;
  std::uint32_t n;
  const ParticleProgramEntry* entries = ParticleProgramEntries(program, &n);
  // The size is worked out in 64 bits, so a huge count cannot wrap past the test. Two entries need
  // 4 + 8 = 12 bytes.
  if (!FieldFits(4, std::uint64_t{n} * 4, bytes)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto e = ReadLeField<ParticleProgramEntry>(entries + i, 0);
    if (e.operation < 0 || e.operation >= static_cast<std::int16_t>(kParticleOperationCount) ||
        e.argument < 0)
      return false;
    if (e.operation >= 12 && e.operation <= 15) {
      if (e.argument >= kParticleSlotCount) return false;
      const std::uint32_t width = kSlotOperationWidth[e.operation - 12];
      const std::int32_t partner = g_AttributePartner[e.argument];
      // A slot without a partner is accepted, since both interpreters skip it.
      if (!Fits(l, e.argument, width) || (partner >= 0 && !Fits(l, partner, width))) return false;
    } else if (e.argument >= kArgumentLimit[e.operation]) {
      return false;
    }
  }
  return true;
}

void RunParticleSpawnProgram(const void* program, const ParticleLayout& l,
                             std::uint8_t* particle, const ParticleSpawnContext& c) {
  std::uint32_t n;
  const ParticleProgramEntry* entries = ParticleProgramEntries(program, &n);
  if (!entries || n == 0) return;
  ParticleEmission neutral;
  ParticleEmission& e = c.emission ? *c.emission : neutral;
  Parent parent;
  if (c.attachment) {
    // Copied once, so every entry of this run sees the same parent matrix.
    parent.has = true;
    parent.world = c.attachment->world;
  }
  const Access a{l, particle};
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto entry = ReadLeField<ParticleProgramEntry>(entries + i, 0);
    const int arg = entry.argument;
    switch (entry.operation) {
      case 0:
        if (IsSpriteKind(l.kind))
          InitialiseSprite(a, e);
        else
          StepKind(l, particle, 0, arg);
        break;
      case 1:
        SpawnPlacement(a, arg, c, parent, e);
        break;
      case 2:
        SpawnMotion(a, arg, c, parent, e);
        break;
      case 3:
        SpawnMotion(a, arg + 3, c, parent, e);
        break;
      case 4:
        // The backward run finds the parent through this slot and has no other route to the
        // attachment.
        a.Set(26, TryGameAddress(c.attachment));
        break;
      case 5:
        a.Set(kParameterSlot[arg], e.Parameter(arg));
        break;
      case 6: case 7: case 8: case 9:
        SpawnScale(a, entry.operation, arg, e);
        break;
      case 10:
        if (const std::uint8_t* b = ColourByte(a, arg)) a.Set(32 + arg, ColourByteToFloat(*b));
        break;
      case 11:
        a.Set(32 + arg, e.Colour(arg));
        break;
      case 12:
        // The partner is read as it stands now, so an entry that fills it must come earlier.
        if (g_AttributePartner[arg] >= 0 && a.Has(g_AttributePartner[arg])) {
          Mat4 inverse;
          InvertRigidMatrix(&inverse, a.Get<Mat4>(g_AttributePartner[arg]));
          a.Set(arg, inverse);
        }
        break;
      case 13: case 14: case 15:
        if (g_AttributePartner[arg] >= 0)
          a.Copy(arg, g_AttributePartner[arg], kSlotOperationWidth[entry.operation - 12]);
        break;
      case 16:
        if (!IsSpriteKind(l.kind)) StepKind(l, particle, 16, arg);
        break;
      default:
        break;
    }
  }
}

void RunParticleProgramBackward(const void* program, const ParticleLayout& l,
                                std::uint8_t* particle) {
  std::uint32_t n;
  const ParticleProgramEntry* entries = ParticleProgramEntries(program, &n);
  if (!entries || n == 0) return;
  const Access a{l, particle};
  Parent parent;
  if (a.Has(26)) parent.has = AttachmentWorld(a.Get<std::uint32_t>(26), &parent.world);
  // Last entry first, so a value passes back through the chain: with (10, 0) then (15, 44), slot
  // 44 is first copied to 32 and then packed into the red byte. Operations without a case here act
  // only at spawn.
  for (std::uint32_t i = n; i-- > 0;) {
    const auto entry = ReadLeField<ParticleProgramEntry>(entries + i, 0);
    const int arg = entry.argument;
    switch (entry.operation) {
      case 0:
        if (IsSpriteKind(l.kind)) {
          if (arg == 0 || arg == 1 || arg == 3 || arg == 5) RestartSequence(a);
        } else {
          StepKind(l, particle, 100, arg);
        }
        break;
      case 1:
        switch (arg) {
          case 1:
            if (parent.has) a.Set(6, parent.Point(a.Get<Vec4>(9)));
            break;
          case 2: case 3: case 4:
            // The parent is already inside slot 12 from the spawn, so its later movement does not
            // reach these particles.
            a.Set(6, Vec4Transform(a.Get<Vec4>(9), a.Get<Mat4>(12)));
            break;
          case 5: case 6: case 7:
            a.Set(6, parent.Point(Vec4Transform(a.Get<Vec4>(9), a.Get<Mat4>(12))));
            break;
          case 9:
            if (parent.has) a.Set(5, parent.Times(a.Get<Mat4>(7)));
            break;
          case 10: case 11: case 12:
            a.Set(5, MatrixMultiply(a.Get<Mat4>(7), a.Get<Mat4>(12)));
            break;
          case 13: case 14: case 15:
            a.Set(5, parent.Times(MatrixMultiply(a.Get<Mat4>(7), a.Get<Mat4>(12))));
            break;
          default:
            break;
        }
        break;
      case 10:
        if (std::uint8_t* b = ColourByte(a, arg)) *b = ColourFloatToByte(a.Get<float>(32 + arg));
        break;
      case 12:
        // Runs the same way as at spawn, from partner to slot, because an inverse is derived; the
        // copies below reverse direction.
        if (g_AttributePartner[arg] >= 0 && a.Has(g_AttributePartner[arg])) {
          Mat4 inverse;
          InvertRigidMatrix(&inverse, a.Get<Mat4>(g_AttributePartner[arg]));
          a.Set(arg, inverse);
        }
        break;
      case 13: case 14: case 15:
        if (g_AttributePartner[arg] >= 0)
          a.Copy(g_AttributePartner[arg], arg, kSlotOperationWidth[entry.operation - 12]);
        break;
      default:
        break;
    }
  }
}
