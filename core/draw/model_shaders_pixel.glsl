// The model pixel shaders of their own (presets 1 and 2 are the library's shadow combines),
// one per value of MODEL_PIXEL:
// 3 the caster's clip depth (texture coordinate 0) as colour;
// 4 texture 0 x colour 0 x the pixel constant c0.

in vec4 vDiffuse;
in vec4 vTex0;
#if MODEL_PIXEL == 4
uniform sampler2D uTex0;
uniform vec4 pc[1];
#endif
out vec4 oColor;

void main() {
#if MODEL_PIXEL == 3
  oColor = vTex0;
#else
  oColor = texture(uTex0, vTex0.xy) * vDiffuse * pc[0];
#endif
}
