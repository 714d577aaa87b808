/*
 * Checks the collider code with hand-computed contacts: the swept test of each shape, substep
 * interpolation, rotation roots, static corrections and binding to a cloth. The fixture owns one
 * collider whose entry bytes a test fills with Make, and Step then opens a scratch-backed step
 * between two bone poses and advances it once. Sweeps and corrections run against that open step,
 * which the next Step or the teardown closes.
 */
#include "scene/soft_body_colliders.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/soft_body_test_fixture.h"

namespace {

using namespace soft_body_testing;

Mat4 RotationAbout(Vec4 axis, float angle) {
  Mat4 m;
  BuildAxisRotationMatrix(&m, Vec3Normalize(axis), std::cos(angle), std::sin(angle));
  return m;
}

// One collider on bone 0 of the fixture's node, stepped from one bone pose to another.
class ColliderTest : public SoftBodyTest {
 protected:
  // The scratch stack must be ready before Step, because BeginColliderStep takes its block from
  // it.
  void SetUp() override {
    SoftBodyTest::SetUp();
    AcquireSoftBodyScratch(4096);
    SyncSoftBodyScratch();
  }
  // The open step is ended first, so the stack top must be back at its start; a difference means a
  // push without its pop.
  void TearDown() override {
    if (collider.stepBlock) EndColliderStep(&collider);
    EXPECT_EQ(GetSoftBodyScratchState().top, GetSoftBodyScratchState().block);
    ReleaseSoftBodyScratch();
    SoftBodyTest::TearDown();
  }
  // Rewrites only the entry. An open step keeps its poses, so tests standing at the identity can
  // switch shape without calling Step again. The bone word stays 0.
  void Make(std::uint32_t kind, float l = 1.0f, float ry = 1.0f, float rz = 1.0f) {
    Put(entry, 4, kind);
    Put(entry, 16, l);
    Put(entry, 20, ry);
    Put(entry, 24, rz);
    Put(entry, 32, MatrixIdentity());
    collider.entry = entry.data();
    collider.source = &source;
  }
  // The bone is set twice: the first pose becomes the collider's old matrix, and the second is
  // picked up when the substeps begin. After one advance a single-substep collider is already at
  // its final pose.
  void Step(const Mat4& before, const Mat4& now, int substeps = 1) {
    if (collider.stepBlock) EndColliderStep(&collider);
    node.bones[0] = before;
    collider.current = ColliderFrameMatrix(&collider, MatrixIdentity());
    ASSERT_TRUE(BeginColliderStep(&collider));
    node.bones[0] = now;
    BeginColliderSubsteps(&collider, substeps, 1.0f / 60, MatrixIdentity());
    AdvanceColliderSubstep(&collider);
  }
  // The normal is copied on a miss too, where it is zero because the contact starts cleared.
  int Sweep(Vec4* position, Vec4* move, float factor = 1.0f) {
    ColliderContact contact{};
    const int hit = ColliderSweepTest(ReadLeField<std::uint32_t>(entry.data(), 4))(
        &collider, position, move, &contact, factor);
    normal = contact.normal;
    return hit;
  }

  // The collider points into this buffer, so it is filled in place and not resized.
  Bytes entry = Bytes(96, 0);
  MatrixSource source{&node};
  SoftBodyCollider collider;
  Vec4 normal{};
};

TEST_F(ColliderTest, SphereReactsOnlyToWhereThePointEnds) {
  Make(kColliderSphere);
  Step(MatrixIdentity(), MatrixIdentity());
  // The path ends at x = 2, where the squared length is 4, so the sphere it crossed is not
  // noticed.
  Vec4 p{-2.0f, 0.0f, 0.0f, 1.0f}, d{4.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(Sweep(&p, &d), 0) << "straight through in one substep";
  ExpectNear(p, -2.0f, 0.0f, 0.0f);
  // Ending exactly on the surface counts as inside; with no contact factor the point stays
  // on the surface.
  p = {0.0f, 2.0f, 0.0f, 1.0f};
  // The end has squared length exactly 1, which gives t = 0 and leaves the contact at the end
  // itself.
  d = {0.0f, -1.0f, 0.0f, 0.0f};
  ASSERT_EQ(Sweep(&p, &d, 0.0f), 1);
  ExpectNear(p, 0.0f, 1.0f, 0.0f);
  ExpectNear(d, 0.0f, 0.0f, 0.0f);
  ExpectNear(normal, 0.0f, 1.0f, 0.0f);
}

TEST_F(ColliderTest, AMovingSphereCarriesThePointOnItsSurface) {
  Make(kColliderSphere);
  Step(MatrixIdentity(), Translation(0.5f, 0.0f, 0.0f));
  // In the moved sphere's space the point sits at 0.7, having started at 1.2, and the path crosses
  // the surface at 1. That spot went from 1.0 to 1.5, so the carry is 0.5; the remaining -0.5 lies
  // along the normal and is removed.
  Vec4 p{1.2f, 0.0f, 0.0f, 1.0f}, d{};
  ASSERT_EQ(Sweep(&p, &d), 1);
  ExpectNear(p, 1.0f, 0.0f, 0.0f);  // where the surface was
  ExpectNear(d, 0.5f, 0.0f, 0.0f);  // carried to where it is
  // A move along the surface keeps its tangential part, scaled by the contact factor.
  Step(MatrixIdentity(), MatrixIdentity());
  p = {0.0f, 1.5f, 0.0f, 1.0f};
  // The contact is about (0.268, 0.963). Halving the move gives (0.25, -0.5), and taking out its
  // normal part leaves about (0.361, -0.101).
  d = {0.5f, -1.0f, 0.0f, 0.0f};
  ASSERT_EQ(Sweep(&p, &d, 0.5f), 1);
  EXPECT_NEAR(p.x * p.x + p.y * p.y, 1.0f, 1e-4f) << "on the surface";
  EXPECT_NEAR(Vec3Dot(d, normal), 0.0f, 1e-4f) << "no move into the surface";
  EXPECT_GT(d.x, 0.0f);
}

TEST_F(ColliderTest, CylinderBoundaryIsOutside) {
  Make(kColliderCylinder);
  Step(MatrixIdentity(), MatrixIdentity());
  const Vec4 outside[] = {{1.0f, 0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f, 1.0f},
                          {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.6f, 0.8f, 1.0f}};
  for (Vec4 p : outside) {
    Vec4 d{};
    EXPECT_EQ(Sweep(&p, &d), 0) << p.x << " " << p.y << " " << p.z;
  }
  // Started inside: out through the nearest surface in bone units.
  Vec4 p{0.0f, 0.6f, 0.6f, 1.0f}, d{};
  ASSERT_EQ(Sweep(&p, &d, 0.0f), 1);
  const float h = std::sqrt(0.5f);
  ExpectNear(p, 0.0f, h, h);
  ExpectNear(normal, 0.0f, h, h);
  Make(kColliderCylinder, 0.1f);  // a short cylinder: the cap is nearer
  // With length 0.1 the high cap is 0.5 x 0.1 = 0.05 away, while the side is 0.2 x (5 - 1) = 0.8
  // away.
  p = {0.5f, 0.0f, 0.2f, 1.0f};
  d = {};
  ASSERT_EQ(Sweep(&p, &d, 0.0f), 1);
  ExpectNear(p, 1.0f, 0.0f, 0.2f);
  ExpectNear(normal, 1.0f, 0.0f, 0.0f);
  // Entering through the side and through a cap.
  Make(kColliderCylinder);
  p = {0.0f, 2.0f, 0.0f, 1.0f};
  d = {0.0f, -1.5f, 0.0f, 0.0f};
  ASSERT_EQ(Sweep(&p, &d, 0.0f), 1);
  ExpectNear(p, 0.0f, 1.0f, 0.0f);
  // The path is parallel to the axis, so the cap branch is taken: t = (1 - 0.5) / 2.5 = 0.2 back
  // from x = 0.5.
  p = {3.0f, 0.5f, 0.0f, 1.0f};
  d = {-2.5f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(Sweep(&p, &d, 0.0f), 1);
  ExpectNear(p, 1.0f, 0.5f, 0.0f);
  ExpectNear(normal, 1.0f, 0.0f, 0.0f);
}

TEST_F(ColliderTest, HalfSpaceContactEndsOnThePlane) {
  Make(kColliderHalfSpace);
  Step(MatrixIdentity(), MatrixIdentity());
  // From z = 1 to z = -1 the plane is crossed halfway, at x = 0.5.
  Vec4 p{0.0f, 0.0f, 1.0f, 1.0f}, d{1.0f, 0.0f, -2.0f, 0.0f};
  ASSERT_EQ(Sweep(&p, &d, 0.0f), 1);
  ExpectNear(p, 0.5f, 0.0f, 0.0f);
  ExpectNear(d, 0.0f, 0.0f, 0.0f);  // no sliding
  ExpectNear(normal, 0.0f, 0.0f, 1.0f);
  p = {0.0f, 0.0f, 1.0f, 1.0f};
  // The slide is taken from the whole move, not from the part after the contact, hence 1 and not
  // 0.5.
  d = {1.0f, 0.0f, -2.0f, 0.0f};
  ASSERT_EQ(Sweep(&p, &d, 1.0f), 1);
  ExpectNear(d, 1.0f, 0.0f, 0.0f);  // the rest slides along the plane
  p = {0.0f, 0.0f, 1.0f, 1.0f};
  d = {0.0f, 0.0f, -1.0f, 0.0f};
  EXPECT_EQ(Sweep(&p, &d), 0) << "z = 0 is outside";
  // These values have no shape, so callers must check for null before sweeping.
  EXPECT_EQ(ColliderSweepTest(2), nullptr);
  EXPECT_EQ(ColliderSweepTest(4), nullptr);
}

TEST_F(ColliderTest, SubstepsInterpolateThePose) {
  Make(kColliderSphere);
  // An unmoved collider must give an exact identity step, or a resting shape would drift over its
  // substeps.
  Step(MatrixIdentity(), MatrixIdentity(), 4);
  const Mat4& inc = *collider.increment;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(inc.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);

  // Split over three substeps, the 1.5 radian turn becomes 0.5 each and the 30 units become 10
  // each.
  Mat4 end = RotationAbout({0.0f, 1.0f, 0.0f, 0.0f}, 1.5f);
  end.m[3][0] = 30.0f;
  Step(MatrixIdentity(), end, 3);
  EXPECT_NEAR(collider.now->matrix.m[3][0], 10.0f, 1e-4f);
  EXPECT_NEAR(collider.now->matrix.m[0][0], std::cos(0.5f), 1e-4f);
  AdvanceColliderSubstep(&collider);
  EXPECT_NEAR(collider.now->matrix.m[3][0], 20.0f, 1e-4f);
  EXPECT_NEAR(collider.before->matrix.m[3][0], 10.0f, 1e-4f);
  AdvanceColliderSubstep(&collider);
  // Equality without tolerance works because the last substep copies the target matrix instead of
  // applying the increment again.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(collider.now->matrix.m[i][j], end.m[i][j]) << "exact at the end";
  EXPECT_EQ(collider.substepsLeft, 0);
}

TEST(RotationRootTest, TheRootAppliedNTimesGivesTheRotationBack) {
  // Two takes the half-angle branch and the larger counts go through the arc cosine, so both are
  // covered.
  for (int n : {2, 3, 5, 8}) {
    for (float angle : {0.3f, 1.2f, 2.5f}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " angle " << angle);
      const Mat4 r = RotationAbout({1.0f, 2.0f, 3.0f, 0.0f}, angle);
      const Mat4 root = RotationRoot(r, n);
      Mat4 product = MatrixIdentity();
      for (int k = 0; k < n; ++k) product = MatrixMultiply(product, root);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(product.m[i][j], r.m[i][j], 1e-4f);
    }
  }
  const Mat4 r = RotationAbout({0.0f, 0.0f, 1.0f, 0.0f}, 0.7f);
  EXPECT_EQ(RotationRoot(r, 1).m[0][1], r.m[0][1]) << "n below 2 leaves it";
}

TEST_F(ColliderTest, StaticCorrections) {
  Make(kColliderSphere);
  Step(MatrixIdentity(), MatrixIdentity());
  Vec4 p{0.5f, 0.0f, 0.0f, 1.0f};
  // Both poses are the identity, so the point counts as having started inside and is pushed out
  // radially.
  ASSERT_EQ(PushPointOutOfCollider(&collider, &p, nullptr), 1);
  ExpectNear(p, 1.0f, 0.0f, 0.0f);
  p = {0.5f, 0.0f, 0.0f, 1.0f};
  // The length of the direction does not matter: the ray from x = 0.5 straight up meets the sphere
  // at y = sqrt(1 - 0.25).
  const Vec4 up{0.0f, 3.0f, 0.0f, 0.0f};
  ASSERT_EQ(PushPointOutOfCollider(&collider, &p, &up), 1);
  ExpectNear(p, 0.5f, std::sqrt(0.75f), 0.0f);
  p = {2.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(PushPointOutOfCollider(&collider, &p, &up), 0);
  // The half-space turns a sideways push to 45 degrees from its normal.
  Make(kColliderHalfSpace);
  p = {0.0f, 0.0f, -1.0f, 1.0f};
  // The sideways push becomes roughly (0.7071, 0, 0.7071), so rising 1 unit also shifts x by 1.
  // The rounded constants call for the wider tolerance.
  const Vec4 side{2.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(PushPointOutOfCollider(&collider, &p, &side), 1);
  ExpectNear(p, 1.0f, 0.0f, 0.0f, 1e-3f);
  p = {0.0f, 0.0f, -1.0f, 1.0f};
  const Vec4 down{0.0f, 0.0f, -1.0f, 0.0f};
  ASSERT_EQ(PushPointOutOfCollider(&collider, &p, &down), 1);
  ExpectNear(p, 0.0f, 0.0f, 0.0f);  // a push into the plane is turned back
}

TEST_F(SoftBodyTest, CollidersBindOnceAndAreActiveOnlyWithACollisionMode) {
  Cloth spec = GridCloth(2, 2, 1);
  Collider keyed;
  keyed.key = 4;
  keyed.bone = 2;
  keyed.placement = Translation(0.0f, 0.0f, 7.0f);
  spec.colliders = {Collider{}, keyed};
  ClothInstance* quiet = MakeCloth(spec);
  spec.params.collisionMode = 1;
  ClothInstance* c = MakeCloth(spec);
  ASSERT_TRUE(quiet && c);
  EXPECT_EQ(AnyColliderActive(quiet), 0);
  EXPECT_EQ(AnyColliderActive(c), 1);
  c->restartPending = 0;
  // The placement at z = 7 sits on bone 2 at y = 3 and is seen from bone 0 at y = 1, so the matrix
  // should end at (0, 2, 7).
  node.bones[2] = Translation(0.0f, 3.0f, 0.0f);
  node.bones[0] = Translation(0.0f, 1.0f, 0.0f);
  BindModelSource(&set, &node, 2);
  // Cleared again so that binding computes the matrix at once; the quiet cloth does not get this
  // and keeps the identity.
  c->restartPending = 0;
  BindSoftBodyColliders(&set, 2, 4);
  // The repeated bind must find the entry already listed and leave the count at 2.
  BindSoftBodyColliders(&set, 2, 4);
  ASSERT_EQ(c->colliders.count, 2u);
  // In the frame of bone 0: the placement, on bone 2, seen from bone 0.
  EXPECT_FLOAT_EQ(c->colliders.items[1]->current.m[3][1], 2.0f);
  EXPECT_FLOAT_EQ(c->colliders.items[1]->current.m[3][2], 7.0f);
  EXPECT_EQ(quiet->colliders.items[1]->current.m[3][2], 0.0f) << "restart-pending: not yet";
  // With the collision mode still set, clearing each collider's own flag must be enough to report
  // none active.
  c->colliders.items[0]->active = 0;
  c->colliders.items[1]->active = 0;
  EXPECT_EQ(AnyColliderActive(c), 0);
}

}  // namespace
