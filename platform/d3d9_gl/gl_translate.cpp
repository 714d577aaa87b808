// Direct3D values as OpenGL ones: blend factors, comparisons, addressing, vertex layouts,
// texture upload formats, and the wrapping of registered programs.
#include "platform/d3d9_gl/gl_translate.h"

#include <algorithm>
#include <string>

namespace platform::d3d9_gl {

using namespace platform::d3d9;

// Creates the OpenGL side of an object on first use, so bin matters only then. The cast is
// unchecked: a backend already present must be a GlResource.
GlResource* Res(ChildObject* o, const std::shared_ptr<GlGarbage>& bin) {
  if (!o->backend) o->backend = std::make_unique<GlResource>(bin);
  return static_cast<GlResource*>(o->backend.get());
}

// Unchecked as well: the pointer must be a two-dimensional texture of this implementation, as a
// cube or volume texture would be misread.
Texture* AsTexture(IDirect3DBaseTexture9* t) {
  return static_cast<Texture*>(static_cast<IDirect3DTexture9*>(t));
}

// Splits 0xAARRGGBB into red, green, blue and alpha from 0 to 1: 0x80FF0000 gives 1, 0, 0 and
// 128/255, about 0.502.
void ColourOf(D3DCOLOR c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// Unlisted values give GL_ONE. That includes the two BOTH factors, which ApplyRenderStates
// replaces afterwards for the colour factors.
GLenum GlBlend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_ONE:
      return GL_ONE;
    case D3DBLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
      return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
      return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
      return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
      return GL_ONE;
  }
}

GLenum GlBlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT:
      return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
      return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
      return GL_MIN;
    case D3DBLENDOP_MAX:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}

// The names cross over: Direct3D's INCR and DECR wrap around, while OpenGL's GL_INCR and GL_DECR
// stop at the limits and so match INCRSAT and DECRSAT.
GLenum GlStencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO:
      return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
      return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
      return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
      return GL_DECR;
    case D3DSTENCILOP_INVERT:
      return GL_INVERT;
    case D3DSTENCILOP_INCR:
      return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
      return GL_DECR_WRAP;
    default:
      return GL_KEEP;
  }
}

GLenum GlAddress(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
    // Mirroring once is treated as clamping, so coordinates below 0 repeat the edge texel.
    case D3DTADDRESS_MIRRORONCE:
      return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return GL_CLAMP_TO_BORDER;
    default:
      return GL_REPEAT;
  }
}

// Primitive type of a draw, and the list type it is merged as (0: not mergeable).
GLenum GlMode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}
// Strips and fans become separate triangles when merged, because joined strips would connect to
// each other. A strip of 5 vertices is 3 triangles, or 9 list vertices. Line strips give 0 and
// stay on their own.
GLenum ListMode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLES;
    default:
      return 0;
  }
}

// Finds the OpenGL layout that reads a format's texels as they are; the last value is the size of
// a texel in bytes. On false *u is left untouched, and the texels cannot be passed on unconverted.
bool DirectUpload(D3DFORMAT f, UploadFormat* u) {
  switch (f) {
    // The packed reversed type reads a texel as one 32-bit number with alpha in the top bits,
    // which is how Direct3D defines 0xAARRGGBB. The X format shares the layout, so its unused bits
    // arrive as alpha; AlphaIsOne names such formats.
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      *u = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4};
      return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      *u = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
      return true;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
      *u = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2};
      return true;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      *u = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2};
      return true;
    case D3DFMT_R5G6B5:
      *u = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2};
      return true;
    default:
      return false;
  }
}
// Formats that carry no alpha and must read as opaque. The X formats need this because
// DirectUpload stores them with an alpha channel filled from their unused bits.
bool AlphaIsOne(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_X8B8G8R8 || f == D3DFMT_X1R5G5B5 ||
         f == D3DFMT_X4R4G4B4 || f == D3DFMT_R5G6B5;
}

// Gives internal format, transfer format and type, then two flags: the first is set for the float
// formats with one or two channels, the second for the depth formats with stencil.
TargetFormat TargetFormatOf(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, false};
    // The 32-bit depth formats are kept in 24 bits as well, so depth read back has that precision.
    case D3DFMT_D24X8:
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE:
      return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, false};
    // Smaller stencils, such as the single bit of D15S1, get a full eight bits here.
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
    case D3DFMT_D15S1:
      return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true};
    case D3DFMT_R16F:
      return {GL_R16F, GL_RED, GL_HALF_FLOAT, true, false};
    case D3DFMT_G16R16F:
      return {GL_RG16F, GL_RG, GL_HALF_FLOAT, true, false};
    case D3DFMT_A16B16G16R16F:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false, false};
    case D3DFMT_R32F:
      return {GL_R32F, GL_RED, GL_FLOAT, true, false};
    case D3DFMT_G32R32F:
      return {GL_RG32F, GL_RG, GL_FLOAT, true, false};
    case D3DFMT_A32B32G32R32F:
      return {GL_RGBA32F, GL_RGBA, GL_FLOAT, false, false};
    default:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false};
  }
}

// An FVF code fixes the order of the parts but stores no offsets, so off adds them up in that
// order. XYZRHW with diffuse and one pair of texture coordinates puts them at 0, 16 and 20, for 28
// bytes in all.
VertexLayout LayoutOfFvf(DWORD fvf) {
  VertexLayout l;
  GLuint off = 0;
  DWORD pos = fvf & D3DFVF_POSITION_MASK;
  if (pos == D3DFVF_XYZRHW || pos == D3DFVF_XYZW) {
    l.attribs.push_back({kAttribPosition, 4, GL_FLOAT, GL_FALSE, 0});
    // Both forms have four floats, but just XYZRHW holds finished screen positions; XYZW is still
    // to be transformed.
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
  // The point size is not passed on as an attribute, yet its four bytes must be counted or the
  // later offsets would be wrong.
  if (fvf & D3DFVF_PSIZE) off += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    // GL_BGRA in place of a size makes OpenGL reorder the bytes of a Direct3D colour, stored as
    // blue, green, red, alpha. It is allowed only for normalized attributes.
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
    // Two bits per set, from bit 16 up, choose the number of floats, and code 0 means two, not
    // one. Code 1 in bits 18 and 19 gives set 1 three floats, or 12 bytes.
    GLint n = kSizes[(fvf >> (16 + 2 * i)) & 3];
    l.attribs.push_back({kAttribTexCoord0 + i, n, GL_FLOAT, GL_FALSE, off});
    off += 4 * n;
  }
  l.inputs.texCoords = std::min(tex, 8u);
  return l;
}

// Declarations carry their own offsets, so the elements may come in any order. Elements with a
// usage that has no attribute here are left out.
VertexLayout LayoutOfDeclaration(const VertexDeclaration* decl) {
  VertexLayout l;
  for (const D3DVERTEXELEMENT9& e : decl->Elements()) {
    // A vertex array is built from a single buffer, so elements of other streams are not used.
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
        // Colour 0 is diffuse and colour 1 specular; higher indices were skipped above.
        loc = e.UsageIndex ? kAttribSpecular : kAttribDiffuse;
        (e.UsageIndex ? l.inputs.specular : l.inputs.diffuse) = true;
        break;
      case D3DDECLUSAGE_NORMAL:
        loc = kAttribNormal;
        break;
      case D3DDECLUSAGE_BLENDWEIGHT:
        if (e.UsageIndex) continue;
        loc = kAttribBlendWeight;
        break;
      case D3DDECLUSAGE_TEXCOORD:
        if (e.UsageIndex > 7) continue;
        loc = kAttribTexCoord0 + e.UsageIndex;
        // Counts up to the highest set rather than the sets present: TEXCOORD2 alone gives 3.
        l.inputs.texCoords = std::max(l.inputs.texCoords, e.UsageIndex + 1u);
        break;
      default:
        continue;
    }
    // Starts as four floats, so the float types below change just the size and FLOAT4 changes
    // nothing.
    VertexAttrib a{loc, 4, GL_FLOAT, GL_FALSE, e.Offset};
    switch (e.Type) {
      case D3DDECLTYPE_FLOAT1:
        a.size = 1;
        break;
      case D3DDECLTYPE_FLOAT2:
        a.size = 2;
        break;
      case D3DDECLTYPE_FLOAT3:
        a.size = 3;
        break;
      case D3DDECLTYPE_FLOAT4:
        break;
      case D3DDECLTYPE_D3DCOLOR:
        a = {loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.Offset};
        break;
      // Not normalized: a byte of 255 reaches the shader as 255.0, while UBYTE4N turns it into
      // 1.0. The short types differ in the same way.
      case D3DDECLTYPE_UBYTE4:
        a = {loc, 4, GL_UNSIGNED_BYTE, GL_FALSE, e.Offset};
        break;
      case D3DDECLTYPE_UBYTE4N:
        a = {loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, e.Offset};
        break;
      case D3DDECLTYPE_SHORT2:
        a = {loc, 2, GL_SHORT, GL_FALSE, e.Offset};
        break;
      case D3DDECLTYPE_SHORT4:
        a = {loc, 4, GL_SHORT, GL_FALSE, e.Offset};
        break;
      case D3DDECLTYPE_SHORT2N:
        a = {loc, 2, GL_SHORT, GL_TRUE, e.Offset};
        break;
      case D3DDECLTYPE_SHORT4N:
        a = {loc, 4, GL_SHORT, GL_TRUE, e.Offset};
        break;
      case D3DDECLTYPE_USHORT2N:
        a = {loc, 2, GL_UNSIGNED_SHORT, GL_TRUE, e.Offset};
        break;
      case D3DDECLTYPE_USHORT4N:
        a = {loc, 4, GL_UNSIGNED_SHORT, GL_TRUE, e.Offset};
        break;
      case D3DDECLTYPE_FLOAT16_2:
        a = {loc, 2, GL_HALF_FLOAT, GL_FALSE, e.Offset};
        break;
      case D3DDECLTYPE_FLOAT16_4:
        a = {loc, 4, GL_HALF_FLOAT, GL_FALSE, e.Offset};
        break;
      default:
        continue;
    }
    l.attribs.push_back(a);
  }
  return l;
}

// Returns 0 on failure, with the shader already deleted, so the caller has nothing to free.
// Messages are appended to *log, which lets ProgramFor gather those of both halves in one string.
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
  if (body.rfind("#version", 0) == 0)
    body.erase(0, body.find('\n') == std::string::npos ? body.size() : body.find('\n'));
  std::string out = "#version 330 core\n";
  out += kind == ShaderKind::Vertex ? "out float vFog;\n" : "in float vFog;\n";
  // The program's main is renamed by the macro so that the wrapper can call it. The macro must be
  // undefined before the wrapper's own main follows.
  out += "#define main vl3UserMain\n#line 1\n" + body + "\n#undef main\n";
  if (kind == ShaderKind::Vertex) {
    // vFog starts at 1, so a program that does not write it gets no fog. Clip space is 2 wide, so
    // w / width moves x by half a pixel: 1/800 at width 800. Negating y puts the top row first,
    // and 2z - w maps depths 0 to w onto -w to w.
    out +=
        "uniform vec4 uViewport;\n"
        "void main() {\n  vFog = 1.0;\n  vl3UserMain();\n  vec4 c = gl_Position;\n"
        "  gl_Position = vec4(c.x + c.w / uViewport.z, -c.y + c.w / uViewport.w, 2.0 * c.z - c.w, "
        "c.w);\n}\n";
  } else {
    // Alpha is rounded to a whole number from 0 to 255, so that equality is meaningful: 0.5
    // becomes 128. Functions 0 and 8 match no branch and pass. Fog comes after the test and
    // changes just the colour: a vFog of 1 keeps it, 0 gives the fog colour.
    out +=
        "uniform float uAlphaRef;\nuniform int uAlphaFunc;\nuniform int uFogEnable;\nuniform vec4 "
        "uFogColor;\n"
        "void main() {\n  vl3UserMain();\n  float a = floor(oColor.a * 255.0 + 0.5);\n  bool pass "
        "= true;\n"
        "  if (uAlphaFunc == 1) pass = false;\n  else if (uAlphaFunc == 2) pass = a < uAlphaRef;\n"
        "  else if (uAlphaFunc == 3) pass = a == uAlphaRef;\n  else if (uAlphaFunc == 4) pass = a "
        "<= uAlphaRef;\n"
        "  else if (uAlphaFunc == 5) pass = a > uAlphaRef;\n  else if (uAlphaFunc == 6) pass = a "
        "!= uAlphaRef;\n"
        "  else if (uAlphaFunc == 7) pass = a >= uAlphaRef;\n  if (!pass) discard;\n"
        "  if (uFogEnable != 0) oColor.rgb = mix(uFogColor.rgb, oColor.rgb, clamp(vFog, 0.0, "
        "1.0));\n}\n";
  }
  return out;
}

// Returns the number of active elements, which can be less than declared, or 0 if the uniform is
// not in use. SendConstants clips its ranges to it.
GLint ArraySize(GLuint program, const char* name) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  // Array names may be reported with or without the [0], so both spellings are accepted.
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

// Serves the depth and the stencil test. D3DCMP_ALWAYS has no case of its own and shares the
// default with unknown values, which therefore let everything pass.
GLenum GlCompare(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER:
      return GL_NEVER;
    case D3DCMP_LESS:
      return GL_LESS;
    case D3DCMP_EQUAL:
      return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
      return GL_LEQUAL;
    case D3DCMP_GREATER:
      return GL_GREATER;
    case D3DCMP_NOTEQUAL:
      return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
      return GL_GEQUAL;
    default:
      return GL_ALWAYS;
  }
}

}  // namespace platform::d3d9_gl
