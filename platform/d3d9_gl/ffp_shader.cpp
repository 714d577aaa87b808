/*
 * Turns Direct3D 9 fixed-function state into GLSL 3.30 vertex and fragment shaders. MakeFfpKey
 * reduces render, stage and vertex state to a small key, and both generators read nothing but that
 * key, so equal keys give equal text. The string helpers each translate one piece and refer to
 * names the generated source declares. The vertex shader places the vertex and hands on colours,
 * coordinates and fog; the fragment shader runs the stage chain, then specular, alpha test and
 * fog. Both sources must come from the same key, because their varyings have to match.
 */
#include "platform/d3d9_gl/ffp_shader.h"

#include <sstream>

namespace platform::d3d9_gl {
namespace {

using d3d9::DeviceState;

bool ReadsTexture(DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

bool OpUsesArg1(DWORD op) { return op != D3DTOP_SELECTARG2 && op != D3DTOP_DISABLE; }
bool OpUsesArg2(DWORD op) { return op != D3DTOP_SELECTARG1 && op != D3DTOP_DISABLE; }

// Blending by texture alpha samples the texture even when neither argument names it. Arguments the
// operation ignores do not count: SELECTARG2 with a texture in argument 1 only does not read it.
bool ReadsTexture(DWORD op, DWORD arg1, DWORD arg2) {
  return (OpUsesArg1(op) && ReadsTexture(arg1)) || (OpUsesArg2(op) && ReadsTexture(arg2)) ||
         op == D3DTOP_BLENDTEXTUREALPHA;
}

std::string Arg(DWORD arg, const char* swz) {
  std::string v;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      v = "vDiffuse";
      break;
    case D3DTA_CURRENT:
      v = "cur";
      break;
    case D3DTA_TEXTURE:
      v = "tex";
      break;
    case D3DTA_TFACTOR:
      v = "uTFactor";
      break;
    case D3DTA_SPECULAR:
      v = "vSpecular";
      break;
    case D3DTA_TEMP:
      v = "tmp";
      break;
    default:
      v = "vec4(1.0)";
      break;
  }
  // Replication comes before complement, so a texture argument with both flags and swizzle rgb
  // gives ((vec4(1.0) - vec4(tex.a))).rgb. The outer brackets let Op join arguments with any
  // operator.
  if (arg & D3DTA_ALPHAREPLICATE) v = "vec4(" + v + ".a)";
  if (arg & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  return "(" + v + ")." + swz;
}

// Both arguments arrive already swizzled. In the mix forms argument 2 comes first, because a blend
// alpha of 1 must yield argument 1.
std::string Op(DWORD op, const std::string& a1, const std::string& a2, const char* swz) {
  std::string s = swz;
  switch (op) {
    case D3DTOP_SELECTARG1:
      return a1;
    case D3DTOP_SELECTARG2:
      return a2;
    case D3DTOP_MODULATE:
      return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
      return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X:
      return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD:
      return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
      return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
      return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_SUBTRACT:
      return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
      return a1 + " + " + a2 + " * (1.0 - " + a1 + ")";
    case D3DTOP_BLENDDIFFUSEALPHA:
      return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
      return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA:
      return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    case D3DTOP_BLENDCURRENTALPHA:
      return "mix(" + a2 + ", " + a1 + ", cur.a)";
    default:
      return a1;  // operations the game does not use fall back to the first argument
  }
}

// The text expects a local float a in 0..255, which FfpFragmentSource declares, so uAlphaRef must
// use the same scale.
const char* Compare(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER:
      return "false";
    case D3DCMP_LESS:
      return "a < uAlphaRef";
    case D3DCMP_EQUAL:
      return "a == uAlphaRef";
    case D3DCMP_LESSEQUAL:
      return "a <= uAlphaRef";
    case D3DCMP_GREATER:
      return "a > uAlphaRef";
    case D3DCMP_NOTEQUAL:
      return "a != uAlphaRef";
    case D3DCMP_GREATEREQUAL:
      return "a >= uAlphaRef";
    default:
      return "true";
  }
}

// uFog holds start, end and density in x, y and z. Linear fog from 10 to 50 at distance 20 gives
// (50 - 20) / 40 = 0.75, the share of the fragment's own colour that remains. Callers clamp the
// result.
std::string FogFormula(unsigned formula, const char* d) {
  std::string x = d;
  switch (formula) {
    case D3DFOG_LINEAR:
      return "(uFog.y - " + x + ") / (uFog.y - uFog.x)";
    case D3DFOG_EXP:
      return "exp(-uFog.z * " + x + ")";
    case D3DFOG_EXP2:
      return "exp(-(uFog.z * " + x + ") * (uFog.z * " + x + "))";
    default:
      return "1.0";
  }
}

}  // namespace

FfpKey MakeFfpKey(const DeviceState& state, const VertexInputs& in, unsigned boundTextures) {
  FfpKey k;
  // Fields left unset below must be zero, or equal states would give keys that differ in stray
  // bytes.
  std::memset(&k, 0, sizeof k);
  const auto& rs = state.renderStates;
  k.pretransformed = in.pretransformed;
  k.hasDiffuse = in.diffuse;
  k.hasSpecular = in.specular;
  k.texCoords = static_cast<std::uint8_t>(in.texCoords);
  k.pointSprite = rs[D3DRS_POINTSPRITEENABLE] != 0;
  // Scaling needs an eye distance, which screen-space vertices lack. With factors (0, 0, 1) at
  // distance 4, a size of 1 in a 480-row viewport becomes 480 / sqrt(16) = 120 pixels before the
  // clamp.
  k.pointScale = rs[D3DRS_POINTSCALEENABLE] != 0 && !in.pretransformed;
  k.addSpecular = rs[D3DRS_SPECULARENABLE] != 0 && in.specular;
  k.flatShade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  // Stays 0 with the test off; the D3DCMP values start at 1, so the two cannot be confused.
  if (rs[D3DRS_ALPHATESTENABLE]) k.alphaFunc = static_cast<std::uint8_t>(rs[D3DRS_ALPHAFUNC]);
  // Table fog wins over vertex fog. Pretransformed vertices have no eye-space depth here, so
  // without table fog they use the specular alpha.
  if (rs[D3DRS_FOGENABLE]) {
    DWORD table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
    if (table != D3DFOG_NONE) {
      k.fogMode = 3;
      k.fogFormula = static_cast<std::uint8_t>(table);
      const D3DMATRIX& p = state.transforms[d3d9::kProjection];
      // With a fourth column of 0, 0, 0, 1 the projected w carries no depth, so fog uses z. A
      // perspective matrix with _34 = 1 and _44 = 0 makes w the eye depth.
      k.fogUsesW = !in.pretransformed && !(p._14 == 0 && p._24 == 0 && p._34 == 0 && p._44 == 1);
    } else if (vertex != D3DFOG_NONE && !in.pretransformed) {
      k.fogMode = 2;
      k.fogFormula = static_cast<std::uint8_t>(vertex);
    } else {
      k.fogMode = 1;  // the application's own fog factor in specular alpha
    }
  }
  for (unsigned i = 0; i < kFfpStages; ++i) {
    const auto& ss = state.stageStates[i];
    // Later stages stay zeroed, and a colorOp of 0 is what stops the loop in FfpFragmentSource.
    if (ss[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;  // the chain ends here
    FfpKey::Stage& s = k.stages[i];
    s.colorOp = static_cast<std::uint8_t>(ss[D3DTSS_COLOROP]);
    s.colorArg1 = static_cast<std::uint8_t>(ss[D3DTSS_COLORARG1]);
    s.colorArg2 = static_cast<std::uint8_t>(ss[D3DTSS_COLORARG2]);
    s.alphaOp = static_cast<std::uint8_t>(ss[D3DTSS_ALPHAOP]);
    s.alphaArg1 = static_cast<std::uint8_t>(ss[D3DTSS_ALPHAARG1]);
    s.alphaArg2 = static_cast<std::uint8_t>(ss[D3DTSS_ALPHAARG2]);
    s.texCoordIndex = static_cast<std::uint8_t>(ss[D3DTSS_TEXCOORDINDEX] & 7);
    s.hasTexture = (boundTextures >> i) & 1;
    // A stage that reads a texture nobody bound passes the current colour (or alpha) on.
    if (!s.hasTexture && ReadsTexture(s.colorOp, s.colorArg1, s.colorArg2)) {
      // MODULATE of texture and diffuse at stage 0 becomes SELECTARG1 of CURRENT, which is still
      // the diffuse colour there. Colour and alpha are checked apart, so one may change without
      // the other.
      s.colorOp = D3DTOP_SELECTARG1;
      s.colorArg1 = D3DTA_CURRENT;
      s.colorArg2 = 0;
    }
    if (!s.hasTexture && ReadsTexture(s.alphaOp, s.alphaArg1, s.alphaArg2)) {
      s.alphaOp = D3DTOP_SELECTARG1;
      s.alphaArg1 = D3DTA_CURRENT;
      s.alphaArg2 = 0;
    }
  }
  return k;
}

std::string FfpVertexSource(const FfpKey& k) {
  std::ostringstream o;
  o << "#version 330 core\n"
       "layout(location = 0) in vec4 aPosition;\n"
       "layout(location = 1) in vec4 aDiffuse;\n"
       "layout(location = 2) in vec4 aSpecular;\n";
  for (unsigned i = 0; i < k.texCoords; ++i)
    o << "layout(location = " << 4 + i << ") in vec4 aTex" << i << ";\n";
  o << "uniform mat4 uWvp;\nuniform mat4 uWorldView;\nuniform vec4 uViewport;\nuniform vec4 uFog;\n"
       "uniform vec3 uPointSize;\nuniform vec3 uPointScale;\n"
       "out float vFog;\nout float vFogDepth;\n"
    << (k.flatShade ? "flat " : "") << "out vec4 vDiffuse;\n"
    << (k.flatShade ? "flat " : "") << "out vec4 vSpecular;\n";
  // All eight are declared and written whatever the vertices carry, so a stage may index any of
  // them; absent sets read as zero.
  for (unsigned i = 0; i < 8; ++i) o << "out vec4 vTex" << i << ";\n";
  o << "void main() {\n";
  if (k.pretransformed) {
    // Screen pixels to clip space: Direct3D's pixel centres sit on whole coordinates, and
    // targets are kept top row first, so y grows with the row as x does with the column.
    o << "  float w = aPosition.w == 0.0 ? 1.0 : 1.0 / aPosition.w;\n"
         "  vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) * 2.0 / uViewport.zw - 1.0;\n"
         "  gl_Position = vec4(ndc, aPosition.z * 2.0 - 1.0, 1.0) * w;\n"
         "  vFogDepth = aPosition.z;\n";
  } else {
    o << "  vec4 p = vec4(aPosition.xyz, 1.0);\n"
         "  vec4 c = uWvp * p;\n"
         "  vFogDepth = "
      << (k.fogUsesW ? "c.w" : "c.z / c.w") << ";\n";
    // MakeFfpKey sets mode 2 only for untransformed vertices, so the pretransformed branch need
    // not write vFog for it.
    if (k.fogMode == 2)
      o << "  float d = abs((uWorldView * p).z);\n  vFog = clamp(" << FogFormula(k.fogFormula, "d")
        << ", 0.0, 1.0);\n";
    // One pixel spans 2 / width in normalized coordinates, so c.w / width moves the image half a
    // pixel. y is negated because row 0 is the top, and 2z - w maps Direct3D's depth 0..w to
    // OpenGL's -w..w.
    o << "  gl_Position = vec4(c.x + c.w / uViewport.z, -c.y + c.w / uViewport.w, 2.0 * c.z - c.w, "
         "c.w);\n";
  }
  o << "  vDiffuse = " << (k.hasDiffuse ? "aDiffuse" : "vec4(1.0)") << ";\n"
    << "  vSpecular = " << (k.hasSpecular ? "aSpecular" : "vec4(0.0)") << ";\n";
  if (k.fogMode != 2) o << "  vFog = " << (k.hasSpecular ? "aSpecular.a" : "1.0") << ";\n";
  for (unsigned i = 0; i < 8; ++i)
    o << "  vTex" << i << " = "
      << (i < k.texCoords ? "aTex" + std::to_string(i) : std::string("vec4(0.0)")) << ";\n";
  // Point size in pixels (size, min, max); scaled points shrink with the eye distance.
  if (k.pointScale)
    o << "  float e = length((uWorldView * vec4(aPosition.xyz, 1.0)).xyz);\n"
         "  gl_PointSize = clamp(uViewport.w * uPointSize.x * inversesqrt(max(uPointScale.x + "
         "uPointScale.y * e + "
         "uPointScale.z * e * e, 1e-6)), uPointSize.y, uPointSize.z);\n";
  else
    o << "  gl_PointSize = clamp(uPointSize.x, uPointSize.y, uPointSize.z);\n";
  o << "}\n";
  return o.str();
}

std::string FfpFragmentSource(const FfpKey& k) {
  std::ostringstream o;
  o << "#version 330 core\n"
       "in float vFog;\nin float vFogDepth;\n"
    << (k.flatShade ? "flat " : "") << "in vec4 vDiffuse;\n"
    << (k.flatShade ? "flat " : "") << "in vec4 vSpecular;\n";
  for (unsigned i = 0; i < 8; ++i) o << "in vec4 vTex" << i << ";\n";
  for (unsigned i = 0; i < kFfpStages; ++i) o << "uniform sampler2D uTex" << i << ";\n";
  o << "uniform vec4 uTFactor;\nuniform float uAlphaRef;\nuniform vec4 uFogColor;\nuniform vec4 "
       "uFog;\n"
       "out vec4 oColor;\n"
       "void main() {\n"
       "  vec4 cur = vDiffuse;\n  vec4 tmp = vec4(0.0);\n  vec4 tex = vec4(0.0);\n";
  for (unsigned i = 0; i < kFfpStages; ++i) {
    const FfpKey::Stage& s = k.stages[i];
    if (s.colorOp == 0) break;
    o << "  // stage " << i << "\n";
    // Without a texture, tex keeps its earlier value; MakeFfpKey has already rewritten the
    // operations that would read it.
    if (s.hasTexture)
      o << "  tex = texture(uTex" << i << ", "
        << (k.pointSprite ? std::string("gl_PointCoord")
                          : "vTex" + std::to_string(s.texCoordIndex) + ".xy")
        << ");\n";
    std::string rgb = Op(s.colorOp, Arg(s.colorArg1, "rgb"), Arg(s.colorArg2, "rgb"), "rgb");
    std::string a = s.alphaOp == D3DTOP_DISABLE
                        ? std::string("cur.a")
                        : Op(s.alphaOp, Arg(s.alphaArg1, "a"), Arg(s.alphaArg2, "a"), "a");
    // Colour and alpha are both computed from the old cur before it is replaced. The clamp limits
    // what the next stage sees: 2.0 * 0.8 * 0.8 = 1.28 becomes 1.0.
    o << "  cur = clamp(vec4(" << rgb << ", " << a << "), 0.0, 1.0);\n";
  }
  if (k.addSpecular) o << "  cur.rgb = min(cur.rgb + vSpecular.rgb, 1.0);\n";
  // An alpha of 0.5 becomes floor(127.5 + 0.5) = 128, so GREATEREQUAL passes against a reference
  // of 128.
  if (k.alphaFunc) {
    // Compared in the 8-bit domain, as the hardware does.
    o << "  float a = floor(cur.a * 255.0 + 0.5);\n  if (!(" << Compare(k.alphaFunc)
      << ")) discard;\n";
  }
  // Table fog is evaluated per fragment from the interpolated depth; the other modes interpolate a
  // factor the vertex shader has already worked out.
  if (k.fogMode == 3) {
    o << "  float f = clamp(" << FogFormula(k.fogFormula, "vFogDepth") << ", 0.0, 1.0);\n"
      << "  cur.rgb = mix(uFogColor.rgb, cur.rgb, f);\n";
  } else if (k.fogMode) {
    o << "  cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(vFog, 0.0, 1.0));\n";
  }
  o << "  oColor = cur;\n}\n";
  return o.str();
}

}  // namespace platform::d3d9_gl
