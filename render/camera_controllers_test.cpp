/*
 * Runs the camera controllers against a stage made of canned answers and checks the camera records
 * they leave behind. The fixture installs the hooks, a test fills g_script and poses camera 0 with
 * Place, then calls a controller, often followed by TickCameraState, which counts the modes down
 * and moves the dead zone. Results are read from the global g_Cameras, so table-driven tests call
 * InitCameras between rows where an earlier pose would carry over. The wall answers are matched by
 * the exact tracked point, so a test that scripts them must store that point first. Smaller y is
 * higher throughout. Two builders near the end assemble animation packs in memory.
 */
#include "render/camera_controllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/random_numbers.h"
#include "render/camera_test_fixture.h"
#include "render/cameras.h"
#include "render/screen_copy.h"

namespace {

using namespace camera_testing;

constexpr float kPiF = 3.14159265f;

// Scripted stage: flat ground at `ground`, the wall casts of the follow camera (from the
// tracked point: A; towards it: B) answered as the test says, every other cast by `others`.
struct Script {
  // Must equal the point handed to the controller bit for bit, since the cast compares floats
  // exactly. After a mismatch the cast is answered from `others` instead of the A or B values.
  Vec4 point{};
  // Number of surfaces the cast reports. Zero leaves the caller's hit and normal untouched.
  int nA = 0, nB = 0;
  Vec4 hitA{}, normalA{}, hitB{}, normalB{};
  int others = 0;
  Vec4 otherHit{};
  float ground = 0.0f;
  int casts = 0;
};
Script g_script;

bool Same(const Vec4& a, const Vec4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
// Tells the casts apart by their ends: one that starts at the tracked point is A, one that ends
// there is B. A cast from the point to exactly 800 above it is kept out of A and falls through, so
// a scripted wall does not answer it too. The fall-through answer writes a hit but no normal.
int ScriptedCast(int, const Vec4& p0, const Vec4& p1, Vec4* hit, Vec4* normal) {
  ++g_script.casts;
  if (Same(p0, g_script.point) && p1.y != p0.y - 800.0f) {
    if (g_script.nA) *hit = g_script.hitA, *normal = g_script.normalA;
    return g_script.nA;
  }
  if (Same(p1, g_script.point)) {
    if (g_script.nB) *hit = g_script.hitB, *normal = g_script.normalB;
    return g_script.nB;
  }
  if (g_script.others) *hit = g_script.otherHit;
  return g_script.others;
}
float ScriptedGround(const Vec4&) { return g_script.ground; }
int NeverBlocked(const Vec4&, const Vec4&, Vec4*) { return 0; }

class CameraControllers : public CameraFixture {
 protected:
  void SetUp() override {
    CameraFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this test the
    // set-up would carry on with a broken fixture.
    if (HasFatalFailure()) return;
    g_script = Script{};
    // Static, so the table outlives SetUp while the tests run with it installed.
    static const CameraCollisionHooks hooks{ScriptedCast, ScriptedGround, NeverBlocked};
    SetCameraCollisionHooks(&hooks);
    UseCameraAnimationPack(nullptr, 0);
  }
  // Undone in reverse order of SetUp: the stage's own queries come back and the pack pointer is
  // dropped before the base fixture is taken down.
  void TearDown() override {
    SetCameraCollisionHooks(nullptr);
    UseCameraAnimationPack(nullptr, 0);
    CameraFixture::TearDown();
  }
  // Camera 0 at eye looking at P, which it tracked last tick.
  static void Place(const Vec4& eye, const Vec4& P) {
    // Eye and target go in first because the angles are worked out from them. Setting focusPoint
    // to P as well makes the point count as unmoved on the first controller call.
    CameraRecord& c = g_Cameras[0];
    c.eye = eye;
    c.target = P;
    UpdateCameraAnglesFromTarget(0);
    RefreshCameraAxes(0);
    c.focusPoint = P;
  }
  // Angle of the eye as seen from P: 0 on the +z side, pi/2 on +x and pi on -z. The usual start
  // pose, with the eye at z = -500, therefore has bearing pi.
  static float Bearing(const Vec4& P) {
    const Vec4& e = g_Cameras[0].eye;
    return std::atan2(e.x - P.x, e.z - P.z);
  }
};

// The facing of pi/2 puts "behind" on the -x side, so a swing shows up as eye.x leaving 0. In the
// oncoming row the point covers 30 * 6 = 180, which would shrink the gap from 500 to 320. The
// closing check on 350 therefore proves that the camera backed off in a straight line. The 1.5 row
// drifts 45 sideways in total and still must not start a swing.
TEST_F(CameraControllers, StillOrOncomingPointNeverSwingsTheCamera) {
  Vec4 facing{0, kPiF / 2, 0, 0};  // a swing would move the eye off the -z bearing
  struct Case {
    const char* name;
    float stepZ;
    float stepX;
    bool swings;
  } cases[] = {{"still", 0, 0, false},
               {"barely moving", 0, 1.5f, false},
               {"straight at the camera", -6, 0, false},
               {"slowly sideways", 0, 6, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InitCameras();
    Vec4 P{0, 0, 0, 1};
    Place({0, -140, -500, 1}, P);
    float drift = 0;
    for (int tick = 0; tick < 30; ++tick) {
      P.x += k.stepX;
      P.z += k.stepZ;
      // A copy goes in because the controller may raise the point. Passing P itself would let the
      // raises add up from tick to tick.
      Vec4 p = P;
      g_script.point = p;
      Vec4 f = facing;
      FollowCameraByType(0, &p, &f, 0, false);
      TickCameraState(0);
      drift = std::max(drift, std::fabs(g_Cameras[0].eye.x));
    }
    if (k.swings) {
      EXPECT_GT(drift, 1.0f);
    } else {
      EXPECT_LT(drift, 1e-3f);
    }
    EXPECT_GE(HorizontalDistance(g_Cameras[0].eye, P), 350.0f - 0.01f);
  }
}

// The rows fit a raise of 100 up to a hit distance of 80, falling linearly to 0 at the minimum
// distance. For 215 that is (350 - 215) / (350 - 80) = 0.5, so 50. The point then goes from -10 to
// -60, while the eye stands at the hit, 150 above the unraised point, at -160.
TEST_F(CameraControllers, WallHitRaisesTheLookPointByNearness) {
  // Type 0: minimum distance 350.
  struct Case {
    float hitDistance, raise;
  } cases[] = {{50, 100}, {79, 100}, {215, 50}, {350, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hitDistance);
    InitCameras();
    const Vec4 P0{0, -10, 0, 1};
    Place({0, -150, -500, 1}, P0);
    g_script.point = P0;
    g_script.nA = 1;
    g_script.hitA = {0, -10, -k.hitDistance, 1};
    g_script.normalA = {0, 0, 1, 0};
    Vec4 p = P0, f{0, 0, 0, 0};
    FollowCameraByType(0, &p, &f, 0, false);
    EXPECT_NEAR(p.y, P0.y - k.raise, 1e-3f);
    EXPECT_NEAR(g_Cameras[0].focusPoint.y, P0.y - k.raise, 1e-3f);
    EXPECT_NEAR(g_Cameras[0].eye.z, -k.hitDistance, 1e-3f);
    EXPECT_NEAR(g_Cameras[0].eye.y, P0.y - 150.0f, 1e-3f);
  }
}

// A and B are the surface counts of the casts from and towards the point. With one A hit, the B
// hit takes over only at the third B surface. One hit each way is a single wall when the normals
// agree and a corner when they differ. At a corner the side casts decide: open sides start a
// slide, a blocked side falls back to hit A.
TEST_F(CameraControllers, WallRowsPickTheHitOrSlide) {
  const Vec4 hitA{0, 0, -300, 1}, hitB{0, 0, -200, 1};
  const Vec4 back{0, 0, 1, 0}, side{1, 0, 0, 0};
  struct Case {
    const char* name;
    int nA, nB;
    Vec4 normalB;
    int sideCasts;
    int use;  // 0 none, 1 hitA, 2 hitB
    bool slides;
  } cases[] = {
      {"A alone", 1, 0, back, 0, 1, false},
      {"A, B twice", 1, 2, back, 0, 1, false},
      {"A, B thrice", 1, 3, back, 0, 2, false},
      {"one wall both ways", 1, 1, back, 0, 1, false},
      {"A twice", 2, 0, back, 0, 1, false},
      {"B twice", 0, 2, back, 0, 2, false},
      {"B once", 0, 1, back, 0, 0, false},
      {"corner, open sides", 1, 1, side, 0, 0, true},
      {"corner, blocked side", 1, 1, side, 1, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InitCameras();
    const Vec4 P{0, 0, 0, 1};
    Place({0, -140, -500, 1}, P);
    g_script.point = P;
    g_script.nA = k.nA;
    g_script.nB = k.nB;
    g_script.hitA = hitA;
    g_script.normalA = back;
    g_script.hitB = hitB;
    g_script.normalB = k.normalB;
    g_script.others = k.sideCasts;
    g_script.otherHit = {0, 0, -500, 1};
    Vec4 p = P, f{0, 0, 0, 0};
    FollowCameraByType(0, &p, &f, 0, false);
    const CameraRecord& c = g_Cameras[0];
    if (k.use) {
      const Vec4& h = k.use == 1 ? hitA : hitB;
      EXPECT_NEAR(c.eye.z, h.z, 1e-3f);
      // The eye height is 150 above the point whichever hit was chosen, not the height of the hit
      // itself, which is 0 here.
      EXPECT_NEAR(c.eye.y, -150.0f, 1e-3f);
    } else {
      EXPECT_NE(c.eye.z, hitA.z);
      EXPECT_NE(c.eye.z, hitB.z);
    }
    EXPECT_EQ(c.slideTicks, k.slides ? 10u : 0u);
    if (k.slides) {
      EXPECT_GE(c.slideRate, 0.8f);
      // With facing 0 the place behind the character is also at bearing pi, so a swing behind
      // would leave the bearing as it was. A change here has to come from the slide.
      EXPECT_GT(std::fabs(WrapAngleToPi(Bearing(P) - kPiF)), 1e-3f);  // swung round
    }
  }
}

TEST_F(CameraControllers, ShowcaseTurnsOnceAndLeavesItsStateForTheCaller) {
  Vec4 P{0, 0, 0, 1};
  Place({0, -140, -500, 1}, P);
  ASSERT_EQ(GetCameraStateDepth(0), 0);
  StartPlayerShowcase(0, &P);
  EXPECT_EQ(g_Cameras[0].modeTicks, 130u);
  EXPECT_EQ(GetCameraStateDepth(0), 1);
  // The orbit runs round the focus point left by the starting call, so it is taken after that call
  // and not from P.
  const Vec4 centre = g_Cameras[0].focusPoint;
  TickCameraState(0);
  float turned = 0;
  int orbitTicks = 0;
  while (g_Cameras[0].modeTicks != 0) {
    // Read before the call, since the count decides what this tick does. The first TickCameraState
    // takes 130 to 129, and the values 129 down to 30 give the 100 orbit ticks expected below. The
    // last 29 ticks run without the showcase bit.
    const bool orbiting = g_Cameras[0].modeTicks >= 30;
    const Vec4 before = g_Cameras[0].eye;
    Vec4 p = P;
    StartPlayerShowcase(0, &p);
    if (orbiting) {
      ++orbitTicks;
      const Vec4 after = g_Cameras[0].eye;
      // The difference is wrapped because atan2 jumps by a full turn at pi. Unwrapped, the one
      // step across that seam would spoil the sum. A full turn in 100 ticks is 3.6 degrees a tick.
      turned += WrapAngleToPi(std::atan2(after.x - centre.x, after.z - centre.z) -
                              std::atan2(before.x - centre.x, before.z - centre.z));
      EXPECT_TRUE(g_Cameras[0].controlFlags & kCameraShowcase);
    } else {
      EXPECT_FALSE(g_Cameras[0].controlFlags & kCameraShowcase);
    }
    TickCameraState(0);
  }
  EXPECT_EQ(orbitTicks, 100);
  EXPECT_NEAR(std::fabs(turned), 2 * kPiF, 0.01f);
  EXPECT_EQ(g_Cameras[0].controlFlags, 0u);
  EXPECT_EQ(GetCameraStateDepth(0), 1);  // the caller pops it
}

TEST_F(CameraControllers, SharedShowcaseCopiesCameraZeroInSplitScreen) {
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  g_Cameras[1].eye = {100, -200, 300, 1};
  Vec4 P{10, 0, 20, 1};
  StartSharedShowcase(&P);
  EXPECT_EQ(g_Cameras[0].eye.x, 100.0f);
  EXPECT_EQ(g_Cameras[0].modeTicks, 130u);
  EXPECT_EQ(GetScreenAfterimageIntensity(), kAfterimageStrong);
  // The afterimage strength is kept outside the camera records, so it is put back here rather than
  // left on for later tests.
  ResetScreenCopyState();
}

// Type 0 holds a distance of 450. From 1000 the eye is there after one call, but from 200 it
// covers just 0.15384616 of the missing 250, which gives about 238.46. The return value is 1 once
// the eye is behind the character, which the rows already satisfy.
TEST_F(CameraControllers, LockOnSnapsInEasesOutAndReportsBehind) {
  const Vec4 P{0, 0, 0, 1};
  Vec4 f{0, 0, 0, 0};  // behind is -z
  struct Case {
    float eyeDistance, expected;
  } cases[] = {{1000, 450}, {450, 450}, {200, 200 + 250 * 0.15384616f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.eyeDistance);
    InitCameras();
    Place({0, -70, -k.eyeDistance, 1}, P);
    Vec4 p = P;
    g_script.point = p;
    EXPECT_EQ(LockOnCameraByType(0, &p, &f, 0), 1);
    EXPECT_NEAR(HorizontalDistance(g_Cameras[0].eye, P), k.expected, 0.01f);
  }
  InitCameras();
  Place({500, -70, 0, 1}, P);  // a quarter turn off
  Vec4 p = P;
  EXPECT_EQ(LockOnCameraByType(0, &p, &f, 0), 0);
  int ticks = 1;
  for (; ticks < 200; ++ticks) {
    p = P;
    // Breaking out before the increment keeps ticks below 200 on success, so reaching 200 means
    // that the camera never reported being behind.
    if (LockOnCameraByType(0, &p, &f, 0)) break;
  }
  EXPECT_LT(ticks, 200);
  EXPECT_LT(std::fabs(WrapAngleToPi(Bearing(P) - kPiF)), 0.05f);
  // The camera is already in place here, yet type 4 must still return 0.
  EXPECT_EQ(LockOnCameraByType(0, &p, &f, 4), 0);
}

// The view loses 0.6 degrees on tick 61. At that pace the 31.2 degrees down to 14.339 take 52
// ticks, so 200 ticks leave plenty of calls in which the floor has to hold.
TEST_F(CameraControllers, FarAimNarrowsTheViewAfterSixtyTicksDownToItsFloor) {
  const Vec4 P{0, 0, 0, 1}, far{0, 0, 5000, 1};
  Vec4 f{0, 0, 0, 0};
  for (int tick = 1; tick <= 200; ++tick) {
    Vec4 p = P;
    AimCameraWithZoom(0, &p, &f, true, far);
    if (tick == 60) {
      EXPECT_FLOAT_EQ(g_Cameras[0].fovDegrees, 45.539f);
    }
    if (tick == 61) {
      EXPECT_NEAR(g_Cameras[0].fovDegrees, 44.939f, 1e-4f);
    }
  }
  EXPECT_NEAR(g_Cameras[0].fovDegrees, 14.339f, 1e-3f);
  // Over the shoulder: eye 35 behind and 56 up, target 265 ahead and 60 up.
  EXPECT_NEAR(g_Cameras[0].eye.z, -35.0f, 1e-3f);
  EXPECT_NEAR(g_Cameras[0].eye.y, -56.0f, 1e-3f);
  EXPECT_NEAR(g_Cameras[0].target.z, 265.0f, 1e-3f);
  // A near target stops the count; the narrowed view stays.
  Vec4 p = P;
  AimCameraWithZoom(0, &p, &f, true, P);
  EXPECT_EQ(g_Cameras[0].farTicks, 0u);
  EXPECT_NEAR(g_Cameras[0].fovDegrees, 14.339f, 1e-3f);
}

// With the overhead bit the goal is -20 - 500 = -520 for each offset. Without it the offset counts
// again, giving -160, -20 and 280. Passing 1 as the tick count makes the ease arrive in a single
// call, so the exact goal can be compared.
TEST_F(CameraControllers, OverheadEaseAimsFiveHundredAboveWhateverTheOffset) {
  const Vec4 P{0, -20, 0, 1};
  for (float offset : {-140.0f, 0.0f, 300.0f}) {
    InitCameras();
    Place({0, -140, -500, 1}, P);
    g_Cameras[0].controlFlags = kCameraOverhead;
    EaseCameraHeight(0, P, offset, 1);
    EXPECT_NEAR(g_Cameras[0].eye.y, P.y - 500.0f, 1e-3f) << offset;
    g_Cameras[0].controlFlags = 0;
    EaseCameraHeight(0, P, offset, 1);
    EXPECT_NEAR(g_Cameras[0].eye.y, P.y + offset, 1e-3f) << offset;
  }
}

TEST_F(CameraControllers, TimedModesRunTheirTicksAndStopInPause) {
  struct Case {
    void (*start)(int);
    std::uint32_t ticks, bit;
  } cases[] = {{StartPullBackMode, 16, kCameraPullBack}, {StartLowBehindMode, 20, kCameraLowBehind}};
  for (const Case& k : cases) {
    InitCameras();
    // Set beforehand to show that starting a mode replaces the flags instead of adding its bit to
    // them.
    g_Cameras[0].controlFlags = kCameraOverhead;
    k.start(0);
    EXPECT_EQ(g_Cameras[0].modeTicks, k.ticks);
    EXPECT_EQ(g_Cameras[0].controlFlags, k.bit);
    g_BattleFlags = BATTLE_PAUSE_P2;
    TickCameraState(0);
    EXPECT_EQ(g_Cameras[0].modeTicks, k.ticks);
    g_BattleFlags = 0;
    // Stops one tick short of the end: the bit must still be set with one tick left, and the next
    // tick clears the count and the bit together.
    for (std::uint32_t t = 0; t < k.ticks - 1; ++t) TickCameraState(0);
    EXPECT_EQ(g_Cameras[0].controlFlags, k.bit);
    TickCameraState(0);
    EXPECT_EQ(g_Cameras[0].modeTicks, 0u);
    EXPECT_EQ(g_Cameras[0].controlFlags, 0u);
  }
  // Low-behind: the eye on the ground 250 in front of the character.
  InitCameras();
  g_script.ground = 0;
  const Vec4 P{0, -50, 0, 1};
  Place({0, -140, -500, 1}, P);
  StartLowBehindMode(0);
  // Facing pi/2 means facing +x, so "in front" is x = 250. The eye height comes from the scripted
  // ground at 0, not from the point at -50.
  Vec4 p = P, f{0, kPiF / 2, 0, 0};
  FollowCameraByType(0, &p, &f, 0, false);
  EXPECT_NEAR(g_Cameras[0].eye.x, 250.0f, 1e-2f);
  EXPECT_NEAR(g_Cameras[0].eye.z, 0.0f, 1e-2f);
  EXPECT_NEAR(g_Cameras[0].eye.y, 0.0f, 1e-3f);
  // Pull-back: 550 behind and 150 up when the retreat is clear.
  InitCameras();
  // No surfaces are scripted in this test, so each cast reports 0 and the retreat counts as clear.
  // The eye goes back along its present bearing to z = -550, although the character faces +x. Its
  // height is -50 - 150 = -200.
  Place({0, -140, -500, 1}, P);
  StartPullBackMode(0);
  p = P;
  FollowCameraByType(0, &p, &f, 0, false);
  EXPECT_NEAR(g_Cameras[0].eye.z, -550.0f, 1e-2f);
  EXPECT_NEAR(g_Cameras[0].eye.y, -200.0f, 1e-3f);
}

TEST_F(CameraControllers, DeadZoneNarrowsWhileTurningAndWidensAtRest) {
  struct Case {
    std::uint32_t bit;
    float x, y;
  } cases[] = {{kCameraTurned, 15, 40}, {kCameraReceding, 15, 40}, {0, 64, 192}};
  for (const Case& k : cases) {
    CameraRecord& c = g_Cameras[0];
    c.marginX = 40;
    c.marginY = 100;
    c.controlFlags = k.bit;
    TickCameraState(0);
    EXPECT_EQ(c.controlFlags & (kCameraTurned | kCameraReceding), 0u);
    const float stepX = k.bit == kCameraTurned ? -2.0f : k.bit ? -1.5f : 6.0f;
    EXPECT_FLOAT_EQ(c.marginX, 40 + stepX);
    for (int t = 0; t < 40; ++t) {
      // The tick clears both bits, so the bit has to be set again each time, as a camera that
      // keeps turning would do. Forty more ticks are ample: at 2 a tick, 38 reaches the lower
      // bound of 15 in 12.
      c.controlFlags = k.bit;
      TickCameraState(0);
    }
    EXPECT_FLOAT_EQ(c.marginX, k.x);
    EXPECT_FLOAT_EQ(c.marginY, k.y);
  }
}

TEST_F(CameraControllers, TickKeepsThePreviousPoseAndCountsTheSlideAndGlideDown) {
  CameraRecord& c = g_Cameras[0];
  c.eye = {1, 2, 3, 1};
  c.pitch = 0.25f;
  c.slideTicks = 5;
  c.glideTicks = 7;
  TickCameraState(0);
  ExpectVecNear(c.previousEye, {1, 2, 3, 1});
  EXPECT_EQ(c.previousAngles.x, 0.25f);
  EXPECT_EQ(c.slideTicks, 4u);
  EXPECT_EQ(c.glideTicks, 6u);
  c.modeTicks = 3;  // a running mode stops the slide
  TickCameraState(0);
  EXPECT_EQ(c.slideTicks, 0u);
  // The jitter decays to nothing.
  GameSrand(1);
  c.shakeAmplitude = 0.01f;
  // The comparison below is with exactly 0, so the decay must end in a real zero and not just in a
  // very small amplitude.
  for (int t = 0; t < 40; ++t) TickCameraState(0);
  EXPECT_EQ(c.shakeAmplitude, 0.0f);
}

TEST_F(CameraControllers, SplitScreenUpkeepTicksTheHalvesOutsideDuelsAndShowcases) {
  // Cameras 1 and 2 serve the two halves. Their glide counts show whether the upkeep reached them:
  // 5 while the screen is whole, 4 after one split-screen tick, and still 4 once the duel flag is
  // added.
  g_Cameras[1].glideTicks = g_Cameras[2].glideTicks = 5;
  UpdateCameraShake();
  EXPECT_EQ(g_Cameras[1].glideTicks, 5u);
  g_BattleFlags = BATTLE_SPLIT_SCREEN;
  UpdateCameraShake();
  EXPECT_EQ(g_Cameras[2].glideTicks, 4u);
  g_BattleFlags = BATTLE_SPLIT_SCREEN | BATTLE_DUEL_RUNNING;
  UpdateCameraShake();
  EXPECT_EQ(g_Cameras[2].glideTicks, 4u);
}

// Lays out a member count, one size per member in 16-byte blocks, zero padding to a 16-byte
// boundary, then the members. For four members the table needs 20 bytes and gets (4 + 4) / 4 * 16
// = 32. Animation(3) has 116 bytes, is padded to 128 and so is listed as 8 blocks.
std::vector<std::uint8_t> AnimationPack(const std::vector<std::vector<std::uint8_t>>& members) {
  const std::size_t n = members.size();
  std::vector<std::uint8_t> pack((n + 4) / 4 * 16, 0);
  const auto count = static_cast<std::uint32_t>(n);
  std::memcpy(pack.data(), &count, 4);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<std::uint8_t> m = members[k];
    m.resize((m.size() + 15) / 16 * 16);
    const auto blocks = static_cast<std::uint32_t>(m.size() / 16);
    std::memcpy(pack.data() + 4 + 4 * k, &blocks, 4);
    pack.insert(pack.end(), m.begin(), m.end());
  }
  return pack;
}
// A camera animation of `frames` frames in the key-track layout: eye and target x move 10 a
// frame, eye y and target y stay at -100, target z at 200; the field of view opens from 30
// degrees by one a frame; the roll stays at 0.1.
std::vector<std::uint8_t> Animation(std::uint32_t frames) {
  std::vector<std::uint8_t> m(12, 0);
  // Must match the number of channel() calls below.
  const std::uint32_t channels = 7;
  std::memcpy(m.data() + 4, &channels, 4);
  std::memcpy(m.data() + 8, &frames, 4);
  auto channel = [&](std::uint8_t id, std::vector<float> floats) {
    const std::uint8_t perKey = floats.size() == 1 ? 1 : 5;
    m.insert(m.end(), {0, id, perKey, 1});
    // An offset and not a pointer, because the resize may move the buffer.
    const std::size_t at = m.size();
    m.resize(at + 4 * floats.size());
    std::memcpy(m.data() + at, floats.data(), 4 * floats.size());
  };
  const float n = static_cast<float>(frames);
  // One key that spans all n frames. The fourth float is the change over the whole key and the
  // fifth the starting value, so 10 * n over n frames moves x by 10 a frame.
  channel(9, {n, 0, 0, 10 * n, 0});
  channel(10, {-100});
  channel(12, {n, 0, 0, 10 * n, 0});
  channel(13, {-100});
  channel(14, {200});
  channel(15, {n, 0, 0, n / 76.20339f, 30 / 76.20339f});
  channel(16, {0.1f / -0.017453294f});
  return m;
}

TEST_F(CameraControllers, AnimationsEndAtTheirFrameCountOrWhenMissing) {
  // Member 1 is 12 bytes short of a header; member 4 is absent from a four-member pack.
  const auto pack = AnimationPack({Animation(3), std::vector<std::uint8_t>(8, 0xFF), Animation(0),
                                   Animation(1000)});
  UseCameraAnimationPack(pack.data(), pack.size());
  Vec4 P{100, -40, 0, 1};
  g_script.ground = -25;
  PlaceCameraAnchor(0, &P, kPiF);  // facing pi: the animation's axes are the world's
  EXPECT_EQ(P.y, -25.0f);
  EXPECT_EQ(g_Cameras[0].animationFrame, 0u);
  EXPECT_EQ(PlayActionCameraAnimation(0, 0), 0);
  // The first call already shows frame 1: x is 100 + 10, and y is the ground at -25 plus the
  // animation's -100. Of the three frames, two calls return 0 and the third reports the end.
  ExpectVecNear(g_Cameras[0].eye, {110, -125, 0, 1});
  EXPECT_NEAR(g_Cameras[0].fovDegrees, 31.0f, 1e-4f);
  EXPECT_NEAR(g_Cameras[0].roll, 0.1f, 1e-6f);
  EXPECT_EQ(PlayActionCameraAnimation(0, 0), 0);
  EXPECT_EQ(PlayActionCameraAnimation(0, 0), 1);
  for (int k : {1, 2}) {
    // Back to 0, so that the result comes from the member itself and not from a frame count left
    // over from the previous animation.
    g_Cameras[0].animationFrame = 0;
    EXPECT_EQ(PlayActionCameraAnimation(0, k), 1) << k;
  }
  // A long animation runs to its frame count.
  g_Cameras[0].animationFrame = 997;
  EXPECT_EQ(PlayActionCameraAnimation(0, 3), 0);
  EXPECT_EQ(PlayActionCameraAnimation(0, 3), 0);
  // From 997 the two calls show frames 998 and 999, hence 999 * 10 = 9990. The next call reaches
  // 1000 and reports the end.
  ExpectVecNear(g_Cameras[0].eye, {100 + 9990, -125, 0, 1});
  EXPECT_EQ(PlayActionCameraAnimation(0, 3), 1);
  g_Cameras[0].animationFrame = 0;
  EXPECT_EQ(PlaySpecialCameraAnimation(0), 1);
  EXPECT_EQ(PlayDuelCameraAnimation(0), 1);
  UseCameraAnimationPack(nullptr, 0);
  EXPECT_EQ(PlayActionCameraAnimation(0, 0), 1);
}

TEST_F(CameraControllers, AnchorTurnsTheAnimationByTheAngle) {
  Vec4 P{0, 0, 0, 1};
  PlaceCameraAnchor(0, &P, 0.0f);  // facing 0: turned half round
  const Vec4 v = Vec4Transform({0, 0, 100, 1}, g_CameraAnchors[0]);
  EXPECT_NEAR(v.z, -100.0f, 1e-3f);
  EXPECT_NEAR(v.x, 0.0f, 1e-3f);
}

TEST_F(CameraControllers, BattleStartPlaysAnAnimationWithoutAnAnchorInWorldSpace) {
  const auto pack = AnimationPack({Animation(3)});
  UseCameraAnimationPack(pack.data(), pack.size());
  Vec4 P{5000, 0, 5000, 1};
  // Each anchor is moved off the origin first, so the identity check below cannot pass on matrices
  // that were never touched.
  for (int i = 0; i < kCameraCount; ++i) PlaceCameraAnchor(i, &P, 1.0f);  // the last battle's
  InitCameraControllers();
  for (int i = 0; i < kCameraCount; ++i)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(g_CameraAnchors[i].m[r][c], r == c ? 1.0f : 0.0f);
  g_Cameras[0].animationFrame = 0;
  EXPECT_EQ(PlayActionCameraAnimation(0, 0), 0);
  ExpectVecNear(g_Cameras[0].eye, {10, -100, 0, 1});
  UseCameraAnimationPack(nullptr, 0);
}

// The start call itself already moves the eye, in from 1000 to under 650. The loop then runs 400
// ticks, 112 more than the glide's 288, so the final distance of 200 must also hold after the
// count has run out.
TEST_F(CameraControllers, GlideClosesInOverItsTicks) {
  const Vec4 P{0, 0, 0, 1};
  Place({0, 0, -1000, 1}, P);
  Vec4 p = P;
  StartGlideMode(0, &p);
  EXPECT_EQ(g_Cameras[0].glideTicks, 288u);
  EXPECT_TRUE(g_Cameras[0].controlFlags & kCameraReceding);
  // 950 away or more first comes in to 650.
  EXPECT_LT(HorizontalDistance(g_Cameras[0].eye, P), 650.0f);
  for (int t = 0; t < 400; ++t) {
    TickCameraState(0);
    p = P;
    GlideCameraToPoint(0, &p);
  }
  EXPECT_NEAR(ComputeDistance3D(g_Cameras[0].eye, P), 200.0f, 1.0f);
}

}  // namespace
