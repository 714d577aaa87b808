// Battle skeletons: the bones of a battle model slot, built from a model type's pose data or an
// engine's node list, their local matrices, the composition of bone chains into the world
// matrices of the current frame parity, the secondary motion of hair and cloth bones and the
// aiming of the bow bone.
//
// World y grows downward; pose data stores rotation y and z and translation y and z the other
// way, and the builder negates them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/state/skeleton_bone.h"
#include "core/math3d.h"

struct BattleModelSlot;
struct StageProp;

enum SkeletonType : std::uint8_t {
  kSkeletonHuman = 0,
  kSkeletonHorse = 1,
  kSkeletonElephant = 2,
  kSkeletonEngine = 3,
  kSkeletonUnused = 4,  // a soldier slot beyond the visible count: no bones
};

// Bones in a slot's array for each skeleton type: 103, 39, 58, 39, none.
std::uint32_t SkeletonBoneCapacity(std::uint32_t skeletonType);

// Pose data: u16 bone count n, u16 compose count, n × i32 parent (−1: the owner's root record),
// then per bone rotation x, y, z, scale x, y, z, translation x, y, z (f32).
inline constexpr std::size_t kPoseHeaderBytes = 4;
inline constexpr std::size_t kPoseBoneBytes = 36;

// Engine node lists: 112-byte nodes; node 0's word at +96 counts the further nodes, each
// further node's word there is the 32-bit game address of its parent node.
inline constexpr std::size_t kEngineNodeBytes = 112;
inline constexpr std::size_t kEngineNodeLinkOffset = 96;
inline constexpr std::uint32_t kMaxEngineFurtherNodes = 13;

// Chains longer than this are composed from their 30th bone down.
inline constexpr std::uint32_t kMaxChainBones = 30;

// Set while a menu screen shows a model: the ground is flat at height 0.
extern std::uint8_t g_MenuModelViewActive;

// Local matrix identity, parent set.
void InitSkeletonBone(SkeletonBone* parent, SkeletonBone* bone);

// Builds `capacity` bones' worth of skeleton from pose data of `bytes` bytes. False, with both
// counts 0 and the bones untouched, when the data is short, a count exceeds the capacity or a
// parent is neither −1 nor another bone of the skeleton.
bool BuildUnitBonePose(const std::uint8_t* pose, std::size_t bytes, SkeletonBone* root,
                       SkeletonBone* bones, std::uint32_t capacity, std::int16_t* composeCount,
                       std::int16_t* boneCount);
// Builds an engine skeleton from its node list (inside the game address space). False, with
// both counts 0, for more than 13 further nodes, more nodes than the capacity, a list outside
// the game address space, or a parent that is not another node of the list.
bool BuildObjectBonePose(const std::uint8_t* nodes, SkeletonBone* root, SkeletonBone* bones,
                         std::uint32_t capacity, std::int16_t* composeCount,
                         std::int16_t* boneCount);
// The copy of an engine's node list kept behind its bone matrices in the world matrix block of
// that parity; null for other skeletons.
std::uint8_t* GetSlotNodeData(BattleModelSlot* slot, int parity);

// Rx · Ry · Rz of the angles with the translation as fourth row.
void BuildBoneLocalMatrix(Mat4* out, const float translation[3], const float angles[3]);
// The character root record's matrix: Rx(pitch) · Ry(yaw + π) · Rz(roll) with the feet
// position as fourth row, the y and z axes negated.
void BuildBoneMatrixTurned(SkeletonBone* bone);
void UpdateBoneLocalMatrices(BattleModelSlot* slot, bool aimBendAllowed);
void ComputeBoneChainMatrices(SkeletonBone* bone);
void UpdateSkeletonWorldMatrices(BattleModelSlot* slot, std::uint32_t skeletonType);
void UpdateDynamicBones(BattleModelSlot* slot);
void AimWeaponBone(BattleModelSlot* slot);

// The angle brought into [−π, π] before its sine and cosine are taken.
float ReduceAngle(float angle);
void GetSinCos(float* sine, float* cosine, float angle);

// Height of the model parameter row of weapon type w; 0 when the row is not loaded.
float GetModelParamHeight(std::uint32_t weaponType);
// Ground height under the point; normal and the prop that gave it (null: terrain or a ground
// mesh) as the stage gives them, or flat ground at 0 while a menu shows a model.
float QueryModelGround(const Vec4& point, Vec4* normal, StageProp** hit);
const void* OffsetPointerBytes(const void* pointer, std::ptrdiff_t bytes);
