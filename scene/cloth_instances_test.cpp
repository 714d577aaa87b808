/*
 * Checks construction, reset, skinning, surface weights and release on small grids made by the
 * fixture, whose neighbouring particles rest 10 apart. In these grids link 0 is the left
 * neighbour, 1 the right, 2 the one above and 3 the one below, and particles are numbered row by
 * row from the pinned top row. Most tests build a cloth from a spec, sometimes move a bone or
 * particle, and compare the arrays with values worked out by hand.
 */
#include "scene/cloth_instances.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/soft_body_test_fixture.h"

namespace {

using namespace soft_body_testing;

using ClothTest = SoftBodyTest;

TEST_F(ClothTest, SpringsOnASmallGrid) {
  // 3 x 3, top row pinned: across-springs only in the middle column below the pinned row (2),
  // down-springs only from the middle row (3); shear springs from every particle that has both
  // ends (8).
  Cloth spec = GridCloth(3, 3, 1);
  spec.params.k3 = 1.0f;
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  // 2 across + 3 down + 8 shear springs.
  EXPECT_EQ(c->springCount, 13u);
  EXPECT_EQ(c->hingeCount, 0u);
  for (std::uint32_t i = 0; i < c->springCount; ++i) {
    const ClothSpring& s = c->springs[i];
    EXPECT_GE(s.a, 0);
    EXPECT_GE(s.b, 0);
    // In a grid 3 wide with one pinned row, indices 0 to 2 are the pinned particles.
    EXPECT_FALSE(s.a < 3 && s.b < 3) << "between two pinned particles";
    EXPECT_GT(s.rest, 0.0f);
    const float k = 4900.0f;
    EXPECT_FLOAT_EQ(s.k, k / s.rest);
    EXPECT_FLOAT_EQ(s.c, std::sqrt(2.0f * k / s.rest));
  }
  // Without k3 only the 2 + 3 straight springs are left.
  spec.params.k3 = 0.0f;
  c = MakeCloth(spec);
  EXPECT_EQ(c->springCount, 5u);
}

TEST_F(ClothTest, PinnedParticlesGetHingesThatTurnOneWay) {
  Cloth spec = GridCloth(3, 3, 1);
  spec.params.hingeFlag = 1;
  // The left column's normal is flipped: its hinge swaps its edge ends.
  spec.pinnedNormals[0] = {0.0f, 0.0f, 1.0f, 0.0f};
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  // Towards link 3 (row 1) from each pinned particle; towards link 0 finds pinned particles.
  EXPECT_EQ(c->hingeCount, 3u);
  // The same 5 springs as without hinges: the pinned row had none to lose, because its across
  // pairs are pinned at both ends and it has no link 2.
  EXPECT_EQ(c->springCount, 5u);
  for (std::uint32_t i = 0; i < c->hingeCount; ++i) {
    const ClothHinge& h = c->hinges[i];
    // The far end is the particle directly below, one row of 3 further on.
    EXPECT_EQ(h.b, h.a + 3);
    const Vec4 n = spec.pinnedNormals[h.a];
    const Vec4 arm = {0.0f, -10.0f, 0.0f, 0.0f};
    const Vec4 edge = {spec.positions[h.d].x - spec.positions[h.c].x, 0.0f, 0.0f, 0.0f};
    // The sign rule of the builder: the edge ends are ordered so that normal . (arm x edge) is not
    // negative.
    EXPECT_GE(Vec3Dot(n, Vec3Cross(arm, edge)), 0.0f) << "hinge " << i;
    EXPECT_FLOAT_EQ(h.k, 4900.0f / 10.0f);
    EXPECT_FLOAT_EQ(h.damping, std::sqrt(4.0f * h.k));
  }
  EXPECT_EQ(c->hinges[0].c, 0) << "a missing left end is the particle itself";
  EXPECT_EQ(c->hinges[0].d, 1);
}

TEST_F(ClothTest, CoincidentRestPointsMakeNoSpring) {
  Cloth spec = GridCloth(3, 3, 1);
  // Particles 1 and 7 are the ends of the spring built at particle 4, so exactly one of the 5
  // springs is dropped.
  spec.positions[7] = spec.positions[1];  // the spring down the middle column would be 0 long
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->springCount, 4u);
  for (std::uint32_t i = 0; i < c->springCount; ++i) EXPECT_GT(c->springs[i].rest, 0.0f);
}

TEST_F(ClothTest, ChainsFollowTheirLinks) {
  // Three columns and four rows: the first family has a chain per column, the second a chain per
  // row.
  ClothInstance* c = MakeCloth(GridCloth(3, 4, 1));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->firstChainCount, 3u);
  ASSERT_EQ(c->secondChainCount, 4u);
  const ClothChain& down = c->firstChains[1];
  ASSERT_EQ(down.count, 4u);
  EXPECT_EQ(down.flags, 1u) << "first particle pinned";
  for (std::uint32_t e = 0; e < down.count; ++e) {
    // The middle column is 1, 4, 7, 10, with its left and right neighbours as the cross particles.
    EXPECT_EQ(down.elements[e].particle, static_cast<std::int32_t>(1 + 3 * e));
    EXPECT_EQ(down.elements[e].cross[0], static_cast<std::int32_t>(3 * e));
    EXPECT_EQ(down.elements[e].cross[1], static_cast<std::int32_t>(2 + 3 * e));
    EXPECT_EQ(down.elements[e].direction, &c->links[1 + 3 * e].toLink3);
  }
  EXPECT_FLOAT_EQ(down.elements[0].rest, 10.0f);
  const ClothChain& top = c->secondChains[0];
  EXPECT_EQ(top.count, 3u);
  // The top row lies wholly in the pinned row, so bits 0 and 1 are both set, which makes 3.
  EXPECT_EQ(top.flags, 3u) << "both ends pinned";
  EXPECT_EQ(top.elements[0].cross[0], 3);  // link 3
  EXPECT_EQ(top.elements[0].cross[1], 0) << "no link 2: the particle itself";
  EXPECT_EQ(top.elements[0].direction, &c->links[0].toLink1);
}

TEST_F(ClothTest, ResetPutsTheClothAtRest) {
  Cloth spec = GridCloth(3, 3, 1);
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  // Moving the frame bone moves nothing inside the frame without skinning records.
  node.bones[0] = Translation(100.0f, 0.0f, 0.0f);
  ResetClothToRest(c);
  for (int i = 0; i < 9; ++i) ExpectNear(c->positions[i], spec.positions[i].x, spec.positions[i].y, 0.0f);
  for (int i = 3; i < 9; ++i) ExpectNear(c->normals[i], 0.0f, 0.0f, -1.0f);
  EXPECT_EQ(c->frame.m[3][0], 100.0f);
  // The frame follows the bone to x = 100 and its inverse undoes that, while the positions above
  // stay at their rest values.
  EXPECT_EQ(c->frameInverse.m[3][0], -100.0f);
  EXPECT_FLOAT_EQ(c->links[4].length1, 10.0f);
  ExpectNear(c->links[4].toLink3, 0.0f, -1.0f, 0.0f);
  EXPECT_EQ(c->links[2].length1, 0.0f) << "no link 1";
}

// Particle 4 rests at z = 0, inside a sphere of radius 8 centred at z = 3, so it leaves through
// the near side at 3 - 8 = -5. Particle 3 is sqrt(100 + 9), about 10.4, from the centre and does
// not move.
TEST_F(ClothTest, ResetPushesParticlesOutOfColliders) {
  Cloth spec = GridCloth(3, 3, 1);
  Collider sphere;  // radius 8 around a point 3 in front of particle 4
  sphere.scale[0] = sphere.scale[1] = sphere.scale[2] = 8.0f;
  sphere.placement = Translation(10.0f, -10.0f, 3.0f);
  spec.colliders = {sphere};
  spec.params.collisionMode = 1;
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  SyncSoftBodyScratch();
  ResetClothToRest(c);
  ExpectNear(c->positions[4], 10.0f, -10.0f, -5.0f);
  ExpectNear(c->positions[3], 0.0f, -10.0f, 0.0f);
  // The push must hand back the scratch it took, leaving the stack empty.
  EXPECT_EQ(GetSoftBodyScratchState().top, GetSoftBodyScratchState().block);
  // Without a collision mode the particles stay where they rest.
  spec.params.collisionMode = 0;
  c = MakeCloth(spec);
  ResetClothToRest(c);
  ExpectNear(c->positions[4], 10.0f, -10.0f, 0.0f);
}

TEST_F(ClothTest, SkinningMovesPinnedPointsRelativeToTheFrame) {
  Cloth spec = GridCloth(2, 2, 1);
  spec.frameBone = 0;
  // Bone 1 carries point 0 at full weight, and bone 0, which is also the frame bone, carries point
  // 1 at half weight.
  spec.skins = {{MatrixIdentity(), 1, {{0, 1.0f}}}, {MatrixIdentity(), 0, {{1, 0.5f}}}};
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  node.bones[0] = Translation(100.0f, 0.0f, 0.0f);
  node.bones[1] = Translation(100.0f, 5.0f, 0.0f);
  ResetClothToRest(c);
  // Both bones moved by 100 in x, which cancels against the frame; only bone 1's extra 5 in y is
  // left.
  ExpectNear(c->positions[0], 0.0f, 5.0f, 0.0f);
  ExpectNear(c->positions[1], 5.0f, 0.0f, 0.0f);  // half of (10, 0, 0)
  EXPECT_EQ(c->positions[0].w, 1.0f);
  // A half-weighted normal sums to length 0.5 and has to be normalised again.
  ExpectNear(c->normals[1], 0.0f, 0.0f, -1.0f);
}

TEST_F(ClothTest, AMissingLinkTakesTheParticleItself) {
  ClothInstance* c = MakeCloth(GridCloth(3, 3, 1));
  ASSERT_NE(c, nullptr);
  ResetClothToRest(c);
  // Particle 5 (right edge) has no link 1: its first tangent is x5 - x4.
  c->positions[4].z = 10.0f;
  ComputeClothNormals(c);
  const float h = std::sqrt(0.5f);
  ExpectNear(c->normals[5], -h, 0.0f, -h);
}

TEST_F(ClothTest, OldDefinitionsHaveNoPreRoll) {
  Cloth spec = GridCloth(2, 2, 1);
  ClothInstance* c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->preRollTime, 0.5f);
  EXPECT_FLOAT_EQ(c->preRollStep, 0.01f);
  // "0110" sorts before "0120", so the pre-roll parameters are ignored although the parameter
  // block still holds them.
  std::memcpy(spec.definitionVersion, "0110", 4);
  c = MakeCloth(spec);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->preRollTime, 0.0f);
  EXPECT_FLOAT_EQ(c->preRollStep, 1.0f / 60);
  EXPECT_FLOAT_EQ(c->stepTime, 1.0f / 60);
  EXPECT_EQ(c->substeps, 4);
  EXPECT_FLOAT_EQ(c->normalDrag, (0.1f - 0.05f) * 30);
  EXPECT_FLOAT_EQ(c->drag, 0.05f * 30);
  EXPECT_FLOAT_EQ(c->gravity.y, -980.0f);
  EXPECT_EQ(c->restartPending, 1);
  EXPECT_EQ(c->solverKind, 2);
}

// One surface point over a 4 x 4 sheet, weighted a_i b_j: the full record lists the products.
TEST_F(ClothTest, FullAndSeparableWeightsAgree) {
  const float a[4] = {0.1f, 0.2f, 0.3f, 0.4f}, b[4] = {0.4f, 0.3f, 0.2f, 0.1f};
  // Each derivative set sums to 0, so the tangents depend on the shape of the sheet and not on
  // where it lies.
  const float da[4] = {-1.0f, -0.5f, 0.5f, 1.0f}, db[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
  const float offset = 2.0f;
  // Both layouts start with 16 indices and end with the offset; the full one has three tables of
  // 16 weights, the separable one four sets of 4 factors.
  Bytes separable(144, 0), full(272, 0);
  for (int k = 0; k < 16; ++k) {
    Put(separable, 4 * k, static_cast<std::uint32_t>(k));
    Put(full, 4 * k, static_cast<std::uint32_t>(k));
    const int i = k / 4, j = k % 4;
    Put(full, 64 + 4 * k, a[i] * b[j]);
    Put(full, 128 + 4 * k, da[i] * b[j]);
    Put(full, 192 + 4 * k, a[i] * db[j]);
  }
  for (int i = 0; i < 4; ++i) {
    Put(separable, 64 + 4 * i, a[i]);
    Put(separable, 80 + 4 * i, b[i]);
    Put(separable, 96 + 4 * i, da[i]);
    Put(separable, 112 + 4 * i, db[i]);
  }
  Put(separable, 140, offset);
  Put(full, 268, offset);
  Vec4 position[2], normal[2];
  for (int layout = 0; layout < 2; ++layout) {
    Cloth spec = GridCloth(4, 4, 1);
    spec.surface = 1;
    spec.weightLayout = static_cast<std::uint16_t>(layout);
    spec.weights = {layout == 0 ? full : separable};
    ClothInstance* c = MakeCloth(spec);
    ASSERT_NE(c, nullptr);
    ResetClothToRest(c);
    // Surface points follow the 16 particles in the arrays, so index 16 is the first one.
    position[layout] = c->positions[16];
    normal[layout] = c->normals[16];
  }
  ExpectNear(position[1], position[0].x, position[0].y, position[0].z);
  ExpectNear(normal[1], normal[0].x, normal[0].y, normal[0].z);
  // a and b each sum to 1: the point is a weighted mean of the sheet, pushed along the
  // particles' normal (0, 0, -1) by the offset.
  EXPECT_NEAR(position[0].z, -offset, 1e-4f);
  // Only the size is checked, because the sign of the normal depends on the signs chosen for da
  // and db.
  EXPECT_NEAR(std::fabs(normal[0].z), 1.0f, 1e-4f);
}

TEST_F(ClothTest, ReleaseGivesEverythingBack) {
  Cloth spec = GridCloth(3, 3, 1);
  spec.params.k3 = 1.0f;
  spec.colliders = {Collider{}};
  spec.strips.push_back(spec.strips[0]);
  spec.strips.back().pass = 1;
  const Bytes bytes = WriteCloth(spec);
  std::uint8_t* blob = Place(bytes);
  BindModelSource(&set, &node, 0);
  // Measured after the blob is placed and the source bound, so the comparison covers only what
  // attaching the cloth takes.
  const std::uint64_t before = CountPoolFreeBytes(&heap);
  ClothInstance* c = static_cast<ClothInstance*>(AttachSoftBody(&set, blob, bytes.size(), 0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->passA.count, 2u);
  EXPECT_EQ(c->passB.count, 1u);
  EXPECT_EQ(GetSoftBodyScratchState().wanted, ClothScratchBytes(9, 0, 0));
  ReleaseModelSoftBodies(&set);
  EXPECT_EQ(CountPoolFreeBytes(&heap), before);
  EXPECT_EQ(GetSoftBodyScratchState().users, 0u);
}

TEST(ClothScratch, SizeFollowsTheCounts) {
  // u(b) = (b + 19) / 16: 2 (u(256) + u(64)) + u(0) + u(320) + 577 = 643 units.
  EXPECT_EQ(ClothScratchBytes(16, 0, 0), 16u * 643);
  // Four free surface points (5 - 1) replace u(0) = 1 with u(64) = 5, giving 647 units.
  EXPECT_EQ(ClothScratchBytes(16, 5, 1), 16u * (643 - 1 + 5));
}

}  // namespace
