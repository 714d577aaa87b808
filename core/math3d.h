// The game's 3D math: row vectors (v' = v x M, row 3 = translation), 16 floats row-major,
// Euler order X then Y then Z, right-handed view space looking down -Z. Matrix and vector
// records have the layout of the D3DX ones (16 and 4 floats) and the rotation, projection
// and normalise helpers give the D3DX results.
#pragma once
#include <cstddef>
#include <cstdint>

struct Vec4 {
  float x, y, z, w;
};
static_assert(sizeof(Vec4) == 16);

struct Mat4 {
  float m[4][4];
};
static_assert(sizeof(Mat4) == 64);

// Seven 4-float light slots uploaded to the vertex-shader constants.
struct LightSet {
  Vec4 slots[7];
};
static_assert(sizeof(LightSet) == 112);

// The view record (512 bytes; camera records keep the three matrices in the same order).
struct ViewTransform {
  Vec4 eye;
  Vec4 target;
  float roll;
  float fov;  // vertical, radians
  float nearPlane;
  float farPlane;
  float aspect;
  std::int32_t orthographic;
  float orthoWidth;
  float orthoHeight;
  Mat4 view;
  Mat4 projection;
  Mat4 viewProjection;
  float sceneFields[32];  // kept by the cut-scene engine; never touched here
  Mat4 screenProjection;
  float fogNear;
  float fogFar;
  std::uint8_t fogBytes[5];
  std::uint8_t reserved[51];
};
static_assert(sizeof(ViewTransform) == 512);
static_assert(offsetof(ViewTransform, view) == 64);
static_assert(offsetof(ViewTransform, viewProjection) == 192);
static_assert(offsetof(ViewTransform, screenProjection) == 384);
static_assert(offsetof(ViewTransform, fogNear) == 448);

inline constexpr float kDefaultFov = 0.4363323f;  // 25 degrees
inline constexpr float kPi = 3.14159265f;

// The D3DX subset (results as D3DX gives them).
Mat4 MatrixIdentity();
Mat4 MatrixMultiply(const Mat4& a, const Mat4& b);  // a applied first
Mat4 MatrixTranspose(const Mat4& m);
Mat4 MatrixScaling(float sx, float sy, float sz);
Mat4 MatrixRotationX(float angle);
Mat4 MatrixRotationY(float angle);
Mat4 MatrixRotationZ(float angle);
Mat4 MatrixRotationQuaternion(const Vec4& q);  // x, y, z, w
Mat4 MatrixPerspectiveFovRH(float fovy, float aspect, float zn, float zf);
Mat4 MatrixOrthoRH(float w, float h, float zn, float zf);
Vec4 Vec3Normalize(const Vec4& v);  // x, y, z; w = 0; a zero vector stays zero
Vec4 Vec3Cross(const Vec4& a, const Vec4& b);
float Vec3Dot(const Vec4& a, const Vec4& b);
Vec4 Vec4Transform(const Vec4& v, const Mat4& m);  // v x M, all four components
// Distance in x and z only.
float HorizontalDistance(const Vec4& a, const Vec4& b);
// The part of a direction perpendicular to a normal (taken as a unit vector), normalised, w 0.
void SlideDirection(Vec4* out, const Vec4& direction, const Vec4& normal);

Vec4 GetDefaultUpVector();  // (0, 1, 0, 0)

// View transforms.
void InitViewTransform(ViewTransform* view, const Vec4& eye, const Vec4& target, float nearPlane,
                       float farPlane, float aspect);
void SetViewTransform(ViewTransform* view, const Vec4& eye, const Vec4& target, const Vec4& up,
                      float roll, float fov, float nearPlane, float farPlane, float aspect);
void SetViewLookAt(ViewTransform* view, const Vec4& eye, const Vec4& target, float roll, float fov,
                   float nearPlane, float farPlane, float aspect);
void SetViewEyeTargetRoll(ViewTransform* view, const Vec4& eye, const Vec4& target, const Vec4& up,
                          float roll);
void SetViewEyeTarget(ViewTransform* view, const Vec4& eye, const Vec4& target, float roll);
void RebuildViewMatrix(ViewTransform* view);
void SetViewFov(ViewTransform* view, float fov);
void SetViewNearFar(ViewTransform* view, float nearPlane, float farPlane);
void SetViewOrthographic(ViewTransform* view, bool on, float width, float height);
void SetViewFog(ViewTransform* view, float fogNear, float fogFar, std::uint8_t b0, std::uint8_t b2,
                std::uint8_t b3, std::uint8_t b4);
void BuildViewMatrix(ViewTransform* view, const Vec4& up);
void BuildProjectionMatrix(ViewTransform* view);
void BuildScreenProjection(Mat4* out, float w, float h, float f, float nearPlane, float farPlane,
                           float k);
void GetInverseViewRotation(const ViewTransform* view, Mat4* out);

// Bases and world matrices.
void BuildLookBasis(Mat4* out, const Vec4& d, const Vec4& up);  // rows 0-2 only
void BuildBasisMatrix(Mat4* out, const Vec4& d, const Vec4& up, const Vec4& position);
void BuildOrientationMatrix(Mat4* out, const Vec4& d, float angle);
void BuildNegatedBasis(Mat4* out, const Vec4& a, const Vec4& b, const Vec4& c);
void BuildMatrixFromColumns(Mat4* out, const Vec4& c0, const Vec4& c1, const Vec4& c2,
                            const Vec4& c3);
void RotateMatrixXYZ(Mat4* out, const Mat4& m, const Vec4& angles);
void BuildScaleRotateTranslateMatrix(Mat4* out, const Vec4& scale, const Vec4& angles,
                                     const Vec4& position);
void BuildScaleQuaternionTranslateMatrix(Mat4* out, const Vec4& scale, const Vec4& quaternion,
                                         const Vec4& position);

// Inversion and decomposition.
void InvertRigidBasis(Mat4* out, const Mat4& m);
void InvertRigidMatrix(Mat4* out, const Mat4& m);
// These two return false, leaving out untouched, for a singular matrix.
bool InvertAffineMatrix(Mat4* out, const Mat4& m);
bool InvertMatrixGaussJordan(Mat4* out, const Mat4& m);
void ExtractTransposedRotation(Mat4* out, const Mat4& m);
void NormalizeMatrixRows(Mat4* out, const Mat4& m);
void SplitMatrixScale(Vec4* scale, Mat4* rotation, const Mat4& m);
void RotateMatrixBasis(Mat4* out, const Mat4& r, const Mat4& m);
void RotateMatrixBasisDirect(Mat4* out, const Mat4& r, const Mat4& m);
void ScaleMatrix(Mat4* out, const Mat4& m, float s);
void MatrixAddScaled(Mat4* out, const Mat4& a, const Mat4& b, float s);
void MatrixSubtractScaled(Mat4* out, const Mat4& b, const Mat4& c, float s);
void ScaleMatrixColumns(Mat4* out, const Vec4& v, const Mat4& m);

// Axis rotations.
void BuildAxisRotationMatrix(Mat4* out, const Vec4& axis, float cosAngle, float sinAngle);
void RotateVectorAboutAxis(Vec4* out, const Vec4& axis, const Vec4& v, float cosAngle,
                           float sinAngle);
void MatrixToRotationVector(Vec4* out, const Mat4& m);

// Planes, projections, splines.
void PlaneFromPointNormal(Vec4* out, const Vec4& point, const Vec4& normal);
void BuildPlanarProjection(Mat4* out, const Vec4& a, const Vec4& b);
void EvalCatmullRom(Vec4* out, const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3,
                    float t);
void EvalHermite(Vec4* out, const Vec4& p0, const Vec4& t0, const Vec4& p1, const Vec4& t1,
                 float t);

// Light slots (slot indices outside 0..6 are ignored).
void SetLightVectorDirection(LightSet* set, int i, const Vec4& d);
void GetLightVectorDirection(const LightSet* set, int i, Vec4* out);
void SetLightVector(LightSet* set, int i, const Vec4& v);
void GetLightVector(const LightSet* set, int i, Vec4* out);
void SetLightPosition(LightSet* set, const Vec4& v);
void GetLightPosition(const LightSet* set, Vec4* out);
