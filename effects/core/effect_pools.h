// The seven effect pools of a battle, their live lists, taking and giving back records, the
// per-tick update walk, the per-view draw walk with its depth sort, the screen-copy pass of
// pool 0, the vertex buffers owned by the slots of pools 4-6, and the effect anchors.
//
// A record's life: AllocEffectObject (new) -> first update (live) -> KillEffectObject
// (finished) -> released by the next update walk (free). Walks run in the fixed order
// 3, 1, 5, 6, 4, 2, 0, so sprites an emitter spawns are updated and drawn in the same tick;
// a record that joins a list already walked waits for the next tick.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "effects/core/effect_records.h"

inline constexpr std::uint32_t kEffectPoolSlots[kEffectPoolCount] = {45, 250, 600, 200, 30, 35, 30};
inline constexpr int kEffectAnchorCount = 255;
inline constexpr int kEffectSortBufferSize = 250;  // the size of pool 1
inline constexpr int kEffectViewCount = 8;

// Bytes of each per-slot vertex buffer of pools 4, 5 and 6.
inline constexpr UINT kRibbonBufferBytes = 2304;    // 144 vertices: position, colour
inline constexpr UINT kParticleBufferBytes = 6144;  // 256 vertices: position, colour, uv
inline constexpr UINT kRainBufferBytes = 2624;      // 164 vertices: position, colour

struct EffectPool {
  void* base;  // slots x the record size, from the game heap; null outside a battle
  std::uint32_t slots;
  std::uint32_t recordBytes;
  EffectRecordHeader* head;
  EffectRecordHeader* tail;
};
extern EffectPool g_EffectPools[kEffectPoolCount];

struct EffectAnchor {
  Vec4 position;
  std::uint64_t age;  // 0 free, 1 taken, 2 refreshed this tick, then +1 a tick; 5 -> free
};
extern EffectAnchor g_EffectAnchors[kEffectAnchorCount];

// --- battle life cycle
// Pools, atlas, anchors cleared, the two sprite vertex buffers.
void InitBattleEffects();
// The seven blocks from the game heap (order 1, 2, 3, 5, 6, 4, 0), cleared, lists empty, sort
// buffer clear, per-view environment counters reset. When a block cannot be had, the blocks
// taken go back, one line goes to standard error and the pools stay empty for the battle.
void AllocateEffectPools();
void ClearEffectPools();
void FreeEffectPools();
// Two vertex buffers for every slot of kinds 6, 5, 4 (created in that order) / released from
// the last slot to the first.
void CreateEffectPoolVertexBuffers();
void ReleaseEffectPoolVertexBuffers();
bool AreEffectPoolsAllocated();

// --- records
// The lowest free slot of the kind: state new, slot, kind, appended at the list's tail. The
// body keeps what its last occupant left there (the spawner sets what it relies on). Null
// when the pool is full, the kind is above 6 or the pools are not allocated.
EffectRecordHeader* AllocEffectRecord(int kind);
// Typed forms of the same.
EffectObject* AllocEffectObject(int kind);  // kinds 0, 1, 2; null for the others
EffectEmitter* AllocEffectEmitter();
EffectRibbon* AllocEffectRibbon();
EffectParticleSystem* AllocEffectParticleSystem();
EffectRainSystem* AllocEffectRainSystem();

// State finished; the next update walk releases it. Returns the record.
EffectRecordHeader* KillEffectRecord(EffectRecordHeader* record);
template <class Record>
Record* KillEffectObject(Record* record) {
  KillEffectRecord(EffectHeaderOf(record));
  return record;
}
// State and slot 0, unlinked from its list; its own next link stays so a walk standing on it
// goes on. A kind above 6 leaves the lists as they are.
void ReleaseEffectObject(EffectRecordHeader* record);

// Records of a pool from head to tail, for walks of other parts (rain, environment counters).
EffectRecordHeader* GetEffectListHead(int kind);
// Live-list length of a kind (tests and tools).
std::uint32_t CountEffectRecords(int kind);

// --- walks
void UpdateEffectObjects();
void DrawEffectObjects(int view, std::uint32_t parity);
// Ascending quicksort of sprite references by depth between first and last inclusive.
void SortEffectsByDepth(EffectObject** buffer, int first, int last);
void DrawScreenCopyPass(int view, std::uint32_t parity, int extra);

// --- anchors
int AllocEffectAnchor();  // 0..254, or -1 when all are taken
void UpdateEffectAnchor(int index, const Vec4& position);
void GetEffectAnchor(int index, Vec4* position);
bool IsEffectAnchorStale(int index);
void AgeEffectAnchors();
void ClearEffectAnchors();
