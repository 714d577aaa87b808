/*
 * Implements a Direct3D 9 device that keeps the whole pipeline state in memory, validates calls
 * and passes the accepted draws, clears, copies and presents to On... hooks. A setter such as
 * SetRenderState checks its arguments, returns early when nothing changes, and otherwise stores
 * the value, sets a dirty bit and drops the cached snapshot. The public draw calls check their
 * buffer ranges and meet in Draw, which calls the hook and, when recording, appends the call with
 * a shared snapshot of the state. A recursive mutex guards this state, and a lost device stays
 * unusable for drawing until Reset succeeds.
 */
#include "platform/d3d9/state_device.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/formats.h"

namespace platform::d3d9 {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Every interface has exactly one implementation class on this platform (a drawing device
// hangs its data on these objects instead of deriving new ones), so the casts are static.
ChildObject* AsChild(IDirect3DBaseTexture9* o) {
  // Reaches the class in two downcasts, through the 2D texture interface. A null pointer stays
  // null through both.
  return static_cast<Texture*>(static_cast<IDirect3DTexture9*>(o));
}
ChildObject* AsChild(IDirect3DVertexBuffer9* o) { return static_cast<VertexBuffer*>(o); }
ChildObject* AsChild(IDirect3DIndexBuffer9* o) { return static_cast<IndexBuffer*>(o); }
ChildObject* AsChild(IDirect3DVertexDeclaration9* o) { return static_cast<VertexDeclaration*>(o); }
ChildObject* AsChild(IDirect3DVertexShader9* o) { return static_cast<VertexShader*>(o); }
ChildObject* AsChild(IDirect3DPixelShader9* o) { return static_cast<PixelShader*>(o); }

// v & (v - 1) clears the lowest set bit, so 64 gives 0 and passes while 96 gives 64 and fails.
// Zero is excluded separately because it would pass the bit test.
bool IsPow2(UINT v) { return v && !(v & (v - 1)); }

// Puts major and minor into one ordered number, so 2.0 becomes 512 and lies within a limit of 3.0,
// which is 768. The vertex or pixel tag in the high word is not compared here; CreateShader does
// that.
bool VersionWithin(DWORD version, DWORD limit) {
  unsigned v = D3DSHADER_VERSION_MAJOR(version) * 256 + D3DSHADER_VERSION_MINOR(version);
  unsigned l = D3DSHADER_VERSION_MAJOR(limit) * 256 + D3DSHADER_VERSION_MINOR(limit);
  return v <= l;
}

}  // namespace

StateDevice::StateDevice(IDirect3D9* parent, const AdapterConfig& config, HWND window,
                         DWORD behavior, const D3DPRESENT_PARAMETERS& params)
    : parent_(parent),
      config_(config),
      window_(window),
      behavior_(behavior),
      params_(params),
      recording_(config.recordDraws) {
  // The device holds a reference on its parent until the destructor gives it back, so GetDirect3D
  // can hand the pointer out at any time.
  if (parent_) parent_->AddRef();
  // Must come before ResetStates, which binds the back buffer and the depth surface made here.
  CreateImplicitSurfaces();
  ResetStates();
}

StateDevice::~StateDevice() {
  // The pipeline lets go of its objects first. The implicit surfaces may be bound as targets, so
  // their target bindings end before the device's own hold on them does.
  ReleaseAllBindings();
  if (backBuffer_) backBuffer_->Unbind();
  if (autoDepth_) autoDepth_->Unbind();
  if (parent_) parent_->Release();
}

HRESULT StateDevice::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // IUnknown is the only interface answered. Any other id nulls the output and returns
  // E_NOINTERFACE.
  if (riid == IID_IUnknown) {
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG StateDevice::AddRef() { return ++refs_; }

ULONG StateDevice::Release() {
  // The count is kept in a local because the object, and refs_ with it, is gone after the delete.
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

void StateDevice::RegisterChild(ChildObject* child) {
  // The set of children has a mutex of its own, so adding or removing a child does not need the
  // device's state lock.
  std::lock_guard lock(childrenMutex_);
  children_.insert(child);
}

void StateDevice::UnregisterChild(ChildObject* child) {
  std::lock_guard lock(childrenMutex_);
  children_.erase(child);
}

// Counts the default-pool objects that still have public references; Reset refuses to run while
// there are any. Objects whose public count is zero do not block it, even if they are still in the
// set.
std::size_t StateDevice::ReferencedDefaultPoolObjects() const {
  // The method is const but locking changes the mutex, hence the cast.
  auto& self = const_cast<StateDevice&>(*this);
  std::lock_guard lock(self.childrenMutex_);
  return std::count_if(children_.begin(), children_.end(), [](ChildObject* c) {
    return c->Pool() == D3DPOOL_DEFAULT && c->PublicRefs() > 0;
  });
}

// Gives the same stored number whatever argument is passed.
DWORD StateDevice::OcclusionSamples(DWORD) { return occlusionSamples_; }

// Reads and clears the mask under one lock, so a change made by another thread is either in the
// returned value or left for the next call. Whoever takes the bits has to act on them, since they
// are not reported twice.
DWORD StateDevice::TakeDirty() {
  Guard g(mutex_);
  DWORD d = state_.dirty;
  state_.dirty = 0;
  return d;
}

// Hands over the changed register range of one shader stage and empties it. The matching constants
// bit in state_.dirty is separate and is cleared by TakeDirty.
RegisterRange StateDevice::TakeDirtyConstants(ShaderKind kind) {
  Guard g(mutex_);
  RegisterRange& r = kind == ShaderKind::Vertex ? state_.vsConstantsDirty : state_.psConstantsDirty;
  RegisterRange taken = r;
  r = {};
  return taken;
}

// Drops the system memory of the implicit surfaces, except for lockable ones, which keep their
// bytes. StretchRect sees the empty byte vector and leaves copies that involve such a surface to
// the OnStretchRect hook.
void StateDevice::KeepTargetsOnGpu() {
  Guard g(mutex_);
  targetsInMemory_ = false;
  for (Surface* s : {backBuffer_, autoDepth_}) {
    if (s && !s->Memory().lockable) {
      s->Memory().bytes.clear();
      // clear() keeps the capacity, so this request is what lets the memory go.
      s->Memory().bytes.shrink_to_fit();
    }
  }
}

// Builds the back buffer and the optional depth surface from params_. It overwrites both pointers
// without releasing the old surfaces, so Reset has to unbind those first.
void StateDevice::CreateImplicitSurfaces() {
  D3DSURFACE_DESC bb{params_.BackBufferFormat, D3DRTYPE_SURFACE,        D3DUSAGE_RENDERTARGET,
                     D3DPOOL_DEFAULT,          params_.MultiSampleType, params_.MultiSampleQuality,
                     params_.BackBufferWidth,  params_.BackBufferHeight};
  backBuffer_ =
      new Surface(this, bb, (params_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, true);
  // After a Reset that turns automatic depth off, the pointer would otherwise still name the
  // previous surface.
  autoDepth_ = nullptr;
  if (params_.EnableAutoDepthStencil) {
    // Starting from the back buffer's description gives the depth surface the same size and
    // multisampling, which Direct3D requires of targets used together.
    D3DSURFACE_DESC ds = bb;
    ds.Format = params_.AutoDepthStencilFormat;
    ds.Usage = D3DUSAGE_DEPTHSTENCIL;
    autoDepth_ = new Surface(this, ds, false, true);
  }
}

// Empties every object slot of the pipeline. It sets no dirty bits and leaves the snapshot alone,
// so a device that goes on living has to call ResetStates afterwards, as Reset does.
void StateDevice::ReleaseAllBindings() {
  // The typed null is needed because the template cannot deduce its parameter from a bare nullptr.
  for (auto& t : state_.textures) Rebind(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
  for (auto& s : state_.streams) {
    Rebind(s.buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    s.offset = s.stride = 0;
  }
  Rebind(state_.indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
  Rebind(state_.declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
  Rebind(state_.vertexShader, static_cast<IDirect3DVertexShader9*>(nullptr));
  Rebind(state_.pixelShader, static_cast<IDirect3DPixelShader9*>(nullptr));
  // Targets are counted through BindTarget and UnbindTarget instead of Bind and Unbind, so they
  // cannot go through Rebind.
  if (state_.renderTarget) static_cast<Surface*>(state_.renderTarget)->UnbindTarget();
  if (state_.depthStencil) static_cast<Surface*>(state_.depthStencil)->UnbindTarget();
  state_.renderTarget = state_.depthStencil = nullptr;
}

// Returns the pipeline to its defaults with the implicit surfaces bound as targets. The object
// slots must already be empty, because they are refilled without unbinding what was there: the
// constructor starts with fresh state and Reset calls ReleaseAllBindings first.
void StateDevice::ResetStates() {
  SetDefaultStates(state_, params_.BackBufferWidth, params_.BackBufferHeight,
                   params_.EnableAutoDepthStencil != 0);
  backBuffer_->BindTarget();
  state_.renderTarget = backBuffer_;
  if (autoDepth_) {
    autoDepth_->BindTarget();
    state_.depthStencil = autoDepth_;
  }
  // The cached snapshot and both constant blocks were copied from the old state, so the next
  // recorded draw must build them again.
  snapshot_.reset();
  vsBlock_.reset();
  psBlock_.reset();
  inScene_ = false;
}

// Swaps the object in a slot and moves the internal binding count along. The new object is bound
// before the old one is let go, and the slot is rewritten before Unbind, so the slot never names
// an object that Unbind may have destroyed. Callers check the owning device beforehand and set the
// dirty bit themselves.
template <class T>
void StateDevice::Rebind(T*& slot, T* value) {
  if (slot == value) return;
  if (value) AsChild(value)->Bind();
  T* old = slot;
  slot = value;
  if (old) AsChild(old)->Unbind();
}

// Device, frame and presentation -----------------------------------------------------------

HRESULT StateDevice::TestCooperativeLevel() {
  // Also moves the loss sequence forward. After LoseDevice the first call returns
  // D3DERR_DEVICELOST and later ones D3DERR_DEVICENOTRESET, which tells the game that it may now
  // call Reset.
  Guard g(mutex_);
  switch (coop_) {
    case Coop::Ok:
      return D3D_OK;
    case Coop::Lost:
      // While the loss is held the state does not advance, so each call keeps reporting
      // D3DERR_DEVICELOST.
      if (!holdLost_) coop_ = Coop::NotReset;
      return D3DERR_DEVICELOST;
    case Coop::NotReset:
      return D3DERR_DEVICENOTRESET;
  }
  return D3D_OK;
}

// Puts the device into the lost state as if the system had taken it away. An open scene is
// forgotten, so EndScene fails until the next BeginScene.
void StateDevice::LoseDevice() {
  Guard g(mutex_);
  coop_ = Coop::Lost;
  inScene_ = false;
}

// Lengthens a loss: while it is set, a device in the Lost state neither advances to NotReset nor
// accepts Reset. It does not lose the device by itself, and it has no effect once NotReset has
// been reached.
void StateDevice::HoldLost(bool hold) {
  Guard g(mutex_);
  holdLost_ = hold;
}

// A configured figure that does not shrink as resources are created.
UINT StateDevice::GetAvailableTextureMem() { return config_.textureMemory; }

HRESULT StateDevice::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  *d3d = parent_;
  // The caller receives its own reference and has to release it.
  if (parent_) parent_->AddRef();
  return D3D_OK;
}

HRESULT StateDevice::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  Guard g(mutex_);
  *caps = config_.caps;
  return D3D_OK;
}

HRESULT StateDevice::SetCursorProperties(UINT, UINT, IDirect3DSurface9* bitmap) {
  // Only checks that a bitmap was given; the hot spot and the image are not stored.
  return bitmap ? D3D_OK : D3DERR_INVALIDCALL;
}

void StateDevice::SetCursorPosition(int x, int y, DWORD) {
  Guard g(mutex_);
  cursorPos_ = {x, y};
}

BOOL StateDevice::ShowCursor(BOOL show) {
  Guard g(mutex_);
  BOOL before = cursorVisible_;
  // Any nonzero value counts as shown, so the value returned by the next call is a plain 0 or 1.
  cursorVisible_ = show != FALSE;
  return before;
}

// Rebuilds the implicit surfaces and default states for new presentation parameters. All checks
// come before the first release, so a refused call keeps the bindings and surfaces. On success the
// device is marked Ok before OnReset runs.
HRESULT StateDevice::Reset(D3DPRESENT_PARAMETERS* params) {
  Guard g(mutex_);
  if (!params) return D3DERR_INVALIDCALL;
  if (coop_ == Coop::Lost && holdLost_) return D3DERR_DEVICELOST;
  // Normalizing works on a copy, so a refused call changes neither the caller's structure nor
  // params_. On success the caller gets the normalized values back.
  D3DPRESENT_PARAMETERS p = *params;
  if (!NormalizePresentParameters(config_, p)) return D3DERR_INVALIDCALL;
  // The game must have released every default-pool object it holds, as on Windows; the
  // device stays lost until it has.
  if (ReferencedDefaultPoolObjects() > 0) {
    // This applies to a device that was working as well: after a failed attempt it needs a
    // successful Reset before it draws or presents again.
    coop_ = Coop::NotReset;
    return D3DERR_INVALIDCALL;
  }
  ReleaseAllBindings();
  // Follows ReleaseAllBindings, which has already ended the target bindings of these surfaces. The
  // pointers are replaced by CreateImplicitSurfaces below.
  backBuffer_->Unbind();
  if (autoDepth_) autoDepth_->Unbind();
  params_ = p;
  *params = p;
  CreateImplicitSurfaces();
  ResetStates();
  coop_ = Coop::Ok;
  OnReset();
  return D3D_OK;
}

HRESULT StateDevice::Present(const RECT*, const RECT*, HWND, const void*) {
  Guard g(mutex_);
  // Lost and NotReset both give D3DERR_DEVICELOST here; TestCooperativeLevel is the call that
  // tells them apart.
  if (coop_ != Coop::Ok) return D3DERR_DEVICELOST;
  HRESULT hr = OnPresent();
  if (hr == D3DERR_DEVICELOST) {
    // A drawing device can discover a real loss while presenting. Recording it here starts the
    // same recovery sequence as LoseDevice, and the failed frame is not counted.
    coop_ = Coop::Lost;
    return hr;
  }
  ++presents_;
  return hr;
}

HRESULT StateDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                                   IDirect3DSurface9** out) {
  // There is one swap chain with one back buffer, so index 0 is the only valid value for both.
  if (!out || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
  Guard g(mutex_);
  *out = backBuffer_;
  backBuffer_->AddRef();
  return D3D_OK;
}

void StateDevice::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* ramp) {
  if (!ramp) return;
  Guard g(mutex_);
  state_.gamma = *ramp;
  // Set even when the ramp equals the stored one; there is no comparison as in the other state
  // setters.
  state_.dirty |= kDirtyGamma;
}

void StateDevice::GetGammaRamp(UINT, D3DGAMMARAMP* ramp) {
  if (!ramp) return;
  Guard g(mutex_);
  *ramp = state_.gamma;
}

// Scenes do not nest: a second BeginScene before EndScene fails and leaves the open scene and its
// recorded thread as they were.
HRESULT StateDevice::BeginScene() {
  Guard g(mutex_);
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  sceneThread_ = std::this_thread::get_id();
  return D3D_OK;
}

HRESULT StateDevice::EndScene() {
  Guard g(mutex_);
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  // A default-constructed id stands for no thread. The id is not compared with the caller's, so
  // EndScene works from a different thread too.
  sceneThread_ = {};
  return D3D_OK;
}

HRESULT StateDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                           DWORD stencil) {
  Guard g(mutex_);
  // A count without rectangles is refused, and so is a call that names nothing to clear.
  if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
    return D3DERR_INVALIDCALL;
  // Asking for depth or stencil without a bound depth surface fails the whole call, including the
  // colour part.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !state_.depthStencil)
    return D3DERR_INVALIDCALL;
  if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
  // On a lost device a valid clear reports success but is neither counted nor passed on, so the
  // game's frame code runs through unharmed. Wrong arguments still fail, as they are checked
  // first.
  if (coop_ != Coop::Ok) return D3D_OK;
  ++clears_;
  OnClear(count, rects, flags, color, z, stencil);
  return D3D_OK;
}

// Resources --------------------------------------------------------------------------------

HRESULT StateDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                   HANDLE*) {
  // The output is nulled right after this check, so every later failure leaves the caller with a
  // null pointer.
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  Guard g(mutex_);
  const D3DCAPS9& caps = config_.caps;
  if (width == 0 || height == 0 || width > caps.MaxTextureWidth || height > caps.MaxTextureHeight)
    return D3DERR_INVALIDCALL;
  // Index formats can be stored but belong to index buffers, so they are excluded by name.
  if (!IsStorableFormat(format) || format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32)
    return D3DERR_INVALIDCALL;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  // Depth format and depth usage must come together: a depth format without the usage fails, and
  // so does a colour format with it.
  if (IsDepthFormat(format) != ((usage & D3DUSAGE_DEPTHSTENCIL) != 0)) return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_SCRATCH &&
      (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC)))
    return D3DERR_INVALIDCALL;
  if (config_.IsRefused(format, usage, D3DRTYPE_TEXTURE)) return D3DERR_INVALIDCALL;
  // With the plain power-of-two restriction a 256 x 100 texture is refused. The conditional
  // capability lifts this check altogether.
  if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
      !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) &&
      (!IsPow2(width) || !IsPow2(height)))
    return D3DERR_INVALIDCALL;
  UINT full = FullMipCount(width, height);
  // Zero asks for the full mip chain, but a render or depth target gets a single level. An
  // explicit count may not exceed the full chain.
  if (levels == 0) levels = (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ? 1 : full;
  if (levels > full) return D3DERR_INVALIDCALL;
  // Compares the top level alone with the total configured memory; earlier textures are not
  // subtracted.
  if (LevelSize(format, width, height) > config_.textureMemory) return D3DERR_OUTOFVIDEOMEMORY;
  *texture = new Texture(this, width, height, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT StateDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                        IDirect3DVertexBuffer9** buffer, HANDLE*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // Vertex buffers can be neither empty, nor in the scratch pool, nor used as targets.
  if (length == 0 || pool == D3DPOOL_SCRATCH ||
      (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
    return D3DERR_INVALIDCALL;
  // A refusal by the configuration is reported as lack of memory here, while CreateTexture answers
  // it with D3DERR_INVALIDCALL.
  if (length > config_.textureMemory ||
      config_.IsRefused(D3DFMT_VERTEXDATA, usage, D3DRTYPE_VERTEXBUFFER))
    return D3DERR_OUTOFVIDEOMEMORY;
  Guard g(mutex_);
  *buffer = new VertexBuffer(this, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT StateDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DIndexBuffer9** buffer, HANDLE*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // The format decides the index size that DrawIndexedPrimitive uses, so only the 16-bit and
  // 32-bit index formats are let through.
  if (length == 0 || pool == D3DPOOL_SCRATCH ||
      (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  if (length > config_.textureMemory) return D3DERR_OUTOFVIDEOMEMORY;
  Guard g(mutex_);
  *buffer = new IndexBuffer(this, length, usage, format, pool);
  return D3D_OK;
}

HRESULT StateDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE ms, DWORD msQuality, BOOL,
                                               IDirect3DSurface9** surface, HANDLE*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  Guard g(mutex_);
  if (width == 0 || height == 0 || !IsDepthFormat(format)) return D3DERR_INVALIDCALL;
  // Unlike the size and format errors above, a refused format answers D3DERR_NOTAVAILABLE, which
  // lets the caller tell a bad call from an unsupported one.
  if (config_.IsRefused(format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE))
    return D3DERR_NOTAVAILABLE;
  // Each multisample type has its own bit in the mask, so four samples test bit 4, value 16.
  // Quality counts from zero and must stay below the number of levels.
  if (ms != D3DMULTISAMPLE_NONE &&
      (!(config_.multisampleMask & (1u << ms)) || msQuality >= config_.multisampleQualityLevels))
    return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC d{
      format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, ms, msQuality, width,
      height};
  *surface =
      new Surface(this, d, format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE, false);
  return D3D_OK;
}

HRESULT StateDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
  // The type is judged before the output pointer, so a support check with a null pointer gets the
  // right answer for either kind.
  if (type != D3DQUERYTYPE_OCCLUSION && type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
  if (!query) return D3D_OK;  // a support check
  Guard g(mutex_);
  *query = new Query(this, type);
  return D3D_OK;
}

// Copies a rectangle between two surfaces of this device, scaling when the sizes differ. The copy
// in memory always picks the nearest pixel; the filter is only passed to the hook.
HRESULT StateDevice::StretchRect(IDirect3DSurface9* src, const RECT* srcRect,
                                 IDirect3DSurface9* dst, const RECT* dstRect,
                                 D3DTEXTUREFILTERTYPE filter) {
  Guard g(mutex_);
  auto* s = static_cast<Surface*>(src);
  auto* d = static_cast<Surface*>(dst);
  if (!s || !d || s == d || s->Device() != this || d->Device() != this) return D3DERR_INVALIDCALL;
  // Only the destination has to be a default-pool render target; the source may be another kind of
  // surface.
  if (!(d->Desc().Usage & D3DUSAGE_RENDERTARGET) || d->Desc().Pool != D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  // A null rectangle means the whole surface. Otherwise it must be non-empty and inside the
  // surface, with right and bottom exclusive. The left and top checks make right and bottom
  // positive, so the casts to UINT cannot turn a negative edge into a large one.
  auto inside = [](const RECT* r, const D3DSURFACE_DESC& desc) {
    return !r || (r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom &&
                  static_cast<UINT>(r->right) <= desc.Width &&
                  static_cast<UINT>(r->bottom) <= desc.Height);
  };
  if (!inside(srcRect, s->Desc()) || !inside(dstRect, d->Desc())) return D3DERR_INVALIDCALL;
  RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(s->Desc().Width), LONG(s->Desc().Height)};
  RECT dr = dstRect ? *dstRect : RECT{0, 0, LONG(d->Desc().Width), LONG(d->Desc().Height)};
  // Zero skips the copy in memory, which can only address whole bytes per pixel.
  UINT bpp = FormatBytesPerPixel(s->Desc().Format);
  // The state device copies the pixels itself when it can (same format, nearest pixel centre);
  // a drawing device's targets have no memory and are copied on the GPU.
  if (bpp && s->Desc().Format == d->Desc().Format && !s->Memory().bytes.empty() &&
      !d->Memory().bytes.empty()) {
    SurfaceMemory& sm = s->Memory();
    SurfaceMemory& dm = d->Memory();
    LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left,
         dh = dr.bottom - dr.top;
    // The same size, as the per-frame screen copy is: whole rows at once.
    for (LONG y = 0; sw == dw && sh == dh && y < dh; ++y)
      std::memcpy(dm.bytes.data() + static_cast<std::size_t>(dr.top + y) * dm.pitch + dr.left * bpp,
                  sm.bytes.data() + static_cast<std::size_t>(sr.top + y) * sm.pitch + sr.left * bpp,
                  static_cast<std::size_t>(dw) * bpp);
    // Runs only when the sizes differ, as the loop above runs only when they match.
    for (LONG y = 0; (sw != dw || sh != dh) && y < dh; ++y) {
      // Maps the centre of a destination row to a source row. Shrinking 4 rows to 2 picks rows 1
      // and 3; stretching 2 to 4 picks 0, 0, 1, 1. The result stays below sh, so no row outside
      // the rectangle is read, and the 64-bit factors keep the product from overflowing.
      LONG sy = sr.top + static_cast<LONG>((2LL * y + 1) * sh / (2LL * dh));
      for (LONG x = 0; x < dw; ++x) {
        LONG sx = sr.left + static_cast<LONG>((2LL * x + 1) * sw / (2LL * dw));
        std::memcpy(
            dm.bytes.data() + static_cast<std::size_t>(dr.top + y) * dm.pitch + (dr.left + x) * bpp,
            sm.bytes.data() + static_cast<std::size_t>(sy) * sm.pitch + sx * bpp, bpp);
      }
    }
    // Tells the surface that its bytes are new, since they were written directly and not through a
    // lock.
    d->MarkChanged();
  }
  // Called whether or not the pixels were copied above, with the rectangles already filled in, so
  // the hook never receives a null one.
  OnStretchRect(s, &sr, d, &dr, filter);
  return D3D_OK;
}

// Targets, viewport, scissor, transforms ---------------------------------------------------

HRESULT StateDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
  Guard g(mutex_);
  // The render target can be replaced but not removed; a null surface is refused, unlike in
  // SetDepthStencilSurface.
  if (index != 0 || !target) return D3DERR_INVALIDCALL;
  auto* s = static_cast<Surface*>(target);
  if (!s || s->Device() != this || !(s->Desc().Usage & D3DUSAGE_RENDERTARGET))
    return D3DERR_INVALIDCALL;
  if (state_.renderTarget != target) {
    // The new target is bound before the old one is released, in the same order as in Rebind.
    s->BindTarget();
    if (state_.renderTarget) static_cast<Surface*>(state_.renderTarget)->UnbindTarget();
    state_.renderTarget = target;
  }
  // A new target resets the viewport and scissor to its size, as on Windows.
  state_.viewport = {0, 0, s->Desc().Width, s->Desc().Height, 0.0f, 1.0f};
  state_.scissor = {0, 0, LONG(s->Desc().Width), LONG(s->Desc().Height)};
  // Setting the current target again still resets the viewport and scissor, so these bits and the
  // snapshot are handled outside the comparison above.
  state_.dirty |= kDirtyTargets | kDirtyViewport | kDirtyScissor;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** target) {
  Guard g(mutex_);
  if (!target || index != 0) return D3DERR_INVALIDCALL;
  *target = state_.renderTarget;
  // An empty slot is an error here, while GetTexture returns D3D_OK with a null pointer.
  if (!*target) return D3DERR_NOTFOUND;
  (*target)->AddRef();
  return D3D_OK;
}

// Null is valid and leaves the device without a depth buffer, after which Clear refuses the depth
// and stencil flags. Viewport and scissor stay as they are.
HRESULT StateDevice::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  Guard g(mutex_);
  Surface* s = nullptr;
  if (surface) {
    s = static_cast<Surface*>(surface);
    if (!s || s->Device() != this || !(s->Desc().Usage & D3DUSAGE_DEPTHSTENCIL))
      return D3DERR_INVALIDCALL;
  }
  if (state_.depthStencil == surface) return D3D_OK;
  if (s) s->BindTarget();
  if (state_.depthStencil) static_cast<Surface*>(state_.depthStencil)->UnbindTarget();
  state_.depthStencil = surface;
  state_.dirty |= kDirtyTargets;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  Guard g(mutex_);
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = state_.depthStencil;
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT StateDevice::SetViewport(const D3DVIEWPORT9* viewport) {
  Guard g(mutex_);
  if (!viewport) return D3DERR_INVALIDCALL;
  // Stays zero without a render target, so only an empty viewport at the origin would then fit.
  D3DSURFACE_DESC rt{};
  if (state_.renderTarget) state_.renderTarget->GetDesc(&rt);
  const D3DVIEWPORT9& v = *viewport;
  // The sums are made in 64 bits: X = 0xFFFFFFF0 with Width = 0x20 would wrap to 0x10 in 32 bits
  // and pass. The depth test is written as a negated condition so that a NaN, for which every
  // comparison is false, is refused.
  if (static_cast<std::uint64_t>(v.X) + v.Width > rt.Width ||
      static_cast<std::uint64_t>(v.Y) + v.Height > rt.Height ||
      !(v.MinZ >= 0.0f && v.MaxZ <= 1.0f && v.MinZ <= v.MaxZ))
    return D3DERR_INVALIDCALL;
  if (std::memcmp(&state_.viewport, viewport, sizeof v) == 0) return D3D_OK;
  state_.viewport = v;
  state_.dirty |= kDirtyViewport;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetViewport(D3DVIEWPORT9* viewport) {
  Guard g(mutex_);
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = state_.viewport;
  return D3D_OK;
}

// The rectangle is stored as given, without a comparison with the target's size.
HRESULT StateDevice::SetScissorRect(const RECT* rect) {
  Guard g(mutex_);
  if (!rect) return D3DERR_INVALIDCALL;
  if (std::memcmp(&state_.scissor, rect, sizeof *rect) == 0) return D3D_OK;
  state_.scissor = *rect;
  state_.dirty |= kDirtyScissor;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetScissorRect(RECT* rect) {
  Guard g(mutex_);
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = state_.scissor;
  return D3D_OK;
}

HRESULT StateDevice::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  Guard g(mutex_);
  if (!matrix) return D3DERR_INVALIDCALL;
  int slot = TransformSlotOf(type);
  if (slot < 0) return D3D_OK;  // blend matrices beyond the first are not used
  // Games often set the same matrix again; skipping it keeps the cached snapshot usable. The
  // comparison is bytewise, so 0.0 and -0.0 count as different, which costs only an unneeded
  // update.
  if (std::memcmp(&state_.transforms[slot], matrix, sizeof *matrix) == 0) return D3D_OK;
  state_.transforms[slot] = *matrix;
  state_.dirty |= kDirtyTransforms;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  Guard g(mutex_);
  int slot = TransformSlotOf(type);
  // A type without a slot is an error on reading, although SetTransform accepts and ignores it,
  // because there is no stored matrix to return.
  if (!matrix || slot < 0) return D3DERR_INVALIDCALL;
  *matrix = state_.transforms[slot];
  return D3D_OK;
}

// Pipeline states --------------------------------------------------------------------------

HRESULT StateDevice::SetRenderState(D3DRENDERSTATETYPE type, DWORD value) {
  Guard g(mutex_);
  // The type is used directly as an array index, so this bound protects the table.
  if (type >= D3D_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
  DWORD& slot = state_.renderStates[type];
  // An unchanged value leaves the dirty bit and the snapshot alone, so consecutive recorded draws
  // can share one snapshot.
  if (slot == value) return D3D_OK;
  slot = value;
  state_.dirty |= kDirtyRenderStates;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) {
  Guard g(mutex_);
  if (!value || type >= D3D_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[type];
  return D3D_OK;
}

HRESULT StateDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  Guard g(mutex_);
  // Both indices are checked before the table is touched. Stages have their own limit here, while
  // SetTexture goes by the number of samplers.
  if (stage >= D3D_MAX_TEXTURE_STAGES || type >= D3D_STAGE_STATE_COUNT) return D3DERR_INVALIDCALL;
  DWORD& slot = state_.stageStates[stage][type];
  if (slot == value) return D3D_OK;
  slot = value;
  state_.dirty |= kDirtyStageStates;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                          DWORD* value) {
  Guard g(mutex_);
  if (!value || stage >= D3D_MAX_TEXTURE_STAGES || type >= D3D_STAGE_STATE_COUNT)
    return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return D3D_OK;
}

HRESULT StateDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  Guard g(mutex_);
  // Kept apart from the stage states, with its own table, limits and dirty bit.
  if (sampler >= D3D_MAX_SAMPLERS || type >= D3D_SAMPLER_STATE_COUNT) return D3DERR_INVALIDCALL;
  DWORD& slot = state_.samplerStates[sampler][type];
  if (slot == value) return D3D_OK;
  slot = value;
  state_.dirty |= kDirtySamplers;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  Guard g(mutex_);
  if (!value || sampler >= D3D_MAX_SAMPLERS || type >= D3D_SAMPLER_STATE_COUNT)
    return D3DERR_INVALIDCALL;
  *value = state_.samplerStates[sampler][type];
  return D3D_OK;
}

HRESULT StateDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  Guard g(mutex_);
  if (stage >= D3D_MAX_SAMPLERS) return D3DERR_INVALIDCALL;
  if (state_.textures[stage] == texture) return D3D_OK;
  if (texture) {
    ChildObject* c = AsChild(texture);
    // An object of another device is refused before anything is changed, so the slot keeps its old
    // texture.
    if (!c || c->Device() != this) return D3DERR_INVALIDCALL;
  }
  Rebind(state_.textures[stage], texture);
  state_.dirty |= kDirtyTextures;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  Guard g(mutex_);
  if (!texture || stage >= D3D_MAX_SAMPLERS) return D3DERR_INVALIDCALL;
  *texture = state_.textures[stage];
  // The caller gets its own reference. An empty slot is not an error and returns null.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

// Geometry ---------------------------------------------------------------------------------

HRESULT StateDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                             IDirect3DVertexDeclaration9** decl) {
  if (!elements || !decl) return D3DERR_INVALIDCALL;
  *decl = nullptr;
  std::vector<D3DVERTEXELEMENT9> list;
  // The list has no length; it ends at the element whose stream is 0xFF. That marker is not copied
  // into the declaration.
  for (UINT i = 0;; ++i) {
    const D3DVERTEXELEMENT9& e = elements[i];
    if (e.Stream == 0xFF) break;
    // Limits the list to MAXD3DDECLLENGTH - 1 elements plus the marker, so an unterminated array
    // is not read past index MAXD3DDECLLENGTH - 1.
    if (i + 1 >= MAXD3DDECLLENGTH || e.Stream >= kMaxStreams || e.Type >= D3DDECLTYPE_UNUSED ||
        e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED || e.Usage > D3DDECLUSAGE_SAMPLE)
      return D3DERR_INVALIDCALL;
    list.push_back(e);
  }
  Guard g(mutex_);
  *decl = new VertexDeclaration(this, std::move(list));
  return D3D_OK;
}

HRESULT StateDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  Guard g(mutex_);
  // Declaration and FVF exclude each other, and setting one clears the other. The same declaration
  // is therefore only a repeat when no FVF is set.
  if (state_.declaration == decl && state_.fvf == 0) return D3D_OK;
  if (decl) {
    ChildObject* c = AsChild(decl);
    if (!c || c->Device() != this) return D3DERR_INVALIDCALL;
  }
  Rebind(state_.declaration, decl);
  state_.fvf = 0;
  state_.dirty |= kDirtyDeclaration;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) {
  Guard g(mutex_);
  if (!decl) return D3DERR_INVALIDCALL;
  *decl = state_.declaration;
  if (*decl) (*decl)->AddRef();
  return D3D_OK;
}

HRESULT StateDevice::SetFVF(DWORD fvf) {
  Guard g(mutex_);
  // The counterpart of the test in SetVertexDeclaration: the same code counts as a repeat only
  // while no declaration is bound.
  if (state_.fvf == fvf && !state_.declaration) return D3D_OK;
  Rebind(state_.declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
  state_.fvf = fvf;
  state_.dirty |= kDirtyDeclaration;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetFVF(DWORD* fvf) {
  Guard g(mutex_);
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return D3D_OK;
}

HRESULT StateDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                     UINT stride) {
  Guard g(mutex_);
  if (stream >= kMaxStreams || stride > config_.caps.MaxStreamStride) return D3DERR_INVALIDCALL;
  StreamSource& s = state_.streams[stream];
  // All three values must match, since a new offset or stride alone changes what a draw reads.
  if (s.buffer == buffer && s.offset == offset && s.stride == stride) return D3D_OK;
  if (buffer) {
    ChildObject* c = AsChild(buffer);
    if (!c || c->Device() != this) return D3DERR_INVALIDCALL;
  }
  // Buffer, offset and stride are stored together under the lock. A null buffer is allowed and
  // empties the stream, after which DrawPrimitive refuses if it is stream 0.
  Rebind(s.buffer, buffer);
  s.offset = offset;
  s.stride = stride;
  state_.dirty |= kDirtyStreams;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                     UINT* stride) {
  Guard g(mutex_);
  if (stream >= kMaxStreams || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
  const StreamSource& s = state_.streams[stream];
  *buffer = s.buffer;
  if (*buffer) (*buffer)->AddRef();
  *offset = s.offset;
  *stride = s.stride;
  return D3D_OK;
}

HRESULT StateDevice::SetIndices(IDirect3DIndexBuffer9* indices) {
  Guard g(mutex_);
  // A null pointer is valid and removes the index buffer; DrawIndexedPrimitive then fails.
  if (state_.indices == indices) return D3D_OK;
  if (indices) {
    ChildObject* c = AsChild(indices);
    if (!c || c->Device() != this) return D3DERR_INVALIDCALL;
  }
  Rebind(state_.indices, indices);
  state_.dirty |= kDirtyIndices;
  snapshot_.reset();
  return D3D_OK;
}

HRESULT StateDevice::GetIndices(IDirect3DIndexBuffer9** indices) {
  Guard g(mutex_);
  if (!indices) return D3DERR_INVALIDCALL;
  *indices = state_.indices;
  if (*indices) (*indices)->AddRef();
  return D3D_OK;
}

// Returns an immutable copy of the state, built only when a setter has dropped the previous one.
// It takes no lock itself and relies on the caller holding mutex_, as the draw calls do. The
// constant blocks are cached separately: after SetRenderState a new snapshot is captured, but both
// blocks are shared with the old one.
std::shared_ptr<const DrawState> StateDevice::Snapshot() {
  if (!snapshot_) {
    if (!vsBlock_) {
      auto b = std::make_shared<ConstantBlock>();
      // Copies only up to the highest register written so far. If registers 0 to 9 were set, ten
      // are stored and not the whole array.
      b->registers.assign(state_.vsConstants.begin(),
                          state_.vsConstants.begin() + state_.vsConstantsUsed);
      vsBlock_ = std::move(b);
    }
    if (!psBlock_) {
      auto b = std::make_shared<ConstantBlock>();
      b->registers.assign(state_.psConstants.begin(),
                          state_.psConstants.begin() + state_.psConstantsUsed);
      psBlock_ = std::move(b);
    }
    snapshot_ = DrawState::Capture(state_, vsBlock_, psBlock_);
  }
  return snapshot_;
}

// The common end of all draw calls, entered with mutex_ held. It fills in vertexCount, so callers
// leave that field alone.
HRESULT StateDevice::Draw(DrawCall& call) {
  if (call.type < D3DPT_POINTLIST || call.type > D3DPT_TRIANGLEFAN || call.primitiveCount == 0 ||
      call.primitiveCount > config_.caps.MaxPrimitiveCount)
    return D3DERR_INVALIDCALL;
  // Something has to describe the vertices: a declaration, an FVF code or a vertex shader.
  if (!state_.declaration && !state_.fvf && !state_.vertexShader) return D3DERR_INVALIDCALL;
  call.vertexCount = VerticesForPrimitives(call.type, call.primitiveCount);
  if (coop_ != Coop::Ok) return D3D_OK;  // nothing is drawn while the device is lost
  ++drawCalls_;
  OnDraw(call);
  // The snapshot is taken before the caller can change state again, because the lock is still
  // held.
  if (recording_) draws_.Append(call, Snapshot());
  return D3D_OK;
}

HRESULT StateDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  Guard g(mutex_);
  const StreamSource& s = state_.streams[0];
  if (!s.buffer || s.stride == 0) return D3DERR_INVALIDCALL;
  DrawCall call;
  call.kind = DrawKind::Primitive;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.startVertex = startVertex;
  call.stride = s.stride;
  // The end of the vertices read, in bytes and in 64 bits so that large arguments cannot wrap.
  // With offset 64, start vertex 10, two listed triangles and stride 32 it is 64 + (10 + 6) * 32 =
  // 576. Only stream 0 is measured.
  std::uint64_t end = s.offset + (static_cast<std::uint64_t>(startVertex) +
                                  VerticesForPrimitives(type, primitiveCount)) *
                                     s.stride;
  if (end > static_cast<VertexBuffer*>(s.buffer)->Bytes().size()) return D3DERR_INVALIDCALL;
  return Draw(call);
}

HRESULT StateDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                          UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                          UINT primitiveCount) {
  Guard g(mutex_);
  const StreamSource& s = state_.streams[0];
  if (!s.buffer || s.stride == 0 || !state_.indices || numVertices == 0) return D3DERR_INVALIDCALL;
  // Signed, because the base may be negative as long as the first vertex is not: base -10 with
  // minimum 10 starts at vertex 0, while base -11 is refused. The test uses the range the caller
  // declares and does not read the indices.
  std::int64_t firstVertex = static_cast<std::int64_t>(baseVertexIndex) + minVertexIndex;
  std::int64_t vertexEnd =
      s.offset + (firstVertex + numVertices) * static_cast<std::int64_t>(s.stride);
  if (firstVertex < 0 ||
      vertexEnd > static_cast<std::int64_t>(static_cast<VertexBuffer*>(s.buffer)->Bytes().size()))
    return D3DERR_INVALIDCALL;
  auto* ib = static_cast<IndexBuffer*>(state_.indices);
  std::uint64_t indexSize = ib->Format() == D3DFMT_INDEX32 ? 4 : 2;
  // The end of the indices read, in bytes: start index 10 with two listed triangles and 16-bit
  // indices needs (10 + 6) * 2 = 32.
  std::uint64_t end =
      (static_cast<std::uint64_t>(startIndex) + VerticesForPrimitives(type, primitiveCount)) *
      indexSize;
  if (end > ib->Bytes().size()) return D3DERR_INVALIDCALL;
  DrawCall call;
  call.kind = DrawKind::IndexedPrimitive;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.baseVertexIndex = baseVertexIndex;
  call.minVertexIndex = minVertexIndex;
  call.numVertices = numVertices;
  call.startIndex = startIndex;
  call.stride = s.stride;
  return Draw(call);
}

HRESULT StateDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                     const void* vertices, UINT stride) {
  Guard g(mutex_);
  // The vertices come from the caller's memory, whose size is unknown, so there is no range check
  // as in DrawPrimitive.
  if (!vertices || stride == 0) return D3DERR_INVALIDCALL;
  DrawCall call;
  call.kind = DrawKind::PrimitiveUP;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.stride = stride;
  call.upVertices = vertices;
  HRESULT hr = Draw(call);
  // Stream 0 does not survive a draw from user memory.
  if (SUCCEEDED(hr) && (state_.streams[0].buffer || state_.streams[0].stride)) {
    // Also happens when the device is lost, since Draw reports success then. After a failed draw
    // the stream stays bound.
    Rebind(state_.streams[0].buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    state_.streams[0].offset = state_.streams[0].stride = 0;
    state_.dirty |= kDirtyStreams;
    snapshot_.reset();
  }
  return hr;
}

// Shaders ----------------------------------------------------------------------------------

template <class Shader, class Interface>
HRESULT StateDevice::CreateShader(const DWORD* function, Interface** shader, ShaderKind kind,
                                  DWORD versionTag, DWORD capVersion) {
  if (!function || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  DWORD version = 0;
  std::string name;
  // The caller gives no length, so the bound is the longest valid blob: 3 header DWORDs, 64 for a
  // 256-byte name and the end token, 68 in all.
  if (!ParseShaderByteCode(function, 3 + kMaxShaderNameLength / 4 + 1, &version, &name))
    return D3DERR_INVALIDCALL;
  Guard g(mutex_);
  // The pointer is used after the registry's lock is released. That works because a replaced
  // program is retired, not deleted.
  const ShaderProgram* program = FindShaderProgram(name);
  // The token must have the right stage tag, lie within the device's capability and equal the
  // version the program was registered with. A name registered for the other kind of shader fails
  // too.
  if ((version & 0xFFFF0000u) != versionTag || !VersionWithin(version, capVersion) || !program ||
      program->kind != kind || program->version != version)
    return D3DERR_INVALIDCALL;
  *shader = new Shader(this, program);
  return D3D_OK;
}

// Shared by both shader setters; the slot and the dirty bit select the stage. A null shader is
// allowed and empties the slot.
template <class Interface>
HRESULT StateDevice::BindShader(Interface*& slot, Interface* shader, DWORD dirtyBit) {
  Guard g(mutex_);
  if (slot == shader) return D3D_OK;
  if (shader) {
    ChildObject* c = AsChild(shader);
    if (!c || c->Device() != this) return D3DERR_INVALIDCALL;
  }
  Rebind(slot, shader);
  state_.dirty |= dirtyBit;
  snapshot_.reset();
  return D3D_OK;
}

// The slot is passed by reference so that it is read here, under the lock. Passed by value, it
// would be read by the caller before the lock is taken.
template <class Interface>
HRESULT StateDevice::ReadShader(Interface* const& slot, Interface** shader) {
  Guard g(mutex_);
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = slot;
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}

// Shared by both constant setters. Registers are four floats, hence the 16 bytes per register, and
// the caller supplies the limit, dirty range and cached block of its stage.
template <std::size_t N>
HRESULT StateDevice::WriteConstants(std::array<std::array<float, 4>, N>& regs, UINT& used,
                                    UINT limit, UINT start, const float* data, UINT count,
                                    DWORD dirtyBit, RegisterRange& dirtyRange,
                                    std::shared_ptr<const ConstantBlock>& block) {
  Guard g(mutex_);
  limit = std::min<UINT>(static_cast<UINT>(N), limit);
  // Subtracting avoids the overflow that start + count could have. With a limit of 256, start 250
  // and count 10 are refused because only 6 registers remain.
  if (!data || start > limit || count > limit - start) return D3DERR_INVALIDCALL;
  // Must precede the register access below, since start may equal the limit here and would then
  // index past the array.
  if (count == 0) return D3D_OK;
  // Equal data can be skipped only inside the used range. Writing values that match the initial
  // ones beyond it still has to raise used, or Snapshot would leave those registers out.
  if (std::memcmp(regs[start].data(), data, count * 16) == 0 && start + count <= used)
    return D3D_OK;
  std::memcpy(regs[start].data(), data, count * 16);
  used = std::max(used, start + count);
  state_.dirty |= dirtyBit;
  dirtyRange.Add(start, start + count);
  // Drops the block of this stage alone, so the other stage's block is reused by the next
  // snapshot.
  block.reset();
  snapshot_.reset();
  return D3D_OK;
}

template <std::size_t N>
HRESULT StateDevice::ReadConstants(const std::array<std::array<float, 4>, N>& regs, UINT start,
                                   float* data, UINT count) {
  Guard g(mutex_);
  // Bounded by the array size and not by the device limit, so registers above the limit can be
  // read although WriteConstants refuses them.
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  // With a count of zero, start may equal N, and indexing the array would be out of range.
  if (count) std::memcpy(data, regs[start].data(), count * 16);
  return D3D_OK;
}

HRESULT StateDevice::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  // The tag is the high word of a vertex shader version token, so pixel shader byte code is
  // refused here.
  return CreateShader<VertexShader>(function, shader, ShaderKind::Vertex, 0xFFFE0000u,
                                    config_.caps.VertexShaderVersion);
}
HRESULT StateDevice::SetVertexShader(IDirect3DVertexShader9* shader) {
  return BindShader(state_.vertexShader, shader, kDirtyVertexShader);
}
HRESULT StateDevice::GetVertexShader(IDirect3DVertexShader9** shader) {
  return ReadShader(state_.vertexShader, shader);
}
HRESULT StateDevice::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  // The device's capability sets the limit for vertex constants; WriteConstants lowers it to the
  // array size if it is larger.
  return WriteConstants(state_.vsConstants, state_.vsConstantsUsed,
                        config_.caps.MaxVertexShaderConst, start, data, count,
                        kDirtyVertexConstants, state_.vsConstantsDirty, vsBlock_);
}
HRESULT StateDevice::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  return ReadConstants(state_.vsConstants, start, data, count);
}

HRESULT StateDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  return CreateShader<PixelShader>(function, shader, ShaderKind::Pixel, 0xFFFF0000u,
                                   config_.caps.PixelShaderVersion);
}
HRESULT StateDevice::SetPixelShader(IDirect3DPixelShader9* shader) {
  return BindShader(state_.pixelShader, shader, kDirtyPixelShader);
}
HRESULT StateDevice::GetPixelShader(IDirect3DPixelShader9** shader) {
  return ReadShader(state_.pixelShader, shader);
}
HRESULT StateDevice::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  // Pixel constants use a fixed limit instead of a capability value.
  return WriteConstants(state_.psConstants, state_.psConstantsUsed, kPixelConstants, start, data,
                        count, kDirtyPixelConstants, state_.psConstantsDirty, psBlock_);
}
HRESULT StateDevice::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  return ReadConstants(state_.psConstants, start, data, count);
}

}  // namespace platform::d3d9
