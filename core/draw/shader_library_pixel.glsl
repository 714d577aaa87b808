// The library's pixel shaders, one per value of PIXEL_SHADER:
// 0 the shadow combine over a depth-texture shadow map on stage 1 (hardware comparison);
// 1 the same over a colour target holding depths, filtered from nine taps;
// 2 the caster's clip depth as colour and depth, where the texture is opaque enough.

in vec4 vDiffuse;
in vec4 vSpecular;
in vec4 vTex0;
in vec4 vTex1;
uniform sampler2D uTex0;
#if PIXEL_SHADER == 0
uniform sampler2DShadow uTex1;
#elif PIXEL_SHADER == 1
uniform sampler2D uTex1;
uniform vec4 pc[30];
#endif
out vec4 oColor;

vec4 ShadowCombine(float lit) {
  vec4 base = texture(uTex0, vTex0.xy) * vDiffuse;
  return clamp(vec4(base.rgb + base.rgb * (vSpecular.rgb + lit), 2.0 * base.a), 0.0, 1.0);
}

void main() {
#if PIXEL_SHADER == 0
  oColor = ShadowCombine(textureProj(uTex1, vTex1));
#elif PIXEL_SHADER == 1
  // Each tap is a quarter where the receiver lies in front of the stored depth; the four
  // 2x2 neighbourhoods of the 3x3 grid are blended by the coordinate's texel fractions.
  float taps[9];
  for (int i = 0; i < 9; ++i)
    taps[i] = vTex1.z < texture(uTex1, vTex1.xy + pc[3 + i].xy).r ? 0.25 : 0.0;
  vec2 f = fract(vTex1.xy * pc[29].xy);
  float lit = 0.0;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      int k = y * 3 + x;
      lit += mix(mix(taps[k], taps[k + 1], f.x), mix(taps[k + 3], taps[k + 4], f.x), f.y);
    }
  oColor = ShadowCombine(lit);
#else
  if (texture(uTex0, vTex0.xy).a >= 0.4) {
    oColor = vec4(vTex1.x);
    gl_FragDepth = vTex1.x;
  } else {
    oColor = vec4(1.0);
    gl_FragDepth = 1.0;
  }
#endif
}
