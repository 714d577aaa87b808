/*
 * Loads "VSEF" effect blobs into pool-held instances and runs, queues and draws them. The manager
 * checks a whole blob, finds a run of slots and has each instance parse its record; an instance
 * makes one node per body, and the node copies the body, turns its offsets into addresses and
 * binds its objects. Update advances clocks and simulation, Collect fills the depth buckets and
 * Render draws them. Commands travel the same path, steered by the bytes of their word. Parsing
 * reads sizes and counts without checking them again, so CheckEffectBlob has to pass first.
 */
#include "scene/effect_manager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "scene/effect_emitters.h"
#include "scene/effect_expressions.h"
#include "scene/effect_fields.h"
#include "scene/effect_particles.h"

namespace {

// Pool objects: a 16-byte block header naming the pool, then the object.
struct PoolObjectHeader {
  // Kept in front of the object so that DeletePoolObject can find the pool from the object's
  // address alone.
  Pool* pool;
  std::uint8_t unused[16 - sizeof(Pool*)];
};
static_assert(sizeof(PoolObjectHeader) == 16);

// Returns null without constructing anything when the pool has no room. The result must be
// released through DeletePoolObject, since the pool knows the block by its header's address, 16
// bytes before the object.
template <class T>
T* NewPoolObject(Pool* pool) {
  void* block = AllocPool(pool, sizeof(PoolObjectHeader) + sizeof(T));
  if (!block) return nullptr;
  auto* header = static_cast<PoolObjectHeader*>(block);
  header->pool = pool;
  return new (header + 1) T;
}

// The pool is read before the destructor runs. With free false the object is destroyed but its
// block stays allocated.
template <class T>
void DeletePoolObject(T* object, bool free) {
  auto* header = reinterpret_cast<PoolObjectHeader*>(object) - 1;
  Pool* pool = header->pool;
  object->~T();
  if (free && pool) FreePoolBlock(pool, header);
}


// The matrix and four words every instance and node record starts with.
constexpr std::size_t kRecordBaseBytes = 80;
// The record base plus the word with the node count.
constexpr std::size_t kInstanceHeaderBytes = 84;
constexpr std::size_t kBodyHeaderBytes = sizeof(EffectBodyHeader);
// A kind word, the record base and a body that is all header. CheckEffectBlob divides by this to
// bound the nodes a blob can hold.
constexpr std::size_t kSmallestNodeBytes = 4 + kRecordBaseBytes + kBodyHeaderBytes;

struct RecordBase {
  Mat4 local;
  float clock, startDelay, reserved;
  std::uint32_t flags;
};
static_assert(sizeof(RecordBase) == kRecordBaseBytes);

RecordBase ReadRecordBase(const std::uint8_t* record) { return ReadLeField<RecordBase>(record); }

// Truncates to 32 bits first and then narrows, so large values wrap: 300.7 read as a byte gives
// 300 and then 44, and -1.5 as an unsigned 16-bit value gives 65535. INT_MAX becomes 2147483648 as
// a float, so the strict comparison is what keeps the cast defined.
template <class Int>
Int TruncatedToward0(float f) {
  // Out of range (or not a number) reads as 0 rather than undefined.
  if (!(f > static_cast<float>(INT_MIN) && f < static_cast<float>(INT_MAX))) return 0;
  return static_cast<Int>(static_cast<std::int32_t>(f));
}

// With a callback, size and format tell it what to write, and the result stays 0 if it writes
// nothing. Otherwise the payload is taken as an integer for the int format and as a float for
// every other format.
template <class Int>
Int ReadInteger(EffectValue* v, std::uint16_t size, std::uint16_t format) {
  if (v->callback) {
    v->size = size;
    v->format = format;
    Int out{};
    v->callback(v, &out);
    return out;
  }
  if (v->format == kEffectValueInt) return static_cast<Int>(v->payload.i);
  return TruncatedToward0<Int>(v->payload.f);
}

}  // namespace

// ---- Values

std::uint8_t ReadEffectValueByte(EffectValue* v) { return ReadInteger<std::uint8_t>(v, 1, 4); }
// The size passed must equal the width of the type, because the callback writes into a local of
// exactly that type.
std::int16_t ReadEffectValueI16(EffectValue* v) { return ReadInteger<std::int16_t>(v, 2, 5); }
std::uint16_t ReadEffectValueU16(EffectValue* v) { return ReadInteger<std::uint16_t>(v, 2, 6); }
std::int32_t ReadEffectValueI32(EffectValue* v) { return ReadInteger<std::int32_t>(v, 4, 0); }

float ReadEffectValueF32(EffectValue* v) {
  if (v->callback) {
    v->size = 4;
    v->format = kEffectValueFloat;
    float out = 0.0f;
    v->callback(v, &out);
    return out;
  }
  return v->format == kEffectValueInt ? static_cast<float>(v->payload.i) : v->payload.f;
}

const void* ReadEffectValuePointer(EffectValue* v) {
  if (v->callback) {
    v->size = 4;
    v->format = kEffectValuePointer;
    const void* out = nullptr;
    v->callback(v, &out);
    return out;
  }
  return v->payload.p;
}

// Without a callback the payload is taken as a pointer to 16 bytes whatever the format says, so
// the caller must know that the value holds a vector. A null pointer gives four zeros.
Vec4 ReadEffectValueVector(EffectValue* v) {
  Vec4 out{0, 0, 0, 0};
  if (v->callback) {
    v->size = 16;
    v->format = kEffectValueVector;
    v->callback(v, &out);
  } else if (v->payload.p) {
    out = ReadLeField<Vec4>(v->payload.p, 0);
  }
  return out;
}

Mat4 ReadEffectValueMatrix(EffectValue* v) {
  // The fallback is the identity, not zeros, so a value without a matrix still yields a usable
  // transform.
  Mat4 out = MatrixIdentity();
  if (v->callback) {
    v->size = 64;
    v->format = kEffectValueMatrix;
    v->callback(v, &out);
  } else if (v->payload.p) {
    out = ReadLeField<Mat4>(v->payload.p, 0);
  }
  return out;
}

// ---- Depth queue and view matrices

void EffectDepthQueue::Insert(BillboardItem* item, float depth, std::uint8_t flag) {
  if (!item) return;
  item->builderByte = flag;
  InsertIntoDepthBucket(&table, item, depth);
}

// Collect copies the view's viewProjection to this place before it culls, so code called during
// Cull reads the matrix of the current collection.
Mat4 GetEffectSavedCombinedMatrix(const ViewTransform* view) {
  Mat4 m;
  std::memcpy(&m, view->sceneFields, sizeof(m));
  return m;
}
Mat4 GetEffectSortMatrix(const ViewTransform* view) {
  Mat4 m;
  std::memcpy(&m, view->sceneFields + 16, sizeof(m));
  return m;
}
void SetEffectSortMatrix(ViewTransform* view, const Mat4& m) {
  std::memcpy(view->sceneFields + 16, &m, sizeof(m));
}

// ---- The blob check

bool IsAcceptedEffectVersion(const std::uint8_t version[4]) {
  // Compares byte by byte as signed values, the first difference deciding, and returns -1, 0 or 1
  // for the version against the bound.
  auto compare = [&](const char* bound) {
    for (int i = 0; i < 4; ++i) {
      const auto a = static_cast<std::int8_t>(version[i]);
      const auto b = static_cast<std::int8_t>(bound[i]);
      if (a != b) return a < b ? -1 : 1;
    }
    return 0;
  };
  // Both ends are accepted. "0105" passes because its third character is below that of "0110";
  // "0111" fails on the last one.
  return compare("0110") <= 0 && compare("0100") >= 0;
}

namespace {

// The body of S bytes at `body`: its counts and arrays inside it, after its header.
bool CheckBodyHeader(const std::uint8_t* body, std::uint64_t size) {
  // The counts and array offsets read next lie in the header, so a body shorter than that is
  // refused first.
  if (size < kBodyHeaderBytes) return false;
  for (int k = 0; k < 4; ++k) {
    const std::uint64_t count = ReadLe32(body + 8 + 4 * k);
    const std::uint64_t array = ReadLe32(body + 24 + 4 * k);
    // An empty list may carry any array word; RelocateBody replaces it with 0.
    if (count == 0) continue;
    // The sums are 64-bit: a count of 0x40000000 makes 4 GiB here, where 32 bits would wrap to 0
    // and pass.
    if (array < kBodyHeaderBytes || array % 4 != 0 || array + 4 * count > size) return false;
  }
  return true;
}

}  // namespace

bool CheckEffectBlob(const void* blobBytes, std::size_t bytes) {
  const auto* blob = static_cast<const std::uint8_t*>(blobBytes);
  if (!blob || bytes < 16 || std::memcmp(blob, "VSEF", 4) != 0) return false;
  if (!IsAcceptedEffectVersion(blob + 4)) return false;
  const std::uint64_t n = ReadLe32(blob + 12);
  // Covers the whole offset table before it is read, and also bounds the size of the vector made
  // from it.
  if (16 + 4 * n > bytes) return false;
  // Entries may share an instance record: each record is walked once. Records apart from
  // each other hold their nodes apart, so the nodes of all of them fit the blob; bounding
  // their sum keeps the check (and the load) linear in the blob's size.
  std::vector<std::uint32_t> records(n);
  // Sorting brings equal offsets together so that unique can drop the repeats.
  for (std::uint64_t i = 0; i < n; ++i) records[i] = ReadLe32(blob + 16 + 4 * i);
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  const std::uint64_t nodeBudget = bytes / kSmallestNodeBytes;
  std::uint64_t nodes = 0;
  for (const std::uint64_t record : records) {
    // Kept in 64 bits so that adding sizes from the file to an offset near 4 GiB cannot wrap below
    // the limit.
    std::uint64_t at = record;
    if (at + kInstanceHeaderBytes > bytes) return false;
    const std::uint64_t m = ReadLe32(blob + at + 80);
    at += kInstanceHeaderBytes;
    // The node count itself is not compared with the blob's size; the tests inside the loop end it
    // at the first node that does not fit.
    for (std::uint64_t j = 0; j < m; ++j) {
      if (at + 4 > bytes) return false;
      // The instance keeps the nodes before one of another kind and reads no further.
      if (ReadLe32(blob + at) != kEffectBodyNode) break;
      // Without this sum, many records that overlap at slightly different offsets could each walk
      // the same nodes.
      if (++nodes > nodeBudget) return false;
      // Reaches to the end of the body's size word, which is read next.
      if (at + 4 + kRecordBaseBytes + 4 > bytes) return false;
      const std::uint64_t body = at + 4 + kRecordBaseBytes;
      const std::uint64_t size = ReadLe32(blob + body);
      // The body must lie in the blob before its header is looked at. The header check also
      // refuses a size below the header's, so the walk moves forward with each node.
      if (body + size > bytes || !CheckBodyHeader(blob + body, size)) return false;
      at = body + size;
    }
  }
  return true;
}

// ---- Nodes

const std::uint8_t* EffectNode::Parse(const std::uint8_t* record, Pool* p, Pool* context) {
  pool = p;
  renderContext = context;
  const RecordBase b = ReadRecordBase(record);
  local = b.local;
  clock = b.clock;
  startDelay = b.startDelay;
  reserved = b.reserved;
  flags = b.flags;
  // Points just behind the base record, where the derived class goes on reading.
  return record + kRecordBaseBytes;
}

// Puts the node back before its start delay, which then has to run out again. The enabled bit is
// left as it was.
void EffectNode::Reset() {
  flags &= ~kEffectStarted;
  clock = 0.0f;
}

void EffectNode::Command(std::uint32_t word, EffectCommandArg arg) {
  const std::uint32_t operation = word & 0xff;
  switch (operation) {
    case 0:
      // The argument serves as a switch here: a non-null pointer enables and null disables, and
      // nothing is read through it.
      if (arg.pointer)
        flags |= kEffectEnabled;
      else
        flags &= ~kEffectEnabled;
      return;
    case 1:
      Reset();
      return;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      Custom(static_cast<int>(operation), arg);
      return;
    default:
      return;
  }
}

// Bit 0 of flags also returns the block to its pool. The header is found from the node pointer, so
// EffectNode must stay the base at the very start of the node classes.
void DestroyEffectNode(EffectNode* node, int flags) {
  if (node) DeletePoolObject(node, (flags & 1) != 0);
}

std::uint8_t* EffectBodyRange::Resolve(const void* holder, std::uint32_t offset,
                                       std::uint64_t bytes) const {
  const std::int64_t at = EffectBlobRange{begin, end}.OffsetOf(holder, offset, bytes);
  return at < 0 ? nullptr : begin + at;
}

bool EffectBodyRange::Holds(const void* p, std::uint64_t bytes) const {
  return FieldInside(begin, end, p, bytes);
}

// Turns a stored game address into a pointer only if it is 4-byte aligned, maps to memory for all
// of its bytes and lies inside this body. The last test matters on its own: an address can be
// mapped and still belong to something else.
std::uint8_t* EffectBodyRange::HeldAt(std::uint32_t address, std::uint64_t bytes) const {
  if (address % 4 != 0) return nullptr;
  auto* p = static_cast<std::uint8_t*>(GameAddressToPointer(address, bytes));
  return p && Holds(p, bytes) ? p : nullptr;
}

// Checks the array of addresses and then that each entry holds a record of the given size. A size
// of 0 checks the array alone, and an empty list passes whatever its address.
bool EffectBodyRange::HoldsList(std::uint32_t list, std::uint32_t count,
                                std::uint64_t bytes) const {
  if (count == 0) return true;
  const std::uint8_t* entries = HeldAt(list, 4 * std::uint64_t{count});
  if (!entries) return false;
  for (std::uint32_t i = 0; bytes && i < count; ++i)
    if (!HeldAt(ReadLe32(entries + 4 * i), bytes)) return false;
  return true;
}

// The pointer must lie in the range; one past the end would turn the negative difference into a
// huge count.
std::uint64_t EffectBodyRange::Rest(const void* p) const {
  return static_cast<std::uint64_t>(end - static_cast<const std::uint8_t*>(p));
}

EffectBodyRange GetEffectBodyRange(const EffectBodyNode* node) {
  EffectBodyRange b;
  if (!node || !node->body) return b;
  b.base = node->body;
  // Starting behind the header keeps the size, the owner and the lists out of reach of records
  // checked against this range.
  b.begin = node->body + kBodyHeaderBytes;
  b.end = node->body + reinterpret_cast<const EffectBodyHeader*>(node->body)->size;
  return b;
}

// Relies on the owner word that Parse writes into the node's copy of the body, so it holds for
// such copies while their node lives.
EffectBodyNode* GetEffectBodyOwner(std::uint32_t body) {
  const auto* h =
      static_cast<const EffectBodyHeader*>(GameAddressToPointer(body, sizeof(EffectBodyHeader)));
  return h ? static_cast<EffectBodyNode*>(GameAddressToPointer(h->owner, sizeof(EffectBodyNode)))
           : nullptr;
}

EffectFrameList GetEffectBodyFrames(const EffectBodyNode* node) {
  return node && node->owner ? node->owner->FrameList() : nullptr;
}

EffectBodyNode::~EffectBodyNode() {
  if (!body) return;
  // Before its objects were checked apart a body's words may name anything: it holds no
  // particles then, and nothing of it is walked.
  for (std::uint32_t i = 0; allocated_ && i < Count(kEffectSystems); ++i) {
    // Systems lie inside the body and their particles in other memory, so device and particles are
    // let go while the body still exists; the list copy and then the body follow.
    if (void* s = Object(kEffectSystems, i)) {
      ReleaseEffectParticleDevice(s);
      FreeEffectParticles(s, pool);
    }
  }
  if (pool && objects_) FreePoolBlock(pool, objects_);
  objects_ = nullptr;
  if (pool) FreePoolBlock(pool, body);
  body = nullptr;
}

// Reads as 0 until KeepLists has made its copy, so loops over a node whose parse stopped early do
// nothing.
std::uint32_t EffectBodyNode::Count(EffectBodyList list) const {
  return body && objects_ ? counts_[list] : 0;
}

void* EffectBodyNode::Object(EffectBodyList list, std::uint32_t i) const {
  if (i >= Count(list)) return nullptr;
  // Gives null for an entry that RelocateBody set to 0, which is why callers test the result even
  // for an index below Count.
  return GameAddressToPointer(objects_[firsts_[list] + i], kEffectBodyObjectMinBytes[list]);
}

namespace {

// Offsets to addresses, once: an entry becomes an address only when the least record of its
// list fits inside the body; others become none.
void RelocateBody(std::uint8_t* body) {
  auto* h = reinterpret_cast<EffectBodyHeader*>(body);
  // A second pass would take the addresses for offsets and wipe or misplace them. Parse clears the
  // word first, so a value from the file cannot skip the work.
  if (h->bound) return;
  const std::uint64_t size = h->size;
  for (int k = 0; k < 4; ++k) {
    if (h->counts[k] == 0) {
      h->arrays[k] = 0;
      continue;
    }
    auto* array = reinterpret_cast<std::uint32_t*>(body + h->arrays[k]);
    for (std::uint32_t i = 0; i < h->counts[k]; ++i) {
      // Widened so that the offset plus the record size cannot wrap.
      const std::uint64_t e = array[i];
      // Records lie after the header: none may rewrite it.
      const bool fits =
          e >= kBodyHeaderBytes && e % 4 == 0 && e + kEffectBodyObjectMinBytes[k] <= size;
      array[i] = fits ? TryGameAddress(body + e) : 0;
    }
    h->arrays[k] = TryGameAddress(array);
  }
  h->bound = 1;
}

}  // namespace

// Copies the four address lists into one block of their own. Count and Object read this copy, so
// writes into the body after this point cannot change which objects the node finds. A body without
// objects needs no block and succeeds; false means the pool was full.
bool EffectBodyNode::KeepLists() {
  const auto* h = reinterpret_cast<const EffectBodyHeader*>(body);
  std::uint64_t total = 0;
  for (int k = 0; k < 4; ++k) total += h->arrays[k] ? h->counts[k] : 0;
  if (total == 0) return true;
  objects_ = static_cast<std::uint32_t*>(AllocPool(pool, 4 * total));
  if (!objects_) return false;
  std::uint32_t at = 0;
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t n = h->arrays[k] ? h->counts[k] : 0;
    const auto* array =
        static_cast<const std::uint32_t*>(GameAddressToPointer(h->arrays[k], 4 * std::uint64_t{n}));
    // Lists are laid end to end. Counts of 2, 1, 0 and 3 give first positions 0, 2, 3 and 3, so
    // object 1 of the last list is word 4.
    firsts_[k] = at;
    counts_[k] = array ? n : 0;
    if (array) std::memcpy(objects_ + at, array, 4 * std::size_t{n});
    at += n;
  }
  return true;
}

const std::uint8_t* EffectBodyNode::Parse(const std::uint8_t* record, Pool* p, Pool* context) {
  const std::uint8_t* at = EffectNode::Parse(record, p, context);
  const std::uint32_t size = ReadLe32(at);
  // The node works on its own copy, so the blob is not written to and several instances can share
  // a record. From here a null return leaves the clean-up to the caller, whose DestroyEffectNode
  // frees what was made.
  body = static_cast<std::uint8_t*>(AllocPool(pool, size));
  if (!body) return nullptr;
  std::memcpy(body, at, size);
  auto* h = reinterpret_cast<EffectBodyHeader*>(body);
  // Run-time words start empty whatever the file holds.
  h->bound = 0;
  // Lets GetEffectBodyOwner get from a body address back to this node.
  h->owner = TryGameAddress(this);
  {
    // The objects' own bindings check their records against the body.
    EffectBlobScope scope(body + kBodyHeaderBytes, size - kBodyHeaderBytes);
    RelocateBody(body);
    if (!KeepLists()) return nullptr;
    // Emitters, spawners and systems all drop their run-time words before the first binding, so
    // that no binding comes upon another object's leftovers from the file.
    for (std::uint32_t i = 0; i < Count(kEffectEmitters); ++i)
      if (void* o = Object(kEffectEmitters, i)) ForgetEffectEmitterBinding(o);
    for (std::uint32_t i = 0; i < Count(kEffectSpawners); ++i)
      if (void* o = Object(kEffectSpawners, i)) ForgetEffectSpawnerBinding(o);
    for (std::uint32_t i = 0; i < Count(kEffectSystems); ++i)
      if (void* o = Object(kEffectSystems, i)) ForgetEffectParticleSystemBinding(o);
    // An object whose record does not hold together fails the node. Fields go first: they
    // write into their records as they bind, and the others' bindings check their own records
    // after any such write (fields check theirs again whenever they run).
    bool bound = true;
    // The bind call stands before && bound on purpose: the other way round, one failure would skip
    // the binding of the objects after it.
    for (std::uint32_t i = 0; i < Count(kEffectForceFields); ++i)
      if (void* o = Object(kEffectForceFields, i)) bound = BindEffectForceField(o, this) && bound;
    for (std::uint32_t i = 0; i < Count(kEffectEmitters); ++i)
      if (void* o = Object(kEffectEmitters, i)) bound = BindEffectEmitter(o, this) && bound;
    for (std::uint32_t i = 0; i < Count(kEffectSpawners); ++i)
      if (void* o = Object(kEffectSpawners, i)) bound = BindEffectSpawner(o, this) && bound;
    for (std::uint32_t i = 0; i < Count(kEffectSystems); ++i)
      if (void* o = Object(kEffectSystems, i)) bound = BindEffectParticleSystem(o, this) && bound;
    // The check that objects lie apart runs once all of them are bound, and before any system gets
    // particles.
    if (!bound || !EffectBodyObjectsApart(this)) return nullptr;
    // Set before the loop, so that if a later system cannot allocate, the destructor still frees
    // the particles of the earlier ones.
    allocated_ = true;
    for (std::uint32_t i = 0; i < Count(kEffectSystems); ++i) {
      if (void* o = Object(kEffectSystems, i))
        if (!AllocateEffectParticles(o, pool, renderContext)) return nullptr;
    }
  }
  // The next node's kind word follows directly after this body.
  return at + size;
}

void EffectBodyNode::Update(float dt) {
  // The order matters: emitter frames are brought up to date first, then the force fields, then
  // the systems. Emitters emit last, when this call's pass over the systems is already over.
  for (std::uint32_t i = 0; i < Count(kEffectEmitters); ++i)
    if (void* o = Object(kEffectEmitters, i)) RefreshEffectEmitterFrame(o, this, dt);
  for (std::uint32_t i = 0; i < Count(kEffectForceFields); ++i)
    if (void* o = Object(kEffectForceFields, i)) UpdateEffectForceField(o, this, dt);
  for (std::uint32_t i = 0; i < Count(kEffectSystems); ++i) {
    auto* o = static_cast<std::uint8_t*>(Object(kEffectSystems, i));
    // A disabled system skips its simulation only; Cull makes no such test here.
    if (o && ReadLe32(o + kEffectSystemEnabledOffset) != 0) UpdateEffectParticleSystem(o, this, dt);
  }
  for (std::uint32_t i = 0; i < Count(kEffectEmitters); ++i)
    if (void* o = Object(kEffectEmitters, i)) EmitEffectEmitter(o, this, dt);
}

void EffectBodyNode::Cull(EffectDepthQueue* queue, const ViewTransform* view) {
  for (std::uint32_t i = 0; i < Count(kEffectSystems); ++i)
    if (void* o = Object(kEffectSystems, i)) CullEffectParticleSystem(o, queue, view);
}

void EffectBodyNode::Command(std::uint32_t word, EffectCommandArg arg) {
  // The word's bytes from the lowest are operation, selector, node and object. 0x02010300 means
  // operation 0, selector 3, node 1, object 2; the node byte was used up by the instance.
  const std::uint32_t selector = word >> 8 & 0xff;
  if (selector == kEffectNodeSelector) {
    EffectNode::Command(word, arg);
    return;
  }
  EffectBodyList list;
  void (*send)(void*, std::uint32_t, const EffectCommandArg&);
  switch (selector) {
    case kEffectEmitterSelector:
      list = kEffectEmitters;
      send = CommandEffectEmitter;
      break;
    case kEffectSpawnerSelector:
      list = kEffectSpawners;
      send = CommandEffectSpawner;
      break;
    case kEffectSystemSelector:
    case kEffectSystemSelector2:
      list = kEffectSystems;
      send = CommandEffectParticleSystem;
      break;
    case kEffectForceFieldSelector: {
      // Fields reach their body's frame list through the node.
      const std::uint32_t object = word >> 24;
      // Sent here and not through the shared path below, because this call takes the node as an
      // extra argument.
      for (std::uint32_t i = 0; i < Count(kEffectForceFields); ++i)
        if (object == kEffectAll || object == i)
          if (void* o = Object(kEffectForceFields, i)) CommandEffectForceField(o, this, word, arg);
      return;
    }
    default:
      return;
  }
  const std::uint32_t object = word >> 24;
  // An object number past the end of its list gets null from Object, so such a command is dropped.
  if (object == kEffectAll) {
    for (std::uint32_t i = 0; i < Count(list); ++i)
      if (void* o = Object(list, i)) send(o, word, arg);
  } else if (void* o = Object(list, object)) {
    send(o, word, arg);
  }
}

void EffectBodyNode::Custom(int operation, EffectCommandArg arg) {
  if (operation == 4) {
    const float x = arg.number;
    // Written as a negated comparison so that a NaN is refused along with 0 and negative numbers.
    // Fractions are cut off, so 2.9 triggers with 2.
    if (!(x > 0.0f)) return;
    const std::int32_t count =
        x < static_cast<float>(INT_MAX) ? static_cast<std::int32_t>(x) : INT_MAX;
    for (std::uint32_t i = 0; i < Count(kEffectEmitters); ++i)
      if (void* o = Object(kEffectEmitters, i)) TriggerEffectEmitter(o, count);
  } else if (operation == 5) {
    for (std::uint32_t i = 0; i < Count(kEffectSpawners); ++i)
      if (void* o = Object(kEffectSpawners, i)) BurstEffectSpawner(o, arg.Value());
  }
}

// A system or an emitter that reports itself alive is enough to keep the node; spawners and force
// fields are not asked.
int EffectBodyNode::IsAlive() {
  for (std::uint32_t i = 0; i < Count(kEffectSystems); ++i)
    if (void* o = Object(kEffectSystems, i); o && IsEffectParticleSystemAlive(o)) return 1;
  for (std::uint32_t i = 0; i < Count(kEffectEmitters); ++i)
    if (void* o = Object(kEffectEmitters, i); o && IsEffectEmitterAlive(o)) return 1;
  return 0;
}

void EffectBodyNode::PrepareDevice() {
  for (std::uint32_t i = 0; i < Count(kEffectSystems); ++i)
    if (void* o = Object(kEffectSystems, i)) PrepareEffectParticleDevice(o);
}

void EffectBodyNode::ReleaseDevice() {
  for (std::uint32_t i = 0; i < Count(kEffectSystems); ++i)
    if (void* o = Object(kEffectSystems, i)) ReleaseEffectParticleDevice(o);
}

// ---- Instances

EffectInstance::EffectInstance() { frameList[0] = this; }

void EffectInstance::AttachCameraFrame(const ViewTransform* view) {
  cameraFrame.SetView(view);
  // Until this is set, a frame that names the camera has no source. The entry points into the
  // instance itself, as entry 0 does, so an instance must stay at its address.
  frameList[1] = &cameraFrame;
}

EffectInstance::~EffectInstance() = default;

void EffectInstance::MatrixByIndex(std::int32_t index, Mat4* out) {
  if (!attachment) {
    *out = local;
    return;
  }
  // The local matrix is placed in the space of the attachment's bone, counted from boneIndex.
  // Without an attachment the index has no effect.
  attachment->Multiply(out, local, boneIndex + index);
}

// Drops the index it is given and asks for 0, and so InverseMatrix, Transform and Multiply give
// the same matrix for any index; MatrixByIndex is the one that honours it.
void EffectInstance::Matrix(Mat4* out, std::int32_t) { MatrixByIndex(0, out); }

void EffectInstance::InverseMatrix(Mat4* out, std::int32_t index) {
  Mat4 world;
  Matrix(&world, index);
  // A matrix without an inverse, such as one scaled to 0, gives the identity, so the caller gets
  // defined values.
  if (!InvertMatrixGaussJordan(out, world)) *out = MatrixIdentity();
}

void EffectInstance::Transform(Vec4* out, const Vec4& in, std::int32_t index) {
  Mat4 world;
  Matrix(&world, index);
  *out = Vec4Transform(in, world);
}

// The given matrix is applied first and the instance's world matrix after it.
void EffectInstance::Multiply(Mat4* out, const Mat4& m, std::int32_t index) {
  Mat4 world;
  Matrix(&world, index);
  *out = MatrixMultiply(m, world);
}

const std::uint8_t* EffectInstance::Parse(const std::uint8_t* record, Pool* p, Pool* context) {
  pool = p;
  const RecordBase b = ReadRecordBase(record);
  local = b.local;
  clock = b.clock;
  startDelay = b.startDelay;
  reserved = b.reserved;
  flags = b.flags;
  const std::uint32_t m = ReadLe32(record + kRecordBaseBytes);
  // Grows only when a node is complete, so after a failure the instance holds finished nodes and
  // can be run or destroyed as it is.
  nodeCount = 0;
  // Asks for at least one entry, so a record without nodes does not request 0 bytes.
  nodes = static_cast<EffectNode**>(AllocPool(pool, sizeof(EffectNode*) * (m ? m : 1)));
  if (!nodes) return nullptr;
  const std::uint8_t* at = record + kInstanceHeaderBytes;
  for (std::uint32_t i = 0; i < m; ++i) {
    if (ReadLe32(at) != kEffectBodyNode) return nullptr;
    EffectBodyNode* node = NewPoolObject<EffectBodyNode>(pool);
    if (!node) return nullptr;
    // Set before the node parses, because binding fetches the frame list through its owner.
    node->owner = this;
    const std::uint8_t* next = node->Parse(at + 4, pool, context);
    if (!next) {
      // This node is not in the array yet, so nothing else would free it.
      DestroyEffectNode(node, 1);
      return nullptr;
    }
    nodes[nodeCount++] = node;
    at = next;
  }
  return at;
}

// A disabled instance does not advance its clock. The start delay is met at the first update whose
// clock reaches it: with a delay of 1.0 and steps of 0.4 that is the third, at 1.2, and the nodes
// get its full 0.4.
void EffectInstance::Update(float dt) {
  if (!(flags & kEffectEnabled)) return;
  clock += dt;
  if (clock >= startDelay) flags |= kEffectStarted;
  if (!(flags & kEffectStarted)) return;
  for (std::uint32_t i = 0; i < nodeCount; ++i) {
    EffectNode* n = nodes[i];
    if (!(n->flags & kEffectEnabled)) continue;
    // Node clocks begin when the instance starts, so the delays add up. In the same example a node
    // delay of 0.5 is met one update later, at a node clock of 0.8.
    n->clock += dt;
    if (n->clock >= n->startDelay) n->flags |= kEffectStarted;
    if (n->flags & kEffectStarted) n->Update(dt);
  }
}

void EffectInstance::Cull(EffectDepthQueue* queue, const ViewTransform* view) {
  // Looks at started and not at enabled: disabling an effect freezes it but leaves it drawn, while
  // Reset takes it off the screen until it starts again.
  if (!(flags & kEffectStarted)) return;
  for (std::uint32_t i = 0; i < nodeCount; ++i)
    if (nodes[i]->flags & kEffectStarted) nodes[i]->Cull(queue, view);
}

void EffectInstance::Reset() {
  flags &= ~kEffectStarted;
  clock = 0.0f;
  for (std::uint32_t i = 0; i < nodeCount; ++i) nodes[i]->Reset();
}

void EffectInstance::Command(std::uint32_t word, EffectCommandArg arg) {
  const std::uint32_t selector = word >> 8 & 0xff;
  // Any selector but 0 addresses the nodes, picked by bits 16 to 23. Selector 0 is the instance
  // itself, whose operations differ from those of a node with the same number.
  if (selector != 0) {
    const std::uint32_t index = word >> 16 & 0xff;
    if (index == kEffectAll) {
      for (std::uint32_t i = 0; i < nodeCount; ++i) nodes[i]->Command(word, arg);
    } else if (index < nodeCount) {
      nodes[index]->Command(word, arg);
    }
    return;
  }
  auto setEnabled = [&](bool on) {
    if (on)
      flags |= kEffectEnabled;
    else
      flags &= ~kEffectEnabled;
    // The state is written to all nodes, so it overrides what was set on single ones.
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
      if (on)
        nodes[i]->flags |= kEffectEnabled;
      else
        nodes[i]->flags &= ~kEffectEnabled;
    }
  };
  switch (word & 0xff) {
    case 0:
      setEnabled(arg.pointer != nullptr);
      return;
    case 1:
      Reset();
      return;
    case 2:
      // Overwrites the whole position row, its fourth number included, so the four floats passed
      // should end in 1 for a position.
      if (arg.pointer) ReadLeFields(local.m[3], static_cast<const std::uint8_t*>(arg.pointer), 4);
      return;
    case 3:
      if (arg.pointer) local = ReadLeField<Mat4>(arg.pointer, 0);
      return;
    case 4:
      // Enables everything first, because a trigger on a disabled effect would wait without being
      // simulated. Custom is called directly, which skips the nodes' own selector test.
      setEnabled(true);
      for (std::uint32_t i = 0; i < nodeCount; ++i) nodes[i]->Custom(4, arg);
      return;
    case 6: {
      EffectValue* v = arg.Value();
      if (!v) return;
      if (v->selector == 0) {
        const Vec4 t = ReadEffectValueVector(v);
        // Copies all four numbers. A value that holds no vector reads as zeros, which clears the
        // fourth one too.
        std::memcpy(&local.m[3][0], &t, sizeof(t));
      } else if (v->selector == 1) {
        local = ReadEffectValueMatrix(v);
      } else if (v->selector == 14) {
        textureCellBase = ReadEffectValueI32(v);
      }
      return;
    }
    default:
      return;
  }
}

// The nodes go first, then their array, and the instance last, since it holds the pool pointer and
// the list. It must have been made by NewPoolObject.
void DestroyEffectInstance(EffectInstance* instance) {
  if (!instance) return;
  for (std::uint32_t i = 0; i < instance->nodeCount; ++i) DestroyEffectNode(instance->nodes[i], 1);
  if (instance->nodes && instance->pool) FreePoolBlock(instance->pool, instance->nodes);
  instance->nodes = nullptr;
  instance->nodeCount = 0;
  DeletePoolObject(instance, true);
}

// ---- The manager

EffectManager::~EffectManager() { Shutdown(); }

// Call it on a fresh or shut-down manager, because the slot array pointer is overwritten and not
// released. ready stays 0 until the slots and the buckets both exist, and a failure at either
// leaves neither behind.
int EffectManager::Init(Pool* pool, Pool* renderContext, std::int32_t buckets,
                        std::int32_t slotCapacity) {
  ready = 0;
  pool_ = pool;
  InitViewTransform(&defaultView, {1, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 100.0f, 1.0f);
  renderContext_ = renderContext;
  bucketCount_ = buckets;
  capacity = slotCapacity > 0 ? slotCapacity : 0;
  used = 0;
  if (!pool) return 0;
  // Zeroed because a null entry is what marks a slot as free.
  slots_ = static_cast<EffectInstance**>(
      AllocPoolZeroed(pool, sizeof(EffectInstance*) * (capacity ? capacity : 1)));
  if (!slots_) return 0;
  if (!CreateDepthBuckets(pool, &queue.table, buckets)) {
    // Creation can stop partway, so the table is released even though it failed.
    ReleaseDepthBuckets(pool, &queue.table);
    FreePoolBlock(pool, slots_);
    slots_ = nullptr;
    return 0;
  }
  ready = 1;
  textureBankWord = 0;
  ResetAll();
  return 1;
}

// Looks for the first run of n empty slots below used, else extends used. With slots taken, free,
// free, taken, free, a request for 2 returns 1; a request for 3 returns 5 and raises used to 8 if
// the capacity allows. Free slots at the end are not joined to the extension. A reused run is not
// marked, so the caller has to fill it before the next search.
std::int32_t EffectManager::FindFreeSlots(std::int32_t n) {
  if (n < 0) return -1;
  std::int32_t run = 0;
  for (std::int32_t i = 0; i < used && n > 0; ++i) {
    run = slots_[i] ? 0 : run + 1;
    if (run >= n) return i - n + 1;
  }
  // Added in 64 bits so that a large n cannot overflow into a sum that seems to fit.
  if (static_cast<std::int64_t>(used) + n > capacity) return -1;
  const std::int32_t first = used;
  used += n;
  return first;
}

int EffectManager::LoadEffectBlob(const void* blob, std::size_t bytes, std::int32_t* first,
                                  std::int32_t* count, std::int32_t textureCellBase) {
  if (!ready || !CheckEffectBlob(blob, bytes)) return 0;
  const auto* b = static_cast<const std::uint8_t*>(blob);
  const std::uint32_t n = ReadLe32(b + 12);
  // Compared unsigned before the cast, so a count above INT_MAX is refused instead of turning
  // negative.
  if (n > static_cast<std::uint32_t>(capacity)) return 0;
  const std::int32_t start = FindFreeSlots(static_cast<std::int32_t>(n));
  if (start < 0) return 0;
  // Refusals above leave both outputs untouched. If the pool runs out in the loop, 0 is returned,
  // but the instances made so far stay in their slots and count is cut down to them.
  if (first) *first = start;
  if (count) *count = static_cast<std::int32_t>(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    EffectInstance* instance = NewPoolObject<EffectInstance>(pool_);
    if (!instance) {
      if (count) *count = static_cast<std::int32_t>(i);
      return 0;
    }
    // An instance whose nodes could not all be made keeps those that were.
    instance->Parse(b + ReadLe32(b + 16 + 4 * i), pool_, renderContext_);
    instance->textureCellBase = textureCellBase;
    // Only now, after the parse bound its frames: a frame that takes the camera must not see a
    // camera without a view, or its first update would read the move to the view as motion.
    instance->AttachCameraFrame(&defaultView);
    slots_[start + static_cast<std::int32_t>(i)] = instance;
  }
  return 1;
}

EffectInstance* EffectManager::GetInstance(std::int32_t slot) const {
  if (!slots_ || slot < 0 || slot >= used) return nullptr;
  return slots_[slot];
}

void EffectManager::Update(const ViewTransform* view, float dt) {
  // Advances whether or not any slot is filled; ResetAll sets it back to 0.
  time += dt;
  for (std::int32_t i = 0; i < used; ++i) {
    EffectInstance* instance = slots_[i];
    if (!instance) continue;
    // Without a camera the frames keep the view they had.
    if (view) instance->SetCameraView(view);
    instance->Update(dt);
  }
}

std::uint32_t EffectManager::Collect(std::uint32_t word, TextureSet*, ViewTransform* view) {
  if (!ready) return word;
  // Drops what the last collection queued. Render does not clear the buckets, so without this the
  // items would pile up.
  ClearDepthBuckets(&queue.table);
  if (view) std::memcpy(view->sceneFields, &view->viewProjection, sizeof(Mat4));
  for (std::int32_t i = 0; i < used; ++i)
    if (slots_[i]) slots_[i]->Cull(&queue, view);
  // Taken at collection time, so a change of textureBankWord shows from the next Collect on.
  queue.table.batchWord = static_cast<std::int32_t>(textureBankWord);
  return word;
}

std::uint32_t EffectManager::Render(std::uint32_t word, TextureSet* textures,
                                    ViewTransform* view) {
  // Passes the word back unchanged when there is nothing to draw with.
  if (!ready || !view) return word;
  return DrawDepthBuckets(word, &queue.table, textures, view, 0);
}

std::uint32_t EffectManager::Draw(std::uint32_t word, TextureSet* textures, ViewTransform* view) {
  // Collect first: Render draws just what the buckets hold at that moment.
  word = Collect(word, textures, view);
  return Render(word, textures, view);
}

void EffectManager::ResetAll() {
  time = 0.0f;
  for (std::int32_t i = 0; i < used; ++i)
    if (slots_[i]) slots_[i]->Reset();
}

// With keep non-zero the instances are forgotten and not destroyed, so whoever still points to
// them has to release them. Either way the slots are empty afterwards and the next load starts at
// slot 0.
void EffectManager::ReleaseAll(int keep) {
  for (std::int32_t i = 0; i < used; ++i) {
    if (!keep && slots_[i]) DestroyEffectInstance(slots_[i]);
    slots_[i] = nullptr;
  }
  used = 0;
}

// Does nothing when not ready, so the destructor may follow an explicit call. Instances, slots and
// buckets all go back to the pool, which must therefore outlive the manager.
void EffectManager::Shutdown() {
  if (!ready) return;
  ReleaseAll(0);
  if (slots_) FreePoolBlock(pool_, slots_);
  slots_ = nullptr;
  ReleaseDepthBuckets(pool_, &queue.table);
  ready = 0;
}
