/*
 * Exercises motion clips from set-up to release against small files built in memory. The fixture
 * clones a draw node from a chain model, puts a file on the main heap and creates a clip over it;
 * tests then pose the node and compare its local bone matrices with ones built directly from
 * scale, rotation and translation. Clip and file share memory, because set-up rewrites offset
 * tables inside the file, so a file must outlive its clip and release must come before the file is
 * freed. Channel clips also leave a pose in the node that the next call starts from, which makes
 * the order of draw calls matter. The last tests cover damaged files and clips that hold nothing.
 */
#include "render/motion_clips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/game_address_space.h"
#include "render/model_test_fixture.h"

namespace {

using namespace model_test_files;

Mat4 Euler(Vec4 scale, Vec4 angles, Vec4 position) {
  Mat4 m;
  BuildScaleRotateTranslateMatrix(&m, scale, angles, position);
  return m;
}

Mat4 Quat(Vec4 scale, Vec4 q, Vec4 position) {
  Mat4 m;
  BuildScaleQuaternionTranslateMatrix(&m, scale, q, position);
  return m;
}

// Owns the model, one clone of it and whatever Create makes, so a test can stop at a failed ASSERT
// without freeing anything itself. Tests that need a second node or a larger model free those
// themselves, the clone before its instance.
class MotionClips : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    spec_ = ChainModel(45);
    // Bone 3 has a rest scale of 2 in x, so a sampler that loses the rest scale fails wherever a
    // matrix is compared with RestScale(3).
    spec_.bones[3].scale[0] = 2.0f;  // scaled model: flag 0x10
    Bytes file = WriteModelFile(spec_);
    instance_ = CreateModelInstance(file.data(), file.size(), 0);
    ASSERT_NE(instance_, nullptr);
    node_ = CloneModelInstance(instance_);
    ASSERT_NE(node_, nullptr);
  }
  // The order matters: releasing a clip may write offsets back into its file, so the clips go
  // before files_ is cleared, and the clone goes before the instance it came from. A test may
  // already have released a clip, so a second release of the same record has to do no harm.
  void TearDown() override {
    for (MotionClip* clip : clips_) {
      ReleaseMotionClip(MainPool(), clip);
      // Release gives up the table but leaves the record allocated, which is what lets tests set
      // the same record up again; the record's own block is freed here.
      FreePoolBlock(MainPool(), clip);
    }
    files_.clear();
    FreeModelClone(node_);
    DestroyModelInstance(instance_);
    ModelFixture::TearDown();
  }

  // The file goes to the main heap; the clip is released and freed at the end of the test.
  MotionClip* Create(const Bytes& bytes) {
    // The file is kept even when creation fails, so LastFile() is the file of the latest Create
    // call. Holding it by unique_ptr keeps the HeapFile object in place while the vector grows.
    files_.push_back(std::make_unique<HeapFile>(bytes));
    MotionClip* clip = CreateMotionClip(MainPool(), files_.back()->data(), bytes.size());
    // Only clips that were really created are listed, so TearDown has no null to handle.
    if (clip) clips_.push_back(clip);
    return clip;
  }
  HeapFile& LastFile() { return *files_.back(); }

  Vec4 RestScale(std::uint32_t i) const {
    const BoneSpec& b = spec_.bones[i];
    return {b.scale[0], b.scale[1], b.scale[2], 1};
  }
  Vec4 RestAngles(std::uint32_t i) const {
    const BoneSpec& b = spec_.bones[i];
    return {b.rotation[0], b.rotation[1], b.rotation[2], 0};
  }
  Vec4 RestPosition(std::uint32_t i) const {
    const BoneSpec& b = spec_.bones[i];
    return {b.translation[0], b.translation[1], b.translation[2], 1};
  }

  ModelSpec spec_;
  ModelInstance* instance_ = nullptr;
  DrawNode* node_ = nullptr;
  std::vector<std::unique_ptr<HeapFile>> files_;
  std::vector<MotionClip*> clips_;
};

PacketSpec Packet(std::uint16_t bone, std::uint8_t kind, std::vector<Vec4> rows) {
  return {bone, kind, std::move(rows)};
}

// ---- Frame clips

TEST_F(MotionClips, FrameClipBoneCountAndRelocation) {
  std::vector<std::vector<PacketSpec>> frames(2);
  for (std::uint16_t bone = 0; bone <= 40; ++bone) {
    // Even bones go to frame 0 and odd ones to frame 1. The highest bone, 40, is in frame 0, so a
    // count taken from the last frame alone would give 40 instead of 41.
    frames[bone % 2].push_back(Packet(bone, 2, {{0, 0, 0, 0}}));
  }
  std::vector<std::uint32_t> offsets;
  Bytes bytes = WriteFrameClip(frames, &offsets);
  MotionClip* clip = Create(bytes);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->kind, kClipFrameBones);
  EXPECT_EQ(clip->boneCount, 41);
  EXPECT_EQ(clip->frameCount, 2);
  std::uint8_t* file = LastFile().data();
  EXPECT_EQ(file[16], 1);
  // The frame table starts after the 32-byte header, so byte 36 is entry 1. Once set up it holds
  // the game address of the frame record; before that, and again after release, it holds the
  // offset divided by 16.
  EXPECT_EQ(ReadLeField<std::uint32_t>(file, 36), GameAddress(file + offsets[1]));

  // Release turns the table back into offsets, and the file sets up again.
  ReleaseMotionClip(MainPool(), clip);
  EXPECT_EQ(file[16], 0);
  EXPECT_EQ(ReadLeField<std::uint32_t>(file, 36), offsets[1] / 16);
  ASSERT_EQ(InitMotionClip(MainPool(), clip, file, bytes.size()), 1);
  EXPECT_EQ(clip->boneCount, 41);
}

// Packet kind 6 marks a camera clip and kind 8 a light clip, even when other packets look like
// bone data. Frame 2 of the camera clip has a kind 2 packet for bone 2, and drawing that very
// frame must still leave the bone's matrix unchanged byte for byte.
TEST_F(MotionClips, CameraAndLightFrameClipsAreNeverSampledIntoBones) {
  Vec4 row{1, 2, 3, 0};
  std::vector<std::vector<PacketSpec>> camera = {
      {Packet(0, 2, {row})}, {Packet(1, 2, {row})}, {Packet(0, 6, {row}), Packet(2, 2, {row})}};
  MotionClip* clip = Create(WriteFrameClip(camera));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->kind, kClipFrameCamera);
  Mat4 before = node_->bones[2];
  DrawModelChunk(node_, clip, 2);
  EXPECT_EQ(0, std::memcmp(&before, &node_->bones[2], sizeof(Mat4)));

  std::vector<std::vector<PacketSpec>> lights = {{Packet(0, 8, {row})}, {Packet(0, 6, {row})}};
  MotionClip* light = Create(WriteFrameClip(lights));
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->kind, kClipFrameLights);  // decided at the first such frame

  // Kinds 1 and 2 stay relocated across a release.
  std::uint8_t* file = LastFile().data();
  ReleaseMotionClip(MainPool(), light);
  EXPECT_EQ(file[16], 1);
  // The table still holds game addresses here, so set-up has to accept a file whose relocated byte
  // is 1 and check the addresses instead of relocating them a second time.
  EXPECT_EQ(InitMotionClip(MainPool(), light, file, LastFile().size()), 1);
  EXPECT_EQ(light->kind, kClipFrameLights);
}

// Time is cut to a whole frame and then kept within 0 to 5: 4.9 gives 4, -3.5 gives 0, 99 and
// infinity give 5. NaN has to land on 0, since an unguarded conversion of NaN or infinity to an
// integer is undefined.
TEST_F(MotionClips, FrameClipTimeTruncatesAndStaysInsideTheClip) {
  std::vector<std::vector<PacketSpec>> frames;
  for (int f = 0; f < 6; ++f) {
    // A kind 1 packet is a rotation row and a translation row. The x translation equals the frame
    // number, so m[3][0] of the drawn matrix tells which frame was sampled.
    frames.push_back({Packet(1, 1, {{0.1f * f, 0, 0, 0}, {float(f), 0, 0, 0}})});
  }
  MotionClip* clip = Create(WriteFrameClip(frames));
  ASSERT_NE(clip, nullptr);
  struct Case {
    float time;
    float frame;
  };
  for (Case c : {Case{4.9f, 4}, Case{0.0f, 0}, Case{-3.5f, 0}, Case{99.0f, 5}, Case{5.0f, 5},
                 Case{NAN, 0}, Case{INFINITY, 5}}) {
    DrawModelChunk(node_, clip, c.time);
    EXPECT_FLOAT_EQ(node_->bones[1].m[3][0], c.frame) << c.time;
  }
}

// The rows depend on the kind: 0 is scale, rotation, translation; 1 is rotation, translation; 2 is
// rotation; 12 is scale, translation, quaternion; 13 is translation, quaternion. A kind 14 packet
// takes its quaternion from the second row, the translation from the rest pose and a scale of one.
// Elsewhere a missing part comes from the bone's rest values.
TEST_F(MotionClips, FramePacketKindsFillTheirGapsWithRestValues) {
  Vec4 s{1.5f, 0.5f, 2, 0}, r{0.3f, -0.2f, 0.1f, 0}, t{7, 8, 9, 0};
  Vec4 q{0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};
  std::vector<std::vector<PacketSpec>> frames = {{
      Packet(1, 0, {s, r, t}), Packet(2, 1, {r, t}), Packet(3, 2, {r}), Packet(4, 12, {s, t, q}),
      Packet(5, 13, {t, q}), Packet(6, 14, {{0, 0, 0, 0}, q}),
      Packet(7, 7, {r}),         // light data: not a bone
      Packet(8, 4, {r}),         // skipped kind
      Packet(60, 0, {s, r, t}),  // past the node's bones: never written
  }};
  MotionClip* clip = Create(WriteFrameClip(frames));
  ASSERT_NE(clip, nullptr);
  // The packet for bone 60 raises the clip's count to 61 although the node has fewer bones, so the
  // count alone cannot bound the writes; the sampler must also check the node.
  EXPECT_EQ(clip->boneCount, 61);
  Mat4 b7 = node_->bones[7], b8 = node_->bones[8];
  DrawModelChunk(node_, clip, 0);
  Vec4 one{1, 1, 1, 1};
  ExpectMatrixNear(node_->bones[1], Euler(s, r, t));
  ExpectMatrixNear(node_->bones[2], Euler(RestScale(2), r, t));
  ExpectMatrixNear(node_->bones[3], Euler(RestScale(3), r, RestPosition(3)));
  ExpectMatrixNear(node_->bones[4], Quat(s, q, t));
  ExpectMatrixNear(node_->bones[5], Quat(RestScale(5), q, t));
  ExpectMatrixNear(node_->bones[6], Quat(one, q, RestPosition(6)));
  EXPECT_EQ(0, std::memcmp(&b7, &node_->bones[7], sizeof(Mat4)));
  EXPECT_EQ(0, std::memcmp(&b8, &node_->bones[8], sizeof(Mat4)));
}

// ---- Curve clips

CurveSpec Linear(std::uint8_t channel, std::uint16_t target, std::vector<LinkedKeySpec> keys,
                 std::uint8_t kind = 1) {
  CurveSpec c;
  c.interpolation = kind;
  c.channel = channel;
  c.target = target;
  c.keys = std::move(keys);
  return c;
}

// A single curve on channel 12 turns the whole clip into a camera clip, despite five bone curves
// ahead of it. The table then has the 8 camera slots, with channel 12 in slot 3, and the bone
// curves get no slot.
TEST_F(MotionClips, OneCameraCurveMakesACameraClip) {
  std::vector<CurveSpec> curves;
  for (std::uint16_t bone = 0; bone < 5; ++bone) curves.push_back(Linear(3, bone, {{0, 1}}));
  curves.push_back(Linear(12, 0, {{0, 9}}));
  MotionClip* clip = Create(WriteCurveClip(30, curves));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->kind, kClipCurveCamera);
  EXPECT_EQ(clip->tableSlots, kCameraCurveSlots);
  EXPECT_EQ(EvaluateKeyframeCurve(&clip->table[3], 0), 9.0f);
  for (std::uint32_t slot = 0; slot < kCameraCurveSlots; ++slot) {
    if (slot != 3) {
      EXPECT_EQ(clip->table[slot].curve, nullptr) << slot;
    }
  }
  Mat4 before = node_->bones[0];
  DrawModelChunk(node_, clip, 0);
  EXPECT_EQ(0, std::memcmp(&before, &node_->bones[0], sizeof(Mat4)));
}

// A bone curve's slot is target × 10 plus a number fixed by its channel: 34 gives 0, 7 gives 4, 1
// gives 7 and 37 gives 9. So channel 7 on bone 4 lands in slot 44. Channel 30 fills no slot
// checked here, yet its target 6 still raises the bone count to 7.
TEST_F(MotionClips, CurveChannelsFillTheirSlots) {
  std::vector<CurveSpec> bones = {Linear(34, 2, {{0, 1}}), Linear(37, 2, {{0, 2}}),
                                  Linear(7, 4, {{0, 3}}), Linear(1, 4, {{0, 4}}),
                                  Linear(30, 6, {{0, 5}})};
  MotionClip* clip = Create(WriteCurveClip(10, bones));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->kind, kClipCurveBones);
  EXPECT_EQ(clip->boneCount, 7);  // highest target, even of an unused channel, + 1
  EXPECT_EQ(EvaluateKeyframeCurve(&clip->table[2 * 10 + 0], 0), 1.0f);
  EXPECT_EQ(EvaluateKeyframeCurve(&clip->table[2 * 10 + 9], 0), 2.0f);
  EXPECT_EQ(EvaluateKeyframeCurve(&clip->table[4 * 10 + 4], 0), 3.0f);
  EXPECT_EQ(EvaluateKeyframeCurve(&clip->table[4 * 10 + 7], 0), 4.0f);
  EXPECT_EQ(clip->table[6 * 10].curve, nullptr);

  std::vector<CurveSpec> lights = {Linear(18, 1, {{0, 1}}), Linear(24, 2, {{0, 2}}),
                                   Linear(21, 0, {{0, 3}}), Linear(22, 5, {{0, 4}}),
                                   Linear(18, 4, {{0, 5}})};
  MotionClip* light = Create(WriteCurveClip(10, lights));
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->kind, kClipCurveLights);
  ASSERT_EQ(light->tableSlots, kLightCurveSlots);
  // Lights take six slots each, so channel 18 on target 1 is slot 7 and channel 24 on target 2 is
  // slot 13: both channels use place 1 within a light. Channel 22 on target 5 goes to slot 20,
  // beyond the 18 slots of the three lights.
  EXPECT_EQ(EvaluateKeyframeCurve(&light->table[6 + 1], 0), 1.0f);
  EXPECT_EQ(EvaluateKeyframeCurve(&light->table[12 + 1], 0), 2.0f);
  EXPECT_EQ(EvaluateKeyframeCurve(&light->table[4], 0), 3.0f);
  EXPECT_EQ(EvaluateKeyframeCurve(&light->table[20], 0), 4.0f);
  int used = 0;
  for (std::uint32_t i = 0; i < kLightCurveSlots; ++i) used += light->table[i].curve != nullptr;
  EXPECT_EQ(used, 4);  // direction of target 4 has no slot
}

TEST_F(MotionClips, CurveClipSetsUpAgainAtTheSameAddresses) {
  std::vector<std::uint32_t> offsets;
  Bytes bytes = WriteCurveClip(10, {Linear(3, 0, {{0, 1}}), Linear(6, 1, {{0, 2}})}, &offsets);
  MotionClip* clip = Create(bytes);
  ASSERT_NE(clip, nullptr);
  std::uint8_t* file = LastFile().data();
  const std::uint8_t* first = clip->table[0].curve;
  // Slot 13 is bone 1, place 3, where channel 6 goes.
  const std::uint8_t* second = clip->table[13].curve;
  EXPECT_EQ(first, file + offsets[0]);
  // The curve table follows the 16-byte header, so byte 20 is entry 1.
  EXPECT_EQ(ReadLeField<std::uint32_t>(file, 20), GameAddress(file + offsets[1]));
  std::uint64_t free = CountPoolFreeBytes(MainPool());
  ReleaseMotionClip(MainPool(), clip);
  EXPECT_GT(CountPoolFreeBytes(MainPool()), free);  // the table is freed
  EXPECT_EQ(ReadLeField<std::uint32_t>(file, 20), offsets[1] / 16);
  ASSERT_EQ(InitMotionClip(MainPool(), clip, file, bytes.size()), 1);
  EXPECT_EQ(clip->table[0].curve, first);
  EXPECT_EQ(clip->table[13].curve, second);
}

TEST_F(MotionClips, CurveInterpolation) {
  MotionClip* clip = Create(
      WriteCurveClip(30, {Linear(3, 0, {{0, 2}, {10, 4}}, 1), Linear(3, 1, {{0, 1}, {10, 5}}, 0),
                          Linear(3, 2, {{5, 1}, {5, 3}, {8, 4}}, 1),
                          Linear(3, 3, {{0, 0}, {10, 10}, {20, 40}, {30, 40}}, 2)}));
  ASSERT_NE(clip, nullptr);
  const MotionCurveRef* linear = &clip->table[0];
  const MotionCurveRef* step = &clip->table[10];
  const MotionCurveRef* same = &clip->table[20];
  const MotionCurveRef* cubic = &clip->table[30];
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(linear, 5), 3);
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(linear, -1), 2);
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(linear, 25), 4);  // past the last key: held
  // A step curve takes the later key's value as soon as time passes the earlier key: exactly on
  // frame 0 it is 1, at 0.5 it is already 5.
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(step, 0.5f), 5);
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(step, 0), 1);
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(step, 11), 5);
  // Two keys on one frame: the segment between them has no length and starts at g = 0.
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(same, 5.0000005f), 1);
  // Cubic: through every key, Catmull-Rom tangents between them.
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(cubic, 0), 0);
  EXPECT_NEAR(EvaluateKeyframeCurve(cubic, 10), 10, 1e-4f);
  EXPECT_NEAR(EvaluateKeyframeCurve(cubic, 20), 40, 1e-4f);
  // s = 0.5 between keys 10 and 20: tangents (40 - 0) / 2 = 20 and (40 - 10) / 2 = 15.
  float mid = 0.5f * 10 + 0.5f * 40 + 0.125f * 20 - 0.125f * 15;
  EXPECT_NEAR(EvaluateKeyframeCurve(cubic, 15), mid, 1e-4f);
  EXPECT_EQ(EvaluateKeyframeCurve(nullptr, 1), 0.0f);
}

// Each key holds its end frame and the coefficients c0, c1, c2. The end frame belongs to its own
// key, so time 10 gives 1 + 2 × 10 = 21 from the first. The polynomial uses clip time, not time
// since the key began: 15 gives 15² = 225. Past the last key, time is held at its end frame, so
// the single key c1 = 1 gives 30 at time 50.
TEST_F(MotionClips, QuadraticCurvesAreBinarySearched) {
  CurveSpec q;
  q.interpolation = 3;
  q.quadratic = {{10, 1, 2, 0}, {20, 0, 0, 1}, {25, 5, 0, 0}};
  CurveSpec one;
  one.interpolation = 3;
  one.target = 1;
  one.quadratic = {{30, 0, 1, 0}};
  MotionClip* clip = Create(WriteCurveClip(30, {q, one}));
  ASSERT_NE(clip, nullptr);
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(&clip->table[0], 5), 11);
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(&clip->table[0], 10), 21);
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(&clip->table[0], 15), 225);
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(&clip->table[0], 40), 5);  // held
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(&clip->table[10], 12), 12);
  EXPECT_FLOAT_EQ(EvaluateKeyframeCurve(&clip->table[10], 50), 30);
}

// Which rotation curves exist decides the form: x, y and z of a quaternion are enough, while w
// alone leaves the bone on Euler rest angles. A missing w is derived from unit length, √(1 - 0.36)
// = 0.8 for bone 2; for bone 5 the value 1 - 4 is negative and w must become 0, not NaN.
TEST_F(MotionClips, CurveClipSamplesEulerAndQuaternionBones) {
  std::vector<CurveSpec> curves = {
      // Bone 1: Euler x and y, translation y, scale z; the rest from the bone.
      Linear(3, 1, {{0, 0.5f}}), Linear(4, 1, {{0, -0.25f}}), Linear(7, 1, {{0, 9}}),
      Linear(2, 1, {{0, 3}}),
      // Bone 2: a quaternion without its w curve.
      Linear(34, 2, {{0, 0.6f}}), Linear(35, 2, {{0, 0}}), Linear(36, 2, {{0, 0}}),
      // Bone 3: a quaternion with w.
      Linear(34, 3, {{0, 0}}), Linear(35, 3, {{0, 0.8f}}), Linear(36, 3, {{0, 0}}),
      Linear(37, 3, {{0, 0.6f}}),
      // Bone 4: only a w curve: Euler rest angles. Bone 5: an oversized quaternion, w = 0.
      Linear(37, 4, {{0, 1}}), Linear(34, 5, {{0, 2}}), Linear(35, 5, {{0, 0}}),
      Linear(36, 5, {{0, 0}}),
      // Bone 6: translation only; the bone keeps what it had.
      Linear(6, 6, {{0, 1}})};
  MotionClip* clip = Create(WriteCurveClip(10, curves));
  ASSERT_NE(clip, nullptr);
  Mat4 b6 = node_->bones[6];
  DrawModelChunk(node_, clip, 0);
  Vec4 p1 = RestPosition(1);
  p1.y = 9;
  ExpectMatrixNear(node_->bones[1], Euler({1, 1, 3, 1}, {0.5f, -0.25f, RestAngles(1).z, 0}, p1));
  ExpectMatrixNear(node_->bones[2], Quat({1, 1, 1, 1}, {0.6f, 0, 0, 0.8f}, RestPosition(2)));
  ExpectMatrixNear(node_->bones[3], Quat(RestScale(3), {0, 0.8f, 0, 0.6f}, RestPosition(3)));
  ExpectMatrixNear(node_->bones[4], Euler({1, 1, 1, 1}, RestAngles(4), RestPosition(4)));
  ExpectMatrixNear(node_->bones[5], Quat({1, 1, 1, 1}, {2, 0, 0, 0}, RestPosition(5)));
  EXPECT_EQ(0, std::memcmp(&b6, &node_->bones[6], sizeof(Mat4)));
}

TEST_F(MotionClips, EulerBlendTakesTheShortWayRound) {
  // Going from 3 to -3 the short way crosses π: -3 + 2π is 3.2832, three quarters of the gap gives
  // 3.2124, and taking off 2π gives -3.0708. The second case makes the same journey from the other
  // end, so it must meet at the same angle.
  EXPECT_NEAR(BlendEulerAngle(3.0f, -3.0f, 0.75f), -3.0708f, 1e-4f);
  EXPECT_NEAR(BlendEulerAngle(-3.0f, 3.0f, 0.25f), -3.0708f, 1e-4f);
  EXPECT_NEAR(BlendEulerAngle(0.5f, 1.5f, 0.5f), 1.0f, 1e-6f);

  MotionClip* a = Create(WriteCurveClip(10, {Linear(3, 0, {{0, 3.0f}})}));
  MotionClip* b = Create(WriteCurveClip(10, {Linear(3, 0, {{0, -3.0f}}), Linear(6, 0, {{0, 11}})}));
  ASSERT_TRUE(a && b);
  BlendMotionClips(node_, a, b, 0, 0, 0.75f);
  Vec4 angles = RestAngles(0);
  angles.x = -3.0708f;
  Vec4 position = RestPosition(0);
  // Clip a has no translation curve, so its side of the blend is the rest position, and x moves
  // three quarters of the way from there to 11.
  position.x += (11 - position.x) * 0.75f;
  ExpectMatrixNear(node_->bones[0], Euler({1, 1, 1, 1}, angles, position), 1e-3f);
}

// ---- Quaternion clips

TrackSpec Track(std::vector<std::uint16_t> frames, std::vector<Vec4> rotations) {
  TrackSpec t;
  t.frames = std::move(frames);
  t.rotations = std::move(rotations);
  return t;
}

TEST_F(MotionClips, QuaternionTracksSlerpAndHoldTheirEnds) {
  const float h = std::sqrt(0.5f);
  Vec4 q0{0, 0, 0, 1}, q1{0, 0, h, h};
  TrackSpec bone0 = Track({0, 20}, {q0, q1});
  // Translation keys are an end frame and a quadratic in clip time. The x axis is 1 + 2t up to
  // frame 10 and then 5, z is t² up to frame 40, and y has no keys.
  bone0.axes[0] = {{10, 1, 2, 0}, {40, 5, 0, 0}};
  bone0.axes[2] = {{40, 0, 0, 1}};
  TrackSpec bone1 = Track({}, {});
  TrackSpec bone3 = Track({0}, {q1});
  MotionClip* clip = Create(WriteQuatClip(21, {bone0, bone1, Track({0}, {q0}), bone3}, "FCVQ"));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->kind, kClipQuaternion);
  EXPECT_EQ(clip->boneCount, 4);
  EXPECT_EQ(clip->frameCount, 21);

  Vec4 one{1, 1, 1, 1}, rest0 = RestPosition(0);
  DrawModelChunk(node_, clip, 0);
  ExpectMatrixNear(node_->bones[0], Quat(one, q0, {1, rest0.y, 0, 1}));
  ExpectMatrixNear(node_->bones[1], Quat(one, {0, 0, 0, 1}, RestPosition(1)));
  // The model has a scaled bone: the rows of bone 3 take its rest scale.
  ExpectMatrixNear(node_->bones[3], Quat(RestScale(3), q1, RestPosition(3)));
  DrawModelChunk(node_, clip, 30);
  ExpectMatrixNear(node_->bones[0], Quat(one, q1, {5, rest0.y, 900, 1}));
  DrawModelChunk(node_, clip, 10);
  // Frame 10 is halfway between the keys, and q1 is a quarter turn about z, so the slerp gives an
  // eighth of a turn, whose half angle is π/8. Still within the first x key, x is 1 + 2 × 10 = 21,
  // and z is 10² = 100.
  ExpectMatrixNear(node_->bones[0], Quat(one, {0, 0, std::sin(kPi32 / 8), std::cos(kPi32 / 8)},
                                         {21, rest0.y, 100, 1}));
  DrawModelChunk(node_, clip, 50);  // translation keys held at their end
  // Rotation is held from frame 20 and translation from frame 40, so z is 40² = 1600 rather than
  // 2500. The tolerance is wider because of the larger values.
  ExpectMatrixNear(node_->bones[0], Quat(one, q1, {5, rest0.y, 1600, 1}), 1e-2f);
}

TEST_F(MotionClips, BlendingClipsOfDifferentSkeletonsCoversTheSharedBones) {
  Vec4 q0{0, 0, 0, 1}, q1{1, 0, 0, 0};
  MotionClip* two = Create(WriteQuatClip(5, {Track({0}, {q0}), Track({0}, {q0})}));
  MotionClip* three =
      Create(WriteQuatClip(5, {Track({0}, {q1}), Track({0}, {q1}), Track({0}, {q1})}));
  ASSERT_TRUE(two && three);
  // An arbitrary marker: if it survives the call, the bone was not written. Bone 2 is in the first
  // clip only, so the blend has to leave it alone.
  node_->bones[2].m[0][0] = 77;
  BlendMotionClips(node_, three, two, 0, 0, 0.5f);
  const float h = std::sqrt(0.5f);
  // Halfway between no turn and a half turn about x is a quarter turn about x, the quaternion (√½,
  // 0, 0, √½).
  ExpectMatrixNear(node_->bones[1], Quat({1, 1, 1, 1}, {h, 0, 0, h}, RestPosition(1)));
  EXPECT_EQ(node_->bones[2].m[0][0], 77);

  // Clips of another kind do not blend: the first clip alone poses the node.
  MotionClip* curve = Create(WriteCurveClip(5, {Linear(3, 2, {{0, 1}})}));
  ASSERT_NE(curve, nullptr);
  BlendMotionClips(node_, three, curve, 0, 0, 0.5f);
  ExpectMatrixNear(node_->bones[2], Quat({1, 1, 1, 1}, q1, RestPosition(2)));

  // Frame clips pair packets in order; pairs on different bones are left out.
  std::vector<std::vector<PacketSpec>> fa = {
      {Packet(1, 2, {{0, 0, 0, 0}}), Packet(2, 2, {{0, 0, 0, 0}})}};
  std::vector<std::vector<PacketSpec>> fb = {
      {Packet(1, 2, {{1, 0, 0, 0}}), Packet(3, 2, {{1, 0, 0, 0}})}};
  MotionClip* framesA = Create(WriteFrameClip(fa));
  MotionClip* framesB = Create(WriteFrameClip(fb));
  ASSERT_TRUE(framesA && framesB);
  node_->bones[2].m[0][0] = 77;
  // The first packets both name bone 1 and blend to an x angle of 0.5. The second pair names bones
  // 2 and 3, so bone 2 must keep its marker.
  BlendMotionClips(node_, framesA, framesB, 0, 0, 0.5f);
  ExpectMatrixNear(node_->bones[1], Euler(RestScale(1), {0.5f, 0, 0, 0}, RestPosition(1)));
  EXPECT_EQ(node_->bones[2].m[0][0], 77);
}

// ---- Channel clips

ChannelSpec Cubic(std::uint8_t bone, std::uint8_t component, std::vector<float> words) {
  return {bone, component, 5, static_cast<std::uint32_t>(words.size() / 5), std::move(words)};
}

TEST_F(MotionClips, ChannelValuesByKeySize) {
  std::vector<ChannelSpec> channels = {
      Constant(1, 0, 0.25f),
      {1, 4, 0, 0, {}},  // kind 0: translation y is 0
      Cubic(1, 3, {10, 0, 0, 1, 0, 20, 1, 0, 0, 10}),
      Constant(1, 9, 5.0f),          // not a component: ignored
      Constant(200, 0, 1.0f),        // past the node's bones
      Cubic(2, 3, {0, 1, 2, 3, 4}),  // a key with no length: g = 0
  };
  MotionClip* clip = Create(WriteChannelClip(70000, channels));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->kind, kClipChannel);
  // The channels name bones 1, 2 and 200, yet the count stays 1, so for this kind the count does
  // not say which bones get written.
  EXPECT_EQ(clip->boneCount, 1);
  EXPECT_EQ(clip->frameCount, 70000 & 0xFFFF);

  node_->bones[0].m[0][0] = 5;
  DrawModelChunk(node_, clip, 0);
  // The key ends at frame 0 and has no length, so at time 0 only the constant term 4 is left.
  // Drawn later it is past its end with g = 1, and the sum 1 + 2 + 3 + 4 gives 10.
  EXPECT_FLOAT_EQ(node_->bones[2].m[3][0], 4);
  DrawModelChunk(node_, clip, 5);
  // Components without a channel come out as 0 and the scale as 1, not as the bone's rest values.
  // The x translation is g of the first key, 5 / 10 = 0.5.
  ExpectMatrixNear(node_->bones[1], Euler({1, 1, 1, 1}, {0.25f, 0, 0, 0}, {0.5f, 0, 0, 1}));
  EXPECT_EQ(node_->bones[0].m[0][0], 5);         // no channel names bone 0
  EXPECT_FLOAT_EQ(node_->bones[2].m[3][0], 10);  // past its only key: held, g = 1
  // t = 15 lies in the second key: g = 0.5, ((1 g + 0) g + 0) g + 10.
  DrawModelChunk(node_, clip, 15);
  EXPECT_FLOAT_EQ(node_->bones[1].m[3][0], 10.125f);
  DrawModelChunk(node_, clip, 60);  // past the last key: held at its end, g = 1
  EXPECT_FLOAT_EQ(node_->bones[1].m[3][0], 11);
}

TEST_F(MotionClips, NegativeTimesApproachFrameZeroFromTheNodesPose) {
  MotionClip* from = Create(WriteChannelClip(10, {Constant(1, 0, 1.0f), Constant(1, 3, 8.0f)}));
  MotionClip* to = Create(WriteChannelClip(10, {Constant(1, 0, 0.2f), Constant(1, 3, 4.0f)}));
  ASSERT_TRUE(from && to);
  DrawModelChunk(node_, from, 3);
  ASSERT_FLOAT_EQ(node_->bones[1].m[3][0], 8);
  float x = 8;
  for (float clock = -4; clock < 0; clock += 1) {
    DrawModelChunk(node_, to, clock);
    // At a negative time t the pose moves 1 / -t of the remaining distance, starting from what the
    // previous call left in the node. From 8 toward 4 the four calls give 7, 6, 5 and 4, so the
    // target is reached exactly at -1, before frame 0 plays.
    x += (4 - x) / -clock;
    EXPECT_NEAR(node_->bones[1].m[3][0], x, 1e-5f) << clock;
  }
  ExpectMatrixNear(node_->bones[1], Euler({1, 1, 1, 1}, {0.2f, 0, 0, 0}, {4, 0, 0, 1}));

  // Each node keeps its own pose.
  DrawNode* other = CloneModelInstance(instance_);
  ASSERT_NE(other, nullptr);
  DrawModelChunk(other, to, -2);
  // The new clone did not take part in the earlier draws, so its pose starts from 0 and a time of
  // -2 covers half the way.
  EXPECT_NEAR(other->bones[1].m[3][0], 2, 1e-5f);  // from 0 halfway to 4
  FreeModelClone(other);
}

TEST_F(MotionClips, ChannelTargetKeepsEulerAnglesContinuous) {
  // Current angles are kept unreduced: 3 + 2π reduces to 3 first.
  MotionClip* from = Create(WriteChannelClip(10, {Constant(1, 0, 3.0f + 2 * kPi32)}));
  MotionClip* to = Create(WriteChannelClip(10, {Constant(1, 0, -3.0f)}));
  ASSERT_TRUE(from && to);
  DrawModelChunk(node_, from, 0);
  DrawModelChunk(node_, to, -4);
  // The current 3 becomes 3 - 2π, so the approach turns by 2π - 6 toward -3 instead of the
  // long way round by 6.
  float expected = (3.0f - 2 * kPi32) + (-3.0f - (3.0f - 2 * kPi32)) / 4;
  ExpectMatrixNear(node_->bones[1], Euler({1, 1, 1, 1}, {expected, 0, 0, 0}, {0, 0, 0, 1}), 1e-3f);
}

// The first clip sets the current pose and the second is the target, component by component.
// Translation x of bone 2 goes from 10 to 12.5. Its y angle stays 0.5, because the second clip has
// no channel for it and a missing component must not count as 0. Bone 3 is only in the second clip
// and moves from 0 to 6 × 0.25 = 1.5.
TEST_F(MotionClips, ChannelBlendMovesTheCurrentPoseTowardTheSecondClip) {
  MotionClip* a = Create(WriteChannelClip(10, {Constant(2, 3, 10.0f), Constant(2, 1, 0.5f)}));
  MotionClip* b = Create(WriteChannelClip(10, {Constant(2, 3, 20.0f), Constant(3, 5, 6.0f)}));
  ASSERT_TRUE(a && b);
  BlendMotionClips(node_, a, b, 0, 0, 0.25f);
  ExpectMatrixNear(node_->bones[2], Euler({1, 1, 1, 1}, {0, 0.5f, 0, 0}, {12.5f, 0, 0, 1}));
  ExpectMatrixNear(node_->bones[3], Euler({1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 1.5f, 1}));
}

// A model of 200 bones is larger than the 128 work records, so here the records set the limit:
// bone 127 is the last one written, and bone 128 must stay as it was.
TEST_F(MotionClips, ChannelClipsWriteAtMostTheWorkRecords) {
  ModelSpec big = ChainModel(200);
  Bytes file = WriteModelFile(big);
  ModelInstance* instance = CreateModelInstance(file.data(), file.size(), 0);
  ASSERT_NE(instance, nullptr);
  DrawNode* node = CloneModelInstance(instance);
  ASSERT_NE(node, nullptr);
  MotionClip* clip = Create(WriteChannelClip(10, {Constant(127, 3, 1.0f), Constant(128, 3, 1.0f)}));
  ASSERT_NE(clip, nullptr);
  Mat4 b128 = node->bones[128];
  DrawModelChunk(node, clip, 0);
  EXPECT_FLOAT_EQ(node->bones[127].m[3][0], 1);
  EXPECT_EQ(0, std::memcmp(&b128, &node->bones[128], sizeof(Mat4)));
  FreeModelClone(node);
  DestroyModelInstance(instance);
}

// ---- Malformed clips

struct ClipGarble {
  std::string name;
  Bytes bytes;
};

TEST_F(MotionClips, TruncatedAndGarbledFilesAreRefused) {
  std::vector<std::uint32_t> frameOffsets;
  Bytes tod2 = WriteFrameClip(
      {{Packet(0, 0, {{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}})}, {Packet(1, 2, {{0, 0, 0, 0}})}},
      &frameOffsets);
  CurveSpec quadratic;
  quadratic.interpolation = 3;
  quadratic.quadratic = {{10, 0, 0, 0}};
  std::vector<std::uint32_t> curveOffsets;
  Bytes fcvd = WriteCurveClip(10, {Linear(3, 0, {{0, 1}, {10, 2}}), quadratic}, &curveOffsets);
  TrackSpec track = Track({0, 10}, {{0, 0, 0, 1}, {0, 0, 0, 1}});
  track.axes[0] = {{10, 0, 0, 0}};
  Bytes fcsd = WriteQuatClip(10, {track, track});
  Bytes channel = WriteChannelClip(10, {Constant(0, 0, 1), Cubic(0, 3, {10, 0, 0, 0, 1})});

  // Takes the file by value, so every garble starts from a whole file and differs in one field.
  // The values are typed to the width of the field they replace.
  auto with = [](Bytes b, std::size_t at, auto value) {
    Put(b, at, value);
    return b;
  };
  // Offsets follow the records: a frame record is 16 bytes, so + 16 + 14 is the row count of its
  // first packet. For the table laid over the first frame, a frame at byte 48 would give (48 + 16
  // - 32) / 4 = 8 entries, reaching to byte 64 across its record. The short stride case has two
  // keys of two words, which fit the five stored words, but a five-word read from the second key
  // would not.
  std::vector<ClipGarble> garbles = {
      {"unknown format", with(tod2, 0, std::uint32_t{82})},
      {"frame table past the end", with(tod2, 28, std::uint16_t{4000})},
      {"frame past the end", with(tod2, 32, static_cast<std::uint32_t>(tod2.size() / 16))},
      {"relocated frame outside the file", with(tod2, 16, std::uint8_t{1})},
      {"frame inside the header", with(tod2, 32, std::uint32_t{1})},
      // Relocating such a table would rewrite the first frame's packet count.
      {"frame table over the first frame",
       with(tod2, 28, static_cast<std::uint16_t>((frameOffsets[0] + 16 - 32) / 4))},
      {"packet of no rows", with(tod2, frameOffsets[0] + 16 + 14, std::uint8_t{0})},
      {"packet shorter than its kind", with(tod2, frameOffsets[0] + 16 + 14, std::uint8_t{2})},
      {"packets past the end", with(tod2, frameOffsets[1] + 4, std::uint32_t{0xFFFFFFFF})},
      {"packet rows past the end", with(tod2, frameOffsets[1] + 16 + 14, std::uint8_t{200})},
      {"curve table past the end", with(fcvd, 14, std::uint16_t{3000})},
      {"curve past the end", with(fcvd, 16, static_cast<std::uint32_t>(fcvd.size() / 16))},
      {"curve over the header and its table", with(fcvd, 16, std::uint32_t{0})},
      {"interpolation kind 4", with(fcvd, curveOffsets[0] + 4, std::uint8_t{4})},
      {"quadratic keys past the end", with(fcvd, curveOffsets[1] + 8, std::uint32_t{1000})},
      {"track table past the end", with(fcsd, 12, std::uint16_t{2000})},
      {"track past the end", with(fcsd, 16, static_cast<std::uint16_t>(fcsd.size() / 16))},
      {"rotation keys past the end", with(fcsd, 32 + 2, std::uint16_t{500})},
      {"translation keys past the end", with(fcsd, 32 + 8, std::uint16_t{500})},
      {"channel count past the end", with(channel, 4, std::uint32_t{3})},
      {"channel keys past the end", with(channel, 12 + 8, ChannelDescriptor({0, 3, 5, 2, {}}))},
      {"cubic key of a short stride at the end",
       with(channel, 12 + 8, ChannelDescriptor({0, 3, 2, 2, {}}))},
  };
  // Counted before the loops and compared at the end, so a record or table left behind by a
  // refused file shows up as missing pool bytes.
  std::uint64_t free = CountPoolFreeBytes(MainPool());
  for (const ClipGarble& g : garbles) {
    HeapFile file(g.bytes);
    EXPECT_EQ(CreateMotionClip(MainPool(), file.data(), file.size()), nullptr) << g.name;
    // Set-up must finish its checks before it writes the first address into the file; relocating
    // while checking would leave a refused file half rewritten.
    EXPECT_EQ(std::memcmp(file.data(), g.bytes.data(), g.bytes.size()), 0)
        << g.name << ": a refused file is left as it was";
  }
  for (const Bytes* whole : {&tod2, &fcvd, &fcsd, &channel}) {
    HeapFile file(*whole);
    ASSERT_NE(file.data(), nullptr);
    MotionClip* clip = CreateMotionClip(MainPool(), file.data(), file.size());
    ASSERT_NE(clip, nullptr) << "the ungarbled file sets up";
    ReleaseMotionClip(MainPool(), clip);
    FreePoolBlock(MainPool(), clip);
    // Truncations that cut into the tables or the keys.
    for (std::size_t size = 0; size + 16 < whole->size(); ++size) {
      EXPECT_EQ(CreateMotionClip(MainPool(), file.data(), size), nullptr) << size;
    }
  }
  // A file outside the game address space cannot be used in place.
  EXPECT_EQ(CreateMotionClip(MainPool(), channel.data(), channel.size()), nullptr);
  EXPECT_EQ(CountPoolFreeBytes(MainPool()), free);
}

TEST_F(MotionClips, AReleasedOrFailedClipSamplesNothing) {
  MotionClip* clip = Create(WriteChannelClip(10, {Constant(1, 3, 4.0f)}));
  ASSERT_NE(clip, nullptr);
  ReleaseMotionClip(MainPool(), clip);
  node_->bones[1].m[3][0] = 77;
  DrawModelChunk(node_, clip, 0);
  EXPECT_EQ(node_->bones[1].m[3][0], 77);
  // Left uninitialised on purpose: the failed set-up must zero it, or the draw below would follow
  // stray pointers. The file claims 9 channels but holds one.
  MotionClip record;
  Bytes bad = WriteChannelClip(10, {Constant(1, 3, 4.0f)});
  Put(bad, 4, std::uint32_t{9});
  HeapFile file(bad);
  EXPECT_EQ(InitMotionClip(MainPool(), &record, file.data(), file.size()), 0);
  DrawModelChunk(node_, &record, 0);
  EXPECT_EQ(node_->bones[1].m[3][0], 77);
}

}  // namespace
