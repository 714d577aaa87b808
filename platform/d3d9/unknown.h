// The COM base interface the graphics objects share.
#pragma once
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
