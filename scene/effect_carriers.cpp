/*
 * Turns a carrier record from file offsets into checked addresses, then runs its particles and
 * whatever it carries. Binding has to succeed first: until the record's bound flag is set, the
 * list accessors report a length of 0, so the other calls find nothing to walk. An update moves
 * and ages the carrier's own particles, drops what followed the dead ones, updates the fields and
 * attached systems, and last runs the per-particle emitters from the frames just moved. Carrier
 * and followers are tied by a frame's bound word, which is cleared for the length of one drop pass
 * and then set again.
 */
#include "scene/effect_carriers.h"

#include <cstring>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/random_numbers.h"
#include "scene/effect_curves.h"
#include "scene/effect_emitters.h"
#include "scene/effect_expressions.h"
#include "scene/effect_fields.h"
#include "scene/effect_frames.h"
#include "scene/effect_manager.h"
#include "scene/effect_operators.h"
#include "scene/effect_particles.h"
#include "scene/emitter_shapes.h"
#include "scene/particle_programs.h"

namespace {

using Record = EffectParticleSystemRecord;

constexpr std::uint32_t kMotionAt = 272, kCurveCountAt = 276, kCurvesAt = 280, kFlagsAt = 284,
                        kRegionAt = 288;
// The four lists: count at kCountAt + 4 i, offset array at kArrayAt + 4 i.
constexpr std::uint32_t kCountAt = 296, kArrayAt = 312;
// The values index the count and array words: for kSystems the count is at 296 + 8 = 304 and the
// array at 312 + 8 = 320.
enum List { kEmitters = 0, kSpawners = 1, kSystems = 2, kFields = 3 };


std::uint8_t* Bytes(void* system) { return static_cast<std::uint8_t*>(system); }

// Takes the number of bytes the caller is about to use, which for an array is its whole length and
// not one element. Callers test the result for null.
template <class T>
T* Pointer(std::uint32_t address, std::uint64_t bytes = sizeof(T)) {
  return static_cast<T*>(GameAddressToPointer(address, bytes));
}

EffectBodyNode* NodeOf(const Record* r) { return GetEffectBodyOwner(r->body); }

// A list's length once the record is bound: before, its count and array are the file's words,
// which nothing has checked.
std::uint32_t Count(void* system, int list) {
  if (!static_cast<const Record*>(system)->bound) return 0;
  return ReadLe32(Bytes(system) + kCountAt + 4 * list);
}
// Entry i of a bound list (null when it is not one, or holds fewer than `bytes`).
void* Entry(void* system, int list, std::uint32_t i, std::uint64_t bytes = 8) {
  const std::uint32_t n = Count(system, list);
  if (i >= n) return nullptr;
  // The array's size is worked out in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32
  // bits and pass for an empty span.
  const auto* entries = Pointer<const std::uint32_t>(ReadLe32(Bytes(system) + kArrayAt + 4 * list),
                                                     4 * std::uint64_t{n});
  return entries ? Pointer<void>(entries[i], bytes) : nullptr;
}
EffectEmitterRecord* EmitterEntry(void* system, std::uint32_t i) {
  return static_cast<EffectEmitterRecord*>(
      Entry(system, kEmitters, i, sizeof(EffectEmitterRecord)));
}

// The list's entries checked against the body (each object at least `bytes`) and turned into
// addresses.
bool RelocateList(std::uint8_t* r, int list, std::uint64_t bytes, const EffectBodyRange& body) {
  // Both the array and its entries are offsets from the record r, not from the array. They are
  // overwritten in place, so a list can be relocated only once: a second pass would read addresses
  // as offsets. The bound flag keeps BindEffectCarrier from doing that.
  const std::uint32_t n = ReadLe32(r + kCountAt + 4 * list);
  if (n == 0) {
    // The array word of an empty list may hold anything in the file; it is cleared so that nobody
    // later takes it for an address.
    WriteLe32(r + kArrayAt + 4 * list, 0);
    return true;
  }
  std::uint8_t* entries = body.Resolve(r, ReadLe32(r + kArrayAt + 4 * list), 4 * std::uint64_t{n});
  if (!entries) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t* o = body.Resolve(r, ReadLe32(entries + 4 * i), bytes);
    if (!o) return false;
    WriteLe32(entries + 4 * i, GameAddress(o));
  }
  WriteLe32(r + kArrayAt + 4 * list, GameAddress(entries));
  return true;
}

// Sets the bound flag last, so a record refused here stays unbound and Count keeps giving 0 for
// its lists, even those whose entries were already rewritten.
bool Relocate(Record* record, const EffectBodyRange& body) {
  auto* r = reinterpret_cast<std::uint8_t*>(record);
  if (body.Rest(r) < kCarrierRecordBytes) return false;
  const std::uint8_t* templ = body.Resolve(r, record->templ, 4);
  if (!templ) return false;
  const std::uint32_t size = ReadLe32(templ);
  // The template's first word is the size of one particle, which must have room for 12 bytes per
  // emitter after the first 320: two emitters need at least 344. Limiting the count to 65535 keeps
  // that sum at 786740 or less, so it cannot wrap.
  const std::uint32_t emitters = ReadLe32(r + kCountAt);
  if (emitters > 0xFFFF || size < kCarrierParticleBytes + 12 * emitters || size > body.Rest(templ))
    return false;
  if (std::uint64_t{record->countA} * record->countB * size > 0xFFFFFFFFull) return false;
  for (int slot = 0; slot < kParticleSlotCount; ++slot) {
    // A slot of -1 is an attribute the particle does not have. Any other must fit whole: a
    // four-byte attribute may start at 316 in a particle of 320 bytes, but not at 317. The sign is
    // tested before the cast, which would turn a negative offset into a huge one.
    const std::int32_t o = record->slots[slot];
    if (o == -1) continue;
    if (o < 0 || static_cast<std::uint64_t>(o) + ParticleSlotWidth(slot) > size) return false;
  }
  std::uint8_t* program = nullptr;
  // The layout passes on the slots and particle size checked above, so this has to come after
  // them.
  if (record->program) {
    ParticleLayout layout;
    layout.system = record;
    layout.slots = record->slots;
    layout.templ = templ;
    layout.size = size;
    layout.kind = 3;
    program = body.Resolve(r, record->program, 4);
    if (!program || !CheckParticleProgram(program, body.Rest(program), layout)) return false;
  }
  std::uint8_t* motion = nullptr;
  if (ReadLe32(r + kMotionAt) && !(motion = body.Resolve(r, ReadLe32(r + kMotionAt), 16)))
    return false;
  const std::uint32_t curveCount = ReadLe32(r + kCurveCountAt);
  std::uint8_t* curves = nullptr;
  if (curveCount) {
    curves = body.Resolve(r, ReadLe32(r + kCurvesAt), 4 * std::uint64_t{curveCount});
    if (!curves) return false;
    for (std::uint32_t i = 0; i < curveCount; ++i) {
      std::uint8_t* curve = body.Resolve(r, ReadLe32(curves + 4 * i), 16);
      if (!curve) return false;
      StartCurveByKind(reinterpret_cast<std::uint32_t*>(curve));
      std::uint64_t d = 0, s = 0;
      // UpdateParticle runs a curve with the particle as both source and target, so both extents
      // have to stay within one particle.
      if (ReadLe32(curve + 12) == 0 || !EffectCurveExtents(curve, &d, &s) || d > size || s > size)
        return false;
      WriteLe32(curves + 4 * i, GameAddress(curve));
    }
  }
  std::uint8_t* region = nullptr;
  if (ReadLe32(r + kRegionAt)) {
    region = body.Resolve(r, ReadLe32(r + kRegionAt), sizeof(EffectRegionTest) + 8);
    if (!region || !BindShape(RegionTestShape(reinterpret_cast<EffectRegionTest*>(region))))
      return false;
  }
  // Each list has its own least object size. An attached system must reach past its enabled word,
  // because UpdateEffectCarrier reads that word directly.
  if (!RelocateList(r, kEmitters, sizeof(EffectEmitterRecord), body) ||
      !RelocateList(r, kSpawners, 8, body) ||
      !RelocateList(r, kSystems, kEffectSystemEnabledOffset + 4, body) ||
      !RelocateList(r, kFields, kFieldParametersAt, body))
    return false;
  // A carrier does not carry itself.
  const std::uint32_t systems = ReadLe32(r + kCountAt + 4 * kSystems);
  const auto* attached = Pointer<const std::uint32_t>(ReadLe32(r + kArrayAt + 4 * kSystems),
                                                      4 * std::uint64_t{systems});
  for (std::uint32_t i = 0; attached && i < systems; ++i)
    if (attached[i] == GameAddress(record)) return false;
  // The offsets in the record itself are replaced only now, because the checks above still resolve
  // them. TryGameAddress is used for the parts that may be missing, GameAddress for those known to
  // be there.
  record->templ = GameAddress(templ);
  record->body = GameAddress(body.base);
  record->program = TryGameAddress(program);
  WriteLe32(r + kMotionAt, TryGameAddress(motion));
  WriteLe32(r + kCurvesAt, curveCount ? GameAddress(curves) : 0);
  WriteLe32(r + kRegionAt, TryGameAddress(region));
  record->bound = 1;
  return true;
}

EffectFrame* FrameOf(std::uint8_t* p) { return reinterpret_cast<EffectFrame*>(p + kCarrierFrameAt); }

// The particle's own rate and accumulator of per-particle emitter i.
std::uint32_t RateAt(std::uint32_t i) { return kCarrierRatesAt + 12 * i; }
// For emitter 2 the rate is at 320 + 24 = 344 and the accumulator at 348.
std::uint32_t AccumulatorAt(std::uint32_t i) { return kCarrierRatesAt + 12 * i + 4; }

// Every attached system drops the particles whose carrier died: their frames are marked
// detached for the pass, then armed again.
void DropOrphans(void* system) {
  // A killed particle is already on the free list, so walking that list reaches its frame; slots
  // that were free before are marked along with it. Frames of live particles are left bound, which
  // is what spares their followers.
  auto* r = static_cast<Record*>(system);
  for (std::uint8_t* p = NextFreeEffectParticle(system, nullptr); p;
       p = NextFreeEffectParticle(system, p))
    FrameOf(p)->bound = 0;
  for (std::uint32_t i = 0; i < Count(r, kSystems); ++i)
    if (void* s = Entry(r, kSystems, i)) DropDetachedEffectParticles(s);
  for (std::uint8_t* p = NextFreeEffectParticle(system, nullptr); p;
       p = NextFreeEffectParticle(system, p))
    FrameOf(p)->bound = 1;
}

// The kill tests come before the age grows, so a particle is killed one update after it passes its
// lifetime. With a lifetime of 0.05 and steps of 0.1, the first update tests age 0 and stores 0.1,
// and the second kills. A kill returns at once, since the particle is then on the free list.
void UpdateParticle(Record* r, std::uint8_t* p, float dt, std::uint32_t size) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(r);
  const std::uint32_t flags = ReadLe32(bytes + kFlagsAt);
  const std::uint16_t particleFlags = ReadLe16(p + kParticleFlagsAt);
  if (particleFlags & kParticleFlagAges) {
    const float age = ReadLeF32(p + kCarrierAgeAt);
    // The factor forgives rounding in the summed age: at a lifetime of 100, an age of 99.99995
    // already counts as reached.
    if ((flags & kParticleKillAtLifetime) && ReadLeF32(p + kCarrierLifetimeAt) <= age * 1.000001f) {
      KillEffectParticle(r, p);
      return;
    }
    // Curves run before the transparency test, so a particle that a curve fades out is killed in
    // this same update.
    const std::uint32_t n = ReadLe32(bytes + kCurveCountAt);
    if (const auto* curves =
            Pointer<const std::uint32_t>(ReadLe32(bytes + kCurvesAt), 4 * std::uint64_t{n}))
      for (std::uint32_t i = 0; i < n; ++i)
        if (void* c = Pointer<void>(curves[i], 16)) RunEffectCurveOn(c, p, p, size, dt);
    const std::int32_t alphaAt = r->slots[35];
    // A particle without slot 35 is not killed for transparency. The limit is 1/128 and is itself
    // still kept.
    if ((flags & kParticleKillTransparent) && alphaAt >= 0 && ReadLeF32(p + alphaAt) < 0.0078125f) {
      KillEffectParticle(r, p);
      return;
    }
  } else {
    // A particle that does not age still goes through the motion, frame and region steps below,
    // but with no time passing, and its age stays as it is.
    dt = 0.0f;
  }
  if (void* motion = Pointer<void>(ReadLe32(bytes + kMotionAt), 16))
    RunEffectParticleOperator(motion, r, p, dt);
  EffectFrame* frame = FrameOf(p);
  if (frame->row != kEffectFrameNoRow) UpdateEffectFrame(frame, dt);
  if (auto* region =
          Pointer<EffectRegionTest>(ReadLe32(bytes + kRegionAt), sizeof(EffectRegionTest)))
    RunEffectRegionTest(region, r, p, size);
  WriteLeF32(p + kCarrierAgeAt, ReadLeF32(p + kCarrierAgeAt) + dt);
}

}  // namespace

// Can be called again on a bound record: relocation is then skipped and the binding steps are
// repeated.
int BindEffectCarrier(void* system, EffectBodyNode* node) {
  auto* r = static_cast<Record*>(system);
  const EffectBodyRange body = GetEffectBodyRange(node);
  if (!body.begin || reinterpret_cast<std::uint8_t*>(r) < body.begin) return 0;
  EffectBlobScope scope(body.begin, static_cast<std::size_t>(body.end - body.begin));
  r->row = 3;
  if (!r->bound && !Relocate(r, body)) return 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(r);
  if (body.Rest(r) < kCarrierRecordBytes) return 0;
  // A record that was bound before skips Relocate, so its list addresses are checked against the
  // body here on every call.
  for (int list = 0; list < 4; ++list)
    if (!body.HoldsList(ReadLe32(bytes + kArrayAt + 4 * list),
                        ReadLe32(bytes + kCountAt + 4 * list), 0))
      return 0;
  if (!body.HoldsList(ReadLe32(bytes + kCurvesAt), ReadLe32(bytes + kCurveCountAt), 0)) return 0;
  // The template's frame follows nothing until a spawn places it.
  if (auto* templ = Pointer<std::uint8_t>(r->templ, kCarrierParticleBytes))
    BindEffectFrameSource(FrameOf(templ), nullptr);
  if (void* motion = Pointer<void>(ReadLe32(bytes + kMotionAt), 16))
    if (!BindEffectParticleOperator(motion, r)) return 0;
  if (auto* region =
          Pointer<EffectRegionTest>(ReadLe32(bytes + kRegionAt), sizeof(EffectRegionTest)))
    BindEffectRegionTest(region, GetEffectBodyFrames(node));
  // Relocate has started the curves of a record bound for the first time; one that was bound
  // before gets them started here.
  const std::uint32_t n = ReadLe32(bytes + kCurveCountAt);
  if (auto* curves = Pointer<std::uint32_t>(ReadLe32(bytes + kCurvesAt), 4 * std::uint64_t{n}))
    for (std::uint32_t i = 0; i < n; ++i)
      if (auto* c = Pointer<std::uint32_t>(curves[i], 16)) StartCurveByKind(c);
  // One refusal clears the result, but the remaining objects are still bound. Only a missing or
  // nested system ends the binding early.
  int ok = 1;
  // A per-particle emitter is run on the carrier's particles only: its own rate, clock and
  // frame are never used, its shape and spawners are.
  for (std::uint32_t i = 0; i < Count(r, kEmitters); ++i)
    if (void* e = EmitterEntry(r, i)) ok &= BindEffectEmitter(e, node);
  for (std::uint32_t i = 0; i < Count(r, kSpawners); ++i)
    if (void* s = Entry(r, kSpawners, i)) ok &= BindEffectSpawner(s, node);
  for (std::uint32_t i = 0; i < Count(r, kSystems); ++i) {
    void* s = Entry(r, kSystems, i);
    // Carriers do not nest: an attached carrier would carry on without end.
    if (!s || static_cast<Record*>(s)->kind == 3) return 0;
    ok &= BindEffectParticleSystem(s, node);
  }
  for (std::uint32_t i = 0; i < Count(r, kFields); ++i)
    if (void* f = Entry(r, kFields, i)) ok &= BindEffectForceField(f, node);
  ResetEffectParticleLists(r);
  return ok;
}

// The first failure returns 0 and leaves the systems before it allocated. An unbound carrier has
// no list to walk and returns 1.
int AllocateEffectCarrierSystems(void* system, Pool* pool, Pool* renderContext) {
  for (std::uint32_t i = 0; i < Count(system, kSystems); ++i)
    if (void* s = Entry(system, kSystems, i))
      if (!AllocateEffectParticles(s, pool, renderContext)) return 0;
  return 1;
}

// A record may be bound although its binding returned 0, because Relocate sets the flag before the
// attached kinds are tested. The kind is therefore tested again, or freeing could go from carrier
// to carrier.
void FreeEffectCarrierSystems(void* system, Pool* pool) {
  // Carriers do not nest (their binding refuses it).
  for (std::uint32_t i = 0; i < Count(system, kSystems); ++i)
    if (void* s = Entry(system, kSystems, i); s && static_cast<Record*>(s)->kind != 3)
      FreeEffectParticles(s, pool);
}

void UpdateEffectCarrier(void* system, EffectBodyNode* node, float dt) {
  auto* r = static_cast<Record*>(system);
  if (!r->bound || !EffectParticleArray(r)) return;
  if (!node) node = NodeOf(r);
  auto* bytes = reinterpret_cast<std::uint8_t*>(r);
  // The region is refreshed once, before the walk in which each particle is tested against it.
  if (auto* region =
          Pointer<EffectRegionTest>(ReadLe32(bytes + kRegionAt), sizeof(EffectRegionTest)))
    RefreshEffectRegionTest(region, GetEffectBodyFrames(node), dt);
  // A kill puts the particle on the free list and changes its head, so comparing the head after
  // the walk tells whether any died, and DropOrphans is skipped when none did.
  const std::uint32_t freeHead = r->freeHead;
  const std::uint32_t size = EffectParticleBytes(r);
  // The guard ends the walk after as many steps as the pool has particles, even if the list's
  // links form a loop.
  std::uint32_t guard = EffectParticleCapacity(r);
  for (std::uint8_t* p = NextLiveEffectParticle(r, nullptr); p && guard--;) {
    // The next particle is read first, since a kill moves p to the free list and its links no
    // longer lead along the live one.
    std::uint8_t* next = NextLiveEffectParticle(r, p);
    UpdateParticle(r, p, dt, size);
    p = next;
  }
  // This comes before the attached systems' update, so followers of a dead particle are gone
  // before they would be moved by its frame.
  if (r->freeHead != freeHead) DropOrphans(r);
  for (std::uint32_t i = 0; i < Count(r, kFields); ++i)
    if (void* f = Entry(r, kFields, i)) UpdateEffectForceField(f, node, dt);
  for (std::uint32_t i = 0; i < Count(r, kSystems); ++i) {
    // A disabled system is not updated, though its orphans were dropped above.
    auto* s = static_cast<Record*>(Entry(r, kSystems, i));
    if (s && s->enabled) UpdateEffectParticleSystem(s, node, dt);
  }
  // Emitting comes last, so what is spawned into an attached system is not updated until the next
  // call and keeps the age it was spawned with.
  const std::uint32_t emitters = Count(r, kEmitters);
  if (emitters == 0) return;
  // Particles spawned here into the carrier itself go to the head of the list, behind the walk.
  guard = EffectParticleCapacity(r);
  for (std::uint8_t* p = NextLiveEffectParticle(r, nullptr); p && guard--;) {
    std::uint8_t* next = NextLiveEffectParticle(r, p);
    // Emission depends on this flag alone: a particle that does not age still emits, with the full
    // dt.
    if (ReadLe16(p + kParticleFlagsAt) & kParticleFlagActive) {
      for (std::uint32_t i = 0; i < emitters; ++i) {
        EffectEmitterRecord* e = EmitterEntry(r, i);
        if (!e) continue;
        // All particles share the emitter record, so the fraction left over from one update is
        // kept in the particle, where it cannot mix with another's.
        float fraction = ReadLeF32(p + AccumulatorAt(i));
        EmitOnEffectFrame(e, ReadLeF32(p + RateAt(i)), &fraction, FrameOf(p), dt);
        WriteLeF32(p + AccumulatorAt(i), fraction);
      }
    }
    p = next;
  }
}

void ResetEffectCarrierParticle(void* system, std::uint8_t* particle) {
  auto* r = static_cast<Record*>(system);
  if (!r->bound || !particle || EffectParticleBytes(r) < kCarrierParticleBytes) return;
  WriteLeF32(particle + kCarrierAgeAt, 0.0f);
  // The template's size was checked to hold every emitter's three words.
  for (std::uint32_t i = 0; i < Count(r, kEmitters); ++i) {
    const EffectEmitterRecord* e = EmitterEntry(r, i);
    WriteLeF32(particle + RateAt(i), e ? e->restRate : 0.0f);
    WriteLeF32(particle + AccumulatorAt(i), 0.0f);
  }
  // Bound again as the template's was: no source, the identity at rest.
  BindEffectFrameSource(FrameOf(particle), nullptr);
}

void StepEffectCarrierParticle(void* system, std::uint8_t* particle, int operation, int argument) {
  if (!system || !particle) return;
  // For example, operation 0 with argument 5 only restarts the age, 100 with argument 5 restarts
  // the particle whole, and 100 with argument 0 does nothing.
  const bool reset = (operation == 0 && argument == 2) || operation == 16 ||
                     (operation == 100 && argument >= 2 && argument <= 5);
  if (reset) {
    ResetEffectCarrierParticle(system, particle);
  } else if (operation == 0 && EffectParticleBytes(system) >= kCarrierParticleBytes) {
    WriteLeF32(particle + kCarrierAgeAt, 0.0f);
  }
}

// Does for one living particle what DropOrphans does for the free ones. Only this frame is
// unbound, so the followers of other particles stay; it must be bound again before returning, or
// the next drop pass would take its new followers too.
void ReleaseEffectCarrierFollowers(void* system, std::uint8_t* particle) {
  auto* r = static_cast<Record*>(system);
  if (!particle || EffectParticleBytes(r) < kCarrierParticleBytes) return;
  EffectFrame* frame = FrameOf(particle);
  frame->bound = 0;
  for (std::uint32_t i = 0; i < Count(r, kSystems); ++i)
    if (void* s = Entry(r, kSystems, i)) DropDetachedEffectParticles(s);
  frame->bound = 1;
}

// Unlike the update, this hands over disabled systems as well.
void CullEffectCarrier(void* system, EffectDepthQueue* queue, const ViewTransform* view) {
  for (std::uint32_t i = 0; i < Count(system, kSystems); ++i)
    if (void* s = Entry(system, kSystems, i)) CullEffectParticleSystem(s, queue, view);
}

bool CommandEffectCarrier(void* system, std::uint32_t word, const EffectCommandArg& arg) {
  // The word 0x01ff9206 has selector 0x92, which is 146, and object 1, so it goes to the second
  // spawner.
  const std::uint32_t selector = word >> 8 & 0xff;
  int list;
  // Stays null for force fields, whose command call also needs the body node.
  void (*send)(void*, std::uint32_t, const EffectCommandArg&) = nullptr;
  switch (selector) {
    case kEffectSpawnerSelector:
      list = kSpawners;
      send = CommandEffectSpawner;
      break;
    case kEffectSystemSelector:
    case kEffectSystemSelector2:
      list = kSystems;
      send = CommandEffectParticleSystem;
      break;
    case kEffectForceFieldSelector:
      list = kFields;
      break;
    default:
      return false;
  }
  auto* r = static_cast<Record*>(system);
  const std::uint32_t object = word >> 24;
  for (std::uint32_t i = 0; i < Count(r, list); ++i) {
    if (object != kEffectAll && object != i) continue;
    void* o = Entry(r, list, i);
    if (!o) continue;
    if (send) send(o, word, arg);
    else CommandEffectForceField(o, NodeOf(r), word, arg);
  }
  // True means the selector belongs to a carrier's lists, even when no object had the index asked
  // for; false leaves the word to the caller.
  return true;
}

// A carrier with no particles left is still alive while an attached system is, so followers that
// outlive their carrier keep it going.
int IsEffectCarrierAlive(void* system) {
  if (NextLiveEffectParticle(system, nullptr)) return 1;
  for (std::uint32_t i = 0; i < Count(system, kSystems); ++i)
    if (void* s = Entry(system, kSystems, i))
      if (IsEffectParticleSystemAlive(s)) return 1;
  return 0;
}
