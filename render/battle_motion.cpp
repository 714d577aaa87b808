/*
 * Turns battle motion clips into bone values, with all reads bounded by a sorted table of
 * registered memory blocks. A sampler looks up the motion's block, walks its channels, evaluates
 * each wanted channel at a time and writes the result to bones inside a checked range. A clock of
 * zero or more writes current values directly; a negative clock samples a target once and then
 * moves the current values towards it tick by tick. Body motion, face channels and root
 * translation share this channel walk. A block must be registered before its motions are sampled,
 * as motions outside the table yield no channels.
 */
#include "render/battle_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/state/character_table.h"
#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "render/character_models.h"
#include "render/model_params.h"
#include "render/motion_clips.h"
#include "render/unit_model_pool.h"

namespace {

constexpr float kTwoPiF = 6.28318530717959f;

// ---- Registered motion blocks, sorted by address

struct MotionBlock {
  // Blocks are half-open, begin included and end excluded, so two blocks may touch without
  // overlapping.
  std::uintptr_t begin;
  std::uintptr_t end;
};

constexpr std::size_t kMaxMotionBlocks = 512;
// The first g_blockCount entries are sorted by begin and disjoint. Lookups are binary searches
// that rely on both rules.
MotionBlock g_blocks[kMaxMotionBlocks];
std::size_t g_blockCount = 0;

// First block that begins after `at`.
std::size_t BlockAfter(std::uintptr_t at) {
  return static_cast<std::size_t>(
      std::upper_bound(g_blocks, g_blocks + g_blockCount, at,
                       [](std::uintptr_t a, const MotionBlock& b) { return a < b.begin; }) -
      g_blocks);
}

// ---- Channels

constexpr std::size_t kMotionHeaderBytes = 8;  // channel count, frame count

// The channels of a motion, inside its registered block: `visit` (descriptor, first key word)
// for each. A channel's words, a constant's word and every key's five words (end time, a, b, c,
// d, whatever the stride) lie inside; the first channel that breaks this ends the walk.
template <class Visit>
inline void ForEachChannel(const std::uint8_t* motion, Visit&& visit) {
  // An unregistered or null motion gives 0 bytes here and so has no channels.
  const std::size_t bytes = motion ? BattleMotionBytes(motion) : 0;
  if (bytes < kMotionHeaderBytes) return;
  std::uint32_t remaining = ReadLe32(motion);
  std::size_t position = kMotionHeaderBytes;
  // Checking for 4 bytes first keeps the descriptor read inside the block and bytes - keys below
  // from wrapping.
  for (; remaining && bytes - position >= 4; --remaining) {
    const std::uint32_t descriptor = ReadLe32(motion + position);
    const std::size_t keys = position + 4;
    const std::uint32_t words = (descriptor >> 13) & 7, count = descriptor >> 18;
    const std::size_t run = 4 * std::size_t{words} * count;
    std::size_t need = run;
    // A constant is read as one word even when its key count is 0, so at least 4 bytes must be
    // there.
    if (words == 1) {
      need = std::max<std::size_t>(run, 4);
    } else if (words >= 2 && words < 5 && count) {
      // With a stride under five words the last key reads past its own stride. Stride 2 with 3
      // keys: run is 24 bytes, the last key starts at 16 and reads 20, so 36 bytes are needed.
      need = run - 4 * std::size_t{words} + 20;
    }
    if (need > bytes - keys) return;
    visit(descriptor, motion + keys);
    // Advances by the stored run, not by need: words that the last key reads beyond the run belong
    // to what follows.
    position = keys + run;
  }
}

inline std::uint32_t ChannelBone(std::uint32_t descriptor) { return descriptor & 0xFF; }
inline std::uint32_t ChannelComponent(std::uint32_t descriptor) { return (descriptor >> 8) & 0x1F; }

// Keys are passed while t is at or after their end. After the last key the value holds at
// its end (g = 1); a segment without length starts at g = 0.
inline float ChannelValue(std::uint32_t descriptor, const std::uint8_t* keys, float t) {
  // Zero words means value 0, one word a constant, more words keyed cubic segments. The reads are
  // unchecked here and rely on ForEachChannel having measured the channel.
  const std::uint32_t words = (descriptor >> 13) & 7;
  if (words == 0) return 0.0f;
  if (words == 1) return ReadLeF32(keys);
  const std::uint32_t count = descriptor >> 18;
  if (count == 0) return 0.0f;
  const std::size_t stride = 4 * std::size_t{words};
  const std::uint8_t* key = keys;
  const std::uint8_t* last = keys + stride * (count - 1);
  float t0 = 0.0f;
  float t1 = ReadLeF32(key);
  float g;
  for (;;) {
    // Written as a negation so that a NaN time stops at the first key. With keys ending at 10 and
    // 20, t = 15 passes the first and gives g = (15 - 10) / (20 - 10) = 0.5; t = 10 already
    // belongs to the second key, at g = 0.
    if (!(t >= t1)) {
      g = t1 != t0 ? (t - t0) / (t1 - t0) : 0.0f;
      break;
    }
    if (key == last) {
      g = 1.0f;
      break;
    }
    key += stride;
    t0 = t1;
    t1 = ReadLeF32(key);
  }
  const float a = ReadLeF32(key + 4), b = ReadLeF32(key + 8), c = ReadLeF32(key + 12),
              d = ReadLeF32(key + 16);
  // The cubic a·g³ + b·g² + c·g + d; past the last key, g = 1 makes it a + b + c + d.
  return ((a * g + b) * g + c) * g + d;
}

// File coordinates to battle coordinates: y and z of rotations and translations turn round;
// bone 0's height follows the model's size.
constexpr float kComponentSign[6] = {1, -1, -1, 1, -1, -1};

// The component indexes a table of six, so callers drop components above 5 first. The bone is the
// final index, after the bone offset has been added.
inline float StoredValue(std::uint32_t component, std::uint32_t bone, float v, float motionScale) {
  v *= kComponentSign[component];
  return component == 4 && bone == 0 ? v * motionScale : v;
}

// Components 0 to 2 are the rotation axes and 3 to 5 the translation axes. Target uses the same
// numbering, and so do the bits of targetMask.
float& Current(SkeletonBone& b, std::uint32_t k) {
  return k < 3 ? b.rotation[k] : b.translation[k - 3];
}
float& Target(SkeletonBone& b, std::uint32_t k) {
  return k < 3 ? b.targetRotation[k] : b.targetTranslation[k - 3];
}

// Bones first .. first + n − 1 that lie inside the array.
struct BoneRange {
  std::uint32_t first;
  std::uint32_t end;
  // The sum is made in 64 bits so that a huge first or count can't wrap round. A first bone at or
  // past the limit leaves end <= first, an empty range.
  BoneRange(std::uint32_t f, std::uint32_t n, std::uint32_t limit)
      : first(f),
        end(static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{f} + n, limit))) {}
  bool Holds(std::uint32_t bone) const { return bone >= first && bone < end; }
};

}  // namespace

bool RegisterBattleMotionBlock(const void* block, std::size_t bytes) {
  if (!block || bytes == 0) return false;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  // The first test refuses a block whose end would wrap round the address space.
  if (bytes > UINTPTR_MAX - begin || g_blockCount == kMaxMotionBlocks) return false;
  const std::uintptr_t end = begin + bytes;
  const std::size_t at = BlockAfter(begin);
  // As the blocks are sorted and disjoint, testing the two neighbours is enough to find an
  // overlap. A block with the same begin counts as the left neighbour and is refused here.
  if (at > 0 && g_blocks[at - 1].end > begin) return false;
  if (at < g_blockCount && g_blocks[at].begin < end) return false;
  std::copy_backward(g_blocks + at, g_blocks + g_blockCount, g_blocks + g_blockCount + 1);
  g_blocks[at] = {begin, end};
  ++g_blockCount;
  return true;
}

void ForgetBattleMotionBlock(const void* block) {
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::size_t at = BlockAfter(begin);
  // Takes the exact start address that was registered; a pointer into the middle of a block
  // changes nothing.
  if (at == 0 || g_blocks[at - 1].begin != begin) return;
  std::copy(g_blocks + at, g_blocks + g_blockCount, g_blocks + at - 1);
  --g_blockCount;
}

void ForgetAllBattleMotionBlocks() { g_blockCount = 0; }

std::size_t BattleMotionBytes(const void* motion) {
  const auto at = reinterpret_cast<std::uintptr_t>(motion);
  const std::size_t i = BlockAfter(at);
  if (i == 0 || at >= g_blocks[i - 1].end) return 0;
  return g_blocks[i - 1].end - at;
}

void SampleMotionCurrent(std::uint32_t n, const std::uint8_t* motion, float time, float motionScale,
                         SkeletonBone* bones, std::uint32_t boneLimit, std::uint32_t firstBone,
                         std::uint32_t boneOffset) {
  const BoneRange range(firstBone, n, boneLimit);
  ForEachChannel(motion, [&](std::uint32_t descriptor, const std::uint8_t* keys) {
    const std::uint32_t bone = ChannelBone(descriptor) + boneOffset;
    const std::uint32_t k = ChannelComponent(descriptor);
    // Besides choosing the bones, this guards the sign table and the bone arrays against component
    // numbers from the file, which go up to 31.
    if (k > 5 || !range.Holds(bone)) return;
    SkeletonBone& b = bones[bone];
    Current(b, k) = StoredValue(k, bone, ChannelValue(descriptor, keys, time), motionScale);
    b.unchanged = 0;
  });
}

void SampleMotionKeyframes(float time, const std::uint8_t* motion, SkeletonBone* bones,
                           std::uint32_t boneLimit, float motionScale, std::uint32_t firstBone,
                           std::uint32_t n, std::uint32_t boneOffset) {
  const BoneRange range(firstBone, n, boneLimit);
  // Clears the old mask first, so components that this motion has no channel for stay where they
  // are during the blend instead of moving to an earlier motion's target.
  for (std::uint32_t b = range.first; b < range.end; ++b) bones[b].targetMask = 0;
  ForEachChannel(motion, [&](std::uint32_t descriptor, const std::uint8_t* keys) {
    const std::uint32_t bone = ChannelBone(descriptor) + boneOffset;
    const std::uint32_t k = ChannelComponent(descriptor);
    if (k > 5 || !range.Holds(bone)) return;
    SkeletonBone& b = bones[bone];
    float v = StoredValue(k, bone, ChannelValue(descriptor, keys, time), motionScale);
    // Drops whole turns, leaving the angle strictly between -2π and 2π with its sign kept.
    if (k < 3) v = std::fmod(v, kTwoPiF);
    Target(b, k) = v;
    b.targetMask = static_cast<std::uint8_t>(b.targetMask | (1u << k));
  });
  // Runs after the walk because the rotation axes of a bone arrive in separate channels, and the
  // call takes the whole rotation.
  for (std::uint32_t b = range.first; b < range.end; ++b) {
    if (bones[b].targetMask & 7) KeepEulerContinuous(bones[b].rotation, bones[b].targetRotation);
  }
}

void ApproachMotionTarget(std::uint32_t n, std::uint32_t firstBone, float clock,
                          SkeletonBone* bones, std::uint32_t boneLimit) {
  // A zero clock would divide by zero below.
  if (clock == 0.0f) return;
  const BoneRange range(firstBone, n, boneLimit);
  for (std::uint32_t i = range.first; i < range.end; ++i) {
    SkeletonBone& b = bones[i];
    for (std::uint32_t k = 0; k < 6; ++k) {
      if (!(b.targetMask & (1u << k))) continue;
      float& cur = Current(b, k);
      // The clock is negative, so subtracting moves towards the target. From 0 to a target of 8,
      // clocks -4, -3, -2, -1 give 2, 4, 6, 8: equal steps that arrive exactly at clock -1.
      cur -= (Target(b, k) - cur) / clock;
    }
    b.unchanged = 0;
  }
}

int SampleMotionRange(std::uint32_t boneOffset, const std::uint8_t* motion, std::uint32_t n,
                      std::uint32_t firstBone, std::uint8_t targetSampled, float clock,
                      float targetTime, SkeletonBone* bones, std::uint32_t boneLimit,
                      float motionScale) {
  if (n == 0) return 0;
  if (clock < 0.0f) {
    int sampled = 0;
    // The target stays in the bones between ticks, so the caller keeps this flag and the motion is
    // sampled once per blend.
    if (!targetSampled) {
      SampleMotionKeyframes(targetTime, motion, bones, boneLimit, motionScale, firstBone, n,
                            boneOffset);
      sampled = 1;
    }
    ApproachMotionTarget(n, firstBone, clock, bones, boneLimit);
    return sampled;
  }
  SampleMotionCurrent(n, motion, clock, motionScale, bones, boneLimit, firstBone, boneOffset);
  return 0;
}

std::uint8_t SampleSkeletonMotion(std::uint32_t firstBone, std::uint32_t n,
                                  std::uint8_t targetSampled, float clock, SkeletonBone* bones,
                                  std::uint32_t boneLimit, float motionScale,
                                  const std::uint8_t* motion) {
  const int sampled = SampleMotionRange(0, motion, n, firstBone, targetSampled, clock, 0.0f, bones,
                                        boneLimit, motionScale);
  // A clock that is not negative, NaN included, clears the flag, so the next blend samples its own
  // target. The blend aims at time 0 of the motion, the targetTime passed above.
  if (!(clock < 0.0f)) return 0;
  return sampled ? 1 : targetSampled;
}

void SampleModelMotion(BattleModelSlot* slot, const CharacterRecord* owner, float motionScale) {
  if (!slot || !slot->bones || !owner || !slot->modelParams) return;
  const ModelParamRecord* row = slot->modelParams;
  // The smaller of the slot's bone count and its skeleton's capacity bounds all writes; a count of
  // zero or less allows none.
  const std::uint32_t limit =
      slot->boneCount <= 0 ? 0
                           : std::min<std::uint32_t>(static_cast<std::uint32_t>(slot->boneCount),
                                                     SkeletonBoneCapacity(slot->skeletonType));
  slot->targetSampled =
      SampleSkeletonMotion(row->firstMotionBone, row->motionBoneCount, slot->targetSampled,
                           owner->frame, slot->bones, limit, motionScale, owner->motion);
  if (slot->skeletonType == kSkeletonHuman) FollowAuxiliaryBones(slot);
}

void UpdateFaceMotionChannels(FaceMotionChannel* channels, SkeletonBone* bones,
                              std::uint32_t boneLimit, std::uint32_t firstFaceBone) {
  if (!channels) return;
  // The face file numbers its bones from 0: with firstFaceBone 46, its bone 0 lands on bone 47.
  const std::uint32_t offset = firstFaceBone + 1;
  for (int i = 0; i < kFaceMotionChannels; ++i) {
    FaceMotionChannel& c = channels[i];
    const auto* motion = GamePointer<const std::uint8_t>(c.motion);
    if (bones && c.boneCount) {
      if (c.clock < 0.0f) {
        if (!c.targetSampled) {
          SampleMotionKeyframes(c.poseFrame, motion, bones, boneLimit, 1.0f, c.firstBone,
                                c.boneCount, offset);
          c.targetSampled = 1;
        }
        ApproachMotionTarget(c.boneCount, c.firstBone, c.clock, bones, boneLimit);
      } else if (c.clock == c.poseFrame) {
        // After the blend the pose is held, and this samples it once more on the tick when the
        // clock equals it. Blend 3 to pose 5: clocks -3 to -1 approach, 0 to 4 write nothing, 5
        // samples. The comparison is exact, so a fractional clock never meets a whole pose number.
        SampleMotionCurrent(c.boneCount, motion, c.clock, 1.0f, bones, boneLimit, c.firstBone,
                            offset);
      }
    }
    // Advances after sampling, and also for channels that are off or when there are no bones.
    c.clock += 1.0f;
  }
}

void InitFaceMotionChannels(FaceMotionChannel* channels, int base) {
  if (!channels) return;
  constexpr int kFirst[kFaceMotionChannels] = {1, 9, 15};
  // The ranges adjoin without overlap: base + 1 to 8, 9 to 14 and 15 to 16.
  constexpr int kCount[kFaceMotionChannels] = {8, 6, 2};
  for (int i = 0; i < kFaceMotionChannels; ++i) {
    FaceMotionChannel& c = channels[i];
    c.clock = 0.0f;
    c.poseFrame = 0.0f;
    c.targetSampled = 0;
    c.firstBone = static_cast<std::uint8_t>(base + kFirst[i]);
    c.boneCount = static_cast<std::uint8_t>(kCount[i]);
  }
}

void StartFaceMotionChannels(FaceMotionChannel* channels, const std::uint8_t* faceFile) {
  if (!channels) return;
  const std::uint32_t motion = faceFile ? TryGameAddress(faceFile + 4) : 0;
  for (int i = 0; i < kFaceMotionChannels; ++i) {
    FaceMotionChannel& c = channels[i];
    c.motion = motion;
    // At clock -1 the next update covers the whole distance to frame 0 in one tick.
    c.clock = -1.0f;
    c.poseFrame = 0.0f;
    c.targetSampled = 0;
  }
}

void SetUnitFaceMotion(int character, int pose, float blend) {
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c || c->modelSlot >= kBattleModelSlotCount) return;
  FaceMotionChannel* channels = g_BattleModelSlots[c->modelSlot].faceChannels;
  if (!channels) return;
  // The pose number doubles as the time in the face motion, so it picks both the channel and the
  // frame to sample.
  FaceMotionChannel& f = channels[pose < 94 ? 0 : pose < 127 ? 1 : 2];
  f.clock = -blend;
  f.poseFrame = static_cast<float>(pose);
  // Forces a new target even when an earlier blend is unfinished; the new one starts from the
  // bones' present values.
  f.targetSampled = 0;
}

void SampleMotionRootTranslation(float time, const std::uint8_t* motion, SkeletonBone* bone) {
  if (!bone) return;
  const float t = time > 0.0f ? time : 0.0f;
  int found = 0;
  ForEachChannel(motion, [&](std::uint32_t descriptor, const std::uint8_t* keys) {
    const std::uint32_t k = ChannelComponent(descriptor);
    if (found == 3 || ChannelBone(descriptor) != 0 || k < 3 || k > 5) return;
    const float v = ChannelValue(descriptor, keys, t);
    // Applies the same turn of y and z as kComponentSign but no motion scale, so the height stays
    // in file size.
    bone->translation[k - 3] = k == 3 ? v : -v;
    ++found;
  });
  bone->unchanged = 0;
  // Set even when the motion has no translation channel; x, y and z then keep their earlier
  // values.
  bone->translation[3] = 1.0f;
}
