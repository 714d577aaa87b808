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
  // The texture's GL name, with every change of its memory sent.
  GLuint EnsureTexture(Texture* t);
  // Sends `r` of a level (the whole level when null).
  void UploadRect(Texture* t, UINT level, const RECT* r);
  // Binds on the active unit, for uploads.
  void BindForUpload(GLuint texture);
  void ActiveUnit(unsigned unit);
  // Colour attachment of a target surface: its texture and level.
  std::pair<GLuint, GLint> ColorOf(Surface* s);
  // Depth attachment: a depth texture or a renderbuffer.
  std::pair<GLuint, GLuint> DepthOf(Surface* s);
  GLuint FramebufferOf(Surface* color, Surface* depth);
  void BindTargets();
  // Copies vertices into the stream buffer at a whole number of strides, so the attribute
  // pointers stay where they are; returns the first vertex.
  GLint Stream(const void* data, GLsizeiptr size, UINT stride);
  // The buffer's GL name, with the changes of its locks sent: a discard orphans the old
  // storage, appends that promised to overwrite nothing in use are written unsynchronised.
  template <class Buffer>
  GLuint BufferOf(Buffer* b);
  // True when any of `states` differs from what OpenGL was last given (or nothing was).
  bool Changed(std::initializer_list<D3DRENDERSTATETYPE> states);
  // Render states by group, each sent to OpenGL only when its values changed.
  void ApplyRenderStates();
  void ApplyScissor();
  void ApplyViewport();
  void ApplyDepthRange();
  // Sends the sampler parameters that differ from what each sampler object has.
  void ApplySamplers();
  // Binds the textures of the stages; returns the stages that have one.
  unsigned BindTextures();
  Program* ProgramFor(unsigned boundTextures);
  // The render states in the fixed-function key differ from those last keyed.
  bool KeyStatesChanged();
  void SetUniforms(const Program& p);
  // Sends the registers the program lacks: the last change alone when it has all before it.
  void SendConstants(Program& p);
  // VL3_GL_CHECK_CONSTANTS: the program's constants as OpenGL holds them against the device's.
  void CheckConstants(const Program& p);
  // The render states that feed uniforms differ from those last sent.
  bool UniformStatesChanged();
  static D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);
  void ApplyLayout();
  // Binds the vertex array of the current layout reading `buffer` from `offset` with
  // `stride`; returns the whole vertices of the offset, for the draw's first vertex.
  GLint UseVertexArray(GLuint buffer, UINT offset, UINT stride);
  void ForgetVertexArrays(const std::vector<GLuint>& buffers);
  // Everything a draw needs; false when nothing can be drawn (no program).
  bool ApplyState(DWORD dirty);
  void Draw(const DrawCall& call);
  void UploadGammaRamp(const D3DGAMMARAMP& ramp);
  // The back buffer drawn to the window through the gamma ramp, flipped as the blit does.
  void DrawGammaPass(Surface* backBuffer, RECT shown, SIZE window);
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
