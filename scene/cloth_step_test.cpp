/*
 * Drives the cloth step from outside, one update at a time, and checks positions, velocities, the
 * frame velocity and the reset count. A test describes a cloth as a plain spec, builds it with
 * MakeCloth, poses the node's bones and calls Update, which reads those bones. The first update
 * after building performs a reset of its own, so a count of 1 means that no later reset happened.
 * The soft body set and the bones are shared fixture state, so a test that builds several cloths
 * releases the set before each one, and returns the frame bone to the origin if it had moved it.
 */
#include "scene/cloth_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "scene/soft_body_test_fixture.h"

namespace {

using namespace soft_body_testing;

class ClothStepTest : public SoftBodyTest {
 protected:
  // A rate-1, one-substep cloth without springs, drag or gravity: only chains and the frame.
  static Cloth Quiet(int w, int h, int pinnedRows) {
    // With every force at zero the free particles have nothing to move them, so any motion a test
    // sees comes from the frame or from its own edits.
    Cloth c = GridCloth(w, h, pinnedRows);
    c.params.gravity = 0.0f;
    c.params.k1 = c.params.k2 = c.params.k3 = 0.0f;
    c.params.dragAcross = c.params.dragAll = 0.0f;
    c.params.preRollTime = 0.0f;
    return c;
  }

  // As the model hook does: the scratch stack grows between steps.
  static void Update(ClothInstance* c) {
    // The order matters: the scratch stack is grown before the step that uses it, so tests go
    // through this helper instead of calling UpdateCloth directly.
    SyncSoftBodyScratch();
    UpdateCloth(c);
  }

  // Sets an absolute pose, not an offset, and drops any rotation bone 0 had. The cloth notices it
  // only at the next Update.
  void MoveFrame(float x, float y, float z) { node.bones[0] = Translation(x, y, z); }

  // Summing the components lets one test cover them all: a NaN or an infinity in any term makes
  // the whole sum not finite, and opposite infinities add up to NaN.
  static bool AllFinite(const ClothInstance* c) {
    // Surface points are stored straight after the particles in positions and normals, hence the
    // combined count. Velocities are checked for particles only.
    for (std::uint32_t i = 0; i < c->particleCount + c->surfaceCount; ++i) {
      const Vec4& p = c->positions[i];
      const Vec4& n = c->normals[i];
      if (!std::isfinite(p.x + p.y + p.z + p.w + n.x + n.y + n.z + n.w)) return false;
    }
    for (std::uint32_t i = 0; i < c->particleCount; ++i) {
      const Vec4& v = c->velocities[i];
      if (!std::isfinite(v.x + v.y + v.z)) return false;
    }
    return true;
  }
};

TEST_F(ClothStepTest, AFrameJumpOfMoreThan100UnitsResetsAndPreRolls) {
  Cloth spec = Quiet(1, 2, 1);
  spec.params.rate = 1.0f;  // so that 99 units in one update stays below the acceleration limits
  spec.params.substeps = 1;
  spec.params.preRollTime = 0.5f;
  spec.params.preRollStep = 0.1f;
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  Update(c);
  EXPECT_EQ(c->resets, 1u);
  EXPECT_EQ(c->restartPending, 0);
  // At one update a second, 99 units from rest is an acceleration of only 99, so this move probes
  // the distance limit alone.
  MoveFrame(99.0f, 0.0f, 0.0f);
  Update(c);
  EXPECT_EQ(c->resets, 1u) << "99 units is no jump";
  MoveFrame(99.0f + 101.0f, 0.0f, 0.0f);
  c->positions[1].x += 3.0f;  // the reset puts it back
  Update(c);
  EXPECT_EQ(c->resets, 2u) << "101 units is a jump";
  // Positions are relative to the frame: the particle is back at x = 0 although the frame itself
  // now stands at 200.
  EXPECT_NEAR(c->positions[1].x, 0.0f, 1e-3f);
  EXPECT_NEAR(c->positions[1].y, -10.0f, 1e-3f);
  EXPECT_FLOAT_EQ(c->frame.m[3][0], 200.0f);
}

TEST_F(ClothStepTest, OneSubstepEstimatesTheFrameAccelerationFromItsMove) {
  Cloth spec = Quiet(1, 2, 1);
  spec.params.substeps = 1;
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  Update(c);
  // Must match the update rate the spec carries, because the expected velocities are worked out
  // from it.
  const float T = 1.0f / 60.0f;
  MoveFrame(1.0f, 0.0f, 0.0f);
  Update(c);
  // a = (delta - v T) / T^2 = 3600, v = a T.
  EXPECT_NEAR(c->frameVelocity.x, 60.0f, 1e-2f);
  MoveFrame(3.0f, 0.0f, 0.0f);
  Update(c);
  // The estimate builds on the velocity already held. Of the 2 units moved, 60 T = 1 is explained
  // by it; the other 1 gives a = 3600 and adds 60, so 120 is expected.
  EXPECT_NEAR(c->frameVelocity.x, 60.0f + (2.0f - 60.0f * T) / (T * T) * T, 1e-2f);
  EXPECT_EQ(c->resets, 1u);
}

TEST_F(ClothStepTest, APinnedFirstParticleHoldsAndTheSecondSwings) {
  Cloth spec;
  spec.pinned = 1;
  spec.positions = {{0, 0, 0, 1}, {10, 0, 0, 1}};
  // The last two entries of a row are the previous and next particle of the chain, with -1 for
  // none: particle 0 leads to 1, and 1 points back to 0.
  spec.links = {{-1, -1, -1, 1}, {-1, -1, 0, -1}};
  spec.pinnedNormals = {{0, 0, -1, 0}};
  spec.firstChains = {0};
  spec.params.preRollTime = 0.0f;
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 30; ++i) Update(c);
  EXPECT_FLOAT_EQ(c->positions[0].x, 0.0f);
  EXPECT_FLOAT_EQ(c->positions[0].y, 0.0f);
  EXPECT_FLOAT_EQ(c->positions[0].z, 0.0f);
  EXPECT_LT(c->positions[1].y, -1.0f) << "the free end falls";
  // The tolerance is the stretch the parameters permit, so the link may end anywhere within that
  // share of its rest length of 10.
  EXPECT_NEAR(Distance(c->positions[0], c->positions[1]), 10.0f, 10.0f * (spec.params.stretch - 1.0f));
}

struct LimitCase {
  float effective;  // |gravity - a| wanted
  bool reset;
  bool mean;  // the step runs without gravity and fictitious forces
};

// Brackets the two acceleration limits. The one that drops the forces lies between 15600 and
// 15700; the one that resets lies above 15700 and no higher than 36100. The moves are about 2.7,
// 2.7 and 6.3 units, far below the 100-unit jump, so a reset here can only come from the
// acceleration.
TEST_F(ClothStepTest, ExtremeAccelerationsDropTheForcesOrReset) {
  const LimitCase cases[] = {{15600.0f, false, false}, {15700.0f, false, true}, {36100.0f, true, false}};
  for (const LimitCase& k : cases) {
    SCOPED_TRACE(k.effective);
    ReleaseModelSoftBodies(&set);
    MoveFrame(0.0f, 0.0f, 0.0f);
    Cloth spec = Quiet(1, 2, 1);
    spec.params.gravity = 1.0f;
    spec.params.substeps = 4;
    ClothInstance* c = MakeCloth(spec);
    ASSERT_NE(c, nullptr);
    Update(c);
    const float T = 1.0f / 60.0f, h = T / 4.0f;
    // Gravity pulls 980 down and the frame accelerates sideways, so the two are perpendicular and
    // the sideways part follows from Pythagoras. For 15700 it is about 15669.
    const float a = std::sqrt(k.effective * k.effective - 980.0f * 980.0f);
    // The distance covered from rest in four substeps when velocity is updated before position: h
    // * h * a * (1 + 2 + 3 + 4), which is 10 a h h. The step should recover exactly a from this
    // move.
    const float delta = a * h * h * 4.0f * 5.0f / 2.0f;
    const Vec4 before = c->positions[1];
    MoveFrame(delta, 0.0f, 0.0f);
    Update(c);
    EXPECT_EQ(c->resets, k.reset ? 2u : 1u);
    if (k.reset) continue;
    if (k.mean) {
      // Here the frame velocity is the plain mean, delta / T = 10 a h h / (4 h) = 2.5 a h, about
      // 163 for this case. The ordinary branch below expects the final velocity a T instead.
      EXPECT_NEAR(c->frameVelocity.x, a * 5.0f * h / 2.0f, 0.05f);
      EXPECT_FLOAT_EQ(c->positions[1].x, before.x);
      EXPECT_FLOAT_EQ(c->positions[1].y, before.y);
    } else {
      EXPECT_NEAR(c->frameVelocity.x, a * T, 0.05f);
      EXPECT_LT(c->positions[1].x, before.x - 0.1f) << "the frame's acceleration drags it back";
    }
  }
}

TEST_F(ClothStepTest, ASheetPinnedAlongOneEdgeHangsSettlesAndKeepsItsLinks) {
  Cloth spec = GridCloth(6, 6, 1);
  spec.params.preRollTime = 0.0f;
  // Start it swung out of the plane so that it has somewhere to settle from.
  for (std::size_t i = 6; i < spec.positions.size(); ++i) {
    // The factors 0.8 and 0.6 turn the sheet about its pinned row without stretching it, since
    // 0.64 + 0.36 = 1. The links therefore start at their rest length of 10.
    const float y = spec.positions[i].y;
    spec.positions[i].y = y * 0.8f;
    spec.positions[i].z = y * 0.6f;
  }
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  float speed = 0.0f;
  for (int frame = 0; frame < 600; ++frame) {
    Update(c);
    ASSERT_TRUE(AllFinite(c));
    for (std::uint32_t i = 0; i < c->particleCount; ++i) {
      // Six particles to a row: the last column has no right neighbour and the last row none
      // below. Each link is visited once, from its upper or left end.
      const std::int32_t right = i % 6 < 5 ? static_cast<std::int32_t>(i + 1) : -1;
      const std::int32_t down = i + 6 < 36 ? static_cast<std::int32_t>(i + 6) : -1;
      for (const std::int32_t j : {right, down}) {
        if (j < 0) continue;
        ASSERT_LE(Distance(c->positions[i], c->positions[j]), 10.0f * spec.params.stretch + 1e-3f)
            << "frame " << frame << " link " << i << "-" << j;
      }
    }
    // Cleared every frame, so the check after the loop sees the fastest particle of the last frame
    // only.
    speed = 0.0f;
    for (std::uint32_t i = 0; i < c->particleCount; ++i)
      speed = std::fmax(speed, Distance(c->velocities[i], Vec4{}));
  }
  EXPECT_EQ(c->resets, 1u);
  EXPECT_LT(speed, 1.0f) << "it settles";
  // It hangs: the bottom row below the pinned row, nearly straight down.
  for (int col = 0; col < 6; ++col) {
    // Particles 30 to 35 are the bottom row, five links of 10 below the pinned row, so a straight
    // sheet would reach y = -50.
    const Vec4& p = c->positions[30 + col];
    EXPECT_LT(p.y, -40.0f);
    EXPECT_NEAR(p.z, 0.0f, 10.0f);
    EXPECT_FLOAT_EQ(c->positions[col].y, 0.0f);
  }
}

// A horizontal chain of three that swings down, with one surface point drawn beyond its free end
// (2 x2 - x1); a sphere of radius 3 sits where that point passes when the chain hangs, out of
// the particles' reach.
Cloth SwingingChain(std::uint8_t mode) {
  // The hanging chain ends at y = -20, 10 units from the sphere's centre and well clear of its
  // radius of 3, while the surface point hangs at -30, right at the centre.
  Cloth spec;
  spec.pinned = 1;
  spec.positions = {{0, 0, 0, 1}, {10, 0, 0, 1}, {20, 0, 0, 1}};
  spec.links = {{-1, -1, -1, 1}, {-1, -1, 0, 2}, {-1, -1, 1, -1}};
  spec.pinnedNormals = {{0, 0, -1, 0}};
  spec.firstChains = {0};
  spec.surface = 1;
  // The record holds sixteen particle indices from byte 0 and sixteen float weights from byte 64.
  // Cells left at zero weight add nothing, so two entries suffice: 2 * 20 - 10 puts the point at x
  // = 30 to begin with.
  Bytes w(272, 0);
  Put(w, 0, std::uint32_t{2});
  Put(w, 4, std::uint32_t{1});
  Put(w, 64, 2.0f);
  Put(w, 68, -1.0f);
  spec.weights = {w};
  Collider ball;
  ball.kind = 0;
  ball.scale[0] = ball.scale[1] = ball.scale[2] = 3.0f;
  ball.placement = Translation(0.0f, -30.0f, 0.0f);
  spec.colliders = {ball};
  spec.params.collisionMode = mode;
  spec.params.preRollTime = 0.0f;
  spec.params.contact = 0.5f;
  return spec;
}

TEST_F(ClothStepTest, ModeOneCollidesParticlesAndModeTwoAlsoSurfacePoints) {
  const Vec4 centre{0.0f, -30.0f, 0.0f, 1.0f};
  float nearestSurface[3];
  for (std::uint8_t mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(static_cast<int>(mode));
    ReleaseModelSoftBodies(&set);
    ClothInstance* c = MakeCloth(SwingingChain(mode));
    ASSERT_NE(c, nullptr);
    // Any start above the first distance will do; the point begins about 42 units from the centre.
    nearestSurface[mode] = 100.0f;
    for (int frame = 0; frame < 90; ++frame) {
      Update(c);
      // Has to precede the fmin, which returns its other argument when given a NaN and would hide
      // a broken position.
      ASSERT_TRUE(AllFinite(c));
      // Index 3 is the surface point, the first entry after the three particles.
      nearestSurface[mode] = std::fmin(nearestSurface[mode], Distance(c->positions[3], centre));
    }
    EXPECT_FLOAT_EQ(c->positions[0].y, 0.0f);
  }
  // Exact equality is fair because no particle comes within reach of the sphere, so colliding
  // particles must change nothing.
  EXPECT_FLOAT_EQ(nearestSurface[0], nearestSurface[1]) << "mode 1 leaves the surface points alone";
  EXPECT_LT(nearestSurface[1], 2.0f);
  EXPECT_GT(nearestSurface[2], nearestSurface[1] + 0.5f)
      << "mode 2 keeps the surface point out through its particles";
}

TEST_F(ClothStepTest, ASurfacePointOfEqualWeightsGivesNoShare) {
  // x1 + x2 with sixteen weights of 1/8: it reaches the sphere, but its particles take nothing.
  Vec4 end[3];
  for (std::uint8_t mode = 1; mode < 3; ++mode) {
    ReleaseModelSoftBodies(&set);
    Cloth spec = SwingingChain(mode);
    Bytes w(272, 0);
    for (int cell = 0; cell < 16; ++cell) {
      // Eight cells of 1/8 for each particle sum to x1 + x2, which starts at 10 + 20 = 30 and
      // hangs at -30, inside the sphere.
      Put(w, 4 * cell, std::uint32_t(cell < 8 ? 1 : 2));
      Put(w, 64 + 4 * cell, 0.125f);
    }
    spec.weights = {w};
    ClothInstance* c = MakeCloth(spec);
    ASSERT_NE(c, nullptr);
    for (int frame = 0; frame < 90; ++frame) {
      Update(c);
      ASSERT_TRUE(AllFinite(c));
    }
    end[mode] = c->positions[2];
  }
  EXPECT_EQ(std::memcmp(&end[1], &end[2], sizeof(Vec4)), 0);
}

TEST_F(ClothStepTest, TwoRunsAreBitIdentical) {
  Vec4 result[2][12];
  for (int run = 0; run < 2; ++run) {
    ReleaseModelSoftBodies(&set);
    // The previous run left the bone at its last pose, and both runs must start from the same one.
    MoveFrame(0.0f, 0.0f, 0.0f);
    Cloth spec = GridCloth(3, 4, 1);
    spec.params.k3 = 0.5f;
    ClothInstance* c = MakeCloth(spec);
    ASSERT_NE(c, nullptr);
    for (int frame = 0; frame < 40; ++frame) {
      MoveFrame(std::sin(frame * 0.3f) * 5.0f, 0.0f, std::cos(frame * 0.2f) * 3.0f);
      Update(c);
    }
    // Copied out because the next run releases this cloth. The 12 entries are the 3 x 4 particles.
    std::memcpy(result[run], c->positions, sizeof result[run]);
  }
  EXPECT_EQ(std::memcmp(result[0], result[1], sizeof result[0]), 0);
}

TEST_F(ClothStepTest, HostileDataAndMotionNeverLeaveAValueNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  enum Kind { kCoincident, kAllPinned, kOneSecond, kTeleport, kNanBone, kHingedSwaying };
  for (const Kind kind : {kCoincident, kAllPinned, kOneSecond, kTeleport, kNanBone, kHingedSwaying}) {
    SCOPED_TRACE(kind);
    ReleaseModelSoftBodies(&set);
    MoveFrame(0.0f, 0.0f, 0.0f);
    // Three pinned rows of three leave no free particle at all.
    Cloth spec = GridCloth(3, 3, kind == kAllPinned ? 3 : 1);
    spec.params.k3 = 1.0f;
    // All six free particles share one point, so the links between them have no length and no
    // direction.
    if (kind == kCoincident)
      for (std::size_t i = 3; i < spec.positions.size(); ++i) spec.positions[i] = {5.0f, -5.0f, 0.0f, 1.0f};
    if (kind == kOneSecond) spec.params.rate = 1.0f;
    if (kind == kHingedSwaying) spec.params.hingeFlag = 1;
    ClothInstance* c = MakeCloth(spec);
    ASSERT_NE(c, nullptr);
    for (int frame = 0; frame < 20; ++frame) {
      if (kind == kTeleport) MoveFrame(frame % 2 ? 1e6f : -1e6f, 0.0f, 0.0f);
      if (kind == kHingedSwaying) node.bones[0] = MatrixRotationY(frame * 0.4f);
      // Nothing rewrites the bone until frame 10, so five updates in a row see the NaN and the
      // remaining ten must recover from it.
      if (kind == kNanBone && frame == 5) node.bones[0].m[0][0] = nan;
      if (kind == kNanBone && frame == 10) node.bones[0] = MatrixIdentity();
      Update(c);
      ASSERT_TRUE(AllFinite(c)) << "frame " << frame;
    }
  }
}

TEST_F(ClothStepTest, PreRollsThatWouldNotEndRunNone) {
  EXPECT_EQ(ClothPreRollSteps(1.0f, 0.1f), 10u);
  EXPECT_EQ(ClothPreRollSteps(1.0f, 0.0f), 0u);
  EXPECT_EQ(ClothPreRollSteps(1.0f, -1.0f), 0u);
  EXPECT_EQ(ClothPreRollSteps(100.0f, 0.001f), 0u);  // 100000 steps
  // The limit is inclusive: exactly 10000 steps still run.
  EXPECT_EQ(ClothPreRollSteps(10.0f, 0.001f), 10000u);
  EXPECT_EQ(ClothPreRollSteps(std::numeric_limits<float>::infinity(), 0.1f), 0u);
  EXPECT_EQ(ClothPreRollSteps(0.0f, 0.1f), 0u);
}

// A 2 x 2 sheet laid in its frame's xz plane (the pinned row along x, the free row at z = 10), on
// a frame bone turned a quarter about x so that it hangs down; 30 updates a second, 2 substeps.
Cloth TurnedSheet() {
  Cloth spec = GridCloth(2, 2, 1);
  const Mat4 lay = MatrixRotationX(-kPi / 2.0f);
  for (Vec4& p : spec.positions) p = Vec4Transform(p, lay);
  // The normals have to turn with the positions, or the pinned row would face out of line with the
  // sheet.
  for (Vec4& n : spec.pinnedNormals) n = Vec4Transform(n, lay);
  spec.params.rate = 30.0f;
  spec.params.substeps = 2;
  spec.params.preRollTime = 0.0f;
  return spec;
}

TEST_F(ClothStepTest, TheFrameTurnsSpinInTheClothFrame) {
  // The frame turns 0.1 about the world's z, which is the cloth frame's y: the free row lags
  // behind within the sheet's own plane, towards the frame's -x, and does not leave it.
  const Mat4 tilt = MatrixRotationX(kPi / 2.0f);
  node.bones[0] = tilt;
  ClothInstance* c = MakeCloth(TurnedSheet());
  ASSERT_NE(c, nullptr);
  Update(c);
  Vec4 before[4];
  std::memcpy(before, c->positions, sizeof before);
  // The tilt applies first and the turn second, so the turn is about the world's z. Swapped, it
  // would be about the cloth frame's own z.
  node.bones[0] = MatrixMultiply(tilt, MatrixRotationZ(0.1f));
  Update(c);
  EXPECT_EQ(c->resets, 1u);
  for (int i = 2; i < 4; ++i) {
    SCOPED_TRACE(i);
    // A row left standing in the world would shift by about 10 * sin(0.1) = 1.0, so this is a
    // partial lag. The tight bound on y below is what catches a spin taken about the wrong axis.
    EXPECT_NEAR(c->positions[i].x - before[i].x, -0.72f, 0.03f);
    EXPECT_NEAR(c->positions[i].y - before[i].y, 0.0f, 1e-4f);
    EXPECT_NEAR(c->positions[i].z - before[i].z, -0.017f, 0.005f);
  }
}

TEST_F(ClothStepTest, PinnedParticlesEndAStepAtRest) {
  // The pinned row follows bone 1 by its skin; it moves 3 units in one update.
  Cloth spec = GridCloth(2, 2, 1);
  spec.params.rate = 30.0f;
  spec.params.preRollTime = 0.0f;
  // One skin on bone 1 carries both pinned particles at full weight, so they move while the frame,
  // bone 0, stays still.
  spec.skins = {{MatrixIdentity(), 1, {{0, 1.0f}, {1, 1.0f}}}};
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  Update(c);
  node.bones[1] = Translation(3.0f, 0.0f, 0.0f);
  Update(c);
  ASSERT_EQ(c->resets, 1u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(c->positions[i].x, 10.0f * static_cast<float>(i) + 3.0f);
    // Moving 3 units in 1/30 second amounts to 90 units a second; none of it may remain as
    // velocity, hence the exact comparison with zero.
    EXPECT_EQ(c->velocities[i].x, 0.0f);
    EXPECT_EQ(c->velocities[i].y, 0.0f);
    EXPECT_EQ(c->velocities[i].z, 0.0f);
  }
  EXPECT_GT(c->positions[2].x, 0.0f) << "the free row was pulled along";
}

}  // namespace
