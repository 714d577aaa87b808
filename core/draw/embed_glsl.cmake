# Writes OUT: a C++ source holding the GLSL files VERTEX and PIXEL as the strings
# kShaderLibraryVertexGlsl and kShaderLibraryPixelGlsl.
file(READ ${VERTEX} vertex)
file(READ ${PIXEL} pixel)
file(WRITE ${OUT}
  "// Generated from shader_library_vertex.glsl and shader_library_pixel.glsl.\n"
  "extern const char kShaderLibraryVertexGlsl[];\n"
  "extern const char kShaderLibraryPixelGlsl[];\n"
  "const char kShaderLibraryVertexGlsl[] = R\"glsl(${vertex})glsl\";\n"
  "const char kShaderLibraryPixelGlsl[] = R\"glsl(${pixel})glsl\";\n")
