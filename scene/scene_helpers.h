// What the scene objects share: the frame sources through which effects and objects read the
// matrices of bones and cameras, camera and light animation sampling, the two-mode light set
// of a light object, the frame (texture-cell) animation channels of models, a holder around a
// texture set, the camera's view set-up and the full-screen quad states.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/draw/texture_sets.h"
#include "core/math3d.h"

struct DrawNode;
struct MotionClip;
struct Pool;

// ---- Frame sources

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual void Matrix(Mat4* out, std::int32_t index) = 0;
  virtual void InverseMatrix(Mat4* out, std::int32_t index) = 0;
  // The four-component vector times the matrix.
  virtual void Transform(Vec4* out, const Vec4& in, std::int32_t index) = 0;
  // out = m x the matrix.
  virtual void Multiply(Mat4* out, const Mat4& m, std::int32_t index) = 0;
  virtual void MatrixByIndex(std::int32_t index, Mat4* out) = 0;
};

// The bone matrices of a draw node; the index is taken as 16 bits. An index past the node's
// bones (or no node) answers the identity.
class BoneFrameSource : public FrameSource {
 public:
  void SetNode(DrawNode* node) { node_ = node; }
  DrawNode* Node() const { return node_; }
  void Matrix(Mat4* out, std::int32_t index) override;
  void InverseMatrix(Mat4* out, std::int32_t index) override;
  void Transform(Vec4* out, const Vec4& in, std::int32_t index) override;
  void Multiply(Mat4* out, const Mat4& m, std::int32_t index) override;
  void MatrixByIndex(std::int32_t index, Mat4* out) override;

 private:
  Mat4 Bone(std::int32_t index) const;
  DrawNode* node_ = nullptr;
};

// A camera's frame: rows 0-2 the view matrix's columns 0-2, row 3 the eye; the inverse is the
// view matrix itself. The index is ignored.
class CameraFrameSource : public FrameSource {
 public:
  void SetView(const ViewTransform* view) { view_ = view; }
  void Matrix(Mat4* out, std::int32_t index) override;
  void InverseMatrix(Mat4* out, std::int32_t index) override;
  void Transform(Vec4* out, const Vec4& in, std::int32_t index) override;
  void Multiply(Mat4* out, const Mat4& m, std::int32_t index) override;
  void MatrixByIndex(std::int32_t index, Mat4* out) override;

 private:
  const ViewTransform* view_ = nullptr;
};

// ---- Lights

enum SceneLightMode : std::int32_t { kSceneLightsDirectional = 0, kSceneLightsPoint = 1 };

// The lights of a light object: a directional block (slots 0-2 directions stored negated and
// normalised, 3-5 colours, 6 ambient) and a point block (slots 0-2 positions, 3-5 colours,
// 6 a fourth colour), of which the mode picks the one uploaded.
struct SceneLightSet {
  LightSet directional;
  LightSet point;
  std::int32_t mode;

  void SetDefaults();
  LightSet* Active() { return mode == kSceneLightsPoint ? &point : &directional; }
  const LightSet* Active() const { return mode == kSceneLightsPoint ? &point : &directional; }
  // The active block to c18-c24; returns the word.
  std::int32_t Apply(std::int32_t word) const;
};

// ---- Camera and light animation (times in frames)

// t limited to [0, frame count - 1]. A frame clip of camera packets takes the record of frame
// floor(t); a curve clip its eight curves (eye, target, roll, field of view; a missing curve
// keeps the view's value). The view keeps its near, far and aspect.
void ApplyCameraAnimation(ViewTransform* view, const MotionClip* clip, float t);
// The directional (mode 0) or point (mode 1) block from a light clip.
void ApplyLightAnimation(SceneLightSet* set, const MotionClip* clip, float t);
void ApplyPointLightAnimation(SceneLightSet* set, const MotionClip* clip, float t);

// ---- Views

// A camera's view: eye (0, 200, 500), target (0, 50, 0), near 8, far 10000, the aspect, the
// view record's defaults; a copy of it in the 512 bytes after it (the caller's second record).
void InitSceneView(ViewTransform* view, ViewTransform* copy, float aspect);
void SetViewRoll(ViewTransform* view, float radians);

// ---- Frame animation channels

// Frame codes name model frames: 0-93 themselves, 94-126 from 100, 127-139 from 160, the rest 0.
int MapFrameCode(std::uint8_t code);

struct FrameChannel {
  const std::uint8_t* keys;  // two bytes a key: frame code, duration in 1/30 s
  std::int32_t lastIndex;    // -1: no keys
  std::int32_t currentIndex;
  float elapsed;
  float duration;
  float direction;
  std::int32_t running;
  std::uint8_t previousCode;
  std::uint8_t currentCode;
};

struct FrameAnimationSet {
  FrameChannel channels[3];
  const std::uint8_t* data;
  std::size_t dataBytes;
  MotionClip* target;
  DrawNode* node;
  float endTime;
  float clock;
};

// Frame-animation data: 16 bytes, then three blocks of an i16 key count N and N two-byte keys.
// False, the set left without data, when the blocks do not lie inside `bytes`.
bool InitFrameChannels(FrameAnimationSet* set, const void* data, std::size_t bytes, float endTime);
void RestartFrameChannels(FrameAnimationSet* set);
void UpdateFrameChannels(FrameAnimationSet* set, float dt);
void SetFrameAnimationTarget(FrameAnimationSet* set, DrawNode* node, MotionClip* clip);

// ---- Texture set holder

class TextureSetHolder {
 public:
  // Releases any old set first. 1 or 0.
  int Create(Pool* pool, std::uint32_t entries, std::uint32_t groups);
  void Release();
  // One group file as one slot; its slot index, or -1.
  int AddGroup(const void* file, std::size_t bytes);
  void Truncate(std::uint32_t count);
  void SelectCell(int group, int frame);
  void ForgetBoundCell();

  TextureSet* Set() { return pool_ ? &set_ : nullptr; }
  Pool* HolderPool() const { return pool_; }

 private:
  Pool* pool_ = nullptr;
  TextureSet set_{};
};

// ---- Full-screen quads

// The screen declaration, no vertex shader, depth function always (the old one kept).
void BeginScreenQuadState();
// Shader-preset caches forgotten, the depth function back.
void EndScreenQuadState();
