// OpenGL declarations for this module (core 3.3 entry points come from libOpenGL).
#pragma once
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
