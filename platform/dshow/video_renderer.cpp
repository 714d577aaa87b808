/*
 * Implements the base a video renderer is derived from, with its input pin and the media type that
 * owns its format block. Connecting asks the derived class about the type and records the source
 * pin; after that, frames pass through RenderFrame to the derived class and are counted. Reference
 * counting goes to the outer object when there is one, otherwise to the renderer's own count.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/dshow/graph_internal.h"

CMediaType::CMediaType() : AM_MEDIA_TYPE{} {}

CMediaType::~CMediaType() { std::free(pbFormat); }

CMediaType::CMediaType(const CMediaType& other) : AM_MEDIA_TYPE{} { *this = other; }

CMediaType& CMediaType::operator=(const CMediaType& other) {
  if (this == &other) return *this;
  // The base assignment below copies the other object's pointer too. Keeping our own block and
  // putting it back stops both objects from freeing the same memory.
  BYTE* format = pbFormat;
  static_cast<AM_MEDIA_TYPE&>(*this) = other;
  pbFormat = format;
  cbFormat = 0;
  // When memory runs out the copy ends with no format block and a length of 0, so pointer and
  // length still agree.
  if (!SetFormat(other.pbFormat, other.cbFormat)) {
    std::free(pbFormat);
    pbFormat = nullptr;
  }
  return *this;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG bytes) {
  if (bytes == 0 || !format) {
    std::free(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
    return true;
  }
  // Copied before the old block is freed, so `format` may point into that block, and a failed
  // allocation leaves the old format in place.
  auto* copy = static_cast<BYTE*>(std::malloc(bytes));
  if (!copy) return false;
  std::memcpy(copy, format, bytes);
  std::free(pbFormat);
  pbFormat = copy;
  cbFormat = bytes;
  return true;
}

namespace platform::dshow {

HRESULT RendererInputPin::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(riid == IID_IUnknown) && !(riid == IID_IPin)) return E_NOINTERFACE;
  *object = static_cast<IPin*>(this);
  AddRef();
  return S_OK;
}

HRESULT RendererInputPin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

HRESULT RendererInputPin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = connected;
  if (!connected) return VFW_E_NOT_CONNECTED;
  connected->AddRef();
  return S_OK;
}

}  // namespace platform::dshow

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, const char*, IUnknown* outer, HRESULT* hr)
    : clsid_(clsid), outer_(outer) {
  owner_ = outer ? outer : static_cast<IUnknown*>(this);
  pin_.reset(new (std::nothrow) platform::dshow::RendererInputPin(this));
  if (!pin_ && hr) *hr = E_OUTOFMEMORY;
}

CBaseVideoRenderer::~CBaseVideoRenderer() = default;

HRESULT CBaseVideoRenderer::QueryInterface(REFIID riid, void** object) {
  // COM identity: an aggregated renderer must answer as its owner does.
  if (outer_) return outer_->QueryInterface(riid, object);
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(riid == IID_IUnknown) && !(riid == IID_IBaseFilter)) return E_NOINTERFACE;
  *object = static_cast<IBaseFilter*>(this);
  AddRefSelf();
  return S_OK;
}

ULONG CBaseVideoRenderer::AddRef() { return outer_ ? outer_->AddRef() : AddRefSelf(); }
ULONG CBaseVideoRenderer::Release() { return outer_ ? outer_->Release() : ReleaseSelf(); }
ULONG CBaseVideoRenderer::AddRefSelf() { return ++refs_; }
ULONG CBaseVideoRenderer::ReleaseSelf() {
  const ULONG r = --refs_;
  if (r == 0) delete this;
  return r;
}

HRESULT CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!id || std::u16string_view(id) != u"In" || !pin_) return VFW_E_NOT_FOUND;
  *pin = pin_.get();
  // The pin lives inside the renderer, so the reference that keeps it alive is taken on the
  // renderer.
  AddRef();
  return S_OK;
}

HRESULT CBaseVideoRenderer::SetMediaType(const CMediaType*) { return S_OK; }

bool CBaseVideoRenderer::GetFrameLayout(GUID*, LONG*) { return false; }

BYTE* CBaseVideoRenderer::LendFrameBuffer(LONG*) { return nullptr; }

void CBaseVideoRenderer::ReturnFrameBuffer() {}

HRESULT CBaseVideoRenderer::ConnectInput(const CMediaType& type, IPin* from) {
  if (!pin_) return E_UNEXPECTED;
  if (pin_->connected) return VFW_E_ALREADY_CONNECTED;
  // Anything but S_OK is a refusal, S_FALSE included.
  if (CheckMediaType(&type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const HRESULT hr = SetMediaType(&type);
  if (FAILED(hr)) return hr;
  // Recorded only after the renderer has accepted the type, so a refusal leaves the pin
  // unconnected.
  pin_->type = type;
  pin_->connected = from;
  drawn_ = 0;
  dropped_ = 0;
  return S_OK;
}

void CBaseVideoRenderer::DisconnectInput() {
  if (pin_) pin_->connected = nullptr;
}

HRESULT CBaseVideoRenderer::RenderFrame(IMediaSample* sample) {
  const HRESULT hr = DoRenderSample(sample);
  // Counted even when the renderer returns a failure.
  ++drawn_;
  return hr;
}
