/*
 * Draws one view's stage in passes: each finds the terrain and grid cells under the camera,
 * collects the parts and mesh records there into two linked lists, and draws the lists through
 * replaceable functions. SetViewWindow and BuildViewCullMatrix come first, as the collectors
 * depend on their window, stamp and matrix. The main pass also leaves work behind for the same
 * view: special parts for the blended pass, and see-through items and faded blocks for
 * DrawStageGimmickObjects. Those two must therefore run before another view's pass replaces or
 * extends these notes.
 */
#include "render/stage_draw_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "battle/stage/collision_tables.h"
#include "battle/stage/stage_files.h"
#include "battle/stage/stage_surfaces.h"
#include "battle/stage/stage_sway.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/split_screen_layout.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/mesh_packets.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/draw/shader_library.h"
#include "core/draw/stage_draw_states.h"
#include "core/draw/stage_mesh_buffers.h"
#include "core/game_address_space.h"
#include "render/blob_shadows.h"
#include "render/cameras.h"
#include "render/terrain_drawing.h"
#include "render/views.h"

namespace {

DrawnPartHooks g_drawnPartHooks;

constexpr int kViews = 8;
constexpr std::uint32_t kAlphaTestedWord = 0x5000f;
constexpr std::uint32_t kAlwaysPassWord = 0x51003;
// The model value of a part without a model; RecordPartVisible leaves it out of the bitmap.
constexpr std::uint32_t kNoModel = 0x80000000u;
constexpr std::uint32_t kPropStretchBytes = 2304;
// Sizes of the drawn bitmaps in bits. kStretchBits is also what PropStretchOf returns for "no
// stretch", being one past the last valid index.
constexpr std::uint32_t kModelBits = 128, kStretchBits = 1024, kTypeBits = 64;

// Tells DrawNodeList what type `item` points to and how to draw it, so a node's kind and item have
// to match.
enum NodeKind : std::uint8_t {
  kPartNode = 0,
  kAlphaTestedPartNode = 1,
  kMeshRecordNode = 3,
  kSurfaceMeshNode = 4,
  kExtraPartNode = 6,
  kKeyedPartNode = 7,
};

// Links are indices into g_nodes, with -1 for none. `key` orders the kPartNode entries.
struct DrawNode {
  void* item;
  std::uint32_t key;
  NodeKind kind;
  std::int32_t next, prev;
};

struct DrawList {
  std::int32_t head = -1, tail = -1, lastInserted = -1;
};

struct ExtraEntry {
  void* object;
  std::uint32_t flags;
};

// The ellipse stays with the slot: ResetStageSpecialParts builds it, while `part` changes with
// each pass.
struct SpecialSlot {
  const StagePropPart* part;
  BlobShadowEllipse shadow;
};

// One buffer serves both lists, so the count and the lists have to be reset together, as
// ResetNodes does.
DrawNode g_nodes[kStageDrawNodes];
std::int32_t g_nodeCount = 0;
DrawList g_lists[2];

StageDrawers g_drawers;
bool g_drawersSet = false;

int g_view = 0;
int g_side = 0;
// The number of the current window. An item or record carrying the same value was already visited
// for it, which matters because several cells can name the same one.
std::uint32_t g_stamp = 0;
StageViewWindow g_window{};
StageViewWindow g_nodeWindow{};  // max ends excluded
Mat4 g_cull[kViews];
// The surface that g_lastSurfaceLevel belongs to; FlushLists sets it to 0 to force a new lookup.
std::uint32_t g_lastSurface = 0;
float g_lastSurfaceLevel = 0.0f;

SpecialSlot g_special[kStageSpecialParts];
int g_specialCount = 0;
// Where each view's parts begin in g_special.
int g_specialFirst[kViews] = {};

// Items whose alpha kept them out of the normal lists, waiting for DrawStageGimmickObjects.
StageNodeItem* g_seeThrough[kStageSeeThroughItems];
int g_seeThroughCount = 0;
StageProp* g_emitters[kStageVisibleEmitters];
int g_emitterCount = 0;

ExtraEntry g_extra[kStageExtraDraws];
int g_extraCount = 0;
// The highest index of a faded block, or -1 when there is none; the later walk starts here.
int g_lastFadedExtra = -1;

// These bitmaps add up over the views and passes until ClearVisiblePartBitmaps.
std::uint32_t g_modelBits[kModelBits / 32];
std::uint32_t g_stretchBits[kStretchBits / 32];
std::uint64_t g_typeBits = 0;

// Fills in the defaults on first use, unless SetStageDrawers has already set others.
const StageDrawers& Drawers() {
  if (!g_drawersSet) {
    g_drawers = DefaultStageDrawers();
    g_drawersSet = true;
  }
  return g_drawers;
}

template <class T>
T* Resolve(std::uint32_t address) {
  return static_cast<T*>(GameAddressToPointer(address, sizeof(T)));
}

// ---- the node buffer

void ResetNodes() {
  g_nodeCount = 0;
  g_lists[0] = g_lists[1] = DrawList{};
}

void FlushLists(bool keyed, bool meshes);

// A full buffer is drawn at once and begun again, so nothing is lost, but the order holds only
// within each batch. This early flush draws keyed parts and meshes even in a pass that would leave
// them out.
std::int32_t TakeNode(void* item, NodeKind kind, std::uint32_t key) {
  if (g_nodeCount >= kStageDrawNodes) {
    FlushLists(true, true);
    ResetNodes();
  }
  const std::int32_t n = g_nodeCount++;
  g_nodes[n] = {item, key, kind, -1, -1};
  return n;
}

// Links node n behind node `at`, or at the head when `at` is negative. Appending to an empty list
// also comes in this way, since its tail is -1.
void LinkAfter(DrawList& list, std::int32_t at, std::int32_t n) {
  DrawNode& node = g_nodes[n];
  if (at < 0) {  // at the head
    node.next = list.head;
    if (list.head >= 0) g_nodes[list.head].prev = n;
    list.head = n;
    if (list.tail < 0) list.tail = n;
    return;
  }
  node.prev = at;
  node.next = g_nodes[at].next;
  if (node.next >= 0)
    g_nodes[node.next].prev = n;
  else
    list.tail = n;
  g_nodes[at].next = n;
}

void Append(int which, void* item, NodeKind kind, std::uint32_t key = 0) {
  // The node is taken before the list's tail is read, because a full buffer empties the lists and
  // would make an earlier tail stale.
  const std::int32_t n = TakeNode(item, kind, key);
  DrawList& list = g_lists[which];
  LinkAfter(list, list.tail, n);
}

void Prepend(int which, void* item, NodeKind kind) {
  const std::int32_t n = TakeNode(item, kind, 0);
  LinkAfter(g_lists[which], -1, n);
}

// Kind-0 nodes stay in ascending key order: the search starts at the node inserted last
// unless the key is below its key, then at the head.
void InsertSorted(int which, void* item, std::uint32_t key) {
  const std::int32_t n = TakeNode(item, kPartNode, key);
  DrawList& list = g_lists[which];
  // With keys 10 and 30 in the list and 30 inserted last, key 20 is below 30, so the search starts
  // at the head, passes 10 and stops before 30. A second 30 starts behind the first, so equal keys
  // keep their order of arrival.
  const std::int32_t last = list.lastInserted;
  std::int32_t after = -1;
  std::int32_t at = list.head;
  if (last >= 0 && key >= g_nodes[last].key) {
    after = last;
    at = g_nodes[last].next;
  }
  // Nodes of other kinds never stop the search; they are stepped over.
  while (at >= 0 && !(g_nodes[at].kind == kPartNode && g_nodes[at].key > key)) {
    after = at;
    at = g_nodes[at].next;
  }
  LinkAfter(list, after, n);
  list.lastInserted = n;
}

// ---- drawing a list

const StageProp* SectionSevenStart() { return reinterpret_cast<StageProp*>(GetPropSectionBase()); }

// Out-of-range bits are dropped, so callers may pass model numbers or stretches unchecked.
void SetBit(std::uint32_t* bits, std::uint32_t count, std::uint32_t bit) {
  if (bit < count) bits[bit / 32] |= 1u << (bit % 32);
}

// Deferred callbacks take 32-bit words, so a float argument travels as its bit pattern.
std::uint32_t FloatBits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Marks the part's model, stretch and type as drawn, then queues the callback its type has, if
// that hook is set. It runs for each draw, so a part drawn in two views queues twice.
void RecordPartVisible(const StagePropPart* part) {
  if (part->model != kNoModel) SetBit(g_modelBits, kModelBits, part->model);
  SetBit(g_stretchBits, kStretchBits, PropStretchOf(part));
  const std::uint32_t type = PartType(*part);
  if (type < kTypeBits) g_typeBits |= std::uint64_t{1} << type;
  const std::uint32_t address = TryGameAddress(part);
  const DrawnPartHooks& h = g_drawnPartHooks;
  switch (type) {
    case 21:
      if (h.mistVent) AddDeferredCallback(h.mistVent, address, 0, 0, 0);
      break;
    case 22:
      if (h.glowVent) AddDeferredCallback(h.glowVent, address, 0, 0, 0);
      break;
    case 37:
      if (h.treeCrown) AddDeferredCallback(h.treeCrown, address, 0, 0, 0);
      break;
    case 43:
      if (h.leafSpawner) AddDeferredCallback(h.leafSpawner, address, 0, 0, 0);
      break;
    // Types 48 and 49 share one hook and differ in the value handed over, 0.1 against -0.072, so
    // they have opposite signs.
    case 48:
      if (h.rotor) AddDeferredCallback(h.rotor, address, FloatBits(0.1f), 0, 0);
      break;
    case 49:
      if (h.rotor) AddDeferredCallback(h.rotor, address, FloatBits(-0.072f), 0, 0);
      break;
    default:
      break;
  }
}

void DrawPropPartWithFlags(const StagePropPart* part, std::uint32_t flags) {
  if (Drawers().part) Drawers().part(part, g_side, static_cast<int>(flags >> 16 & 1));
  // Noted for the blended pass, which draws shadows for these parts. Once the slots are full,
  // further parts are still drawn but get no shadow.
  if ((part->flags & kPartSpecialBits) && g_specialCount < kStageSpecialParts)
    g_special[g_specialCount++].part = part;
  RecordPartVisible(part);
}

// These part types are drawn with both faces showing.
bool DrawnWithoutCulling(std::uint32_t type) {
  switch (type) {
    case 0:
    case 2:
    case 3:
    case 30:
    case 31:
    case 37:
    case 38:
    case 43:
    case 53:
      return true;
    default:
      return false;
  }
}

void DrawPropPart(StageNodeItem* item) {
  const StagePropPart* part = Resolve<StagePropPart>(item->part);
  if (part) {
    const bool noCull = DrawnWithoutCulling(PartType(*part)) && g_Device;
    // The value to restore should the device not report its own.
    DWORD cull = D3DCULL_CCW;
    if (noCull) {
      g_Device->GetRenderState(D3DRS_CULLMODE, &cull);
      g_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    DrawPropPartWithFlags(part, item->flags);
    if (noCull) g_Device->SetRenderState(D3DRS_CULLMODE, cull);
  }
  // Cleared even when the part did not resolve, so the item does not enter the next pass marked as
  // visible.
  item->flags &= ~(kStageItemVisible | kStageItemSecondList);
}

void DrawNodeList(const DrawList& list, bool keyed, bool meshes) {
  const StageDrawers& d = Drawers();
  for (std::int32_t n = list.head; n >= 0; n = g_nodes[n].next) {
    const DrawNode& node = g_nodes[n];
    switch (node.kind) {
      case kAlphaTestedPartNode:
        // Sets the alpha test and then draws like a plain part. Plain parts do not set it
        // themselves, so the test word stays in force for nodes that follow.
        ApplyStageTestWord(kAlphaTestedWord);
        [[fallthrough]];
      case kPartNode:
        DrawPropPart(static_cast<StageNodeItem*>(node.item));
        break;
      case kMeshRecordNode:
        if (meshes && d.meshRecord) d.meshRecord(static_cast<const StageMeshObject*>(node.item));
        break;
      case kSurfaceMeshNode: {
        const auto* record = static_cast<const StageMeshObject*>(node.item);
        // MarkSurfaceDrawn runs once for each run of records with the same surface, and its level
        // is reused within the run. This is why CollectSurfaceMeshes groups them.
        if (record->surface != g_lastSurface) {
          g_lastSurfaceLevel = MarkSurfaceDrawn(record->surface);
          g_lastSurface = record->surface;
        }
        if (d.surfaceMesh) d.surfaceMesh(record, g_lastSurfaceLevel);
        break;
      }
      case kExtraPartNode:
        if (meshes) {
          auto* entry = static_cast<ExtraEntry*>(node.item);
          if (const auto* part = static_cast<const StagePropPart*>(entry->object))
            DrawPropPartWithFlags(part, entry->flags);
          entry->flags &= ~(kStageItemVisible | kStageItemSecondList);
        }
        break;
      case kKeyedPartNode:
        if (keyed && d.keyedPart)
          d.keyedPart(static_cast<const KeyedPartRecord*>(node.item), g_side);
        break;
    }
  }
}

void FlushLists(bool keyed, bool meshes) {
  // Surface meshes go into list 0 only, so its head is enough to tell. Forgetting the last surface
  // makes the first record fetch a fresh level.
  if (g_lists[0].head >= 0 && g_nodes[g_lists[0].head].kind == kSurfaceMeshNode) g_lastSurface = 0;
  DrawNodeList(g_lists[0], keyed, meshes);
  DrawNodeList(g_lists[1], keyed, meshes);
}

void DrawAndResetLists(bool keyed, bool meshes) {
  FlushLists(keyed, meshes);
  ResetNodes();
}

// ---- visibility

bool PartBoxVisible(const StagePropPart* part) {
  // Also rejects parts without a model, as their model number lies beyond the record count.
  if (!g_StageMeshRecords || part->model >= g_StageMeshRecordCount) return false;
  const std::uint8_t* record =
      g_StageMeshRecords + std::size_t{kStageMeshRecordBytes} * part->model;
  Vec4 lo = ReadLeField<Vec4>(record + 16), hi = ReadLeField<Vec4>(record + 32);
  lo.w = hi.w = 1.0f;
  // The model's two box corners are moved into the world and sorted again on each axis, since a
  // turn can swap them: a half turn about y takes x from 1..3 to -1..-3, which becomes -3..-1.
  const Vec4 a = Vec4Transform(lo, part->matrix), b = Vec4Transform(hi, part->matrix);
  const Vec4 min{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 1.0f};
  const Vec4 max{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 1.0f};
  return IsBoxVisible(g_view, min, max);
}

std::uint32_t ModelFlagsWord(std::uint32_t model) {
  if (!g_StageMeshRecords || model >= g_StageMeshRecordCount) return 0;
  return ReadLe32(g_StageMeshRecords + std::size_t{kStageMeshRecordBytes} * model + 4);
}

// ---- the node grid

// The cell's three words, null outside the grid or for an empty cell.
const std::uint32_t* NodeCell(std::int32_t nx, std::int32_t nz) {
  if (!g_StageNodeGrid) return nullptr;
  const std::int32_t gx = nx - g_StageNodeGridOrigin[0], gz = nz - g_StageNodeGridOrigin[1];
  if (gx < 0 || gz < 0 || gx >= g_StageNodeGridSize[0] || gz >= g_StageNodeGridSize[1])
    return nullptr;
  // The grid is stored row by row, four bytes a cell: in a grid 10 wide, column 3 of row 2 is
  // entry 23, at byte 92.
  const std::uint32_t cell =
      ReadLe32(g_StageNodeGrid + 4 * (std::size_t(gz) * g_StageNodeGridSize[0] + gx));
  return static_cast<const std::uint32_t*>(GameAddressToPointer(cell, 12));
}

// A relocated list: its count and its entries (game addresses), null when absent.
const std::uint32_t* RelocatedList(std::uint32_t address, std::uint32_t* count) {
  const auto* head = static_cast<const std::uint32_t*>(GameAddressToPointer(address, 4));
  if (!head) return nullptr;
  *count = head[0];
  // The whole array is checked against its count before it is handed out, so callers can index up
  // to the count.
  return GameAddressToPointer(address + 4, std::size_t{4} * *count) ? head + 1 : nullptr;
}

template <class F>
void ForEachNodeCell(F&& f) {
  for (std::int32_t nz = g_nodeWindow.minZ; nz < g_nodeWindow.maxZ; ++nz)
    for (std::int32_t nx = g_nodeWindow.minX; nx < g_nodeWindow.maxX; ++nx)
      if (const std::uint32_t* cell = NodeCell(nx, nz)) f(cell);
}

void AddEmitter(StageProp* prop) {
  // An emitter has several parts and can lie in several cells, so it is looked up before it is
  // added.
  for (int i = 0; i < g_emitterCount; ++i)
    if (g_emitters[i] == prop) return;
  if (g_emitterCount < kStageVisibleEmitters) g_emitters[g_emitterCount++] = prop;
}

void CollectParts() {
  ForEachNodeCell([](const std::uint32_t* cell) {
    std::uint32_t count = 0;
    const std::uint32_t* items = RelocatedList(cell[1], &count);
    for (std::uint32_t k = 0; items && k < count; ++k) {
      auto* item = Resolve<StageNodeItem>(items[k]);
      if (!item || item->stamp == g_stamp) continue;
      StageProp* prop = Resolve<StageProp>(item->prop);
      // The emitter is noted before the checks on its part, so it counts as visible even if this
      // part is hidden.
      if (prop && prop->kindAndFlags[0] >= kEmitterPropKind) AddEmitter(prop);
      const StagePropPart* part = Resolve<StagePropPart>(item->part);
      if (!part || (part->flags & kPartHidden)) continue;
      item->stamp = g_stamp;
      const std::uint8_t alpha = g_side ? part->alphaB : part->alphaA;
      // Any of the low seven bits set means see-through: the item is put aside without a box test,
      // which DrawStageGimmickObjects does later.
      if (alpha & 0x7F) {
        if (g_seeThroughCount < kStageSeeThroughItems) g_seeThrough[g_seeThroughCount++] = item;
      } else if (PartBoxVisible(part)) {
        item->flags |= kStageItemVisible;
        if (ModelFlagsWord(part->model)) item->flags &= ~kStageItemModelFlag;
        InsertSorted(item->flags & kStageItemSecondList ? 1 : 0, item, item->key);
      }
    }
  });
}

// ---- the mesh records of lists A and C
// A record may lie in section 3, whose records' third word is the mesh table's flags, so
// their visit stamps are kept here, one per record the lists named at load, in address order.
std::vector<std::uint32_t> g_recordAddresses;
// Runs parallel to g_recordAddresses: entry i is the stamp of address i.
std::vector<std::uint32_t> g_recordStamps;

template <class F>
void ForEachListARecord(const std::uint32_t* cell, F&& f) {
  std::uint32_t count = 0;
  const std::uint32_t* records = RelocatedList(cell[0], &count);
  for (std::uint32_t k = 0; records && k < count; ++k) f(records[k]);
}

// List C stays as stored: offsets from section 1's start, resolved at every walk.
template <class F>
void ForEachListCRecord(const std::uint32_t* cell, F&& f) {
  // List C is reached in two steps: the cell's third word is the offset of a word, which holds the
  // offset of the count and its entries. A bad offset on the way ends the walk, while a bad entry
  // is skipped alone.
  const std::uint32_t base = TryGameAddress(g_StageNodeGrid);
  if (!base) return;
  auto wordAt = [&](std::uint32_t offset, std::uint32_t* out) {
    const void* at = GameAddressToPointer(base + offset, 4);
    if (offset % 4 || !at) return false;
    *out = ReadLeField<std::uint32_t>(at, 0);
    return true;
  };
  std::uint32_t listC = 0, count = 0;
  if (!cell[2] || !wordAt(cell[2], &listC) || !listC || !wordAt(listC, &count)) return;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint32_t offset = 0;
    if (wordAt(listC + 4 + 4 * k, &offset) && offset % 4 == 0) f(base + offset);
  }
}

// The record at an address on its first visit in this view; null when visited already or
// when the lists named no record there at load.
StageMeshObject* VisitRecord(std::uint32_t address) {
  // The binary search depends on the sorted addresses that IndexMeshRecords leaves.
  const auto at = std::lower_bound(g_recordAddresses.begin(), g_recordAddresses.end(), address);
  if (at == g_recordAddresses.end() || *at != address) return nullptr;
  std::uint32_t& stamp = g_recordStamps[static_cast<std::size_t>(at - g_recordAddresses.begin())];
  if (stamp == g_stamp) return nullptr;
  stamp = g_stamp;
  return Resolve<StageMeshObject>(address);
}

// Walks the whole grid rather than the view's window, so that each record any cell names gets a
// stamp. A record not indexed here is never drawn, so this has to run again when the grid changes.
void IndexMeshRecords() {
  g_recordAddresses.clear();
  const auto add = [](std::uint32_t address) { g_recordAddresses.push_back(address); };
  const std::int32_t x0 = g_StageNodeGridOrigin[0], z0 = g_StageNodeGridOrigin[1];
  for (std::int32_t nz = z0; nz < z0 + g_StageNodeGridSize[1]; ++nz)
    for (std::int32_t nx = x0; nx < x0 + g_StageNodeGridSize[0]; ++nx)
      if (const std::uint32_t* cell = NodeCell(nx, nz)) {
        ForEachListARecord(cell, add);
        ForEachListCRecord(cell, add);
      }
  std::sort(g_recordAddresses.begin(), g_recordAddresses.end());
  g_recordAddresses.erase(std::unique(g_recordAddresses.begin(), g_recordAddresses.end()),
                          g_recordAddresses.end());
  // 0 is never a pass's stamp, so each record starts as unvisited.
  g_recordStamps.assign(g_recordAddresses.size(), 0);
}

void CollectMeshRecords() {
  ForEachNodeCell([](const std::uint32_t* cell) {
    ForEachListARecord(cell, [](std::uint32_t address) {
      // The visit is stamped before the box test, so a record found outside the view is not tested
      // again from the next cell.
      StageMeshObject* record = VisitRecord(address);
      if (record && IsBoxVisible(g_view, record->min, record->max))
        Append(0, record, kMeshRecordNode);
    });
  });
}

void CollectSurfaceMeshes() {
  ForEachNodeCell([](const std::uint32_t* cell) {
    ForEachListCRecord(cell, [](std::uint32_t address) {
      StageMeshObject* record = VisitRecord(address);
      if (!record || !IsBoxVisible(g_view, record->min, record->max)) return;
      // A record with the tail's surface goes behind it, any other goes to the head. Surfaces 5,
      // 7, 5, 7 thus become 7, 7, 5, 5, with two level lookups instead of four.
      const std::int32_t tail = g_lists[0].tail;
      const bool same =
          tail >= 0 && g_nodes[tail].kind == kSurfaceMeshNode &&
          static_cast<StageMeshObject*>(g_nodes[tail].item)->surface == record->surface;
      if (same)
        Append(0, record, kSurfaceMeshNode);
      else
        Prepend(0, record, kSurfaceMeshNode);
    });
  });
}

std::uint8_t KeyedBlockAlpha(KeyedBlockHeader* block) {
  // The first part's alpha speaks for the whole block, and an empty block counts as opaque.
  if (!block->partCount) return kOpaqueAlpha;
  return block->Parts()[0].alpha[g_side ? 1 : 0];
}

void AppendKeyedParts(KeyedBlockHeader* block) {
  KeyedPartRecord* parts = block->Parts();
  for (std::uint32_t i = 0; i < block->partCount; ++i) Append(1, &parts[i], kKeyedPartNode);
}

void CollectExtraDraws() {
  // Faded blocks are only flagged here and left for DrawStageGimmickObjects. Opaque blocks go to
  // list 1 without a box test, whereas single parts are tested first.
  g_lastFadedExtra = -1;
  for (int i = 0; i < g_extraCount; ++i) {
    ExtraEntry& e = g_extra[i];
    if (!e.object) continue;
    e.flags &= ~kExtraDrawFaded;
    if (e.flags & kExtraDrawKeyedBlock) {
      auto* block = static_cast<KeyedBlockHeader*>(e.object);
      if (KeyedBlockAlpha(block) < kOpaqueAlpha) {
        e.flags |= kExtraDrawFaded;
        g_lastFadedExtra = i;
      } else {
        AppendKeyedParts(block);
      }
    } else if (PartBoxVisible(static_cast<const StagePropPart*>(e.object))) {
      e.flags |= kStageItemVisible;
      Append(e.flags & kStageItemSecondList ? 1 : 0, &e, kExtraPartNode);
    }
  }
}

// ---- pass set-up

bool IsLateTerrainStage() {
  const int stage = GetSelectedStage();
  return stage >= 67 && stage <= 69;
}

// The common set-up of the main and shadow passes; false when the view sees no stage.
bool BeginStagePass(int view, int side) {
  if (g_Device)
    g_Device->SetVertexShaderConstantF(kSwayShaderRegister, &g_SwayShaderConstants[0][0],
                                       kSwayShaderRegisters);
  g_side = side;
  g_view = view;
  // A side-0 pass starts the special list afresh, while a side-1 pass adds behind what is there
  // and remembers where it began.
  if (side == 0) {
    g_specialCount = 0;
    g_specialFirst[view] = 0;
  } else {
    g_specialFirst[view] = g_specialCount;
  }
  // The window comes first because it can end the pass: with no stage in view, the camera set-up
  // below is skipped.
  if (!SetViewWindow(view)) return false;
  ApplyCameraTransforms(view);
  BuildViewCullMatrix(view);
  SetCameraShaderConstants(view);
  return true;
}

// A cell is 500 units wide, so 1250 gives 2.5 and cell 2. Negative values and NaN fail the
// comparison and give 0. The cap is the largest float below 2^31, which keeps the conversion in
// range and leaves room for the one or two cells added later.
std::int32_t CellOf(float v) {
  const float c = v * 0.002f;
  if (!(c > 0.0f)) return 0;
  return c >= 2147483520.0f ? 2147483520 : static_cast<std::int32_t>(c);
}

void DefaultPart(const StagePropPart* part, int side, int modelFlag) {
  DrawFieldObject(part, side, modelFlag);
}
void DefaultSurface(const StageMeshObject* record, float level) {
  DrawScrollingMesh(record, level);
}
void DefaultKeyed(const KeyedPartRecord* record, int side) { DrawFieldObjectSimple(record, side); }
void DefaultShadow(const Vec4& position, const BlobShadowEllipse* record) {
  DrawBlobShadow(position, 0.0f, 0.0f, record);
}
void DefaultTerrain(int view) {
  BuildTerrainStrips(view);
  SetVertexShaderById(0);
  DrawTerrainStrips();
}

}  // namespace

StageDrawers DefaultStageDrawers() {
  StageDrawers d;
  d.part = DefaultPart;
  d.meshRecord = DrawStageMesh;
  d.surfaceMesh = DefaultSurface;
  d.keyedPart = DefaultKeyed;
  d.terrain = DefaultTerrain;
  d.beginShadows = BeginBlobShadowPass;
  d.shadow = DefaultShadow;
  return d;
}

// Returns the drawers in force before, so a caller can put them back. An empty drawer is allowed,
// as the passes test each one before the call.
StageDrawers SetStageDrawers(const StageDrawers& drawers) {
  const StageDrawers before = Drawers();
  g_drawers = drawers;
  g_drawersSet = true;
  return before;
}

// ---- window and culling

bool SetViewWindow(int view) {
  // The window is the ground rectangle around the eye and the view's far corners, taken into the
  // world and turned into cells.
  const Mat4& toWorld = g_CameraToWorldMatrices[view];
  const float depth = GetViewFogFar(view) + g_CameraExtraFar[view];
  float x, y;
  // Views below 6 are perspective and widen with the depth; the others are orthographic, with a
  // fixed half width and height.
  if (view < 6) {
    x = std::tan(GetCameraFovRadians(view) * 0.5f) * depth;
    const float distance = GetCameraDistance(view);
    y = distance != 0.0f ? static_cast<float>(GetLayoutViewHeight() + 2) / distance * depth : 0.0f;
  } else {
    x = g_Cameras[view].view.orthoWidth * 0.5f;
    y = g_Cameras[view].view.orthoHeight * 0.5f;
  }
  const Vec4 corners[4] = {
      {-x, 0, -depth, 1}, {x, 0, -depth, 1}, {-x, y, -depth, 1}, {x, y, -depth, 1}};
  Vec4 eye{};
  GetCameraEye(view, &eye);
  float minX = eye.x, maxX = eye.x, minZ = eye.z, maxZ = eye.z;
  for (const Vec4& c : corners) {
    const Vec4 p = Vec4Transform(c, toWorld);
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minZ = std::min(minZ, p.z);
    maxZ = std::max(maxZ, p.z);
  }
  StageViewWindow w{CellOf(minX), CellOf(minZ), CellOf(maxX), CellOf(maxZ)};
  // View 4 gets a wider margin: one more cell on the low sides and two on the high ones, or one
  // when the high side is already at 318 or beyond.
  if (view == 4) {
    if (w.minX > 0) --w.minX;
    if (w.minZ > 0) --w.minZ;
    w.maxX += w.maxX >= 318 ? 1 : 2;
    w.maxZ += w.maxZ >= 318 ? 1 : 2;
  } else {
    ++w.maxX;
    ++w.maxZ;
  }

  // Cleared before the early returns, so a view that sees no stage keeps no items, emitters or
  // window from the view before.
  g_seeThroughCount = 0;
  g_emitterCount = 0;
  g_nodeWindow = {};
  g_window = {};
  const StageHeader* h = g_StageHeader;
  if (!h || h->width <= 0 || h->depth <= 0) return false;
  // In 64 bits: the file's first column and row may lie anywhere in the int range.
  const std::int64_t x0 = h->firstColumn, z0 = h->firstRow;
  const std::int64_t x1 = x0 + h->width - 1, z1 = z0 + h->depth - 1;
  if (!(w.minX <= x1 + 1 && w.minZ <= z1 + 1 && x0 <= w.maxX && z0 <= w.maxZ)) return false;
  // Cells of the terrain: a cell's far corners are the next vertices. Each bound lies between
  // the window's own value and the terrain's start, so it stays in the int range.
  const auto clampTo = [](std::int32_t v, std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, lo, hi));
  };
  w.minX = clampTo(w.minX, x0, x1);
  w.maxX = clampTo(w.maxX, x0, x1);
  w.minZ = clampTo(w.minZ, z0, z1);
  w.maxZ = clampTo(w.maxZ, z0, z1);
  g_window = w;
  const std::int32_t gx0 = g_StageNodeGridOrigin[0], gz0 = g_StageNodeGridOrigin[1];
  // A node cell spans 5 terrain cells. The minimum rounds down and the excluded end rounds up:
  // terrain cells 12 to 23 give node cells 2 to 4, stored as 2 and 5.
  g_nodeWindow.minX = std::clamp(w.minX / 5, gx0, gx0 + g_StageNodeGridSize[0]);
  g_nodeWindow.maxX = std::clamp((w.maxX + 4) / 5, gx0, gx0 + g_StageNodeGridSize[0]);
  g_nodeWindow.minZ = std::clamp(w.minZ / 5, gz0, gz0 + g_StageNodeGridSize[1]);
  g_nodeWindow.maxZ = std::clamp((w.maxZ + 4) / 5, gz0, gz0 + g_StageNodeGridSize[1]);
  // 0 is the stamp of a fresh stage: never a pass's.
  if (++g_stamp == 0) g_stamp = 1;
  return true;
}

void BuildViewCullMatrix(int view) {
  const CameraRecord& c = g_Cameras[view];
  // The culling eye is moved back along the line of sight, so that boxes close beside the real eye
  // still pass the test.
  const float back = view == 4 ? 2000.0f : 1200.0f;
  const Vec4 along =
      Vec3Normalize({c.eye.x - c.target.x, c.eye.y - c.target.y, c.eye.z - c.target.z, 0});
  const Vec4 from{c.eye.x + along.x * back, c.eye.y + along.y * back, c.eye.z + along.z * back, 1};
  const Vec4 up{-c.downAxis.x, -c.downAxis.y, -c.downAxis.z, 0};
  // Right-handed look-at.
  const Vec4 zAxis =
      Vec3Normalize({from.x - c.target.x, from.y - c.target.y, from.z - c.target.z, 0});
  const Vec4 xAxis = Vec3Normalize(Vec3Cross(up, zAxis));
  const Vec4 yAxis = Vec3Cross(zAxis, xAxis);
  const Mat4 look{{{xAxis.x, yAxis.x, zAxis.x, 0},
                   {xAxis.y, yAxis.y, zAxis.y, 0},
                   {xAxis.z, yAxis.z, zAxis.z, 0},
                   {-Vec3Dot(xAxis, from), -Vec3Dot(yAxis, from), -Vec3Dot(zAxis, from), 1}}};
  // Maps clip x and y from -w..w to 0..w, the range IsBoxVisible tests: x = -w becomes 0 and x = w
  // stays w.
  const Mat4 toUnit{{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};
  g_cull[view] = MatrixMultiply(MatrixMultiply(look, g_CameraProjections[view]), toUnit);
}

const Mat4& GetViewCullMatrix(int view) { return g_cull[view]; }

bool IsBoxVisible(int view, const Vec4& min, const Vec4& max) {
  const Mat4& m = g_cull[view];
  // One bit for each plane. A box is hidden only if all eight corners lie outside the same plane.
  // With one corner off the left (1) and another off the right (2), the AND is 0 and the box
  // counts as visible, so large boxes may pass without being on screen.
  std::uint32_t all = 0x3F;
  for (int i = 0; i < 8; ++i) {
    const Vec4 p{i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z, 1.0f};
    const Vec4 q = Vec4Transform(p, m);
    std::uint32_t code = 0;
    if (q.x < 0) code |= 1;
    if (q.x > q.w) code |= 2;
    if (q.y < 0) code |= 4;
    if (q.y > q.w) code |= 8;
    if (q.z < 0) code |= 16;
    if (q.z > q.w) code |= 32;
    all &= code;
    if (!all) return true;
  }
  return false;
}

StageViewWindow GetStageViewWindow() { return g_window; }

// ---- the passes

void DrawStageMainPass(int view) {
  // Views 0, 1 and 6 use side 0, the rest side 1. The side picks which of a part's two alphas
  // applies.
  const int side = view >= 2 && view != 6 ? 1 : 0;
  if (!BeginStagePass(view, side)) return;
  ResetMeshDrawState(view);
  ResetNodes();
  const StageDrawers& d = Drawers();
  if (!IsLateTerrainStage()) {
    if (d.terrain) d.terrain(view);
    CollectMeshRecords();
    // Drawn before BeginPartDraw, so the mesh records do not get the parts' set-up.
    DrawAndResetLists(true, true);
    BeginPartDraw();
    CollectParts();
    CollectExtraDraws();
    DrawAndResetLists(true, true);
    return;
  }
  BeginPartDraw();
  CollectParts();
  CollectExtraDraws();
  DrawAndResetLists(true, true);
  if (g_Device) {
    // The terrain follows the parts here, so the alpha test they may have left is loosened to drop
    // only pixels with zero alpha, and the shader matrix goes back to identity.
    g_Device->SetRenderState(D3DRS_ALPHAREF, 0);
    g_Device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  }
  SetVertexShaderMatrix(0, MatrixIdentity());
  if (d.terrain) d.terrain(view);
  CollectMeshRecords();
  DrawAndResetLists(true, true);
}

void DrawStageShadowPass(int view, int a, int b) {
  // `a` lets keyed parts through, and `b` lets mesh records and queued single parts through; plain
  // stage parts are drawn either way.
  if (!BeginStagePass(view, view == 7 ? 1 : 0)) return;
  ResetMeshDrawState(view);
  ResetNodes();
  if (!IsLateTerrainStage()) {
    // Kept as the game does it: the mesh records are visited and stamped but not drawn (only a
    // full node buffer draws those collected so far).
    CollectMeshRecords();
    ResetNodes();
    BeginPartDraw();
    CollectParts();
    if (a) CollectExtraDraws();
    DrawAndResetLists(a != 0, b != 0);
    return;
  }
  CollectParts();
  CollectExtraDraws();
  DrawAndResetLists(a != 0, b != 0);
  CollectMeshRecords();
  if (b)
    DrawAndResetLists(true, true);
  else
    ResetNodes();
}

void DrawStageBlendedPass(int view) {
  // The range runs to the current end of the shared list, so this has to follow its own view's
  // main pass before another view adds parts.
  const int first = g_specialFirst[view];
  const StageDrawers& d = Drawers();
  if (!(AppShadowDetail() & 2) && g_specialCount > first) {
    if (d.beginShadows) d.beginShadows(view);
    for (int i = first; i < g_specialCount; ++i) {
      const StagePropPart* part = g_special[i].part;
      Vec4 at{part->position[0], part->position[1], part->position[2], 1.0f};
      // Parts with both special bits set get their shadow position raised by 150.
      if ((part->flags & kPartSpecialBits) == 0xc000) at.y += 150.0f;
      if (d.shadow) d.shadow(at, &g_special[i].shadow);
    }
  }
  ApplyCameraTransforms(view);
  BuildViewCullMatrix(view);
  SetStandardAlphaBlend();
  SetModulateStagePreset();
  if (g_Device) {
    g_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
    g_Device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  }
  ApplySurfaceStates(view);
  if (!g_StageHeader || !(g_StageHeader->surfaceMask & 0xF)) return;
  ApplyStageTestWord(kAlwaysPassWord);
  // The window and stamp are still those of the last pass set-up. A record that pass already
  // visited through list A is therefore not visited again here.
  g_view = view;
  g_side = view > 1 ? 1 : 0;
  ResetNodes();
  CollectSurfaceMeshes();
  DrawAndResetLists(true, true);
}

void DrawStageGimmickObjects(int view) {
  g_view = view;
  g_side = view > 1 ? 1 : 0;
  // g_seeThrough was filled by CollectParts and is emptied by the next SetViewWindow, so this
  // belongs after the same view's main pass.
  if (!g_seeThroughCount && g_lastFadedExtra < 0) return;
  SetDefaultModelStates(view, 1);
  ResetNodes();
  // Sorted insertion makes plain part nodes, while the other branch keeps the collected order and
  // sets the alpha test for each item.
  const bool sorted = IsRenderTargetTextureActive() && (AppShadowDetail() & 2);
  for (int i = 0; i < g_seeThroughCount; ++i) {
    StageNodeItem* item = g_seeThrough[i];
    const StagePropPart* part = Resolve<StagePropPart>(item->part);
    if (!part || !PartBoxVisible(part)) continue;
    item->flags |= kStageItemVisible;
    const int which = item->flags & kStageItemSecondList ? 1 : 0;
    if (sorted)
      InsertSorted(which, item, item->key);
    else
      Append(which, item, kAlphaTestedPartNode);
  }
  // Goes backwards, so the faded block queued last is drawn first. The minimum keeps the start
  // within the current list.
  for (int i = std::min(g_lastFadedExtra, g_extraCount - 1); i >= 0; --i)
    if (g_extra[i].flags & kExtraDrawFaded)
      AppendKeyedParts(static_cast<KeyedBlockHeader*>(g_extra[i].object));
  DrawAndResetLists(true, true);
}

// ---- the extra draw list

void QueueStageExtraDraw(void* object, int kind) {
  // Only the pointer is kept, so the object has to live until ClearStageExtraDraw. Entries beyond
  // the limit are dropped. Any kind other than 0 is later handled as a single part.
  if (g_extraCount >= kStageExtraDraws) return;
  g_extra[g_extraCount++] = {object, kind == 0   ? kExtraDrawKeyedBlock
                                     : kind == 1 ? kExtraDrawPart
                                                 : 0};
}

void ClearStageExtraDraw() {
  g_extraCount = 0;
  g_lastFadedExtra = -1;
}

int GetStageExtraDrawCount() { return g_extraCount; }
std::uint32_t GetStageExtraDrawFlags(int entry) {
  return entry >= 0 && entry < g_extraCount ? g_extra[entry].flags : 0;
}

void SetStageAlphaTestMode(int flag) {
  ApplyStageTestWord(flag ? kAlphaTestedWord : kAlwaysPassWord);
}

int GetVisibleEmitterCount() { return g_emitterCount; }
StageProp* const* GetVisibleEmitterProps() { return g_emitters; }
void PlaceVisibleEmitters(StageProp* const* props, int count) {
  // Replaces the list as given, without looking for duplicates; the next SetViewWindow clears it
  // again.
  g_emitterCount = 0;
  for (int i = 0; i < count && g_emitterCount < kStageVisibleEmitters; ++i)
    g_emitters[g_emitterCount++] = props[i];
}

// ---- special parts and stamps

int GetStageSpecialPartCount() { return g_specialCount; }
const StagePropPart* GetStageSpecialPart(int index) {
  return index >= 0 && index < g_specialCount ? g_special[index].part : nullptr;
}
int GetStageSpecialFirstIndex(int view) { return g_specialFirst[view]; }

// Has to run before the first blended pass, since nothing else here builds the slots' shadow
// ellipses.
void ResetStageSpecialParts() {
  for (SpecialSlot& s : g_special) {
    s.part = nullptr;
    BuildBlobShadowEllipse(&s.shadow, 130.0f, 130.0f);
  }
  g_specialCount = 0;
  for (int& f : g_specialFirst) f = 0;
}

void ResetStageVisitStamp() {
  // The stamp and the records' stamps restart together. If only the counter went back to 0,
  // records could still hold a number that a coming pass will use.
  g_stamp = 0;
  IndexMeshRecords();
}

// ---- visible-part bitmaps

bool IsStageModelDrawn(std::uint32_t model) {
  return model < kModelBits && (g_modelBits[model / 32] >> (model % 32) & 1);
}
bool IsPropStretchDrawn(std::uint32_t stretch) {
  return stretch < kStretchBits && (g_stretchBits[stretch / 32] >> (stretch % 32) & 1);
}
bool IsPartTypeDrawn(std::uint32_t type) { return type < kTypeBits && (g_typeBits >> type & 1); }

std::uint32_t PropStretchOf(const StagePropPart* part) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(SectionSevenStart());
  const auto* at = reinterpret_cast<const std::uint8_t*>(part);
  // An address before the section, or no section at all, gives 1024, which both SetBit and
  // IsPropStretchDrawn reject. Otherwise byte 5000 lies in stretch 2 (5000 / 2304), and anything
  // too far is capped at 1024.
  if (!base || at < base) return kStretchBits;
  return static_cast<std::uint32_t>(
      std::min<std::size_t>((at - base) / kPropStretchBytes, kStretchBits));
}

void ClearVisiblePartBitmaps() {
  std::memset(g_modelBits, 0, sizeof g_modelBits);
  std::memset(g_stretchBits, 0, sizeof g_stretchBits);
  g_typeBits = 0;
}

void SetDrawnPartHooks(const DrawnPartHooks& hooks) { g_drawnPartHooks = hooks; }
