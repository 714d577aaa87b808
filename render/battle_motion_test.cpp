#include "render/battle_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "battle/state/character_table.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "core/stand_in_calls.h"
#include "render/battle_test_skeletons.h"

namespace {

using namespace battle_test_skeletons;

constexpr float kSentinel = 99.0f;

// Cubic keys of five words: end time, a, b, c, d.
ChannelSpec Keys(std::uint8_t bone, std::uint8_t component,
                 const std::vector<std::vector<float>>& keys) {
  ChannelSpec c{bone, component, 5, static_cast<std::uint32_t>(keys.size()), {}};
  for (const auto& k : keys) c.words.insert(c.words.end(), k.begin(), k.end());
  return c;
}

class BattleMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ForgetAllBattleMotionBlocks();
    for (SkeletonBone& b : bones_) {
      for (float& v : b.rotation) v = kSentinel;
      for (float& v : b.translation) v = kSentinel;
      b.unchanged = 1;
    }
  }
  void TearDown() override { ForgetAllBattleMotionBlocks(); }

  const std::uint8_t* Motion(const std::vector<ChannelSpec>& channels, std::uint32_t frames = 30) {
    motions_.push_back(std::make_unique<TestMotion>(WriteMotion(frames, channels)));
    EXPECT_TRUE(motions_.back()->registered());
    return motions_.back()->data();
  }
  void Current(const std::uint8_t* motion, float t, float scale = 1.0f, std::uint32_t first = 0,
               std::uint32_t n = 10, std::uint32_t offset = 0) {
    SampleMotionCurrent(n, motion, t, scale, bones_, 10, first, offset);
  }

  SkeletonBone bones_[10] = {};
  std::vector<std::unique_ptr<TestMotion>> motions_;
};

TEST_F(BattleMotion, ValuesTurnToBattleCoordinatesAndBone0HeightScales) {
  const std::uint8_t* m =
      Motion({Constant(0, 0, 1), Constant(0, 1, 2), Constant(0, 2, 3), Constant(0, 3, 4),
              Constant(0, 4, 5), Constant(0, 5, 6), Constant(1, 4, 5)});
  Current(m, 0, 1.2f);
  EXPECT_FLOAT_EQ(bones_[0].rotation[0], 1);
  EXPECT_FLOAT_EQ(bones_[0].rotation[1], -2);
  EXPECT_FLOAT_EQ(bones_[0].rotation[2], -3);
  EXPECT_FLOAT_EQ(bones_[0].translation[0], 4);
  EXPECT_FLOAT_EQ(bones_[0].translation[1], -1.2f * 5);
  EXPECT_FLOAT_EQ(bones_[0].translation[2], -6);
  EXPECT_FLOAT_EQ(bones_[1].translation[1], -5);  // only bone 0 scales
  EXPECT_EQ(bones_[0].unchanged, 0);
  EXPECT_EQ(bones_[1].unchanged, 0);
  EXPECT_EQ(bones_[2].unchanged, 1);
}

TEST_F(BattleMotion, KeysAndKeySizes) {
  // Key 0 ends at 10 with value g; key 1 ends at 20 with g³ + g² + g + 7.
  const std::vector<std::vector<float>> keys = {{10, 0, 0, 1, 0}, {20, 1, 1, 1, 7}};
  ChannelSpec stride6{2, 0, 6, 2, {10, 0, 0, 1, 0, -1, 20, 1, 1, 1, 7, -1}};
  const std::uint8_t* m = Motion({Keys(1, 0, keys), Constant(3, 3, 2.5f),
                                  ChannelSpec{4, 3, 0, 0, {}}, stride6, Keys(5, 0, {})});
  const struct {
    float t, value;
  } cases[] = {
      {5, 0.5f},     // inside key 0
      {10, 7},       // a key ending at the time is passed: the next starts at g = 0
      {15, 7.875f},  // g = 0.5
      {20, 10},      // at the last key's end: held at g = 1
      {25, 10},      // after the last key: held, not read past the keys
      {-2, -0.2f},   // before the first key runs from 0
  };
  for (const auto& c : cases) {
    Current(m, c.t);
    EXPECT_NEAR(bones_[1].rotation[0], c.value, 1e-5f) << c.t;
    EXPECT_NEAR(bones_[2].rotation[0], c.value, 1e-5f) << "stride 6 at " << c.t;
  }
  EXPECT_FLOAT_EQ(bones_[3].translation[0], 2.5f);  // key size 1: the constant
  EXPECT_FLOAT_EQ(bones_[4].translation[0], 0.0f);  // key size 0: zero
  EXPECT_FLOAT_EQ(bones_[5].rotation[0], 0.0f);     // keyed without keys: zero
}

TEST_F(BattleMotion, ChannelsOutsideTheRangeAndOtherComponentsLeaveBonesAlone) {
  const std::uint8_t* m = Motion({Constant(1, 0, 1), Constant(2, 0, 1), Constant(4, 0, 1),
                                  Constant(5, 0, 1), Constant(3, 6, 1), Constant(3, 31, 1)});
  Current(m, 0, 1, 2, 3);  // bones 2, 3, 4
  EXPECT_EQ(bones_[1].rotation[0], kSentinel);
  EXPECT_EQ(bones_[5].rotation[0], kSentinel);
  EXPECT_EQ(bones_[1].unchanged, 1);
  EXPECT_EQ(bones_[5].unchanged, 1);
  EXPECT_EQ(bones_[2].rotation[0], 1);
  EXPECT_EQ(bones_[4].rotation[0], 1);
  EXPECT_EQ(bones_[3].unchanged, 1);  // components 6 and 31 are no values
  // With a bone offset of 2, channel bone 1 lands on bone 3.
  Current(m, 0, 1, 0, 10, 2);
  EXPECT_EQ(bones_[3].rotation[0], 1);
  // Bones past the end of the array are never written.
  bones_[4].rotation[0] = bones_[5].rotation[0] = kSentinel;
  SampleMotionCurrent(10, m, 0, 1, bones_, 3, 0, 0);
  EXPECT_EQ(bones_[2].rotation[0], 1);
  EXPECT_EQ(bones_[4].rotation[0], kSentinel);
  EXPECT_EQ(bones_[5].rotation[0], kSentinel);
}

TEST_F(BattleMotion, BlendInReachesFrameZeroAtClockMinusOne) {
  // Frame 0: rotation x 0.4, translation z −8 (stored 8); later frames differ.
  const std::uint8_t* m =
      Motion({Keys(0, 0, {{10, 0, 0, 1, 0.4f}}), Keys(0, 5, {{10, 0, 0, 10, -8}})});
  bones_[0].rotation[0] = 0.0f;
  bones_[0].rotation[1] = bones_[0].rotation[2] = 0.0f;
  bones_[0].translation[2] = 0.0f;
  std::uint8_t flag = 0;
  flag = SampleSkeletonMotion(0, 1, flag, -4, bones_, 10, 1, m);
  EXPECT_EQ(flag, 1);
  EXPECT_NEAR(bones_[0].rotation[0], 0.1f, 1e-6f);  // a quarter of the way
  EXPECT_NEAR(bones_[0].translation[2], 2.0f, 1e-6f);
  EXPECT_EQ(bones_[0].unchanged, 0);
  for (float clock : {-3.0f, -2.0f, -1.0f}) {
    bones_[0].unchanged = 1;
    flag = SampleSkeletonMotion(0, 1, flag, clock, bones_, 10, 1, m);
    EXPECT_EQ(flag, 1) << clock;
    EXPECT_EQ(bones_[0].unchanged, 0) << clock;
  }
  EXPECT_NEAR(bones_[0].rotation[0], 0.4f, 1e-6f);
  EXPECT_NEAR(bones_[0].translation[2], 8.0f, 1e-5f);
  EXPECT_EQ(bones_[0].rotation[1], 0.0f);  // not in the motion: not approached
  flag = SampleSkeletonMotion(0, 1, flag, 5, bones_, 10, 1, m);
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(bones_[0].rotation[0], 0.9f, 1e-6f);
  // A count of 0 samples nothing and keeps the flag of a blend-in.
  EXPECT_EQ(SampleSkeletonMotion(0, 0, 1, -3, bones_, 10, 1, m), 1);
}

TEST_F(BattleMotion, BlendInTurnsTheShortWayRound) {
  const std::uint8_t* m = Motion({Constant(0, 0, -3.0f)});
  bones_[0].rotation[0] = 3.0f;
  bones_[0].rotation[1] = bones_[0].rotation[2] = 0.0f;
  bones_[0].targetRotation[1] = bones_[0].targetRotation[2] = 0.0f;
  SampleSkeletonMotion(0, 1, 0, -2, bones_, 10, 1, m);
  // Halfway from 3 to −3 across π, not across 0.
  EXPECT_NEAR(std::fabs(bones_[0].rotation[0]), kPi32, 1e-4f);
  EXPECT_EQ(bones_[0].targetMask, 1);
  SampleSkeletonMotion(0, 1, 1, -1, bones_, 10, 1, m);
  EXPECT_NEAR(bones_[0].rotation[0], -3.0f, 1e-4f);
}

TEST_F(BattleMotion, FaceChannels) {
  // A face file: translation x of channel bones 0..2 equals the pose frame.
  std::vector<ChannelSpec> channels;
  for (std::uint8_t b = 0; b < 3; ++b) channels.push_back(Keys(b, 3, {{100, 0, 0, 100, 0}}));
  TestMotion face(WriteMotion(100, channels));
  ASSERT_TRUE(face.registered());
  ASSERT_NE(face.address(), 0u);

  SkeletonBone bones[20] = {};
  FaceMotionChannel ch[3] = {};
  ch[0] = {-2, 10, face.address(), 5, 2, 0, 0};  // blends toward pose 10 on bones 5, 6
  ch[1] = {7, 7, face.address(), 7, 1, 0, 0};    // at its pose frame: samples it
  ch[2] = {-1, 3, face.address(), 9, 0, 0, 0};   // off: only ticks
  // First face bone 4: channel bone 0 is bone 5.
  UpdateFaceMotionChannels(ch, bones, 20, 4);
  EXPECT_NEAR(bones[5].translation[0], 5.0f, 1e-5f);  // half of 10
  EXPECT_NEAR(bones[6].translation[0], 5.0f, 1e-5f);
  EXPECT_NEAR(bones[7].translation[0], 7.0f, 1e-5f);
  EXPECT_EQ(bones[9].translation[0], 0.0f);
  EXPECT_EQ(ch[0].targetSampled, 1);
  EXPECT_EQ(ch[0].clock, -1.0f);
  EXPECT_EQ(ch[1].clock, 8.0f);
  EXPECT_EQ(ch[2].clock, 0.0f);

  bones[7].translation[0] = kSentinel;  // clocks past the pose frame leave it alone
  UpdateFaceMotionChannels(ch, bones, 20, 4);
  EXPECT_NEAR(bones[5].translation[0], 10.0f, 1e-5f);
  UpdateFaceMotionChannels(ch, bones, 20, 4);
  EXPECT_NEAR(bones[5].translation[0], 10.0f, 1e-5f);  // clock 0 is not its pose frame
  EXPECT_EQ(bones[7].translation[0], kSentinel);
  EXPECT_EQ(bones[9].translation[0], 0.0f);
  EXPECT_EQ(ch[2].clock, 2.0f);
}

TEST_F(BattleMotion, RootTranslationSamplesTimeZeroForNegativeTimes) {
  const std::uint8_t* m =
      Motion({Keys(0, 3, {{10, 0, 0, 1, 0}}), Constant(1, 4, 50), Keys(0, 4, {{10, 0, 0, 2, 1}}),
              Constant(0, 0, 9), Constant(0, 5, 3), Constant(0, 3, 77)});
  SkeletonBone root{};
  root.unchanged = 1;
  SampleMotionRootTranslation(-5, m, &root);
  EXPECT_FLOAT_EQ(root.translation[0], 0.0f);
  EXPECT_FLOAT_EQ(root.translation[1], -1.0f);
  EXPECT_FLOAT_EQ(root.translation[2], -3.0f);
  EXPECT_FLOAT_EQ(root.translation[3], 1.0f);
  EXPECT_EQ(root.rotation[0], 0.0f);
  EXPECT_EQ(root.unchanged, 0);
  SampleMotionRootTranslation(5, m, &root);
  EXPECT_FLOAT_EQ(root.translation[0], 0.5f);  // the fourth channel is never reached
  EXPECT_FLOAT_EQ(root.translation[1], -2.0f);
}

TEST_F(BattleMotion, MotionsOutsideRegisteredBlocksOrRunningPastThemAreCutShort) {
  // The second channel claims more keys than the motion holds: it and all after it are skipped.
  Bytes data =
      WriteMotion(30, {Constant(0, 0, 1), Keys(1, 0, {{10, 0, 0, 0, 1}}), Constant(2, 0, 1)});
  std::uint32_t descriptor;
  std::memcpy(&descriptor, data.data() + 16, 4);
  descriptor += 1u << 18;  // two keys
  std::memcpy(data.data() + 16, &descriptor, 4);
  TestMotion cut(data, false);
  ASSERT_TRUE(cut.registered());
  Current(cut.data(), 0);
  EXPECT_EQ(bones_[0].rotation[0], 1);
  EXPECT_EQ(bones_[1].rotation[0], kSentinel);
  EXPECT_EQ(bones_[2].rotation[0], kSentinel);

  // Unregistered data, a header cut short, and a null motion sample nothing.
  Bytes whole = WriteMotion(30, {Constant(3, 0, 1)});
  Current(whole.data(), 0);
  TestMotion tiny(Bytes{1, 0, 0, 0, 0, 0, 0}, false);
  Current(tiny.data(), 0);
  Current(nullptr, 0);
  EXPECT_EQ(bones_[3].rotation[0], kSentinel);
  SkeletonBone root{};
  SampleMotionRootTranslation(0, whole.data(), &root);
  EXPECT_EQ(root.translation[3], 1.0f);

  // The registry refuses overlaps and forgets blocks.
  EXPECT_FALSE(RegisterBattleMotionBlock(cut.data() + 4, 8));
  EXPECT_FALSE(RegisterBattleMotionBlock(cut.data(), 0));
  EXPECT_EQ(BattleMotionBytes(cut.data() + 4), data.size() - 4);
  EXPECT_EQ(BattleMotionBytes(cut.data() + data.size()), 0u);
  ForgetBattleMotionBlock(cut.data());
  EXPECT_EQ(BattleMotionBytes(cut.data()), 0u);
  EXPECT_TRUE(RegisterBattleMotionBlock(cut.data(), data.size()));
}

TEST_F(BattleMotion, ModelMotionUsesTheSlotsMotionBonesAndKeepsItsFlag) {
  InitCharacterTable();
  CharacterRecord* owner = GetCharacterRecord(7);
  owner->motion = Motion({Constant(2, 0, 1), Constant(3, 0, 1), Constant(6, 0, 1)});
  ModelParamRecord row = MakeParamRow(3, 3);  // bones 3..5
  for (std::uint8_t type : {kSkeletonHuman, kSkeletonElephant}) {
    TestSlot slot(type);
    ASSERT_TRUE(slot.TakeWithPose(WritePose(StarPose(48), 0), &owner->root, 7, &row));
    owner->frame = -2;
    SampleModelMotion(&slot.slot, owner, 1.0f);
    EXPECT_EQ(slot.slot.targetSampled, 1);
    EXPECT_EQ(slot.bone(3).targetMask, 1);
    EXPECT_EQ(slot.bone(2).targetMask, 0);
    EXPECT_EQ(slot.bone(6).targetMask, 0);
    // Bone 28 was written (flag clear); of its auxiliary bones only 36 is still set.
    slot.bone(28).rotation[1] = 0.5f;
    slot.bone(28).translation[0] = 7.0f;
    slot.bone(36).unchanged = 1;
    owner->frame = 0;
    SampleModelMotion(&slot.slot, owner, 1.0f);
    EXPECT_EQ(slot.slot.targetSampled, 0);
    EXPECT_EQ(slot.bone(3).rotation[0], 1.0f);
    EXPECT_EQ(slot.bone(2).rotation[0], 0.0f);
    const bool human = type == kSkeletonHuman;
    EXPECT_EQ(slot.bone(36).rotation[1], human ? 0.5f : 0.0f);
    EXPECT_EQ(slot.bone(36).translation[0], human ? 7.0f : 36.0f);
    EXPECT_EQ(slot.bone(36).unchanged, human ? 0 : 1);
    EXPECT_EQ(slot.bone(40).translation[0], 40.0f) << "a bone whose flag is clear keeps its own";
  }
}

}  // namespace
