// Soft-body sets: the cloth and rope a soft-body host carries on a model. A set holds five
// bone-matrix sources, up to four cloths and four ropes made from prepared blobs, and the hook
// that runs them inside a model's update and draw passes. Also the scratch stack that every
// simulation step takes its temporary memory from.
//
// Threads: instances are made and released by setup commands on the scene worker and in a
// context's reuse; steps and draws run on the main thread. The scratch stack's users only
// count themselves and the size they want; the main thread grows or frees the block between
// steps (SyncSoftBodyScratch), so only it touches the shared scene pool.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scene/soft_body_records.h"

struct ClothInstance;
struct RopeInstance;
struct DrawNodeHook;
struct TextureSet;

inline constexpr int kSoftBodySources = 5;
inline constexpr int kSoftBodyInstances = 4;  // cloths, and ropes, per set

struct SoftBodySet {
  MatrixSource sources[kSoftBodySources];
  ClothInstance* cloths[kSoftBodyInstances];
  RopeInstance* ropes[kSoftBodyInstances];
  DrawNode* hookModel;
  DrawNodeHook* hook;
  std::uint8_t clothCount;
  std::uint8_t ropeCount;
};

void InitSoftBodySet(SoftBodySet* set);
// Slot 0-4 reads the node; every instance restarts (ropes re-anchor their strands first).
void BindModelSource(SoftBodySet* set, DrawNode* model, std::int32_t slot);
// Prepares a raw blob of `bytes` bytes first; then a cloth or rope on source `slot`, or null.
void* AttachSoftBody(SoftBodySet* set, void* blob, std::size_t bytes, std::int32_t slot);
// Null when the set has four cloths already, the slot is not 0-4, the blob is not a prepared
// cloth, there is no usable parameter block (the blob's, from "0210" on, or the caller's), or
// memory runs out (the set is then unchanged).
ClothInstance* CreateClothInstance(SoftBodySet* set, const std::uint8_t* blob, std::int32_t slot,
                                   const std::uint8_t* parameters);
// The same for a prepared rope: null on a fifth rope, a bad slot, another blob, unusable
// parameters, a segment shorter than 0.000001, or no memory.
RopeInstance* CreateRopeInstance(SoftBodySet* set, const std::uint8_t* blob, std::int32_t slot,
                                 const std::uint8_t* parameters);
void ReleaseModelSoftBodies(SoftBodySet* set);
// Hooks the set onto the node's update and both draw passes (detaching it from any other
// model first). Without memory for the hook the model is remembered without one.
void AttachSoftBodyHook(SoftBodySet* set, DrawNode* model);
// Takes the hook off and the model's texture group base off every instance; nothing without
// a hooked model.
void DetachSoftBodyHook(SoftBodySet* set);
void SetSoftBodyTextureBase(SoftBodySet* set, std::int32_t value);
void ResetModelSoftBodies(SoftBodySet* set);
void SetSoftBodiesSimulating(SoftBodySet* set, std::int32_t on);
void SetSoftBodiesVisible(SoftBodySet* set, std::int32_t on);
void SetSoftBodiesWind(SoftBodySet* set, float x, float y, float z);
void SetSoftBodiesPreRoll(SoftBodySet* set, float time, float step);
void BindSoftBodyColliders(SoftBodySet* set, std::int32_t slot, std::int32_t key);

// The hook's callbacks (user = the set).
void SimulateModelSoftBodies(void* set, DrawNode* model);
void DrawModelSoftBodies(void* set, int zero, DrawNode* model, TextureSet* textures);
void DrawModelSoftBodiesPassB(void* set, int zero, DrawNode* model, TextureSet* textures);

// The scratch stack. Acquire and release may run on any thread; push, pop and sync on the
// main thread. A push that would pass the block's end answers null (and is logged).
void AcquireSoftBodyScratch(std::uint32_t bytes);
void ReleaseSoftBodyScratch();
void* PushSoftBodyScratch(std::uint32_t bytes);
void PopSoftBodyScratch();
// Forgets everything (the shared pool is laid out anew).
void ResetSoftBodyScratch();
// Between steps: with users, a block of at least the size wanted (16384 bytes at least) from
// the shared scene pool; without, the block goes back.
void SyncSoftBodyScratch();

struct SoftBodyScratchState {
  std::uint8_t* block;
  std::uint8_t* top;
  std::uint32_t capacity;
  std::uint32_t users;
  std::uint32_t wanted;
};
SoftBodyScratchState GetSoftBodyScratchState();
