/*
 * Builds small ropes from a spec, attaches them to a model node, moves that node's bones frame by
 * frame and checks where the joints end up. The spec is written to bytes and attached as a model's
 * data would be, and the results are read back from the segment poses. The set and the node are
 * shared by the ropes of a test, so a test that builds several releases the previous one first. A
 * bone has to be placed before the update that should see it, and a new rope's first update goes
 * to its reset, so motion shows from the second on.
 */
#include "scene/rope_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "scene/rope_instances.h"
#include "scene/soft_body_test_fixture.h"

namespace {

using namespace soft_body_testing;

class RopeStepTest : public SoftBodyTest {
 protected:
  // A strand laid out along +x from the root, falling under gravity, without pre-roll.
  static Rope Falling(int segments) {
    Rope spec;
    spec.segments = segments;
    spec.alongX = true;
    spec.radius = 5.0f;
    spec.params.preRollTime = 0.0f;
    spec.params.substeps = 4;
    return spec;
  }

  RopeInstance* Make(const Rope& spec) {
    const Bytes bytes = WriteRope(spec);
    std::uint8_t* blob = Place(bytes);
    // The set is bound to the node before the rope is attached; moving node.bones afterwards is
    // how the tests move the rope's frame and its end anchor. The cast below checks nothing and a
    // failed attach comes back as null, so callers assert the result first.
    BindModelSource(&set, &node, 0);
    return static_cast<RopeInstance*>(AttachSoftBody(&set, blob, bytes.size(), 0));
  }

  static void Update(RopeInstance* r) {
    SyncSoftBodyScratch();
    UpdateRope(r);
  }

  // Joint k of the (single) strand: a segment's start, or the last segment's end.
  static Vec4 Joint(const RopeInstance* r, std::uint32_t k) {
    // Valid for k from 0 to segmentCount, on a rope with at least one segment. Positions are in
    // the frame bone's space, so a moved frame bone does not show up in them as an offset.
    if (k < r->segmentCount) {
      const Mat4& p = *r->segments[k].pose;
      return {p.m[3][0], p.m[3][1], p.m[3][2], 0.0f};
    }
    const RopeSegment& last = r->segments[r->segmentCount - 1];
    const Mat4& p = *last.pose;
    // Row 3 of a pose is the segment's start and row 0 its unit direction. A last segment starting
    // at (30, 0, 0), pointing along +x with length 10, ends at (40, 0, 0).
    return {p.m[3][0] + p.m[0][0] * last.currentLength, p.m[3][1] + p.m[0][1] * last.currentLength,
            p.m[3][2] + p.m[0][2] * last.currentLength, 0.0f};
  }

  static bool AllFinite(const RopeInstance* r) {
    for (std::uint32_t j = 0; j < r->segmentCount; ++j) {
      const RopeSegment& s = r->segments[j];
      const Vec4& v = s.endVelocity;
      // One sum stands for all the values: a NaN or an infinity in any term leaves the total not
      // finite, and opposite infinities add up to NaN.
      float sum = v.x + v.y + v.z + s.twistRate + s.currentLength;
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) sum += s.pose->m[i][k];
      if (!std::isfinite(sum)) return false;
    }
    for (std::uint32_t v = 0; v < 2 * r->vertexCount; ++v) {
      const Vec4& p = r->vertices[v];
      if (!std::isfinite(p.x + p.y + p.z)) return false;
    }
    return true;
  }

  // The largest angle (radians) between neighbouring segments.
  static float MostBent(const RopeInstance* r) {
    float most = 0.0f;
    // Written as j + 1 < count because the count is unsigned; a rope of one segment has no
    // neighbours and gives 0.
    for (std::uint32_t j = 0; j + 1 < r->segmentCount; ++j) {
      const Mat4& a = *r->segments[j].pose;
      const Mat4& b = *r->segments[j + 1].pose;
      const float c = a.m[0][0] * b.m[0][0] + a.m[0][1] * b.m[0][1] + a.m[0][2] * b.m[0][2];
      // Rounding can take the dot product of two unit vectors just past 1, where acos gives NaN,
      // hence the clamp. The clamp also turns a NaN into an angle of 0, so finiteness has to be
      // asserted separately.
      most = std::fmax(most, std::acos(std::fmax(-1.0f, std::fmin(1.0f, c))));
    }
    return most;
  }
};

TEST_F(RopeStepTest, AHangingStrandKeepsItsLengthsAndSettlesUnderDrag) {
  Rope spec = Falling(4);
  spec.params.drag = 2.0f;
  spec.params.bend1 = spec.params.bend2 = 0.2f;
  RopeInstance* r = Make(spec);
  ASSERT_NE(r, nullptr);
  Update(r);  // the reset
  float lowest = 0.0f;
  for (int frame = 0; frame < 600; ++frame) {
    Update(r);
    for (std::uint32_t j = 0; j < r->segmentCount; ++j) {
      const float l = Distance(Joint(r, j), Joint(r, j + 1));
      // The stretch factor bounds a segment both ways: with a factor of 1.1, a length of 10 may
      // range from about 9.09 to 11. It is checked on each frame, since a solve that drifts in
      // mid-swing could still look right at the end.
      ASSERT_LE(l, spec.params.stretch * spec.length + 1e-3f) << "frame " << frame << " segment " << j;
      ASSERT_GE(l, spec.length / spec.params.stretch - 1e-3f) << "frame " << frame << " segment " << j;
    }
    lowest = std::fmin(lowest, Joint(r, 4).y);
  }
  EXPECT_LT(lowest, -30.0f) << "it fell";
  // Ten seconds on it hangs straight down from its root, at rest.
  const Vec4 root = Joint(r, 0), end = Joint(r, 4);
  EXPECT_NEAR(root.x, 0.0f, 1e-4f);
  EXPECT_NEAR(root.y, 0.0f, 1e-4f);
  EXPECT_NEAR(end.x, 0.0f, 1.0f);
  EXPECT_NEAR(end.y, -40.0f, 1.0f);
  for (std::uint32_t j = 0; j < r->segmentCount; ++j) {
    const Vec4& v = r->segments[j].endVelocity;
    EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f) << "segment " << j;
  }
}

TEST_F(RopeStepTest, BendingSpringsKeepAFallingStrandStraighter) {
  float bent[2] = {};
  for (int stiff = 0; stiff < 2; ++stiff) {
    ReleaseModelSoftBodies(&set);
    Rope spec = Falling(4);
    spec.params.bend1 = spec.params.bend2 = spec.params.twist = stiff ? 200.0f : 0.0f;
    RopeInstance* r = Make(spec);
    ASSERT_NE(r, nullptr);
    for (int frame = 0; frame < 20; ++frame) {
      Update(r);
      // The worst bend over the whole fall is kept, because a limp strand can be nearly straight
      // again on the last frame.
      bent[stiff] = std::fmax(bent[stiff], MostBent(r));
    }
    ASSERT_TRUE(AllFinite(r));
  }
  // 0.2 radians is about 11 degrees; it makes sure there was real folding for the springs to
  // halve.
  EXPECT_GT(bent[0], 0.2f) << "a limp strand folds as it falls";
  EXPECT_LT(bent[1], bent[0] / 2.0f);
}

TEST_F(RopeStepTest, RootSpringsOnlyPush) {
  // A horizontal segment starts at its rest length from the +y and -y anchors; as it falls it
  // moves away from the first and towards the second.
  float endY[3] = {};
  // No springs as the baseline, then bit 0 for the +y anchor and bit 1 for the -y anchor.
  const std::uint8_t bits[3] = {0, 0b01, 0b10};
  for (int i = 0; i < 3; ++i) {
    ReleaseModelSoftBodies(&set);
    Rope spec = Falling(1);
    spec.params.rootK = 0.5f;
    spec.params.rootBits = bits[i];
    RopeInstance* r = Make(spec);
    ASSERT_NE(r, nullptr);
    for (int frame = 0; frame < 15; ++frame) Update(r);
    endY[i] = Joint(r, 1).y;
  }
  EXPECT_LT(endY[0], -3.0f);
  // Exact equality is meant: an idle spring must leave the arithmetic untouched, so even a faint
  // pull would fail here.
  EXPECT_EQ(endY[1], endY[0]) << "beyond its rest length a spring does nothing";
  EXPECT_GT(endY[2], endY[0] + 0.5f) << "within it, it pushes";
}

TEST_F(RopeStepTest, AnAnchoredEndStaysAtItsAnchor) {
  Rope spec = Falling(4);
  spec.anchored = true;
  spec.endBone = 1;
  RopeInstance* r = Make(spec);
  ASSERT_NE(r, nullptr);
  for (int frame = 0; frame < 120; ++frame) {
    // The end bone sways below and beside the root; the anchor is the rest end (40, 0, 0) on it.
    const float x = -15.0f + 5.0f * std::sin(frame * 0.1f), y = -20.0f + 3.0f * std::cos(frame * 0.07f);
    // The anchor stays between 20 and 30 in x and between -23 and -17 in y. At its farthest it is
    // about 37.8 from the root, within the strand's 40, so the root and the end can both hold.
    node.bones[1] = Translation(x, y, 0.0f);
    Update(r);
    const Vec4 end = Joint(r, 4);
    ASSERT_NEAR(end.x, 40.0f + x, 1e-2f) << "frame " << frame;
    ASSERT_NEAR(end.y, y, 1e-2f) << "frame " << frame;
    ASSERT_TRUE(AllFinite(r));
  }
  EXPECT_NEAR(Joint(r, 0).x, 0.0f, 1e-4f) << "the root holds";
}

TEST_F(RopeStepTest, CollisionsKeepJointsOrSegmentsOutsideASphere) {
  // A sphere of radius 12 under the strand's middle.
  Collider sphere;
  for (float& s : sphere.scale) s = 12.0f;
  // The sphere's top is at y = -4, just below the strand at y = 0, so the rope starts outside and
  // falls onto it. The centre below repeats this placement and has to change with it.
  sphere.placement = Translation(22.0f, -16.0f, 0.0f);
  const Vec4 centre{22.0f, -16.0f, 0.0f, 0.0f};
  for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(mode);
    ReleaseModelSoftBodies(&set);
    Rope spec = Falling(6);
    spec.length = 8.0f;
    spec.params.collisionMode = mode;
    spec.params.drag = 1.0f;
    spec.colliders = {sphere};
    RopeInstance* r = Make(spec);
    ASSERT_NE(r, nullptr);
    float closestJoint = 1e9f, closestSegment = 1e9f;
    for (int frame = 0; frame < 90; ++frame) {
      Update(r);
      ASSERT_TRUE(AllFinite(r));
      for (std::uint32_t j = 0; j <= r->segmentCount; ++j) closestJoint = std::fmin(closestJoint, Distance(Joint(r, j), centre));
      for (std::uint32_t j = 0; j < r->segmentCount; ++j) {
        const Vec4 a = Joint(r, j), b = Joint(r, j + 1);
        const Vec4 d{b.x - a.x, b.y - a.y, b.z - a.z, 0.0f}, ac{centre.x - a.x, centre.y - a.y, 0.0f, 0.0f};
        // Nearest point of the segment to the centre, by projection clamped to the two ends. For a
        // segment from (16, 0) to (24, 0), t is 48 / 64 = 0.75, the point is (22, 0) and the
        // distance 16.
        const float t = std::fmax(0.0f, std::fmin(1.0f, (d.x * ac.x + d.y * ac.y) / (d.x * d.x + d.y * d.y)));
        closestSegment = std::fmin(closestSegment, Distance({a.x + d.x * t, a.y + d.y * t, a.z + d.z * t, 0.0f}, centre));
      }
    }
    if (mode == 0) {
      // Proves that the sphere is in the way; otherwise the other two modes could pass by missing
      // it.
      EXPECT_LT(closestJoint, 6.0f) << "without collisions it falls through";
    } else if (mode == 1) {
      // Only joints are held to the surface in this mode. Two joints 8 apart on a radius of 12
      // have the middle of their segment at about 11.3, inside the sphere and beyond the 0.3
      // allowed.
      EXPECT_GE(closestJoint, 12.0f - 0.3f);
    } else {
      EXPECT_GE(closestSegment, 12.0f - 0.3f);
    }
  }
}

TEST_F(RopeStepTest, TwoRunsAreBitIdentical) {
  std::vector<Mat4> poses[2];
  for (int run = 0; run < 2; ++run) {
    ReleaseModelSoftBodies(&set);
    // The first run leaves the bone displaced, and both ropes must be attached under the same
    // conditions.
    node.bones[0] = MatrixIdentity();
    Rope spec = Falling(5);
    spec.params.restShape = 1;
    spec.params.rootBits = 0b1111;
    spec.params.bend1 = 3.0f;
    RopeInstance* r = Make(spec);
    ASSERT_NE(r, nullptr);
    for (int frame = 0; frame < 40; ++frame) {
      node.bones[0] = Translation(std::sin(frame * 0.3f) * 5.0f, 0.0f, std::cos(frame * 0.2f) * 3.0f);
      Update(r);
    }
    // The poses are copied out by value because the next run releases this rope.
    for (std::uint32_t j = 0; j < r->segmentCount; ++j) poses[run].push_back(*r->segments[j].pose);
  }
  ASSERT_EQ(poses[0].size(), poses[1].size());
  EXPECT_EQ(std::memcmp(poses[0].data(), poses[1].data(), sizeof(Mat4) * poses[0].size()), 0);
}

TEST_F(RopeStepTest, HostileDataAndMotionNeverLeaveAValueNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  enum Kind { kCoincident, kOneSecond, kTeleport, kNanBone, kNanEndBone, kSpinning, kMassless };
  for (const Kind kind : {kCoincident, kOneSecond, kTeleport, kNanBone, kNanEndBone, kSpinning, kMassless}) {
    SCOPED_TRACE(kind);
    ReleaseModelSoftBodies(&set);
    node.bones[0] = node.bones[1] = MatrixIdentity();
    Rope spec = Falling(4);
    spec.vertices = true;
    spec.alongX = kind != kCoincident;  // stacked: every joint starts where the others do
    spec.anchored = kind == kNanEndBone;
    spec.endBone = 1;
    spec.params.collisionMode = 2;
    if (kind == kOneSecond) spec.params.rate = 1.0f;
    if (kind == kMassless) spec.radius = 0.0f;
    Collider floor;
    floor.kind = 3;
    floor.placement = MatrixRotationX(-kPi / 2.0f);  // the ground below y = -25
    floor.placement.m[3][1] = -25.0f;
    spec.colliders = {floor};
    RopeInstance* r = Make(spec);
    ASSERT_NE(r, nullptr);
    for (int frame = 0; frame < 30; ++frame) {
      if (kind == kTeleport) node.bones[0] = Translation(frame % 2 ? 1e6f : -1e6f, 0.0f, 0.0f);
      if (kind == kSpinning) node.bones[0] = MatrixRotationY(frame * 0.9f);
      // The NaN stays in the bone for frames 5 to 9. Both bones are then restored, and the last 20
      // frames check that nothing of it lingers in the rope.
      if ((kind == kNanBone || kind == kNanEndBone) && frame == 5) node.bones[kind == kNanBone ? 0 : 1].m[0][0] = nan;
      if ((kind == kNanBone || kind == kNanEndBone) && frame == 5) node.bones[kind == kNanBone ? 0 : 1].m[3][1] = nan;
      if ((kind == kNanBone || kind == kNanEndBone) && frame == 10) node.bones[0] = node.bones[1] = MatrixIdentity();
      Update(r);
      ASSERT_TRUE(AllFinite(r)) << "frame " << frame;
    }
    if (kind == kTeleport) {
      // The bone moves 2,000,000 units between updates, which makes 29 jumps in 30 frames.
      EXPECT_GE(r->resets, 29u);
    }
  }
}

TEST_F(RopeStepTest, JumpsResetAndPreRollsRunOnlyWhenTheyEnd) {
  struct Case {
    float jump, preRollTime, preRollStep;
    bool reset, rolled;
  };
  // The jump limit lies between 99 and 101. The second case pre-rolls 0.5 / 0.1 = 5 steps; the
  // third has no step to advance by, and the fourth would need 100,000 steps, so both stay at
  // rest.
  for (const Case& c : {Case{99.0f, 0.5f, 0.1f, false, false}, Case{101.0f, 0.5f, 0.1f, true, true},
                        Case{101.0f, 0.5f, 0.0f, true, false}, Case{101.0f, 1000.0f, 0.01f, true, false}}) {
    SCOPED_TRACE(c.jump);
    ReleaseModelSoftBodies(&set);
    node.bones[0] = MatrixIdentity();
    Rope spec = Falling(2);
    spec.params.rate = 1.0f;  // 99 units in one update stays below the acceleration limits
    spec.params.gravity = 0.0f;
    RopeInstance* r = Make(spec);
    ASSERT_NE(r, nullptr);
    Update(r);
    // The first reset is counted here, so that a reset caused by the jump reads as 2.
    ASSERT_EQ(r->resets, 1u);
    // Gravity now, so that a pre-roll shows as a fall from the rest pose.
    r->gravity = {0.0f, -980.0f, 0.0f, 0.0f};
    r->preRollTime = c.preRollTime;
    r->preRollStep = c.preRollStep;
    node.bones[0] = Translation(c.jump, 0.0f, 0.0f);
    Update(r);
    EXPECT_EQ(r->resets, c.reset ? 2u : 1u);
    // Without a reset the rope has taken an ordinary step under the new gravity, so neither
    // expectation about its height applies.
    if (!c.reset) continue;
    const float y = Joint(r, 2).y;
    if (c.rolled) {
      EXPECT_LT(y, -1.0f);
    } else {
      EXPECT_EQ(y, 0.0f) << "the rest pose";
    }
  }
}

TEST_F(RopeStepTest, TheFrameTurnsSpinInTheRopeFrame) {
  // One segment along the frame's z on a frame bone turned a quarter about x, so that it hangs
  // down; the frame then turns 0.1 about the world's z (the rope frame's y). With no gravity
  // the free end stays where it was in the world: 10 sin 0.1 towards the frame's -x.
  Rope spec;
  spec.segments = 1;
  spec.alongX = true;
  spec.turn = MatrixRotationY(-kPi / 2.0f);
  spec.params.gravity = 0.0f;
  spec.params.rate = 30.0f;
  spec.params.substeps = 2;
  spec.params.preRollTime = 0.0f;
  const Mat4 tilt = MatrixRotationX(kPi / 2.0f);
  node.bones[0] = tilt;
  RopeInstance* r = Make(spec);
  ASSERT_NE(r, nullptr);
  Update(r);
  const Vec4 before = Joint(r, 1);
  ASSERT_NEAR(before.z, 10.0f, 1e-4f);
  // With row vectors the left matrix applies first, so this turns the tilted frame about the
  // world's z. Swapped, it would turn about the frame's own z, along which the segment lies, and
  // the end would not move sideways.
  node.bones[0] = MatrixMultiply(tilt, MatrixRotationZ(0.1f));
  Update(r);
  const Vec4 after = Joint(r, 1);
  // The turn has to be followed by the step itself; a reset would put the end back at its rest
  // place.
  EXPECT_EQ(r->resets, 1u);
  // In the frame the end goes from (0, 0, 10) to about (-0.998, 0, 9.95).
  EXPECT_NEAR(after.x - before.x, -10.0f * std::sin(0.1f), 0.01f);
  EXPECT_NEAR(after.y - before.y, 0.0f, 1e-4f);
  EXPECT_NEAR(after.z - before.z, -10.0f * (1.0f - std::cos(0.1f)), 0.01f);
}

}  // namespace
