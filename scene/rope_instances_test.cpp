/*
 * Checks rope construction, reset and skinning on blobs built in memory. A test writes an
 * unprepared blob, patches bytes at known offsets, and attaches it through Make, which returns
 * null if the rope is refused. Expected values are worked out from the patched numbers, mostly
 * with segments of length 10 that start 10 apart down the y axis. Later tests run one update or
 * change the bones and poses directly, then compare joints and vertices.
 */
#include "scene/rope_instances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/soft_body_test_fixture.h"

namespace {

using namespace soft_body_testing;


class RopeInstanceTest : public SoftBodyTest {
 protected:
  // Segment i's record in an unprepared rope blob (records of no influences, 160 bytes each).
  static std::size_t Segment(const Bytes& b, int i) {
    // The table field counts 16-byte units from the start of the blob. The fixed stride of 160
    // holds only while the records carry no influences.
    return 16 * std::size_t{Get<std::uint32_t>(b, himo::kSegmentTable)} + 160 * std::size_t(i);
  }
  static void Radii(Bytes& b, int i, float a, float r) {
    Put(b, Segment(b, i) + 132, a);
    Put(b, Segment(b, i) + 136, r);
  }
  RopeInstance* Make(const Bytes& bytes) {
    std::uint8_t* blob = Place(bytes);
    // The model source is bound before attaching because building a rope already reads the bones'
    // world matrices.
    BindModelSource(&set, &node, 0);
    return static_cast<RopeInstance*>(AttachSoftBody(&set, blob, bytes.size(), 0));
  }
};

TEST_F(RopeInstanceTest, Version0100ReadsAWordOfSubstepsAndKeepsNoRestBends) {
  struct Case {
    const char* definition;
    std::uint16_t substeps;
    bool bends;
  };
  for (const Case& k : {Case{"0100", 0x012C, false}, Case{"0110", 0x2C, true}}) {
    SCOPED_TRACE(k.definition);
    // Drops the rope of the previous case, so both cases attach to slot 0 of an empty set.
    ReleaseModelSoftBodies(&set);
    Bytes b = WriteRope(3);
    std::memcpy(b.data() + himo::kDefinition + 8, k.definition, 4);
    // Stored as bytes 2C 01: the word layout reads 300 substeps, the byte layout reads 44 and
    // finds the flag set.
    Put(b, himo::kParameters + 36, std::uint16_t{0x012C});  // byte 37 (the rest-shape flag) = 1
    RopeInstance* rope = Make(b);
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(rope->substeps, k.substeps);
    EXPECT_EQ(rope->restBends != nullptr, k.bends);
    EXPECT_EQ(rope->preRollTime, 0.0f) << "pre-roll fields from 0120 on";
    EXPECT_FLOAT_EQ(rope->preRollStep, rope->stepTime);
    if (k.bends) {
      // Segment 1 hangs 10 below segment 0 in the same orientation.
      EXPECT_FLOAT_EQ(rope->restBends[0].m[3][1], 10.0f);
      EXPECT_FLOAT_EQ(rope->restBends[0].m[0][0], 1.0f);
    }
  }
}

TEST_F(RopeInstanceTest, MassesFollowTheCrossSectionAndSmallRadiiAreRaised) {
  Bytes b = WriteRope(3);
  Radii(b, 0, 0.0f, 7.0f);   // flat: 2 b L
  Radii(b, 1, 1.0f, 1.0f);   // raised to half the mean
  Radii(b, 2, 20.0f, 20.0f);
  RopeInstance* rope = Make(b);
  ASSERT_NE(rope, nullptr);
  // Mean radius, each counted as at least 5: (5 + 7 + 5 + 5 + 20 + 20) / 6.
  const float half = (5.0f + 7.0f + 5.0f + 5.0f + 20.0f + 20.0f) / 6.0f / 2.0f;
  // half is 62 / 6 / 2 = 5.17, so segment 1's radii of 1 are raised while segment 0's zero and 7
  // are kept.
  const RopeSegment* s = rope->segments;
  EXPECT_EQ(s[0].radiusA, 0.0f);
  EXPECT_FLOAT_EQ(s[0].radiusB, 7.0f);
  EXPECT_FLOAT_EQ(s[0].mass, 2.0f * 7.0f * 10.0f);
  EXPECT_FLOAT_EQ(s[0].inertia, 2.0f / 3.0f * 343.0f * 10.0f);
  EXPECT_FLOAT_EQ(s[1].radiusA, half);
  EXPECT_FLOAT_EQ(s[1].radiusB, half);
  EXPECT_FLOAT_EQ(s[1].mass, kPi * half * half * 10.0f);
  EXPECT_FLOAT_EQ(s[2].radiusA, 20.0f);
  // Joint stiffness takes the lighter of the two segments; damping is critical.
  const Params p;
  // Segment 0 weighs 140 and segment 1 about 839, so their joint uses 140. Segment 2 weighs about
  // 12566, so the next joint uses segment 1's 839.
  EXPECT_FLOAT_EQ(s[1].kBend1, p.k2 * std::fmin(s[0].mass, s[1].mass) * 98.0f);
  EXPECT_FLOAT_EQ(s[2].kBend1, p.k2 * s[1].mass * 98.0f);
  EXPECT_FLOAT_EQ(s[2].cBend1, std::sqrt(4.0f * s[1].mass * s[2].kBend1));
  // The first segment has no predecessor, so its own inertia counts.
  EXPECT_FLOAT_EQ(s[0].kTwist, p.k1 * s[0].inertia * 98.0f);
}

TEST_F(RopeInstanceTest, RootSpringsStandBesideTheRootAtTheChosenSides) {
  Bytes b = WriteRope(2);
  Put(b, himo::kParameters + 8, 0.5f);
  b[himo::kParameters + 39] = 0b1010;  // -y and +z
  RopeInstance* rope = Make(b);
  ASSERT_NE(rope, nullptr);
  ASSERT_EQ(rope->rootSpringCount, 2u);
  const float m0 = rope->segments[0].mass;
  // The root starts at the origin with length 10, so the springs, filled in bit order, stand at
  // -10 on y and then +10 on z.
  EXPECT_FLOAT_EQ(rope->rootSprings[0].anchor.y, -10.0f);
  EXPECT_FLOAT_EQ(rope->rootSprings[1].anchor.z, 10.0f);
  EXPECT_FLOAT_EQ(rope->rootSprings[0].k, m0 / 10.0f * 0.5f * 4900.0f);
  EXPECT_FLOAT_EQ(rope->rootSprings[0].rest, 10.0f * std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(rope->rootSprings[0].c, std::sqrt(rope->rootSprings[0].k * m0 * 0.25f));
  // The strand's end point: the last segment's start moved along its x axis by its length.
  EXPECT_FLOAT_EQ(rope->strandEnds[0].m[3][0], 10.0f);
  EXPECT_FLOAT_EQ(rope->strandEnds[0].m[3][1], -10.0f);
  EXPECT_EQ(GetSoftBodyScratchState().users, 1u);
}

TEST_F(RopeInstanceTest, DegenerateSegmentsAndParametersAreRefused) {
  Bytes shortSegment = WriteRope(2);
  // Below the limit of 1e-6, though still positive, so this covers more than a zero check.
  Put(shortSegment, Segment(shortSegment, 1) + 128, 1e-7f);
  EXPECT_EQ(Make(shortSegment), nullptr);
  Bytes nanRadius = WriteRope(2);
  Radii(nanRadius, 0, std::nanf(""), 1.0f);
  EXPECT_EQ(Make(nanRadius), nullptr);
  // Both refusals come before memory or scratch is taken, so neither a rope nor a scratch user may
  // remain.
  EXPECT_EQ(set.ropeCount, 0);
  EXPECT_EQ(GetSoftBodyScratchState().users, 0u);

  const Bytes good = WriteRope(2);
  std::uint8_t* blob = Place(good);
  // The blob is prepared by hand here because the cases below call CreateRopeInstance directly, to
  // vary the separate parameter block over one good blob.
  ASSERT_NE(PrepareSoftBodyBlob(blob, good.size()), nullptr);
  Bytes block = Params{}.Write();
  block[36] = 2;
  block[37] = 0;
  Put(block, 32, 0.0f);  // no step rate
  EXPECT_EQ(CreateRopeInstance(&set, blob, 0, block.data()), nullptr);
  // The rate is made valid again, so only the zero substep count can cause this refusal; the next
  // case repairs that too and must succeed.
  block[36] = 0;
  Put(block, 32, 60.0f);
  EXPECT_EQ(CreateRopeInstance(&set, blob, 0, block.data()), nullptr) << "no substeps";
  block[36] = 3;
  RopeInstance* rope = CreateRopeInstance(&set, blob, 0, block.data());
  ASSERT_NE(rope, nullptr);
  EXPECT_EQ(rope->substeps, 3);
}

TEST_F(RopeInstanceTest, SimulatingAgainRereadsTheFrame) {
  RopeInstance* rope = Make(WriteRope(2));
  ASSERT_NE(rope, nullptr);
  // A pending restart would make SetRopeSimulating skip the frame re-read that this test looks
  // for.
  rope->restartPending = 0;
  SetSoftBodiesSimulating(&set, 0);
  node.bones[0] = Translation(5.0f, 0.0f, 0.0f);
  // A nonzero velocity, so the final check can tell clearing from never having been set.
  rope->frameVelocity = {1.0f, 2.0f, 3.0f, 0.0f};
  SetSoftBodiesSimulating(&set, 1);
  EXPECT_EQ(rope->flagA, 1);
  EXPECT_FLOAT_EQ(rope->frame.m[3][0], 5.0f);
  EXPECT_EQ(rope->frameVelocity.x, 0.0f);
}

}  // namespace

namespace {

using namespace soft_body_testing;

TEST_F(RopeInstanceTest, TheFirstUpdateRestsTheRopeWithAnchoredEndsAtTheirAnchors) {
  Bytes b = WriteRope(3);
  const std::size_t strand = 16 * std::size_t{Get<std::uint32_t>(b, himo::kStrandTable)};
  Put(b, strand + 8, std::uint32_t{1});   // end-anchored
  Put(b, strand + 14, std::uint16_t{1});  // to bone 1
  Put(b, himo::kParameters + 40, 0.0f);   // no pre-roll
  RopeInstance* rope = Make(b);
  ASSERT_NE(rope, nullptr);
  // Moved after the strand was bound, so the anchor shifts with the bone: the rest end (10, -20)
  // becomes (13, -25).
  node.bones[1] = Translation(3.0f, -5.0f, 0.0f);
  SyncSoftBodyScratch();
  UpdateRope(rope);
  EXPECT_EQ(rope->restartPending, 0);
  const RopeSegment& last = rope->segments[2];
  const Mat4& pose = *last.pose;
  EXPECT_FLOAT_EQ(pose.m[3][1], -20.0f) << "its start joint stays";
  EXPECT_NEAR(pose.m[3][0] + pose.m[0][0] * last.currentLength, 13.0f, 1e-4f);
  EXPECT_NEAR(pose.m[3][1] + pose.m[0][1] * last.currentLength, -25.0f, 1e-4f);
  // From the start joint (0, -20) to the anchor is (13, -5), a length of about 13.93. The rest
  // length was 10, so the segment has been stretched as well as turned.
  EXPECT_NEAR(last.currentLength, std::sqrt(13.0f * 13.0f + 5.0f * 5.0f), 1e-4f);
  // Its frame stays orthonormal.
  EXPECT_NEAR(pose.m[1][0] * pose.m[0][0] + pose.m[1][1] * pose.m[0][1] + pose.m[1][2] * pose.m[0][2], 0.0f, 1e-5f);
  // A free strand keeps its rest pose.
  EXPECT_FLOAT_EQ(rope->segments[1].pose->m[3][1], -10.0f);
  EXPECT_FLOAT_EQ(rope->segments[1].currentLength, 10.0f);
}

}  // namespace

namespace {

using namespace soft_body_testing;

TEST_F(RopeInstanceTest, VerticesFollowTheirSegments) {
  Rope spec;
  spec.vertices = true;
  spec.params.preRollTime = 0.0f;  // the rest pose
  RopeInstance* rope = Make(WriteRope(spec));
  ASSERT_NE(rope, nullptr);
  ASSERT_EQ(rope->vertexCount, 2u);
  SyncSoftBodyScratch();
  UpdateRope(rope);
  EXPECT_FLOAT_EQ(rope->vertices[2].x, 5.0f);
  EXPECT_FLOAT_EQ(rope->vertices[2].y, -10.0f);
  EXPECT_FLOAT_EQ(rope->vertices[3].z, -1.0f);
  // Segment 1 turned a quarter about z and moved: its vertex turns and moves with it.
  Mat4 pose = MatrixRotationZ(kPi / 2.0f);
  // The vertex sits 5 along the segment's x axis. The quarter turn points that axis to +y, so from
  // the new start (1, -10) the vertex lands at (1, -5).
  pose.m[3][0] = 1.0f;
  pose.m[3][1] = -10.0f;
  *rope->segments[1].pose = pose;
  SkinRopeVertices(rope);
  EXPECT_NEAR(rope->vertices[2].x, 1.0f, 1e-4f);
  EXPECT_NEAR(rope->vertices[2].y, -5.0f, 1e-4f);
  EXPECT_FLOAT_EQ(rope->vertices[0].x, 5.0f) << "segment 0's vertex stays";
}

}  // namespace
