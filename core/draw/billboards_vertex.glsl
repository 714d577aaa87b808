// The billboard vertex shader: the quad's corner through its world matrix (c30-c33) and the
// view's matrices (c10-c13), colour and texture coordinate handed on unchanged. Matrices are
// stored transposed, one row of the product per register.

in vec4 aPosition;
in vec4 aDiffuse;
in vec4 aTex0;
uniform vec4 vc[34];
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTex0;
out vec4 vTex1;

vec4 TransformRows(vec4 p, int first) {
  return vec4(dot(p, vc[first]), dot(p, vc[first + 1]), dot(p, vc[first + 2]),
              dot(p, vc[first + 3]));
}

void main() {
  vec4 world = TransformRows(vec4(aPosition.xyz, 1.0), 30);
  gl_Position = TransformRows(world, 10);
  vDiffuse = aDiffuse;
  vSpecular = vec4(0.0);
  vTex0 = aTex0;
  vTex1 = vec4(0.0);
}
