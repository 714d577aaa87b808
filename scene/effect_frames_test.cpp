/*
 * Checks effect frames and region tests on hand-built records placed in the game address space.
 * The base fixture supplies two settable sources, an instance with a camera frame and an empty
 * frame; a test sets the frame's kind, arms or binds it, updates it and reads back its matrices.
 * The derived fixture adds a ball-shaped region and a system of one particle, and its tests judge
 * the region by the particle's flag bits, by whether it still counts as live and by a colour byte
 * that the system's program writes. Arming has to come before the source words are written,
 * because it forgets them.
 */
#include "scene/effect_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/game_address_space.h"
#include "core/stand_in_calls.h"
#include "scene/effect_expressions.h"
#include "core/game_memory.h"
#include "scene/effect_manager.h"
#include "scene/effect_particles.h"
#include "scene/emitter_shapes.h"

namespace {

// A source with a settable matrix, noting the bone index it was asked for.
class FixedSource : public FrameSource {
 public:
  void Matrix(Mat4* out, std::int32_t index) override { MatrixByIndex(index, out); }
  void InverseMatrix(Mat4* out, std::int32_t) override { InvertAffineMatrix(out, m); }
  void Transform(Vec4* out, const Vec4& in, std::int32_t) override { *out = Vec4Transform(in, m); }
  void Multiply(Mat4* out, const Mat4& a, std::int32_t) override { *out = MatrixMultiply(a, m); }
  // Matrix forwards here, so lastBone records the index whichever of the two calls a frame uses;
  // the other three overrides ignore their index.
  void MatrixByIndex(std::int32_t index, Mat4* out) override {
    lastBone = index;
    *out = m;
  }
  Mat4 m = MatrixIdentity();
  std::int32_t lastBone = -1;
};

Mat4 At(float x, float y, float z) {
  Mat4 m = MatrixIdentity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Frame sources, frames and instances live in the game address space, as in a loaded body.
class EffectFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    // One static block serves every test and is zeroed and handed out again from its start, so no
    // pointer into it may outlive the test that took it.
    static void* const block = AllocGameSpace(64 * 1024, 4096);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0, 64 * 1024);
    next_ = static_cast<std::uint8_t*>(block);
    a = New<FixedSource>();
    b = New<FixedSource>();
    instance = New<EffectInstance>();
    InitViewTransform(&view, {0, 0, 10, 1}, {0, 0, 0, 1}, 1.0f, 100.0f, 1.0f);
    instance->AttachCameraFrame(&view);
    frame = New<EffectFrame>();
    ASSERT_TRUE(InstallShapeOperationTable());
    RecordStandInCalls(true);
    ClearStandIns();
  }
  // The sources and the instance were built in place inside the static block, so their destructors
  // are called by hand and nothing is freed.
  void TearDown() override {
    RecordStandInCalls(false);
    ClearStandIns();
    RemoveShapeOperationTable();
    a->~FixedSource();
    b->~FixedSource();
    instance->~EffectInstance();
  }
  // Hands out the block from front to back, rounding sizes up to 16: a request of 17 bytes moves
  // next_ by 32. A size larger than T reserves room behind it, which is how a region gets space
  // for its trailing shape. The requests of one test have to fit in 64 KiB together.
  template <class T>
  T* New(std::size_t bytes = sizeof(T)) {
    void* p = next_;
    next_ += (bytes + 15) / 16 * 16;
    return new (p) T;
  }
  // Puts the sources in directly, without a frame list, and after arming because arming clears
  // them. The update with dt 0 computes the world matrix and leaves a velocity of 0.
  void Use(std::int32_t kind, FrameSource* sa, FrameSource* sb) {
    frame->kind = kind;
    ArmEffectFrame(frame);
    frame->sourceA = TryGameAddress(sa);
    frame->sourceB = TryGameAddress(sb);
    UpdateEffectFrame(frame, 0.0f);
  }

  FixedSource* a = nullptr;
  FixedSource* b = nullptr;
  EffectInstance* instance = nullptr;
  EffectFrame* frame = nullptr;
  ViewTransform view{};

 private:
  std::uint8_t* next_ = nullptr;
};

TEST_F(EffectFrames, CameraFacingFrameTakesTheInstancePlaceAndTheCameraTurn) {
  instance->local = MatrixRotationY(0.7f);
  instance->local.m[3][0] = 4;
  instance->local.m[3][1] = 5;
  frame->kind = kEffectFrameAtAOrientedB;
  frame->sourceAIndex = 0;
  frame->sourceBIndex = 1;
  ArmEffectFrame(frame);
  // The first attach finds sources that differ from the cleared ones and updates the frame; the
  // second finds the same two and reports no change.
  EXPECT_TRUE(AttachEffectFrame(frame, instance->FrameList()));
  EXPECT_FALSE(AttachEffectFrame(frame, instance->FrameList()));
  Mat4 camera;
  instance->cameraFrame.Matrix(&camera, 0);
  // Rows 0 to 2 hold the turn and must match the camera's; row 3 is the position, checked
  // separately against the instance's 4, 5, 0.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(frame->world.m[r][c], camera.m[r][c]);
  EXPECT_EQ(frame->world.m[3][0], 4.0f);
  EXPECT_EQ(frame->world.m[3][1], 5.0f);
  EXPECT_EQ(frame->world.m[3][2], 0.0f);
  // Only entries 0 and 1 of the list name sources.
  for (std::int16_t index : {2, 7, -1}) {
    frame->sourceAIndex = index;
    frame->sourceBIndex = index;
    // Index 2 replaces both sources with none and updates, which takes x from 4 to 0. For 7 and -1
    // none is stored already, so that result has to stay.
    AttachEffectFrame(frame, instance->FrameList());
    EXPECT_EQ(frame->sourceA, 0u) << index;
    EXPECT_EQ(frame->world.m[3][0], 0.0f) << index;
  }
}

TEST_F(EffectFrames, AimingFrameTurnsItsThirdAxisAtTheTargetAndFlipsWhenItIsBehind) {
  // A sits at the origin, so the target lies along +x: the third row becomes (1, 0, 0) while the
  // second stays on y.
  b->m = At(5, 0, 0);
  Use(kEffectFrameAimAtB, a, b);
  EXPECT_NEAR(frame->world.m[2][0], 1.0f, 1e-5f);
  EXPECT_NEAR(frame->world.m[2][2], 0.0f, 1e-5f);
  EXPECT_NEAR(frame->world.m[1][1], 1.0f, 1e-5f);

  b->m = At(0, 0, -5);  // straight behind
  Use(kEffectFrameAimAtB, a, b);
  // A target exactly opposite gives no unique axis to turn about. The expected answer is a half
  // turn about the second axis, which negates the first and third rows, and it is compared
  // exactly.
  const float flipped[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(frame->world.m[r][c], flipped[r][c]) << r << c;

  b->m = At(0, 0, 5);  // already aimed; and B the same as A changes nothing
  Use(kEffectFrameAimAtB, a, b);
  EXPECT_EQ(frame->world.m[0][0], 1.0f);
  // Aimed at itself, A has a direction of zero length; the third axis must stay (0, 0, 1).
  Use(kEffectFrameAimAtB, a, a);
  EXPECT_EQ(frame->world.m[2][2], 1.0f);
}

TEST_F(EffectFrames, FacingFrameKeepsItsUpAxisAndScales) {
  a->m = MatrixScaling(2, 3, 4);
  // With A at x 1 and B at x 6 the direction is +x over a distance of 5. That distance must not
  // show in the rows, whose lengths stay 2, 3 and 4.
  a->m.m[3][0] = 1;
  b->m = At(6, 0, 0);
  Use(kEffectFrameFaceBAroundUp, a, b);
  // Faces +x around y: the first row turns to -z, the third to +x, each keeping its length.
  EXPECT_NEAR(frame->world.m[0][2], -2.0f, 1e-5f);
  EXPECT_NEAR(frame->world.m[2][0], 4.0f, 1e-5f);
  EXPECT_NEAR(frame->world.m[1][1], 3.0f, 1e-5f);
  EXPECT_EQ(frame->world.m[3][0], 1.0f);
}

TEST_F(EffectFrames, VelocityIsTheChangePerSecondAndFixedFramesNeedTheirMatrix) {
  frame->kind = kEffectFrameSourceA;
  BindEffectFrameSource(frame, a);
  // Binding saw the source at x 0, so both steps move it by 1 in 0.5 seconds, a velocity of 2 per
  // second. The source ends at x 2, hence the inverse's -2.
  for (int i = 1; i <= 2; ++i) {
    a->m = At(static_cast<float>(i), 0, 0);
    UpdateEffectFrame(frame, 0.5f);
  }
  const float row[4] = {2, 0, 0, 0};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(frame->velocity.m[3][c], row[c], 1e-5f);
  EXPECT_NEAR(frame->velocity.m[0][0], 0.0f, 1e-6f);
  EXPECT_NEAR(frame->inverse.m[3][0], -2.0f, 1e-6f);
  UpdateEffectFrame(frame, 0.0f);
  EXPECT_EQ(frame->velocity.m[3][0], 0.0f);

  frame->kind = kEffectFrameFixed;
  // Set here for the bone check further down: arming clears the source addresses but keeps the
  // file's bone indexes.
  frame->sourceABone = 3;
  ArmEffectFrame(frame);
  // Written after arming and with no matrix pointer set, so the update has nothing to replace it
  // with and must leave the 9 alone.
  frame->world = At(0, 9, 0);
  UpdateEffectFrame(frame, 0.0f);
  EXPECT_FALSE(IsEffectFrameValid(frame));
  EXPECT_EQ(frame->world.m[3][1], 9.0f);
  Mat4* fixed = New<Mat4>();
  *fixed = At(0, 0, 3);
  // Setting the source also refreshes the world matrix; no separate update follows before the 3 is
  // expected.
  SetEffectFrameSourceA(frame, fixed);
  EXPECT_TRUE(IsEffectFrameValid(frame));
  EXPECT_EQ(frame->world.m[3][2], 3.0f);

  // Bone indexes reach the source; a kind outside the table gives the identity.
  frame->kind = kEffectFrameSourceA;
  BindEffectFrameSource(frame, a);
  EXPECT_EQ(a->lastBone, 3);
  // The source still stands at x 2, so an x of 0 shows that it was not used for this kind.
  frame->kind = 9;
  BindEffectFrameSource(frame, a);
  EXPECT_EQ(frame->world.m[3][0], 0.0f);
}

// A region test around a ball of radius 3 at the frame's origin, and the one particle of a
// system whose attribute table places the world position at +32 and the spawn index at +48;
// its program's follow-up packs slot 32 (at +56, 1.0) into the red byte of slot 1 (at +60).
class RegionTests : public EffectFrames {
 protected:
  // 38 words or 152 bytes: 20 up to the end of the matrix that starts at word 4, 6 for the ball's
  // ranges and 12 that SetUp leaves zero.
  static constexpr std::uint32_t kShapeWords = 20 + 6 + 12;
  static constexpr std::uint32_t kParticleBytes = 144;

  void SetUp() override {
    EffectFrames::SetUp();
    const std::size_t bytes = sizeof(EffectRegionTest) + kShapeWords * 4;
    region = reinterpret_cast<EffectRegionTest*>(New<std::uint8_t>(bytes));
    std::memset(region, 0, bytes);
    region->frame.kind = kEffectFrameSourceA;
    region->frame.sourceAIndex = 0;
    region->frame.sourceBIndex = -1;
    region->local = MatrixIdentity();
    std::uint32_t* shape = reinterpret_cast<std::uint32_t*>(RegionTestShape(region));
    shape[0] = kShapeWords * 4;
    shape[1] = kShapeSphereShellSector;
    const Mat4 identity = MatrixIdentity();
    std::memcpy(shape + 4, &identity, 64);
    // Three pairs of lower and upper limits: radius 0 to 3, then full angle ranges of 2 pi and pi,
    // so that no sector is cut out of the ball.
    const float ball[6] = {0, 3, 0, 6.2831855f, 0, 3.1415927f};
    std::memcpy(shape + 20, ball, sizeof ball);

    static void* const poolMemory = AllocGameSpace(16 * 256, 4096);
    ASSERT_TRUE(InitPool(&pool, poolMemory, 256));
    auto* templ = New<std::uint8_t>(kParticleBytes);
    std::memset(templ, 0, kParticleBytes);
    std::memcpy(templ, &kParticleBytes, 4);
    const float one = 1.0f;
    std::memcpy(templ + 56, &one, 4);
    auto* program = New<std::uint32_t>(8);
    program[0] = 1;
    program[1] = 10;  // operation 10, argument 0
    system = New<EffectParticleSystemRecord>();
    std::memset(system, 0, sizeof *system);
    // No system binding runs in this fixture, so the record is filled in by hand as an already
    // bound one.
    system->bound = 1;
    system->countA = system->countB = 1;
    system->templ = GameAddress(templ);
    system->program = GameAddress(program);
    system->enabled = 1;
    // Zero would name the attribute at offset 0, so after the memset the slots must be set to -1
    // before the few real ones are filled in.
    for (auto& slot : system->slots) slot = -1;
    system->slots[kParticleSlotWorldPosition] = 32;
    system->slots[kParticleSlotSpawnIndex] = 48;
    system->slots[1] = 60;
    system->slots[32] = 56;
    ASSERT_EQ(AllocateEffectParticles(system, &pool, nullptr), 1);
    particle = AllocEffectParticle(system);
    ASSERT_NE(particle, nullptr);
  }
  void TearDown() override {
    FreeEffectParticles(system, &pool);
    EffectFrames::TearDown();
  }
  void Bind(std::int32_t action, std::uint32_t mask = 0) {
    region->action = action;
    region->mask = mask;
    // The scope has to be open while the shape is bound and covers the region together with its
    // trailing words. A test may call this again to change the action.
    EffectBlobScope scope(region, sizeof(EffectRegionTest) + kShapeWords * 4);
    BindEffectRegionTest(region, instance->FrameList());
  }
  void Place(float x) {
    const Vec4 p{x, 0, 0, 1};
    std::memcpy(particle + 32, &p, sizeof p);
  }
  void SetFlags(std::uint16_t f) { std::memcpy(particle + 6, &f, 2); }
  std::uint16_t Flags() {
    std::uint16_t f;
    std::memcpy(&f, particle + 6, 2);
    return f;
  }
  void Run() { RunEffectRegionTest(region, system, particle, kParticleBytes); }
  // How often the follow-up ran: each run packs 1.0 into the red byte, which the test clears.
  int FollowUps() {
    // 1.0 packs to 255 in the third byte of the colour at +60. Clearing it afterwards lets a later
    // call see a new run.
    const int ran = particle[60 + 2] == 255 ? 1 : 0;
    particle[60 + 2] = 0;
    return ran;
  }
  bool Live() { return CountLiveEffectParticles(system) == 1; }

  Pool pool{};
  EffectRegionTest* region = nullptr;
  EffectParticleSystemRecord* system = nullptr;
  std::uint8_t* particle = nullptr;
};

TEST_F(RegionTests, EdgeActionReinitialisesOncePerExitAndRearmsOnEntry) {
  // At x 10 with radius 3 the ball covers x 7 to 13, so 11 and 9 are inside while 20 and -5 are
  // outside.
  instance->local = At(10, 0, 0);  // the region follows the instance
  Bind(kRegionEdge);
  Place(11);
  Run();
  EXPECT_EQ(Flags(), 7);
  EXPECT_EQ(FollowUps(), 0);
  Place(20);
  // The first run takes the exit and leaves just the inside bit of the flags; the second, still
  // outside, must leave them at 2.
  Run();
  Run();
  EXPECT_EQ(Flags(), 2);
  EXPECT_EQ(FollowUps(), 1);
  Place(9);
  Run();
  EXPECT_EQ(Flags(), 7);
  Place(-5);
  Run();
  EXPECT_EQ(FollowUps(), 1);
  // The frame follows the instance when refreshed.
  instance->local = At(-5, 0, 0);
  // Moves the ball to x -8 to -2, which brings the waiting particle at -5 inside without moving
  // it.
  RefreshEffectRegionTest(region, instance->FrameList(), 0.5f);
  Run();
  EXPECT_EQ(Flags(), 7);
  EXPECT_TRUE(Live());
}

// Bound before its instance has a camera, a region on the camera has no source: its frame is
// the identity, not the file's zeros, and the shape stays where its local matrix puts it.
TEST_F(RegionTests, ARegionOnAnAbsentCameraIsBoundInTheIdentity) {
  auto* bare = New<EffectInstance>();
  region->frame.sourceAIndex = 1;
  region->local = At(2, 0, 0);
  // Opened here instead of through Bind, which would pass the fixture's own instance, and that one
  // has a camera.
  EffectBlobScope scope(region, sizeof(EffectRegionTest) + kShapeWords * 4);
  BindEffectRegionTest(region, bare->FrameList());
  EXPECT_EQ(region->frame.sourceA, 0u);
  const Mat4 identity = MatrixIdentity();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(region->frame.world.m[r][c], identity.m[r][c]) << r << ", " << c;
      EXPECT_EQ(region->frame.inverse.m[r][c], identity.m[r][c]) << r << ", " << c;
      EXPECT_EQ(region->test.m[r][c], region->local.m[r][c]) << r << ", " << c;
    }
  bare->~EffectInstance();
}

TEST_F(RegionTests, ActionsKillMarkAndFlag) {
  Bind(kRegionKillOutside);
  Place(1);
  Run();
  EXPECT_TRUE(Live());
  Place(4);
  Run();
  EXPECT_FALSE(Live());
  EXPECT_EQ(Flags(), 0);

  // The kill ended the particle's life but its bytes are still there to write. Starting from flags
  // 0 shows that this action itself sets active and ages, 1 + 4, when inside and drops active when
  // outside.
  Bind(kRegionMarkInside);
  SetFlags(0);
  Place(1);
  Run();
  EXPECT_EQ(Flags(), 5);
  Place(4);
  Run();
  EXPECT_EQ(Flags(), 4);

  // Starts from the 4 left by the step before: inside adds bit 1 to make 6, outside takes it away
  // again.
  Bind(kRegionFlagInside);
  Place(1);
  Run();
  EXPECT_EQ(Flags(), 6);
  Place(4);
  Run();
  EXPECT_EQ(Flags(), 4);
}

TEST_F(RegionTests, MaskThreeTestsOneUpdateInFour) {
  Bind(kRegionFlagInside, 3);
  Place(4);
  // The particle lies outside the ball, so a run that tests it clears the inside bit set just
  // before; counting cleared bits counts the tests.
  auto tested = [&](int runs) {
    int n = 0;
    for (int i = 0; i < runs; ++i) {
      SetFlags(7);
      Run();
      if (!(Flags() & kParticleFlagInside)) ++n;
    }
    return n;
  };
  // The counter goes 0 to 7 over the eight runs, and (3 & counter) is 0 at 0 and 4. It advances on
  // skipped runs too, ending at 8.
  EXPECT_EQ(tested(8), 2);
  std::uint32_t counter;
  std::memcpy(&counter, particle + 48, 4);
  EXPECT_EQ(counter, 8u);
  // Without a spawn index every update tests; an offset past the particle counts as none.
  system->slots[kParticleSlotSpawnIndex] = kParticleBytes - 2;
  // The offset is 142, so a 4-byte counter would end at 146, past the particle's 144 bytes.
  EXPECT_EQ(tested(3), 3);
}

}  // namespace
