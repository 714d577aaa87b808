/*
 * Checks the D3DX math functions against results worked out by hand: matrix products, rotations,
 * projections, views, inverses, vector operations and quaternion slerp. Each test builds its own
 * inputs on the stack, so the tests share no state and can run in any order. Results that pass
 * through sines and cosines are compared with a tolerance, while many that come from small whole
 * numbers are compared exactly.
 */
#include "platform/d3dx/d3dx9math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The message gives row and column counted from 0, so "element 23" is the member that the D3DX
// names call _34.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i << j;
}

TEST(D3DXMathTest, MultiplyIsRowVectorOrderAndAllowsAliasing) {
  D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  D3DXMATRIX b(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1);
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, &a, &b);
  // Row 0: (1*2 + 4*1, 2*3 + 4*2, 3*4 + 4*3, 4).
  ExpectMatrixNear(r, D3DXMATRIX(6, 14, 24, 4, 18, 34, 52, 8, 30, 54, 80, 12, 42, 74, 108, 16));
  // The output is also the left operand here, so the function must not overwrite an element that a
  // later sum still reads.
  D3DXMatrixMultiply(&a, &a, &b);
  ExpectMatrixNear(a, r);

  // A point goes through translation after scaling: (1,1,1) * S(2) * T(5,0,0) = (7,2,2).
  D3DXMATRIX s, t;
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixTranslation(&t, 5, 0, 0);
  D3DXVECTOR3 p(1, 1, 1), q;
  D3DXMATRIX st = s * t;
  D3DXVec3TransformCoord(&q, &p, &st);
  EXPECT_EQ(q, D3DXVECTOR3(7, 2, 2));

  // Matrices pass as float arrays, row by row (as shader constants take them).
  const float* f = r;
  // r._21 is 18 and r._12 is 14, so a column by column layout would be caught here.
  EXPECT_EQ(f[4], r._21);
  EXPECT_EQ(D3DXMATRIX(f), r);

  D3DXMATRIX tr;
  D3DXMatrixTranspose(&tr, &r);
  // The product is not symmetric (_34 is 12, _43 is 108), so a plain copy would fail these checks.
  EXPECT_EQ(tr._12, r._21);
  EXPECT_EQ(tr._43, r._34);
}

TEST(D3DXMathTest, RotationsTurnTheAxesAsDirect3DDoes) {
  const float h = D3DX_PI / 2;
  // Each case is a quarter turn that carries one axis onto another: y to z about X, z to x about
  // Y, x to y about Z. A rotation of the opposite sense would end on the negative axis and fail.
  struct Case {
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
    D3DXVECTOR3 in, out;
  } cases[] = {{D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
               {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
               {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}}};
  for (const Case& c : cases) {
    D3DXMATRIX m;
    c.rotate(&m, h);
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &c.in, &m);
    // The cosine of the float closest to pi/2 is not exactly zero, so these need a tolerance.
    EXPECT_NEAR(r.x, c.out.x, 1e-6f);
    EXPECT_NEAR(r.y, c.out.y, 1e-6f);
    EXPECT_NEAR(r.z, c.out.z, 1e-6f);
  }
  // The quaternion of a quarter turn about Z gives the same matrix as RotationZ.
  D3DXQUATERNION q(0, 0, std::sin(h / 2), std::cos(h / 2));
  // A quaternion stores half the turn: for 90 degrees its z and w are the sine and cosine of 45.
  D3DXMATRIX fromQ, fromZ;
  D3DXMatrixRotationQuaternion(&fromQ, &q);
  D3DXMatrixRotationZ(&fromZ, h);
  ExpectMatrixNear(fromQ, fromZ);
}

TEST(D3DXMathTest, ProjectionsAndLookAtMatchTheirFormulas) {
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovRH(&p, D3DX_PI / 2, 2.0f, 1.0f, 101.0f);
  // cot(45 deg) = 1; x scale = 1 / aspect; zf/(zn-zf) = -1.01; zn*zf/(zn-zf) = -1.01.
  ExpectMatrixNear(p, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.01f, -1, 0, 0, -1.01f, 0));
  // Left-handed depth turns the signs of _33 and _34: 101 / (101 - 1) = 1.01, and w becomes +z.
  D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 2, 1.0f, 1.0f, 101.0f);
  ExpectMatrixNear(p, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0));
  // With zn = 0 and zf = 10 the depth scale is 1 / (0 - 10) = -0.1 and the depth offset is 0; w
  // stays 1.
  D3DXMatrixOrthoRH(&p, 640, 480, 0, 10);
  ExpectMatrixNear(
      p, D3DXMATRIX(2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, -0.1f, 0, 0, 0, 0, 1));

  D3DXVECTOR3 eye(0, 0, 5), at(0, 0, 0), up(0, 1, 0), r;
  D3DXMATRIX view;
  D3DXMatrixLookAtRH(&view, &eye, &at, &up);
  D3DXVec3TransformCoord(&r, &at, &view);
  EXPECT_NEAR(r.z, -5.0f, 1e-6f);  // right-handed: looking down -z
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXVec3TransformCoord(&r, &at, &view);
  EXPECT_NEAR(r.z, 5.0f, 1e-6f);
  D3DXVECTOR3 side(1, 0, 5);
  D3DXVec3TransformCoord(&r, &side, &view);
  EXPECT_NEAR(r.x, -1.0f, 1e-6f);  // from +5 looking back at the origin, +x is on the left
}

TEST(D3DXMathTest, InverseUndoesAndSingularGivesNull) {
  D3DXMATRIX rot, trans, m, inv, product, identity;
  D3DXMatrixRotationY(&rot, 0.7f);
  D3DXMatrixTranslation(&trans, 3, -2, 8);
  D3DXMatrixMultiply(&m, &rot, &trans);
  // The shear makes the inverse differ from what transposing the rotation would give, so a
  // shortcut for rigid moves would fail.
  m._12 += 0.25f;  // not orthogonal any more
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  D3DXMatrixMultiply(&product, &m, &inv);
  ExpectMatrixNear(product, *D3DXMatrixIdentity(&identity));

  D3DXMATRIX diag(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1);
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &diag), nullptr);
  // The determinant of a diagonal matrix is the product 2 * 4 * 8 * 1.
  EXPECT_EQ(det, 64.0f);
  EXPECT_EQ(inv._33, 0.125f);

  // The second row is twice the first, which makes the determinant zero.
  D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1);
  // This relies on identity having been filled by the D3DXMatrixIdentity call above.
  D3DXMATRIX untouched = identity;
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &singular), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(untouched, identity);
}

TEST(D3DXMathTest, VectorOperations) {
  D3DXVECTOR3 a(3, 0, 4), b(0, 1, 0), c;
  EXPECT_EQ(D3DXVec3Length(&a), 5.0f);
  EXPECT_EQ(D3DXVec3Dot(&a, &b), 0.0f);
  D3DXVec3Cross(&c, &a, &b);
  EXPECT_EQ(c, D3DXVECTOR3(-4, 0, 3));
  D3DXVec3Normalize(&c, &a);
  EXPECT_EQ(c, D3DXVECTOR3(0.6f, 0, 0.8f));
  // A zero vector has no direction; it has to come back as zero and not as NaN from a division by
  // its length.
  D3DXVECTOR3 zero(0, 0, 0);
  D3DXVec3Normalize(&c, &zero);
  EXPECT_EQ(c, zero);

  D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  D3DXVECTOR4 v(1, 0, 0, 1), r;
  // The result is row 0 plus row 3 of the matrix, with no division by w.
  D3DXVec4Transform(&r, &v, &m);
  EXPECT_EQ(r, D3DXVECTOR4(14, 16, 18, 20));
  // TransformCoord divides by w: (1,0,0,1) x m has w 20.
  D3DXVECTOR3 p(1, 0, 0), q;
  D3DXVec3TransformCoord(&q, &p, &m);
  EXPECT_FLOAT_EQ(q.x, 14.0f / 20);
  EXPECT_FLOAT_EQ(q.z, 18.0f / 20);
}

TEST(D3DXMathTest, SlerpTakesTheShortArc) {
  const float s = std::sqrt(0.5f);
  D3DXQUATERNION id(0, 0, 0, 1), quarterZ(0, 0, s, s), r;
  D3DXQuaternionSlerp(&r, &id, &quarterZ, 0.5f);
  // Half of a quarter turn: an eighth turn about z.
  EXPECT_NEAR(r.z, std::sin(D3DX_PI / 8), 1e-6f);
  EXPECT_NEAR(r.w, std::cos(D3DX_PI / 8), 1e-6f);
  D3DXQuaternionSlerp(&r, &id, &quarterZ, 0.0f);
  EXPECT_NEAR(r.w, 1.0f, 1e-6f);

  // The negated quaternion is the same rotation: the arc between them is empty.
  D3DXQUATERNION opposite(-0.0f, -0.0f, -s, -s);
  // The dot product is -1 here. With the sign turned the angle is zero, where the plain slerp
  // formula would divide by a zero sine.
  D3DXQuaternionSlerp(&r, &quarterZ, &opposite, 0.3f);
  EXPECT_NEAR(r.z, s, 1e-6f);
  EXPECT_NEAR(r.w, s, 1e-6f);
  // A negative dot product goes the short way round.
  D3DXQUATERNION minusQuarter(0, 0, -s, -s);
  D3DXQuaternionSlerp(&r, &id, &minusQuarter, 0.5f);
  // q and -q are the same rotation, so the test accepts either sign and compares z / w, where the
  // sign cancels.
  EXPECT_NEAR(std::fabs(r.z), std::sin(D3DX_PI / 8), 1e-6f);
  EXPECT_NEAR(r.z / r.w, std::tan(D3DX_PI / 8), 1e-6f);
}

}  // namespace
