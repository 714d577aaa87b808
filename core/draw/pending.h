// Stand-ins for the drawing parts not built yet: the model shaders, billboards.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// --- model shaders, billboards
HRESULT CreateModelShaderSet();
void ReleaseModelShaderSet();
// Blend preset (0-6 rows, 8 none, 9 keep), pixel preset (0 none, 1-4), keep blend.
int SelectShaderPreset(int blend, int pixel, int keepBlend);
bool HasBillboardBuffer();
void ReleaseBillboardBuffer();
void CreateBillboardBuffer();
