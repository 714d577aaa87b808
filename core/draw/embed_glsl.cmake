# Writes OUT: a C++ source holding the GLSL files VERTEX and PIXEL as the strings
# k<SYMBOL>VertexGlsl and k<SYMBOL>PixelGlsl (SYMBOL defaults to ShaderLibrary). A set of
# vertex programs only leaves PIXEL out and gets no pixel string.
if(NOT DEFINED SYMBOL)
  set(SYMBOL ShaderLibrary)
endif()
get_filename_component(vertex_name ${VERTEX} NAME)
file(READ ${VERTEX} vertex)
if(DEFINED PIXEL)
  get_filename_component(pixel_name ${PIXEL} NAME)
  file(READ ${PIXEL} pixel)
  file(WRITE ${OUT}
    "// Generated from ${vertex_name} and ${pixel_name}.\n"
    "extern const char k${SYMBOL}VertexGlsl[];\n"
    "extern const char k${SYMBOL}PixelGlsl[];\n"
    "const char k${SYMBOL}VertexGlsl[] = R\"glsl(${vertex})glsl\";\n"
    "const char k${SYMBOL}PixelGlsl[] = R\"glsl(${pixel})glsl\";\n")
else()
  file(WRITE ${OUT}
    "// Generated from ${vertex_name}.\n"
    "extern const char k${SYMBOL}VertexGlsl[];\n"
    "const char k${SYMBOL}VertexGlsl[] = R\"glsl(${vertex})glsl\";\n")
endif()
