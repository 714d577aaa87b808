// Draws, merged draws and the gamma pass of the OpenGL device.
#include <algorithm>
#include <cstring>

#include "platform/base/system.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9_gl/gl_translate.h"
#include "platform/d3d9_gl/gl_work.h"
#include "platform/d3d9_gl/texture_data.h"

namespace platform::d3d9_gl {

using namespace platform::d3d9;

// Turns Direct3D 9 draw calls into OpenGL draws, merging runs of draws from caller memory when
// nothing changed between them. OnDraw is the entry: a draw that fits the pending batch has its
// vertices appended and sends nothing to OpenGL; otherwise the batch is flushed, state is applied,
// and the draw starts a new batch or is issued at once. That order matters, because a flush relies
// on the state applied when its batch began. The gamma pass stands apart: it draws the back buffer
// to the window through a ramp texture and then marks the cached OpenGL state as unknown.
void GlWork::Draw(const DrawCall& call) {
  const DeviceState& s = dev_.State();
  GLenum mode = GlMode(call.type);
  if (call.kind == DrawKind::PrimitiveUP) {
    GLint first = Stream(call.upVertices, static_cast<GLsizeiptr>(call.vertexCount) * call.stride,
                         call.stride);
    UseVertexArray(m_.ring, 0, call.stride);
    glDrawArrays(mode, first, static_cast<GLsizei>(call.vertexCount));
  } else {
    auto* vb = static_cast<VertexBuffer*>(s.streams[0].buffer);
    GLuint buf = BufferOf(vb);
    // The shift is the part of the stream offset that makes whole vertices, so it must be added to
    // the first or base vertex below.
    GLint shift = UseVertexArray(buf, s.streams[0].offset, call.stride);
    if (call.kind == DrawKind::Primitive) {
      glDrawArrays(mode, static_cast<GLint>(call.startVertex) + shift,
                   static_cast<GLsizei>(call.vertexCount));
    } else {
      auto* ib = static_cast<IndexBuffer*>(s.indices);
      GLuint indices = BufferOf(ib);
      // The element buffer binding belongs to the vertex array object, so it is remembered per
      // vertex array and must be set after UseVertexArray has chosen one.
      if (m_.vertexArray->elements != indices) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        m_.vertexArray->elements = indices;
      }
      bool wide = ib->Format() == D3DFMT_INDEX32;
      // The pointer argument is a byte offset into the element buffer: start index 6 becomes 24
      // with 32-bit indices and 12 with 16-bit ones.
      glDrawElementsBaseVertex(mode, static_cast<GLsizei>(call.vertexCount),
                               wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(
                                   static_cast<std::uintptr_t>(call.startIndex) * (wide ? 4 : 2)),
                               call.baseVertexIndex + shift);
    }
  }
  ++m_.stats.glDraws;
}

void GlWork::UploadGammaRamp(const D3DGAMMARAMP& ramp) {
  std::vector<std::uint16_t> rgb(256 * 3);
  // Interleaves the three separate channel tables into RGB texels; entry 2 lands in elements 6, 7
  // and 8.
  for (int i = 0; i < 256; ++i)
    rgb[i * 3] = ramp.red[i], rgb[i * 3 + 1] = ramp.green[i], rgb[i * 3 + 2] = ramp.blue[i];
  if (!m_.gammaTexture) glGenTextures(1, &m_.gammaTexture);
  // Binding through BindForUpload keeps the record of texture units in step with OpenGL.
  BindForUpload(m_.gammaTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, rgb.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// The back buffer drawn to the window through the gamma ramp, flipped as the blit does.
void GlWork::DrawGammaPass(Surface* backBuffer, RECT shown, SIZE window) {
  if (!m_.gammaProgram) {
    std::string log;
    // One oversized triangle, (-1,-1), (3,-1), (-1,3), covers the viewport without a vertex
    // buffer. Its uv runs from v = 1 at the bottom edge to v = 0 at the top, which does the flip.
    GLuint v =
        Compile(GL_VERTEX_SHADER,
                "#version 330 core\nout vec2 uv;\nvoid main() {\n"
                "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                "  uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);\n"
                "  gl_Position = vec4(p, 0.0, 1.0);\n}\n",
                &log);
    // The lookup aims at texel centres: a channel of 0 reads at 0.5/256, entry 0, and 1.0 reads at
    // 255.5/256, entry 255. Each channel indexes the ramp by itself, and alpha is written as 1.
    GLuint f = Compile(
        GL_FRAGMENT_SHADER,
        "#version 330 core\nin vec2 uv;\nuniform sampler2D uImage;\nuniform sampler2D uRamp;\n"
        "out vec4 oColor;\nfloat at(float c, int i) {\n"
        "  return texture(uRamp, vec2((c * 255.0 + 0.5) / 256.0, 0.5))[i];\n}\n"
        "void main() {\n  vec4 c = texture(uImage, uv);\n"
        "  oColor = vec4(at(c.r, 0), at(c.g, 1), at(c.b, 2), 1.0);\n}\n",
        &log);
    m_.gammaProgram = glCreateProgram();
    glAttachShader(m_.gammaProgram, v);
    glAttachShader(m_.gammaProgram, f);
    glLinkProgram(m_.gammaProgram);
    glDeleteShader(v);
    glDeleteShader(f);
    // glUniform1i writes to the program in use, so it is made current before the samplers get
    // units 0 and 1. This is done once, as the program keeps the values.
    glUseProgram(m_.gammaProgram);
    glUniform1i(glGetUniformLocation(m_.gammaProgram, "uImage"), 0);
    glUniform1i(glGetUniformLocation(m_.gammaProgram, "uRamp"), 1);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // OpenGL measures the viewport from the window's bottom edge: with a window 600 high and
  // shown.bottom at 580, y is 20.
  glViewport(shown.left, window.cy - shown.bottom, shown.right - shown.left,
             shown.bottom - shown.top);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glUseProgram(m_.gammaProgram);
  // Forgets the cached program, since glUseProgram was called here directly.
  m_.current = nullptr;
  // Looked up before the units are set below, because ColorOf may create or upload a texture and
  // so change what is bound.
  GLuint image = ColorOf(backBuffer).first;
  glBindVertexArray(m_.vao);
  m_.vertexArray = nullptr;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, image);
  // With no sampler object on the unit, the filters set on the texture itself take effect.
  glBindSampler(0, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, m_.gammaTexture);
  glBindSampler(1, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // Blending, depth, culling and other state were changed behind the cache, so the cached values
  // no longer describe OpenGL.
  m_.appliedValid = m_.uniformStatesValid = false;
  m_.unitsKnown = false;  // units 0 and 1 hold the pass's textures and no samplers
}

bool GlWork::BatchTexturesUnchanged() const {
  const DeviceState& s = dev_.State();
  for (unsigned i = 0; i < kFfpStages; ++i) {
    if (s.textures[i] != m_.batch.textures[i]) return false;
    // The same texture object can get new contents between draws, so the pointer alone does not
    // prove a match.
    if (s.textures[i] && AsTexture(s.textures[i])->contentVersion != m_.batch.versions[i])
      return false;
  }
  return true;
}

// Expects an empty batch and state already applied for this draw; OnDraw flushes and applies
// first. The textures and versions noted here are what later draws are compared with.
void GlWork::StartBatch(const DrawCall& call) {
  const DeviceState& s = dev_.State();
  m_.batch.stride = call.stride;
  m_.batch.mode = ListMode(call.type);
  for (unsigned i = 0; i < kFfpStages; ++i) {
    m_.batch.textures[i] = s.textures[i];
    m_.batch.versions[i] = s.textures[i] ? AsTexture(s.textures[i])->contentVersion : 0;
  }
  AppendBatch(call);
}

// Adds the draw's vertices as a list (fans and strips unrolled, keeping their winding).
void GlWork::AppendBatch(const DrawCall& call) {
  auto& b = m_.batch;
  const auto* v = static_cast<const std::uint8_t*>(call.upVertices);
  UINT st = call.stride;
  auto put = [&](UINT i) {
    b.bytes.insert(b.bytes.end(), v + std::size_t(i) * st, v + std::size_t(i + 1) * st);
  };
  switch (call.type) {
    case D3DPT_TRIANGLEFAN:
      // A fan of 3 triangles becomes 0 1 2, 0 2 3, 0 3 4.
      for (UINT t = 0; t < call.primitiveCount; ++t) put(0), put(t + 1), put(t + 2);
      b.vertices += 3 * call.primitiveCount;
      break;
    case D3DPT_TRIANGLESTRIP:
      for (UINT t = 0; t < call.primitiveCount; ++t) {
        // Odd triangles of a strip wind the other way, so their first two vertices are swapped: 4
        // vertices give 0 1 2, then 2 1 3.
        if (t & 1)
          put(t + 1), put(t), put(t + 2);
        else
          put(t), put(t + 1), put(t + 2);
      }
      b.vertices += 3 * call.primitiveCount;
      break;
    default:
      b.bytes.insert(b.bytes.end(), v, v + std::size_t(call.vertexCount) * st);
      b.vertices += call.vertexCount;
  }
}

void GlWork::FlushBatch() {
  auto& b = m_.batch;
  if (!b.vertices) return;
  // The batch goes out in one draw with whatever state OpenGL holds now, so this has to run before
  // any new state is applied.
  GLint first = Stream(b.bytes.data(), static_cast<GLsizeiptr>(b.bytes.size()), b.stride);
  UseVertexArray(m_.ring, 0, b.stride);
  glDrawArrays(b.mode, first, static_cast<GLsizei>(b.vertices));
  ++m_.stats.glDraws;
  b.bytes.clear();
  b.vertices = 0;
}

void GlWork::OnDraw(const DrawCall& call) {
  DWORD dirty = dev_.TakeDirty();
  auto& b = m_.batch;
  bool mergeable = m_.batching && call.kind == DrawKind::PrimitiveUP && ListMode(call.type) != 0;
  // A merged draw stays within half the stream buffer, so one flush never orphans it twice.
  bool fits = b.bytes.size() + std::size_t(call.primitiveCount) * 3 * call.stride <=
              std::size_t(kRingBytes / 2);
  // Merging needs the same stride, list mode and texture contents, and no state waiting to be
  // sent. As dirty is 0 here, returning early loses none of the flags taken above.
  if (mergeable && b.vertices && dirty == 0 && m_.forced == 0 && b.stride == call.stride &&
      b.mode == ListMode(call.type) && fits && BatchTexturesUnchanged()) {
    AppendBatch(call);
    ++m_.stats.batchedDraws;
    return;
  }
  FlushBatch();
  // A draw whose state cannot be applied is dropped, but the earlier merged draws have already
  // gone out.
  if (!ApplyState(dirty)) return;
  if (mergeable)
    StartBatch(call);
  else
    Draw(call);
}

}  // namespace platform::d3d9_gl
