/*
 * Checks the scene helpers against small inputs built in memory. The frame-code, channel and
 * frame-source tests need no device and call the helpers directly. The animation tests use a
 * fixture that loads generated clips and reads back shader constants, then compare the resulting
 * view or light slots. Many of them also check what must stay unchanged, since partial animation
 * is meant to leave other values alone.
 */
#include "scene/scene_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/model_test_files.h"
#include "render/model_test_fixture.h"
#include "render/motion_clips.h"
#include "scene/scene_staging_fixture.h"

namespace {

using namespace scene_staging_testing;
using model_test_files::CurveSpec;
using model_test_files::PacketSpec;

TEST(SceneFrameCodes, MapOntoModelFrames) {
  const struct {
    // The cases sit on both sides of each range boundary, where an off-by-one in the mapping would
    // show.
    int code, frame;
  } cases[] = {{0, 0}, {93, 93}, {94, 100}, {126, 132}, {127, 160}, {139, 172}, {140, 0}, {255, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(MapFrameCode(static_cast<std::uint8_t>(c.code)), c.frame) << c.code;
}

// Frame-animation data: 16 bytes, then three blocks of (i16 count, count two-byte keys).
Bytes FrameData(const std::vector<std::vector<std::pair<int, int>>>& channels) {
  Bytes b(16, 0);
  for (const auto& keys : channels) {
    // Writing at b.size() appends the count, so the blocks follow one another with no padding, as
    // the parser expects.
    model_test_files::Put(b, b.size(), static_cast<std::int16_t>(keys.size()));
    for (auto [code, duration] : keys) {
      b.push_back(static_cast<std::uint8_t>(code));
      b.push_back(static_cast<std::uint8_t>(duration));
    }
  }
  return b;
}

TEST(SceneFrameChannels, CarryElapsedTimeAcrossKeysAndStopPastTheLast) {
  // Three channels cover the three shapes: several keys, a single key and none. Three units of
  // 1/30 s make each timed key last 0.1 s.
  const Bytes data = FrameData({{{5, 0}, {6, 3}, {7, 3}}, {{9, 0}}, {}});
  FrameAnimationSet set{};
  ASSERT_TRUE(InitFrameChannels(&set, data.data(), data.size(), 100.0f));
  FrameChannel& c = set.channels[0];
  EXPECT_EQ(c.previousCode, 5);
  EXPECT_EQ(c.currentCode, 6);
  EXPECT_FLOAT_EQ(c.duration, 0.1f);

  UpdateFrameChannels(&set, 0.15f);  // 0.05 s into key 2
  EXPECT_EQ(c.currentIndex, 2);
  EXPECT_EQ(c.previousCode, 6);
  EXPECT_EQ(c.currentCode, 7);
  EXPECT_NEAR(c.elapsed, 0.05f, 1e-6f);
  EXPECT_TRUE(c.running);

  // Elapsed time reaches 0.05 + 0.06 = 0.11 s, past the last key's 0.1 s with no key to follow, so
  // the channel stops and keeps code 7.
  UpdateFrameChannels(&set, 0.06f);  // past the last key
  EXPECT_FALSE(c.running);
  EXPECT_EQ(c.currentCode, 7);

  // One key: held; no keys: nothing to play.
  EXPECT_FALSE(set.channels[1].running);
  EXPECT_EQ(set.channels[1].currentCode, 9);
  EXPECT_EQ(set.channels[2].lastIndex, -1);
}

TEST(SceneFrameChannels, ZeroDurationStepsOverItsKeyAndTheEndTimeStopsAll) {
  const Bytes data = FrameData({{{1, 0}, {2, 0}, {3, 0}, {4, 6}}, {{1, 0}, {2, 30}}, {}});
  FrameAnimationSet set{};
  ASSERT_TRUE(InitFrameChannels(&set, data.data(), data.size(), 0.5f));
  // A step of zero is enough to pass keys 2 and 3, as elapsed 0 already meets their duration of 0.
  // Code 4 lasts 6 / 30 = 0.2 s, so the walk stops there, blending from code 3.
  UpdateFrameChannels(&set, 0.0f);
  EXPECT_EQ(set.channels[0].currentCode, 4);
  EXPECT_EQ(set.channels[0].previousCode, 3);
  EXPECT_TRUE(set.channels[0].running);
  EXPECT_TRUE(set.channels[1].running);
  // The clock reaches 0.6 s against an end time of 0.5 s. Channel 1 has a key of 1 s and would
  // still be running by its own timing, so its stop comes from the end time.
  UpdateFrameChannels(&set, 0.6f);  // the set's end time passes
  EXPECT_FALSE(set.channels[0].running);
  EXPECT_FALSE(set.channels[1].running);
  RestartFrameChannels(&set);
  EXPECT_TRUE(set.channels[1].running);
  EXPECT_EQ(set.clock, 0.0f);
}

TEST(SceneFrameChannels, RefuseDataWhoseBlocksOverrunIt) {
  Bytes data = FrameData({{{1, 0}, {2, 3}}, {{1, 0}}, {{1, 0}}});
  FrameAnimationSet set{};
  // The data is 16 + 6 + 4 + 4 = 30 bytes. The cuts leave nothing, a short lead-in, half of the
  // first count, and a last key missing one byte.
  for (std::size_t cut : {std::size_t{0}, std::size_t{15}, std::size_t{17}, data.size() - 1}) {
    EXPECT_FALSE(InitFrameChannels(&set, data.data(), cut, 1.0f)) << cut;
    EXPECT_EQ(set.data, nullptr);
  }
  // Offset 16 holds the first block's key count. A negative count must be refused, and 30000 keys
  // would need 60000 bytes.
  model_test_files::Put(data, 16, std::int16_t{-1});
  EXPECT_FALSE(InitFrameChannels(&set, data.data(), data.size(), 1.0f));
  model_test_files::Put(data, 16, std::int16_t{30000});
  EXPECT_FALSE(InitFrameChannels(&set, data.data(), data.size(), 1.0f));
}

TEST(SceneFrameSources, CameraFrameOfAKnownView) {
  ViewTransform view{};
  InitViewTransform(&view, {3, 4, 10, 1}, {3, 4, 0, 1}, 1.0f, 100.0f, 1.0f);
  CameraFrameSource source;
  source.SetView(&view);
  Mat4 m;
  // The index is arbitrary, because a camera source has a single frame and ignores it.
  source.Matrix(&m, 123);
  // Looking down -z from (3, 4, 10): the camera's axes are the world's.
  model_test_files::ExpectMatrixNear(m,
                                     {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 4, 10, 1}}});
  Vec4 p;
  // Ten units ahead of the camera is -10 on its z axis, which lands on the view's target: z = 10 -
  // 10 = 0, with x still 3.
  source.Transform(&p, {0, 0, -10, 1}, 0);
  EXPECT_NEAR(p.x, 3.0f, 1e-5f);
  EXPECT_NEAR(p.z, 0.0f, 1e-5f);
  Mat4 inverse, product;
  source.InverseMatrix(&inverse, 0);
  // The view matrix times the camera frame must give the identity, which ties the transposed
  // rotation and eye row to a true inverse.
  source.Multiply(&product, inverse, 0);
  model_test_files::ExpectMatrixNear(product, MatrixIdentity());
}

TEST(SceneFrameSources, BoneIndexPastTheBonesAnswersTheIdentity) {
  Mat4 bones[2] = {MatrixScaling(2, 2, 2), MatrixScaling(3, 3, 3)};
  DrawNode node{};
  node.bones = bones;
  node.boneCount = 2;
  BoneFrameSource source;
  source.SetNode(&node);
  Mat4 m;
  source.Matrix(&m, 1);
  EXPECT_EQ(m.m[0][0], 3.0f);
  source.Matrix(&m, 0x10000);  // taken as 16 bits: bone 0
  EXPECT_EQ(m.m[0][0], 2.0f);
  // Index 2 equals the bone count, the first index out of range.
  source.MatrixByIndex(2, &m);
  model_test_files::ExpectMatrixNear(m, MatrixIdentity());
  source.InverseMatrix(&m, 1);
  EXPECT_NEAR(m.m[1][1], 1.0f / 3.0f, 1e-6f);
}

class SceneAnimationTest : public SceneStagingTest {};

TEST_F(SceneAnimationTest, LightSetDefaultsAndApplyWriteTheActiveBlockToC18ToC24) {
  SceneLightSet set{};
  set.SetDefaults();
  EXPECT_EQ(set.Apply(77), 77);
  auto reg = [&](UINT r) { return Constant(r); };
  // The first default direction is (-0.8, -1, -1), of length sqrt(2.64). Stored negated and
  // normalised, its x is about 0.492 and its y about 0.615.
  const float n = 1.0f / std::sqrt(0.64f + 1.0f + 1.0f);
  EXPECT_NEAR(reg(18)[0], 0.8f * n, 1e-5f);
  EXPECT_NEAR(reg(18)[1], n, 1e-5f);
  EXPECT_NEAR(reg(20)[2], -1.0f, 1e-6f);
  EXPECT_EQ(reg(21), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.0f}));
  EXPECT_EQ(reg(23), (std::array<float, 4>{0.1f, 0.1f, 0.1f, 0.0f}));
  EXPECT_EQ(reg(24), (std::array<float, 4>{0.15f, 0.15f, 0.15f, 1.0f}));
  // Changing the mode changes nothing on the device until Apply runs again. Register 24 then reads
  // zero, as the point block's slot 6 has no default colour.
  set.mode = kSceneLightsPoint;
  set.Apply(0);
  EXPECT_EQ(reg(19), (std::array<float, 4>{-100, 100, 100, 1}));
  EXPECT_EQ(reg(22), (std::array<float, 4>{0.2f, 0.2f, 0.2f, 0.0f}));
  EXPECT_EQ(reg(24), (std::array<float, 4>{0, 0, 0, 0}));
}

Bytes CameraFrames() {
  auto frame = [](float x) {
    // One kind 6 packet per frame holds eye, target, then roll and field of view. Only x differs
    // between frames, so the eye's x tells which frame was read.
    return std::vector<PacketSpec>{{0, 6, {{x, 1, 2, 0}, {x, 0, -50, 0}, {0.25f, 0.5f, 0, 0}}}};
  };
  return model_test_files::WriteFrameClip({frame(10), frame(20), frame(30)});
}

TEST_F(SceneAnimationTest, CameraAnimationHoldsItsFirstAndLastFrames) {
  MotionClip* clip = AddClip(Playing(), 1, CameraFrames());
  ASSERT_EQ(clip->kind, kClipFrameCamera);
  ViewTransform view{};
  InitViewTransform(&view, {0, 0, 1, 1}, {0, 0, 0, 1}, 2.0f, 300.0f, 1.5f);
  const struct {
    // Times outside the clip hold the end frames, and 1.9 reads frame 1: frame clips truncate and
    // do not blend.
    float t, eyeX;
  } cases[] = {{-3.0f, 10}, {0.0f, 10}, {1.9f, 20}, {2.0f, 30}, {99.0f, 30}};
  for (const auto& c : cases) {
    ApplyCameraAnimation(&view, clip, c.t);
    EXPECT_EQ(view.eye.x, c.eyeX) << c.t;
  }
  EXPECT_EQ(view.target.z, -50.0f);
  EXPECT_EQ(view.roll, 0.25f);
  EXPECT_EQ(view.fov, 0.5f);
  EXPECT_EQ(view.nearPlane, 2.0f);
  EXPECT_EQ(view.farPlane, 300.0f);
  EXPECT_EQ(view.aspect, 1.5f);
}

TEST_F(SceneAnimationTest, CameraCurvesSetWhatTheyHaveAndKeepTheRest) {
  CurveSpec eyeY;
  eyeY.channel = 10;  // eye y
  // At frame 5, halfway between the keys, the value is 10. Eye x and z have no curve and must keep
  // 1 and 3.
  eyeY.keys = {{0, 5.0f}, {10, 15.0f}};
  MotionClip* clip = AddClip(Playing(), 1, model_test_files::WriteCurveClip(11, {eyeY}));
  ASSERT_EQ(clip->kind, kClipCurveCamera);
  ViewTransform view{};
  InitViewTransform(&view, {1, 2, 3, 1}, {0, 0, 0, 1}, 8.0f, 100.0f, 1.0f);
  ApplyCameraAnimation(&view, clip, 5.0f);
  EXPECT_EQ(view.eye.x, 1.0f);
  EXPECT_EQ(view.eye.y, 10.0f);
  EXPECT_EQ(view.eye.z, 3.0f);
  EXPECT_EQ(view.fov, kDefaultFov);
}

TEST_F(SceneAnimationTest, LightColourCurvesOfOneLightLeaveTheRest) {
  std::vector<CurveSpec> curves;
  for (std::uint8_t channel = 20; channel <= 22; ++channel) {
    CurveSpec c;
    c.channel = channel;
    c.target = 1;
    // Equal values at both keys make the curve constant, so frame 4 gives 0.1, 0.2 and 0.3 for the
    // three channels.
    c.keys = {{0, 0.1f * (channel - 19)}, {10, 0.1f * (channel - 19)}};
    curves.push_back(c);
  }
  MotionClip* clip = AddClip(Playing(), 1, model_test_files::WriteCurveClip(11, curves));
  ASSERT_EQ(clip->kind, kClipCurveLights);
  SceneLightSet set{};
  set.SetDefaults();
  const SceneLightSet before = set;
  ApplyLightAnimation(&set, clip, 4.0f);
  // Slot 4, the colour of light 1, is left out as the one expected to change. The byte comparison
  // also catches a direction that was needlessly normalised again.
  for (int slot : {0, 1, 2, 3, 5, 6})
    EXPECT_EQ(std::memcmp(&set.directional.slots[slot], &before.directional.slots[slot], 16), 0)
        << slot;
  EXPECT_NEAR(set.directional.slots[4].x, 0.1f, 1e-6f);
  EXPECT_NEAR(set.directional.slots[4].z, 0.3f, 1e-6f);
  EXPECT_EQ(std::memcmp(&set.point, &before.point, sizeof set.point), 0);
  ApplyPointLightAnimation(&set, clip, 4.0f);
  EXPECT_NEAR(set.point.slots[4].y, 0.2f, 1e-6f);
  EXPECT_EQ(std::memcmp(&set.point.slots[1], &before.point.slots[1], 16), 0);
}

TEST_F(SceneAnimationTest, LightFramesSetLightsAndAmbient) {
  const Bytes file =
      model_test_files::WriteFrameClip({{{2, 7, {{0, 0, 1, 0}, {0.7f, 0.6f, 0.5f, 0}}},
                                         {3, 8, {{0, 0, 0, 0}, {0.3f, 0.3f, 0.3f, 0}}}}});
  MotionClip* clip = AddClip(Playing(), 1, file);
  ASSERT_EQ(clip->kind, kClipFrameLights);
  SceneLightSet set{};
  set.SetDefaults();
  ApplyLightAnimation(&set, clip, 0.0f);
  EXPECT_EQ(set.directional.slots[2].z, -1.0f);  // stored negated
  EXPECT_EQ(set.directional.slots[5].x, 0.7f);
  EXPECT_EQ(set.directional.slots[6].x, 0.3f);
  // The colour row is read with w 0, so a w of 1 shows that the default ambient's w was preserved.
  EXPECT_EQ(set.directional.slots[6].w, 1.0f);
}

}  // namespace
