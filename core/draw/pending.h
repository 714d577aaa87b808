// Stand-ins for the drawing parts not built yet: display-packet execution, the model shaders,
// billboards.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// --- display-packet execution
void ExecutePacketChain(std::uint32_t* context, std::uint32_t firstTag);
// Display-packet path context 1, its first word ORed with 0x40 by the application.
std::uint32_t* GetPacketPathContext(int index);

// --- model shaders, billboards
HRESULT CreateModelShaderSet();
void ReleaseModelShaderSet();
// Blend preset (0-6 rows, 8 none, 9 keep), pixel preset (0 none, 1-4), keep blend.
int SelectShaderPreset(int blend, int pixel, int keepBlend);
bool HasBillboardBuffer();
void ReleaseBillboardBuffer();
void CreateBillboardBuffer();
