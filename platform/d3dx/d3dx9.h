// The D3DX subset the game uses.
#pragma once
#include "platform/d3dx/d3dx9core.h"
#include "platform/d3dx/d3dx9math.h"
#include "platform/d3dx/d3dx9tex.h"
