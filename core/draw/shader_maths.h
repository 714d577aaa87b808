// What each program of the shader library computes, as plain C++: the table of the 27 vertex
// shaders and reference functions for their terms and for the three pixel shaders. The GLSL
// beside the library follows these line for line; tests hold the two against each other.
#pragma once
#include <cstdint>
#include <functional>

#include "core/math3d.h"

namespace shader_maths {

// Vertex layouts L1..L10 of the library's declarations.
enum class Layout : std::uint8_t { L1 = 1, L2, L3, L4, L5, L6, L7, L8, L9, L10 };
// Placed geometry multiplies by c10-c13 only; objects by c30-c33 first; swaying objects are
// displaced in object space before that.
enum class Transform : std::uint8_t { Placed, Object, ObjectSway };
enum class Colour : std::uint8_t {
  Ambient,       // rgb x c24.rgb; alpha x min(f, 1)
  AmbientAlpha,  // rgb x c24.rgb; alpha x c24.w x min(f, 1)
  TwoColour,     // both colours rgb x c24.rgb, alpha x min(R + c68.y, 1)
  Lit,           // directional light; alpha x c24.w x min(f, 1)
  None,          // shadow casters: white
  Scroll,        // rgb x c24.rgb; alpha x c70.w x f
  StoredRaw,     // as stored; alpha x R
  StageBase,     // colour x c66 x c67
  Pass,          // as stored
  Effect,        // rgb x c75.rgb; alpha x c75.w x min(R + c68.y, 1)
};
enum class Fog : std::uint8_t { None, F, R };
enum Extra : std::uint8_t {
  kReceiver = 1,        // TEXCOORD1 = world x c14-c17, COLOR1 = clip z x c25.x + c25.y
  kCasterDepth = 2,     // TEXCOORD0 passed, nothing else (depth-texture form)
  kCasterColour = 4,    // TEXCOORD1 = clip z (colour-target form)
  kPassTex1 = 8,        // second texture coordinate passed
  kScrollTex = 16,      // TEXCOORD0 + c70.xy
  kPositionOffset = 32  // position + c71 before the transform
};

struct VertexShaderInfo {
  Layout layout;
  Transform transform;
  Colour colour;
  Fog fog;
  std::uint8_t extras;
};
inline constexpr int kVertexShaderCount = 27;
inline constexpr int kPixelShaderCount = 3;
extern const VertexShaderInfo kVertexShaders[kVertexShaderCount];

// The sway block c80-c93 as the stage first uploads it.
inline constexpr int kSwayFirstRegister = 80;
inline constexpr int kSwayRegisterCount = 14;
extern const Vec4 kSwayBlockStart[kSwayRegisterCount];

// A vertex as the shaders read it: colours 0..1 (D3DCOLOR bytes / 255), position w = 1.
struct VertexInput {
  Vec4 position{0, 0, 0, 1};
  Vec4 normal{};
  Vec4 colour0{1, 1, 1, 1};
  Vec4 colour1{1, 1, 1, 1};
  Vec4 tex[3]{};  // TEXCOORD0; TEXCOORD1 (sway weights); TEXCOORD2 (sway phases)
};

// What a vertex shader hands on: Direct3D clip position, saturated colours, coordinates and
// the fog factor (1 when the shader writes none).
struct VertexOutput {
  Vec4 position{};
  Vec4 diffuse{1, 1, 1, 1};
  Vec4 specular{0, 0, 0, 0};
  Vec4 tex0{};
  Vec4 tex1{};
  float fog = 1.0f;
};

// `c` holds at least 94 vertex-shader registers. Elements the shader's layout lacks read as
// (0, 0, 0, 1), whatever the input holds.
VertexOutput RunVertexShader(int id, const VertexInput& in, const Vec4* c);

// The common terms.
float StageFog(float clipZ, const Vec4& c68);  // F
float RawFog(float clipZ, const Vec4& c68);    // R
// Object-space displacement of a swaying vertex: weights (w0, w1) and phases (p0, p1).
Vec4 SwayOffset(float weight0, float weight1, float phase0, float phase1, const Vec4* c);
// rgb of the vertex colour under light 0 (c18 direction, c21 colour) and the ambient c24.
Vec4 DirectionalLight(const Vec4& colour, const Vec4& normal, const Vec4* c);
// Projective shadow-map coordinate and the shadow fade colour.
Vec4 ReceiverCoordinate(const Vec4& world, const Vec4* c);
float ReceiverFade(float clipZ, const Vec4* c);
Vec4 TransformRows(const Vec4& p, const Vec4* rows);  // (p . rows[0], .. p . rows[3])

// Pixel shader 0: texture 0, the shadow map's comparison (0 or 1), colours 0 and 1.
Vec4 ShadowCombine(const Vec4& texture0, float lit, const Vec4& colour0, const Vec4& colour1);
// Pixel shader 1's lit term: `storedDepth` (u, v) reads the colour target holding depths;
// `pc` holds at least 30 pixel-shader registers (offsets c3-c11, size c29).
float NineTapLitTerm(const Vec4& coordinate, const Vec4* pc,
                     const std::function<float(float, float)>& storedDepth);
// Pixel shader 2: colour and depth written for a caster texel.
struct CasterDepth {
  Vec4 colour;
  float depth;
};
CasterDepth CasterDepthOutput(float textureAlpha, float clipDepth);

}  // namespace shader_maths
