/*
 * Supplies row-vector matrix and vector maths, keeps the matrices of a view record up to date, and
 * reads and writes light slots. Basic operations copy their arguments into D3DX types, call the
 * library and copy the result back; the basis, inversion and decomposition code builds on those or
 * works on the floats directly. The view setters store their inputs in the ViewTransform first and
 * then run the view builder, the projection builder or both, since the builders read the record.
 * Both builders finish by refreshing viewProjection, so code that writes a view field by hand must
 * trigger the matching rebuild itself.
 */
#include "core/math3d.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "platform/d3dx/d3dx9math.h"

namespace {

// Treats x, y, z, w as four consecutive floats, which the 16-byte size check on Vec4 supports. The
// index is not checked and must be 0 to 3.
float Comp(const Vec4& v, int i) { return (&v.x)[i]; }
float& Comp(Vec4& v, int i) { return (&v.x)[i]; }

Vec4 Row(const Mat4& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]}; }
void SetRow(Mat4& m, int i, const Vec4& v) {
  m.m[i][0] = v.x;
  m.m[i][1] = v.y;
  m.m[i][2] = v.z;
  m.m[i][3] = v.w;
}

// weights (row vector of 4) x [r0; r1; r2; r3]
Vec4 Combine(const float w[4], const Vec4& r0, const Vec4& r1, const Vec4& r2, const Vec4& r3) {
  Vec4 out;
  for (int j = 0; j < 4; ++j)
    Comp(out, j) =
        w[0] * Comp(r0, j) + w[1] * Comp(r1, j) + w[2] * Comp(r2, j) + w[3] * Comp(r3, j);
  return out;
}

// Has to run after either factor changes, or viewProjection would still hold the product of the
// old pair.
void RebuildViewProjection(ViewTransform* view) {
  view->viewProjection = MatrixMultiply(view->view, view->projection);
}

}  // namespace

// The D3DX subset is the platform's own: the records share their layout.
namespace {
// Copies all 64 bytes; the size assertion below stops the build if the two records ever differ in
// size.
D3DXMATRIX ToDx(const Mat4& m) {
  D3DXMATRIX d;
  std::memcpy(d.m, m.m, sizeof(m.m));
  return d;
}
Mat4 FromDx(const D3DXMATRIX& d) {
  Mat4 m;
  std::memcpy(m.m, d.m, sizeof(m.m));
  return m;
}
// Drops w on the way in, and FromDx3 returns w as 0, so a caller that needs the original w must
// put it back.
D3DXVECTOR3 ToDx3(const Vec4& v) { return D3DXVECTOR3(v.x, v.y, v.z); }
Vec4 FromDx3(const D3DXVECTOR3& v) { return {v.x, v.y, v.z, 0.0f}; }
}  // namespace
static_assert(sizeof(D3DXMATRIX) == sizeof(Mat4));

Mat4 MatrixIdentity() {
  D3DXMATRIX d;
  // D3DX functions of this kind return their output pointer, so dereferencing the call reads the
  // freshly filled d.
  return FromDx(*D3DXMatrixIdentity(&d));
}

Mat4 MatrixMultiply(const Mat4& a, const Mat4& b) {
  // Both operands are copied before the call, so a result can be assigned back to one of its own
  // inputs.
  D3DXMATRIX d, da = ToDx(a), db = ToDx(b);
  return FromDx(*D3DXMatrixMultiply(&d, &da, &db));
}

Mat4 MatrixTranspose(const Mat4& m) {
  D3DXMATRIX d, dm = ToDx(m);
  return FromDx(*D3DXMatrixTranspose(&d, &dm));
}

Mat4 MatrixScaling(float sx, float sy, float sz) {
  D3DXMATRIX d;
  return FromDx(*D3DXMatrixScaling(&d, sx, sy, sz));
}

Mat4 MatrixRotationX(float angle) {
  D3DXMATRIX d;
  return FromDx(*D3DXMatrixRotationX(&d, angle));
}

Mat4 MatrixRotationY(float angle) {
  D3DXMATRIX d;
  return FromDx(*D3DXMatrixRotationY(&d, angle));
}

Mat4 MatrixRotationZ(float angle) {
  D3DXMATRIX d;
  return FromDx(*D3DXMatrixRotationZ(&d, angle));
}

Mat4 MatrixRotationQuaternion(const Vec4& q) {
  D3DXMATRIX d;
  D3DXQUATERNION dq(q.x, q.y, q.z, q.w);
  return FromDx(*D3DXMatrixRotationQuaternion(&d, &dq));
}

Mat4 MatrixPerspectiveFovRH(float fovy, float aspect, float zn, float zf) {
  D3DXMATRIX d;
  return FromDx(*D3DXMatrixPerspectiveFovRH(&d, fovy, aspect, zn, zf));
}

Mat4 MatrixOrthoRH(float w, float h, float zn, float zf) {
  D3DXMATRIX d;
  return FromDx(*D3DXMatrixOrthoRH(&d, w, h, zn, zf));
}

Vec4 Vec3Normalize(const Vec4& v) {
  D3DXVECTOR3 out, in = ToDx3(v);
  return FromDx3(*D3DXVec3Normalize(&out, &in));
}

Vec4 Vec3Cross(const Vec4& a, const Vec4& b) {
  D3DXVECTOR3 out, da = ToDx3(a), db = ToDx3(b);
  return FromDx3(*D3DXVec3Cross(&out, &da, &db));
}

float Vec3Dot(const Vec4& a, const Vec4& b) {
  D3DXVECTOR3 da = ToDx3(a), db = ToDx3(b);
  return D3DXVec3Dot(&da, &db);
}

float HorizontalDistance(const Vec4& a, const Vec4& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Subtracts the part of the direction that runs along the unit normal. For direction (1, -1, 0)
// and normal (0, 2, 0), n is (0, 1, 0) and along is -1, which leaves (1, 0, 0). If nothing is
// left, as when a direction runs straight along the normal, the result is the zero vector.
void SlideDirection(Vec4* out, const Vec4& direction, const Vec4& normal) {
  const Vec4 n = Vec3Normalize(normal);
  const float along = Vec3Dot(direction, n);
  *out = Vec3Normalize(
      {direction.x - along * n.x, direction.y - along * n.y, direction.z - along * n.z, 0.0f});
}

Vec4 Vec4Transform(const Vec4& v, const Mat4& m) {
  D3DXVECTOR4 out, in(v.x, v.y, v.z, v.w);
  D3DXMATRIX dm = ToDx(m);
  D3DXVec4Transform(&out, &in, &dm);
  return {out.x, out.y, out.z, out.w};
}

Vec4 GetDefaultUpVector() { return {0.0f, 1.0f, 0.0f, 0.0f}; }

// ---- view transforms

void InitViewTransform(ViewTransform* view, const Vec4& eye, const Vec4& target, float nearPlane,
                       float farPlane, float aspect) {
  // Clearing comes first because BuildProjectionMatrix reads the orthographic flag, and leftover
  // memory there could select the wrong projection.
  std::memset(view, 0, sizeof(*view));
  SetViewTransform(view, eye, target, GetDefaultUpVector(), 0.0f, kDefaultFov, nearPlane, farPlane,
                   aspect);
  view->fogNear = 200.0f;
  view->fogFar = 1000.0f;
  const std::uint8_t bytes[5] = {128, 255, 255, 255, 255};
  std::memcpy(view->fogBytes, bytes, 5);
}

void SetViewTransform(ViewTransform* view, const Vec4& eye, const Vec4& target, const Vec4& up,
                      float roll, float fov, float nearPlane, float farPlane, float aspect) {
  view->eye = eye;
  view->target = target;
  view->roll = roll;
  view->fov = fov;
  view->nearPlane = nearPlane;
  view->farPlane = farPlane;
  view->aspect = aspect;
  // The first product made here still uses the previous projection; the projection builder then
  // recomputes it, so viewProjection is right once both have run.
  BuildViewMatrix(view, up);
  BuildProjectionMatrix(view);
}

void SetViewLookAt(ViewTransform* view, const Vec4& eye, const Vec4& target, float roll, float fov,
                   float nearPlane, float farPlane, float aspect) {
  SetViewTransform(view, eye, target, GetDefaultUpVector(), roll, fov, nearPlane, farPlane, aspect);
}

// Moves the camera without touching the lens: projection and screenProjection stay as they are,
// and viewProjection is refreshed.
void SetViewEyeTargetRoll(ViewTransform* view, const Vec4& eye, const Vec4& target, const Vec4& up,
                          float roll) {
  view->eye = eye;
  view->target = target;
  view->roll = roll;
  BuildViewMatrix(view, up);
}

void SetViewEyeTarget(ViewTransform* view, const Vec4& eye, const Vec4& target, float roll) {
  SetViewEyeTargetRoll(view, eye, target, GetDefaultUpVector(), roll);
}

// The up vector is not stored in the record, so this rebuild uses the default one even if the view
// was last set with another.
void RebuildViewMatrix(ViewTransform* view) { BuildViewMatrix(view, GetDefaultUpVector()); }

// In orthographic mode the new angle is stored but has no effect until the mode is switched off,
// because that branch does not read fov.
void SetViewFov(ViewTransform* view, float fov) {
  view->fov = fov;
  BuildProjectionMatrix(view);
}

void SetViewNearFar(ViewTransform* view, float nearPlane, float farPlane) {
  view->nearPlane = nearPlane;
  view->farPlane = farPlane;
  BuildProjectionMatrix(view);
}

// Switching off ignores width and height and keeps the stored ones, then rebuilds the perspective
// matrices from the fov and aspect still in the record.
void SetViewOrthographic(ViewTransform* view, bool on, float width, float height) {
  view->orthographic = on ? 1 : 0;
  if (on) {
    view->orthoWidth = width;
    view->orthoHeight = height;
  }
  BuildProjectionMatrix(view);
}

// Byte 1 is fixed at 255, so the four byte arguments fill positions 0, 2, 3 and 4.
void SetViewFog(ViewTransform* view, float fogNear, float fogFar, std::uint8_t b0, std::uint8_t b2,
                std::uint8_t b3, std::uint8_t b4) {
  view->fogNear = fogNear;
  view->fogFar = fogFar;
  view->fogBytes[0] = b0;
  view->fogBytes[1] = 255;
  view->fogBytes[2] = b2;
  view->fogBytes[3] = b3;
  view->fogBytes[4] = b4;
}

void BuildViewMatrix(ViewTransform* view, const Vec4& up) {
  // Points from the target back to the eye, because this becomes the view's +Z row and the camera
  // looks down -Z. Eye and target must differ: a zero direction gives zero basis rows, and the
  // view would map all points to the origin.
  Vec4 d = Vec3Normalize({view->eye.x - view->target.x, view->eye.y - view->target.y,
                          view->eye.z - view->target.z, 0.0f});
  Mat4 basis = MatrixIdentity();
  BuildLookBasis(&basis, d, up);
  // With the eye as row 3 the basis maps view space to world space, so its inverse is the view
  // matrix. The inversion does not read column 3, so eye.w has no influence.
  SetRow(basis, 3, view->eye);
  Mat4 inverse;
  InvertRigidBasis(&inverse, basis);
  // Roll comes after the inverse, so it turns the picture about the view's own Z axis. With a roll
  // of 90 degrees, a point at view position (1, 0, 0) moves to (0, -1, 0).
  view->view = MatrixMultiply(inverse, MatrixRotationZ(-view->roll));
  RebuildViewProjection(view);
}

// Recomputes projection from the lens fields. The orthographic branch leaves screenProjection at
// its last perspective value.
void BuildProjectionMatrix(ViewTransform* view) {
  if (view->orthographic) {
    view->projection =
        MatrixOrthoRH(view->orthoWidth, view->orthoHeight, view->nearPlane, view->farPlane);
  } else {
    view->projection =
        MatrixPerspectiveFovRH(view->fov, view->aspect, view->nearPlane, view->farPlane);
    // The third length is the distance, in pixels, at which a 480-high screen fills the vertical
    // angle: about 1083 for the default 25 degrees. The screen size is fixed at 640 x 480 here, so
    // the aspect field plays no part.
    BuildScreenProjection(&view->screenProjection, 640.0f, 480.0f,
                          480.0f / (2.0f * std::tan(view->fov / 2.0f)), view->nearPlane,
                          view->farPlane, 1.0f);
  }
  RebuildViewProjection(view);
}

void BuildScreenProjection(Mat4* out, float w, float h, float f, float nearPlane, float farPlane,
                           float k) {
  // The near plane as a fraction of the far one. It must not reach 1, because the terms below
  // divide by v - 1.
  float v = nearPlane / farPlane;
  Mat4 d = MatrixIdentity();
  // Scales depth so the far plane lands at 1. After the divide by w, x becomes 2 f x / (w z),
  // which is 1 at the right edge of a screen w pixels wide; k stretches y alone.
  d.m[0][0] = 2.0f * f / (w * farPlane);
  d.m[1][1] = 2.0f * f * k / (h * farPlane);
  d.m[2][2] = 1.0f / farPlane;
  Mat4 p = MatrixIdentity();
  // Maps scaled depth v to -1 and 1 to 1, unlike the 0 to 1 range of the D3DX projection. For
  // planes 10 and 1000, v is 0.01: the near plane gives 0.010202 - 0.020202 = -0.01, and dividing
  // by w = 0.01 gives -1. The half turn about X in the final product makes depths in front of the
  // camera positive and flips y.
  p.m[2][2] = -(v + 1.0f) / (v - 1.0f);
  p.m[2][3] = 1.0f;
  p.m[3][2] = 2.0f * v / (v - 1.0f);
  p.m[3][3] = 0.0f;
  *out = MatrixMultiply(MatrixRotationX(kPi), MatrixMultiply(d, p));
}

void GetInverseViewRotation(const ViewTransform* view, Mat4* out) {
  *out = MatrixIdentity();
  // Transposing inverts the 3x3 because the view's rotation part is orthonormal. Translation is
  // left out. The output is reset before this read, so it must not be the view matrix itself.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out->m[i][j] = view->view.m[j][i];
}

// ---- bases and world matrices

void BuildLookBasis(Mat4* out, const Vec4& d, const Vec4& up) {
  Vec4 r2 = Vec3Normalize(d);
  r2.w = d.w;
  Vec4 u = up;
  if (std::fabs(r2.x) < 1e-6f && std::fabs(r2.z) < 1e-6f)
    u = up.y > 0.0f ? Vec4{0, 0, -r2.y, 0} : Vec4{0, 0, r2.y, 0};
  Vec4 r0 = Vec3Normalize(Vec3Cross(u, r2));
  // Needs no normalising, since r2 and r0 are already perpendicular unit vectors.
  Vec4 r1 = Vec3Cross(r2, r0);
  r0.w = r1.w = r2.w = 0.0f;
  SetRow(*out, 0, r0);
  SetRow(*out, 1, r1);
  SetRow(*out, 2, r2);
}

// Has no fallback for an up vector parallel to d, which would leave rows 0 and 1 zero. Column 3 is
// taken from the inputs: up.w for row 0, d.w for rows 1 and 2, position.w for row 3. An ordinary
// world matrix therefore needs w = 0 in d and up and w = 1 in position.
void BuildBasisMatrix(Mat4* out, const Vec4& d, const Vec4& up, const Vec4& position) {
  Vec4 r2 = Vec3Normalize(d);
  r2.w = d.w;
  Vec4 r0 = Vec3Normalize(Vec3Cross(up, d));
  r0.w = up.w;
  Vec4 r1 = Vec3Cross(r2, r0);
  r1.w = r2.w;
  SetRow(*out, 0, r0);
  SetRow(*out, 1, r1);
  SetRow(*out, 2, r2);
  SetRow(*out, 3, position);
}

// Builds a turn about d: the transposed basis carries d onto Z, the middle matrix turns about Z,
// and the basis carries the result back.
void BuildOrientationMatrix(Mat4* out, const Vec4& d, float angle) {
  Mat4 b = MatrixIdentity();
  BuildLookBasis(&b, d, GetDefaultUpVector());
  SetRow(b, 3, {0, 0, 0, 1});
  *out = MatrixMultiply(MatrixMultiply(MatrixTranspose(b), MatrixRotationZ(angle)), b);
}

// Each row is normalised on its own, so the rows are perpendicular only if the inputs are. Row 3
// and column 3 stay as in the identity.
void BuildNegatedBasis(Mat4* out, const Vec4& a, const Vec4& b, const Vec4& c) {
  *out = MatrixIdentity();
  const Vec4* src[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    Vec4 n = Vec3Normalize({-src[i]->x, -src[i]->y, -src[i]->z, 0});
    out->m[i][0] = n.x;
    out->m[i][1] = n.y;
    out->m[i][2] = n.z;
  }
}

void BuildMatrixFromColumns(Mat4* out, const Vec4& c0, const Vec4& c1, const Vec4& c2,
                            const Vec4& c3) {
  const Vec4* cols[4] = {&c0, &c1, &c2, &c3};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) out->m[i][j] = Comp(*cols[j], i);
}

// These are full products, so the translation row of m is rotated about the origin too;
// RotateMatrixBasis leaves it in place.
void RotateMatrixXYZ(Mat4* out, const Mat4& m, const Vec4& angles) {
  Mat4 r = MatrixMultiply(m, MatrixRotationX(angles.x));
  r = MatrixMultiply(r, MatrixRotationY(angles.y));
  *out = MatrixMultiply(r, MatrixRotationZ(angles.z));
}

void BuildScaleRotateTranslateMatrix(Mat4* out, const Vec4& scale, const Vec4& angles,
                                     const Vec4& position) {
  Mat4 r = MatrixMultiply(MatrixMultiply(MatrixRotationX(angles.x), MatrixRotationY(angles.y)),
                          MatrixRotationZ(angles.z));
  // Translation goes in before the scale is multiplied on the left. That scale affects rows 0 to 2
  // only, so the position is not scaled: without rotation, x = 1 with scale 2 and position 5 ends
  // at 7.
  SetRow(r, 3, {position.x, position.y, position.z, 1.0f});
  *out = MatrixMultiply(MatrixScaling(scale.x, scale.y, scale.z), r);
}

void BuildScaleQuaternionTranslateMatrix(Mat4* out, const Vec4& scale, const Vec4& quaternion,
                                         const Vec4& position) {
  // The quaternion must have unit length for this to be a pure rotation.
  Mat4 r = MatrixRotationQuaternion(quaternion);
  SetRow(r, 3, {position.x, position.y, position.z, 1.0f});
  *out = MatrixMultiply(MatrixScaling(scale.x, scale.y, scale.z), r);
}

// ---- inversion and decomposition

void InvertRigidBasis(Mat4* out, const Mat4& m) {
  // Works for orthonormal rows only, where the transpose is the inverse; any scale would not be
  // undone. Building in a local lets out be the same matrix as m.
  Mat4 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
  // The new translation is the old one negated and passed through the inverse rotation, so the
  // original position maps to the origin.
  for (int j = 0; j < 3; ++j)
    r.m[3][j] = -(m.m[3][0] * r.m[0][j] + m.m[3][1] * r.m[1][j] + m.m[3][2] * r.m[2][j]);
  r.m[3][3] = 1.0f;
  *out = r;
}

void InvertRigidMatrix(Mat4* out, const Mat4& m) { InvertRigidBasis(out, m); }

// Inverts the 3x3 part by cofactors, so scale and shear are handled as well. Column 3 is not read
// and is taken to be (0, 0, 0, 1); a matrix with a projective part needs InvertMatrixGaussJordan.
bool InvertAffineMatrix(Mat4* out, const Mat4& m) {
  const auto& a = m.m;
  float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  // Only an exact zero counts as singular. A tiny determinant passes and yields very large
  // entries.
  if (det == 0.0f) return false;
  Mat4 r{};
  // The cofactors of row 0 go into column 0, because the inverse uses the transposed cofactor
  // matrix.
  r.m[0][0] = c00 / det;
  r.m[1][0] = c01 / det;
  r.m[2][0] = c02 / det;
  r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  for (int j = 0; j < 3; ++j)
    r.m[3][j] = -(a[3][0] * r.m[0][j] + a[3][1] * r.m[1][j] + a[3][2] * r.m[2][j]);
  r.m[3][3] = 1.0f;
  *out = r;
  return true;
}

// Applies the same row operations to a copy of m and to an identity matrix; once the copy has
// become the identity, b holds the inverse. All four columns take part.
bool InvertMatrixGaussJordan(Mat4* out, const Mat4& m) {
  Mat4 a = m;
  Mat4 b = MatrixIdentity();
  for (int d = 0; d < 4; ++d) {
    // Pivot search over rows d..2, first on ties; row 3 only when that leaves a zero pivot.
    int pivot = d;
    for (int i = d + 1; i < 3; ++i)
      if (std::fabs(a.m[i][d]) > std::fabs(a.m[pivot][d])) pivot = i;
    // A matrix whose column 0 is zero in rows 0 to 2 but 1 in row 3 still inverts, because row 3
    // is swapped up here.
    if (a.m[pivot][d] == 0.0f && d < 3 && a.m[3][d] != 0.0f) pivot = 3;
    if (a.m[pivot][d] == 0.0f) return false;
    if (pivot != d)
      for (int j = 0; j < 4; ++j) {
        std::swap(a.m[d][j], a.m[pivot][j]);
        std::swap(b.m[d][j], b.m[pivot][j]);
      }
    // Saved before the loop, which overwrites the pivot itself with 1; f below is saved for the
    // same reason.
    float p = a.m[d][d];
    for (int j = 0; j < 4; ++j) {
      a.m[d][j] /= p;
      b.m[d][j] /= p;
    }
    // Clears the column above the pivot as well as below it, so no back substitution is needed.
    for (int i = 0; i < 4; ++i) {
      if (i == d) continue;
      float f = a.m[i][d];
      for (int j = 0; j < 4; ++j) {
        a.m[i][j] -= f * a.m[d][j];
        b.m[i][j] -= f * b.m[d][j];
      }
    }
  }
  *out = b;
  return true;
}

void ExtractTransposedRotation(Mat4* out, const Mat4& m) {
  Mat4 r = MatrixIdentity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
  *out = r;
}

// Removes scale from the three axes but keeps translation and column 3. A zero row stays zero,
// whereas SplitMatrixScale divides by the row length.
void NormalizeMatrixRows(Mat4* out, const Mat4& m) {
  Mat4 r = m;
  for (int i = 0; i < 3; ++i) {
    Vec4 n = Vec3Normalize(Row(m, i));
    r.m[i][0] = n.x;
    r.m[i][1] = n.y;
    r.m[i][2] = n.z;
  }
  *out = r;
}

void SplitMatrixScale(Vec4* scale, Mat4* rotation, const Mat4& m) {
  Vec4 s{1, 1, 1, 1};
  Mat4 r = m;
  for (int i = 0; i < 3; ++i) {
    // Scale was applied on the left, so each row's length is that axis's factor. Lengths are not
    // negative, so a mirrored axis keeps its sign in the rotation. Rows must be nonzero because
    // they are divided by this length.
    float len = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
    Comp(s, i) = len;
    for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[i][j] / len;
  }
  *scale = s;
  *rotation = r;
}

// Turns the axes where they stand: row 3 and column 3 are copied from m. The local result lets out
// be either input.
void RotateMatrixBasis(Mat4* out, const Mat4& r, const Mat4& m) {
  Mat4 t = m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      t.m[i][j] = m.m[i][0] * r.m[0][j] + m.m[i][1] * r.m[1][j] + m.m[i][2] * r.m[2][j];
  *out = t;
}

void RotateMatrixBasisDirect(Mat4* out, const Mat4& r, const Mat4& m) {
  // Each output row depends only on the same row of m, so writing in place is safe.
  for (int i = 0; i < 3; ++i) {
    // A full row is computed before it is stored. r is read again for the next row, so out may be
    // m but must not be r.
    float row[3];
    for (int j = 0; j < 3; ++j)
      row[j] = m.m[i][0] * r.m[0][j] + m.m[i][1] * r.m[1][j] + m.m[i][2] * r.m[2][j];
    float w = m.m[i][3];
    for (int j = 0; j < 3; ++j) out->m[i][j] = row[j];
    out->m[i][3] = w;
  }
  if (out != &m) SetRow(*out, 3, Row(m, 3));
}

void ScaleMatrix(Mat4* out, const Mat4& m, float s) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = m.m[i][j] * s;
}

// Element i, j depends only on the same element of a and b, so out may be either; passing the
// running total as both out and a accumulates a weighted sum.
void MatrixAddScaled(Mat4* out, const Mat4& a, const Mat4& b, float s) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = a.m[i][j] + b.m[i][j] * s;
}

void MatrixSubtractScaled(Mat4* out, const Mat4& b, const Mat4& c, float s) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = b.m[i][j] - c.m[i][j] * s;
}

// Equals m followed by a scale, so the translation row is scaled too.
void ScaleMatrixColumns(Mat4* out, const Vec4& v, const Mat4& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = Comp(v, j) * m.m[i][j];
}

// ---- axis rotations

void BuildAxisRotationMatrix(Mat4* out, const Vec4& a, float c, float s) {
  // Rodrigues' formula with the sine and cosine given by the caller. The axis must be of unit
  // length, and its w should be 0 to keep column 3 clear. For axis (0, 0, 1) the first row becomes
  // (c, s, 0, 0), as in MatrixRotationZ.
  float k = 1.0f - c;
  SetRow(*out, 0,
         {a.x * a.x * k + c, a.y * a.x * k + a.z * s, a.z * a.x * k - a.y * s, a.w * a.x * k});
  SetRow(*out, 1,
         {a.x * a.y * k - a.z * s, a.y * a.y * k + c, a.z * a.y * k + a.x * s, a.w * a.y * k});
  SetRow(*out, 2,
         {a.x * a.z * k + a.y * s, a.y * a.z * k - a.x * s, a.z * a.z * k + c, a.w * a.z * k});
  SetRow(*out, 3, {0, 0, 0, 1});
}

void RotateVectorAboutAxis(Vec4* out, const Vec4& axis, const Vec4& v, float c, float s) {
  float dot = Vec3Dot(v, axis);
  Vec4 cross = Vec3Cross(axis, v);
  float k = dot * (1.0f - c);
  *out = {axis.x * k + v.x * c + cross.x * s, axis.y * k + v.y * c + cross.y * s,
          axis.z * k + v.z * c + cross.z * s, v.w};
}

void MatrixToRotationVector(Vec4* out, const Mat4& m) {
  const auto& a = m.m;
  // Holds the 3x3 trace plus 1, which is 2 + 2 cos a for a turn by a. The skew vector below is the
  // axis times 2 sin a.
  float trace = a[0][0] + a[1][1] + a[2][2] + 1.0f;
  Vec4 skew{a[1][2] - a[2][1], a[2][0] - a[0][2], a[0][1] - a[1][0], 0.0f};
  // Near a half turn sin a vanishes and the general factor would divide by almost zero, so the
  // angle is taken as pi and only the axis is sought.
  if (trace < 1e-6f) {
    Vec4 axis = Vec3Normalize(skew);
    if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) {
      // An exact half-turn is symmetric, so its axis comes from the diagonal:
      // m_ii = 2 a_i^2 - 1, signs from the off-diagonal products.
      float ax = std::sqrt(std::fmax(0.0f, (a[0][0] + 1.0f) / 2.0f));
      // The lower bound keeps rounding from passing sqrt a negative number.
      float ay = std::sqrt(std::fmax(0.0f, (a[1][1] + 1.0f) / 2.0f));
      float az = std::sqrt(std::fmax(0.0f, (a[2][2] + 1.0f) / 2.0f));
      // The largest component is taken as positive and the others get their signs from products
      // with it, so no sign is read from a product with a near-zero partner. For the axis (1, 1,
      // 0) / sqrt 2, a[0][1] is 1 and both stay positive.
      if (ax >= ay && ax >= az) {
        if (a[0][1] < 0) ay = -ay;
        if (a[0][2] < 0) az = -az;
      } else if (ay >= az) {
        if (a[0][1] < 0) ax = -ax;
        if (a[1][2] < 0) az = -az;
      } else {
        if (a[0][2] < 0) ax = -ax;
        if (a[1][2] < 0) ay = -ay;
      }
      axis = Vec3Normalize({ax, ay, az, 0});
    }
    *out = {axis.x * kPi, axis.y * kPi, axis.z * kPi, 0.0f};
    return;
  }
  // The length is close to the angle, not exact. Below 2.478 (turns over about 76 degrees) the
  // root equals 2 sin a and the length is pi - sqrt(trace); otherwise it is 2 tan(a / 2). Both
  // give about 1.567 at the switch.
  float f =
      trace < 2.478f ? (kPi - std::sqrt(trace)) / std::sqrt(trace * (4.0f - trace)) : 2.0f / trace;
  *out = {skew.x * f, skew.y * f, skew.z * f, 0.0f};
}

// ---- planes, projections, splines

void PlaneFromPointNormal(Vec4* out, const Vec4& point, const Vec4& normal) {
  *out = {normal.x, normal.y, normal.z, -Vec3Dot(normal, point)};
}

void BuildPlanarProjection(Mat4* out, const Vec4& a, const Vec4& b) {
  // Point p maps to d p - (p . b) a, whose dot product with plane b is zero. With a = (1, -2, 0.5,
  // 0) and b = (0, 1, 0, -5), (3, 9, -1, 1) becomes (-10, -10, 0, -2), which is (5, 5, 0) after
  // the divide by w. Callers must do that divide.
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = (i == j ? d : 0.0f) - Comp(b, i) * Comp(a, j);
}

void EvalCatmullRom(Vec4* out, const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3,
                    float t) {
  // The curve runs from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape it. The weights sum to 1:
  // at t = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
  float t2 = t * t, t3 = t2 * t;
  float w[4] = {-0.5f * t3 + 1.0f * t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1.0f,
                -1.5f * t3 + 2.0f * t2 + 0.5f * t, 0.5f * t3 - 0.5f * t2};
  *out = Combine(w, p0, p1, p2, p3);
}

void EvalHermite(Vec4* out, const Vec4& p0, const Vec4& t0, const Vec4& p1, const Vec4& t1,
                 float t) {
  float t2 = t * t, t3 = t2 * t;
  // Weights are ordered p0, p1, t0, t1, unlike the parameters, and must match the Combine call. At
  // t = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
  float w[4] = {2.0f * t3 - 3.0f * t2 + 1.0f, -2.0f * t3 + 3.0f * t2, t3 - 2.0f * t2 + t, t3 - t2};
  *out = Combine(w, p0, p1, t0, t1);
}

// ---- light slots

void SetLightVectorDirection(LightSet* set, int i, const Vec4& d) {
  if (i < 0 || i >= 7) return;
  // The slot stores the reversed unit direction and keeps its own w. The getter reverses it again,
  // but the original length is lost.
  Vec4 n = Vec3Normalize(d);
  set->slots[i].x = -n.x;
  set->slots[i].y = -n.y;
  set->slots[i].z = -n.z;
}

void GetLightVectorDirection(const LightSet* set, int i, Vec4* out) {
  if (i < 0 || i >= 7) return;
  *out = {-set->slots[i].x, -set->slots[i].y, -set->slots[i].z, 0.0f};
}

void SetLightVector(LightSet* set, int i, const Vec4& v) {
  if (i >= 0 && i < 7) set->slots[i] = v;
}

// A bad index leaves out unchanged, so callers should set it beforehand if the index may be out of
// range.
void GetLightVector(const LightSet* set, int i, Vec4* out) {
  if (i >= 0 && i < 7) *out = set->slots[i];
}

// Shares slot 3 with the indexed setters, so a later write to index 3 replaces the position. The
// incoming w is ignored and stored as 1.
void SetLightPosition(LightSet* set, const Vec4& v) { set->slots[3] = {v.x, v.y, v.z, 1.0f}; }

void GetLightPosition(const LightSet* set, Vec4* out) { *out = set->slots[3]; }
