// The unit model pool's slots: one posed skeleton per drawn fighter, horse, elephant or engine.
// The fields declared so far are those the skeleton and motion code use; the pool adds its
// draw records, motion scale, weapon block and effect bytes.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "render/battle_skeletons.h"

struct FaceMotionChannel;
struct ModelParamRecord;
struct WeaponSwingRecord;

inline constexpr std::int32_t kFreeSlotOwner = 255;

struct BattleModelSlot {
  Mat4* worldBlocks[2];  // one matrix per bone, by frame parity
  SkeletonBone* bones;   // the skeleton type's capacity of bones
  const ModelParamRecord* modelParams;
  std::int16_t boneCount;     // bones whose local matrices are built
  std::int16_t composeCount;  // bones composed by the skeleton types that compose each bone
  std::int32_t owner;         // character index; 255 = free
  std::uint8_t posed[2];      // posed in a frame of that parity
  std::uint8_t targetSampled;
  std::uint8_t skeletonType;        // SkeletonType
  FaceMotionChannel* faceChannels;  // three, person slots only
  std::int32_t lastPosedParity;
  WeaponSwingRecord* weaponSwing;  // officer and soldier slots 0-41 only
  // The owner's root motion as the sampler accumulates it, taken into the feet and cleared at
  // each motion switch, and the two yaw angles the turns correct; all zero when a slot is taken.
  float rootTranslation[2];  // x, z
  float rootHeight;
  float storedYaw[2];
};
