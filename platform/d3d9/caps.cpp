/*
 * Builds the adapter description that state devices report and keeps one process-wide copy of it,
 * which callers edit in place through a reference. An edit lasts until the reset function assigns
 * the defaults over it.
 */
#include "platform/d3d9/caps.h"

#include <utility>

namespace platform::d3d9 {

AdapterConfig AdapterConfig::Default() {
  AdapterConfig c;
  D3DCAPS9& k = c.caps;
  k.DeviceType = D3DDEVTYPE_HAL;
  k.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  k.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
  k.PrimitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
  k.RasterCaps = D3DPRASTERCAPS_SCISSORTEST;
  k.ZCmpCaps = k.AlphaCmpCaps = 0xFF;
  k.SrcBlendCaps = k.DestBlendCaps = 0x3FFF;
  k.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
  k.TextureFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
  k.TextureAddressCaps = 0x1F;
  k.MaxTextureWidth = k.MaxTextureHeight = 4096;
  k.MaxTextureRepeat = 8192;
  k.MaxTextureAspectRatio = 4096;
  k.MaxAnisotropy = 16;
  k.MaxVertexW = 1e10f;
  k.MaxTextureBlendStages = 8;
  k.MaxSimultaneousTextures = 8;
  k.MaxActiveLights = 8;
  k.MaxPointSize = 64.0f;
  k.MaxPrimitiveCount = 0xFFFFF;
  k.MaxVertexIndex = 0xFFFFFF;
  k.MaxStreams = 16;
  k.MaxStreamStride = 255;
  k.VertexShaderVersion = D3DVS_VERSION(2, 0);
  k.MaxVertexShaderConst = 256;
  k.PixelShaderVersion = D3DPS_VERSION(2, 0);
  k.PixelShader1xMaxValue = 8.0f;
  k.NumberOfAdaptersInGroup = 1;
  k.NumSimultaneousRTs = 1;
  k.StretchRectFilterCaps = 0x03000300;
  // All five modes run at 60 Hz in X8R8G8B8, and the list includes the 1024x768 desktop mode that
  // the struct sets by default.
  for (auto [w, h] :
       {std::pair<UINT, UINT>{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1280, 1024}})
    c.modes.push_back({w, h, 60, D3DFMT_X8R8G8B8});
  // Each bit position is a D3DMULTISAMPLE_TYPE value, so bits 2 and 4 stand for 2 and 4 samples.
  c.multisampleMask = (1u << D3DMULTISAMPLE_NONMASKABLE) | (1u << 2) | (1u << 4);
  c.multisampleQualityLevels = 1;
  return c;
}

void AdapterConfig::SetPixelShaderVersion(unsigned major, unsigned minor) {
  caps.PixelShaderVersion = D3DPS_VERSION(major, minor);
}

// One shared usage bit is enough for a match. An entry with usage 0 matches even a request with
// usage 0, while an entry with usage bits does not match such a request.
bool AdapterConfig::IsRefused(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type) const {
  for (const RefusedFormat& r : refused)
    if (r.format == format && r.type == type && (r.usage == 0 || (usage & r.usage))) return true;
  return false;
}

AdapterConfig& StateAdapterConfig() {
  static auto* config = new AdapterConfig(AdapterConfig::Default());  // outlives every thread
  return *config;
}

// Assigns into the same object, so references taken earlier stay valid and see the defaults.
void ResetStateAdapterConfig() { StateAdapterConfig() = AdapterConfig::Default(); }

}  // namespace platform::d3d9
