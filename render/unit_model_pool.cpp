/*
 * Holds the storage behind the units drawn in battle: model slots with bones and matrices, one per
 * shown character and shared by the views, and draw records, one per character and view.
 * CreateBattleModelPool fixes the view count and builds both. QueueUnitIfVisible lists candidates;
 * UpdateUnitDrawLists then releases records that left the view, sorts the candidates and attaches
 * records within the limit. Attaching takes a slot unless the other view already holds one;
 * releasing the last record frees the slot for reuse, while its buffers stay until the pool is
 * released.
 */
#include "render/unit_model_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/stage/collision_queries.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/state/character_table.h"
#include "battle/state/player_table.h"
#include "battle/state/unit_table.h"
#include "battle/state/unit_types.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "render/battle_motion.h"
#include "render/cameras.h"
#include "render/draw_nodes.h"
#include "render/model_params.h"
#include "render/model_roster.h"
#include "render/views.h"
#include "render/weapon_set.h"
#include "render/weapon_trails.h"
#include "save/settings_files.h"

BattleModelSlot g_BattleModelSlots[kBattleModelSlotCount];
UnitDrawRecord g_UnitDrawRecordTables[kUnitDrawViews][kUnitDrawRecordCount];
UnitDrawList g_UnitDrawLists[kUnitDrawViews];

namespace {

constexpr int kOneViewLimits[kUnitModelGroups] = {0, 10, 6, 6};  // persons: the visible count
// Blob shadow radii a (along z) and b (along x).
constexpr float kShadowRadii[kUnitModelGroups][2] = {{60, 60}, {180, 60}, {250, 90}, {350, 350}};
// Engines keep a copy of their node list (at most 14 nodes) behind their bone matrices.
constexpr std::uint32_t kEngineNodeRows = (14 * kEngineNodeBytes + sizeof(Mat4) - 1) / sizeof(Mat4);

int g_viewCount = 1;
// The slots' buffers are this pool's only between creation and release (tests place others).
bool g_slotBuffersOwned = false;
int g_groupLimits[kUnitModelGroups] = {22, 10, 6, 6};

// The weapon block of a person slot: its attachment and the two hands' swing trails.
struct UnitWeaponBlock {
  // Must stay the first member: slots store its address as weapons, and FreeSlotBuffers casts that
  // back to the whole block.
  UnitWeaponAttachment attachment;
  WeaponSwingRecord swing;
};

bool EventScene() { return (g_BattleFlags & BATTLE_EVENT_SCENE) != 0; }

bool IsVehicleRow(int row) { return row >= 288 && row <= 297; }

int LeaderClassOf(int character) {
  const CharacterBrain* brain = GetCharacterBrain(character);
  const UnitRecord* unit = brain ? GetBrainUnit(brain) : nullptr;
  return unit ? unit->leaderClass : 0;
}

// The player whose control record serves the view.
int PlayerOfView(int view) { return g_viewCount == 2 && view == 1 ? 1 : 0; }

BattleModelSlot* SlotOf(const CharacterRecord* c) {
  return c && c->modelSlot < kBattleModelSlotCount ? &g_BattleModelSlots[c->modelSlot] : nullptr;
}

// The weapon nodes are freed before the block that points to them. Marking the slot unused keeps
// AcquireBattleModelSlot from choosing it.
void FreeSlotBuffers(BattleModelSlot& s) {
  delete[] s.worldBlocks[0];
  delete[] s.worldBlocks[1];
  delete[] s.bones;
  delete[] s.faceChannels;
  if (s.weapons) {
    auto* block = reinterpret_cast<UnitWeaponBlock*>(s.weapons);
    for (DrawNode* node : block->attachment.nodes) FreeModelClone(node);
    delete block;
  }
  s = {};
  s.owner = kFreeSlotOwner;
  s.skeletonType = kSkeletonUnused;
}

// A node of the instance: its clone, or a plain node where it keeps no vertex copy to clone.
DrawNode* MakeNode(ModelInstance* instance) {
  if (!instance) return nullptr;
  if (DrawNode* clone = CloneModelInstance(instance)) return clone;
  return CreateDrawNode(&GetMainHeap()->pool, instance);
}

void FreeRecordBuffers(UnitDrawRecord& r) {
  for (std::uint32_t* p : r.packets) FreeGameMemory(p);
  for (DrawNode* node : r.nodes) FreeModelClone(node);
  r = {};
  r.owner = kFreeSlotOwner;
}

}  // namespace

// The setting is capped at 15 and adds up to 20 models to the base of 22: 0 gives 22, 7 gives 22 +
// 9 = 31, 15 gives 42. Without settings the result is 22.
int GetVisibleUnitModelCount() {
  const GraphicsSettings* g = CurrentAppView().graphicsSettings;
  const std::uint32_t s = g ? std::min<std::uint32_t>(g->characterCount, 15) : 0;
  return 22 + static_cast<int>(static_cast<float>(s) * 0.06666667f * 20.0f);
}

int GetUnitModelViewCount() { return g_viewCount; }

int GetUnitModelGroupLimit(int group) {
  return group >= 0 && group < kUnitModelGroups ? g_groupLimits[group] : 0;
}

// Searches from the last group down, so the first start at or below the index names its group;
// this relies on kGroupFirstSlot ascending. A negative index ends as group 0.
int UnitModelGroupOf(int index) {
  for (int g = kUnitModelGroups - 1; g >= 0; --g)
    if (index >= kGroupFirstSlot[g]) return g;
  return 0;
}

void FillUnitDrawPackets(std::uint32_t* w) {
  // Words not set below have to be zero. The highest one written is w[59], so the buffer needs at
  // least 60 words.
  std::memset(w, 0, kUnitPacketBytes);
  w[0] = 0x11000000u;
  w[3] = 0x50000004u;
  w[4] = 0x00008003u;
  w[5] = 0x10000000u;
  w[6] = 14;
  w[10] = 6;
  w[12] = 68;
  w[14] = 66;
  w[16] = 0x000517FBu;
  w[18] = 71;
  w[23] = 0x6C090007u;
  w[59] = 128;
}

// ---- life

void ApplyUnitModelLimits() {
  const int visible = GetVisibleUnitModelCount();
  for (int g = 0; g < kUnitModelGroups; ++g) {
    const int one = g == 0 ? visible : kOneViewLimits[g];
    // Both views draw from the same slots, so with two views each gets half: 42 persons become 21,
    // and 10 become 5. Odd counts round down, 31 to 15.
    g_groupLimits[g] = g_viewCount == 2 ? one / 2 : one;
  }
}

void ResetUnitModelLimits() {
  g_groupLimits[0] = GetVisibleUnitModelCount();
  for (int g = 1; g < kUnitModelGroups; ++g) g_groupLimits[g] = kOneViewLimits[g];
}

void ClearUnitDrawRecordTables() {
  for (auto& table : g_UnitDrawRecordTables)
    for (UnitDrawRecord& r : table) {
      // Overwrites the pointers without freeing what they refer to; DestroyUnitDrawRecords is the
      // one that frees packets and nodes.
      r = {};
      r.owner = kFreeSlotOwner;
    }
}

void CreateUnitDrawRecords() {
  DestroyUnitDrawRecords();
  // The records' nodes are first made from this instance, so the roster models must be built
  // before the pool.
  ModelInstance* first = g_OfficerModelSlots[0].instance;
  for (int v = 0; v < g_viewCount; ++v)
    for (int i = 0; i < kUnitDrawRecordCount; ++i) {
      UnitDrawRecord& r = g_UnitDrawRecordTables[v][i];
      r = {};
      r.owner = kFreeSlotOwner;
      r.view = static_cast<std::uint8_t>(v);
      r.group = static_cast<std::uint8_t>(UnitModelGroupOf(i));
      BuildBlobShadowEllipse(&r.shadow, kShadowRadii[r.group][0], kShadowRadii[r.group][1]);
      r.alpha = kDrawAlphaVisible;
      for (auto& p : r.packets) {
        // Display packets refer to these buffers: they live in the game heap.
        p = static_cast<std::uint32_t*>(AllocGameMemory(16, kUnitPacketBytes));
        if (p) FillUnitDrawPackets(p);
      }
      for (auto& node : r.nodes) node = MakeNode(first);
    }
}

void DestroyUnitDrawRecords() {
  for (auto& table : g_UnitDrawRecordTables)
    for (UnitDrawRecord& r : table) FreeRecordBuffers(r);
}

void CreateBattleModelSlots() {
  FreeBattleModelSlotBuffers();
  const int visible = GetVisibleUnitModelCount();
  OfficerModelSlot* item = GetFieldItemModel(0);
  g_slotBuffersOwned = true;
  for (int i = 0; i < kBattleModelSlotCount; ++i) {
    BattleModelSlot& s = g_BattleModelSlots[i];
    s = {};
    s.owner = kFreeSlotOwner;
    const int group = UnitModelGroupOf(i);
    // Persons above the visible count get no buffers; the unused mark makes AcquireBattleModelSlot
    // pass over them.
    if (group == 0 && i >= visible) {
      s.skeletonType = kSkeletonUnused;
      continue;
    }
    s.skeletonType = static_cast<std::uint8_t>(group);
    const std::uint32_t capacity = SkeletonBoneCapacity(group);
    // Engine blocks get extra matrices at the end, enough for 14 nodes rounded up to whole
    // matrices, to hold the node list that AcquireBattleModelSlot copies in.
    const std::uint32_t rows = capacity + (group == kSkeletonEngine ? kEngineNodeRows : 0);
    for (auto& block : s.worldBlocks) block = new Mat4[rows]();
    s.bones = new SkeletonBone[capacity]();
    for (std::uint32_t j = 0; j < capacity; ++j) {
      s.bones[j].scale = {1, 1, 1, 1};
      // Bones keep addresses inside the two blocks, so the blocks cannot be moved or replaced
      // while the bones are in use.
      s.bones[j].world[0] = &s.worldBlocks[0][j];
      s.bones[j].world[1] = &s.worldBlocks[1][j];
    }
    s.motionScale = 1.0f;
    s.engineAlpha[0] = s.engineAlpha[1] = kDrawAlphaVisible;
    if (group != 0) continue;
    s.faceChannels = new FaceMotionChannel[kFaceMotionChannels]();
    InitFaceMotionChannels(s.faceChannels, kFaceChannelBase);
    auto* block = new UnitWeaponBlock();
    if (item)
      for (auto& node : block->attachment.nodes) node = MakeNode(item->instance);
    for (WeaponTrail& t : block->swing.trails) {
      InitWeaponTrailVertices(&t);
      ResetWeaponTrail(&t);
    }
    s.weapons = &block->attachment;
    s.weaponSwing = &block->swing;
  }
}

void FreeBattleModelSlotBuffers() {
  // Slots filled from elsewhere are left as they are. Freeing clears the flag, so a second call
  // does nothing.
  if (!g_slotBuffersOwned) return;
  for (BattleModelSlot& s : g_BattleModelSlots) FreeSlotBuffers(s);
  g_slotBuffersOwned = false;
}

void ResetUnitDrawLists() {
  for (UnitDrawList& list : g_UnitDrawLists) {
    for (UnitDrawListEntry& e : list.entries) e = {kFreeSlotOwner, 0};
    list.count = 0;
  }
}

void CreateBattleModelPool(int viewCount) {
  // The view count comes first: the limits are halved by it and the record tables are built up to
  // it.
  g_viewCount = viewCount == 2 ? 2 : 1;
  ApplyUnitModelLimits();
  CreateUnitDrawRecords();
  CreateBattleModelSlots();
  ResetUnitDrawLists();
  InitCharacterTable();
}

void InitBattleUnitModels() {
  ResolveRosterModelTypeMotions();
  BuildRosterModelInstances();
  BuildPlayerEditOfficerModels();
  CreateBattleModelPool((g_BattleFlags & BATTLE_SPLIT_SCREEN) ? 2 : 1);
  InstantiateWeaponModels();
}

void ReleaseBattleModelPool() {
  DestroyUnitDrawRecords();
  FreeBattleModelSlotBuffers();
}

// ---- slots and records

int AcquireBattleModelSlot(int character, OfficerModelSlot* source, int group) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (!c || !source || group < 0 || group >= kUnitModelGroups) return kNoBattleModelSlot;
  int found = kNoBattleModelSlot;
  // Prefers the slot the character already owns. The first free one is just remembered, because
  // the owned slot may come later in the range.
  for (int i = kGroupFirstSlot[group]; i < kGroupFirstSlot[group + 1]; ++i) {
    const BattleModelSlot& s = g_BattleModelSlots[i];
    if (s.skeletonType == kSkeletonUnused || !s.bones) continue;
    if (s.owner == character) {
      found = i;
      break;
    }
    if (s.owner == kFreeSlotOwner && found == kNoBattleModelSlot) found = i;
  }
  if (found == kNoBattleModelSlot) return found;
  BattleModelSlot& s = g_BattleModelSlots[found];
  const std::uint32_t capacity = SkeletonBoneCapacity(s.skeletonType);
  if (group == kSkeletonEngine) {
    const auto* nodes = static_cast<const std::uint8_t*>(source->objectData);
    // The nodes go right behind the matrices in use, at index boneCount rather than at the
    // capacity, and into both blocks.
    if (BuildObjectBonePose(nodes, &c->root, s.bones, capacity, &s.composeCount, &s.boneCount)) {
      const auto n = static_cast<std::uint32_t>(s.boneCount);
      for (Mat4* block : s.worldBlocks) std::memcpy(block + n, nodes, n * kEngineNodeBytes);
    }
  } else {
    BuildUnitBonePose(source->poseData.data, source->poseData.bytes, &c->root, s.bones, capacity,
                      &s.composeCount, &s.boneCount);
    if (source->faceMotions.data) StartFaceMotionChannels(s.faceChannels, source->faceMotions.data);
    if (s.weapons) {
      AttachUnitWeaponModels(c->appearanceId, s.weapons);
      for (WeaponTrail& t : s.weaponSwing->trails) ResetWeaponTrail(&t);
    }
  }
  // From here on the slot is reset even when the character already owned it, so a new attachment
  // starts without the effects and pose state of the last one.
  s.auraKind = 9;
  std::memset(s.effectAnchors, 255, sizeof s.effectAnchors);
  s.extraAnchor = 255;
  s.handAnchors[0] = s.handAnchors[1] = 255;
  s.visualsAction = -1;
  s.visualsFrame = 0.0f;
  s.modelParams = source->modelParams;
  s.targetSampled = 0;
  s.motionScale = 1.0f;
  if (group == 0) {
    // A model without a height keeps scale 1 rather than dividing by zero.
    const float own = GetModelParamHeight(c->weaponType);
    // Own height over that of the model kind: 180 against 200 scales motion by 0.9. A quotient
    // that is not finite also leaves the scale at 1.
    const float reference = GetModelParamHeight(GetModelKindRow(c->modelId).heightWeaponType);
    if (own > 0.0f && reference > 0.0f && std::isfinite(own / reference))
      s.motionScale = own / reference;
  }
  s.owner = character;
  s.posed[0] = s.posed[1] = 0;
  s.lastPosedParity = 0;
  s.rootTranslation[0] = s.rootTranslation[1] = 0.0f;
  s.rootHeight = 0.0f;
  s.storedYaw[0] = s.storedYaw[1] = 0.0f;
  c->modelSlot = static_cast<std::uint8_t>(found);
  return found;
}

UnitDrawRecord* AcquireUnitDrawRecord(int view, int character, int group, OfficerModelSlot* source,
                                      int colour, bool eventFlag) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (!c || view < 0 || view >= g_viewCount || group < 0 || group >= kUnitModelGroups)
    return nullptr;
  UnitDrawRecord* table = g_UnitDrawRecordTables[view];
  const int first = kGroupFirstSlot[group];
  const int end = std::min(first + g_groupLimits[group], kGroupFirstSlot[group + 1]);
  UnitDrawRecord* r = nullptr;
  // An existing record is returned as it stands, with its source, colour and alpha unchanged. The
  // whole range is searched before a free record is taken, so a character does not get two in one
  // view.
  for (int i = first; i < end; ++i)
    if (table[i].inUse && table[i].owner == character) return &table[i];
  for (int i = first; i < end && !r; ++i)
    if (!table[i].inUse) r = &table[i];
  if (!r) return nullptr;

  // If the other view shows the character, its slot and pose are shared; acquiring again would
  // reset a pose that view is using. view is 0 or 1 here, so 1 - view is the other one.
  const bool inOtherView = (c->viewBits & (1u << (1 - view))) && SlotOf(c);
  if (!inOtherView) {
    const bool hadNone = c->viewBits == 0;
    if (AcquireBattleModelSlot(character, source, group) == kNoBattleModelSlot) return nullptr;
    if (!(CharacterEntryFlags(*c) & 0x20)) {
      Vec4 p = c->centre;
      // World y grows downward, so the ground query starts 30 units above the centre.
      p.y -= 30.0f;
      c->groundHeight = g_MenuModelViewActive ? 0.0f : GetGroundHeight(p);
    }
    // A unit that comes into view shows its motion as it stands, without a blend-in.
    if (!eventFlag && c->frame < 0.0f && hadNone) c->frame = 0.0f;
  }
  r->owner = static_cast<std::int16_t>(character);
  r->colour = static_cast<std::uint8_t>(colour);
  r->inUse = 1;
  r->source = source;
  r->key = 0;
  r->counter = 0;
  // drawBookkeeping is set when a unit is turned away for lack of room; such a unit starts at
  // alpha 0 when it gets a record.
  r->alpha = c->drawBookkeeping[view] == 0 ? kDrawAlphaVisible : 0;
  SlotOf(c)->drawRecords[view] = r;
  c->viewBits |= static_cast<std::uint8_t>(1u << view);
  return r;
}

UnitDrawRecord* AttachUnitDrawRecord(int character, int view, OfficerModelSlot* source,
                                     OfficerModelSlot* parts, bool eventFlag) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (!c) return nullptr;
  // Rows 288 and 289 become groups 1 and 2 with a mount colour, 290 to 297 group 3 with colour 0,
  // and the rest group 0 with a colour from their unit type.
  const int row = c->unitTypeRow;
  int group = 0, colour = 0;
  if (row == 288 || row == 289) {
    group = row == 288 ? 1 : 2;
    colour = GetMountColour(character);
  } else if (IsVehicleRow(row)) {
    group = 3;
  } else {
    colour = GetUnitTypeColour(row);
    if (c->weaponType != 42 && c->weaponType != 43) colour *= 2;
  }
  UnitDrawRecord* r = AcquireUnitDrawRecord(view, character, group, source, colour, eventFlag);
  if (!r) return nullptr;
  r->partsSource = parts;
  // Runs for an existing record too, so a rider who had no slot at the first attach is linked at a
  // later one.
  if ((group == 1 || group == 2) && c->mountLink != kNoMount) {
    const CharacterRecord* rider = GetCharacterRecord(c->mountLink);
    BattleModelSlot* riderSlot = SlotOf(rider);
    BattleModelSlot* mountSlot = SlotOf(c);
    // The rider follows the saddle.
    if (riderSlot && mountSlot && riderSlot->bones && mountSlot->bones &&
        ((CharacterEntryFlags(*rider) & 0x08000000u) || eventFlag))
      riderSlot->bones[0].parent = &mountSlot->bones[1];
  }
  return r;
}

UnitDrawRecord* AttachUnitDrawRecordForScene(int view, int character, OfficerModelSlot* source,
                                             OfficerModelSlot* parts) {
  return AttachUnitDrawRecord(character, view, source, parts, EventScene());
}

UnitDrawRecord* AttachUnitDrawRecordByRow(int view, int character) {
  OfficerModelSlot *source = nullptr, *parts = nullptr;
  GetUnitModelSource(character, &source, &parts);
  return AttachUnitDrawRecord(character, view, source, parts, EventScene());
}

UnitDrawRecord* AttachUnitDrawRecordByRowNoScene(int view, int character) {
  OfficerModelSlot *source = nullptr, *parts = nullptr;
  GetUnitModelSource(character, &source, &parts);
  return AttachUnitDrawRecord(character, view, source, parts, false);
}

void ReleaseUnitDrawRecord(UnitDrawRecord* r) {
  if (!r) return;
  CharacterRecord* c = r->inUse ? GetCharacterRecord(r->owner) : nullptr;
  if (c) {
    if (BattleModelSlot* s = SlotOf(c)) {
      s->drawRecords[r->view & 1] = nullptr;
      c->viewBits &= static_cast<std::uint8_t>(~(1u << r->view));
      // The slot goes back when the last view lets go, but its buffers stay. While one view is
      // left, the slot and its pose remain.
      if (c->viewBits == 0) {
        s->owner = kFreeSlotOwner;
        c->modelSlot = kNoModelSlot;
      }
    } else {
      c->viewBits &= static_cast<std::uint8_t>(~(1u << r->view));
    }
  }
  // Packets, nodes and shadow stay with the record for its next owner.
  r->inUse = 0;
  r->counter = 0;
  r->owner = kFreeSlotOwner;
}

UnitDrawRecord* FindUnitDrawRecord(int character, int view) {
  if (view < 0 || view >= kUnitDrawViews) return nullptr;
  for (UnitDrawRecord& r : g_UnitDrawRecordTables[view])
    if (r.inUse && r.owner == character) return &r;
  return nullptr;
}

void ReleaseUnitDrawRecordsOfUnit(int character) {
  for (int v = 0; v < kUnitDrawViews; ++v)
    for (UnitDrawRecord& r : g_UnitDrawRecordTables[v])
      if (r.inUse && r.owner == character) ReleaseUnitDrawRecord(&r);
}

void ReleaseAllUnitDrawRecords() {
  for (auto& table : g_UnitDrawRecordTables)
    for (UnitDrawRecord& r : table)
      if (r.inUse) ReleaseUnitDrawRecord(&r);
}

int GetCharacterDrawAlpha(int character, int view) {
  const UnitDrawRecord* r = FindUnitDrawRecord(character, view);
  return r ? r->alpha : 0;
}

BattleModelSlot* GetCharacterModelSlot(int character) {
  return SlotOf(GetCharacterRecord(character));
}

// The low bit of parity picks one of the two blocks. The bone is checked against the skeleton's
// capacity, not boneCount, so a bone the model lacks still gives a matrix.
const Mat4* GetSlotBoneMatrix(const BattleModelSlot& slot, int bone, int parity) {
  const Mat4* block = slot.worldBlocks[parity & 1];
  if (!block || bone < 0 ||
      static_cast<std::uint32_t>(bone) >= SkeletonBoneCapacity(slot.skeletonType))
    return nullptr;
  return &block[bone];
}

// ---- visibility and queues

namespace {

// Returns 0 when out of view, otherwise a depth step of 64 units counted from 1, so larger means
// farther. With near at 96, a depth of 1000 gives 904 >> 6 = 14, hence 15.
int LodFromView(int camera, const Vec4& position, Vec4* out, float near, float xScale,
                float yScale) {
  const Vec4 v = Vec4Transform({position.x, position.y, position.z, 1.0f},
                               g_CameraLodMatrices[camera & 7]);
  if (out) *out = v;
  const float d = GetCameraDistance(camera & 7);
  if (near < v.z && v.z < GetViewFogFar(camera & 7) && std::fabs(v.x) < xScale * d + v.w &&
      std::fabs(v.y) < yScale * d + v.w)
    return (static_cast<int>(v.z - near) >> 6) + 1;
  return 0;
}

}  // namespace

int ComputeUnitViewLod(int camera, const Vec4& position, Vec4* viewPosition) {
  return LodFromView(camera, position, viewPosition, EventScene() ? 1.0f : 96.0f, 0.375f,
                     0.6875f);
}

int ComputeUnitViewLodByKind(int camera, int group, const Vec4& position, Vec4* viewPosition) {
  constexpr float kNear[4] = {96, 96, 96, 32};
  constexpr float kX[4] = {0.4375f, 0.9375f, 1.09375f, 2.5f};
  constexpr float kY[4] = {0.4375f, 1.25f, 1.40625f, 1.875f};
  const int g = group & 3;
  return LodFromView(camera, position, viewPosition, EventScene() ? 1.0f : kNear[g], kX[g], kY[g]);
}

// Stacks flags above the depth step. Class 5 without a mount on the player's side can reach 0x0800
// + 0x1000 + 0x2000 + 0x4000 = 0x7800 plus lod. While lod stays below 0x800 the parts do not mix
// and the key fits a positive int16, as the records store it.
std::uint16_t ComputeUnitDrawKey(int view, int character, int lod) {
  auto key = static_cast<std::uint16_t>(lod);
  const int leaderClass = LeaderClassOf(character);
  if (leaderClass >= 2) key += 0x0800;
  if (leaderClass >= 5) key += 0x1000;
  const CharacterRecord* c = GetCharacterRecord(character);
  if (leaderClass >= 5 && c && c->mountLink == kNoMount) {
    key += 0x2000;
    const int player = GetPlayerCharacter(PlayerOfView(view));
    const bool ownSide =
        GetCharacterRecord(player) && GetCharacterSide(character) == GetCharacterSide(player);
    // With one view this needs bit 8 or 9 of lod, first set at lod 256, which is 16320 units past
    // the near limit.
    if (ownSide && (g_viewCount == 2 || (key & 0x0300))) key += 0x4000;
  }
  return key;
}

void QueueUnitForDraw(int view, int character, int lod) {
  CharacterRecord* c = GetCharacterRecord(character);
  if (!c || view < 0 || view >= kUnitDrawViews) return;
  // These rows skip the list: they ask for a record at once and do not compete in
  // SortViewDrawList.
  if (IsVehicleRow(c->unitTypeRow)) {
    OfficerModelSlot *source = nullptr, *parts = nullptr;
    GetUnitModelSource(character, &source, &parts);
    if (UnitDrawRecord* r = AttachUnitDrawRecord(character, view, source, parts, EventScene()))
      r->key = static_cast<std::int16_t>(lod);
    return;
  }
  UnitDrawList& list = g_UnitDrawLists[view];
  if (list.count >= kUnitDrawRecordCount) {
    c->drawBookkeeping[view] = 1;
    return;
  }
  list.entries[list.count++] = {character, ComputeUnitDrawKey(view, character, lod)};
}

void QueueUnitIfVisible(int character) {
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c) return;
  auto queue = [&](int view, int camera) {
    // SortViewDrawList queues the listed kind of unit that already has a record, so queuing it
    // here would enter it twice.
    if (c->viewBits & (1u << view)) return;
    const int lod = ComputeUnitViewLod(camera, c->centre, nullptr);
    if (lod) QueueUnitForDraw(view, character, lod);
  };
  // The cameras must match those UpdateUnitDrawLists uses for the same mode: 4 in event scenes, 0
  // for one view, 1 and 2 for two.
  if (EventScene() || (g_BattleFlags & BATTLE_ONE_VIEW_MASK) || g_viewCount == 1) {
    queue(0, EventScene() ? 4 : 0);
  } else {
    queue(0, 1);
    queue(1, 2);
  }
}

void UpdateViewUnitDrawRecords(int view, int camera) {
  if (view < 0 || view >= kUnitDrawViews) return;
  const int visible = GetVisibleUnitModelCount();
  // Runs downward so that mounts are tested before their riders: a mount released for being out of
  // view is attached again below when its rider stays. A mount attached anew there is already
  // behind the loop and keeps key 0 until the next update.
  for (int i = kUnitDrawRecordCount - 1; i >= 0; --i) {
    UnitDrawRecord& r = g_UnitDrawRecordTables[view][i];
    if (!r.inUse) continue;
    CharacterRecord* c = GetCharacterRecord(r.owner);
    if (r.group == 0) {
      if (i >= visible || r.owner == kFreeSlotOwner || !c) continue;
      // A player's own unit keeps its record even at lod 0, provided this camera is that player's.
      bool own = false;
      for (int p = 0; p < 2 && !own; ++p)
        own = c->unitTypeRow == GetPlayerUnitTypeRow(p) && GetPlayerCamera(p) == camera;
      const int lod = ComputeUnitViewLod(camera, c->centre, &r.viewPosition);
      r.key = static_cast<std::int16_t>(lod);
      if (!own && lod == 0) {
        ReleaseUnitDrawRecord(&r);
        continue;
      }
      if (c->mountLink != kNoMount) AttachUnitDrawRecordByRow(view, c->mountLink);
    } else {
      const int lod = c ? ComputeUnitViewLodByKind(camera, r.group, c->centre, &r.viewPosition) : 0;
      if (lod == 0)
        ReleaseUnitDrawRecord(&r);
      else
        r.key = static_cast<std::int16_t>(lod);
    }
  }
}

void SortViewDrawList(int view) {
  if (view < 0 || view >= kUnitDrawViews) return;
  UnitDrawList& list = g_UnitDrawLists[view];
  const int n = g_groupLimits[0];
  // Group 0 units already shown join the new candidates under fresh keys, so both compete for the
  // same n places.
  for (int i = 0; i < n && i < kGroupFirstSlot[1]; ++i) {
    const UnitDrawRecord& r = g_UnitDrawRecordTables[view][i];
    if (r.inUse) QueueUnitForDraw(view, r.owner, static_cast<std::uint16_t>(r.key));
  }
  for (int i = 0; i < list.count; ++i)
    for (int j = i + 1; j < list.count; ++j)
      if (list.entries[j].key > list.entries[i].key) std::swap(list.entries[i], list.entries[j]);
  // Descending order puts the largest keys first, and those are the ones dropped: 25 entries with
  // a limit of 22 lose entries 0 to 2.
  const int dropped = std::max(0, list.count - n);
  for (int i = 0; i < dropped; ++i) {
    const int ch = list.entries[i].character;
    if (UnitDrawRecord* r = FindUnitDrawRecord(ch, view)) ReleaseUnitDrawRecord(r);
    if (CharacterRecord* c = GetCharacterRecord(ch)) c->drawBookkeeping[view] = 1;
  }
  // Goes from the smallest key up, so if records run short the largest keys miss out.
  for (int i = list.count - 1; i >= dropped; --i) {
    const UnitDrawListEntry& e = list.entries[i];
    if (FindUnitDrawRecord(e.character, view)) continue;
    OfficerModelSlot *source = nullptr, *parts = nullptr;
    GetUnitModelSource(e.character, &source, &parts);
    if (UnitDrawRecord* r = AttachUnitDrawRecord(e.character, view, source, parts, EventScene()))
      r->key = static_cast<std::int16_t>(e.key);
  }
  list.count = 0;
}

void UpdateUnitDrawLists() {
  const bool running = (g_BattleFlags & BATTLE_STAGE_RUNNING) != 0;
  auto pass = [&](int view, int camera, bool sort) {
    UpdateViewUnitDrawRecords(view, camera);
    // Without the sort, queued entries stay in the list, since SortViewDrawList is what empties
    // it.
    if (sort) SortViewDrawList(view);
  };
  // Tested in order of precedence: an event scene wins over a duel, and both win over two views.
  // The BATTLE_JOINT_VALDO case sorts even when the stage is not running.
  if (EventScene()) {
    pass(0, 4, running);
  } else if (g_BattleFlags & BATTLE_DUEL_MASK) {
    pass(0, 0, running);
  } else if (g_BattleFlags & BATTLE_JOINT_VALDO) {
    pass(0, 0, true);
  } else if (g_viewCount == 2) {
    pass(0, 1, running);
    pass(1, 2, running);
  } else {
    pass(0, 0, running);
  }
}
