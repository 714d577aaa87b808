// Direct3D values as OpenGL ones, and small helpers shared by the device's files.
#pragma once
#include <memory>
#include <string>

#include "platform/d3d9_gl/gl_impl.h"

namespace platform::d3d9_gl {

// Size of the buffer that streams vertices from user memory.
inline constexpr GLsizeiptr kRingBytes = 4 << 20;

// The object's GL data, made on first use.
GlResource* Res(d3d9::ChildObject* o, const std::shared_ptr<GlGarbage>& bin);
d3d9::Texture* AsTexture(IDirect3DBaseTexture9* t);
// A D3DCOLOR as r, g, b, a in 0..1.
void ColourOf(D3DCOLOR c, float out[4]);

GLenum GlCompare(DWORD func);
GLenum GlBlend(DWORD blend);
GLenum GlBlendOp(DWORD op);
GLenum GlStencilOp(DWORD op);
GLenum GlAddress(DWORD address);
// Primitive type of a draw, and the list type it is merged as (0: not mergeable).
GLenum GlMode(D3DPRIMITIVETYPE type);
GLenum ListMode(D3DPRIMITIVETYPE type);

// How a format goes to OpenGL as it is; false for formats that are converted first.
struct UploadFormat {
  GLint internal;
  GLenum format, type;
  unsigned bytes;
};
bool DirectUpload(D3DFORMAT format, UploadFormat* upload);
// Formats without alpha, sampled with alpha one.
bool AlphaIsOne(D3DFORMAT format);

// Storage of a render-target or depth format; float formats read their missing channels
// as one (`missingOne`), depth formats with stencil attach as depth-stencil.
struct TargetFormat {
  GLint internal;
  GLenum format, type;
  bool missingOne;
  bool stencil;
};
TargetFormat TargetFormatOf(D3DFORMAT format);

VertexLayout LayoutOfFvf(DWORD fvf);
VertexLayout LayoutOfDeclaration(const d3d9::VertexDeclaration* decl);

// A compiled shader object, or 0 with the compiler's words appended to `log`.
GLuint Compile(GLenum type, const std::string& source, std::string* log);
std::string WrapUserSource(const std::string& source, d3d9::ShaderKind kind);
// Element count of a uniform array of the program; 0 when it has none.
GLint ArraySize(GLuint program, const char* name);

}  // namespace platform::d3d9_gl
