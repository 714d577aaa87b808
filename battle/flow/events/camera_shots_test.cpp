/*
 * Checks the camera shots against scenario files built in memory, from posing the camera to
 * chaining, ending and clipping. A test describes its records as Shot values, which are packed
 * into section 8 bytes and loaded through the real file loader. It then starts a shot and calls
 * the update by hand, one call standing for one battle tick. The cameras, the shot state and the
 * battle flags are globals, so the fixture resets them before and after a test.
 */
#include "battle/flow/events/camera_shots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "battle/flow/events/scenario_file.h"
#include "battle/flow/events/scenario_test_files.h"
#include "battle/state/battle_session.h"
#include "render/cameras.h"

namespace {

using scenario_testing::Bytes;

struct Shot {
  std::int32_t eye[3];
  std::int32_t target[3];
  std::uint16_t roll, halfFov, duration, next;
};

// Writes the low byte first, the order the records are read in: -40 becomes D8 FF FF FF. The cast
// to unsigned makes the shifts work on the plain bit pattern of a negative value.
void Append32(Bytes& b, std::int32_t v) {
  for (int k = 0; k < 4; ++k)
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
}

Bytes Section8(const std::vector<Shot>& shots) {
  Bytes b(4, 0xEE);  // the header is not read
  for (const Shot& s : shots) {
    for (std::int32_t v : s.eye) Append32(b, v);
    for (std::int32_t v : s.target) Append32(b, v);
    for (std::uint16_t v : {s.roll, s.halfFov, s.duration, s.next})
      scenario_testing::AppendU16(b, v);
  }
  return b;
}

class CameraShots : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCameras();
    ResetCameraShot();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  }
  void TearDown() override {
    FreeScenarioFile();
    ResetCameraShot();
    InitCameras();
    g_BattleFlags = g_BattleFlagsSetNext = g_BattleFlagsClearNext = 0;
  }
  // The bytes go into a member and not a local, so they are still alive while the test runs and
  // when TearDown frees the file.
  void Load(const std::vector<Shot>& shots) {
    file_ = scenario_testing::ScenarioFileBytes({}, {}, {.cameraShots = Section8(shots)});
    ASSERT_TRUE(LoadScenarioFileFromMemory(file_.data(), file_.size(), 0));
  }
  Bytes file_;
};

Shot Plain(std::uint16_t duration, std::uint16_t next = kNoCameraShot) {
  return {{100, 200, 300}, {400, 500, 600}, 0, 30, duration, next};
}

TEST_F(CameraShots, StartPosesCameraThreeFromTheRecord) {
  // The shot under test is the second record, so a wrong header size or record stride would show
  // up as wrong coordinates.
  Load({Plain(5), {{10, 20, 30}, {-40, 50, -60}, 350, 25, 40, kNoCameraShot}});
  ASSERT_TRUE(StartCameraShot(1));
  EXPECT_EQ(GetCameraShotNumber(), 1);
  EXPECT_EQ(GetCameraShotCountdown(), 40);
  Vec4 eye, target, angles;
  GetCameraEye(kShotCamera, &eye);
  GetCameraTarget(kShotCamera, &target);
  GetCameraAngles(kShotCamera, &angles);
  EXPECT_EQ(eye.x, 10.0f);
  EXPECT_EQ(eye.y, -20.0f);
  EXPECT_EQ(eye.z, -30.0f);
  EXPECT_EQ(target.x, -40.0f);
  EXPECT_EQ(target.y, -50.0f);
  EXPECT_EQ(target.z, 60.0f);
  EXPECT_EQ(g_Cameras[kShotCamera].fovDegrees, 50.0f);
  EXPECT_NEAR(angles.z, 10.0f * 0.017453294f, 1e-4f);  // roll 350 turns by +10 degrees
  EXPECT_EQ(g_BattleFlagsSetNext, BATTLE_CAMERA_SHOT);
  EXPECT_EQ(g_BattleFlagsClearNext, 0u);
}

TEST_F(CameraShots, RecordsOutsideTheFileAreRefused) {
  Load({Plain(5)});
  // With one record loaded, 1 is the first number past the end, 0xFFFF is the mark for no shot and
  // -1 must not wrap into a large index.
  for (int n : {1, 2, 0xFFFF, -1}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(StartCameraShot(n));
    EXPECT_EQ(GetCameraShotCountdown(), 0);
    EXPECT_EQ(g_BattleFlagsSetNext, 0u);
  }
  FreeScenarioFile();
  EXPECT_FALSE(StartCameraShot(0));
}

TEST_F(CameraShots, ChainSwitchesWithoutAGapAndTheEndClearsTheFlag) {
  Load({Plain(2, 1), Plain(3)});
  ASSERT_TRUE(StartCameraShot(0));
  g_BattleFlagsSetNext = 0;
  UpdateCameraShot();
  EXPECT_EQ(GetCameraShotNumber(), 0);
  UpdateCameraShot();  // shot 0's countdown reaches 0: shot 1 starts on this tick
  EXPECT_EQ(GetCameraShotNumber(), 1);
  EXPECT_EQ(GetCameraShotCountdown(), 3);
  EXPECT_EQ(g_BattleFlagsClearNext, 0u);
  // Shot 1 has duration 3 and no link, so exactly three more updates end it.
  for (int t = 0; t < 3; ++t) UpdateCameraShot();
  EXPECT_EQ(GetCameraShotCountdown(), 0);
  EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_CAMERA_SHOT);
  g_BattleFlagsClearNext = 0;
  UpdateCameraShot();  // idle
  EXPECT_EQ(g_BattleFlagsClearNext, 0u);
}

TEST_F(CameraShots, DurationZeroRunsOneTickAndEnds) {
  Load({Plain(0)});
  ASSERT_TRUE(StartCameraShot(0));
  EXPECT_EQ(GetCameraShotCountdown(), 1);
  UpdateCameraShot();
  EXPECT_EQ(GetCameraShotCountdown(), 0);
  EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_CAMERA_SHOT);
}

TEST_F(CameraShots, ChainToAMissingRecordEndsTheShots) {
  Load({Plain(1, 7)});
  ASSERT_TRUE(StartCameraShot(0));
  UpdateCameraShot();
  EXPECT_EQ(GetCameraShotCountdown(), 0);
  EXPECT_EQ(g_BattleFlagsClearNext, BATTLE_CAMERA_SHOT);
}

// The box size each tick of a shot (-1: unclipped).
std::vector<int> BoxSizes() {
  std::vector<int> sizes;
  // Runs the current shot to its end, so a caller has to start it again before measuring anything
  // else. The size is found by trying each possible one against the measured width; -2 would mean
  // that no size fits. At width 192, size 5 gives 80 pixels.
  const int w = GetCameraViewportWidth(kShotCamera);
  while (GetCameraShotCountdown() > 0) {
    int l, r, t, b;
    if (!GetCameraShotClipBox(&l, &r, &t, &b)) {
      sizes.push_back(-1);
    } else {
      const int width = r - l + 1;
      int size = -2;
      for (int s = 0; s < kShotClipTicks; ++s)
        if (std::max(s * w / kShotClipTicks, 1) == width) size = s;
      sizes.push_back(size);
    }
    UpdateCameraShot();
  }
  return sizes;
}

TEST_F(CameraShots, ClipBoxOpensAndClosesFromTheCentre) {
  g_Cameras[kShotCamera].viewportX = 440;
  g_Cameras[kShotCamera].viewportY = 240;
  g_Cameras[kShotCamera].viewportWidth = 192;
  g_Cameras[kShotCamera].viewportHeight = 96;
  Load({Plain(20), Plain(30)});
  ASSERT_TRUE(StartCameraShot(0));
  int l, r, t, b;
  ASSERT_TRUE(GetCameraShotClipBox(&l, &r, &t, &b));  // size 0: one pixel in the middle
  EXPECT_EQ(l, 440 + 96);
  EXPECT_EQ(r, l);
  EXPECT_EQ(t, 240 + 48);
  EXPECT_EQ(b, t);
  UpdateCameraShot();
  ASSERT_TRUE(GetCameraShotClipBox(&l, &r, &t, &b));  // size 1: 16 x 8
  EXPECT_EQ(l, 440 + (192 - 16) / 2);
  EXPECT_EQ(r - l + 1, 16);
  EXPECT_EQ(t, 240 + (96 - 8) / 2);
  EXPECT_EQ(b - t + 1, 8);

  // The update above has used up a tick, so the shot is started again to measure all 20.
  ASSERT_TRUE(StartCameraShot(0));
  EXPECT_EQ(BoxSizes(),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  ASSERT_TRUE(StartCameraShot(1));
  // Entry i is taken with i ticks passed and 30 - i left. Entries 12 to 18 have at least 12 on
  // both sides and are unclipped; entry 19 has 11 left and starts the closing.
  const std::vector<int> sizes = BoxSizes();
  ASSERT_EQ(sizes.size(), 30u);
  EXPECT_EQ(sizes[11], 11);
  EXPECT_EQ(sizes[12], -1);
  EXPECT_EQ(sizes[18], -1);
  EXPECT_EQ(sizes[19], 11);
  EXPECT_EQ(sizes[29], 1);
  EXPECT_FALSE(GetCameraShotClipBox(&l, &r, &t, &b));  // idle
}

TEST_F(CameraShots, ShortShotsAreNeverUnclipped) {
  g_Cameras[kShotCamera].viewportWidth = 640;
  g_Cameras[kShotCamera].viewportHeight = 480;
  std::vector<Shot> shots;
  // 23 is the longest duration without an unclipped tick: at 24, the tick with 12 passed and 12
  // left would be unclipped.
  for (std::uint16_t d = 0; d < 24; ++d) shots.push_back(Plain(d));
  Load(shots);
  for (int d = 0; d < 24; ++d) {
    SCOPED_TRACE(d);
    ASSERT_TRUE(StartCameraShot(d));
    for (int size : BoxSizes()) EXPECT_GE(size, 0);
  }
}

}  // namespace
