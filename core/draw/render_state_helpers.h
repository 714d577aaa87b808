// The shared vocabulary of drawing on the device: the seven global vertex declarations, the
// cached declaration and stream setters, and the inclusive scissor rectangle.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

extern IDirect3DVertexDeclaration9 *g_DeclWorldColor, *g_DeclWorldNormalColorUv,
    *g_DeclWorldColorUv, *g_DeclScreenColorUv, *g_DeclScreenColor, *g_DeclScreenUv, *g_DeclScreen;

// Creates on `device` the declarations that do not exist yet; nothing without a device. The
// application passes its own device, which may not be the global one yet at start-up.
void CreateVertexDeclarations(IDirect3DDevice9* device);
// Releases all seven and clears them, then sets no declaration on `device` when there is one.
void ReleaseVertexDeclarations(IDirect3DDevice9* device);

// Set the declaration / stream 0 only when it differs from the device's current one (a
// change of stride alone is not seen); the device's result, 0 when nothing was set.
HRESULT SetVertexDeclarationCached(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* decl);
HRESULT SetStreamSourceCached(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer,
                              UINT stride);

// Scissor rectangle {left, top, right + 1, bottom + 1} on the global device.
void SetScissorRectInclusive(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom);
