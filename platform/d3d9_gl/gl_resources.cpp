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

// Creates, updates and deletes the OpenGL objects behind textures, surfaces and buffers. Objects
// are made on first use, and a stored content version, compared with the resource's own, decides
// whether to upload again. A GlResource may die on any thread, so its destructor leaves the names
// in a shared bin under a lock and raises a flag; Begin sees the flag once the context is current
// and has them deleted. Framebuffers are cached by their attachments and dropped with them.
// Vertices from caller memory pass through a ring buffer.
GlResource::~GlResource() {
  std::lock_guard lock(bin->mutex);
  if (texture) bin->textures.push_back(texture);
  if (renderbuffer) bin->renderbuffers.push_back(renderbuffer);
  if (buffer) bin->buffers.push_back(buffer);
  if (texture || renderbuffer || buffer) bin->any = true;
}

bool GlWork::Begin() {
  if (!m_.context || !m_.context->MakeCurrent()) return false;
  // The flag lets a call with nothing to delete skip the mutex.
  if (m_.bin->any.load(std::memory_order_acquire)) Collect();
  return true;
}

// Needs the context current. The lists are swapped out under the lock and deleted after it is
// released, so threads releasing objects do not wait for OpenGL.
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
    m_.bin->any = false;
  }
  for (GLsync s : syncs) glDeleteSync(s);
  if (!queries.empty()) {
    // A query that is still counting is ended before its name is deleted, and activeOcclusion is
    // cleared so that no later call ends it again.
    for (GLuint q : queries)
      if (q == m_.activeOcclusion) glEndQuery(GL_SAMPLES_PASSED), m_.activeOcclusion = 0;
    glDeleteQueries(static_cast<GLsizei>(queries.size()), queries.data());
  }
  if (tex.empty() && rb.empty() && buf.empty()) return;
  // A cached framebuffer is stale once one of its attachments goes. The zero checks skip the depth
  // slots that are not in use.
  auto gone = [&](const Fbo& f) {
    return std::find(tex.begin(), tex.end(), f.colorTex) != tex.end() ||
           (f.depthTex && std::find(tex.begin(), tex.end(), f.depthTex) != tex.end()) ||
           (f.depthRb && std::find(rb.begin(), rb.end(), f.depthRb) != rb.end());
  };
  for (auto it = m_.fbos.begin(); it != m_.fbos.end();) {
    if (gone(*it)) {
      glDeleteFramebuffers(1, &it->fbo);
      it = m_.fbos.erase(it);
      // The deleted framebuffer may have been the bound one, so the targets are bound again at the
      // next draw.
      m_.forced |= kDirtyTargets;
    } else {
      ++it;
    }
  }
  if (!tex.empty()) {
    glDeleteTextures(static_cast<GLsizei>(tex.size()), tex.data());
    // A new texture may take a deleted one's name: the units are bound again.
    m_.unitsKnown = false;
  }
  if (!rb.empty()) glDeleteRenderbuffers(static_cast<GLsizei>(rb.size()), rb.data());
  if (!buf.empty()) {
    // Vertex arrays are cached by buffer name, and OpenGL may hand a deleted name out again; an
    // entry left behind could then match a different buffer.
    ForgetVertexArrays(buf);
    glDeleteBuffers(static_cast<GLsizei>(buf.size()), buf.data());
  }
}

void GlWork::ActiveUnit(unsigned unit) {
  if (m_.unitsKnown && m_.activeUnit == unit) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  m_.activeUnit = unit;
}

void GlWork::BindForUpload(GLuint texture) {
  if (!m_.unitsKnown) {
    // Nothing is known of the units: start from unit 0 with nothing bound anywhere.
    glActiveTexture(GL_TEXTURE0);
    m_.activeUnit = 0;
    // GLuint(-1) stands for an unknown binding: it matches no name in use, so a later comparison
    // finds a difference and binds anew.
    std::fill(std::begin(m_.unitTextures), std::end(m_.unitTextures), GLuint(-1));
    std::fill(std::begin(m_.unitSamplers), std::end(m_.unitSamplers), GLuint(-1));
    m_.unitsKnown = true;
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  // The upload displaces whatever the active unit held, and recording that lets a later draw
  // notice.
  m_.unitTextures[m_.activeUnit] = texture;
}

// Returns the texture's GL name, creating storage on first use and uploading what changed since
// the last call. Render targets and depth textures get storage without contents, as drawing fills
// them.
GLuint GlWork::EnsureTexture(Texture* t) {
  GlResource* r = Res(t, m_.bin);
  bool target = (t->Usage() & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
  if (!r->texture) {
    glGenTextures(1, &r->texture);
    BindForUpload(r->texture);
    // Without this limit OpenGL expects mipmaps down to 1x1 and treats a texture with a shorter
    // chain as incomplete.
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
      // Channels the format lacks read as one: a red-only format gets green, blue and alpha set to
      // one, a two-channel format just blue and alpha.
      if (f.missingOne) {
        if (f.format == GL_RED) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
      }
      r->version = t->contentVersion;
      return r->texture;
    }
    // Storage for every level, then the contents as changes of the whole.
    UploadFormat u{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
    DirectUpload(t->Format(), &u);
    for (UINT i = 0; i < t->GetLevelCount(); ++i) {
      const D3DSURFACE_DESC& d = t->Level(i).desc;
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), u.internal, static_cast<GLsizei>(d.Width),
                   static_cast<GLsizei>(d.Height), 0, u.format, u.type, nullptr);
    }
    // Version 0 marks storage with no contents yet, which makes the code below upload whole levels
    // rather than dirty rectangles.
    r->version = 0;
  }
  if (target || r->version == t->contentVersion) return r->texture;
  BindForUpload(r->texture);
  bool known = t->DirtyKnown() && r->version != 0;
  for (UINT i = 0; i < t->GetLevelCount(); ++i) {
    const RECT& d = t->Level(i).dirty;
    if (!known)
      UploadRect(t, i, nullptr);
    else if (!IsEmptyRect(d))
      UploadRect(t, i, &d);
  }
  // Clears the dirty rectangles now that they are uploaded, so the next change starts from an
  // empty set.
  t->TakeDirty();
  r->version = t->contentVersion;
  ++m_.stats.textureUploads;
  return r->texture;
}

// Uploads one level, or a rectangle of it, to the texture bound on the active unit; the caller
// binds it first. Formats OpenGL takes directly go from memory as they are, others are first
// converted to four-byte BGRA pixels.
void GlWork::UploadRect(Texture* t, UINT level, const RECT* rect) {
  SurfaceMemory& m = t->Level(level);
  const LONG width = static_cast<LONG>(m.desc.Width), height = static_cast<LONG>(m.desc.Height);
  RECT r = rect ? *rect : RECT{0, 0, width, height};
  UINT block = FormatBlockBytes(t->Format());
  if (block) {
    // Whole blocks, cut at the level's edge.
    const LONG mask = ~LONG(3);
    // Widens the rectangle to 4x4 block borders: left 5 and right 10 become 4 and 12. On a level 2
    // wide, right is cut to 2.
    r = {r.left & mask, r.top & mask, std::min<LONG>(width, (r.right + 3) & mask),
         std::min<LONG>(height, (r.bottom + 3) & mask)};
  }
  r = {std::max<LONG>(0, r.left), std::max<LONG>(0, r.top), std::min<LONG>(width, r.right),
       std::min<LONG>(height, r.bottom)};
  if (IsEmptyRect(r) || m.bytes.empty()) return;
  GLsizei w = static_cast<GLsizei>(r.right - r.left), h = static_cast<GLsizei>(r.bottom - r.top);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  UploadFormat u;
  if (DirectUpload(t->Format(), &u)) {
    // The row length is counted in pixels, so a pitch of 256 bytes at 4 bytes a pixel gives 64. It
    // lets a narrow rectangle be read out of wider rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(m.pitch / u.bytes));
    const BYTE* at = m.bytes.data() + static_cast<std::size_t>(r.top) * m.pitch +
                     static_cast<std::size_t>(r.left) * u.bytes;
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, w, h, u.format, u.type,
                    at);
    // Back to tightly packed rows, which the converted pixels below and other uploads depend on.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return;
  }
  std::vector<std::uint8_t> px;
  if (block) {
    // The pitch here spans one row of blocks: for top 8 and left 4 with 8-byte blocks, the data
    // starts two pitches and 8 bytes in.
    const BYTE* at = m.bytes.data() + static_cast<std::size_t>(r.top / 4) * m.pitch +
                     static_cast<std::size_t>(r.left / 4) * block;
    px = DecodeBlocks(t->Format(), at, m.pitch, static_cast<unsigned>(w), static_cast<unsigned>(h));
  } else if (UINT bpp = FormatBytesPerPixel(t->Format())) {
    const BYTE* at = m.bytes.data() + static_cast<std::size_t>(r.top) * m.pitch +
                     static_cast<std::size_t>(r.left) * bpp;
    px = ExpandLuminance(t->Format(), at, m.pitch, static_cast<unsigned>(w),
                         static_cast<unsigned>(h));
  }
  if (px.empty())
    px.assign(static_cast<std::size_t>(w) * h * 4, 0xFF);  // a format we cannot show: white
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, w, h, GL_BGRA,
                  GL_UNSIGNED_BYTE, px.data());
}

// Colour attachment of a target surface: its texture and level.
std::pair<GLuint, GLint> GlWork::ColorOf(Surface* s) {
  if (Texture* t = s->Container()) {
    GLuint tex = EnsureTexture(t);
    // The surface does not give its level, so it is found by comparing it with the texture's level
    // surfaces.
    for (UINT i = 0; i < t->GetLevelCount(); ++i)
      if (t->LevelSurface(i) == s) return {tex, static_cast<GLint>(i)};
    return {tex, 0};
  }
  GlResource* r = Res(s, m_.bin);
  if (!r->texture) {
    glGenTextures(1, &r->texture);
    BindForUpload(r->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(s->Desc().Width),
                 static_cast<GLsizei>(s->Desc().Height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  }
  return {r->texture, 0};
}

// Depth attachment: a depth texture or a renderbuffer.
std::pair<GLuint, GLuint> GlWork::DepthOf(Surface* s) {
  // At most one of the pair is non-zero: the first is a texture, the second a renderbuffer, and
  // both are zero without a depth surface.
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
  // Reuses a framebuffer when all attachments and the colour level match. After a miss the new one
  // stays bound, so callers bind the returned name themselves.
  for (const Fbo& f : m_.fbos)
    if (f.colorTex == tex && f.level == level && f.depthTex == dtex && f.depthRb == drb)
      return f.fbo;
  Fbo f{tex, dtex, drb, level, 0};
  glGenFramebuffers(1, &f.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, level);
  // The combined attachment point needs a format with stencil bits; a depth-only format has to use
  // the plain depth point.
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
  // Records what was really attached, which can be nothing even when the state names a depth
  // surface.
  m_.hasDepth = ds != nullptr;
}

// Copies vertices into the stream buffer at a whole number of strides, so a vertex array
// serves every draw of a stride; returns the first vertex. The ring is only ever appended to
// until it is orphaned, so the writes need not wait for draws still reading it.
GLint GlWork::Stream(const void* data, GLsizeiptr size, UINT stride) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, m_.ring);
  // Rounds up to a multiple of the stride, which must not be zero: offset 100 with stride 24
  // becomes 120, and the function returns vertex 5.
  GLsizeiptr at = (m_.ringOffset + stride - 1) / stride * stride;
  if (size > m_.ringSize || at + size > m_.ringSize) {
    // Data larger than the ring makes it grow; the buffer keeps its name, so vertex arrays that
    // refer to it stay valid.
    m_.ringSize = std::max(m_.ringSize, size);
    glBufferData(GL_COPY_WRITE_BUFFER, m_.ringSize, nullptr, GL_STREAM_DRAW);  // orphan
    at = 0;
  }
  void* p =
      glMapBufferRange(GL_COPY_WRITE_BUFFER, at, size,
                       GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (p) {
    std::memcpy(p, data, static_cast<std::size_t>(size));
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  } else {
    // If mapping fails, the same range is written by a plain copy, which may wait for the GPU.
    glBufferSubData(GL_COPY_WRITE_BUFFER, at, size, data);
  }
  m_.ringOffset = at + size;
  return static_cast<GLint>(at / stride);
}

template <class Buffer>
GLuint GlWork::BufferOf(Buffer* b) {
  GlResource* r = Res(b, m_.bin);
  if (r->version == b->contentVersion && r->buffer) return r->buffer;
  const std::vector<BYTE>& bytes = b->Bytes();
  auto size = static_cast<GLsizeiptr>(bytes.size());
  // The changes are taken even when the buffer is about to be created, since creation uploads all
  // bytes and leaves nothing pending.
  d3d9::BufferChanges c = b->TakeChanges();
  r->version = b->contentVersion;
  // Uploads go through the copy target, which no vertex array or draw looks at.
  if (!r->buffer) {
    glGenBuffers(1, &r->buffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, r->buffer);
    glBufferData(GL_COPY_WRITE_BUFFER, size, bytes.data(), GL_DYNAMIC_DRAW);
    r->bufferSize = size;
    return r->buffer;
  }
  if (c.empty()) return r->buffer;
  glBindBuffer(GL_COPY_WRITE_BUFFER, r->buffer);
  auto begin = static_cast<GLintptr>(c.begin);
  auto length = static_cast<GLsizeiptr>(c.end - c.begin);
  // After a discard just the changed range is written, and the rest of the new storage is
  // undefined.
  if (c.discarded) {
    // New storage; draws still reading the old keep it until they are done.
    glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_COPY_WRITE_BUFFER, begin, length, bytes.data() + c.begin);
  } else if (c.noOverwrite) {
    // The caller promised not to touch data that draws are using, so the write can skip
    // synchronisation.
    void* p = glMapBufferRange(
        GL_COPY_WRITE_BUFFER, begin, length,
        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (p) {
      std::memcpy(p, bytes.data() + c.begin, static_cast<std::size_t>(length));
      glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    } else {
      glBufferSubData(GL_COPY_WRITE_BUFFER, begin, length, bytes.data() + c.begin);
    }
  } else {
    // With no such promise, the driver has to keep earlier draws seeing the old bytes.
    glBufferSubData(GL_COPY_WRITE_BUFFER, begin, length, bytes.data() + c.begin);
  }
  ++m_.stats.bufferUploads;
  m_.stats.bufferBytes += static_cast<std::uint64_t>(length);
  return r->buffer;
}

// The template body lives in this file while Draw calls it from another, so both buffer types are
// instantiated here; a further type would need its own line.
template GLuint GlWork::BufferOf(d3d9::VertexBuffer*);
template GLuint GlWork::BufferOf(d3d9::IndexBuffer*);

}  // namespace platform::d3d9_gl
