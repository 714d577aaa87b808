// The unit model pool: 64 battle model slots (a posed skeleton each) and, per view, 64 draw
// records (what one view draws of one unit). Every tick each view's visible characters are
// queued by priority, the nearest and most important get a record and through it a slot, and
// the records of characters that left the view are released.
//
// Slots and records come in four fixed groups: persons 0..41 (only the first visible count are
// made), horses 42..51, elephants 52..57 and engines 58..63.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "render/battle_skeletons.h"
#include "render/blob_shadows.h"

struct DrawNode;
struct FaceMotionChannel;
struct ModelParamRecord;
struct OfficerModelSlot;
struct UnitDrawRecord;
struct UnitWeaponAttachment;
struct WeaponSwingRecord;

inline constexpr int kBattleModelSlotCount = 64;
inline constexpr int kUnitDrawRecordCount = 64;
inline constexpr int kUnitDrawViews = 2;
inline constexpr int kUnitModelGroups = 4;
inline constexpr std::int32_t kFreeSlotOwner = 255;
inline constexpr int kNoBattleModelSlot = 64;
inline constexpr int kMaxPersonSlots = 42;
inline constexpr int kFaceChannelBase = 46;
inline constexpr std::uint32_t kUnitPacketBytes = 240;
inline constexpr std::uint32_t kUnitPacketWords = kUnitPacketBytes / 4;
inline constexpr std::uint8_t kDrawAlphaVisible = 128;

// First slot (and record) of each group, one past the last.
inline constexpr int kGroupFirstSlot[kUnitModelGroups + 1] = {0, 42, 52, 58, 64};

struct BattleModelSlot {
  UnitDrawRecord* drawRecords[kUnitDrawViews];
  Mat4* worldBlocks[2];  // one matrix per bone, by frame parity
  SkeletonBone* bones;   // the skeleton type's capacity of bones
  float motionScale;
  const ModelParamRecord* modelParams;
  std::int16_t boneCount;     // bones whose local matrices are built
  std::int16_t composeCount;  // bones composed by the skeleton types that compose each bone
  std::uint32_t words[2];
  std::int32_t owner;  // character index; 255 = free
  std::uint8_t posed[2];  // posed in a frame of that parity
  std::uint8_t targetSampled;
  std::uint8_t skeletonType;        // SkeletonType: the group, or 4 for an unmade soldier slot
  FaceMotionChannel* faceChannels;  // three, person slots only
  UnitWeaponAttachment* weapons;    // person slots only
  WeaponSwingRecord* weaponSwing;   // the two hands' swing trails, person slots only
  // The per-action visuals' aura kind and effect anchors (255: none).
  std::uint8_t auraKind;
  std::uint8_t effectAnchors[3];
  std::uint8_t keptByte;
  std::uint8_t extraAnchor;
  std::uint8_t handAnchors[2];
  std::int32_t lastPosedParity;
  // The owner's root motion as the sampler accumulates it, taken into the feet and cleared at
  // each motion switch, and the two yaw angles the turns correct; all zero when a slot is taken.
  float rootTranslation[2];  // x, z
  float rootHeight;
  float storedYaw[2];
  // Engines: the target alpha each view moves toward, and the alpha it has reached.
  std::uint8_t engineAlpha[kUnitDrawViews];
  // The owner's action and frame as the per-action visuals saw them last (action -1: not yet).
  std::int16_t visualsAction;
  float visualsFrame;
};

struct UnitDrawRecord {
  std::uint32_t* packets[2];  // 240-byte display-packet buffers by frame parity (game heap)
  OfficerModelSlot* source;
  BlobShadowEllipse shadow;
  Vec4 viewPosition;  // written by the visibility test
  OfficerModelSlot* partsSource;
  std::uint16_t counter;
  std::int16_t key;    // level of detail, or the key from the draw list
  std::int16_t owner;  // character index; 255 = free
  std::uint8_t inUse;
  std::uint8_t view;
  std::uint8_t group;
  std::uint8_t colour;  // the body node's texture column
  std::uint8_t alpha;   // 128 visible; bit 7 the alpha-test flag
  DrawNode* nodes[2];   // body, parts
};

struct UnitDrawListEntry {
  std::int32_t character;  // 255 when empty
  std::uint16_t key;
};
struct UnitDrawList {
  UnitDrawListEntry entries[kUnitDrawRecordCount];
  std::int32_t count;
};

extern BattleModelSlot g_BattleModelSlots[kBattleModelSlotCount];
extern UnitDrawRecord g_UnitDrawRecordTables[kUnitDrawViews][kUnitDrawRecordCount];
extern UnitDrawList g_UnitDrawLists[kUnitDrawViews];

// 22 + trunc(s × 20 / 15) for the character-count setting s (0..15): 22 to 42.
int GetVisibleUnitModelCount();
int GetUnitModelViewCount();
// Records a view may hold of a group.
int GetUnitModelGroupLimit(int group);
// The pre-filled words of a record's packet buffer.
void FillUnitDrawPackets(std::uint32_t* words);
// The group of slot or record index i.
int UnitModelGroupOf(int index);

// --- life
void CreateBattleModelPool(int viewCount);
// Stage start, after the reads: the roster's motions and instances, then the pool of one or
// two views, then the weapon models.
void InitBattleUnitModels();
void ReleaseBattleModelPool();
void ApplyUnitModelLimits();
void ResetUnitModelLimits();
void ClearUnitDrawRecordTables();
void CreateUnitDrawRecords();
void DestroyUnitDrawRecords();
void CreateBattleModelSlots();
void FreeBattleModelSlotBuffers();
void ResetUnitDrawLists();

// --- slots and records
int AcquireBattleModelSlot(int character, OfficerModelSlot* source, int group);
UnitDrawRecord* AcquireUnitDrawRecord(int view, int character, int group,
                                      OfficerModelSlot* source, int colour, bool eventFlag);
UnitDrawRecord* AttachUnitDrawRecord(int character, int view, OfficerModelSlot* source,
                                     OfficerModelSlot* parts, bool eventFlag);
UnitDrawRecord* AttachUnitDrawRecordForScene(int view, int character, OfficerModelSlot* source,
                                             OfficerModelSlot* parts);
UnitDrawRecord* AttachUnitDrawRecordByRow(int view, int character);
UnitDrawRecord* AttachUnitDrawRecordByRowNoScene(int view, int character);
void ReleaseUnitDrawRecord(UnitDrawRecord* record);
void ReleaseUnitDrawRecordsOfUnit(int character);
void ReleaseAllUnitDrawRecords();
// The character's record in a view; null when it has none.
UnitDrawRecord* FindUnitDrawRecord(int character, int view);
// The alpha of the character's record in the view; 0 without one.
int GetCharacterDrawAlpha(int character, int view);
BattleModelSlot* GetCharacterModelSlot(int character);
// The world matrix of a bone in the slot's block of a frame parity; null without the block or
// past the skeleton type's bones.
const Mat4* GetSlotBoneMatrix(const BattleModelSlot& slot, int bone, int parity);

// --- visibility and queues
int ComputeUnitViewLod(int camera, const Vec4& position, Vec4* viewPosition);
int ComputeUnitViewLodByKind(int camera, int group, const Vec4& position, Vec4* viewPosition);
// The list key of a character queued with a level of detail in a view.
std::uint16_t ComputeUnitDrawKey(int view, int character, int lod);
void QueueUnitIfVisible(int character);
void QueueUnitForDraw(int view, int character, int lod);
void UpdateViewUnitDrawRecords(int view, int camera);
void SortViewDrawList(int view);
void UpdateUnitDrawLists();
