// Draw nodes: the drawn copies of a model instance. A node holds a world matrix and one matrix
// per bone (local matrices after sampling, model-to-world matrices after composition), may hang
// from a bone of another node, and runs its hooks around composition and drawing.
#pragma once
#include <cstdint>

#include "core/game_memory.h"
#include "core/math3d.h"
#include "render/model_files.h"

struct DrawNode;
struct MotionClip;
struct TextureSet;
struct ChannelWorkRecord;

using DrawNodeCallback = void (*)(void* user, DrawNode* node);
using DrawNodeListCallback = void (*)(void* user, int zero, DrawNode* node, TextureSet* textures);

struct DrawNodeHook {
  DrawNodeCallback beforeCompose;
  DrawNodeCallback afterCompose;
  DrawNodeListCallback afterFirstList;
  DrawNodeListCallback afterSecondList;
  void* user;
  DrawNodeHook* next;
};

struct DrawNode {
  Mat4 world;
  ModelInstance* instance;
  Mat4* bones;  // boneCount matrices
  DrawNode* parent;
  DrawNodeHook* hooks;
  std::uint16_t parentBone;
  std::uint16_t boneCount;
  std::uint16_t textureRow;    // added to every textured group's texture-set group
  std::uint8_t textureColumn;  // added to every textured group's frame (colour variants)
  // The pool the bone array came from, and the channel-clip pose the node keeps between
  // samples (taken from that pool on the first channel-clip sample).
  Pool* pool;
  ChannelWorkRecord* channelPose;
  std::uint32_t channelPoseCount;
};

// Null when the instance, its header or its vertex copy is missing, or memory runs out.
DrawNode* CloneModelInstance(ModelInstance* instance);
void FreeModelClone(DrawNode* node);

DrawNode* CreateDrawNode(Pool* pool, ModelInstance* instance);
// 1, or 0 when the bone array cannot be allocated.
int InitDrawNode(Pool* pool, DrawNode* node, ModelInstance* instance);
void FreeDrawNodeChildren(Pool* pool, DrawNode* node);
void BindModelToDrawNode(DrawNode* node, ModelInstance* instance);
void AttachDrawNode(DrawNode* node, DrawNode* parent, std::uint16_t parentBone);
void DetachDrawNode(DrawNode* node);

DrawNodeHook* AddDrawNodeHook(Pool* pool, DrawNode* node);
// 1 when the hook was in the node's list and is freed, else 0 (nothing changes).
int RemoveDrawNodeHook(Pool* pool, DrawNode* node, DrawNodeHook* hook);

void SetDrawNodeRestPose(DrawNode* node);
void ComposeDrawNodeBones(DrawNode* node);
// After the local matrices are written: the before-hooks, composition, the after-hooks.
void FinishDrawNodePose(DrawNode* node);
void UpdateDrawNode(DrawNode* node, MotionClip* clip, float time);
void UpdateDrawNodeBlended(DrawNode* node, MotionClip* clipA, MotionClip* clipB, float timeA,
                           float timeB, float weight);

// Bones that sampling and composition may touch: those both the node's bone array and its
// model's bone table have.
std::uint32_t PosableBoneCount(const DrawNode* node);
