// What each program of the model shader set computes, as plain C++: the table of the 21 row
// and 9 further vertex shaders and reference functions for skinning, the lighting presets,
// the model fog and the pixel shaders of their own. The GLSL beside the set follows these
// line for line; tests hold the two against each other.
#pragma once
#include <cstdint>

#include "core/draw/shader_maths.h"
#include "core/math3d.h"

namespace model_shader_maths {

using shader_maths::VertexOutput;

// How a vertex follows its bones (the SKIN define of the GLSL).
enum class Skin : std::uint8_t {
  Rigid,         // c30
  TwoBones,      // c30 by w, c34 by 1 - w
  FourBones,     // c30, c34, c38 by w0, w1, w2; c42 by the rest
  ThreeAndRest,  // c30, c34, c38 by w0, w1, w2; the rest on the untransformed vertex
  TwoAndRest,    // c30, c34 by w0, w1; the rest (1 - w0 - w1) on the untransformed vertex
};

// What it lights and hands on (the LIGHT define): the seven blend presets and the caster.
enum class Lighting : std::uint8_t {
  Directional,             // 0: three directional lights, no fog
  Point,                   // 1: three point lights
  ShadowColour,            // 2: position in the light's projection (c14-c17), colour c25
  DirectionalReceiver,     // 3: as 0 with the shadow receiver outputs
  Unlit,                   // 4: the vertex colour
  DirectionalFog,          // 5: as 0 with model fog
  DirectionalFogReceiver,  // 6: as 5 with the receiver outputs
  Caster,                  // render-target passes: position, texture coordinate 0 = clip z
};

struct ModelShaderInfo {
  Skin skin;
  Lighting lighting;
};

inline constexpr int kBlendPresetCount = 7;
inline constexpr int kVertexFormatCount = 3;  // rigid, two-bone, four-bone
inline constexpr int kRowShaderCount = kBlendPresetCount * kVertexFormatCount;
inline constexpr int kFurtherShaderCount = 9;
inline constexpr int kPixelShaderCount = 4;  // pixel presets 1-4

ModelShaderInfo RowShader(int blendPreset, int vertexFormat);
extern const ModelShaderInfo kFurtherShaders[kFurtherShaderCount];

// Register c26 as the shaders hold it: x scale, y bias, z lower bound of the fog factor.
inline constexpr Vec4 kModelFogConstant{0.001f, 8.0f, 0.0f, 0.0f};

// A model vertex as the shaders read it: colours 0..1 (D3DCOLOR bytes / 255), position
// w = 1. Elements the declaration lacks read as (0, 0, 0, 1).
struct ModelVertexInput {
  Vec4 position{0, 0, 0, 1};
  Vec4 weights{0, 0, 0, 1};  // BLENDWEIGHT: FLOAT1 in x, FLOAT3 in x, y, z
  Vec4 normal{0, 0, 0, 1};
  Vec4 colour{1, 1, 1, 1};
  Vec4 tex{0, 0, 0, 1};
};

struct SkinnedVertex {
  Vec4 world;   // w = 1 for affine bone matrices
  Vec4 normal;  // w = 0
};
// `c` holds at least 46 vertex-shader registers.
SkinnedVertex SkinVertex(Skin skin, const Vec4& position, const Vec4& normal, const Vec4& weights,
                         const Vec4* c);
// rgb of the vertex colour under the three lights and the ambient c24; alpha x c24.w.
Vec4 DirectionalLights(const Vec4& colour, const Vec4& normal, const Vec4* c);
Vec4 PointLights(const Vec4& colour, const Vec4& normal, const Vec4& world, const Vec4* c);
float ModelFog(const Vec4& world, const Vec4* c);

VertexOutput RunModelVertexShader(const ModelShaderInfo& shader, const ModelVertexInput& in,
                                  const Vec4* c);

// Pixel presets 1 and 2 are shader_maths::ShadowCombine (with NineTapLitTerm for preset 2).
// Preset 3: the colour is texture coordinate 0, unclamped.
Vec4 CasterDepthColour(const Vec4& tex0);
// Preset 4: texture 0 x colour 0 x pixel constant c0.
Vec4 ModulatedTexture(const Vec4& texture0, const Vec4& colour0, const Vec4& pc0);

}  // namespace model_shader_maths
