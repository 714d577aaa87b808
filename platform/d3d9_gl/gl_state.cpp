// Direct3D state sent to OpenGL: render states, samplers, textures, programs, uniforms.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/fnv1a.h"
#include "platform/base/system.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9_gl/gl_translate.h"
#include "platform/d3d9_gl/gl_work.h"
#include "platform/d3d9_gl/texture_data.h"

namespace platform::d3d9_gl {

using namespace platform::d3d9;

// True when any of `states` differs from what OpenGL was last given (or nothing was).
bool GlWork::Changed(std::initializer_list<D3DRENDERSTATETYPE> states) {
  if (!m_.appliedValid) return true;
  const auto& rs = dev_.State().renderStates;
  for (D3DRENDERSTATETYPE t : states)
    if (rs[t] != m_.applied[t]) return true;
  return false;
}

// Render states by group, each sent to OpenGL only when its values changed.
void GlWork::ApplyRenderStates() {
  const auto& rs = dev_.State().renderStates;
  // m_.hasDepth can change while the render states stay the same. The depth test and the stencil
  // test both depend on it, so a change here forces those two groups out again.
  bool depthChanged = m_.appliedHasDepth != m_.hasDepth;
  if (depthChanged || Changed({D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC})) {
    bool depth = m_.hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));
  }
  // The list has to name every state the block reads. Factors are not sent while blending is off,
  // yet they are recorded as applied at the end; with D3DRS_ALPHABLENDENABLE in the list, the
  // whole group goes out when blending is turned on.
  if (Changed({D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP,
               D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA,
               D3DRS_BLENDOPALPHA, D3DRS_BLENDFACTOR})) {
    if (rs[D3DRS_ALPHABLENDENABLE]) {
      glEnable(GL_BLEND);
      GLenum src = GlBlend(rs[D3DRS_SRCBLEND]), dst = GlBlend(rs[D3DRS_DESTBLEND]);
      // The two BOTH values set source and destination together and override D3DRS_DESTBLEND.
      // GlBlend has no case for them and has returned GL_ONE up to here.
      if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA)
        src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
      if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA)
        src = GL_ONE_MINUS_SRC_ALPHA, dst = GL_SRC_ALPHA;
      if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        glBlendFuncSeparate(src, dst, GlBlend(rs[D3DRS_SRCBLENDALPHA]),
                            GlBlend(rs[D3DRS_DESTBLENDALPHA]));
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
      default:
        glDisable(GL_CULL_FACE);
    }
    glFrontFace(GL_CCW);
  }
  if (Changed({D3DRS_COLORWRITEENABLE})) {
    // Bits 0 to 3 stand for red, green, blue and alpha: a mask of 7 writes the colours and leaves
    // the target's alpha alone.
    DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE,
                mask & 4 ? GL_TRUE : GL_FALSE, mask & 8 ? GL_TRUE : GL_FALSE);
  }
  if (Changed({D3DRS_FILLMODE}))
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                     : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                             : GL_FILL);
  if (depthChanged ||
      Changed({D3DRS_STENCILENABLE, D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK,
               D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILWRITEMASK})) {
    // The stencil test needs an attached depth surface as well as the render state; without one it
    // is turned off whatever the device asks for.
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
  // Sent on every call, outside the comparison above, because the rectangle is not a render state
  // and Changed cannot see it move.
  ApplyScissor();
  m_.applied = rs;
  m_.appliedHasDepth = m_.hasDepth;
  // While m_.reapplyAll is set the record never becomes valid, so Changed answers true for every
  // group on the next call too.
  m_.appliedValid = !m_.reapplyAll;
}

// Turns the device's edge rectangle into OpenGL's origin and size. The top edge serves as y
// without a flip because targets are drawn top row first.
void GlWork::ApplyScissor() {
  const DeviceState& s = dev_.State();
  if (s.renderStates[D3DRS_SCISSORTESTENABLE]) {
    const RECT& r = s.scissor;
    glEnable(GL_SCISSOR_TEST);
    // OpenGL rejects negative sizes, so a reversed rectangle becomes an empty one: left 10 and
    // right 5 give width 0, which clips everything.
    glScissor(r.left, r.top, std::max<LONG>(0, r.right - r.left),
              std::max<LONG>(0, r.bottom - r.top));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

// The depth range belongs to the viewport in Direct3D but is a separate call in OpenGL, so both
// are sent together. X and Y need no flip, as with the scissor rectangle.
void GlWork::ApplyViewport() {
  const D3DVIEWPORT9& v = dev_.State().viewport;
  glViewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
             static_cast<GLsizei>(v.Height));
  ApplyDepthRange();
}

// Screen-space vertices carry their final depth; the viewport's depth range scales only
// transformed ones.
void GlWork::ApplyDepthRange() {
  const DeviceState& s = dev_.State();
  // A vertex shader takes over even when the layout is pretransformed. The choice is stored so
  // that ApplyState can tell when a new layout or shader reverses it without the viewport having
  // changed.
  m_.screenDepth = m_.layout.inputs.pretransformed && !s.vertexShader;
  if (m_.screenDepth)
    glDepthRange(0.0, 1.0);
  else
    glDepthRange(s.viewport.MinZ, s.viewport.MaxZ);
}

// Brings the sampler object of each stage that has a texture in line with the device, sending just
// the parameters that differ from m_.samplerParams. Empty stages are skipped, so this must run
// again when a texture is set, not just when a sampler state changes; ApplyState does so.
void GlWork::ApplySamplers() {
  const DeviceState& s = dev_.State();
  for (unsigned i = 0; i < D3D_MAX_SAMPLERS; ++i) {
    if (!s.textures[i]) continue;
    const auto& ss = s.samplerStates[i];
    GLuint smp = m_.samplers[i];
    SamplerParams& had = m_.samplerParams[i];
    // A fresh record matches nothing sent before, which makes the comparisons below send their
    // values again.
    if (m_.reapplyAll) had = SamplerParams();
    // Anisotropic filtering ranks above linear in Direct3D's numbering, so >= takes it as linear
    // here; the degree of anisotropy is sent separately below.
    bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    GLenum min = linearMin ? GL_LINEAR : GL_NEAREST;
    // OpenGL folds the mip filter into the minification filter. With no mip filter neither test
    // matches, min keeps its plain form and just the base level is sampled. Linear minification
    // with a point mip filter becomes GL_LINEAR_MIPMAP_NEAREST.
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
      min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
      min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    // The parameter had is a single remembered field and hides the whole record of the same name
    // outside the lambda.
    auto send = [smp](GLint& had, GLenum name, GLint value) {
      if (had == value) return;
      glSamplerParameteri(smp, name, value);
      had = value;
    };
    send(had.minFilter, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    send(had.magFilter, GL_TEXTURE_MAG_FILTER,
         ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    send(had.wrapS, GL_TEXTURE_WRAP_S, static_cast<GLint>(GlAddress(ss[D3DSAMP_ADDRESSU])));
    send(had.wrapT, GL_TEXTURE_WRAP_T, static_cast<GLint>(GlAddress(ss[D3DSAMP_ADDRESSV])));
    // Depth textures are shadow maps: sampling compares the coordinate's r with the depth.
    bool depth = IsDepthFormat(AsTexture(s.textures[i])->Format());
    // A negative compare marks a record to which nothing has been sent. The comparison function
    // never varies, so it goes out once, and it must precede the next line, which overwrites the
    // mark.
    if (had.compare < 0) glSamplerParameteri(smp, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    send(had.compare, GL_TEXTURE_COMPARE_MODE, depth ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    // Any 32-bit value is a possible colour, so none can mean "not sent yet"; borderSet says that
    // instead. The bias below works the same way.
    if (!had.borderSet || had.border != ss[D3DSAMP_BORDERCOLOR]) {
      float border[4];
      ColourOf(ss[D3DSAMP_BORDERCOLOR], border);
      glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
      had.border = ss[D3DSAMP_BORDERCOLOR];
      had.borderSet = true;
    }
    if (!had.lodBiasSet || had.lodBias != ss[D3DSAMP_MIPMAPLODBIAS]) {
      // Direct3D passes the bias as the bits of a float: 0x3F800000 is 1.0. The record compares
      // the raw bits, and they are turned into a float just for the call.
      glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, DwordToFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
      had.lodBias = ss[D3DSAMP_MIPMAPLODBIAS];
      had.lodBiasSet = true;
    }
    // A limit of 0 means that the parameter is not sent at all. Otherwise the request is held
    // between 1 and the limit: 16 with a limit of 8 gives 8, and 0 gives 1. Without an anisotropic
    // filter the value is 1, which turns the effect off.
    if (m_.maxAnisotropy > 0) {
      float a =
          ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ||
                  ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC
              ? std::clamp(static_cast<float>(ss[D3DSAMP_MAXANISOTROPY]), 1.0f, m_.maxAnisotropy)
              : 1.0f;
      if (a != had.anisotropy) {
        glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
        had.anisotropy = a;
      }
    }
  }
}

// Binds the textures of the stages; returns the stages that have one.
unsigned GlWork::BindTextures() {
  const DeviceState& s = dev_.State();
  unsigned bound = 0;
  for (unsigned i = 0; i < D3D_MAX_SAMPLERS; ++i) {
    // An empty stage keeps whatever its unit had bound; its clear bit in the result is what tells
    // the program lookup that there is no texture.
    if (!s.textures[i]) continue;
    Texture* t = AsTexture(s.textures[i]);
    GLuint name = EnsureTexture(t);
    if (!m_.unitsKnown) BindForUpload(0);  // learns the units' state
    // glBindTexture works on the active unit, so the unit is selected first, and the calls are
    // saved when the unit already holds this name.
    if (m_.unitTextures[i] != name) {
      ActiveUnit(i);
      glBindTexture(GL_TEXTURE_2D, name);
      m_.unitTextures[i] = name;
    }
    // Read after EnsureTexture, since the backend is used here without a null check.
    GlResource* r = static_cast<GlResource*>(t->backend.get());
    // MAXMIPLEVEL names the largest level used: OpenGL's base level.
    GLint base = std::min<GLint>(static_cast<GLint>(s.samplerStates[i][D3DSAMP_MAXMIPLEVEL]),
                                 static_cast<GLint>(t->GetLevelCount()) - 1);
    // The base level is stored in the texture object, not in the sampler, so it is remembered with
    // the texture's resource. The clamp above keeps it on an existing level: 5 on a texture of
    // three levels gives 2. The unit is selected again because the bind may have been skipped.
    if (r->baseLevel != base) {
      ActiveUnit(i);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base);
      r->baseLevel = base;
    }
    // glBindSampler names its unit directly and does not depend on the active one.
    if (m_.unitSamplers[i] != m_.samplers[i]) {
      glBindSampler(i, m_.samplers[i]);
      m_.unitSamplers[i] = m_.samplers[i];
    }
    // One bit per stage: textures in stages 0 and 2 give 5.
    bound |= 1u << i;
  }
  // ApplyState compares this with the earlier value, because the set of bound stages is part of
  // the fixed-function key.
  m_.boundStages = bound;
  return bound;
}

// The render states in the fixed-function key differ from those last keyed.
bool GlWork::KeyStatesChanged() {
  // Entries match m_.keyStates by position, and the assertion keeps the two lengths equal. A
  // render state that starts to influence the key has to be added to both.
  static constexpr D3DRENDERSTATETYPE kKeyStates[] = {
      D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE, D3DRS_SPECULARENABLE,
      D3DRS_SHADEMODE,         D3DRS_ALPHATESTENABLE,  D3DRS_ALPHAFUNC,
      D3DRS_FOGENABLE,         D3DRS_FOGTABLEMODE,     D3DRS_FOGVERTEXMODE};
  static_assert(std::size(kKeyStates) == sizeof(GlDevice::Impl::keyStates) / sizeof(DWORD));
  const auto& rs = dev_.State().renderStates;
  bool changed = false;
  // The loop does not stop at the first difference, since it also records the new values; leaving
  // early would keep stale ones for the later entries.
  for (std::size_t i = 0; i < std::size(kKeyStates); ++i) {
    if (rs[kKeyStates[i]] != m_.keyStates[i]) changed = true;
    m_.keyStates[i] = rs[kKeyStates[i]];
  }
  return changed;
}

// Finds or builds the program for the current shaders, using generated source for a missing vertex
// or pixel half. Returns null when it cannot be built. m_.layout and the bound stages must be up
// to date, as both go into the key.
Program* GlWork::ProgramFor(unsigned boundTextures) {
  const DeviceState& s = dev_.State();
  const ShaderProgram* vs =
      s.vertexShader ? &static_cast<VertexShader*>(s.vertexShader)->Program() : nullptr;
  const ShaderProgram* ps =
      s.pixelShader ? &static_cast<PixelShader*>(s.pixelShader)->Program() : nullptr;
  ++m_.stats.programLookups;
  ProgramKey key;
  // Zeroing makes the unset parts equal. When both shaders are registered ones the fixed-function
  // part stays zero, so changes of fixed-function state do not create further programs.
  std::memset(&key, 0, sizeof key);
  key.vs = vs;
  key.ps = ps;
  if (!vs || !ps)
    key.ffp = MakeFfpKey(s, m_.layout.inputs, boundTextures & ((1u << kFfpStages) - 1));
  if (vs) key.ffp.flatShade = 0;  // the program's outputs are smooth; the stages must match them
  // ApplyState looks the program up again on a transform change when this is set. With two
  // registered shaders the fog mode is zero and the flag is false.
  m_.keyedFogTable = key.ffp.fogMode == 3;
  auto it = m_.programs.find(key);
  // An entry with id 0 is a build that failed earlier. It yields null at once, without compiling
  // and reporting the same error for every draw.
  if (it != m_.programs.end()) return it->second.id ? &it->second : nullptr;
  ++m_.stats.shaderMisses;
  // The entry is created before the build, so a failure leaves it behind with no id. The container
  // must not move its entries: m_.keyed and m_.current keep pointers to them.
  Program& p = m_.programs[key];
  std::string log;
  GLuint v =
      Compile(GL_VERTEX_SHADER,
              vs ? WrapUserSource(vs->source, ShaderKind::Vertex) : FfpVertexSource(key.ffp), &log);
  GLuint f = Compile(
      GL_FRAGMENT_SHADER,
      ps ? WrapUserSource(ps->source, ShaderKind::Pixel) : FfpFragmentSource(key.ffp), &log);
  // Both halves have been compiled by now, so the log holds the errors of both, and the half that
  // succeeded has to be deleted here.
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    OutputDebugStringA(("shader compile failed: " + log + "\n").c_str());
    ++m_.stats.shaderFailures;
    return nullptr;
  }
  GLuint id = glCreateProgram();
  glAttachShader(id, v);
  glAttachShader(id, f);
  // Names are listed in the order of locations 0 to 3, which must agree with the kAttrib constants
  // that the vertex layouts use. Bindings take effect at linking, so they all come before
  // glLinkProgram.
  static const char* kNames[] = {"aPosition", "aDiffuse", "aSpecular", "aNormal"};
  for (GLuint i = 0; i < 4; ++i) glBindAttribLocation(id, i, kNames[i]);
  for (GLuint i = 0; i < 8; ++i)
    glBindAttribLocation(id, kAttribTexCoord0 + i, ("aTex" + std::to_string(i)).c_str());
  glBindAttribLocation(id, kAttribBlendWeight, "aBlendWeight");
  glBindFragDataLocation(id, 0, "oColor");
  glLinkProgram(id);
  // Deleting attached shaders just marks them; OpenGL frees them together with the program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {};
    glGetProgramInfoLog(id, sizeof buf - 1, nullptr, buf);
    OutputDebugStringA((std::string("shader link failed: ") + buf + "\n").c_str());
    glDeleteProgram(id);
    ++m_.stats.shaderFailures;
    return nullptr;
  }
  // Set after a successful link, as a nonzero id is what marks the entry as usable.
  p.id = id;
  // A uniform that the program does not use gets location -1, which SetUniforms and SendConstants
  // test before sending.
  p.wvp = glGetUniformLocation(id, "uWvp");
  p.worldView = glGetUniformLocation(id, "uWorldView");
  p.viewport = glGetUniformLocation(id, "uViewport");
  p.fog = glGetUniformLocation(id, "uFog");
  p.tfactor = glGetUniformLocation(id, "uTFactor");
  p.alphaRef = glGetUniformLocation(id, "uAlphaRef");
  p.alphaFunc = glGetUniformLocation(id, "uAlphaFunc");
  p.fogEnable = glGetUniformLocation(id, "uFogEnable");
  p.pointSize = glGetUniformLocation(id, "uPointSize");
  p.pointScale = glGetUniformLocation(id, "uPointScale");
  p.fogColor = glGetUniformLocation(id, "uFogColor");
  p.vc = glGetUniformLocation(id, "vc");
  p.pc = glGetUniformLocation(id, "pc");
  p.vcCount = ArraySize(id, "vc");
  p.pcCount = ArraySize(id, "pc");
  // Array elements at consecutive locations (as drivers lay them out) take ranges.
  auto consecutive = [id](GLint base, GLint count, const char* name) {
    // Only the last element is checked: with vc at location 10 and 256 elements, vc[255] has to be
    // at 265. If it is not, SendConstants sends whole arrays.
    return base >= 0 && count > 0 &&
           glGetUniformLocation(
               id, (std::string(name) + "[" + std::to_string(count - 1) + "]").c_str()) ==
               base + count - 1;
  };
  p.vcRanges = consecutive(p.vc, p.vcCount, "vc");
  p.pcRanges = consecutive(p.pc, p.pcCount, "pc");
  // glUniform1i writes to the program in use, so this one is made current first. Sampler uTex3
  // then reads unit 3, the unit BindTextures uses for stage 3.
  glUseProgram(id);
  for (GLint i = 0; i < 8; ++i) {
    GLint loc = glGetUniformLocation(id, ("uTex" + std::to_string(i)).c_str());
    if (loc >= 0) glUniform1i(loc, i);
  }
  // The program in use was changed behind ApplyState's record. Clearing it makes ApplyState select
  // the program and send its uniforms.
  m_.current = nullptr;
  return &p;
}

// Sends every uniform the program has, with no comparison of values; ApplyState decides when that
// is needed. The program must already be in use.
void GlWork::SetUniforms(const Program& p) {
  const DeviceState& s = dev_.State();
  const auto& rs = s.renderStates;
  const D3DVIEWPORT9& v = s.viewport;
  if (p.viewport >= 0)
    glUniform4f(p.viewport, static_cast<float>(v.X), static_cast<float>(v.Y),
                static_cast<float>(v.Width), static_cast<float>(v.Height));
  if (p.wvp >= 0 || p.worldView >= 0) {
    // Direct3D multiplies row vectors, so the first transform stands on the left: world, view,
    // projection. Sent without transposing, the rows become OpenGL's columns, and matrix times
    // vector in the shader gives the same result.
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
  // The reference is compared on a scale of 0 to 255, so it is not divided, and the bits above the
  // low eight are dropped: 0x1FF counts as 255.
  if (p.alphaRef >= 0) glUniform1f(p.alphaRef, static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
  // Function 0 stands for a disabled test: the wrapper of registered pixel programs has no branch
  // for it and lets the pixel pass.
  if (p.alphaFunc >= 0)
    glUniform1i(p.alphaFunc,
                rs[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(rs[D3DRS_ALPHAFUNC]) : 0);
  if (p.fogEnable >= 0) glUniform1i(p.fogEnable, rs[D3DRS_FOGENABLE] ? 1 : 0);
  if (p.pointSize >= 0) {
    // A maximum of zero or less is replaced by 64, so that an unset value does not shrink points
    // to nothing.
    float max = DwordToFloat(rs[D3DRS_POINTSIZE_MAX]);
    glUniform3f(p.pointSize, DwordToFloat(rs[D3DRS_POINTSIZE]),
                DwordToFloat(rs[D3DRS_POINTSIZE_MIN]), max > 0 ? max : 64.0f);
  }
  if (p.pointScale >= 0)
    glUniform3f(p.pointScale, DwordToFloat(rs[D3DRS_POINTSCALE_A]),
                DwordToFloat(rs[D3DRS_POINTSCALE_B]), DwordToFloat(rs[D3DRS_POINTSCALE_C]));
}

// Brings the program's constant arrays up to the device's. Each program remembers the generation
// it last received, so one that was idle for some draws is caught up when it is used again.
void GlWork::SendConstants(Program& p) {
  const DeviceState& s = dev_.State();
  auto send = [](GLint location, GLint count, bool ranges, const float* regs, std::uint64_t& had,
                 std::uint64_t now, const d3d9::RegisterRange& last) {
    // The program either has no such array or already holds this generation.
    if (location < 0 || had == now) return;
    // Being exactly one generation behind means that just the last change is missing. A program at
    // 7 gets that range when the count is 8; one at 5 has missed other changes and gets the whole
    // array.
    if (ranges && had + 1 == now) {
      // The program holds everything but the last change: that range alone.
      GLint end = std::min<GLint>(count, static_cast<GLint>(last.end));
      // The end is clipped to the array: registers 90 to 100 in an array of 96 send 90 to 95. A
      // change wholly beyond the array sends nothing, and the program still counts as up to date.
      GLint begin = static_cast<GLint>(last.begin);
      if (begin < end) glUniform4fv(location + begin, end - begin, regs + 4 * begin);
    } else {
      glUniform4fv(location, count, regs);
    }
    had = now;
  };
  send(p.vc, p.vcCount, p.vcRanges && !m_.reapplyAll, s.vsConstants[0].data(), p.vcGeneration,
       m_.vcGeneration, m_.vcChanged);
  send(p.pc, p.pcCount, p.pcRanges && !m_.reapplyAll, s.psConstants[0].data(), p.pcGeneration,
       m_.pcGeneration, m_.pcChanged);
  if (m_.checkConstants) CheckConstants(p);
}

// Reads the constants back from OpenGL and compares them with the device's registers. It runs only
// when m_.checkConstants is set, since reading back makes the driver answer for each register.
void GlWork::CheckConstants(const Program& p) {
  const DeviceState& s = dev_.State();
  const auto check = [&](const char* kind, GLint location, GLint count, bool ranges,
                         const float* regs, UINT used) {
    // Element r is read at location + r, which holds only for arrays with consecutive locations;
    // others are passed over.
    if (location < 0 || !ranges) return true;
    for (GLint r = 0; r < count && static_cast<UINT>(r) < used; ++r) {
      float held[4];
      glGetUniformfv(p.id, location + r, held);
      // Compared bit by bit, so a NaN matches itself while 0.0 and -0.0 differ.
      if (std::memcmp(held, regs + 4 * r, sizeof held) == 0) continue;
      // Just the first mismatch is printed, to keep a lasting fault from flooding stderr; later
      // ones are counted.
      if (m_.stats.constantMismatches == 0) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "gl check: %s constant %d of program %u holds %g %g %g %g, the device %g "
                      "%g %g %g\n",
                      kind, r, p.id, held[0], held[1], held[2], held[3], regs[4 * r],
                      regs[4 * r + 1], regs[4 * r + 2], regs[4 * r + 3]);
        std::fputs(line, stderr);
      }
      return false;
    }
    return true;
  };
  if (!check("vertex", p.vc, p.vcCount, p.vcRanges, s.vsConstants[0].data(), s.vsConstantsUsed) ||
      !check("pixel", p.pc, p.pcCount, p.pcRanges, s.psConstants[0].data(), s.psConstantsUsed))
    ++m_.stats.constantMismatches;
}

// The render states that feed uniforms differ from those last sent.
bool GlWork::UniformStatesChanged() {
  const auto& rs = dev_.State().renderStates;
  // These are the render states SetUniforms reads. One that is added there but not here would
  // change without being sent while the same program stays in use.
  static constexpr D3DRENDERSTATETYPE kUniformStates[] = {
      D3DRS_FOGSTART,      D3DRS_FOGEND,       D3DRS_FOGDENSITY,    D3DRS_FOGCOLOR,
      D3DRS_TEXTUREFACTOR, D3DRS_ALPHAREF,     D3DRS_ALPHAFUNC,     D3DRS_ALPHATESTENABLE,
      D3DRS_FOGENABLE,     D3DRS_POINTSIZE,    D3DRS_POINTSIZE_MIN, D3DRS_POINTSIZE_MAX,
      D3DRS_POINTSCALE_A,  D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C};
  static_assert(std::size(kUniformStates) == sizeof(GlDevice::Impl::uniformStates) / sizeof(DWORD));
  bool changed = !m_.uniformStatesValid;
  for (std::size_t i = 0; i < std::size(kUniformStates); ++i) {
    if (rs[kUniformStates[i]] != m_.uniformStates[i]) changed = true;
    m_.uniformStates[i] = rs[kUniformStates[i]];
  }
  // With m_.reapplyAll the record stays invalid, so the next call reports a change again.
  m_.uniformStatesValid = !m_.reapplyAll;
  return changed;
}

// The product applies a first and then b to a row vector. The result is built in a separate
// matrix, so a and b may be the same one.
D3DMATRIX GlWork::Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a.m[i][k] * b.m[k][j];
      r.m[i][j] = v;
    }
  return r;
}

// A vertex declaration takes precedence over the FVF code. The resulting m_.layout feeds the depth
// range, the program key and the vertex arrays, so it has to be renewed before them.
void GlWork::ApplyLayout() {
  const DeviceState& s = dev_.State();
  if (s.declaration)
    m_.layout = LayoutOfDeclaration(static_cast<VertexDeclaration*>(s.declaration));
  else
    m_.layout = LayoutOfFvf(s.fvf);
  // A hash of the attributes: equal lists share their vertex arrays.
  std::uint64_t h = kFnv1aBasis;
  auto mix = [&h](std::uint64_t v) { h = Fnv1a(&v, sizeof v, h); };
  for (const VertexAttrib& a : m_.layout.attribs) {
    mix(a.location);
    // Two 32-bit values share one word without overlapping: size 3 with GL_FLOAT, 0x1406, gives
    // 0x300001406.
    mix(static_cast<std::uint64_t>(a.size) << 32 | a.type);
    mix(static_cast<std::uint64_t>(a.normalized) << 32 | a.offset);
  }
  m_.layout.key = h;
}

// Binds a vertex array for the buffer and returns the number of vertices to add to the draw's
// indices. The offset is split into whole vertices and a rest: 100 with stride 32 gives shift 3
// and base 4. Draws at different vertices of one buffer thus share a vertex array. Stride 0 cannot
// be divided by, so the whole offset goes into the base.
GLint GlWork::UseVertexArray(GLuint buffer, UINT offset, UINT stride) {
  VaoKey key{m_.layout.key, buffer, stride, stride ? offset % stride : offset};
  GLint shift = stride ? static_cast<GLint>(offset / stride) : 0;
  // The layout is covered by the key, so an equal key means that the right array is already bound.
  if (m_.vertexArray && !m_.reapplyAll && m_.vaoKey == key) return shift;
  VertexArray& va = m_.vaos[key];
  if (!va.vao || m_.reapplyAll) {
    if (!va.vao) glGenVertexArrays(1, &va.vao);
    glBindVertexArray(va.vao);
    // Zero records that no index buffer is known for this array, so it has to be bound again.
    va.elements = 0;
    // glVertexAttribPointer captures the buffer bound at the time of the call, so this bind must
    // come before the loop. Its last argument is a byte offset into that buffer, not an address.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (const VertexAttrib& a : m_.layout.attribs) {
      glEnableVertexAttribArray(a.location);
      glVertexAttribPointer(a.location, a.size, a.type, a.normalized, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(std::uintptr_t(key.base) + a.offset));
    }
  } else {
    glBindVertexArray(va.vao);
  }
  m_.vaoKey = key;
  m_.vertexArray = &va;
  return shift;
}

// Drops the vertex arrays that read from deleted buffers. OpenGL may give a deleted name to a new
// buffer, and a key with the old name would then find an array built for the old one.
void GlWork::ForgetVertexArrays(const std::vector<GLuint>& buffers) {
  auto deleted = [&](GLuint b) {
    return std::find(buffers.begin(), buffers.end(), b) != buffers.end();
  };
  for (auto it = m_.vaos.begin(); it != m_.vaos.end();) {
    if (deleted(it->first.buffer)) {
      glDeleteVertexArrays(1, &it->second.vao);
      it = m_.vaos.erase(it);
    } else {
      // A new buffer may take a deleted one's name: bind the indices again.
      if (deleted(it->second.elements)) it->second.elements = 0;
      ++it;
    }
  }
  // The pointer may refer to an entry just erased; null makes UseVertexArray look its key up
  // again.
  m_.vertexArray = nullptr;
}

// Everything a draw needs; false when nothing can be drawn (no program).
bool GlWork::ApplyState(DWORD dirty) {
  dirty |= m_.forced;
  // Kept aside because the records below depend on which bits were forced, while m_.forced itself
  // is cleared so that they act once.
  DWORD forced = m_.forced;
  m_.forced = 0;
  if (m_.reapplyAll) {
    dirty = kDirtyAll;
    m_.unitsKnown = false;
    m_.keyedValid = false;
  }
  // Forced render states mean that OpenGL may no longer hold what was recorded, so comparing with
  // the records could wrongly skip a call.
  if (forced & kDirtyRenderStates) m_.appliedValid = m_.uniformStatesValid = false;
  // Comes first because the depth range and the program key below read m_.layout.
  if (dirty & kDirtyDeclaration) {
    ApplyLayout();
    m_.vertexArray = nullptr;
  }
  if (dirty & kDirtyTargets) BindTargets();
  if (dirty & (kDirtyViewport | kDirtyTargets)) ApplyViewport();
  // New targets count as well, since they can change m_.hasDepth. ApplyRenderStates ends with the
  // scissor, so that is applied alone just when the render states are not.
  if (dirty & (kDirtyRenderStates | kDirtyTargets))
    ApplyRenderStates();
  else if (dirty & kDirtyScissor)
    ApplyScissor();
  if (dirty & (kDirtySamplers | kDirtyTextures)) ApplySamplers();
  if ((dirty & (kDirtyDeclaration | kDirtyVertexShader)) &&
      m_.screenDepth != (m_.layout.inputs.pretransformed && !dev_.State().vertexShader))
    ApplyDepthRange();
  // Textures: bound again only when a binding, a sampler or a texture's memory changed.
  unsigned before = m_.boundStages;
  if (!m_.unitsKnown || (dirty & (kDirtyTextures | kDirtySamplers | kDirtyTextureContents)))
    BindTextures();
  // The program: looked up again only when an input of its key changed.
  bool rekey =
      !m_.keyedValid || m_.boundStages != before ||
      (dirty & (kDirtyStageStates | kDirtyDeclaration | kDirtyVertexShader | kDirtyPixelShader)) ||
      ((dirty & kDirtyRenderStates) && KeyStatesChanged()) ||
      ((dirty & kDirtyTransforms) && m_.keyed && m_.keyedFogTable);
  if (rekey) {
    // With no valid key the test above stops at its first term and records nothing, so the states
    // are recorded here for the next comparison.
    if (!m_.keyedValid) KeyStatesChanged();
    m_.keyed = ProgramFor(m_.boundStages);
    // A failed build leaves the key invalid, so the next draw asks again; ProgramFor answers from
    // its stored failure.
    m_.keyedValid = m_.keyed != nullptr && !m_.reapplyAll;
  }
  // Taken whatever happens below, so that no change is left behind.
  if (dirty & kDirtyVertexConstants) {
    m_.vcChanged = dev_.TakeDirtyConstants(ShaderKind::Vertex);
    // Raised once for each range taken: SendConstants relies on a step of one meaning exactly one
    // missed change.
    ++m_.vcGeneration;
  }
  if (dirty & kDirtyPixelConstants) {
    m_.pcChanged = dev_.TakeDirtyConstants(ShaderKind::Pixel);
    ++m_.pcGeneration;
  }
  Program* p = m_.keyed;
  if (!p) return false;
  bool uniformStates = (dirty & kDirtyRenderStates) && UniformStatesChanged();
  // Uniform values belong to a program, so after a switch all are sent, whichever states changed
  // in the meantime.
  if (p != m_.current) {
    glUseProgram(p->id);
    m_.current = p;
    SetUniforms(*p);
  } else if (uniformStates || (dirty & (kDirtyTransforms | kDirtyViewport | kDirtyTargets))) {
    SetUniforms(*p);
  }
  // Called for every draw, because a program just selected may be generations behind even if no
  // constant changed now.
  SendConstants(*p);
  return true;
}

}  // namespace platform::d3d9_gl
