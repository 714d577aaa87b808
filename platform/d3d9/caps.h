// What the state device reports about the adapter: caps, display modes, accepted formats
// and multisample types. Tests change it to reach every capability branch of the game.
#pragma once
#include <vector>

#include "platform/d3d9/d3d9types.h"

namespace platform::d3d9 {

// A (format, usage, resource type) combination the adapter refuses; usage 0 matches any.
// D3DFMT_VERTEXDATA with D3DRTYPE_VERTEXBUFFER makes vertex-buffer creation run out of memory.
struct RefusedFormat {
  D3DFORMAT format;
  DWORD usage;
  D3DRESOURCETYPE type;
};

struct AdapterConfig {
  D3DCAPS9 caps{};
  UINT adapterCount = 1;
  D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;  // all X8R8G8B8
  std::vector<RefusedFormat> refused;
  DWORD multisampleMask = 0;  // bit n: D3DMULTISAMPLE_TYPE n supported (NONE always is)
  DWORD multisampleQualityLevels = 1;
  bool halAvailable = true;
  UINT textureMemory = 256u << 20;
  // New devices record their draws (DrawLog). Off in the program, whose memory must stay
  // flat; tests that read draw records turn it on.
  bool recordDraws = false;
  // A full-screen device may ask for a size the display does not list: it keeps that back
  // buffer and shows it scaled to the screen (the OpenGL device). Off: such a size is refused.
  bool anyFullScreenSize = false;

  // Caps of a typical shader-model-2 card.
  static AdapterConfig Default();
  void SetPixelShaderVersion(unsigned major, unsigned minor);
  void Refuse(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type) {
    refused.push_back({format, usage, type});
  }
  bool IsRefused(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type) const;
};

// The configuration Direct3DCreate9 copies into new state-device objects.
AdapterConfig& StateAdapterConfig();
void ResetStateAdapterConfig();

}  // namespace platform::d3d9
