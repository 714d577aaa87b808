// Stand-ins for the drawing parts not built yet: billboards.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// --- billboards
bool HasBillboardBuffer();
void ReleaseBillboardBuffer();
void CreateBillboardBuffer();
