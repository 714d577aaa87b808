// The objects a device creates. Each holds its own memory; a drawing device hangs its own
// data (GL objects) on them through BackendData and watches contentVersion for changes.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/shader_registry.h"

namespace platform::d3d9 {

class StateDevice;

struct BackendData {
  virtual ~BackendData() = default;
};

// Reference counting shared by every device child. Public references (AddRef/Release) keep
// the device alive, as on Windows; the device's own references to bound objects (binds) keep
// an object alive after the game released it, until it is unbound.
class ChildObject {
 public:
  explicit ChildObject(StateDevice* device, D3DPOOL pool = D3DPOOL_MANAGED);
  ChildObject(const ChildObject&) = delete;
  ChildObject& operator=(const ChildObject&) = delete;

  ULONG AddRefPublic();
  ULONG ReleasePublic();
  void Bind();
  void Unbind();
  ULONG PublicRefs() const { return refs_.load(); }
  StateDevice* Device() const { return device_; }
  D3DPOOL Pool() const { return pool_; }

  // Bumped whenever the memory changes (unlock, copy); a drawing device re-uploads on change.
  std::uint64_t contentVersion = 1;
  std::unique_ptr<BackendData> backend;

 protected:
  virtual ~ChildObject();
  // An object made by the device for itself (back buffer): no public reference at first.
  void StartUnreferenced();

 private:
  StateDevice* device_;
  D3DPOOL pool_;
  std::atomic<ULONG> refs_{1};
  std::atomic<ULONG> binds_{0};
};

template <class Interface>
class Child : public Interface, public ChildObject {
 public:
  using ChildObject::ChildObject;
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(static_cast<Interface*>(this));
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddRefPublic(); }
  ULONG Release() override { return ReleasePublic(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
};

class Texture;

// One level of a texture, or a stand-alone surface (back buffer, depth-stencil). A drawing
// device's render targets and depth surfaces have no bytes: their pixels live on the GPU.
struct SurfaceMemory {
  D3DSURFACE_DESC desc{};
  UINT pitch = 0;
  std::vector<BYTE> bytes;
  bool locked = false;
  bool lockable = true;
  RECT lockedRect{};  // the rectangle of the lock in progress
  DWORD lockFlags = 0;
  // Changed since the drawing device last took it; empty (left == right) when nothing was.
  RECT dirty{};
};

// Grows `into` to cover `r` as well; an empty rectangle adds nothing.
void UniteRect(RECT& into, const RECT& r);
inline bool IsEmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

class Surface final : public Child<IDirect3DSurface9> {
 public:
  // A level of `container` (references go to the container) or a surface of its own.
  Surface(StateDevice* device, Texture* container, SurfaceMemory* memory);
  Surface(StateDevice* device, const D3DSURFACE_DESC& desc, bool lockable, bool implicit);

  ULONG AddRef() override;
  ULONG Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  Texture* Container() const { return container_; }
  SurfaceMemory& Memory() { return *memory_; }
  const D3DSURFACE_DESC& Desc() const { return memory_->desc; }
  // Binding a level binds its texture.
  void BindTarget();
  void UnbindTarget();
  // The whole surface changed (a copy into it).
  void MarkChanged();

 private:
  Texture* container_;
  SurfaceMemory* memory_;
  SurfaceMemory own_;
};

class Texture final : public Child<IDirect3DTexture9> {
 public:
  Texture(StateDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
          D3DPOOL pool);
  ~Texture() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  D3DFORMAT Format() const { return format_; }
  DWORD Usage() const { return usage_; }
  SurfaceMemory& Level(UINT i) { return *levels_.at(i); }
  Surface* LevelSurface(UINT i) { return surfaces_.at(i).get(); }

  // `r` of a level changed: it joins the level's dirty rectangle and contentVersion moves.
  void MarkDirty(UINT level, const RECT& r);
  // True when the levels' dirty rectangles describe every change since the last
  // TakeDirty; false after a change that only moved contentVersion (then all is dirty).
  bool DirtyKnown() const { return dirtyVersion_ == contentVersion; }
  // The drawing device has sent the changes: dirty rectangles are emptied.
  void TakeDirty();

 private:
  D3DFORMAT format_;
  DWORD usage_;
  std::uint64_t dirtyVersion_ = 1;
  std::vector<std::unique_ptr<SurfaceMemory>> levels_;
  std::vector<std::unique_ptr<Surface>> surfaces_;
};

// What a buffer's locks changed since the drawing device last took the changes.
struct BufferChanges {
  UINT begin = 0, end = 0;   // bytes written: [begin, end), empty when equal
  bool discarded = false;    // a DISCARD lock: the old contents may be dropped
  bool noOverwrite = false;  // every lock was NOOVERWRITE: no byte a draw uses was written
  bool empty() const { return begin >= end; }
};

// The memory and locks of a vertex or index buffer.
class BufferMemory {
 public:
  // A new buffer counts as written whole.
  explicit BufferMemory(UINT length);
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  // False when no lock is open.
  bool Unlock();
  const std::vector<BYTE>& Bytes() const { return bytes_; }
  BufferChanges TakeChanges();

 private:
  std::vector<BYTE> bytes_;
  int locks_ = 0;
  BufferChanges changes_;
};

class VertexBuffer final : public Child<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(StateDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  const std::vector<BYTE>& Bytes() const { return memory_.Bytes(); }
  BufferChanges TakeChanges() { return memory_.TakeChanges(); }
  DWORD Usage() const { return usage_; }
  DWORD Fvf() const { return fvf_; }

 private:
  BufferMemory memory_;
  DWORD usage_;
  DWORD fvf_;
};

class IndexBuffer final : public Child<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(StateDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  const std::vector<BYTE>& Bytes() const { return memory_.Bytes(); }
  BufferChanges TakeChanges() { return memory_.TakeChanges(); }
  D3DFORMAT Format() const { return format_; }

 private:
  BufferMemory memory_;
  DWORD usage_;
  D3DFORMAT format_;
};

class VertexDeclaration final : public Child<IDirect3DVertexDeclaration9> {
 public:
  VertexDeclaration(StateDevice* device, std::vector<D3DVERTEXELEMENT9> elements);
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
  // Without the end marker.
  const std::vector<D3DVERTEXELEMENT9>& Elements() const { return elements_; }

 private:
  std::vector<D3DVERTEXELEMENT9> elements_;
};

class VertexShader final : public Child<IDirect3DVertexShader9> {
 public:
  VertexShader(StateDevice* device, const ShaderProgram* program)
      : Child(device), program_(program) {}
  const ShaderProgram& Program() const { return *program_; }

 private:
  const ShaderProgram* program_;
};

class PixelShader final : public Child<IDirect3DPixelShader9> {
 public:
  PixelShader(StateDevice* device, const ShaderProgram* program)
      : Child(device), program_(program) {}
  const ShaderProgram& Program() const { return *program_; }

 private:
  const ShaderProgram* program_;
};

class Query final : public Child<IDirect3DQuery9> {
 public:
  Query(StateDevice* device, D3DQUERYTYPE type) : Child(device), type_(type) {}
  D3DQUERYTYPE GetType() override { return type_; }
  DWORD GetDataSize() override {
    return type_ == D3DQUERYTYPE_OCCLUSION ? sizeof(DWORD) : sizeof(BOOL);
  }
  HRESULT Issue(DWORD flags) override;
  HRESULT GetData(void* data, DWORD size, DWORD flags) override;

 private:
  enum class Phase { Idle, Building, Issued };
  D3DQUERYTYPE type_;
  Phase phase_ = Phase::Idle;
  DWORD drawsAtBegin_ = 0;
  DWORD result_ = 0;
};

}  // namespace platform::d3d9
