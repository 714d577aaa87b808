#include "platform/d3d9/resources.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/formats.h"
#include "platform/d3d9/state_device.h"

namespace platform::d3d9 {

void UniteRect(RECT& into, const RECT& r) {
  if (IsEmptyRect(r)) return;
  if (IsEmptyRect(into)) {
    into = r;
    return;
  }
  into = {std::min(into.left, r.left), std::min(into.top, r.top), std::max(into.right, r.right),
          std::max(into.bottom, r.bottom)};
}

// ChildObject ------------------------------------------------------------------------------

ChildObject::ChildObject(StateDevice* device, D3DPOOL pool) : device_(device), pool_(pool) {
  device_->AddRef();
  device_->RegisterChild(this);
}

ChildObject::~ChildObject() { device_->UnregisterChild(this); }

void ChildObject::StartUnreferenced() {
  // The device reference taken by the constructor belongs to public references only.
  refs_ = 0;
  binds_ = 1;
  device_->ReleaseFromChild();
}

ULONG ChildObject::AddRefPublic() {
  ULONG n = ++refs_;
  if (n == 1) device_->AddRef();  // revived by the device handing it out again
  return n;
}

ULONG ChildObject::ReleasePublic() {
  ULONG before = refs_.load();
  if (before == 0) return 0;  // over-release: ignored rather than freeing twice
  ULONG n = --refs_;
  if (n == 0) {
    StateDevice* device = device_;
    {
      // Unbinding happens under this lock too, so only one side sees both counts at zero.
      std::lock_guard lock(device->Mutex());
      if (binds_.load() == 0 && refs_.load() == 0) delete this;
    }
    device->ReleaseFromChild();  // may end the device: outside its lock
  }
  return n;
}

void ChildObject::Bind() { ++binds_; }

void ChildObject::Unbind() {
  if (--binds_ == 0 && refs_.load() == 0) delete this;
}

template <class Interface>
HRESULT Child<Interface>::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = Device();
  Device()->AddRef();
  return D3D_OK;
}

template class Child<IDirect3DSurface9>;
template class Child<IDirect3DTexture9>;
template class Child<IDirect3DVertexBuffer9>;
template class Child<IDirect3DIndexBuffer9>;
template class Child<IDirect3DVertexDeclaration9>;
template class Child<IDirect3DVertexShader9>;
template class Child<IDirect3DPixelShader9>;
template class Child<IDirect3DQuery9>;

// Surfaces ---------------------------------------------------------------------------------

namespace {

HRESULT LockMemory(SurfaceMemory& m, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || !m.lockable || m.locked || m.bytes.empty()) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& d = m.desc;
  std::size_t offset = 0;
  RECT whole{0, 0, LONG(d.Width), LONG(d.Height)};
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        static_cast<UINT>(rect->right) > d.Width || static_cast<UINT>(rect->bottom) > d.Height)
      return D3DERR_INVALIDCALL;
    if (UINT block = FormatBlockBytes(d.Format)) {
      if ((rect->left | rect->top) & 3) return D3DERR_INVALIDCALL;
      offset = static_cast<std::size_t>(rect->top / 4) * m.pitch +
               static_cast<std::size_t>(rect->left / 4) * block;
    } else {
      offset = static_cast<std::size_t>(rect->top) * m.pitch +
               static_cast<std::size_t>(rect->left) * FormatBytesPerPixel(d.Format);
    }
  }
  locked->Pitch = static_cast<INT>(m.pitch);
  locked->pBits = m.bytes.data() + offset;
  m.locked = true;
  m.lockedRect = rect ? *rect : whole;
  m.lockFlags = flags;
  return D3D_OK;
}

// Ends a lock; true when it may have written.
bool UnlockMemory(SurfaceMemory& m) {
  m.locked = false;
  return !(m.lockFlags & D3DLOCK_READONLY);
}

void InitMemory(SurfaceMemory& m, const D3DSURFACE_DESC& desc, bool lockable, bool keepBytes) {
  m.desc = desc;
  m.pitch = RowPitch(desc.Format, desc.Width);
  if (keepBytes) m.bytes.assign(LevelSize(desc.Format, desc.Width, desc.Height), 0);
  m.lockable = lockable;
  m.dirty = {0, 0, LONG(desc.Width), LONG(desc.Height)};
}

// Render targets and depth surfaces that cannot be locked keep their pixels on the GPU
// alone when the device draws.
bool KeepsBytes(StateDevice* device, DWORD usage, D3DPOOL pool, bool lockable) {
  bool target = (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
  return !target || pool != D3DPOOL_DEFAULT || lockable || device->TargetsInMemory();
}

}  // namespace

Surface::Surface(StateDevice* device, Texture* container, SurfaceMemory* memory)
    : Child(device, container->Pool()), container_(container), memory_(memory) {
  // Levels live and die with their texture; they carry no references of their own.
  StartUnreferenced();
}

Surface::Surface(StateDevice* device, const D3DSURFACE_DESC& desc, bool lockable, bool implicit)
    : Child(device, desc.Pool), container_(nullptr), memory_(&own_) {
  InitMemory(own_, desc, lockable, KeepsBytes(device, desc.Usage, desc.Pool, lockable));
  if (implicit) StartUnreferenced();
}

ULONG Surface::AddRef() { return container_ ? container_->AddRef() : AddRefPublic(); }
ULONG Surface::Release() { return container_ ? container_->Release() : ReleasePublic(); }

void Surface::BindTarget() {
  if (container_)
    container_->Bind();
  else
    Bind();
}

void Surface::UnbindTarget() {
  if (container_)
    container_->Unbind();
  else
    Unbind();
}

void Surface::MarkChanged() {
  ++contentVersion;
  RECT whole{0, 0, LONG(memory_->desc.Width), LONG(memory_->desc.Height)};
  if (!container_) {
    UniteRect(memory_->dirty, whole);
    return;
  }
  for (UINT i = 0; i < container_->GetLevelCount(); ++i)
    if (container_->LevelSurface(i) == this) container_->MarkDirty(i, whole);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = memory_->desc;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  std::lock_guard lock(Device()->Mutex());
  return LockMemory(*memory_, locked, rect, flags);
}

HRESULT Surface::UnlockRect() {
  std::lock_guard lock(Device()->Mutex());
  if (!memory_->locked) return D3DERR_INVALIDCALL;
  if (!UnlockMemory(*memory_)) return D3D_OK;
  if (!container_) {
    ++contentVersion;
    UniteRect(memory_->dirty, memory_->lockedRect);
    return D3D_OK;
  }
  ++contentVersion;
  for (UINT i = 0; i < container_->GetLevelCount(); ++i)
    if (container_->LevelSurface(i) == this) container_->MarkDirty(i, memory_->lockedRect);
  return D3D_OK;
}

// Textures ---------------------------------------------------------------------------------

Texture::Texture(StateDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool)
    : Child(device, pool), format_(format), usage_(usage) {
  // Lockable: everything but default-pool textures that are not dynamic, and depth textures.
  bool lockable = (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC)) && !IsDepthFormat(format);
  bool keepBytes = KeepsBytes(device, usage, pool, lockable);
  UINT w = width, h = height;
  for (UINT i = 0; i < levels; ++i) {
    auto m = std::make_unique<SurfaceMemory>();
    InitMemory(*m, {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, w, h}, lockable,
               keepBytes);
    levels_.push_back(std::move(m));
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  for (UINT i = 0; i < levels; ++i)
    surfaces_.push_back(std::make_unique<Surface>(device, this, levels_[i].get()));
}

Texture::~Texture() {
  // The level surfaces were never publicly referenced; drop them with the texture.
  for (auto& s : surfaces_) s.release()->Unbind();
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
  *desc = levels_[level]->desc;
  return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface || level >= levels_.size()) return D3DERR_INVALIDCALL;
  *surface = surfaces_[level].get();
  AddRef();
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  std::lock_guard lock(Device()->Mutex());
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return LockMemory(*levels_[level], locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  std::lock_guard lock(Device()->Mutex());
  if (level >= levels_.size() || !levels_[level]->locked) return D3DERR_INVALIDCALL;
  if (UnlockMemory(*levels_[level])) MarkDirty(level, levels_[level]->lockedRect);
  return D3D_OK;
}

void Texture::MarkDirty(UINT level, const RECT& r) {
  // Changes made without a rectangle (contentVersion moved alone) stay "everything".
  bool known = DirtyKnown();
  UniteRect(levels_.at(level)->dirty, r);
  ++contentVersion;
  if (known) dirtyVersion_ = contentVersion;
  Device()->MarkTextureContentsChanged();
}

void Texture::TakeDirty() {
  for (auto& m : levels_) m->dirty = {};
  dirtyVersion_ = contentVersion;
}

// Buffers ----------------------------------------------------------------------------------

BufferMemory::BufferMemory(UINT length) : bytes_(length, 0) { changes_ = {0, length, true, false}; }

HRESULT BufferMemory::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  UINT length = static_cast<UINT>(bytes_.size());
  if (size == 0) size = length - std::min(offset, length);  // to the end
  if (static_cast<std::size_t>(offset) + size > length) {
    *data = nullptr;
    return D3DERR_INVALIDCALL;
  }
  *data = bytes_.data() + offset;
  ++locks_;
  if (flags & D3DLOCK_READONLY) return D3D_OK;
  // Only locks made since the last upload count towards "no byte in use was written".
  bool first = changes_.empty() && !changes_.discarded;
  if (first) {
    changes_ = {offset, offset + size, false, true};
  } else {
    changes_.begin = std::min(changes_.begin, offset);
    changes_.end = std::max(changes_.end, offset + size);
  }
  if (flags & D3DLOCK_DISCARD) changes_.discarded = true;
  if (!(flags & D3DLOCK_NOOVERWRITE)) changes_.noOverwrite = false;
  return D3D_OK;
}

bool BufferMemory::Unlock() {
  if (locks_ == 0) return false;
  --locks_;
  return true;
}

BufferChanges BufferMemory::TakeChanges() {
  BufferChanges c = changes_;
  changes_ = {};
  return c;
}

VertexBuffer::VertexBuffer(StateDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : Child(device, pool), memory_(length), usage_(usage), fvf_(fvf) {}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  std::lock_guard lock(Device()->Mutex());
  return memory_.Lock(offset, size, data, flags);
}

HRESULT VertexBuffer::Unlock() {
  std::lock_guard lock(Device()->Mutex());
  if (!memory_.Unlock()) return D3DERR_INVALIDCALL;
  ++contentVersion;
  return D3D_OK;
}

IndexBuffer::IndexBuffer(StateDevice* device, UINT length, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool)
    : Child(device, pool), memory_(length), usage_(usage), format_(format) {}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  std::lock_guard lock(Device()->Mutex());
  return memory_.Lock(offset, size, data, flags);
}

HRESULT IndexBuffer::Unlock() {
  std::lock_guard lock(Device()->Mutex());
  if (!memory_.Unlock()) return D3DERR_INVALIDCALL;
  ++contentVersion;
  return D3D_OK;
}

// Declarations -----------------------------------------------------------------------------

VertexDeclaration::VertexDeclaration(StateDevice* device, std::vector<D3DVERTEXELEMENT9> elements)
    : Child(device), elements_(std::move(elements)) {}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  UINT n = static_cast<UINT>(elements_.size()) + 1;
  if (elements) {
    std::copy(elements_.begin(), elements_.end(), elements);
    elements[n - 1] = D3DDECL_END();
  }
  *count = n;
  return D3D_OK;
}

// Queries ----------------------------------------------------------------------------------

HRESULT Query::Issue(DWORD flags) {
  std::lock_guard lock(Device()->Mutex());
  if (flags & D3DISSUE_BEGIN) {
    if (type_ != D3DQUERYTYPE_OCCLUSION) return D3DERR_INVALIDCALL;
    phase_ = Phase::Building;
    drawsAtBegin_ = Device()->DrawCallCount();
    return D3D_OK;
  }
  if (flags & D3DISSUE_END) {
    if (type_ == D3DQUERYTYPE_OCCLUSION) {
      if (phase_ != Phase::Building) return D3DERR_INVALIDCALL;
      result_ = Device()->OcclusionSamples(Device()->DrawCallCount() - drawsAtBegin_);
    } else {
      result_ = TRUE;
    }
    phase_ = Phase::Issued;
    return D3D_OK;
  }
  return D3DERR_INVALIDCALL;
}

HRESULT Query::GetData(void* data, DWORD size, DWORD) {
  std::lock_guard lock(Device()->Mutex());
  if (Device()->IsLost()) return D3DERR_DEVICELOST;
  if (phase_ == Phase::Building) return D3DERR_INVALIDCALL;
  if (phase_ == Phase::Idle) return S_FALSE;
  if (data) {
    if (size < GetDataSize()) return D3DERR_INVALIDCALL;
    std::memcpy(data, &result_, GetDataSize());
  }
  return S_OK;
}

}  // namespace platform::d3d9
