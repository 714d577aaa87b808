// Pose data, engine node lists, battle motions and model slots for the battle skeleton tests,
// the fuzz target and the benchmark. Slots keep their bones and matrix blocks on the C++ heap, so
// that AddressSanitizer sees their ends.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/state/character_table.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "render/battle_motion.h"
#include "render/battle_skeletons.h"
#include "render/model_params.h"
#include "render/model_test_files.h"
#include "render/unit_model_pool.h"

namespace battle_test_skeletons {

using model_test_files::Bytes;
using model_test_files::ChannelSpec;
using model_test_files::Constant;
using model_test_files::HeapFile;
using model_test_files::kPi32;
using model_test_files::Put;

struct PoseBone {
  std::int32_t parent = -1;
  float rotation[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  float translation[3] = {0, 0, 0};
};

inline Bytes WritePose(const std::vector<PoseBone>& bones, std::uint16_t composeCount) {
  Bytes b;
  Put(b, 0, static_cast<std::uint16_t>(bones.size()));
  Put(b, 2, composeCount);
  for (const PoseBone& bone : bones) Put(b, b.size(), bone.parent);
  for (const PoseBone& bone : bones) {
    for (float v : bone.rotation) Put(b, b.size(), v);
    for (float v : bone.scale) Put(b, b.size(), v);
    for (float v : bone.translation) Put(b, b.size(), v);
  }
  return b;
}

// Bone i hangs from bone (i − 1) / 2, each a few units from its parent.
inline std::vector<PoseBone> TreePose(std::uint32_t count) {
  std::vector<PoseBone> bones(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    PoseBone& b = bones[i];
    b.parent = i == 0 ? -1 : static_cast<std::int32_t>((i - 1) / 2);
    b.rotation[0] = 0.05f * static_cast<float>(i % 5);
    b.rotation[1] = -0.03f * static_cast<float>(i % 7);
    b.rotation[2] = 0.02f * static_cast<float>(i % 3);
    b.translation[0] = 1.0f + 0.1f * static_cast<float>(i % 4);
    b.translation[1] = -2.0f;
    b.translation[2] = 0.5f;
  }
  return bones;
}

// Every bone hangs from the root record.
inline std::vector<PoseBone> StarPose(std::uint32_t count) {
  std::vector<PoseBone> bones(count);
  for (std::uint32_t i = 0; i < count; ++i) bones[i].translation[0] = static_cast<float>(i);
  return bones;
}

// A battle motion: the channel clip's data behind its first word.
inline Bytes WriteMotion(std::uint32_t frames, const std::vector<ChannelSpec>& channels) {
  Bytes clip = model_test_files::WriteChannelClip(frames, channels);
  return Bytes(clip.begin() + 4, clip.end());
}

// A registered motion block: in the game heap (face channels hold its 32-bit address) or on the
// C++ heap.
class TestMotion {
 public:
  explicit TestMotion(const Bytes& motion, bool inGameSpace = true) {
    if (inGameSpace) {
      heap_ = std::make_unique<HeapFile>(motion);
      data_ = heap_->data();
    } else {
      native_ = motion;
      if (native_.empty()) native_.push_back(0);
      data_ = native_.data();
    }
    registered_ = data_ && !motion.empty() && RegisterBattleMotionBlock(data_, motion.size());
  }
  TestMotion(const TestMotion&) = delete;
  TestMotion& operator=(const TestMotion&) = delete;
  ~TestMotion() {
    if (registered_) ForgetBattleMotionBlock(data_);
  }
  const std::uint8_t* data() const { return data_; }
  std::uint32_t address() const { return TryGameAddress(data_); }
  bool registered() const { return registered_; }

 private:
  std::unique_ptr<HeapFile> heap_;
  Bytes native_;
  std::uint8_t* data_ = nullptr;
  bool registered_ = false;
};

inline ModelParamRecord MakeParamRow(std::uint8_t firstMotion, std::uint8_t motionCount) {
  ModelParamRecord row{};
  row.height = 117.468f;
  row.firstMotionBone = firstMotion;
  row.motionBoneCount = motionCount;
  return row;
}

// Character `index` on foot at `centre` as unit type row `row` carrying weapon type `weapon`,
// with no model slot yet.
inline CharacterRecord* PlaceOnFoot(int index, std::int32_t row, int weapon, Vec4 centre) {
  CharacterRecord* c = GetCharacterRecord(index);
  c->selfIndex = static_cast<std::uint8_t>(index);
  c->unitTypeRow = row;
  c->weaponType = static_cast<std::uint8_t>(weapon);
  c->modelSlot = kNoModelSlot;
  c->mountLink = kNoMount;
  c->centre = centre;
  return c;
}

// A slot as the unit model pool creates it: bones with scale 1 and world pointers into two
// zeroed blocks (with room for an engine's node copy), and the face channels of a person slot.
class TestSlot {
 public:
  explicit TestSlot(std::uint8_t skeletonType) {
    const std::uint32_t capacity = SkeletonBoneCapacity(skeletonType);
    bones_.resize(capacity);
    for (auto& block : blocks_) block.resize(capacity);
    for (std::uint32_t j = 0; j < capacity; ++j) {
      bones_[j].scale = {1, 1, 1, 1};
      bones_[j].translation[3] = 1;
      bones_[j].world[0] = &blocks_[0][j];
      bones_[j].world[1] = &blocks_[1][j];
    }
    slot.worldBlocks[0] = capacity ? blocks_[0].data() : nullptr;
    slot.worldBlocks[1] = capacity ? blocks_[1].data() : nullptr;
    slot.bones = capacity ? bones_.data() : nullptr;
    slot.owner = kFreeSlotOwner;
    slot.skeletonType = skeletonType;
    if (skeletonType == kSkeletonHuman) {
      const std::uint8_t first[3] = {47, 55, 61}, count[3] = {8, 6, 2};
      for (int i = 0; i < kFaceMotionChannels; ++i) {
        face_[i].firstBone = first[i];
        face_[i].boneCount = count[i];
      }
      slot.faceChannels = face_;
    }
  }
  TestSlot(const TestSlot&) = delete;
  TestSlot& operator=(const TestSlot&) = delete;

  SkeletonBone& bone(std::uint32_t i) { return bones_.at(i); }
  FaceMotionChannel* face() { return face_; }
  std::uint32_t capacity() const { return static_cast<std::uint32_t>(bones_.size()); }

  // Builds the skeleton from pose data, as taking the slot for a unit does.
  bool TakeWithPose(const Bytes& pose, SkeletonBone* root, std::int32_t owner,
                    const ModelParamRecord* row) {
    bool built = BuildUnitBonePose(pose.data(), pose.size(), root, slot.bones, capacity(),
                                   &slot.composeCount, &slot.boneCount);
    Taken(owner, row);
    return built;
  }
  void Taken(std::int32_t owner, const ModelParamRecord* row) {
    slot.modelParams = row;
    slot.owner = owner;
    slot.posed[0] = slot.posed[1] = 0;
    slot.targetSampled = 0;
    slot.lastPosedParity = 0;
  }

  BattleModelSlot slot{};

 private:
  std::vector<SkeletonBone> bones_;
  std::vector<Mat4> blocks_[2];
  FaceMotionChannel face_[kFaceMotionChannels] = {};
};

// An engine node list of 1 + parents.size() nodes in a game heap block; parents[i] is the
// position of node i + 1's parent.
class TestNodeList {
 public:
  explicit TestNodeList(const std::vector<std::uint32_t>& parents)
      : file_(Bytes((parents.size() + 1) * kEngineNodeBytes, 0)) {
    std::uint8_t* list = file_.data();
    if (!list) return;
    const auto further = static_cast<std::uint32_t>(parents.size());
    std::memcpy(list + kEngineNodeLinkOffset, &further, 4);
    for (std::size_t i = 0; i < parents.size(); ++i) {
      SetParentAddress(
          i + 1, GameAddress(list) + parents[i] * static_cast<std::uint32_t>(kEngineNodeBytes));
    }
  }
  void SetParentAddress(std::size_t node, std::uint32_t address) {
    std::memcpy(file_.data() + node * kEngineNodeBytes + kEngineNodeLinkOffset, &address, 4);
  }
  std::uint8_t* data() const { return file_.data(); }

 private:
  HeapFile file_;
};

}  // namespace battle_test_skeletons
