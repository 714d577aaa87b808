/*
 * Runs the particle systems of an effect body, from checking their records to handing visible
 * particles to the depth queue. Binding must come first, because allocation needs a bound record;
 * spawning, updating and culling then do nothing until allocation has put a runtime beside the
 * particle array. A slot moves between a free and a live list, both threaded through the particles
 * as game addresses. An update ages a particle and runs its curves, motion, cell sequence or trail
 * step, and region test, and may kill it on the way. Carrier systems (kind 3) share the lists but
 * leave their binding, update and culling to the carrier functions.
 */
#include "scene/effect_particles.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/byte_fields.h"
#include "core/draw/billboards.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "scene/effect_carriers.h"
#include "scene/effect_curves.h"
#include "scene/effect_expressions.h"
#include "scene/effect_frames.h"
#include "scene/effect_manager.h"
#include "scene/effect_operators.h"
#include "scene/effect_trails.h"
#include "scene/emitter_shapes.h"
#include "scene/lattice_noise.h"

namespace {

using Record = EffectParticleSystemRecord;

// Beside the particle array, in the same pool block: what only this program keeps.
struct Runtime {
  // Compared with the system's address on every lookup and cleared when the block is freed, so
  // that a leftover address in a record no longer matches.
  const void* record;  // the system it belongs to
  // Also the start of the pool block, so this is the pointer that gives the whole allocation back.
  std::uint8_t* particles;
  // One item for each slot, found by the same index as the particle.
  BillboardItem* items;
  EffectParticleHook hook;
  std::uint32_t count;
  std::uint32_t size;
  // While this is 0, items are queued without a vertex buffer.
  std::uint32_t prepared;
  // The game address of `particles`; list words are converted with it, and it must agree with the
  // record's array word.
  std::uint32_t arrayAddress;
};

// Rounds up to a multiple of 16: 600 becomes 608, and 608 stays.
constexpr std::uint64_t Align16(std::uint64_t n) { return (n + 15) & ~std::uint64_t{15}; }

bool IsBillboardKind(std::int32_t kind) { return kind >= 0 && kind <= 2; }
// The kinds whose particles this file updates (the carrier's are effect_carriers').
bool IsListKind(std::int32_t kind) { return IsBillboardKind(kind) || IsTrailKind(kind); }
bool IsCarrier(std::int32_t kind) { return kind == 3; }

Record* AsRecord(void* system) { return static_cast<Record*>(system); }
const Record* AsRecord(const void* system) { return static_cast<const Record*>(system); }

// The record's +0 word (not used by the file) keeps the runtime's address once allocated. The
// word lies in the body, where other objects' data may overlap it: the runtime must name the
// record back.
Runtime* RuntimeOf(const void* system) {
  // The checks go from cheap to deep: alignment of the record, alignment of the stored word,
  // whether it maps to memory at all, and only then the contents of the runtime it names.
  if (!system || reinterpret_cast<std::uintptr_t>(system) % alignof(Record) != 0) return nullptr;
  const Record* r = AsRecord(system);
  if (r->unused % alignof(Runtime) != 0) return nullptr;
  auto* rt = static_cast<Runtime*>(GameAddressToPointer(r->unused, sizeof(Runtime)));
  // Both directions must agree, the runtime naming this record and the record naming the runtime's
  // array. Zeroing either word of the record therefore detaches the runtime.
  if (!rt || rt->record != system || rt->arrayAddress != r->array || rt->arrayAddress == 0)
    return nullptr;
  return rt;
}

std::uint16_t Flags(const std::uint8_t* p) { return ReadLe16(p + kParticleFlagsAt); }
void SetFlags(std::uint8_t* p, std::uint16_t f) { WriteLe16(p + kParticleFlagsAt, f); }

// The particle a list word names, only when it is a slot of this array.
std::uint8_t* ParticleAt(const Runtime* rt, std::uint32_t address) {
  // Tested before the subtraction, which would wrap for a lower address.
  if (address == 0 || address < rt->arrayAddress) return nullptr;
  const std::uint64_t offset = address - rt->arrayAddress;
  // The offset must lie inside the array and on a slot boundary: with particles of 208 bytes, 416
  // is slot 2 and 420 is refused.
  if (offset >= std::uint64_t{rt->count} * rt->size || offset % rt->size != 0) return nullptr;
  return rt->particles + offset;
}
// Null becomes 0, the word that ends a list.
std::uint32_t AddressOf(const Runtime* rt, const std::uint8_t* p) {
  return p ? rt->arrayAddress + static_cast<std::uint32_t>(p - rt->particles) : 0;
}
// The pointer form of the same test, for particles handed in by callers.
bool IsSlot(const Runtime* rt, const void* p) {
  const auto* q = static_cast<const std::uint8_t*>(p);
  if (q < rt->particles) return false;
  const std::uint64_t offset = static_cast<std::uint64_t>(q - rt->particles);
  return offset < std::uint64_t{rt->count} * rt->size && offset % rt->size == 0;
}

// `head` must belong to the list that holds p: when p has no previous particle, the head itself is
// moved on to the next one.
void Unlink(const Runtime* rt, std::uint32_t* head, std::uint8_t* p) {
  const std::uint32_t previous = ReadLe32(p + kParticlePreviousAt);
  const std::uint32_t next = ReadLe32(p + kParticleNextAt);
  if (std::uint8_t* prev = ParticleAt(rt, previous))
    WriteLe32(prev + kParticleNextAt, next);
  else *head = next;
  if (std::uint8_t* after = ParticleAt(rt, next)) WriteLe32(after + kParticlePreviousAt, previous);
  WriteLe32(p + kParticlePreviousAt, 0);
  WriteLe32(p + kParticleNextAt, 0);
}

// Overwrites both links of p, so p must already be out of its old list. Adding at the front means
// the slot freed last is reused first.
void PushFront(const Runtime* rt, std::uint32_t* head, std::uint8_t* p) {
  const std::uint32_t old = *head;
  WriteLe32(p + kParticlePreviousAt, 0);
  WriteLe32(p + kParticleNextAt, old);
  const std::uint32_t self = AddressOf(rt, p);
  if (std::uint8_t* after = ParticleAt(rt, old)) WriteLe32(after + kParticlePreviousAt, self);
  *head = self;
}

// The smallest particle the kind's fixed fields allow; a template may be longer to make room for
// slots.
std::uint32_t FixedBytes(const Record* r) {
  if (IsTrailKind(r->kind)) return TrailParticleBytes(r->kind, TrailPointCount(r));
  return r->kind == 2 ? kOrientedBytes : kSpriteBytes;
}
// Offset of the block with the sequence state in its first two words, the lifetime at +8 and the
// age at +12.
std::uint32_t SequenceAt(std::int32_t kind) {
  if (IsTrailKind(kind)) return TrailMainSequenceOffset(kind);
  return kind == 2 ? kOrientedSequenceAt : kSpriteSequenceAt;
}
std::uint32_t ColourAt(std::int32_t kind) {
  return IsTrailKind(kind) ? TrailColourOffset(kind) : kParticleColourAt;
}

template <class T>
T* Pointer(std::uint32_t address, std::uint64_t bytes = sizeof(T)) {
  // Gives null for an address that does not map to that many bytes, so callers test the result
  // before using it.
  return static_cast<T*>(GameAddressToPointer(address, bytes));
}

const std::uint8_t* TemplateOf(const Record* r) { return Pointer<const std::uint8_t>(r->templ, 4); }

// The first word of a template is its size, which is also the stride of the particle array.
std::uint32_t TemplateBytes(const Record* r) {
  const std::uint8_t* t = TemplateOf(r);
  return t ? ReadLe32(t) : 0;
}

std::uint32_t* CurveEntries(const Record* r) {
  return Pointer<std::uint32_t>(r->curves, 4 * std::uint64_t{r->curveCount});
}

// The record and its template `templ` (in the body): the template holds the kind's particle and
// every slot, and the array of them stays within 32 bits.
bool ParticleFits(const Record* r, const std::uint8_t* templ, const EffectBodyRange& body) {
  // The trail record is longer than the common one, so its extent is tested before
  // CheckTrailRecord looks at it.
  if (IsTrailKind(r->kind) && (body.Rest(r) < kTrailRecordBytes || !CheckTrailRecord(r)))
    return false;
  const std::uint32_t size = ReadLe32(templ);
  if (size < FixedBytes(r) || size > body.Rest(templ)) return false;
  if (std::uint64_t{r->countA} * r->countB * size > 0xFFFFFFFFull) return false;
  for (int slot = 0; slot < kParticleSlotCount; ++slot) {
    // -1 marks an absent attribute, and other negative offsets are refused. A slot must end inside
    // the particle: one of 4 bytes at 204 fits into 208, at 205 it does not.
    const std::int32_t o = r->slots[slot];
    if (o != -1 && (o < 0 || static_cast<std::uint64_t>(o) + ParticleSlotWidth(slot) > size))
      return false;
  }
  return true;
}

// The first binding: every reference checked against the body and turned into an address.
bool Relocate(Record* r, const EffectBodyRange& body) {
  const std::int32_t kind = r->kind;
  const std::uint8_t* templ = body.Resolve(r, r->templ, 4);
  if (!templ || !ParticleFits(r, templ, body)) return false;
  const std::uint32_t size = ReadLe32(templ);
  // The program is checked against the same slots and size that it will later run with.
  ParticleLayout layout;
  layout.system = r;
  layout.slots = r->slots;
  layout.templ = templ;
  layout.size = size;
  layout.kind = kind;

  std::uint8_t* program = nullptr;
  // A zero word means that the system has no such part; this holds for the optional references
  // below as well.
  if (r->program) {
    program = body.Resolve(r, r->program, 4);
    if (!program || !CheckParticleProgram(program, body.Rest(program), layout)) return false;
  }
  std::uint8_t* sequence = nullptr;
  if (r->sequence) {
    sequence = body.Resolve(r, r->sequence, sizeof(CellSequence));
    if (!sequence || !CheckCellSequence(sequence, body.Rest(sequence))) return false;
  }
  std::uint8_t* trailSequence = nullptr;
  auto* bytes = reinterpret_cast<std::uint8_t*>(r);
  // Kinds 4 and 6 have a second cell sequence, whose word is reached by byte offset.
  if ((kind == 4 || kind == 6) && ReadLe32(bytes + kTrailSequenceAt)) {
    trailSequence = body.Resolve(r, ReadLe32(bytes + kTrailSequenceAt), sizeof(CellSequence));
    if (!trailSequence || !CheckCellSequence(trailSequence, body.Rest(trailSequence)))
      return false;
  }
  std::uint8_t* motion = nullptr;
  if (r->motion) {
    // Only the operator's first 8 bytes are checked here; Rebind has the operator code check
    // everything behind them.
    motion = body.Resolve(r, r->motion, 8);
    if (!motion) return false;
  }
  std::uint8_t* curves = nullptr;
  if (r->curveCount) {
    curves = body.Resolve(r, r->curves, 4 * std::uint64_t{r->curveCount});
    if (!curves) return false;
    for (std::uint32_t i = 0; i < r->curveCount; ++i) {
      // Entries count from the system's record, not from the array that holds them.
      std::uint8_t* curve = body.Resolve(r, ReadLe32(curves + 4 * i), 16);
      if (!curve) return false;
      // Started here so that its extent can be checked against the particle.
      StartCurveByKind(reinterpret_cast<std::uint32_t*>(curve));
      // A curve runs on a particle as both its input and its output, so both extents have to stay
      // within the particle's size.
      std::uint64_t d = 0, s = 0;
      if (ReadLe32(curve + 12) == 0 || !EffectCurveExtents(curve, &d, &s) || d > size || s > size)
        return false;
      // The offset is replaced by an address in place, so the list must not go through Resolve a
      // second time; the bound flag set at the end keeps it from that.
      WriteLe32(curves + 4 * i, GameAddress(curve));
    }
  }
  std::uint8_t* objects = nullptr;
  if (r->objectCount) {
    objects = body.Resolve(r, r->objects, 4 * std::uint64_t{r->objectCount});
    if (!objects) return false;
    for (std::uint32_t i = 0; i < r->objectCount; ++i) {
      std::uint8_t* o = body.Resolve(r, ReadLe32(objects + 4 * i), 4);
      if (!o) return false;
      WriteLe32(objects + 4 * i, GameAddress(o));
    }
  }
  std::uint8_t* region = nullptr;
  if (r->region) {
    // The region is asked for with 8 bytes beyond its struct, and BoundWordsHeld asks for the same
    // extent again.
    region = body.Resolve(r, r->region, sizeof(EffectRegionTest) + 8);
    if (!region || !BindShape(RegionTestShape(reinterpret_cast<EffectRegionTest*>(region))))
      return false;
  }
  // The record's own references change only here, after all checks have passed.
  r->templ = GameAddress(templ);
  r->body = GameAddress(body.base);
  r->program = TryGameAddress(program);
  r->sequence = TryGameAddress(sequence);
  r->motion = TryGameAddress(motion);
  r->curves = r->curveCount ? GameAddress(curves) : 0;
  r->objects = r->objectCount ? GameAddress(objects) : 0;
  r->region = TryGameAddress(region);
  if (kind == 4 || kind == 6) WriteLe32(bytes + kTrailSequenceAt, TryGameAddress(trailSequence));
  // From now on the words are addresses, and Rebind skips this function until the binding is
  // forgotten.
  r->bound = 1;
  return true;
}

EffectBodyNode* NodeOf(const Record* r) { return GetEffectBodyOwner(r->body); }

// Puts every slot back on the free list in array order, so the next spawn takes slot 0. Particles
// that were live are dropped without any program being run on them.
void LinkFree(Record* r, Runtime* rt) {
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < rt->count; ++i) {
    std::uint8_t* p = rt->particles + std::uint64_t{i} * rt->size;
    WriteLe32(p + kParticlePreviousAt, previous);
    WriteLe32(p + kParticleNextAt, i + 1 < rt->count ? AddressOf(rt, p + rt->size) : 0);
    SetFlags(p, 0);
    previous = AddressOf(rt, p);
  }
  r->freeHead = rt->count ? rt->arrayAddress : 0;
  r->liveHead = 0;
}

// Works before allocation too, taking the size from the template then. Only the billboard kinds
// get a cell sequence here.
ParticleLayout LayoutOf(Record* r, const Runtime* rt) {
  ParticleLayout l;
  l.system = r;
  l.slots = r->slots;
  l.templ = TemplateOf(r);
  l.size = rt ? rt->size : TemplateBytes(r);
  l.kind = r->kind;
  if (IsBillboardKind(r->kind)) {
    l.sequence = Pointer<const CellSequence>(r->sequence);
    l.sequenceState = l.sequence ? SequenceAt(r->kind) : 0;
  }
  return l;
}

// ---- the update of one particle (kinds 0-2)

void UpdateParticle(Record* r, Runtime* rt, std::uint8_t* p, float dt) {
  const std::int32_t kind = r->kind;
  const std::uint32_t sequenceAt = SequenceAt(kind);
  const float age = ReadLeF32(p + sequenceAt + 12) + dt;
  WriteLeF32(p + sequenceAt + 12, age);
  // The factor makes an age just short of the lifetime count as reached: 0.9999995 against a
  // lifetime of 1 dies now instead of living one more frame through rounding.
  if ((r->flags & kParticleKillAtLifetime) && ReadLeF32(p + sequenceAt + 8) <= age * 1.000001f) {
    KillEffectParticle(r, p);
    return;
  }
  // Curves run in list order on the same particle, so a later one reads what an earlier one wrote.
  if (const std::uint32_t* curves = CurveEntries(r)) {
    for (std::uint32_t i = 0; i < r->curveCount; ++i)
      if (void* c = Pointer<void>(curves[i], 16)) RunEffectCurveOn(c, p, p, rt->size, dt);
  }
  // Tested after the curves, which may have just faded the particle. Alpha 0 and 1 both count as
  // transparent.
  if ((r->flags & kParticleKillTransparent) && p[ColourAt(kind) + 3] < 2) {
    KillEffectParticle(r, p);
    return;
  }
  // The hook is tied to the motion operator: a system without one does not call its hook.
  if (void* motion = Pointer<void>(r->motion, 8)) {
    RunEffectParticleOperator(motion, r, p, dt);
    if (rt->hook) rt->hook(r, p, dt, r->hookUser);
  }
  if (IsTrailKind(kind)) {
    StepTrailParticle(r, p, dt);
  } else if (const auto* s = Pointer<const CellSequence>(r->sequence)) {
    // The state is advanced in a copy and only its first two words are written back; lifetime and
    // age stay as they are in the particle.
    auto state = ReadLeField<CellSequenceState>(p + sequenceAt);
    AdvanceCellSequence(s, &state);
    WriteLe32(p + sequenceAt, state.start);
    WriteLe32(p + sequenceAt + 4, state.current);
    // Sequence kind 3 looks up its cell by the start word, the others by the current one. Without
    // a record the particle keeps its last rectangle.
    if (const float* rect = CellSequenceRecord(s, s->kind == 3 ? state.start : state.current))
      std::memcpy(p + kParticleRectAt, rect, 16);
  }
  // Last, so that it tests the particle where this step has put it.
  if (auto* region = Pointer<EffectRegionTest>(r->region, sizeof(EffectRegionTest)))
    RunEffectRegionTest(region, r, p, rt->size);
}

// ---- queueing

void FillItem(const Record* r, const Runtime* rt, BillboardItem* item, const std::uint8_t* p) {
  const std::int32_t kind = r->kind;
  item->kind = kind == 0 ? kBillboardFacing : kind == 1 ? kBillboardRotatedFacing : kBillboardFree;
  item->blendMode = p[kParticleBlendAt];
  item->textureGroup = ReadLeI16(p + kParticleCellAt);
  item->textureFrame = 0;
  // Without a prepared device the item carries no buffer.
  item->vertexBuffer = rt->prepared ? GetBillboardBuffer() : nullptr;
  item->colour = ReadLe32(p + kParticleColourAt);
  item->width = ReadLeF32(p + kParticleWidthAt);
  item->height = ReadLeF32(p + kParticleHeightAt);
  item->angle = kind == 1 ? ReadLeF32(p + kParticleAngleAt) : 0.0f;
  // Copies four floats in a row, so the item's texture coordinates must stay adjacent, beginning
  // with leftU.
  ReadLeFields(&item->leftU, p + kParticleRectAt, 4);
  if (kind == 2)
    item->matrix = ReadLeField<Mat4>(p + kOrientedFirstAxisAt);
  else
    item->position = ReadLeField<Vec4>(p + kSpritePositionAt);
}


// Visible: true with the depth key.
bool Visible(std::int32_t kind, const std::uint8_t* p, const Mat4& m, const Mat4& sort,
             float* depth) {
  // Tests the particle against the clip volume, widened by its size, and reports a depth key for
  // the queue.
  const float width = ReadLeF32(p + kParticleWidthAt);
  const float height = ReadLeF32(p + kParticleHeightAt);
  if (kind == 2) {
    Mat4 s = m;
    // Absolute values make the extents add up instead of cancelling, and the factor 0.5 is there
    // because width and height are full sizes.
    for (auto& row : s.m)
      for (float& e : row) e = std::fabs(e * 0.5f);
    const Vec4 a1 = ReadLeField<Vec4>(p + kOrientedFirstAxisAt);
    const Vec4 a2 = ReadLeField<Vec4>(p + kOrientedSecondAxisAt);
    // Box around the quad: on each world axis, the reach of the first axis times the width plus
    // that of the second times the height.
    const Vec4 e{std::fabs(a2.x) * height + std::fabs(a1.x) * width,
                 std::fabs(a2.y) * height + std::fabs(a1.y) * width,
                 std::fabs(a2.z) * height + std::fabs(a1.z) * width, std::fabs(a1.w) * width};
    const Vec4 ex = Vec4Transform(e, s);
    const Vec4 c = Vec4Transform(ReadLeField<Vec4>(p + kOrientedPositionAt), m);
    const float b = std::fabs(c.w + ex.w);
    *depth = ex.y + b;
    return c.z + ex.z > -std::fabs(c.w - ex.w) && c.z - ex.z < b && std::fabs(c.x) < ex.x + b &&
           std::fabs(c.y) < ex.y + b;
  }
  const float sx = sort.m[0][0] * 0.5f, sy = sort.m[1][1] * 0.5f;
  // A rotated sprite may stand at any angle, so half of width plus height serves both directions:
  // a 2 x 1 sprite gets 1.5, which covers its half diagonal of about 1.12.
  const float ex = kind == 1 ? (width + height) * std::fabs(sx) : std::fabs(sx * width);
  const float ey = kind == 1 ? (width + height) * std::fabs(sy) : std::fabs(sy * height);
  const Vec4 c = Vec4Transform(ReadLeField<Vec4>(p + kSpritePositionAt), m);
  const float w = std::fabs(c.w);
  *depth = w;
  // Only x and y are widened by the extents; in z the centre alone decides.
  return -w < c.z && c.z < w && c.x + ex > -w && c.x - ex < w && c.y + ey > -w && c.y - ey < w;
}

// ---- colour rescaling

constexpr std::uint32_t kChannelByte[4] = {2, 1, 0, 3};  // red, green, blue, alpha

// Changes one colour channel of the template and scales the live particles by the same ratio, so
// that their fades keep their shape.
void RescaleChannel(Record* r, Runtime* rt, std::uint8_t* templ, int channel, std::uint8_t value,
                    bool live) {
  const std::uint32_t colourAt = ColourAt(r->kind);
  std::uint8_t* t = templ + colourAt + kChannelByte[channel];
  const std::uint8_t old = *t;
  *t = value;
  // From 0 no ratio exists: the live particles keep their colour.
  if (!live || !rt || old == 0) return;
  const float ratio = static_cast<float>(value) / static_cast<float>(old);
  // Two optional float attributes belong to each channel and are scaled with it, without the limit
  // the byte has.
  const std::int32_t a = r->slots[32 + channel], b = r->slots[44 + channel];
  // Walks over a list stop after as many steps as there are slots, so damaged links that form a
  // loop cannot hang the program.
  std::uint32_t guard = rt->count;
  for (std::uint8_t* p = ParticleAt(rt, r->liveHead); p && guard--;
       p = ParticleAt(rt, ReadLe32(p + kParticleNextAt))) {
    std::uint8_t* byte = p + colourAt + kChannelByte[channel];
    // Multiplied before dividing to keep precision: from 200 to 100 a byte of 50 becomes 25, and
    // from 100 to 200 a byte of 180 would be 360 and is held at 255.
    const std::uint32_t scaled = std::uint32_t{*byte} * value / old;
    *byte = static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
    if (a >= 0) WriteLeF32(p + a, ReadLeF32(p + a) * ratio);
    if (b >= 0) WriteLeF32(p + b, ReadLeF32(p + b) * ratio);
  }
}

// Attribute slot for each selector, -1 where there is none; selector 5, for example, writes slot
// 27. Selectors 9 to 15 are handled before this table is consulted.
constexpr std::int32_t kSelectorSlot[31] = {9,  7,  -1, -1, 4,  27, 28, 29, 10, 32, 33,
                                            34, 35, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            4,  39, 40, 41, 20, 44, 45, 46, 47};

void SetParameter(Record* r, std::uint32_t word, EffectValue* v) {
  Runtime* rt = RuntimeOf(r);
  auto* templ = Pointer<std::uint8_t>(r->templ, kSpriteBytes);
  if (!v || !templ) return;
  // The second byte of the command word limits the change to the template, so that only particles
  // spawned later can show it.
  const bool templateOnly = (word >> 8 & 0xff) == kEffectSystemSelector;
  const bool live = !templateOnly && rt;
  switch (v->selector) {
    case 9: case 10: case 11: case 12:
      RescaleChannel(r, rt, templ, v->selector - 9, ReadEffectValueByte(v), !templateOnly);
      return;
    case 13: {
      // A static colour is its word as it stands unless it was given as a float.
      const std::uint32_t c = !v->callback && v->format != kEffectValueFloat
                                  ? v->payload.u
                                  : static_cast<std::uint32_t>(ReadEffectValueI32(v));
      // Taken apart in the order of the channel numbers: 0x80FF4020 gives red 0xFF, green 0x40,
      // blue 0x20 and alpha 0x80.
      const std::uint8_t values[4] = {static_cast<std::uint8_t>(c >> 16),
                                      static_cast<std::uint8_t>(c >> 8),
                                      static_cast<std::uint8_t>(c),
                                      static_cast<std::uint8_t>(c >> 24)};
      for (int ch = 0; ch < 4; ++ch) RescaleChannel(r, rt, templ, ch, values[ch], !templateOnly);
      return;
    }
    case 14: {
      const std::uint16_t value = ReadEffectValueU16(v);
      const std::uint16_t old = ReadLe16(templ + kParticleCellAt);
      WriteLe16(templ + kParticleCellAt, value);
      if (!live) return;
      // Particles move by the difference, so each keeps its distance from the template: from 10 to
      // 14 a particle at 12 goes to 16. The 16-bit arithmetic wraps, which makes a negative
      // difference work as well.
      const auto delta = static_cast<std::uint16_t>(value - old);
      std::uint32_t guard = rt->count;
      for (std::uint8_t* p = ParticleAt(rt, r->liveHead); p && guard--;
           p = ParticleAt(rt, ReadLe32(p + kParticleNextAt))) {
        WriteLe16(p + kParticleCellAt,
                  static_cast<std::uint16_t>(ReadLe16(p + kParticleCellAt) + delta));
      }
      return;
    }
    case 15: {
      const std::uint8_t value = ReadEffectValueByte(v);
      // Read before the template is overwritten; live particles are shifted by the difference, as
      // with the cell.
      const std::uint8_t old = templ[kParticleBlendAt];
      templ[kParticleBlendAt] = value;
      if (!live) return;
      std::uint32_t guard = rt->count;
      for (std::uint8_t* p = ParticleAt(rt, r->liveHead); p && guard--;
           p = ParticleAt(rt, ReadLe32(p + kParticleNextAt)))
        p[kParticleBlendAt] = static_cast<std::uint8_t>(p[kParticleBlendAt] + value - old);
      return;
    }
    default:
      break;
  }
  if (v->selector < 0 || v->selector > 30) return;
  const std::int32_t slot = kSelectorSlot[v->selector];
  if (slot < 0 || r->slots[slot] < 0) return;
  const float value = ReadEffectValueF32(v);
  // Unlike colour, cell and blend, these parameters go either to the template or to the live
  // particles, not to both.
  if (templateOnly) {
    WriteLeF32(templ + r->slots[slot], value);
    return;
  }
  if (!rt) return;
  std::uint32_t guard = rt->count;
  for (std::uint8_t* p = ParticleAt(rt, r->liveHead); p && guard--;
       p = ParticleAt(rt, ReadLe32(p + kParticleNextAt)))
    WriteLeF32(p + r->slots[slot], value);
}

// What a bound record's words name, still in the body and still fitting its particle.
bool BoundWordsHeld(const Record* r, const EffectBodyRange& body) {
  // The words are addresses by now, so they are looked up with HeldAt and not resolved as offsets.
  const std::uint8_t* templ = body.HeldAt(r->templ, 4);
  if (!templ || !ParticleFits(r, templ, body)) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(r);
  const std::uint32_t trail =
      r->kind == 4 || r->kind == 6 ? ReadLe32(bytes + kTrailSequenceAt) : 0;
  for (std::uint32_t sequence : {r->sequence, trail})
    if (sequence) {
      const std::uint8_t* s = body.HeldAt(sequence, sizeof(CellSequence));
      if (!s || !CheckCellSequence(s, body.Rest(s))) return false;
    }
  if (r->motion && !body.HeldAt(r->motion, 8)) return false;
  if (r->region && !body.HeldAt(r->region, sizeof(EffectRegionTest) + 8)) return false;
  return body.HoldsList(r->curves, r->curveCount, 16);
}

bool Rebind(Record* r, EffectBodyNode* node) {
  const EffectBodyRange body = GetEffectBodyRange(node);
  if (!body.begin) return false;
  // The record itself has to lie completely inside the body before any of its fields is read.
  if (reinterpret_cast<std::uint8_t*>(r) < body.begin || body.Rest(r) < sizeof(Record))
    return false;
  EffectBlobScope scope(body.begin, static_cast<std::size_t>(body.end - body.begin));
  r->row = static_cast<std::uint32_t>(r->kind);
  // Relocation happens once, the check after it on each binding, because the body may have been
  // rewritten in between.
  if (!r->bound && !Relocate(r, body)) return false;
  if (!BoundWordsHeld(r, body)) return false;
  if (auto* s = Pointer<CellSequence>(r->sequence)) BindCellSequence(s);
  if (r->kind == 4 || r->kind == 6)
    if (auto* s =
            Pointer<CellSequence>(ReadLe32(reinterpret_cast<std::uint8_t*>(r) + kTrailSequenceAt)))
      BindCellSequence(s);
  // A motion operator that does not bind fails the whole system.
  if (void* motion = Pointer<void>(r->motion, 8))
    if (!BindEffectParticleOperator(motion, r)) return false;
  if (auto* region = Pointer<EffectRegionTest>(r->region, sizeof(EffectRegionTest)))
    BindEffectRegionTest(region, GetEffectBodyFrames(node));
  if (std::uint32_t* curves = CurveEntries(r)) {
    for (std::uint32_t i = 0; i < r->curveCount; ++i)
      if (auto* c = Pointer<std::uint32_t>(curves[i], 16)) StartCurveByKind(c);
  }
  // Binding again with particles already allocated empties the system: all slots return to the
  // free list.
  if (Runtime* rt = RuntimeOf(r)) LinkFree(r, rt);
  return true;
}

}  // namespace

// ---- the body's calls

void ForgetEffectParticleSystemBinding(void* system) {
  // Clears the words without freeing anything, and RuntimeOf finds nothing afterwards. The next
  // binding relocates from the start, so the references must be self-relative again by then.
  Record* r = AsRecord(system);
  r->bound = 0;
  r->unused = 0;
  r->array = 0;
  r->freeHead = 0;
  r->liveHead = 0;
}

int BindEffectParticleSystem(void* system, EffectBodyNode* node) {
  Record* r = AsRecord(system);
  if (r->kind < 0 || r->kind > 6) return 0;
  if (IsCarrier(r->kind)) return BindEffectCarrier(system, node);
  return Rebind(r, node) ? 1 : 0;
}

int AllocateEffectParticles(void* system, Pool* pool, Pool* renderContext) {
  Record* r = AsRecord(system);
  if (IsCarrier(r->kind) && !AllocateEffectCarrierSystems(system, pool, renderContext)) return 0;
  // A second call keeps the existing array and reports success.
  if (RuntimeOf(r)) return 1;
  if (!r->bound || !pool) return 0;
  const std::uint8_t* templ = TemplateOf(r);
  if (!templ) return 0;
  const std::uint32_t size = ReadLe32(templ);
  const std::uint64_t count = std::uint64_t{r->countA} * r->countB;
  // One block holds the particles, the runtime and the items in this order, the first two parts
  // rounded up to 16 bytes so that the next one starts aligned.
  const std::uint64_t arrayBytes = Align16(count * size);
  const std::uint64_t total = arrayBytes + Align16(sizeof(Runtime)) + count * sizeof(BillboardItem);
  auto* block = static_cast<std::uint8_t*>(AllocPool(pool, total));
  if (!block) return 0;
  auto* rt = reinterpret_cast<Runtime*>(block + arrayBytes);
  rt->record = r;
  rt->particles = block;
  rt->items = reinterpret_cast<BillboardItem*>(block + arrayBytes + Align16(sizeof(Runtime)));
  rt->hook = nullptr;
  rt->count = static_cast<std::uint32_t>(count);
  rt->size = size;
  rt->prepared = 0;
  rt->arrayAddress = GameAddress(block);
  for (std::uint32_t i = 0; i < rt->count; ++i) {
    std::uint8_t* p = block + std::uint64_t{i} * size;
    // The full template is copied into each slot; its link and flag words are then set by LinkFree
    // below.
    std::memcpy(p, templ, size);
    new (&rt->items[i]) BillboardItem{};
  }
  // Both words must be in place before the device call, which finds the runtime through them.
  r->array = rt->arrayAddress;
  r->unused = GameAddress(rt);
  PrepareEffectParticleDevice(r);
  LinkFree(r, rt);
  return 1;
}

void FreeEffectParticles(void* system, Pool* pool) {
  Record* r = AsRecord(system);
  if (IsCarrier(r->kind)) FreeEffectCarrierSystems(system, pool);
  Runtime* rt = RuntimeOf(r);
  if (!rt) return;
  // Done while the runtime can still be found; the words that lead to it are cleared only after
  // the block is freed.
  ReleaseEffectParticleDevice(r);
  rt->record = nullptr;
  if (pool) FreePoolBlock(pool, rt->particles);
  r->array = 0;
  r->unused = 0;
  r->freeHead = 0;
  r->liveHead = 0;
}

void PrepareEffectParticleDevice(void* system) {
  if (IsCarrier(AsRecord(system)->kind)) return;
  if (Runtime* rt = RuntimeOf(system)) {
    // Set before any culling, which reads it to decide whether items get a buffer.
    rt->prepared = 1;
    for (std::uint32_t i = 0; i < rt->count; ++i)
      AttachBillboardBuffer(nullptr, &rt->items[i], 1);
  }
}

void ReleaseEffectParticleDevice(void* system) {
  if (IsCarrier(AsRecord(system)->kind)) return;
  if (Runtime* rt = RuntimeOf(system)) {
    // Items filled after this stay without a buffer until the device is prepared again.
    rt->prepared = 0;
    for (std::uint32_t i = 0; i < rt->count; ++i) rt->items[i].vertexBuffer = nullptr;
  }
}

void UpdateEffectParticleSystem(void* system, EffectBodyNode* node, float dt) {
  Record* r = AsRecord(system);
  if (IsCarrier(r->kind)) {
    UpdateEffectCarrier(system, node, dt);
    return;
  }
  Runtime* rt = RuntimeOf(r);
  if (!rt || !r->bound) return;
  // The region is refreshed once per update, before the particles are tested against it. Without a
  // node from the caller, the body's owner is used.
  if (auto* region = Pointer<EffectRegionTest>(r->region, sizeof(EffectRegionTest)))
    RefreshEffectRegionTest(region, GetEffectBodyFrames(node ? node : NodeOf(r)), dt);
  std::uint32_t guard = rt->count;
  for (std::uint8_t* p = ParticleAt(rt, r->liveHead); p && guard--;) {
    // Read first, because the update may kill p, and its next link then leads into the free list.
    std::uint8_t* next = ParticleAt(rt, ReadLe32(p + kParticleNextAt));
    UpdateParticle(r, rt, p, dt);
    p = next;
  }
}

void CullEffectParticleSystem(void* system, EffectDepthQueue* queue, const ViewTransform* view) {
  Record* r = AsRecord(system);
  if (IsCarrier(r->kind)) {
    CullEffectCarrier(system, queue, view);
    return;
  }
  Runtime* rt = RuntimeOf(r);
  if (!rt || !view) return;
  const Mat4 sort = EffectParticleSortMatrix(view);
  // Clip positions come from the view times the sort matrix; the sort matrix alone scales the
  // sizes of camera-facing sprites.
  const Mat4 m = MatrixMultiply(view->view, sort);
  std::uint32_t guard = rt->count;
  for (std::uint8_t* p = ParticleAt(rt, r->liveHead); p && guard--;) {
    std::uint8_t* next = ParticleAt(rt, ReadLe32(p + kParticleNextAt));
    float depth = 0.0f;
    const bool visible = IsTrailKind(r->kind) ? IsTrailVisible(r, p, m, sort, &depth)
                                              : Visible(r->kind, p, m, sort, &depth);
    if (visible) {
      // Without a queue nothing is drawn, but invisible particles can still be killed below.
      if (queue) {
        // A slot has a single item, so another cull overwrites what the last one filled in.
        BillboardItem* item = &rt->items[static_cast<std::uint64_t>(p - rt->particles) / rt->size];
        if (IsTrailKind(r->kind)) {
          FillTrailItem(r, p, item);
          item->vertexBuffer = rt->prepared ? GetBillboardBuffer() : nullptr;
        } else {
          FillItem(r, rt, item, p);
        }
        queue->Insert(item, depth, 0);
      }
    } else if (r->flags & kParticleKillInvisible) {
      KillEffectParticle(r, p);
    }
    p = next;
  }
}

void CommandEffectParticleSystem(void* system, std::uint32_t word, const EffectCommandArg& arg) {
  Record* r = AsRecord(system);
  // The carrier code sees the command first and may consume it; what it leaves goes on to the
  // common handling.
  if (IsCarrier(r->kind) && CommandEffectCarrier(system, word, arg)) return;
  switch (word & 0xff) {
    case 0:
      // The pointer is used as a truth value only and is not followed.
      r->enabled = arg.pointer != nullptr ? 1 : 0;
      return;
    case 1:
      // For the list kinds this also drops the live particles, see Rebind.
      if (IsCarrier(r->kind)) BindEffectCarrier(r, NodeOf(r));
      else Rebind(r, NodeOf(r));
      return;
    case 6:
      if (!IsCarrier(r->kind)) SetParameter(r, word, arg.Value());
      return;
    case 8: {
      const auto* h = static_cast<const EffectParticleHookValue*>(arg.pointer);
      Runtime* rt = RuntimeOf(r);
      // The function pointer is kept in the runtime, so the hook has to be set after the particles
      // are allocated. The record itself keeps only a flag and the user word.
      if (rt) rt->hook = h ? h->hook : nullptr;
      r->hook = h && h->hook ? 1 : 0;
      r->hookUser = h ? h->user : 0;
      if (!IsCarrier(r->kind))
        if (void* motion = Pointer<void>(r->motion, 8)) BindEffectParticleOperator(motion, r);
      return;
    }
    default:
      return;
  }
}

int IsEffectParticleSystemAlive(void* system) {
  Record* r = AsRecord(system);
  if (IsCarrier(r->kind)) return IsEffectCarrierAlive(system);
  Runtime* rt = RuntimeOf(r);
  return rt && ParticleAt(rt, r->liveHead) ? 1 : 0;
}

// ---- particles

std::uint8_t* AllocEffectParticle(void* system) {
  Record* r = AsRecord(system);
  Runtime* rt = RuntimeOf(r);
  if (!rt) return nullptr;
  // When no slot is free the caller gets null; no live particle is given up for a new one.
  std::uint8_t* p = ParticleAt(rt, r->freeHead);
  if (!p) return nullptr;
  Unlink(rt, &r->freeHead, p);
  PushFront(rt, &r->liveHead, p);
  // Nonzero flags mark the slot as live for KillEffectParticle.
  SetFlags(p, 7);
  return p;
}

void KillEffectParticle(void* system, void* particle) {
  if (!system || !particle) return;
  Record* r = AsRecord(system);
  Runtime* rt = RuntimeOf(r);
  // Only a live slot of this array (a second kill finds it free and does nothing).
  if (!rt || !IsSlot(rt, particle)) return;
  auto* p = static_cast<std::uint8_t*>(particle);
  // Zero flags usually mean a free slot. The head of the live list is recognised at once, and only
  // other slots need the walk.
  if (Flags(p) == 0 && !(r->liveHead == AddressOf(rt, p))) {
    // Flags cleared by a region test or a program still leave it in the live list: find it.
    bool live = false;
    std::uint32_t guard = rt->count;
    for (std::uint8_t* q = ParticleAt(rt, r->liveHead); q && guard--;
         q = ParticleAt(rt, ReadLe32(q + kParticleNextAt)))
      if (q == p) live = true;
    if (!live) return;
  }
  SetFlags(p, 0);
  Unlink(rt, &r->liveHead, p);
  PushFront(rt, &r->freeHead, p);
}

void RunEffectParticleProgramBackward(void* system, void* particle) {
  if (!system || !particle) return;
  Record* r = AsRecord(system);
  Runtime* rt = RuntimeOf(r);
  if (!rt || !IsSlot(rt, particle)) return;
  if (const void* program = Pointer<const void>(r->program, 4))
    RunParticleProgramBackward(program, LayoutOf(r, rt), static_cast<std::uint8_t*>(particle));
  // Carriers also let go of the followers that belong to this particle.
  if (IsCarrier(r->kind)) ReleaseEffectCarrierFollowers(r, static_cast<std::uint8_t*>(particle));
}

void SpawnEffectParticle(void* system, const ParticleSpawnContext& context, float timeOffset) {
  Record* r = AsRecord(system);
  Runtime* rt = RuntimeOf(r);
  if (!rt) return;
  std::uint8_t* p = AllocEffectParticle(r);
  if (!p) return;
  const std::int32_t indexAt = r->slots[kParticleSlotSpawnIndex];
  // The index stays 0 while the spawn program and the first step run; its final value is written
  // at the end.
  if (indexAt >= 0) WriteLe32(p + indexAt, 0);
  if (const void* program = Pointer<const void>(r->program, 4))
    RunParticleSpawnProgram(program, LayoutOf(r, rt), p, context);
  // A new trail starts its history at its head; the update then ages it like any particle.
  if (IsTrailKind(r->kind)) ResetTrailHistory(r, p);
  // Catches up the time since the moment of birth. This step can already kill the particle, for
  // instance with an offset of 0.3 and a lifetime of 0.2.
  if (IsListKind(r->kind)) UpdateParticle(r, rt, p, timeOffset);
  if (indexAt >= 0) {
    // Derived from the slot, so a particle spawned into the same slot gets the same permuted value
    // again.
    const auto index = static_cast<std::int32_t>(static_cast<std::uint64_t>(p - rt->particles) /
                                                 rt->size);
    WriteLe32(p + indexAt, static_cast<std::uint32_t>(NoisePermute(index)));
  }
}

std::uint32_t EffectParticleCapacity(const void* system) {
  const Runtime* rt = RuntimeOf(system);
  return rt ? rt->count : 0;
}

std::uint32_t EffectParticleBytes(const void* system) {
  const Runtime* rt = RuntimeOf(system);
  return rt ? rt->size : TemplateBytes(AsRecord(system));
}

std::uint8_t* EffectParticleArray(const void* system) {
  const Runtime* rt = RuntimeOf(system);
  return rt ? rt->particles : nullptr;
}

// Null asks for the first particle. To kill while iterating, fetch the next one beforehand, since
// a kill changes the links.
std::uint8_t* NextLiveEffectParticle(const void* system, const std::uint8_t* particle) {
  const Runtime* rt = RuntimeOf(system);
  if (!rt) return nullptr;
  return ParticleAt(rt,
                    particle ? ReadLe32(particle + kParticleNextAt) : AsRecord(system)->liveHead);
}

std::uint8_t* NextFreeEffectParticle(const void* system, const std::uint8_t* particle) {
  const Runtime* rt = RuntimeOf(system);
  if (!rt) return nullptr;
  return ParticleAt(rt,
                    particle ? ReadLe32(particle + kParticleNextAt) : AsRecord(system)->freeHead);
}

std::uint32_t CountLiveEffectParticles(const void* system) {
  const Runtime* rt = RuntimeOf(system);
  if (!rt) return 0;
  std::uint32_t n = 0;
  // The bound ends the count on a looped list, which then yields one more than the capacity.
  for (const std::uint8_t* p = NextLiveEffectParticle(system, nullptr); p && n <= rt->count;
       p = NextLiveEffectParticle(system, p))
    ++n;
  return n;
}

BillboardItem* EffectParticleItem(const void* system, const std::uint8_t* particle) {
  const Runtime* rt = RuntimeOf(system);
  if (!rt || !IsSlot(rt, particle)) return nullptr;
  return &rt->items[static_cast<std::uint64_t>(particle - rt->particles) / rt->size];
}

ParticleLayout EffectParticleLayout(void* system) {
  Record* r = AsRecord(system);
  return LayoutOf(r, RuntimeOf(r));
}

Mat4 EffectParticleSortMatrix(const ViewTransform* view) {
  const Mat4 sort = GetEffectSortMatrix(view);
  // A sort matrix of nothing but zeros counts as not set, and the one below is built in its place.
  for (const auto& row : sort.m)
    for (float e : row)
      if (e != 0.0f) return sort;
  Mat4 m = view->projection;
  // Dividing by the far distance scales the depth key: with a perspective projection and a far
  // plane at 100, a particle at distance 50 gets 0.5. A far plane that is not positive leaves the
  // projection unscaled.
  const float k = view->farPlane > 0.0f ? 1.0f / view->farPlane : 1.0f;
  for (auto& row : m.m)
    for (float& e : row) e *= k;
  return m;
}

void ResetEffectParticleLists(void* system) {
  Record* r = AsRecord(system);
  if (Runtime* rt = RuntimeOf(r)) LinkFree(r, rt);
}

void DropDetachedEffectParticles(void* system) {
  Record* r = AsRecord(system);
  Runtime* rt = RuntimeOf(r);
  // Slot 26 holds the game address of the frame a particle is attached to.
  const std::int32_t at = r->slots[26];
  if (!rt || IsCarrier(r->kind) || !(r->flags & kParticleKillDetached) || at < 0 ||
      static_cast<std::uint64_t>(at) + 4 > rt->size)
    return;
  std::uint32_t guard = rt->count;
  for (std::uint8_t* p = ParticleAt(rt, r->liveHead); p && guard--;) {
    std::uint8_t* next = ParticleAt(rt, ReadLe32(p + kParticleNextAt));
    const auto* frame = Pointer<const EffectFrame>(ReadLe32(p + at));
    // Only a frame that exists and is no longer bound removes its particle; one without an
    // attachment stays.
    if (frame && frame->bound == 0) KillEffectParticle(r, p);
    p = next;
  }
}
