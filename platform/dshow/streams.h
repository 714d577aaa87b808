// The renderer filter base the game derives its own video renderer from, with the critical
// section and media type helpers that go with it.
//
// A renderer has one input pin, "In". When a source pin is connected to it the graph offers
// the media type to CheckMediaType, then hands it to SetMediaType (both on the connecting
// thread). While the graph runs, its decoding thread calls DoRenderSample once per frame at the
// frame's time; frames already late by their own duration are dropped before they reach it.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/dshow/dshow.h"

// A recursive lock, like the Win32 critical section.
class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};

// An AM_MEDIA_TYPE that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  ~CMediaType();
  CMediaType(const CMediaType& other);
  CMediaType& operator=(const CMediaType& other);

  const GUID* Type() const { return &majortype; }
  const GUID* Subtype() const { return &subtype; }
  const GUID* FormatType() const { return &formattype; }
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  void SetType(const GUID* type) { majortype = *type; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  void SetFormatType(const GUID* type) { formattype = *type; }
  // Copies `bytes` of format data; false when out of memory.
  bool SetFormat(const BYTE* format, ULONG bytes);
};

namespace platform::dshow {
class RendererInputPin;
}

class CBaseVideoRenderer : public IBaseFilter {
 public:
  // `outer`: the object that owns this one and answers its QueryInterface, AddRef and Release
  // (null: the renderer is its own owner). *hr is left alone on success.
  CBaseVideoRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* hr);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;

  // S_OK for a type the renderer takes.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  // The connected type; S_OK unless the renderer cannot work with it.
  virtual HRESULT SetMediaType(const CMediaType* type);
  // One frame, on the decoding thread.
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  // Ours, not DirectShow's: the layout the renderer stores its frames in, asked before each
  // frame on the decoding thread. True with MEDIASUBTYPE_RGB32 (X8R8G8B8) or
  // MEDIASUBTYPE_RGB555 (A1R5G5B5) and the bytes a row: the graph then converts the frame
  // straight into that layout, bottom row first, and the sample names the subtype. False (the
  // default): frames come in the connected type.
  virtual bool GetFrameLayout(GUID* subtype, LONG* stride);
  // Ours as well: the memory the renderer keeps its next frame in, lent to the graph (asked
  // after GetFrameLayout, in that layout, `*rowBytes` apart) so that the frame is converted
  // straight into it and nothing is copied after. The graph hands it back either in the sample
  // of the next RenderFrame (the sample's pointer is this memory) or unused through
  // ReturnFrameBuffer. Null (the default): the graph converts into a sample of its own.
  virtual BYTE* LendFrameBuffer(LONG* rowBytes);
  virtual void ReturnFrameBuffer();

  IUnknown* GetOwner() { return owner_; }
  const CLSID& ClassId() const { return clsid_; }
  // Frames handed to DoRenderSample, and frames dropped for being late, since the renderer
  // was connected.
  int FramesDrawn() const { return drawn_.load(); }
  int FramesDropped() const { return dropped_.load(); }

  // --- called by the graph
  // Offers `type` and connects when the renderer takes it; VFW_E_ALREADY_CONNECTED when it is.
  HRESULT ConnectInput(const CMediaType& type, IPin* from);
  void DisconnectInput();
  HRESULT RenderFrame(IMediaSample* sample);
  void NoteDroppedFrame() { ++dropped_; }

 protected:
  virtual ~CBaseVideoRenderer();

 private:
  friend class platform::dshow::RendererInputPin;
  ULONG AddRefSelf();
  ULONG ReleaseSelf();

  CLSID clsid_;
  IUnknown* outer_;
  IUnknown* owner_;
  std::atomic<ULONG> refs_{1};
  std::unique_ptr<platform::dshow::RendererInputPin> pin_;
  std::atomic<int> drawn_{0};
  std::atomic<int> dropped_{0};
};
