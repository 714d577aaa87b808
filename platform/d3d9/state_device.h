// The state device: a complete Direct3D 9 device without a screen. It keeps every state and
// the resources' memory, answers the Get calls and records each draw with a snapshot of the
// state that shapes it. Unit tests assert on it; the OpenGL device derives from it and draws
// through the hooks at the end of the class.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/d3d9/caps.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_state.h"
#include "platform/d3d9/draw_record.h"
#include "platform/d3d9/resources.h"

namespace platform::d3d9 {

class StateDirect3D;

class StateDevice : public IDirect3DDevice9 {
 public:
  StateDevice(IDirect3D9* parent, const AdapterConfig& config, HWND window, DWORD behavior,
              const D3DPRESENT_PARAMETERS& params);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDirect3DDevice9
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT GetDirect3D(IDirect3D9** d3d) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT SetCursorProperties(UINT hotX, UINT hotY, IDirect3DSurface9* bitmap) override;
  void SetCursorPosition(int x, int y, DWORD flags) override;
  BOOL ShowCursor(BOOL show) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* src, const RECT* dst, HWND overrideWindow,
                  const void* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** out) override;
  void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
  void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE ms, DWORD msQuality, BOOL discard,
                                    IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;
  HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                      const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** decl) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                          UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                          UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                          UINT stride) override;
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;

  // --- Inspection and control (tests, drawing devices). Hold Mutex() across reads when
  // other threads may call the device.
  std::recursive_mutex& Mutex() { return mutex_; }
  const DeviceState& State() const { return state_; }
  // Returns the dirty groups (DirtyBits) and clears them.
  DWORD TakeDirty();
  // Returns the constant registers written since the last call, and clears the range.
  RegisterRange TakeDirtyConstants(ShaderKind kind);
  const DrawLog& Draws() const { return draws_; }
  void ClearDraws() { draws_.Clear(); }
  // Draw records, off unless the adapter configuration's recordDraws was set at creation.
  void SetRecording(bool on) { recording_ = on; }
  bool Recording() const { return recording_; }
  DWORD DrawCallCount() const { return drawCalls_; }
  UINT PresentCount() const { return presents_; }
  UINT ClearCount() const { return clears_; }
  const D3DPRESENT_PARAMETERS& PresentParameters() const { return params_; }
  DWORD BehaviorFlags() const { return behavior_; }
  AdapterConfig& Config() { return config_; }
  Surface* BackBuffer() const { return backBuffer_; }
  Surface* AutoDepthStencil() const { return autoDepth_; }
  bool CursorVisible() const { return cursorVisible_; }
  bool InScene() const { return inScene_; }
  // Whether the calling thread is the one that began the open frame.
  bool InSceneOnThisThread() const {
    return inScene_ && sceneThread_ == std::this_thread::get_id();
  }
  POINT CursorPosition() const { return cursorPos_; }

  // Device loss: the device becomes lost (Present answers DEVICELOST). TestCooperativeLevel
  // answers DEVICELOST once, then DEVICENOTRESET, unless HoldLost keeps it lost (a minimised
  // full-screen window). Reset brings it back once no default-pool object is referenced.
  void LoseDevice();
  void HoldLost(bool hold);
  bool IsLost() const { return coop_ != Coop::Ok; }
  // Default-pool objects the game still references (Reset fails while any remain).
  std::size_t ReferencedDefaultPoolObjects() const;
  // Samples an occlusion query reports on the state device.
  void SetOcclusionSamples(DWORD samples) { occlusionSamples_ = samples; }

  // Used by the device's children. Each interface has exactly one implementation class
  // (Texture, Surface, ...): a drawing device attaches BackendData instead of deriving them.
  void RegisterChild(ChildObject* child);
  void UnregisterChild(ChildObject* child);
  void ReleaseFromChild() { Release(); }
  virtual DWORD OcclusionSamples(DWORD drawsInQuery);
  // Whether render targets and depth surfaces keep their pixels in memory (the state
  // device) or on the GPU only (a drawing device).
  bool TargetsInMemory() const { return targetsInMemory_; }
  // A drawing device reads a render target's pixels back (A8R8G8B8, top row first), with every
  // draw made so far; the state device has them in memory and answers false.
  virtual bool ReadTargetPixels(IDirect3DSurface9* /*surface*/, std::vector<std::uint32_t>* /*argb*/) {
    return false;
  }
  void MarkTextureContentsChanged() { state_.dirty |= kDirtyTextureContents; }

 protected:
  ~StateDevice() override;

  // Hooks of a drawing device. Called with the mutex held, after the state device has
  // validated the call and updated its state; State() is current.
  virtual void OnDraw(const DrawCall&) {}
  virtual void OnClear(DWORD /*count*/, const D3DRECT* /*rects*/, DWORD /*flags*/, D3DCOLOR, float,
                       DWORD) {}
  virtual HRESULT OnPresent() { return D3D_OK; }
  virtual void OnStretchRect(Surface*, const RECT*, Surface*, const RECT*, D3DTEXTUREFILTERTYPE) {}
  // After a successful Reset (new parameters in PresentParameters()).
  virtual void OnReset() {}
  // A drawing device keeps its targets on the GPU: the implicit surfaces drop their memory
  // and later targets are made without.
  void KeepTargetsOnGpu();

 private:
  enum class Coop { Ok, Lost, NotReset };

  void CreateImplicitSurfaces();
  void ReleaseAllBindings();
  void ResetStates();
  template <class T>
  void Rebind(T*& slot, T* value);
  // The vertex and pixel shader calls differ only in their slots, tags and limits.
  template <class Shader, class Interface>
  HRESULT CreateShader(const DWORD* function, Interface** shader, ShaderKind kind, DWORD versionTag,
                       DWORD capVersion);
  template <class Interface>
  HRESULT BindShader(Interface*& slot, Interface* shader, DWORD dirtyBit);
  template <class Interface>
  HRESULT ReadShader(Interface* const& slot, Interface** shader);
  template <std::size_t N>
  HRESULT WriteConstants(std::array<std::array<float, 4>, N>& regs, UINT& used, UINT limit,
                         UINT start, const float* data, UINT count, DWORD dirtyBit,
                         RegisterRange& dirtyRange, std::shared_ptr<const ConstantBlock>& block);
  template <std::size_t N>
  HRESULT ReadConstants(const std::array<std::array<float, 4>, N>& regs, UINT start, float* data,
                        UINT count);
  HRESULT Draw(DrawCall& call);
  std::shared_ptr<const DrawState> Snapshot();
  static std::size_t DeclarationStride(const VertexDeclaration* decl);

  std::recursive_mutex mutex_;
  std::atomic<ULONG> refs_{1};
  IDirect3D9* parent_;
  AdapterConfig config_;
  HWND window_;
  DWORD behavior_;
  D3DPRESENT_PARAMETERS params_;
  DeviceState state_;
  Surface* backBuffer_ = nullptr;
  Surface* autoDepth_ = nullptr;
  std::unordered_set<ChildObject*> children_;
  std::mutex childrenMutex_;

  DrawLog draws_;
  bool recording_ = false;
  bool targetsInMemory_ = true;
  std::shared_ptr<const DrawState> snapshot_;               // null when stale
  std::shared_ptr<const ConstantBlock> vsBlock_, psBlock_;  // null when stale
  DWORD drawCalls_ = 0;
  UINT presents_ = 0;
  UINT clears_ = 0;
  bool inScene_ = false;
  std::thread::id sceneThread_;
  Coop coop_ = Coop::Ok;
  bool holdLost_ = false;
  DWORD occlusionSamples_ = 0;
  bool cursorVisible_ = false;
  POINT cursorPos_{0, 0};
};

// The IDirect3D9 of the state device: reports the adapter configuration and creates state
// devices. A drawing device derives from it and overrides NewDevice.
class StateDirect3D : public IDirect3D9 {
 public:
  explicit StateDirect3D(const AdapterConfig& config);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  UINT GetAdapterCount() override;
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                          D3DFORMAT backBufferFormat, BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE rtype, D3DFORMAT checkFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                     BOOL windowed, D3DMULTISAMPLE_TYPE msType,
                                     DWORD* qualityLevels) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

  AdapterConfig& Config() { return config_; }

 protected:
  virtual ~StateDirect3D() = default;
  virtual StateDevice* NewDevice(HWND window, DWORD behavior, const D3DPRESENT_PARAMETERS& params);

 private:
  bool ValidAdapter(UINT adapter, D3DDEVTYPE type) const;
  std::atomic<ULONG> refs_{1};
  AdapterConfig config_;
};

// Checks presentation parameters and fills in the defaults (zero sizes from the window or the
// desktop, UNKNOWN back-buffer format when windowed); false when they cannot be used.
bool NormalizePresentParameters(const AdapterConfig& config, D3DPRESENT_PARAMETERS& params);

}  // namespace platform::d3d9
