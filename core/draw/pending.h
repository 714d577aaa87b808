// Stand-ins for the drawing parts not built yet: display-packet execution, the shader
// library, the model shaders, render targets, billboards.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// --- display-packet execution
void ExecutePacketChain(std::uint32_t* context, std::uint32_t firstTag);
// Display-packet path context 1, its first word ORed with 0x40 by the application.
std::uint32_t* GetPacketPathContext(int index);

// --- shaders, render targets, billboards
HRESULT CreateModelShaderSet();
void ReleaseModelShaderSet();
HRESULT CreateShaderLibrary();
void ReleaseShaderLibrary();
void ClearVertexShader();
bool AreRenderTargetsCreated();
void ReleaseRenderTargets();
void CreateRenderTargets(std::uint32_t shadowDetail, std::uint32_t splitScreen);
bool HasBillboardBuffer();
void ReleaseBillboardBuffer();
void CreateBillboardBuffer();
