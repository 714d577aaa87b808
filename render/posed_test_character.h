// Tests only: a character seated in a battle model slot with a small human body posed at its
// feet, so that its skeleton points come from real bone matrices. The body's points: 0 hips,
// 1 spine, 2 and 3 thighs, 4 and 5 knees, 6 and 7 hands, 8 and 9 feet, 10 chest, 11 head,
// 12 and 13 upper arms; 22, 23 and 45 end the chains that compose the arms and the head.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "battle/state/character_table.h"
#include "render/battle_skeletons.h"
#include "render/battle_test_skeletons.h"
#include "render/unit_model_pool.h"

namespace posed_test_character {

inline constexpr int kHips = 0, kLeftHand = 6, kRightHand = 7, kLeftFoot = 8, kRightFoot = 9,
                     kChest = 10, kHead = 11;
inline constexpr int kBodyBones = 46;

struct BodyBone {
  int parent;
  Vec4 offset;  // from the parent in the world, facing 0 (y down)
};
// Bones 0..13, 22, 23 and 45; the others hang from the feet.
inline const std::array<BodyBone, kBodyBones>& Body() {
  static const std::array<BodyBone, kBodyBones> body = [] {
    std::array<BodyBone, kBodyBones> b{};
    for (BodyBone& bone : b) bone = {-1, {0, 0, 0, 0}};
    b[0] = {-1, {0, -90, 0, 0}};
    b[1] = {0, {0, -30, 0, 0}};
    b[2] = {0, {12, 0, 0, 0}};
    b[3] = {0, {-12, 0, 0, 0}};
    b[4] = {2, {0, 45, 0, 0}};
    b[5] = {3, {0, 45, 0, 0}};
    b[6] = {12, {0, 50, 5, 0}};
    b[7] = {13, {0, 50, 5, 0}};
    b[8] = {4, {0, 45, 0, 0}};
    b[9] = {5, {0, 45, 0, 0}};
    b[10] = {1, {0, -25, 0, 0}};
    b[11] = {10, {0, -20, 0, 0}};
    b[12] = {10, {20, 0, 0, 0}};
    b[13] = {10, {-20, 0, 0, 0}};
    b[22] = {6, {0, 8, 0, 0}};
    b[23] = {7, {0, 8, 0, 0}};
    b[45] = {11, {0, -10, 0, 0}};
    return b;
  }();
  return body;
}

// Where bone `bone` of the body stands from the feet when the character faces 0.
inline Vec4 BodyOffset(int bone) {
  Vec4 at{0, 0, 0, 0};
  for (int b = bone; b >= 0; b = Body()[static_cast<std::size_t>(b)].parent) {
    const Vec4& o = Body()[static_cast<std::size_t>(b)].offset;
    at = {at.x + o.x, at.y + o.y, at.z + o.z, 0};
  }
  return at;
}

// The body as pose data. A file's (x, y, z) stands at (-x, y, -z) in the world at facing 0 (the
// loader negates y and z, the root record turns them), so the file holds (-x, y, -z).
inline model_test_files::Bytes BodyPose() {
  std::vector<battle_test_skeletons::PoseBone> bones(kBodyBones);
  for (int i = 0; i < kBodyBones; ++i) {
    const BodyBone& b = Body()[static_cast<std::size_t>(i)];
    bones[static_cast<std::size_t>(i)].parent = b.parent;
    float* t = bones[static_cast<std::size_t>(i)].translation;
    t[0] = -b.offset.x;
    t[1] = b.offset.y;
    t[2] = -b.offset.z;
  }
  return battle_test_skeletons::WritePose(bones, 0);
}

// Seats the character (feet and facing as its root record holds them) in slot `slot`, posed in
// both frame parities; the slot and the character's slot byte come back when it goes.
class PosedCharacter {
 public:
  PosedCharacter(int character, int slot)
      : character_(character), slotIndex_(slot), saved_(g_BattleModelSlots[slot]) {
    CharacterRecord* c = GetCharacterRecord(character);
    savedByte_ = c->modelSlot;
    body_.TakeWithPose(pose_, &c->root, character, &row_);
    Pose();
    g_BattleModelSlots[slot] = body_.slot;
    c->modelSlot = static_cast<std::uint8_t>(slot);
  }
  PosedCharacter(const PosedCharacter&) = delete;
  PosedCharacter& operator=(const PosedCharacter&) = delete;
  ~PosedCharacter() {
    g_BattleModelSlots[slotIndex_] = saved_;
    if (CharacterRecord* c = GetCharacterRecord(character_)) c->modelSlot = savedByte_;
  }

  // Poses again from the root record as it now stands.
  void Pose() {
    CharacterRecord* c = GetCharacterRecord(character_);
    BattleModelSlot& s = body_.slot;
    UpdateBoneLocalMatrices(&s, false);
    BuildBoneMatrixTurned(&c->root);
    UpdateSkeletonWorldMatrices(&s, kSkeletonHuman);
    const int p = s.lastPosedParity;
    for (std::uint32_t j = 0; j < body_.capacity(); ++j)
      s.worldBlocks[p ^ 1][j] = s.worldBlocks[p][j];
    s.posed[0] = s.posed[1] = 1;
    if (g_BattleModelSlots[slotIndex_].bones == s.bones) g_BattleModelSlots[slotIndex_] = s;
  }
  BattleModelSlot& slot() { return g_BattleModelSlots[slotIndex_]; }

 private:
  int character_;
  int slotIndex_;
  BattleModelSlot saved_;
  std::uint8_t savedByte_ = kNoModelSlot;
  model_test_files::Bytes pose_ = BodyPose();
  ModelParamRecord row_ = battle_test_skeletons::MakeParamRow(0, 0);
  battle_test_skeletons::TestSlot body_{kSkeletonHuman};
};

}  // namespace posed_test_character
