// Textures, render targets and buffers of the OpenGL device.
#include <algorithm>
#include <cstring>

#include "platform/base/system.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9_gl/gl_translate.h"
#include "platform/d3d9_gl/gl_work.h"
#include "platform/d3d9_gl/texture_data.h"

namespace platform::d3d9_gl {

using namespace platform::d3d9;

GlResource::~GlResource() {
  std::lock_guard lock(bin->mutex);
  if (texture) bin->textures.push_back(texture);
  if (renderbuffer) bin->renderbuffers.push_back(renderbuffer);
  if (buffer) bin->buffers.push_back(buffer);
}

bool GlWork::Begin() {
  if (!m_.context || !m_.context->MakeCurrent()) return false;
  Collect();
  return true;
}

void GlWork::Collect() {
  std::vector<GLuint> tex, rb, buf, queries;
  std::vector<GLsync> syncs;
  {
    std::lock_guard lock(m_.bin->mutex);
    tex.swap(m_.bin->textures);
    rb.swap(m_.bin->renderbuffers);
    buf.swap(m_.bin->buffers);
    queries.swap(m_.bin->queries);
    syncs.swap(m_.bin->syncs);
  }
  for (GLsync s : syncs) glDeleteSync(s);
  if (!queries.empty()) {
    for (GLuint q : queries)
      if (q == m_.activeOcclusion) glEndQuery(GL_SAMPLES_PASSED), m_.activeOcclusion = 0;
    glDeleteQueries(static_cast<GLsizei>(queries.size()), queries.data());
  }
  if (tex.empty() && rb.empty() && buf.empty()) return;
  auto gone = [&](const Fbo& f) {
    return std::find(tex.begin(), tex.end(), f.colorTex) != tex.end() ||
           (f.depthTex && std::find(tex.begin(), tex.end(), f.depthTex) != tex.end()) ||
           (f.depthRb && std::find(rb.begin(), rb.end(), f.depthRb) != rb.end());
  };
  for (auto it = m_.fbos.begin(); it != m_.fbos.end();) {
    if (gone(*it)) {
      glDeleteFramebuffers(1, &it->fbo);
      it = m_.fbos.erase(it);
      m_.forced |= kDirtyTargets;
    } else {
      ++it;
    }
  }
  if (!tex.empty()) glDeleteTextures(static_cast<GLsizei>(tex.size()), tex.data());
  if (!rb.empty()) glDeleteRenderbuffers(static_cast<GLsizei>(rb.size()), rb.data());
  if (!buf.empty()) {
    glDeleteBuffers(static_cast<GLsizei>(buf.size()), buf.data());
    m_.attribsValid = false;  // a new buffer may take a deleted one's name
  }
}

GLuint GlWork::EnsureTexture(Texture* t) {
  GlResource* r = Res(t, m_.bin);
  bool target = (t->Usage() & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
  if (!r->texture) {
    glGenTextures(1, &r->texture);
    glBindTexture(GL_TEXTURE_2D, r->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                    static_cast<GLint>(t->GetLevelCount()) - 1);
    if (AlphaIsOne(t->Format())) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (target) {
      TargetFormat f = TargetFormatOf(t->Format());
      for (UINT i = 0; i < t->GetLevelCount(); ++i) {
        const D3DSURFACE_DESC& d = t->Level(i).desc;
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), f.internal,
                     static_cast<GLsizei>(d.Width), static_cast<GLsizei>(d.Height), 0, f.format,
                     f.type, nullptr);
      }
      if (f.missingOne) {
        if (f.format == GL_RED) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
      }
      r->version = t->contentVersion;
    }
    m_.forced |= kDirtyTextures;
  }
  if (!target && r->version != t->contentVersion) Upload(t, r);
  return r->texture;
}

void GlWork::Upload(Texture* t, GlResource* r) {
  glBindTexture(GL_TEXTURE_2D, r->texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  UploadFormat u;
  bool direct = DirectUpload(t->Format(), &u);
  for (UINT i = 0; i < t->GetLevelCount(); ++i) {
    SurfaceMemory& m = t->Level(i);
    GLsizei w = static_cast<GLsizei>(m.desc.Width), h = static_cast<GLsizei>(m.desc.Height);
    if (direct) {
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(m.pitch / u.bytes));
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), u.internal, w, h, 0, u.format, u.type,
                   m.bytes.data());
      continue;
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    std::vector<std::uint8_t> px =
        DecodeBlocks(t->Format(), m.bytes.data(), m.pitch, m.desc.Width, m.desc.Height);
    if (px.empty())
      px = ExpandLuminance(t->Format(), m.bytes.data(), m.pitch, m.desc.Width, m.desc.Height);
    if (px.empty())
      px.assign(static_cast<std::size_t>(w) * h * 4, 0xFF);  // a format we cannot show: white
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 px.data());
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  r->version = t->contentVersion;
  ++m_.stats.textureUploads;
  m_.forced |= kDirtyTextures;
}

// Colour attachment of a target surface: its texture and level.
std::pair<GLuint, GLint> GlWork::ColorOf(Surface* s) {
  if (Texture* t = s->Container()) {
    GLuint tex = EnsureTexture(t);
    for (UINT i = 0; i < t->GetLevelCount(); ++i)
      if (t->LevelSurface(i) == s) return {tex, static_cast<GLint>(i)};
    return {tex, 0};
  }
  GlResource* r = Res(s, m_.bin);
  if (!r->texture) {
    glGenTextures(1, &r->texture);
    glBindTexture(GL_TEXTURE_2D, r->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(s->Desc().Width),
                 static_cast<GLsizei>(s->Desc().Height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    m_.forced |= kDirtyTextures;
  }
  return {r->texture, 0};
}

// Depth attachment: a depth texture or a renderbuffer.
std::pair<GLuint, GLuint> GlWork::DepthOf(Surface* s) {
  if (!s) return {0, 0};
  if (Texture* t = s->Container()) return {EnsureTexture(t), 0};
  GlResource* r = Res(s, m_.bin);
  if (!r->renderbuffer) {
    glGenRenderbuffers(1, &r->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, r->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, TargetFormatOf(s->Desc().Format).internal,
                          static_cast<GLsizei>(s->Desc().Width),
                          static_cast<GLsizei>(s->Desc().Height));
  }
  return {0, r->renderbuffer};
}

GLuint GlWork::FramebufferOf(Surface* color, Surface* depth) {
  auto [tex, level] = ColorOf(color);
  auto [dtex, drb] = DepthOf(depth);
  for (const Fbo& f : m_.fbos)
    if (f.colorTex == tex && f.level == level && f.depthTex == dtex && f.depthRb == drb)
      return f.fbo;
  Fbo f{tex, dtex, drb, level, 0};
  glGenFramebuffers(1, &f.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, level);
  GLenum point = depth && TargetFormatOf(depth->Desc().Format).stencil ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                       : GL_DEPTH_ATTACHMENT;
  if (dtex) glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, dtex, 0);
  if (drb) glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, drb);
  m_.fbos.push_back(f);
  return f.fbo;
}

void GlWork::BindTargets() {
  const DeviceState& s = dev_.State();
  auto* rt = static_cast<Surface*>(s.renderTarget);
  auto* ds = static_cast<Surface*>(s.depthStencil);
  // A depth buffer smaller than the target cannot be attached; draw without one.
  if (ds && (ds->Desc().Width < rt->Desc().Width || ds->Desc().Height < rt->Desc().Height))
    ds = nullptr;
  glBindFramebuffer(GL_FRAMEBUFFER, FramebufferOf(rt, ds));
  m_.hasDepth = ds != nullptr;
}

// Copies vertices into the stream buffer at a whole number of strides, so the attribute
// pointers stay where they are; returns the first vertex.
GLint GlWork::Stream(const void* data, GLsizeiptr size, UINT stride) {
  glBindBuffer(GL_ARRAY_BUFFER, m_.ring);
  GLsizeiptr at = (m_.ringOffset + stride - 1) / stride * stride;
  if (size > m_.ringSize || at + size > m_.ringSize) {
    m_.ringSize = std::max(m_.ringSize, size);
    glBufferData(GL_ARRAY_BUFFER, m_.ringSize, nullptr, GL_STREAM_DRAW);  // orphan
    at = 0;
  }
  glBufferSubData(GL_ARRAY_BUFFER, at, size, data);
  m_.ringOffset = at + size;
  return static_cast<GLint>(at / stride);
}

GLuint GlWork::BufferOf(ChildObject* o, const std::vector<BYTE>& bytes, GLenum target) {
  GlResource* r = Res(o, m_.bin);
  if (!r->buffer) glGenBuffers(1, &r->buffer);
  glBindBuffer(target, r->buffer);
  if (r->version != o->contentVersion) {
    glBufferData(target, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_DYNAMIC_DRAW);
    r->version = o->contentVersion;
  }
  return r->buffer;
}

}  // namespace platform::d3d9_gl
