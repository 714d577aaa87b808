/*
 * Answers DirectDraw's adapter questions and the DirectX version query from what
 * QueryGraphicsAdapter reports. Creating the object queries the adapter, publishes its name and
 * memory size in the registry and keeps a copy of the answer for later calls. The version query is
 * separate and can be replaced by a function that then answers in its place.
 */
#include "platform/ddraw/ddraw.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ddraw/graphics_adapter.h"
#include "platform/registry/registry.h"

namespace {

constexpr char kAdapterKey[] =
    "System\\CurrentControlSet\\Control\\Video\\{6F4C3D2A-0B1E-4C53-9A7D-5C0E8B1D2F30}\\0000";

// If the key cannot be created this returns quietly, and DirectDrawCreateEx still succeeds.
void PublishAdapterKeys(const platform::GraphicsAdapterInfo& info) {
  HKEY key;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kAdapterKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                     nullptr) != ERROR_SUCCESS)
    return;
  const std::string& name = info.renderer;
  // The size counts the terminating zero, as REG_SZ data should.
  RegSetValueEx(key, "HardwareInformation.AdapterString", 0, REG_SZ,
                reinterpret_cast<const BYTE*>(name.c_str()), static_cast<DWORD>(name.size() + 1));
  RegSetValueEx(key, "Device Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                static_cast<DWORD>(name.size() + 1));
  // 4096 MiB shifted by 20 would wrap to 0 in 32 bits, so larger sizes are reported as 4095 MiB.
  // 256 MiB gives 0x10000000, stored low byte first as 00 00 00 10.
  std::uint32_t bytes = info.videoMemoryMb >= 4096 ? 0xFFF00000u : info.videoMemoryMb << 20;
  BYTE le[4] = {static_cast<BYTE>(bytes), static_cast<BYTE>(bytes >> 8),
                static_cast<BYTE>(bytes >> 16), static_cast<BYTE>(bytes >> 24)};
  RegSetValueEx(key, "HardwareInformation.MemorySize", 0, REG_BINARY, le, 4);
  RegCloseKey(key);
}

// Starts with one reference, owned by the creator. The private destructor leaves Release as the
// way to destroy it.
class GlDirectDraw : public IDirectDraw7 {
 public:
  explicit GlDirectDraw(platform::GraphicsAdapterInfo info) : info_(std::move(info)) {}
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD) override {
    if (!id) return E_INVALIDARG;
    // Version, vendor and device numbers stay zero; just the two strings are filled, cut to fit if
    // too long.
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->szDriver, sizeof(id->szDriver), "%s", "opengl");
    std::snprintf(id->szDescription, sizeof(id->szDescription), "%s", info_.renderer.c_str());
    return S_OK;
  }
  HRESULT GetAvailableVidMem(DDSCAPS2*, LPDWORD total, LPDWORD free) override {
    DWORD bytes = info_.videoMemoryMb >= 4096 ? 0xFFF00000u : info_.videoMemoryMb << 20;
    if (total) *total = bytes;
    if (free) *free = bytes;
    return S_OK;
  }

 private:
  ~GlDirectDraw() override = default;
  platform::GraphicsAdapterInfo info_;
  ULONG refs_ = 1;
};

}  // namespace

HRESULT DirectDrawCreateEx(GUID*, LPVOID* out, REFIID iid, void*) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!(iid == IID_IDirectDraw7)) return E_NOINTERFACE;
  platform::GraphicsAdapterInfo info = platform::QueryGraphicsAdapter();
  if (!info.glCoreOk) return DDERR_NODIRECTDRAWHW;
  PublishAdapterKeys(info);
  *out = static_cast<IDirectDraw7*>(new GlDirectDraw(info));
  return S_OK;
}

namespace {
constinit std::mutex g_queryLock;
platform::DXVersionQuery& Query() {  // never destroyed: threads may still ask at exit
  static auto* query = new platform::DXVersionQuery;
  return *query;
}
}  // namespace

void platform::SetDXVersionQuery(DXVersionQuery query) {
  std::lock_guard<std::mutex> l(g_queryLock);
  Query() = std::move(query);
}

HRESULT GetDXVersion(DWORD* version, char* text, int textSize) {
  {
    // The replacement runs with the lock held, so it must not call SetDXVersionQuery or
    // GetDXVersion itself.
    std::lock_guard<std::mutex> l(g_queryLock);
    if (Query()) return Query()(version, text, textSize);
  }
  if (version) *version = 0;
  if (text && textSize > 0) text[0] = '\0';
  platform::GraphicsAdapterInfo info = platform::QueryGraphicsAdapter();
  if (!info.queried) return E_FAIL;
  // Success with version 0 and empty text means the driver answered but has no suitable device.
  if (!info.glCoreOk) return S_OK;  // no Direct3D 9 here
  if (version) *version = 9u << 16;
  if (text && textSize > 0)
    std::snprintf(text, static_cast<std::size_t>(textSize), "%d.%d%c", 9, 0, 'c');
  return S_OK;
}
