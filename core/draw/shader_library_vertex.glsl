// The library's vertex shaders. Each program is this text behind its own defines:
// TRANSFORM (0 placed, 1 object, 2 swaying object), COLOUR (the Colour order of
// shader_maths.h), FOG (0 none, 1 F, 2 R) and the extras RECEIVER, CASTER_COLOUR, PASS_TEX1,
// SCROLL_TEX, POSITION_OFFSET. Registers are those of the render-state helpers; matrices are
// stored transposed, one row of the product per register.

in vec4 aPosition;
in vec4 aDiffuse;
in vec4 aSpecular;
in vec4 aNormal;
in vec4 aTex0;
in vec4 aTex1;
in vec4 aTex2;
uniform vec4 vc[96];
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTex0;
out vec4 vTex1;

vec4 TransformRows(vec4 p, int first) {
  return vec4(dot(p, vc[first]), dot(p, vc[first + 1]), dot(p, vc[first + 2]),
              dot(p, vc[first + 3]));
}

float StageFog(float z) { return (vc[68].w / max(z, vc[68].x) + vc[68].z) * vc[68].y; }
float RawFog(float z) { return vc[68].w / max(z, vc[68].x) + vc[68].z; }

// Two phases give four lanes, each wrapped into [-pi, pi); half angles through the series of
// c87-c92, doubled back, weighted and summed into a sideways sway with a little lift.
vec3 SwayOffset(vec2 weights, vec2 phases) {
  vec4 p = vec4(phases, phases) + vc[80];
  p -= vec4(greaterThanEqual(p, vc[85])) * vc[83] * vc[85];
  p -= vec4(lessThan(p, vc[93])) * vc[83] * vc[93];
  vec4 h = p * vc[84];
  vec4 h2 = h * h;
  vec4 cosH = 1.0 + h2 * (vc[87] + h2 * (vc[89] + h2 * vc[91]));
  vec4 sinH = h * (1.0 + h2 * (vc[88] + h2 * (vc[90] + h2 * vc[92])));
  vec4 cosP = vc[83] * cosH * cosH - 1.0;
  vec4 sinP = vc[83] * sinH * cosH;
  vec4 w = vc[81] * vec4(weights, weights);
  float dx = dot(cosP, w);
  float dz = dot(sinP, w);
  float dy = (dx * dx + dz * dz) * vc[82].x;
  return vec3(dx, dy, dz) * vc[82].y;
}

void main() {
  vec4 p = vec4(aPosition.xyz, 1.0);
#if POSITION_OFFSET
  p.xyz += vc[71].xyz;
#endif
#if TRANSFORM == 2
  p.xyz += SwayOffset(aTex1.xy, aTex2.xy);
#endif
#if TRANSFORM == 0
  vec4 world = p;
#else
  vec4 world = TransformRows(p, 30);
#endif
  vec4 clip = TransformRows(world, 10);
  gl_Position = clip;
  float z = clip.z;
  vec4 c0 = aDiffuse;
  vec4 ambient = vc[24];
  vec4 diffuse = vec4(1.0);
  vec4 specular = vec4(0.0);
#if COLOUR == 0
  diffuse = vec4(c0.rgb * ambient.rgb, c0.a * min(StageFog(z), 1.0));
#elif COLOUR == 1
  diffuse = vec4(c0.rgb * ambient.rgb, c0.a * ambient.w * min(StageFog(z), 1.0));
#elif COLOUR == 2
  float fade = min(RawFog(z) + vc[68].y, 1.0);
  diffuse = vec4(c0.rgb * ambient.rgb, c0.a * fade);
  specular = vec4(aSpecular.rgb * ambient.rgb, aSpecular.a * fade);
#elif COLOUR == 3
  float d = max(dot(aNormal.xyz, vc[18].xyz), 0.0);
  diffuse = vec4(c0.rgb * (d * vc[21].rgb + ambient.rgb), c0.a * ambient.w * min(StageFog(z), 1.0));
#elif COLOUR == 5
  diffuse = vec4(c0.rgb * ambient.rgb, c0.a * vc[70].w * StageFog(z));
#elif COLOUR == 6
  diffuse = vec4(c0.rgb, c0.a * RawFog(z));
#elif COLOUR == 7
  diffuse = c0 * vc[66] * vc[67];
#elif COLOUR == 8
  diffuse = c0;
#elif COLOUR == 9
  diffuse = vec4(c0.rgb * vc[75].rgb, c0.a * vc[75].w * min(RawFog(z) + vc[68].y, 1.0));
#endif
#if FOG == 1
  vFog = StageFog(z);
#elif FOG == 2
  vFog = RawFog(z);
#endif
  vTex0 = aTex0;
#if SCROLL_TEX
  vTex0 = vec4(aTex0.xy + vc[70].xy, 0.0, 0.0);
#endif
  vTex1 = vec4(0.0);
#if PASS_TEX1
  vTex1 = aTex1;
#endif
#if CASTER_COLOUR
  vTex1 = vec4(z);
#endif
#if RECEIVER
  vTex1 = TransformRows(world, 14);
  specular = vec4(clamp(z * vc[25].x + vc[25].y, 0.0, 1.0));
#endif
  vDiffuse = clamp(diffuse, 0.0, 1.0);
  vSpecular = clamp(specular, 0.0, 1.0);
}
