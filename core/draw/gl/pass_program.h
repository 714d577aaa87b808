// A vertex program of the pixel programs' tests that hands its attributes on unchanged (clip
// position, both colours, two coordinates of four components), with its declaration, a
// rectangle drawn through it and a small texture target to draw into.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/draw/shader_library.h"
#include "platform/d3d9/shader_registry.h"
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace gltest {

struct PassVertex {
  float x, y, z, w;
  std::uint32_t colour0, colour1;
  float u, v;
  float t1[4];
};

class PassProgram {
 public:
  // Makes the program and its declaration on `device`; both join `owned`.
  void Create(IDirect3DDevice9* device, std::vector<IUnknown*>& owned) {
    device_ = device;
    platform::d3d9::RegisterShaderProgram(
        {"test.pass_vs", platform::d3d9::ShaderKind::Vertex, D3DVS_VERSION(2, 0),
         "in vec4 aPosition;\nin vec4 aDiffuse;\nin vec4 aSpecular;\n"
         "in vec4 aTex0;\nin vec4 aTex1;\nout vec4 vDiffuse;\nout vec4 "
         "vSpecular;\nout vec4 vTex0;\nout vec4 vTex1;\n"
         "void main() { gl_Position = aPosition; vDiffuse = aDiffuse; "
         "vSpecular = aSpecular; vTex0 = aTex0; vTex1 = aTex1; }\n"});
    ASSERT_EQ(
        device->CreateVertexShader(
            platform::d3d9::MakeShaderByteCode(D3DVS_VERSION(2, 0), "test.pass_vs").data(), &vs_),
        D3D_OK);
    owned.push_back(vs_);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 20, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
                                          {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          {0, 32, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                          D3DDECL_END()};
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl_), D3D_OK);
    owned.push_back(decl_);
  }
  // A clip-space rectangle whose vertices all carry `v`.
  void DrawRect(float x0, float y0, float x1, float y1, float z, PassVertex v) {
    PassVertex q[4] = {v, v, v, v};
    const float xy[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int k = 0; k < 4; ++k) q[k].x = xy[k][0], q[k].y = xy[k][1], q[k].z = z, q[k].w = 1;
    device_->SetVertexDeclaration(decl_);
    SetVertexShaderObject(vs_);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(PassVertex)), D3D_OK);
  }
  // A 16 x 16 texture of `format` and `usage` and its level 0, both joining `owned`.
  IDirect3DTexture9* MakeTarget(D3DFORMAT format, DWORD usage, IDirect3DSurface9** level,
                                std::vector<IUnknown*>& owned) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device_->CreateTexture(16, 16, 1, usage, format, D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    owned.push_back(t);
    t->GetSurfaceLevel(0, level);
    owned.push_back(*level);
    return t;
  }

 private:
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DVertexShader9* vs_ = nullptr;
  IDirect3DVertexDeclaration9* decl_ = nullptr;
};

}  // namespace gltest
