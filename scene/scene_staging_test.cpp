/*
 * Checks key tracks directly, then drives paths, curves, cameras and lights through numbered
 * commands the way a scene script does. Each command answers 1 when taken and 0 when refused, and
 * a value it produces is read from the fixture's result register. Command 0 sets an object up and
 * comes first in these tests, except where a refusal or a command that needs no setup is the
 * point. Objects refer to one another by id under the shared root, and UpdateSceneObjects carries
 * path, curve and clip values into cameras and lights.
 */
#include "scene/scene_staging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/model_test_fixture.h"
#include "scene/scene_staging_fixture.h"

namespace {

using namespace scene_staging_testing;

TEST(SceneKeyTracks, EqualOrEarlierTimesAreRefusedAndTheTrackStays) {
  KeyTrack track;
  EXPECT_TRUE(track.AddKey({1, 2, 3, 0}, 0.5f));
  EXPECT_FALSE(track.AddKey({4, 5, 6, 0}, 0.5f));
  EXPECT_FALSE(track.AddKey({4, 5, 6, 0}, 0.25f));
  EXPECT_EQ(track.count, 1);
  EXPECT_EQ(track.keys[0].x, 1.0f);
  // Slot 0 is taken by the key at 0.5, so key i gets time i and the track ends up full. The next
  // add, at 100, is late enough, so only the lack of room can refuse it.
  for (int i = 1; i < kTrackKeys; ++i) EXPECT_TRUE(track.AddKey({}, static_cast<float>(i)));
  EXPECT_FALSE(track.AddKey({}, 100.0f));  // full
  EXPECT_FALSE(track.SetKey(16, {}, 200.0f));
  EXPECT_FALSE(track.SetKey(3, {}, 1.5f));  // below key 2's time
  // Key 3 moves from 3.0 to 2.5, still between its neighbours at 2 and 4. A time equal to a key's
  // own belongs to that key's segment, hence Segment(2.5) is 3.
  EXPECT_TRUE(track.SetKey(3, {7, 7, 7, 0}, 2.5f));
  EXPECT_EQ(track.Segment(-1.0f), 0);
  EXPECT_EQ(track.Segment(2.5f), 3);
  EXPECT_EQ(track.Segment(99.0f), 15);
  EXPECT_TRUE(track.InRange(1.0f));
  // 0.75 is later than key 0 at 0.5 and still out of range, while key 1's time is in range.
  EXPECT_FALSE(track.InRange(0.75f));
}

// The outer keys only shape the curve: up to time 1 the value is key 1, and from time 2 on it is
// key 2.
TEST(SceneKeyTracks, FourKeySplineHoldsItsInnerKeysAndPassesThem) {
  KeyTrack track;
  const Vec4 keys[4] = {{-5, 0, 0, 0}, {1, 2, 3, 0}, {4, 8, 6, 0}, {20, 0, 0, 0}};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(track.AddKey(keys[i], static_cast<float>(i)));
  for (float t : {-1.0f, 0.0f, 0.5f, 1.0f}) {
    const Vec4 v = track.EvaluateSpline(t);
    EXPECT_EQ(v.x, 1.0f) << t;
    EXPECT_EQ(v.z, 3.0f) << t;
    EXPECT_EQ(v.w, 1.0f);
  }
  for (float t : {2.0f, 2.5f, 9.0f}) EXPECT_EQ(track.EvaluateSpline(t).y, 8.0f) << t;
  // Continuous through both: just inside the segment it is next to the keys.
  EXPECT_NEAR(track.EvaluateSpline(1.001f).y, 2.0f, 0.02f);
  // On a straight line y would move 0.006 in this last thousandth, so 0.02 leaves room for the
  // spline's slope but still catches a jump.
  EXPECT_NEAR(track.EvaluateSpline(1.999f).y, 8.0f, 0.02f);
  const Vec4 mid = track.EvaluateSpline(1.5f);
  EXPECT_GT(mid.y, 2.0f);
  EXPECT_LT(mid.y, 8.0f);
}

TEST(SceneKeyTracks, LinearCurvesHoldTheirEnds) {
  KeyTrack track;
  track.AddKey({0, 10, 0, 0}, 1.0f);
  track.AddKey({4, 20, 0, 0}, 3.0f);
  EXPECT_EQ(track.EvaluateLinear(0.0f).y, 10.0f);
  // Time 2 is halfway between the keys at 1 and 3, so x is halfway between 0 and 4.
  EXPECT_EQ(track.EvaluateLinear(2.0f).x, 2.0f);
  EXPECT_EQ(track.EvaluateLinear(2.0f).w, 2.0f);  // times interpolate too
  EXPECT_EQ(track.EvaluateLinear(5.0f).y, 20.0f);
}

class SceneStagingObjects : public SceneStagingTest {};

// Three keys are too few for the spline, so at any time asked the path gives its placement and the
// default direction, not the keys' values.
TEST_F(SceneStagingObjects, PathOfThreeKeysAnswersItsPlacedOrigin) {
  auto* path = MakeAs<ScenePath>(kScenePath, 5);
  EXPECT_EQ(Cmd(path, 2, {1.0f, 2.0f, 3.0f}), 0);  // not ready
  ASSERT_EQ(Cmd(path, 0), 1);
  EXPECT_EQ(Cmd(path, 0), 0);
  ASSERT_EQ(Cmd(path, 2, {5.0f, 6.0f, 7.0f}), 1);
  for (int k = 0; k < 3; ++k)
    ASSERT_EQ(Cmd(path, 6, {10.0f * k, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f * k}), 1);
  EXPECT_EQ(Cmd(path, 6, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2.0f}), 0);  // same time
  EXPECT_EQ(path->track.count, 3);
  for (float t : {-1.0f, 0.5f, 1.5f, 7.0f}) {
    const Vec4 p = path->PositionAt(t);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 6.0f);
    EXPECT_EQ(p.z, 7.0f);
    const Vec4 d = path->DirectionAt(t);
    EXPECT_EQ(d.y, 1.0f);  // the default up vector
  }
}

TEST_F(SceneStagingObjects, PathDirectionsInterpolateAndRotateWithThePlacement) {
  auto* path = MakeAs<ScenePath>(kScenePath, 5);
  ASSERT_EQ(Cmd(path, 0), 1);
  const float dirs[4][3] = {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  for (int k = 0; k < 4; ++k)
    ASSERT_EQ(Cmd(path, 6, {1.0f * k, 0.0f, 0.0f, dirs[k][0], dirs[k][1], dirs[k][2], 1.0f * k}),
              1);
  // Halfway between key 1 (+x) and key 2 (+z) the blend has equal x and z; at unit length each is
  // the square root of one half.
  Vec4 d = path->DirectionAt(1.5f);
  EXPECT_NEAR(d.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(d.z, std::sqrt(0.5f), 1e-5f);
  // The turn is set after the keys were added and still affects them: +x swings round to -z.
  ASSERT_EQ(Cmd(path, 4, {0.0f, 1.0f, 0.0f, 90.0f}), 1);  // a quarter turn about y
  d = path->DirectionAt(0.0f);                            // key 1: +x
  EXPECT_NEAR(d.z, -1.0f, 1e-5f);
  EXPECT_EQ(Cmd(path, 7), 1);
  EXPECT_EQ(path->track.count, 0);
}

TEST_F(SceneStagingObjects, CurveCommandsAndTheResultRegister) {
  auto* curve = MakeAs<SceneCurve>(kSceneCurve, 6);
  ASSERT_EQ(Cmd(curve, 0), 1);
  // An unknown mode is accepted and falls back to 0, the linear mode that gives 3 halfway between
  // 2 and 4 below.
  ASSERT_EQ(Cmd(curve, 2, {7}), 1);
  EXPECT_EQ(curve->mode, 0);
  ASSERT_EQ(Cmd(curve, 3, {2.0f, 0.0f, 0.0f, 0.0f}), 1);
  ASSERT_EQ(Cmd(curve, 3, {4.0f, 0.0f, 0.0f, 1.0f}), 1);
  ASSERT_EQ(Cmd(curve, 5, {0.5f}), 1);
  float x;
  // The register is an integer holding the float's bits, so they are copied rather than converted.
  std::memcpy(&x, &result, 4);
  EXPECT_EQ(x, 3.0f);
  ASSERT_EQ(Cmd(curve, 2, {1}), 1);  // a spline of two keys answers the origin
  ASSERT_EQ(Cmd(curve, 5, {0.5f}), 1);
  std::memcpy(&x, &result, 4);
  EXPECT_EQ(x, 0.0f);
}

TEST_F(SceneStagingObjects, CameraSetupCommandsAndFogBytes) {
  auto* camera = MakeAs<SceneCamera>(kSceneCamera, 1);
  EXPECT_EQ(Cmd(camera, 3, {1.0f, 2.0f, 3.0f}), 0);  // not ready
  EXPECT_EQ(Cmd(camera, 11, {0}), 1);                // needs no setup
  ASSERT_EQ(Cmd(camera, 0), 1);
  EXPECT_EQ(Cmd(camera, 0), 0);
  EXPECT_EQ(camera->view.eye.y, 200.0f);
  EXPECT_EQ(camera->view.target.y, 50.0f);
  EXPECT_EQ(camera->view.nearPlane, 8.0f);
  EXPECT_EQ(camera->view.farPlane, 10000.0f);
  EXPECT_NEAR(camera->view.aspect, 1.4285714f, 1e-6f);
  EXPECT_EQ(std::memcmp(&camera->view, &camera->viewCopy, sizeof(ViewTransform)), 0);

  // The out-of-range -1 and 300 leave only 255s in the bytes; cutting 300 to its low byte would
  // give 44. The last argument, 64, lands first.
  ASSERT_EQ(Cmd(camera, 9, {1, 100.0f, 900.0f, -1, 300, 7, 64}), 1);
  EXPECT_EQ(camera->fogFlag, 1);
  EXPECT_EQ(camera->view.fogNear, 100.0f);
  EXPECT_EQ(camera->view.fogFar, 900.0f);
  const std::uint8_t bytes[5] = {64, 255, 255, 255, 7};
  EXPECT_EQ(std::memcmp(camera->view.fogBytes, bytes, 5), 0);

  ASSERT_EQ(Cmd(camera, 6, {45.0f}), 1);
  EXPECT_NEAR(camera->view.fov, 0.785398f, 1e-5f);
  // Moving the eye leaves the target where setup put it.
  ASSERT_EQ(Cmd(camera, 3, {1.0f, 2.0f, 3.0f}), 1);
  EXPECT_EQ(camera->view.eye.z, 3.0f);
  EXPECT_EQ(camera->view.target.y, 50.0f);
}

TEST_F(SceneStagingObjects, CameraReferencesTakeOnlyPathsAndCurves) {
  auto* camera = MakeAs<SceneCamera>(kSceneCamera, 1);
  auto* light = Make(kSceneLight, 2);
  auto* path = MakeAs<ScenePath>(kScenePath, 3);
  ASSERT_EQ(Cmd(camera, 0), 1);
  ASSERT_EQ(Cmd(path, 0), 1);
  ASSERT_EQ(Cmd(path, 2, {40.0f, 50.0f, 60.0f}), 1);
  ASSERT_EQ(Cmd(camera, 21, {3}), 1);
  EXPECT_EQ(Cmd(camera, 21, {2}), 0);  // a light
  EXPECT_EQ(camera->eyePath.object, path);
  // The path has no keys, so it answers its placement, and the eye goes there while the
  // reference's clock advances by the time step.
  UpdateSceneObjects(&root, 0.5f);
  EXPECT_EQ(camera->eyePath.clock, 0.5f);
  EXPECT_EQ(camera->view.eye.x, 40.0f);
  EXPECT_EQ(camera->view.eye.z, 60.0f);
  ASSERT_EQ(Cmd(camera, 21, {99}), 1);  // no object clears it
  EXPECT_EQ(camera->eyePath.object, nullptr);
  (void)light;
}

TEST_F(SceneStagingObjects, CameraAnimationWinsOverPathsWhileEnabled) {
  auto* camera = MakeAs<SceneCamera>(kSceneCamera, 1);
  ASSERT_EQ(Cmd(camera, 0), 1);
  model_test_files::CurveSpec eyeX;
  eyeX.channel = 9;
  // The value equals the frame number, so the eye's x reads directly as the frame reached.
  eyeX.keys = {{0, 0.0f}, {120, 120.0f}};
  AddClip(Playing(), 30, model_test_files::WriteCurveClip(121, {eyeX}));
  ASSERT_EQ(Cmd(camera, 2, {30}), 1);
  ASSERT_NE(camera->animation, nullptr);
  UpdateSceneObjects(&root, 0.5f);  // 30 frames at 60 a second
  EXPECT_NEAR(camera->view.eye.x, 30.0f, 1e-4f);
  // The clip has to be switched off first, or the next update would write over the eye set by
  // command 3.
  ASSERT_EQ(Cmd(camera, 11, {0}), 1);
  ASSERT_EQ(Cmd(camera, 3, {-7.0f, 0.0f, 0.0f}), 1);
  UpdateSceneObjects(&root, 0.5f);
  EXPECT_EQ(camera->view.eye.x, -7.0f);
  ASSERT_EQ(Cmd(camera, 2, {31}), 1);  // no such clip
  EXPECT_EQ(camera->animation, nullptr);
}

TEST_F(SceneStagingObjects, LightCommandsAndCurves) {
  auto* light = MakeAs<SceneLight>(kSceneLight, 2);
  auto* camera = Make(kSceneCamera, 1);
  auto* curve = MakeAs<SceneCurve>(kSceneCurve, 4);
  ASSERT_EQ(Cmd(light, 0), 1);
  ASSERT_EQ(Cmd(curve, 0), 1);
  ASSERT_EQ(Cmd(curve, 3, {0.25f, 0.5f, 0.75f, 0.0f}), 1);

  EXPECT_EQ(Cmd(light, 23, {1, 1}), 0);  // a camera
  EXPECT_EQ(light->colourCurves[1].object, nullptr);
  ASSERT_EQ(Cmd(light, 23, {7, 4}), 1);  // an index of 3 or more means light 0
  EXPECT_EQ(light->colourCurves[0].object, curve);

  // An index past the last light still answers 1, so only comparing the whole set with a copy
  // shows that nothing was written.
  const LightSet before = light->lights.point;
  ASSERT_EQ(Cmd(light, 5, {3, 1.0f, 2.0f, 3.0f}), 1);  // no fourth light
  ASSERT_EQ(Cmd(light, 6, {3, 1.0f, 2.0f, 3.0f}), 1);
  EXPECT_EQ(std::memcmp(&before, &light->lights.point, sizeof before), 0);
  ASSERT_EQ(Cmd(light, 5, {2, 1.0f, 2.0f, 3.0f}), 1);
  EXPECT_EQ(light->lights.point.slots[2].w, 1.0f);
  // One command reaches both light sets: the colour is checked in the point set and w in the
  // directional one.
  ASSERT_EQ(Cmd(light, 7, {0.3f, 0.2f, 0.1f}), 1);
  EXPECT_EQ(light->lights.point.slots[6].x, 0.3f);
  EXPECT_EQ(light->lights.directional.slots[6].w, 1.0f);

  // The curve's only key is at time 0, so it holds its value after one frame, and its second
  // component, 0.5, reaches light 0.
  UpdateSceneObjects(&root, 1.0f / 60);
  EXPECT_EQ(light->lights.directional.slots[3].y, 0.5f);
  (void)camera;
}

}  // namespace
