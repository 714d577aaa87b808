/*
 * Computes on the CPU what the library's shaders compute, from a vertex or texel and an array of
 * constant registers. RunVertexShader looks up the table row of an id, blanks the elements its
 * layout lacks, and takes the position through offset or sway, world and clip space; colour, fog
 * and coordinates then follow from clip z and the row's flags. The pixel functions are separate
 * and take their inputs directly. Nothing is kept between calls, so results depend on the
 * arguments and the constant tables alone.
 */
#include "core/draw/shader_maths.h"

#include <algorithm>
#include <cmath>

namespace shader_maths {

namespace {

constexpr Layout L1 = Layout::L1, L2 = Layout::L2, L3 = Layout::L3, L4 = Layout::L4,
                 L5 = Layout::L5, L6 = Layout::L6, L7 = Layout::L7, L8 = Layout::L8,
                 L9 = Layout::L9, L10 = Layout::L10;
constexpr Transform kPlaced = Transform::Placed, kObject = Transform::Object,
                    kSway = Transform::ObjectSway;

Vec4 Mul(const Vec4& a, const Vec4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
Vec4 Saturate(const Vec4& v) {
  auto s = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
  return {s(v.x), s(v.y), s(v.z), s(v.w)};
}
float Dot4(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
Vec4 Rgb(const Vec4& v, float a) { return {v.x, v.y, v.z, a}; }
// An index other than 0, 1 or 2 yields w; SwayOffset passes 0 to 3.
float Lane(const Vec4& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }

}  // namespace

// The row number is the shader id, so inserting or moving a row renumbers the shaders. Ids 3-6,
// 7-10, 11-14, 15-18 and 21-24 are groups of four in one order: plain, depth caster, colour
// caster, receiver. The casters of the last group keep the full L1 layout and its colour.
const VertexShaderInfo kVertexShaders[kVertexShaderCount] = {
    {L1, kPlaced, Colour::Ambient, Fog::F, 0},
    {L1, kPlaced, Colour::Ambient, Fog::F, kReceiver},
    {L2, kPlaced, Colour::TwoColour, Fog::R, kPassTex1},
    {L1, kObject, Colour::AmbientAlpha, Fog::F, 0},
    {L3, kObject, Colour::None, Fog::None, kCasterDepth},
    {L3, kObject, Colour::None, Fog::None, kCasterColour},
    {L1, kObject, Colour::AmbientAlpha, Fog::F, kReceiver},
    {L4, kObject, Colour::Lit, Fog::F, 0},
    {L5, kObject, Colour::None, Fog::None, kCasterDepth},
    {L5, kObject, Colour::None, Fog::None, kCasterColour},
    {L4, kObject, Colour::Lit, Fog::F, kReceiver},
    {L6, kSway, Colour::AmbientAlpha, Fog::F, 0},
    {L7, kSway, Colour::None, Fog::None, kCasterDepth},
    {L7, kSway, Colour::None, Fog::None, kCasterColour},
    {L6, kSway, Colour::AmbientAlpha, Fog::F, kReceiver},
    {L8, kSway, Colour::Lit, Fog::F, 0},
    {L9, kSway, Colour::None, Fog::None, kCasterDepth},
    {L9, kSway, Colour::None, Fog::None, kCasterColour},
    {L8, kSway, Colour::Lit, Fog::F, kReceiver},
    {L1, kPlaced, Colour::Scroll, Fog::F, kPositionOffset | kScrollTex},
    {L10, kObject, Colour::StoredRaw, Fog::R, 0},
    {L1, kObject, Colour::StageBase, Fog::F, 0},
    {L1, kObject, Colour::StageBase, Fog::None, kCasterDepth},
    {L1, kObject, Colour::StageBase, Fog::None, kCasterColour},
    {L1, kObject, Colour::StageBase, Fog::F, kReceiver},
    {L1, kObject, Colour::Pass, Fog::None, 0},
    {L1, kObject, Colour::Effect, Fog::R, 0},
};

// Entry i belongs in register c80 + i. The series coefficients alternate: c87, c89 and c91 serve
// the cosine, c88, c90 and c92 the sine. The strength c82.y starts at 0, which keeps vertices
// still until it is raised.
const Vec4 kSwayBlockStart[kSwayRegisterCount] = {
    {0, 0, 0, 0},
    {19.0f, 13.5f, 10.0f, 4.5f},
    {0.0005f, 0, 0, 0},
    {2, 2, 2, 2},
    {0.5f, 0.5f, 0.5f, 0.5f},
    {3.141592f, 3.141592f, 3.141592f, 3.141592f},
    {0.31830987f, 0.31830987f, 0.31830987f, 0.31830987f},
    {-0.5f, -0.5f, -0.5f, -0.5f},
    {-1.0f / 6, -1.0f / 6, -1.0f / 6, -1.0f / 6},
    {1.0f / 24, 1.0f / 24, 1.0f / 24, 1.0f / 24},
    {1.0f / 120, 1.0f / 120, 1.0f / 120, 1.0f / 120},
    {-1.0f / 720, -1.0f / 720, -1.0f / 720, -1.0f / 720},
    {-1.0f / 5040, -1.0f / 5040, -1.0f / 5040, -1.0f / 5040},
    {-3.141592f, -3.141592f, -3.141592f, -3.141592f},
};

// For a point with w = 1, the w of each row is simply added, so it carries the translation.
Vec4 TransformRows(const Vec4& p, const Vec4* rows) {
  return {Dot4(p, rows[0]), Dot4(p, rows[1]), Dot4(p, rows[2]), Dot4(p, rows[3])};
}

// The clamp keeps z from reaching zero or going negative behind the viewer, so c68.x must be above
// 0. The result can exceed 1; callers limit it where they need to.
float StageFog(float clipZ, const Vec4& c68) {
  const float z = std::max(clipZ, c68.x);
  return (c68.w / z + c68.z) * c68.y;
}

float RawFog(float clipZ, const Vec4& c68) {
  const float z = std::max(clipZ, c68.x);
  return c68.w / z + c68.z;
}

// Sums four waves per vertex, one per lane: lanes 0 and 2 use the first weight and phase, lanes 1
// and 3 the second.
Vec4 SwayOffset(float weight0, float weight1, float phase0, float phase1, const Vec4* c) {
  const float phases[4] = {phase0, phase1, phase0, phase1};
  const float weights[4] = {weight0, weight1, weight0, weight1};
  float dx = 0, dz = 0;
  for (int i = 0; i < 4; ++i) {
    auto reg = [&](int r) { return Lane(c[r], i); };
    float p = phases[i] + reg(80);
    // Brings the angle into -pi..pi by one turn at most, so phase plus offset has to lie within
    // about three pi of zero. 3.9 becomes 3.9 - 6.283 = -2.383. c93 is negative, so the second
    // line adds a turn.
    if (p >= reg(85)) p -= reg(83) * reg(85);
    if (p < reg(93)) p -= reg(83) * reg(93);
    // The series run on half the angle, within a quarter turn of zero, where a few terms are
    // accurate enough.
    const float h = p * reg(84);
    const float h2 = h * h;
    const float cosH = 1.0f + h2 * (reg(87) + h2 * (reg(89) + h2 * reg(91)));
    const float sinH = h * (1.0f + h2 * (reg(88) + h2 * (reg(90) + h2 * reg(92))));
    // Double-angle formulas restore the full angle: cos 2h = 2 cos² h - 1 and sin 2h = 2 sin h cos
    // h. c83 has to stay 2 in each lane, for these and for the wrap.
    const float cosP = reg(83) * cosH * cosH - 1.0f;
    const float sinP = reg(83) * sinH * cosH;
    const float w = reg(81) * weights[i];
    dx += cosP * w;
    dz += sinP * w;
  }
  // The lift comes from the sums before the strength is applied, so it grows in proportion to the
  // strength and not to its square. A sway of length 20 lifts by 400 x 0.0005 = 0.2.
  const float dy = (dx * dx + dz * dz) * c[82].x;
  const float s = c[82].y;
  return {dx * s, dy * s, dz * s, 0};
}

Vec4 DirectionalLight(const Vec4& colour, const Vec4& normal, const Vec4* c) {
  // The product is taken without a sign change, so a normal along c18 gets the most light. One
  // facing away is held at 0 and keeps the ambient part. The normal is not normalised here.
  const float d = std::max(normal.x * c[18].x + normal.y * c[18].y + normal.z * c[18].z, 0.0f);
  return {colour.x * (d * c[21].x + c[24].x), colour.y * (d * c[21].y + c[24].y),
          colour.z * (d * c[21].z + c[24].z), colour.w};
}

Vec4 ReceiverCoordinate(const Vec4& world, const Vec4* c) { return TransformRows(world, c + 14); }

float ReceiverFade(float clipZ, const Vec4* c) { return clipZ * c[25].x + c[25].y; }

// What the shader reads of a vertex: elements its layout lacks read as (0, 0, 0, 1).
VertexInput AsDeclared(Layout layout, VertexInput in) {
  const Vec4 none{0, 0, 0, 1};
  const bool colour = layout == Layout::L1 || layout == Layout::L2 || layout == Layout::L4 ||
                      layout == Layout::L6 || layout == Layout::L8 || layout == Layout::L10;
  const bool normal = layout == Layout::L4 || layout == Layout::L8;
  // Relies on L6 to L9 being consecutive in the enum.
  const bool sway = layout >= Layout::L6 && layout <= Layout::L9;
  if (!colour) in.colour0 = none;
  if (layout != Layout::L2) in.colour1 = none;
  if (!normal) in.normal = none;
  if (layout == Layout::L10) in.tex[0] = none;
  // L2 uses this slot for a second texture coordinate, the swaying layouts for their weights, so
  // both keep it.
  if (layout != Layout::L2 && !sway) in.tex[1] = none;
  if (!sway) in.tex[2] = none;
  return in;
}

VertexOutput RunVertexShader(int id, const VertexInput& vertex, const Vec4* c) {
  VertexOutput out;
  // An unknown id returns the default output: position zero, white diffuse, fog 1.
  if (id < 0 || id >= kVertexShaderCount) return out;
  const VertexShaderInfo& s = kVertexShaders[id];
  const VertexInput in = AsDeclared(s.layout, vertex);
  Vec4 p{in.position.x, in.position.y, in.position.z, 1.0f};
  if (s.extras & kPositionOffset) p = {p.x + c[71].x, p.y + c[71].y, p.z + c[71].z, 1.0f};
  if (s.transform == Transform::ObjectSway) {
    const Vec4 d = SwayOffset(in.tex[1].x, in.tex[1].y, in.tex[2].x, in.tex[2].y, c);
    p = {p.x + d.x, p.y + d.y, p.z + d.z, 1.0f};
  }
  // Placed vertices are already in world space; the others go through c30-c33 first.
  const Vec4 world = s.transform == Transform::Placed ? p : TransformRows(p, c + 30);
  out.position = TransformRows(world, c + 10);
  // Fog and fades use clip z before the division by w.
  const float z = out.position.z;
  const float f = StageFog(z, c[68]);
  const float r = RawFog(z, c[68]);
  const Vec4& c0 = in.colour0;
  const Vec4 ambient = c[24];
  switch (s.colour) {
    case Colour::Ambient:
      out.diffuse = Rgb(Mul(c0, ambient), c0.w * std::min(f, 1.0f));
      break;
    case Colour::AmbientAlpha:
      out.diffuse = Rgb(Mul(c0, ambient), c0.w * ambient.w * std::min(f, 1.0f));
      break;
    case Colour::TwoColour: {
      const float fade = std::min(r + c[68].y, 1.0f);
      out.diffuse = Rgb(Mul(c0, ambient), c0.w * fade);
      out.specular = Rgb(Mul(in.colour1, ambient), in.colour1.w * fade);
      break;
    }
    case Colour::Lit:
      out.diffuse = Rgb(DirectionalLight(c0, in.normal, c), c0.w * ambient.w * std::min(f, 1.0f));
      break;
    case Colour::None:
      out.diffuse = {1, 1, 1, 1};
      break;
    case Colour::Scroll:
      // Here f is not limited to 1 before the product, unlike in Ambient. With alpha 0.5, c70.w 1
      // and f 1.5 the result is 0.75, where Ambient would give 0.5.
      out.diffuse = Rgb(Mul(c0, ambient), c0.w * c[70].w * f);
      break;
    case Colour::StoredRaw:
      out.diffuse = Rgb(c0, c0.w * r);
      break;
    case Colour::StageBase:
      out.diffuse = Mul(Mul(c0, c[66]), c[67]);
      break;
    case Colour::Pass:
      out.diffuse = c0;
      break;
    case Colour::Effect:
      out.diffuse = Rgb(Mul(c0, c[75]), c0.w * c[75].w * std::min(r + c[68].y, 1.0f));
      break;
  }
  // Limits the colours after the switch, since several cases can leave 0..1. The fog factor below
  // is handed on unlimited.
  out.diffuse = Saturate(out.diffuse);
  out.specular = Saturate(out.specular);
  out.fog = s.fog == Fog::F ? f : s.fog == Fog::R ? r : 1.0f;
  out.tex0 = in.tex[0];
  if (s.extras & kScrollTex) out.tex0 = {in.tex[0].x + c[70].x, in.tex[0].y + c[70].y, 0, 0};
  if (s.extras & kPassTex1) out.tex1 = in.tex[1];
  // This, kPassTex1 and kReceiver all write tex1; no table row sets two of them, so the order of
  // these steps does not matter.
  if (s.extras & kCasterColour) out.tex1 = {z, z, z, z};
  if (s.extras & kReceiver) {
    out.tex1 = ReceiverCoordinate(world, c);
    const float fade = std::clamp(ReceiverFade(z, c), 0.0f, 1.0f);
    // Replaces the second colour, which no receiver row computes for itself. ShadowCombine adds it
    // to the lit term, so a fade of 1 hides the shadow.
    out.specular = {fade, fade, fade, fade};
  }
  return out;
}

// A shadowed texel with no fade keeps its base colour and a lit one doubles it, so vertex colours
// of 0.5 give the texture's own brightness in full light.
Vec4 ShadowCombine(const Vec4& texture0, float lit, const Vec4& colour0, const Vec4& colour1) {
  const Vec4 base = Mul(texture0, colour0);
  return Saturate({base.x + base.x * (colour1.x + lit), base.y + base.y * (colour1.y + lit),
                   base.z + base.z * (colour1.z + lit), 2.0f * base.w});
}

float NineTapLitTerm(const Vec4& coordinate, const Vec4* pc,
                     const std::function<float(float, float)>& storedDepth) {
  float taps[9];
  for (int i = 0; i < 9; ++i) {
    const float stored = storedDepth(coordinate.x + pc[3 + i].x, coordinate.y + pc[3 + i].y);
    // Equal depths count as shadowed. Each lit tap is worth a quarter because four blocks are
    // summed below, which makes the maximum 1.
    taps[i] = coordinate.z < stored ? 0.25f : 0.0f;
  }
  // Subtracting the floor keeps the fraction in 0..1 for negative coordinates as well: -0.25 gives
  // 0.75.
  auto fraction = [](float v) { return v - std::floor(v); };
  const float fx = fraction(coordinate.x * pc[29].x);
  const float fy = fraction(coordinate.y * pc[29].y);
  auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
  float lit = 0;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      // First tap of one of four overlapping 2 x 2 blocks: 0, 1, 3 or 4, so k + 4 reaches 8 at
      // most. Each block is blended by the position within the texel, which softens the shadow
      // edge.
      const int k = y * 3 + x;
      lit += mix(mix(taps[k], taps[k + 1], fx), mix(taps[k + 3], taps[k + 4], fx), fy);
    }
  return lit;
}

// Texels below alpha 0.4 write the farthest depth, 1, in both forms, so see-through parts of a
// texture cast no shadow on receivers nearer than that.
CasterDepth CasterDepthOutput(float textureAlpha, float clipDepth) {
  if (textureAlpha >= 0.4f) return {{clipDepth, clipDepth, clipDepth, clipDepth}, clipDepth};
  return {{1, 1, 1, 1}, 1.0f};
}

}  // namespace shader_maths
