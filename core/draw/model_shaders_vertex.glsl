// The model vertex shaders. Each program is this text behind two defines:
// SKIN    0 rigid (c30), 1 two bones (c30 by w, c34 by 1 - w), 2 four bones (c30, c34, c38 by
//         w0, w1, w2, c42 by the rest), 3 three bones with the rest on the untransformed
//         vertex, 4 two bones (w0, w1) with the rest on the untransformed vertex;
// LIGHT   0 three directional lights, 1 three point lights, 2 flat shadow colour in the
//         light's projection, 3 as 0 with the shadow receiver outputs, 4 unlit, 5 as 0 with
//         model fog, 6 as 5 with the receiver outputs, 7 shadow caster (position and clip
//         depth only).
// Registers are those of the render-state helpers; matrices are stored transposed, one row of
// the product per register. Normals blend with the same weights and matrices.

in vec4 aPosition;
in vec4 aBlendWeight;
in vec4 aNormal;
in vec4 aDiffuse;
in vec4 aTex0;
uniform vec4 vc[46];
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTex0;
out vec4 vTex1;

// The model fog's register c26 belongs to the shader: the factor falls from one at view depth
// 7000 to zero at 8000, the default fog of the full view.
const vec4 kModelFog = vec4(0.001, 8.0, 0.0, 0.0);

vec4 TransformRows(vec4 p, int first) {
  return vec4(dot(p, vc[first]), dot(p, vc[first + 1]), dot(p, vc[first + 2]),
              dot(p, vc[first + 3]));
}

vec3 TransformNormal(vec3 n, int first) {
  return vec3(dot(n, vc[first].xyz), dot(n, vc[first + 1].xyz), dot(n, vc[first + 2].xyz));
}

void Skin(vec4 p, vec3 n, out vec4 world, out vec3 normal) {
#if SKIN == 0
  world = TransformRows(p, 30);
  normal = TransformNormal(n, 30);
#elif SKIN == 1
  float w = aBlendWeight.x;
  world = w * TransformRows(p, 30) + (1.0 - w) * TransformRows(p, 34);
  normal = w * TransformNormal(n, 30) + (1.0 - w) * TransformNormal(n, 34);
#elif SKIN == 2 || SKIN == 3
  vec3 w = aBlendWeight.xyz;
  float rest = 1.0 - w.x - w.y - w.z;
  world = w.x * TransformRows(p, 30) + w.y * TransformRows(p, 34) + w.z * TransformRows(p, 38);
  normal = w.x * TransformNormal(n, 30) + w.y * TransformNormal(n, 34) +
           w.z * TransformNormal(n, 38);
#if SKIN == 2
  world += rest * TransformRows(p, 42);
  normal += rest * TransformNormal(n, 42);
#else
  world += rest * p;
  normal += rest * n;
#endif
#else
  vec2 w = aBlendWeight.xy;
  float rest = 1.0 - w.x - w.y;
  world = w.x * TransformRows(p, 30) + w.y * TransformRows(p, 34) + rest * p;
  normal = w.x * TransformNormal(n, 30) + w.y * TransformNormal(n, 34) + rest * n;
#endif
}

vec3 DirectionalLights(vec3 n) {
  vec3 sum = vc[24].rgb;
  for (int i = 0; i < 3; ++i) sum += max(dot(n, vc[18 + i].xyz), 0.0) * vc[21 + i].rgb;
  return sum;
}

vec3 PointLights(vec3 n, vec3 world) {
  vec3 sum = vc[24].rgb;
  for (int i = 0; i < 3; ++i) {
    vec3 d = vc[18 + i].xyz - world;
    float length2 = dot(d, d);
    // A vertex right on a light has no direction to it.
    vec3 l = length2 > 0.0 ? d * inversesqrt(length2) : vec3(0.0);
    sum += max(dot(n, l), 0.0) * vc[21 + i].rgb;
  }
  return sum;
}

void main() {
  vec4 world;
  vec3 n;
  Skin(vec4(aPosition.xyz, 1.0), aNormal.xyz, world, n);
#if LIGHT == 2
  vec4 clip = TransformRows(world, 14);
#else
  vec4 clip = TransformRows(world, 10);
#endif
  gl_Position = clip;
  vec4 diffuse = vec4(1.0);
  vec4 specular = vec4(0.0);
  vec4 tex0 = aTex0;
  vec4 tex1 = vec4(0.0);
#if LIGHT == 0 || LIGHT == 3 || LIGHT == 5 || LIGHT == 6
  diffuse = vec4(aDiffuse.rgb * DirectionalLights(n), aDiffuse.a * vc[24].w);
#elif LIGHT == 1
  diffuse = vec4(aDiffuse.rgb * PointLights(n, world.xyz), aDiffuse.a * vc[24].w);
#elif LIGHT == 2
  diffuse = vc[25];
#elif LIGHT == 4
  diffuse = aDiffuse;
#elif LIGHT == 7
  tex0 = vec4(clip.z);
#endif
#if LIGHT == 5 || LIGHT == 6
  vFog = max(dot(world, vc[8]) * kModelFog.x + kModelFog.y, kModelFog.z);
#endif
#if LIGHT == 3 || LIGHT == 6
  tex1 = TransformRows(world, 14);
  specular = vec4(clip.z * vc[25].x + vc[25].y);
#endif
  vDiffuse = clamp(diffuse, 0.0, 1.0);
  vSpecular = clamp(specular, 0.0, 1.0);
  vTex0 = tex0;
  vTex1 = tex1;
}
