// What the graph and the renderer base share inside this module: the renderer's input pin.
#pragma once
#include "platform/dshow/streams.h"

namespace platform::dshow {

// The renderer's one input pin, "In". Its references are the renderer's.
class RendererInputPin : public IPin {
 public:
  explicit RendererInputPin(CBaseVideoRenderer* owner) : owner_(owner) {}

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT ConnectedTo(IPin** pin) override;

  CBaseVideoRenderer* owner() const { return owner_; }
  // The source pin feeding it (not a reference: the graph disconnects before it lets go).
  IPin* connected = nullptr;
  CMediaType type;

 private:
  CBaseVideoRenderer* owner_;
};

}  // namespace platform::dshow
