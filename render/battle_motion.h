// Battle motions: sampling a motion at a time into the rotation and translation values of a
// range of skeleton bones, the blend-in of a new motion over a negative clock, the three face
// motion channels of a person slot and the root translation that moves a character.
//
// Battle motion data is a channel clip without its first word: u32 channel count, u32 frame
// count, then the channels, each a u32 descriptor (bits 0-7 bone, 8-12 component, 13-15 key
// size in words, 18-31 key count) and key count × key size words. Motions are outside data read
// in place: only motions inside a block registered below are sampled, and a channel whose words
// run past the end of that block ends the motion.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/battle_skeletons.h"

struct BattleModelSlot;
struct CharacterRecord;

// The loaders register every block that holds battle motions (a motion set, a face motion file)
// and forget it before they free it. False when the block is empty, overlaps one already
// registered, or the table (512 blocks) is full.
bool RegisterBattleMotionBlock(const void* block, std::size_t bytes);
void ForgetBattleMotionBlock(const void* block);
void ForgetAllBattleMotionBlocks();
// Bytes from `motion` to the end of its registered block; 0 when it lies in none.
std::size_t BattleMotionBytes(const void* motion);

// Face channels 0, 1 and 2 of a person slot (a block of 48 bytes).
struct FaceMotionChannel {
  float clock;  // advanced by 1 every tick
  float poseFrame;
  std::uint32_t motion;  // game address of the battle motion data
  std::uint8_t firstBone;
  std::uint8_t boneCount;  // 0: the channel is off
  std::uint8_t targetSampled;
  std::uint8_t unused;
};
static_assert(sizeof(FaceMotionChannel) == 16);
inline constexpr int kFaceMotionChannels = 3;

// The samplers write bones first .. first + n − 1 that lie below `boneLimit` (the length of the
// bone array); a channel's bone is its bone number plus the bone offset.

void SampleMotionCurrent(std::uint32_t n, const std::uint8_t* motion, float time, float motionScale,
                         SkeletonBone* bones, std::uint32_t boneLimit, std::uint32_t firstBone,
                         std::uint32_t boneOffset);
void SampleMotionKeyframes(float time, const std::uint8_t* motion, SkeletonBone* bones,
                           std::uint32_t boneLimit, float motionScale, std::uint32_t firstBone,
                           std::uint32_t n, std::uint32_t boneOffset);
// Moves each sampled component 1/|clock| of the way to its target (clock < 0).
void ApproachMotionTarget(std::uint32_t n, std::uint32_t firstBone, float clock,
                          SkeletonBone* bones, std::uint32_t boneLimit);
// 1 when the target was sampled in this call.
int SampleMotionRange(std::uint32_t boneOffset, const std::uint8_t* motion, std::uint32_t n,
                      std::uint32_t firstBone, std::uint8_t targetSampled, float clock,
                      float targetTime, SkeletonBone* bones, std::uint32_t boneLimit,
                      float motionScale);
// The new target-sampled flag.
std::uint8_t SampleSkeletonMotion(std::uint32_t firstBone, std::uint32_t n,
                                  std::uint8_t targetSampled, float clock, SkeletonBone* bones,
                                  std::uint32_t boneLimit, float motionScale,
                                  const std::uint8_t* motion);
// The owner's motion at its clock over the slot's motion bones.
void SampleModelMotion(BattleModelSlot* slot, const CharacterRecord* owner, float motionScale);
void UpdateFaceMotionChannels(FaceMotionChannel* channels, SkeletonBone* bones,
                              std::uint32_t boneLimit, std::uint32_t firstFaceBone);
// The three channels' bones from a base: first bones base + 1, + 9, + 15 with 8, 6 and 2
// bones; clocks, pose frames and flags cleared, motions left alone.
void InitFaceMotionChannels(FaceMotionChannel* channels, int base);
// Every channel on the face motion file (its battle data at file + 4): clock −1, frame 0.
// A file outside the game address space leaves the channels without a motion.
void StartFaceMotionChannels(FaceMotionChannel* channels, const std::uint8_t* faceFile);
// The channel of pose p (0 below 94, 1 below 127, else 2) blends to p over `blend` ticks;
// nothing for a character without a model slot.
void SetUnitFaceMotion(int character, int pose, float blend);
// Bone 0's translation at max(time, 0) into the bone's translation (at most three channels).
void SampleMotionRootTranslation(float time, const std::uint8_t* motion, SkeletonBone* bone);
