/*
 * Provides the Direct3DCreate9 entry point and the StateDirect3D object behind it, which answers
 * adapter queries from an AdapterConfig. An installed factory takes precedence over StateDirect3D.
 * The device queries check the adapter number first, then the device type, then the formats, and
 * the result code depends on which check fails. CreateDevice validates its flags, normalizes the
 * presentation parameters and only then has NewDevice build the device.
 */
#include <atomic>

#include "platform/d3d9/formats.h"
#include "platform/d3d9/state_device.h"

namespace platform::d3d9 {
namespace {

bool IsDisplayFormat(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5 ||
         f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A2R10G10B10;
}

}  // namespace

// Fills in defaults in place while it checks, so p may be partly changed even when the result is
// false; pass a copy if the original must survive. On a 1024x768 desktop, a windowed request for
// 0x600 becomes 1024x600, because each dimension is defaulted separately.
bool NormalizePresentParameters(const AdapterConfig& config, D3DPRESENT_PARAMETERS& p) {
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  if (p.BackBufferCount > 3) return false;
  if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY) return false;
  if (p.Windowed) {
    if (p.BackBufferWidth == 0) p.BackBufferWidth = config.desktop.Width;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = config.desktop.Height;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = config.desktop.Format;
  } else {
    // Full-screen requests get no defaults. Width and height must match within one mode unless
    // anyFullScreenSize is set, and even then the check below refuses a zero size or an unknown
    // format.
    bool found = config.anyFullScreenSize;
    for (const D3DDISPLAYMODE& m : config.modes)
      found |= m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight;
    if (!found) return false;
  }
  if (!IsDisplayFormat(p.BackBufferFormat) || p.BackBufferWidth == 0 || p.BackBufferHeight == 0)
    return false;
  // The range test must come before the shift, which is undefined for counts of 32 or more. Bit n
  // of the mask stands for type n, so D3DMULTISAMPLE_4_SAMPLES needs 0x10. Quality counts from 0
  // and must stay below the number of levels.
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE) {
    if (p.MultiSampleType > D3DMULTISAMPLE_16_SAMPLES ||
        !(config.multisampleMask & (1u << p.MultiSampleType)) ||
        p.MultiSampleQuality >= config.multisampleQualityLevels ||
        p.SwapEffect != D3DSWAPEFFECT_DISCARD)
      return false;
  }
  if (p.EnableAutoDepthStencil && !IsDepthFormat(p.AutoDepthStencilFormat)) return false;
  if (p.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
      p.PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
      p.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)
    return false;
  return true;
}

StateDirect3D::StateDirect3D(const AdapterConfig& config) : config_(config) {}

// A successful answer carries its own reference, which the caller must release; an unsupported id
// clears the pointer.
HRESULT StateDirect3D::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown) {
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG StateDirect3D::AddRef() { return ++refs_; }

ULONG StateDirect3D::Release() {
  // The count is kept in a local because no member may be read after the delete.
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

// The reference type is available on every existing adapter, the HAL type only if the
// configuration says so, and other types are refused.
bool StateDirect3D::ValidAdapter(UINT adapter, D3DDEVTYPE type) const {
  if (adapter >= config_.adapterCount) return false;
  return type == D3DDEVTYPE_REF || (type == D3DDEVTYPE_HAL && config_.halAvailable);
}

UINT StateDirect3D::GetAdapterCount() { return config_.adapterCount; }

UINT StateDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  // Modes are listed for X8R8G8B8 alone; other formats count 0 here and get D3DERR_NOTAVAILABLE
  // from EnumAdapterModes.
  if (adapter >= config_.adapterCount || format != D3DFMT_X8R8G8B8) return 0;
  return static_cast<UINT>(config_.modes.size());
}

HRESULT StateDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                        D3DDISPLAYMODE* out) {
  if (!out || adapter >= config_.adapterCount) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
  if (mode >= config_.modes.size()) return D3DERR_INVALIDCALL;
  *out = config_.modes[mode];
  return D3D_OK;
}

HRESULT StateDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (!mode || adapter >= config_.adapterCount) return D3DERR_INVALIDCALL;
  *mode = config_.desktop;
  return D3D_OK;
}

HRESULT StateDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                       D3DFORMAT backBufferFormat, BOOL) {
  if (adapter >= config_.adapterCount) return D3DERR_INVALIDCALL;
  // The adapter number has already passed, so a failure here can only mean the device type.
  if (!ValidAdapter(adapter, type)) return D3DERR_NOTAVAILABLE;
  if (!IsDisplayFormat(displayFormat)) return D3DERR_NOTAVAILABLE;
  if (backBufferFormat != D3DFMT_UNKNOWN && !IsDisplayFormat(backBufferFormat))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT StateDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                                         D3DRESOURCETYPE rtype, D3DFORMAT checkFormat) {
  if (adapter >= config_.adapterCount) return D3DERR_INVALIDCALL;
  if (!ValidAdapter(adapter, type)) return D3DERR_NOTAVAILABLE;
  // The configuration can refuse a storable format for a particular usage and resource type.
  if (!IsStorableFormat(checkFormat) || config_.IsRefused(checkFormat, usage, rtype))
    return D3DERR_NOTAVAILABLE;
  bool depth = IsDepthFormat(checkFormat);
  if ((usage & D3DUSAGE_DEPTHSTENCIL) && !depth) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_RENDERTARGET) && (depth || FormatBlockBytes(checkFormat)))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT StateDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type,
                                                  D3DFORMAT surfaceFormat, BOOL,
                                                  D3DMULTISAMPLE_TYPE msType,
                                                  DWORD* qualityLevels) {
  if (adapter >= config_.adapterCount || msType > D3DMULTISAMPLE_16_SAMPLES)
    return D3DERR_INVALIDCALL;
  if (!ValidAdapter(adapter, type) || !IsStorableFormat(surfaceFormat)) return D3DERR_NOTAVAILABLE;
  if (msType != D3DMULTISAMPLE_NONE && !(config_.multisampleMask & (1u << msType)))
    return D3DERR_NOTAVAILABLE;
  // The count is optional. Without multisampling there is one level, so quality 0 is the only
  // choice.
  if (qualityLevels)
    *qualityLevels = msType == D3DMULTISAMPLE_NONE ? 1 : config_.multisampleQualityLevels;
  return D3D_OK;
}

HRESULT StateDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (!caps || adapter >= config_.adapterCount) return D3DERR_INVALIDCALL;
  if (!ValidAdapter(adapter, type)) return D3DERR_NOTAVAILABLE;
  *caps = config_.caps;
  // These two fields depend on the request, so they are set after the configured caps are copied
  // over them.
  caps->DeviceType = type;
  caps->AdapterOrdinal = adapter;
  return D3D_OK;
}

StateDevice* StateDirect3D::NewDevice(HWND window, DWORD behavior,
                                      const D3DPRESENT_PARAMETERS& params) {
  return new StateDevice(this, config_, window, behavior, params);
}

HRESULT StateDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                    DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                                    IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  // From here on, a failure leaves the caller's device pointer null.
  if (!params || adapter >= config_.adapterCount) return D3DERR_INVALIDCALL;
  if (!ValidAdapter(adapter, type)) return D3DERR_NOTAVAILABLE;
  DWORD vp =
      behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                       D3DCREATE_MIXED_VERTEXPROCESSING);
  // Comparing the masked bits with single flags demands exactly one of the three: none fails, and
  // so do two together.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  // Hardware and mixed processing both need transform and lighting support in the caps.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
      !(config_.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
    return D3DERR_INVALIDCALL;
  // Working on a copy leaves the caller's structure untouched on failure. On success it is written
  // back, so the caller sees the size, format and buffer count actually used.
  D3DPRESENT_PARAMETERS p = *params;
  if (!NormalizePresentParameters(config_, p)) return D3DERR_INVALIDCALL;
  *params = p;
  *device = NewDevice(focusWindow, behaviorFlags, p);
  return D3D_OK;
}

}  // namespace platform::d3d9

namespace platform {
namespace {
// Atomic, so one thread may install a factory while another creates an object.
std::atomic<Direct3DFactory> g_factory{nullptr};
}

// Affects later Direct3DCreate9 calls only; null brings back StateDirect3D.
void SetDeviceFactory(Direct3DFactory factory) { g_factory = factory; }

}  // namespace platform

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  // Loaded once, so the pointer tested is the pointer called even if the factory changes in
  // between.
  if (platform::Direct3DFactory f = platform::g_factory.load()) return f();
  return new platform::d3d9::StateDirect3D(platform::d3d9::StateAdapterConfig());
}
