// The COM base interface, and the reference counting every object of this layer shares.
#pragma once
#include <atomic>

#include "platform/base/types.h"

#ifndef VL3_IUNKNOWN_DECLARED
#define VL3_IUNKNOWN_DECLARED
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
#endif

namespace platform {

// Implements AddRef/Release for an interface; the object deletes itself at zero.
template <class Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Also answers QueryInterface for IUnknown alone, for objects that offer nothing else.
template <class Interface>
class UnknownOnly : public RefCounted<Interface> {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    this->AddRef();
    return S_OK;
  }
};

}  // namespace platform
