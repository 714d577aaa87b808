/*
 * Computes on the CPU what the model shaders give for one vertex or pixel, from its inputs and an
 * array c of constant registers. RunModelVertexShader drives the vertex side: it skins position
 * and normal, projects the result, then lights it and adds fog or receiver values as the shader's
 * Lighting asks. RowShader and kFurtherShaders supply the pairs of skin and lighting that select
 * these paths. The register numbers are fixed in the code, so callers must fill c to the same
 * layout.
 */
#include "core/draw/model_shader_maths.h"

#include <algorithm>
#include <cmath>

namespace model_shader_maths {

namespace {

Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vec4 Scale(const Vec4& v, float k) { return {v.x * k, v.y * k, v.z * k, v.w * k}; }
float Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec4 Saturate(const Vec4& v) {
  auto s = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
  return {s(v.x), s(v.y), s(v.z), s(v.w)};
}

// Leaves out each row's w, so translation has no effect on a normal. The result is not normalised
// again, so a scaling matrix also scales the light it receives.
Vec4 TransformNormal(const Vec4& n, const Vec4* rows) {
  return {Dot3(n, rows[0]), Dot3(n, rows[1]), Dot3(n, rows[2]), 0};
}

}  // namespace

// Out-of-range arguments are clamped to the nearest valid row. The cast needs the first
// kBlendPresetCount values of Lighting to stand in preset order.
ModelShaderInfo RowShader(int blendPreset, int vertexFormat) {
  static constexpr Skin kSkins[kVertexFormatCount] = {Skin::Rigid, Skin::TwoBones, Skin::FourBones};
  return {kSkins[std::clamp(vertexFormat, 0, kVertexFormatCount - 1)],
          static_cast<Lighting>(std::clamp(blendPreset, 0, kBlendPresetCount - 1))};
}

// The ThreeAndRest and TwoAndRest skins come only from this table; RowShader does not yield them.
const ModelShaderInfo kFurtherShaders[kFurtherShaderCount] = {
    {Skin::ThreeAndRest, Lighting::DirectionalFog},
    {Skin::TwoAndRest, Lighting::DirectionalFog},
    {Skin::Rigid, Lighting::Caster},
    {Skin::TwoBones, Lighting::Caster},
    {Skin::FourBones, Lighting::Caster},
    {Skin::ThreeAndRest, Lighting::Caster},
    {Skin::TwoAndRest, Lighting::Caster},
    {Skin::ThreeAndRest, Lighting::DirectionalFogReceiver},
    {Skin::TwoAndRest, Lighting::DirectionalFogReceiver},
};

// Bone matrices start at c[30], c[34], c[38] and c[42]. Weights are used as given, without a
// clamp, and the last share is what remains of 1.
SkinnedVertex SkinVertex(Skin skin, const Vec4& position, const Vec4& normal, const Vec4& weights,
                         const Vec4* c) {
  const Vec4 p{position.x, position.y, position.z, 1.0f};
  const Vec4 n{normal.x, normal.y, normal.z, 0.0f};
  auto world = [&](int first) { return shader_maths::TransformRows(p, c + first); };
  auto turned = [&](int first) { return TransformNormal(n, c + first); };
  SkinnedVertex out{};
  switch (skin) {
    case Skin::Rigid:
      out = {world(30), turned(30)};
      break;
    case Skin::TwoBones: {
      const float w = weights.x;
      out.world = Add(Scale(world(30), w), Scale(world(34), 1.0f - w));
      out.normal = Add(Scale(turned(30), w), Scale(turned(34), 1.0f - w));
      break;
    }
    case Skin::FourBones:
    case Skin::ThreeAndRest: {
      const float rest = 1.0f - weights.x - weights.y - weights.z;
      out.world = Add(Add(Scale(world(30), weights.x), Scale(world(34), weights.y)),
                      Scale(world(38), weights.z));
      out.normal = Add(Add(Scale(turned(30), weights.x), Scale(turned(34), weights.y)),
                       Scale(turned(38), weights.z));
      // The remainder goes to a fourth matrix or, for ThreeAndRest, to the untransformed input.
      // Weights 0.5, 0.3 and 0.1 leave 0.1 for it.
      const bool fourth = skin == Skin::FourBones;
      out.world = Add(out.world, Scale(fourth ? world(42) : p, rest));
      out.normal = Add(out.normal, Scale(fourth ? turned(42) : n, rest));
      break;
    }
    case Skin::TwoAndRest: {
      const float rest = 1.0f - weights.x - weights.y;
      out.world =
          Add(Add(Scale(world(30), weights.x), Scale(world(34), weights.y)), Scale(p, rest));
      out.normal =
          Add(Add(Scale(turned(30), weights.x), Scale(turned(34), weights.y)), Scale(n, rest));
      break;
    }
  }
  return out;
}

// c[24] is the base light and c[21 + i] the colour for direction c[18 + i]; surfaces turned away
// add nothing. A base of 0.2 plus 0.5 at a dot of 0.6 gives 0.5. Alpha uses c[24].w alone, so the
// lights' w has no effect.
Vec4 DirectionalLights(const Vec4& colour, const Vec4& normal, const Vec4* c) {
  Vec4 sum = c[24];
  for (int i = 0; i < 3; ++i)
    sum = Add(sum, Scale(c[21 + i], std::max(Dot3(normal, c[18 + i]), 0.0f)));
  return {colour.x * sum.x, colour.y * sum.y, colour.z * sum.z, colour.w * c[24].w};
}

Vec4 PointLights(const Vec4& colour, const Vec4& normal, const Vec4& world, const Vec4* c) {
  Vec4 sum = c[24];
  for (int i = 0; i < 3; ++i) {
    const Vec4 d{c[18 + i].x - world.x, c[18 + i].y - world.y, c[18 + i].z - world.z, 0};
    const float length2 = Dot3(d, d);
    // A vertex exactly at the light gets a zero direction, hence no light, instead of a division
    // by zero. Distance sets only the direction; there is no falloff.
    const Vec4 l = length2 > 0.0f ? Scale(d, 1.0f / std::sqrt(length2)) : Vec4{};
    sum = Add(sum, Scale(c[21 + i], std::max(Dot3(normal, l), 0.0f)));
  }
  return {colour.x * sum.x, colour.y * sum.y, colour.z * sum.z, colour.w * c[24].w};
}

// Bounded below by the constant's z, with no upper bound here.
float ModelFog(const Vec4& world, const Vec4* c) {
  const float depth = world.x * c[8].x + world.y * c[8].y + world.z * c[8].z + world.w * c[8].w;
  return std::max(depth * kModelFogConstant.x + kModelFogConstant.y, kModelFogConstant.z);
}

VertexOutput RunModelVertexShader(const ModelShaderInfo& shader, const ModelVertexInput& in,
                                  const Vec4* c) {
  VertexOutput out;
  const SkinnedVertex v = SkinVertex(shader.skin, in.position, in.normal, in.weights, c);
  const Vec4* projection = c + (shader.lighting == Lighting::ShadowColour ? 14 : 10);
  out.position = shader_maths::TransformRows(v.world, projection);
  // Taken before any division by w; both the caster's depth and the receiver's fade use it.
  const float z = out.position.z;
  out.tex0 = in.tex;
  switch (shader.lighting) {
    case Lighting::Directional:
    case Lighting::DirectionalReceiver:
    case Lighting::DirectionalFog:
    case Lighting::DirectionalFogReceiver:
      out.diffuse = DirectionalLights(in.colour, v.normal, c);
      break;
    case Lighting::Point:
      out.diffuse = PointLights(in.colour, v.normal, v.world, c);
      break;
    case Lighting::ShadowColour:
      out.diffuse = c[25];
      break;
    case Lighting::Unlit:
      out.diffuse = in.colour;
      break;
    case Lighting::Caster:
      // Replaces the texture coordinate set above with depth, which CasterDepthColour returns
      // unchanged.
      out.tex0 = {z, z, z, z};
      break;
  }
  if (shader.lighting == Lighting::DirectionalFog ||
      shader.lighting == Lighting::DirectionalFogReceiver)
    out.fog = ModelFog(v.world, c);
  if (shader.lighting == Lighting::DirectionalReceiver ||
      shader.lighting == Lighting::DirectionalFogReceiver) {
    out.tex1 = shader_maths::ReceiverCoordinate(v.world, c);
    const float fade = shader_maths::ReceiverFade(z, c);
    out.specular = {fade, fade, fade, fade};
  }
  // Clamped only after lighting: a colour of 0.5 under a light sum of 1.6 gives 0.8, where
  // clamping the sum first would give 0.5.
  out.diffuse = Saturate(out.diffuse);
  out.specular = Saturate(out.specular);
  return out;
}

Vec4 CasterDepthColour(const Vec4& tex0) { return tex0; }

Vec4 ModulatedTexture(const Vec4& texture0, const Vec4& colour0, const Vec4& pc0) {
  return {texture0.x * colour0.x * pc0.x, texture0.y * colour0.y * pc0.y,
          texture0.z * colour0.z * pc0.z, texture0.w * colour0.w * pc0.w};
}

}  // namespace model_shader_maths
