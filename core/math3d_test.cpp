/*
 * Checks the maths functions against hand-worked values, against each other and against identities
 * such as a matrix times its inverse. Two helpers compare vectors and matrices within a tolerance,
 * and one sample matrix with uneven scale, rotation and translation feeds the inversion and
 * decomposition tests. Each test builds its own data, but steps inside a test often reuse a record
 * or matrix, so their order matters.
 */
#include "core/math3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

void ExpectVec(const Vec4& v, float x, float y, float z, float w, float eps = 1e-5f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
  EXPECT_NEAR(v.w, w, eps);
}

// Streams the row and column, so a failure names the element that differs.
void ExpectMat(const Mat4& a, const Mat4& b, float eps = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

// Three different scales and three different angles make a swapped axis or a wrong multiplication
// order show up in the result.
Mat4 SampleAffine() {
  Mat4 m;
  BuildScaleRotateTranslateMatrix(&m, {2.0f, 0.5f, 3.0f, 1}, {0.3f, -1.1f, 2.0f, 0},
                                  {5.0f, -7.0f, 9.0f, 1});
  return m;
}

TEST(Math3d, RotationsFollowRowVectorConventions) {
  // Positive quarter turns carry x to y, y to z and z to x. A transposed matrix would give the
  // opposite signs.
  ExpectVec(Vec4Transform({1, 0, 0, 1}, MatrixRotationZ(kPi / 2)), 0, 1, 0, 1);
  ExpectVec(Vec4Transform({0, 1, 0, 1}, MatrixRotationX(kPi / 2)), 0, 0, 1, 1);
  ExpectVec(Vec4Transform({0, 0, 1, 1}, MatrixRotationY(kPi / 2)), 1, 0, 0, 1);
  // The quaternion of a quarter turn about z gives the same matrix as RotationZ.
  float h = std::sqrt(0.5f);
  ExpectMat(MatrixRotationQuaternion({0, 0, h, h}), MatrixRotationZ(kPi / 2));
  // The axis rotation about z is RotationZ, and the vector form agrees with it.
  Mat4 axis;
  BuildAxisRotationMatrix(&axis, {0, 0, 1, 0}, std::cos(0.7f), std::sin(0.7f));
  ExpectMat(axis, MatrixRotationZ(0.7f));
  Vec4 v;
  // The w of 7 has to come through unchanged, while the matrix version below is given w = 0 so
  // that it is a pure direction.
  RotateVectorAboutAxis(&v, {0, 0, 1, 0}, {1, 2, 3, 7}, std::cos(0.7f), std::sin(0.7f));
  Vec4 w = Vec4Transform({1, 2, 3, 0}, axis);
  ExpectVec(v, w.x, w.y, w.z, 7);
  // Euler order X then Y then Z.
  Mat4 xyz;
  RotateMatrixXYZ(&xyz, MatrixIdentity(), {0.1f, 0.2f, 0.3f, 0});
  ExpectMat(xyz, MatrixMultiply(MatrixMultiply(MatrixRotationX(0.1f), MatrixRotationY(0.2f)),
                                MatrixRotationZ(0.3f)));
}

TEST(Math3d, LookBasisFallsBackForVerticalDirections) {
  // Starting from the identity gives row 3 a known value, so the check below can tell that it was
  // left alone.
  Mat4 m = MatrixIdentity();
  BuildLookBasis(&m, {0, 1, 0, 0}, {0, 1, 0, 0});
  ExpectVec({m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3]}, 1, 0, 0, 0);
  ExpectVec({m.m[1][0], m.m[1][1], m.m[1][2], m.m[1][3]}, 0, 0, -1, 0);
  ExpectVec({m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3]}, 0, 1, 0, 0);
  ExpectVec({m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]}, 0, 0, 0, 1);  // row 3 not written
  // Looking straight down with a downward up vector uses (0, 0, row2.y) = (0, 0, -1).
  BuildLookBasis(&m, {0, -2, 0, 0}, {0, -1, 0, 0});
  // The direction has length 2, so this also shows that it is normalised: row 2 is (0, -1, 0), and
  // (0, 0, -1) x (0, -1, 0) gives (-1, 0, 0).
  ExpectVec({m.m[0][0], m.m[0][1], m.m[0][2], 0}, -1, 0, 0, 0);
  ExpectVec({m.m[1][0], m.m[1][1], m.m[1][2], 0}, 0, 0, -1, 0);
}

TEST(Math3d, InitViewTransformLooksDownMinusZ) {
  ViewTransform view;
  // Fills the record with a nonzero pattern so that fields the initialiser failed to clear would
  // be noticed.
  std::memset(&view, 0x5A, sizeof(view));
  InitViewTransform(&view, {0, 0, 10, 1}, {0, 0, 0, 1}, 1.0f, 100.0f, 4.0f / 3.0f);
  EXPECT_EQ(view.roll, 0.0f);
  EXPECT_FLOAT_EQ(view.fov, 0.4363323f);
  EXPECT_EQ(view.fogNear, 200.0f);
  EXPECT_EQ(view.fogFar, 1000.0f);
  const std::uint8_t bytes[5] = {128, 255, 255, 255, 255};
  EXPECT_EQ(std::memcmp(view.fogBytes, bytes, 5), 0);
  EXPECT_EQ(view.sceneFields[0], 0.0f);  // the whole record is cleared first
  EXPECT_EQ(view.orthographic, 0);

  ExpectVec(Vec4Transform({0, 0, 10, 1}, view.view), 0, 0, 0, 1);
  // The target is 10 units in front of the eye, and in front means negative z.
  ExpectVec(Vec4Transform({0, 0, 0, 1}, view.view), 0, 0, -10, 1);
  ExpectVec(Vec4Transform({1, 2, 10, 1}, view.view), 1, 2, 0, 1);
  ExpectMat(view.projection, MatrixPerspectiveFovRH(0.4363323f, 4.0f / 3.0f, 1.0f, 100.0f));
  ExpectMat(view.viewProjection, MatrixMultiply(view.view, view.projection));
  // A point on the far plane straight ahead has depth 1, on the near plane depth 0.
  Vec4 farPt = Vec4Transform({0, 0, -90, 1}, view.viewProjection);
  EXPECT_NEAR(farPt.z / farPt.w, 1.0f, 1e-5f);

  SetViewEyeTarget(&view, {0, 0, 10, 1}, {0, 0, 0, 1}, kPi / 2);  // roll turns the picture
  // This point sits one unit to the right of the eye, at view position (1, 0, 0), and a quarter
  // roll carries it to (0, -1, 0).
  ExpectVec(Vec4Transform({1, 0, 10, 1}, view.view), 0, -1, 0, 1);

  SetViewOrthographic(&view, true, 200.0f, 100.0f);
  // The near and far planes of 1 and 100 are still those given at initialisation; the switch
  // changes only the kind of projection and its size.
  ExpectMat(view.projection, MatrixOrthoRH(200.0f, 100.0f, 1.0f, 100.0f));
  ExpectMat(view.viewProjection, MatrixMultiply(view.view, view.projection));

  SetViewFog(&view, 5.0f, 6.0f, 1, 2, 3, 4);
  const std::uint8_t fog[5] = {1, 255, 2, 3, 4};
  EXPECT_EQ(std::memcmp(view.fogBytes, fog, 5), 0);

  Mat4 inv;
  GetInverseViewRotation(&view, &inv);
  Mat4 rotationOnly = view.view;
  // The function returns only the inverse rotation, so the translation must be cleared before the
  // product can be the identity.
  rotationOnly.m[3][0] = rotationOnly.m[3][1] = rotationOnly.m[3][2] = 0.0f;
  ExpectMat(MatrixMultiply(rotationOnly, inv), MatrixIdentity());
}

TEST(Math3d, ScreenProjectionMapsNearAndFarToMinusOneAndOne) {
  Mat4 sp;
  // The same focal length that the view record derives from its default fov, which the last
  // comparison in this test depends on.
  const float f = 480.0f / (2.0f * std::tan(0.4363323f / 2.0f));
  BuildScreenProjection(&sp, 640.0f, 480.0f, f, 10.0f, 1000.0f, 1.0f);
  Vec4 nearPt = Vec4Transform({0, 0, -10, 1}, sp);
  Vec4 farPt = Vec4Transform({0, 0, -1000, 1}, sp);
  EXPECT_NEAR(nearPt.z / nearPt.w, -1.0f, 1e-4f);
  EXPECT_NEAR(farPt.z / farPt.w, 1.0f, 1e-4f);
  // A point at the right edge of the 640-wide screen at depth 100, and y flipped by the turn.
  Vec4 edge = Vec4Transform({320.0f * 100.0f / f, 50.0f, -100, 1}, sp);
  // With x = 320 * 100 / f at depth 100, 2 f x / (640 * 100) comes to exactly 1.
  EXPECT_NEAR(edge.x / edge.w, 1.0f, 1e-4f);
  EXPECT_LT(edge.y / edge.w, 0.0f);
  // The view record builds it with the perspective projection.
  ViewTransform view;
  // An aspect of 1 still has to match the 640 x 480 matrix, which shows that aspect does not enter
  // the screen projection.
  InitViewTransform(&view, {0, 0, 10, 1}, {0, 0, 0, 1}, 10.0f, 1000.0f, 1.0f);
  ExpectMat(view.screenProjection, sp);
}

TEST(Math3d, Inversions) {
  Mat4 t = MatrixIdentity();
  t.m[3][0] = 3;
  t.m[3][1] = -4;
  t.m[3][2] = 5;
  Mat4 out;
  InvertRigidMatrix(&out, t);
  // With no rotation, the inverse is just the negated translation.
  ExpectVec({out.m[3][0], out.m[3][1], out.m[3][2], out.m[3][3]}, -3, 4, -5, 1);

  Mat4 rigid = MatrixRotationY(0.8f);
  rigid.m[3][0] = 1;
  rigid.m[3][2] = 2;
  InvertRigidBasis(&out, rigid);
  // Translation along x and z lies in the plane being turned, so it must be rotated as well as
  // negated for this to hold.
  ExpectMat(MatrixMultiply(rigid, out), MatrixIdentity());

  Mat4 m = SampleAffine();
  ASSERT_TRUE(InvertAffineMatrix(&out, m));
  // The tolerance is looser because dividing by scales and multiplying back adds rounding error.
  ExpectMat(MatrixMultiply(m, out), MatrixIdentity(), 1e-4f);
  ASSERT_TRUE(InvertMatrixGaussJordan(&out, m));
  ExpectMat(MatrixMultiply(m, out), MatrixIdentity(), 1e-4f);

  // Column 0 is zero in rows 0..2: only row 3 can be the pivot.
  Mat4 perm{};
  perm.m[0][1] = perm.m[1][2] = perm.m[2][3] = perm.m[3][0] = 1.0f;
  ASSERT_TRUE(InvertMatrixGaussJordan(&out, perm));
  ExpectMat(MatrixMultiply(perm, out), MatrixIdentity());

  // A zero y scale makes the determinant 0, and in the elimination it leaves column 1 without a
  // pivot in rows 1 to 3.
  Mat4 singular = MatrixScaling(1, 0, 1);
  Mat4 untouched = MatrixScaling(7, 7, 7);
  out = untouched;
  EXPECT_FALSE(InvertAffineMatrix(&out, singular));
  EXPECT_FALSE(InvertMatrixGaussJordan(&out, singular));
  ExpectMat(out, untouched);
}

TEST(Math3d, RotationVectors) {
  Vec4 v;
  MatrixToRotationVector(&v, MatrixIdentity());
  ExpectVec(v, 0, 0, 0, 0);
  // A half-turn gives its axis times pi (the sign of the axis is free for a half-turn).
  MatrixToRotationVector(&v, MatrixRotationX(kPi));
  // The sine of the float pi is only a rounding residue, so either sign of the axis is acceptable.
  EXPECT_NEAR(std::fabs(v.x), kPi, 1e-4f);
  EXPECT_NEAR(v.y, 0, 1e-5f);
  EXPECT_NEAR(v.z, 0, 1e-5f);
  // An exactly symmetric half-turn about (1, 1, 0) / sqrt 2.
  Mat4 half{};
  // This matrix is exactly symmetric, so the skew part is zero and the axis has to come from the
  // diagonal.
  half.m[0][1] = half.m[1][0] = 1.0f;
  half.m[2][2] = -1.0f;
  half.m[3][3] = 1.0f;
  MatrixToRotationVector(&v, half);
  float c = kPi * std::sqrt(0.5f);
  EXPECT_NEAR(std::fabs(v.x), c, 1e-4f);
  // Compared with v.x rather than a constant: the overall sign is free, but both components must
  // share it.
  EXPECT_NEAR(v.y, v.x, 1e-5f);
  EXPECT_NEAR(v.z, 0, 1e-5f);
  // Small turns use 2 / a: about z by 0.2 gives 2 sin 0.2 x 2 / (2 + 2 cos 0.2).
  MatrixToRotationVector(&v, MatrixRotationZ(0.2f));
  EXPECT_NEAR(v.z, 2 * std::sin(0.2f) * 2 / (2 + 2 * std::cos(0.2f)), 1e-5f);
}

TEST(Math3d, DecompositionAndWorldMatrices) {
  Mat4 m = SampleAffine();
  Vec4 scale;
  Mat4 rot;
  SplitMatrixScale(&scale, &rot, m);
  ExpectVec(scale, 2.0f, 0.5f, 3.0f, 1);
  Mat4 rebuilt;
  // Scaling on the left restores the row lengths and leaves row 3 alone. The column factors of 1
  // change nothing, so this also exercises ScaleMatrixColumns.
  ScaleMatrixColumns(&rebuilt, {1, 1, 1, 1}, MatrixMultiply(MatrixScaling(2.0f, 0.5f, 3.0f), rot));
  ExpectMat(rebuilt, m, 1e-4f);
  // A point is scaled, then rotated X-Y-Z, then moved.
  Vec4 p = Vec4Transform({1, 1, 1, 1}, m);
  Mat4 r = MatrixMultiply(MatrixMultiply(MatrixRotationX(0.3f), MatrixRotationY(-1.1f)),
                          MatrixRotationZ(2.0f));
  // Applies the scale by hand to (1, 1, 1) and then rotates, so the position can simply be added
  // in the comparison.
  Vec4 q = Vec4Transform({2.0f, 0.5f, 3.0f, 1}, r);
  ExpectVec(p, q.x + 5.0f, q.y - 7.0f, q.z + 9.0f, 1, 1e-4f);

  Mat4 normalized;
  NormalizeMatrixRows(&normalized, m);
  // Both methods divide the rows by their lengths and keep the translation, so they must agree
  // when no row is zero.
  ExpectMat(normalized, rot, 1e-5f);

  // The orientation matrix turns about d and keeps d fixed.
  Mat4 o;
  // Normalised here so that the expected result is d itself.
  Vec4 d = Vec3Normalize({1, 2, 3, 0});
  BuildOrientationMatrix(&o, d, 0.9f);
  ExpectVec(Vec4Transform(d, o), d.x, d.y, d.z, 0);

  Mat4 cols;
  BuildMatrixFromColumns(&cols, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  EXPECT_EQ(cols.m[1][0], 2.0f);
  // The fourth vector fills column 3, so its first component is at row 0, column 3.
  EXPECT_EQ(cols.m[0][3], 13.0f);

  Mat4 rotated;
  // Has to run before the in-place call, which overwrites the m that both versions start from.
  RotateMatrixBasis(&rotated, MatrixRotationZ(kPi / 2), m);
  RotateMatrixBasisDirect(&m, MatrixRotationZ(kPi / 2), m);  // in place
  ExpectMat(rotated, m);
}

TEST(Math3d, PlanesAndSplines) {
  Vec4 plane;
  PlaneFromPointNormal(&plane, {0, 5, 0, 1}, {0, 1, 0, 0});
  ExpectVec(plane, 0, 1, 0, -5);
  // Projection of points along a light onto the plane y = 5.
  Mat4 shadow;
  Vec4 light{1, -2, 0.5f, 0};
  BuildPlanarProjection(&shadow, light, plane);
  Vec4 s = Vec4Transform({3, 9, -1, 1}, shadow);
  // The projected point is (-10, -10, 0, -2), so y reaches the plane's height of 5 only after
  // dividing by w.
  EXPECT_NEAR(s.y / s.w, 5.0f, 1e-4f);

  Vec4 p0{0, 0, 0, 0}, p1{1, 1, 0, 0}, p2{2, 3, 0, 0}, p3{3, 3, 1, 0};
  Vec4 out;
  EvalCatmullRom(&out, p0, p1, p2, p3, 0.0f);
  ExpectVec(out, 1, 1, 0, 0);
  EvalCatmullRom(&out, p0, p1, p2, p3, 1.0f);
  ExpectVec(out, 2, 3, 0, 0);
  EvalHermite(&out, p0, {1, 0, 0, 0}, p3, {0, 1, 0, 0}, 0.0f);
  ExpectVec(out, 0, 0, 0, 0);
  EvalHermite(&out, p0, {1, 0, 0, 0}, p3, {0, 1, 0, 0}, 1.0f);
  ExpectVec(out, 3, 3, 1, 0);
  EvalHermite(&out, p0, {1, 0, 0, 0}, p3, {0, 1, 0, 0}, 0.5f);
  // Half of p3 plus 0.125 of the first tangent minus 0.125 of the second; p0 is zero and adds
  // nothing.
  ExpectVec(out, 0.5f * 3 + 0.125f * 1 - 0.125f * 0, 1.5f - 0.125f, 0.5f, 0);
}

TEST(Math3d, LightSlots) {
  LightSet set{};
  // A distinctive w lets the next check show that setting a direction leaves it alone.
  set.slots[2].w = 0.25f;
  SetLightVectorDirection(&set, 2, {0, 0, 4, 9});
  // Length 4 becomes 1, the sign is reversed, and the 9 passed as w is ignored.
  ExpectVec(set.slots[2], 0, 0, -1, 0.25f);
  Vec4 d;
  GetLightVectorDirection(&set, 2, &d);
  ExpectVec(d, 0, 0, 1, 0);
  SetLightVector(&set, 6, {1, 2, 3, 4});
  GetLightVector(&set, 6, &d);
  ExpectVec(d, 1, 2, 3, 4);
  SetLightPosition(&set, {7, 8, 9, 0});
  GetLightPosition(&set, &d);
  // The position was passed with w = 0 and comes back with 1, because the setter fixes it.
  ExpectVec(d, 7, 8, 9, 1);
  // A copy of the full set lets the comparison catch a stray write to any slot.
  LightSet before = set;
  SetLightVector(&set, 7, {5, 5, 5, 5});  // no slot 7
  EXPECT_EQ(std::memcmp(&before, &set, sizeof(set)), 0);
}

}  // namespace
