// The OpenGL device's work, done with its context current and the device mutex held.
#pragma once
#include <initializer_list>
#include <utility>

#include "platform/d3d9_gl/gl_impl.h"

namespace platform::d3d9_gl {

using d3d9::ChildObject;
using d3d9::DrawCall;
using d3d9::Surface;
using d3d9::Texture;

class GlWork {
 public:
  GlWork(GlDevice* device, GlDevice::Impl& impl) : dev_(*device), m_(impl) {}

  bool Begin();
  void Collect();
  GLuint EnsureTexture(Texture* t);
  void Upload(Texture* t, GlResource* r);
  // Colour attachment of a target surface: its texture and level.
  std::pair<GLuint, GLint> ColorOf(Surface* s);
  // Depth attachment: a depth texture or a renderbuffer.
  std::pair<GLuint, GLuint> DepthOf(Surface* s);
  GLuint FramebufferOf(Surface* color, Surface* depth);
  void BindTargets();
  // Copies vertices into the stream buffer at a whole number of strides, so the attribute
  // pointers stay where they are; returns the first vertex.
  GLint Stream(const void* data, GLsizeiptr size, UINT stride);
  GLuint BufferOf(ChildObject* o, const std::vector<BYTE>& bytes, GLenum target);
  // True when any of `states` differs from what OpenGL was last given (or nothing was).
  bool Changed(std::initializer_list<D3DRENDERSTATETYPE> states);
  // Render states by group, each sent to OpenGL only when its values changed.
  void ApplyRenderStates();
  void ApplyScissor();
  void ApplyViewport();
  void ApplyDepthRange();
  void ApplySamplers();
  // Binds the textures of the stages; returns the stages that have one.
  unsigned BindTextures();
  const Program* ProgramFor(unsigned boundTextures);
  void SetUniforms(const Program& p, bool constants);
  // The render states that feed uniforms differ from those last sent.
  bool UniformStatesChanged();
  static D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);
  void ApplyLayout();
  void PointAttribs(GLuint buffer, std::uintptr_t base, UINT stride);
  // Everything a draw needs; false when nothing can be drawn (no program).
  bool ApplyState(DWORD dirty);
  void Draw(const DrawCall& call);
  void UploadGammaRamp(const D3DGAMMARAMP& ramp);
  // The back buffer drawn to the window through the gamma ramp, flipped as the blit does.
  void DrawGammaPass(Surface* backBuffer, SIZE size);
  bool BatchTexturesUnchanged() const;
  void StartBatch(const DrawCall& call);
  // Adds the draw's vertices as a list (fans and strips unrolled, keeping their winding).
  void AppendBatch(const DrawCall& call);
  void FlushBatch();
  void OnDraw(const DrawCall& call);

 private:
  GlDevice& dev_;
  GlDevice::Impl& m_;
};

}  // namespace platform::d3d9_gl
