// The shader library of the stage, its field objects, effects and the battlefield map: 27
// vertex shaders (model 1.1), each with its own declaration, and 3 pixel shaders (1.1, and
// two of 2.0 made only where the device has pixel shaders 2.0). Binds go through a one-entry
// cache per kind, shared with the model shader set's objects.
#pragma once
#include "core/draw/shader_maths.h"
#include "platform/d3d9/d3d9.h"

inline constexpr int kLibraryVertexShaderCount = shader_maths::kVertexShaderCount;
inline constexpr int kLibraryPixelShaderCount = shader_maths::kPixelShaderCount;

// Creates the library on g_Device: 1, or 0 when a shader cannot be made (the objects made
// so far are kept for ReleaseShaderLibrary).
int CreateShaderLibrary();
// Releases every object and forgets the bound shaders, unbinding them from the device.
void ReleaseShaderLibrary();

// Bind vertex shader `id` with its declaration, or a shader of another set without one; no
// device call when it is already bound. An id outside the library binds none. The device's
// result, 0 when nothing was called.
HRESULT SetVertexShaderById(int id);
HRESULT SetVertexShaderObject(IDirect3DVertexShader9* shader);
void ClearVertexShader();
// The same for pixel shaders; an empty slot (no pixel shaders 2.0) binds none.
HRESULT SetPixelShaderById(int id);
HRESULT SetPixelShaderObject(IDirect3DPixelShader9* shader);
void ClearPixelShader();

// Fog of the library's shaders: no table fog, c68 = the four values, fog on.
void SetShaderFogConstant(float nearClamp, float step, float bias, float scale);

// The library's objects (null outside the library or when not made).
IDirect3DVertexShader9* GetLibraryVertexShader(int id);
IDirect3DVertexDeclaration9* GetLibraryDeclaration(int id);
IDirect3DPixelShader9* GetLibraryPixelShader(int id);

// Registers the library's GLSL programs with the platform (done by CreateShaderLibrary;
// harmless to repeat). Their names: "library.vs.<id>", "library.ps.<id>".
void RegisterShaderLibraryPrograms();
