// The scene effects' runtime: the effect manager of a scene renderer, the effect instances that
// loading a "VSEF" blob creates in consecutive slots, their nodes and the bodies of emitters,
// spawners, particle systems and force fields copied from the blob, and the command words with
// typed values through which scene objects drive them.
//
// A blob comes from the resource file: it is checked whole before anything is allocated, and
// a blob that fails the check loads nothing. Loading and binding run in setup commands on the
// scene worker; update and drawing on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/draw/billboards.h"
#include "core/math3d.h"
#include "scene/effect_frames.h"
#include "scene/scene_helpers.h"

struct Pool;
struct TextureSet;
class EffectInstance;

// ---- Values and command words

struct EffectValue;
using EffectValueCallback = void (*)(EffectValue* value, void* destination);

enum EffectValueFormat : std::uint16_t {
  kEffectValueInt = 0,
  kEffectValueFloat = 1,
  kEffectValuePointer = 2,
  kEffectValueByte = 4,
  kEffectValueI16 = 5,
  kEffectValueU16 = 6,
  kEffectValueVector = 7,
  kEffectValueMatrix = 8,
};

// An in-memory record (never stored in files), so its pointers are native.
struct EffectValue {
  std::int32_t selector = 0;
  std::uint16_t size = 0;    // with a callback: the bytes wanted
  std::uint16_t format = 0;  // static: 0 integer, else f32; callback: the format wanted
  union {
    std::int32_t i;
    std::uint32_t u;
    float f;
    const void* p;  // a 16- or 64-byte block
  } payload{};
  EffectValueCallback callback = nullptr;  // null: static value
  // The fourth word of a spawner burst: its second vector. Kept apart from the callback so
  // that no reader ever calls it.
  const void* extra = nullptr;

  std::uint32_t SecondWord() const { return size | static_cast<std::uint32_t>(format) << 16; }
  void SetSecondWord(std::uint32_t w) {
    size = static_cast<std::uint16_t>(w);
    format = static_cast<std::uint16_t>(w >> 16);
  }
};

// Integers take the integer payload or the f32 truncated toward zero (out of range: 0).
std::uint8_t ReadEffectValueByte(EffectValue* value);
std::int16_t ReadEffectValueI16(EffectValue* value);
std::uint16_t ReadEffectValueU16(EffectValue* value);
std::int32_t ReadEffectValueI32(EffectValue* value);
float ReadEffectValueF32(EffectValue* value);
const void* ReadEffectValuePointer(EffectValue* value);
// A null payload pointer reads the zero vector or the identity.
Vec4 ReadEffectValueVector(EffectValue* value);
Mat4 ReadEffectValueMatrix(EffectValue* value);

// The argument that goes with a command word: a pointer (a value, a raw vector or matrix, or
// just a flag), or for the trigger operation a number.
struct EffectCommandArg {
  union {
    const void* pointer;
    float number;
  };
  EffectCommandArg() : pointer(nullptr) {}
  static EffectCommandArg Pointer(const void* p) {
    EffectCommandArg a;
    a.pointer = p;
    return a;
  }
  static EffectCommandArg Number(float f) {
    EffectCommandArg a;
    a.number = f;
    return a;
  }
  EffectValue* Value() const { return static_cast<EffectValue*>(const_cast<void*>(pointer)); }
};

inline constexpr std::uint32_t EffectCommandWord(std::uint32_t operation, std::uint32_t selector,
                                                 std::uint32_t index, std::uint32_t object) {
  return (operation & 0xff) | (selector & 0xff) << 8 | (index & 0xff) << 16 |
         (object & 0xff) << 24;
}
inline constexpr std::uint32_t kEffectAll = 0xff;
inline constexpr std::uint32_t kEffectNodeSelector = 0x80;
inline constexpr std::uint32_t kEffectEmitterSelector = 145;
inline constexpr std::uint32_t kEffectSpawnerSelector = 146;
inline constexpr std::uint32_t kEffectSystemSelector = 147;
inline constexpr std::uint32_t kEffectForceFieldSelector = 148;
inline constexpr std::uint32_t kEffectSystemSelector2 = 149;

// ---- Flags and records

inline constexpr std::uint32_t kEffectEnabled = 1;
inline constexpr std::uint32_t kEffectStarted = 2;

// Node kinds: only the body node exists.
inline constexpr std::uint32_t kEffectBodyNode = 1;

// The body header inside a copied body. Array offsets and entries are relative to the body's
// start in the file and 32-bit game addresses once bound.
enum EffectBodyList : int {
  kEffectEmitters = 0,
  kEffectSpawners = 1,
  kEffectSystems = 2,
  kEffectForceFields = 3,
};
struct EffectBodyHeader {
  std::uint32_t size;
  std::uint32_t bound;
  std::uint32_t counts[4];
  std::uint32_t arrays[4];
  std::uint32_t owner;  // the node, a game address
};
static_assert(sizeof(EffectBodyHeader) == 44);
// The least a listed object must hold to be bound (its leading words; a particle system up to
// its enabled word at +40), by list; each kind's own binding checks the rest of its record
// against the body.
inline constexpr std::uint32_t kEffectBodyObjectMinBytes[4] = {8, 8, 44, 8};
inline constexpr std::uint32_t kEffectSystemEnabledOffset = 40;

// The depth queue through which nodes insert their render items (the flag goes into the
// item's builder byte).
struct EffectDepthQueue {
  DepthBucketTable table{};
  void Insert(BillboardItem* item, float depth, std::uint8_t flag);
};

// ---- Nodes

class EffectNode {
 public:
  explicit EffectNode(std::uint32_t kind) : kind(kind) {}
  virtual ~EffectNode() = default;
  EffectNode(const EffectNode&) = delete;
  EffectNode& operator=(const EffectNode&) = delete;

  // The node record after its kind word (checked by the blob check); the address after it,
  // or null when what it needs cannot be made.
  virtual const std::uint8_t* Parse(const std::uint8_t* record, Pool* pool, Pool* renderContext);
  virtual void Reset();
  virtual void Update(float) {}
  virtual void Cull(EffectDepthQueue*, const ViewTransform*) {}
  virtual void Command(std::uint32_t word, EffectCommandArg arg);
  // Custom operations 2 to 6 (4 trigger, 5 burst).
  virtual void Custom(int, EffectCommandArg) {}
  virtual int IsAlive() { return 0; }
  virtual void PrepareDevice() {}
  virtual void ReleaseDevice() {}

  std::uint32_t kind;
  Pool* pool = nullptr;
  EffectInstance* owner = nullptr;
  Mat4 local = MatrixIdentity();
  float clock = 0.0f;
  float startDelay = 0.0f;
  float reserved = -1.0f;
  std::uint32_t flags = kEffectEnabled;
  Pool* renderContext = nullptr;
};

class EffectBodyNode : public EffectNode {
 public:
  EffectBodyNode() : EffectNode(kEffectBodyNode) {}
  ~EffectBodyNode() override;
  const std::uint8_t* Parse(const std::uint8_t* record, Pool* pool, Pool* renderContext) override;
  void Update(float dt) override;
  void Cull(EffectDepthQueue* queue, const ViewTransform* view) override;
  void Command(std::uint32_t word, EffectCommandArg arg) override;
  void Custom(int operation, EffectCommandArg arg) override;
  int IsAlive() override;
  void PrepareDevice() override;
  void ReleaseDevice() override;

  // The list's bound objects (null for an entry that did not fit the body).
  std::uint32_t Count(EffectBodyList list) const;
  void* Object(EffectBodyList list, std::uint32_t i) const;

  std::uint8_t* body = nullptr;  // S bytes from the pool

 private:
  bool KeepLists();
  // The lists as relocated, before any object bound: a record lying across a list may rewrite
  // the list's words in the body, never these.
  std::uint32_t* objects_ = nullptr;  // every list's entries, one after another, from the pool
  std::uint32_t counts_[4] = {};
  std::uint32_t firsts_[4] = {};
  bool allocated_ = false;  // the systems' particles were asked for
};

// Runs the node's destructor; with bit 0 of flags its block goes back to its pool.
void DestroyEffectNode(EffectNode* node, int flags);

// The bytes of a node's body after its header, [begin, end), in which the body's self-relative
// offsets resolve; empty without a node or a body. The header (at `base`) is no record's: what
// the objects write as they bind and run can never reach the counts, lists or owner it holds.
struct EffectBodyRange {
  std::uint8_t* base = nullptr;
  std::uint8_t* begin = nullptr;
  std::uint8_t* end = nullptr;
  // The record `offset` bytes from `holder` when `bytes` of it lie in the body on a four-byte
  // boundary; null for offset 0 or outside.
  std::uint8_t* Resolve(const void* holder, std::uint32_t offset, std::uint64_t bytes) const;
  bool Holds(const void* p, std::uint64_t bytes) const;
  // The record at game address `address` when `bytes` of it lie in the body on a four-byte
  // boundary. A bound record's words are such addresses, but a record lying across it may have
  // rewritten them since (the body then fails once its objects are checked apart): what is
  // followed again is checked again.
  std::uint8_t* HeldAt(std::uint32_t address, std::uint64_t bytes) const;
  // A list of `count` such addresses at `list`, each naming `bytes` held in the body (with
  // `bytes` 0, only the list itself is checked); an empty list always is.
  bool HoldsList(std::uint32_t list, std::uint32_t count, std::uint64_t bytes) const;
  std::uint64_t Rest(const void* p) const;  // bytes from p to the end
  std::size_t Size() const { return static_cast<std::size_t>(end - begin); }
};
EffectBodyRange GetEffectBodyRange(const EffectBodyNode* node);
// The node owning the body at game address `body`; null for none.
EffectBodyNode* GetEffectBodyOwner(std::uint32_t body);
// The frame list of the node's instance; null without a node or an instance.
EffectFrameList GetEffectBodyFrames(const EffectBodyNode* node);

// ---- Instances

class EffectInstance : public FrameSource {
 public:
  EffectInstance();
  ~EffectInstance() override;

  void Matrix(Mat4* out, std::int32_t index) override;
  void InverseMatrix(Mat4* out, std::int32_t index) override;
  void Transform(Vec4* out, const Vec4& in, std::int32_t index) override;
  void Multiply(Mat4* out, const Mat4& m, std::int32_t index) override;
  void MatrixByIndex(std::int32_t index, Mat4* out) override;

  // The instance record (checked by the blob check). Null when a node could not be made; the
  // nodes made before it stay.
  const std::uint8_t* Parse(const std::uint8_t* record, Pool* pool, Pool* renderContext);
  void Update(float dt);
  void Cull(EffectDepthQueue* queue, const ViewTransform* view);
  void Command(std::uint32_t word, EffectCommandArg arg);
  void Reset();
  Mat4* LocalMatrix() { return &local; }
  EffectFrameList FrameList() const { return frameList; }
  void SetCameraView(const ViewTransform* view) { cameraFrame.SetView(view); }
  // The camera frame looks through `view` and joins the frame list as its second entry. Until
  // then frames bound to that entry have no source: they take the camera at their next attach,
  // with no motion.
  void AttachCameraFrame(const ViewTransform* view);

  float clock = 0.0f;
  float startDelay = 0.0f;
  float reserved = -1.0f;
  std::uint32_t flags = kEffectEnabled;
  Mat4 local = MatrixIdentity();
  std::int32_t textureCellBase = 0;
  Pool* pool = nullptr;
  EffectNode** nodes = nullptr;
  std::uint32_t nodeCount = 0;
  FrameSource* attachment = nullptr;
  std::int32_t boneIndex = 0;
  CameraFrameSource cameraFrame;
  FrameSource* frameList[kEffectFrameListSize] = {nullptr, nullptr};
};

// Destroys the nodes (freeing their blocks), the node array and the instance's block.
void DestroyEffectInstance(EffectInstance* instance);

// ---- The blob

// True when the blob is a "VSEF" of an accepted version ("0100" to "0110") whose entries, node
// records and body headers lie inside its `bytes`. A record's nodes end at the first of a kind
// other than 1 (the instance keeps those before it); entries may share one record.
bool CheckEffectBlob(const void* blob, std::size_t bytes);
bool IsAcceptedEffectVersion(const std::uint8_t version[4]);

// ---- The manager

class EffectManager {
 public:
  EffectManager() = default;
  virtual ~EffectManager();
  EffectManager(const EffectManager&) = delete;
  EffectManager& operator=(const EffectManager&) = delete;

  virtual void Update(const ViewTransform* view, float dt);
  virtual std::uint32_t Collect(std::uint32_t word, TextureSet* textures, ViewTransform* view);
  virtual std::uint32_t Render(std::uint32_t word, TextureSet* textures, ViewTransform* view);
  virtual std::uint32_t Draw(std::uint32_t word, TextureSet* textures, ViewTransform* view);

  int Init(Pool* pool, Pool* renderContext, std::int32_t bucketCount, std::int32_t capacity);
  // 1, or 0: a refused blob or too few slots change nothing; when an instance cannot be made
  // the entries loaded before it stay and `count` says how many. An instance one of whose
  // nodes cannot be made (no memory, objects that do not hold together) keeps the nodes before
  // it and takes its slot.
  int LoadEffectBlob(const void* blob, std::size_t bytes, std::int32_t* first,
                     std::int32_t* count, std::int32_t textureCellBase);
  std::int32_t FindFreeSlots(std::int32_t n);
  // Null outside the used range.
  EffectInstance* GetInstance(std::int32_t slot) const;
  void ResetAll();
  void ReleaseAll(int keep);
  void Shutdown();

  bool Ready() const { return ready != 0; }
  std::int32_t UsedCount() const { return used; }
  std::int32_t Capacity() const { return capacity; }
  const EffectDepthQueue& Queue() const { return queue; }
  const ViewTransform& DefaultView() const { return defaultView; }

  std::int32_t ready = 0;
  float time = 0.0f;
  std::uint32_t textureBankWord = 0;

 private:
  std::int32_t bucketCount_ = 0;
  ViewTransform defaultView{};
  EffectDepthQueue queue;
  Pool* pool_ = nullptr;
  Pool* renderContext_ = nullptr;
  EffectInstance** slots_ = nullptr;
  std::int32_t capacity = 0;
  std::int32_t used = 0;
};

// The view record's two matrices kept for the effects in its scene fields: the combined
// matrix saved at each collect, and the sort matrix of the particles' depth keys.
Mat4 GetEffectSavedCombinedMatrix(const ViewTransform* view);
Mat4 GetEffectSortMatrix(const ViewTransform* view);
void SetEffectSortMatrix(ViewTransform* view, const Mat4& m);
