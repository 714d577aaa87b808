#include "platform/d3d9_gl/gl_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/system.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9_gl/gl_impl.h"
#include "platform/d3d9_gl/texture_data.h"
#include "platform/ddraw/graphics_adapter.h"
#include "platform/window/window.h"

namespace platform::d3d9_gl {

using namespace platform::d3d9;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr GLsizeiptr kRingBytes = 4 << 20;

GlResource* Res(ChildObject* o, const std::shared_ptr<GlGarbage>& bin) {
  if (!o->backend) o->backend = std::make_unique<GlResource>(bin);
  return static_cast<GlResource*>(o->backend.get());
}

Texture* AsTexture(IDirect3DBaseTexture9* t) { return static_cast<Texture*>(static_cast<IDirect3DTexture9*>(t)); }

void ColourOf(D3DCOLOR c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

GLenum GlBlend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum GlBlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum GlStencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum GlAddress(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_MIRRORONCE: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

// Primitive type of a draw, and the list type it is merged as (0: not mergeable).
GLenum GlMode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}
GLenum ListMode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLES;
    default: return 0;
  }
}

struct UploadFormat {
  GLint internal;
  GLenum format, type;
  unsigned bytes;
};
bool DirectUpload(D3DFORMAT f, UploadFormat* u) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: *u = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4}; return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: *u = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4}; return true;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5: *u = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2}; return true;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: *u = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2}; return true;
    case D3DFMT_R5G6B5: *u = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}; return true;
    default: return false;
  }
}
bool AlphaIsOne(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_X8B8G8R8 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_X4R4G4B4 ||
         f == D3DFMT_R5G6B5;
}

VertexLayout LayoutOfFvf(DWORD fvf) {
  VertexLayout l;
  GLuint off = 0;
  DWORD pos = fvf & D3DFVF_POSITION_MASK;
  if (pos == D3DFVF_XYZRHW || pos == D3DFVF_XYZW) {
    l.attribs.push_back({kAttribPosition, 4, GL_FLOAT, GL_FALSE, 0});
    l.inputs.pretransformed = pos == D3DFVF_XYZRHW;
    off = 16;
  } else if (pos) {
    l.attribs.push_back({kAttribPosition, 3, GL_FLOAT, GL_FALSE, 0});
    off = 12;
    if (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5) off += 4 * ((pos - D3DFVF_XYZ) / 2);
  }
  if (fvf & D3DFVF_NORMAL) {
    l.attribs.push_back({kAttribNormal, 3, GL_FLOAT, GL_FALSE, off});
    off += 12;
  }
  if (fvf & D3DFVF_PSIZE) off += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    l.attribs.push_back({kAttribDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off});
    l.inputs.diffuse = true;
    off += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.attribs.push_back({kAttribSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off});
    l.inputs.specular = true;
    off += 4;
  }
  unsigned tex = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (unsigned i = 0; i < tex && i < 8; ++i) {
    static constexpr GLint kSizes[4] = {2, 3, 4, 1};
    GLint n = kSizes[(fvf >> (16 + 2 * i)) & 3];
    l.attribs.push_back({kAttribTexCoord0 + i, n, GL_FLOAT, GL_FALSE, off});
    off += 4 * n;
  }
  l.inputs.texCoords = std::min(tex, 8u);
  return l;
}

VertexLayout LayoutOfDeclaration(const VertexDeclaration* decl) {
  VertexLayout l;
  for (const D3DVERTEXELEMENT9& e : decl->Elements()) {
    if (e.Stream != 0) continue;
    GLuint loc;
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITION:
      case D3DDECLUSAGE_POSITIONT:
        if (e.UsageIndex) continue;
        loc = kAttribPosition;
        l.inputs.pretransformed = e.Usage == D3DDECLUSAGE_POSITIONT;
        break;
      case D3DDECLUSAGE_COLOR:
        if (e.UsageIndex > 1) continue;
        loc = e.UsageIndex ? kAttribSpecular : kAttribDiffuse;
        (e.UsageIndex ? l.inputs.specular : l.inputs.diffuse) = true;
        break;
      case D3DDECLUSAGE_NORMAL: loc = kAttribNormal; break;
      case D3DDECLUSAGE_TEXCOORD:
        if (e.UsageIndex > 7) continue;
        loc = kAttribTexCoord0 + e.UsageIndex;
        l.inputs.texCoords = std::max(l.inputs.texCoords, e.UsageIndex + 1u);
        break;
      default: continue;
    }
    VertexAttrib a{loc, 4, GL_FLOAT, GL_FALSE, e.Offset};
    switch (e.Type) {
      case D3DDECLTYPE_FLOAT1: a.size = 1; break;
      case D3DDECLTYPE_FLOAT2: a.size = 2; break;
      case D3DDECLTYPE_FLOAT3: a.size = 3; break;
      case D3DDECLTYPE_FLOAT4: break;
      case D3DDECLTYPE_D3DCOLOR: a = {loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.Offset}; break;
      case D3DDECLTYPE_UBYTE4: a = {loc, 4, GL_UNSIGNED_BYTE, GL_FALSE, e.Offset}; break;
      case D3DDECLTYPE_UBYTE4N: a = {loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, e.Offset}; break;
      case D3DDECLTYPE_SHORT2: a = {loc, 2, GL_SHORT, GL_FALSE, e.Offset}; break;
      case D3DDECLTYPE_SHORT4: a = {loc, 4, GL_SHORT, GL_FALSE, e.Offset}; break;
      case D3DDECLTYPE_SHORT2N: a = {loc, 2, GL_SHORT, GL_TRUE, e.Offset}; break;
      case D3DDECLTYPE_SHORT4N: a = {loc, 4, GL_SHORT, GL_TRUE, e.Offset}; break;
      case D3DDECLTYPE_USHORT2N: a = {loc, 2, GL_UNSIGNED_SHORT, GL_TRUE, e.Offset}; break;
      case D3DDECLTYPE_USHORT4N: a = {loc, 4, GL_UNSIGNED_SHORT, GL_TRUE, e.Offset}; break;
      case D3DDECLTYPE_FLOAT16_2: a = {loc, 2, GL_HALF_FLOAT, GL_FALSE, e.Offset}; break;
      case D3DDECLTYPE_FLOAT16_4: a = {loc, 4, GL_HALF_FLOAT, GL_FALSE, e.Offset}; break;
      default: continue;
    }
    l.attribs.push_back(a);
  }
  return l;
}

GLuint Compile(GLenum type, const std::string& source, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {};
    glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
    *log += buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// A registered program wrapped so that its results follow Direct3D's conventions: clip
// space mapped to OpenGL's, and the alpha test and fog applied to its colour.
std::string WrapUserSource(const std::string& src, ShaderKind kind) {
  std::string body = src;
  if (body.rfind("#version", 0) == 0) body.erase(0, body.find('\n') == std::string::npos ? body.size() : body.find('\n'));
  std::string out = "#version 330 core\n";
  out += kind == ShaderKind::Vertex ? "out float vFog;\n" : "in float vFog;\n";
  out += "#define main vl3UserMain\n#line 1\n" + body + "\n#undef main\n";
  if (kind == ShaderKind::Vertex) {
    out +=
        "uniform vec4 uViewport;\n"
        "void main() {\n  vFog = 1.0;\n  vl3UserMain();\n  vec4 c = gl_Position;\n"
        "  gl_Position = vec4(c.x + c.w / uViewport.z, -c.y + c.w / uViewport.w, 2.0 * c.z - c.w, c.w);\n}\n";
  } else {
    out +=
        "uniform float uAlphaRef;\nuniform int uAlphaFunc;\nuniform int uFogEnable;\nuniform vec4 uFogColor;\n"
        "void main() {\n  vl3UserMain();\n  float a = floor(oColor.a * 255.0 + 0.5);\n  bool pass = true;\n"
        "  if (uAlphaFunc == 1) pass = false;\n  else if (uAlphaFunc == 2) pass = a < uAlphaRef;\n"
        "  else if (uAlphaFunc == 3) pass = a == uAlphaRef;\n  else if (uAlphaFunc == 4) pass = a <= uAlphaRef;\n"
        "  else if (uAlphaFunc == 5) pass = a > uAlphaRef;\n  else if (uAlphaFunc == 6) pass = a != uAlphaRef;\n"
        "  else if (uAlphaFunc == 7) pass = a >= uAlphaRef;\n  if (!pass) discard;\n"
        "  if (uFogEnable != 0) oColor.rgb = mix(uFogColor.rgb, oColor.rgb, clamp(vFog, 0.0, 1.0));\n}\n";
  }
  return out;
}

GLint ArraySize(GLuint program, const char* name) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  std::string want = std::string(name) + "[0]";
  for (GLint i = 0; i < count; ++i) {
    char buf[128];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof buf, nullptr, &size, &type, buf);
    if (want == buf || std::string(name) == buf) return size;
  }
  return 0;
}

}  // namespace

GLenum GlCompare(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GlResource::~GlResource() {
  std::lock_guard lock(bin->mutex);
  if (texture) bin->textures.push_back(texture);
  if (renderbuffer) bin->renderbuffers.push_back(renderbuffer);
  if (buffer) bin->buffers.push_back(buffer);
}

// The device's GL work, with the context current and the device mutex held.
class GlWork {
 public:
  GlWork(GlDevice* device, GlDevice::Impl& impl) : dev_(*device), m_(impl) {}

  bool Begin() {
    if (!m_.context || !m_.context->MakeCurrent()) return false;
    Collect();
    return true;
  }

  void Collect() {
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

  // Textures ------------------------------------------------------------------------------

  GLuint EnsureTexture(Texture* t) {
    GlResource* r = Res(t, m_.bin);
    bool target = (t->Usage() & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
    if (!r->texture) {
      glGenTextures(1, &r->texture);
      glBindTexture(GL_TEXTURE_2D, r->texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->GetLevelCount()) - 1);
      if (AlphaIsOne(t->Format())) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
      if (target) {
        bool depth = IsDepthFormat(t->Format());
        for (UINT i = 0; i < t->GetLevelCount(); ++i) {
          const D3DSURFACE_DESC& d = t->Level(i).desc;
          if (depth)
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_DEPTH24_STENCIL8, static_cast<GLsizei>(d.Width),
                         static_cast<GLsizei>(d.Height), 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
          else
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA8, static_cast<GLsizei>(d.Width),
                         static_cast<GLsizei>(d.Height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        }
        r->version = t->contentVersion;
      }
      m_.forced |= kDirtyTextures;
    }
    if (!target && r->version != t->contentVersion) Upload(t, r);
    return r->texture;
  }

  void Upload(Texture* t, GlResource* r) {
    glBindTexture(GL_TEXTURE_2D, r->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    UploadFormat u;
    bool direct = DirectUpload(t->Format(), &u);
    for (UINT i = 0; i < t->GetLevelCount(); ++i) {
      SurfaceMemory& m = t->Level(i);
      GLsizei w = static_cast<GLsizei>(m.desc.Width), h = static_cast<GLsizei>(m.desc.Height);
      if (direct) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(m.pitch / u.bytes));
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), u.internal, w, h, 0, u.format, u.type, m.bytes.data());
        continue;
      }
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      std::vector<std::uint8_t> px = DecodeBlocks(t->Format(), m.bytes.data(), m.pitch, m.desc.Width, m.desc.Height);
      if (px.empty()) px = ExpandLuminance(t->Format(), m.bytes.data(), m.pitch, m.desc.Width, m.desc.Height);
      if (px.empty()) px.assign(static_cast<std::size_t>(w) * h * 4, 0xFF);  // a format we cannot show: white
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    r->version = t->contentVersion;
    ++m_.stats.textureUploads;
    m_.forced |= kDirtyTextures;
  }

  // Targets -------------------------------------------------------------------------------

  // Colour attachment of a target surface: its texture and level.
  std::pair<GLuint, GLint> ColorOf(Surface* s) {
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
  std::pair<GLuint, GLuint> DepthOf(Surface* s) {
    if (!s) return {0, 0};
    if (Texture* t = s->Container()) return {EnsureTexture(t), 0};
    GlResource* r = Res(s, m_.bin);
    if (!r->renderbuffer) {
      glGenRenderbuffers(1, &r->renderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, r->renderbuffer);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(s->Desc().Width),
                            static_cast<GLsizei>(s->Desc().Height));
    }
    return {0, r->renderbuffer};
  }

  GLuint FramebufferOf(Surface* color, Surface* depth) {
    auto [tex, level] = ColorOf(color);
    auto [dtex, drb] = DepthOf(depth);
    for (const Fbo& f : m_.fbos)
      if (f.colorTex == tex && f.level == level && f.depthTex == dtex && f.depthRb == drb) return f.fbo;
    Fbo f{tex, dtex, drb, level, 0};
    glGenFramebuffers(1, &f.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, level);
    if (dtex) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, dtex, 0);
    if (drb) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, drb);
    m_.fbos.push_back(f);
    return f.fbo;
  }

  void BindTargets() {
    const DeviceState& s = dev_.State();
    auto* rt = static_cast<Surface*>(s.renderTarget);
    auto* ds = static_cast<Surface*>(s.depthStencil);
    // A depth buffer smaller than the target cannot be attached; draw without one.
    if (ds && (ds->Desc().Width < rt->Desc().Width || ds->Desc().Height < rt->Desc().Height)) ds = nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, FramebufferOf(rt, ds));
    m_.hasDepth = ds != nullptr;
  }

  // State ---------------------------------------------------------------------------------

  // True when any of `states` differs from what OpenGL was last given (or nothing was).
  bool Changed(std::initializer_list<D3DRENDERSTATETYPE> states) {
    if (!m_.appliedValid) return true;
    const auto& rs = dev_.State().renderStates;
    for (D3DRENDERSTATETYPE t : states)
      if (rs[t] != m_.applied[t]) return true;
    return false;
  }

  // Render states by group, each sent to OpenGL only when its values changed.
  void ApplyRenderStates() {
    const auto& rs = dev_.State().renderStates;
    bool depthChanged = m_.appliedHasDepth != m_.hasDepth;
    if (depthChanged || Changed({D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC})) {
      bool depth = m_.hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
      depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
      glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
      glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));
    }
    if (Changed({D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP, D3DRS_SEPARATEALPHABLENDENABLE,
                 D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA, D3DRS_BLENDFACTOR})) {
      if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        GLenum src = GlBlend(rs[D3DRS_SRCBLEND]), dst = GlBlend(rs[D3DRS_DESTBLEND]);
        if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
        if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) src = GL_ONE_MINUS_SRC_ALPHA, dst = GL_SRC_ALPHA;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
          glBlendFuncSeparate(src, dst, GlBlend(rs[D3DRS_SRCBLENDALPHA]), GlBlend(rs[D3DRS_DESTBLENDALPHA]));
          glBlendEquationSeparate(GlBlendOp(rs[D3DRS_BLENDOP]), GlBlendOp(rs[D3DRS_BLENDOPALPHA]));
        } else {
          glBlendFunc(src, dst);
          glBlendEquation(GlBlendOp(rs[D3DRS_BLENDOP]));
        }
        float f[4];
        ColourOf(rs[D3DRS_BLENDFACTOR], f);
        glBlendColor(f[0], f[1], f[2], f[3]);
      } else {
        glDisable(GL_BLEND);
      }
    }
    if (Changed({D3DRS_CULLMODE})) {
      // Targets are drawn top row first, which mirrors the winding: Direct3D's clockwise is
      // OpenGL's counter-clockwise here.
      switch (rs[D3DRS_CULLMODE]) {
        case D3DCULL_CW:
          glEnable(GL_CULL_FACE);
          glCullFace(GL_FRONT);
          break;
        case D3DCULL_CCW:
          glEnable(GL_CULL_FACE);
          glCullFace(GL_BACK);
          break;
        default: glDisable(GL_CULL_FACE);
      }
      glFrontFace(GL_CCW);
    }
    if (Changed({D3DRS_COLORWRITEENABLE})) {
      DWORD mask = rs[D3DRS_COLORWRITEENABLE];
      glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                  mask & 8 ? GL_TRUE : GL_FALSE);
    }
    if (Changed({D3DRS_FILLMODE}))
      glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                       : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                               : GL_FILL);
    if (depthChanged || Changed({D3DRS_STENCILENABLE, D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK,
                                 D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILWRITEMASK})) {
      if (rs[D3DRS_STENCILENABLE] && m_.hasDepth) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GlCompare(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF]),
                      rs[D3DRS_STENCILMASK]);
        glStencilOp(GlStencilOp(rs[D3DRS_STENCILFAIL]), GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                    GlStencilOp(rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
      } else {
        glDisable(GL_STENCIL_TEST);
      }
    }
    ApplyScissor();
    m_.applied = rs;
    m_.appliedHasDepth = m_.hasDepth;
    m_.appliedValid = !m_.reapplyAll;
  }

  void ApplyScissor() {
    const DeviceState& s = dev_.State();
    if (s.renderStates[D3DRS_SCISSORTESTENABLE]) {
      const RECT& r = s.scissor;
      glEnable(GL_SCISSOR_TEST);
      glScissor(r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
  }

  void ApplyViewport() {
    const D3DVIEWPORT9& v = dev_.State().viewport;
    glViewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
               static_cast<GLsizei>(v.Height));
    glDepthRange(v.MinZ, v.MaxZ);
  }

  void ApplySamplers() {
    const DeviceState& s = dev_.State();
    for (unsigned i = 0; i < D3D_MAX_SAMPLERS; ++i) {
      if (!s.textures[i]) continue;
      const auto& ss = s.samplerStates[i];
      GLuint smp = m_.samplers[i];
      bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
      GLenum min = linearMin ? GL_LINEAR : GL_NEAREST;
      if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      if (ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR) min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
      glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
      glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, static_cast<GLint>(GlAddress(ss[D3DSAMP_ADDRESSU])));
      glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, static_cast<GLint>(GlAddress(ss[D3DSAMP_ADDRESSV])));
      float border[4];
      ColourOf(ss[D3DSAMP_BORDERCOLOR], border);
      glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
      glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, DwordToFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
      if (m_.maxAnisotropy > 0) {
        float a = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC
                      ? std::clamp(static_cast<float>(ss[D3DSAMP_MAXANISOTROPY]), 1.0f, m_.maxAnisotropy)
                      : 1.0f;
        glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
      }
    }
  }

  // Binds the textures of the stages; returns the stages that have one.
  unsigned BindTextures() {
    const DeviceState& s = dev_.State();
    unsigned bound = 0;
    for (unsigned i = 0; i < D3D_MAX_SAMPLERS; ++i) {
      if (!s.textures[i]) continue;
      Texture* t = AsTexture(s.textures[i]);
      GLuint name = EnsureTexture(t);
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, name);
      GlResource* r = static_cast<GlResource*>(t->backend.get());
      // MAXMIPLEVEL names the largest level used: OpenGL's base level.
      GLint base = std::min<GLint>(static_cast<GLint>(s.samplerStates[i][D3DSAMP_MAXMIPLEVEL]),
                                   static_cast<GLint>(t->GetLevelCount()) - 1);
      if (r->baseLevel != base) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base);
        r->baseLevel = base;
      }
      glBindSampler(i, m_.samplers[i]);
      bound |= 1u << i;
    }
    return bound;
  }

  const Program* ProgramFor(unsigned boundTextures) {
    const DeviceState& s = dev_.State();
    const ShaderProgram* vs = s.vertexShader ? &static_cast<VertexShader*>(s.vertexShader)->Program() : nullptr;
    const ShaderProgram* ps = s.pixelShader ? &static_cast<PixelShader*>(s.pixelShader)->Program() : nullptr;
    ProgramKey key;
    std::memset(&key, 0, sizeof key);
    key.vs = vs;
    key.ps = ps;
    if (!vs || !ps) key.ffp = MakeFfpKey(s, m_.layout.inputs, boundTextures & ((1u << kFfpStages) - 1));
    auto it = m_.programs.find(key);
    if (it != m_.programs.end()) return it->second.id ? &it->second : nullptr;
    ++m_.stats.shaderMisses;
    Program& p = m_.programs[key];
    std::string log;
    GLuint v = Compile(GL_VERTEX_SHADER, vs ? WrapUserSource(vs->source, ShaderKind::Vertex) : FfpVertexSource(key.ffp), &log);
    GLuint f = Compile(GL_FRAGMENT_SHADER, ps ? WrapUserSource(ps->source, ShaderKind::Pixel) : FfpFragmentSource(key.ffp),
                       &log);
    if (!v || !f) {
      if (v) glDeleteShader(v);
      if (f) glDeleteShader(f);
      OutputDebugStringA(("shader compile failed: " + log + "\n").c_str());
      return nullptr;
    }
    GLuint id = glCreateProgram();
    glAttachShader(id, v);
    glAttachShader(id, f);
    static const char* kNames[] = {"aPosition", "aDiffuse", "aSpecular", "aNormal"};
    for (GLuint i = 0; i < 4; ++i) glBindAttribLocation(id, i, kNames[i]);
    for (GLuint i = 0; i < 8; ++i) glBindAttribLocation(id, kAttribTexCoord0 + i, ("aTex" + std::to_string(i)).c_str());
    glBindFragDataLocation(id, 0, "oColor");
    glLinkProgram(id);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buf[2048] = {};
      glGetProgramInfoLog(id, sizeof buf - 1, nullptr, buf);
      OutputDebugStringA((std::string("shader link failed: ") + buf + "\n").c_str());
      glDeleteProgram(id);
      return nullptr;
    }
    p.id = id;
    p.wvp = glGetUniformLocation(id, "uWvp");
    p.worldView = glGetUniformLocation(id, "uWorldView");
    p.viewport = glGetUniformLocation(id, "uViewport");
    p.fog = glGetUniformLocation(id, "uFog");
    p.tfactor = glGetUniformLocation(id, "uTFactor");
    p.alphaRef = glGetUniformLocation(id, "uAlphaRef");
    p.alphaFunc = glGetUniformLocation(id, "uAlphaFunc");
    p.fogEnable = glGetUniformLocation(id, "uFogEnable");
    p.fogColor = glGetUniformLocation(id, "uFogColor");
    p.vc = glGetUniformLocation(id, "vc");
    p.pc = glGetUniformLocation(id, "pc");
    p.vcCount = ArraySize(id, "vc");
    p.pcCount = ArraySize(id, "pc");
    glUseProgram(id);
    for (GLint i = 0; i < 8; ++i) {
      GLint loc = glGetUniformLocation(id, ("uTex" + std::to_string(i)).c_str());
      if (loc >= 0) glUniform1i(loc, i);
    }
    m_.current = nullptr;
    return &p;
  }

  void SetUniforms(const Program& p, bool constants) {
    const DeviceState& s = dev_.State();
    const auto& rs = s.renderStates;
    const D3DVIEWPORT9& v = s.viewport;
    if (p.viewport >= 0)
      glUniform4f(p.viewport, static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Width),
                  static_cast<float>(v.Height));
    if (p.wvp >= 0 || p.worldView >= 0) {
      D3DMATRIX wv = Multiply(s.transforms[kWorld], s.transforms[kView]);
      D3DMATRIX wvp = Multiply(wv, s.transforms[kProjection]);
      if (p.wvp >= 0) glUniformMatrix4fv(p.wvp, 1, GL_FALSE, &wvp.m[0][0]);
      if (p.worldView >= 0) glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &wv.m[0][0]);
    }
    if (p.fog >= 0)
      glUniform4f(p.fog, DwordToFloat(rs[D3DRS_FOGSTART]), DwordToFloat(rs[D3DRS_FOGEND]),
                  DwordToFloat(rs[D3DRS_FOGDENSITY]), 0.0f);
    float c[4];
    if (p.tfactor >= 0) {
      ColourOf(rs[D3DRS_TEXTUREFACTOR], c);
      glUniform4fv(p.tfactor, 1, c);
    }
    if (p.fogColor >= 0) {
      ColourOf(rs[D3DRS_FOGCOLOR], c);
      glUniform4fv(p.fogColor, 1, c);
    }
    if (p.alphaRef >= 0) glUniform1f(p.alphaRef, static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
    if (p.alphaFunc >= 0)
      glUniform1i(p.alphaFunc, rs[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(rs[D3DRS_ALPHAFUNC]) : 0);
    if (p.fogEnable >= 0) glUniform1i(p.fogEnable, rs[D3DRS_FOGENABLE] ? 1 : 0);
    if (!constants) return;
    if (p.vc >= 0) glUniform4fv(p.vc, p.vcCount, s.vsConstants[0].data());
    if (p.pc >= 0) glUniform4fv(p.pc, p.pcCount, s.psConstants[0].data());
  }

  // The render states that feed uniforms differ from those last sent.
  bool UniformStatesChanged() {
    const auto& rs = dev_.State().renderStates;
    static constexpr D3DRENDERSTATETYPE kUniformStates[] = {D3DRS_FOGSTART,  D3DRS_FOGEND,         D3DRS_FOGDENSITY,
                                                            D3DRS_FOGCOLOR,  D3DRS_TEXTUREFACTOR,  D3DRS_ALPHAREF,
                                                            D3DRS_ALPHAFUNC, D3DRS_ALPHATESTENABLE, D3DRS_FOGENABLE};
    static_assert(std::size(kUniformStates) == sizeof(GlDevice::Impl::uniformStates) / sizeof(DWORD));
    bool changed = !m_.uniformStatesValid;
    for (std::size_t i = 0; i < std::size(kUniformStates); ++i) {
      if (rs[kUniformStates[i]] != m_.uniformStates[i]) changed = true;
      m_.uniformStates[i] = rs[kUniformStates[i]];
    }
    m_.uniformStatesValid = !m_.reapplyAll;
    return changed;
  }

  static D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float v = 0;
        for (int k = 0; k < 4; ++k) v += a.m[i][k] * b.m[k][j];
        r.m[i][j] = v;
      }
    return r;
  }

  void ApplyLayout() {
    const DeviceState& s = dev_.State();
    if (s.declaration)
      m_.layout = LayoutOfDeclaration(static_cast<VertexDeclaration*>(s.declaration));
    else
      m_.layout = LayoutOfFvf(s.fvf);
  }

  void PointAttribs(GLuint buffer, std::uintptr_t base, UINT stride) {
    if (m_.attribsValid && m_.attribBuffer == buffer && m_.attribBase == base && m_.attribStride == stride) return;
    m_.attribsValid = !m_.reapplyAll;
    m_.attribBuffer = buffer;
    m_.attribBase = base;
    m_.attribStride = stride;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (GLuint i = 0; i < kAttribCount; ++i) glDisableVertexAttribArray(i);
    for (const VertexAttrib& a : m_.layout.attribs) {
      glEnableVertexAttribArray(a.location);
      glVertexAttribPointer(a.location, a.size, a.type, a.normalized, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(base + a.offset));
    }
  }

  // Everything a draw needs; false when nothing can be drawn (no program).
  bool ApplyState(DWORD dirty) {
    dirty |= m_.forced;
    DWORD forced = m_.forced;
    m_.forced = 0;
    if (m_.reapplyAll) dirty = kDirtyAll;
    if (forced & kDirtyRenderStates) m_.appliedValid = m_.uniformStatesValid = false;
    if (dirty & kDirtyTargets) BindTargets();
    if (dirty & (kDirtyViewport | kDirtyTargets)) ApplyViewport();
    if (dirty & (kDirtyRenderStates | kDirtyTargets)) ApplyRenderStates();
    else if (dirty & kDirtyScissor) ApplyScissor();
    if (dirty & (kDirtySamplers | kDirtyTextures)) ApplySamplers();
    if (dirty & kDirtyDeclaration) {
      ApplyLayout();
      m_.attribsValid = false;
    }
    unsigned bound = BindTextures();
    // Binding textures may have created some; the units in use are bound again above.
    m_.forced &= ~DWORD(kDirtyTextures);
    const Program* p = ProgramFor(bound);
    if (!p) return false;
    bool uniformStates = (dirty & kDirtyRenderStates) && UniformStatesChanged();
    if (p != m_.current) {
      glUseProgram(p->id);
      m_.current = p;
      SetUniforms(*p, true);
    } else if (uniformStates || (dirty & (kDirtyTransforms | kDirtyViewport | kDirtyTargets | kDirtyVertexConstants |
                                          kDirtyPixelConstants))) {
      SetUniforms(*p, (dirty & (kDirtyVertexConstants | kDirtyPixelConstants)) != 0);
    }
    return true;
  }

  // Vertex data ---------------------------------------------------------------------------

  // Copies vertices into the stream buffer at a whole number of strides, so the attribute
  // pointers stay where they are; returns the first vertex.
  GLint Stream(const void* data, GLsizeiptr size, UINT stride) {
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

  GLuint BufferOf(ChildObject* o, const std::vector<BYTE>& bytes, GLenum target) {
    GlResource* r = Res(o, m_.bin);
    if (!r->buffer) glGenBuffers(1, &r->buffer);
    glBindBuffer(target, r->buffer);
    if (r->version != o->contentVersion) {
      glBufferData(target, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_DYNAMIC_DRAW);
      r->version = o->contentVersion;
    }
    return r->buffer;
  }

  void Draw(const DrawCall& call) {
    const DeviceState& s = dev_.State();
    GLenum mode = GlMode(call.type);
    if (call.kind == DrawKind::PrimitiveUP) {
      GLint first = Stream(call.upVertices, static_cast<GLsizeiptr>(call.vertexCount) * call.stride, call.stride);
      PointAttribs(m_.ring, 0, call.stride);
      glDrawArrays(mode, first, static_cast<GLsizei>(call.vertexCount));
    } else {
      auto* vb = static_cast<VertexBuffer*>(s.streams[0].buffer);
      GLuint buf = BufferOf(vb, vb->Bytes(), GL_ARRAY_BUFFER);
      PointAttribs(buf, s.streams[0].offset, call.stride);
      if (call.kind == DrawKind::Primitive) {
        glDrawArrays(mode, static_cast<GLint>(call.startVertex), static_cast<GLsizei>(call.vertexCount));
      } else {
        auto* ib = static_cast<IndexBuffer*>(s.indices);
        BufferOf(ib, ib->Bytes(), GL_ELEMENT_ARRAY_BUFFER);
        bool wide = ib->Format() == D3DFMT_INDEX32;
        glDrawElementsBaseVertex(mode, static_cast<GLsizei>(call.vertexCount),
                                 wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(static_cast<std::uintptr_t>(call.startIndex) * (wide ? 4 : 2)),
                                 call.baseVertexIndex);
      }
    }
    ++m_.stats.glDraws;
  }

  // Gamma ---------------------------------------------------------------------------------

  void UploadGammaRamp(const D3DGAMMARAMP& ramp) {
    std::vector<std::uint16_t> rgb(256 * 3);
    for (int i = 0; i < 256; ++i) rgb[i * 3] = ramp.red[i], rgb[i * 3 + 1] = ramp.green[i], rgb[i * 3 + 2] = ramp.blue[i];
    if (!m_.gammaTexture) glGenTextures(1, &m_.gammaTexture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_.gammaTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, rgb.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_.forced |= kDirtyTextures;
  }

  // The back buffer drawn to the window through the gamma ramp, flipped as the blit does.
  void DrawGammaPass(Surface* backBuffer, SIZE size) {
    if (!m_.gammaProgram) {
      std::string log;
      GLuint v = Compile(GL_VERTEX_SHADER,
                         "#version 330 core\nout vec2 uv;\nvoid main() {\n"
                         "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                         "  uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);\n"
                         "  gl_Position = vec4(p, 0.0, 1.0);\n}\n",
                         &log);
      GLuint f = Compile(GL_FRAGMENT_SHADER,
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
      glUseProgram(m_.gammaProgram);
      glUniform1i(glGetUniformLocation(m_.gammaProgram, "uImage"), 0);
      glUniform1i(glGetUniformLocation(m_.gammaProgram, "uRamp"), 1);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, size.cx, size.cy);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glUseProgram(m_.gammaProgram);
    m_.current = nullptr;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ColorOf(backBuffer).first);
    glBindSampler(0, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_.gammaTexture);
    glBindSampler(1, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    m_.appliedValid = m_.uniformStatesValid = false;
  }

  // Batching ------------------------------------------------------------------------------

  bool BatchTexturesUnchanged() const {
    const DeviceState& s = dev_.State();
    for (unsigned i = 0; i < kFfpStages; ++i) {
      if (s.textures[i] != m_.batch.textures[i]) return false;
      if (s.textures[i] && AsTexture(s.textures[i])->contentVersion != m_.batch.versions[i]) return false;
    }
    return true;
  }

  void StartBatch(const DrawCall& call) {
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
  void AppendBatch(const DrawCall& call) {
    auto& b = m_.batch;
    const auto* v = static_cast<const std::uint8_t*>(call.upVertices);
    UINT st = call.stride;
    auto put = [&](UINT i) { b.bytes.insert(b.bytes.end(), v + std::size_t(i) * st, v + std::size_t(i + 1) * st); };
    switch (call.type) {
      case D3DPT_TRIANGLEFAN:
        for (UINT t = 0; t < call.primitiveCount; ++t) put(0), put(t + 1), put(t + 2);
        b.vertices += 3 * call.primitiveCount;
        break;
      case D3DPT_TRIANGLESTRIP:
        for (UINT t = 0; t < call.primitiveCount; ++t) {
          if (t & 1) put(t + 1), put(t), put(t + 2);
          else put(t), put(t + 1), put(t + 2);
        }
        b.vertices += 3 * call.primitiveCount;
        break;
      default:
        b.bytes.insert(b.bytes.end(), v, v + std::size_t(call.vertexCount) * st);
        b.vertices += call.vertexCount;
    }
  }

  void FlushBatch() {
    auto& b = m_.batch;
    if (!b.vertices) return;
    GLint first = Stream(b.bytes.data(), static_cast<GLsizeiptr>(b.bytes.size()), b.stride);
    PointAttribs(m_.ring, 0, b.stride);
    glDrawArrays(b.mode, first, static_cast<GLsizei>(b.vertices));
    ++m_.stats.glDraws;
    b.bytes.clear();
    b.vertices = 0;
  }

  void OnDraw(const DrawCall& call) {
    DWORD dirty = dev_.TakeDirty();
    auto& b = m_.batch;
    bool mergeable = m_.batching && call.kind == DrawKind::PrimitiveUP && ListMode(call.type) != 0;
    if (mergeable && b.vertices && dirty == 0 && m_.forced == 0 && b.stride == call.stride &&
        b.mode == ListMode(call.type) && BatchTexturesUnchanged()) {
      AppendBatch(call);
      ++m_.stats.batchedDraws;
      return;
    }
    FlushBatch();
    if (!ApplyState(dirty)) return;
    if (mergeable)
      StartBatch(call);
    else
      Draw(call);
  }


 private:
  GlDevice& dev_;
  GlDevice::Impl& m_;
};

bool BeginGl(GlDevice* device) { return GlWork(device, device->impl()).Begin(); }
void FlushMerged(GlDevice* device) { GlWork(device, device->impl()).FlushBatch(); }

// GlDevice ---------------------------------------------------------------------------------

GlDevice::GlDevice(IDirect3D9* parent, const AdapterConfig& config, HWND window, DWORD behavior,
                   const D3DPRESENT_PARAMETERS& params)
    : StateDevice(parent, config, params.hDeviceWindow ? params.hDeviceWindow : window, behavior, params),
      impl_(std::make_unique<Impl>()) {
  SetRecording(false);
  Impl& m = *impl_;
  m.multithreaded = (behavior & D3DCREATE_MULTITHREADED) != 0;
  // Debug switch: send every state to OpenGL at every draw, to tell caching faults apart.
  const char* reapply = std::getenv("VL3_GL_REAPPLY_STATE");
  m.reapplyAll = reapply && *reapply && *reapply != '0';
  m.context = GlContext::Create(params.hDeviceWindow ? params.hDeviceWindow : window, &m.error);
  if (!m.context) return;
  glGenVertexArrays(1, &m.vao);
  glBindVertexArray(m.vao);
  glGenBuffers(1, &m.ring);
  glBindBuffer(GL_ARRAY_BUFFER, m.ring);
  glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);
  m.ringSize = kRingBytes;
  glGenSamplers(D3D_MAX_SAMPLERS, m.samplers);
  GLint extensions = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
  for (GLint i = 0; i < extensions; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e && (std::strcmp(e, "GL_EXT_texture_filter_anisotropic") == 0 ||
              std::strcmp(e, "GL_ARB_texture_filter_anisotropic") == 0))
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m.maxAnisotropy);
  }
  m.context->SetSwapInterval(params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  // A full-screen device takes the whole desktop; the back buffer is scaled to it.
  if (!params.Windowed) m.madeFullScreen = SetWindowFullScreen(m.context->window(), TRUE) != FALSE;
  if (m.multithreaded) m.context->ReleaseCurrent();
}

GlDevice::~GlDevice() {
  Impl& m = *impl_;
  if (m.context && m.context->MakeCurrent()) {
    for (auto& [key, p] : m.programs)
      if (p.id) glDeleteProgram(p.id);
    for (const Fbo& f : m.fbos) glDeleteFramebuffers(1, &f.fbo);
    glDeleteSamplers(D3D_MAX_SAMPLERS, m.samplers);
    if (m.gammaProgram) glDeleteProgram(m.gammaProgram);
    if (m.gammaTexture) glDeleteTextures(1, &m.gammaTexture);
    glDeleteBuffers(1, &m.ring);
    glDeleteVertexArrays(1, &m.vao);
    GlWork(this, m).Collect();
  }
  if (m.madeFullScreen && m.context && IsWindow(m.context->window())) SetWindowFullScreen(m.context->window(), FALSE);
  // Objects that outlive the device leave their names to the context, which goes now.
  m.context.reset();
}

bool GlDevice::Ready() const { return impl_->context != nullptr; }
const std::string& GlDevice::Error() const { return impl_->error; }

GlStats GlDevice::Stats() {
  Guard g(Mutex());
  return impl_->stats;
}

void GlDevice::ForceGammaPass(bool on) {
  Guard g(Mutex());
  impl_->gammaPassForced = on;
  impl_->gammaApplied = false;
}

void GlDevice::SetBatching(bool on) {
  Guard g(Mutex());
  GlWork w(this, *impl_);
  if (w.Begin()) w.FlushBatch();
  impl_->batching = on;
}

void GlDevice::OnDraw(const DrawCall& call) {
  GlWork w(this, *impl_);
  if (w.Begin()) w.OnDraw(call);
}

void GlDevice::OnClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  Impl& m = *impl_;
  GlWork w(this, m);
  if (!w.Begin()) return;
  w.FlushBatch();
  w.BindTargets();
  // Direct3D clears what the viewport covers; OpenGL what the scissor lets through.
  const D3DVIEWPORT9& v = State().viewport;
  RECT vp{LONG(v.X), LONG(v.Y), LONG(v.X + v.Width), LONG(v.Y + v.Height)};
  if (State().renderStates[D3DRS_SCISSORTESTENABLE]) {
    const RECT& s = State().scissor;
    vp = {std::max(vp.left, s.left), std::max(vp.top, s.top), std::min(vp.right, s.right), std::min(vp.bottom, s.bottom)};
  }
  float c[4];
  ColourOf(color, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClearDepth(z);
  glClearStencil(static_cast<GLint>(stencil));
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFFFFFFFF);
  GLbitfield mask = (flags & D3DCLEAR_TARGET ? GL_COLOR_BUFFER_BIT : 0);
  if (m.hasDepth) mask |= (flags & D3DCLEAR_ZBUFFER ? GL_DEPTH_BUFFER_BIT : 0) | (flags & D3DCLEAR_STENCIL ? GL_STENCIL_BUFFER_BIT : 0);
  glEnable(GL_SCISSOR_TEST);
  auto clearRect = [&](RECT r) {
    r = {std::max(r.left, vp.left), std::max(r.top, vp.top), std::min(r.right, vp.right), std::min(r.bottom, vp.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return;
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(mask);
  };
  if (count == 0) clearRect(vp);
  for (DWORD i = 0; i < count; ++i) clearRect({rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
  m.forced |= kDirtyRenderStates | kDirtyTargets;
}

HRESULT GlDevice::OnPresent() {
  Impl& m = *impl_;
  if (!m.context || m.context->IsLost()) return D3DERR_DEVICELOST;
  // A full-screen device loses its screen while its window is minimised.
  if (!PresentParameters().Windowed && IsIconic(m.context->window())) {
    HoldLost(true);
    m.heldForMinimise = true;
    return D3DERR_DEVICELOST;
  }
  GlWork w(this, m);
  if (!w.Begin()) return D3DERR_DEVICELOST;
  w.FlushBatch();
  Surface* bb = BackBuffer();
  GLuint fbo = w.FramebufferOf(bb, nullptr);
  SIZE size = m.context->DrawableSize();
  GLint bw = static_cast<GLint>(bb->Desc().Width), bh = static_cast<GLint>(bb->Desc().Height);
  const D3DGAMMARAMP& ramp = State().gamma;
  if (!m.gammaApplied || std::memcmp(&ramp, &m.appliedGamma, sizeof ramp) != 0) {
    bool identity = true;
    for (int i = 0; i < 256 && identity; ++i)
      identity = ramp.red[i] == i * 257 && ramp.green[i] == i * 257 && ramp.blue[i] == i * 257;
    // The display's own ramp when the system lets us; a last pass through the ramp if not.
    bool bySystem = !m.gammaPassForced && (identity && !m.gammaApplied ? true
                                           : SetWindowGammaRamp(m.context->window(), ramp.red, ramp.green, ramp.blue));
    m.gammaPass = !identity && !bySystem;
    if (m.gammaPass) w.UploadGammaRamp(ramp);
    m.appliedGamma = ramp;
    m.gammaApplied = true;
  }
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (m.gammaPass) {
    w.DrawGammaPass(bb, size);
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The one flip: targets hold the top row first, the window's framebuffer the bottom row.
    glBlitFramebuffer(0, 0, bw, bh, 0, size.cy, size.cx, 0, GL_COLOR_BUFFER_BIT,
                      bw == size.cx && bh == size.cy ? GL_NEAREST : GL_LINEAR);
  }
  bool shown = m.context->Swap();
  m.forced |= kDirtyTargets | kDirtyRenderStates | (m.gammaPass ? DWORD(kDirtyAll) : DWORD(0));
  if (m.multithreaded) m.context->ReleaseCurrent();
  return shown ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT GlDevice::TestCooperativeLevel() {
  {
    Guard g(Mutex());
    Impl& m = *impl_;
    if (m.heldForMinimise && m.context && !IsIconic(m.context->window())) {
      // The screen is back: the device can be reset from now on.
      HoldLost(false);
      m.heldForMinimise = false;
      StateDevice::TestCooperativeLevel();
    }
    if (m.context && m.context->IsLost() && !IsLost()) LoseDevice();
  }
  return StateDevice::TestCooperativeLevel();
}

void GlDevice::OnStretchRect(Surface* src, const RECT* sr, Surface* dst, const RECT* dr, D3DTEXTUREFILTERTYPE filter) {
  Impl& m = *impl_;
  GlWork w(this, m);
  if (!w.Begin()) return;
  w.FlushBatch();
  if (IsDepthFormat(src->Desc().Format) || IsDepthFormat(dst->Desc().Format)) return;
  GLuint from = w.FramebufferOf(src, nullptr);
  GLuint to = w.FramebufferOf(dst, nullptr);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(sr->left, sr->top, sr->right, sr->bottom, dr->left, dr->top, dr->right, dr->bottom,
                    GL_COLOR_BUFFER_BIT, filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
  m.forced |= kDirtyTargets | kDirtyRenderStates;
}

void GlDevice::OnReset() {
  Impl& m = *impl_;
  GlWork w(this, m);
  if (!w.Begin()) return;
  m.batch.bytes.clear();
  m.batch.vertices = 0;
  m.forced |= kDirtyAll;
  m.current = nullptr;
  m.context->SetSwapInterval(PresentParameters().PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  BOOL fullScreen = !PresentParameters().Windowed;
  if ((IsWindowFullScreen(m.context->window()) != FALSE) != (fullScreen != FALSE)) {
    SetWindowFullScreen(m.context->window(), fullScreen);
    m.madeFullScreen = fullScreen;
  }
  if (m.multithreaded) m.context->ReleaseCurrent();
}

bool GlDevice::ReadSurface(IDirect3DSurface9* surface, Image* image) {
  Guard g(Mutex());
  auto* s = static_cast<Surface*>(surface);
  if (!s || !image || !(s->Desc().Usage & D3DUSAGE_RENDERTARGET)) return false;
  Impl& m = *impl_;
  GlWork w(this, m);
  if (!w.Begin()) return false;
  w.FlushBatch();
  glBindFramebuffer(GL_FRAMEBUFFER, w.FramebufferOf(s, nullptr));
  image->width = static_cast<int>(s->Desc().Width);
  image->height = static_cast<int>(s->Desc().Height);
  image->rgba.resize(static_cast<std::size_t>(image->width) * image->height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, image->width, image->height, GL_RGBA, GL_UNSIGNED_BYTE, image->rgba.data());
  m.forced |= kDirtyTargets;
  return glGetError() == GL_NO_ERROR;
}

bool GlDevice::SaveBackBufferPng(const std::string& path, std::string* error) {
  Image image;
  if (!ReadSurface(BackBuffer(), &image)) {
    if (error) *error = "the back buffer cannot be read";
    return false;
  }
  return WritePng(path, image, error);
}

// Direct3D ---------------------------------------------------------------------------------

HRESULT GlDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  HRESULT hr = StateDirect3D::CreateDevice(adapter, type, focusWindow, behaviorFlags, params, device);
  if (FAILED(hr)) return hr;
  auto* gl = static_cast<GlDevice*>(static_cast<StateDevice*>(*device));
  if (!gl->Ready()) {
    OutputDebugStringA(("OpenGL device: " + gl->Error() + "\n").c_str());
    (*device)->Release();
    *device = nullptr;
    return D3DERR_NOTAVAILABLE;
  }
  return D3D_OK;
}

StateDevice* GlDirect3D::NewDevice(HWND window, DWORD behavior, const D3DPRESENT_PARAMETERS& params) {
  return new GlDevice(this, Config(), window, behavior, params);
}

AdapterConfig GlAdapterConfig() {
  AdapterConfig c = StateAdapterConfig();
  GraphicsAdapterInfo info = QueryGraphicsAdapter();
  if (info.videoMemoryMb) c.textureMemory = std::min<std::uint32_t>(info.videoMemoryMb, 4095) << 20;
  DisplayMode desk = DesktopDisplayMode();
  if (desk.width > 0 && desk.height > 0)
    c.desktop = {UINT(desk.width), UINT(desk.height), UINT(std::max(desk.refreshRate, 0)), D3DFMT_X8R8G8B8};
  std::vector<DisplayMode> modes = ListDisplayModes();
  if (!modes.empty()) {
    c.modes.clear();
    for (const DisplayMode& d : modes)
      c.modes.push_back({UINT(d.width), UINT(d.height), UINT(std::max(d.refreshRate, 0)), D3DFMT_X8R8G8B8});
  }
  c.multisampleMask = 0;  // the back buffer is drawn without multisampling
  return c;
}

}  // namespace platform::d3d9_gl

namespace platform {

bool UseOpenGLDevice() {
  if (!HasDisplay()) {
    SetDeviceFactory(nullptr);
    return false;
  }
  SetDeviceFactory([]() -> IDirect3D9* { return new d3d9_gl::GlDirect3D(d3d9_gl::GlAdapterConfig()); });
  return true;
}

}  // namespace platform
